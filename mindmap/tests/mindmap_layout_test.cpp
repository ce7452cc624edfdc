// Layouts with the fixed measurer (every character 10 x 18 unless a test
// says otherwise), against numbers worked out by hand. At 96 PPI and scale
// 1: a one-character root is 140 x 58 (60 + 20 minimum width + 60; 20 +
// 18 + 20), a one-character level-1 node 80 x 48, and a level-2 node of n
// characters max(10n + 20, 40) x 38.
#include "core/fonts.h"
#include "core/lang_res.h"
#include "mindmap/tests/mindmap_fixture.h"
#include "testing/image_files.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace mindmap_layout_test {

namespace {

// Image keys are 32 characters at least.
QString key(const char *name)
{
    return QString::fromLatin1(name).leftJustified(32, QLatin1Char('0'));
}

TkqMindmapParaList records(std::initializer_list<std::pair<const char *, int>> items)
{
    TkqMindmapParaList list;
    list.push_back(heading("R"));
    int no = 1;
    for (const auto &[text, level] : items)
        list.push_back(item(QString::fromUtf8(text), level, no++));
    return list;
}

std::unique_ptr<TkqMindmap> laid_out(const TkqMindmapParaList &list, int style, int ppi = 96,
                                     std::shared_ptr<TextMeasurer> measurer = ten_by_eighteen())
{
    auto map = std::make_unique<TkqMindmap>(fixed_env(ppi, std::move(measurer)));
    load_map(*map, list);
    map->set_style(style);
    return map;
}

#define EXPECT_RECT(node, x, y, w, h)                                                                                  \
    EXPECT_EQ((node)->rect, (TkqRectS{float(x), float(y), float(w), float(h)}))                                        \
        << mindmap_node_plain_text(node).toStdString() << ": " << (node)->rect.X << "," << (node)->rect.Y << " "       \
        << (node)->rect.Width << "x" << (node)->rect.Height

TEST(MindmapMeasure, NodeSizesAndMinimums)
{
    struct Case {
        int ppi;
        const char *text;
        int level; // of the record
        float w, h;
    };
    const Case cases[] = {
        {96, "abcde", 1, 70, 38},              // level 2: 10 + 50 + 10, 10 + 18 + 10
        {96, "", 1, 40, 38},                   // minimum: 2 x 10 + 20 wide, 2 x 10 + one line high
        {96, "ab", 1, 40, 38},                 // 40 is still the minimum
        {96, "a", 0, 80, 48},                  // level 1: 60 + 20 at least
        {144, "abcde", 1, 80, 48},             // paddings 15: 50 + 30, 18 + 30
        {144, "", 1, 60, 48},                  // 30 + 30, 30 + 18
        {144, "a", 0, 120, 63},                // level 1: 90 + 30, 45 + 18
        {96, "abcdefghijklmnopq", 1, 170, 56}, // wraps at 15 characters: 150 wide, two lines
    };
    for (const Case &c : cases) {
        TkqMindmapParaList list;
        list.push_back(heading("R"));
        if (c.level > 0)
            list.push_back(item("parent", 0, 1));
        list.push_back(item(QString::fromUtf8(c.text), c.level, 2));
        const auto map = laid_out(list, 0, c.ppi);
        const PTkqMindmapNodeRec n = map->all_nodes().back();
        EXPECT_EQ(n->rect.Width, c.w) << c.ppi << " '" << c.text << "'";
        EXPECT_EQ(n->rect.Height, c.h) << c.ppi << " '" << c.text << "'";
    }
    // The root: 60 + 60 padding and 20 + 20, centred in its 58 + 90.
    EXPECT_RECT(laid_out(records({}), 0)->root_node(), 0, 45, 140, 58);
}

TEST(MindmapLogical, SingleChildSitsOnItsParentsMidLine)
{
    const auto map = laid_out(records({{"A", 0}}), 0);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A");
    // FW = 140 + 65 + (80 + 40), FH = max(58 + 90, 78); the root centred.
    EXPECT_EQ(root->full_size, (TkqSizeS{325, 148}));
    EXPECT_RECT(root, 0, 45, 140, 58);
    EXPECT_RECT(a, 205, 50, 80, 48);
    EXPECT_EQ(a->line_type, ltBezier);
    EXPECT_EQ(a->line_p1, (TkqPointS{70, 74}));
    EXPECT_EQ(a->line_p2, (TkqPointS{70, 74}));
    EXPECT_EQ(a->line_p3, (TkqPointS{205, 74}));
}

TEST(MindmapBalance, ThreeTopicsTwoRightOneLeft)
{
    const auto map = laid_out(records({{"A", 0}, {"B", 0}, {"C", 0}}), 1);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A"), b = node_by_text(*map, "B"), c = node_by_text(*map, "C");
    EXPECT_EQ(a->side_info, 0);
    EXPECT_EQ(b->side_info, 0);
    EXPECT_EQ(c->side_info, 1);
    // Right: 205 from the root before the shift; left: right edge at -65,
    // so X = -145, and everything moves 145 right. The right side (156
    // high) is taller: the left subtree moves down by (156 - 78) / 2.
    EXPECT_RECT(root, 145, 49, 140, 58);
    EXPECT_RECT(a, 350, 15, 80, 48);
    EXPECT_RECT(b, 350, 93, 80, 48);
    EXPECT_RECT(c, 0, 54, 80, 48);
    EXPECT_EQ(root->full_size, (TkqSizeS{445, 156}));
    EXPECT_EQ(root->line_out_point, (TkqPointS{215, 78}));
    EXPECT_EQ(c->line_out_point, (TkqPointS{0, 78}));
    EXPECT_EQ(c->line_in_point, (TkqPointS{80, 78}));
    EXPECT_EQ(c->fold_btn_point, (TkqPointS{-20, 78}));
    EXPECT_EQ(a->line_in_point, (TkqPointS{350, 39}));
    EXPECT_EQ(a->line_p2, (TkqPointS{215, 39}));
}

TEST(MindmapBalance, OneTopicGoesRightOnTheRootsMidLine)
{
    const auto map = laid_out(records({{"A", 0}}), 1);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A");
    EXPECT_EQ(a->side_info, 0);
    // The root is centred on its side's 78: round((78 - 58) / 2) = 10,
    // and its single child follows it onto its mid-line.
    EXPECT_RECT(root, 0, 10, 140, 58);
    EXPECT_RECT(a, 205, 15, 80, 48);
    EXPECT_EQ(a->line_in_point.Y, root->line_out_point.Y);
}

TEST(MindmapBalance, RootTallerThanItsChildrenStaysOnTheMap)
{
    // A root of four lines (15 characters each) over one short topic.
    TkqMindmapParaList list;
    list.push_back(heading(QString(55, QLatin1Char('r'))));
    list.push_back(item("a", 0, 1));
    list.push_back(item("b", 0, 2));
    const auto map = laid_out(list, 1);
    const PTkqMindmapNodeRec root = map->root_node();
    EXPECT_EQ(root->rect.Height, 112); // 4 x 18 + 40
    EXPECT_GE(root->rect.Y, 0);
    // Both sides (78 high) are centred on the root.
    for (const char *name : {"a", "b"}) {
        const PTkqMindmapNodeRec n = node_by_text(*map, name);
        EXPECT_GE(n->rect.Y, 0);
        EXPECT_EQ(n->rect.Y + n->rect.Height / 2, root->rect.Y + root->rect.Height / 2) << name;
    }
}

TEST(MindmapTimeline, ThirdTopicClearsTheFirstSubtree)
{
    // "cccccccccc" (level 2) is 120 x 38 and hangs above A.
    const auto map = laid_out(records({{"A", 0}, {"cccccccccc", 1}, {"B", 0}, {"C", 0}}), 2);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A"), b = node_by_text(*map, "B"), c = node_by_text(*map, "C");
    const PTkqMindmapNodeRec child = node_by_text(*map, "cccccccccc");
    // A at 205; its child at 205 + 40 + 20 = 265, FW 160: A's FW is 425 - 205.
    EXPECT_EQ(a->full_size.Width, 220);
    EXPECT_EQ(b->rect.X, 325); // 205 + 80 + 40
    EXPECT_EQ(c->rect.X, 465); // not 445: A's subtree ends at 425, + 40
    EXPECT_EQ(a->side_info, 0);
    EXPECT_EQ(b->side_info, 1);
    EXPECT_EQ(c->side_info, 0);
    // The child's band ends 30 above A (Y 5 before the shift), its box
    // centred in the 68-high band: Y = -25 - 15 - 38 = -78, the top.
    EXPECT_RECT(child, 265, 0, 120, 38);
    EXPECT_RECT(root, 0, 78, 140, 58);
    EXPECT_EQ(a->rect.Y, 83);
    EXPECT_EQ(root->full_size, (TkqSizeS{585, 136}));
    EXPECT_EQ(a->line_type, ltStraitLine);
    EXPECT_EQ(a->line_out_point, (TkqPointS{245, 83}));
    EXPECT_EQ(child->line_type, lt2Segment);
    EXPECT_EQ(child->line_p2, (TkqPointS{245, 19}));
}

TEST(MindmapOrg, WideParentKeepsItsPlaceAndCentresTheRow)
{
    TkqMindmapParaList list;
    list.push_back(heading("RRRRRRRRRRRRRRR")); // 150 + 120 = 270 wide
    list.push_back(item("A", 0, 1));
    list.push_back(item("B", 0, 2));
    const auto map = laid_out(list, 4);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A"), b = node_by_text(*map, "B");
    // Each leaf reserves max(0, 80 + 40) = 120; the row spans 0..200 and
    // would centre the root at -35: the root stays, the row moves 35.
    EXPECT_RECT(root, 0, 0, 270, 58);
    EXPECT_RECT(a, 35, 148, 80, 48);
    EXPECT_RECT(b, 155, 148, 80, 48);
    EXPECT_EQ(a->line_type, lt3Segment);
    EXPECT_EQ(a->line_p2, (TkqPointS{135, 103})); // bus 58 + 45
}

TEST(MindmapOrg, SingleChildUnderItsParentGetsTheStraightBus)
{
    const auto map = laid_out(records({{"A", 0}}), 4);
    const PTkqMindmapNodeRec a = node_by_text(*map, "A");
    // The root (140) is centred over A (80): both centres at 70.
    EXPECT_EQ(a->line_type, ltStrait3Segment);
    EXPECT_EQ(a->line_in_point, (TkqPointS{70, 148}));
}

TEST(MindmapTree, RowUnderTheRootAndIndentedColumns)
{
    const auto map = laid_out(records({{"A", 0}, {"x", 1}, {"y", 1}, {"B", 0}}), 3);
    const PTkqMindmapNodeRec root = map->root_node();
    const PTkqMindmapNodeRec a = node_by_text(*map, "A"), b = node_by_text(*map, "B");
    const PTkqMindmapNodeRec x = node_by_text(*map, "x"), y = node_by_text(*map, "y");
    // x, y: 40 x 38, FW max(0, 40 + 40), FH 38 + 30. A: FW max(80, 40 + 80) = 120.
    EXPECT_RECT(a, 0, 148, 80, 48);
    EXPECT_RECT(x, 40, 226, 40, 38);
    EXPECT_RECT(y, 40, 294, 40, 38);
    EXPECT_RECT(b, 160, 148, 80, 48);  // 0 + 120 + 40
    EXPECT_RECT(root, 50, 0, 140, 58); // (240 - 140) / 2
    EXPECT_EQ(x->line_type, lt2Segment);
    EXPECT_EQ(x->line_p1, (TkqPointS{20, 196}));
    EXPECT_EQ(x->line_in_point, (TkqPointS{40, 245}));
}

TEST(MindmapTree, RootWiderThanTheRowMovesTheRow)
{
    TkqMindmapParaList list;
    list.push_back(heading("RRRRRRRRRRRRRRR")); // 270 wide
    list.push_back(item("A", 0, 1));
    const auto map = laid_out(list, 3);
    const PTkqMindmapNodeRec root = map->root_node();
    // Centred over A: (80 - 270) / 2 = -95, so everything moves 95.
    EXPECT_EQ(root->rect.X, 0);
    EXPECT_EQ(node_by_text(*map, "A")->rect.X, 95);
    EXPECT_EQ(root->full_size.Width, 270 + 95);
}

TEST(MindmapLayout, ConfirmationRoomIsNotScaled)
{
    for (int ppi : {96, 144}) {
        for (float z : {1.0f, 2.0f}) {
            TkqMindmapParaList plain = records({{"A", 0}});
            TkqMindmapParaList waiting = records({{"A", 0}});
            waiting.back()->in_ai_confirm = "key";
            auto m1 = std::make_unique<TkqMindmap>(fixed_env(ppi, ten_by_eighteen()));
            auto m2 = std::make_unique<TkqMindmap>(fixed_env(ppi, ten_by_eighteen()));
            load_map(*m1, plain);
            load_map(*m2, waiting);
            m1->set_scale(z);
            m2->set_scale(z);
            const float extra = node_by_text(*m2, "A")->full_size.Width - node_by_text(*m1, "A")->full_size.Width;
            EXPECT_EQ(extra, 56.0f * float(ppi) / 96.0f) << ppi << " " << z;
        }
    }
}

TEST(MindmapLayout, ScaleMultipliesDistancesPaddingsAndFontsButNotTheFixedGaps)
{
    auto measure = [](int ppi, float z) {
        auto m = std::make_shared<FixedTextMeasurer>();
        TkqMindmapEnvironment env = fixed_env(ppi, m);
        TkqMindmapNodeRec root;
        root.level = 0;
        TkqMarkdownUtils::text_markup_items("x", false, false, root.text_items);
        std::unique_ptr<TkqMindmapRender> render = create_mindmap_render(0);
        render->generate_layout(&root, z, env);
        return std::make_tuple(std::move(render), m);
    };
    const auto [r1, m1] = measure(144, 1.0f);
    const auto [r2, m2] = measure(144, 2.0f);
    // Points at 144 PPI: 13 x 2 = 26 pixels for the deepest level.
    EXPECT_FLOAT_EQ(r1->m_f2.pixel_size, 26.0f);
    EXPECT_FLOAT_EQ(r1->m_f1.pixel_size, 39.0f);
    EXPECT_FLOAT_EQ(r1->m_f0.pixel_size, 52.0f);
    EXPECT_FLOAT_EQ(r2->m_f2.pixel_size, 52.0f);
    EXPECT_FLOAT_EQ(r2->m_fai.pixel_size, 26.0f);
    EXPECT_FLOAT_EQ(r1->m_fai.pixel_size, 26.0f);
    EXPECT_EQ(r1->m_fai.family, default_ui_font_name());
    EXPECT_FLOAT_EQ(r1->m_scaled_level0_x_dist, 97.5f);
    EXPECT_FLOAT_EQ(r2->m_scaled_level0_x_dist, 195.0f);
    EXPECT_FLOAT_EQ(r2->m_scaled_level2_y_padding, 30.0f);
    EXPECT_FLOAT_EQ(r2->m_scaled_min_width, 60.0f);
    // The wrap widths follow the fonts: 15 characters of one em.
    EXPECT_FLOAT_EQ(r2->m_level2_max_width, 15 * 52.0f);
    EXPECT_EQ(m2->texts_asked.front(), QString(15, QChar(0x6211)));
}

TEST(MindmapLayout, GapsBetweenItemsAndTheAiLineIgnoreTheScale)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("k.jpg");
    ASSERT_TRUE(test_images::write_bytes(picture, test_images::jpeg_bytes(test_images::two_halves(100, 50))));
    for (float z : {1.0f, 2.0f}) {
        const QByteArray text = ("a ![img:" + key("k") + "?p.jpg?100x50] b").toUtf8();
        TkqMindmapParaList list = records({{text.constData(), 0}, {"before ![ait:job1]", 0}});
        TkqMindmapEnvironment env = fixed_env(96, ten_by_eighteen());
        env.preview_file = [picture](const QString &k) { return k == key("k") ? picture : QString(); };
        TkqMindmap map(env);
        load_map(map, list);
        map.set_scale(z);
        const PTkqMindmapNodeRec n = map.all_nodes()[1];
        ASSERT_EQ(n->drawing_items.size(), 3u);
        EXPECT_EQ(n->drawing_items[1].drawing_type, "image");
        EXPECT_EQ(n->drawing_items[1].drawing_height, 50);
        // 18 + 50 + 18 and two gaps of 10, whatever the zoom.
        EXPECT_EQ(n->drawing_height, 18 + 50 + 18 + 2 * 10) << z;
        const PTkqMindmapNodeRec ai = map.all_nodes()[2];
        EXPECT_TRUE(ai->ai_thinking);
        EXPECT_TRUE(map.has_ai_thinking());
        ASSERT_FALSE(ai->drawing_items.empty());
        const TkqMindmapNodeDrawingRec &line = ai->drawing_items.back();
        EXPECT_EQ(line.drawing_type, "ai_thinking");
        EXPECT_EQ(line.text, lang_res().get("ai_thinking") + "...");
        // Picture 20 + the text + 5; the text before the mark is not counted.
        EXPECT_EQ(ai->drawing_width, 20 + 10 * line.text.size() + 5) << z;
        EXPECT_EQ(ai->drawing_height, 18) << z;
    }
}

