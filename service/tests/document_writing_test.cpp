// The write tools through perform on a real keyed database with fake editor
// views: the rows a committed write leaves, replays, unchanged writes, and
// failures that must leave nothing behind.

#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "service/service_limits.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"
#include "service/tests/document_tool_test.h"

#include "library/attachments.h"
#include "service/document_blocks.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtGui/QImage>

namespace document_writing_test {

namespace {

// Works on the stored rows rather than on what the tools report. Tests of refused calls take
// stored_state() before the call and compare it afterwards, while tests of accepted calls read
// single rows by SQL and check the reply against them. Edits go through edit_args(), which ties
// each request to the text the sheet holds at that moment. Helpers for images and the attachment
// folder stand outside the class because they need nothing from it.
class DocumentWritingTest : public DocumentToolTest
{
public:
    // The order matters: folder and sheet loads started by a write's refresh must end before the
    // sheets and groups are finalized, and both must be finalized before the base class takes its
    // store down. EXPECT is used instead of ASSERT so that the remaining steps still run when the
    // loads don't settle.
    void TearDown() override
    {
        EXPECT_TRUE(settle());
        finalize_sheets();
        finalize_groups();
        DocumentToolTest::TearDown();
    }

    // Everything a write may store, apart from the request count.
    static QString stored_state()
    {
        // Each query with several rows has an ORDER BY, so two equal states give equal strings.
        // Request events are filtered out because even a refused call adds one. History and
        // attachments are compared by row count only, and files on disk are not covered;
        // store_files() counts those.
        QStringList parts;
        for (const char *sql : {"SELECT guid,folder,rank,need_sync,need_sync_content,update_time,content FROM sheets "
                                "ORDER BY guid",
                                "SELECT count(*) FROM sheets_history",
                                "SELECT kind,amount FROM service_events WHERE kind<>'request' ORDER BY id",
                                "SELECT operation,document_id FROM service_activity ORDER BY id",
                                "SELECT request_id FROM service_writes ORDER BY request_id",
                                "SELECT count(*) FROM attachments"})
            for (const TkqStringArray &row : db_query(conn(), sql, {}))
                parts << row.join('|');
        return parts.join('\n');
    }

    // Answers the stored markup, which can differ from the Markdown a tool was given: a blank line
    // after a heading, for example, is not kept.
    QString text_of(const QString &id) { return scalar("SELECT content FROM sheets WHERE guid=?", {id}); }

    // The revision is computed from the sheet's text at the time of this call. Arguments built
    // before another write to the same sheet are therefore stale, and several tests depend on
    // that; otherwise build them again after each write.
    TkqJson edit_args(const QString &id, const QString &old_text, const QString &new_text, const QString &request)
    {
        return {{"document_id", id.toStdString()},
                {"edits",
                 TkqJson::array({{{"old_text", old_text.toStdString()}, {"new_text", new_text.toStdString()}}})},
                {"expected_revision", service_revision(id, text_of(id)).toStdString()},
                {"request_id", request.toStdString()}};
    }

