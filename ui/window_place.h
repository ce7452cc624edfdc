#pragma once
// Keeps the toolkit's idea of where a top-level window stands true on X11.
//
// Qt's X11 backend takes a top-level window's place from a real configure
// event by asking the server where the window is at the moment it handles
// the event. A window moved just before it is shown (a form centring itself
// on its parent) has such an event queued; when Qt handles it after the
// window manager has put the window into its new frame, still at the
// screen's corner, but before the frame moves to its place, Qt learns the
// corner. The manager sends no synthetic event afterwards, since from its
// view the window stands where it asked to be, so Qt keeps the corner until
// the window moves again: mapToGlobal is off by the window's place and
// popups open away from their boxes.

#include <functional>

class QObject;
class QWindow;

// From now on, at the first exposure after each show, the place the server
// reports is handed back to Qt when Qt's differs. Nothing on other window
// systems; once per window is enough (later calls do nothing).
void keep_window_place_true(QWindow *window);

// Runs proc from the event loop once the shown window is exposed and, on
// X11, Qt knows its true place (after the correction above), so that what
// is placed by mapToGlobal then (an editor over a node) lands on the
// window. Dropped when context goes first.
void when_window_placed(QWindow *window, QObject *context, std::function<void()> proc);
