#pragma once
// Runs a script in a page and waits for its result, for the tests that
// drive real pages.

#include "core/tests/event_loop_wait.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWebEngineCore/QWebEnginePage>

#include <functional>
#include <memory>

using PageScriptDone = std::function<void(const QVariant &)>;

// The result that start hands to its callback; an empty value when none
// came within timeout_ms (arrived, when given, tells which). A result that
// comes later is dropped.
inline QVariant await_script_result(const std::function<void(const PageScriptDone &)> &start, int timeout_ms = 10000,
                                    bool *arrived = nullptr)
{
    // Shared, so that a late result finds it alive.
    struct Outcome {
        QVariant result;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    start([outcome](const QVariant &v) {
        outcome->result = v;
        outcome->done = true;
    });
    const bool ok = run_events_until([&] { return outcome->done; }, timeout_ms);
    if (arrived)
        *arrived = ok;
    return ok ? outcome->result : QVariant();
}

// A script's result in the page's main frame.
inline QVariant page_script_result(QWebEnginePage *page, const QString &script, int timeout_ms = 10000,
                                   bool *arrived = nullptr)
{
    return await_script_result([&](const PageScriptDone &done) { page->runJavaScript(script, done); },
                               timeout_ms,
                               arrived);
}
