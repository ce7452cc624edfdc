/*
 * Two password dialogs share one frame of three masked boxes, notes, OK and Cancel and a busy
 * indicator; the subclasses supply the texts, the rule for a sendable entry and the request. Each
 * edit and each full layout pass ends in validate, which enables OK and shows or hides the notes.
 * OK goes through send_request, which makes the account call on a worker thread and handles its
 * answer on the main thread. A slot shared with that call tells whether the dialog still exists,
 * so a successful change is recorded even after the dialog has gone.
 */
#include "library_views/password_forms.h"

#include "core/account_calls.h"
#include "core/api_scheduler.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/packed_text.h"
#include "core/text_segmentation.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/navi_mgr.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/momentum_dots.h"
#include "ui/msg_box.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

// Owned jointly by the dialog and its running request, so the answer can still read form after the
// dialog was deleted.
struct TkqPasswordAnswerSlot {
    // Main thread only; null once the dialog went.
    TkqPasswordForm *form = nullptr;
};

namespace {

// The mismatch and wrong-password labels are red in every theme.
constexpr TColor kPasswordAlertColor = 0x0000FF;

QString password_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

// ---- Shared frame ----

TkqPasswordForm::TkqPasswordForm(QWidget *owner, QWidget *parent_form)
    : TkqBaseForm(owner, parent_form), m_answer_slot(std::make_shared<TkqPasswordAnswerSlot>())
{
    m_answer_slot->form = this;
}

TkqPasswordForm::~TkqPasswordForm()
{
    // Cleared before anything else is torn down: an answer that arrives later finds null instead
    // of a destroyed dialog.
    m_answer_slot->form = nullptr;
    do_uninit();
}

TkqRoundRectEdit *TkqPasswordForm::make_box(const QString &placeholder)
{
    auto *box = new TkqRoundRectEdit(this, this);
    box->set_password_char(QStringLiteral("*"));
    box->set_text_hint(placeholder);
    box->OnChange = [this](QObject *) { validate(); };
    box->OnKeyDown = [this, box](QObject *, QKeyEvent *event, bool *handled) { box_key_down(box, event, handled); };
    box->select_all_on_enter();
    return box;
}

// The boxes come before the buttons, and a change event in between is harmless because validate
// returns while m_done_btn is null. Theme and layout run last, when every control they touch
// exists.
void TkqPasswordForm::do_init()
{
    m_progressbar = new TkqMomentumDots(this, this);
    m_old_password = make_box(password_text("old_passowrd"));
    m_verify_password1 = make_box(new_password_placeholder());
    m_verify_password2 = make_box(password_text("confirm_password"));
    m_old_password->setVisible(old_box_wanted());

    m_done_btn = add_button(password_text("btn_ok"), true, false);
    // Qt hides a widget when it moves to another parent, hence the show() after each setParent.
    m_done_btn->setParent(this);
    m_done_btn->OnClick = [this](QObject *) { ok_clicked(); };
    m_done_btn->show();
    m_cancel_btn = add_button(password_text("btn_cancel"), false, true);
    m_cancel_btn->setParent(this);
    m_cancel_btn->set_modal_result(MR_CANCEL);
    m_cancel_btn->show();

    m_password_hint = new QLabel(rule_text(), this);
    m_password_match = new QLabel(password_text("password_match"), this);
    m_password_match->hide();
    // Without this label the pointer stays null, so the shared text, colour and layout code tests
    // it before use.
    if (has_incorrect_label()) {
        m_password_incorrect = new QLabel(password_text("invalid_old_password"), this);
        m_password_incorrect->hide();
    }
    for (QLabel *label : {m_password_hint, m_password_match, m_password_incorrect}) {
        if (!label)
            continue;
        // Plain text keeps QLabel from taking a translation that contains markup characters for
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    do_theme_changed();
    do_ppi_changed();
}

// May run more than once, as the destructor calls it too: the null pointers make a second call do
// nothing and also switch off later validate and layout calls.
void TkqPasswordForm::do_uninit()
{
    if (m_done_btn) {
        remove_button(m_done_btn);
        remove_button(m_cancel_btn);
        m_done_btn = nullptr;
        m_cancel_btn = nullptr;
    }
}

void TkqPasswordForm::do_theme_changed()
{
    if (!m_old_password)
        return;
    const TkqColors &c = colors();
    for (TkqRoundRectEdit *box : {m_old_password, m_verify_password1, m_verify_password2}) {
        box->set_parent_color(c.window_background());
        box->set_color(c.editor_background());
        box->set_border_color(c.editor_flag());
        box->set_focused_border_color(c.sheet_card_selected_focus_background());
        box->set_text_hint_color(c.editor_placeholder_text());
    }
    auto paint_label = [](QLabel *label, TColor color) {
        if (!label)
            return;
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kit_qcolor(color));
        label->setPalette(pal);
    };
    paint_label(m_password_hint, c.gray_text());
    paint_label(m_password_match, kPasswordAlertColor);
    paint_label(m_password_incorrect, kPasswordAlertColor);
    m_progressbar->set_parent_color(c.window_background());
}

void TkqPasswordForm::do_place_controls()
{
    do_ppi_changed();
}

void TkqPasswordForm::set_label_font(QLabel *label)
{
    QFont font = label->font();
    set_default_ui_font(font);
    // QFont accepts only point sizes above zero, so a very small scale is held at 1.
    font.setPointSize(std::max(1, scale_font_size(9)));
    label->setFont(font);
}

// Places a note under a box and returns the first free y below it. The note is inset by 10 design
// pixels on both sides, so a 300-pixel box gives it 280 at scale 1. The font is set before the
// height is asked for, because the wrapping depends on it. QRect's bottom() is the last row inside
// the rectangle, hence the + 1.
int TkqPasswordForm::place_note(QLabel *label, int top)
{
    const QRect box = m_verify_password1->geometry();
    const int w = box.width() - scale(20);
    set_label_font(label);
    const int h = label->heightForWidth(w);
    label->setGeometry(box.left() + scale(10), top, w, h > 0 ? h : label->sizeHint().height());
    return label->geometry().bottom() + 1;
}

// Lays everything out from top to bottom, each control starting from the real geometry of the one
// above. At scale 1 the boxes start at x = (400 - 300) / 2 = 50. With the old-password box shown
// at y 60 to 105, the new one starts at 105 + 1 + 30 = 136, the repeat box at 212 and the hint at
// 268.
void TkqPasswordForm::do_ppi_changed()
{
    if (!m_done_btn)
        return;
    const int client_width = scale(400);
    const int box_w = scale(300);
    const int box_h = scale(46);
    const int left = (client_width - box_w) / 2;
    for (TkqRoundRectEdit *box : {m_old_password, m_verify_password1, m_verify_password2}) {
        box->set_round_corner(scale(5));
        box->set_font_size(11);
        box->resize(box_w, box_h);
    }
    m_old_password->move(left, scale(60));
    const QRect old_box = m_old_password->geometry();
    // A hidden old-password box gives its place to the first new one, which then starts at 60
    // instead of 136. isVisibleTo is used because isVisible would be false for every box until the
    // dialog itself is on screen.
    const int new_top = m_old_password->isVisibleTo(this) ? old_box.bottom() + 1 + scale(30) : old_box.top();
    m_verify_password1->move(left, new_top);
    m_verify_password2->move(left, m_verify_password1->geometry().bottom() + 1 + scale(30));
    // The note lies in the gap between the old and the new box, from y 108 at scale 1 with the
    // next box at 136, so showing it moves nothing.
    if (m_password_incorrect)
        place_note(m_password_incorrect, old_box.bottom() + 1 + scale(2));
    int bottom = place_note(m_password_hint, m_verify_password2->geometry().bottom() + 1 + scale(10));
    // The mismatch label keeps its place while hidden.
    bottom = place_note(m_password_match, bottom + scale(2));

    const QSize button = button_size();
    const int gap = scale(15);
    // Centres the pair with its gap: buttons 100 wide would start at (400 - 200 - 15) / 2 = 92 at
    // scale 1.
    const int button_left = (client_width - button.width() * 2 - gap) / 2;
    const int button_top = bottom + scale(10);
    m_done_btn->setGeometry(button_left, button_top, button.width(), button.height());
    m_cancel_btn->setGeometry(m_done_btn->geometry().right() + 1 + gap, button_top, button.width(), button.height());
    resize(client_width, m_done_btn->geometry().bottom() + 1 + scale(40));
    // Dots that are already running only need their new place; show_busy moves them without a
    // restart.
    if (m_progressbar->isVisibleTo(this))
        show_busy();
    validate();
}

void TkqPasswordForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    do_ppi_changed();
    // The first box the user can fill gets the focus, which depends on whether an old password is
    // asked for.
    focus_box(m_old_password->isVisibleTo(this) ? m_old_password : m_verify_password1);
}

