/*
 * Tests how cards look and move. The geometry helpers come first, checked against tables of
 * numbers without any list. The fixture's list is then rendered off screen while a test clock
 * drives the hover growth and the insert and remove animations; rendering also updates the
 * rectangles that the checks read. The closing tests set up particular states and save screenshots
 * of them.
 */
#include "core/options.h"
#include "library/tags.h"
#include "library_views/tests/sheets_view_fixture.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QApplication>

namespace sheets_view_paint_test {

using namespace sheets_view_geometry;
using SheetsViewPaint = SheetsViewTest;

TEST(SheetsViewSteps, HoverStepsByElapsedTime)
{
    struct Case {
        qint64 elapsed;
        int current;
        int expected;
    };
    // A step ends every 40 ms: 5 becomes 4 at 40, 4 becomes 3 at 80, and 1 becomes 0 at 200. A
    // late call catches up in one go, so 500 ms with step 5 gives 0.
    const Case cases[] = {{0, 5, 5},
                          {39, 5, 5},
                          {40, 5, 4},
                          {79, 5, 4},
                          {80, 4, 3},
                          {120, 3, 2},
                          {160, 2, 1},
                          {199, 1, 1},
                          {200, 1, 0},
                          {500, 5, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(hover_step(c.elapsed, c.current), c.expected) << c.elapsed;
}

TEST(SheetsViewSteps, GrowAndShrinkSizesMirrorEachOther)
{
    // Listed from the first growing step to the last. Shrinking at step s has the size of growing
    // at step 6 - s: deflate_size(5) and inflate_size(1) are both 247 by 126.
    const QSize grow[] = {{243, 122}, {245, 122}, {245, 124}, {247, 124}, {247, 126}};
    const int grow_r[] = {8, 8, 9, 9, 10};
    for (int step = 5; step >= 1; --step) {
        EXPECT_EQ(inflate_size(step), grow[5 - step]) << step;
        EXPECT_EQ(inflate_radius(step), grow_r[5 - step]) << step;
        EXPECT_EQ(deflate_size(step), grow[step - 1]) << step;
        EXPECT_EQ(deflate_radius(step), grow_r[step - 1]) << step;
    }
}

TEST(SheetsViewSteps, ListAnimationDetection)
{
    struct Case {
        TkqStringArray before, after;
        int type;
        const char *named;
    };
    // Type 1 is one row added, 2 one row removed, and 0 no animation, which also covers two rows
    // added at once. A removal is named after the row that moves into the gap, so it has no name
    // when the last row goes.
    const Case cases[] = {
        {{"a", "b"}, {"a", "n", "b"}, 1, "n"},
        {{"a", "b"}, {"a", "b", "n"}, 1, "n"}, // appended: the last row
        {{"a", "b", "c"}, {"a", "c"}, 2, "c"}, // c moved into b's place
        {{"a", "b", "c"}, {"a", "b"}, 2, ""},  // the last row went
        {{"a", "b"}, {"a", "b"}, 0, ""},
        {{"a"}, {"a", "b", "c"}, 0, ""},
    };
    for (const Case &c : cases) {
        QString named;
        EXPECT_EQ(detect_list_animation(c.before, c.after, named), c.type) << c.after.join(',').toStdString();
        EXPECT_EQ(named, c.named) << c.after.join(',').toStdString();
    }
}

TEST(SheetsViewSteps, DropIndexUsesTheRowSpanAndItsMiddle)
{
    // Rows 0: 10-131, 1: 142-263 (cards 122 high, 10 apart).
    const QList<QPair<int, int>> rows = {{10, 131}, {142, 263}};
    struct Case {
        int y;
        int index;
    };
    // The middle of the first card is at 70, so y = 69 drops before it and 70 after it; the second
    // card turns at 203. The gap at 136 belongs to index 1, and y = 0 still counts as the place
    // above the first card. Below the last card, at 264, there is no index.
    const Case cases[] = {
        {0, 0}, {10, 0}, {69, 0}, {70, 1}, {131, 1}, {136, 1}, {203, 2}, {263, 2}, {264, -1}, {-1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(drop_index(rows, c.y, 10), c.index) << c.y;
}

TEST(SheetsViewSteps, TagColoursReadAsHexPairs)
{
    // FF, 3B and 30 are 255, 59 and 48, and the case of the letters makes no difference. Each pair
    // falls back on its own: a bad first pair becomes 142 while the other two are still read, and
    // with no pairs the colour is 142, 142, 147.
    EXPECT_EQ(tag_color_from_hex("#FF3B30"), QColor(255, 59, 48));
    EXPECT_EQ(tag_color_from_hex("#ff3b30"), QColor(255, 59, 48));
    EXPECT_EQ(tag_color_from_hex("#ZZ3B30"), QColor(142, 59, 48));
    EXPECT_EQ(tag_color_from_hex(""), QColor(142, 142, 147));
}

TEST(SheetsViewDates, TheCardDateIsTheLocalesShortDateInLocalTime)
{
    // Holds the default locale, which is shared by the whole process. It is put back at the end,
    // and EXPECT checks do not leave the function early, so that line is reached.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 2023-11-14 22:13:20 UTC is already the 15th in Shanghai.
    const TDateTime value = unix_to_datetime(1700000000);
    // The expected day depends on the zone of the machine. Shanghai is eight hours ahead of UTC,
    // which turns 22:13 into 06:13 of the next day.
    const bool shanghai = QTimeZone::systemTimeZoneId() == "Asia/Shanghai";
    EXPECT_EQ(TkqSheetsView::card_date_text(value), shanghai ? "11/15/23" : "11/14/23");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TkqSheetsView::card_date_text(value), shanghai ? "15.11.23" : "14.11.23");
    QLocale::setDefault(saved);
}

TEST_F(SheetsViewPaint, AHoveredCardGrowsToFullSizeAndShrinksBackThroughEveryStep)
{
    TkqTestClock clock;
    standard_library(3);
    open_and_reload({"F"}, "a");
    paint();
    PTkqSheetsViewSheet b = view->row("b");
    // The rectangle counts only once a paint has laid the row out, and the pointer is aimed at it
    // next.
    ASSERT_TRUE(b && b->rect_valid);
    move_to(b->rect.center());
    EXPECT_EQ(view->mouseover_sheet(), b);
    EXPECT_EQ(b->inflating, 5);
    // Inflating step by step, then the hovered size.
    struct Step {
        int at;
        int step;
    };
    for (const Step s : {Step{40, 4}, Step{80, 3}, Step{120, 2}, Step{160, 1}}) {
        clock.advance(40);
        EXPECT_EQ(b->inflating, s.step) << s.at;
    }
    // 160 + 50 = 210 ms, past the end of the last step at 200.
    clock.advance(50);
    EXPECT_EQ(b->inflating, 0);
    EXPECT_TRUE(view->flating_sheets().isEmpty());
    paint();
    // Measured after a paint, because the card's rectangle follows the animation when the list is
    // drawn.
    EXPECT_EQ(b->rect.width(), view->scale(249));

    // Leaving: the full shrink, even for a hover shorter than 40 ms.
    move_to(view->row("c")->rect.center());
    // c is hovered for 10 ms only, too short for its first growing step, and still starts to
    // shrink from step 5 like b.
    clock.advance(10);
    move_to(view->row("a")->rect.center());
    PTkqSheetsViewSheet c = view->row("c");
    EXPECT_EQ(c->deflating, 5);
    EXPECT_EQ(b->deflating, 5);
    // 100 ms cover two steps of 40 ms, so c goes from 5 to 3. With the next 110 ms both cards are
    // past 200 ms and at rest.
    clock.advance(100);
    EXPECT_EQ(c->deflating, 3);
    clock.advance(110);
    EXPECT_EQ(c->deflating, 0);
    EXPECT_EQ(b->deflating, 0);
    paint();
    EXPECT_EQ(c->rect.width(), view->scale(243));
}

TEST_F(SheetsViewPaint, ButtonsShowOnlyWhereTheyApply)
{
    TkqTestClock clock;
    standard_library(2);
    put_sheet("t1", "1", 1, "trashed");
    put_sheet("introduction-1", "2", 1, "a guide");
    struct Case {
        const char *node;
        const char *guid;
        bool fav, pin, info;
    };
    // An ordinary folder offers all three buttons, while the Trash, node "1", offers only the info
    // button.
    const Case cases[] = {
        {"F", "a", true, true, true},
        {"all", "a", true, false, true}, // no pins in the "all" node
        {"1", "t1", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        open_and_reload({c.node}, c.guid);
        paint();
        ASSERT_TRUE(view->row(c.guid));
        // The pointer first goes to an empty corner. Card a may lie at the same place as in the
        // case before, and the move onto it has to count as a new hover.
        move_to(QPoint(2, 690));
        move_to(card_center(c.guid));
        clock.advance(250);
        paint();
        EXPECT_EQ(!view->fav_btn_rect().isEmpty(), c.fav);
        EXPECT_EQ(!view->pin_btn_rect().isEmpty(), c.pin);
        EXPECT_EQ(!view->info_btn_rect().isEmpty(), c.info);
    }
    // Buttons off: flags only, never buttons.
    option().set_show_card_buttons(false);
    open_and_reload({"F"}, "a");
    paint();
    move_to(card_center("b"));
    clock.advance(250);
    paint();
    EXPECT_TRUE(view->fav_btn_rect().isEmpty());
    EXPECT_TRUE(view->info_btn_rect().isEmpty());
    // The option is global and would otherwise hide the buttons in later tests.
    option().set_show_card_buttons(true);
}

TEST_F(SheetsViewPaint, TheSummaryEndsLeftOfTheStarAndPin)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    // A first line as wide as the card, and one short: the corner with the
    // flags must look the same on both.
    put_sheet("a", "F", 1, QString(40, QChar('W')) + "\nmore", 1000, 2000, true, true);
    put_sheet("b", "F", 2, "W\nmore", 1000, 2000, true, true);
    put_sheet("c", "F", 3, "# C\nplain", 1000, 2000);
    load_tree();
    open_and_reload({"F"}, "c");
    // Keeps the pointer off the cards, so no hover buttons are drawn over the corner.
    move_to(QPoint(2, 690));
    const QImage shot = view->render();
    const qreal dpr = shot.devicePixelRatio();
    const auto corner = [&](const char *guid) {
        const QRect card = view->row(guid)->rect;
        const int side = view->scale(20); // the flags and their margin
        // QRect::right is the last column inside the rectangle, hence the + 1 to get the outer
        // edge.
        const QRect logical(card.right() + 1 - side, card.top(), side, side);
        // Card rectangles are in logical pixels and the image is in device pixels. At a ratio of
        // 2, a corner of 20 by 20 is cut out as 40 by 40.
        return shot.copy(QRect(logical.topLeft() * dpr, logical.size() * dpr));
    };
    // b's single letter cannot reach the corner, so equal pictures mean that a's long line was cut
    // off before it.
    EXPECT_EQ(corner("a"), corner("b"));
}

TEST_F(SheetsViewPaint, NineTagsShowSixDotsAndTheRestAsANumber)
{
    standard_library(3);
    for (int i = 0; i < 9; ++i) {
        const QString tag = "t" + QString::number(i);
        // t2 gets its relation but no tag row yet, so the reload below teaches the tag model only
        // the other eight.
        if (i != 2)
            add_tag_row(tag, "Tag " + QString::number(i), 0, i, 0, 0, i % 2 ? "#34C759" : "#FF3B30");
        add_relation("a", tag, 0);
    }
    add_tag_row("only", "Only", 0);
    add_relation("b", "only", 0);
    tags().reload(false, false);
    // t2 is stored but not yet known to the tag model.
    add_tag_row("t2", "Late", 0, 2);
    open_and_reload({"F"}, "a");
    paint();
    // The row keeps all nine guids, the unknown one included, and the number is counted from them:
    // 9 - 6 = 3.
    ASSERT_EQ(view->row("a")->tag_guids.size(), 9);
    // Six dots (12 apart) and a 28-wide "+3": t2 is skipped but counted.
    EXPECT_EQ(view->row("a")->tag_rect.width(), view->scale(6 * 12 + 28));
    // One dot, no number: the area ends 4 before the last advance.
    EXPECT_EQ(view->row("b")->tag_rect.width(), view->scale(12 - 4));
    EXPECT_TRUE(view->row("c")->tag_rect.isEmpty());
    // A row with tags is 18 taller: 150 against 132 at scale 1.
    EXPECT_EQ(view->row_height(view->row("a")), view->scale(122 + 10 + 18));
    EXPECT_EQ(view->row_height(view->row("c")), view->scale(122 + 10));

    // Over the dots the pop-up shows that row's tags; away it hides.
    move_to(view->row("a")->tag_rect.center());
    // Guards the call to last, which must not be used on an empty list.
    ASSERT_FALSE(popup.calls.isEmpty());
    EXPECT_TRUE(popup.calls.last().startsWith("show:t0,t1,t2"));
    move_to(QPoint(2, 690));
    EXPECT_EQ(popup.calls.last(), "hide");
    screenshot("sheets_tags");
}

TEST_F(SheetsViewPaint, InsertingTheLastRowScrollsAndCropsInOneHundredFiftyMs)
{
    TkqTestClock clock;
    standard_library(6);
    open_and_reload({"F"}, "a");
    paint();
    // Rank 99 puts the new sheet after the six others.
    put_sheet("n", "F", 99, "# New\nnew sheet");
    open({"F"});
    view->reload_sheets("n", false, false, false, true);
    EXPECT_EQ(view->animation_type(), 1);
    EXPECT_EQ(view->animation_sheet_guid(), "n");
    const int start = view->animation_start_offset();
    const int end = view->animation_end_offset();
    // The list starts at its top. Seven rows of 132 make 924 px, more than the 700 of the view, so
    // it has to scroll to show the new row.
    EXPECT_EQ(start, 0);
    EXPECT_GT(end, start);
    struct Step {
        int ms;
        double ratio;
    };
    int last_offset = view->top_offset();
    // The times add up to 30, 75 and 150 ms, which are 0.2, 0.5 and 1.0 of the whole. The
    // tolerance of 0.07 is about 10 ms.
    for (const Step s : {Step{30, 0.2}, Step{45, 0.5}, Step{75, 1.0}}) {
        clock.advance(s.ms);
        EXPECT_NEAR(view->animation_ratio(), s.ratio, 0.07) << s.ms;
        // The list may stand still between two steps but must not move back.
        EXPECT_GE(view->top_offset(), last_offset);
        last_offset = view->top_offset();
        paint();
    }
    EXPECT_EQ(view->top_offset(), end);
    EXPECT_FALSE(view->animating());
    // The finishing step applies the new selection after the event.
    run_queued_calls();
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"n"});
    // Once the animation is over, the scroll bar may be shown again.
    EXPECT_FALSE(view->no_show_scrollbar());
}

TEST_F(SheetsViewPaint, RemovingTheLastRowMovesNothingWhenTheOffsetStays)
{
    TkqTestClock clock;
    standard_library(3);
    open_and_reload({"F"}, "a");
    // The row is moved to the Trash folder directly in the database, and the model learns of it
    // with the next open.
    exec("UPDATE sheets SET folder = '1' WHERE guid = 'c'");
    open({"F"});
    view->reload_sheets(QString(), false, false, false, true);
    EXPECT_EQ(view->animation_type(), 0);

    // Removing a middle row animates the gap closing in 250 ms.
    exec("UPDATE sheets SET folder = '1' WHERE guid = 'a'");
    open({"F"});
    view->reload_sheets(QString(), false, false, false, true);
    EXPECT_EQ(view->animation_type(), 2);
    // b moves up into the place of a, so it is the row that names the animation.
    EXPECT_EQ(view->animation_sheet_guid(), "b");
    // 120 of 250 ms is 0.48. The next 140 make 260, past the end, and the type returns to 0.
    clock.advance(120);
    EXPECT_NEAR(view->animation_ratio(), 0.48, 0.05);
    clock.advance(140);
    EXPECT_EQ(view->animation_type(), 0);
}

class SheetsViewShots : public SheetsViewTest
{
protected:
    void hover(const QString &guid, TkqTestClock &clock)
    {
        paint();
        move_to(card_center(guid));
        clock.advance(250);
        paint();
    }
};

TEST_F(SheetsViewShots, CardsInEveryState)
{
    TkqTestClock clock;
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    // The creation dates count back from here by 3, 40 and 400 days, so the cards show different
    // dates.
    const qint64 day = 1702000000; // December 2023
    put_sheet("a",
              "F",
              1,
              "# Monday plans\nCall the printer about the proofs, then finish chapter four before lunch.",
              day,
              day);
    put_sheet("b",
              "F",
              2,
              "# Reading list\nA long list of books to read this winter, with notes on each one and "
              "the reasons they were chosen, which goes on long enough to need an ellipsis at the end "
              "of the card because it does not fit in four lines.",
              day - 86400 * 3,
              day,
              true,
              true);
    // A sheet with no text at all, pinned but not a favourite.
    put_sheet("c", "F", 3, "", day - 86400 * 40, day, false, true);
    put_sheet("d", "F", 4, "# Downloading\nnot here yet", day - 86400 * 400, day);
    // Set in the table before the tree and the list are loaded, so the card is drawn in that state
    // from the start.
    exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 'd'");
    option().set_show_creation_date(true);
    for (int i = 0; i < 9; ++i) {
        // The colours are taken from the palette by index; value gives an empty string and does
        // not fail if the palette is shorter than nine.
        add_tag_row("t" + QString::number(i), "Tag", 0, i, 0, 0, tags().color_palette().value(i));
        add_relation("b", "t" + QString::number(i), 0);
    }
    tags().reload(false, false);
    load_tree();
    open_and_reload({"F"}, "a");
    // The window is shown and made active so that the list can hold the focus for the first
    // picture; clearFocus takes it away for the second.
    host.show();
    QApplication::setActiveWindow(&host);
    view->setFocus();
    hover("b", clock);
    screenshot("sheets_hover_focused");
    view->clearFocus();
    hover("a", clock);
    screenshot("sheets_hover_selected");
    // The drop line between the first two cards.
    TkqSheetsViewTestAccess::set_dragging_over(*view, view->rows().at(1)->rect.top() + 5);
    // The position is set by hand, with no drag running. It lies in the upper half of the second
    // card, which means the place before that card.
    screenshot("sheets_drop_line");
    option().set_show_creation_date(false);
}

TEST_F(SheetsViewShots, EmptyStates)
{
    add_folder("0", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    add_folder("G", "", 0, 2, "Other");
    add_folder("L", "", 0, 3, "Locked");
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load_tree();
    struct Case {
        TkqStringArray nodes;
        const char *name;
    };
    // Four ways to have no rows: one empty folder, no node at all, two folders together, and a
    // locked folder.
    const Case cases[] = {{{"F"}, "sheets_empty_folder"},
                          {{}, "sheets_empty_none"},
                          {{"F", "G"}, "sheets_empty_multiple"},
                          {{"L"}, "sheets_empty_locked"}};
    for (const Case &c : cases) {
        open_and_reload(c.nodes);
        paint();
        screenshot(c.name);
    }
}

TEST_F(SheetsViewShots, LocalMarkdownFiles)
{
    const QString root = folder("notes");
    write_text("notes/plan.md", "# Plan\nA Markdown file of a local folder.\n");
    write_text("notes/todo.md", "# To do\n- one\n- two\n");
    external_folders().add_folder(root);
    // The folder is read in the background, and without this wait the list could be opened before
    // its files are known.
    ASSERT_TRUE(settle_folders());
    open_local(root);
    view->reload_sheets(QString(), false, false, false, false);
    ASSERT_EQ(view->rows().size(), 2);
    // Rows of local files are marked as Markdown and have their card buttons switched off.
    EXPECT_TRUE(view->rows().first()->is_markdown);
    EXPECT_FALSE(view->rows().first()->show_buttons);
    paint();
    screenshot("sheets_markdown");
}

} // namespace sheets_view_paint_test
