// The inline AI flow, second half: answers. An answer replaces its thinking
// control (or waits in it, parked, while the user is busy), closed by a
// confirm bar the user keeps or discards.

#include "editor/ai_block_items.h"
#include "editor/rv_editor.h"

#include "core/clipboard.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "library/ai_messages.h"
#include "library/ai_objects.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

namespace editor_ai_apply {

// Compared with whole seconds after an integer division by 1000, so a difference of 15999 still
// counts as 15 and holds the answer, while 16000 lets it through.
constexpr quint64 HOLD_BACK_SECONDS = 15;

// ai_hold_back compares the whole answer with this string, asterisks included, so a change here
// also changes which answers skip the wait.
QString censor_text()
{
    return QStringLiteral("**") + lang_res().get(QStringLiteral("ai_censor")) + QStringLiteral("**");
}

// The confirm markup of a conversation, under a new key.
QString confirm_markup(const TkqDictArray &messages)
{
    return ai_object_markup(OBJECT_AI_CONFIRM, new_ai_request_key(), messages);
}

// An answer may not make AI controls of its own: their markup stays text.
QString defuse_ai_markup(QString text)
{
    // The backslash breaks the prefix, so the text no longer reads as a control. It also makes the
    // answer longer, which is why ai_got_result writes the changed text back into the messages.
    text.replace(AI_THINKING_PREFIX, QStringLiteral("!\\[ait:"));
    text.replace(AI_CONFIRM_PREFIX, QStringLiteral("!\\[aic:"));
    return text;
}

} // namespace editor_ai_apply

// The order of the tests decides. Forced, censored and image answers never wait; a control above
// the view waits and one below it does not; only a control in view depends on open panels and
// recent typing.
bool TkqRVEditor::ai_hold_back(const QString &cur_msg, TkqAttachmentItem *thinking) const
{
    if (m_force_update_ai || cur_msg == editor_ai_apply::censor_text() || cur_msg.contains(QLatin1String("![img:")))
        return false;
    const int item = control_item(thinking);
    const int first = first_visible_item(), last = last_visible_item();
    if (first >= 0 && item < first)
        return true;
    if (last >= 0 && item > last)
        return false;
    if (insight_visible() || ai_prompt_visible())
        return true;
    // A zero edit time means no edit is on record, so nothing is held back on that account.
    return m_last_edited_time > 0 && (tick_count() - m_last_edited_time) / 1000 <= editor_ai_apply::HOLD_BACK_SECONDS;
}

void TkqRVEditor::ai_got_result(const QString &key, const QString &cur_msg, const QString &messages_json)
{
    TkqDictArray messages;
    TkqAttachmentItem *thinking = nullptr;
    // With an empty key, unreadable messages or no matching thinking control, the sheet stays
    // untouched and only the force flag is reset.
    if (!key.isEmpty() && messages_list_from_json_str(messages_json, messages))
        thinking = ai_control_by_key(OBJECT_AI_THINKING, key);
    if (thinking) {
        const QString answer = editor_ai_apply::defuse_ai_markup(cur_msg);
        // The confirm bar carries these messages, and ai_discard_control later looks for their
        // current message in the sheet, so they must hold the text exactly as inserted.
        if (answer != cur_msg)
            replace_cur_msg_in_messages(messages, answer);
        // Answers in a list go in at once, without asking ai_hold_back.
        const bool in_list = static_cast<TkqAIThinkingItem *>(thinking)->in_unorderlist();
        if (in_list)
            ai_apply_in_list(thinking, answer, messages);
        else if (ai_hold_back(cur_msg, thinking))
            ai_park(thinking, messages);
        else
            ai_apply(thinking, answer, messages);
        // Reported for parked answers too. Applying removes the thinking control, so from here on
        // only the key is used.
        if (IkqAIServices *services = ai_services_link())
            services->editor_processed_ai(key);
        if (m_delegate)
            m_delegate->do_content_refreshed();
    }
    // Cleared on every path, so one click on a parked answer forces at most one result, even when
    // that result finds no control.
    m_force_update_ai = false;
}

