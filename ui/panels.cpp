/*
 * Provides the kit's panels: a base panel that forwards form events to virtual hooks, a
 * translucent overlay, a rounded and a gradient panel, and a round picture view with an editable
 * avatar built on it. Apart from the overlay, the painted widgets build a full QImage in render(),
 * and paintEvent() only copies it to the screen, so the picture can also be obtained without
 * showing the widget. Setters store their value and call update(); nothing is drawn until the next
 * paint. Colours are TColor values with red in the lowest byte.
 */
#include "ui/panels.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "ui/window_move.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

TColor window_tcolor(const QWidget *widget)
{
    return qcolor_to_tcolor(widget->palette().color(QPalette::Window));
}

void copy_to_widget(QWidget *widget, const QImage &image)
{
    QPainter painter(widget);
    painter.drawImage(QPointF(0, 0), image);
}

} // namespace

// ---- TkqPanel ---------------------------------------------------------------

TkqPanel::TkqPanel(QWidget *owner) : QWidget(owner) {}

// Has to be called once the panel is constructed, because do_init() is virtual and would not reach
// the derived class from the constructor. m_inited is set last, so a resize during do_init()
// cannot place controls that are not all created yet.
void TkqPanel::init(QWidget *form)
{
    setAutoFillBackground(true);
    m_form = form;
    do_init();
    m_inited = true;
}

void TkqPanel::uninit()
{
    do_uninit();
}
void TkqPanel::place_controls()
{
    do_place_controls();
}
void TkqPanel::theme_changed()
{
    do_theme_changed();
}
void TkqPanel::ppi_changed()
{
    do_ppi_changed();
}
void TkqPanel::before_ppi_change()
{
    do_before_ppi_change();
}
void TkqPanel::after_ppi_changed()
{
    do_after_ppi_changed();
}

// Resizes before init() has finished place nothing; from then on each resize event lays the
// controls out again.
void TkqPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_inited)
        do_place_controls();
}

// ---- TkqAlphaPanel ----------------------------------------------------------

TkqAlphaPanel::TkqAlphaPanel(QWidget *owner) : QWidget(owner), m_color(window_tcolor(this))
{
    // Without tracking, Qt sends move events only while a button is held, and OnMouseMove would
    // miss plain hovering.
    setMouseTracking(true);
    // A child widget cannot be a translucent window of its own; an opacity
    // effect gives it and its children the same constant opacity.
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
}

// Values outside 0 to 255 are clamped: 300 becomes 255, fully opaque, and 128 gives an opacity of
// about 0.5. The effect covers child widgets as well, not just the fill.
void TkqAlphaPanel::set_alpha(int value)
{
    m_alpha = std::clamp(value, 0, 255);
    m_effect->setOpacity(m_alpha / 255.0);
}

void TkqAlphaPanel::set_color(TColor value)
{
    m_color = value;
    update();
}

void TkqAlphaPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kit_qcolor(m_color));
}

// Lets the parent react to a left press as if the panel were not there, for instance to start a
// drag. Other buttons are not passed on.
void TkqAlphaPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && parentWidget()) {
        // The parent sees the press first, at the same place in its own
        // coordinates.
        QWidget *parent = parentWidget();
        // Only the local position changes. A press at (5, 5) in a panel placed at (10, 20) reaches
        // the parent as (15, 25), while scene and global positions stay as they were. sendEvent()
        // delivers at once, so the copy may live on the stack.
        QMouseEvent copy(event->type(),
                         mapToParent(event->position()),
                         event->scenePosition(),
                         event->globalPosition(),
                         event->button(),
                         event->buttons(),
                         event->modifiers(),
                         event->pointingDevice());
        QCoreApplication::sendEvent(parent, &copy);
    }
    // Handled here: it must not reach the parent a second time.
    event->accept();
}

void TkqAlphaPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove) {
        const QPoint pos = event->position().toPoint();
        OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
    }
    QWidget::mouseMoveEvent(event);
}

void TkqAlphaPanel::enterEvent(QEnterEvent *event)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
    QWidget::enterEvent(event);
}

// ---- TkqRoundRectPanel ------------------------------------------------------

