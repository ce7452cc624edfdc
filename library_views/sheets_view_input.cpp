// The sheet list's pointer, keys and drag and drop: presses and releases on
// cards and their buttons, Shift and Ctrl selection, the context menu, the
// tag hover pop-up, reordering rows inside a manually ordered folder, rows
// dragged onto the folder tree, and files dropped from other programs.

#include "library_views/sheets_view.h"
#include "library_views/context_menu_rules.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/options.h"
#include "core/threads.h"
#include "editor_views/type_ahead.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "ui/kit_timer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

// Judges by the name alone, ignoring case and outer blanks. The endings have to match the kinds
// that svi_read_files can read.
bool sv_importable_file(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    return upper.endsWith(QLatin1String(".NIVRA")) || upper.endsWith(QLatin1String(".TXT")) ||
           upper.endsWith(QLatin1String(".MD"));
}

} // namespace

// Rows without a valid rectangle are passed over, because their stored position means nothing.
// Null when the point lies on no row.
PTkqSheetsViewSheet TkqSheetsView::row_at(int x, int y) const
{
    for (PTkqSheetsViewSheet r : m_sheets) {
        if (r->rect_valid && r->rect.contains(x, y))
            return r;
    }
    return nullptr;
}

PTkqSheetsViewSheet TkqSheetsView::tag_row_at(int x, int y) const
{
    for (PTkqSheetsViewSheet r : m_sheets) {
        if (r->rect_valid && !r->tag_rect.isEmpty() && r->tag_rect.contains(x, y))
            return r;
    }
    return nullptr;
}

// The row a card button acts on: the pressed one if there is one, otherwise the one under the
// pointer. A press on a button returns before mouse_down stores a pressed row, so the hovered row
// is the usual answer.
PTkqSheetsViewSheet TkqSheetsView::button_row() const
{
    return m_mousedown_sheet ? m_mousedown_sheet : m_mouseover_sheet;
}

void TkqSheetsView::mousePressEvent(QMouseEvent *event)
{
    // The top and bottom bands belong to the frameless window behind.
    const int y = int(event->position().y());
    // At scale 1 and a height of 400 this covers 0 to 4 and 395 to 399. An ignored event travels
    // on to the parent widget.
    if (y < scale(5) || y >= height() - scale(5)) {
        event->ignore();
        return;
    }
    TkqBaseView::mousePressEvent(event);
}

void TkqSheetsView::mouseReleaseEvent(QMouseEvent *event)
{
    TkqBaseView::mouseReleaseEvent(event);
}

