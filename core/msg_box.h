#pragma once
// The message box as the lower layers reach it: they build a request, the
// UI kit's themed box (ui/msg_box.h) answers it once the kit registered it
// at start-up. Without a registered box (tests that register none) every
// request is closed at once without a choice, which gives Cancel. Main
// thread only.
//
// The kinds, types and results below are the message box's own, shared by
// the kit's box and its callers in every layer.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

// What a box (or any dialog of the kit) ends with.
enum TkqModalResult {
    MR_NONE = 0,
    MR_OK = 1,
    MR_CANCEL = 2,
    MR_ABORT = 3,
    MR_RETRY = 4,
    MR_IGNORE = 5,
    MR_YES = 6,
    MR_NO = 7,
    MR_CLOSE = 8,
    MR_ALL = 12,
    MR_NO_TO_ALL = 13,
    MR_YES_TO_ALL = 14,
};
// The icon: warning, error, information (also for a confirmation), none.
enum class TkqMsgDlgType { Warning, Error, Information, Confirmation, Custom };
// The button kinds, one bit each, in the order the box shows them.
enum TkqMsgButton {
    MB_YES = 1,
    MB_NO = 2,
    MB_OK = 4,
    MB_CANCEL = 8,
    MB_ABORT = 16,
    MB_RETRY = 32,
    MB_IGNORE = 64,
    MB_ALL = 128,
    MB_NO_TO_ALL = 256,
    MB_YES_TO_ALL = 512,
    MB_HELP = 1024,
    MB_CLOSE = 2048,
};
inline constexpr int kMsgButtonKinds = 12;

struct TkqMsgBoxRequest {
    QString prompt;
    QString caption;
    TkqMsgDlgType type = TkqMsgDlgType::Information;
    QWidget *parent = nullptr;
    // When not empty a check box with this caption is shown.
    QString check_caption;
    // Captions of the buttons in the kinds' order; the standard captions
    // where missing.
    QStringList button_captions;
    // Which of the buttons (in the kinds' order) is the default.
    int default_index = 0;
    int buttons = MB_OK;
};

// Shows the box modally; returns the pressed button's modal result (Cancel
// when closed without one) and the check box's state (false without one).
int msg_box_ex(const TkqMsgBoxRequest &request, bool &checked);

// The program's title, the caption of its boxes that belong to no window
// of their own ("Nivra", whatever the executable is called).
QString application_title();

using TkqMsgBoxHandler = std::function<int(const TkqMsgBoxRequest &request, bool &checked)>;
// Registers the box (an empty handler: none).
void set_msg_box_handler(TkqMsgBoxHandler handler);
