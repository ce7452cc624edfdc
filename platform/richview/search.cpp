// Text search: paragraph by paragraph over the visible items (a match may
// run across items of one paragraph), and through the cells of tables.

#include "platform/richview/document.h"
#include "platform/richview/document_internal.h"
#include "platform/richview/table.h"
#include "platform/richview/view.h"

namespace {

bool word_char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

// Looks for the nearest match from a position on, down or up, without wrapping around. False has
// two meanings: nothing was found, or table_met returned true and stopped the walk, in which case
// the callback's owner holds the match and start and end are untouched.
bool RtDocument::find_text(const QString &text, RtPosition from, const RtSearchOptions &options, RtPosition &start,
                           RtPosition &end, const std::function<bool(int table_item)> &table_met) const
{
    if (text.isEmpty() || m_paras.empty())
        return false;
    const Qt::CaseSensitivity cs = options.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int n = int(text.size());
    const bool down = options.down;
    const bool from_edge = from.item < 0 || from.item >= item_count();
    const int first_para = from_edge ? (down ? 0 : para_count() - 1) : para_of_item(from.item);

    for (int pi = first_para; pi >= 0 && pi < para_count(); pi += down ? 1 : -1) {
        const int first = m_paras[pi].first_item;
        if (m_items[first].style == rt_item_table) {
            // Searched when the walk enters it, not when it starts beside it
            // on the far side.
            bool enters = from_edge || pi != first_para || from.offset == (down ? 0 : 1);
            if (enters && table_met && table_met(first))
                return false;
            continue;
        }
        ParaMap map(*this, pi);
        // The raw text of the visible items; objects stay U+FFFC.
        QString s = map.text;
        for (int i = first; i <= map.last(); ++i)
            if (map.start_of(i) >= 0 && m_items[i].style >= 0)
                s.replace(map.start_of(i), m_items[i].text.size(), m_items[i].text);
        const int L = int(s.size());
        // Only the first paragraph starts at the given position; later ones are searched from
        // their near end.
        const int k0 = from_edge || pi != first_para ? (down ? 0 : L) : index_of(map, from);

        auto item_holding = [&](int index) {
            for (int i = first; i <= map.last(); ++i) {
                int st = map.start_of(i);
                if (st >= 0 && index >= st && index < st + (m_items[i].style >= 0 ? int(m_items[i].text.size()) : 1))
                    return i;
            }
            return -1;
        };
        // Looks at the characters on both sides of the match, so "cat" is refused in "concat"
        // because of the n before it. Without multi_item the first and last characters must lie in
        // one item.
        auto acceptable = [&](int idx) {
            if (options.whole_word && ((idx > 0 && word_char(s[idx - 1])) || (idx + n < L && word_char(s[idx + n]))))
                return false;
            return options.multi_item || item_holding(idx) == item_holding(idx + n - 1);
        };

        int idx;
        if (down) {
            idx = int(s.indexOf(text, k0, cs));
            // Steps on by one character, not by n, so a match overlapping a refused one is still
            // tried.
            while (idx >= 0 && !acceptable(idx))
                idx = int(s.indexOf(text, idx + 1, cs));
        } else {
            // The match has to end at or before k0, so it starts no later than k0 - n. A negative
            // start makes lastIndexOf count from the end of the text, which would find matches
            // past the caret; both guards here keep it out.
            idx = k0 - n >= 0 ? int(s.lastIndexOf(text, k0 - n, cs)) : -1;
            while (idx >= 0 && !acceptable(idx))
                idx = idx > 0 ? int(s.lastIndexOf(text, idx - 1, cs)) : -1;
        }
        if (idx < 0)
            continue;
        int a = item_holding(idx), b = item_holding(idx + n - 1);
        // With a text item starting at index 3 of the paragraph and a match at 5, the offset is 1
        // + 2 = 3.
        start = RtPosition{a, offset_before(a) + (idx - map.start_of(a))};
        end = RtPosition{b, offset_before(b) + (idx + n - map.start_of(b))};
        return true;
    }
    return false;
}

bool RtView::search_text(const QString &text, const RtSearchOptions &options)
{
    ensure_formatted();
    if (text.isEmpty() || m_doc.item_count() == 0)
        return false;
    const bool down = options.down;
    const Qt::CaseSensitivity cs = options.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;

    // Where to start in the caret's document: beside the selection, past it
    // when it is itself a match.
    RtDocument &data = caret_data();
    RtPosition from = data.selection_caret();
    if (options.smart_start && data.has_selection()) {
        RtPosition s, e;
        data.selection_bounds(s, e);
        bool is_match = data.plain_text(s, e).compare(text, cs) == 0;
        // Going down, a selection that is itself a match is left from its end and any other is
        // searched from its start; going up it is the reverse, so repeated calls move on instead
        // of finding the same match.
        from = down == is_match ? e : s;
    }

    auto select_match = [this](int table_item, int row, int col, RtPosition s, RtPosition e) {
        RtCaretChange change;
        change.check_position = true;
        if (table_item < 0) {
            leave_cell();
            m_doc.set_selection(s, e);
        } else {
            enter_cell(table_item, row, col);
            m_cell_range = RtCellRange();
            caret_data().set_selection(s, e);
        }
        caret_changed(change);
    };

    // The cells of a table in reading order (or backwards), starting after
    // (or before) a cell; the first match wins.
    int found_table = -1, found_row = -1, found_col = -1;
    RtPosition found_s, found_e;
    auto search_cells = [&](int table_item, int after_index) {
        const RtTable *table = m_doc.item_table(table_item);
        if (!table)
            return false;
        // Cells are numbered row by row: with 3 columns, index 7 is row 2, column 1. A table
        // without columns gives count 0, so the division is not reached.
        const int count = table->row_count() * table->col_count();
        int i = after_index < 0 ? (down ? 0 : count - 1) : after_index + (down ? 1 : -1);
        for (; i >= 0 && i < count; i += down ? 1 : -1) {
            int r = i / table->col_count(), c = i % table->col_count();
            if (table->cell(r, c).find_text(text, RtPosition(), options, found_s, found_e)) {
                found_table = table_item;
                found_row = r;
                found_col = c;
                return true;
            }
        }
        return false;
    };

    RtPosition root_from = from;
    int t, r, c;
    // Inside a cell the search goes on in three steps: the rest of the cell, the cells past it,
    // then the document beyond the table.
    if (edited_cell(t, r, c)) {
        RtPosition s, e;
        if (data.find_text(text, from, options, s, e)) {
            select_match(t, r, c, s, e);
            return true;
        }
        const RtTable *table = m_doc.item_table(t);
        if (search_cells(t, r * table->col_count() + c)) {
            select_match(found_table, found_row, found_col, found_s, found_e);
            return true;
        }
        // Offset 1 going down (0 going up) is the table's far side, which find_text does not
        // enter, so its cells are not searched again.
        root_from = RtPosition{t, down ? 1 : 0};
    } else if (m_cell_range.valid()) {
        root_from = RtPosition{m_cell_range.table_item, down ? 1 : 0};
    }

    RtPosition s, e;
    bool in_root =
        m_doc.find_text(text, root_from, options, s, e, [&](int table_item) { return search_cells(table_item, -1); });
    if (in_root) {
        select_match(-1, -1, -1, s, e);
        return true;
    }
    // A match in a cell comes back as false from find_text, with its place left in the found
    // variables.
    if (found_table >= 0) {
        select_match(found_table, found_row, found_col, found_s, found_e);
        return true;
    }
    return false;
}
