// The content job against the fake cloud: its idle, busy and forced starts,
// one upload per run with the conflict and too-big answers, up to three
// downloads per run with the open sheet first, the pause after a failed
// download, and the texts that must never be replaced by nothing.

#include "sync/tests/library_sync_fixture.h"

#include "core/packed_text.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <functional>

namespace content_sync_job_test {

// A fixture for the content job alone. Tests move time on with content_ticks(), then read the fake
// cloud's request log through take_paths() or downloads(), the local rows through value(), and the
// posted messages through posted() or hub.
class ContentJob : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        // Only the content job is due from the tick.
        scheduler->m_last_sync_tags = clock->now() + 1;
        // These times count in days, so + 1 places the last run of each other job a day ahead of
        // the clock and neither comes due while a test ticks.
        scheduler->m_last_sync_groups = clock->now() + 1;
        scheduler->m_done_fullcheck = true;
    }

    // Ticks with the other two jobs kept quiet.
    void content_ticks(int n)
    {
        // Both times are stamped again before each tick, not once before the loop: a loop such as
        // the 70 ticks of the idle test moves the clock by more than a minute, and the other jobs
        // could come due in it and add their requests to the log.
        for (int i = 0; i < n; ++i) {
            scheduler->m_last_sync_tags = clock->now();
            scheduler->m_last_sync_groups = clock->now();
            tick();
        }
    }

    // A sheet whose newer text waits on the server.
    QString remote_text(const QString &text)
    {
        // The local text begins with "old " and the server's does not, so a test can tell whether
        // the download was stored: remote_text("later") leaves "old later" here and "later" on the
        // server.
        const QString guid = synced_sheet(QStringLiteral("old ") + text);
        // The record names the version the local row holds now. The server takes it as the
        // successor of that version; an outdated number would be answered as a conflict.
        TkqDict record{{"local_id", guid},
                       {"content", text},
                       {"content_usn", value("SELECT version_content FROM sheets where guid = ?", {guid})}};
        TkqDict answer;
        bool conflict = false, too_big = false;
        EXPECT_TRUE(api_caller().update_sheet(record, answer, conflict, too_big));
        // The upload above went past the local database, so the row is set by hand to the state
        // the download tests start from: need_sync_content 2, with the version number the server
        // has just given out.
        query("UPDATE sheets set need_sync_content = 2, version_content = ?, get_api_ver = 2 where guid = ?",
              {answer.value("content_usn"), guid});
        return guid;
    }

    // One tick in which only an incremental pull runs, and works.
    void pull_alone()
    {
        // Tags and sheets are stamped as having just run while the groups time goes to 0, long
        // overdue, so the pull is what this tick starts.
        scheduler->m_last_sync_tags = clock->now();
        scheduler->m_last_sync_sheet = clock->now();
        scheduler->m_last_sync_groups = 0;
        // Drops what earlier ticks logged, so the two checks below see this tick's requests alone.
        take_paths();
        tick();
        const std::vector<std::string> paths = take_paths();
        // Without these two checks a caller could pass because no pull ran at all, or because a
        // content upload in the same tick changed the report it looks at.
        EXPECT_NE(std::find(paths.begin(), paths.end(), "POST alldata/article"), paths.end());
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST article/update"), 0);
    }

    // Empties the request log through take_paths(), so a second call without a tick between them
    // returns nothing, and requests of other kinds are dropped. What remains is the object's name:
    // "GET /data_v2/u1-abc.json" gives "abc.json". The cut includes the user id u1, so the helper
    // fits that account only.
    std::vector<std::string> downloads()
    {
        std::vector<std::string> out;
        for (const std::string &path : take_paths()) {
            // rfind with position 0 matches at the start of the string only, which makes this a
            // test for the prefix.
            if (path.rfind("GET /data_v2/", 0) == 0)
                out.push_back(path.substr(std::string("GET /data_v2/u1-").size()));
        }
        return out;
    }
};

