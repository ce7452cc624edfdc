/*
 * Builds the themed modal message box, runs it and returns the modal result of the button that
 * closed it. The public functions all end in TMsgBoxForm::make(), which creates the controls first
 * and then sizes, colours and centres the box, since the layout measures controls that must
 * already exist. One table of button kinds fixes the order of the buttons, of the caller's
 * captions and of the default index, so these three must agree. The last part installs
 * msg_box_ex() as the handler for requests from the core layer and keeps an observer that queues
 * database errors and shows them one after another.
 */
#include "ui/msg_box.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/threads.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

// One row per button kind: the flag callers combine into a button set, the modal result it gives,
// and where its caption comes from when the caller passes none.
struct KindInfo {
    TkqMsgButton kind;
    int result;
    const char *lang_key; // the UI text, where the program has one
    const char *standard; // otherwise the usual caption
};

// The row order is part of the contract. create_buttons() and nth_kind() both walk the table from
// the top, so a set of Cancel, No and Yes always becomes Yes, No, Cancel, and the caller's first
// caption goes to Yes. Moving a row would shift captions and default indexes for existing callers.
constexpr KindInfo kKinds[kMsgButtonKinds] = {
    {MB_YES, MR_YES, nullptr, "&Yes"},
    {MB_NO, MR_NO, nullptr, "&No"},
    {MB_OK, MR_OK, "btn_ok", "&OK"},
    {MB_CANCEL, MR_CANCEL, "btn_cancel", "&Cancel"},
    {MB_ABORT, MR_ABORT, nullptr, "&Abort"},
    {MB_RETRY, MR_RETRY, nullptr, "&Retry"},
    {MB_IGNORE, MR_IGNORE, nullptr, "&Ignore"},
    {MB_ALL, MR_ALL, nullptr, "&All"},
    {MB_NO_TO_ALL, MR_NO_TO_ALL, nullptr, "N&o to All"},
    {MB_YES_TO_ALL, MR_YES_TO_ALL, nullptr, "Yes to &All"},
    {MB_HELP, MR_NONE, nullptr, "&Help"},
    {MB_CLOSE, MR_CLOSE, nullptr, "&Close"},
};

// Compares for equality, so it expects a single kind and not a set. A value that matches no row
// gives nullptr, which both callers have to handle.
const KindInfo *kind_info(TkqMsgButton kind)
{
    for (const KindInfo &info : kKinds) {
        if (info.kind == kind)
            return &info;
    }
    return nullptr;
}

// Prompts from the UI texts carry Windows line ends.
QString plain_lines(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

} // namespace

// An unknown kind gives MR_NONE, the same result the Help row carries.
int msg_button_result(TkqMsgButton kind)
{
    const KindInfo *info = kind_info(kind);
    return info ? info->result : MR_NONE;
}

// Looked up on each call, not stored, so the caption follows the UI texts as they are at that
// moment. A kind without a key, or whose text comes back empty, falls back to the English caption
// in the table; an unknown kind gives an empty string.
QString msg_button_standard_caption(TkqMsgButton kind)
{
    const KindInfo *info = kind_info(kind);
    if (!info)
        return QString();
    if (info->lang_key) {
        const QString text = lang_res().get(QString::fromLatin1(info->lang_key));
        if (!text.isEmpty())
            return text;
    }
    return QString::fromLatin1(info->standard);
}

// Confirmation shares the information picture. The empty name returned for Custom is what
// set_icon() reads as "no icon", and it also moves the prompt to the left.
QString msg_box_icon_name(TkqMsgDlgType type)
{
    switch (type) {
    case TkqMsgDlgType::Warning:
        return QStringLiteral("MSG_WARNING");
    case TkqMsgDlgType::Error:
        return QStringLiteral("MSG_ERROR");
    case TkqMsgDlgType::Information:
    case TkqMsgDlgType::Confirmation:
        return QStringLiteral("MSG_INFO");
    case TkqMsgDlgType::Custom:
        break;
    }
    return QString();
}