    using DocumentToolTest::conn;
    using DocumentToolTest::scalar;
};

TEST_F(DocumentWritingTest, CreateStoresTheSheetFirstInItsFolder)
{
    const QString journal = folder("Journal");
    // Read before the call, since the new sheet is expected one rank below the lowest. An empty
    // folder counts as 0, so its first sheet would be expected at rank -1.
    const int64_t first = scalar("SELECT COALESCE(MIN(rank),0) FROM sheets WHERE folder=?", {journal}).toLongLong();
    TkqJson reply;
    const TkqJson args = {{"markdown", "# Plan\n\nfirst step\n"},
                          {"group_id", journal.toStdString()},
                          {"request_id", "c1"}};
    ASSERT_EQ(call("read_write", "create_document", args, &reply), "");
    // The names are compared as a list, so this checks the order of the reply's keys as well as
    // their presence.
    EXPECT_EQ(members(reply),
              QStringList({"id",
                           "group_id",
                           "revision",
                           "saved",
                           "changed",
                           "cloud_synced",
                           "updated_at",
                           "history_id",
                           "attachments"}));
    const QString id = QString::fromStdString(reply["id"].get<std::string>());
    EXPECT_EQ(id.size(), 36);
    // Joins the columns into one string; in SQL a single NULL would make the whole result NULL, so
    // this also shows that each column is set. %2 appears twice because rank and original_rank
    // start out equal. The clock runs in milliseconds and the column holds seconds: 1780000000000
    // becomes 1780000000.
    EXPECT_EQ(scalar("SELECT folder||'|'||rank||'|'||original_rank||'|'||need_sync||'|'||need_sync_content||'|'||"
                     "update_time||'|'||content FROM sheets WHERE guid=?",
                     {id}),
              QStringLiteral("%1|%2|%2|2|0|%3|# Plan\nfirst step").arg(journal).arg(first - 1).arg(kToolNow / 1000));
    // The revision covers the text as stored, without the blank line and the final newline that
    // were sent.
    EXPECT_EQ(reply["revision"], service_revision(id, "# Plan\nfirst step").toStdString());
    // A new sheet has no earlier text, so there is no recovery point to name.
    EXPECT_EQ(reply["history_id"], "");
    EXPECT_EQ(reply["changed"], true);
    EXPECT_EQ(scalar("SELECT amount FROM service_events WHERE kind='create' AND document_id=?", {id}), "1");
    EXPECT_EQ(scalar("SELECT operation FROM service_activity WHERE document_id=?", {id}), "create_document");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_writes WHERE request_id='c1'"), "1");
    EXPECT_TRUE(m_editors.calls.contains("service_accept"));
    // A sheet never uploaded keeps no content upload mark after an edit.
    TkqJson edited;
    ASSERT_EQ(call("read_write", "edit_document", edit_args(id, "first step", "second step", "c0"), &edited), "");
    EXPECT_EQ(scalar("SELECT need_sync||'|'||need_sync_content||'|'||content FROM sheets WHERE guid=?", {id}),
              "2|0|# Plan\nsecond step");

    // A replay answers the stored reply and stores nothing; other arguments
    // under the same id are refused; reordered keys are a replay.
    const QString state = stored_state();
    TkqJson again;
    const TkqJson reordered = {{"request_id", "c1"},
                               {"group_id", journal.toStdString()},
                               {"markdown", "# Plan\n\nfirst step\n"}};
    ASSERT_EQ(call("read_write", "create_document", reordered, &again), "");
    // The sheet holds "second step" by now, yet the replay must still carry the revision of "first
    // step". This tells a stored reply from one computed anew.
    EXPECT_EQ(again.dump(), reply.dump());
    EXPECT_EQ(stored_state(), state);
    TkqJson other = args;
    other["markdown"] = "else";
    EXPECT_EQ(call("read_write", "create_document", other), "idempotency_conflict");
    EXPECT_EQ(stored_state(), state);
}

TEST_F(DocumentWritingTest, CreateWithoutFolderNeedsAOneFolderGrant)
{
    TkqJson reply;
    // Neither call in this test names a group_id. Under the "journal" grant the sheet lands in
    // Journal, while the "read_write" grant is refused because the folder can't be told from it.
    ASSERT_EQ(call("journal", "create_document", {{"markdown", "x"}, {"request_id", "j1"}}, &reply), "");
    EXPECT_EQ(reply["group_id"], folder("Journal").toStdString());
    const QString state = stored_state();
    // Uses a new request id, as repeating j1 would bring the handling of replays into play.
    EXPECT_EQ(call("read_write", "create_document", {{"markdown", "x"}, {"request_id", "j2"}}), "group_required");
    EXPECT_EQ(stored_state(), state);
}

TEST_F(DocumentWritingTest, EditTakesARecoveryPointAndMarksTheUpload)
{
    const QString id = sheet("inbox");
    const QString before = text_of(id);
    // Uploaded before: the new text waits for upload.
    db_query(conn(), "UPDATE sheets SET need_sync=0,need_sync_content=0 WHERE guid=?", {id});
    TkqJson reply;
    ASSERT_EQ(call("read_write", "edit_document", edit_args(id, "lamp oil", "candles", "e1"), &reply), "");
    // QString::replace changes each occurrence, so the expected text fits a one-place edit only
    // while the fixture's inbox text holds the phrase once.
    QString expected = before;
    expected.replace("lamp oil", "candles");
    EXPECT_EQ(text_of(id), expected);
    // The content mark becomes 1 here because the sheet was set to need_sync 0 above. A sheet
    // still at need_sync 2 keeps its content mark at 0, as the create test shows.
    EXPECT_EQ(scalar("SELECT update_time||'|'||need_sync_content FROM sheets WHERE guid=?", {id}),
              QStringLiteral("%1|1").arg(kToolNow / 1000));
    const QString history_id = QString::fromStdString(reply["history_id"].get<std::string>());
    ASSERT_FALSE(history_id.isEmpty());
    // The recovery point holds the text from before the edit, and the service marks it as
    // protected.
    EXPECT_EQ(scalar("SELECT content||'|'||service_protected FROM sheets_history WHERE guid=?", {history_id}),
              before + "|1");
    EXPECT_EQ(scalar("SELECT amount FROM service_events WHERE kind='modify' AND document_id=?", {id}), "1");
    EXPECT_EQ(scalar("SELECT history_id FROM service_activity WHERE operation='edit_document'"), history_id);
    EXPECT_EQ(reply["revision"], service_revision(id, expected).toStdString());
    // filter() matches parts of strings, so these counts also take in entries that carry more than
    // the hook's name. One write must validate once and accept once.
    EXPECT_EQ(m_editors.calls.filter("service_validate_content").size(), 1);
    EXPECT_EQ(m_editors.calls.filter("service_accept").size(), 1);

    // The old revision is refused and changes nothing.
    const QString state = stored_state();
    // The text "candles" is in the sheet now and edit_args() would give a current revision. Only
    // the revision is then put back to the old one, so nothing else can cause the refusal.
    TkqJson stale = edit_args(id, "candles", "torches", "e2");
    stale["expected_revision"] = service_revision(id, before).toStdString();
    EXPECT_EQ(call("read_write", "edit_document", stale), "revision_conflict");
    EXPECT_EQ(stored_state(), state);
}

TEST_F(DocumentWritingTest, UnchangedUpdateStoresOnlyItsRecord)
{
    const QString id = sheet("inbox");
    TkqServiceMarkdownExport exporter;
    // Exporting the stored text and sending it back must convert to exactly the same stored text;
    // that is what makes this update an unchanged one.
    const QString md = exporter.export_to_copy(text_of(id));
    const QString state = stored_state();
    TkqJson reply;
    ASSERT_EQ(call("read_write",
                   "update_document",
                   {{"document_id", id.toStdString()},
                    {"markdown", md.toStdString()},
                    {"expected_revision", service_revision(id, text_of(id)).toStdString()},
                    {"request_id", "u1"}},
                   &reply),
              "");
    EXPECT_EQ(reply["changed"], false);
    EXPECT_EQ(reply["history_id"], "");
    // The request is recorded even though nothing changed, while no event and no activity row is
    // written for it.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_writes"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_events WHERE kind<>'request'"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_activity"), "0");
    EXPECT_FALSE(m_editors.calls.contains("service_accept"));
}

// The sixth new document within a minute is refused before anything is
// stored; an unchanged update costs nothing, so it still goes through.
TEST_F(DocumentWritingTest, RateLimitedWritesStoreNothing)
{
    const QString journal = folder("Journal");
    // Five creations, r0 to r4, use up the allowance. The service clock is fixed at kToolNow, so
    // they all fall at the same instant and the result doesn't depend on how fast the test runs.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(call("read_write",
                       "create_document",
                       {{"markdown", "x"},
                        {"group_id", journal.toStdString()},
                        {"request_id", QStringLiteral("r%1").arg(i).toStdString()}}),
                  "");
    const QString state = stored_state();
    EXPECT_EQ(call("read_write",
                   "create_document",
                   {{"markdown", "x"}, {"group_id", journal.toStdString()}, {"request_id", "r5"}}),
              "rate_limited");
    // The state includes the request ids in service_writes, so this also shows that r5 left no
    // record of itself.
    EXPECT_EQ(stored_state(), state);

