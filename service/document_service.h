#pragma once
// The executor between the service's job runner and the document tools: it
// checks one tool call against the caller's grant, dispatches it, and adds
// ISO 8601 twins to the times of read results. It also holds what every
// tool shares: the authorisation test, the loading of one document with its
// newest text, the visibility rule, the parameter checks and the refresh of
// the library after a write. One object serves one request, on the main
// thread.

#include "core/arrays.h"
#include "service/service_access.h"
#include "service/service_time.h"
#include "service/service_tools.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>

class TkqServiceMarkdownExport;
struct sqlite3;

// Fixed limits of the document tools.
inline constexpr int kServiceQueryMaxLength = 128;
inline constexpr int kServiceCursorMaxLength = 1024;
inline constexpr int kServicePageDefault = 20;
inline constexpr int kServicePageMax = 50;
inline constexpr int kServiceSearchTagsMax = 20;
inline constexpr int kServiceBlocksContextMax = 5;
inline constexpr int kServiceBlocksTailMax = 50;
inline constexpr int kServiceAnnotationBlocksMax = 5000;
inline constexpr int kServiceContextBlocksMax = 20;
inline constexpr int kServiceSelectionMaxChars = 65536;
inline constexpr int64_t kServiceAttachmentMaxBytes = 20971520;
inline constexpr int kServiceCommentMaxChars = 8192;
inline constexpr int kServiceEditsMax = 100;
inline constexpr int kServiceEditsTextMax = 65536;
inline constexpr int kServiceHistoryRowsMax = 200;

// Process-wide settings, set to these values at start; tests change them.
// Time budgets in milliseconds of one search_documents, list_tags and
// get_document_annotations call, and the number of search projections
// queued before they are stored.
int64_t service_search_budget_ms();
void set_service_search_budget_ms(int64_t ms);
int64_t service_tag_budget_ms();
void set_service_tag_budget_ms(int64_t ms);
int64_t service_annotation_budget_ms();
void set_service_annotation_budget_ms(int64_t ms);
int service_projection_flush_count();
void set_service_projection_flush_count(int count);
// The zone requests answer in: the computer's, or one a test sets (an
// invalid zone goes back to the computer's).
void set_service_zone_override(const QTimeZone &zone);
// Tests: runs inside list_tags between its walk and its re-validation.
void set_service_tag_walk_probe(std::function<void()> probe);

class TkqDocumentService
{
public:
    // Runs one tool and returns its result; raises EkqServiceError for every
    // refusal and a plain exception for a tool that is not available.
    TkqJson perform(const QString &operation, const TkqJson &params, const TkqJson &grant,
                    const TkqServiceAuthorize &authorize);

    // The 22 tool names in table order; whether one changes the library.
    static const QStringList &operations();
    static bool is_write(const QString &operation);

    // Raises "unauthorized" (401) unless the runner still authorises the
    // connection.
    void ensure_authorized() const;
    // The visible document with its newest text as "content" and "source"
    // ("editor" or "database").
    TkqJson snapshot(const QString &id);
    // The visible document's location row or full row; "not_found" (404).
    TkqJson scoped(const QString &id, bool location_only);
    // Checks the document is still visible and records the read.
    void finish_read(const QString &operation, const QString &id);
    // The document's folder and, when asked, its newest history rows (guid,
    // update time in seconds, word count, protected); false when the
    // document is not visible.
    bool history_scope(const QString &id, bool with_rows, TkqResults *rows, QString &folder);
    // After a successful write: sync soon, and show the change in the
    // library views.
    static void refresh_after_write(bool folders_changed);

    // "limit": 20 when absent, else a whole number 1..50.
    static int page_limit(const TkqJson &params);
    // Absent: the default; else a JSON whole number within min..max.
    static int64_t int_param(const TkqJson &params, const char *name, int64_t min, int64_t max, int64_t fallback);
    static bool is_json_string(const TkqJson &value);
    static int index_of(const QStringList &list, const QString &text);
    static void check_tool_params(const QString &operation, const TkqJson &params);

    // The four readers every tool uses; they never fail.
    static QString string_param(const TkqJson &params, const char *name, const QString &fallback = QString());
    static int64_t int64_reader(const TkqJson &params, const char *name, int64_t fallback);
    static bool bool_param(const TkqJson &params, const char *name, bool fallback);
    static const TkqJson *array_param(const TkqJson &params, const char *name);

