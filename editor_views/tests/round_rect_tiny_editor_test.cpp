// The chat pane's rounded input box, offscreen: its heights, Enter, Shift+
// Enter and Escape, the chips of recent AI commands (at most six, stopping
// at the first that does not fit, a click only when pressed and released
// on the same chip), the menu button's reopen guard and placement, the
// disabled state, which scroll bars show, and screenshots of both layouts
// in both themes.

#include "editor_views/round_rect_tiny_editor.h"

#include "editor/ai_history_link.h"

#include "core/fonts.h"
#include "core/options.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/menus.h"

#include <QtCore/QDir>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace round_rect_tiny_editor_test {

// An assistant that only knows its recent types: "t<n>" maps to feature
// "f<n>" with the command title "Command <n>"; "plain" has no feature.
class RecentTypes : public IkqAIServices, public IkqAIHistorySource
{
public:
    // Handed out unchanged by get_ai_history, so the order here is the order in which the box sees
    // the recent types.
    TkqStringArray types;
    // Titles by feature id that replace the default one. A test fills this before with_history,
    // because the chips are rebuilt there.
    QHash<QString, QString> titles;
    bool check_ai_privacy() override { return true; }
    QString add_ai(const QString &, const TkqDictArray *, const QString &) override { return {}; }
    QString get_ai_type_by_feature_id(const QString &) override { return {}; }
    // Only the leading "t" is swapped, so "t12" gives "f12". "plain" gives a null string, which
    // stands for a type without a feature.
    QString get_feature_id_by_ai_type(const QString &ai_type) override
    {
        return ai_type.startsWith('t') ? QStringLiteral("f") + ai_type.mid(1) : QString();
    }
    QString get_command_by_feature_id(const QString &feature_id) override
    {
        // Without an entry in titles the first character of the id is dropped, so "f2" becomes
        // "Command 2".
        return titles.value(feature_id, QStringLiteral("Command ") + feature_id.mid(1));
    }
    QString get_result_at_by_ai_type(const QString &, const QString &from) override { return from; }
    bool get_ai_type_allows_empty(const QString &) override { return false; }
    void editor_processed_ai(const QString &) override {}
    void downloaded_ai_with_compressed_base64_messages(const QString &, const QString &) override {}
    void check_ai_thinking(const QString &) override {}
    std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *, IkqInsightFormDelegate *) override { return {}; }
    std::unique_ptr<IkqAIForm> make_ai_form(QWidget *, IkqAIFormDelegate *) override { return {}; }
    TkqStringArray get_ai_history() override { return types; }
};

// mkpath also succeeds when the folder is already there. Its result is not checked here; a folder
// that could not be made shows up as a failed save in the Screenshots test.
QString box_screenshot_folder()
{
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Gives each test a fresh box on a host that stays hidden unless the test shows it. The callbacks
// only count or record, so a test can tell what the box reported apart from what the box did to
// its own state.
class RoundRectBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
        // The link takes the address of a fixture member, so TearDown has to clear it before the
        // fixture is destroyed.
        set_ai_services_link(&ai);
        host.resize(520, 400);
        box = TkqBaseView::Create<TkqRoundRectTinyEditor>(&host, &host);
        box->setGeometry(10, 10, 480, 120);
        box->on_send = [this](QObject *) { ++sends; };
        box->on_cancel = [this](QObject *) { ++cancels; };
        box->on_history = [this](QObject *, const QString &feature) { histories << feature; };
    }
    void TearDown() override
    {
        // The box goes first, while the menu and the assistant it was given still exist. Deleting
        // a child also takes it off the host's list, so the host does not delete it a second time.
        delete box;
        menu.reset();
        QCoreApplication::processEvents();
        set_ai_services_link(nullptr);
        // The theme outlives a single test, so the dark one left by Screenshots must not reach the
        // next test.
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }
    // Qt holds back the resize event of a hidden widget until it is shown, and most tests never
    // show the host. The controls are therefore placed by an explicit call, after the position and
    // size are set.
    void lay_out(TkqRoundRectTinyEditorMenuPos pos, int w = 480, int h = 120)
    {
        box->set_menu_pos(pos);
        box->resize(w, h);
        box->place_controls();
    }
    // Replaces the recent types, then rebuilds the chips and lays them out. Chip rectangles are to
    // be read after this call, and lay_out should have set the width before it.
    void with_history(std::initializer_list<const char *> types)
    {
        ai.types.clear();
        for (const char *t : types)
            ai.types << QString::fromLatin1(t);
        box->update_history();
        box->place_controls();
    }
    // Keys go to the inner editor, while the mouse helpers below act on the box itself and take
    // points in its coordinates.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(box->editor(), k, mods); }
    void press(QPoint p) { QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, p); }
    void release(QPoint p) { QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, p); }
    void move(QPoint p) { QTest::mouseMove(box, p); }

    RecentTypes ai;
    QWidget host;
    TkqRoundRectTinyEditor *box = nullptr;
    std::unique_ptr<QMenu> menu;
    int sends = 0;
    int cancels = 0;
    QStringList histories;
};

