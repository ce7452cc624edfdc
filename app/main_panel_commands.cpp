// The main panel's commands for the menus and keys: each goes to the pane
// that does it (sheets and folders to the library, text and markup to the
// editor, the clipboard to whichever of them holds the focus), and the
// panel keeps the main menus' items current.

#include "app/main_panel.h"

#include "service/storage/service_error.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

// ---- Binding the menus ------------------------------------------------------------

void TkqMainPanel::set_menu(const QList<QMenu *> &menus, const QStringList &menu_captions)
{
    set_main_menus(menus, menu_captions);
}

void TkqMainPanel::set_editor_menu(QMenu *menu, QMenu *spellingcheck_menu, QMenu *image_menu, QMenu *link_menu,
                                   QMenu *footnote_menu, QMenu *table_menu, QMenu *aiconfirm_menu)
{
    if (m_editorview)
        m_editorview->set_editor_menu(menu, spellingcheck_menu, image_menu, link_menu, footnote_menu, table_menu,
                                      aiconfirm_menu, true);
}

void TkqMainPanel::set_groups_menu(QMenu *menu)
{
    if (m_libview)
        m_libview->set_groups_menu(menu);
}

void TkqMainPanel::set_sheets_menu(QMenu *menu)
{
    if (m_libview)
        m_libview->set_sheets_menu(menu);
}

void TkqMainPanel::free_tag_items() {}

// ---- Library pane -----------------------------------------------------------------

// clang-format off
void TkqMainPanel::new_external_folder() { if (m_libview) m_libview->new_external_folder(); }
void TkqMainPanel::group_overview() { if (m_libview) m_libview->group_overview(); }
void TkqMainPanel::prev_sheet() { if (m_libview) m_libview->prev_sheet(); }
void TkqMainPanel::next_sheet() { if (m_libview) m_libview->next_sheet(); }
void TkqMainPanel::fav() { if (m_libview) m_libview->fav(); }
void TkqMainPanel::unfav() { if (m_libview) m_libview->unfav(); }
void TkqMainPanel::pin() { if (m_libview) m_libview->pin(); }
void TkqMainPanel::unpin() { if (m_libview) m_libview->unpin(); }
void TkqMainPanel::duplicate_sheet() { if (m_libview) m_libview->duplicate_sheet(); }
void TkqMainPanel::create_desktop_shortcuts() { if (m_libview) m_libview->create_desktop_shortcuts(); }
void TkqMainPanel::merge_sheets() { if (m_libview) m_libview->merge_sheets(); }
void TkqMainPanel::open_sheet_in_window() { if (m_libview) m_libview->open_sheet_in_window(); }
void TkqMainPanel::sheet_info() { if (m_libview) m_libview->sheet_info(); }
void TkqMainPanel::history() { if (m_libview) m_libview->history(); }
void TkqMainPanel::import_nivra() { if (m_libview) m_libview->import_nivra(); }
void TkqMainPanel::import_md() { if (m_libview) m_libview->import_md(); }
void TkqMainPanel::import_txt() { if (m_libview) m_libview->import_txt(); }
void TkqMainPanel::close_search() { if (m_libview) m_libview->close_search(); }
void TkqMainPanel::escape() { if (m_libview) m_libview->escape(); }
void TkqMainPanel::clear_groups_and_sheets() { if (m_libview) m_libview->clear_groups_and_sheets(); }
void TkqMainPanel::reload_external_folders() { if (m_libview) m_libview->reload_external_folders(); }
void TkqMainPanel::sync_ok() { if (m_libview) m_libview->sync_ok(); }
void TkqMainPanel::sync_err() { if (m_libview) m_libview->sync_err(); }
void TkqMainPanel::uploading_start() { if (m_libview) m_libview->uploading_start(); }
void TkqMainPanel::uploading_end() { if (m_libview) m_libview->uploading_end(); }
void TkqMainPanel::downloading_start() { if (m_libview) m_libview->downloading_start(); }
void TkqMainPanel::downloading_end() { if (m_libview) m_libview->downloading_end(); }
void TkqMainPanel::del_sheet() { if (m_libview) m_libview->del_sheet(); }
void TkqMainPanel::export_sheets(const QString &format) { if (m_libview) m_libview->export_sheets(format); }
void TkqMainPanel::export_groups(const QString &format) { if (m_libview) m_libview->export_groups(format); }
void TkqMainPanel::publishing() { if (m_libview) m_libview->publishing(); }
void TkqMainPanel::statistics() { if (m_libview) m_libview->statistics(); }
void TkqMainPanel::show_intro() { if (m_libview) m_libview->show_intro(); }
void TkqMainPanel::start_loading_sheets() { if (m_libview) m_libview->start_loading_sheets(); }
void TkqMainPanel::end_loading_sheets() { if (m_libview) m_libview->end_loading_sheets(); }
void TkqMainPanel::check_for_openfiles(const QString &filenames) { if (m_libview) m_libview->check_for_openfiles(filenames); }
void TkqMainPanel::reload_groups(bool reload_sheets) { if (m_libview) m_libview->reload_groups(reload_sheets); }
void TkqMainPanel::resort_sheets(bool visible_sel) { if (m_libview) m_libview->resort_sheets(visible_sel); }
void TkqMainPanel::refresh_sheet_tags(bool reload_relations) { if (m_libview) m_libview->refresh_sheet_tags(reload_relations); }
// clang-format on

