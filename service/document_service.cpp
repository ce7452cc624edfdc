/*
 * Runs one tool call from start to end. perform keeps the grant and the authorise callback, tests
 * the grant inside the database, answers a repeated write from its stored reply, dispatches the
 * tool by name and adds times to the result. The other methods are steps the tools share; those
 * that use the grant rely on the pointer perform sets. Authorisation and folder scope are tested
 * again at later steps, because both can change while a tool runs. The budgets, flush count and
 * zone override are process-wide, whereas grant, callback and zone belong to one service object.
 */
#include "service/document_service.h"

#include "core/api_scheduler.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "service/service_hooks.h"
#include "service/service_limits.h"
#include "service/service_queries.h"
#include "service/service_scope.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Atomic because these settings belong to the whole process and may be read on a different thread
// from the one that sets them.
std::atomic<int64_t> g_search_budget_ms{2000};
std::atomic<int64_t> g_tag_budget_ms{200};
std::atomic<int64_t> g_annotation_budget_ms{200};
std::atomic<int> g_projection_flush_count{20};
// Guards g_zone_override, which is an object and not a single atomic value. Until a zone is set
// the override is default-constructed and so invalid, which capture_zone takes as no override.
std::mutex g_zone_lock;
QTimeZone g_zone_override;

[[noreturn]] void refuse(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

// Tools whose own Parts are not in the program yet answer as an internal
// failure, never as a refusal the client could act on.
[[noreturn]] void not_available(const QString &operation)
{
    throw std::runtime_error("tool not available: " + operation.toStdString());
}

// True for exactly 64 lowercase hex digits; a text with A to F or with 63 characters fails.
bool is_revision_text(const TkqJson &value)
{
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The type test has to come first, since get<std::string>() throws on a JSON value of another
// type.
bool is_id_string(const TkqJson &value)
{
    return value.is_string() && is_service_id(QString::fromStdString(value.get<std::string>()));
}

// The pointer leads into params and holds only as long as params does. A member set to JSON null
// is still found, so null and absent differ: int_param refuses a null limit but takes the default
// when limit is missing.
const TkqJson *member_of(const TkqJson &params, const char *name)
{
    if (!params.is_object())
        return nullptr;
    const auto it = params.find(name);
    return it == params.end() ? nullptr : &*it;
}

bool is_blank_char(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

int64_t service_search_budget_ms()
{
    return g_search_budget_ms.load();
}
void set_service_search_budget_ms(int64_t ms)
{
    g_search_budget_ms = ms;
}
int64_t service_tag_budget_ms()
{
    return g_tag_budget_ms.load();
}
void set_service_tag_budget_ms(int64_t ms)
{
    g_tag_budget_ms = ms;
}
int64_t service_annotation_budget_ms()
{
    return g_annotation_budget_ms.load();
}
void set_service_annotation_budget_ms(int64_t ms)
{
    g_annotation_budget_ms = ms;
}
int service_projection_flush_count()
{
    return g_projection_flush_count.load();
}
void set_service_projection_flush_count(int count)
{
    g_projection_flush_count = count;
}
// Affects requests that capture their zone afterwards; one already running keeps the zone it
// captured.
void set_service_zone_override(const QTimeZone &zone)
{
    std::lock_guard guard(g_zone_lock);
    g_zone_override = zone;
}

// The order carries meaning: is_write splits the list at position 12, so a reading tool belongs
// before create_document and a writing tool after it. perform refuses a name that is not listed.
const QStringList &TkqDocumentService::operations()
{
    static const QStringList names = {"list_folders",
                                      "list_tags",
                                      "search_documents",
                                      "get_document",
                                      "get_document_statistics",
                                      "get_document_blocks",
                                      "get_attachment",
                                      "get_editor_context",
                                      "get_document_annotations",
                                      "list_document_history",
                                      "get_document_history",
                                      "open_document",
                                      "create_document",
                                      "append_document",
                                      "update_document",
                                      "edit_document",
                                      "edit_document_blocks",
                                      "edit_document_block",
                                      "add_document_comment",
                                      "create_folder",
                                      "move_document",
                                      "move_folder"};
    return names;
}

// open_document is at position 11 and gives false, create_document at 12 gives true. An unknown
// name has position -1 and gives false as well, so perform refuses unknown names before it relies
// on this answer.
bool TkqDocumentService::is_write(const QString &operation)
{
    const int at = index_of(operations(), operation);
    return at >= 12;
}

// Fixes the zone once, so the times of one answer agree even if the override changes meanwhile.
// The lock covers just the copy; the capture works on the local zone.
void TkqDocumentService::capture_zone()
{
    QTimeZone zone;
    {
        std::lock_guard guard(g_zone_lock);
        zone = g_zone_override;
    }
    if (zone.isValid())
        m_zone.capture(zone);
    else
        m_zone.capture();
}

TkqJson TkqDocumentService::perform(const QString &operation, const TkqJson &params, const TkqJson &grant,
                                    const TkqServiceAuthorize &authorize)
{
    // Points at the caller's object without copying it, so methods that use m_grant must run while
    // this call is still active.
    m_grant = &grant;
    m_authorize = authorize;
    ensure_authorized();
    if (index_of(operations(), operation) < 0)
        refuse("unknown_operation", 404);
    capture_zone();

    const bool write = is_write(operation);
    std::optional<TkqJson> stored;
    // The folder set that check_grant_scope returns is dropped here; snapshot, scoped and the
    // other steps ask for a fresh one when they need it.
    db().with_service_db([&](sqlite3 *conn) {
        check_grant_scope(conn, grant);
        if (!write)
            return;
        if (!is_read_write(grant))
            refuse("read_only", 403);
        // These two tools need a grant flag of their own on top of write access.
        if ((operation == QLatin1String("create_folder") && !grant_allows(grant, "allow_create_folders")) ||
            (operation == QLatin1String("move_folder") && !grant_allows(grant, "allow_move_folders")))
            refuse("forbidden", 403);
        // Counted before the lookup, so a repeated write counts as a request even when its stored
        // reply answers it.
        count_request(conn, grant);
        stored = find_service_write(conn, grant, params, operation);
    });
    // A stored reply ends the request here, before the parameter checks and the dispatch, so the
    // tool does not run a second time.
    if (stored)
        return std::move(*stored);

    static const QStringList checked = {"get_editor_context",
                                        "get_document_annotations",
                                        "list_document_history",
                                        "get_document_history",
                                        "get_attachment",
                                        "add_document_comment"};
    if (index_of(checked, operation) >= 0)
        check_tool_params(operation, params);

    TkqJson result;
    // The order of the branches matters for document reads: get_document with a history_id goes to
    // read_history, and without one falls through to read_document. The history test therefore has
    // to stand before the final branch.
    if (operation == QLatin1String("get_editor_context"))
        result = get_editor_context();
    else if (operation == QLatin1String("open_document"))
        result = open_document(params);
    else if (operation == QLatin1String("search_documents"))
        result = search_here(params, grant);
    else if (operation == QLatin1String("list_folders"))
        result = list_folders(params);
    else if (operation == QLatin1String("list_tags"))
        result = list_tags(params);
    else if (index_of({"create_folder", "move_document", "move_folder"}, operation) >= 0)
        result = change_location(operation, params);
    else if (operation == QLatin1String("list_document_history") ||
             operation == QLatin1String("get_document_history") ||
             (member_of(params, "history_id") && index_of({"get_document",
                                                           "get_document_statistics",
                                                           "get_document_blocks",
                                                           "get_attachment",
                                                           "get_document_annotations"},
                                                          operation) >= 0))
        result = read_history(operation, params);
    else if (index_of({"create_document",
                       "append_document",
                       "update_document",
                       "edit_document",
                       "edit_document_blocks",
                       "edit_document_block",
                       "add_document_comment"},
                      operation) >= 0)
        result = write_document(operation, params);
    else if (write)
        not_available(operation);
    else
        result = read_document(operation, params);

    // A connection revoked or edited while the tool ran gets no data.
    ensure_authorized();
    // A search page already comes with its times.
    if (operation != QLatin1String("search_documents"))
        add_result_times(operation, result);
    return result;
}

// An empty callback counts as unauthorised, so a service object that perform has not set up
// refuses here.
void TkqDocumentService::ensure_authorized() const
{
    if (!m_authorize || !m_authorize())
        refuse("unauthorized", 401);
}

// A guide sheet stays hidden even when its folder is in the grant's set.
bool TkqDocumentService::visible(const QSet<QString> &folders, const QString &id, const QString &folder) const
{
    return is_service_id(id) && folders.contains(folder) && !is_guide_sheet_guid(id);
}

// Reads and tests the row inside the database, then hands the stored text to the editor hook,
// which returns the text to use. A malformed id gives 400, whereas a missing document and one
// outside the grant both give 404, so the answer does not tell those two apart.
TkqJson TkqDocumentService::snapshot(const QString &id)
{
    if (!is_service_id(id))
        refuse("invalid_request", 400);
    std::optional<TkqJson> row;
    db().with_service_db([&](sqlite3 *conn) {
        const QSet<QString> folders = check_grant_scope(conn, *m_grant);
        row = service_document_row(conn, id);
        if (row && !visible(folders, id, json_string(&*row, "group_id")))
            row.reset();
    });
    if (!row)
        refuse("not_found", 404);
    TkqJson &document = *row;
    if (!json_bool(&document, "ready", true))
        refuse("not_ready", 409);
    const QString stored = json_string(&document, "content");
    // Both the length the row reports and the text actually loaded are tested before the editor is
    // asked. The editor's text gets the same test below, because unsaved typing can make it longer
    // than the stored one.
    if (json_int64(&document, "content_length", 0) > kServiceDocumentMaxLength ||
        stored.size() > kServiceDocumentMaxLength)
        refuse("document_too_large", 413);
    const QString newest = service_editor_hooks().service_snapshot(id, stored);
    if (newest.size() > kServiceDocumentMaxLength)
        refuse("document_too_large", 413);
    // The comparison is with db_content, not with the content given to the hook, so "database"
    // means that the returned text equals the row's db_content.
    document["source"] = newest == json_string(&document, "db_content") ? "database" : "editor";
    document["content"] = newest.toStdString();
    return std::move(document);
}

// Unlike snapshot, this gives a malformed id the same 404 as a missing document, without opening
// the database. It does not test ready or the length and does not ask the editor, so a text in the
// row can be older than the one in an open view.
TkqJson TkqDocumentService::scoped(const QString &id, bool location_only)
{
    std::optional<TkqJson> row;
    if (is_service_id(id)) {
        db().with_service_db([&](sqlite3 *conn) {
            const QSet<QString> folders = check_grant_scope(conn, *m_grant);
            row = location_only ? service_document_brief(conn, id) : service_document_row(conn, id);
            if (row && !visible(folders, id, json_string(&*row, "group_id")))
                row.reset();
        });
    }
    if (!row)
        refuse("not_found", 404);
    return std::move(*row);
}

// Reads authorisation and folder scope afresh. A document deleted or moved out of the grant in the
// meantime ends in 404, and the throw comes before record_activity, so no activity is recorded for
// it.
void TkqDocumentService::finish_read(const QString &operation, const QString &id)
{
    ensure_authorized();
    db().with_service_db([&](sqlite3 *conn) {
        const QSet<QString> folders = check_grant_scope(conn, *m_grant);
        const std::optional<TkqJson> row = service_document_brief(conn, id);
        if (!row || !folders.contains(json_string(&*row, "group_id")))
            refuse("not_found", 404);
        record_activity(conn, *m_grant, operation, nullptr, QString(), id);
    });
}

// The outputs are cleared first, so a false result leaves folder empty and no rows from an earlier
// call. Rows are read only with with_rows set and a rows pointer given; otherwise just the folder
// is filled in.
bool TkqDocumentService::history_scope(const QString &id, bool with_rows, TkqResults *rows, QString &folder)
{
    bool shown = false;
    folder.clear();
    if (rows)
        rows->clear();
    db().with_service_db([&](sqlite3 *conn) {
        const QSet<QString> folders = check_grant_scope(conn, *m_grant);
        const std::optional<TkqJson> row = is_service_id(id) ? service_document_brief(conn, id) : std::nullopt;
        if (!row)
            return;
        const QString group = json_string(&*row, "group_id");
        if (!visible(folders, id, group))
            return;
        shown = true;
        folder = group;
        // Rows with the same update_time are ordered by id, which keeps the order the same from
        // call to call. The row limit is a constant placed in the SQL text; the document id is
        // bound.
        if (with_rows && rows)
            *rows = service_query(conn,
                                  QStringLiteral("SELECT guid,update_time,word_count,COALESCE(service_protected,0) "
                                                 "FROM sheets_history WHERE sheet_guid=? "
                                                 "ORDER BY update_time DESC,id DESC LIMIT %1")
                                      .arg(kServiceHistoryRowsMax),
                                  {id});
    });
    return shown;
}

// The sync flags are set before the views are refreshed, so an exception from a refresh leaves the
// sync request in place. write_document turns such an exception into a warning, because its data
// is already committed by then.
void TkqDocumentService::refresh_after_write(bool folders_changed)
{
    api_scheduler().set_need_sync_groups_and_sheets();
    api_scheduler().set_need_sync_single_sheet();
    if (folders_changed)
        groups().reload_groups(true);
    else
        sheets().refresh_after_service();
}

int TkqDocumentService::page_limit(const TkqJson &params)
{
    return int(int_param(params, "limit", 1, kServicePageMax, kServicePageDefault));
}

// A present value of the wrong kind or out of range is refused, not replaced by fallback. fallback
// itself is returned without a range test.
int64_t TkqDocumentService::int_param(const TkqJson &params, const char *name, int64_t min, int64_t max,
                                      int64_t fallback)
{
    const TkqJson *value = member_of(params, name);
    if (!value)
        return fallback;
    // Only whole-number literals: 5.0 and 1e1 are refused as the schemas do.
    int64_t number = 0;
    if (value->is_number_unsigned()) {
        const uint64_t u = value->get<uint64_t>();
        // Above INT64_MAX the cast would turn negative: 9223372036854775808 would become
        // -9223372036854775808, and the range test below would judge the wrong number.
        if (u > uint64_t(INT64_MAX))
            refuse("invalid_request", 400);
        number = int64_t(u);
    } else if (value->is_number_integer()) {
        number = value->get<int64_t>();
    } else {
        refuse("invalid_request", 400);
    }
    if (number < min || number > max)
        refuse("invalid_request", 400);
    return number;
}

bool TkqDocumentService::is_json_string(const TkqJson &value)
{
    return value.is_string();
}

// Gives -1 when text is not in the list; letter case counts.
int TkqDocumentService::index_of(const QStringList &list, const QString &text)
{
    return int(list.indexOf(text));
}

// Tests the form of the parameters alone, not whether the document exists or the revision still
// matches. A history_id is tested first, so a malformed one is refused even for
// get_editor_context, which needs nothing else.
void TkqDocumentService::check_tool_params(const QString &operation, const TkqJson &params)
{
    if (const TkqJson *history = member_of(params, "history_id"); history && !is_id_string(*history))
        refuse("invalid_request", 400);
    if (operation == QLatin1String("get_editor_context"))
        return;
    const TkqJson *document = member_of(params, "document_id");
    if (!document || !is_id_string(*document))
        refuse("invalid_request", 400);
    if (operation == QLatin1String("add_document_comment")) {
        const TkqJson *block = member_of(params, "block_id");
        const TkqJson *revision = member_of(params, "expected_revision");
        const TkqJson *request = member_of(params, "request_id");
        const TkqJson *text = member_of(params, "text");
        if (!block || !is_id_string(*block) || !revision || !is_revision_text(*revision) || !request ||
            !is_id_string(*request) || !text || !text->is_string())
            refuse("invalid_request", 400);
        const QString comment = QString::fromStdString(text->get<std::string>());
        // The two indexes close in on the first and last non-blank character: "  a " ends with
        // first 2 and last 3, while four blanks end with both at 4 and are refused as empty. The
        // text itself is not trimmed, so the length limit counts the blanks too.
        qsizetype first = 0, last = comment.size();
        while (first < last && is_blank_char(comment[first]))
            ++first;
        while (last > first && is_blank_char(comment[last - 1]))
            --last;
        if (comment.size() > kServiceCommentMaxChars || first == last || comment.contains(QChar(0)))
            refuse("invalid_request", 400);
        return;
    }
    if (operation == QLatin1String("get_document_history") && !member_of(params, "history_id"))
        refuse("invalid_request", 400);
    if (operation == QLatin1String("list_document_history") || operation == QLatin1String("get_document_annotations")) {
        if (const TkqJson *revision = member_of(params, "expected_revision"); revision && !is_revision_text(*revision))
            refuse("invalid_request", 400);
        // An empty cursor passes just as an absent one does; any other has to be a service id.
        if (const TkqJson *cursor = member_of(params, "cursor");
            cursor &&
            !(cursor->is_string() && (cursor->get_ref<const std::string &>().empty() || is_id_string(*cursor))))
            refuse("invalid_request", 400);
        // Called for its refusal; the value is dropped.
        page_limit(params);
    }
}

// A number is given as its JSON text, so 5 becomes "5". Null, booleans, arrays and objects give
// fallback.
QString TkqDocumentService::string_param(const TkqJson &params, const char *name, const QString &fallback)
{
    const TkqJson *value = member_of(params, name);
    if (!value)
        return fallback;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    if (value->is_number())
        return QString::fromStdString(value->dump());
    return fallback;
}

// Goes through the JSON text, so only whole numbers in the signed 64-bit range get through: 12
// gives 12, while 5.0 is dumped as "5.0", does not convert and gives fallback.
int64_t TkqDocumentService::int64_reader(const TkqJson &params, const char *name, int64_t fallback)
{
    const TkqJson *value = member_of(params, name);
    if (!value || !value->is_number())
        return fallback;
    bool ok = false;
    const qlonglong number = QString::fromStdString(value->dump()).toLongLong(&ok);
    return ok ? number : fallback;
}

// Only a JSON true or false counts; 1 or "true" gives fallback.
bool TkqDocumentService::bool_param(const TkqJson &params, const char *name, bool fallback)
{
    const TkqJson *value = member_of(params, name);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Null stands for both absent and not an array; an empty array still gives a pointer.
const TkqJson *TkqDocumentService::array_param(const TkqJson &params, const char *name)
{
    const TkqJson *value = member_of(params, name);
    return value && value->is_array() ? value : nullptr;
}

// Adds created_at_iso beside created_at, and likewise for updated_at, leaving the originals alone.
// A value that is not an integer is converted as 0, and an empty text from the zone becomes JSON
// null, so a twin is there whenever its source is.
void TkqDocumentService::add_iso_times(TkqJson &object) const
{
    if (!object.is_object())
        return;
    for (const char *name : {"created_at", "updated_at"}) {
        const auto it = object.find(name);
        if (it == object.end())
            continue;
        const QString iso = m_zone.iso(it->is_number_integer() ? it->get<int64_t>() : 0);
        json_replace(object,
                     (std::string(name) + "_iso").c_str(),
                     iso.isEmpty() ? TkqJson(nullptr) : TkqJson(iso.toStdString()));
    }
}

// Writes and open_document keep their result as built. For other tools the twins go on the result
// itself and on the direct elements of documents and versions; lists under other names are left
// alone.
void TkqDocumentService::add_result_times(const QString &operation, TkqJson &result) const
{
    if (is_write(operation) || operation == QLatin1String("open_document") || !result.is_object())
        return;
    add_iso_times(result);
    for (const char *list : {"documents", "versions"}) {
        const auto it = result.find(list);
        if (it == result.end() || !it->is_array())
            continue;
        for (TkqJson &element : *it)
            add_iso_times(element);
    }
    json_replace(result, "current_time", m_zone.now_iso().toStdString());
    json_replace(result, "time_zone", m_zone.name().toStdString());
}

// Each call gets its own service object, so the grant pointer, callback and zone of one request do
// not carry over to the next.
TkqServiceToolRunner service_document_tools()
{
    return
        [](const QString &tool, const TkqJson &arguments, const TkqJson &grant, const TkqServiceAuthorize &authorize) {
            TkqDocumentService service;
            return service.perform(tool, arguments, grant, authorize);
        };
}
