// The tag job against the fake cloud: one change per run, the server's
// refusals answered case by case, the full pull, the 10 s pause, and the
// tag-order call given up for the session.

#include "sync/tests/library_sync_fixture.h"

#include <functional>

namespace tag_sync_job_test {

// The kinds of local change a case can start from; path_of gives the call that each one leads to.
enum class Change { added, deleted, order, renamed, links };

// One local change, the server's answer to it, and the state expected after a single run of the
// job. With code 0 nothing is scripted and the fake cloud answers by itself.
struct TagCase {
    const char *name;
    Change change;
    // The envelope code (HTTP 200), or a plain HTTP status when negative.
    int code;
    // Goes into the envelope, so it counts only when code is positive.
    nlohmann::json data;
    // What the local library holds afterwards.
    std::function<void(const QString &tag, const QString &sheet)> check;
    // Expected when the job has set m_last_sync_tags to 0, which makes the full pull due at once.
    bool full_pull_next;
    bool pause;
    // False once the job has given up the order call for this session.
    bool order_sync_on;
};

class TagJob : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        // The stamps keep the other two jobs from being due, so the requests seen in a tick are
        // the tag job's.
        scheduler->m_last_sync_groups = clock->now() + 1;
        scheduler->m_last_sync_sheet = clock->now();
        scheduler->m_last_sync_sheet_no_need = true;
        scheduler->m_done_fullcheck = true;
    }

    // Makes the tag look synced in the local library only; the server hears nothing of it. The usn
    // of 5 differs from those the scripted answers carry, so a check can tell that the job took
    // over the server's number.
    QString synced_tag(const QString &title)
    {
        const QString tag = db().new_tag(title, "#FF0000");
        query("UPDATE tags set need_sync = 0, usn = 5, dirty_fields = 0 where guid = ?", {tag});
        return tag;
    }

    // Method and path in one string with a space between them, which the test splits again at the
    // first space.
    static std::string path_of(Change change, const QString &tag, const QString &sheet)
    {
        switch (change) {
        case Change::added:
            return "POST /api/v1/tags";
        case Change::deleted:
            return "DELETE /api/v1/tags/" + tag.toStdString();
        case Change::order:
            return "PUT /api/v1/tags/order";
        case Change::renamed:
            return "PATCH /api/v1/tags/" + tag.toStdString();
        case Change::links:
            return "PUT /api/v1/article/" + sheet.toStdString() + "/tags";
        }
        return "";
    }

    // The pause is over as soon as the clock reaches the stored time. This field and the one below
    // are read under the session lock.
    bool retry_pause()
    {
        const std::lock_guard guard(scheduler->session_lock());
        return scheduler->m_tag_retry_after > clock->now();
    }
    bool order_api()
    {
        const std::lock_guard guard(scheduler->session_lock());
        return scheduler->m_tag_order_api_available;
    }
};

// The column is pasted into the statement as it is, so an expression such as count(*) works too;
// the guid is bound.
QString tag_field(const QString &tag, const char *column)
{
    return LibrarySyncFixture::value(QStringLiteral("SELECT %1 FROM tags where guid = ?").arg(column), {tag});
}

