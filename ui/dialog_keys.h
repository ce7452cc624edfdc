#pragma once
// Enter and Escape in a window: Enter without modifiers clicks the window's
// Default button and Escape its Cancel button, wherever the focus is,
// unless the focused control takes the key itself: a multi-line editor, a
// control that says it handles the key (set_takes_dialog_key), a focused
// button (Enter clicks that button), an open menu or pop-up, or a running
// input-method composition. The key never reaches QDialog's own handling
// once a button took it.

class QWidget;

// Installs the application-wide handling once; buttons call it.
void install_dialog_keys();

// Marks a control (and whatever it contains) as handling Enter or Escape
// itself.
void set_takes_dialog_key(QWidget *control, bool enter, bool escape);

// Clicks the window's Default button (enter) or its Cancel button, as the
// keys do; false when it has none that could take the focus. For a key
// that reached the window itself with no control focused.
bool click_dialog_key_button(QWidget *window, bool enter);
