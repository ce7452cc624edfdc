// The message list, its bubbles and the floating Copy / Send to Sheet menu:
// stacking, tips, the thinking row, scrolling while selecting, the bubble
// sizes and the menu's delayed, keyed shows.
#include "chat_fixture.h"

#include "core/tests/event_loop_wait.h"
#include "platform/richview/positions.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include "ui/buttons.h"
#include <QtWidgets/QLineEdit>

namespace chat_list_test {

// Keeps the four callbacks in one list, so a test can check their order as well as their number.
class MenuOwner : public IkqAIChatFloatMenuFormDelegate
{
public:
    void float_menu_copy() override { calls << "copy"; }
    void float_menu_send_to_sheet() override { calls << "send"; }
    void float_menu_shown() override { calls << "shown"; }
    void float_menu_hidden() override { calls << "hidden"; }
    QStringList calls;
};

class ChatListTest : public ChatFixture
{
public:
    TkqMessagesView *make_list(int w = 400, int h = 500)
    {
        // Builds the message list alone, without a pane around it. The tests set sizes themselves
        // and call place_controls before they read positions.
        host = std::make_unique<QWidget>();
        host->resize(w, h);
        list = TkqBaseView::Create<TkqMessagesView>(host.get(), host.get());
        list->setGeometry(0, 0, w, h);
        host->show();
        return list;
    }
    // Lets the delayed show run once the clock passed its time.
    void pass(int ms)
    {
        clock->advance(uint64_t(ms));
        // The delayed calls run on the scheduler's next real tick, which a
        // loaded machine may not give within a short pause: wait for a
        // marker queued behind them.
        auto ran = std::make_shared<bool>(false);
        // The flag is shared with the callback instead of being a local captured by reference. If
        // the wait below gives up first, a callback that runs later still writes to valid memory.
        delay().run([ran] { *ran = true; }, -1);
        run_events_until([&] { return *ran; });
        // The delayed call may itself queue work or cause window events, so both get a turn before
        // the caller looks at the menu.
        run_queued_calls();
        run_events_for(30);
    }
    TAIChatFloatMenuForm *menu_form() { return ai_chat_float_menu_caller().form(); }
    TkqMessagesView *list = nullptr;
};

TEST_F(ChatListTest, ThinkingInAnEmptyListStartsAt25)
{
    make_list();
    list->start_thinking();
    EXPECT_EQ(list->ai_thinking_step(), 0);
    EXPECT_EQ(list->ai_thinking_pos(), 25);
    // 25 is the margin above the first row and 50 the height of the thinking row, 75 together.
    // Once thinking stops, the margin alone remains.
    EXPECT_EQ(list->stacked_height(), 25 + 50);
    clock->advance(500);
    EXPECT_EQ(list->ai_thinking_step(), 1);
    // With the 500 before, 2000 ms have passed. That is four steps of 500, and the count has come
    // round to 0.
    clock->advance(1500);
    EXPECT_EQ(list->ai_thinking_step(), 0);
    list->stop_thinking();
    EXPECT_EQ(list->ai_thinking_step(), -1);
    EXPECT_EQ(list->stacked_height(), 25);
}

TEST_F(ChatListTest, ThinkingPicturesByPPI)
{
    struct Row {
        int ppi;
        const char *name;
    };
    // The rows sit on both sides of each limit: up to 120 the plain picture is used, from 121 to
    // 167 the 1.5x one, and from 168 the 2x one.
    for (const Row row : {Row{96, "ai_thinking2"},
                          Row{120, "ai_thinking2"},
                          Row{121, "ai_thinking2_1.5x"},
                          Row{167, "ai_thinking2_1.5x"},
                          Row{168, "ai_thinking2_2x"}})
        EXPECT_EQ(TkqMessagesView::thinking_picture_name(2, row.ppi), QString::fromLatin1(row.name)) << row.ppi;
}

TEST_F(ChatListTest, TipsWrapAndPushTheNextBubbleDown)
{
    make_list(300, 600);
    list->add_tip("short");
    list->add_tip(QString("a long tip that cannot fit on one line of this narrow list ").repeated(3));
    list->add_message("user", "after", false);
    // Rows get their places here, so positions read before this call would mean nothing.
    list->place_controls();
    const auto &tips = list->painting_tips();
    ASSERT_EQ(tips.size(), 2);
    const int one_line = tips[0]->rect.height();
    const int wrapped = tips[1]->rect.height();
    EXPECT_GT(wrapped, 2 * one_line);
    EXPECT_EQ(tips[0]->rect.top(), 25);
    // The first tip starts at the margin of 25, and a gap of 20 follows each tip. The message then
    // stands 20 below the wrapped tip, whatever height the wrapping gave it.
    EXPECT_EQ(tips[1]->rect.top(), 25 + one_line + 20);
    EXPECT_EQ(tips[1]->rect.left(), 20);
    EXPECT_EQ(list->msgviews().last()->y(), 25 + one_line + 20 + wrapped + 20);
    // A tip has an entry among the bubbles, but that widget stays hidden because the list paints
    // the tip's text itself.
    EXPECT_FALSE(list->msgviews().first()->isVisible());
}

TEST_F(ChatListTest, UserBubblesRightAndOthersLeft)
{
    make_list(400, 600);
    list->add_message("user", "word", false);
    list->add_message("assistant", "word", false);
    list->add_message("user", QString("many words in a long question ").repeated(10), false);
    list->set_left_margin_dec(4);
    list->place_controls();
    const auto &b = list->msgviews();
    EXPECT_EQ(b[0]->x() + b[0]->width(), 400 - 15);
    EXPECT_GE(b[0]->width(), 45);
    EXPECT_GE(b[0]->height(), 55);
    EXPECT_LT(b[0]->width(), 200);
    // The decrement of 4 moves the left edge from 15 to 11 and widens the bubble by the same 4, to
    // 374. Its right edge is thus at 385, exactly where the user's bubbles end.
    EXPECT_EQ(b[1]->x(), 15 - 4);
    EXPECT_EQ(b[1]->width(), 400 + 4 - 30);
    EXPECT_EQ(b[1]->max_width(), 400 + 4 - 30);
    EXPECT_EQ(b[2]->x() + b[2]->width(), 400 - 15);
    EXPECT_LE(b[2]->width(), b[2]->max_width());
    // Bubbles follow each other without a gap, unlike tips, so each one starts where the one above
    // it ends.
    EXPECT_EQ(b[1]->y(), 25 + b[0]->height());
    EXPECT_EQ(b[2]->y(), b[1]->y() + b[1]->height());
    EXPECT_EQ(list->stacked_height(), b[2]->y() + b[2]->height());
}

TEST_F(ChatListTest, DraggingASelectionScrollsAtBothEdges)
{
    make_list(400, 300);
    list->add_message("assistant", QString("line of text\n").repeated(60), false);
    list->place_controls();
    TkqRoundRectChatMsgView *bubble = list->msgviews().first();
    // Makes sure that there is enough to scroll. With a shorter text the offset of 100 set below
    // could not be reached.
    ASSERT_GT(list->max_offset(), 100);
    list->selecting(bubble, true, QPoint(100, 295));
    // The point is 5 above the lower edge of a list 300 high, and the list scrolls until 10 pixels
    // are free below it: 295 + 10 - 300 = 5. A point at 200 already has that room and changes
    // nothing.
    EXPECT_EQ(list->top_offset(), 295 + 10 - 300);
    list->selecting(bubble, true, QPoint(100, 200)); // not near the bottom
    EXPECT_EQ(list->top_offset(), 5);
    list->set_top_offset(100);
    list->selecting(bubble, false, QPoint(100, 10));
    // At the upper edge the wanted room is 20. The point is at 10, so the offset falls by 10, from
    // 100 to 90.
    EXPECT_EQ(list->top_offset(), 100 + 10 - 20);
    list->selecting(bubble, false, QPoint(100, 50)); // not near the top
    EXPECT_EQ(list->top_offset(), 90);
}

TEST_F(ChatListTest, ScrollingHidesTheFloatingMenu)
{
    make_list(400, 300);
    list->add_message("assistant", QString("line of text\n").repeated(60), false);
    list->place_controls();
    MenuOwner owner_a;
    ai_chat_float_menu_caller().show({fmCopy}, QPoint(50, 50), false, false, 400, 400, &owner_a, "a", 0);
    pass(150);
    ASSERT_TRUE(menu_form()->isVisible());
    // The menu is a window of its own and would stay on the screen while the text moves away
    // beneath it, so scrolling has to hide it.
    list->set_top_offset(40);
    EXPECT_FALSE(menu_form()->isVisible());
    EXPECT_EQ(owner_a.calls, QStringList({"shown", "hidden"}));
}

TEST_F(ChatListTest, BubbleSizesAndMenuRules)
{
    make_list(400, 600);
    list->add_message("user", "Hi", false);
    list->add_message("assistant", "Yes", false);
    list->add_tip("a tip");
    list->add_message("assistant", "In the idea page", true);
    list->place_controls();
    const auto &b = list->msgviews();
    // The first bubble ends above 75: it never asks.
    ASSERT_LT(b[0]->y() + b[0]->height(), 75 + 25);
    // A bubble starting at 25 and ending before 100 is less than 75 high, so once moved to 0 it
    // ends above 75. That is too close to the top for a menu, and the request is refused.
    list->msgviews()[0]->move(b[0]->x(), 0);
    EXPECT_LT(b[0]->y() + b[0]->height(), 75);
    EXPECT_FALSE(b[0]->request_float_menu());
    EXPECT_TRUE(b[1]->request_float_menu());
    EXPECT_FALSE(b[2]->request_float_menu());
    struct Row {
        int index;
        TkqAIChatFloatMenuItems items;
    };
    // A user's message can be copied, an answer can also be sent to the sheet, a tip offers
    // nothing, and the answer added with true, for the idea page, can just be copied.
    for (const Row &row : {Row{0, {fmCopy}}, Row{1, {fmCopy, fmSendToSheet}}, Row{2, {}}, Row{3, {fmCopy}}})
        EXPECT_EQ(b[row.index]->menu_items(), row.items) << row.index;
}

TEST_F(ChatListTest, TheSameKeyShowsOnceAfter150ms)
{
    MenuOwner a;
    auto &caller = ai_chat_float_menu_caller();
    caller.show({fmCopy, fmSendToSheet}, QPoint(100, 100), false, false, 500, 900, &a, "g1", 0);
    pass(100);
    // Asking again with the same key must not start the delay anew. 100 + 40 = 140 ms is still too
    // early and 10 more complete the 150. A restarted delay would end at 250.
    caller.show({fmCopy, fmSendToSheet}, QPoint(100, 100), false, false, 500, 900, &a, "g1", 0);
    pass(40);
    EXPECT_FALSE(caller.form()->isVisible());
    pass(10);
    EXPECT_TRUE(caller.form()->isVisible());
    // The menu for this key is already up, so the request is ignored and the owner hears no second
    // "shown".
    caller.show({fmCopy, fmSendToSheet}, QPoint(100, 100), false, false, 500, 900, &a, "g1", 0);
    pass(200);
    EXPECT_EQ(a.calls, QStringList({"shown"}));
    EXPECT_EQ(caller.form()->m_cur_key, TkqAIChatFloatMenuCaller::make_key(QPoint(100, 100), false, false, 500, "g1"));
    // The key is made of the name, the base point, the two side flags and the right limit. The
    // lower limit, the items and the delegate are not part of it.
    EXPECT_EQ(caller.form()->m_cur_key, "g1_100,100_0_0_500");
}

TEST_F(ChatListTest, AnotherBubbleWithin150msReplacesTheRequest)
{
    MenuOwner a, b;
    auto &caller = ai_chat_float_menu_caller();
    caller.show({fmCopy}, QPoint(100, 100), false, false, 500, 900, &a, "ga", 0);
    pass(100);
    // The new key takes the place of the waiting one and starts its own 150 ms. At 200 ms the
    // first request would long be due but is gone, and the second is due at 250, so the menu
    // appears with the next 60.
    caller.show({fmCopy, fmSendToSheet}, QPoint(100, 300), false, false, 500, 900, &b, "gb", 0);
    pass(100);
    EXPECT_FALSE(caller.form()->isVisible());
    pass(60);
    EXPECT_TRUE(caller.form()->isVisible());
    EXPECT_TRUE(a.calls.isEmpty());
    EXPECT_EQ(b.calls, QStringList({"shown"}));
    EXPECT_EQ(caller.form()->m_delegate, &b);
    // Its buttons call back into the shown bubble.
    caller.form()->send_button()->click();
    caller.form()->copy_button()->click();
    EXPECT_EQ(b.calls, QStringList({"shown", "send", "copy"}));
}

TEST_F(ChatListTest, PlacementClamps)
{
    const QSize size(120, 40);
    struct Row {
        QPoint base;
        bool left, top;
        int max_x, max_y, min_x;
        QPoint expected;
    };
    // With left and top false the strip ends at the base point and stands 12 above it: 300 - 120 =
    // 180 and 200 - 12 = 188. With both true it starts at the point itself. The limits then push
    // it back: 450 + 120 would pass 500, so x becomes 380, and 880 + 40 would pass 900, so y
    // becomes 860.
    const Row rows[] = {
        {{300, 200}, false, false, 500, 900, 0, {180, 200 - 12}},
        {{300, 200}, true, true, 500, 900, 0, {300, 200}},
        {{450, 200}, true, true, 500, 900, 0, {380, 200}},
        {{300, 880}, true, true, 500, 900, 0, {300, 860}},
        {{300, 890}, false, false, 500, 900, 0, {180, 860}},
        // A pane narrower than the strip: its left edge holds, not the editor's side.
        {{300, 200}, false, false, 500, 900, 250, {250, 188}},
        {{300, 200}, true, true, 340, 900, 260, {260, 200}},
    };
    // In the last row the limits contradict each other: 340 - 120 = 220 lies left of the minimum
    // of 260. The left limit wins, so the strip starts at 260 and may reach past the right one.
    for (const Row &row : rows)
        EXPECT_EQ(
            TkqAIChatFloatMenuCaller::place_window(size, row.base, row.left, row.top, row.max_x, row.max_y, row.min_x),
            row.expected)
            << row.base.x() << "," << row.base.y();
}

TEST_F(ChatListTest, ADestroyedBubbleLeavesNoWindow)
{
    make_list(400, 600);
    list->add_message("user", "q", false);
    list->add_message("assistant", QString("answer text\n").repeated(5), false);
    list->place_controls();
    TkqRoundRectChatMsgView *bubble = list->msgviews().last();
    ASSERT_TRUE(bubble->request_float_menu());
    auto &caller = ai_chat_float_menu_caller();
    // Between the request and the show the caller remembers the bubble by pointer. A bubble
    // destroyed in that time has to withdraw its request, or the delayed show would use a dead
    // widget.
    EXPECT_EQ(caller.pending_delegate(), bubble);
    list->clear(); // destroyed while pending
    pass(200);
    EXPECT_FALSE(caller.form()->isVisible());

    list->add_message("assistant", QString("answer text\n").repeated(5), false);
    list->place_controls();
    bubble = list->msgviews().last();
    // Moved down so that the bubble surely ends below 75 and is allowed to ask for the menu.
    bubble->move(bubble->x(), 100);
    ASSERT_TRUE(bubble->request_float_menu());
    pass(200);
    ASSERT_TRUE(caller.form()->isVisible());
    EXPECT_TRUE(bubble->watching());
    list->clear(); // destroyed while shown
    // Checked without passing time: the destruction itself hides the menu and clears its delegate,
    // so a click can't reach the dead bubble.
    EXPECT_FALSE(caller.form()->isVisible());
    EXPECT_EQ(caller.form()->m_delegate, nullptr);
}

TEST_F(ChatListTest, TheMenuOfAnAnswerShowsBelowItsLastLine)
{
    make_list(400, 600);
    list->add_message("assistant", QString("answer text\n").repeated(5) + "the last line", false);
    list->place_controls();
    TkqRoundRectChatMsgView *bubble = list->msgviews().last();
    bubble->move(bubble->x(), 100);
    ASSERT_TRUE(bubble->request_float_menu());
    pass(200);
    auto &caller = ai_chat_float_menu_caller();
    ASSERT_TRUE(caller.form()->isVisible());
    // The menu is a separate window, so the end of the text is turned into screen coordinates
    // before the two are compared.
    const int text_bottom = bubble->view()->mapToGlobal(QPoint(0, bubble->view()->height())).y();
    EXPECT_GE(caller.form()->y(), text_bottom);
    list->clear();
}

// A chat pane narrower than the Copy / Send to Sheet strip, with the editor to
// its left: the strip starts at the pane's left edge, not over the editor.
TEST_F(ChatListTest, TheStripOfANarrowPaneStaysInsideIt)
{
    host = std::make_unique<QWidget>();
    host->resize(500, 500);
    list = TkqBaseView::Create<TkqMessagesView>(host.get(), host.get());
    // The list covers x from 380 to 500 in the host, and the free space on its left stands for the
    // editor.
    list->setGeometry(380, 0, 120, 500);
    host->show();
    list->add_message("assistant", QString("answer text\n").repeated(5), false);
    list->place_controls();
    TkqRoundRectChatMsgView *bubble = list->msgviews().last();
    bubble->move(bubble->x(), 100);
    ASSERT_TRUE(bubble->request_float_menu());
    pass(200);
    ASSERT_TRUE(menu_form()->isVisible());
    const int pane_left = list->mapToGlobal(QPoint(0, 0)).x();
    // Ending at the bubble's right edge, it would reach over the editor.
    ASSERT_LT(bubble->mapToGlobal(QPoint(bubble->width(), 0)).x() - menu_form()->width(), pane_left);
    EXPECT_GE(menu_form()->x(), pane_left);
    // Destroying the bubble takes the menu down before the test ends.
    list->clear();
}

TEST_F(ChatListTest, CopyOnlyMakesANarrowerWindowAndTheFocusStays)
{
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    run_events_for(10);
    // What counts is that the focus is the same before and after. Showing the menu must not take
    // the caret away from the text someone is typing.
    QWidget *focus = QApplication::focusWidget();
    MenuOwner a, b;
    auto &caller = ai_chat_float_menu_caller();
    caller.show({fmCopy, fmSendToSheet}, QPoint(300, 300), false, false, 900, 900, &a, "two", 0);
    pass(160);
    const int both = caller.form()->width();
    ASSERT_TRUE(caller.form()->isVisible());
    EXPECT_TRUE(caller.form()->send_button()->isVisible());
    caller.show({fmCopy}, QPoint(300, 300), false, false, 900, 900, &b, "one", 0);
    // 160 ms is just past the delay of 150. The second key takes over the same window, so the
    // first owner gets "hidden" and the window shrinks to the one button left.
    pass(160);
    EXPECT_LT(caller.form()->width(), both);
    EXPECT_FALSE(caller.form()->send_button()->isVisible());
    EXPECT_EQ(caller.form()->height(), 3 + 30 + 2);
    // Apart from the button the width is made of fixed margins: 2 + 2 + 2 + 1 = 7 pixels more than
    // the button.
    EXPECT_EQ(caller.form()->width(), 2 + caller.form()->copy_button()->width() + 2 + 2 + 1);
    EXPECT_EQ(QApplication::focusWidget(), focus);
    EXPECT_EQ(a.calls, QStringList({"shown", "hidden"}));
}

TEST_F(ChatListTest, SendToSheetSendsTheSelectionElseTheWhole)
{
    make_list(400, 600);
    QStringList sent;
    list->m_on_send_text = [&](QObject *, const QString &text) { sent << text; };
    list->add_message("assistant", "first **line**\nsecond", false);
    list->place_controls();
    TkqRoundRectChatMsgView *bubble = list->msgviews().first();
    bubble->float_menu_send_to_sheet();
    const RtDocument &doc = bubble->view()->document();
    // Positions here count from 1. "**line**" starts at index 6 of the text and is 8 characters
    // long, so the bounds are 7 and 15. The marks are sent with the word, so the formatting
    // survives.
    bubble->view()->set_selection_bounds(pos_to_item(doc, 7), pos_to_item(doc, 15), false, false);
    bubble->float_menu_send_to_sheet();
    EXPECT_EQ(sent, QStringList({"first **line**\nsecond", "**line**"}));
    // Copy without a selection takes the whole message.
    bubble->view()->deselect();
    bubble->float_menu_copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "first **line**\nsecond");
}

