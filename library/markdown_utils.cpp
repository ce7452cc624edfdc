/*
 * Cuts one line of sheet text into formatted items and tells lines apart by their paragraph
 * prefix. process_line_text takes the style ranges that scan_line finds, puts them in order and
 * walks them from left to right, so that text between marks gets an item too and nested marks take
 * on the comment or strike-out state around them. The line tests wrap the shared parsers
 * heading_level_of, bullet_level_of and ordered_number_of, and the text functions use the same
 * parsers to drop a prefix. Nothing is kept between calls: results go to the return value or the
 * caller's reference arguments.
 */
#include "library/markdown_utils.h"

#include "core/text_segmentation.h"
#include "library/sheet_text.h"

namespace {

QString format_name(int style)
{
    switch (style) {
    case STYLE_NORMAL:
        return QStringLiteral("normal");
    case STYLE_BOLD:
        return QStringLiteral("bold");
    case STYLE_BOLD_FLAG:
        return QStringLiteral("boldflag");
    case STYLE_ITALIC:
        return QStringLiteral("italic");
    case STYLE_ITALIC_FLAG:
        return QStringLiteral("italicflag");
    case STYLE_CODE:
        return QStringLiteral("code");
    case STYLE_CODE_FLAG:
        return QStringLiteral("codeflag");
    case STYLE_COMMENT:
        return QStringLiteral("comment");
    case STYLE_COMMENT_FLAG:
        return QStringLiteral("commentflag");
    case STYLE_DELETE:
        return QStringLiteral("delete");
    case STYLE_DELETE_FLAG:
        return QStringLiteral("deleteflag");
    case STYLE_MARKED:
        return QStringLiteral("marked");
    case STYLE_MARKED_FLAG:
        return QStringLiteral("markedflag");
    case STYLE_URL:
        return QStringLiteral("url");
    case STYLE_ESCAPE_FLAG:
        return QStringLiteral("escapeflag");
    case OBJECT_IMAGE:
        return QStringLiteral("image");
    case OBJECT_LINK:
        return QStringLiteral("link");
    case OBJECT_FOOTNOTE:
        return QStringLiteral("footnote");
    case OBJECT_TABLE:
        return QStringLiteral("table");
    case OBJECT_AI_THINKING:
        return QStringLiteral("ai_thinking");
    case OBJECT_AI_CONFIRM:
        return QStringLiteral("ai_confirm");
    default:
        // A style without a name here gives an empty format, which sets neither flag in text_item.
        return QString();
    }
}

TkqMarkdownTextItem text_item(const QString &line, int start, int end, const QString &format)
{
    TkqMarkdownTextItem item;
    item.format = format;
    // The whole name is compared, so the marks themselves ("deleteflag", "commentflag") set
    // neither flag here.
    item.delete_ = format == QLatin1String("delete");
    item.comment = format == QLatin1String("comment");
    // The length is held at 0 or above because QString::mid takes -1 as "up to the end" and would
    // return the rest of the line.
    item.text = line.mid(start, std::max(end - start, 0));
    return item;
}

// Needs a range with att set, as object styles carry it; att is read for every style passed in.
TkqMarkdownTextItem object_item(const TkqStyleRange &r)
{
    TkqMarkdownTextItem item;
    item.format = format_name(r.style);
    const TkqAttachmentItemStyle &att = *r.att;
    item.att_full_flag_text = att.text;
    switch (r.style) {
    case OBJECT_IMAGE:
        // Key "k1", name "cat.png" and size "40" give "k1?cat.png?40".
        item.text = att.key + QLatin1Char('?') + att.original_name + QLatin1Char('?') + att.show_size;
        break;
    case OBJECT_FOOTNOTE:
        item.text = att.key;
        break;
    case OBJECT_AI_CONFIRM:
        item.text = att.original_name;
        break;
    default:
        item.text = att.text;
        break;
    }
    return item;
}

bool starts_with(const QString &text, const char *prefix)
{
    return starts_with_latin1(text, QLatin1String(prefix));
}

} // namespace

