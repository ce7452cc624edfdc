/*
 * Drives the Connections page against a real local service: the list with its statuses, a
 * connection's details, and the actions connect, reset, resume and disconnect. Tests change the
 * state through the service or straight in its tables, let the page refresh by call or by timer,
 * and then read its texts and click controls by key. Message boxes are answered from a prepared
 * list, and the modal wizard is operated by an observer that must close it again. Some tests also
 * send real MCP calls through an external client, and are skipped where the SDK is not installed.
 */
#include "service/views/service_view.h"

#include "editor_views/sheet_history_opener.h"
#include "service/views/service_setup_texts.h"
#include "service/views/service_wizard_form.h"
#include "service/views/tests/service_views_fixture.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/kit_timer.h"

#include <QtCore/QDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>

namespace service_view_test {

using service_views_fixture::RecordedBoxes;
using service_views_fixture::UnlockingWindow;

// A fixed moment in seconds, so that the status texts do not depend on when the tests run.
const int64_t kNow = 1740787200;

// The page on a service with a settable clock. Two clocks matter here: m_now is the time the
// service reads, and m_clock.advance() makes the timers tick. Changing only m_now shows nothing
// until a refresh or a tick.
class ViewTest : public service_views_fixture::ServiceViewsTest
{
protected:
    void SetUp() override
    {
        ServiceViewsTest::SetUp();
        m_now = kNow;
        // The service clock counts milliseconds while m_now holds seconds. The lambda reads m_now
        // at each call, so a test moves the time by assigning it.
        set_service_clock([this] { return m_now * 1000; });
        m_host.resize(720, 640);
        m_view = TkqBaseView::Create<TkqServiceView>(&m_host, &m_host, m_service.get());
        m_view->setGeometry(0, 0, 720, 640);
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
        m_view->refresh(true);
    }
    // The page points to the service and has to go before the base fixture takes that down. The
    // two observers are global and hold references to locals of the finished test, so they are
    // cleared too.
    void TearDown() override
    {
        delete m_view;
        m_view = nullptr;
        set_service_wizard_observer({});
        set_sheet_history_opener({});
        ServiceViewsTest::TearDown();
    }

    QString texts() const { return m_view->texts().join('\n'); }
    QWidget *control(const QString &key) const { return m_view->control_by_key(key); }
    void click(const QString &key) { service_views_fixture::click_control(m_view, key); }
    // Writes the usage row as if the app had connected at that second, which avoids running a
    // client just to get a status.
    void set_last_used(const QString &id, int64_t seconds)
    {
        exec("INSERT OR REPLACE INTO service_connection_usage(account_id,grant_id,first_used,last_used) "
             "VALUES('user-1',?,?,?)",
             {id, QString::number(seconds), QString::number(seconds)});
    }
    // Stores a write pause for a connection directly. An empty grant stands for the pause of the
    // whole account and gets the pause_id "pause-".
    void pause(const QString &grant)
    {
        exec("INSERT OR REPLACE INTO service_write_safety(account_id,grant_id,batch_after,pause_id,affected) "
             "VALUES('user-1',?,0,?,11)",
             {grant, "pause-" + grant});
    }
    // A connection with all the write permissions over all documents, locked folders included, so
    // that a refused call in a test is not due to its scope.
    QString writer()
    {
        return add({{"name", "Writer"},
                    {"access", "read_write"},
                    {"scope_kind", "all"},
                    {"groups", TkqJson::array()},
                    {"include_locked", true},
                    {"allow_create_folders", true},
                    {"allow_move_folders", true}});
    }
    // Read access to folder 10, which the page shows as "Novel and subfolders".
    QString reader() { return add({{"name", "Reader"}, {"access", "read"}, {"groups", {"10"}}}); }

