/*
 * Exercises when the what's-new dialog is due, how the running build gets recorded, how the dialog
 * appears and closes, and what it looks like. The fixture gives each test a fresh record and an
 * observer on the message hub, while the build number kept in the info store stands for what
 * survives from one program start to the next. Tests write that number, simulate a start and then
 * read the number back or drive the dialog. Delays run on a test clock, so a wait of a second
 * needs no real second.
 */
#include "app/whats_new.h"

#include "core/info_store.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/tests/library_fixture.h"
#include "sync/api_scheduler.h"
#include "sync/user_mgr.h"
#include "testing/hub_recorder.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <barrier>
#include <thread>

namespace whats_new_test {

class WhatsNewTest : public LibraryTest
{
protected:
    // The record is freed before the test body so that nothing read by an earlier test answers for
    // the number this test stores.
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE(register_image_resources());
        reset_colors();
        free_whats_new();
        messages().add_observer(&m_hub);
    }
    // The recorder leaves the hub before the queued calls run, so late messages no longer reach
    // it; those calls run while the objects freed below still exist.
    void TearDown() override
    {
        messages().remove_observer(&m_hub);
        run_queued_calls();
        free_whats_new();
        TkqMessages::destroy_instance();
        free_option();
        reset_colors();
        LibraryTest::TearDown();
    }

    static void store(int ver) { info_store()->save_info(QStringLiteral("last_installed_ver"), ver); }
    static QString stored() { return info_store()->load_info(QStringLiteral("last_installed_ver")); }

    // A start of the program at this build: is the dialog due?
    static bool start(int build)
    {
        // Dropping the record forces a new one, as in a new process; the stored build number stays
        // and is the only input that differs between two starts of the same build.
        free_whats_new();
        init_whats_new(build);
        return get_whats_new().check_for_whatsnew();
    }

    int accepted() const
    {
        int n = 0;
        for (const HubRecorder::Posted &p : m_hub.posted())
            n += p.msg == MSG_WHATS_NEW_ACCEPTED;
        return n;
    }

    HubRecorder m_hub;
};

