/*
 * Turns the arguments of a write operation into the new text of a sheet. write_content chooses the
 * path by operation: whole Markdown goes through the importer, text_edits looks up fragments,
 * block_edits resolves block ids, and comment_content adds a comment after a block. Both edit
 * paths gather changes whose positions refer to the unedited text and pass them to apply_changes,
 * which carries out the batch or refuses it as a whole. Failures leave as exceptions before any
 * content is returned, so a batch never comes back half done. check_edits looks only at the shape
 * of the arguments and needs no document text.
 */
#include "service/document_edits.h"

#include "library/markdown_utils.h"
#include "service/document_blocks.h"
#include "service/service_markdown.h"
#include "service/service_queries.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Atomic, so the budget can be set while another thread is building an error.
std::atomic<int64_t> g_candidate_budget_ms{250};

// The limit is for all edits of one call together, in UTF-16 units, not for each edit.
constexpr int64_t kEditsTextMax = 65536;
constexpr int kEditsMax = 100;

[[noreturn]] void refuse_edits(const char *what)
{
    throw EkqServiceError(QStringLiteral("invalid_request"), 400, QString::fromLatin1(what));
}

QString edits_json_text(const TkqJson &value)
{
    // get() throws a JSON type error for anything but a string, so check is_string() before
    // calling this.
    return QString::fromStdString(value.get<std::string>());
}

bool edits_is_break(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool edits_is_code_line(QStringView line)
{
    return line.startsWith(QLatin1String("`` "));
}

// Start of the line that holds position at (at itself when at is a line start).
int64_t edits_line_start(const QString &text, int64_t at)
{
    while (at > 0 && !edits_is_break(text[at - 1]))
        --at;
    return at;
}

int64_t edits_line_end(const QString &text, int64_t at)
{
    while (at < text.size() && !edits_is_break(text[at]))
        ++at;
    return at;
}

// The start of the line before the one starting at line_start (> 0).
int64_t edits_previous_line(const QString &text, int64_t line_start)
{
    // This is the last unit of the break before the line. For CR LF step onto the CR as well, or
    // the search would stop between the two and report an empty line.
    int64_t at = line_start - 1;
    if (at > 0 && text[at] == QLatin1Char('\n') && text[at - 1] == QLatin1Char('\r'))
        --at;
    return edits_line_start(text, at);
}

// Owns the compiled expression and frees it once, which is why copying is disabled.
class EditsMarkupPattern
{
public:
    EditsMarkupPattern()
    {
        // Matches "![", a lower-case name, a colon and everything up to the first "]" on the same
        // line. "![image:a1]" at the start of a text gives the range 0 to 11, end excluded.
        static const QString pattern = QStringLiteral(R"re(!\[[a-z][a-z0-9_]*:[^\]\r\n]*\])re");
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Without the UTF option PCRE2 works in 16-bit code units, so its offsets can be used
        // directly as QString positions.
        m_code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), 0, &error, &offset, nullptr);
        // The expression is a constant, so a failure here is a programming error and not a service
        // error for the caller.
        if (!m_code)
            throw std::logic_error("bad object markup expression");
    }
    ~EditsMarkupPattern() { pcre2_code_free(m_code); }
    EditsMarkupPattern(const EditsMarkupPattern &) = delete;
    EditsMarkupPattern &operator=(const EditsMarkupPattern &) = delete;

    QList<std::pair<int64_t, int64_t>> all(const QString &text) const
    {
        QList<std::pair<int64_t, int64_t>> ranges;
        // Match data is created for each call, so calls that share the compiled expression do not
        // write to common state.
        const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(m_code, nullptr), &pcre2_match_data_free);
        PCRE2_SIZE start = 0;
        while (start <= PCRE2_SIZE(text.size())) {
            const int rc = pcre2_match(m_code,
                                       reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                                       PCRE2_SIZE(text.size()),
                                       start,
                                       0,
                                       data.get(),
                                       nullptr);
            if (rc < 0)
                break; // no further match; the pattern cannot backtrack badly
            const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
            ranges.append({int64_t(ovector[0]), int64_t(ovector[1])});
            // Go on at the end of the match, but at least one unit past its start, so the loop
            // would advance even on an empty match.
            start = std::max(ovector[1], ovector[0] + 1);
        }
        return ranges;
    }

