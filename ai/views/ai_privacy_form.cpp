/*
 * Asks for consent to the AI terms in a modal dialog and records the acceptance through a server
 * call, then in the local user state. run_ai_privacy_consent shows the form and reports success
 * for MR_OK alone, which agree passes to done once the call succeeded and the same account is
 * still signed in. While m_agreeing is set, done and closeEvent do not close the dialog; they keep
 * the wish in m_close_wanted for agree to carry out. A null m_agree_btn means the controls are not
 * ready, and the language, theme and scale handlers then return at once.
 */
#include "ai/views/ai_privacy_form.h"

#include "core/account_calls.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"

#include <QtCore/QEventLoop>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <atomic>
#include <memory>

namespace {

const QColor kAIPrivacyAccent(0x3B, 0x88, 0xFD);

QString ai_privacy_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

void set_label_color(QLabel *label, const QColor &color)
{
    // QLabel draws its text in the WindowText role, so the palette is copied, changed in that role
    // and set again.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

} // namespace

QString ai_agreement_url()
{
    return web_origin() + QStringLiteral("/ai-agreement/");
}

TAIPrivacyForm::TAIPrivacyForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    // A starting size; do_ppi_changed fixes the width and derives the height from the content.
    resize(400, 400);
}

TAIPrivacyForm::~TAIPrivacyForm()
{
    // A repeated call is harmless, because do_uninit clears the button pointer after removing the
    // button.
    do_uninit();
}

void TAIPrivacyForm::do_init()
{
    m_logo_image = new QLabel(this);
    m_title = new QLabel(this);
    m_dot1 = new QLabel(QStringLiteral("\u2022"), this);
    m_title1 = new QLabel(this);
    m_text1 = new QLabel(this);
    m_dot2 = new QLabel(QStringLiteral("\u2022"), this);
    m_title2 = new QLabel(this);
    m_text2 = new QLabel(this);
    m_tos = new QLabel(this);
    // Plain text keeps angle brackets in a translation from being read as markup.
    for (QLabel *label : {m_title, m_title1, m_text1, m_title2, m_text2, m_tos})
        label->setTextFormat(Qt::PlainText);
    m_text1->setWordWrap(true);
    m_text2->setWordWrap(true);
    m_tos->setWordWrap(true);
    m_tos->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    m_tos_cb = new TkqCheckBox(this, this);
    m_tos_cb->setChecked(false);
    // clicked comes from the user's action and not from setChecked, so code that changes the box
    // itself must call update_agree_button.
    connect(m_tos_cb, &QAbstractButton::clicked, this, [this] { update_agree_button(); });

    m_tos_lnk = new QLabel(this);
    m_tos_lnk->setTextFormat(Qt::PlainText);
    m_tos_lnk->setCursor(Qt::PointingHandCursor);
    // A plain label has no click signal, so its mouse releases are picked up in eventFilter.
    m_tos_lnk->installEventFilter(this);

    m_agree_btn = add_button(QString(), true, false);
    // The button comes from the base form. setParent hides a widget, which is why show() follows
    // below.
    m_agree_btn->setParent(this);
    m_agree_btn->OnClick = [this](QObject *) { agree(); };
    m_agree_btn->show();

    // The texts come before the layout, since the sizes below are measured from them.
    set_texts();
    update_agree_button();
    do_theme_changed();
    do_ppi_changed();
}

void TAIPrivacyForm::do_uninit()
{
    if (m_agree_btn) {
        remove_button(m_agree_btn);
        // Besides guarding against a second removal, the null pointer makes later theme, scale and
        // language calls return early.
        m_agree_btn = nullptr;
    }
}

