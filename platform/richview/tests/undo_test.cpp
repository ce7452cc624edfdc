// Undo and redo lists: groups, what the editor peeks at, changes made while
// recording is suspended, and a long random run undone and redone whole.

#include "editing_fixture.h"

#include <QtCore/QPointer>

#include <random>

// Its own namespace: the tests of a folder share translation units.
namespace undo_test {

using namespace rt_test;

TEST_F(RtEditTest, ANamedGroupIsOneCustomEntry)
{
    doc.add_text("ab", plain, normal);
    view.format();
    const QString before = dump(doc);
    qint64 clock = 1000;
    undo.set_clock([&] { return clock; });
    // Positions count a paragraph's start as one unit and each character as one. In "ab" position
    // 1 is thus before "a" and 3 is behind "b".
    caret_at(3);

    undo.begin_group("markup");
    view.InsertTextTyping("c");
    undo.begin_group("inner"); // joins the outer group
    // The entry keeps the time 1000, because begin_group stamps it when the outer group opens and
    // later edits only add ops to it.
    clock = 5000;
    view.InsertTextW("\nd");
    view.apply_para_style(hanging);
    undo.end_group();
    view.change_item_tag(0, "t");
    undo.end_group();
    EXPECT_EQ(dump(doc), "¶0 0'abc'#t ¶1 0'd'");
    ASSERT_EQ(undo_count(), 1);
    RtUndoInfo info = undo.info(RtUndoListKind::undo);
    EXPECT_EQ(info.type, RtUndoType::custom);
    EXPECT_EQ(info.caption, "markup");
    EXPECT_EQ(info.time_ms, 1000);

    undo.rename_newest_caption("ai_editing");
    EXPECT_EQ(undo.info(RtUndoListKind::undo).caption, "ai_editing");
    // Opening a group adds its entry to the list at once; closing it without a recorded change
    // takes the entry out again, so the count stays at 1.
    undo.begin_group("empty");
    undo.end_group();
    EXPECT_EQ(undo_count(), 1);

    view.Undo();
    EXPECT_EQ(dump(doc), before);
    EXPECT_EQ(undo.info(RtUndoListKind::redo).caption, "ai_editing");
    view.Redo();
    EXPECT_EQ(dump(doc), "¶0 0'abc'#t ¶1 0'd'");
}

TEST_F(RtEditTest, PeekingAtEntriesAndTheirGroupIds)
{
    doc.add_text("ab", plain, normal);
    view.format();
    qint64 clock = 100;
    undo.set_clock([&] { return clock; });
    EXPECT_EQ(undo.info(RtUndoListKind::undo).type, RtUndoType::none);
    caret_at(3);
    view.InsertTextTyping("x");
    clock = 200;
    // Entries are stamped with the id when they are created. The typing entry above therefore
    // stays without one, and clearing the id further down does not take "G1" from the style entry.
    undo.set_group_id(RtUndoListKind::undo, "G1");
    select(1, 2);
    view.apply_style_conversion(big);
    undo.set_group_id(RtUndoListKind::undo, QString());

    RtUndoInfo newest = undo.info(RtUndoListKind::undo);
    RtUndoInfo older = undo.info(RtUndoListKind::undo, 1);
    EXPECT_EQ(newest.type, RtUndoType::style_no);
    EXPECT_EQ(newest.time_ms, 200);
    EXPECT_EQ(newest.group_id, "G1");
    EXPECT_EQ(older.type, RtUndoType::typing);
    EXPECT_EQ(older.time_ms, 100);
    EXPECT_TRUE(older.group_id.isEmpty());
    // Two entries exist, at depths 0 and 1. A depth past the oldest gives an empty result instead
    // of failing.
    EXPECT_EQ(undo.info(RtUndoListKind::undo, 2).type, RtUndoType::none);

    // Entries moved by undo take the redo list's id, and back again.
    undo.set_group_id(RtUndoListKind::redo, "R");
    view.Undo();
    view.Undo();
    // The typing entry was undone last, so it is the newest one to redo. It changed its group id
    // on the way but kept its time of 100, although the clock now says 200.
    EXPECT_EQ(undo.info(RtUndoListKind::redo).group_id, "R");
    EXPECT_EQ(undo.info(RtUndoListKind::redo).type, RtUndoType::typing);
    EXPECT_EQ(undo.info(RtUndoListKind::redo).time_ms, 100);
    undo.set_group_id(RtUndoListKind::redo, QString());
    view.Redo();
    EXPECT_TRUE(undo.info(RtUndoListKind::undo).group_id.isEmpty());
}

TEST_F(RtEditTest, UndoReportsTheItemsItTouched)
{
    for (QString t : {"one", "two", "three"})
        doc.add_text(t, plain, normal);
    view.format();
    select(7, 12); // "o", the break, "thr"
    view.apply_style_conversion(bold_red);
    view.Undo();
    // Undoing joined the split texts again, so the touched items are "two" and "three". Redoing
    // splits them into "one", "tw", "o", "thr", "ee", where the touched ones are items 2 and 3;
    // that is why the texts are compared below.
    EXPECT_EQ(undo.touched_first(), 1);
    EXPECT_EQ(undo.touched_last(), 2);
    view.Redo();
    EXPECT_EQ(doc.item_text(undo.touched_first()), "o");
    EXPECT_EQ(doc.item_text(undo.touched_last()), "thr");
}

TEST_F(RtEditTest, ClearingTheListsAndTheDocument)
{
    doc.add_text("ab", plain, normal);
    view.format();
    caret_at(2);
    view.InsertTextW("x");
    // Unlike typed keystrokes, two InsertTextW calls make two entries, so one undo takes back only
    // "y".
    view.InsertTextW("y");
    view.Undo();
    undo.clear(RtUndoListKind::undo);
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(redo_count(), 1);
    // With the undo list empty this changes nothing, and "x" can no longer be taken back.
    view.Undo();
    EXPECT_EQ(text_of(doc), "axb");
    doc.clear();
    EXPECT_EQ(redo_count(), 0);
}

// --------------------------------------------------------------------------
// Changes made while recording is suspended.

TEST_F(RtEditTest, EntriesMoveWithChangesMadeWhileRecordingIsSuspended)
{
    doc.add_text("top", plain, normal);
    doc.add_text("hello", plain, normal);
    doc.add_text("end", plain, normal);
    view.format();
    caret_at(10);
    view.InsertTextW(" world");
    caret_at(22);
    view.InsertTextW("!");
    EXPECT_EQ(text_of(doc), "top\nhello world\nend!");

    undo.begin_ignore(RtUndoListKind::undo);
    caret_at(4);
    // "A", the break and "B" take three units and the control below takes one, so the places of
    // both entries move by 4; the one for " world" goes from 10 to 14.
    view.InsertTextW("A\nB");                                       // before both entries
    view.insert_control("m", named_control("c"), RtVAlign::middle); // between them
    caret_at(1);
    view.apply_style_conversion(big);
    select(1, 3);
    view.apply_style_conversion(big); // styles alone
    undo.end_ignore(RtUndoListKind::undo);
    ASSERT_EQ(undo_count(), 2);
    EXPECT_EQ(text_of(doc), "topA\nBm\nhello world\nend!");

    view.Undo();
    EXPECT_EQ(text_of(doc), "topA\nBm\nhello world\nend");
    view.Undo();
    EXPECT_EQ(text_of(doc), "topA\nBm\nhello\nend");
    // The style set while recording was suspended belongs to no entry, so it outlives both undos.
    EXPECT_EQ(doc.item_style(0), big);
    view.Redo();
    view.Redo();
    EXPECT_EQ(text_of(doc), "topA\nBm\nhello world\nend!");
    expect_well_formed(doc);
    expect_layout_current(view);
}

TEST_F(RtEditTest, AControlRemovedWhileSuspendedLeavesItsInsertionUndoable)
{
    // The way an AI result bar dissolves: recorded in, quietly taken out.
    doc.add_text("ab", plain, normal);
    view.format();
    caret_at(2);
    // QPointer turns null when the widget is deleted, which lets the test see below that the
    // control did not live on in the history.
    QPointer<QWidget> bar = named_control("bar");
    view.insert_control("![aic:k]", bar, RtVAlign::bottom);
    caret_at(4);
    view.InsertTextW("!");
    undo.begin_ignore(RtUndoListKind::undo);
    // The control is the unit from 2 to 3. Removing it moves the entry for "!" from 4 to 3 and
    // shrinks the range of the insertion entry to length 0, so that entry stays in the list but
    // has nothing left to take out.
    select(2, 3);
    view.DeleteSelection(false);
    undo.end_ignore(RtUndoListKind::undo);
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(dump(doc), "¶0 0'ab!'");

    view.Undo();
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    view.Undo();
    // This undo used up the emptied insertion entry. It still counts as a step, which is why two
    // redos are needed to bring "!" back.
    EXPECT_EQ(dump(doc), "¶0 0'ab'");
    view.Redo();
    view.Redo();
    EXPECT_EQ(dump(doc), "¶0 0'ab!'");
}

TEST_F(RtEditTest, TheRedoListFollowsChangesMadeAfterAnUndo)
{
    doc.add_text("abc", plain, normal);
    view.format();
    caret_at(4);
    view.InsertTextTyping("X");
    view.Undo();
    // The way the re-parse after an undo runs: not recorded, redo kept.
    undo.begin_ignore(RtUndoListKind::undo);
    // "Q" and the break add two units in front of the waiting "X", so its place goes from 4 to 6,
    // behind "abc" in the second paragraph.
    caret_at(1);
    view.InsertTextW("Q\n");
    undo.end_ignore(RtUndoListKind::undo);
    ASSERT_EQ(redo_count(), 1);
    view.Redo();
    EXPECT_EQ(text_of(doc), "Q\nabcX");
    view.Undo();
    EXPECT_EQ(text_of(doc), "Q\nabc");
}

TEST_F(RtEditTest, AnEntryThatASuspendedChangeCutsIntoIsDroppedNotReplayed)
{
    doc.add_text("abc", plain, normal);
    doc.add_text("def", plain, normal);
    view.format();
    caret_at(1);
    view.InsertTextW("1");
    caret_at(7);
    view.InsertTextW("X"); // "dXef"
    undo.begin_ignore(RtUndoListKind::undo);
    // The change runs from 3 to 8, while "X" covers 7 to 8: it starts outside that range and ends
    // inside it, so it cannot be passed on to older entries. The entry for "1" is untouched by the
    // deletion but is older, so it goes too.
    select(3, 8); // from inside "1abc" into the middle of "dXef"
    view.DeleteSelection(false);
    undo.end_ignore(RtUndoListKind::undo);
    EXPECT_EQ(text_of(doc), "1aef");
    EXPECT_EQ(undo_count(), 0);
    view.Undo();
    EXPECT_EQ(text_of(doc), "1aef");
}

TEST_F(RtEditTest, WhileTheRedoListIgnoresUndoneEntriesAreDropped)
{
    doc.add_text("ab", plain, normal);
    doc.add_text("cd", plain, normal);
    view.format();
    caret_at(3);
    view.InsertTextW("X");
    caret_at(7);
    view.InsertTextW("Y");
    view.Undo(); // "Y" waits for redo
    // The undone "X" is not kept for redo, so the waiting entry has to follow its removal: the
    // place of "Y" drops from 7 to 6, the end of "cd".
    undo.begin_ignore(RtUndoListKind::redo);
    view.Undo();
    undo.end_ignore(RtUndoListKind::redo);
    EXPECT_EQ(text_of(doc), "ab\ncd");
    ASSERT_EQ(redo_count(), 1);
    view.Redo(); // "Y" still goes where it belongs, without "X"
    EXPECT_EQ(text_of(doc), "ab\ncdY");
}

// --------------------------------------------------------------------------
// A long random run.

namespace {

// Makes random edits through the view's public calls, driven by a seeded generator. The order of
// the picks decides the whole run, so adding, removing or reordering one changes everything after
// it. The view and its document are held by reference and must outlive the editor.
class RandomEditor
{
public:
    RandomEditor(HookedView &view, unsigned seed) : m_view(view), m_doc(view.document()), m_rng(seed) {}

