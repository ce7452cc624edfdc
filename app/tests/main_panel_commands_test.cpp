// The main panel's commands and menu state over the sample library in a
// real keyed database, with the real panes: routing by pane and by focus,
// the items' states, the tag submenu, the messages and the local service's
// opening of a sheet.

#include "ai/views/ai_chat_view.h"
#include "ai/views/ai_views_start.h"
#include "app/main_panel.h"
#include "app/tests/main_panel_fixture.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "editor/rv_editor.h"
#include "editor/spelling_dialog.h"
#include "editor_views/editor_form.h"
#include "editor_views/editor_view.h"
#include "editor_views/round_rect_tiny_editor.h"
#include "editor_views/tests/modal_driver.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/service_error.h"
#include "library/tags.h"
#include "library/tests/local_folder_fixture.h"
#include "library_views/global_search_view.h"
#include "library_views/groups_view.h"
#include "library_views/library_view.h"
#include "library_views/sheets_view.h"
#include "testing/fake_navi_shell.h"
#include "testing/menu_items.h"
#include "testing/recording_api_scheduler.h"
#include "testing/sample_library_builder.h"
#include "ui/base_view.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"
#include "ui/main_menu_tables.h"
#include "ui/menu_bar.h"
#include "ui/single_line_editor.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace main_panel_commands_test {

// The six main menus as the window builds them: named items where the
// panel binds one, separators elsewhere.
struct MenuSpec {
    // The number of positions, separators included, so it is larger than the number of named items
    // wherever the menu has gaps. The File menu has count 35 and names position 2 and then 4, so
    // position 3 comes out as a separator.
    int count;
    // Pairs of a position counted from zero and the name put there. A position at or beyond count
    // is never reached by the loop in make_menu, so count has to grow along with the last item.
    QList<QPair<int, const char *>> items;
};

// Builds one menu by walking the positions and looking each one up in the spec. The name serves
// both as the visible text and as the object name, and item_named finds items by the latter;
// separators get no object name. With a null owner the menu has no parent, and the caller has to
// delete it.
QMenu *make_menu(QWidget *owner, const MenuSpec &spec)
{
    auto *menu = new QMenu(owner);
    for (int i = 0; i < spec.count; ++i) {
        const char *name = nullptr;
        for (const auto &[pos, n] : spec.items)
            if (pos == i)
                name = n;
        QAction *item = name ? menu->addAction(QString::fromLatin1(name)) : menu->addSeparator();
        if (name)
            item->setObjectName(QString::fromLatin1(name));
    }
    return menu;
}

// Returns the menus in the order of the captions that the tests pass to set_menu: File, Edit, AI,
// Markup, View, Help. Tests also index the list directly, menus[0] being File, so the order must
// not change. The two submenus are not in the list; they hang below Edit.
QList<QMenu *> make_main_menus(QWidget *owner)
{
    QMenu *file = make_menu(owner,
                            {35,
                             {{0, "new_sheet"},
                              {1, "new_group"},
                              {2, "import"},
                              {4, "newmindmap"},
                              {5, "openmindmap"},
                              {7, "lock_group"},
                              {8, "group_overview"},
                              {10, "group_export"},
                              {12, "prev_sheet"},
                              {13, "next_sheet"},
                              {15, "fav"},
                              {16, "unfav"},
                              {17, "pin"},
                              {18, "unpin"},
                              {20, "open_sheet"},
                              {21, "duplicate_sheet"},
                              {23, "desktop_shortcut"},
                              {25, "sheet_info"},
                              {26, "history"},
                              {28, "merge_sheets"},
                              {30, "trash_sheet"},
                              {33, "export"},
                              {34, "publishing"}}});
    QMenu *edit = make_menu(owner,
                            {29,
                             {{0, "undo"},
                              {1, "redo"},
                              {3, "cut"},
                              {4, "copy"},
                              {5, "paste"},
                              {6, "paste_text"},
                              {7, "delete"},
                              {8, "selall"},
                              {10, "inclistlevel"},
                              {11, "declistlevel"},
                              {13, "insert"},
                              {15, "format"},
                              {17, "foldlist"},
                              {21, "find"},
                              {22, "findnext"},
                              {23, "replace"},
                              {25, "navigation"},
                              {27, "checkspelling"},
                              {28, "showspelling"}}});
    QMenu *insert = make_menu(
        edit,
        {5, {{0, "insert_img"}, {1, "insert_lnk"}, {2, "insert_tbl"}, {3, "insert_footnote"}, {4, "insert_date"}}});
    // 13 and 25 are the positions of "insert" and "navigation" in the table above, so moving
    // either item means changing its number here too. Both submenus are children of the Edit menu
    // and are deleted with it, which is why qDeleteAll over the six top menus frees everything.
    edit->actions().at(13)->setMenu(insert);
    edit->actions().at(25)->setMenu(new QMenu(edit));
    QMenu *ai = make_menu(owner, {1, {{0, "ai"}}});
    QMenu *markup = make_menu(owner,
                              {24,
                               {{0, "clearmarkup"},
                                {2, "heading1"},
                                {3, "heading2"},
                                {4, "heading3"},
                                {5, "heading4"},
                                {6, "heading5"},
                                {7, "heading6"},
                                {8, "divider"},
                                {10, "strong"},
                                {11, "emphasis"},
                                {12, "marked"},
                                {13, "markupdelete"},
                                {15, "ulist"},
                                {16, "olist"},
                                {17, "quote"},
                                {19, "comment"},
                                {20, "commentblock"},
                                {22, "code"},
                                {23, "codeblock"}}});
    QMenu *view = make_menu(owner, {2, {{0, "hidelib"}, {1, "hideaichat"}}});
    QMenu *help = make_menu(owner, {1, {{0, "help"}}});
    return {file, edit, ai, markup, view, help};
}

// Searches depth first and tests an item before going into its submenu, so "insert" finds the Edit
// item itself and "insert_img" is found one level below it. The first match wins, and null comes
// back when neither the menu nor its submenus hold the name.
QAction *item_named(QMenu *menu, const QString &name)
{
    for (QAction *item : menu->actions()) {
        if (item->objectName() == name)
            return item;
        if (item->menu())
            if (QAction *inner = item_named(item->menu(), name))
                return inner;
    }
    return nullptr;
}

class MainPanelCommandsTest : public main_panel_fixture::MainPanelFixture
{
protected:
    // The sample builder reports failure as a text, and an empty one means success. The tags are
    // reloaded only after the rows exist, so that the tag list matches the library that was just
    // written.
    void fill_library() override
    {
        ASSERT_EQ(sample_library::build(), QString());
        tags().reload(false, false);
    }
    // The order matters. The handlers go first because tests install lambdas that capture their
    // own local variables by reference, and those variables are gone by now. Then open dialogs get
    // time to finish, the panel is freed while the menus it added items to still exist, and the
    // base fixture closes down last.
    void TearDown() override
    {
        QApplication::setActiveWindow(nullptr);
        set_msg_box_handler({});
        set_editor_form_file_dialog_runner({});
        set_editor_form_format_runner({});
        EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
        free_panel();
        // qDeleteAll frees the menus but leaves the pointers in the list, so the list is cleared
        // as well. Tests that delete the menus themselves clear it too, which turns this into a
        // step over an empty list instead of a second deletion.
        qDeleteAll(menus);
        menus.clear();
        MainPanelFixture::TearDown();
    }

    // Made as the main window makes it, with its menus bound, and shown.
    TkqMainPanel *make_panel()
    {
        // The panel is built hidden and given its size before init creates the panes. The menus
        // are bound before the host shows, and the queued calls run before the host is made
        // active, so a test starts with a settled panel. The menus have no parent and replace the
        // list in the fixture, so a test that calls this twice must delete the earlier menus
        // first.
        panel = new TkqMainPanel(&host);
        panel->hide();
        panel->setGeometry(0, 0, host.width(), host.height());
        panel->init(&host);
        menus = make_main_menus(nullptr);
        panel->set_menu(menus, {"File", "Edit", "AI", "Markup", "View", "Help"});
        host.show();
        panel->library_view_loaded();
        run_queued_calls();
        QApplication::processEvents();
        QApplication::setActiveWindow(&host);
        return panel;
    }
    static QString folder(const QString &title) { return scalar("SELECT guid FROM groups WHERE title=?", {title}); }
    // Reads the rows from the database and not from the list on screen, in rank order, so value(0)
    // is the folder's first sheet by rank. Tests take single entries with value(), which gives an
    // empty string where an index would be out of range.
    static QStringList sheets_in(const QString &folder_title)
    {
        return column("SELECT guid FROM sheets WHERE folder=? ORDER BY rank", {folder(folder_title)});
    }
    static QString tag(const QString &title) { return scalar("SELECT guid FROM tags WHERE title=?", {title}); }

    // The user opens a folder and selects sheets in the list; the editor
    // shows the first of them.
    void show_sheets(const QString &folder_title, const QStringList &selected)
    {
        // The list is reloaded with the wanted guids joined by line breaks, and the selection is
        // set only once that load has settled; then the panel is told, and the editor's own load
        // is waited for. A failed ASSERT in here leaves only this helper: the test is marked as
        // failed but goes on after the call.
        open({folder(folder_title)});
        panel->reload_sheets(selected.join('\n'), false, false, false, false);
        ASSERT_TRUE(settle());
        sheets().set_cur_selected_sheets(selected, true);
        panel->selected_sheets();
        ASSERT_TRUE(settle());
        QApplication::processEvents();
    }

