/*
 * Turns the Markdown text of one message into a read-only rich text document and paints what plain
 * text cannot show: bullets, guide lines, dividers and block backgrounds. load_content sets the
 * role flags, rebuilds the styles, adds the lines one by one, formats, and lets refresh_editor
 * work out the bullet records. Those records hold item numbers and laid-out positions, so whoever
 * formats the document later has to call refresh_editor again. The markers stay in the document as
 * text that is not painted, which is why copying can rebuild Markdown from a selection and export
 * it. Paragraph style numbers are stored in the document and must survive each reset_rvs.
 */
#include "ai/views/chat_msg_view.h"

#include "core/clipboard.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/guid.h"
#include "editor/attachment_item.h"
#include "export/export_html.h"
#include "export/export_markdown.h"
#include "export/export_txt.h"
#include "library/line_layout.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "platform/richview/painting.h"
#include "platform/richview/positions.h"
#include "platform/richview/table.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"

#include <QtCore/QHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kChatCodeFont = QStringLiteral("Source Code Pro");
// Its width is the hanging indent of code lines, and copy_sel puts it back in front of a selection
// that begins inside such a line.
const QString kChatCodeMarker = QStringLiteral("`` ");

// The kind of a block paragraph: the two code-line styles are one kind.
int chat_block_kind(int para_style)
{
    // Zero means no block. Neighbouring paragraphs with the same other number are drawn as one
    // box, so the last code line must not count as a kind of its own.
    switch (para_style) {
    case PARA_QUOTE:
        return 1;
    case PARA_CODE:
    case PARA_CODE_LAST:
        return 2;
    case PARA_COMMENT_BLOCK:
        return 3;
    default:
        return 0;
    }
}

// Bullets have two runs of styles, one number per level in each: one for items followed by another
// bullet, one for the last item of a list.
bool chat_bullet_para(int para_style)
{
    return (para_style >= PARA_BULLET_LAST_0 && para_style < PARA_BULLET_LAST_0 + BULLET_LEVELS) ||
           (para_style >= PARA_BULLET_0 && para_style < PARA_BULLET_0 + BULLET_LEVELS);
}

// These markers remain in the text, so positions and copied text still count them; draw_style_text
// only skips their painting. The number of a numbered item is not among them and shows.
bool chat_marker_never_drawn(int style)
{
    return (style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6) || style == STYLE_QUOTE_FLAG ||
           style == STYLE_CODE_LINE_FLAG || style == STYLE_COMMENT_BLOCK_FLAG || style == STYLE_BULLET_FLAG;
}

int chat_laid_out_height(const QString &text, const QFont &font)
{
    // Every message (and every re-measure of one) loads its styles; the
    // sample's shaping through fallback fonts gives one answer per font.
    static QHash<QString, int> heights;
    // The font's size is in points, so its height in pixels follows the screen's resolution; that
    // is why the resolution is part of the key.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QString key = font.key() + QLatin1Char('|') + text + QLatin1Char('|') +
                        QString::number(screen ? screen->logicalDotsPerInchY() : 0.0);
    const auto known = heights.constFind(key);
    if (known != heights.constEnd())
        return *known;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // Rounded up, so that no part of a glyph is cut off. If the layout yields no line, the font's
    // own height stands in.
    const int height = int(std::ceil(line.isValid() ? line.height() : QFontMetricsF(font).height()));
    heights.insert(key, height);
    return height;
}

int chat_text_width(const QString &text, const QFont &font)
{
    return int(std::lround(QFontMetricsF(font).horizontalAdvance(text)));
}

// The level a list tag carries: one or two digits after the guid and "_".
int chat_tag_level(const QString &tag)
{
    static const QString suffix = QStringLiteral("_unorderlist");
    if (tag.size() < 40 || !tag.endsWith(suffix))
        return -1;
    // The offsets count on 36 characters of guid: "_" is at 36 and the level starts at 37. For
    // level 3 the character at 38 is "_" and one digit is read; for level 12 it is "2" and both
    // are.
    if (tag.size() > 38 && tag[38].isDigit())
        return tag.mid(37, 2).toInt();
    return tag.mid(37, 1).toInt();
}

} // namespace

// The picture grows in three steps, not with the ppi: 96 gives 17, 144 gives 26, 168 and more give
// 34. refresh_editor centres a square of this size on the first line.
int chat_bullet_size(int ppi)
{
    if (ppi >= 168)
        return 34;
    if (ppi >= 121)
        return 26;
    return 17;
}

TkqRVChatMsgView::TkqRVChatMsgView(QWidget *owner, QWidget *form) : RtView(owner), m_form(form)
{
    set_read_only(true);
    set_style_table(&m_rvs);
    set_word_wrap(true);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // No caret in a viewer.
    set_caret_color(QColor(0, 0, 0, 0));
    // The draw hooks are set once; reset_rvs refills the styles and leaves the hooks alone. They
    // capture this view, which owns the style table, so neither may be copied to another view.
    m_rvs.draw_para_back = [this](QPainter &p, const RtParaBack &back, bool &def) { draw_para_back(p, back, def); };
    m_rvs.draw_style_text = [this](QPainter &p, const RtTextPiece &piece, bool &def) {
        draw_style_text(p, piece, def);
    };
    m_rvs.draw_text_back = [this](QPainter &p, const RtTextPiece &piece, bool &def) { draw_text_back(p, piece, def); };
    reset_rvs();
}

TkqRVChatMsgView::~TkqRVChatMsgView() = default;

int TkqRVChatMsgView::ppi() const
{
    // An override above zero wins over the form's ppi; metrics already computed follow it only
    // after the next reset_rvs.
    return m_ppi_override > 0 ? m_ppi_override : form_ppi(m_form);
}

