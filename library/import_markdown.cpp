/*
 * Turns Markdown text, from a file or an AI answer, into the markup of one sheet. convert_lines
 * drives both cases: a first pass takes the footnote definitions out, then a loop over the lines
 * writes tables, code, spacing and text into a single string. Virtual-style hooks (begin, the two
 * mode questions, skip_line, skip_empty_line, convert_line) decide the details, and the AI
 * importer answers some of them differently. The code-block, fence and footnote members are shared
 * by these methods and hold only for one conversion, so convert_lines sets them up before any
 * helper runs and clears the footnote lists afterwards.
 */
#include "library/import_markdown.h"

#include "core/options.h"
#include "core/text_segmentation.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Marks a code line in the sheet text. The prefix is also read back: convert_lines looks for it to
// keep footnote references out of code and to see whether the last line written was code, so
// writer and tests must share this constant.
const QLatin1String kCodePrefix("`` ");

// Control characters count as blank along with the space, so tabs and stray CRs are trimmed too;
// wider Unicode spaces such as U+00A0 are not.
bool is_blank_char(QChar c)
{
    return c.unicode() <= 0x20;
}

QString left_trimmed(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && is_blank_char(text[i]))
        ++i;
    return text.mid(i);
}

QString right_trimmed(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && is_blank_char(text[n - 1]))
        --n;
    return text.left(n);
}

// Takes off one indent step without checking it: one tab, or else four characters whatever they
// are. The line must have passed is_indented first.
QString without_indent(const QString &line)
{
    return line.startsWith(QLatin1Char('\t')) ? line.mid(1) : line.mid(4);
}

// What a backslash escapes: ASCII punctuation; before anything else it is
// a plain character ("C:\dir").
bool escapable(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// The text between two indexes with every escaping "\" dropped.
QString unescaped(const QString &text, qsizetype from, qsizetype to)
{
    QString out;
    out.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        // A backslash that is the last character of the range has nothing to escape and stays.
        // Thus "a\*b" gives "a*b", while "C:\dir" is unchanged because "d" is not escapable.
        if (text[i] == QLatin1Char('\\') && i + 1 < to && escapable(text[i + 1]))
            ++i;
        out += text[i];
    }
    return out;
}

// For every "[" and "(" of a line, the index of its matching "]" or ")"
// (nesting counted, "\" escaping the next character), or -1. Found in one
// pass, so a line full of brackets costs no more than a plain one.
class BracketMatches
{
public:
    // Square and round brackets are kept on separate stacks and do not disturb each other: in
    // "[a(b]c)" the "[" at 0 matches 4 and the "(" at 2 matches 6. A closer with no opener waiting
    // is ignored, and an opener left on a stack at the end keeps its -1.
    explicit BracketMatches(const QString &text) : m_match(size_t(text.size()), -1)
    {
        std::vector<int> squares, rounds;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\\')) {
                // Steps over the escaped character, whatever it is. After a backslash at the very
                // end the index passes the size, which simply ends the loop.
                ++i;
            } else if (c == QLatin1Char('[')) {
                squares.push_back(int(i));
            } else if (c == QLatin1Char('(')) {
                rounds.push_back(int(i));
            } else if (c == QLatin1Char(']') && !squares.empty()) {
                m_match[size_t(squares.back())] = int(i);
                squares.pop_back();
            } else if (c == QLatin1Char(')') && !rounds.empty()) {
                m_match[size_t(rounds.back())] = int(i);
                rounds.pop_back();
            }
        }
    }
    // open must be an index inside the text given to the constructor, as there is no range check.
    // A position that holds no opening bracket also yields -1.
    qsizetype match(qsizetype open) const { return m_match[size_t(open)]; }

private:
    std::vector<int> m_match;
};

// The destination and title of a trimmed parenthesized text as written,
// escapes resolved; rest is what follows the destination, trimmed, and
// titled whether rest is nothing or exactly one title. False when there is
// no destination.
bool link_destination(const QString &text, QString &destination, QString &title, QString &rest, bool &titled)
{
    destination.clear();
    title.clear();
    rest.clear();
    titled = false;
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    qsizetype i = 0;
    // The angle form lets a destination contain blanks: '<a b.png> "t"' gives "a b.png" and leaves
    // '"t"' as rest. A second "<", a newline or the end of the text before ">" means there is no
    // destination.
    if (text[0] == QLatin1Char('<')) {
        for (i = 1; i < n && text[i] != QLatin1Char('>') && text[i] != QLatin1Char('<') && text[i] != QLatin1Char('\n');
             ++i) {
            if (text[i] == QLatin1Char('\\') && i + 1 < n && escapable(text[i + 1]))
                ++i;
            destination += text[i];
        }
        if (i >= n || text[i] != QLatin1Char('>')) {
            destination.clear();
            return false;
        }
        ++i;
    } else {
        // Depth counts the parentheses inside the destination. Blanks and quotes end it only at
        // depth 0, so "a_(b c).png" is read whole; a ")" at depth 0 ends it as well, which keeps
        // the depth from going negative.
        int depth = 0;
        for (; i < n; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\\') && i + 1 < n && escapable(text[i + 1])) {
                destination += text[++i];
                continue;
            }
            if (depth == 0 &&
                (is_blank_char(c) || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(')')))
                break;
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            destination += c;
        }
    }
    rest = trim_blanks_and_controls(text.mid(i));
    titled = rest.isEmpty();
    if (!rest.isEmpty()) {
        const QChar open = rest[0];
        if (open == QLatin1Char('"') || open == QLatin1Char('\'') || open == QLatin1Char('(')) {
            // A title in parentheses may hold nested pairs, which depth counts; a quoted one ends
            // at the first unescaped quote of its own kind.
            const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : open;
            int depth = 0;
            QString value;
            bool closed = false;
            for (qsizetype j = 1; j < rest.size(); ++j) {
                const QChar c = rest[j];
                if (c == QLatin1Char('\\') && j + 1 < rest.size() && escapable(rest[j + 1])) {
                    value += rest[++j];
                    continue;
                }
                // This test has to come before the depth is changed below, or the ")" that ends
                // the title would be counted as an inner one.
                if (c == close && depth == 0) {
                    closed = true;
                    // Text after the closing mark keeps the title but clears titled: for the rest
                    // '"t" x' the title closes at index 2 while the last index is 4. Callers judge
                    // by titled, not by whether title is filled.
                    titled = j == rest.size() - 1;
                    break;
                }
                if (open == QLatin1Char('(')) {
                    if (c == QLatin1Char('('))
                        ++depth;
                    else if (c == QLatin1Char(')'))
                        --depth;
                }
                value += c;
            }
            if (closed)
                title = trim_blanks_and_controls(value);
        }
    }
    // Trimming comes before the final test, so "<>" and "< >" count as having no destination.
    destination = trim_blanks_and_controls(destination);
    return !destination.isEmpty();
}

