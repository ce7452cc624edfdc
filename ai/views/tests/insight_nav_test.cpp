// The palette's key navigation over the areas a rendering drew.
#include "ai/views/insight_nav.h"

#include <gtest/gtest.h>

namespace insight_nav_test {

// The expected moves treat this list as lines of six cells, so its 17 names make two full lines
// and a last one of five. Down from kb_heading2 at index 1 lands on index 7, kb_emphasis; up from
// kb_sep at 15 lands on 9, kb_marked. Adding, removing or reordering a name shifts these results.
const QStringList kGrid{"kb_heading1",
                        "kb_heading2",
                        "kb_heading3",
                        "kb_heading4",
                        "kb_unordered_list",
                        "kb_ordered_list",
                        "kb_bold",
                        "kb_emphasis",
                        "kb_delete",
                        "kb_marked",
                        "kb_comment",
                        "kb_code",
                        "kb_quote_block",
                        "kb_comment_block",
                        "kb_code_block",
                        "kb_sep",
                        "kb_escape"};
const QStringList kInserts{"insert_image", "insert_link", "insert_table", "insert_footnote", "insert_date"};
// A sheet with enough text: the AI root, the short list, grid, inserts.
const QStringList kTop = QStringList{"nivra_ai", "ai_polish", "ai_changetone", "ai_review"} + kGrid + kInserts;
// The areas when no AI rows are drawn. kb_heading1 is then the first area, and a move up from the
// first grid line has no row above to land on, so it wraps to insert_date.
const QStringList kHidden = kGrid + kInserts;
// With kWaiting applied, two disabled names stand at the start and two at the end, so home, end
// and wrapping each have to pass over more than one area in a row.
const QStringList kSub{"ai_brainstorm",
                       "ask_ai",
                       "ai_polish",
                       "ai_changetone",
                       "ai_adjust",
                       "ai_outline",
                       "ai_summary",
                       "ai_fixspelling",
                       "ai_translate",
                       "ai_review",
                       "chat_shendu"};
// While the chat waits.
const QSet<QString> kWaiting{"ask_ai", "ai_brainstorm", "ai_fixspelling", "ai_review", "chat_shendu"};

// One key press and its outcome. Rows fill the members by position, so reordering them changes
// what the table means. The defaulted members come last, which lets a plain move outside a submenu
// stop after expected.
struct Case {
    const char *name;
    QStringList areas;
    QSet<QString> disabled;
    QString selected;
    TkqInsightKey key;
    QString expected;
    TkqInsightNavResult::Action action = TkqInsightNavResult::none;
    bool in_submenu = false;
    bool hide_ai = false;
    bool has_submenu = false;
};

TEST(InsightNav, KeysMoveOverTheDrawnAreas)
{
    using K = TkqInsightKey;
    using A = TkqInsightNavResult;
    // Down from kb_code at index 11 would need index 17, past the last cell, so it leaves the grid
    // for insert_image. Up from insert_image enters at index 12, kb_quote_block, the first cell of
    // the last line. Left and right step by one and may cross lines, as from kb_bold at 6 to
    // kb_ordered_list at 5, but stop at the grid's two ends. With nothing selected, even the end
    // key picks the first area.
    const Case cases[] = {
        {"down from the short grid line", kTop, {}, "kb_code", K::down, "insert_image"},
        {"down from the last cell", kTop, {}, "kb_escape", K::down, "insert_image"},
        {"down inside the grid", kTop, {}, "kb_heading2", K::down, "kb_emphasis"},
        {"up from below the grid", kTop, {}, "insert_image", K::up, "kb_quote_block"},
        {"up inside the grid", kTop, {}, "kb_sep", K::up, "kb_marked"},
        {"up from the first line", kTop, {}, "kb_heading3", K::up, "ai_review"},
        {"up from the first line, nearest usable", kTop, kWaiting, "kb_heading3", K::up, "ai_changetone"},
        {"down skips a disabled row", kTop, kWaiting, "ai_changetone", K::down, "kb_heading1"},
        {"down wraps", kTop, {}, "insert_date", K::down, "nivra_ai"},
        {"up wraps", kTop, {}, "nivra_ai", K::up, "insert_date"},
        {"up from the grid without AI rows wraps", kHidden, {}, "kb_heading2", K::up, "insert_date"},
        {"left in the grid", kTop, {}, "kb_bold", K::left, "kb_ordered_list"},
        {"left at the first cell stays", kTop, {}, "kb_heading1", K::left, "kb_heading1"},
        {"right at the last cell stays", kTop, {}, "kb_escape", K::right, "kb_escape"},
        {"right opens a submenu", kTop, {}, "ai_polish", K::right, "ai_polish", A::open_submenu, false, false, true},
        {"right on a leaf does nothing", kTop, {}, "ai_review", K::right, "ai_review"},
        {"left closes a submenu", kSub, {}, "ai_polish", K::left, "ai_polish", A::close_submenu, true},
        {"left at the top does nothing", kTop, {}, "ai_polish", K::left, "ai_polish"},
        {"home at the top", kTop, {}, "insert_link", K::home, "nivra_ai"},
        {"home without AI rows", kHidden, {}, "insert_link", K::home, "kb_heading1", A::none, false, true},
        {"end at the top", kTop, {}, "kb_bold", K::end, "insert_date"},
        {"home in a submenu skips disabled", kSub, kWaiting, "ai_summary", K::home, "ai_polish", A::none, true},
        {"end in a submenu skips disabled", kSub, kWaiting, "ai_summary", K::end, "ai_translate", A::none, true},
        {"down in a submenu wraps past disabled", kSub, kWaiting, "ai_translate", K::down, "ai_polish", A::none, true},
        {"nothing selected", kTop, {}, "", K::down, "nivra_ai"},
        {"nothing selected without AI rows", kHidden, {}, "", K::end, "kb_heading1", A::none, false, true},
    };
    for (const Case &c : cases) {
        // All rows share the same two expectations, so a failure could not be matched to its row
        // without this name.
        SCOPED_TRACE(c.name);
        TkqInsightNavState state;
        state.areas = c.areas;
        state.disabled = c.disabled;
        state.selected = c.selected;
        state.in_submenu = c.in_submenu;
        state.hide_ai = c.hide_ai;
        state.selected_has_submenu = c.has_submenu;
        const TkqInsightNavResult result = insight_navigate(state, c.key);
        // Compared as std::string so that a failure prints readable text. EXPECT rather than
        // ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(result.selected.toStdString(), c.expected.toStdString());
        EXPECT_EQ(result.action, c.action);
    }
}

} // namespace insight_nav_test
