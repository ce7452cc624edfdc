/*
 * Builds the library pane out of a folder tree, a sheet list, a global search that covers both and
 * an overlay that dims the pane when it is not in use. The tree and the list report through
 * delegate methods and the search through callbacks; the pane answers from the sibling view or
 * passes the matter to its own delegate, which may be absent. Both views must have reported loaded
 * before place_controls() gives them their places. Dimming runs from arm() through a delay to
 * show_dim() and the fade timer, and undim_now() ends it. Closing the search also settles which
 * selection and sheet come next, so the order of those calls matters.
 */
#include "library_views/library_view.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "ui/kit_paint.h"
#include "ui/kit_timer.h"
#include "ui/single_line_editor.h"

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

// ---- The overlay ----

TkqLibraryDimPanel::TkqLibraryDimPanel(QWidget *owner) : TkqAlphaPanel(owner)
{
    // Qt delivers drag events only to widgets that accept drops. Without this the overlay would
    // not hear of a drag above it and would stay in its way.
    setAcceptDrops(true);
}

void TkqLibraryDimPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Nothing is taken here: the overlay only clears, and the next move
    // reaches the view below.
    event->ignore();
    if (on_drag_over)
        on_drag_over();
}

void TkqLibraryDimPanel::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
    if (on_drag_over)
        on_drag_over();
}

// ---- The pane ----

TkqLibraryView::TkqLibraryView(QWidget *owner, QWidget *form, const TkqMakeGlobalSearch &make_search)
    : QWidget(owner), m_form(form ? form : owner), m_color(colors().library_background())
{
    // m_form has already fallen back to the owner if no form was given, so the children and
    // scaled() can use it without a test.
    m_groups_view = TkqBaseView::Create<TkqGroupsView>(this, m_form);
    m_groups_view->set_delegate(this);
    m_sheets_view = TkqBaseView::Create<TkqSheetsView>(this, m_form);
    m_sheets_view->set_delegate(this);
    // A caller may supply its own search view through make_search. Either way it starts hidden,
    // and its callbacks are connected only once the pointer is set, because
    // connect_search_events() writes into it.
    m_global_search = make_search ? make_search(this, m_form) : TkqBaseView::Create<TkqGlobalSearchView>(this, m_form);
    m_global_search->hide();
    connect_search_events();

    // The overlay is made after the views and raised, so it lies above them and receives the
    // pointer in their place while it is visible.
    m_alpha_panel = new TkqLibraryDimPanel(this);
    m_alpha_panel->hide();
    m_alpha_panel->raise();
    // Entering and moving are both handled, since the overlay can appear under a pointer that is
    // already there. While the form is inactive the pointer does not clear the dimming.
    m_alpha_panel->OnMouseEnter = [this](QObject *) {
        if (m_form_active && m_alpha_panel->isVisible()) {
            undim_now();
            pass_pointer_on();
        }
    };
    m_alpha_panel->OnMouseMove = [this](QObject *, Qt::KeyboardModifiers, int, int) {
        if (m_form_active && m_alpha_panel->isVisible()) {
            undim_now();
            pass_pointer_on();
        }
    };
    // No test of m_form_active here: a drag may come from another program while this window is
    // inactive, and the views below must still be reachable as drop targets.
    m_alpha_panel->on_drag_over = [this] {
        if (m_alpha_panel->isVisible())
            undim_now();
    };
    m_animation_timer = new TkqKitTimer(
        kFadeTickMs, [this] { dim_timer_tick(); }, this);
    // Comes last because it colours the overlay and calls all three views, so they must exist by
    // now.
    theme_changed();
}

TkqLibraryView::~TkqLibraryView()
{
    // The pending delay is cancelled first, so dim_animated() cannot be called on a pane that is
    // going away. The timer is freed before the overlay it fades. The three views have their
    // pointers cleared before the delete, because freeing a child can bring events back into the
    // pane, and the null checks then stop them.
    cancel_armed();
    TkqGlobalSearchView *search = m_global_search;
    m_global_search = nullptr;
    delete search;
    delete m_animation_timer;
    m_animation_timer = nullptr;
    delete m_alpha_panel;
    m_alpha_panel = nullptr;
    TkqSheetsView *sheets = m_sheets_view;
    m_sheets_view = nullptr;
    delete sheets;
    TkqGroupsView *groups = m_groups_view;
    m_groups_view = nullptr;
    delete groups;
}

