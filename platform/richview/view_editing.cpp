// The view's editing operations: the document's edits wrapped with the
// change check, layout, the change notification and the caret and selection
// reports; batches; and the events that need no keyboard or mouse handling.

#include "platform/richview/view.h"

#include "platform/richview/table.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFocusEvent>

namespace {

// Gives an empty list for null mime data or data without URLs, and the three drag and drop
// handlers below take that as "not for us". Web addresses are dropped: two files and one web link
// yield two paths.
QStringList local_files(const QMimeData *mime)
{
    QStringList files;
    if (mime && mime->hasUrls())
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void RtView::init_editing()
{
    // Qt delivers the drag and drop events below only to widgets that accept drops.
    setAcceptDrops(true);
    m_doc.set_control_action_handler(
        [this](RtControlAction action, QWidget *control) { emit control_action(action, control); });
}

bool RtView::BeforeChange()
{
    return !m_read_only;
}

// The redo list is cleared before the signal, so a listener that asks whether redo is possible
// gets the new state. The tag flag is ignored here and serves overrides.
void RtView::DoChange(bool clear_redo, bool)
{
    if (clear_redo)
        m_doc.undo().clear(RtUndoListKind::redo);
    emit changed();
}

int RtView::convert_text_style(int, int user_data)
{
    return user_data;
}

// The common end of the edits. Callers pass the edit itself as the first argument behind
// `BeforeChange() &&`, so a refusal means the edit never runs. An edit that changed nothing stops
// here without layout or signals.
bool RtView::after_edit(bool changed, bool clear_redo, bool scroll)
{
    if (!changed)
        return false;
    // Edits work in the view's own document: a cell left open would point
    // at an item that may have moved.
    leave_cell();
    // An edit that is not recorded leaves the redo list usable.
    clear_redo = clear_redo && !m_doc.undo().ignoring(RtUndoListKind::undo);
    // One edit that wants scrolling is enough to make the whole batch scroll at its end.
    if (m_batch > 0) {
        m_batch_scroll = m_batch_scroll || scroll;
    } else {
        format_changed();
        if (scroll)
            scroll_to_caret();
    }
    // Runs for each edit even inside a batch, so listeners of changed can be called while the
    // layout is still the one from before the batch.
    DoChange(clear_redo, false);
    restart_live_spelling();
    RtCaretChange change;
    change.edited = true;
    change.scroll = false; // done above, or when the batch ends
    change_caret(change);
    report_selection_change();
    return true;
}

bool RtView::InsertTextTyping(const QString &text)
{
    return BeforeChange() && after_edit(m_doc.insert_text(text, true), true, true);
}

bool RtView::InsertTextW(const QString &text, bool caret_before)
{
    return BeforeChange() && after_edit(m_doc.insert_text(text, false, caret_before), true, true);
}

bool RtView::insert_styled_text(const QString &text, const RtLineStyler &styler)
{
    return BeforeChange() && after_edit(m_doc.insert_styled_text(text, styler), true, true);
}

bool RtView::insert_para_break()
{
    // Goes straight to the document, so an override of InsertTextW does not see Enter.
    return BeforeChange() && after_edit(m_doc.insert_text(QStringLiteral("\n"), false), true, true);
}

bool RtView::DeleteSelection(bool)
{
    // The selection is tested first, so BeforeChange is not asked when there is nothing to delete.
    return m_doc.has_selection() && BeforeChange() && after_edit(m_doc.delete_selection(), true, true);
}

bool RtView::delete_at_caret(bool backspace)
{
    if (m_doc.has_selection())
        return DeleteSelection(backspace);
    return BeforeChange() && after_edit(m_doc.delete_char(backspace), true, true);
}

bool RtView::apply_para_style(int para_style, bool scroll)
{
    return BeforeChange() && after_edit(m_doc.apply_para_style(para_style), true, scroll);
}

bool RtView::apply_style_conversion(int user_data, bool scroll)
{
    if (!BeforeChange())
        return false;
    // The virtual hook is called through the lambda, so an override can map each style
    // differently. By default a user_data of 5 turns every style passed in into 5.
    bool done = m_doc.apply_text_style([this, user_data](int style) { return convert_text_style(style, user_data); });
    return after_edit(done, true, scroll);
}

bool RtView::insert_control(const QString &name, QWidget *control, RtVAlign valign)
{
    if (!BeforeChange()) {
        // The control is taken over in either case, so the caller must not use or delete it after
        // a false return.
        delete control;
        return false;
    }
    return after_edit(m_doc.insert_control(name, control, valign), true, true);
}

bool RtView::insert_table_item(const QString &markup, std::unique_ptr<RtTable> table, int para_style)
{
    return BeforeChange() && after_edit(m_doc.insert_table(markup, std::move(table), para_style), true, true);
}

bool RtView::change_item_text(int item, const QString &text)
{
    // No scrolling: the item is given by index and may be far from the caret.
    return BeforeChange() && after_edit(m_doc.change_item_text(item, text), true, false);
}

bool RtView::change_item_tag(int item, const QString &tag)
{
    // BeforeChange is bypassed, so only the read-only flag can refuse a tag. after_edit is skipped
    // too: there is no layout, caret report or spelling restart.
    if (m_read_only || !m_doc.change_item_tag(item, tag))
        return false;
    DoChange(!m_doc.undo().ignoring(RtUndoListKind::undo), true);
    return true;
}

bool RtView::resize_control(int item, QSize size)
{
    return BeforeChange() && after_edit(m_doc.resize_control(item, size), true, false);
}

bool RtView::change_control_valign(int item, RtVAlign valign)
{
    if (!BeforeChange())
        return false;
    bool changed = m_doc.change_control_valign(item, valign);
    // Inside a batch this is left out because end_batch calls format_changed anyway.
    if (!changed && m_batch == 0)
        format_changed(); // laid out again all the same
    return after_edit(changed, true, false);
}

void RtView::Undo()
{
    if (BeforeChange() && m_doc.undo().undo())
        after_edit(true, false, true);
}

void RtView::Redo()
{
    if (BeforeChange() && m_doc.undo().redo())
        after_edit(true, false, true);
}

void RtView::begin_batch()
{
    // Batches nest, and only the outermost call switches painting off and resets the scroll
    // request.
    if (m_batch++ == 0) {
        m_batch_scroll = false;
        set_view_updates(false);
    }
}

// Only the view itself stops painting during a batch: setUpdatesEnabled
// would walk every embedded control (thousands in a long document) twice
// per keystroke, and the controls are not moved before the batch ends.
void RtView::set_view_updates(bool on)
{
    // Marks the view as switched off in its own right. It is set before the parent test, so that
    // when the parent enables updates again Qt can tell whether this view should follow.
    setAttribute(Qt::WA_ForceUpdatesDisabled, !on);
    if (on && !isWindow() && parentWidget() && !parentWidget()->updatesEnabled())
        return; // the parent holds them off
    // The attribute has the opposite sense of `on`, so unequal values mean the state is already
    // right. With `on` true and the attribute false, updates already run and nothing is left to
    // do.
    if (on != testAttribute(Qt::WA_UpdatesDisabled))
        return;
    setAttribute(Qt::WA_UpdatesDisabled, !on);
    // Paint requests made while updates were off were dropped, so the whole view is asked for
    // again.
    if (on)
        update();
}

void RtView::end_batch()
{
    // An end without a begin is ignored, and the count never falls below zero. After two begins,
    // the first end only lowers it from 2 to 1.
    if (m_batch == 0 || --m_batch > 0)
        return;
    set_view_updates(true);
    // Layout comes before scrolling, because the caret's place is only known once the changed
    // paragraphs are laid out.
    format_changed();
    if (m_batch_scroll)
        scroll_to_caret();
    m_batch_scroll = false;
}

void RtView::lock_selection_events()
{
    ++m_selection_lock;
}

void RtView::unlock_selection_events()
{
    if (m_selection_lock == 0 || --m_selection_lock > 0)
        return;
    if (m_selection_pending) {
        // Reset before the signal, so a listener that locks and changes the selection again can
        // leave a new pending mark.
        m_selection_pending = false;
        emit selection_changed();
    }
}

// The lock holds back selection_changed alone. Three reports under one lock emit caret_moved three
// times and selection_changed once, at the unlock.
void RtView::report_selection_change()
{
    note_reported();
    emit caret_moved();
    emit_selection_changed();
}

void RtView::emit_selection_changed()
{
    if (m_selection_lock > 0)
        m_selection_pending = true;
    else
        emit selection_changed();
}

void RtView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    start_blinking(true);
    emit focus_entered();
}

void RtView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    start_blinking(false);
    emit focus_left();
}

void RtView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void RtView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void RtView::dropEvent(QDropEvent *event)
{
    QStringList files = local_files(event->mimeData());
    // A drop without local files is left unaccepted and emits nothing.
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    emit files_dropped(files);
}
