// The slash palette: what it draws by the editor's flags, its keys,
// clicks and mouse, and the palette in a real editor.
#include "windows_fixture.h"

#include "editor/rv_editor.h"

#include <QtTest/QTest>

namespace insight_form_test {

// Drives the palette directly, without an editor: the tests call its key methods or click on it,
// and owner records the features it runs. The form keeps a pointer to owner, so it is freed first.
class InsightFormTest : public AIWindowsFixture
{
public:
    void SetUp() override
    {
        AIWindowsFixture::SetUp();
        form = std::make_unique<TInsightForm>(nullptr, &owner);
    }
    void TearDown() override
    {
        form.reset();
        AIWindowsFixture::TearDown();
    }
    // The rows above the grid.
    QStringList ai_rows() const
    {
        QStringList rows;
        for (const QString &name : form->area_names()) {
            // The grid's names follow the AI rows and begin with "kb_", so the first of them ends
            // the list.
            if (name.startsWith(QLatin1String("kb_")))
                break;
            rows.append(name);
        }
        return rows;
    }
    QPoint centre_of(const QString &name) const
    {
        for (const TkqItemRectRec &area : form->item_areas())
            if (area.name == name)
                return area.rect.center();
        // A missing name marks the test as failed but does not stop it. The caller goes on with
        // the point (0, 0).
        ADD_FAILURE() << "no area " << name.toStdString();
        return {};
    }

    RecordingPaletteOwner owner;
    std::unique_ptr<TInsightForm> form;
};

// Each row shows the palette with one set of flags, compares the rows above the grid, then opens
// the selected root and compares its submenu.
TEST_F(InsightFormTest, TheFlagsChooseTheAIRowsAndTheRootsSubmenu)
{
    struct Row {
        const char *name;
        bool at_empty, full_empty, enough;
        QStringList top;
        QStringList opened;
    };
    const QStringList full_root = get_ai().subitems().value(QStringLiteral("nivra_ai"));
    const Row rows[] = {
        {"enough text", false, false, true, {"nivra_ai", "ai_polish", "ai_changetone", "ai_review"}, full_root},
        {"an empty sheet", false, true, false, {"nivra_ai", "ai_brainstorm", "ask_ai"}, {"ai_brainstorm", "ask_ai"}},
        {"only headings before the caret",
         true,
         false,
         true,
         {"nivra_ai", "ai_brainstorm", "ask_ai", "ai_polish"},
         get_ai().subitems().value(QStringLiteral("nivra_ai_at_empty"))},
        {"a little text", false, false, false, {"nivra_ai", "ask_ai", "ai_polish", "ai_changetone"}, full_root},
    };
    // value() gives an empty list for an unknown key, so the size is checked before the list is
    // used as the expected result.
    ASSERT_EQ(full_root.size(), 11);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        form->show_noactive(row.at_empty, row.full_empty, row.enough);
        EXPECT_EQ(ai_rows(), row.top);
        // The grid and what follows it add the same 22 areas whatever the flags are, so four AI
        // rows make 26 areas in all.
        EXPECT_EQ(form->area_names().size(), row.top.size() + 17 + 5);
        EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("nivra_ai"));
        // The root is selected when the palette opens, so confirming opens its submenu. The
        // submenu takes the place of all the areas and starts at its first row.
        form->key_confirm();
        EXPECT_EQ(form->area_names(), row.opened);
        EXPECT_EQ(form->cur_selected_feature(), row.opened.first());
        form->hide();
    }
}

