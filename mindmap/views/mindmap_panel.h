#pragma once
// The mind-map view: paints the laid-out tree of its model into an
// off-screen image each frame and turns mouse, wheel, touch and keys into
// selection, scrolling, zooming, folding, node editing, moves by drag and
// drop, AI requests and confirmations. Every edit goes to the owner through
// IkqMindmapPanelDelegate; the owner answers with set_mindmap.
//
// Node pointers (hover, selection, drag, drop target, painted list) refer to
// the model's current tree; every load replaces them all and ends a drag as
// cancelled.

#include "library/mindmap_para.h"
#include "mindmap/mindmap.h"
#include "mindmap/views/mindmap_panel_delegate.h"

#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QPainterPath;
class QPen;
class QPixmap;
class QTouchEvent;
class TkqHScrollBar;
class TkqKitTimer;
class TkqScrollBar;

struct TkqMindmapAIConfirmButtonRec {
    QString key;
    TkqRectS rect;
    int btn_type = 0; // 0 keep, 1 discard
};
using PTkqMindmapAIConfirmButtonRec = TkqMindmapAIConfirmButtonRec *;

// The path of the line joining a node to its parent, points shifted by
// (dx, dy). Quadratic curves as their cubic equivalent; elbows rounded with
// radius 8. keep: only the parts of a curve that reach into it are needed.
QPainterPath mindmap_line_path(const TkqMindmapNodeRec &node, float dx, float dy, const QRectF *keep = nullptr);

// A fold button: a circle of diameter d filled and outlined with the pen,
// a horizontal stroke (and a vertical one for plus) inset from its edge;
// with out, the connector from its edge facing the node's box to out.
void mindmap_paint_fold_button(QPainter &painter, const QPen &pen, const QColor &fill, QPointF centre, double d,
                               double inset, bool plus, const QRectF &box, const QPointF *out);

// Why save_to_image gave no file.
enum class TkqMindmapImageError { None, TooLarge, NoMemory, WriteFailed };

class TkqMindmapPanel : public QWidget, public IkqEditMindmapNodeFormDelegate
{
public:
    // form: the window, source of the PPI. env: what the model reads from
    // outside (tests and tools give fonts and pictures); its PPI is always
    // the view's.
    TkqMindmapPanel(QWidget *parent, QWidget *form, TkqMindmapEnvironment env = {});
    ~TkqMindmapPanel() override;

    // Loads a section; the list and its records are freed here. The first
    // load of a window resizes (fits the window, centres the root); later
    // ones keep scale and scroll position.
    void set_mindmap(TkqMindmapParaList paralist, bool resize);

    void reset_scale();
    void zoom_in();
    void zoom_out();
    void zoom_in_smoothly(float f);
    void zoom_out_smoothly(float f);
    void insert_topic();
    void insert_subtopic();
    void delete_select_node();
    void edit_node(const QString &para_id);
    void cancel_edit();
    void process_up_key() { process_arrow_key(1); }
    void process_right_key() { process_arrow_key(2); }
    void process_down_key() { process_arrow_key(3); }
    void process_left_key() { process_arrow_key(4); }
    // Writes the whole map as a JPEG file; false with the reason otherwise
    // (no file, and no partial file, is left).
    bool save_to_image(const QString &filename, TkqMindmapImageError *error = nullptr);
    void theme_changed();
    void ppi_changed();
    void become_inactive();

