/*
 * Keeps a Markdown text and an editable sheet of lines in step, so that an edit rewrites the
 * blocks it touches and copies the others from the source. The calls run in a fixed order.
 * markdown_source_lines cuts the text into blocks and puts numbered mark lines between them.
 * finish_markdown_source reads those marks back out of the converted text to learn which sheet
 * lines each block made. markdown_with_edits then matches old sheet lines with new ones and builds
 * the new text. They share a TkqMarkdownSource, whose offsets point into its own text and which
 * each edit replaces. markdown_raw_inline_at stands apart and uses none of this state.
 */
#include "library/markdown_source.h"

#include "library/markdown_utils.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace markdown_source_impl {

// Mark lines: a noncharacter, which no text the sheet keeps holds.
const QChar kBlockMark(0xFDD0);
// A line starting with this stands for the lines prepared for one block. The number after it is an
// index into source.placeholder_lines, and finish_markdown_source puts those lines in its place.
const QChar kPlaceholderMark(0xFDD1);
// sheet_line_kind knows code lines by this same prefix, so the lines written here and the test
// there must change together.
const QLatin1String kCodeLinePrefix("`` ");

// An empty line counts as blank, since all_of is true for an empty range.
bool blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// Columns of leading white space, tabs to the next multiple of four.
int indent_of(QStringView line)
{
    // A space and then a tab give 4, not 5: col is 1 at the tab, which adds 4 - 1 = 3.
    int col = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++col;
        else if (c == u'\t')
            col += 4 - col % 4;
        else
            break;
    }
    return col;
}

// The result is the end part of the same line, so callers take line.size() minus its size as the
// offset at which the text begins.
QStringView after_indent(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return line.sliced(i);
}

// The line without up to columns of indentation.
QString dedented(QStringView line, int columns)
{
    int col = 0;
    qsizetype i = 0;
    while (i < line.size() && col < columns) {
        if (line[i] == u' ')
            ++col;
        else if (line[i] == u'\t') {
            // A tab may reach past the wanted column. What it covers beyond is given back as
            // spaces: with columns 2, a leading tab ends at column 4, so two spaces stay before
            // the text.
            const int next = col + 4 - col % 4;
            if (next > columns)
                return QString(next - columns, u' ') + line.sliced(i + 1).toString();
            col = next;
        } else
            break;
        ++i;
    }
    return line.sliced(i).toString();
}

// Reads an opening code fence. ch and info may already be written when the answer is false, so use
// the three results only after true.
bool fence_open(QStringView line, QChar &ch, int &length, QString &info)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = after_indent(line);
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~'))
        return false;
    ch = rest[0];
    qsizetype n = 0;
    while (n < rest.size() && rest[n] == ch)
        ++n;
    if (n < 3)
        return false;
    info = rest.sliced(n).trimmed().toString();
    // A backtick run with another backtick later on the line is inline code, not a fence. Tildes
    // have no such limit.
    if (ch == u'`' && info.contains(u'`'))
        return false;
    length = int(n);
    return true;
}

// The closing run must use the opening character, be at least as long and have only blanks after
// it. A fence opened with four characters is therefore not closed by three, which lets code show
// shorter fences.
bool fence_close(QStringView line, QChar ch, int length)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = after_indent(line);
    qsizetype n = 0;
    while (n < rest.size() && rest[n] == ch)
        ++n;
    return n >= length && blank(rest.sliced(n));
}

// "#" alone is a heading without text, "#tag" is none because no blank follows the hashes, and
// seven hashes are none because n is then over 6.
bool atx_heading(QStringView line)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = after_indent(line);
    qsizetype n = 0;
    while (n < rest.size() && rest[n] == u'#')
        ++n;
    return n >= 1 && n <= 6 && (n == rest.size() || rest[n] == u' ' || rest[n] == u'\t');
}

// "- - -" passes here and in list_item too. Callers that tell the two apart must let this test
// win, or a divider would become an item holding "- -".
bool thematic_break(QStringView line)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = after_indent(line);
    if (rest.isEmpty() || (rest[0] != u'*' && rest[0] != u'-' && rest[0] != u'_'))
        return false;
    int count = 0;
    for (QChar c : rest) {
        if (c == rest[0])
            ++count;
        else if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return count >= 3;
}

// "=" gives 1, "-" gives 2, anything else 0.
int setext_level(QStringView line)
{
    // One character is enough for an underline, but blanks between the characters are not allowed:
    // "- -" gives 0. "---" gives 2 here and is also a thematic break, so the paragraph loop asks
    // for the underline first.
    if (indent_of(line) > 3)
        return 0;
    const QStringView rest = after_indent(line).trimmed();
    if (rest.isEmpty() || (rest[0] != u'=' && rest[0] != u'-'))
        return 0;
    for (QChar c : rest) {
        if (c != rest[0])
            return 0;
    }
    return rest[0] == u'=' ? 1 : 2;
}

// A list item's marker; content_start is where its text begins.
bool list_item(QStringView line, bool &ordered, int &number, qsizetype &content_start)
{
    // Indentation is skipped without a limit. Callers check how deep the marker stands, against
    // the page or against the item around it.
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    const QStringView rest = line.sliced(i);
    qsizetype n = 0;
    if (!rest.isEmpty() && (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*')) {
        ordered = false;
        n = 1;
    } else {
        // Nine digits at most, so toInt stays in range: 999999999 fits an int. With a tenth digit
        // the character after the ninth is neither a dot nor a parenthesis, and the line is
        // refused.
        while (n < rest.size() && n < 9 && rest[n].isDigit())
            ++n;
        if (n == 0 || n >= rest.size() || (rest[n] != u'.' && rest[n] != u')'))
            return false;
        ordered = true;
        number = rest.first(n).toInt();
        ++n;
    }
    // The marker needs a blank or the line's end after it, so "-x" and "1.5" are plain text.
    if (n < rest.size() && rest[n] != u' ' && rest[n] != u'\t')
        return false;
    // This is the index just past the marker, with the blanks before the text still ahead; callers
    // step over those. For "  12. a" i is 2 and n is 3, which gives 5.
    content_start = i + n;
    return true;
}

// Tags that start a block running up to the next blank line, whether they open or close. Names are
// compared in lower case, so entries must be lower case. Opening pre, script, style and textarea
// tags are caught before this list is read, so it serves their closing tags.
const char *const kBlockTags[] = {"address", "article",  "aside",   "base",     "basefont", "blockquote", "body",
                                  "caption", "center",   "col",     "colgroup", "dd",       "details",    "dialog",
                                  "dir",     "div",      "dl",      "dt",       "fieldset", "figcaption", "figure",
                                  "footer",  "form",     "frame",   "frameset", "h1",       "h2",         "h3",
                                  "h4",      "h5",       "h6",      "head",     "header",   "hr",         "html",
                                  "iframe",  "legend",   "li",      "link",     "main",     "menu",       "menuitem",
                                  "nav",     "noframes", "ol",      "optgroup", "option",   "p",          "param",
                                  "search",  "section",  "summary", "table",    "tbody",    "td",         "tfoot",
                                  "th",      "thead",    "title",   "tr",       "track",    "ul",         "pre",
                                  "script",  "style",    "textarea"};

// What a block has to meet to end. none also serves as the answer that no block starts.
enum class HtmlEnd { none, comment, processing, declaration, cdata, raw, blank_line };

// How an HTML block starting at line ends; none when it starts none.
// in_paragraph: only the kinds that may interrupt a paragraph.
HtmlEnd html_block_start(QStringView line, bool in_paragraph, QString &raw_tag)
{
    if (indent_of(line) > 3)
        return HtmlEnd::none;
    const QStringView rest = after_indent(line);
    if (!rest.startsWith(u'<'))
        return HtmlEnd::none;
    if (rest.startsWith(u"<!--"))
        return HtmlEnd::comment;
    if (rest.startsWith(u"<?"))
        return HtmlEnd::processing;
    if (rest.startsWith(u"<![CDATA["))
        return HtmlEnd::cdata;
    if (rest.size() > 2 && rest[1] == u'!' && rest[2].isLetter())
        return HtmlEnd::declaration;
    const bool closing = rest.size() > 1 && rest[1] == u'/';
    qsizetype i = closing ? 2 : 1;
    const qsizetype name_start = i;
    while (i < rest.size() && (rest[i].isLetterOrNumber() || rest[i] == u'-'))
        ++i;
    if (i == name_start || !rest[name_start].isLetter())
        return HtmlEnd::none;
    const QString name = rest.sliced(name_start, i - name_start).toString().toLower();
    // The tag name must end in a blank, ">", "/>" or the line's end. In "<mailto:x>" the name is
    // followed by a colon, so the line starts no HTML block and stays ordinary text.
    const bool ends_name =
        i == rest.size() || rest[i] == u' ' || rest[i] == u'\t' || rest[i] == u'>' || rest.sliced(i).startsWith(u"/>");
    if (!ends_name)
        return HtmlEnd::none;
    if (!closing && (name == u"pre" || name == u"script" || name == u"style" || name == u"textarea")) {
        raw_tag = name;
        return HtmlEnd::raw;
    }
    for (const char *tag : kBlockTags) {
        if (name == QLatin1String(tag))
            return HtmlEnd::blank_line;
    }
    // Any other tag only when it is all the line holds.
    if (in_paragraph)
        return HtmlEnd::none;
    // "<b>" alone on a line passes; "<b>x</b>" has a second "<" and is left to the paragraph it
    // begins.
    const QStringView trimmed = rest.trimmed();
    return trimmed.endsWith(u'>') && !trimmed.sliced(1).contains(u'<') ? HtmlEnd::blank_line : HtmlEnd::none;
}

// Tells whether this line ends a block of the given kind. blank_line falls to the default and
// gives false, because the caller looks for the blank line itself. The raw test ignores case
// because raw_tag was put in lower case.
bool html_block_ends(QStringView line, HtmlEnd kind, const QString &raw_tag)
{
    switch (kind) {
    case HtmlEnd::comment:
        return line.contains(u"-->");
    case HtmlEnd::processing:
        return line.contains(u"?>");
    case HtmlEnd::declaration:
        return line.contains(u'>');
    case HtmlEnd::cdata:
        return line.contains(u"]]>");
    case HtmlEnd::raw:
        return line.contains(QString(QStringLiteral("</") + raw_tag), Qt::CaseInsensitive);
    default:
        return false;
    }
}

// There must be a name between "[^" and "]:". For "[^a]:" close is 3 and passes, for "[^]:" it is
// 2 and does not. Indented lines are refused.
bool footnote_definition_start(QStringView line)
{
    if (!line.startsWith(u"[^"))
        return false;
    const qsizetype close = line.indexOf(u"]:");
    return close > 2;
}

// Takes "[a]: x" but not "[]: x", where close is 1. An earlier "]" means that the label ended
// before the "]:" found, so "[a] b]: x" is no definition. Footnotes are left to
// footnote_definition_start.
bool reference_definition(QStringView line)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = after_indent(line);
    if (!rest.startsWith(u'[') || rest.startsWith(u"[^"))
        return false;
    const qsizetype close = rest.indexOf(u"]:");
    return close > 1 && !rest.first(close).contains(u']');
}

