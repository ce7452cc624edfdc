// The global search's keys, mouse, multi-selection and context menu. Every
// action ends in one of the view's events; the owner carries it out.

#include "library_views/global_search_view.h"

#include "core/delay.h"
#include "core/lang_res.h"
#include "ui/menus.h"
#include "ui/single_line_editor.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// Export items in menu order; an empty key is the separator.
struct GsiExportItem {
    // Kept as a key, not a finished text, because menu_lang_changed looks the caption up anew each
    // time it runs.
    const char *caption_key;
    // Does two jobs: it is handed to on_export unchanged, and it is stored as the action's status
    // tip so the item can be found again.
    const char *format;
    bool dots;
};
// The order is also the link to the live menu: menu_lang_changed pairs entry i with action i of
// the submenu, so an action added there without an entry here would shift the captions after it.
constexpr GsiExportItem kGsiExportItems[] = {
    {"menu_exportimg", "jpg", true},
    {"menu_exportpdf", "pdf", false},
    {"menu_exportdocx", "docx", false},
    {"menu_exportmd", "md", false},
    {"menu_exporttxt", "txt", false},
    {"", "", false},
    {"menu_exportnivra", "nivra", false},
};

// Keyboard paced selection: the editor follows once the keys pause.
constexpr int kGsiKeyOpenDelayMs = 120;

} // namespace

// ---- Menu set-up ----------------------------------------------------------------

void TkqGlobalSearchView::build_menu()
{
    m_menu = new QMenu(this);
    QObject::connect(m_menu, &QMenu::aboutToShow, this, [this] { menu_utils().popup_menu(m_menu); });
    // The actions start without text; their captions come from menu_lang_changed further down, so
    // wording is set in one place only.
    m_menu_open = m_menu->addAction(QString());
    QObject::connect(m_menu_open, &QAction::triggered, this, [this] { menu_open_in_window(); });
    m_menu_reveal = m_menu->addAction(QString());
    QObject::connect(m_menu_reveal, &QAction::triggered, this, [this] { menu_reveal(); });
    m_menu_separator = m_menu->addSeparator();
    QMenu *export_menu = new QMenu(m_menu);
    m_menu_export = m_menu->addMenu(export_menu);
    for (const GsiExportItem &item : kGsiExportItems) {
        if (!*item.caption_key) {
            export_menu->addSeparator();
            continue;
        }
        QAction *action = export_menu->addAction(QString());
        // The lambda captures its own copy of this string, so the slot does not depend on the loop
        // variable.
        const QString format = QString::fromLatin1(item.format);
        action->setStatusTip(format);
        QObject::connect(action, &QAction::triggered, this, [this, format] { menu_export(format); });
    }
    m_menu_merge = m_menu->addAction(QString());
    QObject::connect(m_menu_merge, &QAction::triggered, this, [this] { menu_merge(); });
    // menu_lang_changed checks nothing but m_menu before it sets the texts, so the four captioned
    // actions and the export submenu must exist by this point.
    menu_lang_changed();
    menu_utils().init_menu(m_menu);
}

// Can be called before build_menu has run; without a menu it does nothing, and build_menu calls it
// once the actions are there.
void TkqGlobalSearchView::menu_lang_changed()
{
    if (!m_menu)
        return;
    m_menu_open->setText(lang_res().get(QStringLiteral("menu_opensheet_sheet")));
    m_menu_reveal->setText(lang_res().get(QStringLiteral("reveal_in_folder")));
    m_menu_export->setText(lang_res().get(QStringLiteral("menu_export")));
    m_menu_merge->setText(lang_res().get(QStringLiteral("menu_merge_sheets")));
    const QList<QAction *> items = m_menu_export->menu()->actions();
    // The separator takes up an index in both lists. It sits at 5 and is skipped, so the "nivra"
    // entry at 6 still meets its own action.
    for (int i = 0; i < items.size() && i < int(std::size(kGsiExportItems)); ++i) {
        const GsiExportItem &item = kGsiExportItems[i];
        if (*item.caption_key)
            items[i]->setText(lang_res().get(QString::fromLatin1(item.caption_key)) +
                              (item.dots ? QStringLiteral("...") : QString()));
    }
}

