// The main panel in a plain top-level window standing in for the main
// window, over a real keyed library with the real panes.

#include "ai/views/ai_views_start.h"
#include "app/main_panel.h"
#include "app/tests/main_panel_fixture.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view.h"
#include "library/database.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/fake_navi_shell.h"
#include "testing/recording_api_scheduler.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/images.h"
#include "ui/main_form.h"
#include "ui/menu_bar.h"

#include <QtCore/QDir>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <functional>

namespace main_panel_test {

// Records when the shared cover shows and hides.
class CoverWatch : public QObject
{
public:
    // Kept in order of arrival, so comparing the whole list also catches a second show or a hide
    // that comes first.
    QStringList events;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            events << "show";
        else if (event->type() == QEvent::Hide)
            events << "hide";
        // False lets the event go on to the watched cover, which still shows and hides as it would
        // without the watch.
        return false;
    }
};

class MainPanelTest : public main_panel_fixture::MainPanelFixture
{
protected:
    // The fallback of -1 stands for a missing key. A key that was not written then fails a
    // comparison with a real width instead of passing as 0.
    static int saved(const char *key) { return db().load_info_int(QString::fromLatin1(key), -1); }
};

struct WidthCase {
    const char *name;
    // 0 counts as a stored value and is written. Only a negative number leaves the keys alone.
    int stored; // -1: absent
    int lib_px;
    int chat_px;
};

TEST_F(MainPanelTest, StoredWidthsGiveTheDefaultOrTheMinimum)
{
    // The absent row has to come first: the later rows write both keys and nothing in the loop
    // removes them. A row stores one number for both panes, so 150 tests two minimums at once, 400
    // for the library and 200 for the chat. Too wide a value, 5000, also ends at the minimum and
    // not at the default.
    const WidthCase cases[] = {
        {"absent", -1, 440, 300},
        {"zero", 0, 440, 300},
        {"below the minimum", 150, 400, 200},
        {"wider than the window", 5000, 400, 200},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored >= 0) {
            db().save_info(QStringLiteral("def_libwidth"), c.stored);
            db().save_info(QStringLiteral("def_aichat_width"), c.stored);
        }
        make_panel();
        // Read before the panel is shown: the widths are already settled when it is made.
        EXPECT_EQ(panel->libview()->width(), c.lib_px);
        EXPECT_EQ(panel->aichatview()->width(), c.chat_px);
        free_panel();
    }
    // 350 is below the library's minimum and above the chat's.
    db().save_info(QStringLiteral("def_libwidth"), 350);
    // Both keys still hold 5000 from the last row, so both have to be overwritten before the next
    // panel is made.
    db().save_info(QStringLiteral("def_aichat_width"), 350);
    make_panel();
    EXPECT_EQ(panel->libview()->width(), 400);
    EXPECT_EQ(panel->aichatview()->width(), 350);
}