bool quote_line(QStringView line)
{
    return indent_of(line) <= 3 && after_indent(line).startsWith(u'>');
}

// A line that ends a paragraph (other than a blank one) by starting a
// block of its own.
bool interrupts_paragraph(QStringView line)
{
    QChar ch;
    int length = 0;
    QString info, tag;
    bool ordered = false;
    int number = 0;
    qsizetype content = 0;
    if (atx_heading(line) || thematic_break(line) || quote_line(line) || fence_open(line, ch, length, info) ||
        html_block_start(line, true, tag) != HtmlEnd::none)
        return true;
    // An item without text, or a numbered one that does not begin at 1, leaves the paragraph open.
    // Otherwise a wrapped sentence whose next line happens to start with "12. " would turn into a
    // list.
    if (indent_of(line) <= 3 && list_item(line, ordered, number, content))
        return !blank(line.sliced(content)) && (!ordered || number == 1);
    return false;
}

// Makes one line of a wrapped paragraph: each line is trimmed and one space goes between them. The
// file's own line breaks then survive only in the source text.
QString joined_text(const QList<QStringView> &lines)
{
    QString text;
    for (QStringView line : lines) {
        const QStringView part = line.trimmed();
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += u' ';
        text += part;
    }
    return text;
}

QString literal_line(QStringView line)
{
    QString text = line.toString();
    if (text.endsWith(u'\r'))
        text.chop(1);
    return TkqMarkdownUtils::escape_text(text, false);
}

// The views point into the string given to split_source, so that string must outlive them and stay
// unchanged.
struct Lines {
    QList<QStringView> text; // without line ends
    QList<qsizetype> start;  // index of each line's first character; one more at the end
};

// Cuts at "\n", "\r" and "\r\n". A line end at the very end makes no further line: "a\nb\n" gives
// two lines with starts 0, 2 and 4. The extra start is the text's size, so start[i + 1] is valid
// for the last line too. Empty text gives no lines and the single start 0.
Lines split_source(const QString &text)
{
    Lines lines;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        lines.text.append(QStringView(text).sliced(at, end - at));
        lines.start.append(at);
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            at = end + 2;
        else
            at = end + 1;
    }
    lines.start.append(text.size());
    return lines;
}

// Where line index's text ends in the source: before its line end and
// the blanks at its end.
qsizetype text_end_of(const Lines &lines, int index)
{
    const QStringView line = lines.text[index];
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return lines.start[index] + end;
}

// The column index starts at, tabs to the next multiple of four.
int column_at(QStringView line, qsizetype index)
{
    int col = 0;
    for (qsizetype i = 0; i < index && i < line.size(); ++i)
        col = line[i] == u'\t' ? col + 4 - col % 4 : col + 1;
    return col;
}

// A list item's head as the indent of its text: its marker as blanks.
QString blanked(const QString &head)
{
    // Tabs stay tabs, so what follows the result stands in the same column as the text after the
    // head did: "1. " becomes three spaces.
    QString indent = head;
    for (QChar &c : indent) {
        if (c != u'\t')
            c = u' ';
    }
    return indent;
}

// Source text shown as it stands in a sheet line of its own: escaped, and
// with a backslash where it would start a heading, a quote or an item.
QString literal_sheet_text(QStringView line)
{
    QString text = literal_line(line.trimmed());
    // The test is made on the escaped text, so a backslash is added only where the start is still
    // bare after escaping.
    static const QRegularExpression kind_start(QStringLiteral("^(#|>|%% |[-+\\x{2022}] |[0-9]+\\. |---)"));
    if (kind_start.match(text).hasMatch())
        text.prepend(u'\\');
    return text;
}

} // namespace markdown_source_impl

