// Editing operations: each edit checked as items and text, then undone and
// redone.

#include "editing_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QFocusEvent>

// Its own namespace: the tests of a folder share translation units.
namespace editing_test {

using namespace rt_test;

TEST_F(RtEditTest, TypingBesideEqualCharactersStillMerges)
{
    // Each keystroke repeats the character after or before the caret, so
    // the inserted run alone does not tell where it went.
    const struct {
        // text is the document before, caret an absolute position counted from 1: 6 in "three
        // four" lies between "three" and the space.
        const char *text;
        int caret;
        const char *typed;
        const char *result;
    } cases[] = {
        {"three four", 6, " and", "three and four"},
        {"hello", 4, "ll", "hellllo"},
        {"aaa", 2, "aaa", "aaaaaa"},
    };
    // In the first case the typed space equals the one after the caret. Comparing old and new text
    // could place it on either side, so merging has to know the real position: "three" + " and" +
    // " four".
    for (const auto &c : cases) {
        doc.clear();
        doc.add_text(c.text, plain, normal);
        view.format();
        caret_at(c.caret);
        for (QChar ch : QString(c.typed))
            ASSERT_TRUE(view.InsertTextTyping(QString(ch)));
        EXPECT_EQ(text_of(doc), c.result) << c.text;
        // Four, two or three keystrokes end in one entry, and a single Undo takes back the whole
        // run.
        EXPECT_EQ(undo_count(), 1) << c.text;
        view.Undo();
        EXPECT_EQ(text_of(doc), c.text) << c.text;
    }
}

TEST_F(RtEditTest, TypingMergesKeystrokesThatGoOnFromEachOther)
{
    doc.add_text("ab", plain, normal);
    view.format();
    // Position 3 is the end of "ab"; the keystrokes then go on from 3, 4 and 5.
    caret_at(3);
    for (QString c : {"x", "y", "z"})
        ASSERT_TRUE(view.InsertTextTyping(c));
    EXPECT_EQ(dump(doc), "¶0 0'abxyz'");
    EXPECT_EQ(caret_pos(), 6);
    ASSERT_EQ(undo_count(), 1);
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::typing);

    // Elsewhere, typing starts a new entry; so does typing after a line break.
    caret_at(1);
    view.InsertTextTyping("Q");
    view.InsertTextTyping("\n");
    view.InsertTextTyping("R");
    EXPECT_EQ(text_of(doc), "Q\nRabxyz");
    // The four entries are "xyz", "Q", the line break and "R". "Q" starts anew because the caret
    // moved away, and "R" does not join the break before it.
    EXPECT_EQ(undo_count(), 4);

    // These take back "R", the break and "Q", and leave the first entry for the Undo below.
    view.Undo();
    view.Undo();
    view.Undo();
    EXPECT_EQ(dump(doc), "¶0 0'abxyz'");
    view.Undo();
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    EXPECT_EQ(caret_pos(), 3);
    view.Redo();
    EXPECT_EQ(dump(doc), "¶0 0'abxyz'");
    EXPECT_EQ(caret_pos(), 6);
    // A redone typing entry stays closed: new keystrokes make their own.
    view.InsertTextTyping("!");
    // Had "!" joined the redone entry, the count would have stayed at 1.
    EXPECT_EQ(undo_count(), 2);
    expect_layout_current(view);
}

TEST_F(RtEditTest, InsertedLineBreaksMakeParagraphsInTheCaretParagraphsStyle)
{
    doc.add_text("one", bold_red, hanging);
    doc.set_item_tag(0, "T");
    doc.add_text("two", plain, normal);
    view.format();
    const QString before = dump(doc);
    // Splits "one" into "on" and "e": "A" joins the first part, "C" goes before the second, and
    // each new paragraph takes over the style, paragraph style and tag found at the caret.
    caret_at(3);
    ASSERT_TRUE(view.InsertTextW("A\nB\n\nC"));
    EXPECT_EQ(dump(doc), "¶1 1'onA'#T ¶1 1'B'#T ¶1 1''#T ¶1 1'Ce'#T ¶0 0'two'");
    // A paragraph break takes up one position: "onA" has 1 to 4, "B" 5 and 6, the empty paragraph
    // 7, and "Ce" starts at 8, so the caret after "C" is at 9.
    EXPECT_EQ(caret_pos(), 9);
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::insert);
    expect_well_formed(doc);
    expect_layout_current(view);

    view.Undo();
    EXPECT_EQ(dump(doc), before);
    caret_at(4);
    // With the second argument set, the caret stays before the inserted text instead of going
    // behind it.
    view.InsertTextW("xy", true);
    EXPECT_EQ(text_of(doc), "onexy\ntwo");
    EXPECT_EQ(caret_pos(), 4);
}

