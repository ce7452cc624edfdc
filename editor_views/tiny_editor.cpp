// The small editor's document: its styles, reading a text into paragraphs
// of styled items and objects, giving it back, and the re-scan that keeps
// the styles in step with the text after edits.

#include "editor_views/tiny_editor.h"

#include "editor/attachment_item.h"
#include "editor/editor_delegate.h"
#include "editor/image_item.h"

#include "export/export_html.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/options.h"
#include "library/line_layout.h"
#include "platform/richview/painting.h"
#include "platform/richview/positions.h"
#include "ui/colors.h"
#include "ui/scroll_bars.h"
#include "ui/single_line_editor.h"

#include <cmath>

namespace tiny_editor_doc {

// The scan options of this editor: images and links only, a NUL stands
// for an object, and inline code reads no addresses.
TkqScanOptions scan_options(bool objects)
{
    // The flag decides whether image and link markups come back as object pieces or stay part of
    // the text. Loading, pasting and the first pass of rescan_para ask for objects, the pure
    // styling pass does not.
    TkqScanOptions o;
    o.scan_objects = objects;
    o.nul_is_object = true;
    o.tiny_editor = true;
    return o;
}

// One text style with the attributes every style of the editor shares.
RtTextStyle plain_style(const QString &font, double size, TColor color)
{
    RtTextStyle s;
    s.font_name = font;
    s.size = size;
    s.color = tcolor_to_qcolor(color);
    s.underline_color = s.color;
    return s;
}

} // namespace tiny_editor_doc

std::vector<TkqLinePiece> tiny_editor_line_pieces(const QString &line, bool objects)
{
    // The ranges are put in order before the layout cuts them into pieces, with STYLE_NORMAL
    // filling what no range covers. Callers rely on this to walk a line once and take each
    // character from one piece.
    QList<TkqStyleRange> ranges = scan_line(line, 0, tiny_editor_doc::scan_options(objects));
    order_ranges(ranges);
    return layout_line_ranges(ranges, int(line.size()), STYLE_NORMAL);
}

TkqRVTinyEditor::TkqRVTinyEditor(QWidget *owner, QWidget *form) : RtView(owner), m_form(form)
{
    // The view works on the address of a member of this class, so the table has to stay valid as
    // long as items are drawn or measured with it.
    set_style_table(&m_rvs);
    setCursor(Qt::IBeamCursor);
    set_read_only(false);
    connect(this, &RtView::selection_changed, this, [this] { on_selection_changed(); });
    connect(this, &RtView::vscrolled, this, [this] { on_vscrolled(); });
    connect(this, &RtView::files_dropped, this, [this](const QStringList &files) {
        if (m_delegate && isEnabled())
            m_delegate->drop_files(files);
    });
    connect(this, &RtView::composition_changed, this, [this](bool composing) {
        // Scrolling during a composition does not flash the overlay bar.
        m_ime_inputting = composing;
        m_no_show_scrollbar = composing;
        update();
    });
    m_rvs.draw_para_back = [this](QPainter &painter, const RtParaBack &back, bool &) {
        paint_break_bar(painter, back);
    };
    // The table is filled here so that the editor has its styles before the owner calls reset_rvs
    // with a size of its own.
    reset_rvs(10);
}

TkqRVTinyEditor::~TkqRVTinyEditor()
{
    // The controls go with the document before the styles they read.
    document().clear();
}

int TkqRVTinyEditor::scaled(int value) const
{
    return scale_for_form(value, m_form);
}

int TkqRVTinyEditor::small_step() const
{
    // With a line height of 20 a step is 30 pixels. The lower bound of 1 keeps the step from
    // becoming zero while no height has been measured.
    return std::max(1, int(m_standard_line_height * 1.5));
}

// ---- Properties ----