    // Gives 0 to n - 1, both included, so n has to be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    void select_somewhere()
    {
        // Positions start at 1 because 0 lies in front of the first paragraph's start. Half the
        // time this is a bare caret; otherwise the end lies up to 11 units further on, cut off at
        // the end of the document.
        const int last = last_pos(m_doc);
        const int a = 1 + pick(last);
        const int b = pick(2) ? a : std::min(last, a + pick(12));
        RtPosition pa = pos_to_item(m_doc, a), pb = pos_to_item(m_doc, b);
        // Half the selections run backwards, so the edits also meet an anchor behind the caret.
        if (pick(2))
            std::swap(pa, pb);
        m_doc.set_selection(pa, pb);
    }

    QString some_text()
    {
        // The parts include an empty paragraph, from the double break, and a character that takes
        // two UTF-16 units and must not be split.
        static const QStringList parts = {"a", "bc", " ", "\n", QString::fromUtf8("😀"), "xyz", "\n\n", "q"};
        QString s;
        for (int i = 1 + pick(3); i > 0; --i)
            s += parts[pick(parts.size())];
        return s;
    }

    // Picks among the items of one style, or gives -1 when there are none. Kind 0 is wider: it
    // takes items with a negative style, which are not text, as well as text in style 0.
    int some_object(int kind)
    {
        std::vector<int> found;
        for (int i = 0; i < m_doc.item_count(); ++i)
            if (m_doc.item_style(i) == kind || (kind == 0 && m_doc.item_style(i) < 0))
                found.push_back(i);
        return found.empty() ? -1 : found[pick(int(found.size()))];
    }

