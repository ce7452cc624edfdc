// Test main shared by every test executable. Test discovery and direct runs
// start the binary without CTest's environment, so the settings that make a
// widget-free, reproducible run are put in place here when missing. The
// settings folder is always a private temporary one: a test never reads or
// writes the user's own settings.
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "testing/db_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

// Qt starts a program with clone(CLONE_VM | CLONE_VFORK): the child borrows
// this process's memory until it runs the program. The thread sanitizer
// takes every clone for a fork and does the child's bookkeeping in that
// borrowed memory, which leaves the parent's calling thread unwatched (its
// locks unseen, so every later hand-over under a lock looks like a race) and
// makes the parent refuse to start threads. A clone that shares the memory
// goes straight to the C library; any other through the sanitizer.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parent_tid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *child_tid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const Clone libc_clone =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
    static const Clone sanitizer_clone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const Clone target = (flags & CLONE_VM) ? libc_clone : sanitizer_clone;
    return target(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
#endif

namespace {

// Tests make keyed libraries by the hundred, and at the engine's default
// strength deriving each key from the pass phrase was most of their
// processor time. They check what is stored, not how hard the key is to
// guess, so they run with few rounds; the few tests about the file format
// itself hold an EngineKeyStrength. run_db_shell hands the same setting on.
constexpr int kTestKdfRounds = 1000;

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QTemporaryDir config_home;
    if (!config_home.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()).constData(), 1);
    // The program's work folder lies in the runtime folder: each test
    // process has its own, so a test that looks for files left behind there
    // never sees those of another test running beside it.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    if (engine_default_kdf_rounds() > 0)
        cipher_default_kdf_rounds(kTestKdfRounds);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
