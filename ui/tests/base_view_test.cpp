/*
 * Checks a view that scrolls self-painted content between a fixed header band and a footer band.
 * Tables cover the two free functions that clamp an offset and sort shapes against the band lines;
 * a subclass with a fixed content height then counts the hooks while offsets, wheel, pans, resizes
 * and clicks are applied. Painted results are rendered to an image and sampled pixel by pixel. The
 * flag for an open dialog is shared by all views, so the test that raises it also waits until it
 * has cleared.
 */
#include "core/delay.h"
#include "core/tests/event_loop_wait.h"
#include "ui/base_view.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/scroll_bars.h"
#include "ui/tests/pixels.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace base_view_test {

namespace {

constexpr TColor kBack = 0xFFFFFF;
constexpr TColor kCard = 0x00FF00;

// A view whose content is a fixed height; it can paint one card.
class TestView : public TkqBaseView
{
public:
    using TkqBaseView::TkqBaseView;

    // The bare height the two content hooks return. The base adds 10 pixels of padding, so 500
    // here is 510 in content_height() and in the limits below.
    int content = 500;
    int paints = 0;
    int scrolled = 0;
    int ups = 0;
    int downs = 0;
    QRect card; // content coordinates; empty: none
    // Runs at the end of paint_content, while a canvas exists, so that a test can call the view's
    // own drawing functions.
    std::function<void(TestView &)> extra;

    using TkqBaseView::mouseReleaseEvent;

protected:
    void apply_theme() override { set_color(kBack); }
    // Painting also reports the height of the content, which is how the view learns how far it can
    // scroll.
    int paint_content() override
    {
        ++paints;
        if (!card.isEmpty())
            fill_round_rect(card, kCard, 255, 10, false, false, false);
        if (extra)
            extra(*this);
        return content;
    }
    int measure_content() override { return content; }
    void view_scrolled() override { ++scrolled; }
    void mouse_up(int, int, bool, bool, bool) override { ++ups; }
    void mouse_down(int, int, bool, bool, bool) override { ++downs; }
};

// The view is not shown here. Tests that need a real paint call show() and wait for it; the others
// measure or render without a window on the screen.
std::unique_ptr<TestView> make_view(int header = 40, int height = 300)
{
    std::unique_ptr<TestView> view(TkqBaseView::Create<TestView>(nullptr, nullptr));
    view->resize(200, height);
    view->set_fixed_header(header);
    return view;
}

// Takes logical coordinates and scales them to the image: at a ratio of 2, (70, 37) reads the
// device pixel (140, 74). The alpha byte is filled in so that the value compares equal to an
// opaque colour.
QRgb at(const QImage &image, int x, int y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(x * dpr), int(y * dpr)) | 0xFF000000;
}

} // namespace

// The largest offset is the content height less the visible rows: 510 - (300 - 40) = 250, or 280
// with a footer of 30. Content of 200 fits into 260 rows, so the difference is negative and the
// offset stays 0.
TEST(BaseViewRules, OffsetsClampToTheContentAndTheBands)
{
    struct Case {
        int value, content, header, footer, client, expected;
    };
    const Case cases[] = {
        {-20, 510, 40, 0, 300, 0},
        {1000, 510, 40, 0, 300, 250},
        {100, 510, 40, 0, 300, 100},
        {100, 510, 40, 30, 300, 100},
        {1000, 510, 40, 30, 300, 280},
        {50, 200, 40, 0, 300, 0}, // content fits
    };
    for (const Case &c : cases)
        EXPECT_EQ(base_view_clamp_offset(c.value, c.content, c.header, c.footer, c.client), c.expected)
            << c.value << " over " << c.content;
}

// The bottom of a shape is exclusive. One that spans 0-40 ends where the scroll area begins and is
// outside, while 40-270 fills the area exactly and is still inside.
TEST(BaseViewRules, ShapesAreSortedAgainstTheBandLines)
{
    struct Case {
        int top, bottom;
        TkqBandPlace expected;
    };
    // Scroll area rows [40, 270).
    const Case cases[] = {
        {50, 100, TkqBandPlace::inside},
        {20, 100, TkqBandPlace::cut_at_header},
        {250, 300, TkqBandPlace::cut_at_footer},
        {0, 40, TkqBandPlace::outside},
        {270, 300, TkqBandPlace::outside},
        {10, 290, TkqBandPlace::cut_at_both},
        {40, 270, TkqBandPlace::inside},
    };
    for (const Case &c : cases)
        EXPECT_EQ(band_place(c.top, c.bottom, 40, 270), c.expected) << c.top << "-" << c.bottom;
}