bool is_tag_name_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' || u == '-';
}

bool is_attribute_name_char(QChar c)
{
    return is_tag_name_char(c) || c == QLatin1Char('_');
}

// An HTML image tag starting at the "<" at pos: its first "src" value and
// the index after the tag. False when it is no image tag or has no source.
bool html_image_tag(const QString &text, qsizetype pos, QString &src, qsizetype &end)
{
    const qsizetype n = text.size();
    qsizetype i = pos + 1;
    // Comments, declarations, closing tags and processing instructions are turned away before a
    // name is looked for.
    if (i < n && (text[i] == QLatin1Char('!') || text[i] == QLatin1Char('/') || text[i] == QLatin1Char('?')))
        return false;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    const qsizetype name_start = i;
    while (i < n && is_tag_name_char(text[i]))
        ++i;
    if (QStringView(text).mid(name_start, i - name_start).compare(QLatin1String("img"), Qt::CaseInsensitive) != 0)
        return false;
    bool has_src = false;
    // Each pass either leaves the loop or consumes at least one attribute name character, so the
    // scan cannot stall. Reaching the end of the text before ">" means this is no tag, and the
    // caller then copies the "<" as text.
    while (true) {
        while (i < n && is_blank_char(text[i]))
            ++i;
        if (i >= n)
            return false;
        if (text[i] == QLatin1Char('>')) {
            end = i + 1;
            break;
        }
        if (text[i] == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('>')) {
            end = i + 2;
            break;
        }
        const qsizetype attr_start = i;
        while (i < n && is_attribute_name_char(text[i]))
            ++i;
        if (i == attr_start)
            return false;
        const QStringView name = QStringView(text).mid(attr_start, i - attr_start);
        // j looks ahead for "=" while i stays behind the name. Only a value moves i on, so an
        // attribute without one, such as "hidden", leaves the next attribute to the following
        // pass.
        qsizetype j = i;
        while (j < n && is_blank_char(text[j]))
            ++j;
        QString value;
        if (j < n && text[j] == QLatin1Char('=')) {
            ++j;
            while (j < n && is_blank_char(text[j]))
                ++j;
            if (j < n && (text[j] == QLatin1Char('"') || text[j] == QLatin1Char('\''))) {
                // A quoted value runs to the next quote of the same kind, so a ">" within it does
                // not end the tag.
                const qsizetype close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return false;
                value = text.mid(j + 1, close - j - 1);
                i = close + 1;
            } else {
                // An unquoted value stops at a blank, at ">" or at "/>", but not at a lone slash:
                // "src=a/b.png/>" gives "a/b.png".
                const qsizetype value_start = j;
                while (j < n && !is_blank_char(text[j]) && text[j] != QLatin1Char('>') &&
                       !(text[j] == QLatin1Char('/') && j + 1 < n && text[j + 1] == QLatin1Char('>')))
                    ++j;
                value = text.mid(value_start, j - value_start);
                i = j;
            }
        }
        if (!has_src && name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0) {
            has_src = true;
            src = value;
        }
    }
    if (!has_src)
        return false;
    // Angle brackets around the address inside the attribute, as in Markdown destinations, are
    // taken off; the length test keeps a lone "<" or ">" from being cut.
    if (src.size() >= 2 && src.startsWith(QLatin1Char('<')) && src.endsWith(QLatin1Char('>')))
        src = src.mid(1, src.size() - 2);
    return true;
}

// A footnote definition: not indented, "[^" ID "]:" TEXT.
bool footnote_definition(const QString &line, QString &id, QString &text)
{
    if (is_indented(line))
        return false;
    const QString trimmed = left_trimmed(line);
    if (!starts_with_latin1(trimmed, QLatin1String("[^")))
        return false;
    const qsizetype close = trimmed.indexOf(QLatin1String("]:"));
    // The ID needs at least one character: in "[^1]: text" the "]:" is at 3 and the ID is "1",
    // while in "[^]:" it is at 2 and the line is ordinary text.
    if (close < 3)
        return false;
    id = trimmed.mid(2, close - 2);
    text = left_trimmed(trimmed.mid(close + 2));
    return true;
}

