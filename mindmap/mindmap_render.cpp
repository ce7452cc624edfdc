/*
 * Computes the geometry of a mind map: what each node draws, how large it is, where it sits and
 * how its connecting line runs. generate_layout() prepares fonts and scaled distances,
 * measure_node() sizes the whole tree, and then the layout() of the chosen style places it. The
 * styles work in steps that build on each other: subtree sizes from the leaves up, positions from
 * the root down, shifts of whole subtrees, and the line points. A node's line starts at its
 * parent's line_out_point, so parents get their line points before their children.
 */
#include "mindmap/mindmap_render.h"

#include "core/fonts.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "library/attachments.h"

#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Halves to even, as every rounding of the layout.
float rnd(float v)
{
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4, where std::round would give
    // 3 and 4.
    return std::nearbyint(v);
}

// The family for which "——" is drawn with box-drawing dashes, which that
// font joins into one line.
const QString &dash_font()
{
    static const QString name = QStringLiteral("思源黑体 CN");
    return name;
}

} // namespace

// ---- Environment -----------------------------------------------------------

int TkqMindmapEnvironment::current_ppi() const
{
    const int value = ppi ? ppi() : 96;
    // A callback that reports zero or less counts as 96, so the scaling stays positive.
    return value > 0 ? value : 96;
}

std::shared_ptr<TextMeasurer> TkqMindmapEnvironment::current_measurer() const
{
    return measurer ? measurer : default_text_measurer();
}

QString TkqMindmapEnvironment::current_font_name() const
{
    const QString name = font_name ? font_name() : option().font_name();
    return name.isEmpty() ? QStringLiteral("Lora") : name;
}

QString TkqMindmapEnvironment::current_preview_file(const QString &key) const
{
    if (preview_file)
        return preview_file(key);
    return attachments().get_preview_filename(key, QStringLiteral("large"));
}

// ---- Shared steps ----------------------------------------------------------

float TkqMindmapRender::P(float v) const
{
    // Design pixels to window pixels: 65 at 144 PPI is 97.5. The zoom is left out, so callers that
    // want it multiply by it themselves.
    return v * float(m_ppi) / 96.0f;
}

int TkqMindmapRender::level_class(const TkqMindmapNodeRec *node)
{
    // Level 2 and everything deeper share one class for font, wrap width, padding and distances.
    return std::min(node->level, 2);
}

float TkqMindmapRender::xd(int k) const
{
    return k == 0 ? m_scaled_level0_x_dist : k == 1 ? m_scaled_level1_x_dist : m_scaled_level2_x_dist;
}

float TkqMindmapRender::yd(int k) const
{
    return k == 0 ? m_scaled_level0_y_dist : k == 1 ? m_scaled_level1_y_dist : m_scaled_level2_y_dist;
}

void TkqMindmapRender::generate_layout(PTkqMindmapNodeRec root_node, float scale, const TkqMindmapEnvironment &env)
{
    m_cur_scale = scale;
    // The environment is borrowed for this run only, and the hold keeps a shared measurer alive
    // behind the plain pointer. Both are let go at the end, so the measuring steps can't be called
    // outside this method.
    m_env = &env;
    m_ppi = env.current_ppi();
    m_measurer_hold = env.current_measurer();
    m_measurer = m_measurer_hold.get();
    m_font_name = env.current_font_name();
    const float z = scale;

    m_f0 = mindmap_level_font(0, m_font_name, m_ppi, z);
    m_f1 = mindmap_level_font(1, m_font_name, m_ppi, z);
    m_f2 = mindmap_level_font(2, m_font_name, m_ppi, z);
    // The AI line's font takes no zoom, unlike the three level fonts.
    m_fai = mindmap_ai_font(m_ppi);

    // The wrap width of each class is the width of fifteen full-width characters in its own font,
    // and the height of that sample is the least text height of a node. As the fonts are already
    // zoomed, both limits follow the scale.
    const QString sample(15, QChar(0x6211));
    const QSizeF m0 = m_measurer->measure(sample, m_f0, 0);
    const QSizeF m1 = m_measurer->measure(sample, m_f1, 0);
    const QSizeF m2 = m_measurer->measure(sample, m_f2, 0);
    m_level0_max_width = float(m0.width());
    m_level1_max_width = float(m1.width());
    m_level2_max_width = float(m2.width());
    m_level0_min_height = float(m0.height());
    m_level1_min_height = float(m1.height());
    m_level2_min_height = float(m2.height());

    // P() reads m_ppi, so these come after it is set. At 96 PPI and scale 1 the values are the
    // plain design pixels, and the worked numbers below assume that.
    m_scaled_level0_x_dist = P(65) * z;
    m_scaled_level1_x_dist = P(40) * z;
    m_scaled_level2_x_dist = P(40) * z;
    m_scaled_level0_y_dist = P(90) * z;
    m_scaled_level1_y_dist = P(30) * z;
    m_scaled_level2_y_dist = P(30) * z;
    m_scaled_level0_x_padding = P(60) * z;
    m_scaled_level1_x_padding = P(30) * z;
    m_scaled_level2_x_padding = P(10) * z;
    m_scaled_level0_y_padding = P(20) * z;
    m_scaled_level1_y_padding = P(15) * z;
    m_scaled_level2_y_padding = P(10) * z;
    m_scaled_min_width = P(20) * z;

    if (root_node) {
        // The styles read rect.Width and rect.Height from the start, so the whole tree is measured
        // before it is placed.
        measure_node(root_node);
        layout(root_node);
    }
    m_env = nullptr;
    m_measurer = nullptr;
    m_measurer_hold.reset();
}

