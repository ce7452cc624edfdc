// The typing rules driven by real key events and input-method commits on
// the editor offscreen: each row gives the sheet before (with the caret or
// selection), the keys, the sheet after and the sheet after one Undo.

#include "hosted_editor.h"

#include "core/options.h"
#include "library/ai_objects.h"
#include "library/sheet_text.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <functional>

namespace typing_test {

// In the sheets ‸ is the caret and ⟦ ⟧ enclose a selection, so one string pins down both the text
// and the caret. load() takes such a string and now() gives one back.
struct KeyRow {
    const char *name;
    QString before;
    QStringList keys; // "Enter", "Backspace", ..., "type:<text>", "ime:<text>"
    QString after;
    QString after_undo; // the text after one Undo (marks ignored); empty: not checked
};

// Folds a list item with the outline's fold, keeping the caret or selection
// the row set (the fold itself puts the caret at the item's start).
void fold_item(TkqRVEditor &editor, int para)
{
    int s, e;
    bool inverted;
    editor.get_sel_bounds(s, e, inverted);
    editor.fold_list_item(editor.document().para_first_item(para));
    // Handing inverted back keeps the caret at the same end of the selection as before the fold.
    editor.set_sel_bounds_no_scroll(s, e, false, inverted);
}

// Counts the unfolds the typing rules ask for.
class UnfoldingEditor : public WatchedEditor
{
public:
    using TkqRVEditor::unfold_list_item;
    using WatchedEditor::WatchedEditor;
    int unfolds = 0;

