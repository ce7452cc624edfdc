// Pasted and sent text rewritten line by line into sheet text for the place
// the caret stands in.

#include "editor/paste_text.h"

#include "core/text_segmentation.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace paste_text_rules {

// Stands in for a footnote reference while lines are rewritten, so that link and escape rules
// don't work on the object's markup. Definition 0 is written as this head followed by "0@@";
// Footnotes::resolve puts the object in at the end.
const QString PLACEHOLDER_HEAD = QStringLiteral("@@NIVRA_PASTE_FOOTNOTE_");

bool is_blank_char(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

int leading_blanks(const QString &line)
{
    int n = 0;
    while (n < line.size() && is_blank_char(line[n]))
        ++n;
    return n;
}

bool is_blank_line(const QString &line)
{
    return line.trimmed().isEmpty();
}

bool is_bullet_rest(const QString &rest)
{
    // Each mark is exactly two characters long; callers rely on this when they cut it off with
    // mid(2) or n + 2.
    return rest.startsWith(QLatin1String("- ")) || rest.startsWith(QLatin1String("+ ")) ||
           rest.startsWith(QLatin1String("* ")) || rest.startsWith(QStringLiteral("\u2022 "));
}

// CR LF and CR to LF, controls out, split into lines; a final LF ends the
// last line and opens none.
QStringList normalised_lines(const QString &text, bool &ended_with_lf)
{
    QString t = text;
    // The pair goes first; replacing a lone CR before it would turn each CR LF into two line ends.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ended_with_lf = t.endsWith(QLatin1Char('\n'));
    t = strip_control_chars(t);
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    // A text of just "\n" is one empty line, while an empty text has no lines at all.
    if (t.isEmpty())
        return ended_with_lf ? QStringList{QString()} : QStringList();
    return t.split(QLatin1Char('\n'));
}

// List levels from leading-blank counts: deeper indents nest one level,
// shallower ones go back by the indent unit first seen.
struct ListLevels {
    int prev_indent = -1;
    int prev_level = -1;
    int unit = -1;

    // Indents 0, 4, 8, 0 give levels 0, 1, 2, 0: the step to 4 sets unit to 4, and the fall from 8
    // to 0 is 8 / 4 = 2 steps back. An equal indent keeps the level.
    int level_for(int n)
    {
        int level = prev_level;
        if (n > prev_indent) {
            level = prev_level + 1;
            // The first item is measured from -1, not from a real indent, so it can't supply the
            // unit.
            if (unit < 0 && level > 0)
                unit = n - prev_indent;
        } else if (n < prev_indent) {
            int steps = 1;
            // Uneven indents are rounded, but a shallower line goes back at least one level: with
            // unit 4, a fall of 1 rounds to 0 steps and still counts as 1.
            if (unit > 0)
                steps = std::max(1, int(std::nearbyint(double(prev_indent - n) / unit)));
            level = prev_level - steps;
        }
        if (level < 0)
            level = 0;
        prev_indent = n;
        prev_level = level;
        return level;
    }
    void reset()
    {
        // The next bullet starts again at level 0. unit is kept, so a later list in the same paste
        // is measured by the first one's indent.
        prev_indent = -1;
        prev_level = -1;
    }
};

struct FootnoteDef {
    QString label;
    QString text;
};

bool starts_fence(const QString &line)
{
    return line.trimmed().startsWith(QLatin1String("```"));
}

// "[^label]: text" on a line that is not indented.
bool parse_footnote_definition(const QString &line, QString &label, QString &text)
{
    // Such an indent marks a continuation of the definition before it, see footnote_continuation.
    if (line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1String("    ")))
        return false;
    const QString t = line.mid(leading_blanks(line));
    if (!t.startsWith(QLatin1String("[^")))
        return false;
    const qsizetype close = t.indexOf(QLatin1String("]:"));
    // "[^]:" has its "]:" at 2, so 3 is the least position that leaves a label. In "[^a1]: note"
    // it is at 4, which gives the label "a1" and the text "note".
    if (close < 3)
        return false;
    label = t.mid(2, close - 2);
    if (label.isEmpty())
        return false;
    text = t.mid(close + 2);
    text.remove(0, leading_blanks(text));
    return true;
}

