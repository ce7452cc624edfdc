/*
 * Checks the mindmap model from its records to its nodes: the tree's shape and levels, the default
 * root, the marks and scale a load takes, cloning, the search for the next node in a direction,
 * and a node's plain text. Sheet text usually becomes records through read_sheet_section; load
 * turns these into nodes and lays them out, and the tests read them back through the map's
 * accessors or by plain text. The navigation tests then overwrite the computed rectangles with
 * their own, so nothing may run the layout again before they search. The plain text tests need no
 * map at all and fill a node by hand. The language reader is shared by the whole process, so the
 * test that changes it also puts it back.
 */
#include "core/lang_res.h"
#include "mindmap/tests/mindmap_fixture.h"

#include <gtest/gtest.h>

#include <map>

// Its own namespace: the tests of a folder share translation units.
namespace mindmap_model_test {

namespace {

// The map is built directly in the caller's variable, so this works as an initializer without a
// move. Each call makes its own measurer, so maps share none.
TkqMindmap fresh_map()
{
    return TkqMindmap(fixed_env(96, ten_by_eighteen()));
}

// The shape is written in the notation of tree_shape. The deep text should be unique within its
// sheet, since node_by_text returns the first match.
struct TreeCase {
    const char *name;
    const char *sheet;
    const char *shape;
    const char *deep_text; // a node whose level is checked
    int deep_level;
};

class TreeFromSheet : public ::testing::TestWithParam<TreeCase>
{};

TEST_P(TreeFromSheet, BuildsTheTreeByTheLevelStack)
{
    const TreeCase &c = GetParam();
    TkqMindmap map(fixed_env(96, ten_by_eighteen()));
    load_map(map, read_sheet_section(QString::fromUtf8(c.sheet)));
    EXPECT_EQ(tree_shape(map.root_node()), QString::fromUtf8(c.shape));
    const PTkqMindmapNodeRec deep = node_by_text(map, QString::fromUtf8(c.deep_text));
    ASSERT_TRUE(deep);
    // A node's level is its number of tabs plus one, not its parent's level plus one: in "jumps",
    // C has three tabs and level 4, although its parent B is at level 2.
    EXPECT_EQ(deep->level, c.deep_level);
    // Root first, then the paragraphs in order.
    EXPECT_EQ(map.all_nodes().front(), map.root_node());
    // The links must agree in both directions, as a child reached from a node has to lead back to
    // that same node.
    for (PTkqMindmapNodeRec n : map.all_nodes())
        for (PTkqMindmapNodeRec child : n->children)
            EXPECT_EQ(child->parent, n);
}

// The names end up in the test names, so they must be unique and made of letters, digits and
// underscores. In "starts_deep" the root is the default one, and W at level 1 is a sibling of X at
// level 3. In "empty_line_after_heading" the blank line is passed over, but the plain line ends
// the list, so "three" is absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeFromSheet,
    ::testing::Values(
        // A jump of two levels still hangs under its predecessor; a shallower
        // item finds the nearest shallower ancestor.
        TreeCase{"jumps", "## H\n- A\n\t- B\n\t\t\t- C\n\t- D\n- E", "H[A[B[C],D],E]", "C", 4},
        TreeCase{"starts_deep", "\t\t- X\n\t\t- Y\n\t\t\t- Z\n- W", "Central Topic[X,Y[Z],W]", "X", 3},
        TreeCase{"empty_line_after_heading", "# Top\n\n- one\n- two\nplain text\n- three", "Top[one,two]", "two", 1},
        TreeCase{"heading_only", "## Alone", "Alone", "Alone", 0},
        // Struck-through text is part of the node; comments are not.
        TreeCase{"struck_through_text_shows",
                 "## H ~~old~~\n- ~~gone~~\n- a ~~b~~ c++note++",
                 "H old[gone,a b c]",
                 "gone",
                 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MindmapModel, DefaultRootWithoutHeading)
{
    TkqMindmap map = fresh_map();
    TkqMindmapParaList list;
    // Numbers that start at 7 tell the record's own number apart from its position in the list.
    list.push_back(item("first", 0, 7));
    list.push_back(item("second", 0, 8));
    load_map(map, list);
    const PTkqMindmapNodeRec root = map.root_node();
    ASSERT_TRUE(root);
    EXPECT_EQ(mindmap_node_plain_text(root), "Central Topic");
    EXPECT_EQ(root->para_id, DEFTITLE_unorderlist);
    EXPECT_FALSE(root->editable);
    EXPECT_EQ(root->item_no, -1);
    // The first record leads, whatever its kind.
    EXPECT_EQ(map.leading_para_id(), "i7_unorderlist");
    // The default root has item number -1, so the leading number has to come from the first record
    // and not from the root.
    EXPECT_EQ(map.leading_item_no(), 7);

    // A new reader counts only once apply_lang has run, and the root's text is chosen during load,
    // hence the second load.
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    load_map(map, list);
    EXPECT_EQ(mindmap_node_plain_text(map.root_node()), QString::fromUtf8("中心主题"));
    // Without this reset, later tests in the same process that expect "Central Topic" would get
    // the Chinese title.
    set_language_reader({});
    lang_res().apply_lang();

    // An empty list is the default root alone.
    load_map(map, TkqMindmapParaList());
    EXPECT_EQ(map.all_nodes().size(), 1u);
    EXPECT_TRUE(map.root_node()->children.empty());
}

TEST(MindmapModel, NewlyCreatedAndEditedMarks)
{
    TkqMindmap map = fresh_map();
    TkqSectionMarks marks;
    // Marks count from the heading as 0, so a is 1, b is 2 and c is 3.
    marks.newly_created = {0, 2, 3}; // the heading's mark is ignored
    marks.newly_edited = {0};
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(read_sheet_section("## H\n- a\n- b\n- c", 0, marks), true, created, edited);
    EXPECT_EQ(edited, map.root_node());
    ASSERT_TRUE(created);
    EXPECT_EQ(mindmap_node_plain_text(created), "c"); // the last one wins

    // Clears the earlier marks, as a leftover created mark would break the null check below.
    marks = {};
    marks.newly_edited = {1, 2};
    marks.folded = {1};
    marks.ai_confirm = {{3, "key-1"}};
    map.load(read_sheet_section("## H\n- a\n- b\n- c", 0, marks), true, created, edited);
    // The pointer still held a node of the first load, so load has to write null when no record is
    // marked as created.
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(mindmap_node_plain_text(edited), "b");
    EXPECT_TRUE(node_by_text(map, "a")->folded);
    EXPECT_EQ(node_by_text(map, "c")->in_ai_confirm, "key-1");
}

TEST(MindmapModel, ResetScaleOnLoad)
{
    TkqMindmap map = fresh_map();
    const TkqMindmapParaList list = read_sheet_section("## H\n- a");
    load_map(map, list);
    // Text keeps its size under the fixed measurer, so a wider root at scale 2 comes from the
    // paddings and the minimum width.
    const float width_at_1 = map.root_node()->rect.Width;
    map.set_scale(2.0f);
    EXPECT_GT(map.root_node()->rect.Width, width_at_1);
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(list, false, created, edited);
    EXPECT_EQ(map.scale(), 2.0f);
    EXPECT_GT(map.root_node()->rect.Width, width_at_1);
    map.load(list, true, created, edited);
    EXPECT_EQ(map.scale(), 1.0f);
    // The layout ran at the reset scale.
    EXPECT_EQ(map.root_node()->rect.Width, width_at_1);
}

TEST(MindmapModel, CloneIsEqualFieldByField)
{
    TkqMindmap map = fresh_map();
    TkqSectionMarks marks;
    marks.folded = {2};
    marks.ai_confirm = {{3, "k"}};
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(read_sheet_section("## H **b**\n- a\n\t- b\n- c ![lnk:dGV4dA==?aHR0cDovL3g=]", 0, marks),
             true,
             created,
             edited);
    // Style and scale are moved off their initial values before the copy, so a clone that left
    // them out would not pass by chance.
    map.set_style(1);
    map.set_scale(1.5f);

    TkqMindmap copy = fresh_map();
    copy.clone(map);
    EXPECT_EQ(copy.style(), 1);
    EXPECT_EQ(copy.scale(), 1.5f);
    EXPECT_EQ(copy.leading_para_id(), map.leading_para_id());
    EXPECT_EQ(copy.leading_item_no(), map.leading_item_no());
    // The loop below indexes both lists by the same i, so unequal sizes must stop the test here.
    ASSERT_EQ(copy.all_nodes().size(), map.all_nodes().size());
    for (size_t i = 0; i < map.all_nodes().size(); ++i) {
        const TkqMindmapNodeRec &a = *map.all_nodes()[i];
        const TkqMindmapNodeRec &b = *copy.all_nodes()[i];
        EXPECT_NE(&a, &b);
        EXPECT_EQ(a.rect, b.rect);
        EXPECT_EQ(a.full_size, b.full_size);
        EXPECT_EQ(a.child_size, b.child_size);
        EXPECT_EQ(a.fold_btn_point, b.fold_btn_point);
        EXPECT_EQ(a.rect_including_fold_btn, b.rect_including_fold_btn);
        EXPECT_EQ(a.line_in_point, b.line_in_point);
        EXPECT_EQ(a.line_out_point, b.line_out_point);
        EXPECT_EQ(a.line_type, b.line_type);
        EXPECT_EQ(a.line_p1, b.line_p1);
        EXPECT_EQ(a.line_p2, b.line_p2);
        EXPECT_EQ(a.line_p3, b.line_p3);
        EXPECT_EQ(a.line_p4, b.line_p4);
        EXPECT_EQ(a.side_info, b.side_info);
        EXPECT_EQ(a.origial_text, b.origial_text);
        EXPECT_EQ(a.para_id, b.para_id);
        EXPECT_EQ(a.item_no, b.item_no);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.editable, b.editable);
        EXPECT_EQ(a.folded, b.folded);
        EXPECT_EQ(a.in_ai_confirm, b.in_ai_confirm);
        EXPECT_EQ(a.ai_thinking, b.ai_thinking);
        EXPECT_EQ(a.drawing_width, b.drawing_width);
        EXPECT_EQ(a.drawing_height, b.drawing_height);
        ASSERT_EQ(a.text_items.size(), b.text_items.size());
        for (qsizetype j = 0; j < a.text_items.size(); ++j) {
            EXPECT_EQ(a.text_items[j].format, b.text_items[j].format);
            EXPECT_EQ(a.text_items[j].text, b.text_items[j].text);
        }
        // Drawing items are the next layout's.
        EXPECT_TRUE(b.drawing_items.empty());
        ASSERT_EQ(a.children.size(), b.children.size());
        // Children are compared by id and in order, because their addresses differ between the two
        // maps.
        for (size_t j = 0; j < a.children.size(); ++j)
            EXPECT_EQ(a.children[j]->para_id, b.children[j]->para_id);
        EXPECT_EQ(a.parent ? a.parent->para_id : "-", b.parent ? b.parent->para_id : "-");
        if (b.parent) {
            // A parent pointer into the source map would pass the id check above, yet dangle once
            // that map is gone.
            EXPECT_NE(b.parent, a.parent);
        }
    }
    // The copy lays out as the original did.
    copy.set_scale(1.5f);
    for (size_t i = 0; i < map.all_nodes().size(); ++i)
        EXPECT_EQ(map.all_nodes()[i]->rect, copy.all_nodes()[i]->rect);
}

// ---- Navigation -------------------------------------------------------------

class Navigation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of these items is the order of the nodes, which decides ties: "diagonal" comes
        // before "below", and "below" before "twin".
        load_map(map, read_sheet_section("## H\n- c\n- diagonal\n- below\n- twin\n- ai\n- confirm"));
        root = map.root_node();
        // Large enough to hold every box placed by hand, the farthest of which end at 1600 across
        // and 1540 down.
        root->full_size = {2000, 2000};
        root->rect = {0, 0, 100, 40};
        for (const char *name : {"c", "below", "diagonal", "twin", "ai", "confirm"})
            nodes[name] = node_by_text(map, name);
        // Everything far away unless placed.
        for (auto &[name, n] : nodes)
            n->rect = {1500, 1500, 100, 40};
        nodes["c"]->rect = {500, 100, 100, 40};
    }

