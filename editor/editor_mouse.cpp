// The sheet editor under the mouse and while it scrolls: the margin
// decorations take clicks (bullets fold and unfold, buttons open a mind map
// or the table editor), hover regions and cursors, double clicks in tables,
// the context menus, the overlay scroll bar, focus reports, the page
// margins, and typewriter mode, which keeps the caret line at one height on
// the screen.

#include "editor/rv_editor.h"

#include "core/display_utils.h"
#include "core/image_utils.h"
#include "core/options.h"
#include "core/threads.h"
#include "editor/attachment_item.h"
#include "ui/scroll_bars.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// A child widget gets no non-client hit test: presses and moves this close
// to the top or bottom edge are left to the parent.
constexpr int MOUSE_EDGE = 5;
// The band under the top edge where a cut-off decoration keeps the host's
// mouse-move report away.
constexpr int MOUSE_TOP_BAND = 25;
// The gap, in design pixels, kept between the text's first or last line and the window edge by the
// two get_should functions.
constexpr int MOUSE_SHOULD_MARGIN = 110;

bool mouse_in(QPoint p, const QRect &r)
{
    return point_in_rect(p.x(), p.y(), QRect(r.topLeft(), r.size()));
}

} // namespace

// ---- Margins and scroll positions ----

bool TkqRVEditor::typewriter_mode() const
{
    return option().typewriter_mode();
}

// Sets the margins for the current mode and, if the top one changed and a flag asks for it, lays
// the document out again. need_format also restores the selection; adjust_scroll also moves the
// scroll position along with the text.
void TkqRVEditor::reset_margins(bool need_format, bool adjust_scroll)
{
    const int old_top = margins().top();
    int top, right, bottom;
    if (read_only()) {
        top = dscale(40);
        right = dscale(40);
        bottom = 2 * top;
    } else {
        right = dscale(110);
        // In typewriter mode both ends get 80 percent of the height, 800 for a window of 1000, so
        // that even the first and last lines can be scrolled to the height where the caret line is
        // kept.
        top = typewriter_mode() ? int(height() * 0.8) : dscale(110);
        bottom = typewriter_mode() ? top : 2 * top;
    }
    set_margins(dscale(40), top, right, bottom);
    if (top == old_top || !(need_format || adjust_scroll))
        return;
    begin_update(false);
    int start = 0, end = 0;
    bool inverted = false;
    // Selection bounds are taken only when the caret is in the main document; one inside a table
    // cell is not restored below.
    const bool has_caret = caret_item() >= 0 && &caret_data() == &document();
    if (has_caret)
        get_sel_bounds(start, end, inverted);
    format();
    if (need_format && has_caret)
        set_sel_bounds_no_scroll(start, end, false, inverted);
    if (adjust_scroll) {
        // The text moved by the change of the top margin, so the scroll moves by the same amount:
        // from 110 to 800 with the scroll at 50 gives 740, and the lines stay where they were on
        // screen.
        set_vscroll_pos(vscroll_pos() + top - old_top);
        if (typewriter_mode() && !read_only()) {
            typewriter_correction();
            // The old note was measured with the old margins and would make the next correction
            // jump.
            note_typewriter_pos();
        }
    }
    end_update(false);
    // Done after the update has ended, and left out in typewriter mode, where the correction above
    // has already placed the caret.
    if (adjust_scroll && !(typewriter_mode() && !read_only()))
        make_cursor_visible(true);
    refresh_editor();
}

int TkqRVEditor::get_should_top_vscrollpos() const
{
    const RtDocument &doc = document();
    const int max = std::max(0, document_height() - height());
    if (doc.item_count() == 0)
        return 0;
    int p = 0;
    // Leading paragraphs without lines are passed over, so the first one that has a line decides
    // the position.
    while (p + 1 < doc.para_count() && doc.line_count(p) == 0)
        ++p;
    const int top = doc.line_count(p) > 0 ? doc.line_rect(p, 0).top() : doc.para_top(p);
    // At scale 1, a first line at 800 gives 690, and one at 110 gives 0. The clamp keeps short
    // documents at 0.
    return std::clamp(top - dscale(MOUSE_SHOULD_MARGIN), 0, max);
}