// The leading tabs and blanks of a line.
int leading_blanks(const QString &text)
{
    // A tab counts as one, the same as a blank. BulletLevels works with this count, not with
    // screen columns.
    int c = 0;
    while (c < text.size() && (text[c] == QLatin1Char(' ') || text[c] == QLatin1Char('\t')))
        ++c;
    return c;
}

bool is_bullet_start(const QString &text)
{
    return starts_with_latin1(text, QLatin1String("- ")) || starts_with_latin1(text, QLatin1String("+ ")) ||
           starts_with_latin1(text, QLatin1String("* ")) || text.startsWith(QStringView(u"\u2022 "));
}

// Nesting levels of bullet items from their indentation: a deeper item is
// one level down, a shallower one goes back by as many steps as the first
// nesting step fits into the difference.
struct BulletLevels {
    // Starting at -1 makes any first item deeper than what came before, so it gets level 0 however
    // far it is indented.
    int prev_indent = -1;
    int prev_level = -1;
    int step = -1;

    // Must be called once per bullet item in order, as each answer builds on the previous item.
    // Indents 0, 2, 4, 0 give levels 0, 1, 2, 0: the second item sets step to 2, and the last goes
    // back (4 - 0) / 2 = 2 levels.
    int level_of(int c)
    {
        int level;
        if (c > prev_indent) {
            level = prev_level + 1;
            // Only a real nesting step is recorded. The first item has level 0 and would otherwise
            // measure its distance from the -1 start value.
            if (step == -1 && level > 0)
                step = c - prev_indent;
        } else if (c < prev_indent) {
            // A shallower item goes back at least one level even when the difference is less than
            // a step. Without a known step there has been no nesting, and the clamp below turns
            // the result into 0.
            level = step > 0 ? prev_level - std::max(1, (prev_indent - c) / step) : prev_level - 1;
        } else {
            level = prev_level;
        }
        level = std::max(level, 0);
        prev_indent = c;
        prev_level = level;
        return level;
    }
    // Ends a list but keeps the learned step, so the next list starts at level 0 and still
    // measures its way back with the same step.
    void reset_position()
    {
        prev_indent = -1;
        prev_level = -1;
    }
    void reset()
    {
        reset_position();
        step = -1;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// TkqImportMarkdown

bool TkqImportMarkdown::do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                                  TkqStringArray &)
{
    TkqStringArray lines;
    if (!load_text_lines(filename, lines))
        return false;
    // Kept as a member because convert_inline, several calls further down, asks it whether
    // pictures are to be brought in.
    m_external_folder = external_folder;
    return convert_lines(lines, contents);
}

QString TkqImportMarkdown::image_reference(const QString &src)
{
    qsizetype from = 0, to = src.size();
    while (from < to && src[from] == QLatin1Char('"'))
        ++from;
    while (to > from && src[to - 1] == QLatin1Char('"'))
        --to;
    const QString source = src.mid(from, to - from);
    if (source.isEmpty())
        return QString();
    const QString show_size = option().show_image_size();
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        const QString file = download_image(source);
        if (file.isEmpty())
            return QString();
        const QString payload = add_image_payload(file, show_size);
        // The downloaded file belongs to this method and goes away whether or not the store took
        // the picture, so it has to follow add_image_payload.
        QFile::remove(file);
        return payload;
    }
    const QString file = confined_source_file(m_src_directory + source);
    return file.isEmpty() ? QString() : add_image_payload(file, show_size);
}

// convert_lines calls this with the whole text before it asks for either mode, so an override can
// settle its answers from the text. Plain Markdown needs no such look ahead.
void TkqImportMarkdown::begin(const QString &) {}

bool TkqImportMarkdown::skip_line(const QString &, int)
{
    return false;
}

// convert_lines also calls this with both values merely to learn the spacing rule, before any line
// is read. An override should therefore answer from its argument and settings, not count calls.
bool TkqImportMarkdown::skip_empty_line(bool previous_was_empty)
{
    // In Markdown one blank line only separates two blocks; each further
    // one is an empty line of the sheet. So the program's own Markdown
    // export, which puts a blank line after every block, reads back as the
    // sheet it came from.
    return !previous_was_empty;
}

// False lets each "```" line open or close a fence on its own; true hands whole blocks to
// service_markdown_code_range instead.
bool TkqImportMarkdown::service_code_mode() const
{
    return false;
}

// True makes convert_lines measure runs of blank lines and write them as spacing, in place of
// asking skip_empty_line about each.
bool TkqImportMarkdown::blank_line_mode() const
{
    return false;
}

// Four leading blanks mean code only after an empty line or while a code block is already running;
// otherwise such a line is a wrapped or nested text line. The caller passes '' as previous_line
// for the first line, so a text may open with code. m_in_codeblock carries the state to the next
// call, hence lines must come in order.
QString TkqImportMarkdown::convert_line(const QString &line, const QString &previous_line, bool escape)
{
    // Inside a fence the line is code as it stands: its indentation is the
    // code's own.
    if (!m_in_fence && starts_with_latin1(line, QLatin1String("    ")) &&
        (m_in_codeblock || trim_blanks_and_controls(previous_line).isEmpty())) {
        m_in_codeblock = true;
        return kCodePrefix + line.mid(4);
    }
    m_in_codeblock = false;
    // Escaping comes first, since the markup convert_inline writes must not be escaped in turn.
    return convert_inline(escape ? TkqMarkdownUtils::escape_text(line, true) : line);
}

