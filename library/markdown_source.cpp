#include "library/markdown_source.h"

#include "library/markdown_utils.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <vector>

namespace markdown_source_impl {

// Mark lines: a noncharacter, which no text the sheet keeps holds.
const QChar kBlockMark(0xFDD0);
const QChar kPlaceholderMark(0xFDD1);
const QLatin1String kCodeLinePrefix("`` ");

bool blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// Columns of leading white space, tabs to the next multiple of four.
int indent_of(QStringView line)
{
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
    if (ch == u'`' && info.contains(u'`'))
        return false;
    length = int(n);
    return true;
}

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
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    const QStringView rest = line.sliced(i);
    qsizetype n = 0;
    if (!rest.isEmpty() && (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*')) {
        ordered = false;
        n = 1;
    } else {
        while (n < rest.size() && n < 9 && rest[n].isDigit())
            ++n;
        if (n == 0 || n >= rest.size() || (rest[n] != u'.' && rest[n] != u')'))
            return false;
        ordered = true;
        number = rest.first(n).toInt();
        ++n;
    }
    if (n < rest.size() && rest[n] != u' ' && rest[n] != u'\t')
        return false;
    content_start = i + n;
    return true;
}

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
    const QStringView trimmed = rest.trimmed();
    return trimmed.endsWith(u'>') && !trimmed.sliced(1).contains(u'<') ? HtmlEnd::blank_line : HtmlEnd::none;
}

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

bool footnote_definition_start(QStringView line)
{
    if (!line.startsWith(u"[^"))
        return false;
    const qsizetype close = line.indexOf(u"]:");
    return close > 2;
}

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
    if (indent_of(line) <= 3 && list_item(line, ordered, number, content))
        return !blank(line.sliced(content)) && (!ordered || number == 1);
    return false;
}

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

struct Lines {
    QList<QStringView> text; // without line ends
    QList<qsizetype> start;  // index of each line's first character; one more at the end
};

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

} // namespace markdown_source_impl

QStringList markdown_source_lines(const QString &text, TkqMarkdownSource &source)
{
    using namespace markdown_source_impl;
    source = TkqMarkdownSource();
    source.text = text;
    const qsizetype first_break = text.indexOf(u'\n');
    source.line_end = first_break > 0 && text[first_break - 1] == u'\r' ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const Lines lines = split_source(text);
    const int n = int(lines.text.size());
    QStringList out;
    out.reserve(n + n / 4);

    int i = 0;
    // Blank lines before the first block belong to it.
    int block_first = 0;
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
    auto end_block = [&](int last_line_exclusive) {
        source.blocks.last().content_end = lines.start[last_line_exclusive];
        block_first = last_line_exclusive;
    };

    // Front matter: a "---" first line closed by "---" or "...".
    if (n > 1 && lines.text[0].trimmed() == u"---") {
        int j = 1;
        while (j < n && lines.text[j].trimmed() != u"---" && lines.text[j].trimmed() != u"...")
            ++j;
        if (j < n) {
            QStringList direct;
            for (int k = 0; k <= j; ++k)
                direct.append(literal_line(lines.text[k]));
            begin_block(true, direct);
            i = j + 1;
            end_block(i);
        }
    }

    while (i < n) {
        const QStringView line = lines.text[i];
        if (blank(line)) {
            out.append(QString());
            ++i;
            continue;
        }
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
                QString body = dedented(lines.text[j], indent);
                if (body.endsWith(u'\r'))
                    body.chop(1);
                direct.append(kCodeLinePrefix + body);
                ++j;
            }
            begin_block(true, direct);
            i = std::min(j + 1, n);
            end_block(i);
            continue;
        }
        if (indent >= 4) {
            QStringList direct;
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
        if (atx_heading(line) || thematic_break(line)) {
            begin_block(false);
            out.append(thematic_break(line) ? QStringLiteral("---") : after_indent(line).toString());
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
            begin_block(false);
            int j = i;
            bool in_fence = false;
            QChar list_fence_char;
            int list_fence_length = 0;
            bool previous_blank = false;
            int item_line = -1; // index in out of the item being continued
            while (j < n) {
                const QStringView l = lines.text[j];
                if (in_fence) {
                    out.append(l.toString());
                    if (fence_close(after_indent(l), list_fence_char, list_fence_length))
                        in_fence = false;
                    ++j;
                    continue;
                }
                if (blank(l)) {
                    // A blank line ends the list unless more of it follows.
                    int k = j;
                    while (k < n && blank(lines.text[k]))
                        ++k;
                    bool o = false;
                    int num = 0;
                    qsizetype c = 0;
                    if (k >= n || (indent_of(lines.text[k]) < 2 &&
                                   !(list_item(lines.text[k], o, num, c) && !thematic_break(lines.text[k]))))
                        break;
                    // The sheet holds no loose lists: the blank lines go,
                    // and nested items after them stay items.
                    previous_blank = true;
                    j = k;
                    continue;
                }
                bool o = false;
                int num = 0;
                qsizetype c = 0;
                QString info2;
                if (fence_open(after_indent(l), list_fence_char, list_fence_length, info2)) {
                    in_fence = true;
                    out.append(l.toString());
                    item_line = -1;
                } else if (!thematic_break(l) && list_item(l, o, num, c)) {
                    out.append(l.toString().trimmed().isEmpty() ? QString() : l.toString());
                    if (out.last().endsWith(u'\r'))
                        out.last().chop(1);
                    item_line = int(out.size()) - 1;
                } else if (j > i && indent_of(l) < 2 && (previous_blank || interrupts_paragraph(l))) {
                    break;
                } else if (item_line >= 0) {
                    out[item_line] += u' ';
                    out[item_line] += l.trimmed();
                } else {
                    out.append(l.trimmed().toString());
                    item_line = int(out.size()) - 1;
                }
                previous_blank = false;
                ++j;
            }
            i = j;
            end_block(i);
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
            level = setext_level(l);
            if (level > 0)
                break;
            if (interrupts_paragraph(l))
                break;
            para.append(l);
            ++j;
        }
        if (level > 0) {
            out.append(QString(level, u'#') + u' ' + joined_text(para));
            ++j;
        } else {
            out.append(joined_text(para));
        }
        i = j;
        end_block(i);
    }
    // The blank lines after each block, up to the next one.
    for (qsizetype b = 0; b < source.blocks.size(); ++b)
        source.blocks[b].end = b + 1 < source.blocks.size() ? source.blocks[b + 1].start : text.size();
    return out;
}

