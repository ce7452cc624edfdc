// Browser sign-in: the addresses the buttons open, the hand-back through the
// gate (from the fake's redirect through the real launcher and the channel
// into the page), and the hand-backs that are refused.

#include "sync/views/tests/login_fixture.h"

#include "platform/instance_lock.h"
#include "platform/ipc.h"
#include "sync/views/sign_in_urls.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>

#include <httplib.h>

namespace browser_sign_in_test {

namespace {

// Gives each test a cloud that knows the account "u-web" and a fresh page. The tests click the
// page's buttons, read the addresses that land in opened, and build or fetch the hand-back that
// answers them.
class BrowserSignIn : public LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        cloud->add_account("u-web");
        make_page();
    }

    // What the browser gets from the fake at the address: the redirect's
    // target.
    QString follow_once(const QUrl &url)
    {
        // Just the port is taken from the address, since the fake listens on loopback. The client
        // does not follow redirects by default, which is what leaves the 302 and its Location to
        // be read here.
        httplib::Client client("127.0.0.1", url.port());
        // Path and query stay encoded, so the fake receives the state exactly as the page sent it.
        const QString query = url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString();
        const auto res = client.Get((url.path(QUrl::FullyEncoded) + query).toStdString());
        if (!res || res->status != 302)
            return {};
        return QString::fromStdString(res->get_header_value("Location"));
    }

    // The state a sign-in sent to the browser.
    static QString state_of(const QString &address)
    {
        // Decoded in full, so the result can be compared with, or put into, another address as
        // plain text. An address without a state gives an empty string.
        return QUrlQuery(QUrl(address)).queryItemValue("state", QUrl::FullyDecoded);
    }
};

// Anchored at both ends: "nivra." and exactly 32 lower-case hex digits, 38 characters in all. A
// longer state or one with capitals fails.
const QRegularExpression kState("^nivra\\.[0-9a-f]{32}$");

TEST_F(BrowserSignIn, ButtonsOpenTheProvidersPages)
{
    page->google_button()->click();
    ASSERT_EQ(opened.size(), 1);
    // The sign-in's own state goes with it, for the hand-back to carry.
    EXPECT_TRUE(opened[0].startsWith(cloud->origin() + "/api/v1/login/google?state=nivra.")) << opened[0].toStdString();
    EXPECT_TRUE(kState.match(state_of(opened[0])).hasMatch()) << opened[0].toStdString();

    // Each row pairs a client id with the text it must become in the address. The second has
    // characters that would otherwise end the value or the query; the third shows that the
    // encoding works on UTF-8 bytes, two for "é".
    const struct {
        const char *client_id;
        const char *encoded;
    } encodings[] = {
        {"web.nivra.invalid", "web.nivra.invalid"},
        {"a b/c?d&e", "a%20b%2Fc%3Fd%26e"},
        {"é", "%C3%A9"},
    };
    for (const auto &c : encodings) {
        SCOPED_TRACE(c.client_id);
        // The address is built inside the click, so the variables have to be set before it. They
        // are unset right after it, ahead of the first ASSERT, because a failed ASSERT leaves the
        // test and would pass them on to later ones.
        qputenv("NIVRA_APPLE_AUTH_ORIGIN", "https://auth.example.invalid");
        qputenv("NIVRA_APPLE_CLIENT_ID", c.client_id);
        opened.clear();
        page->apple_button()->click();
        qunsetenv("NIVRA_APPLE_AUTH_ORIGIN");
        qunsetenv("NIVRA_APPLE_CLIENT_ID");
        ASSERT_EQ(opened.size(), 1);
        const QString url = opened[0];
        // The pieces, in order, with nothing between them.
        const QStringList pieces{
            "https://auth.example.invalid/auth/authorize",
            QString("?client_id=") + c.encoded,
            "&redirect_uri=" +
                QString::fromLatin1(QUrl::toPercentEncoding(cloud->origin() + "/api/v1/login/web/apple")),
            "&response_type=code%20id_token&scope=name%20email&response_mode=form_post&state=nivra.",
        };
        EXPECT_TRUE(url.startsWith(pieces.join(""))) << url.toStdString();
        EXPECT_TRUE(kState.match(state_of(url)).hasMatch()) << url.toStdString();
        const QString rest = "&m=22&v=1.5.3&frame_id=";
        const qsizetype at = url.indexOf(rest);
        // The joined pieces already end in "nivra.", so the 32 hex digits of the state are all
        // that may stand between them and the next parameter. One extra character anywhere would
        // shift this position.
        ASSERT_EQ(at, pieces.join("").size() + 32) << url.toStdString();
        const QString frame_id = url.mid(at + rest.size());
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                        .match(frame_id)
                        .hasMatch())
            << frame_id.toStdString();
    }
    // Each click is a new sign-in with a frame and a state of its own.
    opened.clear();
    page->apple_button()->click();
    page->google_button()->click();
    page->apple_button()->click();
    ASSERT_EQ(opened.size(), 3);
    // Both are Apple addresses with the same client id, so they can differ only in state and frame
    // id.
    EXPECT_NE(opened[0], opened[2]);
    EXPECT_NE(state_of(opened[0]), state_of(opened[1]));
    EXPECT_NE(state_of(opened[1]), state_of(opened[2]));
}

