// The pane splitter: its size step, and drags over plain panes in a plain
// parent.

#include "app/main_splitter.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace main_splitter_test {

struct StepCase {
    const char *name;
    TkqAlign align;
    QPoint at; // pressed at (10, 10)
    int min_size;
    int max_size;
    // How far the splitter moves along its axis, with its sign: negative is left or up.
    int split;
    int size;
};

// Neighbour 200 x 200. When the bounds take something off, the split moves
// back by as much, toward the splitter's side.
TEST(MainSplitterTest, TheSizeFollowsThePointerWithinItsBoundsForEachAlignment)
{
    // From (10, 10) to x = 60 the split is 50, so a left pane goes from 200 to 250 and a right one
    // to 150. At x = 160 the split of 150 would give 350; the 50 above the maximum come off both,
    // leaving 100 and 300. In all rows the size is 200 plus the split for left and top, and 200
    // minus it for right and bottom.
    const StepCase cases[] = {
        {"left, within", TkqAlign::left, {60, 0}, 100, 300, 50, 250},
        {"left, past the maximum", TkqAlign::left, {160, 0}, 100, 300, 100, 300},
        {"left, past the minimum", TkqAlign::left, {-140, 0}, 100, 300, -100, 100},
        {"right, within", TkqAlign::right, {60, 0}, 100, 300, 50, 150},
        {"right, past the maximum", TkqAlign::right, {-140, 0}, 100, 300, -100, 300},
        {"right, past the minimum", TkqAlign::right, {160, 0}, 100, 300, 100, 100},
        {"top, within", TkqAlign::top, {0, 50}, 100, 300, 40, 240},
        {"top, past the maximum", TkqAlign::top, {0, 210}, 100, 300, 100, 300},
        {"bottom, within", TkqAlign::bottom, {0, -90}, 100, 300, -100, 300},
        {"bottom, past the minimum", TkqAlign::bottom, {0, 160}, 100, 300, 100, 100},
        // A window too narrow for both bounds: the minimum holds.
        {"left, maximum below the minimum", TkqAlign::left, {60, 0}, 400, 92, 200, 400},
        {"right, maximum below the minimum", TkqAlign::right, {-40, 0}, 400, 92, -200, 400},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A static function of plain numbers, so the arithmetic is tested without a widget or a
        // mouse event.
        const TkqSplitStep step =
            TkqSplitter::compute_new_size(c.align, QPoint(10, 10), c.at, QSize(200, 200), c.min_size, c.max_size);
        EXPECT_EQ(step.split, c.split);
        EXPECT_EQ(step.size, c.size);
    }
}

// A parent 1000 x 300: a left pane, its splitter, an unaligned middle and a
// right pane of 300.
class SplitterDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Owns the panes and the splitter as their Qt parent. The plain pointers of the fixture
        // are valid as long as it lives.
        parent = std::make_unique<QWidget>();
        parent->resize(1000, 300);
        left = add_pane(TkqAlign::left, QRect(0, 0, 200, 300));
        splitter = new TkqSplitter(parent.get());
        splitter->setGeometry(200, 0, 4, 300);
        splitter->MinSize = 100;
        // Off by default here, so a pane pushed past its minimum stops at 100. The snap test turns
        // it on for its own rows.
        splitter->AutoSnap = false;
        // The parent's layout: the splitter lies against the left pane.
        splitter->OnMoved = [this](QObject *) {
            // Counts the reports, so that tests can tell a move that applied a size from one that
            // did nothing.
            ++moved;
            splitter->move(left->x() + left->width(), 0);
        };
        middle = new QLineEdit(parent.get());
        middle->setGeometry(204, 0, 496, 300);
        right = add_pane(TkqAlign::right, QRect(700, 0, 300, 300));
        parent->show();
        // The field needs the keyboard focus before a drag starts: the Escape test relies on the
        // splitter listening to the keys of the focused widget.
        parent->activateWindow();
        middle->setFocus();
        QApplication::processEvents();
    }

    QWidget *add_pane(TkqAlign align, const QRect &r)
    {
        auto *pane = new QWidget(parent.get());
        pane->setGeometry(r);
        // The alignment is what makes a pane a candidate for a splitter's neighbour. The field in
        // the middle gets none.
        set_edge_align(pane, align);
        return pane;
    }

    // A pointer x in the parent, delivered at the splitter where it is now.
    void mouse(QEvent::Type type, int parent_x, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // The splitter moves with the pane during a drag, so the same parent position has another
        // local one each time. With the splitter at 250, parent 252 is local 2; before the move it
        // was 52.
        const QPointF local = splitter->mapFrom(parent.get(), QPoint(parent_x, 50));
        // As Qt has it, a move names no button as its cause and lists the held ones apart. A
        // release names the left button, and callers pass no button as still held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, splitter->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(splitter, &event);
    }
    void drag(int from_x, int to_x)
    {
        mouse(QEvent::MouseButtonPress, from_x);
        mouse(QEvent::MouseMove, to_x);
        mouse(QEvent::MouseButtonRelease, to_x, Qt::NoButton);
    }

    std::unique_ptr<QWidget> parent;
    QWidget *left = nullptr;
    TkqSplitter *splitter = nullptr;
    QLineEdit *middle = nullptr;
    QWidget *right = nullptr;
    int moved = 0;
};