TEST_F(MainPanelTest, SidePanesLieAgainstTheEdgesWithTheEditorBetween)
{
    make_panel();
    show_loaded();
    // The right side is counted from the panel's real width. The chat pane takes the last 300
    // pixels and its splitter the 4 before them, hence w - 304.
    const int w = panel->width();
    EXPECT_EQ(panel->libview()->geometry(), QRect(0, 0, 440, 800));
    EXPECT_EQ(panel->splitter()->geometry(), QRect(440, 0, 4, 800));
    EXPECT_EQ(panel->aichatview()->geometry(), QRect(w - 300, 0, 300, 800));
    EXPECT_EQ(panel->splitter2()->geometry(), QRect(w - 304, 0, 4, 800));
    // The editor gets what is left over: it starts at 440 + 4 = 444 and ends where the chat
    // splitter begins.
    EXPECT_EQ(panel->editorview()->geometry(), QRect(444, 0, w - 304 - 444, 800));
    EXPECT_EQ(panel->aichatview()->left_margin_dec(), 4);
    // The same minimums that stored widths are held to when the panel is made. If one changes
    // without the other, a pane could start at a width that a drag cannot reach.
    EXPECT_EQ(panel->splitter()->MinSize, 400);
    EXPECT_EQ(panel->splitter2()->MinSize, 200);
    EXPECT_FALSE(panel->splitter()->AutoSnap);
    EXPECT_TRUE(panel->splitter2()->AutoSnap);

    // Both panes hidden: the editor fills the panel and both sides are edges.
    bool left = true, right = true;
    // Both flags go in as true, so reading false shows that the call wrote them. The second call
    // below goes the other way, from false to true.
    panel->get_resize_edges(left, right);
    EXPECT_FALSE(left);
    EXPECT_FALSE(right);
    panel->hide_libview(false);
    panel->hide_aichatview(false, false);
    // The editor starts at 0 and not at 4: a hidden pane's splitter gives up its room too.
    EXPECT_EQ(panel->editorview()->geometry(), QRect(0, 0, w, 800));
    EXPECT_FALSE(panel->splitter()->isVisible());
    EXPECT_FALSE(panel->splitter2()->isVisible());
    panel->get_resize_edges(left, right);
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);

    // The window grows: the chat pane follows the right edge.
    host.resize(1600, 800);
    // The panel is given its new size directly. With the library still hidden, the chat pane lands
    // at 1600 - 300 = 1300, and the editor runs from 0 to the splitter at 1296.
    panel->setGeometry(0, 0, 1600, 800);
    panel->show_aichatview(false);
    EXPECT_EQ(panel->aichatview()->geometry(), QRect(1300, 0, 300, 800));
    EXPECT_EQ(panel->editorview()->geometry(), QRect(0, 0, 1296, 800));

    // After a density change the chat splitter's minimum is 300.
    panel->ppi_changed();
    EXPECT_EQ(panel->splitter2()->MinSize, 300);
}

TEST_F(MainPanelTest, WidthsAndVisibilityAreSavedAlsoForAHiddenPane)
{
    make_panel();
    show_loaded();
    // The new widths are set on the panes themselves, and place_controls then lays out the panel
    // again with them. Both differ from the defaults of 440 and 300, so a default saved by mistake
    // would show.
    panel->libview()->resize(520, 800);
    panel->aichatview()->resize(260, 800);
    panel->place_controls();
    // Hidden after the resize, so the width saved for the library has to be that of a pane no
    // longer on screen, 520 and not 0.
    panel->hide_libview(false);
    free_panel();
    EXPECT_EQ(saved("def_libwidth"), 520);
    EXPECT_EQ(saved("def_aichat_width"), 260);
    // The fallback is the opposite of the expected answer in both lines, so a key that was not
    // saved fails the test.
    EXPECT_FALSE(db().load_info_bool(QStringLiteral("def_showlib"), true));
    EXPECT_TRUE(db().load_info_bool(QStringLiteral("def_showaichat"), false));

    // The next start keeps the hidden pane's width and hides it again.
    make_panel();
    // The width is there as soon as the panel is made, while hiding is checked after the loading
    // step, which is where stored visibility is applied.
    EXPECT_EQ(panel->libview()->width(), 520);
    show_loaded();
    EXPECT_TRUE(panel->libview()->isHidden());
    EXPECT_FALSE(panel->aichatview()->isHidden());
}

struct StartCase {
    const char *name;
    bool show_lib;
    bool show_chat;
    // Expected events of the cover, in order. Empty means the cover stays out of it, as no pane
    // has to be hidden.
    QStringList cover;
};

