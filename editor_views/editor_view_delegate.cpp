/*
 * Joins an editor and its find bar to the view that hosts them. Editor events reach a delegate,
 * which looks up its view and passes them on; the view then opens a dialog or menu, imports
 * pictures, or hands the work back to the editor. Dialogs and the opening of URLs go through
 * replaceable hooks kept for the whole process. The context menus share one menu state, where the
 * clicked item is stored before the menu opens so that its actions can find it. Work put off to a
 * later moment carries a weak reference to the view's alive flag and tests it before touching the
 * view.
 */
#include "editor_views/editor_view_delegate.h"

#include "core/file_reveal.h"
#include "core/file_utils.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/threads.h"
#include "editor/attachment_item.h"
#include "editor/image_item.h"
#include "editor/rv_editor.h"
#include "editor_views/add_footnote_form.h"
#include "editor_views/add_link_form.h"
#include "editor_views/editor_view.h"
#include "editor_views/editor_view_menus.h"
#include "editor_views/picture_import.h"
#include "editor_views/statistics_form.h"
#include "editor_views/type_ahead.h"
#include "library/attachments.h"
#include "library/external_sheet.h"
#include "library/navi_mgr.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "library/sheet_text_styles.h"
#include "ui/base_view.h"
#include "ui/find_replace_panel.h"
#include "ui/menus.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QImageReader>

