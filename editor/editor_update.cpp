// The frame around every edit: batches, named undo groups, an undo and redo
// that take internal steps and quick successive steps as one user action,
// and the change notification that hands the sheet text to the host.

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"

#include "core/delay.h"
#include "core/guid.h"
#include "core/options.h"
#include "core/threads.h"
#include "library/ai_objects.h"

#include <QtWidgets/QApplication>

#include <algorithm>

namespace editor_update {

// Steps the editor makes on its own after a user step; undo and redo take
// them together with it.
bool internal_caption(const QString &caption)
{
    static const QStringList names = {QStringLiteral("check"),
                                      QStringLiteral("scan"),
                                      QStringLiteral("determin"),
                                      QStringLiteral("remove"),
                                      QStringLiteral("autoinsert"),
                                      QStringLiteral("ai"),
                                      QStringLiteral("resize_control")};
    return names.contains(caption);
}

// Internal steps whose items do not count as touched by an undo.
bool untouched_caption(const QString &caption)
{
    static const QStringList names = {QStringLiteral("check"),
                                      QStringLiteral("determin"),
                                      QStringLiteral("remove"),
                                      QStringLiteral("autoinsert"),
                                      QStringLiteral("ai")};
    return names.contains(caption);
}

bool side_type(RtUndoType type)
{
    return type == RtUndoType::para || type == RtUndoType::tag || type == RtUndoType::style_no ||
           type == RtUndoType::custom;
}

constexpr qint64 MERGE_MS = 2500;
constexpr int SPELLING_DELAY_MS = 200;
const QString AI_EDITING = QStringLiteral("ai_editing");

// A formatting command's step: never merged with the one before it.
bool format_step(const QString &caption)
{
    return caption == QLatin1String("markup");
}

} // namespace editor_update

// ---- Batches and groups ----

void TkqRVEditor::begin_update(bool allow_typing)
{
    m_disable_typing = !allow_typing;
    if (m_updating++ == 0) {
        begin_batch();
        lock_selection_events();
    }
}

void TkqRVEditor::end_update(bool refresh)
{
    if (m_updating > 0 && --m_updating == 0) {
        unlock_selection_events();
        end_batch();
        // The typewriter line is kept once the batch is laid out.
        keep_typewriter_line();
        if (refresh)
            refresh_editor();
        m_disable_typing = false;
        report_caret_moved_in_batch();
    }
    m_force_to_generate_new_para_id = false;
}

void TkqRVEditor::begin_undo_group(const QString &name)
{
    if (m_undoing || m_redoing)
        return;
    if (m_in_group_undo++ == 0) {
        undo_lists().begin_group(name);
        return;
    }
    if (name == editor_update::AI_EDITING)
        undo_lists().rename_newest_caption(name);
}

void TkqRVEditor::end_undo_group()
{
    if (m_undoing || m_redoing || m_in_group_undo == 0)
        return;
    if (--m_in_group_undo == 0)
        undo_lists().end_group();
}

void TkqRVEditor::begin_undo_group_with_id(const QString &name, const QString &id)
{
    if (m_undoing || m_redoing)
        return;
    undo_lists().set_group_id(RtUndoListKind::undo, id);
    begin_undo_group(name);
}

void TkqRVEditor::end_undo_group_with_id()
{
    end_undo_group();
    if (m_in_group_undo == 0 && !m_undoing && !m_redoing)
        undo_lists().set_group_id(RtUndoListKind::undo, QString());
}

void TkqRVEditor::begin_ignore_undo()
{
    undo_lists().begin_ignore(RtUndoListKind::undo);
    undo_lists().begin_ignore(RtUndoListKind::redo);
}

void TkqRVEditor::end_ignore_undo()
{
    undo_lists().end_ignore(RtUndoListKind::undo);
    undo_lists().end_ignore(RtUndoListKind::redo);
}

// ---- Undo and redo ----

void TkqRVEditor::widen_touched(int &first, int &last) const
{
    const RtUndo &u = const_cast<TkqRVEditor *>(this)->undo_lists();
    const int f = u.touched_first(), l = u.touched_last();
    if (f < 0)
        return;
    first = first < 0 ? f : std::min(first, f);
    last = std::max(last, l);
}