// A continuation piece of a definition, or false.
bool footnote_continuation(const QString &line, QString &piece)
{
    // Just one indent is removed; deeper blanks stay in the piece as part of the text.
    if (line.startsWith(QLatin1String("    "))) {
        piece = line.mid(4);
        return true;
    }
    if (line.startsWith(QLatin1Char('\t'))) {
        piece = line.mid(1);
        return true;
    }
    return false;
}

// Calls f(start, label_end) for every "[^label]" that may be a reference:
// not escaped, not an image-like "!".
template <class F>
void for_each_footnote_ref(const QString &line, F f)
{
    qsizetype at = 0;
    while ((at = line.indexOf(QLatin1String("[^"), at)) >= 0) {
        if (at + 2 >= line.size())
            return;
        if (at > 0 && (line[at - 1] == QLatin1Char('\\') || line[at - 1] == QLatin1Char('!'))) {
            at += 2;
            continue;
        }
        const qsizetype close = line.indexOf(QLatin1Char(']'), at + 2);
        if (close < 0)
            return;
        // The callback returns false to stop the walk, true to go on behind the closing bracket.
        if (!f(at, close))
            return;
        at = close + 1;
    }
}

// The end of the inline code span that opens at a backtick run at open
// (a closing run of the same length), or -1 when it never closes.
qsizetype code_span_end(const QString &line, qsizetype open)
{
    qsizetype run_end = open;
    while (run_end < line.size() && line[run_end] == QLatin1Char('`'))
        ++run_end;
    const qsizetype run = run_end - open;
    for (qsizetype at = run_end; at < line.size();) {
        if (line[at] != QLatin1Char('`')) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < line.size() && line[end] == QLatin1Char('`'))
            ++end;
        // Runs of another length are content and are skipped whole: in "``a`b``" the single
        // backtick at 3 is passed over and the result is 7, just behind the closing pair.
        if (end - at == run)
            return end;
        at = end;
    }
    return -1;
}

// Standard Markdown links become link objects, except inside inline code:
// brackets in code are code.
QString links_outside_code(const QString &line)
{
    if (!line.contains(QLatin1Char('`')))
        return TkqMarkdownUtils::proc_link(line);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < line.size(); ++at) {
        // The escaped character is skipped, so an escaped backtick opens no span.
        if (line[at] == QLatin1Char('\\')) {
            ++at;
            continue;
        }
        if (line[at] != QLatin1Char('`'))
            continue;
        const qsizetype end = code_span_end(line, at);
        // An opening run that never closes ends the search; the remainder goes through proc_link
        // as ordinary text.
        if (end < 0)
            break;
        out += TkqMarkdownUtils::proc_link(line.mid(copied, at - copied));
        out += QStringView(line).mid(at, end - at);
        copied = end;
        // The loop's own increment then lands on the first character behind the span.
        at = end - 1;
    }
    out += TkqMarkdownUtils::proc_link(line.mid(copied));
    return out;
}