QString TkqImportMarkdown::convert_inline(const QString &text)
{
    const qsizetype n = text.size();
    // Pictures, links and tags all need one of these two characters, so ordinary lines leave here
    // without a bracket table being built.
    if (!text.contains(QLatin1Char('[')) && !text.contains(QLatin1Char('<')))
        return text;
    const BracketMatches matches(text);
    // The parenthesized text after the "]" at close, as written, and the
    // index after its ")"; false when none follows.
    auto parenthesized = [&](qsizetype close, QString &inner, qsizetype &end) {
        qsizetype j = close + 1;
        while (j < n && is_blank_char(text[j]))
            ++j;
        if (j >= n || text[j] != QLatin1Char('('))
            return false;
        // The matching ")" is used rather than the next one, so a destination such as "a_(b).png"
        // stays whole.
        const qsizetype paren_end = matches.match(j);
        if (paren_end < 0)
            return false;
        inner = trim_blanks_and_controls(text.mid(j + 1, paren_end - j - 1));
        end = paren_end + 1;
        return true;
    };

    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // Up to the next "!", "<" or "[" the text is copied as it stands.
        qsizetype plain_end = i;
        while (plain_end < n && text[plain_end] != QLatin1Char('!') && text[plain_end] != QLatin1Char('<') &&
               text[plain_end] != QLatin1Char('['))
            ++plain_end;
        if (plain_end > i) {
            out += QStringView(text).sliced(i, plain_end - i);
            i = plain_end;
            continue;
        }
        const QChar c = text[i];
        if (c == QLatin1Char('!') && i + 1 < n && text[i + 1] == QLatin1Char('[')) {
            const qsizetype close = matches.match(i + 1);
            QString inner;
            qsizetype end = 0;
            if (close >= 0 && parenthesized(close, inner, end)) {
                QString destination, title, rest;
                bool found = true;
                bool titled = false;
                // An inner text without blanks, quotes or a leading "<" cannot hold a title, so
                // all of it is the destination and needs no parsing.
                const bool plain = !inner.isEmpty() && !inner.startsWith(QLatin1Char('<')) &&
                                   std::none_of(inner.begin(), inner.end(), [](QChar ch) {
                                       return is_blank_char(ch) || ch == QLatin1Char('"') || ch == QLatin1Char('\'');
                                   });
                if (plain) {
                    destination = unescaped(inner, 0, inner.size());
                } else if (link_destination(inner, destination, title, rest, titled)) {
                    // Anything after the destination that is no title makes
                    // the whole text a path with blanks.
                    if (!titled)
                        destination = unescaped(inner, 0, inner.size());
                } else {
                    // With no destination, as in "![a]()", the "!" is copied as text and the "["
                    // is looked at again in the next round.
                    found = false;
                }
                if (found) {
                    // With an external folder set, no picture is read or fetched here; the
                    // reference is still consumed and leaves no text in the sheet.
                    if (m_external_folder.isEmpty()) {
                        // The alt text stands in m_image_alt only while image_reference runs for
                        // this picture. It is cleared straight after, so that a later HTML tag
                        // does not carry the text of an earlier picture.
                        m_image_alt = text.mid(i + 2, close - i - 2);
                        const QString payload = image_reference(destination);
                        m_image_alt.clear();
                        if (!payload.isEmpty())
                            out += IMAGE_PREFIX + payload + QLatin1Char(']');
                    }
                    // The whole reference is passed over even when the payload came back empty, so
                    // a picture that failed to load does not leave its Markdown behind.
                    i = end;
                    continue;
                }
            }
        } else if (c == QLatin1Char('<')) {
            QString src;
            qsizetype end = 0;
            if (html_image_tag(text, i, src, end)) {
                if (m_external_folder.isEmpty()) {
                    const QString payload = image_reference(src);
                    if (!payload.isEmpty())
                        out += IMAGE_PREFIX + payload + QLatin1Char(']');
                }
                i = end;
                continue;
            }
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = matches.match(i);
            QString inner;
            qsizetype end = 0;
            QString destination, title, rest;
            bool titled = false;
            // A picture inside a link (a badge) is read as the picture
            // between the link's text: a link object holds no picture.
            const bool holds_picture =
                close > i + 2 && text[i + 1] == QLatin1Char('!') && text[i + 2] == QLatin1Char('[');
            // For a badge this stays false: the outer "[" is copied, and the "!" after it is then
            // handled by the picture branch.
            const bool bracketed = !holds_picture && close >= 0 && parenthesized(close, inner, end);
            // Anything after the destination but one title makes it no link.
            if (bracketed && link_destination(inner, destination, title, rest, titled) && titled) {
                // The link text is taken from the escaped line, so its backslashes have to go
                // before it is compared with the destination or put into the markup.
                const QString link_text = unescaped(text, i + 1, close);
                // An address shown as itself ("[x](x)", "[me@x.org](mailto:me@x.org)") is the
                // address the sheet recognises in running text, not a link object.
                const bool bare =
                    title.isEmpty() && !link_text.contains(QLatin1Char(' ')) &&
                    (((link_text.startsWith(QLatin1String("http://")) ||
                       link_text.startsWith(QLatin1String("https://"))) &&
                      destination == link_text) ||
                     (link_text.contains(QLatin1Char('@')) && destination == QLatin1String("mailto:") + link_text));
                out += bare ? link_text : link_markup(link_text, destination, title);
                i = end;
                continue;
            }
            // No link here: escaped, the sheet does not read one either,
            // nor does a Markdown reader once "<" and ">" are escaped.
            if (bracketed && !inner.isEmpty())
                out += QLatin1Char('\\');
        }
        // A character that opened nothing is copied alone and the scan resumes right behind it, so
        // what stands inside the brackets is still converted. "[a](b c)" has "c" left over after
        // its destination and comes out as "\[a](b c)".
        out += c;
        ++i;
    }
    return out;
}