namespace {

// Both sets start with empty members, and each use tests its member first, so the program runs
// without anyone having installed a hook.
TkqEditorViewDesktop g_editor_view_desktop;
TkqEditorViewDialogs g_editor_view_dialogs;

// The cache is emptied before an addition once it holds more than this.
constexpr int kPreviewSizeCacheLimit = 1000;

bool delegate_open_url(const QUrl &url)
{
    if (g_editor_view_desktop.open_url)
        return g_editor_view_desktop.open_url(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

void set_editor_view_desktop(TkqEditorViewDesktop desktop)
{
    // The whole set is replaced, not merged: a member left empty in the new set goes back to the
    // fallback, and passing a default-constructed set removes the hooks.
    g_editor_view_desktop = std::move(desktop);
}

const TkqEditorViewDesktop &editor_view_desktop()
{
    return g_editor_view_desktop;
}

void set_editor_view_dialogs(TkqEditorViewDialogs dialogs)
{
    g_editor_view_dialogs = std::move(dialogs);
}

const TkqEditorViewDialogs &editor_view_dialogs()
{
    return g_editor_view_dialogs;
}

bool editor_view_link_dialog(const QString &text, const QString &url, const QString &title, QString &new_text,
                             QString &new_url, QString &new_title, QWidget *form)
{
    // A hook takes the place of the form entirely, including the duty to fill the three new values
    // and to return whether the user accepted.
    if (g_editor_view_dialogs.link)
        return g_editor_view_dialogs.link(text, url, title, new_text, new_url, new_title, form);
    return show_add_link_dialog(text, url, title, new_text, new_url, new_title, form);
}

bool editor_view_table_dialog(const QString &table_text, int row, int col, QString &result, QWidget *form)
{
    // There is no built-in table form to fall back on. Without a hook this returns false, which
    // callers treat like a cancelled dialog, and result is left as it was.
    return g_editor_view_dialogs.table && g_editor_view_dialogs.table(table_text, row, col, result, form);
}

bool editor_view_footnote_dialog(const QString &text, QString &result, bool in_main_form, QWidget *form)
{
    if (g_editor_view_dialogs.footnote)
        return g_editor_view_dialogs.footnote(text, result, in_main_form, form);
    return show_add_footnote_dialog(text, result, in_main_form, form);
}

bool editor_view_open_url(const QUrl &url)
{
    return delegate_open_url(url);
}

bool editor_view_file_is_picture(const QString &file_name)
{
    // The cheap tests of the name and of the file's existence come first, so a file is opened only
    // when its extension already claims a picture.
    if (!picture_file_extension(file_name) || !QFileInfo(file_name).isFile())
        return false;
    QImageReader reader(file_name);
    // The reader then judges by the bytes and ignores the extension, so a script renamed to look
    // like a picture is turned down. canRead() does not decode the whole picture, so true does not
    // promise that every pixel can be loaded.
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

// ---- The view's side --------------------------------------------------------------

bool TkqEditorView::editing_local_folder_sheet() const
{
    // The main window's current sheet is the library's editing sheet.
    return m_in_main_form && dynamic_cast<TkqExternalSheet *>(current_sheet()) != nullptr;
}

void TkqEditorView::editor_do_mouse_up(int x, int y)
{
    const MenuState &menus = menu_state();
    // With a spelling or editor menu already showing, this mouse release belongs to that menu, and
    // no second one is opened.
    if (!option().check_spelling() || menus.showing_spellingcheck_menu || menus.showing_editor_menu || !m_editor)
        return;
    // The posted work may run after the view is gone. It therefore holds only a weak reference to
    // the flag and tests both the flag and the editor before using anything of the view.
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, x, y] {
        if (alive.expired() || !*alive.lock() || !m_editor)
            return;
        MenuState &state = menu_state();
        // Only a click on the word itself: a click in the blank page below
        // the last line (or beside a line's end) places the caret there.
        const RtHit hit = m_editor->item_at(QPoint(x, y));
        if (!hit.on_item)
            return;
        int item = -1;
        const QString word = m_editor->get_word_at(x, y, item);
        if (word.isEmpty() || item < 0)
            return;
        m_correct_suggests.clear();
        // The style goes to the spelling test along with the word; 0 stands in when the hit names
        // no item.
        const int style = hit.data && hit.item >= 0 ? hit.data->item_style(hit.item) : 0;
        if (!m_editor->is_word_need_correct(word, style, m_correct_suggests))
            return;
        // The menu has a fixed row of actions that are reused for each word. With two suggestions
        // and five actions, k = 0 and 1 are shown and given text while 2 to 4 are hidden;
        // suggestions beyond the last action are not shown.
        for (int k = 0; k < int(state.menu_spelling_correct.size()); ++k) {
            QAction *item_k = state.menu_spelling_correct[k];
            if (!item_k)
                continue;
            const bool shown = k < m_correct_suggests.size();
            item_k->setVisible(shown);
            if (shown)
                item_k->setText(m_correct_suggests[k]);
        }
        // The word under the pointer becomes the selection it replaces.
        RtPosition start, end;
        // -1 means that no click position is known. It is replaced only when the hit lies in the
        // editor's main document and word bounds are found, so a hit in other data leaves both the
        // -1 and the selection alone.
        state.spelling_click_item = -1;
        if (hit.data == &m_editor->document() && hit.data->word_bounds(RtPosition{hit.item, hit.offset}, start, end)) {
            // The caret is read before the word is selected, because setting the selection bounds
            // can move it and the place of the click would be lost.
            const RtPosition clicked = m_editor->caret_position();
            state.spelling_click_item = clicked.item;
            state.spelling_click_offset = clicked.offset;
            m_editor->set_selection_bounds(start, end, false, false);
        }
        if (state.spellingcheck_menu) {
            // The mouse position is relative to the editor, while QMenu::popup() wants screen
            // coordinates. The scaled offset puts the menu a little below the pointer. The other
            // popup methods here pass x and y straight through, so their callers must supply
            // screen positions.
            const QPoint screen = m_editor->mapToGlobal(QPoint(x, y + scale(10)));
            menu_utils().popup_menu(state.spellingcheck_menu);
            state.spellingcheck_menu->popup(screen);
        }
    });
}

bool TkqEditorView::drop_files(const QStringList &files)
{
    // Files without a picture extension are dropped silently. Two pictures and a text file give
    // two files to import and return true; the result tells that something was kept, not that its
    // import succeeded.
    QStringList kept;
    for (const QString &file : files)
        if (picture_file_extension(file))
            kept << file;
    insert_images(kept);
    return !kept.isEmpty();
}

void TkqEditorView::insert_images(const QStringList &files)
{
    if (!m_editor)
        return;
    // A null external means a sheet of the library; otherwise the pictures are imported for the
    // local folder sheet being edited. The same choice is made for imported files and pasted
    // pictures below.
    auto *external = editing_local_folder_sheet() ? dynamic_cast<TkqExternalSheet *>(current_sheet()) : nullptr;
    // The files are all imported before the first insertion, and the editor is tested for each
    // picture, as an insertion may have effects beyond this loop.
    for (const TkqImportedPicture &picture : import_picture_files(files, external))
        if (m_editor)
            m_editor->insert_image(picture.key, picture.original_name, picture.w, picture.h);
}

bool TkqEditorView::import_image_file(const QString &file_name, QString &key, QString &original_name, int &w, int &h)
{
    // All outputs are reset first, so a failed import for a local folder sheet leaves an empty key
    // and a size of 0 by 0.
    key.clear();
    original_name.clear();
    w = h = 0;
    auto *external = editing_local_folder_sheet() ? dynamic_cast<TkqExternalSheet *>(current_sheet()) : nullptr;
    // For a library sheet the attachment store takes the file and fills every output itself, the
    // original name included.
    if (!external)
        return attachments().add_image(file_name, false, true, key, original_name, w, h);
    // Pictures of imported HTML keep no original name.
    TkqImportedPicture picture;
    if (!import_picture_to_media(file_name, external, picture))
        return false;
    key = picture.key;
    w = picture.w;
    h = picture.h;
    return true;
}

void TkqEditorView::save_pasted_image(const QImage &picture, int &w, int &h, QString &key)
{
    auto *external = editing_local_folder_sheet() ? dynamic_cast<TkqExternalSheet *>(current_sheet()) : nullptr;
    const TkqImportedPicture pasted = import_pasted_picture(picture, external);
    key = pasted.key;
    w = pasted.w;
    h = pasted.h;
}

// Only a file whose name and content are a picture is handed to the
// desktop: keys and names come from synced sheets, and an opened script or
// launcher would run.
void TkqEditorView::open_attachment(const QString &key)
{
    // Ignored while a dialog is up, like the other actions that would take the user elsewhere.
    if (TkqBaseView::is_showing_dlg())
        return;
    const QString file = attachments().get_temp_filename(key);
    if (file.isEmpty() || !editor_view_file_is_picture(file))
        return;
    delegate_open_url(QUrl::fromLocalFile(file));
}

bool TkqEditorView::edit_link(TkqAttachmentItem *ctrl, QString &text, QString &url, QString &title)
{
    auto *link = qobject_cast<TkqLinkItem *>(ctrl);
    // The old values are copied out before the outputs are cleared and before the dialog runs.
    // From then on the item is not touched, so it need not outlive the dialog.
    const QString old_text = link ? link->text() : QString();
    const QString old_url = link ? link->url() : QString();
    const QString old_title = link ? link->title() : QString();
    text.clear();
    url.clear();
    title.clear();
    // A control that is not a link gives a null cast and ends here, with the outputs already empty
    // and no dialog shown.
    if (TkqBaseView::is_showing_dlg() || !link)
        return false;
    TkqBaseView::begin_showing_dlg();
    const bool ok = editor_view_link_dialog(old_text, old_url, old_title, text, url, title, m_form);
    TkqBaseView::end_showing_dlg();
    return ok;
}

bool TkqEditorView::edit_table(const QString &table_text, int row, int col, QString &new_text)
{
    new_text.clear();
    // Tested before the flag is set: insert_table() comes through here too and relies on this
    // method for the whole begin and end pairing.
    if (TkqBaseView::is_showing_dlg())
        return false;
    TkqBaseView::begin_showing_dlg();
    const bool ok = editor_view_table_dialog(table_text, row, col, new_text, m_form);
    TkqBaseView::end_showing_dlg();
    // Keys held for a dialog that did not come go on where they were typed.
    type_ahead().dialog_done(window());
    return ok;
}

bool TkqEditorView::edit_footnote(TkqAttachmentItem *ctrl, QString &text)
{
    auto *footnote = qobject_cast<TkqFootnoteItem *>(ctrl);
    const QString old_text = footnote ? footnote->text() : QString();
    text.clear();
    // Works as edit_link() does: the old text is already saved, the output is empty, and anything
    // but a footnote is refused.
    if (TkqBaseView::is_showing_dlg() || !footnote)
        return false;
    TkqBaseView::begin_showing_dlg();
    const bool ok = editor_view_footnote_dialog(old_text, text, m_in_main_form, m_form);
    TkqBaseView::end_showing_dlg();
    return ok;
}

void TkqEditorView::popup_image_menu(TkqAttachmentItem *ctrl, const QString &size, int x, int y)
{
    MenuState &m = menu_state();
    // Stored before the test for a menu, so the shared state names the latest control even when
    // nothing can be shown.
    m.attachment_menu_ctrl = ctrl;
    if (!m.image_menu)
        return;
    // A picture without a size of its own is shown at the size set in the options, so that one is
    // ticked in the menu.
    const QString s = size.isEmpty() ? option().show_image_size() : size;
    auto *image = qobject_cast<TkqImageItem *>(ctrl);
    // A control that is not an image item counts as present. Only an image known to be missing
    // loses the actions for opening, copying, cutting, saving and sizing.
    const bool present = !image || image->status() != IMAGE_STATUS_MISSING;
    if (m.menu_image_tag)
        m.menu_image_tag->setVisible(false);
    for (QAction *item : {m.menu_image_open.data(),
                          m.menu_image_copy.data(),
                          m.menu_image_cut.data(),
                          m.menu_image_save.data(),
                          m.menu_image_small.data(),
                          m.menu_image_medium.data(),
                          m.menu_image_medium_plus.data(),
                          m.menu_image_large.data()})
        if (item)
            item->setVisible(present);
    QAction *current = nullptr;
    // The tag size has no visible action of its own here, since menu_image_tag was hidden above,
    // and so it is ticked as small.
    if (s == QLatin1String("small") || s == QLatin1String("tag"))
        current = m.menu_image_small;
    else if (s == QLatin1String("medium"))
        current = m.menu_image_medium;
    else if (s == QLatin1String("medium+"))
        current = m.menu_image_medium_plus;
    else if (s == QLatin1String("large"))
        current = m.menu_image_large;
    // A size with none of these names leaves the ticks and enabled states as the last popup set
    // them.
    if (current) {
        for (QAction *item : {m.menu_image_small.data(),
                              m.menu_image_medium.data(),
                              m.menu_image_medium_plus.data(),
                              m.menu_image_large.data()}) {
            if (!item)
                continue;
            item->setCheckable(true);
            item->setChecked(item == current);
            // The size in use is ticked and disabled, as choosing it again would change nothing.
            // For "medium", that action is checked and greyed while the other three are unchecked
            // and enabled.
            item->setEnabled(item != current);
        }
    }
    menu_utils().popup_menu(m.image_menu);
    m.image_menu->popup(QPoint(x, y));
}

void TkqEditorView::popup_link_menu(TkqAttachmentItem *ctrl, int x, int y)
{
    auto *link = qobject_cast<TkqLinkItem *>(ctrl);
    MenuState &m = menu_state();
    // The type is tested before the shared state is written, so a refused call does not replace
    // the control stored for an earlier menu.
    if (!link || !m.link_menu)
        return;
    m.attachment_menu_ctrl = ctrl;
    // The address is copied, so a menu action can use it without going back to the item.
    m.link_menu_url = link->url();
    if (m.menu_link_open) {
        // An empty caption means the address has nothing to offer for opening, and the action is
        // hidden. The old text then stays on it unseen until the next link that has a caption.
        const QString caption = footnote_open_link_caption(link->url());
        m.menu_link_open->setVisible(!caption.isEmpty());
        if (!caption.isEmpty())
            m.menu_link_open->setText(caption);
    }
    menu_utils().popup_menu(m.link_menu);
    m.link_menu->popup(QPoint(x, y));
}

void TkqEditorView::popup_table_menu(TkqTableItemInfo *table, int row, int col, int to_row, int to_col, int x, int y,
                                     const QString &sel_text, bool no_cell_copy)
{
    MenuState &m = menu_state();
    // The cell range and the selected text are stored as one record, replacing the whole of the
    // previous one.
    m.table_context_menu_item = {table, row, col, to_row, to_col, sel_text};
    if (!m.table_menu)
        return;
    // Selected text, or more than one cell, makes a range. Row 1 to 1 and column 0 to 2 give 0 <
    // 2, so only the range copy is shown; row 1 to 1 and column 1 to 1 without text show the cell
    // and table actions instead. The end must not lie before the start, or several cells would
    // pass for one.
    const bool range = !sel_text.isEmpty() || row < to_row || col < to_col;
    if (m.menu_table_copy)
        m.menu_table_copy->setVisible(range);
    for (QAction *item : {m.menu_table_copy_cell.data(),
                          m.menu_table_copy_table.data(),
                          m.menu_table_cut.data(),
                          m.menu_table_delete.data()})
        if (item)
            item->setVisible(!range);
    if (m.menu_table_copy_cell)
        m.menu_table_copy_cell->setEnabled(!no_cell_copy);
    menu_utils().popup_menu(m.table_menu);
    m.table_menu->popup(QPoint(x, y));
}

void TkqEditorView::popup_footnote_menu(TkqAttachmentItem *ctrl, int x, int y)
{
    MenuState &m = menu_state();
    // As with links, the control is stored only once it is known to be a footnote and there is a
    // menu to show.
    if (!qobject_cast<TkqFootnoteItem *>(ctrl) || !m.footnote_menu)
        return;
    m.attachment_menu_ctrl = ctrl;
    menu_utils().popup_menu(m.footnote_menu);
    m.footnote_menu->popup(QPoint(x, y));
}

void TkqEditorView::popup_aiconfirm_menu(TkqAttachmentItem *ctrl, int x, int y)
{
    MenuState &m = menu_state();
    // The control's type is not tested here, so the menu's actions must cope with whatever control
    // the editor passed.
    m.attachment_menu_ctrl = ctrl;
    if (!m.aiconfirm_menu)
        return;
    menu_utils().popup_menu(m.aiconfirm_menu);
    m.aiconfirm_menu->popup(QPoint(x, y));
}

void TkqEditorView::mark_used_ai()
{
    if (TkqSheet *sheet = current_sheet())
        sheet->set_used_ai(true);
}

void TkqEditorView::press_escape()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        // Visibility is tested when the posted work runs, not when the key was pressed, as the bar
        // may have been closed in between.
        if (m_findpanel && m_findpanel->isVisible())
            m_findpanel->close();
    });
}

