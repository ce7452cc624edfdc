/*
 * Keeps one line of marked-up text styled while it is edited. Outside a batch, DoChange calls
 * rescan, which reads the text back, asks line_styles for the wanted style of each character and
 * converts the runs that differ, all inside an undo group named "scan". Undo and Redo recognise
 * such steps and take them along with the user's edit. Pasting reduces the clipboard's content to
 * a line of markup and hands it to insert_markup, which batches the insertion with one rescan. The
 * m_updating count and the m_undoing and m_redoing flags keep these paths from triggering each
 * other.
 */
#include "ui/single_line_editor.h"

#include "core/clipboard.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/options.h"
#include "core/rtf_reader.h"
#include "core/text_segmentation.h"
#include "export/export_html.h"
#include "export/export_txt.h"
#include "library/dom_tree.h"
#include "library/line_layout.h"
#include "library/sheet_text.h"
#include "platform/richview/positions.h"
#include "ui/dialog_keys.h"
#include "ui/editor_text_styles.h"
#include "ui/kit_paint.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <utility>
#include <vector>

namespace single_line_editor_impl {

// Steps a re-scan or a check leaves behind; Undo and Redo take them together
// with the user's edit next to them.
bool is_internal_caption(const QString &caption)
{
    // A custom undo group whose caption is missing here counts as a user edit, so Undo would stop
    // at it. A new internal group name has to be added to this list.
    static const QStringList names = {QStringLiteral("check"),
                                      QStringLiteral("scan"),
                                      QStringLiteral("determin"),
                                      QStringLiteral("remove"),
                                      QStringLiteral("autoinsert")};
    return names.contains(caption);
}

// Styles the field draws in the fixed-width font.
bool uses_fixed_font(int no)
{
    // The range test depends on the numeric order of the style constants: a style inserted between
    // STYLE_QUOTE_FLAG and STYLE_CODE_FLAG gets the fixed-width font as well.
    return (no >= STYLE_QUOTE_FLAG && no <= STYLE_CODE_FLAG) || no == STYLE_COMMENT_BLOCK_FLAG ||
           no == STYLE_NUMBER_FLAG || no == STYLE_BULLET_FLAG;
}

// Styles that keep the engine's defaults: the table-cell variants, which a
// field never applies.
bool keeps_default_style(int no)
{
    return no == STYLE_TABLE_HEADER_CELL || no == STYLE_TABLE_CELL ||
           (no >= STYLE_CELL_BOLD && no <= STYLE_CELL_HIGHLIGHT_FLAG);
}

int size_for_form(int points, const QWidget *form)
{
    // Per-monitor DPI leaves point sizes as they are.
    return is_win10_1607_or_later() ? points : scale_for_form(points, form);
}

// The style of each character of a line as the dialect reads it in a field:
// no objects, no block prefixes.
std::vector<int> line_styles(const QString &text)
{
    // One entry per QChar, so an index here is also an index into the text. Characters that no
    // piece covers keep this initial STYLE_NORMAL.
    std::vector<int> styles(size_t(text.size()), STYLE_NORMAL);
    if (text.isEmpty())
        return styles;
    TkqScanOptions options;
    options.scan_objects = false;
    QList<TkqStyleRange> ranges = scan_line(text, 0, options);
    order_ranges(ranges);
    // The bound on i stops a piece that reaches past the text from writing outside the vector.
    // Object styles fall back to plain text because a field holds no objects.
    for (const TkqLinePiece &piece : layout_line_ranges(ranges, int(text.size()), STYLE_NORMAL))
        for (int i = piece.start; i < piece.start + piece.length && i < int(text.size()); ++i)
            styles[size_t(i)] = is_object_style(piece.style) ? STYLE_NORMAL : piece.style;
    return styles;
}

} // namespace single_line_editor_impl

