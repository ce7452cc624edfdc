// The paragraph index against the walk over every item it replaces: after
// each edit, undo and redo, every item start, paragraph start, position
// lookup and the full text must be what walking the document gives.

#include "editing_fixture.h"

#include <random>

namespace para_index_test {

using rt_test::block;
using rt_test::bold_red;
using rt_test::hanging;
using rt_test::normal;
using rt_test::plain;
using rt_test::text_of;

// Item start positions (0-based, an LF before every paragraph) by walking.
std::vector<int> walked_starts(const RtDocument &doc)
{
    // The result has one entry more than there are items: the last is the total length, so
    // starts[n] can be read even for an empty document, where it is 0. In the test sample "ab"
    // starts at 0, "cd" at 3 (one LF and two letters), the empty item at 5 and "efg" at 6.
    std::vector<int> out;
    int pos = 0;
    for (int i = 0; i < doc.item_count(); ++i) {
        out.push_back(pos);
        pos += (doc.is_para_start(i) ? 1 : 0) + doc.item_length(i);
    }
    out.push_back(pos);
    return out;
}

RtPosition walked_pos_to_item(const RtDocument &doc, int remaining)
{
    // Starting at item 0 keeps the paragraph index out of this lookup, which is what makes it a
    // reference.
    return pos_to_item_from(doc, 0, remaining);
}

// Returns a description of the first difference, or an empty string.
std::string index_mismatch(const RtDocument &doc)
{
    const std::vector<int> starts = walked_starts(doc);
    const int n = doc.item_count();
    // The loop runs to n inclusive: item_start_pos must also take the index one past the last item
    // and give the total length there.
    for (int i = 0; i <= n; ++i)
        if (doc.item_start_pos(i) != starts[i])
            return "item_start_pos(" + std::to_string(i) + ") " + std::to_string(doc.item_start_pos(i)) +
                   " != " + std::to_string(starts[i]);
    for (int p = 0; p < doc.para_count(); ++p)
        if (doc.para_start_pos(p) != starts[doc.para_first_item(p)])
            return "para_start_pos(" + std::to_string(p) + ")";
    // One past the last paragraph is a legal argument as well, and gives the same end.
    if (doc.para_start_pos(doc.para_count()) != starts[n])
        return "end position";
    // The paragraph a position falls in, found by walking the starts; and
    // in small documents the walk over all items as well.
    int para = 0;
    // Position 0 and two positions beyond the end are included, so both lookups must also agree on
    // values that no item holds.
    for (int pos = 0; pos <= starts[n] + 2; ++pos) {
        const RtPosition fast = pos_to_item(doc, pos);
        // Strictly less, because a position equal to the next paragraph's start still belongs to
        // the end of this one. In the sample the second paragraph starts at 5: position 5 is after
        // "cd" and position 6 is in the empty item. As pos only grows, para never has to go back.
        while (para + 1 < doc.para_count() && starts[doc.para_first_item(para + 1)] < pos)
            ++para;
        // An empty document must give a default RtPosition. From 60 items on, the walk starts at
        // the paragraph's first item with the position made relative to it, since a walk from item
        // 0 for each position would grow with the square of the document.
        const RtPosition slow =
            n == 0   ? RtPosition()
            : n < 60 ? walked_pos_to_item(doc, pos)
                     : pos_to_item_from(doc, doc.para_first_item(para), pos - starts[doc.para_first_item(para)]);
        if (!(fast == slow))
            return "pos_to_item(" + std::to_string(pos) + ") item " + std::to_string(fast.item) + " offset " +
                   std::to_string(fast.offset) + ", walk: item " + std::to_string(slow.item) + " offset " +
                   std::to_string(slow.offset);
    }
    for (int i = 0; i < n; ++i)
        for (int off = doc.offset_before(i); off <= doc.offset_after(i); ++off) {
            // Several offsets can share a position: the end of "ab" (start 0, offset 3) and the
            // beginning of "cd" (start 3, offset 1, less 1 for not starting a paragraph) are both
            // 3. Items that are not text get one more, as their offsets count from one lower.
            const int pos = item_to_pos(doc, i, off);
            const int want = starts[i] + off - (doc.is_para_start(i) ? 0 : 1) + (doc.is_text_item(i) ? 0 : 1);
            if (pos != want)
                return "item_to_pos(" + std::to_string(i) + ", " + std::to_string(off) + ")";
        }
    if (doc.full_text() != text_of(doc))
        return "full_text \"" + doc.full_text().toStdString() + "\" != \"" + text_of(doc).toStdString() + "\"";
    // Empty means equal; the tests compare with "" so that a failure prints the description.
    return {};
}

class ParaIndexTest : public rt_test::RtEditTest
{
protected:
    // The positions of a sample: "ab" bold "cd" | "" | "efg" <control> "h"
    // | table | "ij"
    void build_sample()
    {
        doc.add_text("ab", plain, normal);
        // Without a paragraph style the item continues the current paragraph, so its start has no
        // LF of its own.
        doc.add_text("cd", bold_red);
        doc.add_text("", plain, normal);
        doc.add_text("efg", plain, hanging);
        doc.add_control("m1", rt_test::named_control("c1"));
        doc.add_text("h", plain);
        // Each cell is a document with its own index; the outer one sees the table as a single
        // item.
        auto table = std::make_unique<RtTable>(1, 2);
        table->cell(0, 0).add_text("x", plain, normal);
        table->cell(0, 1).add_text("yz", plain, normal);
        doc.add_table("tbl", std::move(table), block);
        doc.add_text("ij", plain, normal);
        view.format();
    }
};

// What an edit does, at an absolute position (1-based) or a range.
struct IndexStep {
    const char *what;
    int from;
    // Equal to from for a bare caret; values past the end are cut to the last position when the
    // step runs.
    int to;
    std::function<void(RtView &)> edit;
};

TEST_F(ParaIndexTest, EditsUndoAndRedoKeepTheIndexEqualToTheWalk)
{
    build_sample();
    ASSERT_EQ(index_mismatch(doc), "");
    // Taken before any edit. The step that types at the end adds 2 to it because the two steps
    // before it insert one character each.
    const int end = last_pos(doc);
    // The order matters, as each position refers to the text left by the steps before. After "S"
    // and "M" the first paragraph is "SabMcd"; the split at 3 leaves "Sa" and "bMcd", and 4 is
    // then the start of the second, where backspace joins them again.
    const std::vector<IndexStep> steps = {
        {"type at the start", 1, 1, [](RtView &v) { v.InsertTextTyping("S"); }},
        {"type mid-paragraph", 4, 4, [](RtView &v) { v.InsertTextTyping("M"); }},
        {"type at the end", end + 2, end + 2, [](RtView &v) { v.InsertTextTyping("E"); }},
        {"split a paragraph", 3, 3, [](RtView &v) { v.insert_para_break(); }},
        {"join by backspace at a paragraph start", 4, 4, [](RtView &v) { v.delete_at_caret(true); }},
        {"join by delete at a paragraph end", 6, 6, [](RtView &v) { v.delete_at_caret(false); }},
        {"delete across paragraphs and the control", 3, 12, [](RtView &v) { v.delete_at_caret(false); }},
        {"paste lines", 2, 2, [](RtView &v) { v.InsertTextW("one\ntwo\n\nthree"); }},
        {"a table mid-paragraph",
         5,
         5,
         [](RtView &v) { v.insert_table_item("t2", std::make_unique<RtTable>(1, 1), block); }},
        {"a control", 2, 2, [](RtView &v) { v.insert_control("m2", rt_test::named_control("c2"), RtVAlign::bottom); }},
        {"new markup for an object",
         1,
         1,
         [](RtView &v) {
             RtDocument &d = v.document();
             // The object is looked up when the step runs, since earlier steps have moved the item
             // indexes.
             for (int i = 0; i < d.item_count(); ++i)
                 if (!d.is_text_item(i)) {
                     v.change_item_text(i, "a much longer markup");
                     break;
                 }
         }},
        {"restyle a range", 2, 9, [](RtView &v) { v.apply_style_conversion(bold_red); }},
        {"delete everything", 1, 1000, [](RtView &v) { v.delete_at_caret(false); }},
        {"type into the empty document", 1, 1, [](RtView &v) { v.InsertTextTyping("z"); }},
    };
    std::vector<QString> texts = {text_of(doc)};
    QString held; // a result kept by a caller makes full_text copy instead of patching
    for (size_t i = 0; i < steps.size(); ++i) {
        const IndexStep &s = steps[i];
        const int last = last_pos(doc);
        select(std::min(s.from, last), std::min(s.to, last));
        s.edit(view);
        EXPECT_EQ(index_mismatch(doc), "") << s.what;
        // The string kept after an odd step still shares its data when the next step edits, so
        // that edit meets a shared text and the one after it an unshared one.
        if (i % 2)
            held = doc.full_text();
        texts.push_back(text_of(doc));
    }
    // One step need not be one undo record, so undo_count() ends the loop. Here i only alternates
    // between holding and not holding the text; it is unsigned, and its parity still alternates if
    // it passes zero.
    for (size_t i = steps.size(); undo_count() > 0;) {
        view.Undo();
        EXPECT_EQ(index_mismatch(doc), "") << "undo";
        if (i % 2)
            held = doc.full_text();
        --i;
    }
    EXPECT_EQ(text_of(doc), texts.front());
    while (redo_count() > 0) {
        view.Redo();
        EXPECT_EQ(index_mismatch(doc), "") << "redo";
    }
    EXPECT_EQ(text_of(doc), texts.back());
}

TEST_F(ParaIndexTest, ChangesWithoutUndoAndLoadingKeepTheIndex)
{
    build_sample();
    const QString before = doc.full_text();
    // The edit goes straight to the document, past the view. The item grows from 2 to 19
    // characters, so every later start must move by 17.
    doc.set_item_text(0, "a longer first item");
    EXPECT_EQ(index_mismatch(doc), "");
    doc.set_item_text(doc.item_count() - 1, "");
    EXPECT_EQ(index_mismatch(doc), "");
    // Appending after full_text was read: the new paragraph's LF counts.
    doc.add_text("more", plain, normal);
    // This run continues the paragraph, so it adds only its 9 characters, while "more" added 5
    // with its LF.
    doc.add_text(" and more", bold_red);
    EXPECT_EQ(index_mismatch(doc), "");
    EXPECT_NE(doc.full_text(), before);
    doc.clear();
    EXPECT_EQ(index_mismatch(doc), "");
    EXPECT_EQ(doc.full_text(), "");
    // With no items there is nothing to point at, and the lookup answers -1 rather than item 0.
    EXPECT_EQ(pos_to_item(doc, 1).item, -1);
    doc.add_text("again", plain, normal);
    EXPECT_EQ(index_mismatch(doc), "");
}

TEST_F(ParaIndexTest, AGivenFullTextIsTheCopyLaterEditsWriteInto)
{
    build_sample();
    const QString text = text_of(doc);
    doc.set_full_text(text + "x"); // not this document's: ignored
    EXPECT_EQ(doc.full_text(), text);
    doc.clear();
    build_sample();
    doc.set_full_text(text);
    // Read again without a change, it is the copy already held.
    const QString read = doc.full_text();
    EXPECT_EQ(read, text);
    // Equal pointers mean that both strings share one buffer, so the second read built nothing.
    EXPECT_EQ(doc.full_text().constData(), read.constData());
    EXPECT_EQ(index_mismatch(doc), "");
    // Here read still shares the document's text, so this edit starts from a string with another
    // holder.
    doc.set_item_text(3, "a longer third paragraph");
    EXPECT_EQ(index_mismatch(doc), "");
    select(2, 2);
    view.InsertTextTyping("T");
    EXPECT_EQ(index_mismatch(doc), "");
    select(3, 3);
    view.insert_para_break();
    EXPECT_EQ(index_mismatch(doc), "");
}

TEST_F(ParaIndexTest, EditsInATableCellKeepTheCellsIndexAndLeaveTheOuterOne)
{
    build_sample();
    int table_item = -1;
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.item_style(i) == rt_item_table)
            table_item = i;
    ASSERT_GE(table_item, 0);
    // The reference is used through all edits and undos below, so they must change this very
    // document and not put another in its place.
    RtDocument &cell = doc.item_table(table_item)->cell(0, 1);
    const QString outer = doc.full_text();
    auto in_cell = [&](int from, int to) {
        view.set_cell_selection_bounds(table_item, 0, 1, pos_to_item(cell, from), pos_to_item(cell, to), false, false);
    };
    in_cell(2, 2);
    view.InsertTextTyping("Q");
    EXPECT_EQ(index_mismatch(cell), "");
    in_cell(1, 1);
    view.InsertTextW("p\nq\nr");
    EXPECT_EQ(index_mismatch(cell), "");
    // The cell now holds "p", "q" and "ryQz"; 2 is the end of "p" and 5 the start of "ryQz", so
    // the range takes in "q" and both paragraph breaks.
    in_cell(2, 5);
    view.delete_at_caret(true);
    EXPECT_EQ(index_mismatch(cell), "");
    while (undo_count() > 0)
        view.Undo();
    EXPECT_EQ(index_mismatch(cell), "");
    EXPECT_EQ(text_of(cell), "yz");
    EXPECT_EQ(index_mismatch(doc), "");
    EXPECT_EQ(doc.full_text(), outer);
}

