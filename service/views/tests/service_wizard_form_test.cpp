/*
 * Drives the connection wizard through its real widgets, over a live local service and a fresh
 * library, and checks what the user sees against what the service stores. A new connection passes
 * app (step 0), scope (1), permission (2) and setup (3); the grant is saved on the way from 2 to
 * 3, so saved_record() and the token are read after that. Tests open a form through the fixture,
 * then click page controls by key and let events run, because the wizard defers part of its
 * handling. Some tests go further and hand the copied configuration to an outside client process,
 * which shows whether the service itself accepts or refuses it.
 */
#include "service/views/service_wizard_form.h"

#include "core/lang_res.h"

#include "service/views/service_controls.h"
#include "service/views/service_setup_texts.h"
#include "service/views/tests/service_views_fixture.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/kit_timer.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace service_wizard_form_test {

using service_views_fixture::RecordedBoxes;
using service_views_fixture::UnlockingWindow;

class WizardTest : public service_views_fixture::ServiceViewsTest
{
protected:
    // The service has to be running before a form opens, since the wizard keeps Next disabled
    // while it is off. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ServiceViewsTest::SetUp();
        m_service->set_enabled(true);
        ASSERT_FALSE(m_service->endpoint().isEmpty());
    }
    void TearDown() override
    {
        // The form was built on a raw pointer to m_service, so it goes before the base class
        // resets the service. The observer is cleared too, because its lambda refers to locals of
        // a test that has ended.
        delete m_form;
        m_form = nullptr;
        set_service_wizard_observer({});
        ServiceViewsTest::TearDown();
    }

    // Replaces m_form without deleting the old one, so a test that opens a second form deletes the
    // first itself. A null record means a new connection. Waiting for the window to become active
    // matters to the tests that look at keyboard focus.
    TServiceWizardForm *open(const QString &preset = QString(), const TkqJson *record = nullptr, int step = 0,
                             bool setup_only = false)
    {
        m_form = TkqBaseForm::CreateWithParentForm<TServiceWizardForm>(nullptr, m_service.get());
        m_form->setup(record, step, setup_only, preset);
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_form));
        return m_form;
    }
    QWidget *control(const QString &key) const { return m_form->body()->control_by_key(key); }
    // Null both when the page has no such control and when the control is of another type.
    template <class T>
    T *control_as(const QString &key) const
    {
        return dynamic_cast<T *>(control(key));
    }
    void click(const QString &key) { service_views_fixture::click_control(m_form->body(), key); }
    void next()
    {
        m_form->next_button()->click();
        run_events_for(20);
    }
    // A new connection from step 0 to the setup step: the client, then the
    // whole library read-only.
    void reach_setup(const QString &client)
    {
        // The two kinds of client leave step 0 differently: "other" needs a typed name and Next,
        // while a named app fills in its own name and moves on by itself. That move is deferred,
        // hence the wait for step 1 below.
        if (client == "other") {
            control_as<QLineEdit>("name")->setText("My app");
            next();
        } else {
            click("client:" + client);
        }
        ASSERT_TRUE(run_events_until([&] { return m_form->step() == 1; }));
        next();
        ASSERT_EQ(m_form->step(), 2);
        next();
        ASSERT_EQ(m_form->step(), 3);
    }
    QString token() const
    {
        // The authorization field reads "Bearer " followed by the token; mid(7) drops those seven
        // characters, the space included. It needs a saved record, so call it after reach_setup().
        return configuration_field(m_service->configuration(json_string(&m_form->saved_record(), "id")),
                                   "authorization")
            .mid(7);
    }
    QString all_texts() const { return m_form->body()->texts().join('\n'); }

    // Owned by the test and deleted in TearDown; a test that borrows a form from elsewhere must
    // set this back to null first.
    TServiceWizardForm *m_form = nullptr;
};

