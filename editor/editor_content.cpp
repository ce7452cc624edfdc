// The document model: sheet text into items and back, table cells, absolute
// positions and the text queries over them.

#include "editor/attachment_item.h"
#include "editor/line_layout.h"
#include "editor/rv_editor.h"

#include <QtCore/QSet>

#include "core/guid.h"
#include "core/options.h"
#include "platform/richview/positions.h"
#include "ui/colors.h"

#include <algorithm>
#include <cmath>

namespace {

int leading_spaces(const QString &line, int blanks)
{
    int spaces = 0;
    for (int i = 0; i < blanks && i < line.size(); ++i)
        if (line[i] == QLatin1Char(' '))
            ++spaces;
    return spaces;
}

bool is_bullet_line(const QString &line)
{
    return bullet_level_of(line) >= 0;
}

bool is_ordered_line(const QString &line)
{
    int level = 0;
    return ordered_number_of(line, level) >= 0;
}

// Working room kept from one line to the next, since a load parses every
// line of a sheet; a nested use (a control made while a line is parsed)
// starts with its own.
template <typename T>
class LineScratch
{
public:
    LineScratch() : m_value(std::move(spare())) {}
    ~LineScratch()
    {
        clear(m_value);
        spare() = std::move(m_value);
    }
    LineScratch(const LineScratch &) = delete;
    LineScratch &operator=(const LineScratch &) = delete;
    T &operator*() { return m_value; }
    T *operator->() { return &m_value; }

private:
    static T &spare()
    {
        thread_local T value;
        return value;
    }
    // The objects the last line held go with it.
    static void clear(std::vector<TkqLinePiece> &pieces) { pieces.clear(); }
    template <typename S>
    static void clear(S &shape)
    {
        shape.styled.ranges.clear();
    }
    T m_value;
};

} // namespace

// What a line's paragraph looks like before its items are made.
struct TkqParaShape {
    TkqStyledLine styled;
    int para_style = PARA_PLAIN;
    QString tag_suffix; // empty: no tag
};

static void para_shape(TkqRVEditor &editor, const QString &line, const QString &next_line,
                       const TkqScanOptions &options, TkqParaShape &shape)
{
    shape.para_style = PARA_PLAIN;
    shape.tag_suffix.clear();
    style_line(line, options, shape.styled);
    const TkqLineInfo &info = shape.styled.info;
    switch (info.kind) {
    case TkqLineKind::empty:
    case TkqLineKind::plain:
        break;
    case TkqLineKind::divider:
        shape.para_style = PARA_DIVIDER;
        break;
    case TkqLineKind::heading:
        shape.para_style = heading_para_style(info.level);
        shape.tag_suffix = QStringLiteral("_heading");
        break;
    case TkqLineKind::quote:
        shape.para_style = PARA_QUOTE;
        break;
    case TkqLineKind::comment_block:
        shape.para_style = PARA_COMMENT_BLOCK;
        break;
    case TkqLineKind::code:
        shape.para_style = code_para_style(next_line.startsWith(QLatin1String("`` ")));
        break;
    case TkqLineKind::bullet:
        shape.para_style =
            editor.unordered_list_para_style(info.level, leading_spaces(line, info.level), !is_bullet_line(next_line));
        shape.tag_suffix = QLatin1Char('_') + QString::number(info.level) + QStringLiteral("_unorderlist");
        break;
    case TkqLineKind::numbered:
        shape.para_style = editor.ordered_list_para_style(info.number, info.level, !is_ordered_line(next_line));
        shape.tag_suffix = QLatin1Char('_') + QString::number(info.number) + QStringLiteral("_orderedlist");
        break;
    }
}

// ---- Loading and writing ----

void TkqRVEditor::clear_all()
{
    RtDocument &doc = document();
    doc.undo().clear_all();
    doc.clear();
    m_nd_pos = -1;
    m_nd_len = -1;
    m_inserting_nd.clear();
    m_fresh_pair_pos = -1;
    m_last_pos = quint32(-1);
    m_last_scan_pos = -1;
    // The derived list styles stay in the table; their keys are forgotten so
    // the next document derives its own.
    m_ulist_paras.clear();
    m_ulist_paras_level.clear();
    m_olist_paras.clear();
    m_last_edited_time = 0;
    clear_ai_records();
    // The margin records of the former sheet must not take clicks.
    clear_decorations();
    m_cover_rect = QRect();
    m_search_highlights.clear();
    reset_vscrollbar();
}