int TkqLibraryView::scaled(int px) const
{
    return scale_for_form(px, m_form);
}

bool TkqLibraryView::fading() const
{
    return m_animation_timer && m_animation_timer->enabled();
}

bool TkqLibraryView::global_search_shown() const
{
    // isVisible() is also false while a parent is hidden, so a search that is open in a hidden
    // pane does not count as shown.
    return m_global_search && m_global_search->isVisible();
}

void TkqLibraryView::connect_search_events()
{
    // The callbacks look up the delegate when they fire, not now, so it can be set or changed
    // after construction. Where an answer is expected and there is no delegate, the answer is
    // false.
    TkqGlobalSearchView *s = m_global_search;
    s->on_close = [this](QObject *sender) { close_global_search(sender); };
    s->on_query_change = [this](QObject *) {
        if (m_delegate)
            m_delegate->library_view_cancel_search_navigation();
    };
    s->on_open =
        [this](const QString &guid, const QList<TkqSearchRange> &ranges, const QStringList &texts, bool at_top) {
            return m_delegate && m_delegate->library_view_open_search_result(guid, ranges, texts, at_top);
        };
    s->on_focus_editor = [this](QObject *) {
        if (m_delegate)
            m_delegate->library_view_focus_editor();
    };
    s->on_mouse_move = [this](int x, int y) {
        if (m_delegate)
            m_delegate->library_view_mouse_move(x, y);
    };
    s->on_select_sheets = [this](const TkqStringArray &guids) { return search_select_sheets(TkqStringArray(guids)); };
    s->on_open_in_window =
        [this](const TkqStringArray &guids, const QList<TkqSearchRange> &ranges, const QStringList &texts) {
            m_sheets_view->open_sheets_in_window(TkqStringArray(guids), ranges, texts);
        };
    s->on_reveal =
        [this](const QString &guid, const QList<TkqSearchRange> &ranges, const QStringList &texts, bool at_top) {
            return search_reveal(guid, ranges, texts, at_top);
        };
    s->on_export = [this](const TkqStringArray &guids, const QString &format) {
        m_sheets_view->export_sheet_guids(TkqStringArray(guids), format);
    };
    // search_merge() still uses the guids after it has closed the search, so it is given an array
    // of its own and not the caller's.
    s->on_merge = [this](const TkqStringArray &guids) { search_merge(TkqStringArray(guids)); };
    s->on_busy = [this] { return m_delegate && m_delegate->library_view_editor_loading(); };
    s->on_focus_changed = [this](QObject *) {
        if (m_delegate)
            m_delegate->library_view_focus_changed();
    };
}

// ---- Layout ----

void TkqLibraryView::place_controls()
{
    const int w = width();
    const int h = height();
    m_global_search->setGeometry(0, 0, w, h);
    m_global_search->place_controls();
    // The two views are placed only when both have loaded; until then just the search and the
    // overlay follow the pane's size.
    if (m_groups_loaded && m_sheets_loaded) {
        const int list_w = scaled(kSheetsWidth);
        const QRect g = m_groups_view->geometry();
        // The list has a fixed scaled width and the tree takes the rest: a pane of 900 with a list
        // of 300 leaves the tree 600. In a pane narrower than the list the tree's width stops at
        // 0. Comparing first avoids laying out a view whose geometry is already right.
        if (g.height() != h || g.width() != w - list_w || g.left() != 0 || g.top() != 0) {
            m_groups_view->setGeometry(0, 0, std::max(0, w - list_w), h);
            m_groups_view->place_controls();
        }
        // Read again after the tree may have moved, so the list starts at the tree's actual right
        // edge.
        const QRect t = m_groups_view->geometry();
        const QRect s = m_sheets_view->geometry();
        if (s.height() != h || s.width() != list_w || s.left() != t.left() + t.width() || s.top() != 0) {
            m_sheets_view->setGeometry(t.left() + t.width(), 0, list_w, h);
            m_sheets_view->place_controls();
        }
    }
    undim_and_rearm();
    m_alpha_panel->setGeometry(0, 0, w, h);
}

void TkqLibraryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_last_height = height();
}

void TkqLibraryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit_qcolor(m_color));
}

void TkqLibraryView::set_pane_color(TColor value)
{
    m_color = value;
    // The overlay shares the pane's colour, so a rising alpha makes the views fade into the
    // background.
    m_alpha_panel->set_color(value);
    update();
}