// ---- TMsgBoxForm ------------------------------------------------------------

TMsgBoxForm::TMsgBoxForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    resize(450, 200);
}

// Creates the two labels that make() uses right after construction, so this has to have run before
// CreateWithParentForm() returns to it.
void TMsgBoxForm::do_init()
{
    lbl_prompt = new QLabel(this);
    // Plain text keeps Qt from guessing the format: a message containing something like <b> shows
    // those characters instead of being rendered as markup.
    lbl_prompt->setTextFormat(Qt::PlainText);
    lbl_prompt->setWordWrap(true);
    lbl_prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = lbl_prompt->font();
    set_default_ui_font(font);
    lbl_prompt->setFont(font);
    Image1 = new QLabel(this);
    // Stays hidden until set_icon() knows whether the type has a picture.
    Image1->hide();
}

// The order matters. Icon, prompt, warnings and buttons come first because do_ppi_changed()
// derives the size of the box from them, and theme_changed() then colours the check boxes that
// exist by now. Centring comes last, as it needs the final size. The caller owns the returned box.
std::unique_ptr<TMsgBoxForm> TMsgBoxForm::make(const QString &text, const QString &caption, TkqMsgDlgType dlg_type,
                                               int buttons, TkqMsgButton def_button,
                                               const QStringList &custom_button_captions,
                                               const QString &apply_to_all_caption, QWidget *parent_form,
                                               const QStringList &warning_texts)
{
    std::unique_ptr<TMsgBoxForm> box(CreateWithParentForm<TMsgBoxForm>(parent_form));
    box->set_caption(caption);
    const bool warnings = !warning_texts.isEmpty();
    // Any warning text overrides the requested type, so the icon is then the warning one whatever
    // dlg_type says.
    box->set_icon(warnings ? TkqMsgDlgType::Warning : dlg_type);
    box->lbl_prompt->setText(plain_lines(text));
    if (warnings)
        box->create_warnings(warning_texts);
    box->create_buttons(buttons, def_button, custom_button_captions);
    if (!warnings && !apply_to_all_caption.isEmpty())
        box->create_apply_to_all(apply_to_all_caption);
    box->do_ppi_changed();
    box->theme_changed();
    // The top-level window of the parent is used, so a caller may pass any widget inside it. With
    // neither a parent nor a main form the box is not moved.
    QWidget *on = parent_form ? parent_form->window() : main_form();
    if (on) {
        // Twice: the first move may land the box on a screen of another
        // density, which changes its size.
        for (int i = 0; i < 2; ++i) {
            // Not frameGeometry(): see TkqBaseForm::showEvent.
            const QRect p = on->geometry();
            // For example, a window at left 100 and 1000 wide puts a box 450 wide at 100 + (1000 -
            // 450) / 2 = 375.
            box->move(p.left() + (p.width() - box->width()) / 2, p.top() + (p.height() - box->height()) / 2);
        }
    }
    return box;
}

// m_icon_shown depends on the name alone, not on the picture having loaded. If loading fails, the
// label is still visible and the layout still reserves its space, but no pixmap is set. The
// original picture is kept so that do_ppi_changed() can scale it afresh each time.
void TMsgBoxForm::set_icon(TkqMsgDlgType type)
{
    const QString name = msg_box_icon_name(type);
    m_icon_shown = !name.isEmpty();
    m_icon = QPixmap();
    if (m_icon_shown) {
        if (std::optional<QPixmap> picture = TkqImages::load_image_original(name))
            m_icon = *picture;
    }
    Image1->setVisible(m_icon_shown);
}