void TkqRVEditor::load_content(const QString &content)
{
    clear_image_loading_queue();
    m_loading = true;
    m_loaded_object_items.clear();
    clear_all();
    if (m_rvs.text_style_count() == 0)
        reset_rvs(); // a host that skipped theme_changed still gets its styles
    // The lines as split_sheet_lines gives them (a final LF gives the empty
    // last paragraph), each made when it comes: held all at once, a large
    // sheet's lines took as much memory again as its text.
    const qsizetype line_total = content.isEmpty() ? 0 : content.count(QLatin1Char('\n')) + 1;
    // Each line is at least one item and exactly one paragraph; the items a
    // line's marks add grow the list as they come, since a guess from the mark
    // characters overshoots and costs memory.
    const int line_count = int(std::min<qsizetype>(line_total, 1 << 28));
    document().reserve(line_count, line_count);
    int footnote_no = 1;
    QList<QPointer<TkqAttachmentItem>> controls;
    static const QString no_line;
    qsizetype next_start = 0;
    auto take_line = [&]() {
        const qsizetype end = content.indexOf(QLatin1Char('\n'), next_start);
        const qsizetype to = end < 0 ? content.size() : end;
        QString line = content.mid(next_start, to - next_start);
        next_start = to + 1;
        return line;
    };
    QString line = line_total > 0 ? take_line() : QString();
    for (qsizetype i = 0; i < line_total; ++i) {
        QString next = i + 1 < line_total ? take_line() : QString();
        add_line(line, next, footnote_no, controls);
        line = std::move(next);
    }
    // An empty sheet is one empty paragraph, as an editor's document always
    // is: the caret, clicks, typing and the margin all need one to stand in.
    if (line_total == 0)
        add_line(QString(), no_line, footnote_no, controls);
    set_scroll_steps();
    recolor_embedded_objects();
    format();
    align_loaded_controls(controls);
    // Every change hands the host the sheet text: read back now, the first
    // keystroke only writes its own paragraph into it. Each line became one
    // paragraph of its own characters unless a table split it, so the text
    // read back is the content itself.
    if (document().para_count() == std::max<qsizetype>(line_total, 1))
        document().set_full_text(content);
    document().full_text();
    m_loading = false;
    ai_check_loaded_thinking();
    m_loaded_object_items = {};
    refresh_editor();
}

void TkqRVEditor::set_scroll_steps()
{
    set_vsmall_step(1);
    const int ppi = form_ppi(m_form);
    const int per_line = std::max(1, int(std::lround(option().line_height() / 100.0 * 2 * ppi / 96.0)));
    set_wheel_step(std::max(1, 2 * m_standard_line_height) * per_line);
}

void TkqRVEditor::align_loaded_controls(const QList<QPointer<TkqAttachmentItem>> &controls)
{
    if (controls.isEmpty())
        return;
    m_resizing_control = true;
    RtDocument &doc = document();
    // One walk over the loaded objects: looking each control up would be
    // quadratic in a sheet with thousands of objects.
    QSet<const QWidget *> loaded;
    for (const QPointer<TkqAttachmentItem> &c : controls)
        if (c)
            loaded.insert(c.data());
    for (int item : m_loaded_object_items)
        if (const QWidget *control = doc.item_control(item); control && loaded.contains(control))
            doc.set_item_valign(item, RtVAlign::bottom);
    m_resizing_control = false;
    format_changed();
}

QString TkqRVEditor::get_content() const
{
    return document().full_text();
}

int TkqRVEditor::get_last_pos() const
{
    const RtDocument &doc = document();
    const int n = doc.item_count();
    return n == 0 ? 1 : item_to_pos(n - 1, doc.offset_after(n - 1));
}

// ---- The line parser ----