void TkqLibraryView::theme_changed()
{
    set_pane_color(colors().library_background());
    m_groups_view->theme_changed();
    m_sheets_view->theme_changed();
    m_global_search->theme_changed();
}

// ---- Dimming ----

bool TkqLibraryView::child_has_focus() const
{
    // Also asked while the pane frees its children (a pointer over the
    // pane gets a leave event then).
    return (m_groups_view && (m_groups_view->hasFocus() || m_groups_view->has_focused_edit())) ||
           (m_sheets_view && m_sheets_view->hasFocus());
}

void TkqLibraryView::show_dim(bool animated)
{
    // The overlay is not used before Windows 8, is not started twice, and stays away while the
    // search is shown.
    if (!is_win8_or_later() || m_alpha_panel->isVisible() || global_search_shown())
        return;
    m_alpha_panel->raise();
    if (animated) {
        // Alpha is set to 0 before the overlay is shown, so it does not flash at its previous
        // strength. The start time is taken before the timer runs, because the ticks measure from
        // it.
        m_alpha_panel->set_alpha(0);
        m_alpha_panel->show();
        m_animation_start_tc = tick_count();
        m_animation_timer->set_enabled(true);
    } else {
        m_alpha_panel->set_alpha(kFullDimAlpha);
        m_alpha_panel->show();
    }
}

// Takes no argument so that delay() can run it and later cancel it by its address.
void TkqLibraryView::dim_animated()
{
    show_dim(true);
}

void TkqLibraryView::dim_timer_tick()
{
    if (!m_animation_timer->enabled())
        return;
    // A drag that begins in either view ends the fade at once, so the overlay does not settle over
    // the drag.
    if (m_groups_view->dragging_started() || m_sheets_view->dragging_started()) {
        undim_now();
        return;
    }
    // Progress comes from the clock and not from a count of ticks, so late ticks do not lengthen
    // the fade. A quarter of the way through kFadeMs the alpha is a quarter of kFullDimAlpha,
    // rounded down; from kFadeMs on it is set to the full value and the timer stops.
    const uint64_t elapsed = tick_count() - m_animation_start_tc;
    if (elapsed < uint64_t(kFadeMs)) {
        m_alpha_panel->set_alpha(int(double(elapsed) / kFadeMs * kFullDimAlpha));
    } else {
        m_alpha_panel->set_alpha(kFullDimAlpha);
        m_animation_timer->set_enabled(false);
    }
}

void TkqLibraryView::undim_now()
{
    m_animation_timer->set_enabled(false);
    m_alpha_panel->hide();
}

// The overlay took the pointer's event and went: the view now under the
// pointer hears of it, or a pointer resting at the window's top edge would
// never bring out the menu bar.
void TkqLibraryView::pass_pointer_on()
{
    // The call runs later, when the pane may be gone or dimmed again. The guarded pointer covers
    // the first case and the visibility test the second.
    QPointer<TkqLibraryView> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (!self || self->m_alpha_panel->isVisible())
            return;
        const QPoint global = self->cursor_screen_pos();
        // The first visible view under the pointer gets the move and the loop ends. The search is
        // not among them, because show_dim() does not dim while it is shown.
        for (QWidget *view :
             {static_cast<QWidget *>(self->m_sheets_view), static_cast<QWidget *>(self->m_groups_view)}) {
            const QPoint local = view->mapFromGlobal(global);
            if (!view->isVisible() || !view->rect().contains(local))
                continue;
            QMouseEvent move(
                QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            return;
        }
    });
}

void TkqLibraryView::undim_and_rearm()
{
    // Does nothing unless the overlay is up, so a countdown that is already running is not
    // restarted. Afterwards a new one starts only if neither view has the focus.
    if (!m_alpha_panel->isVisible())
        return;
    undim_now();
    if (!child_has_focus())
        arm();
}

void TkqLibraryView::arm()
{
    // Cancelling first makes repeated calls restart one countdown. Armed at 0 and again halfway
    // through, the pane dims a full kDimDelayMs after the second call.
    delay().cancel(this, &TkqLibraryView::dim_animated);
    delay().run(this, &TkqLibraryView::dim_animated, kDimDelayMs);
}

void TkqLibraryView::cancel_armed()
{
    delay().cancel(this, &TkqLibraryView::dim_animated);
}