TEST_F(ContentJob, IdleRunsComeSixtyToSixtyTwoSecondsApartUnlessAsked)
{
    content_ticks(1); // finds nothing
    EXPECT_TRUE(scheduler->m_last_sync_sheet_no_need.load());
    const TDateTime first = scheduler->m_last_sync_sheet.load();
    // The loop ends at the first tick that stamps a new run. Its bound of 70 lies above the 62
    // seconds allowed below; if no run comes, the time stays the same, the gap is 0 and the check
    // for 60 fails.
    for (int i = 0; i < 70 && scheduler->m_last_sync_sheet.load() == first; ++i)
        content_ticks(1);
    const int64_t gap = seconds_between(first, scheduler->m_last_sync_sheet.load());
    EXPECT_GE(gap, 60);
    EXPECT_LE(gap, 62);

    // Asked for, it runs at the next tick.
    const TDateTime second = scheduler->m_last_sync_sheet.load();
    // Three ticks inside the idle wait must leave the time alone. This shows that the run after
    // the request comes from the request and not from the wait running out.
    content_ticks(3);
    EXPECT_EQ(scheduler->m_last_sync_sheet.load(), second);
    // Asked twice before the tick, because a second request must not take back the first, as a
    // toggle would.
    scheduler->set_need_sync_single_sheet();
    scheduler->set_need_sync_single_sheet();
    content_ticks(1);
    EXPECT_NE(scheduler->m_last_sync_sheet.load(), second);
}

// The run is due and its worker starts, but before it looks a pull takes the
// remote lists (both jobs start in the same tick), or a metadata upload
// fails and content must wait: the edit goes up as soon as that is over, not
// a whole idle wait later.
TEST_F(ContentJob, AnUploadThatGaveWayGoesUpOnceTheWayIsClear)
{
    // The steps are functions of the fixture so that the loop can run block between the start of
    // the job and its work, and clear afterwards.
    struct Case {
        const char *name;
        std::function<void(LibrarySyncFixture &)> block;
        std::function<void(LibrarySyncFixture &)> clear;
    };
    const auto set_pulling = [](bool on) {
        return [on](LibrarySyncFixture &f) {
            // The guard lives only as long as this lambda, so the session lock is free again
            // before the job is run.
            const std::lock_guard guard(f.scheduler->session_lock());
            f.scheduler->m_pulling_remote_lists = on;
        };
    };
    const std::vector<Case> cases{
        {"a pull took the lists", set_pulling(true), set_pulling(false)},
        {"a metadata upload waits for its retry",
         [](LibrarySyncFixture &f) {
             const std::lock_guard guard(f.scheduler->session_lock());
             // Five seconds, written as a fraction of a day. This case needs no clearing step,
             // since the ten ticks after it outlast the wait.
             f.scheduler->m_metadata_retry_after = f.clock->now() + 5.0 / 86400.0;
         },
         [](LibrarySyncFixture &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sheet = synced_sheet("words");
        content_ticks(1);
        // The job has to be idle here. A busy job runs again at the next tick anyway, and the
        // delay this test guards against could not show.
        ASSERT_TRUE(scheduler->m_last_sync_sheet_no_need.load()); // idle
        db().update_sheet_content(sheet, "words typed later", clock->now(), 0, 0);
        // 62 seconds is the longest idle gap the first test allows, so the job is due by its time
        // and not because it was asked for.
        clock->advance_s(62);
        take_paths();
        // The check and the run are called one by one instead of through tick(), which opens the
        // gap where the worker has started but has not yet looked for work.
        ASSERT_TRUE(jobs->check_sheet_sync());
        c.block(*this);
        jobs->do_check_sheet_sync(TkqSyncJobStart{scheduler->get_sync_session_id(), user.user_id(), user.token()});
        // The blocked run must send nothing at all, not even a request that changes nothing.
        EXPECT_TRUE(take_paths().empty());
        c.clear(*this);
        // Ten ticks are far fewer than an idle wait of 60 seconds, so an upload within them proves
        // that the run that gave way did not start that wait again. The count of exactly 1 also
        // rules out a second upload of the same edit.
        content_ticks(10);
        const std::vector<std::string> paths = take_paths();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST article/update"), 1);
        EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "0");
    }
}

TEST_F(ContentJob, OneUploadPerRunAndTheNextAtOnceWhileBusy)
{
    const QString a = synced_sheet("a");
    const QString b = synced_sheet("b");
    db().update_sheet_content(a, "a edited", clock->now(), 0, 0);
    db().update_sheet_content(b, "b edited", clock->now(), 0, 0);
    take_paths();
    content_ticks(1);
    // The whole list is compared, so a second upload or a download in the same run would fail here
    // too.
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article/update"}));
    // No idle wait lies between the two ticks: the first run found work, so the second sheet
    // follows at the next one.
    content_ticks(1);
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article/update"}));
    EXPECT_EQ(value("SELECT count(*) FROM sheets where need_sync_content = 1"), "0");
    // Each of the two uploads reports success by itself, not once for the whole queue.
    EXPECT_EQ(posted(MSG_SYNC_OK), 2);
    const nlohmann::json server = cloud.library("u1");
    EXPECT_GT(server["sheets"][a.toStdString()]["content_usn"].get<long long>(), 0);
}

TEST_F(ContentJob, AConflictKeepsTheLocalTextAsACopyAndFetchesTheServersNextTick)
{
    const QString sheet = synced_sheet("base");
    // The other computer's text reached the server first.
    const QString content_usn = value("SELECT version_content FROM sheets where guid = ?", {sheet});
    // This upload carries the version both sides still share, so it is accepted and moves the
    // server's number on. The local row keeps the old number, which makes its own upload below the
    // conflicting one.
    TkqDict theirs{{"local_id", sheet}, {"content", "their text"}, {"content_usn", content_usn}};
    TkqDict answer;
    bool conflict = false, too_big = false;
    ASSERT_TRUE(api_caller().update_sheet(theirs, answer, conflict, too_big));
    db().update_sheet_content(sheet, "my text", clock->now(), 0, 0);
    take_paths();

    content_ticks(1);
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article/update"}));
    // The kept copy is a new sheet, so the views must have been told to show the list again.
    EXPECT_TRUE(std::find(views->calls.begin(), views->calls.end(), "list") != views->calls.end());
    content_ticks(1); // forced: the server's text comes at once
    EXPECT_EQ(downloads(), (std::vector<std::string>{sheet.toStdString() + ".json"}));
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {sheet}), "their text");
    // The test made a single sheet, so any row with another guid is the copy.
    const TkqResults copies = query("SELECT content, need_sync FROM sheets where guid <> ?", {sheet});
    ASSERT_EQ(copies.size(), 1);
    // The copy begins with a "%% " mark and ends with the local words, so the edit survives under
    // its own guid while the original sheet takes the server's text.
    EXPECT_TRUE(copies[0].value(0).startsWith("%% "));
    EXPECT_TRUE(copies[0].value(0).endsWith("my text"));
}

