#include "core/modal_keys.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QDialog>

bool await_keyboard(QDialog *dialog)
{
    if (!dialog)
        return false;
    const QPointer<QDialog> alive(dialog);
    // As exec does: a close meanwhile must not delete it under the caller.
    const bool deletes = dialog->testAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!dialog->isVisible()) {
        dialog->setAttribute(Qt::WA_ShowModal, true);
        dialog->show();
    }
    const auto settled = [alive] {
        return !alive || !alive->isVisible() ||
               (alive->windowHandle() && QGuiApplication::focusWindow() == alive->windowHandle());
    };
    if (!settled()) {
        QEventLoop loop;
        QTimer::singleShot(kAwaitKeyboardMs, &loop, &QEventLoop::quit);
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [&loop, settled] {
            if (settled())
                loop.quit();
        });
        QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Only input waits: the dialog's mapping, focus and paint go on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!alive)
        return false;
    dialog->setAttribute(Qt::WA_DeleteOnClose, deletes);
    if (dialog->isVisible())
        return true;
    if (deletes)
        dialog->deleteLater();
    return false;
}