TEST_F(RoundRectBoxTest, TheSendButtonUsesTheShippedFont)
{
    ASSERT_TRUE(shipped_family_loaded(QStringLiteral("Source Code Pro"))) << "run scripts/install-deps.sh";
    // QFontInfo reports the font really matched, so a silent fallback to another family would be
    // noticed.
    EXPECT_TRUE(QFontInfo(box->send_button()->font()).family().startsWith(QStringLiteral("Source Code Pro")));
}

TEST_F(RoundRectBoxTest, AutoHeightKeepsToTheRange)
{
    using P = TkqRoundRectTinyEditorMenuPos;
    const QString many = QStringLiteral("line\n").repeated(30);
    const struct {
        const char *name;
        P pos;
        QString content;
        int h_max, h_min;
        int expected; // -1: the content's own height
    } cases[] = {
        {"empty top: the minimum", P::mpTop, QString(), 400, 200, 200},
        {"empty bottom: the minimum", P::mpBottom, QString(), 400, 200, 200},
        {"two lines top: its own height", P::mpTop, "one\ntwo", 400, 60, -1},
        {"two lines bottom: its own height", P::mpBottom, "one\ntwo", 400, 60, -1},
        {"long top: the maximum", P::mpTop, many, 220, 60, 220},
        {"long bottom: the maximum", P::mpBottom, many, 220, 60, 220},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.pos, 480, 100);
        box->set_height_range(c.h_max, c.h_min);
        // Setting the range has already pulled the height into it, for example from 100 to 200 in
        // the first case. The box is put back to 100 so that every case starts from the same
        // height.
        box->resize(480, 100);
        box->load_content(c.content);
        // The content, the menu row and 30 pixels of spacing. With the row at 31, a content height
        // of 40 would give 101.
        const int own = box->content_height() + box->menu_row_height() + 30;
        const int expected = c.expected < 0 ? own : c.expected;
        // If the goal equalled the starting height, auto_height would have nothing to change and
        // the checks for true below would fail for the wrong reason.
        ASSERT_NE(expected, 100);
        if (c.expected < 0) {
            // The text's own height must lie strictly inside the range, or the case would test a
            // limit instead.
            EXPECT_GT(own, c.h_min);
            EXPECT_LT(own, c.h_max);
        }
        EXPECT_TRUE(box->auto_height(true));
        EXPECT_EQ(box->height(), 100); // a dry run changes nothing
        EXPECT_TRUE(box->auto_height(false));
        EXPECT_EQ(box->height(), expected);
        // The height is already right, so a repeated call reports no change.
        EXPECT_FALSE(box->auto_height(false));
    }

    // A new range pulls the current height into it.
    box->resize(480, 300);
    box->set_height_range(220, 60);
    EXPECT_EQ(box->height(), 220);
    box->resize(480, 40);
    // The range is the same as in the call before, yet it must still lift 40 to 60.
    box->set_height_range(220, 60);
    EXPECT_EQ(box->height(), 60);

    // Nothing is laid out without a menu row position.
    lay_out(P::mpUnknown, 480, 150);
    box->load_content(many);
    EXPECT_FALSE(box->auto_height(false));
    EXPECT_EQ(box->height(), 150);
    EXPECT_EQ(box->should_height(), 150);
    // Without a row position neither the row nor any spacing is added to the content height.
    EXPECT_EQ(box->should_min_height(), box->content_height());
    EXPECT_FALSE(box->send_button()->isVisibleTo(box));
}