// Checks the opener's answer together with what reached opened, so a refused address must also not
// have been passed on. Plain http is accepted for loopback hosts alone. "127.0.0.1.nip.invalid"
// begins like a loopback address but is another host, so comparing the start of the host would not
// be enough. An https address is still refused when it carries a user name and password.
TEST_F(BrowserSignIn, OpenerTakesHttpsAndLoopbackHttpOnly)
{
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://nivra.invalid/eula/", true},
        {"http://127.0.0.1:8080/api/v1/login/google", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"http://nivra.invalid/eula/", false},
        {"http://127.0.0.1.nip.invalid/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://user:pw@nivra.invalid/", false},
        {"nivra://login/?token=a&userId=b", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_EQ(open_url(QString::fromLatin1(c.url)), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

// Plays a whole browser sign-in with a real launcher process. The click calls opener, which
// fetches the fake's redirect and starts the launcher with its target; the launcher's message
// reaches endpoint, which gives it to the page, and the page stores the token.
TEST_F(BrowserSignIn, ChainFromTheClickThroughTheLauncherToTheStoredToken)
{
    cloud->set_browser_sign_in("u-web");
    // One user's private runtime folder, shared with the launcher.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char *sub : {"run", "home", "data", "config"})
        QDir(root.path()).mkpath(sub);
    const QString run = root.path() + "/run";
    // A runtime folder is expected to be private to its owner, while mkpath leaves the mode to the
    // umask.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray old_runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));

    // The test stands in for the running program: it holds the instance
    // lock, and its endpoint hands "nivra://" texts to the page.
    EXPECT_TRUE(take_instance_lock("nivra"));
    ASSERT_TRUE(instance_lock_exists("nivra"));
    int handed = 0;
    {
        // Lives in a block of its own so that it is gone before XDG_RUNTIME_DIR is put back and
        // the temporary folder is removed.
        TkqIPC endpoint;
        endpoint.SetIPCName("NIVRAPROWINIPC");
        endpoint.SetOnTextMsgRecieved([&](QObject *, const QString &msg) {
            if (msg.startsWith("nivra://")) {
                ++handed;
                page->take_hand_back(msg);
            }
        });

        QString launched_with;
        // Stands in for the browser. No redirect, or a launcher that does not start within 10 s,
        // counts as an address that could not be opened.
        opener = [&](const QUrl &url) {
            const QString target = follow_once(url);
            if (target.isEmpty())
                return false;
            launched_with = target;
            // Owned by frame because it outlives this call: the launcher is still running when
            // opener returns, and the clean-up below finds it among the frame's children.
            auto *launcher = new QProcess(&frame);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Without these the launcher sees neither the desktop session nor the sudo or pkexec
            // caller of the machine that runs the tests, so the result does not depend on them.
            for (const char *name :
                 {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SUDO_UID", "SUDO_USER", "PKEXEC_UID"})
                env.remove(name);
            env.insert("XDG_RUNTIME_DIR", run);
            env.insert("HOME", root.path() + "/home");
            env.insert("XDG_DATA_HOME", root.path() + "/data");
            env.insert("XDG_CONFIG_HOME", root.path() + "/config");
            launcher->setProcessEnvironment(env);
            launcher->start(NIVRA_LAUNCHER, {target});
            return launcher->waitForStarted(10000);
        };
        page->google_button()->click();
        // The message arrives through the event loop, so a blocking wait here would keep it from
        // being delivered.
        ASSERT_TRUE(run_events_until([&] { return handed > 0; }, 30000));
        EXPECT_TRUE(launched_with.startsWith("nivra://login/?token=tok-"));
        EXPECT_TRUE(launched_with.contains("&state=nivra.")) << launched_with.toStdString();
        // Waiting for the launcher to exit also lets a second message from it arrive, which the
        // count of handed below would then show.
        for (QProcess *p : frame.findChildren<QProcess *>()) {
            run_events_until([p] { return p->state() == QProcess::NotRunning; }, 10000);
            delete p;
        }
        // The lambda holds launched_with by reference, so it must go before that variable does.
        opener = nullptr;
    }
    qputenv("XDG_RUNTIME_DIR", old_runtime);

    EXPECT_EQ(handed, 1);
    EXPECT_TRUE(mgr->signed_in());
    EXPECT_EQ(mgr->user_id(), "u-web");
    EXPECT_EQ(mgr->token(), cloud->tokens("u-web").back());
    // MSG_SIGNED_IN is posted, not sent, so it is counted only after the queue has run.
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 1);
    // The token was never shown.
    for (const RecordedBox &b : boxes)
        EXPECT_FALSE(b.text.contains(mgr->token()));
}

// Each row prepares a situation and returns the hand-back that arrives in it. The loop then
// expects a refusal, an unchanged token and no MSG_SIGNED_IN.
TEST_F(BrowserSignIn, RefusedHandBacksStoreNothing)
{
    const QString url = "nivra://login/?token=tok-x&userId=u-web";
    // The state of the last sign-in the page began.
    const auto with_state = [this](const QString &address) {
        return address + "&state=" + (opened.isEmpty() ? QString() : state_of(opened.back()));
    };
    const struct {
        const char *name;
        std::function<QString(BrowserSignIn &)> before; // the hand-back that arrives
    } cases[] = {
        {"no click first", [&](BrowserSignIn &) { return url + "&state=nivra.0123456789abcdef0123456789abcdef"; }},
        {"without the sign-in's state",
         [&](BrowserSignIn &t) {
             t.page->google_button()->click();
             return url;
         }},
        {"with another sign-in's state",
         [&](BrowserSignIn &t) {
             t.page->google_button()->click();
             // Taken before the second click, because with_state reads the latest address in
             // opened and would otherwise return the Apple sign-in's state, which is the one
             // awaited.
             const QString earlier = with_state(url);
             t.page->apple_button()->click();
             return earlier;
         }},
        {"a second hand-back",
         [&](BrowserSignIn &t) {
             t.page->google_button()->click();
             // The first hand-back has to succeed, or the refusal of the second would prove
             // nothing. Its post is then run and cleared, so the count of 0 below concerns the
             // second alone.
             EXPECT_TRUE(t.page->take_hand_back(with_state(url)));
             t.mgr->sign_out();
             run_queued_calls();
             t.hub.clear();
             return with_state(url);
         }},
        {"after ten minutes",
         [&](BrowserSignIn &t) {
             t.page->google_button()->click();
             // The limit itself is already too late: at exactly 600,000 ms the hand-back is
             // refused.
             t.sync_clock->advance_ms(10 * 60 * 1000);
             return with_state(url);
         }},
        {"while signed in",
         [&](BrowserSignIn &t) {
             t.mgr->save_token("tok-held", "u-held");
             t.page->google_button()->click();
             return with_state(url);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows must not affect each other: the new page waits for no sign-in, and the cleared hub
        // and opened hold nothing from the row before.
        mgr->sign_out();
        db().save_info("token", "");
        make_page();
        hub.clear();
        opened.clear();
        const QString hand_back = c.before(*this);
        // Read after the row's preparation, since "while signed in" stores "tok-held" there and
        // that token must survive the refusal.
        const QString token_before = mgr->token();
        EXPECT_FALSE(page->take_hand_back(hand_back));
        EXPECT_EQ(mgr->token(), token_before);
        run_queued_calls();
        EXPECT_EQ(signed_in_posts(), 0);
    }
    // A hand-back refused for its state leaves the sign-in waiting for its
    // own.
    mgr->sign_out();
    db().save_info("token", "");
    make_page();
    opened.clear();
    page->google_button()->click();
    // This state has the right form but belongs to no sign-in of the page, so the refusal rests on
    // comparing it, not on its shape.
    EXPECT_FALSE(page->take_hand_back(url + "&state=nivra.0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(page->take_hand_back(with_state(url)));
    EXPECT_TRUE(mgr->signed_in());
}

// The switch question runs inside the outer take_hand_back, so a second hand-back can arrive
// before the first has finished. The test sends one from within the box and then answers No.
TEST_F(BrowserSignIn, HandBackDuringTheSwitchQuestionIsRefused)
{
    // Another account with unsent changes was here before.
    mgr->save_token("tok-old", "u-old");
    db().save_info("login_type", "3");
    // The row marked in need_sync is the unsent change that makes the page ask before u-y replaces
    // u-old.
    db_query(db().connection(), "INSERT INTO attachments (key, need_sync) VALUES ('k1', 2)");
    mgr->sign_out();
    page->google_button()->click();
    ASSERT_EQ(opened.size(), 1);
    const QString outer = "nivra://login/?token=tok-y&userId=u-y&state=" + state_of(opened[0]);
    // Starts as true so that the test also fails if the box, and with it the inner hand-back,
    // never comes.
    bool inner_taken = true;
    box_answer = [&](const TkqLoginBox &) {
        // A new click gives the inner hand-back a valid state of its own, so the open question is
        // what is left to refuse it.
        page->google_button()->click();
        inner_taken = page->take_hand_back("nivra://login/?token=tok-z&userId=u-z&state=" + state_of(opened.back()));
        return int(MR_NO);
    };
    EXPECT_FALSE(page->take_hand_back(outer));
    EXPECT_FALSE(inner_taken);
    // A single key shows that the inner hand-back did not open a second question on top of the
    // first.
    EXPECT_EQ(box_keys(), QStringList{"switch_account_confirm"});
    EXPECT_FALSE(mgr->signed_in());
    EXPECT_FALSE(page->switch_question_open());
}

TEST_F(BrowserSignIn, DeviceLimitHandBackShowsTheBoxThenTheAccountPage)
{
    cloud->set_browser_sign_in("u-web", true);
    opener = [this](const QUrl &url) {
        // The account page goes through this opener too; it is accepted without a request, as only
        // the fake can answer one.
        if (url.host() != "127.0.0.1")
            return true;
        const QString target = follow_once(url);
        EXPECT_EQ(target, "nivra://login/?deviceOver=1&state=" + state_of(opened[0]));
        // As the channel would hand it over, later.
        TkqThread::dispatch_to_main_thread([this, target] { page->take_hand_back(target); });
        return true;
    };
    on_box = [this](const TkqLoginBox &) {
        // The account page opens only after the box.
        EXPECT_EQ(opened.size(), 1);
    };
    page->google_button()->click();
    // The hand-back was queued during the click, so the box and the account page appear only now.
    run_queued_calls();
    EXPECT_EQ(box_keys(), QStringList{"device_over"});
    EXPECT_TRUE(boxes[0].text.contains(account_page_url()));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], "https://nivra.invalid/account/devices");
    EXPECT_FALSE(mgr->signed_in());
}

} // namespace

} // namespace browser_sign_in_test