void TkqRVTinyEditor::set_vscrollbar(TkqRVEScrollBar *bar)
{
    m_vscrollbar = bar;
    if (!bar)
        return;
    // The callback is stored in the bar, which the editor does not own, so it holds a guarded
    // pointer and does nothing once the editor is gone.
    QPointer<TkqRVTinyEditor> self(this);
    bar->on_dragging_scroll = [self](QObject *, int pos) {
        if (!self)
            return;
        self->set_vscroll_pos(pos);
        self->show_vscrollbar();
    };
}

void TkqRVTinyEditor::set_text_hint(const QString &text)
{
    m_text_hint = text;
    update();
}

void TkqRVTinyEditor::set_text_hint_color(const QColor &color)
{
    m_text_hint_color = color;
    update();
}

// ---- Styles ----

void TkqRVTinyEditor::reset_rvs(int fontsize)
{
    using tiny_editor_doc::plain_style;
    // Kept as the design size, before any scaling, because theme_changed falls back to it when the
    // size read from the style table is not positive.
    m_font_size = fontsize;
    const TkqOption &o = option();
    const TkqColors &c = colors();
    const QString font = m_use_system_font ? default_ui_font_name() : o.font_name();
    const QString fixed = o.fixed_width_font_name();
    // Qt scales fonts itself: the stored size is the design size.
    const double size = is_win10_1607_or_later() ? fontsize : scaled(fontsize);

    m_rvs.clear_text_styles();
    // Styles are addressed by number, so every number up to STYLE_LAST_TEXT must exist before set
    // can replace one. A number that gets no set call below keeps the plain editor text look.
    for (int no = 0; no <= STYLE_LAST_TEXT; ++no)
        m_rvs.add_text_style(plain_style(font, size, c.editor_text()));
    auto set = [&](int no, TColor color, auto &&tweak) {
        // Each call starts from a fresh plain style and replaces the whole entry, so a tweak
        // states only how the style differs from normal text.
        RtTextStyle s = plain_style(font, size, color);
        tweak(s);
        m_rvs.set_text_style(no, s);
    };
    auto none = [](RtTextStyle &) {};
    const QColor code_back = tcolor_to_qcolor(c.editor_code_background());
    const QColor marked_back = tcolor_to_qcolor(c.editor_marked_background());
    set(STYLE_NORMAL, c.editor_text(), none);
    set(STYLE_BOLD, c.editor_bold_text(), [](RtTextStyle &s) { s.bold = true; });
    set(STYLE_BOLD_FLAG, c.editor_bold_flag(), none);
    set(STYLE_ITALIC, c.editor_italic_text(), [](RtTextStyle &s) { s.italic = true; });
    set(STYLE_ITALIC_FLAG, c.editor_italic_flag(), none);
    set(STYLE_URL, c.editor_url_text(), none);
    set(STYLE_EDITOR_MARKER, c.editor_flag(), none);
    set(STYLE_ESCAPE_FLAG, c.editor_flag(), none);
    set(STYLE_CODE, c.editor_code_text(), [&](RtTextStyle &s) {
        s.font_name = fixed;
        s.back_color = code_back;
    });
    set(STYLE_CODE_FLAG, c.editor_code_flag(), [&](RtTextStyle &s) {
        s.font_name = fixed;
        s.back_color = code_back;
    });
    set(STYLE_COMMENT, c.editor_comment_text(), none);
    set(STYLE_COMMENT_FLAG, c.editor_comment_flag(), none);
    set(STYLE_DELETE, c.editor_delete_text(), [](RtTextStyle &s) { s.strike_out = true; });
    set(STYLE_DELETE_FLAG, c.editor_delete_flag(), none);
    set(STYLE_MARKED, c.editor_marked_text(), [&](RtTextStyle &s) { s.back_color = marked_back; });
    set(STYLE_MARKED_FLAG, c.editor_marked_flag(), [&](RtTextStyle &s) { s.back_color = marked_back; });

    m_rvs.clear_para_styles();
    // The only paragraph style, number 0. append_line starts paragraphs with it and rescan_para
    // puts paragraphs that carry another number back to it.
    m_rvs.add_para_style(RtParaStyle());
    // Measured with the same font and stored size as the text styles, so it must follow their
    // setup values; small_step derives the scroll distance from it.
    m_standard_line_height = TkqRVSingleLineEditor::text_height(font, size);
    const int lr = is_win10_1607_or_later() ? 2 : scaled(2);
    const int tb = is_win10_1607_or_later() ? 5 : scaled(5);
    set_margins(lr, tb, lr, tb);
    // The wheel moves 20 one-pixel units a notch; lines scroll by 1.5 lines.
    set_wheel_step(20);
    set_vsmall_step(1);
    set_color(tcolor_to_qcolor(c.editor_background()));
    set_caret_color(tcolor_to_qcolor(c.editor_text()));
    format();
}