// Only records where the press began; selecting and acting wait for mouse_up. The card buttons are
// tested before the rows, because they lie on a card and would otherwise count as a press on it.
void TkqSheetsView::mouse_down(int x, int y, bool left, bool, bool)
{
    if (animating())
        return;
    const QPoint p(x, y);
    // The members are references, so writing to this local table writes the view's own fields.
    struct Btn {
        const QRect &rect;
        bool &down, &in, &down_in;
    };
    Btn btns[] = {{m_fav_btn_rect, m_mouse_down_fav, m_mouse_in_fav, m_mouse_down_in_fav},
                  {m_pin_btn_rect, m_mouse_down_pin, m_mouse_in_pin, m_mouse_down_in_pin},
                  {m_info_btn_rect, m_mouse_down_info, m_mouse_in_info, m_mouse_down_in_info}};
    for (Btn &b : btns) {
        // An empty rectangle means that the button is not shown.
        if (b.rect.isEmpty() || !b.rect.contains(p))
            continue;
        // Clears all three first, so that at most one button is ever marked as pressed.
        for (Btn &o : btns)
            o.down = o.in = o.down_in = false;
        b.down = b.in = b.down_in = true;
        update();
        return;
    }
    // A press outside the buttons wipes the old marks; otherwise mouse_up and mouse_move would
    // take it for one that began on a button.
    m_mouse_down_in_fav = m_mouse_down_in_pin = m_mouse_down_in_info = false;
    if (!left)
        return;
    // The point from which mouse_move measures whether a drag has begun.
    m_mousedown_pos = p;
    if (!hasFocus() && isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (PTkqSheetsViewSheet r = row_at(x, y)) {
        m_mousedown_sheet = r;
        start_hover_animation(nullptr, r);
    } else if (m_sheets.isEmpty() && sheets().cur_groups_count() == 1 && m_placeholder_rect.contains(p)) {
        m_down_placehoder = true;
        update();
    }
}

// Buttons come first, then rows for the left button, then the placeholder of an empty list, and
// last the context menu. A release that ends a drag is ignored, as the drag has its own clean-up
// in end_drag.
void TkqSheetsView::mouse_up(int x, int y, bool left, bool ctrl, bool shift)
{
    if (m_dragging_started || animating())
        return;
    const QPoint p(x, y);
    std::weak_ptr<bool> alive = m_alive;
    // Actions are posted, not called, so that this handler has finished before they change
    // anything. The view may be gone by then, hence the test.
    const auto queue = [this, alive](void (TkqSheetsView::*action)()) {
        TkqThread::dispatch_to_main_thread([this, alive, action] {
            if (auto a = alive.lock(); a && *a)
                (this->*action)();
        });
    };
    struct Btn {
        const QRect &rect;
        bool &down, &down_in;
        void (TkqSheetsView::*action)();
    };
    Btn btns[] = {{m_fav_btn_rect, m_mouse_down_fav, m_mouse_down_in_fav, &TkqSheetsView::toggle_fav},
                  {m_pin_btn_rect, m_mouse_down_pin, m_mouse_down_in_pin, &TkqSheetsView::toggle_pin},
                  {m_info_btn_rect, m_mouse_down_info, m_mouse_down_in_info, &TkqSheetsView::show_info}};
    for (Btn &b : btns) {
        if (b.rect.isEmpty() || !b.rect.contains(p))
            continue;
        b.down = false;
        update();
        // The second release of a double click is swallowed, so double-clicking a button toggles
        // it once and not back again.
        if (m_dblclick) {
            m_dblclick = false;
            return;
        }
        // Acts only if the press began on this same button; sliding onto it from elsewhere does
        // nothing.
        if (b.down_in)
            queue(b.action);
        return;
    }
    // The press began on a button and ended outside it, which calls the action off and must not
    // select the row below.
    if (m_mouse_down_in_fav || m_mouse_down_in_pin || m_mouse_down_in_info)
        return;
    PTkqSheetsViewSheet r = row_at(x, y);
    m_right_clicked_sheet = nullptr;
    m_right_clicked_sheet_guid.clear();
    if (left && m_mousedown_sheet) {
        start_hover_animation(m_mousedown_sheet, nullptr);
        m_mousedown_sheet = nullptr;
    }
    if (m_dblclick) {
        m_dblclick = false;
        update();
        return;
    }
    if (left && r) {
        make_item_visible(r);
        if (!m_selected_sheets.isEmpty()) {
            if (shift) {
                // The range starts at the only selected row, else at the row last added with Ctrl,
                // else at the first selected row in list order.
                PTkqSheetsViewSheet anchor = nullptr;
                if (m_selected_sheets.size() == 1)
                    anchor = m_selected_sheets.begin().value();
                else if (m_last_sel_sheet_with_ctrl)
                    anchor = m_last_sel_sheet_with_ctrl;
                else
                    anchor = row(selected_in_order().value(0));
                const int a = anchor ? index_of_guid(anchor->guid) : -1;
                const int b = index_of_guid(r->guid);
                // The anchor is no longer listed, so there is no range and the clicked row is
                // selected alone.
                if (a < 0) {
                    m_selected_sheets.clear();
                    m_selected_sheets.insert(r->guid, r);
                } else {
                    // Works in both directions: with the anchor at 2, a click on 5 adds 2 to 5 and
                    // a click on 0 adds 0 to 2. Rows selected before stay selected.
                    for (int i = std::min(a, b); i <= std::max(a, b); ++i)
                        m_selected_sheets.insert(m_sheets.at(i)->guid, m_sheets.at(i));
                }
            } else if (ctrl) {
                if (m_selected_sheets.contains(r->guid)) {
                    m_selected_sheets.remove(r->guid);
                } else {
                    m_selected_sheets.insert(r->guid, r);
                    m_last_sel_sheet_with_ctrl = r;
                }
            } else {
                m_selected_sheets.clear();
                m_selected_sheets.insert(r->guid, r);
            }
        } else {
            // With nothing selected yet, Shift and Ctrl make no difference.
            m_selected_sheets.insert(r->guid, r);
        }
        update();
        // Keys typed from now on act on what the click shows, once the
        // editor shows it. On the idea page's list the sheet the model
        // still names as opened is not the one shown: the idea page is.
        const TkqStringArray picked = selected_in_order();
        if (picked != sheets().opened_sheets() || sheets().listed_single_group_guid() == kGroupTavlo)
            type_ahead().hold(window(), picked.size() == 1 ? picked.first() : QString(), false);
        queue_apply_selection();
        return;
    }
    if (left) {
        if (m_sheets.isEmpty() && sheets().cur_groups_count() == 1) {
            // Press and release both have to fall on the placeholder, as with a button. In locked
            // groups the click asks for unlocking and creates no sheet.
            if (m_down_placehoder && m_placeholder_rect.contains(p)) {
                if (sheets().cur_groups_all_locked()) {
                    if (m_delegate)
                        m_delegate->sheets_view_unlock_group();
                } else {
                    new_sheet();
                }
            }
            m_down_placehoder = false;
            update();
        }
        return;
    }
    // Set before the menu opens; it is null, with an empty guid, when the click missed every row.
    m_right_clicked_sheet = r;
    m_right_clicked_sheet_guid = r ? r->guid : QString();
    selected_guids(true);
    popup_context_menu(mapToGlobal(p));
}

void TkqSheetsView::popup_context_menu(const QPoint &screen_pos)
{
    if (m_menu)
        popup_decided_menu(
            m_menu, screen_pos, m_menu_decided, [this] { on_menu_popup(); }, [this] { on_menu_closed(); });
}

// Only leaves a mark, which the next release in mouse_up uses up.
void TkqSheetsView::double_click()
{
    m_dblclick = true;
}

void TkqSheetsView::toggle_fav()
{
    PTkqSheetsViewSheet r = button_row();
    if (!r)
        return;
    // Copied before the model changes, so that nothing after that depends on the row still being
    // there.
    const QString guid = r->guid;
    if (r->fav) {
        sheets().unfav_sheets({guid});
    } else {
        sheets().fav_sheets({guid});
        // Marking a favourite switches the display of favourites on if it was off; removing one
        // leaves that setting alone.
        if (!option().show_fav())
            option().set_show_fav(true);
    }
    refresh_sheets_fav(guid);
}

void TkqSheetsView::toggle_pin()
{
    PTkqSheetsViewSheet r = button_row();
    if (!r)
        return;
    const QString guid = r->guid;
    if (r->pin)
        sheets().unpin_sheets({guid});
    else
        sheets().pin_sheets({guid});
    refresh_sheet(guid);
}

// Opens the panel at once if the sheet is already the only one selected. Otherwise it selects the
// sheet first and opens the panel after a delay, which is longer when apply_selection returns
// true.
void TkqSheetsView::show_info()
{
    if (!may_change_sheet())
        return;
    PTkqSheetsViewSheet r = button_row();
    if (!r)
        return;
    const QString guid = r->guid;
    std::weak_ptr<bool> alive = m_alive;
    const auto open_later = [this, alive, guid](int ms) {
        delay().run(
            [this, alive, guid] {
                if (auto a = alive.lock(); a && *a)
                    show_info_panel(guid);
            },
            ms);
    };
    if (m_selected_sheets.size() == 1 && m_selected_sheets.contains(guid)) {
        show_info_panel(guid);
        return;
    }
    m_selected_sheets.clear();
    m_selected_sheets.insert(guid, r);
    update();
    const bool left_tavlo = apply_selection(false, false);
    open_later(left_tavlo ? 400 : 200);
}

bool TkqSheetsView::form_maximized_or_fullscreen() const
{
    const QWidget *top = window();
    return (top && top->isMaximized()) || navi_mgr().mainform_fullscreen();
}

void TkqSheetsView::report_pointer(int x, int y)
{
    if (m_delegate) {
        const QPoint screen = mapToGlobal(QPoint(x, y));
        m_delegate->sheets_view_mouse_move(screen.x(), screen.y());
    }
}

void TkqSheetsView::mouse_move(int x, int y)
{
    // 1.
    if (animating()) {
        hide_tag_popup();
        return;
    }
    const QPoint p(x, y);
    // 2.
    PTkqSheetsViewSheet tag_row = tag_row_at(x, y);
    // Acts only when the pointer changes to another tag row or to none, so moving within one tag
    // area does not reopen the pop-up.
    if (tag_row != m_hover_tag_sheet) {
        hide_tag_popup();
        m_hover_tag_sheet = tag_row;
        if (tag_row) {
            if (IkqTagHoverPopup *popup = tag_hover_popup())
                popup->show_for_owner(this,
                                      QRect(mapToGlobal(tag_row->tag_rect.topLeft()), tag_row->tag_rect.size()),
                                      tag_row->tag_guids);
        }
    }
    // 3.
    struct Btn {
        const QRect &rect;
        bool &down, &in;
    };
    Btn btns[] = {{m_fav_btn_rect, m_mouse_down_fav, m_mouse_in_fav},
                  {m_pin_btn_rect, m_mouse_down_pin, m_mouse_in_pin},
                  {m_info_btn_rect, m_mouse_down_info, m_mouse_in_info}};
    // Packs the six marks into one number to detect a change: button i uses bit 2i for down and
    // bit 2i + 1 for in, so the pin button held and hovered gives 4 + 8 = 12.
    const auto flags = [&btns] {
        int bits = 0;
        for (int i = 0; i < 3; ++i)
            bits |= (btns[i].down ? 1 : 0) << (2 * i) | (btns[i].in ? 2 : 0) << (2 * i);
        return bits;
    };
    const int before = flags();
    int over = -1;
    for (int i = 0; i < 3; ++i) {
        if (!btns[i].rect.isEmpty() && btns[i].rect.contains(p)) {
            over = i;
            break;
        }
    }
    const bool began_on_button = m_mouse_down_in_fav || m_mouse_down_in_pin || m_mouse_down_in_info;
    if (over >= 0) {
        for (int i = 0; i < 3; ++i) {
            if (i != over)
                btns[i].down = btns[i].in = false;
        }
        btns[over].in = true;
        // With the mouse held over a button the move ends here, so neither the row hover nor a
        // drag is touched.
        if (m_mousedown) {
            btns[over].down = true;
            if (flags() != before)
                update();
            return;
        }
        btns[over].down = false;
        setCursor(Qt::PointingHandCursor);
    } else {
        for (Btn &b : btns)
            b.in = false;
        m_mouse_down_fav = m_mouse_down_pin = false;
        setCursor(Qt::ArrowCursor);
    }
    bool repainted = false;
    // 4.
    PTkqSheetsViewSheet r = row_at(x, y);
    // Starts one animation for the row entered and the row left; either may be null.
    if (r != m_mouseover_sheet) {
        PTkqSheetsViewSheet old = m_mouseover_sheet;
        m_mouseover_sheet = r;
        start_hover_animation(r, old);
        repainted = true;
    }
    // 5.
    if ((!m_mousedown || began_on_button) && !m_dragging_started) {
        // The top edge reveals the menu bar over the whole list; lower down
        // in a maximized window the right end stays the top card's buttons'.
        if (y <= scale(10) || (form_maximized_or_fullscreen() && x <= width() - scale(86))) {
            // At scale 1 and a width of 300, a maximized window reports every x up to 214, while
            // the top 10 pixels report over the full width.
            report_pointer(x, y);
        } else if (m_sheets.isEmpty() && sheets().cur_groups_count() == 1) {
            const bool in = m_placeholder_rect.contains(p);
            if (in != m_in_placehoder) {
                m_in_placehoder = in;
                update();
                repainted = true;
            }
        }
    }
    // 6.
    if (m_mousedown && !began_on_button && m_mousedown_pos.x() != -100 && !m_dragging_started) {
        // An x of -100 marks that no press is waiting; escape and end_drag set it, so a held
        // button cannot start another drag until the next press.
        const QPoint d = p - m_mousedown_pos;
        // At scale 1 the drag begins at a rounded distance of 10: a move of 6 and 8 gives exactly
        // 10, and 7 and 7 gives 9.9, which also rounds to 10.
        const int distance = int(std::lround(std::sqrt(double(d.x()) * d.x() + double(d.y()) * d.y())));
        if (distance >= scale(10)) {
            // Takes the row under the pointer now, which need not be the pressed one. Between two
            // rows nothing starts, and the next move tries again.
            if (PTkqSheetsViewSheet drag_row = row_at(x, y)) {
                begin_drag_rows(drag_row);
                if (m_mousedown_sheet == drag_row)
                    m_mousedown_sheet = nullptr;
                if (m_mouseover_sheet == drag_row)
                    m_mouseover_sheet = nullptr;
                update();
                // Has to be set before run_row_drag, which blocks until the drag ends: the drag
                // events that arrive meanwhile are recognised as internal by this mark.
                m_dragging_started = true;
                auto *drag = new QDrag(this);
                auto *data = new QMimeData;
                // Carries only the process id for carries_own_rows to compare; the dragged guids
                // stay in the view's own fields.
                data->setData(sheets_mime_type(), QByteArray::number(qint64(::getpid())));
                drag->setMimeData(data);
                run_row_drag(drag);
                return;
            }
        }
    }
    // 7.
    if (!repainted && flags() != before)
        update();
}

void TkqSheetsView::run_row_drag(QDrag *drag)
{
    // Returns only after the drop or the cancel. A drop on this view is therefore handled while
    // the dragged rows are still known, and end_drag clears them afterwards.
    drag->exec(Qt::MoveAction);
    drag->deleteLater();
    end_drag();
}

void TkqSheetsView::mouse_enter()
{
    // Entering is treated as a move to the cursor's real position, so hover marks and tags follow
    // the same path.
    const QPoint p = mapFromGlobal(QCursor::pos());
    mouse_move(p.x(), p.y());
}

void TkqSheetsView::mouse_leave()
{
    // Hidden even during an animation, when the rest of the clean-up is skipped.
    hide_tag_popup();
    if (animating())
        return;
    m_mousedown_sheet = nullptr;
    PTkqSheetsViewSheet old = m_mouseover_sheet;
    m_mouseover_sheet = nullptr;
    if (old)
        start_hover_animation(nullptr, old);
    m_in_placehoder = false;
    m_down_placehoder = false;
    update();
}

// The base class sees the key first. Without a selection no key moves anywhere, Home and End
// included; Page Up and Page Down step one sheet, like the arrows.
void TkqSheetsView::keyPressEvent(QKeyEvent *event)
{
    TkqBaseView::keyPressEvent(event);
    if (m_sheets.isEmpty() || m_selected_sheets.isEmpty())
        return;
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_Up:
        prev_sheet();
        break;
    case Qt::Key_PageDown:
    case Qt::Key_Down:
        next_sheet();
        break;
    case Qt::Key_End:
        last_sheet();
        break;
    case Qt::Key_Home:
        first_sheet();
        break;
    default:
        // Leaves the event as the base class marked it; only handled keys are accepted below.
        return;
    }
    event->accept();
}