// Walks the lines once. Each branch of the main loop finds where its block ends, opens the block,
// appends the lines that stand for it and closes it. The list returned holds a mark line before
// each block's lines and must go through the conversion with those marks intact, for
// finish_markdown_source to find them. Until then the blocks know their place in the text but not
// in the sheet.
QStringList markdown_source_lines(const QString &text, TkqMarkdownSource &source)
{
    using namespace markdown_source_impl;
    source = TkqMarkdownSource();
    source.text = text;
    const qsizetype first_break = text.indexOf(u'\n');
    // The first "\n" decides which line end is used for text written later. Text without any "\n"
    // gets "\n".
    source.line_end = first_break > 0 && text[first_break - 1] == u'\r' ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const Lines lines = split_source(text);
    const int n = int(lines.text.size());
    QStringList out;
    out.reserve(n + n / 4);

    int i = 0;
    // Blank lines before the first block belong to it.
    int block_first = 0;
    // Opens a block at block_first, so block_first must be right before the call, and the block's
    // lines may be appended to out only after it. placeholder and placeholder_lines grow with
    // blocks, so one index serves all three.
    auto begin_block = [&](bool placeholder, QStringList direct = {}) {
        TkqMarkdownSourceBlock block;
        block.start = lines.start[block_first];
        source.blocks.append(block);
        source.placeholder.append(placeholder);
        source.placeholder_lines.append(std::move(direct));
        const int index = int(source.blocks.size()) - 1;
        // The mark goes after the blank lines already given, so they are
        // read as they would be without it.
        // The first block's mark leads, so that blank lines before it are
        // its own.
        if (index == 0)
            out.prepend(QString(kBlockMark) + QString::number(index));
        else
            out.append(QString(kBlockMark) + QString::number(index));
        if (placeholder)
            out.append(QString(kPlaceholderMark) + QString::number(index));
    };
    // Takes the line after the block, so content_end includes the block's own last line end. n is
    // a valid argument because lines.start has one entry more than there are lines.
    auto end_block = [&](int last_line_exclusive) {
        source.blocks.last().content_end = lines.start[last_line_exclusive];
        block_first = last_line_exclusive;
    };
    // The source before the text of the block's first line, with the blank
    // lines before the first block.
    auto set_head = [&](int line_index, QStringView head) {
        TkqMarkdownSourceBlock &block = source.blocks.last();
        block.head = text.mid(block.start, lines.start[line_index] - block.start) + head.toString();
    };

    // Front matter: a "---" first line closed by "---" or "...".
    if (n > 1 && lines.text[0].trimmed() == u"---") {
        int j = 1;
        while (j < n && lines.text[j].trimmed() != u"---" && lines.text[j].trimmed() != u"...")
            ++j;
        // Without a closing line nothing is taken, and the "---" at the top is read by the loop
        // below like any other line.
        if (j < n) {
            QStringList direct;
            for (int k = 0; k <= j; ++k)
                direct.append(literal_line(lines.text[k]));
            begin_block(true, direct);
            i = j + 1;
            end_block(i);
        }
    }

    // The order of the tests decides between kinds that look alike. The test for four columns must
    // come before list_item, which puts no limit on indentation, and thematic_break must come
    // before it because of "- - -". The paragraph comes last, as it takes whatever no other test
    // wanted.
    while (i < n) {
        const QStringView line = lines.text[i];
        if (blank(line)) {
            out.append(QString());
            ++i;
            continue;
        }
        // From the second block on, a block starts at its own first line. The blank lines passed
        // since the last block then lie between that block's content_end and its end.
        if (!source.blocks.isEmpty())
            block_first = i;

        QChar fence_char;
        int fence_length = 0;
        QString info, raw_tag;
        bool ordered = false;
        int number = 0;
        qsizetype content = 0;
        const int indent = indent_of(line);

        if (fence_open(line, fence_char, fence_length, info)) {
            QStringList direct;
            if (!info.isEmpty())
                direct.append(QStringLiteral("%% ") + TkqMarkdownUtils::escape_text(info, true));
            int j = i + 1;
            while (j < n && !fence_close(lines.text[j], fence_char, fence_length)) {
                // Only as much indentation as the fence itself has is taken away, so the code
                // keeps its own.
                QString body = dedented(lines.text[j], indent);
                if (body.endsWith(u'\r'))
                    body.chop(1);
                direct.append(kCodeLinePrefix + body);
                ++j;
            }
            begin_block(true, direct);
            // j + 1 steps over the closing fence. A fence that is not closed has run to n, and the
            // cap keeps the index inside lines.start.
            i = std::min(j + 1, n);
            end_block(i);
            continue;
        }
        if (indent >= 4) {
            QStringList direct;
            // last is the last line that holds code. Blank lines count as code only when more code
            // follows: for code, blank, code, blank, text the block ends with the third line, and
            // the blank after it is read as a gap.
            int j = i, last = i;
            while (j < n && (blank(lines.text[j]) || indent_of(lines.text[j]) >= 4)) {
                if (!blank(lines.text[j]))
                    last = j;
                ++j;
            }
            for (int k = i; k <= last; ++k) {
                QString body = dedented(lines.text[k], 4);
                if (body.endsWith(u'\r'))
                    body.chop(1);
                direct.append(kCodeLinePrefix + body);
            }
            begin_block(true, direct);
            i = last + 1;
            end_block(i);
            continue;
        }
        const HtmlEnd html = html_block_start(line, false, raw_tag);
        if (html != HtmlEnd::none) {
            int j = i;
            if (html == HtmlEnd::blank_line) {
                while (j < n && !blank(lines.text[j]))
                    ++j;
            } else {
                // The search begins at the opening line itself, so a comment opened and closed on
                // one line makes a block of one line. Without an ending the block takes all lines
                // left.
                while (j < n && !html_block_ends(lines.text[j], html, raw_tag))
                    ++j;
                j = std::min(j + 1, n);
            }
            QStringList direct;
            for (int k = i; k < j; ++k)
                direct.append(literal_line(lines.text[k]));
            begin_block(true, direct);
            i = j;
            end_block(i);
            continue;
        }
        if (reference_definition(line)) {
            begin_block(true, {literal_line(line)});
            i = i + 1;
            end_block(i);
            continue;
        }
        if (thematic_break(line)) {
            begin_block(false);
            // The same three hyphens are handed over whatever character the file uses. The file's
            // own form comes back from the source as long as the block is kept.
            out.append(QStringLiteral("---"));
            i = i + 1;
            end_block(i);
            continue;
        }
        if (atx_heading(line)) {
            // The closing hashes are syntax, kept with the line.
            qsizetype h = line.size() - after_indent(line).size();
            const qsizetype hashes_at = h;
            while (h < line.size() && line[h] == u'#')
                ++h;
            qsizetype text_at = h;
            while (text_at < line.size() && (line[text_at] == u' ' || line[text_at] == u'\t'))
                ++text_at;
            qsizetype text_end = line.size();
            while (text_end > text_at && (line[text_end - 1] == u' ' || line[text_end - 1] == u'\t'))
                --text_end;
            // Closing hashes count only after a blank. In "## Title ##" closing is 9, the
            // character before it is a space, and text_end goes back to 8, which leaves " ##" for
            // the tail. In "# C#" the character before is "C", so the hash stays text.
            qsizetype closing = text_end;
            while (closing > text_at && line[closing - 1] == u'#')
                --closing;
            if (closing < text_end && (closing == text_at || line[closing - 1] == u' ' || line[closing - 1] == u'\t')) {
                text_end = closing;
                while (text_end > text_at && (line[text_end - 1] == u' ' || line[text_end - 1] == u'\t'))
                    --text_end;
            }
            begin_block(false);
            TkqMarkdownSourceBlock &block = source.blocks.last();
            block.line_edit = true;
            block.sheet_head = line.sliced(hashes_at, h - hashes_at).toString() + u' ';
            // A heading of hashes alone gets a blank added to its head. Text typed into it later
            // is then parted from the hashes, without which the line would be no heading.
            set_head(i, text_at == h ? line.first(text_at).toString() + u' ' : line.first(text_at).toString());
            block.text_end = lines.start[i] + text_end;
            block.tail = line.sliced(text_end).toString();
            out.append(block.sheet_head + line.sliced(text_at, text_end - text_at).toString());
            i = i + 1;
            end_block(i);
            continue;
        }
        if (footnote_definition_start(line)) {
            begin_block(false);
            int j = i;
            do {
                out.append(lines.text[j].toString());
                ++j;
                // A blank line belongs to the definition only when the line right after it is
                // indented by four columns or more. Otherwise it ends the definition and is read
                // by the main loop.
                while (j < n && blank(lines.text[j]) && j + 1 < n && indent_of(lines.text[j + 1]) >= 4) {
                    out.append(QString());
                    ++j;
                }
            } while (j < n && !blank(lines.text[j]) && indent_of(lines.text[j]) >= 4);
            i = j;
            end_block(i);
            continue;
        }
        if (quote_line(line)) {
            begin_block(false);
            int j = i;
            QList<QStringView> para;
            // Each paragraph of the quote becomes one line starting with "> ". An empty quote line
            // ends the paragraph and gives no line itself.
            auto flush = [&] {
                if (!para.isEmpty())
                    out.append(QStringLiteral("> ") + joined_text(para));
                para.clear();
            };
            while (j < n && !blank(lines.text[j])) {
                const QStringView l = lines.text[j];
                if (quote_line(l)) {
                    QStringView inner = after_indent(l).sliced(1);
                    if (inner.startsWith(u' '))
                        inner = inner.sliced(1);
                    if (blank(inner))
                        flush();
                    else
                        para.append(inner);
                } else if (interrupts_paragraph(l) || para.isEmpty()) {
                    break;
                } else {
                    // With a paragraph open, a line without ">" still belongs to the quote: "> a"
                    // followed by "b" gives "> a b". With none open, or when the line starts a
                    // block of its own, the quote has ended.
                    para.append(l);
                }
                ++j;
            }
            flush();
            i = j;
            end_block(i);
            continue;
        }
        if (list_item(line, ordered, number, content)) {
            // Each item is a block of its own, and so is each paragraph and
            // code block inside one: an edit rewrites only its item. An
            // item's depth is the number of items whose text column holds
            // its marker.
            struct Open {
                int text_col = 0;
                QString indent; // the item's head as blanks: its lines' indent
            };
            // The items that the current line may belong to, outermost first. Entries are taken
            // off the end as soon as a line shows that the inner items are over.
            QList<Open> open;
            int j = i;
            // While this is true, the last block in source.blocks is begun but not ended, and its
            // line is not yet in out. close_para must therefore run before another block begins,
            // or the line would land behind the wrong mark.
            bool para_open = false;
            QList<QStringView> para;
            QString feed;
            int para_last = -1;
            qsizetype para_text_start = 0;
            auto close_para = [&] {
                if (!para_open)
                    return;
                out.append(feed + joined_text(para));
                TkqMarkdownSourceBlock &block = source.blocks.last();
                const qsizetype line_end = lines.start[para_last] + lines.text[para_last].size();
                // text_end_of steps back over trailing blanks, which for an empty item "- " goes
                // into the marker's own blank: it gives offset 1 while the text starts at 2. The
                // larger value keeps text_end from falling before the text.
                block.text_end = std::max(text_end_of(lines, para_last), para_text_start);
                block.tail = text.mid(block.text_end, line_end - block.text_end);
                end_block(para_last + 1);
                para_open = false;
                para.clear();
            };
            // Marks the last block as lying inside the innermost open item. depth counts open
            // items, so it must be at least 1 here, and the block gets the same depth as the item
            // that holds it.
            auto in_item = [&](int depth) {
                TkqMarkdownSourceBlock &block = source.blocks.last();
                block.depth = depth - 1;
                block.indent = open[depth - 1].indent;
            };
            // Lines of an item the sheet shows as they stand, up to end: a
            // block of their own; the line to go on from.
            auto item_block = [&](QStringList direct, int depth, int end) {
                begin_block(true, std::move(direct));
                in_item(depth);
                end_block(end);
                return end;
            };
            // The first pass takes the marker branch, since the tests before this one have ruled
            // out deep indentation and a thematic break. So j moves past line i and the main loop
            // gets on.
            while (j < n) {
                const QStringView l = lines.text[j];
                if (blank(l)) {
                    // An item whose first line is empty ends at a blank line.
                    const bool empty_item =
                        para_open && feed == QLatin1String("- ") && para.size() == 1 && blank(para.first());
                    close_para();
                    if (empty_item)
                        open.removeLast();
                    int k = j;
                    while (k < n && blank(lines.text[k]))
                        ++k;
                    if (k >= n)
                        break;
                    const QStringView next = lines.text[k];
                    bool o = false;
                    int num = 0;
                    qsizetype c = 0;
                    const bool goes_on = (!open.isEmpty() && indent_of(next) >= open.first().text_col) ||
                                         (indent_of(next) <= 3 && list_item(next, o, num, c) && !thematic_break(next));
                    // j still stands at the first of the blank lines here, so after the break the
                    // main loop reads them and they become the gap behind the list.
                    if (!goes_on)
                        break;
                    // Blank lines between the blocks, read as elsewhere.
                    for (; j < k; ++j)
                        out.append(QString());
                    continue;
                }
                const int ind = indent_of(l);
                int depth = 0;
                // With items whose text begins at columns 2 and 4, a line indented by 3 belongs to
                // the first alone and gets depth 1; one indented by 5 gets depth 2.
                while (depth < open.size() && open[depth].text_col <= ind)
                    ++depth;
                const int base = depth > 0 ? open[depth - 1].text_col : 0;
                // The line as seen from its item's text column, so that the same tests serve
                // inside items and at the page's edge.
                const QString rel = dedented(l, base);
                bool o = false;
                int num = 0;
                qsizetype c = 0;
                // The narrower rule below holds for a list nested in the open paragraph's item. A
                // sibling has a depth below open.size(), so "2. b" after "1. a" is taken as an
                // item although its number is not 1.
                bool marker = ind - base <= 3 && list_item(rel, o, num, c) && !thematic_break(rel);
                // A list inside the paragraph's own item interrupts it only
                // as a paragraph may be interrupted.
                if (marker && para_open && depth == open.size())
                    marker = !blank(QStringView(rel).sliced(c)) && (!o || num == 1);
                if (marker) {
                    close_para();
                    while (open.size() > depth)
                        open.removeLast();
                    // Read again from l, because rel may begin with spaces made from a split tab,
                    // and c would then be no index into the source line.
                    list_item(l, o, num, c);
                    qsizetype m = 0;
                    while (m < l.size() && (l[m] == u' ' || l[m] == u'\t'))
                        ++m;
                    qsizetype t = c;
                    while (t < l.size() && (l[t] == u' ' || l[t] == u'\t'))
                        ++t;
                    // For "-   a" c is 1 and t is 4. The distance 3 is within four, so text_at and
                    // text_col are both 4. With six blanks the distance is 6, so both become 2 and
                    // the other five blanks stay with the text. An item without text takes the
                    // column one past its marker.
                    const int marker_end = column_at(l, c);
                    int text_col = marker_end + 1;
                    qsizetype text_at = l.size();
                    if (t < l.size()) {
                        // More than four blanks: the text is code, one blank
                        // belongs to the marker.
                        text_at = column_at(l, t) - marker_end > 4 ? c + 1 : t;
                        text_col = column_at(l, text_at);
                    }
                    QString head = l.first(text_at).toString();
                    // A marker right at the line's end gets a blank in its head, so that text
                    // typed into the item later does not stick to it.
                    if (text_at == l.size() && t == l.size() && c == l.size())
                        head += u' ';
                    const QStringView mark = l.sliced(m, c - m);
                    // The sheet shows "1)" as "1.". The file's own parenthesis stays in the
                    // block's head.
                    const QString sheet_mark = o ? mark.chopped(1).toString() + u'.' : mark.toString();
                    if (!source.blocks.isEmpty())
                        block_first = j;
                    QChar fence_ch;
                    int fence_len = 0;
                    QString fence_info;
                    if (fence_open(l.sliced(text_at), fence_ch, fence_len, fence_info)) {
                        // Code as an item's first line: the item is kept as
                        // literal text.
                        QStringList direct{QString(depth, u'\t') + sheet_mark + u' ' +
                                           literal_sheet_text(l.sliced(text_at))};
                        int k = j + 1;
                        // Lines are taken until the fence closes or a line with text stands left
                        // of the item's text column.
                        while (k < n && (blank(lines.text[k]) || indent_of(lines.text[k]) >= text_col)) {
                            const QString inner = dedented(lines.text[k], text_col);
                            direct.append(literal_sheet_text(inner));
                            ++k;
                            if (fence_close(inner, fence_ch, fence_len))
                                break;
                        }
                        // Blank lines at the end are handed back, to be read as a gap. direct
                        // holds one entry for each line after the first, so both shrink together.
                        while (k > j + 1 && blank(lines.text[k - 1])) {
                            --k;
                            direct.removeLast();
                        }
                        begin_block(true, direct);
                        // line_edit is not set for this block, so finish_markdown_source leaves
                        // its first line as built here, with the sheet's prefix already on it.
                        source.blocks.last().depth = depth;
                        source.blocks.last().item = true;
                        set_head(j, head);
                        open.append({text_col, blanked(head)});
                        j = k;
                        end_block(j);
                        continue;
                    }
                    begin_block(false);
                    TkqMarkdownSourceBlock &block = source.blocks.last();
                    block.line_edit = true;
                    block.item = true;
                    block.depth = depth;
                    set_head(j, head);
                    block.sheet_head = QString(depth, u'\t') + sheet_mark + u' ';
                    open.append({text_col, blanked(head)});
                    para_open = true;
                    para = {l.sliced(text_at)};
                    para_last = j;
                    para_text_start = lines.start[j] + text_at;
                    // Handed over as a bullet of the first level, whatever
                    // the item is: the sheet's prefix replaces it.
                    feed = QStringLiteral("- ");
                    ++j;
                    continue;
                }
                if (para_open && !interrupts_paragraph(rel)) {
                    // The paragraph goes on, indented or lazy. An underline
                    // makes it a heading inside the item, which the sheet
                    // cannot show: it stays as it stood unless edited.
                    if (setext_level(rel) > 0)
                        source.blocks.last().line_edit = false;
                    para.append(l);
                    para_last = j;
                    ++j;
                    continue;
                }
                // The paragraph must be closed before the items are cut back, since it belongs to
                // the last block begun.
                close_para();
                if (depth == 0)
                    break; // the line belongs to no item: the list ends
                while (open.size() > depth)
                    open.removeLast();
                if (!source.blocks.isEmpty())
                    block_first = j;
                QChar fence_ch;
                int fence_len = 0;
                QString fence_info;
                // The same search as for code at the page's edge, counted from the item's text
                // column: four columns beyond base make code, and blank lines after its last line
                // are left out.
                if (indent_of(rel) >= 4) {
                    QStringList direct;
                    int k = j, last = j;
                    while (k < n && (blank(lines.text[k]) || indent_of(lines.text[k]) >= base + 4)) {
                        if (!blank(lines.text[k]))
                            last = k;
                        ++k;
                    }
                    for (k = j; k <= last; ++k)
                        direct.append(kCodeLinePrefix + dedented(lines.text[k], base + 4));
                    j = item_block(std::move(direct), depth, last + 1);
                    continue;
                }
                if (fence_open(rel, fence_ch, fence_len, fence_info)) {
                    // Fence and code lose the same indentation: with base 2 and the fence one
                    // column further in, three columns go from each code line. Whether a line
                    // closes the fence is judged with base alone taken away.
                    const int fence_indent = base + indent_of(rel);
                    QStringList direct;
                    if (!fence_info.isEmpty())
                        direct.append(QStringLiteral("%% ") + TkqMarkdownUtils::escape_text(fence_info, true));
                    int k = j + 1;
                    while (k < n && (blank(lines.text[k]) || indent_of(lines.text[k]) >= base)) {
                        if (fence_close(dedented(lines.text[k], base), fence_ch, fence_len)) {
                            ++k;
                            break;
                        }
                        direct.append(kCodeLinePrefix + dedented(lines.text[k], fence_indent));
                        ++k;
                    }
                    j = item_block(std::move(direct), depth, k);
                    continue;
                }
                // Such a run goes on to the next blank line whatever the lines in between look
                // like, so that it stays one block and comes back from the source as a whole.
                if (interrupts_paragraph(rel) || reference_definition(rel) || setext_level(rel) > 0) {
                    // Quotes, headings, HTML inside an item: literal text.
                    QStringList direct;
                    int k = j;
                    while (k < n && !blank(lines.text[k])) {
                        direct.append(literal_sheet_text(dedented(lines.text[k], base)));
                        ++k;
                    }
                    j = item_block(std::move(direct), depth, k);
                    continue;
                }
                // A paragraph of the item after a blank line.
                begin_block(false);
                in_item(depth);
                TkqMarkdownSourceBlock &block = source.blocks.last();
                block.line_edit = true;
                // The head is the line's own indentation as the file has it, while in_item
                // recorded the item's indent for lines added later. feed stays empty below, as
                // this line shows no marker in the sheet.
                set_head(j, l.first(l.size() - after_indent(l).size()));
                para_open = true;
                para = {l};
                para_last = j;
                para_text_start = lines.start[j] + (l.size() - after_indent(l).size());
                feed.clear();
                ++j;
            }
            // Closes a paragraph that was still open when the text ended.
            close_para();
            i = j;
            continue;
        }
        {
            int col_count = 0;
            TkqStringArray headers;
            const QString next = i + 1 < n ? lines.text[i + 1].toString() : QString();
            if (line.contains(u'|') &&
                TkqMarkdownUtils::is_table_header(line.trimmed().toString(), next, col_count, headers)) {
                begin_block(false);
                int j = i;
                // The header and the line under it are taken without the test, since the second
                // may look like a block of its own: "- | -" would pass as a list item.
                while (j < n && !blank(lines.text[j]) && (j <= i + 1 || !interrupts_paragraph(lines.text[j]))) {
                    out.append(lines.text[j].trimmed().toString());
                    ++j;
                }
                i = j;
                end_block(i);
                continue;
            }
        }
        // A paragraph, or a heading when an underline closes it.
        begin_block(false);
        QList<QStringView> para{line};
        int j = i + 1;
        int level = 0;
        while (j < n && !blank(lines.text[j])) {
            const QStringView l = lines.text[j];
            // Must come before interrupts_paragraph, for which "---" is a thematic break. Here it
            // makes the paragraph above it a heading.
            level = setext_level(l);
            if (level > 0)
                break;
            if (interrupts_paragraph(l))
                break;
            para.append(l);
            ++j;
        }
        TkqMarkdownSourceBlock &block = source.blocks.last();
        // An edit writes head, new text and tail in place of everything up to content_end's line
        // end. The line breaks inside a wrapped paragraph are therefore not kept once it is
        // edited.
        block.line_edit = true;
        set_head(i, line.first(line.size() - after_indent(line).size()));
        block.text_end = text_end_of(lines, j - 1);
        if (level > 0) {
            block.sheet_head = QString(level, u'#') + u' ';
            out.append(block.sheet_head + joined_text(para));
            // The underline stays as it was.
            block.tail = text.mid(block.text_end, lines.start[j] + lines.text[j].size() - block.text_end);
            ++j;
        } else {
            out.append(joined_text(para));
            block.tail = text.mid(block.text_end, lines.start[j - 1] + lines.text[j - 1].size() - block.text_end);
        }
        i = j;
        end_block(i);
    }
    // The blank lines after each block, up to the next one.
    for (qsizetype b = 0; b < source.blocks.size(); ++b)
        source.blocks[b].end = b + 1 < source.blocks.size() ? source.blocks[b + 1].start : text.size();
    return out;
}

