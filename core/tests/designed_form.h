#pragma once

#include <QtWidgets/QWidget>

// A designed dialog for the caption tests: its class name picks the keys.
class TUpdateForm : public QWidget
{
    Q_OBJECT
};
