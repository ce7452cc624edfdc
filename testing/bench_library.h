#pragma once
// The library a benchmark works on: a keyed database in a temporary data
// folder with the options loaded. The benchmark adds its folders and sheets,
// then opens one folder in the sheet list; everything is freed at the end.
// Header only: the benchmarks that use it link the library themselves.

#include "core/options.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

class BenchLibrary
{
public:
    BenchLibrary() { init_option(); }
    ~BenchLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        finalize_navi_mgr();
        free_option();
        free_db();
    }
    BenchLibrary(const BenchLibrary &) = delete;
    BenchLibrary &operator=(const BenchLibrary &) = delete;

    static sqlite3 *conn() { return db().connection(); }

    // A top-level folder whose title is its guid.
    static void add_folder(const QString &guid)
    {
        db_query(conn(),
                 "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                 "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                 "(?, '', '', ?, 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)",
                 {guid, guid});
    }

    static void add_sheet(const QString &guid, const QString &folder, int rank, const QString &content,
                          bool fav = false)
    {
        db_query(conn(),
                 "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                 "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                 "used_ai, pos, scroll_pos) VALUES (?, ?, ?, ?, ?, 0, 0, 1, 1, ?, 1000, 2000, ?, 0, 0, 0, 0)",
                 {guid,
                  folder,
                  folder,
                  QString::number(rank),
                  QString::number(rank),
                  content,
                  QString::number(fav ? 1 : 0)});
    }

    // Loads the folders, selects the given one and opens it in the model.
    static void open_folder(const QString &guid)
    {
        groups().reload_groups(false);
        settle();
        if (TkqGroup *folder = groups().get_group_by_guid(guid))
            folder->set_selected(true);
        sheets().open_groups({guid}, true);
        settle();
    }

    // Waits until the sheet list and the folder tree have finished loading.
    static void settle()
    {
        while (sheets().busy() || groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

private:
    TempDataDir m_dir;
};
