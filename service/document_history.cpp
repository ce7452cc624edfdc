// The history tools: a document's kept versions, newest first, and the
// reads of one kept version (its Markdown, annotations and images). Nothing
// here restores, overwrites or deletes a version.
#include "service/document_service.h"

#include "library/database.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "service/service_limits.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"
#include "service/service_queries.h"

namespace {

// Answers the history tools through one method: a listing pages over the rows that history_scope
// returns, and other operations load one kept row and render it as annotations, as an attachment
// or as Markdown with a revision. Parameters are checked first, then the document's scope, then
// the version. Once the reply is built, authorization and scope are checked again, and only then
// are the folder id added and the activity recorded.
[[noreturn]] void refuse_history(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

// Compares the first column of the rows and returns the matching index, or -1. The index serves
// read_history both as a cursor position and as proof that a version belongs to the document.
int history_row_index(const TkqResults &rows, const QString &history_id)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].value(0) == history_id)
            return int(i);
    return -1;
}

TkqJson history_version_entry(const TkqStringArray &row)
{
    return TkqJson{{"history_id", row.value(0).toStdString()},
                   {"updated_at", row.value(1).toLongLong() * 1000},
                   {"word_count", row.value(2).toLongLong()},
                   {"agent_checkpoint", row.value(3) == QLatin1String("1")},
                   {"readable", true}};
}

} // namespace

TkqJson TkqDocumentService::read_history(const QString &operation, const TkqJson &params)
{
    const bool listing = operation == QLatin1String("list_document_history");
    // get_document, get_document_statistics and get_document_blocks have no
    // history form of their own.
    const bool own_form = listing || operation == QLatin1String("get_attachment") ||
                          operation == QLatin1String("get_document_annotations");
    // For example, get_document_blocks is checked against the rules of get_document_history and
    // gets the same Markdown reply, while the activity row still names the operation that was
    // asked for.
    const QString tool = own_form ? operation : QStringLiteral("get_document_history");
    check_tool_params(tool, params);
    const QString id = string_param(params, "document_id");
    const QString history_id = string_param(params, "history_id");
    if (tool == QLatin1String("get_attachment")) {
        const auto it = params.find("attachment_id");
        if (it == params.end() || !it->is_string())
            refuse_history("invalid_request", 400);
    }

    TkqResults rows;
    QString folder;
    if (!history_scope(id, true, &rows, folder))
        refuse_history("not_found", 404);

    TkqJson result;
    if (listing) {
        int start = 0;
        const QString cursor = string_param(params, "cursor");
        if (!cursor.isEmpty()) {
            const int at = history_row_index(rows, cursor);
            // The cursor is the history id of the last entry sent. If that row is gone its place
            // is unknown, so the client must start again instead of missing or repeating entries.
            if (at < 0)
                refuse_history("stale_cursor", 409);
            start = at + 1;
        }
        const int limit = page_limit(params);
        TkqJson versions = TkqJson::array();
        int next = start;
        // With 7 rows, start 0 and limit 3, next stops at 3 and rows[2] supplies the cursor; the
        // following page then starts at index 3.
        for (; next < rows.size() && int(versions.size()) < limit; ++next)
            versions.push_back(history_version_entry(rows[next]));
        const bool complete = next >= rows.size();
        const QString next_cursor = complete ? QString() : rows[next - 1].value(0);
        result = TkqJson{{"id", id.toStdString()},
                         {"versions", std::move(versions)},
                         {"next_cursor", next_cursor.toStdString()},
                         {"complete", complete},
                         {"source", "local_history"},
                         {"restore_supported", false}};
    } else {
        if (history_row_index(rows, history_id) < 0)
            refuse_history("not_found", 404);
        TkqResults kept;
        db().with_service_db([&](sqlite3 *conn) {
            // The length test runs in SQL so that an oversized text is not copied out; its row
            // carries empty content and the real length, which gives 413 below. SQLite counts
            // characters and QString counts UTF-16 units, so the size is tested again: an emoji
            // outside the basic plane counts 1 there and 2 here.
            kept =
                service_query(conn,
                              QStringLiteral("SELECT CASE WHEN length(content)<=%1 THEN COALESCE(content,'') ELSE '' "
                                             "END,COALESCE(length(content),0),COALESCE(update_time,0),"
                                             "COALESCE(word_count,0),COALESCE(service_protected,0) FROM "
                                             "sheets_history WHERE sheet_guid=? AND guid=?")
                                  .arg(kServiceDocumentMaxLength),
                              {id, history_id});
        });
        // The rows were read in an earlier database section, so the version can have vanished
        // since.
        if (kept.isEmpty())
            refuse_history("not_found", 404);
        const QString text = kept[0].value(0);
        if (kept[0].value(1).toLongLong() > kServiceDocumentMaxLength || text.size() > kServiceDocumentMaxLength)
            refuse_history("document_too_large", 413);
        const int64_t updated_at = kept[0].value(2).toLongLong() * 1000;

        if (tool == QLatin1String("get_document_annotations")) {
            result = get_annotations(id, folder, params, QStringLiteral("local_history"), text);
        } else if (tool == QLatin1String("get_attachment")) {
            // Only images the kept text references are readable through it.
            TkqServiceMarkdownExport converter;
            // The returned Markdown is not needed here; the export runs so that converter knows
            // the images of this text.
            converter.export_to_copy(text);
            result = TkqJson{{"id", id.toStdString()}, {"source", "local_history"}, {"updated_at", updated_at}};
            add_attachment_data(result, converter, string_param(params, "attachment_id"));
        } else {
            TkqServiceMarkdownExport converter;
            const QString markdown = converter.export_to_copy(text);
            result = TkqJson{{"id", id.toStdString()},
                             {"updated_at", updated_at},
                             {"word_count", kept[0].value(3).toLongLong()},
                             {"agent_checkpoint", kept[0].value(4) == QLatin1String("1")},
                             {"markdown", markdown.toStdString()},
                             {"attachments", converter.attachments()},
                             {"source", "local_history"},
                             {"format", "nivra-markdown-v1"}};
            add_markdown_metadata(result, converter, markdown, text);
            // Computed from the document id and the kept text, so it identifies this version and
            // not the current document text.
            result["history_revision"] = service_revision(id, text).toStdString();
            result["restore_supported"] = false;
        }
        json_replace(result, "history_id", history_id.toStdString());
    }

    // The version may have been pruned, or the document moved out of scope,
    // while the reply was made.
    ensure_authorized();
    if (!history_scope(id, !listing, &rows, folder) || (!listing && history_row_index(rows, history_id) < 0))
        refuse_history("not_found", 404);
    // The second history_scope call filled folder again, so the reply names the folder found after
    // the reply was built.
    json_replace(result, "group_id", folder.toStdString());
    // Reached only when both scope checks pass, so a refused read is not recorded here.
    db().with_service_db([&](sqlite3 *conn) { record_activity(conn, *m_grant, operation, nullptr, QString(), id); });
    return result;
}