// Finds the item by its status tip, not its caption, so the lookup works in any language.
// Separators are passed over because their empty tip would match an empty format. An unknown
// format gives null.
QAction *TkqGlobalSearchView::menu_export_format_item(const QString &format) const
{
    for (QAction *item : m_menu_export->menu()->actions()) {
        if (!item->isSeparator() && item->statusTip() == format)
            return item;
    }
    return nullptr;
}

// ---- Helpers ----------------------------------------------------------------------

bool TkqGlobalSearchView::composing_now() const
{
    return m_composing ? m_composing() : m_edit->ime_inputting();
}

// Without an on_busy handler the view counts as idle.
bool TkqGlobalSearchView::busy() const
{
    return on_busy && on_busy();
}

// Drops a pending delayed open first, so that no row is opened after the owner has been told to
// close the view.
void TkqGlobalSearchView::do_close()
{
    m_open_due = 0;
    if (on_close)
        on_close(this);
}

// Escape in the list asks for select_all; Up from the first row and Shift+Tab do not, so this
// method then leaves the field's selection alone.
void TkqGlobalSearchView::focus_field_silently(bool select_all)
{
    m_edit->setFocus(Qt::OtherFocusReason);
    if (select_all)
        m_edit->set_sel_bounds(1, m_edit->get_last_pos(), false);
}

// The chevron is worth showing only if expanding would reveal a row. With 3 snippets and 1 already
// covered by the title it shows (1 < 3); with a single snippet covered by the title it does not (1
// < 1).
bool TkqGlobalSearchView::chevron_shows(const TkqSearchDocument *document) const
{
    return global_search_hidden_title_snippets(m_widths, document, geometry()) < document->snippets.size();
}

// ---- Expanding --------------------------------------------------------------------

void TkqGlobalSearchView::set_expanded(TkqSearchDocument *document, bool collapse, bool all)
{
    if (!document)
        return;
    QString guid;
    int start = -1;
    // relayout rebuilds the rows, so a row index would not survive it. The selection is remembered
    // by sheet and start position and looked up again afterwards.
    remembered_position(guid, start);
    if (all) {
        for (const TkqSearchDocumentPtr &result : m_results)
            result->expanded = !collapse;
    } else {
        document->expanded = !collapse;
    }
    relayout();
    if (!guid.isEmpty())
        m_selected = find_row(guid, start);
    // Scrolls to the sheet that was toggled, which need not be the selected one: a click on the
    // chevron leaves the selection where it was.
    scroll_to_row(find_row(document->guid, -1));
    update();
}

// ---- Keys ---------------------------------------------------------------------------

void TkqGlobalSearchView::field_key_down(QKeyEvent *event, bool *handled)
{
    // Only the branches that take a key set *handled. In the others it keeps the value the caller
    // gave it, so the field can go on with the key.
    switch (event->key()) {
    case Qt::Key_Escape:
        // While text is being composed, Escape belongs to the input method; taking it here would
        // clear the query or close the search instead.
        if (composing_now())
            return;
        *handled = true;
        // The first Escape empties the field and the next one, finding it empty, closes the
        // search.
        if (!m_edit->get_content().isEmpty())
            clear_query();
        else
            do_close();
        return;
    case Qt::Key_Down:
        *handled = true;
        // With no rows the key is still taken, but the focus stays in the field.
        if (!m_rows.isEmpty()) {
            setFocus(Qt::OtherFocusReason);
            select_row(0, kGsiKeyOpenDelayMs);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (composing_now())
            return;
        *handled = true;
        const QString typed = m_edit->get_content().trimmed();
        // A search that is still waiting for its time means the rows on screen may not belong to
        // the typed text.
        const bool pending = m_search_due != 0;
        // The rows already answer this very query, so the first one is opened without the keyboard
        // delay.
        if (!pending && typed == m_rows_query) {
            if (!m_rows.isEmpty()) {
                setFocus(Qt::OtherFocusReason);
                select_row(0, 0);
            }
            return;
        }
        // The wish is noted before the search is scheduled, so it is in place when results come
        // in.
        open_first_when_found();
        // If the typed text equals m_query and nothing is waiting, that search has already been
        // started and only its rows are outstanding; starting it again would gain nothing.
        if (pending || typed != m_query)
            schedule_search(0, false);
        return;
    }
    default:
        return;
    }
}

