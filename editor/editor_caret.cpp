// The caret, the selection in absolute positions and the edit gate: the
// caret never rests inside a marker or beside an AI block's control, and
// typing never breaks a protected AI block or a table.

#include "editor/ai_block_items.h"
#include "editor/attachment_item.h"
#include "editor/rv_editor.h"
#include "editor/typing_para.h"

#include "core/delay.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "library/ai_objects.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace editor_caret {

// Picks out the marker styles that caret_position_allowed guards: six heading flags and four
// single styles. The range test relies on the heading flags being numbered consecutively from
// STYLE_HEADING_FLAG_1.
bool marker_style(int style)
{
    return (style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6) || style == STYLE_QUOTE_FLAG ||
           style == STYLE_CODE_LINE_FLAG || style == STYLE_COMMENT_BLOCK_FLAG || style == STYLE_BULLET_FLAG;
}

// Recognises an AI control by the prefix of its item text. Text items are turned down first, so
// ordinary text that happens to begin with the same characters does not count. An index outside
// the document gives false.
bool ai_item(const RtDocument &data, int item)
{
    if (item < 0 || item >= data.item_count() || data.is_text_item(item))
        return false;
    const QString &name = data.item_text(item);
    return name.startsWith(AI_CONFIRM_PREFIX) || name.startsWith(AI_THINKING_PREFIX);
}

constexpr int CARET_SCROLL_MARGIN = 5;
// Applied by ai_edit_block to the whole answer after the edit, counted in QString characters, and
// only to edits that make the answer grow by more than one character.
constexpr int AI_TEXT_LIMIT = 511;
const QString LAST_ASSISTANT_ROLE = QStringLiteral("assistant");

// The content of the last message of a role, and its index (-1: none).
int last_message(const TkqDictArray &messages, const QString &role)
{
    // Searches from the end, so with several answers in one conversation the newest is found. Null
    // entries are skipped.
    for (int i = int(messages.size()) - 1; i >= 0; --i)
        if (messages[i] && messages[i]->value(QStringLiteral("role")) == role)
            return i;
    return -1;
}

} // namespace editor_caret

// ---- Platform hooks ----

bool TkqRVEditor::caret_position_allowed(const RtDocument &data, RtPosition pos) const
{
    const int i = pos.item;
    // An index outside the document has no marker or control to protect, and letting it through
    // here keeps the item lookups below within range.
    if (i < 0 || i >= data.item_count())
        return true;
    // A marker item accepts the caret only at its very end, where the paragraph's text begins. Its
    // start and each offset between its characters are refused.
    if (data.is_text_item(i) && editor_caret::marker_style(data.item_style(i)) && pos.offset != data.offset_after(i))
        return false;
    if (editor_caret::ai_item(data, i))
        return false;
    // The end of the item before an AI control is refused only when both share a paragraph. If the
    // control opens its own paragraph, this position is the end of the previous paragraph and
    // stays usable. The next test mirrors this for the item after the control.
    if (pos.offset == data.offset_after(i) && i + 1 < data.item_count() && !data.is_para_start(i + 1) &&
        editor_caret::ai_item(data, i + 1))
        return false;
    if (pos.offset == data.offset_before(i) && i > 0 && !data.is_para_start(i) && editor_caret::ai_item(data, i - 1))
        return false;
    return true;
}

// Home on the first line of a numbered item goes to its text first (the
// number is no place to type); a second Home goes before the number.
bool TkqRVEditor::home_past_number(bool extend)
{
    // False means nothing was moved here. That covers a caret in a document other than the sheet's
    // own, a paragraph without a number, a later line of a wrapped item, and a caret already at or
    // before the text.
    if (&caret_data() != &document())
        return false;
    const RtDocument &doc = document();
    const RtPosition caret = doc.selection_caret();
    if (caret.item < 0)
        return false;
    const int c = item_to_pos(caret.item, caret.offset);
    const TkqTypingPara p = editor_typing::para_of_pos(*this, c);
    if (!p.valid() || !p.ordered())
        return false;
    const RtPosition line_start = doc.move_caret(caret, RtMove::line_start);
    if (item_to_pos(line_start.item, line_start.offset) != p.start_pos)
        return false; // a later line of the item
    // Finds where the item's text begins, counting one space after the number as part of it. With
    // start_pos 100, marker_len 2 and the text "1. abc", the character at index 2 is a space, so
    // text_start becomes 103.
    int text_start = p.start_pos + p.marker_len;
    if (p.marker_len < p.text.size() && p.text[p.marker_len] == QLatin1Char(' '))
        ++text_start;
    if (c <= text_start)
        return false;
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    // The anchor is the end of the selection that stays put. An inverted selection has its caret
    // at the start, so its anchor is e, otherwise s. Without a selection the caret itself is the
    // anchor.
    const int anchor = s == e ? c : (inverted ? e : s);
    // Without extend, or when the anchor already stands at the text start, the selection collapses
    // there. Otherwise it runs between the anchor and text_start, and is inverted when the anchor
    // lies to the right, so that the caret ends up at text_start.
    if (!extend || anchor == text_start)
        set_sel_bounds(text_start, text_start, true);
    else if (anchor < text_start)
        set_sel_bounds(anchor, text_start, true, false);
    else
        set_sel_bounds(text_start, anchor, true, true);
    return true;
}