QString TkqPasswordForm::old_text() const
{
    return m_old_password->get_content();
}

QString TkqPasswordForm::new_text() const
{
    return m_verify_password1->get_content();
}

QString TkqPasswordForm::repeat_text() const
{
    return m_verify_password2->get_content();
}

void TkqPasswordForm::focus_box(TkqRoundRectEdit *box)
{
    box->set_focus();
}

// Enter walks from the old password to the new one and on to the repeat box, where it clicks OK if
// that is enabled. It counts as handled even when OK is disabled.
void TkqPasswordForm::box_key_down(TkqRoundRectEdit *box, QKeyEvent *event, bool *handled)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so that bit is ignored; Shift+Enter or
    // Ctrl+Enter is left unhandled.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return;
    *handled = true;
    if (box == m_old_password)
        focus_box(m_verify_password1);
    else if (box == m_verify_password1)
        focus_box(m_verify_password2);
    else if (m_done_btn->isEnabled())
        m_done_btn->click();
}

// Puts the dots to the right of the old-password box, centred on its height. When that box is
// hidden its geometry still serves, because the layout puts the first new box at the same spot.
void TkqPasswordForm::show_busy()
{
    const QRect old_box = m_old_password->geometry();
    m_progressbar->resize(scale(TkqMomentumDots::kStandardSize), scale(TkqMomentumDots::kStandardSize));
    m_progressbar->move(old_box.right() + 1 + scale(10),
                        old_box.top() + (old_box.height() - m_progressbar->height()) / 2);
    if (!m_progressbar->isVisibleTo(this)) {
        m_progressbar->show();
        m_progressbar->raise();
        m_progressbar->start();
    }
}

