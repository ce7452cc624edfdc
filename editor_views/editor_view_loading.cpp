// Loading the current sheet into the editor and handing every edit back to
// it: the view's sheet operations, the editor's change and position
// reports, and search-result navigation.

#include "editor_views/editor_view.h"

#include "core/date_time.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/threads.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view_seams.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_file_watch.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/scroll_bars.h"

#include <QtGui/QGuiApplication>

namespace {

// A sheet longer than this, or with pictures, shows the hourglass while it
// loads.
constexpr int kEditorViewLongSheet = 30000;
// The idea page is built again when it is older than this (seconds).
constexpr double kEditorViewTavloRefreshSeconds = 10800;
// A fresh load without a stored caret puts it at the end of a document
// ending before this position, else at its start.
constexpr int kEditorViewShortDocument = 500;
// Another view of the sheet shows a burst of typing this long after its
// last key, rather than being loaded again at every key.
constexpr int kEditorViewFollowDelayMs = 250;

} // namespace

// Shows the hourglass while it lives: restored on every path out.
class TkqEditorView::HourglassCursor
{
public:
    explicit HourglassCursor(bool on) : m_on(on)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~HourglassCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    HourglassCursor(const HourglassCursor &) = delete;
    HourglassCursor &operator=(const HourglassCursor &) = delete;

private:
    bool m_on;
};

TkqSheet *TkqEditorView::current_sheet() const
{
    return m_sheet ? m_sheet : sheets().editing_sheet();
}

// ---- Entry points (any thread) -----------------------------------------------

void TkqEditorView::set_sheet(TkqSheet *sheet)
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive, sheet] {
        const auto live = alive.lock();
        if (live && *live)
            do_set_sheet(sheet);
    });
}

void TkqEditorView::do_set_sheet(TkqSheet *sheet)
{
    m_sheet = sheet;
    if (!m_sheet)
        return;
    {
        HourglassCursor hourglass(true);
        load_sheet(m_sheet);
    }
    focus_editor();
}

void TkqEditorView::selected_sheets()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive] {
        const auto live = alive.lock();
        if (live && *live)
            do_selected_sheets();
    });
}

void TkqEditorView::do_selected_sheets()
{
    TkqSheet *cur = current_sheet();
    HourglassCursor hourglass(
        cur && (cur->content().size() > kEditorViewLongSheet || cur->content().contains(QStringLiteral("![img:"))));
    take_newer_stored_copy();
    load_sheet(current_sheet());
}

void TkqEditorView::refresh_sheet(const QString &guid, bool focus)
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive, guid, focus] {
        const auto live = alive.lock();
        if (live && *live)
            do_refresh_sheet(guid, focus);
    });
}

void TkqEditorView::do_refresh_sheet(const QString &guid, bool focus)
{
    TkqSheet *cur = current_sheet();
    if (!cur || cur->guid() != guid)
        return;
    {
        HourglassCursor hourglass(true);
        // Another program changed the local file under the caret: the caret
        // stays on the writer's words, not at an offset into new ones.
        if (dynamic_cast<TkqExternalSheet *>(cur) && guid == m_loaded_sheet_guid)
            reload_keeping_selection();
        else
            load_sheet(cur);
    }
    if (focus)
        focus_editor();
}

void TkqEditorView::follow_sheet_guid(const QString &old_guid, const QString &new_guid)
{
    const TkqSheet *cur = current_sheet();
    if (!cur || cur->guid() != new_guid)
        return;
    QMutexLocker lock(&m_loaded_guid_lock);
    if (m_loaded_sheet_guid == old_guid)
        m_loaded_sheet_guid = new_guid;
}

bool TkqEditorView::prepare_to_set_sheet()
{
    TkqSheet *cur = current_sheet();
    if (!cur)
        return true;
    if (m_editor && m_editor->isEnabled() && editor_shown() && cur->guid() == m_loaded_sheet_guid) {
        // Only an edit of this editor's own: the sheet may hold newer words
        // from another view that this editor does not show yet.
        const QString text = m_editor->get_content();
        if (text != m_shown_text)
            take_editor_text(cur, text, 0);
    }
    return cur->save_for_close(m_sheet == nullptr);
}

