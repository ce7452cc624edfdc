#pragma once
// The program's front: what a start does before anything heavy loads. It
// reads the command line, hands what it found to a running instance and
// takes the instance lock; a second start ends right there. The first
// start then executes the program body in its place (nivra-app beside it),
// which inherits the lock.

#include <QtCore/QString>
#include <QtCore/QStringList>

// The front's whole run: 0 after a hand-over to a running instance; 1 when
// the body cannot be executed. Does not return once the body runs (also
// when the lock folder is refused: the body says why).
int nivra_front_main(int argc, char **argv);

// Sends each text through a short-lived endpoint of the channel
// "NIVRAPROWINIPC", every receiver given at most timeout_ms.
void hand_over_texts_to_running(const QStringList &texts, int timeout_ms);
// Whether some endpoint of the channel answers.
bool channel_has_live_endpoint(int timeout_ms);
// Takes the instance lock "nivra". When another process holds it and no
// endpoint of the channel answers (the launcher's check or a quitting
// instance may hold the lock for an instant), tries again for retry_ms.
// False when another instance runs.
bool take_program_lock(int retry_ms);
enum class TkqFrontLock {
    taken,
    // Another instance runs and has been handed the command line's values.
    held,
    // Something not ours alone stands where the lock folder belongs: no
    // start can work until it is gone. Nothing was handed over.
    refused,
};
// The hand-over and the lock as a start does them.
TkqFrontLock front_hand_over_and_lock(int argc, char **argv);

// The environment variable that hands the lock's descriptor to the body.
inline constexpr const char *kFrontLockFdVariable = "NIVRA_LOCK_FD";
// In the body: takes over the lock the front handed on; false when there
// is none (the body was started by itself) or it is not the lock.
bool adopt_front_lock();