void TkqSheetsView::first_sheet()
{
    if (!m_sheets.isEmpty())
        select_alone(m_sheets.first());
}

void TkqSheetsView::last_sheet()
{
    if (!m_sheets.isEmpty())
        select_alone(m_sheets.last());
}

void TkqSheetsView::focusInEvent(QFocusEvent *event)
{
    TkqBaseView::focusInEvent(event);
    update();
    if (m_delegate)
        m_delegate->sheets_view_cancel_dimming();
}

void TkqSheetsView::focusOutEvent(QFocusEvent *event)
{
    TkqBaseView::focusOutEvent(event);
    update();
    if (m_delegate)
        m_delegate->sheets_view_focus_changed();
}

// Forgets the press, so that moving on with the button held does not start a drag. Cancelling a
// running drag makes exec return in run_row_drag, which then does the usual clean-up.
void TkqSheetsView::escape()
{
    m_mousedown_pos = QPoint(-100, -100);
    if (m_dragging_started)
        QDrag::cancel();
    if (m_info_panel && m_info_panel->isVisible())
        m_info_panel->hide_me();
}

// ---- Row drag ----------------------------------------------------------------

void TkqSheetsView::begin_drag_rows(PTkqSheetsViewSheet drag_row)
{
    m_dragging_sheets.clear();
    m_dragging_order.clear();
    // Dragging a row outside the selection takes that row alone and leaves the selection as it is;
    // dragging a selected row takes the whole selection in list order.
    const TkqStringArray guids =
        drag_row && !m_selected_sheets.contains(drag_row->guid) ? TkqStringArray{drag_row->guid} : selected_in_order();
    for (const QString &guid : guids) {
        m_dragging_sheets.insert(guid, 1);
        m_dragging_order.append(guid);
    }
}

