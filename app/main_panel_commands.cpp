// The main panel's commands for the menus and keys: each goes to the pane
// that does it (sheets and folders to the library, text and markup to the
// editor, the clipboard to whichever of them holds the focus), and the
// panel keeps the main menus' items current.

#include "app/main_panel.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/text_segmentation.h"
#include "core/user_mgr.h"
#include "editor_views/editor_form.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "ui/base_view.h"
#include "ui/menu_bar.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtGui/QImageReader>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace {

// Looks the key up at the moment of the call, so a caption set from it stays in the language of
// that moment until something sets it again, as relabel_tag_items does for the tag items.
QString mpc_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Takes a null item and does nothing. Bound items are QPointers that turn null when the window's
// menus go first, and a position past the end of a menu binds null as well, so callers pass items
// on without testing them.
void mpc_enable(QAction *item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

// Reads a state back from the item itself, so one item can follow another that was set just
// before. A missing item counts as disabled, which also turns off whatever follows it.
bool mpc_enabled(const QAction *item)
{
    return item && item->isEnabled();
}

// Holds the library pane's menu update open for one scope, so that it is
// ended on every path.
class MpcMenuUpdate
{
public:
    // The view may be null; then both ends do nothing. Scopes nest: menubar_menu_click holds one
    // while update_sheet_menu opens its own, so begin and end must stay paired inside the view.
    explicit MpcMenuUpdate(TkqLibraryView *view) : m_view(view)
    {
        if (m_view)
            m_view->begin_menu_update();
    }
    ~MpcMenuUpdate()
    {
        if (m_view)
            m_view->end_menu_update();
    }
    // Copying is barred because a copy would end the same update a second time.
    MpcMenuUpdate(const MpcMenuUpdate &) = delete;
    MpcMenuUpdate &operator=(const MpcMenuUpdate &) = delete;

private:
    TkqLibraryView *m_view;
};

// The views' dialog flag for as long as a dialog shows.
class MpcShowingDialog
{
public:
    // Raised and lowered by scope, so leaving early or by an exception still lowers the flag.
    MpcShowingDialog() { TkqBaseView::begin_showing_dlg(); }
    ~MpcShowingDialog() { TkqBaseView::end_showing_dlg(); }
    MpcShowingDialog(const MpcShowingDialog &) = delete;
    MpcShowingDialog &operator=(const MpcShowingDialog &) = delete;
};

// Every format the image reader knows, plus WebP, as one picture filter,
// then WebP alone.
QString mpc_picture_filter()
{
    // With formats "PNG" and "jpg" the first filter holds "*.png *.jpg *.webp". Lower-casing comes
    // before the duplicates are removed, or two spellings of one format would both stay.
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    // Added without asking whether the reader listed it; removeDuplicates then drops the second
    // entry when it did.
    patterns << QStringLiteral("*.webp");
    patterns.removeDuplicates();
    // Both values go in through one arg call, so a percent sign in the translated caption is not
    // taken for a placeholder by a second pass.
    return QStringLiteral("%1 (%2);;WebP (*.webp)").arg(mpc_text("menu_insertimg"), patterns.join(QLatin1Char(' ')));
}

// Counted in UTF-16 units, as QString::size counts them, so a character outside the basic plane
// uses up two.
constexpr int kMpcTitleChars = 10;

} // namespace

// ---- Binding the menus ------------------------------------------------------------

