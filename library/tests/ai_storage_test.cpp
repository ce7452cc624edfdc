/*
 * Exercises the storage of AI requests, their results and the chats of sheets, comparing what the
 * database class answers with the raw rows read by SQL. A request's need_sync goes from 2 (waiting
 * for upload) over 1 (uploaded, result awaited) to 0 (result stored); rows at -1 or -3 stand
 * outside that path. Tests that need a certain state or age write the row directly, the others go
 * through the calls. Failed writes are reported through queued messages, so the queue has to run
 * before the recorder is read.
 */
#include "library/ai_results.h"

#include "core/json_utils.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <functional>

#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace ai_storage_test {

namespace {

class AIStorage : public LibraryTest
{
protected:
    static QString state_of(const QString &key) { return scalar("SELECT need_sync FROM ai WHERE key = ?", {key}); }

    // Writes the row past the database class, so a test can pick a state and an age that the
    // normal calls would take real time to reach.
    static void add_row(const QString &key, int need_sync, int64_t timestamp, const QString &msg = "m")
    {
        exec("INSERT INTO ai (key, msg, type, need_sync, timestamp) VALUES (?, ?, 'chat', ?, ?)",
             {key, msg, QString::number(need_sync), QString::number(timestamp)});
    }

    static TkqDictArray dicts(std::initializer_list<std::initializer_list<std::pair<const char *, QString>>> list)
    {
        TkqDictArray result;
        for (const auto &pairs : list)
            result.append(record(pairs));
        return result;
    }

    static int64_t now() { return QDateTime::currentSecsSinceEpoch(); }
};

TEST_F(AIStorage, RequestLifecycle)
{
    TkqDB &d = db();
    // A request needs both a key and messages; lacking either it is refused and no row is left, as
    // the count shows.
    EXPECT_FALSE(d.add_ai_request("k", "chat", ""));
    EXPECT_FALSE(d.add_ai_request("", "chat", "[]"));
    EXPECT_EQ(scalar("SELECT count(*) FROM ai"), "0");

    // The clock is read before and after the insert, so the stamp may fall anywhere between and a
    // second passing meanwhile does no harm.
    const int64_t before = now();
    ASSERT_TRUE(d.add_ai_request("k1", "polish", R"([{"role":"user","content":"hi"}])"));
    const int64_t stamp = scalar("SELECT timestamp FROM ai WHERE key = 'k1'").toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, now());
    EXPECT_EQ(d.get_need_upload_ai(), "k1");

    TkqDict req;
    ASSERT_TRUE(d.get_ai_request("k1", req));
    EXPECT_EQ(req.value("type"), "polish");
    EXPECT_EQ(req.value("messages"), R"([{"role":"user","content":"hi"}])");
    EXPECT_EQ(req.value("key"), "k1");
    EXPECT_EQ(req.value("downloaded"), "0");
    EXPECT_EQ(req.value("not_exists"), "0");
    // The dictionary still holds the values of k1 here, so finding it empty afterwards proves that
    // a failed lookup clears it.
    EXPECT_FALSE(d.get_ai_request("nothing", req));
    EXPECT_TRUE(req.isEmpty());

    // Five failed uploads: tried again four times, then dropped.
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(d.error_upload_ai("k1")) << i;
    // The fifth failure takes the key out of the upload queue, but the row stays: uploaded_ai
    // below still finds it and moves it to 1.
    EXPECT_FALSE(d.error_upload_ai("k1"));
    EXPECT_EQ(d.get_need_upload_ai(), "");
    EXPECT_FALSE(d.error_upload_ai("nothing"));

    d.uploaded_ai("k1");
    EXPECT_EQ(state_of("k1"), "1");
    d.got_ai_result("k1", dicts({{{"role", "assistant"}, {"content", "done"}}}));
    EXPECT_EQ(state_of("k1"), "0");
    // Parses the stored text before comparing, so the order of the fields in the JSON does not
    // matter. Anything but exactly one message gives an empty text, which fails the comparison.
    const auto stored_content = [] {
        TkqDictArray stored;
        json_text_to_dict_array(scalar("SELECT msg FROM ai WHERE key = 'k1'"), stored);
        return stored.size() == 1 ? stored[0]->value("role") + ":" + stored[0]->value("content") : QString();
    };
    EXPECT_EQ(stored_content(), "assistant:done");
    // A stored result is not replaced.
    d.got_ai_result("k1", dicts({{{"role", "assistant"}, {"content", "again"}}}));
    EXPECT_EQ(stored_content(), "assistant:done");
    // Deleting only marks the row. It can still be read as a downloaded request and is handed out
    // by get_need_delete_ai until real_delete_ai removes it.
    d.delete_ai("k1");
    ASSERT_TRUE(d.get_ai_request("k1", req));
    EXPECT_EQ(req.value("downloaded"), "1");
    EXPECT_EQ(d.get_need_delete_ai(), "k1");

