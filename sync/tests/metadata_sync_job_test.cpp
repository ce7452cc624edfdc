// The folder-and-sheet job against the fake cloud: one step per run in its
// order, the pull (full check, then incremental; its pause after a
// failure), batches that shrink after too-large answers, the held-back
// sheet, and the recovery pulls while uploads wait.

#include "sync/tests/library_sync_fixture.h"

#include <algorithm>

namespace metadata_sync_job_test {

using MetadataJob = LibrarySyncFixture;

int count_of(const std::vector<std::string> &paths, const std::string &path)
{
    return int(std::count(paths.begin(), paths.end(), path));
}

TEST_F(MetadataJob, FirstPullIsAFullCheckThenAnIncrementalOneThenTheTextsArrive)
{
    // Another computer put a folder and a sheet on the server.
    TkqDictArray folders;
    ASSERT_TRUE(api_caller().new_directory({{"local_id", "g1"}, {"name", "Work"}, {"usn", "0"}}, folders));
    TkqDict answer;
    bool missing = false, too_big = false;
    ASSERT_TRUE(api_caller().new_sheet({{"local_id", "s1"},
                                        {"content", "From the other computer"},
                                        {"directory_local_id", "g1"},
                                        {"sort", "3"},
                                        {"modified_at", "2026-02-01 10:00:00"}},
                                       answer,
                                       missing,
                                       too_big));
    take_paths();

    tick(); // the tag pull goes first and keeps the sheet jobs out
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET tags"}));
    tick(); // full check: no local versions sent
    std::vector<std::string> paths = take_paths();
    EXPECT_EQ(paths, (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
    EXPECT_EQ(value("SELECT title FROM groups where guid = 'g1'"), "Work");
    tick(); // the incremental pull at the next tick brings the sheet
    paths = take_paths();
    EXPECT_EQ(paths, (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = 's1'"), "2");
    // The content job, asked by the pull, downloads the text, unless the
    // pull that the same request started makes it wait a tick.
    paths.clear();
    for (int t = 0; t < 3; ++t) {
        tick();
        for (const std::string &path : take_paths())
            paths.push_back(path);
    }
    EXPECT_EQ(count_of(paths, "GET /data_v2/u1-s1.json"), 1);
    EXPECT_EQ(value("SELECT content FROM sheets where guid = 's1'"), "From the other computer");
    EXPECT_EQ(value("SELECT folder FROM sheets where guid = 's1'"), "g1");
    EXPECT_GE(posted(MSG_SYNC_OK), 2);
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 0);
}

TEST_F(MetadataJob, UploadsGoOneKindPerRunInTheirOrder)
{
    const QString kept = synced_sheet("kept");
    const QString gone = synced_sheet("gone");
    const QString folder = db().new_group("Projects", "icon-02", "", 1, 0);
    const QString sheet = db().new_sheet_with_group(folder, 0, "new text", false, 1700000000, 1700000000);
    db().mark_delete_sheets({gone});
    db().update_sheet_fav(kept, true);
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    take_paths();

    const auto one_run = [&] {
        scheduler->m_last_sync_groups = 0;
        tick();
        return take_paths();
    };
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST directory"}));
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST article"}));
    // The erase asks first whether another computer wrote into the sheet.
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST alldata/article", "POST article/delete"}));
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST article/batch"}));
    EXPECT_EQ(one_run(), (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
    // An incremental pull with no text waiting lets the attachment deletion
    // check run.
    EXPECT_EQ(scheduler->can_check_attachments_deletion_requests(), 1);

    const nlohmann::json server = cloud.library("u1");
    EXPECT_EQ(server["sheets"][sheet.toStdString()]["directory_local_id"], folder.toStdString());
    EXPECT_FALSE(server["sheets"].contains(gone.toStdString()));
    EXPECT_EQ(server["sheets"][kept.toStdString()]["fav"], "1");
    EXPECT_EQ(value("SELECT count(*) FROM sheets where guid = ?", {gone}), "0");
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {sheet}), "0");
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {kept}), "0");
    EXPECT_EQ(value("SELECT need_sync FROM groups where guid = ?", {folder}), "0");
}

TEST_F(MetadataJob, ANewSheetInAFolderTheServerDoesNotKnowMovesToTheInbox)
{
    const QString folder = db().new_group("Local only", "icon-02", "", 1, 0);
    // The folder is taken for synchronised, so it never goes up.
    query("UPDATE groups set need_sync = 0 where guid = ?", {folder});
    const QString sheet = db().new_sheet_with_group(folder, 0, "text", false, 1700000000, 1700000000);
    scheduler->m_last_sync_tags = clock->now();
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article"}));
    EXPECT_EQ(value("SELECT folder FROM sheets where guid = ?", {sheet}), "0");
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {sheet}), "2");
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    scheduler->m_last_sync_groups = 0;
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article"}));
    EXPECT_EQ(cloud.library("u1")["sheets"][sheet.toStdString()]["directory_local_id"], "0");
}

