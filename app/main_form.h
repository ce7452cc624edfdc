#pragma once
// The program's one main window. It hosts the sign-in panel while nobody is
// signed in and the main panel otherwise, receives the hub's messages and
// the texts of the inter-process channel, keeps its position between runs,
// draws its own frameless frame, and decides whether the program may close.
//
// Its work is split over several files, one per concern:
//   main_form.cpp           creation, panels, position, full screen, close
//   main_form_frame.cpp     frame, hit test, activation, DPI, system theme
//   main_form_messages.cpp  hub messages, direct messages, channel texts
//   main_form_menus.cpp     the fifteen menus and the keys
//   main_form_open.cpp      opening sheets from links, shortcuts, the service

#include "app/main_panel_ops.h"
#include "core/arrays.h"
#include "core/display_utils.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class IkqNaviShell;
class QAction;
class QMenu;
class TkqMainMenus;
class TkqIPC;
class TkqLoginPanel;
class TkqMainPanel;
class TkqPanel;

// Makes the panels the window hosts; tests register recording ones.
using TkqMainPanelFactory = std::function<IkqMainPanel *(QWidget *owner)>;
using TkqLoginPanelFactory = std::function<TkqPanel *(QWidget *owner)>;
void set_main_panel_factory(TkqMainPanelFactory factory);
void set_login_panel_factory(TkqLoginPanelFactory factory);
// What keys typed after a sign-out wait for: the sign-in page's field.
const QString &sign_in_page_keys_target();

class TMainForm : public QWidget
{
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // ---- main_form.cpp ----
    void show_login_panel(bool with_cover);
    void show_main_panel();
    void enter_full_screen();
    void leave_full_screen();
    bool fullscreen() const { return m_fullscreen; }
    void check_msg();
    void check_startup_alerts();
    int get_editor_left() const;
    const QString &open_files() const { return m_open_files; }
    void set_open_files(const QString &files) { m_open_files = files; }
    // The hosted panels; null while not shown.
    IkqMainPanel *main_panel_ops() const { return m_main_panel; }
    TkqMainPanel *main_panel() const;
    TkqPanel *login_panel() const { return m_login_panel; }
    TkqIPC *ipc() const { return m_ipc.get(); }
    bool closing() const { return m_closing; }
    // The session ends: closes with every edit saved, without asking about
    // uploads still waiting.
    void close_for_session_end();
    bool groups_inited() const { return m_groups_inited; }
    // Design pixels scaled for this window.
    int scale(int px) const;
    int design_min_height() const { return m_login_panel ? 680 : 480; }
    static constexpr int kDesignMinWidth = 480;
    // The first-start bounds: the size table for the available area's width
    // at ppi, centred in that area.
    static QRect default_bounds(const QRect &available, int ppi);
    // Saved bounds are used only when their size is above 0, a screen holds
    // their top-left corner and they are smaller than that screen.
    static bool saved_bounds_usable(const QRect &bounds, const QList<QRect> &screens);

    // ---- main_form_frame.cpp ----
    enum class THit { client, caption, left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };
    // Where a point in client coordinates grips the window; s(n) scales
    // design pixels at the window's scale.
    static THit hit_test(int x, int y, int width, int height, bool maximized_or_full, bool login_shown,
                         const std::function<int(int)> &s);
    bool active() const { return m_active; }
    void app_activated();
    void app_deactivated();
    // Whether the widget under the pointer leaves this point (global
    // coordinates) to the window's frame: the form and the panels' own
    // surfaces do, the views answer for their edges, controls never.
    bool point_is_windows(QWidget *widget, const QPoint &global_pos) const;
    // Where a point of the window (its own coordinates) grips it now.
    THit hit_at(const QPoint &pos) const;
    // The desktop's light or dark choice may have changed.
    void system_theme_signal();
    // The window moved to another screen or its density changed.
    void density_changed();

