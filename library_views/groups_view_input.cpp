// The folder tree's mouse: pressing, hovering, clicks with Ctrl and Shift,
// double clicks, expanders, the context menu, folder drags, sheets dropped
// from the sheet list and files dropped from other programs.

#include "library_views/groups_view.h"

#include "core/api_scheduler.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/sheets_view.h"
#include "ui/kit_timer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace gvgeo = groups_view_geometry;

namespace {

// Covers both the Tags heading and the single tags under it. Code that treats the two differently,
// as selection_gesture does, tests kGroupTagPrefix by itself instead.
bool gv_is_tag_key(const QString &key)
{
    return key == kGroupTagsRoot || key.startsWith(kGroupTagPrefix);
}

// The list holds addresses, so no QString is copied to build it, while the comparison is still by
// text.
bool gv_key_in(const QString &key, std::initializer_list<const QString *> keys)
{
    for (const QString *k : keys) {
        if (key == *k)
            return true;
    }
    return false;
}

// Rows a click selects alone.
bool gv_single_select(const QString &key)
{
    // Single tags are left out because several of them can be selected together; selection_gesture
    // deals with them before it asks this.
    return gv_key_in(key, {&kGroupSearch, &kGroupAll, &kGroupTavlo, &kGroupFav, &kGroupTrash, &kGroupTagsRoot}) ||
           key.startsWith(kGroupExtPrefix);
}

// Rows that folders are never selected together with (the Tags row too: a
// folder added to it would make a selection no command expects).
bool gv_apart_kind(const QString &key)
{
    // Inbox and Guide are not in this list, so a Shift or Ctrl selection may hold them beside
    // ordinary folders. begin_folder_drag then leaves them out of what travels.
    return gv_key_in(key, {&kGroupSearch, &kGroupAll, &kGroupTavlo, &kGroupFav, &kGroupTrash, &kGroupTagsRoot}) ||
           key.startsWith(kGroupExtPrefix) || key.startsWith(kGroupTagPrefix);
}

// Decides by the name alone, without reading the file. The suffix is what follows the last dot, in
// lower case: "Notes.MD" passes and "notes.md.zip" does not.
bool gv_importable(const QString &file)
{
    const QString suffix = QFileInfo(file.trimmed()).suffix().toLower();
    return suffix == QLatin1String("nivra") || suffix == QLatin1String("txt") || suffix == QLatin1String("md");
}

// Null data and data without URLs give an empty list, and web addresses are skipped, so callers
// can test the result without checks of their own.
QStringList gv_dropped_files(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile().trimmed();
    }
    return files;
}

} // namespace

// ---- Pure drop place ---------------------------------------------------------

int groups_view_geometry::drop_line_level(int a, int b, int x, const std::function<int(int)> &scale)
{
    // a is the level of the row above the gap and b that of the row below. A deeper row below
    // means the gap lies between a parent and its first child, so only a + 1 fits.
    if (a < b)
        return a + 1;
    if (a == b)
        return a;
    // Below the end of a subtree several levels fit, and the pointer's x picks one. At scale 1
    // with a = 2 and b = 0 the limits are 40, 55 and 70: x = 50 gives level 1, and x = 90 passes
    // them all and gives level 2.
    for (int l = b; l <= a; ++l) {
        if (scale(25 + 15 * (l + 1)) >= x)
            return l;
    }
    return a;
}