// Rebuilds the sheet without mark lines and notes for each block where its lines begin and how
// many there are. The marks must come back in order, each once. If one is lost or moved, valid
// becomes false, and markdown_with_edits then renders the whole text instead of relying on the
// blocks.
QString finish_markdown_source(const QString &converted, TkqMarkdownSource &source)
{
    using namespace markdown_source_impl;
    const QStringList lines = converted.split(u'\n');
    QStringList sheet;
    sheet.reserve(lines.size());
    int current = -1;
    bool ok = true;
    // Ends the current block at the sheet's present size. Empty lines at its end are counted as
    // its gap, not as its lines: four lines of which the last two are empty give line_count 2 and
    // gap_lines 2.
    auto close_block = [&] {
        if (current < 0)
            return;
        TkqMarkdownSourceBlock &block = source.blocks[current];
        int count = int(sheet.size()) - block.first_line;
        int gap = 0;
        while (count > 0 && sheet[block.first_line + count - 1].isEmpty()) {
            --count;
            ++gap;
        }
        block.line_count = count;
        block.gap_lines = gap;
    };
    for (const QString &line : lines) {
        if (line.startsWith(kBlockMark)) {
            close_block();
            const int index = line.mid(1).toInt();
            if (index != current + 1 || index >= source.blocks.size())
                ok = false;
            // After a wrong number the walk goes on, so that the text returned is still free of
            // mark lines. The cap keeps current usable as an index.
            current = std::min(index, int(source.blocks.size()) - 1);
            if (current >= 0)
                source.blocks[current].first_line = int(sheet.size());
            continue;
        }
        if (line.startsWith(kPlaceholderMark)) {
            const int index = line.mid(1).toInt();
            // The prepared lines enter the sheet only now, after the conversion, so they stay as
            // markdown_source_lines wrote them.
            if (index >= 0 && index < source.placeholder_lines.size())
                sheet.append(source.placeholder_lines[index]);
            continue;
        }
        sheet.append(line);
    }
    close_block();
    if (current != int(source.blocks.size()) - 1)
        ok = false;
    // List items were handed over as first-level bullets.
    for (const TkqMarkdownSourceBlock &block : std::as_const(source.blocks)) {
        if (!block.item || !block.line_edit || block.line_count == 0)
            continue;
        // Its last line: empty lines before the first block are its own.
        QString &line = sheet[block.first_line + block.line_count - 1];
        // "- x" with the sheet head "1. " becomes "1. x". A line that no longer starts with the
        // bullet shows that the conversion changed it in a way the block does not describe.
        if (line.startsWith(QLatin1String("- ")))
            line.replace(0, 2, block.sheet_head);
        else
            ok = false;
    }
    // Trailing empty lines of the text itself are no sheet lines.
    if (converted.isEmpty())
        sheet.clear();

    // A block that made no line of its own (a footnote definition, an empty
    // fence) travels with the one before it.
    QList<TkqMarkdownSourceBlock> merged;
    for (const TkqMarkdownSourceBlock &block : std::as_const(source.blocks)) {
        if (block.line_count == 0 && !merged.isEmpty()) {
            TkqMarkdownSourceBlock &prev = merged.last();
            prev.line_edit = false;
            // Both gaps are first added to the lines and then counted off again from the end. One
            // line with a gap of 1, followed by an empty block with a gap of 1, becomes 3 lines
            // and then 1 line with a gap of 2.
            prev.line_count += prev.gap_lines + block.gap_lines;
            prev.gap_lines = 0;
            // Its own empty lines now sit inside the block before.
            prev.content_end = block.content_end;
            prev.end = block.end;
            // Keep the trailing empties as the gap again.
            while (prev.line_count > 0 && sheet.value(prev.first_line + prev.line_count - 1).isEmpty()) {
                --prev.line_count;
                ++prev.gap_lines;
            }
            continue;
        }
        merged.append(block);
    }
    // The first block has none before it to join, so the next one takes it over, from its start in
    // the text and its first sheet line on. One step is enough: further empty blocks have already
    // been merged into the first.
    if (!merged.isEmpty() && merged.first().line_count == 0 && merged.size() > 1) {
        merged[1].start = merged[0].start;
        merged[1].line_edit = false;
        merged[1].line_count += merged[1].first_line - merged[0].first_line;
        merged[1].first_line = merged[0].first_line;
        merged.removeFirst();
    }
    // The blank lines at the top were read with the first block; kept as
    // its own they would make it more than one line, and an edit of it
    // would be rendered anew.
    source.lead.clear();
    source.lead_lines = 0;
    if (!merged.isEmpty() && merged.first().start == 0) {
        const QString &text = source.text;
        qsizetype lead = 0;
        // lead ends up just behind the last of the blank lines at the top. A line without a line
        // end is not counted.
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at;
            while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
                ++end;
            if (end >= text.size() || !blank(QStringView(text).sliced(at, end - at)))
                break;
            at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
            lead = at;
        }
        TkqMarkdownSourceBlock &first = merged.first();
        int empties = 0;
        while (empties < first.line_count && sheet.value(first.first_line + empties).isEmpty())
            ++empties;
        // The blank lines are split off only if they end within the block and the block has a line
        // that is not empty. lead_lines counts sheet lines and may differ from the number of lines
        // in lead.
        if (lead > 0 && lead <= first.content_end && empties < first.line_count) {
            source.lead = text.left(lead);
            source.lead_lines = empties;
            first.start = lead;
            // The first block's head was recorded with the blank lines before it. They are cut off
            // here, or an edit would write them twice, once as lead and once with the head.
            if (first.head.startsWith(source.lead))
                first.head.remove(0, lead);
            first.first_line += empties;
            first.line_count -= empties;
        }
    }
    // From here on a block's index is its place in the merged list, no longer the number its mark
    // had. The placeholder lists went by the old numbers and are emptied.
    source.blocks = merged;
    source.sheet_lines = sheet;
    source.placeholder.clear();
    source.placeholder_lines.clear();
    source.valid = ok;
    return sheet.join(u'\n');
}

