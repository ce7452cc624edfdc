// The library pane over a real keyed library, with a recording main panel
// and a test clock for the dimming.

#include "core/tests/event_loop_wait.h"
#include "core/messages.h"
#include "core/user_mgr.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tests/local_folder_fixture.h"
#include "library_views/library_view.h"
#include "library_views/edit_group_form.h"
#include "ui/single_line_editor.h"
#include "library_views/tests/sheets_view_fixture.h"
#include "testing/recording_api_scheduler.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QDragEnterEvent>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace library_view_test {

// Stands in for the main panel: most calls are written to a list as short strings, and the three
// flags below decide what the pane is told. A test sets a flag just before the step it should
// influence.
class RecordingMainPanel : public IkqLibraryViewDelegate
{
public:
    bool library_view_open_search_result(const QString &guid, const QList<TkqSearchRange> &, const QStringList &,
                                         bool at_top) override
    {
        calls << QStringLiteral("open:%1:%2").arg(guid).arg(at_top ? 1 : 0);
        return open_result;
    }
    void library_view_cancel_search_navigation() override { calls << "cancel_navigation"; }
    bool library_view_prepare_to_set_sheet() override
    {
        calls << "prepare";
        return allow_change;
    }
    void library_view_focus_editor() override { calls << "focus_editor"; }
    void library_view_mouse_move(int, int) override { calls << "mouse_move"; }
    void library_view_focus_changed() override { calls << "focus_changed"; }
    void library_view_global_search_toggled() override { calls << "search_toggled"; }
    void library_view_loaded() override { calls << "loaded"; }
    void library_view_show_publishing_settings() override { calls << "publishing_settings"; }
    // This text, the 3 headings and the width of 640 differ from what the pane answers without a
    // delegate, so a forwarded answer cannot be mistaken for a default.
    void library_view_get_selected_text(QString &text) override { text = QStringLiteral("picked"); }
    int library_view_get_headings(TkqStringArray &, TkqIntegerArray &) override { return 3; }
    void library_view_nav_heading(qint32 item_no) override { calls << "nav:" + QString::number(item_no); }
    bool library_view_editor_loading() override { return loading; }
    void library_view_format_sheet(const QString &guid) override { calls << "format:" + guid; }
    qint32 library_view_editor_width() override { return 640; }

    // Counts entries equal to the whole string. A call recorded with arguments, such as
    // "open:g:1", is not found by counting "open".
    int count(const QString &call) const { return int(calls.count(call)); }
    QStringList calls;
    bool open_result = true;
    bool allow_change = true;
    bool loading = false;
};

class SignedIn : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

// Replaces the position of the mouse with a field, so the tests on leaving and returning do not
// depend on where the real cursor is or on whether the platform lets it be moved.
class PointedLibraryView : public TkqLibraryView
{
public:
    using TkqLibraryView::TkqLibraryView;
    QPoint pointer;

protected:
    QPoint cursor_screen_pos() const override { return pointer; }
};

