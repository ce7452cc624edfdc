/*
 * Tests when a write through a service connection takes a new recovery point of a sheet and when
 * it shares the one already there. Two tests call the distance functions directly; the others go
 * through the fixture's write(), which plans the point, then takes it, updates the sheet and saves
 * the batch in one transaction. What a write leaves in the sheet, its history and the batch row is
 * what the next write's plan starts from. Time is m_now, shared by write() and the service clock,
 * so a test ages a point by adding seconds to it.
 */
#include "service/recovery_points.h"

#include "core/date_time.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/library_fixture.h"
#include "service/tests/service_error_text.h"

#include <QtCore/QRegularExpression>

#include <sqlite3.h>

// Its own namespace: the tests of a folder share translation units.
namespace recovery_points_test {

namespace {

// Both sides of each boundary are tried: 299 seconds still allow 100, 300 only 50. A negative age,
// from a clock set back, counts as young.
TEST(RecoveryDistance, ShrinksWithAge)
{
    const struct {
        int64_t age;
        int distance;
    } cases[] = {{-5, 100}, {0, 100}, {299, 100}, {300, 50}, {1799, 50}, {1800, 30}, {10799, 30}, {10800, 10}};
    for (const auto &c : cases)
        EXPECT_EQ(recovery_distance(c.age), c.distance) << c.age;
}

TEST(RecoveryDistance, FarChangeCountsEditsNotPositions)
{
    const QString base = QString(100, QLatin1Char('a')) + QString(100, QLatin1Char('b'));
    QString substituted = base;
    // Changes positions 0, 6, up to 174, with a letter that occurs nowhere in the 200 characters
    // of base.
    for (int i = 0; i < 30; ++i)
        substituted[i * 6] = QLatin1Char('z');
    // A distance equal to the limit is already far: at 2000 seconds the limit is 30, so 30
    // substitutions are far and 29 are not. At age 0 it is 100, which the lengths alone reach in
    // the third case. In the 29 case, left(174) keeps the changes up to position 168 and mid(174)
    // drops the last. Running out of budget counts as far, so doubt leads to a new point.
    const struct {
        const char *name;
        QString old_text, new_text;
        int64_t age;
        qint64 budget;
        bool far;
    } cases[] = {
        {"equal, even without budget", base, base, 0, 0, false},
        {"one insertion shifts every position", base, "x" + base, 20000, kRecoveryWorkBudget, false},
        {"lengths 100 apart", base, base.left(100), 0, kRecoveryWorkBudget, true},
        {"30 substitutions, young", base, substituted, 0, kRecoveryWorkBudget, false},
        {"30 substitutions, 2000 s old", base, substituted, 2000, kRecoveryWorkBudget, true},
        {"29 substitutions, 2000 s old", base, substituted.left(174) + base.mid(174), 2000, kRecoveryWorkBudget, false},
        {"no budget left", base, "x" + base, 0, 0, true},
        {"budget runs out in the distance count", base, "x" + base, 0, 150, true},
    };
    for (const auto &c : cases) {
        // is_far_change spends from the budget it is given, so each case works on its own copy.
        // What is left must not fall below zero.
        qint64 budget = c.budget;
        EXPECT_EQ(is_far_change(c.old_text, c.new_text, budget, c.age), c.far) << c.name;
        EXPECT_GE(budget, 0) << c.name;
    }
}

class RecoveryPointTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The clock is in milliseconds, m_now in seconds. The callback captures the fixture, so
        // TearDown has to clear it before the fixture goes.
        set_service_clock([this] { return m_now * 1000; });
        add_folder("10", "", 0);
        add_sheet("s", "10", 0);
    }
    void TearDown() override
    {
        set_service_clock({});
        LibraryTest::TearDown();
    }

    // Only the id varies, so two grants are two connections of the same account.
    static TkqJson grant(const char *id)
    {
        return TkqJson{{"schema", 4}, {"id", id}, {"account_id", "user-1"}, {"name", "App"}};
    }

