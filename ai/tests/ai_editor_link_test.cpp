/*
 * Drives a live editor through one start and stop of the assistant. The link seen by the editor
 * appears with start_ai, answers like the catalogue, and is gone again after finalize_ai.
 */
#include "ai/ai.h"

#include "core/options.h"
#include "editor/ai_services.h"
#include "editor/rv_editor.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace ai_editor_link_test {

TEST(AIEditorLink, StartingTheAssistantRegistersItWithTheEditor)
{
    // Clears an assistant that an earlier test in this process may have left running, so the null
    // check below holds in whatever order the tests run.
    finalize_ai();
    EXPECT_EQ(ai_services_link(), nullptr);
    start_ai();
    IkqAIServices *link = ai_services_link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->get_ai_type_by_feature_id("ai_polish_light"),
              get_ai().get_ai_type_by_feature_id("ai_polish_light"));
    EXPECT_EQ(link->get_result_at_by_ai_type("chat", "editor"), "editor");

    // Without a consent runner nothing is sent, and without a palette the
    // slash is a slash.
    TkqRVEditor editor(nullptr);
    editor.resize(600, 400);
    editor.theme_changed();
    editor.load_content("some text to polish");
    editor.show();
    editor.setFocus();
    EXPECT_EQ(editor.ai_commit_ai("ai_polish_light", "editor"), "");
    EXPECT_EQ(editor.insight_form(), nullptr);
    // Start and end are the same position, so the slash is inserted at the end and replaces
    // nothing.
    editor.set_sel_bounds(editor.get_last_pos(), editor.get_last_pos());
    QTest::keyClick(&editor, '/');
    EXPECT_EQ(editor.get_content(), "some text to polish/");

    finalize_ai();
    EXPECT_EQ(ai_services_link(), nullptr);
    free_option();
}

} // namespace ai_editor_link_test
