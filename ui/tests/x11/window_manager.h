/*
 * Runs openbox for a whole test suite and holds the tests back until it really manages windows.
 * SetUpTestSuite chains three waits: the process starts, the root window carries the manager's
 * property, and a probe window is exposed. The result stays in a static flag that SetUp checks
 * before a test body runs. The free functions send raw xcb requests over Qt's own connection, so
 * those requests share one stream with the toolkit's.
 */
#pragma once
// Tests under a real X server with the journeys' window manager: the
// manager runs for the whole suite, started on xvfb-run's display.
#include "core/tests/event_loop_wait.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Needs a live application on the xcb platform: elsewhere nativeInterface returns null. Qt owns
// the connection, so callers must not disconnect it.
inline xcb_connection_t *x11_connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

inline xcb_window_t x11_root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(x11_connection())).data->root;
}

class WindowManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        s_window_manager = new QProcess;
        s_window_manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s_window_manager->start(
            QStringLiteral("openbox"),
            {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), QStringLiteral(NIVRA_OPENBOX_RC)});
        // && stops at the first failure, so the later probes run only once the process has started
        // and announced itself.
        s_window_manager_runs = s_window_manager->waitForStarted(20000) &&
                                run_events_until(window_manager_runs, 20000) && window_manager_maps_windows();
    }
    static bool window_manager_runs()
    {
        // The 1 asks only for an existing atom, so the question does not create it; 24 is the
        // name's length without the terminator.
        const auto atom_cookie = xcb_intern_atom(x11_connection(), 1, 24, "_NET_SUPPORTING_WM_CHECK");
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(x11_connection(), atom_cookie, nullptr), &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE)
            return false;
        // Reads one 32-bit unit, enough for a window id: a set property gives 4 bytes, an absent
        // one 0.
        const auto cookie = xcb_get_property(x11_connection(), 0, x11_root(), atom->atom, XCB_ATOM_WINDOW, 0, 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(x11_connection(), cookie, nullptr), &std::free);
        return reply && xcb_get_property_value_length(reply.get()) == 4;
    }
    // The manager announces itself before its start-up is over, and a
    // window shown meanwhile at times stays unmapped for good: a first
    // window is shown again until the manager maps it.
    static bool window_manager_maps_windows()
    {
        QWidget probe(nullptr, Qt::Window);
        probe.resize(50, 50);
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            probe.show();
            if (run_events_until([&] { return probe.windowHandle()->isExposed(); }, 2000))
                return true;
            // show() does nothing on a widget that is already visible, so the probe must be hidden
            // for the next turn to ask for mapping again.
            probe.hide();
            run_events_for(100);
        }
        return false;
    }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb")) << "needs an X display (xvfb-run)";
        ASSERT_TRUE(s_window_manager_runs) << "openbox did not take the screen";
    }
    static void TearDownTestSuite()
    {
        if (!s_window_manager)
            return;
        s_window_manager->terminate();
        s_window_manager->waitForFinished(10000);
        delete s_window_manager;
        s_window_manager = nullptr;
    }

    static inline QProcess *s_window_manager = nullptr;
    static inline bool s_window_manager_runs = false;
};
