/*
 * Keeps a list of sheet rows in step with the sheet model and carries the user's selection back to
 * the model and the editor. A reload takes the model's list, frees the old rows, builds new ones
 * with tags read in batches, restores or picks a selection, and ends either at once or when an
 * animation is over. If the selection changed, both endings queue apply_selection, which asks the
 * delegate for leave, hands the guids to the model and refreshes the editor. Rows are raw objects
 * owned by m_sheets, so guids, not pointers, carry state across a reload. Deferred closures that
 * touch the view first test the shared m_alive flag, which done_view turns false.
 */
#include "library_views/sheets_view.h"

#include "core/delay.h"
#include "core/file_reveal.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/threads.h"
#include "editor_views/type_ahead.h"
#include "editor_views/statistics_form.h"
#include "library/database.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/tag_popups.h"
#include "ui/kit_timer.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QFocusEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// One pop-up is shared by the lists. It is null until something registers one, so users test the
// pointer before calling it.
IkqTagHoverPopup *g_sheets_tag_popup = nullptr;

// The character that joins the guids of a cached menu resolution.
const QChar kSheetsMenuKeySep(0x0001);

} // namespace

IkqTagHoverPopup *tag_hover_popup()
{
    return g_sheets_tag_popup;
}

// Only swaps the pointer: the pop-up registered before is neither hidden nor deleted here, so its
// owner stays responsible for it.
void set_tag_hover_popup(IkqTagHoverPopup *popup)
{
    g_sheets_tag_popup = popup;
}

// ---- TkqAppliedSheets --------------------------------------------------------

TkqAppliedSheets::TkqAppliedSheets(const TkqStringArray &sheet_guids)
{
    TkqStringArray missing;
    // A set, not the list itself: a search may hand over 10,000 hits.
    QSet<QString> seen;
    for (const QString &guid : sheet_guids) {
        // External file keys are left out, as are guids the model already lists, and a repeated
        // guid is read once. For example, with B listed, the input A, A, B asks the database for A
        // alone.
        if (!guid.startsWith(kGroupExtPrefix) && !sheets().sheet_by_guid(guid) && !seen.contains(guid)) {
            seen.insert(guid);
            missing.append(guid);
        }
    }
    if (!missing.isEmpty())
        db().get_sheets_without_content(missing, m_read);
}

// The model is asked first on every call, so a sheet that was listed after construction comes from
// the model and not from the copy read earlier. The result is null for a guid found in neither
// place. The caller gets a raw pointer without ownership and must not keep it beyond the model's
// or this object's hold on the sheet.
TkqSheet *TkqAppliedSheets::sheet(const QString &guid) const
{
    if (const TkqSheetPtr listed = sheets().sheet_by_guid(guid))
        return listed.get();
    const TkqSheetPtr read = m_read.value(guid);
    return read.get();
}

// ---- The view ----------------------------------------------------------------

QString TkqSheetsView::sheets_mime_type()
{
    return QStringLiteral("application/x-nivra-sheet-rows");
}

TkqSheetsView::TkqSheetsView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The file drop target is attached at the first load.
    setAcceptDrops(false);
    // The shared tag hover list, unless another pop-up is registered.
    install_tag_hover_popup();
}

TkqSheetsView::~TkqSheetsView()
{
    // Called at this level because a virtual call made from the base destructor would no longer
    // reach this class's overrides.
    uninit_view();
}

void TkqSheetsView::init_view(QWidget *)
{
    m_dragging_over_y = -1;
    m_dragging_scroll_timer = new TkqKitTimer(
        100, [this] { drag_scroll_tick(); }, this);
    m_timer = new TkqKitTimer(
        10, [this] { hover_timer_tick(); }, this);
    m_timer2 = new TkqKitTimer(
        10, [this] { animation_timer_tick(); }, this);
    m_animation_end_timer = new TkqKitTimer(
        150,
        [this] {
            // Switching itself off first makes the end run once per animation. reload_sheets
            // stores m_animation_changed_sel and sets the interval before it enables this timer.
            m_animation_end_timer->set_enabled(false);
            finish_list_animation(m_animation_changed_sel);
        },
        this);
    QFont font;
    set_default_ui_font(font);
    m_fontname = font.family();
    m_menu = new QMenu(this);
    apply_theme();
}

// The alive flag drops first, so a closure that still holds a weak reference to it finds it false
// and leaves the view alone. The two delayed member calls carry no such test and are cancelled by
// name. The rows go after that, together with the pointers to them.
void TkqSheetsView::done_view()
{
    *m_alive = false;
    sv_release_export_writers();
    delay().cancel(this, &TkqSheetsView::end_new_sheet_mark);
    delay().cancel(this, &TkqSheetsView::focus_list);
    clear_rows();
    delete m_info_panel;
    m_info_panel = nullptr;
    m_menu_sheets.reset();
}

