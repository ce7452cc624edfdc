// The separate sheet window's menus: names, captions and shortcuts, what is
// enabled without a sheet, the Fold List caption, Alt+F/E/M, Ctrl+/ and
// shortcuts that act only in the active window.

#include "editor_views/tests/editor_form_fixture.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/editor_view_menus.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "ui/base_view.h"
#include "ui/find_replace_panel.h"
#include "ui/menu_bar.h"
#include "ui/single_line_editor.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace editor_form_menus_test {

using namespace editor_form_fixture;

class EditorFormMenus : public EditorFormTest
{
protected:
    // The dialog hooks capture locals of a test by reference, so they must not outlive it.
    void TearDown() override
    {
        set_editor_view_dialogs({});
        EditorFormTest::TearDown();
    }
};

// Looks each action up by its name and checks caption and shortcut in English. The names are the
// keys that the other tests pass to action(), so a renamed item fails here first.
TEST_F(EditorFormMenus, NamesCaptionsAndShortcuts)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    struct Row {
        const char *name;
        const char *caption;
        const char *shortcut;
    };
    // An empty shortcut stands for an item without one, since QKeySequence of an empty string is
    // an empty sequence. In the captions "&" marks the access key, so "R&edo" is reached with E.
    const Row rows[] = {
        {"menu_export", "Export", ""},
        {"menu_exportimg", "to Image...", ""},
        {"menu_exportpdf", "to PDF Document...", ""},
        {"menu_exportdocx", "to DOCX Document...", ""},
        {"menu_exportmd", "to Markdown...", ""},
        {"menu_exporttxt", "to TXT...", ""},
        {"menu_exportnivra", "to NivraSheet...", "Ctrl+Shift+S"},
        {"menu_publishing", "Publishing...", ""},
        {"menu_exit", "&Close", "Alt+F4"},
        {"menu_undo", "&Undo", "Ctrl+Z"},
        {"menu_redo", "R&edo", "Ctrl+Shift+Z"},
        {"menu_cut", "C&ut", "Ctrl+X"},
        {"menu_copy", "&Copy", "Ctrl+C"},
        {"menu_paste", "&Paste", "Ctrl+V"},
        {"menu_paste_text", "Paste as Plain &Text", "Ctrl+Shift+V"},
        {"menu_delete", "De&lete", ""},
        {"menu_selall", "Select &All", "Ctrl+A"},
        {"menu_inclistlevel", "&Increase List Level", "Tab"},
        {"menu_declistlevel", "&Decrease List Level", "Shift+Tab"},
        {"menu_insert", "Insert", ""},
        {"menu_insertimg", "Image...", "Ctrl+M"},
        {"menu_insertlink", "Link...", "Ctrl+K"},
        {"menu_inserttable", "Table...", "Ctrl+T"},
        {"menu_insertfootnote", "Footnote...", "Ctrl+Shift+Alt+F"},
        {"menu_insertdate", "Date", "F5"},
        {"menu_format", "Format...", "Ctrl+Alt+F"},
        {"menu_foldlist", "Fold List", "Ctrl+/"},
        {"menu_find", "&Find...", "Ctrl+F"},
        {"menu_findnext", "Find &Next", "F3"},
        {"menu_replace", "&Replace...", "Ctrl+H"},
        {"menu_navigation", "Navigation", ""},
        {"menu_clearmarkup", "Clear Markup", "Ctrl+L"},
        {"menu_heading1", "# Heading 1", "Shift+Alt+1"},
        {"menu_heading6", "###### Heading 6", "Shift+Alt+6"},
        {"menu_divider", "--- Divider", ""},
        {"menu_strong", "**Strong**", "Ctrl+B"},
        {"menu_emphasis", "*Emphasis*", "Ctrl+I"},
        {"menu_marked", "::Marked::", "Ctrl+Shift+M"},
        {"menu_markupdelete", "~~Delete~~", "Ctrl+D"},
        {"menu_ulist", "- Add Unordered List", "Ctrl+Shift+7"},
        {"menu_olist", "1. Add Ordered List", "Ctrl+Shift+8"},
        {"menu_quoteblock", "> Add Block Quote", "Ctrl+Q"},
        {"menu_comment", "++Comment++", "Ctrl+Alt+M"},
        {"menu_commentblock", "%% Comment Block", "Ctrl+Shift+5"},
        {"menu_code", "`Code`", "Ctrl+Shift+C"},
        {"menu_codeblock", "`` Code Block", "Ctrl+Alt+C"},
        {"menu_escape", "\\ Escape", ""},
    };
    for (const Row &row : rows) {
        QAction *action = form->action(row.name);
        // Stops at a missing action because the next lines dereference it. Wrong captions or
        // shortcuts are only noted, so one run lists all of them.
        ASSERT_TRUE(action) << row.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(row.caption)) << row.name;
        EXPECT_EQ(menu_item_shortcut(action), QKeySequence(QString::fromLatin1(row.shortcut))) << row.name;
    }
    // The bar's captions, padded in English, over the three menus in order.
    EXPECT_EQ(form->menu_captions(), QStringList({" &File ", " &Edit ", " &Markup "}));
    // Asserted before the menus are taken by index: 0 is File, 1 is Edit and 2 is Markup.
    ASSERT_EQ(form->menu_bar()->buttons().size(), 3);
    EXPECT_EQ(form->menu(0)->objectName(), "menu_file");
    EXPECT_EQ(form->menu(1)->objectName(), "menu_edit");
    EXPECT_EQ(form->menu(2)->objectName(), "menu_markup");
}