void TkqEditorView::form_activate()
{
    if (m_findpanel)
        m_findpanel->form_activate(true);
    // Keys typed here next go into the words another view added meanwhile.
    follow_sheet_text();
    const QString guid = take_newer_stored_copy();
    if (!guid.isEmpty())
        refresh_sheet(guid, true);
    // Coming back from another program that may have changed the file.
    if (auto *external = dynamic_cast<TkqExternalSheet *>(current_sheet()))
        external->check_outside_change(true);
    refresh_statistics(100);
}

void TkqEditorView::form_deactivate()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive] {
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        // A failed write stays modified; the sheet retries it itself.
        if (TkqSheet *cur = current_sheet())
            cur->save_for_close(m_sheet == nullptr);
        if (m_editor)
            m_editor->form_deactivate();
        if (m_findpanel)
            m_findpanel->form_activate(false);
    });
}

void TkqEditorView::app_deactivate(bool)
{
    form_deactivate();
}

void TkqEditorView::set_changing_sheet(bool changing)
{
    m_changing_sheet = changing;
    if (m_editor)
        m_editor->set_read_only(changing);
}

QString TkqEditorView::take_newer_stored_copy()
{
    TkqSheet *cur = current_sheet();
    if (!cur || !cur->content_ready() || !m_editor)
        return QString();
    // An edit not yet written (waiting for its delay, or for a retry after
    // a failed write) is left to the sheet's own save, which turns a clash
    // with the stored row into a conflict copy: taking the row here would
    // drop it.
    if (cur->modified())
        return QString();
    // A row stored with the time and version this object has holds its
    // text: a long text is then not read again (seconds at tens of MB).
    const std::optional<TkqDB::SheetStamp> stamp = db().get_sheet_stamp(cur->guid());
    if (!stamp || (stamp->update_time == datetime_to_unix(cur->update_time()) && stamp->version == cur->version()))
        return QString();
    const TkqSheetPtr stored = db().get_single_sheet(cur->guid());
    if (!stored || !stored->content_ready())
        return QString();
    if (m_editor->get_content() != stored->content() && cur->update_time() <= stored->update_time()) {
        cur->update_content_from(*stored);
        tell_views_sharing(cur);
        return cur->guid();
    }
    return QString();
}

void TkqEditorView::editor_do_changed(const QString &content, int edited_pos)
{
    // The sheet the editor held when it reported: a change that arrives
    // after another sheet was loaded is dropped.
    QString guid;
    {
        QMutexLocker lock(&m_loaded_guid_lock);
        guid = m_loaded_sheet_guid;
    }
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive, guid, content, edited_pos] {
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        TkqSheet *cur = current_sheet();
        // Keys typed after the sheet's words went to a copy go on in it.
        if (!cur || (cur->guid() != guid && cur->copy_of() != guid))
            return;
        take_editor_text(cur, content, edited_pos);
        if (m_delegate)
            m_delegate->content_changed();
    });
}

void TkqEditorView::take_editor_text(TkqSheet *cur, const QString &content, int edited_pos)
{
    if (editor_follows_sheet(cur)) {
        cur->real_edited(content, edited_pos);
        m_shown_text = cur->content();
    } else {
        // The editor still shows the text before another view's edit (a
        // drop into a window that was not active, say): the edit goes into
        // the newer text, and the editor shows that next.
        cur->real_edited(rebase_edit(m_shown_text, content, cur->content()), edited_pos);
        m_shown_text = content;
        delay().cancel(this, &TkqEditorView::follow_sheet_text);
        delay().run(this, &TkqEditorView::follow_sheet_text, 0);
    }
    tell_views_sharing(cur);
}