// Works on plain rows, with every row in the result given as an index into rows. The middle of a
// row means dropping into it; otherwise the edges near y name a gap, from which the level, parent
// and predecessor follow. The early returns leave valid unset, so a caller must test it before
// using the rest.
groups_view_geometry::DropPlace groups_view_geometry::folder_drop_place(const QList<DropRow> &rows, int x, int y,
                                                                        const std::function<int(int)> &scale)
{
    DropPlace place;
    // Splits each row into a middle and two thin edges. With a slack of 2, a row from 100 to 128
    // takes drops into itself from 102 to 126, and 127 already belongs to the gap below.
    const int slack = scale(2);
    for (int i = 0; i < rows.size(); ++i) {
        const DropRow &r = rows.at(i);
        if (r.top + slack <= y && y <= r.bottom - slack) {
            // The index is kept even when the row refuses the drop, so the caller can tell a
            // refused row from a gap.
            place.into = i;
            place.valid =
                !r.button && !r.key.startsWith(kGroupExtPrefix) && !gv_is_tag_key(r.key) &&
                !gv_key_in(r.key, {&kGroupInbox, &kGroupTavlo, &kGroupGuide, &kGroupSearch, &kGroupAll, &kGroupFav});
            return place;
        }
    }
    // Both edges of a gap can be within reach at once. With one row ending at 128 and the next
    // starting at 130, y = 129 finds both, while y = 127 finds only the row above.
    for (int i = 0; i < rows.size() && (place.above < 0 || place.below < 0); ++i) {
        if (place.above < 0 && std::abs(rows.at(i).bottom - y) <= slack)
            place.above = i;
        if (place.below < 0 && std::abs(rows.at(i).top - y) <= slack)
            place.below = i;
    }
    // The row above, when there is one, decides whether the gap is usable and where the line goes.
    // Inbox is missing from this list but present in the one for the row below, so a folder can go
    // after Inbox.
    if (place.above >= 0) {
        const DropRow &a = rows.at(place.above);
        if (a.section == 0 || gv_is_tag_key(a.key) ||
            gv_key_in(a.key, {&kGroupTrash, &kGroupGuide, &kGroupAll, &kGroupTavlo, &kGroupFav, &kGroupSearch}))
            return place;
        place.line_y = a.bottom;
    } else if (place.below >= 0) {
        const DropRow &b = rows.at(place.below);
        if (b.section == 0 || gv_is_tag_key(b.key) ||
            gv_key_in(b.key,
                      {&kGroupInbox, &kGroupTavlo, &kGroupTrash, &kGroupGuide, &kGroupAll, &kGroupFav, &kGroupSearch}))
            return place;
        place.line_y = b.top;
    } else {
        return place;
    }
    // A missing neighbour counts as level 0, the level of the outermost rows.
    const int a = place.above >= 0 ? rows.at(place.above).level : 0;
    const int b = place.below >= 0 ? rows.at(place.below).level : 0;
    place.level = drop_line_level(a, b, x, scale);
    if (a < b) {
        // The predecessor stays unset here, which folder_drop_allowed turns into position 0, the
        // first child.
        place.parent = place.above;
    } else if (a == b) {
        if (place.above >= 0) {
            place.parent = rows.at(place.above).parent;
            place.predecessor = place.above;
        } else {
            place.parent = rows.at(place.below).parent;
        }
    } else {
        int pred = place.above;
        // Climbs from the row above to its ancestor at the chosen level. If that row is at level 2
        // and the pointer chose level 1, the climb stops at its parent, and the folder lands after
        // that parent as a sibling.
        while (rows.at(pred).parent >= 0 && rows.at(rows.at(pred).parent).level >= place.level)
            pred = rows.at(pred).parent;
        place.predecessor = pred;
        place.parent = rows.at(pred).parent;
    }
    // With neither a parent nor a predecessor there is nothing to count a position from, so the
    // place stays invalid.
    if (place.parent < 0 && place.predecessor < 0)
        return place;
    // Both rows are checked because a gap can border on an ordinary folder and still belong to an
    // external folder or a tag.
    for (int i : {place.parent, place.predecessor}) {
        if (i < 0)
            continue;
        const DropRow &r = rows.at(i);
        if (r.button || r.key.startsWith(kGroupExtPrefix) || gv_is_tag_key(r.key))
            return place;
    }
    place.valid = true;
    return place;
}

// ---- Hit test ----------------------------------------------------------------