int TkqRVEditor::get_should_bottom_vscrollpos() const
{
    const RtDocument &doc = document();
    if (doc.item_count() == 0)
        return vscroll_max();
    const int max = std::max(0, document_height() - height());
    int p = doc.para_count() - 1;
    // The same from the other end: paragraphs without lines at the tail do not count.
    while (p > 0 && doc.line_count(p) == 0)
        --p;
    const int lines = doc.line_count(p);
    const int bottom = lines > 0 ? doc.line_rect(p, lines - 1).bottom() + 1 : doc.para_top(p) + doc.para_height(p);
    // At scale 1, text ending at 3000 in a window of 900 gives 3000 + 110 - 900 = 2210, limited to
    // the scroll range.
    return std::clamp(bottom + dscale(MOUSE_SHOULD_MARGIN) - height(), 0, max);
}

void TkqRVEditor::make_cursor_visible(bool focus)
{
    if (!isEnabled())
        return;
    if (caret_item() >= 0 && &caret_data() == &document()) {
        int start, end;
        bool inverted;
        get_sel_bounds(start, end, inverted);
        begin_update(true);
        // The bounds and direction are the ones just read, so the selection itself does not
        // change.
        set_sel_bounds(start, end, true, inverted);
        end_update(false);
    } else {
        make_cursor_visible();
    }
    if (focus) {
        QPointer<TkqRVEditor> self(this);
        // Focus is set from the main thread's queue, after the current event is done, and only if
        // the editor still exists.
        TkqThread::dispatch_to_main_thread([self] {
            if (self)
                self->setFocus(Qt::OtherFocusReason);
        });
    }
}

void TkqRVEditor::resizeEvent(QResizeEvent *event)
{
    RtView::resizeEvent(event);
    // The typewriter margins follow the height.
    if (m_styles_built && typewriter_mode() && !read_only() && margins().top() != int(height() * 0.8))
        reset_margins(true, false);
}

// ---- Typewriter mode ----

int TkqRVEditor::caret_doc_y() const
{
    // The result is the caret's top in document coordinates, which scrolling does not change: 300
    // on screen with the scroll at 1200 gives 1500. With no caret it is -1, and
    // apply_typewriter_pos then leaves the scroll alone.
    if (caret_item() < 0)
        return -1;
    const QRect r = caret_rect();
    return r.isNull() ? -1 : r.top() + vscroll_pos();
}

void TkqRVEditor::note_typewriter_pos()
{
    // The two values belong together: their difference is the caret's height on screen, which
    // apply_typewriter_pos restores.
    m_last_caret_y = caret_doc_y();
    m_last_vscroll_pos = vscroll_pos();
}

void TkqRVEditor::typewriter_correction()
{
    // Brings the caret line back into the window if it has left it. In a window of 900 a caret at
    // 950 scrolls 50 further; with a line height of 20, a caret at 5 scrolls back by 15. In
    // between nothing moves.
    const QRect r = caret_rect();
    if (caret_item() < 0 || r.isNull())
        return;
    const int c = r.top();
    if (c < m_standard_line_height)
        set_vscroll_pos(vscroll_pos() - (m_standard_line_height - c));
    else if (c > height())
        set_vscroll_pos(vscroll_pos() + (c - height()));
}

// Scrolls by as much as the caret moved in the document. Noted at 1500 with the scroll at 1200, a
// caret now at 1524 gives 1224, and the line is still 300 below the top. The noted scroll is the
// base, so any scrolling done in between is overridden.
void TkqRVEditor::apply_typewriter_pos(int caret_y, int vscroll, bool correct)
{
    const int now = caret_doc_y();
    if (caret_y >= 0 && now >= 0 && now != caret_y)
        set_vscroll_pos(vscroll + (now - caret_y));
    if (correct)
        typewriter_correction();
    // The next move is measured from here, including whatever limits or correction changed the
    // scroll.
    note_typewriter_pos();
}

