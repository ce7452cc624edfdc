/*
 * Checks the themed controls in two ways: rules for sizes, positions and cut captions are called
 * as plain functions with known numbers, and the widgets themselves are rendered, clicked and
 * dragged. Colours are read from single pixels and compared with the colour facade or with a
 * colour the test has set. The overlay scroll bar is tested together with its list and the native
 * bar it mirrors, since its position, value and lifetime follow from them. The notification bar
 * runs on a test clock, which its fixture creates before the bar and removes after it.
 */
#include "core/delay.h"
#include "core/fonts.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/window_message.h"
#include "ui/colors.h"
#include "ui/tests/pixels.h"
#include "ui/kit_timer.h"
#include "ui/themed_controls.h"

#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace themed_controls_test {

QPixmap picture(int w)
{
    QPixmap p(w, w);
    p.fill(Qt::red);
    return p;
}

// Keeps the last sender and the tags in order, so a test sees both who called and how often.
class Delegate : public IkqNotificationBarDelegate
{
public:
    void button_clicked(QObject *sender, const QString &tag) override
    {
        last_sender = sender;
        tags.append(tag);
    }
    QObject *last_sender = nullptr;
    QStringList tags;
};

// Sends a move with the left button held: a move has no button of its own, so the held one goes
// into the second button argument. The point may lie outside the widget, which a drag beyond the
// edge needs.
void drag_to(QWidget *widget, QPoint local)
{
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(local),
                     QPointF(widget->mapToGlobal(local)),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace themed_controls_test

TEST(ThemedControlRules, ProgressShapes)
{
    struct Case {
        float position;
        bool accent_track, outline, fill;
        int fill_right;
        bool end_cap;
    };
    // W 101: the fill ends at trunc(100 x position), kept r = 5 from either end.
    const Case cases[] = {
        {0.0f, false, true, false, 0, false},
        {0.01f, false, true, true, 5, false},
        {0.5f, false, true, true, 50, false},
        {0.997f, false, true, true, 95, false},
        {0.999f, false, true, true, 95, true},
        {1.0f, true, false, true, 95, true},
    };
    for (const Case &c : cases) {
        const TkqProgressShape s = progress_bar_shape(101, 10, c.position, 5);
        EXPECT_EQ(s.track_accent, c.accent_track) << c.position;
        EXPECT_EQ(s.outline, c.outline) << c.position;
        EXPECT_EQ(s.fill, c.fill) << c.position;
        // Without a fill its right end has no meaning, so the 0 in the first row is not compared.
        if (c.fill) {
            EXPECT_EQ(s.fill_right, c.fill_right) << c.position;
        }
        EXPECT_EQ(s.end_cap, c.end_cap) << c.position;
    }
}

TEST(ThemedControlRules, CheckBoxSizeAndCaptionStart)
{
    // The size drops by one when the space left over is odd, so that the box sits evenly: 16 - 13
    // = 3 gives 12, with 2 px on either side. 17 - 13 and 16 - 14 are even and change nothing.
    EXPECT_EQ(check_list_box_size(13, 16), 12);
    EXPECT_EQ(check_list_box_size(13, 17), 13);
    EXPECT_EQ(check_list_box_size(14, 16), 14);

    const TkqImageArray images{themed_controls_test::picture(20), QPixmap(), themed_controls_test::picture(30)};
    // The start, the picture's width and a gap on both sides of it: 5 + 10 + 20 + 10 = 45, and 55
    // with the picture of 30.
    EXPECT_EQ(list_view_caption_left(5, 0, images, 10), 45);
    EXPECT_EQ(list_view_caption_left(5, 2, images, 10), 55);
    // No picture is drawn for an index below zero, for the empty pixmap at 1 or past the end, so
    // one gap remains: 5 + 10 = 15.
    for (const int beyond : {-1, 1, 3, 100})
        EXPECT_EQ(list_view_caption_left(5, beyond, images, 10), 15) << beyond;
}

TEST(ThemedControlRules, CaptionsAreCutAtAWord)
{
    QFont font;
    set_default_ui_font(font);
    const QFontMetrics m(font);
    const QString text = "A version saved before the long journey";
    // A text that fits exactly is not cut.
    EXPECT_EQ(word_ellipsis(text, font, m.horizontalAdvance(text)), text);
    // This width ends inside "before", so that word has to go as a whole.
    const int width = m.horizontalAdvance("A version saved befo");
    // Whether "saved..." still fits depends on the font: the dots may be wider than the letters
    // they replace. The expected text is therefore chosen by measuring.
    EXPECT_EQ(word_ellipsis(text, font, width),
              m.horizontalAdvance("A version saved...") <= width ? QString("A version saved...")
                                                                 : QString("A version..."));
    const QString word = "Supercalifragilistic";
    const QString cut = word_ellipsis(word, font, m.horizontalAdvance("Supercali"));
    // A single word has no gap to cut at, so it is cut between letters. The word has 20 letters;
    // fewer than 23 characters with the dots means that at least one was dropped.
    EXPECT_TRUE(cut.endsWith("...") && cut.size() < word.size() + 3) << cut.toStdString();
}

TEST(ThemedControlRules, OverlayThumb)
{
    // 100 px bar over values 0-300 with a page of 100: a quarter-long thumb.
    EXPECT_EQ(overlay_thumb(100, 0, 300, 100, 0, 16).y1, 0);
    // The thumb's share is the page over range plus page: 100 x 100 / (300 + 100) = 25. That
    // leaves 75 px to travel, so value 150 puts its top at 37.5, rounded to 38.
    EXPECT_EQ(overlay_thumb(100, 0, 300, 100, 0, 16).y2, 25);
    EXPECT_EQ(overlay_thumb(100, 0, 300, 100, 300, 16).y2, 100);
    EXPECT_EQ(overlay_thumb(100, 0, 300, 100, 150, 16).y1, 38);
    EXPECT_EQ(overlay_thumb(100, 0, 10000, 10, 0, 16).y2, 16) << "never shorter than the minimum";
    // A drag is scaled by the same 75 px of travel: 15 px x 300 / 75 = 60. Dragging far beyond the
    // end stops at the maximum of 300.
    EXPECT_EQ(overlay_drag_value(100, 0, 300, 100, 25, 0, 15), 60);
    EXPECT_EQ(overlay_drag_value(100, 0, 300, 100, 25, 0, 500), 300);
}

TEST(ProgressBar, PaintsTheTrackAndTheFill)
{
    TkqProgressBar bar;
    bar.resize(101, 10);
    bar.set_parent_color(0x00FF00);
    const TColor accent = colors().sheet_card_selected_focus_background();
    bar.set_position(0.5f);
    QImage image = bar.render();
    // At 0.5 the fill ends at x = 50, so 25 lies in the fill and 75 in the bare track.
    EXPECT_EQ(pixel(image, 25, 5), rgb_of(accent));
    EXPECT_EQ(pixel(image, 75, 5), rgb_of(colors().editor_disabled_background()));
    EXPECT_EQ(pixel(image, 0, 0), qRgb(0, 255, 0)) << "the corner shows the parent";
    bar.set_position(1.0f);
    image = bar.render();
    // The fill ends at 95 even when the bar is full; this pixel lies beyond it and still has to
    // show the accent colour.
    EXPECT_EQ(pixel(image, 98, 5), rgb_of(accent));
    EXPECT_EQ(pixel(image, 50, 0), rgb_of(accent)) << "no outline";
}

TEST(LinkLabel, LinksTakeTheFontColour)
{
    TkqLinkLabel label;
    label.set_caption("<a href=\"https://nivra.invalid\">help page</a>");
    label.set_font_color(0x0000FF); // red
    label.resize(200, 30);
    QImage image = label.grab().toImage();
    // Links normally come out in the palette's link colour, which is blue by default. A difference
    // of 80 between red and blue leaves out the background and faint edge pixels.
    int reddish = 0, bluish = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            reddish += qRed(p) > qBlue(p) + 80;
            bluish += qBlue(p) > qRed(p) + 80;
        }
    EXPECT_GT(reddish, 10);
    EXPECT_EQ(bluish, 0);
}