PTkqGroupsViewGroup TkqGroupsView::row_at(int x, int y) const
{
    // Rows of section 0 stay in place while the others scroll and may pass beneath the header or
    // footer. So the footer hits nothing, and inside the header only section 0 counts.
    if (y >= height() - fixed_footer())
        return nullptr;
    const bool in_header = y < fixed_header();
    for (PTkqGroupsViewGroup r : m_groups) {
        // rect_valid is true only for rows the last paint pass reached, which keeps rows inside
        // collapsed or locked folders from being hit at their old places.
        if (!r->rect_valid || (in_header && r->section != 0))
            continue;
        const QRect &rc = r->rect;
        if (x >= rc.left() && x <= rc.left() + rc.width() && y >= rc.top() && y <= rc.top() + rc.height())
            return r;
    }
    return nullptr;
}

// Being movable needs more than not being built in: buttons, external folders and tags are refused
// by type or key, and last the library is asked whether the folder is locked.
bool TkqGroupsView::is_movable_folder(PTkqGroupsViewGroup r) const
{
    if (!r || r->f_type == -1 || r->guid.startsWith(kGroupExtPrefix) || gv_is_tag_key(r->guid))
        return false;
    if (gv_key_in(r->guid,
                  {&kGroupSearch, &kGroupAll, &kGroupFav, &kGroupInbox, &kGroupTavlo, &kGroupTrash, &kGroupGuide}))
        return false;
    return !groups().group_real_locked(r->guid);
}

// ---- Mouse -------------------------------------------------------------------

void TkqGroupsView::mousePressEvent(QMouseEvent *event)
{
    // The top, left and bottom bands belong to the frameless window behind.
    const QPoint p = event->position().toPoint();
    if (p.y() < scale(5) || p.x() < scale(5) || p.y() >= height() - scale(5)) {
        // Qt hands an ignored press on to the parent widget, which is how it gets to the window.
        event->ignore();
        return;
    }
    TkqBaseView::mousePressEvent(event);
}