bool TkqRVEditor::BeforeChange()
{
    // A refused change takes no note, so nothing is left over for keep_typewriter_line to act on.
    if (!RtView::BeforeChange())
        return false;
    // The note is taken before the first change of a batch, while the
    // layout still matches the caret.
    if (typewriter_mode() && !m_ignore_checking_for_typewriter_mode && !m_typewriter_noted) {
        note_typewriter_pos();
        // Later changes of the same batch find this set and keep the first note.
        m_typewriter_noted = true;
    }
    return true;
}

void TkqRVEditor::keep_typewriter_line()
{
    // Called too early, it leaves the note in place, so a call after the last update ends can
    // still use it.
    if (!m_typewriter_noted || m_updating > 0 || in_batch())
        return;
    // Cleared before the mode is tested, so a note does not survive typewriter mode being switched
    // off.
    m_typewriter_noted = false;
    if (typewriter_mode() && !m_ignore_checking_for_typewriter_mode)
        apply_typewriter_pos(m_last_caret_y, m_last_vscroll_pos, true);
}

// An arrow key in typewriter mode: the caret line keeps its height on the
// screen. Up on the document's first line and Down on its last go nowhere,
// so the page does not jump to its ends.
bool TkqRVEditor::typewriter_key(QKeyEvent *event)
{
    const int key = event->key();
    // Ctrl with an arrow, and a caret inside a table cell, skip the end-of-document test and go
    // straight to the view.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && &caret_data() == &document() &&
        !(event->modifiers() & Qt::ControlModifier)) {
        const RtDocument &doc = document();
        const RtPosition caret = doc.selection_caret();
        RtPosition to;
        // The caret's x is passed as the column to aim for. When no line lies that way the key
        // counts as handled and neither caret nor scroll changes.
        if (caret.item >= 0 &&
            !doc.caret_line_move(caret, key == Qt::Key_Up ? -1 : 1, doc.offset_rect(caret.item, caret.offset).x(), to))
            return true;
    }
    // The order matters: note the old place, let the view move the caret and perhaps scroll, then
    // set the scroll so the line is back at its old height.
    note_typewriter_pos();
    RtView::keyPressEvent(event);
    apply_typewriter_pos(m_last_caret_y, m_last_vscroll_pos, true);
    return true;
}

// Pairs with end_sliding, which restores the caret line's height from the note taken here.
void TkqRVEditor::begin_sliding()
{
    if (typewriter_mode())
        note_typewriter_pos();
}

void TkqRVEditor::end_sliding()
{
    if (typewriter_mode())
        apply_typewriter_pos(m_last_caret_y, m_last_vscroll_pos, true);
}

void TkqRVEditor::on_caret_get_out(RtCaretOut where)
{
    // A caret leaving at the top goes to the first line's position; any other value goes to the
    // last line's.
    set_vscroll_pos(where == RtCaretOut::top ? get_should_top_vscrollpos() : get_should_bottom_vscrollpos());
    note_typewriter_pos();
}

// ---- Scrolling and the overlay bar ----

void TkqRVEditor::refresh_margin_decorations()
{
    if (!m_no_show_scrollbar)
        show_vscrollbar();
    refresh_editor();
}

void TkqRVEditor::show_vscrollbar()
{
    if (m_vscrollbar)
        m_vscrollbar->start_showing(document_height(), vscroll_max(), vscroll_pos());
}

