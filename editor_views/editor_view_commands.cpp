// The hosts' menu commands and their availability: against the find bar
// while one of its fields has the focus, else against the editor.

#include "editor_views/editor_view.h"

#include "editor/rv_editor.h"
#include "editor_views/editor_view_delegate.h"
#include "ui/base_view.h"
#include "ui/find_replace_panel.h"
#include "ui/themed_controls.h"

#include <QtGui/QGuiApplication>

namespace {

// The wait cursor over a paste, restored however it ends.
class CommandsWaitCursor
{
public:
    // Qt keeps override cursors on an application-wide stack: the constructor pushes one and the
    // destructor pops one, so waits that nest unwind in the right order. A copy would pop twice
    // for one push, which is why copying is deleted.
    CommandsWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CommandsWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    CommandsWaitCursor(const CommandsWaitCursor &) = delete;
    CommandsWaitCursor &operator=(const CommandsWaitCursor &) = delete;
};

// An open bar is not enough. With the bar shown but the caret in the sheet, focused_editor()
// yields nothing, and the edit commands below go to the editor.
bool commands_find_field_focused(const TkqFindReplacePanel *panel)
{
    return panel && !panel->isHidden() && panel->focused_editor();
}

// In Qt isHidden() tells of an explicit hide, so an editor whose parent is not on screen yet can
// still count as on, where isVisible() would say no.
bool commands_editor_on(const TkqRVEditor *editor)
{
    return editor && editor->isEnabled() && !editor->isHidden();
}

} // namespace

// ---- Edit commands ----------------------------------------------------------

void TkqEditorView::undo()
{
    // The find field is asked first, so undoing a typo in the search text leaves the sheet's own
    // undo history alone.
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->undo();
    else if (commands_editor_on(m_editor))
        m_editor->Undo();
}

void TkqEditorView::redo()
{
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->redo();
    else if (commands_editor_on(m_editor))
        m_editor->Redo();
}

void TkqEditorView::cut()
{
    // The second branch calls through m_editor without testing it, so editor_enabled() has to be
    // false whenever there is no editor. The same holds for copy, del and the two pastes.
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->cut();
    else if (editor_enabled())
        m_editor->cut_sel();
}

void TkqEditorView::copy()
{
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->copy();
    else if (editor_enabled())
        m_editor->copy_sel();
}

void TkqEditorView::del()
{
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->del();
    else if (editor_enabled())
        m_editor->del_sel();
}

void TkqEditorView::paste()
{
    if (commands_find_field_focused(m_findpanel)) {
        m_findpanel->paste();
    } else if (editor_enabled()) {
        // The cursor object lives to the end of this block, so the wait cursor covers the editor's
        // paste but not a paste into a find field.
        CommandsWaitCursor wait;
        m_editor->paste_and_scan(false);
    }
}

void TkqEditorView::paste_text()
{
    // There is no branch for the find bar here: even while one of its fields has the focus, this
    // command pastes into the editor. It passes true to paste_and_scan where paste() passes false.
    if (!editor_enabled())
        return;
    CommandsWaitCursor wait;
    m_editor->paste_and_scan(true);
}

void TkqEditorView::select_all()
{
    // Selecting all asks only that an editor exists; unlike cut or del it does not require it to
    // be enabled.
    if (commands_find_field_focused(m_findpanel))
        m_findpanel->select_all();
    else if (m_editor)
        m_editor->sel_all();
}

void TkqEditorView::find()
{
    if (m_findpanel)
        m_findpanel->open_find();
}

void TkqEditorView::replace()
{
    if (m_findpanel)
        m_findpanel->open_replace();
}

void TkqEditorView::find_next()
{
    // The search repeats the panel's last text and does not need the bar to be open. An empty last
    // text means there is nothing to repeat, and the command does nothing.
    if (!m_findpanel || !m_editor)
        return;
    const QString text = m_findpanel->last_find_text();
    if (!text.isEmpty())
        m_editor->find_next(text);
}

bool TkqEditorView::finding() const
{
    // Focus plays no part here, unlike in commands_find_field_focused(): a bar that is shown while
    // the user types in the sheet still counts as finding.
    return m_findpanel && !m_findpanel->isHidden();
}

void TkqEditorView::hide_finding()
{
    if (finding())
        m_findpanel->close_immediatelly();
}

