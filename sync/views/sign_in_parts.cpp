/*
 * Runs the busy mark beside a field, sends the mailed-code request and picks the message for its
 * answer. The request leaves the calling thread at once and its answer is queued to the main
 * thread. Nothing here checks that the caller still exists by then, so the answer must do that
 * itself.
 */
#include "sync/views/sign_in_parts.h"

#include "core/delay.h"
#include "core/threads.h"
#include "sync/api_caller.h"
#include "ui/momentum_dots.h"

void show_busy_beside(TkqMomentumDots *dots, const QWidget *field, int gap, int side)
{
    dots->resize(side, side);
    dots->move(field->x() + field->width() + gap, field->y() + (field->height() - side) / 2);
    // A running mark is only moved, so calling this again on a new layout does not restart its
    // animation.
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

void plan_get_code_again(std::shared_ptr<const std::function<void()>> &proc, std::function<void()> enable)
{
    // Without the cancel, requests answered at 0 s and 40 s would enable the button at 60 s, not
    // 100 s.
    if (proc)
        delay().cancel(proc);
    proc = make_delay_proc(std::move(enable));
    delay().run(proc, 60000);
}

TkqMailCodeBox mail_code_box(bool ok, bool freq)
{
    if (ok)
        return {QStringLiteral("send_code_tip"), TkqMsgDlgType::Information};
    if (freq)
        return {QStringLiteral("try_freq"), TkqMsgDlgType::Warning};
    return {QStringLiteral("auth_err"), TkqMsgDlgType::Error};
}
