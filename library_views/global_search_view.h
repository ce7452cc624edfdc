#pragma once
// The global search page of the library pane. While open it covers the
// folder tree and the sheet list: a fixed band with a back button, the
// rounded query field and a summary, and below it the hits grouped by
// sheet, a card per sheet followed by its matching sentences. Typing runs
// the search on a worker 250 ms after the last key; the view polls it every
// 50 ms, takes over the results of the newest search of the signed-in
// account, keeps them valid while the library changes and hands every
// action to its owner through the event properties.

#include "core/arrays.h"
#include "library_views/global_search_layout.h"
#include "library_views/global_search_worker.h"
#include "ui/base_view.h"

#include <QtCore/QHash>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class TkqClearButton;
class TkqKitTimer;
class TkqRVSingleLineEditor;
class QAction;
class QMenu;

enum class TkqGlobalSearchFollow { gsfNone, gsfShrank, gsfQuery };

// The owner's events; an unassigned one is skipped (false when it answers).
using TkqGlobalSearchNotify = std::function<void(QObject *sender)>;
using TkqGlobalSearchOpen = std::function<bool(const QString &guid, const QList<TkqSearchRange> &ranges,
                                               const QStringList &texts, bool at_top)>;
using TkqGlobalSearchMouseMove = std::function<void(int x, int y)>;
using TkqGlobalSearchSelect = std::function<bool(const TkqStringArray &guids)>;
using TkqGlobalSearchOpenInWindow =
    std::function<void(const TkqStringArray &guids, const QList<TkqSearchRange> &ranges, const QStringList &texts)>;
using TkqGlobalSearchExport = std::function<void(const TkqStringArray &guids, const QString &format)>;
using TkqGlobalSearchSheets = std::function<void(const TkqStringArray &guids)>;
using TkqGlobalSearchBusy = std::function<bool()>;

// What the view reads of the library around it; the default reads the
// folder and sheet models, the database and the options.
class IkqGlobalSearchLibrary
{
public:
    virtual ~IkqGlobalSearchLibrary() = default;
    // Sheet guid -> its folder; false when the lookup failed.
    virtual bool sheet_folders(const TkqStringArray &guids, TkqDict &folders) = 0;
    // Whether another thread holds the database now (a sync job or an
    // import can hold it for seconds while it reads or writes a big sheet):
    // the view then puts its lookups off rather than keep the window waiting.
    virtual bool database_busy() = 0;
    virtual bool folder_known(const QString &guid) = 0;
    virtual bool folder_in_trash(const QString &guid) = 0;
    virtual bool folder_locked(const QString &guid) = 0;
    // Read on the search's thread.
    virtual TkqStringArray locked_folders() = 0;
    virtual bool show_guide() = 0;
    virtual bool is_guide_sheet(const QString &guid) = 0;
    // The folder's title and icon name ("" when unknown).
    virtual QString folder_title(const QString &guid) = 0;
    virtual QString folder_icon_name(const QString &guid) = 0;
    // The sheet open in the editor, when it is a library sheet with its
    // text ready: its guid, text and update time.
    virtual bool live_sheet(QString &guid, QString &content, TDateTime &update_time) = 0;
};
IkqGlobalSearchLibrary &default_global_search_library();

class TkqGlobalSearchView : public TkqBaseView
{
public:
    TkqGlobalSearchView(QWidget *owner, QWidget *form);
    ~TkqGlobalSearchView() override;

    void activate();
    void deactivate(bool keep_query);
    void refresh();
    void lang_changed();
    TkqStringArray selected_sheet_guids() const;
    bool can_select_all() const;

    // Selection and opening.
    void select_row(int row, int delay_ms);
    // Return before the hits of the typed query came: the first hit opens
    // once it shows, and the keys typed on wait for its sheet.
    void open_first_when_found();
    void select_document(const TkqSearchDocument *document);
    void open_row(int row);
    // A multi-selection of two or more sheets (one selects that sheet).
    void set_multi(const TkqStringArray &guids, const QString &anchor);

    TkqRVSingleLineEditor *search_edit() const { return m_edit; }
    TkqClearButton *clear_button() const { return m_clear; }

    // Events.
    TkqGlobalSearchNotify on_close;
    TkqGlobalSearchNotify on_query_change;
    TkqGlobalSearchOpen on_open;
    TkqGlobalSearchNotify on_focus_editor;
    TkqGlobalSearchMouseMove on_mouse_move;
    TkqGlobalSearchSelect on_select_sheets;
    TkqGlobalSearchOpenInWindow on_open_in_window;
    TkqGlobalSearchOpen on_reveal;
    TkqGlobalSearchExport on_export;
    TkqGlobalSearchSheets on_merge;
    TkqGlobalSearchBusy on_busy;
    TkqGlobalSearchNotify on_focus_changed;