void TkqEditorView::format(bool remove_spaces, bool remove_empty_lines, bool insert_empty_lines, bool insert_spaces,
                           bool indent, bool fullwidth_punctuation)
{
    if (commands_editor_on(m_editor))
        m_editor->format_sheet(
            remove_spaces, remove_empty_lines, insert_empty_lines, insert_spaces, indent, fullwidth_punctuation);
}

// ---- Markup, lists and mind maps: the editor's operations ------------------------

#define NIVRA_EDITOR_VIEW_FORWARD(name)                                                                                \
    void TkqEditorView::name()                                                                                         \
    {                                                                                                                  \
        if (m_editor)                                                                                                  \
            m_editor->name();                                                                                          \
    }

// Each line defines a view method that calls the editor method of the same name, or does nothing
// without an editor. It only fits operations without arguments whose two names match;
// markup_escape(), for one, calls escape() and is therefore written out below.
NIVRA_EDITOR_VIEW_FORWARD(strong)
NIVRA_EDITOR_VIEW_FORWARD(emphasis)
NIVRA_EDITOR_VIEW_FORWARD(marked)
NIVRA_EDITOR_VIEW_FORWARD(markup_delete)
NIVRA_EDITOR_VIEW_FORWARD(code)
NIVRA_EDITOR_VIEW_FORWARD(codeblock)
NIVRA_EDITOR_VIEW_FORWARD(comment)
NIVRA_EDITOR_VIEW_FORWARD(commentblock)
NIVRA_EDITOR_VIEW_FORWARD(quoteblock)
NIVRA_EDITOR_VIEW_FORWARD(ulist)
NIVRA_EDITOR_VIEW_FORWARD(olist)
NIVRA_EDITOR_VIEW_FORWARD(divider)
NIVRA_EDITOR_VIEW_FORWARD(clear_markup)
NIVRA_EDITOR_VIEW_FORWARD(switch_fold_list)
NIVRA_EDITOR_VIEW_FORWARD(insert_date)
NIVRA_EDITOR_VIEW_FORWARD(new_mindmap)

#undef NIVRA_EDITOR_VIEW_FORWARD

void TkqEditorView::heading(int level)
{
    if (m_editor)
        m_editor->heading(level);
}

void TkqEditorView::markup_escape()
{
    if (m_editor)
        m_editor->escape();
}

void TkqEditorView::inc_list_level()
{
    // Changing the list level takes the editor's own Tab handling, and dec_list_level() its
    // Backtab handling, so menu and keyboard share one path.
    if (m_editor)
        m_editor->pre_process_for_tab();
}

void TkqEditorView::dec_list_level()
{
    if (m_editor)
        m_editor->pre_process_for_backtab();
}

void TkqEditorView::open_mindmap()
{
    if (m_editor)
        m_editor->open_mindmap(QString());
}

// ---- Insert dialogs ---------------------------------------------------------------------

void TkqEditorView::insert_link()
{
    // The dialog flag is shared by the views, so one dialog keeps another from opening. Each begin
    // must be matched by an end, or later dialogs would be refused.
    if (!m_editor || TkqBaseView::is_showing_dlg())
        return;
    // The selection is read before the dialog opens and is offered as the link's text.
    const QString selected = m_editor->get_selected_text_in_single_line();
    QString text, url, title;
    TkqBaseView::begin_showing_dlg();
    const bool ok = editor_view_link_dialog(selected, QString(), QString(), text, url, title, m_form);
    TkqBaseView::end_showing_dlg();
    // The editor is tested again because the view may have changed while the dialog was up.
    if (ok && m_editor)
        m_editor->insert_link(text, url, title);
}

void TkqEditorView::insert_table()
{
    if (!m_editor)
        return;
    QString table_text;
    // edit_table() tests and sets the dialog flag itself. Setting it here first would make that
    // call return false at once. The -1, -1 stands where the row and column of a cell go when an
    // existing table is edited.
    if (edit_table(QString(), -1, -1, table_text) && m_editor)
        m_editor->insert_table(table_text);
}