// The view passes itself because the pop-up is shared with other lists. The hovered row is
// forgotten even when no pop-up is registered, which lets clear_rows rely on this call to drop
// that pointer before the rows are deleted.
void TkqSheetsView::hide_tag_popup()
{
    if (IkqTagHoverPopup *popup = tag_hover_popup())
        popup->hide_for_owner(this);
    m_hover_tag_sheet = nullptr;
}

// Drops every row along with the selection, the scroll offset and the pointers into the list. A
// caller that wants any of these back must save them first, as reload_sheets does. A new member
// that points at a row has to be reset here and in release_dropped_row, or it would dangle.
void TkqSheetsView::clear_rows()
{
    hide_tag_popup();
    set_top_offset(0);
    m_selected_sheets.clear();
    m_apply_sheets.clear();
    // A drag under way goes on over the new rows (a sync that ends reloads
    // the list): it holds guids, and its end clears them.
    if (!m_dragging_started) {
        m_dragging_sheets.clear();
        m_dragging_order.clear();
    }
    m_flating_sheets.clear();
    m_mousedown_sheet = nullptr;
    m_mouseover_sheet = nullptr;
    m_last_sel_sheet_with_ctrl = nullptr;
    m_right_clicked_sheet = nullptr;
    m_right_clicked_sheet_guid.clear();
    m_animation_sheet = nullptr;
    // qDeleteAll frees the objects but leaves their addresses in the list, so the clear has to
    // follow directly.
    qDeleteAll(m_sheets);
    m_sheets.clear();
    update();
}

// The caller takes over the returned row, normally by appending it to m_sheets, whose clearing
// deletes it. The summary is not filled here: row_summary fetches it on first use, which keeps the
// building of a long list cheap. A field added here usually needs the same line in refresh_sheet,
// which updates rows in place.
PTkqSheetsViewSheet TkqSheetsView::build_row(const TkqSheetPtr &sheet, const QHash<QString, TkqStringArray> &tags) const
{
    auto *row = new TkqSheetsViewSheet;
    row->guid = sheet->guid();
    row->empty = sheet->empty();
    row->fav = sheet->fav();
    row->pin = sheet->display_pin();
    row->content_ready = sheet->content_ready();
    row->create_date = sheet->create_time();
    row->update_date = sheet->update_time();
    row->rank = sheet->rank();
    row->show_buttons = !row->guid.startsWith(kGroupExtPrefix) && !groups().is_trash_group(sheet->group()) &&
                        !TkqSheets::is_guide_sheet(row->guid);
    // The cast gives null for a sheet that is not an external file, so such a sheet is never
    // marked as Markdown.
    const auto *local = dynamic_cast<const TkqExternalSheet *>(sheet.get());
    row->is_markdown = local && local->file_type() == esftMarkdown;
    row->tag_guids = tags.value(row->guid);
    return row;
}

const TkqSheetSummary *TkqSheetsView::row_summary(PTkqSheetsViewSheet row) const
{
    if (!row->summary_taken) {
        // Marked before the lookup, so a sheet that is missing or has an empty summary is not
        // looked up again on each call. The result is then null, and callers must allow for that.
        // refresh_sheet replaces the summary when the sheet changes.
        row->summary_taken = true;
        if (const TkqSheetPtr sheet = sheets().sheet_by_guid(row->guid)) {
            const TkqSheetSummary &summary = sheet->summary();
            if (!summary.isEmpty())
                row->summary = std::make_unique<TkqSheetSummary>(summary);
        }
    }
    return row->summary.get();
}

bool TkqSheetsView::select_text_names(const QString &select_sheets, const QString &guid)
{
    // An empty string is contained in every text, so without this test a row with no guid would
    // count as named.
    if (guid.isEmpty())
        return false;
    if (!guid.startsWith(kGroupExtPrefix))
        return select_sheets.contains(guid);
    // A file key must end where the key ends: "a.md" is a prefix of
    // "a.md.nivra".
    qsizetype from = 0;
    while (true) {
        const qsizetype at = select_sheets.indexOf(guid, from);
        if (at < 0)
            return false;
        const qsizetype end = at + guid.size();
        if (end == select_sheets.size())
            return true;
        const QChar next = select_sheets.at(end);
        if (next == QLatin1Char('\n') || next == QLatin1Char('\r') || next == QLatin1Char(','))
            return true;
        // Continues one character on after a hit that ended inside a longer key. With "a.md"
        // standing for the whole key and the text "a.md.nivra", a newline, "a.md", the hit at 0 is
        // followed by a dot and rejected; the hit at 11 ends with the text and is accepted.
        from = at + 1;
    }
}

// Can run straight from a reload or later through the delay, so the conditions are tested at the
// moment the focus would move and not when the call was planned.
void TkqSheetsView::focus_list()
{
    if (m_draw_apply)
        return;
    if (m_delegate && m_delegate->sheets_view_global_search_shown())
        return;
    if (sheets().cur_groups_tag_related()) {
        // The editor keeps the focus while the user works through a tag.
        QWidget *focused = QApplication::focusWidget();
        // Only focus held by another widget of this same window blocks the move. With no focused
        // widget, or one in a different window, the list goes on and takes it.
        if (focused && focused != this && window()->isAncestorOf(focused))
            return;
    }
    setFocus(Qt::OtherFocusReason);
}