void TAIPrivacyForm::set_texts()
{
    set_caption(ai_privacy_text("ai_privacy_title1"));
    m_title->setText(ai_privacy_text("ai_privacy_title1"));
    m_title1->setText(ai_privacy_text("ai_privacy_msg1"));
    m_text1->setText(ai_privacy_text("ai_privacy_msg2"));
    m_title2->setText(ai_privacy_text("ai_privacy_msg3"));
    m_text2->setText(ai_privacy_text("ai_privacy_msg4"));
    m_tos->setText(ai_privacy_text("ai_privacy_title2"));
    m_tos_cb->setText(ai_privacy_text("ai_privacy_agree"));
    m_tos_lnk->setText(ai_privacy_text("ai_privacy"));
    m_agree_btn->set_caption(ai_privacy_text("ai_privacy_btn_title"));
}

void TAIPrivacyForm::do_language_changed()
{
    if (!m_agree_btn)
        return;
    set_texts();
    // Translated texts differ in length, so wrapping, positions and the form's height are worked
    // out again.
    do_ppi_changed();
}

void TAIPrivacyForm::update_agree_button()
{
    // Both conditions are needed: a tick must not enable the button while a server call is under
    // way.
    m_agree_btn->setEnabled(m_tos_cb->isChecked() && !m_agreeing);
}

void TAIPrivacyForm::set_font(QWidget *control, int pt, bool bold)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(scale_font_size(pt));
    font.setBold(bold);
    control->setFont(font);
}

void TAIPrivacyForm::do_theme_changed()
{
    if (!m_agree_btn)
        return;
    const TkqColors &c = colors();
    const QColor text = kit_qcolor(c.text());
    for (QLabel *label : {m_title, m_title1, m_text1, m_title2, m_text2, m_tos})
        set_label_color(label, text);
    for (QLabel *label : {m_dot1, m_dot2, m_tos_lnk})
        set_label_color(label, kAIPrivacyAccent);
    m_tos_cb->set_font_color(c.text());
    m_tos_cb->set_color(c.window_background(fixed_theme()));
    // The logo is chosen by theme in the layout code, so a change of colours runs the layout too.
    do_ppi_changed();
}

void TAIPrivacyForm::do_place_controls()
{
    do_ppi_changed();
}

// Returns the first free row under the label: top 100 and height 40 give a bottom() of 139 and a
// result of 140. If the label reports no height for the width, its size hint is used.
int TAIPrivacyForm::place_wrapped(QLabel *label, int left, int top, int width)
{
    const int h = label->heightForWidth(width);
    label->setGeometry(left, top, width, h > 0 ? h : label->sizeHint().height());
    return label->geometry().bottom() + 1;
}