void TkqMindmapRender::measure_node(PTkqMindmapNodeRec node)
{
    // Nothing of an earlier layout survives.
    node->full_size = {};
    node->child_size = {};
    node->fold_btn_point = {};
    node->rect_including_fold_btn = {};
    node->line_out_point = {};
    node->line_in_point = {};
    node->line_type = ltNone;
    node->line_p1 = node->line_p2 = node->line_p3 = node->line_p4 = {};
    node->side_info = 0;
    // Cleared before build_drawing_items(), which may set it again through add_ai_line().
    node->ai_thinking = false;

    float cw = 0, ch = 0;
    build_drawing_items(node, cw, ch);
    const int k = level_class(node);
    const float xp = k == 0   ? m_scaled_level0_x_padding
                     : k == 1 ? m_scaled_level1_x_padding
                              : m_scaled_level2_x_padding;
    const float yp = k == 0   ? m_scaled_level0_y_padding
                     : k == 1 ? m_scaled_level1_y_padding
                              : m_scaled_level2_y_padding;
    const float line_h = k == 0 ? m_level0_min_height : k == 1 ? m_level1_min_height : m_level2_min_height;
    // Content of 83.2 by 20 in a level 2 node, with a padding of 10 on each side, gives 104 by 40.
    float w = std::ceil(cw + 2 * xp);
    float h = std::ceil(ch + 2 * yp);
    // The two minimums give an empty node the height of one text line and a small width, so there
    // is still a box to see.
    h = std::max(h, 2 * yp + line_h);
    w = std::max(w, 2 * xp + m_scaled_min_width);
    node->rect = {0, 0, w, h};
    for (PTkqMindmapNodeRec child : node->children)
        measure_node(child);
}

// Walks the inline items and collects texts and link texts in p, so neighbouring runs become one
// drawing item and wrap together. A picture ends the run, because the pieces are stacked from top
// to bottom. cw returns the widest piece and ch the summed height, both without padding.
void TkqMindmapRender::build_drawing_items(PTkqMindmapNodeRec node, float &cw, float &ch)
{
    node->drawing_items.clear();
    const int k = level_class(node);
    const float mw = k == 0 ? m_level0_max_width : k == 1 ? m_level1_max_width : m_level2_max_width;
    QString p;
    cw = 0;
    ch = 0;
    bool ai = false;
    for (const TkqMarkdownTextItem &item : std::as_const(node->text_items)) {
        const TkqNodeItemKind kind = mindmap_item_kind(item.format);
        if (kind == TkqNodeItemKind::Image) {
            if (!p.isEmpty())
                flush_text(node, p, cw, ch);
            // The part after a question mark is no part of the key: "a.png?w=300" looks up
            // "a.png".
            const qsizetype q = item.text.indexOf(QLatin1Char('?'));
            const QString key = q < 0 ? item.text : item.text.left(q);
            const QString file = key.isEmpty() ? QString() : m_env->current_preview_file(key);
            int iw = 0, ih = 0;
            // A picture whose file can't be found or read adds no piece, but the text before it
            // has already been flushed, so the text around it stays in two pieces.
            if (!file.isEmpty() && QFileInfo(file).isFile() && image_size_of_file(file, iw, ih)) {
                float item_h;
                if (mw >= float(iw)) {
                    item_h = float(ih);
                    cw = std::max(cw, float(iw));
                } else {
                    // A picture wider than the wrap width shrinks to it and keeps its proportions:
                    // 800 by 600 at a limit of 200 becomes 200 by 150.
                    item_h = std::trunc(mw * float(ih) / float(iw));
                    cw = mw;
                }
                ch += item_h;
                TkqMindmapNodeDrawingRec rec;
                rec.drawing_type = QStringLiteral("image");
                rec.text = file;
                rec.image = load_oriented_image(file);
                rec.drawing_height = item_h;
                // cw already includes this picture, so the smaller value is its own width when it
                // fits and the wrap width when it was shrunk.
                rec.drawing_width = std::min(cw, float(iw));
                node->drawing_items.push_back(std::move(rec));
            }
            p.clear();
        } else if (kind == TkqNodeItemKind::Link) {
            QString text, url, title;
            if (TkqMarkdownUtils::extract_link(item.text, text, url, title))
                p += text;
        } else if (kind == TkqNodeItemKind::AiThinking) {
            // The mark replaces the pending text, and leaving the loop keeps p empty, which is
            // what leads to the AI line below.
            p.clear();
            ai = true;
            break;
        } else if (kind == TkqNodeItemKind::Text) {
            p += item.text;
        }
    }
    if (!p.isEmpty())
        flush_text(node, p, cw, ch);
    else if (ai)
        add_ai_line(node, cw, ch);
    // An empty node gets no negative gap; the minimum size covers it.
    const auto count = node->drawing_items.size();
    // The gaps lie between pieces, so three pieces add two gaps, 20 px in all. They follow the PPI
    // and not the zoom.
    if (count > 1)
        ch += P(10) * float(count - 1);
    node->drawing_height = ch;
    node->drawing_width = cw;
}

void TkqMindmapRender::flush_text(PTkqMindmapNodeRec node, QString &p, float &cw, float &ch)
{
    // Changes only the run that is measured and drawn; the node's text_items keep the original
    // dashes.
    if (m_font_name == dash_font())
        p.replace(QStringLiteral("——"), QStringLiteral("──"));
    const int k = level_class(node);
    const float mw = k == 0 ? m_level0_max_width : k == 1 ? m_level1_max_width : m_level2_max_width;
    const TkqMindmapFont &font = k == 0 ? m_f0 : k == 1 ? m_f1 : m_f2;
    const QSizeF size = m_measurer->measure(p, font, mw);
    const float h = float(size.height());
    const float w = float(size.width());
    ch += h;
    cw = std::max(cw, w);
    TkqMindmapNodeDrawingRec rec;
    rec.drawing_type = QStringLiteral("text");
    rec.text = p;
    rec.drawing_height = h;
    rec.drawing_width = std::ceil(w);
    // Kept with the piece because breaking the lines at another width could give a height other
    // than the one measured here.
    rec.wrap_width = mw;
    node->drawing_items.push_back(std::move(rec));
    // p is the caller's buffer; emptying it starts the next run and keeps this one from being
    // flushed twice.
    p.clear();
}