// Turns the set into buttons in table order. The last one is created as the Cancel button, and a
// box with a single button can have it as both default and Cancel. If def_button is not in the
// set, no button becomes the default. The order in m_buttons matters later, because
// update_confirm_button() controls the first entry.
void TMsgBoxForm::create_buttons(int buttons, TkqMsgButton def_button, const QStringList &custom_button_captions)
{
    QList<TkqMsgButton> kinds;
    for (const KindInfo &info : kKinds) {
        if (buttons & info.kind)
            kinds.append(info.kind);
    }
    // Captions are matched by position among the chosen kinds, not by kind. With OK and Cancel and
    // one caption given, OK takes it and Cancel gets its standard text. Captions beyond the last
    // button are ignored, and an empty string inside the list counts as given.
    for (int i = 0; i < kinds.size(); ++i) {
        // Never past the captions given: a missing one is the kind's own.
        const QString caption =
            i < custom_button_captions.size() ? custom_button_captions[i] : msg_button_standard_caption(kinds[i]);
        TkqButton *button = add_button(caption, kinds[i] == def_button, i == kinds.size() - 1);
        button->setParent(this);
        button->set_modal_result(msg_button_result(kinds[i]));
        if (button->should_width() > button->width())
            button->resize(button->should_width(), button->height());
        button->show();
        m_buttons.append(button);
    }
}

// The box starts unticked. msg_box_ex() reads its state after the modal loop ends, so m_cb has to
// live as long as the form.
void TMsgBoxForm::create_apply_to_all(const QString &apply_to_all_caption)
{
    m_cb = new TkqCheckBox(this, this);
    QFont font = m_cb->font();
    set_default_ui_font(font);
    m_cb->setFont(font);
    m_cb->setText(apply_to_all_caption);
    m_cb->setChecked(false);
    m_cb->show();
    // The closure is queued and may run after the form has been destroyed. Weak pointers let it
    // notice that; capturing raw pointers would leave them dangling.
    QPointer<TkqCheckBox> cb(m_cb);
    QPointer<TMsgBoxForm> self(this);
    TkqThread::dispatch_to_main_thread([cb, self] {
        if (!cb || !self)
            return;
        QFont f = cb->font();
        f.setPointSize(self->scale_font_size(10));
        cb->setFont(f);
    });
}

// Adds one check box per text. Their state is not reported back to the caller: the boxes only
// decide whether the first button is enabled.
void TMsgBoxForm::create_warnings(const QStringList &warning_texts)
{
    for (const QString &text : warning_texts) {
        auto *box = new TkqCheckBox(this, this);
        QFont font = box->font();
        set_default_ui_font(font);
        font.setPointSize(scale_font_size(10));
        box->setFont(font);
        box->setText(plain_lines(text));
        box->show();
        // clicked is emitted for user actions, not for setChecked(), so code that ticks a box
        // itself does not refresh the button through this connection.
        connect(box, &QAbstractButton::clicked, this, [this] { update_confirm_button(); });
        m_warning_cbs.append(box);
    }
}

// The first button in table order is treated as the confirming one, so for Yes and No it is Yes.
// With two warnings and one ticked it stays disabled; unticking a box disables it again. Without
// warnings the function returns early and leaves the enabled state alone.
void TMsgBoxForm::update_confirm_button()
{
    if (m_warning_cbs.isEmpty() || m_buttons.isEmpty())
        return;
    const bool all = std::all_of(m_warning_cbs.cbegin(), m_warning_cbs.cend(), [](const TkqCheckBox *box) {
        return box->isChecked();
    });
    m_buttons.first()->setEnabled(all);
}

// The check boxes need the background as well as the text colour, while the prompt label only
// needs its text colour changed through the palette.
void TMsgBoxForm::do_theme_changed()
{
    const TkqColors &c = colors();
    const TColor back = c.window_background(fixed_theme());
    QPalette pal = lbl_prompt->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
    lbl_prompt->setPalette(pal);
    // A copy of the list, so the apply-to-all box can share the loop without becoming one of the
    // warnings.
    QList<TkqCheckBox *> boxes = m_warning_cbs;
    if (m_cb)
        boxes.append(m_cb);
    for (TkqCheckBox *box : boxes) {
        box->set_font_color(c.text());
        box->set_color(back);
    }
}