// The common end of a row drag, whether dropped or cancelled. It clears the dragged rows, so
// dropEvent has to have read them by now.
void TkqSheetsView::end_drag()
{
    m_dragging_scroll_timer->set_enabled(false);
    m_dragging_over_y = -1;
    m_dragging_sheets.clear();
    m_dragging_order.clear();
    m_dragging_started = false;
    m_mousedown_pos = QPoint(-100, -100);
    update();
    if (m_delegate)
        m_delegate->sheets_view_dragend();
}

// Sheets in mounted folders and guide sheets keep their place.
bool TkqSheetsView::is_movable_guid(const QString &guid) const
{
    return !guid.startsWith(kGroupExtPrefix) && !TkqSheets::is_guide_sheet(guid);
}

// One movable sheet is enough; dropping_sheets leaves out the others.
bool TkqSheetsView::dragging_sheets_can_be_moved() const
{
    for (const QString &guid : m_dragging_order) {
        if (is_movable_guid(guid))
            return true;
    }
    return false;
}

// Walks the list and not the drag order, so moved sheets keep their order among themselves, and a
// row that has left the list is dropped from the move.
TkqStringArray TkqSheetsView::dropping_sheets() const
{
    TkqStringArray guids;
    for (PTkqSheetsViewSheet r : m_sheets) {
        if (m_dragging_sheets.contains(r->guid) && is_movable_guid(r->guid))
            guids.append(r->guid);
    }
    return guids;
}