int TkqRVChatMsgView::sc(int px) const
{
    return scale_by_ppi(px, ppi());
}

// Rebuilds all text and paragraph styles from the current colours, role flags and ppi. The flags
// have to be set before the call, as load_content does, because the normal text colour and the
// background depend on them.
void TkqRVChatMsgView::reset_rvs()
{
    const TkqColors &c = colors();
    const QString ui = default_ui_font_name();
    // Point sizes stay as they are: the platform scales fonts per screen.
    const double size = 11;
    auto text_style = [&](TColor color, bool code = false) {
        RtTextStyle s;
        s.font_name = code ? kChatCodeFont : ui;
        s.size = size;
        s.color = kit_qcolor(color);
        s.underline_color = s.color;
        return s;
    };
    // For markers that take up room but are not painted. The code font matters where the flag says
    // so: the hanging indents below are measured in it.
    auto none = [&](bool code) {
        RtTextStyle s = text_style(0, code);
        s.color = QColor();
        return s;
    };
    // The command colour is tested first and wins over the role.
    TColor normal = m_is_command ? c.ai_chat_msg_user_cmd_text()
                                 : (m_is_assistant ? c.ai_chat_msg_assistant_text() : c.ai_chat_msg_user_text());
    // A style's number is its index here. Each one starts as normal text, so a number without an
    // entry below still has a usable style; the named ones are then overwritten, and all are added
    // in index order at the end.
    std::vector<RtTextStyle> styles(STYLE_LAST_TEXT + 1, text_style(normal));
    for (int level = 1; level <= 6; ++level) {
        RtTextStyle h = text_style(c.ai_chat_msg_headings());
        h.bold = true;
        styles[heading_style(level)] = h;
        styles[heading_flag_style(level)] = none(false);
    }
    RtTextStyle header = text_style(c.editor_text());
    header.bold = true;
    styles[STYLE_TABLE_HEADER_CELL] = header;
    styles[STYLE_TABLE_CELL] = text_style(c.editor_text());
    RtTextStyle bold = text_style(c.ai_chat_msg_bold_text());
    bold.bold = true;
    styles[STYLE_BOLD] = bold;
    styles[STYLE_BOLD_FLAG] = text_style(c.editor_bold_flag());
    RtTextStyle italic = text_style(c.ai_chat_msg_italic_text());
    italic.italic = true;
    styles[STYLE_ITALIC] = italic;
    styles[STYLE_ITALIC_FLAG] = text_style(c.editor_italic_flag());
    styles[STYLE_DIVIDER] = text_style(c.editor_flag());
    styles[STYLE_URL] = text_style(c.editor_url_text());
    styles[STYLE_ESCAPE_FLAG] = text_style(c.editor_flag());
    styles[STYLE_QUOTE] = text_style(c.editor_quotes_text());
    styles[STYLE_QUOTE_FLAG] = none(true);
    styles[STYLE_CODE_LINE] = text_style(c.editor_codeblock_text(), true);
    styles[STYLE_CODE_LINE_FLAG] = none(true);
    RtTextStyle code = text_style(c.editor_code_text(), true);
    code.back_color = kit_qcolor(c.editor_code_background());
    styles[STYLE_CODE] = code;
    RtTextStyle code_flag = text_style(c.editor_code_flag(), true);
    code_flag.back_color = code.back_color;
    styles[STYLE_CODE_FLAG] = code_flag;
    styles[STYLE_COMMENT_BLOCK] = text_style(c.editor_commentblock_text());
    styles[STYLE_COMMENT_BLOCK_FLAG] = none(true);
    styles[STYLE_COMMENT] = text_style(c.editor_comment_text());
    styles[STYLE_COMMENT_FLAG] = text_style(c.editor_comment_flag());
    RtTextStyle del = text_style(c.editor_delete_text());
    del.strike_out = true;
    styles[STYLE_DELETE] = del;
    styles[STYLE_DELETE_FLAG] = text_style(c.editor_delete_flag());
    RtTextStyle marked = text_style(c.editor_marked_text());
    marked.back_color = kit_qcolor(c.editor_marked_background());
    styles[STYLE_MARKED] = marked;
    RtTextStyle marked_flag = text_style(c.editor_marked_flag());
    marked_flag.back_color = marked.back_color;
    styles[STYLE_MARKED_FLAG] = marked_flag;
    styles[STYLE_NUMBER_FLAG] = text_style(c.ai_chat_msg_headings(), true);
    styles[STYLE_BULLET_FLAG] = none(true);
    // The marks inside table cells look like their counterparts outside.
    for (int s : {STYLE_BOLD,
                  STYLE_BOLD_FLAG,
                  STYLE_ITALIC,
                  STYLE_ITALIC_FLAG,
                  STYLE_URL,
                  STYLE_ESCAPE_FLAG,
                  STYLE_CODE,
                  STYLE_CODE_FLAG,
                  STYLE_COMMENT,
                  STYLE_COMMENT_FLAG,
                  STYLE_DELETE,
                  STYLE_DELETE_FLAG,
                  STYLE_MARKED,
                  STYLE_MARKED_FLAG})
        styles[table_cell_style(s)] = styles[s];
    RtTextStyle hidden = none(false);
    hidden.hidden = true;
    styles[STYLE_HIDDEN] = hidden;
    // Cleared and refilled in index order, because the items in the document refer to styles by
    // number.
    m_rvs.clear_text_styles();
    for (const RtTextStyle &s : styles)
        m_rvs.add_text_style(s);

    // Metrics.
    QFont ui_font(ui);
    ui_font.setPointSizeF(size);
    QFont code_font(kChatCodeFont);
    code_font.setPointSizeF(size);
    static const QString sample = QStringLiteral("gH我😋");
    // The sample mixes Latin, Chinese and an emoji, so the height covers the fallback fonts as
    // well and lines of different scripts come out evenly spaced.
    m_standard_line_height = chat_laid_out_height(sample, ui_font);
    QFont heading_font = ui_font;
    heading_font.setBold(true);
    m_heading_line_height = chat_laid_out_height(sample, heading_font);
    // A line height of 20 gives a spacing of 4 and a top offset of 2. Block backgrounds are moved
    // up by that offset.
    const int spacing = int(std::lround(0.2 * m_standard_line_height));
    m_standard_line_topoffs = int(std::lround(spacing / 2.0));
    // Measured in the code font, which the number style uses too. With characters 8 wide, "99. "
    // is 32 and "9" is 8. "5. " starts at 8 and is 24 wide, and "12. " starts at 0 and is 32 wide,
    // so the text of both begins at 32.
    const int w99 = chat_text_width(QStringLiteral("99. "), code_font);
    const int w9 = chat_text_width(QStringLiteral("9"), code_font);
    m_bullet_width_dash = chat_text_width(QStringLiteral("- "), code_font);
    m_space_width = chat_text_width(QStringLiteral(" "), code_font);

    m_rvs.clear_para_styles();
    for (int no = 0; no <= PARA_LAST; ++no) {
        RtParaStyle p;
        p.line_spacing = spacing;
        // The negative first indent lets the unpainted marker hang out to the left, so that a
        // heading's text lines up with ordinary text. Quotes, code lines and comment blocks do the
        // same with their own markers.
        if (no >= PARA_HEADING_1 && no < PARA_HEADING_1 + 6) {
            const int level = no - PARA_HEADING_1 + 1;
            p.first_indent = -chat_text_width(QString(level, QLatin1Char('#')) + QLatin1Char(' '), heading_font);
        } else if (no == PARA_QUOTE) {
            p.first_indent = -chat_text_width(QStringLiteral("> "), code_font);
        } else if (no == PARA_CODE || no == PARA_CODE_LAST) {
            p.first_indent = -chat_text_width(kChatCodeMarker, code_font);
        } else if (no == PARA_COMMENT_BLOCK) {
            p.first_indent = -chat_text_width(QStringLiteral("%% "), code_font);
        } else if (no == PARA_TABLE) {
            p.space_after = sc(10) - 1;
        } else if (no == PARA_TABLE_CELL) {
            p.line_spacing = 0;
            // Cells have no line spacing; at a line height of 20 they get 2 above and 3 below each
            // paragraph instead.
            p.space_before = int(std::lround(0.1 * m_standard_line_height));
            p.space_after = p.space_before + 1;
        } else if (no == PARA_NUMBERED || no == PARA_NUMBERED_LAST) {
            p.left_indent = w99;
            p.first_indent = w9 - w99;
        } else if (no == PARA_NUMBERED_WIDE || no == PARA_NUMBERED_WIDE_LAST) {
            p.left_indent = w99;
            p.first_indent = -w99;
        } else if (chat_bullet_para(no)) {
            // The comparison relies on the PARA_BULLET_0 run lying above the PARA_BULLET_LAST_0
            // run.
            const int level = no >= PARA_BULLET_0 ? no - PARA_BULLET_0 : no - PARA_BULLET_LAST_0;
            // Has to agree with the picture's place in refresh_editor: at level 2 and 96 ppi the
            // text is indented by 85 while the picture covers 60 to 77, which leaves 8 between
            // them.
            p.left_indent = sc(25 + 30 * level);
            p.first_indent = -m_bullet_width_dash;
        }
        m_rvs.add_para_style(p);
    }
    // The derived list styles keep their numbers: the document holds them.
    const std::vector<DerivedBullet> derived = std::move(m_derived_bullets);
    // The list must be empty here: derive_bullet_style would otherwise find the old entry and
    // return its number without adding the style. Deriving again in the same order, after the same
    // count of base styles, gives each one its old number.
    m_derived_bullets.clear();
    for (const DerivedBullet &d : derived)
        derive_bullet_style(d.base, d.spaces);
    m_rvs.share_equal_styles();
    set_margins(sc(5), sc(5), sc(3), 0);
    // Knows two colours only; the bubble sets the background of other roles afterwards.
    set_color(kit_qcolor(m_is_assistant ? c.ai_chat_msg_assistant_background() : c.ai_chat_msg_user_background()));
}

