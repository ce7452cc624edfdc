#pragma once
// The second program, nivralauncher: the handler of nivra:// links and the
// usual way to start the main program. Every run registers the scheme for
// the user, then starts the main program, hands a link to the running one,
// or asks it to quit and waits for it to go. It has no window and no event
// loop, and always ends with exit code 0. It acts on exactly one argument:
// "/run", "/quit" or a nivra:// link (the scheme in any letter case);
// anything else it refuses with a line on stderr.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <sys/types.h>

// The whole run; argv as the program got it.
int launcher_main(int argc, char **argv);

// The launcher's own file, and its folder ending in "/".
QString launcher_exe_path();
QString launcher_exe_folder();

// The desktop entry that makes the launcher at that path the scheme's
// handler.
QString launcher_desktop_entry(const QString &launcher_path);
// Writes the entry to $XDG_DATA_HOME/applications/nivralauncher.desktop and
// starts xdg-mime to make it the default handler of x-scheme-handler/nivra.
// Returns that child for wait_or_kill, or -1. Failures are silent.
pid_t register_url_scheme(const QString &launcher_path);

// Whether the main program runs (it holds the lock "nivra" for its whole
// life). The test never holds the lock.
bool launcher_mutex_exists(const QString &name);

// Root started through sudo or pkexec becomes the user who asked, for the
// rest of the run: groups, group, user, then HOME, USER, LOGNAME and the
// runtime folder. True when there was nothing to change or every step
// worked.
bool become_invoking_user();

// Starts the program with exactly these arguments (no shell), detached: a
// session of its own, standard streams on /dev/null, no other descriptors.
void start_detached(const QByteArray &program, const QList<QByteArray> &arguments);
// Starts a program found on PATH with these arguments, in a process group
// of its own and with its standard streams on /dev/null; its id, or -1.
pid_t start_child(const QByteArray &program, const QList<QByteArray> &arguments);
// Waits at most timeout_ms for the child, then kills it and its group. The
// exit status, or -1.
int wait_or_kill(pid_t child, int timeout_ms);
