#pragma once
// The dump of a laid-out map as JSON, and a plain picture of it (boxes,
// texts and lines) for a person to look at. Test support and the
// mindmap_dump tool only; the map's real painting is the view's.

#include "mindmap/mindmap.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <string>

// Every node's id, level, rect, full and child size, fold point and box,
// in and out points, line type and points, side and drawing items.
std::string mindmap_to_json(const TkqMindmap &map, const QString &measurer_name);

// Boxes, texts (drawn with the measurer's fonts when it is a Qt measurer)
// and lines, on white, with a margin around the map.
QImage draw_mindmap_picture(const TkqMindmap &map, QtTextMeasurer *measurer);

// A measurer for hand-worked numbers: every character is char_em x the
// font's pixel size wide and the line is line_em x the pixel size high,
// unless fixed sizes are given. Wraps by whole characters.
class FixedTextMeasurer : public TextMeasurer
{
public:
    float char_em = 1.0f;
    float line_em = 1.25f;
    float fixed_char_width = 0;  // > 0: every character this wide
    float fixed_line_height = 0; // > 0: every line this high
    float picture_width = 20;

    QSizeF measure(const QString &text, const TkqMindmapFont &font, float wrap_width) override;
    float ai_thinking_picture_width(int ppi) override { return picture_width; }

    // Every font asked for, in order.
    std::vector<TkqMindmapFont> fonts_asked;
    QStringList texts_asked;
};
