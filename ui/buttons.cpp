/*
 * Paints the push buttons, glyph buttons and page tabs by hand into a QImage and turns mouse and
 * key events into clicks. The event handlers keep a few state flags and call update();
 * paintEvent() then shows what render() makes of those flags, with button_paint_colors() choosing
 * the colours and the virtual paint_glyph() adding a subclass's strokes last. In TkqButton,
 * m_mousedown is the pressed look, shared by mouse and keyboard, while m_mouse_pressed remembers
 * an open mouse press; both routes end in click(). Code run from click() may delete the button, so
 * the event handlers make that call their last use of it. The picture window at the end borrows
 * its image and hides instead of closing.
 */
#include "ui/buttons.h"

#include "core/image_utils.h"
#include "ui/colors.h"
#include "ui/dialog_keys.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <cmath>

// Disabled wins over pressed, and pressed over hot. A missing border colour falls back to
// border_color and then to the fill already chosen, so the fill has to be set first. With only
// color, font_color and mouseover_color given, a hot button gets mouseover_color for both fill and
// border, and the border cannot be told from the fill.
TkqButtonPaintColors button_paint_colors(const TkqButtonColorSet &c, bool enabled, bool pressed, bool hot)
{
    auto either = [](TColor value, TColor fallback) { return value == clNone ? fallback : value; };
    TkqButtonPaintColors out{};
    if (!enabled) {
        out.fill = either(c.disabled_color, c.color);
        out.text = either(c.disabled_text_color, c.font_color);
        out.border = either(c.border_color, out.fill);
    } else if (pressed) {
        out.fill = either(c.mousedown_color, c.color);
        out.text = either(c.mousedown_text_color, c.font_color);
        out.border = either(c.mousedown_border_color, either(c.border_color, out.fill));
    } else if (hot) {
        out.fill = either(c.mouseover_color, c.color);
        out.text = either(c.mouseover_text_color, c.font_color);
        out.border = either(c.mouseover_border_color, either(c.border_color, out.fill));
    } else {
        out.fill = c.color;
        out.text = c.font_color;
        out.border = either(c.border_color, out.fill);
    }
    return out;
}