// The order of the steps matters: offset, selection, row order and right-clicked guid are saved
// before clear_rows wipes them, and the new selection is complete before it is compared with the
// old one. select_sheets_in is a text of guids, matched by select_text_names; when it is empty the
// present selection is kept where possible.
void TkqSheetsView::reload_sheets(const QString &select_sheets_in, bool for_search, bool focus_editor, bool keep_pos,
                                  bool animation, bool keep_focus)
{
    // 1-2.
    m_animation_type = 0;
    if (!*m_alive)
        return;
    // The first load has no rows on screen to move from, and only its
    // unanimated end tells the pane that the list has loaded: animated (a
    // sync's refresh coming first after a sign-in), the window would keep
    // its start-up logo until some later plain reload.
    animation = animation && control_loaded();
    // Must be read before clear_rows, which sets the offset to 0.
    const int remembered_offset = top_offset();
    // Only a wish at this point: refresh_editor uses it up once the selection has been applied. A
    // search never sets it, so the focus is not pulled away while results are being listed.
    m_focus_editor = focus_editor && !for_search;
    // 3.
    if (!focus_editor && !for_search && !keep_focus) {
        // Cancelling first leaves at most one pending call when several reloads follow each other.
        // A list that is hidden or disabled gets the focus by the delayed call instead.
        delay().cancel(this, &TkqSheetsView::focus_list);
        if (isVisible() && isEnabled())
            focus_list();
        else
            delay().run(this, &TkqSheetsView::focus_list, 200);
    }
    // 4.
    const TkqStringArray old_selection = m_selected_sheets.keys();
    const bool on_tavlo = sheets().cur_single_group_guid() == kGroupTavlo;
    QString select_sheets = select_sheets_in;
    // The join uses a newline, one of the ends select_text_names accepts after a file key. For
    // kGroupTavlo neither this fallback nor the first-row pick below applies, because
    // apply_selection turns a selection there into a switch to kGroupInbox; an automatic pick
    // would leave the node without the user asking.
    if (select_sheets.isEmpty() && !old_selection.isEmpty() && !on_tavlo)
        select_sheets = old_selection.join(QLatin1Char('\n'));
    // 5.
    const TkqSheetList &list = sheets().get_sheet_list();
    begin_update();
    TkqStringArray old_order;
    if (animation) {
        for (PTkqSheetsViewSheet row : std::as_const(m_sheets))
            old_order.append(row->guid);
    }
    // 6. A context menu opened before the reload still acts on its sheet.
    const QString right_clicked = m_right_clicked_sheet_guid;
    clear_rows();
    m_right_clicked_sheet_guid = right_clicked;
    // 7. Tags for every row in batches.
    TkqStringArray tagged;
    // File keys and guide sheets are not asked for, and build_row then finds no entry for them and
    // gives them an empty tag list.
    for (const TkqSheetPtr &sheet : list) {
        if (!sheet->guid().startsWith(kGroupExtPrefix) && !TkqSheets::is_guide_sheet(sheet->guid()))
            tagged.append(sheet->guid());
    }
    QHash<QString, TkqStringArray> tags;
    if (!tagged.isEmpty())
        db().get_tag_guids_of_sheets(tagged, tags);
    bool new_sheet_found = false;
    for (const TkqSheetPtr &sheet : list) {
        PTkqSheetsViewSheet row = build_row(sheet, tags);
        if (select_text_names(select_sheets, row->guid))
            m_selected_sheets.insert(row->guid, row);
        m_sheets.append(row);
        if (m_newing_sheet && !m_new_sheet_guid.isEmpty() && row->guid == m_new_sheet_guid)
            new_sheet_found = true;
    }
    // 8.
    if (select_sheets.isEmpty() && m_selected_sheets.isEmpty() && !m_sheets.isEmpty() && !on_tavlo)
        m_selected_sheets.insert(m_sheets.first()->guid, m_sheets.first());
    // 9.
    bool changed_sel = true;
    // Equal sizes plus every old guid still present mean the same set, whatever the order. Old A,
    // B against new A, C has equal sizes but misses B, so it counts as changed. Two empty
    // selections count as unchanged and are dealt with separately at the end.
    if (old_selection.size() == m_selected_sheets.size()) {
        changed_sel = false;
        for (const QString &guid : old_selection) {
            if (!m_selected_sheets.contains(guid))
                changed_sel = true;
        }
    }
    // The model can ask for the selection to be applied again although the guids are the same.
    if (sheets().selection_refresh_pending())
        changed_sel = true;
    // A command that chose this folder waits for the sheet its list picks.
    if (!for_search) {
        // A guid is passed on only if the selection changed and holds exactly one sheet. Otherwise
        // the empty string tells the receiver that no single new sheet is coming from this list.
        type_ahead().folder_listed(window(),
                                   sheets().listed_single_group_guid(),
                                   changed_sel && m_selected_sheets.size() == 1 ? m_selected_sheets.cbegin().key()
                                                                                : QString());
    }
    // 10.
    if (keep_pos) {
        // The height is worked out from the new rows before the old offset, lost in clear_rows, is
        // put back.
        update_content_height();
        set_top_offset(remembered_offset);
    }
    // 11.
    if (animation) {
        TkqStringArray new_order;
        for (PTkqSheetsViewSheet row : std::as_const(m_sheets))
            new_order.append(row->guid);
        QString named;
        // Compares the guid order before and after. Type 1 is prepared as an insertion, type 2
        // without a named row as a removal, and anything below 1 takes the plain ending further
        // down.
        m_animation_type = sheets_view_geometry::detect_list_animation(old_order, new_order, named);
        m_animation_sheet = named.isEmpty() ? nullptr : row(named);
        m_animation_ratio = 0;
        if (m_animation_type == 1)
            prepare_insert_animation();
        else if (m_animation_type == 2 && !m_animation_sheet)
            prepare_remove_animation(remembered_offset);
    }
    // 12.
    end_update();
    // 13.
    if (m_animation_type >= 1) {
        // The animated ending only starts here. Making the selection visible, applying it and
        // showing the scrollbar again wait for m_animation_end_timer, which calls
        // finish_list_animation with the changed_sel kept for it.
        set_no_show_scrollbar(true);
        m_animation_start_time = tick_count();
        m_timer2->set_enabled(true);
        m_animation_changed_sel = changed_sel;
        m_animation_end_timer->set_interval(m_animation_type == 1 ? 150 : 250);
        m_animation_end_timer->set_enabled(true);
    } else {
        // 14.
        set_top_offset(top_offset());
        make_selected_item_visible();
        // Kept in a local because set_loaded changes the answer, and the choice between applying
        // and merely announcing the selection still needs the old one.
        const bool first_load = !control_loaded();
        if (first_load) {
            set_loaded(true);
            setAcceptDrops(true);
            if (m_delegate)
                m_delegate->sheets_view_loaded();
        }
        // 15.
        if (changed_sel) {
            queue_apply_selection();
        } else if (first_load || (old_selection.isEmpty() && m_selected_sheets.isEmpty())) {
            // Nothing changed, so apply_selection will not run. Listeners are still told on the
            // first load, and when the list had no selection before and has none now.
            messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
        }
        // 16.
        if (!m_openfiles.isEmpty())
            import_open_files();
    }
    // 17. A new sheet usually arrives with the insert animation: its reload
    // ends the creation too.
    if (new_sheet_found) {
        // Cancelling restarts the wait, so a second reload that still finds the new sheet keeps
        // the mark alive for another full delay.
        delay().cancel(this, &TkqSheetsView::end_new_sheet_mark);
        delay().run(this, &TkqSheetsView::end_new_sheet_mark, 500);
    }
}

