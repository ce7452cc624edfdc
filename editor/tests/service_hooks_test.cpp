// What the local service reads of a live editor: busy, may navigate, and
// the selection in offsets of the sheet text.

#include "hosted_editor.h"
#include "sheet_pieces.h"

#include "editor/attachment_item.h"

#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QApplication>

#include <random>

namespace service_hooks_test {

using namespace sheet_pieces;

// The defaults match no expected result below, so a hook that returns without filling its outputs
// is noticed. The hook's return value is kept in ok, and the defaulted comparison covers all four
// fields at once.
struct Selection {
    int start = -1, count = -1;
    bool has = false;
    bool ok = false;
    bool operator==(const Selection &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Selection; otherwise a failure would show raw bytes.
void PrintTo(const Selection &s, std::ostream *os)
{
    *os << "(" << s.start << ", " << s.count << ", " << s.has << ", ok " << s.ok << ")";
}

class ServiceHooksTest : public HostedEditorTest<TkqRVEditor>
{
protected:
    Selection selection()
    {
        Selection s;
        s.ok = editor->service_selection(s.start, s.count, s.has);
        return s;
    }
    // The counter goes down only when the cast succeeds, so n counts attachments and not items: 0
    // is the first one. With too few attachments the result is null.
    TkqAttachmentItem *control_at(int n)
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i)); c && n-- == 0)
                return c;
        return nullptr;
    }
};

TEST_F(ServiceHooksTest, SelectionsInContentOffsets)
{
    const int img = int(image().size());
    struct Case {
        const char *name;
        QString marked;
        Selection want;
    };
    // Offsets start at 0 and count UTF-16 units of the sheet text, without the caret and bracket
    // marks. In "a⟦b\nc⟧d" the selection starts at 1 and counts 3: b, the line feed and c. A
    // picture counts with the full length of its markup.
    const Case cases[] = {
        {"empty", "", {0, 0, false, true}},
        {"caret after a picture", "x" + image() + "‸y", {1 + img, 0, false, true}},
        {"across a paragraph break", "a⟦b\nc⟧d", {1, 3, true, true}},
        {"surrogate pair counts two", "😀x‸", {3, 0, false, true}},
        {"caret at the start", "‸ab", {0, 0, false, true}},
        {"over a picture", "⟦x" + image() + "⟧y", {0, 1 + img, true, true}},
    };
    for (const Case &c : cases) {
        load(c.marked);
        EXPECT_EQ(selection(), c.want) << c.name;
    }
}

TEST_F(ServiceHooksTest, AFocusedPictureIsItsMarkup)
{
    load("x" + image() + "‸y");
    TkqAttachmentItem *picture = control_at(0);
    ASSERT_NE(picture, nullptr);
    // A widget gets the keyboard focus only while its window is the active one, so the window is
    // activated before the picture is focused.
    QApplication::setActiveWindow(editor.get());
    picture->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->selected_control(), picture);
    // With the caret alone this would be an empty selection at 1 plus the markup's length; the
    // focused picture turns it into the markup itself, starting after "x".
    EXPECT_EQ(selection(), (Selection{1, int(image().size()), true, true}));
}

TEST_F(ServiceHooksTest, SelectedTableCellsAreTheTableMarkup)
{
    const QString t = table({{"h1", "h2"}, {"a", "b"}});
    load("ab\n" + t + "\nz");
    int item = -1;
    for (int i = 0; i < editor->document().item_count(); ++i)
        if (editor->document().item_style(i) == rt_item_table)
            item = i;
    ASSERT_GE(item, 0);
    editor->select_cell_range(item, 0, 0, 1, 2);
    // Cells have no offsets of their own in the sheet text, so the whole markup is reported. It
    // starts at 3, after "ab" and the line feed.
    EXPECT_EQ(selection(), (Selection{3, int(t.size()), true, true}));
}

// Any selection, read through the hooks, is the same text as the editor's
// own range: the service edits at these offsets.
TEST_F(ServiceHooksTest, RandomSelectionsMatchTheSheetText)
{
    // Objects, marks and a surrogate pair are mixed in so that editor positions and text offsets
    // drift apart along the sheet.
    const QString sheet = "# Head " + link() + "\n- item " + footnote() + " end\n" + image() + "\n" +
                          table({{"h", "i"}, {"1", "2"}}) + "\n> quote 😀 **bold**\n" + ai_confirm() + "\n" +
                          ai_thinking() + "\n`code` tail";
    load(sheet);
    const QString content = editor->get_content();
    const int last = editor->get_last_pos();
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Editor positions start at 1, so the remainder, 0 to last - 1, is moved up by one. Equal
        // values are allowed and test a bare caret.
        int a = 1 + int(random() % unsigned(last)), b = 1 + int(random() % unsigned(last));
        if (a > b)
            std::swap(a, b);
        editor->set_sel_bounds_no_scroll(a, b, true);
        int s, e;
        bool inverted;
        // The bounds are read back from the editor, so the comparison does not rely on it having
        // kept exactly the positions asked for.
        editor->get_sel_bounds(s, e, inverted);
        const Selection got = selection();
        ASSERT_TRUE(got.ok) << a << " " << b;
        EXPECT_EQ(content.mid(got.start, got.count), editor->range_text(s, e, true)) << s << " " << e;
        EXPECT_EQ(got.has, e > s) << s << " " << e;
    }
}

TEST_F(ServiceHooksTest, BusyWhileComposingReadOnlyOrDisabled)
{
    load("ab‸");
    EXPECT_FALSE(editor->service_busy());
    EXPECT_TRUE(editor->service_navigation_ready());
    // A preedit text that is not empty means a composition is under way. The commit event further
    // down carries no preedit, so it ends the composition and inserts its string.
    QInputMethodEvent preedit("ni", {});
    QApplication::sendEvent(editor.get(), &preedit);
    EXPECT_TRUE(editor->service_busy());
    EXPECT_FALSE(editor->service_navigation_ready());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(editor.get(), &commit);
    EXPECT_FALSE(editor->service_busy());
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab你"));

    editor->set_read_only(true);
    EXPECT_TRUE(editor->service_busy());
    // Read-only is lifted first so that the next check can only be met by the disabled state.
    editor->set_read_only(false);
    editor->SetEnabled(false);
    EXPECT_TRUE(editor->service_busy());
}

TEST_F(ServiceHooksTest, AnyAIItemBlocksNavigation)
{
    // In the first sheet the AI item is several paragraphs away from the caret, so the answer
    // depends on the sheet and not on the caret. The editor is not busy in either case: the two
    // hooks answer separately.
    for (const QString &sheet : {"a\n\n\nfar away\n" + ai_thinking() + "\nb", "a\n" + ai_confirm() + "\nb"}) {
        load("‸" + sheet);
        EXPECT_FALSE(editor->service_busy());
        EXPECT_FALSE(editor->service_navigation_ready()) << sheet.toStdString();
    }
}

} // namespace service_hooks_test