    // The sheet's link to the request has to go with the row. Note that aikey_for_sheet takes the
    // request's key and answers the sheet's guid, not the other way round.
    d.save_aichat_aikey_for_sheet("sheet", "k1");
    d.real_delete_ai("k1");
    EXPECT_EQ(scalar("SELECT count(*) FROM ai"), "0");
    EXPECT_EQ(d.aikey_for_sheet("k1"), "");

    // Known only from a sheet: fetched from the server.
    EXPECT_TRUE(d.add_existing_ai_request("k2"));
    EXPECT_EQ(scalar("SELECT need_sync || '/' || timestamp FROM ai WHERE key = 'k2'"), "1/0");
    // A row at -3 is revived by asking for it again: it returns to 1 and so waits for a result
    // once more.
    exec("UPDATE ai SET need_sync = -3 WHERE key = 'k2'");
    EXPECT_TRUE(d.add_existing_ai_request("k2"));
    EXPECT_EQ(state_of("k2"), "1");
    // A result for a key without a row creates one. In SQL a NULL would make the whole
    // concatenation NULL, so "0//0" also shows that msg is an empty text.
    d.got_ai_result("k3", {});
    EXPECT_EQ(scalar("SELECT need_sync || '/' || msg || '/' || timestamp FROM ai WHERE key = 'k3'"), "0//0");
}

TEST_F(AIStorage, PendingDownloadsWaitTheGivenSeconds)
{
    TkqDB &d = db();
    ASSERT_TRUE(d.add_ai_request("fresh", "chat", "[]"));
    // Uploaded, but stamped only a moment ago, so a wait of 4 seconds has not passed yet.
    d.uploaded_ai("fresh");
    EXPECT_FALSE(d.has_need_download_ai(4));
    add_row("older", 2, now() - 10);
    EXPECT_FALSE(d.has_need_download_ai(4)); // not uploaded yet
    // In state 1 and 10 seconds old, which is past the 4 seconds asked for; this row alone turns
    // the answer to true.
    add_row("waiting", 1, now() - 10);
    EXPECT_TRUE(d.has_need_download_ai(4));
}

TEST_F(AIStorage, ResultsAreStoredAndForgottenRequestsExpire)
{
    TkqDB &d = db();
    // The stored ages are read against the clock at the call, so the run is
    // repeated until it did not straddle a second.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Every attempt starts from an empty table, since the one before has already changed its
        // rows.
        exec("DELETE FROM ai");
        const int64_t start = now();
        // The limit lies at 600 seconds: 601 is just past it and 599, for the young row, just
        // short of it. One second more on the clock would blur that difference.
        add_row("old-pending", 1, start - 601);
        add_row("old-queued", 1, start - 601);
        add_row("old-result", 0, start - 700);
        add_row("young", 1, start - 599);
        add_row("gone-already", -3, start - 900);
        add_row("consumed", -1, start - 5, "kept");
        // Older than the limit as well, but its result arrives in this same call, so it must be
        // listed as updated and not as missing.
        add_row("answered", 1, start - 900);
        // The four entries are a normal result, one for an unknown key whose messages are not
        // JSON, one for a row at -1 that must keep its text, and one without a key, which is
        // skipped.
        const TkqDictArray results = dicts({
            {{"key", "answered"}, {"type", "chat"}, {"messages", R"([{"role":"assistant","content":"a"}])"}},
            {{"key", "new-one"}, {"messages", "not json"}},
            {{"key", "consumed"}, {"messages", R"([{"role":"assistant","content":"b"}])"}},
            {{"messages", R"([])"}},
        });
        // A request the server still lists as running is not given up, though old-queued is
        // exactly as old as old-pending. The unreadable entry next to it must not spoil the rest.
        const TkqDictArray queue =
            dicts({{{"task", R"({"key":"old-queued","state":"running"})"}}, {{"task", "broken"}}});
        // The stale entries prove that both lists are emptied before they are filled.
        TkqStringArray updated{"stale"}, not_exists{"stale"};
        EXPECT_TRUE(d.got_ai_results(results, queue, updated, not_exists));
        if (now() != start)
            continue;

        EXPECT_EQ(updated, (TkqStringArray{"answered", "new-one"}));
        // Only the set of missing keys is promised, so it is sorted before comparing; the updated
        // keys are expected in the order of the results.
        std::sort(not_exists.begin(), not_exists.end());
        EXPECT_EQ(not_exists, (TkqStringArray{"old-pending", "old-result"}));
        EXPECT_EQ(state_of("answered"), "0");
        EXPECT_EQ(scalar("SELECT msg FROM ai WHERE key = 'answered'"), R"([{"role":"assistant","content":"a"}])");
        EXPECT_EQ(scalar("SELECT need_sync || '/' || msg || '/' || timestamp FROM ai WHERE key = 'new-one'"), "0//0");
        EXPECT_EQ(scalar("SELECT need_sync || '/' || msg FROM ai WHERE key = 'consumed'"), "-1/kept");
        EXPECT_EQ(state_of("old-queued"), "1");
        EXPECT_EQ(state_of("young"), "1");
        EXPECT_EQ(state_of("gone-already"), "-3");
        TkqDict req;
        ASSERT_TRUE(d.get_ai_request("old-pending", req));
        EXPECT_EQ(req.value("not_exists"), "1");
        return;
    }
    FAIL() << "every attempt straddled a second";
}

