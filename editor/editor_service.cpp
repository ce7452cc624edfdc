// What the local service asks of a live editor: may it be read or changed
// now, may the caret be moved, and what is selected, in content offsets.

#include "editor/attachment_item.h"
#include "editor/content_offsets.h"
#include "editor/rv_editor.h"

// Answers whether the editor is free, whether its caret may be moved and what is selected, and
// sets a selection from outside. The navigation test builds on the busy test and adds typing locks
// and pending AI items. Both selection queries zero their results first, then turn item positions
// of the main document into content offsets; the offsets count only when the call returns true.
bool TkqRVEditor::service_busy() const
{
    if (m_in_ime || read_only() || !isEnabled())
        return true;
    // An input method's composition is still outside the document.
    return composing();
}

bool TkqRVEditor::service_navigation_ready() const
{
    return !service_busy() && !m_disable_typing && m_ai_confirms.empty() && m_ai_thinkings.empty();
}

bool TkqRVEditor::service_selection(int &start, int &count, bool &has_selection)
{
    start = count = 0;
    has_selection = false;
    const RtDocument &doc = document();
    // An empty sheet: no items, or its one empty paragraph.
    if (doc.item_count() == 0 || (doc.item_count() == 1 && doc.item_text(0).isEmpty()))
        return true;
    if (TkqAttachmentItem *control = selected_control()) {
        const int item = control_item(control);
        // A selected control that is not an item of this document has no offset to report.
        if (item < 0)
            return false;
        start = content_offset_of_item(doc, item);
        count = int(doc.item_text(item).size());
        has_selection = true;
        return true;
    }
    if (caret_item() < 0)
        return false;

    int table = -1, row = 0, col = 0;
    const bool cell_edited = edited_cell(table, row, col);
    // Work inside a table, in one cell or over a cell range, is reported as the whole table item.
    if (!cell_edited && cell_range().valid())
        table = cell_range().table_item;
    RtPosition a, b;
    bool inverted = false;
    if (table < 0) {
        selection_bounds(a, b, inverted);
        if (a.item < 0)
            a = b = caret_position();
        if (a.item < 0 || b.item < 0 || a.item >= doc.item_count() || b.item >= doc.item_count())
            return false;
        // Differing offsets on one table item mean the table itself is selected; equal ones are a
        // caret beside it.
        if (a.item == b.item && doc.item_style(a.item) == rt_item_table && a.offset != b.offset)
            table = a.item;
    }
    if (table >= 0) {
        start = content_offset_of_item(doc, table);
        count = int(doc.item_text(table).size());
        has_selection = selected_table();
        return true;
    }
    start = content_offset_of(doc, a.item, a.offset);
    const int end = content_offset_of(doc, b.item, b.offset);
    if (end < start)
        return false;
    // Ends at 5 and 9 give a count of 4; a bare caret gives 0 and no selection.
    count = end - start;
    has_selection = count > 0;
    return true;
}

bool TkqRVEditor::service_selection_ends(int &start, int &end, bool &inverted) const
{
    start = end = 0;
    inverted = false;
    const RtDocument &doc = document();
    // Inside a table cell the caret belongs to the cell's own document, which has no offsets here.
    if (doc.item_count() == 0 || caret_item() < 0 || &caret_data() != &doc)
        return false;
    RtPosition a, b;
    selection_bounds(a, b, inverted);
    if (a.item < 0)
        a = b = caret_position();
    if (a.item < 0 || b.item < 0 || a.item >= doc.item_count() || b.item >= doc.item_count())
        return false;
    start = content_offset_of(doc, a.item, a.offset);
    end = content_offset_of(doc, b.item, b.offset);
    return start <= end;
}

void TkqRVEditor::service_select_ends(int start, int end, bool inverted)
{
    if (document().item_count() == 0)
        return;
    const RtPosition a = position_of_content_offset(std::max(0, start));
    // An end at or before start collapses to a caret at start.
    const RtPosition b = end > start ? position_of_content_offset(end) : a;
    set_selection_bounds(a, b, inverted, false, false);
}
