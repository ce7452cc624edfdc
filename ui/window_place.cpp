#include "ui/window_place.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace {

xcb_connection_t *x11_connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Where the server has the window's top-left corner, in device pixels; none
// while the window is not viewable (the manager maps its frame only once it
// stands in its place).
std::optional<QPoint> server_place(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_get_window_attributes_cookie_t attributes_cookie = xcb_get_window_attributes(connection, window);
    const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(connection, window);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, attributes_cookie, nullptr), &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, geometry_cookie, nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry)
        return std::nullopt;
    const xcb_translate_coordinates_cookie_t cookie =
        xcb_translate_coordinates(connection, window, geometry->root, 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection, cookie, nullptr), &std::free);
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

class TrueWindowPlace : public QObject
{
public:
    TrueWindowPlace(QWindow *window, xcb_connection_t *connection)
        : QObject(window), m_window(window), m_connection(connection)
    {
        setObjectName(name());
        m_armed = window->isVisible();
        window->installEventFilter(this);
    }

    static QString name() { return QStringLiteral("nivra_true_window_place"); }

    // Runs now (queued) when the place is known, else once it is.
    void when_placed(QObject *context, std::function<void()> proc)
    {
        m_waiting.append({QPointer<QObject>(context), std::move(proc)});
        if (!m_armed && m_window->isExposed())
            run_waiting();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            m_armed = true;
        } else if (event->type() == QEvent::Expose && m_armed && m_window->isExposed()) {
            // The configure events sent before the window was mapped are
            // handled by now.
            m_armed = !correct();
            if (!m_armed)
                run_waiting();
        }
        return false;
    }

private:
    // false: the window is not yet viewable (Qt exposes it when it is mapped
    // inside the manager's frame, before the frame is placed and shown).
    bool correct()
    {
        if (m_window->parent() || !m_window->handle())
            return true;
        const std::optional<QPoint> native = server_place(m_connection, xcb_window_t(m_window->winId()));
        if (!native)
            return false;
        // Device pixels to Qt's: a screen's top-left is the same in both.
        const qreal dpr = m_window->devicePixelRatio();
        const QPoint origin = m_window->screen() ? m_window->screen()->geometry().topLeft() : QPoint();
        const QPoint place(origin.x() + int(std::lround((native->x() - origin.x()) / dpr)),
                           origin.y() + int(std::lround((native->y() - origin.y()) / dpr)));
        const QPoint known = m_window->geometry().topLeft();
        // Rounding at a fractional ratio is no stale place.
        const int slack = dpr == 1.0 ? 0 : 1;
        if (std::abs(place.x() - known.x()) > slack || std::abs(place.y() - known.y()) > slack) {
            // Qt takes the place at once; its configure request to where
            // the window stands moves nothing, and the manager confirms it.
            m_window->setPosition(place);
        }
        return true;
    }

    void run_waiting()
    {
        for (auto &[context, proc] : std::exchange(m_waiting, {}))
            if (context)
                QMetaObject::invokeMethod(context.data(), std::move(proc), Qt::QueuedConnection);
    }

    QWindow *m_window;
    xcb_connection_t *m_connection;
    bool m_armed = false;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

// Elsewhere than X11: the first exposure after the show is the place.
class ExposedOnce : public QObject
{
public:
    ExposedOnce(QWindow *window, QObject *context, std::function<void()> proc)
        : QObject(window), m_window(window), m_context(context), m_proc(std::move(proc))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_window->isExposed()) {
            if (m_context)
                QMetaObject::invokeMethod(m_context.data(), std::move(m_proc), Qt::QueuedConnection);
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWindow *m_window;
    QPointer<QObject> m_context;
    std::function<void()> m_proc;
};

} // namespace

void keep_window_place_true(QWindow *window)
{
    if (!window)
        return;
    xcb_connection_t *connection = x11_connection();
    if (!connection || window->findChild<QObject *>(TrueWindowPlace::name(), Qt::FindDirectChildrenOnly))
        return;
    new TrueWindowPlace(window, connection);
}

void when_window_placed(QWindow *window, QObject *context, std::function<void()> proc)
{
    if (!window || !context || !proc)
        return;
    if (x11_connection()) {
        keep_window_place_true(window);
        if (QObject *place = window->findChild<QObject *>(TrueWindowPlace::name(), Qt::FindDirectChildrenOnly)) {
            static_cast<TrueWindowPlace *>(place)->when_placed(context, std::move(proc));
            return;
        }
    }
    if (window->isExposed()) {
        QMetaObject::invokeMethod(context, std::move(proc), Qt::QueuedConnection);
        return;
    }
    new ExposedOnce(window, context, std::move(proc));
}
