// Seeded random trees in every style, checked for what each style promises.
// Overlapping boxes are counted and printed, not failed: the layouts place
// subtrees by their reserved extents, and some shapes overlap by design.
#include "mindmap/tests/mindmap_fixture.h"

#include <gtest/gtest.h>

#include <random>

// Its own namespace: the tests of a folder share translation units.
namespace mindmap_property_test {

namespace {

// The draws come from rng in a fixed order, so one seed gives the same section again with the same
// standard library. Adding, dropping or moving a draw changes what follows it, and with it the
// trees that the seeds stand for.
TkqMindmapParaList random_section(std::mt19937 &rng, int count)
{
    TkqMindmapParaList list;
    std::uniform_int_distribution<int> coin(0, 9);
    const QStringList words = {"go",
                               "plan",
                               "a longer topic text",
                               "中文主题",
                               "x",
                               "mixed 文字 text here",
                               "a topic long enough to wrap over more than one line of its node box"};
    std::uniform_int_distribution<int> word(0, int(words.size()) - 1);
    // coin is 0 to 9, so about eight sections in ten get a heading; the others begin straight with
    // an item.
    if (coin(rng) < 8)
        list.push_back(heading(words[word(rng)], 0));
    int level = 0;
    for (int i = 1; i <= count; ++i) {
        // Mostly one step at a time, sometimes a jump or a fall back.
        const int step = coin(rng);
        // Steps 0-2 go one deeper, 3-5 one back (not below 0), 6 falls to 0, 7 skips a level and
        // 8-9 stay. From level 1, a 7 gives level 3 with no level 2 between.
        if (step < 3)
            level += 1;
        else if (step < 6)
            level = std::max(0, level - 1);
        else if (step == 6)
            level = 0;
        else if (step == 7)
            level += 2;
        // Replaces the level just walked, for the first item only: two times in ten the list opens
        // at level 2 with no shallower item before it. The coin is not drawn for later items, as
        // the && stops first.
        if (i == 1 && coin(rng) < 2)
            level = 2;
        auto r = item(words[word(rng)], level, i);
        r->is_folded = coin(rng) == 0;
        if (coin(rng) == 0)
            r->in_ai_confirm = "key";
        list.push_back(std::move(r));
    }
    return list;
}

// The comparisons are strict, so boxes that only share an edge do not overlap: one ending at X 10
// and one starting at X 10 give 10 < 10, false.
bool overlaps(const TkqRectS &a, const TkqRectS &b)
{
    return a.X < b.right() && b.X < a.right() && a.Y < b.bottom() && b.Y < a.bottom();
}

// Climbs until the parent is the root. A child of the root comes back as itself, and so does the
// root.
const TkqMindmapNodeRec *level1_ancestor(const TkqMindmapNodeRec *n)
{
    while (n->parent && n->parent->parent)
        n = n->parent;
    return n;
}

void check_style_promises(const TkqMindmap &map, int style, const std::string &where)
{
    const TkqMindmapNodeRec *root = map.root_node();
    const auto &tops = root->children;
    for (const TkqMindmapNodeRec *n : map.all_nodes()) {
        const std::string name = where + " " + n->para_id.toStdString();
        EXPECT_GE(n->rect.X, 0) << name;
        EXPECT_GE(n->rect.Y, 0) << name;
        // Each fold box holds its node's box.
        EXPECT_TRUE(n->rect_including_fold_btn.contains(n->rect)) << name;
        if (!n->parent) {
            EXPECT_EQ(n->line_type, ltNone) << name;
            continue;
        }
        // The line runs from the parent's out point to the node's in point;
        // the tree's near-vertical line ends on the in point's row.
        EXPECT_EQ(n->line_p1, n->parent->line_out_point) << name;
        const int count = mindmap_line_point_count(n->line_type);
        // Has to be fatal: with fewer than two points the choice below would fall through to
        // line_p4, which is not in use. It leaves this function only, so the caller checks for
        // failures itself.
        ASSERT_GE(count, 2) << name;
        const TkqPointS last = count == 2 ? n->line_p2 : count == 3 ? n->line_p3 : n->line_p4;
        if (style == 3 && n->line_type == ltStraitLine) {
            EXPECT_EQ(last.Y, n->line_in_point.Y) << name;
            EXPECT_LT(std::fabs(last.X - n->line_in_point.X), 8) << name;
        } else {
            EXPECT_EQ(last, n->line_in_point) << name;
        }

        const TkqMindmapNodeRec *p = n->parent;
        switch (style) {
        case 0:
            EXPECT_GE(n->rect.X, p->rect.right()) << name;
            break;
        case 1: {
            const TkqMindmapNodeRec *top = level1_ancestor(n);
            const size_t index = std::find(tops.begin(), tops.end(), top) - tops.begin();
            // The first half of the topics, rounded up, goes to side 0. With five topics (5 + 1) /
            // 2 = 3, so indexes 0-2 are on side 0 and 3-4 on side 1; a single topic is on side 0.
            const int side = index < (tops.size() + 1) / 2 ? 0 : 1;
            EXPECT_EQ(n->side_info, side) << name;
            if (side == 0) {
                EXPECT_GE(n->rect.X, p->rect.right()) << name;
            } else {
                EXPECT_LE(n->rect.right(), p->rect.X) << name;
            }
            break;
        }
        case 2: {
            const TkqMindmapNodeRec *top = level1_ancestor(n);
            const size_t index = std::find(tops.begin(), tops.end(), top) - tops.begin();
            EXPECT_EQ(top->side_info, int(index % 2)) << name;
            if (n == top) {
                EXPECT_GE(n->rect.X, root->rect.right()) << name;
            } else if (top->side_info == 0) {
                // Measured against the topic's box and not the parent's: a whole branch stays on
                // its topic's side, however deep the node is.
                EXPECT_LE(n->rect.bottom(), top->rect.Y) << name; // above its topic
            } else {
                EXPECT_GE(n->rect.Y, top->rect.bottom()) << name; // below it
            }
            if (n != top) {
                EXPECT_GE(n->rect.X, p->rect.X) << name;
            }
            break;
        }
        case 3:
        case 4:
            EXPECT_GE(n->rect.Y, p->rect.bottom()) << name;
            // Children of the root are exempt from the indent; it is required from the next level
            // down.
            if (style == 3 && p->parent) {
                EXPECT_GT(n->rect.X, p->rect.X) << name;
            }
            break;
        }
    }
}

TEST(MindmapRandomTrees, EveryStyleKeepsItsPromises)
{
    auto measurer = std::make_shared<FixedTextMeasurer>();
    measurer->char_em = 0.6f;
    int overlapping[5] = {};
    int maps = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const TkqMindmapParaList list = random_section(rng, 1 + int(rng() % 40));
        for (int ppi : {96, 144}) {
            TkqMindmap map(fixed_env(ppi, measurer));
            load_map(map, list);
            ++maps;
            for (int style = 0; style <= 4; ++style) {
                for (float z : {1.0f, 0.5f}) {
                    // One map goes through all ten pairs of style and zoom, so each layout after
                    // the first also shows that nothing is left over from the one before.
                    map.set_style(style);
                    map.set_scale(z);
                    const std::string where = "seed " + std::to_string(seed) + " ppi " + std::to_string(ppi) +
                                              " style " + std::to_string(style) + " z " + std::to_string(z);
                    check_style_promises(map, style, where);
                    // Stops at the first bad layout, which keeps the output to one seed, PPI,
                    // style and zoom. The summary at the end is then not printed.
                    if (testing::Test::HasFailure())
                        return;
                    const auto &all = map.all_nodes();
                    for (size_t i = 0; i < all.size(); ++i)
                        for (size_t j = i + 1; j < all.size(); ++j)
                            if (overlaps(all[i]->rect, all[j]->rect)) {
                                ++overlapping[style];
                                // Ends the outer loop too, so a layout counts once however many of
                                // its boxes overlap.
                                i = all.size();
                                break;
                            }
                }
            }
        }
    }
    // Each map is laid out at two zooms per style: 60 seeds at 2 PPIs make 120 maps, so 240
    // layouts per style.
    std::cout << "layouts with overlapping boxes, of " << 2 * maps << " per style:";
    for (int style = 0; style <= 4; ++style)
        std::cout << " style " << style << ": " << overlapping[style];
    std::cout << "\n";
}

} // namespace

} // namespace mindmap_property_test