int TkqMarkdownUtils::process_line_text(const QString &text, bool skip_markup, TkqMarkdownTextItems &list)
{
    if (text.isEmpty())
        return int(list.size());
    // Without a mark or object character the scan would read nothing: the
    // whole line is one plain item, sharing the line's text.
    if (skip_markup ? !contains_latin1(text, QLatin1String("![")) : is_plain_line(text)) {
        TkqMarkdownTextItem item;
        item.format = QStringLiteral("normal");
        item.text = text;
        list.append(std::move(item));
        return int(list.size());
    }
    QList<TkqStyleRange> ranges = scan_line(text, 0, skip_markup);
    order_ranges(ranges);
    // Each range adds at most one item for the gap before it and one for itself, and the line's
    // tail may add one more.
    list.reserve(list.size() + 2 * ranges.size() + 1);

    const int n = int(text.size());
    int cur = 0;
    // Formats of ranges that were cut short by a mark inside them, innermost last.
    QStringList enclosing;
    // A mark inside a comment or a strike-out is commented or struck too.
    auto append_inside = [&](TkqMarkdownTextItem item) {
        // The item's own flags are kept and those of the surrounding formats added, so bold text
        // inside a comment is both "bold" and a comment.
        for (const QString &outer : std::as_const(enclosing)) {
            item.comment = item.comment || outer == QLatin1String("comment");
            item.delete_ = item.delete_ || outer == QLatin1String("delete");
        }
        list.append(std::move(item));
    };
    bool skip_next = false;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const TkqStyleRange &r = ranges[i];
        const int r_end = r.start + r.length;
        // The item before already covers this range; only the position has to move on.
        if (skip_next) {
            cur = r_end;
            skip_next = false;
            continue;
        }
        if (cur < r.start) {
            // Text after an inner mark belongs to the range around it, so it takes back that
            // range's format. Taking it off the list also ends that range's hold on later items.
            QString format = enclosing.isEmpty() ? QStringLiteral("normal") : enclosing.takeLast();
            append_inside(text_item(text, cur, r.start, format));
        }
        if (is_object_style(r.style)) {
            append_inside(object_item(r));
        } else {
            const TkqStyleRange *next = i + 1 < ranges.size() ? &ranges[i + 1] : nullptr;
            const QString format = format_name(r.style);
            // Two touching ranges of one style become one item: 0 to 2 and 2 to 4 give a single
            // item of four characters. A third one starts a new item.
            if (next && next->start == r_end && next->style == r.style) {
                append_inside(text_item(text, r.start, next->start + next->length, format));
                skip_next = true;
            } else if (next && next->start < r_end) {
                // The next range starts inside this one, so only the part before it is written
                // now. With bold over 2 to 9 and an inner range 4 to 7, characters 2 and 3 go out
                // here; 7 and 8 follow as bold once a range starting at 9 is reached.
                append_inside(text_item(text, r.start, next->start, format));
                if (!is_object_style(next->style))
                    enclosing.append(format);
            } else {
                append_inside(text_item(text, r.start, r_end, format));
            }
        }
        // Set to the full end even when only the first part was written: the inner range then
        // starts before cur, adds no gap, and moves cur back to its own end.
        cur = r_end;
    }
    if (cur < n)
        list.append(text_item(text, cur, n, QStringLiteral("normal")));
    return int(list.size());
}

bool TkqMarkdownUtils::is_separator(const QString &text)
{
    return is_divider_line(text);
}

int TkqMarkdownUtils::is_heading(const QString &text)
{
    return heading_level_of(text);
}

bool TkqMarkdownUtils::is_heading(const QString &text, int &level)
{
    // level is written for other lines too, as 0.
    level = heading_level_of(text);
    return level > 0;
}

bool TkqMarkdownUtils::is_quotes(const QString &text)
{
    // The blank is part of the prefix, so a lone ">" or ">text" does not count.
    return starts_with(text, "> ");
}

bool TkqMarkdownUtils::is_codeblock(const QString &text)
{
    return starts_with(text, "`` ");
}

bool TkqMarkdownUtils::is_commentblock(const QString &text)
{
    return starts_with(text, "%% ");
}