    // A content write as the writing tools make it: planned against the text
    // it starts from (the editor's, when given), then, commit_delay seconds
    // later, the point taken, the row updated and the batch saved in one
    // transaction.
    TkqRecoveryPoint write(const TkqJson &record, const QString &new_text,
                           const std::optional<QString> &editor_text = std::nullopt, int64_t commit_delay = 0)
    {
        // stored is what the row holds, prior what the writer starts from; they differ only when
        // the editor has an unsaved change.
        const QString stored = field("s");
        const QString prior = editor_text.value_or(stored);
        qint64 budget = kRecoveryWorkBudget;
        TkqServiceHistoryPlan plan;
        // The plan is made outside the transaction, so time can pass before the commit;
        // commit_delay plays that gap.
        db().with_service_db(
            [&](sqlite3 *c) { plan = plan_recovery_point(c, record, "s", prior, stored, new_text, m_now, budget); });
        m_now += commit_delay;
        TkqRecoveryPoint point;
        db().with_service_db([&](sqlite3 *c) {
            service_execute(c, "BEGIN");
            try {
                // Unlike the plan, this call is given no time, so the delay reaches it through the
                // service clock. It runs before the update: when it throws, the new text has not
                // been written.
                point = take_recovery_point(c, record, "s", plan, prior == stored, prior);
                service_execute(c,
                                "UPDATE sheets SET content=?,update_time=? WHERE guid=?",
                                {new_text, QString::number(m_now), "s"});
                // Comes last because it needs the point's final ids. For the first point of a
                // chain anchor_id is empty, and the row then gets the point's own id as its
                // anchor.
                save_history_batch(c, record, "s", point.anchor_id, point.started_at, point.history_id);
                service_execute(c, "COMMIT");
            } catch (...) {
                // Undoes point, text and batch together, then passes the error on to the caller.
                service_execute(c, "ROLLBACK");
                throw;
            }
        });
        return point;
    }

    // The batch row: history_id, grant_id, anchor_id, started_at.
    static TkqStringArray batch()
    {
        return db_query(conn(),
                        "SELECT history_id,grant_id,anchor_id,started_at FROM service_history_batches WHERE "
                        "sheet_guid='s' AND account_id='user-1'")
            .value(0);
    }

    // The protected history row's text.
    static QString point_text(const QString &history_id)
    {
        // Gives an empty string when the row is gone or not protected, which the pruning test
        // relies on.
        return scalar("SELECT content FROM sheets_history WHERE guid=? AND sheet_guid='s' AND service_protected=1",
                      {history_id});
    }

    static QString protected_count()
    {
        return scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid='s' AND service_protected=1");
    }

    int64_t m_now = 1740787200;
};

TEST_F(RecoveryPointTest, SmallEditsOfOneConnectionShareOnePoint)
{
    const QString original = field("s");
    const TkqRecoveryPoint first = write(grant("a"), original + " one");
    EXPECT_EQ(first.anchor_id, "");
    EXPECT_EQ(first.started_at, m_now);
    m_now += 10;
    const TkqRecoveryPoint second = write(grant("a"), original + " one two");
    EXPECT_EQ(second.history_id, first.history_id);
    // The shared point is also the anchor now, while the first write itself reported an empty
    // anchor.
    EXPECT_EQ(second.anchor_id, first.history_id);
    EXPECT_EQ(second.started_at, first.started_at);

    // Still the text from before the first edit, with the first write's time, although the second
    // write came 10 seconds later.
    EXPECT_EQ(point_text(first.history_id), original);
    EXPECT_EQ(protected_count(), "1");
    EXPECT_EQ(scalar("SELECT word_count||','||update_time||','||need_sync FROM sheets_history WHERE guid=?",
                     {first.history_id}),
              "3,1740787200,0");
    EXPECT_EQ(batch(), TkqStringArray({first.history_id, "a", first.history_id, "1740787200"}));
    // A point's id is a lower-case GUID with dashes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(first.history_id)
                    .hasMatch());
}