void TkqRVEditor::restyle_touched(int first, int last)
{
    RtDocument &doc = document();
    if (first < 0 || doc.item_count() == 0)
        return;
    first = std::clamp(first, 0, doc.item_count() - 1);
    last = std::clamp(last, first, doc.item_count() - 1);
    const int from = item_to_pos(first, doc.offset_before(first));
    const int to = item_to_pos(last, doc.offset_after(last));
    begin_ignore_undo();
    restyle_range(from, to, true);
    end_ignore_undo();
    m_last_scan_pos = from;
    scroll_to_caret();
}

void TkqRVEditor::apply_ai_editing_record(bool undo)
{
    auto &from = undo ? m_ai_editing_undo_items : m_ai_editing_redo_items;
    auto &to = undo ? m_ai_editing_redo_items : m_ai_editing_undo_items;
    if (from.empty())
        return;
    TkqAIEditingUndoRec rec = from.back();
    from.pop_back();
    const QString context = undo ? rec.original_context : rec.new_context;
    const RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i) {
        auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
        if (!c || c->kind() != OBJECT_AI_CONFIRM || c->item_style().key != rec.key)
            continue;
        TkqAttachmentItemStyle st = c->item_style();
        st.original_name = context;
        st.text = AI_CONFIRM_PREFIX + rec.key + QLatin1Char('?') + context + QLatin1Char(']');
        c->set_item_style(st);
        break;
    }
    to.push_back(std::move(rec));
}

// One user step undone: the internal steps after it, then the step itself.
// Returns the range of items touched through first and last.
int TkqRVEditor::undo_step()
{
    RtUndo &u = undo_lists();
    int first = -1, last = -1;
    while (u.count(RtUndoListKind::undo) > 0) {
        const RtUndoInfo next = u.info(RtUndoListKind::undo);
        if (!editor_update::side_type(next.type))
            break;
        if (next.type == RtUndoType::custom && !editor_update::internal_caption(next.caption)) {
            if (next.caption == editor_update::AI_EDITING)
                apply_ai_editing_record(true);
            break;
        }
        keep_typewriter_line();
        RtView::Undo();
        if (!(next.type == RtUndoType::custom && editor_update::untouched_caption(next.caption)))
            widen_touched(first, last);
    }
    RtUndoType type = RtUndoType::none;
    if (u.count(RtUndoListKind::undo) > 0) {
        const RtUndoInfo step = u.info(RtUndoListKind::undo);
        type = step.type;
        m_undo_step_time = step.time_ms;
        m_undo_step_group = step.group_id;
        m_undo_step_moves = step.moves;
        m_undo_step_caption = step.caption;
        RtView::Undo();
        widen_touched(first, last);
    }
    restyle_touched(first, last);
    m_step_touched = first;
    return int(type);
}

int TkqRVEditor::redo_step()
{
    RtUndo &u = undo_lists();
    int first = -1, last = -1;
    RtUndoType type = RtUndoType::none;
    if (u.count(RtUndoListKind::redo) > 0) {
        const RtUndoInfo step = u.info(RtUndoListKind::redo);
        type = step.type;
        m_undo_step_group = step.group_id;
        if (step.type == RtUndoType::custom && step.caption == editor_update::AI_EDITING)
            apply_ai_editing_record(false);
        RtView::Redo();
        widen_touched(first, last);
        while (u.count(RtUndoListKind::redo) > 0) {
            const RtUndoInfo next = u.info(RtUndoListKind::redo);
            if (!editor_update::side_type(next.type))
                break;
            if (next.type == RtUndoType::custom && !editor_update::internal_caption(next.caption))
                break;
            RtView::Redo();
            if (!(next.type == RtUndoType::custom && editor_update::untouched_caption(next.caption)))
                widen_touched(first, last);
        }
    }
    restyle_touched(first, last);
    m_step_touched = first;
    return int(type);
}

