#pragma once
// The mind-map model: one heading section of a sheet (a heading or a
// top-level list item and the list items under it) as a tree of nodes, with
// a zoom scale and a layout style. It never changes the sheet; edits go back
// through the owners, and the changed section comes back through load().
//
// The model owns every node. Node pointers held outside it (a view's
// selection, hover or drag) die at every load() and clone(): drop them
// before calling either.

#include "library/mindmap_para.h"
#include "mindmap/mindmap_node.h"
#include "mindmap/mindmap_render.h"

#include <memory>
#include <vector>

class TkqMindmap
{
public:
    // Root nil, scale 1.0, style 0. The environment gives the PPI (the
    // window's logical DPI; 96 without one), the measurer and the rest.
    explicit TkqMindmap(TkqMindmapEnvironment env = {});
    ~TkqMindmap();
    TkqMindmap(const TkqMindmap &) = delete;
    TkqMindmap &operator=(const TkqMindmap &) = delete;

    // Rebuilds the tree from the paragraphs (the list stays the caller's)
    // and lays it out. newly_created / newly_edited: the nodes of the last
    // records so flagged, or nil.
    void load(const TkqMindmapParaList &paralist, bool reset_scale, PTkqMindmapNodeRec &newly_created,
              PTkqMindmapNodeRec &newly_edited);
    // Makes this (fresh) model a deep copy of src, without laying it out.
    void clone(const TkqMindmap &src);
    // The node to select for an arrow key: 1 up, 2 right, 3 down, 4 left;
    // nil for any other direction, a nil node or when none qualifies.
    PTkqMindmapNodeRec find_next_node(int direction, PTkqMindmapNodeRec cur_node) const;

    // Each lays the tree out again at once.
    void set_scale(float value);
    void set_style(int value);
    void relayout();

    PTkqMindmapNodeRec root_node() const { return m_heading_node; }
    const QString &leading_para_id() const { return m_leading_para_id; }
    int leading_item_no() const { return m_leading_item_no; }
    float scale() const { return m_scale; }
    int style() const { return m_style; }
    bool has_ai_thinking() const { return m_has_ai_thinking; }
    // Root first, then in paragraph order (clone: depth first).
    const std::vector<PTkqMindmapNodeRec> &all_nodes() const { return m_all_nodes; }
    const TkqMindmapEnvironment &environment() const { return m_env; }

private:
    PTkqMindmapNodeRec new_node();
    void free_nodes();
    PTkqMindmapNodeRec clone_node(const TkqMindmapNodeRec *src, PTkqMindmapNodeRec parent);

    PTkqMindmapNodeRec m_heading_node = nullptr;
    QString m_leading_para_id;
    int m_leading_item_no = -1;
    float m_scale = 1.0f;
    int m_style = 0;
    TkqMindmapEnvironment m_env;
    std::vector<PTkqMindmapNodeRec> m_all_nodes;
    std::vector<std::unique_ptr<TkqMindmapNodeRec>> m_storage;
    bool m_has_ai_thinking = false;
};

// The node's text as plain text: pictures as "[" + UI text flag_img + "]",
// links as their text, footnotes and marks left out; an AI-thinking mark
// drops what came before it.
QString mindmap_node_plain_text(const TkqMindmapNodeRec *node);
