// The view's caret and selection: which document holds them (the view's own
// or a table cell's), the selection operations, the caret change every move
// ends in, scrolling into view and the drawn, blinking caret.

#include "platform/richview/view.h"

#include "platform/richview/style_table.h"
#include "platform/richview/table.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QApplication>

// Checks the stored indexes again on every call. When the item is no longer a table, or the row or
// column is gone, the answer is null and the caret falls back to the view's own document, without
// anyone having reset the indexes.
RtTable *RtView::edited_table() const
{
    if (m_cell_item < 0)
        return nullptr;
    RtTable *table = m_doc.item_table(m_cell_item);
    if (!table || m_doc.item_style(m_cell_item) != rt_item_table || m_cell_row >= table->row_count() ||
        m_cell_col >= table->col_count())
        return nullptr;
    return table;
}

// The caret and selection code asks here for its document, so the same code serves the view's text
// and a cell's. Ask again after enter_cell or leave_cell, since both can change the answer.
RtDocument &RtView::caret_data()
{
    RtTable *table = edited_table();
    return table ? table->cell(m_cell_row, m_cell_col) : m_doc;
}

const RtDocument &RtView::caret_data() const
{
    const RtTable *table = edited_table();
    return table ? table->cell(m_cell_row, m_cell_col) : m_doc;
}

// Without an edited cell all three outputs become -1; they are not left as the caller had them.
bool RtView::edited_cell(int &table_item, int &row, int &col) const
{
    if (!edited_table()) {
        table_item = row = col = -1;
        return false;
    }
    table_item = m_cell_item;
    row = m_cell_row;
    col = m_cell_col;
    return true;
}

// In coordinates of the view's document: the table's top left corner plus the cell's place within
// the table. The scroll position is not taken off here; caret_rect does that.
QPoint RtView::cell_doc_origin(int table_item, int row, int col) const
{
    const RtTable *table = m_doc.item_table(table_item);
    if (!table)
        return QPoint();
    return m_doc.item_rect(table_item).topLeft() + table->cell_origin(row, col);
}

// Clears the cell's selection too, so that no highlight stays in a cell the caret has left. If the
// table is already gone only the indexes and the range are reset. Nothing is reported here, so the
// caller has to end in caret_changed.
void RtView::leave_cell()
{
    if (RtTable *table = edited_table())
        table->cell(m_cell_row, m_cell_col).clear_selection();
    m_cell_item = m_cell_row = m_cell_col = -1;
    m_cell_range = RtCellRange();
}

void RtView::enter_cell(int table_item, int row, int col)
{
    // Already in this cell: going on would run leave_cell and lose the selection the cell has now.
    if (m_cell_item == table_item && m_cell_row == row && m_cell_col == col && edited_table())
        return;
    leave_cell();
    m_cell_item = table_item;
    m_cell_row = row;
    m_cell_col = col;
    // The view's own caret stands before the table while a cell is edited.
    m_doc.set_selection(RtPosition{table_item, 0}, RtPosition{table_item, 0});
}

void RtView::set_selection_bounds(RtPosition start, RtPosition end, bool caret_at_start, bool scroll,
                                  bool check_position)
{
    if (m_doc.item_count() == 0)
        return;
    leave_cell();
    // RtDocument::set_selection takes the anchor first and the caret second, so a caret at the
    // start means swapping the two. Start {2, 1} and end {2, 5} go in as anchor {2, 5} and caret
    // {2, 1}, which selection_bounds then gives back in order, with inverted set.
    if (caret_at_start)
        std::swap(start, end);
    m_doc.set_selection(start, end);
    RtCaretChange change;
    change.scroll = scroll;
    change.check_position = check_position;
    caret_changed(change);
}

// All checks come before enter_cell, so a wrong index or a cell without items leaves the present
// caret and cell as they were.
void RtView::set_cell_selection_bounds(int table_item, int row, int col, RtPosition start, RtPosition end,
                                       bool caret_at_start, bool scroll)
{
    RtTable *table = m_doc.item_table(table_item);
    if (!table || row < 0 || col < 0 || row >= table->row_count() || col >= table->col_count())
        return;
    RtDocument &cell = table->cell(row, col);
    if (cell.item_count() == 0)
        return;
    enter_cell(table_item, row, col);
    // Needed although leave_cell does the same: enter_cell returns early when this cell is already
    // the edited one.
    m_cell_range = RtCellRange();
    if (caret_at_start)
        std::swap(start, end);
    cell.set_selection(start, end);
    RtCaretChange change;
    change.scroll = scroll;
    caret_changed(change);
}