void TkqMainPanel::set_menu(const QList<QMenu *> &menus, const QStringList &menu_captions)
{
    // Must come before any position is read. On a second binding of the same File menu the old tag
    // items would still stand at 19 to 21, and the action expected at 20 would be found at 23.
    free_tag_items();
    set_main_menus(menus, menu_captions);

    // Positions count separators too, as the window built the menus.
    auto at = [&menus](int menu, int pos) -> QAction * {
        // QList::value gives null for an index out of range, so a missing menu or a short one
        // yields a null item here instead of a failed access.
        QMenu *m = menus.value(menu);
        return m ? m->actions().value(pos) : nullptr;
    };
    // The File positions are those of the menu as handed in, before the panel's three tag items go
    // in at 19. Everything from here to 34 has to be bound before that insertion, or the later
    // items would be off by three.
    m_menu_newmindmap = at(kMenuFile, 4);
    m_menu_openmindmap = at(kMenuFile, 5);
    m_menu_lock_group = at(kMenuFile, 7);
    m_menu_group_overview = at(kMenuFile, 8);
    m_menu_group_export = at(kMenuFile, 10);
    m_menu_prev_sheet = at(kMenuFile, 12);
    m_menu_next_sheet = at(kMenuFile, 13);
    m_menu_fav = at(kMenuFile, 15);
    m_menu_unfav = at(kMenuFile, 16);
    m_menu_pin = at(kMenuFile, 17);
    m_menu_unpin = at(kMenuFile, 18);
    m_menu_open_sheet = at(kMenuFile, 20);
    m_menu_duplicate_sheet = at(kMenuFile, 21);
    m_menu_desktop_shortcut = at(kMenuFile, 23);
    m_menu_sheet_info = at(kMenuFile, 25);
    m_menu_history = at(kMenuFile, 26);
    m_menu_merge_sheets = at(kMenuFile, 28);
    m_menu_trash_sheet = at(kMenuFile, 30);
    m_menu_export = at(kMenuFile, 33);
    m_menu_publishing = at(kMenuFile, 34);

    m_menu_undo = at(kMenuEdit, 0);
    m_menu_redo = at(kMenuEdit, 1);
    m_menu_cut = at(kMenuEdit, 3);
    m_menu_copy = at(kMenuEdit, 4);
    m_menu_paste = at(kMenuEdit, 5);
    m_menu_paste_text = at(kMenuEdit, 6);
    m_menu_delete = at(kMenuEdit, 7);
    m_menu_selall = at(kMenuEdit, 8);
    m_menu_inclistlevel = at(kMenuEdit, 10);
    m_menu_declistlevel = at(kMenuEdit, 11);
    m_menu_insert = at(kMenuEdit, 13);
    // The insert items live one level down, in the submenu of Edit's item 13. Without that item or
    // its submenu, sub gives null for each of them.
    QMenu *insert = m_menu_insert ? m_menu_insert->menu() : nullptr;
    auto sub = [insert](int pos) -> QAction * { return insert ? insert->actions().value(pos) : nullptr; };
    m_menu_insert_img = sub(0);
    m_menu_insert_lnk = sub(1);
    m_menu_insert_tbl = sub(2);
    m_menu_insert_footnote = sub(3);
    m_menu_insert_date = sub(4);
    m_menu_format = at(kMenuEdit, 15);
    m_menu_foldlist = at(kMenuEdit, 17);
    m_menu_find = at(kMenuEdit, 21);
    m_menu_findnext = at(kMenuEdit, 22);
    m_menu_replace = at(kMenuEdit, 23);
    m_menu_navigation = at(kMenuEdit, 25);
    m_menu_checkspelling = at(kMenuEdit, 27);
    m_menu_showspelling = at(kMenuEdit, 28);

    m_ai_menu = menus.value(kMenuAI);

    m_menu_clearmarkup = at(kMenuMarkup, 0);
    // Pointers to the members let the loop fill them in. Heading n sits at position n + 1: i = 0
    // binds heading 1 at 2, i = 5 binds heading 6 at 7, and the divider follows at 8.
    QPointer<QAction> *headings[] = {
        &m_menu_heading1, &m_menu_heading2, &m_menu_heading3, &m_menu_heading4, &m_menu_heading5, &m_menu_heading6};
    for (int i = 0; i < 6; ++i)
        *headings[i] = at(kMenuMarkup, 2 + i);
    m_menu_divider = at(kMenuMarkup, 8);
    m_menu_strong = at(kMenuMarkup, 10);
    m_menu_emphasis = at(kMenuMarkup, 11);
    m_menu_marked = at(kMenuMarkup, 12);
    m_menu_markupdelete = at(kMenuMarkup, 13);
    m_menu_ulist = at(kMenuMarkup, 15);
    m_menu_olist = at(kMenuMarkup, 16);
    m_menu_quote = at(kMenuMarkup, 17);
    m_menu_comment = at(kMenuMarkup, 19);
    m_menu_commentblock = at(kMenuMarkup, 20);
    m_menu_code = at(kMenuMarkup, 22);
    m_menu_codeblock = at(kMenuMarkup, 23);

    m_menu_hidelib = at(kMenuView, 0);
    m_menu_hideaichat = at(kMenuView, 1);
    m_help_menu = menus.value(kMenuHelp);

    // The window's layouts as the positions above expect them.
    Q_ASSERT(menus.size() == 6);
    // The sizes are the highest position used plus one: 34 in File, 28 in Edit and 23 in Markup.
    // Q_ASSERT drops out of release builds, where a short menu just leaves its last items null.
    Q_ASSERT(!menus.value(kMenuFile) || menus.value(kMenuFile)->actions().size() >= 35);
    Q_ASSERT(!menus.value(kMenuEdit) || menus.value(kMenuEdit)->actions().size() >= 29);
    Q_ASSERT(!menus.value(kMenuMarkup) || menus.value(kMenuMarkup)->actions().size() >= 24);
    Q_ASSERT(!m_menu_insert || m_menu_insert->menu());
    // The last bound item of each long menu must not be a separator. This catches a menu that got
    // an entry more or less further up, which the size checks alone can let through.
    Q_ASSERT(!m_menu_publishing || !m_menu_publishing->isSeparator());
    Q_ASSERT(!m_menu_codeblock || !m_menu_codeblock->isSeparator());
    Q_ASSERT(!m_menu_showspelling || !m_menu_showspelling->isSeparator());

    if (m_menu_lock_group)
        m_menu_lock_group->setProperty("imageIndex", -101);
    if (m_menu_fav)
        m_menu_fav->setProperty("imageIndex", -102);
    if (m_menu_pin)
        m_menu_pin->setProperty("imageIndex", -103);

    if (QMenu *file = menus.value(kMenuFile)) {
        // Inserted before whatever stands at 19, in order, so they end up at 19, 20 and 21.
        QAction *before = file->actions().value(19);
        // With fewer than 20 actions in the menu there is no action to insert before, and
        // insertAction then appends. The file menu owns the new separator, while the panel keeps a
        // watched pointer so that free_tag_items can remove it again.
        auto *separator = new QAction(file);
        menu_utils().init_menuitem(separator, QStringLiteral("-"));
        file->insertAction(before, separator);
        m_menu_tags_sep = separator;

        // The item shown in File is the submenu's own menuAction and belongs to that submenu. That
        // is why free_tag_items deletes the menu and not just the action. The entries are left to
        // fill_tags_menu, which runs when File drops down.
        auto *tags_menu = new QMenu(file);
        QAction *tags_item = tags_menu->menuAction();
        file->insertAction(before, tags_item);
        menu_utils().init_menuitem(tags_item, mpc_text("tag_add") + QStringLiteral("..."));
        menu_utils().init_menuitem(tags_item);
        m_menu_tags = tags_item;

        auto *clear = new QAction(file);
        menu_utils().init_menuitem(clear, mpc_text("tag_clear_all"));
        file->insertAction(before, clear);
        // The panel is the context object of the connection, so the lambda is disconnected when
        // the panel is destroyed, even if the menu outlives it.
        connect(clear, &QAction::triggered, this, [this] { clear_tags_click(); });
        m_menu_clear_tags = clear;
    }

    // The first states are set once everything is bound and the tag items exist, since
    // update_sheet_menu enables those too. Called earlier, the updates would find null items and
    // skip them.
    update_sheet_menu();
    update_edit_menu();
    update_find_next_menu();
    update_markup_menu();
    update_library_menu_item();
    update_aichat_menu_item();
    update_checkspelling();

    // The editor view fills these two menus itself, so it has to receive them before
    // update_ai_menu below asks it to bring the AI menu up to date.
    if (m_editorview) {
        m_editorview->set_navigation_menu_item(m_menu_navigation ? m_menu_navigation->menu() : nullptr);
        m_editorview->set_main_ai_menu(m_ai_menu);
    }
    update_ai_menu();
}

void TkqMainPanel::set_editor_menu(QMenu *menu, QMenu *spellingcheck_menu, QMenu *image_menu, QMenu *link_menu,
                                   QMenu *footnote_menu, QMenu *table_menu, QMenu *aiconfirm_menu)
{
    if (m_editorview)
        m_editorview->set_editor_menu(
            menu, spellingcheck_menu, image_menu, link_menu, footnote_menu, table_menu, aiconfirm_menu, true);
}

void TkqMainPanel::set_groups_menu(QMenu *menu)
{
    if (m_libview)
        m_libview->set_groups_menu(menu);
}

void TkqMainPanel::set_sheets_menu(QMenu *menu)
{
    if (m_libview)
        m_libview->set_sheets_menu(menu);
}

// Works on the first binding too, when all three pointers are null, since deleting null does
// nothing. Deleting an action also takes it out of the File menu, which puts the positions back as
// the window built them.
void TkqMainPanel::free_tag_items()
{
    delete m_menu_tags_sep.data();
    if (m_menu_tags)
        delete m_menu_tags->menu();
    // Usually null by now: the action went with its menu in the step above and the QPointer
    // noticed. The delete still matters when the action has no menu.
    delete m_menu_tags.data();
    delete m_menu_clear_tags.data();
}

// Repeats the captions set_menu gave the two items with text. The separator has none, and the tag
// entries inside the submenu get theirs anew each time File opens.
void TkqMainPanel::relabel_tag_items()
{
    if (m_menu_tags)
        m_menu_tags->setText(mpc_text("tag_add") + QStringLiteral("..."));
    if (m_menu_clear_tags)
        m_menu_clear_tags->setText(mpc_text("tag_clear_all"));
}

// ---- Library pane -----------------------------------------------------------------

