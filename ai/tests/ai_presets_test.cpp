/*
 * Checks the user's own presets and the history of used AI types, both kept as text in the info
 * store and as tables in memory. Saving writes the text, updates the lookups by command and
 * feature id, and sends a message through the hub when something changed. The table update and the
 * message need the main thread's event loop if the save came from a worker. Dropping the catalogue
 * with finalize_ai makes the next get_ai call read the stored text again.
 */
#include "ai/ai.h"

#include "core/info_store.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"

#include <gtest/gtest.h>

#include <thread>

namespace ai_presets_test {

// The four entries write for_empty in four ways: 1, false, a quoted 1 and true. The first takes
// the command text of a built-in feature, and the third has no command and must not become a
// feature.
const QString kPresets =
    QStringLiteral(R"([{"for_empty": 1, "ai_type": "my_outline", "text": "Mine", "command": "Generate Outline"},)"
                   R"( {"for_empty": false, "ai_type": "my_words", "text": "Own", "command": "My Own Words"},)"
                   R"( {"for_empty": "1", "ai_type": "no_command", "text": "Lost"},)"
                   R"( {"for_empty": true, "ai_type": "my_list", "text": "List", "command": "Make a list"}])");

struct Fixture : LibraryTest {
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Runs once the fresh library is up, so the next get_ai call builds a catalogue that knows
        // nothing of the previous test's presets.
        finalize_ai();
    }
    void TearDown() override
    {
        finalize_ai();
        LibraryTest::TearDown();
    }
    static QString info(const QString &key) { return info_store()->load_info(key); }
};

QStringList types_of(const QList<PTkqAIPresetRec> &presets)
{
    QStringList types;
    for (const auto &preset : presets)
        types << preset->ai_type;
    return types;
}

} // namespace ai_presets_test

using AIPresets = ai_presets_test::Fixture;
using ai_presets_test::kPresets;

TEST_F(AIPresets, SavedPresetsBecomeFeaturesAndCommands)
{
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    TkqAI &ai = get_ai();
    ai.save_presets(kPresets);
    // Saving the same text again, and then an empty one, must neither touch the stored presets nor
    // send a second message.
    ai.save_presets(kPresets);
    ai.save_presets("");
    EXPECT_EQ(info("ai_preset"), kPresets);
    ASSERT_TRUE(run_events_until([&] { return hub.count(MSG_AI_PRESETS_CHANGED) > 0; }));
    // Gives an unwanted second message time to arrive. Without this, the count of 1 could be read
    // too early.
    run_events_for(20);
    EXPECT_EQ(hub.count(MSG_AI_PRESETS_CHANGED), 1);

    // A preset command replaces a built-in one of the same text.
    EXPECT_EQ(ai.get_feature_id_by_command("Generate Outline"), "my_outline");
    EXPECT_TRUE(ai.is_command("/My Own Words"));
    EXPECT_EQ(ai.get_ai_type_by_feature_id("my_words"), "my_words");
    EXPECT_EQ(ai.get_result_at_by_ai_type("my_words", "editor"), "chat");
    EXPECT_FALSE(ai.get_ai_type_allows_empty("my_words"));
    EXPECT_TRUE(ai.get_ai_type_allows_empty("my_outline"));
    EXPECT_EQ(ai.get_ai_type_by_feature_id("no_command"), "");

    QList<PTkqAIPresetRec> presets;
    // Only my_outline and my_list have for_empty set, hence 2. After the next call on the same
    // list the result is 3, with my_words last although it was saved second.
    EXPECT_EQ(ai.load_presets(true, presets), 2);
    EXPECT_EQ(ai_presets_test::types_of(presets), (QStringList{"my_outline", "my_list"}));
    EXPECT_EQ(presets[0]->text, "Mine");
    EXPECT_EQ(ai.load_presets(false, presets), 3);
    EXPECT_EQ(presets[2]->ai_type, "my_words");
    TkqAI::clear_items_in_presets_list(presets);
    EXPECT_TRUE(presets.isEmpty());

    // A new catalogue reads them back from the library.
    finalize_ai();
    // The command was saved with a capital M, so this lookup also shows that case does not matter.
    EXPECT_EQ(get_ai().get_feature_id_by_command("make a list"), "my_list");
}

TEST_F(AIPresets, ADroppedPresetLosesItsCommand)
{
    TkqAI &ai = get_ai();
    ai.save_presets(kPresets);
    // The new text replaces the whole set. Generate Outline falls back to the built-in ai_outline,
    // which the preset had only covered, and Make a list is no command any more.
    ai.save_presets(R"([{"for_empty": 0, "ai_type": "my_words", "text": "Own", "command": "My Own Words"}])");
    EXPECT_EQ(ai.get_feature_id_by_command("Generate Outline"), "ai_outline");
    EXPECT_FALSE(ai.is_command("Make a list"));
    EXPECT_TRUE(ai.is_command("My Own Words"));
    QList<PTkqAIPresetRec> presets;
    EXPECT_EQ(ai.load_presets(true, presets), 0);

    // Text that is no array of objects keeps the presets in memory.
    ai.save_presets(R"({"not": "a list"})");
    EXPECT_TRUE(ai.is_command("My Own Words"));
}

TEST_F(AIPresets, SavingOnAWorkerChangesTheTablesOnlyOnTheMainThread)
{
    TkqAI &ai = get_ai();
    // The worker writes the stored text itself, so it is there right after the join. The tables
    // wait for the main thread: the built-in feature is still found until events run.
    std::thread worker([&] { ai.save_presets(kPresets); });
    worker.join();
    EXPECT_EQ(info("ai_preset"), kPresets);
    EXPECT_EQ(ai.get_feature_id_by_command("Generate Outline"), "ai_outline");
    ASSERT_TRUE(run_events_until([&] { return ai.get_feature_id_by_command("Generate Outline") == "my_outline"; }));
}

TEST_F(AIPresets, HistoryKeepsEligibleTypesMostRecentFirst)
{
    TkqAI &ai = get_ai();
    // Chat, the preset and ext_node are not kept, and the repeated polish counts once. Since
    // shorten came last, the stored text is shorten;polish.
    for (const QString type : {"polish", "polish", "chat", "my_outline", "ext_node", "shorten"})
        ai.add_to_history(type);
    EXPECT_EQ(info("ai_history"), "shorten;polish");
    // The old entry must be gone afterwards, because get_history replaces what the list held.
    TkqStringArray history{"old"};
    EXPECT_EQ(ai.get_history(history), 2);
    EXPECT_EQ(history, (TkqStringArray{"shorten", "polish"}));

    struct Case {
        QString stored;
        TkqStringArray loaded;
    };
    for (const Case &c : {Case{"chat;outline;;summary", {"outline", "", "summary"}},
                          Case{"outline;;chat;", {"outline", "chat"}},
                          Case{"summary;;;", {"summary"}},
                          Case{"", {}}}) {
        info_store()->save_info("ai_history", c.stored);
        // Saving the text directly does not change the history in memory, so it has to be loaded
        // before it is read. Trailing semicolons add no entries, and an empty text clears the
        // history.
        ai.load_history();
        ai.get_history(history);
        EXPECT_EQ(history, c.loaded) << c.stored.toStdString();
    }
}