void TkqRVEditor::add_line(const QString &line, const QString &next_line, int &footnote_no,
                           QList<QPointer<TkqAttachmentItem>> &controls)
{
    RtDocument &doc = document();
    if (line.isEmpty()) {
        doc.add_text(QString(), STYLE_NORMAL, PARA_PLAIN);
        return;
    }
    if (is_divider_line(line)) {
        doc.add_text(line, STYLE_DIVIDER, PARA_DIVIDER);
        return;
    }
    LineScratch<TkqParaShape> scratch_shape;
    TkqParaShape &shape = *scratch_shape;
    para_shape(*this, line, next_line, TkqScanOptions(), shape);
    const QString tag = shape.tag_suffix.isEmpty() ? QString() : new_guid_text(true) + shape.tag_suffix;
    LineScratch<std::vector<TkqLinePiece>> scratch_pieces;
    std::vector<TkqLinePiece> &pieces = *scratch_pieces;
    layout_line_ranges(shape.styled.ranges, int(line.size()), shape.styled.text_style, pieces);

    bool first = true;
    bool any_text = false;
    QList<QPointer<TkqAttachmentItem>> line_images;
    bool normal_image = false;
    for (const TkqLinePiece &piece : pieces) {
        const int para_style = first ? shape.para_style : -1;
        if (!is_object_style(piece.style)) {
            doc.add_text(line.mid(piece.start, piece.length), piece.style, para_style);
            if (piece.span && !tag.isEmpty())
                doc.set_item_tag(doc.item_count() - 1, tag);
            any_text = true;
        } else if (piece.style == OBJECT_TABLE) {
            doc.add_table(line.mid(piece.start, piece.length),
                          make_table_item(piece.att ? piece.att->key : QString()),
                          PARA_TABLE);
            if (m_loading)
                m_loaded_object_items.push_back(doc.item_count() - 1);
        } else {
            TkqAttachmentItem *control = make_attachment(piece.style, piece.att);
            if (piece.style == OBJECT_FOOTNOTE)
                control->set_footnote_no(footnote_no++);
            doc.add_control(line.mid(piece.start, piece.length), control, para_style, control_valign(control));
            if (m_loading)
                m_loaded_object_items.push_back(doc.item_count() - 1);
            if (piece.style == OBJECT_IMAGE) {
                if (control_valign(control) == RtVAlign::bottom)
                    normal_image = true;
                else
                    line_images.append(control);
            }
        }
        first = false;
    }
    // A line of pictures only lines its tag-sized pictures up with the others.
    if (!any_text && normal_image)
        controls.append(line_images);
}

void TkqRVEditor::load_cell_text(RtDocument &cell, const QString &text, bool header)
{
    cell.clear();
    const QStringList lines = split_sheet_lines(text);
    QList<QPointer<TkqAttachmentItem>> controls;
    if (lines.isEmpty())
        cell.add_text(QString(), STYLE_NORMAL, PARA_TABLE_CELL);
    for (const QString &line : lines)
        add_cell_line(cell, header, controls, line);
    for (const QPointer<TkqAttachmentItem> &c : controls)
        if (c)
            if (int item = cell.find_control(c); item >= 0)
                cell.set_item_valign(item, RtVAlign::bottom);
}

void TkqRVEditor::add_cell_line(RtDocument &cell, bool header, QList<QPointer<TkqAttachmentItem>> &controls,
                                const QString &line)
{
    if (line.isEmpty()) {
        cell.add_text(QString(), STYLE_NORMAL, PARA_TABLE_CELL);
        return;
    }
    TkqScanOptions options;
    options.cell = true;
    QList<TkqStyleRange> ranges = scan_line(line, 0, options);
    order_ranges(ranges);
    const int text_style = header ? STYLE_TABLE_HEADER_CELL : STYLE_TABLE_CELL;
    const std::vector<TkqLinePiece> pieces = layout_line_ranges(ranges, int(line.size()), text_style);
    bool first = true;
    bool any_text = false;
    bool normal_image = false;
    QList<QPointer<TkqAttachmentItem>> line_images;
    for (const TkqLinePiece &piece : pieces) {
        const int para_style = first ? PARA_TABLE_CELL : -1;
        if (!is_object_style(piece.style)) {
            const int style = piece.style == STYLE_NORMAL ? text_style : table_cell_style(piece.style);
            cell.add_text(line.mid(piece.start, piece.length), style, para_style);
            any_text = true;
        } else if (piece.style == OBJECT_IMAGE) {
            TkqAttachmentItem *control = make_attachment(piece.style, piece.att);
            cell.add_control(line.mid(piece.start, piece.length), control, para_style, control_valign(control));
            if (control_valign(control) == RtVAlign::bottom)
                normal_image = true;
            else
                line_images.append(control);
        } else {
            // Links and footnotes are not shown in cells.
            continue;
        }
        first = false;
    }
    // A line of nothing but hidden objects still keeps its paragraph.
    if (first)
        cell.add_text(QString(), text_style, PARA_TABLE_CELL);
    if (!any_text && normal_image)
        controls.append(line_images);
}

