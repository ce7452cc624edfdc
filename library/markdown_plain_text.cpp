// Plain text of lines, and character and word counts of whole texts.
#include "library/markdown_utils.h"

#include "core/lang_res.h"
#include "core/text_segmentation.h"
#include "library/sheet_text.h"

namespace {

// Reduces sheet lines to their text and counts characters and words. Each path first strips the
// paragraph mark that the kind of line calls for and then lets process_line_text split the rest;
// for code lines it is told to skip the markup. text_markup_items hands out the filtered items,
// text_without_markup joins them into a string with placeholders for objects, and statistics
// counts them through count_statistics, which calls itself for the text of a footnote.
QString ui_text(const char *key)
{
    return lang_res().get(QLatin1String(key));
}

// Items such as "codeflag" hold the marks themselves, not content, and are left out of plain text
// and counts.
bool ends_with_flag(const QString &format)
{
    return format.endsWith(QLatin1String("flag"));
}

// Without all_blanks a single blank goes after the mark, so the further indentation of a code line
// survives.
QString strip_leading(const QString &text, QChar ch, int max_count, bool all_blanks)
{
    return trim_left_char(trim_left_char(text, ch, max_count), QLatin1Char(' '), all_blanks ? 0 : 1);
}

// Letters, digits and combining marks are what remains as word content, along with anything else
// not listed.
bool is_separating(char32_t c)
{
    // The control characters and the soft hyphen (U+00AD) have no separator or punctuation
    // category, so the switch alone would miss them.
    if ((c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0xAD)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// Because these are skipped rather than treated as separators, "don't" and "well-known" are one
// word each.
bool is_ignored_in_words(char32_t c)
{
    switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x27:
    case 0x2014:
    case 0x22:
    case 0x2D:
        return true;
    default:
        return false;
    }
}

// Latin text counts by words; every character above U+0200 (CJK, but also
// Greek and Cyrillic) is a word by itself. Apostrophes, quotes and hyphens
// neither split nor start words.
quint32 count_words(const QString &text)
{
    quint32 words = 0;
    bool in_word = false;
    const int n = int(text.size());
    // Positions passed to code_point_at start at 1, and len moves past both halves of a surrogate
    // pair.
    for (int pos = 1; pos <= n;) {
        char32_t c;
        int len;
        code_point_at(text, pos, c, len);
        pos += len;
        // Must come before the separator test, which would match these characters as punctuation
        // and split the word.
        if (is_ignored_in_words(c))
            continue;
        // A Latin word is counted when it ends. "don't 中文 x" gives 1 at the first blank, 2 and 3
        // for the two characters, and 4 for "x" after the loop. Separators are tested before the
        // U+0200 rule, so CJK punctuation does not count as words.
        if (is_separating(c)) {
            if (in_word)
                ++words;
            in_word = false;
        } else if (c > 0x200) {
            if (in_word)
                ++words;
            in_word = false;
            ++words;
        } else if (!in_word) {
            in_word = true;
        }
    }
    if (in_word)
        ++words;
    return words;
}

// Adds to the counts; true once a limit is reached.
bool count_statistics(const QString &content, quint32 stop_chars, quint32 stop_words, quint32 &char_count,
                      quint32 &word_count)
{
    // A limit of 0 is no limit. The test runs after a whole item has been added, so the counts can
    // end above the limit.
    auto limit_reached = [&] {
        return (stop_chars > 0 && char_count >= stop_chars) || (stop_words > 0 && word_count >= stop_words);
    };
    TkqMarkdownTextItems items;
    for (const QString &line : split_sheet_lines(content)) {
        QString para_flag;
        const QString text = strip_control_chars(TkqMarkdownUtils::text_without_para_markup(line, false, para_flag));
        // Comment lines, rules and lines with no text left add nothing.
        if (para_flag == QLatin1String("%% ") || para_flag == QLatin1String("---") || text.isEmpty())
            continue;
        items.clear();
        TkqMarkdownUtils::process_line_text(text, para_flag == QLatin1String("`` "), items);
        for (const TkqMarkdownTextItem &item : items) {
            // Marks, commented and deleted text, images and the AI items are not counted.
            if (ends_with_flag(item.format) || item.comment || item.delete_ || is_format(item, "image") ||
                is_format(item, "ai_thinking") || is_format(item, "ai_confirm"))
                continue;
            QString counted;
            int enter_count = 0;
            if (is_format(item, "link")) {
                QString url, title;
                if (!TkqMarkdownUtils::extract_link(item.text, counted, url, title))
                    continue;
            } else if (is_format(item, "footnote")) {
                // A footnote is counted on its own, under the same limits.
                quint32 footnote_chars = 0, footnote_words = 0;
                // The result can be ignored: if the footnote reached a limit by itself, the sums
                // reach it too and the test below returns.
                count_statistics(item.text, stop_chars, stop_words, footnote_chars, footnote_words);
                char_count += footnote_chars;
                word_count += footnote_words;
                if (limit_reached())
                    return true;
                continue;
            } else if (is_format(item, "table")) {
                counted = TkqMarkdownUtils::extract_table_text_list(item.text, enter_count);
            } else {
                counted = item.text;
            }
            // Counts UTF-16 units, so a character outside the basic plane counts as two. The
            // breaks between table cells are subtracted here but stay in the text, where they keep
            // the words of neighbouring cells apart.
            char_count += quint32(counted.size() - enter_count);
            // A URL is one word, however many separators it contains.
            word_count += is_format(item, "url") ? 1 : count_words(counted);
            if (limit_reached())
                return true;
        }
    }
    return false;
}

} // namespace

// Appends to items without clearing it, so the returned size includes whatever the caller had
// there before.
int TkqMarkdownUtils::text_markup_items(const QString &text, bool including_comment_text, bool including_delete_text,
                                        TkqMarkdownTextItems &items)
{
    QString line = text;
    bool skip_markup = false;
    if (is_heading(text)) {
        line = strip_leading(text, QLatin1Char('#'), 6, true);
    } else if (is_quotes(text)) {
        line = strip_leading(text, QLatin1Char('>'), 1, true);
    } else if (is_codeblock(text)) {
        line = strip_leading(text, QLatin1Char('`'), 2, true);
        skip_markup = true;
    } else if (is_commentblock(text)) {
        line = strip_leading(text, QLatin1Char('%'), 2, true);
    } else if (int level = is_list(text); level >= 0) {
        // is_list gives the level, or a negative number when the line is no list; level + 2 units
        // are dropped, three of them at level 1.
        line = text.mid(level + 2);
    }
    TkqMarkdownTextItems all;
    process_line_text(line, skip_markup, all);
    for (TkqMarkdownTextItem &item : all) {
        if ((item.comment && !including_comment_text) || (item.delete_ && !including_delete_text))
            continue;
        items.append(std::move(item));
    }
    return int(items.size());
}

// Returns the line as one string in which images, tables and AI thinking appear as bracketed
// names, links as their bracketed text, and footnotes not at all.
QString TkqMarkdownUtils::text_without_markup(const QString &text, bool trim_headings_leading,
                                              bool including_comment_text, bool including_headings_flag,
                                              bool including_inline_footnote)
{
    Q_UNUSED(including_inline_footnote); // footnotes never appear in plain text
    QString line = text;
    bool skip_markup = false;
    if (is_heading(text)) {
        if (!including_headings_flag)
            line = strip_leading(text, QLatin1Char('#'), 6, trim_headings_leading);
    } else if (is_quotes(text)) {
        line = strip_leading(text, QLatin1Char('>'), 1, false);
    } else if (is_codeblock(text)) {
        line = strip_leading(text, QLatin1Char('`'), 2, false);
        skip_markup = true;
    } else if (is_commentblock(text)) {
        if (!including_comment_text)
            return QString();
        line = strip_leading(text, QLatin1Char('%'), 2, false);
    } else if (int level = is_list(text); level >= 0) {
        // The flag for headings governs list marks as well: when set, both stay in the text.
        if (!including_headings_flag)
            line = text.mid(level + 2);
    }

    TkqMarkdownTextItems items;
    process_line_text(line, skip_markup, items);
    QString result;
    auto placeholder = [&](const char *key) {
        const QString ph = QLatin1Char('[') + ui_text(key) + QLatin1String("] ");
        // Puts a blank before the placeholder unless it starts the text, follows a line break or
        // repeats the same placeholder, which already ends in a blank: two images in a row give
        // the name twice with one blank between.
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')) && !result.endsWith(ph))
            result += QLatin1Char(' ');
        result += ph;
    };
    for (const TkqMarkdownTextItem &item : items) {
        if (is_format(item, "image")) {
            placeholder("flag_img");
        } else if (is_format(item, "table")) {
            placeholder("flag_tbl");
        } else if (is_format(item, "ai_thinking")) {
            placeholder("flag_ai");
        } else if (is_format(item, "link")) {
            // The URL and title are dropped, and a link without text adds nothing.
            QString link_text, url, title;
            if (extract_link(item.text, link_text, url, title))
                result += QLatin1Char('[') + link_text + QLatin1Char(']');
        } else if (is_format(item, "footnote") || is_format(item, "ai_confirm") || ends_with_flag(item.format)) {
            continue;
        } else if (item.comment) {
            if (including_comment_text)
                result += item.text;
        } else {
            // Deleted text is kept here, whereas count_statistics leaves it out.
            result += item.text;
        }
    }
    return result;
}

// The counts are reset first. Once a limit that is not 0 has been reached, counting stops, and the
// results show that the limit was met rather than the totals; pass 0 for both to count the whole
// text.
void TkqMarkdownUtils::statistics(const QString &content, quint32 can_stop_at_char_count,
                                  quint32 can_stop_at_word_count, quint32 &char_count, quint32 &word_count)
{
    char_count = 0;
    word_count = 0;
    count_statistics(content, can_stop_at_char_count, can_stop_at_word_count, char_count, word_count);
}