private:
    pcre2_code *m_code = nullptr;
};

QString edits_revision(const TkqJson &arguments)
{
    return json_string(&arguments, "expected_revision");
}

// Block offset, extent and text length of a block id at the expected revision.
int64_t edits_find_block(const TkqJson &edit, const QString &revision, const QString &text, int64_t &text_length)
{
    const TkqJson *id = edit.is_object() && edit.contains("block_id") ? &edit["block_id"] : nullptr;
    if (!id || !id->is_string())
        throw EkqServiceError(QStringLiteral("invalid_block"), 409);
    // The revision is part of the hash in the id, so an id from another revision fails here with
    // the same error as a malformed one.
    const int64_t offset = parse_block_id(edits_json_text(*id), revision, text);
    return offset;
}

QString edits_export(const QString &text)
{
    TkqServiceMarkdownExport exporter;
    return exporter.export_to_copy(text);
}

} // namespace

int64_t service_candidate_budget_ms()
{
    return g_candidate_budget_ms.load();
}

void set_service_candidate_budget_ms(int64_t ms)
{
    g_candidate_budget_ms.store(ms);
}

QList<std::pair<int64_t, int64_t>> object_markup_ranges(const QString &text)
{
    // Compiled on first use and then shared; C++ makes this initialization thread-safe.
    static const EditsMarkupPattern pattern;
    return pattern.all(text);
}

std::pair<int64_t, bool> find_unique(const QString &needle, const QString &text)
{
    const qsizetype first = text.indexOf(needle);
    if (first < 0)
        return {-1, false};
    // The second search starts one unit after the first hit, so overlapping hits count too: "aa"
    // in "aaa" gives {0, true}.
    return {first, text.indexOf(needle, first + 1) >= 0};
}

QString drop_empty_lines(const QString &text)
{
    // Only LF separates lines here, so a line that holds just a CR is kept. "a\n\nb\n" becomes
    // "a\nb", without the final break.
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            kept.append(line);
    return kept.join(QLatin1Char('\n'));
}

