/*
 * Paints a rounded search box with a picture, a text field and a clear button, and turns edits in
 * the field into calls on a delegate. init_view creates the controls and connects the field's
 * signals, so methods that use the field must run after it; layout, paint and theming check for a
 * missing field. An edit goes to field_changed, which either starts a delayed search_step or
 * reports the emptied field at once. Enter skips the delay. m_offset_y and m_should_height place
 * both the painted box and the controls, which keeps them aligned.
 */
#include "ui/search_panel.h"

#include "core/delay.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/single_line_editor.h"

#include <QtGui/QKeyEvent>

#include <algorithm>

namespace search_panel_impl {
// Counted from the last edit, as each edit cancels the pending run: edits at 0, 400 and 900 ms
// give one search at about 1900 ms.
constexpr int kSearchDelayMs = 1000;
}

TkqSearchPanel::TkqSearchPanel(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqSearchPanel::~TkqSearchPanel()
{
    // The pending call is bound to this object, so it must be gone before the object is.
    delay().cancel(this, &TkqSearchPanel::search_step);
    // Called here and not left to a base destructor, where virtual calls no longer reach this
    // class's done_view.
    uninit_view();
}

void TkqSearchPanel::init_view(QWidget *form)
{
    m_search_edit = new TkqRVSingleLineEditor(this, form, false);
    m_search_edit->set_use_system_font(true);
    // The border depends on the field's focus, so a focus change has to repaint the panel too.
    // m_delegate is read when the signal fires, so it can be set or replaced after init_view.
    QObject::connect(m_search_edit, &RtView::focus_entered, this, [this] {
        update();
        if (m_delegate)
            m_delegate->search_focus_changed();
    });
    QObject::connect(m_search_edit, &RtView::focus_left, this, [this] {
        update();
        if (m_delegate)
            m_delegate->search_focus_changed();
    });
    QObject::connect(m_search_edit, &TkqRVSingleLineEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        // Escape counts as handled even without a delegate. The text stays as it is unless the
        // delegate clears it.
        if (event->key() == Qt::Key_Escape) {
            *handled = true;
            if (m_delegate)
                m_delegate->search_escape();
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            *handled = true;
            // Without this cancel the delayed call would still come and report the same text a
            // second time.
            delay().cancel(this, &TkqSearchPanel::search_step);
            search_step();
        }
    });
    QObject::connect(m_search_edit, &RtView::changed, this, [this] { field_changed(); });
    m_btn_clear = new TkqClearButton(this, form);
    // Stays hidden until field_changed finds text in the field.
    m_btn_clear->hide();
    m_btn_clear->OnClick = [this](QObject *) { clear(); };
    // Starts as active, so a focused field gets its accent border before the first form_activate
    // call.
    m_form_activate = true;
    lang_changed();
}

void TkqSearchPanel::done_view()
{
    delay().cancel(this, &TkqSearchPanel::search_step);
}

void TkqSearchPanel::set_offset_y(int value)
{
    m_offset_y = value;
    place_controls();
}

void TkqSearchPanel::set_should_height(int value)
{
    m_should_height = value;
    place_controls();
}

// Looked up again on each layout and paint, so the picture follows a theme switch without any
// state kept here.
QPixmap TkqSearchPanel::search_picture() const
{
    return TkqImages::load_image(colors().is_dark() ? QStringLiteral("search_w") : QStringLiteral("search"),
                                 form(),
                                 true);
}

// Puts the picture's space on the left, the clear button on the right and the field between them.
// At a scale of 1, with a width of 200 and a picture 16 wide, the field runs from 41 to 175 and
// the button starts at 177.
void TkqSearchPanel::layout_content()
{
    if (!m_search_edit)
        return;
    const QPixmap picture = search_picture();
    const int w = int(picture.deviceIndependentSize().width());
    const int side = scale(20);
    m_btn_clear->setGeometry(width() - scale(3) - side, (m_should_height - side) / 2 + m_offset_y, side, side);
    // Capped at the box height, so the centring offset below cannot become negative in a low box.
    const int h = std::min(TkqRVSingleLineEditor::text_height(default_ui_font_name(), scale_to_form(10, form())),
                           m_should_height);
    m_search_edit->setGeometry(
        scale(25) + w, (m_should_height - h) / 2 + m_offset_y, std::max(0, width() - scale(50) - w), h);
}