namespace markdown_source_impl {

// For each old line, the index of the same line in the new text, or -1:
// the longest common subsequence, found around the changed middle.
std::vector<int> match_lines(const QStringList &old_lines, const QStringList &new_lines)
{
    const int m = int(old_lines.size());
    const int n = int(new_lines.size());
    std::vector<int> match(m, -1);
    int prefix = 0;
    while (prefix < m && prefix < n && old_lines[prefix] == new_lines[prefix]) {
        match[prefix] = prefix;
        ++prefix;
    }
    int suffix = 0;
    // The bounds keep the equal end from running into the equal start. With old lines x, x and the
    // new line x, the start takes the new line and the end may take none, so no new line is
    // matched twice.
    while (suffix < m - prefix && suffix < n - prefix && old_lines[m - 1 - suffix] == new_lines[n - 1 - suffix]) {
        match[m - 1 - suffix] = n - 1 - suffix;
        ++suffix;
    }
    const int a = m - prefix - suffix;
    const int b = n - prefix - suffix;
    if (a == 0 || b == 0)
        return match;
    // Lines as numbers, so the table compares integers.
    QHash<QString, int> ids;
    std::vector<int> old_ids(a), new_ids(b);
    for (int i = 0; i < a; ++i) {
        auto it = ids.find(old_lines[prefix + i]);
        if (it == ids.end())
            it = ids.insert(old_lines[prefix + i], int(ids.size()));
        old_ids[i] = it.value();
    }
    for (int j = 0; j < b; ++j) {
        const auto it = ids.constFind(new_lines[prefix + j]);
        // A new line that is not among the old ones gets a negative number of its own. Old numbers
        // begin at 0, so it equals none of them.
        new_ids[j] = it == ids.cend() ? -1 - j : it.value();
    }
    // A middle too large for the table: lines equal at the same distance
    // from both ends still match, the rest is written anew.
    if (qint64(a) * qint64(b) > 16'000'000) {
        for (int k = 0; k < std::min(a, b); ++k) {
            if (old_ids[k] == new_ids[k])
                match[prefix + k] = prefix + k;
        }
        return match;
    }
    // A cell holds the number of lines that can still match from old line i and new line j on.
    // That is at most the smaller of a and b, and with a * b no more than 16,000,000 the smaller
    // is at most 4000, which fits 16 bits. The extra row and column of zeros save tests at the
    // edges.
    std::vector<std::uint16_t> table(size_t(a + 1) * size_t(b + 1), 0);
    auto at = [&](int i, int j) -> std::uint16_t & { return table[size_t(i) * size_t(b + 1) + size_t(j)]; };
    // Filled from the end, because each cell needs the ones below and to the right of it. The walk
    // afterwards can then go forward from the start.
    for (int i = a - 1; i >= 0; --i) {
        for (int j = b - 1; j >= 0; --j)
            at(i, j) =
                old_ids[i] == new_ids[j] ? std::uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    }
    // Follows the table along a longest match. When giving up an old or a new line is worth the
    // same, the old one goes: for old lines p, q and new lines q, p the match is q.
    int i = 0, j = 0;
    while (i < a && j < b) {
        if (old_ids[i] == new_ids[j]) {
            match[prefix + i] = prefix + j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

// 1 code (and the comment line naming it), 2 list item, 3 quote; 0 any
// other line.
int sheet_line_kind(const QString &line)
{
    // Code, comment and quote prefixes count only at the very start of the line, while item
    // markers may follow tabs or blanks.
    if (line.startsWith(kCodeLinePrefix) || line.startsWith(QLatin1String("%% ")))
        return 1;
    if (line.startsWith(QLatin1String("> ")))
        return 3;
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u'\t' || line[i] == u' '))
        ++i;
    const QStringView rest = QStringView(line).sliced(i);
    if (rest.startsWith(u"- ") || rest.startsWith(u"* ") || rest.startsWith(u"+ ") || rest.startsWith(u"\u2022 "))
        return 2;
    // Only a dot after the number is looked for, because the sheet shows markers with a
    // parenthesis as a dot too.
    qsizetype d = 0;
    while (d < rest.size() && rest[d].isDigit())
        ++d;
    return d > 0 && rest.sliced(d).startsWith(u". ") ? 2 : 0;
}

// A sheet line's prefix as a one-line block records it ("\t\t1. ", "## ",
// "" for a plain line); none for lines no such block makes (code, quotes,
// dividers, tables).
std::optional<QString> sheet_head_of(const QString &line)
{
    if (line.isEmpty())
        return std::nullopt;
    switch (sheet_line_kind(line)) {
    case 1:
    case 3:
        return std::nullopt;
    case 2: {
        qsizetype i = 0;
        // These loops need no bounds test, as kind 2 means that a marker and a blank follow. The 2
        // added at the end covers the marker's last character and that blank: a tab and "12. x"
        // give i = 3 and a head of five characters.
        while (line[i] == u'\t' || line[i] == u' ')
            ++i;
        if (!line[i].isDigit())
            return line.left(i + 2);
        while (line[i].isDigit())
            ++i;
        return line.left(i + 2);
    }
    default:
        break;
    }
    qsizetype h = 0;
    while (h < line.size() && h < 7 && line[h] == u'#')
        ++h;
    if (h >= 1 && h <= 6 && h < line.size() && line[h] == u' ')
        return line.left(h + 1);
    if (line.startsWith(QLatin1String("---")) || line.startsWith(QLatin1String("***")) ||
        line.startsWith(QLatin1String("___"))) {
        // With the first character taken out, a divider has nothing left but blanks. "--- x" still
        // has its x and is a plain line.
        if (QString(line).remove(line[0]).trimmed().isEmpty())
            return std::nullopt;
    }
    if (line.startsWith(QLatin1String("![tbl:")))
        return std::nullopt;
    // An empty string means a plain line, which can be paired with a paragraph's block. That
    // differs from no value, which keeps the line from being paired at all.
    return QString();
}

// The two prefixes make the same kind of line at the same place: equal, or
// numbered items that differ in their number only.
bool same_place(const QString &a, const QString &b)
{
    // "1. " and "12. " are at the same place. "1. " is not at the same place with a tab before it,
    // because the blanks in front must be equal.
    if (a == b)
        return true;
    if (!a.endsWith(QLatin1String(". ")) || !b.endsWith(QLatin1String(". ")))
        return false;
    auto lead = [](const QString &h) {
        qsizetype i = 0;
        while (i < h.size() && (h[i] == u'\t' || h[i] == u' '))
            ++i;
        return i;
    };
    const qsizetype la = lead(a), lb = lead(b);
    return la == lb && a.left(la) == b.left(lb) && a[la].isDigit() && b[lb].isDigit();
}

// The part of a head on its own line (the first block's holds the blank
// lines before it).
QStringView head_line(const QString &head)
{
    // Without a line break both searches give -1, so at is 0 and the whole head is returned. The
    // result is a view into head, which must outlive it.
    const qsizetype at = std::max(head.lastIndexOf(u'\n'), head.lastIndexOf(u'\r')) + 1;
    return QStringView(head).sliced(at);
}

// A list item's head taken apart: its indent, its marker and the blanks
// after the marker.
struct ItemHead {
    QString indent;
    QString marker;
    QString after;
};

// "  1)  " comes apart into two blanks, "1)" and two blanks. A head that ends with its marker gets
// one blank, so that a new item built from the parts is valid.
ItemHead item_head(const QString &head)
{
    const QStringView line = head_line(head);
    ItemHead parts;
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    qsizetype m = i;
    while (m < line.size() && line[m] != u' ' && line[m] != u'\t')
        ++m;
    parts.indent = line.first(i).toString();
    parts.marker = line.sliced(i, m - i).toString();
    parts.after = line.sliced(m).toString();
    if (parts.after.isEmpty())
        parts.after = QStringLiteral(" ");
    return parts;
}

// Measures likeness as the length of the equal start plus that of the equal end, without counting
// a character twice. "- abc" and "- abxc" share "- ab" and "c", which gives 5.
qsizetype common_ends(const QString &a, const QString &b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype p = 0;
    while (p < limit && a[p] == b[p])
        ++p;
    qsizetype s = 0;
    while (s < limit - p && a[a.size() - 1 - s] == b[b.size() - 1 - s])
        ++s;
    return p + s;
}

} // namespace markdown_source_impl

// Works in steps: match the sheet lines, find the blocks that stay whole, pair edited lines with
// old one-line blocks, sort all lines into pieces and write the pieces out. render turns sheet
// lines into Markdown with "\n" line ends. On return source describes the new text and the new
// sheet, so the next edit can start from it.
QString markdown_with_edits(TkqMarkdownSource &source, const QString &content,
                            const std::function<QString(const QString &)> &render)
{
    using namespace markdown_source_impl;
    const QStringList new_lines = content.isEmpty() ? QStringList() : content.split(u'\n');
    const QString &eol = source.line_end;
    // Apply this once, to text whose line ends are bare "\n". A second pass would turn "\r\n" into
    // "\r\r\n".
    auto with_eol = [&](QString text) {
        if (eol != u"\n")
            text.replace(u'\n', eol);
        return text;
    };
    if (!source.valid) {
        // Nothing known of the file: all of it is rendered.
        QString text = render(content);
        TkqMarkdownSource fresh;
        fresh.text = with_eol(text);
        fresh.line_end = eol;
        fresh.sheet_lines = new_lines;
        // Stays false, as no blocks are known for the rendered text. Later edits of this source
        // are rendered whole as well.
        fresh.valid = false;
        source = fresh;
        return source.text;
    }

    const QList<TkqMarkdownSourceBlock> &blocks = source.blocks;
    const int old_count = int(blocks.size());
    const int n = int(new_lines.size());
    const std::vector<int> match = match_lines(source.sheet_lines, new_lines);
    // The block whose lines all stay, in order and together, starting at
    // each new line.
    std::vector<int> intact_at(n, -1);
    for (int b = 0; b < old_count; ++b) {
        const TkqMarkdownSourceBlock &block = blocks[b];
        if (block.line_count == 0)
            continue;
        const int first = match[block.first_line];
        bool whole = first >= 0;
        for (int k = 1; whole && k < block.line_count; ++k)
            whole = match[block.first_line + k] == first + k;
        if (whole)
            intact_at[first] = b;
    }

    // A kept code block or quote that a rendered line continues is rendered
    // with it, so that the two stay one block of the file. (List items are
    // blocks each, written with their own marker and indent.)
    auto joins = [](const QString &a, const QString &b) {
        const int ka = sheet_line_kind(a);
        return (ka == 1 || ka == 3) && ka == sheet_line_kind(b);
    };
    // Giving up one block can leave its neighbour next to a rendered line, so the test is repeated
    // until a round changes nothing. Each further round needs at least one block given up, so it
    // ends.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<char> kept(n, 0);
        for (int j = 0; j < n; ++j) {
            if (intact_at[j] >= 0)
                std::fill_n(kept.begin() + j, blocks[intact_at[j]].line_count, 1);
        }
        for (int j = 0; j < n; ++j) {
            const int b = intact_at[j];
            if (b < 0)
                continue;
            const int last = j + blocks[b].line_count - 1;
            if ((j > 0 && !kept[j - 1] && joins(new_lines[j - 1], new_lines[j])) ||
                (last + 1 < n && !kept[last + 1] && joins(new_lines[last], new_lines[last + 1]))) {
                intact_at[j] = -1;
                changed = true;
            }
        }
    }
    std::vector<char> intact(old_count, 0);
    // For each new line, the first kept block at or after it, or old_count when none follows. It
    // is the upper bound for the pairing below.
    std::vector<int> next_kept(n + 1, old_count);
    for (int j = n - 1; j >= 0; --j) {
        if (intact_at[j] >= 0)
            intact[intact_at[j]] = 1;
        next_kept[j] = intact_at[j] >= 0 ? intact_at[j] : next_kept[j + 1];
    }