TkqRVSingleLineEditor::TkqRVSingleLineEditor(QWidget *owner, QWidget *form, bool accept_image)
    : RtView(owner), m_form(form), m_accept_image(accept_image)
{
    // The table is attached while still empty. reset_rvs, called last in the constructor, fills it
    // in place, and later rebuilds clear and refill the same table.
    set_style_table(&m_rvs);
    set_single_line(true);
    set_scrollable(false);
    set_margins(2, 0, 2, 0);
    set_wheel_step(10);
    set_vsmall_step(1);
    // The caret is drawn by the field, combined with what lies below it.
    set_caret_color(QColor(0, 0, 0, 0));
    set_caret_width(1);
    // Enter and Escape come here first: the owner's key handler sees them
    // before the dialog's buttons do.
    set_takes_dialog_key(this, true, true);
    setCursor(Qt::IBeamCursor);
    reset_rvs(10);
}

// Defaulted here because the header only forward-declares TkqExportHTMLCopy, and destroying the
// unique_ptr m_html_copy needs the complete type.
TkqRVSingleLineEditor::~TkqRVSingleLineEditor() = default;

// ---- Styles ----

void TkqRVSingleLineEditor::reset_rvs(int fontsize)
{
    // Remembered so that a change of password character or theme can rebuild the table at the same
    // size.
    m_font_size = fontsize;
    const TkqOption &o = option();
    const QString fixed = o.fixed_width_font_name();
    // A password field takes the fixed-width font even when the system font is asked for.
    // set_use_system_font only stores its flag, so a change shows at the next rebuild.
    QString base;
    if (!password_char().isEmpty())
        base = fixed;
    else if (m_use_system_font)
        base = default_ui_font_name();
    else
        base = o.font_name();
    const int size = single_line_editor_impl::size_for_form(fontsize, m_form);
    const auto &specs = editor_text_style_specs();
    m_rvs.clear_text_styles();
    for (int no = 0; no < EDITOR_TEXT_STYLE_COUNT; ++no) {
        RtTextStyle s;
        if (!single_line_editor_impl::keeps_default_style(no)) {
            const TkqEditorTextStyleSpec &spec = specs[size_t(no)];
            s.font_name = single_line_editor_impl::uses_fixed_font(no) ? fixed : base;
            s.size = size;
            // Styles 1 to 3 and 7 to 9 take the three heading sizes from the options, whatever
            // fontsize the caller passed.
            if (no == 1 || no == 7)
                s.size = single_line_editor_impl::size_for_form(o.font_size_heading1(), m_form);
            else if (no == 2 || no == 8)
                s.size = single_line_editor_impl::size_for_form(o.font_size_heading2(), m_form);
            else if (no == 3 || no == 9)
                s.size = single_line_editor_impl::size_for_form(o.font_size_heading3(), m_form);
            const TColor color = editor_role_color(spec.color, m_for_theme);
            // clNone becomes an invalid QColor and not some real colour; the background below
            // follows the same rule.
            s.color = color == clNone ? QColor() : tcolor_to_qcolor(color);
            s.underline_color = s.color;
            const TColor back = editor_role_color(spec.back, m_for_theme);
            s.back_color = back == clNone ? QColor() : tcolor_to_qcolor(back);
            s.bold = spec.bold;
            s.italic = spec.italic;
            s.strike_out = spec.strike_out;
            s.hidden = spec.hidden;
        }
        // Added for default styles too, since a style's number is its position in the table.
        // Skipping one would shift the numbers of those after it.
        m_rvs.add_text_style(s);
    }
    m_rvs.clear_para_styles();
    m_rvs.add_para_style(RtParaStyle());
    // The password hook goes with the table it was installed on.
    set_password_char(password_char());
    format();
}

void TkqRVSingleLineEditor::set_text_hint(const QString &value)
{
    m_text_hint = value;
    set_placeholder(m_text_hint, m_text_hint_color);
}

void TkqRVSingleLineEditor::set_text_hint_color(const QColor &value)
{
    m_text_hint_color = value;
    set_placeholder(m_text_hint, m_text_hint_color);
}

void TkqRVSingleLineEditor::set_password_char_value(const QString &value)
{
    // Set before the rebuild, because reset_rvs reads password_char() to choose the font.
    set_password_char(value);
    reset_rvs(m_font_size);
}

