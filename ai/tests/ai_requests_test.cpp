/*
 * Follows AI requests from the message list to the delivered answer. The first tests cover the
 * list helpers alone: JSON, packed text, lookups and key checks. The rest run against a real
 * library, where add_ai stores a row whose need_sync value tells its state, and the download and
 * error calls update the database at once but report through hub messages on the main thread.
 * Tests therefore read rows directly and run events before they count messages.
 */
#include "ai/ai.h"
#include "library/ai_messages.h"

#include "core/messages.h"
#include "core/packed_text.h"
#include "core/tests/event_loop_wait.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/hub_recorder.h"
#include "testing/image_files.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <thread>

namespace ai_requests_test {

TkqDictArray log_of(std::initializer_list<std::pair<QString, QString>> items)
{
    TkqDictArray list;
    for (const auto &[role, content] : items)
        list.append(std::make_shared<TkqDict>(TkqDict{{"role", role}, {"content", content}}));
    return list;
}

// One line per message, so lists can be compared as a whole. A missing field reads as empty: a
// message with only the role kept gives kept: with nothing after it.
QStringList dump(const TkqDictArray &list)
{
    QStringList out;
    for (const auto &message : list)
        out << message->value("role") + ":" + message->value("content");
    return out;
}

// Has the form that is_valid_ai_request_key accepts, and stands for a request the library has no
// row for.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

struct Fixture : AttachmentStoreTest {
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // Drops a catalogue left from before, so its history and presets do not carry over into
        // the fresh library.
        finalize_ai();
    }
    void TearDown() override
    {
        finalize_ai();
        AttachmentStoreTest::TearDown();
    }
    // Unpacks the chat stored for a sheet. The awaited key comes out of the same call but is not
    // needed here.
    static QStringList chat_log(const QString &sheet)
    {
        QString packed, awaited;
        TkqDictArray log;
        db().get_aichat_for_sheet(sheet, packed, awaited);
        messages_list_from_compressed_base64_jason_str(packed, log);
        return dump(log);
    }
    static QString state(const QString &key) { return scalar("SELECT need_sync FROM ai WHERE key = ?", {key}); }
};

} // namespace ai_requests_test

using AIRequests = ai_requests_test::Fixture;
using ai_requests_test::dump;
using ai_requests_test::kKey;
using ai_requests_test::log_of;

TEST(AIMessageLists, JsonCutAndPackedForms)
{
    // The line of four angle brackets parts a question from its document. The list has a message
    // with both, one with only a document, and one with neither but with trailing spaces.
    const TkqDictArray list = log_of({{"user", QString::fromUtf8("q \xE4\xB8\xAD\n>>>>\ndoc")},
                                      {"assistant", ">>>>only a document"},
                                      {"user", "plain  "}});
    // With false the documents stay in. Characters outside ASCII are written as escapes, so the
    // text holds the escape and not the character itself.
    const QString whole = json_str_from_messages_list(list, false);
    EXPECT_TRUE(whole.contains("\\u4e2d", Qt::CaseInsensitive)) << whole.toStdString();
    EXPECT_FALSE(whole.contains(QChar(0x4E2D)));
    TkqDictArray back;
    ASSERT_TRUE(messages_list_from_json_str(whole, back));
    EXPECT_EQ(dump(back), dump(list));

    TkqDictArray cut;
    // With true each message ends before the mark. The first also loses the line break in front of
    // it, the second becomes empty, and the third keeps its two trailing spaces because it has no
    // mark.
    ASSERT_TRUE(
        messages_list_from_compressed_base64_jason_str(compressed_base64_json_str_from_messages_list(list, true), cut));
    EXPECT_EQ(dump(cut), (QStringList{QString::fromUtf8("user:q \xE4\xB8\xAD"), "assistant:", "user:plain  "}));

    // Reading appends to the list, so the kept entry stays in front. The number 7 becomes text,
    // missing fields are empty, and the bare 3 gives an empty message: 1 and 3 make 4 entries.
    TkqDictArray read{std::make_shared<TkqDict>(TkqDict{{"role", "kept"}})};
    ASSERT_TRUE(messages_list_from_json_str(R"([{"role": "user", "content": 7}, {"content": "x"}, 3])", read));
    EXPECT_EQ(dump(read), (QStringList{"kept:", "user:7", ":x", ":"}));
    for (const QString bad : {"{}", "not json", ""})
        EXPECT_FALSE(messages_list_from_json_str(bad, read)) << bad.toStdString();
    EXPECT_FALSE(messages_list_from_compressed_base64_jason_str("@@not packed@@", read));
    // None of the failed reads added to the list or cleared it.
    EXPECT_EQ(read.size(), 4);
}