    TkqMindmap map = fresh_map();
    PTkqMindmapNodeRec root = nullptr;
    // The map owns the nodes. Looking up a misspelt name here inserts a null pointer instead of
    // failing.
    std::map<std::string, PTkqMindmapNodeRec> nodes;
};

TEST_F(Navigation, StraightAheadBeatsDiagonalAtTheSameDistance)
{
    const PTkqMindmapNodeRec c = nodes["c"];
    // Both 100 from c's bottom-middle reference (c.X, c.Y + H / 2 = 120):
    // "below" straight down, "diagonal" 60 across and 80 down, where the
    // weight 1.1 makes it 103.7; "diagonal" is the earlier node.
    nodes["below"]->rect = {500, 220, 100, 40};
    nodes["diagonal"]->rect = {560, 200, 100, 40};
    // Unweighted, both would be at 100 and the tie would go to "diagonal", so this result rests on
    // the weight.
    EXPECT_EQ(map.find_next_node(3, c), nodes["below"]);
    // Moved a little closer it wins.
    nodes["diagonal"]->rect = {560, 195, 100, 40};
    // Now 75 down and 60 x 1.1 = 66 across give 99.9, just under the 100 of "below".
    EXPECT_EQ(map.find_next_node(3, c), nodes["diagonal"]);
}