TEST_F(ContentJob, ATooBigTextLeavesTheQueueAndIsNamed)
{
    const QString sheet = synced_sheet("small");
    // Set after the sheet was synced, so that only the edit of 400 characters meets the limit.
    cloud.set_sheet_size_limit(10);
    db().update_sheet_content(sheet, QString(400, u'x'), clock->now(), 0, 0);
    content_ticks(1);
    // The state is 4, no longer 1, so later runs do not send the same text again.
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "4");
    ASSERT_EQ(posted(MSG_SHEET_TOO_BIG), 1);
    for (const HubRecorder::Message &m : hub.received()) {
        // Other messages are recorded as well, hence the filter. The message has to carry the
        // guid, or its receiver could not tell which sheet was refused.
        if (m.msg == MSG_SHEET_TOO_BIG) {
            EXPECT_EQ(m.userinfo.value("guid"), sheet);
        }
    }
    // Out of the queue does not mean stored on the server: the text still counts as a pending
    // upload.
    EXPECT_TRUE(scheduler->has_pending_uploads());
}

TEST_F(ContentJob, AFailedUploadKeepsTheSheetPending)
{
    const QString sheet = synced_sheet("text");
    db().update_sheet_content(sheet, "edited", clock->now(), 0, 0);
    // The scripted answer is used up by one request, so the second tick reaches the fake's real
    // store and succeeds.
    cloud.script_once("POST", "/api/v2/article/update", status_answer(502, "gateway"));
    content_ticks(1);
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "1");
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    content_ticks(1);
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "0");
}

// The last of the sync reports: what the upload indicator shows.
int last_sync_report(const HubRecorder &hub)
{
    // Later reports overwrite earlier ones. The result is 0 when no sync report has been posted
    // yet.
    int last = 0;
    for (const HubRecorder::Message &m : hub.received()) {
        if (m.msg == MSG_SYNC_OK || m.msg == MSG_SYNC_FAILED)
            last = m.msg;
    }
    return last;
}