TEST_F(WizardTest, KeysTypedRightAfterOtherAppGoIntoTheName)
{
    open();
    // The press takes the focus to the button; the keys come before the
    // click's deferred handling runs.
    QTest::mouseClick(control("client:other"), Qt::LeftButton);
    // Typed into whichever widget has the focus, not into the name field directly; otherwise the
    // test would pass even if the form lost the early keys.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Reader app"));
    run_events_for(20);
    EXPECT_EQ(control_as<QLineEdit>("name")->text(), "Reader app");
    EXPECT_EQ(json_string(&m_form->options(), "client"), "other");
}

TEST_F(WizardTest, ANamedAppFillsTheNameAndGoesOnOtherKeepsTheTypedName)
{
    open();
    auto *name = control_as<QLineEdit>("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->maxLength(), 80);
    EXPECT_FALSE(m_form->next_button()->isEnabled());
    // A name made of spaces counts as empty.
    name->setText("    ");
    EXPECT_FALSE(m_form->next_button()->isEnabled());

    click("client:claudecode");
    ASSERT_TRUE(run_events_until([&] { return m_form->step() == 1; }));
    EXPECT_EQ(json_string(&m_form->options(), "name"), "Claude Code");
    EXPECT_EQ(json_string(&m_form->options(), "client"), "claudecode");
    EXPECT_TRUE(m_form->back_button()->isVisible());

    m_form->back_button()->click();
    ASSERT_TRUE(run_events_until([&] { return m_form->step() == 0; }));
    // Going back drops the name that the app choice filled in, so "Claude Code" does not linger as
    // if the user had typed it.
    EXPECT_EQ(control_as<QLineEdit>("name")->text(), "");
    EXPECT_EQ(json_string(&m_form->options(), "client"), "other");

    control_as<QLineEdit>("name")->setText("My tool");
    click("client:other");
    // Gives a deferred step change time to happen, so that still being on step 0 means something.
    run_events_for(50);
    EXPECT_EQ(m_form->step(), 0);
    EXPECT_EQ(control_as<QLineEdit>("name")->text(), "My tool");
    EXPECT_TRUE(control("name")->hasFocus());
    EXPECT_TRUE(m_form->next_button()->isEnabled());
}

TEST_F(WizardTest, NextStaysOffWhileTheServiceIsOff)
{
    open();
    control_as<QLineEdit>("name")->setText("App");
    EXPECT_TRUE(m_form->next_button()->isEnabled());
    m_service->set_enabled(false);
    // Calls the timer handler directly, so the check does not depend on waiting for a tick.
    m_form->on_timer();
    EXPECT_FALSE(m_form->next_button()->isEnabled());
}

TEST_F(WizardTest, FolderPermissionsShowOnlyForRecursiveWritingScopesAndSaveFalseOtherwise)
{
    // The folder permissions appear when the scope is recursive, writable and not the Inbox. The
    // second row, for example, clicks "recursive" off and "write" on: both boxes are absent, and
    // the record is saved as read_write with both permissions false.
    struct Case {
        const char *what;
        const char *folder;
        bool recursive;
        bool write;
        bool shown;
    } cases[] = {
        {"recursive folder, write", "10", true, true, true},
        {"folder without subfolders", "10", false, true, false},
        {"the Inbox", "0", true, true, false},
        {"read only", "10", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delete m_form;
        open(QString::fromLatin1(c.folder));
        control_as<QLineEdit>("name")->setText("App");
        next();
        ASSERT_EQ(m_form->step(), 1);
        ASSERT_NE(control("picker"), nullptr);
        EXPECT_EQ(static_cast<TkqServiceFolderPicker *>(control("picker"))->selected(), c.folder);
        // The scope starts recursive and the access starts read-only, so a click is made just
        // where the row differs from that.
        if (!c.recursive)
            click("recursive");
        next();
        ASSERT_EQ(m_form->step(), 2);
        if (c.write)
            click("write");
        EXPECT_EQ(control("create_folders") != nullptr, c.shown);
        EXPECT_EQ(control("move_folders") != nullptr, c.shown);
        if (c.shown) {
            click("create_folders");
            click("move_folders");
        }
        // Write access has to be acknowledged before Next is enabled.
        if (c.write) {
            EXPECT_FALSE(m_form->next_button()->isEnabled());
            click("ack");
        }
        next();
        ASSERT_EQ(m_form->step(), 3);
        const TkqJson &record = m_form->saved_record();
        // The fallback is true, so a key missing from the record fails the rows that expect false.
        EXPECT_EQ(json_bool(&record, "allow_create_folders", true), c.shown);
        EXPECT_EQ(json_bool(&record, "allow_move_folders", true), c.shown);
        EXPECT_EQ(json_string(&record, "access"), c.write ? "read_write" : "read");
    }
}

TEST_F(WizardTest, AnOldRecordWithSeveralFoldersShowsTheLegacyNote)
{
    const TkqJson record{{"id", "abc"},
                         {"name", "Old"},
                         {"schema", 4},
                         {"access", "read"},
                         {"scope_kind", "folders"},
                         {"groups", {"10", "20"}}};
    open(QString(), &record, 1);
    EXPECT_TRUE(all_texts().contains("currently has access to multiple folders"));
    EXPECT_FALSE(m_form->back_button()->isVisible());
    EXPECT_EQ(m_form->next_button()->Caption(), "Continue");
}

TEST_F(WizardTest, ALockedFolderIsAskedOnceThenUnlockedThroughTheMainWindow)
{
    // Written straight to the database, so the groups must be reloaded before the wizard can see
    // the lock.
    exec("UPDATE groups SET locked='1' WHERE guid='11'");
    groups().reload_groups(false);
    ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    RecordedBoxes boxes;
    UnlockingWindow window;
    open("11");
    control_as<QLineEdit>("name")->setText("App");
    next();
    ASSERT_EQ(m_form->step(), 1);
    // The answer queue is empty, so the box returns Cancel and the main window is never asked to
    // unlock.
    next(); // declined
    EXPECT_EQ(m_form->step(), 1);
    EXPECT_EQ(boxes.captions, QStringList{"Allow access to locked content?"});
    EXPECT_TRUE(window.asked.isEmpty());
    boxes.answers = {MR_OK};
    window.answer = false;
    next(); // allowed, the unlock declined
    EXPECT_EQ(m_form->step(), 1);
    EXPECT_EQ(window.asked, QStringList{"11"});
    window.answer = true;
    next(); // not asked again; unlocked
    // Two boxes in all: the one declined and the one allowed. The consent outlives the failed
    // unlock, so the third Next goes directly to the main window, which is why "11" was asked for
    // twice.
    EXPECT_EQ(boxes.captions.size(), 2);
    EXPECT_EQ(window.asked, (QStringList{"11", "11"}));
    EXPECT_EQ(m_form->step(), 2);
}

TEST_F(WizardTest, AFailedSaveShowsTheActionFailedBoxAndStaysOnThePermissionStep)
{
    RecordedBoxes boxes;
    open("20");
    control_as<QLineEdit>("name")->setText("App");
    next();
    next();
    ASSERT_EQ(m_form->step(), 2);
    // Changed only after the permission step is reached, so the earlier steps accept the folder
    // and the failure comes from the save.
    exec("UPDATE groups SET need_sync=-1 WHERE guid='20'");
    next();
    EXPECT_EQ(m_form->step(), 2);
    EXPECT_EQ(boxes.captions, QStringList{"Could not complete this action"});
    EXPECT_FALSE(m_form->created());
}

TEST_F(WizardTest, TheSetupIsMaskedAndTheCopyConnectsAnOutsideClient)
{
    if (!service_views_fixture::mcp_clients_present())
        GTEST_SKIP() << "the MCP SDK is not installed";
    TkqTestClock clock;
    open();
    reach_setup("other");
    const QString secret = token();
    ASSERT_EQ(secret.size(), 64);
    EXPECT_FALSE(all_texts().contains(secret));
    EXPECT_TRUE(all_texts().contains("Bearer ********"));
    EXPECT_TRUE(all_texts().contains("Waiting for the app to connect"));
    EXPECT_EQ(m_form->next_button()->Caption(), "Done");
    EXPECT_FALSE(m_form->back_button()->isVisible());

    click("copy");
    EXPECT_EQ(static_cast<TkqButton *>(control("copy"))->Caption(), "Copied.");
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // KDE's clipboard convention for passwords: a manager that honours it keeps the text out of
    // its history.
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    const QString copied = data->text();
    EXPECT_TRUE(copied.contains(secret));

    // The client gets the clipboard text as it stands, which proves that the copied setup is
    // enough to connect although the page shows the token masked.
    const service_views_fixture::NodeReport report = service_views_fixture::run_setup_client(copied);
    ASSERT_TRUE(report.json.contains("tools")) << report.json.dump() << report.err.toStdString();
    EXPECT_GE(report.json["tools"].size(), 10u);
    // Moves the test clock on so that the form notices the client's request.
    clock.advance(2000);
    EXPECT_TRUE(all_texts().contains("Connected: an authorized request has been received."));

    click("copy:1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Bearer " + secret);
    next();
    EXPECT_TRUE(m_form->finished());
}

TEST(WizardHeight, AShortScreenKeepsLessSpareRoom)
{
    const auto same = [](int px) { return px; };
    const auto twice = [](int px) { return 2 * px; };
    struct Row {
        int work;
        bool doubled;
        int height;
    };
    // At 600 the form leaves 40 free and gets 560; at 380 the same margin would give 340, but the
    // expected height is 360. From 700 up it stays at 590. The doubled rows scale likewise: 1200
    // less 80 is 1120, and 1600 stops at 1180.
    const Row rows[] = {
        {1040, false, 590},
        {720, false, 590},
        {700, false, 590},
        {600, false, 560},
        {380, false, 360},
        {1600, true, 1180},
        {1200, true, 1120},
    };
    for (const Row &row : rows) {
        // The two lambdas have different types, so one is wrapped in std::function to give the
        // conditional a common type.
        EXPECT_EQ(service_wizard_height(row.work, row.doubled ? std::function<int(int)>(twice) : same), row.height)
            << row.work;
    }
}

// The wizard as high as on a 1024 x 600 screen: the setup step shows lines of
// its card, not a sliver of its frame, and scrolled to its end the card
// stands whole, as tall as its text.
TEST_F(WizardTest, OnAShortScreenTheSetupCardShowsItsText)
{
    open();
    // With an unscaled 600 this gives a height of 560, set before the setup step is laid out.
    m_form->resize(m_form->width(), service_wizard_height(600, [](int px) { return px; }));
    run_events_for(20);
    reach_setup("other");
    TkqServicePage *page = m_form->body();
    QRect card;
    for (int i = 0; i < page->item_count(); ++i) {
        if (page->item(i).kind == TkqServiceItemKind::card)
            card = page->item(i).rect;
    }
    ASSERT_FALSE(card.isEmpty());
    EXPECT_GT(card.height(), 100);
    // Item rectangles are in page coordinates, so the visible part below can be computed from
    // card.top() only while nothing is scrolled; after scrolling, the offset is subtracted.
    ASSERT_EQ(page->top_offset(), 0);
    EXPECT_GE(page->height() - card.top(), 60) << "the card's visible part";
    page->set_top_offset(page->max_offset());
    EXPECT_LE(card.bottom() - page->top_offset(), page->height());
}

TEST_F(WizardTest, CancelOnTheSetupStepOfANewConnectionRevokesIt)
{
    QString copied;
    set_service_wizard_observer([&](TServiceWizardForm *form) {
        // Borrows the form that run_service_wizard created so that the fixture's helpers work on
        // it. The pointer is cleared before Cancel, or TearDown would delete a form the test does
        // not own.
        m_form = form;
        reach_setup("claudecode");
        copied = m_service->configuration(json_string(&form->saved_record(), "id"));
        m_form = nullptr;
        form->cancel_button()->click();
    });
    EXPECT_FALSE(run_service_wizard(nullptr, m_service.get(), nullptr, 0, QString(), false));
    EXPECT_FALSE(copied.isEmpty());
    EXPECT_TRUE(m_service->grants().empty());
    // A plain return instead of a skip, since the checks above have already run and should count.
    if (!service_views_fixture::mcp_clients_present())
        return;
    const service_views_fixture::NodeReport report = service_views_fixture::run_setup_client(copied);
    EXPECT_EQ(report.json.value("code", 0), 401) << report.json.dump();
}

TEST_F(WizardTest, TheInstallLinkOpensOnlyWithARegisteredHandler)
{
    QStringList opened;
    set_service_url_opener([&](const QString &url) {
        opened << url;
        return true;
    });
    RecordedBoxes boxes;
    // Starts with no handler for the scheme in the private folders, so the first click shows the
    // box and opens nothing; the same click works once the scheme is registered.
    service_views_fixture::ScopedXdgHome home;
    open();
    reach_setup("cursor");
    click("install");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(boxes.captions, QStringList{"The app could not be opened"});
    home.register_scheme("cursor");
    click("install");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("cursor://anysphere.cursor-deeplink/mcp/install?name="));
    EXPECT_EQ(boxes.captions.size(), 1);
    set_service_url_opener({});
}

TEST_F(WizardTest, SetupAgainWithoutAPlainTokenShowsTheStatusInstead)
{
    const QString id = add({{"name", "App"}, {"access", "read"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
    TkqJson record;
    for (const TkqJson &r : m_service->grants())
        record = r;
    // A new service over the same library still finds the grant but no longer has its plain token,
    // which is the state this test needs.
    m_service = make_service();
    m_service->set_enabled(true);
    open(QString(), &record, 3, true);
    EXPECT_EQ(m_form->next_button()->Caption(), "Close");
    EXPECT_FALSE(m_form->cancel_button()->isVisible());
    EXPECT_EQ(control("copy"), nullptr);
    EXPECT_FALSE(control("copy:0")->isEnabled());
    // Without the plain token the service's status stands where the setup
    // text would.
    EXPECT_FALSE(all_texts().contains("\"mcpServers\""));
    EXPECT_TRUE(all_texts().contains(lang_res().get(m_service->status()))) << all_texts().toStdString();
    // Showing the setup again and failing to offer a copy leaves the connection in place.
    EXPECT_FALSE(m_service->grants().empty());
    EXPECT_EQ(json_string(&m_service->grants()[0], "id"), id);
}

} // namespace service_wizard_form_test

namespace service_wizard_form_test {

TEST_F(WizardTest, ScreenshotsOfEveryStepInLightAndDark)
{
    const QString folder = QStringLiteral(NIVRA_SERVICE_VIEWS_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // Set before the form is created, so the form is built in the theme being pictured. Each
        // theme gives five pictures, such as wizard_0_app_light.png; the test checks that they are
        // written, not how they look.
        colors().set_theme_silently(QString::fromLatin1(theme));
        delete m_form;
        open("10");
        auto save = [&](const char *name) {
            run_events_for(20);
            EXPECT_TRUE(m_form->grab().save(folder + "/wizard_" + name + "_" + theme + ".png"));
        };
        control_as<QLineEdit>("name")->setText("Writing desk");
        save("0_app");
        next();
        save("1_scope");
        next();
        click("write");
        save("2_permission");
        // Clicked after the picture, which therefore shows the acknowledgement still open; Next
        // needs it.
        click("ack");
        next();
        ASSERT_EQ(m_form->step(), 3);
        save("3_setup");
        // A second form, because the setup step differs by client and this one was saved for
        // "other".
        delete m_form;
        open();
        reach_setup("cursor");
        save("3_setup_cursor");
    }
}

} // namespace service_wizard_form_test
