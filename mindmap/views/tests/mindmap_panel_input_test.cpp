// The mind-map view's input scripts, checked against what it tells its
// owner.
#include "mindmap/views/tests/mindmap_views_fixture.h"

#include "core/display_utils.h"
#include "core/tests/event_loop_wait.h"
#include "ui/kit_timer.h"

#include <QtGui/QPointingDevice>
#include <QtWidgets/QLabel>
#include <QtTest/QTest>

namespace mindmap_panel_input_test {

using namespace mindmap_views_fixture;

// Drives a mind-map panel with wheel, mouse, touch and key input, then checks its scale, scroll
// offset and selection and the calls its delegate recorded. A test loads paragraphs into a
// ViewFixture, clears the recorded calls so that those of the load don't count, acts, and compares
// the list, often in full and in order. Node pointers are looked up again after a reload. Tests
// that watch the edit box register their own opener and must empty that registration before their
// locals go away.
void wheel(QWidget *w, QPoint at, int delta, Qt::KeyboardModifiers mods = {})
{
    // The amount goes in as a vertical angle, 120 for one notch of a common wheel, with no pixel
    // distance. sendEvent returns after delivery, so the caller can check the result at once.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST(MindmapPanelInput, ZoomLadders)
{
    ViewFixture f;
    f.load(fixture_paras());
    struct Case {
        float from;
        bool in;
        float to;
    };
    // A step goes to the nearest rung beyond the current scale, even from between two rungs: 0.6
    // goes in to 0.75 and 0.8 goes out to 0.75. At the ends, 0.25 and 4, the scale stays.
    for (const Case c : {Case{0.25f, true, 0.5f},
                         Case{0.6f, true, 0.75f},
                         Case{4, true, 4},
                         Case{1, true, 1.25f},
                         Case{0.5f, false, 0.25f},
                         Case{0.25f, false, 0.25f},
                         Case{4, false, 3},
                         Case{0.8f, false, 0.75f}}) {
        f.panel->set_scale(c.from);
        c.in ? f.panel->zoom_in() : f.panel->zoom_out();
        EXPECT_FLOAT_EQ(f.panel->scale(), c.to) << c.from << (c.in ? " in" : " out");
    }
}

TEST(MindmapPanelInput, CtrlWheelZoomsWithinItsBoundsAndTouchpadAmountsGather)
{
    ViewFixture f;
    f.load(fixture_paras());
    const QPoint at(400, 300);
    // Starts just under the limit of 4, so five notches run into it; 0.3 does the same for the
    // lower limit of 0.25.
    f.panel->set_scale(3.9f);
    for (int i = 0; i < 5; ++i)
        wheel(f.panel, at, 120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(f.panel->scale(), 4);
    f.panel->set_scale(0.3f);
    for (int i = 0; i < 5; ++i)
        wheel(f.panel, at, -120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(f.panel->scale(), 0.25f);
    // Three touchpad amounts of 40 make one step.
    f.panel->set_scale(1);
    wheel(f.panel, at, 40, Qt::ControlModifier);
    wheel(f.panel, at, 40, Qt::ControlModifier);
    // 40 and 40 make 80, still short of the 120 of a full step. The third amount completes it and
    // takes the scale from 1 to 1.05.
    EXPECT_FLOAT_EQ(f.panel->scale(), 1);
    wheel(f.panel, at, 40, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(f.panel->scale(), 1.05f);
}

TEST(MindmapPanelInput, WheelScrollsByThirtyAndShiftScrollsSideways)
{
    ViewFixture f(QSize(400, 300));
    f.load(fixture_paras());
    f.panel->set_scale(2);
    // Leaves room on both axes, so that the scrolls back by 30 are not cut off at zero.
    f.panel->set_scroll_offset(QPoint(100, 100));
    const QPoint at(200, 150);
    struct Case {
        int delta;
        Qt::KeyboardModifiers mods;
        QPoint moved;
    };
    // The distance follows the amount, 30 pixels for each 120, with the sign turned round. The
    // cases run on from one another, so each is measured from the offset just before it.
    for (const Case c : {Case{-120, {}, {0, 30}},
                         Case{120, {}, {0, -30}},
                         Case{-240, {}, {0, 60}},
                         Case{-120, Qt::ShiftModifier, {30, 0}},
                         Case{120, Qt::ShiftModifier, {-30, 0}}}) {
        const QPoint before = f.panel->scroll_offset();
        wheel(f.panel, at, c.delta, c.mods);
        EXPECT_EQ(f.panel->scroll_offset() - before, c.moved) << c.delta << " " << int(c.mods);
    }
    // Outside the view the wheel does nothing.
    const QPoint before = f.panel->scroll_offset();
    // x = 500 lies outside the 400-pixel width. The event is sent straight to the panel, so the
    // panel itself has to check the position.
    wheel(f.panel, QPoint(500, 150), -120);
    EXPECT_EQ(f.panel->scroll_offset(), before);
}

TEST(MindmapPanelInput, ZoomingShowsThePercentAboveTheZoomInButton)
{
    ViewFixture f;
    f.load(fixture_paras());
    f.panel->zoom_in();
    QLabel *label = f.panel->zoom_label();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "125%");
    // bottom() of an integer rectangle is its last row, so adding 1 gives the edge, which lies 10
    // pixels above the button.
    EXPECT_EQ(label->geometry().bottom() + 1, qRound(f.panel->tool_rect(5).top()) - 10);
    EXPECT_NEAR(label->geometry().center().x(), f.panel->tool_rect(5).center().x(), 1);
}

TEST(MindmapPanelInput, AStyleChangeResetsScaleAndSizesTheScrollArea)
{
    // Without a delegate the scale is simply reset to 1. With one, the owner is asked to fit the
    // window and the scale may end lower.
    for (bool with_delegate : {false, true}) {
        ViewFixture f(QSize(600, 400));
        if (with_delegate)
            f.panel->set_delegate(&f.delegate);
        f.load(fixture_paras());
        f.panel->set_scale(2);
        f.panel->set_style(2);
        // Scale 1, which an owner's fit may lower to no less than 0.75.
        if (with_delegate) {
            EXPECT_GE(f.panel->scale(), 0.75f);
            EXPECT_LE(f.panel->scale(), 1.0f);
        } else {
            EXPECT_FLOAT_EQ(f.panel->scale(), 1);
        }
        const TkqMindmapNodeRec *root = f.panel->mindmap().root_node();
        // Map plus 100 pixels on both sides, rounded, less 2. A map 700.4 wide gives 900.4, then
        // 900, then 898.
        EXPECT_EQ(f.panel->content_size(),
                  QSize(round_half_even(200 + root->full_size.Width) - 2,
                        round_half_even(200 + root->full_size.Height) - 2));
        // The scroll area is the new one: the far right can be reached.
        f.panel->set_scroll_offset(QPoint(100000, 0));
        EXPECT_EQ(f.panel->scroll_offset().x(), f.panel->content_size().width() - 600);
        if (with_delegate) {
            // The calls were not cleared after the load, so this one fit counts the load and the
            // style change together.
            EXPECT_EQ(f.delegate.calls.filter("fit_window").size(), 1);
        }
    }
}

TEST(MindmapPanelInput, SetScaleKeepsTheRelativeScroll)
{
    ViewFixture f(QSize(400, 300));
    f.load(fixture_paras());
    f.panel->set_scale(2);
    f.panel->set_scroll_offset(QPoint(300, 200));
    const QSize before = f.panel->content_size();
    // Read back rather than assumed, because the panel limits an offset to the scroll area.
    const QPoint offset = f.panel->scroll_offset();
    f.panel->set_scale(3);
    const QSize after = f.panel->content_size();
    // The offset keeps its share of the content: 300 in a width of 1000 becomes 450 when the width
    // grows to 1500.
    EXPECT_EQ(f.panel->scroll_offset().x(), qRound(after.width() * (double(offset.x()) / before.width())));
    EXPECT_EQ(f.panel->scroll_offset().y(), qRound(after.height() * (double(offset.y()) / before.height())));
}

TEST(MindmapPanelInput, ClicksSelectAndEmptySpaceClearsWithOnlyAMenuUpdate)
{
    ViewFixture f;
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras());
    const PTkqMindmapNodeRec veg = f.node("Vegetables");
    // Drops the calls the load made, so the exact comparisons below see the click alone.
    f.delegate.calls.clear();
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, f.centre_of(veg));
    EXPECT_EQ(f.panel->selected_node(), veg);
    // The whole list is compared, so the order counts too: first the menu, then the paragraph's id
    // and number.
    EXPECT_EQ(f.delegate.calls, QStringList({"update_menu", "select_para " + veg->para_id + " 1"}));
    f.delegate.calls.clear();
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(f.panel->width() / 2, f.panel->height() - 20));
    EXPECT_EQ(f.panel->selected_node(), nullptr);
    // No select_para here: the owner is not asked to select another paragraph when the selection
    // is cleared.
    EXPECT_EQ(f.delegate.calls, QStringList({"update_menu"}));
}

TEST(MindmapPanelInput, ArrowKeysWithNoSelectionSelectTheRoot)
{
    ViewFixture f;
    f.load(fixture_paras());
    // With nothing selected, the first key only selects the root; it does not also move on from
    // there.
    f.panel->process_left_key();
    EXPECT_EQ(f.panel->selected_node(), f.panel->mindmap().root_node());
    // From the root nothing lies to the left in the logic chart.
    f.panel->process_left_key();
    EXPECT_EQ(f.panel->selected_node(), f.panel->mindmap().root_node());
    f.panel->process_right_key();
    EXPECT_NE(f.panel->selected_node(), f.panel->mindmap().root_node());
}

TEST(MindmapPanelInput, DropsOntoAboveAndBelowAndTheNoOps)
{
    // The drop bands and the drag start have to work at a higher PPI as well.
    for (int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        ViewFixture f(QSize(1400, 900), ppi);
        f.panel->set_delegate(&f.delegate);
        f.load(fixture_paras());
        const PTkqMindmapNodeRec root = f.panel->mindmap().root_node();
        const float z = f.panel->scale();
        struct Case {
            QString dragged, target;
            int where; // 0 middle, 1 just above (inside the band), -1 just below, 2 above, outside the band
            QString call;
        };
        const QString tom = f.node("Tomatoes")->para_id, veg = f.node("Vegetables")->para_id,
                      compost = f.node("Compost corner")->para_id,
                      photo_text = "Photo [" + lang_res().get("flag_img") + "]";
        const QString photo = f.node(photo_text)->para_id;
        const std::vector<Case> cases{
            {"Tomatoes", photo_text, 0, "move_parent " + tom + " " + photo},
            {"Tomatoes", photo_text, 1, "move_above " + tom + " " + photo},
            {"Tomatoes", photo_text, -1, "move_below " + tom + " " + photo},
            {"Tomatoes", photo_text, 2, ""},
            // Onto its own parent: nothing.
            {"Tomatoes", "Vegetables", 0, ""},
            // Into the band above the root: nothing.
            {"Tomatoes", mindmap_node_plain_text(root), 1, ""},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.target.toStdString() + " " + std::to_string(c.where));
            f.delegate.calls.clear();
            const PTkqMindmapNodeRec dragged = f.node(c.dragged), target = f.node(c.target);
            ASSERT_TRUE(dragged && target);
            const float band = 10 * z;
            // Node rectangles and the band are both in scaled units. At scale 1, with a target at
            // Y 200 and 40 high, the four places are 220, 192, 248 and 187; the last lies 3
            // outside the band from 190 to 200.
            const float y = c.where == 0    ? target->rect.Y + target->rect.Height / 2
                            : c.where == 1  ? target->rect.Y - band + 2
                            : c.where == -1 ? target->rect.Y + target->rect.Height + band - 2
                                            : target->rect.Y - band - 3;
            const QPoint press = f.centre_of(dragged);
            const QPoint drop = f.panel->to_view(target->rect.X + target->rect.Width / 2, y).toPoint();
            QTest::mousePress(f.panel, Qt::LeftButton, {}, press);
            // Moves far enough for the press to become a drag. The check after it makes sure that
            // a case without a move really was a drag and not a click.
            QTest::mouseMove(f.panel, press + QPoint(0, 25));
            ASSERT_EQ(f.panel->dragging_node(), dragged);
            QTest::mouseMove(f.panel, drop);
            QTest::mouseRelease(f.panel, Qt::LeftButton, {}, drop);
            // The drag ends with the release, whether or not the drop led to a move.
            EXPECT_EQ(f.panel->dragging_node(), nullptr);
            QStringList moves;
            for (const QString &call : f.delegate.calls)
                if (call.startsWith("move_"))
                    moves.append(call.section(' ', 0, 2));
            EXPECT_EQ(moves, c.call.isEmpty() ? QStringList() : QStringList{c.call});
        }
        (void)veg;
        (void)compost;
    }
}