    // Qt gives a widget the keyboard focus only while its window is active, so the host must be
    // active before this is called. The panel is then told of the change directly, because the
    // clipboard commands and the Edit menu's states depend on where the focus is.
    void focus(QWidget *widget)
    {
        widget->setFocus();
        ASSERT_TRUE(run_events_until([widget] { return widget->hasFocus(); }, 2000));
        panel->editor_view_focus_changed();
    }

    // Searches the menus in list order, submenus included, and so also sees items that the panel
    // has added to them. It returns null for an unknown name and after the menus have been
    // cleared.
    QAction *item(const char *name) const
    {
        for (QMenu *menu : menus)
            if (QAction *found = item_named(menu, QString::fromLatin1(name)))
                return found;
        return nullptr;
    }
    // The sheet in the editor gets an edit that the database refuses to take.
    void edit_that_cannot_be_saved()
    {
        // The trigger aborts just those updates that set the content column, so writes to other
        // columns of the sheet still succeed. It is created before the text is changed, so that no
        // save in between can store the edit. A temporary trigger belongs to the database
        // connection and stays until allow_sheet_writes drops it.
        exec("CREATE TEMP TRIGGER refuse_sheet_writes BEFORE UPDATE OF content ON sheets "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        panel->editorview()->editor()->set_sel_bounds(1, 1);
        panel->editorview()->editor()->insert_text(QStringLiteral("Unsaved "));
    }
    // IF EXISTS lets the service test call this after each of its cases, whether or not that case
    // created the trigger.
    static void allow_sheet_writes() { exec("DROP TRIGGER IF EXISTS refuse_sheet_writes"); }

    // Adds the introduction folder with a single sheet and loads the tree again, because both rows
    // are written behind the back of the groups already in memory. The sheet's guid is fixed, so a
    // test can name it as the one the folder remembers.
    static void add_guide()
    {
        add_folder(kGroupGuide, "", 0, 9, "Guide");
        put_sheet("introduction-welcome", kGroupGuide, 1, "# Welcome\nStart here.", 1000, 2500);
        load_tree();
    }

    // A New Sheet made one sheet beside those of before: the editor shows
    // it and the keys held for it have gone on.
    void await_new_sheet_in(const QString &folder_title, const QStringList &before)
    {
        // Takes the guids known before away from those in the folder now. With A and B before and
        // A, B and C now, C is left and is the sheet to wait for. The row is looked up at once,
        // without waiting, so the command must already have written it. Callers wrap this in
        // ASSERT_NO_FATAL_FAILURE, since an ASSERT here would not stop them.
        QStringList made = sheets_in(folder_title);
        for (const QString &guid : before)
            made.removeAll(guid);
        ASSERT_EQ(made.size(), 1);
        ASSERT_TRUE(run_events_until([&] { return panel->editorview()->loaded_sheet_guid() == made.first(); }));
        ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); }));
        QApplication::processEvents();
    }

    // A name that is in none of the menus also answers false, so a check for a disabled item means
    // something only when the name is spelled as in make_main_menus.
    bool enabled(const char *name) const { return item(name) && item(name)->isEnabled(); }
    QString editor_text() const { return panel->editorview()->editor()->get_content(); }

    // The window's menus, which have no parent and so belong to this fixture. Whoever deletes them
    // early must clear the list as well, or TearDown would delete them a second time.
    QList<QMenu *> menus;
};

// ---- Binding ------------------------------------------------------------------------

TEST_F(MainPanelCommandsTest, TheTagItemsStandAtNineteenToTwentyOneAndAreNeverDoubled)
{
    make_panel();
    QMenu *file = menus[0];
    // The File menu was built with 35 positions and the panel adds three: a separator at 19, the
    // tag item at 20 and the item that clears tags at 21. The separator that was at 19 is now at
    // 22, and "open_sheet" has moved from 20 to 23.
    ASSERT_EQ(file->actions().size(), 38);
    EXPECT_TRUE(file->actions()[19]->isSeparator());
    EXPECT_EQ(file->actions()[20], panel->menu_tags());
    ASSERT_NE(panel->menu_tags()->menu(), nullptr);
    EXPECT_EQ(file->actions()[20]->text(), "Add Tag...");
    EXPECT_EQ(file->actions()[21], panel->menu_clear_tags());
    EXPECT_EQ(file->actions()[21]->text(), "Clear Tags");
    // What stood at 19 and after moved down by three.
    EXPECT_TRUE(file->actions()[22]->isSeparator());
    EXPECT_EQ(file->actions()[23]->objectName(), "open_sheet");
    EXPECT_EQ(item("lock_group")->property("imageIndex").toInt(), -101);
    EXPECT_EQ(item("fav")->property("imageIndex").toInt(), -102);
    EXPECT_EQ(item("pin")->property("imageIndex").toInt(), -103);

    // Binding again (a language switch rebuilds the captions) keeps one set.
    panel->set_menu(menus, {"File", "Edit", "AI", "Markup", "View", "Help"});
    EXPECT_EQ(file->actions().size(), 38);
    // make_menu gives no item of the File menu a submenu, so the tag item is the only one that can
    // have one. A count of 1 shows that the second binding did not leave an older tag item behind.
    int tag_menus = 0;
    for (QAction *a : file->actions())
        tag_menus += a->menu() ? 1 : 0;
    EXPECT_EQ(tag_menus, 1);

    // The reader supplies the language code, apply_lang loads the texts for it, and lang_changed
    // makes the panel write its captions again, so the three steps need this order. The check
    // against the English caption is there because the comparison with lang_res alone would also
    // hold if the language had not changed at all.
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    panel->lang_changed();
    EXPECT_EQ(panel->menu_tags()->text(), lang_res().get("tag_add") + "...");
    EXPECT_NE(panel->menu_tags()->text(), "Add Tag...");
    // The language resources are shared beyond this test, so the default reader is restored and
    // applied again. Otherwise later tests that compare with English captions, such as "Lock
    // Folder...", would meet Chinese ones.
    set_language_reader(nullptr);
    lang_res().apply_lang();

    // The panel's items go with the panel; the window's stay.
    free_panel();
    EXPECT_EQ(file->actions().size(), 35);
}

TEST_F(MainPanelCommandsTest, MenusFreedBeforeThePanelAreLeftAlone)
{
    // A sheet is shown first so that the panel has a selection and a loaded sheet to report on.
    // The menus are then deleted while the panel lives, the reverse of the order in TearDown.
    // Apart from the last check, the test is that none of the calls touches a deleted item.
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    qDeleteAll(menus);
    menus.clear();
    // The panes keep reporting; the panel finds no items to update.
    panel->selection_changed();
    panel->sheet_loaded();
    panel->update_sheet_menu();
    panel->update_library_menu_item();
    panel->update_checkspelling();
    panel->fill_tags_menu();
    panel->lang_changed();
    EXPECT_EQ(panel->menu_tags(), nullptr);
}

// ---- Routing by pane ------------------------------------------------------------------

struct PaneCommandCase {
    // Goes into the trace, so that a failed check inside a group of commands names the group it
    // came from.
    const char *name;
    std::function<void(TkqMainPanel *)> run;
};

