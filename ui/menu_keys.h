#pragma once
// Matching a key press against the shortcuts of the program's menus. The
// windows run their menu shortcuts themselves (never through Qt's shortcut
// system), from an event filter, in the order their menus stand.
//
// Digits, the back-quote, the comma and the slash are named by their place
// on a US keyboard: with Shift, Qt reports the shifted symbol ("&" for 7 on
// a US layout, "/" on a German one), so those keys are matched by the
// native scan code of their US position when the platform gives one, else
// by the US symbols. Letters and named keys are matched by Qt key.

#include <QtCore/qnamespace.h>

class QKeyEvent;
class QMenu;

// The key of an event as a menu shortcut names it: Shift, Ctrl, Alt and
// Meta with the key; Backtab is Tab, Return is Enter; the keypad's digits
// match no shortcut.
QKeyCombination menu_key_combination(const QKeyEvent *event);
// The key on a US keyboard at an X keycode (evdev code + 8) among the digits,
// back-quote, comma and slash; Qt::Key_unknown for any other.
Qt::Key menu_key_at_scan_code(quint32 scan_code);

enum class TkqMenuKeyMatch {
    none,     // no item of the menu has that shortcut
    disabled, // the first that has it, or a submenu above it, is disabled
    taken,    // an enabled item has it (and ran when asked to)
};
// The menu's first item (submenus included, in order) whose shortcut is the
// key. Label-only shortcuts are never matched. run: trigger a taken item.
TkqMenuKeyMatch menu_take_key(QMenu *menu, QKeyCombination key, bool run);
