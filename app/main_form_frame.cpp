/*
 * Gives the main window its own frame: resize bands, dragging by the caption, cursor shapes,
 * border painting, and reactions to activation, screen, theme and density changes. An
 * application-wide event filter sees mouse events before the widgets do, asks point_is_windows
 * whether the spot belongs to the frame and hit_at which band it is, and passes a left press there
 * to frame_press. A right-edge resize leaves state behind that end_right_drag settles once the
 * button is seen to be up. install_frame sets up the filter and the watchers, and uninstall_frame
 * must undo both, since the filter and the override cursor belong to the application.
 */
#include "app/main_form.h"

#include "ai/views/ai_chat_view.h"
#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/display_utils.h"
#include "core/options.h"
#include "core/system_theme_watcher.h"
#include "core/threads.h"
#include "editor_views/editor_view.h"
#include "ui/base_view.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"
#include "ui/panels.h"
#include "ui/window_move.h"
#include "ui/window_place.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

// Presses and pointer moves over the window's frame bands, wherever in the
// window they land: the views leave their edges to the window, so the
// window's own handlers would never see them.
class TkqMainFormFrameFilter : public QObject
{
public:
    explicit TkqMainFormFrameFilter(TMainForm *form) : m_form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sits on the application and sees the events of all its objects, so the cheap
        // type test comes first.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::Leave && type != QEvent::Enter)
            return false;
        // Mouse events also pass through here on their way to QWindow objects, which are no
        // widgets; the static_cast below relies on this test.
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Dialogs, menus and other top-level windows have a window() of their own and keep their
        // events untouched.
        if (widget->window() != m_form)
            return false;
        if (type == QEvent::Leave) {
            // Leaving a child for another part of the window must not reset the cursor; leaving
            // the window itself must, or the resize shape would stay on outside it.
            if (widget == m_form)
                show_cursor(TMainForm::THit::client);
            return false;
        }
        // The window manager lets go of the pointer at a system resize's
        // end: it comes back into the window with the button up.
        if (type == QEvent::Enter) {
            if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
                m_form->end_right_drag();
            return false;
        }
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonRelease) {
            // The release of whichever button ends the drag and the move. The event still goes on
            // to the widget, which may be waiting for it.
            m_form->end_right_drag();
            m_form->m_moving = false;
            return false;
        }
        // The event's local position is relative to the widget under the pointer, so the bands are
        // tested from the global one, mapped into the window.
        const QPoint global = mouse->globalPosition().toPoint();
        TMainForm::THit hit = TMainForm::THit::client;
        if (m_form->point_is_windows(widget, global))
            hit = m_form->hit_at(m_form->mapFromGlobal(global));
        if (type == QEvent::MouseMove) {
            // The cursor follows the bands only while no button is down; during a drag inside a
            // view, such as a text selection, it is left alone.
            if (mouse->buttons() == Qt::NoButton) {
                // A system resize ends without a release reaching us.
                m_form->end_right_drag();
                show_cursor(hit);
            }
            return false;
        }
        if (mouse->button() != Qt::LeftButton || hit == TMainForm::THit::client)
            return false;
        m_form->frame_press(widget, mouse->globalPosition(), hit);
        // The press is eaten, so the widget beneath neither takes a click nor starts a selection
        // when the user grabs the frame.
        return true;
    }

private:
    void show_cursor(TMainForm::THit hit)
    {
        // Qt keeps override cursors on a stack. m_cursor_overridden records that our one entry is
        // on it: a new shape changes that entry instead of pushing another, so a single restore is
        // enough to get back.
        const Qt::CursorShape shape = frame_edge_cursor(hit_edges(hit));
        if (shape == Qt::ArrowCursor) {
            if (m_form->m_cursor_overridden) {
                QGuiApplication::restoreOverrideCursor();
                m_form->m_cursor_overridden = false;
            }
            return;
        }
        if (m_form->m_cursor_overridden) {
            QGuiApplication::changeOverrideCursor(QCursor(shape));
        } else {
            QGuiApplication::setOverrideCursor(QCursor(shape));
            m_form->m_cursor_overridden = true;
        }
    }

