#pragma once
// Keys typed straight after a command that opens a modal dialog. The dialog
// blocks the windows behind it as soon as it shows, but the window manager
// hands it the keyboard a moment later, and the toolkit drops every key that
// reaches a blocked window meanwhile, before any event filter sees it.
// Every modal dialog of the program runs through exec_modal (the program's
// forms in their exec, file dialogs in run_file_dialog), so that such keys
// reach it in order. Main thread only.

class QDialog;

// How long input waits at most for a modal dialog to get the keyboard.
constexpr int kAwaitKeyboardMs = 3000;

// QDialog's own exec, after showing the dialog and letting the typist's
// input wait in the window system's queue until it has the keyboard (at
// most kAwaitKeyboardMs; everything else goes on meanwhile). A dialog closed
// during that wait is not shown again: its result is returned.
int exec_modal(QDialog &dialog);
