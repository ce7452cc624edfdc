#pragma once
// The base of every custom-painted, vertically scrolling view. Each paint
// renders the whole client area into a fresh off-screen image and copies it
// in one go; the descendant paints through paint_content with the drawing
// operations below, which shift content rows by the scroll offset and clip
// what they draw at the lines of the two fixed bands (a header and a footer
// that do not scroll). The view owns its overlay scroll bar (unless made
// without one), the wheel and touch-pan scrolling and the offset's clamping.
//
// Views are made through Create, which ends construction with init_view.
// A derived view whose done_view matters calls uninit_view first in its own
// destructor (the base destructor cannot reach it any more).

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <utility>

class QPainter;
class QPainterPath;
class QPixmap;
class TkqScrollBar;

// The offset rules, for a view with these heights: the largest offset, and
// a wanted offset clamped to it and to 0.
int base_view_max_offset(int content_height, int fixed_header, int fixed_footer, int client_height);
int base_view_clamp_offset(int value, int content_height, int fixed_header, int fixed_footer, int client_height);

// Where a scrolled shape lies against the scroll area (client rows
// [top_line, bottom_line)).
enum class TkqBandPlace { inside, cut_at_header, cut_at_footer, cut_at_both, outside };
TkqBandPlace band_place(int top, int bottom, int top_line, int bottom_line);

class TkqBaseView : public QWidget
{
public:
    template <class View, class... Args>
    static View *Create(QWidget *owner, QWidget *form, Args &&...args)
    {
        View *view = new View(owner, form, std::forward<Args>(args)...);
        view->finish_create();
        return view;
    }

    // scrolls false: a view that never scrolls gets no scroll bar
    // (scroll_bar() is null), as the many bubbles of a chat.
    TkqBaseView(QWidget *owner, QWidget *form, bool scrolls = true);
    ~TkqBaseView() override;

    void place_controls();
    void theme_changed();
    void ppi_changed();
    bool blurred() const { return m_blurred; }
    void set_blurred(bool blurred);
    bool control_loaded() const { return m_loaded; }
    void set_loaded(bool value);
    bool no_show_scrollbar() const { return m_no_show_scrollbar; }
    void set_no_show_scrollbar(bool value) { m_no_show_scrollbar = value; }
    int top_offset() const { return m_top_offset; }
    void set_top_offset(int value);
    int content_height() const { return m_content_height; }
    void begin_update();
    void end_update();
    // r in client coordinates.
    void make_rect_visible(const QRect &r);
    int fixed_header() const { return m_fixed_header; }
    void set_fixed_header(int h);
    int fixed_footer() const { return m_fixed_footer; }
    void set_fixed_footer(int h);
    void update_content_height();
    int scale(int px) const { return kit_scale(m_form, px); }
    bool disable_mouse_wheel() const { return m_disable_mouse_wheel; }
    void set_disable_mouse_wheel(bool value) { m_disable_mouse_wheel = value; }
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    TkqScrollBar *scroll_bar() const { return m_scrollbar; }
    QWidget *form() const { return m_form.data(); }
    // The largest offset now.
    int max_offset() const;
    // Runs done_view once; derived destructors call it first.
    void uninit_view();

    // One flag for every view: a modal dialog opened from a view is showing,
    // or closed less than 150 ms ago (its closing click must not act).
    static void begin_showing_dlg();
    static void end_showing_dlg();
    static bool is_showing_dlg();

    // The view as it paints now, into a new image.
    QImage render();

    // ---- Drawing, valid inside paint_content ----------------------------
    // in_header / in_footer: fixed placement (client coordinates, no
    // scrolling, no clipping); otherwise y is a content row.

