/*
 * Draws thin scroll bars over their owner's content, which appear on scrolling and are hidden
 * again by a timer. The owner reports its position through start_showing, which notes the time,
 * shows the bar if the content overflows and starts the timer. render gets the thumb from the free
 * functions and keeps its rectangle in m_drag_rect, so the mouse handlers test against the thumb
 * as last rendered. A drag does not move the thumb itself: the new position goes to
 * on_dragging_scroll, and the thumb follows with the next start_showing.
 */
#include "ui/scroll_bars.h"

#include "core/delay.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Bars time out only at a tick, so they can stay up to about one tick longer than the times below.
constexpr int kTimerMs = 500;
// The vertical and horizontal bars stay at least this long after the last
// start_showing; the editor bar a little longer and regardless of hover.
constexpr uint64_t kShowMs = 1000;
constexpr uint64_t kEditorShowMs = 1499;

QColor thumb_color()
{
    return kit_qcolor(kScrollThumbColor);
}

} // namespace

// Example: extent 400, content 1600 and offset 600 give a length of 400 * 400 / 1600 = 100 and a
// start of 600 * 300 / 1200 = 150. At the last offset, 1200, the start is 300 and the thumb ends
// exactly at 400.
TkqThumb scroll_bar_thumb(int extent, int content, int offset, int min_length)
{
    TkqThumb thumb;
    if (content <= 0 || extent <= 0)
        return thumb;
    // The product is taken in 64 bits, as the square of an extent above 46340 no longer fits an
    // int.
    thumb.length = std::max(int(qint64(extent) * extent / content), min_length);
    if (content > extent)
        thumb.start = int(std::trunc(double(offset) * (extent - thumb.length) / (content - extent)));
    return thumb;
}

// Turns pointer travel into content travel. With extent 400 and content 1600 the track is 300 and
// each pixel stands for 1200 / 300 = 4, so 10 pixels from offset 600 give 640. The result is not
// limited to the valid range: 10 pixels back from offset 0 give -40.
int scroll_bar_drag_offset(int extent, int content, int press_pos, int press_offset, int pos)
{
    if (content <= 0)
        return press_offset;
    const double track = extent - double(extent) * extent / content;
    if (track <= 0)
        return press_offset;
    return int(std::trunc((pos - press_pos) * double(content - extent) / track)) + press_offset;
}

TkqThumb rve_scroll_bar_thumb(int height, int doc_height, int max, int pos, int min_length, int ppi)
{
    TkqThumb thumb;
    thumb.length = doc_height > 0 ? int(qint64(height) * height / doc_height) : 0;
    // The limit grows with the resolution: 40 pixels at 96 ppi, 60 at 144. An empty document has
    // length 0 and so gets min_length too.
    if (thumb.length < 40.0 * ppi / 96.0)
        thumb.length = min_length;
    // pos runs up to max, in units independent of the document's height: with height 400, length
    // 100 and max 120, pos 60 starts the thumb at 150 and pos 120 at 300.
    if (max > 0)
        thumb.start = int(std::trunc(double(pos) * (height - thumb.length) / max));
    return thumb;
}

int rve_scroll_bar_drag_pos(int height, int doc_height, int max, int grab_y, int y, int fallback)
{
    if (doc_height <= 0)
        return fallback;
    const int track = height - int(qint64(height) * height / doc_height);
    if (track <= 0)
        return fallback;
    // grab_y is the pointer's distance from the thumb's top, so y - grab_y is where the top should
    // go. With a track of 300 and max 120, y 170 and grab_y 20 give 150 * 120 / 300 = 60.
    return int(std::trunc(double(y - grab_y) * max / track));
}

QImage library_mask_picture()
{
    QString name = colors().library_mask();
    if (is_win10_1803_or_later())
        name += QStringLiteral("_win11");
    const std::optional<QPixmap> picture = TkqImages::load_image_original(name);
    // A picture that fails to load becomes a null image, which render tests for and leaves out.
    return picture ? picture->toImage() : QImage();
}

