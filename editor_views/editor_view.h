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
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>

class IkqFindReplacePanelDelegate;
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
    void navigate_search_result(const QString &guid, const QList<TkqSearchRange> &ranges,
                                const TkqStringArray &texts, bool at_top, bool wait_for_sheet);
    void cancel_search_navigation();
    void finish_search_navigation(const QString &selected);
    // True until the first load has finished and while a load runs.
    bool editor_loading() const { return m_editor_loading || m_not_set_sheet_yet; }
    void set_changing_sheet(bool changing);
    // A newer stored copy of the current sheet replaces its text in memory;
    // the guid when it did (the caller reloads), else ''.
    QString take_newer_stored_copy();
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
    void reload_tavlo();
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

    // Shows the search ranges (0-based offsets in the sheet text) in the
    // editor: marks them, selects the first and scrolls it into view (to
    // the top with at_top).
    virtual void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts, bool at_top);

private:
    class HourglassCursor;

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
    std::unique_ptr<IkqTavloPage> m_wb_tavlo;
    bool m_destroying = false;
    QHash<QString, QSize> m_preview_image_size_cache;
    QPointer<QWidget> m_form;
    bool m_in_main_form = false;
    bool m_editor_loading = false;
    bool m_not_set_sheet_yet = true;
    QString m_loaded_sheet_guid;
    // The editor's change reports read the loaded guid on any thread.
    mutable QMutex m_loaded_guid_lock;
    int m_view_caret_pos = 0;
    int m_view_scroll_pos = 0;
    bool m_disable_ai = false;
    bool m_changing_sheet = false;
    TkqSheet *m_sheet = nullptr;

    std::shared_ptr<IkqEditorDelegate> m_editor_delegate;
    std::unique_ptr<IkqFindReplacePanelDelegate> m_find_delegate;
    std::unique_ptr<IkqNotificationBarDelegate> m_strip_delegate;
    // Guards the closures queued to the main thread.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