TEST_F(MainPanelCommandsTest, WithoutItsPaneEveryCommandDoesNothingAndEveryQueryAnswersFalse)
{
    // Never inited: no pane at all.
    TkqMainPanel bare(&host);
    // These menus are kept apart from the fixture's list, because the panel here is a local object
    // and not the one TearDown frees. They are deleted at the end of the test, before the local
    // panel goes out of scope.
    const QList<QMenu *> bare_menus = make_main_menus(nullptr);
    bare.set_menu(bare_menus, {"File", "Edit", "AI", "Markup", "View", "Help"});
    // The groups run in this order on the same panel. The one that updates the menus has to be
    // last, because the checks after the loop look at the item states it leaves.
    const PaneCommandCase commands[] = {
        {"library",
         [](TkqMainPanel *p) {
             p->new_sheet();
             p->new_external_folder();
             p->group_overview();
             p->prev_sheet();
             p->next_sheet();
             p->fav();
             p->unfav();
             p->pin();
             p->unpin();
             p->duplicate_sheet();
             p->create_desktop_shortcuts();
             p->merge_sheets();
             p->open_sheet_in_window();
             p->sheet_info();
             p->history();
             p->import_nivra();
             p->import_md();
             p->import_txt();
             p->close_search();
             p->escape();
             p->clear_groups_and_sheets();
             p->reload_external_folders();
             p->sync_ok();
             p->sync_err();
             p->uploading_start();
             p->uploading_end();
             p->downloading_start();
             p->downloading_end();
             p->del_sheet();
             p->export_sheets("md");
             p->export_groups("md");
             p->new_group();
             p->lock_group();
             p->search();
             p->publishing();
             p->statistics();
             p->show_intro();
             p->start_loading_sheets();
             p->end_loading_sheets();
             p->check_for_openfiles("x.md");
             p->reload_groups(true);
             p->resort_sheets(true);
             p->refresh_sheet_tags(true);
             p->reload_sheets("a", false, false, false, false);
             p->refresh_sheet("a", false, true);
             p->update_statistics();
             p->selected_sheets();
             EXPECT_FALSE(p->unlock_groups_for_open_sheet({"x"}));
             EXPECT_FALSE(p->process_key_press(Qt::Key_Down));
         }},
        {"editor",
         [](TkqMainPanel *p) {
             p->clear_markup();
             p->divider();
             p->strong();
             p->emphasis();
             p->marked();
             p->markup_delete();
             p->markup_escape();
             p->ulist();
             p->olist();
             p->quoteblock();
             p->comment();
             p->commentblock();
             p->code();
             p->codeblock();
             p->heading(2);
             p->inc_list_level();
             p->dec_list_level();
             p->insert_date();
             p->insert_footnote();
             p->insert_link();
             p->insert_table();
             p->find_next();
             p->new_mindmap();
             p->open_mindmap();
             p->show_mindmapbtn();
             p->show_tablebtn();
             p->update_typewriter_mode();
             p->option_font_changed();
             p->ai_keep();
             p->ai_discard();
             p->ai_edit();
             p->find();
             p->replace();
             p->paste_text();
             p->switch_fold_list();
             p->show_spelling();
             p->close_insight();
             p->display_changed();
             p->load_spelling_dict("en_us");
             p->username_changed();
             p->attachment_ready("k");
             p->attachment_not_exists("k");
             p->attachment_uploaded("k");
             p->attachment_upload_temp_failed("k");
             p->attachment_uploading("k", 50);
             p->update_checkspelling();
             p->update_ai_menu();
             EXPECT_FALSE(p->editor_enabled());
         }},
        {"both and the focus",
         [](TkqMainPanel *p) {
             p->app_activate();
             p->form_activate();
             p->app_deactivate(false);
             p->form_deactivate();
             p->undo();
             p->redo();
             p->cut();
             p->copy();
             p->paste();
             p->del();
             p->select_all();
             p->failed_saving_external_sheet();
         }},
        {"queries",
         [](TkqMainPanel *p) {
             // Starts as true so that the check after the loop proves can_fold_list wrote false to
             // it and did not merely leave it alone. All the queries in the braced list run, from
             // left to right, before the first answer is checked.
             bool folded = true;
             for (bool answer : {p->has_seleted_sheet(),
                                 p->can_trash_sheet(),
                                 p->can_open_sheet(),
                                 p->can_duplicate_sheet(),
                                 p->can_create_desktop_shortcuts(),
                                 p->can_sheet_info(),
                                 p->can_history(),
                                 p->can_merge_sheets(),
                                 p->can_fav(),
                                 p->can_unfav(),
                                 p->can_pin(),
                                 p->can_unpin(),
                                 p->can_inc_list_level(),
                                 p->can_dec_list_level(),
                                 p->can_fold_list(folded),
                                 p->can_mindmap(),
                                 p->can_newmindmap(),
                                 p->can_find_next(),
                                 p->can_insert_img(),
                                 p->can_format(),
                                 p->can_undo(),
                                 p->can_redo(),
                                 p->can_copy(),
                                 p->can_paste(),
                                 p->can_del()})
                 EXPECT_FALSE(answer);
             EXPECT_FALSE(folded);
         }},
        {"menus",
         [](TkqMainPanel *p) {
             // A new QAction is enabled, so the disabled state checked further down can come only
             // from the panel's handling of these menus.
             p->update_edit_menu();
             p->update_markup_menu();
             p->update_sheet_menu();
             p->update_find_next_menu();
             p->update_library_menu_item();
             p->update_aichat_menu_item();
             p->fill_tags_menu();
             p->clear_tags_click();
             p->manage_tags_click();
         }},
    };
    // Joins guid, favourite, pin and folder of the sheets into one string, so a single comparison
    // covers every mark and every move to another folder. A change of content would not show here,
    // as that column is not part of it.
    const QString before = scalar("SELECT group_concat(guid || fav || pin || folder) FROM sheets");
    for (const PaneCommandCase &c : commands) {
        SCOPED_TRACE(c.name);
        c.run(&bare);
    }
    EXPECT_EQ(scalar("SELECT group_concat(guid || fav || pin || folder) FROM sheets"), before);
    // Every item was disabled for want of a pane.
    for (const char *name : {"undo", "copy", "selall", "find", "strong", "heading3", "prev_sheet", "trash_sheet"}) {
        // Keeps the first hit over all the menus. The names to look for are spread over Edit,
        // Markup and File, and "heading3" and "strong" are found only in the fourth menu.
        QAction *found = nullptr;
        for (QMenu *menu : bare_menus)
            found = found ? found : item_named(menu, QString::fromLatin1(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_FALSE(found->isEnabled()) << name;
    }
    // Becomes true only when the call throws and both the code and the status match, so a call
    // that returns normally fails the test too. The sheet and the folder are real ones that belong
    // together, which leaves the absent library pane as the reason for the refusal.
    bool busy = false;
    try {
        bare.open_service_document(sheets_in("Journal").value(0), folder("Journal"));
    } catch (const EkqServiceError &e) {
        busy = e.code() == "busy" && e.http_status() == 409;
    }
    EXPECT_TRUE(busy);
    qDeleteAll(bare_menus);
}

struct LibraryEffectCase {
    const char *name;
    std::function<void(TkqMainPanel *)> run;
    // The column is read from the database after the command has settled, and the expected value
    // is its text form, "1" or "0" for the marks.
    QString column; // of the selected sheet's row
    QString want;
};

TEST_F(MainPanelCommandsTest, SheetCommandsReachTheLibraryAndChangeTheRows)
{
    make_panel();
    const QString journal = sheets_in("Journal").value(0);
    // The cases build on each other. Unfav follows fav and unpin follows pin, so that there is a
    // mark to take away; otherwise a command that did nothing would pass with "0". The move to the
    // Trash comes last, because after it the row lies in folder "1" and the sheet can no longer be
    // picked in Journal.
    const LibraryEffectCase cases[] = {
        {"fav", [](TkqMainPanel *p) { p->fav(); }, "fav", "1"},
        {"unfav", [](TkqMainPanel *p) { p->unfav(); }, "fav", "0"},
        {"pin", [](TkqMainPanel *p) { p->pin(); }, "pin", "1"},
        {"unpin", [](TkqMainPanel *p) { p->unpin(); }, "pin", "0"},
        {"to the Trash", [](TkqMainPanel *p) { p->del_sheet(); }, "folder", "1"},
    };
    for (const LibraryEffectCase &c : cases) {
        SCOPED_TRACE(c.name);
        show_sheets("Journal", {journal});
        c.run(panel);
        ASSERT_TRUE(settle());
        EXPECT_EQ(field(journal, c.column), c.want);
    }
    // A hidden library pane shows at once for the search.
    panel->hide_libview(false);
    // Hiding the pane first is what gives the check its meaning: the search has to bring it back.
    // Closing the search removes only the search view, so the test hides the pane again before it
    // tries the introduction.
    panel->search();
    EXPECT_FALSE(panel->libview()->isHidden());
    EXPECT_TRUE(panel->libview()->global_search_shown());
    panel->close_search();
    EXPECT_FALSE(panel->libview()->global_search_shown());
    // So does it for Help > Introduction, a folder of the library.
    panel->hide_libview(false);
    panel->show_intro();
    EXPECT_FALSE(panel->libview()->isHidden());
}

TEST_F(MainPanelCommandsTest, MarkupCommandsReachTheEditor)
{
    make_panel();
    const QString journal = sheets_in("Journal").value(0);
    show_sheets("Journal", {journal});
    // The markup items follow the editor, so the test makes sure the editor is enabled before it
    // reads their states. The states are refreshed by an explicit call, here and again after the
    // selection has grown to the whole folder.
    ASSERT_TRUE(panel->editor_enabled());
    panel->update_markup_menu();
    EXPECT_TRUE(enabled("clearmarkup"));
    EXPECT_TRUE(enabled("codeblock"));
    // Position 1 is in front of the first character, so the heading mark of level 3, three number
    // signs and a space, must open the text.
    panel->editorview()->editor()->set_sel_bounds(1, 1);
    panel->heading(3);
    EXPECT_TRUE(editor_text().startsWith("### ")) << editor_text().toStdString();

    // Find hides the menu bar first.
    panel->show_menubar(false);
    // The menu bar has to be visible here, or its being hidden after find would prove nothing.
    ASSERT_FALSE(panel->menubar()->isHidden());
    panel->find();
    EXPECT_TRUE(panel->menubar()->isHidden());
    EXPECT_TRUE(panel->editorview()->finding());

    // Two sheets selected: no editor, no markup.
    show_sheets("Journal", sheets_in("Journal"));
    panel->update_markup_menu();
    EXPECT_FALSE(enabled("clearmarkup"));
    EXPECT_FALSE(enabled("codeblock"));
}

struct EditorCommandCase {
    const char *name;
    std::function<void(TkqMainPanel *)> run;
};

TEST_F(MainPanelCommandsTest, EachMarkupCommandChangesTheSheetAndUndoTakesItBack)
{
    make_panel();
    const QString guid = sheets_in("Recipes").value(0);
    // The row is written before the folder is opened, so the editor loads this text. It contains
    // no markup at all, which means that whatever a command adds makes the text differ from it.
    exec("UPDATE sheets SET content=? WHERE guid=?", {"Plain words here", guid});
    show_sheets("Recipes", {guid});
    // Undo is routed by the focus, so without this step the undo calls below might not reach the
    // editor.
    focus(panel->editorview()->editor());
    ASSERT_EQ(editor_text(), "Plain words here");
    const EditorCommandCase cases[] = {
        {"strong", [](TkqMainPanel *p) { p->strong(); }},
        {"emphasis", [](TkqMainPanel *p) { p->emphasis(); }},
        {"marked", [](TkqMainPanel *p) { p->marked(); }},
        {"markup_delete", [](TkqMainPanel *p) { p->markup_delete(); }},
        {"code", [](TkqMainPanel *p) { p->code(); }},
        {"comment", [](TkqMainPanel *p) { p->comment(); }},
        {"heading", [](TkqMainPanel *p) { p->heading(1); }},
        {"ulist", [](TkqMainPanel *p) { p->ulist(); }},
        {"olist", [](TkqMainPanel *p) { p->olist(); }},
        {"quoteblock", [](TkqMainPanel *p) { p->quoteblock(); }},
        {"codeblock", [](TkqMainPanel *p) { p->codeblock(); }},
        {"commentblock", [](TkqMainPanel *p) { p->commentblock(); }},
        {"divider", [](TkqMainPanel *p) { p->divider(); }},
    };
    for (const EditorCommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Positions count from 1 in front of the first character, so 1 to 6 covers the five
        // letters of "Plain". The selection is set anew for each case, because the command before
        // it and its undo may have moved it.
        panel->editorview()->editor()->set_sel_bounds(1, 6);
        c.run(panel);
        EXPECT_NE(editor_text(), "Plain words here");
        panel->update_edit_menu();
        EXPECT_TRUE(enabled("undo"));
        // One command may take more than one undo step, so the loop goes on until the text is
        // back. It also stops when nothing is left to undo, and the ASSERT then ends the test,
        // because the next case needs the plain text to start from.
        while (panel->can_undo() && editor_text() != "Plain words here")
            panel->undo();
        ASSERT_EQ(editor_text(), "Plain words here");
    }
}

TEST_F(MainPanelCommandsTest, NewAndDuplicatedSheetsLandInTheOpenFolder)
{
    make_panel();
    // The count is taken before any command, and the later sizes are compared with it: one more
    // after duplicating, two more after the new sheet. Each command is left to settle before the
    // rows are counted.
    const QStringList journal = sheets_in("Journal");
    show_sheets("Journal", {journal.value(0)});
    panel->duplicate_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets_in("Journal").size(), journal.size() + 1);
    panel->new_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets_in("Journal").size(), journal.size() + 2);
}