void TkqMindmapRender::add_ai_line(PTkqMindmapNodeRec node, float &cw, float &ch)
{
    const QString text = lang_res().get(QStringLiteral("ai_thinking")) + QStringLiteral("...");
    // The large limit in effect keeps the line from wrapping. The same value is stored as
    // wrap_width.
    const QSizeF size = m_measurer->measure(text, m_fai, 10000);
    const float h = float(size.height());
    const float w = float(size.width());
    ch = h;
    // The node has to hold the picture, a gap of 5 px and the text, while the item's drawing_width
    // covers the text alone.
    cw = m_measurer->ai_thinking_picture_width(m_ppi) + w + P(5);
    TkqMindmapNodeDrawingRec rec;
    rec.drawing_type = QStringLiteral("ai_thinking");
    rec.text = text;
    rec.wrap_width = 10000;
    rec.drawing_height = h;
    rec.drawing_width = std::ceil(w);
    node->drawing_items.push_back(std::move(rec));
    // The node's flag takes it out of the arrow-key search, and the renderer's flag reaches the
    // model through relayout().
    node->ai_thinking = true;
    m_has_ai_thinking = true;
}

void TkqMindmapRender::reserve_confirm_room(PTkqMindmapNodeRec node) const
{
    // Adds to full_size, so it has to run once per node, after full_size is assigned and before
    // the parent reads it. A later assignment would lose the room.
    if (!node->in_ai_confirm.isEmpty())
        node->full_size.Width += P(56);
}

void TkqMindmapRender::update_fold_button_rect(PTkqMindmapNodeRec node) const
{
    // Needs fold_btn_point. A node at {0, 0, 100, 40} with its button centred on (120, 20) gets
    // {0, 0, 128, 40}. An unfolded root has no button, so its rectangle stays as it is.
    if ((node->level > 0 && !node->children.empty()) || node->folded) {
        const float side = P(16) * m_cur_scale;
        const TkqRectS button{node->fold_btn_point.X - side / 2, node->fold_btn_point.Y - side / 2, side, side};
        node->rect_including_fold_btn = united_rect(node->rect, button);
    } else {
        node->rect_including_fold_btn = node->rect;
    }
}

void TkqMindmapRender::set_elbow(PTkqMindmapNodeRec node, const TkqPointS &p1)
{
    // Reads line_in_point, so the caller sets that first. The bend lies halfway between the two x
    // values, which works to the left as well as to the right.
    const TkqPointS p4 = node->line_in_point;
    const float m = rnd(p1.X + (p4.X - p1.X) / 2);
    node->line_p1 = p1;
    // Ends nearly level with each other get two segments in place of a tiny step. From (100, 50)
    // to (140, 90) the line bends at (120, 50) and (120, 90); to (140, 54) it goes from (120, 50)
    // straight to the end.
    if (std::fabs(p1.Y - p4.Y) < 8) {
        node->line_type = ltStrait2Segment;
        node->line_p2 = {m, p1.Y};
        node->line_p3 = p4;
        node->line_p4 = {};
    } else {
        node->line_type = lt3Segment;
        node->line_p2 = {m, p1.Y};
        node->line_p3 = {m, p4.Y};
        node->line_p4 = p4;
    }
}

void TkqMindmapRender::set_curve(PTkqMindmapNodeRec node, const TkqPointS &p1)
{
    node->line_type = ltBezier;
    node->line_p1 = p1;
    node->line_p3 = node->line_in_point;
    // The middle point takes its x from the start and its y from the end, so the curve sets off
    // vertically and arrives horizontally.
    node->line_p2 = {rnd(p1.X), node->line_p3.Y};
    node->line_p4 = {};
}

void TkqMindmapRender::move_subtree(PTkqMindmapNodeRec node, float dx, float dy)
{
    // Moves rectangles only. Line points and fold buttons are not shifted, so this has to come
    // before they are computed.
    node->rect.X += dx;
    node->rect.Y += dy;
    for (PTkqMindmapNodeRec child : node->children)
        move_subtree(child, dx, dy);
}

// ---- Style 0: logic chart --------------------------------------------------

void TkqMindmapRenderLogical::layout(PTkqMindmapNodeRec root_node)
{
    // The first pass fixes x and the subtree sizes, the second uses those heights to fix y. As
    // nothing moves afterwards, the second pass can set the lines too.
    size_pass(root_node, 0);
    position_pass(root_node, nullptr, 0);
}

void TkqMindmapRenderLogical::size_pass(PTkqMindmapNodeRec n, float x)
{
    const float d = xd(level_class(n));
    const float v = yd(level_class(n));
    float cw = 0, ch = 0;
    for (PTkqMindmapNodeRec c : n->children) {
        size_pass(c, x + n->rect.Width + d);
        cw = std::max(cw, c->full_size.Width);
        ch += c->full_size.Height;
    }
    n->child_size = {cw, ch};
    // The vertical distance is part of the reserved height, which is what keeps siblings apart: a
    // leaf of height 40 with a distance of 30 takes a band of 70. Children that need more together
    // win.
    n->full_size = {n->rect.Width + d + cw, std::max(n->rect.Height + v, ch)};
    reserve_confirm_room(n);
    n->rect.X = x;
    n->rect.Y = 0;
}

