// Find and replace in the sheet editor, and search results shown inside the
// sheet: the engine's text search (case-insensitive, across the items of a
// paragraph, into table cells), replacements through the edit path (a table
// cell through its payload, the table item rebuilt), and content offsets
// mapped to places and highlights.

#include "editor/attachment_item.h"
#include "editor/content_offsets.h"
#include "editor/rv_editor.h"

#include "core/guid.h"
#include "core/threads.h"
#include "library/document_search.h"
#include "library/table.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <climits>

namespace editor_tables {
// The item of a table in the document, or -1 (editor_tables.cpp).
int table_item_of(const RtDocument &doc, const RtTable *table);
} // namespace editor_tables

namespace editor_find {

// Upper bound for the ranges reveal_search_ranges collects. Both of its collecting loops test it,
// so a very common word in a long sheet costs a bounded number of highlights; occurrences beyond
// the limit stay unmarked.
constexpr int MAX_REVEALED_RANGES = 2000;

int find_table_item(const RtDocument &doc, const RtTable *table)
{
    return editor_tables::table_item_of(doc, table);
}

// The phrase query of a matched text: in straight double quotes, inner
// quotes escaped.
QString find_phrase_query(QString text)
{
    // Quotes inside the text are escaped before the outer pair is added, so they can't end the
    // phrase early: say "hi" becomes "say \"hi\"".
    text.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace editor_find

using namespace editor_find;

// ---- Find ----

void TkqRVEditor::note_find_selection(int &start, int &end, bool &inverted)
{
    // Inside a table: the place after it.
    int table = -1, row = 0, col = 0;
    // Two table cases lead to the same place: a caret or selection inside an edited cell, and a
    // selected range of cells. Both note an empty selection, and inverted keeps the value the
    // caller gave it.
    if (!edited_cell(table, row, col))
        table = cell_range().valid() ? cell_range().table_item : -1;
    if (table >= 0)
        start = end = item_to_pos(table, 1);
    else
        get_sel_bounds(start, end, inverted);
}

bool TkqRVEditor::find_run(const QString &text, bool down, FindFrom from)
{
    RtDocument &doc = document();
    // The early return stands before begin_update, so the update opened below is closed on each
    // way out that follows.
    if (text.isEmpty() || doc.item_count() == 0)
        return false;
    begin_update(true);
    const int vscroll = vscroll_pos();
    const int caret_y = caret_doc_y();
    // The selection to put back when a search from an end finds nothing.
    int noted_start = 0, noted_end = 0;
    bool inverted = false;
    note_find_selection(noted_start, noted_end, inverted);
    // The search runs on from the current selection, so a search of the whole sheet first
    // collapses the selection to its very start or very end. With FindFrom::selection nothing is
    // moved.
    if (from == FindFrom::start)
        set_selection_bounds({0, doc.offset_before(0)}, {0, doc.offset_before(0)}, false, false);
    else if (from == FindFrom::end) {
        const int last = doc.item_count() - 1;
        set_selection_bounds({last, doc.offset_after(last)}, {last, doc.offset_after(last)}, false, false);
    }
    RtSearchOptions options;
    options.down = down;
    // The flag is up just for the search call and comes down straight after it, so the selection
    // moves further below run without it.
    m_force_check_caret_pos = true;
    const bool found = search_text(text, options);
    m_force_check_caret_pos = false;
    // A failed search from an end has already moved the selection, so the noted one is put back. A
    // failed search from the selection had moved nothing and needs no repair.
    if (!found && from != FindFrom::selection) {
        set_sel_bounds_no_scroll(noted_start, noted_end, true, inverted);
        deselect();
    }
    end_update(true);
    // Scrolling waits until the update is closed. Typewriter mode works from the caret height and
    // scroll position read before the search moved anything.
    if (typewriter_mode())
        apply_typewriter_pos(caret_y, vscroll, false);
    else
        make_cursor_visible(false);
    return found;
}

bool TkqRVEditor::find_start(const QString &text)
{
    return find_run(text, true, FindFrom::start);
}

bool TkqRVEditor::find_end(const QString &text)
{
    return find_run(text, false, FindFrom::end);
}

// On a miss the search wraps to the top, yet the result is still false even if the wrapped search
// selects a match. True therefore means a match further down, which replace() relies on to tell
// the two apart.
bool TkqRVEditor::find_next(const QString &text)
{
    if (find_run(text, true, FindFrom::selection))
        return true;
    find_start(text);
    return false;
}

// The mirror of find_next: it searches upwards, wraps to the end of the sheet on a miss, and
// returns false for a wrapped match too.
bool TkqRVEditor::find_prior(const QString &text)
{
    if (find_run(text, false, FindFrom::selection))
        return true;
    find_end(text);
    return false;
}

// ---- Replace ----

QString TkqRVEditor::find_selected_match(TkqTableItemInfo *&table, int &row, int &col, int &cell_offset)
{
    // The outputs are reset first. Afterwards a non-null table tells the caller that the match
    // lies in a cell and that row, col and cell_offset are valid; null means the match is in the
    // sheet's own text.
    table = nullptr;
    row = col = cell_offset = 0;
    int to_row = 0, to_col = 0, sel_start = 0;
    QString text;
    if (selected_table(table, row, col, to_row, to_col, text, sel_start)) {
        // Only text selected inside one cell is a match there.
        int t = -1, r = 0, c = 0;
        // A selected range of cells isn't a match. The empty string returned here differs from any
        // non-empty search text, so the callers' comparison fails without a special case.
        if (!edited_cell(t, r, c)) {
            table = nullptr;
            return QString();
        }
        RtPosition a, b;
        const RtDocument &cell = table->cell(row, col);
        cell.selection_bounds(a, b);
        // The cell's selection is turned into an offset in the cell's content, because
        // find_replace_in_cell works on the cell's stored text and not on item positions.
        cell_offset = content_offset_of(cell, a.item, a.offset);
        return text;
    }
    table = nullptr;
    return selected_text();
}

bool TkqRVEditor::find_replace_in_cell(TkqTableItemInfo *table, int row, int col, int cell_offset, const QString &text,
                                       const QString &replace_text, int &table_item, int &end_offset)
{
    RtDocument &doc = document();
    // table_item is an output as well: here the index of the old table, at the end the index of
    // the rebuilt one. On false the caller must not use it.
    table_item = find_table_item(doc, table);
    if (table_item < 0)
        return false;
    const QString markup = doc.item_text(table_item);
    if (!markup.startsWith(TABLE_PREFIX) || !markup.endsWith(QLatin1Char(']')))
        return false;
    // The payload is what lies between the prefix and the closing bracket. The change is made on
    // this decoded copy, so a return before replace_table_item leaves the sheet as it was.
    TkqTable decoded(markup.mid(TABLE_PREFIX.size(), markup.size() - TABLE_PREFIX.size() - 1));
    const QString cell = decoded.get_cell(row, col);
    // Searching from the selected offset picks the right one of several equal matches. In the cell
    // "cat cat" with offset 4, replacing "cat" by "dog" gives "cat dog" and an end_offset of 7.
    // The clamp keeps a stale offset within the text.
    const int from = std::clamp(cell_offset, 0, int(cell.size()));
    const int at = int(cell.indexOf(text, from, Qt::CaseInsensitive));
    if (at < 0)
        return false;
    decoded.set_cell(row, col, cell.left(at) + replace_text + cell.mid(at + text.size()));
    end_offset = at + int(replace_text.size());
    // The table returned here is the one to look up from now on. The index is read again from it,
    // and later steps work with that index and not with the pointer passed in.
    TkqTableItemInfo *made = replace_table_item(table_item, decoded.get_table_text());
    table_item = find_table_item(doc, made);
    return table_item >= 0;
}

bool TkqRVEditor::find_after_cell_replace(int table_item, int row, int col, int end_offset, const QString &text)
{
    RtDocument &doc = document();
    const RtTable *table = table_item >= 0 && table_item < doc.item_count() ? doc.item_table(table_item) : nullptr;
    if (!table)
        return false;
    // At least one column, so that row * cols + col still orders cells by row. With 3 columns, row
    // 1 and column 2 make 5, and a match in row 1, column 0 makes 3 and counts as earlier.
    const int cols = std::max(1, table->col_count());
    // The rebuilt table has no caret to continue from, so the search restarts in front of it and
    // walks over the matches that lie before the replacement.
    set_selection_bounds({table_item, 0}, {table_item, 0}, false, false);
    RtSearchOptions options;
    for (;;) {
        m_force_check_caret_pos = true;
        const bool found = search_text(text, options);
        m_force_check_caret_pos = false;
        if (!found) {
            // Nothing follows, neither in the table nor below it. The caret is left behind the
            // table, not on one of the earlier matches the loop passed over.
            set_selection_bounds({table_item, 1}, {table_item, 1}, false, false);
            return false;
        }
        TkqTableItemInfo *in = nullptr;
        int r = 0, c = 0, offset = 0;
        const QString selected = find_selected_match(in, r, c, offset);
        if (selected.compare(text, Qt::CaseInsensitive) != 0)
            return true; // the caller decides about a match that reads differently
        // Matches in earlier cells are passed over, and so are those in the same cell that begin
        // before end_offset. Without the second test, replacing "a" by "aa" would find its own
        // result again and replace_all would not end.
        if (in == table && (r * cols + c < row * cols + col || (r == row && c == col && offset < end_offset)))
            continue;
        return true;
    }
}

void TkqRVEditor::begin_replace_step()
{
    // A single replacement is an undo step of its own, however quickly the
    // next one follows; the replacements of one replace all share one step.
    begin_undo_group_with_id(QStringLiteral("replace"),
                             m_replace_all_group.isEmpty() ? new_guid_text(true) : m_replace_all_group);
}

void TkqRVEditor::end_replace_step()
{
    // Closes the group begin_replace_step opened. Callers do this after a failed replacement too,
    // so that a group isn't left open.
    end_undo_group_with_id();
}

bool TkqRVEditor::find_replace_text_match(const QString &replace_text)
{
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    // Matches inside an AI answer wait until the answer is kept: the search
    // does not rewrite a block behind its gate.
    if (!in_ai_confirm(start, end).isEmpty())
        return false;
    // The match is still selected, so the inserted text takes its place. A refused insert returns
    // false and is treated like a match that stays.
    if (!InsertTextW(replace_text))
        return false;
    // The new text may add or break markers, so the caret's paragraph is parsed again before the
    // next search looks at its items.
    restyle_caret_para(false);
    return true;
}

bool TkqRVEditor::replace(const QString &text, const QString &replace_text)
{
    if (text.isEmpty() || !isEnabled() || read_only())
        return false;
    TkqTableItemInfo *table = nullptr;
    int row = 0, col = 0, cell_offset = 0;
    QString selected = find_selected_match(table, row, col, cell_offset);
    // When the selection isn't a match, the search starts at the top of the sheet and not at the
    // caret. The text is compared again afterwards, which also covers a search that found nothing.
    if (selected.compare(text, Qt::CaseInsensitive) != 0) {
        find_start(text);
        selected = find_selected_match(table, row, col, cell_offset);
        if (selected.compare(text, Qt::CaseInsensitive) != 0)
            return false;
    }

    if (table) {
        int table_item = -1, end_offset = 0;
        begin_update();
        begin_replace_step();
        const bool done =
            find_replace_in_cell(table, row, col, cell_offset, text, replace_text, table_item, end_offset);
        if (done)
            update_without_check();
        end_replace_step();
        end_update(true);
        if (!done)
            return false;
        // The next match is looked for once the rebuilt table is in place;
        // a change in between, or the editor gone, calls it off.
        QPointer<TkqRVEditor> self(this);
        // The content is kept as a snapshot. As long as it's unchanged when the queued call runs,
        // table_item, row, col and end_offset still point at the same places.
        const QString content = get_content();
        TkqThread::dispatch_to_main_thread([self, content, table_item, row, col, end_offset, text] {
            if (!self || self->get_content() != content)
                return;
            self->begin_update(true);
            self->find_after_cell_replace(table_item, row, col, end_offset, text);
            self->end_update(true);
            self->make_cursor_visible(false);
        });
        return true;
    }

    int start, end;
    bool inverted;
    // The start is read before the insert, which moves the selection; the fallback below needs it.
    get_sel_bounds(start, end, inverted);
    begin_update();
    begin_replace_step();
    const bool done = find_replace_text_match(replace_text);
    if (done)
        update_without_check();
    end_replace_step();
    end_update(true);
    // When no match follows, find_next has wrapped to the top. After a replacement the caret is
    // then brought back behind the new text: start 10 and "dog" give 13. After a refused one,
    // wherever find_next ended stands.
    if (!find_next(text) && done)
        set_sel_bounds(start + int(replace_text.size()), start + int(replace_text.size()), true);
    return done;
}

int TkqRVEditor::replace_all(const QString &text, const QString &replace_text)
{
    RtDocument &doc = document();
    if (text.isEmpty() || doc.item_count() == 0 || !isEnabled() || read_only())
        return 0;
    begin_update();
    // The search passes over hidden text: folded list items open first.
    unfold_all_lists();
    // Noted after the lists are unfolded, so the position belongs to the text the replacements run
    // over.
    int noted_start = 0, noted_end = 0;
    bool inverted = false;
    note_find_selection(noted_start, noted_end, inverted);
    set_selection_bounds({0, doc.offset_before(0)}, {0, doc.offset_before(0)}, false, false);
    // While this id is set, begin_replace_step reuses it for each replacement, which makes them
    // one undo step.
    m_replace_all_group = new_guid_text(true);

    RtSearchOptions options;
    auto search = [&] {
        m_force_check_caret_pos = true;
        const bool found = search_text(text, options);
        m_force_check_caret_pos = false;
        return found;
    };
    // Past a match that stays: the caret to its end, the search from there.
    auto skip = [&] {
        RtPosition a, b;
        bool inv = false;
        selection_bounds(a, b, inv);
        int t = -1, r = 0, c = 0;
        // While a cell is being edited, the bounds are places within that cell and have to be set
        // through it, not on the sheet.
        if (edited_cell(t, r, c))
            set_cell_selection_bounds(t, r, c, b, b, false, false);
        else
            set_selection_bounds(b, b, false, false);
    };

    int replaced = 0;
    // INT_MAX stands for "no replacement in plain text yet" and keeps std::min simple; it turns
    // into -1 after the loop.
    int scan_from = INT_MAX;
    bool found = search();
    // Each branch ends with a search from behind the match it handled, replaced or not. That
    // forward movement is what ends the loop.
    while (found) {
        TkqTableItemInfo *in = nullptr;
        int r = 0, c = 0, offset = 0;
        const QString selected = find_selected_match(in, r, c, offset);
        if (selected.compare(text, Qt::CaseInsensitive) != 0) {
            skip();
            found = search();
            continue;
        }
        if (in) {
            int table_item = -1, end_offset = 0;
            begin_replace_step();
            const bool done = find_replace_in_cell(in, r, c, offset, text, replace_text, table_item, end_offset);
            end_replace_step();
            if (done) {
                ++replaced;
                // The search in there runs on past the table, so false means that the rest of the
                // sheet holds no match either and the loop may stop.
                found = find_after_cell_replace(table_item, r, c, end_offset, text);
            } else {
                skip();
                found = search();
            }
            continue;
        }
        int start, end;
        get_sel_bounds(start, end, inverted);
        begin_replace_step();
        const bool done = find_replace_text_match(replace_text);
        end_replace_step();
        if (done) {
            ++replaced;
            // The re-style reached back to the paragraph before the caret's.
            const int para = doc.para_of_item(std::max(0, caret_item()));
            const int first = doc.para_first_item(std::max(0, para - 1));
            // The earliest place touched by a re-style is kept across the whole run and handed to
            // m_last_scan_pos at the end.
            scan_from = std::min(scan_from, item_to_pos(first, doc.offset_before(first)));
            const int after = start + int(replace_text.size());
            set_sel_bounds_no_scroll(after, after, true);
        } else {
            // A match that was refused stays as it is. The caret goes to its end so that the next
            // search doesn't stop at it again.
            set_sel_bounds_no_scroll(end, end, true);
        }
        found = search();
    }

    // Cleared so that a later single replacement gets an undo id of its own again.
    m_replace_all_group.clear();
    m_last_scan_pos = scan_from == INT_MAX ? -1 : scan_from;
    if (replaced > 0)
        update_without_check();
    end_update(true);
    // Shorter replacements may have left the sheet ending before the noted start, so the caret
    // goes no further than the last position.
    const int back = std::min(noted_start, get_last_pos());
    set_sel_bounds(back, back, true);
    return replaced;
}

// ---- Content offsets and search results ----

RtPosition TkqRVEditor::position_of_content_offset(int offset)
{
    const RtDocument &doc = document();
    const int count = doc.item_count();
    if (count == 0)
        return RtPosition();
    // Content offsets count a paragraph break as one character. For the paragraphs "ab" and "cd",
    // offset 2 is the end of the first and offset 3 the start of the second.
    int running = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && doc.is_para_start(i))
            ++running;
        const int len = int(doc.item_text(i).size());
        // The end of an object is the place before what follows it in its
        // paragraph, or after it at the paragraph's end.
        const bool object_end = !doc.is_text_item(i) && running + len == offset;
        // An offset on the border of two text items stays at the end of the earlier one. Only an
        // object passes its end on to a following item in the same paragraph.
        if (running + len < offset || (object_end && i + 1 < count && !doc.is_para_start(i + 1))) {
            running += len;
            continue;
        }
        unfold_hiding_paras(i);
        // An object has no places inside it: an offset within its markup gives the place before
        // it, one at its end the place after it.
        if (!doc.is_text_item(i))
            return RtPosition{i, object_end && len > 0 ? doc.offset_after(i) : doc.offset_before(i)};
        return RtPosition{i, doc.offset_before(i) + std::clamp(offset - running, 0, len)};
    }
    // Offsets beyond the content land at the end of the last item.
    const int last = count - 1;
    return RtPosition{last, doc.offset_after(last)};
}