// Does for an animated reload what the plain ending of reload_sheets does at once, apart from the
// first-load work, which an animated reload cannot need because animation requires a loaded
// control.
void TkqSheetsView::finish_list_animation(bool changed_sel)
{
    set_top_offset(top_offset());
    make_selected_item_visible();
    if (changed_sel)
        queue_apply_selection();
    set_no_show_scrollbar(false);
    update();
}

// Both fields are cleared together: a guid left behind would be matched again by a later creation,
// before that one has its own.
void TkqSheetsView::end_new_sheet_mark()
{
    m_newing_sheet = false;
    m_new_sheet_guid.clear();
}

// The caller must already have taken the row out of m_sheets, since this deletes it without
// looking there. Removal by guid also drops the guid from the selection and from a drag under way.
void TkqSheetsView::release_dropped_row(PTkqSheetsViewSheet row)
{
    m_selected_sheets.remove(row->guid);
    m_apply_sheets.remove(row->guid);
    m_dragging_sheets.remove(row->guid);
    m_dragging_order.removeAll(row->guid);
    m_flating_sheets.removeAll(row);
    // The addresses of the pointer members are collected so that one loop can null whichever of
    // them refers to the row. A new member of this kind belongs in the list.
    for (PTkqSheetsViewSheet *slot : {&m_mousedown_sheet,
                                      &m_mouseover_sheet,
                                      &m_hover_tag_sheet,
                                      &m_last_sel_sheet_with_ctrl,
                                      &m_right_clicked_sheet,
                                      &m_animation_sheet}) {
        if (*slot == row)
            *slot = nullptr;
    }
    delete row;
}