TEST_F(MainPanelTest, StoredHiddenPanesAreHiddenUnderTheCoverBeforeThePanelShows)
{
    // With both panes hidden there is still one show and one hide: a single cover spans both
    // changes.
    const StartCase cases[] = {
        {"both shown", true, true, {}},
        {"library hidden", false, true, {"show", "hide"}},
        {"chat hidden", true, false, {"show", "hide"}},
        {"both hidden", false, false, {"show", "hide"}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        db().save_info(QStringLiteral("def_showlib"), c.show_lib);
        db().save_info(QStringLiteral("def_showaichat"), c.show_chat);
        make_panel();
        CoverWatch watch;
        // Watched from after the panel is made until before it is freed, so the list holds just
        // what loading does to the cover.
        alpha_form()->installEventFilter(&watch);
        panel->library_view_loaded();
        // Always queued, also on the main thread.
        EXPECT_TRUE(panel->isHidden());
        // Runs the queued loading step. Before this call the panel is still hidden, after it the
        // panes are in their stored state and the panel shows.
        run_queued_calls();
        alpha_form()->removeEventFilter(&watch);
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(panel->libview()->isHidden(), !c.show_lib);
        EXPECT_EQ(panel->aichatview()->isHidden(), !c.show_chat);
        EXPECT_EQ(watch.events, c.cover);
        free_panel();
    }
}

TEST_F(MainPanelTest, APointerInTheTopBandRevealsTheMenuBar)
{
    make_panel();
    show_loaded();
    TkqMenuBar *bar = panel->menubar();
    // The panes report the pointer in screen coordinates, so the offsets below are added to the
    // panel's corner on the screen.
    const QPoint origin = panel->mapToGlobal(QPoint(0, 0));
    // Reported by any pane: the library, the chat, the editor.
    panel->library_view_mouse_move(origin.x() + 600, origin.y() + 26);
    EXPECT_TRUE(bar->isHidden());
    panel->aichat_view_mouse_move(origin.x() + 600, origin.y() + 25);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, panel->width(), 25));

    // Not while a notification bar shows.
    panel->hide_menubar();
    EXPECT_TRUE(bar->isHidden());
    panel->notification_bar("Saved elsewhere", "warn", QString(), QString(), 5000);
    ASSERT_TRUE(panel->editorview()->notification_bar_showing());
    // 10 is well inside the band, so it is the notification bar alone that keeps the menu bar
    // away.
    panel->mouse_move(origin.x() + 600, origin.y() + 10);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(MainPanelTest, RevealingTheMenuBarClosesTheFindPanel)
{
    make_panel();
    show_loaded();
    panel->editorview()->find();
    // Makes sure the find panel is open, or finding it closed below would prove nothing.
    ASSERT_TRUE(panel->editorview()->finding());
    const QPoint origin = panel->mapToGlobal(QPoint(0, 0));
    // The pointer goes to the panel itself here, without passing through a pane's callback.
    panel->mouse_move(origin.x() + 600, origin.y() + 3);
    EXPECT_FALSE(panel->editorview()->finding());
    EXPECT_FALSE(panel->menubar()->isHidden());
}

TEST_F(MainPanelTest, MenuKeysDropDownTheirMenuUnlessTheBarIsShown)
{
    make_panel();
    show_loaded();
    QList<QMenu *> menus;
    QStringList opened;
    // Menus and names are two lists matched by position, so they are filled in the same order.
    const QStringList names{"File", "Edit", "AI", "Markup", "View", "Help"};
    for (const QString &name : names) {
        auto *menu = new QMenu(panel);
        menu->addAction(name + " item");
        // Notes which menu opens. The name is copied into the handler, while the list is shared by
        // reference with the checks below.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, name, &opened] {
            opened << name;
            // aboutToShow comes before the menu is on screen, when there is nothing to close yet.
            // The queued close runs once the menu is up, so it does not stay open and hold up the
            // test.
            QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
        });
        menus << menu;
    }
    panel->set_main_menus(menus, names);

    // Alt+M on the idea page drops down Markup.
    EXPECT_TRUE(panel->key_down(Qt::Key_M, Qt::AltModifier));
    // Both are needed: the drop-down itself is put off, and so is the close queued by the handler
    // above.
    run_queued_calls();
    QApplication::processEvents();
    EXPECT_EQ(opened, QStringList{"Markup"});

    // The bar is shown now: nothing more drops down.
    ASSERT_FALSE(panel->menubar()->isHidden());
    // Asked for directly this time, without a key. The list still holds the one Markup entry, so
    // File stayed shut.
    panel->dropdown_menu(int(TkqMainPanel::kMenuFile));
    run_queued_calls();
    QApplication::processEvents();
    EXPECT_EQ(opened, QStringList{"Markup"});
    // No menu name here begins with Q, and the panel reports the key as not handled.
    EXPECT_FALSE(panel->key_down(Qt::Key_Q, Qt::AltModifier));

    // Ctrl+Alt+comma asks for the first settings page.
    QList<int> pages;
    // Takes the place of the settings form, so nothing opens and the requested page number is kept
    // for the check. It holds a reference to the local list.
    set_settings_form_runner([&pages](int page, QWidget *, const QString &) {
        pages << page;
        return 0;
    });
    EXPECT_TRUE(panel->key_down(Qt::Key_Comma, Qt::AltModifier | Qt::ControlModifier));
    // The runner is set through a free function and outlives the panel, so it has to be taken out
    // before the list it refers to goes away.
    set_settings_form_runner({});
    EXPECT_EQ(pages, QList<int>{0});
}

