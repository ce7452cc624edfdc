// The context menus the hosts hand to the editor view, offscreen: each
// opened through its pop-up signal and dumped item by item (visible ones
// only: caption, "(off)" when disabled, "[x]" when checked).

#include "editor_view_fixture.h"

#include "core/delay.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "editor/ai_services.h"
#include "editor/image_item.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/editor_view_menus.h"
#include "library/attachments.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "ui/menus.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

namespace editor_view_menus_test {

// Builds the editor view's real menus, hands them to a view and checks what each offers and does.
// A test calls bind to load a sheet and attach the menus, then opens one through the view or emits
// its aboutToShow signal, which sets the items for the current state. Items are then compared as
// text and triggered by position. Opened addresses, save questions and AI requests are recorded by
// hooks and a host, so no browser or file dialog starts. The hooks and the tick source are global
// and must be reset.
class MenusClock : public TkqTickSource
{
public:
    uint64_t now() override { return ms; }
    uint64_t ms = 1000000;
};

// Adds to the recording host the two AI answers that the base leaves empty: requests are logged by
// feature, and a test sets whether the AI is busy.
class AIHost : public RecordingEditorViewHost
{
public:
    void exec_ai(const QString &feature_id) override { calls << "exec_ai:" + feature_id; }
    bool is_ai_thinking() override { return thinking; }
    bool thinking = false;
};

class EditorViewMenusTest : public EditorViewTest
{
protected:
    void SetUp() override
    {
        EditorViewTest::SetUp();
        // The three hooks open an address, ask for a file to save to and show a saved file. Here
        // just the first is filled; returning true reports the address as opened.
        set_editor_view_desktop({[this](const QUrl &url) {
                                     opened << url.toString();
                                     return true;
                                 },
                                 nullptr,
                                 nullptr});
    }
    void TearDown() override
    {
        // Menus still open at the end of a test are hidden while the view they work on exists,
        // since the base TearDown deletes it.
        for (QMenu *menu :
             {menus.editor, menus.spelling, menus.image, menus.link, menus.footnote, menus.table, menus.aiconfirm})
            if (menu)
                menu->hide();
        // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
        set_editor_view_desktop({});
        EditorViewTest::TearDown();
        // The owner of the menus goes last, after the view that was given them.
        delete menus_owner;
    }

    // One flag chooses both the window and the AI: true gives a main window with AI items, false
    // an editor window without them.
    void bind(const QString &text, bool enable_ai = true)
    {
        library_with({{"a", text}}, enable_ai);
        select({"a"});
        // The host is swapped after the sheet is loaded, so ai_host does not record the calls made
        // by that load.
        view->set_delegate(&ai_host);
        menus = make_editor_view_menus(menus_owner);
        view->set_editor_menu(menus.editor,
                              menus.spelling,
                              menus.image,
                              menus.link,
                              menus.footnote,
                              menus.table,
                              menus.aiconfirm,
                              enable_ai);
    }

    // Gives one line per menu, such as "Open | Show As Small(off)[x]", with the disabled mark
    // ahead of the checked one. A missing menu gives an empty string.
    static QString dump(QMenu *menu)
    {
        QStringList out;
        if (!menu)
            return QString();
        for (QAction *item : menu->actions()) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            QString entry = item->text();
            if (!item->isEnabled())
                entry += "(off)";
            if (item->isChecked())
                entry += "[x]";
            out << entry;
        }
        return out.join(" | ");
    }

    // Created on the heap so that TearDown can choose the moment of its deletion.
    QWidget *menus_owner = new QWidget;
    TkqEditorViewMenuSet menus;
    AIHost ai_host;
    QStringList opened;
};

