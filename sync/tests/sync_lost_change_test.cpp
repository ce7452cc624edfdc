// Changes that two computers lost without a trace before: a sheet changed
// while its first upload was on the way and the upload failed, a place
// (rank, folder) another computer gave a sheet while this one sent its text
// or its tags, and an erasure by Empty Trash that came before the sheet's
// move to the Trash had gone up.

#include "sync/tests/library_sync_fixture.h"

namespace sync_lost_change_test {

class LostChange : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        scheduler->m_online_clients = 2;
        scheduler->m_done_fullcheck = true;
    }

    // A field of a server record, sent as text or as a number.
    static long long number_of(const nlohmann::json &record, const char *key)
    {
        const nlohmann::json field = record.value(key, nlohmann::json());
        if (field.is_number())
            return field.get<long long>();
        return field.is_string() && !field.get<std::string>().empty() ? std::stoll(field.get<std::string>()) : -1;
    }

    nlohmann::json server_sheet(const QString &guid) const
    {
        return cloud.library(account.user_id)["sheets"].value(guid.toStdString(), nlohmann::json());
    }

    // Only the folder-and-sheet job is due at the next tick.
    void only_metadata_due()
    {
        scheduler->m_last_sync_tags = clock->now();
        scheduler->m_last_sync_sheet = clock->now();
        scheduler->m_last_sync_sheet_no_need = true;
        scheduler->m_last_sync_groups = 0;
    }

    // The server carries out a new sheet's creation, empty, as a held
    // request of it would have.
    static bool make_empty_on_server(const QString &guid)
    {
        TkqDict answer;
        bool missing = false, too_big = false;
        return api_caller().new_sheet(TkqDict{{QStringLiteral("local_id"), guid},
                                              {QStringLiteral("content"), QString()},
                                              {QStringLiteral("directory_local_id"), QStringLiteral("0")},
                                              {QStringLiteral("sort"), QStringLiteral("0")}},
                                      answer,
                                      missing,
                                      too_big);
    }
};

TEST_F(LostChange, ANewSheetChangedDuringAFailedFirstUploadStaysNewAndArrives)
{
    const QString guid = db().new_sheet_with_group(
        QStringLiteral("0"), 0, QStringLiteral("written once"), false, 1700000000, 1700000000);
    only_metadata_due();
    cloud.script_once("POST", "/api/v2/article", held_answer());
    scheduler->on_timer();
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; })) << [&] {
        std::string paths;
        for (const std::string &p : take_paths())
            paths += p + "; ";
        return paths;
    }();
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {guid}).toStdString(), "3");

    // Pinned while the upload waits; the upload then fails.
    db().update_sheet_pin(guid, true);
    cloud.release_held();
    settle();
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {guid}).toStdString(), "2");

    run_until_quiet();
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {guid}).toStdString(), "written once");
    EXPECT_EQ(value("SELECT need_sync FROM sheets where guid = ?", {guid}).toStdString(), "0");
    const nlohmann::json sheet = server_sheet(guid);
    ASSERT_TRUE(sheet.is_object());
    EXPECT_EQ(number_of(sheet, "pin"), 1);
}

// The server takes a new sheet's creation, but its answer comes late, after
// the content job's run, and maybe too late for the session (a sign-out and
// a sign-in came between). What was typed meanwhile goes up under the sheet
// itself; the sheet is no stranger to itself, so no copy of it is made.
TEST_F(LostChange, TextTypedWhileTheFirstUploadWaitsGoesUpUnderTheSheetItself)
{
    const QString text = QStringLiteral("Ledger of the lighthouse\nThe keeper writes down every ship that passes.");
    for (const bool sign_out_meanwhile : {true, false}) {
        SCOPED_TRACE(sign_out_meanwhile ? "signed out and in again meanwhile" : "the content job ran meanwhile");
        const QString guid =
            db().new_sheet_with_group(QStringLiteral("0"), 0, QString(), false, 1700000000, 1700000000);
        only_metadata_due();
        cloud.script_once("POST", "/api/v2/article", held_answer());
        scheduler->on_timer();
        ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));
        ASSERT_TRUE(make_empty_on_server(guid));
        db().update_sheet_content(guid, text, clock->now(), 0, 0);
        scheduler->set_need_sync_single_sheet();
        if (sign_out_meanwhile) {
            user.sign_out();
            scheduler->clear_attachment_upload_cache();
            scheduler->reset();
            user.sign_in(account);
            scheduler->set_need_sync_groups_and_sheets();
        }
        // The content job runs while the creation's worker still waits.
        scheduler->on_timer();
        ASSERT_TRUE(run_events_until([&] { return !scheduler->job_running(TkqSyncJobKind::content); }));
        cloud.release_held();
        settle();
        run_until_quiet();

        TkqDict there;
        ASSERT_TRUE(api_caller().get_sheet(guid, false, there));
        EXPECT_EQ(there.value(QStringLiteral("content")), text);
        EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {guid}), text);
        EXPECT_EQ(value("SELECT count(*) FROM sheets where folder = '0'").toStdString(), "1");
        EXPECT_EQ(cloud.library(account.user_id)["sheets"].size(), 1u);
        const nlohmann::json server = cloud.library(account.user_id);
        TkqStringArray made;
        for (const auto &[id, sheet] : server["sheets"].items())
            made.append(QString::fromStdString(id));
        ASSERT_TRUE(api_caller().delete_sheets(made));
        query("DELETE FROM sheets");
    }
}