    // ---- main_form_messages.cpp ----
    // Creation and destruction call these: the channel endpoint and the
    // hub observer.
    void attach_messages();
    void detach_messages();
    // A hub message; the payload is readable only during the call.
    void hub_message(int msg, qint32 wparam, qint32 lparam, const TkqDict *payload);
    void ipc_text_received(QObject *sender, const QString &msg_buf);
    void toggle_full_screen();
    int query_full_screen() const { return m_fullscreen ? 1 : 0; }
    void open_files_message();
    int query_editor_right() const;
    void sign_out(bool erase);
    // A direct window message (toggle or query full screen, open the
    // waiting files, the editor's right edge, the update check's outcome);
    // true when the window took it.
    bool window_message(int msg, qint32 wparam, qint32 lparam, qintptr &result);
    // Tests: called with each sign-out step's name as it begins.
    static void set_sign_out_step_hook(std::function<void(const QString &step)> hook);

    // ---- main_form_menus.cpp ----
    void create_menus();
    void translate_menus();
    void theme_menu_changed();
    QMenu *menu(int index) const;
    // The item of that name in any of the fifteen menus; null for none.
    QAction *menu_item(const QString &name) const;
    // The menus, their commands and the window's keys (app/main_menus.h).
    TkqMainMenus *main_menus() const;

    // ---- main_form_open.cpp ----
    void set_open_sheet_guid(const QString &guid);
    const QString &open_sheet_guid() const { return m_open_sheet_guid; }
    bool open_pending_sheet();
    bool sheet_reachable(const QString &sheet_guid) const;
    void open_document_link(const QString &url);
    void open_service_document(const QString &guid, const QString &group_guid);
    bool unlock_service_folders(const QStringList &group_guids);
    void bring_to_front();
    // Tests set what the window's creation and the hub's messages would:
    // the hosted panel (not owned), whether the folder tree has loaded
    // once, and whether closing was accepted.
    void set_open_state_for_test(IkqMainPanel *panel, bool groups_inited, bool closing);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool close_query();

    TkqPanel *m_login_panel = nullptr;
    IkqMainPanel *m_main_panel = nullptr;
    std::unique_ptr<QObject> m_app_events;
    std::unique_ptr<TkqIPC> m_ipc;
    bool m_active = false;
    bool m_closing = false;
    bool m_session_ending = false;
    std::unique_ptr<QObject> m_msg_wnd;
    bool m_got_invalid_token_msg = false;
    TColor m_border_color = 0;
    TColor m_inactive_border_color = 0;
    bool m_fullscreen = false;
    QRect m_normal_rect;
    QString m_open_files;
    QString m_open_sheet_guid;
    bool m_open_sheet_from_link = false;
    int m_alert_order = 0;
    bool m_groups_inited = false;
    bool m_moving = false;
    bool m_temp_disable_blur = false;

    // ---- main_form.cpp, main_form_frame.cpp ----
    void install_frame();
    void uninstall_frame();
    void place_panels();
    void apply_min_size();
    void set_app_handlers(bool on);
    void frame_press(QWidget *source, const QPointF &global_pos, THit hit);
    void end_right_drag();
    friend class TkqMainFormFrameFilter;
    std::unique_ptr<QObject> m_frame_filter;
    QObject *m_density_watcher = nullptr;
    QObject *m_theme_watcher = nullptr;
    std::shared_ptr<const std::function<void()>> m_theme_proc;
    std::unique_ptr<IkqNaviShell> m_navi_shell;
    QMetaObject::Connection m_app_state;
    QMetaObject::Connection m_screens_added;
    QMetaObject::Connection m_screens_removed;
    QList<QMetaObject::Connection> m_screen_geometry;
    int m_last_ppi = 0;
    qreal m_last_dpr = 0;
    bool m_sizing_right = false;
    int m_right_drag_step = 0; // the last step of a right-edge drag: -1 narrower, 1 wider
    bool m_cursor_overridden = false;
    bool m_shown_once = false;
    // ---- main_form_messages.cpp ----
    bool m_signing_out = false;
    // main_form_menus.cpp
    std::unique_ptr<QObject> m_main_menus;
};
