// What the mind-map view paints, probed in its frames.
#include "mindmap/views/tests/mindmap_views_fixture.h"

#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtGui/QPainterPath>
#include <QtTest/QTest>

namespace mindmap_panel_paint_test {

using namespace mindmap_views_fixture;

// The layout's button position goes through to_view so that probes use the same coordinates as the
// rendered frame. The panel must have laid the map out first, so call this after load().
QPointF fold_centre(TkqMindmapPanel *panel, const TkqMindmapNodeRec *n)
{
    return panel->to_view(n->fold_btn_point.X, n->fold_btn_point.Y);
}

// The fold button's top point (its circle) and a point on its vertical
// stroke (the plus).
struct FoldMarks {
    bool circle = false;
    bool plus = false;
};

// Reads the button off the pixels instead of asking the panel, so a button that is laid out but
// not painted gives false for both marks. The size follows the panel's ppi and scale: at 96 ppi
// and scale 1, d is 16, so the circle is probed about 5.7 pixels out on each axis and the plus 4
// pixels above the centre.
FoldMarks fold_marks(const QImage &frame, TkqMindmapPanel *panel, const TkqMindmapNodeRec *n)
{
    const float d = 16 * panel->ppi() / 96.0f * panel->scale();
    const QPointF c = fold_centre(panel, n);
    const QColor line = tc(colors().mindmap_line());
    // Diagonal points of the circle: no line of the map passes there.
    const double diag = d / 2 * 0.7071;
    // Both ends of the diagonal must match, so a stray line of the same colour touching one side
    // is not taken for a button.
    const bool circle =
        near_color(frame, c + QPointF(-diag, -diag), line) && near_color(frame, c + QPointF(diag, diag), line);
    // Half way up the radius only the vertical stroke passes. A collapse button has no such
    // stroke, so there circle is true and plus is false.
    return {circle, near_color(frame, c - QPointF(0, d / 4), line, 0)};
}

TEST(MindmapPanelPaint, FoldButtonsShowAsThePartsSay)
{
    // The probes stay in view coordinates for both ratios, so a button whose place or size went
    // wrong at 1.5 would be missed by them.
    for (qreal dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        ViewFixture f;
        f.load(fixture_paras());
        TkqMindmapPanel *panel = f.panel;
        const PTkqMindmapNodeRec beans = f.node("Beans"), veg = f.node("Vegetables"),
                                 root = f.node("Planning the garden");
        ASSERT_TRUE(beans && veg && root);
        ASSERT_TRUE(beans->folded);

        // Nothing hovered or selected: only the folded node has a button.
        QImage frame = panel->render(dpr);
        EXPECT_TRUE(fold_marks(frame, panel, beans).circle);
        EXPECT_TRUE(fold_marks(frame, panel, beans).plus);
        EXPECT_FALSE(fold_marks(frame, panel, veg).circle);

        // Hovering an expanded node with children shows its collapse button.
        QTest::mouseMove(panel, f.centre_of(veg));
        // Stops here if the move did not register as a hover; the frame checks below would
        // otherwise say nothing about hovering.
        ASSERT_EQ(panel->mouseover_node(), veg);
        frame = panel->render(dpr);
        EXPECT_TRUE(fold_marks(frame, panel, veg).circle);
        EXPECT_FALSE(fold_marks(frame, panel, veg).plus);

        // The root never shows one, hovered or selected.
        QTest::mouseMove(panel, f.centre_of(root));
        panel->process_up_key(); // nothing selected: the root
        ASSERT_EQ(panel->selected_node(), root);
        frame = panel->render(dpr);
        EXPECT_FALSE(fold_marks(frame, panel, root).circle);
    }
}

TEST(MindmapPanelPaint, LevelTwoIsOutlinedAndLevelThreeFilled)
{
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        ViewFixture f;
        // colors() is shared by all the tests in the process. The theme is set before loading and
        // rendering, so the painted colours and the expected ones come from the same theme, and it
        // goes back to light at the end of each turn.
        colors().set_theme_silently(QString::fromLatin1(theme));
        f.load(fixture_paras());
        const QImage frame = f.panel->render(1);
        const PTkqMindmapNodeRec two = f.node("Tomatoes"), three = f.node("Cherry tomatoes");
        ASSERT_EQ(two->level, 2);
        ASSERT_EQ(three->level, 3);
        // The middle of the top edge: lines meet nodes at their sides.
        const auto top_edge = [&](const TkqMindmapNodeRec *n) {
            return f.panel->to_view(n->rect.X + n->rect.Width / 2, n->rect.Y);
        };
        EXPECT_TRUE(near_color(frame, top_edge(two), tc(colors().mindmap_line()), 1, 12));
        EXPECT_FALSE(near_color(frame, top_edge(three), tc(colors().mindmap_line()), 1, 12));
        // Three pixels below the edge lies inside the box, where the fill shows. The number in the
        // colour's name is not the node's level: a node with level 3 is filled with
        // mindmap_level2node_background.
        EXPECT_TRUE(
            near_color(frame, top_edge(three) + QPointF(0, 3), tc(colors().mindmap_level2node_background()), 0, 6));
        colors().set_theme_silently("light");
    }
}