void TkqMindmapRenderLogical::position_pass(PTkqMindmapNodeRec n, PTkqMindmapNodeRec q, float y)
{
    // An only child sits on its parent's mid-line so that their connection runs level. Otherwise
    // the node is centred in its own band, which starts at y: height 40 in a band of 70 starts 15
    // lower.
    if (q && q->children.size() == 1)
        n->rect.Y = q->rect.Y + q->rect.Height / 2 - n->rect.Height / 2;
    else
        n->rect.Y = (n->full_size.Height - n->rect.Height) / 2 + y;
    const float mid = n->rect.Y + n->rect.Height / 2;
    // Lines to the topics start at the root's centre, those of the other nodes at the right edge.
    n->line_out_point = n->level > 0 ? TkqPointS{rnd(n->rect.X + n->rect.Width), rnd(mid)}
                                     : TkqPointS{rnd(n->rect.X + n->rect.Width / 2), rnd(mid)};
    const float d = n->level <= 1 ? m_scaled_level1_x_dist : m_scaled_level2_x_dist;
    n->fold_btn_point = {rnd(n->line_out_point.X + d / 2), rnd(mid)};
    update_fold_button_rect(n);
    if (q) {
        n->line_in_point = {rnd(n->rect.X), rnd(mid)};
        if (n->level == 1)
            set_curve(n, q->line_out_point);
        else
            set_elbow(n, q->line_out_point);
    }
    // Children that are lower together than the node start further down, so that their stack is
    // centred beside it: a band of 130 with children of 70 moves the start by 30.
    if (n->child_size.Height < n->rect.Height)
        y += rnd((n->full_size.Height - n->child_size.Height) / 2);
    for (PTkqMindmapNodeRec c : n->children) {
        position_pass(c, n, y);
        y += c->full_size.Height;
    }
}

// ---- Style 1: balance ------------------------------------------------------

void TkqMindmapRenderStandard::layout(PTkqMindmapNodeRec root)
{
    // size_pass() adds to these fields, so they start from zero.
    m_min_x = 0;
    m_height_right = 0;
    m_height_left = 0;
    root->rect.X = 0;
    root->rect.Y = 0;
    size_pass(root, 0);
    position_pass(root, nullptr, 0);
    // Remembered because the root moves again below, and an only child has to move by the same
    // amount.
    const float root_y = root->rect.Y;
    // The left side was laid out at negative x; this brings the leftmost node to 0.
    move_subtree(root, -m_min_x, 0);
    const auto count = root->children.size();
    // The right side gets the odd topic: of five, the first three go right and the last two left.
    // size_pass() splits at the same index, and the two have to agree.
    const size_t right = (count + 1) / 2;
    float taller;
    // The lower side moves down by half the difference, so both share one middle: heights of 300
    // and 200 move the lower one by 50.
    if (m_height_left >= m_height_right) {
        for (size_t i = 0; i < right; ++i)
            move_subtree(root->children[i], 0, (m_height_left - m_height_right) / 2);
        taller = m_height_left;
    } else {
        for (size_t i = right; i < count; ++i)
            move_subtree(root->children[i], 0, (m_height_right - m_height_left) / 2);
        taller = m_height_right;
    }
    // Both sides were stacked from the same start, lowered when the
    // children are shorter than the root; the root is centred on that band.
    float start = 0;
    if (root->child_size.Height < root->rect.Height)
        start = rnd((root->full_size.Height - root->child_size.Height) / 2);
    root->rect.Y = rnd(start + (taller - root->rect.Height) / 2);
    // A single child was put on the root's mid-line before the root found
    // its place; it follows the root.
    if (count == 1) {
        PTkqMindmapNodeRec only = root->children[0];
        only->rect.Y += root->rect.Y - root_y;
    }
    line_pass(root);
}

void TkqMindmapRenderStandard::size_pass(PTkqMindmapNodeRec n, float x)
{
    float cw = 0, ch = 0;
    if (n->level == 0) {
        const float d = m_scaled_level0_x_dist;
        const auto count = n->children.size();
        const size_t right = (count + 1) / 2;
        float right_w = 0, left_w = 0;
        for (size_t i = 0; i < count; ++i) {
            PTkqMindmapNodeRec c = n->children[i];
            if (i < right) {
                // The side is set before the recursion, because the topic's subtree inherits it
                // and chooses its direction by it.
                c->side_info = 0;
                size_pass(c, x + n->rect.Width + d);
                m_height_right += c->full_size.Height;
                right_w = std::max(right_w, c->full_size.Width);
            } else {
                c->side_info = 1;
                size_pass(c, x - d);
                m_height_left += c->full_size.Height;
                left_w = std::max(left_w, c->full_size.Width);
            }
        }
        cw = right_w + left_w;
        ch = std::max(m_height_right, m_height_left);
        n->child_size = {cw, ch};
        n->full_size = {n->rect.Width + d + cw, std::max(ch, n->rect.Height + m_scaled_level0_y_dist)};
    } else {
        const float d = xd(level_class(n));
        const float v = yd(level_class(n));
        for (PTkqMindmapNodeRec c : n->children) {
            c->side_info = n->side_info;
            size_pass(c, n->side_info == 0 ? x + n->rect.Width + d : x - (n->rect.Width + d));
            cw = std::max(cw, c->full_size.Width);
            ch += c->full_size.Height;
        }
        n->child_size = {cw, ch};
        n->full_size = {n->rect.Width + d + cw, std::max(n->rect.Height + v, ch)};
    }
    reserve_confirm_room(n);
    // For a left node x is its right edge, for the others the left edge. A left topic gets -65
    // and, 80 wide, sits at -145; its children get -185 as their right edge, which leaves the
    // distance of 40.
    n->rect.X = n->level > 0 && n->side_info == 1 ? x - n->rect.Width : x;
    n->rect.Y = 0;
    m_min_x = std::min(m_min_x, n->rect.X);
}