TEST_F(RoundRectBoxTest, MinimumHeightsOfTheLayouts)
{
    using P = TkqRoundRectTinyEditorMenuPos;
    lay_out(P::mpTop, 480, 150);
    box->load_content(QStringLiteral("one line"));
    const int content = box->content_height();
    const int row = box->menu_row_height();
    ASSERT_GT(content, 0);
    EXPECT_EQ(row, 31);
    // Top: the row above, one content height in the frame; bottom: room
    // for two content heights beside the row in the frame.
    EXPECT_EQ(box->should_min_height(), content + row + 20);
    // In the top layout the result follows the editor's present height, not the content's.
    EXPECT_EQ(box->should_height(), row + box->editor()->height() + 20);
    lay_out(P::mpBottom, 480, 150);
    // With a content height of 20 this is 2 * 20 + 31 + 30 = 101, against 20 + 31 + 20 = 71 for
    // the top layout.
    EXPECT_EQ(box->should_min_height(), 2 * content + row + 30);
    EXPECT_EQ(box->should_height(), 150);
    EXPECT_TRUE(box->send_button()->isVisibleTo(box));
}

// In a narrow chat pane the assistant's label stops short of the send
// button beside it.
TEST_F(RoundRectBoxTest, TheAssistantLabelKeepsClearOfTheSendButton)
{
    for (const int w : {480, 200, 140}) {
        SCOPED_TRACE(w);
        lay_out(TkqRoundRectTinyEditorMenuPos::mpBottom, w, 150);
        // right() is the last column inside the rectangle, so a strict comparison means that the
        // two share no column.
        EXPECT_LT(box->menu_button_rect().right(), box->send_button()->x());
        // The label may shrink to nothing, but its width must not turn negative.
        EXPECT_GE(box->menu_button_rect().width(), 0);
    }
}

TEST_F(RoundRectBoxTest, EnterSendsShiftEnterBreaksEscapeCancels)
{
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop);
    box->set_focus();
    // Counted so that Enter in an empty box can be shown to add no paragraph as well as to send
    // nothing.
    const int items = box->editor()->document().item_count();
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 0);
    EXPECT_FALSE(box->send_button()->isEnabled());
    EXPECT_EQ(box->editor()->document().item_count(), items);
    EXPECT_TRUE(box->get_content().isEmpty());

    QTest::keyClicks(box->editor(), QStringLiteral("hi"));
    EXPECT_TRUE(box->send_button()->isEnabled());
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(box->get_content(), QStringLiteral("hi\n"));
    EXPECT_EQ(sends, 0);
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    // Sending leaves the text in place, which is why the click on the button below can send it
    // again.
    EXPECT_EQ(box->get_content(), QStringLiteral("hi\n"));
    box->send_button()->click();
    EXPECT_EQ(sends, 2);

    key(Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

TEST_F(RoundRectBoxTest, SevenRecentTypesGiveSixChips)
{
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop, 1400, 120);
    // "plain" has no feature and takes no slot, so t1 to t6 fill the six chips and t7 is left out.
    // The width of 1400 makes sure that room is not what limits them.
    with_history({"t1", "plain", "t2", "t3", "t4", "t5", "t6", "t7"});
    ASSERT_EQ(box->history().size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(box->history().at(i)->feature_id, QStringLiteral("f%1").arg(i + 1));
        EXPECT_EQ(box->history().at(i)->title, QStringLiteral("Command %1").arg(i + 1));
        EXPECT_FALSE(box->history().at(i)->rect.isEmpty());
    }
}

// The layout stops at the first chip that does not fit, like the painter,
// so no later chip takes clicks without being drawn.
TEST_F(RoundRectBoxTest, ChipsStopAtTheFirstThatDoesNotFit)
{
    ai.titles.insert("f2", QStringLiteral("A command title far too long for this box"));
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop, 380, 120);
    with_history({"t1", "t2", "t3"});
    // Chips that do not fit stay in the history; only their rectangles are empty.
    ASSERT_EQ(box->history().size(), 3);
    const QRect first = box->history().at(0)->rect;
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LE(first.right(), 380 - 10);
    EXPECT_TRUE(box->history().at(1)->rect.isEmpty());
    EXPECT_TRUE(box->history().at(2)->rect.isEmpty());

    // Where the short third chip would have gone, a click does nothing.
    const QPoint after(first.right() + 25, first.center().y());
    press(after);
    release(after);
    // Chip clicks are reported from the event loop, so without this the empty list would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(histories.isEmpty());
}