TEST_F(MainPanelCommandsTest, TheSheetMenuServesAgainOnceTheOpenSheetIsErased)
{
    make_panel();
    QMenu *sheet_menu = build_main_menu(kMainMenuSheets, &host);
    // The item is named by hand through its position in kMainMenuSheets, so a change to that table
    // that moves it needs a new number here.
    sheet_menu->actions().at(21)->setObjectName(QStringLiteral("menu_sheet_desktop_shortcut_sep"));
    panel->set_sheets_menu(sheet_menu);
    const QStringList journal = sheets_in("Journal");
    ASSERT_GE(journal.size(), 2);
    // A right click on the sheet's card, then the menu pops up.
    const auto menu_for = [&](const QString &guid) {
        TkqSheetsView *list = panel->libview()->sheets_view();
        list->repaint();
        const PTkqSheetsViewSheet row = list->row(guid);
        EXPECT_TRUE(row);
        const QPoint at = row ? row->rect.center() : QPoint();
        QTest::mousePress(list, Qt::RightButton, {}, at);
        QTest::mouseRelease(list, Qt::RightButton, {}, at);
        emit sheet_menu->aboutToShow();
        const QSet<QString> shown = shown_menu_items(sheet_menu);
        emit sheet_menu->aboutToHide();
        return shown;
    };
    // The open sheet goes to the Trash, is opened there and erased with the
    // whole Trash.
    show_sheets("Journal", {journal.value(0)});
    panel->del_sheet();
    ASSERT_TRUE(settle());
    // The Trash is opened by its fixed guid "1" and not through show_sheets, which finds folders
    // by title. The remaining steps are the same: reload the list with the sheet selected, set the
    // selection, tell the panel, and settle after each load.
    open({"1"});
    panel->reload_sheets(journal.value(0), false, false, false, false);
    ASSERT_TRUE(settle());
    sheets().set_cur_selected_sheets({journal.value(0)}, true);
    panel->selected_sheets();
    ASSERT_TRUE(settle());
    ASSERT_EQ(panel->editorview()->loaded_sheet_guid(), journal.value(0));
    // Waits, handles the pending events and waits again, because handling the events can start
    // further work. Only then is it checked that the row is gone and that the panel no longer
    // counts the editor as loading.
    groups().empty_trash(true);
    ASSERT_TRUE(settle());
    QApplication::processEvents();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(scalar("SELECT guid FROM sheets WHERE guid=?", {journal.value(0)}).isEmpty());
    EXPECT_FALSE(panel->library_view_editor_loading());

    // Back in the folder, a sheet's menu offers its commands again.
    show_sheets("Journal", {journal.value(1)});
    EXPECT_TRUE(menu_for(journal.value(1)).contains("menu_sheet_trash"));
    // The panel is told to let go of the menu before it is deleted, as it would otherwise keep a
    // pointer to a menu that no longer exists.
    panel->set_sheets_menu(nullptr);
    delete sheet_menu;
}

// ---- Keys typed ahead of a sheet switch ----------------------------------------------

// Hands the list's reloads and selection changes to the panel, as the main
// window does with the hub's messages.
class HubToPanel : public QObject
{
public:
    // Registers as an observer for exactly as long as the object lives. The destructor must run
    // before the message hub could deliver another event to it.
    explicit HubToPanel(TkqMainPanel *panel) : m_panel(panel) { messages().add_observer(this); }
    ~HubToPanel() override { messages().remove_observer(this); }

protected:
    // Events other than the hub's go on to QObject. Of the hub's messages two are passed to the
    // panel, and the rest are accepted without effect.
    bool event(QEvent *event) override
    {
        if (event->type() != TkqMessageEvent::event_type())
            return QObject::event(event);
        const auto *message = static_cast<TkqMessageEvent *>(event);
        // A message may come without any info, and an empty dictionary stands in for it. The
        // selection is then empty, and each flag reads as false, because a flag counts as set only
        // when its value is exactly "1".
        const TkqDict info = message->userinfo() ? *message->userinfo() : TkqDict();
        const auto flag = [&info](const char *name) { return info.value(QString::fromLatin1(name)) == "1"; };
        if (message->msg() == MSG_SHEETS_RELOAD)
            m_panel->reload_sheets(info.value("select"),
                                   flag("for_search"),
                                   flag("focus_editor"),
                                   flag("keep_pos"),
                                   flag("animation"),
                                   flag("keep_focus"));
        else if (message->msg() == MSG_SELECTED_SHEETS_CHANGED)
            m_panel->selected_sheets();
        return true;
    }

private:
    // Not owned, and not cleared when the panel goes. The relay therefore has to be destroyed
    // first, which NewSheetTest does in its TearDown.
    TkqMainPanel *m_panel;
};

// The panel hearing the library's messages, with the key keeper on, shows
// the Journal's first sheet with the editor focused.
class NewSheetTest : public MainPanelCommandsTest
{
protected:
    void TearDown() override
    {
        // The base TearDown frees the panel and still runs events while doing its work, so the
        // relay that points to the panel must be gone before that.
        hub.reset();
        MainPanelCommandsTest::TearDown();
    }
    // The relay and the key keeper are in place before the first sheet is shown, so they also see
    // the messages and waits of that load. The sheet list and the editor's text are recorded here,
    // before the test gives its command, because they are what the result is compared with.
    void open_journal()
    {
        make_panel();
        hub = std::make_unique<HubToPanel>(panel);
        type_ahead().install();
        journal = sheets_in("Journal");
        show_sheets("Journal", {journal.value(0)});
        before = editor_text();
        focus(panel->editorview()->editor());
    }

    std::unique_ptr<HubToPanel> hub;
    // The Journal's guids before the command, first by rank at the front. await_new_sheet_in
    // subtracts them to find the sheet that was added.
    QStringList journal;
    // The editor's text before the command, which the sheet being left must still have at the end.
    QString before;
};

TEST_F(NewSheetTest, KeysTypedRightAfterNewSheetGoIntoTheNewSheetInOrder)
{
    open_journal();
    ASSERT_FALSE(before.isEmpty());

    // Typed straight after the command, before the list has loaded the new
    // sheet: the editor still shows the sheet picked before.
    panel->new_sheet();
    // The target is looked up again for every call, because the command may move the focus between
    // two of them. The Return between the words makes the order visible: the result must be
    // "quick", a line break and "fox", so a Return that overtook or fell behind the letters would
    // show.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("quick"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fox"));

    ASSERT_NO_FATAL_FAILURE(await_new_sheet_in("Journal", journal));
    EXPECT_EQ(editor_text(), "quick\nfox");
    EXPECT_TRUE(panel->editorview()->editor()->hasFocus());
    const TkqSheetPtr previous = sheets().sheet_by_guid(journal.value(0));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->content(), before);
}

