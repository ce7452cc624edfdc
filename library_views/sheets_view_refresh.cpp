// Keeping the sheet list's rows in step with the model without a reload,
// selecting all rows, the keys the main window offers, and the sheet
// information panel that slides in over the list.

#include "library_views/sheets_view.h"

#include "core/delay.h"
#include "core/threads.h"
#include "editor_views/statistics_form.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"

// Copies changed favourite, pin and tag data from the model into the existing row objects and
// repaints, so the list need not be rebuilt. The exception is a favourite change while the
// favourites group is shown, which reloads the list. Selection changes go through
// m_selected_sheets and are then applied or queued. The information panel is created on first use
// and afterwards reused, opened either for the single selected sheet or, after a delay, for the
// sheet a menu was opened on.
void TkqSheetsView::refresh_sheets_fav(const QString &sheet_guid)
{
    m_recorded_calls << QStringLiteral("refresh_sheets_fav:") + sheet_guid;
    refresh_sheets_fav(TkqStringArray{sheet_guid});
}

void TkqSheetsView::refresh_sheets_fav(const TkqStringArray &sheets_guid)
{
    if (sheets_guid.isEmpty())
        return;
    // Outside the favourites group a changed flag cannot add or remove rows, so updating them in
    // place is enough. The loop visits every row, not just the guids passed in, and a row whose
    // sheet is not found keeps its old flag.
    if (sheets().cur_single_group_guid() != kGroupFav) {
        for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
            if (const TkqSheetPtr sheet = sheets().sheet_by_guid(r->guid))
                r->fav = sheet->fav();
        }
        update();
        return;
    }
    // In the favourites view the changed sheets may leave the list.
    sheets().reload_sheets_with_select(neighbour_guid(sheets_guid));
}

void TkqSheetsView::refresh_sheets_pin(const TkqStringArray &sheets_guid)
{
    if (sheets_guid.isEmpty())
        return;
    // As with favourites, all rows are read again whichever guids were passed; the list only
    // serves to skip the work when it is empty.
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
        if (const TkqSheetPtr sheet = sheets().sheet_by_guid(r->guid))
            r->pin = sheet->display_pin();
    }
    update();
}

void TkqSheetsView::refresh_sheet_tags(bool reload_relations)
{
    hide_tag_popup();
    // Without reload_relations the rows keep the tag guids they hold and only layout and painting
    // are redone. Rows with the external prefix are left out of the database lookup.
    if (reload_relations) {
        for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
            if (!r->guid.startsWith(kGroupExtPrefix))
                r->tag_guids = db().get_tag_guids_of_sheet(r->guid);
        }
    }
    // The content height is recomputed first, so that the current offset is set again against the
    // new height.
    update_content_height();
    set_top_offset(top_offset());
    update();
}

void TkqSheetsView::update_statistics()
{
    if (m_info_panel)
        m_info_panel->update_statistics();
}

void TkqSheetsView::selection_statistics_changed()
{
    m_recorded_calls << QStringLiteral("selection_statistics_changed");
    update_statistics_form_for_sheets(selected_guids(false));
}

bool TkqSheetsView::process_key_press(int key)
{
    // A false result tells the caller that the key was not used, which is also the answer for any
    // key when the list lacks focus.
    if (!hasFocus())
        return false;
    if (key == Qt::Key_Up) {
        prev_sheet();
        return true;
    }
    if (key == Qt::Key_Down) {
        next_sheet();
        return true;
    }
    return false;
}

void TkqSheetsView::sel_all()
{
    // Clearing first drops entries for rows that are no longer in m_sheets, so the map ends up
    // matching the current rows exactly.
    m_selected_sheets.clear();
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets))
        m_selected_sheets.insert(r->guid, r);
    update();
    queue_apply_selection();
}

void TkqSheetsView::show_info_panel(const QString &sheet_guid)
{
    m_recorded_calls << QStringLiteral("show_info_panel:") + sheet_guid;
    if (!m_info_panel) {
        m_info_panel = TkqBaseView::Create<TkqSheetInfoPanel>(this, form());
        m_info_panel->set_delegate(this);
    }
    m_info_panel->set_blurred(blurred());
    // The panel starts just beyond the right edge at the view's full size: in a view 300 wide it
    // is placed at x = 300, out of sight, before it is shown.
    m_info_panel->setGeometry(width(), 0, width(), height());
    m_info_panel->show_with_sheet(sheet_guid);
}

void TkqSheetsView::sheet_info()
{
    const TkqStringArray selected = selected_guids(false);
    if (selected.size() != 1)
        return;
    // Works as a toggle: a panel that is open and at rest is hidden. While it is still moving, the
    // call goes on to show the selected sheet instead.
    if (m_info_panel && m_info_panel->isVisible() && !m_info_panel->moving()) {
        m_info_panel->hide_me();
        return;
    }
    show_info_panel(selected.first());
}

void TkqSheetsView::show_sheet_info_from_menu(const TkqStringArray &menu_guids)
{
    if (menu_guids.size() != 1)
        return;
    const QString guid = menu_guids.first();
    PTkqSheetsViewSheet r = row(guid);
    if (!r)
        return;
    // No wait is needed when the menu's sheet is already the sole selection. Otherwise it becomes
    // the selection first, and the panel waits 400 if apply_selection returns true, or 200 if not.
    int wait = 0;
    if (!(m_selected_sheets.size() == 1 && m_selected_sheets.contains(guid))) {
        m_selected_sheets.clear();
        m_selected_sheets.insert(guid, r);
        update();
        wait = apply_selection(false, false) ? 400 : 200;
    }
    // The view may be destroyed before the delayed call runs. The weak pointer lets the lambda
    // find that out before it touches this, so the check must stay ahead of any member access.
    std::weak_ptr<bool> alive = m_alive;
    delay().run(
        [this, alive, guid] {
            if (auto a = alive.lock(); a && *a)
                show_info_panel(guid);
        },
        wait);
}
