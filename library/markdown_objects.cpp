// Escaping, and taking objects apart and rewriting them.
#include "library/markdown_utils.h"

#include "core/packed_text.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <vector>

namespace {

// Escapes text so that it reads back as typed, takes object markup apart, edits the images a text
// refers to and turns standard links into link objects. Most of it runs on the items of
// process_line_text, whose att_full_flag_text holds the exact run to search for in the source.
// Footnotes carry their text in base64, so a search of the outer text cannot see images inside
// them. The image functions therefore work on the decoded footnote, and those that change it
// encode it again and replace the old run.
const QLatin1String OBJECT_PREFIXES[] = {
    IMAGE_PREFIX, LINK_PREFIX, FOOTNOTE_PREFIX, TABLE_PREFIX, AI_THINKING_PREFIX, AI_CONFIRM_PREFIX};

// In every run of two or more ch, a backslash before the first of each pair.
// A run of three would otherwise read back as a plain character followed by
// an opening mark.
void escape_pair_runs(QString &s, QChar ch)
{
    // Looks for a pair first, so that a string without one is left untouched and not copied.
    bool pair = false;
    for (qsizetype at = s.indexOf(ch); at >= 0 && at + 1 < s.size() && !pair; at = s.indexOf(ch, at + 1))
        pair = s[at + 1] == ch;
    if (!pair)
        return;
    QString out;
    out.reserve(s.size() + s.size() / 2);
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] != ch) {
            out += s[i++];
            continue;
        }
        qsizetype run = 1;
        while (i + run < s.size() && s[i + run] == ch)
            ++run;
        // Every even position in a run gets a backslash: "+++" becomes "\++\+" and "++++" becomes
        // "\++\++". A single character stays bare.
        for (qsizetype k = 0; k < run; ++k) {
            if (run >= 2 && k % 2 == 0)
                out += QLatin1Char('\\');
            out += ch;
        }
        i += run;
    }
    s = std::move(out);
}

// Changes s in place. With skip_markdown the pairs of "+" and ":" are still escaped; just the
// Markdown characters and "~" are left alone.
void escape_piece(QString &s, bool skip_markdown)
{
    if (!skip_markdown) {
        // Backslashes go first; later they would double the ones added for the other characters.
        s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        s.replace(QLatin1String("_"), QLatin1String("\\_"));
        s.replace(QLatin1String("*"), QLatin1String("\\*"));
        s.replace(QLatin1String("`"), QLatin1String("\\`"));
        escape_pair_runs(s, QLatin1Char('~'));
    }
    escape_pair_runs(s, QLatin1Char('+'));
    escape_pair_runs(s, QLatin1Char(':'));
}

// A private-use character the text does not hold, to stand in for "![".
QChar pick_shield(const QString &text)
{
    constexpr char16_t first = 0xE000, last = 0xF8FF;
    std::vector<bool> used(last - first + 1, false);
    for (QChar c : text)
        if (c.unicode() >= first && c.unicode() <= last)
            used[c.unicode() - first] = true;
    // Takes the lowest free character; U+F8FF is the fallback when all before it are in use.
    for (char16_t u = first; u < last; ++u)
        if (!used[u - first])
            return QChar(u);
    return QChar(last);
}

// Returns what lies between prefix and the first "]" after it, ignoring the rest of text. found
// tells an empty payload from markup that is absent or unclosed.
QString payload_of(const QString &text, QLatin1String prefix, bool &found)
{
    found = false;
    if (!text.startsWith(prefix))
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char(']'), prefix.size());
    if (close < 0)
        return QString();
    found = true;
    return text.mid(prefix.size(), close - prefix.size());
}

// Whatever follows the first "?" is not part of the key: "abc?w=200" has the key "abc".
QString image_key_of(const TkqMarkdownTextItem &item)
{
    const qsizetype q = item.text.indexOf(QLatin1Char('?'));
    return q < 0 ? item.text : item.text.left(q);
}

// Objects only: images and footnotes do not depend on marks.
TkqMarkdownTextItems object_items(const QString &line)
{
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(line, true, items);
    return items;
}

// The keys in order of first appearance, each once.
struct KeyList {
    // Refers to the caller's list, which must outlive this object and be empty at the start, since
    // seen knows nothing of keys already there.
    TkqStringArray &keys;
    QSet<QString> seen;

