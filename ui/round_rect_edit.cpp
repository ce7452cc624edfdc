/*
 * Paints a rounded frame and lays a one-line editor and an optional text button inside it; text,
 * caret and selection stay with the editor, whose signals are passed on to the owner's callbacks.
 * Font size, caption and password mode go through place_controls, which measures the field's
 * height and the button's width and then lets resize_controls set both geometries. A plain resize
 * runs just resize_controls, on the measures already taken. Colour and focus changes repaint
 * through paintEvent, which draws the image that render builds.
 */
#include "ui/round_rect_edit.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/options.h"
#include "library/sheet_text_styles.h"
#include "ui/buttons.h"
#include "ui/single_line_editor.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

TkqRoundRectEdit::TkqRoundRectEdit(QWidget *owner, QWidget *form) : QWidget(owner), m_form(form)
{
    m_editor = new TkqRVSingleLineEditor(this, form, false);
    m_editor->set_use_system_font(true);
    QObject::connect(m_editor, &RtView::focus_entered, this, [this] { focus_changed(); });
    QObject::connect(m_editor, &RtView::focus_left, this, [this] { focus_changed(); });
    QObject::connect(m_editor, &TkqRVSingleLineEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        // Counted before the handler runs, so a key that the handler keeps from the field still
        // cancels a waiting selection.
        ++m_keys_seen;
        if (OnKeyDown)
            OnKeyDown(this, event, handled);
    });
    QObject::connect(m_editor, &RtView::changed, this, [this] {
        if (OnChange)
            OnChange(this);
    });

    m_right_button = new TkqButton(this, form);
    m_right_button->hide();
    QFont font = m_right_button->font();
    set_default_ui_font(font);
    m_right_button->setFont(font);
    m_right_button->set_font_color(0x000000);
    // One colour for all three states lets the button blend into the field.
    m_right_button->set_color(m_color);
    m_right_button->set_mouseover_color(m_color);
    m_right_button->set_mousedown_color(m_color);
    m_right_button->set_disabled_text_color(0xCEC9C6); // #C6C9CE
    m_right_button->set_draw_focus(false);
    m_right_button->OnClick = [this](QObject *) {
        if (OnButtonClick)
            OnButtonClick(this);
    };
    set_color(m_color);
    // Both children must exist by now: place_controls uses editor and button without null checks.
    place_controls();
}

TkqRoundRectEdit::~TkqRoundRectEdit() = default;

QString TkqRoundRectEdit::get_content() const
{
    return m_editor->get_content();
}

void TkqRoundRectEdit::load_content(const QString &content)
{
    m_editor->load_content(content);
}

void TkqRoundRectEdit::clear_all()
{
    m_editor->clear_all();
}

void TkqRoundRectEdit::select_all()
{
    m_editor->select_all();
    m_editor->update();
}

// Works by taking over OnEnter: a handler set earlier is replaced, and one set later ends the
// selecting.
void TkqRoundRectEdit::select_all_on_enter()
{
    OnEnter = [this](QObject *) {
        select_all();
        // Again once the focus change has settled: a click places the caret
        // over the selection. Not after a key: a quick typist's first
        // letters are in the field by then, and the next key would replace
        // them.
        const quint64 keys = m_keys_seen;
        QPointer<TkqRoundRectEdit> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, keys] {
                // With 4 keys counted on entry, a fifth typed before this runs makes the counts
                // differ and the text is left alone. The focus is checked too, as the user may
                // have moved on by then.
                if (guard && guard->m_keys_seen == keys && guard->m_editor->hasFocus())
                    guard->select_all();
            },
            Qt::QueuedConnection);
    };
}