void TkqEditorView::refresh_statistics(int after_ms)
{
    // The statistics follow the main window's editor; views elsewhere leave the shared timer
    // untouched.
    if (!m_in_main_form)
        return;
    MenuState &m = menu_state();
    // A newer request cancels the waiting one, so a burst of changes costs one count. With a delay
    // of 80 ms and changes at 0, 50 and 100 ms, the work runs once, at about 180 ms. This also
    // happens when the form turns out to be hidden, and then nothing new is scheduled.
    if (m.refresh_statistics)
        delay().cancel(m.refresh_statistics);
    QWidget *form = navi_mgr().statistics_form();
    if (!form || !form->isVisible())
        return;
    std::weak_ptr<bool> alive = m_alive;
    m.refresh_statistics = make_delay_proc([this, alive] {
        if (alive.expired() || !*alive.lock() || !m_editor)
            return;
        const QString text = m_editor->get_selected_text_for_statistics();
        // A selection is counted by itself; without one, the form works out its own figures
        // through update_statistics().
        if (!text.isEmpty()) {
            update_statistics_form_for_content(text);
            return;
        }
        // The form is fetched again rather than captured, as it may have been closed or replaced
        // during the delay.
        if (auto *stats = dynamic_cast<TStatisticsForm *>(navi_mgr().statistics_form()); stats && stats->isVisible())
            stats->update_statistics();
    });
    delay().run(m.refresh_statistics, after_ms);
}