// Start and end come in document order whichever way the selection was made; inverted tells that
// the caret is at the start. It is false when nothing is selected.
void RtView::selection_bounds(RtPosition &start, RtPosition &end, bool &inverted) const
{
    const RtDocument &data = caret_data();
    data.selection_bounds(start, end);
    inverted = data.has_selection() && !(data.selection_caret() == end);
}

void RtView::raw_selection_bounds(RtPosition &anchor, RtPosition &caret) const
{
    anchor = caret_data().selection_anchor();
    caret = caret_data().selection_caret();
}

void RtView::select_cell_range(int table_item, int row, int col, int rows, int cols)
{
    const RtTable *table = m_doc.item_table(table_item);
    if (!table)
        return;
    // The corner is clamped first because the room for rows and columns depends on it. In a table
    // of 3 rows, row 2 with 5 rows asked for becomes row 2 with 1 row.
    row = std::clamp(row, 0, table->row_count() - 1);
    col = std::clamp(col, 0, table->col_count() - 1);
    rows = std::clamp(rows, 1, table->row_count() - row);
    cols = std::clamp(cols, 1, table->col_count() - col);
    leave_cell();
    m_doc.set_selection(RtPosition{table_item, 0}, RtPosition{table_item, 0});
    // Has to follow leave_cell, which clears the range. While a range is valid caret_doc_rect is
    // null, so no caret is drawn.
    m_cell_range = RtCellRange{table_item, row, col, rows, cols};
    RtCaretChange change;
    change.scroll = false;
    caret_changed(change);
}

void RtView::deselect()
{
    RtDocument &data = caret_data();
    // Remembered before the range is cleared, so that dropping a range alone still reaches
    // caret_changed and the view is painted again.
    bool had_range = m_cell_range.valid();
    m_cell_range = RtCellRange();
    if (!data.has_selection() && !had_range)
        return;
    data.set_selection(data.selection_caret(), data.selection_caret());
    RtCaretChange change;
    change.scroll = false;
    caret_changed(change);
}

// Leaves an edited cell first, so the selection covers the view's whole document and not just the
// cell the caret was in.
void RtView::select_all()
{
    if (m_doc.item_count() == 0)
        return;
    leave_cell();
    int last = m_doc.item_count() - 1;
    // Offsets count within an item, so the end is the last item's own end: 6 for a text of five
    // characters.
    m_doc.set_selection(RtPosition{0, m_doc.offset_before(0)}, RtPosition{last, m_doc.offset_after(last)});
    RtCaretChange change;
    change.scroll = false;
    caret_changed(change);
}

// A cell range counts by itself, as the caret's document has no selection of its own while cells
// are selected this way.
bool RtView::selection_exists() const
{
    return m_cell_range.valid() || caret_data().has_selection();
}

// A cell range gives one line for each row with tabs between the cells: two rows of two cells read
// a, tab, b, line feed, c, tab, d. A cell without items adds an empty string, which keeps the
// columns in step.
QString RtView::selected_text() const
{
    if (m_cell_range.valid()) {
        const RtTable *table = m_doc.item_table(m_cell_range.table_item);
        if (!table)
            return QString();
        QStringList rows;
        for (int r = m_cell_range.row; r < m_cell_range.row + m_cell_range.rows; ++r) {
            QStringList cells;
            for (int c = m_cell_range.col; c < m_cell_range.col + m_cell_range.cols; ++c) {
                const RtDocument &cell = table->cell(r, c);
                int last = cell.item_count() - 1;
                cells << (last < 0 ? QString()
                                   : cell.plain_text(RtPosition{0, cell.offset_before(0)},
                                                     RtPosition{last, cell.offset_after(last)}));
            }
            rows << cells.join(QLatin1Char('\t'));
        }
        return rows.join(QLatin1Char('\n'));
    }
    const RtDocument &data = caret_data();
    if (!data.has_selection())
        return QString();
    RtPosition start, end;
    data.selection_bounds(start, end);
    return data.plain_text(start, end);
}

// Leaves everything untouched and returns false when there is no caret or no word at it. Otherwise
// the anchor goes to the word's start and the caret to its end.
bool RtView::select_current_word()
{
    RtDocument &data = caret_data();
    RtPosition start, end;
    if (data.selection_caret().item < 0 || !data.word_bounds(data.selection_caret(), start, end))
        return false;
    m_cell_range = RtCellRange();
    data.set_selection(start, end);
    RtCaretChange change;
    change.scroll = false;
    caret_changed(change);
    return true;
}