TEST(WinCtrlScrollBar, FollowsTheNativeBarAndSetsItsValue)
{
    QWidget parent;
    parent.resize(300, 200);
    TkqCheckListBox list(&parent, &parent, &parent);
    list.setGeometry(10, 10, 200, 150);
    for (int i = 0; i < 3; ++i)
        list.add_item(QStringLiteral("Item %1").arg(i));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    list.update_scrollbar();
    // Three items do not fill 150 px.
    EXPECT_FALSE(list.scroll_bar()->isVisible()) << "nothing to scroll";

    for (int i = 3; i < 60; ++i)
        list.add_item(QStringLiteral("Item %1").arg(i), i % 2 == 0);
    TkqWinCtrlScrollBar *overlay = list.scroll_bar();
    // The overlay need not appear within add_item itself, so the event loop runs until it does.
    ASSERT_TRUE(run_events_until([&] { return overlay->isVisible(); }));
    QScrollBar *native = list.verticalScrollBar();
    // The overlay is a child of the parent and not of the list, so the native bar's place is
    // mapped into the parent's coordinates.
    EXPECT_EQ(overlay->geometry(), QRect(native->mapTo(&parent, QPoint(0, 0)), native->size()));
    EXPECT_EQ(overlay->y1(), 0);

    native->setValue(native->maximum());
    EXPECT_EQ(overlay->y2(), overlay->height());

    // Dragging the thumb up to the top, then paging down from above... below it.
    const int thumb = (overlay->y1() + overlay->y2()) / 2;
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(overlay->width() - 3, thumb));
    // The drag goes up by the whole height of the bar and ends above it; the value must stop at
    // the minimum.
    themed_controls_test::drag_to(overlay, QPoint(overlay->width() - 3, thumb - overlay->height()));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(overlay->width() - 3, thumb - overlay->height()));
    EXPECT_EQ(native->value(), native->minimum());
    // The thumb is at the top now, so a click near the bottom falls below it and moves the value
    // by one page.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() - 3, overlay->height() - 2));
    EXPECT_EQ(native->value(), native->pageStep());

    const QImage image = overlay->render();
    EXPECT_EQ(pixel(image, overlay->width() - 4, overlay->y1() + 5), qRgb(0xA2, 0xA2, 0xA2));
    // The thumb is narrower than the bar: at its left edge the list's background shows beside it.
    EXPECT_EQ(pixel(image, 1, overlay->y1() + 5), rgb_of(list.Color()));
}