    // The painter on the current buffer; null outside paint_content.
    QPainter *paint_canvas() const { return m_painter; }
    // Fills the image with the view's background (any time).
    void fill_background32(QImage &bitmap) const;
    void clear_rect(const QRect &rect);
    void fill_rect(const QRect &rect, TColor color);
    void draw_text(const QString &text, const QFont &font, TColor color, int alpha, const QRect &rect, bool center_h,
                   bool center_v);
    void draw_bitmap32(const QImage &bitmap, int x, int y, bool in_header, bool in_footer);
    void draw_graphic(const QPixmap &picture, int x, int y, TColor back_color, int back_alpha, bool in_header,
                      bool in_footer);
    void draw_line(QPointF p1, QPointF p2, TColor color, int alpha, bool in_header, bool in_footer, qreal width);
    void fill_round_rect(const QRect &rect, TColor color, int alpha, int radius, bool in_header, bool in_footer,
                         bool antialiased = true);
    void frame_round_rect(const QRect &rect, TColor color, int alpha, int radius, qreal pen_width, bool in_header,
                          bool in_footer, bool antialiased = true);
    // Returns the line's height through out_height.
    void draw_scrolled_text(const QString &text, const QFont &font, TColor color, int alpha, int x, int y, int width,
                            int &out_height, TColor back_color, int back_alpha, bool in_header, bool in_footer);
    void draw_scrolled_text_aligned(const QString &text, const QFont &font, TColor color, int alpha, const QRect &rect,
                                    TColor back_color, int back_alpha, bool in_header, bool in_footer, bool center_h);
    // Any time; false for an empty rect.
    bool measure_text(const QString &text, const QFont &font, const QRect &rect, bool center_h, bool allow_wrapping,
                      QSize &out_size) const;

protected:
    // Hooks.
    virtual void init_view(QWidget *form) {}
    virtual void done_view() {}
    // Paints the visible area and returns the content's height (without the
    // bands and the bottom padding).
    virtual int paint_content() { return 0; }
    virtual int measure_content() { return 0; }
    virtual void layout_content() {}
    virtual void apply_theme() {}
    virtual void apply_ppi() {}
    virtual void double_click() {}
    virtual void mouse_down(int x, int y, bool left, bool ctrl, bool shift) {}
    virtual void mouse_up(int x, int y, bool left, bool ctrl, bool shift) {}
    virtual void mouse_move(int x, int y) {}
    virtual void mouse_enter() {}
    virtual void mouse_leave() {}
    virtual void view_scrolled() {}
    virtual void before_resize() {}
    virtual int wheel_step() { return scale(10); }

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    bool m_mousedown = false;

private:
    // 1 + the dialogs begun when this view last took a press; 0 after a release.
    quint64 m_press_after_dialog = 0;
    void finish_create();
    // Renders into a fresh buffer; returns paint_content's height.
    QImage paint_buffer(int &content);
    // y shifted into client rows unless fixed.
    int shift(int y, bool fixed) const { return fixed ? y : y - m_top_offset; }
    int scroll_top() const { return m_fixed_header; }
    int scroll_bottom() const { return height() - m_fixed_footer; }
    // Clips the painter to the scroll area for a shape from top to bottom
    // (client rows); false when nothing of it shows.
    bool clip_scrolled(QPainter &p, int top, int bottom);
    // A rounded shape in client rows, its visible part only: cut straight
    // where a band line crosses it; empty when nothing of it shows.
    QPainterPath scrolled_shape(const QRect &rect, qreal radius, bool fixed, qreal inset) const;
    void scrolled_to(int offset, bool move_mouse, QPointF client_pos);
    void drag_scroll(int value);

    int m_top_offset = 0;
    int m_updating = 0;
    int m_last_height = 0;
    bool m_inited = false;
    bool m_loaded = false;
    int m_content_height = 0;
    int m_fixed_header = 0;
    int m_fixed_footer = 0;
    bool m_no_show_scrollbar = false;
    TkqScrollBar *m_scrollbar = nullptr;
    bool m_destroying = false;
    QPointer<QWidget> m_form;
    bool m_disable_mouse_wheel = false;
    QImage m_bg;
    bool m_blurred = false;
    QPainter *m_painter = nullptr;
    TColor m_color = 0;
    // Wheel angle not yet used up by whole notches (touchpads send less).
    int m_wheel_rest = 0;
    bool m_uninited = false;
};