// Returns true when the key is used up. Tab is taken only while the view itself has the focus, not
// while the query field has it.
bool TkqGlobalSearchView::take_tab(QEvent *event)
{
    // Qt moves the focus on Tab before the key handler sees it.
    if (event->type() != QEvent::KeyPress || !hasFocus())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both forms are
    // tested before the plain Tab below.
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        focus_field_silently(false);
        update();
        return true;
    }
    if (key->key() == Qt::Key_Tab) {
        // A row selected by keyboard may still be waiting to open. It is opened now, so that the
        // focus does not move to an editor showing the previous row.
        if (m_open_due != 0) {
            m_open_due = 0;
            open_row(m_selected);
        }
        if (on_focus_editor)
            on_focus_editor(this);
        return true;
    }
    return false;
}

void TkqGlobalSearchView::keyPressEvent(QKeyEvent *event)
{
    // A key the query field let pass (or an input method's) is not the list's.
    const QWidget *focused = window()->focusWidget();
    if (focused && (focused == m_edit || m_edit->isAncestorOf(focused))) {
        TkqBaseView::keyPressEvent(event);
        return;
    }
    // Other flags, such as the keypad's, are masked out, because Key_A compares the modifiers for
    // equality.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // An empty list gives -1, which makes the range checks below fail without a branch of their
    // own.
    const int last = int(m_rows.size()) - 1;
    auto page_rows = [&](int direction) {
        // A page is the height below the header less scale(53) of overlap, and at least scale(53)
        // so that a very low view still moves. At scale 1, a height of 600 and a header of 100
        // give 447.
        const int page = std::max(scale(53), height() - header_height() - scale(53));
        int i = std::max(m_selected, 0);
        int sum = 0;
        if (direction > 0) {
            // Adds up row heights until the page is covered. With rows of 40 and a page of 447,
            // eleven rows make 440, so a twelfth is stepped over.
            while (i < last && sum < page) {
                sum += m_rows.at(i).bottom - m_rows.at(i).top;
                ++i;
            }
        } else {
            while (i > 0 && sum < page) {
                sum += m_rows.at(i).bottom - m_rows.at(i).top;
                --i;
            }
        }
        select_row(i, kGsiKeyOpenDelayMs);
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selected >= 0 && m_selected <= last)
            select_row(m_selected, 0);
        break;
    case Qt::Key_Escape:
        // Escape works in two stages: a multi-selection first shrinks to one sheet, and only
        // without one does the focus return to the field.
        if (!m_multi.isEmpty()) {
            const TkqSearchDocument *anchor = result_of(m_anchor);
            // The anchor's sheet may be gone from the results; the first selected sheet takes its
            // place.
            if (!anchor)
                anchor = result_of(ordered_guids(m_multi).value(0));
            select_document(anchor);
        } else {
            m_open_due = 0;
            focus_field_silently(true);
        }
        update();
        break;
    case Qt::Key_PageDown:
        if (last >= 0)
            page_rows(1);
        break;
    case Qt::Key_PageUp:
        if (last >= 0)
            page_rows(-1);
        break;
    case Qt::Key_Home:
        // Ctrl+Home is offered to the editor first and moves to the first row only if it was not
        // delivered there. Ctrl+End works the same way.
        if ((mods & Qt::ControlModifier) && pass_to_editor(event))
            return;
        if (last >= 0)
            select_row(0, kGsiKeyOpenDelayMs);
        break;
    case Qt::Key_End:
        if ((mods & Qt::ControlModifier) && pass_to_editor(event))
            return;
        if (last >= 0)
            select_row(last, kGsiKeyOpenDelayMs);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (m_selected >= 0 && m_selected <= last) {
            const TkqGlobalSearchRow &row = m_rows.at(m_selected);
            if (row.snippet < 0) {
                // On a card, Left collapses and Right expands; with Ctrl held the new state goes
                // to all results.
                set_expanded(row.document, event->key() == Qt::Key_Left, mods & Qt::ControlModifier);
            } else if (event->key() == Qt::Key_Left) {
                int card = m_selected;
                // From a snippet, Left walks up to the card it belongs to, the nearest row above
                // with a negative snippet index. Right does nothing on a snippet.
                while (card > 0 && m_rows.at(card).snippet >= 0)
                    --card;
                select_row(card, kGsiKeyOpenDelayMs);
            }
        }
        break;
    case Qt::Key_Up:
        // Up from the first row leaves the list: the selection and any pending open are dropped
        // before the field gets the focus.
        if (m_selected <= 0) {
            m_selected = -1;
            m_open_due = 0;
            focus_field_silently(false);
            update();
        } else {
            select_row(m_selected - 1, kGsiKeyOpenDelayMs);
        }
        break;
    case Qt::Key_Down:
        if (m_selected < last)
            select_row(m_selected + 1, kGsiKeyOpenDelayMs);
        break;
    case Qt::Key_A:
        // Needs Ctrl alone. A plain "a" is text for the editor, and Ctrl+Shift+A is not treated as
        // select all.
        if (mods != Qt::ControlModifier) {
            if (pass_to_editor(event))
                return;
            TkqBaseView::keyPressEvent(event);
            return;
        }
        select_all_sheets();
        break;
    default:
        if (pass_to_editor(event))
            return;
        TkqBaseView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Returns true only if the key was delivered. It needs a selected row, since the key is meant for
// the sheet that row opens.
bool TkqGlobalSearchView::pass_to_editor(QKeyEvent *event)
{
    if (!on_focus_editor || m_selected < 0 || m_selected >= int(m_rows.size()))
        return false;
    const int key = event->key();
    const bool text = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Besides printable text only these four keys pass. Home and End get here only with Ctrl held,
    // as keyPressEvent asks for them in no other case.
    if (!text && key != Qt::Key_Backspace && key != Qt::Key_Delete && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    // Opens the waiting row first; otherwise the key would go into the sheet that was open before.
    if (m_open_due != 0) {
        m_open_due = 0;
        open_row(m_selected);
    }
    on_focus_editor(this);
    QWidget *to = QApplication::focusWidget();
    // If the focus did not leave the view, sending the event would bring it straight back to
    // keyPressEvent and recurse without end.
    if (!to || to == this || isAncestorOf(to))
        return false;
    // sendEvent delivers at once and leaves the ownership of the event as it was.
    QApplication::sendEvent(to, event);
    return true;
}

// ---- Mouse ----------------------------------------------------------------------------

void TkqGlobalSearchView::mouse_down(int x, int y, bool left, bool ctrl, bool shift)
{
    if (!left)
        return;
    // The edge bands belong to the window's frame behind the view.
    if (x < scale(5) || y < scale(5) || y >= height() - scale(5))
        return;
    // A click from here on cancels the delayed keyboard open, even if it hits no row.
    m_open_due = 0;
    if (back_button_rect().contains(x, y)) {
        // The button acts on release: mouse_up closes the view only if the pointer is still over
        // it, so dragging away cancels.
        m_back_down = true;
        update();
        return;
    }
    const int row = row_at(x, y);
    if (row < 0)
        return;
    setFocus(Qt::MouseFocusReason);
    TkqSearchDocument *document = m_rows.at(row).document;
    // The chevron's area is the left scale(46) of a card. Where no chevron shows, the same spot
    // acts as an ordinary click on the row.
    if (m_rows.at(row).snippet < 0 && x < scale(46) && chevron_shows(document)) {
        // Passing the current state as "collapse" turns it over; with Ctrl all results follow this
        // one document.
        set_expanded(document, document->expanded, ctrl);
        return;
    }
    if (ctrl || shift) {
        if (busy())
            return;
        // Ctrl wins when both modifiers are held.
        if (ctrl)
            toggle_multi(document);
        else
            extend_multi(document);
        return;
    }
    m_selected = row;
    update();
    open_row(row);
}

void TkqGlobalSearchView::mouse_up(int x, int y, bool, bool, bool)
{
    if (!m_back_down)
        return;
    m_back_down = false;
    update();
    if (back_button_rect().contains(x, y))
        do_close();
}

// ---- Multi-selection ---------------------------------------------------------------------

void TkqGlobalSearchView::toggle_multi(const TkqSearchDocument *document)
{
    TkqStringArray set = selected_sheet_guids();
    QString anchor = m_anchor;
    if (set.contains(document->guid)) {
        // Ctrl+click cannot take away the last selected sheet, so the selection is not emptied
        // this way.
        if (set.size() == 1)
            return;
        set.removeAll(document->guid);
        // A removed anchor is replaced by the last remaining sheet. With A, B, C selected and B as
        // anchor, Ctrl+click on B leaves A, C with C as anchor.
        if (!set.contains(anchor))
            anchor = set.last();
    } else {
        set.append(document->guid);
        anchor = document->guid;
    }
    // The hash is used as a set and has no order of its own; ordered_guids turns it back into a
    // list.
    QHash<QString, bool> ordered;
    for (const QString &guid : set)
        ordered.insert(guid, true);
    set_multi(ordered_guids(ordered), anchor);
}

void TkqGlobalSearchView::extend_multi(const TkqSearchDocument *document)
{
    const TkqStringArray set = selected_sheet_guids();
    const QString anchor = set.contains(m_anchor) ? m_anchor : set.value(set.size() - 1);
    int from = -1;
    int to = -1;
    for (int i = 0; i < int(m_results.size()); ++i) {
        if (m_results[i]->guid == anchor)
            from = i;
        if (m_results[i].get() == document)
            to = i;
    }
    // If either end is not among the results there is no range to take, so the click becomes a
    // plain selection.
    if (from < 0 || to < 0) {
        select_document(document);
        return;
    }
    QHash<QString, bool> ordered;
    for (const QString &guid : set)
        ordered.insert(guid, true);
    // The range is added to what was selected and may run either way. With the anchor at 4 and a
    // click on 2, sheets 2, 3 and 4 are added and a selected sheet 7 stays.
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        ordered.insert(m_results[i]->guid, true);
    // The anchor stays put, so the next Shift+click measures from the same sheet.
    set_multi(ordered_guids(ordered), anchor);
}

void TkqGlobalSearchView::select_all_sheets()
{
    if (!can_select_all())
        return;
    const TkqStringArray current = selected_sheet_guids();
    // Keeps the anchor if it is still selected, otherwise takes the first selected sheet.
    const QString anchor = current.contains(m_anchor) ? m_anchor : current.value(0);
    TkqStringArray all;
    for (const TkqSearchDocumentPtr &document : m_results)
        all.append(document->guid);
    set_multi(all, anchor);
}

// ---- Context menu ----------------------------------------------------------------------

void TkqGlobalSearchView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // A mouse request goes by the row under the pointer, not the selected one; off the rows,
    // row_at gives -1 and show_menu returns.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        show_menu(row_at(event->pos().x(), event->pos().y()), event->globalPos());
        return;
    }
    if (!hasFocus() || m_selected < 0 || m_selected >= m_rows.size())
        return;
    // Has to come before the position is worked out, because top_offset() changes with the
    // scrolling.
    scroll_to_row(m_selected);
    const TkqGlobalSearchRow &row = m_rows.at(m_selected);
    const int y = std::max(header_height(), row.top + row.inset - top_offset()) + scale(5);
    show_menu(m_selected, mapToGlobal(QPoint(scale(46), y)));
}

