// The main panel's answers to its panes and mind-map windows, its commands
// and the routing of AI results: mostly the editor view does the work, so
// that the sheet in the editor stays the one place where text changes.

#include "app/main_panel.h"

#include "ai/ai.h"
#include "core/api_scheduler.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "ui/main_form.h"
#include "editor_views/type_ahead.h"
#include "ui/menu_keys.h"

#include <QtCore/QDeadlineTimer>
#include <QtGui/QKeySequence>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// A wait for the chat pane to show never lasts longer than this.
constexpr int kMainPanelChatShowWaitMs = 3000;

// The windows' own shortcut matching (the menus keep their shortcuts out of
// Qt's shortcut system).
bool main_panel_menu_takes_key(QMenu *menu, const QKeySequence &keys)
{
    // Only the first chord of the sequence is matched, so a multi-step shortcut can't be taken
    // here. A null menu answers false before anything is looked up.
    return menu && menu_take_key(menu, keys[0], true) == TkqMenuKeyMatch::taken;
}

} // namespace

// ---- Commands -------------------------------------------------------------------------

void TkqMainPanel::new_sheet()
{
    if (m_libview)
        m_libview->new_sheet();
}

// The other messages of this panel come through here too, so the menu bar is hidden for each of
// them. That happens even when there is no editor view to show the bar.
void TkqMainPanel::notification_bar(const QString &msg, const QString &level, const QString &button_title,
                                    const QString &button_tag, int hide_delay)
{
    hide_menubar();
    if (m_editorview)
        m_editorview->notification_bar(msg, level, button_title, button_tag, hide_delay);
}

// ---- The editor view --------------------------------------------------------------

void TkqMainPanel::content_changed()
{
    // The Markup menu is left alone on a text or selection change. It is refreshed only when a
    // sheet is loaded or the focus of the editor view changes.
    update_edit_menu();
    update_ai_menu();
}

void TkqMainPanel::selection_changed()
{
    update_edit_menu();
    update_ai_menu();
}

void TkqMainPanel::sheet_loaded()
{
    update_markup_menu();
    update_edit_menu();
    update_ai_menu();
}

void TkqMainPanel::editor_view_focus_changed()
{
    update_markup_menu();
    update_edit_menu();
    update_ai_menu();
}

void TkqMainPanel::open_mindmap(TkqMindmapParaList paras, const QString &open_para)
{
    // Never inside the editor's own handling. The list has one owner at a
    // time: the closure until a window takes it; freed with the closure
    // when the panel is gone or a window is reused.
    QPointer<TkqMainPanel> self(this);
    // The lambda is not mutable, so its captures are const. Behind a shared pointer the list
    // itself can still be moved from and cleared when the closure runs.
    auto list = std::make_shared<TkqMindmapParaList>(std::move(paras));
    // Keys typed from now on are meant for the map's window, and for the
    // node's editor when one opens over it.
    type_ahead().hold_for_window(window());
    TkqThread::dispatch_to_main_thread([self, list, open_para] {
        if (!self)
            return;
        // No window will open for an empty list, so the hold placed on the panel's window before
        // the dispatch is ended here. This check must also come before front() is read below.
        if (list->empty()) {
            type_ahead().dialog_done(self->window());
            return;
        }
        // A map's window is found by the id of its first paragraph, so opening the same map twice
        // brings up the window that is already there.
        IkqMindmapForm *form = navi_mgr().get_mindmap_form(list->front()->para_id);
        if (!form) {
            TMindmapForm *made = self->make_mindmap_form();
            // The delegate is set before the content goes in, so the window can already reach the
            // panel while it builds the map.
            made->set_delegate(self.data());
            made->init_with_mindmap(std::move(*list));
            form = made;
        }
        // A reused window keeps the map it has: the paragraphs collected for this call are freed
        // here. After a new window took the list, this only empties what the move left behind.
        list->clear();
        form->set_open_para(open_para);
        form->show_form();
        // The node's editor is a tool window of its own: the keys wait for it
        // as for a window, not a dialog.
        if (!open_para.isEmpty())
            if (auto *shown = dynamic_cast<QWidget *>(form))
                type_ahead().hold_for_window(shown);
    });
}

// The caller's array is replaced, not added to.
void TkqMainPanel::get_mindmap_para_ids(TkqStringArray &ids)
{
    ids = navi_mgr().get_mindmap_paras();
}

