// Keyboard, mouse and input-method handling of the view, and its clipboard
// helpers. Typed text takes the typing path, committed compositions and
// pastes the API path, each one undo step; the hooks can be overridden.

#include "platform/richview/view.h"

#include "platform/richview/style_table.h"
#include "platform/richview/table.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>

// Turns mouse, key and input-method events into caret moves, selections and edits. Mouse points
// become a Place, either in the body or in a table cell, and select_between turns two of them into
// a text selection, a cell range or a whole-table selection. Keys are tried in turn as standard
// shortcuts, navigation, editing keys and typed text. Text to insert goes through
// clean_inserted_text first, and is dropped while the caret or a range is in a table. Handlers
// share the caret, the drag anchor, the preedit string and m_sticky_x, the column that vertical
// moves aim for, negative when none is set.
RtView::Place RtView::place_at(QPoint client) const
{
    Place place;
    RtHit hit = m_doc.hit_test(client_to_document(client));
    // With no hit the place goes back without a position; callers test pos.item < 0 and then leave
    // the selection alone.
    if (hit.item < 0 || !hit.data)
        return place;
    if (hit.table && hit.data != &m_doc) {
        // Only cells of the view's own tables hold a caret.
        if (m_doc.item_table(hit.table_item) != hit.table) {
            return place;
        }
        // Positions inside a cell count in the cell's own document, so the table item, row and
        // column must travel with them; a bare position would be ambiguous.
        place.table_item = hit.table_item;
        place.row = hit.row;
        place.col = hit.col;
    }
    place.pos = hit.data->caret_place(RtPosition{hit.item, hit.offset});
    return place;
}

// Gives the fixed end of the current selection as a Place, so that select_between can extend from
// it. Without a selection anchor the caret itself serves as the fixed end.
RtView::Place RtView::current_anchor() const
{
    Place place;
    int t, r, c;
    if (edited_cell(t, r, c)) {
        place.table_item = t;
        place.row = r;
        place.col = c;
    }
    const RtDocument &data = caret_data();
    place.pos = data.selection_anchor().item >= 0 ? data.selection_anchor() : data.selection_caret();
    return place;
}

// Selects from anchor to the second place, which gets the caret; passing the same place twice just
// moves the caret. Both ends in one cell give a text selection there, two cells of one table give
// a cell range, and anything else becomes a selection in the body. If either place has no
// position, nothing changes.
void RtView::select_between(const Place &anchor, const Place &to)
{
    if (anchor.pos.item < 0 || to.pos.item < 0)
        return;
    RtCaretChange change;
    change.check_position = true;
    change.keep_para = true;
    const bool anchor_in_cell = anchor.table_item >= 0, to_in_cell = to.table_item >= 0;
    if (anchor_in_cell && to_in_cell && anchor.table_item == to.table_item) {
        if (anchor.row == to.row && anchor.col == to.col) {
            // The cell must be entered first: caret_data() then answers with that cell's document,
            // in which both positions count.
            enter_cell(anchor.table_item, anchor.row, anchor.col);
            m_cell_range = RtCellRange();
            caret_data().set_selection(anchor.pos, to.pos);
            caret_changed(change);
        } else {
            // The range is given as top-left cell plus size, whichever way the mouse went. From
            // row 3, column 1 to row 1, column 2 it starts at row 1, column 1 and spans 3 rows and
            // 2 columns.
            select_cell_range(anchor.table_item,
                              std::min(anchor.row, to.row),
                              std::min(anchor.col, to.col),
                              std::abs(anchor.row - to.row) + 1,
                              std::abs(anchor.col - to.col) + 1);
        }
        return;
    }
    // Across the edge of a table the selection takes the whole table item.
    RtPosition a = anchor.pos, b = to.pos;
    // Offset 0 is before a table item and 1 after it. The anchor goes to the side away from the
    // other end: from a cell in table item 5 to text in item 8 it becomes {5, 0}, so the table is
    // inside the selection.
    if (anchor_in_cell) {
        bool to_after = to_in_cell ? to.table_item > anchor.table_item : to.pos.item > anchor.table_item;
        a = RtPosition{anchor.table_item, to_after ? 0 : 1};
    }
    // The moving end goes to the table's far side as seen from a, which may already have been
    // moved to its own table's edge. If a sits on this same table item, its offset decides: from 0
    // the end goes to 1, otherwise to 0.
    if (to_in_cell) {
        bool to_after = to.table_item > a.item || (to.table_item == a.item && a.offset == 0);
        b = RtPosition{to.table_item, to_after ? 1 : 0};
    }
    // The cell is left before the selection is set, as the positions now belong to the body
    // document.
    leave_cell();
    m_doc.set_selection(a, b);
    caret_changed(change);
}