void TkqGroupsView::mouse_down(int x, int y, bool left, bool, bool)
{
    // Row rectangles are still moving during an expand or collapse, so the mouse handlers here
    // drop their input until it ends.
    if (animating())
        return;
    // Kept as the origin from which mouse_move measures the drag distance.
    m_mousedown_pos = QPoint(x, y);
    if (left && !hasFocus() && isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    m_mousedown_group = row_at(x, y);
    update();
}

void TkqGroupsView::mouse_move(int x, int y)
{
    if (animating())
        return;
    PTkqGroupsViewGroup over = row_at(x, y);
    if (over != m_mouseover_group) {
        m_mouseover_group = over;
        update();
    }
    // With no press, or after a press whose rows could not be dragged, a move only reports the
    // pointer to the delegate near the top edge. The refusal lasts until the left button is
    // released.
    if (!m_mousedown || m_dragging_should_not_start) {
        if (!m_dragging_started && y <= scale(20) && m_delegate) {
            const QPoint screen = mapToGlobal(QPoint(x, y));
            m_delegate->groups_view_mouse_move(screen.x(), screen.y());
        }
        return;
    }
    // escape and end_folder_drag set the position to -100, which marks the press as used up.
    if (m_dragging_started || m_mousedown_pos.x() < 0 || m_mousedown_pos.y() < 0)
        return;
    const QPoint d = QPoint(x, y) - m_mousedown_pos;
    // Straight-line distance, rounded. At scale 1 a move of 7 by 7 gives 9.9, so 10, and starts a
    // drag; 7 by 6 gives 9 and does not.
    const int distance = int(std::lround(std::sqrt(double(d.x()) * d.x() + double(d.y()) * d.y())));
    if (distance < scale(10) || !over || over->f_type == -1)
        return;
    begin_folder_drag(over);
}

void TkqGroupsView::begin_folder_drag(PTkqGroupsViewGroup over)
{
    m_dragging_groups.clear();
    QList<PTkqGroupsViewGroup> set;
    // Dragging a selected row takes the whole selection along; dragging an unselected one takes
    // that row alone and leaves the selection as it is.
    if (m_selected_groups.value(over->guid) == over)
        set = m_selected_groups.values();
    else
        set.append(over);
    // Only movable folders travel: a built-in row selected with them stays.
    for (PTkqGroupsViewGroup r : set) {
        if (is_movable_folder(r))
            m_dragging_groups.insert(r->guid, 1);
    }
    if (m_dragging_groups.isEmpty()) {
        // Without this flag each further move of the same press would try the drag again.
        m_dragging_should_not_start = true;
        return;
    }
    if (m_mousedown_group == over)
        m_mousedown_group = nullptr;
    if (m_mouseover_group == over)
        m_mouseover_group = nullptr;
    update();
    // Must be set before the drag runs: own_folder_drag tests it, and the drop events arrive while
    // the drag is still in progress.
    m_dragging_started = true;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    // The process id lets own_folder_drag tell this drag from one started by another running copy.
    // The QDrag takes ownership of data in the next call.
    data->setData(groups_mime_type(), QByteArray::number(qint64(::getpid())));
    drag->setMimeData(data);
    run_folder_drag(drag);
}

void TkqGroupsView::run_folder_drag(QDrag *drag)
{
    // Blocks in its own event loop until the drop or a cancel, so dropEvent has already run when
    // it returns. The clean-up has to come after it, because dropEvent still reads
    // m_dragging_groups.
    drag->exec(Qt::MoveAction);
    drag->deleteLater();
    end_folder_drag();
}

void TkqGroupsView::end_folder_drag()
{
    // The drag loop took the release: the press is over, and no move may
    // start another drag from its old position.
    m_mousedown = false;
    m_mousedown_pos = QPoint(-100, -100);
    reset_drop_state();
}

void TkqGroupsView::mouse_leave()
{
    if (animating())
        return;
    m_mousedown_group = nullptr;
    m_mouseover_group = nullptr;
    update();
}

// Only leaves a mark. The release that follows does the work in mouse_up, where the row and the
// button are known.
void TkqGroupsView::double_click()
{
    if (animating())
        return;
    m_dblclick = true;
}

void TkqGroupsView::mouse_up(int x, int y, bool left, bool ctrl, bool shift)
{
    // A release that belongs to a folder drag must not also count as a click.
    if (animating() || m_dragging_started)
        return;
    PTkqGroupsViewGroup r = row_at(x, y);
    m_right_click_group = nullptr;
    bool pending_repaint = false;
    if (m_mousedown_group) {
        m_mousedown_group = nullptr;
        pending_repaint = true;
    }
    // Only x is compared, since row_at has already matched the row's height. Locked rows have an
    // empty expflag_rect and so no expander to hit.
    const bool on_expander = r && r->has_children() && !r->expflag_rect.isEmpty() && x >= r->expflag_rect.left() &&
                             x <= r->expflag_rect.left() + r->expflag_rect.width();
    if (m_dblclick) {
        m_dblclick = false;
        // On an expander the second click falls through and toggles again, so quick clicks open
        // and close a folder instead of editing it.
        if (!on_expander) {
            update();
            if (left && r && r->f_type != -1) {
                if (r->real_locked())
                    unlock_group(r);
                else
                    edit_group(r);
            }
            return;
        }
    }
    if (left) {
        // The press is over, so the next one may start a drag again.
        m_dragging_should_not_start = false;
        if (r && r->f_type == -1) {
            if (r->guid == QLatin1String("newsheet") && m_delegate)
                m_delegate->groups_view_new_sheet();
        } else if (r && on_expander) {
            toggle_expanded(r);
            return;
        } else if (r) {
            selection_gesture(r, ctrl, shift);
            return;
        }
    } else if (y > fixed_header() && y < height() - fixed_footer() && (!r || r->f_type != -1)) {
        // May be null: a right click on the empty part of the tree also opens the menu, with no
        // row attached to it.
        m_right_click_group = r;
        selected_groups(true);
        popup_context_menu(mapToGlobal(QPoint(x, y)));
        return;
    }
    // The branches that return early look after their own repaint; this one clears the pressed
    // look when nothing else happened.
    if (pending_repaint)
        update();
}

// The flag is flipped before start_animation, which reads it to choose the direction. The new
// state is then stored in the external folder or library group behind the row.
void TkqGroupsView::toggle_expanded(PTkqGroupsViewGroup r)
{
    remember_selection();
    r->expanded = !r->expanded;
    start_animation(r);
    update();
    if (r->guid.startsWith(kGroupExtPrefix)) {
        if (TkqExternalFolder *folder =
                external_folders().get_external_folder_by_key(r->guid.mid(kGroupExtPrefix.size())))
            folder->set_expanded(r->expanded);
    } else if (TkqGroup *node = groups().get_group_by_guid(r->guid)) {
        node->set_expanded(r->expanded);
    }
}

void TkqGroupsView::selection_gesture(PTkqGroupsViewGroup r, bool ctrl, bool shift)
{
    // Has to come before any change to the selection, since the end of this method applies it only
    // if selection_changed reports a difference.
    remember_selection();
    // Taken before the branches clear anything, so it tells whether the row was selected when the
    // click came.
    const bool selected = m_selected_groups.value(r->guid) == r;
    const auto holds = [this](bool (*kind)(const QString &)) {
        for (auto it = m_selected_groups.cbegin(); it != m_selected_groups.cend(); ++it) {
            if (kind(it.key()))
                return true;
        }
        return false;
    };
    if (r->guid.startsWith(kGroupTagPrefix)) {
        if (m_delegate)
            m_delegate->groups_view_escape();
        // Tags combine only with tags, so a selection holding any other kind is dropped first.
        if (holds([](const QString &key) { return !key.startsWith(kGroupTagPrefix); }))
            m_selected_groups.clear();
        if (!ctrl || !selected) {
            // Shift works like Ctrl here and adds the one tag clicked, without filling in the rows
            // between.
            if (shift || ctrl) {
                m_selected_groups.insert(r->guid, r);
                m_last_sel_group = r;
            } else {
                select_alone(r);
            }
        } else {
            m_selected_groups.remove(r->guid);
        }
    } else if (gv_single_select(r->guid)) {
        if (m_delegate)
            m_delegate->groups_view_escape();
        // A plain click selects the row alone even if it was selected already. Ctrl on a selected
        // row takes it out.
        if (!ctrl || !selected)
            select_alone(r);
        else
            m_selected_groups.remove(r->guid);
    } else {
        if (m_selected_groups.isEmpty()) {
            m_selected_groups.insert(r->guid, r);
        } else if (shift) {
            if (holds(gv_apart_kind)) {
                select_alone(r);
            } else {
                // A single selected row is itself the anchor. With several, the row last added
                // with Ctrl or otherwise recorded is used, and failing that the first selected
                // one.
                PTkqGroupsViewGroup anchor = m_selected_groups.size() == 1 ? m_selected_groups.cbegin().value()
                                             : m_last_sel_group            ? m_last_sel_group
                                                                           : first_selected();
                const int from = int(m_groups.indexOf(anchor));
                const int to = int(m_groups.indexOf(r));
                // The recorded anchor may no longer be in m_groups, and then there is no range to
                // fill.
                if (!anchor || from < 0) {
                    select_alone(r);
                } else {
                    // Only rows the user can see join: a folder inside a
                    // collapsed one must not be selected (and trashed) unseen.
                    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
                        PTkqGroupsViewGroup row = m_groups.at(i);
                        if (row->f_type == -1 || gv_apart_kind(row->guid) || !row_shown(row))
                            continue;
                        m_selected_groups.insert(row->guid, row);
                    }
                }
            }
        } else if (!ctrl) {
            select_alone(r);
        } else if (selected) {
            m_selected_groups.remove(r->guid);
        } else {
            // A folder added with Ctrl replaces a selection of rows it cannot be combined with.
            if (holds(gv_apart_kind))
                m_selected_groups.clear();
            else
                m_last_sel_group = r;
            m_selected_groups.insert(r->guid, r);
        }
        if (m_delegate)
            m_delegate->groups_view_escape();
    }
    update();
    if (selection_changed())
        apply_selection(true);
}

