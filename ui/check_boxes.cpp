/*
 * Draws check boxes and radio buttons into an image that paintEvent then copies to the widget.
 * Each Paint takes a buffer, draws the mark against the left edge in the vertical middle, and
 * hands over to a shared caption routine. Colours are chosen by free functions from plain state
 * flags and the current theme, so they need no widget. The caption routine also measures, and
 * Paint keeps its result in m_should_width, which therefore describes the last paint.
 */
#include "ui/check_boxes.h"

#include "core/image_utils.h"
#include "ui/colors.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

constexpr TColor kWhite = 0xFFFFFF;

// Caption: one line, vertically centred, from two box gaps on; returns the
// width the control needs.
int draw_check_caption(QPainter &painter, QWidget *control, const QWidget *form, TColor color)
{
    // With a scale that leaves 9 as 9 this is 18, which leaves 3 pixels between the 15 wide mark
    // and the text.
    const int start = 2 * kit_scale(form, 9);
    painter.setFont(control->font());
    painter.setPen(kit_qcolor(color));
    const QString text = control->property("text").toString();
    painter.drawText(QRectF(start, 0, control->width() - start, control->height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     text);
    // The mnemonic marker is not drawn, so "&Save" must be measured as "Save".
    QString shown = text;
    shown.remove(u'&');
    return QFontMetrics(control->font()).horizontalAdvance(shown) + start;
}

} // namespace

// Checked is tested first, so a checked box has no outline even when disabled. An enabled empty
// box is white; in a dark theme it gets an outline only with disable_dark set.
TkqCheckPaintColors check_box_colors(bool checked, bool enabled, bool light_theme, bool disable_dark)
{
    const TkqColors &c = colors();
    if (checked)
        return {enabled ? c.sheet_card_selected_focus_background() : c.editor_flag(), clNone};
    if (!enabled)
        return {c.editor_flag(), clNone};
    return {kWhite, light_theme || disable_dark ? c.sheet_card_selected_focus_background() : clNone};
}

// A disabled checked button has the same colour as an empty one; only the shape tells them apart.
TColor radio_button_color(bool checked, bool enabled)
{
    const TkqColors &c = colors();
    return checked && enabled ? c.sheet_card_selected_focus_background() : c.editor_flag();
}

// ---- TkqCheckBox ------------------------------------------------------------

void TkqCheckBox::set_disable_dark(bool value)
{
    m_disable_dark = value;
    update();
}

QImage TkqCheckBox::Paint()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int s = kit_scale(m_form, 15);
    const qreal left = 0;
    // Integer division keeps the top on a whole pixel: height 24 and s 15 give 4, not 4.5.
    const qreal top = (height() - s) / 2;
    // A partially checked box counts as checked and shows the same tick.
    const bool checked = checkState() != Qt::Unchecked;
    const TkqCheckPaintColors box = check_box_colors(checked, isEnabled(), colors().is_light(), m_disable_dark);
    painter.fillPath(round_rect_path(left, top, s, s, 4), kit_qcolor(box.fill));
    if (checked) {
        QPen pen(kit_qcolor(kWhite), 1.5);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // Whole coordinates are pixel centres in the drawing this follows.
        const QPointF half(0.5, 0.5);
        const QPointF points[] = {QPointF(left + kit_scale(m_form, 4), top + kit_scale(m_form, 7)) + half,
                                  QPointF(left + kit_scale(m_form, 6), top + kit_scale(m_form, 9)) + half,
                                  QPointF(left + kit_scale(m_form, 11), top + kit_scale(m_form, 4)) + half};
        painter.drawPolyline(points, 3);
    } else if (box.outline != clNone) {
        painter.setPen(QPen(kit_qcolor(box.outline), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, a pen of width 1 covers whole pixels; for s 15 the stroke runs from 0
        // to 15.
        painter.drawPath(round_rect_path(left + 0.5, top + 0.5, s - 1, s - 1, 4));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    m_should_width = draw_check_caption(painter, this, m_form, m_font_color);
    return image;
}

// ---- TkqRadioButton ---------------------------------------------------------

QImage TkqRadioButton::Paint()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int d = kit_scale(m_form, 15);
    const qreal top = (height() - d) / 2;
    const bool checked = isChecked();
    const QColor ring = kit_qcolor(radio_button_color(checked, isEnabled()));
    if (checked) {
        QPainterPath path;
        path.addEllipse(QRectF(0, top, d, d));
        const int inset = kit_scale(m_form, 4);
        QPainterPath hole;
        // Unscaled, the hole is 15 - 2 * 4 = 7 wide. It is painted over the disc in the control's
        // colour, so the disc must come first.
        hole.addEllipse(QRectF(inset, top + inset, d - 2 * inset, d - 2 * inset));
        painter.fillPath(path, ring);
        painter.fillPath(hole, kit_qcolor(m_color));
    } else {
        painter.setPen(QPen(ring, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(0.5, top + 0.5, d - 1, d - 1));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    m_should_width = draw_check_caption(painter, this, m_form, m_font_color);
    return image;
}