void TkqRVTinyEditor::theme_changed()
{
    // The size is read back from the table, where it may be stored scaled. It has to be unscaled
    // before reset_rvs scales it again, or the text would grow with every theme change: at 150% a
    // design size of 10 is stored as 15 and must return to 10.
    int size = int(std::lround(m_rvs.text_style(STYLE_NORMAL).size));
    if (!is_win10_1607_or_later())
        size = unscale_for_form(size, m_form);
    reset_rvs(size > 0 ? size : m_font_size);
    const QColor back = tcolor_to_qcolor(colors().editor_background());
    // Embedded controls keep a background colour of their own which the style table does not
    // reach, so each one is given the new colour. Items without such a control fail the cast and
    // are skipped.
    RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *ctrl = qobject_cast<TkqAttachmentItem *>(doc.item_control(i)))
            ctrl->set_color(back);
    if (m_vscrollbar)
        m_vscrollbar->set_color(colors().editor_background());
}

// ---- Document ----

void TkqRVTinyEditor::clear_all()
{
    // The undo records describe edits of the content being dropped, so they go together with it
    // and no undo can be replayed on the next text.
    undo_lists().clear_all();
    document().clear();
    format();
    if (m_vscrollbar)
        m_vscrollbar->reset();
}

void TkqRVTinyEditor::load_content(const QString &content)
{
    // Stays set through the whole load, including the placing of the caret, so that loading()
    // tells these changes from the user's edits.
    m_loading = true;
    clear_all();
    // The load is no step of the user's.
    undo_lists().begin_ignore(RtUndoListKind::undo);
    if (!content.isEmpty()) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype lf = content.indexOf(QLatin1Char('\n'), from);
            if (lf < 0) {
                // Only a non-empty rest is added here. When the text ends in a line feed the rest
                // is empty, and the check after the loop adds that last paragraph.
                if (from < content.size())
                    append_line(content.mid(from));
                break;
            }
            append_line(content.mid(from, lf - from));
            from = lf + 1;
        }
        // A final line feed means one more, empty paragraph: "a\n" becomes "a" and "", and
        // get_content joins them to "a\n" again. Without this item the line feed would be lost.
        if (content.endsWith(QLatin1Char('\n')))
            document().add_text(QString(), STYLE_NORMAL, 0);
    }
    undo_lists().end_ignore(RtUndoListKind::undo);
    format();
    adjust_attachments_size();
    const RtDocument &doc = document();
    // The caret goes to the end of the text. Empty content adds no items, so there is no position
    // to select then.
    if (doc.item_count() > 0) {
        const RtPosition end = pos_to_item(doc, last_pos(doc));
        set_selection_bounds(end, end, false, false);
    }
    m_loading = false;
    update();
}