    int64_t m_now = kNow;
    TkqTestClock m_clock;
    QWidget m_host;
    TkqServiceView *m_view = nullptr;
};

// A connection used 20 seconds ago is "In use"; at 60 seconds the text gives the time of last use
// instead. With the service off, both connections show "Access disabled", whatever their use.
TEST_F(ViewTest, StatusesFollowUseTheClockAndTheSwitch)
{
    m_service->set_enabled(true);
    const QString used = reader();
    const QString fresh = add({{"name", "Fresh"}, {"access", "read"}, {"groups", {"20"}}});
    set_last_used(used, kNow);
    m_now = kNow + 20;
    m_view->refresh(false);
    EXPECT_TRUE(texts().contains("Novel and subfolders · Read only · In use")) << texts().toStdString();
    EXPECT_TRUE(texts().contains("Notes and subfolders · Read only · Waiting for the app to connect"));
    m_now = kNow + 60;
    // No refresh() here: the page has to notice the passing time by its own timer.
    m_clock.advance(1000);
    EXPECT_TRUE(texts().contains("Read only · " + last_used_text(kNow))) << texts().toStdString();
    m_service->set_enabled(false);
    m_clock.advance(1000);
    EXPECT_EQ(texts().count("Access disabled"), 2);
    Q_UNUSED(fresh);
}

// The signature describes what the page shows, and like the texts it must not hold the token. It
// is checked on the list and again on the details.
TEST_F(ViewTest, TheTokenIsNeitherShownNorInTheSignature)
{
    m_service->set_enabled(true);
    const QString id = writer();
    const QString token = configuration_field(m_service->configuration(id), "authorization").mid(7);
    ASSERT_EQ(token.size(), 64);
    m_view->refresh(false);
    EXPECT_FALSE(m_view->signature().contains(token));
    m_view->show_connection(id);
    EXPECT_FALSE(m_view->signature().contains(token));
    EXPECT_FALSE(texts().contains(token));
}

// 32 connections are the limit at which Connect is disabled. The observer cancels a wizard that
// opens by mistake, since a modal one would otherwise stop the test.
TEST_F(ViewTest, ThirtyTwoConnectionsDisableConnect)
{
    m_service->set_enabled(true);
    for (int i = 0; i < 32; ++i)
        add({{"name", QString("App %1").arg(i).toStdString()}, {"access", "read"}, {"groups", {"10"}}});
    int wizards = 0;
    set_service_wizard_observer([&](TServiceWizardForm *form) {
        ++wizards;
        form->cancel_button()->click();
    });
    m_view->refresh(false);
    EXPECT_FALSE(control("add")->isEnabled());
    // connect_group() does not pass through the disabled button, so it has to check the limit
    // itself. The event loop runs for a while because a wizard could also open later than the
    // call.
    m_view->connect_group("10");
    run_events_for(50);
    EXPECT_EQ(wizards, 0);
}

// With the service off, connecting first asks to enable it. The first round has no answer
// prepared, which counts as a refusal: the service stays off and no wizard opens.
TEST_F(ViewTest, EnablingFromConnectAsksThenOpensTheWizardWithTheFolder)
{
    RecordedBoxes boxes;
    QString preset;
    int wizards = 0;
    set_service_wizard_observer([&](TServiceWizardForm *form) {
        ++wizards;
        preset = QString::fromStdString(form->options().value("groups", TkqJson::array()).dump());
        form->cancel_button()->click();
    });
    m_view->connect_group("10");
    run_events_for(50);
    EXPECT_EQ(boxes.captions, QStringList{"Allow AI app connections?"});
    EXPECT_FALSE(m_service->enabled());
    EXPECT_EQ(wizards, 0);

    // The second round agrees. The wizard then opens with the folder already among its options,
    // which the observer reads before it cancels.
    boxes.answers = {MR_OK};
    m_view->connect_group("10");
    ASSERT_TRUE(run_events_until([&] { return wizards == 1; }));
    EXPECT_TRUE(m_service->enabled());
    EXPECT_EQ(preset, "[\"10\"]");
    // Cancelling the wizard must also clear the page's note that one is open, or the next connect
    // would find it still set.
    EXPECT_FALSE(m_view->wizard_open());
}

// The service is started once to learn its port and stopped again, so that another server can take
// that port and make the next start fail.
TEST_F(ViewTest, APortHeldElsewhereGivesTheStartFailedBoxAndStatus)
{
    m_service->set_enabled(true);
    const int port = m_service->port();
    const QString id = reader();
    m_service->set_enabled(false);
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(port)));
    m_service->set_enabled(true);
    EXPECT_EQ(m_service->status(), "service_start_failed");
    RecordedBoxes boxes;
    m_view->refresh(false);
    EXPECT_TRUE(texts().contains("Service failed to start or stopped."));
    // With the start failed, Connect explains the failure in a box and asks nothing else.
    click("add");
    EXPECT_EQ(boxes.captions, QStringList{"Could not complete this action"});
    EXPECT_TRUE(boxes.texts.value(0).startsWith("Service failed to start"));
    m_view->show_connection(id);
    // The setup needs a running service, but a token can be reset without one, so only the first
    // button is disabled.
    EXPECT_FALSE(control("setup")->isEnabled());
    EXPECT_TRUE(control("reset")->isEnabled());
}

