/*
 * Keeps the look of the editor's text styles in one constant table and maps its colour roles to
 * theme colours. The table stores roles rather than colours, so it stays the same when the theme
 * changes. A caller takes an entry by style number and passes its color and back roles to
 * editor_role_color for the actual values, which means a theme change calls for resolving the
 * roles again, not for a new table.
 */
#include "ui/editor_text_styles.h"

#include "ui/colors.h"

namespace {

using F = TkqEditorFont;
using C = TkqEditorColor;

// The defaults give plain text without a background, so a row names just what departs from that.
// The trailing flags are positional: to set strike_out, a row must also spell out back, bold and
// italic, as style 33 does with none, false, false, true.
constexpr TkqEditorTextStyleSpec spec(F font, C color, C back = C::none, bool bold = false, bool italic = false,
                                      bool strike_out = false, bool hidden = false)
{
    return TkqEditorTextStyleSpec{font, color, back, bold, italic, strike_out, hidden};
}

// C::none is passed for back merely to reach the bold parameter behind it.
constexpr TkqEditorTextStyleSpec bold(F font, C color)
{
    return spec(font, color, C::none, true);
}

// The position in the list is the style number, so a row inserted or removed in the middle
// renumbers all that follow. One row too many fails to compile, but a missing one does not: the
// last entry would silently take the struct's defaults, body font in the text colour. Rows 39-52
// repeat inline styles from 15-36 with the table fonts; italic, for instance, is 17 in body text
// and 41 in a table. Inline code and highlighted text have the same background as their markers.
const std::array<TkqEditorTextStyleSpec, EDITOR_TEXT_STYLE_COUNT> SPECS = {{
    spec(F::body, C::text),         // 0 normal
    bold(F::heading1, C::headings), // 1-6 heading text
    bold(F::heading2, C::headings),
    bold(F::heading3, C::headings),
    bold(F::body, C::headings),
    bold(F::body, C::headings),
    bold(F::body, C::headings),
    spec(F::heading1, C::none), // 7-12 heading markers
    spec(F::heading2, C::none),
    spec(F::heading3, C::none),
    spec(F::body, C::none),
    spec(F::body, C::none),
    spec(F::body, C::none),
    bold(F::table, C::text),                                    // 13 header cell
    spec(F::table, C::text),                                    // 14 cell
    bold(F::body, C::bold_text),                                // 15 bold
    spec(F::body, C::bold_flag),                                // 16
    spec(F::body, C::italic_text, C::none, false, true),        // 17 italic
    spec(F::body, C::italic_flag),                              // 18
    spec(F::body, C::flag),                                     // 19 divider
    spec(F::body, C::url_text),                                 // 20 URL
    spec(F::body, C::flag),                                     // 21 pending closing mark
    spec(F::body, C::flag),                                     // 22 escape
    spec(F::body, C::quotes_text),                              // 23 quote
    spec(F::fixed, C::none),                                    // 24 quote marker
    spec(F::fixed, C::codeblock_text),                          // 25 code line
    spec(F::fixed, C::codeblock_flag),                          // 26 code line marker
    spec(F::fixed, C::code_text, C::code_background),           // 27 inline code
    spec(F::fixed, C::code_flag, C::code_background),           // 28
    spec(F::body, C::commentblock_text),                        // 29 comment block
    spec(F::fixed, C::none),                                    // 30 comment block marker
    spec(F::body, C::comment_text),                             // 31 comment
    spec(F::body, C::comment_flag),                             // 32
    spec(F::body, C::delete_text, C::none, false, false, true), // 33 deleted
    spec(F::body, C::delete_flag),                              // 34
    spec(F::body, C::marked_text, C::marked_background),        // 35 highlighted
    spec(F::body, C::marked_flag, C::marked_background),        // 36
    spec(F::fixed, C::headings),                                // 37 ordered number
    spec(F::fixed, C::none),                                    // 38 bullet marker
    bold(F::table, C::bold_text),                               // 39-52 table variants
    spec(F::table, C::bold_flag),
    spec(F::table, C::italic_text, C::none, false, true),
    spec(F::table, C::italic_flag),
    spec(F::table, C::url_text),
    spec(F::table, C::flag),
    spec(F::fixed_table, C::code_text, C::code_background),
    spec(F::fixed_table, C::code_flag, C::code_background),
    spec(F::table, C::comment_text),
    spec(F::table, C::comment_flag),
    spec(F::table, C::delete_text, C::none, false, false, true),
    spec(F::table, C::delete_flag),
    spec(F::table, C::marked_text, C::marked_background),
    spec(F::table, C::marked_flag, C::marked_background),
    spec(F::body, C::none, C::none, false, false, false, true), // 53 hidden
}};

} // namespace

const std::array<TkqEditorTextStyleSpec, EDITOR_TEXT_STYLE_COUNT> &editor_text_style_specs()
{
    // Hands out the one shared table by reference; it lives until the program ends.
    return SPECS;
}

TColor editor_role_color(TkqEditorColor role, const QString &t)
{
    const TkqColors &c = colors();
    // There is no default branch, so a compiler that checks enum switches can point out a role
    // added without a case here.
    switch (role) {
    // The same none serves as a text colour and as a background, so callers must be ready for
    // clNone in either place.
    case C::none:
        return clNone;
    case C::text:
        return c.editor_text(t);
    case C::headings:
        return c.editor_headings(t);
    case C::flag:
        return c.editor_flag(t);
    case C::bold_text:
        return c.editor_bold_text(t);
    case C::bold_flag:
        return c.editor_bold_flag(t);
    case C::italic_text:
        return c.editor_italic_text(t);
    case C::italic_flag:
        return c.editor_italic_flag(t);
    case C::url_text:
        return c.editor_url_text(t);
    case C::quotes_text:
        return c.editor_quotes_text(t);
    case C::codeblock_text:
        return c.editor_codeblock_text(t);
    case C::codeblock_flag:
        return c.editor_codeblock_flag(t);
    case C::code_text:
        return c.editor_code_text(t);
    case C::code_flag:
        return c.editor_code_flag(t);
    case C::code_background:
        return c.editor_code_background(t);
    case C::commentblock_text:
        return c.editor_commentblock_text(t);
    case C::comment_text:
        return c.editor_comment_text(t);
    case C::comment_flag:
        return c.editor_comment_flag(t);
    case C::delete_text:
        return c.editor_delete_text(t);
    case C::delete_flag:
        return c.editor_delete_flag(t);
    case C::marked_text:
        return c.editor_marked_text(t);
    case C::marked_flag:
        return c.editor_marked_flag(t);
    case C::marked_background:
        return c.editor_marked_background(t);
    }
    // Reached by a value outside the enum, which gets the same answer as none.
    return clNone;
}