// Items are found by their index, so adding, removing or moving one breaks the code that counts on
// it. The tests below rely on the same positions, such as 9 for Open Link and 18 for the AI
// submenu.
TEST_F(EditorViewMenusTest, EveryMenuIsReadAtItsFixedPositions)
{
    bind("text");
    struct Case {
        QMenu *menu;
        // One character for each action: x for a plain item, - for a separator, < for an item with
        // a submenu. In the editor menu the two < stand at 18 and 20.
        QString layout;
        QStringList captions; // of every item, separators as "-"
    };
    const Case cases[] = {
        {menus.editor,
         "xxxxxx-x-x-xxx-xx-<-<",
         {"",
          "",
          "",
          "",
          "",
          "",
          "-",
          "Show &Spelling",
          "-",
          "Open Link",
          "-",
          "C&ut",
          "&Copy",
          "&Paste",
          "-",
          "&Increase List Level",
          "&Decrease List Level",
          "-",
          "Nivra AI",
          "-",
          "Navigation"}},
        {menus.spelling, "xxxxxx", {"", "", "", "", "", ""}},
        {menus.image,
         "xxxxx-x-xx-x-x",
         {"Show As Tag",
          "Show As Thumbnail",
          "Show As Small",
          "Show As Medium",
          "Show As Large",
          "-",
          "Open",
          "-",
          "&Copy",
          "C&ut",
          "-",
          "Save As...",
          "-",
          "De&lete"}},
        {menus.link, "x-x-xx-x", {"", "-", "Edit...", "-", "&Copy", "C&ut", "-", "De&lete"}},
        {menus.footnote, "x-xx-x", {"Edit...", "-", "&Copy", "C&ut", "-", "De&lete"}},
        {menus.table,
         "x-xxx-x-x",
         {"Edit Table...", "-", "&Copy", "Copy Cell Content", "Copy Table", "-", "Cut Table", "-", "Delete Table"}},
        {menus.aiconfirm, "x", {"&Copy"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(editor_view_menu_layout(c.menu), c.layout);
        QStringList captions;
        for (QAction *item : c.menu->actions())
            captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
        EXPECT_EQ(captions, c.captions) << c.layout.toStdString();
    }
}

// The one menu is reused for each picture. The second pop-up shows that the items hidden for a
// missing picture come back for one that is ready.
TEST_F(EditorViewMenusTest, MissingImageOffersOnlyDelete)
{
    bind("text");
    TkqAttachmentItemStyle style;
    style.key = "abcdef0001.png";
    style.original_name = "p.png";
    TkqImageItem image(style);
    image.set_status(IMAGE_STATUS_MISSING);
    view->popup_image_menu(&image, "medium", 10, 10);
    EXPECT_EQ(dump(menus.image), "De&lete");
    menus.image->hide();

    image.set_status(IMAGE_STATUS_READY);
    view->popup_image_menu(&image, "medium", 10, 10);
    EXPECT_EQ(dump(menus.image),
              "Show As Thumbnail | Show As Small(off)[x] | Show As Medium | Show As Large | Open | "
              "&Copy | C&ut | Save As... | De&lete");
    // The view remembers which picture the menu was opened on, because the menu's actions carry no
    // picture of their own.
    EXPECT_EQ(view->showing_attachment_menu_ctrl(), &image);
}

// The rule goes by the kind of address: web and mail addresses open, and a bare mail address gets
// "mailto:" in front. Script, file and path addresses leave the open item hidden. The caption
// shortens a web address to its host.
TEST_F(EditorViewMenusTest, LinkMenuOpensOnlyWebAndMailAddresses)
{
    bind("text");
    struct Case {
        QString url;
        QString open_caption; // '' when the open item is hidden
        QString opens;
    };
    const Case cases[] = {
        {"https://example.com/a/b?q=1", "Open Link: https://example.com/...", "https://example.com/a/b?q=1"},
        {"mailto:someone@example.org", "Open Link: someone@example.org", "mailto:someone@example.org"},
        {"bob@example.org", "Open Link: bob@example.org", "mailto:bob@example.org"},
        {"@x", "", ""},
        {"javascript:alert(1)", "", ""},
        {"file:///etc/passwd", "", ""},
        {"/usr/share/applications/x.desktop", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TkqAttachmentItemStyle style;
        style.text = link_markup("name", c.url, QString());
        TkqLinkItem link(style);
        opened.clear();
        view->popup_link_menu(&link, 10, 10);
        const QString expected = c.open_caption.isEmpty() ? QStringLiteral("Edit... | &Copy | C&ut | De&lete")
                                                          : c.open_caption + " | Edit... | &Copy | C&ut | De&lete";
        EXPECT_EQ(dump(menus.link), expected);
        // Triggered in the refused cases as well, where the list of opened addresses must stay
        // empty.
        menus.link->actions().first()->trigger();
        EXPECT_EQ(opened.join(','), c.opens);
        // The action forgets the control it worked on.
        EXPECT_EQ(view->showing_attachment_menu_ctrl(), nullptr);
        menus.link->hide();
    }
}

TEST_F(EditorViewMenusTest, TableMenuOnOneCellAndOnARange)
{
    TkqTable t;
    t.set_size(2, 2);
    t.set_cell(0, 0, "a");
    t.set_cell(0, 1, "b");
    t.set_cell(1, 0, "c");
    t.set_cell(1, 1, "d");
    // The table is written as markup between two lines of text, so the cut further down can be
    // checked for leaving its surroundings alone.
    bind("before\n![tbl:" + t.get_table_text() + "]\nafter");
    TkqTableItemInfo *table = nullptr;
    const RtDocument &doc = view->editor()->document();
    // Takes the first item of the document that holds a table; the loop ends as soon as one is
    // found.
    for (int i = 0; i < doc.item_count() && !table; ++i)
        table = static_cast<TkqTableItemInfo *>(doc.item_table(i));
    ASSERT_NE(table, nullptr);

    struct Case {
        const char *name;
        // The range starts at cell 0, 0. An end of 0, 0 means that one cell, and 1, 1 covers the
        // whole 2 by 2 table.
        int to_row, to_col;
        QString sel_text;
        bool no_cell_copy;
        QString dump;
    };
    const Case cases[] = {
        {"one cell", 0, 0, "", false, "Edit Table... | Copy Cell Content | Copy Table | Cut Table | Delete Table"},
        {"one empty cell",
         0,
         0,
         "",
         true,
         "Edit Table... | Copy Cell Content(off) | Copy Table | Cut Table | Delete Table"},
        {"range", 1, 1, "", false, "Edit Table... | &Copy"},
        {"selected text", 0, 0, "a", false, "Edit Table... | &Copy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A range of cells or text selected inside a cell reduces the menu to editing and a plain
        // copy. The items for the whole table appear when one cell is meant and no text is
        // selected.
        view->popup_table_menu(table, 0, 0, c.to_row, c.to_col, 10, 10, c.sel_text, c.no_cell_copy);
        EXPECT_EQ(dump(menus.table), c.dump);
        menus.table->hide();
    }

    // Cutting the table copies all of it, then removes it.
    view->popup_table_menu(table, 0, 0, 0, 0, 10, 10, QString(), false);
    // Position 6 is Cut Table in the layout "x-xxx-x-x", and 8, used further down, is Delete
    // Table.
    menus.table->actions().at(6)->trigger();
    const QString clip = QGuiApplication::clipboard()->text();
    // The menu was opened on the first cell alone, so finding the last cell's text as well shows
    // that the cut took the whole table.
    EXPECT_TRUE(clip.contains("a") && clip.contains("d")) << clip.toStdString();
    const QString after_cut = view->editor()->get_content();
    EXPECT_FALSE(after_cut.contains("![tbl:")) << after_cut.toStdString();
    EXPECT_TRUE(after_cut.startsWith("before") && after_cut.endsWith("after"));
    // The menu's table is gone: its items do nothing.
    menus.table->actions().at(8)->trigger();
    EXPECT_EQ(view->editor()->get_content(), after_cut);
}

TEST_F(EditorViewMenusTest, EditorWindowMenuHasNoAIAndNoShowSpelling)
{
    bind("text", false);
    // Emitting the signal runs the preparation of the menu without putting a window on the screen.
    emit menus.editor->aboutToShow();
    // Position 7 is Show Spelling and 18 the AI submenu. Both stay in the menu but hidden, so the
    // indexes of the other items do not shift.
    EXPECT_FALSE(menus.editor->actions().at(7)->isVisible());
    EXPECT_FALSE(menus.editor->actions().at(18)->isVisible());
    EXPECT_TRUE(view->showing_editor_menu());
}

TEST_F(EditorViewMenusTest, AIBusyDisablesOnlyItemsAnsweringInTheChat)
{
    bind("Some text to work on");
    // The captions expected below hold for a run with no AI services link, so the test stops here
    // if one is set.
    ASSERT_EQ(ai_services_link(), nullptr);
    for (bool thinking : {false, true}) {
        SCOPED_TRACE(thinking);
        ai_host.thinking = thinking;
        // The busy state is read while the menu is being prepared, so the signal is sent again for
        // each value.
        emit menus.editor->aboutToShow();
        QAction *ai = menus.editor->actions().at(18);
        ASSERT_TRUE(ai->isVisible());
        // The doubled ampersand is how Qt menu texts write a literal one, and dump returns the
        // text as stored.
        EXPECT_EQ(dump(ai->menu()),
                  thinking ? "Generate Summary | Fix Spelling && Grammar(off)"
                           : "Generate Summary | Fix Spelling && Grammar");
    }
    // The AI still counts as busy from the last pass, so this also shows that the summary can be
    // started meanwhile.
    menus.editor->actions().at(18)->menu()->actions().first()->trigger();
    EXPECT_TRUE(ai_host.calls.contains("exec_ai:ai_summary"));
}

// With an empty document the summary and the spelling fix have no text to work on and are
// disabled, unlike in the test above. The shortcuts are set on the items even while these are
// disabled.
TEST_F(EditorViewMenusTest, MainAIMenuShortcutsAndEmptyDocument)
{
    bind("");
    QMenu main_ai;
    view->set_main_ai_menu(&main_ai);
    view->update_main_ai_menu();
    QStringList entries;
    for (QAction *item : main_ai.actions())
        entries << (item->isSeparator() ? QStringLiteral("-")
                                        : item->text() + (item->isEnabled() ? "" : "(off)") +
                                              (item->shortcut().isEmpty() ? "" : " " + item->shortcut().toString()));
    EXPECT_EQ(entries,
              QStringList({"Generate Summary(off)",
                           "-",
                           "Fix Spelling && Grammar(off)",
                           "-",
                           "Keep(off) Ctrl+Return",
                           "Discard(off) Shift+Esc",
                           "Edit(off) Ctrl+Alt+Return"}));
}

TEST_F(EditorViewMenusTest, HeadingsFillBothNavigationMenusAndMoveTheCaret)
{
    bind("plain text only");
    QMenu host_nav;
    view->set_navigation_menu_item(&host_nav);
    // One call fills two menus, the host's own and the submenu at position 20 of the editor menu.
    // Without headings both are disabled.
    view->update_navigation_menu();
    EXPECT_FALSE(menus.editor->actions().at(20)->isEnabled());
    EXPECT_FALSE(host_nav.isEnabled());

    view->editor()->load_content("# Title\nbody\n## Sub *part*\nmore");
    view->update_navigation_menu();
    ASSERT_TRUE(host_nav.isEnabled());
    ASSERT_TRUE(menus.editor->actions().at(20)->isEnabled());
    QStringList items;
    for (QAction *item : host_nav.actions())
        items << item->text() + " " + item->property("imageIndex").toString();
    // Captions lose the heading and emphasis marks, so "## Sub *part*" becomes "Sub part". The
    // image index drops by one with each level: -2 for the first, -3 for the second.
    EXPECT_EQ(items, QStringList({"Title -2", "Sub part -3"}));
    EXPECT_EQ(menus.editor->actions().at(20)->menu()->actions().size(), 2);

    host_nav.actions().at(1)->trigger();
    EXPECT_TRUE(view->editor()->caret_para_text(false).contains("Sub"))
        << view->editor()->caret_para_text(false).toStdString();
}

// The flag outlives the menu by 200 ms on the tick source: it is still set at 199 and clears once
// the last millisecond has passed.
TEST_F(EditorViewMenusTest, EditorMenuFlagClearsAfterTheMenuClosed)
{
    bind("text");
    MenusClock clock;
    set_tick_source(&clock);
    emit menus.editor->aboutToShow();
    EXPECT_TRUE(view->showing_editor_menu());
    emit menus.editor->aboutToHide();
    clock.ms += 199;
    // Lets the event loop run so that a flag cleared too early would show up in the next check.
    run_events_for(30);
    EXPECT_TRUE(view->showing_editor_menu());
    clock.ms += 1;
    EXPECT_TRUE(run_events_until([&] { return !view->showing_editor_menu(); }, 3000));
    // The clock is a local object, so the global source must stop pointing to it before the test
    // returns.
    set_tick_source(nullptr);
}

TEST_F(EditorViewMenusTest, EditorMenuOpenLinkFollowsTheLinkRule)
{
    const std::pair<QString, QString> cases[] = {
        {"see https://example.com/a here", "https://example.com/a"},
        {"see javascript:alert(1) here", ""},
        {"see file:///etc/passwd here", ""},
    };
    bind("text");
    for (const auto &[text, opens] : cases) {
        SCOPED_TRACE(text.toStdString());
        view->editor()->load_content(text);
        // Each address starts after "see ", at position 5 counted from 1, so 8 puts the caret
        // inside it.
        view->editor()->set_sel_bounds(8, 8);
        opened.clear();
        emit menus.editor->aboutToShow();
        // Position 9 is Open Link. It is triggered even when hidden, and a refused address must
        // still open nothing.
        menus.editor->actions().at(9)->trigger();
        EXPECT_EQ(opened.join(','), opens);
        EXPECT_EQ(menus.editor->actions().at(9)->isVisible(), !opens.isEmpty());
    }
}

TEST_F(EditorViewMenusTest, ImageSaveAsCopiesTheOriginalAndShowsIt)
{
    QTemporaryDir runtime;
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    // The variable points to a temporary folder for the length of this test, which keeps files
    // placed under it out of the user's own session.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    bind("text");
    QTemporaryDir out;
    QStringList asked, revealed;
    // Replaces the hooks from SetUp. These refer to local variables of the test, so they may not
    // be called once it has returned.
    set_editor_view_desktop({nullptr,
                             [&](QWidget *, const QString &name, const QString &ext) {
                                 // Notes whether the dialog flag is up at the very moment of
                                 // asking. The expected "Holiday.png|png|flag" also shows that the
                                 // folder is dropped from the proposed name.
                                 asked << name + "|" + ext + "|" + (TkqBaseView::is_showing_dlg() ? "flag" : "");
                                 return out.filePath("saved.png");
                             },
                             [&](const QString &path) { revealed << path; }});
    const QString key = QStringLiteral("abcdef0042.png");
    const QByteArray bytes("fake picture bytes");
    attachments().install_service_image(key, bytes);
    TkqAttachmentItemStyle style;
    style.key = key;
    style.original_name = "folder/Holiday.png";
    TkqImageItem image(style);
    view->popup_image_menu(&image, "small", 10, 10);
    // Position 11 of the image menu is Save As.
    menus.image->actions().at(11)->trigger();
    EXPECT_EQ(asked, QStringList({"Holiday.png|png|flag"}));
    EXPECT_EQ(revealed, QStringList({out.filePath("saved.png")}));
    QFile saved(out.filePath("saved.png"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The bytes are no real picture, so an exact match means that the stored file was copied
    // without being decoded and written anew.
    EXPECT_EQ(saved.readAll(), bytes);
    // The flag is not required to drop at once, so the test runs events for up to 3 seconds until
    // it does.
    EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
    // The attachments are closed while their temporary folder still exists and the variable still
    // points to it.
    finalize_attachments();
    // qgetenv gives an empty value for a variable that was not set, and then it is removed again
    // instead of being set to an empty text.
    if (saved_runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
}

// Pictures of the editor menu and the image menu in both themes, written to
// build/editor_views/screenshots/ for a look.
TEST_F(EditorViewMenusTest, MenuPictures)
{
    bind("# Title\nSome text to work on https://example.com/page\n## Part two\nmore");
    view->editor()->set_sel_bounds(30, 30);
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    TkqAttachmentItemStyle style;
    style.key = "abcdef0001.png";
    TkqImageItem image(style);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        // The menus have to be told of the new theme after the colors change, and both steps come
        // before the pop-up so that the picture shows it.
        menu_utils().theme_changed();
        menus.editor->popup(QPoint(20, 20));
        // Only the writing of the picture is checked; its look is left to the eye.
        EXPECT_TRUE(menus.editor->grab().save(folder + "/editor_menu_" + theme + ".png"));
        menus.editor->hide();
        view->popup_image_menu(&image, "medium", 20, 20);
        EXPECT_TRUE(menus.image->grab().save(folder + "/editor_image_menu_" + theme + ".png"));
        menus.image->hide();
    }
    colors().set_theme_silently("light");
    // TearDown resets the colors but does not tell the menus, so the test brings them back to the
    // light theme itself.
    menu_utils().theme_changed();
}

} // namespace editor_view_menus_test