TEST_F(RtEditTest, StyledInsertCutsEachLineIntoItsRunsAsOneStep)
{
    doc.add_text("one", bold_red, hanging);
    doc.set_item_tag(0, "T");
    doc.add_text("two", plain, normal);
    view.format();
    const QString before = dump(doc);
    caret_at(3);
    // "*" marks a run; runs overlapping what came before, past the line or
    // of no style are cut or skipped.
    const RtLineStyler styler = [](const QString &line) {
        std::vector<RtStyleRun> runs;
        for (int i = 0; i < line.size(); ++i)
            if (line[i] == '*')
                runs.push_back({i, 2, marked});
        runs.push_back({0, 1, -1});
        runs.push_back({int(line.size()) - 1, 5, big});
        return runs;
    };
    ASSERT_TRUE(view.insert_styled_text("A*bc\n\n*x", styler));
    // In "*x" the marked run already covers both characters, so the run in style big that starts
    // at 1 adds nothing. The empty line has nothing to style and still makes a paragraph. Tag T
    // stays with the text in the caret's own style; the styled runs carry none.
    EXPECT_EQ(dump(doc), "¶1 1'onA'#T 4'*b' 5'c' ¶1 1''#T ¶1 4'*x' 1'e'#T ¶0 0'two'");
    EXPECT_EQ(text_of(doc), "onA*bc\n\n*xe\ntwo");
    EXPECT_EQ(undo_count(), 1);
    expect_well_formed(doc);
    expect_layout_current(view);
    view.Undo();
    EXPECT_EQ(dump(doc), before);

    // Objects go in with the text, their runs as markup; one left out is
    // deleted.
    QPointer<QWidget> kept = named_control("c1"), dropped = named_control("c2");
    // The text goes in between "o" and "ne". The first run turns "[k]" into the markup of its
    // control; the second starts inside that run, so its widget finds no place.
    caret_at(2);
    ASSERT_TRUE(view.insert_styled_text("a[k]b", [&](const QString &) {
        return std::vector<RtStyleRun>{{1, 3, 0, kept}, {2, 1, 0, dropped}};
    }));
    EXPECT_EQ(dump(doc), "¶1 1'oa'#T <[k] c1 12x10 bottom> 1'bne'#T ¶0 0'two'");
    EXPECT_TRUE(dropped.isNull());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(doc.item_control(1), kept.data());
    expect_layout_current(view);
    view.Undo();
    EXPECT_EQ(dump(doc), before);
    view.Redo();
    // Undo took the control out without deleting it, so Redo can bring back the very same widget.
    EXPECT_EQ(doc.item_control(1), kept.data());
}