TEST(MindmapLayout, PicturesWiderThanTheWrapWidthShrink)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.jpg"), small = dir.filePath("small.jpg");
    ASSERT_TRUE(test_images::write_bytes(wide, test_images::jpeg_bytes(test_images::two_halves(400, 201))));
    ASSERT_TRUE(test_images::write_bytes(small, test_images::jpeg_bytes(test_images::two_halves(100, 50))));
    TkqMindmapEnvironment env = fixed_env(96, ten_by_eighteen());
    env.preview_file = [&](const QString &k) {
        return k == key("wide") ? wide : k == key("small") ? small : dir.filePath("missing.jpg");
    };
    TkqMindmap map(env);
    const QByteArray w1 = ("![img:" + key("wide") + "?w.jpg]").toUtf8(), s1 = ("![img:" + key("small") + "]").toUtf8(),
                     g1 = ("![img:" + key("gone") + "]").toUtf8();
    load_map(map, records({{w1.constData(), 0}, {s1.constData(), 1}, {g1.constData(), 1}}));
    // Level 1 wraps at 150: 400 x 201 becomes 150 x trunc(150 x 201 / 400).
    const PTkqMindmapNodeRec w = map.all_nodes()[1];
    ASSERT_EQ(w->drawing_items.size(), 1u);
    EXPECT_EQ(w->drawing_items[0].drawing_width, 150);
    EXPECT_EQ(w->drawing_items[0].drawing_height, 75);
    EXPECT_EQ(w->drawing_items[0].text, wide);
    EXPECT_FALSE(w->drawing_items[0].image.isNull());
    EXPECT_EQ(w->rect.Width, 150 + 60);
    const PTkqMindmapNodeRec s = map.all_nodes()[2];
    ASSERT_EQ(s->drawing_items.size(), 1u);
    EXPECT_EQ(s->drawing_items[0].drawing_width, 100);
    EXPECT_EQ(s->drawing_items[0].drawing_height, 50);
    // A missing preview adds nothing: the minimum size.
    const PTkqMindmapNodeRec gone = map.all_nodes()[3];
    EXPECT_TRUE(gone->drawing_items.empty());
    EXPECT_EQ(gone->rect, (TkqRectS{gone->rect.X, gone->rect.Y, 40, 38}));
}