// Wraps the base view's caret change with the editor's own position check and scrolling. While a
// child widget of the editor holds the focus the change is dropped entirely, so the sheet's caret
// does not move beneath it.
void TkqRVEditor::change_caret(const RtCaretChange &change)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus))
        return;
    RtCaretChange own = change;
    // The forcing flag outranks the suppressing one. A requested check is dropped while
    // m_force_no_check_caret_pos is set, but m_force_check_caret_pos switches the check on
    // whatever the request said. set_sel_bounds and set_sel_bounds_no_scroll set these flags
    // around their calls.
    own.check_position = (change.check_position && !m_force_no_check_caret_pos) || m_force_check_caret_pos;
    // The base view must not scroll, because the code below does so with its own margin and
    // through show_rectangle.
    own.scroll = false;
    m_editing = change.edited;
    RtView::change_caret(own);
    if (change.scroll && !m_resizing_control) {
        const QRect r = caret_rect();
        if (!r.isNull()) {
            // m_no_scroll_more takes away the margin for one scroll and is then cleared. A null
            // caret rectangle leaves it set for the next change.
            const int margin = m_no_scroll_more ? 0 : editor_caret::CARET_SCROLL_MARGIN;
            m_no_scroll_more = false;
            // The caret rectangle is relative to the view, while show_rectangle compares with the
            // scroll position, so it is moved into document coordinates first.
            const QRect doc_rect = r.translated(hscroll_pos(), vscroll_pos());
            show_rectangle(doc_rect.adjusted(0, -margin, margin, margin));
        }
    }
    m_editing = false;
}

void TkqRVEditor::show_rectangle(const QRect &rect)
{
    if (m_disable_autoscroll || typewriter_mode())
        return;
    // Just far enough to show the rectangle: a caret key moving off the view
    // brings one line along, never a jump. Only at the document's ends does
    // the page margin come into view with its first or last line.
    const int view_top = vscroll_pos(), view_height = height();
    const QMargins m = margins();
    // QRect's bottom is the last row inside, hence the added 1. With view_top 100, height 400 and
    // a rectangle whose bottom is 519, the edge 520 lies past 500, so the view scrolls to 120. If
    // the edge reaches the end of the content above the bottom margin, it goes to vscroll_max
    // instead.
    if (rect.bottom() + 1 > view_top + view_height) {
        const int doc_bottom = document().height() - m.bottom();
        set_vscroll_pos(rect.bottom() + 1 >= doc_bottom ? vscroll_max() : rect.bottom() + 1 - view_height);
    } else if (rect.top() < view_top) {
        set_vscroll_pos(rect.top() <= m.top() ? 0 : rect.top());
    }
}

bool TkqRVEditor::draws_selected(const RtDocument &data, int item) const
{
    return !editor_caret::ai_item(data, item);
}

// A false from can_edit need not mean that the text was refused. Inside an AI block the gate has
// handled the edit itself, so the base insertion must not run after it.
bool TkqRVEditor::InsertTextTyping(const QString &text)
{
    if (m_disable_typing || !can_edit(text, false, false))
        return false;
    m_last_edited_time = tick_count();
    return RtView::InsertTextTyping(text);
}

bool TkqRVEditor::DeleteSelection(bool backspace)
{
    // Only an existing selection is put to the gate here. Backspace and Delete without one have
    // already been through it in edit_key.
    if (selection_exists() && (m_disable_typing || !can_edit(QString(), backspace, !backspace)))
        return false;
    return RtView::DeleteSelection(backspace);
}

