#pragma once
// Acts on a modal window from inside its own loop: the test arms the
// action, then starts the modal run, and the action runs once a window of
// the wanted kind is the active modal one.

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>

template <class Window>
void when_modal(std::function<void(Window *)> act)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        if (auto *window = dynamic_cast<Window *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            // A window the action did not end fails the test instead of
            // hanging it.
            QTimer::singleShot(10000, window, [window] {
                if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "the modal window stayed open";
                    dialog->done(0);
                }
            });
            act(window);
            return;
        }
        // Generous: a modal run that never opened fails the test instead of
        // hanging it.
        if (++*tries > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window opened";
            // End whatever runs, so that the test fails instead of hanging.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                    dialog->done(0);
            }
        }
    });
    timer->start(1);
}