// Must agree with Qt::TextShowMnemonic in draw_caption(), since widths are measured on this text
// while the raw caption is drawn. "S&ave && exit" gives "Save & exit", and "&&&x" gives "&x": the
// first two make one "&", the third only marks the x. A single "&" at the end is dropped.
QString caption_display_text(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                // Steps over the second "&" of the pair, which would otherwise be read as the
                // marker of the next character.
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

namespace {

TColor palette_tcolor(const QWidget *widget, QPalette::ColorRole role)
{
    return qcolor_to_tcolor(widget->palette().color(role));
}

// GDI+ without a pixel offset puts pixel centres on whole coordinates; the
// same shapes land on Qt's pixel grid half a pixel further.
constexpr qreal kHalfPixel = 0.5;

// The caption in one line, vertically centred in rect, "&x" underlining x.
void draw_caption(QPainter &painter, const QRectF &rect, const QString &caption, TColor color)
{
    // Left-aligned because the callers have already worked out where the text starts; rect only
    // gives that start, the clip to the right and the height to centre in.
    painter.setPen(kit_qcolor(color));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
}

} // namespace

// ---- TkqButton --------------------------------------------------------------

TkqButton::TkqButton(QWidget *owner, QWidget *form) : QWidget(owner), m_form(form)
{
    install_dialog_keys();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Qt no longer clears the background before painting, so render() has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // The palette only supplies starting values. A later palette change repaints the button but
    // leaves these two colours as they are.
    m_colors.color = palette_tcolor(this, QPalette::Button);
    m_colors.font_color = palette_tcolor(this, QPalette::ButtonText);
}

TkqButton::~TkqButton()
{
    m_destroying = true;
    clear_images();
}

// Shared by the colour setters. With only_on_change an equal value causes no repaint; without it
// the button is repainted each time, even for the same colour.
void TkqButton::set_colour(TColor &field, TColor value, bool only_on_change)
{
    if (only_on_change && field == value)
        return;
    field = value;
    update();
}

void TkqButton::set_draw_focus(bool value)
{
    m_draw_focus = value;
    update();
}

void TkqButton::set_draw_border(bool value)
{
    m_draw_border = value;
    update();
}

void TkqButton::set_border_color(TColor value)
{
    set_colour(m_colors.border_color, value, false);
}
void TkqButton::set_parent_color(TColor value)
{
    set_colour(m_parent_color, value, true);
}
void TkqButton::set_mouseover_color(TColor value)
{
    set_colour(m_colors.mouseover_color, value, true);
}
void TkqButton::set_mousedown_color(TColor value)
{
    set_colour(m_colors.mousedown_color, value, true);
}
void TkqButton::set_mouseover_text_color(TColor value)
{
    set_colour(m_colors.mouseover_text_color, value, true);
}
void TkqButton::set_mousedown_text_color(TColor value)
{
    set_colour(m_colors.mousedown_text_color, value, true);
}
void TkqButton::set_mouseover_border_color(TColor value)
{
    set_colour(m_colors.mouseover_border_color, value, true);
}
void TkqButton::set_mousedown_border_color(TColor value)
{
    set_colour(m_colors.mousedown_border_color, value, true);
}
void TkqButton::set_disabled_color(TColor value)
{
    set_colour(m_colors.disabled_color, value, false);
}
void TkqButton::set_disabled_text_color(TColor value)
{
    set_colour(m_colors.disabled_text_color, value, false);
}
void TkqButton::set_color(TColor value)
{
    set_colour(m_colors.color, value, false);
}
void TkqButton::set_font_color(TColor value)
{
    set_colour(m_colors.font_color, value, false);
}

void TkqButton::set_border_width(int value)
{
    m_border_width = value;
    update();
}

void TkqButton::set_round_corner(int value)
{
    if (m_round_corner == value)
        return;
    m_round_corner = value;
    update();
}

void TkqButton::set_text_bottom_margin(int value)
{
    m_text_bottom_margin = value;
    update();
}

void TkqButton::set_image(const QPixmap &value)
{
    // Compares the identity of the pixmap data, not the pixels: a copy of the same pixmap is
    // skipped, while an equal picture loaded a second time counts as new. Two null pixmaps have
    // the same key, so clearing an empty picture does nothing.
    if (m_image.cacheKey() == value.cacheKey())
        return;
    m_image = value;
    update();
}

void TkqButton::set_mouseover_image(const QPixmap &value)
{
    if (m_mouseover_image.cacheKey() == value.cacheKey())
        return;
    m_mouseover_image = value;
    update();
}

void TkqButton::set_mousedown_image(const QPixmap &value)
{
    if (m_mousedown_image.cacheKey() == value.cacheKey())
        return;
    m_mousedown_image = value;
    update();
}

void TkqButton::clear_images()
{
    m_image = QPixmap();
    m_mouseover_image = QPixmap();
    m_mousedown_image = QPixmap();
}

void TkqButton::set_caption(const QString &value)
{
    m_caption = value;
    update();
}

// The padding matches the gap in render(). If scale() changes nothing, a caption 60 wide with a
// picture 16 wide needs 60 + 30 + 16 + 10 = 116; render() then lays out 86 of it and leaves 15 on
// each side. Only the normal picture counts, as the hover and pressed ones are drawn in its place.
int TkqButton::should_width() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(caption_display_text(m_caption)) + scale(30);
    if (!m_image.isNull())
        width += qRound(m_image.deviceIndependentSize().width()) + scale(10);
    return width;
}

void TkqButton::set_default(bool value)
{
    m_Default = value;
    // The default button's look may follow the focus.
    update();
}

