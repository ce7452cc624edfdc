/*
 * Checks where the tree puts its rows, which pictures it shows and how it moves while a folder
 * opens or closes. Most tests seed the library tables, call build() and then read the rects that
 * painting gave the rows, so a change of size, scroll position or clock is followed by paint()
 * before positions are compared. Animations run on a TkqTestClock advanced by hand, while the
 * rounding of their positions is tested apart as plain arithmetic. The last test puts view states
 * together for screenshots.
 */
#include "library_views/tests/groups_view_fixture.h"

#include "library/external_folders.h"
#include "library/groups.h"

#include <cmath>

namespace groups_view_paint_test {

using GroupsViewPaint = GroupsViewTest;
using GroupsViewShots = GroupsViewTest;
namespace gvgeo = groups_view_geometry;

// Tags, a locked folder with a sub-folder, nested folders and a local
// folder with a sub-folder.
class GroupsViewShowcase : public GroupsViewTest
{
protected:
    // The tables are filled first and build() comes last, so that the view is made from the
    // finished data. An ASSERT that fails in here leaves only this function, and the calling test
    // goes on.
    void showcase()
    {
        standard_library();
        // B1 starts collapsed; opening it brings the level 2 row B1a into the picture.
        exec("UPDATE groups SET expanded = 1 WHERE guid = 'B1'");
        add_folder("L", "", 0, 4, "Locked diary");
        add_folder("L1", "L", 0, 1, "Secret");
        exec("UPDATE groups SET locked = 1, expanded = 1 WHERE guid = 'L'");
        add_tag_row("t1", "Ideas", 0, 1, 0, 0, "#FF3B30");
        add_tag_row("t2", "Work", 0, 2, 0, 0, "#34C759");
        add_tag_row("t3", "Reading list with a long name", 0, 3, 0, 0, "#007AFF");
        // ZZ is not a hexadecimal number, so this tag covers a colour that cannot be parsed.
        add_tag_row("t4", "Unreadable colour", 0, 4, 0, 0, "#ZZ0000");
        exec("INSERT OR REPLACE INTO info (key, value) VALUES ('exp_tags_root', '1')");
        const QString notes = folder("Notes");
        folder("Notes/Drafts");
        external_folders().add_folder(notes);
        ASSERT_TRUE(settle_folders());
        // A newly added local folder comes up selected. It is deselected here so that A, set
        // below, is the selected row.
        external_folders().get_external_folder_by_key(notes)->set_selected(false);
        exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
        build();
    }
};

// Expected values follow f + (y - f) * ratio: 100 + 60 * 0.25 = 115. The two .5 cases belong
// together: rounding half up would turn 116.5 into 117, and cutting off would turn 115.5 into 115.
TEST(GroupsViewSteps, AnimationPositionsRoundHalfToEven)
{
    struct Case {
        int f, y;
        double ratio;
        int expanding;
    } cases[] = {
        {100, 131, 0.5, 116}, // 115.5 -> 116
        {100, 133, 0.5, 116}, // 116.5 -> 116
        {100, 160, 0.0, 100},
        {100, 160, 1.0, 160},
        {100, 160, 0.25, 115},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gvgeo::expanding_top(c.f, c.y, c.ratio), c.expanding) << c.f << " " << c.y << " " << c.ratio;
    // Collapsing starts where the row was and slides up.
    EXPECT_EQ(gvgeo::collapsing_top(200, 290, 0.0), 290);
    EXPECT_EQ(gvgeo::collapsing_top(200, 290, 1.0), 200);
    EXPECT_EQ(gvgeo::collapsing_top(200, 291, 0.5), 246); // 245.5 -> 246
    EXPECT_EQ(gvgeo::collapsing_top(200, 293, 0.5), 246); // 246.5 -> 246
    EXPECT_DOUBLE_EQ(gvgeo::animation_ratio(125, 250), 0.5);
    // Time past the end is held at 1 (300 / 250 would be 1.2), so a late tick cannot push rows
    // beyond their target.
    EXPECT_DOUBLE_EQ(gvgeo::animation_ratio(300, 250), 1);
    // A zero duration counts as finished instead of dividing zero by zero.
    EXPECT_DOUBLE_EQ(gvgeo::animation_ratio(0, 0), 1);
}

TEST_F(GroupsViewPaint, RowsAreTwentyEightHighThirtyApartBelowAnEightyPixelHeader)
{
    standard_library();
    build();
    EXPECT_EQ(view->fixed_header(), 80);
    EXPECT_EQ(view->row("newsheet")->rect, QRect(0, 30, kTreeWidth, 28));
    EXPECT_EQ(view->row("search")->rect, QRect(0, 80, kTreeWidth, 28));
    EXPECT_EQ(view->row("all")->rect.top(), 110);
    // The section break adds 20 px and the separator.
    EXPECT_EQ(view->row("1")->rect.top() + 50, view->row("0")->rect.top());
    // A child row keeps the same step as top-level rows: 28 px of row and a 2 px gap.
    EXPECT_EQ(view->row("B1")->rect.top() - view->row("B")->rect.top(), 30);
}

TEST_F(GroupsViewPaint, ALockedFolderShowsALockAndNoRowsBelowIt)
{
    standard_library();
    exec("UPDATE groups SET locked = 1 WHERE guid = 'B'");
    build();
    PTkqGroupsViewGroup b = view->row("B");
    ASSERT_TRUE(b->real_locked());
    // Whatever the model lists below it stays hidden.
    view->add_group(2, 10, b, "Bx", "Hidden child", false, true, false, true);
    // Forced open so that the lock alone, not a collapsed state, must be what hides Bx.
    b->expanded = true;
    paint();
    EXPECT_TRUE(b->expflag_rect.isEmpty());
    EXPECT_FALSE(view->row("Bx")->rect_valid);
    // C follows one step below B, so neither Bx nor B's own children take up space.
    EXPECT_EQ(view->row("C")->rect.top(), b->rect.top() + 30);
    // A click where the expander would be selects the row.
    click(QPoint(b->rect.left() + 8, b->rect.center().y()));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"B"});
    // The fields begin with selected, expanded and parent: the click selected B and left its
    // stored expanded flag at 1.
    EXPECT_EQ(folder_state("B"), "1,1,,2");
}