// ---- TkqOverlayBar ----------------------------------------------------------

TkqOverlayBar::TkqOverlayBar(QWidget *owner, QWidget *form) : QWidget(owner), m_form(form)
{
    // With these attributes Qt clears nothing behind the bar, so render has to cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    m_timer = new TkqKitTimer(
        kTimerMs, [this] { on_timer(); }, this);
}

TkqOverlayBar::~TkqOverlayBar() = default;

void TkqOverlayBar::set_color(TColor value)
{
    m_color = value;
    update();
}

bool TkqOverlayBar::pointer_on_bar() const
{
    // Asks for the cursor's place at the moment of the call, so no enter or leave events need
    // tracking.
    const QPoint p = mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height();
}

void TkqOverlayBar::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
}

// ---- TkqAxisBar -------------------------------------------------------------

TkqAxisBar::TkqAxisBar(QWidget *owner, QWidget *form, bool vertical) : TkqOverlayBar(owner, form), m_vertical(vertical)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    // No layout manages the bar; it watches its owner's resizes to stay at the edge.
    if (owner)
        owner->installEventFilter(this);
    ppi_changed();
}

TkqAxisBar::~TkqAxisBar()
{
    if (QWidget *owner = parentWidget())
        owner->removeEventFilter(this);
}

void TkqAxisBar::align()
{
    const QWidget *owner = parentWidget();
    if (!owner)
        return;
    const QRect area = owner->contentsRect();
    // QRect::right() is the last pixel inside, hence the + 1: an area 300 wide from 0 has right()
    // 299, and a bar of 8 goes to 292.
    if (m_vertical)
        setGeometry(area.right() + 1 - width(), area.top(), width(), area.height());
    else
        setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height());
}

int TkqAxisBar::parent_extent() const
{
    const QWidget *owner = parentWidget();
    // -1 stands for no owner, which content_overflows must tell apart from an owner of size 0.
    return owner ? (m_vertical ? owner->height() : owner->width()) : -1;
}

bool TkqAxisBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange))
        align();
    // The event is passed on, not swallowed, as the owner still has to handle its own resize.
    return TkqOverlayBar::eventFilter(watched, event);
}

void TkqAxisBar::start_showing(int offset)
{
    m_offset = offset;
    // A start time of 0 means idle, so it must be set before update_visibility, which would hide
    // the bar otherwise.
    m_start_time = tick_count();
    update_visibility();
    m_timer->set_enabled(true);
}

void TkqAxisBar::ppi_changed()
{
    if (m_vertical)
        resize(scale(8), height());
    else
        resize(width(), scale(8));
    // The thickness has to be set first, as align places the bar by its own size.
    align();
}

void TkqAxisBar::update_visibility()
{
    if (m_start_time > 0 && content_overflows()) {
        raise();
        show();
        update();
    } else {
        hide();
    }
}

void TkqAxisBar::on_timer()
{
    if (m_start_time > 0) {
        // The pointer on the bar, a recent start_showing or a running drag keeps it up. Once none
        // holds, the timer stops and the cleared start time makes update_visibility hide the bar.
        if (pointer_on_bar() || tick_count() - m_start_time < kShowMs || m_mousedown) {
            update_visibility();
            return;
        }
    }
    m_timer->set_enabled(false);
    m_start_time = 0;
    update_visibility();
}

void TkqAxisBar::mousePressEvent(QMouseEvent *event)
{
    const int pos = along(event->position());
    const int first = m_vertical ? m_drag_rect.top() : m_drag_rect.left();
    const int length = m_vertical ? m_drag_rect.height() : m_drag_rect.width();
    if (event->button() == Qt::LeftButton && first <= pos && pos <= first + length) {
        // The whole drag is computed from this fixed start, so rounding does not add up from move
        // to move.
        m_mousedown_pos = pos;
        m_mousedown_offset = m_offset;
        m_mousedown = true;
        return;
    }
    TkqOverlayBar::mousePressEvent(event);
}

void TkqAxisBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mousedown && on_dragging_scroll) {
        on_dragging_scroll(
            this,
            scroll_bar_drag_offset(extent(), m_content, m_mousedown_pos, m_mousedown_offset, along(event->position())));
        return;
    }
    TkqOverlayBar::mouseMoveEvent(event);
}

void TkqAxisBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button starts a drag, so releasing another one leaves it running.
    if (event->button() == Qt::LeftButton)
        m_mousedown = false;
    TkqOverlayBar::mouseReleaseEvent(event);
}

bool TkqAxisBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // A one-finger pan: every move but the first and the last drags.
        auto *touch = static_cast<QTouchEvent *>(event);
        // Qt sends the later updates of a touch only if its begin was accepted.
        event->accept();
        if (touch->points().size() != 1)
            return true;
        const int pos = along(touch->points().first().position());
        if (event->type() == QEvent::TouchUpdate && on_dragging_scroll)
            on_dragging_scroll(this,
                               scroll_bar_drag_offset(extent(), m_content, m_mousedown_pos, m_mousedown_offset, pos));
        // Unlike the mouse, each touch event becomes the start of the next step: an update adds
        // just the travel since the last one to the current offset.
        m_mousedown_pos = pos;
        m_mousedown_offset = m_offset;
        return true;
    }
    default:
        return TkqOverlayBar::event(event);
    }
}

// ---- TkqScrollBar -----------------------------------------------------------

TkqScrollBar::TkqScrollBar(QWidget *owner, QWidget *form) : TkqAxisBar(owner, form, true) {}

void TkqScrollBar::set_content_height(int value)
{
    m_content = value;
    update_visibility();
}

void TkqScrollBar::set_parent_height(int value)
{
    m_parent_height = value;
    update_visibility();
}

bool TkqScrollBar::content_overflows() const
{
    const int owner = parent_extent();
    // Either limit is enough: with content 400 and an owner of 500, a parent height of 300 still
    // shows the bar. A parent height of 0 counts as not set.
    return (m_parent_height > 0 && m_parent_height < m_content) || (owner >= 0 && owner < m_content);
}

void TkqScrollBar::set_blur(bool value)
{
    m_blur = value;
    theme_changed();
}

void TkqScrollBar::theme_changed()
{
    // Loaded here and kept, so that painting need not fetch the picture each time.
    m_bg = m_blur ? library_mask_picture() : QImage();
    update();
}

QImage TkqScrollBar::render()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter p(&image);
    if (m_blur && !m_bg.isNull())
        p.drawImage(QRectF(0, 0, width(), height()), m_bg);
    const TkqThumb thumb = scroll_bar_thumb(height(), m_content, m_offset, scale(40));
    // The grab area spans the full width, though the thumb is drawn with an inset on both sides.
    m_drag_rect = QRect(0, thumb.start, width(), thumb.length);
    p.setRenderHint(QPainter::Antialiasing);
    const int inset = scale(1);
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, thumb.start, width() - 2 * inset, thumb.length), 2 * inset, 2 * inset);
    p.fillPath(path, thumb_color());
    return image;
}

// ---- TkqHScrollBar ----------------------------------------------------------

TkqHScrollBar::TkqHScrollBar(QWidget *owner, QWidget *form) : TkqAxisBar(owner, form, false) {}

void TkqHScrollBar::set_content_width(int value)
{
    m_content = value;
    update_visibility();
}

bool TkqHScrollBar::content_overflows() const
{
    const int owner = parent_extent();
    return owner >= 0 && owner < m_content;
}

QImage TkqHScrollBar::render()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter p(&image);
    const TkqThumb thumb = scroll_bar_thumb(width(), m_content, m_offset, scale(40));
    m_drag_rect = QRect(thumb.start, 0, thumb.length, height());
    p.setRenderHint(QPainter::Antialiasing);
    // An outline in the bar's own colour leaves a thin margin around the thumb.
    p.setPen(QPen(kit_qcolor(m_color), 1));
    p.setBrush(thumb_color());
    const qreal r = scale(6) / 2.0;
    p.drawRoundedRect(QRectF(thumb.start + 0.5, 0.5, thumb.length - 1, height() - 1), r, r);
    return image;
}

