/*
 * Turns a map that is already laid out into JSON text or into a plain picture, and supplies a
 * measurer that works by arithmetic instead of fonts. The JSON and the picture both walk the map's
 * nodes and read their boxes, lines and drawing items without changing them, and share one helper
 * that picks the line points in use. The measurer sits at the other end: it is given to a map
 * before layout, and it also records what it was asked to measure.
 */
#include "mindmap/tools/mindmap_dump_lib.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using json = nlohmann::ordered_json;

// Three decimals: enough to tell layouts apart, short to read.
double num(float v)
{
    // Exact halves go to the even digit in the default rounding mode: 0.0625 becomes 62.5, then
    // 62, and comes out as 0.062.
    return std::nearbyint(double(v) * 1000.0) / 1000.0;
}

json point(const TkqPointS &p)
{
    return json::array({num(p.X), num(p.Y)});
}

json rect(const TkqRectS &r)
{
    return json::array({num(r.X), num(r.Y), num(r.Width), num(r.Height)});
}

json size(const TkqSizeS &s)
{
    return json::array({num(s.Width), num(s.Height)});
}

std::string str(const QString &s)
{
    return s.toStdString();
}

// The line type decides how many of the four points count; the rest are left out, so that unused
// values reach neither the JSON nor the picture. A count of 0 gives an empty list.
std::vector<TkqPointS> line_points(const TkqMindmapNodeRec &n)
{
    const TkqPointS all[4] = {n.line_p1, n.line_p2, n.line_p3, n.line_p4};
    return std::vector<TkqPointS>(all, all + mindmap_line_point_count(n.line_type));
}

} // namespace

// Keys come out in the order they are set here, because ordered_json keeps insertion order. Moving
// an assignment changes the text, which matters to anything that compares dumps as strings.
std::string mindmap_to_json(const TkqMindmap &map, const QString &measurer_name)
{
    json out;
    out["style"] = map.style();
    out["ppi"] = map.environment().current_ppi();
    out["scale"] = num(map.scale());
    out["measurer"] = str(measurer_name);
    out["has_ai_thinking"] = map.has_ai_thinking();
    out["leading_para_id"] = str(map.leading_para_id());
    json nodes = json::array();
    for (const TkqMindmapNodeRec *n : map.all_nodes()) {
        json node;
        node["id"] = str(n->para_id);
        node["item_no"] = n->item_no;
        node["level"] = n->level;
        // The nodes form a flat list and name their parent by id; the root has an empty string
        // here.
        node["parent"] = n->parent ? str(n->parent->para_id) : std::string();
        node["text"] = str(mindmap_node_plain_text(n));
        node["rect"] = rect(n->rect);
        node["full_size"] = size(n->full_size);
        node["child_size"] = size(n->child_size);
        node["fold_btn_point"] = point(n->fold_btn_point);
        node["rect_including_fold_btn"] = rect(n->rect_including_fold_btn);
        node["line_in_point"] = point(n->line_in_point);
        node["line_out_point"] = point(n->line_out_point);
        node["line_type"] = mindmap_line_type_name(n->line_type);
        json points = json::array();
        for (const TkqPointS &p : line_points(*n))
            points.push_back(point(p));
        node["line_points"] = points;
        node["side_info"] = n->side_info;
        node["folded"] = n->folded;
        node["editable"] = n->editable;
        node["ai_thinking"] = n->ai_thinking;
        node["in_ai_confirm"] = str(n->in_ai_confirm);
        node["drawing_width"] = num(n->drawing_width);
        node["drawing_height"] = num(n->drawing_height);
        json items = json::array();
        for (const TkqMindmapNodeDrawingRec &d : n->drawing_items) {
            json item;
            item["type"] = str(d.drawing_type);
            item["text"] = str(d.text);
            item["width"] = num(d.drawing_width);
            item["height"] = num(d.drawing_height);
            items.push_back(item);
        }
        node["drawing_items"] = items;
        nodes.push_back(node);
    }
    out["nodes"] = nodes;
    return out.dump(1);
}