// Lays out everything from top to bottom, with y holding the first free row below the last placed
// block. Fonts are set first because the label sizes are measured with them.
void TAIPrivacyForm::do_ppi_changed()
{
    if (!m_agree_btn)
        return;
    const int client_width = scale(400);
    if (width() != client_width)
        resize(client_width, height());

    set_font(m_title, 19, true);
    for (QLabel *label : {m_title1, m_title2})
        set_font(label, 11, true);
    for (QLabel *label : {m_dot1, m_dot2})
        set_font(label, 11);
    for (QLabel *label : {m_text1, m_text2})
        set_font(label, 10);
    set_font(m_tos, 9);
    set_font(m_tos_cb, 11);
    set_font(m_tos_lnk, 11);
    set_font(m_agree_btn, 11);

    // Logo and title, centred together.
    const QPixmap logo = TkqImages::load_image(
        colors().is_dark() ? QStringLiteral("ai_privacy_logo_w") : QStringLiteral("ai_privacy_logo"), this, true);
    m_logo_image->setPixmap(logo);
    const QSize logo_size = logo.isNull() ? QSize() : logo.deviceIndependentSize().toSize();
    m_title->resize(m_title->sizeHint());
    const int gap = scale(10);
    const int head_width = logo_size.width() + gap + m_title->width();
    // At scale 1 a 40 wide logo, the gap of 10 and a 200 wide title make 250, so the pair starts
    // at (400 - 250) / 2 = 75.
    const int head_left = (client_width - head_width) / 2;
    const int logo_top = real_top() + scale(30);
    m_logo_image->setGeometry(head_left, logo_top, logo_size.width(), logo_size.height());
    m_title->move(head_left + logo_size.width() + gap, logo_top + (logo_size.height() - m_title->height()) / 2);
    int y = std::max(m_logo_image->geometry().bottom(), m_title->geometry().bottom()) + 1;

    // The notices: bullet at 30, heading 5 to its right, body below the
    // heading up to 30 from the right edge.
    const int dot_left = scale(30);
    m_dot1->resize(m_dot1->sizeHint());
    // With a 6 wide bullet at scale 1 the text starts at 30 + 6 + 5 = 41 and is 400 - 41 - 30 =
    // 329 wide. Both notices use the first bullet's width, so their texts line up.
    const int text_left = dot_left + m_dot1->width() + scale(5);
    const int text_width = client_width - text_left - scale(30);
    // Places one notice and returns the row below its body, from which the next block is spaced.
    const auto notice = [&](QLabel *dot, QLabel *heading, QLabel *body, int top) {
        dot->resize(dot->sizeHint());
        heading->setGeometry(text_left, top, text_width, heading->sizeHint().height());
        dot->move(dot_left, top + (heading->height() - dot->height()) / 2);
        return place_wrapped(body, text_left, heading->geometry().bottom() + 1 + scale(2), text_width);
    };
    y = notice(m_dot1, m_title1, m_text1, y + scale(30));
    y = notice(m_dot2, m_title2, m_text2, y + scale(20));

    // The agreement sentence, as wide as the bodies, centred.
    y = place_wrapped(m_tos, (client_width - text_width) / 2, y + scale(30), text_width);

    // Box and link on one line, 2 apart, centred together.
    m_tos_cb->Paint();
    m_tos_lnk->resize(m_tos_lnk->sizeHint());
    const int cb_height = std::max(scale(17), m_tos_lnk->height());
    const int cb_width = m_tos_cb->should_width();
    const int line_width = cb_width + scale(2) + m_tos_lnk->width();
    // At scale 1 a 100 wide box and a 60 wide link make a line of 162, which starts at 119.
    const int line_left = (client_width - line_width) / 2;
    const int line_top = y + scale(10);
    m_tos_cb->setGeometry(line_left, line_top, cb_width, cb_height);
    m_tos_lnk->move(line_left + cb_width + scale(2), line_top + (cb_height - m_tos_lnk->height()) / 2);
    y = line_top + cb_height;

    m_agree_btn->set_round_corner(scale(6));
    m_agree_btn->setGeometry((client_width - scale(180)) / 2, y + scale(40), scale(180), scale(35));
    y = m_agree_btn->geometry().bottom() + 1;

    // The height follows the wrapped texts, so a longer translation makes the dialog taller rather
    // than cutting it off.
    resize(client_width, y + scale(30));
}

bool TAIPrivacyForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tos_lnk && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The link opens on a left release inside the label, so dragging off before letting go
        // cancels it. Other releases on the label are consumed as well.
        if (mouse->button() == Qt::LeftButton && m_tos_lnk->rect().contains(mouse->position().toPoint()))
            open_agreement();
        return true;
    }
    return TkqBaseForm::eventFilter(watched, event);
}

void TAIPrivacyForm::open_agreement()
{
    open_url(ai_agreement_url());
}