// Lays out the whole box from design pixels, reading nothing from an earlier layout that would add
// up, so it can run repeatedly: from make(), before showing and when the density changes. It works
// from top to bottom, with y as the lower edge of what has been placed so far. The numbers in the
// comments below are unscaled.
void TMsgBoxForm::do_ppi_changed()
{
    const int M = scale(20);
    // 1. Width.
    int client_width = scale(450);
    if (!m_warning_cbs.isEmpty()) {
        int widest = 0;
        // should_width() is read only after the new font is set and Paint() has run; keep that
        // order, or the width may belong to the old font.
        for (TkqCheckBox *box : std::as_const(m_warning_cbs)) {
            QFont font = box->font();
            font.setPointSize(scale_font_size(10));
            box->setFont(font);
            box->Paint();
            box->resize(box->should_width(), box->height());
            widest = std::max(widest, box->should_width());
        }
        // 112 is everything beside the text when there is an icon: margin 20, icon 32, gap 20 and
        // right margin 40. A warning 400 wide therefore needs 512 and widens the box beyond its
        // usual 450.
        if (scale(112) + widest > client_width)
            client_width = scale(112) + widest;
    }
    // 2-3. Prompt and icon.
    QFont font = lbl_prompt->font();
    font.setPointSize(scale_font_size(11));
    lbl_prompt->setFont(font);
    const int prompt_top = scale(45);
    int prompt_left = 2 * M;
    const QRect icon(M, 2 * M, scale(32), scale(32));
    if (m_icon_shown) {
        Image1->setGeometry(icon);
        if (!m_icon.isNull()) {
            // Scales to device pixels and then marks the pixmap with the ratio. At a ratio of 1.5
            // a 32 wide icon gets 48 real pixels and still takes up 32 in the layout; without the
            // ratio it would appear too large.
            const qreal dpr = devicePixelRatioF();
            QPixmap shown = m_icon.scaled(QSize(qRound(icon.width() * dpr), qRound(icon.height() * dpr)),
                                          Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation);
            shown.setDevicePixelRatio(dpr);
            Image1->setPixmap(shown);
        }
        prompt_left = icon.left() + icon.width() + M;
    }
    // 4. The prompt wraps in what is left; a word that cannot break widens
    // the box instead.
    const int wrap_width = client_width - prompt_left - 2 * M;
    // The height of 1000 is only a starting rectangle; the result gives the height the wrapped
    // text really takes. With an icon the wrap width is 450 - 72 - 40 = 338, without one 450 - 40
    // - 40 = 370.
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, wrap_width, 1000),
                                                         Qt::TextWordWrap | Qt::AlignLeft,
                                                         lbl_prompt->text());
    const int prompt_width = std::max(wrap_width, needed.width());
    lbl_prompt->setGeometry(prompt_left, prompt_top, prompt_width, needed.height());
    // A single word 500 wide beside an icon makes the box 500 + 72 + 40 = 612 wide, keeping both
    // margins.
    if (prompt_width > wrap_width)
        client_width = prompt_width + prompt_left + 2 * M;
    // 5-7. Warnings below the prompt, never above the icon's bottom.
    int y = prompt_top + lbl_prompt->height();
    if (!m_warning_cbs.isEmpty()) {
        y += M;
        for (TkqCheckBox *box : std::as_const(m_warning_cbs)) {
            // The height follows the font: a point size of 10 gives 10 + 8 = 18.
            const int h = scale(box->font().pointSize()) + scale(8);
            box->setGeometry(prompt_left, y, box->width(), h);
            y += h + M;
        }
    }
    // The icon ends at 40 + 32 = 72. A one-line prompt 16 high ends at 45 + 16 = 61, so y is
    // pushed down to 72 and the buttons clear the icon.
    if (m_icon_shown)
        y = std::max(y, icon.top() + icon.height());
    // 8. No buttons.
    if (m_buttons.isEmpty()) {
        resize(client_width, prompt_top + lbl_prompt->height() + 2 * M);
        return;
    }
    // 9. Buttons in one centred row.
    int total = 0;
    for (TkqButton *button : std::as_const(m_buttons)) {
        button->resize(button->should_width(), button->height());
        total += button->width();
    }
    // Gaps only go between buttons, hence one fewer than there are buttons. Two buttons 75 wide
    // make 150 + 20 = 170, so in a box of 450 the row starts at 140 and the second button at 235.
    total += M * (int(m_buttons.size()) - 1);
    int x = (client_width - total) / 2;
    for (TkqButton *button : std::as_const(m_buttons)) {
        button->move(x, y + 2 * M);
        x += button->width() + M;
    }
    // Adds a row of 25, the 2 * M above it and one M below it, so y already includes the bottom
    // margin when it becomes the height of the box.
    y += scale(25) + 3 * M;
    // 10. Apply to all.
    if (m_cb) {
        const int h = scale(m_cb->font().pointSize()) + scale(8);
        m_cb->setGeometry(M, y, client_width - 2 * M, h);
        y += h + M;
    }
    // 11.
    resize(client_width, y);
    // Sets the starting state too: a box with unticked warnings opens with its first button
    // disabled.
    update_confirm_button();
}