// Only a window that is already open is refreshed; none is made. Without one, the paragraphs,
// taken by value, are freed on return.
void TkqMainPanel::update_mindmap(const QString &para_id, TkqMindmapParaList paras)
{
    if (IkqMindmapForm *form = navi_mgr().get_mindmap_form(para_id))
        form->refresh_mindmap(std::move(paras));
}

// Does nothing when no window shows this map, so it may be called for a paragraph whose window was
// closed before.
void TkqMainPanel::remove_mindmap(const QString &para_id)
{
    if (IkqMindmapForm *form = navi_mgr().get_mindmap_form(para_id))
        form->form()->close();
}

void TkqMainPanel::find_changed()
{
    update_find_next_menu();
}

void TkqMainPanel::color_changed()
{
    // The colour comes from the editor view, so without one the splitters keep the colour they
    // have.
    if (!m_editorview)
        return;
    for (TkqSplitter *s : {m_splitter, m_splitter2})
        if (s)
            s->set_color(m_editorview->Color());
}

void TkqMainPanel::new_sheet_with_text(const QString &text)
{
    if (m_libview)
        m_libview->new_sheet_with_text(text);
}

// Tells the library pane that it no longer has the focus, so that the two panes don't both appear
// active.
void TkqMainPanel::editor_got_focus()
{
    if (m_libview)
        m_libview->lost_focus();
}

void TkqMainPanel::show_message(const QString &text)
{
    notification_bar(text, QStringLiteral("warn"), QString(), QString(), 5000);
}

void TkqMainPanel::need_sync_sheet()
{
    api_scheduler().set_need_sync_single_sheet();
}

// Returns true when the panel used the key, false when the caller should go on handling it. The
// menus' shortcuts are tried first, so a shortcut in one of them wins over the Alt letters and the
// settings key below.
bool TkqMainPanel::key_down(int key, int modifiers)
{
    const QKeySequence keys{QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))};
    // The AI and Markup menus' own shortcuts are not taken from the page.
    for (int index : {int(kMenuFile), int(kMenuEdit), int(kMenuView), int(kMenuHelp)})
        if (index < m_menus.size() && main_panel_menu_takes_key(m_menus.at(index), keys))
            return true;
    // The modifiers are tested bit by bit, so Shift makes no difference here: Alt+Shift+F drops
    // the File menu just as Alt+F does.
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Ctrl must be up. On Windows AltGr arrives as Ctrl+Alt, and characters typed with it would
    // otherwise drop a menu.
    if (alt && !ctrl) {
        // Markup has a letter here although its shortcuts are skipped above: Alt+M opens the menu,
        // while the keys of its items stay with the page.
        const QHash<int, int> alt_keys{{Qt::Key_F, kMenuFile},
                                       {Qt::Key_E, kMenuEdit},
                                       {Qt::Key_M, kMenuMarkup},
                                       {Qt::Key_V, kMenuView},
                                       {Qt::Key_H, kMenuHelp}};
        if (alt_keys.contains(key)) {
            dropdown_menu(alt_keys.value(key));
            return true;
        }
    }
    if (alt && ctrl && key == Qt::Key_Comma) {
        option().show_settings_form(0, main_form(), QString());
        return true;
    }
    return false;
}

// A one-pixel resize of a top-level window is asynchronous on some window
// systems and can collapse into nothing: lay every child out directly.
void TkqMainPanel::request_relayout()
{
    // The panel places its own controls first, so that each pane then lays out its children in the
    // bounds it has just been given.
    place_controls();
    if (m_libview)
        m_libview->place_controls();
    if (m_aichatview)
        m_aichatview->place_controls();
    if (m_editorview)
        m_editorview->place_controls();
}

void TkqMainPanel::get_resize_edges(bool &left, bool &right)
{
    // A side counts as the window's resize edge only while the pane there exists and is hidden.
    // With the library hidden and the chat shown, left is true and right is false.
    left = m_libview && m_libview->isHidden();
    right = m_aichatview && m_aichatview->isHidden();
}

void TkqMainPanel::cur_sheet_changed(const QString &sheet_guid, const QString &hint, bool locked)
{
    if (m_aichatview)
        m_aichatview->set_sheet(sheet_guid, hint, locked);
}