bool TkqRVEditor::edit_key(QKeyEvent *event)
{
    // A Backspace or Delete without a selection passes the gate too; with
    // one, DeleteSelection asks it.
    const bool backspace = event->key() == Qt::Key_Backspace;
    if ((backspace || event->key() == Qt::Key_Delete) && !selection_exists() && &caret_data() == &document()) {
        // Returning true marks the key as handled. That is right both when the gate refuses and
        // when ai_edit_block has already made the deletion. Passing the key on would delete a
        // second time.
        if (m_disable_typing || !can_edit(QString(), backspace, !backspace))
            return true;
    }
    return RtView::edit_key(event);
}

// ---- The edit gate ----

int TkqRVEditor::ai_block_at(int start, int end) const
{
    for (size_t b = 0; b < m_ai_confirms.size(); ++b) {
        const TkqAIConfirmRec &rec = m_ai_confirms[b];
        // A record stores only the end of the answer, and its start follows from the message
        // length. With flag_pos 60 and a 20 character message the block spans 40 to 60. Both ends
        // count as inside, so a caret at 60 still belongs to it.
        const int bs = rec.flag_pos - int(rec.cur_msg.size());
        if (bs <= start && end <= rec.flag_pos)
            return int(b);
    }
    return -1;
}

// Decides whether the caller may carry out an edit of the current selection. True means go ahead.
// False means that the edit is forbidden or that ai_edit_block has dealt with it, and the caller
// must then do nothing more.
bool TkqRVEditor::can_edit(const QString &text, bool backspace, bool del)
{
    // With a range of table cells selected, edits pass only while a group undo is running.
    if (cell_range().valid())
        return m_in_group_undo > 0;
    // m_ai_self_changing is set while ai_edit_block rewrites a block, so that its own changes are
    // not stopped by this gate.
    if (m_ai_confirms.empty() || m_ai_self_changing)
        return true;

    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    // A key without a selection is judged by the range it would remove. With the caret at 50 and a
    // backward key_span of 2, Backspace is checked as 48 to 50. The start is held at 1 or above.
    if (start == end) {
        if (del)
            end += key_span(false);
        else if (backspace)
            start = std::max(1, start - key_span(true));
    }
    const QString inserted = text.contains(QLatin1Char('\n')) ? expand_enter_text(text) : text;
    const bool replaying = m_undoing || m_redoing;
    for (size_t b = 0; b < m_ai_confirms.size(); ++b) {
        const TkqAIConfirmRec &rec = m_ai_confirms[b];
        const int bs = rec.flag_pos - int(rec.cur_msg.size());
        const int be = rec.flag_pos;
        // Outside a list flag_pos stands one position before the control, as set in
        // refresh_editor_ai, so the protected stretch after the answer is one position longer
        // there.
        const int tail = rec.in_unorderlist ? 1 : 2;
        // An edit wholly inside the block goes to ai_edit_block, except for text ending in a line
        // break at the block's very start. With a block at 40 to 60, typing a letter at 40 changes
        // the answer, while Enter at 40 puts a line above it.
        if (!(bs <= start && end <= be) || (inserted.endsWith(QLatin1Char('\n')) && start == bs && end == bs)) {
            if (inserted.endsWith(QLatin1Char('\n')) && end == bs)
                continue;
            if (replaying)
                continue;
            // These three tests catch ranges that cross a border of the block. For a block at 40
            // to 60, removing 35 to 45 is refused as reaching into it, and 55 to 61 as running
            // into its tail. Removing 35 to 40 only touches the start and passes.
            const bool into_block = start < bs && end > bs;
            const bool into_tail = start >= bs && start <= be && end > be;
            const bool over_end = start <= be && end >= be + tail;
            if (into_block || into_tail || over_end)
                return false;
            continue;
        }
        return ai_edit_block(b, start, end, inserted, backspace);
    }
    return true;
}