void TkqMindmapRenderStandard::position_pass(PTkqMindmapNodeRec n, PTkqMindmapNodeRec q, float y)
{
    if (q && q->children.size() == 1)
        n->rect.Y = q->rect.Y + q->rect.Height / 2 - n->rect.Height / 2;
    else
        n->rect.Y = (n->full_size.Height - n->rect.Height) / 2 + y;
    if (n->child_size.Height < n->rect.Height)
        y += rnd((n->full_size.Height - n->child_size.Height) / 2);
    if (n->level == 0) {
        float right_y = y, left_y = y;
        for (PTkqMindmapNodeRec c : n->children) {
            // Each side has its own running y from the same start, and the reference advances the
            // one this topic belongs to.
            float &at = c->side_info == 0 ? right_y : left_y;
            position_pass(c, n, at);
            at += c->full_size.Height;
        }
        return;
    }
    for (PTkqMindmapNodeRec c : n->children) {
        position_pass(c, n, y);
        y += c->full_size.Height;
    }
}

void TkqMindmapRenderStandard::line_pass(PTkqMindmapNodeRec n)
{
    // Runs after the shifts in layout(), so it works on final rectangles. On the left side the
    // picture is mirrored: lines leave at the left edge and arrive at the right one.
    const float mid = n->rect.Y + n->rect.Height / 2;
    const bool left = n->level > 0 && n->side_info == 1;
    if (n->level == 0)
        n->line_out_point = {rnd(n->rect.X + n->rect.Width / 2), rnd(mid)};
    else if (left)
        n->line_out_point = {rnd(n->rect.X), rnd(mid)};
    else
        n->line_out_point = {rnd(n->rect.X + n->rect.Width), rnd(mid)};
    const float d = n->level <= 1 ? m_scaled_level1_x_dist : m_scaled_level2_x_dist;
    n->fold_btn_point = {left ? rnd(n->line_out_point.X - d / 2) : rnd(n->line_out_point.X + d / 2), rnd(mid)};
    update_fold_button_rect(n);
    if (n->parent && n->level > 0) {
        n->line_in_point =
            left ? TkqPointS{rnd(n->rect.X + n->rect.Width), rnd(mid)} : TkqPointS{rnd(n->rect.X), rnd(mid)};
        if (n->level == 1)
            set_curve(n, n->parent->line_out_point);
        else
            set_elbow(n, n->parent->line_out_point);
    }
    for (PTkqMindmapNodeRec c : n->children)
        line_pass(c);
}

// ---- Style 2: timeline -----------------------------------------------------

void TkqMindmapRenderTimeline::layout(PTkqMindmapNodeRec root)
{
    m_min_y = 0;
    // The vertical extent starts with the root's own box and grows with each node placed.
    m_max_y = root->rect.Height;
    root->rect.X = 0;
    root->rect.Y = 0;
    const float xd0 = m_scaled_level0_x_dist, xd1 = m_scaled_level1_x_dist, yd1 = m_scaled_level1_y_dist;
    const auto &tops = root->children;
    for (size_t i = 0; i < tops.size(); ++i) {
        PTkqMindmapNodeRec t = tops[i];
        PTkqMindmapNodeRec a = i >= 1 ? tops[i - 1] : nullptr;
        PTkqMindmapNodeRec b = i >= 2 ? tops[i - 2] : nullptr;
        PTkqMindmapNodeRec next = i + 1 < tops.size() ? tops[i + 1] : nullptr;
        // Topics stand in one row, and their children go above and below it in turn, which lets
        // neighbouring subtrees overlap in x.
        const bool above = i % 2 == 0;
        t->side_info = above ? 0 : 1;
        float x, y;
        if (!a) {
            x = root->rect.X + root->rect.Width + xd0;
            y = (root->rect.Height - t->rect.Height) / 2 + root->rect.Y;
        } else {
            x = a->rect.X + a->rect.Width + xd1;
            // The topic before the last has its children on the same side, so this one has to
            // clear that whole subtree. With the last topic ending at 400 and that subtree at 500,
            // a distance of 40 gives 540 and not 440.
            if (b)
                x = std::max(x, b->rect.X + b->full_size.Width + xd1);
            // Centring on the topic before, and the first one on the root, puts the whole row on
            // the root's mid-line.
            y = (a->rect.Height - t->rect.Height) / 2 + a->rect.Y;
        }
        t->rect.X = x;
        t->rect.Y = y;
        if (!t->children.empty()) {
            // The children start half a distance to the right of the topic's middle, which leaves
            // room for the line that runs up or down from that middle.
            const float g = t->rect.Width / 2 + x + xd1 / 2;
            float cw = 0, ch = 0;
            if (above) {
                float c = y;
                // The children reach over the next topic, so they have to clear it when it is
                // taller. It will be centred on this one: with y 100 and heights 40 and 60 its top
                // is at 90.
                if (next)
                    c = std::min(c, y + (t->rect.Height - next->rect.Height) / 2);
                float e = c - yd1;
                // Stacking goes upwards from the row, so the children are taken in reverse and the
                // first one ends at the top.
                for (auto it = t->children.rbegin(); it != t->children.rend(); ++it) {
                    layout_deep(*it, g, e, true, 0);
                    e -= (*it)->full_size.Height;
                    ch += (*it)->full_size.Height;
                }
                t->full_size.Height = (y + t->rect.Height) - e;
            } else {
                float d = y + t->rect.Height;
                // The same check downwards: the next topic's bottom counts when it lies lower than
                // this one's.
                if (next)
                    d = std::max(d, y + (t->rect.Height - next->rect.Height) / 2 + next->rect.Height);
                float e = d + yd1;
                for (PTkqMindmapNodeRec child : t->children) {
                    layout_deep(child, g, e, false, 1);
                    e += child->full_size.Height;
                    ch += child->full_size.Height;
                }
                t->full_size.Height = e - y;
            }
            float right = x + t->rect.Width;
            for (PTkqMindmapNodeRec child : t->children) {
                // A child's subtree starts well to the right of the topic's left edge, so the
                // width is measured to its far edge and not added up.
                right = std::max(right, child->rect.X + child->full_size.Width);
                cw = std::max(cw, child->full_size.Width);
            }
            t->full_size.Width = right - x;
            t->child_size = {cw, ch};
        } else {
            t->full_size = {t->rect.Width + xd1, t->rect.Height};
        }
        reserve_confirm_room(t);
        m_min_y = std::min(m_min_y, t->rect.Y);
        m_max_y = std::max(m_max_y, t->rect.Y + t->rect.Height);
    }
    if (tops.empty()) {
        root->full_size = {root->rect.Width, root->rect.Height};
    } else {
        float right = root->rect.X + root->rect.Width;
        for (PTkqMindmapNodeRec t : tops)
            right = std::max(right, t->rect.X + t->full_size.Width);
        root->full_size = {right, m_max_y - m_min_y};
    }
    reserve_confirm_room(root);
    // Subtrees above the row reached negative y; the whole map moves down until the highest node
    // is at 0, and the lines come after that.
    move_subtree(root, 0, -m_min_y);
    line_pass(root);
}

