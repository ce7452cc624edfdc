// Keys a quick typist sends straight after the command that opens a modal
// dialog, under a real X server and window manager: the dialog blocks the
// window under it at once but gets the keyboard a moment later, and the
// toolkit drops the keys that reach the blocked window meanwhile. They must
// reach the dialog's field instead, whole and in order.
#include "core/tests/event_loop_wait.h"
#include "ui/base_form.h"
#include "ui/tests/x11/window_manager.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace modal_keys_test {

namespace {

// The key code that types a lower-case letter on the server's keyboard.
xcb_keycode_t code_of(char letter)
{
    const xcb_setup_t *setup = xcb_get_setup(x11_connection());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto cookie = xcb_get_keyboard_mapping(x11_connection(), setup->min_keycode, uint8_t(count));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(x11_connection(), cookie, nullptr), &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    for (int i = 0; i < count; ++i)
        if (syms[i * reply->keysyms_per_keycode] == xcb_keysym_t(letter))
            return xcb_keycode_t(setup->min_keycode + i);
    return 0;
}

// Keys as the server hands them to the window that has the keyboard; on
// return they wait in the program's queue, ahead of everything the server
// says about a dialog shown next.
void type_to(const QWidget &window, const char *text)
{
    for (const char *c = text; *c; ++c) {
        for (const uint8_t kind : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = kind;
            key.detail = code_of(*c);
            key.time = XCB_CURRENT_TIME;
            key.root = x11_root();
            key.event = xcb_window_t(window.winId());
            key.same_screen = 1;
            xcb_send_event(x11_connection(),
                           0,
                           key.event,
                           kind == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&key));
        }
    }
    free(xcb_get_input_focus_reply(x11_connection(), xcb_get_input_focus(x11_connection()), nullptr));
}

class FieldForm : public TkqBaseForm
{
public:
    FieldForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form), field(new QLineEdit(this))
    {
        resize(360, 160);
        field->setGeometry(20, 60, 320, 30);
    }
    QLineEdit *field;
};

class ModalKeys : public WindowManagerTest
{};

} // namespace

TEST_F(ModalKeys, KeysTypedBeforeAModalDialogHasTheKeyboardReachItsField)
{
    ASSERT_NE(code_of('a'), 0);
    std::unique_ptr<FieldForm> window(TkqBaseForm::Create<FieldForm>(nullptr));
    window->setWindowModality(Qt::NonModal);
    window->show();
    window->activateWindow();
    window->field->setFocus();
    ASSERT_TRUE(run_events_until([&] { return window->isActiveWindow() && window->field->hasFocus(); }));
    for (const char *typed : {"quick", "keys"}) {
        SCOPED_TRACE(typed);
        window->field->clear();
        type_to(*window, typed);
        std::unique_ptr<FieldForm> dialog(TkqBaseForm::CreateWithParentForm<FieldForm>(window.get()));
        // The form's own exec, as every command opens it; it closes once
        // the keys are in or after 5 s.
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, dialog.get(), [&] {
            if (dialog->field->text() == QLatin1String(typed) || waited.elapsed() > 5000)
                dialog->accept();
        });
        poll.start(10);
        dialog->exec();
        EXPECT_EQ(dialog->field->text().toStdString(), typed);
        EXPECT_TRUE(window->field->text().isEmpty()) << window->field->text().toStdString();
        dialog.reset();
        window->activateWindow();
        ASSERT_TRUE(run_events_until([&] { return window->isActiveWindow(); }));
        // Nothing waits once the dialog is gone: the window's own keys reach it.
        type_to(*window, "on");
        EXPECT_TRUE(run_events_until([&] { return window->field->text() == QLatin1String("on"); }, 5000))
            << window->field->text().toStdString();
    }
}

} // namespace modal_keys_test
