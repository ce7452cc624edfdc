#pragma once
// What the mind-map view tells its owner, and the seam to the floating node
// text editor. The view never changes sheet text: each edit goes to the
// owner, and the changed section comes back through set_mindmap.

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>

struct TkqMindmapNodeRec;

class IkqMindmapPanelDelegate
{
public:
    virtual ~IkqMindmapPanelDelegate() = default;
    // size: the map with its margins; the owner fits its client area to it.
    virtual void mindmap_panel_fit_window(QPoint size, bool center) = 0;
    virtual void mindmap_panel_select_para(const QString &para_id, int item_no) = 0;
    virtual void mindmap_panel_toggle_fold(const QString &para_id, int item_no) = 0;
    // text: the whole new paragraph line.
    virtual void mindmap_panel_update_para(const QString &para_id, int item_no, const QString &text) = 0;
    virtual void mindmap_panel_insert_topic(const QString &para_id, int item_no, const QString &text, bool flag) = 0;
    virtual void mindmap_panel_insert_subtopic(const QString &para_id, int item_no, const QString &text) = 0;
    virtual void mindmap_panel_update_menu() = 0;
    virtual void mindmap_panel_delete_para(const QString &para_id, int item_no) = 0;
    // (para_id, item_no) is the dragged node, (target_para_id,
    // target_item_no) the node dropped on, the last two the map's leading
    // paragraph.
    virtual void mindmap_panel_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                                int target_item_no, const QString &leading_para_id,
                                                int leading_item_no) = 0;
    virtual void mindmap_panel_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                               int target_item_no, const QString &leading_para_id,
                                               int leading_item_no) = 0;
    virtual void mindmap_panel_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                               int target_item_no, const QString &leading_para_id,
                                               int leading_item_no) = 0;
    virtual void mindmap_panel_save_as_image() = 0;
    virtual void mindmap_panel_select_style() = 0;
    virtual void mindmap_panel_ai_gen_article() = 0;
    virtual void mindmap_panel_ai_ext_node(const QString &para_id, int item_no) = 0;
    // Both run after the click that asked for them has been handled.
    virtual void mindmap_panel_ai_keep(const QString &key) = 0;
    virtual void mindmap_panel_ai_discard(const QString &key) = 0;
};

// The node text editor reports to the view through this.
class IkqEditMindmapNodeFormDelegate
{
public:
    virtual ~IkqEditMindmapNodeFormDelegate() = default;
    virtual void edit_mindmap_node_form_done(const QString &para_id, const QString &text, int item_no) = 0;
    virtual void edit_mindmap_node_form_cancelled() = 0;
};

// The node text editor is built with the mind-map window; until it registers
// its hooks the view opens nothing. show: the node, the editor's rectangle
// in global coordinates, its font size in points, the delegate and whether
// all text starts selected. hide: closes it as a cancel.
using TkqShowEditMindmapNodeForm = std::function<void(const TkqMindmapNodeRec *node, const QRect &rect, int font_size,
                                                      IkqEditMindmapNodeFormDelegate *delegate, bool select_all)>;
using TkqHideEditMindmapNodeForm = std::function<void()>;
void register_edit_mindmap_node_form(TkqShowEditMindmapNodeForm show, TkqHideEditMindmapNodeForm hide);
void show_edit_mindmap_node_form(const TkqMindmapNodeRec *node, const QRect &rect, int font_size,
                                 IkqEditMindmapNodeFormDelegate *delegate, bool select_all);
void hide_edit_mindmap_node_form();
