#pragma once
// Shows a file in the desktop's file manager with the file selected. The
// file manager is asked over the session bus; without one that answers, the
// folder holding the file opens. Never through a shell. Main thread.

#include <QtCore/QString>

#include <functional>

// False when the file does not exist (nothing is opened).
bool reveal_file_in_file_manager(const QString &path);

// Replaces the desktop call (tests); an empty function restores it.
void set_file_reveal_handler(std::function<void(const QString &path)> handler);