// Reorders the existing row objects instead of building new ones, so selection and row pointers
// stay valid. With rows A, B, C and the model order C, A the result is C, A, and B remains in rest
// and is freed. A model sheet that has no row yet is skipped; it needs reload_sheets.
void TkqSheetsView::resort_sheets(bool visible_sel)
{
    begin_update();
    QList<PTkqSheetsViewSheet> rest = m_sheets;
    QList<PTkqSheetsViewSheet> ordered;
    for (const TkqSheetPtr &sheet : sheets().get_sheet_list()) {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest.at(i)->guid == sheet->guid()) {
                PTkqSheetsViewSheet row = rest.takeAt(i);
                row->pin = sheet->display_pin();
                ordered.append(row);
                break;
            }
        }
    }
    m_sheets = ordered;
    // Rows whose sheet left the model go now, with every reference to them.
    for (PTkqSheetsViewSheet row : std::as_const(rest)) {
        // The pop-up is hidden while the hovered row can still be recognised, because
        // release_dropped_row nulls m_hover_tag_sheet.
        if (m_hover_tag_sheet == row)
            hide_tag_popup();
        release_dropped_row(row);
    }
    end_update();
    if (visible_sel)
        make_selected_item_visible();
}

void TkqSheetsView::clear()
{
    begin_update();
    clear_rows();
    end_update();
}

// A linear search that gives null for a guid not in the list. The pointer holds only until the
// next clear_rows, or until resort_sheets drops the row.
PTkqSheetsViewSheet TkqSheetsView::row(const QString &guid) const
{
    for (PTkqSheetsViewSheet r : m_sheets) {
        if (r->guid == guid)
            return r;
    }
    return nullptr;
}

int TkqSheetsView::index_of_guid(const QString &guid) const
{
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        if (m_sheets.at(i)->guid == guid)
            return int(i);
    }
    return -1;
}

// Walks the rows and not the selection's keys, so the guids come out from top to bottom and
// first() is the topmost selected row. A selected guid without a row is left out, which means the
// result can be empty although the selection is not.
TkqStringArray TkqSheetsView::selected_in_order() const
{
    TkqStringArray guids;
    guids.reserve(m_selected_sheets.size());
    for (PTkqSheetsViewSheet r : m_sheets) {
        if (m_selected_sheets.contains(r->guid))
            guids.append(r->guid);
    }
    return guids;
}

int TkqSheetsView::row_height(PTkqSheetsViewSheet row) const
{
    int design = sheets_view_geometry::kCardHeight + 10;
    // With creation dates on, every row gets the footer. With only tags on, just the rows that
    // have tags do, so heights can differ within one list and positions must be summed row by row.
    // A null row is measured as one without tags.
    if (option().show_creation_date() || (option().show_tags() && row && !row->tag_guids.isEmpty()))
        design += sheets_view_geometry::kFooterHeight;
    return scale(design);
}

int TkqSheetsView::measure_content()
{
    // An open panel that has come to rest leaves the list with no content height; while it is
    // still moving, the rows are measured as usual.
    if (m_info_panel && m_info_panel->isVisible() && !m_info_panel->moving())
        return 0;
    if (m_sheets.isEmpty())
        return 0;
    // The rows and the space above the first one, so that the last date
    // line is not cut when the list is scrolled to its end.
    int total = scale(sheets_view_geometry::kFirstRowTop);
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets))
        total += row_height(r);
    return total;
}

void TkqSheetsView::make_item_visible(PTkqSheetsViewSheet item)
{
    if (!item)
        return;
    int sum = 0;
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
        if (r == item)
            break;
        sum += row_height(r);
    }
    const int top = sum - top_offset();
    const int h = row_height(item);
    // A row counts as visible only if it lies wholly inside the view. With 180 of rows above it,
    // an offset of 100 and a row height of 90, it spans 80 to 170: a view 200 high is left alone,
    // one 150 high is scrolled.
    if (top >= 0 && top + h < height())
        return;
    make_rect_visible(QRect(0, top, width(), h + scale(10)));
}

void TkqSheetsView::make_selected_item_visible()
{
    if (m_selected_sheets.isEmpty())
        return;
    const TkqStringArray ordered = selected_in_order();
    // If no selected guid has a row, the fallback key finds none either, and make_item_visible
    // ignores the null.
    make_item_visible(row(ordered.isEmpty() ? m_selected_sheets.begin().key() : ordered.first()));
}

bool TkqSheetsView::has_seleted_sheet() const
{
    return !m_sheets.isEmpty() && !m_selected_sheets.isEmpty();
}