// A place between rows has a meaning only in a single group sorted by rank. Dropped files would
// add sheets there, so for them the group must not be locked either.
bool TkqSheetsView::drop_in_manual_order(bool for_files) const
{
    const QString node = sheets().cur_single_group_guid();
    if (node.isEmpty() || node.startsWith(kGroupExtPrefix) || node == kGroupGuide)
        return false;
    TkqGroup *group = groups().get_group_by_guid(node);
    if (!group || group->sort_type() != kSortByRank)
        return false;
    return !for_files || !groups().group_real_locked(node);
}

int TkqSheetsView::drop_position(int y) const
{
    QList<QPair<int, int>> spans;
    // Maps a span back to its row. With only rows 4, 5 and 6 laid out, an answer of 1 means index
    // 5, and 3, past the last span, means 7.
    QList<int> indexes;
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        const PTkqSheetsViewSheet r = m_sheets.at(i);
        if (!r->rect_valid)
            continue;
        spans.append({r->rect.top(), r->rect.bottom()});
        indexes.append(int(i));
    }
    const int k = sheets_view_geometry::drop_index(spans, y, scale(10));
    if (k < 0)
        return -1;
    return k < indexes.size() ? indexes.at(k) : indexes.last() + 1;
}

bool TkqSheetsView::carries_own_rows(const QMimeData *data)
{
    // The process id, not the event's source: synthetic events carry none,
    // and another program's drag of the same type must not count.
    return data && data->hasFormat(sheets_mime_type()) &&
           data->data(sheets_mime_type()) == QByteArray::number(qint64(::getpid()));
}