TEST(MindmapPanelInput, PressOnAFoldButtonPansAndAReleaseOnItToggles)
{
    // A small view of a map at scale 2 leaves room to scroll, which both centring the button and
    // panning need.
    ViewFixture f(QSize(500, 400));
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras());
    f.panel->set_scale(2);
    const PTkqMindmapNodeRec beans = f.node("Beans");
    // Its button in the middle of the view.
    const QPointF now = f.panel->to_view(beans->fold_btn_point.X, beans->fold_btn_point.Y);
    // Scrolling by the distance between the button and the wanted point brings it there: from
    // (400, 260) to (250, 200) takes an offset larger by (150, 60).
    f.panel->set_scroll_offset(f.panel->scroll_offset() + (now - QPointF(250, 200)).toPoint());
    f.paint();
    // Worked out again from the new offset, which may have been limited and need not put the
    // button exactly at the wanted point.
    const QPoint button = f.panel->to_view(beans->fold_btn_point.X, beans->fold_btn_point.Y).toPoint();
    bool on = false;
    // node_at returns the node and reports through the last argument that the point is on its fold
    // button.
    ASSERT_EQ(f.panel->node_at(button.x(), button.y(), &on), beans);
    ASSERT_TRUE(on);

    // A click on it toggles.
    f.delegate.calls.clear();
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, button);
    // Nothing but the toggle is reported, so a click on the button does not select the node too.
    EXPECT_EQ(f.delegate.calls, QStringList{"toggle_fold " + beans->para_id + " 4"});

    // A press on it and a move pans instead of dragging.
    const QPoint offset = f.panel->scroll_offset();
    QTest::mousePress(f.panel, Qt::LeftButton, {}, button);
    QTest::mouseMove(f.panel, button - QPoint(30, 30));
    EXPECT_EQ(f.panel->dragging_node(), nullptr);
    // The map follows the pointer: moving it 30 left and 30 up raises the offset by 30 on both
    // axes.
    EXPECT_EQ(f.panel->scroll_offset(), offset + QPoint(30, 30));
    QTest::mouseRelease(f.panel, Qt::LeftButton, {}, button - QPoint(30, 30));
}

