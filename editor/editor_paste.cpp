// Pasted, converted and sent text into the sheet editor: the caret's block
// decides how the lines are fitted (paste_text.h), the editor inserts them
// in one step and lets Enter continue the block when the text ended with a
// line break.

#include "editor/html_import.h"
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
    case STYLE_BULLET_FLAG: return TkqPasteContext::list;
    case STYLE_QUOTE_FLAG: return TkqPasteContext::quote;
    case STYLE_CODE_LINE_FLAG: return TkqPasteContext::code;
    case STYLE_COMMENT_BLOCK_FLAG: return TkqPasteContext::comment;
    default: return TkqPasteContext::none;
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

} // namespace editor_paste

using namespace editor_paste;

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
    target.at_para_start = at_item_start
        && (doc.is_para_start(a.item) || a.item == 0 || target.context == TkqPasteContext::quote
            || target.context == TkqPasteContext::code || target.context == TkqPasteContext::comment);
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
        if (!InsertTextW(piece))
            break;
        // The paragraph before the step is re-styled again: its style may
        // depend on the line that now follows it.
        const int shrink = restyle_range(restyle_from, at + int(piece.size()), true);
        at += int(piece.size()) - shrink;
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