bool TkqEditorView::editor_follows_sheet(const TkqSheet *cur)
{
    const QString &now = cur->content();
    if (now.isSharedWith(m_shown_text) && now.size() == m_shown_text.size())
        return true;
    if (now != m_shown_text)
        return false;
    m_shown_text = now;
    return true;
}

void TkqEditorView::tell_views_sharing(const TkqSheet *cur)
{
    for (TkqEditorView *view : editor_view_list()) {
        if (view != this && view->current_sheet() == cur) {
            delay().cancel(view, &TkqEditorView::follow_sheet_text);
            delay().run(view, &TkqEditorView::follow_sheet_text, kEditorViewFollowDelayMs);
        }
    }
}

void TkqEditorView::follow_sheet_text()
{
    delay().cancel(this, &TkqEditorView::follow_sheet_text);
    TkqSheet *cur = current_sheet();
    if (!cur || !m_editor || !m_editor->isEnabled() || m_editor_loading || !editor_shown() || !cur->content_ready() ||
        (cur->guid() != m_loaded_sheet_guid && !holds_copy_of_loaded(cur)) || editor_follows_sheet(cur))
        return;
    reload_keeping_selection();
}

void TkqEditorView::editor_should_save_pos(int caret_pos, int scroll_pos)
{
    // While a load runs the editor reports the places it passes through;
    // the load sets the pair it ends with itself.
    if (m_editor_loading)
        return;
    m_view_caret_pos = caret_pos;
    m_view_scroll_pos = scroll_pos;
    if (m_sheet)
        return;
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([this, alive, caret_pos, scroll_pos] {
        const auto live = alive.lock();
        if (!live || !*live || m_sheet || !m_editor || !m_editor->isEnabled())
            return;
        if (TkqSheet *cur = current_sheet()) {
            cur->set_scroll_pos(scroll_pos);
            cur->set_pos(caret_pos);
        }
    });
}

// ---- Loading ------------------------------------------------------------------

void TkqEditorView::apply_placeholder_from_selection(QString &hint, bool &locked, bool &button)
{
    const int count = m_sheet ? 1 : sheets().selected_sheet_count();
    locked = false;
    button = false;
    QString text;
    if (count >= 2) {
        text = lang_res().get(QStringLiteral("multiple_sheets_sel"));
        hint = text;
    } else if (count == 1) {
        locked = !m_sheet && sheets().cur_groups_all_locked();
    } else if (sheets().cur_groups_count() > 0 && sheets().cur_groups_all_locked()) {
        locked = true;
        button = true;
    } else {
        text = lang_res().get(QStringLiteral("no_sheet_sel"));
        hint = text;
        button = true;
    }
    m_editor->set_disabled_text(text);
    m_editor->set_locked(locked ? 1 : 0);
    m_editor->set_disabled_button_show(button);
    m_editor->set_disabled_button_text(button ? lang_res().get(QStringLiteral("new_sheet")) : QString());
}

