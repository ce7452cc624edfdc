// The editor's numbered text and paragraph styles, built from the settings
// and the current theme, and the fonts of the margin flags.

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/options.h"
#include "library/sheet_text_styles.h"
#include "ui/colors.h"
#include "ui/editor_text_styles.h"

#include <QtGui/QFontMetricsF>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Builds the numbered text and paragraph styles from the options and theme colours, and measures
// the line heights, indents and margin flags that depend on them. A rebuild runs in a fixed order:
// text styles, heights, fixed paragraph styles, derived list styles, flag fonts, margins, each
// step reading what earlier ones left. Derived list styles are made on demand for indented list
// items and cached under string keys. Paragraphs refer to styles by number, so a rebuild gives the
// derived ones their old numbers back. A theme change goes through the same rebuild.
QColor role_color(TkqEditorColor role)
{
    TColor c = editor_role_color(role);
    // clNone becomes an invalid QColor, which stands for no colour.
    return c == clNone ? QColor() : tcolor_to_qcolor(c);
}

QColor tcolor(TColor c)
{
    return tcolor_to_qcolor(c);
}

// Families whose first-line indent is measured in ideographs.
bool is_cjk_font(const QString &name)
{
    // Full names are tried first, then endings, then beginnings, so a family counts as soon as one
    // list matches it.
    static const QStringList exact = {
        QStringLiteral("Microsoft Yahei UI"),
        QStringLiteral("Microsoft Yahei"),
        QStringLiteral("微软雅黑"),
        QStringLiteral("霞鹜文楷"),
        QStringLiteral("汇文明朝体"),
        QStringLiteral("霞鹜新致宋＋"),
        QStringLiteral("霞鹜新晰黑＋"),
    };
    if (exact.contains(name))
        return true;
    for (const char *end : {"宋体", "楷体", "黑体"})
        if (name.endsWith(QString::fromUtf8(end)))
            return true;
    for (const char *start : {"思源黑体", "华文", "方正"})
        if (name.startsWith(QString::fromUtf8(start)))
            return true;
    return false;
}

QFont make_font(const QString &family, double size, bool bold = false)
{
    QFont f(family);
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

// Height of a text as it is laid out, fallback fonts included.
int laid_out_height(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // If no line could be laid out, the font's own metrics give the height.
    return int(std::ceil(line.isValid() ? line.height() : QFontMetricsF(font).height()));
}

int body_size_scaled(int points, const QWidget *form)
{
    // Per-monitor DPI leaves point sizes as they are.
    return is_win10_1607_or_later() ? points : scale_for_form(points, form);
}

} // namespace

int TkqRVEditor::text_width(const QString &text, const QFont &font) const
{
    return int(std::lround(QFontMetricsF(font).horizontalAdvance(text)));
}

int TkqRVEditor::heading_line_height(int level) const
{
    switch (level) {
    case 1:
        return m_heading1_line_height;
    case 2:
        return m_heading2_line_height;
    case 3:
        return m_heading3_line_height;
    // Headings of level 4 and deeper are as high as body text.
    default:
        return m_standard_line_height;
    }
}

QFont TkqRVEditor::style_font(int text_style) const
{
    return m_rvs.text_style(text_style).font();
}