// ---- Operations forwarded to the editor ---------------------------------------------

void TkqEditorView::attachment_ready(const QString &key)
{
    // Attachment and AI events name their target by key and may come when the view has no editor;
    // they are then dropped, not kept for later.
    if (m_editor)
        m_editor->attachment_ready(key);
}

void TkqEditorView::attachment_not_exists(const QString &key)
{
    if (m_editor)
        m_editor->attachment_not_exists(key);
}

void TkqEditorView::attachment_uploading(const QString &key, int progress)
{
    if (m_editor)
        m_editor->attachment_uploading(key, progress);
}

void TkqEditorView::attachment_uploaded(const QString &key)
{
    if (m_editor)
        m_editor->attachment_uploaded(key);
}

void TkqEditorView::attachment_upload_temp_failed(const QString &key)
{
    if (m_editor)
        m_editor->attachment_upload_temp_failed(key);
}

void TkqEditorView::ai_got_result(const QString &key, const QString &cur_msg, const QString &messages)
{
    if (m_editor)
        m_editor->ai_got_result(key, cur_msg, messages);
}

void TkqEditorView::ai_keep(const QString &key)
{
    if (m_editor)
        m_editor->ai_keep(key);
}

void TkqEditorView::ai_discard(const QString &key)
{
    if (m_editor)
        m_editor->ai_discard(key);
}