class LibraryViewTest : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_image_resources();
        set_api_scheduler(&scheduler);
        set_user_mgr(&account);
        // The clock is installed before the pane is made and released after the pane is deleted,
        // so the pane lives entirely on test time.
        clock = std::make_unique<TkqTestClock>();
        host.resize(400, 600);
        pane = new PointedLibraryView(&host, &host);
        pane->set_delegate(&panel);
        pane->setGeometry(0, 0, 400, 600);
        // The pointer is elsewhere (over the editor).
        host.move(700, 500);
        QCursor::setPos(5, 5);
        editor = new QWidget(&host);
        editor->setFocusPolicy(Qt::StrongFocus);
        // The editor begins at x = 590, right of the pane's 400 pixels, so focus on it counts as
        // focus outside the pane.
        editor->setGeometry(590, 0, 10, 10);
        host.show();
        QApplication::processEvents();
        // The editor (outside the pane) holds the focus.
        editor->setFocus();
    }
    void TearDown() override
    {
        // The host would delete its child too, but only when the fixture itself is destroyed.
        // Deleting the pane here ends it while the clock, the account and the scheduler are still
        // in place. A test that replaced the pane has its replacement deleted here.
        delete pane;
        pane = nullptr;
        clock.reset();
        set_user_mgr(nullptr);
        set_api_scheduler(nullptr);
        // The colours are shared by the whole program and outlive a test, so a theme changed by
        // one test must not reach the next.
        colors().set_theme_silently("light");
        LocalFolderModel::TearDown();
    }

    // Inbox, Trash, guide, folders F (a, b, c) and G (g), a sheet t in the
    // Trash and two guide sheets.
    void standard_library()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("2", "", 0, 9, "Guide");
        add_folder("F", "", 0, 1, "Field notes");
        add_folder("G", "", 0, 2, "Garden");
        // The word "apple" occurs in a, b, c, g and t but in neither guide sheet. The search tests
        // below query for it and then pick hits among a, b, c and g, so these texts must keep it.
        put_sheet("a", "F", 1, "# Apple harvest\nApples picked early keep well.", 1000, 3000);
        put_sheet("b", "F", 2, "# Bread\nA loaf of apple bread.", 1000, 2900);
        put_sheet("c", "F", 3, "# Cellar\nWhere the apples rest.", 1000, 2800);
        put_sheet("g", "G", 1, "# Grafting\nApple trees take grafts in spring.", 1000, 2700);
        put_sheet("t", "1", 1, "# Thrown away\nAn apple core.", 1000, 2600);
        put_sheet("u1", "2", 1, "# Welcome\nStart here.", 1000, 2500);
        put_sheet("u2", "2", 2, "# Shortcuts\nKeys to know.", 1000, 2400);
        load_tree();
    }

    // Both children load as at start: the tree rebuilds, the list shows F.
    void load_children()
    {
        pane->groups_view()->reload_groups(false);
        ASSERT_TRUE(settle());
        open({"F"});
        pane->sheets_view()->reload_sheets("a", false, false, false, false);
        run_queued_calls();
        // Now that both children have loaded, this gives them their places in the pane. The tree
        // is then rendered before the rectangle of its row is read for the click.
        pane->place_controls();
        // The user picks the folder in the tree; the list shows it again.
        pane->groups_view()->render();
        if (PTkqGroupsViewGroup row = pane->groups_view()->row("F"))
            QTest::mouseClick(pane->groups_view(), Qt::LeftButton, {}, row->rect.center());
        ASSERT_TRUE(settle());
        open({"F"});
        pane->sheets_view()->reload_sheets("a", false, false, false, false);
        run_queued_calls();
    }

    // Runs the armed delayed call when due.
    // wait_ms bounds the real time the scheduler gets to run it: long where
    // the call is expected, short where it must not come.
    bool dims_after(uint64_t ms, int wait_ms = 5000)
    {
        // The overlay must be hidden when this is called, or the condition holds at once and the
        // result says nothing. The clock is moved in one step; the loop then has up to wait_ms of
        // real time to deliver the call.
        clock->advance(ms);
        return run_events_until([&] { return pane->alpha_panel()->isVisible(); }, wait_ms);
    }

    void leave_at(QPoint local)
    {
        // The position is given in the pane's own coordinates and may lie outside it, for example
        // x = -30. It is set before the events are sent, because the pane asks for the pointer
        // while it handles the leave.
        pane->pointer = pane->mapToGlobal(local);
        // (A leave follows an enter.)
        QEnterEvent enter(QPointF(200, 300), QPointF(200, 300), QPointF(pane->mapToGlobal(QPoint(200, 300))));
        QApplication::sendEvent(pane, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pane, &leave);
    }

    QWidget host;
    QWidget *editor = nullptr;
    PointedLibraryView *pane = nullptr;
    RecordingMainPanel panel;
    RecordingAPIScheduler scheduler;
    SignedIn account;
    std::unique_ptr<TkqTestClock> clock;
};

TEST_F(LibraryViewTest, BeforeBothChildrenLoadOnlyTheSearchAndTheOverlayAreSized)
{
    const QRect tree = pane->groups_view()->geometry();
    const QRect list = pane->sheets_view()->geometry();
    pane->place_controls();
    EXPECT_EQ(static_cast<QWidget *>(pane->global_search())->geometry(), QRect(0, 0, 400, 600));
    EXPECT_EQ(pane->alpha_panel()->geometry(), QRect(0, 0, 400, 600));
    EXPECT_EQ(pane->groups_view()->geometry(), tree);
    EXPECT_EQ(pane->sheets_view()->geometry(), list);

    // The loaded report comes exactly with the second child.
    pane->sheets_view_loaded();
    // One child is not enough, whichever it is: here the list reports first and nothing is passed
    // on until the tree has reported too. Until then place_controls leaves both children as they
    // were.
    EXPECT_EQ(panel.count("loaded"), 0);
    pane->place_controls();
    EXPECT_EQ(pane->groups_view()->geometry(), tree);
    pane->groups_view_loaded();
    EXPECT_EQ(panel.count("loaded"), 1);
    pane->groups_view_loaded();
    EXPECT_EQ(panel.count("loaded"), 2) << "each later report of the tree is passed on as well";

    pane->place_controls();
    // The two widths fill the pane without a gap: 139 + 261 = 400. The list starts where the tree
    // ends.
    EXPECT_EQ(pane->groups_view()->geometry(), QRect(0, 0, 139, 600));
    EXPECT_EQ(pane->sheets_view()->geometry(), QRect(139, 0, 261, 600));
}

