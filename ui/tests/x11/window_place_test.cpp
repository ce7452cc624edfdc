// Forms under a real X server and window manager: where the toolkit thinks a
// shown form stands must be where the server has it, or popups placed from
// the form's own coordinates open away from their boxes.
#include "core/tests/event_loop_wait.h"
#include "ui/base_form.h"
#include "ui/tests/x11/window_manager.h"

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
    return x11_connection();
}

xcb_window_t root()
{
    return x11_root();
}

// The window's top-left corner on the screen, as the server has it.
QPoint server_place(const QWidget &form)
{
    const auto cookie = xcb_translate_coordinates(connection(), xcb_window_t(form.winId()), root(), 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection(), cookie, nullptr), &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

class SizedForm : public TkqBaseForm
{
public:
    SizedForm(QWidget *owner, QWidget *parent_form, QSize size) : TkqBaseForm(owner, parent_form) { resize(size); }
};

class FormPlaces : public WindowManagerTest
{
protected:
    // Shows the form and waits until the manager has placed and mapped it
    // and the toolkit has handled what the server said meanwhile.
    static void show_placed(QWidget &form)
    {
        form.show();
        ASSERT_TRUE(run_events_until([&] { return form.windowHandle()->isExposed(); }));
        run_events_for(200);
    }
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