    void add_images_of(const QString &line, bool footnotes)
    {
        for (const TkqMarkdownTextItem &item : object_items(line)) {
            if (is_format(item, "image")) {
                const QString key = image_key_of(item);
                if (!seen.contains(key)) {
                    seen.insert(key);
                    keys.append(key);
                }
            } else if (footnotes && is_format(item, "footnote")) {
                // Passing false ends the recursion after one level: a footnote inside a footnote
                // is not searched.
                for (const QString &footnote_line : split_text_lines(item.text))
                    add_images_of(footnote_line, false);
            }
        }
    }
};

// Removes every image run of key; with footnotes, also inside the footnotes
// of text (one level deep), re-encoding the footnotes that changed. Each
// distinct run is rewritten once, however often it occurs.
QString remove_image_runs(const QString &text, const QString &key, bool footnotes)
{
    // The runs are gathered from the unchanged text and replaced afterwards by content, so no
    // positions have to be kept right while the text shrinks.
    QSet<QString> image_runs;
    QHash<QString, QString> footnote_runs;
    for (const QString &line : split_text_lines(text)) {
        for (const TkqMarkdownTextItem &item : object_items(line)) {
            if (is_format(item, "image") && image_key_of(item) == key) {
                image_runs.insert(item.att_full_flag_text);
            } else if (footnotes && is_format(item, "footnote") && !footnote_runs.contains(item.att_full_flag_text)) {
                const QString changed = remove_image_runs(item.text, key, false);
                // Footnotes without the key are left out, so their markup stays exactly as it was.
                if (changed != item.text)
                    footnote_runs.insert(item.att_full_flag_text, footnote_markup(changed));
            }
        }
    }
    QString result = text;
    for (const QString &run : image_runs)
        result.remove(run);
    for (auto it = footnote_runs.cbegin(); it != footnote_runs.cend(); ++it)
        result.replace(it.key(), it.value());
    return result;
}

} // namespace

QString TkqMarkdownUtils::escape_text(const QString &text, bool skip_markdown)
{
    return escape_text(text, skip_markdown, false);
}

// Splits the text into items, copies URLs and closed code spans and escapes what lies between.
// With escape_attachments the object markup loses its effect too: its opening is hidden from the
// tokenizer, every other "[" gets a backslash, and the openings are put back in escaped form at
// the end.
QString TkqMarkdownUtils::escape_text(const QString &text, bool skip_markdown, bool escape_attachments)
{
    QString source = text;
    QChar shield;
    if (escape_attachments) {
        shield = pick_shield(text);
        // Replaces the two opening units of each object prefix and keeps its name, so
        // process_line_text no longer sees an object and the place can be found again later.
        for (QLatin1String prefix : OBJECT_PREFIXES)
            source.replace(prefix, shield + QString(prefix.mid(2)));
    }
    TkqMarkdownTextItems items;
    process_line_text(source, false, items);
    // A line of one plain item (most lines) is escaped in place, sharing its
    // text when nothing needs a backslash.
    if (!escape_attachments && items.size() == 1 && !items[0].text.isEmpty() && !is_format(items[0], "codeflag") &&
        !is_format(items[0], "code") && !is_format(items[0], "url")) {
        QString single = items[0].text;
        escape_piece(single, skip_markdown);
        return single;
    }
    QString out;
    out.reserve(source.size() + source.size() / 8);
    // URL runs and closed code spans are copied as they are. A backtick
    // whose span never closes is plain text and is escaped with the rest.
    // Adjacent backticks come as one marker item ("``"), so markers are
    // taken apart into single backticks first.
    struct Piece {
        QStringView text; // into items, which outlive the pieces
        enum { other, url, code, backtick } kind;
        bool keep;
    };
    std::vector<Piece> pieces;
    pieces.reserve(items.size() + 1);
    for (const TkqMarkdownTextItem &item : items) {
        if (is_format(item, "codeflag")) {
            for (qsizetype c = 0; c < item.text.size(); ++c)
                pieces.push_back({QStringView(item.text).sliced(c, 1), Piece::backtick, false});
        } else if (is_format(item, "code")) {
            pieces.push_back({item.text, Piece::code, false});
        } else {
            const bool url = is_format(item, "url");
            pieces.push_back({item.text, url ? Piece::url : Piece::other, url});
        }
    }
    // Pairs each backtick with the next one when nothing but code or URL pieces lies between them,
    // and marks the whole span to be kept. With any other piece between, the backtick stays
    // unmarked and the search goes on from the next piece.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].kind != Piece::backtick)
            continue;
        size_t j = i + 1;
        while (j < pieces.size() && (pieces[j].kind == Piece::code || pieces[j].kind == Piece::url))
            ++j;
        if (j < pieces.size() && pieces[j].kind == Piece::backtick) {
            for (size_t k = i; k <= j; ++k)
                pieces[k].keep = true;
            // Moves past the closing backtick, so that it cannot also open another span: in
            // "`a`b`" the first two pair up and the third is left to be escaped.
            i = j;
        }
    }
    // Neighbouring items are escaped together, so that a run of "~" split
    // by the tokenizer is still seen as one run.
    QString pending;
    pending.reserve(source.size());
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        escape_piece(pending, skip_markdown);
        // Must follow escape_piece, which would double the backslash added here.
        if (escape_attachments)
            pending.replace(QLatin1String("["), QLatin1String("\\["));
        out += pending;
        pending.resize(0);
    };
    for (const Piece &piece : pieces) {
        if (piece.keep) {
            // Pending text has to go out before a kept piece, or the order of the text would
            // change.
            flush();
            out += piece.text;
        } else {
            pending += piece.text;
        }
    }
    flush();
    if (escape_attachments) {
        // The backslash is written just now for the same reason as in flush: put in earlier, it
        // would be escaped itself.
        for (QLatin1String prefix : OBJECT_PREFIXES) {
            const QString name = QString(prefix.mid(2));
            out.replace(shield + name, QLatin1String("!\\[") + name);
        }
    }
    return out;
}