void TkqRVTinyEditor::append_line(const QString &line)
{
    RtDocument &doc = document();
    if (line.isEmpty()) {
        // An empty line still needs an item of its own, because get_content writes a line feed
        // only where an item starts a paragraph.
        doc.add_text(QString(), STYLE_NORMAL, 0);
        return;
    }
    bool first = true;
    for (const TkqLinePiece &piece : tiny_editor_line_pieces(line, true)) {
        // The first piece opens a new paragraph with paragraph style 0; -1 makes the others
        // continue it. Passing 0 for every piece would break the line at each change of style.
        const int para = first ? 0 : -1;
        first = false;
        if (is_object_style(piece.style)) {
            TkqAttachmentItem *ctrl = make_object(piece.style, piece.att ? *piece.att : TkqAttachmentItemStyle());
            // The item text of an object is its exact markup, which is how get_content can give
            // the source back without asking the control.
            doc.add_control(line.mid(piece.start, piece.length), ctrl, para, RtVAlign::bottom);
        } else {
            doc.add_text(line.mid(piece.start, piece.length), piece.style, para);
        }
    }
}

QString TkqRVTinyEditor::get_content() const
{
    const RtDocument &doc = document();
    QString out;
    for (int i = 0; i < doc.item_count(); ++i) {
        // The line feed belongs in front of each paragraph except the first, so the text gets no
        // extra one at its end.
        if (i > 0 && doc.is_para_start(i))
            out += QLatin1Char('\n');
        out += doc.item_text(i);
    }
    return out;
}

QString TkqRVTinyEditor::range_position_text(int from, int to) const
{
    return range_text(from, to, false);
}

QString TkqRVTinyEditor::range_copy_text(int from, int to) const
{
    return range_text(from, to, true);
}

QString TkqRVTinyEditor::range_text(int from, int to, bool markup) const
{
    const RtDocument &doc = document();
    if (doc.item_count() == 0 || to <= from)
        return QString();
    QString out;
    // The walk begins at the start of the paragraph holding from, and items that end before from
    // drop out through the empty overlap below. The bound of 0 covers a position for which no item
    // is found.
    int i = doc.para_start_item(std::max(0, pos_to_item(doc, from).item));
    for (; i < doc.item_count(); ++i) {
        const int p = item_to_pos(doc, i, doc.offset_before(i));
        if (p >= to)
            break;
        // The position before a paragraph's first one is its break, and it counts when the range
        // begins at or before it. With paragraphs "ab" and "cd" the second starts at 4, so the
        // range 2 to 5 gives "b", the line feed for position 3, and "c".
        if (i > 0 && doc.is_para_start(i) && p - 1 >= from)
            out += QLatin1Char('\n');
        const int len = doc.item_length(i);
        const int s = std::max(from, p);
        const int e = std::min(to, p + len);
        if (e <= s)
            continue;
        // An object takes one position, so it is either inside the range as a whole or not at all;
        // only text items are cut.
        if (doc.is_text_item(i))
            out += QStringView(doc.item_text(i)).mid(s - p, e - s);
        else if (markup)
            out += doc.item_text(i);
        else
            out += QChar(0);
    }
    return out;
}

// The paragraph of item in placeholder form, and its first position.
QString TkqRVTinyEditor::para_position_text(int first, int &start_pos) const
{
    const RtDocument &doc = document();
    // Each item adds as many characters as it has positions, an object one NUL. Index k in the
    // returned text is therefore position start_pos + k, which rescan_para relies on to turn scan
    // results into selections.
    start_pos = item_to_pos(doc, first, doc.offset_before(first));
    QString out;
    const int last = doc.para_end_item(first);
    for (int i = first; i <= last; ++i) {
        if (doc.is_text_item(i))
            out += doc.item_text(i);
        else
            out += QChar(0);
    }
    return out;
}

// ---- Re-scan ----