TEST_F(ContentJob, ASheetThatCannotGoUpKeepsTheSyncReportedFailedThoughPullsWork)
{
    const QString sheet = synced_sheet("text");
    db().update_sheet_content(sheet, "edited", clock->now(), 0, 0);
    // Unlike script_once(), this answer stays in force for every upload until clear_scripts() is
    // called.
    cloud.script("POST", "/api/v2/article/update", status_answer(500, "broken"));
    content_ticks(1);
    EXPECT_EQ(last_sync_report(hub), MSG_SYNC_FAILED);
    // The pull works, yet it must not report success over the failure while the edit still waits
    // to go up.
    pull_alone();
    EXPECT_EQ(last_sync_report(hub), MSG_SYNC_FAILED);

    cloud.clear_scripts();
    content_ticks(1);
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "0");
    EXPECT_EQ(last_sync_report(hub), MSG_SYNC_OK);
}

TEST_F(ContentJob, AFailingSheetDeletedHereNoLongerHoldsTheReport)
{
    const QString sheet = synced_sheet("text");
    db().update_sheet_content(sheet, "edited", clock->now(), 0, 0);
    cloud.script_once("POST", "/api/v2/article/update", status_answer(500, "broken"));
    content_ticks(1);
    EXPECT_EQ(last_sync_report(hub), MSG_SYNC_FAILED);
    // Deletes the row itself, and with it the pending edit that kept the report at failed.
    db().real_delete_sheets({sheet});
    // A run of the content job comes before the pull, so that it can find the failed sheet gone.
    // The pull's success then counts again.
    content_ticks(1);
    pull_alone();
    EXPECT_EQ(last_sync_report(hub), MSG_SYNC_OK);
}

// The server refuses an update of a sheet it erased as it refuses one of a
// sheet it never had; the first waits for the pull (which keeps the edit as
// a copy), the second is created there anew.
TEST_F(ContentJob, AnUpdateRefusedAsUnknownAsksWhetherTheServerErasedTheSheet)
{
    struct Case {
        const char *name;
        bool erased;
        // The expected need_sync after the refusal: "0" leaves the sheet to the pull, "2" marks it
        // to be created on the server anew.
        const char *need_sync;
        int report;
    };
    for (const Case &c :
         {Case{"erased there", true, "0", MSG_SYNC_FAILED}, Case{"never there", false, "2", MSG_SYNC_OK}}) {
        SCOPED_TRACE(c.name);
        const QString sheet = synced_sheet("text");
        if (c.erased) {
            // Deletes the sheet on the server only. The local row stays as it was and learns of it
            // through the refused update.
            ASSERT_TRUE(api_caller().delete_sheets({sheet}));
        } else {
            // The fake does hold this sheet, so both answers are scripted: one 404 for the update
            // and one for the question that follows it.
            cloud.script_once("POST", "/api/v2/article/update", FakeCloud::envelope(404, "no such sheet"));
            cloud.script_once("GET",
                              "/api/v1/article/" + sheet.toStdString(),
                              FakeCloud::envelope(404, "no such sheet"));
        }
        db().update_sheet_content(sheet, "edited", clock->now(), 0, 0);
        take_paths();
        content_ticks(1);
        // The two refusals look alike, so the job has to ask for the sheet itself before it can
        // choose. The order of the two requests is checked as well.
        EXPECT_EQ(take_paths(),
                  (std::vector<std::string>{"POST article/update", "GET article/" + sheet.toStdString()}));
        EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {sheet}), c.need_sync);
        // In both cases the edit stays marked as pending, so neither path loses it.
        EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "1");
        EXPECT_EQ(last_sync_report(hub), c.report);
        // Removes this case's sheet, so that its pending edit does not go up during the next case.
        db().real_delete_sheets({sheet});
    }
}

