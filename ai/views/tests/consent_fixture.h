/*
 * Builds what the consent dialog needs from the bottom up: the cloud and its account, a scheduler
 * on a fake clock, a user manager holding the account's token, then the API caller and the
 * assistant's windows. Prompts and links that come up during a test land in boxes and opened,
 * where the test reads them. Helpers count the tip requests the cloud received and read stored
 * values from the database. TearDown stops the windows and the API caller before it frees the
 * objects they use, and closes the database last.
 */
#pragma once
// The consent dialog against the fake cloud: a real user manager signed in
// on a keyed database in a temporary data folder, the cloud client
// registered behind the account calls, message boxes and the browser as
// recorders, and the assistant started with its windows.

#include "ai/ai.h"
#include "ai/views/ai_privacy_form.h"
#include "ai/views/ai_views_start.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/temp_data_dir.h"
#include "ui/images.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <memory>

// Keeps a reference to the scheduler and does not own it, so the scheduler must outlive the user
// manager that holds this object.
class ConsentNeighbours final : public TkqUserMgrNeighbours
{
public:
    explicit ConsentNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

struct ConsentBox {
    QString prompt;
    QString caption;
    QStringList buttons;
};

class ConsentFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(db().working());
        register_image_resources();
        cloud = std::make_unique<FakeCloud>();
        cloud->use_as_cloud();
        account = cloud->add_account(QStringLiteral("user-1"));
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        mgr = std::make_unique<TkqUserMgr>(std::make_shared<ConsentNeighbours>(*scheduler), clock);
        mgr->save_token(account.clients[0].token, account.user_id);
        // A static setting that would reach into later tests, so TearDown sets it again.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
        init_api_caller();
        // Answers each box with OK at once, so nothing blocks. The box is recorded before on_box
        // runs, so a test's callback already finds it in the list.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &checked) {
            checked = false;
            boxes.append({request.prompt, request.caption, request.button_captions});
            if (on_box)
                on_box(request);
            return int(MR_OK);
        });
        set_url_opener([this](const QUrl &url) {
            opened.append(url.toString());
            return true;
        });
        start_ai_views();
        // Forgets the requests made while starting, so that a test counts just its own.
        cloud->clear_requests();
    }

    void TearDown() override
    {
        finalize_ai_views();
        // Both handlers captured this fixture, so they are cleared before it goes away.
        set_msg_box_handler({});
        set_url_opener({});
        finalize_api_caller();
        TkqAPICallerEngine::set_time_outs(60000, 60000);
        // Lets work that is still queued finish while the manager, the scheduler and the cloud
        // exist.
        run_events_for(20);
        mgr.reset();
        scheduler.reset();
        cloud.reset();
        free_option();
        free_db();
    }

    // The requests to user/set that carried is_ai_tip.
    int ai_tip_posts() const
    {
        int count = 0;
        // The field is looked up with count() first, because at() throws when the key is missing.
        for (const FakeCloud::Request &request : cloud->requests())
            if (request.method == "POST" && request.path == "/api/v1/user/set" && request.form.count("is_ai_tip") &&
                request.form.at("is_ai_tip") == "1")
                ++count;
        return count;
    }
    static QString info(const QString &key) { return db().load_info_def(key, QStringLiteral("<none>")); }
    static QString ai_rows()
    {
        return db_query(db().connection(), QStringLiteral("SELECT count(*) FROM ai")).value(0).value(0);
    }

    // Made before SetUp runs and destroyed after TearDown, so the folder is there for as long as
    // the database is open.
    TempDataDir data_dir;
    std::unique_ptr<FakeCloud> cloud;
    FakeCloud::Account account;
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    std::unique_ptr<TkqUserMgr> mgr;
    QList<ConsentBox> boxes;
    std::function<void(const TkqMsgBoxRequest &)> on_box;
    QStringList opened;
};