TEST_F(MainPanelTest, ChildrenNoLongerReachThePanelOnceItIsFreed)
{
    make_panel();
    show_loaded();
    TkqEditorView *editor = panel->editorview();
    TkqLibraryView *library = panel->libview();
    EXPECT_EQ(editor->delegate(), static_cast<IkqEditorViewDelegate *>(panel));
    EXPECT_EQ(library->delegate(), static_cast<IkqLibraryViewDelegate *>(panel));
    // The two local pointers are not used after this: from here on the panel gives out no panes,
    // and nothing here says how long the old ones live.
    panel->uninit();
    EXPECT_EQ(panel->editorview(), nullptr);
    EXPECT_EQ(panel->libview(), nullptr);
    EXPECT_EQ(panel->aichatview(), nullptr);
    // Calls that come late find no pane and answer the defaults.
    bool left = true, right = true;
    panel->get_resize_edges(left, right);
    EXPECT_FALSE(left);
    EXPECT_FALSE(panel->is_ai_thinking());
    // The answer without panes is yes, so a late question does not hold up the change of sheet.
    EXPECT_TRUE(panel->library_view_prepare_to_set_sheet());
}

struct HitCase {
    const char *name;
    QString guid;
    // True makes the hit the current sheet and F the current folder before the search result is
    // opened.
    bool shown_in_its_folder; // the navigation manager's current sheet and folder
    // Compared only in rows that open something. True means the editor view has to wait until the
    // tree and list have moved to the sheet.
    bool waits_for_reselect;  // false: nothing opened
    bool opened;
};

