#pragma once
// search_documents on a thread of its own: the main thread copies the
// parameters (dates read in the request's zone), the grant and the live
// texts of open sheets, and the thread searches the database under its
// lock, one short action at a time. The job runner parks the request and
// takes the result once the thread finished. Also the snippet rule the
// search answers with.

#include "service/service_time.h"
#include "service/service_tools.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <thread>

// Whether a cut before text[p] would split a surrogate pair, an emoji
// sequence (joiner, skin tone) or a base from its marks.
bool inside_grapheme(const QString &text, qsizetype p);
// About 240 units of the text around the first match of a satisfied group
// (case and accents ignored), with "..." on cut ends; empty without one.
QString make_snippet(const QString &text, const QList<QStringList> &groups);

class TkqServiceSearch final : public IkqServiceSearch
{
public:
    // Main thread. Raises EkqServiceError for bad dates before any thread
    // exists; otherwise the thread starts at once.
    TkqServiceSearch(const TkqJson &arguments, const TkqJson &grant);
    // Tells the thread to stop and waits for it.
    ~TkqServiceSearch() override;

    void terminate() override { m_cancel = true; }
    bool finished() const override { return m_done.load(); }
    TkqJson take_result() override;
    const TkqJson &grant() const override { return m_grant; }

private:
    void execute();

    TkqJson m_params;
    TkqJson m_grant;
    TkqJson m_editors;
    TkqJson m_result;
    TkqJson m_error;
    int m_status = 0;
    QString m_failure;
    bool m_failed = false;
    bool m_has_result = false;
    int64_t m_snapshot_ms = 0;
    int64_t m_created = 0;
    TkqServiceZone m_zone;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// What TkqLocalService::set_search takes: a TkqServiceSearch per request.
TkqServiceSearchFactory service_search_factory();