// Edits the answer in the text and the stored conversation in the control together. Every exit
// returns false, which can_edit hands on, so the caller does not apply the same edit again.
bool TkqRVEditor::ai_edit_block(size_t block, int start, int end, const QString &text, bool backspace)
{
    // A copy, not a reference: refresh_editor_ai clears the record list, and a reference into it
    // would dangle if that happened during the steps below.
    const TkqAIConfirmRec rec = m_ai_confirms[block];
    const int bs = rec.flag_pos - int(rec.cur_msg.size());
    QString new_text = rec.cur_msg;
    // Positions are turned into offsets within the message. For a block starting at 40, replacing
    // 45 to 48 replaces three characters at offset 5.
    new_text.replace(start - bs, end - start, text);
    // An answer left without any text takes its whole block with it.
    if (new_text.isEmpty()) {
        ai_delete(rec.key);
        return false;
    }
    // An answer of 511 characters still accepts one more, since 512 is not greater than 511 + 1.
    // Pasting two gives 513 and is refused. Edits that shorten the answer pass whatever its
    // length, and undo and redo are exempt so that they can restore any earlier state.
    if (!m_undoing && !m_redoing && new_text.size() > rec.cur_msg.size() + 1 &&
        new_text.size() > editor_caret::AI_TEXT_LIMIT && text.size() > end - start) {
        // The message is shown later from the main thread's queue. The guarded pointer covers an
        // editor destroyed before then.
        QPointer<TkqRVEditor> self(this);
        TkqThread::dispatch_to_main_thread([self] {
            if (self && self->m_delegate)
                self->m_delegate->show_message(lang_res().get(QStringLiteral("ai_text_toolarge")));
        });
        int s, e;
        bool inverted;
        get_sel_bounds(s, e, inverted);
        set_sel_bounds_no_scroll(s, e, false, inverted);
        return false;
    }
    if (!rec.aic)
        return false;

    m_ai_self_changing = true;
    begin_update(true);
    begin_undo_group(QStringLiteral("ai_editing"));
    const QString old_context = rec.aic->item_style().original_name;
    TkqDictArray messages;
    ai_object_messages(old_context, messages);
    const int at = editor_caret::last_message(messages, editor_caret::LAST_ASSISTANT_ROLE);
    if (at >= 0) {
        // The message is copied before it is changed, because the dictionaries are shared pointers
        // and other holders of the old one must keep the old content.
        auto changed = std::make_shared<TkqDict>(*messages[at]);
        changed->insert(QStringLiteral("content"), new_text);
        messages[at] = changed;
    }
    const QString markup = ai_object_markup(OBJECT_AI_CONFIRM, rec.key, messages);
    // The context is what remains of the markup without the prefix, the key, the one character
    // after the key and the closing character.
    const QString new_context = markup.mid(AI_CONFIRM_PREFIX.size() + rec.key.size() + 1).chopped(1);
    TkqAttachmentItemStyle st = rec.aic->item_style();
    // The control's style and the item text must both carry the new context. refresh_editor_ai
    // compares the stored answer with the text before the control and drops the block when they
    // differ.
    st.original_name = new_context;
    st.text = markup;
    rec.aic->set_item_style(st);
    const int control_item = document().find_control(rec.aic);
    if (control_item >= 0)
        change_item_text(control_item, markup);
    m_ai_editing_undo_items.push_back({rec.key, old_context, new_context});
    m_ai_editing_redo_items.clear();

    // The range is deleted and the text inserted through the base class by name, so the overriding
    // DeleteSelection and its gate are not entered again.
    set_selection_bounds(pos_to_item(start), pos_to_item(end), false, false);
    if (end > start)
        RtView::DeleteSelection(backspace);
    if (!text.isEmpty())
        RtView::InsertTextW(text);
    restyle_caret_para(false);
    set_sel_bounds_no_scroll(start + int(text.size()), start + int(text.size()));
    update_and_check(bs);
    end_undo_group();
    end_update(true);
    m_ai_self_changing = false;
    return false;
}

// ---- Selection in absolute positions ----

void TkqRVEditor::get_sel_bounds(int &start, int &end, bool &inverted)
{
    // Without a selection or a caret both positions stay 0, which copy_sel takes as nothing to
    // copy. With a caret alone, both are the caret's position.
    start = end = 0;
    inverted = false;
    RtPosition a, b;
    selection_bounds(a, b, inverted);
    if (a.item < 0 && caret_item() < 0)
        return;
    if (a.item < 0)
        a = b = caret_position();
    // Positions count within the document that holds the caret. When that is not the sheet's own
    // document they cannot be used as sheet positions, which is why sel_all and the statistics
    // compare the two documents.
    const RtDocument &data = caret_data();
    if (&data == &document()) {
        start = item_to_pos(a.item, a.offset);
        end = item_to_pos(b.item, b.offset);
    } else {
        start = item_to_pos(data, a.item, a.offset);
        end = item_to_pos(data, b.item, b.offset);
    }
    // Callers may rely on start not exceeding end. The direction of the selection is carried by
    // inverted alone.
    if (start > end)
        std::swap(start, end);
}