TEST(MindmapPanelPaint, TheDraggedNodeIsHalfTransparentWithoutSubtreeLineOrConnector)
{
    ViewFixture f;
    f.load(fixture_paras());
    TkqMindmapPanel *panel = f.panel;
    const PTkqMindmapNodeRec veg = f.node("Vegetables");
    const PTkqMindmapNodeRec tomatoes = f.node("Tomatoes");
    // Taken before the press, as the reference for the connector check at the end.
    const QImage before = panel->render(1);
    const QPointF line_mid =
        panel->to_view((veg->line_p1.X + veg->line_p3.X) / 2, (veg->line_p1.Y + veg->line_p3.Y) / 2);

    // Drag it down by 40 pixels.
    const QPoint press = f.centre_of(veg);
    QTest::mousePress(panel, Qt::LeftButton, {}, press);
    QTest::mouseMove(panel, press + QPoint(0, 20));
    QTest::mouseMove(panel, press + QPoint(0, 40));
    // The frame must show a running drag. Without this check, a press and moves that started
    // nothing would only show up as confusing colour differences.
    ASSERT_EQ(panel->dragging_node(), veg);
    const QImage frame = panel->render(1);
    const QColor back = tc(colors().editor_background());

    // The box is drawn at the offset, blended half way to the background.
    const QPointF inside = panel->to_view(veg->rect.X + 4, veg->rect.Y + 40 + veg->rect.Height / 2);
    const QColor fill = tc(colors().mindmap_level1node_background());
    // The expected blend is worked out per channel: a fill of 200 over a background of 255 gives
    // 227. The allowed gap of 6 leaves room for rounding in the painter.
    const QColor half((fill.red() + back.red()) / 2,
                      (fill.green() + back.green()) / 2,
                      (fill.blue() + back.blue()) / 2);
    EXPECT_LE(color_gap(pixel_at(frame, inside), half), 6);
    // Its subtree is gone (as painted nodes and as pixels), and so is its line.
    for (PTkqMindmapNodeRec n : panel->drawing_nodes())
        EXPECT_NE(n, tomatoes);
    // The node's rect still gives its resting place, so this looks where the child was painted
    // before the drag and expects bare background.
    EXPECT_LE(color_gap(pixel_at(frame, f.centre_of(tomatoes)), back), 2);
    // Fails only if the point was off the background colour before the drag and still is during
    // it.
    EXPECT_FALSE(near_color(before, line_mid, back, 0, 2) && !near_color(frame, line_mid, back, 0, 2));
    // Escape ends the drag without a drop, so the map keeps its structure.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(panel->dragging_node(), nullptr);
}