void TkqEditorView::ai_keep()
{
    if (m_editor)
        m_editor->ai_keep();
}

void TkqEditorView::ai_discard()
{
    if (m_editor)
        m_editor->ai_discard();
}

void TkqEditorView::ai_edit()
{
    if (m_editor)
        m_editor->ai_edit();
}

void TkqEditorView::ai_not_exists(const QString &key)
{
    if (m_editor)
        m_editor->ai_not_exists(key);
}

void TkqEditorView::ai_err(const QString &key)
{
    // A failure and a rate limit both end as if the key did not exist, so the editor is not told
    // the reason.
    ai_not_exists(key);
}

void TkqEditorView::ai_rate_limit(const QString &key)
{
    ai_not_exists(key);
}

QString TkqEditorView::ai_commit_ai(const QString &feature_id, const QString &from)
{
    // The empty string tells the caller that there was no editor to commit to; the two methods
    // below answer in the same way.
    return m_editor ? m_editor->ai_commit_ai(feature_id, from) : QString();
}

QString TkqEditorView::ai_commit_brainstorm(const QString &text, const QString &from)
{
    return m_editor ? m_editor->ai_commit_brainstorm(text, from) : QString();
}

QString TkqEditorView::ai_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts)
{
    return m_editor ? m_editor->ai_commit_chat(text, from, contexts) : QString();
}

