#pragma once
// Text that comes from outside the typing path (a paste, converted HTML, a
// text another view sends) rewritten into sheet text that fits the block the
// caret stands in: quote, code and comment lines continue, pasted pipe
// tables and footnotes become objects, list indents become levels, plain
// text is escaped, and a block that starts mid-paragraph gets its own line.
// Pure functions: the editor supplies where the caret stands.

#include <QtCore/QString>

enum class TkqPasteContext { none, list, quote, code, comment };

// Where the text goes.
struct TkqPasteTarget {
    TkqPasteContext context = TkqPasteContext::none;
    int list_level = -1;              // the caret's list level (list context)
    bool heading = false;             // the caret paragraph is a heading (sent text)
    bool single_para_sel = true;      // the selection lies within one paragraph
    bool at_para_start = true;        // the insertion point starts a paragraph
    bool caret_pos_2_or_more = false; // sent text: the caret is not at the document's start
};

struct TkqPasteText {
    QString text; // sheet text to insert
    bool ended_with_lf = false;
    int line_count = 0;      // lines that came
    bool leading_lf = false; // sent text: an LF was put first
};

// Pasted text (plain: clipboard text, escaped; else own-format or converted
// sheet text).
TkqPasteText paste_to_sheet_text(const QString &text, bool plain, const TkqPasteTarget &target);
// Text sent from another view, as a block of its own (ends with LF).
TkqPasteText sent_to_sheet_text(const QString &text, const TkqPasteTarget &target);

// The footnote object of a footnote's sheet text.
QString paste_footnote_object(const QString &sheet_text);