TEST_F(RecoveryPointTest, UserEditInBetweenTakesAFreshPoint)
{
    for (const bool saved : {false, true}) {
        // The batch row of the round before stays. The point it names is deleted here, so the
        // first write of the new round has to begin a new chain in spite of it.
        exec("DELETE FROM sheets_history");
        exec("UPDATE sheets SET content='start' WHERE guid='s'");
        const TkqRecoveryPoint first = write(grant("a"), "start one");
        m_now += 10;
        TkqRecoveryPoint second;
        if (saved) {
            db().update_sheet_content("s", "start one, user", unix_to_datetime(m_now), 0, 0);
            second = write(grant("a"), "start one, user, two");
            EXPECT_EQ(point_text(second.history_id), "start one, user");
        } else {
            // The row still says "start one" here; only the editor text passed in shows the user's
            // change.
            second = write(grant("a"), "start one, user, two", QString("start one, user"));
            // The point holds what the editor showed, unsaved change included.
            EXPECT_EQ(point_text(second.history_id), "start one, user");
        }
        EXPECT_NE(second.history_id, first.history_id) << saved;
        // A new chain anchors on its own first point.
        EXPECT_EQ(batch().value(2), second.history_id) << saved;
        EXPECT_EQ(point_text(first.history_id), "start") << saved;
    }
}

TEST_F(RecoveryPointTest, SecondConnectionTakesItsOwnPointButKeepsTheAnchor)
{
    const TkqRecoveryPoint a1 = write(grant("a"), "text one");
    m_now += 5;
    const TkqRecoveryPoint b1 = write(grant("b"), "text one two");
    EXPECT_NE(b1.history_id, a1.history_id);
    EXPECT_EQ(b1.anchor_id, a1.history_id);
    m_now += 5;
    // The batch belongs to b by now, so a does not get its earlier point back, young as that is.
    // It takes a third one, and the anchor stays a1 throughout.
    const TkqRecoveryPoint a2 = write(grant("a"), "text one two three");
    EXPECT_NE(a2.history_id, b1.history_id);
    EXPECT_EQ(a2.anchor_id, a1.history_id);
    EXPECT_EQ(batch(), TkqStringArray({a2.history_id, "a", a1.history_id, QString::number(m_now)}));
    EXPECT_EQ(point_text(b1.history_id), "text one");
    EXPECT_EQ(point_text(a2.history_id), "text one two");
    EXPECT_EQ(protected_count(), "3");
}

// The pre-write text has drifted from a 2000 s old point; the allowed
// distance is then 30.
TEST_F(RecoveryPointTest, OldPointIsSharedOnlyWhileTheTextStaysClose)
{
    const QString base = QString(60, QLatin1Char('a'));
    auto substituted = [&](int count) {
        QString text = base;
        for (int i = 0; i < count; ++i)
            text[i * 2] = QLatin1Char('z');
        return text;
    };
    // The first write leaves the point at base and the sheet at the drifted text. The later write
    // adds only "!", and what is measured against the point is the text before it: with 29
    // appended the new text is 30 away from base, yet the point is shared.
    const struct {
        const char *name;
        QString drifted;
        bool shared;
    } cases[] = {
        {"29 appended", base + QString(29, QLatin1Char('x')), true},
        {"30 appended", base + QString(30, QLatin1Char('x')), false},
        {"29 substituted", substituted(29), true},
        {"30 substituted", substituted(30), false},
        {"one inserted in front", "x" + base, true},
    };
    for (const auto &c : cases) {
        exec("DELETE FROM sheets_history");
        exec("UPDATE sheets SET content=? WHERE guid='s'", {base});
        const TkqRecoveryPoint first = write(grant("a"), c.drifted);
        m_now += 2000;
        const TkqRecoveryPoint later = write(grant("a"), c.drifted + "!");
        EXPECT_EQ(later.history_id == first.history_id, c.shared) << c.name;
        // A fresh point does not end the chain: the anchor stays the first point in both outcomes.
        EXPECT_EQ(later.anchor_id, first.history_id) << c.name;
    }
}

TEST_F(RecoveryPointTest, LargeChangeGetsAPointWithItsExactStart)
{
    const QString original = field("s");
    const TkqRecoveryPoint first = write(grant("a"), original + "!");
    m_now += 10;
    const QString start = field("s");
    // The point is 10 seconds old, so the limit is 100, and 100 added characters reach it. The new
    // point must hold start, with the "!" of the first write, not the original text.
    const TkqRecoveryPoint large = write(grant("a"), start + QString(100, QLatin1Char('x')));
    EXPECT_NE(large.history_id, first.history_id);
    EXPECT_EQ(point_text(large.history_id), start);
    EXPECT_EQ(large.anchor_id, first.history_id);
}