void TkqLibraryView::form_deactivate()
{
    // Dimming is immediate here, even if a child has the focus. With the flag cleared, moving the
    // pointer across the overlay leaves it in place until form_activate().
    m_form_active = false;
    show_dim(false);
    m_groups_view->form_deactivate();
    m_sheets_view->form_deactivate();
}

void TkqLibraryView::app_deactivate(bool closing)
{
    m_groups_view->app_deactivate();
    m_sheets_view->app_deactivate();
    // The views are told in either case, but an application that is closing gets no overlay.
    if (!closing)
        show_dim(false);
}

void TkqLibraryView::form_activate()
{
    m_form_active = true;
    undim_and_rearm();
    m_groups_view->form_activate();
    m_sheets_view->form_activate();
}

void TkqLibraryView::lost_focus()
{
    // A list that is animating can lose the focus in passing, so that does not start the
    // countdown.
    if (isVisible() && !m_sheets_view->animating())
        arm();
}

void TkqLibraryView::become_normal()
{
    if (m_alpha_panel->isVisible())
        m_alpha_panel->hide();
}

QPoint TkqLibraryView::cursor_screen_pos() const
{
    return QCursor::pos();
}

void TkqLibraryView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    pointer_left();
}

void TkqLibraryView::pointer_left()
{
    if (!isVisible())
        return;
    const QPoint at = mapFromGlobal(cursor_screen_pos());
    // The margin counts the pane's rim as outside. With a margin of 4 in a pane 300 wide, a
    // pointer last seen at x = 2 has left, while one at x = 150 has not.
    const int m = scaled(kLeaveMargin);
    // Still well inside: the pointer went to a child.
    if (rect().adjusted(m, m, -m, -m).contains(at))
        return;
    if (!child_has_focus())
        arm();
}

// ---- Loading ----

void TkqLibraryView::start_loading_sheets()
{
    // Cursors set this way are not counted: one end_loading_sheets() clears them however many
    // starts came before.
    m_groups_view->setCursor(Qt::WaitCursor);
    m_sheets_view->setCursor(Qt::WaitCursor);
}

void TkqLibraryView::end_loading_sheets()
{
    m_groups_view->unsetCursor();
    m_sheets_view->unsetCursor();
}

bool TkqLibraryView::service_navigation_ready() const
{
    return m_groups_loaded && m_sheets_loaded && !sheets().loading() && m_sheets_view &&
           !m_sheets_view->creating_sheet();
}

// ---- The global search ----

bool TkqLibraryView::prepare_to_set_sheet()
{
    // With no delegate there is nobody to object, so the answer is yes, unlike the other delegate
    // questions, which default to false.
    return !m_delegate || m_delegate->library_view_prepare_to_set_sheet();
}

void TkqLibraryView::open_global_search()
{
    // A countdown left running would fire behind the search, and an overlay left up would lie
    // above it, so both go first. The search is then sized to the pane before it is activated, and
    // the delegate hears of it last.
    cancel_armed();
    undim_now();
    m_sheets_view->escape();
    m_global_search->setGeometry(0, 0, width(), height());
    m_global_search->activate();
    if (m_delegate)
        m_delegate->library_view_global_search_toggled();
}

// The sender decides how much is put back. With one, the focus goes to the list if it can take it,
// and the list's sheet is restored unless m_hold_editor is set. With null, neither happens.
void TkqLibraryView::close_global_search(QObject *sender)
{
    m_global_search->deactivate(sender != nullptr);
    // Counted before end_search_sheets(), which ends that selection. The statistics need a refresh
    // only if the search had sheets selected.
    const int n = sheets().search_sheet_count();
    sheets().end_search_sheets(sender != nullptr && !m_hold_editor);
    if (n > 0)
        m_sheets_view->selection_statistics_changed();
    m_groups_view->update();
    m_sheets_view->update();
    if (sender && m_sheets_view->isVisible() && m_sheets_view->isEnabled() &&
        m_sheets_view->focusPolicy() != Qt::NoFocus)
        m_sheets_view->setFocus(Qt::OtherFocusReason);
    if (m_delegate)
        m_delegate->library_view_global_search_toggled();
}

void TkqLibraryView::end_global_search(bool restore_list_sheet)
{
    if (!global_search_shown())
        return;
    m_hold_editor = !restore_list_sheet;
    // The flag must hold for this one close only. The guard resets it on leaving the function,
    // also if an exception passes through.
    struct HoldReset {
        bool &flag;
        ~HoldReset() { flag = false; }
    } reset{m_hold_editor};
    close_global_search(m_global_search);
}

