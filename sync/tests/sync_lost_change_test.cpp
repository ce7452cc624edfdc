// Changes that two computers lost without a trace before: a sheet changed
// while its first upload was on the way and the upload failed, and a place
// (rank, folder) another computer gave a sheet while this one sent its text
// or its tags.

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
};

TEST_F(LostChange, ANewSheetChangedDuringAFailedFirstUploadStaysNewAndArrives)
{
    const QString guid = db().new_sheet_with_group(
        QStringLiteral("0"), 0, QStringLiteral("written once"), false, 1700000000, 1700000000);
    // Only the folder-and-sheet job is due.
    scheduler->m_last_sync_tags = clock->now();
    scheduler->m_last_sync_sheet = clock->now();
    scheduler->m_last_sync_sheet_no_need = true;
    scheduler->m_last_sync_groups = 0;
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

} // namespace sync_lost_change_test
