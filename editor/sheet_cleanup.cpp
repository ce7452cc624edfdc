// The typographic clean-up of a whole sheet: stray spaces, blank lines,
// spaces between Latin and other scripts, indents and full-width
// punctuation, as one undo step. Marks, code, URLs and objects are never
// changed; table cells go through the tokenizer and the table is rebuilt.

#include "editor/sheet_cleanup.h"

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"

#include "library/markdown_utils.h"
#include "library/table.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>

#include <bitset>

namespace sheet_cleanup {

// The ranges take in the controls that Unicode does not class as separators (tab to carriage
// return, U+0085). The category test adds the rest, so an ideographic space, U+3000, counts too. A
// null QChar is not whitespace.
bool clean_ws(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 9 && u <= 13) || u == 0x20 || u == 0x85 || u == 0xA0)
        return true;
    const QChar::Category cat = c.category();
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// The soft hyphen U+00AD needs its own test because its category is that of a format character.
// Symbols such as + = < $ belong to the Symbol categories and fail here, so clean_plain_latin
// takes them as Latin.
bool clean_punct(QChar c)
{
    if (c.unicode() == 0xAD)
        return true;
    switch (c.category()) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Wider than the digits 0 to 9: Roman numeral characters and circled numbers count as well.
bool clean_number(QChar c)
{
    if (c.unicode() >= '0' && c.unicode() <= '9')
        return true;
    const QChar::Category cat = c.category();
    return cat == QChar::Number_DecimalDigit || cat == QChar::Number_Letter || cat == QChar::Number_Other;
}

bool clean_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Takes what lies from U+0001 to U+024F and is neither punctuation nor whitespace, so digits and
// symbols pass as well as letters. The lower bound of 1 keeps out the null QChar by which
// clean_prev_char and clean_next_char report that there is no neighbour.
bool clean_plain_latin(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 1 && u <= 0x24F && !clean_punct(c) && !clean_ws(c);
}

// Without the digits, so clean_insert_spaces leaves a number next to another script unspaced.
// Symbols such as + still pass.
bool clean_latin_letter(QChar c)
{
    return clean_plain_latin(c) && !clean_number(c);
}

// The characters after which a space stays: sentence punctuation, quotes
// and the ellipsis the punctuation pass writes.
const std::bitset<65536> &clean_keep_space_after()
{
    // Built once, on the first call. Bit 0 is not set, so the null QChar of a missing neighbour
    // does not keep a space.
    static const std::bitset<65536> set = [] {
        std::bitset<65536> b;
        for (char16_t u : {u',', u'.', u';', u':', u'?', u'!', u'\'', u'"', u'\u2026'})
            b.set(u);
        return b;
    }();
    return set;
}

// The 28 ASCII characters with a full-width form.
bool clean_has_fullwidth(QChar c)
{
    // The full stop, the hyphen and both straight quotes are left out: clean_punctuation and
    // clean_quotes decide on those by context.
    static const QString chars = QStringLiteral("!?,;:()[]{}/\\|@#$%&*+=^_~`<>");
    return c.unicode() < 0x80 && chars.contains(c);
}

using Piece = TkqCleanPiece;
using Kind = TkqCleanPiece::Kind;

// The nearest piece before (or after) piece k that gives a neighbour
// character; -1 when there is none.
int clean_prev_piece(const std::vector<Piece> &pieces, int k, bool cell)
{
    // Empty pieces are passed over, which matters once a pass has emptied a unit: the search goes
    // on to the text beyond it, and the index returned has a character for back() to read. In a
    // paragraph a mark at index 0 does count, so the first unit sees the end of that mark.
    for (int j = k - 1; j >= 0; --j) {
        const Piece &p = pieces[size_t(j)];
        if ((p.kind == Kind::mark && (cell || j != 0)) || p.text.isEmpty())
            continue;
        return j;
    }
    return -1;
}

int clean_next_piece(const std::vector<Piece> &pieces, int k, bool cell)
{
    const int n = int(pieces.size());
    // The mirror of the search above: in a paragraph only a mark in the last place, n - 1, serves
    // as a neighbour.
    for (int j = k + 1; j < n; ++j) {
        const Piece &p = pieces[size_t(j)];
        if ((p.kind == Kind::mark && (cell || j != n - 1)) || p.text.isEmpty())
            continue;
        return j;
    }
    return -1;
}

QChar clean_prev_char(const std::vector<Piece> &pieces, int k, bool cell)
{
    const int j = clean_prev_piece(pieces, k, cell);
    return j < 0 ? QChar() : pieces[size_t(j)].text.back();
}

QChar clean_next_char(const std::vector<Piece> &pieces, int k, bool cell)
{
    const int j = clean_next_piece(pieces, k, cell);
    return j < 0 ? QChar() : pieces[size_t(j)].text.front();
}

// Works from the right so that a removal does not move the characters still to be looked at, and
// so that a run shrinks to one space at most. In "a  b" the second space has a space before it and
// goes; the first then stands between a and b and stays. Whitespace with no piece before it has no
// left neighbour and goes.
void clean_remove_spaces(std::vector<Piece> &pieces, int k, bool cell)
{
    auto object_at = [&](int j) { return j >= 0 && pieces[size_t(j)].kind == Kind::object; };
    QString &s = pieces[size_t(k)].text;
    for (int i = int(s.size()) - 1; i >= 0; --i) {
        if (!clean_ws(s[i]))
            continue;
        // The left neighbour is still as it was, while the right one is already cleaned, because
        // clean_pieces also takes the units from last to first. With "a " followed by the unit "
        // b", the second unit loses its space first, and one space is left in all.
        const QChar p = i > 0 ? s[i - 1] : clean_prev_char(pieces, k, cell);
        const QChar n = i + 1 < s.size() ? s[i + 1] : clean_next_char(pieces, k, cell);
        // A link, footnote or picture stands in the sentence like a word:
        // the single space between it and a Latin word stays.
        const bool p_latin = clean_plain_latin(p) || (i == 0 && object_at(clean_prev_piece(pieces, k, cell)));
        const bool n_latin =
            clean_plain_latin(n) || (i + 1 == s.size() && object_at(clean_next_piece(pieces, k, cell)));
        // Either reason alone keeps the space: the character before it is in the keep set,
        // whatever follows, or both sides read as Latin. The kept character is not changed, so a
        // tab between two Latin words stays a tab.
        if (clean_keep_space_after().test(p.unicode()) || (p_latin && n_latin))
            continue;
        s.remove(i, 1);
    }
}

// Puts a space on the border between a Latin letter and another script. In "中a1文" one goes between
// 中 and a; the digit is no Latin letter, so 1 and 文 stay together. Both halves of a surrogate pair
// count as other script, so no space lands inside one.
void clean_insert_spaces(std::vector<Piece> &pieces, int k, bool cell)
{
    QString &s = pieces[size_t(k)].text;
    // Other scripts: above U+024F, neither punctuation nor a space of their
    // own (an ideographic space needs no second one).
    auto other_script = [](QChar c) { return c.unicode() > 0x24F && !clean_punct(c) && !clean_ws(c); };
    for (int i = int(s.size()) - 1; i >= 0; --i) {
        const QChar c = s[i];
        // A border between two pieces is judged from the unit on its left, and the space is added
        // at that unit's end. Where nothing follows, the null QChar means that no space is added.
        const QChar n = i + 1 < s.size() ? s[i + 1] : clean_next_char(pieces, k, cell);
        if (n.isNull())
            continue;
        if ((clean_latin_letter(c) && other_script(n)) || (clean_latin_letter(n) && other_script(c)))
            s.insert(i + 1, QLatin1Char(' '));
    }
}

// Runs forward because the reading of a straight quote depends on whether one is already open. The
// two flags start anew with each unit.
void clean_quotes(std::vector<Piece> &pieces, int k, bool cell)
{
    QString &s = pieces[size_t(k)].text;
    bool double_open = false, single_open = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // At the unit's start there is no left neighbour, so a quote there cannot become a prime
        // or an apostrophe.
        const QChar p = i > 0 ? s[i - 1] : QChar();
        const QChar n = i + 1 < s.size() ? s[i + 1] : clean_next_char(pieces, k, cell);
        // Curly opening quotes already in the text set the flag too, so a straight quote after one
        // becomes its closing partner.
        if (c.unicode() == 0x201C && !double_open) {
            double_open = true;
        } else if (c.unicode() == 0x2018 && !single_open) {
            single_open = true;
        } else if (c == QLatin1Char('"')) {
            if (double_open) {
                s[i] = QChar(0x201D);
                double_open = false;
            } else if (clean_number(p) && !clean_ascii_letter(n)) {
                // After a digit, and not before a letter, the mark is a prime: 5" becomes 5″. The
                // open flag is asked first, so in "5" the last mark closes the quotation instead.
                s[i] = QChar(0x2033);
            } else {
                s[i] = QChar(0x201C);
                double_open = true;
            }
        } else if (c == QLatin1Char('\'')) {
            if (single_open) {
                s[i] = QChar(0x2019);
                single_open = false;
            } else if (clean_number(p) && !clean_ascii_letter(n)) {
                s[i] = QChar(0x2032);
            } else if (!clean_number(p) && !clean_ascii_letter(p)) {
                s[i] = QChar(0x2018);
                single_open = true;
            } else if (clean_number(n) || clean_ascii_letter(n)) {
                // Between letters the mark is an apostrophe: in don't it has n before it and t
                // after it. Nothing is opened, so a later quote is judged afresh.
                s[i] = QChar(0x2019);
            } else {
                s[i] = QChar(0x2018);
                single_open = true;
            }
        }
    }
}