TEST_F(MainPanelTest, ASearchHitOpensOnlyAReadyReachableSheet)
{
    // The sheets are stored before the panel is made. Sheet a, used by the last two rows, and
    // folder F are not set up here and come with the fixture.
    put_sheet("d", "F", 2, "# Downloading\nNot here yet.");
    // Set after the sheet is stored: this flag is what makes its content count as not ready.
    exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 'd'");
    put_sheet("t", "1", 1, "# Thrown away\nAn apple core.");
    put_sheet("m", "X", 1, "# Lost\nIn a folder the tree does not have.");
    const HitCase cases[] = {
        {"gone", "zz", false, false, false},
        {"content not ready", "d", false, false, false},
        {"in the Trash", "t", false, false, false},
        {"folder missing from the tree", "m", false, false, false},
        {"another sheet: reselect", "a", false, true, true},
        {"the shown sheet in its folder: no reselect", "a", true, false, true},
    };
    make_panel();
    show_loaded();
    for (const HitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An opened hit leaves its guid in the editor view. Without this reset the last row would
        // start with the navigation of the row before it.
        panel->editorview()->cancel_search_navigation();
        // Current sheet and folder are set together. With the same sheet but no current folder,
        // the last row would no longer be the case it names.
        navi_mgr().set_cur_sheet(c.shown_in_its_folder ? c.guid : QString(), QString());
        navi_mgr().set_cur_group(c.shown_in_its_folder ? QStringLiteral("F") : QString());
        const QList<TkqSearchRange> ranges{{2, 5}};
        // True also in the rows where nothing opens, so the return value does not tell the cases
        // apart. The guid kept by the editor view does.
        EXPECT_TRUE(panel->library_view_open_search_result(c.guid, ranges, {"Apple"}, false));
        EXPECT_EQ(panel->editorview()->search_guid(), c.opened ? c.guid : QString());
        if (c.opened) {
            EXPECT_EQ(panel->editorview()->search_waiting_for_sheet(), c.waits_for_reselect);
        }
        if (c.waits_for_reselect) {
            // Reselecting means that the hit's folder is selected in the tree and remembers the
            // hit as its current sheet.
            TkqGroup *folder = groups().get_group_by_guid("F");
            ASSERT_NE(folder, nullptr);
            EXPECT_TRUE(folder->selected());
            EXPECT_EQ(folder->cur_sheet_guid(), c.guid);
        }
        // Lets the work started by this hit finish before the next row changes the current sheet
        // and folder.
        ASSERT_TRUE(settle());
    }
}

TEST_F(MainPanelTest, TheSameSectionsMindMapOpensOneWindowBroughtForward)
{
    make_panel();
    show_loaded();
    // Builds a fresh list at each call, because the list owns its records and is handed over to
    // the panel. The id is the same whatever the text, so two lists from here stand for the same
    // section.
    const auto section = [](const QString &text) {
        TkqMindmapParaList list;
        auto rec = std::make_unique<TkqMindmapParaRec>();
        rec->para_id = QStringLiteral("p1_heading");
        rec->text = text;
        rec->is_heading = true;
        rec->level = -1;
        list.push_back(std::move(rec));
        return list;
    };
    panel->open_mindmap(section("# Plan"), QStringLiteral("p1_heading"));
    // Never inside the caller's handling.
    EXPECT_TRUE(navi_mgr().get_mindmap_paras().isEmpty());
    // The window opens from the queue, so the check above finds none and the one below finds it.
    run_queued_calls();
    ASSERT_EQ(navi_mgr().get_mindmap_paras(), TkqStringArray{"p1_heading"});
    IkqMindmapForm *first = navi_mgr().get_mindmap_form("p1_heading");
    const QString title = first->title();
    auto *window = dynamic_cast<TMindmapForm *>(first->form());
    ASSERT_NE(window, nullptr);
    // Becomes null by itself when the window is destroyed, so the end of the test can tell a freed
    // window from one that is merely hidden.
    QPointer<TMindmapForm> guard(window);
    EXPECT_EQ(window->delegate(), static_cast<IkqMindmapFormDelegate *>(panel));

    // Same section id with other text, and a different paragraph to open at. The window is found
    // by the id in the list, so the second argument p2_unorderlist does not become a second entry.
    panel->open_mindmap(section("# Another plan"), QStringLiteral("p2_unorderlist"));
    run_queued_calls();
    EXPECT_EQ(navi_mgr().get_mindmap_paras(), TkqStringArray{"p1_heading"});
    EXPECT_EQ(navi_mgr().get_mindmap_form("p1_heading"), first);
    EXPECT_EQ(first->open_para(), QStringLiteral("p2_unorderlist"));
    // Compared with the title taken before the second call: the new heading text does not rename
    // the open window.
    EXPECT_EQ(first->title(), title);

    TkqStringArray ids;
    panel->get_mindmap_para_ids(ids);
    EXPECT_EQ(ids, TkqStringArray{"p1_heading"});
    // An unknown id: the list is simply dropped.
    panel->update_mindmap(QStringLiteral("nowhere"), section("# x"));
    // Removal is put off as well, so the queue has to run before the window is gone from the list.
    panel->remove_mindmap(QStringLiteral("p1_heading"));
    run_queued_calls();
    QApplication::processEvents();
    EXPECT_TRUE(navi_mgr().get_mindmap_paras().isEmpty());
    EXPECT_TRUE(guard.isNull() || guard->isHidden());
    // A closed window frees itself a while later; not within this test.
    delete guard.data();
}

