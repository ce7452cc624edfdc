#pragma once
// What the folder tree and the sheet list ask of the local folders (folders
// on disk mounted into the library): the local-folder model registers
// itself here. Until one is registered no local folder exists: "ext:" nodes
// list nothing and the requests below do nothing.

#include <QtCore/QString>

class IkqExternalFolders {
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
};

// The registered local folders, or null.
IkqExternalFolders *external_folders_link();
// Registers the local folders (null: none); the caller keeps them alive
// until it registers null again.
void set_external_folders_link(IkqExternalFolders *folders);
