// What the mind-map view paints and how: lines, nodes with their frames,
// fold buttons and contents, AI confirmation groups, the toolbar and its
// tip. The JPEG export paints its nodes with the same content routine.

#include "mindmap/views/mindmap_panel.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPaintEvent>

#include <cmath>

namespace {

// The elbow radius, in plain pixels whatever the PPI and zoom.
constexpr float kElbowRadius = 8.0f;

QColor mm_color(TColor c, int alpha = 255)
{
    return tcolor_to_qcolor(c, alpha);
}

QPointF mm_point(const TkqPointS &p, float dx, float dy)
{
    return QPointF(double(p.X + dx), double(p.Y + dy));
}

// Adds a corner at c between a run coming from a and one going on to b:
// rounded by a quarter arc of radius 8 when both runs are axis-parallel,
// at right angles and long enough; else sharp.
void mm_corner(QPainterPath &path, QPointF a, QPointF c, QPointF b)
{
    // Both vectors point away from the corner, so c plus 8 units along either one lands on that
    // run. The arc's start and end are both found this way.
    const QPointF in = a - c, out = b - c;
    const double lin = std::hypot(in.x(), in.y()), lout = std::hypot(out.x(), out.y());
    const bool axis_in = in.x() == 0 || in.y() == 0, axis_out = out.x() == 0 || out.y() == 0;
    // True when exactly one of the runs is vertical. A run of zero length can pass the axis tests,
    // but the length check below sends it to the sharp branch, so the divisions by lin and lout
    // that follow never see zero.
    const bool square = (in.x() == 0) != (out.x() == 0);
    if (!(axis_in && axis_out && square) || lin < kElbowRadius || lout < kElbowRadius) {
        path.lineTo(c);
        return;
    }
    const QPointF uin = in / lin, uout = out / lout;
    const QPointF start = c + uin * kElbowRadius;
    // Stepping from the arc's start along the outgoing direction gives a point 8 from both runs.
    // With a (0,0), c (100,0) and b (100,50), the start is (92,0), the centre (92,8) and the end
    // (100,8). The angles are then 90 and 0 degrees, a sweep of -90.
    const QPointF centre = start + uout * kElbowRadius;
    path.lineTo(start);
    // Qt measures angles counter-clockwise with y up.
    const auto angle = [&](QPointF p) { return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / M_PI; };
    const QPointF end = c + uout * kElbowRadius;
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    // Brings the sweep into the range above -180 up to 180, so the arc takes the short way round.
    // From 180 to -90 degrees the raw difference is -270, which becomes +90; without this the arc
    // would loop around the outside of the corner.
    while (sweep > 180)
        sweep -= 360;
    while (sweep <= -180)
        sweep += 360;
    const double r = kElbowRadius;
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), a0, sweep);
}

// The level classes' colours: 0 root, 1 top-level topics, 2 deeper.
struct MmLevelColors {
    TColor back;
    TColor text;
};

MmLevelColors mm_level_colors(int level, const QString &theme)
{
    const TkqColors &c = colors();
    if (level == 0)
        return {c.mindmap_rootnode_background(theme), c.mindmap_rootnode_text(theme)};
    if (level == 1)
        return {c.mindmap_level1node_background(theme), c.mindmap_level1node_text(theme)};
    return {c.mindmap_level2node_background(theme), c.mindmap_level2node_text(theme)};
}

// Adds the cubic curve, or only its pieces that reach into keep: a curve
// to a far child may be tens of thousands of pixels long, and stroking all
// of it costs far more than the part that shows. The pieces are exact
// halves of the curve, joined where they meet.
void mm_add_cubic(QPainterPath &path, QPointF p0, QPointF p1, QPointF p2, QPointF p3, const QRectF *keep, int depth)
{
    // Grown a little: a straight curve's box has no height, and an empty
    // rectangle meets nothing.
    const QRectF box = QPolygonF({p0, p1, p2, p3}).boundingRect().adjusted(-1, -1, 1, 1);
    // A Bézier curve stays inside the hull of its control points, so a box that misses keep proves
    // this piece invisible, and it is dropped without splitting further.
    if (keep && !box.intersects(*keep))
        return;
    // Splitting stops when there is nothing to clip against, the piece is wholly wanted, or it is
    // small enough to stroke cheaply. A level curve 4000 long with evenly spaced control points is
    // cut to 250 after four halvings, a box 252 wide. The depth limit bounds the recursion for
    // enormous curves.
    if (!keep || depth >= 16 || keep->contains(box) || (box.width() < 256 && box.height() < 256)) {
        // A new subpath starts just where the preceding piece was dropped or none exists yet.
        // Neighbouring kept pieces continue the same subpath, so the stroke has no caps or seams
        // between them.
        if (path.elementCount() == 0 || path.currentPosition() != p0)
            path.moveTo(p0);
        path.cubicTo(p1, p2, p3);
        return;
    }
    // De Casteljau's construction at the middle parameter: repeated midpoints give m, the point on
    // the curve, and the inner control points of both halves.
    const QPointF a = (p0 + p1) / 2, b = (p1 + p2) / 2, c = (p2 + p3) / 2;
    const QPointF d = (a + b) / 2, e = (b + c) / 2, m = (d + e) / 2;
    // The first half has to be added before the second: it ends at m, which is where the second
    // begins, and the current-position test above relies on that to join them.
    mm_add_cubic(path, p0, a, d, m, keep, depth + 1);
    mm_add_cubic(path, m, e, c, p3, keep, depth + 1);
}

} // namespace

