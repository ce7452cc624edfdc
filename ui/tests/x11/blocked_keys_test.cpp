// Keys typed while a modal dialog is on its way, under a real X server: the
// toolkit drops the keys that reach the window the dialog blocks before the
// dialog has the keyboard; they must reach the dialog instead, in order.
#include "core/tests/event_loop_wait.h"
#include "ui/blocked_keys.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace blocked_keys_test {

namespace {

xcb_connection_t *connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The key code that types a lower-case letter on the server's keyboard.
xcb_keycode_t code_of(char letter)
{
    const xcb_setup_t *setup = xcb_get_setup(connection());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto cookie = xcb_get_keyboard_mapping(connection(), setup->min_keycode, uint8_t(count));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(connection(), cookie, nullptr), &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    for (int i = 0; i < count; ++i)
        if (syms[i * reply->keysyms_per_keycode] == xcb_keysym_t(letter))
            return xcb_keycode_t(setup->min_keycode + i);
    return 0;
}

// Keys as the server hands them to the window that has the keyboard.
void type_to(const QWidget &window, const char *text)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    for (const char *c = text; *c; ++c) {
        for (const uint8_t kind : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = kind;
            key.detail = code_of(*c);
            key.time = XCB_CURRENT_TIME;
            key.root = root;
            key.event = xcb_window_t(window.winId());
            key.same_screen = 1;
            xcb_send_event(connection(),
                           0,
                           key.event,
                           kind == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&key));
        }
    }
    // Back from the server: the keys wait in the queue ahead of all the
    // dialog's own events.
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

} // namespace

TEST(BlockedKeys, KeysTypedBeforeAModalDialogHasTheKeyboardReachItInOrder)
{
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb")) << "needs an X display (xvfb-run)";
    ASSERT_NE(code_of('a'), 0);
    blocked_keys().install();
    QWidget main(nullptr, Qt::Window);
    auto *main_field = new QLineEdit(&main);
    main.resize(400, 200);
    main.show();
    main.activateWindow();
    main_field->setFocus();
    ASSERT_TRUE(run_events_until([&] { return main.isActiveWindow() && main_field->hasFocus(); }, 10000));
    for (const char *typed : {"quick", "keys"}) {
        main_field->clear();
        type_to(main, typed);
        QDialog dialog(&main);
        auto *dialog_field = new QLineEdit(&dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        dialog.activateWindow();
        dialog_field->setFocus();
        EXPECT_TRUE(run_events_until([&] { return dialog_field->text() == QLatin1String(typed); }, 10000))
            << dialog_field->text().toStdString();
        EXPECT_TRUE(main_field->text().isEmpty()) << main_field->text().toStdString();
        EXPECT_FALSE(blocked_keys().keeping());
        dialog.hide();
        main.activateWindow();
        main_field->setFocus();
        ASSERT_TRUE(run_events_until([&] { return main.isActiveWindow(); }, 10000));
    }
}

} // namespace blocked_keys_test