// Edits that wait for one layout while paragraphs are made and joined
// before them, and the widest line narrowing or going: the layout that
// follows must be the whole layout's, the widest line included.
TEST_F(RtEditTest, EditsWaitingForOneLayoutEndAsAWholeLayout)
{
    // Without wrapping the content is as wide as the widest line, which is the value these edits
    // try to leave stale.
    doc.set_word_wrap(false);
    for (int i = 0; i < 12; ++i)
        doc.add_text(QString("line %1").arg(i), plain, normal);
    view.format();
    // Items are found by their text because the edits shift the indexes. A missing one is reported
    // and index 0 returned, so the test runs on.
    const auto item_of = [&](const QString &text) {
        for (int i = 0; i < doc.item_count(); ++i)
            if (doc.item_text(i) == text)
                return i;
        ADD_FAILURE() << "no item " << text.toStdString();
        return 0;
    };
    const auto at = [&](const QString &text, int offset) { return RtPosition{item_of(text), offset}; };
    // Takes tops and heights after laying out the changed paragraphs, then lays out everything and
    // compares. Content width is checked before the full layout, which could otherwise mend a
    // stale value and hide it.
    const auto expect_whole_layout = [&](const char *step) {
        SCOPED_TRACE(step);
        view.format_changed();
        EXPECT_FALSE(doc.needs_format());
        std::vector<int> tops, heights;
        for (int p = 0; p < doc.para_count(); ++p) {
            tops.push_back(doc.para_top(p));
            heights.push_back(doc.para_height(p));
        }
        // The widest line as a document freshly built from these items has it.
        RtDocument fresh;
        // The comparison document needs the same styles and wrapping, or its width would say
        // nothing about the first one.
        fresh.set_style_table(styles.get());
        fresh.set_word_wrap(false);
        for (int i = 0; i < doc.item_count(); ++i)
            fresh.add_text(doc.item_text(i), doc.item_style(i), doc.is_para_start(i) ? doc.item_para_style(i) : -1);
        fresh.format(doc.width());
        EXPECT_EQ(doc.content_width(), fresh.content_width());
        doc.format(doc.width());
        for (int p = 0; p < doc.para_count(); ++p) {
            EXPECT_EQ(doc.para_top(p), tops[p]) << "paragraph " << p;
            EXPECT_EQ(doc.para_height(p), heights[p]) << "paragraph " << p;
        }
    };
    const QString wide = "line 9 made far wider than the view, far wider than every other line";
    const QString wider = "line 10 made wider still than line 9, which was wider than every other line";
    // Paragraphs 9 and 11 are left waiting for layout, so the edits further up have to carry those
    // marks along as paragraphs are made and joined.
    doc.set_item_text(item_of("line 9"), wide);
    doc.set_para_style(11, hanging);
    // Offsets count from 1 (before the first character).
    doc.set_selection(at("line 2", 7), at("line 2", 7));
    // Goes to the document directly and not through the view, so no layout happens between the
    // steps. It adds three paragraphs: "new", an empty one and "more".
    ASSERT_TRUE(doc.insert_text("\nnew\n\nmore", false));
    doc.set_selection(at("line 4", 2), at("line 6", 3));
    ASSERT_TRUE(doc.delete_selection());
    expect_whole_layout("made and joined before waiting paragraphs");

    // One step raises the maximum through one line and narrows the line that held it, so neither
    // change may be handled by looking at the old widest line alone.
    doc.set_item_text(item_of("line 10"), wider);
    doc.set_item_text(item_of(wide), "line 9");
    expect_whole_layout("one grows past the widest while the widest narrows");

    // The selection starts at the end of the item before, size + 1, so the break goes with the
    // text and no empty paragraph stays behind.
    const int before_wider = item_of(wider) - 1;
    doc.set_selection(RtPosition{before_wider, int(doc.item_text(before_wider).size()) + 1},
                      at(wider, int(wider.size()) + 1));
    ASSERT_TRUE(doc.delete_selection());
    expect_whole_layout("the widest is deleted");
    EXPECT_EQ(text_of(doc), "line 0\nline 1\nline 2\nnew\n\nmore\nline 3\nlne 6\nline 7\nline 8\nline 9\nline 11");
}

TEST_F(RtEditTest, DeletingAcrossParagraphsJoinsThemAndUndoRestoresTheItems)
{
    doc.add_text("abc", plain, normal);
    doc.add_text("def", bold_red);
    doc.add_text("ghi", plain, hanging);
    doc.add_text("jkl", plain, normal);
    view.format();
    const QString before = dump(doc);
    // Positions 1 to 7 cover "abcdef"; the break leads to 8 before "g", so 10 is before "i".
    select(3, 10); // "c", "def", the break and "gh"
    ASSERT_TRUE(view.DeleteSelection(false));
    // The rest of the third item joins the first paragraph and takes its paragraph style. "ab" and
    // "i" share a text style, so they become one item.
    EXPECT_EQ(dump(doc), "¶0 0'abi' ¶0 0'jkl'");
    EXPECT_EQ(caret_pos(), 3);
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::del);
    expect_layout_current(view);

    view.Undo();
    EXPECT_EQ(dump(doc), before);
    view.Redo();
    EXPECT_EQ(dump(doc), "¶0 0'abi' ¶0 0'jkl'");
    expect_layout_current(view);
}