// The left button places the caret, or extends the selection with Shift, and starts a drag. The
// right button keeps a selection that it hits, so that a command can still act on it.
void RtView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    Place place = place_at(pos);
    // A click ends a run of vertical moves, so the next Up or Down takes its column from the new
    // caret.
    m_sticky_x = -1;
    if (event->button() == Qt::LeftButton) {
        if (place.pos.item < 0)
            return;
        undo_lists().note_caret_move();
        if (event->modifiers() & Qt::ShiftModifier) {
            select_between(current_anchor(), place);
        } else {
            select_between(place, place);
        }
        // Read back after the selection is made, not taken from the click: after a Shift+click the
        // drag goes on from the old anchor, after a plain click from the clicked place.
        m_drag_anchor = current_anchor();
        m_dragging = true;
    } else if (event->button() == Qt::RightButton && place.pos.item >= 0) {
        // A right click outside the selection drops it and moves the caret.
        bool inside = false;
        if (selection_exists() && !m_cell_range.valid()) {
            int t, r, c;
            bool in_cell = edited_cell(t, r, c);
            // Positions can only be compared within one document, so the click must be in the
            // edited cell, or in the body when no cell is edited.
            bool same_doc =
                in_cell ? (place.table_item == t && place.row == r && place.col == c) : place.table_item < 0;
            if (same_doc) {
                RtPosition s, e;
                caret_data().selection_bounds(s, e);
                inside =
                    caret_data().compare_places(s, place.pos) <= 0 && caret_data().compare_places(place.pos, e) <= 0;
            }
        }
        // A cell range survives a right click anywhere in its own table, even on a cell outside
        // the range.
        if (!inside && !(m_cell_range.valid() && place.table_item == m_cell_range.table_item))
            select_between(place, place);
    }
}

void RtView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // The number of steps grows with the distance past the edge, and is at least one. With a small
    // step of 10, a pointer 45 above the top scrolls 4 steps up.
    QPoint pos = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls.
    if (pos.y() < 0)
        scroll_small_steps(-std::max(1, -pos.y() / std::max(1, small_step())));
    else if (pos.y() >= client_height())
        scroll_small_steps(std::max(1, (pos.y() - client_height()) / std::max(1, small_step())));
    // Brought back into the view after scrolling, so that the hit test finds the line now at the
    // edge and the selection follows the scroll.
    pos.setY(std::clamp(pos.y(), 0, std::max(0, client_height() - 1)));
    Place place = place_at(pos);
    if (place.pos.item >= 0)
        select_between(m_drag_anchor, place);
}

void RtView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    const QPoint pos = event->position().toPoint();
    RtHit hit = m_doc.hit_test(client_to_document(pos));
    // In the body an item is reported only if the pointer is really on it, and -1 otherwise. A hit
    // in a table cell reports the table's item, not the item inside the cell.
    int item = hit.data == &m_doc ? (hit.on_item ? hit.item : -1) : hit.table_item;
    emit item_mouse_up(event->button(), item, pos);
}

void RtView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Place place = place_at(event->position().toPoint());
    if (place.pos.item < 0)
        return;
    // Collapses the selection to the clicked place first, because select_current_word works from
    // the caret.
    select_between(place, place);
    select_current_word();
    m_dragging = false; // keep the word when the button comes up
}

