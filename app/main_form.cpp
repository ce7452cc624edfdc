#include "app/main_form.h"

#include "app/main_form_service.h"
#include "app/main_panel.h"
#include "app/navi_shell.h"
#include "app/update_check.h"
#include "app/whats_new.h"
#include "ai/views/chat_selection_menu.h"
#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "platform/ipc.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "ui/base_form.h"
#include "ui/colors.h"
#include "ui/kit_paint.h"
#include "ui/main_form.h"
#include "ui/panels.h"

#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QShowEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtQuickWidgets/QQuickWidget>

#include <algorithm>

namespace {

TkqMainPanelFactory &main_panel_factory()
{
    static TkqMainPanelFactory factory;
    return factory;
}

TkqLoginPanelFactory &login_panel_factory()
{
    static TkqLoginPanelFactory factory;
    return factory;
}

// The system colour of window frames, resolved through the palette.
constexpr TColor kMainFormFrameSysColor = TColor(0x80000006);

QString main_form_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

int main_form_scale_at(int px, int ppi)
{
    return round_half_even(double(px) * ppi / 96.0);
}

// Until the sign-in page registers itself: a plain white page.
TkqPanel *make_plain_login_panel(QWidget *owner)
{
    auto *panel = new TkqPanel(owner);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    return panel;
}

IkqMainPanel *make_real_main_panel(QWidget *owner)
{
    return new TkqMainPanel(owner);
}

} // namespace

void set_main_panel_factory(TkqMainPanelFactory factory)
{
    main_panel_factory() = std::move(factory);
}
void set_login_panel_factory(TkqLoginPanelFactory factory)
{
    login_panel_factory() = std::move(factory);
}

// ---- Creation and destruction ---------------------------------------------------

TMainForm::TMainForm(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Nivra"));
    // Editor and mind-map windows stay open until the shut-down closes
    // them; an accepted close of this window ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setMouseTracking(true);
    attach_messages();
    create_menus();
    m_border_color = TColor(window_frame_color());
    m_inactive_border_color = TColor(make_argb(210, resolve_color(kMainFormFrameSysColor)));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(colors().window_background()));
    setPalette(pal);

    set_main_form(this);
    m_navi_shell = std::make_unique<TkqAppNaviShell>(this);
    navi_mgr().set_shell(m_navi_shell.get());
    register_main_form_service_hooks(this);
    QPointer<TMainForm> self(this);
    set_picture_ppi_provider([self]() -> int { return self ? qRound(form_ppi(self) * self->devicePixelRatioF()) : 0; });
    install_frame();
    apply_min_size();
    // The idea page's browser draws into a texture: a window made for plain
    // drawing is torn down and made again once it first draws, and vanishes
    // for a moment. Made for textures from the start, it never is.
    (new QQuickWidget(this))->hide();

    // The panel switch waits for the message loop, so the start-up can hand
    // over the file list, the pending sheet and the link first.
    if (user_mgr().signed_in()) {
        TkqThread::dispatch_to_main_thread([self] {
            if (self)
                self->show_main_panel();
        });
        delay().run(this, &TMainForm::check_msg, 8000);
    } else {
        TkqThread::dispatch_to_main_thread([self] {
            if (self)
                self->show_login_panel(false);
        });
    }
}

TMainForm::~TMainForm()
{
    // The service must not reach a window on its way out.
    unregister_main_form_service_hooks(this);
    delay().cancel(this, &TMainForm::check_msg);
    if (m_theme_proc)
        delay().cancel(m_theme_proc);
    navi_mgr().unregister_window_menu();
    if (!isMaximized() && !m_fullscreen && m_shown_once)
        db().save_info(QStringLiteral("window_pos"), rect_to_text(geometry()));
    set_app_handlers(false);
    m_app_events.reset();
    if (TkqPanel *login = m_login_panel) {
        m_login_panel = nullptr;
        login->uninit();
        delete login;
    }
    if (IkqMainPanel *ops = m_main_panel) {
        m_main_panel = nullptr;
        TkqPanel *panel = ops->as_panel();
        panel->uninit();
        delete panel;
    }
    uninstall_frame();
    set_picture_ppi_provider(nullptr);
    if (navi_mgr().shell() == m_navi_shell.get())
        navi_mgr().set_shell(nullptr);
    m_navi_shell.reset();
    if (::main_form() == this)
        set_main_form(nullptr);
    // Last: no hub message or channel text reaches the window any more.
    detach_messages();
}