void TkqEditorView::insert_footnote()
{
    if (!m_editor || TkqBaseView::is_showing_dlg())
        return;
    QString text;
    TkqBaseView::begin_showing_dlg();
    const bool ok = editor_view_footnote_dialog(QString(), text, m_in_main_form, m_form);
    TkqBaseView::end_showing_dlg();
    if (ok && m_editor)
        m_editor->insert_footnote(text);
}

// ---- Headings and statistics ---------------------------------------------------------------

int TkqEditorView::get_headings(QList<QPair<QString, int>> &list)
{
    // Cleared before the test, so a caller that gets 0 for want of a usable editor does not keep
    // headings from an earlier call.
    list.clear();
    if (!commands_editor_on(m_editor))
        return 0;
    return m_editor->get_all_headings(list);
}

void TkqEditorView::nav_heading(int pos)
{
    if (commands_editor_on(m_editor))
        m_editor->select_para(pos);
}

QString TkqEditorView::get_selected_text_for_statistics()
{
    return m_editor ? m_editor->get_selected_text_for_statistics() : QString();
}

// ---- Availability --------------------------------------------------------------------------

bool TkqEditorView::can_undo() const
{
    if (commands_find_field_focused(m_findpanel))
        return m_findpanel->can_undo();
    // The count is read from the editor's undo lists at the time of the call, so the answer is
    // current only until the next edit.
    return commands_editor_on(m_editor) && m_editor->undo_lists().count(RtUndoListKind::undo) > 0;
}

bool TkqEditorView::can_redo() const
{
    if (commands_find_field_focused(m_findpanel))
        return m_findpanel->can_redo();
    return commands_editor_on(m_editor) && m_editor->undo_lists().count(RtUndoListKind::redo) > 0;
}

bool TkqEditorView::can_copy() const
{
    // The panel's can_cut() answers for copying and deleting as well, as all three need a
    // selection in the field.
    if (commands_find_field_focused(m_findpanel))
        return m_findpanel->can_cut();
    if (!commands_editor_on(m_editor))
        return false;
    // A selected table can be copied, yet can_del() below leaves it out: with only a table
    // selected, copy is offered and delete is not.
    return m_editor->selection_exists() || m_editor->selected_control() || m_editor->selected_table();
}

bool TkqEditorView::can_del() const
{
    if (commands_find_field_focused(m_findpanel))
        return m_findpanel->can_cut();
    return commands_editor_on(m_editor) && (m_editor->selection_exists() || m_editor->selected_control());
}

bool TkqEditorView::can_paste() const
{
    if (commands_find_field_focused(m_findpanel))
        return m_findpanel->can_paste();
    // Item 0 is a valid place for the caret, so the test is >= 0; a negative item means there is
    // nowhere to paste.
    return commands_editor_on(m_editor) && m_editor->caret_item() >= 0;
}

bool TkqEditorView::can_find_next() const
{
    // This asks for the same text that find_next() will use, so the command is not offered when it
    // would find nothing to search for.
    return editor_enabled() && m_findpanel && !m_findpanel->last_find_text().isEmpty();
}

bool TkqEditorView::can_fold_list(bool &folded) const
{
    // Set first, so that the caller reads false rather than an old value when there is no editor
    // to ask.
    folded = false;
    return m_editor && m_editor->can_fold_list(folded);
}

bool TkqEditorView::can_format() const
{
    return m_editor && m_editor->can_format();
}

bool TkqEditorView::can_inc_list_level() const
{
    return m_editor && m_editor->can_inc_list_level();
}

bool TkqEditorView::can_dec_list_level() const
{
    return m_editor && m_editor->can_dec_list_level();
}

bool TkqEditorView::can_insert_img() const
{
    return m_editor && m_editor->can_insert_img();
}

bool TkqEditorView::can_mindmap() const
{
    return m_editor && m_editor->can_mindmap();
}

bool TkqEditorView::can_newmindmap() const
{
    return m_editor && m_editor->can_newmindmap();
}

// ---- The notification strip -------------------------------------------------------------------

void TkqEditorView::notification_bar(const QString &msg, const QString &level, const QString &button_title,
                                     const QString &button_tag, int hide_delay)
{
    if (m_notificationbar)
        m_notificationbar->show(msg, level, button_title, button_tag, hide_delay);
}

bool TkqEditorView::notification_bar_showing() const
{
    return m_notificationbar && !m_notificationbar->isHidden();
}
