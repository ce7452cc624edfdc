#pragma once
// The message boxes of the sign-in windows, in one place: each names its
// text key, so that tests can put a recorder in place of the themed box.

#include "core/msg_box.h"

#include <QtCore/QString>

#include <functional>

class QWidget;

struct TkqLoginBox {
    // The UI-text key of the prompt.
    QString key;
    // The prompt as shown (the key's text, filled in where it has a place).
    QString text;
    QString caption;
    TkqMsgDlgType type = TkqMsgDlgType::Information;
    int buttons = MB_OK;
    TkqMsgButton def_button = MB_OK;
};

// Shows the box and gives its modal result.
using TkqLoginBoxShower = std::function<int(const TkqLoginBox &box, QWidget *parent)>;

// A one-button box: OK captioned "btn_ok".
int show_login_box(const QString &key, const QString &text, const QString &caption, TkqMsgDlgType type,
                   QWidget *parent);
int show_login_box(const TkqLoginBox &box, QWidget *parent);
// Null restores the themed box. Main thread.
void set_login_box_shower(TkqLoginBoxShower shower);