// Repeats the layout before the base class handles the event, so that it works with the final
// size. Focus then goes to the default button; if none is the default, focus is left as it is.
void TMsgBoxForm::showEvent(QShowEvent *event)
{
    do_ppi_changed();
    TkqBaseForm::showEvent(event);
    for (TkqButton *button : std::as_const(m_buttons)) {
        if (button->Default())
            button->setFocus(Qt::OtherFocusReason);
    }
    raise();
    activateWindow();
}

// ---- The four functions -----------------------------------------------------

int msg_box(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons, TkqMsgButton def_button,
            const QStringList &custom_button_captions, QWidget *parent_form)
{
    // Required by the signature only. The empty apply-to-all caption means no such box is made, so
    // the flag always comes back false.
    bool unused = false;
    return msg_box_ex(
        text, caption, dlg_type, buttons, def_button, custom_button_captions, QString(), unused, parent_form);
}

int msg_box_apply_to_all(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons,
                         TkqMsgButton def_button, const QStringList &custom_button_captions,
                         const QString &apply_to_all_caption, bool &apply_to_all, QWidget *parent_form)
{
    return msg_box_ex(text,
                      caption,
                      dlg_type,
                      buttons,
                      def_button,
                      custom_button_captions,
                      apply_to_all_caption,
                      apply_to_all,
                      parent_form);
}

// apply_to_all is output only: its incoming value does not tick the box, and it is overwritten
// with false when there is no check box. The form is kept until the state has been read.
int msg_box_ex(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons,
               TkqMsgButton def_button, const QStringList &custom_button_captions, const QString &apply_to_all_caption,
               bool &apply_to_all, QWidget *parent_form)
{
    std::unique_ptr<TMsgBoxForm> box = TMsgBoxForm::make(
        text, caption, dlg_type, buttons, def_button, custom_button_captions, apply_to_all_caption, parent_form);
    const int result = box->exec();
    apply_to_all = box->apply_to_all_box() ? box->apply_to_all_box()->isChecked() : false;
    return result;
}

// Goes to make() directly because msg_box_ex() has no way to pass warnings. If warning_texts is
// empty, this is an ordinary warning box with its buttons enabled.
int msg_box_with_warnings(const QString &text, const QString &caption, const QStringList &warning_texts, int buttons,
                          TkqMsgButton def_button, const QStringList &custom_button_captions, QWidget *parent_form)
{
    std::unique_ptr<TMsgBoxForm> box = TMsgBoxForm::make(text,
                                                         caption,
                                                         TkqMsgDlgType::Warning,
                                                         buttons,
                                                         def_button,
                                                         custom_button_captions,
                                                         QString(),
                                                         parent_form,
                                                         warning_texts);
    return box->exec();
}