// The server's folder list drops a folder while keeping its sheets (or
// never knew it): the next incremental pull leaves no sheet pointing at the
// missing folder; they go to the Inbox, and the move reaches the server at
// the next tick.
TEST_F(MetadataJob, SheetsOfAFolderTheServerDroppedGoToTheInbox)
{
    TkqDictArray folders;
    ASSERT_TRUE(api_caller().new_directory({{"local_id", "g1"}, {"name", "Work"}, {"usn", "0"}}, folders));
    TkqDict answer;
    bool missing = false, too_big = false;
    ASSERT_TRUE(api_caller().new_sheet({{"local_id", "s1"},
                                        {"content", "In the folder"},
                                        {"directory_local_id", "g1"},
                                        {"sort", "0"},
                                        {"modified_at", "2026-02-01 10:00:00"}},
                                       answer,
                                       missing,
                                       too_big));
    // The tags, the full check, the incremental pull, the text.
    for (int t = 0; t < 8 && value("SELECT content FROM sheets where guid = 's1'") != "In the folder"; ++t)
        tick();
    ASSERT_EQ(value("SELECT folder || '|' || content FROM sheets where guid = 's1'"), "g1|In the folder");
    cloud.drop_folder("u1", "g1");
    take_paths();

    scheduler->m_last_sync_groups = 0;
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
    EXPECT_EQ(value("SELECT count(*) FROM groups where guid = 'g1'"), "0");
    EXPECT_EQ(value("SELECT folder || '|' || need_sync FROM sheets where guid = 's1'"), "0|1");
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article/batch"}));
    EXPECT_EQ(cloud.library("u1")["sheets"]["s1"]["directory_local_id"], "0");
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = 's1'"), "0");
}

TEST_F(MetadataJob, TooLargeBatchesHalveDownToOneAndTheRefusedSheetIsHeldBack)
{
    for (int i = 0; i < 8; ++i)
        synced_sheet(QStringLiteral("sheet %1").arg(i));
    query("UPDATE sheets set pin = 1, need_sync = 1");
    // The refused sheet goes first in every batch the database builds.
    const QString refused = value("SELECT guid FROM sheets where need_sync = 1 order by rowid limit 1");
    cloud.refuse_sheet_in_batch(refused.toStdString());
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    take_paths();

    const auto batches = [&] {
        std::vector<size_t> sizes;
        for (const FakeCloud::Request &r : cloud.requests()) {
            if (r.path == "/api/v1/article/batch")
                sizes.push_back(nlohmann::json::parse(r.form.at("data")).size());
        }
        cloud.clear_requests();
        return sizes;
    };
    const auto due_ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            scheduler->m_last_sync_tags = clock->now();
            scheduler->m_last_sync_groups = 0;
            tick();
        }
    };
    // Each refusal of a batch holds uploads back 30 s.
    due_ticks(100);
    EXPECT_EQ(batches(), (std::vector<size_t>{8, 4, 2, 1, 7}));
    // The single refused sheet waits 10 minutes; the limit went back to 500
    // and the seven others went up together.
    EXPECT_EQ(jobs->get_metadata_waiting_sheets(), TkqStringArray{refused});
    {
        const std::lock_guard guard(scheduler->session_lock());
        EXPECT_EQ(scheduler->m_metadata_batch_limit, 500);
    }
    EXPECT_EQ(value("SELECT count(*) FROM sheets where need_sync = 1"), "1");
    cloud.refuse_sheet_in_batch("");
    TDateTime held_until = 0;
    {
        const std::lock_guard guard(scheduler->session_lock());
        held_until = scheduler->m_metadata_sheet_retry_after.value(refused);
    }
    EXPECT_GE(seconds_between(clock->now(), held_until), 500);
    clock->advance_s(seconds_between(clock->now(), held_until) - 3);
    due_ticks(1);
    EXPECT_TRUE(batches().empty());
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {refused}), "1");
    due_ticks(3);
    EXPECT_EQ(batches(), (std::vector<size_t>{1}));
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {refused}), "0");
    EXPECT_TRUE(jobs->get_metadata_waiting_sheets().isEmpty());
}