int TkqMarkdownUtils::is_list(const QString &text)
{
    // Not to be read as a bool: 0 is a list item at the outermost level, and a negative value
    // means no list item.
    return bullet_level_of(text);
}

bool TkqMarkdownUtils::is_list(const QString &text, int &level)
{
    level = bullet_level_of(text);
    return level >= 0;
}

int TkqMarkdownUtils::is_ordered_list(const QString &text)
{
    int level;
    // Returns the item's number, not its level; negative when the line is no ordered item.
    return ordered_number_of(text, level);
}

bool TkqMarkdownUtils::is_ordered_list(const QString &text, int &level, int &number)
{
    number = ordered_number_of(text, level);
    return number >= 0;
}

bool TkqMarkdownUtils::is_flag(int style)
{
    // The last three tests together take in every style from 36 up.
    return (style >= 7 && style <= 12) || style == 16 || style == 18 || style == 24 || style == 26 || style == 28 ||
           style == 30 || style == 32 || style == 34 || style == 36 || style == 37 || style >= 38;
}

QString TkqMarkdownUtils::heading_text(const QString &text)
{
    const int level = heading_level_of(text);
    if (level == 0)
        return text;
    // Skips the hashes and one character after them: with level 2, "## Plan" is read from index 3.
    return trim_blanks_and_controls(text.mid(level + 1));
}

QString TkqMarkdownUtils::ordered_list_text(const QString &text)
{
    int level;
    QString rest = text;
    // Only the first ". " ends the number, so "12. Buy 3. eggs" keeps "Buy 3. eggs". Without the
    // test before it, an ordinary sentence would lose everything up to its first full stop.
    if (ordered_number_of(text, level) >= 0)
        rest = text.mid(text.indexOf(QLatin1String(". ")) + 2);
    return strip_control_chars(trim_blanks_and_controls(rest));
}

QString TkqMarkdownUtils::unorder_list_text(const QString &text)
{
    const int level = bullet_level_of(text);
    // One character per level, then the bullet and its blank: "\t- milk" has level 1 and is read
    // from index 3.
    const QString rest = level >= 0 ? text.mid(level + 2) : text;
    return strip_control_chars(trim_blanks_and_controls(rest));
}

QString TkqMarkdownUtils::text_without_para_markup(const QString &text, bool trim_headings_leading, QString &para_flag)
{
    const QChar blank = QLatin1Char(' ');
    // The first test that matches decides, so the order matters for a line that could pass more
    // than one.
    if (is_divider_line(text)) {
        para_flag = QStringLiteral("---");
        return QString();
    }
    if (int level = heading_level_of(text)) {
        para_flag = QString(level, QLatin1Char('#')) + blank;
        // At most six hashes go, so a seventh would stay in the text.
        return trim_left_char(trim_left_char(text, QLatin1Char('#'), 6), blank, trim_headings_leading ? 0 : 1);
    }
    if (is_quotes(text)) {
        para_flag = QStringLiteral("> ");
        return trim_left_char(trim_left_char(text, QLatin1Char('>'), 1), blank, 1);
    }
    if (is_codeblock(text)) {
        para_flag = QStringLiteral("`` ");
        return trim_left_char(trim_left_char(text, QLatin1Char('`'), 2), blank, 1);
    }
    if (is_commentblock(text)) {
        para_flag = QStringLiteral("%% ");
        return trim_left_char(trim_left_char(text, QLatin1Char('%'), 2), blank, 1);
    }
    // Level 0 is a real item here, unlike a heading's 0, hence the test against 0 and not for
    // truth.
    if (int level = bullet_level_of(text); level >= 0) {
        para_flag = QString(level, QLatin1Char('\t')) + QStringLiteral("- ");
        return text.mid(level + 2);
    }
    int level;
    QString number_text;
    if (ordered_number_of(text, level, &number_text) >= 0) {
        para_flag = QString(level, QLatin1Char('\t')) + number_text + QStringLiteral(". ");
        return text.mid(text.indexOf(QLatin1String(". ")) + 2);
    }
    // Cleared so that the caller does not see the prefix of an earlier line.
    para_flag.clear();
    return text;
}
