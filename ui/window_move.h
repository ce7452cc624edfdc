#pragma once
// Moving a frameless window by one of its parts, as a title bar moves a
// framed one.

#include <QtCore/QtGlobal>
#include <QtCore/qnamespace.h>

#include <functional>

class QObject;
class QPainter;
class QWidget;
class QPointF;
class QPoint;
class QSize;

// Starts moving source's window after a press at the global position: the
// window follows the pointer while the button is held, moved by the window
// system where it takes the move over, else by the mouse's moves that
// source receives. A press and release without a move moves nothing.
// on_end runs once the move is over (released, or taken over).
void start_window_move(QWidget *source, const QPointF &global_press_pos, std::function<void()> on_end = {});
// The same for sizing the window by those sides, which only the window
// system does: a press and release without a move sizes nothing.
void start_window_resize(QWidget *source, const QPointF &global_press_pos, Qt::Edges edges);

// The sides of a frameless window's resize band under a point of a window
// of that size: edge px from each border; none while maximized.
Qt::Edges frame_resize_edges(const QSize &size, const QPoint &pos, int edge, bool maximized);
// The pointer over a resize band of those sides.
Qt::CursorShape frame_edge_cursor(Qt::Edges edges);

// Calls on_change when the window moves to another screen or its screen's
// density changes, until the returned watcher (a child of window) is freed.
// The window needs its native window (winId) first.
QObject *watch_window_density(QWidget *window, std::function<void()> on_change);

// Fills a frameless window with its background and, unless maximized, draws
// its 1 px border in the given colour.
void paint_frameless_window(QWidget *window, QPainter &p, quint32 border_rgba);