// Goes right to left and keeps in n and n2 the two characters to the right in their converted
// form, which is how runs of dots and hyphens are recognised. Text changes only from i onwards, so
// the characters still to be read keep their places.
void clean_punctuation(std::vector<Piece> &pieces, int k, bool cell)
{
    QString &s = pieces[size_t(k)].text;
    QChar n, n2; // as converted; none after the unit's end
    for (int i = int(s.size()) - 1; i >= 0; --i) {
        const QChar c = s[i];
        const QChar p = i > 0 ? s[i - 1] : clean_prev_char(pieces, k, cell);
        QChar converted = c;
        bool deleted = false;
        if (c == QLatin1Char('.')) {
            // A dot to the left of an ellipsis belongs to the same run and goes. Of four dots the
            // last two wait, the second turns itself and those two into the ellipsis, and the
            // first is removed here.
            if (n.unicode() == 0x2026) {
                s.remove(i, 1);
                deleted = true;
            } else if (n == QLatin1Char('.') && n2 == QLatin1Char('.')) {
                s.replace(i, 3, QStringLiteral("\u2026\u2026"));
                converted = QChar(0x2026);
            } else if (!clean_number(p) && !clean_number(n) && p != QLatin1Char('.')) {
                // A dot becomes an ideographic full stop only when no digit touches it and no dot
                // stands before it, so 3.14 and "1." keep theirs.
                converted = QChar(0x3002);
                s[i] = converted;
            }
        } else if (c == QLatin1Char('-')) {
            // The same scheme as for the dots: of three hyphens the last waits, the middle one
            // turns the pair into two dashes, and the first is dropped. A single hyphen stays.
            if (n.unicode() == 0x2014) {
                s.remove(i, 1);
                deleted = true;
            } else if (n == QLatin1Char('-')) {
                s.replace(i, 2, QStringLiteral("\u2014\u2014"));
                converted = QChar(0x2014);
            }
        } else if (clean_has_fullwidth(c)) {
            // These stay half-width: the colon in 12:30, the parts of :) and :-), and the
            // exclamation mark in 5!. In :) the bracket is met first and stays because p is still
            // a plain colon; the colon then stays because n is that unchanged bracket.
            const bool time = c == QLatin1Char(':') && clean_number(p) && clean_number(n);
            const bool face = (c == QLatin1Char(':') && (n == QLatin1Char('-') || n == QLatin1Char(')'))) ||
                              (c == QLatin1Char(')') && (p == QLatin1Char('-') || p == QLatin1Char(':')));
            const bool count = c == QLatin1Char('!') && clean_number(p);
            if (!time && !face && !count) {
                // The full-width forms lie 0xFEE0 above their ASCII characters: the comma, 0x2C,
                // becomes 0xFF0C.
                converted = QChar(c.unicode() + 0xFEE0);
                s[i] = converted;
            }
        }
        // A removed character must not become a neighbour, so after a deletion n still holds the
        // ellipsis or dash that took it in.
        if (!deleted) {
            n2 = n;
            n = converted;
        }
    }
}