// Next_index means different things in the two modes: behind the whole block in service mode, just
// behind the marker line otherwise. In plain mode the caller has to keep track itself of whether
// it is inside a fence.
bool TkqImportMarkdown::is_fence_at(const TkqStringArray &lines, int index, int &next_index) const
{
    if (service_code_mode()) {
        int body_count, indent;
        QString language;
        return TkqMarkdownUtils::service_markdown_code_range(lines, index, next_index, body_count, indent, language);
    }
    next_index = index + 1;
    return trim_blanks_and_controls(lines[index]).startsWith(QLatin1String("```"));
}

// Runs before the lines are converted, so a reference may stand above its definition. Each line
// taken is flagged in m_footnote_skip_lines, which must already have one entry per line, and the
// main loop then passes over it.
void TkqImportMarkdown::collect_footnotes(const TkqStringArray &lines)
{
    const int n = int(lines.size());
    const bool blank_mode = blank_line_mode();
    const bool service = service_code_mode();
    auto is_empty = [&](const QString &line) {
        return line.isEmpty() || (blank_mode && TkqMarkdownUtils::service_markdown_blank_line(line));
    };
    bool in_fence = false;
    int i = 0;
    while (i < n) {
        int next_index;
        if (is_fence_at(lines, i, next_index)) {
            // The block is jumped as a whole, its body included; the maximum guarantees progress
            // of at least one line.
            if (service)
                i = std::max(next_index, i + 1);
            else {
                in_fence = !in_fence;
                ++i;
            }
            continue;
        }
        QString id, first;
        if (in_fence || !footnote_definition(lines[i], id, first)) {
            ++i;
            continue;
        }
        QStringList text_lines{first};
        m_footnote_skip_lines[i] = true;
        int k = i + 1;
        // Indented lines continue the definition, and an empty line does so only when an indented
        // one follows. For "[^1]: a", "", "    b" the text lines are "a", "" and "b", and all
        // three source lines are flagged. A fence or another definition ends it even when indented
        // lines come later.
        for (; k < n; ++k) {
            const QString &line = lines[k];
            QString other_id, other_text;
            int fence_end;
            if (is_fence_at(lines, k, fence_end) || footnote_definition(line, other_id, other_text))
                break;
            if (is_empty(line)) {
                if (k + 1 >= n || !is_indented(lines[k + 1]))
                    break;
                text_lines.append(QString());
            } else if (is_indented(line)) {
                text_lines.append(without_indent(line));
            } else {
                break;
            }
            m_footnote_skip_lines[k] = true;
        }
        const QString text = convert_footnote_text(text_lines);
        const auto found = m_footnote_index.constFind(id);
        // A repeated ID keeps its first position but takes the later text, so the index stays
        // valid for the lists that run parallel to it.
        if (found != m_footnote_index.constEnd()) {
            m_footnote_texts[*found] = text;
        } else {
            m_footnote_index.insert(id, int(m_footnote_ids.size()));
            m_footnote_ids.append(id);
            m_footnote_texts.append(text);
        }
        // k is the first line not taken. It is examined afresh because it may itself open a fence
        // or another definition.
        i = k;
    }
}

QString TkqImportMarkdown::convert_footnote_text(const QStringList &text_lines)
{
    // The footnote's lines go through convert_line, which changes this state; it is put back at
    // the end so the footnote does not affect the text around it.
    const bool saved_in_codeblock = m_in_codeblock;
    const bool blank_mode = blank_line_mode();
    QString text;
    QString previous;
    bool any = false;
    int blank_run = 0;
    for (const QString &line : text_lines) {
        // In this mode blank lines are only counted, and a run of k adds k - 1 empty lines: "a",
        // "", "", "b" becomes "a", one empty line, "b". Blanks before the first or after the last
        // text add nothing.
        if (blank_mode && TkqMarkdownUtils::service_markdown_blank_line(line)) {
            ++blank_run;
            previous = line;
            continue;
        }
        const QString converted = convert_line(line, previous, true);
        if (any) {
            text += QLatin1Char('\n');
            if (blank_run > 1)
                text += QString(blank_run - 1, QLatin1Char('\n'));
        }
        text += converted;
        any = true;
        blank_run = 0;
        previous = line;
    }
    m_in_codeblock = saved_in_codeblock;
    return text;
}