TEST_F(LibraryViewTest, DeactivationDimsAtOnceAndActivationFadesInFromOneToThreeSeconds)
{
    pane->form_deactivate();
    EXPECT_FALSE(pane->form_active());
    ASSERT_TRUE(pane->alpha_panel()->isVisible());
    EXPECT_EQ(pane->alpha_panel()->alpha(), TkqLibraryView::kFullDimAlpha);
    EXPECT_FALSE(pane->fading());

    // The editor holds the focus: activation clears and re-arms.
    pane->form_activate();
    EXPECT_FALSE(pane->alpha_panel()->isVisible());
    // The overlay comes 1000 ms after arming: at 990 ms it must still be hidden, and 10 ms more
    // bring it out. The first check waits only 300 ms of real time because nothing is expected to
    // happen.
    EXPECT_FALSE(dims_after(990, 300));
    ASSERT_TRUE(dims_after(10));
    EXPECT_EQ(pane->alpha_panel()->alpha(), 0);
    EXPECT_TRUE(pane->fading());
    clock->advance(1000);
    // The fade climbs to 77 in 2000 ms, with fractions dropped. After 1000 ms it stands at 77 *
    // 1000 / 2000 = 38.5, so 38; after 1975 ms at 76.04, so 76; at 2000 ms it reaches 77 and the
    // fading ends.
    EXPECT_EQ(pane->alpha_panel()->alpha(), 38);
    clock->advance(975);
    EXPECT_EQ(pane->alpha_panel()->alpha(), 76);
    EXPECT_TRUE(pane->fading());
    clock->advance(25);
    EXPECT_EQ(pane->alpha_panel()->alpha(), 77);
    EXPECT_FALSE(pane->fading());

    // The pointer coming back clears it.
    pane->alpha_panel()->OnMouseMove(pane->alpha_panel(), {}, 5, 5);
    EXPECT_FALSE(pane->alpha_panel()->isVisible());
}

// The pointer comes back onto the dimmed pane and rests: the overlay takes
// its event and goes, and the view below hears of the pointer all the same
// (at the list's top edge: the menu bar comes out).
TEST_F(LibraryViewTest, ThePointerThatClearsTheOverlayReachesTheViewBelow)
{
    standard_library();
    load_children();
    struct Case {
        QPoint in_list;
        bool reported;
    };
    const Case cases[] = {{{30, 4}, true}, {{30, 300}, false}};
    // The user writes in the editor meanwhile.
    editor->setFocus();
    for (const Case &c : cases) {
        // Deactivating and activating again clears the overlay and arms a fresh delay, so both
        // cases start from the same state.
        pane->form_deactivate();
        pane->form_activate();
        ASSERT_TRUE(dims_after(1000));
        panel.calls.clear();
        // The place is given only through the pointer field; the call below passes 0, 0 for both
        // cases. The pane therefore has to work out from the screen position which point of the
        // list lies under the pointer.
        pane->pointer = pane->sheets_view()->mapToGlobal(c.in_list);
        pane->alpha_panel()->OnMouseMove(pane->alpha_panel(), {}, 0, 0);
        EXPECT_FALSE(pane->alpha_panel()->isVisible());
        // The report to the view below is queued, not made inside the overlay's handler, so the
        // queue has to run before the calls are counted.
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(panel.count("mouse_move"), c.reported ? 1 : 0) << c.in_list.y();
    }
}

