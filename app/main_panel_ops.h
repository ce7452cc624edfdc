#pragma once
// What the main window asks of the panel it hosts while someone is signed
// in. The main panel implements it; tests put a recording panel in its
// place. An operation a panel does not take does nothing and answers
// "nothing there".

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QMenu;
class TkqPanel;

class IkqMainPanel
{
public:
    virtual ~IkqMainPanel() = default;

    // The widget the window parents, shows and frees.
    virtual TkqPanel *as_panel() = 0;

    // ---- window life (creation, close, frame) ----
    virtual bool prepare_to_close() { return true; }
    virtual void close_insight() {}
    virtual bool blurred() const { return false; }
    virtual void enable_blur() {}
    virtual void disable_blur() {}
    virtual void moving_blur(bool) {}
    virtual void moving_blue_with_dpi_changed() {}
    virtual void moving() {}
    virtual void form_activate() {}
    virtual void form_deactivate() {}
    virtual void app_activate() {}
    virtual void app_deactivate(bool /*closing*/) {}
    virtual void display_changed() {}
    virtual void check_sizing_width_dec(int /*new_width*/) {}
    virtual void check_sizing_width_inc(int /*new_width*/) {}
    // The window's width changed other than by dragging its right edge.
    virtual void fit_side_panes() {}
    virtual int editor_left() const { return 0; }
    virtual int get_editor_right() const { return 0; }

    // ---- hub messages ----
    virtual void username_changed() {}
    virtual void update_statistics() {}
    virtual void option_font_changed() {}
    virtual void show_mindmapbtn() {}
    virtual void show_tablebtn() {}
    virtual void update_typewriter_mode() {}
    virtual void reload_groups(bool /*reload_sheets*/) {}
    virtual void refresh_sheet(const QString & /*guid*/, bool /*lib_only*/, bool /*focus_editor*/) {}
    virtual void reload_sheets(const QString & /*select_sheets*/, bool /*for_search*/, bool /*focus_editor*/,
                               bool /*keep_pos*/, bool /*animation*/, bool /*keep_focus*/ = false)
    {
    }
    virtual void resort_sheets(bool /*visible_sel*/) {}
    virtual void selected_sheets() {}
    virtual void downloading_start() {}
    virtual void downloading_end() {}
    virtual void uploading_start() {}
    virtual void uploading_end() {}
    virtual void lang_changed() {}
    virtual void sync_err() {}
    virtual void sync_ok() {}
    virtual void notification_bar(const QString & /*msg*/, const QString & /*level*/, const QString & /*button_title*/,
                                  const QString & /*button_tag*/, int /*hide_delay*/)
    {
    }
    virtual void attachment_ready(const QString & /*key*/) {}
    virtual void attachment_not_exists(const QString & /*key*/) {}
    virtual void attachment_uploading(const QString & /*key*/, int /*progress*/) {}
    virtual void attachment_uploaded(const QString & /*key*/) {}
    virtual void attachment_upload_temp_failed(const QString & /*key*/) {}
    virtual void failed_saving_external_sheet() {}
    // Another program changed the local file the writer edited: its text
    // stays in file, the writer's went to copy (full paths).
    virtual void external_sheet_kept_beside(const QString & /*file*/, const QString & /*copy*/) {}
    // Another program renamed the open local file to to (the sheet follows
    // it) or deleted it (to ''; written: the writer's text was written to
    // it again).
    virtual void external_sheet_moved_away(const QString & /*file*/, const QString & /*to*/, bool /*written*/) {}
    // A sheet object stands for another guid now; the editor goes on with it.
    virtual void sheet_guid_changed(const QString & /*old_guid*/, const QString & /*new_guid*/) {}
    virtual void sheet_toobig(const QString & /*guid*/) {}
    virtual void ai_not_exists(const QString & /*key*/) {}
    virtual void ai_got_result(const QString & /*key*/, const QString & /*ai_type*/, const QString & /*cur_msg*/,
                               const QString & /*messages*/)
    {
    }
    virtual void ai_err(const QString & /*key*/) {}
    virtual void ai_rate_limit(const QString & /*key*/) {}
    virtual void update_ai_presets() {}
    virtual void reload_external_folders() {}
    virtual void start_loading_sheets() {}
    virtual void end_loading_sheets() {}
    virtual void refresh_sheet_tags(bool /*reload_relations*/) {}
    virtual void clear_groups_and_sheets() {}
    virtual void check_for_openfiles(const QString & /*filenames*/) {}

    // ---- opening sheets from outside ----
    virtual void close_search() {}
    virtual bool unlock_groups_for_open_sheet(const QStringList & /*group_guids*/) { return false; }
    // Throws EkqServiceError (409) when it refuses.
    virtual void open_service_document(const QString & /*guid*/, const QString & /*group_guid*/) {}

    // ---- menus and keys ----
    virtual void set_menu(const QList<QMenu *> & /*menus*/, const QStringList & /*menu_captions*/) {}
    virtual void set_groups_menu(QMenu * /*menu*/) {}
    virtual void set_sheets_menu(QMenu * /*menu*/) {}
    virtual void set_editor_menu(QMenu * /*menu*/, QMenu * /*spellingcheck_menu*/, QMenu * /*image_menu*/,
                                 QMenu * /*link_menu*/, QMenu * /*footnote_menu*/, QMenu * /*table_menu*/,
                                 QMenu * /*aiconfirm_menu*/)
    {
    }
    virtual void dropdown_menu(int /*index*/) {}
    virtual void dropdown_menu(bool /*popfirst*/) {}
    virtual void hide_menubar() {}
    virtual bool process_key_press(int /*key*/) { return false; }
    virtual void ai_edit() {}
    virtual void ai_keep() {}
    virtual void ai_discard() {}
    virtual void ask_ai() {}
    virtual void escape() {}
    virtual void update_checkspelling() {}
    virtual void load_spelling_dict(const QString & /*dicts*/) {}
};