void TkqRoundRectEdit::set_focus()
{
    // The focus goes to the inner editor; the frame takes its focused look from there.
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TkqRoundRectEdit::set_text_hint(const QString &value)
{
    m_editor->set_text_hint(value);
}

void TkqRoundRectEdit::set_text_hint_color(TColor value)
{
    m_editor->set_text_hint_color(kit_qcolor(value));
}

void TkqRoundRectEdit::enable_button(bool value)
{
    m_right_button->setEnabled(value);
}

bool TkqRoundRectEdit::button_enabled() const
{
    return m_right_button->isEnabled();
}

bool TkqRoundRectEdit::Focused() const
{
    return m_editor->hasFocus();
}

void TkqRoundRectEdit::begin_force_focused()
{
    // Shows the focused border while the focus is elsewhere. This is a flag, not a counter: one
    // end_force_focused undoes several begins.
    m_force_focused = true;
    update();
}

void TkqRoundRectEdit::end_force_focused()
{
    m_force_focused = false;
    update();
}

bool TkqRoundRectEdit::is_valid_email() const
{
    const RtDocument &doc = m_editor->document();
    // The count is tested first, as an empty document has no item 0. An address with a further
    // item of plain text beside it does not pass.
    return doc.item_count() == 1 && doc.item_style(0) == STYLE_URL && doc.item_text(0).contains(QLatin1Char('@'));
}

void TkqRoundRectEdit::set_parent_color(TColor value)
{
    m_parent_color = value;
    update();
}

void TkqRoundRectEdit::set_border_color(TColor value)
{
    m_border_color = value;
    update();
}

void TkqRoundRectEdit::set_focused_border_color(TColor value)
{
    m_focused_border_color = value;
    update();
}

void TkqRoundRectEdit::set_round_corner(int value)
{
    m_round_corner = value;
    update();
}

QString TkqRoundRectEdit::password_char() const
{
    return m_editor->password_char();
}

void TkqRoundRectEdit::set_password_char(const QString &value)
{
    m_editor->set_password_char_value(value);
    // With a password character the field must also fit the fixed-width font, so its height is
    // measured again.
    place_controls();
}

void TkqRoundRectEdit::set_button_text_color(TColor value)
{
    m_right_button->set_font_color(value);
}

void TkqRoundRectEdit::set_show_button(bool value)
{
    m_show_button = value;
    // set_color skips the button while it is not shown, so it catches up with the field's colour
    // here.
    m_right_button->set_color(m_color);
    m_right_button->set_mouseover_color(m_color);
    m_right_button->set_mousedown_color(m_color);
    m_right_button->setVisible(value);
    resize_controls();
}

QString TkqRoundRectEdit::button_text() const
{
    return m_right_button->Caption();
}

void TkqRoundRectEdit::set_button_text(const QString &value)
{
    m_right_button->set_caption(value);
    // The button's width comes from its caption, so a new text means a new layout.
    place_controls();
}

bool TkqRoundRectEdit::read_only() const
{
    return m_editor->read_only();
}

void TkqRoundRectEdit::set_read_only(bool value)
{
    m_editor->set_read_only(value);
}

QString TkqRoundRectEdit::for_theme() const
{
    return m_editor->for_theme();
}

void TkqRoundRectEdit::set_for_theme(const QString &value)
{
    m_editor->set_for_theme(value);
}

void TkqRoundRectEdit::set_color(TColor value)
{
    m_color = value;
    m_editor->set_color(kit_qcolor(value));
    if (m_show_button) {
        m_right_button->set_color(value);
        m_right_button->set_mouseover_color(value);
        m_right_button->set_mousedown_color(value);
    }
    update();
}

void TkqRoundRectEdit::set_font_size(int points)
{
    m_font_size = points;
    place_controls();
}

// Measures first, then lays out. It has to run again after a change to anything it measures: font
// size, caption or password mode.
void TkqRoundRectEdit::place_controls()
{
    m_editor->reset_rvs(m_font_size);
    // This size serves measuring alone; the font set on the button below is scaled by
    // scale_to_form on every system.
    const int m = is_win10_1607_or_later() ? scale_to_form(m_font_size, m_form) : scale_for_form(m_font_size, m_form);
    m_field_height = TkqRVSingleLineEditor::text_height(default_ui_font_name(), m);
    // The taller font decides: with heights of 17 and 19 a password field becomes 19 high, so
    // neither font is cut off.
    if (!m_editor->password_char().isEmpty())
        m_field_height =
            std::max(m_field_height, TkqRVSingleLineEditor::text_height(option().fixed_width_font_name(), m));
    QFont font = m_right_button->font();
    set_default_ui_font(font);
    // setPointSize accepts only sizes above zero, hence the lower limit of 1.
    font.setPointSize(std::max(1, scale_to_form(m_font_size, m_form)));
    m_right_button->setFont(font);
    QFont measure = font;
    measure.setPointSize(std::max(1, m));
    m_right_button->resize(text_width(caption_display_text(m_right_button->Caption()), measure) + kit_scale(m_form, 12),
                           m_right_button->height());
    resize_controls();
}

void TkqRoundRectEdit::resize_controls()
{
    const int w = width();
    const int h = height();
    const int bw = m_right_button->width();
    m_right_button->setGeometry(w - bw - kit_scale(m_form, 6), kit_scale(m_form, 2), bw, h - kit_scale(m_form, 4));
    // Unscaled example: in a box 200 wide with a button of 50, the field gets 200 - 22 - 50 = 128
    // and runs from 10 to 138, while the button starts at 144, which leaves a gap of 6. Without
    // the button the field gets 180, with 10 free on either side.
    const int field_w = m_show_button ? w - kit_scale(m_form, 22) - bw : w - kit_scale(m_form, 20);
    // The field is centred vertically: a height of 30 and a field of 18 put it at 6. In a very
    // narrow box the width stops at 0 instead of turning negative.
    m_editor->setGeometry(kit_scale(m_form, 10), (h - m_field_height) / 2, std::max(0, field_w), m_field_height);
}

void TkqRoundRectEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    resize_controls();
}

void TkqRoundRectEdit::focus_changed()
{
    update();
    // Runs on entering and on leaving alike. The selection is dropped on leaving, and also on
    // entering when no OnEnter is set.
    if (m_editor->hasFocus() && OnEnter)
        OnEnter(this);
    else
        m_editor->deselect();
    m_editor->update();
}

void TkqRoundRectEdit::paint_into(QImage &image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = m_round_corner;
    // The focused pen is 2 wide and reaches 1 pixel to each side of the path, so an inset of 1.5
    // keeps the whole line inside the widget.
    const QRectF bounds = QRectF(0, 0, width(), height()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(bounds, r, r);
    if (m_parent_color != clNone)
        painter.fillPath(path, kit_qcolor(m_color));
    const bool focused = m_editor->hasFocus() || m_force_focused;
    QPen pen(kit_qcolor(focused ? m_focused_border_color : m_border_color));
    pen.setWidthF(focused ? 2 : 1);
    painter.setPen(pen);
    painter.drawPath(path);
}

QImage TkqRoundRectEdit::render()
{
    // With clNone as parent colour the buffer starts in the field's colour, corners included,
    // which is why paint_into then leaves out the fill.
    QImage image = kit_paint_buffer(this, m_parent_color == clNone ? m_color : m_parent_color);
    paint_into(image);
    return image;
}

void TkqRoundRectEdit::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}