TEST_F(RoundRectBoxTest, AChipClicksOnlyWhenReleasedOnIt)
{
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop, 700, 120);
    with_history({"t1", "t2"});
    const QPoint chip = box->history().at(1)->rect.center();

    press(chip);
    EXPECT_EQ(box->pressed_chip(), 1);
    // The row is 31 pixels high and sits at the top, so y = 100 is well off the chip while x stays
    // the same.
    move(QPoint(chip.x(), 100));
    release(QPoint(chip.x(), 100));
    QCoreApplication::processEvents();
    EXPECT_TRUE(histories.isEmpty());

    press(chip);
    release(chip);
    EXPECT_TRUE(histories.isEmpty()); // after the mouse event has finished
    QCoreApplication::processEvents();
    // Exactly one entry: the earlier press that was released elsewhere must not be reported late.
    EXPECT_EQ(histories, QStringList({"f2"}));
}

TEST_F(RoundRectBoxTest, TheMenuOpensOnceAndAboveNearTheScreenBottom)
{
    menu = std::make_unique<QMenu>();
    for (const char *item : {"One", "Two", "Three"})
        menu->addAction(QString::fromLatin1(item));
    int shown = 0;
    QObject::connect(menu.get(), &QMenu::aboutToShow, [&shown] { ++shown; });
    box->set_menu(menu.get());
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop, 480, 120);
    host.show();
    const QPoint button = box->menu_button_rect().center();

    // The second click comes while the menu is still up and must not open it again.
    for (int i = 0; i < 2; ++i) {
        press(button);
        release(button);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(box->showing_menu());
    menu->hide();
    QCoreApplication::processEvents();

    // Near the bottom of the work area the menu opens above the button.
    const QRect work = host.screen()->availableGeometry();
    // The box starts 10 pixels down the host, so at most about 50 pixels of the work area remain
    // below its top. The row takes 31 of them, which leaves too little for three items.
    host.move(work.left() + 10, work.bottom() - 60);
    QCoreApplication::processEvents();
    const QRect global_button(box->mapToGlobal(box->menu_button_rect().topLeft()), box->menu_button_rect().size());
    EXPECT_EQ(box->menu_popup_point(), global_button.topLeft());
    host.move(work.left() + 10, work.top() + 10);
    QCoreApplication::processEvents();
    // bottom() is the button's last row, so the menu starts one pixel below it.
    EXPECT_EQ(box->menu_popup_point(),
              box->mapToGlobal(QPoint(box->menu_button_rect().left(), box->menu_button_rect().bottom() + 1)));
    host.hide();
}

TEST_F(RoundRectBoxTest, ADisabledBoxDisablesButtonsChipsAndEditor)
{
    menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("One"));
    int shown = 0;
    QObject::connect(menu.get(), &QMenu::aboutToShow, [&shown] { ++shown; });
    box->set_menu(menu.get());
    lay_out(TkqRoundRectTinyEditorMenuPos::mpTop, 700, 120);
    with_history({"t1"});
    box->load_content(QStringLiteral("ready"));
    ASSERT_TRUE(box->send_button()->isEnabled());

    // The menu button off (the idea page): neither it nor a chip reacts.
    box->set_menu_disabled(true);
    for (const QPoint p : {box->menu_button_rect().center(), box->history().at(0)->rect.center()}) {
        press(p);
        release(p);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(histories.isEmpty());
    // Switched back on first, so that the next check shows the effect of setEnabled alone.
    box->set_menu_disabled(false);

    box->setEnabled(false);
    EXPECT_TRUE(box->menu_disabled());
    EXPECT_FALSE(box->send_button()->isEnabled());
    EXPECT_FALSE(box->editor()->isEnabled());

    box->setEnabled(true);
    EXPECT_FALSE(box->menu_disabled());
    EXPECT_TRUE(box->editor()->isEnabled());
    // The button comes back because "ready" is still in the box; an empty box would keep it
    // disabled.
    EXPECT_TRUE(box->send_button()->isEnabled());
}

