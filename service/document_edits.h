#pragma once
// How the editing tools turn their arguments into a new sheet text: a
// comment after a block, text replacements found through the document's
// service Markdown, and block replacements, insertions and deletions. Each
// edit lands on one unambiguous place and survives the Markdown round trip,
// or the whole request is refused with EkqServiceError and a reason; the
// given text is never changed. Offsets and lengths count UTF-16 units.

#include "library/service_error.h"
#include "service/service_access.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

class TkqServiceMarkdownExport;
class TkqServiceMarkdownImport;

// One replacement in a text.
struct TkqTextChange {
    int64_t start = 0;
    int64_t count = 0; // 0 for an insertion
    QString text;
    // Put between the replacement and a language-labelled code block it
    // would otherwise join; empty: never.
    QString code_separator;

    static TkqTextChange make(int64_t start, int64_t count, const QString &text)
    {
        return TkqTextChange{start, count, text, QString()};
    }
};

// The object markup of a sheet text (images, tables, footnotes, links, AI
// items): each match as [start, end).
QList<std::pair<int64_t, int64_t>> object_markup_ranges(const QString &text);

// The image targets of the exporter's last export: "nivra-attachment:" + id
// -> the image's attachment key, "?" and its display name.
QHash<QString, QString> service_image_references(const TkqServiceMarkdownExport &exporter);

// The new sheet text of a write tool, built before anything is stored:
// prior is the document's text (empty for create_document), md_prior its
// service Markdown, importer the conversion over the image references
// (uploads included) and image_count the number of images given. Raises the
// tools' refusals ("invalid_markdown", "lossy_document",
// "document_too_large", ...).
QString write_content(const QString &operation, const TkqJson &arguments, const QString &prior, const QString &md_prior,
                      TkqServiceMarkdownImport &importer, int image_count);

// The edits array of edit_document (text mode) or edit_document_blocks
// (block mode); raises "invalid_request" (400).
void check_edits(const TkqJson &arguments, bool block_mode);
// add_document_comment: the text with the comment inserted after the block.
QString comment_content(const TkqJson &arguments, const QString &text);
// edit_document: the text with every old_text -> new_text applied.
QString text_edits(const TkqJson &arguments, const QString &text);
// edit_document_blocks (the edits array) and edit_document_block (the
// arguments as the one edit).
QString block_edits(const TkqJson &arguments, const QString &text, TkqServiceMarkdownImport &importer);
TkqTextChange block_change(const TkqJson &edit, const QString &text, TkqServiceMarkdownImport &importer,
                           const QString &revision);
// Applies every change to text from its end towards its start; false (and
// result untouched) when two changes overlap.
bool apply_changes(const QList<TkqTextChange> &changes, const QString &text, QString &result);
// Whether joining left at a to right at i would put code lines after a
// language-labelled code block into that block.
bool joins_code_block(const QString &left, int64_t a, const QString &right, int64_t i);
// The 409 refusal of an edit: reason, applied false, revision, the edit's
// index when index >= 0, and for "unsupported_text_edit" the blocks whose
// Markdown holds the edit's old_text.
EkqServiceError edit_error(const QString &code, const QString &reason, const QString &text, const TkqJson &arguments,
                           int index);
// The first position of needle (-1 when absent) and whether it occurs again
// after it; the search stops at the second occurrence.
std::pair<int64_t, bool> find_unique(const QString &needle, const QString &text);
// The non-empty LF-separated lines joined with LF.
QString drop_empty_lines(const QString &text);
// The text without CR and LF at both ends.
QString trim_line_breaks(const QString &text);

// Time budget of edit_error's candidate search in milliseconds (250); tests
// change it.
int64_t service_candidate_budget_ms();
void set_service_candidate_budget_ms(int64_t ms);