TEST_F(Navigation, TiesKeepTheEarlierNode)
{
    const PTkqMindmapNodeRec c = nodes["c"];
    nodes["below"]->rect = {500, 300, 100, 40};
    nodes["twin"]->rect = {500, 300, 100, 40};
    EXPECT_EQ(map.find_next_node(3, c), nodes["below"]);
    nodes["below"]->rect = {1500, 1500, 100, 40};
    // With "below" out of reach "twin" is found, so it was a real candidate in the tie above.
    EXPECT_EQ(map.find_next_node(3, c), nodes["twin"]);
}

TEST_F(Navigation, DirectionsAndBands)
{
    const PTkqMindmapNodeRec c = nodes["c"];
    nodes["below"]->rect = {500, 300, 100, 40};
    nodes["twin"]->rect = {700, 100, 100, 40};     // right
    nodes["diagonal"]->rect = {300, 100, 100, 40}; // left
    root->rect = {500, 0, 100, 40};                // up
    // Directions run clockwise from 1: up, right, down, left.
    EXPECT_EQ(map.find_next_node(1, c), root);
    EXPECT_EQ(map.find_next_node(2, c), nodes["twin"]);
    EXPECT_EQ(map.find_next_node(3, c), nodes["below"]);
    EXPECT_EQ(map.find_next_node(4, c), nodes["diagonal"]);
    // Outside the band (300 x scale at 96 PPI): right edge more than 300
    // left of c.
    nodes["below"]->rect = {99, 300, 100, 40};
    // The right edge is 99 + 100 = 199, one pixel short of the band's start at 500 - 300 = 200.
    EXPECT_EQ(map.find_next_node(3, c), nullptr);
    // The right edge is now exactly 200: the band includes its limit.
    nodes["below"]->rect = {100, 300, 100, 40};
    EXPECT_EQ(map.find_next_node(3, c), nodes["below"]);
    for (int direction : {0, 5, -1})
        EXPECT_EQ(map.find_next_node(direction, c), nullptr) << direction;
    EXPECT_EQ(map.find_next_node(3, nullptr), nullptr);
}

