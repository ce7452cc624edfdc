#pragma once
// Moving a frameless window by one of its parts, as a title bar moves a
// framed one.

class QWidget;
class QPointF;

// Starts moving source's window after a press at the global position. The
// window system takes the move over where it can; otherwise (the offscreen
// platform, some window managers) the window follows the mouse's moves that
// source receives until a button is released.
// Returns true when the window system took it over.
bool start_window_move(QWidget *source, const QPointF &global_press_pos);