// Builds a node's line in the coordinates reached by adding dx and dy. Just the Bézier type is
// clipped to keep, and a null keep means the whole curve; the straight and elbow types come back
// complete. A curve entirely outside keep gives an empty path, as does a node without a line.
QPainterPath mindmap_line_path(const TkqMindmapNodeRec &n, float dx, float dy, const QRectF *keep)
{
    const QPointF p1 = mm_point(n.line_p1, dx, dy), p2 = mm_point(n.line_p2, dx, dy), p3 = mm_point(n.line_p3, dx, dy),
                  p4 = mm_point(n.line_p4, dx, dy);
    QPainterPath path(p1);
    switch (n.line_type) {
    case ltNone:
        return QPainterPath();
    case ltBezier:
        // The quadratic curve as its cubic equivalent.
        path = QPainterPath();
        // Each inner control point lies two thirds of the way from an end to the quadratic's
        // single control point. For p1 (0,0), p2 (30,0) and p3 (30,60) they are (20,0) and
        // (30,20). The path is emptied first because the surviving pieces may begin somewhere
        // other than p1.
        mm_add_cubic(path, p1, p1 + (p2 - p1) * (2.0 / 3.0), p3 + (p2 - p3) * (2.0 / 3.0), p3, keep, 0);
        break;
    case ltStraitLine:
        path.lineTo(p2);
        break;
    case ltStrait2Segment:
        path.lineTo(p2);
        path.lineTo(p3);
        break;
    case ltStrait3Segment:
        path.lineTo(p2);
        path.lineTo(p3);
        path.lineTo(p4);
        break;
    case lt2Segment:
        // With a rise of 8 or less there is no room for the arc, so the bend stays sharp. The line
        // to p3 is needed in both cases, since mm_corner stops at the end of its arc or at the
        // corner itself.
        if (std::abs(p2.y() - p1.y()) > kElbowRadius)
            mm_corner(path, p1, p2, p3);
        else
            path.lineTo(p2);
        path.lineTo(p3);
        break;
    case lt3Segment:
        path.lineTo(p2);
        // Of the two bends just the second, at p3, is rounded; the one at p2 stays sharp. The
        // corner needs p2 as its incoming end, so the line to p2 must already be in the path.
        mm_corner(path, p2, p3, p4);
        path.lineTo(p4);
        break;
    }
    return path;
}

// Draws a circle of diameter d with a minus or plus sign kept inset away from its edge. The box is
// the node's frame and merely decides which side the connector leaves from; a null out means no
// connector.
void mindmap_paint_fold_button(QPainter &painter, const QPen &pen, const QColor &fill, QPointF centre, double d,
                               double inset, bool plus, const QRectF &box, const QPointF *out)
{
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.drawLine(QPointF(circle.left() + inset, centre.y()), QPointF(circle.right() - inset, centre.y()));
    if (plus)
        painter.drawLine(QPointF(centre.x(), circle.top() + inset), QPointF(centre.x(), circle.bottom() - inset));
    if (!out)
        return;
    // From the circle's edge facing the node to where the lines start.
    QPointF from;
    // A difference in height means the button sits above or below the node, so the connector
    // leaves from the top or bottom. With a box from y 0 to 40 and a button at 50, 50 is past the
    // middle at 20 and the top edge is used. Equal heights mean a button at the side. The
    // comparison is exact, so both points must come through the same transform.
    if (out->y() != centre.y())
        from =
            centre.y() >= box.center().y() ? QPointF(centre.x(), circle.top()) : QPointF(centre.x(), circle.bottom());
    else
        from = centre.x() > box.center().x() ? QPointF(circle.left(), centre.y()) : QPointF(circle.right(), centre.y());
    painter.drawLine(from, *out);
}