// Gives the guids a command acts on and notes them in m_apply_sheets. Outside a menu, a shown
// global search with hits overrides the list and leaves m_apply_sheets empty. From a menu, the
// right-clicked sheet decides: with A and B selected, a click on B yields A and B, a click on C
// yields C alone.
TkqStringArray TkqSheetsView::selected_guids(bool from_menu)
{
    TkqStringArray result;
    m_apply_sheets.clear();
    if (!from_menu && sheets().search_sheet_count() > 0 && m_delegate && m_delegate->sheets_view_global_search_shown())
        return sheets().search_sheet_guids();
    if (from_menu) {
        // After a reload the row pointer is null, but the guid kept by reload_sheets still
        // identifies the clicked sheet.
        const QString guid = m_right_clicked_sheet ? m_right_clicked_sheet->guid : m_right_clicked_sheet_guid;
        if (guid.isEmpty())
            return result;
        if (m_selected_sheets.contains(guid))
            result = selected_in_order();
        else
            result.append(guid);
        for (const QString &g : std::as_const(result))
            m_apply_sheets.insert(g, 1);
        update();
        return result;
    }
    result = selected_in_order();
    // Sized once: growing it row by row hashes every guid again at each step.
    m_apply_sheets.reserve(result.size());
    for (const QString &g : std::as_const(result))
        m_apply_sheets.insert(g, 1);
    return result;
}

// Between begin_menu_update and end_menu_update, the first guid list asked for is resolved once
// and shared. A different list, or the same guids in another order, gives another key and gets its
// own object without replacing the cached one. Outside an update nothing is cached.
std::shared_ptr<TkqAppliedSheets> TkqSheetsView::applied_sheets_for(const TkqStringArray &guids)
{
    if (m_menu_update_depth > 0) {
        const QString key = guids.join(kSheetsMenuKeySep);
        if (!m_menu_sheets) {
            m_menu_sheets = std::make_shared<TkqAppliedSheets>(guids);
            m_menu_sheets_key = key;
            return m_menu_sheets;
        }
        if (m_menu_sheets_key == key)
            return m_menu_sheets;
    }
    return std::make_shared<TkqAppliedSheets>(guids);
}

void TkqSheetsView::begin_menu_update()
{
    ++m_menu_update_depth;
}

void TkqSheetsView::end_menu_update()
{
    // Updates can nest, and only the outermost end drops the cached data. The first test keeps an
    // unmatched end from taking the depth below zero.
    if (m_menu_update_depth > 0 && --m_menu_update_depth == 0) {
        m_menu_facts.reset();
        m_menu_sheets.reset();
        m_menu_sheets_key.clear();
    }
}

bool TkqSheetsView::may_change_sheet()
{
    return !m_delegate || m_delegate->sheets_view_prepare_to_set_sheet();
}

TkqStringArray TkqSheetsView::model_selected_guids() const
{
    return sheets().opened_sheets();
}

// Returns true only when the list is that of kGroupTavlo and something is selected there. False
// covers the ordinary path as well as a refusal and a view that is already done, so it does not
// mean failure.
bool TkqSheetsView::apply_selection(bool force_refresh, bool skip_prepare)
{
    if (!*m_alive)
        return false;
    if (!skip_prepare && !may_change_sheet()) {
        // The shown sheet stays: the list snaps back to the model's choice,
        // and keys held for the picked sheet go on to it.
        const TkqStringArray refused = selected_in_order();
        type_ahead().cancel(window(), refused.size() == 1 ? refused.first() : QString());
        m_selected_sheets.clear();
        const TkqStringArray kept = model_selected_guids();
        for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
            if (kept.contains(r->guid))
                m_selected_sheets.insert(r->guid, r);
        }
        update();
        return false;
    }
    const TkqStringArray selected = selected_in_order();
    // The rows are those of the list the model last loaded, which may be
    // another node than the one a running load was asked for.
    if (sheets().listed_single_group_guid() == kGroupTavlo && !selected.isEmpty()) {
        TkqGroup *inbox = groups().get_group_by_guid(kGroupInbox);
        if (!inbox)
            return true;
        // The old choice is cleared first, so that the inbox is the only group left selected when
        // the reload starts.
        groups().deselect_all_groups();
        inbox->set_selected(true);
        inbox->set_cur_sheet_guid(selected.join(QLatin1Char(',')));
        m_selected_sheets.clear();
        // With the list: the tree alone would show the Inbox picked while the
        // list and the editor stayed on the idea page.
        groups().reload_groups(true);
        return true;
    }
    bool refresh = sheets().set_cur_selected_sheets(selected, force_refresh);
    // Nothing new for the editor to show (the global search holds it, or
    // it shows this selection already): held keys wait for nothing.
    if (!refresh && !force_refresh)
        type_ahead().cancel(window(), selected.size() == 1 ? selected.first() : QString());
    // The new sheet is in the list and handed to the editor: the creation
    // is over, and a New Sheet typed ahead of it makes the next one.
    if (m_newing_sheet && !m_new_sheet_guid.isEmpty() && selected.contains(m_new_sheet_guid))
        sv_end_creation();
    // The model may report no change for a selection whose text was updated in the meantime.
    // refresh_sheet noted such guids, and one of them in the selection is enough to refresh the
    // editor.
    for (const QString &guid : selected) {
        if (m_updated_sheets.contains(guid))
            refresh = true;
    }
    m_updated_sheets.clear();
    if (refresh) {
        refresh_editor();
        if (sheets().search_sheet_count() == 0)
            update_statistics_form_for_sheets(selected);
        if (m_info_panel && m_info_panel->isVisible())
            m_info_panel->hide_me();
    }
    update();
    return false;
}