// An underscore between two letters or digits is part of the word
// (snake_case names), not an emphasis mark: it is escaped. Code, addresses
// and objects keep theirs.
QString escape_underscores_in_words(const QString &line)
{
    if (!line.contains(QLatin1Char('_')))
        return line;
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(line, false, items);
    QString whole;
    std::vector<bool> kept;
    for (const TkqMarkdownTextItem &item : items) {
        // whole and kept grow in step, one flag per character, so an object has to contribute its
        // full markup and not its shown text.
        const bool object = !item.att_full_flag_text.isEmpty();
        const QString &text = object ? item.att_full_flag_text : item.text;
        const bool keep = object || item.format == QLatin1String("url") || item.format == QLatin1String("code") ||
                          item.format == QLatin1String("codeflag");
        whole += text;
        kept.insert(kept.end(), size_t(text.size()), keep);
    }
    // The flags are looked up by position in line. If the pieces don't join up to exactly that
    // line, the positions mean nothing, and the line is left unescaped.
    if (whole != line)
        return line;
    // Footnote placeholders are the paste's own.
    for (qsizetype at = line.indexOf(PLACEHOLDER_HEAD); at >= 0; at = line.indexOf(PLACEHOLDER_HEAD, at + 1)) {
        // Without this the underscores inside the placeholder would be escaped and resolve would
        // no longer find it.
        const qsizetype end = line.indexOf(QLatin1String("@@"), at + PLACEHOLDER_HEAD.size());
        const qsizetype stop = end < 0 ? line.size() : end + 2;
        std::fill(kept.begin() + at, kept.begin() + stop, true);
    }
    auto word_char = [](QChar c) { return c.isLetterOrNumber(); };
    QString out;
    out.reserve(line.size() + 8);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // "my_var" becomes "my\_var", while "_word_" stays as it is: a mark at either end of the
        // line or beside a blank or punctuation lacks a word character on one side.
        if (c == QLatin1Char('_') && !kept[size_t(i)] && i > 0 && i + 1 < line.size() && word_char(line[i - 1]) &&
            word_char(line[i + 1]))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Pasted plain text: only the dialect's own marks and in-word underscores
// are escaped; Markdown marks stay marks.
QString escape_pasted(const QString &text)
{
    return escape_underscores_in_words(TkqMarkdownUtils::escape_text(text, true));
}

QString footnote_text_to_sheet_text(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Links are turned into objects before escaping, because the escape step leaves underscores
    // inside objects alone.
    for (QString &line : lines)
        line = escape_pasted(links_outside_code(line));
    return lines.join(QLatin1Char('\n'));
}

// index maps a label to its place in defs, and that place is the number in the placeholder.
// consumed has one flag per pasted line and marks the lines that belong to definitions. active
// says that definitions were found and a remaining line refers to one.
struct Footnotes {
    std::vector<FootnoteDef> defs; // in order of first definition
    QHash<QString, int> index;
    std::vector<bool> consumed;
    bool active = false;

    QString placeholder(int i) const { return PLACEHOLDER_HEAD + QString::number(i) + QStringLiteral("@@"); }

    QString replace_refs(const QString &line, bool as_object) const
    {
        QString out;
        qsizetype copied = 0;
        for_each_footnote_ref(line, [&](qsizetype start, qsizetype close) {
            const QString label = line.mid(start + 2, close - start - 2);
            const auto it = index.constFind(label);
            // An unknown label stays as text: copied is not moved, so the next piece copied
            // includes it.
            if (it == index.constEnd())
                return true;
            out += line.mid(copied, start - copied);
            // Table cells take the object at once, other lines a placeholder that is resolved
            // after the last rule has run.
            out += as_object ? paste_footnote_object(defs[size_t(*it)].text) : placeholder(*it);
            copied = close + 1;
            return true;
        });
        out += line.mid(copied);
        return out;
    }

    // One pass over the text, whatever the number of definitions.
    QString resolve(const QString &text) const
    {
        if (defs.empty())
            return text;
        QString out;
        out.reserve(text.size());
        qsizetype copied = 0;
        for (qsizetype at = text.indexOf(PLACEHOLDER_HEAD); at >= 0; at = text.indexOf(PLACEHOLDER_HEAD, at + 1)) {
            const qsizetype num = at + PLACEHOLDER_HEAD.size();
            const qsizetype end = text.indexOf(QLatin1String("@@"), num);
            bool ok = false;
            const int i = end > num ? QStringView(text).mid(num, end - num).toInt(&ok) : -1;
            // Text that merely resembles a placeholder, with no number or one out of range, is
            // left as it stands. The search runs over text and not over out, so inserted objects
            // are not scanned again.
            if (!ok || i < 0 || i >= int(defs.size()))
                continue;
            out += QStringView(text).mid(copied, at - copied);
            out += paste_footnote_object(defs[size_t(i)].text);
            copied = end + 2;
            at = end + 1;
        }
        out += QStringView(text).mid(copied);
        return out;
    }
};

// Stops at the first label that has a definition; one is enough to make the footnotes active.
bool references_collected(const QString &line, const QHash<QString, int> &index)
{
    bool found = false;
    for_each_footnote_ref(line, [&](qsizetype start, qsizetype close) {
        found = index.contains(line.mid(start + 2, close - start - 2));
        return !found;
    });
    return found;
}

Footnotes collect_footnote_definitions(const QStringList &lines)
{
    Footnotes fn;
    fn.consumed.assign(size_t(lines.size()), false);
    bool in_fence = false;
    for (int i = 0; i < lines.size(); ++i) {
        // Inside a fence "[^x]: y" is code, so no definition is read there.
        if (starts_fence(lines[i])) {
            in_fence = !in_fence;
            continue;
        }
        QString label, text;
        if (in_fence || !parse_footnote_definition(lines[i], label, text))
            continue;
        fn.consumed[size_t(i)] = true;
        int j = i + 1;
        while (j < lines.size()) {
            QString piece, other_label;
            // A fence or the next definition ends this one and is handled by the outer loop.
            if (starts_fence(lines[j]) || parse_footnote_definition(lines[j], other_label, piece))
                break;
            if (footnote_continuation(lines[j], piece)) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += piece;
                fn.consumed[size_t(j)] = true;
                ++j;
                continue;
            }
            // A blank line belongs to the definition just when a continuation follows it. "[^a]:
            // one", a blank and an indented "two" give "one", LF, LF, "two": one LF from here and
            // one from the next piece.
            if (is_blank_line(lines[j]) && j + 1 < lines.size()) {
                QString next;
                if (footnote_continuation(lines[j + 1], next)) {
                    text += QLatin1Char('\n');
                    fn.consumed[size_t(j)] = true;
                    ++j;
                    continue;
                }
            }
            break;
        }
        const auto it = fn.index.constFind(label);
        // For a repeated label the last text wins, but the footnote keeps the number of its first
        // definition.
        if (it != fn.index.constEnd()) {
            fn.defs[size_t(*it)].text = text;
        } else {
            fn.index.insert(label, int(fn.defs.size()));
            fn.defs.push_back({label, text});
        }
        // The outer loop's increment then moves to line j, the first one not consumed.
        i = j - 1;
    }
    if (fn.defs.empty())
        return fn;
    // Definitions that no remaining line refers to are not footnotes. Everything collected is then
    // dropped, so their lines are pasted as ordinary text.
    for (int i = 0; i < lines.size() && !fn.active; ++i)
        if (!fn.consumed[size_t(i)] && references_collected(lines[i], fn.index))
            fn.active = true;
    if (!fn.active) {
        fn.defs.clear();
        fn.index.clear();
        fn.consumed.assign(size_t(lines.size()), false);
        return fn;
    }
    for (FootnoteDef &def : fn.defs)
        def.text = footnote_text_to_sheet_text(def.text);
    return fn;
}