TEST(MindmapPanelInput, KeepAndDiscardReachTheDelegateAfterTheRelease)
{
    ViewFixture f;
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras());
    (void)f.panel->render(1);
    // A copy, so the loop does not depend on the panel's own list while the clicks are handled.
    const std::vector<TkqMindmapAIConfirmButtonRec> buttons = f.panel->ai_confirm_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    for (const TkqMindmapAIConfirmButtonRec &b : buttons) {
        f.delegate.calls.clear();
        // These rectangles are already in view coordinates, so unlike a node's they don't go
        // through to_view.
        const QPoint at = QRectF(b.rect.X, b.rect.Y, b.rect.Width, b.rect.Height).center().toPoint();
        QTest::mousePress(f.panel, Qt::LeftButton, {}, at);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, at);
        EXPECT_TRUE(f.delegate.calls.isEmpty()); // not inside the release
        // The call waits in the queue, so the owner can change or reload the map without doing so
        // in the middle of the panel's mouse handling.
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(f.delegate.calls, QStringList{(b.btn_type == 0 ? "ai_keep " : "ai_discard ") + b.key});
    }
}

TEST(MindmapPanelInput, FirstLoadFitsAndCentresAReloadKeepsScaleScrollAndSelectsTheNewNode)
{
    const TkqMindmapNodeRec *shown_node = nullptr;
    bool shown_select_all = false;
    int shows = 0;
    // Stands in for the real edit box and notes what it would have been opened with. It holds
    // references to the locals above, so it has to be unregistered before they go.
    register_edit_mindmap_node_form(
        [&](const TkqMindmapNodeRec *node, const QRect &, int, IkqEditMindmapNodeFormDelegate *, bool select_all) {
            shown_node = node;
            shown_select_all = select_all;
            ++shows;
        },
        [] {});
    ViewFixture f(QSize(900, 300));
    f.panel->set_delegate(&f.delegate);
    // A long section: more than 90 % of the work area at scale 1.
    std::vector<Para> paras{{"Root", -1}};
    for (int i = 0; i < 60; ++i)
        paras.push_back({QStringLiteral("Topic number %1 with some words").arg(i), 0});
    // The second argument marks a first load, which fits and centres; the later loads pass false
    // and count as reloads.
    f.load(paras, true);
    EXPECT_LT(f.panel->scale(), 1.0f);
    EXPECT_GE(f.panel->scale(), 0.75f);
    // value(0) gives an empty string when there were no calls, so the check fails instead of
    // reading past the end.
    ASSERT_TRUE(f.delegate.calls.value(0).startsWith("fit_window"));
    // The root is centred.
    const PTkqMindmapNodeRec root = f.panel->mindmap().root_node();
    const QPointF c = f.panel->to_view(root->rect.X + root->rect.Width / 2, root->rect.Y + root->rect.Height / 2);
    EXPECT_NEAR(c.y(), f.panel->height() / 2.0, 1.0);
    EXPECT_EQ(shows, 0);

    // A reload of an edit keeps scale and scroll and selects the edited node.
    f.panel->set_scroll_offset(f.panel->scroll_offset() + QPoint(0, 40));
    f.paint();
    const float z = f.panel->scale();
    const QPoint offset = f.panel->scroll_offset();
    PTkqMindmapNodeRec shown = nullptr;
    for (PTkqMindmapNodeRec n : f.panel->drawing_nodes()) {
        const QPointF at = f.panel->to_view(n->rect.X, n->rect.Y);
        // Looks for a node other than the root that lies wholly inside the view. Selecting it
        // after the reload then needs no scrolling, and the offset can be expected to stay exactly
        // the same. The last one that fits is used.
        if (n->level > 0 && at.x() >= 0 && at.y() >= 0 && at.x() + n->rect.Width <= f.panel->width() &&
            at.y() + n->rect.Height <= f.panel->height())
            shown = n;
    }
    ASSERT_TRUE(shown);
    // The text is kept, as the reload replaces the nodes and the pointer can't be used to find the
    // new one.
    const QString shown_text = mindmap_node_plain_text(shown);
    for (Para &p : paras)
        p.edited = p.text == shown_text;
    f.delegate.calls.clear();
    f.load(paras, false);
    EXPECT_FLOAT_EQ(f.panel->scale(), z);
    EXPECT_EQ(f.panel->scroll_offset(), offset);
    EXPECT_EQ(f.panel->selected_node(), f.node(shown_text));
    EXPECT_EQ(shows, 0);
    // The reload neither fits the window again nor reports a selection to the owner.
    EXPECT_EQ(f.delegate.calls, QStringList{"update_menu"});

    // A new node is selected, brought into view and edited with its text selected.
    for (Para &p : paras)
        p.edited = false;
    // The last field marks the paragraph as new; the edited marks were cleared first, so only this
    // one can draw the selection.
    paras.push_back(Para{"Fresh idea", 0, false, QString(), true});
    f.load(paras, false);
    // Only the scale is compared now: the offset may change to bring the new node into view.
    EXPECT_FLOAT_EQ(f.panel->scale(), z);
    const PTkqMindmapNodeRec fresh = f.node("Fresh idea");
    EXPECT_EQ(f.panel->selected_node(), fresh);
    const QPointF at = f.panel->to_view(fresh->rect.X, fresh->rect.Y);
    EXPECT_GE(at.y(), 0);
    EXPECT_LE(at.y() + fresh->rect.Height, f.panel->height());
    EXPECT_EQ(shows, 1);
    // The box gets the node of the reloaded map, the same one that is selected.
    EXPECT_EQ(shown_node, fresh);
    EXPECT_TRUE(shown_select_all);
    // Empties the registration, because the opener refers to locals of this test.
    register_edit_mindmap_node_form({}, {});
}

