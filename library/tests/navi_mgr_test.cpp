/*
 * Drives a TkqNaviMgr through a fake shell and fake windows and checks what it tells them and what
 * it remembers. The manager asks the shell for the main window's state and has it make the sheet
 * windows; closing a fake window calls back into the manager, which normally drops it from its
 * lists. The fakes record what they were told in public fields that the tests read. Time comes
 * from a clock the tests set, so the waiting rules are checked without waiting.
 */
#include "library/navi_mgr.h"

#include "core/display_utils.h"
#include "core/tests/event_loop_wait.h"
#include "library/navi_windows.h"
#include "library/search_range.h"
#include "library/sheet.h"
#include "testing/hub_recorder.h"
#include "testing/recording_api_scheduler.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace navi_mgr_test {

namespace {

// A separate sheet window: unregisters itself when it closes, unless told
// to refuse saving.
class FakeEditorForm : public QWidget, public IkqEditorForm
{
public:
    explicit FakeEditorForm(TkqNaviMgr &mgr) : m_mgr(mgr) {}

    QWidget *form() override { return this; }
    void init_with_sheet(const QString &sheet_guid) override
    {
        m_guid = sheet_guid;
        m_sheet = std::make_unique<TkqSheet>(sheet_guid, "0", "0", 0, 0, 0, 0, 0, 0, 0, false, false, false);
        m_sheet->set_content_ready(true);
    }
    TkqSheet *sheet() const override { return m_sheet.get(); }
    bool prepare_to_close() override
    {
        // Counts the call before answering, so a refused save counts too; the test of refusals
        // tells from this number which windows were asked.
        ++m_prepare_calls;
        return m_can_save;
    }
    void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts) override
    {
        m_revealed = ranges;
        m_revealed_texts = texts;
    }

    QString m_guid;
    std::unique_ptr<TkqSheet> m_sheet;
    bool m_can_save = true;
    int m_prepare_calls = 0;
    QList<TkqSearchRange> m_revealed;
    TkqStringArray m_revealed_texts;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        m_mgr.remove_sheet_in_window(m_guid);
        event->accept();
    }

private:
    TkqNaviMgr &m_mgr;
};

class FakeMindmapForm : public QWidget, public IkqMindmapForm
{
public:
    FakeMindmapForm(TkqNaviMgr &mgr, QString para_id, QString title)
        : m_mgr(mgr), m_para_id(std::move(para_id)), m_title(std::move(title))
    {
    }

    QWidget *form() override { return this; }
    QString title() const override { return m_title; }
    void set_force_close(bool value) override { m_force_close = value; }
    void init_with_mindmap(TkqMindmapParaList) override {}
    void refresh_mindmap(TkqMindmapParaList) override {}
    QString open_para() const override { return QString(); }
    void set_open_para(const QString &) override {}
    void show_form() override { show(); }

    bool m_force_close = false;
    bool m_closed_forced = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Copied at the moment of closing, so a test can tell that set_force_close() came before
        // the close and not after it.
        m_closed_forced = m_force_close;
        m_mgr.remove_mindmap_form(m_para_id);
        event->accept();
    }

private:
    TkqNaviMgr &m_mgr;
    QString m_para_id;
    QString m_title;
};

class FakeShell : public IkqNaviShell
{
public:
    explicit FakeShell(TkqNaviMgr &mgr) : m_mgr(mgr) { m_main.setGeometry(300, 200, 640, 480); }

    QWidget *main_form() override { return &m_main; }
    int editor_left() override { return m_editor_left; }
    bool main_form_fullscreen() override { return m_fullscreen; }
    IkqEditorForm *create_editor_form() override
    {
        // The vector owns the forms, and growing it moves the pointers, not the forms, so
        // addresses handed out stay good. A closed form stays here until the shell goes: tests can
        // still read it, and reopening its sheet adds a new form at the next index.
        m_editors.push_back(std::make_unique<FakeEditorForm>(m_mgr));
        return m_editors.back().get();
    }
    QWidget *create_statistics_form() override
    {
        ++m_statistics_created;
        return new QWidget;
    }
    void init_menuitem(QMenu *) override { ++m_menu_themed; }

