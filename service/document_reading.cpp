// The read tools that work on one document, open_document and
// get_editor_context.
#include "service/document_blocks.h"
#include "service/document_service.h"

#include "library/attachments.h"
#include "library/database.h"
#include "library/document_search.h"
#include "library/markdown_utils.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "service/service_hooks.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"
#include "service/service_queries.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Sent as "format" by the get_document, get_document_blocks and get_editor_context results, so a
// change here reaches all three.
const char *const k_format = "nivra-markdown-v1";

// Ends the request by throwing a service error that carries a code word and a status number. The
// noreturn mark lets callers such as offset_after_cursor end without a return value.
[[noreturn]] void refuse_read(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

std::string utf8_of(const QString &text)
{
    return text.toStdString();
}

// Tests presence only: a member whose value is null still counts as given. The object test comes
// first, so params of another JSON type simply have no members.
bool has_member(const TkqJson &params, const char *name)
{
    return params.is_object() && params.contains(name);
}

// Accepts exactly 64 characters from 0-9 and a-f. Uppercase digits fail, so "AB..." is refused
// even at the right length.
bool is_lower_hex64(const TkqJson &value)
{
    // The type test must come first, because get_ref works only on a value that holds a string.
    if (!value.is_string() || value.get_ref<const std::string &>().size() != 64)
        return false;
    for (const char c : value.get_ref<const std::string &>())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// {"id", "markdown", "attachments"} of a block's text.
TkqJson block_record(const QString &id, const QString &text)
{
    // A new converter for each block keeps its attachment list to that block alone. The export has
    // to run before attachments() is read, as it is what fills the list.
    TkqServiceMarkdownExport converter;
    const QString markdown = converter.export_to_copy(text);
    return TkqJson{{"id", utf8_of(id)}, {"markdown", utf8_of(markdown)}, {"attachments", converter.attachments()}};
}

// The offset after the block a cursor names; "stale_cursor" for any cursor
// that does not name a block of this revision.
int64_t offset_after_cursor(const QString &cursor, const QString &revision, const QString &text)
{
    // Both calls stay inside the try, so whatever service error the id parsing raises reaches the
    // client as the single code "stale_cursor".
    try {
        const int64_t offset = parse_block_id(cursor, revision, text);
        int64_t text_length = 0;
        // A cursor names the last block already handled, so reading resumes at its start plus its
        // length. A block at 10 with length 15 gives 25.
        return offset + block_length(text, offset, text_length);
    } catch (const EkqServiceError &) {
        refuse_read("stale_cursor", 409);
    }
}

// Cuts out text_length characters, not length: length is the step to the next block's start, while
// text_length covers the part to show.
QString block_text(const QString &text, const TkqTextBlock &block)
{
    return text.mid(block.start, block.text_length);
}

} // namespace

// Checks the arguments of get_document_blocks before the document is loaded, so a malformed
// request fails without touching it. Whether the revision or cursor fits the document is decided
// later, in read_document.
void TkqDocumentService::check_blocks_params(const TkqJson &params)
{
    if (has_member(params, "expected_revision") && !is_lower_hex64(params["expected_revision"]))
        refuse_read("invalid_request", 400);
    // The query must be a non-empty string. Its length is measured after conversion to QString, so
    // the limit counts UTF-16 units rather than UTF-8 bytes.
    if (has_member(params, "query")) {
        const TkqJson &query = params["query"];
        if (!query.is_string() || query.get_ref<const std::string &>().empty() ||
            QString::fromStdString(query.get<std::string>()).size() > kServiceQueryMaxLength)
            refuse_read("invalid_request", 400);
    }
    // The returned numbers are dropped here; the calls serve to check the ranges. select_blocks
    // reads the same parameters again with the same bounds, so both places must change together.
    int_param(params, "context", 0, kServiceBlocksContextMax, 1);
    int_param(params, "start_block", 0, kServiceDocumentMaxLength, 0);
    int_param(params, "tail", 1, kServiceBlocksTailMax, 1);
    const bool query = has_member(params, "query"), context = has_member(params, "context"),
               start = has_member(params, "start_block"), tail = has_member(params, "tail"),
               cursor = has_member(params, "cursor");
    // context needs a query, and query, start_block and tail exclude one another. A cursor may go
    // with a query but not with start_block or tail: query, context and cursor together pass,
    // while tail with cursor gives 400. Presence is what counts, so an empty cursor beside tail is
    // refused too.
    if ((context && !query) || (query && (start || tail)) || (start && tail) || (cursor && (start || tail)))
        refuse_read("invalid_request", 400);
}

// Serves several read tools from one snapshot of the document. The text is taken once, so the
// revision, block ids and content in an answer all describe the same state. The final else takes
// every operation not named before it, so a new operation needs its own branch.
TkqJson TkqDocumentService::read_document(const QString &operation, const TkqJson &params)
{
    if (operation == QLatin1String("get_document_blocks"))
        check_blocks_params(params);
    const QString id = string_param(params, "document_id");
    const TkqJson document = snapshot(id);
    const QString text = json_string(&document, "content");
    const QString group_id = json_string(&document, "group_id");
    const QString source = json_string(&document, "source");
    const QString revision = service_revision(id, text);

    TkqJson result = {{"id", utf8_of(id)},
                      {"group_id", utf8_of(group_id)},
                      {"revision", utf8_of(revision)},
                      {"source", utf8_of(source)},
                      {"updated_at", json_int64(&document, "updated_at", 0)},
                      {"created_at", json_int64(&document, "created_at", 0)}};

    if (operation == QLatin1String("get_document")) {
        TkqServiceMarkdownExport converter;
        const QString markdown = converter.export_to_copy(text);
        result["title"] = utf8_of(TkqSheet::get_title_of_sheet_content(text));
        result["markdown"] = utf8_of(markdown);
        result["attachments"] = converter.attachments();
        result["format"] = k_format;
        add_markdown_metadata(result, converter, markdown, text);
    } else if (operation == QLatin1String("get_document_statistics")) {
        quint32 chars = 0, words = 0;
        TkqMarkdownUtils::statistics(text, 0, 0, chars, words);
        result["word_count"] = words;
        result["char_count"] = chars;
    } else if (operation == QLatin1String("get_attachment")) {
        TkqServiceMarkdownExport converter;
        // The Markdown itself is not needed; the export runs so that the converter can map the
        // requested attachment id to a key afterwards.
        converter.export_to_copy(text);
        add_attachment_data(result, converter, string_param(params, "attachment_id"));
    } else if (operation == QLatin1String("get_document_annotations")) {
        // Replaces the whole result, so the annotation answer carries no updated_at or created_at.
        result = get_annotations(id, group_id, params, source, text);
    } else {
        // get_document_blocks
        if (has_member(params, "expected_revision") && string_param(params, "expected_revision") != revision)
            refuse_read("revision_conflict", 409);
        const int limit = page_limit(params);
        // An absent or empty cursor leaves the offset at 0 and starts from the top. The revision
        // is compared before the cursor is parsed, so a client that sends both learns of a changed
        // document as "revision_conflict".
        int64_t offset = 0;
        const QString cursor = string_param(params, "cursor");
        const bool has_cursor = !cursor.isEmpty();
        if (has_cursor)
            offset = offset_after_cursor(cursor, revision, text);
        result["blocks"] = TkqJson::array();
        result["format"] = k_format;
        // Taken after "format" is set, and no further key is added to result until the last block
        // has been pushed. Keep that order, so that inserting a key cannot move the array while
        // this reference is in use.
        TkqJson &blocks = result["blocks"];
        QString next_cursor;
        if (has_member(params, "query") || has_member(params, "start_block") || has_member(params, "tail")) {
            select_blocks(params, text, next_cursor, result, blocks, offset, revision);
        } else {
            // An empty document still yields one block, but only without a cursor; otherwise
            // following a cursor could return that block again.
            while (int(blocks.size()) < limit &&
                   (offset < text.size() || (text.isEmpty() && !has_cursor && blocks.empty()))) {
                TkqTextBlock block;
                block.start = offset;
                block.length = block_length(text, offset, block.text_length);
                const QString block_name = block_id(offset, revision);
                blocks.push_back(block_record(block_name, block_text(text, block)));
                offset += block.length;
                // Names the last block returned, or stays empty once the text is used up. With
                // blocks at 0, 10 and 25, a text of 40 and a limit of 2, the first page ends with
                // the id of the block at 10; the next resumes at 25 and returns an empty cursor.
                next_cursor = offset < text.size() ? block_name : QString();
            }
        }
        result["next_cursor"] = utf8_of(next_cursor);
    }

    // Refusals throw past this call, so only a read whose result is fully built gets here.
    finish_read(operation, id);
    return result;
}

// Picks blocks by query, start_block or tail, then pages through them. It first flags blocks over
// the whole document and only then applies cursor and limit, so each page of a query sees the same
// matches and context.
void TkqDocumentService::select_blocks(const TkqJson &params, const QString &text, QString &next_cursor,
                                       TkqJson &result, TkqJson &blocks, int64_t cursor_offset, const QString &revision)
{
    const QList<TkqTextBlock> all = text_blocks(text);
    const qsizetype n = all.size();
    // Two flags per block: matched marks a hit of the query itself, selected marks what is
    // returned, including neighbours. Flags also merge overlapping context windows, so no block is
    // returned twice.
    QList<char> selected(n, 0), matched(n, 0);
    if (has_member(params, "query")) {
        const int64_t context = int_param(params, "context", 0, kServiceBlocksContextMax, 1);
        const QString query = string_param(params, "query");
        for (qsizetype i = 0; i < n; ++i) {
            // A block without text cannot match, but it can still be returned as the neighbour of
            // one that does.
            if (all[i].text_length == 0)
                continue;
            // The search runs on the converted text of the block, not on its stored markup.
            TkqServiceSearchExport plain;
            const QString searchable = plain.export_to_copy(block_text(text, all[i]));
            TkqSearchRange range;
            if (!find_text_nls(searchable, query, 0, true, true, range))
                continue;
            matched[i] = 1;
            // The window is clamped to the document. With 10 blocks and a context of 1, a hit at
            // index 4 selects 3 to 5, and a hit at index 0 selects 0 and 1.
            for (qsizetype j = std::max<qsizetype>(0, i - context); j <= std::min<qsizetype>(n - 1, i + context); ++j)
                selected[j] = 1;
        }
    } else {
        int64_t start = int_param(params, "start_block", 0, kServiceDocumentMaxLength, 0);
        // A tail longer than the document starts at 0: 3 blocks with a tail of 5 return all 3.
        if (has_member(params, "tail"))
            start = std::max<int64_t>(0, n - int_param(params, "tail", 1, kServiceBlocksTailMax, 1));
        // start equal to n is allowed and gives an empty page. Beyond that, the error carries the
        // block count and revision, so the client can choose a valid start.
        if (start > n)
            throw EkqServiceError(QStringLiteral("invalid_block_range"),
                                  409,
                                  TkqJson{{"block_count", n}, {"revision", utf8_of(revision)}});
        for (qsizetype i = start; i < n; ++i)
            selected[i] = 1;
    }
    const int limit = page_limit(params);
    QString last_id;
    for (qsizetype i = 0; i < n; ++i) {
        if (!selected[i] || all[i].start < cursor_offset)
            continue;
        // The cursor is set only when another selected block is waiting, so a page that ends
        // exactly on the last one has none. With 3, 4, 5 and 8 selected and a limit of 2, the
        // first page holds 3 and 4 and its cursor names 4. After start_block or tail, the client
        // sends the cursor alone, and the plain loop in read_document goes on to the end of the
        // text.
        if (int(blocks.size()) >= limit) {
            next_cursor = last_id;
            break;
        }
        last_id = block_id(all[i].start, revision);
        TkqJson record = block_record(last_id, block_text(text, all[i]));
        TkqJson ordered = {{"id", record["id"]},
                           {"index", i},
                           {"matched", matched[i] != 0},
                           {"markdown", record["markdown"]},
                           {"attachments", record["attachments"]}};
        blocks.push_back(std::move(ordered));
    }
    result["block_count"] = n;
}

// Scans blocks in order and returns only those with annotations. The scan ends at the end of the
// text, at the page limit, at the cap on examined blocks or when the time budget runs out;
// complete and partial tell the client which kind of stop it was.
TkqJson TkqDocumentService::get_annotations(const QString &id, const QString &group_id, const TkqJson &params,
                                            const QString &source, const QString &text)
{
    const QString revision = service_revision(id, text);
    if (has_member(params, "expected_revision") && string_param(params, "expected_revision") != revision)
        refuse_read("revision_conflict", 409);
    int64_t offset = 0;
    const QString cursor = string_param(params, "cursor");
    if (!cursor.isEmpty())
        offset = offset_after_cursor(cursor, revision, text);
    const int limit = page_limit(params);
    const int64_t budget = service_annotation_budget_ms();

    TkqJson blocks = TkqJson::array();
    QString last_examined;
    int examined = 0;
    QElapsedTimer clock;
    clock.start();
    // The limit counts blocks with annotations, while examined counts every block looked at. The
    // second cap bounds the work on a long text that has few or no annotations.
    while (offset < text.size() && int(blocks.size()) < limit && examined < kServiceAnnotationBlocksMax) {
        int64_t text_length = 0;
        const int64_t length = block_length(text, offset, text_length);
        QString part = text.mid(offset, text_length);
        int header = 0;
        QString language;
        // The length function takes an int offset, so the range test must come before the cast.
        // header and language are only there to receive its output.
        if (offset <= INT32_MAX &&
            TkqMarkdownUtils::service_code_block_length(text, int(offset), header, language) > 0) {
            const qsizetype cut = part.indexOf(QLatin1Char('\n'));
            const qsizetype cr = part.indexOf(QLatin1Char('\r'));
            // Finds the end of the code block's first line, whether it ends in LF, CR or CRLF, so
            // that marker characters on that line are not read as annotations. In "```cpp\r\nx"
            // the CR is at 6, end moves on to the LF at 7, and "x" remains. Without a line end
            // nothing is left to scan.
            qsizetype end = cut < 0 ? cr : (cr < 0 ? cut : std::min(cut, cr));
            if (end >= 0 && part[end] == QLatin1Char('\r') && end + 1 < part.size() &&
                part[end + 1] == QLatin1Char('\n'))
                ++end;
            part = end < 0 ? QString() : part.mid(end + 1);
        }
        // A cheap filter ahead of the projection: a block with none of these strings is never
        // projected. A new kind of annotation with a different opening must be added here, or
        // blocks holding only that kind would be missed.
        static const char *const markers[] = {"++", "::", "%%", "![fnt:", "![tbl:"};
        bool marked = false;
        for (const char *marker : markers)
            marked = marked || part.contains(QLatin1String(marker));
        if (marked) {
            TkqServiceAnnotationExport projection;
            TkqJson found = projection.annotations(part);
            if (found.is_array() && !found.empty())
                blocks.push_back({{"id", utf8_of(block_id(offset, revision))}, {"annotations", std::move(found)}});
        }
        // Recorded for blocks without annotations too, so the next call does not scan them again.
        last_examined = block_id(offset, revision);
        offset += length;
        ++examined;
        // Checked after the block is done, so each call with text left moves on by at least one
        // block, even on a tiny budget.
        if (clock.elapsed() >= budget)
            break;
    }
    const bool complete = offset >= text.size();
    // True when the block cap or the time budget ended the scan before the page was full. The
    // client should then go on with next_cursor even if blocks is empty. A page filled to its
    // limit with text remaining is neither complete nor partial.
    const bool partial = !complete && int(blocks.size()) < limit;
    return TkqJson{{"id", utf8_of(id)},
                   {"group_id", utf8_of(group_id)},
                   {"revision", utf8_of(revision)},
                   {"blocks", std::move(blocks)},
                   {"next_cursor", utf8_of(complete ? QString() : last_examined)},
                   {"complete", complete},
                   {"partial", partial},
                   {"source", utf8_of(source)}};
}

// Turns an attachment id of this document into base64 data and a MIME type. The id is looked up in
// the converter, so the caller must have run the export on the document's text first.
void TkqDocumentService::add_attachment_data(TkqJson &result, const TkqServiceMarkdownExport &converter,
                                             const QString &attachment_id)
{
    const QString key = converter.image_key(attachment_id);
    // Keys come from sheet text that sync and imports fill: only a plain
    // name of the store may name a file, never a path out of it.
    if (key.size() < 4 || key.contains(QLatin1Char(':')) || key.contains(QLatin1Char('\\')) ||
        key.contains(QLatin1Char('/')) || key.contains(QLatin1String("..")) || !is_valid_attachment_key(key))
        refuse_read("not_found", 404);
    // A key that passes the checks but has no regular file on disk gives 409 rather than 404,
    // which keeps a missing file apart from an unknown attachment.
    const QString file = attachments().get_attachment_filename(key, false);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        refuse_read("attachment_not_ready", 409);
    // Canonical paths have symbolic links and ".." resolved, so the comparison looks at where the
    // file really lies. The added slash matters: with a root of "/data/store", a file in
    // "/data/store-old" would otherwise pass the prefix test.
    const QString root = QFileInfo(attachments().root_path()).canonicalFilePath();
    const QFileInfo info(file);
    const QString resolved = info.canonicalFilePath();
    if (root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        refuse_read("not_found", 404);
    // Refuses a large file by its reported size, before any of it is read into memory.
    if (info.size() > kServiceAttachmentMaxBytes)
        refuse_read("attachment_too_large", 413);
    const QString mime = service_mime_type(key);
    if (mime.isEmpty())
        refuse_read("unsupported_image", 415);
    // Opens the resolved path, the one compared with the root, rather than the name it came from.
    QFile input(resolved);
    if (!input.open(QIODevice::ReadOnly))
        refuse_read("attachment_not_ready", 409);
    // Asks for one byte more than allowed, so a file that grew after the size check is noticed
    // instead of being cut off silently.
    const QByteArray bytes = input.read(kServiceAttachmentMaxBytes + 1);
    if (bytes.size() > kServiceAttachmentMaxBytes)
        refuse_read("attachment_too_large", 413);
    result["data"] = bytes.toBase64().toStdString();
    result["mime_type"] = utf8_of(mime);
}

// Copies two entries of the converter's metadata into the result. If "lossless" is absent the
// answer is false, so the client is never told of a lossless export that the converter did not
// report.
void TkqDocumentService::add_markdown_metadata(TkqJson &result, const TkqServiceMarkdownExport &converter,
                                               const QString &markdown, const QString &text)
{
    const TkqJson metadata = converter.metadata(markdown, text);
    result["lossless"] = metadata.value("lossless", false);
    result["limitations"] = metadata.value("limitations", TkqJson::array());
}

// Asks the main window to show a document. All checks come before the window call, so a refused
// request leaves the window as it was.
TkqJson TkqDocumentService::open_document(const TkqJson &params)
{
    const TkqJson *document = params.is_object() && params.contains("document_id") ? &params["document_id"] : nullptr;
    if (!document || !document->is_string() || !is_service_id(QString::fromStdString(document->get<std::string>())))
        refuse_read("invalid_request", 400);
    const QString id = QString::fromStdString(document->get<std::string>());
    const TkqJson row = scoped(id, true);
    // A row without a "ready" member counts as ready; only an explicit false refuses.
    if (!json_bool(&row, "ready", true))
        refuse_read("not_ready", 409);
    ensure_authorized();
    IkqServiceMainWindow *window = service_main_window();
    if (!window)
        refuse_read("busy", 409);
    const QString folder = json_string(&row, "group_id");
    try {
        // Service errors pass through with their own code and status. The first handler is needed
        // for that, since the catch-all below would turn them into "navigation_failed".
        window->open_service_document(id, folder);
    } catch (const EkqServiceError &) {
        throw;
    } catch (...) {
        refuse_read("navigation_failed", 500);
    }
    finish_read(QStringLiteral("open_document"), id);
    // "opening" is a fixed word: it says that the request was handed to the window, not that the
    // document is already on screen.
    return TkqJson{{"id", utf8_of(id)}, {"group_id", utf8_of(folder)}, {"status", "opening"}};
}

// Describes the document in the editor and its selection. Text, title, revision and block ids come
// from the editor's content; the database row supplies only the group and the two times.
TkqJson TkqDocumentService::get_editor_context()
{
    const TkqServiceEditorContext context = service_editor_hooks().service_context();
    if (!context.found)
        refuse_read("no_active_document", 404);
    // The lookup comes before anything is built from the editor's text, so an error thrown here
    // ends the request with no content returned.
    const TkqJson row = scoped(context.id, false);
    const QString &text = context.content;
    // Has to precede the general error test, which would report the same condition as "busy".
    if (context.error == QLatin1String("document_too_large") || text.size() > kServiceDocumentMaxLength)
        refuse_read("document_too_large", 413);
    // From here on start and count lie within the text, which the block search and the mid() call
    // below rely on.
    if (!context.error.isEmpty() || context.start < 0 || context.count < 0 ||
        context.start + context.count > text.size())
        refuse_read("busy", 409);

    const QString revision = service_revision(context.id, text);
    const int64_t start = context.start, count = context.count, end = start + count;
    TkqJson blocks = TkqJson::array();
    bool truncated_blocks = false;
    const QList<TkqTextBlock> all = text_blocks(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const TkqTextBlock &block = all[i];
        const int64_t block_end = block.start + block.length;
        const bool last = i == all.size() - 1;
        bool in_range, final_block;
        // Without a selection, the block holding the caret is reported. Ranges are half open: with
        // blocks 0-10 and 10-25, a caret at 10 belongs to the second. A caret at 25, the end of
        // the text, lies in no range and is given to the last block.
        if (count == 0) {
            in_range = (block.start <= start && start < block_end) || (last && start == text.size());
            final_block = in_range;
        } else {
            // Any overlap with the selection counts, but touching does not. With the same blocks,
            // a selection from 5 to 10 takes only the first, and one from 5 to 11 takes both.
            in_range = block.start < end && block_end > start;
            final_block = block_end >= end;
        }
        if (in_range) {
            // Set only when a further block in range exists, so a selection that fills the cap
            // exactly is not marked as truncated.
            if (int(blocks.size()) >= kServiceContextBlocksMax) {
                truncated_blocks = true;
                break;
            }
            TkqJson record = block_record(block_id(block.start, revision), block_text(text, block));
            blocks.push_back({{"id", record["id"]},
                              {"index", i},
                              {"markdown", record["markdown"]},
                              {"attachments", record["attachments"]}});
        }
        if (final_block)
            break;
    }

    QString selected_text, selected_markdown;
    TkqJson selected_attachments = TkqJson::array();
    // Too long a selection is left out whole, not shortened: text and markdown stay empty and
    // "truncated" is true, while the block list is still returned. The part is converted on its
    // own, so it may begin or end in the middle of a block.
    if (context.has_selection && count <= kServiceSelectionMaxChars) {
        const QString part = text.mid(start, count);
        TkqServiceAnnotationExport plain;
        selected_text = plain.plain_text(part);
        TkqServiceMarkdownExport converter;
        selected_markdown = converter.export_to_copy(part);
        selected_attachments = converter.attachments();
    }
    TkqJson selection = {{"has_selection", context.has_selection},
                         {"text", utf8_of(selected_text)},
                         {"markdown", utf8_of(selected_markdown)},
                         {"attachments", std::move(selected_attachments)},
                         {"truncated", count > kServiceSelectionMaxChars},
                         {"blocks", std::move(blocks)},
                         {"blocks_truncated", truncated_blocks}};
    TkqJson result = {{"id", utf8_of(context.id)},
                      {"group_id", row["group_id"]},
                      {"title", utf8_of(TkqSheet::get_title_of_sheet_content(text))},
                      {"revision", utf8_of(revision)},
                      {"source", "editor"},
                      {"updated_at", row["updated_at"]},
                      {"created_at", row["created_at"]},
                      {"selection", std::move(selection)},
                      {"format", k_format}};
    finish_read(QStringLiteral("get_editor_context"), context.id);
    return result;
}
