#include "app/main_form.h"

#include <QtWidgets/QWidget>

TMainForm::THit TMainForm::hit_test(int, int, int, int, bool, bool, const std::function<int(int)> &)
{
    return THit::client;
}

void TMainForm::app_activated() {}
void TMainForm::app_deactivated() {}

void TMainForm::paintEvent(QPaintEvent *event) { QWidget::paintEvent(event); }
void TMainForm::changeEvent(QEvent *event) { QWidget::changeEvent(event); }
void TMainForm::moveEvent(QMoveEvent *event) { QWidget::moveEvent(event); }
bool TMainForm::event(QEvent *event) { return QWidget::event(event); }