// A pause concerns writing, so one stored for a read-only connection changes neither its status
// nor its buttons. On the writing connection it gives the status and the Resume button.
TEST_F(ViewTest, PausesShowForWritingConnectionsAndResumePassesTheirKey)
{
    m_service->set_enabled(true);
    const QString read_id = reader();
    const QString write_id = writer();
    pause(read_id);
    pause(write_id);
    m_view->refresh(false);
    EXPECT_TRUE(texts().contains("Novel and subfolders · Read only · Waiting for the app to connect"));
    EXPECT_TRUE(texts().contains("Read and write · Writes paused"));
    m_view->show_connection(read_id);
    EXPECT_EQ(control("resume"), nullptr);

    RecordedBoxes boxes;
    boxes.answers = {MR_OK};
    m_view->show_connection(write_id);
    click("resume");
    EXPECT_EQ(boxes.captions.value(0), "Resume external writing?");
    EXPECT_TRUE(boxes.texts.value(0).startsWith("Writer\r\n")) << boxes.texts.value(0).toStdString();
    // Resuming empties pause_id, and with it the button disappears.
    EXPECT_EQ(scalar("SELECT pause_id FROM service_write_safety WHERE grant_id=?", {write_id}), "");
    EXPECT_EQ(control("resume"), nullptr);

    // The account-wide pause comes first and resumes with the empty key.
    pause("");
    // Both pauses are set now. One click lifts only the account's; the connection keeps its own
    // pause_id and needs a second click.
    pause(write_id);
    m_view->refresh(false);
    boxes.answers = {MR_OK};
    click("resume");
    EXPECT_EQ(scalar("SELECT pause_id FROM service_write_safety WHERE grant_id=''"), "");
    EXPECT_EQ(scalar("SELECT pause_id FROM service_write_safety WHERE grant_id=?", {write_id}), "pause-" + write_id);
    m_view->show_connection(read_id);
    // The account-wide pause does not bring Resume to the details of a read-only connection
    // either.
    pause("");
    m_view->refresh(false);
    EXPECT_EQ(control("resume"), nullptr);
}

