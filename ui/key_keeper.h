#pragma once
// The program's keeper of keys typed while a command's target is on its way
// (editor_views' type ahead), as the parts below it reach it: a part that
// brings up a field of its own later (the sign-in page's next step) holds
// the keys typed meanwhile and hands them to that field. Null until the
// keeper is made. Main thread only.

#include <QtCore/QString>

class QWidget;

class IkqKeyKeeper
{
public:
    virtual ~IkqKeyKeeper() = default;
    // The keys of window wait from now on for target; to_widget: they are
    // meant for the widget that shows it.
    virtual void hold(QWidget *window, const QString &target, bool to_widget) = 0;
    // Window shows target now in widget: the keys go there.
    virtual void shown(QWidget *window, const QString &target, QWidget *widget) = 0;
    // Target will not show: the keys go on where they were headed.
    virtual void cancel(QWidget *window, const QString &target) = 0;
    // The keys of window go to a dialog its command opens next.
    virtual void hold_for_dialog(QWidget *window) = 0;
    virtual void dialog_done(QWidget *window) = 0;
};

IkqKeyKeeper *key_keeper();
void set_key_keeper(IkqKeyKeeper *keeper);

// How long the typist's input waits at most for a modal dialog to get the
// keyboard.
constexpr int kAwaitKeyboardMs = 1000;
// A modal dialog was just shown and the window manager hands it the
// keyboard a moment later: meanwhile the toolkit drops every key that
// reaches a window the dialog blocks, before any event filter sees it. The
// typist's input waits in the window system's queue until the dialog has
// the keyboard (or kAwaitKeyboardMs), then reaches it in order. Between
// show() and exec(); input meant for other windows waits as long.
void await_keyboard(QWidget *dialog);