TEST(MindmapPanelPaint, DropMarksForOntoAboveAndBelow)
{
    ViewFixture f;
    f.load(fixture_paras());
    TkqMindmapPanel *panel = f.panel;
    const PTkqMindmapNodeRec veg = f.node("Vegetables");
    // The picture's label comes from the language resources, so the lookup finds the node in
    // whichever language is loaded.
    const PTkqMindmapNodeRec photo = f.node("Photo [" + lang_res().get("flag_img") + "]");
    ASSERT_TRUE(photo);
    const QColor mark = tc(colors().sheet_card_selected_focus_background());
    const float z = panel->scale();
    // How far outside the target's box the mark is looked for: 4 pixels at scale 1, rounded to a
    // whole pixel at other scales.
    const float g = std::round(z * 4);
    struct Case {
        int type;
        float dy; // pointer's place relative to the target's box, in map pixels
    };
    for (const Case c : {Case{0, 0.5f}, Case{1, -0.5f}, Case{-1, 1.5f}}) {
        SCOPED_TRACE(c.type);
        // Held at its bottom-right corner, the dragged box stays left of and
        // above the pointer, clear of the marks' right ends.
        const QPoint press = panel->to_view(veg->rect.right() - 3, veg->rect.bottom() - 3).toPoint();
        QTest::mousePress(panel, Qt::LeftButton, {}, press);
        QTest::mouseMove(panel, press + QPoint(0, 30));
        ASSERT_EQ(panel->dragging_node(), veg);
        // Type 0 is a drop onto the node, 1 above it and -1 below it. For a target at y 200 that
        // is 30 high, at scale 1, the pointer goes to 215, 195 and 235. The last two lie outside
        // the box, yet must still count as being over this node.
        const float y = c.type == 0   ? photo->rect.Y + photo->rect.Height / 2
                        : c.type == 1 ? photo->rect.Y - 5 * z
                                      : photo->rect.Y + photo->rect.Height + 5 * z;
        const QPoint over = panel->to_view(photo->rect.X + 5, y).toPoint();
        QTest::mouseMove(panel, over);
        EXPECT_EQ(panel->dragging_over_node(), photo);
        EXPECT_EQ(panel->dragging_over_type(), c.type);
        const QImage frame = panel->render(1);
        // The mark is probed 6 pixels in from the target's right edge, while the pointer is 5
        // pixels in from its left. The dragged box hangs to the left of the pointer, so it does
        // not cover the probe.
        const QPointF mid = panel->to_view(photo->rect.right() - 6, 0);
        const double top = panel->to_view(0, photo->rect.Y).y(), bottom = top + photo->rect.Height;
        // Onto and above are probed at the same spot over the top edge, so the
        // dragging_over_type() check is what tells these two apart. Below is probed under the
        // bottom edge.
        if (c.type == 0)
            EXPECT_TRUE(near_color(frame, QPointF(mid.x(), top - g), mark, 1, 30));
        else if (c.type == 1)
            EXPECT_TRUE(near_color(frame, QPointF(mid.x(), top - g), mark, 1, 30));
        else
            EXPECT_TRUE(near_color(frame, QPointF(mid.x(), bottom + g), mark, 1, 30));
        // The drag is cancelled before the button is released, so the release is not a drop and
        // the next case starts from the same map. The check for no selection guards that same
        // starting state.
        QTest::keyClick(panel, Qt::Key_Escape);
        // Released on empty space: nothing gets selected.
        QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(50, 700));
        ASSERT_EQ(panel->selected_node(), nullptr);
    }
}

TEST(MindmapPanelPaint, TipsStayInsideAndZoomButtonsHaveNone)
{
    // Declared before the fixture, so the test clock is in place when the view is built and is
    // destroyed after it.
    TkqTestClock clock;
    ViewFixture f(QSize(600, 400));
    f.load(fixture_paras());
    TkqMindmapPanel *panel = f.panel;
    struct Case {
        int button;
        bool tip;
    };
    for (const Case c : {Case{4, true}, Case{1, true}, Case{5, false}, Case{6, false}}) {
        SCOPED_TRACE(c.button);
        // Resting on the canvas for a second takes the pointer off the previous case's button, so
        // each case starts without a tip.
        QTest::mouseMove(panel, QPoint(300, 200));
        clock.advance(1000);
        QTest::mouseMove(panel, panel->tool_rect(c.button).center().toPoint());
        clock.advance(500);
        // The tip needs two ticks of 500 ms on the same button. This catches one that opens too
        // early, and the check after the next tick catches one that never opens.
        EXPECT_TRUE(panel->last_tip_rect().isEmpty()); // one tick is not enough
        clock.advance(500);
        (void)panel->render(1);
        EXPECT_EQ(!panel->last_tip_rect().isEmpty(), c.tip);
        if (c.tip) {
            // The tip keeps 10 pixels from the panel's right edge: in a panel 600 wide it ends at
            // 590 at the latest. The 0.01 absorbs floating-point rounding.
            EXPECT_LE(panel->last_tip_rect().right(), panel->width() - 10 + 0.01);
        }
    }
    // The extend-node tip is too long to start at its button: it was pushed in.
    QTest::mouseMove(panel, QPoint(300, 200));
    clock.advance(1000);
    QTest::mouseMove(panel, panel->tool_rect(1).center().toPoint());
    clock.advance(1000);
    (void)panel->render(1);
    // Equality, not just a limit: the tip sits exactly against the margin, which together with a
    // left edge before the button's shows that it was shifted and not cut short.
    EXPECT_DOUBLE_EQ(panel->last_tip_rect().right(), panel->width() - 10);
    EXPECT_LT(panel->last_tip_rect().left(), panel->tool_rect(1).left());
}

