/*
 * Runs the service's SQL helpers against a real library database: document rows, the paged folder
 * listing, the search text cache, and the tag and folder lookups. Each test fills the tables
 * through the fixture, calls a helper under the database lock, and compares rows as JSON or as
 * string arrays. Setup statements run outside that lock, before or between the calls. A need_sync
 * of -1 marks a row as deleted, and much of the checking concerns how such rows are left out or
 * flagged. The last test covers the query plans instead of the data.
 */
#include "service/service_queries.h"

#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/library_fixture.h"

#include <sqlite3.h>

// Its own namespace: the tests of a folder share translation units.
namespace service_queries_test {

namespace {

class ServiceQueriesTest : public LibraryTest
{
protected:
    // Runs the call under the database lock, as the service does.
    template <typename Call>
    static auto locked(Call call)
    {
        // The call inside decltype is never evaluated; it only names the result type. The result
        // must be default-constructible, so a call returning void does not fit here, which is why
        // the cache test's lambdas end with "return 0".
        decltype(call(static_cast<sqlite3 *>(nullptr))) result;
        db().with_service_db([&](sqlite3 *c) { result = call(c); });
        return result;
    }

    static void set_sheet(const QString &guid, const QString &column, const QString &value)
    {
        // A column name cannot be bound as a parameter, so it is joined into the statement; pass
        // only fixed names. The value and the guid are bound.
        exec("UPDATE sheets SET " + column + "=? WHERE guid=?", {value, guid});
    }