// exec runs its own event loop and returns when the menu closes, so the clean-up in show_menu
// happens afterwards.
void TkqGlobalSearchView::popup_menu_at(const QPoint &screen_pos)
{
    m_menu->exec(screen_pos);
}

void TkqGlobalSearchView::show_menu(int row, const QPoint &screen_pos)
{
    if (row < 0 || row >= m_rows.size() || busy())
        return;
    if (m_open_due != 0) {
        m_open_due = 0;
        open_row(m_selected);
        // Opening the waiting row may have changed the list, so the index is checked again before
        // use.
        if (row >= m_rows.size())
            return;
    }
    const TkqGlobalSearchRow target = m_rows.at(row);
    const TkqSearchDocument *document = target.document;
    const TkqStringArray selection = selected_sheet_guids();
    const bool in_selection = selection.contains(document->guid);
    // On a selected sheet the menu works on the whole selection, elsewhere on that sheet alone.
    // With A and B selected, A gives {A, B} and C gives {C}; the selection itself is not changed.
    m_menu_guids = in_selection ? selection : TkqStringArray{document->guid};
    m_menu_sheet = document->guid;
    m_menu_sentence = target.snippet >= 0;
    m_menu_at_top = target.snippet < 0;
    if (m_menu_sentence) {
        m_menu_ranges = document->snippets.at(target.snippet).source_ranges;
        m_menu_texts = document->snippets.at(target.snippet).source_texts;
    } else {
        m_menu_ranges = document->source_ranges;
        m_menu_texts = document->source_texts;
    }

    TkqDict folders;
    // After a failed query the map is emptied, so the checks below do not run on a half-filled
    // one.
    if (!library().sheet_folders(m_menu_guids, folders))
        folders.clear();
    bool all_valid = true;
    bool open_ok = true;
    for (const QString &guid : m_menu_guids) {
        const bool valid = is_valid_result(guid, folders);
        all_valid = all_valid && valid;
        // One sheet that fails any of these tests turns the open item off for the whole group.
        // Merging asks only for validity.
        if (!valid || library().is_guide_sheet(guid) || folders.value(guid) == QLatin1String("2"))
            open_ok = false;
    }
    m_menu_open->setEnabled(open_ok);
    // Revealing takes exactly one sheet and merging at least two, so the two items do not appear
    // together.
    m_menu_reveal->setVisible(m_menu_guids.size() == 1);
    m_menu_merge->setVisible(m_menu_guids.size() >= 2);
    m_menu_merge->setEnabled(all_valid);
    m_menu_separator->setVisible(true);
    m_menu_export->setVisible(true);

    // This pair marks the row the menu belongs to while it is open. A menu on a selection marks no
    // single row.
    if (in_selection) {
        m_menu_guid.clear();
        m_menu_start = -1;
    } else {
        m_menu_guid = document->guid;
        m_menu_start = (m_menu_sentence && !m_menu_ranges.isEmpty()) ? m_menu_ranges.first().start : -1;
    }
    // Paints at once, so the mark is on screen before the menu starts its own event loop.
    repaint();
    // The destructor runs however the function is left. It clears only the mark; the sheets,
    // ranges and texts stay for the menu's actions.
    struct GsiMenuFrameReset {
        TkqGlobalSearchView *view;
        ~GsiMenuFrameReset()
        {
            view->m_menu_guid.clear();
            view->update();
        }
    } reset{this};
    popup_menu_at(screen_pos);
}