// ---- TkqRVEScrollBar --------------------------------------------------------

TkqRVEScrollBar::TkqRVEScrollBar(QWidget *owner, QWidget *form) : TkqOverlayBar(owner, form)
{
    resize(scale(8), height());
}

void TkqRVEScrollBar::start_showing(int doc_height, int max, int pos)
{
    m_start_time = tick_count();
    m_doc_height = doc_height;
    m_max = max;
    m_pos = pos;
    // Comes after the fields are stored, as it decides by the start time and the document height.
    update_scrollbar(y(), height());
    m_timer->set_enabled(true);
}

void TkqRVEScrollBar::update_scrollbar(int top, int height)
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    raise();
    // In a window the contents margin on the right stays free; in other owners the bar is placed
    // from the full width.
    const int owner_width = owner->isWindow() ? owner->contentsRect().right() + 1 : owner->width();
    setGeometry(owner_width - width() - m_right_margin, top, width(), height);
    // The bar's height stands for the visible height: at 300, a document of 300 keeps it hidden
    // and one of 301 shows it.
    if (m_start_time > 0 && height < m_doc_height) {
        raise();
        show();
        update();
    } else {
        hide();
    }
}

void TkqRVEScrollBar::reset()
{
    // The timer is left alone; its next tick finds no start time and stops it.
    m_start_time = 0;
    m_doc_height = m_max = m_pos = 0;
    hide();
    update();
}

void TkqRVEScrollBar::set_right_margin(int value)
{
    m_right_margin = value;
    update_scrollbar(y(), height());
}

void TkqRVEScrollBar::on_timer()
{
    if (m_start_time > 0) {
        // Ticks at about 500 and 1000 ms are below the limit, one at 1500 is past it. A drag holds
        // the bar however long it lasts.
        if (tick_count() - m_start_time > kEditorShowMs && !m_mousedown) {
            m_timer->set_enabled(false);
            m_start_time = 0;
        }
    } else {
        m_timer->set_enabled(false);
        m_start_time = 0;
    }
    update_scrollbar(y(), height());
}

QImage TkqRVEScrollBar::render()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter p(&image);
    const TkqThumb thumb =
        rve_scroll_bar_thumb(height(), m_doc_height, m_max, m_pos, scale(40), m_form ? form_ppi(m_form) : 96);
    m_drag_rect = QRect(0, thumb.start, width(), thumb.length);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit_qcolor(m_color), 1));
    p.setBrush(thumb_color());
    const qreal r = scale(6) / 2.0;
    p.drawRoundedRect(QRectF(0.5, thumb.start + 0.5, width() - 1, thumb.length - 1), r, r);
    return image;
}

void TkqRVEScrollBar::mousePressEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    if (event->button() == Qt::LeftButton && m_drag_rect.top() <= y && y <= m_drag_rect.top() + m_drag_rect.height()) {
        // Keeping the distance to the thumb's top stops the thumb from jumping to the pointer when
        // the drag begins.
        m_mousedown_yy = y - m_drag_rect.top();
        m_mousedown_pos = m_pos;
        m_mousedown = true;
        return;
    }
    TkqOverlayBar::mousePressEvent(event);
}

void TkqRVEScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mousedown && on_dragging_scroll) {
        // The current position is the fallback, so a thumb without room to move reports no change.
        on_dragging_scroll(
            this,
            rve_scroll_bar_drag_pos(height(), m_doc_height, m_max, m_mousedown_yy, int(event->position().y()), m_pos));
        return;
    }
    TkqOverlayBar::mouseMoveEvent(event);
}

void TkqRVEScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mousedown = false;
    TkqOverlayBar::mouseReleaseEvent(event);
}