// ---- Positions ----

int TkqRVEditor::item_to_pos(const RtDocument &data, int item, int offset)
{
    return ::item_to_pos(data, item, offset);
}

RtPosition TkqRVEditor::pos_to_item(const RtDocument &data, int pos)
{
    return ::pos_to_item(data, pos);
}

int TkqRVEditor::item_to_pos(int item, int offset) const
{
    return ::item_to_pos(document(), item, offset);
}

RtPosition TkqRVEditor::pos_to_item(int pos) const
{
    return ::pos_to_item(document(), pos);
}

void TkqRVEditor::DoChange(bool clear_redo, bool tag_change)
{
    do_change(clear_redo, tag_change);
}

int TkqRVEditor::para_start_item(int item) const
{
    return document().para_start_item(item);
}

int TkqRVEditor::para_end_item(int item) const
{
    return document().para_end_item(item);
}

int TkqRVEditor::caret_para_start_item() const
{
    const int item = caret_item();
    return item < 0 ? -1 : document().para_start_item(item);
}

bool TkqRVEditor::item_ends_para(int item) const
{
    const RtDocument &doc = document();
    return item + 1 >= doc.item_count() || doc.is_para_start(item + 1);
}

QString TkqRVEditor::para_text(int item, bool with_markup) const
{
    const RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return QString();
    QString out;
    const int last = doc.para_end_item(item);
    for (int i = doc.para_start_item(item); i <= last; ++i) {
        const int style = doc.item_style(i);
        if (style >= 0)
            out += doc.item_text(i);
        else if (style == rt_item_control)
            out += with_markup ? doc.item_text(i) : QString(QChar(0));
    }
    return out;
}

QString TkqRVEditor::caret_para_text(bool with_markup) const
{
    return para_text(caret_item(), with_markup);
}

namespace {

QString range_of(const RtDocument &doc, int from, int to, bool with_markup, bool position_text)
{
    if (doc.item_count() == 0 || to <= from)
        return QString();
    const RtPosition a = ::pos_to_item(doc, from);
    const RtPosition b = ::pos_to_item(doc, to);
    QString out;
    for (int i = a.item; i <= b.item; ++i) {
        if (i > a.item && doc.is_para_start(i))
            out += QLatin1Char('\n');
        if (doc.is_text_item(i)) {
            const int f = i == a.item ? a.offset - 1 : 0;
            const int t = i == b.item ? b.offset - 1 : doc.item_length(i);
            if (t > f)
                out += QStringView(doc.item_text(i)).mid(f, t - f);
            continue;
        }
        // An object before which the range starts after it, or after which
        // it ends before it, lies outside.
        if ((i == a.item && a.offset >= 1) || (i == b.item && b.offset <= 0))
            continue;
        if (position_text)
            out += QChar(0);
        else if (with_markup)
            out += doc.item_text(i);
    }
    return out;
}

} // namespace

QString TkqRVEditor::range_text(int from, int to, bool with_markup) const
{
    return range_of(document(), from, to, with_markup, false);
}

QString TkqRVEditor::range_position_text(int from, int to) const
{
    return range_of(document(), from, to, false, true);
}

int TkqRVEditor::ordered_number_of_tag(const QString &tag)
{
    static const QString suffix = QStringLiteral("_orderedlist");
    if (tag.size() < 42 || !tag.endsWith(suffix))
        return -1;
    bool ok = false;
    const int n = tag.mid(37, tag.size() - 37 - suffix.size()).toInt(&ok);
    return ok ? n : -1;
}

int TkqRVEditor::unordered_level_of_tag(const QString &tag)
{
    static const QString suffix = QStringLiteral("_unorderlist");
    if (tag.size() < 40 || !tag.endsWith(suffix))
        return -1;
    if (tag[38].isDigit())
        return tag.mid(37, 2).toInt();
    return tag.mid(37, 1).toInt();
}