void TkqPasswordForm::hide_busy()
{
    m_progressbar->stop();
    m_progressbar->hide();
}

void TkqPasswordForm::result_box(const char *text_key, const QString &caption, TkqMsgDlgType dlg_type)
{
    msg_box(password_text(text_key), caption, dlg_type, MB_OK, MB_OK, {password_text("btn_ok")}, this);
}

// Runs request on a worker thread, then answer on the main thread. request should work on values
// copied into it and leave the widgets alone, since those belong to the main thread. answer runs
// in every case, with a null form when the dialog was deleted or is no longer visible, so anything
// that must outlast the dialog belongs before its null test.
template <class Result>
void TkqPasswordForm::send_request(std::function<Result()> request,
                                   std::function<void(TkqPasswordForm *form, const Result &result)> answer)
{
    // Set before the thread starts, so a second click on OK already finds the request running.
    m_request_running = true;
    show_busy();
    std::shared_ptr<TkqPasswordAnswerSlot> slot = m_answer_slot;
    TkqThread::execute_in_thread([slot, request = std::move(request), answer = std::move(answer)] {
        Result result = request();
        TkqThread::dispatch_to_main_thread([slot, answer, result] {
            TkqPasswordForm *form = slot->form;
            if (form) {
                // Reset before the visibility test, so that a dialog which is closed but not
                // deleted does not stay marked as busy.
                form->m_request_running = false;
                form->hide_busy();
                // A dialog that has ended shows nothing more.
                if (!form->isVisible())
                    form = nullptr;
            }
            answer(form, result);
        });
    });
}