// Every feature starts through the chat pane, even one whose answer lands in the editor, so
// without that pane nothing runs. The pane is brought up first only for the two named features and
// for types whose result goes to the chat.
void TkqMainPanel::exec_ai(const QString &feature_id)
{
    if (!m_aichatview)
        return;
    const QString ai_type = get_ai().get_ai_type_by_feature_id(feature_id);
    const QString result_at = get_ai().get_result_at_by_ai_type(ai_type, QStringLiteral("editor"));
    QPointer<TkqMainPanel> self(this);
    if (feature_id == QLatin1String("ask_ai") || feature_id == QLatin1String("ai_brainstorm") ||
        result_at == QLatin1String("chat")) {
        // The switch is called only for a hidden pane, as a pane already on screen needs no
        // showing and no wait.
        if (m_aichatview->isHidden()) {
            switch_aichat();
            // A hiding slide refuses the show: the wait ends once no slide of
            // the pane runs, and always within its bound. The loop runs hub
            // posts, which may free the panel.
            const QDeadlineTimer deadline(kMainPanelChatShowWaitMs);
            // All members are reached through self, tested first on each pass, because the events
            // run in the loop can delete the panel. Each pass handles events for at most 20 ms, so
            // the 3000 ms bound is checked often.
            while (self && self->m_aichatview && self->m_aichatview->isHidden() &&
                   (self->m_animating_show_chat || self->m_animating_hide_chat) && !deadline.hasExpired())
                QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // The pane may still be hidden here, when the slide refused the show or the time ran out. The
    // feature is started all the same.
    if (self && self->m_aichatview)
        self->m_aichatview->exec_ai(feature_id);
}

bool TkqMainPanel::is_ai_thinking()
{
    return m_aichatview && m_aichatview->ai_thinking();
}

// ---- The library pane ----------------------------------------------------------------

bool TkqMainPanel::library_view_open_search_result(const QString &guid, const QList<TkqSearchRange> &ranges,
                                                   const QStringList &texts, bool at_top)
{
    // Returns false only when the editor can't let go of its present sheet. A hit that can't be
    // opened counts as handled and returns true.
    TkqSheetPtr sheet = db().get_single_sheet(guid);
    const QString folder = sheet ? sheet->group() : QString();
    // The order matters: a missing sheet ends the test before its content is asked for. A hit is
    // refused when its content isn't ready, or its folder is in the trash, locked or no longer
    // known.
    if (!sheet || !sheet->content_ready() || groups().is_trash_group(folder) || groups().group_in_real_locked(folder) ||
        !groups().get_group_by_guid(folder)) {
        // The click may already have moved the selection in the list, so it is put back.
        sheets().restore_list_selection();
        return true;
    }
    TkqSheet *editing = sheets().editing_sheet();
    // A hit inside the sheet being edited needs no preparation, since the editor keeps that sheet.
    // For another sheet a refusal returns before the search or the selection is touched.
    if (!(editing && editing->guid() == guid) && m_editorview && !m_editorview->prepare_to_set_sheet())
        return false;
    // Both the sheet and its folder must already be current to skip the reselection. The same
    // sheet reached from a different folder still needs it.
    bool reselect = !(navi_mgr().cur_sheet() == guid && navi_mgr().cur_group() == folder);
    if (sheets().search_sheet_count() > 0) {
        // Ending a sheet search changes what the list shows, so the folder has to be selected
        // again even if the hit is in the current sheet.
        sheets().end_search_sheets(false);
        reselect = true;
    }
    if (m_editorview)
        m_editorview->navigate_search_result(guid, ranges, texts, at_top, reselect);
    // Keys typed after the hit's click are meant for its sheet.
    if (reselect && m_editorview && m_editorview->loaded_sheet_guid() != guid)
        type_ahead().hold(window(), guid, false);
    // Groups and external folders are both cleared first so that a single folder ends up selected.
    // The group then gets its flag and current sheet before the reload, which has to find them
    // set.
    if (reselect) {
        groups().deselect_all_groups();
        external_folders().deselect_all_folders();
        if (TkqGroup *group = groups().get_group_by_guid(folder)) {
            group->set_selected(true);
            group->set_cur_sheet_guid(guid);
        }
        groups().reload_groups(true);
    }
    return true;
}

void TkqMainPanel::library_view_cancel_search_navigation()
{
    if (m_editorview)
        m_editorview->cancel_search_navigation();
}

// True means the caller may change the sheet, which is also the answer without an editor view. On
// false the user has been told that saving failed, and the caller must stay on the present sheet.
bool TkqMainPanel::library_view_prepare_to_set_sheet()
{
    if (!m_editorview)
        return true;
    if (m_editorview->prepare_to_set_sheet())
        return true;
    notification_bar(
        lang_res().get(QStringLiteral("sheet_save_failed")), QStringLiteral("error"), QString(), QString(), 5000);
    return false;
}

void TkqMainPanel::library_view_focus_editor()
{
    if (m_editorview)
        m_editorview->focus_editor();
}

void TkqMainPanel::library_view_global_search_toggled()
{
    update_sheet_menu();
    update_edit_menu();
}

void TkqMainPanel::library_view_show_publishing_settings()
{
    option().show_settings_form(5, main_form(), QString());
}

void TkqMainPanel::library_view_get_selected_text(QString &text)
{
    // The output is always written, so text left from an earlier call doesn't survive when there
    // is no editor view.
    text = m_editorview ? m_editorview->get_selected_text_for_statistics() : QString();
}

// Fills two parallel arrays: entry i of positions belongs to entry i of lines. Headings ("A", 0)
// and ("B", 12) give lines A, B, positions 0, 12 and the result 2. Both are cleared first, so a
// result of 0 comes with empty arrays.
int TkqMainPanel::library_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions)
{
    lines.clear();
    positions.clear();
    if (!m_editorview)
        return 0;
    QList<QPair<QString, int>> list;
    m_editorview->get_headings(list);
    for (const auto &[text, pos] : list) {
        lines.append(text);
        positions.append(pos);
    }
    return int(lines.size());
}

void TkqMainPanel::library_view_nav_heading(qint32 item_no)
{
    if (m_editorview)
        m_editorview->nav_heading(item_no);
}

bool TkqMainPanel::library_view_editor_loading()
{
    return m_editorview && m_editorview->editor_loading();
}

void TkqMainPanel::library_view_format_sheet(const QString &guid)
{
    // Formatting works on the sheet in the editor, so a request for another sheet is ignored. The
    // test for an empty guid keeps it from matching when no sheet is current.
    if (!guid.isEmpty() && guid == navi_mgr().cur_sheet())
        format();
}

qint32 TkqMainPanel::library_view_editor_width()
{
    return m_editorview ? m_editorview->editor_width() : 0;
}

// ---- The chat pane ----------------------------------------------------------------------

// The contexts stay the chat pane's: only read during the call.
QString TkqMainPanel::aichat_view_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts)
{
    // Without an editor view the caller gets a null string, as from the two commit calls below.
    return m_editorview ? m_editorview->ai_commit_chat(text, from, contexts) : QString();
}