// A click into the editor straight after New Sheet, before the list has
// loaded it, is aimed at the new sheet: the sheet the editor still shows
// keeps its text and the caret its writer left it with.
TEST_F(NewSheetTest, AClickRightAfterNewSheetGoesToTheNewSheet)
{
    open_journal();
    TkqRVEditor *editor = panel->editorview()->editor();
    // The caret is put at the very end, and the sheet object is checked to have taken that
    // position over. A click that reached the old sheet could then be noticed by a changed
    // position, even if no text was altered.
    const int end = editor->get_last_pos();
    editor->set_sel_bounds(end, end);
    const TkqSheetPtr previous = sheets().sheet_by_guid(journal.value(0));
    ASSERT_TRUE(previous);
    ASSERT_EQ(previous->pos(), end);

    panel->new_sheet();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fox"));

    ASSERT_NO_FATAL_FAILURE(await_new_sheet_in("Journal", journal));
    EXPECT_EQ(editor_text(), "fox");
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(previous->content(), before);
    EXPECT_EQ(previous->pos(), end);
}

// Help > Introduction picks the guide's folder, whose list loads on a worker
// and then hands the editor the sheet the guide remembers, or none on a
// first visit. Keys typed straight after it wait for that sheet and go into
// it whole; with none they reach no sheet, and never the one the editor
// leaves, on however slow a machine.
class IntroductionKeysTest : public NewSheetTest
{
protected:
    // F1 over an open sheet of the Journal, "quick" typed at once; true
    // when that sheet's stored text stayed as it was.
    bool type_after_intro()
    {
        // Returns a bool, so it cannot use ASSERT, which needs a function returning void; the
        // waits in here use EXPECT and carry on after a failure. The sheet's text is read from the
        // database before and after, so the answer concerns what was stored and not what the
        // editor happens to show.
        open_journal();
        const QString leaving = journal.value(0);
        const auto stored = [&] { return scalar("SELECT content FROM sheets WHERE guid=?", {leaving}); };
        const QString stored_before = stored();

        panel->show_intro();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("quick"));
        EXPECT_TRUE(settle());
        EXPECT_TRUE(run_events_until([] { return !type_ahead().holding(); }));
        QApplication::processEvents();
        // Makes sure the guide was really opened. Without this check an introduction command that
        // did nothing could leave the stored text unchanged for the wrong reason.
        EXPECT_EQ(sheets().cur_single_group_guid(), kGroupGuide);
        return stored() == stored_before;
    }
};

TEST_F(IntroductionKeysTest, OnAFirstVisitTheyReachNoSheet)
{
    // No sheet is remembered for the guide here, so the folder opens with nothing in the editor
    // and the focus rests on the tree. The typed keys have no sheet to go to and are dropped from
    // the wait.
    add_guide();
    EXPECT_TRUE(type_after_intro());
    EXPECT_EQ(panel->editorview()->loaded_sheet_guid(), QString());
    EXPECT_TRUE(panel->libview()->groups_view()->hasFocus());
}

TEST_F(IntroductionKeysTest, TheyGoWholeIntoTheSheetTheGuideRemembers)
{
    add_guide();
    exec("UPDATE groups SET cur_sheet=? WHERE guid=?", {QStringLiteral("introduction-welcome"), kGroupGuide});
    EXPECT_TRUE(type_after_intro());
    EXPECT_EQ(panel->editorview()->loaded_sheet_guid(), "introduction-welcome");
    // Looks for the word as one piece anywhere in the text, since the place of the caret in the
    // guide's sheet does not matter here; what matters is that no letter was lost or went
    // elsewhere.
    EXPECT_TRUE(editor_text().contains("quick")) << editor_text().toStdString();
    EXPECT_TRUE(panel->editorview()->editor()->hasFocus());
}

// A click after keys held for a sheet on its way waits behind them: it would
// take them wherever it leads.
TEST_F(MainPanelCommandsTest, AClickAfterHeldKeysWaitsBehindThem)
{
    make_panel();
    type_ahead().install();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    TkqRVEditor *editor = panel->editorview()->editor();
    focus(editor);
    editor->set_sel_bounds(0, 0);
    auto *button = new QPushButton(QStringLiteral("Elsewhere"), &host);
    button->setGeometry(5, 5, 80, 24);
    button->show();
    // Records the editor's text at the moment the click arrives. If the list is still empty, the
    // click is being held; if its first entry starts with "ab", the keys went in before the click
    // was delivered.
    QStringList seen_at_click;
    QObject::connect(button, &QPushButton::clicked, [&] { seen_at_click << editor_text(); });

    type_ahead().hold(&host, QStringLiteral("on its way"), true);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(seen_at_click.isEmpty());

    // The wait ends only for the window and name it was started with, so both match the call to
    // hold above. The editor passed here is the widget that receives the held keys.
    type_ahead().shown(&host, QStringLiteral("on its way"), editor);
    ASSERT_TRUE(run_events_until([&] { return !seen_at_click.isEmpty(); }));
    EXPECT_TRUE(seen_at_click.first().startsWith("ab"));
    // The connection has no receiver object and its lambda refers to local variables, so the
    // button and its connection must go before the test returns; the host window would otherwise
    // keep both alive.
    delete button;
}

// A click elsewhere before any key: the writer turned away from the sheet on
// its way, and what they type next goes where they clicked, at once.
TEST_F(MainPanelCommandsTest, AClickBeforeAnyHeldKeyEndsTheWait)
{
    make_panel();
    type_ahead().install();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    focus(panel->editorview()->editor());
    const QString before = editor_text();
    auto *field = new QLineEdit(&host);
    field->setGeometry(5, 5, 120, 24);
    field->show();
    // The sheet's own wait for the editor's focus is over.
    ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); }));

    // From here to the checks the test never runs the event loop itself. The click must therefore
    // end the wait at once, and "xy" must go directly into the field and not be delivered later.
    type_ahead().hold(&host, QStringLiteral("on its way"), true);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
    EXPECT_FALSE(type_ahead().holding());
    EXPECT_EQ(field->text(), "xy");
    EXPECT_EQ(editor_text(), before);
    delete field;
}

TEST_F(MainPanelCommandsTest, KeysTypedWhileAPaneSlidesGoIntoTheEditorInOrder)
{
    make_panel();
    type_ahead().install();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    focus(panel->editorview()->editor());
    const QString before = editor_text();
    panel->editorview()->editor()->set_sel_bounds(1, 1);

    // The slide hides the editor view: the focus would pass to the chat's
    // box, which would take the keys typed meanwhile.
    panel->switch_library();
    // If the pane did not slide, the keys would go straight to the editor and the test would pass
    // without testing the wait.
    ASSERT_TRUE(panel->library_sliding());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    // Both conditions are needed, as the held keys may go on only after the slide has ended. "c"
    // is typed afterwards and takes the ordinary way, so "abc" in front of the old text shows that
    // the held keys came first and that the editor has the focus again.
    ASSERT_TRUE(run_events_until([&] { return !panel->library_sliding() && !type_ahead().holding(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("c"));
    QApplication::processEvents();
    EXPECT_EQ(editor_text(), "abc" + before);
    EXPECT_EQ(panel->aichatview()->input_editor()->get_content(), "");
}

TEST_F(MainPanelCommandsTest, KeysHeldForASheetThatNeverComesGoOnWhereTheyWereHeaded)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    focus(panel->editorview()->editor());
    type_ahead().install();
    const QString before = editor_text();
    panel->editorview()->editor()->set_sel_bounds(1, 1);
    // No sheet has this name, so nothing in the panel will ever report it as shown, and the wait
    // lasts until it is cancelled by name.
    type_ahead().hold(&host, QStringLiteral("no-such-sheet"), true);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    EXPECT_EQ(editor_text(), before);
    // Another sheet shown is not the one waited for.
    type_ahead().shown(&host, sheets_in("Journal").value(1), nullptr);
    run_queued_calls();
    EXPECT_TRUE(type_ahead().holding());
    // A refusal of that sheet lets them go.
    type_ahead().cancel(&host, QStringLiteral("no-such-sheet"));
    ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); }));
    EXPECT_EQ(editor_text(), "ab" + before);
}

// Shift+Ctrl+W and typing at once: the keys typed before the sheet window
// turns active wait, and go to it, in order, ahead of those typed there.
TEST_F(MainPanelCommandsTest, KeysTypedWhileAWindowOfOursOpensGoToIt)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    type_ahead().install();
    const QString before = editor_text();
    // A sheet window, and a folder's name field over the tree.
    for (const Qt::WindowFlags flags : {Qt::WindowFlags(Qt::Window), Qt::Tool | Qt::FramelessWindowHint}) {
        // The window of the previous round was active and has been destroyed since, so the host
        // has to be made active again before the editor can take the focus.
        QApplication::setActiveWindow(&host);
        focus(panel->editorview()->editor());
        // No destination is named here, unlike with hold: the next window that turns active gets
        // the keys.
        type_ahead().hold_for_window(&host);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typ"));
        EXPECT_EQ(editor_text(), before);
        QWidget opened(nullptr, flags);
        auto *field = new QLineEdit(&opened);
        opened.show();
        field->setFocus();
        QApplication::setActiveWindow(&opened);
        // Some platforms refuse to activate a window from code. The keys would then never be
        // released, so the test is skipped there and not counted as failed.
        if (!opened.isActiveWindow())
            GTEST_SKIP() << "no active window on this platform";
        // These two letters are sent straight to the field while "Typ" may still be waiting. They
        // have to queue behind the held ones, or the field would read "edTyp" where "Typed" is
        // expected.
        QTest::keyClicks(field, QStringLiteral("ed"));
        ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); }));
        QApplication::processEvents();
        EXPECT_EQ(field->text(), QStringLiteral("Typed")) << int(flags);
        EXPECT_EQ(editor_text(), before);
    }
}