TEST_F(MetadataJob, AFailedBatchHoldsUploadsBackWhileRecoveryPullsRun)
{
    const QString sheet = synced_sheet("text");
    db().update_sheet_fav(sheet, true);
    scheduler->m_online_clients = 2;
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    cloud.script_once("POST", "/api/v1/article/batch", FakeCloud::envelope(500, "busy"));
    take_paths();
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"POST article/batch"}));
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);

    // Recovery pulls: at the next tick, then never closer than 10 s.
    std::vector<int> pull_ticks;
    int batch_tick = -1;
    for (int t = 1; t <= 50; ++t) {
        scheduler->m_last_sync_tags = clock->now();
        tick();
        for (const std::string &path : take_paths()) {
            if (path == "POST alldata/article")
                pull_ticks.push_back(t);
            if (path == "POST article/batch" && batch_tick < 0)
                batch_tick = t;
        }
    }
    ASSERT_GE(pull_ticks.size(), 2u);
    EXPECT_EQ(pull_ticks.front(), 1);
    for (size_t i = 1; i < pull_ticks.size(); ++i)
        EXPECT_GE(pull_ticks[i] - pull_ticks[i - 1], 10);
    // The upload waits 30 s from the failure, then for the interval.
    EXPECT_GE(batch_tick, 30);
    EXPECT_LE(batch_tick, 45);
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {sheet}), "0");
}

// Ticks until the next pull reaches the cloud; how many it took (-1: none
// within max_ticks).
int ticks_to_next_pull(LibrarySyncFixture &f, int max_ticks)
{
    for (int t = 1; t <= max_ticks; ++t) {
        f.tick();
        if (count_of(f.take_paths(), "POST alldata/article") > 0)
            return t;
    }
    return -1;
}

TEST_F(MetadataJob, AFailedFirstPullIsTriedAgainWithinSecondsDoublingUpToTheUsualPause)
{
    // The sheet list fails five times in a row while the library is still
    // empty: 3, 6, 12 and 24 s between the tries, then the usual pause.
    scheduler->m_last_sync_tags = clock->now();
    for (int i = 0; i < 6; ++i)
        cloud.script_once("POST", "/api/v1/alldata/article", FakeCloud::envelope(500, "busy"));
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    for (int expected : {3, 6, 12, 24})
        EXPECT_EQ(ticks_to_next_pull(*this, 70), expected);
    const int usual = ticks_to_next_pull(*this, 70);
    EXPECT_GE(usual, 30);
    EXPECT_LE(usual, 61);
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 6);
}

TEST_F(MetadataJob, AFailedPullAfterTheFirstFullOnePausesPullsThirtyToSixtySeconds)
{
    scheduler->m_last_sync_tags = clock->now();
    cloud.script_once("POST", "/api/v1/alldata/article", FakeCloud::envelope(500, "busy"));
    tick();
    EXPECT_EQ(count_of(take_paths(), "POST alldata/article"), 1);
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 1);
    // The first pull goes through at its second try, and a later one fails.
    EXPECT_EQ(ticks_to_next_pull(*this, 10), 3);
    {
        const std::lock_guard guard(scheduler->session_lock());
        ASSERT_TRUE(scheduler->m_done_fullcheck);
    }
    take_paths();
    cloud.script_once("POST", "/api/v1/alldata/article", FakeCloud::envelope(500, "busy"));
    scheduler->m_last_sync_groups = 0;
    tick();
    EXPECT_EQ(count_of(take_paths(), "POST alldata/article"), 1);
    EXPECT_EQ(posted(MSG_SYNC_FAILED), 2);
    const int next_pull = ticks_to_next_pull(*this, 70);
    EXPECT_GE(next_pull, 30);
    EXPECT_LE(next_pull, 61);
}

TEST_F(MetadataJob, IntervalIsTenToTwelveSecondsWithAnotherClientOnlineElseThreeMinutes)
{
    struct Case {
        int online;
        int low;
        int high;
    };
    for (const Case &c : {Case{2, 10, 12}, Case{1, 180, 184}}) {
        SCOPED_TRACE(c.online);
        scheduler->m_online_clients = c.online;
        scheduler->m_last_sync_tags = clock->now() + 1;
        scheduler->m_done_fullcheck = true;
        scheduler->m_last_sync_groups = clock->now();
        take_paths();
        int next = -1;
        for (int t = 1; t <= 200 && next < 0; ++t) {
            scheduler->m_last_sync_tags = clock->now();
            tick();
            if (count_of(take_paths(), "POST alldata/article") > 0)
                next = t;
        }
        EXPECT_GE(next, c.low);
        EXPECT_LE(next, c.high + 1);
    }
}