// In coordinates of the view's document, also for a caret in a cell, whose rectangle is moved by
// the cell's origin. A null rectangle means there is nothing to draw or scroll to, as with a cell
// range or an empty read-only view.
QRect RtView::caret_doc_rect() const
{
    const RtDocument &data = caret_data();
    RtPosition caret = data.selection_caret();
    if (m_cell_range.valid())
        return QRect();
    // An empty editor still shows where typing goes.
    if (caret.item < 0)
        return &data == &m_doc && !m_read_only ? data.empty_caret_rect() : QRect();
    QRect r = data.offset_rect(caret.item, caret.offset);
    if (r.isNull())
        return r;
    if (&data != &m_doc)
        r.translate(cell_doc_origin(m_cell_item, m_cell_row, m_cell_col));
    return r;
}

// Client coordinates: a caret at 500 in a view scrolled down to 450 is drawn at 50.
QRect RtView::caret_rect() const
{
    QRect r = caret_doc_rect();
    return r.isNull() ? r : r.translated(-m_hpos, -m_vpos);
}

// Takes in the blink phase, so the answer changes with each tick of the timer while the caret
// stays where it is.
bool RtView::caret_shown() const
{
    if (!hasFocus() || !isEnabled() || !m_blink_on)
        return false;
    return !caret_rect().isNull();
}

void RtView::set_caret_color(const QColor &color)
{
    m_caret_color = color;
    update();
}

void RtView::scroll_to_caret()
{
    QRect r = caret_doc_rect();
    if (!r.isNull())
        show_rectangle(QRect(r.x(), r.y(), 5, r.height()));
}

void RtView::show_rectangle(const QRect &rect)
{
    const int w = width(), h = client_height();
    // Scrolling sideways puts the left edge a quarter of the width into the view, which leaves
    // room before it. In a view 800 wide, a left edge at 1000 asks for position 800.
    if (rect.left() < m_hpos || rect.left() + rect.width() > m_hpos + w)
        set_hscroll_pos(rect.left() - w / 4);
    if (m_single_line && !m_scrollable)
        return;
    // Also the margin kept below a rectangle that is scrolled up into view. With a step of 20, a
    // height of 400 and a bottom at 516 the position becomes 516 + 20 - 400 = 136.
    const int step = small_step();
    const int bottom = rect.top() + rect.height();
    if (bottom > m_vpos + h - 2 * step && rect.top() < m_vpos + step)
        return; // the rectangle nearly fills the view
    // Near either end of the document the margin comes along.
    if (bottom > m_vpos + h)
        set_vscroll_pos(bottom + step >= m_doc.height() - m_doc.margins().bottom() ? vscroll_max() : bottom + step - h);
    else if (rect.top() < m_vpos)
        set_vscroll_pos(rect.top() <= m_doc.margins().top() ? 0 : rect.top());
}

// Allows every place, and with this answer allowed_place hands back its starting place at once.
bool RtView::caret_position_allowed(const RtDocument &, RtPosition) const
{
    return true;
}

// The nearest allowed place from `from` in the move's direction; with
// keep_para only within its paragraph (false when there is none there).
bool RtView::allowed_place(RtDocument &data, RtPosition from, bool backward, bool keep_para, RtPosition &out) const
{
    RtPosition pos = from;
    const int para = data.para_of_item(pos.item);
    // The guard ends the walk after 100,000 steps, so a rule that refuses nearly everything cannot
    // hang the view. The test after the loop then tells whether the last place will do.
    for (int guard = 0; guard < 100000 && !caret_position_allowed(data, pos); ++guard) {
        RtPosition next = data.caret_step(pos, !backward);
        const bool left_para = keep_para && data.para_of_item(next.item) != para;
        // A step that stays in place means the document ends there. A backward search then starts
        // over from the first place, now forward, while a forward one gives up; the search so
        // turns round at most once.
        if (data.same_place(next, pos) || left_para) {
            if (!backward) {
                out = pos;
                return false; // nowhere allowed ahead either
            }
            backward = false; // the document (or paragraph) start turns the move forward
            pos = from;
            continue;
        }
        pos = next;
    }
    out = pos;
    return caret_position_allowed(data, pos);
}

void RtView::fix_caret_position(bool backward, bool keep_para)
{
    RtDocument &data = caret_data();
    RtPosition anchor = data.selection_anchor(), caret = data.selection_caret();
    if (caret.item < 0)
        return;
    // Noted before anything moves: a bare caret stays bare, while a selection keeps its anchor and
    // only its caret end is moved.
    const bool collapsed = anchor == caret;
    const RtPosition start = data.caret_place(caret);
    RtPosition pos = start;
    // With keep_para the paragraph is searched first. When nothing is found there, or the limit
    // was not asked for, the search goes over the whole document.
    if (!(keep_para && allowed_place(data, start, backward, true, pos)))
        allowed_place(data, start, backward, false, pos);
    if (pos == caret)
        return;
    data.set_selection(collapsed ? pos : anchor, pos);
}

