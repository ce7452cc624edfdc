#pragma once
// What the lower layers ask of the UI kit's themed message box. The UI kit
// registers its box here when it starts; until then (and in tests that
// register none) every box is closed at once without a choice, which gives
// Cancel. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

// The modal results of the platform's standard buttons.
enum TkqModalResult { MR_NONE = 0, MR_OK = 1, MR_CANCEL = 2, MR_YES = 6, MR_NO = 7 };
enum class TkqMsgDlgType { Warning, Error, Information, Confirmation };
// The standard buttons a box offers, in the platform's order.
enum TkqMsgButton { MB_YES = 1, MB_NO = 2, MB_OK = 4, MB_CANCEL = 8 };

struct TkqMsgBoxRequest {
    QString prompt;
    QString caption;
    TkqMsgDlgType type = TkqMsgDlgType::Information;
    QWidget *parent = nullptr;
    // When not empty a check box with this caption is shown.
    QString check_caption;
    // Captions of the buttons in order; the standard captions where empty.
    QStringList button_captions;
    int default_index = 0;
    int buttons = MB_OK;
};

// Shows the box modally; returns the pressed button's modal result (Cancel
// when closed without one) and the check box's state (false without one).
int msg_box_ex(const TkqMsgBoxRequest &request, bool &checked);

using TkqMsgBoxHandler = std::function<int(const TkqMsgBoxRequest &request, bool &checked)>;
// Registers the box (an empty handler: none).
void set_msg_box_handler(TkqMsgBoxHandler handler);