// Cancelling makes the running drag return, and end_folder_drag then clears the state. Moving the
// press position keeps the button still held from starting another drag.
void TkqGroupsView::escape()
{
    m_mousedown_pos = QPoint(-100, -100);
    if (m_dragging_started)
        QDrag::cancel();
}

void TkqGroupsView::sheets_dragend()
{
    reset_drop_state();
}

// Ends sheet drags as well as folder drags. The two -1 values make paint_content leave out the
// drop line, and stopping the timer ends the scrolling. As it also empties m_dragging_groups, it
// must run after the drop has been handled.
void TkqGroupsView::reset_drop_state()
{
    m_dragging_scroll_timer->set_enabled(false);
    m_dragging_over_group = m_dragging_over_group1 = m_dragging_over_group2 = nullptr;
    m_dragging_over_y = -1;
    m_dragging_over_level = -1;
    m_drag_pointer_y = -1;
    m_dragging_groups.clear();
    m_dragging_started = false;
    update();
}

// ---- Drops -------------------------------------------------------------------

bool TkqGroupsView::own_folder_drag(const QMimeData *data) const
{
    // The process id, not the event's source: a drag of the same type from
    // another program must never move folders.
    return m_dragging_started && !m_dragging_groups.isEmpty() && data && data->hasFormat(groups_mime_type()) &&
           data->data(groups_mime_type()) == QByteArray::number(qint64(::getpid()));
}