int TMainForm::scale(int px) const
{
    return scale_for_form(px, this);
}

void TMainForm::apply_min_size()
{
    // Never more than the work area: the sign-in page's height is more
    // than a small screen has.
    QSize least(scale(kDesignMinWidth), scale(design_min_height()));
    if (const QRect area = work_area_of(this); !area.isEmpty())
        least = least.boundedTo(area.size());
    setMinimumSize(least);
    // A window the minimum made taller moves back onto the screen.
    keep_on_work_area(this);
}

// ---- The hosted panels ------------------------------------------------------------

void TMainForm::place_panels()
{
    // One pixel all round for the drawn border, none maximised or in full
    // screen.
    const int b = (isMaximized() || m_fullscreen) ? 0 : 1;
    const QRect client(b, b, std::max(0, width() - 2 * b), std::max(0, height() - 2 * b));
    if (m_login_panel) {
        m_login_panel->setGeometry(client);
        m_login_panel->place_controls();
    }
    if (m_main_panel) {
        TkqPanel *panel = m_main_panel->as_panel();
        panel->setGeometry(client);
        panel->place_controls();
    }
}

void TMainForm::show_login_panel(bool with_cover)
{
    set_app_handlers(false);
    m_app_events.reset();
    if (IkqMainPanel *ops = m_main_panel) {
        m_main_panel = nullptr;
        TkqPanel *panel = ops->as_panel();
        panel->hide();
        panel->uninit();
        delete panel;
    }
    if (!m_login_panel) {
        const TkqLoginPanelFactory &factory = login_panel_factory();
        TkqPanel *panel = factory ? factory(this) : make_plain_login_panel(this);
        panel->hide();
        m_login_panel = panel;
        place_panels();
        panel->init(this);
        if (with_cover) {
            if (auto *login = dynamic_cast<TkqLoginPanel *>(panel))
                login->show_delete_account_cover();
        }
    }
    apply_min_size();
    place_panels();
    m_login_panel->raise();
    m_login_panel->show();
    update();
    // Keys typed since the sign-out began go to the field the page focused.
    type_ahead().shown(this, sign_in_page_keys_target(), focusWidget());
}

const QString &sign_in_page_keys_target()
{
    // No sheet has this guid.
    static const QString target = QStringLiteral("<sign-in page>");
    return target;
}

void TMainForm::show_main_panel()
{
    if (TkqPanel *panel = m_login_panel) {
        m_login_panel = nullptr;
        if (auto *login = dynamic_cast<TkqLoginPanel *>(panel))
            login->close_after_login();
        panel->uninit();
        delete panel;
        apply_min_size();
    }
    if (!m_main_panel) {
        set_app_handlers(true);
        const TkqMainPanelFactory &factory = main_panel_factory();
        IkqMainPanel *ops = factory ? factory(this) : make_real_main_panel(this);
        TkqPanel *panel = ops->as_panel();
        panel->hide();
        m_main_panel = ops;
        place_panels();
        panel->init(this);
        translate_menus();
        if (!open_pending_sheet())
            groups().reload_groups(true);
    }
    // The panel shows itself once the library has loaded; until then the
    // window draws the logo.
    m_main_panel->as_panel()->raise();
    update();
}

TkqMainPanel *TMainForm::main_panel() const
{
    return dynamic_cast<TkqMainPanel *>(m_main_panel);
}