void TkqRVEditor::set_vscrollbar(TkqRVEScrollBar *bar)
{
    m_vscrollbar = bar;
    if (!bar)
        return;
    // The bar is not owned here. The comparison matters when another bar has been set since: the
    // end of the old one must not clear the new pointer.
    connect(bar, &QObject::destroyed, this, [this, bar] {
        if (m_vscrollbar == bar)
            m_vscrollbar = nullptr;
    });
    QPointer<TkqRVEditor> self(this);
    // The bar holds this callback and may outlive the editor, hence the guarded pointer.
    bar->on_dragging_scroll = [self](QObject *, int pos) {
        if (!self)
            return;
        self->set_vscroll_pos(pos);
        self->show_vscrollbar();
    };
}

void TkqRVEditor::reset_vscrollbar()
{
    if (m_vscrollbar)
        m_vscrollbar->reset();
}

void TkqRVEditor::wheelEvent(QWheelEvent *event)
{
    // The view scrolls first, so the bar is shown with the new position.
    RtView::wheelEvent(event);
    show_vscrollbar();
}

// ---- Focus and the host window ----

void TkqRVEditor::clear_pressed_keys()
{
    // A key let go while another window has the focus sends no release here, and its flag would
    // stay set.
    m_pressing_left_shift = m_pressing_right_shift = m_pressing_ctrl_alt = m_pressing_ctrl = false;
}

void TkqRVEditor::on_focus_entered()
{
    QPointer<TkqRVEditor> self(this);
    // The delegate is looked up when the report runs, not when it is queued, so one replaced or
    // removed in between is respected.
    TkqThread::dispatch_to_main_thread([self] {
        if (self && self->m_delegate)
            self->m_delegate->do_focus_changed(true);
    });
}

void TkqRVEditor::on_focus_left()
{
    QPointer<TkqRVEditor> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self && self->m_delegate)
            self->m_delegate->do_focus_changed(false);
    });
    // A palette that is just opening survives this, because hide_insight refuses during its first
    // moments.
    hide_insight();
    hide_ai_unless_active();
    clear_pressed_keys();
}

void TkqRVEditor::moving()
{
    hide_insight();
    hide_ai();
    update();
}

void TkqRVEditor::form_deactivate()
{
    clear_pressed_keys();
    hide_insight();
    hide_ai_unless_active();
}

// ---- Mouse ----

bool TkqRVEditor::left_to_parent(QMouseEvent *event) const
{
    const int y = int(event->position().y());
    // At scale 1 and a height of 600, rows 0 to 4 and 595 to 599 belong to the parent. Mouse
    // handlers must return at once on true, before touching any state.
    const bool edge = y < dscale(MOUSE_EDGE) || y >= height() - dscale(MOUSE_EDGE);
    // An ignored event goes on to the parent widget.
    event->setAccepted(!edge);
    return edge;
}

// True when the pointer is in the top band beside a decoration whose lower end is also in that
// band, though not on it. mouseMoveEvent then sends the host no report.
bool TkqRVEditor::near_top_decoration(QPoint client) const
{
    const int band = dscale(MOUSE_TOP_BAND);
    if (client.y() < 0 || client.y() >= band)
        return false;
    // The rectangle is widened sideways only. At scale 1, a bullet with its left at 40 and its
    // bottom at 10 also claims a pointer at (20, 15), since 20 is not left of 40 - 25.
    auto cut = [&](const QRect &r, int widen) {
        return !mouse_in(client, r) && r.bottom() >= 0 && r.bottom() <= band && client.x() >= r.left() - widen &&
               client.x() <= r.right() + widen;
    };
    for (const TkqBulletRec &b : m_bullets)
        if (cut(b.rect, dscale(25)))
            return true;
    for (const TkqMindmapBtnRec &b : m_mindmapbtns)
        if (cut(b.rect, dscale(50)))
            return true;
    for (const TkqTableBtnRec &b : m_tablebtns)
        if (cut(b.rect, dscale(50)))
            return true;
    return false;
}

