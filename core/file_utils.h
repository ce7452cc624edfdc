#pragma once
// Folder walks, tree deletion, the folder picker and the file dialogs. Symbolic links are never
// followed: a link, whatever it points to, is reported as a file, so a walk
// cannot loop and a deletion cannot reach outside the tree.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QFileDialog;
class QSaveFile;

// Gets the full path of each entry; returning false stops the listing of
// the folder being listed.
using TkqEnumFilesCallback = std::function<bool(const QString &path)>;
using TkqWalkFoldersCallback = std::function<bool(void *context, const QString &path)>;

// Whether a file name matches a mask of "*" and "?", ignoring case. A mask
// ending in ".*" also matches the name without an extension ("*.*" matches
// every name).
bool match_file_mask(const QString &name, const QString &mask);

// Calls the callback for the entries of the folder that match the mask:
// files unless folders_only, sub-folders unless no_folder_callback. When
// recursive, goes into the sub-folders too, also those whose names the mask
// does not match. Always true, also when the folder cannot be listed.
bool enum_files(const QString &folder, const QString &mask, bool folders_only, const TkqEnumFilesCallback &callback,
                bool recursive, bool no_folder_callback);

// Every sub-folder, depth first, each before its own sub-folders. Returning
// false skips the rest of the folder being listed; the walk goes on in its
// parent. A missing callback only walks. Always true.
bool walk_folders(const QString &folder, const TkqWalkFoldersCallback &callback, void *context);

// Makes a rename or creation inside the folder that holds the file last
// through a power cut (the file's own bytes are synced by whoever wrote it).
// False when the folder cannot be synced.
bool sync_parent_folder(const QString &file_path);
// Commits the file over its target, then syncs the folder that holds it, so
// the replacement survives a power cut. False when the commit fails.
bool commit_durably(QSaveFile &file);
// Copies the file over the target through a file beside it, so the target is
// either the whole copy or what it was before. False when the copy failed.
bool copy_file_replacing(const QString &source, const QString &target);
// Puts a file written beside the target in the target's place without
// taking from the target what makes it the user's file: its mode, owner,
// group and extended attributes (access lists among them) go onto the new
// file before it replaces the target in one rename. A target with more
// than one name (a hard link) is rewritten in place instead, so that every
// name shows the new text. The written file is gone afterwards when true;
// false leaves the target as it was (or, for a hard link that failed
// mid-write, as far as it was written) and the written file where it is.
// still_old, when given, is asked at the last moment whether the target's
// old bytes are still what the caller read, with the path that holds them
// then: where the file system can swap two names in one step, the old file
// after the swap, so that no write by path falls between the check and the
// replace; a false answer puts the old file back and returns false. A
// target that does not exist yet gets the mode any new file of the user
// gets.
bool replace_file_keeping_identity(const QString &written, const QString &target,
                                   const std::function<bool(const QString &old_file)> &still_old = {});
// Creates an empty file that only its owner can read, failing when the name
// exists: the place a text goes before it takes the mode of the file it
// replaces.
bool create_private_file(const QString &path);
// Copies the file's bytes into target, created anew where missing. With
// mode at -1 the copy gets the mode any new file of the user gets (the
// source's own, say of a private store, does not carry over); otherwise
// those read and write bits. False when the copy failed.
bool copy_file_with_mode(const QString &source, const QString &target, int mode = -1);
// The permission bits of the file, -1 when it cannot be read.
int file_mode(const QString &path);

// Removes the folder with everything in it, read-only entries included;
// entries that cannot be removed are passed over. A link named as the
// folder is removed itself, never what it points to. True when the folder no
// longer exists (also when it never did); an empty path gives false.
bool delete_folder_tree(const QString &folder);

// The system's folder picker (main thread only). On confirmation the chosen
// folder with a trailing "/" and true; otherwise "" and false.
bool choose_folder(const QString &title, const QString &start_folder, QString &folder);

// Runs an open or save file dialog modally (main thread only). It opens in
// the folder from which the program's last confirmed file dialog chose, as
// the system's own dialogs remember it, keeping a proposed file name; before
// any choice, where the caller pointed it. A confirmed choice's folder is
// remembered. The chosen files; none when cancelled.
QStringList run_file_dialog(QFileDialog &dialog);
// Sets that folder; empty forgets it.
void remember_file_dialog_folder(const QString &folder);
