#pragma once
// What the folder tree and the sheet list ask of the local folders (folders
// on disk mounted into the library): the local-folder model registers
// itself here. Until one is registered no local folder exists: "ext:" nodes
// list nothing and the requests below do nothing.

#include "library/sheet.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class IkqExternalFolders
{
public:
    virtual ~IkqExternalFolders() = default;

    // Re-reads the list of local folders and rescans them. Any thread.
    virtual void reload() = 0;
    // Clears the selection of every local folder, in memory and stored.
    // Main thread.
    virtual void deselect_all_folders() = 0;
    // Clears the stored selection only (the model may not exist yet). Any
    // thread.
    virtual void deselect_all_stored_folders() = 0;

    // The folder's stored path, last selected file and sort type; false
    // when the key names no local folder. Any thread.
    virtual bool get_folder_info(const QString &key, QString &path, QString &cur_sheet, int &sort_type) = 0;
    virtual int get_folder_sort_type(const QString &key) = 0;
    // The folder takes the sheet keys (joined by ",") as its last selected
    // file. Main thread.
    virtual void set_folder_cur_sheet(const QString &key, const QString &sheet_keys) = 0;
    // The sheets of the folder at path, in the order of the scan. Objects of
    // listed (by lower-case path) whose file is unchanged are reused and
    // marked as kept instead of read again. Worker.
    virtual void list_folder_sheets(const QString &path, TkqSheetList &results,
                                    const QHash<QString, TkqSheetPtr> &listed) = 0;
    // Clears the kept mark of a reused sheet; true when it was set. Main
    // thread.
    virtual bool release_kept(TkqSheet &sheet) = 0;
};

// The registered local folders, or null.
IkqExternalFolders *external_folders_link();
// Registers the local folders (null: none); the caller keeps them alive
// until it registers null again.
void set_external_folders_link(IkqExternalFolders *folders);