TEST_F(GroupsViewPaint, CollapsedRowsAreNeitherPaintedNorHit)
{
    standard_library();
    build();
    TkqTestClock clock;
    PTkqGroupsViewGroup b = view->row("B");
    click(QPoint(b->expflag_rect.left() + 2, b->rect.center().y()));
    // Longer than the 150 ms a collapse takes, so the rows are at rest when checked.
    clock.advance(200);
    paint();
    EXPECT_FALSE(view->row("B")->expanded);
    EXPECT_EQ(folder_state("B"), "0,0,,2");
    // Tries every pixel row of the view, so a leftover rect of a hidden child would be hit. Gaps
    // between rows give no row and pass.
    for (int y = 0; y < view->height(); ++y) {
        PTkqGroupsViewGroup r = view->row_at(100, y);
        EXPECT_TRUE(!r || (r->guid != "B1" && r->guid != "B2")) << y;
    }
    EXPECT_FALSE(view->row("B1")->rect_valid);
}

TEST_F(GroupsViewPaint, ExpandingOpensAGapInTwoHundredFiftyMsAndCollapsingClosesItInOneHundredFifty)
{
    standard_library();
    build();
    TkqTestClock clock;
    PTkqGroupsViewGroup b1 = view->row("B1");
    const int b2_collapsed = view->row("B2")->rect.top();
    click(QPoint(b1->expflag_rect.left() + 2, b1->rect.center().y()));
    // The type is 1 while expanding, 2 while collapsing and 0 at rest.
    ASSERT_EQ(view->animation_type(), 1);
    EXPECT_TRUE(view->no_show_scrollbar());
    clock.advance(125);
    paint();
    EXPECT_NEAR(view->animation_ratio(), 0.5, 0.03);
    // QRect::bottom() is top + height - 1, hence the + 1; the 2 is the gap between rows. With B1
    // at 310, bottom() is 337 and f is 340, so B2 slides from 340 to 370 and stands near 355
    // halfway.
    const int f = b1->rect.bottom() + 1 + 2;
    const int half = view->row("B2")->rect.top();
    EXPECT_NEAR(half, f + (b2_collapsed + 30 - f) * view->animation_ratio(), 1);
    // Input waits for the animation.
    click(title_point("A"));
    EXPECT_FALSE(view->is_selected("A"));
    // 125 + 130 = 255 ms, just past the 250 ms of the expansion.
    clock.advance(130);
    paint();
    EXPECT_EQ(view->animation_type(), 0);
    EXPECT_EQ(view->row("B2")->rect.top(), b2_collapsed + 30);
    EXPECT_TRUE(view->row("B1a")->rect_valid);
    // The open state has reached the table, and using the expander did not select B1.
    EXPECT_EQ(folder_state("B1"), "0,1,B,1");

    click(QPoint(b1->expflag_rect.left() + 2, b1->rect.center().y()));
    ASSERT_EQ(view->animation_type(), 2);
    // Half of the 150 ms collapse, so B2 must lie strictly between its two resting places.
    clock.advance(75);
    paint();
    EXPECT_GT(view->row("B2")->rect.top(), b2_collapsed);
    EXPECT_LT(view->row("B2")->rect.top(), b2_collapsed + 30);
    clock.advance(80);
    paint();
    EXPECT_EQ(view->animation_type(), 0);
    EXPECT_EQ(view->row("B2")->rect.top(), b2_collapsed);
    // The scroll bar is required back only after this further wait, not at the moment the rows
    // stop.
    clock.advance(300);
    EXPECT_FALSE(view->no_show_scrollbar());
}

