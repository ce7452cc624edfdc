#pragma once
// Asking the cloud API for the latest build number on a worker and telling a
// window whether a newer build exists (MSG_UPDATE_AVAILABLE, MSG_UPDATE_NONE,
// MSG_UPDATE_CHECK_FAILED or MSG_UPDATE_CHECK_DONE, posted as direct window
// messages with lParam 0).
//
// The worker never sees the window: it gets a number, and the main thread
// looks the window up when the outcome arrives, so a window deleted in the
// meantime simply hears nothing. Several checks may run at once (a check the
// user starts during the automatic one); stop_update_check silences and
// waits for all of them.

#include <QtCore/QString>

class QObject;

// The message number and wParam a check reports: manual tells a check the
// user started; current and latest are the running and the offered build
// numbers (0 when unknown); autoupdate is the setting as read once.
struct TkqUpdateOutcome {
    int msg = 0;
    int wparam = 0;
};
TkqUpdateOutcome update_check_outcome(bool manual, bool autoupdate, qint64 current, qint64 latest);

// A build number text as a number; 0 when it is empty or not a decimal.
qint64 update_build_number(const QString &text);

// Starts a check whose outcome goes to receiver (null: nobody is told).
// Main thread.
void start_update_check(QObject *receiver, bool manual);
// Silences every running check and keeps the main thread's events running
// until every one of them has ended. Main thread.
void stop_update_check();
// Checks started and not yet ended.
int running_update_checks();
