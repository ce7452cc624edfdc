/*
 * Drives the update check against a scripted local cloud and compares the window messages that
 * come back. A check is started with a receiver object and a manual flag, asks the server for the
 * newest build number, and answers the receiver with a message and a wparam. The origin and the
 * trusted certificate authority come from environment variables, so the fixture saves the origin
 * and puts it back afterwards. The mapping from build numbers to messages is also tested alone,
 * without a network. The later tests hold the answer on the server to reach the moments where a
 * check is stopped, doubled or loses its receiver.
 */
#include "app/update_check.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/system_info.h"
#include "core/tests/event_loop_wait.h"
#include "core/window_message.h"
#include "testing/fake_cloud.h"
#include "testing/temp_data_dir.h"
#include "testing/test_certificates.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace update_check_test {

// Stands in for the main window's message window.
class Receiver : public QObject
{
public:
    // Message number and wparam, in the order they arrived.
    QList<std::pair<int, int>> got;

protected:
    // Window messages are recorded and consumed here; other events keep QObject's own handling.
    bool event(QEvent *e) override
    {
        if (e->type() == TkqWindowMessageEvent::event_type()) {
            auto *m = static_cast<TkqWindowMessageEvent *>(e);
            got.append({m->msg(), int(m->wparam())});
            return true;
        }
        return QObject::event(e);
    }
};

// Gives the tests a temporary data folder, the running program's build number and an environment
// that is put back at the end.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests build their "equal" and "newer" answers from this number. With 0 the equal
        // answer would be "0", which counts as a failed check and not as up to date.
        ASSERT_GT(build, 0) << "the test program carries a build number";
        m_saved_origin = qgetenv("NIVRA_API_ORIGIN");
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // is what lets TearDown tell the two apart.
        m_had_origin = qEnvironmentVariableIsSet("NIVRA_API_ORIGIN");
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave a check running, so checks end
        // first, before the environment and the options change.
        stop_update_check();
        run_queued_calls();
        qunsetenv("NIVRA_CA_FILE");
        if (m_had_origin)
            qputenv("NIVRA_API_ORIGIN", m_saved_origin);
        else
            qunsetenv("NIVRA_API_ORIGIN");
        free_option();
    }

    // Runs one check to its end; the messages the receiver got.
    QList<std::pair<int, int>> check(bool manual)
    {
        Receiver receiver;
        start_update_check(&receiver, manual);
        EXPECT_TRUE(run_events_until([] { return running_update_checks() == 0; }));
        // A message still queued when the count reaches 0 is delivered here, while the receiver on
        // this stack frame is still alive.
        run_queued_calls();
        return receiver.got;
    }

    // Every getkey request waits for release_held() before it gets the body.
    static void hold_getkey(FakeCloud &cloud, const std::string &body)
    {
        FakeCloud::Answer held = text(body);
        held.hold = true;
        cloud.script("GET", "/api/v1/getkey", held);
    }

    static FakeCloud::Answer text(const std::string &body, int status = 200)
    {
        FakeCloud::Answer a;
        a.status = status;
        a.body = body;
        a.content_type = "text/plain";
        return a;
    }

    const qint64 build = update_build_number(exe_build_number());
    TempDataDir m_data;
    QByteArray m_saved_origin;
    bool m_had_origin = false;
};