void TkqMindmapRenderTimeline::layout_deep(PTkqMindmapNodeRec s, float x, float edge, bool above, int side)
{
    const float xd2 = m_scaled_level2_x_dist, yd2 = m_scaled_level2_y_dist;
    s->side_info = side;
    float cw = 0, ch = 0;
    float e = edge;
    if (above) {
        // edge is the side of the band nearest the row: its bottom when stacking upwards, its top
        // when stacking downwards. The children start from the same edge as their parent.
        for (auto it = s->children.rbegin(); it != s->children.rend(); ++it) {
            layout_deep(*it, x + s->rect.Width + xd2, e, true, side);
            e -= (*it)->full_size.Height;
        }
    } else {
        for (PTkqMindmapNodeRec c : s->children) {
            layout_deep(c, x + s->rect.Width + xd2, e, false, side);
            e += c->full_size.Height;
        }
    }
    for (PTkqMindmapNodeRec c : s->children) {
        cw = std::max(cw, c->full_size.Width);
        ch += c->full_size.Height;
    }
    s->child_size = {cw, ch};
    s->full_size = {s->rect.Width + xd2 + cw, std::max(s->rect.Height + yd2, ch)};
    reserve_confirm_room(s);
    s->rect.X = x;
    const float fh = s->full_size.Height;
    // Centres the node in its band. Above, with an edge of 60, a band of 70 and a height of 40, y
    // is 5, leaving 15 on both sides.
    s->rect.Y = above ? edge - (fh - s->rect.Height) / 2 - s->rect.Height : edge + (fh - s->rect.Height) / 2;
    if (s->children.size() == 1) {
        PTkqMindmapNodeRec c = s->children[0];
        // An only child goes to its parent's mid-line, with its subtree.
        move_subtree(c, 0, s->rect.Y + (s->rect.Height - c->rect.Height) / 2 - c->rect.Y);
    } else if (s->children.size() > 1 && s->rect.Height > ch) {
        PTkqMindmapNodeRec last = s->children.back();
        // The stack is lower than the node, so it moves as a whole to the node's middle. For a
        // node at 0 with height 200, a distance of 30 and two leaves of 40 in bands of 70, the
        // last leaf has to end at 155.
        const float target = s->rect.Y + s->rect.Height - (s->rect.Height + yd2 - ch) / 2;
        const float dy = target - (last->rect.Y + last->rect.Height);
        for (PTkqMindmapNodeRec c : s->children)
            move_subtree(c, 0, dy);
    }
    m_min_y = std::min(m_min_y, s->rect.Y);
    m_max_y = std::max(m_max_y, s->rect.Y + s->rect.Height);
}

void TkqMindmapRenderTimeline::line_pass(PTkqMindmapNodeRec n)
{
    const float mid = n->rect.Y + n->rect.Height / 2;
    const float xd2 = m_scaled_level2_x_dist, yd2 = m_scaled_level2_y_dist;
    const bool above = n->side_info == 0;
    // A topic's line leaves at the edge its children are on, top or bottom; the root's and deeper
    // nodes' lines leave at the right.
    if (n->level == 1)
        n->line_out_point = above ? TkqPointS{rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y)}
                                  : TkqPointS{rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y + n->rect.Height)};
    else
        n->line_out_point = {rnd(n->rect.X + n->rect.Width), rnd(mid)};
    if (n->level <= 1)
        n->fold_btn_point = above ? TkqPointS{rnd(n->line_out_point.X), rnd(n->rect.Y - yd2 / 2)}
                                  : TkqPointS{rnd(n->line_out_point.X), rnd(n->rect.Y + n->rect.Height + yd2 / 2)};
    else
        n->fold_btn_point = {rnd(n->line_out_point.X + xd2 / 2), rnd(mid)};
    update_fold_button_rect(n);
    if (n->parent) {
        const TkqPointS p1 = n->parent->line_out_point;
        n->line_in_point = {rnd(n->rect.X), rnd(mid)};
        if (n->level == 1) {
            n->line_type = ltStraitLine;
            // Topic lines start at the root, and as the row shares its mid-line they lie on one
            // axis.
            n->line_p1 = p1;
            n->line_p2 = n->line_in_point;
        } else if (n->level == 2) {
            n->line_type = lt2Segment;
            n->line_p1 = p1;
            // From the topic's middle up or down to the child's height, then across to it.
            n->line_p2 = {p1.X, n->line_in_point.Y};
            n->line_p3 = n->line_in_point;
        } else {
            set_elbow(n, p1);
        }
    }
    for (PTkqMindmapNodeRec c : n->children)
        line_pass(c);
}

// ---- Style 3: tree ---------------------------------------------------------

