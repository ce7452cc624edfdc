/*
 * Tests the painted panels by rendering them to images and reading single pixels, and by sending
 * them mouse events. The gradient and darkening functions are also called directly, on inputs
 * small enough to work out by hand. Colours go in as TColor, 0x00BBGGRR, and come out as QRgb, so
 * the expected values are written in the other channel order. Mouse checks go press, move,
 * release, because a drag or a click needs the press first.
 */
#include "ui/panels.h"
#include "ui/tests/pixels.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace panels_test {

namespace {

// Sends a move with the left button held, at a point of the widget.
void drag_to(QWidget *widget, QPoint local)
{
    // Qt reports a move with NoButton as the changed button and the held ones separately. The
    // global point is worked out from where the widget is now, as the window may have moved.
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(local),
                     QPointF(widget->mapToGlobal(local)),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

TEST(Gradient, RowsRunChannelByChannelWithHalvesToEven)
{
    const QImage strip = gradient_strip(0xFFFFFF, 0x000000, 100);
    ASSERT_EQ(strip.size(), QSize(1, 100));
    EXPECT_EQ(pixel(strip, 0, 0), qRgb(255, 255, 255));
    // Row 50 of 100 is half way: 255 + round(-127.5) = 255 - 128 = 127, which is 0x7F. Row 99 is
    // 255 - 252 = 3.
    EXPECT_EQ(pixel(strip, 0, 50), qRgb(0x7F, 0x7F, 0x7F));
    EXPECT_EQ(pixel(strip, 0, 99), qRgb(3, 3, 3));
    // Channels apart (colours are 0x00BBGGRR): red falls by round(-127.5) = -128,
    // blue rises by round(127.5) = 128.
    const QImage mixed = gradient_strip(0x0000FF, 0xFF0000, 4);
    EXPECT_EQ(pixel(mixed, 0, 2), qRgb(127, 0, 128));
}

// The strip is made once, at the height of the first paint, and later paints stretch it. A height
// of 200 over a strip of 100 makes row 100 show the strip's row 50, the middle value.
TEST(Gradient, AResizeStretchesTheStripOfTheFirstPaint)
{
    QWidget form;
    TkqGradientPanel panel(&form, &form);
    panel.resize(50, 100);
    panel.render();
    ASSERT_EQ(panel.cache().height(), 100);
    panel.resize(50, 200);
    const QImage image = panel.render();
    EXPECT_EQ(panel.cache().height(), 100);
    EXPECT_EQ(pixel(image, 10, 100), qRgb(0x7F, 0x7F, 0x7F));
    // A new colour empties the cache, so the next paint builds a strip at the current height of
    // 200.
    panel.set_to_color(0xFFFFFF);
    EXPECT_TRUE(panel.cache().isNull());
    panel.render();
    EXPECT_EQ(panel.cache().height(), 200);
}

TEST(Gradient, APressInTheTopBandMovesTheWindow)
{
    // The band that moves the window includes 25 and ends before 30; below it the same drag of 30
    // by 15 changes nothing.
    for (const auto &[press_y, moves] : {std::pair{20, true}, std::pair{25, true}, std::pair{30, false}}) {
        QWidget form;
        form.setGeometry(100, 100, 300, 200);
        TkqGradientPanel panel(&form, &form);
        panel.setGeometry(0, 0, 100, 200);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Read after the window is exposed, because the window system may place it elsewhere than
        // asked.
        const QPoint start = form.pos();
        QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(10, press_y));
        drag_to(&panel, QPoint(40, press_y + 15));
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(40, press_y + 15));
        EXPECT_EQ(form.pos(), moves ? start + QPoint(30, 15) : start) << "press at " << press_y;
    }
}

TEST(RoundRectPanel, TheCornersShowTheParentColourOrThePanelColour)
{
    TkqRoundRectPanel panel;
    panel.resize(60, 40);
    panel.set_color(0x00FF00);
    panel.set_border_color(0x0000FF);
    panel.set_round_corner(10);
    panel.set_parent_color(0xFFFFFF);
    QImage image = panel.render();
    // The point (1, 1) lies outside the rounded corner, so it shows what is painted behind the
    // panel. With clNone there is no such colour and the panel's own green fills the corner as
    // well.
    EXPECT_EQ(pixel(image, 1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(image, 30, 20), qRgb(0, 255, 0));
    panel.set_parent_color(clNone);
    image = panel.render();
    EXPECT_EQ(pixel(image, 1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(pixel(image, 30, 20), qRgb(0, 255, 0));
}

TEST(Avatar, TheLowerThirdDarkensFromThreeQuartersToAQuarter)
{
    QImage picture(4, 300, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 40));
    const QImage dark = darken_lower_third(picture);
    EXPECT_EQ(pixel(dark, 0, 199), qRgb(200, 100, 40));
    // The lower third of 300 rows starts at 200 with a factor of 0.75, so 200, 100, 40 become 150,
    // 75, 30. The last row, 299, has 0.25.
    EXPECT_EQ(pixel(dark, 0, 200), qRgb(150, 75, 30));
    EXPECT_EQ(pixel(dark, 3, 299), qRgb(50, 25, 10));
    // Row 201: f = 0.75 - 0.5 / 99; 100 x f = 74.49 -> 74.
    EXPECT_EQ(qGreen(dark.pixel(0, 201)), 74);
    // A band of one row keeps three quarters.
    QImage three(1, 3, QImage::Format_RGB32);
    // The factor falls in steps of 0.5 / (rows - 1), which has no value for a single row, so this
    // case is checked by itself.
    three.fill(qRgb(100, 100, 100));
    EXPECT_EQ(pixel(darken_lower_third(three), 0, 2), qRgb(75, 75, 75));
}

TEST(Avatar, EditFiresOnAReleaseInsideOnly)
{
    QWidget form;
    TkqAvatarView avatar(&form, &form);
    avatar.resize(80, 80);
    QImage picture(80, 80, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    avatar.set_image(picture);
    int edits = 0;
    avatar.OnEdit = [&](QObject *) { ++edits; };
    QTest::mousePress(&avatar, Qt::LeftButton, {}, QPoint(40, 40));
    // One pixel past the edge. The next release at 80 is already beyond the last column, 79, yet
    // still fires.
    QTest::mouseRelease(&avatar, Qt::LeftButton, {}, QPoint(81, 40));
    EXPECT_EQ(edits, 0);
    QTest::mousePress(&avatar, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(&avatar, Qt::LeftButton, {}, QPoint(80, 40));
    EXPECT_EQ(edits, 1) << "the edge counts as inside";
    EXPECT_EQ(avatar.edit_label()->text(), "edit");
}

TEST(AlphaPanel, ThePressGoesToTheParentFirstAndTheOpacityToTheChildren)
{
    class Parent : public QWidget
    {
    public:
        QList<QPoint> presses;

    protected:
        void mousePressEvent(QMouseEvent *event) override { presses.append(event->position().toPoint()); }
    } parent;
    parent.resize(200, 200);
    TkqAlphaPanel panel(&parent);
    panel.setGeometry(50, 60, 100, 100);
    panel.set_alpha(128);
    EXPECT_EQ(panel.alpha(), 128);
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(parent.presses.size(), 1) << "once, not again by propagation";
    // The parent gets the point in its own coordinates: (50 + 5, 60 + 5).
    EXPECT_EQ(parent.presses[0], QPoint(55, 65));
    // A right press is not handed on, so the count stays at 1.
    QTest::mousePress(&panel, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(parent.presses.size(), 1);
}

} // namespace panels_test
