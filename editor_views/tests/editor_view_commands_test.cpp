// The hosts' commands through the editor view: routing to the find bar
// while one of its fields has the focus, finding on, the insert dialogs,
// and the spelling menu on mouse-up with the installed US dictionary.

#include "editor_view_fixture.h"

#include "core/delay.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/editor_view_menus.h"
#include "ui/find_replace_panel.h"
#include "ui/single_line_editor.h"

#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace editor_view_commands_test {

class CommandsClock : public TkqTickSource
{
public:
    uint64_t now() override { return ms; }
    uint64_t ms = 5000000;
};

class EditorViewCommandsTest : public EditorViewTest
{
protected:
    void TearDown() override
    {
        QApplication::setActiveWindow(nullptr);
        set_tick_source(nullptr);
        option().set_check_spelling(false);
        EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
        set_editor_view_dialogs({});
        EditorViewTest::TearDown();
        delete menus_owner;
    }

    void open(const QString &text)
    {
        library_with({{"a", text}});
        select({"a"});
        QApplication::setActiveWindow(&host);
    }

    QString field_text() const { return view->findpanel()->search_edit()->get_content(); }

    // The sheet with spelling on (the US dictionary) and the host's menus
    // bound; false when the dictionary is not installed.
    bool open_spelling(const QString &text)
    {
        if (!QFile::exists("/usr/share/hunspell/en_US.dic"))
            return false;
        option().set_check_spelling(true);
        open(text);
        view->load_spelling_dict("en_us");
        menus = make_editor_view_menus(menus_owner);
        view->set_editor_menu(
            menus.editor, menus.spelling, menus.image, menus.link, menus.footnote, menus.table, menus.aiconfirm, true);
        return true;
    }

    QWidget *menus_owner = new QWidget;
    TkqEditorViewMenuSet menus;
};

TEST_F(EditorViewCommandsTest, EditCommandsActInAFocusedFindFieldButPlainPasteGoesToTheEditor)
{
    open("Alpha");
    view->find();
    ASSERT_TRUE(view->finding());
    ASSERT_TRUE(view->findpanel()->focused_editor());
    QGuiApplication::clipboard()->setText("zz");

    view->paste();
    EXPECT_EQ(field_text(), "zz");
    EXPECT_EQ(view->editor()->get_content(), "Alpha");
    EXPECT_TRUE(view->can_undo());

    view->paste_text();
    EXPECT_TRUE(view->editor()->get_content().contains("zz")) << view->editor()->get_content().toStdString();
    EXPECT_EQ(field_text(), "zz");

    view->select_all();
    EXPECT_TRUE(view->can_copy());
    view->del();
    EXPECT_EQ(field_text(), "");
    EXPECT_TRUE(view->editor()->get_content().contains("zz"));

    // With the bar closed the same commands reach the editor.
    view->hide_finding();
    EXPECT_FALSE(view->finding());
    view->select_all();
    view->del();
    EXPECT_EQ(view->editor()->get_content(), "");
    view->undo();
    EXPECT_TRUE(view->editor()->get_content().contains("zz"));
}