// A link with an empty text counts as a failure, although link_url and link_title are not cleared
// again in that case.
bool TkqMarkdownUtils::extract_link(const QString &text, QString &link_text, QString &link_url, QString &link_title)
{
    link_text.clear();
    link_url.clear();
    link_title.clear();
    bool found;
    const QString payload = payload_of(text, LINK_PREFIX, found);
    if (!found)
        return false;
    decode_link_payload(payload, link_text, link_url, link_title);
    return !link_text.isEmpty();
}

// The result tells whether the markup was there, so an empty footnote is still a success.
bool TkqMarkdownUtils::extract_footnote(const QString &text, QString &footnote_text)
{
    bool found;
    const QString payload = payload_of(text, FOOTNOTE_PREFIX, found);
    footnote_text = found ? base64_decode_utf8(payload) : QString();
    return found;
}

// The caller gets ownership of a table with at least one row and one column, or an empty pointer;
// a table passed in is released even on failure.
bool TkqMarkdownUtils::extract_table(const QString &text, std::unique_ptr<TkqTable> &table)
{
    table.reset();
    bool found;
    const QString payload = payload_of(text, TABLE_PREFIX, found);
    if (!found)
        return false;
    auto t = std::make_unique<TkqTable>(payload);
    if (t->row_count() < 1 || t->col_count() < 1)
        return false;
    table = std::move(t);
    return true;
}

// Lists the cells row by row with a line break between them. enter_count holds just those added
// breaks, not the ones inside cells, so that a caller can take them off the length: a table of 2
// rows and 3 columns gives 5.
QString TkqMarkdownUtils::extract_table_text_list(const QString &text, int &enter_count)
{
    enter_count = 0;
    std::unique_ptr<TkqTable> table;
    if (!extract_table(text, table))
        return QString();
    QString out;
    for (int r = 0; r < table->row_count(); ++r) {
        for (int c = 0; c < table->col_count(); ++c) {
            if (r > 0 || c > 0) {
                out += QLatin1Char('\n');
                ++enter_count;
            }
            out += table->get_cell(r, c);
        }
    }
    return out;
}

