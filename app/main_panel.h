#pragma once
// The main window's content while someone is signed in: the library pane
// on the left, the editor view in the middle, the AI chat pane on the
// right, a splitter between each side pane and the editor, and the
// auto-hiding menu bar across the top. The panes reach each other through
// it: it is the delegate of all three and of every mind-map window it
// opens. It lays its children out itself, side panes against its edges,
// and remembers their widths and visibility in the library's info table.
// There is no blurred backdrop on this platform: the backdrop operations
// stay for the main window and leave it off.

#include "ai/views/ai_chat_view.h"
#include "app/main_panel_ops.h"
#include "app/main_panel_slides.h"
#include "app/main_splitter.h"
#include "editor_views/editor_view.h"
#include "library_views/library_view.h"
#include "mindmap/views/mindmap_form.h"
#include "ui/panels.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class QMenu;
class TkqKitTimer;
class TkqMenuBar;

class TkqMainPanel : public TkqPanel,
                     public IkqMainPanel,
                     public IkqMindmapFormDelegate,
                     public IkqAIChatViewDelegate,
                     public IkqEditorViewDelegate,
                     public IkqLibraryViewDelegate
{
public:
    // Design pixels.
    static constexpr int kLibDefaultWidth = 440;
    static constexpr int kLibMinWidth = 400;
    static constexpr int kChatDefaultWidth = 300;
    static constexpr int kChatMinWidth = 200;
    static constexpr int kChatMinWidthAfterPpi = 300;
    static constexpr int kSplitterWidth = 4;
    static constexpr int kMenuBarHeight = 25;
    // Menu-bar button order.
    enum { kMenuFile, kMenuEdit, kMenuAI, kMenuMarkup, kMenuView, kMenuHelp };

    explicit TkqMainPanel(QWidget *owner = nullptr);
    ~TkqMainPanel() override;

    TkqLibraryView *libview() const { return m_libview; }
    TkqEditorView *editorview() const { return m_editorview; }
    TkqAIChatView *aichatview() const { return m_aichatview; }
    TkqSplitter *splitter() const { return m_splitter; }
    TkqSplitter *splitter2() const { return m_splitter2; }
    TkqMenuBar *menubar() const { return m_menubar; }
    TkqPanel *as_panel() override { return this; }
    bool blurred() const override { return m_blurred; }
    // Panel coordinates.
    int editor_left() const override;
    int get_editor_right() const override;

    // ---- The main window's calls ----
    void enable_blur() override;
    void disable_blur() override;
    void moving_blur(bool moving) override;
    void moving_blue_with_dpi_changed() override;
    void moving() override;
    void show_menubar(bool animate);
    void hide_menubar();
    void dropdown_menu(int index);
    void dropdown_menu(bool popfirst);
    void lang_changed() override;
    // The main menus in menu-bar order (File, Edit, AI, Markup, View, Help).
    void set_main_menus(const QList<QMenu *> &menus, const QStringList &captions);

    // ---- Side panes, shown and hidden at once or with a slide (main_panel_slides.cpp) ----
    void show_libview(bool animate = false);
    void hide_libview(bool animate = false);
    void switch_library();
    void show_aichatview(bool animate = false);
    void hide_aichatview(bool animate = false, bool reset_width = true);
    void switch_aichat();
    bool animating_hide_chat() const { return m_animating_hide_chat; }
    bool animating_show_chat() const { return m_animating_show_chat; }
    bool animating_hide_lib() const { return m_animating_hide_lib; }
    bool animating_show_lib() const { return m_animating_show_lib; }
    bool library_sliding() const { return m_animating_hide_lib || m_animating_show_lib; }
    bool chat_sliding() const { return m_animating_hide_chat || m_animating_show_chat; }
    // The window's right edge moves (new_width: the window's width asked
    // for); panes hide as it narrows and come back as it widens.
    void check_sizing_width_dec(int new_width) override;
    void check_sizing_width_inc(int new_width) override;
    void fit_side_panes() override;
    // A horizontal wheel turn, positive to the right.
    void on_mouse_hwheel(int delta);
    // The chat splitter's check of a dragged size: shut hides the pane.
    void aichat_splitter_can_resize(int &new_size, bool &accept);
    void animating_timer_tick();
    void libview_resized();
    void aichatview_resized();
    int animating_editor_left() const { return m_animating_editor_left; }
    int animating_end_editor_left() const { return m_animating_end_editor_left; }
    int animating_ev_left() const { return m_animating_ev_left; }
    int animating_end_ev_left() const { return m_animating_end_ev_left; }
    int animating_ev_width() const { return m_animating_ev_width; }
    int animating_end_ev_width() const { return m_animating_end_ev_width; }
    // The frame a running slide paints now.
    TkqSlideFrame slide_frame() const;

    // ---- Commands ----
    void new_sheet();
    void notification_bar(const QString &msg, const QString &level, const QString &button_title,
                          const QString &button_tag, int hide_delay) override;
    void undo();
    void redo();
    bool can_undo() const;
    bool can_redo() const;
    // Declared for the menus; they come with the menu binding.
    void format();
    void update_edit_menu();
    void update_ai_menu();
    void update_markup_menu();
    void update_sheet_menu();
    void update_find_next_menu();

    // ---- Menus, commands and their state (main_panel_commands.cpp) ----
    // The six main menus in menu-bar order, items bound by position; the
    // panel adds its tag items to File at 19-21.
    void set_menu(const QList<QMenu *> &menus, const QStringList &menu_captions);
    void set_editor_menu(QMenu *menu, QMenu *spellingcheck_menu, QMenu *image_menu, QMenu *link_menu,
                         QMenu *footnote_menu, QMenu *table_menu, QMenu *aiconfirm_menu);
    void set_groups_menu(QMenu *menu);
    void set_sheets_menu(QMenu *menu);
    // Library pane.
    void new_external_folder();
    void group_overview();
    void prev_sheet();
    void next_sheet();
    void fav();
    void unfav();
    void pin();
    void unpin();
    void duplicate_sheet();
    void create_desktop_shortcuts();
    void merge_sheets();
    void open_sheet_in_window();
    void sheet_info();
    void history();
    void import_nivra();
    void import_md();
    void import_txt();
    void close_search() override;
    void escape();
    void clear_groups_and_sheets() override;
    void reload_external_folders() override;
    void sync_ok() override;
    void sync_err() override;
    void uploading_start() override;
    void uploading_end() override;
    void downloading_start() override;
    void downloading_end() override;
    void del_sheet();
    void export_sheets(const QString &format);
    void export_groups(const QString &format);
    void new_group();
    void lock_group();
    void search();
    bool unlock_groups_for_open_sheet(const QStringList &group_guids) override;
    void publishing();
    void statistics();
    void show_intro();
    void start_loading_sheets() override;
    void end_loading_sheets() override;
    void check_for_openfiles(const QString &filenames) override;
    bool process_key_press(int key);
    void reload_groups(bool reload_sheets) override;
    void resort_sheets(bool visible_sel) override;
    void refresh_sheet_tags(bool reload_relations) override;
    void reload_sheets(const QString &select_sheets, bool for_search, bool focus_editor, bool keep_pos, bool animation,
                       bool keep_focus = false) override;
    void refresh_sheet(const QString &guid, bool lib_only, bool focus_editor) override;
    void update_statistics() override;
    void selected_sheets() override;
    // Editor view.
    void clear_markup();
    void divider();
    void strong();
    void emphasis();
    void marked();
    void markup_delete();
    void markup_escape();
    void ulist();
    void olist();
    void quoteblock();
    void comment();
    void commentblock();
    void code();
    void codeblock();
    void heading(int level);
    void inc_list_level();
    void dec_list_level();
    void insert_date();
    void insert_footnote();
    void insert_link();
    void insert_table();
    void find_next();
    void new_mindmap();
    void open_mindmap();
    void show_mindmapbtn() override;
    void show_tablebtn() override;
    void update_typewriter_mode() override;
    void option_font_changed() override;
    void ai_keep();
    void ai_discard();
    void ai_edit();
    void find();
    void replace();
    void paste_text();
    void switch_fold_list();
    void show_spelling();
    void close_insight() override;
    void display_changed() override;
    void load_spelling_dict(const QString &dicts);
    void username_changed() override;
    void attachment_ready(const QString &key) override;
    void attachment_not_exists(const QString &key) override;
    void attachment_uploaded(const QString &key) override;
    void attachment_upload_temp_failed(const QString &key) override;
    void attachment_uploading(const QString &key, int progress) override;
    void update_checkspelling();
    bool editor_enabled() const;
    // Both panes.
    void app_activate() override;
    void form_activate() override;
    void app_deactivate(bool closing) override;
    void form_deactivate() override;
    void ask_ai();
    // Following the focus: a library edit box, the chat input, else the editor.
    void cut();
    void copy();
    void paste();
    void del();
    bool can_copy() const;
    bool can_paste() const;
    bool can_del() const;
    void select_all();
    // Menu state queries; false without the pane.
    bool has_seleted_sheet() const;
    bool can_trash_sheet() const;
    bool can_open_sheet() const;
    bool can_duplicate_sheet() const;
    bool can_create_desktop_shortcuts() const;
    bool can_sheet_info() const;
    bool can_history() const;
    bool can_merge_sheets() const;
    bool can_fav() const;
    bool can_unfav() const;
    bool can_pin() const;
    bool can_unpin() const;
    bool can_inc_list_level() const;
    bool can_dec_list_level() const;
    bool can_fold_list(bool &folded) const;
    bool can_mindmap() const;
    bool can_newmindmap() const;
    bool can_find_next() const;
    bool can_insert_img() const;
    bool can_format() const;
    // Messages.
    bool prepare_to_close() override;
    void failed_saving_external_sheet() override;
    void external_sheet_kept_beside(const QString &file, const QString &copy) override;
    void external_sheet_moved_away(const QString &file, const QString &to, bool written) override;
    void sheet_guid_changed(const QString &old_guid, const QString &new_guid) override;
    void sheet_toobig(const QString &guid) override;
    // Throws EkqServiceError (409) when the sheet cannot be shown.
    void open_service_document(const QString &guid, const QString &group_guid) override;
    // Menu state.
    void update_library_menu_item();
    void update_aichat_menu_item();
    void fill_tags_menu();
    // A main menu about to drop down.
    void menubar_menu_click(QMenu *menu);
    void tag_menu_item_click(QAction *item);
    void clear_tags_click();
    void manage_tags_click();
    // The tag guid of a tag item's hint: after "tag-guid=" up to the next ";".
    static QString tag_guid_from_hint(const QString &hint);
    QAction *menu_tags_sep() const { return m_menu_tags_sep; }
    QAction *menu_tags() const { return m_menu_tags; }
    QAction *menu_clear_tags() const { return m_menu_clear_tags; }

    // ---- AI results and failures from the hub ----
    void ai_got_result(const QString &key, const QString &ai_type, const QString &cur_msg,
                       const QString &messages) override;
    void ai_err(const QString &key) override;
    void ai_not_exists(const QString &key) override;
    void ai_rate_limit(const QString &key) override;
    void update_ai_presets() override;

    // ---- IkqEditorViewDelegate ----
    void mouse_move(int x, int y) override { editor_view_mouse_move(x, y); }
    void content_changed() override;
    void selection_changed() override;
    void sheet_loaded() override;
    void focus_changed() override { editor_view_focus_changed(); }
    void open_mindmap(TkqMindmapParaList paras, const QString &open_para) override;
    void get_mindmap_para_ids(TkqStringArray &ids) override;
    void update_mindmap(const QString &para_id, TkqMindmapParaList paras) override;
    void remove_mindmap(const QString &para_id) override;
    void find_changed() override;
    void color_changed() override;
    void new_sheet_with_text(const QString &text) override;
    void editor_got_focus() override;
    void insert_image() override;
    void show_message(const QString &text) override;
    void need_sync_sheet() override;
    bool key_down(int key, int modifiers) override;
    void request_relayout() override;
    void get_resize_edges(bool &left, bool &right) override;
    void cur_sheet_changed(const QString &sheet_guid, const QString &hint, bool locked) override;
    void exec_ai(const QString &feature_id) override;
    bool is_ai_thinking() override;
    void editor_view_mouse_move(int x, int y);
    void editor_view_focus_changed();

    // ---- IkqLibraryViewDelegate ----
    bool library_view_open_search_result(const QString &guid, const QList<TkqSearchRange> &ranges,
                                         const QStringList &texts, bool at_top) override;
    void library_view_cancel_search_navigation() override;
    bool library_view_prepare_to_set_sheet() override;
    void library_view_focus_editor() override;
    void library_view_mouse_move(int x, int y) override { editor_view_mouse_move(x, y); }
    void library_view_focus_changed() override { editor_view_focus_changed(); }
    void library_view_global_search_toggled() override;
    void library_view_loaded() override;
    void library_view_show_publishing_settings() override;
    void library_view_get_selected_text(QString &text) override;
    int library_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions) override;
    void library_view_nav_heading(qint32 item_no) override;
    bool library_view_editor_loading() override;
    void library_view_format_sheet(const QString &guid) override;
    qint32 library_view_editor_width() override;

    // ---- IkqAIChatViewDelegate ----
    void aichat_view_mouse_move(int x, int y) override { editor_view_mouse_move(x, y); }
    void aichat_view_show_message(const QString &text) override;
    QString aichat_view_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts) override;
    QString aichat_view_commit_brainstorm(const QString &text, const QString &from) override;
    QString aichat_view_commit_ai(const QString &feature_id, const QString &from) override;
    void aichat_view_send_text(const QString &text) override;

    // ---- IkqMindmapFormDelegate ----
    void mindmap_form_select_para(const QString &para_id, int item_no) override;
    void mindmap_form_toggle_fold(const QString &para_id, int item_no) override;
    void mindmap_form_update_para(const QString &para_id, int item_no, const QString &text) override;
    void mindmap_form_get_undo_state(bool &can_undo, bool &can_redo) override;
    void mindmap_form_undo() override { undo(); }
    void mindmap_form_redo() override { redo(); }
    void mindmap_form_insert_topic(const QString &para_id, int item_no, const QString &text, bool at_last) override;
    void mindmap_form_insert_subtopic(const QString &para_id, int item_no, const QString &text) override;
    void mindmap_form_delete_para(const QString &para_id, int item_no) override;
    void mindmap_form_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                       int target_item_no, const QString &leading_para_id,
                                       int leading_item_no) override;
    void mindmap_form_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                      int target_item_no, const QString &leading_para_id, int leading_item_no) override;
    void mindmap_form_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                      int target_item_no, const QString &leading_para_id, int leading_item_no) override;
    int mindmap_form_ai_gen_article(const QString &para_id, int item_no) override;
    int mindmap_form_ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id,
                                 int ext_item_no) override;
    void mindmap_form_ai_keep(const QString &key) override;
    void mindmap_form_ai_discard(const QString &key) override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void do_before_ppi_change() override;
    void do_after_ppi_changed() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

    // The panes as made; tests replace them with watched ones.
    virtual TkqLibraryView *make_libview(QWidget *form);
    virtual TkqEditorView *make_editorview(QWidget *form);
    virtual TkqAIChatView *make_aichatview(QWidget *form);
    virtual TMindmapForm *make_mindmap_form();