TEST_F(MainPanelTest, AMindMapQueuedForAFreedPanelOpensNothing)
{
    make_panel();
    TkqMindmapParaList list;
    list.push_back(std::make_unique<TkqMindmapParaRec>());
    list.back()->para_id = QStringLiteral("p1_heading");
    // The request waits in the queue while the panel is freed below. Running the queue afterwards
    // must not reach the dead panel, and the empty list shows that no window came of it.
    panel->open_mindmap(std::move(list), QString());
    free_panel();
    run_queued_calls();
    EXPECT_TRUE(navi_mgr().get_mindmap_paras().isEmpty());
}

TEST_F(MainPanelTest, AIFailuresShowTheirBarAlsoWhenNobodyHoldsTheKey)
{
    // The panel is passed in and not captured, because each row makes its own and frees it at the
    // end.
    const std::pair<const char *, std::function<void(TkqMainPanel *)>> cases[] = {
        {"error", [](TkqMainPanel *p) { p->ai_err(QStringLiteral("nobody")); }},
        {"rate limit", [](TkqMainPanel *p) { p->ai_rate_limit(QStringLiteral("nobody")); }},
    };
    for (const auto &[name, fail] : cases) {
        SCOPED_TRACE(name);
        make_panel();
        show_loaded();
        // The menu bar is shown first, so that finding it hidden below is the work of the failure
        // and not the starting state.
        panel->show_menubar(false);
        ASSERT_FALSE(panel->editorview()->notification_bar_showing());
        fail(panel);
        EXPECT_TRUE(panel->editorview()->notification_bar_showing());
        // A notification bar hides the menu bar first.
        EXPECT_TRUE(panel->menubar()->isHidden());
        free_panel();
    }
}

struct MindmapEditCase {
    const char *name;
    // Gets the list read from the freshly loaded text, so the ids and item numbers it passes on
    // belong to that text.
    std::function<void(TkqMainPanel *, const TkqMindmapParaList &)> edit;
    QString text;
};

// The map names a paragraph by id, then item number; the editor takes the
// item number first. A swap would miss the paragraph.
TEST_F(MainPanelTest, MindMapEditsReachTheSheetText)
{
    make_panel();
    show_loaded();
    TkqRVEditor *editor = panel->editorview()->editor();
    ASSERT_NE(editor, nullptr);
    // In the list, 0 is the heading, 1 is "- one" and 2 is "- two". An update replaces the whole
    // paragraph with its marker, so it passes "- first". A subtopic passes bare words and gets a
    // marker and one more tab than its parent.
    const MindmapEditCase cases[] = {
        {"update",
         [](TkqMainPanel *p, const TkqMindmapParaList &l) {
             p->mindmap_form_update_para(l[1]->para_id, l[1]->item_no, QStringLiteral("- first"));
         },
         "# Plan\n- first\n- two"},
        {"delete",
         [](TkqMainPanel *p, const TkqMindmapParaList &l) {
             p->mindmap_form_delete_para(l[2]->para_id, l[2]->item_no);
         },
         "# Plan\n- one"},
        {"subtopic",
         [](TkqMainPanel *p, const TkqMindmapParaList &l) {
             p->mindmap_form_insert_subtopic(l[2]->para_id, l[2]->item_no, QStringLiteral("deeper"));
         },
         "# Plan\n- one\n- two\n\t- deeper"},
        {"move below",
         [](TkqMainPanel *p, const TkqMindmapParaList &l) {
             // Three pairs of id and item number: the paragraph that moves, the one it goes below,
             // and the heading over both.
             p->mindmap_form_move_para_below(
                 l[1]->para_id, l[1]->item_no, l[2]->para_id, l[2]->item_no, l[0]->para_id, l[0]->item_no);
         },
         "# Plan\n- two\n- one"},
    };
    for (const MindmapEditCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded again for each row, as the row before has changed the text. The list must be read
        // after this and not kept across rows.
        editor->load_content(QStringLiteral("# Plan\n- one\n- two"));
        int last = 0;
        // Starting at the heading, item 0, the subtree takes in both list items, which gives the
        // three entries the edits index.
        const TkqMindmapParaList list = editor->mindmap_subtree(0, last);
        ASSERT_EQ(list.size(), 3u);
        c.edit(panel, list);
        // The whole text is compared, so damage to the paragraphs around the edit shows too. As
        // std::string a mismatch prints readably.
        EXPECT_EQ(editor->get_content().toStdString(), c.text.toStdString());
    }
}