TEST_F(TagJob, EachAnswerOfTheServerHasItsOwnReaction)
{
    const auto gone = [](const QString &tag, const QString &) { EXPECT_EQ(tag_field(tag, "count(*)"), "0"); };
    // In these cases need_sync is 2 for a tag the server has yet to create, 1 for a changed one,
    // -1 for one marked deleted and 0 when nothing is left to send.
    const auto state = [](const char *need_sync) {
        return [need_sync](const QString &tag, const QString &) { EXPECT_EQ(tag_field(tag, "need_sync"), need_sync); };
    };
    const auto usn = [](const char *expected) {
        return [expected](const QString &tag, const QString &) { EXPECT_EQ(tag_field(tag, "usn"), expected); };
    };
    // Counts links whether sent or not, so "1" fits both an accepted link and a refused one that
    // was kept; the pull and pause flags tell these two apart.
    const auto links = [](const char *count) {
        return [count](const QString &, const QString &sheet) {
            EXPECT_EQ(LibrarySyncFixture::value("SELECT count(*) FROM sheet_tags where sheet_guid = ?", {sheet}),
                      count);
        };
    };
    // For a deletion or a rename, a 400 with a usn makes the job take that number (5 becomes 42 or
    // 9) and pause without a pull; without a usn, the pull becomes due as well. A missing order
    // call is recognised both from an envelope code 405 and from a plain HTTP 404 or 405.
    const std::vector<TagCase> cases = {
        {"new tag accepted", Change::added, 0, nullptr, state("0"), false, false, true},
        {"new tag 409", Change::added, 409, nullptr, state("2"), true, false, true},
        {"new tag 422", Change::added, 422, nullptr, gone, false, false, true},
        {"new tag fails", Change::added, 500, nullptr, state("2"), false, true, true},
        {"deleted tag accepted", Change::deleted, 0, nullptr, gone, false, false, true},
        {"deleted tag 404", Change::deleted, 404, nullptr, gone, false, false, true},
        {"deleted tag 400 with usn", Change::deleted, 400, {{"usn", 42}}, usn("42"), false, true, true},
        {"deleted tag 400 without", Change::deleted, 400, nullptr, state("-1"), true, true, true},
        {"order 405", Change::order, 405, nullptr, state("1"), false, false, false},
        {"order HTTP 404", Change::order, -404, nullptr, state("1"), false, false, false},
        {"order HTTP 405", Change::order, -405, nullptr, state("1"), false, false, false},
        {"order 409 with order usn", Change::order, 409, {{"order_usn", 77}}, state("1"), true, false, true},
        {"order 400 with order usn", Change::order, 400, {{"order_usn", 77}}, state("1"), true, true, true},
        {"order 400 without", Change::order, 400, nullptr, state("1"), true, true, true},
        {"order 409 without", Change::order, 409, nullptr, state("1"), false, false, true},
        {"renamed tag 400 with usn", Change::renamed, 400, {{"usn", 9}}, usn("9"), false, true, true},
        {"renamed tag 400 without", Change::renamed, 400, nullptr, state("1"), true, true, true},
        {"renamed tag 404", Change::renamed, 404, nullptr, gone, true, false, true},
        {"renamed tag 409", Change::renamed, 409, nullptr, state("0"), true, false, true},
        {"renamed tag 422", Change::renamed, 422, nullptr, state("0"), true, false, true},
        {"links accepted", Change::links, 0, nullptr, links("1"), false, false, true},
        {"links 404", Change::links, 404, nullptr, links("0"), false, false, true},
        {"links 422", Change::links, 422, nullptr, links("1"), true, true, true},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.name);
        query("DELETE FROM tags");
        query("DELETE FROM sheet_tags");
        // Ends what the last case left in the session: a pause would hold back this case's call,
        // and an order call given up would never be sent. The stamps of SetUp are then set again.
        scheduler->reset();
        scheduler->m_last_sync_groups = clock->now() + 1;
        scheduler->m_done_fullcheck = true;
        scheduler->m_last_sync_sheet = clock->now();
        scheduler->m_last_sync_sheet_no_need = true;
        QString tag, sheet;
        switch (c.change) {
        case Change::added:
            tag = db().new_tag("fresh", "#00FF00");
            break;
        case Change::deleted:
            tag = synced_tag("old");
            db().mark_delete_tags({tag});
            break;
        case Change::order:
            tag = synced_tag("first");
            synced_tag("second");
            db().update_tag_rank(tag, 7);
            break;
        case Change::renamed:
            tag = synced_tag("before");
            db().update_tag_title(tag, "after");
            break;
        case Change::links:
            // Tag and sheet both count as synced, so the link is the one change waiting. A new tag
            // would need a call of its own.
            tag = synced_tag("label");
            sheet = synced_sheet("tagged");
            db().add_tag_to_sheet(tag, sheet);
            break;
        }
        // The server knows the tags the cases start from.
        if (c.change != Change::added) {
            // synced_tag wrote to the local library only. Without this record the unscripted
            // cases, such as an accepted deletion, would name a tag unknown to the fake cloud.
            TkqDict record{{"local_id", tag}, {"text", "x"}, {"color", "#FF0000"}, {"rank", "0"}};
            int code = 0;
            std::optional<TkqDict> answer;
            api_caller().new_tag(record, code, answer);
        }
        // No pull is due now, so the local change is what the run sends. As the stamp is not 0, a
        // 0 found after the run was set by the job.
        scheduler->m_last_sync_tags = clock->now();
        const std::string path = path_of(c.change, tag, sheet);
        const size_t space = path.find(' ');
        // A positive code travels in an envelope under HTTP 200; -404 becomes a bare HTTP status
        // 404.
        if (c.code > 0)
            cloud.script_once(path.substr(0, space),
                              path.substr(space + 1),
                              FakeCloud::envelope(c.code, "refused", c.data));
        else if (c.code < 0)
            cloud.script_once(path.substr(0, space), path.substr(space + 1), status_answer(-c.code, ""));
        // Drops the calls made while the case was set up.
        take_paths();
        tick();
        const std::vector<std::string> paths = take_paths();
        ASSERT_EQ(paths.size(), 1u);
        // The recorded paths lack the common prefix: "PUT tags/order" is compared as
        // "/api/v1/tags/order".
        EXPECT_EQ("/api/v1/" + paths[0].substr(paths[0].find(' ') + 1), path.substr(path.find(' ') + 1));
        c.check(tag, sheet);
        EXPECT_EQ(scheduler->m_last_sync_tags.load() == 0, c.full_pull_next);
        EXPECT_EQ(retry_pause(), c.pause);
        EXPECT_EQ(order_api(), c.order_sync_on);
        cloud.clear_requests();
    }
}