void TkqRVEditor::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (left_to_parent(event))
        return;
    bool hit = false;
    if (event->button() != Qt::LeftButton) {
        m_right_mouse_down = true;
    } else {
        for (TkqBulletRec &b : m_bullets)
            hit |= (b.mousedown = mouse_in(pos, b.rect));
        for (TkqMindmapBtnRec &b : m_mindmapbtns)
            hit |= (b.mousedown = mouse_in(pos, b.rect));
        for (TkqTableBtnRec &b : m_tablebtns)
            hit |= (b.mousedown = mouse_in(pos, b.rect));
    }
    // A press on a decoration, or with Ctrl held, does not reach the view, so it neither moves the
    // caret nor starts a selection.
    if (hit || (event->modifiers() & Qt::ControlModifier))
        return;
    // A right click outside the selection drops it and moves the caret;
    // inside it (or in its selected cells) it keeps it for the menu, which
    // opens on release.
    RtView::mousePressEvent(event);
}

// Picks the area marked for the hovered decoration. A bullet takes precedence over a button; with
// both indexes negative the old area stays.
void TkqRVEditor::compute_cover_rect(int bullet, int mindmap_btn)
{
    if (bullet >= 0) {
        const TkqBulletRec &b = m_bullets[size_t(bullet)];
        if (b.in_ai) {
            m_cover_rect = QRect();
            return;
        }
        QRect r = b.para_rect;
        // Relies on m_bullets being in document order. With levels 1, 2, 3, 1 the first bullet
        // covers down to the third and stops at the next level 1.
        for (size_t j = size_t(bullet) + 1; j < m_bullets.size() && m_bullets[j].level > b.level; ++j)
            r.setBottom(m_bullets[j].para_rect.bottom());
        m_cover_rect = r;
    } else if (mindmap_btn >= 0) {
        m_cover_rect = m_mindmapbtns[size_t(mindmap_btn)].para_rect;
    }
}

void TkqRVEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (left_to_parent(event))
        return;
    if (!(event->modifiers() & Qt::ControlModifier)) {
        if (event->buttons() & Qt::LeftButton)
            m_no_scroll_more = true;
        RtView::mouseMoveEvent(event);
    }
    bool changed = false;
    // Hover flags of one kind of record: the hovered one's index, or -1.
    auto track = [&](auto &records, auto cursor_of) {
        // The loop does not stop at a hit, since records the pointer has left must still be
        // cleared. If rectangles overlap, the last one is returned.
        int hovered = -1;
        for (size_t i = 0; i < records.size(); ++i) {
            auto &r = records[i];
            if (mouse_in(pos, r.rect)) {
                if (!r.mousein) {
                    r.mousein = true;
                    // Set on entry only, so moving about inside a decoration does not set it
                    // again.
                    setCursor(cursor_of(r));
                    changed = true;
                }
                hovered = int(i);
            } else if (r.mousein) {
                r.mousein = false;
                changed = true;
            }
        }
        return hovered;
    };
    const int hovered_bullet =
        track(m_bullets, [](const TkqBulletRec &b) { return b.foldable ? Qt::PointingHandCursor : Qt::ArrowCursor; });
    auto hand = [](const auto &) { return Qt::PointingHandCursor; };
    const int hovered_button = track(m_mindmapbtns, hand);
    const int hovered_table = track(m_tablebtns, hand);
    const bool any = hovered_bullet >= 0 || hovered_button >= 0 || hovered_table >= 0;
    const bool near_top = near_top_decoration(pos);
    // Recomputed only when some hover flag changed; table buttons have no area of their own.
    if ((hovered_bullet >= 0 || hovered_button >= 0) && changed) {
        compute_cover_rect(hovered_bullet, hovered_button);
    } else if (hovered_bullet < 0 && hovered_button < 0 && !m_cover_rect.isEmpty()) {
        m_cover_rect = QRect();
        changed = true;
    }
    const Qt::CursorShape shape = cursor().shape();
    // The arrow is included because bullets that cannot fold use it. Other shapes are left alone.
    if (!any && (shape == Qt::PointingHandCursor || shape == Qt::ArrowCursor))
        setCursor(Qt::IBeamCursor);
    if (changed)
        update();
    // The host hears of moves in screen coordinates, and only away from decorations and the band
    // beside them.
    if (!any && !near_top && m_delegate) {
        const QPoint screen = mapToGlobal(pos);
        m_delegate->do_mouse_move(screen.x(), screen.y());
    }
}