QString finish_markdown_source(const QString &converted, TkqMarkdownSource &source)
{
    using namespace markdown_source_impl;
    const QStringList lines = converted.split(u'\n');
    QStringList sheet;
    sheet.reserve(lines.size());
    int current = -1;
    bool ok = true;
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
            current = std::min(index, int(source.blocks.size()) - 1);
            if (current >= 0)
                source.blocks[current].first_line = int(sheet.size());
            continue;
        }
        if (line.startsWith(kPlaceholderMark)) {
            const int index = line.mid(1).toInt();
            if (index >= 0 && index < source.placeholder_lines.size())
                sheet.append(source.placeholder_lines[index]);
            continue;
        }
        sheet.append(line);
    }
    close_block();
    if (current != int(source.blocks.size()) - 1)
        ok = false;
    // Trailing empty lines of the text itself are no sheet lines.
    if (converted.isEmpty())
        sheet.clear();

    // A block that made no line of its own (a footnote definition, an empty
    // fence) travels with the one before it.
    QList<TkqMarkdownSourceBlock> merged;
    for (const TkqMarkdownSourceBlock &block : std::as_const(source.blocks)) {
        if (block.line_count == 0 && !merged.isEmpty()) {
            TkqMarkdownSourceBlock &prev = merged.last();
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
    if (!merged.isEmpty() && merged.first().line_count == 0 && merged.size() > 1) {
        merged[1].start = merged[0].start;
        merged[1].line_count += merged[1].first_line - merged[0].first_line;
        merged[1].first_line = merged[0].first_line;
        merged.removeFirst();
    }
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
    std::vector<std::uint16_t> table(size_t(a + 1) * size_t(b + 1), 0);
    auto at = [&](int i, int j) -> std::uint16_t & { return table[size_t(i) * size_t(b + 1) + size_t(j)]; };
    for (int i = a - 1; i >= 0; --i) {
        for (int j = b - 1; j >= 0; --j)
            at(i, j) =
                old_ids[i] == new_ids[j] ? std::uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    }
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
    if (line.startsWith(kCodeLinePrefix) || line.startsWith(QLatin1String("%% ")))
        return 1;
    if (line.startsWith(QLatin1String("> ")))
        return 3;
    qsizetype i = 0;
    while (i < line.size() && line[i] == u'\t')
        ++i;
    const QStringView rest = QStringView(line).sliced(i);
    if (rest.startsWith(u"- ") || rest.startsWith(u"* ") || rest.startsWith(u"+ ") || rest.startsWith(u"\u2022 "))
        return 2;
    qsizetype d = 0;
    while (d < rest.size() && rest[d].isDigit())
        ++d;
    return d > 0 && rest.sliced(d).startsWith(u". ") ? 2 : 0;
}

} // namespace markdown_source_impl