    void unfold_list_item(int item, int level, bool all) override
    {
        // Counted before the base class runs, so a call that finds nothing to unfold counts as
        // well. The behaviour itself stays that of the base class.
        ++unfolds;
        WatchedEditor::unfold_list_item(item, level, all);
    }
};

// Drives the editor by events instead of by its methods: run() loads a row, sends its keys through
// type() or press(), compares the marked text and then, if the row asks for it, the text after one
// Undo.
class TypingTest : public HostedEditorTest<UnfoldingEditor>
{
public:
    void press(const QString &key)
    {
        if (key.startsWith(QLatin1String("ime:"))) {
            // A commit with no key event, the way an input method delivers finished text; rules
            // that hang on key presses alone would miss it.
            QInputMethodEvent event;
            event.setCommitString(key.mid(4));
            QCoreApplication::sendEvent(editor.get(), &event);
            return;
        }
        static const QHash<QString, QPair<int, Qt::KeyboardModifiers>> keys = {
            {QStringLiteral("Enter"), {Qt::Key_Return, Qt::NoModifier}},
            {QStringLiteral("KeypadEnter"), {Qt::Key_Enter, Qt::KeypadModifier}},
            {QStringLiteral("Ctrl+Enter"), {Qt::Key_Return, Qt::ControlModifier}},
            {QStringLiteral("Backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
            {QStringLiteral("Delete"), {Qt::Key_Delete, Qt::NoModifier}},
            {QStringLiteral("Right"), {Qt::Key_Right, Qt::NoModifier}},
            {QStringLiteral("Tab"), {Qt::Key_Tab, Qt::NoModifier}},
            {QStringLiteral("Shift+Tab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
            {QStringLiteral("Shift"), {Qt::Key_Shift, Qt::NoModifier}},
        };
        const auto k = keys.value(key);
        // An unknown name gives the default pair with key 0, so a misspelt row fails here. The
        // assertion leaves press() but not run(), which goes on to compare the text.
        ASSERT_NE(k.first, 0) << key.toStdString();
        QTest::keyClick(editor.get(), Qt::Key(k.first), k.second);
    }

    // Types text as key events that carry it.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            // Key_unknown leaves the character in the event's text as the one thing to go by. A
            // character outside the basic plane would go out as two events, one for each half of
            // its surrogate pair.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(editor.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(editor.get(), &release);
        }
    }

    void run(const KeyRow &row, const std::function<void()> &prepare = {})
    {
        SCOPED_TRACE(row.name);
        load(row.before);
        // Runs between loading and the keys, so a row can be folded first without the fold being
        // one of its keys.
        if (prepare)
            prepare();
        // Moves the test clock on by ten seconds, so grouping edits by time does not tie the row's
        // keys to what came before them.
        clock_ms += 10000;
        for (const QString &key : row.keys) {
            if (key.startsWith(QLatin1String("type:")))
                type(key.mid(5));
            else
                press(key);
        }
        EXPECT_EQ(now(), row.after);
        if (!row.after_undo.isEmpty()) {
            editor->Undo();
            // Undo is compared without the caret marks: plain() strips them from the expected
            // sheet.
            EXPECT_EQ(editor->get_content(), plain(row.after_undo));
        }
    }
};

TEST_F(TypingTest, EnterFollowsTheBlockKind)
{
    // Enter repeats the kind of its line: an item gets "- " at its level, a number counts on,
    // quote, code and comment lines repeat their marker. On an empty item it steps out instead,
    // from a nested level to the one above and from the top level to a plain line. Splitting "1.
    // ab‸cd" makes the rest item 2 and turns the old 2 into 3, and a single Undo reverses both.
    // Before a heading's text the whole heading moves down, so its marker is not left behind
    // without a title.
    const KeyRow rows[] = {
        {"item at end", "- item‸", {"Enter"}, "- item\n- ‸", "- item‸"},
        {"keypad Enter", "- item‸", {"KeypadEnter"}, "- item\n- ‸", "- item‸"},
        {"empty top item ends the list", "- item\n- ‸", {"Enter"}, "- item\n‸", "- item\n- ‸"},
        {"empty indented item out-dents", "- a\n\t- ‸", {"Enter"}, "- a\n- ‸", "- a\n\t- ‸"},
        {"other bullets continue with a dash", "* item‸", {"Enter"}, "* item\n- ‸", "* item‸"},
        {"new item at the children's level",
         "- parent‸\n\t- child",
         {"Enter"},
         "- parent\n\t- ‸\n\t- child",
         "- parent‸\n\t- child"},
        {"item split at the caret", "\t- it‸em", {"Enter"}, "\t- it\n\t- ‸em", "\t- it‸em"},
        {"selection over paragraphs splits plainly", "- a⟦b\nc⟧d", {"Enter"}, "- a\n‸d", "- a⟦b\nc⟧d"},
        {"ordered 3 to 4", "1. a\n2. b\n3. c‸", {"Enter"}, "1. a\n2. b\n3. c\n4. ‸", "1. a\n2. b\n3. c‸"},
        {"empty ordered item to a plain line", "1. a\n2. ‸", {"Enter"}, "1. a\n‸", "1. a\n2. ‸"},
        {"ordered item split renumbers", "1. ab‸cd\n2. x", {"Enter"}, "1. ab\n2. ‸cd\n3. x", "1. ab‸cd\n2. x"},
        {"Enter before the number is the plain one", "‸1. a", {"Enter"}, "\n‸1. a", "‸1. a"},
        {"heading moves down", "## ‸Title", {"Enter"}, "\n## ‸Title", "## ‸Title"},
        {"heading elsewhere splits plainly", "## Ti‸tle", {"Enter"}, "## Ti\n‸tle", "## Ti‸tle"},
        {"empty quote line continues", "> ‸", {"Enter"}, "> \n> ‸", "> ‸"},
        {"code line continues", "`` code‸", {"Enter"}, "`` code\n`` ‸", "`` code‸"},
        {"comment block splits", "%% no‸te", {"Enter"}, "%% no\n%% ‸te", "%% no‸te"},
        {"plain text", "ab‸c", {"Enter"}, "ab\n‸c", "ab‸c"},
        {"Ctrl+Enter inserts nothing", "ab‸c", {"Ctrl+Enter"}, "ab‸c", ""},
    };
    for (const KeyRow &row : rows)
        run(row);
}

TEST_F(TypingTest, EnterOnFoldedItems)
{
    // With the children hidden, a new item at their level would appear inside the fold. It goes
    // behind the whole subtree instead, at the parent's level.
    const KeyRow at_end = {"after the hidden children",
                           "- parent‸\n\t- child\n\t\t- grandchild\n- next",
                           {"Enter"},
                           "- parent\n\t- child\n\t\t- grandchild\n- ‸\n- next",
                           "- parent‸\n\t- child\n\t\t- grandchild\n- next"};
    run(at_end, [this] { fold_item(*editor, 0); });
    EXPECT_TRUE(editor->document().item_hint(0).isEmpty()); // Undo unfolds everything first

    // Here no item follows the subtree, so the new one is appended at the end of the document. Its
    // first item is checked for the bullet style, since the text alone would look right even if
    // the marker were plain text.
    const KeyRow last = {
        "subtree ends the document", "- parent‸\n\t- child", {"Enter"}, "- parent\n\t- child\n- ‸", ""};
    run(last, [this] { fold_item(*editor, 0); });
    // The reference is used again after later loads, so it relies on the editor refilling the same
    // document object.
    const RtDocument &doc = editor->document();
    EXPECT_EQ(doc.item_style(doc.para_first_item(2)), STYLE_BULLET_FLAG);

    // The child now follows "- ent", so the fold has to move there: "- par" has nothing left to
    // hide, and its hint must be empty.
    const KeyRow split = {
        "the fold moves to the new item", "- par‸ent\n\t- child", {"Enter"}, "- par\n- ‸ent\n\t- child", ""};
    run(split, [this] { fold_item(*editor, 0); });
    EXPECT_TRUE(doc.item_hint(doc.para_first_item(0)).isEmpty());
    EXPECT_EQ(doc.item_hint(doc.para_first_item(1)), QStringLiteral("folded"));

    // With a selection inside a folded item Enter changes neither the text nor the selection.
    const KeyRow selection = {
        "a selection is swallowed", "- p⟦ar⟧ent\n\t- child", {"Enter"}, "- p⟦ar⟧ent\n\t- child", ""};
    run(selection, [this] { fold_item(*editor, 0); });
}

TEST_F(TypingTest, FoldedItemsAreUnfoldedBeforeTheyChange)
{
    // The action receives the test as an argument, so the table's lambdas can reach the editor and
    // press() without capturing anything.
    struct Case {
        const char *name;
        QString before;
        std::function<void(TypingTest &)> act;
        QString after;
    };
    auto key = [](const char *name) { return [name](TypingTest &t) { t.press(QString::fromLatin1(name)); }; };
    // The rows change an item that hides a child. Where the item stops being one, the child is
    // left without a parent and comes out at level 0. Tab moves the item alone: "- b" goes one
    // level in while its child keeps its single tab, so the two end up side by side.
    const Case cases[] = {
        // Its child comes out as a level-0 item: a list after a plain line.
        {"Backspace behind the marker", "- ‸a\n\t- child\n- b", key("Backspace"), "‸a\n- child\n- b"},
        {"Delete joins the first child", "- a‸\n\t- child\n- b", key("Delete"), "- a‸child\n- b"},
        {"Tab through the host",
         "- a\n- b‸\n\t- child",
         [](TypingTest &t) { t.editor->pre_process_for_tab(); },
         "- a\n\t- b‸\n\t- child"},
        {"a block prefix", "- a‸\n\t- child", [](TypingTest &t) { t.editor->quoteblock(); }, "> a‸\n- child"},
        {"clearing the marker", "- a‸\n\t- child", [](TypingTest &t) { t.editor->clear_markup(); }, "a‸\n- child"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        const int para = editor->document().para_of_item(editor->caret_item());
        fold_item(*editor, para);
        // Set back to 0 after folding, so that the count covers the action alone. Exactly one
        // unfold is expected: none would change an item with its children still hidden.
        editor->unfolds = 0;
        c.act(*this);
        EXPECT_EQ(editor->unfolds, 1);
        EXPECT_EQ(now(), c.after);
    }
}

TEST_F(TypingTest, BackspaceAndDeleteAtMarkers)
{
    // Backspace behind a marker removes the marker, but a tab-indented bullet with an item above
    // joins that line: "- a\n\t- ‸b" becomes "- a‸b". A number's marker ends at its dot, so the
    // blank stays behind: "1.‸ x" leaves " x", and joining "2. b" to "1. a" leaves "1. a b". An
    // emoji is two UTF-16 units that must go together, as half a pair is not valid text.
    const KeyRow rows[] = {
        {"bullet", "- ‸item", {"Backspace"}, "‸item", "- ‸item"},
        {"tab-indented bullet joins the line above", "- a\n\t- ‸b", {"Backspace"}, "- a‸b", "- a\n\t- ‸b"},
        {"indented first item loses only its marker", "\t- ‸b", {"Backspace"}, "‸b", "\t- ‸b"},
        {"ordered number", "1.‸ x", {"Backspace"}, "‸ x", "1.‸ x"},
        {"heading", "## ‸T", {"Backspace"}, "‸T", "## ‸T"},
        {"quote", "> ‸q", {"Backspace"}, "‸q", "> ‸q"},
        {"code line", "`` ‸c", {"Backspace"}, "‸c", "`` ‸c"},
        {"comment block", "%% ‸c", {"Backspace"}, "‸c", "%% ‸c"},
        {"bracket pair", "a(‸)", {"Backspace"}, "a‸", "a(‸)"},
        {"full-width pair", "a【‸】", {"Backspace"}, "a‸", "a【‸】"},
        {"quotes go one at a time", "a\"‸\"", {"Backspace"}, "a‸\"", "a\"‸\""},
        {"surrogate pair whole", "a😋‸", {"Backspace"}, "a‸", "a😋‸"},
        {"next item joins", "- a‸\n- b", {"Delete"}, "- a‸b", "- a‸\n- b"},
        {"next block line joins", "> a‸\n## b", {"Delete"}, "> a‸b", "> a‸\n## b"},
        {"ordered into ordered keeps the space", "1. a‸\n2. b", {"Delete"}, "1. a‸ b", "1. a‸\n2. b"},
        {"a plain line after an item", "- a‸\nplain", {"Delete"}, "- a‸plain", "- a‸\nplain"},
        {"surrogate pair whole forward", "a‸😋b", {"Delete"}, "a‸b", "a‸😋b"},
    };
    for (const KeyRow &row : rows)
        run(row);
}

TEST_F(TypingTest, DeletingASelectionTakesTheNextMarkerAlong)
{
    // From right behind a quote marker to the end of the line: Delete
    // reaches the next line's marker too, Backspace does not.
    run({"delete", "> ⟦ab⟧\n> cd", {"Delete"}, "> ‸cd", "> ⟦ab⟧\n> cd"});
    // The next marker stays where it is, and the emptied quote line remains a quote.
    run({"backspace", "> ⟦ab⟧\n> cd", {"Backspace"}, "> ‸\n> cd", ""});

    // Asked directly: to the next marker's end, or back to the item start.
    struct Case {
        QString before;
        bool for_delete;
        bool from_item_start;
        QString after;
    };
    // The selection grows only from right behind a quote marker. For Delete its end moves over the
    // next marker, and from_item_start moves its start back over its own. A next line without a
    // marker, a start further inside the line and ordered items leave it as it was.
    const Case cases[] = {
        {"> ⟦ab⟧\n> cd", true, false, "> ⟦ab\n> ⟧cd"},
        {"> ⟦ab⟧\n> cd", false, true, "⟦> ab⟧\n> cd"},
        {"> ⟦ab⟧\nplain", true, false, "> ⟦ab⟧\nplain"},
        {"> a⟦b⟧\n> cd", true, true, "> a⟦b⟧\n> cd"},
        {"1. ⟦ab⟧\n2. cd", true, true, "1. ⟦ab⟧\n2. cd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        load(c.before);
        editor->extend_marker_selection(c.for_delete, c.from_item_start);
        EXPECT_EQ(now(), c.after);
    }
}

TEST_F(TypingTest, BracketsAndQuotesClose)
{
    // An opener brings its partner and leaves the caret between the two. Key text and input-method
    // commits must give the same result, and a closing curly quote typed first still yields the
    // pair in the right order: ’ gives ‘‸’. A selection is replaced by the pair, not wrapped in
    // it. One Undo takes back the partner and leaves the opener.
    const KeyRow rows[] = {
        {"(", "a‸", {"type:("}, "a(‸)", "a(‸"},
        {"{", "a‸", {"type:{"}, "a{‸}", ""},
        {"[", "a‸", {"type:["}, "a[‸]", ""},
        {"double quote", "a‸", {"type:\""}, "a\"‸\"", ""},
        {"<", "a‸", {"type:<"}, "a<‸>", ""},
        {"full-width key text", "a‸", {"type:（"}, "a（‸）", ""},
        {"《 as key text", "a‸", {"type:《"}, "a《‸》", ""},
        {"closing single quote as key text", "a‸", {"type:’"}, "a‘‸’", ""},
        {"ime （", "a‸", {"ime:（"}, "a（‸）", ""},
        {"ime 【", "a‸", {"ime:【"}, "a【‸】", ""},
        {"ime 「", "a‸", {"ime:「"}, "a「‸」", ""},
        {"ime 『", "a‸", {"ime:『"}, "a『‸』", ""},
        {"ime ‘", "a‸", {"ime:‘"}, "a‘‸’", ""},
        {"ime ’", "a‸", {"ime:’"}, "a‘‸’", ""},
        {"ime “", "a‸", {"ime:“"}, "a“‸”", ""},
        {"ime ”", "a‸", {"ime:”"}, "a“‸”", ""},
        {"ime 《", "a‸", {"ime:《"}, "a《‸》", ""},
        {"ime (", "a‸", {"ime:("}, "a(‸)", ""},
        {"a pair replaces a selection", "a⟦bc⟧d", {"type:("}, "a(‸)d", ""},
        {"other text pairs nothing", "a‸", {"ime:中"}, "a中‸", ""},
    };
    for (const KeyRow &row : rows)
        run(row);

    // The option governs both directions: switched off, the opener stays alone and Backspace
    // between two brackets removes just the first.
    option().set_complete_quotes(false);
    run({"switched off", "a‸", {"type:("}, "a(‸", ""});
    run({"switched off, backspace", "a(‸)", {"Backspace"}, "a‸)", ""});
}

// Typing the partner the pairing already put there steps over it, so what
// is typed is what the text holds.
TEST_F(TypingTest, ATypedPartnerStepsOverTheOneThePairingPut)
{
    // Stepping over depends on the partner having been put there by the pairing: a ")" already in
    // the sheet is not skipped, so "a‸)" becomes "a)‸)". Nested partners are closed from the
    // inside out. Moving the caret with Right ends the memory, and the next ")" is typed as text,
    // giving "a(b))". Enter does not end it: the "}" travels down with the caret and is still
    // stepped over two lines later.
    const KeyRow rows[] = {
        {"parenthesis", "a‸", {"type:(b)"}, "a(b)‸", ""},
        {"nested", "a‸", {"type:[(b)]"}, "a[(b)]‸", ""},
        {"double quotes", "a‸", {"type:\"b\""}, "a\"b\"‸", ""},
        {"the Shift that types it changes nothing", "a‸", {"type:(b", "Shift", "type:)"}, "a(b)‸", ""},
        {"after the caret moved the partner is typed", "a‸", {"type:(b", "Right", "type:)"}, "a(b))‸", ""},
        {"a closer with none put before it is typed", "a‸)", {"type:)"}, "a)‸)", ""},
        {"Enter in a code line takes the partner down",
         "`` a‸",
         {"type:{", "Enter", "Enter", "type:}"},
         "`` a{\n`` \n`` }‸",
         ""},
        {"Enter in a paragraph too", "a‸", {"type:{", "Enter", "type:b", "Enter", "type:}"}, "a{\nb\n}‸", ""},
    };
    for (const KeyRow &row : rows)
        run(row);
}

// A link typed in standard Markdown becomes a link, with or without the
// pairing of brackets.
TEST_F(TypingTest, ATypedMarkdownLinkBecomesALink)
{
    // The bracket and parenthesis that complete the link arrive differently: with pairing on they
    // step over partners already there, with it off they are inserted. Both ways must end in the
    // same markup.
    for (const bool pairing : {true, false}) {
        SCOPED_TRACE(pairing ? "pairing" : "no pairing");
        option().set_complete_quotes(pairing);
        load("Read ‸");
        // The full stop after the link shows that the caret ends up behind it and typing goes on
        // as plain text.
        type("[link](http://example.com).");
        EXPECT_EQ(editor->get_content(), "Read " + link_markup("link", "http://example.com", "") + ".");
        load("‸");
        type("[a](http://x.org \"T\")");
        EXPECT_EQ(editor->get_content(), link_markup("a", "http://x.org", "T"));
    }
    // Not a link: an escaped bracket, an address with a blank.
    option().set_complete_quotes(false);
    load("‸");
    // The C++ literal holds one backslash, which escapes the bracket for the sheet.
    type("\\[a](b)");
    EXPECT_EQ(editor->get_content(), "\\[a](b)");
    load("‸");
    type("[a](b c)");
    EXPECT_EQ(editor->get_content(), "[a](b c)");
}

TEST_F(TypingTest, TheOpenerAndItsPartnerAreTwoUndoSteps)
{
    load(QStringLiteral("a‸"));
    type(QStringLiteral("("));
    EXPECT_EQ(now(), QStringLiteral("a(‸)"));
    // The first Undo takes only the partner, so a user who wanted a single bracket can drop the
    // other and keep typing.
    editor->Undo();
    EXPECT_EQ(now(), QStringLiteral("a(‸"));
    editor->Undo();
    EXPECT_EQ(now(), QStringLiteral("a‸"));
}

TEST_F(TypingTest, AClosingMarkFollowsAHalfTypedMark)
{
    const QString pending = QStringLiteral("x **b‸**");
    // Once a mark and a first character are typed at the end of a line, the closing mark is put
    // behind the caret. Right, Tab and Enter then step over it and do nothing else, so Enter does
    // not split the line here. Delete throws it away. In "::b:" the last colon is still content,
    // as a single colon does not close the highlight. With text behind the caret, as in "‸ y",
    // nothing is added.
    const KeyRow rows[] = {
        {"added", "x ‸", {"type:**b"}, pending, ""},
        {"Right jumps it", "x ‸", {"type:**b", "Right"}, "x **b**‸", ""},
        {"Tab jumps it", "x ‸", {"type:**b", "Tab"}, "x **b**‸", ""},
        {"Enter jumps it", "x ‸", {"type:**b", "Enter"}, "x **b**‸", ""},
        {"Delete removes it", "x ‸", {"type:**b", "Delete"}, "x **b‸", ""},
        {"typing goes on inside", "x ‸", {"type:**bc"}, "x **bc‸**", ""},
        {"italic", "x ‸", {"type:*b"}, "x *b‸*", ""},
        {"inline code", "x ‸", {"type:`b"}, "x `b‸`", ""},
        {"highlight", "x ‸", {"type:::b:"}, "x ::b:‸::", ""},
        {"not in the middle of a line", "‸ y", {"type:**b"}, "**b‸ y", ""},
    };
    for (const KeyRow &row : rows)
        run(row);

    // The pending mark is drawn in its own style until confirmed.
    load(QStringLiteral("x ‸"));
    type(QStringLiteral("**b"));
    ASSERT_EQ(now(), pending);
    // nd_len() is the length of the pending mark: 2 for "**", and 0 when none is pending.
    EXPECT_EQ(editor->nd_len(), 2);
    const RtDocument &doc = editor->document();
    EXPECT_EQ(doc.item_style(doc.item_count() - 1), STYLE_EDITOR_MARKER);
    QTest::keyClick(editor.get(), Qt::Key_Right);
    EXPECT_EQ(editor->nd_len(), 0);
    EXPECT_EQ(doc.item_style(doc.item_count() - 1), STYLE_BOLD_FLAG);
}

TEST_F(TypingTest, APendingMarkIsConfirmedByACaretMoveAndRemovedByCommandsAndUndo)
{
    load(QStringLiteral("first\nx ‸"));
    type(QStringLiteral("**b"));
    ASSERT_EQ(editor->nd_len(), 2);
    // Position 2 lies behind the "f" of the first paragraph. Leaving the paragraph keeps the
    // closing mark as if it had been typed.
    editor->set_sel_bounds(2, 2); // into the other paragraph
    EXPECT_EQ(now(), QStringLiteral("f‸irst\nx **b**"));
    EXPECT_EQ(editor->nd_len(), 0);

    // Within the paragraph, to behind the mark's start.
    load(QStringLiteral("x ‸"));
    type(QStringLiteral("**b"));
    ASSERT_EQ(editor->nd_len(), 2);
    // The last position is behind the pending mark, so the caret goes over it without leaving the
    // paragraph. The mark then takes the bold flag style, as it does after Right.
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    EXPECT_EQ(now(), QStringLiteral("x **b**‸"));
    EXPECT_EQ(editor->nd_len(), 0);
    EXPECT_EQ(editor->document().item_style(editor->document().item_count() - 1), STYLE_BOLD_FLAG);

    // The bold key steps out of the bold text: the pending mark is taken
    // as typed and no second pair comes in.
    load(QStringLiteral("x ‸"));
    type(QStringLiteral("**b"));
    editor->strong();
    EXPECT_EQ(now(), QStringLiteral("x **b**‸"));
    EXPECT_EQ(editor->nd_len(), 0);

    load(QStringLiteral("x ‸"));
    // The jump sets the typing apart from earlier edits, so that the one Undo below covers exactly
    // this run.
    clock_ms += 10000;
    type(QStringLiteral("**b"));
    // Undo takes the mark out together with the typing run that brought
    // it, and the steps the editor made after each key.
    editor->Undo();
    EXPECT_EQ(editor->nd_len(), 0);
    EXPECT_EQ(editor->get_content(), QStringLiteral("x "));
}

TEST_F(TypingTest, RenumberingAfterAnInsertionMidList)
{
    // The new item takes number 3, so the six items from c to h move up by one, to 4 to 9, and
    // "tail" stays as it is. One Undo must bring back the old numbers together with the removed
    // line.
    const QString items = QStringLiteral("1. a\n2. b‸\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\ntail");
    run({"insert", items, {"Enter"}, "1. a\n2. b\n3. ‸\n4. c\n5. d\n6. e\n7. f\n8. g\n9. h\ntail", items});
}

TEST_F(TypingTest, RenumberingAndLevelRepairMoveTheCaretBack)
{
    struct Case {
        const char *name;
        QString before;
        int from; // where the walk starts
        QString after;
    };
    // The first number of a list is taken as it stands and the rest count on from it: 8, 9, 9
    // becomes 8, 9, 10. When "10." shrinks to "2." before the caret, the caret has to move back by
    // one character to stay behind the "b". The walk gives up after five consistent items, so a
    // wrong "8." behind 2 to 6 stays. An item may be at most one level deeper than the one before
    // it, and the first after a plain line starts at level 0.
    const Case cases[] = {
        {"number shrinks before the caret", "1. a\n10. b‸", 1, "1. a\n2. b‸"},
        {"a list after a plain line starts at level 0", "plain\n\t\t- a‸\n\t\t\t- b", 1, "plain\n- a‸\n\t- b"},
        {"two levels deeper is pulled to one", "- a\n\t\t\t- b‸", 1, "- a\n\t- b‸"},
        {"a number grows after the caret", "8. a\n9. b‸\n9. c", 1, "8. a\n9. b‸\n10. c"},
        {"a number grows before the caret", "8. a\n9. b\n9. c‸", 1, "8. a\n9. b\n10. c‸"},
        {"consistent items five ahead stop the walk",
         "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n8. g‸",
         1,
         "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n8. g‸"},
        {"a plain paragraph ends the list", "1. a\nplain\n5. b‸", 1, "1. a\nplain\n5. b‸"},
        {"bullets under numbers keep their levels",
         "1. First‸\n\t- sub a\n\t\t1. deep one\n\t* star sub\n2. Second",
         1,
         "1. First‸\n\t- sub a\n\t\t1. deep one\n\t* star sub\n2. Second"},
        {"each level counts on its own", "1. a‸\n\t1. x\n\t3. y\n2. b", 1, "1. a‸\n\t1. x\n\t2. y\n2. b"},
        {"numbering goes on after a nested list", "1. a‸\n\t- x\n5. b", 1, "1. a‸\n\t- x\n2. b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        editor->renumber_ordered_lists(c.from, true);
        EXPECT_EQ(now(), c.after);
    }
}

TEST_F(TypingTest, TheHostsListCommandsAndTheTabKey)
{
    struct Case {
        const char *name;
        QString before;
        bool tab; // else backtab
        QString after;
    };
    // Tab goes through the selected items from the top and stops at one that cannot go deeper,
    // because it has no item above to belong to or is already two levels below. In the row with
    // three tabs, "- b" goes to level 1, the walk stops at "- c", and the level repair then pulls
    // it from 3 to 2. Backtab takes the children along, so "\t\t- c" follows its parent to one
    // tab.
    const Case cases[] = {
        {"tab indents each item", "- a\n⟦- b\n- c⟧", true, "- a\n\t⟦- b\n\t- c⟧"},
        {"tab stops at the first item without a parent", "⟦- a\n- b⟧", true, "⟦- a\n- b⟧"},
        {"tab stops at an item two levels deeper, then the level repair pulls it up",
         "- a\n⟦- b\n\t\t\t- c⟧",
         true,
         "- a\n\t⟦- b\n\t\t- c⟧"},
        {"tab does nothing to the first item", "- ‸a", true, "- ‸a"},
        {"tab needs list items only", "- a\n⟦- b\nplain⟧", true, "- a\n⟦- b\nplain⟧"},
        {"backtab out-dents with the children", "- a\n\t- b‸\n\t\t- c\n\t- d", false, "- a\n- b‸\n\t- c\n\t- d"},
        {"backtab keeps the top level", "- a‸", false, "- a‸"},
        {"backtab from the last item back", "⟦\t- a\n\t- b⟧", false, "⟦- a\n- b⟧"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        // Both calls return true in each of these rows, including the ones that change nothing.
        EXPECT_TRUE(c.tab ? editor->pre_process_for_tab() : editor->pre_process_for_backtab());
        EXPECT_EQ(now(), c.after);
        // The new levels and the repair that follows them are undone together.
        editor->Undo();
        EXPECT_EQ(editor->get_content(), plain(c.before));
    }

    // The keys themselves never change levels and never move the focus.
    run({"tab key", "- a\n- b‸", {"Tab"}, "- a\n- b‸", ""});
    run({"shift+tab key", "- a\n\t- b‸", {"Shift+Tab"}, "- a\n\t- b‸", ""});
    // But a pending mark is jumped by the host's Tab as well.
    load(QStringLiteral("x ‸"));
    type(QStringLiteral("**b"));
    EXPECT_TRUE(editor->pre_process_for_tab());
    EXPECT_EQ(now(), QStringLiteral("x **b**‸"));
}

TEST_F(TypingTest, TabAndShiftTabKeepTheFocus)
{
    // The editor sits between two line edits, so a Tab or Shift+Tab it let through would have
    // somewhere to go. The box is the parent of the three widgets and deletes them when it goes
    // out of scope.
    QWidget box;
    auto *before = new QLineEdit(&box);
    auto *ed = new TkqRVEditor(&box);
    auto *after = new QLineEdit(&box);
    ed->theme_changed();
    ed->load_content(QStringLiteral("- a\n- b"));
    box.show();
    // A widget has the focus only while its window is the active one, so the window is activated
    // before setFocus().
    QApplication::setActiveWindow(&box);
    ed->setFocus();
    ASSERT_TRUE(ed->hasFocus());
    QTest::keyClick(ed, Qt::Key_Tab);
    EXPECT_TRUE(ed->hasFocus());
    QTest::keyClick(ed, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(ed->hasFocus());
    EXPECT_EQ(ed->get_content(), QStringLiteral("- a\n- b"));
    EXPECT_FALSE(before->hasFocus() || after->hasFocus());
}

TEST_F(TypingTest, KeysInsideAProtectedAiBlockAreRefused)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    TkqDictArray messages;
    auto assistant = std::make_shared<TkqDict>();
    assistant->insert(QStringLiteral("role"), QStringLiteral("assistant"));
    assistant->insert(QStringLiteral("content"), QStringLiteral("Hello world"));
    messages << assistant;
    // The block's text is the same as the assistant message's content, with the object's markup on
    // the line behind it.
    const QString sheet = QStringLiteral("- intro\nHello world\n") +
                          ai_object_markup(OBJECT_AI_CONFIRM, key, messages) + QStringLiteral("\nafter");
    load(sheet);
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    // A copy, so the position stays usable whatever the keys do to the editor's list.
    const TkqAIConfirmRec rec = editor->ai_confirms()[0];
    // A selection from the list item into the block: Enter would break it.
    editor->set_sel_bounds(4, rec.flag_pos - 3);
    // The sheet is compared after each key, so the next key is known to start from the same
    // unchanged block.
    for (const char *key_name : {"Enter", "Backspace", "Delete"}) {
        SCOPED_TRACE(key_name);
        press(QString::fromLatin1(key_name));
        EXPECT_EQ(editor->get_content(), sheet);
    }
}

TEST_F(TypingTest, EscapeGoesToTheHost)
{
    class EscapeHost : public EditorEventHost
    {
    public:
        int escapes = 0;
        void press_escape() override { ++escapes; }
    };
    auto escape_host = std::make_shared<EscapeHost>();
    // Replaces the fixture's host for this test. The test keeps its own shared pointer to be able
    // to read the count afterwards.
    editor->set_delegate(escape_host);
    load(QStringLiteral("a‸"));
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_EQ(escape_host->escapes, 1);
    EXPECT_EQ(now(), QStringLiteral("a‸"));
}

TEST_F(TypingTest, AltOrCtrlAltWithAKeyTypesNothingButAltGrDoes)
{
    // Alt+F opens the File menu; it must never replace the selected line
    // with an "f". Ctrl+Alt chords (Ctrl+Alt+, is Preferences) carry their
    // character too and type nothing either.
    load(QStringLiteral("- one\n⟦- two⟧"));
    struct Chord {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
    };
    const Chord chords[] = {
        {Qt::Key_F, Qt::AltModifier, QStringLiteral("f")},
        {Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("F")},
        {Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier, QStringLiteral(",")},
        {Qt::Key_Period, Qt::ControlModifier | Qt::AltModifier, QStringLiteral(".")},
        {Qt::Key_At, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("@")},
    };
    // The events carry their character as text, so the editor has to decide by the modifiers and
    // not by whether there is text.
    for (const Chord &chord : chords) {
        QKeyEvent press(QEvent::KeyPress, chord.key, chord.mods, chord.text);
        QCoreApplication::sendEvent(editor.get(), &press);
    }
    // The selected "- two" is still there, so none of the chords replaced it.
    EXPECT_EQ(editor->get_content(), QStringLiteral("- one\n- two"));
    // AltGr's third level comes with no Ctrl or Alt.
    load(QStringLiteral("a‸"));
    QKeyEvent altgr(QEvent::KeyPress, Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@"));
    QCoreApplication::sendEvent(editor.get(), &altgr);
    EXPECT_EQ(now(), QStringLiteral("a@‸"));
}

TEST_F(TypingTest, ModifierFlagsFollowThePhysicalKeys)
{
    load(QStringLiteral("a‸"));
    // Qt reports Key_Shift for both keys, so the side can be told only from the native scan code,
    // the first of the three last arguments: 50 is taken as the left one and 62 as the right.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
    QCoreApplication::sendEvent(editor.get(), &left);
    EXPECT_TRUE(editor->pressing_left_shift());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 62, 0, 0);
    QCoreApplication::sendEvent(editor.get(), &right);
    EXPECT_TRUE(editor->pressing_right_shift());
    // The release carries no modifier although the left Shift is still down. The flags therefore
    // have to follow the single keys; reading the event's modifiers would clear both.
    QKeyEvent right_up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 62, 0, 0);
    QCoreApplication::sendEvent(editor.get(), &right_up);
    EXPECT_FALSE(editor->pressing_right_shift());
    EXPECT_TRUE(editor->pressing_left_shift());

    QTest::keyPress(editor.get(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(editor.get(), Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(editor->pressing_ctrl());
    EXPECT_TRUE(editor->pressing_ctrl_alt());
    // Releasing Alt ends the Ctrl flag along with the combination, even though the event still
    // reports Control and no release of Ctrl has been sent.
    QTest::keyRelease(editor.get(), Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_FALSE(editor->pressing_ctrl_alt());
    EXPECT_FALSE(editor->pressing_ctrl());
}

TEST_F(TypingTest, SpansTellTheGateWhatAKeyWouldTouch)
{
    struct Case {
        QString before;
        QString enter;
        int backspace;
        int del;
    };
    // The spans count what one key press would take. In "- a‸\n\t- b" Delete takes the line break,
    // the tab and "- ", 1 + 1 + 2 = 4, and Backspace from behind that marker takes the same 4. A
    // heading marker "## " is 3, an emoji 2 and an empty bracket pair 2. At the very start or end
    // of the sheet the span is still 1, not 0.
    const Case cases[] = {
        {"- a‸\n\t- b", "\n\t- ", 1, 4},
        {"\t- a‸", "\n\t- ", 1, 1},
        {"- a\n\t- ‸b", "\n\t- ", 4, 1},
        {"3. a‸", "\n4. ", 1, 1},
        {"‸3. a", "\n", 1, 1},
        {"## ‸a", "\n", 3, 1},
        {"a😋‸b", "\n", 2, 1},
        {"a‸😋", "\n", 1, 2},
        {"a(‸)", "\n", 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        load(c.before);
        EXPECT_EQ(editor->enter_text(), c.enter);
        EXPECT_EQ(editor->backspace_span(), c.backspace);
        EXPECT_EQ(editor->delete_span(), c.del);
    }
}

// The host keeps the sheet's caret from the editor's reports and puts it
// back there when the sheet is opened again: after any keys or command it
// must hold the caret's place, also where a batch moved it (a mark stepped
// over, a number shortened before it, a tab taken away).
TEST_F(TypingTest, TheHostHearsWhereTheCaretEndsUp)
{
    struct Case {
        const char *name;
        QString before;
        QStringList keys;
        std::function<void(TkqRVEditor &)> command;
    };
    const Case cases[] = {
        {"typing", "a‸", {"type:bc"}, {}},
        {"Right over a closing mark", "x ‸", {"type:**b", "Right"}, {}},
        {"Tab over a closing mark", "x ‸", {"type:**b", "Tab"}, {}},
        {"Enter over a closing mark", "x ‸", {"type:**b", "Enter"}, {}},
        {"a typed partner steps over the pairing's", "a‸", {"type:(b)"}, {}},
        {"a number shortened before the caret", "1. a\n10. b‸", {"type:c"}, {}},
        {"out-dented by the host's backtab", "- a\n\t- b‸", {}, [](TkqRVEditor &e) { e.pre_process_for_backtab(); }},
        {"a mark command around the selection", "a ⟦b⟧", {}, [](TkqRVEditor &e) { e.strong(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        int s = 0, e = 0;
        bool inverted = false;
        editor->get_sel_bounds(s, e, inverted);
        // Starts from the caret that load() set, as the host would have it when the sheet opens.
        // The caret is at the start of an inverted selection and at the end of any other.
        QString held = QStringLiteral("pos %1").arg(inverted ? s : e);
        for (const QString &key : c.keys) {
            if (key.startsWith(QLatin1String("type:")))
                type(key.mid(5));
            else
                press(key);
        }
        if (c.command)
            c.command(*editor);
        // The last "pos" event wins, because the host keeps just its latest report; other events
        // in the list are passed over. A batch that moved the caret after its last report would
        // leave held behind the real position.
        for (const QString &event : std::as_const(host->events))
            if (event.startsWith(QLatin1String("pos ")))
                held = event;
        editor->get_sel_bounds(s, e, inverted);
        EXPECT_EQ(held, QStringLiteral("pos %1").arg(inverted ? s : e)) << now().toStdString();
    }
}

} // namespace typing_test