public:
    // Public because frame_press uses it too. The caption and client hits give no edges.
    static Qt::Edges hit_edges(TMainForm::THit hit)
    {
        switch (hit) {
        case TMainForm::THit::left:
            return Qt::LeftEdge;
        case TMainForm::THit::right:
            return Qt::RightEdge;
        case TMainForm::THit::top:
            return Qt::TopEdge;
        case TMainForm::THit::bottom:
            return Qt::BottomEdge;
        case TMainForm::THit::top_left:
            return Qt::TopEdge | Qt::LeftEdge;
        case TMainForm::THit::top_right:
            return Qt::TopEdge | Qt::RightEdge;
        case TMainForm::THit::bottom_left:
            return Qt::BottomEdge | Qt::LeftEdge;
        case TMainForm::THit::bottom_right:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
        }
    }

private:
    TMainForm *m_form;
};

// ---- Hit test ---------------------------------------------------------------------

TMainForm::THit TMainForm::hit_test(int x, int y, int width, int height, bool maximized_or_full, bool login_shown,
                                    const std::function<int(int)> &s)
{
    // A maximised or full-screen window has no bands at all, so neither resizing nor the caption
    // drag can start there.
    if (maximized_or_full)
        return THit::client;
    // The caption is tested before the edges and wins over the side bands. Unscaled, it covers y
    // from 3 to 30: a point at x 2, y 10 is caption, while y 2 still falls through to the top
    // band.
    if (login_shown && s(2) < y && y <= s(30))
        return THit::caption;
    // Unscaled and 800 wide, the left band is x 0 to 4 and the right band x 796 to 799.
    const int e = s(5);
    const bool left = x < e;
    const bool right = x > width - e;
    const bool top = y < e;
    const bool bottom = y > height - e;
    // Corners come before sides: a corner point satisfies both side tests and would otherwise
    // resize in one direction only.
    if (left && top)
        return THit::top_left;
    if (right && top)
        return THit::top_right;
    if (right && bottom)
        return THit::bottom_right;
    if (left && bottom)
        return THit::bottom_left;
    if (left)
        return THit::left;
    if (top)
        return THit::top;
    if (right)
        return THit::right;
    if (bottom)
        return THit::bottom;
    return THit::client;
}

TMainForm::THit TMainForm::hit_at(const QPoint &pos) const
{
    // The geometry and state are read here and handed over as plain values, so hit_test itself
    // depends on no window. Either Qt's full-screen state or our own flag switches the bands off.
    return hit_test(pos.x(),
                    pos.y(),
                    width(),
                    height(),
                    isMaximized() || isFullScreen() || m_fullscreen,
                    m_login_panel && m_login_panel->isVisible(),
                    [this](int px) { return scale(px); });
}

bool TMainForm::point_is_windows(QWidget *widget, const QPoint &global_pos) const
{
    if (!widget)
        return false;
    // The views that hold the window's edges answer for their own bands.
    for (QWidget *w = widget; w && w != this; w = w->parentWidget()) {
        // The nearest editor or chat view above the widget decides alone: its answer is returned
        // even when it is false, so the type tests below are not reached for anything inside such
        // a view.
        if (auto *editor = dynamic_cast<TkqEditorView *>(w))
            return editor->in_resize_band(editor->mapFromGlobal(global_pos));
        if (auto *chat = dynamic_cast<TkqAIChatView *>(w))
            return chat->transparent_at(chat->mapFromGlobal(global_pos));
    }
    // The window itself, the panels' surfaces and the painted views; never
    // a control (a button, a field) that lies at an edge.
    return widget == this || dynamic_cast<TkqPanel *>(widget) || dynamic_cast<TkqBaseView *>(widget);
}

void TMainForm::frame_press(QWidget *source, const QPointF &global_pos, THit hit)
{
    if (hit == THit::caption) {
        // Falls back to following the mouse where the window system cannot.
        start_window_move(source, global_pos);
        return;
    }
    const Qt::Edges edges = TkqMainFormFrameFilter::hit_edges(hit);
    // True for the right edge and both right corners, as each of them changes the width from the
    // right.
    m_sizing_right = edges.testFlag(Qt::RightEdge);
    // The sign tells which way the last step went; it starts at zero so that a former drag's step
    // is not taken again.
    m_right_drag_step = 0;
    QWindow *handle = windowHandle();
    // The flag is set before the system is asked and withdrawn if there is no native window or the
    // resize is refused, so end_right_drag has nothing to settle.
    if (!handle || !handle->startSystemResize(edges))
        m_sizing_right = false;
}