TEST(AIMessageLists, LookupsKeysAndTasks)
{
    TkqDictArray list = log_of({{"assistant", "a1"}, {"user", "u1"}, {"assistant", "a2"}, {"user", "u2"}});
    // The current message is the last one by the assistant, a2, even though a user message follows
    // it. Replacing it must leave the older a1 alone.
    EXPECT_EQ(get_cur_msg_from_messages(list), "a2");
    EXPECT_EQ(get_user_msg_from_messages(list), "u2");
    replace_cur_msg_in_messages(list, "new");
    EXPECT_EQ(dump(list), (QStringList{"assistant:a1", "user:u1", "assistant:new", "user:u2"}));
    TkqDictArray users = log_of({{"user", "u"}});
    // Without an assistant message the replacement does nothing, rather than adding one or
    // overwriting the user's text.
    replace_cur_msg_in_messages(users, "x");
    EXPECT_EQ(get_cur_msg_from_messages(users), "");

    QString task;
    EXPECT_TRUE(task_from_json_str(R"({"key": "k1", "x": 1})", task));
    EXPECT_EQ(task, "k1");
    // An empty key, an array in place of an object and text that is no JSON are all refused.
    for (const QString bad : {R"({"key": ""})", R"(["k"])", "nope"})
        EXPECT_FALSE(task_from_json_str(bad, task)) << bad.toStdString();

    struct Case {
        QString key;
        bool valid;
    };
    // Upper case fails, and so do 31 and 33 characters. The case of 28 characters plus four has
    // the right length but holds part of a path, so length alone does not let a key pass.
    for (const Case &c : {Case{kKey, true},
                          Case{new_ai_request_key(), true},
                          Case{kKey.toUpper(), false},
                          Case{kKey.left(31), false},
                          Case{kKey + "0", false},
                          Case{"../user/cancellation", false},
                          Case{kKey.left(28) + "../x", false},
                          Case{"", false}})
        EXPECT_EQ(is_valid_ai_request_key(c.key), c.valid) << c.key.toStdString();
}

TEST_F(AIRequests, ContextKeepsOneAnswerPerTurnAndNoCommands)
{
    TkqAI &ai = get_ai();
    // Of two questions in a row the later one stays, so u1 goes. The last question, u3, has no
    // answer yet and is left out too.
    EXPECT_EQ(dump(
                  ai.clone_messages_list(log_of({{"user", "u1"}, {"user", "u2"}, {"assistant", "a"}, {"user", "u3"}}))),
              (QStringList{"user:u2", "assistant:a"}));
    // The command goes but its answer stays, the system message goes, and of two answers in a row
    // the later one is kept.
    EXPECT_EQ(dump(ai.clone_messages_list(log_of({{"user", "/Generate Summary"},
                                                  {"assistant", "sum"},
                                                  {"system", "s"},
                                                  {"user", "hello"},
                                                  {"assistant", "hi"},
                                                  {"assistant", "hi again"}}))),
              (QStringList{"assistant:sum", "user:hello", "assistant:hi again"}));
}

TEST_F(AIRequests, AddAIStoresTheRequestRow)
{
    TkqAI &ai = get_ai();
    TkqDictArray context;
    // Twelve messages with their index as content, from user 0 to assistant 11, so the roles
    // already alternate and only the length limit can shorten the list.
    for (int i = 0; i < 12; ++i)
        context.append(std::make_shared<TkqDict>(
            TkqDict{{"role", i % 2 ? "assistant" : "user"}, {"content", QString::number(i)}}));
    // Taken before the call, so the row's timestamp can only be equal or later.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString key = ai.add_ai("A", &context, "polish");
    ASSERT_TRUE(is_valid_ai_request_key(key)) << key.toStdString();
    const TkqResults rows = db_query(conn(), "SELECT key, type, msg, need_sync, timestamp FROM ai");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0), key);
    EXPECT_EQ(rows[0].value(1), "polish");
    TkqDictArray stored;
    ASSERT_TRUE(messages_list_from_json_str(rows[0].value(2), stored));
    // The last ten of the twelve, 2 to 11, are kept, and the new question makes eleven.
    ASSERT_EQ(stored.size(), 11);
    EXPECT_EQ(stored.first()->value("content"), "2");
    EXPECT_EQ(dump(stored).last(), "user:A");
    EXPECT_EQ(rows[0].value(3), "2");
    EXPECT_GE(rows[0].value(4).toLongLong(), before);
    // The request is built on a copy: the caller's list is neither shortened nor given the new
    // question.
    EXPECT_EQ(context.size(), 12);
    TkqStringArray history;
    ai.get_history(history);
    EXPECT_EQ(history, TkqStringArray{"polish"});
}

