#pragma once
// The folder tree at the top of the library pane: the "New Sheet" button,
// the library's own rows (Search, All, Tavlo, Tags with one row per tag,
// Favorites, the guide, Trash), the Inbox with the user's folders nested to
// any depth, and the local folders mounted into the library. It owns no
// folder data: its rows are rebuilt from the folder model and the local
// folders whenever they change. It keeps the selection of rows, hands it to
// the sheet model and persists selection and expansion through the models.
// Folders are moved by dragging, sheets from the sheet list and files from
// other programs are dropped onto rows.
//
// Main thread only.

#include "core/arrays.h"
#include "library_views/edit_group_form.h"
#include "ui/base_view.h"
#include "ui/images.h"
#include "ui/search_panel.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QDrag;
class QMenu;
class QMimeData;
class TkqKitTimer;
class TkqKitWait;
class TkqGroup;

// What the folder tree asks of the library pane. Every call is skipped when
// no pane is set.
class IkqGroupsViewDelegate
{
public:
    virtual ~IkqGroupsViewDelegate() = default;
    virtual void groups_view_open_global_search() = 0;
    // Whether the sheet shown in the editor may change now.
    virtual bool groups_view_prepare_to_set_sheet() = 0;
    // The pointer moved over the top of the tree (screen coordinates).
    virtual void groups_view_mouse_move(int screen_x, int screen_y) = 0;
    virtual void groups_view_new_sheet() = 0;
    virtual void groups_view_import_nivra_files(const TkqStringArray &files, const QString &to_group) = 0;
    virtual bool groups_view_dragging_sheets_can_be_moved() = 0;
    virtual void groups_view_dropping_sheets(TkqStringArray &guids) = 0;
    virtual void groups_view_focus_changed() = 0;
    // The first rebuild finished.
    virtual void groups_view_loaded() = 0;
    // A click changed the folder selection.
    virtual void groups_view_escape() = 0;
    virtual void groups_view_export_groups(const TkqStringArray &groups, bool with_subgroups,
                                           const QString &target_root, const QString &format) = 0;
};

// One row of the tree.
struct TkqGroupsViewGroup {
    QString guid;
    QString title;
    int image_index = -1;
    int level = 0;
    int section = 0;
    bool expanded = false;
    QRect rect;
    bool rect_valid = false;
    QRect expflag_rect;
    TkqGroupsViewGroup *parent = nullptr;
    // Child rows in order; null for a leaf.
    std::unique_ptr<QList<TkqGroupsViewGroup *>> sub_folders;
    // -1 for a button row.
    int f_type = 0;
    bool locked = false;
    bool unlocked = true;
    QString tag_color;

    bool real_locked() const { return locked && !unlocked; }
    bool has_children() const { return sub_folders && !sub_folders->isEmpty(); }
};
using PTkqGroupsViewGroup = TkqGroupsViewGroup *;

// The pure steps of the tree's geometry, drop places and animation, in
// device-independent form so that they can be checked alone.
namespace groups_view_geometry {

// One painted row as the drop-place search sees it, in display order.
struct DropRow {
    QString key;
    int top = 0;
    // top + row height.
    int bottom = 0;
    int level = 0;
    int section = 0;
    // Index of the parent row in the same table, -1 at section level.
    int parent = -1;
    bool button = false;
};

// Where a folder dragged to (x, y) would land. into >= 0: dropped onto that
// row. Otherwise a line between above and below (either may be -1) at
// line_y and level, with the new parent and the predecessor among its
// children (-1 for none: top level, or first child). valid false: refused
// by the geometry (the view adds the checks that need the model).
struct DropPlace {
    int into = -1;
    int above = -1;
    int below = -1;
    int line_y = -1;
    int level = -1;
    int parent = -1;
    int predecessor = -1;
    bool valid = false;
};

// scale maps a design length to pixels.
DropPlace folder_drop_place(const QList<DropRow> &rows, int x, int y, const std::function<int(int)> &scale);
// The level of a drop line between rows of levels a and b (0 when absent).
int drop_line_level(int a, int b, int x, const std::function<int(int)> &scale);
// The animation's ratio at elapsed ms: 1 when done or not a number.
double animation_ratio(double elapsed_ms, double duration_ms);
// Where the row after an expanding subtree lies: from f (just below the
// toggled row) towards y, rounded half to even.
int expanding_top(int f, int y, double ratio);
// Where it lies while collapsing: from where it was (old_top) up to y.
int collapsing_top(int y, int old_top, double ratio);

} // namespace groups_view_geometry

class TkqGroupsView : public TkqBaseView, public IkqSearchPanelDelegate, public IkqEditGroupFormDelegate
{
public:
    // The internal drag type of folder rows; its data is the process id.
    static QString groups_mime_type();

