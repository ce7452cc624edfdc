/*
 * Turns the lines of a text file into sheet text along one of two paths, picked by the first line.
 * On the plain path the notes are gathered before anything is converted, because convert_text
 * looks references up in m_notes while it escapes the rest. On the outline path each line is
 * sorted by its first characters, and lines holding links or pictures go through convert_html.
 * Notes containing HTML take that route too. m_notes and m_external_folder carry the state of one
 * import, so do_import sets both before either path runs.
 */
#include "library/import_txt.h"

#include "core/options.h"
#include "core/text_segmentation.h"
#include "library/dom_tree.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The whole first line must equal this to choose the outline path; within that path, a line that
// merely starts with it is dropped.
const QLatin1String kOutlineMark("%% mubu_export");

// Digits of other scripts are refused, so a note's number can be compared with the output of
// QString::number.
bool is_ascii_digit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool is_blank_line(const QString &line)
{
    return trim_blanks_and_controls(line).isEmpty();
}

// "[" digits "]" followed by the end, a blank or a tab, numbered above 0:
// the number as text without leading zeros, and the note's text.
bool note_line(const QString &line, QString &number, QString &text)
{
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    qsizetype j = 1;
    while (j < line.size() && is_ascii_digit(line[j]))
        ++j;
    // Refuses "[]", a bracket left open at the end of the line, and anything but digits inside.
    if (j == 1 || j >= line.size() || line[j] != QLatin1Char(']'))
        return false;
    const qsizetype after = j + 1;
    if (after < line.size() && line[after] != QLatin1Char(' ') && line[after] != QLatin1Char('\t'))
        return false;
    // For "[007]" the closing bracket is at 4 and first stops at 3, which gives "7".
    qsizetype first = 1;
    while (first < j && line[first] == QLatin1Char('0'))
        ++first;
    if (first == j)
        return false; // zero
    number = line.mid(first, j - first);
    qsizetype t = after;
    while (t < line.size() && (line[t] == QLatin1Char(' ') || line[t] == QLatin1Char('\t')))
        ++t;
    text = line.mid(t);
    return true;
}

// Whether the line refers to note 1 with an unescaped "[1]".
bool refers_to_first_note(const QString &line)
{
    // The search resumes one character on, so an escaped reference does not hide a later plain
    // one: in "\[1] [1]" the match at 1 is passed over and the one at 5 counts.
    for (qsizetype at = line.indexOf(QLatin1String("[1]")); at >= 0; at = line.indexOf(QLatin1String("[1]"), at + 1)) {
        if (at == 0 || line[at - 1] != QLatin1Char('\\'))
            return true;
    }
    return false;
}

struct Note {
    QString number;
    QString text;
};

// Reads a block of notes numbered 1, 2, ... from line p; end is the index
// of the first line after it.
std::vector<Note> read_note_block(const TkqStringArray &lines, int p, int &end)
{
    std::vector<Note> notes;
    int expected = 1;
    int k = p;
    for (; k < lines.size(); ++k) {
        const QString &line = lines[k];
        // Blank lines neither end the block nor enter a note's text, and those after the last note
        // fall before end.
        if (is_blank_line(line))
            continue;
        QString number, text;
        if (note_line(line, number, text)) {
            // A gap or a repeat ends the block: 1, 2, 4 yields two notes and leaves end at the
            // third. A block that does not start with 1 yields none.
            if (number != QString::number(expected))
                break;
            notes.push_back({number, text});
            ++expected;
            continue;
        }
        // An indented line continues the note above it, less one tab or four characters. Without a
        // note yet there is nothing to append to, so the empty test must come first.
        if (notes.empty() || !is_indented(line))
            break;
        notes.back().text += QLatin1Char('\n') + (line.startsWith(QLatin1Char('\t')) ? line.mid(1) : line.mid(4));
    }
    end = k;
    return notes;
}

QString without_quotes(const QString &value)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                              (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        return value.mid(1, value.size() - 2);
    return value;
}

bool has_html(const QString &text)
{
    return text.contains(QLatin1String("<a")) || text.contains(QLatin1String("<img"));
}

} // namespace

bool TkqImportTXT::do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                             TkqStringArray &)
{
    TkqStringArray lines;
    if (!load_text_lines(filename, lines))
        return false;
    m_external_folder = external_folder;
    // Cleared before and after the import, so notes of one file cannot answer references in the
    // next.
    m_notes.clear();
    bool ok = true;
    if (!lines.isEmpty() && lines.first() == kOutlineMark)
        import_outline(lines, contents);
    else
        ok = import_plain(lines, contents);
    m_notes.clear();
    return ok;
}