// Each of the two nodes carries just one of the AI states, so either state alone must exclude a
// node.
TEST_F(Navigation, AiNodesAreNeverReturned)
{
    const PTkqMindmapNodeRec c = nodes["c"];
    nodes["ai"]->rect = {500, 200, 100, 40};
    nodes["ai"]->ai_thinking = true;
    nodes["confirm"]->rect = {500, 200, 100, 40};
    nodes["confirm"]->in_ai_confirm = "key";
    EXPECT_EQ(map.find_next_node(3, c), nullptr);
    nodes["below"]->rect = {500, 400, 100, 40};
    // The search passes over the nearer AI nodes and goes on to a farther ordinary one, rather
    // than giving up.
    EXPECT_EQ(map.find_next_node(3, c), nodes["below"]);
}

// ---- Plain text ---------------------------------------------------------------

TkqMarkdownTextItem text_item(const QString &format, const QString &text = QString())
{
    TkqMarkdownTextItem i;
    i.format = format;
    i.text = text;
    return i;
}

TEST(MindmapPlainText, ItemsByFormat)
{
    struct Case {
        const char *name;
        TkqMarkdownTextItems items;
        QString expected;
    };
    // A link holds its shown text and its address, both in Base64 and parted by "?"; only the
    // decoded shown text belongs in the plain text.
    const QString link = "![lnk:" + QString::fromLatin1(QByteArray("shown").toBase64()) + "?" +
                         QString::fromLatin1(QByteArray("http://x").toBase64()) + "]";
    // Format marks, footnotes and links that can't be decoded add nothing, while an image leaves
    // "[IMG]" in its place. An "ai_thinking" item also discards the text gathered so far, so
    // "before" is lost and "after" stays.
    const Case cases[] = {
        {"marks_and_image",
         {text_item("boldflag", "**"),
          text_item("bold", "bold"),
          text_item("boldflag", "**"),
          text_item("image", "key?name?1x1"),
          text_item("normal", "normal")},
         "bold[IMG]normal"},
        {"link_and_footnote",
         {text_item("link", link), text_item("footnote", "note"), text_item("normal", " end")},
         "shown end"},
        {"ai_thinking_drops_what_came_before",
         {text_item("normal", "before"), text_item("ai_thinking", "x"), text_item("normal", "after")},
         "after"},
        {"ai_confirm_skipped", {text_item("ai_confirm", "ctx"), text_item("normal", "a")}, "a"},
        {"undecodable_link", {text_item("link", "![lnk:]"), text_item("normal", "b")}, "b"},
    };
    for (const Case &c : cases) {
        TkqMindmapNodeRec node;
        node.text_items = c.items;
        EXPECT_EQ(mindmap_node_plain_text(&node), c.expected) << c.name;
    }
    TkqMindmapNodeRec empty;
    EXPECT_EQ(mindmap_node_plain_text(&empty), "");
}

} // namespace

} // namespace mindmap_model_test
