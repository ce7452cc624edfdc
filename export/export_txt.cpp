/*
 * Writes a document as plain text with Markdown-like lists and pipe tables, using CRLF line ends.
 * The body gathers in m_output and the notes in m_footnotes_output, with m_out pointing at the
 * buffer in use. close_output joins the two and writes the file, while the copy variant keeps the
 * text in memory for its caller.
 */
#include "export/export_txt.h"

#include "core/paths.h"

namespace {
const QString CRLF = QStringLiteral("\r\n");
}

void TkqExportTXT::begin_export()
{
    m_output.clear();
    // Reserves an eighth more than the content, for line ends and marks: 1000 becomes 1125.
    m_output.reserve(content_size() + content_size() / 8);
    m_footnotes_output.clear();
    m_footnote_index = 0;
    m_footnote_para_index = 0;
    m_out = &m_output;
}

void TkqExportTXT::end_export()
{
    m_output.clear();
    m_footnotes_output.clear();
}

void TkqExportTXT::open_output(const QString &filename)
{
    m_target_dir = filename.isEmpty() ? QString() : parent_folder(filename);
}

void TkqExportTXT::close_output(const QString &filename)
{
    flush_footnotes();
    write_export_file(filename, m_output);
}

// Puts one blank line between body and notes: "text" gets two line ends, "text" with one gets one
// more. Clearing the notes keeps a second call from adding them again.
void TkqExportTXT::flush_footnotes()
{
    if (m_footnotes_output.isEmpty())
        return;
    if (!m_output.isEmpty() && !m_output.endsWith(CRLF + CRLF))
        m_output += m_output.endsWith(CRLF) ? CRLF : CRLF + CRLF;
    m_output += m_footnotes_output;
    m_footnotes_output.clear();
}

// A dropped comment block must not leave its empty line behind.
void TkqExportTXT::after_line(const QString &, const QString &kind)
{
    if (kind == QLatin1String("commentblock") && !keep_comments())
        return;
    append(CRLF);
}

void TkqExportTXT::write_text(const QString &text, const QString &, int, const TkqExportRun &run)
{
    if (run.image || (run.comment && !keep_comments()))
        return;
    append(text);
}

void TkqExportTXT::write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run)
{
    if (keep_comments())
        write_text(text, kind, -1, run);
}

void TkqExportTXT::write_link(const QString &text, const QString &url, const QString &)
{
    append(url.isEmpty() ? text : text + QLatin1Char('(') + url + QLatin1Char(')'));
}

// Removes the blank line between neighbours of the same kind. CRLF is two characters, so chop(2)
// takes one of the two line ends.
void TkqExportTXT::join_with_previous(const QString &kind, const QString &prev_kind)
{
    if (prev_kind == kind && m_output.endsWith(CRLF + CRLF))
        m_output.chop(2);
}

void TkqExportTXT::begin_list_item(int level, const QString &prev_kind)
{
    join_with_previous(QStringLiteral("list"), prev_kind);
    append(QString(level, QLatin1Char('\t')) + QStringLiteral("- "));
}

void TkqExportTXT::begin_ordered_item(int level, int number, const QString &prev_kind)
{
    join_with_previous(QStringLiteral("orderedlist"), prev_kind);
    append(QString(level, QLatin1Char('\t')) + QString::number(number) + QStringLiteral(". "));
}

// A pipe table needs a header row, so a table without one gets an empty row and the rule before
// its first row.
void TkqExportTXT::begin_table_row(int row, int, int col_count, bool has_row_header, bool)
{
    if (row == 0 && !has_row_header)
        append(pipe_table_empty_row(col_count) + CRLF + pipe_table_rule(col_count) + CRLF);
}

// Three rows with a header give a line end, rule and line end after row 0, a line end after row 1
// and nothing after row 2.
void TkqExportTXT::end_table_row(int row, int row_count, int col_count, bool has_row_header, bool)
{
    const bool last = row == row_count - 1;
    if (!last || (row == 0 && has_row_header))
        append(CRLF);
    // A table of a header row alone still has its separator row on a line
    // of its own; the line end after it is the paragraph's.
    if (row == 0 && has_row_header)
        append(last ? pipe_table_rule(col_count) : pipe_table_rule(col_count) + CRLF);
}

void TkqExportTXT::begin_table_cell(int, int, int col, int, bool, bool)
{
    append(col == 0 ? QStringLiteral("| ") : QStringLiteral(" | "));
}

void TkqExportTXT::end_table_cell(int, int, int col, int col_count, bool, bool)
{
    if (col == col_count - 1)
        append(QStringLiteral(" |"));
}

// A pipe row has to stay on one line, so the lines of a cell are joined by spaces.
void TkqExportTXT::end_cell_line(bool, bool last)
{
    if (!last)
        append(QStringLiteral(" "));
}

void TkqExportTXT::after_table()
{
    append(CRLF);
}

void TkqExportTXT::begin_footnote()
{
    const int n = ++m_footnote_index;
    m_footnote_para_index = 0;
    m_output += QLatin1Char('[') + QString::number(n) + QLatin1Char(']');
    m_footnotes_output += QLatin1Char('[') + QString::number(n) + QStringLiteral("] ");
}

// The first paragraph follows the "[1] " mark; later ones start on a new line, indented by four
// spaces.
void TkqExportTXT::begin_footnote_line()
{
    if (m_footnote_para_index > 0)
        m_footnotes_output += CRLF + QStringLiteral("    ");
    ++m_footnote_para_index;
}

// Borrows write_text for the notes, then points m_out back so that the body text goes on in its
// own buffer.
void TkqExportTXT::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    m_out = &m_footnotes_output;
    write_text(text, QString(), -1, run);
    m_out = &m_output;
}

void TkqExportTXT::write_footnote_link(const QString &text, const QString &url, const QString &title)
{
    m_out = &m_footnotes_output;
    write_link(text, url, title);
    m_out = &m_output;
}

void TkqExportTXT::end_footnote()
{
    m_footnotes_output += CRLF;
}

void TkqExportTXTCopy::export_to_copy(const QString &content, QString &result)
{
    m_result.clear();
    export_content(content, QString());
    result = m_result;
}

void TkqExportTXTCopy::open_output(const QString &) {}

void TkqExportTXTCopy::close_output(const QString &)
{
    flush_footnotes();
    // Kept in a member of its own because end_export empties m_output.
    m_result = m_output;
    if (m_result.endsWith(CRLF))
        m_result.chop(2);
}