TEST_F(RtEditTest, BackspaceAndDeleteWithoutASelection)
{
    // caret is an absolute position counted from 1, and backspace chooses between deleting before
    // and after it.
    struct Case {
        const char *name;
        std::function<void(RtDocument &)> build;
        int caret;
        bool backspace;
        QString expected; // empty: nothing changes
    };
    const QString smile = QString::fromUtf8("😀");
    // The emoji takes two UTF-16 units, so in "a😀b" it spans positions 2 and 3, and one key press
    // must remove both. A control fills one position; when it goes, the equal texts around it
    // merge. The break next to a table cannot be deleted, since the table has to keep its
    // paragraph to itself.
    const std::vector<Case> cases = {
        {"character", [](RtDocument &d) { d.add_text("abc", plain, normal); }, 3, true, "¶0 0'ac'"},
        {"joins paragraphs",
         [](RtDocument &d) { d.add_text("ab", plain, normal), d.add_text("cd", bold_red, hanging); },
         4,
         true,
         "¶0 0'ab' 1'cd'"},
        {"joins forward",
         [](RtDocument &d) { d.add_text("ab", plain, normal), d.add_text("cd", plain, hanging); },
         3,
         false,
         "¶0 0'abcd'"},
        {"surrogate pair back",
         [&](RtDocument &d) { d.add_text("a" + smile + "b", plain, normal); },
         4,
         true,
         "¶0 0'ab'"},
        {"surrogate pair forward",
         [&](RtDocument &d) { d.add_text("a" + smile + "b", plain, normal); },
         2,
         false,
         "¶0 0'ab'"},
        {"document start", [](RtDocument &d) { d.add_text("ab", plain, normal); }, 1, true, ""},
        {"document end", [](RtDocument &d) { d.add_text("ab", plain, normal); }, 3, false, ""},
        {"control",
         [](RtDocument &d) {
             d.add_text("a", plain, normal), d.add_control("m", named_control("c")), d.add_text("b", plain);
         },
         3,
         true,
         "¶0 0'ab'"},
        {"break after a table",
         [](RtDocument &d) {
             d.add_table("t", std::make_unique<RtTable>(1, 1), block), d.add_text("x", plain, normal);
         },
         3,
         true,
         ""},
        {"break before a table",
         [](RtDocument &d) {
             d.add_text("x", plain, normal), d.add_table("t", std::make_unique<RtTable>(1, 1), block);
         },
         2,
         false,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc.clear();
        c.build(doc);
        view.format();
        const QString before = dump(doc);
        // Set after format and straight in the document, so the caret is where the case wants it
        // whatever the last one left.
        caret_at(c.caret);
        bool changed = view.delete_at_caret(c.backspace);
        EXPECT_EQ(changed, !c.expected.isEmpty());
        EXPECT_EQ(dump(doc), c.expected.isEmpty() ? before : c.expected);
        expect_well_formed(doc);
        if (changed) {
            view.Undo();
            EXPECT_EQ(dump(doc), before);
        } else {
            // Cases that changed something are undone, which empties the list again, so a count of
            // 0 holds for a refused deletion in any place of the table.
            EXPECT_EQ(undo_count(), 0);
        }
    }
}

TEST_F(RtEditTest, StyleConversionSplitsAtTheSelectionAndJoinsEqualNeighbours)
{
    doc.add_text("hello", plain, normal);
    doc.add_text("world", marked);
    doc.add_text("tail", plain, normal);
    view.format();
    const QString before = dump(doc);
    // "hello" takes positions 1 to 5 and "world" 6 to 10, so the range ends before the "l" at 9.
    select(3, 9); // "llo" + "wor"
    const int vpos = view.vscroll_pos();
    ASSERT_TRUE(view.apply_style_conversion(marked, false));
    // "llo" is cut off and takes the style that "world" already has, so the two become one item.
    EXPECT_EQ(dump(doc), "¶0 0'he' 4'lloworld' ¶0 0'tail'");
    // The second argument keeps the conversion from scrolling to the caret.
    EXPECT_EQ(view.vscroll_pos(), vpos);
    RtPosition start, end;
    doc.selection_bounds(start, end);
    // Items were split and merged, so the selection is compared by absolute positions, which the
    // change of style must not move.
    EXPECT_EQ(item_to_pos(doc, start.item, start.offset), 3);
    EXPECT_EQ(item_to_pos(doc, end.item, end.offset), 9);
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::style_no);
    expect_layout_current(view);
    view.Undo();
    EXPECT_EQ(dump(doc), before);

    // The owner's conversion decides per item; styles it keeps split nothing.
    view.conversion = [](int style, int user_data) { return style == plain ? user_data : style; };
    select(2, 14); // "ello", "world", the break and "ta"
    ASSERT_TRUE(view.apply_style_conversion(big));
    EXPECT_EQ(dump(doc), "¶0 0'h' 5'ello' 4'world' ¶0 5'ta' 0'il'");
    view.conversion = [](int style, int) { return style; };
    // The conversion returns the styles as they are, so the edit reports that nothing changed.
    EXPECT_FALSE(view.apply_style_conversion(big));
}