TEST_F(MetadataJob, APullRefusedWhileContentDownloadsRunReservesTheNextTick)
{
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    scheduler->m_syncing_sheet_content = 1;
    TkqSyncJobStart start{scheduler->get_sync_session_id(), "u1", {}};
    jobs->do_pull_groups_and_sheets(false, start);
    {
        const std::lock_guard guard(scheduler->session_lock());
        EXPECT_TRUE(scheduler->m_list_read_reserved);
    }
    EXPECT_TRUE(take_paths().empty());
    scheduler->m_syncing_sheet_content = 0;
    // Though the interval has not passed, the reserved pull starts now.
    scheduler->m_last_sync_groups = clock->now();
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET alldata/directory/locked", "POST alldata/article"}));
}

TEST_F(MetadataJob, AnEmptyTrashRequestMakesTheJobDueAtOnce)
{
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    scheduler->m_last_sync_groups = clock->now();
    scheduler->set_need_sync_empty_trash();
    tick();
    EXPECT_EQ(take_paths(), (std::vector<std::string>{"GET rubbish/delete"}));
    EXPECT_FALSE(scheduler->m_need_sync_empty_trash.load());
    EXPECT_FALSE(db().load_info_bool("sync_empty_trash"));
}

// Another computer wrote into a sheet after its folder went to the Trash,
// and this computer pulled the text before it emptied the Trash: the text is
// newer than the folder's move, so the sheet is put back before the Trash is
// emptied. While the folders cannot be read nothing is emptied.
TEST_F(MetadataJob, EmptyingTheTrashKeepsASheetWrittenAfterItsFolderWentThere)
{
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    const auto one_run = [&] {
        scheduler->m_last_sync_groups = 0;
        tick();
        return take_paths();
    };
    const QString folder = db().new_group("Old", "icon-02", "", 1, 0);
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST directory"}));
    const QString sheet = synced_sheet("first text", folder);
    take_paths();
    db().update_group_parent(folder, "1", 0, "", 1);
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST directory/batch"}));
    // Written on the other computer after the move, and pulled here.
    nlohmann::json there = cloud.library("u1")["sheets"][sheet.toStdString()];
    there["content_usn"] = 500;
    cloud.put_sheet("u1", there);
    query("UPDATE sheets set version_content = 500 where guid = ?", {sheet});
    db().empty_trash(false);
    scheduler->set_need_sync_empty_trash();

    cloud.script_once("GET", "/api/v1/alldata/directory/locked", FakeCloud::Answer{500, "{}"});
    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST alldata/article", "GET alldata/directory/locked"}));
    EXPECT_TRUE(scheduler->m_need_sync_empty_trash.load());
    EXPECT_TRUE(cloud.library("u1")["sheets"].contains(sheet.toStdString()));

    EXPECT_EQ(one_run(), (std::vector<std::string>{"POST alldata/article", "GET alldata/directory/locked"}));
    EXPECT_EQ(value("SELECT folder FROM sheets where guid = ?", {sheet}), "0");
    EXPECT_EQ(posted(MSG_SHEETS_KEPT_FROM_ERASE), 1);
    // Its folder is erased: the writer is told it is in the Inbox.
    for (const HubRecorder::Message &m : hub.received()) {
        if (m.msg == MSG_SHEETS_KEPT_FROM_ERASE) {
            EXPECT_EQ(m.userinfo.value("inbox_titles"), "first text");
            EXPECT_EQ(m.userinfo.value("titles"), "");
        }
    }
    for (int i = 0; i < 8 && scheduler->m_need_sync_empty_trash.load(); ++i)
        one_run();
    EXPECT_FALSE(scheduler->m_need_sync_empty_trash.load());
    EXPECT_EQ(value("SELECT folder FROM sheets where guid = ?", {sheet}), "0");
    const nlohmann::json server = cloud.library("u1");
    ASSERT_TRUE(server["sheets"].contains(sheet.toStdString()));
    EXPECT_EQ(server["sheets"][sheet.toStdString()]["directory_local_id"], "0");
    EXPECT_FALSE(server["folders"].contains(folder.toStdString()));
}