// The creation went up with the words typed so far; more came while its
// answer was on the way, and the content job, finding nothing it may send
// meanwhile, went idle. The rest goes up once the answer is in, not a whole
// idle wait later.
TEST_F(LostChange, WordsTypedWhileTheCreationWasAnsweredGoUpAtTheNextTick)
{
    const QString guid = db().new_sheet_with_group(QStringLiteral("0"), 0, QString(), false, 1700000000, 1700000000);
    // The server's answer to the creation, held until the words are typed.
    ASSERT_TRUE(make_empty_on_server(guid));
    FakeCloud::Answer late = FakeCloud::envelope(200, "success", server_sheet(guid));
    late.hold = true;
    cloud.script_once("POST", "/api/v2/article", late);
    only_metadata_due();
    scheduler->on_timer();
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));

    db().update_sheet_content(guid, QStringLiteral("typed meanwhile"), clock->now(), 0, 0);
    scheduler->set_need_sync_single_sheet();
    clock->advance_s(1);
    scheduler->on_timer();
    ASSERT_TRUE(run_events_until([&] { return !scheduler->job_running(TkqSyncJobKind::content); }));
    ASSERT_TRUE(scheduler->m_last_sync_sheet_no_need.load()); // idle
    cloud.release_held();
    settle();
    take_paths();

    tick(3);
    const std::vector<std::string> paths = take_paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST article/update"), 1);
    TkqDict there;
    ASSERT_TRUE(api_caller().get_sheet(guid, false, there));
    EXPECT_EQ(there.value(QStringLiteral("content")), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {guid}).toStdString(), "0");
}

TEST_F(LostChange, ATextSentAfterAnotherComputerMovedTheSheetKeepsTheNewPlace)
{
    const QString guid = synced_sheet(QStringLiteral("first"));
    // Another computer ranks the sheet elsewhere in the folder.
    nlohmann::json moved = server_sheet(guid);
    moved["sort"] = "7";
    cloud.put_sheet(account.user_id, moved);
    // This computer, not having pulled yet, sends a new text.
    query("UPDATE sheets set content = 'second', need_sync_content = 1 where guid = ?", {guid});

    run_until_quiet();
    EXPECT_EQ(number_of(server_sheet(guid), "sort"), 7);
    EXPECT_EQ(value("SELECT rank FROM sheets where guid = ?", {guid}).toStdString(), "7");
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {guid}).toStdString(), "second");
    EXPECT_EQ(value("SELECT need_sync_content FROM sheets where guid = ?", {guid}).toStdString(), "0");
}

TEST_F(LostChange, ATagLinkSentAfterAnotherComputerMovedTheSheetKeepsTheNewPlace)
{
    const QString guid = synced_sheet(QStringLiteral("tagged later"));
    const QString tag = db().new_tag(QStringLiteral("Idea"), QStringLiteral("#3366CC"));
    run_until_quiet();
    ASSERT_EQ(value("SELECT need_sync FROM tags where guid = ?", {tag}).toStdString(), "0");
    // Another computer ranks the sheet elsewhere; this one, not having
    // pulled yet, tags it. The answer to the tag links is a version that
    // also covers the other computer's move.
    nlohmann::json moved = server_sheet(guid);
    moved["sort"] = "7";
    cloud.put_sheet(account.user_id, moved);
    db().add_tag_to_sheet(tag, guid);

    run_until_quiet();
    EXPECT_EQ(value("SELECT rank FROM sheets where guid = ?", {guid}).toStdString(), "7");
    EXPECT_EQ(value("SELECT version FROM sheets where guid = ?", {guid}).toLongLong(),
              number_of(server_sheet(guid), "usn"));
    EXPECT_EQ(value("SELECT count(*) FROM sheet_tags where sheet_guid = ? and need_sync = 0", {guid}).toStdString(),
              "1");
}

