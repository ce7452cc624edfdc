#pragma once
// The sheet editor's text styles as data: for each style number 0-53 which
// font it takes, which colour role draws it and its attributes. The editor
// builds its style table from it and the one-line field reuses the same
// numbering, so it lives in the kit, which never links the editor.

#include "core/display_utils.h"

#include <QtCore/QString>

#include <array>

enum class TkqEditorFont {
    body,     // body font at the body size
    heading1, // body font at the heading sizes
    heading2,
    heading3,
    table,       // body font at the table size
    fixed,       // fixed-width font at the body size
    fixed_table, // fixed-width font at the table size
};

// The colour roles the text styles use; none draws no glyphs (the character
// keeps its place).
enum class TkqEditorColor {
    none,
    text,
    headings,
    flag,
    bold_text,
    bold_flag,
    italic_text,
    italic_flag,
    url_text,
    quotes_text,
    codeblock_text,
    codeblock_flag,
    code_text,
    code_flag,
    code_background,
    commentblock_text,
    comment_text,
    comment_flag,
    delete_text,
    delete_flag,
    marked_text,
    marked_flag,
    marked_background,
};

struct TkqEditorTextStyleSpec {
    TkqEditorFont font = TkqEditorFont::body;
    TkqEditorColor color = TkqEditorColor::text;
    TkqEditorColor back = TkqEditorColor::none;
    bool bold = false;
    bool italic = false;
    bool strike_out = false;
    bool hidden = false;
};

constexpr int EDITOR_TEXT_STYLE_COUNT = 54;

const std::array<TkqEditorTextStyleSpec, EDITOR_TEXT_STYLE_COUNT> &editor_text_style_specs();

// The role's colour in the current theme (or the theme named); clNone for
// TkqEditorColor::none.
TColor editor_role_color(TkqEditorColor role, const QString &for_theme = QString());