// With no rows below C there is nothing to slide, so C1 is in place right after the click without
// any clock being advanced.
TEST_F(GroupsViewPaint, TogglingTheLastRowDoesNotAnimate)
{
    standard_library();
    add_folder("C1", "C", 0, 1, "Cedar one");
    build();
    PTkqGroupsViewGroup c = view->row("C");
    click(QPoint(c->expflag_rect.left() + 2, c->rect.center().y()));
    EXPECT_TRUE(view->row("C")->expanded);
    EXPECT_EQ(view->animation_type(), 0);
    EXPECT_TRUE(view->row("C1")->rect_valid);
}

TEST_F(GroupsViewPaint, OnlyTheAllRowShowsTheSyncPicture)
{
    struct Case {
        bool down, up, err;
        const char *light;
    } cases[] = {
        {true, false, false, "clouddownload_tiny"},
        {false, true, false, "cloudupload_tiny"},
        {true, true, true, "cloudfail_tiny"},
        {false, false, true, "cloudfail_tiny"},
        {false, false, false, ""},
    };
    standard_library();
    build();
    // From start-up until the first end of a download.
    EXPECT_EQ(view->sync_picture_name(), "clouddownload_tiny");
    // Counts pixels in a band near the right end of the row that differ from a sample taken just
    // left of it. Sampling the same row makes the count independent of its background, but a title
    // reaching the sample point would spoil it.
    const auto right_end_ink = [this](const QString &key) {
        const QImage image = view->render();
        const QRect r = view->row(key)->rect;
        const QRgb back = image.pixel(kTreeWidth - 50, r.center().y());
        int ink = 0;
        for (int x = kTreeWidth - 42; x < kTreeWidth - 20; ++x)
            for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
                ink += image.pixel(x, y) != back;
        return ink;
    };
    // The states persist between passes, so each pass sets all three. An error wins over a running
    // download and upload.
    for (const Case &c : cases) {
        c.down ? view->downloading_start() : view->downloading_end();
        c.up ? view->uploading_start() : view->uploading_end();
        c.err ? view->sync_err() : view->sync_ok();
        EXPECT_EQ(view->sync_picture_name(), c.light);
        EXPECT_EQ(right_end_ink("all") > 0, *c.light != 0) << c.light;
        EXPECT_EQ(right_end_ink("tavlo"), 0);
        EXPECT_EQ(right_end_ink("0"), 0);
    }
    colors().set_theme_silently("dark");
    view->sync_err();
    EXPECT_EQ(view->sync_picture_name(), "cloudfail_tiny_w");
}

TEST_F(GroupsViewPaint, ARowScrollsIntoViewWithAHundredPixelsAroundIt)
{
    standard_library();
    extra_folders();
    build();
    view->resize(kTreeWidth, 400);
    paint();
    view->make_group_visible(view->row("X19"));
    paint();
    const QRect r = view->row("X19")->rect;
    // X19 is so near the end that the hundred pixels below it are cut short by the scroll limit.
    EXPECT_EQ(view->top_offset(), view->max_offset());
    EXPECT_LE(r.bottom(), view->height());
    view->make_group_visible(view->row("A"));
    paint();
    // Scrolling back up, the margin counts from the header: with an 80 px header, A's top must be
    // at least 179.
    EXPECT_GE(view->row("A")->rect.top() - 100, view->fixed_header() - 1);
}

TEST_F(GroupsViewShowcase, Shots)
{
    showcase();
    view->resize(kTreeWidth, 760);
    paint();
    screenshot("groups_tree");

    // Beta one collapsed, Cedar pressed, the Inbox a drop target, a drop line
    // at level 1 below Beta two, the upload picture on All.
    {
        TkqTestClock clock;
        PTkqGroupsViewGroup b1 = view->row("B1");
        click(QPoint(b1->expflag_rect.left() + 2, b1->rect.center().y()));
        clock.advance(200);
    }
    paint();
    // The view counts as downloading from start-up, so that has to end before the upload picture
    // can stand alone.
    view->downloading_end();
    view->uploading_start();
    // Press and drop states are written straight into the view, without real input. The line's
    // position comes from B2's rect, so it relies on the paint() after B1 was collapsed.
    TkqGroupsViewTestAccess::mousedown(*view) = view->row("C");
    TkqGroupsViewTestAccess::drop_row(*view) = view->row("0");
    TkqGroupsViewTestAccess::drop_y(*view) = view->row("B2")->rect.bottom() + 2;
    TkqGroupsViewTestAccess::drop_level(*view) = 1;
    screenshot("groups_states");

    // Clears the states set by hand, -1 meaning no drop line, so that they do not show in the last
    // picture.
    TkqGroupsViewTestAccess::mousedown(*view) = nullptr;
    TkqGroupsViewTestAccess::drop_row(*view) = nullptr;
    TkqGroupsViewTestAccess::drop_y(*view) = -1;
    view->sync_err();
    view->resize(kTreeWidth, 300);
    screenshot("groups_sync_fail");
}

} // namespace groups_view_paint_test