void TkqRVEditor::unfold_hiding_paras(int item)
{
    const RtDocument &doc = document();
    unfold_para_if_folded(item);
    // A folded list item higher up hides it: open the nearest until it shows.
    for (int para = doc.para_of_item(item); para >= 0 && doc.item_style(item) == STYLE_HIDDEN;) {
        int folded = para;
        while (folded >= 0 && !is_para_folded(doc.para_first_item(folded)))
            --folded;
        // No folded paragraph above explains the hidden style, so the search for one ends here.
        if (folded < 0)
            break;
        unfold_list_item(doc.para_first_item(folded), READ_LEVEL, true);
        // Going on above the paragraph just opened makes each pass start higher, so the loop ends
        // even if the item stays hidden.
        para = folded - 1;
    }
}

void TkqRVEditor::select_source_range(int start, int count)
{
    if (document().item_count() == 0)
        return;
    // A negative start is raised to 0, while the end is still counted from the start as given:
    // start -2 and count 5 select the first three characters. A count of 0 or less gives just a
    // caret.
    const RtPosition a = position_of_content_offset(std::max(0, start));
    const RtPosition b = count > 0 ? position_of_content_offset(start + count) : a;
    m_force_check_caret_pos = true;
    set_selection_bounds(a, b, false, true, true);
    m_force_check_caret_pos = false;
    update();
}