void TkqMainPanel::new_group() {}
void TkqMainPanel::lock_group() {}
void TkqMainPanel::search() {}

bool TkqMainPanel::unlock_groups_for_open_sheet(const QStringList &)
{
    return false;
}

bool TkqMainPanel::process_key_press(int key)
{
    return m_libview && m_libview->process_key_press(key);
}

void TkqMainPanel::reload_sheets(const QString &, bool, bool, bool, bool) {}
void TkqMainPanel::refresh_sheet(const QString &, bool, bool) {}
void TkqMainPanel::update_statistics() {}
void TkqMainPanel::selected_sheets() {}

// ---- Editor view ------------------------------------------------------------------

// clang-format off
void TkqMainPanel::clear_markup() { if (m_editorview) m_editorview->clear_markup(); }
void TkqMainPanel::divider() { if (m_editorview) m_editorview->divider(); }
void TkqMainPanel::strong() { if (m_editorview) m_editorview->strong(); }
void TkqMainPanel::emphasis() { if (m_editorview) m_editorview->emphasis(); }
void TkqMainPanel::marked() { if (m_editorview) m_editorview->marked(); }
void TkqMainPanel::markup_delete() { if (m_editorview) m_editorview->markup_delete(); }
void TkqMainPanel::markup_escape() { if (m_editorview) m_editorview->markup_escape(); }
void TkqMainPanel::ulist() { if (m_editorview) m_editorview->ulist(); }
void TkqMainPanel::olist() { if (m_editorview) m_editorview->olist(); }
void TkqMainPanel::quoteblock() { if (m_editorview) m_editorview->quoteblock(); }
void TkqMainPanel::comment() { if (m_editorview) m_editorview->comment(); }
void TkqMainPanel::commentblock() { if (m_editorview) m_editorview->commentblock(); }
void TkqMainPanel::code() { if (m_editorview) m_editorview->code(); }
void TkqMainPanel::codeblock() { if (m_editorview) m_editorview->codeblock(); }
void TkqMainPanel::heading(int level) { if (m_editorview) m_editorview->heading(level); }
void TkqMainPanel::inc_list_level() { if (m_editorview) m_editorview->inc_list_level(); }
void TkqMainPanel::dec_list_level() { if (m_editorview) m_editorview->dec_list_level(); }
void TkqMainPanel::insert_date() { if (m_editorview) m_editorview->insert_date(); }
void TkqMainPanel::insert_footnote() { if (m_editorview) m_editorview->insert_footnote(); }
void TkqMainPanel::insert_link() { if (m_editorview) m_editorview->insert_link(); }
void TkqMainPanel::insert_table() { if (m_editorview) m_editorview->insert_table(); }
void TkqMainPanel::find_next() { if (m_editorview) m_editorview->find_next(); }
void TkqMainPanel::new_mindmap() { if (m_editorview) m_editorview->new_mindmap(); }
void TkqMainPanel::open_mindmap() { if (m_editorview) m_editorview->open_mindmap(); }
void TkqMainPanel::show_mindmapbtn() { if (m_editorview) m_editorview->show_mindmapbtn(); }
void TkqMainPanel::show_tablebtn() { if (m_editorview) m_editorview->show_tablebtn(); }
void TkqMainPanel::update_typewriter_mode() { if (m_editorview) m_editorview->update_typewriter_mode(); }
void TkqMainPanel::option_font_changed() { if (m_editorview) m_editorview->option_font_changed(); }
void TkqMainPanel::ai_keep() { if (m_editorview) m_editorview->ai_keep(); }
void TkqMainPanel::ai_discard() { if (m_editorview) m_editorview->ai_discard(); }
void TkqMainPanel::ai_edit() { if (m_editorview) m_editorview->ai_edit(); }
void TkqMainPanel::paste_text() { if (m_editorview) m_editorview->paste_text(); }
void TkqMainPanel::switch_fold_list() { if (m_editorview) m_editorview->switch_fold_list(); }
void TkqMainPanel::show_spelling() { if (m_editorview) m_editorview->show_spelling(); }
void TkqMainPanel::close_insight() { if (m_editorview) m_editorview->close_insight(); }
void TkqMainPanel::display_changed() { if (m_editorview) m_editorview->display_changed(); }
void TkqMainPanel::load_spelling_dict(const QString &dicts) { if (m_editorview) m_editorview->load_spelling_dict(dicts); }
void TkqMainPanel::username_changed() { if (m_editorview) m_editorview->reload_tavlo(); }
void TkqMainPanel::attachment_ready(const QString &key) { if (m_editorview) m_editorview->attachment_ready(key); }
void TkqMainPanel::attachment_not_exists(const QString &key) { if (m_editorview) m_editorview->attachment_not_exists(key); }
void TkqMainPanel::attachment_uploaded(const QString &key) { if (m_editorview) m_editorview->attachment_uploaded(key); }
void TkqMainPanel::attachment_upload_temp_failed(const QString &key) { if (m_editorview) m_editorview->attachment_upload_temp_failed(key); }
void TkqMainPanel::attachment_uploading(const QString &key, int progress) { if (m_editorview) m_editorview->attachment_uploading(key, progress); }
// clang-format on

