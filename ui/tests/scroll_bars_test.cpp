/*
 * Checks the scroll bars, first the plain functions that turn sizes, offsets and pointer positions
 * into a thumb or a new offset, then the three bar widgets. A widget test puts a bar on a shown
 * 400 x 300 host, gives it its sizes, calls start_showing() and moves a test clock forward instead
 * of waiting. Presses on a thumb come after render(), which sets the thumb's rectangle. The mouse
 * pointer is shared by the whole process, so tests that depend on hovering place it themselves.
 */
#include "core/tests/event_loop_wait.h"
#include "ui/base_view.h"
#include "ui/kit_timer.h"
#include "ui/scroll_bars.h"

#include <QtGui/QCursor>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace scroll_bars_test {

namespace {

// A parent of the bars, shown so that their visibility is real.
class Host : public QWidget
{
public:
    Host()
    {
        // The expected geometries rest on this size: an 8 px vertical bar starts at 400 - 8 = 392,
        // a horizontal one at 300 - 8 = 292. At the origin the window also stays clear of the spot
        // pointer_away() uses.
        resize(400, 300);
        move(0, 0);
        show();
    }
};

// Puts the pointer away from every bar.
void pointer_away()
{
    // A hovered TkqScrollBar does not time out, and the pointer stays where an earlier test left
    // it, so a test that expects hiding calls this first.
    QCursor::setPos(QPoint(2000, 2000));
}

} // namespace