    // An edited line takes the place of the one-line block of the same kind
    // that stood there, most like it: the block's marker, indent, closing
    // hashes and blank lines stay.
    std::vector<int> paired(n, -1);
    std::vector<std::optional<QString>> heads(n);
    for (int j = 0, last_old = -1; j < n;) {
        if (intact_at[j] >= 0) {
            last_old = intact_at[j];
            j += blocks[last_old].line_count;
            continue;
        }
        heads[j] = sheet_head_of(new_lines[j]);
        if (heads[j]) {
            int best = -1;
            // Starting at -1 lets a score of 0 win, so a line typed wholly anew still takes over
            // the head of the block that stood there. Of equal scores the first block wins.
            qsizetype best_score = -1;
            // Only blocks between the last one used and the next kept one are tried, which keeps
            // the pairs in the file's order. With last_old 4 and next_kept 9 these are blocks 5 to
            // 8. The limit of 64 bounds the work after a large deletion.
            const int stop = std::min(next_kept[j], last_old + 1 + 64);
            for (int b = last_old + 1; b < stop; ++b) {
                const TkqMarkdownSourceBlock &block = blocks[b];
                if (intact[b] || !block.line_edit || block.line_count != 1 || !same_place(block.sheet_head, *heads[j]))
                    continue;
                const qsizetype score = common_ends(source.sheet_lines[block.first_line], new_lines[j]);
                if (score > best_score) {
                    best = b;
                    best_score = score;
                }
            }
            if (best >= 0) {
                paired[j] = best;
                last_old = best;
            }
        }
        ++j;
    }