TEST_F(MetadataJob, ASheetErasedOnTheServerKeepsItsUnsentEditAsAConflictCopy)
{
    const QString sheet = synced_sheet("first text");
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_done_fullcheck = true;
    // Erased on the other computer, edited here meanwhile.
    ASSERT_TRUE(api_caller().delete_sheets({sheet}));
    db().update_sheet_content(sheet, "edited here", clock->now(), 0, 0);
    // The content job waits for the metadata of the new text.
    scheduler->m_last_sync_sheet = clock->now();
    scheduler->m_last_sync_sheet_no_need = true;
    tick();
    EXPECT_EQ(value("SELECT count(*) FROM sheets where guid = ?", {sheet}), "0");
    const TkqResults copies = query("SELECT content, need_sync FROM sheets where content like '%edited here'");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].value(1), "2");
    EXPECT_TRUE(copies[0].value(0).startsWith("%% "));
}

// A library synced with another cloud meets one that never had its sheets
// (a fresh account): an edit of the metadata or of the text finds the sheet
// unknown there, and it is created with its text instead of being tried
// again for ever.
TEST_F(MetadataJob, ASheetTheCloudNeverKnewIsCreatedThereWithItsText)
{
    struct Case {
        const char *name;
        bool text_edit;
    };
    for (const Case &c : {Case{"metadata change", false}, Case{"text edit", true}}) {
        SCOPED_TRACE(c.name);
        const QString sheet = db().new_sheet_with_group("0", 0, "kept text", false, 1700000000, 1700000000);
        // Synced, but with the other cloud's versions.
        query("UPDATE sheets set need_sync = 0, version = 7, version_content = 7, need_sync_content = 0 where guid = ?",
              {sheet});
        if (c.text_edit) {
            db().update_sheet_content(sheet, "edited text", clock->now(), 0, 0);
            scheduler->set_need_sync_single_sheet();
        } else
            query("UPDATE sheets set fav = 1, need_sync = 1 where guid = ?", {sheet});
        const std::string text = c.text_edit ? "edited text" : "kept text";
        scheduler->m_last_sync_tags = clock->now();
        scheduler->m_done_fullcheck = true;
        scheduler->m_last_sync_groups = 0;
        take_paths();

        for (int t = 0; t < 20 && !cloud.library("u1")["sheets"].contains(sheet.toStdString()); ++t) {
            scheduler->m_last_sync_tags = clock->now();
            tick();
        }
        ASSERT_TRUE(cloud.library("u1")["sheets"].contains(sheet.toStdString()));
        run_until_quiet(5, 40);
        EXPECT_EQ(value("SELECT need_sync || '|' || need_sync_content FROM sheets where guid = ?", {sheet}), "0|0");
        EXPECT_GT(value("SELECT version FROM sheets where guid = ?", {sheet}).toLongLong(), 0);
        TkqDict record;
        ASSERT_TRUE(api_caller().get_sheet(sheet, false, record));
        EXPECT_EQ(record.value("content").toStdString(), text);
        if (!c.text_edit) {
            EXPECT_EQ(record.value("fav"), "1");
        }
        // Nothing fails once it is there.
        const int failed = posted(MSG_SYNC_FAILED);
        take_paths();
        scheduler->m_last_sync_groups = 0;
        scheduler->m_force_sync_sheet_content = true;
        tick(3);
        for (const std::string &path : take_paths())
            EXPECT_EQ(path.find(sheet.toStdString()), std::string::npos) << path;
        EXPECT_EQ(posted(MSG_SYNC_FAILED), failed);
    }
}

// A sign-out overtakes a run of the job between its steps: what the run
// starts after it (a folder's upload, a recovery pull) must not leave the
// next session's jobs waiting for it for good.
TEST_F(MetadataJob, ARunASignOutOvertookLeavesTheNextSessionFree)
{
    const TkqSyncJobStart old{scheduler->get_sync_session_id(), user.user_id(), user.token()};
    user.sign_out();
    scheduler->clear_attachment_upload_cache();
    scheduler->reset();
    user.sign_in(account);
    db().new_group("Projects", "icon-02", "", 1, 0);

    jobs->do_check_groups_and_sheets_sync(old);
    jobs->do_pull_groups_and_sheets(true, old);
    EXPECT_EQ(scheduler->m_syncing_groups_and_sheets.load(), 0);
    {
        const std::lock_guard guard(scheduler->session_lock());
        EXPECT_FALSE(scheduler->m_pulling_remote_lists);
    }
    EXPECT_TRUE(jobs->check_sheet_sync());
    EXPECT_TRUE(jobs->check_groups_and_sheets_sync());
}

} // namespace metadata_sync_job_test