void TkqMainPanel::find() {}
void TkqMainPanel::replace() {}
void TkqMainPanel::update_checkspelling() {}
void TkqMainPanel::format() {}
void TkqMainPanel::insert_image() {}

bool TkqMainPanel::editor_enabled() const
{
    return m_editorview && m_editorview->editor_enabled();
}

// ---- Both panes -------------------------------------------------------------------

void TkqMainPanel::app_activate() {}
void TkqMainPanel::form_activate() {}
void TkqMainPanel::app_deactivate(bool) {}
void TkqMainPanel::form_deactivate() {}
void TkqMainPanel::ask_ai() {}

// ---- Following the focus ----------------------------------------------------------

void TkqMainPanel::cut() {}
void TkqMainPanel::copy() {}
void TkqMainPanel::paste() {}
void TkqMainPanel::del() {}
bool TkqMainPanel::can_copy() const { return false; }
bool TkqMainPanel::can_paste() const { return false; }
bool TkqMainPanel::can_del() const { return false; }
void TkqMainPanel::select_all() {}

// ---- Menu state queries -----------------------------------------------------------

// clang-format off
bool TkqMainPanel::has_seleted_sheet() const { return m_libview && m_libview->has_seleted_sheet(); }
bool TkqMainPanel::can_trash_sheet() const { return m_libview && m_libview->can_trash_sheet(); }
bool TkqMainPanel::can_open_sheet() const { return m_libview && m_libview->can_open_sheet(); }
bool TkqMainPanel::can_duplicate_sheet() const { return m_libview && m_libview->can_duplicate_sheet(); }
bool TkqMainPanel::can_create_desktop_shortcuts() const { return m_libview && m_libview->can_create_desktop_shortcuts(); }
bool TkqMainPanel::can_sheet_info() const { return m_libview && m_libview->can_sheet_info(); }
bool TkqMainPanel::can_history() const { return m_libview && m_libview->can_history(); }
bool TkqMainPanel::can_merge_sheets() const { return m_libview && m_libview->can_merge_sheets(); }
bool TkqMainPanel::can_fav() const { return m_libview && m_libview->can_fav(); }
bool TkqMainPanel::can_unfav() const { return m_libview && m_libview->can_unfav(); }
bool TkqMainPanel::can_pin() const { return m_libview && m_libview->can_pin(); }
bool TkqMainPanel::can_unpin() const { return m_libview && m_libview->can_unpin(); }
bool TkqMainPanel::can_inc_list_level() const { return m_editorview && m_editorview->can_inc_list_level(); }
bool TkqMainPanel::can_dec_list_level() const { return m_editorview && m_editorview->can_dec_list_level(); }
bool TkqMainPanel::can_fold_list(bool &folded) const { folded = false; return m_editorview && m_editorview->can_fold_list(folded); }
bool TkqMainPanel::can_mindmap() const { return m_editorview && m_editorview->can_mindmap(); }
bool TkqMainPanel::can_newmindmap() const { return m_editorview && m_editorview->can_newmindmap(); }
bool TkqMainPanel::can_find_next() const { return m_editorview && m_editorview->can_find_next(); }
bool TkqMainPanel::can_insert_img() const { return m_editorview && m_editorview->can_insert_img(); }
bool TkqMainPanel::can_format() const { return m_editorview && m_editorview->can_format(); }
// clang-format on

// ---- Messages ---------------------------------------------------------------------

bool TkqMainPanel::prepare_to_close()
{
    return true;
}

void TkqMainPanel::failed_saving_external_sheet() {}
void TkqMainPanel::sheet_toobig(const QString &) {}

// ---- The local document service ---------------------------------------------------

void TkqMainPanel::open_service_document(const QString &, const QString &) {}

// ---- Menu state -------------------------------------------------------------------

void TkqMainPanel::update_edit_menu() {}
void TkqMainPanel::update_markup_menu() {}
void TkqMainPanel::update_sheet_menu() {}
void TkqMainPanel::update_find_next_menu() {}
void TkqMainPanel::update_ai_menu() {}
void TkqMainPanel::update_library_menu_item() {}
void TkqMainPanel::update_aichat_menu_item() {}
void TkqMainPanel::fill_tags_menu() {}
void TkqMainPanel::menubar_menu_click(QMenu *) {}
void TkqMainPanel::tag_menu_item_click(QAction *) {}
void TkqMainPanel::clear_tags_click() {}
void TkqMainPanel::manage_tags_click() {}

QString TkqMainPanel::tag_guid_from_hint(const QString &)
{
    return {};
}
