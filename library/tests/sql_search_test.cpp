// nivra_search inside SQL on the real keyed library database: the sheet
// list's keyword filter, statements that change their keyword, and several
// threads searching at once.

#include "core/sqlite/sql_open.h"
#include "core/sqlite/sql_statement.h"
#include "library/database.h"
#include "library/document_search.h"
#include "library/sheet.h"
#include "library/sheet_storage.h"
#include "library/sql_search.h"
#include "library/tests/library_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace sql_search_test {

namespace {

class SqlSearch : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        const QList<std::pair<QString, QString>> sheets = {
            {"s1", "Apple pie recipe"},
            {"s2", "# Fruit\napple and pear"},
            {"s3", "\uff21\uff30\uff30\uff2c\uff25 in full width"},
            {"s4", "Caf\u00e9 au lait"},
            {"s5", "\u4e2d\u6587\u641c\u7d22\u6d4b\u8bd5"},
            {"s6", ""},
        };
        insert_sheets(sheets, 1000);
    }

    void insert_sheets(const QList<std::pair<QString, QString>> &sheets, int time)
    {
        for (const auto &[guid, content] : sheets)
            exec("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, content, "
                 "create_time, update_time) VALUES (?, '0', '0', 0, 0, 0, ?, 1, ?)",
                 {guid, content, QString::number(++time)});
    }

    static QStringList sorted_guids(const TkqSheetList &list)
    {
        QStringList guids;
        for (const TkqSheetPtr &sheet : list)
            guids << sheet->guid();
        guids.sort();
        return guids;
    }
};

TEST_F(SqlSearch, FiltersTheSheetList)
{
    struct Case {
        QString keyword;
        QStringList guids;
    };
    const Case cases[] = {
        {"apple", {"s1", "s2"}},
        {"APPLE pear", {"s2"}},
        {"pear AND apple", {"s2"}},
        {"apple OR \u641c\u7d22", {"s1", "s2", "s5"}},
        {"\"pie recipe\"", {"s1"}},
        {"\"recipe pie\"", {}},
        // Accents count, in either composition; width counts, case never.
        {"cafe", {}},
        {"CAF\u00c9", {"s4"}},
        {"cafe\u0301", {"s4"}},
        {"\uff41\uff50\uff50\uff4c\uff45", {"s3"}},
        {"Fruit", {"s2"}},
    };
    for (const Case &c : cases) {
        TkqSheetList found;
        db().load_all_sheets(false, false, false, nullptr, found, c.keyword, QString());
        EXPECT_EQ(sorted_guids(found), c.guids) << c.keyword.toStdString();
    }
    TkqSheetList with_current;
    db().load_all_sheets(false, false, false, nullptr, with_current, "moon", "s6");
    EXPECT_EQ(sorted_guids(with_current), QStringList{"s6"});
}

// The list query tests a cheap condition before the matcher: it must let
// through every text the matcher accepts, including those where a character
// outside ASCII stands for part of an ASCII term, and treat LIKE's wildcards
// in a term as plain characters.
TEST_F(SqlSearch, PrefilterKeepsEveryMatch)
{
    // The Kelvin sign folds to k, the long s to s, the Greek question mark
    // to ";".
    const QList<std::pair<QString, QString>> extra = {
        {"k1", "\u212aelvin scale"},
        {"k2", "\u017fun and moon"},
        {"k3", "50% off, a_b\\c"},
        {"k4", "50 percent off, axb"},
        {"k5", "why\u037e"},
        {"k6", "MOON \u4e2d\u6587"},
    };
    insert_sheets(extra, 2000);
    const QStringList keywords = {"k",
                                  "kelvin",
                                  "sun",
                                  "SUN moon",
                                  "50%",
                                  "a_b",
                                  "a_b\\c",
                                  "\u212a",
                                  "why;",
                                  ";",
                                  "moon",
                                  "moon OR \u4e2d\u6587",
                                  "\u6587",
                                  "moon \u6587",
                                  "pear",
                                  "zzz OR apple",
                                  "\"\u212aelvin scale\""};
    for (const QString &keyword : keywords) {
        const TkqSearchQuery query(keyword);
        QStringList expected;
        for (const TkqStringArray &row : db_query(db().connection(), "SELECT guid, content FROM sheets"))
            if (query.matches(row.value(1), false))
                expected << row.value(0);
        expected.sort();
        TkqSheetList found;
        db().load_all_sheets(false, false, false, nullptr, found, keyword, QString());
        EXPECT_EQ(sorted_guids(found), expected) << keyword.toStdString();
        // The function alone tests the same needs on the stored bytes.
        QStringList alone;
        for (const TkqStringArray &row : db_query(
                 db().connection(), "SELECT guid FROM sheets WHERE nivra_search(content, ?) ORDER BY guid", {keyword}))
            alone << row.value(0);
        EXPECT_EQ(alone, expected) << keyword.toStdString();
    }
    // The stand-ins and wildcards really are in play above.
    TkqSheetList kelvin;
    db().load_all_sheets(false, false, false, nullptr, kelvin, "KELVIN", QString());
    EXPECT_EQ(sorted_guids(kelvin), QStringList{"k1"});
    TkqSheetList long_s;
    db().load_all_sheets(false, false, false, nullptr, long_s, "sun", QString());
    EXPECT_EQ(sorted_guids(long_s), QStringList{"k2"});
    TkqSheetList percent;
    db().load_all_sheets(false, false, false, nullptr, percent, "50%", QString());
    EXPECT_EQ(sorted_guids(percent), QStringList{"k3"});
}