// One resize may have been the whole drag, and the panel brings back or
// hides a pane a step at a time: the drag's end takes the last step again
// at the width the window kept.
void TMainForm::end_right_drag()
{
    // Called on releases, on entering and on button-free moves alike; after a drag the first such
    // call does the work and the rest return here.
    if (!m_sizing_right)
        return;
    // Cleared before the panel is called, so that an event arriving during its layout does not
    // settle the drag twice.
    m_sizing_right = false;
    if (!m_main_panel || !m_main_panel->as_panel()->isVisible())
        return;
    if (m_right_drag_step > 0)
        m_main_panel->check_sizing_width_inc(width());
    else if (m_right_drag_step < 0)
        m_main_panel->check_sizing_width_dec(width());
}

// ---- Installing the frame handling ----------------------------------------------

void TMainForm::install_frame()
{
    m_frame_filter = std::make_unique<TkqMainFormFrameFilter>(this);
    qApp->installEventFilter(m_frame_filter.get());
    // Called for its side effect: it makes Qt create the native window, without which
    // windowHandle() on the next line could be null.
    winId();
    keep_window_place_true(windowHandle());
    // The starting values density_changed compares with, so that a signal without a real change
    // does nothing.
    m_last_ppi = form_ppi(this);
    m_last_dpr = devicePixelRatioF();
    m_density_watcher = watch_window_density(this, [this] { density_changed(); });

    auto *watcher = new TkqSystemThemeWatcher(this);
    m_theme_watcher = watcher;
    connect(watcher, &TkqSystemThemeWatcher::system_theme_changed, this, [this] { system_theme_signal(); });

    const auto display_changed = [this] {
        if (m_main_panel)
            m_main_panel->display_changed();
    };
    // Connections are collected in m_screen_geometry, so that uninstall_frame can drop them while
    // the screens live on.
    const auto watch_geometry = [this, display_changed](QScreen *screen) {
        m_screen_geometry << connect(screen, &QScreen::geometryChanged, this, display_changed);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch_geometry(screen);
    // A screen plugged in later needs its own geometry connection as well as the immediate notice.
    // The lambdas are captured by value because they are locals of this method.
    m_screens_added = connect(qApp, &QGuiApplication::screenAdded, this, [watch_geometry, display_changed](QScreen *s) {
        watch_geometry(s);
        display_changed();
    });
    m_screens_removed = connect(qApp, &QGuiApplication::screenRemoved, this, display_changed);
}

void TMainForm::uninstall_frame()
{
    // The filter is taken off the application before it is destroyed.
    if (m_frame_filter)
        qApp->removeEventFilter(m_frame_filter.get());
    m_frame_filter.reset();
    // The override cursor applies to the whole application and would outlive the window's frame
    // handling if it were not restored here.
    if (m_cursor_overridden) {
        QGuiApplication::restoreOverrideCursor();
        m_cursor_overridden = false;
    }
    delete m_density_watcher;
    // The pointers are nulled after the delete, so a second call finds nothing left to free.
    m_density_watcher = nullptr;
    delete m_theme_watcher;
    m_theme_watcher = nullptr;
    QObject::disconnect(m_screens_added);
    QObject::disconnect(m_screens_removed);
    for (const QMetaObject::Connection &c : std::as_const(m_screen_geometry))
        QObject::disconnect(c);
    m_screen_geometry.clear();
}

void TMainForm::set_app_handlers(bool on)
{
    // Dropping the old connection first means that switching on twice still leaves one handler,
    // not two.
    QObject::disconnect(m_app_state);
    if (!on)
        return;
    m_app_state = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            app_activated();
        else if (state == Qt::ApplicationInactive)
            app_deactivated();
    });
}

// ---- Painting -----------------------------------------------------------------------

void TMainForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor back = kit_qcolor(colors().window_background());
    p.fillRect(rect(), back);
    // A window that fills the screen shows no border.
    if (!isMaximized() && !m_fullscreen) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor::fromRgba(QRgb(m_active ? m_border_color : m_inactive_border_color)));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen paints one pixel beyond the rectangle's size, so one is taken off: in an
        // 800 wide window the right line lands on x 799, still inside.
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }
    // While the library loads the hidden main panel leaves the window to
    // the logo.
    if (m_main_panel && !m_main_panel->as_panel()->isVisible()) {
        const QString name = colors().is_dark() ? QStringLiteral("about_logo_30p_w") : QStringLiteral("about_logo_30p");
        const QPixmap logo = TkqImages::load_image(name, this, true);
        if (!logo.isNull()) {
            // The size in logical pixels, to match width() and height(): a 400 pixel image at
            // ratio 2 counts as 200. The halving is done in whole numbers, so the logo starts on a
            // whole logical pixel.
            const QSizeF size = logo.deviceIndependentSize();
            p.drawPixmap(QPointF((width() - int(size.width())) / 2, (height() - int(size.height())) / 2), logo);
        }
    }
}

