// Tables in the editor: built whole from their payload, never edited in
// place (the host's table dialog gives a new payload and the item is
// replaced), their look and grid, and the cell range queries copying and
// the statistics use.

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"

#include "core/display_utils.h"
#include "ui/colors.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

namespace editor_tables {

// Turns a table's payload into a document item and puts it in, replaces it or deletes it, draws
// its grid, and finds the table or cells at a point or under the selection. The item's markup text
// carries the payload between a prefix and a closing character; editing reads it from there and
// swaps the whole item. Table pointers are borrowed from the document, and their item numbers are
// looked up again after changes, which can shift them. Changes run inside an update and an undo
// group, so that one undo takes back the whole swap.
QString table_payload_of(const QString &markup)
{
    if (!markup.startsWith(TABLE_PREFIX) || markup.size() < TABLE_PREFIX.size() + 1)
        return QString();
    // The last character, the closing bracket, is dropped: the prefix followed by "abc]" gives
    // "abc".
    return markup.mid(TABLE_PREFIX.size(), markup.size() - TABLE_PREFIX.size() - 1);
}

int table_item_of(const RtDocument &doc, const RtTable *table)
{
    if (!table)
        return -1;
    // Tables are matched by identity, not by content, so two equal tables are kept apart.
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.item_table(i) == table)
            return i;
    return -1;
}

} // namespace editor_tables

using namespace editor_tables;

void TkqRVEditor::style_table_item(TkqTableItemInfo *table)
{
    // No frame of its own: the grid comes from the border hook, on the
    // editor's own ground.
    table->color = color();
    table->border_color = color();
    table->cell_border_color = color();
    table->border_width = 0;
    table->cell_padding_h = scale_for_form(4, m_form);
    table->cell_padding_v = 0;
    table->cell_spacing_h = table->cell_spacing_v = 0;
    table->border_spacing_h = table->border_spacing_v = 0;
    // The hook is stored in the table it captures. The column count is read at drawing time, so
    // the last column is found by the table's current size.
    table->on_draw_border = [this, table](QPainter &painter, const QRect &cell, int row, int col, bool &do_default) {
        draw_table_border(painter, cell, row, col == table->col_count() - 1, do_default);
    };
    const QColor header = tcolor_to_qcolor(colors().table_header_background());
    // Cells outside the header get an invalid colour, which also clears a header colour set
    // earlier.
    for (int r = 0; r < table->row_count(); ++r)
        for (int c = 0; c < table->col_count(); ++c)
            table->set_cell_color(r, c, table->header_cell(r, c) ? header : QColor());
}

void TkqRVEditor::draw_table_border(QPainter &painter, const QRect &cell, int row, bool last_col, bool &do_default)
{
    // The hook does all the drawing, so the default border is switched off.
    do_default = false;
    // Every cell draws its left and bottom edge, the last column its right
    // edge and row 0 its top edge: one single line between any two cells.
    const int left = cell.left(), top = cell.top();
    // The last pixel inside the cell: a left of 5 and a width of 10 give 14.
    const int right = cell.left() + cell.width() - 1, bottom = cell.top() + cell.height() - 1;
    painter.save();
    painter.setPen(QPen(tcolor_to_qcolor(colors().table_border()), scale_for_form(1, m_form)));
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);
    if (last_col)
        painter.drawLine(right, bottom, right, top);
    if (row == 0)
        painter.drawLine(right, top, left, top);
    painter.restore();
}

TkqTableItemInfo *TkqRVEditor::add_table_item(const QString &markup, const QString &payload, bool add_mode)
{
    std::unique_ptr<TkqTableItemInfo> table = make_table_item(payload);
    // Taken before the move, after which the document owns the table. The caller gets a borrowed
    // pointer, or null if the insertion is refused.
    TkqTableItemInfo *made = table.get();
    if (add_mode) {
        document().add_table(markup, std::move(table), PARA_TABLE);
        return made;
    }
    return insert_table_item(markup, std::move(table), PARA_TABLE) ? made : nullptr;
}