int TkqRVTinyEditor::rescan_para(int item, bool objects)
{
    RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return 0;
    int first = doc.para_start_item(item);
    int start_pos = 0;
    QString text = para_position_text(first, start_pos);
    const int para = doc.para_of_item(first);

    // Styles are changed through the selection, from and to being offsets in the paragraph text.
    // This overwrites the user's selection, so scan_near_caret and insert_and_scan set it again
    // afterwards.
    auto apply = [&](int from, int to, int style) {
        if (to <= from)
            return;
        set_selection_bounds(pos_to_item(doc, start_pos + from), pos_to_item(doc, start_pos + to), false, false);
        apply_style_conversion(style, false);
    };

    // An empty paragraph has no characters to select and convert, yet its item may still carry the
    // style of text that was deleted. It is therefore set back to normal directly.
    if (text.isEmpty()) {
        if (doc.item_style(first) != STYLE_NORMAL && doc.is_text_item(first)) {
            const RtPosition p{first, doc.offset_before(first)};
            set_selection_bounds(p, p, false, false);
            doc.set_item_style(first, STYLE_NORMAL);
        }
        if (doc.para_style_of(para) != 0)
            doc.set_para_style(para, 0);
        return 0;
    }
    if (doc.para_style_of(para) != 0) {
        set_selection_bounds({first, doc.offset_before(first)}, {first, doc.offset_before(first)}, false, false);
        apply_para_style(0, false);
    }

    int lost = 0;
    if (objects) {
        // Markups become objects from the last back, so the earlier
        // positions hold.
        std::vector<TkqLinePiece> pieces = tiny_editor_line_pieces(text, true);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (!is_object_style(it->style))
                continue;
            // The selected markup is replaced by one control that keeps it as its text. A markup
            // of 12 characters shrinks to 1 position, so 11 are added to lost.
            const QString markup = text.mid(it->start, it->length);
            TkqAttachmentItem *ctrl = make_object(it->style, it->att ? *it->att : TkqAttachmentItemStyle());
            set_selection_bounds(pos_to_item(doc, start_pos + it->start),
                                 pos_to_item(doc, start_pos + it->start + it->length),
                                 false,
                                 false);
            if (insert_control(markup, ctrl, RtVAlign::bottom)) {
                lost += it->length - 1;
                size_object(ctrl, doc.find_control(ctrl));
            }
        }
        // After a conversion the text read earlier and the item numbers no longer match the
        // document. Both are read again, or the styling below would hit the wrong characters.
        if (lost > 0) {
            first = pos_to_item(doc, start_pos).item;
            if (first < 0)
                return lost;
            first = doc.para_start_item(first);
            text = para_position_text(first, start_pos);
        }
    }

    // The styles the characters have, to touch only what changes.
    std::vector<int> have(size_t(text.size()), -1);
    {
        size_t k = 0;
        const int last = doc.para_end_item(first);
        for (int i = first; i <= last && k < have.size(); ++i) {
            const int len = doc.item_length(i);
            const int style = doc.item_style(i);
            for (int j = 0; j < len && k < have.size(); ++j)
                have[k++] = style;
        }
    }
    for (const TkqLinePiece &piece : tiny_editor_line_pieces(text, false)) {
        // Objects already in the paragraph show up as NUL pieces and must not be turned into text
        // styles.
        if (is_object_style(piece.style))
            continue;
        // Runs that already have the style are left alone; the rest goes
        // in stretches of differing characters.
        int i = piece.start;
        const int end = piece.start + piece.length;
        // Example: for a piece of style 1 over characters with styles 0 0 1 1 0, the calls are
        // apply(0, 2) and apply(4, 5). Changing a style moves no positions, so the array stays
        // valid for the pieces that follow.
        while (i < end) {
            if (have[size_t(i)] < 0 || have[size_t(i)] == piece.style) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < end && have[size_t(j)] >= 0 && have[size_t(j)] != piece.style)
                ++j;
            apply(i, j, piece.style);
            i = j;
        }
    }
    return lost;
}

void TkqRVTinyEditor::scan_after_change()
{
    scan_near_caret(true);
}

void TkqRVTinyEditor::scan_previous_para()
{
    scan_near_caret(false);
}