// clang-format off
void TkqMainPanel::new_external_folder() { if (m_libview) m_libview->new_external_folder(); }
// Here and in the lines below, a command is dropped without a word when there is no library pane.
// The call does not show a hidden pane; commands that need it in sight go through
// show_hidden_libview_now.
void TkqMainPanel::group_overview() { if (m_libview) m_libview->group_overview(); }
void TkqMainPanel::prev_sheet() { if (m_libview) m_libview->prev_sheet(); }
void TkqMainPanel::next_sheet() { if (m_libview) m_libview->next_sheet(); }
void TkqMainPanel::fav() { if (m_libview) m_libview->fav(); }
void TkqMainPanel::unfav() { if (m_libview) m_libview->unfav(); }
void TkqMainPanel::pin() { if (m_libview) m_libview->pin(); }
void TkqMainPanel::unpin() { if (m_libview) m_libview->unpin(); }
void TkqMainPanel::duplicate_sheet() { if (m_libview) m_libview->duplicate_sheet(); }
void TkqMainPanel::create_desktop_shortcuts() { if (m_libview) m_libview->create_desktop_shortcuts(); }
void TkqMainPanel::merge_sheets() { if (m_libview) m_libview->merge_sheets(); }
void TkqMainPanel::open_sheet_in_window() { if (m_libview) m_libview->open_sheet_in_window(); }
void TkqMainPanel::sheet_info() { if (m_libview) m_libview->sheet_info(); }
void TkqMainPanel::history() { if (m_libview) m_libview->history(); }
void TkqMainPanel::import_nivra() { if (m_libview) m_libview->import_nivra(); }
void TkqMainPanel::import_md() { if (m_libview) m_libview->import_md(); }
void TkqMainPanel::import_txt() { if (m_libview) m_libview->import_txt(); }
void TkqMainPanel::close_search() { if (m_libview) m_libview->close_search(); }
void TkqMainPanel::escape() { if (m_libview) m_libview->escape(); }
void TkqMainPanel::clear_groups_and_sheets() { if (m_libview) m_libview->clear_groups_and_sheets(); }
void TkqMainPanel::reload_external_folders() { if (m_libview) m_libview->reload_external_folders(); }
void TkqMainPanel::sync_ok() { if (m_libview) m_libview->sync_ok(); }
void TkqMainPanel::sync_err() { if (m_libview) m_libview->sync_err(); }
void TkqMainPanel::uploading_start() { if (m_libview) m_libview->uploading_start(); }
void TkqMainPanel::uploading_end() { if (m_libview) m_libview->uploading_end(); }
void TkqMainPanel::downloading_start() { if (m_libview) m_libview->downloading_start(); }
void TkqMainPanel::downloading_end() { if (m_libview) m_libview->downloading_end(); }
void TkqMainPanel::del_sheet() { if (m_libview) m_libview->del_sheet(); }
void TkqMainPanel::export_sheets(const QString &format) { if (m_libview) m_libview->export_sheets(format); }
void TkqMainPanel::export_groups(const QString &format) { if (m_libview) m_libview->export_groups(format); }
void TkqMainPanel::publishing() { if (m_libview) m_libview->publishing(); }
void TkqMainPanel::statistics() { if (m_libview) m_libview->statistics(); }
void TkqMainPanel::start_loading_sheets() { if (m_libview) m_libview->start_loading_sheets(); }
void TkqMainPanel::end_loading_sheets() { if (m_libview) m_libview->end_loading_sheets(); }
void TkqMainPanel::check_for_openfiles(const QString &filenames) { if (m_libview) m_libview->check_for_openfiles(filenames); }
void TkqMainPanel::reload_groups(bool reload_sheets) { if (m_libview) m_libview->reload_groups(reload_sheets); }
void TkqMainPanel::resort_sheets(bool visible_sel) { if (m_libview) m_libview->resort_sheets(visible_sel); }
void TkqMainPanel::refresh_sheet_tags(bool reload_relations) { if (m_libview) m_libview->refresh_sheet_tags(reload_relations); }
// clang-format on

// These need the folder tree in sight: a hidden library pane shows at once.
void TkqMainPanel::show_hidden_libview_now()
{
    // isHidden asks whether the pane itself was hidden, not whether it can be seen, so a minimised
    // window does not count. The pane is shown without a slide because the caller goes on to use
    // it in the very next step.
    if (m_libview && m_libview->isHidden())
        show_libview(false);
}

void TkqMainPanel::new_group()
{
    if (!m_libview)
        return;
    show_hidden_libview_now();
    m_libview->new_group();
}

void TkqMainPanel::lock_group()
{
    // Without the pane the command ends here, before anything is shown; the same test opens each
    // of the commands in this group.
    if (!m_libview)
        return;
    show_hidden_libview_now();
    m_libview->lock_group();
}

void TkqMainPanel::search()
{
    if (!m_libview)
        return;
    show_hidden_libview_now();
    m_libview->search();
}

// The guide is a folder of the library: with the pane hidden the editor
// would be left with no sheet of it picked.
void TkqMainPanel::show_intro()
{
    if (!m_libview)
        return;
    show_hidden_libview_now();
    m_libview->show_intro();
}

bool TkqMainPanel::unlock_groups_for_open_sheet(const QStringList &group_guids)
{
    // No library pane means nothing could be unlocked, and the caller is told so with false.
    if (!m_libview)
        return false;
    show_hidden_libview_now();
    return m_libview->unlock_groups_for_open_sheet(group_guids);
}

bool TkqMainPanel::process_key_press(int key)
{
    // False without a library pane as well as when the pane does not take the key, so the caller
    // cannot tell the two apart.
    return m_libview && m_libview->process_key_press(key);
}

void TkqMainPanel::reload_sheets(const QString &select_sheets, bool for_search, bool focus_editor, bool keep_pos,
                                 bool animation, bool keep_focus)
{
    if (!m_libview)
        return;
    // The list is reloaded before the editor is told, and both get the same selection string.
    // Turning the two around would finish a search navigation against the list as it was before
    // the reload.
    m_libview->reload_sheets(select_sheets, for_search, focus_editor, keep_pos, animation, keep_focus);
    if (m_editorview)
        m_editorview->finish_search_navigation(select_sheets);
}

void TkqMainPanel::refresh_sheet(const QString &guid, bool lib_only, bool focus_editor)
{
    // Without a library pane the editor is not refreshed either, whatever lib_only says.
    if (!m_libview)
        return;
    m_libview->refresh_sheet(guid);
    // With lib_only the open text stays untouched and focus_editor has no effect, as it is handed
    // to the editor view alone.
    if (!lib_only && m_editorview)
        m_editorview->refresh_sheet(guid, focus_editor);
}

void TkqMainPanel::update_statistics()
{
    if (!m_libview)
        return;
    // The library goes first and the chat pane second. Without a library pane the chat pane's
    // figures are not updated either.
    m_libview->update_statistics();
    if (m_aichatview)
        m_aichatview->update_statistics();
}

void TkqMainPanel::selected_sheets()
{
    if (!m_editorview)
        return;
    // The editor view takes up the new selection before the File items are worked out. Without an
    // editor view the items keep their old state until the menu is opened, which updates them
    // again.
    m_editorview->selected_sheets();
    update_sheet_menu();
}

