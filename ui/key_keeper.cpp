#include "ui/key_keeper.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace {
IkqKeyKeeper *g_keeper = nullptr;
} // namespace

IkqKeyKeeper *key_keeper()
{
    return g_keeper;
}

void set_key_keeper(IkqKeyKeeper *keeper)
{
    g_keeper = keeper;
}

void await_keyboard(QWidget *dialog)
{
    const QPointer<QWidget> window(dialog ? dialog->window() : nullptr);
    const auto has_keyboard = [window] {
        return !window || !window->isVisible() ||
               (window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle());
    };
    if (has_keyboard())
        return;
    // Only input waits: the dialog's map, focus and paint go on.
    QEventLoop loop;
    QTimer::singleShot(kAwaitKeyboardMs, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [&loop, has_keyboard] {
        if (has_keyboard())
            loop.quit();
    });
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