void TkqRVEditor::Undo()
{
    RtUndo &u = undo_lists();
    if (u.count(RtUndoListKind::undo) == 0 || read_only())
        return;
    remove_pending_closing_mark();
    if (u.count(RtUndoListKind::undo) == 0)
        return;
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && (focused == this || !isAncestorOf(focused)))
        focused = nullptr;

    // A mark key undone while the caret is still in the pair it put in: the
    // caret goes back where the key found it.
    int sel_start = 0, sel_end = 0;
    bool inverted = false;
    get_sel_bounds(sel_start, sel_end, inverted);
    const bool in_fresh_pair =
        m_fresh_pair_pos > 0 && sel_start == sel_end && sel_start == m_fresh_pair_pos + int(m_fresh_pair.size()) / 2;
    const int key_place = in_fresh_pair ? m_fresh_pair_pos : -1;
    m_fresh_pair_pos = -1;
    m_undo_step_caption.clear();

    m_undoing = true;
    begin_update();
    unfold_all_lists();
    u.set_group_id(RtUndoListKind::redo, new_guid_text(true));
    int touched = -1;
    int type = undo_step();
    touched = m_step_touched;
    for (;;) {
        if (type == int(RtUndoType::none) || u.count(RtUndoListKind::undo) == 0)
            break;
        // The next user step, past the internal steps undo takes with it.
        RtUndoInfo next = u.info(RtUndoListKind::undo);
        for (int depth = 1; next.type != RtUndoType::none && editor_update::side_type(next.type) &&
                            !(next.type == RtUndoType::custom && !editor_update::internal_caption(next.caption));
             ++depth)
            next = u.info(RtUndoListKind::undo, depth);
        if (int(next.type) != type)
            break;
        const bool same_group = !m_undo_step_group.isEmpty() && next.group_id == m_undo_step_group;
        // Steps at places the user moved between are separate actions.
        // Formatting keys pressed one after another are each a step of their own.
        const bool quick = m_undo_step_group.isEmpty() && next.group_id.isEmpty() && next.moves == m_undo_step_moves &&
                           std::abs(m_undo_step_time - next.time_ms) <= editor_update::MERGE_MS &&
                           !editor_update::format_step(m_undo_step_caption) &&
                           !editor_update::format_step(next.caption);
        if (!same_group && !quick)
            break;
        type = undo_step();
        if (m_step_touched >= 0)
            touched = touched < 0 ? m_step_touched : std::min(touched, m_step_touched);
    }
    u.set_group_id(RtUndoListKind::redo, QString());
    end_update(true);
    m_undoing = false;

    if (touched >= 0 && touched < document().item_count())
        m_last_scan_pos = item_to_pos(touched, document().offset_before(touched));
    update_without_check();
    if (focused && document().find_control(focused) >= 0)
        focused->setFocus();
    int pair_from = 0, pair_len = 0;
    const bool mark_key_undone = editor_update::format_step(m_undo_step_caption);
    if (mark_key_undone && key_place > 0 && key_place <= get_last_pos())
        set_sel_bounds_no_scroll(key_place, key_place);
    // Back inside the pair of an earlier mark key: the pair is fresh again,
    // and goes when the caret leaves it empty.
    if (mark_key_undone && caret_in_empty_pair(pair_from, pair_len)) {
        m_fresh_pair_pos = pair_from;
        m_fresh_pair = range_text(pair_from, pair_from + pair_len, true);
        return;
    }
    // What was typed into a fresh pair of marks is gone: the pair goes with
    // it, so undo never leaves an empty pair behind.
    if (caret_in_empty_pair(pair_from, pair_len)) {
        for (int depth = 0; depth < u.count(RtUndoListKind::undo); ++depth) {
            const RtUndoInfo below = u.info(RtUndoListKind::undo, depth);
            const bool user_step = below.type == RtUndoType::custom && !editor_update::internal_caption(below.caption);
            if (editor_update::side_type(below.type) && !user_step)
                continue;
            if (below.type == RtUndoType::custom && below.caption == QLatin1String("markup"))
                Undo();
            break;
        }
    }
}

void TkqRVEditor::Redo()
{
    RtUndo &u = undo_lists();
    if (u.count(RtUndoListKind::redo) == 0 || read_only())
        return;
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && (focused == this || !isAncestorOf(focused)))
        focused = nullptr;

    m_redoing = true;
    begin_update();
    unfold_all_lists();
    u.set_group_id(RtUndoListKind::undo, new_guid_text(true));
    int touched = -1;
    redo_step();
    touched = m_step_touched;
    while (u.count(RtUndoListKind::redo) > 0) {
        const QString group = m_undo_step_group;
        if (group.isEmpty() || u.info(RtUndoListKind::redo).group_id != group)
            break;
        redo_step();
        if (m_step_touched >= 0)
            touched = touched < 0 ? m_step_touched : std::min(touched, m_step_touched);
    }
    u.set_group_id(RtUndoListKind::undo, QString());
    end_update(true);
    m_redoing = false;

    if (touched >= 0 && touched < document().item_count())
        m_last_scan_pos = item_to_pos(touched, document().offset_before(touched));
    update_without_check();
    if (focused && document().find_control(focused) >= 0)
        focused->setFocus();
}

