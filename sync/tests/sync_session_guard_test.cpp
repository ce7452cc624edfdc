// A sign-out while a library job waits for the server: once the answer
// arrives, nothing of it is written into the library and nothing is posted.

#include "sync/tests/library_sync_fixture.h"

#include <functional>

namespace sync_session_guard_test {

using SessionGuard = LibrarySyncFixture;

// One job caught in the middle of one call. The key that prepare returns, a sheet's or a tag's
// guid, is handed to path and to unchanged.
struct GuardCase {
    const char *name;
    // Prepares the library and the clocks so that one job talks to the path.
    std::function<QString(SessionGuard &)> prepare;
    std::string method;
    std::function<std::string(const QString &)> path;
    // What the library must still hold.
    std::function<void(const QString &)> unchanged;
};

TEST_F(SessionGuard, AnAnswerThatArrivesAfterASignOutChangesNothing)
{
    const std::vector<GuardCase> cases = {
        {"a download",
         [](SessionGuard &t) {
             const QString guid = t.synced_sheet("stored text");
             // The update names the version the library already holds, so the server takes it
             // without a conflict and ends up with a newer text than the local one.
             TkqDict record{{"local_id", guid},
                            {"content", "server text"},
                            {"content_usn", value("SELECT version_content FROM sheets where guid = ?", {guid})}};
             TkqDict answer;
             bool conflict = false, too_big = false;
             EXPECT_TRUE(api_caller().update_sheet(record, answer, conflict, too_big));
             // Marks the newer text as still to be downloaded; the zero below then makes the
             // content job due.
             query("UPDATE sheets set need_sync_content = 2, version_content = ?, get_api_ver = 2 where guid = ?",
                   {answer.value("content_usn"), guid});
             t.scheduler->m_last_sync_sheet = 0;
             return guid;
         },
         "GET",
         [](const QString &guid) { return "/data_v2/u1-" + guid.toStdString() + ".json"; },
         [](const QString &guid) {
             EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {guid}), "stored text");
             EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {guid}), "2");
         }},
        {"a metadata batch",
         [](SessionGuard &t) {
             const QString guid = t.synced_sheet("text");
             db().update_sheet_fav(guid, true);
             t.scheduler->m_last_sync_groups = 0;
             return guid;
         },
         "POST",
         [](const QString &) { return std::string("/api/v1/article/batch"); },
         [](const QString &guid) { EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {guid}), "1"); }},
        {"a pull",
         [](SessionGuard &t) {
             // Created through the API alone, the sheet exists on the server but not in the
             // library, so a row for it could only come from the pull.
             TkqDict answer;
             bool missing = false, too_big = false;
             EXPECT_TRUE(api_caller().new_sheet(
                 {{"local_id", "remote"}, {"content", "x"}, {"directory_local_id", "0"}}, answer, missing, too_big));
             t.scheduler->m_last_sync_groups = 0;
             return QStringLiteral("remote");
         },
         "POST",
         [](const QString &) { return std::string("/api/v1/alldata/article"); },
         [](const QString &guid) { EXPECT_EQ(value("SELECT count(*) FROM sheets where guid = ?", {guid}), "0"); }},
        {"a tag call",
         [](SessionGuard &) { return db().new_tag("fresh", "#00FF00"); },
         "POST",
         [](const QString &) { return std::string("/api/v1/tags"); },
         [](const QString &guid) { EXPECT_EQ(value("SELECT need_sync FROM tags where guid = ?", {guid}), "2"); }},
    };
    // Other messages are let through, since the sign-out may post some of its own.
    const QList<int> watched = {MSG_SYNC_OK,
                                MSG_SYNC_FAILED,
                                MSG_SHEET_TAGS_CHANGED,
                                MSG_SHEET_TOO_BIG,
                                MSG_DOWNLOAD_STARTED,
                                MSG_DOWNLOAD_ENDED};
    for (const GuardCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The round before ended signed out.
        user.sign_in(account);
        scheduler->reset();
        // Only the case's job is due.
        scheduler->m_last_sync_tags = clock->now();
        scheduler->m_last_sync_groups = clock->now();
        scheduler->m_last_sync_sheet = clock->now();
        scheduler->m_last_sync_sheet_no_need = true;
        scheduler->m_done_fullcheck = true;
        // Runs after the clocks are stamped, because it sets the clock of its own job back to 0,
        // and before the answer is scripted, because it may call the server itself and the path
        // can depend on its key.
        const QString key = c.prepare(*this);
        const std::string path = c.path(key);
        cloud.script_once(c.method, path, held_answer());
        scheduler->on_timer();
        // From here the job is stuck inside its call, with its answer still to come.
        ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));
        // Counted before the sign-out, so that whatever is posted from then on is looked at.
        const qsizetype seen = hub.received().size();
        const size_t view_calls = views->calls.size();

        // The release has to come last: the answer must find the session already ended.
        user.sign_out();
        scheduler->reset();
        cloud.release_held();
        settle();
        c.unchanged(key);
        for (qsizetype i = seen; i < hub.received().size(); ++i)
            EXPECT_FALSE(watched.contains(hub.received()[i].msg)) << hub.received()[i].msg;
        EXPECT_EQ(views->calls.size(), view_calls);
        // Nothing further went out after the held call.
        bool after = false;
        // The flag is raised only after a request has been looked at, so the held call itself is
        // not reported, but each one behind it is, even a repeat of the same call.
        for (const FakeCloud::Request &r : cloud.requests()) {
            if (after)
                ADD_FAILURE() << r.method << " " << r.path;
            after = after || (r.method == c.method && r.path == path);
        }
        cloud.clear_requests();
        // The library is kept from round to round. The marks that unchanged has just found in
        // place, such as need_sync 1 of the metadata batch, would otherwise give the next case a
        // second change to send.
        query("UPDATE sheets set need_sync = 0, need_sync_content = 0");
        query("UPDATE tags set need_sync = 0");
    }
}

} // namespace sync_session_guard_test