TEST_F(LostChange, AnEditOfASheetWhoseTextIsStillToComeIsKept)
{
    const QString guid = synced_sheet(QStringLiteral("server text"));
    // Pulled here, its text not downloaded yet.
    query("UPDATE sheets set content = '', need_sync_content = 2, version_content = 0 where guid = ?", {guid});
    db().update_sheet_content(guid, QStringLiteral("typed here"), clock->now(), 0, 0);
    const auto texts = [] {
        std::vector<std::string> out;
        for (const TkqStringArray &row :
             query("SELECT content FROM sheets UNION ALL SELECT content FROM sheets_history"))
            out.push_back(row.value(0).toStdString());
        return out;
    };
    const auto holds = [&](const std::string &text) {
        for (const std::string &t : texts())
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(holds("typed here"));
    run_until_quiet();
    EXPECT_TRUE(holds("typed here"));
    EXPECT_EQ(value("SELECT content FROM sheets where guid = ?", {guid}).toStdString(), "server text");
}

// The server empties its Trash by the places it holds: a sheet whose last
// move to the Trash had not gone up when the Trash was emptied lay elsewhere
// there and stayed. In the second case a put back is on its way (the
// server has applied it, its answer not yet here) while the sheet goes to
// the Trash again and the Trash is emptied.
TEST_F(LostChange, ASheetErasedByEmptyTrashBeforeItsMoveThereWentUpIsErasedOnTheServer)
{
    constexpr const char *kInbox = "0";
    constexpr const char *kTrash = "1";
    const auto to_trash = [](const QString &guid) { db().update_sheet_group(guid, kTrash, kInbox, 0); };
    const auto empty_trash = [&] {
        db().empty_trash(false);
        scheduler->set_need_sync_empty_trash();
    };
    const auto server_folder = [&](const QString &guid) {
        const nlohmann::json sheet = server_sheet(guid);
        return sheet.is_object() ? sheet.value("directory_local_id", std::string()) : std::string("(none)");
    };
    // Each change goes up in the runs that follow it at once (a pull after
    // them would bring a missed sheet back); another computer online keeps
    // the job pulling, so the library never goes quiet.
    constexpr int kRuns = 5;
    struct Case {
        const char *name;
        bool put_back_on_its_way;
    };
    for (const Case &c : {Case{"moved and emptied between two runs", false},
                          Case{"put back on its way, moved again and emptied", true}}) {
        SCOPED_TRACE(c.name);
        const QString guid = synced_sheet(QStringLiteral("to be erased"));
        if (c.put_back_on_its_way) {
            to_trash(guid);
            scheduler->set_need_sync_groups_and_sheets();
            tick(kRuns);
            ASSERT_EQ(server_folder(guid), kTrash);

            db().update_sheet_group(guid, kInbox, 0);
            const long long usn = number_of(server_sheet(guid), "usn");
            nlohmann::json answer = {{"error_arr", nlohmann::json::array()},
                                     {"success_arr", {{{"local_id", guid.toStdString()}, {"usn", usn + 1}}}}};
            FakeCloud::Answer held = FakeCloud::envelope(200, "success", answer);
            held.hold = true;
            cloud.script_once("POST", "/api/v1/article/batch", held);
            // Only the folder-and-sheet job is due: the tag job would keep
            // it from starting.
            scheduler->m_last_sync_tags = clock->now();
            scheduler->set_need_sync_groups_and_sheets();
            scheduler->on_timer();
            ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }, 60000));

            to_trash(guid);
            empty_trash();
            nlohmann::json put_back = server_sheet(guid);
            put_back["directory_local_id"] = kInbox;
            put_back["usn"] = usn + 1;
            cloud.put_sheet(account.user_id, put_back);
            cloud.release_held();
            settle();
        } else {
            to_trash(guid);
            empty_trash();
        }
        ASSERT_EQ(server_folder(guid), kInbox);

        tick(kRuns);
        EXPECT_EQ(server_folder(guid), "(none)");
        EXPECT_EQ(value("SELECT count(*) FROM sheets where guid = ?", {guid}).toStdString(), "0");
        EXPECT_FALSE(scheduler->m_need_sync_empty_trash.load());
    }
}

} // namespace sync_lost_change_test
