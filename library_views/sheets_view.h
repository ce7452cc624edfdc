#pragma once
// The sheet list of the library pane: the narrow column of cards between
// the folder tree and the editor. It shows the sheets the sheet model lists
// for the tree's selection, in the model's order (it never sorts or
// filters), keeps its own selection of rows and hands it back to the model,
// which makes the editor load the sheet. Cards grow under the pointer, the
// list animates when one sheet comes or goes, rows are reordered by
// dragging inside a manually ordered folder, and files dropped from other
// programs are imported. It hosts the sheet information panel and answers
// it through IkqSheetInfoPanel.
//
// Main thread only.

#include "core/arrays.h"
#include "export/export.h"
#include "library/search_range.h"
#include "library/sheet.h"
#include "library_views/sheet_info_panel.h"
#include "ui/base_view.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QAction;
class QDrag;
class QMenu;
class QMimeData;
class TkqKitTimer;
class TkqProgressBar;
class TkqCloseButton;

// What the sheet list asks of the library pane. Every call is skipped when
// no pane is set (see the view for what it assumes then).
class IkqSheetsViewDelegate
{
public:
    virtual ~IkqSheetsViewDelegate() = default;
    // Whether the sheet shown in the editor may change now (the pane lets
    // the editor save first).
    virtual bool sheets_view_prepare_to_set_sheet() = 0;
    virtual void sheets_view_focus_editor() = 0;
    // The pointer moved over the list (screen coordinates).
    virtual void sheets_view_mouse_move(int screen_x, int screen_y) = 0;
    virtual void sheets_view_dragend() = 0;
    // The first reload finished.
    virtual void sheets_view_loaded() = 0;
    virtual void sheets_view_cancel_dimming() = 0;
    virtual void sheets_view_focus_changed() = 0;
    virtual void sheets_view_add_publishing_account() = 0;
    // The placeholder card of a locked folder was clicked.
    virtual void sheets_view_unlock_group() = 0;
    virtual void sheets_view_no_publishing_account() = 0;
    virtual void sheets_view_get_selected_text(QString &text) = 0;
    virtual int sheets_view_get_headings(TkqStringArray &lines, TkqIntegerArray &positions) = 0;
    virtual void sheets_view_nav_heading(qint32 heading) = 0;
    virtual bool sheets_view_editor_loading() = 0;
    // The global search covers the pane: commands act on its hits.
    virtual bool sheets_view_global_search_shown() = 0;
    virtual void sheets_view_format_sheet(const QString &sheet_guid) = 0;
    virtual qint32 sheets_view_editor_width() = 0;
};

// The tag hover pop-up, shared by every view that shows tag dots. It
// belongs to the last owner that showed it; a hide from another owner is
// ignored. Until one is registered nothing shows.
class IkqTagHoverPopup
{
public:
    virtual ~IkqTagHoverPopup() = default;
    virtual void show_for_owner(const void *owner, const QRect &screen_rect, const TkqStringArray &tag_guids) = 0;
    virtual void hide_for_owner(const void *owner) = 0;
};
IkqTagHoverPopup *tag_hover_popup();
// The caller keeps the pop-up alive until it registers null again.
void set_tag_hover_popup(IkqTagHoverPopup *popup);

// One card of the list.
struct TkqSheetsViewSheet {
    QString guid;
    // Owned copy of the model's summary, taken when first asked for
    // (TkqSheetsView::row_summary); null when the model has none.
    std::unique_ptr<TkqSheetSummary> summary;
    bool summary_taken = false;
    bool empty = false;
    bool fav = false;
    bool pin = false;
    bool content_ready = false;
    TDateTime create_date = 0;
    TDateTime update_date = 0;
    qint32 rank = 0;
    QRect rect;
    bool rect_valid = false;
    qint32 inflating = 0;
    qint64 inflating_start = 0;
    qint32 deflating = 0;
    qint64 deflating_start = 0;
    bool show_buttons = false;
    bool is_markdown = false;
    TkqStringArray tag_guids;
    QRect tag_rect;
};
using PTkqSheetsViewSheet = TkqSheetsViewSheet *;