    // Seams: where the view reads the library, and how it makes workers.
    void set_library(IkqGlobalSearchLibrary *library) { m_library = library; }
    void set_worker_factory(std::function<TkqGlobalSearchWorker *()> factory) { m_make_worker = std::move(factory); }
    void set_composing(std::function<bool()> composing) { m_composing = std::move(composing); }
    // ---- Input, multi-selection and the context menu ----
    void set_expanded(TkqSearchDocument *document, bool collapse, bool all);
    void select_all_sheets();
    // The context menu for the row, popped up at the screen point.
    void show_menu(int row, const QPoint &screen_pos);
    QMenu *menu() const { return m_menu; }
    QAction *menu_open_item() const { return m_menu_open; }
    QAction *menu_reveal_item() const { return m_menu_reveal; }
    QAction *menu_export_item() const { return m_menu_export; }
    QAction *menu_merge_item() const { return m_menu_merge; }
    // The export item of that format.
    QAction *menu_export_format_item(const QString &format) const;
    const TkqStringArray &menu_guids() const { return m_menu_guids; }
    QString menu_framed_guid() const { return m_menu_guid; }
    int menu_framed_start() const { return m_menu_start; }
    bool open_pending() const { return m_open_due != 0; }
    bool open_first_pending() const { return m_open_first; }

    // Puts text in the query field as typed.
    void set_query_text(const QString &text);

    // State, for the owner and tests.
    const TkqSearchDocumentList &results() const { return m_results; }
    const TkqGlobalSearchRows &rows() const { return m_rows; }
    int selected() const { return m_selected; }
    int hover() const { return m_hover; }
    bool search_failed() const { return m_error; }
    QString query() const { return m_query; }
    QString rows_query() const { return m_rows_query; }
    bool search_pending() const { return m_search_due != 0; }
    bool searching() const { return m_worker != nullptr; }
    TkqGlobalSearchWorker *worker() const { return m_worker; }
    quint32 generation() const { return m_generation; }
    TkqGlobalSearchFollow follow() const { return m_follow; }
    const QHash<QString, bool> &multi() const { return m_multi; }
    QString anchor() const { return m_anchor; }
    TkqGlobalSearchMarkColors mark_colors() const { return m_marks; }
    int meta_alpha() const { return m_meta_alpha; }
    void tick();

    // Layout.
    TkqGlobalSearchGeometry geometry() const;
    int header_height() const { return scale(53); }
    QRect back_button_rect() const;
    QRect search_box_rect() const;
    int row_at(int x, int y) const;
    int sticky_header(int &y) const;
    void scroll_to_row(int row);
    void relayout();
    int find_row(const QString &guid, int start) const;
    // The date and folder line under a card's title.
    QString meta_text(const TkqSearchDocument *document);
    // Puts the measurer in place of the font measurer (tests).
    void set_measurer(std::unique_ptr<IkqGlobalSearchMeasurer> measurer);

protected:
    // Shows the menu and returns when it has closed (tests record instead).
    virtual void popup_menu_at(const QPoint &screen_pos);
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // The mouse position in client coordinates, when the view is visible,
    // under the mouse and the point lies in it.
    virtual bool cursor_in_view(QPoint &point) const;

    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void apply_ppi() override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void view_scrolled() override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    IkqGlobalSearchLibrary &library() const;
    // Input (global_search_input.cpp).
    void build_menu();
    void menu_lang_changed();
    bool take_tab(QEvent *event);
    // A key the list has no use for, typed after a hit opened: it goes on
    // into the editor that shows the hit, as Tab would take the writer there.
    bool pass_to_editor(QKeyEvent *event);
    void field_key_down(QKeyEvent *event, bool *handled);
    bool composing_now() const;
    bool busy() const;
    void do_close();
    void focus_field_silently(bool select_all);
    void toggle_multi(const TkqSearchDocument *document);
    void extend_multi(const TkqSearchDocument *document);
    bool chevron_shows(const TkqSearchDocument *document) const;
    bool validate_menu_sheets();
    void menu_open_in_window();
    void menu_reveal();
    void menu_export(const QString &format);
    void menu_merge();
    void query_changed();
    void drop_other_query();
    void clear_query();
    void schedule_search(int delay_ms, bool keep);
    void start_search();
    void adopt_results();
    void take_hits(TkqSearchDocumentList hits, bool last);
    void show_incoming();
    bool is_valid_result(const QString &guid, const TkqDict &folders);
    bool is_sheet_valid(const QString &guid);
    void library_changed();
    void drop_invalid_results();
    void clear_results();
    void follow_query(const TkqSearchDocument *document);
    void check_multi();
    void follow_shrank(const TkqStringArray &guids);
    void run_follow();
    void update_metrics();
    void update_colors();
    void update_hover();
    void build_rows();
    void free_worker();
    std::vector<TkqSearchDocument *> result_pointers() const;
    const TkqSearchDocument *result_of(const QString &guid) const;
    TkqStringArray ordered_guids(const QHash<QString, bool> &set) const;
    void remembered_position(QString &guid, int &start) const;
    bool focused() const;
    QFont ui_font(float points, bool bold) const;