// A loaded chat of answers with lists, code, quotes and a table, and short
// questions.
TkqDictArray long_chat(int count)
{
    TkqDictArray log;
    // Even entries are questions and odd ones answers, so sizes vary a lot and a wrong height
    // shifts what comes below it.
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        QString text = user ? QStringLiteral("Question %1 about the harbour?").arg(i)
                            : QStringLiteral("## Answer %1\nThe **weather** turns first and the people follow, "
                                             "long enough to wrap in a narrow list.\n- the keeper\n  - his lamp\n"
                                             "1. Wind\n`` storm = build(up)\n> Every harbour is a promise.")
                                  .arg(i);
        // Index 7 is odd, so the one table ends up in an answer.
        if (i == 7)
            text += QStringLiteral("\n[table]|a|b|\n|-|-|\n|1|2|");
        log.append(std::make_shared<TkqDict>(
            TkqDict{{"role", user ? QStringLiteral("user") : QStringLiteral("assistant")}, {"content", text}}));
    }
    return log;
}

TEST_F(ChatListTest, BubblesFarFromSightKeepTheSizeTheirViewGives)
{
    const TkqDictArray log = long_chat(40);
    make_list(400, 300);
    list->set_messages(log, false);
    list->place_controls();
    // The second width makes the texts wrap anew, so sizes remembered from the first one would be
    // caught.
    for (const int w : {400, 260}) {
        list->setGeometry(0, 0, w, 300);
        list->place_controls();
        const auto &bubbles = list->msgviews();
        int y = 25;
        int with_view = 0;
        for (int i = 0; i < bubbles.size(); ++i) {
            // A bubble of its own always lays its text out in its own view.
            auto *alone = TkqBaseView::Create<TkqRoundRectChatMsgView>(host.get(), host.get());
            alone->set_max_width(bubbles[i]->max_width());
            alone->load_content(log[i]->value("content"), log[i]->value("role"), false);
            EXPECT_EQ(bubbles[i]->size(), alone->size()) << w << " " << i;
            // Deleted in each round, since the host would otherwise keep the extra bubbles until
            // the end of the test.
            delete alone;
            EXPECT_EQ(bubbles[i]->y(), y - list->top_offset()) << w << " " << i;
            y += bubbles[i]->height();
            // A bubble keeps its text view within one list height of the visible part, above or
            // below. In a list 300 high, one starting at 599 keeps it and one starting at 600 does
            // not.
            const bool near = bubbles[i]->y() < 2 * 300 && bubbles[i]->y() + bubbles[i]->height() > -300;
            EXPECT_EQ(bubbles[i]->text_kept(), near) << w << " " << i;
            with_view += bubbles[i]->text_kept() ? 1 : 0;
        }
        EXPECT_EQ(list->stacked_height(), y);
        EXPECT_LT(with_view, bubbles.size() / 2);
        // Scrolled to the end: the last bubbles get their views, the first
        // lose theirs, and nothing moves.
        const QSize last_size = bubbles.last()->size();
        list->set_top_offset(list->max_offset());
        EXPECT_TRUE(bubbles.last()->text_kept());
        EXPECT_FALSE(bubbles.first()->text_kept());
        EXPECT_EQ(bubbles.last()->size(), last_size);
        // Sizes have to hold whether or not a view exists. If the total changed as views come and
        // go, the text would jump while scrolling.
        EXPECT_EQ(list->stacked_height(), y);
        EXPECT_EQ(bubbles.last()->view()->get_content(), log.last()->value("content"));
        list->set_top_offset(0);
    }
}