TEST_F(TagJob, AfterAFailureTheJobWaitsTenSeconds)
{
    db().new_tag("fresh", "#00FF00");
    scheduler->m_last_sync_tags = clock->now();
    cloud.script_once("POST", "/api/v1/tags", FakeCloud::envelope(500, "busy"));
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST tags"}));
    // Meanwhile the folder-and-sheet job pulls: the new tag holds its
    // uploads back.
    int next = -1;
    // Ticks are counted from the one after the failure and the loop ends at the first new attempt.
    // A result of 10 means ticks 1 to 9 sent no tag; the bound of 15 ends the loop if none is sent
    // at all.
    for (int t = 1; t <= 15 && next < 0; ++t) {
        tick();
        for (const std::string &path : take_paths()) {
            if (path == "POST tags")
                next = t;
        }
    }
    EXPECT_EQ(next, 10);
    // The 500 was scripted for one call, so the second attempt is accepted.
    EXPECT_EQ(value("SELECT need_sync FROM tags"), "0");
}

TEST_F(TagJob, OrderChangesStayLocalOnceTheServerLacksTheOrderCall)
{
    const QString tag = synced_tag("first");
    synced_tag("second");
    db().update_tag_rank(tag, 7);
    scheduler->m_last_sync_tags = clock->now();
    // A standing answer, not one for a single call: a later order call would be refused as well.
    cloud.script("PUT", "/api/v1/tags/order", FakeCloud::envelope(405, "no such call"));
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"PUT tags/order"}));
    // The rank change still goes up as a changed tag, never again as order.
    scheduler->m_last_sync_groups = clock->now();
    tick(3);
    for (const std::string &path : take_paths())
        EXPECT_NE(path, "PUT tags/order");
    EXPECT_FALSE(order_api());
}

TEST_F(TagJob, ANewTagAnswered409PullsAtTheNextRun)
{
    db().new_tag("fresh", "#00FF00");
    scheduler->m_last_sync_tags = clock->now();
    cloud.script_once("POST", "/api/v1/tags", FakeCloud::envelope(409, "exists"));
    // The first run is refused and leaves the tag waiting with need_sync 2. The second run pulls
    // before it tries to send the tag again.
    tick();
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST tags", "GET tags"}));
}

TEST_F(TagJob, WithNothingWaitingTheJobPullsOnlyWhenItsIntervalHasPassed)
{
    scheduler->m_last_sync_tags = clock->now();
    // The other jobs' stamps are renewed in each round, or they would come due during the 100
    // ticks and add requests of their own.
    for (int t = 0; t < 100; ++t) {
        scheduler->m_last_sync_groups = clock->now();
        scheduler->m_last_sync_sheet = clock->now();
        tick();
    }
    EXPECT_TRUE(take_paths().empty());
    // A second client online shortens the interval: the time that was too short for a pull with
    // one client is now enough.
    scheduler->m_online_clients = 2;
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET tags"}));
}

} // namespace tag_sync_job_test