TEST_F(ContentJob, FiveDownloadsGoThreeThenTwoWithTheOpenSheetFirst)
{
    TkqStringArray sheets;
    for (int i = 0; i < 5; ++i)
        sheets.append(remote_text(QStringLiteral("text %1").arg(i)));
    // The sheet made last is the open one. A first batch of three taken in order of creation would
    // leave it out.
    views->open_sheet = sheets[4];
    take_paths();
    content_ticks(1);
    const std::vector<std::string> first = downloads();
    ASSERT_EQ(first.size(), 3u);
    // Checks that the open sheet is among the three, not its place in the log.
    EXPECT_TRUE(std::find(first.begin(), first.end(), sheets[4].toStdString() + ".json") != first.end());
    content_ticks(1);
    EXPECT_EQ(downloads().size(), 2u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {sheets[i]}), QStringLiteral("text %1").arg(i));
    // One message for each run that downloads, not one for each sheet: five sheets in two runs
    // give 2.
    EXPECT_EQ(posted(MSG_DOWNLOAD_STARTED), 2);
}

TEST_F(ContentJob, WhileAPullWaitsOnlyTheOpenSheetHeadingTheListComes)
{
    const QString a = remote_text("a");
    const QString b = remote_text("b");
    {
        // The inner block gives the session lock back before schedule_downloads() is called.
        const std::lock_guard guard(scheduler->session_lock());
        scheduler->m_list_read_reserved = true;
    }
    take_paths();
    views->open_sheet = b;
    // The open sheet b stands second here, so nothing comes, not even b: being open is not enough
    // while the pull waits.
    jobs->schedule_downloads({a, b}, scheduler->get_sync_session_id(), "u1");
    settle();
    EXPECT_TRUE(downloads().empty());
    // With b at the head it is fetched, and a, later in the same list, still waits.
    jobs->schedule_downloads({b, a}, scheduler->get_sync_session_id(), "u1");
    settle();
    EXPECT_EQ(downloads(), (std::vector<std::string>{b.toStdString() + ".json"}));
}

TEST_F(ContentJob, AFailedDownloadPausesDownloadsForElevenRuns)
{
    const QString sheet = remote_text("later");
    const std::string path = "/data_v2/u1-" + sheet.toStdString() + ".json";
    // Only the first request fails, so the download after the pause gets the real document.
    cloud.script_once("GET", path, status_answer(500, "no"));
    content_ticks(1);
    EXPECT_EQ(downloads().size(), 1u);
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    // Runs 1 to 10 do not download, the 11th clears the pause, the 12th
    // downloads.
    for (int run = 1; run <= 11; ++run) {
        // The pause is counted in runs, not in seconds. With the failing tick before this loop and
        // the one after it, the second request goes out at the thirteenth tick.
        content_ticks(1);
        EXPECT_TRUE(downloads().empty()) << run;
    }
    content_ticks(1);
    EXPECT_EQ(downloads().size(), 1u);
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {sheet}), "later");
}

TEST_F(ContentJob, ADocumentWhoseArchiveDoesNotOpenLeavesTheStoredText)
{
    const QString sheet = remote_text("never seen");
    // A document with a matching digest over a text that is no archive.
    const std::string zip = QByteArray("not an archive").toBase64().toStdString();
    // The digest is taken over the base64 text as it stands in the document, not over the decoded
    // bytes. It matches, so the document fails at opening the archive and not at the digest.
    const std::string md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(zip), QCryptographicHash::Md5).toHex().toStdString();
    // Replaces the document the server held under this sheet's name.
    cloud.put_object(
        "u1-" + sheet.toStdString() + ".json",
        nlohmann::json{
            {"data", {{"local_id", sheet.toStdString()}, {"zip_content", zip}, {"zip_md5", md5}, {"content_usn", 999}}}}
            .dump());
    content_ticks(1);
    // The old text stays and the state remains 2, so the sheet is still marked as waiting for the
    // server's text.
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {sheet}), "old never seen");
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {sheet}), "2");
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    EXPECT_EQ(posted(MSG_SYNC_OK), 0);
}

TEST_F(ContentJob, AnEmptyListWithGuideSheetsEndsTheDownloadsElseNothing)
{
    content_ticks(1);
    EXPECT_EQ(posted(MSG_DOWNLOAD_ENDED), 0);
    db().new_sheet_with_group("2", 0, "guide", false, 1700000000, 1700000000);
    // The run before found nothing, so the job is idle. Without this request the next tick would
    // fall into its wait of about a minute and do nothing.
    scheduler->set_need_sync_single_sheet();
    content_ticks(1);
    EXPECT_EQ(posted(MSG_DOWNLOAD_ENDED), 1);
}

} // namespace content_sync_job_test