TEST_F(ChatListTest, ASelectionKeepsItsViewAndAFarBubbleStillCopies)
{
    const TkqDictArray log = long_chat(40);
    make_list(400, 300);
    list->set_messages(log, false);
    list->place_controls();
    TkqRoundRectChatMsgView *selected = list->msgviews()[2];
    const RtDocument &doc = selected->view()->document();
    // Positions 1 to 9 cover the first eight characters, the word "Question".
    selected->view()->set_selection_bounds(pos_to_item(doc, 1), pos_to_item(doc, 9), false, false);
    // The first scroll also drops the menu the selection asked for.
    list->set_top_offset(list->max_offset());
    // The menu request is gone after the first scroll, so in this second one the selection is the
    // sole reason left for keeping the view.
    list->set_top_offset(list->max_offset() - 1);
    ASSERT_TRUE(selected->text_kept());
    EXPECT_EQ(selected->view()->get_selected_content(), "Question");
    selected->view()->deselect();
    // Without the selection nothing protects the view any more, and the next scroll lets it go.
    list->set_top_offset(list->max_offset());
    EXPECT_FALSE(selected->text_kept());

    TkqRoundRectChatMsgView *far = list->msgviews()[3];
    ASSERT_FALSE(far->text_kept());
    // The bubble has no view at this moment, yet the copy must still give the complete message,
    // character for character.
    far->float_menu_copy();
    EXPECT_EQ(QApplication::clipboard()->text(), log[3]->value("content"));
}

} // namespace chat_list_test