void TkqRVEditor::build_flag_fonts()
{
    const TkqOption &o = option();
    const int body = body_size_scaled(o.font_size(), m_form);
    const QString fixed = o.fixed_width_font_name();

    m_heading_flag_font = QFont();
    set_default_ui_font(m_heading_flag_font);
    m_heading_flag_font.setPointSizeF(body_size_scaled(8, m_form));
    m_heading_flag_font.setBold(true);
    QFontMetricsF hm(m_heading_flag_font);
    m_heading_flag_height = int(std::ceil(hm.boundingRect(QStringLiteral("H")).height()));
    // Index 0 holds the width of "H1" and index 5 that of "H6".
    for (int i = 0; i < 6; ++i)
        m_heading_flag_width[i] = text_width(QStringLiteral("H") + QString::number(i + 1), m_heading_flag_font);

    m_quote_flag_font = make_font(fixed, body_size_scaled(16, m_form), true);
    m_quote_flag_height = laid_out_height(QStringLiteral("“"), m_quote_flag_font);
    m_quote_flag_width = text_width(QStringLiteral("“"), m_quote_flag_font);

    m_code_flag_font = make_font(fixed, body_size_scaled(9, m_form), true);
    m_code_flag_height = laid_out_height(QStringLiteral("</>"), m_code_flag_font);
    m_code_flag_width = text_width(QStringLiteral("</>"), m_code_flag_font);

    const QString body_name = o.font_name();
    // Line numbers take half the body size but at least 9: a body of 24 gives 12, one of 12 gives
    // 9.
    int number_size = std::max(9, body / 2);
    if (body_name == QStringLiteral("方正静蕾简体"))
        number_size = std::min(body, 18);
    m_linenumber_font = make_font(body_name, number_size);
    m_linenumber_height = laid_out_height(QStringLiteral("9"), m_linenumber_font);

    // Before the first full build only fonts and sizes are set here; the flag colours wait until
    // the styles exist.
    if (m_styles_built) {
        m_heading_flag_color = tcolor(colors().editor_flag());
        m_quote_flag_color = tcolor(colors().editor_quotes_flag());
        m_code_flag_color = tcolor(colors().editor_codeblock_flag());
        m_linenumber_color = tcolor(colors().editor_flag());
    }
}

void TkqRVEditor::measure_heights()
{
    // The sample mixes a descender, a capital, an ideograph and an emoji, so that a line is high
    // enough for the fallback fonts too.
    static const QString sample = QStringLiteral("gH我😋");
    m_standard_line_height = laid_out_height(sample, style_font(STYLE_NORMAL));
    // Heading lines are measured in the body family at the heading's size, without bold. The text
    // styles must already be in the table, as their sizes are read here.
    m_heading1_line_height = laid_out_height(sample, make_font(option().font_name(), m_rvs.text_style(1).size));
    m_heading2_line_height = laid_out_height(sample, make_font(option().font_name(), m_rvs.text_style(2).size));
    m_heading3_line_height = laid_out_height(sample, make_font(option().font_name(), m_rvs.text_style(3).size));
}

RtParaStyle TkqRVEditor::derived_list_style(int level, int space_count, bool last) const
{
    // Levels outside the range take the nearest one, so a very deep item shares the style of the
    // deepest level.
    const int l = std::clamp(level, 0, BULLET_LEVELS - 1);
    RtParaStyle style = m_rvs.para_style((last ? PARA_BULLET_LAST_0 : PARA_BULLET_0) + l);
    // The invisible blanks of the marker must not push the item's text.
    QFont fixed = make_font(option().fixed_width_font_name(), body_size_scaled(option().font_size(), m_form));
    // The first line moves left by the width of the blanks: 2 blanks of 8 pixels lower
    // first_indent by 16, and the text after the marker stays in line.
    style.first_indent -= int(std::lround(space_count * QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' '))));
    // With paragraph spacing on, a list's last item takes its gap from the closing style of level
    // 0, whatever its own level is.
    if (last && option().para_spacing() >= 1)
        style.space_after = m_rvs.para_style(PARA_BULLET_LAST_0).space_after;
    return style;
}

int TkqRVEditor::derive_list_style(int level, int space_count, bool last)
{
    const int l = std::clamp(level, 0, BULLET_LEVELS - 1);
    // The key holds last, level and blanks: a closing item of level 2 with 4 blanks is "1#2_4".
    // reset_rvs splits it again at # and _, so both places must keep the same form.
    const QString key = QString::fromLatin1(last ? "1" : "0") + QLatin1Char('#') + QString::number(l) +
                        QLatin1Char('_') + QString::number(space_count);
    auto it = m_ulist_paras.constFind(key);
    if (it != m_ulist_paras.cend())
        return *it;
    const int no = reuse_or_add_derived(derived_list_style(l, space_count, last), false);
    m_ulist_paras.insert(key, no);
    // The level is kept by style number as well; reuse_or_add_derived also reads these numbers to
    // tell bullet styles from ordered ones.
    m_ulist_paras_level.insert(no, l);
    return no;
}

