/*
 * Moves or resizes a window from a press on one of its widgets, and helps draw and track frameless
 * windows. start_window_move() and start_window_resize() both go through start_window_drag(),
 * which attaches a TkqWindowMover to the source widget as an event filter. The mover waits for
 * real pointer travel, then offers the drag to the window system; a move that is declined is
 * carried out here, a resize is not. frame_resize_edges() supplies the sides for a resize and
 * frame_edge_cursor() the matching pointer.
 */
#include "ui/window_move.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <utility>

namespace {

// Follows the press until the release. The window system is asked to take
// the move over only once the pointer has moved with the button held: asked
// at the press, a window manager that gets the request after a quick click
// has let go (openbox) moves the window with the pointer until the next
// click, and the keys typed meanwhile go nowhere.
class TkqWindowMover : public QObject
{
public:
    // The mover is a child of source, so it dies with it, and in that case on_end is not run. Both
    // the press point and the window position are kept, as later positions are computed from them.
    TkqWindowMover(QWidget *source, QPointF press_pos, Qt::Edges edges, std::function<void()> on_end)
        : QObject(source), m_window(source->window()), m_press_pos(press_pos), m_start_pos(source->window()->pos()),
          m_edges(edges), m_on_end(std::move(on_end))
    {
        source->installEventFilter(this);
    }

    // Ends the drag from whichever path gets there first. Deletion is deferred because this
    // usually runs inside the mover's own eventFilter(), and on_end is taken out before it is
    // called so that it cannot run twice.
    void finish()
    {
        if (auto *source = qobject_cast<QWidget *>(parent()))
            source->removeEventFilter(this);
        deleteLater();
        if (auto on_end = std::exchange(m_on_end, nullptr))
            on_end();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_window || !(mouse->buttons() & Qt::LeftButton)) {
                // The release went elsewhere: the move is over.
                finish();
                return false;
            }
            const QPointF delta = mouse->globalPosition() - m_press_pos;
            if (!m_moving) {
                // With a drag distance of 10, a pointer 3 right and 4 down (7 in all) is still a
                // click, while 6 right and 5 down (11) starts the drag.
                if (delta.manhattanLength() < QApplication::startDragDistance())
                    return true;
                m_moving = true;
                // Null until the widget has a native window, in which case the window system
                // cannot be asked.
                QWindow *handle = m_window->windowHandle();
                const bool shown = handle && m_window->isVisible();
                if (m_edges) {
                    // Sizing is the window system's alone.
                    if (shown)
                        handle->startSystemResize(m_edges);
                    finish();
                    return true;
                }
                // On refusal control falls through to the manual move below; m_moving is already
                // set, so later moves do not ask again.
                if (shown && handle->startSystemMove()) {
                    finish();
                    return true;
                }
            }
            // Measured from the press, not the last event, so rounding does not add up: a window
            // at (100, 50) pressed at (400, 60) with the pointer now at (430, 55) goes to (130,
            // 45).
            m_window->move(m_start_pos + delta.toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease:
            finish();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    QPointer<QWidget> m_window;
    QPointF m_press_pos;
    QPoint m_start_pos;
    Qt::Edges m_edges;
    std::function<void()> m_on_end;
    bool m_moving = false;
};

} // namespace

namespace {

void start_window_drag(QWidget *source, const QPointF &global_press_pos, Qt::Edges edges, std::function<void()> on_end)
{
    if (!source)
        return;
    // One mover per source: a second press replaces the first.
    for (QObject *child : source->children()) {
        if (auto *old = dynamic_cast<TkqWindowMover *>(child)) {
            source->removeEventFilter(old);
            old->setParent(nullptr);
            old->finish();
        }
    }
    // Owned by source, and deletes itself through finish() when the drag ends.
    new TkqWindowMover(source, global_press_pos, edges, std::move(on_end));
}

} // namespace

void start_window_move(QWidget *source, const QPointF &global_press_pos, std::function<void()> on_end)
{
    // Empty edges are what make the mover take its move branch instead of the resize one.
    start_window_drag(source, global_press_pos, {}, std::move(on_end));
}

void start_window_resize(QWidget *source, const QPointF &global_press_pos, Qt::Edges edges)
{
    start_window_drag(source, global_press_pos, edges, {});
}

// Expects pos in the window's own coordinates. For a width of 200 and an edge of 6, x from 0 to 5
// is the left side and 194 to 199 the right; a point in a corner gets two sides.
Qt::Edges frame_resize_edges(const QSize &size, const QPoint &pos, int edge, bool maximized)
{
    if (maximized)
        return {};
    Qt::Edges edges;
    if (pos.x() < edge)
        edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - edge)
        edges |= Qt::RightEdge;
    if (pos.y() < edge)
        edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - edge)
        edges |= Qt::BottomEdge;
    return edges;
}

// Corners are compared whole and first, since the single-side tests below would also match them.
Qt::CursorShape frame_edge_cursor(Qt::Edges edges)
{
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

QObject *watch_window_density(QWidget *window, std::function<void()> on_change)
{
    auto *watcher = new QObject(window);
    QWindow *handle = window->windowHandle();
    // Without a native window there is nothing to connect to, so the watcher returned here never
    // calls on_change.
    if (!handle)
        return watcher;
    // Shared by the copies of the lambda, so that each of them replaces the same connection and
    // only the current screen's density is followed.
    auto dpi = std::make_shared<QMetaObject::Connection>();
    const auto watch = [watcher, dpi, on_change](QScreen *s) {
        QObject::disconnect(*dpi);
        if (s)
            *dpi = QObject::connect(s, &QScreen::logicalDotsPerInchChanged, watcher, on_change);
    };
    QObject::connect(handle, &QWindow::screenChanged, watcher, [watch, on_change](QScreen *s) {
        watch(s);
        on_change();
    });
    // Connects to the present screen without calling on_change, so the caller has to take the
    // first reading itself.
    watch(handle->screen());
    return watcher;
}

void paint_frameless_window(QWidget *window, QPainter &p, quint32 border_rgba)
{
    p.fillRect(window->rect(), window->palette().color(QPalette::Window));
    if (window->isMaximized())
        return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor::fromRgba(border_rgba));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the minus
    // one: at a width of 200 the right line falls on column 199, the last one visible.
    p.drawRect(QRect(0, 0, window->width() - 1, window->height() - 1));
}