    TkqNaviMgr &m_mgr;
    QWidget m_main;
    int m_editor_left = 400;
    bool m_fullscreen = false;
    std::vector<std::unique_ptr<FakeEditorForm>> m_editors;
    int m_statistics_created = 0;
    int m_menu_themed = 0;
};

class NaviMgr : public ::testing::Test
{
protected:
    NaviMgr() : shell(mgr) { mgr.set_shell(&shell); }

    FakeEditorForm *editor(int index) { return shell.m_editors.at(index).get(); }

    // Declared before the shell, so it is built first and destroyed last; the shell and its forms
    // keep references to it.
    TkqNaviMgr mgr;
    FakeShell shell;
};

TEST_F(NaviMgr, CurrentSheetAndAttachmentsAreSharedWithWorkers)
{
    mgr.set_cur_group("folder-1");
    mgr.set_cur_sheet("sheet-1", "initial text");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Four threads add 250 keys each, all distinct because the thread number and the step are both
    // in the key: 4 x 250 = 1000 if no addition gets lost.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                mgr.add_cur_sheet_newly_added_attachment(QString("key-%1-%2").arg(t).arg(i));
        });
    }
    // A reader on another thread sees consistent copies meanwhile.
    std::thread reader([&] {
        TkqStringArray keys;
        while (!stop) {
            mgr.get_cur_sheet_newly_added_attachment(keys);
            ASSERT_EQ(mgr.cur_sheet(), "sheet-1");
        }
    });
    for (std::thread &t : threads)
        t.join();
    // Set after the writers are joined, so the reader keeps reading until they are done, and
    // before reader.join(), which would otherwise never return.
    stop = true;
    reader.join();

    // The old entry shows that the getter replaces the list: appending would give 1001.
    TkqStringArray keys{"stale"};
    EXPECT_EQ(mgr.get_cur_sheet_newly_added_attachment(keys), 1000);
    EXPECT_EQ(keys.size(), 1000);
    EXPECT_EQ(mgr.cur_group(), "folder-1");
    EXPECT_EQ(mgr.cur_sheet_init_content(), "initial text");

    mgr.set_cur_sheet("sheet-2", "other");
    EXPECT_EQ(mgr.get_cur_sheet_newly_added_attachment(keys), 0);
    EXPECT_TRUE(keys.isEmpty());
}

TEST_F(NaviMgr, CodeEntriesWaitAfterFiveFailures)
{
    int64_t now = 1'000'000;
    // The clock counts milliseconds and reads the local by reference, so changing now moves the
    // manager's time. The manager outlives the local, so nothing may ask for the time after the
    // test body ends.
    mgr.set_clock([&] { return now; });
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(mgr.can_try_enter_code()) << i;
        mgr.inc_enter_code_err_count();
    }
    EXPECT_FALSE(mgr.can_try_enter_code());
    now += 300'999; // 300 whole seconds
    EXPECT_FALSE(mgr.can_try_enter_code());
    // 301,000 ms after the fifth failure at 1,000,000 make 301 whole seconds, the first count
    // above 300. Asking twice in between did not restart the wait.
    now += 1;
    EXPECT_TRUE(mgr.can_try_enter_code());
    // That try failed too: the next waits another 301 s.
    mgr.inc_enter_code_err_count();
    now += 300'000;
    EXPECT_FALSE(mgr.can_try_enter_code());
    now += 1'000;
    EXPECT_TRUE(mgr.can_try_enter_code());

    mgr.reset_enter_code_err_count();
    // The clock stands still here: asking alone uses up no try, only a reported failure does.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(mgr.can_try_enter_code());
}

TEST_F(NaviMgr, AIRequestsAreTwoSecondsApart)
{
    int64_t now = 0;
    mgr.set_clock([&] { return now; });
    EXPECT_TRUE(mgr.will_commit_ai_request());
    now = 1999;
    EXPECT_FALSE(mgr.will_commit_ai_request());
    now = 2000;
    EXPECT_TRUE(mgr.will_commit_ai_request());
    // A refused request does not restart the wait.
    now = 3000;
    EXPECT_FALSE(mgr.will_commit_ai_request());
    now = 4000;
    EXPECT_TRUE(mgr.will_commit_ai_request());
}