// ---- Change notification ----

void TkqRVEditor::update_and_check(int caret_pos)
{
    if (!m_undoing && !m_redoing && !m_ai_self_changing)
        after_change_typing_rules(caret_pos);
    update_without_check();
}

void TkqRVEditor::update_without_check()
{
    if (m_delegate) {
        m_delegate->do_changed(get_content(), m_last_scan_pos);
        QPointer<TkqRVEditor> self(this);
        TkqThread::dispatch_to_main_thread([self] {
            if (!self || !self->m_delegate)
                return;
            TkqStringArray ids;
            self->m_delegate->get_mindmap_para_ids(ids);
            if (!ids.isEmpty())
                self->update_mindmaps(ids);
        });
    }
    if (option().check_spelling()) {
        delay().cancel(this, &TkqRVEditor::start_spellingcheck);
        delay().run(this, &TkqRVEditor::start_spellingcheck, editor_update::SPELLING_DELAY_MS);
    }
}

void TkqRVEditor::do_change(bool clear_redo, bool tag_change)
{
    clear_search_highlights();
    if (m_undoing || m_redoing || m_resizing_control)
        clear_redo = false;
    RtView::DoChange(clear_redo, tag_change);
    if (in_update())
        return;
    if (!m_undoing && !m_redoing) {
        // The re-parse keeps the caret and selection where they were. The
        // margins follow when the typing changed what they show: a paragraph
        // no longer blank (its number), another kind or line count, or new
        // items (the records of every later paragraph are kept by item).
        begin_update(true);
        begin_undo_group(QStringLiteral("scan"));
        restyle_caret_para(false);
        end_undo_group();
        update_and_check(caret_abs_pos());
        end_update(caret_decorations_stale());
    } else {
        refresh_editor();
    }
    if (!m_last_enter_spec_key.isEmpty() && !m_auto_pairing && !m_undoing && !m_redoing)
        insert_pending_pair();
    keep_typewriter_line();
}

int TkqRVEditor::caret_abs_pos() const
{
    const RtDocument &doc = document();
    if (&caret_data() != &doc)
        return 0;
    const RtPosition caret = caret_position();
    return caret.item < 0 ? 0 : item_to_pos(caret.item, caret.offset);
}

// ---- Position and selection reports ----

void TkqRVEditor::on_caret_moved()
{
    if (document().item_count() > 0 && !in_update()) {
        drop_pair_left_behind();
        const int pos = caret_abs_pos();
        if (m_last_pos == quint32(-1) || quint32(pos) != m_last_pos) {
            confirm_pending_closing_mark(int(m_last_pos));
            m_last_pos = quint32(caret_abs_pos());
            if (m_delegate) {
                m_delegate->should_save_pos(int(m_last_pos), vscroll_pos());
                m_delegate->do_selection_changed();
            }
        }
    }
    update();
    hide_insight_and_ai();
}

// The view's caret-moved signal comes once, and during a batch it is not
// reported: a batch that left the caret elsewhere (a mark stepped over, a
// re-parse that shortened the text before it) reports where it is now, or
// the host keeps a place short of the writer's and the next visit to the
// sheet types there. Not before the first report after a load: the loading
// host sets that place itself.
void TkqRVEditor::report_caret_moved_in_batch()
{
    if (in_update() || document().item_count() == 0 || m_last_pos == quint32(-1))
        return;
    const int pos = caret_abs_pos();
    if (quint32(pos) == m_last_pos)
        return;
    m_last_pos = quint32(pos);
    if (m_delegate) {
        m_delegate->should_save_pos(pos, vscroll_pos());
        m_delegate->do_selection_changed();
    }
}

void TkqRVEditor::on_vscrolled()
{
    if (in_update())
        return;
    refresh_margin_decorations();
    if (m_delegate && caret_item() >= 0)
        m_delegate->should_save_pos(caret_abs_pos(), vscroll_pos());
}