int TkqSearchPanel::paint_content()
{
    const QRect box(0, m_offset_y, width(), m_should_height);
    fill_round_rect(box.adjusted(0, 0, -1, -1), colors().editor_background(), 255, scale(4), false, false);
    // The accent border needs both a focused field and an active form; a focused field in an
    // inactive form gets the plain border.
    if (m_search_edit && m_search_edit->hasFocus() && m_form_activate) {
        frame_round_rect(box.adjusted(0, 0, -1, -1),
                         colors().sheet_card_selected_focus_background(),
                         255,
                         scale(4),
                         colors().is_dark() ? 2 : 1,
                         false,
                         false);
    } else {
        int alpha = 255;
        const TColor line = colors().group_button_highlight_background(alpha);
        frame_round_rect(box.adjusted(0, 0, -1, -1), line, alpha, scale(4), colors().is_dark() ? 2 : 1, false, false);
    }
    const QPixmap picture = search_picture();
    if (!picture.isNull())
        draw_graphic(picture,
                     scale(20),
                     m_offset_y + (m_should_height - int(picture.deviceIndependentSize().height())) / 2,
                     clNone,
                     0,
                     false,
                     false);
    return 0;
}

void TkqSearchPanel::apply_theme()
{
    // The field and the clear button are both created in init_view, so this check stands for the
    // two of them.
    if (!m_search_edit)
        return;
    m_search_edit->set_color(kit_qcolor(colors().editor_background()));
    m_search_edit->reset_rvs(10);
    m_search_edit->set_text_hint_color(kit_qcolor(colors().editor_placeholder_text()));
    m_btn_clear->set_parent_color(colors().editor_background());
    m_btn_clear->set_color(colors().editor_background());
    m_btn_clear->set_mouseover_color(colors().titlebar_button_highlight_background());
    m_btn_clear->set_mousedown_color(colors().titlebar_button_mousedown_background());
    m_btn_clear->set_line_color(colors().gray_text());
    m_btn_clear->set_round_corner(3);
    update();
}

void TkqSearchPanel::lang_changed()
{
    m_search_edit->set_text_hint(lang_res().get(QStringLiteral("search")));
}

void TkqSearchPanel::form_activate(bool activate)
{
    m_form_activate = activate;
    update();
}

// Runs from the delay or directly from Enter. It reads the text at that moment, not when the delay
// began, and drops empty text, which is how search_changed keeps its rule of never getting an
// empty string.
void TkqSearchPanel::search_step()
{
    const QString text = m_search_edit->get_content();
    if (!text.isEmpty() && m_delegate)
        m_delegate->search_changed(text);
}

// Cancelling first restarts the pause on each edit. When the text is gone, it also keeps an
// outdated search from arriving after search_cleared.
void TkqSearchPanel::field_changed()
{
    delay().cancel(this, &TkqSearchPanel::search_step);
    if (!m_search_edit->get_content().isEmpty()) {
        m_btn_clear->show();
        delay().run(this, &TkqSearchPanel::search_step, search_panel_impl::kSearchDelayMs);
    } else {
        m_btn_clear->hide();
        if (m_delegate)
            m_delegate->search_cleared();
    }
}

// Calls field_changed directly, so the button, the pending search and the delegate are up to date
// before focus returns to the field.
void TkqSearchPanel::clear()
{
    m_search_edit->clear_all();
    m_search_edit->update();
    field_changed();
    m_search_edit->setFocus(Qt::OtherFocusReason);
}

void TkqSearchPanel::enable(bool enabled)
{
    m_search_edit->setEnabled(enabled);
    m_btn_clear->setEnabled(enabled);
}

bool TkqSearchPanel::focused_search() const
{
    return m_search_edit->hasFocus();
}

void TkqSearchPanel::focus_search()
{
    m_search_edit->setFocus(Qt::OtherFocusReason);
    update();
}

bool TkqSearchPanel::can_copy() const
{
    return m_search_edit->selection_exists();
}
// An empty document accepts a paste even when there is no caret item.
bool TkqSearchPanel::can_paste() const
{
    return m_search_edit->caret_item() >= 0 || m_search_edit->document().item_count() == 0;
}
bool TkqSearchPanel::can_undo() const
{
    return m_search_edit->can_undo();
}
bool TkqSearchPanel::can_redo() const
{
    return m_search_edit->can_redo();
}
void TkqSearchPanel::copy()
{
    m_search_edit->copy_sel();
}
void TkqSearchPanel::cut()
{
    m_search_edit->cut();
}
void TkqSearchPanel::del()
{
    m_search_edit->del_sel();
}
void TkqSearchPanel::paste()
{
    m_search_edit->paste_and_scan();
}
void TkqSearchPanel::sel_all()
{
    m_search_edit->select_all();
    m_search_edit->update();
}
void TkqSearchPanel::undo()
{
    m_search_edit->Undo();
}
void TkqSearchPanel::redo()
{
    m_search_edit->Redo();
}
