/*
 * Finds the sheets that match a query and puts them in display order, while a poller may already
 * take the first hits. run_search loads a batch of the newest candidates and then the rest, or
 * takes one list from an injected source, and walk turns each match into a document, kept in
 * titles when its shown title holds a match and in results otherwise. release_ready moves title
 * hits whose place is settled to m_ready, which the mutex guards and take_ready empties. results
 * and error have no lock, so they may be read only after the thread has finished.
 */
#include "library_views/global_search_worker.h"

#include "library/database.h"
#include "library/sheet_storage.h"

#include <algorithm>
#include <limits>
#include <utility>

QString global_search_shown_title(const QString &title, bool &cut)
{
    // A title of 25 units comes back as 20 units and the ellipsis, 21 in all; one of exactly 20 is
    // returned unchanged with cut false.
    cut = title.size() > TkqGlobalSearchWorker::kTitleUnits;
    if (!cut)
        return title;
    qsizetype keep = TkqGlobalSearchWorker::kTitleUnits;
    // A cut title has at least 21 units, so the unit after index 19 exists. Without it the text
    // would end in half a character.
    if (title.at(keep - 1).isHighSurrogate())
        ++keep;
    return title.left(keep) + QChar(0x2026);
}

bool global_search_title_line(const QString &text, qint32 &start, qint32 &end)
{
    start = end = 0;
    const qint32 index = TkqSheet::get_title_line_of_sheet_content(text);
    if (index < 0)
        return false;
    const qint32 length = qint32(text.size());
    qint32 pos = 0;
    for (qint32 line = 0; line < index; ++line) {
        while (pos < length && text.at(pos) != QLatin1Char('\n') && text.at(pos) != QLatin1Char('\r'))
            ++pos;
        // The text ended before the title line was reached; start and end are still 0.
        if (pos >= length)
            return false;
        // CR LF is stepped over as one line end; taken as two, it would use up the index too
        // early.
        if (text.at(pos) == QLatin1Char('\r') && pos + 1 < length && text.at(pos + 1) == QLatin1Char('\n'))
            ++pos;
        ++pos;
    }
    if (pos > length)
        return false;
    start = pos;
    // For "\n\nPlan\nx" and index 2 the loop above stops at 2, and the range becomes [2, 6).
    end = pos;
    while (end < length && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
        ++end;
    return true;
}

bool global_search_before(const TkqSearchDocument &a, const TkqSearchDocument &b)
{
    const bool a_title = !a.title_ranges.isEmpty();
    const bool b_title = !b.title_ranges.isEmpty();
    if (a_title != b_title)
        return a_title;
    if (a.update_time != b.update_time)
        return a.update_time > b.update_time;
    // The guid settles equal times, so two hits of the same age have a fixed order.
    return a.guid < b.guid;
}

namespace {

// The title matches of a document whose text is text.
void gsw_fill_title(TkqSearchDocument &document, const QString &text)
{
    bool cut = false;
    document.title = global_search_shown_title(TkqSheet::get_title_of_sheet_content(text), cut);
    document.title_ranges.clear();
    document.title_snippet = 0;
    document.title_snippets = 0;

    qint32 start = 0;
    qint32 end = 0;
    if (!global_search_title_line(text, start, end))
        return;
    QStringList collected;
    const qsizetype walk = std::min(document.source_ranges.size(), document.source_texts.size());
    for (qsizetype i = 0; i < walk; ++i) {
        const TkqSearchRange &range = document.source_ranges.at(i);
        // Half-open overlap: for a title line [10, 20) a match at 8 of 4 units counts, one at 6 of
        // 4 units does not. The distinct texts are collected because the shown title is searched
        // for them, not addressed by source offsets.
        if (range.start < end && range.start + range.count > start && !collected.contains(document.source_texts.at(i)))
            collected.append(document.source_texts.at(i));
    }
    if (collected.isEmpty())
        return;
    document.title_ranges = search_term_ranges(document.title, collected, TkqGlobalSearchWorker::kTitleRanges);
    // Without title ranges walk files the sheet as an ordinary hit. A cut title keeps its ranges
    // but reports no repeated snippets, since it does not show the whole line.
    if (cut || document.title_ranges.isEmpty())
        return;
    const qint32 count = qint32(document.snippets.size());
    qint32 first = count;
    for (qint32 i = 0; i < count; ++i) {
        const TkqSearchSnippet &snippet = document.snippets.at(i);
        if (!snippet.source_ranges.isEmpty() && snippet.source_ranges.first().start >= start) {
            first = i;
            break;
        }
    }
    // Counts the run of snippets whose first match starts inside the title line: with the line at
    // [0, 10) and first matches at 3, 8 and 25, first is 0 and repeated is 2.
    qint32 repeated = 0;
    for (qint32 i = first; i < count; ++i) {
        const TkqSearchSnippet &snippet = document.snippets.at(i);
        if (snippet.source_ranges.isEmpty())
            break;
        const qint32 at = snippet.source_ranges.first().start;
        if (at < start || at >= end)
            break;
        ++repeated;
    }
    document.title_snippet = first;
    document.title_snippets = repeated;
}

} // namespace

TkqGlobalSearchWorker::TkqGlobalSearchWorker() = default;

TkqGlobalSearchWorker::~TkqGlobalSearchWorker() = default;

TkqSearchDocumentList TkqGlobalSearchWorker::take_ready()
{
    std::lock_guard guard(m_ready_lock);
    // Leaves m_ready empty, so a hit is handed over once, either here or at the end in results.
    return std::exchange(m_ready, {});
}

void TkqGlobalSearchWorker::release_ready(TkqSearchDocumentList &titles, TDateTime newer_than)
{
    // Every sheet still to walk is at most newer_than, so a title hit newer
    // than that can have nothing ahead of it but the title hits released
    // now or before.
    auto certain = std::stable_partition(titles.begin(), titles.end(), [newer_than](const TkqSearchDocumentPtr &d) {
        // Strictly newer, because an unread sheet of the same time could have a smaller guid and
        // would then belong in front.
        return d->update_time > newer_than;
    });
    if (certain == titles.begin())
        return;
    std::stable_sort(titles.begin(), certain, [](const TkqSearchDocumentPtr &a, const TkqSearchDocumentPtr &b) {
        return global_search_before(*a, *b);
    });
    std::lock_guard guard(m_ready_lock);
    for (auto it = titles.begin(); it != certain; ++it)
        m_ready.push_back(std::move(*it));
    // The moved-out entries are null now and must go, since the next partition dereferences every
    // entry.
    titles.erase(titles.begin(), certain);
}

bool TkqGlobalSearchWorker::walk(const TkqSheetList &sheets, TDateTime rest_newest, const TkqSearchQuery &parsed,
                                 TkqSearchDocumentList &titles, int &budget)
{
    // newest_from[i]: the newest update time among the candidates from i
    // on and those still to come (the live sheet with its editor time).
    const qsizetype count = sheets.size();
    // Times 9, 5, 7 with rest_newest 3 give 9, 7, 7, 3: a title hit of time 9 is released before
    // the second sheet is read, one of time 7 only after the loop.
    std::vector<TDateTime> newest_from(size_t(count) + 1, rest_newest);
    for (qsizetype i = count; i-- > 0;) {
        const TkqSheetPtr &sheet = sheets.at(i);
        TDateTime time = newest_from[size_t(i) + 1];
        if (sheet)
            time =
                std::max(time,
                         !live_guid.isEmpty() && sheet->guid() == live_guid ? live_update_time : sheet->update_time());
        newest_from[size_t(i)] = time;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const TkqSheetPtr &sheet = sheets.at(i);
        if (stop_requested())
            return false;
        // While the bound stays the same, the sheet just walked cannot be newer than it, so there
        // is nothing new to release.
        if (i > 0 && newest_from[size_t(i)] < newest_from[size_t(i) - 1])
            release_ready(titles, newest_from[size_t(i)]);
        if (!sheet || !sheet->content_ready())
            continue;
        const bool live = !live_guid.isEmpty() && sheet->guid() == live_guid;
        QString text = live ? live_content : sheet->content();
        // gsw_fill_title gets this same converted text, so the title line and the source ranges
        // count in the same offsets.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!parsed.matches(text, false))
            continue;
        // A sheet may use 200 snippets at most, and less once the shared budget runs low: with 120
        // left it is offered 120. At 0 the walk still goes on.
        auto document = std::make_unique<TkqSearchDocument>(text, parsed, std::min(kSheetSnippets, budget));
        if (document->match_count == 0)
            continue;
        document->guid = sheet->guid();
        document->group_guid = sheet->group();
        document->update_time = live ? live_update_time : sheet->update_time();
        gsw_fill_title(*document, text);
        budget = std::max(0, budget - int(document->snippets.size()));
        (document->title_ranges.isEmpty() ? results : titles).push_back(std::move(document));
    }
    release_ready(titles, rest_newest);
    return true;
}

void TkqGlobalSearchWorker::run_search()
{
    try {
        if (read_locked)
            locked = read_locked();
        const TkqSearchQuery parsed(query);
        constexpr TDateTime kNothing = -std::numeric_limits<TDateTime>::infinity();
        // Title hits not yet released; the other hits wait for the end.
        TkqSearchDocumentList titles;
        int budget = kSnippetBudget;
        if (candidates) {
            TkqGlobalSearchCandidateRequest request;
            request.keyword = query;
            request.live_guid = live_guid;
            request.including_guide = including_guide;
            request.locked = &locked;
            if (!walk(candidates(request), kNothing, parsed, titles, budget))
                return;
        } else {
            // The newest candidates first, so that the first hits can show
            // before the library is read through.
            const TkqSheetList head =
                load_search_candidates(including_guide, &locked, query, live_guid, kHeadCandidates, {});
            const bool more = head.size() >= kHeadCandidates;
            TDateTime rest_newest = kNothing;
            TkqStringArray read;
            bool live_read = false;
            for (const TkqSheetPtr &sheet : head) {
                read.append(sheet->guid());
                live_read = live_read || sheet->guid() == live_guid;
            }
            if (more) {
                // Relies on the head being sorted newest first: its last sheet bounds the unread
                // ones, except a live sheet not yet read, whose editor time may be newer.
                rest_newest = head.last()->update_time();
                if (!live_guid.isEmpty() && !live_read)
                    rest_newest = std::max(rest_newest, live_update_time);
            }
            // A stop leaves here at once: results stays unsorted, unreleased title hits are
            // dropped and error stays false.
            if (!walk(head, rest_newest, parsed, titles, budget))
                return;
            if (more && !walk(load_search_candidates(including_guide, &locked, query, live_guid, -1, read),
                              kNothing,
                              parsed,
                              titles,
                              budget))
                return;
        }
        for (TkqSearchDocumentPtr &document : titles)
            results.push_back(std::move(document));
        std::stable_sort(results.begin(),
                         results.end(),
                         [](const TkqSearchDocumentPtr &a, const TkqSearchDocumentPtr &b) {
                             return global_search_before(*a, *b);
                         });
        // What nobody took goes ahead of the rest.
        std::lock_guard guard(m_ready_lock);
        results.insert(results.begin(),
                       std::make_move_iterator(m_ready.begin()),
                       std::make_move_iterator(m_ready.end()));
        m_ready.clear();
    } catch (...) {
        error = true;
        results.clear();
        // Locking again cannot deadlock: a guard taken inside the try block is destroyed before
        // this handler runs. Hits already taken stay with their taker.
        std::lock_guard guard(m_ready_lock);
        m_ready.clear();
    }
}