TEST_F(NaviMgr, SheetWindowsOpenOnceBesideTheEditor)
{
    // Moved from 400 to 100 to leave room: with an offset of 50 the 500 wide window ends at 650,
    // while from 400 it would reach 950 and could be shifted left on a narrow screen, breaking the
    // check of x() below.
    shell.m_editor_left = 100;
    mgr.open_sheets_in_window({"a", "b"}, 500);
    ASSERT_EQ(shell.m_editors.size(), 2u);
    EXPECT_EQ(editor(0)->m_guid, "a");
    EXPECT_EQ(editor(1)->m_guid, "b");
    EXPECT_TRUE(mgr.editorforms_opened());
    EXPECT_EQ(mgr.get_editor_form_guids(), TkqStringArray({"a", "b"}));

    const int offset = scale_for_form(50, &shell.m_main);
    EXPECT_EQ(editor(0)->width(), 500);
    EXPECT_EQ(editor(0)->height(), shell.m_main.height());
    EXPECT_EQ(editor(0)->x(), shell.m_editor_left + offset);
    EXPECT_EQ(editor(0)->y(), shell.m_main.y() - offset);
    EXPECT_TRUE(editor(0)->isVisible());

    // Asking again only brings the open window forward.
    editor(0)->hide();
    mgr.open_sheets_in_window({"a"}, 500);
    EXPECT_EQ(shell.m_editors.size(), 2u);
    EXPECT_TRUE(editor(0)->isVisible());

    mgr.open_sheet_in_window_at("b", {make_search_range(3, 4)}, {"word"}, 500);
    EXPECT_EQ(shell.m_editors.size(), 2u);
    ASSERT_EQ(editor(1)->m_revealed.size(), 1);
    EXPECT_EQ(editor(1)->m_revealed.first().start, 3);
    EXPECT_EQ(editor(1)->m_revealed_texts, TkqStringArray({"word"}));

    editor(0)->close();
    EXPECT_EQ(mgr.get_editor_form_guids(), TkqStringArray({"b"}));
}

TEST_F(NaviMgr, SheetWindowOpensBelowAMainWindowAtTheTopEdge)
{
    shell.m_main.move(300, 0);
    mgr.open_sheets_in_window({"a"}, 500);
    ASSERT_EQ(shell.m_editors.size(), 1u);
    // On a screen that starts at 0, an offset upwards would give 0 - 50, outside the screen, so
    // the window goes down by the offset instead.
    EXPECT_EQ(editor(0)->y(), scale_for_form(50, &shell.m_main));
}

TEST_F(NaviMgr, SheetWindowBelowAFullHeightMainWindowEndsAtTheScreensBottom)
{
    const QRect avail = shell.m_main.screen()->availableGeometry();
    shell.m_main.setGeometry(avail.x() + 100, avail.y(), 600, avail.height());
    mgr.open_sheets_in_window({"a"}, 500);
    ASSERT_EQ(shell.m_editors.size(), 1u);
    EXPECT_EQ(editor(0)->y(), avail.y() + scale_for_form(50, &shell.m_main));
    // The sheet window has no frame of the manager's: its place and height.
    EXPECT_EQ(editor(0)->y() + editor(0)->height() - 1, avail.bottom());
}

TEST_F(NaviMgr, SheetWindowBesideAnEditorNearTheRightEdgeStaysOnTheScreen)
{
    const QRect avail = shell.m_main.screen()->availableGeometry();
    shell.m_main.setGeometry(avail.x() + 40, avail.y() + 100, avail.width() - 80, avail.height() - 200);
    shell.m_editor_left = avail.x() + avail.width() / 2;
    // On a screen 800 wide the editor starts at 400 and the window is 600 wide, so with an offset
    // of 50 it would end at 1050. It fits with its full width once moved to 200 or further left.
    mgr.open_sheets_in_window({"a"}, avail.width() * 3 / 4);
    ASSERT_EQ(shell.m_editors.size(), 1u);
    EXPECT_TRUE(avail.contains(QRect(editor(0)->pos(), editor(0)->size())))
        << editor(0)->x() << " " << editor(0)->width();
    EXPECT_EQ(editor(0)->width(), avail.width() * 3 / 4) << "narrowed although it fits once moved";
}