TEST(WinCtrlScrollBar, GoesWhereItsHostGoesAndDiesWithIt)
{
    // A page rebuilding its list takes the old one off and frees it once
    // its events are done, by which time the page itself may be gone.
    auto *page = new QWidget;
    auto *list = new TkqListView(page, page, page);
    // QPointer turns null when the object is deleted, so the lifetime can be checked without
    // touching a freed overlay.
    QPointer<TkqWinCtrlScrollBar> overlay = list->scroll_bar();
    ASSERT_EQ(overlay->parentWidget(), page);
    list->setParent(nullptr);
    list->deleteLater();
    // The overlay has to leave the page with its list. If it stayed a child, deleting the page
    // would destroy it while the list still lives.
    EXPECT_NE(overlay->parentWidget(), page);
    delete page;
    // No event loop is running here, so the deferred deletion of the list is carried out
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());

    // Moved to another parent, it sits beside its host there.
    QWidget first, second;
    auto *moved = new TkqCheckListBox(&first, &first, &first);
    overlay = moved->scroll_bar();
    moved->setParent(&second);
    EXPECT_EQ(overlay->parentWidget(), &second);
    // The overlay is a child of second, which still lives; it goes because its host goes.
    delete moved;
    EXPECT_TRUE(overlay.isNull());
}

TEST(CheckListBox, TheBoxTogglesTheCheck)
{
    QWidget parent;
    parent.resize(300, 200);
    TkqCheckListBox list(&parent, &parent, &parent);
    list.setGeometry(0, 0, 200, 150);
    QListWidgetItem *item = list.add_item("English (US)");
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QRect row = list.visualItemRect(item);
    // 3 px from the left edge of the row is inside the check box, 100 px is on the text.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.left() + 3, row.center().y()));
    EXPECT_EQ(item->checkState(), Qt::Checked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.left() + 100, row.center().y()));
    EXPECT_EQ(item->checkState(), Qt::Checked) << "the text selects, it does not toggle";
    // Space acts on the current item, which the click on the text has selected.
    QTest::keyClick(list.viewport(), Qt::Key_Space);
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
}

