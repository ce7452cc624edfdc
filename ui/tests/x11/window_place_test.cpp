// Forms under a real X server and window manager: where the toolkit thinks a
// shown form stands must be where the server has it, or popups placed from
// the form's own coordinates open away from their boxes.
#include "core/tests/event_loop_wait.h"
#include "ui/base_form.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

// Places in failures as places, not bytes.
inline void PrintTo(const QPoint &point, std::ostream *out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace window_place_test {

namespace {

xcb_connection_t *connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The window's top-left corner on the screen, as the server has it.
QPoint server_place(const QWidget &form)
{
    const auto cookie = xcb_translate_coordinates(connection(), xcb_window_t(form.winId()), root(), 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection(), cookie, nullptr), &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

bool window_manager_runs()
{
    const auto atom_cookie = xcb_intern_atom(connection(), 1, 24, "_NET_SUPPORTING_WM_CHECK");
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection(), atom_cookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_property(connection(), 0, root(), atom->atom, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection(), cookie, nullptr), &std::free);
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

class SizedForm : public TkqBaseForm
{
public:
    SizedForm(QWidget *owner, QWidget *parent_form, QSize size) : TkqBaseForm(owner, parent_form) { resize(size); }
};

class FormPlaces : public ::testing::Test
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
        s_window_manager_runs = s_window_manager->waitForStarted(20000) &&
                                run_events_until(window_manager_runs, 20000) && window_manager_maps_windows();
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

    // Shows the form and waits until the manager has placed and mapped it
    // and the toolkit has handled what the server said meanwhile.
    static void show_placed(QWidget &form)
    {
        form.show();
        ASSERT_TRUE(run_events_until([&] { return form.windowHandle()->isExposed(); }));
        run_events_for(200);
    }

    static inline QProcess *s_window_manager = nullptr;
    static inline bool s_window_manager_runs = false;
};

} // namespace

// A new form centres itself on its parent just before it shows, and is shown
// again after the parent moved. The toolkit, when it handled the move while
// the manager's new frame still stood at the screen's corner, took the
// corner for the form's place (about three shows in four on a quiet
// machine), so each round shows a fresh form; and at times it kept the
// parent's frame as that new frame's 1 x 1, which centred the form on the
// parent's corner.
TEST_F(FormPlaces, AShownFormKnowsWhereItStands)
{
    std::unique_ptr<SizedForm> parent(TkqBaseForm::Create<SizedForm>(nullptr, QSize(900, 640)));
    show_placed(*parent);
    ASSERT_EQ(parent->mapToGlobal(QPoint(0, 0)), server_place(*parent));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<SizedForm> form(TkqBaseForm::CreateWithParentForm<SizedForm>(parent.get(), QSize(400, 300)));
        show_placed(*form);
        // Centred on the parent as the server has them both.
        EXPECT_EQ(server_place(*form) + QPoint(200, 150), server_place(*parent) + QPoint(450, 320));
        // Where the toolkit thinks the form stands.
        EXPECT_EQ(form->mapToGlobal(QPoint(0, 0)), server_place(*form));

        // Reopened after its parent moved.
        form->hide();
        parent->move(parent->pos() + QPoint(round % 2 ? -37 : 37, 11));
        run_events_until([&] { return server_place(*parent) == parent->mapToGlobal(QPoint(0, 0)); });
        show_placed(*form);
        EXPECT_EQ(server_place(*form) + QPoint(200, 150), server_place(*parent) + QPoint(450, 320));
        EXPECT_EQ(form->mapToGlobal(QPoint(0, 0)), server_place(*form));
    }
}

} // namespace window_place_test