TEST(MindmapPanelInput, ANewNodesEditBoxStaysWithinTheView)
{
    // Empty until the opener runs, so the later check also catches a box that was never opened.
    QRect shown_at;
    register_edit_mindmap_node_form(
        [&](const TkqMindmapNodeRec *, const QRect &at, int, IkqEditMindmapNodeFormDelegate *, bool) { shown_at = at; },
        [] {});
    ViewFixture f(QSize(420, 300));
    f.panel->set_delegate(&f.delegate);
    // A new node at the deepest level, far to the right of a small view.
    std::vector<Para> paras{{"Root", -1}, {"One", 0}, {"Two", 1}, {"Three", 2}, {"A fresh idea", 3, false, {}, true}};
    f.load(paras, false);
    ASSERT_FALSE(shown_at.isEmpty());
    // The box's place is given in global coordinates, so the view is turned into the same before
    // comparing.
    const QRect view(f.panel->mapToGlobal(QPoint(0, 0)), f.panel->size());
    EXPECT_GE(shown_at.left(), view.left());
    // Both values name the last column inside, so equality still means within the view.
    EXPECT_LE(shown_at.right(), view.right());
    register_edit_mindmap_node_form({}, {});
}

TEST(MindmapPanelInput, InsertTopicFlags)
{
    struct Case {
        std::vector<Para> paras;
        QString select; // '' : nothing selected
        QString expect;
    };
    // -1 makes a heading and 0 or more a list node at that depth, which is also why the expected
    // ids end in heading or unorderlist.
    const std::vector<Para> heading{{"Root heading", -1}, {"A list node", 0}, {"Deep", 1}, {"Deeper", 2}};
    const std::vector<Para> no_heading{{"First", 0}, {"Second", 0}};
    const QString main = lang_res().get("main_topic"), sub = lang_res().get("subtopic");
    // The flag is true when the insertion starts from the root and false from a list node. No
    // selection counts as the root. Without a heading the root has no paragraph of its own, so the
    // first list paragraph, p0, is named. A node right under the root gets the main topic's text,
    // a deeper one the subtopic's.
    const std::vector<Case> cases{
        {heading, "Root heading", "insert_topic p0_heading 0 " + main + " true"},
        {heading, "A list node", "insert_topic p1_unorderlist 1 " + main + " false"},
        {heading, "Deeper", "insert_topic p3_unorderlist 3 " + sub + " false"},
        {heading, "", "insert_topic p0_heading 0 " + main + " true"},
        {no_heading, "<root>", "insert_topic p0_unorderlist 0 " + main + " true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect.toStdString());
        ViewFixture f;
        f.panel->set_delegate(&f.delegate);
        f.load(c.paras);
        if (!c.select.isEmpty()) {
            // The root of a map without a heading is taken directly, since no paragraph's text
            // leads to it.
            PTkqMindmapNodeRec n = c.select == "<root>" ? f.panel->mindmap().root_node() : f.node(c.select);
            ASSERT_TRUE(n);
            (void)f.panel->render(1);
            QTest::mouseClick(f.panel, Qt::LeftButton, {}, f.centre_of(n));
            ASSERT_EQ(f.panel->selected_node(), n);
        }
        // The click above reported a selection; it must not appear in the comparison.
        f.delegate.calls.clear();
        f.panel->insert_topic();
        EXPECT_EQ(f.delegate.calls, QStringList{c.expect});
    }
}

TEST(MindmapPanelInput, TouchPansWithOneFingerAndZoomsWithTwo)
{
    ViewFixture f(QSize(400, 300));
    // Touch events are delivered through the native window, so it has to be shown before they are
    // sent.
    f.window.show();
    f.load(fixture_paras());
    f.panel->set_scale(2);
    f.panel->set_scroll_offset(QPoint(100, 100));
    QPointingDevice *device = QTest::createTouchDevice();
    // Each statement sends one touch event when its temporary object goes, so points chained in
    // one statement arrive together, as the two-finger lines need.
    QTest::touchEvent(f.panel, device).press(0, QPoint(200, 150));
    QTest::touchEvent(f.panel, device).move(0, QPoint(180, 120));
    // The finger went 20 left and 30 up, so the offset grows from (100, 100) by just that.
    EXPECT_EQ(f.panel->scroll_offset(), QPoint(120, 130));
    QTest::touchEvent(f.panel, device).release(0, QPoint(180, 120));

    const float z = f.panel->scale();
    QTest::touchEvent(f.panel, device).press(0, QPoint(150, 150)).press(1, QPoint(250, 150));
    // The same points again, 100 apart, give the pinch a distance to compare with before it
    // changes.
    QTest::touchEvent(f.panel, device).move(0, QPoint(150, 150)).move(1, QPoint(250, 150));
    QTest::touchEvent(f.panel, device).move(0, QPoint(140, 150)).move(1, QPoint(260, 150));
    // The fingers go from 100 to 120 apart, which adds one fixed step of 0.015.
    EXPECT_FLOAT_EQ(f.panel->scale(), z + 0.015f);
    QTest::touchEvent(f.panel, device).move(0, QPoint(160, 150)).move(1, QPoint(240, 150));
    // From 120 to 80 is twice the change but again one step, now downwards, so the scale is back
    // at its start. The next move changes the distance only from 80 to 82 and is ignored.
    EXPECT_FLOAT_EQ(f.panel->scale(), z);
    // Small changes do nothing.
    QTest::touchEvent(f.panel, device).move(0, QPoint(158, 150)).move(1, QPoint(240, 150));
    EXPECT_FLOAT_EQ(f.panel->scale(), z);
    QTest::touchEvent(f.panel, device).release(0, QPoint(158, 150)).release(1, QPoint(240, 150));
}

TEST(MindmapPanelInput, AOneFingerThrowGlidesOnSlowingDownUntilItStopsOrIsTouched)
{
    // Time passes only through advance(), so speeds and glides come out the same on each run. Made
    // before the view, the clock also outlives it.
    TkqTestClock clock;
    ViewFixture f(QSize(400, 300));
    f.window.show();
    f.load(fixture_paras());
    f.panel->set_scale(3);
    // Asks for the far corner to learn the largest offset the map allows.
    f.panel->set_scroll_offset(QPoint(100000, 100000));
    const QPoint far = f.panel->scroll_offset();
    // The throws below reach about 430 at most, so the end of the map cannot be what stops them.
    ASSERT_GT(far.y(), 500) << "the map must leave room to glide";
    QPointingDevice *device = QTest::createTouchDevice();
    // Presses and moves in timed steps but leaves the finger down and returns its last place, so
    // each script chooses when to let go.
    auto drag = [&](QPoint from, QPoint step, int moves, int ms_each) {
        QTest::touchEvent(f.panel, device).press(0, from);
        for (int i = 1; i <= moves; ++i) {
            clock.advance(ms_each);
            QTest::touchEvent(f.panel, device).move(0, from + step * i);
        }
        return from + step * moves;
    };

    // Let go after a pause: no glide.
    f.panel->set_scroll_offset(QPoint(100, 100));
    QPoint at = drag({200, 150}, {0, -10}, 1, 50);
    // A finger that rests before it lifts has no speed left; the map stays at the 110 the drag
    // reached.
    clock.advance(200);
    QTest::touchEvent(f.panel, device).release(0, at);
    clock.advance(1000);
    EXPECT_EQ(f.panel->scroll_offset(), QPoint(100, 110));

    // A throw upwards at 1 px/ms: the map goes on down, slowing, and stops.
    at = drag({200, 250}, {0, -10}, 3, 10);
    QTest::touchEvent(f.panel, device).release(0, at);
    // The drag alone adds three steps of 10 to the 110.
    EXPECT_EQ(f.panel->scroll_offset(), QPoint(100, 140));
    clock.advance(16);
    // 10 pixels in 10 ms is 1 pixel per ms, so the first 16 ms of the glide add 16.
    EXPECT_EQ(f.panel->scroll_offset(), QPoint(100, 156));
    clock.advance(3000);
    const QPoint rest = f.panel->scroll_offset();
    EXPECT_EQ(rest.x(), 100);
    // The glide covers between 150 and 210 pixels after the release. A range is checked, since the
    // exact sum depends on how the slowing is rounded.
    EXPECT_GT(rest.y(), 140 + 150);
    EXPECT_LT(rest.y(), 140 + 210);
    clock.advance(1000);
    EXPECT_EQ(f.panel->scroll_offset(), rest) << "it has stopped";

    // A touch during the glide holds the map where it is.
    at = drag({200, 250}, {0, -10}, 3, 10);
    QTest::touchEvent(f.panel, device).release(0, at);
    // Long enough for the glide to be under way but not over.
    clock.advance(48);
    QTest::touchEvent(f.panel, device).press(0, {100, 100});
    // Read after the press, so it is the place where the touch stopped the map.
    const QPoint held = f.panel->scroll_offset();
    clock.advance(1000);
    EXPECT_EQ(f.panel->scroll_offset(), held);
    QTest::touchEvent(f.panel, device).release(0, {100, 100});

    // A throw towards the top ends there.
    f.panel->set_scroll_offset(QPoint(100, 60));
    // The drag brings the offset from 60 to 30 and the glide would go well past zero, so the top
    // has to stop it.
    at = drag({200, 100}, {0, 10}, 3, 10);
    QTest::touchEvent(f.panel, device).release(0, at);
    clock.advance(3000);
    EXPECT_EQ(f.panel->scroll_offset(), QPoint(100, 0));
}

TEST(MindmapPanelInput, AReloadDuringADragEndsItWithoutAMove)
{
    ViewFixture f;
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras());
    const PTkqMindmapNodeRec tom = f.node("Tomatoes");
    const QPoint press = f.centre_of(tom);
    QTest::mousePress(f.panel, Qt::LeftButton, {}, press);
    // Far enough to turn the press into a drag, which the next check confirms.
    QTest::mouseMove(f.panel, press + QPoint(0, 40));
    ASSERT_EQ(f.panel->dragging_node(), tom);
    // The section comes back changed while the node is held.
    f.load(fixture_paras());
    // The held node belonged to the map before the reload, so keeping either pointer would leave
    // it aimed at a node that is gone.
    EXPECT_EQ(f.panel->dragging_node(), nullptr);
    EXPECT_EQ(f.panel->dragging_over_node(), nullptr);
    f.delegate.calls.clear();
    // The button is still down as far as the user knows. The rest of the gesture must neither take
    // up the drag again nor drop anything.
    QTest::mouseMove(f.panel, press + QPoint(0, 80));
    QTest::mouseRelease(f.panel, Qt::LeftButton, {}, press + QPoint(0, 80));
    // Other calls are allowed; only a move would change the section.
    for (const QString &call : f.delegate.calls)
        EXPECT_FALSE(call.startsWith("move_")) << call.toStdString();
    (void)f.panel->render(1);
}

TEST(MindmapPanelInput, EdgeBandPressesAreLeftToTheWindow)
{
    ViewFixture f;
    f.load(fixture_paras());
    // Built by hand because the test needs the event afterwards to see whether it was accepted.
    QMouseEvent press(QEvent::MouseButtonPress,
                      QPointF(2, 300),
                      f.panel->mapToGlobal(QPointF(2, 300)),
                      Qt::LeftButton,
                      Qt::LeftButton,
                      {});
    QApplication::sendEvent(f.panel, &press);
    // Qt passes an ignored mouse press on to the parent widget, which is how the window gets a
    // press 2 pixels from the edge. At 20 pixels the panel keeps it.
    EXPECT_FALSE(press.isAccepted());
    QMouseEvent inside(QEvent::MouseButtonPress,
                       QPointF(20, 300),
                       f.panel->mapToGlobal(QPointF(20, 300)),
                       Qt::LeftButton,
                       Qt::LeftButton,
                       {});
    QApplication::sendEvent(f.panel, &inside);
    EXPECT_TRUE(inside.isAccepted());
}

} // namespace mindmap_panel_input_test
