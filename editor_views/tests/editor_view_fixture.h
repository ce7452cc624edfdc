#pragma once
// Editor views in a test host over a real keyed library and the real sheet
// list: a recording host, a navigation shell that makes the host the main
// window or leaves it an editor window, and the view.

#include "editor/rv_editor.h"
#include "editor_views/editor_view.h"
#include "editor_views/editor_view_seams.h"
#include "library/database.h"
#include "library/navi_windows.h"
#include "library/tests/sheet_list_fixture.h"
#include "testing/fake_navi_shell.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// The host's side, recorded in call order.
class RecordingEditorViewHost : public IkqEditorViewDelegate
{
public:
    void mouse_move(int, int) override { calls << "mouse_move"; }
    void content_changed() override { calls << "content_changed"; }
    void selection_changed() override {}
    void sheet_loaded() override { calls << "sheet_loaded"; }
    void focus_changed() override {}
    void open_mindmap(TkqMindmapParaList, const QString &) override {}
    void get_mindmap_para_ids(TkqStringArray &ids) override { ids.clear(); }
    void update_mindmap(const QString &, TkqMindmapParaList) override {}
    void remove_mindmap(const QString &) override {}
    void find_changed() override {}
    void color_changed() override {}
    void new_sheet() override { calls << "new_sheet"; }
    void new_sheet_with_text(const QString &text) override { calls << "new_sheet_with_text:" + text; }
    void editor_got_focus() override {}
    void insert_image() override {}
    void show_message(const QString &text) override { calls << "message:" + text; }
    void need_sync_sheet() override {}
    bool key_down(int, int) override { return false; }
    void request_relayout() override { calls << "relayout"; }
    void get_resize_edges(bool &left, bool &right) override
    {
        left = left_edge;
        right = right_edge;
    }
    void cur_sheet_changed(const QString &guid, const QString &hint, bool locked) override
    {
        calls << QStringLiteral("cur_sheet_changed:%1|%2|%3").arg(guid, hint, locked ? "locked" : "open");
    }
    void exec_ai(const QString &) override {}
    bool is_ai_thinking() override { return false; }

    QString last_sheet_change() const
    {
        for (qsizetype i = calls.size() - 1; i >= 0; --i)
            if (calls[i].startsWith("cur_sheet_changed:"))
                return calls[i].mid(18);
        return QString();
    }

    QStringList calls;
    bool left_edge = false;
    bool right_edge = false;
};

using WatchedEditorView = TkqEditorView;

class EditorViewTest : public SheetListTest
{
protected:
    void SetUp() override
    {
        SheetListTest::SetUp();
        init_option();
        register_image_resources();
        navi_mgr().set_shell(&shell);
        host.resize(900, 600);
    }
    void TearDown() override
    {
        delete view;
        view = nullptr;
        navi_mgr().set_shell(nullptr);
        colors().set_theme_silently("light");
        SheetListTest::TearDown();
    }

    // The view of the main window, or of a separate sheet window.
    void make_view(bool main_window)
    {
        shell.main = main_window ? &host : &other_main;
        view = TkqBaseView::Create<WatchedEditorView>(&host, &host);
        view->set_delegate(&rec);
        view->setGeometry(0, 0, host.width(), host.height());
        view->show();
        host.show();
    }

    // Folder F with the inbox and the Trash; sheets are put in by the test.
    void folder_library()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
    }

    // Folder F holding the sheets (guid, text) in this order, opened in the
    // list, and a view of the main window or of a sheet window.
    void library_with(const QList<QPair<QString, QString>> &sheets_in_f, bool main_window = true)
    {
        folder_library();
        int rank = 0;
        for (const auto &[guid, text] : sheets_in_f)
            put_sheet(guid, "F", ++rank, text);
        load_tree();
        open({"F"});
        make_view(main_window);
    }

    // The library selects the sheets and the main window's view follows.
    void select(const TkqStringArray &guids)
    {
        sheets().set_cur_selected_sheets(guids, true);
        // A long text is read on a worker before it is announced.
        ASSERT_TRUE(settle());
        view->selected_sheets();
    }

    void set_row_positions(const QString &guid, int pos, int scroll)
    {
        exec("UPDATE sheets SET pos = ?, scroll_pos = ? WHERE guid = ?",
             {QString::number(pos), QString::number(scroll), guid});
    }

    int caret() const
    {
        int start = 0, end = 0;
        bool inverted = false;
        view->editor()->get_sel_bounds(start, end, inverted);
        return end;
    }

    // Lines of words, each line its own paragraph.
    static QString long_text(int lines)
    {
        QStringList out;
        for (int i = 0; i < lines; ++i)
            out << QStringLiteral("Line %1 with a few words to make it longer than short.").arg(i + 1);
        return out.join('\n');
    }

    QWidget host;
    QWidget other_main;
    FakeNaviShell shell;
    RecordingEditorViewHost rec;
    WatchedEditorView *view = nullptr;
};
