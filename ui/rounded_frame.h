#pragma once
// The rounded frame drawn behind a borderless one-line edit: a filled
// rounded rectangle with a one-pixel outline. Its owner places it around
// the edit and lowers it below.

#include "ui/kit_paint.h"

#include <QtWidgets/QWidget>

class TkqRoundedFrame : public QWidget
{
public:
    using QWidget::QWidget;

    TColor fill = 0xFFFFFF;
    TColor outline = 0xC0C0C0;
    int radius = 5;

protected:
    void paintEvent(QPaintEvent *event) override;
};