// Inbox and Trash are not excluded, so sheets can be moved into either. A lock known to the row or
// to the library is enough to refuse.
bool TkqGroupsView::accepts_sheets(PTkqGroupsViewGroup r) const
{
    if (!r || r->f_type == -1 || r->guid.startsWith(kGroupExtPrefix) || gv_is_tag_key(r->guid) ||
        gv_key_in(r->guid, {&kGroupGuide, &kGroupSearch, &kGroupAll, &kGroupTavlo, &kGroupFav}))
        return false;
    return !r->real_locked() && !groups().group_real_locked(r->guid);
}

bool TkqGroupsView::accepts_files(PTkqGroupsViewGroup r) const
{
    // Sheets made in the Trash would go with its next emptying.
    return accepts_sheets(r) && r->guid != kGroupTrash && !groups().is_trash_group(r->guid);
}

// Turns the painted rows into plain ones for folder_drop_place. table receives the row objects in
// the same order, so an index in the result can be looked up there.
gvgeo::DropPlace TkqGroupsView::folder_drop_at(int x, int y, QList<PTkqGroupsViewGroup> *table) const
{
    QList<gvgeo::DropRow> rows;
    QList<PTkqGroupsViewGroup> refs;
    QHash<PTkqGroupsViewGroup, int> index;
    for (PTkqGroupsViewGroup r : m_groups) {
        if (!r->rect_valid)
            continue;
        gvgeo::DropRow d;
        d.key = r->guid;
        d.top = r->rect.top();
        // Top plus height, because QRect::bottom() is one less than that.
        d.bottom = r->rect.top() + r->rect.height();
        d.level = r->level;
        d.section = r->section;
        // A parent is found only if it was indexed earlier in this loop, so m_groups has to list
        // parents before their children. Otherwise the row counts as having none.
        d.parent = r->parent ? index.value(r->parent, -1) : -1;
        d.button = r->f_type == -1;
        index.insert(r, int(rows.size()));
        rows.append(d);
        refs.append(r);
    }
    if (table)
        *table = refs;
    // Scrolled rows can lie beneath the header, and a drop there must not reach them.
    if (y < fixed_header())
        return gvgeo::DropPlace();
    return gvgeo::folder_drop_place(rows, x, y, [this](int v) { return scale(v); });
}