QString TkqMainPanel::aichat_view_commit_brainstorm(const QString &text, const QString &from)
{
    return m_editorview ? m_editorview->ai_commit_brainstorm(text, from) : QString();
}

QString TkqMainPanel::aichat_view_commit_ai(const QString &feature_id, const QString &from)
{
    return m_editorview ? m_editorview->ai_commit_ai(feature_id, from) : QString();
}

void TkqMainPanel::aichat_view_show_message(const QString &text)
{
    notification_bar(text, QStringLiteral("warn"), QString(), QString(), 5000);
}

void TkqMainPanel::aichat_view_send_text(const QString &text)
{
    if (m_editorview)
        m_editorview->send_text(text);
}

// ---- Mind-map windows: the editor takes the item number first ----------------------------

void TkqMainPanel::mindmap_form_select_para(const QString &para_id, int item_no)
{
    if (m_editorview)
        m_editorview->selecte_para(item_no, para_id);
}

void TkqMainPanel::mindmap_form_toggle_fold(const QString &para_id, int item_no)
{
    if (m_editorview)
        m_editorview->switch_fold_para(item_no, para_id);
}

void TkqMainPanel::mindmap_form_update_para(const QString &para_id, int item_no, const QString &text)
{
    if (m_editorview)
        m_editorview->update_para(item_no, para_id, text);
}

void TkqMainPanel::mindmap_form_get_undo_state(bool &can_undo_now, bool &can_redo_now)
{
    // The answers are the panel's own undo and redo state, so a map window has no separate
    // history: its edits go through the editor.
    can_undo_now = can_undo();
    can_redo_now = can_redo();
}

