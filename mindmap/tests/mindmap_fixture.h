#pragma once
// Maps laid out with the fixed-size measurer, and small readers of their
// shape, shared by the model and layout tests.

#include "mindmap/mindmap.h"
#include "mindmap/tools/mindmap_dump_lib.h"
#include "mindmap/tools/sheet_section.h"

#include <QtCore/QStringList>

#include <memory>

// An environment at the PPI with the measurer, the font "Lora" and no
// pictures.
inline TkqMindmapEnvironment fixed_env(int ppi, std::shared_ptr<TextMeasurer> measurer,
                                       const QString &font = QStringLiteral("Lora"))
{
    TkqMindmapEnvironment env;
    env.ppi = [ppi] { return ppi; };
    env.measurer = std::move(measurer);
    env.font_name = [font] { return font; };
    env.preview_file = [](const QString &) { return QString(); };
    return env;
}

// Every character 10 x 18 pixels, whatever the font: hand-worked numbers.
inline std::shared_ptr<FixedTextMeasurer> ten_by_eighteen()
{
    auto m = std::make_shared<FixedTextMeasurer>();
    m->fixed_char_width = 10;
    m->fixed_line_height = 18;
    return m;
}

inline std::unique_ptr<TkqMindmapParaRec> heading(const QString &text, int item_no = 0)
{
    auto r = std::make_unique<TkqMindmapParaRec>();
    r->para_id = QStringLiteral("h%1_heading").arg(item_no);
    r->text = QStringLiteral("## ") + text;
    r->is_heading = true;
    r->level = -1;
    r->item_no = item_no;
    return r;
}

inline std::unique_ptr<TkqMindmapParaRec> item(const QString &text, int level, int item_no)
{
    auto r = std::make_unique<TkqMindmapParaRec>();
    r->para_id = QStringLiteral("i%1_unorderlist").arg(item_no);
    r->text = QString(level, QLatin1Char('\t')) + QStringLiteral("- ") + text;
    r->level = level;
    r->item_no = item_no;
    return r;
}

// "Root[A[B],C]" by the nodes' plain texts.
inline QString tree_shape(const TkqMindmapNodeRec *node)
{
    QString s = mindmap_node_plain_text(node);
    if (!node->children.empty()) {
        QStringList parts;
        for (const TkqMindmapNodeRec *c : node->children)
            parts.append(tree_shape(c));
        s += QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return s;
}

inline PTkqMindmapNodeRec node_by_text(const TkqMindmap &map, const QString &text)
{
    for (PTkqMindmapNodeRec n : map.all_nodes())
        if (mindmap_node_plain_text(n) == text)
            return n;
    return nullptr;
}

inline void load_map(TkqMindmap &map, const TkqMindmapParaList &list)
{
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(list, false, created, edited);
}