void TkqRVEditor::on_selection_changed()
{
    int item = -1;
    if (&caret_data() == &document() && selected_single_item(item)) {
        if (QWidget *control = document().item_control(item))
            control->setFocus();
    }
    if (m_delegate)
        m_delegate->do_selection_changed();
}

void TkqRVEditor::on_item_mouse_up(Qt::MouseButton, int item, QPoint)
{
    if (m_delegate && item >= 0 && item < document().item_count() && document().item_style(item) == rt_item_table)
        m_delegate->do_selection_changed();
}

// ---- Inserting text as one step ----

void TkqRVEditor::insert_text(const QString &text)
{
    begin_update(true);
    begin_undo_group(QStringLiteral("inserttext"));
    InsertTextW(text);
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    restyle_caret_para(false);
    set_sel_bounds(start, end, false, inverted);
    update_and_check(start);
    end_undo_group();
    end_update(true);
}

void TkqRVEditor::insert_named(const QString &text, const QString &name, int caret_pos, int new_caret_pos)
{
    begin_update();
    begin_undo_group(name);
    InsertTextW(text);
    restyle_caret_para(false);
    if (new_caret_pos == -1)
        new_caret_pos = get_last_pos();
    if (new_caret_pos > 0)
        set_sel_bounds(new_caret_pos, new_caret_pos);
    if (caret_pos > 0)
        update_and_check(caret_pos);
    end_undo_group();
    end_update(true);
}

void TkqRVEditor::insert_and_scan(const QString &text, int pos, int caret_pos, int end_pos)
{
    begin_update();
    begin_undo_group(QStringLiteral("insertm"));
    InsertTextW(text);
    const int shrink = restyle_range(pos, pos + int(text.size()), true);
    m_last_scan_pos = pos;
    if (end_pos == -1)
        end_pos = get_last_pos();
    if (end_pos - shrink > 0)
        set_sel_bounds(end_pos - shrink, end_pos - shrink);
    if (caret_pos > 0)
        update_and_check(caret_pos);
    update_and_check(pos + int(text.size()));
    end_undo_group();
    end_update(true);
}

void TkqRVEditor::insert_pending_pair()
{
    refresh_editor();
    begin_update();
    int start, end;
    bool inverted;
    get_sel_bounds(start, end, inverted);
    const QString text = m_last_enter_spec_key;
    m_auto_pairing = true;
    const bool inserted = can_edit(text, false, false) && InsertTextW(text);
    m_auto_pairing = false;
    if (inserted) {
        // Partners nest: one put before the partners still ahead of the
        // caret.
        // The opener just typed stands one place after the caret the
        // partners ahead were kept for.
        if (!m_pair_closers.isEmpty() && (start == m_pair_closers_pos || start == m_pair_closers_pos + 1))
            m_pair_closers.prepend(text);
        else
            m_pair_closers = text;
        m_pair_closers_pos = start;
        m_pair_inserted_by_key = true;
    }
    m_last_enter_spec_key.clear();
    set_sel_bounds_no_scroll(start, start);
    // The host hears of the partner too.
    scan_caret_para();
    update_without_check();
    end_update(false);
}

bool TkqRVEditor::at_empty(bool &caret_at_empty, bool &doc_empty, bool &enough_text) const
{
    if (!isEnabled())
        return false;
    caret_at_empty = doc_empty = enough_text = false;
    const QString text = get_content().trimmed();
    if (text.size() <= 1) {
        doc_empty = true;
        return true;
    }
    if (text.size() >= 500) {
        enough_text = true;
        return true;
    }
    const RtDocument &doc = document();
    const int caret = &caret_data() == &doc ? caret_item() : -1;
    if (caret < 0)
        return false;
    caret_at_empty = true;
    const int last_para = doc.para_of_item(caret);
    for (int p = 0; p <= last_para; ++p) {
        const int first = doc.para_first_item(p);
        const int style = doc.item_para_style(first);
        if (style >= PARA_HEADING_1 && style < PARA_HEADING_1 + 6)
            continue;
        if (para_text(first, false).size() > 1) {
            caret_at_empty = false;
            break;
        }
    }
    return true;
}

// ---- Seams ----