TEST_F(AIRequests, AnImageRequestCarriesTheMediumPreview)
{
    TkqAI &ai = get_ai();
    const QString picture = m_runtime.filePath("p.jpg");
    // Larger than a small preview needs to be, so the preview and the picture itself are different
    // files to tell apart.
    ASSERT_TRUE(test_images::write_jpeg(picture, test_images::two_halves(1200, 900)));
    const QString image_key = import(picture);
    ASSERT_FALSE(image_key.isEmpty());
    const QString key = ai.add_ai(image_key, nullptr, "img2txt_story");
    ASSERT_FALSE(key.isEmpty());
    // The message must hold the bytes of this file in base64, not the key that was passed in.
    // Reading the file the store names keeps the test free of the preview's exact size.
    QFile preview(attachments().get_preview_filename(image_key, "medium"));
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    TkqDictArray stored;
    ASSERT_TRUE(messages_list_from_json_str(scalar("SELECT msg FROM ai WHERE key = ?", {key}), stored));
    EXPECT_EQ(stored.value(0)->value("content"), QString::fromLatin1(preview.readAll().toBase64()));

    // The first key belongs to no stored picture and the second points out of the store. Both give
    // an empty request key and add no row, so the count below is still 1.
    for (const QString missing : {"0000aaaa0000aaaa.jpg", "../p.jpg"})
        EXPECT_EQ(ai.add_ai(missing, nullptr, "img2txt_poetry"), "") << missing.toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM ai"), "1");
    TkqStringArray history;
    ai.get_history(history);
    // This type was only asked for with the two refused keys, and it still heads the history.
    EXPECT_EQ(history.value(0), "img2txt_poetry");
}

TEST_F(AIRequests, AChatWaitingForAKeyGetsTheAnswer)
{
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    TkqAI &ai = get_ai();
    const QString key = ai.add_ai("question\n>>>>\nthe document", nullptr, "chat");
    // Ties the key to the sheet, which is how the answer finds its chat later. The document is cut
    // from the stored log, leaving only the question.
    ai.ai_thinking_in_sheet("sheet1", key, "question\n>>>>\nthe document");
    EXPECT_EQ(db().aikey_for_sheet(key), "sheet1");
    EXPECT_EQ(chat_log("sheet1"), QStringList{"user:question"});

    const QString answer =
        json_str_from_messages_list(log_of({{"user", "question"}, {"assistant", "the answer"}}), false);
    // Delivers the answer from another thread. After the join the chat, the sheet's link to the
    // key and the row's state are already changed, while the message for the views still waits for
    // the main thread's events.
    std::thread worker([&] { ai.downloaded_ai(key, "chat", answer); });
    worker.join();
    EXPECT_EQ(chat_log("sheet1"), (QStringList{"user:question", "assistant:the answer"}));
    EXPECT_EQ(db().aikey_for_sheet(key), "");
    EXPECT_EQ(state(key), "-1");
    ASSERT_TRUE(run_events_until([&] { return hub.count(MSG_AI_RESULT) == 1; }));
    EXPECT_TRUE(hub.all_on_main());
    const TkqDict payload = hub.payloads(MSG_AI_RESULT).value(0);
    EXPECT_EQ(payload.value("key"), key);
    EXPECT_EQ(payload.value("cur_msg"), "the answer");
    // The payload carries the whole list as it was delivered, next to the current message taken
    // out of it.
    EXPECT_EQ(payload.value("messages"), answer);
    EXPECT_EQ(payload.value("ai_type"), "chat");
}

