#pragma once
// Navigation state shared by the windows and the sync workers: the folder
// and sheet the main window shows, the separate sheet and mind-map windows
// with the Window menu that lists them, two throttles, a few time stamps
// that keep every window from repeating the same notice, and the first step
// of the shut-down.
//
// The current folder, sheet and attachment list may be read and written
// from any thread; everything else belongs to the main thread.

#include "core/arrays.h"
#include "core/date_time.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QAction>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class IkqEditorForm;
class IkqMindmapForm;
class IkqNaviShell;
class QMenu;
class QWidget;
struct TkqSearchRange;

// Window-menu entry of a mind-map window.
class TkqMindmapMenuItem : public QAction
{
public:
    using QAction::QAction;
    QString m_para_id;
};

// Window-menu entry of a separate sheet window.
class TkqEditorWindowMenuItem : public QAction
{
public:
    using QAction::QAction;
    QString m_guid;
};

class TkqNaviMgr : public QObject
{
public:
    TkqNaviMgr();
    ~TkqNaviMgr() override;

    // The shell that creates the windows and answers for the main window;
    // none until the main window exists (windows then cannot be opened).
    void set_shell(IkqNaviShell *shell) { m_shell = shell; }
    IkqNaviShell *shell() const { return m_shell; }

    // ---- Current folder and sheet (any thread) ----
    QString cur_group() const;
    void set_cur_group(const QString &guid);
    QString cur_sheet() const;
    QString cur_sheet_init_content() const;
    // The sheet open in the main editor and its text when opened; forgets
    // the attachments added to the previous one.
    void set_cur_sheet(const QString &guid, const QString &init_content);
    void add_cur_sheet_newly_added_attachment(const QString &key);
    // Replaces results with the keys; returns their number.
    qint32 get_cur_sheet_newly_added_attachment(TkqStringArray &results) const;

    // ---- Separate sheet windows (main thread) ----
    void open_sheets_in_window(const TkqStringArray &guids, qint32 cur_editor_width);
    void open_sheet_in_window_at(const QString &guid, const QList<TkqSearchRange> &ranges, const TkqStringArray &texts,
                                 qint32 cur_editor_width);
    // A sheet window closes; ignored once shut-down has begun.
    void remove_sheet_in_window(const QString &guid);
    // A window whose sheet became a conflict copy takes the copy's guid.
    void rebind_sheet_in_window(const QString &old_guid, const QString &new_guid, IkqEditorForm *form);
    // Every window saves its sheet; false at the first that cannot, which is
    // brought to the front.
    bool save_editorforms();
    void close_editorforms();
    bool editorforms_opened() const { return !m_editorforms.isEmpty(); }
    IkqEditorForm *get_editor_form(const QString &guid) const;
    TkqStringArray get_editor_form_guids() const;

    // ---- Mind-map windows (main thread) ----
    void add_mindmap_form(const QString &para_id, IkqMindmapForm *form);
    void remove_mindmap_form(const QString &para_id);
    IkqMindmapForm *get_mindmap_form(const QString &para_id) const;
    TkqStringArray get_mindmap_paras() const;
    // Closes every mind-map window without asking.
    void close_mindmaps();

    // ---- Window menu and full screen (main thread) ----
    void register_window_menu(QMenu *menuitem);
    void unregister_window_menu();
    bool mainform_fullscreen() const;
    // The main window entered or left full-screen mode.
    void fullscreen_updated();
    // Created on first use, without owner.
    QWidget *statistics_form();

    // ---- Throttles (main thread) ----
    // False for a while after five failed code or password entries.
    bool can_try_enter_code();
    void inc_enter_code_err_count();
    void reset_enter_code_err_count();
    // Failed entries counted now.
    int enter_code_err_count() const { return m_enter_code_err_count; }
    // False when the last accepted AI chat request is less than 2 s old.
    bool will_commit_ai_request();

    // ---- Shared time stamps (main thread) ----
    TDateTime last_shown_space_full() const { return m_last_shown_space_full; }
    void set_last_shown_space_full(TDateTime value) { m_last_shown_space_full = value; }
    TDateTime last_shown_upload_limited() const { return m_last_shown_upload_limited; }
    void set_last_shown_upload_limited(TDateTime value) { m_last_shown_upload_limited = value; }
    TDateTime alert_shown() const { return m_alert_shown; }
    void set_alert_shown(TDateTime value) { m_alert_shown = value; }
    TDateTime last_refresh_tavlo_time() const { return m_last_refresh_tavlo_time; }
    void set_last_refresh_tavlo_time(TDateTime value) { m_last_refresh_tavlo_time = value; }

    // ---- Shut-down ----
    bool terminating() const { return m_terminating; }
    // Once, after the message loop ended: closes the mind-map and sheet
    // windows, announces the shut-down, waits for the sync scheduler to stop
    // and pauses briefly.
    void wait_for_terminate();

    // Tests replace the clock of the throttles (milliseconds) and the final
    // pause.
    void set_clock(std::function<int64_t()> now_ms) { m_now_ms = std::move(now_ms); }
    void set_terminate_pause_ms(int ms) { m_terminate_pause_ms = ms; }

private:
    struct EditorEntry {
        QString guid;
        IkqEditorForm *form = nullptr;
        QPointer<QWidget> widget;
    };
    struct MindmapEntry {
        QString para_id;
        IkqMindmapForm *form = nullptr;
        QPointer<QWidget> widget;
    };

    int editor_index(const QString &guid) const;
    int mindmap_index(const QString &para_id) const;
    void place_editor_form(QWidget *window, qint32 width) const;
    void rebuild_window_menu();
    void window_menu_click();
    void mindmap_item_click(const QString &para_id);
    void editor_window_item_click(const QString &guid);
    void update_mindmaps_topmost();
    static void bring_window_to_front(QWidget *window);
    static void set_topmost(QWidget *window, bool topmost);
    int64_t now_ms() const;

    mutable std::mutex m_cs;
    QString m_cur_group;
    QString m_cur_sheet;
    QString m_cur_sheet_init_content;
    TkqStringArray m_cur_sheet_newly_added_attachments;

    // Insertion order, so the Window menu lists windows as they were opened.
    QList<MindmapEntry> m_mindmapforms;
    QList<EditorEntry> m_editorforms;
    // Where the last separate sheet window stood when it closed: the next
    // one opens there.
    QRect m_last_editor_bounds;
    QPointer<QMenu> m_window_menu;
    QPointer<QWidget> m_statistics_form;
    IkqNaviShell *m_shell = nullptr;

    qint32 m_enter_code_err_count = 0;
    int64_t m_enter_code_err_last_time = 0;
    int64_t m_last_ai_request_time = 0;
    bool m_ai_request_made = false;
    bool m_terminating = false;
    TDateTime m_last_shown_space_full = 0;
    TDateTime m_last_shown_upload_limited = 0;
    TDateTime m_alert_shown = 0;
    TDateTime m_last_refresh_tavlo_time = 0;

    std::function<int64_t()> m_now_ms;
    int m_terminate_pause_ms = 400;
};

// The one manager, created on first use. The program's main block creates
// it before any other singleton, so workers never race its creation.
TkqNaviMgr &navi_mgr();
void init_navi_mgr();
void finalize_navi_mgr();