TEST_F(MainPanelTest, AskingTheAIShowsAHiddenChatPaneFirst)
{
    for (const char *feature : {"ask_ai", "ai_brainstorm"}) {
        SCOPED_TRACE(feature);
        make_panel();
        show_loaded();
        panel->hide_aichatview(false, false);
        // Taken with the chat hidden, when the editor is at its widest. A smaller width afterwards
        // shows that the pane came back into the layout and not merely on top of the editor.
        const QRect editor_before = panel->editorview()->geometry();
        panel->exec_ai(QString::fromLatin1(feature));
        EXPECT_FALSE(panel->aichatview()->isHidden());
        EXPECT_LT(panel->editorview()->width(), editor_before.width());
        EXPECT_FALSE(panel->is_ai_thinking());
        free_panel();
    }
}

TEST_F(MainPanelTest, AChatCommitReturnsTheEditorsRequestKey)
{
    make_panel();
    show_loaded();
    panel->editorview()->editor()->load_content(QStringLiteral("# Plan\n- one"));
    // Left empty: a chat without extra context still gets a key.
    const TkqDictArray contexts;
    const QString key = panel->aichat_view_commit_chat(QStringLiteral("Shorter?"), QStringLiteral("chat"), contexts);
    EXPECT_FALSE(key.isEmpty());
    // Without an editor view nothing is sent.
    panel->uninit();
    // An empty key is how the caller learns that no request was made. Both ways of committing
    // answer alike.
    EXPECT_TRUE(panel->aichat_view_commit_chat(QStringLiteral("Shorter?"), QStringLiteral("chat"), contexts).isEmpty());
    EXPECT_TRUE(panel->aichat_view_commit_ai(QStringLiteral("ai_summary"), QStringLiteral("chat")).isEmpty());
}

TEST_F(MainPanelTest, ScreenshotsInBothThemes)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/main_panel");
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The theme and its pictures are set before the panel is made, so the panes are built with
        // the right ones from the start.
        colors().set_theme_silently(QString::fromLatin1(theme));
        // The program does this on every theme change; the folder pictures
        // have a white set for dark themes.
        images().reload_for_theme();
        make_panel();
        panel->libview()->groups_view()->reload_groups(false);
        ASSERT_TRUE(settle());
        // The order matters: the tree is loaded and at rest before F is opened, and the sheet list
        // is reloaded after that.
        open({"F"});
        panel->libview()->sheets_view()->reload_sheets("a", false, false, false, false);
        run_queued_calls();
        show_loaded();
        panel->theme_changed();
        panel->place_controls();
        ASSERT_TRUE(settle());
        QApplication::processEvents();
        // The check is that the picture could be written. What it looks like is left to whoever
        // opens the file, one for each theme.
        EXPECT_TRUE(
            host.grab().toImage().save(folder + QStringLiteral("/main_panel_%1.png").arg(QLatin1String(theme))));
        free_panel();
    }
}

} // namespace main_panel_test
