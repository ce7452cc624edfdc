#pragma once
// A real keyed library database in a fresh data folder, with helpers that
// put rows in place the way other devices, older versions or the server's
// merges would have left them.

#include "core/arrays.h"
#include "core/threads.h"
#include "library/database.h"
#include "testing/temp_data_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A worker of the test before that finished late may have opened
        // the database again under that test's data folder.
        free_db();
        ASSERT_TRUE(db().working());
    }
    // The workers a test started read the database through db(), as the
    // program's do until shut-down waits for them: they end before it goes.
    void TearDown() override
    {
        EXPECT_TRUE(TkqThread::wait_for_workers(20000));
        free_db();
    }

    static sqlite3 *conn() { return db().connection(); }

    static void exec(const QString &sql, const TkqStringArray &params = {}) { db_query(conn(), sql, params); }

    static QString scalar(const QString &sql, const TkqStringArray &params = {})
    {
        return db_query(conn(), sql, params).value(0).value(0);
    }

    // A column of one sheet's row, or an expression over its columns.
    static QString field(const QString &guid, const QString &column = "content")
    {
        return scalar("SELECT " + column + " FROM sheets WHERE guid = ?", {guid});
    }

    static TkqStringArray column(const QString &sql, const TkqStringArray &params = {})
    {
        TkqStringArray values;
        for (const TkqStringArray &row : db_query(conn(), sql, params))
            values.append(row.value(0));
        return values;
    }

    static void add_folder(const QString &guid, const QString &parent, int need_sync, int rank = 0,
                           const QString &title = QString(), int usn = 0)
    {
        const bool special = guid == "0" || guid == "1";
        exec("INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
             "create_time, "
             "update_time, expanded, selected, icon, need_sync, usn) VALUES (?, ?, ?, ?, ?, 0, ?, 0, 0, 0, 0, ?, ?, ?)",
             {guid,
              parent,
              parent,
              title.isEmpty() ? guid : title,
              special ? "0" : "1",
              QString::number(rank),
              special ? "" : "icon-01",
              QString::number(need_sync),
              QString::number(usn)});
    }

    static void add_sheet(const QString &guid, const QString &folder, int need_sync, int rank = 0, int version = 0)
    {
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES (?, ?, ?, "
             "?, "
             "?, 0, ?, 0, ?, 100, 200, 0, 0, 0, 0, 0)",
             {guid,
              folder,
              folder,
              QString::number(rank),
              QString::number(need_sync),
              QString::number(version),
              "text of " + guid});
    }

    static void add_history(const QString &sheet_guid)
    {
        exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync) VALUES (?, ?, "
             "'old', 1, 1, 0)",
             {sheet_guid + "-h", sheet_guid});
    }

    static void add_tag_row(const QString &guid, const QString &title, int need_sync, int rank = 0, int usn = 0,
                            int dirty_fields = 0, const QString &color = "#FF3B30")
    {
        exec("INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, dirty_fields, usn) "
             "VALUES "
             "(?, ?, ?, ?, 1000, 1000, ?, ?, ?)",
             {guid,
              title,
              color,
              QString::number(rank),
              QString::number(need_sync),
              QString::number(dirty_fields),
              QString::number(usn)});
    }

    static void add_relation(const QString &sheet_guid, const QString &tag_guid, int need_sync)
    {
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, ?, 1000, ?)",
             {sheet_guid, tag_guid, QString::number(need_sync)});
    }

    static std::shared_ptr<TkqDict> record(std::initializer_list<std::pair<const char *, QString>> pairs)
    {
        auto rec = std::make_shared<TkqDict>();
        for (const auto &[key, value] : pairs)
            rec->insert(QString::fromLatin1(key), value);
        return rec;
    }

    TempDataDir m_dir;
};
