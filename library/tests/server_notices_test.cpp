/*
 * Exercises the store of notices that come from the server: which are accepted, how loosely
 * written values are read, and which one is due for a program build. Notices enter through
 * message_add, message_get picks one for a build, and message_shown marks it. Picking does not
 * mark, so a shown-once notice stays due until message_shown is called for it.
 */
#include "library/tests/library_fixture.h"

#include "core/system_info.h"

// Its own namespace: the tests of a folder share translation units.
namespace server_notices_test {

namespace {

using ServerNotices = LibraryTest;

// The defaults make a notice that is accepted and shown once; its format "0" is read back as
// "text".
TkqDict notice(const QString &id, const QString &build, const QString &created_at, const QString &once = "1",
               const QString &system = "win")
{
    return {{"system", system},
            {"_id", id},
            {"build", build},
            {"content", "text of " + id},
            {"format", "0"},
            {"created_at", created_at},
            {"once", once}};
}

struct Due {
    QString content, format, id;
};

// message_get returns the content and fills the format and id it is given, so one call's three
// results are kept together here.
Due due(const QString &build)
{
    Due d;
    d.content = db().message_get(build, d.format, d.id);
    return d;
}

TEST_F(ServerNotices, OnlyDesktopNoticesWithAnIdAreStoredAndEachOnce)
{
    EXPECT_FALSE(db().message_add(notice("m1", "9", "2026-01-01", "1", "mac")));
    EXPECT_FALSE(db().message_add(notice("", "9", "2026-01-01")));
    // A missing id and an empty one are separate cases with the same refusal.
    TkqDict without_id = notice("x", "9", "2026-01-01");
    without_id.remove("_id");
    EXPECT_FALSE(db().message_add(without_id));
    EXPECT_EQ(scalar("SELECT count(*) FROM messages"), "0");

    EXPECT_TRUE(db().message_add(notice("m1", "9", "2026-01-01")));
    db().message_shown("m1");
    // A later copy from the server changes nothing, the shown flag included.
    TkqDict again = notice("m1", "12", "2026-02-01", "0");
    again["content"] = "changed";
    EXPECT_FALSE(db().message_add(again));
    // Build stays 9 and not 12, and once stays 1 and not 0. With shown kept as well, a copy sent
    // again can't make the notice due a second time.
    EXPECT_EQ(db_query(conn(), "SELECT msg_id, build, content, once, shown FROM messages"),
              TkqResults({{"m1", "9", "text of m1", "1", "1"}}));
}

TEST_F(ServerNotices, ValuesAreReadLeniently)
{
    db().message_add({{"system", "win"}, {"_id", "a"}, {"format", "1"}, {"created_at", "2026-03-04 05:06:07"}});
    // Words don't count where a number is expected: "x7" gives build 0, "url" gives format text
    // and "true" gives once 0.
    db().message_add({{"system", "win"}, {"_id", "b"}, {"build", "x7"}, {"format", "url"}, {"once", "true"}});
    const TkqResults rows = db_query(conn(),
                                     "SELECT msg_id, build, content, format, once, timestamp FROM messages "
                                     "ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].mid(0, 5), TkqStringArray({"a", "0", "", "url", "0"}));
    // The server's text is taken as local time and stored as Unix seconds.
    EXPECT_EQ(rows[0][5].toLongLong(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime).toSecsSinceEpoch());
    EXPECT_EQ(rows[1].mid(0, 5), TkqStringArray({"b", "0", "", "text", "0"}));
    // An unreadable creation time is the zero date-time, 1899-12-30 local.
    EXPECT_EQ(rows[1][5].toLongLong(), QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
}

TEST_F(ServerNotices, OnlyNoticesAimedPastTheProgramsBuildAreDue)
{
    const QString build = exe_build_number();
    ASSERT_FALSE(build.isEmpty());
    // The notices are placed at, below and above the real build, so the test holds for whatever
    // build it runs in.
    const int number = build.toInt();
    db().message_add(notice("same", QString::number(number), "2026-05-01"));
    db().message_add(notice("older", QString::number(number - 1), "2026-05-02"));
    QString format, id;
    // The comparison is strict: a notice for the very same build is not due.
    EXPECT_EQ(db().message_get(format, id), "");
    EXPECT_EQ(format, "");
    EXPECT_EQ(id, "");

    // Dated before the other two, so it is picked for its build and not for its date.
    db().message_add(notice("newer", QString::number(number + 1), "2026-04-01"));
    EXPECT_EQ(db().message_get(format, id), "text of newer");
    EXPECT_EQ(format, "text");
    EXPECT_EQ(id, "newer");

    // A program without a build number shows nothing.
    EXPECT_EQ(due("").content, "");
}

TEST_F(ServerNotices, NewestDueNoticeWinsAndShownOnceNoticesStayHidden)
{
    db().message_add(notice("old-repeating", "50", "2026-01-01 08:00:00", "0"));
    db().message_add(notice("new-once", "50", "2026-01-02 08:00:00", "1"));
    EXPECT_EQ(due("10").id, "new-once");
    // Asked twice, since asking alone must not use up a shown-once notice.
    EXPECT_EQ(due("10").id, "new-once");

    db().message_shown("new-once");
    EXPECT_EQ(due("10").id, "old-repeating");
    db().message_shown("old-repeating");
    // Shown every time it is due, until the program reaches its build.
    EXPECT_EQ(due("10").content, "text of old-repeating");
    EXPECT_EQ(due("50").content, "");
}

} // namespace

} // namespace server_notices_test
