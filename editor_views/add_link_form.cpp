/*
 * Runs a modal dialog that edits a link's text, URL and title and hands the three strings back on
 * OK. show_add_link_dialog() drives it: it creates the form, fills the fields through init_with(),
 * runs exec() and reads the fields again on MR_OK. The fields report changes to update_ok(), which
 * keeps OK disabled while the text is empty, and pass their keys to field_key(), which makes Enter
 * walk through them. do_init() creates the controls, so it must run before init_with().
 */
#include "editor_views/add_link_form.h"
#include "editor_views/editor_dialog_marker.h"

#include "editor_views/form_fonts.h"
#include "core/lang_res.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/dialog_keys.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

#include <memory>

namespace add_link_form_impl {

QString link_ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace add_link_form_impl

TAddLinkForm::TAddLinkForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TAddLinkForm::~TAddLinkForm()
{
    do_uninit();
}

TkqRoundRectEdit *TAddLinkForm::make_edit()
{
    auto *edit = new TkqRoundRectEdit(this, this);
    edit->set_round_corner(5);
    edit->OnChange = [this](QObject *) { update_ok(); };
    edit->OnKeyDown = [this, edit](QObject *, QKeyEvent *event, bool *handled) { field_key(edit, event, handled); };
    edit->select_all_on_enter();
    // Enter moves along the fields instead of clicking OK at once.
    set_takes_dialog_key(edit, true, false);
    return edit;
}

void TAddLinkForm::do_init()
{
    using namespace add_link_form_impl;
    mark_editor_dialog(this);
    m_lbl_text = new QLabel(link_ui_text("text") + QLatin1Char(':'), this);
    m_lbl_url = new QLabel(QStringLiteral("URL:"), this);
    m_lbl_title = new QLabel(link_ui_text("title") + QLatin1Char(':'), this);
    // QLabel's default format guesses whether a string is rich text; plain text shows a translated
    // caption literally.
    for (QLabel *label : {m_lbl_text, m_lbl_url, m_lbl_title})
        label->setTextFormat(Qt::PlainText);
    m_edt_text = make_edit();
    m_edt_url = make_edit();
    m_edt_title = make_edit();
    m_btn_done = add_button(link_ui_text("btn_ok"), true, false);
    // Qt hides a widget when its parent is set, hence the show() that follows.
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    m_btn_done->show();
    m_btn_cancel = add_button(link_ui_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    setTabOrder(m_edt_text->editor(), m_edt_url->editor());
    setTabOrder(m_edt_url->editor(), m_edt_title->editor());
    setTabOrder(m_edt_title->editor(), m_btn_done);
    setTabOrder(m_btn_done, m_btn_cancel);
    do_theme_changed();
    do_place_controls();
}

void TAddLinkForm::do_uninit()
{
    // A null m_btn_done means not initialised or already torn down, so the destructor's call does
    // nothing after an earlier one.
    if (!m_btn_done)
        return;
    remove_button(m_btn_done);
    remove_button(m_btn_cancel);
    m_btn_done = nullptr;
    m_btn_cancel = nullptr;
}

void TAddLinkForm::init_with(const QString &text, const QString &url, const QString &title)
{
    // The field's load appends: each starts empty.
    const QString values[] = {text, url, title};
    TkqRoundRectEdit *edits[] = {m_edt_text, m_edt_url, m_edt_title};
    for (int i = 0; i < 3; ++i) {
        edits[i]->clear_all();
        edits[i]->load_content(values[i]);
    }
    update_ok();
}

void TAddLinkForm::update_ok()
{
    // Tests for null because the edits' OnChange is connected in make_edit(), before do_init() has
    // created the buttons. Only the text is required: spaces count as text, and URL and title may
    // stay empty.
    if (m_btn_done && m_edt_text)
        m_btn_done->setEnabled(!m_edt_text->get_content().isEmpty());
}

void TAddLinkForm::field_key(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled)
{
    // The keypad modifier is not tested, so the keypad's Enter counts too.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        field->select_all();
        *handled = true;
        return;
    }
    if (!enter)
        return;
    *handled = true;
    // Enter goes from text to URL to title, then clicks OK. With OK disabled the key is still
    // marked handled, so nothing happens.
    if (field == m_edt_text) {
        m_edt_url->set_focus();
    } else if (field == m_edt_url) {
        m_edt_title->set_focus();
    } else if (m_btn_done->isEnabled()) {
        m_btn_done->click();
    }
}

void TAddLinkForm::do_theme_changed()
{
    if (!m_lbl_text)
        return;
    const TkqColors &c = colors();
    for (QLabel *label : {m_lbl_text, m_lbl_url, m_lbl_title}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
        label->setPalette(pal);
    }
    for (TkqRoundRectEdit *edit : {m_edt_text, m_edt_url, m_edt_title}) {
        edit->set_parent_color(c.window_background());
        edit->set_color(c.editor_background());
        edit->set_border_color(c.editor_flag());
        edit->set_focused_border_color(c.sheet_card_selected_focus_background());
    }
}

void TAddLinkForm::do_ppi_changed()
{
    do_place_controls();
}

void TAddLinkForm::do_place_controls()
{
    using namespace add_link_form_impl;
    if (!m_btn_done)
        return;
    const int client_width = scale(400);
    const int left = scale(25);
    int top = real_top() + scale(25);
    int widest = 0;
    for (QLabel *label : {m_lbl_text, m_lbl_url, m_lbl_title}) {
        set_dialog_ui_font(label, scale_font_size(10));
        const QSize size = label->sizeHint();
        label->setGeometry(left, top, size.width(), size.height());
        widest = std::max(widest, size.width());
        // QRect::bottom() is top + height - 1, so the + 1 here, and after right() below, gives the
        // true edge.
        top = label->geometry().bottom() + 1 + scale(25);
    }
    // The edits share one left edge, set by the widest caption. At scale 1 with a widest caption
    // of 40: left is 25 + 40 + 10 = 75 and width 400 - 75 - 25 = 300.
    const int edit_left = left + widest + scale(10);
    const int edit_height = scale(30);
    const QLabel *labels[] = {m_lbl_text, m_lbl_url, m_lbl_title};
    TkqRoundRectEdit *edits[] = {m_edt_text, m_edt_url, m_edt_title};
    for (int i = 0; i < 3; ++i) {
        edits[i]->set_font_size(11);
        const QRect l = labels[i]->geometry();
        // Centres the edit on its label: a label at 50, 16 high, puts a 30 high edit at 50 + (16 -
        // 30) / 2 = 43.
        edits[i]->setGeometry(
            edit_left, l.top() + (l.height() - edit_height) / 2, client_width - edit_left - scale(25), edit_height);
        edits[i]->place_controls();
    }
    const QSize size = button_size();
    const int row = m_lbl_title->geometry().bottom() + 1 + scale(30);
    // Centres the button pair: 100 wide buttons at scale 1 start at (400 - 200 - 15) / 2 = 92 and
    // 207.
    const int ok_left = (client_width - size.width() * 2 - scale(15)) / 2;
    m_btn_done->setGeometry(ok_left, row, size.width(), size.height());
    m_btn_cancel->setGeometry(m_btn_done->geometry().right() + 1 + scale(15), row, size.width(), size.height());
    resize(client_width, m_btn_done->geometry().bottom() + 1 + scale(20));
    update_ok();
}

bool show_add_link_dialog(const QString &text, const QString &url, const QString &title, QString &new_text,
                          QString &new_url, QString &new_title, QWidget *parent_form)
{
    // Cleared first, so the results are empty after a cancel. They must not be the same variables
    // as the inputs, which are read later.
    new_text.clear();
    new_url.clear();
    new_title.clear();
    std::unique_ptr<TAddLinkForm> form(parent_form ? TkqBaseForm::CreateWithParentForm<TAddLinkForm>(parent_form)
                                                   : TkqBaseForm::Create<TAddLinkForm>(nullptr));
    form->set_caption(lang_res().get(QStringLiteral("menu_insertlink")));
    form->init_with(text, url, title);
    form->theme_changed();
    if (form->exec() != MR_OK)
        return false;
    new_text = form->edt_text()->get_content();
    new_url = form->edt_url()->get_content();
    new_title = form->edt_title()->get_content();
    return true;
}