    TkqGroupsView(QWidget *owner, QWidget *form);
    ~TkqGroupsView() override;

    IkqGroupsViewDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqGroupsViewDelegate *value) { m_delegate = value; }
    bool dragging_started() const { return m_dragging_started; }
    bool animating() const { return m_animation_type != 0; }

    // ---- Rows and selection ----
    void reload_groups(bool reload_sheets);
    void reload_external_folders();
    void clear();
    void add_section();
    void add_button(int section, int img_idx, const QString &guid, const QString &title);
    PTkqGroupsViewGroup add_group(int section, int img_idx, PTkqGroupsViewGroup parent, const QString &guid,
                                  const QString &title, bool selected, bool expanded, bool locked, bool unlocked);
    void make_group_visible(PTkqGroupsViewGroup group);
    void make_selected_group_visible();
    void search();
    void show_fav();
    void show_intro();
    void lang_changed();
    void app_activate() {}
    void app_deactivate();
    void form_activate() {}
    void form_deactivate() {}
    bool has_focused_edit() const;
    bool can_undo() const;
    bool can_redo() const;
    bool can_copy() const;
    bool can_paste() const;
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void del();
    void sel_all();
    void downloading_start();
    void downloading_end();
    void uploading_start();
    void uploading_end();
    void sync_err();
    void sync_ok();
    // The targets of a folder command (also highlighted while a menu shows).
    TkqStringArray selected_groups(bool from_menu);
    // Applies the selection to the sheet model (manually: the user chose).
    void apply_selection(bool manually);
    // Waits until the next rebuild, or fails after timeout_ms (the reload
    // never came).
    bool wait_for_reload(int timeout_ms = 10000);
    void set_should_select_external_folder(const QString &key) { m_should_select_external_folder = key; }

    // ---- Mouse and drag and drop ----
    void escape();
    void sheets_dragend();
    // The tree's own drag ended (the drag loop returned).
    void end_folder_drag();
    bool is_movable_folder(PTkqGroupsViewGroup row) const;
    PTkqGroupsViewGroup row_at(int x, int y) const;
    // The drop place a folder drag at (x, y) has now (after a paint).
    groups_view_geometry::DropPlace folder_drop_at(int x, int y, QList<PTkqGroupsViewGroup> *table = nullptr) const;

    // ---- Folder commands (groups_commands.cpp) ----
    // Each acts on the targets: with from_menu the right-clicked row (or the
    // selection holding it), otherwise the selection.
    // A new folder under the first selected row (none: top level).
    void new_group();
    void new_sibling_group(bool from_menu);
    void new_sub_group(bool from_menu);
    // The inline folder editor on the row (the first target without one).
    void edit_group(PTkqGroupsViewGroup row = nullptr);
    // sort_type: 0 manual (default for a local folder), 1 title, 2
    // modification date, 3 creation date.
    void sort_group(PTkqGroupsViewGroup row, int sort_type);
    void trash_groups(bool from_menu);
    // Hides Favorites or the guide.
    void hide_group(bool from_menu);
    void empty_trash(bool from_menu);
    void put_back_groups(bool from_menu);
    void erase_groups(bool from_menu);
    bool can_folder_overview(bool from_menu = false);
    void group_overview(bool from_menu = false);
    // format: "jpg", "pdf", "docx", "md", "txt" or "nivra".
    void group_export(const QString &format, bool from_menu = false);
    // Whether one target may be handed to the AI-app connection settings.
    bool can_allow_ai_access(bool from_menu);
    void allow_ai_access(bool from_menu);
    void rename_tag(bool from_menu);
    // The colour picker opens at the pointer (screen coordinates).
    void change_tag_color(bool from_menu, const QPoint &screen_pointer);
    void delete_tags(bool from_menu);
    void manage_tags();

    // ---- The folder lock (groups_lock.cpp) ----
    bool can_lock(bool from_menu = false);
    void lock(bool from_menu = false);
    void unlock(bool from_menu = false);
    // A double click on a locked row.
    void unlock_group(PTkqGroupsViewGroup row);
    // A sheet in these folders is about to open: true when none is locked
    // or the password was given.
    bool unlock_groups_for_open_sheet(const TkqStringArray &group_guids);
    void remove_lock(bool from_menu);
    // Asks for the folder password and checks it.
    bool verify_folder_password();
    // The forgotten-password path of the password prompt.
    void forgot_folder_password();

    // ---- Local folders (groups_local_folders.cpp) ----
    void new_external_folder();
    void remove_external_folder(bool from_menu);
    void show_external_folder_in_file_manager(bool from_menu);
    PTkqGroupsViewGroup editing_group() const { return m_editing_group; }

    // ---- The context menu (groups_menu.cpp) ----
    // Binds the main window's folder menu by its positions: inserts the
    // AI-app item, appends the tag items, sets captions and commands.
    // Binding again frees only the items the tree made.
    void set_groups_menu(QMenu *menu);
    QMenu *groups_menu() const { return m_menu; }
    // Captions from the current UI texts.
    void caption_groups_menu();
    // The menu's popup and close: what to show for the targets; the
    // outline goes when it closes (the chosen command runs after that and
    // takes the targets again).
    void on_menu_popup();
    void on_menu_closed();
    bool draw_apply() const { return m_draw_apply; }
    int normal_menu_count() const;
    const TkqStringArray &tag_menu_group_guids() const { return m_tag_menu_group_guids; }

    // ---- State, for the pane and tests ----
    const QList<PTkqGroupsViewGroup> &rows() const { return m_groups; }
    int section_count() const { return int(m_sections.size()); }
    PTkqGroupsViewGroup row(const QString &key) const;
    // Selected keys in display order.
    TkqStringArray selected_in_order() const;
    bool is_selected(const QString &key) const { return m_selected_groups.contains(key); }
    bool is_applied(const QString &key) const { return m_apply_groups.contains(key); }
    const TkqStringArray &prior_selected() const { return m_prior_selected_groups; }
    PTkqGroupsViewGroup mouseover_group() const { return m_mouseover_group; }
    PTkqGroupsViewGroup mousedown_group() const { return m_mousedown_group; }
    PTkqGroupsViewGroup dragging_over_group() const { return m_dragging_over_group; }
    int dragging_over_y() const { return m_dragging_over_y; }
    int dragging_over_level() const { return m_dragging_over_level; }
    QStringList dragging_groups() const { return m_dragging_groups.keys(); }
    bool reloaded() const { return m_reloaded; }
    TkqSearchPanel *search_panel() const { return m_search_panel; }
    bool show_downloading() const { return m_show_downloading; }
    bool show_uploading() const { return m_show_uploading; }
    bool show_download_err() const { return m_show_download_err; }
    // The name of the sync picture the All row shows ("" for none).
    QString sync_picture_name() const;
    int animation_type() const { return m_animation_type; }
    double animation_ratio() const { return m_animation_ratio; }
    PTkqGroupsViewGroup animation_group() const { return m_animation_group; }
    void set_draw_apply(bool value)
    {
        m_draw_apply = value;
        update();
    }
    // The timers' ticks, run now.
    void animation_tick();
    void drag_scroll_tick();
    // Starts the expand or collapse animation of a row just toggled.
    void start_animation(PTkqGroupsViewGroup group);

    // ---- IkqSearchPanelDelegate ----
    void search_changed(const QString &text) override;
    void search_cleared() override;
    void search_escape() override;
    void search_focus_changed() override;
    // ---- IkqEditGroupFormDelegate ----
    int get_bottom_limit() override;
    void group_edited(const QString &group_guid, const QString &name, const QString &icon_name) override;
    void edit_cancelled() override;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    int measure_content() override;
    void layout_content() override;
    void apply_theme() override;
    void apply_ppi() override;
    void double_click() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void view_scrolled() override;
    int wheel_step() override { return scale(90); }

    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Pop-ups and the drag loop go through these so that tests never block.
    virtual void popup_context_menu(const QPoint &screen_pos);
    virtual void run_folder_drag(QDrag *drag);