// Makes the pause arise from real calls instead of a stored row. Appending needs the document's
// current revision, so all eleven documents are read first and the revisions passed on.
TEST_F(ViewTest, RealWritesToElevenDocumentsPauseTheConnectionUntilResumed)
{
    if (!service_views_fixture::mcp_clients_present())
        GTEST_SKIP() << "the MCP SDK is not installed";
    TkqJson reads = TkqJson::array();
    for (int i = 0; i < 11; ++i) {
        add_sheet(QString("p%1").arg(i), "10", 0);
        reads.push_back(
            {{"name", "get_document"}, {"arguments", {{"document_id", QString("p%1").arg(i).toStdString()}}}});
    }
    m_service->set_enabled(true);
    const QString id = writer();
    // The service clock is moved from kNow to the present before the client's calls.
    m_now = QDateTime::currentSecsSinceEpoch();
    const QString configuration = m_service->configuration(id);
    const TkqJson first = service_views_fixture::run_setup_client(configuration, reads).json;
    ASSERT_EQ(first.value("results", TkqJson::array()).size(), 11u) << first.dump();
    TkqJson appends = TkqJson::array();
    for (int i = 0; i < 11; ++i) {
        const TkqJson read = TkqJson::parse(first["results"][i]["text"].get<std::string>());
        // Each append has its own request_id, so that none is taken for a repeat of another.
        appends.push_back({{"name", "append_document"},
                           {"arguments",
                            {{"document_id", QString("p%1").arg(i).toStdString()},
                             {"markdown", "more"},
                             {"expected_revision", read["revision"]},
                             {"request_id", QString("a-%1").arg(i).toStdString()}}}});
    }
    const TkqJson second = service_views_fixture::run_setup_client(configuration, appends).json;
    ASSERT_EQ(second.value("results", TkqJson::array()).size(), 11u) << second.dump();
    // Index 9 is the tenth document and still succeeds; index 10, the eleventh, is refused and
    // leaves the connection paused.
    EXPECT_FALSE(second["results"][9]["isError"].get<bool>()) << second.dump();
    EXPECT_TRUE(second["results"][10]["isError"].get<bool>()) << second.dump();

    m_view->refresh(false);
    EXPECT_TRUE(texts().contains("Read and write · Writes paused")) << texts().toStdString();
    RecordedBoxes boxes;
    boxes.answers = {MR_OK};
    m_view->show_connection(id);
    click("resume");
    EXPECT_EQ(scalar("SELECT pause_id FROM service_write_safety WHERE grant_id=?", {id}), "");
    EXPECT_EQ(control("resume"), nullptr);
    // The single box is the question before resuming; no error box followed it.
    EXPECT_TRUE(boxes.captions.size() == 1);
}

// The account changes while the details are open. At the next tick the page must leave them, since
// the connection belongs to user-1, and show the introduction, as user-2 has no connections.
TEST_F(ViewTest, SignOutOnTheDetailsReturnsToTheEmptyList)
{
    m_service->set_enabled(true);
    const QString id = reader();
    m_view->show_connection(id);
    EXPECT_EQ(m_view->detail(), id);
    m_user.id = "user-2";
    m_service->sync_account();
    m_clock.advance(1000);
    EXPECT_EQ(m_view->detail(), "");
    EXPECT_TRUE(texts().contains("Your writing, in the AI apps you choose"));
}

