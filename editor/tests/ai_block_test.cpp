// The AI block controls: the confirm bar's buttons, the thinking strip's
// animation and messages, and their sizes in and out of lists.

#include "editor_fixture.h"
#include "objects_host.h"

#include "core/lang_res.h"
#include "library/ai_objects.h"
#include "ui/buttons.h"

// Its own namespace: the tests of a folder share translation units.
namespace ai_block_test {

namespace {

// Tests the AI controls first on their own, built from a style without an editor, and then as a
// real editor sizes them and loads them from a sheet. The control tests change a single item step
// by step, so later checks rely on the state earlier lines left. Expected markup is put together
// with the same helpers that write it, which makes the round trip through get_text or get_content
// the main check. The key here has to equal the one in the styles from ai_test_style, because
// clicks and markup are compared against it.
const QString AI_KEY = QStringLiteral("0123456789abcdef0123456789abcdef");

// Takes the wording from the language table, so the tests hold in whatever language is loaded; the
// bold marks belong to the refusal.
QString refusal()
{
    return QStringLiteral("**") + lang_res().get(QStringLiteral("ai_censor")) + QStringLiteral("**");
}

} // namespace

TEST(AIConfirmButtons, WhichButtonsShow)
{
    struct Case {
        QString answer;
        bool in_list;
        bool read_only;
        TkqAIConfirmButtons shown;
    };
    // The flags read edit, discard, keep. A list takes Edit away, a read-only sheet takes all
    // three, and a refusal leaves Discard alone, even with blanks or dashes around it.
    const std::vector<Case> cases = {
        {"an answer", false, false, {true, true, true}},
        {"an answer", true, false, {false, true, true}},
        {"an answer", false, true, {false, false, false}},
        {refusal(), false, false, {false, true, false}},
        {" - " + refusal() + " ", false, false, {false, true, false}},
        {"--" + refusal(), true, false, {false, true, false}},
        {refusal(), false, true, {false, false, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ai_confirm_buttons(c.answer, c.in_list, c.read_only), c.shown)
            << c.answer.toStdString() << " " << c.in_list << c.read_only;
}

TEST(AIConfirmItem, ButtonsFollowTheAnswerTheListAndTheWidth)
{
    TkqAIConfirmItem bar(ai_test_style(OBJECT_AI_CONFIRM, "make it short", "short"));
    bar.show(); // a hidden widget lays out at its first show
    bar.resize(600, 55);
    EXPECT_EQ(bar.cur_msg(), "short");
    EXPECT_EQ(bar.user_msg(), "make it short");
    EXPECT_TRUE(bar.edit_button()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.discard_button()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.keep_button()->isVisibleTo(&bar));
    // Keep on the right edge, Discard left of it, Edit on the left.
    EXPECT_EQ(bar.keep_button()->geometry().right(), 600 - 1 - 1);
    EXPECT_LT(bar.discard_button()->geometry().right(), bar.keep_button()->x());
    EXPECT_EQ(bar.edit_button()->x(), 1);

    // Narrowed until Discard would cover Edit: Edit gives way.
    bar.resize(bar.keep_button()->width() + bar.discard_button()->width() + 20, 55);
    // At the two buttons' widths plus 20 there is no room left for a third, and Discard must win
    // over Edit.
    EXPECT_FALSE(bar.edit_button()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.discard_button()->isVisibleTo(&bar));

    // Wide again first, so that read-only alone can be what hides the buttons.
    bar.resize(600, 55);
    bar.set_read_only(true);
    EXPECT_FALSE(bar.edit_button()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.discard_button()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.keep_button()->isVisibleTo(&bar));

    QStringList clicks;
    bar.set_read_only(false);
    bar.on_keep = [&](TkqAttachmentItem *, const QString &key) { clicks << "keep " + key; };
    bar.on_discard = [&](TkqAttachmentItem *, const QString &key) { clicks << "discard " + key; };
    bar.keep_button()->click();
    bar.discard_button()->click();
    EXPECT_EQ(clicks, QStringList({"keep " + AI_KEY, "discard " + AI_KEY}));
    // Resizing, the read-only switch and the clicks have left the stored key and messages as they
    // were.
    EXPECT_EQ(bar.get_text(), ai_object_markup(OBJECT_AI_CONFIRM, AI_KEY, ai_test_messages("make it short", "short")));
}

TEST(AIThinkingItem, StepsRoundAndMessagesAreCleaned)
{
    TkqAIThinkingItem item(ai_test_style(OBJECT_AI_THINKING, "line one\nline\ttwo", QString()));
    EXPECT_EQ(item.user_msg(), "line one line two");
    EXPECT_FALSE(item.got_result());
    // Four steps in a ring: five advances from 0 give 1, 2, 3, 0, 1.
    std::vector<int> steps;
    for (int i = 0; i < 5; ++i) {
        item.advance_step();
        steps.push_back(item.step());
    }
    EXPECT_EQ(steps, std::vector<int>({1, 2, 3, 0, 1}));

    // A new style replaces the messages of the existing item, and an answer in it turns got_result
    // on. In the shown answer the leading dash, the line break and the tab are dropped, not turned
    // into blanks.
    item.set_item_style(ai_test_style(OBJECT_AI_THINKING, "q", "- an\nanswer\t!"));
    EXPECT_TRUE(item.got_result());
    EXPECT_EQ(item.cur_msg(), "ananswer!");
    // The cleaning is for display; the markup still carries the raw answer.
    EXPECT_EQ(item.get_text(), ai_object_markup(OBJECT_AI_THINKING, AI_KEY, ai_test_messages("q", "- an\nanswer\t!")));
}

TEST_F(EditorTest, AIControlsAreSizedForTheirParagraph)
{
    editor->load_content("text");
    TkqAIThinkingItem thinking(ai_test_style(OBJECT_AI_THINKING, "q", QString()));
    TkqAIConfirmItem confirm(ai_test_style(OBJECT_AI_CONFIRM, "q", "a"));
    // Full-width controls fill the space between the left and right margins.
    const QMargins m = editor->margins();
    const int text_width = editor->width() - m.left() - m.right();

    editor->size_control(&thinking, PARA_PLAIN);
    EXPECT_EQ(thinking.size(), QSize(text_width, 75));
    EXPECT_FALSE(thinking.in_unorderlist());
    // In a list the thinking strip shrinks to about one line of text; the confirm bar below keeps
    // its 55 and loses Edit instead.
    editor->size_control(&thinking, PARA_BULLET_0);
    EXPECT_TRUE(thinking.in_unorderlist());
    EXPECT_LT(thinking.width(), text_width / 2);
    EXPECT_EQ(thinking.height(), 2 + editor->standard_line_height() + 4);

    editor->size_control(&confirm, PARA_PLAIN);
    EXPECT_EQ(confirm.size(), QSize(text_width, 55));
    editor->size_control(&confirm, PARA_BULLET_0 + 1);
    EXPECT_TRUE(confirm.in_unorderlist());
    EXPECT_EQ(confirm.height(), 55);
    EXPECT_LE(confirm.width(), text_width);
    EXPECT_FALSE(confirm.edit_button()->isVisibleTo(&confirm));
}

TEST_F(EditorTest, AIObjectsInASheetBecomeTheirControls)
{
    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, AI_KEY, ai_test_messages("q", QString()));
    const QString confirm = ai_object_markup(OBJECT_AI_CONFIRM, AI_KEY, ai_test_messages("q", "answer"));
    // One object stands on its own line and the other follows the answer's text directly; both
    // must become controls and be written back unchanged.
    const QString text = "a\n" + thinking + "\nanswer" + confirm + "\nb";
    editor->load_content(text);
    const auto items = controls_of(editor->document());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(qobject_cast<TkqAIThinkingItem *>(items[0]), nullptr);
    EXPECT_NE(qobject_cast<TkqAIConfirmItem *>(items[1]), nullptr);
    EXPECT_EQ(items[0]->height(), 75);
    EXPECT_EQ(items[1]->height(), 55);
    EXPECT_EQ(editor->get_content(), text);
}

} // namespace ai_block_test