// ---- Activation, moving, the window's state --------------------------------------

bool TMainForm::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const bool now = event->type() == QEvent::WindowActivate;
        // The panel hears of real changes only; a repeated event of the same kind just repaints.
        // The repaint is needed because the border colour depends on m_active.
        if (now != m_active) {
            m_active = now;
            if (m_main_panel) {
                if (now)
                    m_main_panel->form_activate();
                else
                    m_main_panel->form_deactivate();
            }
        }
        update();
    }
    return result;
}

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Some window managers maximise a frameless window over their panels.
    if (isMaximized() && !m_fullscreen) {
        // Set only when it differs, so a window manager that already left its panels free causes
        // no extra geometry change.
        if (QScreen *s = screen(); s && geometry() != s->availableGeometry())
            setGeometry(s->availableGeometry());
    }
    place_panels();
    update();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Placing the window before it is shown is not a move by the user and must not reach the
    // panel.
    if (!isVisible())
        return;
    if (m_main_panel)
        m_main_panel->moving();
    // Stays set until the frame filter sees a mouse button released.
    m_moving = true;
}

// ---- Density --------------------------------------------------------------------------

void TMainForm::density_changed()
{
    const int ppi = form_ppi(this);
    const qreal dpr = devicePixelRatioF();
    if (ppi == m_last_ppi && qFuzzyCompare(dpr, m_last_dpr))
        return;
    // Guarded pointers, because the list is used again after the resize and once more from the
    // event loop, when a panel may be gone.
    QList<QPointer<TkqPanel>> panels;
    if (m_main_panel)
        panels << QPointer<TkqPanel>(m_main_panel->as_panel());
    if (m_login_panel)
        panels << QPointer<TkqPanel>(m_login_panel);
    for (const QPointer<TkqPanel> &panel : std::as_const(panels))
        panel->before_ppi_change();
    // The window system keeps logical sizes; the window grows with the
    // desktop's text size.
    if (m_last_ppi > 0 && ppi != m_last_ppi)
        resize(width() * ppi / m_last_ppi, height() * ppi / m_last_ppi);
    // Recorded after the resize, which needs the old value: going from 96 to 120 turns a width of
    // 800 into 1000.
    m_last_ppi = ppi;
    m_last_dpr = dpr;
    for (const QPointer<TkqPanel> &panel : std::as_const(panels))
        if (panel)
            panel->ppi_changed();
    apply_min_size();
    place_panels();
    update();
    // The last stage is queued, so it runs after the new minimum size and the panels' placement
    // are in force.
    TkqThread::dispatch_to_main_thread([panels] {
        for (const QPointer<TkqPanel> &panel : panels)
            if (panel)
                panel->after_ppi_changed();
    });
}

// ---- The desktop's light or dark choice and the application's activation ---------

void TMainForm::system_theme_signal()
{
    // A mode other than 0 does not follow the desktop, so its signal is ignored.
    if (option().theme_mode() != 0)
        return;
    // Made once and kept, because the cancel below has to name the same procedure that was
    // scheduled before.
    if (!m_theme_proc)
        m_theme_proc = make_delay_proc([] { option().reset_theme_mode(); });
    // Several signals in a row give one change.
    delay().cancel(m_theme_proc);
    // Each signal starts the wait afresh: with signals at 0 and 150 the reset runs once, at 350.
    delay().run(m_theme_proc, 200);
}

void TMainForm::app_activated()
{
    api_scheduler().set_need_sync_groups_and_sheets();
    // The sync request above is made in any case, but the panel is told only once the groups have
    // been loaded.
    if (m_main_panel && m_groups_inited)
        m_main_panel->app_activate();
}

void TMainForm::app_deactivated()
{
    api_scheduler().set_need_sync_single_sheet();
    // The panel is told whether the application loses focus because the window is closing.
    if (m_main_panel)
        m_main_panel->app_deactivate(m_closing);
}