// Handles the arrows, Home, End and the page keys, in the body or in a cell. True means the key is
// used up, even if the caret could not move; false lets keyPressEvent try it as an editing key or
// text. Without a caret it handles nothing.
bool RtView::navigation_key(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    RtDocument &data = caret_data();
    RtPosition caret = data.selection_caret();
    if (caret.item < 0)
        return false;
    RtCaretChange change;
    change.check_position = true;
    int t = -1, r = -1, c = -1;
    const bool in_cell = edited_cell(t, r, c);

    // A move that runs out of a cell lands before or after its table.
    auto leave_to = [&](bool after) {
        // With Shift the anchor goes to the opposite side of the table, so the whole table is
        // selected: leaving forwards selects from {t, 0} to {t, 1}. Without Shift both ends are
        // the same place.
        leave_cell();
        RtPosition pos{t, after ? 1 : 0};
        m_doc.set_selection(shift ? RtPosition{t, after ? 0 : 1} : pos, pos);
        caret_changed(change);
    };

    // In a right-to-left paragraph Left goes on in the text and Right back.
    auto right_to_left = [&] {
        // The direction is judged from the text of the whole paragraph, not from the character at
        // the caret, so it stays the same while the caret moves through mixed text.
        const int pi = data.para_of_item(caret.item);
        const int first = data.para_first_item(pi), last = data.para_last_item(pi);
        return data.plain_text(RtPosition{first, data.offset_before(first)}, RtPosition{last, data.offset_after(last)})
            .isRightToLeft();
    };
    RtMove move;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Back means towards the paragraph's start. Left is back in left-to-right text (true !=
        // false) and forward in right-to-left text (true != true).
        const bool back = (event->key() == Qt::Key_Left) != right_to_left();
        move = back ? (ctrl ? RtMove::word_left : RtMove::char_left) : (ctrl ? RtMove::word_right : RtMove::char_right);
        change.pressed_left = back;
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl && in_cell) {
            // The document's start or end, not the cell's: the cell is left.
            const bool end = event->key() == Qt::Key_End;
            // leave_to puts the caret at the table's edge first, so that the move starts from a
            // body position. With Shift the table is already selected by then, and move_caret_to
            // extends from there.
            leave_to(end);
            move_caret_to(m_doc.move_caret(m_doc.selection_caret(), end ? RtMove::doc_end : RtMove::doc_start),
                          shift,
                          change);
            return true;
        }
        if (event->key() == Qt::Key_End) {
            move = ctrl ? RtMove::doc_end : RtMove::line_end;
            change.keep_para = true;
            break;
        }
        move = ctrl ? RtMove::doc_start : RtMove::line_start;
        change.pressed_left = true;
        change.keep_para = true;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        change.pressed_up = up;
        change.keep_para = true;
        if (ctrl) { // to the paragraph's start or end, on into the next
            // If the caret is already at the paragraph's edge, one caret step crosses into the
            // neighbour and the move is repeated there. Ctrl+Up at the start of paragraph 4 thus
            // goes to the start of paragraph 3.
            RtPosition to = data.move_caret(caret, up ? RtMove::para_start : RtMove::para_end);
            if (data.same_place(to, caret)) {
                RtPosition over = data.caret_step(caret, !up);
                to = data.move_caret(over, up ? RtMove::para_start : RtMove::para_end);
            }
            m_sticky_x = -1;
            move_caret_to(to, shift, change);
            return true;
        }
        QRect cr = data.offset_rect(caret.item, caret.offset);
        // The column is taken only at the first of several vertical moves. Passing through a short
        // line therefore doesn't lose it.
        if (m_sticky_x < 0)
            m_sticky_x = cr.x();
        RtPosition to;
        if (data.caret_line_move(caret, up ? -1 : 1, m_sticky_x, to)) {
            // Saved and put back around move_caret_to, so that the aimed-for column outlasts the
            // caret move.
            int keep = m_sticky_x;
            move_caret_to(to, shift, change);
            m_sticky_x = keep;
        } else if (in_cell) {
            leave_to(!up);
        } else {
            // No line is left in this direction. Shift extends the selection to the document's
            // edge, a plain key leaves the caret where it is, and in both cases caret_get_out
            // tells the owner that the caret wanted to go further.
            RtPosition to_end = data.move_caret(caret, up ? RtMove::doc_start : RtMove::doc_end);
            if (!data.same_place(to_end, caret) && shift)
                move_caret_to(to_end, true, change);
            emit caret_get_out(up ? RtCaretOut::top : RtCaretOut::bottom);
        }
        return true;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = event->key() == Qt::Key_PageUp;
        change.pressed_up = up;
        change.keep_para = true;
        // Paging works on the body, so a caret in a cell first moves before or after its table.
        if (in_cell)
            leave_to(!up);
        QRect cr = caret_rect();
        if (cr.isNull())
            return true;
        // A page is one small step less than the view, so some of the old content stays visible:
        // 400 high with a step of 20 moves by 380.
        int page = std::max(1, client_height() - small_step());
        // The column is kept with the horizontal scroll added, and the hit test below takes it off
        // again.
        if (m_sticky_x < 0)
            m_sticky_x = cr.x() + m_hpos;
        int keep = m_sticky_x;
        int y = cr.center().y() + (up ? -page : page);
        set_vscroll_pos(m_vpos + (up ? -page : page));
        y = std::clamp(y, 0, client_height() - 1);
        RtHit hit = m_doc.hit_test(client_to_document(QPoint(keep - m_hpos, y)));
        if (hit.item < 0)
            return true;
        // A hit inside a cell can't be used as a body position, so the caret goes to the table's
        // edge in the direction of travel: before it for Page Up, after it for Page Down.
        RtPosition to = hit.data == &m_doc ? RtPosition{hit.item, hit.offset} : RtPosition{hit.table_item, up ? 0 : 1};
        RtDocument &root = m_doc;
        if (shift) {
            root.set_selection(root.selection_anchor(), root.caret_place(to));
        } else {
            RtPosition p = root.caret_place(to);
            root.set_selection(p, p);
        }
        change.scroll = true;
        caret_changed(change);
        m_sticky_x = keep;
        return true;
    }
    default:
        return false;
    }

    // The moves that get here are horizontal or to an edge, and they drop the column of earlier
    // vertical moves.
    m_sticky_x = -1;
    // Without Shift, Left and Right first collapse a selection to its edge.
    if (!shift && data.has_selection() && (move == RtMove::char_left || move == RtMove::char_right)) {
        // The test is on the move, not on the key, so right-to-left text collapses to the proper
        // edge. The key is spent on collapsing and takes no further step; word moves don't
        // collapse but go on from the caret.
        RtPosition s, e;
        data.selection_bounds(s, e);
        move_caret_to(move == RtMove::char_left ? s : e, false, change);
        return true;
    }
    RtPosition to = data.move_caret(caret, move);
    // A character move that gets nowhere means the cell's start or end was reached, and the caret
    // leaves the table. Word moves stay in the cell.
    if (in_cell && data.same_place(to, caret) && (move == RtMove::char_left || move == RtMove::char_right)) {
        leave_to(move == RtMove::char_right);
        return true;
    }
    move_caret_to(to, shift, change);
    return true;
}