// A dialog whose own part takes keys only later (the table dialog's page)
// holds them again as it shows: those typed before it showed are its too.
TEST_F(MainPanelCommandsTest, KeysTypedBeforeADialogShowsWaitForItsPart)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    focus(panel->editorview()->editor());
    type_ahead().install();
    const QString before = editor_text();
    struct Case {
        const char *name;
        // Whether the dialog turns active before or after it starts its own wait. Both orders must
        // keep the keys, since a window system can deliver activation at either point.
        bool activated_first;
    };
    for (const Case &c : {Case{"shown, then active", false}, Case{"active, then shown", true}}) {
        QApplication::setActiveWindow(&host);
        focus(panel->editorview()->editor());
        type_ahead().hold_for_dialog(&host);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sh"));
        QDialog dialog;
        auto *cell = new QLineEdit(&dialog);
        dialog.show();
        if (c.activated_first)
            QApplication::setActiveWindow(&dialog);
        // Takes the wait over from the host's window to the dialog under the name "page". The keys
        // typed earlier must move along with it: the cell stays empty although the dialog is
        // active, until shown is called with the same dialog and name.
        type_ahead().hold(&dialog, QStringLiteral("page"), true);
        if (!c.activated_first)
            QApplication::setActiveWindow(&dialog);
        QApplication::processEvents();
        EXPECT_TRUE(cell->text().isEmpty()) << c.name;
        type_ahead().shown(&dialog, QStringLiteral("page"), cell);
        ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); })) << c.name;
        QApplication::processEvents();
        EXPECT_EQ(cell->text(), QStringLiteral("Sh")) << c.name;
        EXPECT_EQ(editor_text(), before) << c.name;
    }
}

// F7 reads the keys typed straight after it along with it: they wait for
// the spelling dialog, which opens from a queued call, and go into its
// field, none to the sheet.
TEST_F(MainPanelCommandsTest, KeysTypedStraightAfterF7GoToTheSpellingDialog)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    type_ahead().install();
    const QString before = editor_text();
    QApplication::setActiveWindow(&host);
    focus(panel->editorview()->editor());
    // Stays null until the dialog's callback has run, which is how the wait below tells that the
    // dialog came up at all.
    QString got;
    // Registered before the command, because the dialog runs modally and the test gets control
    // only from inside this callback. The callback runs events itself until the keys arrive. It
    // compares only the end of the field's text, since the field may already contain a word.
    when_shown<TSpellingForm>([&got](TSpellingForm *form) {
        QApplication::setActiveWindow(form);
        run_events_until([form] { return form->change_to()->text().endsWith(QLatin1String("Sp")); }, 5000);
        got = form->change_to()->text();
        // Closed again should its exec come after this.
        auto *closer = new QTimer(form);
        QObject::connect(closer, &QTimer::timeout, form, [form] {
            if (form->isVisible())
                form->done(MR_CANCEL);
        });
        // The timer repeats, so a dialog that is still visible at the next tick is closed then. It
        // is a child of the form and ends with it.
        closer->start(20);
    });
    panel->show_spelling();
    QTest::keyClicks(panel->editorview()->editor(), QStringLiteral("Sp"));
    ASSERT_TRUE(run_events_until([&got] { return !got.isNull() && !type_ahead().holding(); }));
    // The callback refers to a local variable of this test, so the dialog must be gone before the
    // test goes on and finally returns.
    ASSERT_TRUE(run_events_until([] { return !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(got.endsWith(QLatin1String("Sp"))) << got.toStdString();
    EXPECT_EQ(editor_text(), before);
}

// A mind map command: the map's window shows first, its node editor (a
// tool window of its own) a moment later. The keys typed from the command on
// wait through both and go whole into the node's field, none to the sheet
// or the map.
TEST_F(MainPanelCommandsTest, KeysTypedAfterAMapCommandGoToItsNodeEditor)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    type_ahead().install();
    const QString before = editor_text();
    QApplication::setActiveWindow(&host);
    focus(panel->editorview()->editor());
    type_ahead().hold_for_window(&host);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("No"));
    QWidget map(nullptr, Qt::Window);
    auto *map_field = new QLineEdit(&map);
    map.show();
    // Started before the map turns active. If it came later, the activation would end the host's
    // wait and "No" would go into the map's field.
    type_ahead().hold_for_window(&map);
    map_field->setFocus();
    QApplication::setActiveWindow(&map);
    if (!map.isActiveWindow())
        GTEST_SKIP() << "no active window on this platform";
    QApplication::processEvents();
    EXPECT_TRUE(map_field->text().isEmpty());
    EXPECT_EQ(editor_text(), before);
    // Sent directly to the map's field, yet still held because the map has its own wait running.
    // The node editor then has to receive "No" and "de" together as "Node", while the map's field
    // stays empty.
    QTest::keyClicks(map_field, QStringLiteral("de"));
    QWidget node(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto *node_field = new QLineEdit(&node);
    node.show();
    node_field->setFocus();
    QApplication::setActiveWindow(&node);
    ASSERT_TRUE(run_events_until([] { return !type_ahead().holding(); }));
    QApplication::processEvents();
    EXPECT_EQ(node_field->text(), QStringLiteral("Node"));
    EXPECT_TRUE(map_field->text().isEmpty());
    EXPECT_EQ(editor_text(), before);
}

// ---- Routing by focus -----------------------------------------------------------------

TEST_F(MainPanelCommandsTest, ClipboardCommandsFollowTheFocus)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    // The sheet's text is kept so that each round can show that a command meant for another field
    // did not change the sheet.
    const QString sheet_text = editor_text();
    QClipboard *clipboard = QGuiApplication::clipboard();

    // The library's query field.
    panel->search();
    TkqRVSingleLineEditor *field = panel->libview()->global_search()->search_edit();
    focus(field);
    clipboard->setText("pear");
    panel->paste();
    EXPECT_EQ(field->get_content(), "pear");
    panel->select_all();
    // The clipboard is emptied before each copy, since the word pasted earlier would still be
    // there and make a copy that did nothing look right.
    clipboard->clear();
    panel->update_edit_menu();
    EXPECT_TRUE(enabled("copy"));
    EXPECT_TRUE(enabled("delete"));
    EXPECT_TRUE(enabled("selall"));
    panel->copy();
    EXPECT_EQ(clipboard->text(), "pear");
    panel->del();
    EXPECT_EQ(field->get_content(), "");
    panel->update_edit_menu();
    EXPECT_FALSE(enabled("copy"));
    EXPECT_FALSE(enabled("delete"));
    EXPECT_EQ(editor_text(), sheet_text);
    panel->close_search();

    // The chat input.
    TkqRoundRectTinyEditor *input = panel->aichatview()->input_editor();
    input->set_focus();
    // The chat box is asked through its own Focused and set_focus, so the fixture's focus helper,
    // which waits for hasFocus of the widget itself, is not used here.
    ASSERT_TRUE(run_events_until([input] { return input->Focused(); }, 2000));
    clipboard->setText("plum");
    panel->paste();
    EXPECT_EQ(input->get_content(), "plum");
    panel->update_edit_menu();
    // The box has text but nothing is selected, so there is nothing to delete. After select_all
    // the same item must be enabled, which ties its state to the selection and not to the text.
    EXPECT_FALSE(enabled("delete"));
    panel->select_all();
    panel->update_edit_menu();
    EXPECT_TRUE(enabled("delete"));
    EXPECT_TRUE(enabled("cut"));
    clipboard->clear();
    panel->copy();
    EXPECT_EQ(clipboard->text(), "plum");
    EXPECT_EQ(editor_text(), sheet_text);

    // The editor.
    focus(panel->editorview()->editor());
    panel->select_all();
    clipboard->clear();
    panel->copy();
    // A piece of the Journal sheet's text proves that the copy came from the sheet. The chat box
    // still contains "plum", so select_all and copy left it alone.
    EXPECT_TRUE(clipboard->text().contains("2026-03-0")) << clipboard->text().toStdString();
    EXPECT_EQ(input->get_content(), "plum");
}

TEST_F(MainPanelCommandsTest, SelectAllFollowsTheSheetListTheSearchResultsOrTheEditor)
{
    // Adds a folder without sheets for the last part of the test. The tree is loaded again, and
    // the panel is made only afterwards, so the panel knows the folder from the start.
    exec("INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, create_time, "
         "update_time, expanded, selected, icon, need_sync, usn) VALUES ('E', '', '', 'Empty', 1, 0, -99, 0, 0, 0, 0, "
         "'icon-01', 0, 0)");
    load_tree();
    make_panel();
    const QStringList journal = sheets_in("Journal");
    show_sheets("Journal", {journal.value(0)});
    ASSERT_TRUE(panel->editor_enabled());

    // The sheet list with sheets: select all selects them all.
    focus(panel->libview()->sheets_view());
    panel->update_edit_menu();
    EXPECT_TRUE(enabled("selall"));
    EXPECT_TRUE(enabled("find"));
    panel->select_all();
    EXPECT_EQ(panel->libview()->sheets_view()->selected_guids(false).size(), journal.size());

    // Global-search results focused, nothing found: select all off, find
    // and replace on because the editor is.
    panel->search();
    // The search view itself gets the focus and not its query field, because in the field select
    // all would refer to the typed text. With no results there is nothing to select, while the
    // editor still shows its sheet.
    focus(panel->libview()->global_search());
    ASSERT_TRUE(panel->libview()->search_results_focused());
    panel->update_edit_menu();
    EXPECT_FALSE(enabled("selall"));
    EXPECT_TRUE(enabled("find"));
    EXPECT_TRUE(enabled("replace"));
    panel->close_search();

    // An empty list: off, and find and replace with it.
    open({"E"});
    panel->reload_sheets(QString(), false, false, false, false);
    ASSERT_TRUE(settle());
    focus(panel->libview()->sheets_view());
    panel->update_edit_menu();
    EXPECT_FALSE(enabled("selall"));
    EXPECT_FALSE(enabled("find"));
    EXPECT_FALSE(enabled("replace"));
}

