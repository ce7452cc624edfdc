#pragma once
// The application object of the service's benches, made on first use and
// never freed: the service runs its jobs through the main thread's events,
// and the database lock tells the main thread by it.

#include <QtCore/QCoreApplication>

inline void ensure_bench_application()
{
    static int argc = 1;
    static char name[] = "service_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}