// The order matters. Standard shortcuts come first because a platform may bind them to keys
// handled further down, such as Shift+Delete for Cut; navigation and editing keys come before
// text. Whatever is left goes to QWidget.
void RtView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::SelectAll) {
        select_all();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::Cut) {
        cut();
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        return;
    }
    if (event == QKeySequence::Undo) {
        Undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        Redo();
        return;
    }
    if (navigation_key(event)) {
        undo_lists().note_caret_move();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Enter is never a line break, and a single line takes none:
        // the key goes on to the parent (a dialog's default button).
        if (m_single_line || (event->modifiers() & Qt::ShiftModifier) || !edit_key(event))
            event->ignore();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!edit_key(event))
            event->ignore();
        return;
    default:
        break;
    }
    if (key_types_text(event)) {
        typed_text(event->text());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool RtView::key_types_text(const QKeyEvent *event)
{
    // Only the first character is looked at. Control characters are refused here, so a Tab key
    // goes on to QWidget and can move the focus.
    const QString text = event->text();
    if (text.isEmpty() || text.front() < QChar(0x20) || text.front() == QChar(0x7f))
        return false;
    // A third level comes with AltGr, which the platform reports without
    // Ctrl or Alt: a Ctrl+Alt chord is a command (or none), never a letter.
    return !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
}

// Edits go to the view's own document: table cells are not edited in
// place.
bool RtView::editable_here() const
{
    int t, r, c;
    // Either a selected cell range or a caret inside a cell blocks editing.
    return !m_cell_range.valid() && !edited_cell(t, r, c);
}

void RtView::typed_text(const QString &text)
{
    // The check for empty text comes after cleaning, since text made only of control characters
    // has nothing left to insert.
    QString clean = clean_inserted_text(text);
    if (editable_here() && !clean.isEmpty())
        InsertTextTyping(clean);
}

// Inserts the text as it is given; inputMethodEvent has already cleaned it. In a table cell the
// text is dropped.
void RtView::commit_text(const QString &text)
{
    if (editable_here())
        InsertTextW(text);
}

// Returns whether the key was used up; on false, keyPressEvent ignores the event and the parent
// gets it.
bool RtView::edit_key(QKeyEvent *event)
{
    if (!editable_here())
        return true; // swallowed: nothing to edit here
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insert_para_break();
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        const bool backspace = event->key() == Qt::Key_Backspace;
        if ((event->modifiers() & Qt::ControlModifier) && !m_doc.has_selection()) {
            // Ctrl: to the start of the word (or the next one) in one go.
            RtPosition caret = m_doc.selection_caret();
            RtPosition to = m_doc.move_caret(caret, backspace ? RtMove::word_left : RtMove::word_right);
            // With no word to take, as at the document's start for Backspace, the plain delete
            // decides what happens and what is returned.
            if (caret.item < 0 || m_doc.same_place(to, caret))
                return delete_at_caret(backspace);
            // The word is selected only in order to delete it, so selection events are held back
            // meanwhile. If the deletion is refused, the caret goes back to its old place. The
            // unlock must be reached on every path.
            lock_selection_events();
            m_doc.set_selection(caret, to);
            bool done = DeleteSelection(backspace);
            if (!done)
                m_doc.set_selection(caret, caret);
            unlock_selection_events();
            return done;
        }
        return delete_at_caret(backspace);
    }
    default:
        return false;
    }
}