// Expects m_footnote_markups to be filled, in the same order as the IDs. It runs on a line that is
// already converted, so it has to step around the objects convert_inline wrote. In "See [^1]." the
// "[" is at 4 and the "]" at 7, which gives the ID "1"; an unknown ID stays as typed.
QString TkqImportMarkdown::replace_footnote_refs(const QString &line) const
{
    if (m_footnote_ids.isEmpty() || !line.contains(QLatin1String("[^")))
        return line;
    const qsizetype n = line.size();
    QString out;
    out.reserve(n);
    // The first "]" at or after an index, kept while the scan is behind it.
    qsizetype cached_close = -1;
    bool none_left = false;
    // Since the scan only moves forward, a remembered "]" stays good until it is passed. Together
    // with none_left this avoids searching the rest of the line again for each "[^".
    auto close_from = [&](qsizetype from) -> qsizetype {
        if (none_left)
            return -1;
        if (cached_close < from) {
            cached_close = line.indexOf(QLatin1Char(']'), from);
            if (cached_close < 0) {
                none_left = true;
                return -1;
            }
        }
        return cached_close;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = line[i];
        // Picture markup is copied unread up to its first "]", so a "[^" within it is not
        // replaced. With no "]" left, the rest of the line is copied.
        if (c == QLatin1Char('!') && i + 1 < n && line[i + 1] == QLatin1Char('[')) {
            const qsizetype close = close_from(i + 2);
            const qsizetype end = close < 0 ? n : close + 1;
            out += QStringView(line).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('[') && i + 1 < n && line[i + 1] == QLatin1Char('^') &&
            (i == 0 || line[i - 1] != QLatin1Char('\\'))) {
            const qsizetype close = close_from(i + 2);
            // Covers two cases at once: no closing bracket (-1) and an empty ID.
            if (close > i + 2) {
                const auto found = m_footnote_index.constFind(line.mid(i + 2, close - i - 2));
                if (found != m_footnote_index.constEnd()) {
                    out += m_footnote_markups[*found];
                    i = close + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// The order of the cases in the loop matters: footnote lines first, then an open table, a new
// table, code blocks, blank lines and last plain text, each case ending its round once it has used
// the line. Lines are joined by writing "\n" before a line rather than after it, so out normally
// has no trailing newline. On failure contents is left untouched.
bool TkqImportMarkdown::convert_lines(const TkqStringArray &lines, TkqStringArray &contents)
{
    QString whole;
    qsizetype whole_size = 0;
    // Two more per line for the CR LF that is put back below, so that begin sees the text whole
    // again.
    for (const QString &line : lines)
        whole_size += line.size() + 2;
    whole.reserve(whole_size);
    for (const QString &line : lines) {
        whole += line;
        whole += QLatin1String("\r\n");
    }
    begin(whole);
    whole.clear();

    const int n = int(lines.size());
    const bool service = service_code_mode();
    const bool blank_mode = blank_line_mode();
    m_in_codeblock = false;
    m_in_fence = false;
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_index.clear();
    // One flag per source line, set up here because collect_footnotes writes into it by line
    // index.
    m_footnote_skip_lines = QList<bool>(n, false);
    collect_footnotes(lines);
    // Built only once all definitions are known, since a repeated ID may still have replaced an
    // earlier text.
    m_footnote_markups.clear();
    for (const QString &text : std::as_const(m_footnote_texts))
        m_footnote_markups.append(footnote_markup(text));

    QString out;
    out.reserve(whole_size); // the sheet text is about as long as its source
    bool in_fence = false;
    bool previous_empty = false;
    std::unique_ptr<TkqTable> table;
    BulletLevels bullets;
    // Follows the order used for text lines: escape first, then put the footnotes in, so their
    // markup is not escaped.
    auto convert_cell = [this](const QString &cell) {
        return replace_footnote_refs(TkqMarkdownUtils::escape_text(cell, true));
    };
    // Where a blank line only separates blocks, the table is a line like
    // any other: the blank lines around it say what lies between.
    const bool separating = blank_mode || (skip_empty_line(false) && !skip_empty_line(true));
    // Without separating blank lines the table is set off by empty lines itself: after "a" it
    // writes "\n", the table and "\n", and the next line's own "\n" completes the gap. The "\n\n"
    // test avoids a second empty line where one is already there. With separating blank lines a
    // single "\n" is enough.
    auto write_table = [&] {
        if (table->row_count() == 0)
            table->add_row(); // an empty header row alone stays a table
        if (!out.isEmpty() && (separating || !out.endsWith(QLatin1String("\n\n"))))
            out += QLatin1Char('\n');
        out += TABLE_PREFIX + table->get_table_text() + QLatin1Char(']');
        if (!separating)
            out += QLatin1Char('\n');
        table.reset();
    };
    auto last_line_is_code = [&] {
        // On a one-line text lastIndexOf gives -1, and the added 1 makes the start 0.
        const qsizetype start = out.lastIndexOf(QLatin1Char('\n')) + 1;
        return QStringView(out).mid(start).startsWith(kCodePrefix);
    };
    auto is_blank_line = [&](int index) { return TkqMarkdownUtils::service_markdown_blank_line(lines[index]); };
    bool ok = true;

    int i = 0;
    while (i < n) {
        if (!report_lines(i, n)) {
            // Leaves the loop instead of returning, so the clean-up below still runs after a
            // cancelled import.
            ok = false;
            break;
        }
        if (m_footnote_skip_lines[i]) {
            // A definition leaves no line of its own but ends a run of empty
            // lines as the text line it was would: the blank line after it
            // separates, and adds no empty line.
            previous_empty = false;
            ++i;
            continue;
        }
        const QString &line = lines[i];
        const QString trimmed = trim_blanks_and_controls(line);
        const QString next = i + 1 < n ? lines[i + 1] : QString();
        const QString previous = i > 0 ? lines[i - 1] : QString();

        // Tables; the lines of a fenced block stay code.
        if (table) {
            TkqStringArray cells;
            // The header case below moves on by only one line, so the separator row under the
            // header arrives here and is dropped.
            if (TkqMarkdownUtils::is_table_header_separator(trimmed)) {
                ++i;
                continue;
            }
            if (TkqMarkdownUtils::is_table_row(trimmed, cells)) {
                add_table_row(*table, cells, convert_cell);
                previous_empty = false;
                ++i;
                continue;
            }
            // The first line that is no row closes the table and is then handled below like any
            // other line; it may even be the header of the next table.
            write_table();
        }
        int col_count = 0;
        TkqStringArray headers;
        if (!in_fence && TkqMarkdownUtils::is_table_header(trimmed, next, col_count, headers)) {
            table = std::make_unique<TkqTable>();
            // Only the columns are fixed now; rows are added one at a time as their lines come by.
            table->set_size(0, col_count);
            // A header row of nothing but empty cells is how Markdown writes
            // a table without one (the program's own export does so).
            const bool no_header = !blank_mode && std::all_of(headers.begin(), headers.end(), [](const QString &h) {
                return trim_blanks_and_controls(h).isEmpty();
            });
            table->set_has_row_header(!no_header);
            if (!no_header)
                add_table_row(*table, headers, convert_cell);
            previous_empty = false;
            ++i;
            continue;
        }

        // Service code blocks.
        int next_index = 0, body_count = 0, indent = 0;
        QString language;
        if (service &&
            TkqMarkdownUtils::service_markdown_code_range(lines, i, next_index, body_count, indent, language)) {
            // A block in a language the program does not know makes the whole conversion fail, so
            // nothing of the text is imported.
            if (!language.isEmpty() && !TkqMarkdownUtils::is_service_code_language(language)) {
                ok = false;
                break;
            }
            if (!out.isEmpty()) {
                // Has to be read before the newline is added, after which the last line would be
                // an empty one.
                const bool last_was_code = last_line_is_code();
                out += QLatin1Char('\n');
                // Adds an empty line so that two code blocks do not run into one in blank-line
                // mode, and otherwise where a block without a language follows directly on text.
                if ((blank_mode && last_was_code && !out.endsWith(QLatin1String("\n\n"))) ||
                    (!blank_mode && language.isEmpty() && i > 0 && !trim_blanks_and_controls(previous).isEmpty()))
                    out += QLatin1Char('\n');
            }
            if (!language.isEmpty())
                out += QLatin1String("%% ::") + language + QLatin1String("::\n");
            // An empty block still gets one code line, holding the prefix alone, so it does not
            // vanish from the sheet.
            const int count = std::max(body_count, 1);
            for (int k = 0; k < count; ++k) {
                if (k > 0)
                    out += QLatin1Char('\n');
                out += kCodePrefix;
                if (k < body_count)
                    out += TkqMarkdownUtils::service_markdown_code_line(lines[i + 1 + k], indent);
            }
            // Here the learned step is dropped as well: a list after the block measures its
            // nesting anew.
            bullets.reset();
            m_in_codeblock = false;
            previous_empty = false;
            i = std::max(next_index, i + 1);
            continue;
        }

        // Plain fences: the info string becomes a comment-block line.
        if (!service && starts_with_latin1(trimmed, QLatin1String("```"))) {
            in_fence = !in_fence;
            // The member mirrors the local flag for convert_line, which must not take indented
            // lines inside a fence for an indented code block.
            m_in_fence = in_fence;
            // A bare "```" leaves no line in the sheet; "```cpp" leaves "%% cpp".
            if (trimmed.size() > 3) {
                if (!out.isEmpty())
                    out += QLatin1Char('\n');
                out += QLatin1String("%% ") + trimmed.mid(3);
            }
            ++i;
            continue;
        }

        // Blank lines kept as spacing.
        if (blank_mode && TkqMarkdownUtils::service_markdown_blank_line(line)) {
            int spaces = 0;
            while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
                ++spaces;
            const bool code_indent = spaces >= 4 || (spaces < line.size() && line[spaces] == QLatin1Char('\t'));
            // A blank line that carries the code's indentation is a line of the running code
            // block, not spacing.
            if (m_in_codeblock && code_indent) {
                out += QLatin1Char('\n') + kCodePrefix + TkqMarkdownUtils::service_markdown_code_line(line, 4);
                ++i;
                continue;
            }
            // The run reaches across footnote definitions, since these leave no line behind and
            // the blanks on both sides meet in the sheet.
            int j = i + 1;
            while (j < n && (is_blank_line(j) || m_footnote_skip_lines[j]))
                ++j;
            // The longest unbroken run counts, not the sum: two blanks, a definition and one blank
            // give 2, thus one empty line.
            int longest = 0, run = 0;
            for (int k = i; k < j; ++k) {
                if (m_footnote_skip_lines[k]) {
                    run = 0;
                    continue;
                }
                longest = std::max(longest, ++run);
            }
            // Blank lines before the first output or after the last line add nothing.
            if (!out.isEmpty() && j < n) {
                const bool next_is_code = starts_with_latin1(lines[j], QLatin1String("    "));
                // Between two indented code lines the blanks belong to the code, so each one is
                // written as a code line.
                if (m_in_codeblock && next_is_code) {
                    for (int k = i; k < j; ++k) {
                        if (!m_footnote_skip_lines[k])
                            out += QLatin1Char('\n') + kCodePrefix +
                                   TkqMarkdownUtils::service_markdown_code_line(lines[k], 4);
                    }
                } else {
                    // One blank line merely separates, so a run of 3 writes 2 empty lines; the
                    // "\n" that starts the next line is added there, not here.
                    int count = std::max(longest - 1, 0);
                    // Code after a block that has already ended needs at least one empty line
                    // between, or the two would read as one block.
                    if (next_is_code && last_line_is_code())
                        count = std::max(count, 1);
                    out += QString(count, QLatin1Char('\n'));
                    m_in_codeblock = false;
                }
            }
            previous_empty = true;
            i = j;
            continue;
        }

        // Every other line.
        // Inside a fence an empty line is a line of the code.
        if (trimmed.isEmpty() && !in_fence && skip_empty_line(previous_empty)) {
            previous_empty = true;
            ++i;
            continue;
        }
        // A kept empty line counts as well, which lets skip_empty_line tell the first of a run
        // from the others.
        previous_empty = trimmed.isEmpty();
        if (skip_line(line, n)) {
            m_in_codeblock = false;
            ++i;
            continue;
        }
        QString converted = convert_line(line, previous, !in_fence);
        // Code keeps a "[^1]" as written.
        if (!in_fence && !converted.startsWith(kCodePrefix))
            converted = replace_footnote_refs(converted);
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        if (in_fence) {
            out += kCodePrefix + converted;
            bullets.reset_position();
        } else {
            // Measured after conversion because that is the text being written. A bullet's own
            // indentation is then replaced by one tab per level: "  - x" below "- y" becomes a tab
            // and "- x".
            const int c = leading_blanks(converted);
            const QString item = strip_control_chars(converted.mid(c));
            if (is_bullet_start(item)) {
                out += QString(bullets.level_of(c), QLatin1Char('\t')) + item;
            } else {
                out += converted;
                // A text line ends the list, and so does an empty line that is kept; one that was
                // skipped never gets here, so a list goes on across it.
                bullets.reset_position();
            }
        }
        ++i;
    }
    // A table still open at the end of the text has had no following line to close it.
    if (ok && table)
        write_table();

    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_index.clear();
    m_footnote_markups.clear();
    m_footnote_skip_lines.clear();
    m_in_fence = false;
    if (!ok)
        return false;
    // A text that yields nothing adds no sheet, yet the import counts as successful.
    if (!out.isEmpty())
        contents.append(out);
    return true;
}

// ---------------------------------------------------------------------------
// TkqImportAI

TkqImportAI::TkqImportAI(const QString &text, const QString &ai_type) : m_ai_type(ai_type), m_text(text) {}

// The text comes from the constructor, so no file is read or decoded and the file name and folder
// are ignored.
bool TkqImportAI::do_import(const QString &, const QString &, TkqStringArray &contents, TkqStringArray &)
{
    return convert_lines(split_text_lines(m_text), contents);
}

// Checked for each line that reaches it, not just the first. An answer of a single line is kept
// even when it starts this way, as skipping it would leave nothing.
bool TkqImportAI::skip_line(const QString &line, int line_count)
{
    // Answer preambles ("Here is ...", "Sure") are no part of the result.
    return line_count > 1 &&
           (line.startsWith(QString::fromUtf8("以下是")) || line.startsWith(QString::fromUtf8("好的")));
}

bool TkqImportAI::skip_empty_line(bool)
{
    // Writing keeps its paragraph spacing; every other answer is a list.
    const bool writing = m_ai_type == QLatin1String("gen_article") || m_ai_type == QLatin1String("expand") ||
                         m_ai_type == QLatin1String("extend") || m_ai_type.startsWith(QLatin1String("translate")) ||
                         m_ai_type.startsWith(QLatin1String("change_style")) ||
                         m_ai_type.startsWith(QLatin1String("polish"));
    // The argument is ignored, so the spacing probe in convert_lines comes out false and tables
    // get their own empty lines, unless blank_line_mode asks otherwise.
    return !writing;
}

// Takes the place of the Markdown conversion entirely: convert_inline is not called, and four
// leading blanks do not make code. Numbered items become "- " items, so convert_lines then sees
// them as bullets.
QString TkqImportAI::convert_line(const QString &line, const QString &, bool escape)
{
    // A line that already holds picture markup goes through as it is, because escaping would spoil
    // the object.
    if (line.startsWith(IMAGE_PREFIX))
        return line;
    const QString text = escape ? TkqMarkdownUtils::escape_text(line, true) : line;
    int level = 0, number = -1;
    if (TkqMarkdownUtils::is_ordered_list(text, level, number) && number >= 1) {
        // Only the item's text is wanted; one that already begins with a bullet is returned as it
        // is, so it does not get two markers.
        const QString item = TkqMarkdownUtils::ordered_list_text(text);
        if (item.startsWith(QLatin1String("- ")) || item.startsWith(QLatin1String("+ ")) ||
            item.startsWith(QLatin1String("* ")))
            return item;
        return QLatin1String("- ") + item;
    }
    if (m_ai_type == QLatin1String("ext_node"))
        return TkqMarkdownUtils::unorder_list_text(text);
    return right_trimmed(text);
}