TEST_F(RtEditTest, ParagraphStyleOfTheSelectedParagraphs)
{
    for (QString t : {"a", "b", "c"})
        doc.add_text(t, plain, normal);
    view.format();
    // Position 3 is the very start of "b"; touching a paragraph is enough for it to be included.
    select(1, 3); // from "a" into "b"
    ASSERT_TRUE(view.apply_para_style(block));
    EXPECT_EQ(dump(doc), "¶2 0'a' ¶2 0'b' ¶0 0'c'");
    EXPECT_EQ(undo_count(), 1);
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::para);
    // Both paragraphs already have the style: the call returns false and leaves no entry.
    EXPECT_FALSE(view.apply_para_style(block));
    EXPECT_EQ(undo_count(), 1);
    expect_layout_current(view);
    view.Undo();
    EXPECT_EQ(dump(doc), "¶0 0'a' ¶0 0'b' ¶0 0'c'");
}

TEST_F(RtEditTest, ADeletedControlWaitsInHistoryAndGoesWithTheRedoList)
{
    std::vector<std::pair<RtControlAction, QString>> actions;
    // The name is read inside the handler, for destruction too, so the widget must still be alive
    // when the signal comes.
    QObject::connect(&view, &RtView::control_action, [&](RtControlAction a, QWidget *w) {
        actions.emplace_back(a, w->objectName());
    });
    doc.add_text("ab", plain, normal);
    view.format();
    caret_at(2);
    QPointer<QWidget> control = named_control("c1");
    ASSERT_TRUE(view.insert_control("![img:k]", control, RtVAlign::bottom));
    EXPECT_EQ(dump(doc), "¶0 0'a' <![img:k] c1 12x10 bottom> 0'b'");
    // The caret stands behind the control, item 1, offset 1.
    EXPECT_EQ(doc.selection_caret(), (RtPosition{1, 1}));
    expect_layout_current(view);

    // The control fills one position, so 2 to 3 selects it alone.
    select(2, 3);
    ASSERT_TRUE(view.DeleteSelection(false));
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    // Deleted from the text, the widget is still needed for Undo, so it is hidden and stays alive.
    ASSERT_FALSE(control.isNull());
    EXPECT_TRUE(control->isHidden());

    view.Undo();
    EXPECT_EQ(doc.item_control(1), control.data());
    EXPECT_EQ(dump(doc), "¶0 0'a' <![img:k] c1 12x10 bottom> 0'b'");
    view.Redo();
    view.Undo();
    view.Undo(); // the insertion: the control waits in the redo list
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    ASSERT_FALSE(control.isNull());

    caret_at(1);
    view.InsertTextTyping("x"); // a new edit clears the redo list
    // The insertion can no longer be redone, and no list refers to the widget any more, so it is
    // deleted.
    EXPECT_TRUE(control.isNull());
    // Delete, Undo, Redo, Undo and Undo give the first five actions; clearing the redo list gives
    // the last.
    const std::vector<std::pair<RtControlAction, QString>> expected = {
        {RtControlAction::moved_to_history, "c1"},
        {RtControlAction::restored, "c1"},
        {RtControlAction::moved_to_history, "c1"},
        {RtControlAction::restored, "c1"},
        {RtControlAction::moved_to_history, "c1"},
        {RtControlAction::destroyed, "c1"},
    };
    EXPECT_EQ(actions, expected);
}

