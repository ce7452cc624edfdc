#pragma once
// Style numbers of sheet text, shared by the tokenizer, the editor and every
// view that paints sheet text. They are stored nowhere but must never change:
// the editor's style tables are indexed by them.

// Object kinds. Every object kind is below every text style, so a style of
// -100 or less means an object.
constexpr int OBJECT_IMAGE = -100;
constexpr int OBJECT_LINK = -101;
constexpr int OBJECT_AI_THINKING = -102;
constexpr int OBJECT_AI_CONFIRM = -103;
constexpr int OBJECT_TABLE = -104;
constexpr int OBJECT_FOOTNOTE = -105;

constexpr bool is_object_style(int style)
{
    return style <= OBJECT_IMAGE;
}

// Text styles 0 to 53.
constexpr int STYLE_NORMAL = 0;
constexpr int STYLE_HEADING_1 = 1;      // 1-6: heading text of levels 1-6
constexpr int STYLE_HEADING_FLAG_1 = 7; // 7-12: heading prefix of levels 1-6
constexpr int STYLE_TABLE_HEADER_CELL = 13;
constexpr int STYLE_TABLE_CELL = 14;
constexpr int STYLE_BOLD = 15;
constexpr int STYLE_BOLD_FLAG = 16;
constexpr int STYLE_ITALIC = 17;
constexpr int STYLE_ITALIC_FLAG = 18;
constexpr int STYLE_DIVIDER = 19;
constexpr int STYLE_URL = 20;
constexpr int STYLE_EDITOR_MARKER = 21; // never produced by the tokenizer
constexpr int STYLE_ESCAPE_FLAG = 22;
constexpr int STYLE_QUOTE = 23;
constexpr int STYLE_QUOTE_FLAG = 24;
constexpr int STYLE_CODE_LINE = 25;
constexpr int STYLE_CODE_LINE_FLAG = 26;
constexpr int STYLE_CODE = 27;
constexpr int STYLE_CODE_FLAG = 28;
constexpr int STYLE_COMMENT_BLOCK = 29;
constexpr int STYLE_COMMENT_BLOCK_FLAG = 30;
constexpr int STYLE_COMMENT = 31;
constexpr int STYLE_COMMENT_FLAG = 32;
constexpr int STYLE_DELETE = 33;
constexpr int STYLE_DELETE_FLAG = 34;
constexpr int STYLE_MARKED = 35;
constexpr int STYLE_MARKED_FLAG = 36;
constexpr int STYLE_NUMBER_FLAG = 37;
constexpr int STYLE_BULLET_FLAG = 38;
// 39-52: the inline styles inside table cells, in the order bold, bold
// marker, italic, italic marker, URL, escape marker, code, code marker,
// comment, comment marker, deleted, delete marker, highlighted, highlight
// marker.
constexpr int STYLE_CELL_BOLD = 39;
constexpr int STYLE_CELL_HIGHLIGHT_FLAG = 52;
constexpr int STYLE_HIDDEN = 53;
constexpr int STYLE_LAST_TEXT = 53;

constexpr int heading_style(int level)
{
    return STYLE_HEADING_1 + level - 1;
}
constexpr int heading_flag_style(int level)
{
    return STYLE_HEADING_FLAG_1 + level - 1;
}

// The style an inline style takes inside a table cell; styles without a
// table-cell counterpart are returned unchanged.
constexpr int table_cell_style(int style)
{
    switch (style) {
    case STYLE_BOLD:
        return 39;
    case STYLE_BOLD_FLAG:
        return 40;
    case STYLE_ITALIC:
        return 41;
    case STYLE_ITALIC_FLAG:
        return 42;
    case STYLE_URL:
        return 43;
    case STYLE_ESCAPE_FLAG:
        return 44;
    case STYLE_CODE:
        return 45;
    case STYLE_CODE_FLAG:
        return 46;
    case STYLE_COMMENT:
        return 47;
    case STYLE_COMMENT_FLAG:
        return 48;
    case STYLE_DELETE:
        return 49;
    case STYLE_DELETE_FLAG:
        return 50;
    case STYLE_MARKED:
        return 51;
    case STYLE_MARKED_FLAG:
        return 52;
    default:
        return style;
    }
}

// Paragraph styles 0 to 57. "Last" means not followed by a line of the same
// kind (the editor draws the end of a block differently).
constexpr int PARA_PLAIN = 0;
constexpr int PARA_DIVIDER = 1;
constexpr int PARA_HEADING_1 = 2; // 2-7: heading levels 1-6
constexpr int PARA_QUOTE = 8;
constexpr int PARA_CODE_LAST = 9;
constexpr int PARA_COMMENT_BLOCK = 10;
constexpr int PARA_TABLE = 11;
constexpr int PARA_TABLE_CELL = 12;
constexpr int PARA_NUMBERED_LAST = 13;      // number below 10
constexpr int PARA_NUMBERED_WIDE_LAST = 14; // number of 10 or more
constexpr int PARA_BULLET_LAST_0 = 15;      // 15-34: bullet levels 0-19
constexpr int PARA_CODE = 35;
constexpr int PARA_NUMBERED = 36;
constexpr int PARA_NUMBERED_WIDE = 37;
constexpr int PARA_BULLET_0 = 38; // 38-57: bullet levels 0-19
constexpr int PARA_LAST = 57;
constexpr int BULLET_LEVELS = 20;

constexpr int heading_para_style(int level)
{
    return PARA_HEADING_1 + level - 1;
}

constexpr int code_para_style(bool followed_by_code)
{
    return followed_by_code ? PARA_CODE : PARA_CODE_LAST;
}

constexpr int numbered_para_style(int number, bool followed_by_numbered)
{
    if (followed_by_numbered)
        return number < 10 ? PARA_NUMBERED : PARA_NUMBERED_WIDE;
    return number < 10 ? PARA_NUMBERED_LAST : PARA_NUMBERED_WIDE_LAST;
}

constexpr int bullet_para_style(int level, bool followed_by_bullet)
{
    int l = level < 0 ? 0 : (level >= BULLET_LEVELS ? BULLET_LEVELS - 1 : level);
    return (followed_by_bullet ? PARA_BULLET_0 : PARA_BULLET_LAST_0) + l;
}