namespace {
// Longer than the 200 of the normal hand-over, so this second resume comes as a fallback after it.
constexpr int kSvFocusEditorResumeMs = 1000;
} // namespace

void TkqSheetsView::refresh_editor()
{
    if (!m_focus_editor)
        return;
    // Used up at once, so one reload moves the focus at most once and later selection changes
    // leave it where it is.
    m_focus_editor = false;
    std::weak_ptr<bool> alive = m_alive;
    // A focus the writer moved meanwhile (a click into the chat box) stays
    // where they put it.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // Keys typed meanwhile (after a card of the idea page's list) are the
    // editor's: they wait for it to take the focus, not go to the list.
    QPointer<QWidget> window_of_list = window();
    type_ahead().pause(window_of_list);
    const auto hand_over = [this, alive, focused, window_of_list] {
        // The QPointer turns null if the widget is destroyed during the wait. Null, whether from
        // that or because nothing had the focus at the start, does not block the hand-over.
        if (!focused || focused == QApplication::focusWidget()) {
            if (auto a = alive.lock(); a && *a && m_delegate)
                m_delegate->sheets_view_focus_editor();
        }
        // Outside both tests on purpose of the pairing with pause: the keys are released even if
        // the view is gone or the focus went elsewhere.
        type_ahead().resume(window_of_list, nullptr);
    };
    delay().run(hand_over, 200);
    // The delays stop at a sign-out: the keys go on all the same.
    QTimer::singleShot(kSvFocusEditorResumeMs, &type_ahead(), [window_of_list] {
        type_ahead().resume(window_of_list, nullptr);
    });
}

void TkqSheetsView::form_activate()
{
    // The rows' stored state in batches (50 guids a query), then the text
    // of only the sheets stored later than the model's copy.
    TkqStringArray guids;
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
        if (!r->guid.startsWith(kGroupExtPrefix))
            guids.append(r->guid);
    }
    TkqSheetDict stored;
    if (!guids.isEmpty())
        db().get_sheets_without_content(guids, stored);
    bool changed = false;
    for (const QString &guid : std::as_const(guids)) {
        const TkqSheetPtr model = sheets().sheet_by_guid(guid);
        const TkqSheetPtr meta = stored.value(guid);
        // A stored copy that is equally old or older is passed over, so the full text is read only
        // for sheets whose stored time is later than the model's.
        if (!model || !meta || model->update_time() >= meta->update_time())
            continue;
        const TkqSheetPtr full = db().get_single_sheet(guid);
        // A listed object holding only the start of its text would read the
        // stored text here and find it equal: it takes the row instead.
        if (!full || (!model->content_is_prefix() && full->content() == model->content()))
            continue;
        // The model is updated before refresh_sheet, which fills the row from the model and would
        // otherwise copy the old values again.
        model->update_content_from(*full);
        refresh_sheet(guid);
        changed = true;
    }
    if (changed)
        update();
    if (sheets().need_resort() > 0)
        sheets().resort_sheets_with_select(QString(), true);
    if (m_info_panel)
        m_info_panel->update_statistics();
}

void TkqSheetsView::refresh_sheet(const QString &sheet_guid)
{
    // Selecting it later makes the editor reload it.
    if (!m_updated_sheets.contains(sheet_guid))
        m_updated_sheets << sheet_guid;
    const TkqSheetPtr sheet = sheets().sheet_by_guid(sheet_guid);
    if (!sheet)
        return;
    // Updates the row in place, so its selection and the pointers to it survive. Unlike build_row
    // it takes the summary at once, replacing the one row_summary may have cached.
    if (PTkqSheetsViewSheet r = row(sheet_guid)) {
        const TkqSheetSummary &summary = sheet->summary();
        r->summary = summary.isEmpty() ? nullptr : std::make_unique<TkqSheetSummary>(summary);
        r->summary_taken = true;
        r->empty = sheet->empty();
        r->fav = sheet->fav();
        r->pin = sheet->display_pin();
        r->content_ready = sheet->content_ready();
        r->create_date = sheet->create_time();
        r->update_date = sheet->update_time();
        r->rank = sheet->rank();
        r->show_buttons = !r->guid.startsWith(kGroupExtPrefix) && !groups().is_trash_group(sheet->group()) &&
                          !TkqSheets::is_guide_sheet(r->guid);
        const auto *local = dynamic_cast<const TkqExternalSheet *>(sheet.get());
        r->is_markdown = local && local->file_type() == esftMarkdown;
        // A query for one sheet, fit for a single refresh; reload_sheets reads tags in batches
        // instead.
        r->tag_guids = r->guid.startsWith(kGroupExtPrefix) ? TkqStringArray() : db().get_tag_guids_of_sheet(r->guid);
        if (r->rect_valid)
            update();
    }
    if (m_info_panel)
        m_info_panel->update_statistics();
}

void TkqSheetsView::form_deactivate()
{
    hide_tag_popup();
}

