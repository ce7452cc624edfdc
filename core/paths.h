#pragma once
// The program's folders and path text. Every path that names a folder ends
// with "/". The helpers that look for a separator accept both "/" and "\",
// so paths written either way come apart the same.

#include <QtCore/QString>

#include <cstdint>

// The path with "/" appended unless it already ends with one; "" stays "".
QString include_trailing_backslash(const QString &path);
// The text after the last "/", ":" or "\"; the whole text when none.
QString name_after_separator(const QString &text);
// The name of the folder a folder path names ("/a/b/" and "/a/b" give "b").
QString last_folder_name(const QString &path);
// The folder that holds the file or folder ("/a/b" gives "/a/"; a bare name
// "abc" gives "abc/").
QString parent_folder(const QString &path);

// Folder ids the callers use: 26 roaming application data, 28 local
// application data, 5 documents. Empty for an id we do not know, or when the
// system gives no such folder. The folder is not created.
QString special_folder(int folder_id);
QString roaming_app_data_folder();
QString local_app_data_folder();
// The documents folder, or the home folder where it does not exist.
QString documents_folder();
QString windows_folder();
QString user_fonts_folder();

// The per-user data folder: $NIVRA_DATA_DIR when set, else
// $XDG_DATA_HOME/NivraApp/. Ends with "/"; not created here.
QString app_data_folder();
// The folder of the running program file.
QString exe_folder();
QString temp_folder();
// temp_folder() and a new GUID with dashes; nothing is created.
QString new_temp_file_name();
// The program's own work folder for temporary files, private to the user:
// "nivra/" in $XDG_RUNTIME_DIR, else "nivra-<uid>/" in the temp folder
// (never a fixed name others could take first). Created with mode 0700; ''
// when it cannot be made private.
QString temp_work_folder();
// The program's work folder on disk, for files that may be too large for
// the runtime folder (which is often memory): "work/" in the data folder,
// private to the user and created when missing; '' when it cannot be made.
// What a run leaves there is removed at the next start.
QString disk_work_folder();
// Whether the path is the file system's root or lies in one of the system's
// own folders (/usr, /etc, /proc, ...; /run/media, where removable drives
// appear, excepted). Relative paths are taken from the current folder.
bool is_system_folder(const QString &path);
// True when the folder exists or was created with every missing parent.
bool ensure_directory(const QString &path);
// The same for a folder of the user's own data: every folder made here gets
// mode 0700; existing ones are left as they are.
bool ensure_private_directory(const QString &path);
// Makes the data folder when missing and leaves it to the user alone (mode
// 0700, also when it was open to others): the library, its pictures and the
// recovery files lie there. False when it cannot be made.
bool prepare_data_folder();
// Leaves the file to the user alone: mode 0600. False when that fails.
bool make_file_private(const QString &path);
// The same for a folder another component writes into: every folder below
// it and the folder itself get mode 0700, every file 0600. Only what is
// ours is changed; links are neither changed nor followed.
void make_tree_private(const QString &folder);

// The name without : * ? " < > | \ and /, cut to 80 UTF-16 code units.
QString sanitize_file_name(const QString &name);
// The name itself when free, else "report (1).txt", "report (2).txt", ...
// for the separator " (" and the closing ")".
QString unique_file_name(const QString &file_name, const QString &separator, const QString &closing);
// As unique_file_name for a folder: "/a/b/" gives "/a/b (1)/", ...
QString unique_folder_name(const QString &path, const QString &separator, const QString &closing);
// The low 32 bits of the file's size; 0 when it cannot be read.
uint32_t file_size(const QString &file_name);