TEST(ScrollBarGeometry, ThumbsFollowTheContent)
{
    struct Case {
        int extent, content, offset;
        TkqThumb expected;
    };
    // The length is extent * extent / content, raised to the least length, and the offset is
    // mapped onto the room the thumb leaves: 300 of 600 at offset 100 gives length 150 and start
    // 100 * 150 / 300 = 50. At the end, 300 - 40 = 260 keeps a raised thumb inside the bar.
    const Case cases[] = {
        {300, 6000, 0, {0, 40}},      // 15 is raised to the least length
        {300, 6000, 5700, {260, 40}}, // at the end
        {300, 600, 0, {0, 150}},
        {300, 600, 300, {150, 150}},
        {300, 600, 100, {50, 150}},
        {300, 300, 0, {0, 300}}, // fits: no division by zero
        {300, 0, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        const TkqThumb got = scroll_bar_thumb(c.extent, c.content, c.offset, 40);
        EXPECT_EQ(got.start, c.expected.start) << c.content << " at " << c.offset;
        EXPECT_EQ(got.length, c.expected.length) << c.content << " at " << c.offset;
    }
}

TEST(ScrollBarGeometry, DragsMapThumbMovesToOffsets)
{
    struct Case {
        int extent, content, press_pos, press_offset, pos, expected;
    };
    // No least length is passed here, so the track is measured with the unraised thumb: 300 of
    // 6000 gives 15 px and a track of 285. The result builds on press_offset, which comes back
    // unchanged when nothing can scroll.
    const Case cases[] = {
        {300, 600, 100, 0, 150, 100}, // 50 px of a 150 px track over 300
        {300, 600, 100, 40, 90, 20},  // upwards, from an offset
        {300, 6000, 10, 0, 20, 200},  // 10 px of a 285 px track over 5700
        {300, 300, 10, 7, 50, 7},     // nothing to drag over
        {300, 0, 10, 7, 50, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scroll_bar_drag_offset(c.extent, c.content, c.press_pos, c.press_offset, c.pos), c.expected)
            << c.content << ": " << c.press_pos << " -> " << c.pos;
}

TEST(ScrollBarGeometry, TheEditorBarSurvivesEmptyDocuments)
{
    struct Case {
        int height, doc, max, pos, ppi;
        TkqThumb expected;
    };
    // The largest position is passed separately from the document height, so the two can disagree.
    // With a largest position of 0 the thumb starts at 0 whatever the position says.
    const Case cases[] = {
        {300, 600, 300, 150, 96, {75, 150}},
        {300, 6000, 5700, 5700, 96, {260, 40}},
        {300, 0, 0, 0, 96, {0, 40}},        // no document, no largest position
        {300, 600, 0, 50, 96, {0, 150}},    // inconsistent: largest position 0
        {300, 3000, 2700, 0, 144, {0, 60}}, // 30 is below 40 x 1.5
    };
    for (const Case &c : cases) {
        const TkqThumb got = rve_scroll_bar_thumb(c.height, c.doc, c.max, c.pos, c.ppi * 40 / 96, c.ppi);
        EXPECT_EQ(got.start, c.expected.start) << c.doc << "/" << c.max;
        EXPECT_EQ(got.length, c.expected.length) << c.doc << "/" << c.max;
    }
    // The starting position is the last argument, after both pointer positions, unlike in
    // scroll_bar_drag_offset. Here 85 - 10 = 75 px on a 150 px track over 300 gives 150.
    EXPECT_EQ(rve_scroll_bar_drag_pos(300, 600, 300, 10, 85, 0), 150);
    EXPECT_EQ(rve_scroll_bar_drag_pos(300, 0, 0, 10, 85, 33), 33);
    EXPECT_EQ(rve_scroll_bar_drag_pos(300, 300, 0, 10, 85, 33), 33);
}

TEST(ScrollBar, ShowsOnlyWhileTheContentDoesNotFit)
{
    // Declared first, so that it is destroyed only after the bar and the bar's timer.
    TkqTestClock clock;
    pointer_away();
    Host host;
    TkqScrollBar bar(&host, &host);
    bar.set_parent_height(300);
    bar.set_content_height(280);
    for (int i = 0; i < 3; ++i) {
        bar.start_showing(i);
        EXPECT_FALSE(bar.isVisible());
    }
    // Growing the content past 300 shows the bar at once, without another start_showing().
    bar.set_content_height(600);
    EXPECT_TRUE(bar.isVisible());
    // Kept at the right edge of the parent's contents, 8 px wide.
    EXPECT_EQ(bar.geometry(), QRect(392, 0, 8, 300));
    // The bar follows the margins without being told: 300 - 40 - 20 = 240.
    host.setContentsMargins(0, 40, 0, 20);
    EXPECT_EQ(bar.geometry(), QRect(392, 40, 8, 240));
}

TEST(ScrollBar, HidesOneToOneAndAHalfSecondsAfterTheLastScroll)
{
    TkqTestClock clock;
    pointer_away();
    Host host;
    TkqScrollBar bar(&host, &host);
    bar.set_parent_height(300);
    bar.set_content_height(6000);
    bar.start_showing(0);
    // 999 and 999 + 501 = 1500 ms are the two ends of the allowed range; the exact moment in
    // between is left open.
    clock.advance(999);
    EXPECT_TRUE(bar.isVisible());
    clock.advance(501);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(bar.start_time(), 0u);
    EXPECT_FALSE(bar.timer()->enabled());

    // Scrolling again in between starts the period again.
    bar.start_showing(10);
    clock.advance(800);
    bar.start_showing(20);
    // This is 1700 ms after the first scroll but only 900 after the second, so a bar still
    // counting from the first would be gone.
    clock.advance(900);
    EXPECT_TRUE(bar.isVisible());
    clock.advance(600);
    EXPECT_FALSE(bar.isVisible());
}

TEST(ScrollBar, StaysWhileHoveredOrHeld)
{
    TkqTestClock clock;
    Host host;
    TkqScrollBar bar(&host, &host);
    bar.set_parent_height(300);
    bar.set_content_height(6000);
    bar.start_showing(0);
    QCursor::setPos(bar.mapToGlobal(QPoint(4, 100)));
    clock.advance(3000);
    EXPECT_TRUE(bar.isVisible()) << "hovered";

    pointer_away();
    bar.render(); // the thumb's place
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    EXPECT_TRUE(bar.thumb_held());
    clock.advance(3000);
    EXPECT_TRUE(bar.isVisible()) << "held";
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    // The period ran out during the hold, so 500 ms after the release are enough.
    clock.advance(500);
    EXPECT_FALSE(bar.isVisible());
}

TEST(ScrollBar, ADragReportsTheOffsetAndLeavesTheThumbToTheOwner)
{
    TkqTestClock clock;
    pointer_away();
    Host host;
    TkqScrollBar bar(&host, &host);
    bar.set_parent_height(300);
    bar.set_content_height(600);
    bar.start_showing(0);
    QList<int> reported;
    bar.on_dragging_scroll = [&](QObject *, int offset) { reported.append(offset); };
    bar.render();
    EXPECT_EQ(bar.drag_rect(), QRect(0, 0, 8, 150));
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 100));
    // For a move, the button argument is Qt::NoButton and the held button goes into the buttons
    // argument.
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(4, 150),
                     bar.mapToGlobal(QPointF(4, 150)),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 150));
    // The 50 px of travel on a 150 px track over 300 give 100. The release at the same place adds
    // no second report.
    EXPECT_EQ(reported, QList<int>{100});
    EXPECT_EQ(bar.offset(), 0);

    // A press beside the thumb holds nothing.
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 250));
    EXPECT_FALSE(bar.thumb_held());
}