// The head of a search's candidates and the rest after it are the whole
// list in one order, newest first, also across runs of equal times; the
// sheet open in the editor is a candidate in either part.
TEST_F(SqlSearch, CandidatesComeAsAHeadAndTheRestInOneOrder)
{
    for (int i = 0; i < 40; ++i)
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, content, "
             "create_time, update_time) VALUES (?, '0', '0', 0, 0, 0, ?, ?, ?)",
             {QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')),
              i % 3 ? "an apple a day" : "nothing here",
              QString::number(i % 2),
              QString::number(5000 - i / 4)});
    const auto guids = [](const TkqSheetList &list) {
        QStringList out;
        for (const TkqSheetPtr &sheet : list)
            out << sheet->guid();
        return out;
    };
    for (const QString &live : {QString(), QStringLiteral("c03"), QStringLiteral("c39")}) {
        const QStringList whole = guids(load_search_candidates(false, nullptr, "apple", live, -1, {}));
        TkqSheetList listed;
        db().load_all_sheets(false, false, false, nullptr, listed, "apple", live);
        QStringList expected = guids(listed);
        QStringList got = whole;
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected) << live.toStdString();
        for (const int limit : {0, 1, 7, 8, 100}) {
            const QStringList head = guids(load_search_candidates(false, nullptr, "apple", live, limit, {}));
            EXPECT_EQ(head, whole.mid(0, limit)) << limit;
            const QStringList rest = guids(load_search_candidates(false, nullptr, "apple", live, -1, head));
            EXPECT_EQ(head + rest, whole) << limit;
        }
    }
}

TEST_F(SqlSearch, EmptyKeywordMatchesEveryRow)
{
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE nivra_search(content, ?)", {""}), "6");
    EXPECT_EQ(scalar("SELECT nivra_search(NULL, '') || typeof(nivra_search('Apple', 'apple')) || "
                     "nivra_search(NULL, 'x')"),
              "1integer0");
}

// A statement keeps the parsed keyword between rows; it must never answer
// with a query that belongs to an earlier keyword.
TEST_F(SqlSearch, StatementFollowsItsKeyword)
{
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  conn(), "SELECT guid FROM sheets WHERE nivra_search(content, ?) ORDER BY guid", -1, &stmt, nullptr),
              SQLITE_OK);
    const auto run = [&](const QString &keyword) {
        sqlite3_reset(stmt);
        const QByteArray utf8 = keyword.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        QStringList guids;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            guids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        return guids;
    };
    EXPECT_EQ(run("apple"), (QStringList{"s1", "s2"}));
    EXPECT_EQ(run("pear"), QStringList{"s2"});
    EXPECT_EQ(run("\u4e2d\u6587"), QStringList{"s5"});
    EXPECT_EQ(run("apple"), (QStringList{"s1", "s2"}));
    sqlite3_finalize(stmt);

    // The keyword changes from row to row when it comes from a column.
    exec("CREATE TEMP TABLE keywords (k TEXT)");
    for (const char *k : {"apple", "pear", "lait OR pie", "\"in full\""})
        exec("INSERT INTO keywords (k) VALUES (?)", {k});
    EXPECT_EQ(column("SELECT k || ':' || guid FROM keywords, sheets WHERE nivra_search(content, k) ORDER BY k, guid"),
              (QStringList{"\"in full\":s3", "apple:s1", "apple:s2", "lait OR pie:s1", "lait OR pie:s4", "pear:s2"}));
}

TEST_F(SqlSearch, SeveralThreadsSearchAtOnce)
{
    struct Case {
        QString keyword;
        QString count;
    };
    const Case cases[] = {{"apple", "2"}, {"pear", "1"}, {"\u641c\u7d22", "1"}, {"caf\u00e9 OR width", "2"}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Own connections stepping statements side by side ...
    for (const Case &c : cases) {
        threads.emplace_back([&wrong, c] {
            try {
                const SqlConnection connection =
                    open_keyed_database(TkqDB::database_file_path(), database_pass_phrase());
                register_search_function(connection.get());
                for (int i = 0; i < 40; ++i) {
                    const TkqResults rows = db_query(connection.get(),
                                                     "SELECT count(*) FROM sheets WHERE nivra_search(content, ?)",
                                                     {c.keyword});
                    if (rows.value(0).value(0) != c.count)
                        ++wrong;
                }
            } catch (...) {
                ++wrong;
            }
        });
    }
    // ... and the shared database object's list queries in between.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 40; ++i) {
                TkqSheetList found;
                if (db().load_all_sheets(false, false, false, nullptr, found, "apple", QString()) != 2)
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

} // namespace sql_search_test
