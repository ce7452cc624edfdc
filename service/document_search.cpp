// search_documents: the date normalisation, the live texts, the merged
// stream of candidates over the folders' keyset windows, the per-document
// test with its cached projections, snippets, and the thread that runs it.

#include "service/service_search.h"

#include "library/database.h"
#include "library/document_search.h"
#include "library/image_size_probe.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "library/sync_state.h"
#include "service/document_service.h"
#include "service/service_hooks.h"
#include "service/service_projections.h"
#include "service/service_queries.h"
#include "service/service_scope.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Splits searchable text into segments. make_snippet keeps each snippet inside the segment where
// its match starts.
constexpr QChar kSearchSegment(0x2029);
constexpr int kSearchSnippetBefore = 80;
constexpr int kSearchSnippetLength = 240;
// Caps a snippet after its ends have been widened to whole graphemes. A longer one is dropped, not
// shortened.
constexpr int kSearchSnippetMax = 512;
constexpr int kSearchFlushChars = 1048576;
constexpr int kSearchWindowRows = 200;
// Shared out among the folders as rows per read, with at least 1 and at most kSearchWindowRows for
// each folder.
constexpr int kSearchWindowTotal = 4096;

const char *const kSearchDateMessage =
    "Use integer Unix milliseconds (0-253402300799999), a valid YYYY-MM-DD in this computer's time zone, or ISO 8601 "
    "with an explicit offset, e.g. 2025-03-01T00:00+08:00. Seconds are optional; fractional seconds require seconds "
    "and 1-3 digits.";