// The formats whose whole markup clean_cell_text keeps. A format that is neither here nor a flag,
// url or code is cleaned as text, so a new kind of object has to be added to this list.
bool clean_is_object_format(const QString &format)
{
    static const QStringList objects = {QStringLiteral("image"),
                                        QStringLiteral("link"),
                                        QStringLiteral("footnote"),
                                        QStringLiteral("table"),
                                        QStringLiteral("ai_thinking"),
                                        QStringLiteral("ai_confirm")};
    return objects.contains(format);
}

// Wider than clean_ws by the remaining control characters, U+0000 and U+007F among them.
bool clean_trimmed_char(QChar c)
{
    return clean_ws(c) || c.unicode() < 0x20 || c.category() == QChar::Other_Control;
}

} // namespace sheet_cleanup

using namespace sheet_cleanup;

// A unit's text may grow, shrink or become empty, but the number and order of the pieces stay the
// same. cleanup_char_pass relies on that when it matches piece i - first with item i.
void clean_pieces(std::vector<TkqCleanPiece> &pieces, bool cell_line, TkqCleanPass pass)
{
    const int n = int(pieces.size());
    switch (pass) {
    case TkqCleanPass::remove_spaces:
        for (int k = n - 1; k >= 0; --k)
            if (pieces[size_t(k)].kind == Kind::unit)
                clean_remove_spaces(pieces, k, cell_line);
        break;
    case TkqCleanPass::insert_spaces:
        for (int k = n - 1; k >= 0; --k)
            if (pieces[size_t(k)].kind == Kind::unit)
                clean_insert_spaces(pieces, k, cell_line);
        break;
    case TkqCleanPass::fullwidth_punctuation:
        for (int k = 0; k < n; ++k)
            if (pieces[size_t(k)].kind == Kind::unit)
                clean_quotes(pieces, k, cell_line);
        for (int k = n - 1; k >= 0; --k)
            if (pieces[size_t(k)].kind == Kind::unit)
                clean_punctuation(pieces, k, cell_line);
        break;
    }
}

