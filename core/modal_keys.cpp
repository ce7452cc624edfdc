#include "core/modal_keys.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QDialog>

namespace {

// Shows dialog modal, as exec does, and waits for its keyboard; false when
// it closed or went away meanwhile.
bool await_keyboard(QDialog &dialog)
{
    const QPointer<QDialog> alive(&dialog);
    if (!dialog.isVisible()) {
        dialog.setResult(0);
        dialog.setAttribute(Qt::WA_ShowModal, true);
        dialog.show();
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
        QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Only input waits: the dialog's mapping, focus and paint go on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return alive && alive->isVisible();
}

} // namespace

int exec_modal(QDialog &dialog)
{
    const QPointer<QDialog> alive(&dialog);
    const bool was_modal = dialog.testAttribute(Qt::WA_ShowModal);
    // As exec does: a close meanwhile must not delete it under the caller.
    const bool deletes = dialog.testAttribute(Qt::WA_DeleteOnClose);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const bool shown = await_keyboard(dialog);
    if (!alive)
        return QDialog::Rejected;
    dialog.setAttribute(Qt::WA_DeleteOnClose, deletes);
    if (!shown) {
        const int result = dialog.result();
        dialog.setAttribute(Qt::WA_ShowModal, was_modal);
        if (deletes)
            dialog.deleteLater();
        return result;
    }
    // Not virtual: a form's own exec comes here.
    const int result = dialog.QDialog::exec();
    if (!deletes && alive)
        dialog.setAttribute(Qt::WA_ShowModal, was_modal);
    return result;
}