int TkqRVEditor::reuse_or_add_derived(const RtParaStyle &style, bool ordered)
{
    // A style left from an earlier document is taken again rather than
    // growing the table with every load; one the other kind of list uses
    // is not, since bullets are drawn by their style.
    const QList<int> &other = ordered ? m_ulist_paras_level.keys() : m_olist_paras.values();
    // The search starts after PARA_LAST, so a fixed style is not handed out as a derived one even
    // if the two are equal.
    for (int no = PARA_LAST + 1; no < m_rvs.para_style_count(); ++no) {
        if (m_rvs.para_style(no) == style && !other.contains(no))
            return no;
    }
    return m_rvs.add_para_style(style);
}

RtParaStyle TkqRVEditor::derived_ordered_style(int level, bool wide, bool last) const
{
    RtParaStyle style = m_rvs.para_style(wide ? (last ? PARA_NUMBERED_WIDE_LAST : PARA_NUMBERED_WIDE)
                                              : (last ? PARA_NUMBERED_LAST : PARA_NUMBERED));
    const int l = std::clamp(level, 0, BULLET_LEVELS - 1);
    // Numbered items have no fixed styles per level, so they borrow the step of the bullets:
    // unscaled, level 2 lies at 105 against 25 for level 0, which adds 80 to the left indent.
    style.left_indent +=
        m_rvs.para_style(PARA_BULLET_LAST_0 + l).left_indent - m_rvs.para_style(PARA_BULLET_LAST_0).left_indent;
    return style;
}

int TkqRVEditor::unordered_list_para_style(int level, int space_count, bool last)
{
    const int l = std::clamp(level, 0, BULLET_LEVELS - 1);
    // Without blanks the fixed bullet style of the level fits as it is, and no derived style is
    // made.
    if (space_count > 0)
        return derive_list_style(l, space_count, last);
    return (last ? PARA_BULLET_LAST_0 : PARA_BULLET_0) + l;
}

int TkqRVEditor::ordered_list_para_style(int number, int level, bool last)
{
    // The wide form begins at two digits: 9 is narrow, 10 is wide.
    const bool wide = number > 9;
    const int l = std::clamp(level, 0, BULLET_LEVELS - 1);
    if (l == 0) {
        if (wide)
            return last ? PARA_NUMBERED_WIDE_LAST : PARA_NUMBERED_WIDE;
        return last ? PARA_NUMBERED_LAST : PARA_NUMBERED;
    }
    // Same form of key as for bullets, but the third part is 1 for wide and 0 for narrow.
    // reset_rvs reads it back as a number and tests it against 0.
    const QString key = QString::fromLatin1(last ? "1" : "0") + QLatin1Char('#') + QString::number(l) +
                        QLatin1Char('_') + QString::fromLatin1(wide ? "1" : "0");
    auto it = m_olist_paras.constFind(key);
    if (it != m_olist_paras.cend())
        return *it;
    const int no = reuse_or_add_derived(derived_ordered_style(l, wide, last), true);
    m_olist_paras.insert(key, no);
    return no;
}