void TkqRVEditor::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (left_to_parent(event))
        return;
    bool swallowed = false;
    if (event->button() != Qt::LeftButton) {
        m_right_mouse_down = false;
        if (event->button() == Qt::RightButton) {
            // One menu per right click, after the release, whatever the
            // platform's context-menu event did at the press.
            open_context_menu(pos, mapToGlobal(pos));
        }
        // Set by open_context_menu when it opened a table menu; the view then does not see this
        // release.
        if (m_opened_table_context_menu) {
            m_opened_table_context_menu = false;
            swallowed = true;
        }
    } else {
        // A click counts when press and release fall on the same bullet. The loop runs on after
        // the match so that each bullet's pressed flag is cleared.
        int target = -1;
        for (size_t i = 0; i < m_bullets.size(); ++i) {
            TkqBulletRec &b = m_bullets[i];
            if (target < 0 && b.mousedown && mouse_in(pos, b.rect) && (b.foldable || b.folded))
                target = int(i);
            b.mousedown = false;
        }
        if (target >= 0) {
            swallowed = true;
            // A copy rather than a reference, because folding changes the list the record
            // describes and m_bullets may be rebuilt meanwhile.
            const TkqBulletRec b = m_bullets[size_t(target)];
            // In a read-only sheet the click is still swallowed, but nothing folds.
            if (!read_only()) {
                if (b.folded)
                    unfold_list_item(b.item_no, b.level, false);
                else
                    fold_list_item(b.item_no, b.level);
            }
        } else {
            int button = -1;
            for (size_t i = 0; i < m_mindmapbtns.size(); ++i) {
                TkqMindmapBtnRec &b = m_mindmapbtns[i];
                if (button < 0 && b.mousedown && mouse_in(pos, b.rect))
                    button = int(i);
                b.mousedown = false;
            }
            int table_button = -1;
            for (size_t i = 0; i < m_tablebtns.size(); ++i) {
                TkqTableBtnRec &b = m_tablebtns[i];
                if (table_button < 0 && b.mousedown && mouse_in(pos, b.rect))
                    table_button = int(i);
                b.mousedown = false;
            }
            if (button >= 0) {
                swallowed = true;
                if (m_delegate) {
                    int last = -1;
                    TkqMindmapParaList paras = mindmap_subtree(m_mindmapbtns[size_t(button)].item_no, last);
                    m_delegate->open_mindmap(std::move(paras), QString());
                }
            }
            // The item number is taken now and the table editor opened from the queue, after this
            // release has been handled.
            if (table_button >= 0 && m_delegate) {
                const int item = m_tablebtns[size_t(table_button)].item_no;
                QPointer<TkqRVEditor> self(this);
                TkqThread::dispatch_to_main_thread([self, item] {
                    if (self)
                        self->edit_table(item, -1, -1);
                });
            }
            // This report uses client coordinates, unlike the one in mouseMoveEvent.
            if (button < 0 && m_delegate)
                m_delegate->do_mouse_up(pos.x(), pos.y());
        }
    }
    if (swallowed || (event->modifiers() & Qt::ControlModifier))
        return;
    m_no_scroll_more = true;
    RtView::mouseReleaseEvent(event);
}

void TkqRVEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (left_to_parent(event))
        return;
    // A double click on a decoration does nothing more, so the word or table cell near it is not
    // acted on.
    for (const TkqBulletRec &b : m_bullets)
        if (mouse_in(pos, b.rect))
            return;
    for (const TkqMindmapBtnRec &b : m_mindmapbtns)
        if (mouse_in(pos, b.rect))
            return;
    for (const TkqTableBtnRec &b : m_tablebtns)
        if (mouse_in(pos, b.rect))
            return;
    int row = -1, col = -1;
    if (table_at_point(pos, row, col) && row >= 0 && col >= 0) {
        const RtHit hit = item_at(pos);
        // With the hit inside a cell, table_item is used for the table; otherwise the item hit is
        // taken as the table itself.
        const int item = hit.table ? hit.table_item : hit.item;
        QPointer<TkqRVEditor> self(this);
        TkqThread::dispatch_to_main_thread([self, item, row, col] {
            if (self)
                self->edit_table(item, row, col);
        });
        return;
    }
    RtView::mouseDoubleClickEvent(event);
}

void TkqRVEditor::leaveEvent(QEvent *event)
{
    // No more moves arrive once the pointer is outside, so the hover flags and the marked area
    // must be dropped here.
    m_cover_rect = QRect();
    for (TkqBulletRec &b : m_bullets)
        b.mousein = false;
    for (TkqMindmapBtnRec &b : m_mindmapbtns)
        b.mousein = false;
    for (TkqTableBtnRec &b : m_tablebtns)
        b.mousein = false;
    update();
    RtView::leaveEvent(event);
}

// ---- Context menus ----

void TkqRVEditor::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // The mouse's menu opens when the right button comes up (see
    // mouseReleaseEvent); the keyboard's opens here.
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    const QRect caret = caret_rect();
    const QPoint at = caret.isNull() ? QPoint(0, 0) : caret.bottomLeft();
    // The negative client point tells open_context_menu to skip its hit tests, which leads to the
    // editor menu at the caret.
    open_context_menu(QPoint(-1, -1), mapToGlobal(at));
}

// The first match wins: a control item opens nothing, then selected cells, then the single cell
// under the pointer, then the editor's own menu.
void TkqRVEditor::open_context_menu(QPoint client, QPoint screen)
{
    const RtDocument &doc = document();
    if (client.x() >= 0 && client.y() >= 0) {
        const RtHit hit = item_at(client);
        if (hit.data == &doc && hit.on_item && hit.item >= 0 && doc.item_style(hit.item) == rt_item_control)
            return; // the control has its own menu
        TkqTableItemInfo *table = nullptr;
        int row = -1, col = -1, to_row = -1, to_col = -1, sel_start = -1;
        QString text;
        if (m_delegate && selected_table(table, row, col, to_row, to_col, text, sel_start)) {
            // Set before the menu opens, for mouseReleaseEvent to read and clear once this call
            // returns.
            m_opened_table_context_menu = true;
            m_delegate->popup_table_menu(table, row, col, to_row, to_col, screen.x(), screen.y(), text, false);
            return;
        }
        table = table_at_point(client, row, col);
        if (m_delegate && table && row >= 0 && col >= 0) {
            const RtDocument &cell = table->cell(row, col);
            // A cell counts as empty with no items at all, or with one text item that holds no
            // text.
            const bool empty = cell.item_count() == 0 ||
                               (cell.item_count() == 1 && cell.is_text_item(0) && cell.item_text(0).isEmpty());
            m_opened_table_context_menu = true;
            // One cell is passed as a range with equal ends: row 2, column 3 goes out as 2, 3, 2,
            // 3, with no selected text.
            m_delegate->popup_table_menu(table, row, col, row, col, screen.x(), screen.y(), QString(), empty);
            return;
        }
    }
    const QRect caret = caret_rect();
    // The menu opens under the caret even after a right click; the pointer's position serves only
    // when there is no caret rectangle.
    popup_editor_menu(caret.isNull() ? screen : mapToGlobal(caret.bottomLeft()));
}

void TkqRVEditor::set_popup_menu(QMenu *menu)
{
    m_popup_menu = menu;
}

void TkqRVEditor::popup_editor_menu(QPoint screen)
{
    // The cast yields null for a menu that was not set or is already destroyed, and then nothing
    // opens.
    if (auto *menu = qobject_cast<QMenu *>(m_popup_menu.data()))
        menu->popup(screen);
}