private:
    // A stored width, or the default when 0; the minimum when below it or
    // wider than the window.
    int start_width(const QString &key, int def_px, int min_px) const;
    void show_cover_at(const QPoint &client_pos);
    void run_start_visibility();

    TkqLibraryView *m_libview = nullptr;
    TkqEditorView *m_editorview = nullptr;
    TkqAIChatView *m_aichatview = nullptr;
    TkqSplitter *m_splitter = nullptr;
    TkqSplitter *m_splitter2 = nullptr;
    TkqMenuBar *m_menubar = nullptr;
    QList<QMenu *> m_menus;
    QStringList m_menu_captions;
    bool m_blurred = false;
    bool m_animating_hide_lib = false;
    bool m_animating_show_lib = false;
    bool m_animating_hide_chat = false;
    bool m_animating_show_chat = false;
    int m_last_libwidth = 0;
    int m_last_aichatwidth = 0;
    bool m_updates_locked = false;
    // main_panel_slides.cpp
    void setup_side_pane_slides();
    void stop_side_pane_slides();
    void fit_window_for(bool library);
    void take_editor_snapshot();
    void start_slide();
    void finish_hide_libview();
    void finish_show_libview();
    void finish_hide_aichatview();
    void finish_show_aichatview();
    void run_after_slides();
    void free_slide_snapshots();
    void side_pane_menu_items_changed();
    TkqKitTimer *m_animating_timer = nullptr;
    QObject *m_side_pane_watch = nullptr;
    QImage m_animating_libview_buf;
    QImage m_animating_editor_buf;
    QImage m_animating_aichat_buf;
    int m_animating_start_editor_left = 0;
    int m_animating_editor_left = 0;
    int m_animating_end_editor_left = 0;
    int m_animating_end_editor_width = 0;
    int m_animating_start_ev_left = 0;
    int m_animating_ev_left = 0;
    int m_animating_end_ev_left = 0;
    int m_animating_start_ev_width = 0;
    int m_animating_ev_width = 0;
    int m_animating_end_ev_width = 0;
    uint64_t m_animating_start_tc = 0;
    bool m_last_auto_hide_lib = false;
    bool m_last_auto_hide_aichat = false;
    // A change of width that came while a slide ran, for the slide's end.
    enum class TkqWidthCheck { none, narrower, wider, fit };
    TkqWidthCheck m_pending_width_check = TkqWidthCheck::none;
    // A toggle of a side while it slides, for the slide's end.
    bool m_toggle_library_after_slide = false;
    bool m_toggle_aichat_after_slide = false;
    // The window grows for a pane about to show: the growth is that pane's,
    // not room for the other pane to come back into.
    bool m_growing_for_pane = false;

    // main_panel_commands.cpp
    enum class TkqFocusOwner { LibraryEdit, ChatInput, Editor };
    TkqFocusOwner focus_owner() const;
    void run_focused(void (TkqLibraryView::*library)(), void (TkqAIChatView::*chat)(), void (TkqEditorView::*editor)());
    bool ask_focused(bool (TkqLibraryView::*library)() const, bool (TkqAIChatView::*chat)() const,
                     bool (TkqEditorView::*editor)() const) const;
    void show_hidden_libview_now();
    void free_tag_items();
    void relabel_tag_items();
    // The title line cut to 10 characters and "...", never inside a character.
    static QString toobig_title(const QString &content);
    // The window's menus may go first: every bound item is watched.
    QPointer<QAction> m_menu_newmindmap, m_menu_openmindmap, m_menu_lock_group, m_menu_group_overview,
        m_menu_group_export, m_menu_prev_sheet, m_menu_next_sheet, m_menu_fav, m_menu_unfav, m_menu_pin, m_menu_unpin,
        m_menu_open_sheet, m_menu_duplicate_sheet, m_menu_desktop_shortcut, m_menu_sheet_info, m_menu_history,
        m_menu_merge_sheets, m_menu_trash_sheet, m_menu_export, m_menu_publishing;
    QPointer<QAction> m_menu_undo, m_menu_redo, m_menu_cut, m_menu_copy, m_menu_paste, m_menu_paste_text, m_menu_delete,
        m_menu_selall, m_menu_inclistlevel, m_menu_declistlevel, m_menu_insert, m_menu_insert_img, m_menu_insert_lnk,
        m_menu_insert_tbl, m_menu_insert_footnote, m_menu_insert_date, m_menu_format, m_menu_foldlist, m_menu_find,
        m_menu_findnext, m_menu_replace, m_menu_navigation, m_menu_checkspelling, m_menu_showspelling;
    QPointer<QMenu> m_ai_menu;
    QPointer<QAction> m_menu_clearmarkup, m_menu_heading1, m_menu_heading2, m_menu_heading3, m_menu_heading4,
        m_menu_heading5, m_menu_heading6, m_menu_divider, m_menu_strong, m_menu_emphasis, m_menu_marked,
        m_menu_markupdelete, m_menu_ulist, m_menu_olist, m_menu_quote, m_menu_comment, m_menu_commentblock, m_menu_code,
        m_menu_codeblock;
    QPointer<QAction> m_menu_hidelib, m_menu_hideaichat;
    QPointer<QMenu> m_help_menu;
    QPointer<QAction> m_menu_tags_sep, m_menu_tags, m_menu_clear_tags;
};