    // Takes the first column of each row. For folder pages that is the document's guid, but for
    // tag member pages it is the row id of the relation.
    static QStringList ids_of(const TkqResults &rows)
    {
        QStringList ids;
        for (const TkqStringArray &row : rows)
            ids << row.value(0);
        return ids;
    }
};

// Times are stored in seconds and handed out in milliseconds, so a stored 200 becomes 200000. The
// comparison of the dump also fixes the order of the members.
TEST_F(ServiceQueriesTest, DocumentRowInTheToolsShape)
{
    add_folder("10", "", 0);
    add_sheet("s1", "10", 1, 7);
    set_sheet("s1", "version_content", "12");
    const std::optional<TkqJson> row = locked([](sqlite3 *c) { return service_document_row(c, "s1"); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->dump(),
              R"({"id":"s1","group_id":"10","content":"text of s1","db_content":"text of s1",)"
              R"("content_length":10,"created_at":100000,"updated_at":200000,"ready":true,)"
              R"("too_big":false,"need_sync":1,"version_content":"12","rank":7})");
    EXPECT_EQ(locked([](sqlite3 *c) { return service_document_brief(c, "s1"); })->dump(),
              R"({"id":"s1","group_id":"10","ready":true})");

    // Content states and missing times.
    const struct {
        const char *state;
        bool ready, too_big;
    } states[] = {{"0", true, false}, {"1", true, false}, {"2", false, false}, {"4", true, true}};
    for (const auto &s : states) {
        set_sheet("s1", "need_sync_content", s.state);
        const TkqJson r = *locked([](sqlite3 *c) { return service_document_row(c, "s1"); });
        EXPECT_EQ(r["ready"], s.ready) << s.state;
        EXPECT_EQ(r["too_big"], s.too_big) << s.state;
        EXPECT_EQ((*locked([](sqlite3 *c) { return service_document_brief(c, "s1"); }))["ready"], s.ready);
    }
    // Unknown times come out as 0 instead of null, so readers can count on a number.
    exec("UPDATE sheets SET update_time=NULL,create_time=NULL WHERE guid='s1'");
    const TkqJson undated = *locked([](sqlite3 *c) { return service_document_row(c, "s1"); });
    EXPECT_EQ(undated["created_at"], 0);
    EXPECT_EQ(undated["updated_at"], 0);
    // The zero date-time (30 December 1899) an earlier sync stored is unknown too.
    exec("UPDATE sheets SET update_time=-2209161600,create_time=-2209161600 WHERE guid='s1'");
    const TkqJson zero_dated = *locked([](sqlite3 *c) { return service_document_row(c, "s1"); });
    EXPECT_EQ(zero_dated["created_at"], 0);
    EXPECT_EQ(zero_dated["updated_at"], 0);

    // A text over the limit comes without its content, with its true length.
    set_sheet("s1", "content", QString(kServiceDocumentMaxLength + 1, QLatin1Char('x')));
    const TkqJson big = *locked([](sqlite3 *c) { return service_document_row(c, "s1"); });
    EXPECT_EQ(big["content"], "");
    EXPECT_EQ(big["content_length"], kServiceDocumentMaxLength + 1);

    // Deleted or unknown sheets are not there.
    add_sheet("gone", "10", -1);
    for (const char *id : {"gone", "nothing"}) {
        EXPECT_FALSE(locked([&](sqlite3 *c) { return service_document_row(c, id); })) << id;
        EXPECT_FALSE(locked([&](sqlite3 *c) { return service_document_brief(c, id); })) << id;
        EXPECT_FALSE(locked([&](sqlite3 *c) { return service_document_prefix(c, id); })) << id;
    }
}

// A prefix is enough when the whole text fits or when the title's line ends inside it. In the
// third case the prefix ends with "Tit" of "Title goes on", so using it would give a wrong title;
// the fourth has no line end within the prefix, and the fifth no title at all. These three must
// return the full text.
TEST_F(ServiceQueriesTest, PrefixFallsBackToTheWholeRowWhenTheTitleMayBeCut)
{
    add_folder("10", "", 0);
    const QString filler = QString(kServiceDocumentPrefixLength, QLatin1Char('a'));
    const struct {
        const char *name;
        QString content;
        bool prefix;
    } cases[] = {
        {"short document, whole", "# Title\nbody", true},
        {"long document, title on the first line", "# Title\n" + filler, true},
        {"title is the prefix's last line",
         QString(kServiceDocumentPrefixLength - 3, QLatin1Char('\n')) + "Title goes on",
         false},
        {"one long line", filler + "b", false},
        {"only blank lines in the prefix",
         QString(kServiceDocumentPrefixLength + 5, QLatin1Char('\n')) + "Title",
         false},
    };
    for (const auto &c : cases) {
        add_sheet("s", "10", 0);
        set_sheet("s", "content", c.content);
        const TkqJson row = *locked([](sqlite3 *db) { return service_document_prefix(db, "s"); });
        EXPECT_EQ(row.contains("search_prefix"), c.prefix) << c.name;
        // The length is that of the full text in both forms, so it can exceed the size of the
        // returned content.
        EXPECT_EQ(row["content_length"], c.content.size()) << c.name;
        const QString want = c.prefix ? c.content.left(kServiceDocumentPrefixLength) : c.content;
        EXPECT_EQ(row["content"], want.toStdString()) << c.name;
        EXPECT_EQ(row["db_content"], want.toStdString()) << c.name;
        // The next case uses the same guid again.
        exec("DELETE FROM sheets WHERE guid='s'");
    }
}

// Times chosen so that comparing them as text would order them wrongly.
TEST_F(ServiceQueriesTest, FolderWindowContinuesAfterTheCursor)
{
    add_folder("10", "", 0);
    add_folder("20", "", 0);
    const struct {
        const char *id;
        const char *time;
    } sheets[] = {{"a", "1000"}, {"b", "999"}, {"c", "999"}, {"d", "999"}, {"e", "99"}, {"f", nullptr}, {"g", nullptr}};
    for (const auto &s : sheets) {
        add_sheet(s.id, "10", 0);
        // The cast stores a number although the parameter is given as a string.
        if (s.time)
            exec("UPDATE sheets SET update_time=CAST(? AS INTEGER) WHERE guid=?", {s.time, s.id});
        else
            exec("UPDATE sheets SET update_time=NULL WHERE guid=?", {s.id});
    }
    add_sheet("deleted", "10", -1);
    add_sheet("elsewhere", "20", 0);

    // Walks the folder in pages, continuing from each page's last row.
    for (int page = 1; page <= 4; ++page) {
        QStringList seen;
        TkqStringArray last;
        // Twenty rounds are more than seven rows need even at one row a page. A cursor that failed
        // to advance would therefore end in a failed comparison and not in an endless loop.
        for (int guard = 0; guard < 20; ++guard) {
            const TkqResults rows = locked([&](sqlite3 *c) {
                // The cursor is built from the last row: guid, time, and whether the time is
                // missing. That flag is needed because a missing time is also returned as 0. A
                // page size of 2 gives a,b then c,d then e,f then g, which cuts through both the
                // equal times and the missing ones.
                return folder_window_page(
                    c, "10", !last.isEmpty(), page, last.value(0), last.value(3).toLongLong(), last.value(2) == "1");
            });
            if (rows.isEmpty())
                break;
            EXPECT_LE(rows.size(), page);
            seen << ids_of(rows);
            last = rows.last();
        }
        EXPECT_EQ(seen, QStringList({"a", "b", "c", "d", "e", "f", "g"})) << "page " << page;
    }

    // One page after a cursor on "b" crosses from equal times to older ones
    // to those without time.
    EXPECT_EQ(ids_of(locked([](sqlite3 *c) { return folder_window_page(c, "10", true, 5, "b", 999, false); })),
              QStringList({"c", "d", "e", "f", "g"}));
    const TkqResults rows = locked([](sqlite3 *c) { return folder_window_page(c, "10", true, 1, "e", 99, false); });
    ASSERT_EQ(rows.size(), 1);
    // The third value says that the time is missing, and the fourth is the 0 in its place.
    EXPECT_EQ(rows[0], TkqStringArray({"f", "10", "1", "0", "0", "100"}));
    // A limit of zero gives no rows; it does not mean unlimited.
    EXPECT_TRUE(locked([](sqlite3 *c) { return folder_window_page(c, "10", false, 0, "", 0, false); }).isEmpty());
}

// A projection is worked out from text read earlier, so each save hands that text back and takes
// effect only if the sheet still holds it. Otherwise a slow reader could store a title or body
// belonging to an older version.
TEST_F(ServiceQueriesTest, CacheWritesOnlyForTheTextTheyWereMadeFrom)
{
    add_folder("10", "", 0);
    add_sheet("s", "10", 0);
    const QString text = field("s");
    auto projection = [](bool title_only) {
        return locked([&](sqlite3 *c) { return read_search_projection(c, "s", title_only); });
    };
    EXPECT_FALSE(projection(false).found);

    // A text read before a change is not cached.
    locked([&](sqlite3 *c) {
        // Three saves that must all be ignored: a different text, the right text with a length one
        // too high, and a different text with the right length. The title-only save thus needs
        // both to agree.
        save_search_projection(c, "s", text + " (older)", true, "body", "Title");
        save_projection_title(c, "s", text, "Title", text.size() + 1);
        save_projection_title(c, "s", text + "x", "Title", text.size());
        return 0;
    });
    EXPECT_FALSE(projection(false).found);

    locked([&](sqlite3 *c) {
        save_projection_title(c, "s", text, "First", text.size());
        return 0;
    });
    TkqSearchProjection read = projection(false);
    // A title can be cached without a body. Callers must look at has_body and not only at found
    // before they rely on the body.
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.title, "First");
    EXPECT_FALSE(read.has_body);

    locked([&](sqlite3 *c) {
        save_search_projection(c, "s", text, true, "the body", "Title");
        return 0;
    });
    read = projection(false);
    EXPECT_TRUE(read.has_body);
    EXPECT_EQ(read.title, "Title");
    EXPECT_EQ(read.body, "the body");
    // Asking for the title only leaves out a body that is stored, so has_body is false here
    // although the full read above found one.
    read = projection(true);
    EXPECT_TRUE(read.found);
    EXPECT_FALSE(read.has_body);
    EXPECT_TRUE(read.body.isEmpty());

    // A body over the limit keeps the title only.
    exec("DELETE FROM service_search_text");
    locked([&](sqlite3 *c) {
        // The limit counts bytes, and each é takes two. With a limit of 10 this would be 6
        // characters but 12 bytes, so a check on the number of characters would wrongly let it
        // through.
        save_search_projection(c, "s", text, true, QString(kServiceSearchBodyMaxBytes / 2 + 1, QChar(0x00e9)), "Big");
        return 0;
    });
    read = projection(false);
    EXPECT_EQ(read.title, "Big");
    EXPECT_FALSE(read.has_body);

    // A failing cache write raises nothing.
    exec("DROP TABLE service_search_text");
    EXPECT_NO_THROW(locked([&](sqlite3 *c) {
        save_search_projection(c, "s", text, true, "body", "Title");
        save_projection_title(c, "s", text, "Title", text.size());
        return 0;
    }));
}

TEST_F(ServiceQueriesTest, DocumentFoldersBindsEveryId)
{
    add_folder("10", "", 0);
    add_sheet("a", "10", 0);
    add_sheet("b", "0", 0);
    add_sheet("gone", "10", -1);
    // The fifth id would match every row if it were joined into the statement as text; bound, it
    // is just an unknown guid.
    QStringList ids = {"a", "b", "gone", "missing", "a') OR ('1'='1", ""};
    // One transaction for all the inserts; otherwise SQLite would commit each of the 1200 on its
    // own.
    exec("BEGIN");
    for (int i = 0; i < 1200; ++i) {
        add_sheet(QString("n%1").arg(i), "10", 0);
        ids << QString("n%1").arg(i);
    }
    exec("COMMIT");
    const QHash<QString, QString> folders = locked([&](sqlite3 *c) { return document_folders(c, ids); });
    // 1206 ids are asked for, more than the 999 parameters that SQLite long allowed by default.
    // The 1200 numbered sheets plus a and b are found; the deleted, unknown and empty ids are
    // simply absent.
    EXPECT_EQ(folders.size(), 1202);
    EXPECT_EQ(folders.value("a"), "10");
    EXPECT_EQ(folders.value("b"), "0");
    EXPECT_EQ(folders.value("n1199"), "10");
    EXPECT_FALSE(folders.contains("gone"));
    EXPECT_TRUE(locked([](sqlite3 *c) { return document_folders(c, {"x y", "'"}); }).isEmpty());
}

TEST_F(ServiceQueriesTest, TagScans)
{
    add_folder("10", "", 0);
    add_sheet("live", "10", 0);
    add_sheet("dead", "10", -1);
    exec("BEGIN");
    for (int i = 1; i <= 60; ++i)
        add_tag_row(QString("t%1").arg(i), QString("tag %1").arg(i), i == 2 ? -1 : 0);
    // More relations than one page may hold. No sheets with these guids are added, which the
    // member page does not mind.
    for (int i = 0; i < 205; ++i)
        add_relation(QString("x%1").arg(i), "t60", 0);
    exec("COMMIT");
    add_relation("live", "t1", 0);
    add_relation("dead", "t1", 0);
    add_relation("live", "t2", 0);
    add_relation("gone", "t1", -1);
    add_relation("live", "t3", -1);

    // Row ids and limits bound as text still compare and count as numbers.
    TkqResults tags = locked([](sqlite3 *c) { return tag_page(c, 100, 9); });
    // Rows 9 to 60 would be 52, so the requested 100 is cut to 50. The start row itself is
    // included, and the first row returned is 9.
    ASSERT_EQ(tags.size(), 50);
    EXPECT_EQ(tags[0], TkqStringArray({"9", "t9", "tag 9", "#FF3B30", "0"}));
    EXPECT_EQ(locked([](sqlite3 *c) { return tag_page(c, 2, 1); }).size(), 2);

    const TkqResults members = locked([](sqlite3 *c) { return tag_member_page(c, "t1", "", 0, 500); });
    // This scan also returns removed relations and deleted sheets, with an empty folder for a
    // sheet that is not live. The caller has to filter them.
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0].mid(1), TkqStringArray({"live", "10"}));
    EXPECT_EQ(members[1].mid(1), TkqStringArray({"dead", ""}));
    EXPECT_EQ(members[2].mid(1), TkqStringArray({"gone", ""}));
    // Unlike the start row of tag_page, this cursor is exclusive: passing the first row's id
    // returns the second row.
    EXPECT_EQ(ids_of(locked([&](sqlite3 *c) { return tag_member_page(c, "t1", "", members[0][0].toLongLong(), 1); })),
              QStringList({members[1][0]}));
    EXPECT_EQ(ids_of(locked([](sqlite3 *c) { return tag_member_page(c, "t1", "dead", 0, 10); })).size(), 1);
    // 205 relations exist and 1000 are asked for, but a page stops at 200.
    EXPECT_EQ(locked([](sqlite3 *c) { return tag_member_page(c, "t60", "", 0, 1000); }).size(), 200);