void TkqMindmapRenderTree::layout(PTkqMindmapNodeRec root)
{
    const float xd2 = m_scaled_level2_x_dist, yd0 = m_scaled_level0_y_dist;
    float cw = 0, ch = 0;
    for (PTkqMindmapNodeRec c : root->children) {
        size_pass(c);
        // Topics stand side by side below the root, so their widths add up, each with a distance
        // after it; of the heights the largest counts.
        cw += c->full_size.Width + xd2;
        ch = std::max(ch, c->full_size.Height + yd0);
    }
    root->rect.X = 0;
    root->rect.Y = 0;
    root->child_size = {cw, ch};
    root->full_size = {std::max(root->rect.Width, cw), root->rect.Height + yd0 + ch};
    reserve_confirm_room(root);

    PTkqMindmapNodeRec prev = nullptr;
    for (PTkqMindmapNodeRec t : root->children) {
        t->rect.X = prev ? prev->rect.X + prev->full_size.Width + xd2 : 0;
        t->rect.Y = root->rect.Y + root->rect.Height + yd0;
        position_children(t);
        prev = t;
    }
    // Centres the root between 0 and the right edge of the last topic, not of its subtree.
    root->rect.X = prev ? (prev->rect.X + prev->rect.Width - root->rect.Width) / 2 : 0;
    // A root wider than the row would start at negative x, so the whole tree moves right. A
    // negative x needs at least one topic, so front() exists. A root of 300 over one topic of 100
    // moves both by 100, and the reserved width grows by the same 100.
    if (root->rect.X < 0) {
        const float dx = -root->rect.X;
        move_subtree(root, dx, 0);
        const float first_x = root->children.front()->rect.X;
        if (first_x > root->rect.X)
            root->full_size.Width += first_x - root->rect.X;
    }
    line_pass(root, root);
}

void TkqMindmapRenderTree::size_pass(PTkqMindmapNodeRec n)
{
    const float xd2 = m_scaled_level2_x_dist, yd1 = m_scaled_level1_y_dist;
    float cw = 0, ch = 0;
    for (PTkqMindmapNodeRec c : n->children) {
        size_pass(c);
        cw = std::max(cw, c->full_size.Width);
        ch += c->full_size.Height;
    }
    n->child_size = {cw, ch};
    // Widths are measured from the topic's left edge with the indent included, so a parent takes
    // the largest and does not add. At level 3 a node of 100 counts as 2 * 40 + 100 = 180.
    const float own = n->level == 1 ? xd2 + n->rect.Width : float(n->level - 1) * xd2 + n->rect.Width;
    n->full_size = {std::max(cw, own), n->rect.Height + yd1 + ch};
    reserve_confirm_room(n);
}

void TkqMindmapRenderTree::position_children(PTkqMindmapNodeRec n)
{
    const float xd2 = m_scaled_level2_x_dist, yd1 = m_scaled_level1_y_dist;
    PTkqMindmapNodeRec prev = nullptr;
    for (PTkqMindmapNodeRec c : n->children) {
        if (!prev) {
            // The first child goes one indent to the right and below its parent; the others keep
            // its x and follow below the previous subtree, whose reserved height already contains
            // the gap.
            c->rect.X = n->rect.X + xd2;
            c->rect.Y = n->rect.Y + n->rect.Height + yd1;
        } else {
            c->rect.X = prev->rect.X;
            c->rect.Y = prev->rect.Y + prev->full_size.Height;
        }
        position_children(c);
        prev = c;
    }
}

void TkqMindmapRenderTree::line_pass(PTkqMindmapNodeRec n, PTkqMindmapNodeRec root)
{
    const float xd2 = m_scaled_level2_x_dist, yd0 = m_scaled_level0_y_dist, yd1 = m_scaled_level1_y_dist,
                yd2 = m_scaled_level2_y_dist;
    const float mid = n->rect.Y + n->rect.Height / 2;
    if (n->level > 0)
        n->line_out_point = {rnd(n->rect.X + xd2 / 2), rnd(n->rect.Y + n->rect.Height)};
    else
        n->line_out_point = {rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y + n->rect.Height)};
    n->fold_btn_point = {n->line_out_point.X, n->line_out_point.Y + rnd((n->level == 1 ? yd1 : yd2) / 2)};
    update_fold_button_rect(n);
    if (n->level == 1) {
        const TkqPointS p1 = n->parent->line_out_point;
        n->line_in_point = {rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y)};
        // Topics share a horizontal line in the middle of the gap below the root: a root bottom at
        // 60 with a distance of 90 puts it at 105.
        const float bus = rnd(root->rect.Y + root->rect.Height + yd0 / 2);
        n->line_p1 = p1;
        // A topic almost below the root's start point gets one vertical line, since the bends
        // would be too small to see.
        if (std::fabs(root->line_out_point.X - n->line_in_point.X) < 8) {
            n->line_type = ltStraitLine;
            n->line_p2 = {p1.X, n->line_in_point.Y};
        } else {
            n->line_type = lt3Segment;
            n->line_p2 = {p1.X, bus};
            n->line_p3 = {n->line_in_point.X, bus};
            n->line_p4 = n->line_in_point;
        }
    } else if (n->level > 1) {
        const TkqPointS p1 = n->parent->line_out_point;
        n->line_in_point = {n->rect.X, rnd(mid)};
        n->line_type = lt2Segment;
        n->line_p1 = p1;
        n->line_p2 = {p1.X, rnd(mid)};
        n->line_p3 = n->line_in_point;
    }
    for (PTkqMindmapNodeRec c : n->children)
        line_pass(c, root);
}

// ---- Style 4: org chart ----------------------------------------------------