// Another sheet shown while the find bar is open closes the bar without
// running the events queued meanwhile: one of them could show a sheet again
// and free the one still being loaded.
TEST_F(EditorViewCommandsTest, AnotherSheetClosesTheFindBarWithinItsLoad)
{
    library_with({{"a", "Alpha"}, {"b", "Beta"}});
    select({"a"});
    QApplication::setActiveWindow(&host);
    view->find();
    ASSERT_TRUE(view->finding());
    sheets().set_cur_selected_sheets({"b"}, true);
    ASSERT_TRUE(settle());

    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    view->selected_sheets();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(view->finding());
    EXPECT_EQ(view->editor()->get_content(), "Beta");
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(EditorViewCommandsTest, FindNextNeedsASearchText)
{
    open("one beta two beta");
    view->find();
    view->hide_finding();
    int start = 0, end = 0;
    bool inverted = false;
    view->editor()->set_sel_bounds(1, 1);
    EXPECT_FALSE(view->can_find_next());
    view->find_next();
    view->editor()->get_sel_bounds(start, end, inverted);
    EXPECT_EQ(start, end);

    view->find();
    QGuiApplication::clipboard()->setText("beta");
    view->paste();
    view->hide_finding();
    view->editor()->set_sel_bounds(1, 1);
    EXPECT_TRUE(view->can_find_next());
    view->find_next();
    view->editor()->get_sel_bounds(start, end, inverted);
    EXPECT_EQ(end - start, 4);
}

TEST_F(EditorViewCommandsTest, InsertDialogsWaitForEachOther)
{
    open("Alpha");
    int links = 0;
    set_editor_view_dialogs({[&](const QString &text,
                                 const QString &url,
                                 const QString &title,
                                 QString &new_text,
                                 QString &new_url,
                                 QString &new_title,
                                 QWidget *) {
                                 ++links;
                                 EXPECT_TRUE(url.isEmpty() && title.isEmpty());
                                 new_text = text.isEmpty() ? QStringLiteral("site") : text;
                                 new_url = QStringLiteral("https://example.com");
                                 new_title.clear();
                                 return true;
                             },
                             nullptr,
                             nullptr});
    TkqBaseView::begin_showing_dlg();
    view->insert_link();
    TkqBaseView::end_showing_dlg();
    EXPECT_EQ(links, 0);
    ASSERT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
    view->insert_link();
    EXPECT_EQ(links, 1);
    EXPECT_TRUE(view->editor()->get_content().contains("![lnk:")) << view->editor()->get_content().toStdString();
    // No table dialog registered: nothing is inserted.
    view->insert_table();
    EXPECT_FALSE(view->editor()->get_content().contains("![tbl:"));
}

TEST_F(EditorViewCommandsTest, SpellingMenuReplacesAMisspeltWord)
{
    if (!open_spelling("Helo world"))
        GTEST_SKIP() << "the US dictionary is not installed";
    CommandsClock clock;
    set_tick_source(&clock);
    const QPoint word = view->editor()->item_client_rect(0).topLeft() + QPoint(4, 4);

    view->editor_do_mouse_up(word.x(), word.y());
    ASSERT_TRUE(run_events_until([&] { return menus.spelling->isVisible(); }, 3000));
    QAction *first = menus.spelling->actions().first();
    ASSERT_TRUE(first->isVisible());
    const QString suggestion = first->text();
    EXPECT_FALSE(suggestion.isEmpty());
    first->trigger();
    menus.spelling->hide();
    EXPECT_EQ(view->editor()->get_content(), suggestion + " world");

    // Within 200 ms after the menu closed a mouse-up shows nothing.
    view->editor()->load_content("Helo world");
    view->editor_do_mouse_up(word.x(), word.y());
    run_events_for(30);
    EXPECT_FALSE(menus.spelling->isVisible());

    // Nor while the option is off.
    clock.ms += 200;
    ASSERT_TRUE(run_events_until([&] { return !view->showing_spellingcheck_menu(); }, 3000));
    option().set_check_spelling(false);
    view->editor_do_mouse_up(word.x(), word.y());
    run_events_for(30);
    EXPECT_FALSE(menus.spelling->isVisible());

    // Back on, it shows again.
    option().set_check_spelling(true);
    view->editor_do_mouse_up(word.x(), word.y());
    EXPECT_TRUE(run_events_until([&] { return menus.spelling->isVisible(); }, 3000));
    menus.spelling->hide();
}

// A click into a misspelt word places the caret there: the menu that opens
// lets a key typed on at once go into the word at that place.
TEST_F(EditorViewCommandsTest, AKeyTypedOnAfterAClickOnAMisspeltWordGoesInAtTheCaret)
{
    if (!open_spelling("Helo world"))
        GTEST_SKIP() << "the US dictionary is not installed";
    // The press put the caret after "He".
    view->editor()->set_sel_bounds(3, 3);
    const QPoint word = view->editor()->item_client_rect(0).topLeft() + QPoint(4, 4);
    view->editor_do_mouse_up(word.x(), word.y());
    ASSERT_TRUE(run_events_until([&] { return menus.spelling->isVisible(); }, 3000));
    QTest::keyClick(menus.spelling, Qt::Key_L);
    EXPECT_FALSE(menus.spelling->isVisible());
    EXPECT_EQ(view->editor()->get_content(), "Hello world");
}

// Only a click on the word itself opens the menu: a click in the blank page
// below the last line places the caret and opens nothing.
TEST_F(EditorViewCommandsTest, AClickBelowAMisspeltLastWordOpensNoMenu)
{
    if (!open_spelling("Good\nlastt"))
        GTEST_SKIP() << "the US dictionary is not installed";
    const QRect last = view->editor()->item_client_rect(1);
    ASSERT_LT(last.bottom() + 40, view->editor()->height());
    view->editor()->set_sel_bounds(11, 11);
    view->editor_do_mouse_up(last.left() + 4, last.bottom() + 30);
    run_events_for(30);
    EXPECT_FALSE(menus.spelling->isVisible());
    EXPECT_FALSE(view->editor()->selection_exists());
}

// Keys the menu has no use for close it and go on to the sheet, at the
// clicked place; only Return after a suggestion picked with the arrows
// applies it.
TEST_F(EditorViewCommandsTest, TheSpellingMenuKeepsOnlyItsOwnKeys)
{
    if (!open_spelling("Helo world"))
        GTEST_SKIP() << "the US dictionary is not installed";
    const QPoint word = view->editor()->item_client_rect(0).topLeft() + QPoint(4, 4);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString after; // "" leaves the menu open and the text as it was
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "He\nlo world"},
        {Qt::Key_End, Qt::ControlModifier, "Helo world"},
        {Qt::Key_Down, Qt::NoModifier, ""},
    };
    for (const Case &c : cases) {
        view->editor()->load_content("Helo world");
        view->editor()->set_sel_bounds(3, 3);
        view->editor_do_mouse_up(word.x(), word.y());
        ASSERT_TRUE(run_events_until([&] { return menus.spelling->isVisible(); }, 3000));
        QTest::keyClick(menus.spelling, c.key, c.mods);
        EXPECT_EQ(menus.spelling->isVisible(), c.after.isEmpty()) << c.key;
        if (!c.after.isEmpty())
            EXPECT_EQ(view->editor()->get_content(), c.after) << c.key;
        menus.spelling->hide();
        ASSERT_TRUE(run_events_until([&] { return !view->showing_spellingcheck_menu(); }, 3000));
    }
}

} // namespace editor_view_commands_test