    int style() const { return m_mindmap->style(); }
    void set_style(int value);
    float scale() const { return m_mindmap->scale(); }
    void set_scale(float value);
    PTkqMindmapNodeRec selected_node() const { return m_selected_node; }
    QString title() const;
    QString leading_para_id() const { return m_mindmap->leading_para_id(); }
    int leading_item_no() const { return m_mindmap->leading_item_no(); }
    IkqMindmapPanelDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqMindmapPanelDelegate *value) { m_delegate = value; }

    void edit_mindmap_node_form_done(const QString &para_id, const QString &text, int item_no) override;
    void edit_mindmap_node_form_cancelled() override;

    // ---- For the window, tests and tools ---------------------------------
    TkqMindmap &mindmap() { return *m_mindmap; }
    // One frame as paintEvent draws it, at a device pixel ratio (0: the
    // widget's own).
    QImage render(qreal dpr = 0);
    // The PPI the view works at: the form's, unless a test fixed one.
    int ppi() const;
    void set_test_ppi(int ppi);
    // How the extra distance test for parents of many children went in the
    // last paint: lines it let through and lines it skipped.
    int far_lines_drawn() const { return m_far_lines_drawn; }
    int far_lines_skipped() const { return m_far_lines_skipped; }
    QPoint scroll_offset() const { return {m_scroll_offset_left, m_scroll_offset_top}; }
    void set_scroll_offset(QPoint offset);
    QSize content_size() const;
    const std::vector<PTkqMindmapNodeRec> &drawing_nodes() const { return m_drawing_nodes; }
    const std::vector<TkqMindmapAIConfirmButtonRec> &ai_confirm_buttons() const { return m_ai_confirm_button_rects; }
    PTkqMindmapNodeRec mouseover_node() const { return m_mouseover_node; }
    PTkqMindmapNodeRec dragging_node() const { return m_dragging_node; }
    PTkqMindmapNodeRec dragging_over_node() const { return m_dragging_over_node; }
    int dragging_over_type() const { return m_dragging_over_type; }
    int ai_thinking_step() const { return m_ai_thinking_step; }
    int last_tip_btn() const { return m_last_tip_btn; }
    QLabel *zoom_label() const { return m_lbl_zoom; }
    TkqScrollBar *scroll_bar() const { return m_scrollbar; }
    TkqHScrollBar *hscroll_bar() const { return m_hscrollbar; }
    // Toolbar buttons: 1 extend node, 2 generate article, 3 save, 4 style,
    // 5 zoom in, 6 zoom out.
    QRectF tool_rect(int button) const;
    // The tip's rectangle as the last paint placed it (empty when none).
    QRectF last_tip_rect() const { return m_last_tip_rect; }
    // The node under a view point; on_fold_btn: the point hits its button.
    PTkqMindmapNodeRec node_at(int x, int y, bool *on_fold_btn = nullptr) const;
    PTkqMindmapNodeRec drop_target_at(int x, int y, int &drop_type) const;
    // Map point to view point.
    QPointF to_view(float x, float y) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TkqMindmapImageWriter;

    // v x PPI / 96.
    float P(float v) const { return v * float(ppi()) / 96.0f; }
    int scale_px(int v) const;
    // ---- Painting ---------------------------------------------------------
    void paint_frame(QPainter &painter, qreal dpr);
    // The lines to draw under the nodes, in view coordinates.
    void collect_lines(PTkqMindmapNodeRec node, std::vector<QPainterPath> &lines);
    // The background and the lines, kept while neither changes: hovers,
    // tips and animations repaint only the nodes over them.
    void paint_line_layer(QPainter &painter, const QPen &pen, qreal dpr);
    void paint_node(QPainter &painter, const QPen &pen, PTkqMindmapNodeRec node, QHash<QString, QRectF> &groups);
    // The node's shape, frame, buttons and content; appends it to the
    // painted nodes.
    void paint_node_box(QPainter &painter, const QPen &pen, PTkqMindmapNodeRec node);
    void paint_ai_confirm_groups(QPainter &painter, const QHash<QString, QRectF> &groups, const QStringList &order);
    void paint_tool_buttons(QPainter *painter);
    void paint_zoom_buttons(QPainter *painter);
    void paint_ai_confirm_buttons(QPainter *painter);
    void paint_tip(QPainter &painter);
    void paint_tool_button(QPainter &painter, const QRectF &rect, bool disabled, bool down, bool in,
                           const QString &picture);
    // The node's pictures and texts stacked in the text area; for_image:
    // without the AI-thinking line.
    void paint_node_content(QPainter &painter, const TkqMindmap &map, const TkqMindmapNodeRec &node,
                            const QRectF &text_area, float gap, const QColor &text_color, const QColor &back,
                            float corner, bool for_image);
    void draw_picture_centred(QPainter &painter, const QPixmap &pix, const QRectF &rect) const;
    QPixmap picture(const QString &name) const;
    // Repaints just this group's rectangle.
    void update_buttons(int group);

    // ---- Interaction ------------------------------------------------------
    void process_arrow_key(int direction);
    void selection_changed();
    void update_ext_node_state();
    void fit_size(QPoint &size);
    QRect work_area() const;
    void clamp_scroll();
    void scroll_by(int dx, int dy);
    void show_bars();
    // The scroll bars' content: the map with its margins, less minus.
    void update_content_size(int minus);
    void ensure_selected_visible();
    void center_selected_node();
    void show_zoom_label(bool auto_hide);
    void hide_zoom_label();
    void open_node_editor(PTkqMindmapNodeRec node, bool select_all);
    void close_editor();
    void end_drag(bool drop);
    void drag_over(QPoint pos);
    void drag_scroll_tick();
    void on_timer();
    void layout_toolbar();
    bool in_edge_band(QPointF pos) const;
    bool is_ai_node(const TkqMindmapNodeRec *node) const;
    QString ai_button_at(QPointF pos) const;
    // Toolbar button under the point, 1..6 as tool_rect numbers them, 0 none.
    int tool_button_at(QPointF pos) const;
    bool &in_flag(int button);
    bool &down_flag(int button);
    void mouse_move_free(QPointF pos);
    void touch(QTouchEvent *event);
    // A one-finger pan let go while moving glides on, slowing down.
    void inertia_tick();
    void stop_inertia();

    std::unique_ptr<TkqMindmap> m_mindmap;
    int m_offset_x = 0, m_offset_y = 0;
    IkqMindmapPanelDelegate *m_delegate = nullptr;
    std::vector<PTkqMindmapNodeRec> m_drawing_nodes;
    PTkqMindmapNodeRec m_mouseover_node = nullptr;
    PTkqMindmapNodeRec m_selected_node = nullptr;
    QLabel *m_lbl_zoom = nullptr;
    QWidget *m_form = nullptr;
    TkqKitTimer *m_timer = nullptr;
    int m_ai_thinking_step = 0;
    bool m_has_ai_thinking = false;
    std::vector<TkqMindmapAIConfirmButtonRec> m_ai_confirm_button_rects;
    QRectF m_zoomin_rect, m_zoomout_rect;
    bool m_in_zoomin = false, m_down_zoomin = false, m_in_zoomout = false, m_down_zoomout = false;
    QRectF m_save_rect, m_style_rect, m_gen_article_rect, m_ext_node_rect;
    bool m_in_save = false, m_down_save = false, m_in_style = false, m_down_style = false;
    bool m_in_gen_article = false, m_down_gen_article = false, m_in_ext_node = false, m_down_ext_node = false;
    bool m_disabled_ext_node = true;
    QString m_in_ai_confirm_btn, m_down_ai_confirm_btn;
    bool m_mousedown = false;
    bool m_loaded = false;
    QPointF m_last_touch_point;
    int m_last_touch_dist = 0;
    int m_last_height = 0, m_last_width = 0;
    QPoint m_last_mousedown_moving_point;
    int m_last_in_btn = 0, m_last_tip_btn = 0;
    bool m_no_tip = false;
    TkqScrollBar *m_scrollbar = nullptr;
    int m_scroll_offset_top = 0;
    TkqHScrollBar *m_hscrollbar = nullptr;
    int m_scroll_offset_left = 0;
    bool m_no_dragging_node = false;
    TkqKitTimer *m_dragging_scroll_timer = nullptr;
    QPoint m_mousedown_pos, m_mousedown_scroll_offs;
    PTkqMindmapNodeRec m_dragging_node = nullptr;
    PTkqMindmapNodeRec m_dragging_over_node = nullptr;
    int m_dragging_over_type = 0;
    QPoint m_dragging_node_offs;

    // Linux additions.
    int m_test_ppi = 0;
    qreal m_paint_dpr = 1;
    QImage m_line_layer;
    size_t m_line_layer_key = 0;
    QPoint m_last_drag_pos;
    int m_wheel_rest = 0;
    int m_touch_count = 0;
    QPointF m_touch_velocity; // scroll pixels per ms
    uint64_t m_last_touch_tick = 0;
    QPointF m_inertia_rest; // the part of a pixel not scrolled yet
    TkqKitTimer *m_inertia_timer = nullptr;
    int m_far_lines_drawn = 0, m_far_lines_skipped = 0;
    QRectF m_last_tip_rect;
    // AI confirmation keys in the order the paint met them.
    QStringList m_group_order;
    QHash<QString, bool> m_group_left;
    bool m_editor_open = false;
    // Delayed calls this view owns (tip re-enable, zoom-label hide, bar
    // reveal), cancelled when it goes.
    std::shared_ptr<const std::function<void()>> m_tip_proc, m_zoom_hide_proc, m_reveal_proc;
};