// ---- Editor view ------------------------------------------------------------------

// clang-format off
void TkqMainPanel::clear_markup() { if (m_editorview) m_editorview->clear_markup(); }
// Markup and insert commands go to the editor view wherever the focus is, unlike undo or the
// clipboard commands, which run_focused sends to the focused pane.
void TkqMainPanel::divider() { if (m_editorview) m_editorview->divider(); }
void TkqMainPanel::strong() { if (m_editorview) m_editorview->strong(); }
void TkqMainPanel::emphasis() { if (m_editorview) m_editorview->emphasis(); }
void TkqMainPanel::marked() { if (m_editorview) m_editorview->marked(); }
void TkqMainPanel::markup_delete() { if (m_editorview) m_editorview->markup_delete(); }
void TkqMainPanel::markup_escape() { if (m_editorview) m_editorview->markup_escape(); }
void TkqMainPanel::ulist() { if (m_editorview) m_editorview->ulist(); }
void TkqMainPanel::olist() { if (m_editorview) m_editorview->olist(); }
void TkqMainPanel::quoteblock() { if (m_editorview) m_editorview->quoteblock(); }
void TkqMainPanel::comment() { if (m_editorview) m_editorview->comment(); }
void TkqMainPanel::commentblock() { if (m_editorview) m_editorview->commentblock(); }
void TkqMainPanel::code() { if (m_editorview) m_editorview->code(); }
void TkqMainPanel::codeblock() { if (m_editorview) m_editorview->codeblock(); }
void TkqMainPanel::heading(int level) { if (m_editorview) m_editorview->heading(level); }
void TkqMainPanel::inc_list_level() { if (m_editorview) m_editorview->inc_list_level(); }
void TkqMainPanel::dec_list_level() { if (m_editorview) m_editorview->dec_list_level(); }
void TkqMainPanel::insert_date() { if (m_editorview) m_editorview->insert_date(); }
void TkqMainPanel::insert_footnote() { if (m_editorview) m_editorview->insert_footnote(); }
void TkqMainPanel::insert_link() { if (m_editorview) m_editorview->insert_link(); }
void TkqMainPanel::insert_table() { if (m_editorview) m_editorview->insert_table(); }
void TkqMainPanel::find_next() { if (m_editorview) m_editorview->find_next(); }
// The map's window opens from a queued call: keys typed from the command
// on wait for it (open_mindmap below hands them on).
void TkqMainPanel::new_mindmap()
{
    if (!m_editorview)
        return;
    // Asked before the hold is taken: when the view cannot make a map no window will come, and
    // keys held for one would have nothing to go to. The hold comes before the view is called, so
    // no key slips in between.
    if (can_newmindmap())
        type_ahead().hold_for_window(window());
    m_editorview->new_mindmap();
}
void TkqMainPanel::open_mindmap()
{
    if (!m_editorview)
        return;
    // The same order as in new_mindmap, but with the test for opening a map that is already there.
    if (can_mindmap())
        type_ahead().hold_for_window(window());
    m_editorview->open_mindmap();
}
void TkqMainPanel::show_mindmapbtn() { if (m_editorview) m_editorview->show_mindmapbtn(); }
void TkqMainPanel::show_tablebtn() { if (m_editorview) m_editorview->show_tablebtn(); }
void TkqMainPanel::update_typewriter_mode() { if (m_editorview) m_editorview->update_typewriter_mode(); }
void TkqMainPanel::option_font_changed() { if (m_editorview) m_editorview->option_font_changed(); }
void TkqMainPanel::ai_keep() { if (m_editorview) m_editorview->ai_keep(); }
void TkqMainPanel::ai_discard() { if (m_editorview) m_editorview->ai_discard(); }
void TkqMainPanel::ai_edit() { if (m_editorview) m_editorview->ai_edit(); }
void TkqMainPanel::paste_text() { if (m_editorview) m_editorview->paste_text(); }
void TkqMainPanel::switch_fold_list() { if (m_editorview) m_editorview->switch_fold_list(); }
void TkqMainPanel::show_spelling() { if (m_editorview) m_editorview->show_spelling(); }
void TkqMainPanel::close_insight() { if (m_editorview) m_editorview->close_insight(); }
void TkqMainPanel::display_changed() { if (m_editorview) m_editorview->display_changed(); }
void TkqMainPanel::load_spelling_dict(const QString &dicts) { if (m_editorview) m_editorview->load_spelling_dict(dicts); }
void TkqMainPanel::username_changed() { if (m_editorview) m_editorview->user_info_changed(); }
void TkqMainPanel::attachment_ready(const QString &key) { if (m_editorview) m_editorview->attachment_ready(key); }
void TkqMainPanel::attachment_not_exists(const QString &key) { if (m_editorview) m_editorview->attachment_not_exists(key); }
void TkqMainPanel::attachment_uploaded(const QString &key) { if (m_editorview) m_editorview->attachment_uploaded(key); }
void TkqMainPanel::attachment_upload_temp_failed(const QString &key) { if (m_editorview) m_editorview->attachment_upload_temp_failed(key); }
void TkqMainPanel::attachment_uploading(const QString &key, int progress) { if (m_editorview) m_editorview->attachment_uploading(key, progress); }
// clang-format on

void TkqMainPanel::find()
{
    if (!m_editorview)
        return;
    hide_menubar();
    m_editorview->find();
}

void TkqMainPanel::replace()
{
    if (!m_editorview)
        return;
    hide_menubar();
    m_editorview->replace();
}

void TkqMainPanel::update_checkspelling()
{
    if (m_menu_checkspelling) {
        // The order matters: the item has to be checkable for a tick to show. setChecked emits
        // toggled and not triggered, so a handler bound to triggered does not run from this
        // refresh.
        m_menu_checkspelling->setCheckable(true);
        m_menu_checkspelling->setChecked(option().check_spelling());
    }
    if (m_editorview)
        m_editorview->update_checkspelling();
}

void TkqMainPanel::format()
{
    // The dialog comes first and the editor view is tested afterwards, since events are handled
    // while the dialog is open. A cancelled dialog returns false and the choices are not used.
    TkqEditorFormFormatChoice choice;
    if (!editor_form_run_format(window(), choice) || !m_editorview)
        return;
    m_editorview->format(choice.remove_spaces,
                         choice.remove_empty_lines,
                         choice.insert_empty_lines,
                         choice.insert_spaces,
                         choice.indent,
                         choice.fullwidth_punctuation);
}