TEST_F(RtEditTest, ATableStandsAloneWhereverItGoesIn)
{
    struct Case {
        const char *name;
        int caret;
        QString expected;
    };
    // Positions run 1 to 5 over "abcd" and 6 to 8 over "ef". In the middle the paragraph is split
    // and both halves keep its style; at an edge no empty paragraph is added beside the table.
    const std::vector<Case> cases = {
        {"middle of a paragraph", 3, "¶0 0'ab' ¶2 [T] ¶0 0'cd' ¶1 0'ef'"},
        {"start of a paragraph", 6, "¶0 0'abcd' ¶2 [T] ¶1 0'ef'"},
        {"document start", 1, "¶2 [T] ¶0 0'abcd' ¶1 0'ef'"},
        {"document end", 8, "¶0 0'abcd' ¶1 0'ef' ¶2 [T]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc.clear();
        doc.add_text("abcd", plain, normal);
        doc.add_text("ef", plain, hanging);
        view.format();
        caret_at(c.caret);
        ASSERT_TRUE(view.insert_table_item("T", std::make_unique<RtTable>(1, 1), block));
        EXPECT_EQ(dump(doc), c.expected);
        // The caret ends behind the table, on the table item itself and not in a neighbouring
        // paragraph.
        EXPECT_EQ(doc.item_style(doc.selection_caret().item), rt_item_table);
        EXPECT_EQ(doc.selection_caret().offset, 1);
        expect_well_formed(doc);
        expect_layout_current(view);
        view.Undo();
        EXPECT_EQ(dump(doc), "¶0 0'abcd' ¶1 0'ef'");
    }

    // A selection over a whole paragraph's text: the table takes its place.
    const std::pair<int, QString> whole[] = {{0, "¶2 [T] ¶1 0'ef'"}, {1, "¶0 0'abcd' ¶2 [T]"}};
    for (const auto &[item, expected] : whole) {
        SCOPED_TRACE(item);
        doc.clear();
        doc.add_text("abcd", plain, normal);
        doc.add_text("ef", plain, hanging);
        view.format();
        // 5 and 3 are the end offsets of "abcd" and "ef".
        doc.set_selection({item, 1}, {item, item == 0 ? 5 : 3});
        ASSERT_TRUE(view.insert_table_item("T", std::make_unique<RtTable>(1, 1), block));
        // The deletion alone would leave an empty paragraph; the table must take it over. One Undo
        // brings back both the text and its paragraph.
        EXPECT_EQ(dump(doc), expected);
        expect_well_formed(doc);
        view.Undo();
        EXPECT_EQ(dump(doc), "¶0 0'abcd' ¶1 0'ef'");
    }

    // Text typed beside a table gets a paragraph of its own.
    doc.clear();
    doc.add_table("T", std::make_unique<RtTable>(1, 1), block);
    view.format();
    // Offset 0 is before the table and 1 after it. Once "x" has its own paragraph in front, the
    // table has become item 1, which is why the second position names that item.
    doc.set_selection({0, 0}, {0, 0});
    view.InsertTextTyping("x");
    doc.set_selection({1, 1}, {1, 1});
    view.InsertTextTyping("y");
    EXPECT_EQ(dump(doc), "¶0 0'x' ¶2 [T] ¶0 0'y'");
}

TEST_F(RtEditTest, TagsAreUndoableHintsAreNot)
{
    doc.add_text("ab", plain, normal);
    view.format();
    ASSERT_TRUE(view.change_item_tag(0, "g1"));
    // The pair says that the edit clears the redo list and that it is a tag change.
    EXPECT_EQ(view.changes.back(), std::make_pair(true, true));
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::tag);
    // Setting the tag it already has is no change and makes no entry.
    EXPECT_FALSE(view.change_item_tag(0, "g1"));
    doc.set_item_hint(0, "folded");
    EXPECT_EQ(undo_count(), 1);
    view.Undo();
    // The hint was set after the tag and survives the Undo, while the tag goes.
    EXPECT_EQ(dump(doc), "¶0 0'ab'~folded");
    view.Redo();
    EXPECT_EQ(doc.item_tag(0), "g1");
}

TEST_F(RtEditTest, ControlSizeAlignmentAndMarkupAreUndoable)
{
    doc.add_text("a", plain, normal);
    doc.add_control("![lnk:x]", named_control("c"));
    view.format();
    const QString before = dump(doc);
    ASSERT_TRUE(view.resize_control(1, QSize(30, 20)));
    // The layout already follows the new size when the call returns.
    EXPECT_EQ(doc.item_rect(1).size(), QSize(30, 20));
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::resize);
    ASSERT_TRUE(view.change_control_valign(1, RtVAlign::middle));
    EXPECT_FALSE(view.change_control_valign(1, RtVAlign::middle));
    ASSERT_TRUE(view.change_item_text(1, "![lnk:y]"));
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::modify_item);
    // Changing markup this way is refused for text items, so item 0 stays as it is.
    EXPECT_FALSE(view.change_item_text(0, "text items change by editing"));
    EXPECT_EQ(dump(doc), "¶0 0'a' <![lnk:y] c 30x20 middle>");
    // Three edits took effect; the two refused calls left no entries.
    EXPECT_EQ(undo_count(), 3);
    for (int i = 0; i < 3; ++i)
        view.Undo();
    EXPECT_EQ(dump(doc), before);
    expect_layout_current(view);
}