// Text on its way in through typing, composition or paste: line breaks
// become spaces in a single line, and a password keeps printable ASCII.
QString RtView::clean_inserted_text(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        QChar ch = text[i];
        if (ch == QLatin1Char('\r')) {
            // The \r of a \r\n pair is skipped and its \n handled in the next round; a lone \r
            // becomes \n. So "a\r\nb\rc" gives "a\nb\nc", or "a b c" in a single line.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                continue;
            ch = QLatin1Char('\n');
        }
        if (ch == QLatin1Char('\n') && m_single_line)
            ch = QLatin1Char(' ');
        // Tabs and the line breaks still left pass this test, but the password test below drops
        // them too.
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\n') && ch != QLatin1Char('\t'))
            continue;
        // A password takes every printable character (an accented or
        // non-Latin password must be typeable), never a control character.
        if (!m_password_char.isEmpty() && (ch.unicode() < 0x20 || ch.category() == QChar::Other_Control))
            continue;
        out += ch;
    }
    return out;
}

void RtView::inputMethodEvent(QInputMethodEvent *event)
{
    // Remembered before anything changes, so that composition_changed is sent only on a real
    // change. An event that commits one text and starts the next composition sends none.
    const bool was = composing();
    if (!event->commitString().isEmpty()) {
        // The old composition is cleared before its committed text goes in, so that code run by
        // the insertion doesn't find both.
        m_preedit.clear();
        QString text = clean_inserted_text(event->commitString());
        if (!text.isEmpty())
            commit_text(text);
    }
    m_preedit = event->preeditString();
    // The cursor stands at the end of the composition unless the event names a place, which is
    // clamped to the text's length.
    m_preedit_cursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : event->attributes())
        if (a.type == QInputMethodEvent::Cursor)
            m_preedit_cursor = std::clamp(a.start, 0, int(m_preedit.size()));
    event->accept();
    update();
    if (was != composing())
        emit composition_changed(composing());
}