void TkqRVChatMsgView::theme_changed()
{
    // Tables carry their colours themselves and do not follow the style table, so each is coloured
    // again. While a message is loading the closing format is left out, because load_content
    // formats once at its end.
    reset_rvs();
    RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.item_style(i) == rt_item_table)
            if (auto *t = static_cast<TkqTableItemInfo *>(doc.item_table(i)))
                color_table(*t);
    if (doc.item_count() > 0 && !m_loading)
        format();
}

// A bullet indented with tabs alone uses the plain style of its level; blanks in front of the
// marker need a style derived from it.
int TkqRVChatMsgView::bullet_para_style_for(int level, int spaces, bool last)
{
    const int base = bullet_para_style(level, !last);
    if (spaces == 0)
        return base;
    // The blanks before the marker are never drawn either: they hang too.
    return derive_bullet_style(base, spaces);
}

int TkqRVChatMsgView::derive_bullet_style(int base, int spaces)
{
    // One style per pair of base and blanks, however many lines use it. With blanks 8 wide and a
    // dash marker of 16, four blanks move the first indent from -16 to -48; the left indent stays,
    // so the text still starts where the level puts it.
    for (const DerivedBullet &d : m_derived_bullets)
        if (d.base == base && d.spaces == spaces)
            return d.style;
    RtParaStyle style = m_rvs.para_style(base);
    style.first_indent -= spaces * m_space_width;
    const int no = m_rvs.add_para_style(style);
    m_derived_bullets.push_back({base, spaces, no});
    return no;
}

