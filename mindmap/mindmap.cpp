/*
 * Turns a flat list of paragraph records into a tree of nodes, keeps that tree with its zoom and
 * style, and finds the node an arrow key reaches. load() drops the old nodes, hangs each list item
 * under the nearest earlier one with a lower level number, puts a root on top and ends in
 * relayout(), which hands the tree to a renderer for sizes, positions and lines. find_next_node()
 * reads those positions, so it needs a finished layout.
 */
#include "mindmap/mindmap.h"

#include "core/lang_res.h"

#include <cmath>
#include <limits>

TkqRectS united_rect(const TkqRectS &a, const TkqRectS &b)
{
    // Edges are compared first and turned back into a size afterwards: {0, 0, 10, 10} and {12, 4,
    // 4, 4} give {0, 0, 16, 10}. An empty rectangle still counts with its position.
    const float x = std::min(a.X, b.X);
    const float y = std::min(a.Y, b.Y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

const char *mindmap_line_type_name(TkqMindmapLineType type)
{
    switch (type) {
    case ltNone:
        return "ltNone";
    case ltBezier:
        return "ltBezier";
    case ltStraitLine:
        return "ltStraitLine";
    case ltStrait2Segment:
        return "ltStrait2Segment";
    case ltStrait3Segment:
        return "ltStrait3Segment";
    case lt2Segment:
        return "lt2Segment";
    case lt3Segment:
        return "lt3Segment";
    }
    return "ltNone";
}

int mindmap_line_point_count(TkqMindmapLineType type)
{
    switch (type) {
    case ltNone:
        return 0;
    case ltStraitLine:
        return 2;
    case ltBezier:
    case ltStrait2Segment:
    case lt2Segment:
        return 3;
    case ltStrait3Segment:
    case lt3Segment:
        return 4;
    }
    return 0;
}

TkqNodeItemKind mindmap_item_kind(const QString &format)
{
    if (format == QLatin1String("image"))
        return TkqNodeItemKind::Image;
    if (format == QLatin1String("link"))
        return TkqNodeItemKind::Link;
    if (format == QLatin1String("ai_thinking"))
        return TkqNodeItemKind::AiThinking;
    // The suffix test covers a family of formats at once. A format not matched here falls through
    // to Text, so its content stays visible.
    if (format == QLatin1String("footnote") || format == QLatin1String("ai_confirm") ||
        format.endsWith(QLatin1String("flag")))
        return TkqNodeItemKind::Skip;
    return TkqNodeItemKind::Text;
}

namespace {

// Struck-through text is shown: it is still the paragraph's text, and a
// node of nothing else would look empty. Comments stay hidden.
TkqMarkdownTextItems markup_items(const QString &text)
{
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::text_markup_items(text, false, true, items);
    return items;
}

} // namespace

TkqMindmap::TkqMindmap(TkqMindmapEnvironment env) : m_env(std::move(env)) {}

TkqMindmap::~TkqMindmap() = default;

PTkqMindmapNodeRec TkqMindmap::new_node()
{
    // Each record has its own heap block, so pointers handed out earlier stay valid while
    // m_storage grows.
    m_storage.push_back(std::make_unique<TkqMindmapNodeRec>());
    PTkqMindmapNodeRec node = m_storage.back().get();
    m_all_nodes.push_back(node);
    return node;
}

void TkqMindmap::free_nodes()
{
    m_heading_node = nullptr;
    m_all_nodes.clear();
    m_storage.clear();
}

void TkqMindmap::load(const TkqMindmapParaList &paralist, bool reset_scale, PTkqMindmapNodeRec &newly_created,
                      PTkqMindmapNodeRec &newly_edited)
{
    newly_created = nullptr;
    newly_edited = nullptr;
    m_has_ai_thinking = false;
    free_nodes();
    if (reset_scale)
        m_scale = 1.0f;

    // Topics are collected apart from the root, because the heading record may come late or not at
    // all. Until the loop ends their parent is null, which is what stops the climb below.
    std::vector<PTkqMindmapNodeRec> top;
    PTkqMindmapNodeRec prev = nullptr;
    bool first = true;
    for (const auto &record : paralist) {
        if (!record)
            continue;
        const TkqMindmapParaRec &r = *record;
        if (first) {
            m_leading_para_id = r.para_id;
            m_leading_item_no = r.item_no;
            first = false;
        }
        // A heading leaves prev alone, so the items before and after it still form one chain.
        if (r.is_heading) {
            PTkqMindmapNodeRec root = new_node();
            if (r.is_newly_edited)
                newly_edited = root;
            root->para_id = r.para_id;
            root->editable = true;
            root->text_items = markup_items(r.text);
            root->origial_text = r.text;
            root->item_no = r.item_no;
            root->level = 0;
            root->in_ai_confirm = r.in_ai_confirm;
            m_heading_node = root;
            continue;
        }
        PTkqMindmapNodeRec n = new_node();
        if (r.is_newly_created)
            newly_created = n;
        if (r.is_newly_edited)
            newly_edited = n;
        n->para_id = r.para_id;
        n->editable = true;
        n->text_items = markup_items(r.text);
        n->origial_text = r.text;
        n->item_no = r.item_no;
        // Level 0 belongs to the root, so list levels move up by one.
        n->level = r.level + 1;
        // Only the previous item is needed to place the next one. Record levels 0, 1, 3, 1 become
        // node levels 1, 2, 4, 2: the second hangs under the first, the third under the second
        // although a level is skipped, and the fourth climbs past 4 and 2 to the first.
        if (!prev) {
            top.push_back(n);
        } else if (prev->level == n->level) {
            n->parent = prev->parent;
            if (n->parent)
                n->parent->children.push_back(n);
            else
                top.push_back(n);
        } else if (prev->level < n->level) {
            prev->children.push_back(n);
            n->parent = prev;
        } else {
            PTkqMindmapNodeRec up = prev;
            while (up && up->level >= n->level)
                up = up->parent;
            if (up) {
                up->children.push_back(n);
                n->parent = up;
            } else {
                // Nothing shallower came before, as when the list starts at level 2 and then drops
                // to 0.
                top.push_back(n);
            }
        }
        n->folded = r.is_folded;
        n->in_ai_confirm = r.in_ai_confirm;
        prev = n;
    }
    if (!m_heading_node) {
        PTkqMindmapNodeRec root = new_node();
        const QString title = lang_res().get(QStringLiteral("default_title"));
        root->para_id = QString::fromLatin1(DEFTITLE_unorderlist);
        root->editable = false;
        root->text_items = markup_items(title);
        root->origial_text = title;
        root->item_no = -1;
        root->level = 0;
        m_heading_node = root;
    }
    m_heading_node->children = top;
    m_heading_node->parent = nullptr;
    m_heading_node->folded = false;
    for (PTkqMindmapNodeRec n : top)
        n->parent = m_heading_node;
    // The root comes first whichever record made it.
    auto it = std::find(m_all_nodes.begin(), m_all_nodes.end(), m_heading_node);
    // Moves the one root element to the front and shifts the others without reordering them: A, B,
    // root, C becomes root, A, B, C.
    std::rotate(m_all_nodes.begin(), it, it + 1);
    relayout();
}

PTkqMindmapNodeRec TkqMindmap::clone_node(const TkqMindmapNodeRec *src, PTkqMindmapNodeRec parent)
{
    PTkqMindmapNodeRec copy = new_node();
    *copy = *src;
    // The assignment also copied the source's child and parent pointers, which belong to the other
    // model. They are replaced before any link is made; drawing items stay empty until a
    // relayout().
    copy->children.clear();
    copy->drawing_items.clear();
    copy->parent = parent;
    if (parent)
        parent->children.push_back(copy);
    for (const TkqMindmapNodeRec *child : src->children)
        clone_node(child, copy);
    return copy;
}

void TkqMindmap::clone(const TkqMindmap &src)
{
    // Node pointers into this model die here, as at a load.
    free_nodes();
    if (src.m_heading_node)
        m_heading_node = clone_node(src.m_heading_node, nullptr);
    // The environment is not taken over, so a later relayout() here measures with this model's own
    // PPI, fonts and measurer.
    m_style = src.m_style;
    m_scale = src.m_scale;
    m_leading_para_id = src.m_leading_para_id;
    m_leading_item_no = src.m_leading_item_no;
}

PTkqMindmapNodeRec TkqMindmap::find_next_node(int direction, PTkqMindmapNodeRec c) const
{
    if (!c || !m_heading_node || direction < 1 || direction > 4)
        return nullptr;
    const TkqMindmapNodeRec *root = m_heading_node;
    const float p = float(m_env.current_ppi()) / 96.0f;
    const bool vertical = direction == 1 || direction == 3;
    // The search starts from the map's weighted diagonal as its upper limit. For a vertical move
    // on a 1000 by 500 map that is about 1208, and before any layout it is 0, so nothing is found.
    float best = vertical
                     ? std::sqrt(std::pow(root->full_size.Width * 1.1f, 2.0f) + std::pow(root->full_size.Height, 2.0f))
                     : std::sqrt(std::pow(root->full_size.Width, 2.0f) + std::pow(root->full_size.Height * 1.1f, 2.0f));
    const TkqRectS &cr = c->rect;
    // How far a candidate may lie outside the current node's band: the node's own width or height,
    // but at least 300 or 100 design pixels, so that small nodes still reach their neighbours.
    const float w = vertical ? std::max(cr.Width, 300.0f * p * m_scale) : std::max(cr.Height, 100.0f * p * m_scale);
    PTkqMindmapNodeRec result = nullptr;
    for (PTkqMindmapNodeRec n : m_all_nodes) {
        if (n == c || n->ai_thinking || !n->in_ai_confirm.isEmpty())
            continue;
        const TkqRectS &r = n->rect;
        bool side = false;
        switch (direction) {
        // A candidate has to lie wholly beyond the current node in the travel direction; touching
        // edges count, overlap does not.
        case 3:
            side = r.Y >= cr.Y + cr.Height;
            break;
        case 1:
            side = cr.Y >= r.Y + r.Height;
            break;
        case 2:
            side = r.X >= cr.X + cr.Width;
            break;
        case 4:
            side = cr.X >= r.X + r.Width;
            break;
        }
        if (!side)
            continue;
        // The band across the direction of travel.
        const float np = vertical ? r.X : r.Y, nl = vertical ? r.Width : r.Height;
        const float cp = vertical ? cr.X : cr.Y, cl = vertical ? cr.Width : cr.Height;
        if (np < cp && cp - (np + nl) > w)
            continue;
        if (np > cp && np - (cp + cl) > w)
            continue;
        float distance = 0;
        // Distance runs from the current node's centre to the candidate's near edge, with sideways
        // offset weighted by 1.1. Going down, a node straight below at 60 scores 60 and beats one
        // at 44 that is 40 to the side, which scores about 62.
        switch (direction) {
        case 3:
            distance = std::sqrt(std::pow(1.1f * std::fabs(r.X - cr.X), 2.0f) +
                                 std::pow(std::fabs(r.Y - (cr.Y + cr.Height / 2)), 2.0f));
            break;
        case 1:
            distance = std::sqrt(std::pow(1.1f * std::fabs(r.X - cr.X), 2.0f) +
                                 std::pow(std::fabs(r.Y + r.Height - (cr.Y + cr.Height / 2)), 2.0f));
            break;
        case 2:
            distance = std::sqrt(std::pow(std::fabs(r.X - (cr.X + cr.Width / 2)), 2.0f) +
                                 std::pow(1.1f * std::fabs(r.Y - cr.Y), 2.0f));
            break;
        case 4:
            distance = std::sqrt(std::pow(std::fabs(r.X + r.Width - (cr.X + cr.Width / 2)), 2.0f) +
                                 std::pow(1.1f * std::fabs(r.Y - cr.Y), 2.0f));
            break;
        }
        // The strict comparison gives a tie to the node that comes first in m_all_nodes.
        if (distance < best) {
            best = distance;
            result = n;
        }
    }
    return result;
}

void TkqMindmap::set_scale(float value)
{
    m_scale = value;
    relayout();
}

void TkqMindmap::set_style(int value)
{
    m_style = value;
    relayout();
}

void TkqMindmap::relayout()
{
    // A renderer serves one run; its AI-thinking flag is copied out before it is destroyed.
    std::unique_ptr<TkqMindmapRender> render = create_mindmap_render(m_style);
    render->generate_layout(m_heading_node, m_scale, m_env);
    m_has_ai_thinking = render->m_has_ai_thinking;
}

QString mindmap_node_plain_text(const TkqMindmapNodeRec *node)
{
    if (!node)
        return QString();
    QString result;
    for (const TkqMarkdownTextItem &item : node->text_items) {
        switch (mindmap_item_kind(item.format)) {
        case TkqNodeItemKind::Image:
            result += QLatin1Char('[') + lang_res().get(QStringLiteral("flag_img")) + QLatin1Char(']');
            break;
        case TkqNodeItemKind::Link: {
            QString text, url, title;
            if (TkqMarkdownUtils::extract_link(item.text, text, url, title))
                result += text;
            break;
        }
        case TkqNodeItemKind::AiThinking:
            // The loop goes on after the mark: "a", mark, "b" gives "b". The layout's
            // build_drawing_items() stops there instead.
            result.clear();
            break;
        case TkqNodeItemKind::Skip:
            break;
        case TkqNodeItemKind::Text:
            result += item.text;
            break;
        }
    }
    return result;
}