void TkqEditorView::load_sheet(TkqSheet *sheet)
{
    if (!m_editor)
        return;
    if (!m_keeping_selection && m_editor->isEnabled() && holds_copy_of_loaded(sheet)) {
        load_keeping_selection(sheet);
        return;
    }
    // A hidden pane gets no resize events: lay the editor out at the pane's
    // size now rather than formatting the sheet at the editor's default one.
    if (!isVisible())
        layout_content();
    // 1
    const bool same = sheet && m_editor->isEnabled() && sheet->guid() == m_loaded_sheet_guid;
    m_editor_loading = true;
    navi_mgr().close_mindmaps();

    // 2: the idea page stands in for the editor in the main window.
    bool tavlo = false;
    if (m_in_main_form) {
        tavlo = tavlo_selected();
        if (tavlo && m_wb_tavlo &&
            (now_datetime() - navi_mgr().last_refresh_tavlo_time()) * 86400.0 >= kEditorViewTavloRefreshSeconds)
            reload_tavlo();
        if (m_wb_tavlo) {
            m_wb_tavlo->set_page_visible(tavlo);
            m_wb_tavlo->set_page_enabled(tavlo);
        }
    }
    m_editor->setVisible(!tavlo);

    // 3: a local file may have been changed by another program since it
    // was read; while shown, a change to it shows at once.
    if (auto *external = dynamic_cast<TkqExternalSheet *>(sheet)) {
        external->check_outside_change(false);
        watch_external_sheet_file(external);
        if (!external->attachments_ready())
            external->make_attachments_ready();
    } else if (m_in_main_form) {
        watch_external_sheet_file(nullptr);
    }
    note_image_sheet();

    // 4: the sheet's stored pair is read before the editor is emptied.
    const int sheet_pos = sheet ? sheet->pos() : 0;
    const int sheet_scroll = sheet ? sheet->scroll_pos() : 0;
    // A writer typing at the end goes on at the end of a text that grew
    // meanwhile (another program added to it), not inside the new words.
    const bool caret_at_end = same && m_view_caret_pos >= m_editor->get_last_pos();
    m_editor->begin_update(false);
    m_editor->clear_all();
    QString hint;
    int c = 0;
    int s = 0;

    if (sheet && sheet->content_ready() && !tavlo) {
        // 5
        m_editor->set_disabled_text(QString());
        m_editor->set_locked(0);
        m_editor->set_disabled_button_show(false);
        m_editor->set_disabled_button_text(QString());
        m_editor->reset_margins(false, false);
        c = same ? m_view_caret_pos : sheet_pos;
        s = same ? m_view_scroll_pos : sheet_scroll;
        m_editor->setEnabled(true);
        m_editor->set_color(kit_qcolor(colors().editor_background()));
        m_shown_text = sheet->content();
        m_editor->load_content(m_shown_text);
    } else {
        m_shown_text.clear();
        // 6
        m_editor->setEnabled(false);
        m_editor->set_color(kit_qcolor(colors().editor_disabled_background()));
        m_editor->reset_margins(true, false);
        if (sheet && !tavlo && !sheet->content_ready())
            m_editor->load_content(sheet->content());
        bool locked = false;
        bool button = false;
        apply_placeholder_from_selection(hint, locked, button);
    }

    // 7
    set_color(tavlo || m_editor->isEnabled() ? colors().editor_background() : colors().editor_disabled_background());
    if (m_wb_tavlo)
        m_wb_tavlo->set_page_color(colors().editor_background());
    if (m_delegate)
        m_delegate->color_changed();

    // 8
    m_editor->set_no_show_scrollbar(true);
    m_editor->update();
    m_editor->set_vscroll_pos(0);
    m_editor->undo_lists().clear_all();

    // 9: positions are clamped to the document, never guessed.
    int caret = 0;
    const bool enabled = m_editor->isEnabled();
    if (enabled) {
        const int last = m_editor->get_last_pos();
        if (same) {
            caret = caret_at_end ? last : std::max(0, std::min(c, last));
            m_editor->set_sel_bounds_no_scroll(caret, caret, true, false);
        } else {
            if (c > 0)
                caret = std::min(c, last);
            else if (last < kEditorViewShortDocument)
                caret = last;
            else
                caret = 1;
            m_editor->set_sel_bounds(caret, caret, true, false);
        }
        const int max = m_editor->vscroll_max();
        int scroll;
        if (same)
            scroll = std::clamp(s, 0, max);
        else if (s <= 0 || s > max)
            scroll = m_editor->get_should_top_vscrollpos();
        else if (option().typewriter_mode() && s < m_editor->margins().top())
            scroll = m_editor->get_should_top_vscrollpos();
        else
            scroll = s;
        m_editor->set_vscroll_pos(scroll);
        s = scroll;
    }
    m_editor_scrollbar->resize(scale(8), m_editor_scrollbar->height());
    m_editor_scrollbar->update_scrollbar(m_editor->y(), m_editor->height());

    // 10: ending the batch lays the document out again.
    m_editor->end_update(true);
    if (same && enabled)
        m_editor->set_vscroll_pos(std::min(s, m_editor->vscroll_max()));

    // 11
    m_editor_scrollbar->reset();
    if (enabled) {
        m_editor->refresh_editor();
        m_editor->start_spellingcheck();
        m_view_caret_pos = caret;
        m_view_scroll_pos = m_editor->vscroll_pos();
        if (same && !m_sheet) {
            sheet->set_pos(m_view_caret_pos);
            sheet->set_scroll_pos(m_view_scroll_pos);
        }
    } else {
        m_view_caret_pos = 0;
        m_view_scroll_pos = 0;
    }

    // 12
    m_editor->update();
    m_editor->set_no_show_scrollbar(false);
    // Not the sliding close: its animation runs queued events, and one
    // that shows a sheet again would free the one still being loaded.
    m_findpanel->close_immediatelly();

    // 13
    const bool locked = m_editor->locked() != 0;
    if (m_delegate) {
        m_delegate->sheet_loaded();
        if (sheet)
            m_delegate->cur_sheet_changed(sheet->guid(), hint, locked);
        else if (!tavlo)
            m_delegate->cur_sheet_changed(QString(), hint, locked);
        else
            m_delegate->cur_sheet_changed(kGroupTavlo, QString(), locked);
    }

    // 14
    m_editor_loading = false;
    m_not_set_sheet_yet = false;
    if (!control_loaded())
        set_loaded(true);
    m_editor->set_read_only(m_changing_sheet);
    {
        QMutexLocker lock(&m_loaded_guid_lock);
        m_loaded_sheet_guid = sheet ? sheet->guid() : QString();
    }
    if (!m_search_guid.isEmpty() && m_loaded_sheet_guid == m_search_guid)
        m_search_waiting_for_sheet = false;
    continue_search_navigation();
    // Keys typed since the command that asked for this sheet go on now.
    if (m_in_main_form && !tavlo)
        type_ahead().shown(window(), m_loaded_sheet_guid, enabled && !m_changing_sheet ? m_editor : nullptr);
}