void TkqRVEditor::set_sel_bounds(int start, int end, bool check_caret, bool inverted)
{
    if (document().item_count() == 0)
        return;
    // change_caret reads this flag while the selection is being set. It is cleared straight
    // afterwards so that later caret moves are checked by their own request only.
    m_force_check_caret_pos = check_caret;
    set_selection_bounds(pos_to_item(start), pos_to_item(end), inverted, true, check_caret);
    m_force_check_caret_pos = false;
}

void TkqRVEditor::set_sel_bounds_no_scroll(int start, int end, bool no_check, bool inverted)
{
    if (document().item_count() == 0)
        return;
    m_force_no_check_caret_pos = no_check;
    set_selection_bounds(pos_to_item(start), pos_to_item(end), inverted, false, false);
    m_force_no_check_caret_pos = false;
}

void TkqRVEditor::update_selection()
{
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    set_sel_bounds(start, end, false, inverted);
}

void TkqRVEditor::sel_all()
{
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    // Inside an AI block, selecting all takes in just that block's answer. Anywhere else the whole
    // content is selected.
    const int block = &caret_data() == &document() ? ai_block_at(start, end) : -1;
    if (block >= 0) {
        const TkqAIConfirmRec &rec = m_ai_confirms[size_t(block)];
        set_sel_bounds(rec.flag_pos - int(rec.cur_msg.size()), rec.flag_pos, false);
    } else {
        select_all();
    }
    update();
}

QString TkqRVEditor::get_selected_text_in_single_line() const
{
    const RtDocument &data = caret_data();
    if (!data.has_selection())
        return QString();
    RtPosition start, end;
    data.selection_bounds(start, end);
    // A selection over several paragraphs is cut at the end of its first one.
    if (data.para_of_item(start.item) != data.para_of_item(end.item)) {
        const int last = data.para_end_item(start.item);
        end = {last, data.offset_after(last)};
    }
    return data.plain_text(start, end);
}

QString TkqRVEditor::get_selected_text_for_statistics()
{
    if (!isEnabled())
        return QString();
    if (const RtCellRange range = cell_range(); range.valid()) {
        auto *table = static_cast<TkqTableItemInfo *>(document().item_table(range.table_item));
        // The last two arguments are inclusive indexes, while the range holds counts. Row 2 with 3
        // rows gives rows 2 to 4.
        return table ? get_text_from_table_for_statictics(
                           table, range.row, range.col, range.row + range.rows - 1, range.col + range.cols - 1)
                     : QString();
    }
    if (TkqAttachmentItem *control = selected_control()) {
        if (auto *link = qobject_cast<TkqLinkItem *>(control))
            return link->text();
        if (auto *footnote = qobject_cast<TkqFootnoteItem *>(control))
            return footnote->text();
    }
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    if (&caret_data() != &document() || start == end)
        return QString();
    return range_text(start, end, true);
}

bool TkqRVEditor::selected_single_item(int &item) const
{
    item = -1;
    const RtDocument &data = caret_data();
    if (!data.has_selection())
        return false;
    RtPosition start, end;
    data.selection_bounds(start, end);
    // A selection that begins at the end of an item holds nothing of it, so the start moves to the
    // next item. From the end of item 3 to the end of item 4, the result is item 4.
    if (start.offset == data.offset_after(start.item) && start.item < end.item)
        start = {start.item + 1, data.offset_before(start.item + 1)};
    if (start.item != end.item || start.offset != data.offset_before(start.item) ||
        end.offset != data.offset_after(end.item))
        return false;
    item = start.item;
    return true;
}

bool TkqRVEditor::Focused() const
{
    if (hasFocus())
        return true;
    QWidget *focus = QApplication::focusWidget();
    return focus && isAncestorOf(focus);
}

void TkqRVEditor::SetEnabled(bool value)
{
    // The drawn caret follows the enabled state (caret_shown).
    if (!value && Focused())
        clearFocus();
    setEnabled(value);
    update();
}

// ---- AI block records ----

void TkqRVEditor::clear_ai_records()
{
    m_ai_confirms.clear();
    m_ai_editing_undo_items.clear();
    m_ai_editing_redo_items.clear();
}