TEST_F(RecoveryPointTest, PlannedReuseIsDroppedWhenTheAgeBucketChanges)
{
    // The edits are one or two characters, so distance plays no part. 298+1 stays below 300 and
    // keeps the planned point; 299+1 reaches 300, where the limit falls from 100 to 50, and the
    // plan no longer holds. 1799+1 does the same at 1800.
    const struct {
        int64_t planned_age, delay;
        bool shared;
    } cases[] = {{298, 1, true}, {299, 1, false}, {1799, 0, true}, {1799, 1, false}};
    for (const auto &c : cases) {
        exec("DELETE FROM sheets_history");
        exec("UPDATE sheets SET content='start' WHERE guid='s'");
        const TkqRecoveryPoint first = write(grant("a"), "start 1");
        m_now += c.planned_age;
        const TkqRecoveryPoint later = write(grant("a"), "start 12", std::nullopt, c.delay);
        EXPECT_EQ(later.history_id == first.history_id, c.shared) << c.planned_age << "+" << c.delay;
    }
}

TEST_F(RecoveryPointTest, PruningKeepsAnchorAndPointInUse)
{
    // 200 ordinary versions, stamped later than the service's writes (as a
    // device with a clock ahead would leave them), so only the points' own
    // priority keeps them.
    exec("BEGIN");
    for (int i = 0; i < 200; ++i)
        exec("INSERT INTO sheets_history(guid,sheet_guid,content,word_count,update_time,need_sync) "
             "VALUES(?,'s','old',1,?,0)",
             {QString("h%1").arg(i), QString::number(m_now + 1000 + i)});
    exec("COMMIT");
    const TkqRecoveryPoint a1 = write(grant("a"), "text one");
    m_now += 5;
    const TkqRecoveryPoint b1 = write(grant("b"), "text one two");
    m_now += 5;
    const TkqRecoveryPoint a2 = write(grant("a"), "text one two three");
    // The history is held at 200 rows, so each of the three writes pushes one out: a1 drops h0, b1
    // drops h1, and a2 drops b1. That leaves a1, a2 and h2 to h199.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid='s'"), "200");
    EXPECT_EQ(point_text(a1.history_id), "text of s");
    EXPECT_EQ(point_text(a2.history_id), "text one two");
    // b1 was neither anchor nor in use, and older than every ordinary row.
    EXPECT_EQ(point_text(b1.history_id), "");
    EXPECT_EQ(column("SELECT guid FROM sheets_history WHERE sheet_guid='s' AND service_protected=0 ORDER BY "
                     "update_time LIMIT 1"),
              TkqStringArray({"h2"}));
}

TEST_F(RecoveryPointTest, ChainEndsWhenItsPointIsNoLongerTheNewestVersion)
{
    const TkqRecoveryPoint first = write(grant("a"), "text one");
    // Its update_time is 1, far older than the point's, and still it ends the chain: the newest
    // version is the one added last, not the one with the latest stamp.
    exec("INSERT INTO sheets_history(guid,sheet_guid,content,word_count,update_time,need_sync) "
         "VALUES('ordinary','s','x',1,1,0)");
    m_now += 10;
    const TkqRecoveryPoint second = write(grant("a"), "text one two");
    EXPECT_NE(second.history_id, first.history_id);
    EXPECT_EQ(second.anchor_id, "");
    // Another account's batch is not this account's.
    std::optional<QStringList> other;
    // The sheet has a batch row for user-1 at this moment, so an empty result shows that the
    // account is part of the lookup.
    db().with_service_db([&](sqlite3 *c) { other = read_history_batch(c, "s", "user-2", true); });
    EXPECT_FALSE(other);
}

TEST_F(RecoveryPointTest, FailedPointRefusesTheWholeWrite)
{
    const QString original = field("s");
    // Makes the insert of the point fail inside the transaction. write() must then roll back,
    // leaving the old text and no batch row.
    exec("CREATE TRIGGER no_history BEFORE INSERT ON sheets_history BEGIN SELECT RAISE(ABORT,'full'); END");
    EXPECT_EQ(error_of([&] { write(grant("a"), "changed"); }), "save_failed 500");
    EXPECT_EQ(field("s"), original);
    EXPECT_EQ(scalar("SELECT count(*) FROM service_history_batches"), "0");
}

} // namespace

} // namespace recovery_points_test