    void edit()
    {
        select_somewhere();
        // Typing and deleting at the caret have two cases each out of 15, so they come up twice as
        // often as the other edits.
        switch (pick(15)) {
        case 0:
        case 1:
            m_view.InsertTextTyping(pick(4) ? QString(QChar('a' + pick(26))) : QString::fromUtf8("😀"));
            break;
        case 2:
            m_view.InsertTextW(some_text(), pick(4) == 0);
            break;
        case 3:
            m_view.insert_para_break();
            break;
        case 4:
        case 5:
            m_view.delete_at_caret(pick(2));
            break;
        case 6:
            m_view.DeleteSelection(pick(2));
            break;
        case 7:
            m_view.apply_style_conversion(pick(6));
            break;
        case 8:
            m_view.apply_para_style(pick(3));
            break;
        case 9: {
            // One counter serves controls, tables and changed texts, so a dump shows which edit a
            // name came from.
            const int id = ++m_made;
            m_view.insert_control(QStringLiteral("m%1").arg(id),
                                  named_control(QStringLiteral("c%1").arg(id)),
                                  pick(2) ? RtVAlign::bottom : RtVAlign::middle);
            break;
        }
        case 10:
            m_view.insert_table_item(QStringLiteral("t%1").arg(++m_made), std::make_unique<RtTable>(1, 2), pick(3));
            break;
        case 11:
            if (m_doc.item_count() > 0)
                m_view.change_item_tag(pick(m_doc.item_count()),
                                       pick(3) ? QStringLiteral("g%1").arg(pick(4)) : QString());
            break;
        case 12: {
            int item = some_object(rt_item_control);
            if (item >= 0)
                m_view.resize_control(item, QSize(5 + pick(30), 5 + pick(30)));
            // The object is picked anew, so the size and the alignment may change on different
            // controls.
            item = some_object(rt_item_control);
            if (item >= 0)
                m_view.change_control_valign(item, pick(2) ? RtVAlign::bottom : RtVAlign::middle);
            break;
        }
        case 13: {
            int item = some_object(0);
            if (item >= 0)
                m_view.change_item_text(item, QStringLiteral("n%1").arg(++m_made));
            break;
        }
        case 14:
            // Falls through to a redo when there is nothing to undo, or on the toss of a coin;
            // with an empty redo list that does nothing.
            if (m_view.undo_lists().count(RtUndoListKind::undo) > 0 && pick(2))
                m_view.Undo();
            else
                m_view.Redo();
            break;
        }
    }