TEST_F(LibraryViewTest, ALeaveArmsTheDimmingOnlyNearOrBeyondTheEdges)
{
    struct Case {
        QPoint at;
        bool arms;
    };
    // The limit lies between 9 and 11 pixels from an edge. The point 389, 589 is 400 - 389 = 11
    // and 600 - 589 = 11 away and does not arm, while 200, 591 is 9 from the bottom and does.
    // Points outside the pane arm as well.
    const Case cases[] = {
        {{200, 300}, false},
        {{11, 11}, false},
        {{389, 589}, false},
        {{9, 300}, true},
        {{200, 591}, true},
        {{-30, 300}, true},
        {{450, 300}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        // A case that arms leaves the overlay visible. Without this reset the next dims_after
        // would see it at once and return true for a case that does not arm.
        pane->undim_now();
        leave_at(c.at);
        EXPECT_EQ(dims_after(1000, c.arms ? 5000 : 300), c.arms);
    }
}

TEST_F(LibraryViewTest, ALeaveWhileTheListHasTheFocusDoesNotArm)
{
    QApplication::setActiveWindow(&host);
    pane->sheets_view()->setFocus();
    if (!pane->sheets_view()->hasFocus())
        GTEST_SKIP() << "no active window on this platform";
    // The same leave arms the dimming in the test above, so the focus in the list is what holds it
    // back here.
    leave_at({-30, 300});
    EXPECT_FALSE(dims_after(1000, 300));
}

// The local service wrote the sheet the user is typing in: the list shows
// the change and the editor keeps the keys. A reload the user asked for
// still gives the list the focus.
TEST_F(LibraryViewTest, AReloadThatKeepsTheFocusLeavesItInTheEditor)
{
    standard_library();
    load_children();
    QApplication::setActiveWindow(&host);
    editor->setFocus();
    if (!editor->hasFocus())
        GTEST_SKIP() << "no active window on this platform";
    // The last argument asks to keep the focus where it is. The second call leaves it out, and its
    // default hands the focus to the list once the queued calls have run.
    pane->reload_sheets("a", false, false, true, false, true);
    run_queued_calls();
    EXPECT_EQ(host.focusWidget(), editor);
    pane->reload_sheets("a", false, false, true, false);
    run_queued_calls();
    EXPECT_EQ(host.focusWidget(), pane->sheets_view());
}

TEST_F(LibraryViewTest, KeysTypedAfterThePreviousOrNextSheetWaitForIt)
{
    standard_library();
    load_children();
    struct Row {
        const char *command;
        std::function<void()> run;
        QString target;
    };
    // The order matters, as each row starts where the one before it ended: from a to b, back to a,
    // and then a step up from the first sheet that leads nowhere.
    const QList<Row> rows = {
        {"next_sheet", [&] { pane->next_sheet(); }, "b"},
        {"prev_sheet", [&] { pane->prev_sheet(); }, "a"},
        // At the top of the list nothing switches: nothing waits.
        {"prev_sheet at the top", [&] { pane->prev_sheet(); }, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        row.run();
        // Holding must begin within the command itself, before queued calls run, or keys typed
        // straight after it would go to the old sheet.
        EXPECT_EQ(type_ahead().holding(), !row.target.isEmpty());
        if (!row.target.isEmpty()) {
            EXPECT_EQ(type_ahead().wanted(), row.target);
            // Reports that the awaited sheet is now shown, which ends the holding. The guid has to
            // be the one that is wanted.
            type_ahead().shown(pane->window(), row.target, nullptr);
        }
        run_queued_calls();
        EXPECT_FALSE(type_ahead().holding());
    }
}

// Hands the tree's reloads to the pane as the main window does.
class TreeReloads : public QObject
{
public:
    // The observer keeps a plain pointer and does not own the pane. It registers for as long as it
    // lives, and as a local of a test it is gone before TearDown deletes the pane.
    explicit TreeReloads(TkqLibraryView *pane) : m_pane(pane) { messages().add_observer(this); }
    ~TreeReloads() override { messages().remove_observer(this); }
    bool event(QEvent *e) override
    {
        if (e->type() != TkqMessageEvent::event_type())
            return QObject::event(e);
        const auto *m = static_cast<TkqMessageEvent *>(e);
        // A wparam of 1 becomes reload_groups(false) and any other value reload_groups(true).
        // Other messages are taken without effect.
        if (m->msg() == MSG_GROUPS_CHANGED)
            m_pane->reload_groups(m->wparam() != 1);
        return true;
    }

private:
    TkqLibraryView *m_pane;
};

// The idea page lists the Inbox; a card clicked there opens the Inbox with
// that sheet, and the Inbox's row, picked afterwards, still shows its list.
TEST_F(LibraryViewTest, ACardOfTheIdeaPageOpensTheInboxWithIt)
{
    standard_library();
    put_sheet("i1", "0", 1, "# Inbox one\nFirst.", 1000, 2300);
    put_sheet("i2", "0", 2, "# Inbox two\nSecond.", 1000, 2200);
    load_children();
    // Opening the Inbox from a card changes the groups in the model. This observer turns the
    // message about it into a reload of the tree, on which the check of the tree's selection at
    // the end depends.
    TreeReloads reloads(pane);
    TkqGroupsView *tree = pane->groups_view();
    tree->render();
    QTest::mouseClick(tree, Qt::LeftButton, {}, tree->row(kGroupTavlo)->rect.center());
    ASSERT_TRUE(settle());
    // The empty guid names no sheet to show; the list is only filled with the cards of the idea
    // page.
    pane->sheets_view()->reload_sheets(QString(), false, false, false, false);
    run_queued_calls();
    ASSERT_EQ(sheets().listed_single_group_guid(), kGroupTavlo);
    TkqSheetsView *list = pane->sheets_view();
    list->render();
    PTkqSheetsViewSheet card = list->row("i2");
    ASSERT_TRUE(card);
    QTest::mouseClick(list, Qt::LeftButton, {}, card->rect.center());
    run_queued_calls();
    ASSERT_TRUE(settle());
    // The model, the list and the tree must all have moved: the Inbox is both the listed and the
    // current group, it remembers i2 as its sheet, and its row is selected.
    EXPECT_EQ(sheets().listed_single_group_guid(), kGroupInbox);
    EXPECT_EQ(sheets().cur_single_group_guid(), kGroupInbox);
    EXPECT_EQ(groups().get_group_by_guid(kGroupInbox)->cur_sheet_guid(), "i2");
    EXPECT_TRUE(tree->is_selected(kGroupInbox));
}

TEST_F(LibraryViewTest, AFileDraggedOverTheDimmedPaneUndimsItAndTheDropLandsInTheList)
{
    standard_library();
    load_children();
    pane->form_deactivate();
    ASSERT_TRUE(pane->alpha_panel()->isVisible());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/notes.md")});
    const QPoint at(250, 100);
    QDragEnterEvent over(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The overlay refuses the drag and hides. Accepting it would make the overlay the drop target
    // and keep the file from the list.
    QApplication::sendEvent(pane->alpha_panel(), &over);
    EXPECT_FALSE(over.isAccepted()) << "the overlay takes nothing";
    EXPECT_FALSE(pane->alpha_panel()->isVisible());

    // The next move and the drop reach the list under the pointer.
    QWidget *below = pane->childAt(at);
    ASSERT_EQ(below, pane->sheets_view());
    const QPoint in_list = below->mapFrom(pane, at);
    QDragEnterEvent enter(in_list, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(below, &enter);
    QDropEvent drop(QPointF(in_list), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(below, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(pane->sheets_view()->recorded_calls().filter("import:").size(), 1);
}

TEST_F(LibraryViewTest, ADragStartedInTheListEndsARunningFade)
{
    pane->lost_focus();
    ASSERT_TRUE(dims_after(1000));
    clock->advance(500);
    ASSERT_TRUE(pane->fading());
    // Set in the middle of the fade, 500 ms after it began. The fade notices it at its next step,
    // so 25 ms more are enough to end it and hide the overlay. The flag is put back before the
    // checks, so a failing check cannot leave it set.
    TkqSheetsViewTestAccess::dragging_started(*pane->sheets_view()) = true;
    clock->advance(25);
    TkqSheetsViewTestAccess::dragging_started(*pane->sheets_view()) = false;
    EXPECT_FALSE(pane->fading());
    EXPECT_FALSE(pane->alpha_panel()->isVisible());
}

TEST_F(LibraryViewTest, NothingDimsWhileTheSearchIsOpen)
{
    pane->form_deactivate();
    pane->open_global_search();
    EXPECT_FALSE(pane->alpha_panel()->isVisible()) << "opening clears the dimming";
    EXPECT_TRUE(pane->global_search_shown());
    EXPECT_TRUE(pane->sheets_view_global_search_shown());
    EXPECT_EQ(panel.count("search_toggled"), 1);
    // Both ways of starting the dimming are tried with the search open, the immediate one and the
    // delayed one, and neither may bring the overlay out.
    pane->form_deactivate();
    pane->lost_focus();
    EXPECT_FALSE(dims_after(1000, 300));
}

TEST_F(LibraryViewTest, ClosingWithTheBackButtonFocusesTheListAndShowsItsSheet)
{
    standard_library();
    load_children();
    ASSERT_TRUE(sheets().editing_sheet());
    pane->open_global_search();
    // Selecting several hits hands the selection to the search: two sheets are counted there and
    // no single sheet is being edited, so the editor's sheet a is set aside.
    ASSERT_TRUE(pane->search_select_sheets({"b", "c"}));
    EXPECT_EQ(sheets().search_sheet_count(), 2);
    EXPECT_EQ(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(pane->sheets_view()->recorded_calls().count("selection_statistics_changed"), 1);

    // Calls the search's own close handler with the search as sender, as its back button does. The
    // focus then goes to the list, and the list's sheet a returns to the editor.
    pane->global_search()->on_close(pane->global_search());
    EXPECT_FALSE(pane->global_search_shown());
    EXPECT_EQ(sheets().search_sheet_count(), 0);
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
    EXPECT_EQ(host.focusWidget(), pane->sheets_view());
    EXPECT_EQ(pane->sheets_view()->recorded_calls().count("selection_statistics_changed"), 2);
    // Opening and closing are each reported once.
    EXPECT_EQ(panel.count("search_toggled"), 2);
}

TEST_F(LibraryViewTest, RevealingAHitClosesTheSearchAndKeepsTheHitsSheet)
{
    standard_library();
    load_children();
    pane->open_global_search();
    ASSERT_TRUE(pane->search_select_sheets({"b", "c"}));
    // The last argument asks for the hit at the top, which the panel records as the 1 in
    // "open:g:1".
    EXPECT_TRUE(pane->search_reveal("g", {}, {}, true));
    EXPECT_FALSE(pane->global_search_shown());
    EXPECT_TRUE(panel.calls.contains("open:g:1"));
    // The list's sheet waits for a later restore instead of replacing the
    // hit in the editor.
    EXPECT_EQ(sheets().editing_sheet(), nullptr);
    EXPECT_TRUE(sheets().selection_refresh_pending());

    // A failed reveal puts the list's selection back.
    pane->open_global_search();
    ASSERT_TRUE(pane->search_select_sheets({"b", "c"}));
    // The panel now fails to open the hit. The search had emptied the editor when b and c were
    // selected, so a has to come back, or nothing would be open.
    panel.open_result = false;
    EXPECT_FALSE(pane->search_reveal("g", {}, {}, true));
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
}

TEST_F(LibraryViewTest, RefusalsLeaveTheSearchOpenAndTheSelectionAsItWas)
{
    standard_library();
    load_children();
    pane->open_global_search();
    // The refusal is set after the search has opened, so it meets the selecting and the revealing.
    // The panel's open call must not be reached at all, since the question whether the sheet may
    // change comes first.
    panel.allow_change = false;
    EXPECT_FALSE(pane->search_select_sheets({"b", "c"}));
    EXPECT_EQ(sheets().search_sheet_count(), 0);
    EXPECT_FALSE(pane->search_reveal("g", {}, {}, true));
    EXPECT_TRUE(pane->global_search_shown());
    EXPECT_FALSE(panel.calls.contains("open:g:1"));
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
}

TEST_F(LibraryViewTest, MergingHitsPicksTheTargetFolderOrChangesNothing)
{
    standard_library();
    // G is locked before the tree is loaded, so the model knows the lock when the cases run.
    exec("UPDATE groups SET locked = 1 WHERE guid = 'G'");
    add_folder("H", "", 0, 3, "Hives");
    put_sheet("h1", "H", 1, "# Honey", 1000, 2000);
    put_sheet("h2", "H", 2, "# Wax", 1000, 2000);
    load_tree();
    load_children();
    struct Case {
        TkqStringArray guids;
        QString target; // empty: no merge
    };
    // Sheets that share a folder merge into it, so a and b go to F. Sheets of different folders go
    // to the Inbox, "0", and so do two sheets of the guide. A sheet in the Trash, in a locked
    // folder or unknown stops the merge wherever it stands in the list, and a single sheet is not
    // enough.
    const Case cases[] = {
        {{"a", "b"}, "F"},
        {{"a", "h1"}, "0"},
        {{"u1", "u2"}, "0"},
        {{"a", "t"}, ""},
        {{"t", "a"}, ""},
        {{"a", "g"}, ""},
        {{"a", "missing"}, ""},
        {{"a"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.guids.join(',').toStdString());
        pane->sheets_view()->clear_recorded_calls();
        pane->open_global_search();
        pane->search_merge(c.guids);
        const QStringList merges = pane->sheets_view()->recorded_calls().filter("merge_into:");
        if (c.target.isEmpty()) {
            EXPECT_TRUE(merges.isEmpty());
            EXPECT_TRUE(pane->global_search_shown()) << "nothing changes";
        } else {
            // The call names the target, all the guids and the last guid once more; for a and b it
            // reads "merge_into:F:a|b:b".
            EXPECT_EQ(merges,
                      QStringList{
                          QStringLiteral("merge_into:%1:%2:%3").arg(c.target, c.guids.join('|'), c.guids.last())});
            EXPECT_FALSE(pane->global_search_shown());
        }
        // A refused merge leaves the search open, so it is closed here before the next case opens
        // it again.
        pane->close_global_search(nullptr);
    }
}

TEST_F(LibraryViewTest, WithoutADelegateThePaneUsesItsDefaults)
{
    pane->set_delegate(nullptr);
    EXPECT_TRUE(pane->sheets_view_prepare_to_set_sheet());
    EXPECT_TRUE(pane->groups_view_prepare_to_set_sheet());
    EXPECT_FALSE(pane->sheets_view_editor_loading());
    QString text = "old";
    pane->sheets_view_get_selected_text(text);
    // The old text is emptied, not kept, so a caller does not go on with a stale selection.
    EXPECT_TRUE(text.isEmpty());
    TkqStringArray lines;
    TkqIntegerArray positions;
    EXPECT_EQ(pane->sheets_view_get_headings(lines, positions), 0);
    // With no panel to ask, the pane takes half the width of its host, 400 / 2 = 200.
    EXPECT_EQ(pane->sheets_view_editor_width(), host.width() / 2);
    EXPECT_FALSE(pane->search_reveal("x", {}, {}, true));
    EXPECT_FALSE(pane->global_search()->on_open("x", {}, {}, true));
    EXPECT_FALSE(pane->global_search()->on_busy());
    // These calls have no result to compare. They must run to the end with no delegate, including
    // the loaded report that is due once both children are in.
    pane->sheets_view_loaded();
    pane->groups_view_loaded();
    pane->open_global_search();
    pane->close_global_search(pane->global_search());
    pane->sheets_view_focus_editor();
    SUCCEED();
}

TEST_F(LibraryViewTest, ServiceNavigationWaitsForBothChildrenAndAnIdleModel)
{
    EXPECT_FALSE(pane->service_navigation_ready());
    // The tree reports first here, the reverse of the sizing test, so readiness is shown not to
    // depend on which child comes last.
    pane->groups_view_loaded();
    EXPECT_FALSE(pane->service_navigation_ready());
    pane->sheets_view_loaded();
    EXPECT_TRUE(pane->service_navigation_ready());
}

// ---- Screenshots ----

void save_pane_screenshots(TkqLibraryView *pane, const QString &name)
{
    const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The order matters: the theme is set, the images are loaded for it, and only then is the
        // pane told, so that it draws with both already in place.
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        pane->theme_changed();
        EXPECT_TRUE(pane->grab().save(folder + "/" + name + "_" + theme + ".png"));
    }
    // Colours and images are shared, so the light theme is restored for whatever runs next.
    colors().set_theme_silently("light");
    images().reload_for_theme();
    pane->theme_changed();
}

TEST_F(LibraryViewTest, Screenshots)
{
    host.resize(560, 600);
    pane->setGeometry(0, 0, 560, 600);
    standard_library();
    load_children();
    save_pane_screenshots(pane, "library_pane");
    // Deactivation dims fully at once, so no time has to pass before the picture is taken.
    pane->form_deactivate();
    save_pane_screenshots(pane, "library_pane_dimmed");
}

// The search with its menu replaced by a hook that runs while it "shows".
class ShotSearchView : public TkqGlobalSearchView
{
public:
    using TkqGlobalSearchView::TkqGlobalSearchView;
    std::function<void()> while_shown;

protected:
    // Runs the hook in place of a menu, so show_menu returns without anyone having to close one.
    void popup_menu_at(const QPoint &) override
    {
        if (while_shown)
            while_shown();
    }
};

TEST_F(LibraryViewTest, SearchScreenshots)
{
    // The pane makes its search in its constructor, so a different search view needs a new pane.
    // The function passed in builds it and keeps the pointer for the test.
    delete pane;
    ShotSearchView *search = nullptr;
    pane = new PointedLibraryView(&host, &host, [&](QWidget *owner, QWidget *form) {
        search = TkqBaseView::Create<ShotSearchView>(owner, form);
        return search;
    });
    pane->set_delegate(&panel);
    host.resize(560, 600);
    pane->setGeometry(0, 0, 560, 600);
    // Qt does not show a child that is added to a window already visible, so the new pane has to
    // be shown explicitly.
    pane->show();
    standard_library();
    load_children();
    pane->open_global_search();
    search->set_query_text("apple");
    // The query starts after a pause: 250 ms on the test clock create the worker. The worker runs
    // on a thread in real time, hence the wait of up to 20 seconds. A further 50 ms let the view
    // take over the rows.
    clock->advance(250);
    ASSERT_TRUE(search->worker());
    ASSERT_TRUE(search->worker()->wait(QDeadlineTimer(20000)));
    clock->advance(50);
    ASSERT_EQ(search->rows_query(), "apple");
    search->set_multi({"a", "c"}, "c");
    ASSERT_EQ(search->selected_sheet_guids(), TkqStringArray({"a", "c"}));
    int sentence = -1;
    // Finds a row of sheet g that stands for a passage of its text, marked by a snippet index of 0
    // or more. The loop does not stop at a match, so the last such row is used.
    for (int i = 0; i < search->rows().size(); ++i) {
        if (search->rows().at(i).document->guid == "g" && search->rows().at(i).snippet >= 0)
            sentence = i;
    }
    ASSERT_GE(sentence, 0);
    bool shown = false;
    // The pictures are taken from inside show_menu, while the view is in the state it has with its
    // menu open. The flag proves that the hook ran; without it a menu that never appeared would
    // pass unnoticed.
    search->while_shown = [&] {
        shown = true;
        save_pane_screenshots(pane, "library_pane_search_menu");
    };
    search->show_menu(sentence, QPoint());
    EXPECT_TRUE(shown);
}

// ---- Commands of the main panel ----

TEST_F(LibraryViewTest, CommandsCloseTheSearchOrLeaveItOpenAndReachTheirChild)
{
    standard_library();
    load_children();
    QStringList trace;
    // The pane writes into this local list which child received a command, as "child:command". The
    // list has to be detached at the end of the test, because TearDown deletes the pane after the
    // list is gone.
    pane->set_command_trace(&trace);
    struct Row {
        const char *command;
        std::function<void()> run;
        bool closes;
        QString child;
    };
    // The third column tells whether the command closes the search. Those that act on the list's
    // or the tree's own place close it; those that can act on the hits leave it open.
    const QList<Row> rows = {
        {"new_group", [&] { pane->new_group(); }, true, "tree:new_group"},
        {"new_sheet", [&] { pane->new_sheet(); }, true, "list:new_sheet"},
        {"next_sheet", [&] { pane->next_sheet(); }, true, "list:next_sheet"},
        {"prev_sheet", [&] { pane->prev_sheet(); }, true, "list:prev_sheet"},
        {"duplicate_sheet", [&] { pane->duplicate_sheet(); }, true, "list:duplicate_sheet"},
        {"sheet_info", [&] { pane->sheet_info(); }, true, "list:sheet_info"},
        {"fav", [&] { pane->fav(); }, false, "list:fav"},
        {"unpin", [&] { pane->unpin(); }, false, "list:unpin"},
        {"del_sheet", [&] { pane->del_sheet(); }, false, "list:del_sheet"},
        {"sel_all_sheets", [&] { pane->sel_all_sheets(); }, false, "list:sel_all"},
        {"clear_tags", [&] { pane->clear_tags_from_selected_sheets(); }, false, "list:clear_tags_from_selected_sheets"},
        {"merge_sheets", [&] { pane->merge_sheets(); }, false, "search:search_merge"},
        // Opening the search focuses its query field.
        {"paste", [&] { pane->paste(); }, false, "search:paste"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        pane->open_global_search();
        ASSERT_TRUE(pane->search_select_sheets({"b", "c"}));
        // Cleared after the search has opened and the hits are chosen, so that exactly one entry,
        // the command's own, is left to compare.
        trace.clear();
        row.run();
        run_queued_calls();
        EXPECT_EQ(pane->global_search_shown(), !row.closes);
        EXPECT_EQ(trace, QStringList{row.child});
        pane->close_search();
        ASSERT_TRUE(settle());
    }
    // With the search shown and hits selected, the list's commands act on
    // the hits, not on its own selection.
    EXPECT_EQ(column("SELECT fav FROM sheets WHERE guid IN ('a', 'b', 'c') ORDER BY guid"),
              TkqStringArray({"0", "1", "1"}));
    pane->set_command_trace(nullptr);
    free_edit_group_form();
}

TEST_F(LibraryViewTest, MergingWhileSearchingMergesTheSelectedHits)
{
    delete pane;
    ShotSearchView *search = nullptr;
    pane = new PointedLibraryView(&host, &host, [&](QWidget *owner, QWidget *form) {
        search = TkqBaseView::Create<ShotSearchView>(owner, form);
        return search;
    });
    pane->set_delegate(&panel);
    pane->setGeometry(0, 0, 400, 600);
    pane->show();
    standard_library();
    load_children();
    pane->open_global_search();
    search->set_query_text("apple");
    clock->advance(250);
    ASSERT_TRUE(search->worker());
    ASSERT_TRUE(search->worker()->wait(QDeadlineTimer(20000)));
    clock->advance(50);
    // The two hits lie in different folders, F and G, and neither is the sheet open in the list,
    // which is a.
    search->set_multi({"b", "g"}, "g");
    ASSERT_EQ(search->selected_sheet_guids(), TkqStringArray({"b", "g"}));
    EXPECT_TRUE(pane->has_seleted_sheet());
    EXPECT_TRUE(pane->can_merge_sheets());
    const QString before = scalar("SELECT count(*) FROM sheets");
    pane->merge_sheets();
    ASSERT_TRUE(settle());
    // The merge adds one sheet, and the two merged ones keep their rows in the table, so the count
    // grows by exactly one.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets").toInt(), before.toInt() + 1);
    // Takes the newest sheet; rowid decides between sheets created at the same time. The merged
    // text must hold a sentence from each hit.
    const QString merged = scalar("SELECT content FROM sheets ORDER BY create_time DESC, rowid DESC LIMIT 1");
    EXPECT_TRUE(merged.contains("A loaf of apple bread.")) << merged.toStdString();
    EXPECT_TRUE(merged.contains("Apple trees take grafts")) << merged.toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE guid = 'a' AND content LIKE '%Apples picked%'"), "1");
}

TEST_F(LibraryViewTest, HitsMergeOnlyFromExistingOpenFoldersOutsideTheTrash)
{
    standard_library();
    add_folder("L", "", 0, 5, "Locked");
    // LS has no lock of its own; it lies inside L, which is locked. Sheet l in it must be refused
    // all the same, so the check has to look at the folders above as well.
    add_folder("LS", "L", 0, 1, "Inside locked");
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    // The parent is "1", the Trash, so a sheet in this folder counts as thrown away although its
    // own folder is not the Trash itself.
    add_folder("TF", "1", 0, 6, "Trashed folder");
    put_sheet("l", "LS", 1, "# Locked");
    put_sheet("tf", "TF", 1, "# In a trashed folder");
    put_sheet("gone", "nowhere", 1, "# Folder gone");
    load_tree();
    const struct {
        TkqStringArray hits;
        bool merges;
    } cases[] = {
        {{"a", "g"}, true},
        {{"a"}, false},
        {{"a", "ext:/home/notes/one.md"}, false},
        {{"a", "unknown"}, false},
        {{"a", "gone"}, false},
        {{"a", "t"}, false},
        {{"tf", "a"}, false},
        {{"a", "l"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hits.join(',').toStdString());
        // The check is static and reads the model, so neither the search nor the list needs to be
        // loaded here.
        EXPECT_EQ(TkqLibraryView::hits_can_merge(c.hits), c.merges);
    }
}

TEST_F(LibraryViewTest, TextCommandsGoToTheFocusedQueryFieldElseToTheTree)
{
    standard_library();
    load_children();
    QStringList trace;
    pane->set_command_trace(&trace);
    QGuiApplication::clipboard()->setText(QStringLiteral("pear"));
    pane->open_global_search();
    TkqRVSingleLineEditor *field = pane->global_search()->search_edit();
    field->setFocus();
    // The focus may arrive only after events have run, and the text commands choose their target
    // by it, so the test waits before it sends any.
    ASSERT_TRUE(run_events_until([&] { return field->hasFocus(); }, 2000));
    EXPECT_TRUE(pane->has_focused_edit());
    EXPECT_TRUE(pane->can_paste());
    pane->paste();
    EXPECT_EQ(field->get_content(), "pear");
    pane->sel_all();
    // Copying becomes possible because sel_all has just selected the pasted text in the query
    // field.
    EXPECT_TRUE(pane->can_copy());
    // The questions has_focused_edit, can_paste and can_copy leave no trace; just the two commands
    // do.
    EXPECT_EQ(trace, QStringList({"search:paste", "search:sel_all"}));

    trace.clear();
    pane->close_search();
    // With the search closed, its field no longer takes text commands, and the same paste goes to
    // the tree.
    pane->paste();
    EXPECT_EQ(trace, QStringList{"tree:paste"});
    pane->set_command_trace(nullptr);
}

} // namespace library_view_test
