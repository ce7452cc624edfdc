#pragma once
// Named locks that tell whether another instance runs: an exclusive flock on
// a per-user lock file, released by the kernel when the holder dies.

#include <QtCore/QString>

// Takes the lock of that name and holds it for the rest of the process.
// False when another process holds it, this process took it before, or the
// lock cannot be taken at all.
bool take_instance_lock(const QString &name);
// The private folder that holds the lock files: $XDG_RUNTIME_DIR/nivra-locks,
// else nivra-locks-<uid> in the temporary folder.
QString instance_lock_folder();
// Creates the folder with mode 0700 when missing; true when it is a real
// folder (not a link) owned by this user and open to nobody else, which is
// then made sure of.
bool make_private_folder(const QString &folder);