// Opens a window for a guid the library doesn't hold. The window still comes up, with no sheet
// behind it, and its items must be off except those that need none.
TEST_F(EditorFormMenus, WithoutASheetOnlyEscapeOfMarkupIsOn)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("missing");
    ASSERT_TRUE(form);
    for (QAction *action : form->menu(2)->actions()) {
        // Separators are actions too, but have no name or meaningful state to compare.
        if (action->isSeparator())
            continue;
        EXPECT_EQ(action->isEnabled(), action->objectName() == "menu_escape") << action->objectName().toStdString();
    }
    EXPECT_FALSE(form->action("menu_undo")->isEnabled());
    EXPECT_FALSE(form->action("menu_insertimg")->isEnabled());
    EXPECT_FALSE(form->action("menu_selall")->isEnabled());
    // Stays enabled without a sheet, unlike the image item above.
    EXPECT_TRUE(form->action("menu_insertfootnote")->isEnabled());

    // With a sheet the markup items follow the editor.
    TEditorForm *with_sheet = open_window("A");
    ASSERT_TRUE(with_sheet);
    // Item states are worked out by this refresh. No menu is opened here, so the test calls it
    // directly before reading them.
    with_sheet->refresh_markup_menu();
    EXPECT_TRUE(with_sheet->action("menu_strong")->isEnabled());
}

