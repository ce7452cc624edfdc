// Views of one sheet (the main window's editor and sheet windows) share one
// object: typing in turn in them, with saves and uploads between, keeps
// every word in the one row; a view that has not caught up with another's
// words yet takes them before its own edit.

#include "editor_views/tests/editor_form_fixture.h"
#include "editor_views/tests/editor_view_fixture.h"

#include "library/sheet.h"
#include "library/sheets.h"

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

} // namespace shared_sheet_views_test
