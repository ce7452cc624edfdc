// Pictures of the chat pane in Light and Dark, written into build/ai/chat/
// for a look: the new-chat page, a conversation with every kind of line, a
// selection with its menu, the idea page's chat and the locked pane.
#include "chat_fixture.h"

#include "core/tests/event_loop_wait.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "platform/richview/positions.h"

#include <QtGui/QPainter>

namespace chat_screenshot_test {

// Each name is used both to set the theme and as the ending of the picture's file name, so the two
// passes don't overwrite each other.
const char *const kChatShotThemes[] = {"light", "dark"};

// The cells are listed row by row: index i goes to row i / 3 and column i % 3, so "**Bo**" at
// index 7 lands in row 2, column 1. The list must keep nine entries for the 3 by 3 table.
QString chat_shot_table()
{
    TkqTable t;
    t.set_size(3, 3);
    const QStringList cells = {"Plan", "Owner", "When", "Draft", "Ann", "Monday", "Review", "**Bo**", "Friday"};
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / 3, i % 3, cells[i]);
    t.set_has_row_header(true);
    return QString(TABLE_PREFIX) + t.get_table_text() + QLatin1Char(']');
}

QString chat_shot_answer()
{
    // The table must stand on a line of its own, so the text before it ends with a line break and
    // the text after it begins with one.
    return QStringLiteral("# A plan for the week\n"
                          "Start with **one clear goal**, then *small steps*. Keep ==notes== and drop ~~extras~~.\n"
                          "- Write every morning\n"
                          "  - 300 words\n"
                          "    - no editing\n"
                          "  - a title last\n"
                          "- Read in the evening\n"
                          "1. Outline\n"
                          "2. Draft\n"
                          "3. Polish with `grep -n`\n"
                          "`` for day in week:\n"
                          "``     write(day)\n"
                          "`` print('done')\n"
                          "> Done is better than perfect.\n"
                          "---\n") +
           chat_shot_table() + QStringLiteral("\nSee https://example.com for more.");
}

class ChatShots : public ChatFixture
{
public:
    // The overlay scroll bars fade on the kit's clock: let them settle.
    QImage settled(QWidget *w)
    {
        clock->advance(3000);
        run_events_for(10);
        return w->grab().toImage();
    }
    void shoot(const QString &name, const QImage &image)
    {
        // A failed assertion leaves only this helper. The test goes on and still makes the
        // remaining pictures.
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(image.save(shots_dir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Stores the commands, sheets and chats that both themes share, so it runs once, before the
    // loop.
    void setup_sheets()
    {
        get_ai().save_presets(QStringLiteral(
            R"([{"for_empty": 1, "ai_type": "my_outline", "text": "Outline an article on this idea", "command": "Outline It"},)"
            R"( {"for_empty": 1, "ai_type": "my_list", "text": "Give me ten headline ideas", "command": "Headlines"},)"
            R"( {"for_empty": 1, "ai_type": "my_words", "text": "Explain it to a child", "command": "Explain"}])"));
        // Waits until the saved presets are known as commands, since the new-chat page is pictured
        // right afterwards.
        run_events_until([] { return get_ai().is_command(QStringLiteral("Headlines")); });
        add_sheet("new", "An idea");
        add_sheet("chat", "A sheet about writing habits and how to keep them going.");
        add_sheet("tavlo", "idea page");
        // The extra argument leaves a request pending on this chat, which gives the conversation
        // its thinking row. The other chat is stored without one.
        store_chat("chat", log_of({{"user", "How do I write every day?"}, {"assistant", chat_shot_answer()}}), "req-9");
        store_chat("tavlo",
                   log_of({{"user", "Three names for a cafe"},
                           {"assistant", "1. Bean There\n2. Brew Haven\n3. Daily Grind"}}));
    }
};

TEST_F(ChatShots, PaneInLightAndDark)
{
    setup_sheets();
    for (const char *theme : kChatShotThemes) {
        const QString t = QString::fromLatin1(theme);
        // The theme and its images are switched before the pane is made, so that the pane is built
        // with the right colours from the start.
        colors().set_theme_silently(t);
        images().reload_for_theme();
        make_pane(420, 900);
        // The main panel's colour for the side panes.
        pane->set_color(colors().library_background());
        pane->theme_changed();
        pane->set_sheet("new", QString(), false);
        shoot("chat_new_" + t, settled(pane));

        pane->set_sheet("chat", QString(), false);
        // A tip after the answer, and the thinking row of the pending key.
        pane->send_request("ai_fixspelling", QString(), "/Fix Spelling & Grammar");
        // Too soon: the throttle's tip.
        pane->send_request("ai_fixspelling", QString(), "/again");
        now_ms += 5000;
        run_queued_calls();
        TkqMessagesView *list = pane->messages_view();
        // The conversation may be taller than the pane, so it is pictured once from the top and
        // once scrolled to its end.
        list->set_top_offset(0);
        shoot("chat_conversation_top_" + t, settled(pane));
        list->set_top_offset(list->max_offset());
        shoot("chat_conversation_end_" + t, settled(pane));

        // A selection in the answer with its menu beside it.
        list->set_top_offset(0);
        // View 0 is the user's question and view 1 the answer.
        TkqRoundRectChatMsgView *answer = list->msgviews().at(1);
        const RtDocument &doc = answer->view()->document();
        // Position 30 lies in the word "with" on the second line and 120 in the first bullet, so
        // the selection crosses a line end and several kinds of marks.
        answer->view()->set_selection_bounds(pos_to_item(doc, 30), pos_to_item(doc, 120), false, false);
        clock->advance(200);
        run_events_for(40);
        // The plain grab is used in place of settled(), whose long jump of the clock is not wanted
        // while the menu is up.
        QImage shot = pane->grab().toImage();
        TAIChatFloatMenuForm *menu = ai_chat_float_menu_caller().form();
        // The menu is a window of its own and is missing from the pane's grab, so it is painted in
        // at its place on the screen. If it is not showing, the picture is saved without it and
        // the test does not fail.
        if (menu->isVisible()) {
            QPainter p(&shot);
            p.drawImage(pane->mapFromGlobal(menu->pos()), menu->grab().toImage());
        }
        shoot("chat_selection_menu_" + t, shot);
        // Hidden before the sheet changes, so that the menu does not stay over from one picture to
        // the next.
        ai_chat_float_menu_caller().force_hide();

        pane->set_sheet("tavlo", QString(), false);
        shoot("chat_tavlo_" + t, settled(pane));
        // The same chat as before, now with the last argument true, which gives the locked pane.
        pane->set_sheet("chat", QString(), true);
        shoot("chat_locked_" + t, settled(pane));
        // Drops this pass's window before the next theme builds its own.
        host.reset();
    }
    // The theme and the images are shared by the whole program, so they are put back for the tests
    // that run later.
    colors().set_theme_silently(QStringLiteral("light"));
    images().reload_for_theme();
}

} // namespace chat_screenshot_test