int TkqRVEditor::mark_style(const QString &mark, bool mark_not_content, bool table)
{
    int content = -1;
    int flag = -1;
    if (mark == QLatin1String("`")) {
        content = STYLE_CODE;
        flag = STYLE_CODE_FLAG;
    } else if (mark == QLatin1String("**") || mark == QLatin1String("__")) {
        content = STYLE_BOLD;
        flag = STYLE_BOLD_FLAG;
    } else if (mark == QLatin1String("++")) {
        content = STYLE_COMMENT;
        flag = STYLE_COMMENT_FLAG;
    } else if (mark == QLatin1String("~~")) {
        content = STYLE_DELETE;
        flag = STYLE_DELETE_FLAG;
    } else if (mark == QLatin1String("::")) {
        content = STYLE_MARKED;
        flag = STYLE_MARKED_FLAG;
    } else if (mark == QLatin1String("*") || mark == QLatin1String("_")) {
        content = STYLE_ITALIC;
        flag = STYLE_ITALIC_FLAG;
    } else {
        // An unknown mark gives the plain style of the sheet or the cell, whether the mark or its
        // content was asked for.
        return table ? STYLE_TABLE_CELL : STYLE_NORMAL;
    }
    // For "**" the mark itself gets STYLE_BOLD_FLAG and the text between gets STYLE_BOLD; in a
    // table that number is then mapped to its cell counterpart.
    const int style = mark_not_content ? flag : content;
    return table ? table_cell_style(style) : style;
}