void TkqRVEditor::insert_table(const QString &payload)
{
    // With the caret in a cell, caret_data is the cell's document, so no table goes into another
    // one.
    if (!isEnabled() || caret_item() < 0 || &caret_data() != &document())
        return;
    delete_selection_for_insert();
    RtDocument &doc = document();
    begin_update();
    begin_undo_group(QStringLiteral("markup"));
    const RtPosition caret = caret_position();
    // The table gets a paragraph of its own.
    if (!doc.is_para_start(caret.item) || caret.offset != doc.offset_before(caret.item))
        insert_para_break();
    TkqTableItemInfo *table = add_table_item(QString(TABLE_PREFIX) + payload + QLatin1Char(']'), payload, false);
    // Where the caret stays if no table could be inserted.
    int after = caret_abs_pos();
    if (table) {
        const int item = table_item_of(doc, table);
        restyle_caret_para(false);
        // The paragraph after the table may hold text that followed the caret, so it is styled
        // anew as well.
        if (item >= 0 && item + 1 < doc.item_count())
            restyle_para(item + 1, false);
        // Restyling can change item numbers, so the table is looked up once more. Offset 1 is the
        // place just behind it.
        const int now = table_item_of(doc, table);
        if (now >= 0)
            after = item_to_pos(now, 1);
        update_and_check(after);
    }
    end_undo_group();
    end_update(true);
    set_sel_bounds_no_scroll(after, after);
    focus_editor_queued();
}

void TkqRVEditor::edit_table(int item, int row, int col)
{
    RtDocument &doc = document();
    if (!m_delegate || item < 0 || item >= doc.item_count() || doc.item_style(item) != rt_item_table)
        return;
    QString new_payload;
    // When the host gives no new payload nothing has been opened yet, so neither the text nor the
    // undo list changes.
    if (!m_delegate->edit_table(table_payload_of(doc.item_text(item)), row, col, new_payload))
        return;
    begin_update();
    begin_undo_group(QStringLiteral("markup"));
    TkqTableItemInfo *table = replace_table_item(item, new_payload);
    update_without_check();
    end_undo_group();
    end_update(true);
    const int now = table_item_of(doc, table);
    // A refused insertion leaves table null, which gives -1 here, and the caret is not set.
    if (now >= 0) {
        const int after = item_to_pos(now, 1);
        set_sel_bounds_no_scroll(after, after);
    }
    focus_editor_queued();
}

TkqTableItemInfo *TkqRVEditor::replace_table_item(int item, const QString &payload)
{
    RtDocument &doc = document();
    // Offsets 0 and 1 are the two sides of a table item, so this selects exactly the table.
    set_selection_bounds({item, 0}, {item, 1}, false, false);
    // The whole item goes and a new one takes its place; the gate guards
    // typing into tables, not this.
    RtView::DeleteSelection(false);
    TkqTableItemInfo *table = add_table_item(QString(TABLE_PREFIX) + payload + QLatin1Char(']'), payload, false);
    // The old item left an empty paragraph behind, which the new table split
    // off after itself: it goes.
    const int now_item = table_item_of(doc, table);
    // The paragraph is removed only if it is text, empty, and both starts and ends with this one
    // item; a following paragraph with content stays.
    if (now_item >= 0 && now_item + 1 < doc.item_count() && doc.is_para_start(now_item + 1) &&
        doc.is_text_item(now_item + 1) && doc.item_length(now_item + 1) == 0 && item_ends_para(now_item + 1)) {
        const int after = item_to_pos(now_item, 1);
        // One position further covers just the paragraph break.
        set_sel_bounds_no_scroll(after, after + 1, true);
        RtView::DeleteSelection(false);
    }
    return table;
}

void TkqRVEditor::delete_table(TkqTableItemInfo *table)
{
    RtDocument &doc = document();
    const int item = table_item_of(doc, table);
    if (item < 0)
        return;
    // Read before the deletion, while the item still has a position; the caret returns to it.
    const int pos = item_to_pos(item, 0);
    begin_update();
    begin_undo_group(QStringLiteral("markup"));
    set_selection_bounds({item, 0}, {item, 1}, false, false);
    RtView::DeleteSelection(false);
    restyle_caret_para(false);
    set_sel_bounds_no_scroll(pos, pos);
    update_without_check();
    end_undo_group();
    end_update(true);
    focus_editor_queued();
}