TEST_F(SplitterDrag, TheLeftPaneFollowsLiveAndStopsAtTheRoomTheOthersKeep)
{
    mouse(QEvent::MouseButtonPress, 202);
    ASSERT_EQ(splitter->neighbour(), left);
    // Room: 1000 - minimum 100 - (200 + 4 + 300) + 200.
    EXPECT_EQ(splitter->max_size(), 596);
    // The press took hold at 202, so this is 50 to the right: 200 + 50 = 250.
    mouse(QEvent::MouseMove, 252);
    EXPECT_EQ(left->width(), 250);
    EXPECT_EQ(moved, 1);
    // The same size again applies nothing.
    mouse(QEvent::MouseMove, 252);
    EXPECT_EQ(moved, 1);
    // The pointer asks for 200 + 698 = 898 and the pane stops at the room of 596.
    mouse(QEvent::MouseMove, 900);
    EXPECT_EQ(left->width(), 596);
    mouse(QEvent::MouseButtonRelease, 900, Qt::NoButton);
    EXPECT_FALSE(splitter->dragging());
    // The release applies nothing new; the drag's end reports once more.
    EXPECT_EQ(moved, 3);

    // Resized by someone else meanwhile: the same size as last time still
    // applies.
    left->resize(300, 300);
    splitter->move(300, 0);
    // The room is worked out afresh at the press and comes to 596 again: 1000 - 100 - (300 + 4 +
    // 300) + 300. That equals the size applied last, yet the pane is 300 wide now, so the size
    // must be set.
    drag(302, 798);
    EXPECT_EQ(left->width(), 596);
}

struct SnapCase {
    const char *name;
    bool auto_snap;
    bool refuse_the_minimum;
    int width;
};

TEST_F(SplitterDrag, PastTheMinimumThePaneStopsOrSnapsShutUnlessTheOwnerRefuses)
{
    // The pointer at 10 asks for 200 - 192 = 8, which is below the minimum of 100. From there the
    // rows part: stop at 100, snap to 0, or keep the 150 accepted before.
    const SnapCase cases[] = {
        {"no snap: stops at the minimum", false, false, 100},
        {"snap: shut", true, false, 0},
        {"snap refused: stays at the last accepted size", true, true, 150},
    };
    for (const SnapCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the row before, which may have left the pane shut.
        left->resize(200, 300);
        splitter->move(200, 0);
        splitter->AutoSnap = c.auto_snap;
        splitter->OnCanResize = [&c](TkqSplitter *, int &size, bool &accept) {
            // Catches the minimum of 100 as well as a size snapped to 0, whichever of them is
            // proposed. The earlier step to 150 passes.
            if (c.refuse_the_minimum && size <= 100)
                accept = false;
        };
        mouse(QEvent::MouseButtonPress, 202);
        mouse(QEvent::MouseMove, 152);
        EXPECT_EQ(left->width(), 150);
        mouse(QEvent::MouseMove, 10);
        EXPECT_EQ(left->width(), c.width);
        mouse(QEvent::MouseButtonRelease, 10, Qt::NoButton);
    }
}