    TkqResults rows = locked([](sqlite3 *c) { return tag_members(c, {"t1", "t2", "t3"}); });
    QStringList flags;
    for (const TkqStringArray &row : rows)
        flags << row.join(':');
    flags.sort();
    // The last part is 1 when both the relation and the tag are live. The sheet plays no role, so
    // "dead" still counts for t1. The 0 for t2 comes from the deleted tag, the one for t3 from the
    // removed relation. The rows are sorted first, so their order is not part of the check.
    EXPECT_EQ(flags, QStringList({"t1:dead:1", "t1:gone:0", "t1:live:1", "t2:live:0", "t3:live:0"}));
    QStringList twenty_one;
    for (int i = 1; i <= 21; ++i)
        twenty_one << QString("t%1").arg(i);
    // More than 20 tags give an empty result and not an error, so a caller must split longer lists
    // itself or it would take the tags to have no members.
    EXPECT_TRUE(locked([&](sqlite3 *c) { return tag_members(c, twenty_one); }).isEmpty());
    EXPECT_EQ(locked([&](sqlite3 *c) { return tag_members(c, twenty_one.mid(0, 20)); }).size(), 5);
    EXPECT_TRUE(locked([](sqlite3 *c) { return tag_members(c, {}); }).isEmpty());

    EXPECT_EQ(locked([](sqlite3 *c) {
                  // Only t1 qualifies: t2 is deleted, the relation to t3 is removed, and t9 was
                  // never attached.
                  return document_tags_among(c, "live", {"t1", "t2", "t3", "t9"});
              }),
              QStringList({"t1"}));
    QStringList fifty_one;
    for (int i = 1; i <= 51; ++i)
        fifty_one << QString("t%1").arg(i);
    // Here the limit is 50 ids, and again a longer list gives an empty result without an error.
    EXPECT_TRUE(locked([&](sqlite3 *c) { return document_tags_among(c, "live", fifty_one); }).isEmpty());
    EXPECT_EQ(locked([&](sqlite3 *c) { return document_tags_among(c, "live", fifty_one.mid(0, 50)); }),
              QStringList({"t1"}));
}

// The engine refuses a statement whose named index it cannot use.
TEST_F(ServiceQueriesTest, IndexedStatementsPrepare)
{
    db().with_service_db([](sqlite3 *c) {
        EXPECT_NO_THROW(folder_window_page(c, "10", false, 5, "", 0, false));
        EXPECT_NO_THROW(folder_window_page(c, "10", true, 5, "a", 0, true));
        EXPECT_NO_THROW(folder_window_page(c, "10", true, 5, "a", 10, false));
        EXPECT_NO_THROW(tag_member_page(c, "t", "", 0, 5));
        EXPECT_NO_THROW(tag_member_page(c, "t", "s", 0, 5));
        EXPECT_NO_THROW(tag_members(c, {"t"}));
        // And the checks above would notice if it did not.
        EXPECT_THROW(
            service_query(c, "SELECT guid FROM sheets INDEXED BY service_search_folder_listing WHERE folder=?", {"10"}),
            EkqServiceError);
    });
}

} // namespace

} // namespace service_queries_test