// The steady clock does not jump when the system time is changed, so differences between two
// readings can be used for budgets and timings.
int64_t search_ticks_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void search_refuse(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

// Case-folded without non-spacing marks, for whole-title comparison.
QString search_fold(const QString &text)
{
    // Decomposing first splits an accented letter into its base letter and its marks, so the loop
    // can drop the marks: "É" becomes "E" plus U+0301, then "E", then "e". Text outside the BMP
    // survives because a surrogate half is not a non-spacing mark.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded().normalized(QString::NormalizationForm_C);
}

// A candidate row: id, folder, "1" when the update time is missing, update
// time in seconds, content state, create time in seconds.
using SearchRow = TkqStringArray;

// Orders rows newest first, with rows lacking an update time at the end and equal times settled by
// ascending id. The merge and the early stop in past_updated_from both depend on this order, so
// the rows of a folder's window must arrive in it too.
bool search_row_before(const SearchRow &a, const SearchRow &b)
{
    const bool a_null = a[2] == QLatin1String("1"), b_null = b[2] == QLatin1String("1");
    if (a_null != b_null)
        return !a_null;
    if (!a_null) {
        const qlonglong ta = a[3].toLongLong(), tb = b[3].toLongLong();
        if (ta != tb)
            return ta > tb;
    }
    return a[0] < b[0];
}

// One folder's page of rows, plus the position from which its next page is read. While a window is
// in the heap, index points at a row not yet handed out.
struct SearchWindow {
    QString group;
    QString id;
    int64_t time = 0;
    bool has_position = false;
    bool null_time = false;
    TkqResults rows;
    qsizetype index = 0;
    bool exhausted = false;
};

// The folders' windows merged newest first by a binary min-heap.
class SearchCandidates
{
public:
    SearchCandidates(const QStringList &groups, bool has_position, bool null_time, int64_t time, const QString &id)
        : m_groups(groups), m_has_position(has_position), m_null_time(null_time), m_time(time), m_id(id)
    {
        // With 10 folders 4096 / 10 is 409, so each read takes 200 rows; with 100 folders it takes
        // 40; with 5000 the division gives 0 and is raised to 1. The inner max avoids a division
        // by zero when there are no folders.
        m_batch =
            std::min<qsizetype>(kSearchWindowRows,
                                std::max<qsizetype>(1, kSearchWindowTotal / std::max<qsizetype>(1, groups.size())));
    }

    // Returns the next row without consuming it, or an empty row when nothing is left. The
    // database is first read here, not in the constructor, and a refill put off by next() is done
    // here before the heap's top is trusted.
    SearchRow peek()
    {
        if (!m_initialized) {
            m_initialized = true;
            for (const QString &group : m_groups) {
                auto window = std::make_unique<SearchWindow>();
                window->group = group;
                window->has_position = m_has_position;
                window->null_time = m_null_time;
                window->time = m_time;
                // Each folder starts from the same position, the cursor's, because the cursor
                // marks a place in the merged order and not in one folder.
                window->id = m_id;
                m_folders.push_back(std::move(window));
                load(m_folders.back().get());
            }
        }
        // The drained window's next row may sort before what is now on top of the heap, so it has
        // to be loaded again before the front is read.
        if (m_pending) {
            SearchWindow *window = m_pending;
            m_pending = nullptr;
            load(window);
        }
        if (m_heap.empty())
            return {};
        const SearchWindow *top = m_heap.front();
        return top->rows[top->index];
    }

    // Takes the row that peek() shows and moves its window on. A drained window leaves the heap
    // and is only marked for refill, so a search that stops here does not pay for a page it will
    // not use. As each call begins with peek(), at most one window is pending.
    SearchRow next()
    {
        SearchRow row = peek();
        if (row.isEmpty())
            return row;
        SearchWindow *top = m_heap.front();
        if (++top->index >= top->rows.size()) {
            m_heap.front() = m_heap.back();
            m_heap.pop_back();
            top->rows.clear();
            if (!top->exhausted)
                m_pending = top;
        }
        // Restores the heap whether the front window moved on a row or was replaced by the last
        // one. On an empty heap no child index is below the size, so this returns at once.
        sift_down(0);
        return row;
    }

private:
    static bool before(const SearchWindow *a, const SearchWindow *b)
    {
        return search_row_before(a->rows[a->index], b->rows[b->index]);
    }

    // Reads the window's next page, moves its position to the last row read and puts it back into
    // the heap. An empty page leaves it out, which keeps the rule that a window in the heap has a
    // current row.
    void load(SearchWindow *window)
    {
        db().with_service_db([&](sqlite3 *conn) {
            window->rows = folder_window_page(
                conn, window->group, window->has_position, int(m_batch), window->id, window->time, window->null_time);
        });
        window->index = 0;
        // A short page means the folder has no more rows. If the rows end exactly at a page
        // boundary, one further read returns nothing and ends the window.
        window->exhausted = window->rows.size() < m_batch;
        if (window->rows.isEmpty())
            return;
        const SearchRow &last = window->rows.last();
        window->has_position = true;
        window->null_time = last[2] == QLatin1String("1");
        window->time = last[3].toLongLong();
        window->id = last[0];
        m_heap.push_back(window);
        // Moves the new window up until its parent's row no longer sorts after its own.
        for (size_t at = m_heap.size() - 1; at > 0;) {
            const size_t parent = (at - 1) / 2;
            if (!before(m_heap[at], m_heap[parent]))
                break;
            std::swap(m_heap[at], m_heap[parent]);
            at = parent;
        }
    }

    // Moves the entry down, swapping it with the child whose row sorts first, until neither child
    // sorts before it.
    void sift_down(size_t at)
    {
        const size_t n = m_heap.size();
        for (;;) {
            size_t least = at;
            for (const size_t child : {2 * at + 1, 2 * at + 2})
                if (child < n && before(m_heap[child], m_heap[least]))
                    least = child;
            if (least == at)
                return;
            std::swap(m_heap[at], m_heap[least]);
            at = least;
        }
    }

    QStringList m_groups;
    std::vector<std::unique_ptr<SearchWindow>> m_folders;
    std::vector<SearchWindow *> m_heap;
    // Points into m_folders, which owns the windows. The windows are held by unique_ptr, so growth
    // of that vector does not move them.
    SearchWindow *m_pending = nullptr;
    qsizetype m_batch = 1;
    bool m_initialized = false;
    bool m_has_position;
    bool m_null_time;
    int64_t m_time;
    QString m_id;
};

// A projection waiting to be written to the cache. With prefix set, content is just the start of
// the document and content_length gives the full length, so only the title is saved; otherwise
// has_text tells whether text holds the exported body.
struct SearchProjectionEntry {
    bool prefix = false;
    bool has_text = false;
    QString id;
    QString content;
    QString title;
    QString text;
    int64_t content_length = 0;
};

// One search_documents call: its filters, caches and clocks.
class SearchRun
{
public:
    // Keeps references to the arguments, not copies, so the caller must keep them alive until
    // run() has returned.
    SearchRun(const TkqJson &params, const TkqJson &grant, const TkqJson &editors,
              const std::function<bool()> &cancelled)
        : m_params(params), m_grant(grant), m_editors(editors), m_cancelled(cancelled),
          m_query(TkqDocumentService::string_param(params, "query"))
    {
    }

    TkqJson run(int64_t queue_ms, int64_t snapshot_ms);

private:
    bool dates_match(int64_t updated_ms, int64_t created_ms) const;
    bool past_updated_from(const SearchRow &row) const;
    bool title_matches(const QString &title) const;
    std::optional<TkqJson> search_document(const SearchRow &row);
    void queue_projection(SearchProjectionEntry entry);
    void flush_projections();

    const TkqJson &m_params;
    const TkqJson &m_grant;
    const TkqJson &m_editors;
    const std::function<bool()> &m_cancelled;
    TkqSearchQuery m_query;
    QString m_query_text;
    // False when the call has neither search terms nor an exact title to compare; documents are
    // then listed by the filters alone.
    bool m_searching = false;
    bool m_title_only = false;
    bool m_exact = false;
    // created_from, created_before, updated_from, updated_before; -1 absent.
    int64_t m_dates[4] = {-1, -1, -1, -1};
    QStringList m_tags;
    bool m_any_tag = false;
    // Ids that carried the wanted tags when the run began. Unset means no shortcut is available,
    // while an empty set rejects every document.
    std::optional<QSet<QString>> m_prefilter;
    std::vector<SearchProjectionEntry> m_projections;
    int64_t m_projection_chars = 0;
    TkqServiceSearchExport m_converter;
};

// Checks the four bounds in milliseconds: the from bounds are inclusive, the before bounds
// exclusive. With created_from 1000 and created_before 2000, a creation time of 1000 passes and
// 2000 fails. A time of zero or less counts as missing and fails any bound set on it.
bool SearchRun::dates_match(int64_t updated_ms, int64_t created_ms) const
{
    for (int i = 0; i < 4; ++i) {
        if (m_dates[i] < 0)
            continue;
        const int64_t time = i < 2 ? created_ms : updated_ms;
        if (time <= 0)
            return false;
        if (i % 2 == 0 ? time < m_dates[i] : time >= m_dates[i])
            return false;
    }
    return true;
}

// Tells when the merged stream can end early. Rows come newest first with missing times last, so
// once one row lies below updated_from the later ones do too. Row times are in seconds: 5 becomes
// 5000 ms, which is past a bound of 5001.
bool SearchRun::past_updated_from(const SearchRow &row) const
{
    if (m_dates[2] < 0)
        return false;
    const int64_t time = row[3].toLongLong();
    if (row[2] == QLatin1String("1") || time <= 0)
        return true;
    return time * 1000 < m_dates[2];
}

bool SearchRun::title_matches(const QString &title) const
{
    // An exact match compares the whole title after folding case and accents, so the query is
    // taken as one string and not split into terms.
    if (m_exact)
        return search_fold(title) == search_fold(m_query_text);
    return m_query.matches(title, true);
}

// Collects cache writes so that many share one commit. The batch goes out when either the number
// of entries or the total of UTF-16 units reaches its limit, which bounds the memory held by long
// documents.
void SearchRun::queue_projection(SearchProjectionEntry entry)
{
    m_projection_chars += entry.content.size() + entry.title.size() + entry.text.size();
    m_projections.push_back(std::move(entry));
    if (int(m_projections.size()) >= service_projection_flush_count() || m_projection_chars >= kSearchFlushChars)
        flush_projections();
}

void SearchRun::flush_projections()
{
    // The queue is emptied before anything is written, so a batch that fails is not tried again by
    // the next flush.
    std::vector<SearchProjectionEntry> queue = std::move(m_projections);
    m_projections.clear();
    m_projection_chars = 0;
    if (queue.empty())
        return;
    // The cache is only an aid: a failed batch is rolled back and forgotten,
    // and a batch lost with the power is made again. So its commit does not
    // wait for the disk, which under load held the database lock, and with
    // it the main thread, for up to a tenth of a second; the next durable
    // commit or checkpoint writes it out. When the main thread waits for the
    // database, the batch is committed as far as it got and the rest follows
    // in a hold of its own.
    size_t next = 0;
    bool failed = false;
    while (next < queue.size() && !failed) {
        try {
            db().with_service_db([&](sqlite3 *conn) {
                // SQLite does not allow the synchronous level to change inside a transaction. It
                // is therefore lowered before the savepoint opens, and the guard puts it back when
                // the lambda ends, after the savepoint has been released.
                const QString durability = db_query(conn, QStringLiteral("PRAGMA synchronous")).value(0).value(0);
                db_exec(conn, QStringLiteral("PRAGMA synchronous = NORMAL"));
                const auto restore = qScopeGuard(
                    [&] { db_exec(conn, QStringLiteral("PRAGMA synchronous = %1").arg(durability.toInt())); });
                if (!db_exec(conn, QStringLiteral("SAVEPOINT service_search_projections"))) {
                    failed = true;
                    return;
                }
                try {
                    while (next < queue.size()) {
                        // The index moves before the write, so each hold of the database takes at
                        // least one entry and the outer loop goes forward even if the main thread
                        // is waiting every time.
                        const SearchProjectionEntry &p = queue[next++];
                        if (p.prefix)
                            save_projection_title(conn, p.id, p.content, p.title, p.content_length);
                        else
                            save_search_projection(conn, p.id, p.content, p.has_text, p.text, p.title);
                        if (db().lock().main_thread_waiting())
                            break;
                    }
                } catch (...) {
                    // Caught inside the lambda so that the rollback and release below still run
                    // and the savepoint is not left open on the connection.
                    failed = true;
                }
                // ROLLBACK TO undoes the writes but leaves the savepoint in place, so the RELEASE
                // is needed on this path as well. Entries committed in earlier holds are kept.
                if (failed)
                    db_exec(conn, QStringLiteral("ROLLBACK TO SAVEPOINT service_search_projections"));
                db_exec(conn, QStringLiteral("RELEASE SAVEPOINT service_search_projections"));
            });
        } catch (...) {
            failed = true;
        }
    }
}

// Tests one candidate, cheapest checks first: dates from the row, then tags, then the text. The
// text comes from an open editor if there is one, else from the cached projection, else from the
// stored document. Returns the result entry, or nothing when the document does not belong in the
// results.
std::optional<TkqJson> SearchRun::search_document(const SearchRow &row)
{
    const QString id = row[0];
    if (is_guide_sheet_guid(id))
        return std::nullopt;
    QString folder = row[1];
    int64_t updated = row[3].toLongLong() * 1000, created = row[5].toLongLong() * 1000;
    if (!dates_match(updated, created))
        return std::nullopt;
    if (!m_tags.isEmpty()) {
        // Rejects most documents without a query. Those that pass are still checked against the
        // database below, since tags may have changed after the set was built.
        if (m_prefilter && !m_prefilter->contains(id))
            return std::nullopt;
        QStringList carried;
        db().with_service_db([&](sqlite3 *conn) { carried = document_tags_among(conn, id, m_tags); });
        if (m_any_tag ? carried.isEmpty() : carried.size() != m_tags.size())
            return std::nullopt;
    }

    QString content, error, title, text;
    bool have_projection = false, text_known = false, fresh = false, prefix = false;
    int64_t content_length = 0;
    // Text from an open editor takes the place of both the cache and the stored content. It leaves
    // fresh false, so it is not written to the cache.
    if (const auto live = m_editors.find(id.toStdString()); live != m_editors.end()) {
        error = json_string(&*live, "error");
        content = json_string(&*live, "content");
    } else {
        TkqSearchProjection cached;
        // The cached body is read only when the body is searched.
        const bool title_only = !m_searching || m_title_only;
        db().with_service_db([&](sqlite3 *conn) { cached = read_search_projection(conn, id, title_only); });
        // A cached entry without a body will do if the body is not needed: when nothing is
        // searched, when only titles are, or when the title already matches. Otherwise the full
        // document is read to get its body.
        if (cached.found && (!m_searching || m_title_only || cached.has_body || title_matches(cached.title))) {
            have_projection = true;
            title = cached.title;
            text_known = cached.has_body;
            text = cached.body;
            if (sync_state<EkqSheetContentSync>(row[4]) == EkqSheetContentSync::ToDownload)
                error = QStringLiteral("not_ready");
        } else {
            std::optional<TkqJson> stored;
            const bool short_read = !m_searching || m_title_only;
            db().with_service_db([&](sqlite3 *conn) {
                stored = short_read ? service_document_prefix(conn, id) : service_document_row(conn, id);
            });
            // The document has gone since its row was read.
            if (!stored)
                return std::nullopt;
            // The stored row is newer than the candidate row, so its folder and times replace the
            // earlier ones and the dates are tested again. These times are already in
            // milliseconds.
            folder = json_string(&*stored, "group_id");
            updated = json_int64(&*stored, "updated_at", 0);
            created = json_int64(&*stored, "created_at", 0);
            if (!dates_match(updated, created))
                return std::nullopt;
            content = json_string(&*stored, "content");
            content_length = json_int64(&*stored, "content_length", content.size());
            // If the short read returned the whole content, the entry is treated as a complete
            // document and not as a prefix.
            prefix = json_bool(&*stored, "search_prefix", false) && content_length > content.size();
            if (!json_bool(&*stored, "ready", true))
                error = QStringLiteral("not_ready");
            else if (content_length > kServiceDocumentMaxLength)
                error = QStringLiteral("document_too_large");
            fresh = true;
        }
    }

    bool title_hit = false;
    if (error.isEmpty()) {
        if (!have_projection)
            title = TkqSheet::get_title_of_sheet_content(content);
        title_hit = m_searching && title_matches(title);
        // Exporting the body is put off until the title has failed to match. A cached entry
        // without a body gets this far only if its title matched, so content has really been
        // loaded whenever it is exported here.
        if (m_searching && !m_title_only && !title_hit && !text_known) {
            text = m_converter.export_to_copy(content);
            text_known = true;
        }
        // Queued before the match is decided, so a document that does not match is cached too and
        // a later search need not read it again. Documents with an error are not cached.
        if (fresh)
            queue_projection({prefix, text_known && !prefix, id, content, title, text, content_length});
    }

    // A document with an error can match neither by title nor by body, so it is left out of a
    // search but still appears in a plain listing, with the error as its state and an empty title.
    const bool body_hit = !title_hit && error.isEmpty() && m_searching && !m_title_only && m_query.matches(text, true);
    if (m_searching && !title_hit && !body_hit)
        return std::nullopt;
    QString snippet, source;
    if (title_hit) {
        // For an exact match the whole query is passed as a single term, so the snippet is placed
        // by the full string and not by separate words.
        snippet = make_snippet(title, m_exact ? QList<QStringList>{{m_query_text}} : m_query.groups());
        source = QStringLiteral("title");
    } else if (body_hit) {
        snippet = make_snippet(text, m_query.groups());
        source = QStringLiteral("body");
    }
    return TkqJson{{"id", id.toStdString()},
                   {"group_id", folder.toStdString()},
                   {"title", error.isEmpty() ? title.toStdString() : std::string()},
                   {"updated_at", updated},
                   {"created_at", created},
                   {"state", error.isEmpty() ? std::string("ready") : error.toStdString()},
                   {"snippet", snippet.toStdString()},
                   {"match_source", source.toStdString()}};
}

// Makes one page: checks the parameters, restores the cursor, works out the folders and tags, then
// takes candidates until the stream ends, the page is full or the time budget is spent. Access is
// checked again before the entries are returned.
TkqJson SearchRun::run(int64_t queue_ms, int64_t snapshot_ms)
{
    const int64_t start = search_ticks_ms();
    TkqDocumentService::check_search_params(m_params);
    const int limit = TkqDocumentService::page_limit(m_params);
    m_query_text = TkqDocumentService::string_param(m_params, "query");
    m_title_only = TkqDocumentService::string_param(m_params, "search_in") == QLatin1String("title");
    m_exact = TkqDocumentService::string_param(m_params, "title_match") == QLatin1String("exact");
    // An exact title comparison is a search even if the query yields no terms.
    m_searching = m_exact;
    for (const QStringList &group : m_query.groups())
        m_searching = m_searching || !group.isEmpty();
    const QString fingerprint = TkqDocumentService::search_fingerprint(m_params, m_grant);

    bool has_position = false, null_time = false;
    int64_t position_time = 0;
    QString position_id;
    if (m_params.contains("cursor")) {
        const std::optional<TkqJson> cursor =
            TkqDocumentService::decode_search_cursor(json_string(&m_params, "cursor"));
        // A cursor is an array of four: the number 2, the update time in seconds or null, the
        // document id and the fingerprint. The fingerprint must equal the one computed from this
        // call's parameters and grant, so a cursor cannot be carried over to a different search.
        // Any mismatch gives the same stale_cursor error.
        if (!cursor || cursor->size() != 4 || !(*cursor)[0].is_number_integer() || (*cursor)[0].get<int64_t>() != 2 ||
            !((*cursor)[1].is_null() || (*cursor)[1].is_number_integer()) || !(*cursor)[2].is_string() ||
            !is_service_id(QString::fromStdString((*cursor)[2].get<std::string>())) || !(*cursor)[3].is_string() ||
            QString::fromStdString((*cursor)[3].get<std::string>()) != fingerprint)
            search_refuse("stale_cursor", 409);
        has_position = true;
        null_time = (*cursor)[1].is_null();
        position_time = null_time ? 0 : (*cursor)[1].get<int64_t>();
        position_id = QString::fromStdString((*cursor)[2].get<std::string>());
    }

    std::optional<QSet<QString>> folders;
    db().with_service_db([&](sqlite3 *conn) { folders = TkqDocumentService::search_folders(conn, m_params, m_grant); });
    if (!folders)
        search_refuse("not_found", 404);

    // The order is fixed by how m_dates is read: indexes 0 and 1 are compared with the creation
    // time, 2 and 3 with the update time, and even indexes are the lower bounds.
    const char *bounds[4] = {"created_from", "created_before", "updated_from", "updated_before"};
    for (int i = 0; i < 4; ++i)
        m_dates[i] = TkqDocumentService::int64_reader(m_params, bounds[i], -1);
    m_tags = TkqDocumentService::tag_ids_param(m_params);
    m_any_tag = TkqDocumentService::string_param(m_params, "tag_match") == QLatin1String("any");
    if (!m_tags.isEmpty()) {
        TkqResults members;
        db().with_service_db([&](sqlite3 *conn) { members = tag_members(conn, m_tags); });
        // Above 5000 membership rows the set is not built, and search_document asks the database
        // about each document instead.
        if (members.size() <= 5000) {
            QHash<QString, int> counts;
            for (const TkqStringArray &member : members)
                if (is_service_id(member[1]) && member[2] == QLatin1String("1"))
                    ++counts[member[1]];
            m_prefilter.emplace();
            // Counts how many of the wanted tags each document carries. With two tags, a document
            // counted once passes when any tag will do, but needs a count of 2 when all are
            // required.
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (m_any_tag ? it.value() >= 1 : it.value() == m_tags.size())
                    m_prefilter->insert(it.key());
        }
    }

    QStringList groups(folders->cbegin(), folders->cend());
    // A QSet has no dependable order; sorting makes the folders load in the same order on each
    // run.
    std::sort(groups.begin(), groups.end());
    SearchCandidates candidates(groups, has_position, null_time, position_time, position_id);
    // Windows are read at different moments, so a document whose update time or folder changes in
    // between can turn up twice. Only its first row is tested.
    QSet<QString> seen;
    QList<TkqJson> found;
    int64_t candidate_ms = 0, document_ms = 0, scanned = 0;
    const int64_t budget = service_search_budget_ms();
    bool complete = false, partial = false, full = false;
    while (!complete) {
        // Checked once per candidate, so a cancelled search ends after the document in hand.
        // Projections still queued are lost, which only means making them again.
        if (m_cancelled && m_cancelled())
            search_refuse("unavailable", 503);
        int64_t at = search_ticks_ms();
        const SearchRow row = candidates.next();
        candidate_ms += search_ticks_ms() - at;
        if (row.isEmpty() || past_updated_from(row)) {
            complete = true;
            break;
        }
        if (!seen.contains(row[0])) {
            seen.insert(row[0]);
            at = search_ticks_ms();
            std::optional<TkqJson> entry = search_document(row);
            document_ms += search_ticks_ms() - at;
            if (entry)
                found.append(std::move(*entry));
            ++scanned;
        }
        // The position follows each row taken, matching or not, so the next page does not test it
        // again. It moves before the limit and budget checks, so even a zero budget advances by
        // one row per call.
        has_position = true;
        null_time = row[2] == QLatin1String("1");
        position_time = row[3].toLongLong();
        position_id = row[0];
        if (found.size() >= limit) {
            full = true;
            break;
        }
        if (search_ticks_ms() - start >= budget) {
            partial = true;
            break;
        }
    }
    flush_projections();
    if (full) {
        // Looks one row ahead without consuming it. If nothing more can qualify, the full page is
        // also the last and no cursor is handed out.
        const SearchRow row = candidates.peek();
        complete = row.isEmpty() || past_updated_from(row);
    }

    // Documents that left the grant while the page was made are dropped.
    QStringList ids;
    for (const TkqJson &entry : found)
        ids << json_string(&entry, "id");
    std::optional<QSet<QString>> now;
    QHash<QString, QString> located;
    // The permitted folders and the documents' present folders are read in the same hold of the
    // database.
    db().with_service_db([&](sqlite3 *conn) {
        now = TkqDocumentService::search_folders(conn, m_params, m_grant);
        if (now)
            located = document_folders(conn, ids);
    });
    TkqJson documents = TkqJson::array();
    // Dropped entries are not replaced, so a page can hold fewer documents than the limit and
    // still have a cursor. If the folders can no longer be resolved, the page is empty.
    for (TkqJson &entry : found) {
        const QString id = json_string(&entry, "id");
        if (now && located.contains(id) && now->contains(located.value(id)))
            documents.push_back(std::move(entry));
    }

    QString next;
    // An empty cursor marks the end. Otherwise it holds the last row taken, which may be a
    // document that did not match.
    if (!complete)
        next = TkqDocumentService::encode_search_cursor(
            TkqJson::array({2,
                            null_time ? TkqJson(nullptr) : TkqJson(position_time),
                            position_id.toStdString(),
                            fingerprint.toStdString()}));
    return TkqJson{
        {"documents", std::move(documents)},
        {"next_cursor", next.toStdString()},
        {"complete", complete},
        {"partial", partial},
        {"scanned", scanned},
        {"elapsed_ms", search_ticks_ms() - start + snapshot_ms + queue_ms},
        {"timings_ms",
         {{"candidates", candidate_ms}, {"documents", document_ms}, {"snapshots", snapshot_ms}, {"queue", queue_ms}}}};
}

// Where each group matches in [from, to) of the text: the smallest start
// among its terms when every term occurs entirely inside; -1 otherwise.
qint32 search_group_start(const QString &text, const QStringList &group, qint32 from, qint32 to)
{
    qint32 best = -1;
    for (const QString &term : group) {
        // One missing term fails the whole group, as does a term whose first occurrence from the
        // start point runs past the end. Terms starting at 40 and 12 give 12.
        TkqSearchRange range;
        if (!find_text_nls(text, term, from, false, true, range) || range.start + range.count > to)
            return -1;
        best = best < 0 ? range.start : std::min(best, range.start);
    }
    return best;
}

} // namespace