TEST_F(SplitterDrag, TheOwnerMayChangeTheProposedSize)
{
    // Whole-number division rounds down to steps of 50. The pointer asks for 200 + 89 = 289, and
    // 289 / 50 * 50 gives 250. The size comes by reference, so writing to it changes what is
    // applied.
    splitter->OnCanResize = [](TkqSplitter *, int &size, bool &) { size = size / 50 * 50; };
    mouse(QEvent::MouseButtonPress, 202);
    mouse(QEvent::MouseMove, 291);
    EXPECT_EQ(left->width(), 250);
    mouse(QEvent::MouseButtonRelease, 291, Qt::NoButton);
}

TEST_F(SplitterDrag, EscapeKeepsTheSizeReachedAndEndsTheDrag)
{
    mouse(QEvent::MouseButtonPress, 202);
    mouse(QEvent::MouseMove, 282);
    ASSERT_EQ(left->width(), 280);
    ASSERT_EQ(moved, 1);
    // Other keys still reach the focused field.
    QKeyEvent x_key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // Sent to the field and not to the splitter, while the drag is still on: the splitter listens
    // in but lets the letter through.
    QApplication::sendEvent(middle, &x_key);
    EXPECT_EQ(middle->text(), QStringLiteral("x"));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Also sent to the field. The drag has to end although the splitter does not have the focus.
    QApplication::sendEvent(middle, &escape);
    EXPECT_FALSE(splitter->dragging());
    EXPECT_EQ(left->width(), 280);
    // Ending the drag reports once more, as a release does, though the size stays at 280.
    EXPECT_EQ(moved, 2);
    // The pointer moving on and the release change nothing.
    mouse(QEvent::MouseMove, 400);
    mouse(QEvent::MouseButtonRelease, 400, Qt::NoButton);
    EXPECT_EQ(left->width(), 280);
    EXPECT_EQ(moved, 2);
    // The field no longer lends its keys.
    QKeyEvent escape_after(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(middle, &escape_after);
    EXPECT_EQ(moved, 2);
}

TEST_F(SplitterDrag, AMinimumAboveTheRoomLeftKeepsThePaneAtItsMinimum)
{
    // 600 wide: 600 - 400 - (450 + 4 + 300) + 450 is below the minimum.
    parent->resize(600, 300);
    // The sum comes to 600 - 400 - 754 + 450 = -104, so the maximum is not just below the minimum
    // but below zero.
    left->resize(450, 300);
    splitter->move(450, 0);
    right->move(300, 0);
    splitter->MinSize = 400;
    mouse(QEvent::MouseButtonPress, 452);
    EXPECT_LT(splitter->max_size(), splitter->MinSize);
    // One move outward and one far inward end at the same 400: with both bounds in conflict the
    // minimum wins. Snapping is off, so the pane does not shut either.
    mouse(QEvent::MouseMove, 560);
    EXPECT_EQ(left->width(), 400);
    mouse(QEvent::MouseMove, 0);
    EXPECT_EQ(left->width(), 400);
    mouse(QEvent::MouseButtonRelease, 0, Qt::NoButton);
}

TEST_F(SplitterDrag, APressWithoutANeighbourStartsNoDrag)
{
    splitter->move(100, 0); // over the left pane's middle: nothing ends there
    // The pane now ends at 60 and the splitter starts at 100, so they do not touch and the press
    // finds nothing to resize.
    left->resize(60, 300);
    drag(102, 300);
    EXPECT_EQ(splitter->neighbour(), nullptr);
    EXPECT_EQ(left->width(), 60);
}

struct NeighbourCase {
    const char *name;
    std::function<QWidget *(QWidget *parent, TkqSplitter *splitter)> arrange; // gives the expected neighbour
};

// Does for the tests without the fixture what add_pane does within it. The parent owns the pane,
// so the arrangements need not free anything.
QWidget *splitter_test_pane(QWidget *parent, TkqAlign align, const QRect &r)
{
    auto *pane = new QWidget(parent);
    pane->setGeometry(r);
    set_edge_align(pane, align);
    return pane;
}

TEST(MainSplitterTest, TheNeighbourIsThePaneTouchingTheSplittersAlignedSide)
{
    const NeighbourCase cases[] = {
        {"two left panes: the one touching",
         [](QWidget *p, TkqSplitter *s) {
             splitter_test_pane(p, TkqAlign::left, QRect(0, 0, 150, 300));
             // This one ends at 150 + 150 = 300, where the splitter starts. The first ends at 150
             // and must not be taken.
             QWidget *b = splitter_test_pane(p, TkqAlign::left, QRect(150, 0, 150, 300));
             s->setGeometry(300, 0, 4, 300);
             return b;
         }},
        {"a pane shut to no width is still found",
         [](QWidget *p, TkqSplitter *s) {
             // Both panes end at 300, the shut one because it starts there with no width. It has
             // to win, or a pane that was snapped shut could not be dragged open again.
             QWidget *shut = splitter_test_pane(p, TkqAlign::left, QRect(300, 0, 0, 300));
             splitter_test_pane(p, TkqAlign::left, QRect(0, 0, 300, 300));
             s->setGeometry(300, 0, 4, 300);
             return shut;
         }},
        {"a hidden pane is passed over",
         [](QWidget *p, TkqSplitter *s) {
             QWidget *a = splitter_test_pane(p, TkqAlign::left, QRect(0, 0, 300, 300));
             // It ends at 300 like the other pane. The parent is not shown in this test, so no
             // pane is on screen; what sets this one apart is the explicit hide.
             splitter_test_pane(p, TkqAlign::left, QRect(150, 0, 150, 300))->hide();
             s->setGeometry(300, 0, 4, 300);
             return a;
         }},
        {"an unaligned pane is no neighbour",
         [](QWidget *p, TkqSplitter *s) {
             // It touches the splitter just as a neighbour would and lacks nothing but the
             // alignment.
             splitter_test_pane(p, TkqAlign::none, QRect(0, 0, 300, 300));
             s->setGeometry(300, 0, 4, 300);
             return static_cast<QWidget *>(nullptr);
         }},
        {"a right splitter: the pane after it",
         [](QWidget *p, TkqSplitter *s) {
             splitter_test_pane(p, TkqAlign::left, QRect(0, 0, 300, 300));
             // For a right splitter the touching side is the far one: it ends at 700 + 4 = 704,
             // where this pane starts.
             QWidget *c = splitter_test_pane(p, TkqAlign::right, QRect(704, 0, 296, 300));
             s->set_align(TkqAlign::right);
             s->setGeometry(700, 0, 4, 300);
             return c;
         }},
        {"a top splitter ignores left panes",
         [](QWidget *p, TkqSplitter *s) {
             splitter_test_pane(p, TkqAlign::left, QRect(0, 0, 300, 300));
             // Touching is judged from top to bottom here: the pane ends at y = 100, where the
             // splitter starts.
             QWidget *top = splitter_test_pane(p, TkqAlign::top, QRect(0, 0, 1000, 100));
             s->set_align(TkqAlign::top);
             s->setGeometry(0, 100, 1000, 4);
             return top;
         }},
    };
    for (const NeighbourCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new parent for each row, so panes of an earlier arrangement cannot be found.
        QWidget parent;
        parent.resize(1000, 300);
        auto *splitter = new TkqSplitter(&parent);
        QWidget *expected = c.arrange(&parent, splitter);
        EXPECT_EQ(splitter->find_neighbour(), expected);
    }
}

TEST(MainSplitterTest, BlurredItPaintsTheThemesBackdropPicture)
{
    // The picture resources have to be registered before the blurred splitter draws, as its
    // backdrop comes from them.
    register_image_resources();
    colors().set_theme_silently(QStringLiteral("light"));
    QWidget parent;
    auto *splitter = new TkqSplitter(&parent);
    splitter->setGeometry(0, 0, 4, 300);
    splitter->set_color(0x808080);
    // Taken with the plain color and before blurring, as the picture to differ from.
    const QImage plain = splitter->grab().toImage();
    splitter->set_blurred(true);
    const QImage light = splitter->grab().toImage();
    EXPECT_NE(light, plain);
    colors().set_theme_silently(QStringLiteral("dark"));
    // The splitter is told of the new theme after the colors have switched. It must stay blurred
    // and take the other theme's picture.
    splitter->theme_changed();
    EXPECT_TRUE(splitter->blurred());
    EXPECT_NE(splitter->grab().toImage(), light);
    // The theme is shared by the whole program, so it is put back for the tests that run after
    // this one.
    colors().set_theme_silently(QStringLiteral("light"));
}

} // namespace main_splitter_test