bool TkqSheetsView::internal_drag(const QMimeData *data) const
{
    // The mark ties the drag to this view; the data alone would only show that it came from this
    // process.
    return m_dragging_started && carries_own_rows(data);
}

QStringList TkqSheetsView::dropped_files(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void TkqSheetsView::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends move events only after the enter event was accepted, so both have to judge alike.
    dragMoveEvent(event);
}

void TkqSheetsView::dragMoveEvent(QDragMoveEvent *event)
{
    const int y = int(event->position().y());
    if (internal_drag(event->mimeData())) {
        // The drag is refused and the insertion mark removed, yet it goes on, so the rows can
        // still be dropped elsewhere.
        if (!drop_in_manual_order(false)) {
            event->ignore();
            m_dragging_over_y = -1;
            update();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        m_dragging_over_y = y;
        update();
        // At scale 1 and a height of 400 the list scrolls while y is at most 25 or at least 375.
        m_dragging_scroll_timer->set_enabled(y <= scale(25) || y >= height() - scale(25));
        return;
    }
    const QStringList files = dropped_files(event->mimeData());
    // One readable file is enough to accept the drag; dropEvent sorts out the rest.
    const bool any = std::any_of(files.cbegin(), files.cend(), sv_importable_file);
    if (any) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // Files are accepted in any order of sorting, but a place is marked only where a position
        // counts.
        m_dragging_over_y = drop_in_manual_order(true) ? y : -1;
    } else {
        event->ignore();
        m_dragging_over_y = -1;
    }
    update();
}