// Works in two passes: forward to the first line that refers to note 1, then backward from the
// end, so the last block that qualifies wins. A note line also contains "[1]"; if nothing earlier
// refers to it, it is itself the first reference, the backward pass stops short of it, and it
// stays ordinary text.
void TkqImportTXT::find_footnote_block(const TkqStringArray &lines, QList<bool> &marked)
{
    const int n = int(lines.size());
    int first_ref = -1;
    for (int i = 0; i < n && first_ref < 0; ++i) {
        if (refers_to_first_note(lines[i]))
            first_ref = i;
    }
    if (first_ref < 0)
        return;
    for (int i = n - 1; i > first_ref; --i) {
        QString number, text;
        if ((i > 0 && !is_blank_line(lines[i - 1])) || !note_line(lines[i], number, text))
            continue;
        int end = i;
        const std::vector<Note> notes = read_note_block(lines, i, end);
        // With blank lines between notes, the backward pass meets "[2]" before "[1]". Reading from
        // there gives nothing, and the search moves up until it can read the block from its first
        // note.
        if (notes.empty())
            continue;
        // The blank line that sets the block off goes with it.
        if (i > 0)
            marked[i - 1] = true;
        for (int k = i; k < end; ++k)
            marked[k] = true;
        for (const Note &note : notes) {
            m_notes.insert(note.number,
                           has_html(note.text) ? convert_html(note.text)
                                               : TkqMarkdownUtils::escape_text(note.text, false));
        }
        return;
    }
}

QString TkqImportTXT::convert_text(const QString &text, bool skip_markdown) const
{
    // Without notes no bracket can be a reference, so the scan is skipped.
    if (m_notes.isEmpty())
        return TkqMarkdownUtils::escape_text(text, skip_markdown);
    // Text collects in pending and is escaped in runs between references, which keeps the escaping
    // away from the finished footnote markup. With only note 1 known, "a[1]b[9]" becomes escaped
    // "a", the footnote, then "b[9]" escaped as one run.
    QString out;
    QString pending;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] == QLatin1Char('[') && (i == 0 || text[i - 1] != QLatin1Char('\\'))) {
            qsizetype j = i + 1;
            while (j < n && is_ascii_digit(text[j]))
                ++j;
            if (j > i + 1 && j < n && text[j] == QLatin1Char(']')) {
                const auto note = m_notes.constFind(text.mid(i + 1, j - i - 1));
                if (note != m_notes.constEnd()) {
                    out += TkqMarkdownUtils::escape_text(pending, skip_markdown);
                    pending.clear();
                    out += footnote_markup(*note);
                    i = j + 1;
                    continue;
                }
            }
        }
        pending += text[i];
        ++i;
    }
    out += TkqMarkdownUtils::escape_text(pending, skip_markdown);
    return out;
}

