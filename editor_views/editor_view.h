#pragma once
// The pane in which one sheet is edited. The main window's panel holds one
// that always shows the library's current sheet; every separate sheet window
// holds one bound to its own sheet. The view owns the sheet editor (centred
// at the configured line width), its overlay scroll bar, the find bar and
// the notification strip, and in the main window the idea page shown
// instead of the editor while the library's idea node is selected.
//
// Every edit reaches the sheet through the view: the editor reports each
// change and the sheet saves it 600 ms after the last; leaving a sheet,
// closing or deactivating the window saves at once. The view never listens
// to the message hub: its hosts do and call its operations. Main thread;
// the few operations that other threads may reach say so.

#include "core/arrays.h"
#include "library/mindmap_para.h"
#include "library/search_range.h"
#include "ui/base_view.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>

class IkqFindReplacePanelDelegate;
class QAction;
class QMenu;
class TkqAttachmentItem;
class TkqTableItemInfo;
class IkqNotificationBarDelegate;
class IkqTavloPage;
class IkqEditorDelegate;
class QWheelEvent;
class TkqFindReplacePanel;
class TkqNotificationBar;
class TkqRVEditor;
class TkqRVEScrollBar;
class TkqSheet;

// The host's side: the main panel or a separate sheet window. The view
// never assumes it is set; every call is skipped without one.
class IkqEditorViewDelegate
{
public:
    virtual ~IkqEditorViewDelegate() = default;

    // The pointer moved over the pane (screen coordinates) while neither the
    // find bar nor the strip shows.
    virtual void mouse_move(int x, int y) = 0;
    // The current sheet took a new text from the editor.
    virtual void content_changed() = 0;
    virtual void selection_changed() = 0;
    // At the end of every load into the editor.
    virtual void sheet_loaded() = 0;
    virtual void focus_changed() = 0;
    virtual void open_mindmap(TkqMindmapParaList paras, const QString &para_id) = 0;
    virtual void get_mindmap_para_ids(TkqStringArray &ids) = 0;
    virtual void update_mindmap(const QString &para_id, TkqMindmapParaList paras) = 0;
    virtual void remove_mindmap(const QString &para_id) = 0;
    virtual void find_changed() = 0;
    // The view's background colour was set.
    virtual void color_changed() = 0;
    // The "New Sheet" button over the empty pane was clicked.
    virtual void new_sheet() = 0;
    virtual void new_sheet_with_text(const QString &text) = 0;
    virtual void editor_got_focus() = 0;
    // The host picks picture files and hands them back to the view.
    virtual void insert_image() = 0;
    // A short message; hosts show it as a warning strip for 5000 ms.
    virtual void show_message(const QString &text) = 0;
    // The text changed outside typing: sync the current sheet soon.
    virtual void need_sync_sheet() = 0;
    // A key reached the idea page; the host applies its menu shortcuts.
    // Returns true when it took the key.
    virtual bool key_down(int key, int modifiers) = 0;
    // 300 ms after a display or pixel-density change.
    virtual void request_relayout() = 0;
    // Whether the view's left and right sides are edges of the host window.
    virtual void get_resize_edges(bool &left, bool &right) = 0;
    // At the end of every load: the sheet's guid, "tavlo" for the idea page,
    // or '' with the placeholder text as hint; locked: the editor's lock.
    virtual void cur_sheet_changed(const QString &sheet_guid, const QString &hint, bool locked) = 0;
    virtual void exec_ai(const QString &feature_id) = 0;
    virtual bool is_ai_thinking() = 0;
};

class TkqEditorView : public TkqBaseView
{
public:
    // form: the host window. The view is the main window's when form is the
    // main form of the navigation shell.
    TkqEditorView(QWidget *owner, QWidget *form);
    ~TkqEditorView() override;

    IkqEditorViewDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqEditorViewDelegate *value) { m_delegate = value; }

    // Every live view, in creation order (main thread).
    static const QList<TkqEditorView *> &editor_view_list();

    // ---- The local document service (class operations; main thread) ----
    // They walk every live view and the library's sheets, never wait and
    // never show anything: whatever is in progress (a load, an input
    // method's composition, an editor dialog, an AI request) answers "busy".
    // Raised refusals are EkqServiceError with HTTP status 409.
    // Returns when the main window may switch to another sheet; else "busy".
    static void service_check_navigation();
    // The newest text: the views' text, else the unsaved in-memory text,
    // else stored_content. Raises "busy" or "editing_conflict".
    static QString service_snapshot(const QString &guid, const QString &stored_content);
    // The sheets held by views or with unsaved edits, each once.
    static TkqStringArray service_live_ids();
    // True when a view or the unsaved in-memory sheet has the text: error
    // "", "busy", "editing_conflict" or "document_too_large" (content kept).
    static bool service_live_content(const QString &guid, QString &content, QString &error);
    // The sheet of the topmost window that shows one; false when none does.
    static bool service_context(QString &id, QString &content, QString &error, int &start, int &count,
                                bool &has_selection);
    static void service_move(const QString &guid, const QString &group);
    // Raises "unsupported_content" when the text cannot be loaded into an
    // editor like the first view's that holds the sheet.
    static void service_validate_content(const QString &guid, const QString &content);
    // The service stored content: the in-memory copies take it and every
    // view holding the sheet reloads; false when a reload failed.
    static bool service_accept(const QString &guid, const QString &content, const QString &group, qint64 updated_at);

    // ---- Sheet ----
    // The sheet of a separate window, or the library's editing sheet.
    TkqSheet *current_sheet() const;
    // Separate window: binds and loads the sheet. Any thread.
    void set_sheet(TkqSheet *sheet);
    TkqSheet *sheet() const { return m_sheet; }
    // Main window: the library selection changed. Any thread.
    void selected_sheets();
    // Reloads the current sheet when its guid is guid. Any thread.
    void refresh_sheet(const QString &guid, bool focus_editor);
    // Before another sheet is shown and before closing: the sheet takes the
    // editor's text and is saved at once; false keeps the user on it.
    bool prepare_to_set_sheet();
    void form_activate();
    // Saves the current sheet at once (any thread).
    void form_deactivate();
    void app_activate() {}
    void app_deactivate(bool closing);
    void navigate_search_result(const QString &guid, const QList<TkqSearchRange> &ranges, const TkqStringArray &texts,
                                bool at_top, bool wait_for_sheet);
    void cancel_search_navigation();
    void finish_search_navigation(const QString &selected);
    // True until the first load has finished and while a load runs.
    bool editor_loading() const { return m_editor_loading || m_not_set_sheet_yet; }
    void set_changing_sheet(bool changing);
    // A newer stored copy of the current sheet replaces its text in memory;
    // the guid when it did (the caller reloads), else ''.
    QString take_newer_stored_copy();
    // Another view, a reload or a download changed the text of the sheet
    // this view shows (views of one sheet share its object): the editor
    // shows the new text, its caret staying on its own words. Nothing when
    // the editor already shows it.
    void follow_sheet_text();
    // The sheet this view shows stands for another guid now (a local sheet
    // that followed its file to a new name or to a copy): the view goes on
    // with it, keys typed next included. Main thread.
    void follow_sheet_guid(const QString &old_guid, const QString &new_guid);
    // The editor's reports; any thread.
    void editor_do_changed(const QString &content, int edited_pos);
    void editor_should_save_pos(int caret_pos, int scroll_pos);

    // ---- Pane and layout ----
    void focus_editor();
    bool editor_enabled() const;
    int general_min_width();
    int prefer_min_width();
    int editor_left() const;
    int editor_width() const;
    int scrollbar_right_margin() const;
    void set_scrollbar_right_margin(int value);
    // The editor's picture (result: its left), or 1 x 1 in the view's colour.
    int get_snapshot_of_editor(QImage &snapshot);
    void begin_sliding();
    void end_sliding();
    void display_changed();
    void option_font_changed();
    void lang_changed();
    void moving();
    void close_insight();
    void show_mindmapbtn();
    void show_tablebtn();
    void update_typewriter_mode();
    // The spelling option changed: live spelling starts, or its marks go.
    void update_checkspelling();
    // Dictionaries by language code, ";"-separated; live spelling restarts.
    void load_spelling_dict(const QString &dicts);
    void show_spelling();
    void reload_tavlo();
    // The account's record changed: the idea page is built again when the
    // user's name in it is no longer the current one.
    void user_info_changed();
    // The window's hit test: true when the point (client coordinates) lies
    // in a band the host turns into a resize border.
    bool in_resize_band(const QPoint &client_pos);

    // ---- Parts, for the hosts and the later parts of the view ----
    TkqRVEditor *editor() const { return m_editor; }
    TkqRVEScrollBar *editor_scrollbar() const { return m_editor_scrollbar; }
    TkqFindReplacePanel *findpanel() const { return m_findpanel; }
    TkqNotificationBar *notificationbar() const { return m_notificationbar; }
    IkqTavloPage *tavlo_page() const { return m_wb_tavlo.get(); }
    QString temp_path() const { return m_temp_path; }
    bool in_main_form() const { return m_in_main_form; }
    bool destroying() const { return m_destroying; }
    QString loaded_sheet_guid() const { return m_loaded_sheet_guid; }
    int view_caret_pos() const { return m_view_caret_pos; }
    int view_scroll_pos() const { return m_view_scroll_pos; }
    QString search_guid() const { return m_search_guid; }
    bool search_waiting_for_sheet() const { return m_search_waiting_for_sheet; }
    bool changing_sheet() const { return m_changing_sheet; }
    bool disable_ai() const { return m_disable_ai; }
    void set_disable_ai(bool value) { m_disable_ai = value; }
    // The idea node is the library's single selected node (main window).
    bool tavlo_selected() const;

    // Host calls the editor's answers make (skipped without a host).
    void report_mouse_move(int screen_x, int screen_y);
    void report_selection_changed();
    void report_focus_changed(bool focused);
    void report_message(const QString &text);
    void report_content_refreshed();

    // ---- The editor's delegate: pictures, dialogs, object menus ----
    // (editor_view_delegate.cpp; main thread)
    // Spelling suggestions for the word under the pointer (editor
    // coordinates), shown in the spelling menu.
    void editor_do_mouse_up(int x, int y);
    // Keeps the picture files (by extension) and inserts them; true when one
    // was kept.
    bool drop_files(const QStringList &files);
    // Also the hosts' image picker's answer.
    void insert_images(const QStringList &files);
    bool import_image_file(const QString &file_name, QString &key, QString &original_name, int &w, int &h);
    void save_pasted_image(const QImage &picture, int &w, int &h, QString &key);
    // Opens the attachment's file, only when it holds a picture.
    void open_attachment(const QString &key);
    bool edit_link(TkqAttachmentItem *ctrl, QString &text, QString &url, QString &title);
    bool edit_table(const QString &table_text, int row, int col, QString &new_text);
    bool edit_footnote(TkqAttachmentItem *ctrl, QString &text);
    void popup_image_menu(TkqAttachmentItem *ctrl, const QString &size, int x, int y);
    void popup_link_menu(TkqAttachmentItem *ctrl, int x, int y);
    void popup_table_menu(TkqTableItemInfo *table, int row, int col, int to_row, int to_col, int x, int y,
                          const QString &sel_text, bool no_cell_copy);
    void popup_footnote_menu(TkqAttachmentItem *ctrl, int x, int y);
    void popup_aiconfirm_menu(TkqAttachmentItem *ctrl, int x, int y);
    void mark_used_ai();
    void press_escape();
    // Main window: the statistics window recounts after_ms from now.
    void refresh_statistics(int after_ms);
    // The main window edits a local-folder sheet.
    bool editing_local_folder_sheet() const;
    // Operations forwarded to the editor (nothing without one).
    void attachment_ready(const QString &key);
    void attachment_not_exists(const QString &key);
    void attachment_uploading(const QString &key, int progress);
    void attachment_uploaded(const QString &key);
    void attachment_upload_temp_failed(const QString &key);
    void ai_got_result(const QString &key, const QString &cur_msg, const QString &messages);
    void ai_keep(const QString &key);
    void ai_discard(const QString &key);
    void ai_keep();
    void ai_discard();
    void ai_edit();
    void ai_not_exists(const QString &key);
    void ai_err(const QString &key);
    void ai_rate_limit(const QString &key);
    QString ai_commit_ai(const QString &feature_id, const QString &from);
    QString ai_commit_brainstorm(const QString &text, const QString &from);
    QString ai_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts);
    // Both ask for the AI consent first: without it false and -1.
    bool ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id, int ext_item_no);
    int ai_gen_article(const QString &para_id, int item_no);
    void selecte_para(int item_no, const QString &para_id);
    void switch_fold_para(int item_no, const QString &para_id);
    void update_para(int item_no, const QString &para_id, const QString &text);
    void insert_topic(int item_no, const QString &para_id, const QString &text, bool at_last);
    void insert_subtopic(int item_no, const QString &para_id, const QString &text);
    void delete_para(int item_no, const QString &para_id);
    void move_para_parent(int item_no, const QString &para_id, int target_item_no, const QString &target_para_id,
                          int leading_item_no, const QString &leading_para_id);
    void move_para_above(int item_no, const QString &para_id, int target_item_no, const QString &target_para_id,
                         int leading_item_no, const QString &leading_para_id);
    void move_para_below(int item_no, const QString &para_id, int target_item_no, const QString &target_para_id,
                         int leading_item_no, const QString &leading_para_id);
    void send_text(const QString &text);

    // ---- Commands of the hosts' menus (editor_view_commands.cpp) ----
    // While a find field has the focus, the edit commands act there.
    void undo();
    void redo();
    void cut();
    void copy();
    void del();
    void paste();
    // Always into the editor.
    void paste_text();
    void select_all();
    void find();
    void replace();
    void find_next();
    bool finding() const;
    void hide_finding();
    void format(bool remove_spaces, bool remove_empty_lines, bool insert_empty_lines, bool insert_spaces, bool indent,
                bool fullwidth_punctuation);
    void heading(int level);
    void strong();
    void emphasis();
    void marked();
    void markup_delete();
    void code();
    void codeblock();
    void comment();
    void commentblock();
    void quoteblock();
    void ulist();
    void olist();
    void divider();
    void clear_markup();
    void switch_fold_list();
    void insert_date();
    void markup_escape();
    void inc_list_level();
    void dec_list_level();
    void open_mindmap();
    void new_mindmap();
    void insert_link();
    void insert_table();
    void insert_footnote();
    // Heading texts with their item numbers; the count.
    int get_headings(QList<QPair<QString, int>> &list);
    void nav_heading(int pos);
    QString get_selected_text_for_statistics();
    bool can_undo() const;
    bool can_redo() const;
    bool can_copy() const;
    bool can_del() const;
    bool can_paste() const;
    bool can_find_next() const;
    bool can_fold_list(bool &folded) const;
    bool can_format() const;
    bool can_inc_list_level() const;
    bool can_dec_list_level() const;
    bool can_insert_img() const;
    bool can_mindmap() const;
    bool can_newmindmap() const;
    // level "warn", "error" or other; hide_delay in ms.
    void notification_bar(const QString &msg, const QString &level, const QString &button_title,
                          const QString &button_tag, int hide_delay);
    bool notification_bar_showing() const;

    // ---- Context menus the hosts build (editor_view_menus.cpp) ----
    // The hosts build each menu to its fixed layout; the view finds the
    // items by position.
    void set_editor_menu(QMenu *menu, QMenu *spellingcheck_menu, QMenu *image_menu, QMenu *link_menu,
                         QMenu *footnote_menu, QMenu *table_menu, QMenu *aiconfirm_menu, bool enable_ai);
    // Null builds nothing.
    void set_main_ai_menu(QMenu *menu);
    void set_navigation_menu_item(QMenu *menu_item);
    void update_ai_menu();
    void update_main_ai_menu();
    void update_navigation_menu();
    bool showing_editor_menu() const;
    bool showing_spellingcheck_menu() const;
    // The control whose object menu opened last (null after its action).
    TkqAttachmentItem *showing_attachment_menu_ctrl() const;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    void layout_content() override;
    void apply_theme() override;
    void apply_ppi() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void before_resize() override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class HourglassCursor;
    // The service's reading of the view: the guid of the sheet it holds
    // ('' for none or a local-folder sheet), and whether it is idle on it.
    QString service_held_guid() const;
    bool service_idle() const;
    // A same-sheet reload after the service wrote the sheet; false (editor
    // read-only, loading over) when the load raised.
    bool service_reload();
    // Loads the current sheet again, the selection mapped through the
    // stretches that changed between the editor's old and new text.
    void reload_keeping_selection();
    void load_keeping_selection(TkqSheet *held);
    // The sheet shown took the writer's words into a copy, which is held now.
    bool holds_copy_of_loaded(const TkqSheet *sheet) const;
    // An edit made on base, put into theirs, the text the sheet took from
    // another view meanwhile.
    static QString rebase_edit(const QString &base, const QString &mine, const QString &theirs);
    // Hands the editor's text to the sheet, rebased when another view changed
    // the sheet since this editor last showed its text, and tells the other
    // views of the sheet.
    void take_editor_text(TkqSheet *cur, const QString &content, int edited_pos);
    // The editor shows the sheet's text as it is now.
    bool editor_follows_sheet(const TkqSheet *cur);
    void tell_views_sharing(const TkqSheet *cur);

    void load_sheet(TkqSheet *sheet);
    void continue_search_navigation();
    void do_set_sheet(TkqSheet *sheet);
    void do_selected_sheets();
    void do_refresh_sheet(const QString &guid, bool focus_editor);
    void apply_placeholder_from_selection(QString &hint, bool &locked, bool &button);
    void request_host_relayout();
    void reset_margins_after_resize();
    void show_scrollbar_near_cursor();
    void make_temp_folder();
    QFont canvas_font() const;
    int measured_editor_width(int zero_count);
    bool editor_shown() const;
    bool findbar_or_strip_shown() const;
    bool in_placeholder_button(int x, int y) const;

    TkqRVEditor *m_editor = nullptr;
    QString m_search_guid;
    QList<TkqSearchRange> m_search_ranges;
    TkqStringArray m_search_texts;
    bool m_search_at_top = false;
    bool m_search_waiting_for_sheet = false;
    TkqFindReplacePanel *m_findpanel = nullptr;
    IkqEditorViewDelegate *m_delegate = nullptr;
    TkqRVEScrollBar *m_editor_scrollbar = nullptr;
    int m_last_height = 0;
    QStringList m_correct_suggests;
    TkqNotificationBar *m_notificationbar = nullptr;
    QString m_temp_path;
    // The user's name the idea page was last built with.
    QString m_tavlo_user_name;
    std::unique_ptr<IkqTavloPage> m_wb_tavlo;
    bool m_destroying = false;
    QHash<QString, QSize> m_preview_image_size_cache;
    QPointer<QWidget> m_form;
    bool m_in_main_form = false;
    bool m_editor_loading = false;
    bool m_keeping_selection = false;
    bool m_not_set_sheet_yet = true;
    QString m_loaded_sheet_guid;
    // The editor's change reports read the loaded guid on any thread.
    mutable QMutex m_loaded_guid_lock;
    int m_view_caret_pos = 0;
    int m_view_scroll_pos = 0;
    bool m_disable_ai = false;
    bool m_changing_sheet = false;
    TkqSheet *m_sheet = nullptr;
    // The sheet's text as the editor last showed it; it shares its data with
    // the sheet's text until another view changes that.
    QString m_shown_text;

    std::shared_ptr<IkqEditorDelegate> m_editor_delegate;
    std::unique_ptr<IkqFindReplacePanelDelegate> m_find_delegate;
    std::unique_ptr<IkqNotificationBarDelegate> m_strip_delegate;
    // Guards the closures queued to the main thread.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // ---- Menus, bound once by the host (editor_view_menus.cpp) ----
public:
    struct MenuState;
    MenuState &menu_state() const;

private:
    // Unbinds the menus when the view goes.
    void release_menus();
    // The picture thread's note of a local-folder sheet, set at each load.
    void note_image_sheet();
    void prepare_editor_menu();
    void editor_menu_closed();
    void apply_correction(int index);
    void save_image_as(TkqAttachmentItem *ctrl);
    mutable std::shared_ptr<MenuState> m_menu_state;
};