TEST(BaseView, APaintReportsTheContentWithItsPaddingToTheBar)
{
    auto view = make_view();
    view->show();
    ASSERT_TRUE(run_events_until([&] { return view->paints > 0; }));
    EXPECT_EQ(view->content_height(), 510);
    EXPECT_EQ(view->scroll_bar()->content_height(), 510);
    // The bar is given the rows between the bands, 300 - 40 = 260, which leaves 510 - 260 = 250 to
    // scroll.
    EXPECT_EQ(view->scroll_bar()->parent_height(), 260);
    EXPECT_EQ(view->max_offset(), 250);
}

TEST(BaseView, SettingTheOffsetClampsAndCallsTheHookOnlyOnChange)
{
    auto view = make_view();
    // Unknown content height: one measuring paint, not to the screen.
    view->set_top_offset(1000);
    EXPECT_EQ(view->top_offset(), 250);
    EXPECT_EQ(view->scrolled, 1);
    view->set_top_offset(250);
    EXPECT_EQ(view->scrolled, 1) << "the same value calls no hook";
    view->set_top_offset(-20);
    EXPECT_EQ(view->top_offset(), 0);
    EXPECT_EQ(view->scrolled, 2);
    EXPECT_FALSE(view->scroll_bar()->start_time()) << "not shown before the owner loaded the view";
    view->set_loaded(true);
    view->set_top_offset(30);
    EXPECT_GT(view->scroll_bar()->start_time(), 0u);
}

TEST(BaseView, TheWheelScrollsByNotchesAndKeepsWhatItCannotUse)
{
    auto view = make_view();
    view->show();
    ASSERT_TRUE(run_events_until([&] { return view->paints > 0; }));
    // Sends one wheel event and tells whether the view took it.
    auto wheel = [&](int delta, QPointF pos = QPointF(50, 100)) {
        QWheelEvent event(pos,
                          view->mapToGlobal(pos),
                          QPoint(),
                          QPoint(0, delta),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        // A new event starts out accepted, so the flag is cleared first. Otherwise an event the
        // view left alone would look taken.
        event.setAccepted(false);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    };

    // Up at the top: taken, but nothing repaints or scrolls.
    const int paints = view->paints;
    const int scrolled = view->scrolled;
    EXPECT_TRUE(wheel(120));
    run_queued_calls();
    EXPECT_EQ(view->paints, paints);
    EXPECT_EQ(view->scrolled, scrolled);

    // One notch is a delta of 120 and moves the content by 10 pixels; a negative delta scrolls
    // down.
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(view->top_offset(), 10);
    // A touchpad's small deltas add up to one notch.
    EXPECT_TRUE(wheel(-60));
    // Half a notch is taken and remembered but does not move the view yet; the second half
    // completes the step to 20.
    EXPECT_EQ(view->top_offset(), 10);
    EXPECT_TRUE(wheel(-60));
    EXPECT_EQ(view->top_offset(), 20);
    EXPECT_TRUE(wheel(240));
    EXPECT_EQ(view->top_offset(), 0);

    // The view is 200 wide, so x 250 lies beside it.
    EXPECT_FALSE(wheel(-120, QPointF(250, 100))) << "outside the view";
    view->set_disable_mouse_wheel(true);
    EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(view->top_offset(), 0);
}

TEST(BaseView, APanGoesThroughTheSameClamp)
{
    auto view = make_view();
    // The offset is 0 already, so this calls no hook. The two counted at the end come from the two
    // pans.
    view->set_top_offset(0);
    QScrollEvent pan(QPointF(0, 120), QPointF(), QScrollEvent::ScrollUpdated);
    QApplication::sendEvent(view.get(), &pan);
    EXPECT_EQ(view->top_offset(), 120);
    // A pan to 900 goes far beyond the content and must stop at the same 250 as a direct
    // set_top_offset().
    QScrollEvent far(QPointF(0, 900), QPointF(), QScrollEvent::ScrollUpdated);
    QApplication::sendEvent(view.get(), &far);
    EXPECT_EQ(view->top_offset(), 250);
    EXPECT_EQ(view->scrolled, 2);
}

// Without a header the limit is 510 - 300 = 210. Growing to 400 rows lowers it to 110 and pulls
// the offset along. Shrinking to 350 raises it to 160, but 110 is still valid and stays.
TEST(BaseView, AHeightChangePullsTheOffsetBack)
{
    auto view = make_view(0, 300);
    view->show();
    view->set_top_offset(400);
    EXPECT_EQ(view->top_offset(), 210);
    view->resize(200, 400);
    EXPECT_EQ(view->top_offset(), 110);
    view->resize(200, 350);
    EXPECT_EQ(view->top_offset(), 110) << "never pushed further down";
}

TEST(BaseView, AMouseUpRightAfterADialogClosedActsOnlyForAPressTheViewTookSinceThen)
{
    // The delay that clears the dialog flag follows this clock, so the test can stop one
    // millisecond before its end.
    auto clock = std::make_unique<TkqTestClock>();
    auto view = make_view();
    const QPoint at(50, 100);
    // Both calls are static: the dialog belongs to no single view, and the flag concerns each of
    // them.
    const auto dialog = [] {
        TkqBaseView::begin_showing_dlg();
        TkqBaseView::end_showing_dlg();
    };
    // The release of the click that closed the dialog: its press went elsewhere.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    dialog();
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view->ups, 0);
    // A release with no press of the view at all.
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view->ups, 0);
    // A whole new click while the flag still outlives the dialog.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view->ups, 1);
    // The flag is still set, so the click above counted because of its own fresh press and not
    // because the wait was over.
    EXPECT_TRUE(TkqBaseView::is_showing_dlg());

    clock->advance(149);
    // Lets the event loop run with the clock at 149, so that a flag cleared too early would show.
    // One more millisecond reaches the 150 at which it has to clear.
    run_events_for(30);
    EXPECT_TRUE(TkqBaseView::is_showing_dlg());
    clock->advance(1);
    ASSERT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view->ups, 2);
    clock.reset();
    EXPECT_TRUE(delays_settle());
}

