/*
 * Builds, lays out and runs the dialog behind input_text, which fills the form, runs it modally
 * and copies a changed text back. do_init creates the controls and ends by applying colours and
 * layout. do_ppi_changed is the single layout routine: first show, password mode and placing all
 * go through it, so positions are computed nowhere else. m_btn_ok doubles as the sign that the
 * controls are usable, checked by both layout and teardown.
 */
#include "ui/input_form.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/rounded_frame.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProxyStyle>

#include <memory>

namespace input_form_impl {

// Password boxes mask with "*" whatever the platform style draws.
class TkqStarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QString ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

void set_ui_font(QWidget *control, int pt)
{
    QFont font = control->font();
    set_default_ui_font(font);
    // Qt rejects point sizes of zero or less, hence the floor of 1.
    font.setPointSize(std::max(1, pt));
    control->setFont(font);
}

} // namespace input_form_impl

TInputForm::TInputForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

// Virtual calls in a destructor stop at this class, so this runs the do_uninit below; if it ran
// before, the cleared pointers make it do nothing.
TInputForm::~TInputForm()
{
    do_uninit();
}

void TInputForm::do_init()
{
    m_lbl_prompt = new QLabel(this);
    // Keeps a prompt containing angle brackets from being read as rich text.
    m_lbl_prompt->setTextFormat(Qt::PlainText);
    m_shape = new TkqRoundedFrame(this);
    m_edt_input = new QLineEdit(this);
    // The edit box goes without a frame because m_shape draws one around it.
    m_edt_input->setFrame(false);

    m_btn_forgot_password = new TkqButton(this, this);
    m_btn_forgot_password->hide();
    QFont link = m_btn_forgot_password->font();
    set_default_ui_font(link);
    link.setUnderline(true);
    m_btn_forgot_password->setFont(link);
    m_btn_forgot_password->set_font_color(0x8C8C8C);
    m_btn_forgot_password->set_mouseover_text_color(0xB4B4B4);
    m_btn_forgot_password->set_caption(input_form_impl::ui_text("forgot_password"));
    m_btn_forgot_password->set_draw_focus(false);

    m_btn_ok = add_button(input_form_impl::ui_text("btn_ok"), true, false);
    // Changing a widget's parent hides it, so show() has to come after setParent.
    m_btn_ok->setParent(this);
    m_btn_ok->set_modal_result(MR_OK);
    m_btn_ok->show();
    m_btn_cancel = add_button(input_form_impl::ui_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    // Both calls touch nearly all the controls, so they come last.
    do_theme_changed();
    do_ppi_changed();
}

void TInputForm::do_uninit()
{
    if (m_btn_ok) {
        // The two buttons are made together, so one check covers both. Clearing the pointers also
        // turns a later do_ppi_changed into a no-op.
        remove_button(m_btn_ok);
        remove_button(m_btn_cancel);
        m_btn_ok = nullptr;
        m_btn_cancel = nullptr;
    }
}

// Needs the controls from do_init. setStyle does not take ownership, so one shared style serves
// every dialog and outlives each edit box.
void TInputForm::set_password_mode(const TkqNotifyEvent &on_forgot_password)
{
    static input_form_impl::TkqStarPasswordStyle *star_style = nullptr;
    if (!star_style)
        star_style = new input_form_impl::TkqStarPasswordStyle;
    m_edt_input->setStyle(star_style);
    m_edt_input->setEchoMode(QLineEdit::Password);
    // The handler is copied into the lambda, so the caller's may go away. Calling an empty
    // std::function would throw, hence the check.
    m_btn_forgot_password->OnClick = [on_forgot_password](QObject *sender) {
        if (on_forgot_password)
            on_forgot_password(sender);
    };
    // Must precede the layout, which reserves room for the link only if it is shown.
    m_btn_forgot_password->show();
    do_ppi_changed();
}

void TInputForm::do_theme_changed()
{
    if (!m_lbl_prompt)
        return;
    const TkqColors &c = colors();
    const TColor window = c.window_background();
    // With the window's colour in all three states, only the link's text reacts to the mouse.
    m_btn_forgot_password->set_color(window);
    m_btn_forgot_password->set_mouseover_color(window);
    m_btn_forgot_password->set_mousedown_color(window);
    QPalette pal = m_lbl_prompt->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
    m_lbl_prompt->setPalette(pal);
    QPalette edit = m_edt_input->palette();
    edit.setColor(QPalette::Text, kit_qcolor(c.text()));
    edit.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
    m_edt_input->setPalette(edit);
    // The cast holds because do_init makes m_shape a TkqRoundedFrame. Its colours are plain
    // fields, so update() must request the repaint.
    auto *shape = static_cast<TkqRoundedFrame *>(m_shape);
    shape->fill = c.editor_background();
    shape->outline = c.editor_flag();
    shape->update();
}

void TInputForm::do_place_controls()
{
    do_ppi_changed();
}

// Stacks the controls from the top, each placed from the one above; QRect's bottom() and right()
// are the last pixel inside, hence each + 1. Unscaled, with a prompt 20 high, the edit box starts
// at 80, its frame ends at 104 and the buttons start at 130, or at 170 with the link.
void TInputForm::do_ppi_changed()
{
    if (!m_btn_ok)
        return;
    const int client_width = scale(400);
    // The font comes first because sizeHint measures the text with it.
    input_form_impl::set_ui_font(m_lbl_prompt, scale_font_size(11));
    m_lbl_prompt->setGeometry(scale(25), scale(45), client_width - scale(50), m_lbl_prompt->sizeHint().height());
    input_form_impl::set_ui_font(m_edt_input, scale_font_size(11));
    m_edt_input->setGeometry(
        scale(25), m_lbl_prompt->geometry().bottom() + 1 + scale(15), client_width - scale(50), scale(20));
    const QRect edit = m_edt_input->geometry();
    m_shape->setGeometry(edit.adjusted(-scale(5), -scale(5), scale(5), scale(5)));
    // Puts the frame beneath the edit box it surrounds, which it would otherwise cover.
    m_shape->lower();
    int row = edit.bottom() + 1 + scale(30);
    // isVisible() would be false until the dialog itself is on screen; isVisibleTo tells whether
    // the link will show with it.
    if (m_btn_forgot_password->isVisibleTo(this)) {
        input_form_impl::set_ui_font(m_btn_forgot_password, scale_to_form(11, this));
        const int w = m_btn_forgot_password->should_width();
        const QRect shape = m_shape->geometry();
        m_btn_forgot_password->setGeometry(shape.right() + 1 - w, shape.bottom() + 1 + scale(5), w, scale(30));
        row = m_btn_forgot_password->geometry().bottom() + 1 + scale(30);
    }
    const QSize size = button_size();
    // Centres the pair with its gap of 15: buttons 80 wide in 400 give (400 - 160 - 15) / 2 = 112.
    const int ok_left = (client_width - size.width() * 2 - scale(15)) / 2;
    m_btn_ok->setGeometry(ok_left, row, size.width(), size.height());
    m_btn_cancel->setGeometry(m_btn_ok->geometry().right() + 1 + scale(15), row, size.width(), size.height());
    resize(client_width, m_btn_ok->geometry().bottom() + 1 + scale(20));
}

void TInputForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    do_ppi_changed();
    // With all of it selected, typing replaces the given text.
    m_edt_input->selectAll();
    m_edt_input->setFocus(Qt::OtherFocusReason);
}

bool input_text(const QString &caption, const QString &prompt, QString &text, bool is_password,
                const TkqNotifyEvent &on_forgot_password, QWidget *parent_form)
{
    std::unique_ptr<TInputForm> form(parent_form ? TkqBaseForm::CreateWithParentForm<TInputForm>(parent_form)
                                                 : TkqBaseForm::Create<TInputForm>(nullptr));
    form->set_caption(caption);
    form->lbl_prompt()->setText(prompt);
    form->edt_input()->setText(text);
    if (is_password)
        form->set_password_mode(on_forgot_password);
    form->theme_changed();
    // Confirming an unchanged text returns false, just like cancelling, so callers cannot tell the
    // two apart.
    const bool ok = form->exec() == MR_OK && form->edt_input()->text() != text;
    if (ok)
        text = form->edt_input()->text();
    return ok;
}