void RtView::change_caret(const RtCaretChange &change)
{
    // An embedded control with the focus shows its own caret.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus))
        return;
    // Comes before scrolling, so that the view scrolls to the place the caret ends up in. Moves to
    // the left or up look backward first, in the direction the user was going.
    if (change.check_position)
        fix_caret_position(change.pressed_left || change.pressed_up, change.keep_para);
    if (change.scroll)
        scroll_to_caret();
}

// Compares the caret with what was last reported and not with what the caller meant to do, so a
// call that changed nothing emits nothing. A moved caret also counts as a changed selection;
// caret_moved then goes out first.
void RtView::caret_changed(const RtCaretChange &change)
{
    change_caret(change);
    const RtDocument &data = caret_data();
    bool moved = &data != m_reported_data || !(data.selection_caret() == m_reported_caret);
    bool selection = moved || !(data.selection_anchor() == m_reported_anchor);
    // Comes before the signals, so that a slot which moves the caret again is compared with this
    // state and the same move is not reported twice.
    note_reported();
    if (moved)
        emit caret_moved();
    if (selection)
        emit_selection_changed();
}

// The caret as last reported; a caret that moved shows at once.
void RtView::note_reported()
{
    const RtDocument &data = caret_data();
    m_reported_data = &data;
    m_reported_anchor = data.selection_anchor();
    m_reported_caret = data.selection_caret();
    m_blink_on = true;
    // Starting a running timer begins its interval anew, so the caret stays visible for a whole
    // phase after each move.
    if (m_blink_timer && m_blink_timer->isActive())
        m_blink_timer->start();
    update();
}

void RtView::move_caret_to(RtPosition pos, bool extend, const RtCaretChange &change)
{
    RtDocument &data = caret_data();
    RtPosition anchor = data.selection_anchor();
    // Extending keeps the anchor where it is. Without a selection to extend, or without an anchor
    // yet, both ends go to the new place.
    if (!extend || anchor.item < 0)
        anchor = pos;
    m_cell_range = RtCellRange();
    data.set_selection(anchor, pos);
    caret_changed(change);
}

void RtView::blink()
{
    m_blink_on = !m_blink_on;
    QRect r = caret_rect();
    // Repaints only around the caret. The margin is there because paint_caret fills from one pixel
    // left of and above this rectangle, over the caret's own width.
    if (!r.isNull())
        update(r.adjusted(-m_caret_width - 1, -2, m_caret_width + 1, 2));
}

void RtView::paint_caret(QPainter &painter)
{
    if (!caret_shown())
        return;
    QRect r = caret_rect();
    if (composing()) {
        // Inside the composition, at its own cursor.
        const RtDocument &data = caret_data();
        // Controls and tables have negative style numbers, so these fall back to text style 0. The
        // font is needed to measure the composed text before its cursor, and the caret moves right
        // by that width.
        QFontMetrics fm(
            m_styles ? m_styles->text_style(std::max(0, data.item_style(data.selection_caret().item))).font() : font());
        r.translate(fm.horizontalAdvance(m_preedit.left(m_preedit_cursor)), 0);
    }
    painter.fillRect(QRect(r.x() - 1, r.y() - 1, m_caret_width, r.height() + 2), m_caret_color);
}

void RtView::paint_cell_range(QPainter &painter)
{
    if (!m_cell_range.valid() || !m_styles)
        return;
    const RtTable *table = m_doc.item_table(m_cell_range.table_item);
    if (!table)
        return;
    QPoint origin = document_to_client(m_doc.item_rect(m_cell_range.table_item).topLeft());
    QColor fill = m_styles->selection_color;
    // Lets the cells' contents show through, at 80 of 255.
    fill.setAlpha(80);
    for (int r = m_cell_range.row; r < m_cell_range.row + m_cell_range.rows; ++r)
        for (int c = m_cell_range.col; c < m_cell_range.col + m_cell_range.cols; ++c)
            painter.fillRect(table->cell_rect(r, c).translated(origin), fill);
}

void RtView::start_blinking(bool on)
{
    // The flash time covers one phase on and one off, so 1000 ms gives a tick every 500. At 0 or
    // less the caret does not blink: no timer runs and m_blink_on stays true, which shows it
    // steadily.
    int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    m_blink_on = true;
    if (on && interval > 0) {
        // Made on first focus: most views (a chat's messages) never blink.
        if (!m_blink_timer) {
            m_blink_timer = new QTimer(this);
            connect(m_blink_timer, &QTimer::timeout, this, &RtView::blink);
        }
        m_blink_timer->start(interval);
    } else {
        // Focus passes through a chat's messages as they scroll out of view.
        delete m_blink_timer;
        // note_reported tests this pointer at every caret change, so it must not go on pointing to
        // the deleted timer.
        m_blink_timer = nullptr;
    }
    update();
}
