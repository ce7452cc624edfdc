/*
 * Builds repeatable benchmark input: one seed drives one generator, and each list item takes two
 * draws from it, first for its level and then for its text. The standard fixes the output of
 * std::mt19937, so equal arguments give an equal list.
 */
#pragma once
// A seeded heading section for the mind-map benchmarks: a heading and
// count - 1 list items of mixed texts (CJK, long wrapping ones, marks) whose
// levels wander between 0 and 6.

#include "library/mindmap_para.h"

#include <QtCore/QStringList>

#include <random>

inline TkqMindmapParaList seeded_mindmap_section(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const QStringList words = {"Plan the garden",
                               "Tomatoes",
                               "西红柿和黄瓜",
                               "water the beds every morning",
                               "tools",
                               "a topic long enough to wrap over two lines in its box",
                               "go",
                               "**bold** and plain"};
    TkqMindmapParaList list;
    auto h = std::make_unique<TkqMindmapParaRec>();
    h->para_id = "h_heading";
    h->text = "## A large map";
    h->is_heading = true;
    h->level = -1;
    list.push_back(std::move(h));
    int level = 0;
    for (int i = 1; i < count; ++i) {
        const int step = int(rng() % 10);
        // Steps 0 to 2 go one level deeper, 3 to 5 one level up, 6 goes straight back to level 0,
        // and 7 to 9 keep the level of the item before.
        if (step < 3)
            level = std::min(level + 1, 6);
        else if (step < 6)
            level = std::max(0, level - 1);
        else if (step == 6)
            level = 0;
        auto r = std::make_unique<TkqMindmapParaRec>();
        r->para_id = QStringLiteral("p%1_unorderlist").arg(i);
        r->text = QString(level, QLatin1Char('\t')) + "- " + words[int(rng() % words.size())];
        r->level = level;
        r->item_no = i;
        list.push_back(std::move(r));
    }
    return list;
}