int TMainForm::get_editor_left() const
{
    return m_main_panel ? m_main_panel->editor_left() : 0;
}

// ---- Position ---------------------------------------------------------------------

QRect TMainForm::default_bounds(const QRect &available, int ppi)
{
    const auto s = [ppi](int px) { return main_form_scale_at(px, ppi); };
    const int w_area = available.width();
    const int h_area = available.height();
    int w = 0;
    int h = 0;
    if (s(2000) < w_area) {
        w = s(1850);
        h = s(1030);
    } else if (s(1800) < w_area) {
        w = s(1700);
        h = s(930);
    } else if (s(1400) < w_area) {
        w = s(1380);
        h = s(780);
    } else if (s(1300) < w_area) {
        w = s(1200);
        h = s(720);
    } else {
        w = std::min(w_area * 2 / 3, s(1500));
        h = std::min(int(h_area * 0.8), s(1000));
        // Two thirds of a small screen leave no room for the library beside
        // the editor's least room (about 890 px at 96 ppi): the window takes
        // 1024 px, or the screen's width where that is less.
        w = std::max(w, std::min(w_area, s(1024)));
    }
    return QRect(available.left() + (w_area - w) / 2, available.top() + (h_area - h) / 2, w, h);
}

bool TMainForm::saved_bounds_usable(const QRect &bounds, const QList<QRect> &screens)
{
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return false;
    for (const QRect &screen : screens) {
        if (screen.contains(bounds.topLeft()))
            return bounds.width() < screen.width() && bounds.height() < screen.height();
    }
    return false;
}

void TMainForm::showEvent(QShowEvent *event)
{
    if (!m_shown_once && !event->spontaneous()) {
        m_shown_once = true;
        if (option().autoupdate()) {
            start_update_check(m_msg_wnd ? m_msg_wnd.get() : static_cast<QObject *>(this), false);
        } else {
            ++m_alert_order;
            check_startup_alerts();
        }

        QList<QRect> geometries;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *s : screens)
            geometries << s->geometry();
        const QRect saved = text_to_rect(db().load_info(QStringLiteral("window_pos")));
        QScreen *target = nullptr;
        QRect bounds;
        if (saved_bounds_usable(saved, geometries)) {
            target = QGuiApplication::screenAt(saved.topLeft());
            bounds = saved;
        }
        if (!target) {
            target = QGuiApplication::primaryScreen();
            if (target)
                bounds = default_bounds(target->availableGeometry(), form_ppi(this));
        }
        if (target) {
            setScreen(target);
            // Wholly on its screen's work area.
            setGeometry(fitted_on(bounds, target->availableGeometry()));
        }
        apply_min_size();
        m_last_ppi = form_ppi(this);
        m_last_dpr = devicePixelRatioF();
        if (!m_open_files.isEmpty()) {
            QPointer<TMainForm> self(this);
            TkqThread::dispatch_to_main_thread([self] {
                if (self)
                    self->open_files_message();
            });
        }
    }
    QWidget::showEvent(event);
}

// ---- Start-up alerts --------------------------------------------------------------

void TMainForm::check_msg()
{
    QString format;
    QString msg_id;
    const QString content = db().message_get(format, msg_id);
    if (content.isEmpty()) {
        ++m_alert_order;
        check_startup_alerts();
        return;
    }
    QPointer<TMainForm> self(this);
    if (format == QLatin1String("text")) {
        TkqMsgBoxRequest box;
        box.prompt = content;
        box.caption = QStringLiteral("Nivra");
        box.type = TkqMsgDlgType::Information;
        box.parent = this;
        box.buttons = MB_OK;
        box.button_captions = {main_form_text("btn_ok")};
        bool checked = false;
        msg_box_ex(box, checked);
    } else if (format == QLatin1String("url")) {
        // The address comes from the server: only https leaves the program.
        const QUrl url(content.trimmed());
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            open_url(url.toString());
    }
    if (!self)
        return;
    ++m_alert_order;
    db().message_shown(msg_id);
}