// Keyboard focus looks like hovering when draw_focus is on, which is why the focus events repaint.
bool TkqButton::hot() const
{
    return m_mouseover || (m_draw_focus && hasFocus());
}

// Drops a press without clicking. With m_mouse_pressed cleared as well, a mouse release that still
// arrives no longer counts as a click.
void TkqButton::clear_pressed()
{
    m_mouse_pressed = false;
    if (m_mousedown) {
        m_mousedown = false;
        update();
    }
}

void TkqButton::click()
{
    // Ending the dialog or moving the focus can run code that deletes this button; the pointer
    // turns null then, and OnClick is not touched.
    QPointer<TkqButton> self(this);
    clear_pressed();
    // Buttons without Tab focus, such as the close button, leave the focus where it is.
    if (focusPolicy() & Qt::TabFocus && isEnabled() && isVisible())
        setFocus(Qt::OtherFocusReason);
    // The dialog is finished before OnClick runs, so the handler finds the result already set.
    // When the top-level window is no QDialog the cast gives null and the result has no effect.
    if (m_modal_result != 0) {
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(m_modal_result);
    }
    if (self && OnClick)
        OnClick(this);
}

QImage TkqButton::render()
{
    const TkqButtonPaintColors colors = button_paint_colors(m_colors, isEnabled(), m_mousedown, hot());
    QImage image = kit_paint_buffer(this, colors.fill);
    QPainter painter(&image);
    painter.setFont(font());
    const qreal w = width();
    const qreal h = height();
    if (m_round_corner < 1) {
        if (m_draw_border) {
            // A frame of border_width inside the rectangle; a pen of width 0
            // still draws one pixel.
            const qreal bw = std::max(1, m_border_width);
            QPen pen(kit_qcolor(colors.border), bw);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The pen is centred on the rectangle's edge, so the rectangle is pulled in by half
            // its width. With w = 100 and bw = 3 it runs from 1.5 to 98.5 and the stroke covers 0
            // to 3 and 97 to 100, all inside the button.
            painter.drawRect(QRectF(bw / 2, bw / 2, w - bw, h - bw));
        }
    } else {
        // The corners outside the rounded path stay visible, so the whole image first takes the
        // colour of the surroundings, or the button's own normal colour when no parent colour is
        // set. The state's fill then goes inside the path only.
        image.fill(kit_qcolor(m_parent_color == clNone ? m_colors.color : m_parent_color));
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPainterPath path = round_rect_path(kHalfPixel, kHalfPixel, w - 1, h - 1, 2.0 * m_round_corner);
        painter.fillPath(path, kit_qcolor(colors.fill));
        if (m_draw_border) {
            painter.setPen(QPen(kit_qcolor(colors.border), std::max(1, m_border_width)));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    const int gap = scale(10);
    const QFontMetrics metrics(font());
    const QString shown = caption_display_text(m_caption);
    const int picture_width = m_image.isNull() ? 0 : qRound(m_image.deviceIndependentSize().width());
    // Picture, gap and caption are centred as one block. In a button 200 wide, a picture of 16, a
    // gap of 10 and a caption of 74 make 100, so the picture starts at 50 and the caption at 76.
    // Content wider than the button gives a negative x and is cut off at both ends.
    int content = picture_width + metrics.horizontalAdvance(shown);
    if (!m_image.isNull() && !m_caption.isEmpty())
        content += gap;
    int x = (width() - content) / 2;
    if (!m_image.isNull()) {
        // The hover and pressed pictures replace the normal one but are placed by its size, so
        // they should match it or the picture shifts between states. Without a normal picture
        // neither of them is drawn.
        const QPixmap *picture = &m_image;
        if (m_mousedown && !m_mousedown_image.isNull())
            picture = &m_mousedown_image;
        else if (hot() && !m_mouseover_image.isNull())
            picture = &m_mouseover_image;
        const int picture_height = qRound(m_image.deviceIndependentSize().height());
        painter.drawPixmap(QPointF(x, (height() - picture_height) / 2), *picture);
        x += picture_width + gap;
    }
    // The margin shortens the rectangle the text is centred in, so the caption rises by half of
    // it: with a height of 30 and a margin of 4 the centre moves from 15 to 13.
    if (!m_caption.isEmpty())
        draw_caption(painter, QRectF(x, 0, w - x, h - m_text_bottom_margin), m_caption, colors.text);
    paint_glyph(painter);
    return image;
}

void TkqButton::paint_glyph(QPainter &) {}

void TkqButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), render());
}

void TkqButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_mousedown = true;
        m_mouse_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void TkqButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Read before the flags are cleared. It is false when clear_pressed() ran since the press, for
    // instance because the window lost activation or the button was hidden, and the release then
    // does not click.
    const bool was_pressed = m_mouse_pressed;
    m_mousedown = false;
    m_mouse_pressed = false;
    update();
    // The press was dragged off and back: the release on the button still
    // clicks, as a captured press does.
    if (was_pressed && rect().contains(event->position().toPoint()))
        click();
}

void TkqButton::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Qt keeps sending moves here while a button is held, even outside the widget, and holds back
    // the leave event until the release. This check drops the hover and pressed look at once;
    // m_mouse_pressed stays set so that coming back and releasing still clicks.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() > width() || pos.y() > height()) {
        if (m_mouseover || m_mousedown) {
            m_mouseover = false;
            m_mousedown = false;
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void TkqButton::enterEvent(QEnterEvent *)
{
    m_mouseover = true;
    update();
}

void TkqButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_destroying)
        return;
    m_mouseover = false;
    m_mousedown = false;
    update();
}

void TkqButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The key only arms the button; the click comes with the release. The event is accepted even
    // for auto-repeat, because an ignored Return would travel up to the dialog and could trigger
    // its default button.
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!event->isAutoRepeat() && hasFocus() && isEnabled()) {
            m_mousedown = true;
            update();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TkqButton::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // m_mousedown has to have survived since the key went down. Moving the mouse off the
        // button or deactivating the window clears it and so cancels the click. Auto-repeat sends
        // releases too, and they must not end the press while the key is held.
        if (!event->isAutoRepeat() && hasFocus() && m_mousedown && isEnabled()) {
            m_mousedown = false;
            update();
            click();
        }
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TkqButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TkqButton::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TkqButton::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        update();
        break;
    case QEvent::ActivationChange:
        // The capture is gone with the activation.
        if (!isActiveWindow())
            clear_pressed();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// A button hidden in the middle of a press must not come back looking pressed or hovered.
void TkqButton::hideEvent(QHideEvent *event)
{
    clear_pressed();
    m_mouseover = false;
    QWidget::hideEvent(event);
}

// ---- Glyph buttons ----------------------------------------------------------

TkqGlyphStrokes close_glyph_strokes(int width, int height, int side)
{
    // The division is done in whole numbers, so the X starts on a whole coordinate: width 33 and
    // side 10 give 23 / 2 = 11, and the strokes run from 11 to 21. draw_strokes() adds the half
    // pixel.
    const qreal left = (width - side) / 2;
    const qreal top = (height - side) / 2;
    return {{left, top}, {left + side, top + side}, {left + side, top}, {left, top + side}};
}

// Points are fractions of the button, so the glyph stretches with a button that is not square. The
// two strokes of an arrow share its tip: left in 40 by 40 runs from (24, 12) to (16, 20) and on to
// (24, 28).
TkqGlyphStrokes glyph_strokes(TkqGlyph glyph, int width, int height)
{
    const qreal w = width;
    const qreal h = height;
    auto at = [w, h](qreal fx, qreal fy) { return QPointF(fx * w, fy * h); };
    switch (glyph) {
    case TkqGlyph::clear:
        return {at(0.7, 0.3), at(0.3, 0.7), at(0.3, 0.3), at(0.7, 0.7)};
    case TkqGlyph::left:
        return {at(0.6, 0.3), at(0.4, 0.5), at(0.4, 0.5), at(0.6, 0.7)};
    case TkqGlyph::right:
        return {at(0.4, 0.3), at(0.6, 0.5), at(0.6, 0.5), at(0.4, 0.7)};
    case TkqGlyph::up:
        return {at(0.3, 0.6), at(0.5, 0.4), at(0.5, 0.4), at(0.7, 0.6)};
    case TkqGlyph::down:
        return {at(0.3, 0.4), at(0.5, 0.6), at(0.5, 0.6), at(0.7, 0.4)};
    }
    // Reached only for a value outside the enum; all four points are then (0, 0).
    return {};
}

// The line colour is read once, here; a later change has to come through set_line_color().
TkqCloseButton::TkqCloseButton(QWidget *owner, QWidget *form)
    : TkqButton(owner, form), m_line_color(colors().button_line())
{
    setFocusPolicy(Qt::NoFocus);
    set_mouseover_color(kq_rgb(0xF1F1F1));
    set_mousedown_color(kq_rgb(0xE3E3E3));
    set_round_corner(0);
}

void TkqCloseButton::set_line_color(TColor value)
{
    m_line_color = value;
    update();
}

void TkqCloseButton::set_core_size(int value)
{
    m_core_size = value;
    update();
}

void TkqCloseButton::draw_strokes(QPainter &painter, QPointF a1, QPointF a2, QPointF b1, QPointF b2)
{
    // The painter belongs to render() and is shared, so the shift, the pen and the smoothing are
    // undone at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kit_qcolor(m_line_color), scale_float_for_form(form(), 1.0F)));
    painter.translate(kHalfPixel, kHalfPixel);
    painter.drawLine(a1, a2);
    painter.drawLine(b1, b2);
    painter.restore();
}

void TkqCloseButton::paint_glyph(QPainter &painter)
{
    const TkqGlyphStrokes s = close_glyph_strokes(width(), height(), scale(m_core_size));
    draw_strokes(painter, s.a1, s.a2, s.b1, s.b2);
}

// Defines paint_glyph() for one subclass. These glyphs take their size from the button alone, so
// core_size has no effect on them, while line_color does.
#define NIVRA_GLYPH_BUTTON(Class, glyph)                                                                               \
    void Class::paint_glyph(QPainter &painter)                                                                         \
    {                                                                                                                  \
        const TkqGlyphStrokes s = glyph_strokes(glyph, width(), height());                                             \
        draw_strokes(painter, s.a1, s.a2, s.b1, s.b2);                                                                 \
    }

NIVRA_GLYPH_BUTTON(TkqClearButton, TkqGlyph::clear)
NIVRA_GLYPH_BUTTON(TkqLeftArrowButton, TkqGlyph::left)
NIVRA_GLYPH_BUTTON(TkqRightArrowButton, TkqGlyph::right)
NIVRA_GLYPH_BUTTON(TkqUpArrowButton, TkqGlyph::up)
NIVRA_GLYPH_BUTTON(TkqDownArrowButton, TkqGlyph::down)

#undef NIVRA_GLYPH_BUTTON

// ---- TkqPageButton ----------------------------------------------------------

TkqPageButton::TkqPageButton(const QString &cap, QWidget *form) : QWidget(nullptr), m_form(form), m_caption(cap)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only these two colours get a starting value. The selection and bar colours stay clNone and
    // render() has no fallback for them, so set both before the tab is selected.
    m_color = palette_tcolor(this, QPalette::Window);
    m_font_color = palette_tcolor(this, QPalette::WindowText);
}