    void add_iso_times(TkqJson &object) const;
    void add_result_times(const QString &operation, TkqJson &result) const;

    // The reading tools (document_reading.cpp).
    TkqJson read_document(const QString &operation, const TkqJson &params);
    TkqJson get_annotations(const QString &id, const QString &group_id, const TkqJson &params, const QString &source,
                            const QString &text);
    static void add_attachment_data(TkqJson &result, const TkqServiceMarkdownExport &converter,
                                    const QString &attachment_id);
    static void add_markdown_metadata(TkqJson &result, const TkqServiceMarkdownExport &converter,
                                      const QString &markdown, const QString &text);
    TkqJson open_document(const TkqJson &params);
    TkqJson get_editor_context();

    // Folder and tag listing (document_listing.cpp).
    TkqJson list_folders(const TkqJson &params);
    TkqJson list_tags(const TkqJson &params);
    // Inside the database: the request's folder set and the current folder
    // of each of ids; "not_found" when group_id lies outside the grant or a
    // given document_id is not visible.
    void tag_scope(const TkqJson &params, const QString &document_id, const QStringList &ids, QSet<QString> &folders,
                   QHash<QString, QString> &document_folders);
    static bool document_visible(const QSet<QString> &folders, const QString &id, const QString &folder);

    // What search and tag listing share (document_listing.cpp).
    static void check_search_params(const TkqJson &params);
    // The grant's folders narrowed by group_id and include_subfolders; none
    // when group_id lies outside the grant.
    static std::optional<QSet<QString>> search_folders(sqlite3 *db, const TkqJson &params, const TkqJson &grant);
    static QString search_fingerprint(const TkqJson &params, const TkqJson &grant);
    // tag_ids in ordinal order (empty when absent).
    static QStringList tag_ids_param(const TkqJson &params);
    // Base64 of the compact JSON array, and back; none for anything that
    // does not decode to an array.
    static QString encode_search_cursor(const TkqJson &array);
    static std::optional<TkqJson> decode_search_cursor(const QString &cursor);

    // Document search (document_search.cpp). The time bounds read into Unix
    // milliseconds in the zone; "invalid_request" with details otherwise.
    static TkqJson normalize_search(const TkqJson &params, const TkqServiceZone &zone);
    // Main thread: the live texts of open or unsaved sheets, id ->
    // {"content"} or {"error"}, and how long taking them took.
    static TkqJson prepare_search(int64_t &elapsed_ms);
    // One page of search_documents with its times; any thread. cancelled is
    // read once per candidate.
    TkqJson search(const TkqJson &params, const TkqJson &grant, const std::function<bool()> &cancelled,
                   int64_t queue_ms, int64_t snapshot_ms, const TkqServiceZone &zone, const TkqJson &editors);
    // search_documents run on the calling (main) thread, as perform does.
    TkqJson search_here(const TkqJson &params, const TkqJson &grant);
    // The zone this request answers in.
    void capture_zone();

    // create_folder, move_document and move_folder (document_locations.cpp).
    TkqJson change_location(const QString &operation, const TkqJson &params);
    // Whether folder b is reached from folder a (a itself first) by parent
    // links (folder id -> parent id); a loop in the links ends the walk.
    static bool is_within(const QHash<QString, QString> &parents, const QString &a, const QString &b);

    // list_document_history and every read given a history_id
    // (document_history.cpp). History is only read, never changed.
    TkqJson read_history(const QString &operation, const TkqJson &params);

    // The seven tools that change a document's text (document_writing.cpp):
    // the new text is built and checked first, then stored with its recovery
    // point, images, events, activity and replay record in one transaction.
    TkqJson write_document(const QString &operation, const TkqJson &params);

    const TkqServiceZone &zone() const { return m_zone; }

private:
    static void check_blocks_params(const TkqJson &params);
    void select_blocks(const TkqJson &params, const QString &text, QString &next_cursor, TkqJson &result,
                       TkqJson &blocks, int64_t cursor_offset, const QString &revision);
    bool visible(const QSet<QString> &folders, const QString &id, const QString &folder) const;

    const TkqJson *m_grant = nullptr;
    TkqServiceAuthorize m_authorize;
    TkqServiceZone m_zone;
};

// The runner the local service hands every tool but the search to.
TkqServiceToolRunner service_document_tools();