void TkqMindmapRenderOrg::layout(PTkqMindmapNodeRec root)
{
    m_min_x = 0;
    const float yd0 = m_scaled_level0_y_dist;
    float cw = 0, ch = 0;
    for (PTkqMindmapNodeRec c : root->children) {
        size_pass(c);
        cw += c->full_size.Width;
        ch = std::max(ch, c->full_size.Height + yd0);
    }
    root->rect.X = 0;
    root->rect.Y = 0;
    root->child_size = {cw, ch};
    root->full_size = {std::max(root->rect.Width, cw), root->rect.Height + yd0 + ch};
    reserve_confirm_room(root);
    // Subtrees are first lined up from the left, then parents are centred over their children.
    // Centring reads the children's x, so the order matters.
    position_children(root);
    centre(root);
    if (m_min_x < 0)
        move_subtree(root, -m_min_x, 0);
    line_pass(root);
}

void TkqMindmapRenderOrg::size_pass(PTkqMindmapNodeRec n)
{
    const float xd2 = m_scaled_level2_x_dist, yd1 = m_scaled_level1_y_dist;
    float cw = 0, ch = 0;
    for (PTkqMindmapNodeRec c : n->children) {
        size_pass(c);
        cw += c->full_size.Width;
        ch = std::max(ch, c->full_size.Height + yd1);
    }
    n->child_size = {cw, ch};
    // Subtrees stand side by side, so widths add up. A node wider than its children reserves its
    // own width with a distance, which keeps neighbours apart.
    n->full_size = {std::max(cw, n->rect.Width + xd2), n->rect.Height + yd1 + ch};
    reserve_confirm_room(n);
}

void TkqMindmapRenderOrg::position_children(PTkqMindmapNodeRec n)
{
    // Below the root's level the gap is two distances; size_pass() counts one with the node and
    // one with the height of its children.
    const float gap = n->level == 0 ? m_scaled_level0_y_dist : 2 * m_scaled_level1_y_dist;
    PTkqMindmapNodeRec prev = nullptr;
    for (PTkqMindmapNodeRec c : n->children) {
        c->rect.X = prev ? prev->rect.X + prev->full_size.Width : n->rect.X;
        c->rect.Y = n->rect.Y + n->rect.Height + gap;
        position_children(c);
        prev = c;
    }
}

void TkqMindmapRenderOrg::centre(PTkqMindmapNodeRec n)
{
    // Children come first, because centring a child can change the x its parent is centred on.
    for (PTkqMindmapNodeRec c : n->children)
        centre(c);
    if (!n->children.empty()) {
        const float a = n->children.front()->rect.X;
        const float b = n->children.back()->rect.X + n->children.back()->rect.Width;
        const float c = a + (b - a - n->rect.Width) / 2;
        // A node wider than its row of children stays where it is and the children move right, as
        // moving it left could run into its neighbour. A node of 200 at 0 over a child of 100
        // gives -50, so the child moves by 50.
        if (n->rect.X > c) {
            const float dx = n->rect.X - c;
            for (PTkqMindmapNodeRec child : n->children)
                move_subtree(child, dx, 0);
        } else {
            n->rect.X = c;
        }
    }
    m_min_x = std::min(m_min_x, n->rect.X);
}

void TkqMindmapRenderOrg::line_pass(PTkqMindmapNodeRec n)
{
    const float yd0 = m_scaled_level0_y_dist, yd1 = m_scaled_level1_y_dist;
    n->line_out_point = {rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y + n->rect.Height)};
    n->fold_btn_point = {n->line_out_point.X, n->line_out_point.Y + rnd(yd1)};
    update_fold_button_rect(n);
    if (n->level > 0) {
        PTkqMindmapNodeRec q = n->parent;
        const TkqPointS p1 = q->line_out_point;
        n->line_in_point = {rnd(n->rect.X + n->rect.Width / 2), rnd(n->rect.Y)};
        // Both forms put the shared horizontal line in the middle of the gap that
        // position_children() left.
        const float bus =
            n->level == 1 ? rnd(q->rect.Y + q->rect.Height + yd0 / 2) : rnd(q->rect.Y + q->rect.Height + yd1);
        n->line_p1 = p1;
        if (std::fabs(p1.X - n->line_in_point.X) < 8) {
            n->line_type = ltStrait3Segment;
            n->line_p2 = {p1.X, bus};
            n->line_p3 = {n->line_in_point.X, bus};
            n->line_p4 = n->line_in_point;
        } else if (n->line_in_point.Y - bus < 8) {
            // With so little room below the shared line, as at scale 0.2, the corner under the
            // parent is dropped and the line goes directly to the point above the child.
            n->line_type = ltStrait2Segment;
            n->line_p2 = {n->line_in_point.X, bus};
            n->line_p3 = n->line_in_point;
        } else {
            n->line_type = lt3Segment;
            n->line_p2 = {p1.X, bus};
            n->line_p3 = {n->line_in_point.X, bus};
            n->line_p4 = n->line_in_point;
        }
    }
    for (PTkqMindmapNodeRec c : n->children)
        line_pass(c);
}

TkqMindmapFont mindmap_level_font(int level_class, const QString &family, int ppi, float scale)
{
    // Points become pixels at the window's PPI.
    const float s13 = 13.0f * float(ppi) / 72.0f;
    const float factor = level_class == 0 ? 2.0f : level_class == 1 ? 1.5f : 1.0f;
    return {family, s13 * scale * factor};
}

TkqMindmapFont mindmap_ai_font(int ppi)
{
    return {default_ui_font_name(), 13.0f * float(ppi) / 72.0f};
}

std::unique_ptr<TkqMindmapRender> create_mindmap_render(int style)
{
    switch (style) {
    case 1:
        return std::make_unique<TkqMindmapRenderStandard>();
    case 2:
        return std::make_unique<TkqMindmapRenderTimeline>();
    case 3:
        return std::make_unique<TkqMindmapRenderTree>();
    case 4:
        return std::make_unique<TkqMindmapRenderOrg>();
    default:
        // Style 0 and numbers without a case of their own end here, so the result is never null.
        return std::make_unique<TkqMindmapRenderLogical>();
    }
}
