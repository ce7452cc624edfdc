/*
 * Checks the sheet object that holds a text in memory, from its title and summary to the way edits
 * reach the database. An edit marks the object modified and starts a delayed save; the save goes
 * through write_content, and a failed one is tried again after a growing wait. When the stored
 * text has been replaced by the server's in the meantime, the edit becomes a new sheet instead of
 * overwriting it. The installed sheet list link decides what follows: a resort, a reload, or, for
 * an object the list does not show, a switch to the new guid.
 */
#include "library/sheet.h"

#include "core/delay.h"
#include "core/tests/event_loop_wait.h"
#include "library/sheet_list_link.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"
#include "testing/recording_api_scheduler.h"

#include <QtCore/QElapsedTimer>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_test {

namespace {

// A sheet whose storage steps can be counted and made to fail.
class ProbeSheet : public TkqSheet
{
public:
    using TkqSheet::TkqSheet;

    int content_writes = 0;
    int used_ai_writes = 0;
    // Number of coming writes to refuse; each refused write uses up one.
    int failures_left = 0;
    // Milliseconds from the start of the clock to the latest write, or -1 while the test has not
    // started the clock.
    qint64 last_write_ms = -1;
    QElapsedTimer clock;
    // The time between the last two writes.
    qint64 ms_between_writes = -1;
    // Restarted at every write, refused ones included, so the next write can measure the wait
    // between a failure and its retry.
    QElapsedTimer since_write;

protected:
    bool write_content(bool &write_succeeded, QString &conflict_guid, QString &conflict_content) override
    {
        // Counted before the refusal below, so content_writes is the number of attempts and not of
        // successes.
        ++content_writes;
        last_write_ms = clock.isValid() ? clock.elapsed() : -1;
        ms_between_writes = since_write.isValid() ? since_write.elapsed() : -1;
        since_write.start();
        if (failures_left > 0) {
            --failures_left;
            // Reports failure without reaching the real write, which leaves the stored text
            // untouched.
            write_succeeded = false;
            return false;
        }
        return TkqSheet::write_content(write_succeeded, conflict_guid, conflict_content);
    }
    void write_used_ai() override
    {
        ++used_ai_writes;
        TkqSheet::write_used_ai();
    }
};

// Stands in for the sheet list and records the calls sheets make to it. The constructor installs
// the object as the one link and the destructor takes it out again, so no sheet calls a list that
// is gone. Tests set node, resort_needed and unlisted to steer the answers.
class FakeSheetList : public IkqSheetListLink
{
public:
    FakeSheetList() { set_sheet_list_link(this); }
    ~FakeSheetList() override { set_sheet_list_link(nullptr); }

    QString cur_single_group_guid() const override { return node; }
    qint32 need_resort() const override { return resort_needed; }
    void resort_sheets_with_select(const QString &select_sheet, bool visible) override
    {
        resorts.append(select_sheet + (visible ? "+visible" : ""));
    }
    void reload_sheets_with_select(const QString &select_sheet) override { reloads.append(select_sheet); }
    void refresh_after_service(const QString &) override {}
    // Compares object addresses, not guids, so two objects for the same sheet can differ in
    // whether the list shows them.
    bool lists_sheet(const TkqSheet *sheet) const override { return sheet != unlisted; }

    QString node;
    qint32 resort_needed = 0;
    QStringList resorts;
    QStringList reloads;
    // The object the list does not show; every other it does.
    const TkqSheet *unlisted = nullptr;
};

class SheetModel : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The delay object is shared, so it is dropped before and after each test. Otherwise a
        // save left pending by one test could fire during the next.
        TkqDelay::destroy_instance();
    }
    void TearDown() override
    {
        // Has to come before the fixture's own teardown, so that no delayed save is still waiting
        // when the database goes away.
        TkqDelay::destroy_instance();
        LibraryTest::TearDown();
    }

    // A listed sheet loaded with its text, as the sheet list holds it.
    std::unique_ptr<ProbeSheet> loaded(const QString &guid)
    {
        auto base = std::make_unique<ProbeSheet>(guid, "f", "f", 0, 0, 0, 0, 0, 0, 0, false, false, false);
        base->set_content(field(guid));
        // A stored need_sync_content of 2 means the server's newer text has yet to be downloaded,
        // and the object is then marked as not ready.
        base->set_content_ready(field(guid, "need_sync_content") != "2");
        return base;
    }
};