// Gathers the rows of a Markdown table while on is set. Nothing reaches the result until finish,
// which does nothing when no table is open and can therefore be called unconditionally.
struct TableBuild {
    bool on = false;
    TkqTable table;

    void start(const TkqStringArray &cells, const Footnotes &fn, bool plain)
    {
        on = true;
        table = TkqTable();
        table.set_size(1, int(cells.size()));
        table.set_has_row_header(true);
        for (int c = 0; c < cells.size(); ++c)
            table.set_cell(0, c, cell_text(cells[c], fn, plain));
    }
    void add_row(const TkqStringArray &cells, const Footnotes &fn, bool plain)
    {
        const int row = table.row_count();
        table.add_row();
        // The header fixes the number of columns: surplus cells of a row are dropped and missing
        // ones are not set.
        for (int c = 0; c < table.col_count() && c < cells.size(); ++c)
            table.set_cell(row, c, cell_text(cells[c], fn, plain));
    }
    static QString cell_text(const QString &cell, const Footnotes &fn, bool plain)
    {
        // Escaping comes first, so that the markup of the inserted footnote objects is not
        // escaped.
        QString t = plain ? escape_pasted(cell) : cell;
        return fn.active ? fn.replace_refs(t, true) : t;
    }
    void finish(QString &result)
    {
        if (!on)
            return;
        // The caller has already written the line end before the header, so one more LF gives an
        // empty line between the text and the table.
        if (!result.isEmpty() && !result.endsWith(QLatin1String("\n\n")))
            result += QLatin1Char('\n');
        result += TABLE_PREFIX + table.get_table_text() + QStringLiteral("]\n");
        on = false;
    }
};

bool begins_block(const QString &text)
{
    static const char *const prefixes[] = {"# ", "## ", "### ", "#### ", "##### ", "###### ", "> ", "%% ", "`` ", "- "};
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p)))
            return true;
    return false;
}