void TkqSheetsView::dragLeaveEvent(QDragLeaveEvent *event)
{
    TkqBaseView::dragLeaveEvent(event);
    // The dragged rows are kept, because the pointer may come back before the drag ends.
    m_dragging_over_y = -1;
    m_dragging_scroll_timer->set_enabled(false);
    update();
}

void TkqSheetsView::dropEvent(QDropEvent *event)
{
    const int y = int(event->position().y());
    if (internal_drag(event->mimeData())) {
        if (!drop_in_manual_order(false)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        const int pos = drop_position(y);
        const TkqStringArray guids = dropping_sheets();
        // The drop has been accepted, but without a place or a movable sheet the order stays as it
        // is and no sync is asked for.
        if (pos < 0 || guids.isEmpty())
            return;
        sheets().move_sheets(guids, pos);
        api_scheduler().set_need_sync_groups_and_sheets();
        return;
    }
    // A drag from another program does not pass through end_drag, so the mark is removed here.
    m_dragging_over_y = -1;
    update();
    QStringList files;
    for (const QString &file : dropped_files(event->mimeData())) {
        if (sv_importable_file(file))
            files << file.trimmed();
    }
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Worked out before the import starts; -1 stands for no particular place.
    const int pos = drop_in_manual_order(true) ? drop_position(y) : -1;
    import_nivra_sheets(files, QString(), pos);
}

// Scrolls on while the pointer rests near an edge, using the last y from dragMoveEvent. The offset
// stays between 0 and max_offset: from 30 with a step of 50 it goes to 0. The timer stops itself
// once the pointer is away from the edges or the drag is over.
void TkqSheetsView::drag_scroll_tick()
{
    if (!m_dragging_started || m_dragging_over_y < 0) {
        m_dragging_scroll_timer->set_enabled(false);
        return;
    }
    if (m_dragging_over_y <= scale(25))
        set_top_offset(std::max(0, top_offset() - wheel_step()));
    else if (m_dragging_over_y >= height() - scale(25))
        set_top_offset(std::min(max_offset(), top_offset() + wheel_step()));
    else
        m_dragging_scroll_timer->set_enabled(false);
}
