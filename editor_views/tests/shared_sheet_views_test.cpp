// Views of one sheet (the main window's editor and sheet windows) share one
// object: typing in turn in them, with saves and uploads between, keeps
// every word in the one row; a view that has not caught up with another's
// words yet takes them before its own edit.

#include "editor_views/tests/editor_form_fixture.h"
#include "editor_views/tests/editor_view_fixture.h"

#include "library/external_sheet.h"
#include "library/sheet.h"
#include "library/sheets.h"

#include <QtCore/QTemporaryDir>

namespace shared_sheet_views_test {

using namespace editor_form_fixture;

class SharedSheetViews : public EditorFormTest
{
protected:
    void TearDown() override
    {
        delete main_view;
        main_view = nullptr;
        EditorFormTest::TearDown();
    }

    // The main window's editor on the listed sheet.
    TkqEditorView *open_in_main(const QString &guid)
    {
        if (!main_view) {
            main_view = TkqBaseView::Create<TkqEditorView>(&main, &main);
            main_view->set_delegate(&main_host);
            main_view->setGeometry(0, 0, main.width(), main.height());
            main_view->show();
        }
        sheets().set_cur_selected_sheets({guid}, true);
        main_view->selected_sheets();
        run_events_for(5);
        return main_view;
    }

    // A second window on the sheet, made as the navigation manager makes
    // one; the test frees it.
    static TEditorForm *extra_window(const QString &guid)
    {
        auto *form = new TEditorForm();
        form->init_with_sheet(guid);
        form->show();
        run_events_until([form] { return form->loaded() && !form->editor_view()->editor_loading(); });
        return form;
    }

    static void switch_to(QWidget *window)
    {
        window->activateWindow();
        activate(window);
    }

    // The writer switches to the view's window and types at the end of it.
    void type_at_end_in(TkqEditorView *view, const QString &words)
    {
        switch_to(view->window());
        if (view == main_view)
            main_view->form_activate();
        TkqRVEditor *editor = view->editor();
        editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
        editor->insert_text(words);
        run_events_for(5);
    }

    static int sheet_rows() { return scalar("SELECT count(*) FROM sheets").toInt(); }

    // Types in one view, then the other, twice, the window left (and the
    // sheet saved) after each turn; an upload after each save marks the row
    // as the cloud's, so a save from an older text would become a copy.
    void type_in_turn(TkqEditorView *one, TkqEditorView *two)
    {
        const int rows = sheet_rows();
        for (const auto &[view, words] : {std::pair{one, " one1"}, {two, " two1"}, {one, " one2"}, {two, " two2"}}) {
            type_at_end_in(view, words);
            if (view == main_view)
                main_view->form_deactivate();
            switch_to(view == one ? two->window() : one->window());
            ASSERT_FALSE(one->current_sheet()->modified() || two->current_sheet()->modified());
            exec("UPDATE sheets SET need_sync_content = 0 WHERE guid = 'A'");
        }
        EXPECT_EQ(field("A"), "first one1 two1 one2 two2");
        EXPECT_EQ(sheet_rows(), rows) << "a conflict copy was made";
        // Both show every word.
        run_events_until([&] { return one->editor()->get_content() == field("A"); });
        EXPECT_EQ(one->editor()->get_content(), field("A"));
        EXPECT_EQ(two->editor()->get_content(), field("A"));
    }

