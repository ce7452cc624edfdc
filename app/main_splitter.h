#pragma once
// The thin bar between a side pane and the editor view. Dragging it resizes
// the pane beside it live; an owner may refuse or change each proposed
// size; Escape ends the drag where it is. Its parent places its children
// itself, so each child that lies against an edge is marked with that edge
// (set_edge_align): the splitter looks for its neighbour among those.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

enum class TkqAlign { none, top, bottom, left, right, client };

// Which edge of its parent the widget lies against (none when unmarked).
void set_edge_align(QWidget *widget, TkqAlign align);
TkqAlign edge_align(const QWidget *widget);

struct TkqSplitStep {
    int split = 0; // pointer offset since the press, after the bounds
    int size = 0;  // the neighbour's proposed size
};

class TkqSplitter : public QWidget
{
public:
    // (sender, proposed size, accept): the handler may change the size or
    // refuse it.
    using CanResizeEvent = std::function<void(TkqSplitter *sender, int &new_size, bool &accept)>;

    explicit TkqSplitter(QWidget *parent);
    ~TkqSplitter() override;

    TkqAlign Align() const { return m_align; }
    void set_align(TkqAlign value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    int MinSize = 30;
    bool AutoSnap = true;
    CanResizeEvent OnCanResize;
    TkqNotifyEvent OnMoved;

    bool blurred() const { return m_blurred; }
    // Paints the theme's translucent backdrop picture instead of the colour.
    void set_blurred(bool blurred);
    void theme_changed();

    // The size step, free of widgets: the pointer at `at`, pressed at
    // `down`, beside a neighbour of `neighbour` size. The upper bound is
    // applied first and the lower one last, so a max_size below min_size
    // gives min_size. The split moves back by what the bounds took off.
    static TkqSplitStep compute_new_size(TkqAlign align, QPoint down, QPoint at, QSize neighbour, int min_size,
                                         int max_size);

    // The first visible, enabled child of the parent on the splitter's axis
    // whose bounds hold the point just outside the splitter's aligned side.
    QWidget *find_neighbour() const;

    bool dragging() const { return !m_control.isNull(); }
    QWidget *neighbour() const { return m_control; }
    int max_size() const { return m_max_size; }
    int new_size() const { return m_new_size; }
    int split() const { return m_split; }
    // Ends a running drag (the focus widget gets its keys back) and reports
    // OnMoved in every case.
    void end_drag();

protected:
    // True unless OnCanResize refuses; it may change the size.
    virtual bool ask_can_resize(int &size);
    // The owner's check, then the snap to 0 at or below the minimum.
    virtual bool accept_new_size(int &size);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track_pointer(QPoint at);
    void apply_new_size();
    int compute_max_size() const;
    void release_focus_widget();

    TkqAlign m_align = TkqAlign::left;
    TColor m_color = 0;
    QPointer<QWidget> m_active_control;
    QPointer<QWidget> m_control;
    QPoint m_down_pos;
    int m_max_size = 0;
    int m_new_size = 0;
    int m_old_size = -1;
    int m_split = 0;
    bool m_blurred = false;
    QImage m_bg;
};