TEST_F(RtEditTest, AnEmptyDocumentTakesTextAndEverythingDeletedLeavesOneParagraph)
{
    view.format();
    // There is no paragraph to type into yet, so the edit has to make the first item itself.
    ASSERT_TRUE(view.InsertTextTyping("a"));
    EXPECT_EQ(dump(doc), "¶0 0'a'");
    view.InsertTextW("\nb");
    // "a" has positions 1 and 2 and "b" 3 and 4, so this covers the whole text.
    select(1, 4);
    view.DeleteSelection(true);
    EXPECT_EQ(dump(doc), "¶0 0''");
    view.Undo();
    view.Undo();
    view.Undo();
    // Undoing back to the start must bring back a document without items, not one with an empty
    // paragraph.
    EXPECT_EQ(doc.item_count(), 0);
    view.Redo();
    EXPECT_EQ(dump(doc), "¶0 0'a'");
}

TEST_F(RtEditTest, ARefusedEditLeavesNoTrace)
{
    doc.add_text("ab", plain, normal);
    view.format();
    int changed = 0, moved = 0;
    QObject::connect(&view, &RtView::changed, [&] { ++changed; });
    QObject::connect(&view, &RtView::caret_moved, [&] { ++moved; });
    view.allow = false;
    // These set the selection in the document directly, which is why no caret signal is counted
    // further down.
    caret_at(2);
    select(1, 2);
    EXPECT_FALSE(view.InsertTextTyping("x"));
    EXPECT_FALSE(view.InsertTextW("x"));
    EXPECT_FALSE(view.DeleteSelection(true));
    EXPECT_FALSE(view.apply_style_conversion(big));
    QPointer<QWidget> control = named_control("c");
    // The caller hands the widget over even if the insertion is refused, so a refusal has to
    // delete it.
    EXPECT_FALSE(view.insert_control("m", control, RtVAlign::bottom));
    EXPECT_TRUE(control.isNull()); // the document owned it
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(moved, 0);

    view.allow = true;
    // Replaces the selected "a", which gives "xb".
    view.InsertTextW("x");
    view.allow = false;
    // Undo asks the same hook, so it is refused too and the text stays.
    view.Undo();
    EXPECT_EQ(dump(doc), "¶0 0'xb'");
    view.set_read_only(true);
    // The hook agrees again, so the refusals below come from the read-only state alone.
    view.allow = true;
    EXPECT_FALSE(view.InsertTextW("y"));
    EXPECT_FALSE(view.change_item_tag(0, "t"));
}

TEST_F(RtEditTest, ABatchDefersLayoutAndPaintingToItsEnd)
{
    doc.add_text("ab", plain, normal);
    view.format();
    int changed = 0;
    QObject::connect(&view, &RtView::changed, [&] { ++changed; });
    caret_at(3);
    view.begin_batch();
    // Batches nest: the first end_batch closes the inner one and leaves layout waiting, and the
    // outer end does the work.
    view.begin_batch();
    EXPECT_FALSE(view.updatesEnabled());
    view.InsertTextW("\ncd");
    view.InsertTextW("\nef");
    EXPECT_TRUE(doc.needs_format());
    // The changed signal is not held back; it comes once for each edit inside the batch.
    EXPECT_EQ(changed, 2);
    view.end_batch();
    EXPECT_TRUE(doc.needs_format());
    view.end_batch();
    EXPECT_FALSE(doc.needs_format());
    EXPECT_TRUE(view.updatesEnabled());
    expect_layout_current(view);
}

TEST_F(RtEditTest, AControlMadeDuringABatchPaintsAfterIt)
{
    view.begin_batch();
    // Qt passes the disabled updates of a parent on to a child made under it, so the control
    // starts out unable to paint and has to be released along with the view.
    auto *control = new QWidget(&view);
    control->resize(20, 10);
    EXPECT_FALSE(control->updatesEnabled());
    ASSERT_TRUE(view.insert_control(QStringLiteral("ctl"), control, RtVAlign::bottom));
    view.end_batch();
    EXPECT_TRUE(view.updatesEnabled());
    EXPECT_TRUE(control->updatesEnabled());
}