bool TkqEditorView::ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id, int ext_item_no)
{
    // The editor is tested first, so the privacy check is not made when there would be nothing to
    // do afterwards.
    if (!m_editor || !ai_services_or_stand_in().check_ai_privacy())
        return false;
    return m_editor->ai_ext_node(para_id, item_no, ext_para_id, ext_item_no);
}

int TkqEditorView::ai_gen_article(const QString &para_id, int item_no)
{
    // The result has three values: -1 when there is no editor or the privacy check fails, 0 when
    // the editor turns the request down, and 1 when it accepts.
    if (!m_editor || !ai_services_or_stand_in().check_ai_privacy())
        return -1;
    return m_editor->ai_gen_article(para_id, item_no) ? 1 : 0;
}

void TkqEditorView::selecte_para(int item_no, const QString &para_id)
{
    // Stricter than the neighbouring calls: the editor must also be enabled and visible, so a
    // hidden view does not have its selection moved.
    if (m_editor && editor_enabled() && m_editor->isVisible())
        m_editor->select_para(item_no, para_id);
}

void TkqEditorView::switch_fold_para(int item_no, const QString &para_id)
{
    if (m_editor)
        m_editor->switch_fold_para(item_no, para_id);
}

void TkqEditorView::update_para(int item_no, const QString &para_id, const QString &text)
{
    if (m_editor)
        m_editor->update_para(item_no, para_id, text);
}

void TkqEditorView::insert_topic(int item_no, const QString &para_id, const QString &text, bool at_last)
{
    // The editor takes at_last before the text, the reverse of this method's own order.
    if (m_editor)
        m_editor->insert_topic(item_no, para_id, at_last, text);
}

void TkqEditorView::insert_subtopic(int item_no, const QString &para_id, const QString &text)
{
    if (m_editor)
        m_editor->insert_subtopic(item_no, para_id, text);
}

void TkqEditorView::delete_para(int item_no, const QString &para_id)
{
    if (m_editor)
        m_editor->delete_para(item_no, para_id);
}