    // The new text as pieces, each with the empty lines that follow it.
    enum PieceKind { kept_block, edited_block, new_item, rendered };
    // A run of new lines with one origin. block is an index into the old blocks and stays -1 for
    // new items and rendered runs. depth is -1 outside lists, which is how the search for a list
    // context knows where to stop.
    struct Piece {
        PieceKind kind = rendered;
        int block = -1;
        int first = 0;
        int count = 0;
        int empties = 0;
        int depth = -1;
        bool item = false;
        QString head;
        // The blank lines between this item and the next of its list, as
        // the file wrote them; none known when null.
        std::optional<QString> sibling_gap;
    };
    auto gap_of = [&](int b) { return source.text.mid(blocks[b].content_end, blocks[b].end - blocks[b].content_end); };
    // Looks at the next item first and then at the one before. Between tight items this gives an
    // empty string, which is an answer, unlike no value. Neighbours with empty sheet lines between
    // them are passed over.
    auto sibling_gap_of = [&](int b) -> std::optional<QString> {
        const TkqMarkdownSourceBlock &block = blocks[b];
        if (!block.item)
            return std::nullopt;
        if (b + 1 < old_count && blocks[b + 1].item && blocks[b + 1].depth == block.depth && block.gap_lines == 0)
            return gap_of(b);
        if (b > 0 && blocks[b - 1].item && blocks[b - 1].depth == block.depth && blocks[b - 1].gap_lines == 0)
            return gap_of(b - 1);
        return std::nullopt;
    };
    auto source_piece = [&](PieceKind kind, int b, int first) {
        Piece piece;
        piece.kind = kind;
        piece.block = b;
        piece.first = first;
        piece.count = blocks[b].line_count;
        piece.depth = blocks[b].depth;
        piece.item = blocks[b].item;
        piece.sibling_gap = sibling_gap_of(b);
        return piece;
    };
    QList<Piece> pieces;
    int leading_empties = 0;
    for (int j = 0; j < n;) {
        if (intact_at[j] >= 0) {
            pieces.append(source_piece(kept_block, intact_at[j], j));
            j += pieces.last().count;
            continue;
        }
        // Empty lines belong to the piece before them. This also covers a kept block's gap, which
        // its count leaves out. Those before the first piece are counted apart and compared with
        // lead_lines later.
        if (new_lines[j].isEmpty()) {
            if (pieces.isEmpty())
                ++leading_empties;
            else
                ++pieces.last().empties;
            ++j;
            continue;
        }
        if (paired[j] >= 0) {
            pieces.append(source_piece(edited_block, paired[j], j));
            ++j;
            continue;
        }
        // A new item of a list takes its indent and marker from the item
        // before it at its depth, or nests under the one above it.
        if (heads[j] && sheet_line_kind(new_lines[j]) == 2) {
            const QString &head = *heads[j];
            qsizetype level = 0;
            while (head[level] == u'\t' || head[level] == u' ')
                ++level;
            int context = -1;
            // Goes back through the list's pieces to the nearest item that is no deeper than the
            // new line. Without one the line has no marker to follow and joins a rendered run.
            for (qsizetype p = pieces.size() - 1; p >= 0 && pieces[p].depth >= 0; --p) {
                if (pieces[p].item && pieces[p].depth <= level) {
                    context = int(p);
                    break;
                }
            }
            if (context >= 0) {
                const Piece &above = pieces[context];
                const ItemHead parts = item_head(above.kind == new_item ? above.head : blocks[above.block].head);
                QString marker = head.mid(level, head.size() - level - 1);
                const bool ordered = marker.endsWith(u'.');
                const bool above_ordered = !parts.marker.isEmpty() && parts.marker[0].isDigit();
                // The number comes from the sheet, the sign after it from the file: "3." below
                // "2)" is written "3)".
                if (ordered && above_ordered)
                    marker = marker.chopped(1) + parts.marker.back();
                Piece piece;
                piece.kind = new_item;
                piece.first = j;
                piece.count = 1;
                piece.depth = int(level);
                piece.item = true;
                if (above.depth == level) {
                    piece.head = parts.indent + marker + (ordered == above_ordered ? parts.after : QStringLiteral(" "));
                    piece.sibling_gap = above.sibling_gap;
                } else {
                    // A nested item is indented by the full width of the head above it: below "1)
                    // " a new "- " gets three blanks in front.
                    piece.head = blanked(parts.indent + parts.marker + parts.after) + marker + u' ';
                }
                pieces.append(piece);
                ++j;
                continue;
            }
        }
        if (pieces.isEmpty() || pieces.last().kind != rendered || pieces.last().empties > 0) {
            Piece piece;
            piece.first = j;
            pieces.append(piece);
        }
        ++pieces.last().count;
        ++j;
    }
    // A rendered run takes the empty lines inside it along.
    for (qsizetype p = 0; p + 1 < pieces.size(); ++p) {
        if (pieces[p].kind == rendered && pieces[p + 1].kind == rendered) {
            // Two lines, one empty line and three lines make one piece of 6. The index then steps
            // back, so that this piece is compared with the one that now follows it.
            pieces[p].count += pieces[p].empties + pieces[p + 1].count;
            pieces[p].empties = pieces[p + 1].empties;
            pieces.removeAt(p + 1);
            --p;
        }
    }

