#pragma once
// The node records of a mind map and their geometry. Coordinates are map
// pixels (design pixels times PPI / 96 and the map's zoom), origin at the
// map's top-left corner, kept as 32-bit floats: the layout rounds halves to
// even on these values, and doubles would round some of them differently.

#include "library/markdown_utils.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <vector>

struct TkqPointS {
    float X = 0;
    float Y = 0;
    bool operator==(const TkqPointS &) const = default;
};

struct TkqSizeS {
    float Width = 0;
    float Height = 0;
    bool operator==(const TkqSizeS &) const = default;
};

struct TkqRectS {
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
    bool operator==(const TkqRectS &) const = default;
    float right() const { return X + Width; }
    float bottom() const { return Y + Height; }
    // Edges included.
    bool contains(const TkqRectS &r) const
    {
        return r.X >= X && r.Y >= Y && r.right() <= right() && r.bottom() <= bottom();
    }
};

// The smallest rectangle holding both.
TkqRectS united_rect(const TkqRectS &a, const TkqRectS &b);

enum TkqMindmapLineType {
    ltNone,
    ltBezier,
    ltStraitLine,
    ltStrait2Segment,
    ltStrait3Segment,
    lt2Segment,
    lt3Segment,
};

// "ltNone" ... "lt3Segment".
const char *mindmap_line_type_name(TkqMindmapLineType type);
// How many of line_p1..line_p4 the shape uses.
int mindmap_line_point_count(TkqMindmapLineType type);

// What a node makes of one inline item of its text: a picture, a link's
// text, nothing (footnotes, AI confirmations and markup marks), the
// AI-thinking mark, or plain text.
enum class TkqNodeItemKind { Image, Link, Skip, AiThinking, Text };
TkqNodeItemKind mindmap_item_kind(const QString &format);

// One drawable piece of a node: "text", "image" or "ai_thinking".
struct TkqMindmapNodeDrawingRec {
    QString drawing_type;
    // The text run; for a picture the file it was loaded from; for the AI
    // line the text shown.
    QString text;
    QImage image; // pictures only
    float drawing_height = 0;
    float drawing_width = 0;
    // Texts: the width they were wrapped at when measured, so that painting
    // breaks the lines where measuring did.
    float wrap_width = 0;
};

struct TkqMindmapNodeRec;
using PTkqMindmapNodeRec = TkqMindmapNodeRec *;

struct TkqMindmapNodeRec {
    TkqRectS rect;
    TkqSizeS full_size;  // the node with its subtree, as the layout reserves it
    TkqSizeS child_size; // the subtree below the node alone
    TkqPointS fold_btn_point;
    TkqRectS rect_including_fold_btn;
    TkqPointS line_out_point; // where lines to the children start
    TkqPointS line_in_point;  // where the line from the parent ends
    TkqMindmapLineType line_type = ltNone;
    TkqPointS line_p1, line_p2, line_p3, line_p4;
    // Balance: 0 right, 1 left. Timeline: 0 above, 1 below.
    int side_info = 0;
    QString origial_text; // the paragraph line as handed in, prefix included
    QString para_id;
    int item_no = -1; // -1 for the default root
    int level = 0;    // 0 root, 1 top-level topics, ...
    // In document order; owned by the model, like the node itself.
    std::vector<PTkqMindmapNodeRec> children;
    PTkqMindmapNodeRec parent = nullptr;
    bool editable = true;
    bool folded = false;
    TkqMarkdownTextItems text_items;
    std::vector<TkqMindmapNodeDrawingRec> drawing_items;
    float drawing_height = 0;
    float drawing_width = 0;
    bool ai_thinking = false;
    QString in_ai_confirm;
};