void TkqEditorView::move_para_parent(int item_no, const QString &para_id, int target_item_no,
                                     const QString &target_para_id, int leading_item_no, const QString &leading_para_id)
{
    if (m_editor)
        m_editor->move_para_parent(item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

void TkqEditorView::move_para_above(int item_no, const QString &para_id, int target_item_no,
                                    const QString &target_para_id, int leading_item_no, const QString &leading_para_id)
{
    if (m_editor)
        m_editor->move_para_above(item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

void TkqEditorView::move_para_below(int item_no, const QString &para_id, int target_item_no,
                                    const QString &target_para_id, int leading_item_no, const QString &leading_para_id)
{
    if (m_editor)
        m_editor->move_para_below(item_no, para_id, target_item_no, target_para_id, leading_item_no, leading_para_id);
}

void TkqEditorView::send_text(const QString &text)
{
    if (m_editor)
        m_editor->send_text(text);
}

// ---- The delegate ------------------------------------------------------------------------

TkqEditorViewDelegate::TkqEditorViewDelegate(TkqEditorView *view) : TkqEditorViewEditorDelegate(view) {}

void TkqEditorViewDelegate::do_mouse_up(int x, int y)
{
    if (TkqEditorView *v = view())
        v->editor_do_mouse_up(x, y);
}

void TkqEditorViewDelegate::do_selection_changed()
{
    // The base class handles the change first; the statistics then follow after a delay, so that
    // dragging a selection does not cause a count at each step.
    TkqEditorViewEditorDelegate::do_selection_changed();
    if (TkqEditorView *v = view())
        v->refresh_statistics(80);
}

void TkqEditorViewDelegate::do_focus_changed(bool focused)
{
    TkqEditorViewEditorDelegate::do_focus_changed(focused);
    if (TkqEditorView *v = view())
        v->refresh_statistics(100);
}

void TkqEditorViewDelegate::drop_files(const QStringList &files)
{
    if (TkqEditorView *v = view())
        v->drop_files(files);
}

void TkqEditorViewDelegate::popup_image_menu(TkqAttachmentItem *control, const QString &show_size, int x, int y)
{
    if (TkqEditorView *v = view())
        v->popup_image_menu(control, show_size, x, y);
}

void TkqEditorViewDelegate::open_attachment(const QString &key)
{
    if (TkqEditorView *v = view())
        v->open_attachment(key);
}

bool TkqEditorViewDelegate::edit_link(TkqAttachmentItem *control, QString &text, QString &url, QString &title)
{
    TkqEditorView *v = view();
    // Without a view the answer is false and the outputs are not touched, so callers should read
    // them only after true.
    return v && v->edit_link(control, text, url, title);
}

bool TkqEditorViewDelegate::edit_table(const QString &table_text, int row, int col, QString &new_table_text)
{
    TkqEditorView *v = view();
    return v && v->edit_table(table_text, row, col, new_table_text);
}

bool TkqEditorViewDelegate::hold_keys_for_dialog()
{
    TkqEditorView *v = view();
    if (!v || !v->window())
        return false;
    // Keys are held for the view's window, and edit_table() ends the hold with dialog_done() for
    // that window. The answer is read back from holding(), as asking for a hold does not by itself
    // show that one is in force.
    type_ahead().hold_for_dialog(v->window());
    return type_ahead().holding();
}

bool TkqEditorViewDelegate::edit_footnote(TkqAttachmentItem *control, QString &text)
{
    TkqEditorView *v = view();
    return v && v->edit_footnote(control, text);
}

void TkqEditorViewDelegate::popup_link_menu(TkqAttachmentItem *control, int x, int y)
{
    if (TkqEditorView *v = view())
        v->popup_link_menu(control, x, y);
}

void TkqEditorViewDelegate::popup_table_menu(TkqTableItemInfo *table, int first_row, int first_col, int last_row,
                                             int last_col, int x, int y, const QString &selected_text, bool empty_cell)
{
    // The editor's empty_cell becomes no_cell_copy in the view, which greys the copying of a cell
    // that has nothing in it.
    if (TkqEditorView *v = view())
        v->popup_table_menu(table, first_row, first_col, last_row, last_col, x, y, selected_text, empty_cell);
}

void TkqEditorViewDelegate::popup_footnote_menu(TkqAttachmentItem *control, int x, int y)
{
    if (TkqEditorView *v = view())
        v->popup_footnote_menu(control, x, y);
}

void TkqEditorViewDelegate::show_insert_link()
{
    if (TkqEditorView *v = view())
        v->insert_link();
}

void TkqEditorViewDelegate::show_insert_table()
{
    if (TkqEditorView *v = view())
        v->insert_table();
}

void TkqEditorViewDelegate::show_insert_footnote()
{
    if (TkqEditorView *v = view())
        v->insert_footnote();
}

void TkqEditorViewDelegate::popup_aiconfirm_menu(TkqAttachmentItem *control, int x, int y)
{
    if (TkqEditorView *v = view())
        v->popup_aiconfirm_menu(control, x, y);
}

void TkqEditorViewDelegate::mark_used_ai()
{
    if (TkqEditorView *v = view())
        v->mark_used_ai();
}

void TkqEditorViewDelegate::press_escape()
{
    if (TkqEditorView *v = view())
        v->press_escape();
}

// The picture thread calls this too: only the store, files and the flag
// the main thread set at the load are touched.
bool TkqEditorViewDelegate::load_image(const QString &key, const QString &original_name, const QString &show_size,
                                       QImage &picture, int &status, int &progress)
{
    // The flag is a member set through note_image_sheet(), so loading a picture does not have to
    // ask the view which sheet is current.
    return load_sheet_picture(key, original_name, show_size, m_local_folder_sheet, picture, status, progress);
}

bool TkqEditorViewDelegate::get_preview_size(const QString &key, const QString &show_size, int &width, int &height)
{
    // The shown size is part of the key, as one picture has a different preview for each size.
    const QString cache_key = key + QLatin1Char('_') + show_size;
    {
        // The lock covers only the lookup and is released before any file is read, so a slow disk
        // does not hold up other callers. Two callers may then measure the same preview; the
        // second insert simply replaces the first.
        QMutexLocker lock(&m_preview_cache_lock);
        const auto it = m_preview_cache.constFind(cache_key);
        if (it != m_preview_cache.constEnd()) {
            width = it->width();
            height = it->height();
            return true;
        }
    }
    const QString file = attachments().get_preview_filename(key, show_size);
    // A name of "#" is treated like an empty one, as no usable file. Failures are not cached, so a
    // preview that appears later is found on the next call.
    if (file.isEmpty() || file == QLatin1String("#") || !QFileInfo::exists(file))
        return false;
    int w = 0, h = 0;
    if (!image_size_of_file(file, w, h))
        return false;
    QMutexLocker lock(&m_preview_cache_lock);
    // The size is tested before the insert: at 1000 entries one more is added, and at 1001 the
    // cache is emptied and starts again with this one. It therefore never holds more than 1001.
    if (m_preview_cache.size() > kPreviewSizeCacheLimit)
        m_preview_cache.clear();
    m_preview_cache.insert(cache_key, QSize(w, h));
    width = w;
    height = h;
    return true;
}

int TkqEditorViewDelegate::preview_cache_count() const
{
    QMutexLocker lock(&m_preview_cache_lock);
    return int(m_preview_cache.size());
}

bool TkqEditorViewDelegate::get_image_size(const QString &key, int &width, int &height)
{
    width = height = 0;
    const QString file = attachments().get_attachment_filename(key, true);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    // An existing file whose size cannot be read still returns true, with 0 by 0; false is kept
    // for a file that is not there. Callers must therefore check the size as well as the result.
    if (!image_size_of_file(file, width, height))
        width = height = 0;
    return true;
}

bool TkqEditorViewDelegate::import_image_file(const QString &file_name, QString &key, QString &original_name,
                                              int &width, int &height)
{
    TkqEditorView *v = view();
    return v && v->import_image_file(file_name, key, original_name, width, height);
}

void TkqEditorViewDelegate::save_pasted_image(const QImage &picture, int &width, int &height, QString &key)
{
    // Reset here because the view may be gone; the caller then gets an empty key and a zero size
    // instead of its old values.
    key.clear();
    width = height = 0;
    if (TkqEditorView *v = view())
        v->save_pasted_image(picture, width, height, key);
}

// ---- The find bar's host -----------------------------------------------------------------

void TkqEditorViewFindBarDelegate::find_start(const QString &text)
{
    TkqEditorView *v = view();
    if (!v || !v->editor())
        return;
    // The search runs before the view's delegate is told, so that a host asking about the state in
    // find_changed() sees the new one.
    v->editor()->find_start(text);
    if (v->delegate())
        v->delegate()->find_changed();
}

void TkqEditorViewFindBarDelegate::find_next(const QString &text)
{
    if (TkqEditorView *v = view(); v && v->editor())
        v->editor()->find_next(text);
}

void TkqEditorViewFindBarDelegate::find_prior(const QString &text)
{
    if (TkqEditorView *v = view(); v && v->editor())
        v->editor()->find_prior(text);
}

void TkqEditorViewFindBarDelegate::find_cleared()
{
    TkqEditorView *v = view();
    if (!v || !v->editor())
        return;
    // Clearing the search text also drops the selection that marked the match and repaints the
    // editor before the host is told.
    v->editor()->deselect();
    v->editor()->update();
    if (v->delegate())
        v->delegate()->find_changed();
}

void TkqEditorViewFindBarDelegate::replace(const QString &text, const QString &replace_text)
{
    if (TkqEditorView *v = view(); v && v->editor())
        v->editor()->replace(text, replace_text);
}

void TkqEditorViewFindBarDelegate::replace_all(const QString &text, const QString &replace_text)
{
    if (TkqEditorView *v = view(); v && v->editor())
        v->editor()->replace_all(text, replace_text);
}

void TkqEditorViewFindBarDelegate::panel_closed()
{
    // Focus returns to the sheet when the bar closes, and from then on the edit commands act on
    // the editor again.
    if (TkqEditorView *v = view(); v && v->editor())
        v->editor()->setFocus(Qt::OtherFocusReason);
}

void TkqEditorViewFindBarDelegate::close_requested()
{
    // Goes through the view, which closes the bar only if it is showing, so a repeated request
    // does no harm.
    if (TkqEditorView *v = view())
        v->hide_finding();
}

void TkqEditorView::note_image_sheet()
{
    // Copies the answer into the delegate for load_image(), which must not ask the view from the
    // picture thread. It has to be called again whenever the current sheet changes, or pictures
    // would be loaded for the wrong kind of sheet. An editor delegate of another type has no such
    // flag and is skipped.
    if (auto *d = dynamic_cast<TkqEditorViewDelegate *>(m_editor_delegate.get()))
        d->set_local_folder_sheet(editing_local_folder_sheet());
}