void TkqRVSingleLineEditor::set_for_theme(const QString &value)
{
    m_for_theme = value;
    reset_rvs(m_font_size);
}

int TkqRVSingleLineEditor::text_height(const QString &family, double points)
{
    QFont font(family);
    font.setPointSizeF(points);
    // A laid-out line, so fallback fonts of the CJK and emoji characters count.
    QTextLayout layout(QStringLiteral("gH我😋"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // Rounded up so that a fractional height is not cut off: 17.25 gives 18. The plain font
    // metrics stand in if the layout yields no line.
    return line.isValid() ? int(std::ceil(line.height())) : QFontMetrics(font).height();
}

// ---- Content ----

void TkqRVSingleLineEditor::load_content(const QString &content)
{
    // Without a line feed, section returns the whole text. An empty first line adds nothing, but
    // the field is still laid out and repainted.
    const QString line = content.section(QLatin1Char('\n'), 0, 0);
    if (!line.isEmpty()) {
        // A password is passed on as an empty string, which leaves styles empty, so the loop below
        // adds the line as a single run of STYLE_NORMAL.
        const std::vector<int> styles =
            single_line_editor_impl::line_styles(password_char().isEmpty() ? line : QString());
        RtDocument &doc = document();
        const bool first_para = doc.item_count() == 0;
        int start = 0;
        // i goes one past the last character so that the final run is added too. Styles 0 0 4 4 0
        // give the runs 0-1, 2-3 and 4: the first is added at i = 2, the second at i = 4, the last
        // at i = 5.
        for (int i = 1; i <= int(line.size()); ++i) {
            const int style = styles.empty() ? STYLE_NORMAL : styles[size_t(start)];
            if (i < int(line.size()) && !styles.empty() && styles[size_t(i)] == style)
                continue;
            // Only the first run put into an empty document starts paragraph 0. The others pass -1
            // and continue the line, which matters because get_content reads just the first
            // paragraph.
            doc.add_text(line.mid(start, i - start), style, start == 0 && first_para ? 0 : -1);
            start = i;
        }
    }
    format();
    update();
}

QString TkqRVSingleLineEditor::get_content() const
{
    const RtDocument &doc = document();
    if (doc.item_count() == 0)
        return QString();
    QString out;
    // rescan walks the same items, 0 to last, to collect the current styles. The two must stay
    // alike, or its styles no longer line up with this text.
    const int last = doc.para_last_item(0);
    for (int i = 0; i <= last; ++i)
        out += doc.item_text(i);
    return out;
}

void TkqRVSingleLineEditor::clear_all()
{
    undo_lists().clear_all();
    document().clear();
    format();
}

void TkqRVSingleLineEditor::begin_update()
{
    // Only the step from 0 to 1 opens the batch and locks the events. While the count is above 0,
    // DoChange also leaves out its rescan.
    if (m_updating++ == 0) {
        begin_batch();
        lock_selection_events();
    }
}

void TkqRVSingleLineEditor::end_update()
{
    // A surplus call at 0 is ignored, so the count cannot go negative. The steps below undo those
    // of begin_update in reverse order.
    if (m_updating == 0 || --m_updating > 0)
        return;
    unlock_selection_events();
    end_batch();
}

void TkqRVSingleLineEditor::get_sel_bounds(int &start_pos, int &end_pos, bool &inverted) const
{
    RtPosition start, end;
    bool inv = false;
    selection_bounds(start, end, inv);
    // Real positions start at 1, so 0 tells callers that there is no caret. In this case inverted
    // keeps the value the caller gave it, which is why callers initialise it.
    if (start.item < 0 || end.item < 0) {
        start_pos = end_pos = 0;
        return;
    }
    start_pos = item_to_pos(document(), start.item, start.offset);
    end_pos = item_to_pos(document(), end.item, end.offset);
    inverted = inv;
}

void TkqRVSingleLineEditor::set_sel_bounds(int start_pos, int end_pos, bool inverted)
{
    // An empty document has no item that a position could be converted to.
    if (document().item_count() == 0)
        return;
    const RtPosition start = pos_to_item(document(), start_pos);
    const RtPosition end = pos_to_item(document(), end_pos);
    set_selection_bounds(start, end, inverted, false);
}

int TkqRVSingleLineEditor::get_last_pos() const
{
    return last_pos(document());
}

// ---- Editing ----

bool TkqRVSingleLineEditor::InsertTextW(const QString &text, bool caret_before)
{
    // The filter sits in this override so that text coming through insert_markup meets it too,
    // whichever clipboard format it was made from.
    return RtView::InsertTextW(password_char().isEmpty() ? text : keep_printable_ascii(text), caret_before);
}

void TkqRVSingleLineEditor::del_sel()
{
    DeleteSelection(false);
}

void TkqRVSingleLineEditor::begin_undo_group(const QString &name)
{
    // Replaying history must not record new groups, so both group calls do nothing then. Otherwise
    // only the outermost call reaches the undo list, and the name of a nested group is dropped.
    if (m_undoing || m_redoing)
        return;
    if (m_in_group_undo++ == 0)
        undo_lists().begin_group(name);
}

void TkqRVSingleLineEditor::end_undo_group()
{
    if (m_undoing || m_redoing || m_in_group_undo == 0)
        return;
    if (--m_in_group_undo == 0)
        undo_lists().end_group();
}

void TkqRVSingleLineEditor::DoChange(bool clear_redo, bool tag_change)
{
    // While history is replayed the request to clear the redo list is suppressed; otherwise
    // undoing a step would throw away what Redo needs.
    RtView::DoChange(clear_redo && !m_undoing && !m_redoing, tag_change);
    // Code that opened a batch runs rescan itself, as insert_markup does. Replayed steps need
    // none, because the restyling is replayed from the history as well.
    if (m_updating > 0 || m_undoing || m_redoing)
        return;
    rescan();
}

void TkqRVSingleLineEditor::rescan()
{
    // The batch must be open before any style is applied: a change reported by the restyling would
    // otherwise enter DoChange and start another rescan.
    begin_update();
    begin_undo_group(QStringLiteral("scan"));
    // Styles are applied through the selection, so the user's own is saved first. Absolute
    // positions are used because the text stays the same while item indexes may shift as runs
    // split or merge.
    int sel_start = 0, sel_end = 0;
    bool inverted = false;
    get_sel_bounds(sel_start, sel_end, inverted);
    try {
        const QString text = get_content();
        // A password's text is never styled: everything goes back to style 0.
        const std::vector<int> want = password_char().isEmpty() ? single_line_editor_impl::line_styles(text)
                                                                : std::vector<int>(size_t(text.size()), STYLE_NORMAL);
        // The present style of each character, expanded from the items, so that it can be compared
        // with want index by index.
        std::vector<int> have;
        have.reserve(want.size());
        const RtDocument &doc = document();
        if (doc.item_count() > 0)
            for (int i = 0; i <= doc.para_last_item(0); ++i)
                have.insert(have.end(), size_t(doc.item_length(i)), doc.item_style(i));
        // Only runs whose style changes are touched, each as one style step.
        const int n = int(std::min(want.size(), have.size()));
        int i = 0;
        while (i < n) {
            if (have[size_t(i)] == want[size_t(i)]) {
                ++i;
                continue;
            }
            // Extends the run while characters need a change to the same style. With have 0 0 0 0
            // 0 and want 0 4 4 5 0, the first run is i = 1, j = 3 and the second i = 3, j = 4.
            int j = i + 1;
            while (j < n && have[size_t(j)] != want[size_t(j)] && want[size_t(j)] == want[size_t(i)])
                ++j;
            // Positions count from 1 and the end lies behind the last character, so i = 1, j = 3
            // selects from 2 to 4. They are converted afresh for each run, since the previous
            // conversion may have changed the items.
            set_selection_bounds(pos_to_item(doc, i + 1), pos_to_item(doc, j + 1), false, false);
            apply_style_conversion(want[size_t(i)], false);
            i = j;
        }
    } catch (...) {
        // The field stays usable; its styles wait for the next change.
    }
    // 0 means there was no caret to restore. Restoring inside the batch keeps the selections used
    // for styling from being reported.
    if (sel_start > 0)
        set_sel_bounds(sel_start, sel_end, inverted);
    // Reached after an exception too, because the handler above swallows it, so both nesting
    // counts always come back down.
    end_undo_group();
    end_update();
}

bool TkqRVSingleLineEditor::internal_step(RtView &view, RtUndoListKind list)
{
    const RtUndoInfo info = view.undo_lists().info(list);
    // Judges the step that would be taken next. Style, paragraph and tag steps count as internal
    // by type alone; a custom group counts only by its caption.
    switch (info.type) {
    case RtUndoType::style_no:
    case RtUndoType::para:
    case RtUndoType::tag:
        return true;
    case RtUndoType::custom:
        return single_line_editor_impl::is_internal_caption(info.caption);
    default:
        return false;
    }
}

void TkqRVSingleLineEditor::Undo()
{
    RtUndo &lists = undo_lists();
    if (lists.count(RtUndoListKind::undo) == 0)
        return;
    m_undoing = true;
    begin_update();
    // Restyling is recorded after the edit and so comes off first. With an insertion and then a
    // "scan" group on the list, this loop takes back the group and the call after it the
    // insertion.
    while (internal_step(*this, RtUndoListKind::undo)) {
        const int before = lists.count(RtUndoListKind::undo);
        RtView::Undo();
        // Stops when a step did not shorten the list; without this check the loop would meet the
        // same step forever.
        if (lists.count(RtUndoListKind::undo) >= before)
            break;
    }
    // Counted again because the loop may have used up the list.
    if (lists.count(RtUndoListKind::undo) > 0)
        RtView::Undo();
    // The flag is cleared only after the batch has closed, so a change reported on closing still
    // counts as replay and starts no rescan.
    end_update();
    m_undoing = false;
}

void TkqRVSingleLineEditor::Redo()
{
    RtUndo &lists = undo_lists();
    if (lists.count(RtUndoListKind::redo) == 0)
        return;
    m_redoing = true;
    begin_update();
    // The mirror image of Undo: the user's edit comes first on the redo list, and the loop then
    // takes the restyling behind it, up to the next user edit.
    RtView::Redo();
    while (internal_step(*this, RtUndoListKind::redo)) {
        const int before = lists.count(RtUndoListKind::redo);
        RtView::Redo();
        if (lists.count(RtUndoListKind::redo) >= before)
            break;
    }
    end_update();
    m_redoing = false;
}

bool TkqRVSingleLineEditor::can_undo() const
{
    return const_cast<TkqRVSingleLineEditor *>(this)->undo_lists().count(RtUndoListKind::undo) > 0;
}

bool TkqRVSingleLineEditor::can_redo() const
{
    return const_cast<TkqRVSingleLineEditor *>(this)->undo_lists().count(RtUndoListKind::redo) > 0;
}

// ---- Clipboard ----

void TkqRVSingleLineEditor::copy()
{
    copy_sel();
}

void TkqRVSingleLineEditor::cut()
{
    // copy_sel puts nothing on the clipboard for a password field, so going on here would delete
    // the text without keeping a copy.
    if (!password_char().isEmpty() || read_only() || !document().has_selection())
        return;
    copy_sel();
    del_sel();
}

void TkqRVSingleLineEditor::paste()
{
    paste_and_scan();
}

void TkqRVSingleLineEditor::copy_sel()
{
    // A password's clear text never leaves the field.
    if (!password_char().isEmpty())
        return;
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    // Covers both a missing caret, where the bounds are 0, and an empty selection, so the
    // clipboard keeps its content.
    if (start <= 0 || start == end)
        return;
    const RtDocument &doc = document();
    const RtPosition from = pos_to_item(doc, start);
    QString text = doc.plain_text(from, pos_to_item(doc, end));
    if (text.isEmpty())
        return;
    // Copied from inside inline code, the text keeps its opening mark.
    RtPosition first = from;
    // Offsets count from 1, so in an item of 3 characters offset 4 lies behind the last one. The
    // first copied character is then offset 1 of the next item, and that item's style decides
    // about the mark.
    if (doc.is_text_item(first.item) && first.offset > doc.item_length(first.item) && first.item + 1 < doc.item_count())
        first = RtPosition{first.item + 1, 1};
    const int style = doc.item_style(first.item);
    if ((style == STYLE_CODE || style == STYLE_CODE_FLAG) && !text.startsWith(QLatin1Char('`')))
        text.prepend(QLatin1Char('`'));
    set_clipboard_sheet_text(text, m_html_copy);
}

void set_clipboard_sheet_text(const QString &text, std::unique_ptr<TkqExportHTMLCopy> &html_copy)
{
    TkqExportTXTCopy txt;
    QString plain;
    txt.export_to_copy(text, plain);
    if (!html_copy)
        html_copy = std::make_unique<TkqExportHTMLCopy>();
    QString html;
    html_copy->export_to_copy(text, html);
    // The third argument is the sheet text with its marks. paste_mime looks for the own format
    // first, so a copy between fields does not go through the plain or HTML form.
    set_clipboard(plain, html, text);
}

void TkqRVSingleLineEditor::insert_as_text(const QString &text)
{
    QString clean = strip_control_chars(text);
    // A line feed must not reach the document: it could start a second paragraph, and get_content
    // returns only the first.
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (clean.isEmpty())
        return;
    insert_markup(clean);
}

void TkqRVSingleLineEditor::insert_markup(const QString &text)
{
    // The open batch makes DoChange skip its rescan during the insertion, so the explicit call
    // below is the one that styles the new text.
    begin_update();
    InsertTextW(text);
    rescan();
    end_update();
}

void TkqRVSingleLineEditor::paste_and_scan()
{
    paste_mime(QApplication::clipboard()->mimeData());
}

void TkqRVSingleLineEditor::paste_mime(const QMimeData *mime)
{
    // Without a caret there is no place to insert, except in an empty document, which is let
    // through.
    if (!mime || !BeforeChange() || (document().item_count() > 0 && caret_item() < 0))
        return;
    // The formats are tried in a fixed order: own, plain text, HTML, RTF. The first of the last
    // three that is present ends the search even if it yields nothing; an empty own text falls
    // through to the next.
    const QString own = clipboard_own_text(mime);
    if (!own.isEmpty()) {
        insert_as_text(own);
        return;
    }
    if (mime->hasText()) {
        const QString text = mime->text();
        insert_as_text(password_char().isEmpty() ? text : keep_printable_ascii(text));
        return;
    }
    if (mime->hasHtml()) {
        QString html = mime->html();
        // Drops whatever precedes the html tag. A tag at index 0 has nothing before it, so the
        // search starts at 1, and -1 leaves the string whole.
        const qsizetype at = html.indexOf(QLatin1String("<html"), 1, Qt::CaseInsensitive);
        if (at > 0)
            html = html.mid(at);
        const QString markup = single_line_html_to_markup(html);
        if (!markup.isEmpty())
            insert_markup(markup);
        return;
    }
    for (const QString &format :
         {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"), QStringLiteral("Rich Text Format")}) {
        if (!mime->hasFormat(format))
            continue;
        // Our own reader gives only these few tags: they map to the marks
        // the HTML rules give them, breaks to spaces.
        QString markup = rtf_to_html(mime->data(format));
        for (const auto &[tag, mark] : {std::pair{"<b>", "**"},
                                        {"</b>", "**"},
                                        {"<i>", "*"},
                                        {"</i>", "*"},
                                        {"<s>", "~~"},
                                        {"</s>", "~~"},
                                        {"<u>", ""},
                                        {"</u>", ""},
                                        {"<br>", " "}})
            markup.replace(QLatin1String(tag), QLatin1String(mark));
        // Unescaping comes after the tag replacement, so an escaped tag that was part of the text
        // stays literal and does not turn into a mark.
        markup = strip_control_chars(html_unescape(markup));
        markup.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!markup.isEmpty())
            insert_markup(password_char().isEmpty() ? markup : keep_printable_ascii(markup));
        return;
    }
}

QString single_line_html_to_markup(const QString &html)
{
    QString out;
    bool head = false;
    bool skip = false;
    // A node's mark is written before its text, and opening and closing tags write the same mark.
    // A b node with text x followed by a /b node with text y gives **x**y.
    visit_html_nodes(html, [&](const TkqHtmlNode &node) {
        const QString &tag = node.tag;
        QString text = node.text;
        if (tag == QLatin1String("head")) {
            head = true;
        } else if (tag == QLatin1String("/head")) {
            head = false;
        } else if (tag == QLatin1String("strong") || tag == QLatin1String("b") || tag == QLatin1String("/strong") ||
                   tag == QLatin1String("/b")) {
            out += QLatin1String("**");
        } else if (tag == QLatin1String("em") || tag == QLatin1String("i") || tag == QLatin1String("/em") ||
                   tag == QLatin1String("/i")) {
            out += QLatin1Char('*');
        } else if (tag == QLatin1String("s") || tag == QLatin1String("strike") || tag == QLatin1String("/s") ||
                   tag == QLatin1String("/strike")) {
            out += QLatin1String("~~");
        } else if (tag == QLatin1String("code") || tag == QLatin1String("/code")) {
            out += QLatin1Char('`');
        } else if (tag == QLatin1String("span") &&
                   node.node->GetAttrValue(QStringLiteral("style")).contains(QLatin1String("mso-list:Ignore"))) {
            // Text is dropped from this span on until a closing span is met. This is a flag and
            // not a depth count, so the first closing span ends it.
            skip = true;
        } else if (tag == QLatin1String("/span")) {
            skip = false;
        } else if (const std::optional<QString> after = unparsed_tag_text(node)) {
            text = strip_control_chars(*after);
        }
        if (!head && !skip && !text.isEmpty())
            out += text;
    });
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// ---- Keys and painting ----

void TkqRVSingleLineEditor::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    // handled is a local variable, so a slot has to set it during the emit; a queued connection
    // would come too late.
    emit key_down(event, &handled);
    if (handled) {
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    // The keypad's Enter carries KeypadModifier, which is therefore masked out; with Shift, Ctrl
    // or Alt the key goes on to RtView. While text is being composed, Enter and Escape are left to
    // the composition.
    if ((enter || escape) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !composing()) {
        // The owner let it pass: the dialog's default or cancel button takes it.
        if (click_dialog_key_button(window(), enter)) {
            event->accept();
            return;
        }
        // An ignored key event is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    RtView::keyPressEvent(event);
}

void TkqRVSingleLineEditor::paint_overlay(QPainter &painter)
{
    if (!caret_shown())
        return;
    QRect r = caret_rect();
    if (r.isEmpty())
        return;
    if (composing()) {
        const RtDocument &data = caret_data();
        // The text being composed is not part of caret_rect, so the caret is moved right by its
        // width in the caret item's font. A negative style number falls back to style 0.
        const QFont font = m_rvs.text_style(std::max(0, data.item_style(data.selection_caret().item))).font();
        r.translate(QFontMetrics(font).horizontalAdvance(preedit_text()), 0);
    }
    const int w = std::max(1, kit_scale(m_form, 1));
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Reaches one pixel above the caret rectangle and 1 + w below it. For x 10, y 4, height 16 and
    // w = 1, this fills x 9, y 3 to 21. save and restore keep the XOR mode from affecting later
    // painting.
    painter.fillRect(QRect(r.x() - 1, r.y() - 1, w, r.height() + 2 + w), caret_xor_color());
    painter.restore();
}

#include "moc_single_line_editor.cpp"