// A new service object stands in for a restart of the program. The connection is still known, but
// its setup can no longer be shown, because the token is available only after creating or
// resetting.
TEST_F(ViewTest, ARestartHidesTheSetupUntilAReset)
{
    m_service->set_enabled(true);
    const QString id = reader();
    m_view->show_connection(id);
    EXPECT_TRUE(control("setup")->isEnabled());
    // The page lets go of the old service before the assignment destroys it, and is given the new
    // one once that runs.
    m_view->set_service(nullptr);
    m_service = make_service();
    m_service->set_enabled(true);
    m_view->set_service(m_service.get());
    m_view->refresh(false);
    EXPECT_FALSE(control("setup")->isEnabled());
    EXPECT_TRUE(texts().contains("shown only when the connection is created or its token is reset"));

    RecordedBoxes boxes;
    boxes.answers = {MR_OK};
    QString shown;
    // After a reset the wizard opens on its setup step alone, so one click on Next finishes it.
    // The texts are taken first, while the form exists.
    set_service_wizard_observer([&](TServiceWizardForm *form) {
        shown = form->body()->texts().join('\n');
        form->next_button()->click();
    });
    click("reset");
    ASSERT_TRUE(run_events_until([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.contains("Bearer ********"));
    m_view->refresh(false);
    EXPECT_TRUE(control("setup")->isEnabled());
}

// The old configuration must be refused with 401 as soon as the token is reset, and the new one
// after the disconnect. In between, the text made for Cursor is used to connect, which shows that
// the new token works.
TEST_F(ViewTest, ResetAndDisconnectShutOutTheOldKeys)
{
    if (!service_views_fixture::mcp_clients_present())
        GTEST_SKIP() << "the MCP SDK is not installed";
    m_service->set_enabled(true);
    const QString id = writer();
    const QString before = m_service->configuration(id);
    m_view->show_connection(id);
    RecordedBoxes boxes;
    boxes.answers = {MR_OK};
    QString after;
    set_service_wizard_observer([&](TServiceWizardForm *form) {
        // The observer fetches the new configuration by the id of the record in the wizard, the
        // same connection as before.
        after = m_service->configuration(json_string(&form->saved_record(), "id"));
        form->next_button()->click();
    });
    click("reset");
    ASSERT_TRUE(run_events_until([&] { return !after.isEmpty(); }));
    EXPECT_NE(after, before);
    EXPECT_EQ(service_views_fixture::run_setup_client(before).json.value("code", 0), 401);
    const TkqJson fresh = service_views_fixture::run_setup_client(client_setup_text(after, "cursor", false)).json;
    EXPECT_TRUE(fresh.contains("tools")) << fresh.dump();

    boxes.answers = {MR_OK};
    click("disconnect");
    // Disconnecting leaves the details, as the connection they showed is gone.
    EXPECT_EQ(m_view->detail(), "");
    EXPECT_TRUE(m_service->grants().empty());
    EXPECT_EQ(service_views_fixture::run_setup_client(after).json.value("code", 0), 401);
}

// Fills the activity list by real calls: a read, an edit, a new folder and its move. The first run
// supplies the document's revision and the folder's id, which the second run has to pass on.
TEST_F(ViewTest, ActivityFromRealCallsWithMovesAndTheHistoryBehindAnUnlock)
{
    if (!service_views_fixture::mcp_clients_present())
        GTEST_SKIP() << "the MCP SDK is not installed";
    add_sheet("s1", "11", 0);
    m_service->set_enabled(true);
    const QString id = writer();
    const QString configuration = m_service->configuration(id);
    m_now = QDateTime::currentSecsSinceEpoch();
    const TkqJson first =
        service_views_fixture::run_setup_client(
            configuration,
            TkqJson::array({TkqJson{{"name", "get_document"}, {"arguments", {{"document_id", "s1"}}}},
                            TkqJson{{"name", "create_folder"},
                                    {"arguments", {{"parent_id", ""}, {"name", "Sorted"}, {"request_id", "m-1"}}}}}))
            .json;
    ASSERT_EQ(first.value("results", TkqJson::array()).size(), 2u) << first.dump();
    const TkqJson read = TkqJson::parse(first["results"][0]["text"].get<std::string>());
    const TkqJson folder = TkqJson::parse(first["results"][1]["text"].get<std::string>());
    // expected_parent_id is empty because the folder was created at the top level; the server can
    // so tell that it has not been moved in between.
    const TkqJson second =
        service_views_fixture::run_setup_client(
            configuration,
            TkqJson::array({TkqJson{{"name", "edit_document"},
                                    {"arguments",
                                     {{"document_id", "s1"},
                                      {"edits", {{{"old_text", "text of s1"}, {"new_text", "new text"}}}},
                                      {"expected_revision", read["revision"]},
                                      {"request_id", "e-1"}}}},
                            TkqJson{{"name", "move_folder"},
                                    {"arguments",
                                     {{"folder_id", folder["id"]},
                                      {"parent_id", "10"},
                                      {"expected_parent_id", ""},
                                      {"request_id", "m-2"}}}}}))
            .json;
    ASSERT_EQ(second.value("results", TkqJson::array()).size(), 2u) << second.dump();
    EXPECT_FALSE(second["results"][0]["isError"].get<bool>()) << second.dump();
    EXPECT_FALSE(second["results"][1]["isError"].get<bool>()) << second.dump();

    // The folder is locked only now, after the client's calls, so that the lock concerns just the
    // opening of the history on the page.
    exec("UPDATE groups SET locked='1' WHERE guid='11'");
    groups().reload_groups(false);
    ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    m_view->show_connection(id);
    const QString shown = texts();
    EXPECT_TRUE(shown.contains("Read document  text of s1")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Edit part of document")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Create folder  Sorted")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("From Top level to Novel")) << shown.toStdString();

    QStringList opened;
    set_sheet_history_opener([&](QWidget *, const QString &sheet, const QString &history, bool preview) {
        // The history id is not known in advance, so the record only notes that there was one.
        // "s1/h/preview" means document s1, some history id, in preview.
        opened << sheet + "/" + (history.isEmpty() ? "" : "h") + (preview ? "/preview" : "");
    });
    UnlockingWindow window;
    // When the user refuses to unlock, folder 11 has been asked for and nothing may open. The same
    // click opens the history once the answer is yes.
    window.answer = false;
    QString history_key;
    // The key of a history link carries an id made during the calls, so it is found by its prefix.
    for (const QString &key : m_view->keys()) {
        if (key.startsWith("history:"))
            history_key = key;
    }
    ASSERT_FALSE(history_key.isEmpty());
    click(history_key);
    EXPECT_EQ(window.asked, QStringList{"11"});
    EXPECT_TRUE(opened.isEmpty());
    window.answer = true;
    click(history_key);
    EXPECT_EQ(opened, QStringList{"s1/h/preview"});
}

// Saves pictures of the page for viewing. It checks that each file could be written and one line
// of text, but not how the pages look.
TEST_F(ViewTest, ScreenshotsOfTheListAndTheDetailsInLightAndDark)
{
    const QString folder = QStringLiteral(NIVRA_SERVICE_VIEWS_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        // The host is a plain widget that does not follow the theme, so its background is set by
        // hand.
        m_host.setPalette(QPalette(kit_qcolor(colors().window_background())));
        m_service->set_enabled(false);
        m_view->theme_changed();
        m_view->refresh(true);
        EXPECT_TRUE(m_host.grab().save(folder + "/page_empty_" + theme + ".png"));
    }
    m_service->set_enabled(true);
    const QString read_id = reader();
    const QString write_id = writer();
    // Used 5 seconds ago, so this connection appears as in use beside the paused writer, and the
    // list shows two different statuses.
    set_last_used(read_id, kNow - 5);
    pause(write_id);
    add_sheet("s1", "10", 0);
    // Three rows of activity with fixed times before kNow. The edit names a history entry, and the
    // move has an empty to_id, which the page shows as "Top level".
    exec("INSERT INTO service_activity(account_id,grant_id,grant_name,operation,document_id,history_id,timestamp,"
         "detail) VALUES('user-1',?,'Writer','get_document','s1','',?,'{\"title\":\"Chapter one\"}'),"
         "('user-1',?,'Writer','edit_document','s1','s1-h',?,'{\"title\":\"Chapter one\"}'),"
         "('user-1',?,'Writer','move_folder','11','',?,'{\"title\":\"Chapters\",\"from_id\":\"10\",\"from_name\":"
         "\"Novel\",\"to_id\":\"\",\"to_name\":\"\"}')",
         {write_id,
          QString::number(kNow - 300),
          write_id,
          QString::number(kNow - 200),
          write_id,
          QString::number(kNow - 100)});
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        m_view->theme_changed();
        // An empty id leads back to the list.
        m_view->show_connection("");
        m_view->refresh(true);
        EXPECT_TRUE(m_host.grab().save(folder + "/page_list_" + theme + ".png"));
    }
    // Tall enough for the whole details page.
    m_host.resize(720, 1040);
    m_view->setGeometry(0, 0, 720, 1040);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        m_view->theme_changed();
        m_view->show_connection(write_id);
        EXPECT_TRUE(texts().contains("From Novel to Top level"));
        EXPECT_TRUE(m_host.grab().save(folder + "/page_details_" + theme + ".png"));
    }
}

} // namespace service_view_test