QVariant RtView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const RtDocument &data = caret_data();
    const RtPosition caret = data.selection_caret();
    // Gives the text of the caret's paragraph, with caret and anchor as character counts from its
    // start. An anchor in another paragraph can't be expressed that way and is reported at the
    // caret, so the selection looks empty to the input method.
    auto para_text = [&](int &caret_index, int &anchor_index) {
        int pi = data.para_of_item(caret.item);
        int first = data.para_first_item(pi), last = data.para_last_item(pi);
        RtPosition start{first, data.offset_before(first)};
        caret_index = int(data.plain_text(start, caret).size());
        RtPosition anchor = data.selection_anchor();
        anchor_index = data.para_of_item(anchor.item) == pi ? int(data.plain_text(start, anchor).size()) : caret_index;
        return data.plain_text(start, RtPosition{last, data.offset_after(last)});
    };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle: {
        QRect r = caret_rect();
        if (r.isNull())
            return QRect();
        return QRect(r.x(), r.y(), 1, r.height());
    }
    case Qt::ImFont:
        // A negative item style falls back to style 0, so the lookup always gets a usable lower
        // bound.
        if (m_styles && caret.item >= 0)
            return m_styles->text_style(std::max(0, data.item_style(caret.item))).font();
        return font();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText: {
        if (caret.item < 0)
            return query == Qt::ImSurroundingText ? QVariant(QString()) : QVariant(0);
        // Both positions and the surrounding text come from the same call, because the input
        // method uses the positions as indexes into that text.
        int ci = 0, ai = 0;
        QString text = para_text(ci, ai);
        // A password's text and selection are withheld from the input method, while positions are
        // still answered.
        if (query == Qt::ImSurroundingText)
            return m_password_char.isEmpty() ? text : QString();
        return query == Qt::ImCursorPosition ? ci : ai;
    }
    case Qt::ImCurrentSelection:
        return m_password_char.isEmpty() ? selected_text() : QString();
    case Qt::ImHints: {
        Qt::InputMethodHints hints;
        // The password hints win over the multi-line hint; a plain single line gets no hints.
        if (!m_password_char.isEmpty())
            hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
        else if (!m_single_line)
            hints = Qt::ImhMultiLine;
        return int(hints);
    }
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// The composition shows where it will land: the rest of the caret's line
// moves right by its width, and it is drawn underlined in the gap.
void RtView::paint_preedit(QImage &image, QPainter &painter)
{
    if (!composing())
        return;
    QRect caret = caret_rect();
    if (caret.isNull())
        return;
    const RtDocument &data = caret_data();
    QFont font = m_styles ? m_styles->text_style(std::max(0, data.item_style(data.selection_caret().item))).font()
                          : this->font();
    QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(m_preedit);
    // The gap may reach to the edge of the view, or in a cell only to the inner edge of the cell's
    // padding. QRect::right() is the last pixel inside, hence the + 1: a cell at x 50, 100 wide,
    // with padding 4 ends at 150 - 4 = 146.
    int right = width();
    if (&data != &m_doc) {
        const RtTable *table = m_doc.item_table(m_cell_item);
        QRect cell = table->cell_rect(m_cell_row, m_cell_col)
                         .translated(document_to_client(m_doc.item_rect(m_cell_item).topLeft()));
        right = cell.right() + 1 - table->cell_padding_h;
    }
    QRect band(caret.x(), caret.y(), std::max(0, right - caret.x()), caret.height());
    if (band.width() > 0) {
        const qreal dpr = image.devicePixelRatio();
        // copy() counts in device pixels while the painter counts in logical ones. At a ratio of
        // 2, a band 100 wide is copied as 200 pixels, and setting the ratio on the copy makes it
        // draw 100 wide again.
        QImage rest = image.copy(QRect((band.topLeft() * dpr), band.size() * dpr));
        rest.setDevicePixelRatio(dpr);
        painter.save();
        // The clip cuts off what is pushed past the right edge, so the moved text doesn't run into
        // the next cell.
        painter.setClipRect(band);
        painter.fillRect(band, m_color);
        painter.drawImage(band.topLeft() + QPoint(w, 0), rest);
        painter.restore();
    }
    painter.save();
    painter.setFont(font);
    const RtTextStyle *style =
        m_styles ? &m_styles->text_style(std::max(0, data.item_style(data.selection_caret().item))) : nullptr;
    QColor color = style && style->color.isValid() ? style->color : palette().color(QPalette::Text);
    painter.setPen(color);
    // Centres the font's height in the caret's. For a caret 20 high, ascent 12 and descent 4, the
    // baseline is (20 + 12 - 4) / 2 = 14 below the caret's top, leaving 2 above and below.
    int baseline = caret.y() + (caret.height() + fm.ascent() - fm.descent()) / 2;
    painter.drawText(QPoint(caret.x(), baseline), m_preedit);
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.drawLine(QPoint(caret.x(), baseline + 2), QPoint(caret.x() + w, baseline + 2));
    painter.restore();
}

void RtView::copy()
{
    // Leaves the clipboard as it was when nothing is selected, and doesn't give out a password's
    // text.
    if (!m_password_char.isEmpty() || !selection_exists())
        return;
    auto *mime = new QMimeData;
    mime->setText(selected_text());
    // The clipboard takes ownership of the mime object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void RtView::cut()
{
    if (!m_password_char.isEmpty() || !editable_here() || !m_doc.has_selection())
        return;
    // Copying comes first, as the text is read from the selection that the next call deletes.
    copy();
    DeleteSelection(false);
}

void RtView::paste()
{
    if (!editable_here())
        return;
    // Cleaned before insertion, so pasted line breaks follow the same rules as typed text.
    QString text = clean_inserted_text(clipboard_text(QApplication::clipboard()->mimeData()));
    if (!text.isEmpty())
        InsertTextW(text);
}

QString RtView::clipboard_text(const QMimeData *mime)
{
    if (!mime)
        return QString();
    // Plain text is preferred even if HTML is offered too; HTML is used only without it, and is
    // reduced to its text. Null data or other formats give an empty string, which paste ignores.
    if (mime->hasText())
        return mime->text();
    if (mime->hasHtml())
        return QTextDocumentFragment::fromHtml(mime->html()).toPlainText();
    return QString();
}