void TkqSheetsView::app_deactivate()
{
    hide_tag_popup();
}

// Scrolling moves the rows away from under the pop-up, which would then stand beside the wrong
// one.
void TkqSheetsView::view_scrolled()
{
    hide_tag_popup();
}

void TkqSheetsView::lang_changed()
{
    if (m_info_panel)
        m_info_panel->lang_changed();
}

// Finds a sheet that can stand in for the given ones, which must be in list order. A row left
// between the first and last wins, then the one after, then the one before. In A B C D E, the
// guids B and D give C, B and C give D, and D and E give C. The result is empty if all rows are
// covered or either end is not listed.
QString TkqSheetsView::neighbour_guid(const TkqStringArray &guids) const
{
    if (m_sheets.isEmpty() || guids.isEmpty())
        return QString();
    const int a = index_of_guid(guids.first());
    const int b = index_of_guid(guids.last());
    if (a < 0 || b < 0)
        return QString();
    for (int i = a + 1; i < b; ++i) {
        if (!guids.contains(m_sheets.at(i)->guid))
            return m_sheets.at(i)->guid;
    }
    if (b < m_sheets.size() - 1)
        return m_sheets.at(b + 1)->guid;
    if (a > 0)
        return m_sheets.at(a - 1)->guid;
    return QString();
}

// Cuts the value out of a hint made of parts that end in semicolons: "a=1;tag-guid=T1;b=2" gives
// T1. Without a closing semicolon the rest of the text is taken, and without the key the result is
// empty.
QString TkqSheetsView::tag_guid_from_hint(const QString &hint)
{
    static const QString key = QStringLiteral("tag-guid=");
    const qsizetype at = hint.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype from = at + key.size();
    const qsizetype end = hint.indexOf(QLatin1Char(';'), from);
    return end < 0 ? hint.mid(from) : hint.mid(from, end - from);
}

bool TkqSheetsView::pins_available(bool search_shown) const
{
    if (search_shown)
        return true;
    const QString node = sheets().cur_single_group_guid();
    return node != kGroupAll && node != kGroupSearch;
}

// The closure reads the selection when it runs, not when it is queued, so it applies whatever is
// selected by then.
void TkqSheetsView::queue_apply_selection()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        if (auto a = alive.lock(); a && *a)
            apply_selection(false, false);
    });
}

void TkqSheetsView::select_alone(PTkqSheetsViewSheet target)
{
    // A target that is already selected is ignored, so next_sheet on the last row and prev_sheet
    // on the first do not apply the same sheet again.
    if (!target || m_selected_sheets.contains(target->guid))
        return;
    m_selected_sheets.clear();
    m_selected_sheets.insert(target->guid, target);
    update();
    make_selected_item_visible();
    queue_apply_selection();
}

// The selection must not be empty, as begin() is read without a test; both callers check that. The
// result is -1 if no selected guid has a row, and next_sheet and prev_sheet then both arrive at
// row 0.
int TkqSheetsView::first_selected_index() const
{
    const TkqStringArray ordered = selected_in_order();
    return index_of_guid(ordered.isEmpty() ? m_selected_sheets.begin().key() : ordered.first());
}

void TkqSheetsView::next_sheet()
{
    if (m_selected_sheets.isEmpty() || m_sheets.isEmpty())
        return;
    // With five rows and index 4, the sum 5 is clamped back to 4. The check for an empty list
    // above keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    select_alone(m_sheets.at(std::clamp(first_selected_index() + 1, 0, int(m_sheets.size()) - 1)));
}

void TkqSheetsView::prev_sheet()
{
    if (m_selected_sheets.isEmpty() || m_sheets.isEmpty())
        return;
    select_alone(m_sheets.at(std::max(0, first_selected_index() - 1)));
}

// ---- IkqSheetInfoPanel -------------------------------------------------------

int TkqSheetsView::get_headings(TkqStringArray &lines, TkqIntegerArray &positions)
{
    // Without a delegate the count is 0 and both output lists stay as the caller passed them.
    return m_delegate ? m_delegate->sheets_view_get_headings(lines, positions) : 0;
}

void TkqSheetsView::nav_heading(qint32 pos)
{
    if (m_delegate)
        m_delegate->sheets_view_nav_heading(pos);
}

void TkqSheetsView::show_in_explorer(const QString &sheet_guid)
{
    // Only an external file's key carries a path, the part after the prefix. A sheet from the
    // database has no file to reveal.
    if (!sheet_guid.startsWith(kGroupExtPrefix))
        return;
    reveal_file_in_file_manager(sheet_guid.mid(kGroupExtPrefix.size()));
}

void TkqSheetsView::panel_shown()
{
    // Stays in force until panel_hidden lifts it, so the two calls must come in pairs or the list
    // would no longer follow the wheel.
    set_disable_mouse_wheel(true);
}

void TkqSheetsView::panel_hidden()
{
    set_disable_mouse_wheel(false);
}
