#pragma once
// The library pane: the folder tree on the left, the sheet list at the
// right edge and, while a global search is open, the search page over
// both. It is the hub between its three children and the main panel: it
// answers the tree's and the list's delegates, handles the search's events
// and reports to its own delegate. While the user works elsewhere it dims
// itself with a translucent overlay that clears as soon as the pointer or a
// drag comes back.

#include "core/arrays.h"
#include "library_views/global_search_view.h"
#include "library_views/groups_view.h"
#include "library_views/sheets_view.h"
#include "ui/colors.h"
#include "ui/panels.h"

#include <QtWidgets/QWidget>

class TkqKitTimer;
class TkqSheet;

// The main panel's side of the pane. Every call is guarded: without a
// delegate the pane uses the defaults noted here.
class IkqLibraryViewDelegate
{
public:
    virtual ~IkqLibraryViewDelegate() = default;
    // True when the hit's sheet is now shown in the editor (false).
    virtual bool library_view_open_search_result(const QString &guid, const QList<TkqSearchRange> &ranges,
                                                 const QStringList &texts, bool at_top) = 0;
    virtual void library_view_cancel_search_navigation() = 0;
    // Whether the editor's sheet may change now (true).
    virtual bool library_view_prepare_to_set_sheet() = 0;
    virtual void library_view_focus_editor() = 0;
    // Screen coordinates.
    virtual void library_view_mouse_move(int screen_x, int screen_y) = 0;
    virtual void library_view_focus_changed() = 0;
    virtual void library_view_global_search_toggled() = 0;
    virtual void library_view_loaded() = 0;
    virtual void library_view_show_publishing_settings() = 0;
    // The editor's selected text (empty).
    virtual void library_view_get_selected_text(QString &text) = 0;
    // The loaded sheet's headings; their number (0).
    virtual int library_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions) = 0;
    virtual void library_view_nav_heading(qint32 item_no) = 0;
    // True while the editor loads a sheet (false).
    virtual bool library_view_editor_loading() = 0;
    virtual void library_view_format_sheet(const QString &guid) = 0;
    // The editor's width (half the main window's).
    virtual qint32 library_view_editor_width() = 0;
};

// The dimming overlay: paints the pane's colour at its alpha; a drag that
// enters it is reported and left alone, so that once the overlay hides the
// next move reaches the tree or the list below.
class TkqLibraryDimPanel : public TkqAlphaPanel
{
public:
    explicit TkqLibraryDimPanel(QWidget *owner);
    std::function<void()> on_drag_over;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
};

class TkqLibraryView : public QWidget, public IkqGroupsViewDelegate, public IkqSheetsViewDelegate
{
public:
    // Fully dimmed, of 255.
    static constexpr int kFullDimAlpha = 77;
    static constexpr int kFadeMs = 2000;
    static constexpr int kFadeTickMs = 25;
    static constexpr int kDimDelayMs = 1000;
    // Design pixels.
    static constexpr int kSheetsWidth = 261;
    static constexpr int kLeaveMargin = 10;

    // make_search builds the search view in place of the plain one (tests
    // record its menu there).
    using TkqMakeGlobalSearch = std::function<TkqGlobalSearchView *(QWidget *pane, QWidget *form)>;
    TkqLibraryView(QWidget *owner, QWidget *form, const TkqMakeGlobalSearch &make_search = {});
    ~TkqLibraryView() override;

    IkqLibraryViewDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqLibraryViewDelegate *value) { m_delegate = value; }

    TkqGroupsView *groups_view() const { return m_groups_view; }
    TkqSheetsView *sheets_view() const { return m_sheets_view; }
    TkqGlobalSearchView *global_search() const { return m_global_search; }
    TkqLibraryDimPanel *alpha_panel() const { return m_alpha_panel; }
    bool groups_loaded() const { return m_groups_loaded; }
    bool sheets_loaded() const { return m_sheets_loaded; }
    bool form_active() const { return m_form_active; }
    bool fading() const;
    bool global_search_shown() const;

    // ---- Owner operations ----
    void place_controls();
    // The pane's colour, which the overlay paints (the library background
    // unless set).
    void set_pane_color(TColor value);
    void theme_changed();
    void form_activate();
    void form_deactivate();
    void app_deactivate(bool closing);
    // The editor took the focus.
    void lost_focus();
    void become_normal();
    void start_loading_sheets();
    void end_loading_sheets();
    bool service_navigation_ready() const;

    // ---- The global search ----
    void search() { open_global_search(); }
    void open_global_search();
    // sender null: closing from code also forgets the query and the hits.
    void close_global_search(QObject *sender);
    void end_global_search(bool restore_list_sheet);
    void close_search() { end_global_search(true); }
    bool search_select_sheets(const TkqStringArray &guids);
    bool search_reveal(const QString &guid, const QList<TkqSearchRange> &ranges, const QStringList &texts, bool at_top);
    void search_merge(const TkqStringArray &guids);

    // ---- Commands of the main panel (library_pane_commands.cpp) ----
    // Most forward to one child; the folder and list commands that change
    // what the list shows close an open global search first. Predicates
    // answer false (0) without the child.
    bool process_key_press(int key);
    void app_activate();
    bool search_results_focused() const;
    bool can_select_all_search_results() const;
    void select_all_search_results();
    void lang_changed();
    void ppi_changed();
    void set_blurred(bool blurred);
    void set_groups_menu(QMenu *menu);
    void set_sheets_menu(QMenu *menu);
    // Sign-out: the search forgets its query, both children empty.
    void clear_groups_and_sheets();
    void reload_groups(bool reload_sheets);
    void reload_external_folders();
    void reload_sheets(const QString &select_sheets, bool for_search, bool focus_editor, bool keep_pos, bool animation,
                       bool keep_focus = false);
    void resort_sheets(bool visible_sel);
    void refresh_sheet(const QString &guid);
    void refresh_sheet_tags(bool reload_relations);
    void make_selected_visible();
    void escape();
    void downloading_start();
    void downloading_end();
    void uploading_start();
    void uploading_end();
    void sync_err();
    void sync_ok();
    // Folders.
    void new_group();
    void new_external_folder();
    void lock_group();
    bool unlock_groups_for_open_sheet(const TkqStringArray &group_guids);
    // format: "docx", "nivra", "jpg", "md", "pdf" or "txt".
    void export_groups(const QString &format);
    void show_intro();
    void group_overview();
    bool can_lock_folder();
    bool can_folder_overview();
    // Sheets.
    void new_sheet();
    void new_sheet_with_text(const QString &text);
    void prev_sheet();
    void next_sheet();
    bool has_seleted_sheet();
    bool can_trash_sheet();
    bool can_open_sheet();
    bool can_duplicate_sheet();
    bool can_create_desktop_shortcuts();
    bool can_sheet_info();
    bool can_history();
    bool can_fav();
    bool can_unfav();
    bool can_pin();
    bool can_unpin();
    // With the search shown: two or more selected hits, every one in an
    // existing folder that is neither in the Trash nor locked.
    bool can_merge_sheets();
    static bool hits_can_merge(const TkqStringArray &guids);
    bool can_tag_selected_sheets();
    bool selected_sheets_have_tags();
    int selected_tag_state(const QString &tag_guid);
    // Always a dictionary of its own (empty without the list).
    QHash<QString, int> selected_tag_states();
    void begin_menu_update();
    void end_menu_update();
    void del_sheet();
    void export_sheets(const QString &format);
    void duplicate_sheet();
    void create_desktop_shortcuts();
    void fav();
    void unfav();
    void pin();
    void unpin();
    void toggle_tag_for_selected_sheets(const QString &tag_guid);
    void clear_tags_from_selected_sheets();
    void manage_tags();
    // With the search shown: merges the selected hits.
    void merge_sheets();
    void publishing();
    void import_nivra();
    void import_txt();
    void import_md();
    void check_for_openfiles(const QString &filenames);
    bool sheet_list_focused() const;
    void sel_all_sheets();
    void statistics();
    void update_statistics();
    void sheet_info();
    void history();
    void open_sheet_in_window();
    // Text commands: the search's query field when the search is shown and
    // the field has the focus, otherwise the tree's search box.
    bool has_focused_edit() const;
    bool can_copy() const;
    bool can_paste() const;
    bool can_undo() const;
    bool can_redo() const;
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void del();
    void sel_all();
    // Tests: every forwarded command is appended as "<child>:<command>"
    // ("tree", "list", "search") while a list is set.
    void set_command_trace(QStringList *trace) { m_command_trace = trace; }

    // ---- Dimming steps (the timer and the delayed call run them) ----
    void dim_animated();
    void dim_timer_tick();
    void undim_now();
    void pass_pointer_on();

    // ---- IkqGroupsViewDelegate ----
    void groups_view_open_global_search() override;
    bool groups_view_prepare_to_set_sheet() override;
    void groups_view_mouse_move(int screen_x, int screen_y) override;
    void groups_view_new_sheet() override;
    void groups_view_import_nivra_files(const TkqStringArray &files, const QString &to_group) override;
    bool groups_view_dragging_sheets_can_be_moved() override;
    void groups_view_dropping_sheets(TkqStringArray &guids) override;
    void groups_view_focus_changed() override;
    void groups_view_loaded() override;
    void groups_view_escape() override;
    void groups_view_export_groups(const TkqStringArray &groups, bool with_subgroups, const QString &target_root,
                                   const QString &format) override;

    // ---- IkqSheetsViewDelegate ----
    bool sheets_view_prepare_to_set_sheet() override;
    void sheets_view_focus_editor() override;
    void sheets_view_mouse_move(int screen_x, int screen_y) override;
    void sheets_view_dragend() override;
    void sheets_view_loaded() override;
    void sheets_view_cancel_dimming() override;
    void sheets_view_focus_changed() override;
    void sheets_view_add_publishing_account() override;
    void sheets_view_unlock_group() override;
    void sheets_view_no_publishing_account() override;
    void sheets_view_get_selected_text(QString &text) override;
    int sheets_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions) override;
    void sheets_view_nav_heading(qint32 heading) override;
    bool sheets_view_editor_loading() override;
    bool sheets_view_global_search_shown() override;
    void sheets_view_format_sheet(const QString &guid) override;
    qint32 sheets_view_editor_width() override;

protected:
    // The pointer in screen coordinates (tests put it where they need).
    virtual QPoint cursor_screen_pos() const;
    void resizeEvent(QResizeEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int scaled(int px) const;
    bool prepare_to_set_sheet();
    void show_dim(bool animated);
    void undim_and_rearm();
    void arm();
    void cancel_armed();
    bool child_has_focus() const;
    void connect_search_events();
    void pointer_left();

    TkqGroupsView *m_groups_view = nullptr;
    TkqSheetsView *m_sheets_view = nullptr;
    TkqGlobalSearchView *m_global_search = nullptr;
    IkqLibraryViewDelegate *m_delegate = nullptr;
    bool m_groups_loaded = false;
    bool m_sheets_loaded = false;
    QWidget *m_form = nullptr;
    bool m_form_active = true;
    TkqLibraryDimPanel *m_alpha_panel = nullptr;
    TkqKitTimer *m_animation_timer = nullptr;
    uint64_t m_animation_start_tc = 0;
    int m_last_height = 0;
    bool m_hold_editor = false;
    TColor m_color;
    QStringList *m_command_trace = nullptr;
    // Closes an open search first when close_first; records the command.
    void pane_command(const char *child, const char *command, bool close_first);
    bool query_field_focused() const;
};
