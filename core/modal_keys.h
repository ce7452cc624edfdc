#pragma once
// Keys typed straight after a command that opens a modal dialog. The dialog
// blocks the windows behind it as soon as it shows, but the window manager
// hands it the keyboard a moment later, and the toolkit drops every key that
// reaches a blocked window meanwhile, before any event filter sees it.
// Every modal dialog of the program goes through await_keyboard before its
// event loop (the program's forms in their exec, file dialogs in
// run_file_dialog), so that such keys reach it in order. Main thread only.

class QDialog;

// How long input waits at most for a modal dialog to get the keyboard.
constexpr int kAwaitKeyboardMs = 1000;

// Shows dialog (modal, as exec shows it) and lets the typist's input wait
// in the window system's queue until the dialog has the keyboard, at most
// kAwaitKeyboardMs; everything else goes on meanwhile. False when the
// dialog closed or went away during the wait: its exec must not show it
// again (one that deletes itself on close is deleted later).
bool await_keyboard(QDialog *dialog);