TEST(MindmapLayout, DashesBecomeBoxLinesOnlyWithOneFont)
{
    for (const QString &font :
         {QString::fromUtf8("思源黑体 CN"), QStringLiteral("Lora"), QString::fromUtf8("思源黑体")}) {
        TkqMindmap map(fixed_env(96, ten_by_eighteen(), font));
        load_map(map, records({{"a——b", 0}}));
        const QString shown = map.all_nodes()[1]->drawing_items.at(0).text;
        const bool replaced = font == QString::fromUtf8("思源黑体 CN");
        EXPECT_EQ(shown, replaced ? QString::fromUtf8("a──b") : QString::fromUtf8("a——b")) << font.toStdString();
    }
}

// The elbow's threshold: straight with two segments below 8 pixels of
// height difference, three segments from 8 on.
struct ElbowProbe : TkqMindmapRenderLogical {
    using TkqMindmapRender::set_elbow;
};

TEST(MindmapLines, ElbowThreshold)
{
    struct Case {
        float dy;
        TkqMindmapLineType type;
    };
    for (const Case &c : {Case{0, ltStrait2Segment},
                          Case{7.5f, ltStrait2Segment},
                          Case{-7.9f, ltStrait2Segment},
                          Case{8, lt3Segment},
                          Case{-8, lt3Segment},
                          Case{20, lt3Segment}}) {
        TkqMindmapNodeRec n;
        n.line_in_point = {101, 50 + c.dy};
        ElbowProbe::set_elbow(&n, TkqPointS{0, 50});
        EXPECT_EQ(n.line_type, c.type) << c.dy;
        // The bend at round(0 + 101 / 2) = 50 (halves to even).
        EXPECT_EQ(n.line_p2, (TkqPointS{50, 50}));
        const TkqPointS last = c.type == lt3Segment ? n.line_p4 : n.line_p3;
        EXPECT_EQ(last, n.line_in_point);
    }
}

} // namespace

} // namespace mindmap_layout_test
