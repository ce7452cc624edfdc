#pragma once
// The settings dialog over a real keyed library in a fresh data folder, the
// real settings, the real sync scheduler with a signed-in user, the hub
// recorder and the test clock.

#include "app/settings_form.h"
#include "core/delay.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/tests/library_fixture.h"
#include "service/local_service.h"
#include "sync/api_scheduler.h"
#include "testing/hub_recorder.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/menus.h"

#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <memory>

namespace settings_fixture {

class SettingsUser : public IkqUserMgr
{
public:
    QString id = QStringLiteral("user-1");
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
    int64_t space() const override { return space_total; }
    int64_t used_space() const override { return space_used; }
    QString lock_password_md5() const override { return lock_md5; }
    int64_t space_total = 0;
    int64_t space_used = 0;
    QString lock_md5;
};

class SettingsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        reset_colors();
        set_user_mgr(&m_user);
        m_scheduler = std::make_unique<TkqAPIScheduler>(std::shared_ptr<TkqSyncClock>(), false);
        m_clock = std::make_unique<TkqTestClock>();
        messages().add_observer(&m_hub);
    }

    void TearDown() override
    {
        m_form.reset();
        // A call a test left delayed (the sign-out after a password change)
        // must not run inside a later test.
        delay().cancel();
        messages().remove_observer(&m_hub);
        run_queued_calls();
        // The storage page reads the local folders; let their scans end.
        run_events_until([] { return !external_folders().busy(); });
        finalize_external_folders();
        m_clock.reset();
        free_local_service();
        m_scheduler.reset();
        free_option();
        TkqMessages::destroy_instance();
        reset_menu_utils();
        set_user_mgr(nullptr);
        reset_colors();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LibraryTest::TearDown();
    }

    TSettingsForm *open(int page = 0)
    {
        m_form.reset(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
        m_form->set_page(page);
        m_form->show();
        run_queued_calls();
        m_hub.clear();
        return m_form.get();
    }

    // Moves the test clock on and lets the delayed calls due by then run.
    void advance(int ms)
    {
        m_clock->advance(ms);
        run_events_for(40);
    }

    static void type_and_enter(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static bool upload_requested() { return db().load_info_bool(QStringLiteral("sync_settings")); }

    SettingsUser m_user;
    std::unique_ptr<TkqAPIScheduler> m_scheduler;
    std::unique_ptr<TkqTestClock> m_clock;
    HubRecorder m_hub;
    std::unique_ptr<TSettingsForm> m_form;
};

} // namespace settings_fixture