private:
    friend class TkqGroupsViewTestAccess;

    // Rows.
    void remove_group(PTkqGroupsViewGroup row);
    void remove_all_rows();
    void remove_section_rows(int section);
    void forget_row(PTkqGroupsViewGroup row);
    void build_model_rows(TkqGroup *node, int section, PTkqGroupsViewGroup parent);
    // The local-folder section; the first root folder's row.
    PTkqGroupsViewGroup build_external_rows();
    void select_alone(PTkqGroupsViewGroup row);
    void remember_selection();
    void restore_selection();
    bool selection_changed() const;
    PTkqGroupsViewGroup first_selected() const;
    void show_search_panel();
    void hide_search_panel();
    void focus_search_panel();
    bool search_panel_visible() const;
    // Every ancestor is expanded and not locked shut.
    static bool row_shown(PTkqGroupsViewGroup row);

    // Painting.
    void paint_row(PTkqGroupsViewGroup row, int &y, bool hidden);
    void invalidate_descendants(PTkqGroupsViewGroup row);
    void load_pictures();
    QPixmap lock_picture() const;

    // Input.
    void selection_gesture(PTkqGroupsViewGroup row, bool ctrl, bool shift);
    void toggle_expanded(PTkqGroupsViewGroup row);
    void begin_folder_drag(PTkqGroupsViewGroup row);
    void reset_drop_state();
    bool accepts_sheets(PTkqGroupsViewGroup row) const;
    bool accepts_files(PTkqGroupsViewGroup row) const;
    bool own_folder_drag(const QMimeData *data) const;
    // The folder drop at p (its place and the rows it indexes) and whether
    // the model allows it; fills parent and position for the move.
    bool folder_drop_allowed(const QPoint &p, groups_view_geometry::DropPlace &place, QList<PTkqGroupsViewGroup> &table,
                             PTkqGroupsViewGroup *parent, int *position) const;
    void update_drag_scroll(int y);

    IkqGroupsViewDelegate *m_delegate = nullptr;
    TkqImageArray m_images;
    TkqImageArray m_flag_images;
    QList<QList<PTkqGroupsViewGroup>> m_sections;
    QList<PTkqGroupsViewGroup> m_groups;
    QHash<QString, PTkqGroupsViewGroup> m_selected_groups;
    TkqStringArray m_prior_selected_groups;
    QHash<QString, int> m_apply_groups;
    QHash<QString, int> m_dragging_groups;
    PTkqGroupsViewGroup m_mousedown_group = nullptr;
    PTkqGroupsViewGroup m_mouseover_group = nullptr;
    PTkqGroupsViewGroup m_last_sel_group = nullptr;
    PTkqGroupsViewGroup m_right_click_group = nullptr;
    PTkqGroupsViewGroup m_editing_group = nullptr;
    QFont m_font;
    bool m_dblclick = false;
    bool m_draw_apply = false;
    // The items were just decided for the popup under way: its own popup
    // signal need not decide them again.
    bool m_menu_decided = false;
    bool m_reloaded = false;
    TkqSearchPanel *m_search_panel = nullptr;
    bool m_show_downloading = true;
    bool m_show_uploading = false;
    bool m_show_download_err = false;
    QString m_should_select_external_folder;

    int m_animation_type = 0;
    PTkqGroupsViewGroup m_animation_group = nullptr;
    PTkqGroupsViewGroup m_animation_next_group = nullptr;
    int m_animation_next_group_top = -1;
    quint64 m_animation_start_time = 0;
    double m_animation_ratio = 0;
    int m_animation_duration = 0;
    TkqKitTimer *m_timer = nullptr;
    TkqKitTimer *m_scrollbar_timer = nullptr;

    TkqKitTimer *m_dragging_scroll_timer = nullptr;
    TColor m_dragging_separator_color = 0;
    int m_dragging_over_y = -1;
    PTkqGroupsViewGroup m_dragging_over_group = nullptr;
    PTkqGroupsViewGroup m_dragging_over_group1 = nullptr;
    PTkqGroupsViewGroup m_dragging_over_group2 = nullptr;
    int m_dragging_over_level = -1;
    // Where the pointer was at the last drag-over, for the scroll ticks.
    int m_drag_pointer_y = -1;
    QPoint m_mousedown_pos{-100, -100};
    bool m_dragging_started = false;
    bool m_dragging_should_not_start = false;

    QMenu *m_menu = nullptr;
    // The bound menu's items by role (groups_menu.cpp).
    struct TkqGroupsMenuItems;
    std::shared_ptr<TkqGroupsMenuItems> m_menu_items;
    TkqStringArray m_tag_menu_group_guids;
    // ---- Folder commands ----
    void create_group(const QString &parent_key);
    void create_external_subfolder(const QString &folder_key);
    void edit_external_folder_row(PTkqGroupsViewGroup row);
    void external_folder_edited(const QString &key, const QString &title);
    // Locks the keys (opened ones closed again, the others on the server).
    void lock_groups(const TkqStringArray &keys);
    // The targets without those inside other targets, locked ones and keys
    // of no folder.
    TkqStringArray folder_targets(bool from_menu);
    // The editing row's state begins; the rectangle the editor covers.
    QRect begin_row_edit(PTkqGroupsViewGroup row);
    // The tag rows among the targets, without their prefix.
    TkqStringArray tag_targets(bool from_menu);
    // Runs proc once the model's next load has been applied and the tree
    // rebuilt, unless the tree is gone by then.
    void after_groups_loaded(std::function<void()> proc);
    // Runs proc after the next rebuild of the local-folder section (dropped
    // when none comes within a while).
    void after_external_rebuild(std::function<void()> proc);
    void run_after_external_rebuild();
    QList<QPair<uint64_t, std::function<void()>>> m_after_external_rebuild;
    // The folder the export picker opens in.
    QString m_export_folder;
    QString m_export_format;
    bool m_export_has_subgroup = false;
    QString m_tag_color_guid;
    // The wait for a rebuild under way, woken by the rebuild.
    TkqKitWait *m_reload_wait = nullptr;
    // Inside a rebuild: removed rows repaint nothing one by one.
    int m_updating_rows = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