TEST_F(ParaIndexTest, ThousandsOfRandomEditsKeepTheIndex)
{
    build_sample();
    // A fixed seed repeats the same edits with the same standard library, so a reported step can
    // be reached again.
    std::mt19937 rng(2718);
    // Gives 0 to n - 1, and n must be at least 1; last_pos therefore has to be 1 or more even when
    // everything is deleted.
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // The emoji is two UTF-16 units in a QString and so counts as two positions.
    const QStringList parts = {"a", "bc", "\n", QString::fromUtf8("😀"), "\n\n", "xyz"};
    QString held;
    for (int step = 0; step < 2000; ++step) {
        const int last = last_pos(doc);
        const int a = 1 + pick(last);
        // Half of the steps use a caret, the others a range of up to 9 positions cut at the end.
        select(a, pick(2) ? a : std::min(last, a + pick(10)));
        switch (pick(9)) {
        case 0:
        case 1:
            view.InsertTextTyping(QString(QChar('a' + pick(26))));
            break;
        case 2:
            view.InsertTextW(parts[pick(int(parts.size()))] + parts[pick(int(parts.size()))]);
            break;
        case 3:
            view.insert_para_break();
            break;
        case 4:
        case 5:
            view.delete_at_caret(pick(2));
            break;
        case 6:
            if (pick(3) == 0)
                view.insert_table_item("t", std::make_unique<RtTable>(1, 1), block);
            else
                view.insert_control("m", rt_test::named_control("c"), RtVAlign::bottom);
            break;
        case 7:
            if (undo_count() > 0)
                view.Undo();
            break;
        case 8:
            if (redo_count() > 0)
                view.Redo();
            break;
        }
        if (pick(3) == 0)
            held = doc.full_text();
        const std::string mismatch = index_mismatch(doc);
        // Stops at the first mismatch, since later edits would only build on a wrong index.
        ASSERT_EQ(mismatch, "") << "step " << step;
    }
}

} // namespace para_index_test