// ---- Account password ----

namespace {

// Carried by value from the worker to the main thread. invalid_old_password is looked at only when
// ok is false, to tell a wrong password from other failures.
struct TkqChangePasswordAnswer {
    bool ok = false;
    bool invalid_old_password = false;
};

struct TkqLockPasswordAnswer {
    bool ok = false;
    bool password_err = false;
};

} // namespace

TChangePasswordForm::TChangePasswordForm(QWidget *owner, QWidget *parent_form) : TkqPasswordForm(owner, parent_form) {}

void TChangePasswordForm::do_init()
{
    set_caption(password_text("change_password"));
    TkqPasswordForm::do_init();
}

QString TChangePasswordForm::new_password_placeholder() const
{
    return password_text("set_password");
}

QString TChangePasswordForm::rule_text() const
{
    return password_text("password_hint");
}

// The repeat box must match the new text exactly, including case and spaces.
bool TChangePasswordForm::can_send() const
{
    return password_is_strong(old_text()) && password_is_strong(new_text()) && repeat_text() == new_text();
}

void TChangePasswordForm::validate()
{
    if (!m_done_btn)
        return;
    m_done_btn->setEnabled(can_send());
    // The mismatch note waits for the first character in the repeat box: "ab" against "abc1" shows
    // it, an empty box does not.
    m_password_match->setVisible(!repeat_text().isEmpty() && repeat_text() != new_text());
}

void TChangePasswordForm::ok_clicked()
{
    // One request at a time.
    if (request_running())
        return;
    const QString caption = password_text("change_password");
    // The answer below counts wrong old passwords in this same manager and resets the count on
    // success. When it refuses another try, nothing is sent.
    if (!navi_mgr().can_try_enter_code()) {
        result_box("not_to_retry", caption, TkqMsgDlgType::Warning);
        return;
    }
    const QString old_password = old_text();
    const QString new_password = new_text();
    // Tested before can_send, which would accept an unchanged password that is strong and
    // correctly repeated.
    if (!old_password.isEmpty() && old_password == new_password) {
        result_box("same_password", caption, TkqMsgDlgType::Information);
        focus_box(m_verify_password1);
        return;
    }
    if (!can_send())
        return;
    // The texts were copied on the main thread, so the worker reads no widget and the user may go
    // on typing without changing what is sent.
    send_request<TkqChangePasswordAnswer>(
        [old_password, new_password] {
            TkqChangePasswordAnswer a;
            a.ok = account_calls().change_password(old_password, new_password, a.invalid_old_password);
            return a;
        },
        [caption](TkqPasswordForm *form, const TkqChangePasswordAnswer &a) {
            if (a.ok) {
                // Done ahead of the null test, so a success clears the count even if the dialog
                // was closed in the meantime.
                navi_mgr().reset_enter_code_err_count();
                if (!form)
                    return;
                static_cast<TChangePasswordForm *>(form)->result_box("change_password_succ",
                                                                     caption,
                                                                     TkqMsgDlgType::Information);
                form->done(MR_OK);
                return;
            }
            // Only a wrong old password counts as a failed try; other failures leave the count
            // alone.
            if (a.invalid_old_password)
                navi_mgr().inc_enter_code_err_count();
            if (!form)
                return;
            auto *self = static_cast<TChangePasswordForm *>(form);
            self->result_box(a.invalid_old_password ? "invalid_old_password" : "change_password_err",
                             caption,
                             TkqMsgDlgType::Error);
            // The dialog stays open after a failure, ready for the old password to be typed again.
            self->focus_box(self->m_old_password);
        });
}

// ---- Folder-lock password ----

TChangeLockPasswordForm::TChangeLockPasswordForm(QWidget *owner, QWidget *parent_form)
    : TkqPasswordForm(owner, parent_form)
{
}