    // One of the edits may itself be an undo or redo, which closes the open group. Edits after it
    // then make entries of their own, and the end_group below finds no group to end.
    void grouped_edits()
    {
        m_view.undo_lists().begin_group(QStringLiteral("g%1").arg(pick(3)));
        for (int i = 1 + pick(3); i > 0; --i)
            edit();
        m_view.undo_lists().end_group();
    }

private:
    HookedView &m_view;
    RtDocument &m_doc;
    std::mt19937 m_rng;
    int m_made = 0;
};

// Twelve paragraphs of two texts each. Paragraphs 1, 5 and 9 also end in a control, and 3 and 8
// are followed by a table with its own paragraph style.
void build_random_start(RtDocument &doc)
{
    for (int i = 0; i < 12; ++i) {
        doc.add_text(QStringLiteral("para %1 ").arg(i), i % 3, i % 3);
        doc.add_text("tail", 1);
        if (i % 4 == 1)
            doc.add_control(QStringLiteral("m-%1").arg(i), named_control(QStringLiteral("k%1").arg(i)));
        if (i % 5 == 3)
            doc.add_table(QStringLiteral("t-%1").arg(i), std::make_unique<RtTable>(2, 1), block);
    }
}

} // namespace

// Everything here is recorded, so the two dumps must match exactly. About one step in ten is a
// group, which has to come back as a single entry.
TEST_F(RtEditTest, ThousandsOfRandomEditsUndoToTheStartAndRedoToTheEnd)
{
    build_random_start(doc);
    view.format();
    const QString start = dump(doc);
    RandomEditor editor(view, 20240601);
    for (int step = 0; step < 3000; ++step) {
        if (editor.pick(10) == 0)
            editor.grouped_edits();
        else
            editor.edit();
        // The costly checks run after steps 499, 999 and so on, six times in all, to catch damage
        // nearer to the edit that caused it.
        if (step % 500 == 499) {
            expect_well_formed(doc);
            expect_layout_current(view);
        }
    }
    const QString end = dump(doc);
    // Guards against a run that left almost no history, for which the comparisons below would
    // prove little.
    ASSERT_GT(undo_count(), 100);
    while (undo_count() > 0)
        view.Undo();
    EXPECT_EQ(dump(doc), start);
    expect_layout_current(view);
    while (redo_count() > 0)
        view.Redo();
    EXPECT_EQ(dump(doc), end);
    expect_layout_current(view);
}

// Unrecorded edits stay when the rest is undone, so the document cannot be compared with its
// start. What is checked is that it remains well formed and its layout current after undoing and
// redoing everything left.
TEST_F(RtEditTest, RandomEditsMixedWithUnrecordedOnesKeepTheDocumentWhole)
{
    build_random_start(doc);
    view.format();
    RandomEditor editor(view, 77);
    for (int step = 0; step < 1500; ++step) {
        // About one edit in eight is made with recording suspended. Entries it cuts into may be
        // dropped, so fewer can remain than were recorded.
        const bool quiet = editor.pick(8) == 0;
        if (quiet)
            undo.begin_ignore(RtUndoListKind::undo);
        editor.edit();
        if (quiet)
            undo.end_ignore(RtUndoListKind::undo);
    }
    expect_well_formed(doc);
    while (undo_count() > 0)
        view.Undo();
    expect_well_formed(doc);
    expect_layout_current(view);
    while (redo_count() > 0)
        view.Redo();
    expect_well_formed(doc);
    expect_layout_current(view);
}

} // namespace undo_test