void TMainForm::check_startup_alerts()
{
    if (m_alert_order <= 1 || !user_mgr().signed_in())
        return;
    TkqWhatsNew &whats_new = get_whats_new();
    if (whats_new.should_show_whatsnew() || whats_new.check_for_whatsnew())
        whats_new.show_whatsnew();
}

// ---- Full screen ------------------------------------------------------------------

void TMainForm::enter_full_screen()
{
    if (m_fullscreen || isMaximized())
        return;
    m_normal_rect = geometry();
    m_fullscreen = true;
    // The window manager's full-screen state covers its panels too; a
    // frameless window merely sized to the screen does not everywhere.
    showFullScreen();
    place_panels();
    navi_mgr().fullscreen_updated();
    update();
}

void TMainForm::leave_full_screen()
{
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    showNormal();
    if (m_normal_rect.isValid())
        setGeometry(m_normal_rect);
    place_panels();
    navi_mgr().fullscreen_updated();
    update();
}

// ---- Closing ----------------------------------------------------------------------

bool TMainForm::close_query()
{
    if (m_closing)
        return true;
    QPointer<TMainForm> self(this);
    if (m_main_panel && !m_main_panel->prepare_to_close())
        return false;
    TkqStringArray failed;
    if (!sheets().save_all_for_close(&failed)) {
        if (m_main_panel)
            m_main_panel->notification_bar(
                main_form_text("sheet_save_failed"), QStringLiteral("error"), QString(), QString(), 5000);
        return false;
    }
    if (!navi_mgr().save_editorforms())
        return false;
    if (!self || !user_mgr().signed_in() || m_session_ending)
        return true;
    IkqAPIScheduler &scheduler = api_scheduler();
    scheduler.set_need_sync_single_sheet();
    if (!scheduler.has_pending_uploads())
        return true;
    scheduler.show_uploading_until_idle();
    if (m_main_panel)
        m_main_panel->uploading_start();
    TkqMsgBoxRequest box;
    box.prompt = main_form_text("exit_sync_warn");
    box.caption = main_form_text("exit_sync_title");
    box.type = TkqMsgDlgType::Warning;
    box.parent = this;
    box.buttons = MB_YES | MB_CANCEL;
    box.button_captions = {main_form_text("btn_ok"), main_form_text("btn_cancel")};
    box.default_index = 1;
    bool checked = false;
    const int answer = msg_box_ex(box, checked);
    // A second close may have been accepted while the box was open.
    if (!self)
        return false;
    return m_closing || answer == MR_YES;
}

void TMainForm::close_for_session_end()
{
    m_session_ending = true;
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!close_query()) {
        event->ignore();
        return;
    }
    api_scheduler().prepare_to_terminate();
    if (m_main_panel)
        m_main_panel->close_insight();
    m_closing = true;
    event->accept();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

// ---- Resize -----------------------------------------------------------------------

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel weighs its panes by the width it has now.
    place_panels();
    // A system resize ends at the window manager, its release unseen here:
    // a resize with the button up is no longer the user's drag.
    if (m_sizing_right && !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
        m_sizing_right = false;
    const int old_width = event->oldSize().width();
    const int new_width = event->size().width();
    if (m_main_panel && m_main_panel->as_panel()->isVisible() && new_width != old_width) {
        // A drag of the right edge lets the panel hide or show a side pane
        // a step at a time; any other change of width (the window manager,
        // a small screen, a restore) lets them give way or come back at once.
        if (!m_sizing_right) {
            m_main_panel->fit_side_panes();
        } else if (old_width > 0) {
            m_right_drag_step = new_width < old_width ? -1 : 1;
            if (m_right_drag_step < 0)
                m_main_panel->check_sizing_width_dec(new_width);
            else
                m_main_panel->check_sizing_width_inc(new_width);
        }
    }
    if (m_main_panel)
        ai_chat_float_menu_caller().force_hide();
}