bool TkqLibraryView::search_select_sheets(const TkqStringArray &guids)
{
    if (guids.size() >= 2) {
        // The question is asked only when the multiple selection begins. Going from one hit to two
        // asks, and a no leaves everything as it was; going from two to three does not ask again.
        if (sheets().search_sheet_count() == 0 && !prepare_to_set_sheet())
            return false;
        if (m_delegate)
            m_delegate->library_view_cancel_search_navigation();
        sheets().select_search_sheets(guids);
        m_sheets_view->selection_statistics_changed();
        return true;
    }
    // Back to one hit or none: the search's selection ends and the list's is asked for again. If
    // there was no multiple selection, nothing needs undoing.
    if (sheets().search_sheet_count() > 0) {
        sheets().end_search_sheets(true);
        m_sheets_view->selection_statistics_changed();
    }
    return true;
}

bool TkqLibraryView::search_reveal(const QString &guid, const QList<TkqSearchRange> &ranges, const QStringList &texts,
                                   bool at_top)
{
    // Asked while the search is still open, so a refusal leaves the user where they were.
    if (!prepare_to_set_sheet())
        return false;
    end_global_search(false);
    const bool r = m_delegate && m_delegate->library_view_open_search_result(guid, ranges, texts, at_top);
    // The search was closed without bringing back the list's sheet, since the result was to take
    // its place. If the result did not open, the list's selection is restored here.
    if (!r)
        sheets().restore_list_selection();
    return r;
}

void TkqLibraryView::search_merge(const TkqStringArray &guids)
{
    if (guids.size() < 2)
        return;
    TkqDict folders;
    if (!db().get_sheet_folders(guids, folders))
        return;
    // Every hit is checked before anything changes.
    QString target;
    for (int i = 0; i < guids.size(); ++i) {
        const auto it = folders.find(guids[i]);
        if (it == folders.end())
            return;
        const QString folder = it.value();
        if (!groups().get_group_by_guid(folder) || groups().is_trash_group(folder) ||
            groups().group_in_real_locked(folder))
            return;
        // Hits that share a folder are merged into it, otherwise into "0". Folders A, A give A; A,
        // B, A turn to "0" at the second hit and stay there.
        if (i == 0)
            target = folder;
        else if (folder != target)
            target = QStringLiteral("0");
    }
    // The common folder is tested once more as a target, and "0" replaces it if it does not
    // qualify. If "0" does not exist either, the merge is dropped with the search still open.
    if (!groups().get_group_by_guid(target) || target == QLatin1String("2") || groups().is_trash_group(target) ||
        groups().group_in_real_locked(target))
        target = QStringLiteral("0");
    if (!groups().get_group_by_guid(target))
        return;
    bool from_db = false;
    // The last hit serves as the reference and is fetched before the search closes. The local
    // pointer must outlive the merge call, which receives only the raw one.
    TkqSheetPtr reference = sheets().sheet_by_guid(guids.last(), from_db, true);
    end_global_search(false);
    const QString new_guid = m_sheets_view->merge_sheets_into(guids, target, reference.get());
    // An empty guid means no merged sheet came out. The search was closed without restoring a
    // sheet, so the list's selection has to be shown again.
    if (new_guid.isEmpty())
        sheets().show_selected_sheets();
}

// ---- IkqGroupsViewDelegate ----

void TkqLibraryView::groups_view_open_global_search()
{
    open_global_search();
}

bool TkqLibraryView::groups_view_prepare_to_set_sheet()
{
    return prepare_to_set_sheet();
}

void TkqLibraryView::groups_view_mouse_move(int screen_x, int screen_y)
{
    if (m_delegate)
        m_delegate->library_view_mouse_move(screen_x, screen_y);
}

void TkqLibraryView::groups_view_new_sheet()
{
    // Goes straight to the list; unlike new_sheet() of the pane, it neither closes a search nor
    // writes to the trace.
    m_sheets_view->new_sheet();
}

void TkqLibraryView::groups_view_import_nivra_files(const TkqStringArray &files, const QString &to_group)
{
    m_sheets_view->import_nivra_files(files, to_group);
}

bool TkqLibraryView::groups_view_dragging_sheets_can_be_moved()
{
    return m_sheets_view->dragging_sheets_can_be_moved();
}

