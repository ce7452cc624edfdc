#pragma once
// Drives a modal dialog: the step runs once a visible dialog of the class
// shows, inside its exec loop.

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <functional>

template <class Form>
void when_shown(const std::function<void(Form *)> &step)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<Form *>(w);
            if (form && form->isVisible()) {
                timer->stop();
                timer->deleteLater();
                step(form);
                return;
            }
        }
    });
    timer->start();
}