TEST(ScrollBar, TheThumbIsGreyInEveryTheme)
{
    Host host;
    TkqScrollBar bar(&host, &host);
    bar.set_color(0x202020);
    bar.set_parent_height(300);
    bar.set_content_height(6000);
    const QImage image = bar.render();
    const qreal dpr = image.devicePixelRatio();
    // Positions are scaled because the image is in device pixels, and setting the alpha byte
    // leaves only the colour to compare.
    EXPECT_EQ(image.pixel(int(4 * dpr), int(20 * dpr)) | 0xFF000000, qRgb(0xA2, 0xA2, 0xA2));
    EXPECT_EQ(image.pixel(int(4 * dpr), int(100 * dpr)) | 0xFF000000, qRgb(0x20, 0x20, 0x20));
}

TEST(EditorScrollBar, HidesOneAndAHalfToTwoSecondsAfterTheLastScrollEvenWhenHovered)
{
    TkqTestClock clock;
    Host host;
    TkqRVEScrollBar bar(&host, &host);
    bar.update_scrollbar(0, 300);
    bar.start_showing(6000, 5700, 0);
    EXPECT_TRUE(bar.isVisible());
    QCursor::setPos(bar.mapToGlobal(QPoint(4, 20)));
    clock.advance(1499);
    EXPECT_TRUE(bar.isVisible());
    clock.advance(501);
    EXPECT_FALSE(bar.isVisible());

    // Held, it stays.
    bar.start_showing(6000, 5700, 0);
    bar.render();
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    clock.advance(4000);
    EXPECT_TRUE(bar.isVisible());
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    // The pointer still lies over the bar, yet once the hold ends that does not keep it.
    clock.advance(500);
    EXPECT_FALSE(bar.isVisible());
    pointer_away();
}

TEST(EditorScrollBar, SitsRightMarginLeftOfTheParentsEdgeAndShowsOnlyForTallDocuments)
{
    TkqTestClock clock;
    Host host;
    TkqRVEScrollBar bar(&host, &host);
    bar.set_right_margin(20);
    bar.update_scrollbar(10, 280);
    // QRect::right() is the last column inside the rectangle, hence the + 1.
    EXPECT_EQ(bar.geometry().right() + 1, 400 - 20);
    EXPECT_EQ(bar.y(), 10);
    EXPECT_EQ(bar.height(), 280);
    bar.start_showing(200, 0, 0);
    EXPECT_FALSE(bar.isVisible()) << "the document fits";
    bar.start_showing(0, 0, 0); // inconsistent input: nothing shown, no crash
    bar.render();
    EXPECT_FALSE(bar.isVisible());
    bar.start_showing(1000, 720, 360);
    EXPECT_TRUE(bar.isVisible());
    bar.reset();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(bar.doc_height(), 0);
}

TEST(HScrollBar, FollowsTheParentsWidth)
{
    TkqTestClock clock;
    pointer_away();
    Host host;
    TkqHScrollBar bar(&host, &host);
    // The bar is in place right after construction; no parent size is handed over.
    EXPECT_EQ(bar.geometry(), QRect(0, 292, 400, 8));
    bar.set_content_width(300);
    bar.start_showing(0);
    EXPECT_FALSE(bar.isVisible());
    bar.set_content_width(1600);
    EXPECT_TRUE(bar.isVisible());
    bar.render();
    EXPECT_EQ(bar.drag_rect(), QRect(0, 0, 100, 8));
    clock.advance(1500);
    EXPECT_FALSE(bar.isVisible());
}

} // namespace scroll_bars_test