TEST_F(WhatsNewTest, DueOnlyOnceAfterAnUpgradeFromAnEarlyBuild)
{
    struct Row {
        const char *what;
        std::optional<int> stored;
        int build;
        bool due;
    };
    // Both 37 to 38 and a missing number make the dialog due, while 38 to 39 does not: a higher
    // build alone is not enough.
    const Row rows[] = {
        {"37 to 38", 37, 38, true},
        {"fresh installation", std::nullopt, 38, true},
        {"38 to 39", 38, 39, false},
        {"40 to 41", 40, 41, false},
        {"equal early builds", 37, 37, false},
        {"downgrade", 30, 12, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A missing key is a case of its own, so the row is deleted rather than set to some
        // number.
        if (r.stored)
            store(*r.stored);
        else
            exec(QStringLiteral("DELETE FROM info WHERE key = 'last_installed_ver'"));
        EXPECT_EQ(start(r.build), r.due);
        EXPECT_EQ(get_whats_new().should_show_whatsnew(), r.due);
        // The check itself writes the build: after 37 to 38 the store holds 38, and a second start
        // at 38 is no longer due.
        if (r.due) {
            EXPECT_EQ(stored(), QString::number(r.build)) << "registered at once";
            EXPECT_FALSE(start(r.build)) << "the next start finds the build registered";
        }
    }
}

TEST_F(WhatsNewTest, ATokenSaveRecordsTheRunningBuild)
{
    class Neighbours : public TkqUserMgrNeighbours
    {
    public:
        explicit Neighbours(TkqAPIScheduler &s) : m_scheduler(s) {}
        TkqAPIScheduler &scheduler() override { return m_scheduler; }

    private:
        TkqAPIScheduler &m_scheduler;
    };
    // The stored 12 differs from the running build 38, so reading 38 afterwards proves that a
    // write took place.
    store(12);
    init_whats_new(38);
    TkqAPIScheduler scheduler(std::shared_ptr<TkqSyncClock>(), false);
    {
        // The manager works through a reference to the scheduler, so the inner scope ends it
        // first.
        TkqUserMgr users(std::make_shared<Neighbours>(scheduler), std::shared_ptr<TkqSyncClock>());
        ASSERT_EQ(users.save_token(QStringLiteral("t1"), QStringLiteral("u1")), TkqUserMgr::SaveTokenResult::stored);
    }
    EXPECT_EQ(stored(), QStringLiteral("38"));
    EXPECT_EQ(get_whats_new().last_installed_ver(), 38);
    EXPECT_FALSE(get_whats_new().check_for_whatsnew()) << "a user who signed in first never sees it";
}

TEST_F(WhatsNewTest, TheDialogComesASecondLaterAndOnlyItsButtonIsAnnounced)
{
    TkqTestClock clock;
    // The close button must announce nothing and the try button exactly one message; clearing the
    // hub keeps the rounds apart.
    for (const bool take_button : {false, true}) {
        SCOPED_TRACE(take_button);
        m_hub.clear();
        store(37);
        ASSERT_TRUE(start(38));
        bool shown = false;
        // The handler is set up before the dialog is asked for, because a modal dialog holds up
        // the code that opens it.
        when_modal<TWhatsNewForm>([&](TWhatsNewForm *form) {
            shown = true;
            if (take_button)
                QTest::mouseClick(form->try_button(), Qt::LeftButton);
            else
                QTest::mouseClick(reinterpret_cast<QWidget *>(form->close_button()), Qt::LeftButton);
        });
        get_whats_new().show_whatsnew();
        get_whats_new().show_whatsnew(); // cleared by the first: one dialog only
        // 990 ms must not be enough, even with events running; the further 10 ms complete the
        // second.
        clock.advance(990);
        run_events_for(40);
        EXPECT_FALSE(shown);
        clock.advance(10);
        ASSERT_TRUE(run_events_until([&] { return shown; }));
        run_queued_calls();
        EXPECT_EQ(accepted(), take_button ? 1 : 0);
    }
}

TEST_F(WhatsNewTest, TwoThreadsAtFirstCreationGetOneRecord)
{
    for (int round = 0; round < 20; ++round) {
        free_whats_new();
        TkqWhatsNew *seen[2] = {};
        // The barrier releases both threads together, to make them meet in the first creation;
        // twenty rounds raise the chance of an overlap. Each thread writes its own slot, read only
        // after both joins.
        std::barrier together(2);
        std::thread a([&] {
            together.arrive_and_wait();
            seen[0] = &get_whats_new();
        });
        std::thread b([&] {
            together.arrive_and_wait();
            seen[1] = &get_whats_new();
        });
        a.join();
        b.join();
        ASSERT_EQ(seen[0], seen[1]);
    }
}

TEST_F(WhatsNewTest, ScreenshotStaysLightInADarkTheme)
{
    colors().set_theme_silently(QStringLiteral("dark"));
    const std::unique_ptr<TWhatsNewForm> form(TkqBaseForm::CreateWithParentForm<TWhatsNewForm>(nullptr));
    form->show();
    run_queued_calls();
    ASSERT_FALSE(form->picture()->pixmap().isNull());
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 5), QColor(Qt::white));
    const QRect picture = form->picture()->geometry();
    // QRect::right() is the last column inside, hence the 1: a picture 100 wide at 150 in a form
    // of 400 has right 249, and 400 - 249 - 1 is 150 again.
    EXPECT_EQ(picture.left(), form->width() - picture.right() - 1) << "centred";
    EXPECT_TRUE(form->rect().contains(form->try_button()->geometry()));
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/dialogs");
    // QImage::save does not create folders, so the path is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/whatsnew.png")));
}

} // namespace whats_new_test