TEST_F(RtEditTest, ABatchLeavesAParentsHoldOnPaintingAlone)
{
    QWidget parent;
    view.setParent(&parent);
    // A parent that holds painting off keeps it off after the batch.
    parent.setUpdatesEnabled(false);
    view.begin_batch();
    view.end_batch();
    // The batch must not switch painting on by itself, or the view would paint against its
    // parent's wish.
    EXPECT_FALSE(view.updatesEnabled());
    parent.setUpdatesEnabled(true);
    // The view follows its parent again, which shows that the batch left no hold of its own
    // behind.
    EXPECT_TRUE(view.updatesEnabled());
    // A parent letting painting go again during a batch does not end the
    // batch's hold.
    view.begin_batch();
    // Qt passes both changes on to the children. The view has to remember its own hold, or the
    // second call would let it paint in the middle of the batch.
    parent.setUpdatesEnabled(false);
    parent.setUpdatesEnabled(true);
    EXPECT_FALSE(view.updatesEnabled());
    view.end_batch();
    EXPECT_TRUE(view.updatesEnabled());
    // parent is a local and deletes its children when it goes. The view belongs to the fixture, so
    // it has to be detached first.
    view.setParent(nullptr);
}

TEST_F(RtEditTest, SelectionEventsWaitForTheUnlock)
{
    doc.add_text("ab", plain, normal);
    view.format();
    int moved = 0, selected = 0;
    QObject::connect(&view, &RtView::caret_moved, [&] { ++moved; });
    QObject::connect(&view, &RtView::selection_changed, [&] { ++selected; });
    caret_at(3);
    view.lock_selection_events();
    // Locks are counted, so the first unlock still releases nothing.
    view.lock_selection_events();
    view.InsertTextW("c");
    view.InsertTextW("d");
    // Caret moves are reported during the lock; just the selection signal waits, and the two
    // waiting changes arrive as one.
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(selected, 0);
    view.unlock_selection_events();
    EXPECT_EQ(selected, 0);
    view.unlock_selection_events();
    EXPECT_EQ(selected, 1);
    view.unlock_selection_events(); // unbalanced: ignored
    // The extra unlock must not push the count below zero, so this edit reports at once.
    view.InsertTextW("e");
    EXPECT_EQ(selected, 2);
}

TEST_F(RtEditTest, EditsScrollTheCaretIntoViewUnlessAskedNotTo)
{
    for (int i = 0; i < 60; ++i)
        doc.add_text(QStringLiteral("line %1").arg(i), plain, normal);
    view.format();
    const int end = last_pos(doc);
    caret_at(end);
    view.InsertTextW("!");
    // The new text is on the last line, so showing the caret takes the view to its lowest
    // position.
    EXPECT_EQ(view.vscroll_pos(), view.vscroll_max());

    view.set_vscroll_pos(0);
    // Set in the document, so the view stays at the top although the selection lies at the bottom.
    select(end - 4, end);
    ASSERT_TRUE(view.apply_style_conversion(bold_red, false));
    ASSERT_TRUE(view.apply_para_style(hanging, false));
    EXPECT_EQ(view.vscroll_pos(), 0);
    // Without the second argument the edit scrolls to the caret.
    ASSERT_TRUE(view.apply_style_conversion(big));
    EXPECT_GT(view.vscroll_pos(), 0);
}

TEST_F(RtEditTest, FocusAndDroppedFilesAreReported)
{
    int entered = 0, left = 0;
    QStringList dropped;
    QObject::connect(&view, &RtView::focus_entered, [&] { ++entered; });
    QObject::connect(&view, &RtView::focus_left, [&] { ++left; });
    QObject::connect(&view, &RtView::files_dropped, [&](const QStringList &files) { dropped = files; });
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    // The events are sent straight to the view, so the test does not depend on the window system
    // giving it the focus.
    QCoreApplication::sendEvent(&view, &in);
    QCoreApplication::sendEvent(&view, &out);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);

    doc.add_text("ab", plain, normal);
    view.format();
    QMimeData text;
    text.setText("typed elsewhere");
    QDragEnterEvent enter_text(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter_text);
    // A drag that carries text and no files is not accepted.
    EXPECT_FALSE(enter_text.isAccepted());

    QMimeData files;
    files.setUrls(
        {QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/b"), QUrl::fromLocalFile("/tmp/c d.txt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    // The web address is left out, and local files arrive as plain paths in their order, the space
    // in the name kept.
    EXPECT_EQ(dropped, QStringList({"/tmp/a.png", "/tmp/c d.txt"}));
    EXPECT_EQ(dump(doc), "¶0 0'ab'"); // the owner decides what a drop does
}

} // namespace editing_test