QString markdown_with_edits(TkqMarkdownSource &source, const QString &content,
                            const std::function<QString(const QString &)> &render)
{
    using namespace markdown_source_impl;
    const QStringList new_lines = content.isEmpty() ? QStringList() : content.split(u'\n');
    const QString &eol = source.line_end;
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
        fresh.valid = false;
        source = fresh;
        return source.text;
    }

    const std::vector<int> match = match_lines(source.sheet_lines, new_lines);
    // The block whose lines all stay, in order and together, starting at
    // each new line.
    std::vector<int> intact_at(new_lines.size(), -1);
    for (int b = 0; b < source.blocks.size(); ++b) {
        const TkqMarkdownSourceBlock &block = source.blocks[b];
        if (block.line_count == 0)
            continue;
        const int first = match[block.first_line];
        bool whole = first >= 0;
        for (int k = 1; whole && k < block.line_count; ++k)
            whole = match[block.first_line + k] == first + k;
        if (whole)
            intact_at[first] = b;
    }

    // A kept block that a rendered line continues (a code line after code,
    // an item after a list, a quote after a quote) is rendered with it, so
    // that the two stay one block of the file.
    auto joins = [](const QString &a, const QString &b) {
        const int ka = sheet_line_kind(a);
        return ka != 0 && ka == sheet_line_kind(b);
    };
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<char> kept(new_lines.size(), 0);
        for (int j = 0; j < int(new_lines.size()); ++j) {
            if (intact_at[j] >= 0)
                std::fill_n(kept.begin() + j, source.blocks[intact_at[j]].line_count, 1);
        }
        for (int j = 0; j < int(new_lines.size()); ++j) {
            const int b = intact_at[j];
            if (b < 0)
                continue;
            const int last = j + source.blocks[b].line_count - 1;
            if ((j > 0 && !kept[j - 1] && joins(new_lines[j - 1], new_lines[j])) ||
                (last + 1 < int(new_lines.size()) && !kept[last + 1] && joins(new_lines[last], new_lines[last + 1]))) {
                intact_at[j] = -1;
                changed = true;
            }
        }
    }

    // The new text as pieces: a kept block, or a run of lines to render;
    // each with the empty lines that follow it.
    struct Piece {
        int block = -1;
        int first = 0;
        int count = 0;
        int empties = 0;
    };
    QList<Piece> pieces;
    int leading_empties = 0;
    const int n = int(new_lines.size());
    int j = 0;
    while (j < n) {
        if (intact_at[j] >= 0) {
            const int b = intact_at[j];
            pieces.append({b, j, source.blocks[b].line_count, 0});
            j += source.blocks[b].line_count;
        } else if (new_lines[j].isEmpty()) {
            if (pieces.isEmpty())
                ++leading_empties;
            else
                ++pieces.last().empties;
            ++j;
        } else {
            if (pieces.isEmpty() || pieces.last().block >= 0 || pieces.last().empties > 0) {
                pieces.append({-1, j, 1, 0});
            } else {
                ++pieces.last().count;
            }
            ++j;
        }
    }
    // A rendered run takes the empty lines inside it along.
    for (qsizetype p = 0; p + 1 < pieces.size(); ++p) {
        if (pieces[p].block < 0 && pieces[p + 1].block < 0) {
            pieces[p].count += pieces[p].empties + pieces[p + 1].count;
            pieces[p].empties = pieces[p + 1].empties;
            pieces.removeAt(p + 1);
            --p;
        }
    }

    TkqMarkdownSource next;
    next.line_end = eol;
    next.sheet_lines = new_lines;
    next.valid = true;
    QString out;
    out.reserve(source.text.size() + content.size() / 8 + 64);
    out += QString(eol).repeated(leading_empties);
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        const Piece &piece = pieces[p];
        TkqMarkdownSourceBlock made;
        made.start = out.size();
        made.first_line = piece.first;
        made.line_count = piece.count;
        made.gap_lines = piece.empties;
        const bool last = p + 1 == pieces.size();
        if (piece.block >= 0) {
            const TkqMarkdownSourceBlock &block = source.blocks[piece.block];
            out += QStringView(source.text).sliced(block.start, block.content_end - block.start);
            if (!out.endsWith(u'\n') && !out.endsWith(u'\r') && (!last || piece.empties > 0))
                out += eol;
            made.content_end = out.size();
            // The blank lines as they were, when the same ones follow.
            const bool same_next =
                last ? piece.block == source.blocks.size() - 1 : pieces[p + 1].block == piece.block + 1;
            if (same_next && piece.empties == block.gap_lines)
                out += QStringView(source.text).sliced(block.content_end, block.end - block.content_end);
            else if (!last)
                out += QString(eol).repeated(piece.empties + 1);
            else
                out += QString(eol).repeated(piece.empties);
        } else {
            QString rendered = render(new_lines.mid(piece.first, piece.count).join(u'\n'));
            while (rendered.endsWith(u'\n'))
                rendered.chop(1);
            out += with_eol(rendered) + eol;
            made.content_end = out.size();
            out += QString(eol).repeated(last ? piece.empties : piece.empties + 1);
        }
        made.end = out.size();
        next.blocks.append(made);
    }
    if (!next.blocks.isEmpty())
        next.blocks.first().start = 0;
    next.text = out;
    source = next;
    return out;
}

qsizetype markdown_raw_inline_at(const QString &text, qsizetype index)
{
    if (index >= text.size() || text[index] != u'<')
        return 0;
    static const QRegularExpression raw(QStringLiteral("<(?:[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>]*"
                                                       "|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9][A-Za-z0-9\\-.]*"
                                                       "|/?[A-Za-z][A-Za-z0-9\\-]*(?:\\s+[A-Za-z_:][A-Za-z0-9_.:\\-]*"
                                                       "(?:\\s*=\\s*(?:[^\\s\"'=<>`]+|'[^']*'|\"[^\"]*\"))?)*\\s*/?"
                                                       "|!--.*?--)>"));
    const QRegularExpressionMatch match =
        raw.match(text, index, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() ? match.capturedLength() : 0;
}