// ---- Item states ------------------------------------------------------------------------

struct StateCase {
    const char *name;
    const char *folder;
    QList<int> rows; // of the folder's sheets, by rank
    // Whether each item is expected to be visible. Within a pair just one is true in every case,
    // because the menu offers either to set a mark or to remove it.
    bool fav_shown, unfav_shown, pin_shown, unpin_shown;
};

TEST_F(MainPanelCommandsTest, OnlyTheFavouriteAndPinItemsThatApplyShow)
{
    make_panel();
    // The last case settles the mixed selection: with one favourite among two sheets the menu
    // offers to add the mark and not to remove it. A single sheet with the mark gets the opposite
    // item.
    const StateCase cases[] = {
        {"a favourite", "Novel", {0}, false, true, true, false},
        {"pinned", "Chapters", {0}, true, false, false, true},
        {"neither", "Journal", {0}, true, false, true, false},
        {"one of two a favourite", "Research", {0, 1}, true, false, true, false},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList selected;
        for (int row : c.rows)
            selected << sheets_in(c.folder).value(row);
        show_sheets(c.folder, selected);
        // The click on the menu bar is what brings the items up to date for the current selection,
        // so it has to come after show_sheets and before the states are read.
        panel->menubar_menu_click(menus[0]);
        EXPECT_EQ(item("fav")->isVisible(), c.fav_shown);
        EXPECT_EQ(item("unfav")->isVisible(), c.unfav_shown);
        EXPECT_EQ(item("pin")->isVisible(), c.pin_shown);
        EXPECT_EQ(item("unpin")->isVisible(), c.unpin_shown);
        if (c.fav_shown) {
            EXPECT_TRUE(enabled("fav"));
        }
        EXPECT_TRUE(enabled("prev_sheet"));
        EXPECT_EQ(enabled("export"), enabled("prev_sheet"));
        EXPECT_TRUE(enabled("trash_sheet"));
        EXPECT_TRUE(panel->menu_tags()->isEnabled());
    }
}

TEST_F(MainPanelCommandsTest, TheLockItemAsksForAPasswordOnlyWhenNoneIsSet)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    panel->menubar_menu_click(menus[0]);
    EXPECT_EQ(item("lock_group")->text(), "Lock Folder...");
    // With this field filled in, the caption loses its three dots, the usual sign that a dialog
    // follows. The menu is clicked again because the caption is refreshed at that point.
    user.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    panel->menubar_menu_click(menus[0]);
    EXPECT_EQ(item("lock_group")->text(), "Lock Folder");
    EXPECT_EQ(enabled("group_export"), enabled("group_overview"));
}

TEST_F(MainPanelCommandsTest, TheViewItemsNameWhatTheyWillDo)
{
    make_panel();
    // The caption names what a click will do, so it is the opposite of the pane's state: while the
    // library is visible the item reads "hide", and after hiding it reads "show". The buttons on
    // the menu bar follow the same state, left for the library and right for the chat.
    EXPECT_EQ(item("hidelib")->text(), lang_res().get("hide_library"));
    EXPECT_FALSE(panel->menubar()->hide_button_left_hidden());
    panel->hide_libview(false);
    panel->hide_aichatview(false, false);
    panel->update_library_menu_item();
    panel->update_aichat_menu_item();
    EXPECT_EQ(item("hidelib")->text(), lang_res().get("show_library"));
    EXPECT_EQ(item("hideaichat")->text(), lang_res().get("show_aichat"));
    EXPECT_TRUE(panel->menubar()->hide_button_left_hidden());
    EXPECT_TRUE(panel->menubar()->hide_button_right_hidden());
}

// ---- Tags ----------------------------------------------------------------------------------

TEST_F(MainPanelCommandsTest, TheTagMenuShowsMixedAndCheckedTagsAndAClickTogglesInTheDatabase)
{
    make_panel();
    const QStringList chapters = sheets_in("Chapters");
    ASSERT_EQ(chapters.size(), 3);
    const QString draft = tag("draft");
    const QString idea = tag("idea");
    QMenu *tag_menu = panel->menu_tags()->menu();

    // Two of the three carry "draft": mixed.
    show_sheets("Chapters", chapters);
    panel->menubar_menu_click(menus[0]);
    QList<QAction *> items = tag_menu->actions();
    // The library's four tags, then a separator at 4 and the item for managing tags at 5. That
    // last item has -1 as its data.
    ASSERT_EQ(items.size(), 4 + 2);
    EXPECT_EQ(items[0]->text(), "draft");
    // The status tip carries the tag's colour and guid, with ";tag-mixed" at the end when only
    // some of the selected sheets have the tag. A mixed tag is not checked; with the selection cut
    // down to the two sheets that have it, the mark disappears and the item is checked.
    EXPECT_EQ(items[0]->statusTip(), "tag-color=#FF3B30;tag-guid=" + draft + ";tag-mixed");
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(items[1]->statusTip(), "tag-color=#FFCC00;tag-guid=" + idea);
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->text(), "Manage Tags...");
    EXPECT_EQ(items[5]->data().toInt(), -1);
    EXPECT_TRUE(panel->menu_clear_tags()->isEnabled());

    // Both that carry it: checked.
    show_sheets("Chapters", chapters.mid(0, 2));
    panel->menubar_menu_click(menus[0]);
    // The actions are fetched again after the second click, so that no pointer from the earlier
    // filling of the submenu is used.
    items = tag_menu->actions();
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[0]->statusTip().contains("tag-mixed"));

    // A click on "idea" puts it on both, in the database.
    items[1]->trigger();
    // The two selected sheets must each have exactly one row for the tag, which also rules out a
    // doubled entry. The third chapter, not selected, must still have none.
    ASSERT_TRUE(settle());
    for (const QString &sheet : chapters.mid(0, 2))
        EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags WHERE tag_guid=? AND sheet_guid=?", {idea, sheet}), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags WHERE tag_guid=? AND sheet_guid=?", {idea, chapters[2]}), "0");

    // The guid ends at the next semicolon or at the end of the text, so a trailing mixed mark does
    // not become part of it. Without a guid the result is an empty string.
    EXPECT_EQ(TkqMainPanel::tag_guid_from_hint("tag-color=#FFCC00;tag-guid=g-1;tag-mixed"), "g-1");
    EXPECT_EQ(TkqMainPanel::tag_guid_from_hint("tag-color=#FFCC00;tag-guid=g-2"), "g-2");
    EXPECT_EQ(TkqMainPanel::tag_guid_from_hint("tag-color=#FFCC00"), "");
}

// ---- Messages ------------------------------------------------------------------------------

struct TitleCase {
    const char *name;
    QString title;
    QString shown;
};

TEST_F(MainPanelCommandsTest, ATooBigSheetIsNamedByItsTitleCutOnACharacterBoundary)
{
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // The limit is ten UTF-16 units. "Tenletters" fits and stays whole, and "Elevenchars" has 11
    // and loses one. After the nine of "Ninechars" the emoji takes units 10 and 11, so it is
    // dropped whole and nine remain. "Eightch" has 7, the emoji brings it to 9 and the "x" to 10,
    // so the emoji stays.
    const TitleCase cases[] = {
        {"ten characters", "Tenletters", "Tenletters"},
        {"eleven characters", "Elevenchars", "Elevenchar..."},
        {"an emoji across the cut", "Ninechars" + grin + "x", "Ninechars..."},
        {"an emoji just before the cut", "Eightch" + grin + "xy", "Eightch" + grin + "x..."},
    };
    QList<TkqMsgBoxRequest> shown;
    // Stands in for the real message box: it keeps a copy of each request and answers OK at once,
    // so nothing waits for a user. It refers to the local list above, and TearDown removes it.
    set_msg_box_handler([&shown](const TkqMsgBoxRequest &request, bool &) {
        shown << request;
        return int(MR_OK);
    });
    make_panel();
    const QString guid = sheets_in("Journal").value(0);
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The title is the first line without its heading mark. "Body." must not turn up in the
        // prompt.
        exec("UPDATE sheets SET content=? WHERE guid=?", {"# " + c.title + "\nBody.", guid});
        shown.clear();
        panel->sheet_toobig(guid);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].prompt, "[" + c.shown + "]\r\n\r\n" + lang_res().get("sheet_toobig"));
        EXPECT_EQ(shown[0].caption, "Nivra");
        EXPECT_EQ(shown[0].type, TkqMsgDlgType::Warning);
        EXPECT_EQ(shown[0].buttons, int(MB_OK));
        EXPECT_EQ(shown[0].button_captions, QStringList{lang_res().get("btn_ok")});
    }
    shown.clear();
    // With a guid that no sheet has there is no title to show, and the panel opens no box at all.
    panel->sheet_toobig("no-such-sheet");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(MainPanelCommandsTest, AFailedSaveBeforeClosingShowsTheErrorBar)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    // With nothing unsaved the panel agrees to close and shows no bar. This is the starting point
    // for the refusal that follows.
    EXPECT_TRUE(panel->prepare_to_close());
    EXPECT_FALSE(panel->editorview()->notification_bar_showing());

    edit_that_cannot_be_saved();
    EXPECT_FALSE(panel->prepare_to_close());
    EXPECT_TRUE(panel->editorview()->notification_bar_showing());
    // Once the trigger is gone the same edit can be stored, so the panel agrees to close on the
    // next attempt. The refused save must have kept the edit pending for that.
    allow_sheet_writes();
    EXPECT_TRUE(panel->prepare_to_close());
}

