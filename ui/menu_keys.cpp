/*
 * Reduces a key event to one key plus modifiers and looks that value up in a tree of menus.
 * menu_key_combination builds it, trying the scan code first and the US symbols second, and
 * menu_take_key compares it depth first with the shortcut of each item. No state is kept between
 * calls, so the same key can be looked up with run false and again with run true.
 */
#include "ui/menu_keys.h"

#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

namespace {

// The US symbols of Shift with the digits 0 to 9, the back-quote, the comma
// and the slash, for platforms that give no scan code.
Qt::Key mk_unshifted_us(int key)
{
    static const QString digits = QStringLiteral(")!@#$%^&*(");
    // Named keys such as Qt::Key_Escape do not fit the 16 bits of a QChar, so they skip the
    // search. The index is the digit: "&" stands at 7 and gives Qt::Key_7.
    if (key < 0x80) {
        const qsizetype at = digits.indexOf(QChar(key));
        if (at >= 0)
            return Qt::Key(Qt::Key_0 + int(at));
    }
    switch (key) {
    case Qt::Key_AsciiTilde:
        return Qt::Key_QuoteLeft;
    case Qt::Key_Less:
        return Qt::Key_Comma;
    case Qt::Key_Question:
        return Qt::Key_Slash;
    default:
        return Qt::Key(key);
    }
}

// found: an item with the key was met (its answer is final).
TkqMenuKeyMatch mk_take(QMenu *menu, QKeyCombination key, bool run, bool enabled_above, bool &found)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (QMenu *sub = action->menu()) {
            // A disabled submenu is still searched, so that an item in it claims the key as
            // disabled.
            const TkqMenuKeyMatch m = mk_take(sub, key, run, enabled_above && action->isEnabled(), found);
            if (found)
                return m;
            continue;
        }
        if (menu_item_shortcut_label_only(action))
            continue;
        const QKeySequence shortcut = menu_item_shortcut(action);
        // Drops items without a shortcut (count 0) and sequences of several keys.
        if (shortcut.count() != 1 || shortcut[0] != key)
            continue;
        // Set before the enabled test: a disabled item ends the search too, and a later item with
        // the same shortcut does not run in its place.
        found = true;
        if (!enabled_above || !action->isEnabled())
            return TkqMenuKeyMatch::disabled;
        if (run)
            action->trigger();
        return TkqMenuKeyMatch::taken;
    }
    return TkqMenuKeyMatch::none;
}

} // namespace

Qt::Key menu_key_at_scan_code(quint32 scan_code)
{
    // The digit row is contiguous from 1 to 9: code 16 gives Qt::Key_1 + 6, which is Qt::Key_7.
    // The 0 follows at 19, out of numeric order.
    if (scan_code >= 10 && scan_code <= 18)
        return Qt::Key(Qt::Key_1 + int(scan_code - 10));
    switch (scan_code) {
    case 19:
        return Qt::Key_0;
    case 49:
        return Qt::Key_QuoteLeft;
    case 59:
        return Qt::Key_Comma;
    case 61:
        return Qt::Key_Slash;
    default:
        return Qt::Key_unknown;
    }
}

QKeyCombination menu_key_combination(const QKeyEvent *event)
{
    // The keypad flag is masked out here, as it would make the comparison with a shortcut fail.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int key = event->key();
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    if (key == Qt::Key_Return)
        key = Qt::Key_Enter;
    if (event->modifiers() & Qt::KeypadModifier) {
        // The keypad's digits are keys of their own, never the digit row's.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            key = Qt::Key_unknown;
        return QKeyCombination(mods, Qt::Key(key));
    }
    // Asked with or without Shift, so a layout whose unshifted digit row types symbols still
    // yields digits.
    const Qt::Key physical = menu_key_at_scan_code(event->nativeScanCode());
    if (physical != Qt::Key_unknown)
        key = physical;
    else if (mods & Qt::ShiftModifier)
        key = mk_unshifted_us(key);
    return QKeyCombination(mods, Qt::Key(key));
}

TkqMenuKeyMatch menu_take_key(QMenu *menu, QKeyCombination key, bool run)
{
    if (!menu)
        return TkqMenuKeyMatch::none;
    bool found = false;
    return mk_take(menu, key, run, true, found);
}
