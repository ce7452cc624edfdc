// Pasted, converted and sent text into the sheet editor: the caret's block
// decides how the lines are fitted (paste_text.h), the editor inserts them
// in one step and lets Enter continue the block when the text ended with a
// line break.

#include "editor/attachment_item.h"
#include "editor/html_import.h"
#include "editor/line_layout.h"
#include "editor/paste_text.h"
#include "editor/rv_editor.h"

#include "core/options.h"
#include "core/text_segmentation.h"
#include "library/sheet_text_styles.h"

#include <QtGui/QKeyEvent>

namespace editor_paste {

TkqPasteContext context_of_style(int style)
{
    switch (style) {
    case STYLE_BULLET_FLAG:
        return TkqPasteContext::list;
    case STYLE_QUOTE_FLAG:
        return TkqPasteContext::quote;
    case STYLE_CODE_LINE_FLAG:
        return TkqPasteContext::code;
    case STYLE_COMMENT_BLOCK_FLAG:
        return TkqPasteContext::comment;
    default:
        return TkqPasteContext::none;
    }
}

bool begins_block_prefix(const QString &text)
{
    static const char *const prefixes[] = {"# ", "## ", "### ", "#### ", "##### ", "###### ", "> ", "%% ", "`` ", "- "};
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p)))
            return true;
    return false;
}

// A line's object markups, as the re-read of its paragraph takes them.
struct PasteLineObject {
    int start = 0;
    int length = 0;
    int style = 0;
    std::shared_ptr<const TkqAttachmentItemStyle> att;
};

// The objects and text styles the re-read of a whole paragraph gives this
// line (objects first, then the text read again with each object as one
// NUL); make_object turns a markup into its control. Nothing for a line
// with a table or with markups that overlap: the re-read does those.
std::vector<RtStyleRun> paste_line_runs(
    const QString &line, const std::function<QWidget *(const PasteLineObject &, RtVAlign &)> &make_object, int &lost)
{
    TkqScanOptions scan;
    scan.nul_is_object = true;
    std::vector<PasteLineObject> objects;
    for (const TkqStyleRange &r : style_line(line, scan).ranges) {
        if (!is_object_style(r.style))
            continue;
        if (r.style == OBJECT_TABLE || (!objects.empty() && r.start < objects.back().start + objects.back().length))
            return {};
        objects.push_back({r.start, r.length, r.style, r.att});
    }
    QString now = line;
    std::vector<int> object_at; // in now
    int shift = 0;
    for (const PasteLineObject &o : objects) {
        object_at.push_back(o.start - shift);
        shift += o.length - 1;
    }
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        now.replace(it->start, it->length, QChar(0));

    TkqScanOptions again;
    again.scan_objects = false;
    again.nul_is_object = true;
    const TkqStyledLine styled = style_line(now, again);
    std::vector<TkqLinePiece> pieces;
    if (styled.info.kind == TkqLineKind::divider)
        pieces.push_back({0, int(now.size()), STYLE_DIVIDER, true, nullptr});
    else
        pieces = layout_line_ranges(styled.ranges, int(now.size()), styled.text_style);
    // The style of each character of now; -1 keeps the insertion's style.
    std::vector<int> style(now.size(), -1);
    for (const TkqLinePiece &piece : pieces) {
        if (is_object_style(piece.style))
            continue;
        for (int k = std::max(0, piece.start); k < std::min(int(now.size()), piece.start + piece.length); ++k)
            style[k] = piece.style;
    }

    std::vector<RtStyleRun> runs;
    size_t next_object = 0;
    shift = 0; // line position minus now position
    for (int k = 0; k < int(now.size());) {
        if (next_object < object_at.size() && object_at[next_object] == k) {
            const PasteLineObject &o = objects[next_object];
            RtStyleRun run{o.start, o.length, 0};
            run.control = make_object(o, run.valign);
            runs.push_back(run);
            lost += o.length - 1;
            shift += o.length - 1;
            ++next_object;
            ++k;
            continue;
        }
        const int end_here = next_object < object_at.size() ? object_at[next_object] : int(now.size());
        int j = k + 1;
        while (j < end_here && style[j] == style[k])
            ++j;
        if (style[k] >= 0)
            runs.push_back(RtStyleRun{k + shift, j - k, style[k]});
        k = j;
    }
    return runs;
}

} // namespace editor_paste

using namespace editor_paste;

bool TkqRVEditor::insert_styled_lines(const QString &text, int &lost)
{
    lost = 0;
    if (!can_edit(text, false, false))
        return false;
    if (text.contains(QLatin1Char('\n')))
        m_force_to_generate_new_para_id = true;
    // Only lines that become paragraphs of their own are styled here: the
    // first joins the text before the selection, the last the text after it.
    int s = 0, e = 0;
    bool inverted = false;
    get_sel_bounds(s, e, inverted);
    const RtPosition at = pos_to_item(s);
    const bool first_whole = at.item >= 0 && para_start_pos(document().para_of_item(at.item)) == s;
    const int last_line = int(text.count(QLatin1Char('\n')));
    int line_no = -1;
    int made = 0;
    auto make_object = [this](const PasteLineObject &o, RtVAlign &valign) -> QWidget * {
        TkqAttachmentItem *control = make_attachment(o.style, o.att);
        valign = control_valign(control);
        return control;
    };
    const bool inserted = RtView::insert_styled_text(text, [&](const QString &line) {
        ++line_no;
        if ((line_no == 0 && !first_whole) || line_no >= last_line)
            return std::vector<RtStyleRun>();
        return paste_line_runs(line, make_object, made);
    });
    if (inserted)
        lost = made;
    return inserted;
}

