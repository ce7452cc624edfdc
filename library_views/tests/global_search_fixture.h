/*
 * Builds a sample library database and a visible search view whose account, folder answers,
 * workers and clock are in the test's hands. Typing only starts a delay on the test clock;
 * advancing the clock starts a worker on a real thread, which finish_search() waits for before a
 * further tick lets the view take its results. The view's callbacks append to one event list, so a
 * test can check both what happened and in which order. The view refers to the account, the
 * library and the worker factory without owning them, so TearDown deletes it while they still
 * exist.
 */
#pragma once
// The global search view over the search fixture library: a signed-in
// account, the folders around the results, held workers and a test clock.

#include "core/lang_res.h"
#include "core/messages.h"
#include "core/user_mgr.h"
#include "library/tests/library_fixture.h"
#include "library_views/global_search_view.h"
#include "testing/search_sample_library.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/single_line_editor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace global_search_view_test {

// The signed-in account; tests switch it or sign out.
class Account : public IkqUserMgr
{
public:
    // The id alone decides: emptying it signs out, and another value switches the account.
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
    QString id = QStringLiteral("user-1");
};

// The folders around the results, read from the fixture's layout; the
// database answers the sheets' folders.
class FixtureLibrary : public IkqGlobalSearchLibrary
{
public:
    bool sheet_folders(const TkqStringArray &guids, TkqDict &folders) override
    {
        // Counted before the failure switch, so a refused lookup shows up in the number too.
        ++lookups;
        if (fail_lookup)
            return false;
        return db().get_sheet_folders(guids, folders);
    }
    bool database_busy() override { return busy; }
    bool folder_known(const QString &guid) override { return known.contains(guid); }
    // Moving a sheet to folder "1" in the database is therefore enough to make it count as
    // trashed.
    bool folder_in_trash(const QString &guid) override { return guid == "1" || guid == "f-old"; }
    // The locked subfolder is recognised here, while locked_folders() names only f-locked.
    bool folder_locked(const QString &guid) override { return guid == "f-locked" || guid == "f-locked-sub"; }
    TkqStringArray locked_folders() override
    {
        // Notes a call on the application's main thread, so a test can tell whether the list was
        // read there or on a worker.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            locked_read_on_main = true;
        ++locked_reads;
        return {"f-locked"};
    }
    bool show_guide() override { return guide; }
    bool is_guide_sheet(const QString &guid) override { return is_guide_sheet_guid(guid); }
    QString folder_title(const QString &guid) override
    {
        return guid == "0" ? QStringLiteral("Inbox") : guid == "f-work" ? QStringLiteral("Work") : QString();
    }
    QString folder_icon_name(const QString &guid) override { return guid == "f-work" ? group_icon_name(4) : QString(); }
    bool live_sheet(QString &guid, QString &content, TDateTime &update_time) override
    {
        // With no live guid set there is no live sheet, and the output arguments stay as the
        // caller passed them.
        if (live_guid.isEmpty())
            return false;
        guid = live_guid;
        content = live_content;
        update_time = live_time;
        return true;
    }

    QSet<QString> known = {"0", "1", "2", "f-work", "f-locked", "f-old", "f-locked-sub"};
    bool fail_lookup = false;
    // Another thread holds the database: a lookup now would wait for it.
    bool busy = false;
    int lookups = 0;
    // Atomic because locked_folders() may run on a worker while the test reads the result.
    std::atomic<bool> locked_read_on_main{false};
    std::atomic<int> locked_reads{0};
    bool guide = false;
    QString live_guid;
    QString live_content;
    TDateTime live_time = 0;
};