TEST_F(EditorFormMenus, CtrlSlashFoldsAndTheCaptionFollows)
{
    library_with({{"A", "- parent\n  - child\n- other"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    TkqRVEditor *editor = form->editor_view()->editor();
    editor->setFocus();
    // Equal bounds give a caret without a selection. It stands in "- parent", which has a nested
    // item and so something to fold.
    editor->set_sel_bounds(3, 3);
    form->refresh_edit_menu();
    ASSERT_TRUE(form->action("menu_foldlist")->isEnabled());
    EXPECT_EQ(form->action("menu_foldlist")->text(), "Fold List");

    // With Shift the key is "?": nothing folds.
    QTest::keyClick(editor, Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier);
    run_events_for(5);
    // The caption follows the fold state only at a refresh. Without this call the check would read
    // the old text and pass even if the list had been folded.
    form->refresh_edit_menu();
    EXPECT_EQ(form->action("menu_foldlist")->text(), "Fold List");

    QTest::keyClick(editor, Qt::Key_Slash, Qt::ControlModifier);
    run_events_for(5);
    form->refresh_edit_menu();
    // The same key press without Shift folds the item, and the caption now offers the opposite
    // action.
    EXPECT_EQ(form->action("menu_foldlist")->text(), "Unfold List");
}

// The fixture replaces the opening of a menu with a recorder, so the keys can be checked by index
// without a popup taking over the event loop.
TEST_F(EditorFormMenus, AltLetterOpensItsMenuOnlyWhileTheBarIsHidden)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    QWidget *editor = form->editor_view()->editor();
    QTest::keyClick(editor, Qt::Key_M, Qt::AltModifier);
    run_events_for(5);
    // 2 is the index of the Markup menu. The key press also brings the bar up, which sets the
    // stage for the second half.
    EXPECT_EQ(bar_menus, QList<int>({2}));
    EXPECT_TRUE(form->menu_bar()->isVisible());
    // The bar is up: Alt+F opens nothing.
    QTest::keyClick(editor, Qt::Key_F, Qt::AltModifier);
    run_events_for(5);
    // Still the single entry from Alt+M: Alt+F would have added 0.
    EXPECT_EQ(bar_menus, QList<int>({2}));
}

// Both windows register the same shortcuts, so a key press must reach one of them only. Sheet text
// and editor text of the idle window are both checked, as a change could show in the editor before
// it is stored.
TEST_F(EditorFormMenus, ShortcutActsOnlyInTheActiveWindow)
{
    library_with({{"A", "alpha"}, {"B", "beta"}});
    TEditorForm *a = open_window("A");
    TEditorForm *b = open_window("B");
    ASSERT_TRUE(a && b);
    // B was opened last, so A has to be made active explicitly before its shortcut can work.
    activate(a);
    TkqRVEditor *editor = a->editor_view()->editor();
    editor->setFocus();
    // Positions count from 1 and lie between letters: 1 is before the first "a" and 6 after the
    // last, which selects all five letters of "alpha".
    editor->set_sel_bounds(1, 6);
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    run_events_for(5);
    EXPECT_EQ(a->sheet()->content(), "**alpha**");
    EXPECT_EQ(b->sheet()->content(), "beta");
    EXPECT_EQ(b->editor_view()->editor()->get_content(), "beta");

    // A key sent to the inactive window's editor is not a shortcut there.
    QTest::keyClick(b->editor_view()->editor(), Qt::Key_B, Qt::ControlModifier);
    run_events_for(5);
    EXPECT_EQ(b->sheet()->content(), "beta");
    // The key must not be passed on to the active window either, where the selection could take
    // the markup a second time.
    EXPECT_EQ(a->sheet()->content(), "**alpha**");
}

// Switches the language under an open window. The reader only names the language; apply_lang loads
// the texts, and the message tells the window to take its captions again.
TEST_F(EditorFormMenus, LanguageChangeReloadsCaptions)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    // Has to follow apply_lang, or the window would reload its captions from the old texts. The
    // message is posted, so events must run before the check.
    messages().post_message(MSG_LANGUAGE_CHANGED);
    run_events_for(5);
    // Unpadded outside English.
    EXPECT_EQ(form->menu_captions().value(0), QString::fromUtf8("文件(&F)"));
    EXPECT_EQ(form->action("menu_strong")->text(), QString::fromUtf8("**加粗**"));
    // The language texts are shared by the whole process. English is loaded again before the
    // reader is removed; otherwise later tests would compare English captions with Chinese ones.
    set_language_reader([] { return QStringLiteral("en_us"); });
    lang_res().apply_lang();
    set_language_reader(nullptr);
}

TEST_F(EditorFormMenus, ImagePickerOffersWebPAndInsertsTheChosenPictures)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    QTemporaryDir dir;
    QImage picture(8, 6, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before being saved.
    picture.fill(Qt::red);
    // Asserted because the picker below hands out this path; without the file a failed insert
    // would look like a fault of the window.
    ASSERT_TRUE(picture.save(dir.filePath("red.png")));
    QStringList filters;
    set_editor_form_file_dialog_runner([&](QFileDialog &dialog) {
        filters = dialog.nameFilters();
        // This mode lets the user pick several pictures at once.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        return QStringList{dir.filePath("red.png")};
    });
    // Puts the caret after the only letter.
    form->editor_view()->editor()->set_sel_bounds(2, 2);
    // The view asks for pictures through its host.
    form->insert_image();
    run_events_for(5);
    EXPECT_TRUE(filters.join(";").contains("*.webp"));
    // Checks the start of the markup only, in the stored sheet and not just in the editor, so the
    // insertion must also have been saved.
    EXPECT_TRUE(form->sheet()->content().contains("![img:")) << form->sheet()->content().toStdString();
}

// Stands in for the three dialogs with functions that answer at once. Each records its name and
// parent, so the end of the test can prove which dialog each item opened and that the window was
// its parent.
TEST_F(EditorFormMenus, InsertItemsOpenTheirDialogsOverTheWindowAndInsertTheAnswer)
{
    library_with({{"A", "ab"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    TkqTable table;
    table.set_size(2, 2);
    table.set_cell(0, 0, QStringLiteral("x"));
    QStringList asked;
    QList<QWidget *> parents;
    // The hooks are matched by position: link, table, footnote. The cases below trigger them in
    // another order, table first, and asked must follow that order.
    set_editor_view_dialogs({[&](const QString &,
                                 const QString &,
                                 const QString &,
                                 QString &text,
                                 QString &url,
                                 QString &title,
                                 QWidget *parent) {
                                 asked << "link";
                                 parents << parent;
                                 text = QStringLiteral("site");
                                 url = QStringLiteral("https://example.org/");
                                 title.clear();
                                 return true;
                             },
                             [&](const QString &, int, int, QString &result, QWidget *parent) {
                                 asked << "table";
                                 parents << parent;
                                 result = table.get_table_text();
                                 return true;
                             },
                             [&](const QString &, QString &result, bool in_main_form, QWidget *parent) {
                                 // A wrong flag changes the recorded word to "footnote in main",
                                 // so the comparison of asked at the end also proves that the
                                 // dialog was not opened for the main window.
                                 asked << (in_main_form ? "footnote in main" : "footnote");
                                 parents << parent;
                                 result = QStringLiteral("a note");
                                 return true;
                             }});
    // What the editor should contain after each item. The table text is wrapped in its prefix and
    // a closing "]"; link and footnote are built by the same helpers as real markup.
    const struct {
        const char *item;
        QString expected;
    } cases[] = {
        {"menu_inserttable", TABLE_PREFIX + table.get_table_text() + QLatin1Char(']')},
        {"menu_insertlink", link_markup(QStringLiteral("site"), QStringLiteral("https://example.org/"), QString())},
        {"menu_insertfootnote", footnote_markup(QStringLiteral("a note"))},
    };
    for (const auto &c : cases) {
        // A dialog's end clears the showing flag a moment later.
        ASSERT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
        // Starts each case from the same text, so markup left by the case before can't satisfy the
        // check. Position 2 is the caret between "a" and "b".
        form->editor_view()->editor()->load_content(QStringLiteral("ab"));
        form->editor_view()->editor()->set_sel_bounds(2, 2);
        // Item states depend on the editor and its caret, so they are refreshed after both have
        // been set. A disabled action would ignore trigger().
        form->refresh_edit_menu();
        QAction *item = form->action(QString::fromLatin1(c.item));
        ASSERT_TRUE(item->isEnabled()) << c.item;
        item->trigger();
        run_events_for(5);
        EXPECT_TRUE(form->editor_view()->editor()->get_content().contains(c.expected))
            << c.item << ": " << form->editor_view()->editor()->get_content().toStdString();
    }
    EXPECT_EQ(asked, QStringList({"table", "link", "footnote"}));
    EXPECT_EQ(parents, QList<QWidget *>({form, form, form}));
    // The delayed clear of the dialog flag must run before the fixture drops
    // the pending calls, or later tests find a dialog still showing.
    EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
}

// The Edit menu serves whichever field has the focus. Select All and Delete are triggered while
// the find field has it; if they went to the editor, the sheet would lose "alpha".
TEST_F(EditorFormMenus, EditItemsActOnTheFindFieldWhileItHasTheFocus)
{
    library_with({{"A", "alpha"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    form->action("menu_find")->trigger();
    run_events_for(5);
    TkqFindReplacePanel *find = form->editor_view()->findpanel();
    ASSERT_TRUE(find && !find->isHidden());
    // Makes sure the panel really has the focus; otherwise the typed letters below would go into
    // the sheet.
    ASSERT_TRUE(find->focused_editor());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
    form->refresh_edit_menu();
    ASSERT_TRUE(form->action("menu_selall")->isEnabled());
    form->action("menu_selall")->trigger();
    // Refreshed again because the selection has changed since the last refresh, and Delete must be
    // enabled before it can be triggered.
    form->refresh_edit_menu();
    ASSERT_TRUE(form->action("menu_delete")->isEnabled());
    form->action("menu_delete")->trigger();
    run_events_for(5);
    // The field lost its text; the sheet kept all of its own.
    EXPECT_FALSE(find->can_cut());
    EXPECT_EQ(form->editor_view()->editor()->get_content(), "alpha");
    EXPECT_EQ(form->sheet()->content(), "alpha");
}

TEST_F(EditorFormMenus, EscapeClosesTheFindBarFromEitherField)
{
    library_with({{"A", "alpha"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    TkqFindReplacePanel *find = form->editor_view()->findpanel();
    // Runs once from the search field and once from the replace field. The first pass ends with
    // the panel hidden, so each pass opens it again through the menu item.
    for (const bool in_replace : {false, true}) {
        SCOPED_TRACE(in_replace ? "replace field" : "search field");
        form->action("menu_replace")->trigger();
        run_events_for(5);
        ASSERT_TRUE(find && !find->isHidden());
        if (in_replace)
            find->replace_edit()->setFocus();
        run_events_for(5);
        // Proves where the focus is before Escape is sent; without it both passes could test the
        // same field.
        ASSERT_EQ(QApplication::focusWidget(), in_replace ? find->replace_edit() : find->search_edit());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Waits for the panel to hide instead of checking at once, as it may close some time after
        // the key press.
        EXPECT_TRUE(run_events_until([&] { return find->isHidden(); }, 3000));
    }
}

TEST_F(EditorFormMenus, RightClickInTheEditorOpensTheViewsEditorMenu)
{
    library_with({{"A", "alpha"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    TkqRVEditor *editor = form->editor_view()->editor();
    // Four pixels in from the corner of the first item, so the click lands on the line and not on
    // its edge.
    const QPoint word = editor->item_client_rect(0).topLeft() + QPoint(4, 4);
    QTest::mouseClick(editor, Qt::RightButton, {}, word);
    // The menu may appear only after the click has been handled, so the test waits for a popup
    // that really is a QMenu before using it.
    ASSERT_TRUE(run_events_until([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }, 3000));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    EXPECT_EQ(menu->parentWidget(), form);
    EXPECT_TRUE(form->editor_view()->showing_editor_menu());
    // Bound by the view: its items carry captions.
    const QString expected = editor_view_menu_layout(make_editor_view_menus(form).editor);
    EXPECT_EQ(editor_view_menu_layout(menu), expected);
    EXPECT_FALSE(menu->actions().last()->text().isEmpty());
    // The popup is closed and events run before the test ends, so that it is gone when TearDown
    // deletes its parent window.
    menu->close();
    run_events_for(5);
}

} // namespace editor_form_menus_test
