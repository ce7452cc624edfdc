#pragma once
// The layouts of a mind map: what each node shows and how large it is,
// where it stands, where its fold button sits and which line joins it to
// its parent. One measuring step is shared; the five style classes place
// the nodes. A renderer lives for one layout.

#include "mindmap/mindmap_node.h"
#include "mindmap/text_measurer.h"

#include <functional>
#include <memory>

// What a layout reads from outside the tree. Every member may stay empty.
struct TkqMindmapEnvironment {
    // The window's logical DPI; empty: 96.
    std::function<int()> ppi;
    // Empty: the process's Qt measurer.
    std::shared_ptr<TextMeasurer> measurer;
    // The sheet font family; empty: the setting font_name ("Lora" when that
    // is empty).
    std::function<QString()> font_name;
    // The "large" preview file of an attachment key ('' when there is none);
    // empty: the attachment store's.
    std::function<QString(const QString &key)> preview_file;

    int current_ppi() const;
    std::shared_ptr<TextMeasurer> current_measurer() const;
    QString current_font_name() const;
    QString current_preview_file(const QString &key) const;
};

class TkqMindmapRender
{
public:
    TkqMindmapRender() = default;
    virtual ~TkqMindmapRender() = default;
    TkqMindmapRender(const TkqMindmapRender &) = delete;
    TkqMindmapRender &operator=(const TkqMindmapRender &) = delete;

    // Measures every node below root_node and lays the tree out.
    void generate_layout(PTkqMindmapNodeRec root_node, float scale, const TkqMindmapEnvironment &env);

    bool m_has_ai_thinking = false;

    // Set by generate_layout (readable for tests and tools).
    float m_level0_max_width = 0, m_level1_max_width = 0, m_level2_max_width = 0;
    float m_level0_min_height = 0, m_level1_min_height = 0, m_level2_min_height = 0;
    float m_scaled_level0_x_dist = 0, m_scaled_level1_x_dist = 0, m_scaled_level2_x_dist = 0;
    float m_scaled_level0_y_dist = 0, m_scaled_level1_y_dist = 0, m_scaled_level2_y_dist = 0;
    float m_scaled_level0_x_padding = 0, m_scaled_level1_x_padding = 0, m_scaled_level2_x_padding = 0;
    float m_scaled_level0_y_padding = 0, m_scaled_level1_y_padding = 0, m_scaled_level2_y_padding = 0;
    float m_scaled_min_width = 0;
    TkqMindmapFont m_f0, m_f1, m_f2, m_fai;
    float m_cur_scale = 1;
    int m_ppi = 96;

protected:
    virtual void layout(PTkqMindmapNodeRec root_node) = 0;

    // v x PPI / 96.
    float P(float v) const;
    static int level_class(const TkqMindmapNodeRec *node);
    float xd(int k) const;
    float yd(int k) const;

    void reserve_confirm_room(PTkqMindmapNodeRec node) const;
    void update_fold_button_rect(PTkqMindmapNodeRec node) const;
    static void set_elbow(PTkqMindmapNodeRec node, const TkqPointS &p1);
    static void set_curve(PTkqMindmapNodeRec node, const TkqPointS &p1);
    // Moves the node and its subtree.
    static void move_subtree(PTkqMindmapNodeRec node, float dx, float dy);

private:
    void measure_node(PTkqMindmapNodeRec node);
    void build_drawing_items(PTkqMindmapNodeRec node, float &cw, float &ch);
    void flush_text(PTkqMindmapNodeRec node, QString &p, float &cw, float &ch);
    void add_ai_line(PTkqMindmapNodeRec node, float &cw, float &ch);

    const TkqMindmapEnvironment *m_env = nullptr;
    std::shared_ptr<TextMeasurer> m_measurer_hold;
    TextMeasurer *m_measurer = nullptr;
    QString m_font_name;
};

// Style 0: children to the right.
class TkqMindmapRenderLogical : public TkqMindmapRender
{
protected:
    void layout(PTkqMindmapNodeRec root_node) override;

private:
    void size_pass(PTkqMindmapNodeRec node, float x);
    void position_pass(PTkqMindmapNodeRec node, PTkqMindmapNodeRec parent, float y);
};

// Style 1: the root's children split to both sides.
class TkqMindmapRenderStandard : public TkqMindmapRender
{
public:
    float m_min_x = 0, m_height_right = 0, m_height_left = 0;

protected:
    void layout(PTkqMindmapNodeRec root_node) override;

private:
    void size_pass(PTkqMindmapNodeRec node, float x);
    void position_pass(PTkqMindmapNodeRec node, PTkqMindmapNodeRec parent, float y);
    void line_pass(PTkqMindmapNodeRec node);
};

// Style 2: top-level topics in a row, subtrees alternately above and below.
class TkqMindmapRenderTimeline : public TkqMindmapRender
{
public:
    float m_min_y = 0, m_max_y = 0;

protected:
    void layout(PTkqMindmapNodeRec root_node) override;

private:
    void layout_deep(PTkqMindmapNodeRec node, float x, float edge, bool above, int side);
    void line_pass(PTkqMindmapNodeRec node);
};

// Style 3: top-level topics in a row under the root, deeper topics as
// indented lists.
class TkqMindmapRenderTree : public TkqMindmapRender
{
protected:
    void layout(PTkqMindmapNodeRec root_node) override;

private:
    void size_pass(PTkqMindmapNodeRec node);
    void position_children(PTkqMindmapNodeRec node);
    void line_pass(PTkqMindmapNodeRec node, PTkqMindmapNodeRec root);
};

// Style 4: children in rows under their parent, parents centred.
class TkqMindmapRenderOrg : public TkqMindmapRender
{
public:
    float m_min_x = 0;

protected:
    void layout(PTkqMindmapNodeRec root_node) override;

private:
    void size_pass(PTkqMindmapNodeRec node);
    void position_children(PTkqMindmapNodeRec node);
    void centre(PTkqMindmapNodeRec node);
    void line_pass(PTkqMindmapNodeRec node);
};

// The font of a level class (0, 1, 2 for every deeper level): 13 points at
// the PPI, times the scale, doubled for the root and 1.5 times for level 1.
TkqMindmapFont mindmap_level_font(int level_class, const QString &family, int ppi, float scale);
// The AI line's font: the interface font at 13 points, never scaled.
TkqMindmapFont mindmap_ai_font(int ppi);

// The renderer of a style: 1 balance, 2 timeline, 3 tree, 4 org chart, any
// other value the logic chart.
std::unique_ptr<TkqMindmapRender> create_mindmap_render(int style);