TEST_F(AIRequests, AnswersAndFailuresReachTheMainThread)
{
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    TkqAI &ai = get_ai();
    // A key no row holds, with no type: delivered with an empty type.
    const QString answer = json_str_from_messages_list(log_of({{"assistant", "x"}}), false);
    ai.downloaded_ai(kKey, "", answer);
    // Of these four calls only the first gives a result. This text is no message list, and the two
    // packed answers below carry keys that fail the check.
    ai.downloaded_ai(kKey, "", "not a list");
    // A deferred answer kept in sheet text, under a key that does not pass.
    ai.downloaded_ai_with_compressed_base64_messages("../user/cancellation", pack_text(answer));
    ai.downloaded_ai_with_compressed_base64_messages(kKey.toUpper(), pack_text(answer));
    ASSERT_TRUE(run_events_until([&] { return hub.count(MSG_AI_RESULT) == 1; }));
    EXPECT_EQ(hub.payloads(MSG_AI_RESULT).value(0).value("ai_type"), "");

    // The method is held as a member pointer, so one loop can drive all three reports. The flag
    // tells whether the report ends the sheet's wait for the key.
    struct Case {
        void (TkqAI::*report)(const QString &);
        int msg;
        bool detaches;
    };
    for (const Case &c : {Case{&TkqAI::not_exists_ai, MSG_AI_NOT_FOUND, true},
                          Case{&TkqAI::ai_err, MSG_AI_ERROR, false},
                          Case{&TkqAI::ai_rate_limited, MSG_AI_RATE_LIMITED, true}}) {
        hub.clear();
        // Tied anew in each round, because the round before may have released the sheet. A plain
        // error is the one report here that leaves the sheet waiting.
        db().save_aichat_aikey_for_sheet("sheet2", kKey);
        std::thread worker([&] { (ai.*c.report)(kKey); });
        worker.join();
        EXPECT_EQ(db().aikey_for_sheet(kKey), c.detaches ? "" : "sheet2") << c.msg;
        ASSERT_TRUE(run_events_until([&] { return hub.count(c.msg) == 1; })) << c.msg;
        EXPECT_EQ(hub.payloads(c.msg).value(0), (TkqDict{{"key", kKey}}));
    }
    EXPECT_TRUE(hub.all_on_main());
}

TEST_F(AIRequests, CheckingAWaitingRequest)
{
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    TkqAI &ai = get_ai();
    const QString answered = ai.add_ai("a", nullptr, "summary");
    const QString failed = ai.add_ai("b", nullptr, "summary");
    const QString waiting = ai.add_ai("c", nullptr, "summary");
    // All three requests start out alike. The first is now given an answer and the state 0, the
    // second the state -3, and the third stays as add_ai stored it.
    exec("UPDATE ai SET need_sync = 0, msg = ? WHERE key = ?",
         {json_str_from_messages_list(log_of({{"user", "a"}, {"assistant", "done"}}), false), answered});
    exec("UPDATE ai SET need_sync = -3 WHERE key = ?", {failed});

    int checked = 0;
    for (const QString &key : {answered, failed, waiting, kKey})
        ai.check_ai_thinking(key, [&] { ++checked; });
    // Keys that fail the check must not bring the callback either, so the total stays at the four
    // valid ones.
    for (const QString &key : {QString("../user/cancellation"), kKey.toUpper()})
        ai.check_ai_thinking(key, [&] { ++checked; });
    ASSERT_TRUE(run_events_until([&] { return checked == 4; }));
    // Lets a fifth callback show up if there is one, before the count is checked again.
    run_events_for(20);
    EXPECT_EQ(checked, 4);

    EXPECT_EQ(hub.count(MSG_AI_RESULT), 1);
    EXPECT_EQ(hub.payloads(MSG_AI_RESULT).value(0).value("key"), answered);
    EXPECT_EQ(hub.payloads(MSG_AI_RESULT).value(0).value("cur_msg"), "done");
    // The row with -3 is reported as not found. The waiting request and the unknown key send
    // neither this message nor a result.
    EXPECT_EQ(hub.count(MSG_AI_NOT_FOUND), 1);
    EXPECT_EQ(hub.payloads(MSG_AI_NOT_FOUND).value(0).value("key"), failed);
    EXPECT_EQ(state(waiting), "2");
    // The unknown key gets a row of its own with need_sync 1 and timestamp 0. With the three
    // requests that makes the four rows counted below.
    EXPECT_EQ(scalar("SELECT need_sync || ',' || timestamp FROM ai WHERE key = ?", {kKey}), "1,0");
    EXPECT_EQ(scalar("SELECT count(*) FROM ai"), "4");

    // Checking alone did not close the request. The editor's report that it has used the answer
    // moves the row to -1.
    ai.editor_processed_ai(answered);
    EXPECT_EQ(state(answered), "-1");
}