void TkqRVEditor::reveal_search_ranges(const QList<TkqSearchRange> &ranges, const QStringList &texts, bool at_top)
{
    clear_search_highlights();
    const QString content = get_content();
    const int n = int(std::min(ranges.size(), texts.size()));

    // Each text's occurrences, searched once.
    QHash<QString, QList<TkqSearchRange>> occurrences;
    // The reference points into the hash, and a later insert may move its entries. A result has to
    // be used up before the next call with another text.
    auto occurrences_of = [&](const QString &text) -> const QList<TkqSearchRange> & {
        auto it = occurrences.find(text);
        if (it == occurrences.end()) {
            const TkqSearchQuery query(find_phrase_query(text));
            const TkqSearchDocument found(content, query, 0);
            it = occurrences.insert(text, found.source_ranges);
        }
        return *it;
    };

    QList<TkqSearchRange> taken;
    QSet<QString> seen;
    for (int i = 0; i < n && taken.size() < MAX_REVEALED_RANGES; ++i) {
        const QString &text = texts[i];
        if (text.isEmpty())
            continue;
        if (at_top) {
            // The phrase search ignores case: one text in any case is enough.
            const QString folded = text.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            for (const TkqSearchRange &r : occurrences_of(text)) {
                if (taken.size() >= MAX_REVEALED_RANGES)
                    break;
                taken.append(r);
            }
            continue;
        }
        const TkqSearchRange &want = ranges[i];
        // A range that still reads exactly like its text is taken as it stands. Otherwise the text
        // is searched for again below and the nearest occurrence stands in for it.
        if (want.start >= 0 && want.count > 0 && QStringView(content).mid(want.start, want.count) == text) {
            taken.append(want);
            continue;
        }
        const QList<TkqSearchRange> &all = occurrences_of(text);
        // The first range fixes the area and later ones are looked for near it. With a target of
        // 50 and occurrences at 10 and 60, the one at 60 wins; at equal distance the earlier in
        // the list stays.
        const qint64 target = taken.isEmpty() ? want.start : taken.first().start;
        const TkqSearchRange *best = nullptr;
        qint64 best_distance = 0;
        for (const TkqSearchRange &r : all) {
            const qint64 distance = std::abs(qint64(r.start) - target);
            if (!best || distance < best_distance) {
                best = &r;
                best_distance = distance;
            }
        }
        if (best)
            taken.append(*best);
    }
    // With at_top set, the view still goes to the top even if nothing was found to highlight.
    if (!at_top && taken.isEmpty())
        return;

    // Placing the caret can unfold paragraphs, so it comes before the items are counted and their
    // indexes used as highlight keys.
    select_source_range(at_top ? 0 : taken.first().start, 0);

    // Item starts in content offsets, then every range spread over the text
    // items it overlaps.
    const RtDocument &doc = document();
    const int count = doc.item_count();
    // Uses the counting of position_of_content_offset, one for each paragraph break, so the ranges
    // and these starts share one scale.
    std::vector<int> starts(size_t(count), 0);
    int running = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && doc.is_para_start(i))
            ++running;
        starts[size_t(i)] = running;
        running += int(doc.item_text(i).size());
    }
    for (const TkqSearchRange &r : taken) {
        const int r_end = r.start + r.count;
        // Finds the last item that starts at or before the range. With starts 0, 3, 8 and a range
        // from 4 to 10 the walk begins at item 1; if that item ends at 7, it gets (1, 3) and item
        // 2 gets (0, 2).
        int i = int(std::upper_bound(starts.begin(), starts.end(), r.start) - starts.begin()) - 1;
        for (i = std::max(0, i); i < count && starts[size_t(i)] < r_end; ++i) {
            if (!doc.is_text_item(i))
                continue;
            const int is = starts[size_t(i)], ie = is + int(doc.item_text(i).size());
            const int from = std::max(is, int(r.start)), to = std::min(ie, r_end);
            if (from < to)
                m_search_highlights[i].append(qMakePair(from - is, to - from));
        }
    }

    // Otherwise the found place is put at half the height of the view, or as near as the top of
    // the sheet allows.
    if (at_top)
        set_vscroll_pos(get_should_top_vscrollpos());
    else
        set_vscroll_pos(std::max(0, caret_doc_y() - height() / 2));
    update();
}