// The box itself never scrolls: only its editor does, under the editor's
// overlay bar, which shows beside the editor once the text outgrows the
// box and never while it fits. The chat pane's 300 px width, both layouts;
// the pointer resting in the bars' column asks both bars to show.
TEST_F(RoundRectBoxTest, OnlyTheEditorsBarShowsAndOnlyWhenTheTextOverflows)
{
    using P = TkqRoundRectTinyEditorMenuPos;
    // isVisible is false for every child of a hidden window, so without this the checks for hidden
    // bars would pass on their own.
    host.show();
    const auto hover_right_edge = [this] {
        // At a width of 300 this is x = 297, inside the bar's columns 291 to 298.
        const QPoint at(box->width() - 3, box->height() / 2);
        QCursor::setPos(box->mapToGlobal(at));
        move(at);
        QTest::qWait(120); // past the bars' approach delay
    };
    for (const auto &[pos, min_height] : {std::pair{P::mpBottom, 130}, std::pair{P::mpTop, 92}}) {
        SCOPED_TRACE(pos == P::mpBottom ? "bottom" : "top");
        lay_out(pos, 300, min_height);
        box->set_height_range(200, min_height);
        box->load_content(QStringLiteral("Summarise the **notes** of today"));
        box->auto_height(false);
        box->resize(300, box->height() + 20); // the pane grows it, as for a second line
        hover_right_edge();
        EXPECT_FALSE(box->scroll_bar()->isVisible());
        EXPECT_FALSE(box->editor_scrollbar()->isVisible());
        EXPECT_EQ(box->max_offset(), 0);

        box->load_content(QStringLiteral("line\n").repeated(30));
        box->auto_height(false);
        ASSERT_EQ(box->height(), 200);
        ASSERT_GT(box->editor()->document_height(), box->editor()->height());
        hover_right_edge();
        EXPECT_FALSE(box->scroll_bar()->isVisible());
        const TkqRVEScrollBar *bar = box->editor_scrollbar();
        ASSERT_TRUE(bar->isVisible());
        // The bar is 8 pixels wide and stays 1 pixel off the right edge, so it starts at 291. It
        // spans the editor's height, not the box's.
        EXPECT_EQ(bar->geometry(), QRect(300 - 8 - 1, box->editor()->y(), 8, box->editor()->height()));
        // The next layout starts by expecting this bar to be hidden, so its state must not carry
        // over.
        box->editor_scrollbar()->reset();
    }
    host.hide();
}

// Writes four pictures, such as round_rect_box_top_light.png. Only the saving is checked, not what
// they show.
TEST_F(RoundRectBoxTest, Screenshots)
{
    using P = TkqRoundRectTinyEditorMenuPos;
    box->set_round_corner(12);
    host.show();
    for (const char *theme : {"light", "dark"})
        for (const auto &[pos, name] : {std::pair{P::mpTop, "top"}, std::pair{P::mpBottom, "bottom"}}) {
            SCOPED_TRACE(std::string(theme) + name);
            colors().set_theme_silently(QString::fromLatin1(theme));
            // The theme was set silently, so the box has to be told about it.
            box->theme_changed();
            lay_out(pos, 480, 140);
            with_history({"t1", "t2", "t3"});
            box->load_content(pos == P::mpTop ? QStringLiteral("Summarise the **notes** of today") : QString());
            QCoreApplication::processEvents();
            host.setStyleSheet(QString());
            QPalette pal = host.palette();
            pal.setColor(QPalette::Window, kit_qcolor(colors().window_background()));
            host.setPalette(pal);
            host.setAutoFillBackground(true);
            // Grabbed from the host with a margin of 10 pixels, so that the window colour shows
            // around the rounded corners.
            const QImage image = host.grab(box->geometry().adjusted(-10, -10, 10, 10)).toImage();
            EXPECT_TRUE(
                image.save(box_screenshot_folder() + QStringLiteral("/round_rect_box_%1_%2.png")
                                                         .arg(QString::fromLatin1(name), QString::fromLatin1(theme))));
        }
    host.hide();
}

} // namespace round_rect_tiny_editor_test