TEST_F(InsightFormTest, WhileTheChatWaitsChatFeaturesAreOutOfReach)
{
    owner.chat_waits = true;
    // These flags give the rows nivra_ai, ai_brainstorm, ask_ai and ai_polish, which puts the two
    // disabled ones between two usable ones.
    form->show_noactive(true, false, true);
    const QStringList disabled = form->disabled_items();
    EXPECT_TRUE(disabled.contains(QStringLiteral("ask_ai")));
    EXPECT_TRUE(disabled.contains(QStringLiteral("ai_brainstorm")));
    EXPECT_FALSE(disabled.contains(QStringLiteral("ai_polish")));

    // The arrows pass over them.
    form->key_down();
    // One step down goes from the first row to the fourth, and one step up goes all the way back.
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("ai_polish"));
    form->key_up();
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("nivra_ai"));

    // A click on one does nothing; Polish & Refine still opens and runs.
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, centre_of(QStringLiteral("ask_ai")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(owner.done.isEmpty());
    form->key_down();
    form->key_confirm();
    // The stored submenu also has entries that begin with '-'. They are no areas of the palette,
    // so the filter takes them out before comparing.
    EXPECT_EQ(form->area_names(),
              get_ai().subitems().value(QStringLiteral("ai_polish")).filter(QRegularExpression("^[^-]")));
    // The second confirm runs the first entry of the submenu, which also closes the palette.
    form->key_confirm();
    EXPECT_EQ(owner.done, QStringList{QStringLiteral("ai_polish_light")});
    EXPECT_FALSE(form->isVisible());

    // In the root's submenu the chat-result features are drawn disabled and
    // Enter on them does nothing.
    form->show_noactive(false, false, false);
    form->key_confirm();
    for (const char *name : {"ask_ai", "ai_brainstorm", "ai_review", "ai_fixspelling", "chat_shendu"})
        EXPECT_TRUE(form->disabled_items().contains(QString::fromLatin1(name))) << name;
    form->key_end();
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("ai_translate"));
    // Emptied so that the check after the click speaks for that click alone.
    owner.done.clear();
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, centre_of(QStringLiteral("ai_review")));
    EXPECT_TRUE(owner.done.isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(InsightFormTest, EscClosesOneLevelAtATime)
{
    form->show_noactive(false, false, true);
    form->key_down(); // ai_polish
    form->key_right();
    // An open submenu is one entry on the stack. Cancelling takes it off and selects the row it
    // was opened from.
    ASSERT_EQ(form->menus_stack().size(), 1);
    form->key_cancel();
    EXPECT_TRUE(form->menus_stack().isEmpty());
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("ai_polish"));
    EXPECT_TRUE(form->isVisible());
    // The root's own submenu returns to the root.
    form->show_noactive(false, true, false);
    form->key_confirm();
    form->key_cancel();
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("nivra_ai"));
    form->key_cancel();
    EXPECT_FALSE(form->isVisible());
    // Closing by Esc, from whatever level, has run no feature.
    EXPECT_TRUE(owner.done.isEmpty());
}

TEST_F(InsightFormTest, WithoutAIRowsThePaletteStartsAtTheGrid)
{
    // Set before the palette is shown, since the rows are read right after showing.
    form->set_hide_ai(true);
    form->show_noactive(false, false, true);
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("kb_heading1"));
    EXPECT_EQ(form->area_names().first(), QStringLiteral("kb_heading1"));
    // End goes first to move the selection away. Home pressed on the first cell would prove
    // nothing.
    form->key_end();
    form->key_home();
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("kb_heading1"));
    // A grid cell runs at once.
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, centre_of(QStringLiteral("kb_bold")));
    EXPECT_EQ(owner.done, QStringList{QStringLiteral("kb_bold")});
    EXPECT_FALSE(form->isVisible());
}

TEST_F(InsightFormTest, TheFirstMouseMoveOnlyRecordsThePosition)
{
    form->show_noactive(false, false, true);
    // The first move is taken as a starting point, so the row selected on opening stays although
    // the pointer is over another one. The second move selects the row under it.
    QTest::mouseMove(form.get(), centre_of(QStringLiteral("ai_review")));
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("nivra_ai"));
    QTest::mouseMove(form.get(), centre_of(QStringLiteral("ai_changetone")));
    EXPECT_EQ(form->cur_selected_feature(), QStringLiteral("ai_changetone"));
    EXPECT_TRUE(form->mouse_moving());
    // A key takes over from the mouse and ends the moving state.
    form->key_down();
    EXPECT_FALSE(form->mouse_moving());
}

// ---- In a real editor ----