// The block prefix of a context, and how a line continues it.
QString context_prefix(TkqPasteContext c)
{
    switch (c) {
    case TkqPasteContext::quote:
        return QStringLiteral("> ");
    case TkqPasteContext::code:
        return QStringLiteral("`` ");
    case TkqPasteContext::comment:
        return QStringLiteral("%% ");
    default:
        return QString();
    }
}

} // namespace paste_text_rules

using namespace paste_text_rules;

QString paste_footnote_object(const QString &sheet_text)
{
    return footnote_markup(sheet_text);
}

TkqPasteText paste_to_sheet_text(const QString &text, bool plain, const TkqPasteTarget &target)
{
    TkqPasteText out;
    QStringList lines = normalised_lines(text, out.ended_with_lf);
    // For plain text the trailing blank lines go before line_count is taken; ended_with_lf still
    // reports the text as it came.
    if (plain)
        while (!lines.isEmpty() && is_blank_line(lines.last()))
            lines.removeLast();
    out.line_count = int(lines.size());
    Footnotes fn;
    // Both marks are needed for a footnote to exist, so most texts skip the collecting pass.
    if (plain && text.contains(QLatin1String("[^")) && text.contains(QLatin1String("]:")))
        fn = collect_footnote_definitions(lines);
    TkqPasteContext context = target.context;
    ListLevels levels;
    TableBuild table;
    QString &result = out.text;
    bool taken = false;
    bool skip_separator = false; // a dropped blank between ordered items
    auto escaped = [plain](const QString &s) { return plain ? escape_pasted(s) : s; };
    for (int i = 0; i < lines.size(); ++i) {
        if (fn.active && fn.consumed[size_t(i)])
            continue;
        QString line = lines[i];
        const bool separator = fn.active ? taken : i > 0;
        taken = true;
        // While a table is open no LF is written, not even for the line that ends it: finish
        // closes the table with its own.
        if (separator && !table.on && !skip_separator)
            result += QLatin1Char('\n');
        skip_separator = false;
        if (table.on) {
            TkqStringArray cells;
            if (TkqMarkdownUtils::is_table_header_separator(line))
                continue;
            if (TkqMarkdownUtils::is_table_row(line, cells)) {
                table.add_row(cells, fn, plain);
                continue;
            }
            // The first line that is no row closes the table and is then handled below like any
            // other. The lines behind a table no longer continue the caret's block, hence the
            // context none.
            table.finish(result);
            context = TkqPasteContext::none;
        } else {
            int cols = 0;
            TkqStringArray header;
            // A header counts only together with the separator line below it, so the last line
            // can't open a table.
            if (i + 1 < lines.size() && TkqMarkdownUtils::is_table_header(line, lines[i + 1], cols, header)) {
                table.start(header, fn, plain);
                continue;
            }
        }
        // A code line's brackets are code as well.
        if (context != TkqPasteContext::code && !line.startsWith(QLatin1String("`` ")))
            line = links_outside_code(line);
        // Placeholders go in after the links are made and before escaping, which knows to leave
        // them whole.
        if (fn.active && context != TkqPasteContext::code)
            line = fn.replace_refs(line, false);
        if (context == TkqPasteContext::quote || context == TkqPasteContext::comment ||
            context == TkqPasteContext::code) {
            // The first line joins the caret's paragraph, which has its prefix already, so it
            // loses its own; later lines get the prefix unless they bring it. In a quote "> a",
            // "b" becomes "a", "> b". Code is copied without escaping.
            const QString prefix = context_prefix(context);
            const bool code = context == TkqPasteContext::code;
            if (i == 0 && line.startsWith(prefix))
                result += code ? line.mid(3) : escaped(line.mid(prefix.size()));
            else if (i == 0)
                result += code ? line : escaped(line);
            else if (line.startsWith(prefix))
                result += code ? line : prefix + escaped(line.mid(prefix.size()));
            else
                result += prefix + (code ? line : escaped(line));
            continue;
        }
        const int n = leading_blanks(line);
        const QString rest = line.mid(n);
        if (is_bullet_rest(rest)) {
            const int level = levels.level_for(n);
            // Whatever bullet the source used, the result has tabs for the level and "- ".
            result += QString(level, QLatin1Char('\t')) + QStringLiteral("- ") + escaped(rest.mid(2));
            // Later items nest from the caret's item: at list_level 2, "- a" followed by "  - b"
            // puts b on level 3, not 1.
            if (i == 0 && context == TkqPasteContext::list)
                levels.prev_level = std::max(0, target.list_level);
            continue;
        }
        levels.reset();
        if (is_blank_line(line)) {
            // The LF before the blank line is already written, so the next item must add none: "1.
            // a", a blank, "2. b" end up on adjacent lines.
            if (i > 0 && i + 1 < lines.size() && TkqMarkdownUtils::is_ordered_list(lines[i - 1]) >= 0 &&
                TkqMarkdownUtils::is_ordered_list(lines[i + 1]) >= 0) {
                skip_separator = true;
                continue;
            }
            // A run of blank lines shrinks to one. The separator just written for this line is
            // taken back, so "a", two blanks, "b" give "a", LF, LF, "b".
            if (plain && i > 0 && is_blank_line(lines[i - 1])) {
                if (separator && result.endsWith(QLatin1Char('\n')))
                    result.chop(1);
                continue;
            }
        }
        result += escaped(line);
    }
    // Needed when the table runs to the last line, where no other line has closed it.
    table.finish(result);
    // Text put into one list item brings no bullet of its own, so the first line's blanks and
    // two-character mark are cut.
    if (target.single_para_sel && target.context == TkqPasteContext::list) {
        const int n = leading_blanks(result);
        if (is_bullet_rest(result.mid(n)))
            result.remove(0, n + 2);
    }
    // A block mark counts at the start of a line, so in mid-paragraph the text is moved to a new
    // one.
    if (!target.at_para_start && begins_block(result))
        result.prepend(QLatin1Char('\n'));
    // Resolved last, after every rule that looks at line starts, bullets or trailing LFs.
    result = strip_control_chars(fn.resolve(result));
    return out;
}