TEST(UpdateCheckRules, BuildNumbersAndOutcomes)
{
    // 0 stands for "no usable number". Blanks and a line end around the digits are accepted, while
    // a sign, a fraction, a trailing letter or a value beyond 64 bits gives 0.
    EXPECT_EQ(update_build_number(QStringLiteral("41")), 41);
    EXPECT_EQ(update_build_number(QStringLiteral(" 41\n")), 41);
    for (const char *bad : {"", "abc", "4a", "-3", "1.5", "99999999999999999999999"})
        EXPECT_EQ(update_build_number(QString::fromLatin1(bad)), 0) << bad;

    struct Row {
        bool manual, autoupdate;
        qint64 current, latest;
        int msg, wparam;
    };
    // A manual check ignores the autoupdate setting and gets a distinct message for newer, not
    // newer and failed. An automatic one speaks up just when the setting is on and the answer is
    // newer: 40 against 41 gives MSG_UPDATE_AVAILABLE with wparam 0, where a manual check gives
    // wparam 1. Its other outcomes, a failure included, collapse into MSG_UPDATE_CHECK_DONE.
    const Row rows[] = {
        {true, false, 40, 41, MSG_UPDATE_AVAILABLE, 1},
        {true, true, 40, 40, MSG_UPDATE_NONE, 0},
        {true, true, 40, 39, MSG_UPDATE_NONE, 0},
        {true, true, 40, 0, MSG_UPDATE_CHECK_FAILED, 0},
        {false, true, 40, 41, MSG_UPDATE_AVAILABLE, 0},
        {false, false, 40, 41, MSG_UPDATE_CHECK_DONE, 0},
        {false, true, 40, 40, MSG_UPDATE_CHECK_DONE, 0},
        {false, true, 40, 0, MSG_UPDATE_CHECK_DONE, 0},
        // A program without a build number takes any positive answer as newer.
        {true, true, 0, 1, MSG_UPDATE_AVAILABLE, 1},
    };
    for (const Row &r : rows) {
        const TkqUpdateOutcome o = update_check_outcome(r.manual, r.autoupdate, r.current, r.latest);
        EXPECT_EQ(o.msg, r.msg) << r.manual << r.autoupdate << r.current << " " << r.latest;
        EXPECT_EQ(o.wparam, r.wparam);
    }
}

TEST_F(UpdateCheckTest, AnswersOfTheServerGiveTheirMessages)
{
    FakeCloud cloud;
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());
    const std::string newer = std::to_string(build + 1);
    const std::string same = std::to_string(build);
    using Got = QList<std::pair<int, int>>;
    struct Row {
        const char *what;
        bool manual;
        bool autoupdate;
        FakeCloud::Answer answer;
        Got expected;
    };
    // The server error carries a newer number in its body, so that row passes only if the status
    // outweighs the body. The huge answer consists of digits alone and must still be refused.
    const Row rows[] = {
        {"manual newer", true, false, text(newer), Got{{MSG_UPDATE_AVAILABLE, 1}}},
        {"manual equal", true, true, text(same), Got{{MSG_UPDATE_NONE, 0}}},
        {"manual not a number", true, true, text("abc"), Got{{MSG_UPDATE_CHECK_FAILED, 0}}},
        {"manual empty", true, true, text(""), Got{{MSG_UPDATE_CHECK_FAILED, 0}}},
        {"manual server error", true, true, text(newer, 500), Got{{MSG_UPDATE_CHECK_FAILED, 0}}},
        {"manual huge answer", true, true, text(std::string(100000, '9')), Got{{MSG_UPDATE_CHECK_FAILED, 0}}},
        {"automatic equal", false, true, text(same), Got{{MSG_UPDATE_CHECK_DONE, 0}}},
        {"automatic newer", false, true, text(newer), Got{{MSG_UPDATE_AVAILABLE, 0}}},
        {"automatic newer, autoupdate off", false, false, text(newer), Got{{MSG_UPDATE_CHECK_DONE, 0}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cloud.script("GET", "/api/v1/getkey", r.answer);
        option().set_autoupdate(r.autoupdate);
        EXPECT_EQ(check(r.manual), r.expected);
    }

    const std::vector<FakeCloud::Request> log = cloud.requests();
    // One request per row: a failed answer is not retried, and the automatic check with autoupdate
    // off still asks the server.
    ASSERT_EQ(log.size(), std::size(rows));
    for (const FakeCloud::Request &req : log) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, "/api/v1/getkey");
        EXPECT_EQ(req.header("User-Agent"), "Nivra/UPDATECHECKER");
        EXPECT_EQ(req.header("Pragma"), "no-cache");
        EXPECT_EQ(req.header("Cache-Control"), "no-cache");
        // The check carries neither the sign-in token nor the program's platform and version
        // headers.
        EXPECT_FALSE(req.has_header("Authorization"));
        EXPECT_FALSE(req.has_header("platform"));
        EXPECT_FALSE(req.has_header("ver"));
    }
}

