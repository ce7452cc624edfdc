#pragma once
// The library of the editor view benchmarks: a keyed database in a
// temporary data folder with folder F holding the given sheets, opened in
// the sheet list, and a main window whose view shows sheet "a". Everything
// is freed at the end.

#include "core/options.h"
#include "editor_views/editor_view.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "testing/fake_navi_shell.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtWidgets/QWidget>

class EditorViewBenchLibrary
{
public:
    // (guid, text) of the sheets in F.
    explicit EditorViewBenchLibrary(const QList<QPair<QString, QString>> &sheets_in_f)
    {
        init_option();
        sqlite3 *conn = db().connection();
        db_query(conn, "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                       "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                       "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
        for (const auto &[guid, text] : sheets_in_f)
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', 1, 1, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
                     {guid, text});
        groups().reload_groups(false);
        settle();
        if (TkqGroup *folder = groups().get_group_by_guid(QStringLiteral("F")))
            folder->set_selected(true);
        sheets().open_groups({QStringLiteral("F")}, true);
        settle();
    }
    ~EditorViewBenchLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        finalize_navi_mgr();
        free_option();
        free_db();
    }
    EditorViewBenchLibrary(const EditorViewBenchLibrary &) = delete;
    EditorViewBenchLibrary &operator=(const EditorViewBenchLibrary &) = delete;

    static void settle()
    {
        while (sheets().busy() || groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

private:
    TempDataDir m_dir;
};

// The main window, shown, its view on the library's selection of sheet "a".
class EditorViewBenchMainWindow
{
public:
    EditorViewBenchMainWindow()
    {
        host.resize(1000, 700);
        m_shell.main = &host;
        navi_mgr().set_shell(&m_shell);
        view = TkqBaseView::Create<TkqEditorView>(&host, &host);
        view->setGeometry(0, 0, 1000, 700);
        // Shown, so that the pane lays the editor out at its width.
        host.show();
        sheets().set_cur_selected_sheets({QStringLiteral("a")}, true);
        view->selected_sheets();
    }
    ~EditorViewBenchMainWindow()
    {
        delete view;
        navi_mgr().set_shell(nullptr);
    }
    EditorViewBenchMainWindow(const EditorViewBenchMainWindow &) = delete;
    EditorViewBenchMainWindow &operator=(const EditorViewBenchMainWindow &) = delete;

    QWidget host;
    TkqEditorView *view = nullptr;

private:
    FakeNaviShell m_shell;
};