void TkqRVChatMsgView::clear_all()
{
    // The derived styles go with the document because only its paragraphs refer to them; their
    // entries in the style table last until the next reset_rvs. The bullet records hold item
    // numbers of the old text.
    document().clear();
    m_derived_bullets.clear();
    m_bullets.clear();
}

// The order matters. The flags steer the colours, clear_all drops the old derived styles before
// theme_changed would rebuild them, and the document is still empty then, so the new styles cost
// no layout. Each line is added with a look at the next one, and the bullets come after format
// because they need positions.
void TkqRVChatMsgView::load_content(const QString &content, bool is_command, bool is_assistant)
{
    m_is_command = is_command;
    m_is_assistant = is_assistant;
    m_loading = true;
    clear_all();
    theme_changed();
    const QStringList lines = split_sheet_lines(content);
    document().reserve(0, int(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        add_chat_line(lines[i], i + 1 < lines.size() ? &lines[i + 1] : nullptr);
    // Lists may have added styles.
    m_rvs.share_equal_styles();
    format();
    m_loading = false;
    refresh_editor();
}

void TkqRVChatMsgView::add_chat_line(const QString &line, const QString *next)
{
    RtDocument &doc = document();
    if (line.isEmpty()) {
        // An empty line still makes a paragraph, so the line breaks of the message are kept.
        doc.add_text(QString(), STYLE_NORMAL, PARA_PLAIN);
        return;
    }
    // Tested before the line is styled: a divider stays one item, for which draw_para_back paints
    // a line.
    if (is_divider_line(line)) {
        doc.add_text(line, STYLE_DIVIDER, PARA_DIVIDER);
        return;
    }
    TkqScanOptions options;
    options.tables_only = true;
    const TkqStyledLine styled = style_line(line, options);
    const TkqLineInfo &info = styled.info;
    const TkqLineInfo next_info = next ? classify_line(*next) : TkqLineInfo();
    int para_style = paragraph_style(info, next ? &next_info : nullptr);
    QString tag;
    switch (info.kind) {
    case TkqLineKind::heading:
        tag = new_guid_text(true) + QStringLiteral("_heading");
        break;
    case TkqLineKind::bullet: {
        // Blanks are counted only among the first characters, as many as the level says, and tabs
        // are not. A line "  - x" of level 2 has two blanks, so its marker hangs two blank widths
        // further out.
        int spaces = 0;
        for (int i = 0; i < info.level && i < line.size(); ++i)
            if (line[i] == QLatin1Char(' '))
                ++spaces;
        para_style = bullet_para_style_for(info.level, spaces, next_info.kind != TkqLineKind::bullet);
        // refresh_editor reads the level back from this tag with chat_tag_level, so the order and
        // widths of its parts are fixed on both sides.
        tag = new_guid_text(true) + QLatin1Char('_') + QString::number(info.level) + QStringLiteral("_unorderlist");
        break;
    }
    case TkqLineKind::numbered:
        tag = new_guid_text(true) + QLatin1Char('_') + QString::number(info.number) + QStringLiteral("_orderedlist");
        break;
    default:
        break;
    }
    const std::vector<TkqLinePiece> pieces = layout_line_ranges(styled.ranges, int(line.size()), styled.text_style);
    bool first = true;
    for (const TkqLinePiece &piece : pieces) {
        // Only the first piece opens a paragraph with the line's style; -1 makes the others
        // continue it.
        const int ps = first ? para_style : -1;
        if (piece.style == OBJECT_TABLE) {
            auto table = std::make_unique<TkqTableItemInfo>(TkqTable(piece.att ? piece.att->key : QString()));
            fill_table(*table);
            // The item keeps the table's piece of the line as its text, and the attachment's key
            // fills the cells. Copying works from that text, not from the cells.
            doc.add_table(line.mid(piece.start, piece.length), std::move(table), PARA_TABLE);
        } else if (!is_object_style(piece.style)) {
            doc.add_text(line.mid(piece.start, piece.length), piece.style, ps);
            // The tag goes only on pieces that come from a styled range, and only for headings and
            // list items.
            if (piece.span && !tag.isEmpty())
                doc.set_item_tag(doc.item_count() - 1, tag);
        }
        first = false;
    }
}

void TkqRVChatMsgView::fill_table(TkqTableItemInfo &table)
{
    const TkqTable &data = table.table();
    for (int r = 0; r < table.row_count(); ++r)
        for (int c = 0; c < table.col_count(); ++c) {
            RtDocument &cell = table.cell(r, c);
            const bool header = table.header_cell(r, c);
            const int text_style = header ? STYLE_TABLE_HEADER_CELL : STYLE_TABLE_CELL;
            const QStringList lines = split_sheet_lines(data.get_cell(r, c));
            // An empty cell still gets one empty item, so it has a style and a line height.
            if (lines.isEmpty())
                cell.add_text(QString(), text_style, PARA_TABLE_CELL);
            for (const QString &line : lines) {
                if (line.isEmpty()) {
                    cell.add_text(QString(), text_style, PARA_TABLE_CELL);
                    continue;
                }
                TkqScanOptions options;
                // No objects inside a cell: a table within a table is not looked for.
                options.scan_objects = false;
                QList<TkqStyleRange> ranges = scan_line(line, 0, options);
                order_ranges(ranges);
                bool first = true;
                for (const TkqLinePiece &piece : layout_line_ranges(ranges, int(line.size()), text_style)) {
                    // Plain pieces keep the header's or the cell's own text style; marked ones
                    // change to the counterpart for cells, which reset_rvs copies from the style
                    // outside.
                    const int style = piece.style == text_style ? text_style : table_cell_style(piece.style);
                    cell.add_text(line.mid(piece.start, piece.length), style, first ? PARA_TABLE_CELL : -1);
                    first = false;
                }
            }
        }
    color_table(table);
}

void TkqRVChatMsgView::color_table(TkqTableItemInfo &table) const
{
    // The table's own borders take the background colour; the visible grid comes from the hook
    // below. Since the hook holds its colour by value, a new theme has to come through here again.
    const QColor bg = color();
    table.color = bg;
    table.border_color = bg;
    table.cell_border_color = bg;
    table.border_width = 0;
    table.cell_border_width = 1;
    table.cell_padding_h = sc(4);
    table.cell_padding_v = 0;
    table.cell_spacing_h = table.cell_spacing_v = 0;
    table.border_spacing_h = table.border_spacing_v = 0;
    const QColor header = kit_qcolor(colors().table_header_background_ai_chat());
    // An invalid colour leaves an ordinary cell without a background of its own, so the table's
    // shows.
    for (int r = 0; r < table.row_count(); ++r)
        for (int c = 0; c < table.col_count(); ++c)
            table.set_cell_color(r, c, table.header_cell(r, c) ? header : QColor());
    const QColor grid = kit_qcolor(colors().table_border_ai_chat());
    table.on_draw_border = [grid](QPainter &p, const QRect &cell, int, int, bool &do_default) {
        do_default = false;
        // Each cell draws its own four sides: neighbours overlap on one line.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(grid, 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide draws a rectangle one pixel larger than its size, so a cell of 100 by 20 is
        // passed as 99 by 19 to stay inside its own area.
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.restore();
    };
}

// ---- Text out ----

QString TkqRVChatMsgView::get_content() const
{
    return document().full_text();
}

QString TkqRVChatMsgView::range_markup(RtPosition a, RtPosition b) const
{
    const RtDocument &doc = document();
    QString out;
    for (int i = a.item; i <= b.item && i < doc.item_count(); ++i) {
        if (i > a.item && doc.is_para_start(i))
            out += QLatin1Char('\n');
        if (doc.is_text_item(i)) {
            // Offsets in a text item start at 1, so they are lowered by one to index the string.
            // In "Hello", a selection from offset 2 to 4 covers the indexes 1 and 2 and gives
            // "el". Items between the two ends are taken whole.
            const int f = i == a.item ? a.offset - 1 : 0;
            const int t = i == b.item ? b.offset - 1 : doc.item_length(i);
            if (t > f)
                out += QStringView(doc.item_text(i)).mid(std::max(0, f), t - std::max(0, f));
            continue;
        }
        // A table or other object goes in whole or not at all: it is left out when the selection
        // starts behind it or ends in front of it.
        if ((i == a.item && a.offset >= 1) || (i == b.item && b.offset <= 0))
            continue;
        out += doc.item_text(i);
    }
    return out;
}

QString TkqRVChatMsgView::get_selected_content() const
{
    int table_item = -1, row = -1, col = -1;
    // A selection inside a table cell belongs to the cell, not to the document, and is asked for
    // first. With nothing selected, the whole message is returned, so callers that must tell the
    // two apart test selection_exists beforehand.
    if (edited_cell(table_item, row, col)) {
        const QString cell = selected_text();
        return cell.isEmpty() ? get_content() : cell;
    }
    if (!document().has_selection())
        return get_content();
    RtPosition a, b;
    document().selection_bounds(a, b);
    const QString text = range_markup(a, b);
    return text.isEmpty() ? get_content() : text;
}

void TkqRVChatMsgView::get_sel_bounds(int &start_pos, int &end_pos, bool &inverted)
{
    start_pos = end_pos = 0;
    inverted = false;
    // Positions and direction are read from a formatted document, so a pending layout is done
    // first.
    if (document().needs_format())
        format();
    int table_item = -1, row = -1, col = -1;
    if (edited_cell(table_item, row, col)) {
        if (!selection_exists())
            return;
        // A selection within a cell is reported as the whole table, from before the item to behind
        // it, and not as inverted.
        start_pos = item_to_pos(document(), table_item, 0);
        end_pos = item_to_pos(document(), table_item, 1);
        return;
    }
    if (!document().has_selection())
        return;
    RtPosition a, b;
    selection_bounds(a, b, inverted);
    start_pos = item_to_pos(document(), a.item, a.offset);
    end_pos = item_to_pos(document(), b.item, b.offset);
    if (start_pos > end_pos)
        std::swap(start_pos, end_pos);
}

int TkqRVChatMsgView::get_last_pos() const
{
    return last_pos(document());
}

void TkqRVChatMsgView::copy_sel()
{
    if (!selection_exists())
        return;
    QString text = get_selected_content();
    int table_item = -1, row = -1, col = -1;
    // The exporters read Markdown. A selection that starts behind a code marker has lost it and
    // would come out as plain text, so the marker is put back: "int a;" taken from a code line
    // becomes "`` int a;". Text that still begins with the marker is left alone, and so is text
    // from a cell.
    if (!edited_cell(table_item, row, col)) {
        const RtDocument &doc = document();
        RtPosition a, b;
        doc.selection_bounds(a, b);
        // A start at an item's end is the start of the next one.
        if (a.item >= 0 && a.offset >= doc.offset_after(a.item) && a.item + 1 < doc.item_count() &&
            !doc.is_para_start(a.item + 1))
            a = RtPosition{a.item + 1, doc.offset_before(a.item + 1)};
        const int style = a.item >= 0 ? doc.item_style(a.item) : -1;
        if ((style == STYLE_CODE_LINE || style == STYLE_CODE_LINE_FLAG) && !text.startsWith(kChatCodeMarker))
            text.prepend(kChatCodeMarker);
        else if ((style == STYLE_CODE || style == STYLE_CODE_FLAG) && !text.startsWith(QLatin1Char('`')))
            text.prepend(QLatin1Char('`'));
    }
    QString plain, html;
    TkqExportTXTCopy().export_to_copy(text, plain);
    TkqExportHTMLCopy().export_to_copy(text, html);
    // Three forms go out together: plain text, HTML, and the Markdown they were made from.
    set_clipboard(plain, html, text);
}

void TkqRVChatMsgView::copy_all()
{
    const RtDocument &doc = document();
    // Only a table makes the rich form necessary. Without one the message goes out unchanged as
    // plain text; with one, each table passes through the Markdown exporter for the plain form,
    // and an HTML form is added.
    bool has_table = false;
    QString plain;
    for (int i = 0; i < doc.item_count(); ++i) {
        if (i > 0 && doc.is_para_start(i))
            plain += QLatin1Char('\n');
        if (doc.item_style(i) == rt_item_table) {
            has_table = true;
            QString md;
            TkqExportMarkdownCopy().export_to_copy(doc.item_text(i), md);
            // The next paragraph brings its own line break, so those at the exporter's end would
            // leave empty lines.
            while (md.endsWith(QLatin1Char('\n')))
                md.chop(1);
            plain += md;
        } else {
            plain += doc.item_text(i);
        }
    }
    const QString content = get_content();
    if (!has_table) {
        set_clipboard(content, QString(), QString());
        return;
    }
    QString html;
    TkqExportHTMLCopy().export_to_copy(content, html);
    set_clipboard(plain, html, QString());
}

void TkqRVChatMsgView::sel_all()
{
    select_all();
    update();
}

int TkqRVChatMsgView::document_width() const
{
    const RtDocument &doc = document();
    // The right edge of the furthest piece, in client coordinates; the bubble narrows a user's
    // message to it. QRect::right() is the last column inside, hence the 1. A document without
    // pieces gives 0.
    int right = 0;
    for (int i = 0; i < doc.item_count(); ++i)
        for (const QRect &r : doc.item_piece_rects(i))
            right = std::max(right, r.right() + 1);
    return right == 0 ? 0 : document_to_client(QPoint(right, 0)).x();
}

QStringList TkqRVChatMsgView::item_dump() const
{
    const RtDocument &doc = document();
    QStringList out;
    for (int i = 0; i < doc.item_count(); ++i) {
        const int ps = doc.item_para_style(i);
        if (doc.item_style(i) == rt_item_table) {
            const auto *t = static_cast<const TkqTableItemInfo *>(doc.item_table(i));
            // A table of 3 rows and 2 columns gives its paragraph style followed by "|table 3x2"
            // and the header marks that apply.
            out.append(QStringLiteral("%1|table %2x%3%4%5")
                           .arg(ps)
                           .arg(t ? t->row_count() : 0)
                           .arg(t ? t->col_count() : 0)
                           .arg(t && t->has_row_header() ? QStringLiteral(" row-header") : QString())
                           .arg(t && t->has_col_header() ? QStringLiteral(" col-header") : QString()));
        } else {
            // The text is filled in last, so a "%1" inside a message is not taken for a
            // placeholder.
            out.append(QStringLiteral("%1|%2|%3").arg(ps).arg(doc.item_style(i)).arg(doc.item_text(i)));
        }
    }
    return out;
}

// ---- Bullets and blocks ----

void TkqRVChatMsgView::refresh_editor()
{
    if (m_updating > 0)
        return;
    // Built anew from the laid-out document, so this has to follow format. New records also start
    // without hover or press; the next mouse move sets the hover again.
    m_bullets.clear();
    const RtDocument &doc = document();
    const int size = chat_bullet_size(ppi());
    const int left = doc.margins().left();
    for (int p = 0; p < doc.para_count(); ++p) {
        const int first = doc.para_first_item(p);
        if (doc.item_style(first) != STYLE_BULLET_FLAG)
            continue;
        const int level = chat_tag_level(doc.item_tag(first));
        if (level < 0)
            continue;
        auto rec = std::make_shared<TkqBulletRec>();
        rec->item_no = first;
        rec->level = level;
        rec->para_rect = doc.para_rect(p);
        const QRect line = doc.line_count(p) > 0 ? doc.line_rect(p, 0) : rec->para_rect;
        rec->rect = QRect(
            left + sc(30) * std::min(level, BULLET_LEVELS - 1), line.top() + (line.height() - size) / 2, size, size);
        // Appended in paragraph order, which the binary search in bullet_of depends on.
        m_bullets.append(rec);
    }
    update();
}

// The bullets are in paragraph order.
PTkqBulletRec TkqRVChatMsgView::bullet_of(int first_item) const
{
    auto it = std::lower_bound(m_bullets.begin(), m_bullets.end(), first_item, [](const PTkqBulletRec &b, int item) {
        return b->item_no < item;
    });
    // An item without a bullet gives an empty pointer; draw_para_back tells list paragraphs from
    // others by that.
    return it != m_bullets.end() && (*it)->item_no == first_item ? *it : PTkqBulletRec();
}

QList<QRect> TkqRVChatMsgView::block_boxes() const
{
    const RtDocument &doc = document();
    QList<QRect> boxes;
    int last_kind = 0;
    for (int p = 0; p < doc.para_count(); ++p) {
        const int kind = chat_block_kind(doc.para_style_of(p));
        // A paragraph outside any block ends the run: quote, quote, plain, quote gives two boxes,
        // the first spanning two paragraphs.
        if (kind == 0) {
            last_kind = 0;
            continue;
        }
        const QRect r = doc.para_rect(p);
        QRect box(0, r.top() - m_standard_line_topoffs, width() - 1, r.height());
        if (kind == last_kind && !boxes.isEmpty())
            boxes.last() = boxes.last().united(box);
        else
            boxes.append(box);
        last_kind = kind;
    }
    return boxes;
}

bool TkqRVChatMsgView::item_in_selection(const RtDocument *doc, int item) const
{
    if (!doc || !doc->has_selection())
        return false;
    RtPosition a, b;
    doc->selection_bounds(a, b);
    if (item < a.item || item > b.item)
        return false;
    // A selection that merely touches the item's edge, starting at its end or stopping at its
    // beginning, does not count.
    if (item == a.item && a.offset >= doc->offset_after(item))
        return false;
    if (item == b.item && b.offset <= doc->offset_before(item))
        return false;
    return true;
}

bool TkqRVChatMsgView::selection_passes_para_end(const RtDocument *doc, int para) const
{
    // The last paragraph has no line break behind it that could be selected.
    if (!doc || !doc->has_selection() || para + 1 >= doc->para_count())
        return false;
    RtPosition a, b;
    doc->selection_bounds(a, b);
    const int last = doc->para_last_item(para);
    const int next_first = doc->para_first_item(para + 1);
    // The break counts as selected when the selection starts before the end of this paragraph's
    // last item and reaches at least the first item of the next one, even if only its beginning.
    const bool starts_before_end = a.item < last || (a.item == last && a.offset < doc->offset_after(last));
    return starts_before_end && b.item >= next_first;
}

void TkqRVChatMsgView::draw_para_back(QPainter &painter, const RtParaBack &back, bool &do_default) const
{
    // Cells are documents of their own; dividers, blocks and bullets are drawn for the message
    // itself only.
    if (back.doc != &document())
        return;
    const RtDocument &doc = *back.doc;
    // The view's own document paints in client coordinates.
    const QPoint shift = document_to_client(QPoint(0, 0));
    const QColor line_color = kit_qcolor(colors().ai_chat_msg_assistant_line());
    if (back.para_style == PARA_DIVIDER) {
        // The line stands in for the divider's characters. When they are selected it is left out,
        // and draw_style_text lets the characters show instead.
        if (!item_in_selection(&doc, back.first_item)) {
            const int y = back.rect.top() + m_standard_line_height / 2;
            painter.fillRect(QRect(doc.margins().left(), y, width() - doc.margins().left() - doc.margins().right(), 1),
                             line_color);
        }
        return;
    }
    if (const int kind = chat_block_kind(back.para_style)) {
        do_default = false;
        // Paragraphs are painted one at a time, so each must know its neighbours to look like part
        // of one box. Of three code lines the first is rounded at the top only, the middle one not
        // at all, the last at the bottom only.
        const bool joined_above = back.para > 0 && chat_block_kind(doc.para_style_of(back.para - 1)) == kind;
        const bool joined_below =
            back.para + 1 < doc.para_count() && chat_block_kind(doc.para_style_of(back.para + 1)) == kind;
        int top = back.rect.top() - m_standard_line_topoffs;
        const int bottom = back.rect.bottom() + 1 - m_standard_line_topoffs;
        // Reaches 2 into the paragraph above, so that no seam shows between the two fills.
        if (joined_above)
            top -= 2;
        const QRectF box(0, top, width() - 2, bottom - top);
        const qreal r = sc(5);
        QPainterPath path;
        // The squares added below overlap the rounded box; under Qt's default odd-even rule the
        // overlap would become a hole.
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(box, r, r);
        if (joined_above)
            path.addRect(QRectF(box.left(), box.top(), box.width(), box.height() / 2));
        if (joined_below)
            path.addRect(QRectF(box.left(), box.center().y(), box.width(), box.height() / 2));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor fill = kind == 1   ? kit_qcolor(colors().editor_quotes_background())
                      : kind == 2 ? kit_qcolor(colors().editor_codeblock_background())
                                  : kit_qcolor(colors().editor_commentblock_background());
        painter.fillPath(path.simplified(), fill);
        painter.restore();
        return;
    }
    if (const PTkqBulletRec rec = bullet_of(back.first_item)) {
        const TkqImageArray pics = images().get_bullet_image(ppi());
        // Records are in document coordinates, whereas the paragraph's rectangle is already in
        // client ones; only values taken from the record or the document are shifted.
        const QRect br = rec->rect.translated(shift);
        if (!pics.isEmpty()) {
            const QPixmap &pic = rec->mousein && pics.size() > 1 ? pics.at(1) : pics.at(0);
            painter.drawPixmap(br, pic);
        }
        const int left = doc.margins().left();
        // The width is scaled from 168 ppi, not 96: 168 counts as 96 here and 336 as 192. It is at
        // least 1, since a smaller result would draw nothing.
        const int w = std::max(1, scale_by_ppi(1, ppi() * 96 / 168));
        // One vertical line for each level above this one, under the middle of that level's
        // picture: a bullet of level 2 at 96 ppi gets lines at 8 and 38 from the margin.
        for (int k = 0; k < rec->level; ++k) {
            const int x = left + sc(30) * k + sc(8) + shift.x();
            painter.fillRect(QRect(x, back.rect.top(), w, back.rect.height()), line_color);
        }
        const int first_line_bottom =
            doc.line_count(back.para) > 0 ? doc.line_rect(back.para, 0).bottom() + 1 + shift.y() : back.rect.bottom();
        // A bullet that wraps and has a deeper one below needs its own line from the first row
        // down, or the guide line would begin only at the child. At a line height of 20 and 96 ppi
        // the limit is 34: one row with its spacing takes 24, two take 48.
        if (back.rect.height() > 1.2 * m_standard_line_height + sc(10) && back.para + 1 < doc.para_count()) {
            const int next_first = doc.para_first_item(back.para + 1);
            const PTkqBulletRec next = bullet_of(next_first);
            if (next && next->level > rec->level) {
                const int x = left + sc(8) + sc(30) * rec->level + shift.x();
                painter.fillRect(QRect(x, first_line_bottom, w, back.rect.bottom() + 1 - first_line_bottom),
                                 line_color);
            }
        }
    }
}

void TkqRVChatMsgView::draw_style_text(QPainter &, const RtTextPiece &piece, bool &do_default) const
{
    // Markers are skipped in cells as well; a divider's characters only in the message itself and
    // while they are not selected.
    if (chat_marker_never_drawn(piece.style))
        do_default = false;
    else if (piece.style == STYLE_DIVIDER && piece.doc == &document() && !piece.selected)
        do_default = false;
}

void TkqRVChatMsgView::draw_text_back(QPainter &painter, const RtTextPiece &piece, bool &) const
{
    // The selected line break: a block after the paragraph's last character.
    if (!piece.selected || !piece.last_line_of_item || !piece.doc)
        return;
    const RtDocument &doc = *piece.doc;
    // Only the piece that reaches the item's end may draw the block, and below only if that item
    // closes the paragraph; otherwise it would appear in the middle of a line.
    if (piece.offset + piece.length < doc.item_length(piece.item))
        return;
    const int para = doc.para_of_item(piece.item);
    if (doc.para_last_item(para) != piece.item || !selection_passes_para_end(&doc, para))
        return;
    painter.fillRect(QRectF(piece.rect.right(), piece.line_rect.top(), sc(8), piece.line_rect.height()),
                     QColor(166, 202, 240));
}

// ---- Pointer and keys ----

PTkqBulletRec TkqRVChatMsgView::bullet_at(QPoint client) const
{
    // The pointer comes in client coordinates, the records are in document ones.
    const QPoint doc_point = client_to_document(client);
    for (const PTkqBulletRec &b : m_bullets)
        if (b->rect.contains(doc_point))
            return b;
    return nullptr;
}

void TkqRVChatMsgView::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base, so that the shortcut puts the same three forms on the clipboard as
    // the menu's Copy of a selection.
    if (event == QKeySequence::Copy) {
        copy_sel();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        sel_all();
        return;
    }
    RtView::keyPressEvent(event);
}

void TkqRVChatMsgView::mousePressEvent(QMouseEvent *event)
{
    // With Ctrl held, presses, moves, releases and double clicks end here: accepted, so they do
    // not travel on to the bubble, and kept from the base, so no selection starts or changes.
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton)
        m_right_mouse_down = true;
    if (event->button() == Qt::LeftButton)
        if (PTkqBulletRec b = bullet_at(event->position().toPoint())) {
            // A press on a bullet does not reach the base, so no selection begins there.
            b->mousedown = true;
            update();
            return;
        }
    RtView::mousePressEvent(event);
}