void TAIPrivacyForm::agree()
{
    // Guards against a second run while the nested loop below is active, and against a call
    // without the tick.
    if (m_agreeing || !m_tos_cb->isChecked())
        return;
    m_agreeing = true;
    // Cleared for each attempt, so that a close wish from an earlier one cannot end this dialog.
    m_close_wanted = MR_NONE;
    // The acceptance belongs to the account that agreed.
    const QString user_id = user_mgr().user_id();
    m_tos_cb->setEnabled(false);
    m_agree_btn->setEnabled(false);
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The call runs on a worker; the loop keeps the window painting. The
    // result travels in shared state, so that nothing on the worker's side
    // refers to the dialog.
    auto ok = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QEventLoop loop;
    // The callback may run after this function has returned; the guarded pointer is then null and
    // the dead loop is not touched.
    QPointer<QEventLoop> loop_ptr(&loop);
    TkqThread::execute_in_thread([ok] { ok->store(account_calls().update_ai_privacy_shown()); },
                                 [finished, loop_ptr](TkqThread *) {
                                     finished->store(true);
                                     if (loop_ptr)
                                         loop_ptr->quit();
                                 });
    // If the callback has already run, its quit came before exec and would be lost, leaving the
    // loop waiting without end. User input is held back during the wait, but other events, such as
    // a sign-out, are still handled.
    if (!finished->load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Must be cleared before any done() below, which would otherwise store the result again
    // instead of closing.
    m_agreeing = false;
    // The account can change while the loop handles events, so it is compared with the one that
    // pressed the button.
    const bool same_user = user_mgr().signed_in() && user_mgr().user_id() == user_id;
    // Recorded before the close wish is looked at, so an acceptance the server took is kept even
    // if the dialog is being closed.
    if (ok->load() && same_user)
        user_mgr().update_ai_privacy_shown();
    // A close asked for while the call ran (a sign-out closes dialogs)
    // wins over the answer.
    if (m_close_wanted != MR_NONE) {
        done(m_close_wanted);
        return;
    }
    if (ok->load() && same_user) {
        done(MR_OK);
        return;
    }
    // The server accepted, but for an account that is no longer the current one, so the caller
    // gets a refusal.
    if (ok->load()) {
        done(MR_CANCEL);
        return;
    }
    // The call failed: the dialog stays open with the tick kept, and the user can try again after
    // the message.
    m_tos_cb->setEnabled(true);
    update_agree_button();
    TkqMsgBoxRequest request;
    request.prompt = ai_privacy_text("ai_privacy_error");
    request.caption = ai_privacy_text("ai_privacy_title1");
    request.type = TkqMsgDlgType::Error;
    request.parent = this;
    request.button_captions = QStringList{ai_privacy_text("btn_ok")};
    request.buttons = MB_OK;
    bool checked = false;
    msg_box_ex(request, checked);
}

void TAIPrivacyForm::done(int result)
{
    // The dialog stays while the server call runs; a close asked for then
    // follows it.
    if (m_agreeing) {
        // MR_OK is not stored during the call, since agree alone decides on success; any other
        // result is kept, and the latest one wins.
        if (result != MR_OK)
            m_close_wanted = result;
        return;
    }
    TkqBaseForm::done(result);
}

void TAIPrivacyForm::keyPressEvent(QKeyEvent *event)
{
    // Esc declines, as the close button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // During the call Esc is swallowed and leaves no close wish behind, unlike a close event.
        if (!m_agreeing)
            done(MR_CANCEL);
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

void TAIPrivacyForm::closeEvent(QCloseEvent *event)
{
    if (m_agreeing) {
        // Ignoring the event keeps the window open, and agree closes it with this result after the
        // call.
        m_close_wanted = MR_CANCEL;
        event->ignore();
        return;
    }
    TkqBaseForm::closeEvent(event);
}

bool run_ai_privacy_consent()
{
    // Over the window the request came from (a mind map, a sheet window), so
    // the dialog does not bring the main window in front of it.
    QWidget *over = QApplication::activeWindow();
    // Dialogs, tool windows and popups have another window type, so with one of them active the
    // main form becomes the parent.
    if (!over || over->windowType() != Qt::Window || !over->isVisible() || over->isMinimized())
        over = main_form();
    // exec blocks until the dialog ends, and the unique_ptr then deletes it once the result has
    // been read.
    std::unique_ptr<TAIPrivacyForm> form(TkqBaseForm::CreateWithParentForm<TAIPrivacyForm>(over));
    return form->exec() == MR_OK;
}