// ---- Search-result navigation ---------------------------------------------------

void TkqEditorView::navigate_search_result(const QString &guid, const QList<TkqSearchRange> &ranges,
                                           const TkqStringArray &texts, bool at_top, bool wait_for_sheet)
{
    m_search_guid = guid;
    m_search_ranges = ranges;
    m_search_texts = texts;
    m_search_at_top = at_top;
    m_search_waiting_for_sheet = wait_for_sheet;
    continue_search_navigation();
}

void TkqEditorView::continue_search_navigation()
{
    if (m_search_guid.isEmpty() || m_search_guid != m_loaded_sheet_guid || m_editor_loading ||
        m_search_waiting_for_sheet || !m_editor || !m_editor->isEnabled() || !editor_shown())
        return;
    TkqSheet *cur = current_sheet();
    if (!cur || cur->guid() != m_search_guid || !cur->content_ready())
        return;
    m_search_guid.clear();
    const QList<TkqSearchRange> ranges = m_search_ranges;
    const TkqStringArray texts = m_search_texts;
    m_search_ranges.clear();
    m_search_texts.clear();
    m_editor->reveal_search_ranges(ranges, texts, m_search_at_top);
}

void TkqEditorView::finish_search_navigation(const QString &selected)
{
    if (m_search_guid.isEmpty() || selected != m_search_guid)
        return;
    if (!sheets().sheet_by_guid(selected)) {
        cancel_search_navigation();
        return;
    }
    if (editor_shown() && m_loaded_sheet_guid != m_search_guid)
        m_search_waiting_for_sheet = false;
    continue_search_navigation();
}

void TkqEditorView::cancel_search_navigation()
{
    m_search_guid.clear();
    m_search_ranges.clear();
    m_search_texts.clear();
    m_search_waiting_for_sheet = false;
    if (m_editor)
        m_editor->clear_search_highlights();
}