// Turns a place in the view into a move in the library. A null parent stands for the top level. A
// position of -1 goes with a drop into a folder, 0 puts the folders first, and other values count
// among the siblings.
bool TkqGroupsView::folder_drop_allowed(const QPoint &p, gvgeo::DropPlace &place, QList<PTkqGroupsViewGroup> &table,
                                        PTkqGroupsViewGroup *parent, int *position) const
{
    place = folder_drop_at(p.x(), p.y(), &table);
    *parent = nullptr;
    *position = 0;
    if (!place.valid)
        return false;
    const TkqStringArray dragged = m_dragging_groups.keys();
    // A folder moved into itself or into one of its descendants would cut that branch off from the
    // tree.
    const auto inside_dragged = [&](PTkqGroupsViewGroup r) {
        return m_dragging_groups.contains(r->guid) || groups().is_group_a_child_of(r->guid, dragged);
    };
    if (place.into >= 0) {
        PTkqGroupsViewGroup target = table.at(place.into);
        if (target->real_locked() || groups().group_real_locked(target->guid) || inside_dragged(target))
            return false;
        *parent = target;
        *position = -1;
        return true;
    }
    PTkqGroupsViewGroup new_parent = place.parent >= 0 ? table.at(place.parent) : nullptr;
    if (new_parent && (inside_dragged(new_parent) || new_parent->real_locked()))
        return false;
    *parent = new_parent;
    *position = 0;
    if (place.predecessor >= 0) {
        TkqGroup *pred = groups().get_group_by_guid(table.at(place.predecessor)->guid);
        // A predecessor with no library group behind it has no place among siblings to count from.
        if (!pred)
            return false;
        *position = groups().get_group_position_in_brothers(pred) + 1;
    }
    return true;
}

// Keeps y because a pointer held still near an edge may send no more moves, while the timer must
// go on scrolling.
void TkqGroupsView::update_drag_scroll(int y)
{
    m_drag_pointer_y = y;
    m_dragging_scroll_timer->set_enabled(y <= fixed_header() + scale(28) || y >= height() - fixed_footer() - scale(28));
}

void TkqGroupsView::drag_scroll_tick()
{
    const int y = m_drag_pointer_y;
    // reset_drop_state sets the pointer to -1, which matches neither edge and makes the timer
    // switch itself off.
    if (y >= 0 && y <= fixed_header() + scale(28))
        set_top_offset(std::max(0, top_offset() - wheel_step()));
    else if (y >= 0 && y >= height() - fixed_footer() - scale(28))
        set_top_offset(std::min(max_offset(), top_offset() + wheel_step()));
    else
        m_dragging_scroll_timer->set_enabled(false);
}

void TkqGroupsView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
    // Moves reach only a widget that took the enter: data of a kind the tree
    // handles is taken, whether or not the row under the pointer accepts it.
    const QMimeData *data = event->mimeData();
    const QStringList files = gv_dropped_files(data);
    if (own_folder_drag(data) || TkqSheetsView::carries_own_rows(data) ||
        std::any_of(files.cbegin(), files.cend(), gv_importable))
        event->accept();
}