TkqRoundRectPanel::TkqRoundRectPanel(QWidget *owner) : QWidget(owner), m_color(window_tcolor(this))
{
    // Tells Qt not to clear the background first, which avoids flicker but obliges the paint to
    // cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TkqRoundRectPanel::set_parent_color(TColor value)
{
    m_parent_color = value;
    update();
}

void TkqRoundRectPanel::set_border_color(TColor value)
{
    m_border_color = value;
    update();
}

void TkqRoundRectPanel::set_round_corner(int value)
{
    m_round_corner = value;
    update();
}

void TkqRoundRectPanel::set_color(TColor value)
{
    m_color = value;
    update();
}

// With a parent colour set, that colour lies behind the corners and the rounded shape is filled
// separately. With clNone the buffer already has the panel's own colour, so the fill is skipped
// and the area outside the border has the same colour as the inside.
QImage TkqRoundRectPanel::render()
{
    QImage image = kit_paint_buffer(this, m_parent_color == clNone ? m_color : m_parent_color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Drawn with the half-pixel offset, which is Qt's own pixel grid.
    const QPainterPath path = round_rect_path(1, 1, width() - 2, height() - 2, 2.0 * m_round_corner);
    if (m_parent_color != clNone)
        painter.fillPath(path, kit_qcolor(m_color));
    painter.setPen(QPen(kit_qcolor(m_border_color), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    return image;
}

void TkqRoundRectPanel::paintEvent(QPaintEvent *)
{
    copy_to_widget(this, render());
}

// ---- TkqGradientPanel -------------------------------------------------------

QImage gradient_strip(TColor from_color, TColor to_color, int h)
{
    h = std::max(1, h);
    QImage strip(1, h, QImage::Format_RGB32);
    auto channel = [](TColor c, int shift) { return (c >> shift) & 0xFF; };
    for (int i = 0; i < h; ++i) {
        int rgb[3];
        // Byte k of a TColor is red, green, blue in that order, while qRgb() packs them the other
        // way round, so the channels are taken apart and reassembled.
        for (int k = 0; k < 3; ++k) {
            const int from = channel(from_color, 8 * k);
            const int to = channel(to_color, 8 * k);
            rgb[k] = std::clamp(from + round_half_even(static_cast<double>(to - from) * i / h), 0, 255);
        }
        strip.setPixel(0, i, qRgb(rgb[0], rgb[1], rgb[2]));
    }
    return strip;
}

TkqGradientPanel::TkqGradientPanel(QWidget *owner, QWidget *form)
    : QWidget(owner), m_from_color(0xFFFFFF), m_to_color(0x000000), m_form(form)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TkqGradientPanel::set_from_color(TColor value)
{
    update_color(value, m_to_color);
}
void TkqGradientPanel::set_to_color(TColor value)
{
    update_color(m_from_color, value);
}

// Both setters come through here so that the cached strip is always dropped; otherwise render()
// would go on drawing the old colours.
void TkqGradientPanel::update_color(TColor from_color, TColor to_color)
{
    m_from_color = from_color;
    m_to_color = to_color;
    m_cache = QImage();
    update();
}

QImage TkqGradientPanel::render()
{
    // The strip keeps the height of its first paint: a resize stretches it.
    if (m_cache.isNull())
        m_cache = gradient_strip(m_from_color, m_to_color, unscale_for_form(height(), m_form));
    // The strip was made in design pixels, so drawing it into the full rectangle also scales it up
    // to the form's density.
    QImage image = kit_paint_buffer(this, m_to_color);
    QPainter painter(&image);
    painter.drawImage(QRectF(0, 0, width(), height()), m_cache);
    return image;
}

void TkqGradientPanel::paintEvent(QPaintEvent *)
{
    copy_to_widget(this, render());
}

// The top band works like a title bar for moving the window. The base class ignores the event, so
// a press below the band goes on to the parent, while one inside is accepted here.
void TkqGradientPanel::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (!parentWidget())
        return;
    // 25 design pixels at the form's density: 25 at 96 ppi, 37.5 at 144.
    const qreal band = 25.0 * form_ppi(m_form) / 96.0;
    if (event->position().y() <= band) {
        event->accept();
        start_window_move(this, event->globalPosition());
    }
}

// ---- TkqRoundedImage --------------------------------------------------------

TkqRoundedImage::TkqRoundedImage(QWidget *owner) : QWidget(owner), m_color(window_tcolor(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// RGB32 has no alpha channel, so the stored picture is opaque.
QImage TkqRoundedImage::as_bitmap(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_RGB32);
}

void TkqRoundedImage::set_image(const QImage &picture)
{
    m_image = picture.isNull() ? QImage() : as_bitmap(picture);
    update();
}

void TkqRoundedImage::set_color(TColor value)
{
    m_color = value;
    update();
}

// Without a picture only the background is drawn; the early return also keeps the divisions below
// from meeting a zero size.
QImage TkqRoundedImage::render()
{
    QImage image = kit_paint_buffer(this, m_color);
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QBrush brush(m_image);
    // Width and height are scaled separately, so the picture fills the circle without keeping its
    // proportions: 200 x 100 in a 50 x 50 view is scaled by 0.25 and 0.5.
    brush.setTransform(QTransform::fromScale(static_cast<qreal>(width()) / m_image.width(),
                                             static_cast<qreal>(height()) / m_image.height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(QRectF(0, 0, width() - 1, height() - 1));
    return image;
}

void TkqRoundedImage::paintEvent(QPaintEvent *)
{
    copy_to_widget(this, render());
}

// ---- TkqAvatarView ----------------------------------------------------------

QImage darken_lower_third(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const int h = out.height();
    const int s = (h / 3) * 2;
    for (int a = s; a < h; ++a) {
        // When only one row is darkened the divisor would be zero, so that row simply takes 0.75.
        const double f = h - s - 1 > 0 ? 0.75 - (a - s) * 0.5 / (h - s - 1) : 0.75;
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(a));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = row[x];
            row[x] = qRgb(round_half_even(qRed(p) * f), round_half_even(qGreen(p) * f), round_half_even(qBlue(p) * f));
        }
    }
    return out;
}

TkqAvatarView::TkqAvatarView(QWidget *owner, QWidget *form) : TkqRoundedImage(owner), m_form(form)
{
    m_lbl_edit = new QLabel(this);
    m_lbl_edit->setAttribute(Qt::WA_TranslucentBackground);
    m_lbl_edit->setText(lang_res().get(QStringLiteral("edit_avatar")));
    QFont font = m_lbl_edit->font();
    set_default_ui_font(font);
    font.setPointSizeF(scale_float_to_form(m_form, 9));
    m_lbl_edit->setFont(font);
    m_lbl_edit->adjustSize();
    m_lbl_edit->hide();
    // The label lies over the lower part of the view and gets the mouse events there, so
    // eventFilter() has to catch clicks on it.
    m_lbl_edit->installEventFilter(this);
    // Must come after the label is created, because it changes the label's palette.
    set_text_color(0xFFFFFF);
}

TColor TkqAvatarView::text_color() const
{
    return m_text_color;
}

void TkqAvatarView::set_text_color(TColor value)
{
    m_text_color = value;
    QPalette palette = m_lbl_edit->palette();
    palette.setColor(QPalette::WindowText, kit_qcolor(value));
    m_lbl_edit->setPalette(palette);
}

// Prepares the plain and the darkened picture together, so hovering only swaps them. If the
// pointer is already over the view, the darkened one is used at once. A null picture clears all
// three.
void TkqAvatarView::set_image(const QImage &picture)
{
    m_image = QImage();
    m_normal_image = QImage();
    m_mouseon_image = QImage();
    if (!picture.isNull()) {
        m_normal_image = as_bitmap(picture);
        m_mouseon_image = darken_lower_third(m_normal_image);
        m_image = underMouse() ? m_mouseon_image : m_normal_image;
    }
    update();
}

void TkqAvatarView::enterEvent(QEnterEvent *event)
{
    m_image = m_mouseon_image;
    // A view not shown yet has had no resize event.
    place_label();
    m_lbl_edit->show();
    update();
    TkqRoundedImage::enterEvent(event);
}

void TkqAvatarView::leaveEvent(QEvent *event)
{
    m_image = m_normal_image;
    m_lbl_edit->hide();
    update();
    TkqRoundedImage::leaveEvent(event);
}

// Qt keeps sending events to the pressed widget while the button is held, so a release can lie
// outside it. The position check makes dragging off the view cancel the click.
void TkqAvatarView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    // Edges included.
    if (event->button() == Qt::LeftButton && p.x() >= 0 && p.y() >= 0 && p.x() <= width() && p.y() <= height()) {
        if (OnEdit)
            OnEdit(this);
        return;
    }
    TkqRoundedImage::mouseReleaseEvent(event);
}

// Positions are in the label's own coordinates here. Returning true stops the release, so it
// cannot also reach mouseReleaseEvent() and call OnEdit twice.
bool TkqAvatarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lbl_edit && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_lbl_edit->rect().contains(mouse->position().toPoint())) {
            if (OnEdit)
                OnEdit(this);
            return true;
        }
    }
    return TkqRoundedImage::eventFilter(watched, event);
}

void TkqAvatarView::resizeEvent(QResizeEvent *event)
{
    TkqRoundedImage::resizeEvent(event);
    place_label();
}

// Sets the font again because the form's density may have changed since the last call, and
// adjustSize() has to follow it before the size is used.
void TkqAvatarView::place_label()
{
    QFont font = m_lbl_edit->font();
    font.setPointSizeF(scale_float_to_form(m_form, 9));
    m_lbl_edit->setFont(font);
    m_lbl_edit->adjustSize();
    const int h = height();
    const int lower = (2 * h) / 3;
    // Centres the label in the darkened third. In a view 90 high the third starts at 60, and a
    // label 12 high goes to 60 + (30 - 12) / 2 = 69.
    m_lbl_edit->move((width() - m_lbl_edit->width()) / 2, lower + (h - lower - m_lbl_edit->height()) / 2);
}