int TkqMindmapPanel::scale_px(int v) const
{
    return scale_by_ppi(v, ppi());
}

// Turns map coordinates into widget coordinates. collect_lines hands the same shift to
// mindmap_line_path as dx and dy, so a change to one must be made in the other or lines and nodes
// drift apart.
QPointF TkqMindmapPanel::to_view(float x, float y) const
{
    return QPointF(double(x) + m_offset_x - m_scroll_offset_left, double(y) + m_offset_y - m_scroll_offset_top);
}

// Paints a whole frame into a new image; a ratio of zero or less means the widget's own. Sizes
// round up, so a width of 101 at 1.5 gives 152 device pixels, and they are at least 1 because a
// painter cannot start on an empty image.
QImage TkqMindmapPanel::render(qreal dpr)
{
    if (dpr <= 0)
        dpr = devicePixelRatioF();
    QImage image(std::max(1, int(std::ceil(width() * dpr))),
                 std::max(1, int(std::ceil(height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter painter(&image);
    paint_frame(painter, dpr);
    return image;
}

// The event's rectangle is not consulted: the full frame is rendered each time, and Qt clips the
// copy to the region asked for. A small update() therefore saves copying but not rendering.
void TkqMindmapPanel::paintEvent(QPaintEvent *event)
{
    // One frame off screen, copied in one step; nothing is erased first.
    const QImage frame = render();
    QPainter painter(this);
    painter.drawImage(0, 0, frame);
}

// Chooses the picture for the physical density, such as 96 PPI at a ratio of 1.5 giving 144. It
// reads the ratio stored by paint_frame, so it belongs to the frame being painted.
QPixmap TkqMindmapPanel::picture(const QString &name) const
{
    return TkqImages::load_image_for_ppi(name, int(std::lround(ppi() * m_paint_dpr)), true);
}

// Centres the picture at its logical size scaled by the PPI, so one 24 wide is drawn 36 wide at
// 144 PPI. The corner is rounded to a whole logical pixel to keep edges crisp, and a null picture
// draws nothing.
void TkqMindmapPanel::draw_picture_centred(QPainter &painter, const QPixmap &pix, const QRectF &rect) const
{
    if (pix.isNull())
        return;
    // Pictures keep their design size at the PPI; their density only sharpens them.
    const QSizeF size = pix.deviceIndependentSize() * (double(ppi()) / 96.0);
    const QPointF at(std::round(rect.x() + (rect.width() - size.width()) / 2),
                     std::round(rect.y() + (rect.height() - size.height()) / 2));
    painter.drawPixmap(QRectF(at, size), pix, QRectF(pix.rect()));
}

// Paints one complete frame, from back to front, and refreshes the lists that describe it: the
// nodes drawn and the AI button rectangles. The ratio is stored first because picture loading
// further down depends on it.
void TkqMindmapPanel::paint_frame(QPainter &painter, qreal dpr)
{
    m_paint_dpr = dpr;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const TkqColors &c = colors();
    QPen pen(mm_color(c.mindmap_line()), double(P(2)));
    m_drawing_nodes.clear();
    m_ai_confirm_button_rects.clear();
    // Has to come first: the layer carries the background and replaces whatever the frame holds,
    // so anything painted earlier would be lost.
    paint_line_layer(painter, pen, dpr);
    QHash<QString, QRectF> groups;
    if (PTkqMindmapNodeRec root = m_mindmap->root_node()) {
        // Besides painting, this walk gathers the extent of each confirmation group, which
        // paint_ai_confirm_groups needs afterwards.
        paint_node(painter, pen, root, groups);
        if (m_dragging_node)
            paint_node_box(painter, pen, m_dragging_node);
    }
    // Fills the button rectangles that paint_ai_confirm_buttons reads a few steps later, so the
    // two must stay in this order.
    paint_ai_confirm_groups(painter, groups, m_group_order);
    paint_tool_buttons(&painter);
    paint_zoom_buttons(&painter);
    paint_ai_confirm_buttons(&painter);
    paint_tip(painter);
}

// Rebuilds the line paths in every frame but strokes them again only when the result would differ,
// because stroking is the costly part. Otherwise the cached image is copied.
void TkqMindmapPanel::paint_line_layer(QPainter &painter, const QPen &pen, qreal dpr)
{
    m_far_lines_drawn = 0;
    m_far_lines_skipped = 0;
    std::vector<QPainterPath> lines;
    if (PTkqMindmapNodeRec root = m_mindmap->root_node())
        collect_lines(root, lines);
    // The key is what the layer shows, so no change can leave it stale.
    const QColor background = mm_color(colors().editor_background());
    // The paths are already in widget coordinates, so scrolling alters their elements and with
    // them the key. Size, ratio, background and pen are mixed in because they change the picture
    // without changing a path.
    size_t key = qHashMulti(0, background.rgba(), pen.color().rgba(), pen.widthF(), dpr, width(), height());
    for (const QPainterPath &line : lines)
        for (int i = 0; i < line.elementCount(); ++i) {
            const QPainterPath::Element e = line.elementAt(i);
            key = qHashMulti(key, int(e.type), e.x, e.y);
        }
    const QSize device(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    // Size and ratio are compared directly as well as through the key. A layer not yet created has
    // size zero, while the wanted size is at least 1 by 1, so the first frame always draws it.
    if (m_line_layer.size() != device || m_line_layer.devicePixelRatio() != dpr || key != m_line_layer_key) {
        m_line_layer = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_line_layer.setDevicePixelRatio(dpr);
        QPainter layer(&m_line_layer);
        layer.setRenderHint(QPainter::Antialiasing);
        // The opaque fill gives every pixel of the layer a defined value; a new QImage starts with
        // uninitialised contents.
        layer.fillRect(QRectF(0, 0, width(), height()), background);
        for (const QPainterPath &line : lines)
            layer.strokePath(line, pen);
        m_line_layer_key = key;
    }
    painter.save();
    // Source mode copies the layer's pixels instead of blending them. The save and restore around
    // it keep that mode from reaching the nodes painted next.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_line_layer);
    painter.restore();
}

// Walks the tree and appends a path for each line worth drawing. The dragged node ends its branch,
// so neither its own line nor those of its descendants appear while it is moved.
void TkqMindmapPanel::collect_lines(PTkqMindmapNodeRec n, std::vector<QPainterPath> &lines)
{
    if (n == m_dragging_node)
        return;
    const PTkqMindmapNodeRec q = n->parent;
    // The root has no parent, so its line, if it has one, is taken without the visibility tests
    // below.
    bool draw = n->line_type != ltNone;
    if (q && q->folded) {
        draw = false;
    } else if (q && draw) {
        const QPointF a = to_view(n->rect.X, n->rect.Y), b = to_view(q->rect.X, q->rect.Y);
        const double w = width(), h = height();
        // A line is dropped when the child's and parent's boxes both lie beyond the same edge of
        // the view. A child off the left with its parent off the right is kept, since their line
        // may cross the view.
        draw = (a.y() + n->rect.Height >= 0 || b.y() + q->rect.Height >= 0) &&
               (a.x() + n->rect.Width >= 0 || b.x() + q->rect.Width >= 0) && (a.y() <= h || b.y() <= h) &&
               (a.x() <= w || b.x() <= w);
        if (draw && q->children.size() > 200) {
            // Among very many siblings, lines far off screen are skipped.
            const QPointF in = to_view(n->line_in_point.X, n->line_in_point.Y);
            // The child's end of the line may be up to 10000 beyond the view. In a view 800 high,
            // an end at y 10900 is skipped and one at 10700 is kept. The two counters cover just
            // these large families.
            draw = in.x() >= -10000 && in.x() <= w + 10000 && in.y() >= -10000 && in.y() <= h + 10000;
            ++(draw ? m_far_lines_drawn : m_far_lines_skipped);
        }
    }
    if (draw) {
        // The margin of 8 puts the cut ends of clipped curves outside the view and leaves room for
        // the pen's width at its edges.
        const QRectF keep = QRectF(0, 0, width(), height()).adjusted(-8, -8, 8, 8);
        lines.push_back(mindmap_line_path(
            *n, float(m_offset_x - m_scroll_offset_left), float(m_offset_y - m_scroll_offset_top), &keep));
    }
    if (n->folded)
        return;
    for (PTkqMindmapNodeRec child : n->children)
        collect_lines(child, lines);
}

// Paints the node and then its children, skipping boxes outside the view but still descending from
// them, since a child may be visible when its parent is not. Group extents are gathered on the
// same walk.
void TkqMindmapPanel::paint_node(QPainter &painter, const QPen &pen, PTkqMindmapNodeRec n,
                                 QHash<QString, QRectF> &groups)
{
    const float z = m_mindmap->scale();
    // Done before the visibility test, so nodes scrolled out of view still count and a group's
    // frame does not shrink at the edge of the window.
    if (!n->in_ai_confirm.isEmpty()) {
        const int pad = round_half_even(double(z * P(5)));
        const QPointF at = to_view(n->rect.X, n->rect.Y);
        QRectF r(at.x() - pad, at.y() - pad, n->full_size.Width + 2 * pad, n->rect.Height + 2 * pad);
        // On the left of a balance map the subtree grows to the left, and the
        // full width measured rightwards would cover the root: there the
        // group holds each node's box and room for the two buttons left of it.
        const bool left = m_mindmap->style() == 1 && n->level > 0 && n->side_info == 1;
        if (left) {
            // Room for two buttons of 28 with a gap of 5 each, 66 before scaling. These sizes must
            // agree with those in paint_ai_confirm_groups, which places the buttons there.
            const double room = 2 * (scale_px(28) + scale_px(5));
            r = QRectF(at.x() - pad - room, at.y() - pad, n->rect.Width + room + 2 * pad, n->rect.Height + 2 * pad);
        }
        auto it = groups.find(n->in_ai_confirm);
        if (it == groups.end()) {
            groups.insert(n->in_ai_confirm, r);
            // A QHash has no dependable order, so the order of first meeting is kept separately.
            // The side is likewise decided by the first node met in the group.
            m_group_order.append(n->in_ai_confirm);
            m_group_left.insert(n->in_ai_confirm, left);
        } else {
            *it = it->united(r);
        }
    }
    const bool dragged = n == m_dragging_node;
    const QPointF at = to_view(n->rect.X, n->rect.Y);
    // The dragged node is painted last, over the map.
    if (!dragged && at.y() + n->rect.Height >= 0 && at.x() + n->rect.Width >= 0 && at.y() <= height() &&
        at.x() <= width())
        paint_node_box(painter, pen, n);
    // Under a dragged node the children are not painted either; paint_frame later draws that
    // node's box alone.
    if (n->children.empty() || dragged || n->folded)
        return;
    for (PTkqMindmapNodeRec child : n->children)
        paint_node(painter, pen, child, groups);
}

// Paints one node at its place in the view, or for the dragged node at its offset and about half
// opacity. The save and restore confine that opacity, and the pens set here, to this node.
void TkqMindmapPanel::paint_node_box(QPainter &painter, const QPen &pen, PTkqMindmapNodeRec n)
{
    const float z = m_mindmap->scale();
    const TkqColors &c = colors();
    const bool dragged = n == m_dragging_node;
    QPointF at = to_view(n->rect.X, n->rect.Y);
    if (dragged)
        at += QPointF(m_dragging_node_offs);
    const QRectF box(at, QSizeF(n->rect.Width, n->rect.Height));
    {
        painter.save();
        painter.setOpacity(dragged ? 128.0 / 255.0 : 1.0);
        // Levels from 2 down share one set of colours, one inset and one font level.
        const int k = std::min(n->level, 2);
        const MmLevelColors lc = mm_level_colors(k, QString());
        const float d = P(16) * z;
        const QPainterPath shape = round_rect_path(box.x(), box.y(), box.width(), box.height(), d);
        if (n->ai_thinking) {
            // Outlined, over the background: a line passing under it (the
            // timeline's axis) must not run through its text.
            painter.fillPath(shape, mm_color(c.editor_background()));
            QPen ai(mm_color(c.ai_border()), double(P(1)));
            // Qt counts dashes in pen widths, so dashes and gaps are four widths long and grow
            // with the pen.
            ai.setDashPattern({4, 4});
            painter.strokePath(shape, ai);
        } else if (n->level == 2) {
            painter.strokePath(shape, pen);
        } else {
            painter.fillPath(shape, mm_color(lc.back));
        }

        // The fold sign's distance from the circle's edge; g below is how far the selection frame
        // and the drop line stand off the box. Both follow the zoom.
        const int f = round_half_even(double(z * P(3)));
        const int g = round_half_even(double(z * P(4)));
        const QPointF centre =
            to_view(n->fold_btn_point.X, n->fold_btn_point.Y) + (dragged ? QPointF(m_dragging_node_offs) : QPointF());
        const QPointF out = to_view(n->line_out_point.X, n->line_out_point.Y);
        const auto button = [&](bool plus) {
            // The dragged node's button has no connector.
            mindmap_paint_fold_button(
                painter, pen, mm_color(c.editor_background()), centre, d, f, plus, box, dragged ? nullptr : &out);
        };
        // Type 0 means the dragged node would land on this one, which is framed. Types 1 and -1
        // mean above and below it, shown by a line at that edge.
        const bool drop_onto = n == m_dragging_over_node && m_dragging_over_type == 0;
        if (n == m_mouseover_node || n == m_selected_node || drop_onto) {
            const QRectF grown = box.adjusted(-g, -g, g, g);
            const QColor frame =
                mm_color(drop_onto ? c.sheet_card_selected_focus_background() : c.mindmap_selected_frame());
            painter.strokePath(round_rect_path(grown.x(), grown.y(), grown.width(), grown.height(), d),
                               QPen(frame, double(P(2))));
            // An open node shows its minus while it is hovered, selected or a drop target. The
            // root gets no button at all.
            if (n->level > 0 && !n->children.empty())
                button(false);
        } else if (n == m_dragging_over_node && (m_dragging_over_type == 1 || m_dragging_over_type == -1)) {
            const double y = m_dragging_over_type == 1 ? box.top() - g : box.bottom() + g;
            painter.setPen(QPen(mm_color(c.sheet_card_selected_focus_background()), double(P(2))));
            painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        }
        // Comes after the minus on purpose: a folded node that is also hovered gets both, and the
        // second circle covers the first, leaving the plus.
        if (n->level > 0 && n->folded)
            button(true);

        // The space between frame and contents follows the zoom: a top-level topic has 20 at full
        // size and 10 at half.
        const float inset = (k == 0 ? 30 : k == 1 ? 20 : 10) * z;
        paint_node_content(painter,
                           *m_mindmap,
                           *n,
                           box.adjusted(inset, inset, -inset, -inset),
                           P(10),
                           mm_color(lc.text),
                           mm_color(lc.back),
                           d,
                           false);
        painter.restore();
        // Holds just the nodes painted in this frame, in paint order, so the dragged one comes
        // last.
        m_drawing_nodes.push_back(n);
    }
}

// Stacks the node's items downwards, each centred across the area, with the whole stack centred in
// height. In an area 100 high with contents of 60, the first item starts 20 down; if it is 25 high
// and the gap 10, the next starts at 55.
void TkqMindmapPanel::paint_node_content(QPainter &painter, const TkqMindmap &map, const TkqMindmapNodeRec &n,
                                         const QRectF &area, float gap, const QColor &text_color, const QColor &back,
                                         float corner, bool for_image)
{
    const TkqMindmapEnvironment &env = map.environment();
    // The cast gives null when the map uses another kind of measurer; text then falls back to the
    // painter's own font and word wrapping.
    auto measurer = std::dynamic_pointer_cast<QtTextMeasurer>(env.current_measurer());
    const int k = std::min(n.level, 2);
    const int map_ppi = env.current_ppi();
    // The font follows the PPI and scale of the map, not of the panel, which matters when the map
    // is painted for an image.
    const TkqMindmapFont font = mindmap_level_font(k, env.current_font_name(), map_ppi, map.scale());
    double y = area.top() + (area.height() - n.drawing_height) / 2;
    for (const TkqMindmapNodeDrawingRec &item : n.drawing_items) {
        const QRectF r(
            area.left() + (area.width() - item.drawing_width) / 2, y, item.drawing_width, item.drawing_height);
        if (item.drawing_type == QLatin1String("text")) {
            if (measurer) {
                measurer->draw_centred(painter, r, item.text, font, text_color, item.wrap_width, for_image);
            } else {
                painter.setPen(text_color);
                painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, item.text);
            }
        } else if (item.drawing_type == QLatin1String("image")) {
            painter.drawImage(r, item.image);
            // The picture's corners rounded like the node's.
            QPainterPath mask;
            // What is left of the rectangle after removing the rounded shape is the four corner
            // bits, and these are painted over in back. The corners are covered, not transparent,
            // so back must match the colour behind the picture.
            mask.addRect(r);
            mask = mask.subtracted(round_rect_path(r.x(), r.y(), r.width(), r.height(), corner));
            painter.fillPath(mask, back);
        } else if (item.drawing_type == QLatin1String("ai_thinking") && !for_image) {
            const float pic_w = env.current_measurer()->ai_thinking_picture_width(map_ppi);
            // Picture, gap and text are centred as one row. In an area 200 wide, a picture of 20,
            // a gap of 5 and text of 75 make 100, so the row starts at 50 and the text at 75.
            const float w = pic_w + P(5) + item.drawing_width;
            const double x0 = area.left() + (area.width() - w) / 2;
            // Steps outside 1 to 3 show no picture, but its width stays reserved, so the text does
            // not jump as the animation runs.
            if (m_ai_thinking_step >= 1 && m_ai_thinking_step <= 3) {
                const int pp = int(std::lround(ppi() * m_paint_dpr));
                // The set follows the physical density: 120 still takes the normal pictures, 144
                // the 1.5x set and 168 the 2x set.
                const TkqImageArray set = pp >= 168  ? images().ai_thinking_2x()
                                          : pp > 120 ? images().ai_thinking_1_5x()
                                                     : images().ai_thinking();
                const QPixmap pix = set.value(m_ai_thinking_step - 1);
                if (!pix.isNull()) {
                    const QSizeF ds = pix.deviceIndependentSize();
                    const double ph = ds.height() * pic_w / ds.width();
                    painter.drawPixmap(
                        QRectF(std::round(x0), std::round(area.top() + (area.height() - ph) / 2), pic_w, ph),
                        pix,
                        QRectF(pix.rect()));
                }
            }
            const QRectF tr(x0 + pic_w + P(5), y, item.drawing_width, item.drawing_height);
            const QColor ai = mm_color(colors().ai_thinking_text());
            if (measurer) {
                measurer->draw_centred(painter, tr, item.text, mindmap_ai_font(map_ppi), ai, item.wrap_width);
            } else {
                painter.setPen(ai);
                painter.drawText(tr, Qt::AlignHCenter | Qt::AlignTop, item.text);
            }
        }
        // Advances for an item that drew nothing too, such as the thinking line in an exported
        // image, so the others keep their laid-out places.
        y += item.drawing_height + gap;
    }
}

// Draws each group's frame and derives its two button rectangles, which paint_ai_confirm_buttons
// then paints over the map.
void TkqMindmapPanel::paint_ai_confirm_groups(QPainter &painter, const QHash<QString, QRectF> &groups,
                                              const QStringList &order)
{
    const float z = m_mindmap->scale();
    const int a = scale_px(28), g = scale_px(5);
    for (const QString &key : order) {
        const QRectF r = groups.value(key);
        const QRect ri(
            round_half_even(r.x()), round_half_even(r.y()), round_half_even(r.width()), round_half_even(r.height()));
        draw_round_rect(
            painter, ri, colors().ai_border(), 255, round_half_even(double(P(8) * z)), scale_px(1), true, true);
        // Keep sits in the bottom right corner and discard to its left. Unscaled, a group ending
        // at (400,200) puts keep at (367,167) and discard at (334,167).
        TkqMindmapAIConfirmButtonRec keep{key,
                                          {float(r.right() - a - g), float(r.bottom() - a - g), float(a), float(a)},
                                          0};
        TkqMindmapAIConfirmButtonRec discard{key, {keep.rect.X - a - g, keep.rect.Y, float(a), float(a)}, 1};
        if (m_group_left.value(key)) {
            // Mirrored too: the buttons sit in the room at the left end.
            discard.rect.X = float(r.left() + g);
            keep.rect.X = discard.rect.X + a + g;
        }
        m_ai_confirm_button_rects.push_back(keep);
        m_ai_confirm_button_rects.push_back(discard);
    }
    // Cleared for the next frame, when paint_node fills both again. Left in place, the old keys
    // would pile up and draw groups twice.
    m_group_order.clear();
    m_group_left.clear();
}

// Requests a repaint of one set of buttons: 0 the toolbar, 1 the zoom pair, otherwise the AI
// buttons. The toolbar is taken as the union of its first and last rectangles, so a button placed
// outside that span would not be refreshed.
void TkqMindmapPanel::update_buttons(int group)
{
    // Qt paints only in paintEvent: ask for just that group's rectangle.
    QRectF r;
    if (group == 0)
        r = m_ext_node_rect.united(m_style_rect);
    else if (group == 1)
        r = m_zoomin_rect.united(m_zoomout_rect);
    else
        for (const TkqMindmapAIConfirmButtonRec &b : m_ai_confirm_button_rects)
            r = r.united(QRectF(b.rect.X, b.rect.Y, b.rect.Width, b.rect.Height));
    if (!r.isEmpty())
        update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
}

// Disabled wins over pressed, and pressed over hovered. The fill's alpha of 204 is 80 percent, so
// the map shows faintly through. Dark themes append _w to the picture's name.
void TkqMindmapPanel::paint_tool_button(QPainter &painter, const QRectF &rect, bool disabled, bool down, bool in,
                                        const QString &name)
{
    const TkqColors &c = colors();
    // Pressed takes the role named for hovering and hover the one named for
    // clicking, on purpose.
    const TColor fill = disabled ? c.editor_background()
                        : down   ? c.mindmap_style_button_hover()
                        : in     ? c.mindmap_style_button_click()
                                 : c.editor_background();
    fill_round_rect_f(painter, rect, make_argb(204, fill), P(6));
    draw_picture_centred(painter, picture(name + (c.is_dark() ? QStringLiteral("_w") : QString())), rect);
}

// Without a painter this merely schedules a repaint, so code outside a paint event can refresh the
// buttons through the same call. The zoom and AI button routines follow the same convention.
void TkqMindmapPanel::paint_tool_buttons(QPainter *painter)
{
    if (!painter) {
        update_buttons(0);
        return;
    }
    paint_tool_button(*painter,
                      m_ext_node_rect,
                      m_disabled_ext_node,
                      m_down_ext_node,
                      m_in_ext_node,
                      m_disabled_ext_node ? QStringLiteral("ai_extnode_disabled") : QStringLiteral("ai_extnode"));
    paint_tool_button(
        *painter, m_gen_article_rect, false, m_down_gen_article, m_in_gen_article, QStringLiteral("ai_genarticle"));
    paint_tool_button(*painter, m_save_rect, false, m_down_save, m_in_save, QStringLiteral("save_mindmap"));
    paint_tool_button(*painter, m_style_rect, false, m_down_style, m_in_style, QStringLiteral("mindmap_styles"));
}

void TkqMindmapPanel::paint_zoom_buttons(QPainter *painter)
{
    if (!painter) {
        update_buttons(1);
        return;
    }
    paint_tool_button(*painter, m_zoomin_rect, false, m_down_zoomin, m_in_zoomin, QStringLiteral("zoom_in"));
    paint_tool_button(*painter, m_zoomout_rect, false, m_down_zoomout, m_in_zoomout, QStringLiteral("zoom_out"));
}

void TkqMindmapPanel::paint_ai_confirm_buttons(QPainter *painter)
{
    if (m_ai_confirm_button_rects.empty())
        return;
    if (!painter) {
        update_buttons(2);
        return;
    }
    const TkqColors &c = colors();
    for (const TkqMindmapAIConfirmButtonRec &b : m_ai_confirm_button_rects) {
        const QRectF r(b.rect.X, b.rect.Y, b.rect.Width, b.rect.Height);
        // The hover identifier is the group's key followed by the button type, so for a key "g" it
        // is "g0" over keep and "g1" over discard. Code that sets it must build it the same way.
        const bool hover = m_in_ai_confirm_btn == b.key + QString::number(b.btn_type);
        if (b.btn_type == 0) {
            fill_round_rect_f(*painter,
                              r,
                              make_argb(255,
                                        hover ? c.ai_keep_btn_background_mouse_over() : c.ai_keep_btn_background()),
                              P(6));
            draw_picture_centred(*painter, picture(QStringLiteral("ai_keep")), r);
        } else {
            const QPen border(mm_color(hover ? c.ai_confirm_btn_border_mouse_over() : c.ai_confirm_btn_border()),
                              double(P(1)));
            painter->strokePath(round_rect_path(r.x(), r.y(), r.width(), r.height(), P(6)), border);
            draw_picture_centred(*painter,
                                 picture(c.is_dark() ? QStringLiteral("ai_discard_w") : QStringLiteral("ai_discard")),
                                 r);
        }
    }
}

void TkqMindmapPanel::paint_tip(QPainter &painter)
{
    // Reset before the early return, so a hidden tip leaves an empty rectangle and not the place
    // where it last stood.
    m_last_tip_rect = QRectF();
    if (m_no_tip || m_last_tip_btn < 1 || m_last_tip_btn > 4)
        return;
    QString text;
    QRectF anchor;
    switch (m_last_tip_btn) {
    case 1:
        text = lang_res().get(QStringLiteral("ai_mindmap_ext_node")) + QStringLiteral(" (Ctrl+Alt+E)");
        anchor = m_ext_node_rect;
        break;
    case 2:
        text = lang_res().get(QStringLiteral("ai_mindmap_gen_article")) + QStringLiteral(" (Ctrl+Alt+A)");
        anchor = m_gen_article_rect;
        break;
    case 3:
        text = lang_res().get(QStringLiteral("save_as_image"));
        anchor = m_save_rect;
        break;
    default:
        text = lang_res().get(QStringLiteral("menu_style"));
        anchor = m_style_rect;
        break;
    }
    QFont font;
    set_default_ui_font(font);
    // Scales 9 points by the panel's PPI relative to the primary one: at 144 against 96 that is
    // 13.5, rounded to 14. Qt rejects a point size of zero, hence the lower bound.
    font.setPointSize(std::max(1, round_half_even(9.0 * ppi() / primary_ppi())));
    QRectF tip(anchor.x(), anchor.bottom() + P(6), P(20) + text_width(text, font), P(25));
    const double limit = width() - P(10);
    // Slides the tip left to keep its margin at the right edge, without narrowing it. In a widget
    // 800 wide with an unscaled margin, a tip from 700 to 850 moves to 640 to 790.
    if (tip.right() > limit)
        tip.moveRight(limit);
    fill_round_rect_f(painter, tip, make_argb(255, colors().mindmap_style_button_hover()), P(10));
    painter.setFont(font);
    painter.setPen(mm_color(colors().gray_text()));
    painter.drawText(tip.toRect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    m_last_tip_rect = tip;
}