QString clean_cell_text(const QString &cell, TkqCleanPass pass)
{
    // Each line is tokenised and cleaned alone, so a neighbour is not looked for across a line
    // break.
    QStringList lines = cell.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        TkqMarkdownTextItems tokens;
        TkqMarkdownUtils::process_line_text(line, false, tokens);
        std::vector<Piece> pieces;
        QString read_back;
        for (const TkqMarkdownTextItem &t : tokens) {
            Piece piece;
            // The order of these tests decides the kind: the flag ending comes first, and a token
            // that matches none of them keeps the default, unit.
            if (t.format.endsWith(QLatin1String("flag"))) {
                piece.kind = Kind::mark;
                piece.text = t.text;
            } else if (t.format == QLatin1String("url") || t.format == QLatin1String("code")) {
                piece.kind = Kind::fixed;
                piece.text = t.text;
            } else if (clean_is_object_format(t.format)) {
                piece.kind = Kind::object;
                // An object gives its full markup and not t.text, because the line is put together
                // again from the pieces.
                piece.text = t.att_full_flag_text;
            } else {
                piece.text = t.text;
            }
            read_back += piece.text;
            pieces.push_back(piece);
        }
        // A line the tokens do not give back whole stays as it is.
        if (read_back != line)
            continue;
        clean_pieces(pieces, true, pass);
        line.clear();
        for (const Piece &p : pieces)
            line += p.text;
    }
    QString out = lines.join(QLatin1Char('\n'));
    // The trimming runs even when no line could be cleaned. Line breaks count as whitespace, so
    // empty lines at either end of the cell go in whichever pass is running.
    qsizetype a = 0, b = out.size();
    while (a < b && clean_trimmed_char(out[a]))
        ++a;
    while (b > a && clean_trimmed_char(out[b - 1]))
        --b;
    return out.mid(a, b - a);
}