    const QString id = sheet("inbox");
    TkqServiceMarkdownExport exporter;
    TkqJson reply;
    ASSERT_EQ(call("read_write",
                   "update_document",
                   {{"document_id", id.toStdString()},
                    {"markdown", exporter.export_to_copy(text_of(id)).toStdString()},
                    {"expected_revision", service_revision(id, text_of(id)).toStdString()},
                    {"request_id", "u1"}},
                   &reply),
              "");
    EXPECT_EQ(reply["changed"], false);
}

TEST_F(DocumentWritingTest, FailuresInsideTheTransactionLeaveNothing)
{
    const QString id = sheet("inbox");
    const QString state = stored_state();
    // Kept apart from the state because the last case changes the sheet's text itself, after which
    // the whole state can no longer be compared.
    const QString history = scalar("SELECT count(*) FROM sheets_history");
    // The sheet update aborts after the recovery point was taken.
    db_query(conn(),
             "CREATE TEMP TRIGGER fail_update BEFORE UPDATE OF content ON sheets BEGIN SELECT "
             "RAISE(ABORT,'no'); END",
             {});
    // Any refusal will do here; the point is the next line, where the unchanged history count
    // shows that the recovery point was rolled back with the update.
    EXPECT_NE(call("read_write", "edit_document", edit_args(id, "lamp oil", "x", "f1")), "");
    EXPECT_EQ(stored_state(), state);
    // A temporary trigger lasts as long as its connection, so it has to go before the next case or
    // it would fail that write too.
    db_query(conn(), "DROP TRIGGER fail_update", {});

    // A failing history insert.
    db_query(conn(),
             "CREATE TEMP TRIGGER fail_history BEFORE INSERT ON sheets_history BEGIN SELECT "
             "RAISE(ABORT,'no'); END",
             {});
    EXPECT_EQ(call("read_write", "edit_document", edit_args(id, "lamp oil", "x", "f2")), "save_failed");
    EXPECT_EQ(stored_state(), state);
    db_query(conn(), "DROP TRIGGER fail_history", {});

    // A sync download changes the stored text between read and commit.
    const TkqJson args = edit_args(id, "lamp oil", "x", "f3");
    // The write takes two snapshots. The arguments above were built before either of them, so
    // their revision matches the text at the first.
    int snapshots = 0;
    m_editors.during = [&](const QString &hook) {
        // Changing the text only at the second snapshot lets the first look at the revision
        // succeed, so the conflict has to be found by the later one.
        if (hook == "service_snapshot" && ++snapshots == 2)
            db_query(conn(), "UPDATE sheets SET content=content||' more' WHERE guid=?", {id});
    };
    EXPECT_EQ(call("read_write", "edit_document", args), "revision_conflict");
    m_editors.during = {};
    // Guards the case itself: with another number of snapshots, the change would not have come at
    // the intended moment.
    EXPECT_EQ(snapshots, 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history"), history);
    // Counts over the whole test, so this covers the requests f1 and f2 as well as f3.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_writes"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_activity"), "0");
}

// Builds one entry of the "images" argument from a real encoded PNG. The id is what the Markdown
// refers to as nivra-upload:<id>, and the entry must be used by the text it is sent with.
TkqJson png_entry(const char *id)
{
    QImage image(6, 5, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {{"id", id}, {"name", "shot.png"}, {"data_base64", bytes.toBase64().toStdString()}};
}

// Counts the files in the attachment folder and its subfolders, whether or not a row exists for
// them. It shows a file left behind by a failed write, which the database can't.
int store_files()
{
    int count = 0;
    for (QDirIterator it(attachments().root_path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    return count;
}

TEST_F(DocumentWritingTest, ImagesAreStoredWithTheWriteOrNotAtAll)
{
    const QString journal = folder("Journal");
    // The same arguments, request id included, serve the failing calls and the final success. That
    // works only because a refused write leaves no record of its id.
    const TkqJson args = {{"markdown", "Look ![shot](nivra-upload:up1)"},
                          {"group_id", journal.toStdString()},
                          {"images", TkqJson::array({png_entry("up1")})},
                          {"request_id", "i1"}};
    const QString state = stored_state();
    const int files = store_files();

    // The sheet insert aborts after the image file was installed.
    db_query(conn(), "CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON sheets BEGIN SELECT RAISE(ABORT,'no'); END", {});
    EXPECT_EQ(call("read_write", "create_document", args), "save_failed");
    db_query(conn(), "DROP TRIGGER fail_insert", {});
    EXPECT_EQ(stored_state(), state);
    // Rolling back a transaction doesn't touch the disk, so the removal of the installed file
    // needs its own check.
    EXPECT_EQ(store_files(), files);

    // The scheduler's refusals.
    for (const char *refusal : {"attachment_space_full", "attachment_upload_limited"}) {
        m_scheduler->image_refusal = refusal;
        // The scheduler's refusal must reach the caller under its own code, not as save_failed.
        EXPECT_EQ(call("read_write", "create_document", args), refusal);
        EXPECT_EQ(stored_state(), state);
        EXPECT_EQ(store_files(), files);
    }
    m_scheduler->image_refusal.clear();

    TkqJson reply;
    ASSERT_EQ(call("read_write", "create_document", args, &reply), "");
    ASSERT_EQ(reply["attachments"].size(), 1u);
    EXPECT_EQ(reply["attachments"][0]["upload_id"], "up1");
    EXPECT_EQ(store_files(), files + 1);
    const QString id = QString::fromStdString(reply["id"].get<std::string>());
    const QString content = text_of(id);
    EXPECT_TRUE(content.startsWith("Look ![img:")) << content.toStdString();
    // "Look ![img:" is 11 characters long, so the key starts at index 11 and runs up to the
    // question mark.
    const QString key = content.mid(11, content.indexOf('?') - 11);
    // The stored name is the entry's "name", not the link text "shot".
    EXPECT_EQ(scalar("SELECT original_filename||'|'||need_sync FROM attachments WHERE key=?", {key}), "shot.png|2");
    EXPECT_EQ(scalar("SELECT amount FROM service_events WHERE kind='image'"), "1");
    // The size of the PNG depends on the encoder, so only a positive amount is expected.
    EXPECT_GT(scalar("SELECT amount FROM service_events WHERE kind='image_bytes'").toLongLong(), 0);

    // An image given with a write that changes nothing is refused.
    TkqServiceMarkdownExport exporter;
    const QString md = exporter.export_to_copy(content);
    const TkqJson same = {{"document_id", id.toStdString()},
                          {"markdown", md.toStdString()},
                          {"expected_revision", service_revision(id, content).toStdString()},
                          {"images", TkqJson::array({png_entry("up2")})},
                          {"request_id", "i2"}};
    // The exported text links to the image already stored and nowhere to up2, which therefore has
    // no use in this write.
    EXPECT_EQ(call("read_write", "update_document", same), "unused_image");
    EXPECT_EQ(store_files(), files + 1);
}

TEST_F(DocumentWritingTest, AppendKeepsLinesAndCodeBlocksApart)
{
    const QString id = sheet("inbox");
    // Stored form of a code block: a line naming the language, then code lines that begin with two
    // backquotes.
    db_query(conn(), "UPDATE sheets SET content=? WHERE guid=?", {"%% ::cpp::\n`` int a;", id});
    // Reads the revision anew on each call, because the first append changes the text.
    const auto append = [&](const char *markdown, const char *request) {
        return call("read_write",
                    "append_document",
                    {{"document_id", id.toStdString()},
                     {"markdown", markdown},
                     {"expected_revision", service_revision(id, text_of(id)).toStdString()},
                     {"request_id", request}});
    };
    ASSERT_EQ(append("```\nint b;\n```", "a1"), "");
    // Without the blank line the appended code line would directly follow the old one, and the two
    // blocks would read as one.
    EXPECT_EQ(text_of(id), "%% ::cpp::\n`` int a;\n\n`` int b;");
    ASSERT_EQ(append("after", "a2"), "");
    // Ordinary text can't be taken for code, so a single line break is enough.
    EXPECT_EQ(text_of(id), "%% ::cpp::\n`` int a;\n\n`` int b;\nafter");
}

TEST_F(DocumentWritingTest, BlockToolsAndCommentsThroughPerform)
{
    const QString id = sheet("inbox");
    db_query(conn(), "UPDATE sheets SET content=? WHERE guid=?", {"one\ntwo\nthree", id});
    // A function rather than a value, since each write below gives the sheet a new revision.
    const auto revision = [&] { return service_revision(id, text_of(id)).toStdString(); };
    TkqJson blocks;
    ASSERT_EQ(call("read_write", "get_document_blocks", {{"document_id", id.toStdString()}}, &blocks), "");
    // Blocks count from 0, so index 1 is the line "two".
    const std::string two = blocks["blocks"][1]["id"].get<std::string>();
    ASSERT_EQ(call("read_write",
                   "edit_document_blocks",
                   {{"document_id", id.toStdString()},
                    {"edits", TkqJson::array({{{"block_id", two}, {"action", "replace"}, {"markdown", "**2**"}}})},
                    {"expected_revision", revision()},
                    {"request_id", "b1"}}),
              "");
    EXPECT_EQ(text_of(id), "one\n**2**\nthree");
    // Block ids are made from an index and a revision, so the id for block 0 is built again after
    // each write. Here block 0 is "one"; in the comment call below it is "**2**".
    ASSERT_EQ(call("read_write",
                   "edit_document_block",
                   {{"document_id", id.toStdString()},
                    {"block_id", block_id(0, QString::fromStdString(revision())).toStdString()},
                    {"action", "delete"},
                    {"expected_revision", revision()},
                    {"request_id", "b2"}}),
              "");
    EXPECT_EQ(text_of(id), "**2**\nthree");
    ASSERT_EQ(call("read_write",
                   "add_document_comment",
                   {{"document_id", id.toStdString()},
                    {"block_id", block_id(0, QString::fromStdString(revision())).toStdString()},
                    {"text", "check"},
                    {"expected_revision", revision()},
                    {"request_id", "b3"}}),
              "");
    // The comment becomes a line of its own right after the block it belongs to.
    EXPECT_EQ(text_of(id), "**2**\n%% check\nthree");
    // One event for each of the three writes; reading the blocks adds none.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_events WHERE kind='modify'"), "3");
}

TEST_F(DocumentWritingTest, WritePauseKeepsOnlyThePauseAndTheRequest)
{
    const TkqJson grant = m_fixture.grants.value("read_write");
    // Records ten changes to ten different documents under the grant directly, without going
    // through the tools. The edit below would touch one more and meets the pause. The state is
    // taken afterwards, so these events are part of it.
    db().with_service_db([&](sqlite3 *c) {
        for (int i = 0; i < 10; ++i)
            record_event(c, grant, "modify", QStringLiteral("other-%1").arg(i), 1);
    });
    const QString state = stored_state();
    const QString requests = scalar("SELECT count(*) FROM service_events WHERE kind='request'");
    EXPECT_EQ(call("read_write", "edit_document", edit_args(sheet("inbox"), "lamp oil", "x", "p1")), "write_paused");
    EXPECT_EQ(stored_state(), state);
    // The pause lies in a table that stored_state() leaves out. It must outlive the refused write,
    // so it can't be undone together with that write.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_write_safety WHERE pause_id<>''"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_events WHERE kind='request'").toInt(), requests.toInt() + 1);
}

TEST_F(DocumentWritingTest, FailedRefreshesAreWarningsAfterTheCommit)
{
    const QString id = sheet("inbox");
    // Throws only at service_accept, which comes after the commit. The call must therefore still
    // succeed and report the failure as a warning.
    m_editors.during = [](const QString &hook) {
        if (hook == "service_accept")
            throw std::runtime_error("the view is gone");
    };
    TkqJson reply;
    ASSERT_EQ(call("read_write", "edit_document", edit_args(id, "lamp oil", "wicks", "w1"), &reply), "");
    m_editors.during = {};
    EXPECT_EQ(reply["warning"], "editor_refresh_failed");
    EXPECT_TRUE(text_of(id).contains("wicks"));

    GoneAPIScheduler gone;
    set_api_scheduler(&gone);
    const TkqJson second = edit_args(id, "wicks", "matches", "w2");
    const QString code = call("read_write", "edit_document", second, &reply);
    // Puts the recording scheduler back before the result is asserted: a failing ASSERT leaves the
    // test at once, and the installed pointer would then outlive the local object.
    set_api_scheduler(&*m_scheduler);
    ASSERT_EQ(code, "");
    EXPECT_EQ(reply["warning"], "library_refresh_failed");
    EXPECT_TRUE(text_of(id).contains("matches"));
    // The stored reply is the committed one, without the warning.
    TkqJson replay;
    // By now the sheet says "matches" and the revision in these arguments is old, so only a replay
    // by request id can succeed.
    ASSERT_EQ(call("read_write", "edit_document", second, &replay), "");
    EXPECT_FALSE(replay.contains("warning"));
}

// Every tool that takes images on an existing sheet: the file and its row
// come with the committed text, and go with a sheet update that fails.
TEST_F(DocumentWritingTest, ImagesOfEveryChangingToolComeAndGoWithTheWrite)
{
    const QString id = sheet("inbox");
    const char *const tools[] = {"append_document", "update_document", "edit_document_blocks", "edit_document_block"};
    int round = 0;
    for (const char *tool : tools) {
        SCOPED_TRACE(tool);
        // Each round starts from the same two lines, written directly, so block 0 is "one" for
        // each tool whatever the previous round left.
        db_query(conn(), "UPDATE sheets SET content=? WHERE guid=?", {"one\ntwo", id});
        const QString revision = service_revision(id, text_of(id));
        const std::string first_block = block_id(0, revision).toStdString();
        const std::string upload = QStringLiteral("u%1").arg(++round).toStdString();
        const std::string markdown = "Look ![shot](nivra-upload:" + upload + ")";
        TkqJson args = {{"document_id", id.toStdString()},
                        {"expected_revision", revision.toStdString()},
                        {"images", TkqJson::array({png_entry(upload.c_str())})}};
        const QString tool_name = QString::fromLatin1(tool);
        if (tool_name == "edit_document_blocks")
            args["edits"] =
                TkqJson::array({{{"block_id", first_block}, {"action", "replace"}, {"markdown", markdown}}});
        else if (tool_name == "edit_document_block")
            args.update({{"block_id", first_block}, {"action", "insert_after"}, {"markdown", markdown}});
        else
            args["markdown"] = markdown;

        const QString state = stored_state();
        const int files = store_files();
        // The failing call has its own request id, for example "u1-failed", and the one that
        // succeeds uses "u1".
        args["request_id"] = upload + "-failed";
        db_query(conn(),
                 "CREATE TEMP TRIGGER fail_update BEFORE UPDATE OF content ON sheets BEGIN SELECT "
                 "RAISE(ABORT,'no'); END",
                 {});
        EXPECT_EQ(call("read_write", tool_name, args), "save_failed");
        db_query(conn(), "DROP TRIGGER fail_update", {});
        EXPECT_EQ(stored_state(), state);
        EXPECT_EQ(store_files(), files);

        args["request_id"] = upload;
        TkqJson reply;
        ASSERT_EQ(call("read_write", tool_name, args, &reply), "");
        ASSERT_EQ(reply["attachments"].size(), 1u);
        EXPECT_EQ(store_files(), files + 1);
        const QString content = text_of(id);
        // The link's position differs by tool: replacing block 0 puts it on the first line, while
        // appending puts it after "two". The key starts 6 characters on, past "![img:", so a link
        // found at 5 has its key at 11.
        const qsizetype at = content.indexOf("![img:");
        ASSERT_GE(at, 0) << content.toStdString();
        const QString key = content.mid(at + 6, content.indexOf('?', at) - at - 6);
        EXPECT_EQ(scalar("SELECT original_filename||'|'||need_sync FROM attachments WHERE key=?", {key}), "shot.png|2");
        // The reply must name a recovery point that really exists, so a write with images keeps
        // the earlier text just as a plain edit does.
        EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE guid=?",
                         {QString::fromStdString(reply["history_id"].get<std::string>())}),
                  "1");
    }
}

} // namespace

} // namespace document_writing_test