// Stores the answer inside the thinking control instead of the text. A later click hands the
// stored context back through on_thinking_click, which also sets the force flag so that the answer
// is not parked again.
void TkqRVEditor::ai_park(TkqAttachmentItem *thinking, TkqDictArray &messages)
{
    const QString markup = ai_object_markup(OBJECT_AI_THINKING, thinking->key(), messages);
    // The markup is prefix, key, one separator, context and one closing character. For a key of 10
    // characters the context starts 11 past the prefix, and chopped(1) drops the closing
    // character.
    const QString context = markup.mid(AI_THINKING_PREFIX.size() + thinking->key().size() + 1).chopped(1);
    static_cast<TkqAIThinkingItem *>(thinking)->set_context(context);
    TkqAttachmentItemStyle st = thinking->item_style();
    // Control, style and item text must all carry the same context, or the parked answer would
    // differ depending on which of them is read.
    st.original_name = context;
    st.text = markup;
    thinking->set_item_style(st);
    const int item = control_item(thinking);
    if (item >= 0)
        change_item_text(item, markup);
    update_without_check();
}

// Swaps the control for the answer and its bar inside one undo group named by the request key,
// then puts back the caret and, if needed, scrolls.
void TkqRVEditor::ai_apply(TkqAttachmentItem *thinking, const QString &cur_msg, TkqDictArray &messages)
{
    const RtDocument &doc = document();
    const int item = control_item(thinking);
    if (item < 0)
        return;
    const int p = item_to_pos(item, 0);
    // Whether the user sees where the answer goes.
    const QRect thinking_at = doc.item_rect(item);
    // Measured before the edit, because the control and its rectangle are gone afterwards. A
    // partly visible control counts as in sight.
    const bool in_sight =
        !thinking_at.isEmpty() && thinking_at.bottom() >= vscroll_pos() && thinking_at.top() < vscroll_pos() + height();
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    // These three must be read while the control still exists: once it is removed, the item index
    // points at something else.
    const bool starts_para = doc.is_para_start(item);
    const bool was_last = item + 1 >= doc.item_count();
    const bool more_after = !was_last && !doc.is_para_start(item + 1);

    m_ai_self_changing = true;
    set_disable_autoscroll(true);
    begin_update();
    begin_undo_group_with_id(QStringLiteral("ai"), thinking->key());
    replace_range(p, p + 1, QString());
    // Taken after the control is gone, so the later difference in length is what the answer added,
    // including whatever restyling took away.
    const int length_before = get_last_pos();
    // A control in the middle of a line needs a line break first, so the answer starts a paragraph
    // of its own.
    QString text = starts_para ? QString() : QStringLiteral("\n");
    text += cur_msg;
    // Answers with a table or image get no confirm bar, so they stand as kept from the start.
    if (!cur_msg.contains(QLatin1String("![tbl:")) && !cur_msg.contains(QLatin1String("![img:")))
        text += QLatin1Char('\n') + editor_ai_apply::confirm_markup(messages);
    // The closing break keeps the rest of the line off the bar's paragraph, or leaves a paragraph
    // after the bar at the end of the sheet.
    if (was_last || more_after || p >= get_last_pos())
        text += QLatin1Char('\n');
    replace_range(p, p, text);
    const int first = para_start_pos(doc.para_of_item(pos_to_item(p).item));
    // Restyling can shorten the text as markup turns into items; the result is taken off the end
    // so the next step scans the right range.
    const int shrink = restyle_range(first, p + int(text.size()), true);
    ai_drop_split_paras(p, p + int(text.size()) - shrink);
    const int end = p + get_last_pos() - length_before;
    // With p 30, a caret at 50 and 40 positions added, end is 70 and the caret lands at 50 + 40 -
    // 1 = 89. A selection starting after the control collapses to its start; one starting at or
    // before it keeps its bounds.
    if (p < s) {
        // The previous caret, shifted by what went in less the control.
        const int at = std::max(1, s + (end - p) - 1);
        set_sel_bounds_no_scroll(at, at);
    } else {
        set_sel_bounds_no_scroll(s, e, false, inverted);
    }
    m_last_scan_pos = p;
    update_and_check(p);
    end_undo_group_with_id();
    end_update();
    set_disable_autoscroll(false);
    m_ai_self_changing = false;
    // An answer taller than the room below it would leave its Keep and
    // Discard out of sight: the view scrolls as far as they need, never
    // past the answer's first line.
    if (in_sight) {
        const QRect first = doc.item_rect(pos_to_item(p).item);
        const QRect last = doc.item_rect(pos_to_item(std::max(p, end - 1)).item);
        const int bottom = last.bottom() + 1 - height();
        // Scrolls down only. With height 500, scroll position 200 and an answer from 400 to 1199,
        // bottom is 700, but the answer's top caps the move at 400.
        if (!first.isEmpty() && !last.isEmpty() && bottom > vscroll_pos())
            set_vscroll_pos(std::min(bottom, std::max(vscroll_pos(), first.top())));
    }
}