// A post-processing step that checks, from another thread, whether the
// database lock is free while it runs: an image import it may start takes
// the attachment store's lock and then the database lock.
class LockProbe final : public IkqAIResultProcessor
{
public:
    // The registration lasts exactly as long as the object, so the probe has to outlive the calls
    // it watches.
    LockProbe() { set_ai_result_processor(this); }
    ~LockProbe() override { set_ai_result_processor(nullptr); }
    bool process_result(const QString &messages_json, const QString &ai_type, QString &processed) override
    {
        // The attempt has to come from a second thread, because a try_lock by a thread that
        // already owns the mutex says nothing reliable about others.
        bool free = false;
        std::thread probe([&] {
            if (db().lock().try_lock()) {
                free = true;
                db().lock().unlock();
            }
        });
        // Joining first makes the plain bool safe to read here.
        probe.join();
        // One busy lock keeps the flag false for good, whatever later calls find.
        lock_free_during_processing = lock_free_during_processing && free;
        // The text tells type and length of the input: "mindmap" with "[1]", three characters,
        // becomes ["mindmap:3"].
        processed = "[\"" + ai_type + ":" + QString::number(messages_json.size()) + "\"]";
        ++calls;
        return true;
    }
    QString task_key(const QString &) override { return QString(); }

    bool lock_free_during_processing = true;
    int calls = 0;
};

TEST_F(AIStorage, PostProcessingRunsOutsideTheDatabaseLock)
{
    LockProbe probe;
    add_row("k", 1, now());
    TkqStringArray updated, not_exists;
    db().got_ai_results(dicts({{{"key", "k"}, {"type", "mindmap"}, {"messages", "[1]"}}}), {}, updated, not_exists);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.lock_free_during_processing);
    // The processed text is what gets stored, not the messages as they came in.
    EXPECT_EQ(scalar("SELECT msg FROM ai WHERE key = 'k'"), "[\"mindmap:3\"]");
}

TEST_F(AIStorage, Chats)
{
    TkqDB &d = db();
    // Filled beforehand to show that a miss empties both outputs.
    QString msg = "x", key = "y";
    EXPECT_FALSE(d.get_aichat_for_sheet("s1", msg, key));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(key, "");

    // Log and request key share one row per sheet but are saved separately. Whichever comes first
    // creates the row and leaves the other column NULL; a later save changes its own column only.
    EXPECT_TRUE(d.save_aichat_for_sheet("s1", "log"));
    EXPECT_EQ(scalar("SELECT ai_key IS NULL FROM ai_chat WHERE sheet_guid = 's1'"), "1");
    EXPECT_TRUE(d.save_aichat_aikey_for_sheet("s2", "req"));
    EXPECT_EQ(scalar("SELECT msg IS NULL FROM ai_chat WHERE sheet_guid = 's2'"), "1");
    EXPECT_TRUE(d.save_aichat_aikey_for_sheet("s1", "req1"));
    EXPECT_TRUE(d.save_aichat_for_sheet("s1", "log2"));
    EXPECT_TRUE(d.get_aichat_for_sheet("s1", msg, key));
    EXPECT_EQ(msg, "log2");
    EXPECT_EQ(key, "req1");
    EXPECT_EQ(d.aikey_for_sheet("req1"), "s1");
    EXPECT_EQ(d.aikey_for_sheet("nobody"), "");

    d.clear_aichat_aikey("req1");
    EXPECT_EQ(d.aikey_for_sheet("req1"), "");
    // The row itself stays with its columns emptied, so the following read still answers true,
    // with an empty message.
    d.clear_chat_for_sheet("s1");
    EXPECT_EQ(scalar("SELECT count(*) FROM ai_chat WHERE sheet_guid = 's1' AND msg IS NULL AND ai_key IS NULL"), "1");
    EXPECT_TRUE(d.get_aichat_for_sheet("s1", msg, key));
    EXPECT_EQ(msg, "");
}