void TkqMainPanel::mindmap_form_insert_topic(const QString &para_id, int item_no, const QString &text, bool at_last)
{
    if (m_editorview)
        m_editorview->insert_topic(item_no, para_id, text, at_last);
}

void TkqMainPanel::mindmap_form_insert_subtopic(const QString &para_id, int item_no, const QString &text)
{
    if (m_editorview)
        m_editorview->insert_subtopic(item_no, para_id, text);
}

void TkqMainPanel::mindmap_form_delete_para(const QString &para_id, int item_no)
{
    if (m_editorview)
        m_editorview->delete_para(item_no, para_id);
}

void TkqMainPanel::mindmap_form_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                                 int target_item_no, const QString &leading_para_id,
                                                 int leading_item_no)
{
    // Three pairs are turned round from id and number to number and id. The compiler catches a
    // swap within a pair, but not the target pair exchanged with the leading pair, so keep their
    // order when editing. The same holds for the two moves below.
    if (m_editorview)
        m_editorview->move_para_parent(
            item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

void TkqMainPanel::mindmap_form_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                                int target_item_no, const QString &leading_para_id, int leading_item_no)
{
    if (m_editorview)
        m_editorview->move_para_above(
            item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

void TkqMainPanel::mindmap_form_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                                int target_item_no, const QString &leading_para_id, int leading_item_no)
{
    if (m_editorview)
        m_editorview->move_para_below(
            item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

int TkqMainPanel::mindmap_form_ai_gen_article(const QString &para_id, int item_no)
{
    // Unlike the calls above, the two AI calls hand the paragraph id on first. The editor's number
    // is returned as it is, with 0 standing for no editor view.
    return m_editorview ? m_editorview->ai_gen_article(para_id, item_no) : 0;
}

int TkqMainPanel::mindmap_form_ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id,
                                           int ext_item_no)
{
    // The conditional covers the whole && expression, so the result is 1 only when the editor view
    // exists and accepted the request.
    return m_editorview && m_editorview->ai_ext_node(para_id, item_no, ext_para_id, ext_item_no) ? 1 : 0;
}

void TkqMainPanel::mindmap_form_ai_keep(const QString &key)
{
    if (m_editorview)
        m_editorview->ai_keep(key);
}

void TkqMainPanel::mindmap_form_ai_discard(const QString &key)
{
    if (m_editorview)
        m_editorview->ai_discard(key);
}

// ---- AI results and failures from the hub ----------------------------------------------

void TkqMainPanel::ai_got_result(const QString &key, const QString &ai_type, const QString &cur_msg,
                                 const QString &messages)
{
    // The type is looked up with the same arguments as in exec_ai, so the place chosen at the
    // start and the place the answer goes to agree.
    if (m_editorview && get_ai().get_result_at_by_ai_type(ai_type, QStringLiteral("editor")) == QLatin1String("editor"))
        m_editorview->ai_got_result(key, cur_msg, messages);
    // The pane also hears of editor answers it asked for, to drop its tip;
    // it acts only on its own keys.
    if (m_aichatview)
        m_aichatview->ai_got_result(key, cur_msg, messages);
}

void TkqMainPanel::ai_err(const QString &key)
{
    // No AI type comes with a failure, so it can't be routed like a result: both views are told
    // and have to go by the key. The bar is shown once, here, for both.
    notification_bar(lang_res().get(QStringLiteral("ai_err")), QStringLiteral("warn"), QString(), QString(), 5000);
    if (m_editorview)
        m_editorview->ai_err(key);
    if (m_aichatview)
        m_aichatview->ai_err(key);
}

// Both views hear of it as with the other failures, but the panel itself shows no message.
void TkqMainPanel::ai_not_exists(const QString &key)
{
    if (m_editorview)
        m_editorview->ai_not_exists(key);
    if (m_aichatview)
        m_aichatview->ai_not_exists(key);
}

void TkqMainPanel::ai_rate_limit(const QString &key)
{
    // Handled like ai_err, with a text of its own, so that the user can tell a limit on requests
    // from a failed one.
    notification_bar(lang_res().get(QStringLiteral("try_freq")), QStringLiteral("warn"), QString(), QString(), 5000);
    if (m_editorview)
        m_editorview->ai_rate_limit(key);
    if (m_aichatview)
        m_aichatview->ai_rate_limit(key);
}

void TkqMainPanel::update_ai_presets()
{
    if (m_aichatview)
        m_aichatview->update_ai_presets();
}