void TChangeLockPasswordForm::do_init()
{
    // An empty stored hash means no lock password is set yet, and the caption then speaks of
    // setting one instead of changing it.
    m_had_lock_password = !user_mgr().lock_password_md5().isEmpty();
    set_caption(password_text(m_had_lock_password ? "change_password" : "set_lock_password"));
    TkqPasswordForm::do_init();
}

QString TChangeLockPasswordForm::new_password_placeholder() const
{
    return password_text("set_lock_password");
}

QString TChangeLockPasswordForm::rule_text() const
{
    return password_text("lock_password_hint");
}

// Hash of the typed old password, or empty while its box is hidden. The empty result equals the
// empty stored hash when no lock password exists, so can_send needs no separate case for setting
// the first one.
QString TChangeLockPasswordForm::old_hash() const
{
    return m_old_password->isVisibleTo(this) ? md5_hex(old_text()) : QString();
}

// The old password is compared with the locally stored hash, so a wrong one keeps OK disabled
// before any request is made.
bool TChangeLockPasswordForm::can_send() const
{
    return old_hash() == user_mgr().lock_password_md5() && is_alphanumeric(new_text()) && repeat_text() == new_text();
}

void TChangeLockPasswordForm::validate()
{
    if (!m_done_btn)
        return;
    m_done_btn->setEnabled(can_send());
    m_password_match->setVisible(!repeat_text().isEmpty() && repeat_text() != new_text());
    const QString hash = old_hash();
    // An untouched old-password box is not reported as wrong: the note needs typed text whose hash
    // differs from the stored one.
    m_password_incorrect->setVisible(!hash.isEmpty() && hash != user_mgr().lock_password_md5() &&
                                     !old_text().isEmpty());
}

void TChangeLockPasswordForm::ok_clicked()
{
    if (request_running())
        return;
    const QString new_password = new_text();
    const QString hash = old_hash();
    // A first lock password has no old hash and skips this test. For a change, can_send alone
    // would let the same password through.
    if (!hash.isEmpty() && hash == md5_hex(new_password)) {
        result_box("same_password", password_text("change_password"), TkqMsgDlgType::Information);
        focus_box(m_verify_password1);
        return;
    }
    if (!can_send())
        return;
    // Read before the request starts, so the answer can choose its message from the state the user
    // sent.
    const bool old_box_shown = m_old_password->isVisibleTo(this);
    const QString caption = get_caption();
    send_request<TkqLockPasswordAnswer>(
        [new_password] {
            TkqLockPasswordAnswer a;
            // The server's 400 answer is not the dialog's concern; 405 says
            // the old password was wrong.
            bool flag_400 = false;
            a.ok = account_calls().update_lock_password(new_password, flag_400, a.password_err);
            return a;
        },
        [new_password, old_box_shown, caption](TkqPasswordForm *form, const TkqLockPasswordAnswer &a) {
            if (a.ok) {
                // The server holds the new password now, whether or not the
                // dialog is still there.
                user_mgr().save_lock_password(new_password);
                if (form)
                    form->done(MR_OK);
                return;
            }
            // Casting a null pointer gives null, so the tests of self below also cover a dialog
            // that has gone.
            auto *self = static_cast<TChangeLockPasswordForm *>(form);
            if (a.password_err) {
                if (!self)
                    return;
                self->result_box("invalid_old_password", password_text("change_password"), TkqMsgDlgType::Error);
                self->focus_box(self->m_old_password);
                return;
            }
            // Comes before the null test, so a failure other than a wrong password asks for this
            // sync even without the dialog.
            api_scheduler().set_need_sync_username();
            if (!self)
                return;
            self->result_box(old_box_shown ? "change_password_err" : "set_lock_password_err",
                             caption,
                             TkqMsgDlgType::Error);
            // Unlike a wrong old password, which leaves the dialog open for another try, this
            // failure ends it.
            self->done(MR_CANCEL);
        });
}