TkqPasteTarget TkqRVEditor::paste_target(bool for_send) const
{
    TkqPasteTarget target;
    const RtDocument &doc = document();
    const int first = caret_para_start_item();
    const int style = first >= 0 ? doc.item_style(first) : -1;
    target.context = context_of_style(style);
    if (target.context == TkqPasteContext::list)
        target.list_level = unordered_level_of_tag(doc.item_tag(first));
    target.heading = style >= STYLE_HEADING_FLAG_1 && style <= STYLE_HEADING_FLAG_1 + 5;
    RtPosition a, b;
    if (doc.has_selection())
        doc.selection_bounds(a, b);
    else
        a = b = caret_position();
    target.single_para_sel = a.item < 0 || para_start_item(a.item) == para_start_item(b.item);
    const bool at_item_start = a.item >= 0 && (!doc.is_text_item(a.item) || a.offset <= doc.offset_before(a.item));
    target.at_para_start =
        at_item_start && (doc.is_para_start(a.item) || a.item == 0 || target.context == TkqPasteContext::quote ||
                          target.context == TkqPasteContext::code || target.context == TkqPasteContext::comment);
    int s = 0, e = 0;
    bool inverted = false;
    const_cast<TkqRVEditor *>(this)->get_sel_bounds(s, e, inverted);
    target.caret_pos_2_or_more = s >= 2;
    (void)for_send;
    return target;
}

void TkqRVEditor::insert_markdown_text(const QString &text, bool plain)
{
    delete_focused_control();
    if (caret_item() < 0)
        return;
    const TkqPasteTarget target = paste_target(false);
    const TkqPasteText fitted = paste_to_sheet_text(text, plain, target);
    if (fitted.line_count > 1)
        unfold_para_if_folded(caret_para_start_item());
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    start = std::max(1, start);
    if (!fitted.text.isEmpty())
        insert_scanned(fitted.text, start);
    else if (start != end)
        DeleteSelection(false);
    if (fitted.ended_with_lf) {
        // As typing would: the break continues the block.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        keyPressEvent(&enter);
    }
}

int TkqRVEditor::insert_scanned(const QString &text, int pos)
{
    // Every re-styled paragraph moves the index of the paragraphs behind it,
    // so a long text re-styled in one go costs the square of its lines. In
    // steps of some lines, each re-styled before the next goes in, only the
    // sheet's own tail stands behind. Inside an AI block the gate applies
    // the edit itself: one step.
    constexpr int step_lines = 64;
    if (text.count(QLatin1Char('\n')) <= step_lines || !in_ai_confirm().isEmpty()) {
        insert_and_scan(text, pos, 0, pos + int(text.size()));
        return pos + int(text.size());
    }
    begin_update();
    begin_undo_group(QStringLiteral("insertm"));
    int at = pos;
    int restyle_from = pos;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        for (int lines = 0; end < text.size() && lines < step_lines; ++end)
            if (text[end] == QLatin1Char('\n'))
                ++lines;
        const QString piece = text.mid(from, end - from);
        if (from > 0)
            set_sel_bounds_no_scroll(at, at, true);
        // Styled as it goes in, the re-style below finds little to change.
        int lost = 0;
        if (!insert_styled_lines(piece, lost))
            break;
        // The paragraph before the step is re-styled again: its style may
        // depend on the line that now follows it.
        const int shrink = restyle_range(restyle_from, at + int(piece.size()) - lost, true);
        at += int(piece.size()) - lost - shrink;
        restyle_from = std::max(pos, at - 1);
        from = end;
    }
    m_last_scan_pos = pos;
    set_sel_bounds(at, at);
    update_and_check(at);
    end_undo_group();
    end_update(true);
    return at;
}

void TkqRVEditor::send_text(const QString &text)
{
    if (read_only() || !isEnabled() || !paste_caret_ready())
        return;
    extend_marker_selection(false, false);
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    set_sel_bounds_no_scroll(start, start);
    const TkqPasteTarget target = paste_target(true);
    const TkqPasteText fitted = sent_to_sheet_text(text, target);
    if (fitted.line_count > 1)
        unfold_para_if_folded(caret_para_start_item());
    start = std::max(1, start);
    const QString sheet_text = strip_control_chars(fitted.text);
    insert_and_scan(sheet_text, start, 0, start + int(sheet_text.size()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    keyPressEvent(&enter);
    set_sel_bounds_no_scroll(start + (fitted.leading_lf ? 1 : 0), start + int(sheet_text.size()) - 1);
    setFocus(Qt::OtherFocusReason);
}

bool TkqRVEditor::import_html(const QString &html, const QString &base_folder, bool text_only)
{
    const RtDocument &doc = document();
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    const RtPosition at = pos_to_item(std::max(1, start));
    const int para = at.item >= 0 ? para_start_item(at.item) : -1;
    TkqHtmlImportOptions options;
    options.text_only = text_only;
    options.code_mode = para >= 0 && doc.item_style(para) == STYLE_CODE_LINE_FLAG;
    options.base_folder = base_folder;
    options.show_image_size = option().show_image_size();
    if (m_delegate) {
        std::shared_ptr<IkqEditorDelegate> host = m_delegate;
        options.import_image = [host](const QString &file, QString &key, QString &name, int &w, int &h) {
            return host->import_image_file(file, key, name, w, h);
        };
    }
    QString result = html_import_to_sheet_text(html, options);
    // Nothing visible: the other forms on the clipboard are tried.
    if (result.trimmed().isEmpty())
        return false;
    const bool at_item_start = at.item >= 0 && (!doc.is_text_item(at.item) || at.offset <= doc.offset_before(at.item));
    const bool para_start = at_item_start && (options.code_mode || at.item == 0 || doc.is_para_start(at.item));
    if (!para_start && begins_block_prefix(result))
        result.prepend(QLatin1Char('\n'));
    insert_markdown_text(result, false);
    return true;
}
