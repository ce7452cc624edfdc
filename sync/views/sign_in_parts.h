#pragma once
// What the sign-in page and the reset dialog share: the small busy mark
// beside the address, the mailed-code request and its answer box, and the
// throttle's refusal.

#include "core/msg_box.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;
class TkqMomentumDots;

// Places the dots `gap` right of the field, vertically centred on it, side
// by side pixels, and starts them when they were hidden.
void show_busy_beside(TkqMomentumDots *dots, const QWidget *field, int gap, int side);
void hide_busy_mark(TkqMomentumDots *dots);

// Asks the server on a worker to mail a code to the address (not to bind
// it); answer runs on the main thread with the call's result and its "too
// often" flag.
void request_mail_code(const QString &email, std::function<void(bool ok, bool freq)> answer);

// The code button comes back 60 s after the server's answer: drops the
// pending call in proc, if any, and plans enable in its place.
void plan_get_code_again(std::shared_ptr<const std::function<void()>> &proc, std::function<void()> enable);

// The box that reports a code request's answer: its text key and type.
struct TkqMailCodeBox {
    QString key;
    TkqMsgDlgType type;
};
TkqMailCodeBox mail_code_box(bool ok, bool freq);