    RecordingEditorViewHost main_host;
    TkqEditorView *main_view = nullptr;
};

TEST_F(SharedSheetViews, MainWindowAndSheetWindowTypedInTurnKeepEveryWordInOneRow)
{
    library_with({{"A", "first"}});
    TkqEditorView *in_main = open_in_main("A");
    TEditorForm *window = open_window("A");
    ASSERT_TRUE(window);
    type_in_turn(in_main, window->editor_view());
}

TEST_F(SharedSheetViews, TwoSheetWindowsTypedInTurnKeepEveryWordInOneRow)
{
    library_with({{"A", "first"}});
    TEditorForm *window = open_window("A");
    ASSERT_TRUE(window);
    std::unique_ptr<TEditorForm> second(extra_window("A"));
    type_in_turn(window->editor_view(), second->editor_view());
    // The manager knows both by the one guid: the first goes first.
    delete window;
}

TEST_F(SharedSheetViews, TheListShowsTheObjectAWindowOpenedBeforeIt)
{
    library_with({{"A", "first"}});
    TEditorForm *window = open_window("G1");
    ASSERT_TRUE(window);
    type_at_end_in(window->editor_view(), " window");
    const int rows = sheet_rows();
    open({"G"});
    ASSERT_EQ(sheets().sheet_by_guid("G1").get(), window->sheet());
    TkqEditorView *in_main = open_in_main("G1");
    EXPECT_EQ(in_main->editor()->get_content(), "# Stored\n\nnot listed window");
    type_at_end_in(in_main, " main");
    in_main->form_deactivate();
    EXPECT_EQ(field("G1"), "# Stored\n\nnot listed window main");
    EXPECT_EQ(sheet_rows(), rows);
}

TEST_F(SharedSheetViews, AnotherViewsWordsShowWithTheCaretOnItsOwnWords)
{
    library_with({{"A", "alpha beta"}});
    TkqEditorView *in_main = open_in_main("A");
    TEditorForm *window = open_window("A");
    ASSERT_TRUE(window);
    TkqRVEditor *shown = window->editor_view()->editor();
    shown->set_sel_bounds(6, 6); // after "alpha" (the text starts at 1)
    const auto caret = [shown] {
        int start = 0, end = 0;
        bool inverted = false;
        shown->get_sel_bounds(start, end, inverted);
        return end;
    };
    struct Case {
        bool at_end;
        QString words, text;
        int caret;
    };
    for (const Case &c : {Case{false, "new ", "new alpha beta", 10}, Case{true, " end", "new alpha beta end", 10}}) {
        const int at = c.at_end ? in_main->editor()->get_last_pos() : 1;
        in_main->editor()->set_sel_bounds(at, at);
        in_main->editor()->insert_text(c.words);
        run_events_until([&] { return shown->get_content() == c.text; });
        EXPECT_EQ(shown->get_content(), c.text);
        EXPECT_EQ(caret(), c.caret) << c.text.toStdString();
    }
}

TEST_F(SharedSheetViews, AnEditInAViewNotYetShowingAnothersWordsKeepsThem)
{
    library_with({{"A", "first"}});
    TkqEditorView *in_main = open_in_main("A");
    TEditorForm *window = open_window("A");
    ASSERT_TRUE(window);
    // A drop into the window, say, right after a key in the main window.
    in_main->editor()->set_sel_bounds(6, 6);
    in_main->editor()->insert_text(" main");
    TkqRVEditor *stale = window->editor_view()->editor();
    ASSERT_EQ(stale->get_content(), "first");
    stale->set_sel_bounds(1, 1);
    stale->insert_text("window ");
    EXPECT_EQ(window->sheet()->content(), "window first main");
    run_events_until([&] {
        return stale->get_content() == "window first main" && in_main->editor()->get_content() == "window first main";
    });
    EXPECT_EQ(stale->get_content(), "window first main");
    EXPECT_EQ(in_main->editor()->get_content(), "window first main");
}

// A local file's sheet in two views keeps both views' words too: the view
// that does not show the other's words yet edits them, not its old text.
TEST_F(SharedSheetViews, ALocalFilesSheetKeepsBothViewsWords)
{
    library_with({{"A", "first"}});
    QTemporaryDir work;
    const QString path = work.filePath("local.md");
    auto local =
        std::make_shared<TkqExternalSheet>(path, work.path() + "/work/", 0, 0, 0, 0.0, 0.0, false, false, false);
    local->set_loaded_content("first");
    local->set_content_ready(true);
    QWidget second;
    second.resize(700, 500);
    TkqEditorView *views[2] = {TkqBaseView::Create<TkqEditorView>(&main, &main),
                               TkqBaseView::Create<TkqEditorView>(&second, &second)};
    for (TkqEditorView *view : views) {
        view->set_delegate(&main_host);
        view->setGeometry(0, 0, 700, 500);
        view->show();
        view->set_sheet(local.get());
    }
    second.show();
    run_events_for(5);
    views[0]->editor()->set_sel_bounds(6, 6);
    views[0]->editor()->insert_text(" one");
    TkqRVEditor *stale = views[1]->editor();
    ASSERT_EQ(stale->get_content(), "first");
    stale->set_sel_bounds(1, 1);
    stale->insert_text("two ");
    EXPECT_EQ(local->content(), "two first one");
    run_events_until([&] { return stale->get_content() == "two first one"; });
    EXPECT_EQ(stale->get_content(), "two first one");
    for (TkqEditorView *view : views) {
        view->set_sheet(nullptr);
        delete view;
    }
}

} // namespace shared_sheet_views_test