// Rebuilds both style tables from nothing. The derived list styles are noted down first, since the
// text and paragraph tables are cleared and the indents behind those styles have to be worked out
// again from the new fonts.
void TkqRVEditor::reset_rvs()
{
    const TkqOption &o = option();
    // Cleared here because the paragraph loop sets it only when the line spacing is very large.
    m_block_offs = 0;

    // The derived list styles, by their numbers, to be appended again.
    struct Derived {
        int no;
        QString key;
        bool ordered;
    };
    std::vector<Derived> derived;
    for (auto it = m_ulist_paras.cbegin(); it != m_ulist_paras.cend(); ++it)
        derived.push_back({it.value(), it.key(), false});
    for (auto it = m_olist_paras.cbegin(); it != m_olist_paras.cend(); ++it)
        derived.push_back({it.value(), it.key(), true});
    // Ascending numbers let the table grow at its end while the styles are put back further down.
    std::sort(derived.begin(), derived.end(), [](const Derived &a, const Derived &b) { return a.no < b.no; });

    // Text styles.
    const QString body = o.font_name();
    const QString fixed = o.fixed_width_font_name();
    const double body_size = body_size_scaled(o.font_size(), m_form);
    const double table_size = body_size_scaled(o.font_size_table(), m_form);
    m_rvs.clear_text_styles();
    const auto &specs = editor_text_style_specs();
    // A style's number is its place in the table, so the specs are added strictly in order and
    // none may be skipped.
    for (int no = 0; no < EDITOR_TEXT_STYLE_COUNT; ++no) {
        const TkqEditorTextStyleSpec &spec = specs[no];
        RtTextStyle s;
        switch (spec.font) {
        case TkqEditorFont::body:
            s.font_name = body;
            s.size = body_size;
            break;
        case TkqEditorFont::heading1:
            s.font_name = body;
            s.size = body_size_scaled(o.font_size_heading1(), m_form);
            break;
        case TkqEditorFont::heading2:
            s.font_name = body;
            s.size = body_size_scaled(o.font_size_heading2(), m_form);
            break;
        case TkqEditorFont::heading3:
            s.font_name = body;
            s.size = body_size_scaled(o.font_size_heading3(), m_form);
            break;
        case TkqEditorFont::table:
            s.font_name = body;
            s.size = table_size;
            break;
        case TkqEditorFont::fixed:
            s.font_name = fixed;
            s.size = body_size;
            break;
        case TkqEditorFont::fixed_table:
            s.font_name = fixed;
            s.size = table_size;
            break;
        }
        s.color = role_color(spec.color);
        // The underline follows the text colour.
        s.underline_color = s.color;
        s.back_color = role_color(spec.back);
        s.bold = spec.bold;
        s.italic = spec.italic;
        s.strike_out = spec.strike_out;
        s.hidden = spec.hidden;
        m_rvs.add_text_style(s);
    }

    // Heights and spacing.
    measure_heights();
    // The option is a percentage of the standard line: 150 with a line of 20 pixels gives 10
    // extra, of which 5 become the top offset and the whole 10 the line spacing.
    const double extra = (o.line_height() - 100) / 100.0 * m_standard_line_height;
    m_standard_line_topoffs = int(std::lround(extra / 2));
    const int line_spacing = int(std::lround(extra));
    // Paragraph spacing is a percentage of the spaced line: 50 with 20 + 10 pixels gives 15.
    // Values below 1 switch it off.
    const int para_spacing =
        o.para_spacing() < 1 ? 0 : int(std::lround(o.para_spacing() * (m_standard_line_height + extra) / 100));

    // Widths the indents hang by.
    const QFont body_font = make_font(body, body_size);
    const QFont fixed_font = make_font(fixed, body_size);
    const int w99 = text_width(QStringLiteral("99. "), fixed_font);
    const int w9 = text_width(QStringLiteral("9"), fixed_font);
    const int wb = text_width(QStringLiteral("- "), fixed_font);

    int first_indent = 0;
    if (o.firstline_indent() >= 1) {
        const int n = o.firstline_indent();
        // The indent is counted in half-width units. For a CJK family 4 gives two ideographs and 5
        // gives two and a "0"; for other families 5 gives five zeros.
        const QString sample = is_cjk_font(body) ? QString(n / 2, QChar(0x6211)) + QString(n % 2, QLatin1Char('0'))
                                                 : QString(n, QLatin1Char('0'));
        first_indent = text_width(sample, body_font);
    }

    m_rvs.clear_para_styles();
    for (int no = 0; no <= PARA_LAST; ++no) {
        RtParaStyle p;
        p.line_spacing = line_spacing;
        // This rests on the order of the constants: styles numbered from PARA_CODE on start
        // without a gap after them.
        p.space_after = no < PARA_CODE ? para_spacing : 0;
        if (no >= PARA_HEADING_1 && no <= PARA_HEADING_1 + 2) {
            const int level = no - PARA_HEADING_1 + 1;
            // Headings 1 to 3 have their own line height, so their extra spacing is worked out
            // from that rather than from the body's.
            p.line_spacing = int(std::lround((o.line_height() - 100) / 100.0 * heading_line_height(level)));
            // A negative first indent hangs the marker to the left of the text. Level 2 measures
            // "## " in text style 8, the marker's own style.
            p.first_indent = -text_width(QString(level, QLatin1Char('#')) + QLatin1Char(' '), style_font(level + 6));
        } else if (no >= PARA_HEADING_1 + 3 && no <= PARA_HEADING_1 + 5) {
            const int level = no - PARA_HEADING_1 + 1;
            // Headings 4 to 6 measure their marker in the body font and keep the body's line
            // spacing.
            p.first_indent = -text_width(QString(level, QLatin1Char('#')) + QLatin1Char(' '), body_font);
        }
        switch (no) {
        case PARA_PLAIN:
            p.first_indent = first_indent;
            break;
        case PARA_QUOTE:
            p.first_indent = -text_width(QStringLiteral("> "), fixed_font);
            p.back_color = tcolor(colors().editor_quotes_background());
            break;
        case PARA_CODE_LAST:
        case PARA_CODE:
            p.first_indent = -text_width(QStringLiteral("`` "), fixed_font);
            p.back_color = tcolor(colors().editor_codeblock_background());
            break;
        case PARA_COMMENT_BLOCK:
            p.first_indent = -text_width(QStringLiteral("%% "), fixed_font);
            p.back_color = tcolor(colors().editor_commentblock_background());
            break;
        case PARA_TABLE:
            // Added to whatever gap the style already has.
            p.space_after += 14;
            break;
        case PARA_TABLE_CELL:
            // Cells ignore the line spacing option: with a line of 20 pixels they get 2 above, 3
            // below and no extra between lines.
            p.space_before = int(std::lround(0.1 * m_standard_line_height));
            p.space_after = p.space_before + 1;
            p.line_spacing = 0;
            break;
        case PARA_NUMBERED_LAST:
        case PARA_NUMBERED:
            p.left_indent = w99;
            // Narrow numbers start one digit further in than wide ones, so the text after "9. "
            // lines up with that after "99. ". With a digit of 8 and w99 of 32 the first indents
            // are -24 and -32.
            p.first_indent = w9 - w99;
            break;
        case PARA_NUMBERED_WIDE_LAST:
        case PARA_NUMBERED_WIDE:
            p.left_indent = w99;
            p.first_indent = -w99;
            break;
        default:
            break;
        }
        if ((no >= PARA_BULLET_LAST_0 && no < PARA_BULLET_LAST_0 + BULLET_LEVELS) ||
            (no >= PARA_BULLET_0 && no < PARA_BULLET_0 + BULLET_LEVELS)) {
            // The test needs the closing bullet styles to be numbered below PARA_BULLET_0;
            // otherwise their level would come out wrong. Unscaled, the levels lie at 25, 65, 105
            // and so on.
            const int level = no >= PARA_BULLET_0 ? no - PARA_BULLET_0 : no - PARA_BULLET_LAST_0;
            p.left_indent = is_win10_1607_or_later() ? 25 + 40 * level : scale_for_form(25 + 40 * level, m_form);
            p.first_indent = -wb;
        }
        if (p.back_color.isValid() && p.line_spacing > 100) {
            // Very large line spacing: the block background is pulled in.
            const int off = int((p.line_spacing - 100) / 200.0 * m_standard_line_height);
            p.back_offset_top = off;
            p.back_offset_bottom = -off;
            m_block_offs = off;
        }
        m_rvs.add_para_style(p);
    }

    // The derived list styles come back under the numbers the document uses.
    QHash<QString, int> keys;
    QHash<int, int> levels;
    QHash<QString, int> ordered_keys;
    for (const Derived &d : derived) {
        const QStringList parts = d.key.split(QRegularExpression(QStringLiteral("[#_]")));
        if (parts.size() != 3)
            continue;
        const bool last = parts[0] == QLatin1String("1");
        const int level = parts[1].toInt();
        const int spaces = parts[2].toInt();
        // The style is computed afresh from its key, not copied, so it follows the new fonts and
        // spacing. The fixed paragraph styles must be in place by now.
        const RtParaStyle style =
            d.ordered ? derived_ordered_style(level, spaces != 0, last) : derived_list_style(level, spaces, last);
        int no = d.no;
        if (no > PARA_LAST) {
            // Numbers that no list uses any more are filled with plain styles: with 40 styles in
            // the table and a wanted number of 43, three fillers go in and the style lands on 43.
            while (m_rvs.para_style_count() < no)
                m_rvs.add_para_style(m_rvs.para_style(PARA_PLAIN));
            if (m_rvs.para_style_count() == no)
                m_rvs.add_para_style(style);
            else
                m_rvs.set_para_style(no, style);
        } else if (!(m_rvs.para_style(no) == style)) {
            m_rvs.add_para_style(style);
            no = m_rvs.para_style_count() - 1;
        }
        if (d.ordered) {
            // Ordered styles have no entry in the level map, which is for bullets alone.
            ordered_keys.insert(d.key, no);
            continue;
        }
        keys.insert(d.key, no);
        levels.insert(no, level);
    }
    m_ulist_paras = keys;
    m_ulist_paras_level = levels;
    m_olist_paras = ordered_keys;

    // Set before the call below, which would otherwise leave the flag colours alone.
    m_styles_built = true;
    build_flag_fonts();
    reset_margins();
}

void TkqRVEditor::theme_changed()
{
    set_color(tcolor(isEnabled() ? colors().editor_background() : colors().editor_disabled_background()));
    // Text and paragraph styles hold resolved colours, so a new theme needs the full rebuild.
    reset_rvs();
    m_heading_flag_color = tcolor(colors().editor_flag());
    m_quote_flag_color = tcolor(colors().editor_quotes_flag());
    m_code_flag_color = tcolor(colors().editor_codeblock_flag());
    m_linenumber_color = tcolor(colors().editor_flag());
    set_caret_color(tcolor(colors().editor_headings()));
    reset_vscrollbar();
    m_comment_flag_index = colors().is_dark() ? 1 : 0;
    recolor_embedded_objects();
}