    // For a rendered run inside a list item: the item's indent, from a line
    // it kept of a code block or other lines inside the item.
    std::vector<int> old_of_new(n, -1);
    for (int o = 0; o < int(match.size()); ++o) {
        if (match[o] >= 0)
            old_of_new[match[o]] = o;
    }
    std::vector<int> block_of_old(source.sheet_lines.size(), -1);
    for (int b = 0; b < old_count; ++b) {
        for (int k = 0; k < blocks[b].line_count; ++k)
            block_of_old[blocks[b].first_line + k] = b;
    }
    // The first line in the run that came from a block inside an item decides. Lines without an
    // old counterpart tell nothing, and with no such line at all the run gets no indent.
    auto run_indent = [&](const Piece &piece) {
        for (int j = piece.first; j < piece.first + piece.count; ++j) {
            const int o = old_of_new[j];
            const int b = o >= 0 ? block_of_old[o] : -1;
            if (b >= 0 && blocks[b].depth >= 0 && !blocks[b].item)
                return blocks[b].indent;
        }
        return QString();
    };
    // A line's text written as its kind would be at the first level, the
    // writer's prefix for it dropped; lines it adds (footnotes) indented as
    // the item's text.
    auto render_text = [&](const QString &sheet_head, const QString &text, const QString &indent) {
        // Items are rendered behind a plain "- " whatever their marker and depth, because the
        // caller writes the file's own head. Headings are rendered behind their own hashes, plain
        // lines behind nothing.
        QString probe;
        if (sheet_line_kind(sheet_head + u'x') == 2)
            probe = QStringLiteral("- ");
        else if (sheet_head.startsWith(u'#'))
            probe = sheet_head;
        QString written = render(probe + text);
        while (written.endsWith(u'\n'))
            written.chop(1);
        // When the text is empty the writer may drop the blank behind the prefix, so the trimmed
        // prefix is taken for an empty text as well.
        if (written.startsWith(probe))
            written.remove(0, probe.size());
        else if (written == probe.trimmed())
            written.clear();
        if (!indent.isEmpty() && written.contains(u'\n')) {
            QStringList lines = written.split(u'\n');
            for (qsizetype k = 1; k < lines.size(); ++k) {
                if (!lines[k].isEmpty())
                    lines[k].prepend(indent);
            }
            written = lines.join(u'\n');
        }
        return with_eol(written);
    };
    // The blank lines between two pieces where the file gives none.
    auto list_gap = [&](const Piece &a, const Piece &b) -> std::optional<QString> {
        // No value leaves the choice to the caller, which goes by the sheet's empty lines. An
        // empty string is a decision: the next item follows on the very next line.
        if (a.empties > 0 || !b.item || a.depth < 0)
            return std::nullopt;
        // Siblings are spaced as this list already is in the file, a nested item follows directly,
        // and a return to a shallower level uses the gap known for the item returned to.
        if (b.depth == a.depth && a.item)
            return a.sibling_gap ? a.sibling_gap : b.sibling_gap ? b.sibling_gap : QString();
        if (b.depth > a.depth)
            return QString();
        return b.sibling_gap ? b.sibling_gap : QString();
    };

    TkqMarkdownSource next;
    next.line_end = eol;
    next.sheet_lines = new_lines;
    next.valid = true;
    QString out;
    out.reserve(source.text.size() + content.size() / 8 + 64);
    // With the number of empty lines unchanged, the file's own blank lines are copied, with any
    // blanks they hold.
    out += leading_empties == source.lead_lines ? source.lead : QString(eol).repeated(leading_empties);
    next.lead = out;
    next.lead_lines = leading_empties;
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        const Piece &piece = pieces[p];
        // Begins as a copy of the old block, if there is one, so that head, tail, indent and depth
        // carry over. The offsets are then set anew, for out instead of the old text.
        TkqMarkdownSourceBlock made;
        if (piece.block >= 0)
            made = blocks[piece.block];
        made.start = out.size();
        made.first_line = piece.first;
        made.line_count = piece.count;
        made.gap_lines = piece.empties;
        const bool last = p + 1 == pieces.size();
        if (piece.kind == kept_block) {
            const TkqMarkdownSourceBlock &block = blocks[piece.block];
            out += QStringView(source.text).sliced(block.start, block.content_end - block.start);
            // The offset moves with the block: text_end 120 in a block that started at 100 becomes
            // 150 when the block now starts at 130.
            made.text_end = block.text_end - block.start + made.start;
            // The last block of the old text may lack a line end. It gets one when something now
            // follows, or the next piece would run on in the same line.
            if (!out.endsWith(u'\n') && !out.endsWith(u'\r') && (!last || piece.empties > 0))
                out += eol;
        } else if (piece.kind == edited_block) {
            const TkqMarkdownSourceBlock &block = blocks[piece.block];
            const QString &line = new_lines[piece.first];
            // There is a value here, since only lines for which sheet_head_of gave one were
            // paired.
            const QString line_head = *sheet_head_of(line);
            if (line_head != block.sheet_head) {
                // A renumbered item: the file's marker takes the number.
                const qsizetype at =
                    block.head.size() - head_line(block.head).size() + item_head(block.head).indent.size();
                // Only the digits are exchanged. With the head "  3) " and the line's head "5. ",
                // at is 2 and digits is 3, the number taken is "5", and the new head is "  5) ".
                qsizetype digits = at;
                while (digits < made.head.size() && made.head[digits].isDigit())
                    ++digits;
                qsizetype from = line_head.size() - 2;
                while (from > 0 && line_head[from - 1].isDigit())
                    --from;
                made.head.replace(at, digits - at, line_head.mid(from, line_head.size() - 2 - from));
                made.sheet_head = line_head;
            }
            out += made.head;
            out += render_text(block.sheet_head,
                               line.mid(line_head.size()),
                               block.item ? blanked(head_line(block.head).toString()) : block.indent);
            made.text_end = out.size();
            out += block.tail;
            const qsizetype line_end = block.text_end + block.tail.size();
            // The block's line end as the file has it, which may differ from eol where line ends
            // are mixed. It is empty when the old text ended without one, and eol steps in if more
            // follows.
            QStringView own_end = QStringView(source.text).sliced(line_end, block.content_end - line_end);
            if (own_end.isEmpty() && (!last || piece.empties > 0))
                own_end = eol;
            out += own_end;
        } else if (piece.kind == new_item) {
            const QString &line = new_lines[piece.first];
            // The record is filled like that of an item read from a file, so the next edit can
            // pair a changed line with it.
            made.line_edit = true;
            made.item = true;
            made.depth = piece.depth;
            made.head = piece.head;
            made.sheet_head = *heads[piece.first];
            out += piece.head;
            out += render_text(made.sheet_head, line.mid(made.sheet_head.size()), blanked(piece.head));
            made.text_end = out.size();
            out += eol;
        } else {
            // The run is rendered as a whole, so that lines that form one construct reach the
            // writer together. Line ends it puts after the text are cut, and exactly one is added
            // below.
            QString rendered = render(new_lines.mid(piece.first, piece.count).join(u'\n'));
            while (rendered.endsWith(u'\n'))
                rendered.chop(1);
            const QString indent = run_indent(piece);
            if (!indent.isEmpty()) {
                QStringList lines = rendered.split(u'\n');
                for (QString &l : lines) {
                    if (!l.isEmpty())
                        l.prepend(indent);
                }
                rendered = lines.join(u'\n');
            }
            out += with_eol(rendered) + eol;
            made.text_end = out.size();
        }
        made.content_end = out.size();
        // The blank lines as they were, when the same block follows.
        const bool same_next =
            piece.block >= 0 && (last ? piece.block == old_count - 1
                                      : pieces[p + 1].block == piece.block + 1 && pieces[p + 1].kind != new_item);
        // The source's own gap is used while the same neighbour follows and the number of empty
        // lines is unchanged. List items go by list_gap. Elsewhere one blank line more than the
        // sheet shows is written, since two paragraphs on adjoining sheet lines need a blank line
        // between them in Markdown. Behind the last piece there is nothing to part, so the sheet's
        // number is used as it is.
        std::optional<QString> gap;
        if (same_next && piece.empties == blocks[piece.block].gap_lines)
            gap = gap_of(piece.block);
        else if (!last)
            gap = list_gap(piece, pieces[p + 1]);
        if (gap)
            out += *gap;
        else
            out += QString(eol).repeated(last ? piece.empties : piece.empties + 1);
        made.end = out.size();
        next.blocks.append(made);
    }
    next.text = out;
    // blocks and eol refer into source, so it may be replaced only here, after their last use.
    source = next;
    return out;
}

// Gives the length of the autolink, mail address in angle brackets, tag or comment that starts at
// index, or 0 if none does. index must not be negative. For "<b>x" at 0 the result is 3.
qsizetype markdown_raw_inline_at(const QString &text, qsizetype index)
{
    if (index >= text.size() || text[index] != u'<')
        return 0;
    // Built once and shared by later calls. A scheme needs at least two characters before its
    // colon, so "<a:b>" gives 0. The dot does not match a line feed, so a comment that runs over a
    // line break is not taken.
    static const QRegularExpression raw(QStringLiteral("<(?:[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>]*"
                                                       "|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9][A-Za-z0-9\\-.]*"
                                                       "|/?[A-Za-z][A-Za-z0-9\\-]*(?:\\s+[A-Za-z_:][A-Za-z0-9_.:\\-]*"
                                                       "(?:\\s*=\\s*(?:[^\\s\"'=<>`]+|'[^']*'|\"[^\"]*\"))?)*\\s*/?"
                                                       "|!--.*?--)>"));
    // The match is tied to index. Without that option the search would go on through the text and
    // report a tag further along.
    const QRegularExpressionMatch match =
        raw.match(text, index, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() ? match.capturedLength() : 0;
}