// Tells whether cutting the text just before p would split something shown as one character. Both
// ends of the text count as proper places to cut.
bool inside_grapheme(const QString &text, qsizetype p)
{
    if (p <= 0 || p >= text.size())
        return false;
    const QChar c = text[p];
    if (c.isLowSurrogate() && text[p - 1].isHighSurrogate())
        return true;
    // A zero-width joiner binds the characters on both sides, so a cut is refused before it and
    // after it.
    if (c.unicode() == 0x200D || text[p - 1].unicode() == 0x200D)
        return true;
    // These surrogate pairs are U+1F3FB to U+1F3FF, the skin tone modifiers, which belong to the
    // emoji before them. They are not combining marks, so the category test below would miss them.
    if (c.unicode() == 0xD83C && p + 1 < text.size() && text[p + 1].unicode() >= 0xDFFB &&
        text[p + 1].unicode() <= 0xDFFF)
        return true;
    char32_t code = c.unicode();
    if (c.isHighSurrogate()) {
        // An unpaired high surrogate has no character to classify, so it does not prevent a cut.
        if (p + 1 >= text.size() || !text[p + 1].isLowSurrogate())
            return false;
        code = QChar::surrogateToUcs4(c, text[p + 1]);
    }
    const QChar::Category category = QChar::category(code);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Picks the earliest match of any group and cuts a window of text around it, within one segment.
// Returns an empty string if no group matches or the window grows too long.
QString make_snippet(const QString &text, const QList<QStringList> &groups)
{
    const qint32 size = qint32(text.size());
    qint32 match = -1;
    for (const QStringList &group : groups) {
        if (group.isEmpty())
            continue;
        const qint32 at = search_group_start(text, group, 0, size);
        if (at >= 0 && (match < 0 || at < match))
            match = at;
    }
    if (match < 0)
        return QString();
    if (text.contains(kSearchSegment)) {
        // Notes follow the body behind separators: prefer the first segment
        // that holds a whole group.
        for (qint32 s = 0; s <= size;) {
            qint32 e = qint32(text.indexOf(kSearchSegment, s));
            if (e < 0)
                e = size;
            qint32 best = -1;
            for (const QStringList &group : groups) {
                if (group.isEmpty())
                    continue;
                const qint32 at = search_group_start(text, group, s, e);
                if (at >= 0 && (best < 0 || at < best))
                    best = at;
            }
            // If no single segment holds a whole group, for instance when its terms are spread
            // over body and notes, the match found in the whole text stands.
            if (best >= 0) {
                match = best;
                break;
            }
            s = e + 1;
        }
    }
    // The guard on match matters: at 0 the start index would be -1, which lastIndexOf takes as the
    // last character, so it would find a separator after the match.
    const qint32 s = match > 0 ? qint32(text.lastIndexOf(kSearchSegment, match - 1)) + 1 : 0;
    qint32 e = qint32(text.indexOf(kSearchSegment, match));
    if (e < 0)
        e = size;
    // With a match at 500 in a segment from 0 to 1000, the window is 420 to 660. With a match at
    // 30 it starts at 0 and ends at 240.
    qint32 j = std::max(match - kSearchSnippetBefore, s);
    qint32 k = std::min(j + kSearchSnippetLength, e);
    // The start moves left and the end right, so the window only grows and the match is not cut
    // away. Both stop at the segment's edges.
    while (j > s && inside_grapheme(text, j))
        --j;
    while (k < e && inside_grapheme(text, k))
        ++k;
    // A long run of combining marks or joiners can push the ends far out; then no snippet is
    // given.
    if (k - j > kSearchSnippetMax)
        return QString();
    return (j > s ? QStringLiteral("...") : QString()) + text.mid(j, k - j) +
           (k < e ? QStringLiteral("...") : QString());
}

// Turns the date parameters into integer milliseconds, so the later steps deal with a single form.
// Absent dates stay absent, and parameters that are not an object become an empty one.
TkqJson TkqDocumentService::normalize_search(const TkqJson &params, const TkqServiceZone &zone)
{
    TkqJson copy = params.is_object() ? params : TkqJson::object();
    for (const char *name : {"created_from", "created_before", "updated_from", "updated_before"}) {
        const auto it = copy.find(name);
        if (it == copy.end())
            continue;
        int64_t time = 0;
        if (!zone.parse(*it, time))
            throw EkqServiceError(
                QStringLiteral("invalid_request"),
                400,
                TkqJson{{"parameter", name}, {"reason", "invalid_date"}, {"message", kSearchDateMessage}});
        *it = time;
    }
    for (const std::string prefix : {"created", "updated"}) {
        const auto from = copy.find(prefix + "_from"), before = copy.find(prefix + "_before");
        // Equal bounds are refused as well: with an inclusive start and an exclusive end no time
        // could satisfy both. Both values are integers by now, because the loop above has replaced
        // them.
        if (from == copy.end() || before == copy.end() || from->get<int64_t>() < before->get<int64_t>())
            continue;
        throw EkqServiceError(
            QStringLiteral("invalid_request"),
            400,
            TkqJson{{"parameter", prefix + "_before"},
                    {"related_parameter", prefix + "_from"},
                    {"reason", "invalid_date_range"},
                    {"message",
                     prefix + "_before must be later than " + prefix +
                         "_from after time-zone conversion. The from boundary is inclusive; the before "
                         "boundary is exclusive."}});
    }
    return copy;
}

// Checks the projection version and copies the text of documents open in editors. The search then
// works from this copy and does not call the editor hooks. The time spent is returned through
// elapsed_ms.
TkqJson TkqDocumentService::prepare_search(int64_t &elapsed_ms)
{
    const int64_t start = search_ticks_ms();
    db().with_service_db([](sqlite3 *conn) { check_search_projection_version(conn); });
    TkqJson editors = TkqJson::object();
    IkqServiceEditorHooks &hooks = service_editor_hooks();
    for (const QString &id : hooks.service_live_ids()) {
        QString content, error;
        if (!hooks.service_live_content(id, content, error))
            continue;
        // An editor's error is kept in place of its content, so the document is reported with that
        // state and its stored text is not used.
        editors[id.toStdString()] =
            error.isEmpty() ? TkqJson{{"content", content.toStdString()}} : TkqJson{{"error", error.toStdString()}};
    }
    elapsed_ms = search_ticks_ms() - start;
    return editors;
}

TkqJson TkqDocumentService::search(const TkqJson &params, const TkqJson &grant, const std::function<bool()> &cancelled,
                                   int64_t queue_ms, int64_t snapshot_ms, const TkqServiceZone &zone,
                                   const TkqJson &editors)
{
    // Only the address is stored, so the grant must outlive any later use of this service that
    // reads it.
    m_grant = &grant;
    m_zone = zone;
    SearchRun run(params, grant, editors, cancelled);
    TkqJson result = run.run(queue_ms, snapshot_ms);
    add_result_times(QStringLiteral("search_documents"), result);
    return result;
}

// Runs the same steps as TkqServiceSearch but on the calling thread. The empty function means it
// cannot be cancelled, and the queue time is zero.
TkqJson TkqDocumentService::search_here(const TkqJson &params, const TkqJson &grant)
{
    const TkqJson normalized = normalize_search(params, m_zone);
    int64_t snapshot_ms = 0;
    const TkqJson editors = prepare_search(snapshot_ms);
    return search(normalized, grant, {}, 0, snapshot_ms, m_zone, editors);
}

// Captures the zone, the normalised parameters and the editor texts on the caller's thread, then
// starts the worker. Bad dates throw from here, before a thread exists.
TkqServiceSearch::TkqServiceSearch(const TkqJson &arguments, const TkqJson &grant)
{
    TkqDocumentService zone_source;
    zone_source.capture_zone();
    m_zone = zone_source.zone();
    m_params = TkqDocumentService::normalize_search(arguments, m_zone);
    m_grant = grant;
    m_editors = TkqDocumentService::prepare_search(m_snapshot_ms);
    m_created = search_ticks_ms();
    // Started last, because execute() reads the members set above.
    m_thread = std::thread([this] { execute(); });
}

TkqServiceSearch::~TkqServiceSearch()
{
    // The flag is set before the join so the worker stops at its next candidate. The join is
    // needed because the thread uses this object, and destroying a joinable std::thread ends the
    // program.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TkqServiceSearch::execute()
{
    // Plain text on this thread never opens image files.
    TkqSkipImageSizeProbe no_probe;
    // An exception leaving a thread's function would end the program, so each kind is stored here
    // and thrown again by take_result().
    try {
        const int64_t queue_ms = search_ticks_ms() - m_created;
        TkqDocumentService service;
        m_result = service.search(
            m_params, m_grant, [this] { return m_cancel.load(); }, queue_ms, m_snapshot_ms, m_zone, m_editors);
        m_has_result = true;
    } catch (const EkqServiceError &error) {
        m_status = error.http_status();
        m_error = error.details_object();
    } catch (const std::exception &error) {
        m_failed = true;
        m_failure = QString::fromUtf8(error.what());
    } catch (...) {
        m_failed = true;
        m_failure = QStringLiteral("search_failed");
    }
    // Set last, once the result or the error has been stored.
    m_done = true;
}

// Waits for the worker if it is still running, then throws the stored failure or hands over the
// result. The result is moved out, so it can be taken once; a second call throws.
TkqJson TkqServiceSearch::take_result()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_failed)
        throw std::runtime_error(m_failure.toStdString());
    if (!m_error.is_null())
        throw EkqServiceError(json_string(&m_error, "error"), m_status, m_error);
    if (!m_has_result) {
        if (m_cancel.load())
            search_refuse("unavailable", 503);
        throw std::runtime_error("search_failed");
    }
    m_has_result = false;
    return std::move(m_result);
}

TkqServiceSearchFactory service_search_factory()
{
    // Building the object already starts the search, and an error in the arguments is thrown out
    // of this call.
    return [](const TkqJson &arguments, const TkqJson &grant) -> std::unique_ptr<IkqServiceSearch> {
        return std::make_unique<TkqServiceSearch>(arguments, grant);
    };
}