TEST_F(NaviMgr, AReopenedSheetWindowTakesThePlaceAndSizeTheLastOneClosedWith)
{
    const QRect avail = shell.m_main.screen()->availableGeometry();
    mgr.open_sheets_in_window({"a"}, 500);
    ASSERT_EQ(shell.m_editors.size(), 1u);
    // The width is 420 and not 500, so the size check can tell the remembered geometry from the
    // width asked for again below.
    const QRect moved(avail.x() + 30, avail.y() + 20, 420, avail.height() / 2);
    editor(0)->move(moved.topLeft());
    editor(0)->resize(moved.size());
    editor(0)->close();
    mgr.open_sheets_in_window({"a"}, 500);
    ASSERT_EQ(shell.m_editors.size(), 2u);
    EXPECT_EQ(editor(1)->pos(), moved.topLeft());
    EXPECT_EQ(editor(1)->size(), moved.size());
}

TEST_F(NaviMgr, ConflictCopyReKeysItsWindow)
{
    mgr.open_sheets_in_window({"a", "b"}, 500);
    mgr.rebind_sheet_in_window("a", "copy", editor(1)); // not a's window
    mgr.rebind_sheet_in_window("a", "", editor(0));
    EXPECT_EQ(mgr.get_editor_form_guids(), TkqStringArray({"a", "b"}));
    // The form has to be the one registered under the old guid and the new guid must not be empty;
    // only then is the entry changed, and it keeps its place in the order.
    mgr.rebind_sheet_in_window("a", "copy", editor(0));
    EXPECT_EQ(mgr.get_editor_form_guids(), TkqStringArray({"copy", "b"}));
    EXPECT_EQ(mgr.get_editor_form(QStringLiteral("copy")), editor(0));
}

TEST_F(NaviMgr, SavingWindowsStopsAtTheFirstRefusal)
{
    EXPECT_TRUE(mgr.save_editorforms());
    mgr.open_sheets_in_window({"a", "b", "c"}, 500);
    editor(1)->m_can_save = false;
    // Hidden first, so that being visible afterwards proves the manager brought the refusing
    // window back up.
    editor(1)->hide();
    EXPECT_FALSE(mgr.save_editorforms());
    EXPECT_EQ(editor(0)->m_prepare_calls, 1);
    EXPECT_EQ(editor(1)->m_prepare_calls, 1);
    EXPECT_EQ(editor(2)->m_prepare_calls, 0);
    EXPECT_TRUE(editor(1)->isVisible());
    editor(1)->m_can_save = true;
    EXPECT_TRUE(mgr.save_editorforms());
}

TEST_F(NaviMgr, WindowMenuListsWindowsWithPlainAmpersands)
{
    QMenu menu;
    mgr.register_window_menu(&menu);
    EXPECT_FALSE(menu.menuAction()->isEnabled());

    FakeMindmapForm map(mgr, "para-1", "Plans & ideas");
    mgr.add_mindmap_form("para-1", &map);
    mgr.open_sheets_in_window({"a"}, 500);
    // The title comes from the heading: the %% line before it is skipped and the # mark dropped,
    // giving Tom & Jerry.
    editor(0)->m_sheet->set_content("%% note\n# Tom & Jerry\nbody");
    EXPECT_TRUE(menu.menuAction()->isEnabled());
    EXPECT_GT(shell.m_menu_themed, 0);

    // Qt sends this signal when a menu is about to open; emitting it by hand lets the entries be
    // checked without a popup on the screen.
    emit menu.aboutToShow();
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    auto *map_item = dynamic_cast<TkqMindmapMenuItem *>(actions[0]);
    ASSERT_NE(map_item, nullptr);
    EXPECT_EQ(map_item->m_para_id, "para-1");
    // In a Qt action text a single & marks the shortcut letter and is not shown; doubled, it shows
    // as one plain &.
    EXPECT_EQ(map_item->text(), QString::fromUtf8("Mind Map \u203A Plans && ideas"));
    EXPECT_TRUE(actions[1]->isSeparator());
    auto *sheet_item = dynamic_cast<TkqEditorWindowMenuItem *>(actions[2]);
    ASSERT_NE(sheet_item, nullptr);
    EXPECT_EQ(sheet_item->m_guid, "a");
    EXPECT_EQ(sheet_item->text(), QString::fromUtf8("Sheet \u203A Tom && Jerry"));

    editor(0)->hide();
    sheet_item->trigger();
    EXPECT_TRUE(editor(0)->isVisible());

    mgr.remove_mindmap_form("para-1");
    // The item goes at once, with no new aboutToShow(): three entries become two. Do not use the
    // pointers taken from the old action list after this.
    EXPECT_EQ(menu.actions().size(), 2);
    mgr.unregister_window_menu();
}

