#pragma once
// TkqMarkdownUtils: the shared, stateless reader of sheet text. The
// tokenizer turns one line into a flat list of formatted items; the line
// tests classify lines; the pipe-table and fenced-code helpers serve the
// importers and the local service; escaping, object helpers, plain text and
// statistics work on top of the tokenizer. Every operation is static and
// safe on any thread.

#include "core/arrays.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/qtypeinfo.h>

#include <memory>

class TkqTable;

// One token of a line.
struct TkqMarkdownTextItem {
    // "normal", "bold", "boldflag", "italic", "italicflag", "code",
    // "codeflag", "comment", "commentflag", "delete", "deleteflag", "marked",
    // "markedflag", "url", "escapeflag", or for objects "image", "link",
    // "footnote", "table", "ai_thinking", "ai_confirm".
    QString format;
    bool delete_ = false; // format is "delete"
    bool comment = false; // format is "comment"
    // The characters the item covers; for objects: image KEY?NAME?SIZE, link,
    // table and ai_thinking the whole run, footnote the decoded footnote text,
    // ai_confirm its CONTEXT.
    QString text;
    // Objects: the whole run from its prefix to its "]".
    QString att_full_flag_text;
};

// Strings and flags only: lists may move items as plain memory, which keeps
// very long lines from paying for element-wise moves as their lists grow.
Q_DECLARE_TYPEINFO(TkqMarkdownTextItem, Q_RELOCATABLE_TYPE);

using TkqMarkdownTextItems = QList<TkqMarkdownTextItem>;

// Small tests shared by the Markdown readers and writers.
inline bool is_ascii_space(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 9 && u <= 13);
}

inline bool is_format(const TkqMarkdownTextItem &item, const char *format)
{
    return item.format == QLatin1String(format);
}

// A code or quoted block line: a tab or four spaces first.
inline bool is_indented(const QString &line)
{
    return line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1String("    "));
}

class TkqMarkdownUtils
{
public:
    TkqMarkdownUtils() = delete;

    // Tokenizer: appends the items of one line to list and returns the
    // list's count. skip_markup reads objects only (code lines).
    static int process_line_text(const QString &text, bool skip_markup, TkqMarkdownTextItems &list);

    // Line tests.
    static bool is_separator(const QString &text);
    static int is_heading(const QString &text);
    static bool is_heading(const QString &text, int &level);
    static bool is_quotes(const QString &text);
    static bool is_codeblock(const QString &text);
    static bool is_commentblock(const QString &text);
    static int is_list(const QString &text);
    static bool is_list(const QString &text, int &level);
    static int is_ordered_list(const QString &text);
    static bool is_ordered_list(const QString &text, int &level, int &number);
    static bool is_flag(int style);

    static QString heading_text(const QString &text);
    static QString ordered_list_text(const QString &text);
    static QString unorder_list_text(const QString &text);
    // Splits a line into its paragraph prefix (normalised: bullets become
    // "- ", list indents tabs, dividers "---") and its text.
    static QString text_without_para_markup(const QString &text, bool trim_headings_leading, QString &para_flag);

    // Pipe tables.
    static bool is_table_header_separator(const QString &text);
    static bool is_table_row(const QString &text, TkqStringArray &col_texts);
    static bool is_table_header(const QString &text, const QString &next_line_text, int &col_count,
                                TkqStringArray &header_texts);

    // Service code blocks ("%% ::LANG::" over code lines) and fenced code.
    static bool is_service_code_language(const QString &language);
    // offset is 0-based in the whole text; 0 when no block starts there.
    static int service_code_block_length(const QString &content, int offset, int &text_length, QString &language);
    static bool service_markdown_code_range(const TkqStringArray &lines, int index, int &next_index, int &body_count,
                                            int &indent, QString &language);
    static QString service_markdown_code_line(const QString &line, int indent);
    static bool service_markdown_blank_line(QStringView line);

    // Escaping: the text reads back literally as sheet text. URL runs and
    // inline code stay as they are.
    static QString escape_text(const QString &text, bool skip_markdown);
    // The same; with escape_attachments every object run becomes literal
    // text ("!\[img:...") as well.
    static QString escape_text(const QString &text, bool skip_markdown, bool escape_attachments);

    // Objects at the start of text.
    static bool extract_link(const QString &text, QString &link_text, QString &link_url, QString &link_title);
    static bool extract_footnote(const QString &text, QString &footnote_text);
    // True with the table when it has at least one row and one column.
    static bool extract_table(const QString &text, std::unique_ptr<TkqTable> &table);
    static QString extract_table_text_list(const QString &text, int &enter_count);

    // Image keys of a whole sheet text, footnotes included, each once.
    static int get_all_images(const QString &content, TkqStringArray &key_list);
    static QString replace_image_keys(const QString &text, const QString &old_key, const QString &new_key);
    static QString remove_image_keys(const QString &text, const QString &key);
    static QString remove_images(const QString &content, const QString &placehold_text);
    // Standard Markdown links [text](url "title") become link objects.
    static QString proc_link(const QString &text);

    // Plain text.
    static int text_markup_items(const QString &text, bool including_comment_text, bool including_delete_text,
                                 TkqMarkdownTextItems &items);
    static QString text_without_markup(const QString &text, bool trim_headings_leading, bool including_comment_text,
                                       bool including_headings_flag, bool including_inline_footnote);

    // Character and word counts of a sheet text; counting ends once a limit
    // above 0 is reached.
    static void statistics(const QString &content, quint32 can_stop_at_char_count, quint32 can_stop_at_word_count,
                           quint32 &char_count, quint32 &word_count);
};
