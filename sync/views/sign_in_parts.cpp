#include "sync/views/sign_in_parts.h"

#include "core/threads.h"
#include "sync/api_caller.h"
#include "ui/momentum_dots.h"

void show_busy_beside(TkqMomentumDots *dots, const QWidget *field, int gap, int side)
{
    dots->resize(side, side);
    dots->move(field->x() + field->width() + gap, field->y() + (field->height() - side) / 2);
    if (dots->isVisibleTo(dots->parentWidget()))
        return;
    dots->show();
    dots->raise();
    dots->start();
}

void hide_busy_mark(TkqMomentumDots *dots)
{
    dots->stop();
    dots->hide();
}

void request_mail_code(const QString &email, std::function<void(bool ok, bool freq)> answer)
{
    TkqThread::execute_in_thread([email, answer = std::move(answer)] {
        bool freq = false;
        const bool ok = api_caller().get_email_verification_code(email, false, freq);
        TkqThread::dispatch_to_main_thread([answer, ok, freq] { answer(ok, freq); });
    });
}

TkqMailCodeBox mail_code_box(bool ok, bool freq)
{
    if (ok)
        return {QStringLiteral("send_code_tip"), TkqMsgDlgType::Information};
    if (freq)
        return {QStringLiteral("try_freq"), TkqMsgDlgType::Warning};
    return {QStringLiteral("auth_err"), TkqMsgDlgType::Error};
}