void TkqGroupsView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QMimeData *data = event->mimeData();
    // Refusal is the starting point, and only the branches that find a usable target accept.
    event->ignore();
    if (own_folder_drag(data)) {
        gvgeo::DropPlace place;
        QList<PTkqGroupsViewGroup> table;
        PTkqGroupsViewGroup parent = nullptr;
        int position = 0;
        const bool ok = folder_drop_allowed(p, place, table, &parent, &position);
        m_dragging_over_group = place.into >= 0 && ok ? table.at(place.into) : nullptr;
        // The rows beside the gap are kept even when the drop is refused, while the line needs ok.
        m_dragging_over_group1 = place.above >= 0 && place.into < 0 ? table.at(place.above) : nullptr;
        m_dragging_over_group2 = place.below >= 0 && place.into < 0 ? table.at(place.below) : nullptr;
        m_dragging_over_y = ok && place.into < 0 ? place.line_y : -1;
        m_dragging_over_level = ok && place.into < 0 ? place.level : -1;
        if (ok) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        }
    } else if (TkqSheetsView::carries_own_rows(data)) {
        // Only a row that takes the sheets is marked as the drop target.
        PTkqGroupsViewGroup r = row_at(p.x(), p.y());
        m_dragging_over_group = nullptr;
        if (accepts_sheets(r) && m_delegate && m_delegate->groups_view_dragging_sheets_can_be_moved()) {
            m_dragging_over_group = r;
            event->setDropAction(Qt::MoveAction);
            event->accept();
        }
    } else {
        PTkqGroupsViewGroup r = row_at(p.x(), p.y());
        m_dragging_over_group = accepts_files(r) ? r : nullptr;
        const QStringList files = gv_dropped_files(data);
        if (m_dragging_over_group && std::any_of(files.cbegin(), files.cend(), gv_importable)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
    }
    update();
    update_drag_scroll(p.y());
}

// m_dragging_groups and m_dragging_started are left alone, because the same drag may come back
// into the tree.
void TkqGroupsView::dragLeaveEvent(QDragLeaveEvent *event)
{
    TkqBaseView::dragLeaveEvent(event);
    m_dragging_over_group = m_dragging_over_group1 = m_dragging_over_group2 = nullptr;
    m_dragging_over_y = -1;
    m_dragging_over_level = -1;
    m_dragging_scroll_timer->set_enabled(false);
    update();
}

void TkqGroupsView::dropEvent(QDropEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QMimeData *data = event->mimeData();
    event->ignore();
    if (own_folder_drag(data)) {
        gvgeo::DropPlace place;
        QList<PTkqGroupsViewGroup> table;
        PTkqGroupsViewGroup parent = nullptr;
        int position = 0;
        // Worked out again from the drop point, not taken from what the last move marked, since
        // the tree may have scrolled in between.
        if (!folder_drop_allowed(p, place, table, &parent, &position))
            return;
        TkqGroup *target = parent ? groups().get_group_by_guid(parent->guid) : nullptr;
        // Without this test a row with no library group would pass as null, which means the top
        // level.
        if (parent && !target)
            return;
        const TkqStringArray keys = m_dragging_groups.keys();
        event->setDropAction(Qt::MoveAction);
        event->accept();
        groups().move_groups(keys, target, position);
        api_scheduler().set_need_sync_groups_and_sheets();
        return;
    }
    PTkqGroupsViewGroup r = row_at(p.x(), p.y());
    if (TkqSheetsView::carries_own_rows(data)) {
        m_dragging_over_group = nullptr;
        update();
        if (!accepts_sheets(r) || !m_delegate || !m_delegate->groups_view_dragging_sheets_can_be_moved())
            return;
        // The delegate can still call the move off here, before it is asked for the sheets; the
        // event then stays ignored.
        if (!m_delegate->groups_view_prepare_to_set_sheet())
            return;
        TkqStringArray guids;
        m_delegate->groups_view_dropping_sheets(guids);
        if (guids.isEmpty())
            return;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        sheets().move_sheets(guids, r->guid);
        return;
    }
    m_dragging_over_group = nullptr;
    update();
    if (!accepts_files(r))
        return;
    QStringList files;
    // A mixed drop is reduced to what can be imported: of "a.md" and "b.png" only the first goes
    // on.
    for (const QString &file : gv_dropped_files(data)) {
        if (gv_importable(file))
            files << file;
    }
    if (files.isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (m_delegate)
        m_delegate->groups_view_import_nivra_files(files, r->guid);
}