TEST(SheetTitle, TitleLine)
{
    struct Case {
        QString content;
        qint32 line;
    };
    const QList<Case> cases = {
        {"%% a comment\n\n---\nword", 3},
        {"\n-", 1},
        {"", -1},
        {"\n\n# Title\n", 2},
        {"  padded  ", 0},
        {"\r\n*\r\n+\r%%\rTitle", 4},
        {"only line\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TkqSheet::get_title_line_of_sheet_content(c.content), c.line) << c.content.toStdString();
}

TEST(SheetTitle, TitleWithoutMarkup)
{
    // The title loses its heading marks and the asterisks around the bold word. A text with
    // nothing but a comment falls back to "Unnamed", like an empty one.
    EXPECT_EQ(TkqSheet::get_title_of_sheet_content("\n## A **bold** title\nbody"), "A bold title");
    EXPECT_EQ(TkqSheet::get_title_of_sheet_content("%% only a comment"), "Unnamed");
    EXPECT_EQ(TkqSheet::get_title_of_sheet_content(""), "Unnamed");
}

TEST(SheetSummary, TwoHeadingsAndJoinedParagraphs)
{
    TkqSheet sheet("s", "0", "0", 0, 0, 0, 0, 0, 0, 0, false, false, false);
    // The first two headings get bold entries of their own. Lines between them are joined with a
    // space across the blank line, so a and b become "a b".
    sheet.set_content("# One\na\n\nb\n## Two\n### Three\nc\n");
    const TkqSheetSummary &summary = sheet.summary();
    ASSERT_EQ(summary.size(), 4);
    EXPECT_TRUE(summary[0].bold);
    EXPECT_EQ(summary[0].text, "One");
    EXPECT_FALSE(summary[1].bold);
    EXPECT_EQ(summary[1].text, "a b");
    EXPECT_TRUE(summary[2].bold);
    EXPECT_EQ(summary[2].text, "Two");
    // The third heading is an ordinary line.
    EXPECT_FALSE(summary[3].bold);
    EXPECT_EQ(summary[3].text, "Three c");
    sheet.set_content("# One\n## Two\nplain\n### Three");
    ASSERT_EQ(sheet.summary().size(), 3);
    EXPECT_EQ(sheet.summary()[2].text, "plain Three");

    // The summary stops at 6000 characters: 5990 of the first line, one joining space and nine of
    // the second.
    sheet.set_content(QString(5990, 'x') + "\n" + QString(100, 'y'));
    ASSERT_EQ(sheet.summary().size(), 1);
    EXPECT_EQ(sheet.summary()[0].text.size(), 5990 + 1 + 9);

    sheet.set_content("");
    EXPECT_TRUE(sheet.summary().isEmpty());
}

TEST_F(SheetModel, EditsWhileTheTextIsNotReadyAreIgnored)
{
    add_sheet("s", "f", 0);
    exec("UPDATE sheets SET need_sync_content = 2");
    auto sheet = loaded("s");
    ASSERT_FALSE(sheet->content_ready());
    // Had this edit been accepted, a save could have put typed text over a sheet whose newer text
    // is still to come. The text, the revision and the timer therefore all have to stay as they
    // were.
    sheet->real_edited("typed", 1);
    EXPECT_FALSE(sheet->modified());
    EXPECT_EQ(sheet->edit_revision(), 0u);
    EXPECT_NE(sheet->content(), "typed");
    EXPECT_FALSE(delay().timer_enabled());
}

TEST_F(SheetModel, BurstOfEditsIsSavedOnce)
{
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    HubRecorder log(HubRecorder::kRegisterWithHub);
    // Nine pauses of about 100 ms add up to more than the 600 ms a save waits. Had later edits not
    // pushed the save back, a write would already have happened by the end of the loop.
    for (int i = 1; i <= 10; ++i) {
        sheet->real_edited(QString("draft %1").arg(i), 1);
        // Timed from the last edit: a busy machine stretches the pauses.
        if (i == 10)
            sheet->clock.start();
        else
            run_events_for(100);
    }
    EXPECT_EQ(sheet->content_writes, 0);
    EXPECT_EQ(sheet->edit_revision(), 10u);
    ASSERT_TRUE(run_events_until([&] { return sheet->content_writes > 0; }));
    // 600 ms after the last edit; a coarse timer may fire a little early.
    EXPECT_GE(sheet->last_write_ms, 560);
    ASSERT_TRUE(delays_settle());
    // Checked again after the delays have run out, since a second save left over from an earlier
    // edit would show up only now.
    EXPECT_EQ(sheet->content_writes, 1);
    EXPECT_FALSE(sheet->modified());
    EXPECT_EQ(field("s"), "draft 10");
    // 1 marks the stored text as changed here and waiting for upload.
    EXPECT_EQ(field("s", "need_sync_content"), "1");
    EXPECT_TRUE(run_events_until([&] { return log.count(MSG_SHEET_SAVED) == 1; }));
    // The summary was refreshed once the edits paused.
    ASSERT_EQ(log.count(MSG_SHEET_REFRESH_LIBRARY), 1);
    for (const HubRecorder::Message &m : log.received()) {
        if (m.msg == MSG_SHEET_REFRESH_LIBRARY) {
            EXPECT_EQ(m.userinfo.value("guid"), "s");
        }
    }
}

TEST_F(SheetModel, EditsBeyondTheSummaryLeaveItAlone)
{
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    HubRecorder log(HubRecorder::kRegisterWithHub);
    // The edit is at position 6500, beyond the 6000 characters a summary covers, so the list entry
    // cannot have changed. The text still has to be saved.
    sheet->real_edited(QString(7000, 'x'), 6500);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(log.count(MSG_SHEET_REFRESH_LIBRARY), 0);
    EXPECT_EQ(sheet->content_writes, 1);
}

TEST_F(SheetModel, FailedSaveIsRetriedAndKeepsTheText)
{
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->failures_left = 1;
    sheet->real_edited("precious", 1);
    ASSERT_TRUE(run_events_until([&] { return sheet->content_writes == 1; }));
    // After a failed write the object keeps both the text and the modified flag, without which the
    // retry would have nothing to save.
    EXPECT_TRUE(sheet->modified());
    EXPECT_EQ(sheet->content(), "precious");
    EXPECT_EQ(sheet->save_retry_count(), 1);
    EXPECT_EQ(field("s"), "text of s");

    // No new edit is made here: the second write comes from the retry the failure scheduled. The
    // longer limit leaves room for its wait of one second.
    ASSERT_TRUE(run_events_until([&] { return sheet->content_writes == 2; }, 5000));
    // A second after the failed write; a coarse timer may fire a little
    // early.
    EXPECT_GE(sheet->ms_between_writes, 940);
    EXPECT_FALSE(sheet->modified());
    EXPECT_EQ(sheet->save_retry_count(), 0);
    EXPECT_EQ(field("s"), "precious");
}

TEST_F(SheetModel, RetriesWaitLongerUpToSixteenSeconds)
{
    // The wait doubles from one second, 1000, 2000, 4000, 8000, and stays at 16000 from the fifth
    // failure on.
    const QList<std::pair<int, int>> waits = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {6, 16000}};
    for (const auto &[count, ms] : waits)
        EXPECT_EQ(TkqSheet::save_retry_delay_ms(count), ms) << count;

    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->failures_left = 100;
    sheet->real_edited("x", 1);
    // Saves directly instead of waiting for the timer, so seven failures take no time. The counter
    // stops at 5, which is where the wait reaches its maximum.
    for (int i = 1; i <= 7; ++i) {
        EXPECT_FALSE(sheet->try_save_content());
        EXPECT_EQ(sheet->save_retry_count(), std::min(i, 5));
    }
    EXPECT_TRUE(delay().timer_enabled());
    // Destroying the object drops its pending retry.
    sheet.reset();
    EXPECT_TRUE(delays_settle());
}

TEST_F(SheetModel, SaveForCloseAsksForAnEarlyUploadOnlyAfterAnEdit)
{
    InstalledRecordingScheduler scheduler;
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->set_pos(7);
    sheet->set_scroll_pos(9);
    // Without an edit there is no text to upload, so the scheduler is not asked. The cursor and
    // scroll positions are written all the same.
    EXPECT_TRUE(sheet->save_for_close(true));
    EXPECT_EQ(scheduler->count("set_need_sync_single_sheet"), 0);
    EXPECT_EQ(field("s", "pos"), "7");
    EXPECT_EQ(field("s", "scroll_pos"), "9");

    sheet->real_edited("closing text", 1);
    EXPECT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(scheduler->count("set_need_sync_single_sheet"), 1);
    EXPECT_EQ(field("s"), "closing text");

    sheet->real_edited("refused", 1);
    sheet->failures_left = 1;
    sheet->set_pos(1);
    // The refused text also holds back the position: the stored value stays 7 although the object
    // has 1. No early upload is requested, as there is nothing new to send.
    EXPECT_FALSE(sheet->save_for_close(true));
    EXPECT_EQ(scheduler->count("set_need_sync_single_sheet"), 1);
    EXPECT_EQ(field("s", "pos"), "7");
}

TEST_F(SheetModel, SavedSheetIsResortedWhenTheListAsks)
{
    FakeSheetList list;
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->real_edited("one", 1);
    EXPECT_TRUE(sheet->try_save_content());
    EXPECT_TRUE(list.resorts.isEmpty());
    // The list now says it needs sorting, so the next save has to trigger it; the first save, with
    // 0 here, did not.
    list.resort_needed = 1;
    sheet->real_edited("two", 1);
    EXPECT_TRUE(sheet->try_save_content());
    EXPECT_EQ(list.resorts, QStringList({"s+visible"}));

    // An object only a sheet window holds leaves the list alone and
    // announces nothing.
    HubRecorder log(HubRecorder::kRegisterWithHub);
    // A second object for the same sheet. Its guid matches the listed one, so only the link's
    // answer about the object itself sets the two apart.
    auto window_copy = loaded("s");
    list.unlisted = window_copy.get();
    window_copy->real_edited("three", 1);
    EXPECT_TRUE(window_copy->try_save_content());
    EXPECT_EQ(list.resorts.size(), 1);
    // Gives a message that might be queued time to arrive, because a count taken at once could
    // miss it and pass wrongly.
    run_events_for(20);
    EXPECT_EQ(log.count(MSG_SHEET_SAVED), 0);
    EXPECT_EQ(field("s"), "three");
}

TEST_F(SheetModel, EditMeetingAServerTextBecomesACopyTheListShows)
{
    FakeSheetList list;
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->real_edited("my edit", 1);
    // A pull marked the server's newer text for download meanwhile.
    exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 's'");
    // The save counts as done, because the edit is safe in a new sheet. The list is asked to
    // reload around the original guid so that the copy appears.
    EXPECT_TRUE(sheet->try_save_content());
    EXPECT_FALSE(sheet->modified());
    EXPECT_EQ(list.reloads, QStringList({"s"}));
    // In LIKE both percent signs are wildcards, so this matches whatever note comes first,
    // followed by a blank line and the edit. A need_sync of 2 marks the copy as a new sheet.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE need_sync = 2 AND content LIKE '%%\n\nmy edit'"), "1");
    // The original keeps its mark, so the server's text will still be downloaded into it.
    EXPECT_EQ(field("s", "need_sync_content"), "2");
}

TEST_F(SheetModel, ObjectOnlyAWindowHoldsSwitchesToItsConflictCopy)
{
    FakeSheetList list;
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    list.unlisted = sheet.get();
    // A version the object must lose: the copy it turns into is not known to the server and starts
    // at 0.
    sheet->set_version(5);
    sheet->real_edited("window edit", 1);
    exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 's'");
    HubRecorder log(HubRecorder::kRegisterWithHub);
    EXPECT_TRUE(sheet->try_save_content());
    // Nothing in the list would lead the window to the copy, so the object itself takes the copy's
    // guid and text and goes on editing there. It becomes ready, since the copy has no download
    // outstanding.
    EXPECT_NE(sheet->guid(), "s");
    EXPECT_EQ(sheet->version(), 0);
    EXPECT_TRUE(sheet->content_ready());
    EXPECT_TRUE(sheet->content().startsWith("%% "));
    EXPECT_TRUE(sheet->content().endsWith("\n\nwindow edit"));
    EXPECT_EQ(field(sheet->guid()), sheet->content());
    ASSERT_EQ(log.count(MSG_SHEET_GUID_CHANGED), 1);
    // The message carries both guids, so a receiver that knows the sheet by the old one can follow
    // it to the new one.
    EXPECT_EQ(log.received().first().userinfo.value("old_guid"), "s");
    EXPECT_EQ(log.received().first().userinfo.value("new_guid"), sheet->guid());
}

TEST_F(SheetModel, PendingEditCarriedIntoATextNotReadyBecomesACopy)
{
    FakeSheetList list;
    add_sheet("s", "f", 0);
    auto old_object = loaded("s");
    old_object->real_edited("typed before the reload", 1);
    // The server's text replaced the stored one; the list reloads and
    // carries the pending edit across.
    const QString replaced = "The text this device had before the server's newer version replaced it.";
    exec("UPDATE sheets SET need_sync_content = 2, content = ? WHERE guid = 's'", {replaced});
    auto fresh = loaded("s");
    ASSERT_FALSE(fresh->content_ready());
    // The edit is carried over even though the new object is not ready. Typing into it would be
    // ignored, but text already typed must not be lost in a reload.
    fresh->copy_editing_content_from(old_object.get(), false);
    // The old object goes before the save, so the copy can come only from the edit that the new
    // object carries.
    old_object.reset();
    EXPECT_TRUE(fresh->modified());
    EXPECT_TRUE(fresh->try_save_content());
    EXPECT_FALSE(fresh->modified());
    EXPECT_EQ(list.reloads, QStringList({"s"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE '%%\n\ntyped before the reload'"), "1");
    // The replaced stored text stays in the history of both sheets.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE content = ?", {replaced}), "2");
}

TEST_F(SheetModel, PendingEditMeetingADownloadedTextBecomesACopy)
{
    FakeSheetList list;
    const QString loaded_text = "Shopping: bread, milk, eggs, apples and a bag of coffee beans.";
    // Both texts extend the loaded one by a word, and neither contains the other's addition. A
    // save that simply overwrote would lose "Tea.", and one that gave up would lose "Rice.".
    const QString local_text = loaded_text + " Rice.";
    const QString server_text = loaded_text + " Tea.";
    // The edit is saved by the object that took it, or by the one a list
    // reload carried it into.
    for (const QString guid : {"kept", "reloaded"}) {
        add_sheet(guid, "f", 0);
        exec("UPDATE sheets SET content = ? WHERE guid = ?", {loaded_text, guid});
        TkqSheetPtr sheet = db().get_single_sheet(guid);
        ASSERT_TRUE(sheet);
        sheet->real_edited(local_text, 1);
        // Before the delayed save runs, a download stores the server's newer
        // text, close enough to the stored one that no snapshot keeps it.
        ASSERT_TRUE(db().sync_sheet(*record({{"local_id", guid},
                                             {"content_usn", "1"},
                                             {"modified_at", "2024-01-02 10:00:00:0"},
                                             {"content", server_text}})));
        // Here the server's text is already in place, so no waiting download marks the conflict.
        // The save has to notice that the stored text is not the one this object loaded.
        ASSERT_EQ(field(guid), server_text);
        if (guid == "reloaded") {
            TkqSheetPtr fresh = db().get_single_sheet(guid);
            fresh->copy_editing_content_from(sheet.get(), false);
            sheet = fresh;
            // Two ways into the same check: the reloaded object saves as if it were closing, the
            // kept one through its delayed save.
            EXPECT_TRUE(sheet->save_for_close(false));
        } else {
            ASSERT_TRUE(delays_settle());
        }

        EXPECT_FALSE(sheet->modified());
        EXPECT_EQ(list.reloads, QStringList({guid}));
        // The downloaded text stays the sheet's, in sync with the server.
        EXPECT_EQ(field(guid), server_text);
        // 0 and version 1 are what the download left behind. Making the copy must not mark the
        // original for upload.
        EXPECT_EQ(field(guid, "need_sync_content"), "0");
        EXPECT_EQ(field(guid, "version_content"), "1");
        // The edit lives on as a new sheet with the conflict note.
        const QString copy =
            scalar("SELECT guid FROM sheets WHERE need_sync = 2 AND content LIKE ?", {"%%\n\n" + local_text});
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_TRUE(field(copy).startsWith("%% "));
        EXPECT_EQ(field(copy, "folder"), "f");

        // A later save of the same object still does not overwrite it.
        sheet->real_edited(local_text + " Soap.", 1);
        // The object still holds text that never belonged to the stored sheet, so a further edit
        // makes a further copy with the full text, and the server's version survives again.
        EXPECT_TRUE(sheet->try_save_content());
        EXPECT_EQ(field(guid), server_text);
        EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE ?", {"%%\n\n" + local_text + " Soap."}), "1");
        // Clears the copies so that the next round's search finds the one made in that round.
        exec("DELETE FROM sheets WHERE need_sync = 2");
        list.reloads.clear();
    }
}

TEST_F(SheetModel, SavingOverItsOwnSavedTextMakesNoCopy)
{
    add_sheet("s", "f", 0);
    TkqSheetPtr sheet = db().get_single_sheet("s");
    ASSERT_TRUE(sheet);
    sheet->real_edited("first", 1);
    EXPECT_TRUE(sheet->try_save_content());
    // The upload's answer raises the text version but leaves the text.
    bool refresh = false;
    // Raises the stored text version to 4 behind the object's back while the text remains "first".
    db().sync_sheet_content({{"local_id", "s"}, {"usn", "1"}, {"content_usn", "4"}}, "first", refresh);
    ASSERT_EQ(field("s", "need_sync_content"), "0");
    sheet->real_edited("second", 1);
    // The stored version has moved, but the stored text is still the one this object wrote. That
    // is no conflict, so the save overwrites it and the sheet count stays at one.
    EXPECT_TRUE(sheet->try_save_content());
    EXPECT_EQ(field("s"), "second");
    EXPECT_EQ(field("s", "need_sync_content"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "1");
}

// Eight small edits stay below every line of the snapshot rule, so the
// version the user goes back to is the only one kept: the restore itself
// must keep the text it replaces, or those edits are gone.
TEST_F(SheetModel, RestoringAVersionKeepsTheReplacedTextInTheHistory)
{
    const QString edited = "Version zero. v1 v2 v3 v4 v5 v6 v7 v8";
    const qint64 now = datetime_to_unix(now_datetime());
    add_sheet("s", "f", 0);
    // The current text is dated one minute back and the history entry ten, so the replaced text
    // sorts as the newer version once it enters the history.
    exec("UPDATE sheets SET content = ?, update_time = ? WHERE guid = 's'", {edited, QString::number(now - 60)});
    exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) VALUES ('h0', 's', "
         "'Version zero.', 2, ?)",
         {QString::number(now - 600)});
    TkqSheetPtr sheet = db().get_single_sheet("s");
    ASSERT_TRUE(sheet);

    sheet->restore_content("Version zero.");
    ASSERT_TRUE(sheet->try_save_content());
    EXPECT_EQ(field("s"), "Version zero.");
    const QString versions =
        "SELECT content FROM sheets_history WHERE sheet_guid = 's' ORDER BY update_time DESC, id DESC";
    // The replaced text joins the history in front, and the restored one is not entered a second
    // time.
    EXPECT_EQ(column(versions), TkqStringArray({edited, "Version zero."}));

    // Going back to the replaced text is a restore like any other.
    sheet->restore_content(column(versions).value(0));
    ASSERT_TRUE(sheet->try_save_content());
    EXPECT_EQ(field("s"), edited);
    EXPECT_EQ(column(versions).value(0), "Version zero.");
}

TEST_F(SheetModel, CopyingAnEditIntoAFreshObject)
{
    TkqSheet old_object("s", "0", "0", 0, 0, 0, 0, 3, 200, 0, false, false, false);
    old_object.set_content_ready(true);
    old_object.set_content("old");
    TkqSheet fresh("s", "0", "0", 0, 0, 4, 5, 7, 100, 0, false, false, false);
    fresh.set_content_ready(true);
    fresh.set_content("fresh");

    fresh.copy_editing_content_from(nullptr, true);
    // The source is ready but unmodified, and the target already has its own ready text, so
    // nothing is copied. A null source is ignored as well.
    fresh.copy_editing_content_from(&old_object, false);
    EXPECT_EQ(fresh.content(), "fresh");

    old_object.real_edited("edited", 2);
    old_object.set_pos(11);
    fresh.copy_editing_content_from(&old_object, false);
    EXPECT_EQ(fresh.content(), "edited");
    EXPECT_TRUE(fresh.modified());
    // Text, edit time and position come from the old object, while the version stays that of the
    // fresh one. The old object's 3 would be out of date.
    EXPECT_EQ(fresh.version(), 7);
    EXPECT_EQ(fresh.update_time(), old_object.update_time());
    EXPECT_EQ(fresh.pos(), 11);
    EXPECT_EQ(fresh.edit_revision(), 1u);

    // A ready text replaces one still waiting, even unmodified.
    TkqSheet waiting("s", "0", "0", 0, 0, 0, 0, 0, 0, 0, false, false, false);
    TkqSheet ready("s", "0", "0", 0, 0, 0, 0, 0, 0, 0, false, false, false);
    ready.set_content_ready(true);
    ready.set_content("ready text");
    waiting.copy_editing_content_from(&ready, false);
    EXPECT_EQ(waiting.content(), "ready text");
    // Receiving the text does not make the object ready, so typing into it is still ignored.
    EXPECT_FALSE(waiting.content_ready());
}

TEST_F(SheetModel, FlagsAreWrittenAtOnceAndUsedAIOnlyOnce)
{
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->set_fav(true);
    sheet->set_pin(true);
    EXPECT_EQ(field("s", "fav"), "1");
    EXPECT_EQ(field("s", "pin"), "1");
    EXPECT_EQ(field("s", "need_sync"), "1");
    sheet->set_used_ai(false);
    // The first call changes nothing, as the flag is false from the start, so this is the one call
    // that writes.
    sheet->set_used_ai(true);
    EXPECT_TRUE(sheet->used_ai());
    EXPECT_EQ(sheet->used_ai_writes, 1);
    EXPECT_EQ(field("s", "used_ai"), "1");
}

TEST_F(SheetModel, PinShowsExceptInAllAndSearch)
{
    TkqSheet sheet("s", "0", "0", 0, 0, 0, 0, 0, 0, 0, false, false, true);
    // With no sheet list installed the pin is shown.
    EXPECT_TRUE(sheet.display_pin());
    FakeSheetList list;
    for (const auto &[node, shown] :
         QList<std::pair<QString, bool>>{{"all", false}, {"search", false}, {"f", true}, {"", true}}) {
        // The node is the group the list currently shows. "all" and "search" hide the pin, while a
        // folder or an empty node shows it.
        list.node = node;
        EXPECT_EQ(sheet.display_pin(), shown) << node.toStdString();
    }
}

TEST_F(SheetModel, ServiceContentReplacesAPendingEdit)
{
    add_sheet("s", "f", 0);
    auto sheet = loaded("s");
    sheet->real_edited("user typing", 1);
    // The service text wins over the unsaved typing and brings its own folder and time. The object
    // counts as unmodified afterwards, because this text is not a local edit to be saved.
    sheet->accept_service_content("from the service", "g", 1'700'000'000);
    EXPECT_FALSE(sheet->modified());
    EXPECT_EQ(sheet->group(), "g");
    EXPECT_EQ(sheet->update_time(), unix_to_datetime(1'700'000'000));
    // One step for the typing and one for the service text, so code that compares revisions
    // notices the replacement too.
    EXPECT_EQ(sheet->edit_revision(), 2u);
    ASSERT_TRUE(delays_settle());
    // The save scheduled by the typing must not write after the replacement, or the service text
    // would be stored as if the user had typed it.
    EXPECT_EQ(sheet->content_writes, 0);
    sheet->accept_service_location("h");
    EXPECT_EQ(sheet->group(), "h");
}

} // namespace

} // namespace sheet_test