TEST_F(NaviMgr, MindMapsStayOnTopInFullScreen)
{
    FakeMindmapForm map(mgr, "p", "t");
    map.show();
    shell.m_fullscreen = true;
    EXPECT_TRUE(mgr.mainform_fullscreen());
    mgr.add_mindmap_form("p", &map);
    EXPECT_TRUE(map.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(mgr.get_mindmap_paras(), TkqStringArray({"p"}));
    EXPECT_EQ(mgr.get_mindmap_form("p"), &map);

    shell.m_fullscreen = false;
    mgr.fullscreen_updated();
    EXPECT_FALSE(map.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing the window flags of a shown widget hides it in Qt, so the manager has to show the
    // map again.
    EXPECT_TRUE(map.isVisible());
}

TEST_F(NaviMgr, StatisticsWindowIsMadeOnce)
{
    QWidget *first = mgr.statistics_form();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mgr.statistics_form(), first);
    EXPECT_EQ(shell.m_statistics_created, 1);
}

TEST_F(NaviMgr, ShutDownClosesWindowsThenWaitsForSync)
{
    InstalledRecordingScheduler scheduler;
    HubRecorder log(HubRecorder::kRegisterWithHub);
    mgr.set_terminate_pause_ms(0);
    FakeMindmapForm map_a(mgr, "p1", "A");
    FakeMindmapForm map_b(mgr, "p2", "B");
    map_a.show();
    map_b.show();
    mgr.add_mindmap_form("p1", &map_a);
    mgr.add_mindmap_form("p2", &map_b);
    mgr.open_sheets_in_window({"a", "b"}, 500);

    bool windows_closed_first = false;
    // Runs inside wait_for_terminate(), at the moment the scheduler is told to stop, so it sees
    // whether the windows were gone by then; looking after the call could not show the order.
    scheduler->on_terminate = [&] {
        windows_closed_first =
            !map_a.isVisible() && !map_b.isVisible() && !editor(0)->isVisible() && !editor(1)->isVisible();
    };
    mgr.wait_for_terminate();

    EXPECT_TRUE(mgr.terminating());
    EXPECT_TRUE(map_a.m_closed_forced);
    EXPECT_TRUE(map_b.m_closed_forced);
    EXPECT_TRUE(mgr.get_mindmap_paras().isEmpty());
    // Sheet windows closed during the shut-down stay registered.
    EXPECT_EQ(mgr.get_editor_form_guids(), TkqStringArray({"a", "b"}));
    EXPECT_EQ(scheduler->calls(), QStringList({"set_should_terminate"}));
    EXPECT_TRUE(windows_closed_first);
    // The message reaches the recorder through the event loop, so events have to run before it can
    // be counted.
    EXPECT_TRUE(run_events_until([&] { return log.count(MSG_SHUTTING_DOWN) == 1; }));
}

TEST(NaviMgrAccessor, CreatedOnceAndFreed)
{
    init_navi_mgr();
    TkqNaviMgr *first = &navi_mgr();
    EXPECT_EQ(&navi_mgr(), first);
    first->set_cur_group("x");
    finalize_navi_mgr();
    // The accessor makes a new manager when there is none, so the group x set in the old one is
    // gone. The pointer in first is dead since the finalize call.
    EXPECT_EQ(navi_mgr().cur_group(), "");
    // Frees the manager that the line above made, so none is left for the tests that follow.
    finalize_navi_mgr();
}

} // namespace

} // namespace navi_mgr_test