// Makes the view's workers; a held worker waits inside its candidate query
// until the test lets it go.
class Workers
{
public:
    TkqGlobalSearchWorker *make()
    {
        auto *worker = new TkqGlobalSearchWorker();
        ++made;
        // Read when the worker is made, so switching it later affects only the workers that
        // follow.
        if (hold) {
            // Takes the place of the worker's own candidate query. It runs on the worker's thread
            // and captures this object, which therefore has to outlive the worker.
            worker->candidates = [this](const TkqGlobalSearchCandidateRequest &request) {
                {
                    // The lock covers only the wait. Held during the query, it would block a test
                    // that calls release().
                    std::unique_lock lock(m_mutex);
                    // The flag is tested under the lock, so a release() that came before the wait
                    // is not lost and a spurious wake-up does not let the worker go.
                    m_cv.wait(lock, [this] { return m_released; });
                    // Using up the flag lets one worker pass per release. Two releases with no
                    // worker passing in between count as one.
                    m_released = false;
                }
                // Read only after the release, so a test can still fill it while the worker is
                // held. These sheets come before the stored ones.
                TkqSheetList sheets = extra;
                TkqSheetList stored;
                db().load_all_sheets(
                    false, request.including_guide, false, request.locked, stored, request.keyword, request.live_guid);
                return sheets + stored;
            };
        }
        return worker;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

    int made = 0;
    bool hold = false;
    TkqSheetList extra;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

// A sheet that exists only in memory: its text is set and marked ready, so it can be handed to a
// search without a row in the database.
inline TkqSheetPtr stray_sheet(const QString &guid)
{
    auto sheet = std::make_shared<TkqSheet>(
        guid, "0", "0", 0, 0, 0, 0, 1, unix_to_datetime(99999), unix_to_datetime(100), false, false, false);
    sheet->set_loaded_content("# Stray apple\napple apple");
    sheet->set_content_ready(true);
    return sheet;
}

// Keeps the order of the results, which tests compare as well as the members.
inline QStringList result_guids(const TkqGlobalSearchView &view)
{
    QStringList guids;
    for (const TkqSearchDocumentPtr &doc : view.results())
        guids << doc->guid;
    return guids;
}

// The view with its context menu recorded instead of shown: what the menu
// would act on and which row it frames at that moment.
class RecordingSearchView : public TkqGlobalSearchView
{
public:
    using TkqGlobalSearchView::TkqGlobalSearchView;
    // A copy of the menu's state. The view clears the frame once the menu closes, so it could not
    // be read afterwards.
    struct Menu {
        QPoint at;
        TkqStringArray guids;
        QString framed_guid;
        int framed_start = -1;
        bool open_enabled = false;
        bool reveal_visible = false;
        bool merge_visible = false;
        bool merge_enabled = false;
    };
    QList<Menu> menus;
    // Runs while the menu "shows" (a test picks an item here).
    std::function<void()> while_shown;

protected:
    void popup_menu_at(const QPoint &screen_pos) override
    {
        // The values follow the order of the fields in Menu. The record is made before while_shown
        // runs, so an item picked there cannot change it.
        menus << Menu{screen_pos,
                      menu_guids(),
                      menu_framed_guid(),
                      menu_framed_start(),
                      menu_open_item()->isEnabled(),
                      menu_reveal_item()->isVisible(),
                      menu_merge_item()->isVisible(),
                      menu_merge_item()->isEnabled()};
        // Calling an empty std::function throws, so a test that picks nothing leaves it unset.
        if (while_shown)
            while_shown();
    }
};

class GlobalSearchView : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_EQ(sample_library::build_search_fixture(fixture), QString());
        register_image_resources();
        set_user_mgr(&account);
        // Passed to nobody, the clock works by existing: it is there before the view and goes
        // after it, so the view's timers run on simulated time.
        clock = std::make_unique<TkqTestClock>();
        host.resize(420, 640);
        view = TkqBaseView::Create<RecordingSearchView>(&host, &host);
        view->setGeometry(0, 0, 420, 640);
        view->set_library(&library);
        view->set_worker_factory([this] { return workers.make(); });
        view->on_close = [this](QObject *) { events << "close"; };
        view->on_open =
            [this](const QString &guid, const QList<TkqSearchRange> &ranges, const QStringList &, bool at_top) {
                // The start of the first range, or -1 without ranges, closes the entry; a hit at
                // 12 below the top gives "open:s-garden:line:12".
                events << QStringLiteral("open:%1:%2:%3")
                              .arg(guid)
                              .arg(at_top ? "top" : "line")
                              .arg(ranges.isEmpty() ? -1 : ranges.first().start);
                // A test sets this to false to play a sheet that could not be opened.
                return open_answer;
            };
        view->on_select_sheets = [this](const TkqStringArray &guids) {
            events << "select:" + guids.join(',');
            return select_answer;
        };
        host.show();
        view->activate();
        // Activation may leave the focus in the search field; the tests choose their own starting
        // point.
        view->search_edit()->clearFocus();
    }
    void TearDown() override
    {
        // Deleting the view by hand also takes it out of the host's children, so the host does not
        // delete it again. The pointer is still null if SetUp stopped early.
        delete view;
        view = nullptr;
        clock.reset();
        set_user_mgr(nullptr);
        // The colors are shared by the whole process, so a theme set by one test would otherwise
        // reach the next.
        colors().set_theme_silently("light");
        LibraryTest::TearDown();
    }

    // Lets the running worker end, then the tick take it over.
    void finish_search()
    {
        // The worker runs in real time, which the test clock cannot move, so its end is waited for
        // first. Only then does the tick of 50 ms find it finished.
        if (view->worker()) {
            ASSERT_TRUE(view->worker()->wait(QDeadlineTimer(20000)));
        }
        clock->advance(50);
    }

    // Types and waits until the results of the query show.
    void search(const QString &query)
    {
        view->set_query_text(query);
        // The full typing delay; any less and the search would still be pending.
        clock->advance(250);
        ASSERT_TRUE(view->searching());
        finish_search();
        // A failed assertion here ends only this helper. The test itself goes on, with the failure
        // recorded.
        ASSERT_EQ(view->rows_query(), query);
    }

    void send(int msg)
    {
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack.
        TkqMessageEvent event(msg, 0, 0);
        QCoreApplication::sendEvent(view, &event);
    }

    // A snippet of -1 means the sheet's own card, 0 and up its hits. The result is -1 when no such
    // row shows, as for the hits of a collapsed sheet.
    int row_of(const QString &guid, int snippet) const
    {
        for (int i = 0; i < view->rows().size(); ++i) {
            if (view->rows().at(i).document->guid == guid && view->rows().at(i).snippet == snippet)
                return i;
        }
        return -1;
    }

    sample_library::SearchFixture fixture;
    Account account;
    FixtureLibrary library;
    Workers workers;
    std::unique_ptr<TkqTestClock> clock;
    QWidget host;
    RecordingSearchView *view = nullptr;
    QStringList events;
    bool open_answer = true;
    bool select_answer = true;
};

} // namespace global_search_view_test
