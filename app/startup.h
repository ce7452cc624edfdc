#pragma once
// The program's body once it knows it is the one instance and its library
// opens: the fonts, the registrations, the process-wide objects, the main
// window, the local service and the message loop; then the shut-down in
// order, every wait in it bounded. Main thread, with the application
// object made.

#include "app/startup_scan.h"

#include <QtCore/QString>

#include <functional>

class TMainForm;

// Runs the program until its main window has closed and everything is taken
// down again; 0 on every orderly end. When a worker still runs after the
// shut-down's wait, it is named on stderr and the process ends at once,
// without freeing what the worker may still use.
int run_program(const TkqStartupArgs &args);

// Tests: what the program body reports and how it ends the process.
struct TkqStartupTestHooks {
    // The main window, made, handed its values and shown, before the loop.
    std::function<void(TMainForm *form)> window_ready;
    // The name of each shut-down step as it begins.
    std::function<void(const QString &step)> step;
    // Ends the process when a worker outlives the wait; when it returns,
    // run_program returns without freeing the rest.
    std::function<void()> end_process;
};
void set_startup_test_hooks(TkqStartupTestHooks hooks);