// ---- Registration -----------------------------------------------------------

namespace {

// Shows the database errors the hub reports, one box at a time; an error
// that is already showing or waiting is not queued again.
class TkqDbErrorBoxes : public QObject
{
public:
    TkqDbErrorBoxes() { messages().add_observer(this); }
    ~TkqDbErrorBoxes() override { messages().remove_observer(this); }

protected:
    // Other events go to QObject; hub messages are reported as handled even when they are not
    // database errors. A text equal to the one showing or to a waiting one is dropped, but the
    // same error is shown again if it arrives after its box has closed.
    bool event(QEvent *event) override
    {
        if (event->type() != TkqMessageEvent::event_type())
            return QObject::event(event);
        auto *message = static_cast<TkqMessageEvent *>(event);
        if (message->msg() != MSG_DATABASE_ERROR || !message->userinfo())
            return true;
        const QString text = message->userinfo()->value(QStringLiteral("error"));
        if (text == m_showing || m_waiting.contains(text))
            return true;
        m_waiting.append(text);
        // m_busy covers the time from queuing the closure until the queue is empty. Errors that
        // arrive meanwhile, also during the modal loop of an open box, are only appended, and the
        // running loop picks them up. Without the flag a second box could open on top of the
        // first.
        if (!m_busy) {
            // The hub is still delivering this message to other windows:
            // the box opens once it is done.
            m_busy = true;
            QPointer<TkqDbErrorBoxes> self(this);
            TkqThread::dispatch_to_main_thread([self] {
                if (self)
                    self->show_waiting();
            });
        }
        return true;
    }

private:
    // msg_box() runs a nested event loop in which this object can be deleted, for example by
    // unregister_msg_box(). Members are therefore touched after it only once self has been
    // checked.
    void show_waiting()
    {
        QPointer<TkqDbErrorBoxes> self(this);
        while (self && !m_waiting.isEmpty()) {
            m_showing = m_waiting.takeFirst();
            // A local copy, since msg_box() takes the text by reference and m_showing would vanish
            // along with the object.
            const QString text = m_showing;
            msg_box(text,
                    QString(),
                    TkqMsgDlgType::Warning,
                    MB_OK,
                    MB_OK,
                    {lang_res().get(QStringLiteral("btn_ok"))},
                    main_form());
            if (self)
                m_showing.clear();
        }
        if (self)
            m_busy = false;
    }

    QStringList m_waiting;
    QString m_showing;
    bool m_busy = false;
};

// A weak pointer that turns null when the object is deleted. It owns nothing: the observer lives
// until unregister_msg_box() deletes it.
QPointer<TkqDbErrorBoxes> &db_error_boxes()
{
    static QPointer<TkqDbErrorBoxes> boxes;
    return boxes;
}

// Converts a position within the set to a kind, counting only kinds that are in it. For OK and
// Cancel, index 1 skips Yes and No and gives Cancel. An index outside the set gives MB_OK.
TkqMsgButton nth_kind(int buttons, int index)
{
    int seen = 0;
    for (const KindInfo &info : kKinds) {
        if (!(buttons & info.kind))
            continue;
        if (seen++ == index)
            return info.kind;
    }
    return MB_OK;
}

} // namespace

// Calling it again replaces the handler but does not create a second observer, which would show
// every error twice.
void register_msg_box()
{
    set_msg_box_handler([](const TkqMsgBoxRequest &request, bool &checked) {
        return msg_box_ex(request.prompt,
                          request.caption,
                          request.type,
                          request.buttons,
                          nth_kind(request.buttons, request.default_index),
                          request.button_captions,
                          request.check_caption,
                          checked,
                          request.parent);
    });
    if (!db_error_boxes())
        db_error_boxes() = new TkqDbErrorBoxes;
}

// Deleting a null pointer does nothing, so this may be called without a prior registration, and
// register_msg_box() can follow it.
void unregister_msg_box()
{
    set_msg_box_handler({});
    delete db_error_boxes().data();
}