struct NotificationBar : ::testing::Test {
    void SetUp() override
    {
        // The clock has to exist before the bar, so that the time the bar sees is the test's from
        // the start.
        clock = std::make_unique<TkqTestClock>();
        host.setGeometry(100, 100, 600, 300);
        bar = new TkqNotificationBar(&host, &host);
        bar->resize(600, bar->height());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    void TearDown() override
    {
        // The bar is a child of host but is deleted early, while the clock is still there; Qt then
        // takes it off the host, which will not delete it again. Only after that are the clock
        // removed and the remaining delays checked.
        delete bar;
        clock.reset();
        EXPECT_TRUE(delays_settle());
    }

    void point_at(QPoint in_bar)
    {
        // Moves the real cursor, in screen coordinates, and lets the resulting events run before
        // the clock goes on. The point may lie below the bar.
        QCursor::setPos(bar->mapToGlobal(in_bar));
        ASSERT_TRUE(run_queued_calls());
    }

    std::unique_ptr<TkqTestClock> clock;
    QWidget host;
    TkqNotificationBar *bar = nullptr;
};

TEST_F(NotificationBar, AZeroDelayHidesAtTheNextTickUnlessThePointerRestsOnIt)
{
    EXPECT_EQ(bar->height(), 30);
    point_at(QPoint(300, 10));
    bar->show("Saved.", "info", "", "", 0);
    EXPECT_TRUE(bar->isVisible());
    // The delay is over at this tick, but the pointer at y = 10 is on the 30 px high bar and keeps
    // it open.
    clock->advance(500);
    EXPECT_TRUE(bar->isVisible());
    point_at(QPoint(300, 250));
    // With the pointer at y = 250, off the bar, it closes at the next tick, 500 ms after the last
    // one: 499 is too early, 1 more is enough.
    clock->advance(499);
    EXPECT_TRUE(bar->isVisible());
    clock->advance(1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->timer()->enabled());

    bar->show("Sync failed.", "error", "", "", 2000);
    // The pointer is still off the bar, so the delay alone counts: 1500 + 500 = 2000.
    clock->advance(1500);
    EXPECT_TRUE(bar->isVisible());
    clock->advance(500);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(NotificationBar, TheButtonCallsTheDelegateAndNeverMovesTheWindow)
{
    bar->show("This sheet was changed on another device.", "warn", "Reload", "reload", 5000);
    // The bar is rendered before the button's rectangle is read, so that the layout fits the
    // caption just set.
    bar->render();
    const QRect button = bar->button_rect();
    ASSERT_FALSE(button.isEmpty());
    EXPECT_EQ(bar->cur_level(), "warn");

    // No delegate: nothing happens.
    QTest::mouseClick(bar, Qt::LeftButton, {}, button.center());
    themed_controls_test::Delegate delegate;
    bar->set_delegate(&delegate);
    const QPoint start = host.pos();
    QTest::mousePress(bar, Qt::LeftButton, {}, button.center());
    // The same distance moves the window by (30, 10) when the press starts elsewhere, so an
    // unchanged position shows that the button holds the drag back.
    themed_controls_test::drag_to(bar, button.center() + QPoint(30, 10));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(host.pos(), start);
    // One entry only: the earlier click without a delegate was dropped, not kept for later.
    EXPECT_EQ(delegate.tags, QStringList{"reload"});
    EXPECT_EQ(delegate.last_sender, bar);

    // Elsewhere a press moves the window.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 15));
    themed_controls_test::drag_to(bar, QPoint(50, 25));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, 25));
    // From (20, 15) to (50, 25) is a way of (30, 10), and the window follows by exactly that.
    EXPECT_EQ(host.pos(), start + QPoint(30, 10));
    EXPECT_EQ(delegate.tags.size(), 1);
}

TEST_F(NotificationBar, ALongMessageWrapsAndTheBarGrowsToHoldIt)
{
    // At 400 px instead of 600 the message cannot stay on one line.
    bar->resize(400, bar->height());
    const QString message = "Failed to connect to Nivra AI. Please check your network status and system proxy "
                            "settings, then try again.";
    // Runs with and without a button, because the button takes room from the text and becomes the
    // rightmost part that has to stay within the bar.
    for (const QString &button : {QString(), QStringLiteral("Retry")}) {
        SCOPED_TRACE(button.toStdString());
        bar->show(message, "warn", button, "retry", 5000);
        bar->render();
        EXPECT_GT(bar->height(), 30);
        const QRectF text = bar->message_rect();
        EXPECT_GE(text.left(), 0);
        EXPECT_GE(text.top(), 0);
        EXPECT_LE(text.bottom(), bar->height());
        EXPECT_LE((button.isEmpty() ? text.right() : bar->button_rect().right()), bar->width());
    }
    // A message that fits keeps the one-line strip.
    bar->show("Saved.", "info", "", "", 0);
    // The height goes back after a long message; the bar does not keep the size it grew to.
    EXPECT_EQ(bar->height(), 30);
}

TEST(NotificationBarLevels, ColoursByLevel)
{
    EXPECT_EQ(TkqNotificationBar::level_background("warn"), colors().notification_bar_warn());
    EXPECT_EQ(TkqNotificationBar::level_text("error"), colors().notification_bar_error_text());
    EXPECT_EQ(TkqNotificationBar::level_background("info"), colors().notification_bar_normal());
    // A level that is not known is shown in the normal colours.
    EXPECT_EQ(TkqNotificationBar::level_text("anything"), colors().notification_bar_normal_text());
}