// A table typed into an empty paragraph splits it and leaves the empty
// part before the table; an answer's tables stand where its text put them.
int TkqRVEditor::ai_drop_split_paras(int from, int to)
{
    const RtDocument &doc = document();
    int dropped = 0;
    for (bool again = true; again;) {
        again = false;
        for (int i = std::max(0, pos_to_item(from).item); i < doc.item_count() && item_to_pos(i, 0) <= to; ++i) {
            const int para = doc.para_of_item(i);
            if (doc.item_style(i) != rt_item_table || para == 0)
                continue;
            const int empty = doc.para_first_item(para - 1);
            const int start = para_start_pos(para - 1);
            // Only a paragraph inside the range that consists of a single empty text item goes;
            // one starting before the range is left alone.
            if (start < from || doc.para_end_item(empty) != empty || !doc.is_text_item(empty) ||
                !doc.item_text(empty).isEmpty())
                continue;
            // Removes one paragraph break: the one before the empty paragraph (start 12 removes 11
            // to 12), or the one after it when it opens the sheet at position 1.
            replace_range(start > 1 ? start - 1 : start, start > 1 ? start : start + 1, QString());
            ++dropped;
            again = true;
            break;
        }
    }
    return dropped;
}

// Turns every line of the answer into a bullet at the control's own level and sets the bar on the
// last bullet's line, without a break between them.
void TkqRVEditor::ai_apply_in_list(TkqAttachmentItem *thinking, const QString &cur_msg, TkqDictArray &messages)
{
    const RtDocument &doc = document();
    const int item = control_item(thinking);
    if (item < 0)
        return;
    const int first = doc.para_start_item(item);
    // A negative level counts as 0. At level 1, an answer of two lines a and b becomes two lines,
    // each with one tab, a dash and a space in front.
    const int level = std::max(0, unordered_level_of_tag(doc.item_tag(first)));
    QStringList lines = cur_msg.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = QString(level, QLatin1Char('\t')) + QStringLiteral("- ") + line;
    const QString list_text = lines.join(QLatin1Char('\n'));
    // The messages take the bulleted form, tabs and dashes included, since discarding compares
    // them with the sheet text.
    replace_cur_msg_in_messages(messages, list_text);
    const QString text = list_text + editor_ai_apply::confirm_markup(messages);

    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    const int last = doc.para_end_item(first);
    const int para_from = item_to_pos(first, doc.offset_before(first));
    const int para_to = item_to_pos(last, doc.offset_after(last));
    const int p = item_to_pos(item, 0);
    // Only a line that holds nothing but its list prefix and the control is
    // replaced; anything typed on it stays.
    QString rest = para_text(first, true);
    rest.remove(thinking->item_style().text);
    // Matches indentation, one bullet character and at most one space, with nothing after it; a
    // line with any typed word fails.
    static const QRegularExpression bare_prefix(QStringLiteral("^[\\t ]*[-+*\\x{2022}] ?$"));
    const bool bare = bare_prefix.match(rest).hasMatch();

    m_ai_self_changing = true;
    begin_update();
    begin_undo_group_with_id(QStringLiteral("ai"), thinking->key());
    int from;
    if (bare) {
        from = para_from;
        replace_range(para_from, para_to, text);
    } else {
        replace_range(p, p + 1, QString());
        // para_to was measured with the control still in place, so the line now ends one position
        // earlier: 26 becomes 25. The answer goes below the typed line.
        from = para_to - 1;
        replace_range(from, from, QLatin1Char('\n') + text);
    }
    // The extra position covers the line break that only the second branch inserts.
    restyle_range(para_start_pos(doc.para_of_item(pos_to_item(from).item)), from + int(text.size()) + 1, true);
    m_last_scan_pos = from;
    update_and_check(from);
    set_sel_bounds_no_scroll(s, e, false, inverted);
    end_undo_group_with_id();
    end_update();
    m_ai_self_changing = false;
}

// ---- Keep, discard, dissolve ----

void TkqRVEditor::ai_keep(const QString &key)
{
    TkqAttachmentItem *confirm = ai_control_by_key(OBJECT_AI_CONFIRM, key);
    if (!confirm)
        return;
    m_ai_self_changing = true;
    // Only the bar is deleted and the answer stays. In a list the flag is false, as the bar shares
    // its line with the last bullet.
    delete_control(confirm, !static_cast<TkqAIConfirmItem *>(confirm)->in_unorderlist());
    m_ai_self_changing = false;
}