void TkqPageButton::set_image(const QPixmap &value)
{
    m_image = value;
    update();
}

void TkqPageButton::set_sel_color(TColor value)
{
    m_sel_color = value;
    update();
}

void TkqPageButton::set_bar_color(TColor value)
{
    m_bar_color = value;
    update();
}

void TkqPageButton::set_selected(bool value)
{
    m_seleted = value;
    update();
}

void TkqPageButton::set_caption(const QString &value)
{
    m_caption = value;
    update();
}

void TkqPageButton::set_color(TColor value)
{
    m_color = value;
    update();
}

void TkqPageButton::set_font_color(TColor value)
{
    m_font_color = value;
    update();
}

void TkqPageButton::click()
{
    // The handler runs before the focus moves, the other way round from TkqButton::click(). It may
    // delete, disable or hide the tab, hence the checks afterwards.
    QPointer<TkqPageButton> self(this);
    if (OnClick)
        OnClick(this);
    // One that cannot take the focus simply stays unfocused.
    if (self && isEnabled() && isVisible())
        setFocus(Qt::MouseFocusReason);
}

QImage TkqPageButton::render()
{
    QImage image = kit_paint_buffer(this, m_seleted ? m_sel_color : m_color);
    QPainter painter(&image);
    painter.setFont(font());
    if (m_seleted)
        painter.fillRect(QRect(0, 0, kit_scale(m_form, 4), height()), kit_qcolor(m_bar_color));
    const int gap = kit_scale(m_form, 20);
    int x = gap;
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        painter.drawPixmap(QPointF(gap, (height() - qRound(size.height())) / 2), m_image);
        x = qRound(size.width());
    }
    // Without a picture the caption starts at 2.5 gaps. With one, x holds only the picture's
    // width: for a gap of 20 and a picture of 24, the picture covers 20 to 44 and the caption
    // starts at 24 + 30 = 54, half a gap behind it.
    x += static_cast<int>(std::trunc(1.5 * gap));
    draw_caption(painter, QRectF(x, 0, width() - x, height()), m_caption, m_font_color);
    return image;
}

void TkqPageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), render());
}

void TkqPageButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TkqPageButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of any mouse button ends the press here, so letting go of the right button while
    // the left one is held cancels the click.
    const bool was_pressed = m_pressed;
    m_pressed = false;
    if (event->button() == Qt::LeftButton && was_pressed && rect().contains(event->position().toPoint()))
        click();
    else
        QWidget::mouseReleaseEvent(event);
}

void TkqPageButton::keyPressEvent(QKeyEvent *event)
{
    // Space clicks as it goes down, so no pressed state has to be kept; holding it does not click
    // again. Other keys, Return among them, go on to the base class.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- TAlphaForm -------------------------------------------------------------

TAlphaForm::TAlphaForm() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Keeps the window from taking activation when shown, so typing stays in the window the user
    // is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(635, 380);
}

void TAlphaForm::set_bg(const QImage *bg)
{
    // Only the pointer is kept. After changing the pixels in place, pass the same pointer again to
    // get a repaint; null goes back to plain widget painting.
    m_bg = bg;
    if (isVisible())
        update();
}

void TAlphaForm::show_noactive()
{
    show();
}

void TAlphaForm::paintEvent(QPaintEvent *event)
{
    if (!m_bg) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawn from the top left at the picture's own size; the window is not resized to fit it.
    painter.drawImage(QPointF(0, 0), *m_bg);
}

void TAlphaForm::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window, so the single instance stays ready for the next showing.
    event->ignore();
    hide();
}

TAlphaForm *alpha_form()
{
    // The guarded pointer turns null when the window is deleted, so a call after that makes a new
    // one instead of returning a dangling pointer. The application object must already exist, as
    // for any widget.
    static QPointer<TAlphaForm> instance;
    if (!instance) {
        instance = new TAlphaForm;
        // Freed with the application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.data(), &QObject::deleteLater);
    }
    return instance;
}