// ---- The passes over the editor's document ----

namespace sheet_cleanup {

// Blank means a single text item that is empty or holds just the flag of a quote or comment line.
// A second item, or one that is not text, makes the paragraph count as filled.
bool clean_blank_para(const RtDocument &doc, int para)
{
    const int first = doc.para_first_item(para);
    if (first != doc.para_last_item(para) || !doc.is_text_item(first))
        return false;
    const QString &t = doc.item_text(first);
    return t.isEmpty() || t == QLatin1String("> ") || t == QLatin1String("%% ");
}

enum class CleanKind { none, quote, comment, unordered, ordered, code };

// Judged by the paragraph's first item alone. Whatever does not start with one of these five
// flags, plain text and tables included, is none, so two such paragraphs in a row count as the
// same kind.
CleanKind clean_para_kind(const RtDocument &doc, int para)
{
    switch (doc.item_style(doc.para_first_item(para))) {
    case STYLE_QUOTE_FLAG:
        return CleanKind::quote;
    case STYLE_COMMENT_BLOCK_FLAG:
        return CleanKind::comment;
    case STYLE_BULLET_FLAG:
        return CleanKind::unordered;
    case STYLE_NUMBER_FLAG:
        return CleanKind::ordered;
    case STYLE_CODE_LINE_FLAG:
        return CleanKind::code;
    default:
        return CleanKind::none;
    }
}

// The test for text that the passes may change; cleanup_char_pass sorts what fails it into object,
// mark and fixed.
bool clean_unit_item(const RtDocument &doc, int item)
{
    const int style = doc.item_style(item);
    return doc.is_text_item(item) && !TkqMarkdownUtils::is_flag(style) && style != STYLE_CODE &&
           style != STYLE_DIVIDER && style != STYLE_URL;
}

} // namespace sheet_cleanup