// The caret's paragraph (with_caret_para) and the one before it, the
// selection kept.
void TkqRVTinyEditor::scan_near_caret(bool with_caret_para)
{
    begin_update();
    begin_undo_group(QStringLiteral("scan"));
    int s = 0, e = 0;
    bool inv = false;
    // These bounds can be put back unchanged because both re-scans below run without making
    // objects, so no position shifts.
    get_sel_bounds(s, e, inv);
    // An exception must not leave this function early: the undo group and the update opened above
    // would stay open and the selection would remain where the re-scan left it.
    try {
        const RtDocument &doc = document();
        const int item = caret_item();
        if (item >= 0 && item < doc.item_count()) {
            const int para = doc.para_of_item(item);
            if (with_caret_para)
                rescan_para(item, false);
            // The paragraph before is included because an edit such as a line break can cut a
            // marked span in two and leave its first half there with an outdated style.
            if (para > 0)
                rescan_para(doc.para_first_item(para - 1), false);
        }
    } catch (...) {
        // The styles wait for the next change; the selection comes back.
    }
    // Positions start at 1, so 0 means there was no selection to restore.
    if (s > 0)
        set_sel_bounds_no_scroll(s, e, inv);
    end_undo_group();
    end_update();
}

int TkqRVTinyEditor::rescan_range(int from, int to)
{
    RtDocument &doc = document();
    if (doc.item_count() == 0)
        return 0;
    int total = 0;
    int para = doc.para_of_item(pos_to_item(doc, from).item);
    while (para >= 0 && para < doc.para_count()) {
        const int first = doc.para_first_item(para);
        // The end was given before any markup shrank, so it moves back by what was lost so far.
        // With to at 50 and 11 lost, a paragraph now starting at 45 lies beyond 39 and ends the
        // loop; it began at 56 before.
        if (item_to_pos(doc, first, doc.offset_before(first)) > to - total)
            break;
        total += rescan_para(doc.para_first_item(para), true);
        ++para;
    }
    return total;
}

void TkqRVTinyEditor::insert_and_scan(const QString &text, int start, int caret)
{
    begin_update();
    begin_undo_group(QStringLiteral("insertm"));
    // Styled, objects made, as it goes in, so the re-scan below finds little
    // to change: one change per pasted line or object made long pastes
    // quadratic.
    int lost = 0;
    // The callback returns the finished runs of one line, controls included, and adds up the
    // positions its markups give up. That sum is needed to find where the inserted text ends.
    const bool inserted = insert_styled_text(text, [this, &lost](const QString &line) {
        std::vector<RtStyleRun> runs;
        for (const TkqLinePiece &piece : tiny_editor_line_pieces(line, true)) {
            RtStyleRun run{piece.start, piece.length, piece.style};
            if (is_object_style(piece.style)) {
                run.control = make_object(piece.style, piece.att ? *piece.att : TkqAttachmentItemStyle());
                lost += piece.length - 1;
            }
            runs.push_back(run);
        }
        return runs;
    });
    // Nothing went in, so the markups counted by the callback shortened nothing and must not shift
    // the positions below.
    if (!inserted)
        lost = 0;
    RtDocument &doc = document();
    // The end of the insertion in current positions: 30 characters put in at 5, with one markup of
    // 12 among them, end at 5 + 30 - 11 = 24.
    const int last = pos_to_item(doc, start + int(text.size()) - lost).item;
    for (int i = std::max(0, pos_to_item(doc, start).item); i >= 0 && i <= last && i < doc.item_count(); ++i)
        if (auto *ctrl = qobject_cast<TkqAttachmentItem *>(doc.item_control(i)))
            size_object(ctrl, i);
    // Each line was styled on its own, but the first and last may have joined text that was
    // already there and form new marks or markups with it. Those paragraphs are scanned again as a
    // whole.
    lost += rescan_range(start, start + int(text.size()) - lost);
    // A given caret counts the text at its full source length, so all positions lost to objects,
    // in the insertion and in the re-scan, are taken off.
    int pos = caret == -1 ? get_last_pos() : caret - lost;
    if (pos > 0)
        set_sel_bounds_no_scroll(pos, pos);
    end_undo_group();
    end_update();
}

#include "moc_tiny_editor.cpp"
