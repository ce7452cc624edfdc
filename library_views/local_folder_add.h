#pragma once
// Adding a local folder to the library, as the folder tree's Add and the
// settings' local-folder list both offer it: the notice before the first
// folder, then (once the notice has closed) the folder picker starting in
// Documents, the system-folder guard with its message box, and the add. The
// dialogs are the replaceable ones of groups_dialogs.h. Main thread only.

#include <QtCore/QString>

#include <functional>

class QWidget;

struct TkqLocalFolderAdd {
    // Parent of the notice and the message box.
    QWidget *parent = nullptr;
    // Asked before the queued picker runs: false when the asker has gone.
    std::function<bool()> alive;
    // Runs just before the chosen folder (as the picker gave it) is added.
    std::function<void(const QString &folder)> before_add;
};

void add_local_folder_flow(const TkqLocalFolderAdd &flow);