// Rebuilds the AI records from the document, since the positions and item numbers they hold go
// stale when the text changes. A confirm block gets a record only if its stored answer still
// matches the text in front of its control.
void TkqRVEditor::refresh_editor_ai()
{
    m_ai_confirms.clear();
    m_ai_thinkings.clear();
    // Most sheets hold no AI block: the walk over every item only runs when
    // one of the editor's controls is an AI control.
    const QObjectList &kids = children();
    if (TkqAttachmentItem::ai_controls_alive() == 0 || std::none_of(kids.begin(), kids.end(), [](QObject *child) {
            auto *c = qobject_cast<TkqAttachmentItem *>(child);
            return c && (c->kind() == OBJECT_AI_CONFIRM || c->kind() == OBJECT_AI_THINKING);
        }))
        return;
    const RtDocument &doc = document();
    QStringList dissolved;
    for (int i = 0; i < doc.item_count(); ++i) {
        if (doc.item_style(i) != rt_item_control)
            continue;
        auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
        if (!c || (c->kind() != OBJECT_AI_CONFIRM && c->kind() != OBJECT_AI_THINKING))
            continue;
        const int first = doc.para_start_item(i);
        const int para_style = doc.item_para_style(first);
        const bool in_list = (para_style >= PARA_BULLET_LAST_0 && para_style < PARA_BULLET_LAST_0 + BULLET_LEVELS) ||
                             (para_style >= PARA_BULLET_0 && para_style <= PARA_LAST) ||
                             m_ulist_paras_level.contains(para_style);
        if (c->kind() == OBJECT_AI_THINKING) {
            TkqAIThinkingRec thinking;
            thinking.key = c->key();
            thinking.user_msg = ai_context_message(c->item_style().original_name, QStringLiteral("user"));
            thinking.para_item = first;
            thinking.flag_item_no = i;
            thinking.in_unorderlist = in_list;
            m_ai_thinkings.push_back(std::move(thinking));
            continue;
        }
        // Outside a list the answer ends one position before the control. A control at 61 gives
        // flag_pos 60 there, and 61 in a list.
        int p = item_to_pos(i, doc.offset_before(i));
        if (!in_list)
            p -= 1;
        TkqDictArray messages;
        ai_object_messages(c->item_style().original_name, messages);
        const int assistant = editor_caret::last_message(messages, editor_caret::LAST_ASSISTANT_ROLE);
        const int user = editor_caret::last_message(messages, QStringLiteral("user"));
        TkqAIConfirmRec rec;
        rec.key = c->item_style().key;
        rec.cur_msg = assistant >= 0 ? messages[assistant]->value(QStringLiteral("content")) : QString();
        rec.user_msg = user >= 0 ? messages[user]->value(QStringLiteral("content")) : QString();
        const int len = int(rec.cur_msg.size());
        // A block whose answer no longer stands before its control was
        // changed beneath the edit gate: it dissolves, after this refresh.
        if (p < len || range_text(p - len, p, false) != rec.cur_msg) {
            // During undo or redo text and control may disagree for a moment, so the block gets no
            // record now but is not dissolved either.
            if (!m_undoing && !m_redoing)
                dissolved << rec.key;
            continue;
        }
        rec.start_item = pos_to_item(p - len).item;
        rec.flag_pos = p;
        rec.flag_item_no = i;
        rec.in_unorderlist = in_list;
        rec.aic = c;
        const QRect top = item_client_rect(rec.start_item);
        rec.start_y = top.isNull() ? 0 : top.top();
        // The height runs from the top of the answer's first item to the bottom of the control,
        // which is why the control's own height is added.
        rec.height = c->height() + item_client_rect(i).top() + standard_line_topoffs() - rec.start_y;
        m_ai_confirms.push_back(std::move(rec));
    }
    // The flag keeps a single dissolve waiting, however many refreshes happen meanwhile. The work
    // is deferred because it changes the document and refreshes again, which must not happen
    // within this walk.
    if (!dissolved.isEmpty() && !m_dissolve_queued) {
        m_dissolve_queued = true;
        QPointer<TkqRVEditor> self(this);
        TkqThread::dispatch_to_main_thread([self, dissolved] {
            if (!self)
                return;
            // Cleared before the blocks are dissolved, so that a refresh caused by that work can
            // queue another round.
            self->m_dissolve_queued = false;
            for (const QString &key : dissolved)
                self->ai_dissolve(key);
            self->refresh_editor();
        });
    }
}
