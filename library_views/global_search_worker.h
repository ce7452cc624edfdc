#pragma once
// One global search on a thread of its own: the database hands over the
// candidate sheets (its SQL search function pre-filters them), each sheet's
// text is matched against the parsed query, and every matching sheet becomes
// a search document with its title, match count and sentence snippets,
// sorted title hits first, then newest first. The search view fills in the
// inputs, starts the thread, polls for its end and takes the results over;
// the worker reads nothing but its inputs and the database.

#include "core/arrays.h"
#include "core/date_time.h"
#include "core/threads.h"
#include "library/document_search.h"
#include "library/sheet.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using TkqSearchDocumentPtr = std::unique_ptr<TkqSearchDocument>;
using TkqSearchDocumentList = std::vector<TkqSearchDocumentPtr>;

// The candidates of one search in the database's order (throws on a
// database failure). Tests put their own in place of the database's.
struct TkqGlobalSearchCandidateRequest {
    QString keyword;
    QString live_guid;
    bool including_guide = false;
    const TkqStringArray *locked = nullptr;
};
using TkqGlobalSearchCandidates = std::function<TkqSheetList(const TkqGlobalSearchCandidateRequest &request)>;

// The title a search shows: titles above 20 UTF-16 units keep their first
// 20 (21 when the 20th opens a surrogate pair) and get "…".
QString global_search_shown_title(const QString &title, bool &cut);

// The title line of a text (LF, CR and CR LF end lines) as [start, end);
// false when the text has no title line.
bool global_search_title_line(const QString &text, qint32 &start, qint32 &end);

// Title hits first, then newer update time, then guid (ordinal).
bool global_search_before(const TkqSearchDocument &a, const TkqSearchDocument &b);

class TkqGlobalSearchWorker : public TkqThread
{
public:
    static constexpr int kSnippetBudget = 5000;
    static constexpr int kSheetSnippets = 200;
    static constexpr int kTitleUnits = 20;
    static constexpr int kTitleRanges = 2000;
    // Candidates read before the rest of the library.
    static constexpr int kHeadCandidates = 200;

    TkqGlobalSearchWorker();
    ~TkqGlobalSearchWorker() override;

    // Inputs, written before the thread starts.
    QString query;
    QString live_guid;
    QString live_content;
    QString account;
    TDateTime live_update_time = 0;
    TkqStringArray locked;
    // When set, read on the search's thread in place of locked: the lookup
    // waits for the database, which a sync can hold for seconds.
    std::function<TkqStringArray()> read_locked;
    bool including_guide = false;
    quint32 generation = 0;
    // Where the candidates come from; the database when empty.
    TkqGlobalSearchCandidates candidates;

    // Outputs, read once the thread has finished: the hits in their order,
    // without those already taken with take_ready.
    TkqSearchDocumentList results;
    bool error = false;

    // While the walk goes on: hands over the hits whose place at the head of
    // the final order is already certain (title hits newer than every sheet
    // still to walk), in that order, after those taken before. Any thread.
    TkqSearchDocumentList take_ready();

    // Asks the walk to stop before its next sheet.
    void stop() { m_stop.store(true); }
    bool stop_requested() const { return m_stop.load(); }

    // Runs the search on the calling thread (the thread's body).
    void run_search();

protected:
    void execute() override { run_search(); }

private:
    void release_ready(TkqSearchDocumentList &titles, TDateTime newer_than);
    // Matches the candidates in their order; rest_newest: the newest update
    // time among the candidates still to come. False when asked to stop.
    bool walk(const TkqSheetList &sheets, TDateTime rest_newest, const TkqSearchQuery &parsed,
              TkqSearchDocumentList &titles, int &budget);

    std::atomic<bool> m_stop{false};
    std::mutex m_ready_lock;
    TkqSearchDocumentList m_ready;
};