class PaletteInEditorTest : public AIWindowsFixture
{
public:
    void SetUp() override
    {
        AIWindowsFixture::SetUp();
        editor = std::make_unique<TkqRVEditor>(nullptr);
        editor->resize(700, 500);
        editor->theme_changed();
        host = std::make_shared<PaletteEditorHost>();
        host->editor = editor.get();
        editor->set_delegate(host);
        editor->show();
        editor->activateWindow();
        editor->setFocus();
        // Focus and active window are checked in these tests, and key presses go to the editor, so
        // nothing starts until its window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }
    void TearDown() override
    {
        // The editor goes first, and the events its closing has queued are run before the base
        // fixture is taken down.
        editor.reset();
        run_events_for(10);
        AIWindowsFixture::TearDown();
    }
    // May be null while the editor has no palette, so the tests check it before use.
    TInsightForm *palette() { return insight_form_window(editor->insight_form()); }
    // Puts the caret at the end with an empty selection, types the slash as a real key press, and
    // runs the queued calls so that what the key set off has happened before the test looks.
    void type_slash()
    {
        editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
        QTest::keyClick(editor.get(), '/');
        run_queued_calls();
    }

    std::unique_ptr<TkqRVEditor> editor;
    std::shared_ptr<PaletteEditorHost> host;
};

TEST_F(PaletteInEditorTest, ASlashShowsThePaletteWhileTheEditorKeepsTheKeyboard)
{
    // Long enough to count as enough text, so the palette offers the rows for changing tone and
    // review, as in the first row of the flags test.
    editor->load_content(QString(600, QChar('a')) + QLatin1Char(' '));
    type_slash();
    TInsightForm *form = palette();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->area_names().mid(0, 4), (QStringList{"nivra_ai", "ai_polish", "ai_changetone", "ai_review"}));
    EXPECT_EQ(QApplication::focusWidget(), editor.get());
    EXPECT_EQ(QApplication::activeWindow(), editor.get());
    // The flag keeps the window system from giving the palette the keyboard. The click below
    // checks the same by its effect.
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // A click on the palette (a row with a submenu) leaves them too.
    QTest::mouseClick(form, Qt::LeftButton, {}, form->item_areas().at(1).rect.center());
    EXPECT_EQ(form->menus_stack().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), editor.get());
    EXPECT_EQ(QApplication::activeWindow(), editor.get());

    // Keys reach it through the editor.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->menus_stack().isEmpty());
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(PaletteInEditorTest, AnEmptySheetOffersTheTwoEmptySheetFeatures)
{
    // A sheet with nothing but a line break still counts as empty.
    editor->load_content(QStringLiteral("\n"));
    type_slash();
    ASSERT_NE(palette(), nullptr);
    EXPECT_EQ(palette()->area_names().mid(0, 3), (QStringList{"nivra_ai", "ai_brainstorm", "ask_ai"}));
    // Return is sent to the editor and yet opens the root's submenu, so the palette gets the key
    // while it is shown.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(palette()->area_names(), (QStringList{"ai_brainstorm", "ask_ai"}));
}

TEST_F(PaletteInEditorTest, AGridCellFormatsTheSheet)
{
    editor->load_content(QStringLiteral("\n"));
    type_slash();
    ASSERT_NE(palette(), nullptr);
    // nivra_ai, two features, then the grid: bold is on its second line.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(editor.get(), Qt::Key_Down);
    EXPECT_EQ(palette()->cur_selected_feature(), QStringLiteral("kb_bold"));
    QTest::keyClick(editor.get(), Qt::Key_Return);
    run_queued_calls();
    // The typed slash is gone, and the bold marks stand on the second line, where it was typed.
    EXPECT_EQ(editor->get_content(), QStringLiteral("\n****"));
    EXPECT_FALSE(palette()->isVisible());
}

TEST_F(PaletteInEditorTest, APolishLeafQueuesARequest)
{
    // One short paragraph is not enough text, so ask_ai comes before ai_polish in the rows.
    editor->load_content(QStringLiteral("A first paragraph with enough words in it to be polished.\n\n"));
    type_slash();
    ASSERT_NE(palette(), nullptr);
    // Nivra AI, Ask AI, Polish & Refine.
    QTest::keyClick(editor.get(), Qt::Key_Down);
    QTest::keyClick(editor.get(), Qt::Key_Down);
    EXPECT_EQ(palette()->cur_selected_feature(), QStringLiteral("ai_polish"));
    // Right opens the submenu with its first entry selected, and Return runs that entry.
    QTest::keyClick(editor.get(), Qt::Key_Right);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    run_queued_calls();
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("ai_polish_light")});
    // The one command leaves one request key and a row in the ai table. The row's type is the
    // short "polish", not the full name of the command.
    ASSERT_EQ(host->keys.size(), 1);
    EXPECT_FALSE(host->keys[0].isEmpty());
    EXPECT_EQ(db_query(db().connection(), QStringLiteral("SELECT type FROM ai")).value(0).value(0),
              QStringLiteral("polish"));
}

} // namespace insight_form_test