void TkqMainPanel::insert_image()
{
    // Declared outside the inner scope so that the dialog and the dialog flag are both gone before
    // the images are inserted.
    QStringList files;
    {
        QFileDialog dialog(window(), mpc_text("menu_insertimg"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(mpc_picture_filter());
        // Made after the dialog, so it is destroyed first: the flag drops while the dialog object
        // still exists, but after it has finished running.
        MpcShowingDialog showing;
        files = editor_form_run_file_dialog(dialog);
    }
    // An empty list means the dialog was cancelled. Otherwise all the chosen files go to the
    // editor view in one call, in the order the dialog gave them.
    if (!files.isEmpty() && m_editorview)
        m_editorview->insert_images(files);
}

bool TkqMainPanel::editor_enabled() const
{
    return m_editorview && m_editorview->editor_enabled();
}

// ---- Both panes -------------------------------------------------------------------

void TkqMainPanel::app_activate()
{
    if (m_libview)
        m_libview->app_activate();
    if (m_editorview)
        m_editorview->app_activate();
}

void TkqMainPanel::form_activate()
{
    if (m_libview)
        m_libview->form_activate();
    if (m_editorview)
        m_editorview->form_activate();
}

// Both panes hear of it, with closing passed on unchanged. The menu bar is hidden even when
// neither pane exists.
void TkqMainPanel::app_deactivate(bool closing)
{
    if (m_libview)
        m_libview->app_deactivate(closing);
    if (m_editorview)
        m_editorview->app_deactivate(closing);
    hide_menubar();
}

void TkqMainPanel::form_deactivate()
{
    if (m_libview)
        m_libview->form_deactivate();
    if (m_editorview)
        m_editorview->form_deactivate();
    hide_menubar();
}

void TkqMainPanel::ask_ai()
{
    // Takes the same route as a feature asked for by the editor view through its delegate, so
    // whatever exec_ai refuses or starts holds for the menu command too.
    exec_ai(QStringLiteral("ask_ai"));
}

// ---- Following the focus ----------------------------------------------------------

TkqMainPanel::TkqFocusOwner TkqMainPanel::focus_owner() const
{
    // The order decides: a focused edit box in the library, then the chat input, then the editor
    // for everything else, including a focused sheet list or no focus at all. The first two
    // answers imply that their pane exists, and run_focused and ask_focused count on that.
    if (m_libview && m_libview->has_focused_edit())
        return TkqFocusOwner::LibraryEdit;
    if (m_aichatview && m_aichatview->input_focused())
        return TkqFocusOwner::ChatInput;
    return TkqFocusOwner::Editor;
}

// Takes one member function for each pane and calls at most one of them. All three must be given,
// so a new command that follows the focus needs a counterpart in each view.
void TkqMainPanel::run_focused(void (TkqLibraryView::*library)(), void (TkqAIChatView::*chat)(),
                               void (TkqEditorView::*editor)())
{
    switch (focus_owner()) {
    case TkqFocusOwner::LibraryEdit:
        (m_libview->*library)();
        break;
    case TkqFocusOwner::ChatInput:
        (m_aichatview->*chat)();
        break;
    case TkqFocusOwner::Editor:
        // Editor is also the answer when nothing else has the focus, so unlike the other two it
        // says nothing about the pane existing, and the pointer is tested here.
        if (m_editorview)
            (m_editorview->*editor)();
        break;
    }
}

// The question that goes with run_focused, routed by the same focus_owner. A menu item is thus
// enabled by the pane that would carry out its command.
bool TkqMainPanel::ask_focused(bool (TkqLibraryView::*library)() const, bool (TkqAIChatView::*chat)() const,
                               bool (TkqEditorView::*editor)() const) const
{
    switch (focus_owner()) {
    case TkqFocusOwner::LibraryEdit:
        return (m_libview->*library)();
    case TkqFocusOwner::ChatInput:
        return (m_aichatview->*chat)();
    case TkqFocusOwner::Editor:
        break;
    }
    return m_editorview && (m_editorview->*editor)();
}

// The editor view itself sends these to a find field that holds the focus.
void TkqMainPanel::undo()
{
    run_focused(&TkqLibraryView::undo, &TkqAIChatView::undo, &TkqEditorView::undo);
}

// Mind-map windows arrive here and in undo as well, through mindmap_form_redo and
// mindmap_form_undo, so their steps are taken by whichever pane focus_owner names.
void TkqMainPanel::redo()
{
    run_focused(&TkqLibraryView::redo, &TkqAIChatView::redo, &TkqEditorView::redo);
}

void TkqMainPanel::cut()
{
    run_focused(&TkqLibraryView::cut, &TkqAIChatView::cut, &TkqEditorView::cut);
}

void TkqMainPanel::copy()
{
    run_focused(&TkqLibraryView::copy, &TkqAIChatView::copy, &TkqEditorView::copy);
}

void TkqMainPanel::paste()
{
    run_focused(&TkqLibraryView::paste, &TkqAIChatView::paste, &TkqEditorView::paste);
}

void TkqMainPanel::del()
{
    run_focused(&TkqLibraryView::del, &TkqAIChatView::delete_sel, &TkqEditorView::del);
}

bool TkqMainPanel::can_undo() const
{
    return ask_focused(&TkqLibraryView::can_undo, &TkqAIChatView::can_undo, &TkqEditorView::can_undo);
}

bool TkqMainPanel::can_redo() const
{
    return ask_focused(&TkqLibraryView::can_redo, &TkqAIChatView::can_redo, &TkqEditorView::can_redo);
}

bool TkqMainPanel::can_copy() const
{
    return ask_focused(&TkqLibraryView::can_copy, &TkqAIChatView::can_copy, &TkqEditorView::can_copy);
}

bool TkqMainPanel::can_paste() const
{
    return ask_focused(&TkqLibraryView::can_paste, &TkqAIChatView::can_paste, &TkqEditorView::can_paste);
}

// In a one-line box there is something to delete exactly when there is a
// selection to copy.
bool TkqMainPanel::can_del() const
{
    return ask_focused(&TkqLibraryView::can_copy, &TkqAIChatView::can_copy, &TkqEditorView::can_del);
}

void TkqMainPanel::select_all()
{
    // Finer than focus_owner, since a focused result list or sheet list has a selection of its
    // own. update_edit_menu tests these library cases too when it enables the item, so a new case
    // here needs its match there.
    if (m_libview && m_libview->has_focused_edit())
        m_libview->sel_all();
    else if (m_libview && m_libview->search_results_focused())
        m_libview->select_all_search_results();
    else if (m_libview && m_libview->sheet_list_focused())
        m_libview->sel_all_sheets();
    else if (m_aichatview && m_aichatview->input_focused())
        m_aichatview->sel_all();
    else if (m_editorview)
        m_editorview->select_all();
}

// ---- Menu state queries -----------------------------------------------------------

// clang-format off
bool TkqMainPanel::has_seleted_sheet() const { return m_libview && m_libview->has_seleted_sheet(); }
// These queries give false without their pane, and && keeps the null pointer from being used. The
// menu updates below can therefore call them at any time.
bool TkqMainPanel::can_trash_sheet() const { return m_libview && m_libview->can_trash_sheet(); }
bool TkqMainPanel::can_open_sheet() const { return m_libview && m_libview->can_open_sheet(); }
bool TkqMainPanel::can_duplicate_sheet() const { return m_libview && m_libview->can_duplicate_sheet(); }
bool TkqMainPanel::can_create_desktop_shortcuts() const { return m_libview && m_libview->can_create_desktop_shortcuts(); }
bool TkqMainPanel::can_sheet_info() const { return m_libview && m_libview->can_sheet_info(); }
bool TkqMainPanel::can_history() const { return m_libview && m_libview->can_history(); }
bool TkqMainPanel::can_merge_sheets() const { return m_libview && m_libview->can_merge_sheets(); }
bool TkqMainPanel::can_fav() const { return m_libview && m_libview->can_fav(); }
bool TkqMainPanel::can_unfav() const { return m_libview && m_libview->can_unfav(); }
bool TkqMainPanel::can_pin() const { return m_libview && m_libview->can_pin(); }
bool TkqMainPanel::can_unpin() const { return m_libview && m_libview->can_unpin(); }
bool TkqMainPanel::can_inc_list_level() const { return m_editorview && m_editorview->can_inc_list_level(); }
bool TkqMainPanel::can_dec_list_level() const { return m_editorview && m_editorview->can_dec_list_level(); }
// folded is cleared first, so the caller gets a definite value even when there is no editor view
// to set it.
bool TkqMainPanel::can_fold_list(bool &folded) const { folded = false; return m_editorview && m_editorview->can_fold_list(folded); }
bool TkqMainPanel::can_mindmap() const { return m_editorview && m_editorview->can_mindmap(); }
bool TkqMainPanel::can_newmindmap() const { return m_editorview && m_editorview->can_newmindmap(); }
bool TkqMainPanel::can_find_next() const { return m_editorview && m_editorview->can_find_next(); }
bool TkqMainPanel::can_insert_img() const { return m_editorview && m_editorview->can_insert_img(); }
bool TkqMainPanel::can_format() const { return m_editorview && m_editorview->can_format(); }
// clang-format on

// ---- Messages ---------------------------------------------------------------------

bool TkqMainPanel::prepare_to_close()
{
    // With an editor view the save goes through the same step as leaving a sheet; without one the
    // sheet being edited is saved directly. A false result shows the error bar and is returned, so
    // the caller can keep the window open.
    const bool saved = m_editorview ? m_editorview->prepare_to_set_sheet() : sheets().save_editing_sheet();
    if (!saved)
        notification_bar(mpc_text("sheet_save_failed"), QStringLiteral("error"), QString(), QString(), 5000);
    return saved;
}

void TkqMainPanel::failed_saving_external_sheet()
{
    notification_bar(mpc_text("external_sheet_save_failed"), QStringLiteral("error"), QString(), QString(), 5000);
}

void TkqMainPanel::external_sheet_kept_beside(const QString &file, const QString &copy)
{
    // Long enough to read both names.
    notification_bar(mpc_text("external_sheet_kept_beside").arg(QFileInfo(file).fileName(), QFileInfo(copy).fileName()),
                     QStringLiteral("warn"),
                     QString(),
                     QString(),
                     20000);
}

void TkqMainPanel::external_sheet_moved_away(const QString &file, const QString &to, bool written)
{
    // Just the file names are shown, not the folders: "notes/plan.md" appears as "plan.md".
    const QString name = QFileInfo(file).fileName();
    QString text;
    // A new path means the file was renamed, and written is ignored then. With an empty path the
    // file is gone, and written picks which of the two messages about that is shown.
    if (!to.isEmpty())
        text = mpc_text("external_sheet_renamed").arg(name, QFileInfo(to).fileName());
    else
        text = mpc_text(written ? "external_sheet_deleted_written" : "external_sheet_deleted").arg(name);
    notification_bar(text, QStringLiteral("warn"), QString(), QString(), 20000);
}

void TkqMainPanel::sheet_guid_changed(const QString &old_guid, const QString &new_guid)
{
    // Passes both guids so that the view can recognise the sheet it holds under the old one and go
    // on with the new one.
    if (m_editorview)
        m_editorview->follow_sheet_guid(old_guid, new_guid);
}

QString TkqMainPanel::toobig_title(const QString &content)
{
    // A title of exactly 10 units is returned whole. One of 11 is cut to 10 at most and gets the
    // dots. When a surrogate pair sits at indexes 9 and 10 the cut falls at 9, so fewer than 10
    // units may remain.
    const QString title = TkqSheet::get_title_of_sheet_content(content);
    if (title.size() <= kMpcTitleChars)
        return title;
    // Never half a surrogate pair or half a cluster.
    return title.left(grapheme_boundary_before(title, kMpcTitleChars)) + QStringLiteral("...");
}

void TkqMainPanel::sheet_toobig(const QString &guid)
{
    // Read from the database, so the sheet need not be in the loaded list. If it is not found
    // there, no box is shown.
    const TkqSheetPtr sheet = db().get_single_sheet(guid);
    if (!sheet)
        return;
    TkqMsgBoxRequest request;
    request.prompt =
        QStringLiteral("[") + toobig_title(sheet->content()) + QStringLiteral("]\r\n\r\n") + mpc_text("sheet_toobig");
    request.caption = QStringLiteral("Nivra");
    request.type = TkqMsgDlgType::Warning;
    request.parent = window();
    request.buttons = MB_OK;
    request.button_captions = QStringList{mpc_text("btn_ok")};
    // msg_box_ex takes a variable for a check box; neither that nor the answer is read, since the
    // box has a single button.
    bool checked = false;
    msg_box_ex(request, checked);
}

// ---- The local document service ---------------------------------------------------

void TkqMainPanel::open_service_document(const QString &guid, const QString &group_guid)
{
    static const int kConflict = 409;
    // All refusals come before anything is changed, so a caller that gets the exception finds the
    // panel's selection and search as they were. Either pane missing counts as busy.
    if (!m_libview || !m_editorview || !m_libview->service_navigation_ready())
        throw EkqServiceError(QStringLiteral("busy"), kConflict);
    {
        // A sheet loaded for the check is only held here and goes with the scope.
        bool from_db = false;
        const TkqSheetPtr sheet = sheets().sheet_by_guid(guid, from_db, true);
        // The sheet must exist, the folder must exist, and the sheet must lie in that very folder.
        // A caller with an outdated folder guid is refused instead of being taken to the wrong
        // place.
        if (!sheet || !groups().get_group_by_guid(group_guid) || sheet->group() != group_guid)
            throw EkqServiceError(QStringLiteral("busy"), kConflict);
        // Asked after the folder is known to exist and before the content is looked at, so a
        // locked folder is reported as locked even when its sheet is not ready either.
        if (groups().group_in_real_locked(group_guid))
            throw EkqServiceError(QStringLiteral("folder_locked"), kConflict);
        if (!sheet->content_ready())
            throw EkqServiceError(QStringLiteral("not_ready"), kConflict);
    }
    // The last step that refuses, and the first that acts: the sheet now open has to be saved
    // before the editor moves on. On failure the search stays open and the selection unchanged.
    if (!m_editorview->prepare_to_set_sheet())
        throw EkqServiceError(QStringLiteral("save_failed"), kConflict);
    m_libview->close_global_search(nullptr);
    // The ranges and texts are empty because the sheet is opened as a whole, with no search hits
    // to go to.
    m_editorview->navigate_search_result(guid, {}, {}, false, true);
    // Folders of the library and external folders keep separate selections. Both are cleared, or
    // the target folder would be selected beside an old one.
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    // Looked up again: the save may have reloaded the tree.
    if (TkqGroup *group = groups().get_group_by_guid(group_guid)) {
        // Selection and current sheet are set on the group before the reload below, which rebuilds
        // from them. If the folder vanished during the save, both are skipped and the reload still
        // runs.
        group->set_selected(true);
        group->set_cur_sheet_guid(guid);
    }
    groups().reload_groups(true);
}

// ---- Menu state -------------------------------------------------------------------

void TkqMainPanel::update_edit_menu()
{
    // The first Edit item stands for the whole binding: while it is null the menu is not bound or
    // is already gone, and nothing is worked out or posted.
    if (!m_menu_undo)
        return;
    mpc_enable(m_menu_undo, can_undo());
    mpc_enable(m_menu_redo, can_redo());
    // Posted, not sent, so listeners hear of it after this update has returned. It goes out on
    // each call, whether or not a state changed.
    messages().post_message(MSG_EDIT_STATE_CHANGED);

    const bool copy = can_copy();
    const bool del = can_del();
    // Cutting is copying plus deleting and needs both. Text that can be copied but not deleted
    // gives copy = true and del = false: Copy stays on, Cut and Delete go off.
    mpc_enable(m_menu_cut, copy && del);
    mpc_enable(m_menu_copy, copy);
    mpc_enable(m_menu_paste, can_paste());
    // Asks the editor view whatever holds the focus, because paste_text goes there too.
    mpc_enable(m_menu_paste_text, m_editorview && m_editorview->can_paste());
    mpc_enable(m_menu_delete, del);
    mpc_enable(m_menu_inclistlevel, can_inc_list_level());
    mpc_enable(m_menu_declistlevel, can_dec_list_level());
    mpc_enable(m_menu_format, can_format());
    bool folded = false;
    const bool fold = can_fold_list(folded);
    mpc_enable(m_menu_foldlist, fold);

    // Insert follows the Paste item set above, by reading its state back, so this line has to stay
    // below that one.
    mpc_enable(m_menu_insert, mpc_enabled(m_menu_paste));
    mpc_enable(m_menu_insert_img, can_insert_img());
    const bool img = mpc_enabled(m_menu_insert_img);
    // The link, table, footnote and date items follow the image item and have no query of their
    // own. If the image item is missing, img is false and all four are turned off.
    for (QAction *item : {m_menu_insert_lnk, m_menu_insert_tbl, m_menu_insert_footnote, m_menu_insert_date})
        mpc_enable(item, img);

    // The caption offers unfolding just when the list can be folded and is folded now. When
    // folding is not possible the item reads as fold and is disabled.
    if (m_menu_foldlist)
        m_menu_foldlist->setText(mpc_text(fold && folded ? "menu_unfoldlist" : "menu_foldlist"));

    // Kept for the whole block: with the result list focused, Find and Replace are set apart from
    // Select All, and the shared step further down is skipped.
    const bool results = m_libview && m_libview->search_results_focused();
    bool selall = false;
    if (m_libview && m_libview->has_focused_edit()) {
        selall = true;
    } else if (m_libview && m_libview->sheet_list_focused()) {
        // Select All in the sheet list needs at least one sheet; an empty list turns it off, and
        // Find and Replace with it through the shared step below.
        selall = !sheets().get_sheet_list().isEmpty();
    } else if (results) {
        selall = m_libview->can_select_all_search_results();
        // Find and Replace depend on the editor here. If they followed selall, a result list with
        // nothing to select would turn them off although a sheet is open for editing.
        mpc_enable(m_menu_find, editor_enabled());
        mpc_enable(m_menu_replace, editor_enabled());
    } else {
        selall = editor_enabled();
    }
    mpc_enable(m_menu_selall, selall);
    // In the other cases Find and Replace take the same state as Select All, so with an edit box
    // of the library focused all three are on.
    if (!results) {
        mpc_enable(m_menu_find, selall);
        mpc_enable(m_menu_replace, selall);
    }

    mpc_enable(m_menu_showspelling, editor_enabled());
    // The two mind-map items stand in the File menu but depend on the text being edited, so they
    // are updated here. Opening File does not refresh them.
    mpc_enable(m_menu_openmindmap, can_mindmap());
    mpc_enable(m_menu_newmindmap, can_newmindmap());
}

void TkqMainPanel::update_markup_menu()
{
    if (!m_menu_clearmarkup)
        return;
    const bool enabled = editor_enabled();
    // One answer from the editor view serves the whole menu. A new markup item has to be added to
    // this list as well as bound in set_menu, or it keeps the state it was made with.
    for (QAction *item : {m_menu_clearmarkup,
                          m_menu_heading1,
                          m_menu_heading2,
                          m_menu_heading3,
                          m_menu_heading4,
                          m_menu_heading5,
                          m_menu_heading6,
                          m_menu_divider,
                          m_menu_strong,
                          m_menu_emphasis,
                          m_menu_marked,
                          m_menu_markupdelete,
                          m_menu_ulist,
                          m_menu_olist,
                          m_menu_quote,
                          m_menu_comment,
                          m_menu_commentblock,
                          m_menu_code,
                          m_menu_codeblock})
        mpc_enable(item, enabled);
}

void TkqMainPanel::update_sheet_menu()
{
    if (!m_menu_prev_sheet)
        return;
    // Many of the queries below ask the library pane about the same selection, and the update is
    // held open across them. The destructor ends it when the method returns.
    MpcMenuUpdate batch(m_libview);
    const bool selected = has_seleted_sheet();
    mpc_enable(m_menu_prev_sheet, selected);
    mpc_enable(m_menu_next_sheet, selected);
    mpc_enable(m_menu_trash_sheet, can_trash_sheet());
    mpc_enable(m_menu_export, selected);
    mpc_enable(m_menu_publishing, selected);

    mpc_enable(m_menu_open_sheet, can_open_sheet());
    mpc_enable(m_menu_duplicate_sheet, can_duplicate_sheet());
    mpc_enable(m_menu_desktop_shortcut, can_create_desktop_shortcuts());
    mpc_enable(m_menu_sheet_info, can_sheet_info());
    mpc_enable(m_menu_history, can_history());
    mpc_enable(m_menu_merge_sheets, can_merge_sheets());

    const bool taggable = m_libview && m_libview->can_tag_selected_sheets();
    mpc_enable(m_menu_tags, taggable);
    // The test of taggable comes first for a second reason: it is false without a library pane, so
    // the pointer is not used then.
    mpc_enable(m_menu_clear_tags, taggable && m_libview->selected_sheets_have_tags());

    // Of each pair only the item that applies shows.
    auto pair = [](QAction *on, QAction *off, bool can_off, bool can_on) {
        if (off)
            off->setVisible(can_off);
        // With can_off true the first item is hidden and its enabled state left alone. With
        // can_off and can_on both false it stays visible but greyed, so one item of the pair is in
        // the menu at any time.
        if (on) {
            on->setVisible(!can_off);
            if (!can_off)
                on->setEnabled(can_on);
        }
    };
    // Mind the order of the two answers: the one for undoing the mark comes first, as it decides
    // which item shows.
    pair(m_menu_fav, m_menu_unfav, can_unfav(), can_fav());
    pair(m_menu_pin, m_menu_unpin, can_unpin(), can_pin());
}

void TkqMainPanel::update_find_next_menu()
{
    // Kept apart from update_edit_menu, which does not touch this item, so a change in the search
    // alone can refresh it without working out the rest of the menu.
    mpc_enable(m_menu_findnext, can_find_next());
}

void TkqMainPanel::update_ai_menu()
{
    if (m_editorview)
        m_editorview->update_main_ai_menu();
}

void TkqMainPanel::update_library_menu_item()
{
    // While the pane slides, its hidden state does not yet tell how the slide will end, so caption
    // and button are left as they are. The method has to be called again once the slide's flags
    // are cleared.
    if (m_animating_hide_lib || m_animating_show_lib || !m_libview)
        return;
    // isHidden and not isVisible: a pane inside a window that is not on screen yet still counts as
    // shown and gets the caption for hiding it.
    const bool shown = !m_libview->isHidden();
    if (m_menu_hidelib)
        m_menu_hidelib->setText(mpc_text(shown ? "hide_library" : "show_library"));
    if (m_menubar)
        m_menubar->set_hide_button_left_hidden(!shown);
}

void TkqMainPanel::update_aichat_menu_item()
{
    // The chat pane's twin of update_library_menu_item, with the chat slide's own flags: a sliding
    // library pane does not hold this one up.
    if (m_animating_hide_chat || m_animating_show_chat || !m_aichatview)
        return;
    const bool shown = !m_aichatview->isHidden();
    if (m_menu_hideaichat)
        m_menu_hideaichat->setText(mpc_text(shown ? "hide_aichat" : "show_aichat"));
    if (m_menubar)
        m_menubar->set_hide_button_right_hidden(!shown);
}

void TkqMainPanel::fill_tags_menu()
{
    QMenu *menu = m_menu_tags ? m_menu_tags->menu() : nullptr;
    if (!menu)
        return;
    // The menu is rebuilt on each opening, so new, renamed and deleted tags and a changed
    // selection need no tracking. Clearing deletes the actions the menu made, and their
    // connections go with them.
    menu->clear();
    const QHash<QString, int> states = m_libview ? m_libview->selected_tag_states() : QHash<QString, int>();
    const auto &all = tags().get_tags();
    for (const auto &tag : all) {
        // A tag without an entry counts as 0 and gets a plain item. State 1 adds a mixed mark to
        // the hint, and state 2 gives the item a tick.
        const int state = states.value(tag->guid(), 0);
        QAction *item = menu->addAction(QString());
        menu_utils().init_menuitem(item, tag->title());
        // The status tip carries the data of the item: colour "#f00" and guid "ab12" give
        // "tag-color=#f00;tag-guid=ab12". tag_menu_item_click reads the guid back out of it, so
        // the key names must match those in tag_guid_from_hint.
        QString hint = QStringLiteral("tag-color=") + tag->color() + QStringLiteral(";tag-guid=") + tag->guid();
        if (state == 1)
            hint += QStringLiteral(";tag-mixed");
        item->setStatusTip(hint);
        if (state == 2) {
            // Items in the other states stay uncheckable. A click flips the tick by itself, but
            // the next opening builds the item again from the real state.
            item->setCheckable(true);
            item->setChecked(true);
        }
        connect(item, &QAction::triggered, this, [this, item] { tag_menu_item_click(item); });
    }
    // Without tags the menu holds the manage entry alone, with no separator above it.
    if (!all.empty())
        menu_utils().init_menuitem(menu->addAction(QString()), QStringLiteral("-"));
    QAction *manage = menu->addAction(QString());
    menu_utils().init_menuitem(manage, mpc_text("tag_manage_all") + QStringLiteral("..."));
    manage->setData(-1);
    connect(manage, &QAction::triggered, this, [this] { manage_tags_click(); });
}

void TkqMainPanel::menubar_menu_click(QMenu *menu)
{
    // Needed before the comparisons: m_menus.value gives null for a menu that is not there, and a
    // null argument would match it.
    if (!menu)
        return;
    if (menu == m_menus.value(kMenuEdit)) {
        // Without an editor view the Edit items keep their states, even those that depend on the
        // library pane.
        if (m_editorview) {
            update_edit_menu();
            m_editorview->update_navigation_menu();
        }
    } else if (menu == m_menus.value(kMenuFile)) {
        if (m_menu_lock_group) {
            // Without a folder password one is asked for first.
            const bool has_password = !user_mgr().lock_password_md5().isEmpty();
            m_menu_lock_group->setText(mpc_text("main_menu_lock_folder") +
                                       (has_password ? QString() : QStringLiteral("...")));
        }
        mpc_enable(m_menu_lock_group, m_libview && m_libview->can_lock_folder());
        mpc_enable(m_menu_group_overview, m_libview && m_libview->can_folder_overview());
        // Exporting a folder is possible when its overview is, so the state is read back from the
        // item set just above.
        mpc_enable(m_menu_group_export, mpc_enabled(m_menu_group_overview));
        // Holds the library's menu update open around both calls. update_sheet_menu would end its
        // own when it returns, before the tags are asked for.
        MpcMenuUpdate batch(m_libview);
        update_sheet_menu();
        fill_tags_menu();
    } else if (menu == m_menus.value(kMenuAI)) {
        if (m_editorview)
            m_editorview->update_main_ai_menu();
    }
}

void TkqMainPanel::tag_menu_item_click(QAction *item)
{
    if (!item || !m_libview)
        return;
    const QString guid = tag_guid_from_hint(item->statusTip());
    // The tag is looked up again because it may have been deleted after the menu was filled; its
    // item then does nothing.
    if (!guid.isEmpty() && tags().get_tag_by_guid(guid))
        m_libview->toggle_tag_for_selected_sheets(guid);
}

void TkqMainPanel::clear_tags_click()
{
    // Tag changes go to the library pane, which knows the selected sheets. The items are not
    // updated here; the next opening of File does that.
    if (m_libview)
        m_libview->clear_tags_from_selected_sheets();
}

void TkqMainPanel::manage_tags_click()
{
    if (m_libview)
        m_libview->manage_tags();
}

QString TkqMainPanel::tag_guid_from_hint(const QString &hint)
{
    static const QLatin1String kKey("tag-guid=");
    // In "tag-color=#f00;tag-guid=ab12;tag-mixed" the key is found at 15 and is 9 long, so start
    // is 24. The next ";" is at 28, and mid(24, 4) gives "ab12".
    const qsizetype at = hint.indexOf(kKey);
    if (at < 0)
        return {};
    const qsizetype start = at + kKey.size();
    const qsizetype end = hint.indexOf(QLatin1Char(';'), start);
    // Without a following ";" the guid runs to the end of the hint: a length of -1 makes mid take
    // the rest. A hint without the key gave an empty string above, which tag_menu_item_click
    // ignores.
    return hint.mid(start, end < 0 ? -1 : end - start);
}