TEST(MindmapPanelPaint, AiThinkingCyclesThreePicturesAndShowsNoneAtStepZero)
{
    TkqTestClock clock;
    ViewFixture f;
    f.load(fixture_paras());
    TkqMindmapPanel *panel = f.panel;
    PTkqMindmapNodeRec ai = nullptr;
    for (PTkqMindmapNodeRec n : panel->mindmap().all_nodes())
        if (n->ai_thinking)
            ai = n;
    ASSERT_TRUE(ai);
    std::vector<QImage> shots;
    // The starting step is not assumed. Four advances of 500 ms visit each step once from any
    // start, for example 2, 3, 0, 1, so the shots cover the whole cycle.
    for (int i = 0; i < 4; ++i) {
        // Only the node's own box is kept, so a change elsewhere in the map cannot make two shots
        // differ. At ratio 1 a view rectangle is also the pixel rectangle.
        shots.push_back(panel->render(1).copy(
            QRectF(panel->to_view(ai->rect.X, ai->rect.Y), QSizeF(ai->rect.Width, ai->rect.Height)).toRect()));
        const int step = panel->ai_thinking_step();
        clock.advance(500);
        EXPECT_EQ(panel->ai_thinking_step(), (step + 1) % 4);
    }
    // Four different frames: none at step 0 and the three pictures.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(shots[size_t(i)], shots[size_t(j)]) << i << " " << j;
}

TEST(MindmapPanelPaint, AiGroupHasADashedFrameWithKeepAndDiscard)
{
    ViewFixture f;
    f.load(fixture_paras());
    TkqMindmapPanel *panel = f.panel;
    (void)panel->render(1);
    const auto &buttons = panel->ai_confirm_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const PTkqMindmapNodeRec ideas = f.node("Ideas from AI"), compost = f.node("Compost corner");
    // The group: both nodes grown by pad, the parent with its confirmation room.
    const float pad = std::round(5 * panel->scale());
    // Uniting a null QRectF with a rectangle gives that rectangle, so the view's origin does not
    // get into the group.
    QRectF group;
    for (const TkqMindmapNodeRec *n : {ideas, compost}) {
        const QPointF at = panel->to_view(n->rect.X, n->rect.Y);
        // full_size.Width is used in place of rect.Width because it includes the room kept for the
        // buttons; the height still comes from the box itself.
        group =
            group.united(QRectF(at.x() - pad, at.y() - pad, n->full_size.Width + 2 * pad, n->rect.Height + 2 * pad));
    }
    // Button side and gap in pixels, not multiplied by the scale as pad is. With a group ending at
    // (400, 300), the first button starts at (367, 267) and the second, to its left, at (334,
    // 267).
    const float a = 28, g = 5;
    EXPECT_EQ(buttons[0].btn_type, 0);
    EXPECT_EQ(buttons[0].key, "k1");
    EXPECT_FLOAT_EQ(buttons[0].rect.X, float(group.right() - a - g));
    EXPECT_FLOAT_EQ(buttons[0].rect.Y, float(group.bottom() - a - g));
    EXPECT_EQ(buttons[1].btn_type, 1);
    EXPECT_FLOAT_EQ(buttons[1].rect.X, buttons[0].rect.X - a - g);
    EXPECT_FLOAT_EQ(buttons[1].rect.Y, buttons[0].rect.Y);
    // The frame is dashed: along its top edge the border colour comes and goes.
    const QImage frame = panel->render(1);
    const QColor back = tc(colors().editor_background());
    int on = 0, off = 0;
    const int y = int(std::round(group.top()));
    // The border may land on either of two pixel rows, so a column counts as painted if one of
    // them differs from the background. Twenty pixels at each end are left out to stay away from
    // the corners. A solid border would leave off at 0, a missing one would leave on at 0.
    for (int x = int(group.left()) + 20; x < int(group.right()) - 20; ++x)
        ++(color_gap(pixel_at(frame, QPointF(x, y)), back) > 20 ||
                   color_gap(pixel_at(frame, QPointF(x, y - 1)), back) > 20
               ? on
               : off);
    EXPECT_GT(on, 10);
    EXPECT_GT(off, 10);
}