// What the AI assistant calls from the main thread never raises: a write
// that fails is undone and reported, and answers false where it answers.
TEST_F(AIStorage, FailedWritesAreReportedAndLeaveTheRowsAsTheyWere)
{
    TkqDB &d = db();
    add_row("k1", 0, 0, "kept");
    ASSERT_TRUE(d.save_aichat_for_sheet("s1", "log"));
    ASSERT_TRUE(d.save_aichat_aikey_for_sheet("s1", "k1"));
    // All rows of both tables as one text. Without ifnull a NULL column would turn its row's text
    // into NULL, and group_concat would drop that row unnoticed.
    const auto snapshot = [] {
        return scalar("SELECT group_concat(key || need_sync || ifnull(msg, ''), ',') FROM ai") + "|" +
               scalar("SELECT group_concat(sheet_guid || ifnull(msg, '') || ifnull(ai_key, ''), ',') FROM ai_chat");
    };
    const QString before = snapshot();

    struct Case {
        const char *name;
        std::function<bool()> write; // the answer, true for none
    };
    // Calls that answer nothing return false here, so one check fits all cases. Both new and
    // existing rows are covered, because they fail in different statements.
    const Case cases[] = {
        {"add_ai_request", [&] { return d.add_ai_request("k2", "chat", "[]"); }},
        {"add_existing_ai_request", [&] { return d.add_existing_ai_request("k3"); }},
        {"add_existing_ai_request on a row", [&] { return d.add_existing_ai_request("k1"); }},
        {"delete_ai",
         [&] {
             d.delete_ai("k1");
             return false;
         }},
        {"save_aichat_for_sheet", [&] { return d.save_aichat_for_sheet("s1", "other"); }},
        {"save_aichat_for_sheet new", [&] { return d.save_aichat_for_sheet("s2", "other"); }},
        {"save_aichat_aikey_for_sheet", [&] { return d.save_aichat_aikey_for_sheet("s1", "k9"); }},
        {"clear_aichat_aikey",
         [&] {
             d.clear_aichat_aikey("k1");
             return false;
         }},
        {"clear_chat_for_sheet",
         [&] {
             d.clear_chat_for_sheet("s1");
             return false;
         }},
    };
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    // Only inserts and updates are refused; delete_ai fails under them too, since it marks its row
    // instead of removing it.
    for (const char *table : {"ai", "ai_chat"}) {
        for (const char *event : {"INSERT", "UPDATE"})
            exec(QString("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                     .arg(table, event));
    }
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        hub.clear();
        // Starts as true, so a write that throws also fails the check of the answer.
        bool answer = true;
        EXPECT_NO_THROW(answer = test.write());
        EXPECT_FALSE(answer);
        EXPECT_EQ(snapshot(), before);
        // The report is delivered from the event queue; without running it the count would still
        // be 0.
        ASSERT_TRUE(run_queued_calls());
        ASSERT_EQ(hub.payloads(MSG_DATABASE_ERROR).size(), 1);
        EXPECT_TRUE(hub.payloads(MSG_DATABASE_ERROR).first().value("error").contains("disk is full"));
    }

    // A read that fails answers as for no row.
    exec("ALTER TABLE ai_chat RENAME TO ai_chat_away");
    exec("ALTER TABLE ai RENAME TO ai_away");
    hub.clear();
    QString msg = "x", key = "y";
    TkqDict req{{"type", "chat"}};
    EXPECT_FALSE(d.get_aichat_for_sheet("s1", msg, key));
    EXPECT_EQ(msg + key, "");
    EXPECT_EQ(d.aikey_for_sheet("k1"), "");
    EXPECT_FALSE(d.get_ai_request("k1", req));
    EXPECT_TRUE(req.isEmpty());
    ASSERT_TRUE(run_queued_calls());
    // One report for each of the three failed reads above: the chat, the sheet of a key and the
    // request.
    EXPECT_EQ(hub.payloads(MSG_DATABASE_ERROR).size(), 3);
}

} // namespace

} // namespace ai_storage_test