void TkqRVEditor::ai_keep()
{
    const QString key = ai_confirm_at_caret();
    if (!key.isEmpty())
        ai_keep(key);
}

void TkqRVEditor::ai_keep_all()
{
    // Collected first, because keeping an answer deletes an item and shifts the indexes; the
    // guarded pointers skip controls that vanish along the way.
    QList<QPointer<TkqAttachmentItem>> confirms;
    const RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *c = qobject_cast<TkqAIConfirmItem *>(doc.item_control(i)))
            confirms << c;
    for (const QPointer<TkqAttachmentItem> &c : confirms)
        if (c)
            ai_keep(c->key());
}

void TkqRVEditor::ai_discard(const QString &key)
{
    // The kind is left open with -1, as ai_discard_control handles both thinking and confirm
    // controls. A key without a control does nothing.
    if (TkqAttachmentItem *c = ai_control_by_key(-1, key))
        ai_discard_control(c);
}

void TkqRVEditor::ai_discard()
{
    const QString key = ai_confirm_at_caret();
    if (!key.isEmpty())
        ai_discard(key);
}

void TkqRVEditor::ai_not_exists(const QString &key)
{
    ai_discard(key);
}

void TkqRVEditor::ai_delete(const QString &key)
{
    ai_discard(key);
}

// Removes a thinking control alone, but a confirm bar together with the answer before it. If that
// answer was edited, only the bar goes and the text is kept.
void TkqRVEditor::ai_discard_control(TkqAttachmentItem *control)
{
    const RtDocument &doc = document();
    const int item = control_item(control);
    if (item < 0)
        return;
    if (control->kind() == OBJECT_AI_THINKING) {
        const int p = item_to_pos(item, 0);
        m_ai_self_changing = true;
        set_sel_bounds_no_scroll(p, p);
        delete_control(control, true);
        m_ai_self_changing = false;
        return;
    }
    const QString cur_msg = static_cast<TkqAIConfirmItem *>(control)->cur_msg();
    const int p = item_to_pos(item, 0);
    const bool starts_para = doc.is_para_start(item);
    // A bar in its own paragraph has a break before it. With the bar at 40 and an answer of 10
    // characters, the answer spans 29 to 39; on a shared line it spans 30 to 40.
    const int text_end = starts_para ? p - 1 : p;
    const int len = int(cur_msg.size());
    if (text_end - len < 1 || range_text(text_end - len, text_end, false) != cur_msg) {
        ai_keep(control->key());
        return;
    }
    const int from = text_end - len;
    const int to = (item + 1 < doc.item_count() && doc.is_para_start(item + 1)) ? p + 2 : p + 1;
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    const int removed = to - from;
    // Positions after the cut move back, those inside fall to its start. Cutting 29 to 42 takes 50
    // to 37 and 35 to 29, while 20 stays.
    const auto moved = [&](int pos) { return pos >= to ? pos - removed : (pos > from ? from : pos); };

    m_ai_self_changing = true;
    begin_update();
    begin_undo_group(QStringLiteral("ai_delete"));
    replace_range(from, to, QString());
    // The restyling calls work on the caret's paragraph and the one before it, so the caret moves
    // to the cut for them; the user's selection returns below.
    set_sel_bounds_no_scroll(from, from);
    restyle_caret_para(false);
    restyle_previous_para(false);
    m_last_scan_pos = from;
    update_and_check(from);
    set_sel_bounds_no_scroll(std::max(1, moved(s)), std::max(1, moved(e)), false, inverted);
    end_undo_group();
    end_update();
    m_ai_self_changing = false;
}