bool TkqImportTXT::import_plain(const TkqStringArray &lines, TkqStringArray &contents)
{
    const int n = int(lines.size());
    QList<bool> marked(n, false);
    // Must precede the loop below, which needs both the marks and the filled m_notes.
    find_footnote_block(lines, marked);

    // Sized once for the whole text (escapes add a little): growing it line
    // by line copies a large file over and over and holds up to twice its
    // size while doing so.
    qsizetype total = n;
    // The total starts at n to leave room for one line break per line.
    for (const QString &line : lines)
        total += line.size();
    QString out;
    out.reserve(total + total / 16);
    std::unique_ptr<TkqTable> table;
    auto convert_cell = [this](const QString &cell) { return convert_text(cell, true); };
    // Puts the table on a line of its own and then resets the pointer, which doubles as the sign
    // that a table is open.
    auto write_table = [&] {
        if (!out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
            out += QLatin1Char('\n');
        out += TABLE_PREFIX + table->get_table_text() + QLatin1String("]\n");
        table.reset();
    };
    for (int i = 0; i < n; ++i) {
        // Stopping here adds no sheet, since contents is touched only after the last line.
        if (!report_lines(i, n))
            return false;
        if (marked[i])
            continue;
        const QString trimmed = trim_blanks_and_controls(lines[i]);
        const QString next = i + 1 < n ? lines[i + 1] : QString();
        if (table) {
            TkqStringArray cells;
            // The header is taken without its separator line, so the separator arrives here on the
            // next round and is swallowed.
            if (TkqMarkdownUtils::is_table_header_separator(trimmed))
                continue;
            if (TkqMarkdownUtils::is_table_row(trimmed, cells)) {
                add_table_row(*table, cells, convert_cell);
                continue;
            }
            // The line that ends a table is not used up; it goes on through the checks below like
            // any other.
            write_table();
        }
        int col_count = 0;
        TkqStringArray headers;
        if (TkqMarkdownUtils::is_table_header(trimmed, next, col_count, headers)) {
            table = std::make_unique<TkqTable>();
            table->set_has_row_header(true);
            // Starts with no rows because the header is added as a row as well.
            table->set_size(0, col_count);
            add_table_row(*table, headers, convert_cell);
            continue;
        }
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        // The untrimmed line is converted, so its indentation survives; trimming serves only the
        // table tests.
        out += convert_text(lines[i], false);
    }
    // A table that runs to the last line has no following line to close it.
    if (table)
        write_table();
    if (!out.isEmpty())
        contents.append(out);
    return true;
}

// Sections gather in out and are handed over at each "---" and at the end, empty ones being left
// out. A prev_level of -1 means no item to nest under, so the next item lands on level 0.
void TkqImportTXT::import_outline(const TkqStringArray &lines, TkqStringArray &contents)
{
    QString out;
    int prev_level = -1;
    auto new_line = [&] {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
    };
    for (const QString &line : lines) {
        if (line.startsWith(kOutlineMark)) {
            prev_level = -1;
        } else if (line == QLatin1String("---")) {
            if (!out.isEmpty())
                contents.append(out);
            out.clear();
            prev_level = -1;
        } else if (line.startsWith(QLatin1Char('@'))) {
            prev_level = -1;
        } else if (line.startsWith(QLatin1Char('#'))) {
            new_line();
            out += line;
            prev_level = -1;
        } else if (!is_blank_line(line)) {
            // Each blank or tab counts as one step. Items with 0, 1 and 3 tabs get levels 0, 1 and
            // 2.
            int k = 0;
            while (k < line.size() && (line[k] == QLatin1Char(' ') || line[k] == QLatin1Char('\t')))
                ++k;
            const QString text = strip_control_chars(line.mid(k));
            // An item goes at most one level deeper than the one before it.
            const int level = std::min(k, prev_level + 1);
            prev_level = level;
            // Only list items keep an indent; other text starts at the margin.
            const QString indent = text.startsWith(QLatin1Char('-')) ? QString(level, QLatin1Char('\t')) : QString();
            if (has_html(text)) {
                // A picture belongs to the item before it.
                if (!text.startsWith(QLatin1String("<img")))
                    new_line();
                if (text.startsWith(QLatin1String("<a")))
                    prev_level = -1;
                out += indent + convert_html(text);
            } else {
                new_line();
                out += indent + text;
                if (!text.startsWith(QLatin1Char('-')))
                    prev_level = -1;
            }
        }
    }
    if (!out.isEmpty())
        contents.append(out);
}

// Returns an empty string whenever the picture is dropped: in an external folder, for any other
// kind of address, or when no file or payload results. The size given in the tag applies to local
// files only; downloads use the option.
QString TkqImportTXT::html_image(const QString &src, const QString &showing_size)
{
    if (!m_external_folder.isEmpty())
        return QString();
    QString file;
    QString show_size = option().show_image_size();
    bool downloaded = false;
    if (src.startsWith(QLatin1String("file:///"))) {
        const QUrl url(src);
        const QString path = url.isLocalFile() ? url.toLocalFile() : src.mid(7);
        file = confined_source_file(path);
        if (!showing_size.isEmpty())
            show_size = showing_size;
    } else if (src.startsWith(QLatin1String("https://")) || src.startsWith(QLatin1String("http://"))) {
        file = download_image(src);
        downloaded = true;
    }
    if (file.isEmpty())
        return QString();
    const QString payload = add_image_payload(file, show_size);
    // A download is removed even when no payload came of it, but only after add_image_payload has
    // had the file. A local source file is left alone.
    if (downloaded)
        QFile::remove(file);
    return payload.isEmpty() ? QString() : IMAGE_PREFIX + payload + QLatin1Char(']');
}

// The nodes arrive in document order, so the flags and the link's attributes set by an opening tag
// hold for the text that follows until the closing tag resets them.
QString TkqImportTXT::convert_html(const QString &fragment)
{
    QString out;
    bool in_head = false;
    bool in_link = false;
    QString href, title;
    visit_html_nodes(QLatin1String("<body>") + fragment + QLatin1String("</body>"), [&](const TkqHtmlNode &node) {
        const QString &tag = node.tag;
        if (tag == QLatin1String("head")) {
            in_head = true;
        } else if (tag == QLatin1String("/head")) {
            in_head = false;
        } else if (tag == QLatin1String("a")) {
            in_link = true;
            href = without_quotes(node.node->GetAttrValue(QStringLiteral("href")));
            title = without_quotes(node.node->GetAttrValue(QStringLiteral("title")));
        } else if (tag == QLatin1String("/a")) {
            in_link = false;
            href.clear();
            title.clear();
        } else if (tag == QLatin1String("img") && node.node->Attributes() &&
                   node.node->Attributes()->contains(QStringLiteral("src"))) {
            out += html_image(without_quotes(node.node->GetAttrValue(QStringLiteral("src"))),
                              without_quotes(node.node->GetAttrValue(QStringLiteral("showingsize"))));
        }
        const QString &text = node.text;
        if (!in_head && !text.isEmpty()) {
            if (!in_link) {
                // A link whose text is its own web or mail address stays plain text; other link
                // text becomes a link object.
                out += text;
            } else if (text == href &&
                       (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")) ||
                        text.contains(QLatin1Char('@')))) {
                out += text;
            } else {
                out += link_markup(text, href, title);
            }
        }
    });
    return out;
}
