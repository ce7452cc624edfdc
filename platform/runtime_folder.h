#pragma once
// The per-user folders that hold locks and channel sockets. Every process of
// one user must find the same folders, also one started without
// XDG_RUNTIME_DIR (over ssh, through sudo).

#include <QtCore/QString>

#include <sys/types.h>

// $XDG_RUNTIME_DIR when it names a folder, else /run/user/<uid> when it
// exists and belongs to us; "" when neither.
QString user_runtime_folder();
// The same rule for a given environment value, root of the per-user runtime
// folders and user.
QString user_runtime_folder(const QString &xdg_runtime_dir, const QString &run_user_root, uid_t uid);
// <runtime folder>/<name>, or <temp folder>/<name>-<uid> when there is no
// runtime folder. Not created here.
QString private_runtime_folder(const QString &name);
// Creates the folder with mode 0700 when missing. True when it is a folder,
// not a link, owned by us, and no one else has access (a wider mode on our
// own folder is narrowed).
bool make_private_folder(const QString &folder);
// The same test without creating or changing anything.
bool is_private_folder(const QString &folder);
