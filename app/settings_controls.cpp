/*
 * Paints two small controls and converts numbers to and from the text shown for them. The shape
 * draws a rounded box and reports left presses; the up-down holds a position, moves it one step
 * per press and passes it to OnChanging. The parsers return nullopt for text that is no number, so
 * a caller can tell bad input from 0.
 */
#include "app/settings_controls.h"

#include "core/text_utils.h"

#include <QtCore/QLocale>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

TkqSettingsShape::TkqSettingsShape(QWidget *owner) : QWidget(owner) {}

void TkqSettingsShape::set_colors(TColor brush, TColor pen)
{
    m_brush = brush;
    m_pen = pen;
    update();
}

void TkqSettingsShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::max(2, kit_scale(this, 5));
    // The half-pixel inset puts the 1-pixel outline on whole pixels and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(kit_qcolor(m_pen), 1));
    painter.setBrush(kit_qcolor(m_brush));
    painter.drawRoundedRect(r, radius, radius);
}

void TkqSettingsShape::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnPress)
        OnPress();
    QWidget::mousePressEvent(event);
}

TkqUpDown::TkqUpDown(QWidget *owner) : QWidget(owner)
{
    setFocusPolicy(Qt::NoFocus);
}

void TkqUpDown::set_range(int min, int max)
{
    m_min = min;
    m_max = max;
}

// Stores the value as given: only the two steps clamp to the range. OnChanging runs even when the
// value stays the same, as it does when stepping at a limit.
void TkqUpDown::set_position(int value)
{
    m_position = value;
    if (OnChanging)
        OnChanging(value);
}

void TkqUpDown::step_up()
{
    set_position(std::min(m_max, m_position + m_step));
}

void TkqUpDown::step_down()
{
    set_position(std::max(m_min, m_position - m_step));
}

void TkqUpDown::set_arrow_color(TColor color)
{
    m_arrow = color;
    update();
}

void TkqUpDown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_qcolor(m_arrow));
    const qreal w = width();
    const qreal half = height() / 2.0;
    // For 16 by 24 pixels, half is 12, so the arrows are min(8, 10.8) = 8 wide and 4 high, centred
    // at y 7 and 17.
    const qreal aw = std::min(w * 0.5, half * 0.9);
    const qreal ah = aw / 2;
    const qreal cx = w / 2;
    auto triangle = [&](qreal cy, bool up) {
        QPainterPath path;
        if (up) {
            path.moveTo(cx - aw / 2, cy + ah / 2);
            path.lineTo(cx + aw / 2, cy + ah / 2);
            path.lineTo(cx, cy - ah / 2);
        } else {
            path.moveTo(cx - aw / 2, cy - ah / 2);
            path.lineTo(cx + aw / 2, cy - ah / 2);
            path.lineTo(cx, cy + ah / 2);
        }
        path.closeSubpath();
        painter.drawPath(path);
    };
    triangle(half / 2 + 1, true);
    triangle(half + half / 2 - 1, false);
}

void TkqUpDown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The exact middle counts as down.
    if (event->position().y() < height() / 2.0)
        step_up();
    else
        step_down();
}

QString settings_percent_text(int percent)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Whole percents are shown as a factor with the locale's decimal sign and no trailing zeros:
    // 150 becomes 1.5.
    return locale.toString(percent / 100.0, 'g', 6);
}

std::optional<int> settings_parse_percent(const QString &text)
{
    const double nan = std::nan("");
    // NaN marks text that couldn't be parsed; the check below also rejects infinity.
    const double value = str_to_float_dot(text.trimmed(), nan);
    if (!std::isfinite(value))
        return std::nullopt;
    // Keep the first decimal digit, drop the others; a tiny nudge keeps 1.6
    // from reading as 1.59999….
    const double bounded = std::clamp(value, -1e6, 1e6);
    // 1.67 gives 16.7, is cut to 16 and returns 160. The bound of a million keeps the result
    // within int.
    const double tenths = std::trunc(bounded * 10 + (bounded < 0 ? -1e-9 : 1e-9));
    return static_cast<int>(tenths) * 10;
}

std::optional<int> settings_parse_int(const QString &text)
{
    bool ok = false;
    // toInt() also fails on empty text and on numbers too large for int.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString settings_cut_text(const QString &text, int max_units)
{
    if (text.size() <= max_units)
        return text;
    int cut = max_units;
    // Cutting here would split a surrogate pair, so the result is one unit shorter.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}