// Runs one pass from the last paragraph up, so edits in one leave the numbers of those still to
// come. A paragraph is read whole into pieces before its first edit, and the result is then
// written back item by item.
void TkqRVEditor::cleanup_char_pass(TkqCleanPass pass)
{
    RtDocument &doc = document();
    for (int para = doc.para_count() - 1; para >= 0; --para) {
        const int first = doc.para_first_item(para);
        if (doc.item_style(first) == rt_item_table) {
            const QString markup = doc.item_text(first);
            // The cells lie between the prefix and the closing bracket; markup of another shape is
            // left alone.
            if (!markup.startsWith(TABLE_PREFIX) || !markup.endsWith(QLatin1Char(']')))
                continue;
            TkqTable table(markup.mid(TABLE_PREFIX.size(), markup.size() - TABLE_PREFIX.size() - 1));
            for (int r = 0; r < table.row_count(); ++r)
                for (int c = 0; c < table.col_count(); ++c)
                    table.set_cell(r, c, clean_cell_text(table.get_cell(r, c), pass));
            const QString payload = table.get_table_text();
            // Compared as whole markup, so a table that comes out equal is not replaced.
            if (QString(TABLE_PREFIX) + payload + QLatin1Char(']') != markup)
                replace_table_item(first, payload);
            continue;
        }
        const int para_style = doc.item_para_style(first);
        if (para_style == PARA_CODE_LAST || para_style == PARA_CODE)
            continue;
        const int last = doc.para_last_item(para);
        std::vector<TkqCleanPiece> pieces;
        bool any_unit = false;
        for (int i = first; i <= last; ++i) {
            TkqCleanPiece piece;
            piece.text = doc.item_text(i);
            if (clean_unit_item(doc, i)) {
                any_unit = true;
            } else {
                piece.kind = !doc.is_text_item(i)                           ? TkqCleanPiece::Kind::object
                             : TkqMarkdownUtils::is_flag(doc.item_style(i)) ? TkqCleanPiece::Kind::mark
                                                                            : TkqCleanPiece::Kind::fixed;
            }
            pieces.push_back(piece);
        }
        if (!any_unit)
            continue;
        clean_pieces(pieces, false, pass);
        bool changed = false;
        // Written back from the last item down, so that an edit which removes an item does not
        // shift the indexes still to be visited.
        for (int i = last; i >= first; --i) {
            const QString &now = pieces[size_t(i - first)].text;
            if (now == doc.item_text(i))
                continue;
            changed = true;
            // The whole item is selected, so the new text takes its place; a unit that the pass
            // has emptied is deleted instead.
            set_selection_bounds({i, doc.offset_before(i)}, {i, doc.offset_after(i)}, false, false);
            if (now.isEmpty())
                RtView::DeleteSelection(false);
            else
                InsertTextW(now);
        }
        // The edits may have changed the items, so the first one is looked up again, with the
        // paragraph number held within the count.
        if (changed)
            restyle_para(doc.para_first_item(std::min(para, doc.para_count() - 1)), true);
    }
}

void TkqRVEditor::cleanup_remove_blank_lines()
{
    RtDocument &doc = document();
    // Begins at the last paragraph but one, so a blank last line stays. This also means that the
    // first line, when it is removed, has a break after it to take along.
    for (int para = doc.para_count() - 2; para >= 0; --para) {
        if (!clean_blank_para(doc, para))
            continue;
        const int first = doc.para_first_item(para);
        const int start = item_to_pos(first, doc.offset_before(first));
        const int end = item_to_pos(first, doc.offset_after(first));
        // With its break: the one before it, or for the first line the one
        // after it.
        if (para > 0)
            set_sel_bounds_no_scroll(start - 1, end, true);
        else
            set_sel_bounds_no_scroll(start, end + 1, true);
        RtView::DeleteSelection(false);
    }
}

void TkqRVEditor::cleanup_insert_blank_lines()
{
    RtDocument &doc = document();
    // Top down: every separator adds one paragraph, and each pair is judged
    // on its own two lines, so the result is the same as walking up, while
    // each new break moves only the paragraphs below it.
    for (int a = 0; a + 1 < doc.para_count(); ++a) {
        const int b = a + 1;
        // A blank line on either side of the pair means that the gap is already there.
        if (clean_blank_para(doc, a) || clean_blank_para(doc, b))
            continue;
        const CleanKind ka = clean_para_kind(doc, a), kb = clean_para_kind(doc, b);
        QString separator = QStringLiteral("\n");
        // List items and code lines of one kind stay together. Quotes and comments get a separator
        // with their own flag, so the gap remains part of the block and clean_blank_para still
        // takes it as blank. Unlike kinds, and two paragraphs of kind none, get a bare break.
        if (ka == kb) {
            if (ka == CleanKind::code || ka == CleanKind::unordered || ka == CleanKind::ordered)
                continue;
            if (ka == CleanKind::quote)
                separator = QStringLiteral("> \n");
            else if (ka == CleanKind::comment)
                separator = QStringLiteral("%% \n");
        }
        begin_undo_group(QStringLiteral("inserttext"));
        const int b_first = doc.para_first_item(b);
        // Before a table the break is typed at the end of A and not at the table's own start. The
        // bare break drops no flag, because a table's kind is none and no other separator was
        // chosen for it.
        if (doc.item_style(b_first) == rt_item_table) {
            const int a_last = doc.para_last_item(a);
            const RtPosition end{a_last, doc.offset_after(a_last)};
            set_selection_bounds(end, end, false, false);
            InsertTextW(QStringLiteral("\n"));
        } else {
            const RtPosition start{b_first, doc.offset_before(b_first)};
            set_selection_bounds(start, start, false, false);
            InsertTextW(separator);
        }
        restyle_caret_para(false);
        end_undo_group();
        // With A at 0 and B at 1, the new line is 1 and B becomes 2; this step and the loop's own
        // bring a to 2.
        ++a; // past the new blank line: B is next
    }
}