void TkqLibraryView::groups_view_dropping_sheets(TkqStringArray &guids)
{
    guids = m_sheets_view->dropping_sheets();
}

void TkqLibraryView::groups_view_focus_changed()
{
    if (m_delegate)
        m_delegate->library_view_focus_changed();
}

void TkqLibraryView::groups_view_loaded()
{
    // The tree and the list may finish in either order. The first report only sets its flag, and
    // the one that finds the other flag set tells the delegate.
    m_groups_loaded = true;
    if (m_sheets_loaded && m_delegate)
        m_delegate->library_view_loaded();
}

void TkqLibraryView::groups_view_escape()
{
    m_sheets_view->escape();
}

void TkqLibraryView::groups_view_export_groups(const TkqStringArray &groups, bool with_subgroups,
                                               const QString &target_root, const QString &format)
{
    m_sheets_view->export_groups(groups, with_subgroups, target_root, format);
}

// ---- IkqSheetsViewDelegate ----

bool TkqLibraryView::sheets_view_prepare_to_set_sheet()
{
    return prepare_to_set_sheet();
}

void TkqLibraryView::sheets_view_focus_editor()
{
    // While the user is in the search or its query field, the list must not pull the focus away to
    // the editor.
    if (global_search_shown() &&
        (m_global_search->hasFocus() || (m_global_search->search_edit() && m_global_search->search_edit()->hasFocus())))
        return;
    if (m_delegate)
        m_delegate->library_view_focus_editor();
}

void TkqLibraryView::sheets_view_mouse_move(int screen_x, int screen_y)
{
    if (m_delegate)
        m_delegate->library_view_mouse_move(screen_x, screen_y);
}

void TkqLibraryView::sheets_view_dragend()
{
    m_groups_view->sheets_dragend();
}

void TkqLibraryView::sheets_view_loaded()
{
    m_sheets_loaded = true;
    if (m_groups_loaded && m_delegate)
        m_delegate->library_view_loaded();
}

void TkqLibraryView::sheets_view_cancel_dimming()
{
    // Stops only the countdown; an overlay that is already visible stays.
    cancel_armed();
}

void TkqLibraryView::sheets_view_focus_changed()
{
    if (m_delegate)
        m_delegate->library_view_focus_changed();
}

void TkqLibraryView::sheets_view_add_publishing_account()
{
    if (m_delegate)
        m_delegate->library_view_show_publishing_settings();
}

void TkqLibraryView::sheets_view_unlock_group()
{
    // The locked folder the list shows is the tree's current one.
    const TkqStringArray selected = m_groups_view->selected_in_order();
    // Takes the first selected row that is really locked and stops there. Keys without a row are
    // skipped, and with no locked row nothing happens.
    for (const QString &key : selected) {
        if (PTkqGroupsViewGroup row = m_groups_view->row(key); row && row->real_locked()) {
            m_groups_view->unlock_group(row);
            return;
        }
    }
}

void TkqLibraryView::sheets_view_no_publishing_account()
{
    if (m_delegate)
        m_delegate->library_view_show_publishing_settings();
}

void TkqLibraryView::sheets_view_get_selected_text(QString &text)
{
    // Cleared first, so that without a delegate the caller gets an empty text and not what the
    // string held before.
    text.clear();
    if (m_delegate)
        m_delegate->library_view_get_selected_text(text);
}

int TkqLibraryView::sheets_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions)
{
    // Without a delegate the count is 0 and both arrays keep what the caller put in them, so the
    // count has to be checked first.
    return m_delegate ? m_delegate->library_view_get_headings(lines, positions) : 0;
}

void TkqLibraryView::sheets_view_nav_heading(qint32 heading)
{
    if (m_delegate)
        m_delegate->library_view_nav_heading(heading);
}

bool TkqLibraryView::sheets_view_editor_loading()
{
    return m_delegate && m_delegate->library_view_editor_loading();
}

bool TkqLibraryView::sheets_view_global_search_shown()
{
    return global_search_shown();
}

void TkqLibraryView::sheets_view_format_sheet(const QString &guid)
{
    if (m_delegate)
        m_delegate->library_view_format_sheet(guid);
}

qint32 TkqLibraryView::sheets_view_editor_width()
{
    if (m_delegate)
        return m_delegate->library_view_editor_width();
    // With no editor to measure, half the window's width stands in: a window 1200 wide gives 600.
    const QWidget *top = window();
    return top ? top->width() / 2 : 0;
}