void TkqRVEditor::ai_dissolve(const QString &key)
{
    TkqAttachmentItem *confirm = ai_control_by_key(OBJECT_AI_CONFIRM, key);
    if (!confirm)
        return;
    // The bar goes, the edited text stays, and no undo step remembers it.
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    const int item = control_item(confirm);
    const RtDocument &doc = document();
    const int p = item_to_pos(item, 0);
    const bool in_list = static_cast<TkqAIConfirmItem *>(confirm)->in_unorderlist();
    // Outside a list the break after the bar goes too, so no empty paragraph stays behind; in a
    // list that break ends the bullet's line and must stay.
    const int to = (!in_list && item + 1 < doc.item_count() && doc.is_para_start(item + 1)) ? p + 2 : p + 1;
    const auto moved = [&](int pos) { return pos >= to ? pos - (to - p) : std::min(pos, p); };
    m_ai_self_changing = true;
    begin_ignore_undo();
    begin_update();
    replace_range(p, to, QString());
    set_sel_bounds_no_scroll(std::max(1, moved(s)), std::max(1, moved(e)), false, inverted);
    update_without_check();
    end_update();
    end_ignore_undo();
    // The steps recorded so far would undo into texts the sheet never had
    // (the answer without its bar, or the bar without its answer): they go.
    undo_lists().clear_all();
    m_ai_editing_undo_items.clear();
    m_ai_editing_redo_items.clear();
    m_ai_self_changing = false;
}

// ---- Controls ----

void TkqRVEditor::ai_check_loaded_thinking()
{
    IkqAIServices *services = ai_services_link();
    if (!services)
        return;
    const RtDocument &doc = document();
    // The stored indexes are used as they are, so this has to run before an edit moves the loaded
    // items.
    for (const int item : m_loaded_object_items) {
        auto *thinking = qobject_cast<TkqAIThinkingItem *>(doc.item_control(item));
        // Keys from sheet text reach the assistant only in the request form.
        if (thinking && !thinking->got_result() && is_valid_ai_request_key(thinking->key()))
            services->check_ai_thinking(thinking->key());
    }
}

void TkqRVEditor::ai_after_button(const std::function<void()> &step)
{
    // Never inside the control's own click: it may be freed by the step.
    QPointer<TkqRVEditor> self(this);
    TkqThread::dispatch_to_main_thread([self, step] {
        if (!self)
            return;
        // The step may capture the bare editor pointer, which is sound only because self was
        // checked just before. Focus waits for another turn and checks again, as the step may
        // close the editor.
        step();
        TkqThread::dispatch_to_main_thread([self] {
            if (self)
                self->setFocus(Qt::OtherFocusReason);
        });
    });
}

void TkqRVEditor::wire_ai_control(TkqAttachmentItem *control)
{
    if (auto *confirm = qobject_cast<TkqAIConfirmItem *>(control)) {
        confirm->set_read_only(read_only());
        confirm->on_edit = [this](TkqAttachmentItem *, const QString &key) {
            QPointer<TkqRVEditor> self(this);
            TkqThread::dispatch_to_main_thread([self, key] {
                if (self)
                    self->show_ai(QStringLiteral("chat"), true, key);
            });
        };
        confirm->on_discard = [this](TkqAttachmentItem *, const QString &key) {
            ai_after_button([this, key] { ai_discard(key); });
        };
        confirm->on_keep = [this](TkqAttachmentItem *, const QString &key) {
            ai_after_button([this, key] { ai_keep(key); });
        };
        return;
    }
    if (control->kind() == OBJECT_AI_THINKING) {
        // The earlier handler is kept and runs second. Wiring the same control twice would chain
        // this one to itself and handle each click twice.
        auto up = control->on_mouse_up;
        control->on_mouse_up = [this, up](TkqAttachmentItem *c, Qt::MouseButton button, QPoint screen) {
            if (button == Qt::LeftButton)
                on_thinking_click(c);
            if (up)
                up(c, button, screen);
        };
    }
}

void TkqRVEditor::on_thinking_click(TkqAttachmentItem *control)
{
    auto *thinking = qobject_cast<TkqAIThinkingItem *>(control);
    IkqAIServices *services = ai_services_link();
    // The key comes from sheet text: only the request key form goes on.
    if (!thinking || !thinking->got_result() || !services || !is_valid_ai_request_key(thinking->key()))
        return;
    // Raised before the call, so an answer that comes back during it already passes ai_hold_back.
    m_force_update_ai = true;
    services->downloaded_ai_with_compressed_base64_messages(thinking->key(), thinking->context());
}

void TkqRVEditor::copy_aiconfirm(TkqAttachmentItem *control)
{
    auto *confirm = qobject_cast<TkqAIConfirmItem *>(control);
    if (!confirm)
        return;
    // Copies the user's request, not the answer, and only up to the marker line: a request
    // "Shorten this" followed by a line starting with >>>> copies just "Shorten this".
    QString text = confirm->user_msg();
    const qsizetype marker = text.indexOf(QStringLiteral("\n>>>>"));
    if (marker >= 0)
        text.truncate(marker);
    set_clipboard(text, QString(), QString());
}