// Needs a map that has been laid out. With a null measurer each text item is drawn as a bare
// rectangle of its measured size.
QImage draw_mindmap_picture(const TkqMindmap &map, QtTextMeasurer *measurer)
{
    float right = 0, bottom = 0;
    for (const TkqMindmapNodeRec *n : map.all_nodes()) {
        // The fold box counts as well as the node's box, so that a button at the outer edge is not
        // cut off.
        right = std::max({right, n->rect_including_fold_btn.right(), n->rect.right()});
        bottom = std::max({bottom, n->rect_including_fold_btn.bottom(), n->rect.bottom()});
    }
    const int margin = 40;
    // Rounds up and adds the margin on both sides: a right edge of 300.2 gives 301 + 80 = 381
    // pixels.
    QImage image(int(std::ceil(right)) + 2 * margin,
                 int(std::ceil(bottom)) + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    const float z = map.scale();
    // Node boxes already include PPI and zoom; p and z are only for sizes made up here, such as
    // corners and buttons. At 144 PPI p is 1.5.
    const float p = float(map.environment().current_ppi()) / 96.0f;

    // Lines first, under the boxes.
    painter.setPen(QPen(QColor(0x60, 0x70, 0x80), 1.5));
    for (const TkqMindmapNodeRec *n : map.all_nodes()) {
        const std::vector<TkqPointS> pts = line_points(*n);
        if (pts.size() < 2)
            continue;
        QPainterPath path(QPointF(pts[0].X, pts[0].Y));
        // A curve takes three points, the middle one being the control point that it bends towards
        // without passing through; other lines go through each point in turn.
        if (n->line_type == ltBezier)
            path.quadTo(QPointF(pts[1].X, pts[1].Y), QPointF(pts[2].X, pts[2].Y));
        else
            for (size_t i = 1; i < pts.size(); ++i)
                path.lineTo(QPointF(pts[i].X, pts[i].Y));
        painter.drawPath(path);
    }
    const QColor fills[3] = {QColor(0x2f, 0x55, 0x97), QColor(0xd7, 0xe3, 0xf4), QColor(0xff, 0xff, 0xff)};
    const QColor texts[3] = {Qt::white, QColor(0x1a, 0x1a, 0x1a), QColor(0x1a, 0x1a, 0x1a)};
    for (const TkqMindmapNodeRec *n : map.all_nodes()) {
        // Level 2 and everything deeper share the last colours and font, which also keeps the
        // index inside the arrays.
        const int k = std::min(n->level, 2);
        const QRectF box(n->rect.X, n->rect.Y, n->rect.Width, n->rect.Height);
        painter.setPen(QPen(k == 2 ? QColor(0x60, 0x70, 0x80) : fills[k], 1));
        painter.setBrush(fills[k]);
        // The corner diameter: at 144 PPI and zoom 0.5 it is 16 * 1.5 * 0.5 = 12, so the radius is
        // 6.
        const qreal d = 16 * p * z;
        painter.drawRoundedRect(box, d / 2, d / 2);
        // A fold box that differs from the node's box is the sign that the node has a button.
        if (n->rect_including_fold_btn != n->rect) {
            const float s = 16 * p * z;
            painter.setBrush(Qt::white);
            painter.setPen(QPen(QColor(0x60, 0x70, 0x80), 1));
            painter.drawEllipse(QPointF(n->fold_btn_point.X, n->fold_btn_point.Y), s / 2, s / 2);
        }
        // Drawing items stacked in the middle of the box.
        float y = n->rect.Y + (n->rect.Height - n->drawing_height) / 2;
        for (const TkqMindmapNodeDrawingRec &item : n->drawing_items) {
            const float x = n->rect.X + (n->rect.Width - item.drawing_width) / 2;
            const QRectF at(x, y, item.drawing_width, item.drawing_height);
            if (item.drawing_type == QLatin1String("image") && !item.image.isNull()) {
                painter.drawImage(at, item.image);
            } else if (item.drawing_type == QLatin1String("text")) {
                const TkqMindmapFont font =
                    mindmap_level_font(k, map.environment().current_font_name(), map.environment().current_ppi(), z);
                if (measurer)
                    measurer->draw(painter, at.adjusted(0, 0, 1, 0), item.text, font, texts[k]);
                else
                    painter.drawRect(at);
            } else {
                // Also reached by an image item whose picture is null; it gets a dashed frame with
                // its text inside.
                painter.setPen(QPen(QColor(0xc0, 0x60, 0x20), 1, Qt::DashLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(at);
                painter.drawText(at, Qt::AlignCenter, item.text);
            }
            y += item.drawing_height + 10 * p;
        }
    }
    // Ends painting before the image is handed out, so no painter is still active on it.
    painter.end();
    return image;
}

// Counts UTF-16 units and breaks anywhere, not at words, so a CJK character is as wide as a Latin
// one. With characters 12 wide and a wrap width of 120, ten fit on a line: 25 characters give 3
// lines and a width of 120.
QSizeF FixedTextMeasurer::measure(const QString &text, const TkqMindmapFont &font, float wrap_width)
{
    fonts_asked.push_back(font);
    texts_asked.append(text);
    // A fixed size above 0 wins; otherwise the size follows the font's pixel size.
    const float cw = fixed_char_width > 0 ? fixed_char_width : char_em * font.pixel_size;
    const float lh = fixed_line_height > 0 ? fixed_line_height : line_em * font.pixel_size;
    const auto n = text.size();
    // An empty text still takes the height of one line, and returning here keeps per_line from
    // being 0 in the division below.
    if (n == 0)
        return QSizeF(0, lh);
    qsizetype per_line = n;
    // At least one character per line: a wrap width of 5 with characters 12 wide would otherwise
    // give 0 and a division by zero.
    if (wrap_width > 0)
        per_line = std::max<qsizetype>(1, qsizetype(std::floor(wrap_width / cw)));
    const qsizetype lines = (n + per_line - 1) / per_line;
    return QSizeF(double(std::min(n, per_line)) * cw, double(lines) * lh);
}