// Puts two ideographic spaces before each plain paragraph that is neither empty nor a table.
// Spaces already there are not looked at; the remove_spaces pass, when chosen, runs earlier and
// takes an old indent away.
void TkqRVEditor::cleanup_indent()
{
    RtDocument &doc = document();
    const QString indent = QStringLiteral("\u3000\u3000");
    for (int para = doc.para_count() - 1; para >= 0; --para) {
        const int first = doc.para_first_item(para);
        if (doc.item_para_style(first) != PARA_PLAIN || doc.item_style(first) == rt_item_table)
            continue;
        // Without this test the blank lines that cleanup_insert_blank_lines has just added would
        // be filled with spaces.
        if (first == doc.para_last_item(para) && doc.is_text_item(first) && doc.item_text(first).isEmpty())
            continue;
        if (doc.is_text_item(first)) {
            const RtPosition start{first, doc.offset_before(first)};
            set_selection_bounds(start, start, false, false);
            InsertTextW(indent);
            restyle_para(first, false);
        } else {
            // A control at the start: its markup after the spaces, which the
            // re-parse turns back into the control.
            const QString markup = doc.item_text(first);
            set_selection_bounds({first, doc.offset_before(first)}, {first, doc.offset_after(first)}, false, false);
            RtView::DeleteSelection(false);
            InsertTextW(indent + markup);
            // Deleting and typing may change the items, so the paragraph's first one is asked for
            // again.
            restyle_para(doc.para_first_item(para), true);
        }
    }
}

void TkqRVEditor::format_sheet(bool remove_spaces, bool remove_empty_lines, bool insert_empty_lines, bool insert_spaces,
                               bool indent, bool fullwidth_punctuation)
{
    // The hourglass until the end, whichever way it comes.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QGuiApplication::restoreOverrideCursor(); }
    } cursor_back;
    // One round of pending messages; keystrokes wait until the end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Asked only after the event round, since a handler run there may have disabled or emptied the
    // editor.
    if (!isEnabled() || read_only() || document().item_count() == 0)
        return;

    ai_keep_all();
    begin_update();
    begin_undo_group(QStringLiteral("markup"));
    // Folded list items hold hidden text the passes must see as it is.
    unfold_all_lists();
    // The order matters. Removing spaces empties lines that held only spaces, so they count as
    // blank next. Old blank lines go before new ones come. Spaces between scripts follow the
    // removal, which would take them out again. Full-width forms come last: ＝ is a symbol above
    // U+024F, so clean_insert_spaces would put spaces around it in "a＝b".
    if (remove_spaces)
        cleanup_char_pass(TkqCleanPass::remove_spaces);
    if (remove_empty_lines)
        cleanup_remove_blank_lines();
    if (insert_empty_lines)
        cleanup_insert_blank_lines();
    if (insert_spaces)
        cleanup_char_pass(TkqCleanPass::insert_spaces);
    if (indent)
        cleanup_indent();
    if (fullwidth_punctuation)
        cleanup_char_pass(TkqCleanPass::fullwidth_punctuation);
    const RtDocument &doc = document();
    // The passes leave the selection wherever they last edited, so the caret is set to the start
    // of the sheet.
    set_selection_bounds({0, doc.offset_before(0)}, {0, doc.offset_before(0)}, false, false);
    end_undo_group();
    end_update(true);
    update_without_check();
}
