/*
 * Checks how an RtView turns a formatted document into what is on screen: the scroll range,
 * visible items, hit tests, the placement of embedded controls and wrapping on resize. The fixture
 * formats 40 one-line paragraphs in a view 200 pixels high, so there is something to scroll. Tests
 * that change the document format it again before asking for geometry, and expected values come
 * from the measured line height instead of fixed pixels.
 */
#include "platform/richview/view.h"
#include "richview_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace view_test {

using namespace rt_test;

class RtViewTest : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtView view;
    RtDocument &doc = view.document();
    int scrolled = 0;
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(300, 200);
        // Counts reports, not distance. The tests use it to show that a call without effect stays
        // silent.
        QObject::connect(&view, &RtView::vscrolled, [this] { ++scrolled; });
        for (int i = 0; i < 40; ++i)
            doc.add_text(QString("paragraph %1").arg(i), plain, normal);
        view.set_margins(10, 20, 10, 30);
        view.format();
    }
    void wheel(int delta)
    {
        // The delta is the vertical angle in eighths of a degree, where 120 is one usual notch and
        // negative values scroll down. sendEvent delivers it before returning, so the position can
        // be read right away.
        QWheelEvent event(QPointF(50, 50),
                          QPointF(50, 50),
                          QPoint(),
                          QPoint(0, delta),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&view, &event);
    }
};

TEST_F(RtViewTest, ScrollPositionStaysInRangeAndReports)
{
    const int lh = line_height(*styles, plain);
    EXPECT_EQ(view.document_height(), 20 + 40 * lh + 30);
    EXPECT_EQ(view.vscroll_max(), view.document_height() - 200);
    view.set_vscroll_pos(100000);
    EXPECT_EQ(view.vscroll_pos(), view.vscroll_max());
    view.set_vscroll_pos(view.vscroll_max()); // no change, no report
    view.set_vscroll_pos(-5);
    EXPECT_EQ(view.vscroll_pos(), 0);
    // The jump to the end and the return to 0 are reported; setting the position it already had is
    // not.
    EXPECT_EQ(scrolled, 2);

    view.set_vsmall_step(3);
    view.set_wheel_step(4);
    wheel(-240); // two notches down
    // A notch is 4 small steps of 3 pixels, so two notches give 24. The two halves below take 12
    // back.
    EXPECT_EQ(view.vscroll_pos(), 2 * 4 * 3);
    wheel(60);
    wheel(60); // half notches add up
    EXPECT_EQ(view.vscroll_pos(), 4 * 3);
    view.scroll_small_steps(2);
    EXPECT_EQ(view.vscroll_pos(), 4 * 3 + 2 * 3);
}

TEST_F(RtViewTest, VisibleItemsAndHitsFollowTheScrollPosition)
{
    const int lh = line_height(*styles, plain);
    EXPECT_EQ(view.first_visible_item(), 0);
    // The last pixel row is 199, which lies 179 below the top margin; with lines of 20 that would
    // be item 8.
    EXPECT_EQ(view.last_visible_item(), (200 - 20 - 1) / lh);
    view.set_vscroll_pos(20 + 10 * lh + lh / 2); // paragraph 10 half out of view
    EXPECT_EQ(view.first_visible_item(), 10);
    // Item 11 starts at 20 + 11 * lh in the document. Taking off the scroll position leaves lh -
    // lh / 2, written this way so that odd heights round correctly: 17 gives 9.
    EXPECT_EQ(view.item_client_rect(11).top(), lh - lh / 2);
    RtHit hit = view.item_at(QPoint(12, lh));
    EXPECT_EQ(hit.item, 11);
    EXPECT_EQ(view.client_to_document(QPoint(0, 0)).y(), view.vscroll_pos());
}

TEST_F(RtViewTest, ShrinkingTheDocumentPullsTheScrollPositionBack)
{
    view.set_vscroll_pos(view.vscroll_max());
    scrolled = 0;
    for (int i = 5; i < 40; ++i)
        doc.set_item_style(i, hidden);
    view.format_changed();
    // Five paragraphs are left and fit into the view, so 0 is the only valid position. The pull
    // back is reported once.
    EXPECT_EQ(view.vscroll_pos(), 0);
    EXPECT_EQ(scrolled, 1);
}

TEST_F(RtViewTest, ControlsAreShownWhereTheirItemsAreAndFollowScrolling)
{
    doc.clear();
    doc.add_text("text ", plain, normal);
    QWidget *control = make_control(40, 25);
    doc.add_control("![img:k]", control);
    for (int i = 0; i < 30; ++i)
        doc.add_text("more", plain, normal);
    view.format();
    EXPECT_EQ(control->parentWidget(), &view);
    EXPECT_FALSE(control->isHidden());
    EXPECT_EQ(control->geometry(), view.item_client_rect(1));
    view.set_vscroll_pos(15);
    // item_rect is in document coordinates and the widget in those of the view, so the two differ
    // by the scroll position.
    EXPECT_EQ(control->geometry(), doc.item_rect(1).translated(0, -15));
}

TEST_F(RtViewTest, ControlsFarFromTheScreenStayHiddenUntilScrolledNear)
{
    doc.clear();
    QWidget *top = make_control(40, 25);
    doc.add_control("![img:a]", top, normal);
    for (int i = 0; i < 200; ++i)
        doc.add_text("line", plain, normal);
    QWidget *far = make_control(40, 25);
    doc.add_control("![img:b]", far, normal);
    view.format();
    EXPECT_FALSE(top->isHidden());
    EXPECT_TRUE(far->isHidden());
    view.set_vscroll_pos(view.vscroll_max());
    EXPECT_FALSE(far->isHidden());
    EXPECT_EQ(far->geometry(), view.item_client_rect(doc.item_count() - 1));
    // Hiding works in both directions: a control that was shown is hidden again once it is far
    // away.
    EXPECT_TRUE(top->isHidden());
    view.set_vscroll_pos(0);
    EXPECT_FALSE(top->isHidden());
    EXPECT_TRUE(far->isHidden());
}

TEST_F(RtViewTest, ResizingRewrapsAtTheNewWidth)
{
    doc.clear();
    doc.add_text("several words that need a wide view to stay on one line", plain, normal);
    view.format();
    int narrow_lines = doc.line_count(0);
    EXPECT_GT(narrow_lines, 1);
    // Qt holds back resize events for a hidden widget until it is shown. With the view visible the
    // resize below arrives at once, and the text rewraps without a call to format().
    view.show();
    view.resize(2000, 200);
    EXPECT_EQ(doc.line_count(0), 1);
    EXPECT_EQ(doc.width(), 2000);
}

} // namespace view_test