void TkqRVChatMsgView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    const PTkqBulletRec hot = bullet_at(event->position().toPoint());
    bool changed = false;
    for (const PTkqBulletRec &b : m_bullets) {
        // At most one bullet is hot. Comparing old and new state limits the repaint to moves that
        // enter or leave one.
        const bool in = b == hot;
        if (b->mousein != in) {
            b->mousein = in;
            changed = true;
        }
    }
    setCursor(hot ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (changed)
        update();
    RtView::mouseMoveEvent(event);
}

void TkqRVChatMsgView::mouseReleaseEvent(QMouseEvent *event)
{
    // Both kinds of press state are cleared before the Ctrl test; a button pressed without Ctrl
    // and released with it would otherwise stay marked as down.
    if (event->button() == Qt::RightButton)
        m_right_mouse_down = false;
    for (const PTkqBulletRec &b : m_bullets)
        b->mousedown = false;
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    RtView::mouseReleaseEvent(event);
}

void TkqRVChatMsgView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    RtView::mouseDoubleClickEvent(event);
}

void TkqRVChatMsgView::wheelEvent(QWheelEvent *event)
{
    // The list scrolls, never the message.
    event->ignore();
}

void TkqRVChatMsgView::leaveEvent(QEvent *event)
{
    // The pointer can leave without a last move inside the view, so a hovered bullet is reset
    // here.
    bool changed = false;
    for (const PTkqBulletRec &b : m_bullets)
        if (b->mousein) {
            b->mousein = false;
            changed = true;
        }
    if (changed)
        update();
    RtView::leaveEvent(event);
}

void TkqRVChatMsgView::contextMenuEvent(QContextMenuEvent *event)
{
    // No pop-up menu of its own; the list offers its menu on the release.
    event->ignore();
}

void TkqRVChatMsgView::changeEvent(QEvent *event)
{
    // A disabled view gives up its focus; as long as it has it, the bubble counts as busy and
    // keeps the view.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && hasFocus())
        clearFocus();
    RtView::changeEvent(event);
}