// Follows paste_to_sheet_text for prefixes and list levels, but takes the text as sheet text
// already: nothing is escaped, and tables, links and footnotes are not converted. The result
// always ends with LF, even for empty text.
TkqPasteText sent_to_sheet_text(const QString &text, const TkqPasteTarget &target)
{
    TkqPasteText out;
    bool ended = false;
    const QStringList lines = normalised_lines(text, ended);
    out.ended_with_lf = true;
    out.line_count = int(lines.size());
    QString &result = out.text;
    const TkqPasteContext context = target.context;
    // Opens a new paragraph instead of running into the caret's; leading_lf tells the caller that
    // the first LF is not part of the text.
    if (target.caret_pos_2_or_more && context == TkqPasteContext::none && !target.heading) {
        result += QLatin1Char('\n');
        out.leading_lf = true;
    }
    ListLevels levels;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const bool sep = i > 0;
        if (context == TkqPasteContext::quote || context == TkqPasteContext::comment ||
            context == TkqPasteContext::code) {
            const QString prefix = context_prefix(context);
            if (sep)
                result += QLatin1Char('\n');
            if (i == 0 && line.startsWith(prefix))
                result += line.mid(prefix.size());
            else if (i == 0 || line.startsWith(prefix))
                result += line;
            else
                result += prefix + line;
            continue;
        }
        const int n = leading_blanks(line);
        const QString rest = line.mid(n);
        if (is_bullet_rest(rest)) {
            const int level = levels.level_for(n);
            if (sep)
                result += QLatin1Char('\n');
            // The bullet stays as sent, unlike in a paste, where it becomes "- ".
            result += QString(level, QLatin1Char('\t')) + rest;
            if (i == 0 && context == TkqPasteContext::list)
                levels.prev_level = std::max(0, target.list_level);
            continue;
        }
        levels.reset();
        // Repeated blank lines are left out before their LF is written, so nothing has to be taken
        // back here.
        if (i > 0 && is_blank_line(line) && is_blank_line(lines[i - 1]))
            continue;
        if (sep)
            result += QLatin1Char('\n');
        // Lines that are no bullets lose their leading blanks.
        result += rest;
    }
    result += QLatin1Char('\n');
    if (target.single_para_sel && context == TkqPasteContext::list) {
        const int n = leading_blanks(result);
        if (is_bullet_rest(result.mid(n)))
            result.remove(0, n + 2);
    }
    result = strip_control_chars(result);
    return out;
}