// The sheets a command applies to, resolved without loading their texts:
// the model's objects where it lists them, the rest read from the database
// in one call. Local-folder sheets are only found in the model.
class TkqAppliedSheets
{
public:
    explicit TkqAppliedSheets(const TkqStringArray &sheet_guids);
    TkqSheet *sheet(const QString &guid) const;

private:
    TkqSheetDict m_read;
};

// The card and list geometry in design pixels, and the pure steps of the
// hover and list animations (kept apart so that they can be checked alone).
namespace sheets_view_geometry {
inline constexpr int kCardWidth = 243;
inline constexpr int kCardHeight = 122;
inline constexpr int kFirstRowTop = 7;
inline constexpr int kFooterHeight = 18;
// The hover step at elapsed ms: 5 below 40, then 4, 3, 2, 1 from 40, 80,
// 120, 160; 0 above 199 (the animation is over).
int hover_step(qint64 elapsed_ms, int current);
// Card size and corner radius of a hover step (inflating or deflating).
QSize inflate_size(int step);
int inflate_radius(int step);
QSize deflate_size(int step);
int deflate_radius(int step);
// The list animation a reload makes: 0 none, 1 one row added, 2 one row
// removed; named_guid is the added row, or the row that moved into the
// removed one's place (empty when the last row went).
int detect_list_animation(const TkqStringArray &old_order, const TkqStringArray &new_order, QString &named_guid);
// Where a drop at y lands: the index of the first row whose span from its
// top - slack to its bottom holds y, + 1 when y is at or below its middle;
// -1 when no row spans it. Rows are (top, bottom) in one coordinate system.
int drop_index(const QList<QPair<int, int>> &rows, int y, int slack);
// The colour of a tag's "#RRGGBB" text; a pair that does not read gives
// 142, 142, 147 for red, green and blue.
QColor tag_color_from_hex(const QString &text);
} // namespace sheets_view_geometry

// One queued export job of the sheet list: its files are written one at a
// time, each after the writer reported the previous one.
struct TkqExportQueueItem {
    // Sheet guids still to export, in order.
    TkqStringArray sheets;
    // Folder the files go to, with a trailing "/".
    QString target;
    // Folder shown when every job is done.
    QString task_target;
    // "pdf", "docx", "md" or "txt".
    QString format;
    // All the sheets go into one file.
    bool merged_export = false;
    // Guids whose file was not written.
    TkqStringArray failed;
    // The next counter to try for a file name already taken, by name
    // without extension (so that many equal titles do not probe from 1).
    QHash<QString, int> next_counter;
};

struct TkqPublishingAccount;

class TkqSheetsView : public TkqBaseView, public IkqSheetInfoPanel, public IkqExportDelegate
{
public:
    // The internal drag type; its data is the process id, so a drag from
    // another program carrying the same type is ignored.
    static QString sheets_mime_type();
    // Whether dragged data is a row drag of this process (what the folder
    // tree asks before it takes dropped rows).
    static bool carries_own_rows(const QMimeData *data);

    TkqSheetsView(QWidget *owner, QWidget *form);
    ~TkqSheetsView() override;

    IkqSheetsViewDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqSheetsViewDelegate *value) { m_delegate = value; }
    bool animating() const { return m_animation_type >= 1; }
    bool dragging_started() const { return m_dragging_started; }
    bool creating_sheet() const { return m_newing_sheet; }

    // ---- Rows, loading and selection ----
    // keep_focus: a reload the window did not ask for (the local service
    // wrote a sheet) leaves the keyboard focus where it is.
    void reload_sheets(const QString &select_sheets, bool for_search, bool focus_editor, bool keep_pos, bool animation,
                       bool keep_focus = false);
    void resort_sheets(bool visible_sel);
    void clear();
    void make_item_visible(PTkqSheetsViewSheet item);
    void make_selected_item_visible();
    bool has_seleted_sheet() const;
    void form_activate();
    void form_deactivate();
    void app_activate() {}
    void app_deactivate();
    void lang_changed();

    // The guids a command applies to; also marks them as the rows the
    // command's frame is drawn around.
    TkqStringArray selected_guids(bool from_menu);
    // Hands the selection to the model; true when it switched away from the
    // Tavlo node.
    bool apply_selection(bool force_refresh, bool skip_prepare);
    bool may_change_sheet();
    std::shared_ptr<TkqAppliedSheets> applied_sheets_for(const TkqStringArray &guids);
    void begin_menu_update();
    void end_menu_update();
    PTkqSheetsViewSheet row_at(int x, int y) const;
    PTkqSheetsViewSheet tag_row_at(int x, int y) const;
    int index_of_guid(const QString &guid) const;
    int row_height(PTkqSheetsViewSheet row) const;
    QString neighbour_guid(const TkqStringArray &guids) const;
    static QString tag_guid_from_hint(const QString &hint);
    // Whether a select_sheets text names the guid. Guids match as a
    // substring; a local-folder key must end at a line break, a comma or the
    // end of the text, so that "x.md.nivra" does not also select "x.md".
    static bool select_text_names(const QString &select_sheets, const QString &guid);
    // A card's creation date: the default locale's short date, local time.
    static QString card_date_text(TDateTime value);

    // ---- Commands that later work fills ----
    bool pins_available(bool search_shown) const;
    void next_sheet();
    void prev_sheet();
    void first_sheet();
    void last_sheet();
    void escape();
    bool dragging_sheets_can_be_moved() const;
    TkqStringArray dropping_sheets() const;
    void new_sheet();
    void refresh_sheets_fav(const QString &sheet_guid);
    void show_info_panel(const QString &sheet_guid);
    void import_nivra_sheets(const QStringList &files, const QString &group_guid, int pos);
    void import_open_files();
    void set_open_files(const QStringList &files) { m_openfiles = files; }
    void refresh_sheet(const QString &sheet_guid);
    // ---- Files and creation (sheets_view_export.cpp, sheets_view_import.cpp,
    // sheets_view_shortcuts.cpp, sheets_view_create.cpp, sheets_view_refresh.cpp) ----
    void publish_to_wordpress(const TkqStringArray &sheet_guids, const TkqPublishingAccount &account);
    bool exporting() const { return m_exporting_queue_item != nullptr; }
    // The strip at the foot of the list that shows how far the running
    // imports are; nullptr until the first import, hidden between them.
    TkqProgressBar *import_progress() const { return m_import_progress; }
    // The X beside the strip: stops the running imports; nothing of them
    // comes into the library.
    TkqCloseButton *import_cancel() const { return m_import_cancel; }
    void cancel_imports();
    int queued_export_jobs();
    void import_nivra();
    void import_md();
    void import_txt();
    // Files handed over at start or by another instance, joined with
    // join_open_file_names; imported once the list has loaded.
    void check_for_openfiles(const QString &filenames);
    // At most five at a time; local-folder, guide and trashed sheets never.
    void create_desktop_shortcuts();
    void create_shortcuts(bool from_menu);
    bool sheets_allow_shortcuts(const TkqStringArray &guids);
    bool create_desktop_shortcut(TkqSheet *sheet);
    void new_sheet_with_text(const QString &text);
    void merge_sheets();
    void merge_selected_sheets(bool from_menu);
    void refresh_sheets_fav(const TkqStringArray &sheets_guid);
    void refresh_sheets_pin(const TkqStringArray &sheets_guid);
    void refresh_sheet_tags(bool reload_relations);
    void update_statistics();
    // Up and Down while the list has the focus; true when taken.
    bool process_key_press(int key);
    void sel_all();
    // Toggles the information panel of the single selected sheet.
    void sheet_info();
    // The context menu's "Sheet Info": that row alone, its panel shown.
    void show_sheet_info_from_menu(const TkqStringArray &menu_guids);
    // Guids whose content changed since the last selection change.
    const QStringList &updated_sheets() const { return m_updated_sheets; }
    // ---- Tags of the selected sheets (sheets_view_tags.cpp) ----
    // Every sheet is found and may carry tags: no local-folder, guide or
    // trashed sheet; false for none.
    bool sheets_can_carry_tags(const TkqStringArray &guids);
    bool can_tag_selected_sheets();
    int selected_tag_state(const QString &tag_guid);
    QHash<QString, int> selected_tag_states();
    bool selected_sheets_have_tags();
    void toggle_tag_for_selected_sheets(const QString &tag_guid);
    void clear_tags_from_selected_sheets();
    void manage_tags();
    // The context menu's tag part for its sheets: takes the copy the tag
    // items act on, fills the Tags submenu and shows "Clear Tags" when a
    // sheet has a tag. False (nothing shown) when the sheets cannot carry
    // tags or the editor is loading.
    bool prepare_tag_menu(const TkqStringArray &guids);
    void fill_tags_menu(const TkqStringArray &guids);
    QMenu *tags_menu() const { return m_menu_tags; }
    QAction *clear_tags_item() const { return m_menu_clear_tags; }
    void on_menu_tag(QAction *item);
    void on_menu_clear_tags();
    void on_menu_manage_tags();
    // ---- The context menu (sheets_menu.cpp) ----
    // Binds the main window's sheet menu by its positions: inserts the tag
    // items, sets captions, pictures and click handlers. Binding again
    // frees only the items the list made.
    void set_sheets_menu(QMenu *menu);
    QMenu *sheets_menu() const { return m_menu; }
    // The menu's popup and close: what to show for the menu's sheets; the
    // frames around them go when it closes (the clicked item's handler runs
    // after that and takes the sheets again).
    void on_menu_popup();
    void on_menu_closed();
    bool draw_apply() const { return m_draw_apply; }
    const TkqStringArray &tag_menu_sheet_guids() const { return m_tag_menu_sheet_guids; }

    // What the pane hands on to the sheet commands; recorded like the
    // calls above ("export_groups:...", "merge_into:<target>:<guids>", ...).
    void import_nivra_files(const TkqStringArray &files, const QString &to_group);
    void export_groups(const TkqStringArray &groups, bool with_subgroups, const QString &target_root,
                       const QString &format);
    void export_sheet_guids(const TkqStringArray &guids, const QString &format);
    void open_sheets_in_window(const TkqStringArray &guids, const QList<TkqSearchRange> &ranges,
                               const QStringList &texts);
    // The new sheet's guid; empty when none was made.
    QString merge_sheets_into(const TkqStringArray &guids, const QString &target_group, TkqSheet *reference);
    void selection_statistics_changed();
    // Calls that the sheet commands received, in order, for their owners
    // and tests ("new_sheet", "import:<pos>:<files joined by |>", ...).
    const QStringList &recorded_calls() const { return m_recorded_calls; }
    void clear_recorded_calls() { m_recorded_calls.clear(); }

    // ---- Sheet commands (sheet_commands.cpp, sheets_view_commands.cpp) ----
    // Availability for the menus; batch them between begin_menu_update and
    // end_menu_update so that the sheets are read once.
    bool can_trash_sheet();
    bool can_duplicate_sheet();
    bool can_fav();
    bool can_unfav();
    bool can_pin();
    bool can_unpin();
    bool can_history();
    bool can_sheet_info();
    bool can_merge_sheets();
    bool can_open_sheet();
    bool can_create_desktop_shortcuts();
    // The commands: from_menu takes the context menu's sheets, else the
    // selection (or the selected search hits).
    void del_sheet(bool from_menu = false);
    void duplicate_sheet(bool from_menu = false);
    void fav(bool from_menu = false);
    void unfav(bool from_menu = false);
    void pin(bool from_menu = false);
    void unpin(bool from_menu = false);
    // The version history of one sheet and the restore it asks for.
    void history(const QString &sheet_guid);
    void open_sheet_in_window(bool from_menu = false);
    void publishing();
    void publishing(const TkqStringArray &sheet_guids);
    void statistics();
    void statistics(const TkqStringArray &sheet_guids, bool from_menu);
    void on_menu_erase();
    void on_menu_putback();
    void on_menu_reveal();
    void on_menu_showinexplorer();
    void on_menu_exportimage();
    void on_menu_publishing();
    void on_menu_statistics();
    void on_menu_format();
    void on_menu_history();

    // ---- IkqSheetInfoPanel ----
    void export_sheets(const QString &format) override;
    int get_headings(TkqStringArray &lines, TkqIntegerArray &positions) override;
    void nav_heading(qint32 pos) override;
    void show_in_explorer(const QString &sheet_guid) override;
    void panel_shown() override;
    void panel_hidden() override;
    void history() override;
    // ---- IkqExportDelegate ----
    void export_finished(TkqExport *exporter, bool file_exists, const QString &file_name) override;

    // ---- State, for the pane and tests ----
    const QList<PTkqSheetsViewSheet> &rows() const { return m_sheets; }
    PTkqSheetsViewSheet row(const QString &guid) const;
    // The card's summary, taken from the model the first time it is asked
    // for: a reload builds none, so a list of thousands builds those it
    // paints. Null when the sheet has none.
    const TkqSheetSummary *row_summary(PTkqSheetsViewSheet row) const;
    // Selected guids in list order.
    TkqStringArray selected_in_order() const;
    bool is_selected(const QString &guid) const { return m_selected_sheets.contains(guid); }
    bool is_applied(const QString &guid) const { return m_apply_sheets.contains(guid); }
    PTkqSheetsViewSheet mouseover_sheet() const { return m_mouseover_sheet; }
    PTkqSheetsViewSheet mousedown_sheet() const { return m_mousedown_sheet; }
    const QList<PTkqSheetsViewSheet> &flating_sheets() const { return m_flating_sheets; }
    QRect fav_btn_rect() const { return m_fav_btn_rect; }
    QRect pin_btn_rect() const { return m_pin_btn_rect; }
    QRect info_btn_rect() const { return m_info_btn_rect; }
    QRect placeholder_rect() const { return m_placeholder_rect; }
    int dragging_over_y() const { return m_dragging_over_y; }
    double animation_ratio() const { return m_animation_ratio; }
    int animation_type() const { return m_animation_type; }
    int animation_start_offset() const { return m_animation_start_top_offset; }
    int animation_end_offset() const { return m_animation_end_top_offset; }
    QString animation_sheet_guid() const { return m_animation_sheet ? m_animation_sheet->guid : QString(); }
    TkqSheetInfoPanel *info_panel() const { return m_info_panel; }
    void set_draw_apply(bool value)
    {
        m_draw_apply = value;
        update();
    }
    // Runs a list-animation or hover step now (the timers' ticks).
    void hover_timer_tick();
    void animation_timer_tick();
    void drag_scroll_tick();
    // The row drag's state: begin_drag_rows fills it, end_drag empties it.
    void begin_drag_rows(PTkqSheetsViewSheet row);
    void end_drag();
    const QStringList &dragging_guids() const { return m_dragging_order; }

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    int measure_content() override;
    void layout_content() override;
    void apply_theme() override;
    void double_click() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_enter() override;
    void mouse_leave() override;
    void view_scrolled() override;
    int wheel_step() override { return scale(44); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Pop-ups and the drag loop go through these so that tests never block.
    virtual void popup_context_menu(const QPoint &screen_pos);
    virtual void run_row_drag(QDrag *drag);
    // The main window is maximized or full screen.
    virtual bool form_maximized_or_fullscreen() const;

private:
    friend class TkqSheetsViewTestAccess;

    void clear_rows();
    PTkqSheetsViewSheet build_row(const TkqSheetPtr &sheet, const QHash<QString, TkqStringArray> &tags) const;
    void focus_list();
    void end_new_sheet_mark();
    void refresh_editor();
    void hide_tag_popup();
    void release_dropped_row(PTkqSheetsViewSheet row);
    TkqStringArray model_selected_guids() const;
    // Queues apply_selection(false, false) behind the current event.
    void queue_apply_selection();
    // The row becomes the only selection (nothing when it already is
    // selected), is scrolled into view and applied after the event.
    void select_alone(PTkqSheetsViewSheet target);
    int first_selected_index() const;
    // Format and history from the menu: the menu's one row is selected
    // alone first, then the command runs 400 ms (Tavlo left) or 200 ms later.
    void run_row_command_later(bool history);
    // The command's guids and what the predicates need of their sheets,
    // worked out once per menu batch (sheet_commands.cpp).
    struct TkqSheetCommandFacts;
    // A message box through the program's registered box: the pressed
    // button's modal result.
    static int ask_with_box(const QString &prompt, const QString &caption, int type, int buttons,
                            const QStringList &captions, int default_index, QWidget *parent);
    std::shared_ptr<const TkqSheetCommandFacts> command_facts();
    std::shared_ptr<const TkqSheetCommandFacts> m_menu_facts;

    // Painting.
    struct TkqCardButtons {
        QRect fav, pin, info;
    };
    void paint_empty_state();
    QImage draw_sheet_card(PTkqSheetsViewSheet row, TkqCardButtons &buttons);
    void draw_card_content(QPainter &p, PTkqSheetsViewSheet row, const QSize &card, int radius, bool focus, bool sel,
                           bool hot, bool dragged, TkqCardButtons &buttons);
    void draw_row_footer(PTkqSheetsViewSheet row, int x, int y);
    void draw_markdown_badge(QPainter &p, const QRectF &rect, const QColor &color);
    QFont card_font(int points, bool bold) const;
    QImage new_card_image(const QSize &design) const;
    // Animations.
    void start_hover_animation(PTkqSheetsViewSheet new_row, PTkqSheetsViewSheet old_row);
    void prepare_insert_animation();
    void prepare_remove_animation(int previous_offset);
    void finish_list_animation(bool changed_sel);
    // Input.
    void toggle_fav();
    void toggle_pin();
    void show_info();
    PTkqSheetsViewSheet button_row() const;
    bool drop_in_manual_order(bool for_files) const;
    int drop_position(int y) const;
    bool is_movable_guid(const QString &guid) const;
    bool internal_drag(const QMimeData *data) const;
    static QStringList dropped_files(const QMimeData *data);
    void report_pointer(int x, int y);

    IkqSheetsViewDelegate *m_delegate = nullptr;
    QList<PTkqSheetsViewSheet> m_sheets;
    QHash<QString, PTkqSheetsViewSheet> m_selected_sheets;
    QHash<QString, int> m_apply_sheets;
    QHash<QString, int> m_dragging_sheets;
    QStringList m_dragging_order;
    QList<PTkqSheetsViewSheet> m_flating_sheets;
    QStringList m_updated_sheets;

    PTkqSheetsViewSheet m_mousedown_sheet = nullptr;
    PTkqSheetsViewSheet m_mouseover_sheet = nullptr;
    PTkqSheetsViewSheet m_hover_tag_sheet = nullptr;
    PTkqSheetsViewSheet m_last_sel_sheet_with_ctrl = nullptr;
    PTkqSheetsViewSheet m_right_clicked_sheet = nullptr;
    QString m_right_clicked_sheet_guid;
    QPoint m_mousedown_pos{-100, -100};
    bool m_dragging_started = false;
    int m_dragging_over_y = -1;
    bool m_dblclick = false;
    bool m_draw_apply = false;
    // The items were just decided for the popup under way: its own popup
    // signal need not decide them again.
    bool m_menu_decided = false;

    QRect m_fav_btn_rect, m_pin_btn_rect, m_info_btn_rect;
    bool m_mouse_in_fav = false, m_mouse_in_pin = false, m_mouse_in_info = false;
    bool m_mouse_down_fav = false, m_mouse_down_pin = false, m_mouse_down_info = false;
    bool m_mouse_down_in_fav = false, m_mouse_down_in_pin = false, m_mouse_down_in_info = false;

    QRect m_placeholder_rect;
    bool m_in_placehoder = false;
    bool m_down_placehoder = false;

    int m_animation_type = 0;
    PTkqSheetsViewSheet m_animation_sheet = nullptr;
    quint64 m_animation_start_time = 0;
    double m_animation_ratio = 0;
    int m_animation_start_top_offset = 0;
    int m_animation_end_top_offset = 0;

    TkqKitTimer *m_timer = nullptr;
    TkqKitTimer *m_timer2 = nullptr;
    TkqKitTimer *m_dragging_scroll_timer = nullptr;
    // Ends the finishing step of a list animation (a kit timer, so that a
    // test clock drives it like the animation itself).
    TkqKitTimer *m_animation_end_timer = nullptr;
    bool m_animation_changed_sel = false;

    bool m_newing_sheet = false;
    QString m_new_sheet_guid;
    bool m_focus_editor = false;
    QStringList m_openfiles;
    // Export queue (sheets_view_export.cpp).
    void sv_export_dialog_step(const TkqStringArray &guids, const QString &format);
    bool sv_export_target_refused(const QString &folder);
    void start_next_export();
    void sv_queue_export_job(const TkqStringArray &guids, const QString &target, const QString &task_target,
                             const QString &format, bool merged);
    void export_next_sheet();
    void sv_start_writer(const QString &format, const QString &text, const QString &file_name, bool queued);
    void sv_export_file_done(bool queued, bool file_exists, const QString &file_name);
    void sv_export_group_sheets(const QString &group_guid, const QString &target, const QString &task_target,
                                const QString &format, bool merged);
    void sv_export_subgroups(const QString &parent, const QString &parent_target, const QString &task_target,
                             const QString &format, bool merged, QSet<QString> &handled);
    QMutex m_export_queue_lock;
    std::deque<std::unique_ptr<TkqExportQueueItem>> m_export_queue;
    std::unique_ptr<TkqExportQueueItem> m_exporting_queue_item;
    struct TkqSvWriterState {
        bool queued = false;
        bool reported = false;
    };
    QHash<TkqExport *, TkqSvWriterState> m_export_writers;
    bool m_export_dialog_shown = false;
    void sv_release_export_writers();
    // Import (sheets_view_import.cpp): the main thread's part, data the worker read.
    void sv_finish_import(void *data, const QString &group_guid, int pos);
    // Shows the import strip at that fraction; a finished import hides it
    // once no other runs.
    void sv_import_progress(float fraction);
    void sv_import_progress_done();
    void sv_theme_import_strip();
    TkqProgressBar *m_import_progress = nullptr;
    TkqCloseButton *m_import_cancel = nullptr;
    int m_imports_running = 0;
    // Shared by the imports running together; set by Cancel.
    std::shared_ptr<std::atomic<bool>> m_imports_cancelled;
    // Creation state (sheets_view_create.cpp).
    bool sv_begin_creation();
    void sv_end_creation();

    TkqSheetInfoPanel *m_info_panel = nullptr;
    int m_menu_update_depth = 0;
    std::shared_ptr<TkqAppliedSheets> m_menu_sheets;
    QString m_menu_sheets_key;
    QMenu *m_menu = nullptr;
    QMenu *m_menu_tags = nullptr;
    QAction *m_menu_clear_tags = nullptr;
    TkqStringArray m_tag_menu_sheet_guids;
    // The bound menu's items by role (sheets_menu.cpp).
    struct TkqSheetsMenuItems;
    std::shared_ptr<TkqSheetsMenuItems> m_menu_items;
    QString m_fontname;
    QStringList m_recorded_calls;
    // Keeps queued closures from reaching a freed view.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