TEST_F(UpdateCheckTest, UnreachableOrUntrustedServersFailTheCheck)
{
    const std::string newer = std::to_string(build + 1);
    // Plain http off the loopback interface never leaves the machine.
    qputenv("NIVRA_API_ORIGIN", "http://example.invalid");
    EXPECT_EQ(check(true), (QList<std::pair<int, int>>{{MSG_UPDATE_CHECK_FAILED, 0}}));

    // A refused connection: nothing listens on the closed server's port.
    QString closed_origin;
    {
        // The inner scope destroys the server at once, which leaves an origin whose port was real
        // a moment ago.
        FakeCloud gone;
        closed_origin = gone.origin();
    }
    qputenv("NIVRA_API_ORIGIN", closed_origin.toUtf8());
    EXPECT_EQ(check(true), (QList<std::pair<int, int>>{{MSG_UPDATE_CHECK_FAILED, 0}}));

    FakeCloud tls(FakeCloud::Transport::https);
    tls.script("GET", "/api/v1/getkey", text(newer));
    qputenv("NIVRA_API_ORIGIN", tls.origin().toUtf8());
    qunsetenv("NIVRA_CA_FILE");
    EXPECT_EQ(check(true), (QList<std::pair<int, int>>{{MSG_UPDATE_CHECK_FAILED, 0}}))
        << "a certificate of an authority nobody trusts";
    // Same server and same answer as just before. The one difference is the authority file, so the
    // failure above came from the certificate and not from the transport.
    qputenv("NIVRA_CA_FILE", test_certificates().ca_file.toLocal8Bit());
    EXPECT_EQ(check(true), (QList<std::pair<int, int>>{{MSG_UPDATE_AVAILABLE, 1}}));
}

TEST_F(UpdateCheckTest, StopDuringAHeldAnswerReturnsSoonAndPostsNothing)
{
    FakeCloud cloud;
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());
    hold_getkey(cloud, std::to_string(build + 1));
    Receiver receiver;
    start_update_check(&receiver, true);
    // Waiting until the server holds the request makes sure the stop meets a check in flight and
    // not one that has yet to connect.
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));

    QElapsedTimer timer;
    timer.start();
    stop_update_check();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(running_update_checks(), 0);
    // The answer is let go only after the stop, and the loop then runs 100 ms so that a late
    // message would have time to show up.
    cloud.release_held();
    run_events_for(100);
    EXPECT_TRUE(receiver.got.isEmpty());
}

TEST_F(UpdateCheckTest, AManualCheckDuringTheAutomaticOneBothAnswerAndStopWaitsForBoth)
{
    FakeCloud cloud;
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());
    // An answer equal to the running build gives the two checks different messages, DONE for the
    // automatic and NONE for the manual one, so the receiver's list shows that both answered.
    // Their order is left open.
    hold_getkey(cloud, std::to_string(build));
    option().set_autoupdate(true);

    Receiver receiver;
    start_update_check(&receiver, false);
    start_update_check(&receiver, true);
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 2; }));
    EXPECT_EQ(running_update_checks(), 2);
    cloud.release_held();
    ASSERT_TRUE(run_events_until([&] { return receiver.got.size() == 2; }));
    EXPECT_TRUE(receiver.got.contains(std::pair(MSG_UPDATE_CHECK_DONE, 0)));
    EXPECT_TRUE(receiver.got.contains(std::pair(MSG_UPDATE_NONE, 0)));

    // Both held again: the first one to end must not end the wait.
    receiver.got.clear();
    // The script set at the start still holds new requests, so this round needs no new one.
    start_update_check(&receiver, false);
    start_update_check(&receiver, true);
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 2; }));
    stop_update_check();
    EXPECT_EQ(running_update_checks(), 0);
    cloud.release_held();
    run_events_for(100);
    EXPECT_TRUE(receiver.got.isEmpty());
}

TEST_F(UpdateCheckTest, AReceiverDeletedBeforeTheAnswerHearsNothing)
{
    FakeCloud cloud;
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());
    hold_getkey(cloud, std::to_string(build + 1));
    // Owned by a pointer so that the test can delete it while the check still runs.
    auto receiver = std::make_unique<Receiver>();
    start_update_check(receiver.get(), true);
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));
    receiver.reset();
    cloud.release_held();
    // Under the address sanitizer a post to the freed window would show here.
    EXPECT_TRUE(run_events_until([] { return running_update_checks() == 0; }));
    run_queued_calls();
}

} // namespace update_check_test