TkqTableItemInfo *TkqRVEditor::table_at_point(QPoint client, int &row, int &col) const
{
    row = col = -1;
    const RtHit hit = item_at(client);
    if (hit.table) {
        // The hit already names a cell, so row and column come straight from it.
        row = hit.row;
        col = hit.col;
        return static_cast<TkqTableItemInfo *>(const_cast<RtTable *>(hit.table));
    }
    const RtDocument &doc = document();
    if (hit.data != &doc || hit.item < 0 || hit.item >= doc.item_count() || doc.item_style(hit.item) != rt_item_table)
        return nullptr;
    const QRect rect = item_client_rect(hit.item);
    if (!rect.contains(client))
        return nullptr;
    auto *table = static_cast<TkqTableItemInfo *>(doc.item_table(hit.item));
    // A point on the table but in no cell still returns the table, with row and column at -1.
    if (!table->cell_at(client - rect.topLeft(), row, col))
        row = col = -1;
    return table;
}

// Tries three kinds of selection in turn: the whole table item, a range of cells, then text inside
// the edited cell. Only the last fills selected_text and sel_start, so a sel_start of -1 tells the
// caller that whole cells are meant.
bool TkqRVEditor::selected_table(TkqTableItemInfo *&table, int &row, int &col, int &to_row, int &to_col,
                                 QString &selected_text, int &sel_start)
{
    table = nullptr;
    selected_text.clear();
    sel_start = -1;
    if (caret_item() < 0)
        return false;
    RtDocument &doc = document();
    // The whole table item.
    if (doc.has_selection()) {
        RtPosition a, b;
        doc.selection_bounds(a, b);
        if (a.item == b.item && a.item >= 0 && doc.item_style(a.item) == rt_item_table && a.offset == 0 &&
            b.offset == 1) {
            table = static_cast<TkqTableItemInfo *>(doc.item_table(a.item));
            row = col = 0;
            // The bounds are inclusive: a table of 3 rows and 4 columns gives 0, 0 to 2, 3.
            to_row = table->row_count() - 1;
            to_col = table->col_count() - 1;
            return true;
        }
    }
    // Whole cells.
    const RtCellRange range = cell_range();
    if (range.valid()) {
        table = static_cast<TkqTableItemInfo *>(doc.item_table(range.table_item));
        row = range.row;
        col = range.col;
        // From row 1 with 2 rows the last row is 2.
        to_row = range.row + range.rows - 1;
        to_col = range.col + range.cols - 1;
        return table != nullptr;
    }
    // Text selected inside one cell.
    int table_item = -1, r = -1, c = -1;
    if (edited_cell(table_item, r, c)) {
        auto *t = static_cast<TkqTableItemInfo *>(doc.item_table(table_item));
        RtDocument &cell = t->cell(r, c);
        // A caret alone in a cell does not count as a selected table.
        if (!cell.has_selection())
            return false;
        RtPosition a, b;
        cell.selection_bounds(a, b);
        table = t;
        row = r;
        col = c;
        selected_text = cell.plain_text(a, b);
        // This position counts within the cell's own document, not the sheet's.
        sel_start = item_to_pos(cell, a.item, a.offset);
        return true;
    }
    return false;
}

bool TkqRVEditor::selected_table()
{
    TkqTableItemInfo *table = nullptr;
    int row, col, to_row, to_col, sel_start;
    QString text;
    return selected_table(table, row, col, to_row, to_col, text, sel_start);
}

QString TkqRVEditor::get_text_from_table_for_statictics(TkqTableItemInfo *table, int row, int col, int to_row,
                                                        int to_col) const
{
    const int item = table_item_of(document(), table);
    if (item < 0)
        return QString();
    // The text comes from the payload in the item's markup, so the cells are read as stored there
    // rather than as laid out.
    const TkqTable decoded(table_payload_of(document().item_text(item)));
    QString out;
    for (int r = row; r <= to_row; ++r)
        for (int c = col; c <= to_col; ++c) {
            // Line breaks go between cells once there is text: the cells "", "a" and "b" give "a",
            // a break and "b", with no break in front.
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += decoded.get_cell(r, c);
        }
    return out;
}