TEST(MindmapPanelPaint, ManyChildrenFarAwayStillDrawTheirNearLines)
{
    ViewFixture f(QSize(800, 600));
    std::vector<Para> paras{{"Root", -1}};
    for (int i = 0; i < 250; ++i)
        paras.push_back({QStringLiteral("Child %1").arg(i), 0});
    f.load(paras);
    TkqMindmapPanel *panel = f.panel;
    // Scale 4 spreads the children far enough for some lines to fall beyond the distance limit.
    // The root is fetched afterwards, so its rect is the one for this scale.
    panel->set_scale(4);
    const PTkqMindmapNodeRec root = panel->mindmap().root_node();
    // The root in view: lines pass the side test; only the distance test skips.
    const QPointF root_at(root->rect.X + 100 * 1.0, root->rect.Y);
    panel->set_scroll_offset(QPoint(0, int(root->rect.Y) - 200));
    (void)panel->render(1);
    int expected = 0;
    for (const TkqMindmapNodeRec *c : root->children) {
        const QPointF in = panel->to_view(c->line_in_point.X, c->line_in_point.Y);
        // The same limit worked out independently of the painter: a line counts when its end at
        // the child is within 10000 pixels of the panel, bounds included. In a panel 600 high, y
        // 10600 is still drawn and 10601 is not.
        if (in.y() >= -10000 && in.y() <= panel->height() + 10000 && in.x() >= -10000 &&
            in.x() <= panel->width() + 10000)
            ++expected;
    }
    (void)root_at;
    EXPECT_GT(expected, 0);
    // With some lines near and some far, both outcomes really occur; otherwise the counts below
    // could match trivially.
    EXPECT_LT(expected, 250);
    EXPECT_EQ(panel->far_lines_drawn(), expected);
    // Drawn and skipped together make up all the children, so no line was dropped by another test
    // or counted twice.
    EXPECT_EQ(panel->far_lines_drawn() + panel->far_lines_skipped(), 250);
}

TEST(MindmapPanelPaint, ElbowsAndCurvesBecomeTheRightPaths)
{
    TkqMindmapNodeRec n;
    n.line_type = ltBezier;
    n.line_p1 = {0, 0};
    n.line_p2 = {30, 0};
    n.line_p3 = {30, 30};
    QPainterPath path = mindmap_line_path(n, 10, 20);
    // QPainterPath stores one element for the start and three for a cubic curve: two control
    // points and the end.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::CurveToElement);
    // Control points p1 + 2/3 (p2 - p1) and p3 + 2/3 (p2 - p3), shifted.
    EXPECT_EQ(path.elementAt(1), QPointF(30, 20));
    EXPECT_EQ(path.elementAt(2), QPointF(40, 30));
    EXPECT_EQ(path.elementAt(3), QPointF(40, 50));

    struct Case {
        TkqPointS p1, p2, p3;
        bool rounded;
    };
    // The first two elbows have a 50-pixel leg, one down and one up, and get a rounded corner. The
    // third has a leg of only 8 pixels and keeps its sharp corner.
    for (const Case c : {Case{{0, 0}, {0, 50}, {40, 50}, true},
                         Case{{0, 50}, {0, 0}, {40, 0}, true},
                         Case{{0, 0}, {0, 8}, {40, 8}, false}}) {
        TkqMindmapNodeRec e;
        e.line_type = lt2Segment;
        e.line_p1 = c.p1;
        e.line_p2 = c.p2;
        e.line_p3 = c.p3;
        const QPainterPath p = mindmap_line_path(e, 0, 0);
        // A rounded corner cuts it: the path never passes the corner point.
        const QRectF box = p.boundingRect();
        EXPECT_NEAR(box.right(), 40, 1e-3);
        bool corner_on_path = false;
        // Sampling steps must be finer than the 0.5 radius or the corner could be jumped over: the
        // longest path is about 90 pixels, so 400 steps are about 0.23 pixels apart.
        for (int i = 0; i <= 400; ++i)
            if (QLineF(p.pointAtPercent(i / 400.0), QPointF(c.p2.X, c.p2.Y)).length() < 0.5)
                corner_on_path = true;
        EXPECT_EQ(corner_on_path, !c.rounded);
    }
}

} // namespace mindmap_panel_paint_test
