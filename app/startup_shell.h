#pragma once
// The outer shell of the program nivra: everything before the program body
// runs and after it ends. It reads the command line, hands what it found to
// a running instance, takes the instance lock (a second start ends here,
// quietly and without a display), makes the application object, opens the
// library database, prepares the private work folder and the browser
// engine, runs the body (run_program) and then takes the engine and the
// work folder down again.

#include "app/startup_scan.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWebEngineProfile;

// The whole program; the exit code: 0 on every orderly end (also a second
// start that handed over), 1 when the start failed with a message.
int nivra_program_main(int argc, char **argv);

// ---- Before the application object ----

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
// Makes the browser engine quiet, and turns its sandbox off when running as
// root (the sandbox refuses to start there); both only where the
// environment says nothing else.
void prepare_web_engine_environment();

// ---- The work folder ----

// "work" in the program's private folder of the user's runtime folder,
// with a trailing "/"; "" when that folder cannot be made private.
QString program_work_folder();
// Removes the folder with everything in it, never through a link: a link
// inside is removed itself, and a link in the folder's place is removed
// without touching what it names. True when nothing of that name is left.
bool remove_tree_without_links(const QString &folder);
// Removes what a crashed run left in the work folder and makes it afresh,
// mode 0700. The folder with a trailing "/", or "" when it cannot be made.
QString reset_work_folder(const QString &folder);

// ---- The browser engine ----

// The engine's helper program as the engine will look for it; "" when it is
// missing (the engine would end the process on its first use).
QString web_engine_helper_path();
// The program's own profile (pages without a profile of their own): cache
// and storage in the work folder, the HTTP cache cleared at start, session
// cookies kept. Null before the shell made it and after it freed it.
QWebEngineProfile *program_web_profile();

// ---- Failure messages ----

// The text of the start's failure message in the language given ("en",
// "zh"): the library at data_folder did not open for reason.
QString database_failure_text(const QString &language, const QString &data_folder, const QString &reason);
// The text shown when the engine's helper program is missing.
QString web_engine_failure_text(const QString &language);