int TkqMarkdownUtils::get_all_images(const QString &content, TkqStringArray &key_list)
{
    key_list.clear();
    KeyList keys{key_list, {}};
    // The plain search spares the tokenizer lines that cannot hold an image, directly or within a
    // footnote.
    for (const QString &line : split_text_lines(content))
        if (line.contains(IMAGE_PREFIX) || line.contains(FOOTNOTE_PREFIX))
            keys.add_images_of(line, true);
    return int(key_list.size());
}

QString TkqMarkdownUtils::replace_image_keys(const QString &text, const QString &old_key, const QString &new_key)
{
    // An empty key would match every image and prefix them all.
    if (old_key.isEmpty())
        return text;
    const QString from = IMAGE_PREFIX + old_key;
    const QString to = IMAGE_PREFIX + new_key;
    QString result = text;
    // Reaches the images of the outer text, those inside footnotes being encoded.
    result.replace(from, to);
    if (!result.contains(FOOTNOTE_PREFIX))
        return result;
    QHash<QString, QString> footnote_runs;
    // Reads the text after the first replacement, so that the runs collected are those present in
    // result.
    for (const QString &line : split_text_lines(result)) {
        if (!line.contains(FOOTNOTE_PREFIX))
            continue;
        for (const TkqMarkdownTextItem &item : object_items(line)) {
            if (!is_format(item, "footnote") || footnote_runs.contains(item.att_full_flag_text))
                continue;
            QString changed = item.text;
            changed.replace(from, to);
            if (changed != item.text)
                footnote_runs.insert(item.att_full_flag_text, footnote_markup(changed));
        }
    }
    for (auto it = footnote_runs.cbegin(); it != footnote_runs.cend(); ++it)
        result.replace(it.key(), it.value());
    return result;
}

// The key is compared whole and without its "?" part: removing "ab" leaves "abc" alone but takes
// "ab?w=200".
QString TkqMarkdownUtils::remove_image_keys(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return text;
    return remove_image_runs(text, key, true);
}

QString TkqMarkdownUtils::remove_images(const QString &content, const QString &placehold_text)
{
    QString out;
    for (const QString &line : split_text_lines(content)) {
        for (const TkqMarkdownTextItem &item : object_items(line))
            out += is_format(item, "image") ? placehold_text : item.text;
        // Each line gets a break, the last one included, so "a" comes back as "a\n".
        out += QLatin1Char('\n');
    }
    return out;
}

// Rewrites [text](url) and [text](url "title") in one forward pass. In 'see [a](u "t") x' open is
// 4, close 6 and end 13, so "see " is copied, the link is written, and copying resumes at 14.
QString TkqMarkdownUtils::proc_link(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const qsizetype n = text.size();
    QString out;
    qsizetype copied = 0; // text before this index is in out
    qsizetype i = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break; // no later "[" can be a link either
        // Every "[" before close shares this close, so a failure here is a
        // failure for all of them.
        i = close + 1;
        // The text must not be empty and "(" must follow "]" directly. A rejected candidate moves
        // i but not copied, so its text still goes out unchanged with the next piece.
        if (close == open + 1 || close + 1 >= n || text[close + 1] != QLatin1Char('('))
            continue;
        qsizetype u = close + 2;
        // The URL ends at the first ")" or blank, so it cannot contain either.
        while (u < n && text[u] != QLatin1Char(')') && !is_ascii_space(text[u]))
            ++u;
        if (u == close + 2 || u >= n)
            continue;
        qsizetype end = -1; // index of the ")"
        QString title;
        if (text[u] == QLatin1Char(')')) {
            end = u;
        } else {
            qsizetype t = u;
            while (t < n && is_ascii_space(text[t]))
                ++t;
            // A blank after the URL must lead to a quoted title whose next quote is followed at
            // once by ")"; anything else leaves the candidate as plain text.
            if (t < n && text[t] == QLatin1Char('"')) {
                const qsizetype quote = text.indexOf(QLatin1Char('"'), t + 1);
                if (quote > 0 && quote + 1 < n && text[quote + 1] == QLatin1Char(')')) {
                    title = text.mid(t + 1, quote - t - 1);
                    end = quote + 1;
                }
            }
        }
        if (end < 0)
            continue;
        out += QStringView(text).mid(copied, open - copied);
        out += link_markup(text.mid(open + 1, close - open - 1), text.mid(close + 2, u - close - 2), title);
        copied = end + 1;
        i = end + 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}
