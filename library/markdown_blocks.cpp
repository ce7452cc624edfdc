// Pipe tables, fenced code and service code blocks: the multi-line
// constructs of standard Markdown that the importers and the local service
// map onto sheet text.
#include "library/markdown_utils.h"

#include "core/text_segmentation.h"

#include <algorithm>

namespace {

// Recognises the multi-line constructs from single lines or offsets and reports cell texts, line
// counts and lengths; nothing is kept between calls. For tables, is_table_header checks a line
// together with the one below it, and is_table_row splits a line into cells by the same rules. For
// fenced code, service_markdown_code_range finds the extent and the fence's indent, which the
// caller passes on to service_markdown_code_line for each body line. service_code_block_length
// measures the sheet-text form, a "%% ::name::" line followed by "`` " lines.
constexpr char16_t ESCAPED_PIPE = 0x1F;

// Trims units up to U+0020 at both ends, except the stand-in for an escaped
// pipe, which is content.
QString trim_cell(const QString &text)
{
    auto trimmable = [](QChar c) { return c.unicode() <= 0x20 && c.unicode() != ESCAPED_PIPE; };
    qsizetype b = 0, e = text.size();
    while (b < e && trimmable(text[b]))
        ++b;
    while (e > b && trimmable(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// Looks one unit back and no further, so a pipe after two backslashes counts as escaped as well.
// split_table_cells replaces the same pairs, so both agree on which pipes divide cells.
bool has_unescaped_pipe(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('|') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            return true;
    return false;
}

// "| a | b\|c |" gives "a" and "b|c". One outer pipe is dropped at each end, so "||a|" keeps an
// empty first cell, while "|" or "||" leaves nothing and returns an empty list.
QStringList split_table_cells(const QString &text)
{
    QString s = text;
    // Has to come before the closing pipe is dropped and the cells are split; otherwise "a\|"
    // would lose its pipe and "b\|c" would become two cells.
    s.replace(QLatin1String("\\|"), QString(QChar(ESCAPED_PIPE)));
    s = trim_cell(s);
    if (s.startsWith(QLatin1Char('|')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('|')))
        s.chop(1);
    if (s.isEmpty())
        return {};
    QStringList cells = s.split(QLatin1Char('|'));
    for (QString &cell : cells) {
        cell = trim_cell(cell);
        cell.replace(QChar(ESCAPED_PIPE), QLatin1Char('|'));
        // Exactly these two spellings become line breaks, in either case; "<br />" with a blank
        // stays as text.
        cell.replace(QLatin1String("<br>"), QLatin1String("\n"), Qt::CaseInsensitive);
        cell.replace(QLatin1String("<br/>"), QLatin1String("\n"), Qt::CaseInsensitive);
    }
    return cells;
}

// One delimiter cell ":?-{3,}:?" at i; advances i past it.
bool delimiter_cell(const QString &s, qsizetype &i)
{
    // Works on a copy, so that i stays where it was on failure. is_table_header_separator relies
    // on that for the closing pipe.
    qsizetype j = i;
    if (j < s.size() && s[j] == QLatin1Char(':'))
        ++j;
    qsizetype dashes = 0;
    while (j < s.size() && s[j] == QLatin1Char('-')) {
        ++j;
        ++dashes;
    }
    if (dashes < 3)
        return false;
    if (j < s.size() && s[j] == QLatin1Char(':'))
        ++j;
    i = j;
    return true;
}

void skip_space(const QString &s, qsizetype &i)
{
    while (i < s.size() && is_ascii_space(s[i]))
        ++i;
}

// The column count of a line's leading blanks and tabs (tab stops every 4),
// counting at most up to max columns (max < 0: no limit); pos is the first
// unit not counted.
void leading_columns(const QString &line, int max, int &count, int &pos)
{
    count = 0;
    pos = 0;
    // A tab can carry count past max, as it is taken whole: a caller passing a limit has to
    // compare count with it afterwards.
    while (pos < line.size() && (max < 0 || count < max)) {
        const QChar c = line[pos];
        if (c == QLatin1Char(' '))
            count += 1;
        else if (c == QLatin1Char('\t'))
            count += 4 - count % 4;
        else
            break;
        ++pos;
    }
}

// Returns 0 when pos is at the end of the line, which is what a blank line gives after
// leading_columns.
int run_length(const QString &line, int pos, QChar ch)
{
    int n = 0;
    while (pos + n < line.size() && line[pos + n] == ch)
        ++n;
    return n;
}

bool only_blanks_from(const QString &line, qsizetype pos)
{
    for (qsizetype i = pos; i < line.size(); ++i)
        if (line[i].unicode() > 0x20)
            return false;
    return true;
}

bool is_line_break(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The index after the line break that ends the line starting at pos (the
// text's length when the line is the last).
qsizetype next_line_start(const QString &text, qsizetype pos, qsizetype *line_end = nullptr)
{
    qsizetype i = pos;
    while (i < text.size() && !is_line_break(text[i]))
        ++i;
    // The end lies before the break, so a line cut out with it holds neither "\r" nor "\n".
    if (line_end)
        *line_end = i;
    if (i < text.size() && text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
        return i + 2;
    return i < text.size() ? i + 1 : i;
}

} // namespace

// For "| --- | :---: |" the loop takes the second cell, then finds no cell after the last pipe and
// stops with i still on it; the closing step consumes that pipe. Outer pipes are optional, and a
// bare "---" passes as one column.
bool TkqMarkdownUtils::is_table_header_separator(const QString &text)
{
    qsizetype i = 0;
    skip_space(text, i);
    if (i < text.size() && text[i] == QLatin1Char('|'))
        ++i;
    skip_space(text, i);
    if (!delimiter_cell(text, i))
        return false;
    skip_space(text, i);
    while (i < text.size() && text[i] == QLatin1Char('|')) {
        qsizetype j = i + 1;
        skip_space(text, j);
        if (!delimiter_cell(text, j))
            break; // only a closing pipe may follow
        i = j;
        skip_space(text, i);
    }
    if (i < text.size() && text[i] == QLatin1Char('|'))
        ++i;
    skip_space(text, i);
    return i == text.size();
}

// The cell count is not compared with any header here; a caller that needs equal widths has to do
// so.
bool TkqMarkdownUtils::is_table_row(const QString &text, TkqStringArray &col_texts)
{
    col_texts.clear();
    if (trim_cell(text).isEmpty() || !has_unescaped_pipe(text))
        return false;
    col_texts = split_table_cells(text);
    return !col_texts.isEmpty();
}

bool TkqMarkdownUtils::is_table_header(const QString &text, const QString &next_line_text, int &col_count,
                                       TkqStringArray &header_texts)
{
    col_count = 0;
    header_texts.clear();
    // The header must hold a pipe itself: since a bare "---" is a valid separator, a plain
    // paragraph above such a line would otherwise become a one-column table.
    if (!has_unescaped_pipe(text) || !is_table_header_separator(next_line_text))
        return false;
    header_texts = split_table_cells(text);
    col_count = int(header_texts.size());
    return col_count > 0;
}

// The name must start with an ASCII letter or digit, so "c++" and "c#" pass and ".net" does not.
// Blanks and colons are refused, so a name cannot contain the "::" that closes it.
bool TkqMarkdownUtils::is_service_code_language(const QString &language)
{
    if (language.isEmpty() || language.size() > 64)
        return false;
    auto alnum = [](char16_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); };
    if (!alnum(language[0].unicode()))
        return false;
    for (QChar c : language) {
        char16_t u = c.unicode();
        if (!alnum(u) && u != '#' && u != '+' && u != '-' && u != '.' && u != '_')
            return false;
    }
    return true;
}

// Returns the units from offset to the end of the last code line, its break included, and the
// header's length in text_length. "%% ::cpp::", "`` a" and "`` b" joined by "\n" give 20 and 10. A
// result of 0 means no block, with text_length 0 and language empty.
int TkqMarkdownUtils::service_code_block_length(const QString &content, int offset, int &text_length, QString &language)
{
    text_length = 0;
    language.clear();
    if (offset < 0 || offset >= content.size())
        return 0;
    if (offset > 0 && !is_line_break(content[offset - 1]))
        return 0;
    qsizetype header_end;
    qsizetype pos = next_line_start(content, offset, &header_end);
    const QString header = content.mid(offset, header_end - offset);
    // Eight units are the five of the prefix, one of the name and two of the suffix. Without the
    // bound "%% ::" would match as both prefix and suffix, and the name's length would be
    // negative.
    if (header.size() < 8 || !header.startsWith(QLatin1String("%% ::")) || !header.endsWith(QLatin1String("::")))
        return 0;
    const QString name = header.mid(5, header.size() - 7);
    if (!is_service_code_language(name))
        return 0;
    int code_lines = 0;
    while (pos < content.size() && QStringView(content).mid(pos).startsWith(QLatin1String("`` "))) {
        pos = next_line_start(content, pos);
        ++code_lines;
    }
    if (code_lines == 0)
        return 0;
    language = name;
    text_length = int(header.size());
    return int(pos - offset);
}

// Returns whether lines[index] opens a fence. With the opening at 2 and the closing fence at 5,
// next_index is 6 and body_count is 2, as neither fence counts as body.
bool TkqMarkdownUtils::service_markdown_code_range(const TkqStringArray &lines, int index, int &next_index,
                                                   int &body_count, int &indent, QString &language)
{
    next_index = index;
    body_count = 0;
    indent = 0;
    language.clear();
    if (index < 0 || index >= lines.size())
        return false;
    const QString &open = lines[index];
    int columns, pos;
    leading_columns(open, -1, columns, pos);
    if (pos >= open.size())
        return false;
    const QChar fence = open[pos];
    if (fence != QLatin1Char('`') && fence != QLatin1Char('~'))
        return false;
    const int fence_length = run_length(open, pos, fence);
    if (fence_length < 3)
        return false;
    indent = columns;
    language = trim_blanks_and_controls(open.mid(pos + fence_length));
    for (int j = index + 1; j < lines.size(); ++j) {
        const QString &line = lines[j];
        int c, p;
        leading_columns(line, -1, c, p);
        // A fence more than three columns deeper than the opening one is body text: with indent 2,
        // column 5 can still close and column 6 cannot.
        if (c > indent + 3)
            continue;
        const int run = run_length(line, p, fence);
        // The closing run must use the same character and be at least as long, so a block opened
        // with four backticks can hold lines of three.
        if (run >= fence_length && only_blanks_from(line, p + run)) {
            next_index = j + 1;
            body_count = j - index - 1;
            return true;
        }
    }
    // An unclosed fence runs to the end of the text: five lines with the opening at 1 give
    // next_index 5 and body_count 3.
    next_index = int(lines.size());
    body_count = int(lines.size()) - index - 1;
    return true;
}

QString TkqMarkdownUtils::service_markdown_code_line(const QString &line, int indent)
{
    // A negative limit means no limit to leading_columns and would strip the whole indentation.
    indent = std::max(indent, 0);
    int count, pos;
    leading_columns(line, indent, count, pos);
    QString result = line.mid(pos);
    // Gives back the columns a tab took beyond indent: for a tab and "x" with indent 2, count is
    // 4, so "x" gets two blanks.
    if (count > indent)
        result.prepend(QString(count - indent, QLatin1Char(' ')));
    return result;
}

// An empty line is blank. Control characters other than the tab are not, so a leftover "\r" makes
// the line non-blank; U+00A0 and U+3000 pass by their category.
bool TkqMarkdownUtils::service_markdown_blank_line(QStringView line)
{
    for (QChar c : line) {
        // Below U+0080 only the blank is a space separator.
        if (c.unicode() < 0x80) {
            if (c != QLatin1Char('\t') && c != QLatin1Char(' '))
                return false;
        } else if (c.category() != QChar::Separator_Space) {
            return false;
        }
    }
    return true;
}