// The library can change while the menu is open, so the sheets are checked again when an item is
// chosen. On failure the view is told through library_changed and the action is dropped.
bool TkqGlobalSearchView::validate_menu_sheets()
{
    TkqDict folders;
    bool ok = library().sheet_folders(m_menu_guids, folders);
    for (int i = 0; ok && i < m_menu_guids.size(); ++i)
        ok = is_valid_result(m_menu_guids[i], folders);
    if (!ok)
        library_changed();
    return ok;
}

void TkqGlobalSearchView::menu_open_in_window()
{
    // The validation stands last because it can set off library_changed; the cheap checks should
    // fail first.
    if (m_menu_guids.isEmpty() || !on_open_in_window || !validate_menu_sheets())
        return;
    // A place makes sense only for one sheet opened from a snippet. From a card or a group of
    // three, empty lists are passed.
    const bool with_place = m_menu_guids.size() == 1 && m_menu_sentence;
    on_open_in_window(m_menu_guids,
                      with_place ? m_menu_ranges : QList<TkqSearchRange>(),
                      with_place ? m_menu_texts : QStringList());
}

void TkqGlobalSearchView::menu_reveal()
{
    // Revealing uses the sheet that was clicked, not the group.
    if (m_menu_sheet.isEmpty() || busy() || !on_reveal || !validate_menu_sheets())
        return;
    on_reveal(m_menu_sheet, m_menu_ranges, m_menu_texts, m_menu_at_top);
}

void TkqGlobalSearchView::menu_export(const QString &format)
{
    if (m_menu_guids.isEmpty() || !on_export || !validate_menu_sheets())
        return;
    on_export(m_menu_guids, format);
}

void TkqGlobalSearchView::menu_merge()
{
    if (m_menu_guids.size() < 2 || busy() || !on_merge || !validate_menu_sheets())
        return;
    on_merge(m_menu_guids);
}