TEST_F(MainPanelCommandsTest, ALocalFolderSheetThatCouldNotBeSavedShowsTheErrorBar)
{
    make_panel();
    // The menu bar is brought up first, so that its being hidden afterwards is an effect of the
    // failed save's report.
    panel->show_menubar(false);
    panel->failed_saving_external_sheet();
    EXPECT_TRUE(panel->editorview()->notification_bar_showing());
    EXPECT_TRUE(panel->menubar()->isHidden());
}

// ---- Dialogs ---------------------------------------------------------------------------------

TEST_F(MainPanelCommandsTest, TheImagePickerTakesSeveralPicturesWithWebPUnderTheDialogFlag)
{
    make_panel();
    show_sheets("Journal", {sheets_in("Journal").value(0)});
    // The pictures are real files, since the editor is going to insert them. The folder lies in
    // the system's temporary directory and is removed at the end of the test.
    const QString folder_path = QDir::tempPath() + "/t83c_pictures";
    QDir().mkpath(folder_path);
    QStringList files;
    for (const char *name : {"one.png", "two.png"}) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(folder_path + "/" + name));
        files << folder_path + "/" + name;
    }
    bool flag_while_shown = false;
    // Runs in place of the dialog's own loop. It checks how the dialog was set up and then returns
    // the two files as the user's choice. The flag is read in here because it is expected to be
    // set only while a dialog is showing, and TearDown waits for it to be cleared again.
    set_editor_form_file_dialog_runner([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        const QStringList filters = dialog.nameFilters();
        EXPECT_TRUE(filters.value(0).contains("*.png"));
        EXPECT_TRUE(filters.value(0).contains("*.webp"));
        EXPECT_EQ(filters.value(1), "WebP (*.webp)");
        flag_while_shown = TkqBaseView::is_showing_dlg();
        return files;
    });
    panel->editorview()->editor()->set_sel_bounds(1, 1);
    const QString before = editor_text();
    panel->insert_image();
    EXPECT_TRUE(flag_while_shown);
    const QString after = editor_text();
    // Adds up how often the two names occur in the text, so the sum is 2 when each picture was
    // inserted once. A picture that is left out makes the sum too small.
    EXPECT_EQ(after.count("one.png") + after.count("two.png"), 2) << after.toStdString();
    EXPECT_NE(after, before);
    QDir(folder_path).removeRecursively();
}

TEST_F(MainPanelCommandsTest, AConfirmedFormatDialogFormatsTheSheetAndACancelledOneDoesNot)
{
    make_panel();
    const QString guid = sheets_in("Journal").value(0);
    exec("UPDATE sheets SET content=? WHERE guid=?", {"Title\n\n\nBody", guid});
    show_sheets("Journal", {guid});
    ASSERT_EQ(editor_text(), "Title\n\n\nBody");
    bool confirm = false;
    // The choice is filled in on both runs and only the return value differs. The first run
    // therefore proves that a cancelled dialog changes nothing even though its options were set.
    set_editor_form_format_runner([&confirm](QWidget *, TkqEditorFormFormatChoice &choice) {
        choice.remove_empty_lines = true;
        return confirm;
    });
    panel->format();
    EXPECT_EQ(editor_text(), "Title\n\n\nBody");
    confirm = true;
    panel->format();
    // Both empty lines between the two words are gone, and the line break that separates the words
    // is kept.
    EXPECT_EQ(editor_text(), "Title\nBody");
}

// ---- The local document service --------------------------------------------------------------

struct ServiceCase {
    const char *name;
    // Changes the database before the panel is made. It may be empty, and the loop then skips it.
    std::function<void(MainPanelCommandsTest *)> arrange;
    QString sheet_folder; // the sheet is the first of this folder
    QString given_folder;
    QString error; // empty: opened
    // When set, the Journal's first sheet is shown with an edit that the database refuses. Opening
    // another sheet must then fail, because the shown one has to be saved first.
    bool unsaved_edit = false;
    bool loaded = true; // the library pane's first load has run
};

TEST_F(MainPanelCommandsTest, TheServiceOpensOnlyAReadySheetOfAnOpenFolder)
{
    // The cases share one database and the changes made by arrange stay, so their order matters.
    // Journal is locked only after all the cases that need it open, and the later ones use other
    // folders. Recipes is marked as not yet there in the very last case, after it has served for
    // the failed save.
    const ServiceCase cases[] = {
        {"opened", {}, "Journal", "Journal", ""},
        {"the library not loaded yet", {}, "Journal", "Journal", "busy", false, false},
        {"another folder given", {}, "Journal", "Recipes", "busy"},
        {"an unknown folder", {}, "Journal", "Nowhere", "busy"},
        {"an unknown sheet", {}, "Nowhere", "Journal", "busy"},
        {"the shown sheet cannot be saved", {}, "Recipes", "Recipes", "save_failed", true},
        {"a locked folder",
         [](MainPanelCommandsTest *) {
             exec("UPDATE groups SET locked=1 WHERE title='Journal'");
             // The statement above changes only the row. The groups in memory have to be loaded
             // again before the lock counts for the folder or for those below it.
             groups().reload_groups(false);
         },
         "Journal",
         "Journal",
         "folder_locked"},
        {"a locked parent",
         [](MainPanelCommandsTest *) {
             exec("UPDATE groups SET locked=1 WHERE title='Projects'");
             groups().reload_groups(false);
         },
         "Chapters",
         "Chapters",
         "folder_locked"},
        {"content not here yet",
         [](MainPanelCommandsTest *) {
             exec("UPDATE sheets SET need_sync_content=2 WHERE folder=(SELECT guid FROM groups WHERE "
                  "title='Recipes')");
         },
         "Recipes",
         "Recipes",
         "not_ready"},
    };
    for (const ServiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange) {
            c.arrange(this);
            ASSERT_TRUE(settle());
        }
        make_panel();
        if (c.loaded) {
            // The library pane's first load, as at start.
            panel->reload_groups(true);
            ASSERT_TRUE(settle());
            QApplication::processEvents();
            panel->reload_sheets(QString(), false, false, false, false);
            ASSERT_TRUE(settle());
        }
        // Confirms the starting state before the service is called, so that a "busy" answer can be
        // put down to the case itself. The three values printed on failure tell which part of the
        // load is not finished.
        ASSERT_EQ(panel->libview()->service_navigation_ready(), c.loaded)
            << panel->libview()->groups_loaded() << panel->libview()->sheets_loaded() << sheets().loading();
        if (c.unsaved_edit) {
            show_sheets("Journal", {sheets_in("Journal").value(0)});
            edit_that_cannot_be_saved();
        }
        // A folder title that does not exist yields no sheets, and the second argument of value()
        // then supplies a guid that is not in the library. The folder's guid gets a similar
        // replacement below.
        const QString sheet = sheets_in(c.sheet_folder).value(0, QStringLiteral("no-such-sheet"));
        const QString given =
            folder(c.given_folder).isEmpty() ? QStringLiteral("no-such-folder") : folder(c.given_folder);
        // Stays empty when the call returns normally, and an empty text is also what the table
        // gives for the case that must succeed, so one comparison serves both outcomes.
        QString error;
        try {
            panel->open_service_document(sheet, given);
        } catch (const EkqServiceError &e) {
            error = e.code();
            EXPECT_EQ(e.http_status(), 409);
        }
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) {
            // A successful opening shows in three places: the editor has the sheet, the folder is
            // selected, and the folder remembers the sheet as its current one. After a refusal the
            // editor must not have moved to the sheet.
            EXPECT_EQ(panel->editorview()->search_guid(), sheet);
            TkqGroup *group = groups().get_group_by_guid(given);
            ASSERT_NE(group, nullptr);
            EXPECT_TRUE(group->selected());
            EXPECT_EQ(group->cur_sheet_guid(), sheet);
        } else {
            EXPECT_NE(panel->editorview()->search_guid(), sheet);
        }
        // The trigger is removed before the panel is freed, so the pending edit no longer meets a
        // refusal and the next case can write sheets. The panel and the menus are then freed in
        // the same order as in TearDown, since make_panel replaces both in the next round.
        allow_sheet_writes();
        ASSERT_TRUE(settle());
        free_panel();
        qDeleteAll(menus);
        menus.clear();
    }
}

} // namespace main_panel_commands_test