    // Painting.
    void paint_header_band(QPainter &p);
    void paint_row(QPainter &p, int index, int y);
    void paint_empty_state(QPainter &p);
    void draw_line_text(QPainter &p, const QString &text, const QFont &font, const QRectF &rect, TColor color,
                        int alpha, bool center, const QList<TkqSearchRange> &ranges, bool marks, TColor mark_bg,
                        int mark_bg_alpha, TColor mark_text);
    void draw_chevron(QPainter &p, QPointF centre, qreal size, bool down, TColor color, int alpha);
    const QImage *icon_bitmap(const QString &key, const QPixmap &picture, int alpha, TColor tint, bool tinted);
    const QImage *folder_icon(const QString &folder_guid, bool tinted, TColor tint, QString &key);
    QPoint icon_span(const QString &key) const { return m_icon_spans.value(key); }

    TkqRVSingleLineEditor *m_edit = nullptr;
    TkqClearButton *m_clear = nullptr;
    TkqKitTimer *m_timer = nullptr;
    TkqGlobalSearchWorker *m_worker = nullptr;

    TkqSearchDocumentList m_results;
    TkqGlobalSearchRows m_rows;
    TkqGlobalSearchWidthMap m_widths;
    QHash<QString, QImage> m_icons;
    QHash<QString, QPoint> m_icon_spans;

    quint32 m_generation = 0;
    uint64_t m_search_due = 0;
    uint64_t m_open_due = 0;
    bool m_search_keep = false;
    bool m_error = false;
    QString m_query;
    QString m_rows_query;
    bool m_open_first = false;
    void drop_open_first();
    // An interactive search shows its hits as the worker hands them over,
    // a keep-state refresh all at once at its end.
    bool m_progressive = false;
    bool m_partly_shown = false;
    bool m_scroll_home = false;
    // Hits taken over and not shown yet; shown a slice at a time so that the
    // main thread stays free. m_incoming_last: the search's last hits are in.
    TkqSearchDocumentList m_incoming;
    bool m_incoming_last = false;

    int m_selected = -1;
    int m_hover = -1;
    bool m_back_hover = false;
    bool m_back_down = false;
    QHash<QString, bool> m_multi;
    QString m_anchor;

    QString m_font_name;
    qreal m_line_height = 0;
    int m_line_pitch = 0;
    int m_layout_width = -1;
    int m_meta_alpha = 255;
    TkqGlobalSearchMarkColors m_marks;

    TkqGlobalSearchFollow m_follow = TkqGlobalSearchFollow::gsfNone;
    TkqStringArray m_follow_guids;
    QString m_follow_anchor;
    QList<TkqSearchRange> m_follow_ranges;
    QStringList m_follow_texts;

    QMenu *m_menu = nullptr;
    QAction *m_menu_open = nullptr;
    QAction *m_menu_reveal = nullptr;
    QAction *m_menu_separator = nullptr;
    QAction *m_menu_export = nullptr;
    QAction *m_menu_merge = nullptr;
    TkqStringArray m_menu_guids;
    QString m_menu_sheet;
    QList<TkqSearchRange> m_menu_ranges;
    QStringList m_menu_texts;
    bool m_menu_at_top = false;
    bool m_menu_sentence = false;
    QString m_menu_guid;
    int m_menu_start = -1;
    int m_paint_menu_row = -1;

    IkqGlobalSearchLibrary *m_library = nullptr;
    std::function<TkqGlobalSearchWorker *()> m_make_worker;
    std::function<bool()> m_composing;
    std::unique_ptr<IkqGlobalSearchMeasurer> m_measurer;
    bool m_observing = false;
};