TEST(BaseView, ACardHalfUnderTheHeaderIsCutStraightAtTheHeaderLine)
{
    auto view = make_view();
    view->card = QRect(20, 65, 100, 80); // rows 65-145 of the content
    view->set_top_offset(30);            // client rows 35-115
    const QImage image = view->render();
    // Row 37 belongs to the card, which covers client rows 35-115, but lies above the header line
    // at 40.
    EXPECT_EQ(at(image, 70, 37), rgb_of(kBack)) << "nothing of it in the header band";
    // Square corners where the header line cuts, rounded ones at the bottom.
    EXPECT_EQ(at(image, 20, 40), rgb_of(kCard));
    EXPECT_EQ(at(image, 119, 40), rgb_of(kCard));
    // Row 114 is the last row of the card, 145 - 30 - 1. Its corner shows the background because
    // it is rounded, while the middle of the same row is filled.
    EXPECT_EQ(at(image, 20, 114), rgb_of(kBack));
    EXPECT_EQ(at(image, 70, 114), rgb_of(kCard));

    view->set_top_offset(0); // wholly inside: rounded at the top too
    const QImage whole = view->render();
    EXPECT_EQ(at(whole, 20, 65), rgb_of(kBack));
    EXPECT_EQ(at(whole, 70, 65), rgb_of(kCard));

    // The card's rows become -185 to -105, far above the header line.
    view->set_top_offset(250); // wholly under the header: nothing
    const QImage hidden = view->render();
    EXPECT_EQ(at(hidden, 70, 39), rgb_of(kBack));
}

TEST(BaseView, DrawingDoesNothingOutsideAPaint)
{
    auto view = make_view();
    EXPECT_EQ(view->paint_canvas(), nullptr);
    view->fill_rect(QRect(0, 0, 10, 10), kCard); // no crash, nothing drawn
    QSize size;
    // Measuring works without a canvas but needs room: an empty rectangle gives false, and a real
    // one limits the width to its own.
    EXPECT_FALSE(view->measure_text("text", view->font(), QRect(), false, true, size));
    EXPECT_TRUE(view->measure_text("text", view->font(), QRect(0, 0, 200, 100), false, true, size));
    EXPECT_GT(size.width(), 0);
    EXPECT_LE(size.width(), 200);
}

TEST(BaseView, ChineseTextSitsTwoPixelsLowerThanLatinText)
{
    auto view = make_view(0);
    QFont font = view->font();
    font.setPixelSize(14);
    // The first inked row of the same glyph drawn plainly and by the view.
    auto first_ink_row = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) | 0xFF000000) != qRgb(255, 255, 255))
                    return y;
        return -1;
    };
    int latin = -1, cjk = -1;
    // Each text is drawn twice with the same font and rectangle, once by the view and once by a
    // bare painter. The difference of the first inked rows is the shift the view adds, whatever
    // the height of the glyph.
    for (const QString &text : {QStringLiteral("H"), QStringLiteral("\u4E2D")}) {
        // The text is captured by value because the function stays stored in the view after this
        // turn of the loop.
        view->extra = [&, text](TestView &v) {
            v.draw_text(text, font, 0x000000, 255, QRect(10, 10, 100, 40), false, false);
        };
        QImage image = view->render().copy(0, 0, 120, 60);
        image.setDevicePixelRatio(1);
        QImage plain(image.size(), QImage::Format_RGB32);
        plain.fill(Qt::white);
        {
            // The painter lives in its own block, so that it has finished with the image before
            // the pixels are read.
            QPainter p(&plain);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRectF(10, 10, 100, 40), Qt::AlignLeft | Qt::AlignTop, text);
        }
        const int shift = first_ink_row(image) - first_ink_row(plain);
        (text == "H" ? latin : cjk) = shift;
    }
    EXPECT_EQ(latin, 0);
    EXPECT_EQ(cjk, 2);
}

} // namespace base_view_test