QString trim_line_breaks(const QString &text)
{
    // Only breaks at the two ends go; spaces and inner blank lines stay. A text of nothing but
    // breaks becomes empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && edits_is_break(text[begin]))
        ++begin;
    while (end > begin && edits_is_break(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Checks structure and size only. Whether a block id or an old text fits the document is found out
// later, when the edits are resolved.
void check_edits(const TkqJson &arguments, bool block_mode)
{
    const TkqJson *edits = json_array(&arguments, "edits");
    if (!edits || edits->empty() || edits->size() > size_t(kEditsMax))
        refuse_edits("edits");
    static const char *const block_keys[] = {"block_id", "action", "markdown"};
    static const char *const text_keys[] = {"old_text", "new_text"};
    static const QStringList actions = {QStringLiteral("replace"),
                                        QStringLiteral("delete"),
                                        QStringLiteral("insert_before"),
                                        QStringLiteral("insert_after")};
    QSet<QString> ids;
    int64_t total = 0;
    for (const TkqJson &edit : *edits) {
        if (!edit.is_object())
            refuse_edits("edits");
        QSet<QString> keys;
        for (auto it = edit.begin(); it != edit.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            bool known = false;
            if (block_mode) {
                for (const char *name : block_keys)
                    known = known || key == QLatin1String(name);
            } else {
                for (const char *name : text_keys)
                    known = known || key == QLatin1String(name);
            }
            // Unknown keys are refused instead of ignored, so a misspelled key cannot pass
            // unnoticed.
            if (!known || keys.contains(key))
                refuse_edits("edits");
            keys.insert(key);
        }
        if (block_mode) {
            const TkqJson *id = edit.contains("block_id") ? &edit["block_id"] : nullptr;
            // A block may be named once per call, so two edits cannot both be aimed at the same
            // id.
            if (!id || !id->is_string() || !is_service_id(edits_json_text(*id)) || ids.contains(edits_json_text(*id)))
                refuse_edits("block_id");
            ids.insert(edits_json_text(*id));
            const TkqJson *action = edit.contains("action") ? &edit["action"] : nullptr;
            if (!action || !action->is_string() || !actions.contains(edits_json_text(*action)))
                refuse_edits("action");
            const bool has_markdown = edit.contains("markdown");
            if (edits_json_text(*action) == QLatin1String("delete")) {
                // Even an empty markdown value is refused for a delete; the key must be absent.
                if (has_markdown)
                    refuse_edits("markdown");
            } else {
                if (!has_markdown || !edit["markdown"].is_string())
                    refuse_edits("markdown");
                total += edits_json_text(edit["markdown"]).size();
            }
        } else {
            const TkqJson *old_text = edit.contains("old_text") ? &edit["old_text"] : nullptr;
            const TkqJson *new_text = edit.contains("new_text") ? &edit["new_text"] : nullptr;
            // An empty old_text would match at every position. An empty new_text is allowed and
            // removes the old text.
            if (!old_text || !old_text->is_string() || edits_json_text(*old_text).isEmpty())
                refuse_edits("old_text");
            if (!new_text || !new_text->is_string())
                refuse_edits("new_text");
            total += edits_json_text(*old_text).size() + edits_json_text(*new_text).size();
        }
    }
    // Exactly 65536 units still pass. Text mode counts old and new text, block mode only the
    // Markdown.
    if (total > kEditsTextMax)
        refuse_edits("edits");
}

QString comment_content(const TkqJson &arguments, const QString &text)
{
    int64_t offset = 0;
    int64_t extent = 0;
    // Service errors from resolving the block, a missing id or a stale revision among them, are
    // reported to the caller under the single code block_not_found.
    try {
        int64_t text_length = 0;
        offset = edits_find_block(arguments, edits_revision(arguments), text, text_length);
        extent = block_length(text, offset, text_length);
    } catch (const EkqServiceError &) {
        throw EkqServiceError(QStringLiteral("block_not_found"), 409);
    }
    QStringList lines;
    // Each line gets its own "%% " mark, so a comment of several lines has no unmarked line.
    for (const QString &line : service_text_lines(json_string(&arguments, "text")))
        lines.append(QStringLiteral("%% ") + TkqMarkdownUtils::escape_text(line, false, true));
    QString comment = lines.join(QLatin1Char('\n'));
    // The insertion point is after the block's own break. In "a\nb" a comment "x" on the first
    // block goes in at 2 and gives "a\n%% x\nb"; on the second block it goes in at 3 and needs a
    // break in front: "a\nb\n%% x".
    const int64_t p = offset + extent;
    if (p > 0 && !edits_is_break(text[p - 1]))
        comment.prepend(QLatin1Char('\n'));
    if (p < text.size())
        comment.append(QLatin1Char('\n'));
    QString result = text;
    result.insert(p, comment);
    return result;
}

// Only builds the error; the caller throws it. An index of -1 stands for the whole batch and
// leaves edit_index out of the details.
EkqServiceError edit_error(const QString &code, const QString &reason, const QString &text, const TkqJson &arguments,
                           int index)
{
    TkqJson details = {{"reason", reason.toStdString()},
                       {"applied", false},
                       {"revision", edits_revision(arguments).toStdString()}};
    if (index >= 0)
        details["edit_index"] = index;
    if (code == QLatin1String("unsupported_text_edit")) {
        details["suggested_tool"] = "get_document_blocks";
        QString old_text;
        const TkqJson *edits = json_array(&arguments, "edits");
        // The index is checked against the array again, because this also serves batch errors that
        // belong to no single edit.
        if (index >= 0 && edits && size_t(index) < edits->size())
            old_text = json_string(&(*edits)[size_t(index)], "old_text");
        TkqJson candidates = TkqJson::array();
        if (!old_text.isEmpty()) {
            QElapsedTimer clock; // monotonic
            clock.start();
            // Each candidate costs an export of its block, so the search ends at five hits or when
            // the time is used up. The clock is read between blocks, so one long export can run
            // past the budget.
            const int64_t budget = service_candidate_budget_ms();
            int number = 0;
            for (const TkqTextBlock &block : text_blocks(text)) {
                if (candidates.size() >= 5 || clock.elapsed() >= budget)
                    break;
                // Blocks are exported one by one, without their final break, so an old_text that
                // spans several blocks finds no candidate.
                if (edits_export(text.mid(block.start, block.text_length)).contains(old_text))
                    candidates.push_back(
                        {{"id", block_id(block.start, edits_revision(arguments)).toStdString()}, {"index", number}});
                // Counts all blocks passed, not just hits: if only the first and third match, the
                // indexes are 0 and 2.
                ++number;
            }
        }
        if (!candidates.empty())
            details["candidate_blocks"] = candidates;
    }
    return EkqServiceError(code, 409, details);
}

// Call this after the export, since it reads the attachments the exporter holds. The map gives the
// importer the way back from an exported image link to the stored form: key "K" and name "p.png"
// give "K?p.png".
QHash<QString, QString> service_image_references(const TkqServiceMarkdownExport &exporter)
{
    QHash<QString, QString> refs;
    for (const TkqJson &attachment : exporter.attachments()) {
        const QString id = json_string(&attachment, "id");
        refs.insert(QStringLiteral("nivra-attachment:") + id,
                    exporter.image_key(id) + QLatin1Char('?') + json_string(&attachment, "name"));
    }
    return refs;
}

QString write_content(const QString &operation, const TkqJson &arguments, const QString &prior, const QString &md_prior,
                      TkqServiceMarkdownImport &importer, int image_count)
{
    // Starting from prior means that a path which assigns nothing returns the document unchanged.
    QString content = prior;
    if (operation == QLatin1String("add_document_comment")) {
        content = comment_content(arguments, prior);
    } else if (operation == QLatin1String("edit_document")) {
        content = text_edits(arguments, prior);
    } else if (operation == QLatin1String("edit_document_blocks") ||
               operation == QLatin1String("edit_document_block")) {
        // block_change refuses Markdown on a delete as well, but it does not know the image count,
        // so that test has to be made here.
        if (operation == QLatin1String("edit_document_block") &&
            json_string(&arguments, "action") == QLatin1String("delete") &&
            (arguments.contains("markdown") || image_count > 0))
            throw EkqServiceError(QStringLiteral("invalid_request"), 400, QStringLiteral("markdown"));
        content = block_edits(arguments, prior, importer);
    } else {
        if (!arguments.contains("markdown") || !arguments["markdown"].is_string())
            throw EkqServiceError(QStringLiteral("invalid_markdown"), 400);
        const QString markdown = edits_json_text(arguments["markdown"]);
        // Breaks at the ends are trimmed, so the cases below decide alone how the new text meets
        // the old.
        QString added = trim_line_breaks(importer.convert(markdown, true));
        if (operation == QLatin1String("create_document")) {
            content = added;
        } else if (operation == QLatin1String("update_document")) {
            // Sending back exactly the exported Markdown changes nothing, so it succeeds even for
            // a document whose export is lossy.
            if (md_prior != markdown) {
                // Replacing a text that does not survive its own round trip
                // would lose what the Markdown cannot show.
                if (!service_same_content(importer.convert(md_prior, false), prior))
                    throw EkqServiceError(QStringLiteral("lossy_document"), 409);
                content = added;
            }
        } else if (operation == QLatin1String("append_document")) {
            if (!added.isEmpty()) {
                // Start the addition on a new line: "a" and "b" give "a\nb". An empty document
                // needs no break.
                if (!prior.isEmpty() && !prior.endsWith(QLatin1Char('\n')))
                    added.prepend(QLatin1Char('\n'));
                // One more break leaves a blank line when the addition starts with a code line
                // that would otherwise continue the last code block of prior. This has to follow
                // the step above, as the answer depends on the breaks already in place.
                if (joins_code_block(prior, prior.size(), added, 0))
                    added.prepend(QLatin1Char('\n'));
                content = prior + added;
            }
        } else {
            throw EkqServiceError(QStringLiteral("invalid_request"), 400, QStringLiteral("operation"));
        }
    }
    // The limit applies to the result of every operation, in UTF-16 units; a text of exactly that
    // length passes.
    if (content.size() > kServiceDocumentMaxLength)
        throw EkqServiceError(QStringLiteral("document_too_large"), 413);
    return content;
}

// Finds each edit twice, in the exported Markdown and in the sheet text, and edits both. The sheet
// result is accepted only if its export equals the edited Markdown, so a wrong match between the
// two forms ends in an error instead of a silent change.
QString text_edits(const TkqJson &arguments, const QString &text)
{
    TkqServiceMarkdownExport exporter;
    const QString md = exporter.export_to_copy(text);
    const QHash<QString, QString> refs = service_image_references(exporter);
    TkqServiceMarkdownImport importer(refs);
    const QList<std::pair<int64_t, int64_t>> markup = object_markup_ranges(text);

    const TkqJson *edits = json_array(&arguments, "edits");
    QList<TkqTextChange> native_changes;
    QList<TkqTextChange> markdown_changes;
    const int count = edits ? int(edits->size()) : 0;
    for (int i = 0; i < count; ++i) {
        const TkqJson &edit = (*edits)[size_t(i)];
        const QString old_text = json_string(&edit, "old_text");
        const QString new_text = json_string(&edit, "new_text");
        // Searches the unedited copy, so an edit cannot refer to text that an earlier edit of the
        // batch brings in.
        const auto [md_at, md_twice] = find_unique(old_text, md);
        if (md_at < 0)
            throw edit_error(QStringLiteral("text_not_found"), QStringLiteral("not_in_markdown"), text, arguments, i);
        if (md_twice)
            throw edit_error(
                QStringLiteral("ambiguous_text"), QStringLiteral("multiple_markdown_matches"), text, arguments, i);
        QString native_old;
        QString native_new;
        try {
            native_old = importer.convert(old_text, true);
            if (!new_text.isEmpty())
                native_new = importer.convert(new_text, true);
        } catch (const EkqServiceError &) {
            // A failure in either fragment ends here. Clearing native_old also when only new_text
            // failed sends both cases to the error below.
            native_old.clear();
        }
        if (native_old.isEmpty())
            throw edit_error(QStringLiteral("unsupported_text_edit"),
                             QStringLiteral("unsupported_markdown_fragment"),
                             text,
                             arguments,
                             i);
        auto [at, twice] = find_unique(native_old, text);
        int64_t length = native_old.size();
        // A fragment converted alone can have blank lines that the sheet does not have at that
        // place. Try again without them, and drop them from the new text too so that the edit does
        // not bring them in.
        if (at < 0) {
            const QString alt = drop_empty_lines(native_old);
            if (alt != native_old && !alt.isEmpty()) {
                std::tie(at, twice) = find_unique(alt, text);
                length = alt.size();
                native_new = drop_empty_lines(native_new);
            }
        }
        if (at < 0)
            throw edit_error(
                QStringLiteral("unsupported_text_edit"), QStringLiteral("no_native_text_mapping"), text, arguments, i);
        // Text that is unique in the Markdown can still occur more than once in the sheet, so this
        // needs its own test.
        if (twice)
            throw edit_error(
                QStringLiteral("ambiguous_text"), QStringLiteral("multiple_native_matches"), text, arguments, i);
        // A change may cover object markup completely or stay outside it, but not cut into it.
        // With markup at 10 to 21, a change of 5 to 25 passes and one of 12 to 15 is refused.
        for (const auto &[start, end] : markup)
            if (start < at + length && end > at && (start < at || end > at + length))
                throw edit_error(
                    QStringLiteral("unsupported_text_edit"), QStringLiteral("inside_attachment"), text, arguments, i);
        native_changes.append(TkqTextChange::make(at, length, native_new));
        markdown_changes.append(TkqTextChange::make(md_at, old_text.size(), new_text));
    }
    QString result;
    QString edited_md;
    if (!apply_changes(native_changes, text, result) || !apply_changes(markdown_changes, md, edited_md))
        throw edit_error(
            QStringLiteral("overlapping_edits"), QStringLiteral("batch_ranges_overlap"), text, arguments, -1);
    // This compares the whole document, so it also catches edits that alter how the text around
    // them is exported.
    if (edits_export(result) != edited_md)
        throw edit_error(
            QStringLiteral("unsupported_text_edit"), QStringLiteral("batch_roundtrip_mismatch"), text, arguments, -1);
    return result;
}

TkqTextChange block_change(const TkqJson &edit, const QString &text, TkqServiceMarkdownImport &importer,
                           const QString &revision)
{
    int64_t text_length = 0;
    const int64_t offset = edits_find_block(edit, revision, text, text_length);
    const int64_t extent = block_length(text, offset, text_length);
    const QString block_text = text.mid(offset, text_length);
    // brk is the break the block really has, empty for a last line without one. sep is the one to
    // use for new lines, so a CR LF document keeps its style.
    const QString brk = text.mid(offset + text_length, extent - text_length);
    const QString sep = brk.isEmpty() ? QStringLiteral("\n") : brk;
    const QString action = json_string(&edit, "action");
    if (action == QLatin1String("delete")) {
        if (edit.contains("markdown"))
            throw EkqServiceError(QStringLiteral("invalid_request"), 400, QStringLiteral("markdown"));
        // The block's break is removed with it, so no empty line stays behind.
        return TkqTextChange::make(offset, extent, QString());
    }
    if (action != QLatin1String("replace") && action != QLatin1String("insert_before") &&
        action != QLatin1String("insert_after"))
        throw EkqServiceError(QStringLiteral("invalid_action"), 400);
    if (!edit.contains("markdown") || !edit["markdown"].is_string())
        throw EkqServiceError(QStringLiteral("invalid_markdown"), 400);
    const QString markdown = edits_json_text(edit["markdown"]);
    QString replacement = trim_line_breaks(importer.convert(markdown, true));
    TkqTextChange change;
    if (action == QLatin1String("insert_before")) {
        // The new text takes the place at the block's start, and sep pushes the block onto the
        // next line.
        change = TkqTextChange::make(offset, 0, replacement + sep);
    } else if (action == QLatin1String("insert_after")) {
        // After a block with a break, the new text brings its own at the end: "x" after the first
        // line of "a\r\nb" gives "a\r\nx\r\nb". After a last line without a break, the break must
        // come first.
        change = TkqTextChange::make(offset + extent,
                                     0,
                                     brk.isEmpty() ? QStringLiteral("\n") + replacement : replacement + brk);
    } else {
        // Unchanged Markdown keeps the block's text exactly, even if its export loses something.
        // Any other replacement is allowed only when that export imports back to the same content.
        const QString own = edits_export(block_text);
        if (own == markdown)
            replacement = block_text;
        else if (!service_same_content(importer.convert(own, false), block_text))
            throw EkqServiceError(QStringLiteral("lossy_block"), 409);
        // Covers the text without its break, so the next block stays on its own line.
        change = TkqTextChange::make(offset, text_length, replacement);
    }
    // A separator that is not empty tells apply_changes to keep this text from merging with a
    // neighbouring code block.
    change.code_separator = sep;
    return change;
}

QString block_edits(const TkqJson &arguments, const QString &text, TkqServiceMarkdownImport &importer)
{
    const QString revision = edits_revision(arguments);
    const TkqJson *array = json_array(&arguments, "edits");
    QList<const TkqJson *> edits;
    // Without an edits array the arguments themselves are the one edit. The list holds pointers
    // into arguments, which must outlive it.
    if (array && arguments.contains("edits")) {
        for (const TkqJson &edit : *array)
            edits.append(&edit);
    } else {
        edits.append(&arguments);
    }
    QList<TkqTextChange> changes;
    for (int i = 0; i < edits.size(); ++i) {
        try {
            changes.append(block_change(*edits[i], text, importer, revision));
        } catch (const EkqServiceError &error) {
            // Keep the code and status of the error, and add which edit failed and that nothing
            // was applied.
            TkqJson details = error.details_object();
            details["edit_index"] = i;
            details["reason"] = error.code().toStdString();
            details["block_id"] = json_string(edits[i], "block_id").toStdString();
            details["revision"] = revision.toStdString();
            details["applied"] = false;
            throw EkqServiceError(error.code(), error.http_status(), details);
        }
    }
    QString result;
    if (!apply_changes(changes, text, result))
        throw EkqServiceError(QStringLiteral("overlapping_edits"),
                              409,
                              TkqJson{{"reason", "batch_ranges_overlap"}, {"applied", false}});
    return result;
}

// Returns false, with result untouched, if two changes conflict.
bool apply_changes(const QList<TkqTextChange> &changes, const QString &text, QString &result)
{
    QList<TkqTextChange> sorted = changes;
    // Going from the end to the start keeps the positions of the remaining changes valid. At an
    // equal start the longer change goes first: in "ab", replacing "a" by "X" and inserting "Y" at
    // 0 gives "Xb", then "YXb".
    std::stable_sort(sorted.begin(), sorted.end(), [](const TkqTextChange &a, const TkqTextChange &b) {
        return a.start != b.start ? a.start > b.start : a.count > b.count;
    });
    for (qsizetype x = 0; x < sorted.size(); ++x) {
        for (qsizetype y = x + 1; y < sorted.size(); ++y) {
            const TkqTextChange &a = sorted[x];
            const TkqTextChange &b = sorted[y];
            const bool a_insert = a.count == 0;
            const bool b_insert = b.count == 0;
            // Two insertions at one point have no defined order, so they are refused.
            if (a_insert && b_insert) {
                if (a.start == b.start)
                    return false;
            } else if (a_insert || b_insert) {
                const TkqTextChange &insertion = a_insert ? a : b;
                const TkqTextChange &range = a_insert ? b : a;
                // An insertion may touch either edge of a replaced range but not fall inside it.
                if (insertion.start > range.start && insertion.start < range.start + range.count)
                    return false;
            } else if (std::max(a.start, b.start) < std::min(a.start + a.count, b.start + b.count)) {
                return false;
            }
        }
    }
    QString out = text;
    for (const TkqTextChange &change : sorted) {
        QString replacement = change.text;
        // A change that puts back the same text needs no separator; adding one would alter an
        // unchanged block.
        if (!change.code_separator.isEmpty() &&
            QStringView(out).mid(change.start, change.count) != QStringView(change.text)) {
            // out already holds the changes further on, so the right side is tested against its
            // new neighbour. The left side is still the old text; if an earlier change touches
            // this one, its own test on the right covers the new border.
            const bool before = joins_code_block(out, change.start, change.text, 0);
            const bool after = joins_code_block(change.text, change.text.size(), out, change.start + change.count);
            if (before)
                replacement.prepend(change.code_separator);
            if (after)
                replacement.append(change.code_separator);
        }
        out.replace(change.start, change.count, replacement);
    }
    result = out;
    return true;
}

// Tells whether the text of left before a, followed directly by right from i on, would carry a
// code block of left on into a code line of right.
bool joins_code_block(const QString &left, int64_t a, const QString &right, int64_t i)
{
    if (a <= 0 || a > left.size() || i < 0 || i >= right.size())
        return false;
    // Take off at most one break, LF, CR or CR LF, to reach the end of the last line on the left.
    int64_t end = a;
    bool left_break = false;
    if (end > 0 && left[end - 1] == QLatin1Char('\n')) {
        --end;
        left_break = true;
    }
    if (end > 0 && left[end - 1] == QLatin1Char('\r')) {
        --end;
        left_break = true;
    }
    const int64_t code_start = edits_line_start(left, end);
    const QStringView code_line = QStringView(left).mid(code_start, end - code_start);
    if (code_line.size() < 3 || !edits_is_code_line(code_line))
        return false;
    int64_t right_line = i;
    bool right_break = false;
    if (right[i] == QLatin1Char('\r')) {
        right_break = true;
        right_line = i + 1 < right.size() && right[i + 1] == QLatin1Char('\n') ? i + 2 : i + 1;
    } else if (right[i] == QLatin1Char('\n')) {
        right_break = true;
        right_line = i + 1;
    }
    // Exactly one side must supply the break. With none, the two texts share a line; with both, a
    // blank line parts them. "`` x\n" before "`` y" goes on to the next test, but before "\n`` y"
    // it returns false.
    if (left_break == right_break)
        return false;
    if (!edits_is_code_line(QStringView(right).mid(right_line, edits_line_end(right, right_line) - right_line)))
        return false;
    // Code lines alone are not enough, so look above them for the line that could open the block.
    int64_t at = code_start;
    while (true) {
        if (at == 0)
            return false; // only code lines up to the start of left
        at = edits_previous_line(left, at);
        const QStringView line = QStringView(left).mid(at, edits_line_end(left, at) - at);
        if (!edits_is_code_line(line))
            break;
    }
    // The library call takes an int offset, so a position beyond that range is treated as no join.
    if (at > INT32_MAX)
        return false;
    int header = 0;
    QString language;
    const int64_t length = TkqMarkdownUtils::service_code_block_length(left, int(at), header, language);
    // The block must reach the last code line. In "%% ::cpp::\n`` x" that line starts at 11, so a
    // block of 15 units from 0 reaches it, while one that ended at 11 would not.
    return length > 0 && at + length > code_start;
}
