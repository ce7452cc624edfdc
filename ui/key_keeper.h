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
