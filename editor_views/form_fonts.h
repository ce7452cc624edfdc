#pragma once
// The interface font at a size, for the labels and boxes of the editor's
// dialogs.

#include "core/fonts.h"

#include <QtWidgets/QWidget>

#include <algorithm>

inline void set_dialog_ui_font(QWidget *control, int pt)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(std::max(1, pt));
    control->setFont(font);
}
