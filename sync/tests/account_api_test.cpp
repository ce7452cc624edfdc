/*
 * Runs the account calls of api_caller() against a fake cloud and checks both the request that
 * arrives and the values read from the answer. The fixture makes the fake the cloud and installs a
 * test user whose token belongs to an account there. Small wrappers start the out values as junk,
 * make one call and return the results as a map of strings, so that one table can compare calls
 * with different signatures. Further tests cover encoding, sign-out, the user record, uploads and
 * dropped connections. The last one scripts nothing and follows an account from sign-up to
 * deletion.
 */
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"

#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "sync/tests/api_test_user.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Its own namespace: the tests of a folder share translation units.
namespace account_api_test {

namespace {

using json = nlohmann::json;
using Outs = std::map<std::string, std::string>;

// Out values start as junk, so a method that forgets to reset one shows it.
struct Junk {
    QString token = QStringLiteral("junk");
    QString user_id = QStringLiteral("junk");
    QString name = QStringLiteral("junk");
    QString avatar = QStringLiteral("junk");
    // Flags start true, so an expected "0" shows that the call cleared the flag, not merely that
    // it left it alone.
    bool a = true, b = true, c = true, d = true;
    // Neither a real lifetime nor the 0 expected when the answer has none, so a value left
    // untouched is told apart from both.
    int64_t seconds = -1;
};

// googletest builds a new fixture for each test, so scripts, requests, tokens and rejection counts
// do not carry over from one test to the next.
class AccountApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake becomes the cloud before anything else, and the account must exist before its
        // token can be copied to the user.
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("user-1"));
        user.m_token = account.clients[0].token;
        user.m_user_id = account.user_id;
        // The user manager gets a pointer to a member of this fixture, so TearDown has to take it
        // back before the fixture is destroyed.
        set_user_mgr(&user);
        // Time-outs are set for the whole process, not for the fixture; TearDown sets them to 60 s
        // for whatever runs next in the same program.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
    }
    void TearDown() override
    {
        set_user_mgr(nullptr);
        TkqAPICallerEngine::set_time_outs(60000, 60000);
    }

    // Counts the messages that the session's token was refused. The queued calls are run first,
    // since a message still waiting in the queue would otherwise be missed.
    int rejected_count()
    {
        run_queued_calls();
        return hub.count(MSG_TOKEN_REJECTED);
    }

    // Built from the token the user holds at the moment of the call, so it stays right after a
    // test has replaced the token.
    std::string bearer() const { return "Bearer " + user.m_token.toStdString(); }

    // Members are destroyed in reverse order: the recorder goes first and the cloud last, after
    // everything that was set up from it.
    FakeCloud cloud;
    FakeCloud::Account account;
    ApiTestUser user;
    HubRecorder hub{HubRecorder::kRegisterWithHub};
};

using Call = std::function<Outs()>;

// The pattern of the wrappers below: junk goes in, one call is made, and the return value and each
// out value come back under a name. A map that differs in a single value fails the comparison and
// is printed whole.
Outs check_email(const QString &email)
{
    Junk j;
    const bool ok = api_caller().check_email(email, j.a);
    return {{"ok", flag(ok)}, {"not_exists", flag(j.a)}};
}

// The false argument arrives at the server as is_bind "0", which the table checks in the form.
Outs get_code()
{
    Junk j;
    const bool ok = api_caller().get_email_verification_code(QStringLiteral("a@x"), false, j.a);
    return {{"ok", flag(ok)}, {"freq", flag(j.a)}};
}

Outs verify_code()
{
    Junk j;
    const bool ok = api_caller().email_verify_code(QStringLiteral("a@x"), QStringLiteral("123456"), j.a);
    return {{"ok", flag(ok)}, {"invalid_code", flag(j.a)}};
}

// The two flags share one type, so the compiler would not notice them swapped; the cases that
// expect exactly one of them set do.
Outs register_email()
{
    Junk j;
    const bool ok = api_caller().register_email(
        QStringLiteral("a@x"), QStringLiteral("123456"), QStringLiteral("pw"), j.token, j.user_id, j.a, j.b);
    return {{"ok", flag(ok)},
            {"token", text(j.token)},
            {"user_id", text(j.user_id)},
            {"invalid_code", flag(j.a)},
            {"is_cn_user", flag(j.b)}};
}

// The three flags come out in the order e-mail, password, devices. The table has one case for each
// with the other two expected clear, so a mix-up shows.
Outs email_login()
{
    Junk j;
    const bool ok =
        api_caller().email_login(QStringLiteral("a@x"), QStringLiteral("pw"), j.token, j.user_id, j.a, j.b, j.c);
    return {{"ok", flag(ok)},
            {"token", text(j.token)},
            {"user_id", text(j.user_id)},
            {"invalid_email", flag(j.a)},
            {"invalid_password", flag(j.b)},
            {"device_over", flag(j.c)}};
}

// is_login decides whether a token is required: with false an answer holding just a user id is a
// success, with true the same answer is a failure. Here device_over comes before invalid_code in
// the argument list.
Outs forgot_password(bool is_login)
{
    Junk j;
    const bool ok = api_caller().forgot_password(QStringLiteral("a@x"),
                                                 QStringLiteral("123456"),
                                                 QStringLiteral("new pw"),
                                                 is_login,
                                                 j.token,
                                                 j.user_id,
                                                 j.a,
                                                 j.b);
    return {{"ok", flag(ok)},
            {"token", text(j.token)},
            {"user_id", text(j.user_id)},
            {"device_over", flag(j.a)},
            {"invalid_code", flag(j.b)}};
}

Outs change_password()
{
    Junk j;
    const bool ok = api_caller().change_password(QStringLiteral("old"), QStringLiteral("new"), j.a);
    return {{"ok", flag(ok)}, {"invalid_old_password", flag(j.a)}};
}

// The return value and the number are reported apart, because an answer whose data lacks the
// lifetime is a success with 0 seconds, while an answer with no data at all is a failure with 0
// seconds.
Outs seconds_left()
{
    Junk j;
    const bool ok = api_caller().token_seconds_left(j.seconds);
    return {{"ok", flag(ok)}, {"seconds", std::to_string(j.seconds)}};
}

// The refused case scripts an error that still carries a token "N" and expects an empty one, so a
// token must not be taken from a failed answer.
Outs refresh()
{
    Junk j;
    const bool ok = api_caller().refresh_token(j.token);
    return {{"ok", flag(ok)}, {"token", text(j.token)}};
}

// Sends no old hash as long as the user has none stored, which is the state the table runs in;
// LockPasswordCarriesTheStoredHash covers the other.
Outs lock_password()
{
    Junk j;
    const bool ok = api_caller().update_lock_password(QStringLiteral("lock me"), j.a, j.b);
    return {{"ok", flag(ok)}, {"password_exists", flag(j.a)}, {"old_password_err", flag(j.b)}};
}

// For calls with no out values. The call is made in evaluating the argument, inside the lambda of
// the case, and so not before the loop reaches it.
Outs plain(bool ok)
{
    return {{"ok", flag(ok)}};
}

// One row of the table. The rows are filled by position, so a new field has to be added at the
// same place in each of them.
struct Case {
    const char *name;
    // The path scripted and expected, decoded; the request's method.
    std::string method;
    // Without the "/api/v1/" in front, which the loop adds both when scripting and when checking.
    std::string path;
    FakeCloud::Answer answer;
    Call call;
    // Compared as a whole map, so a value left out of the expectation fails just as a wrong one
    // does.
    Outs expected;
    // The request's form fields (compared as a map) and whether it carries
    // the stored token.
    std::map<std::string, std::string> form;
    // Checked both ways: true wants exactly the user's token, false wants no Authorization header
    // at all, so a token sent along with a sign-in is caught too.
    bool with_token;
};

TEST_F(AccountApiTest, EachCallSendsItsRequestAndReadsItsAnswer)
{
    using A = FakeCloud;
    // For requests without form fields; as the maps must be equal, a field sent by mistake fails
    // the case.
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string> login_form{{"email", "a@x"}, {"password", "pw"}};
    const std::map<std::string, std::string> code_form{{"email", "a@x"}, {"code", "123456"}};
    const std::map<std::string, std::string> register_form{{"email", "a@x"}, {"code", "123456"}, {"password", "pw"}};
    const auto forget_form = [](const char *is_login) {
        return std::map<std::string, std::string>{
            {"email", "a@x"}, {"code", "123456"}, {"password", "new pw"}, {"is_login", is_login}};
    };
    const std::map<std::string, std::string> reset_form{{"password", "old"}, {"new_password", "new"}};
    const std::map<std::string, std::string> lock_form{{"dir_password", "lock me"}};
    // The state after a failed sign-in that sets no flag: junk replaced by empty texts and zeros.
    // The failing cases start from it and change at most one value.
    const Outs login_fail{{"ok", "0"},
                          {"token", ""},
                          {"user_id", ""},
                          {"invalid_email", "0"},
                          {"invalid_password", "0"},
                          {"device_over", "0"}};
    // Works on a copy, so login_fail stays as it is for the other rows.
    const auto login_flag = [&](const char *name) {
        Outs outs = login_fail;
        outs[name] = "1";
        return outs;
    };
    const Outs forget_fail{{"ok", "0"}, {"token", ""}, {"user_id", ""}, {"device_over", "0"}, {"invalid_code", "0"}};
    const auto forget_outs = [&](const char *ok, const char *token, const char *user_id) {
        Outs outs = forget_fail;
        outs["ok"] = ok;
        outs["token"] = token;
        outs["user_id"] = user_id;
        return outs;
    };
    // Takes the map by value and returns it, so calls can be nested to change several values: the
    // signed-in row sets ok, then token, then user_id.
    const auto with = [](Outs outs, const char *key, const char *value) {
        outs[key] = value;
        return outs;
    };
    A::Answer http_429;
    // This is the status of the HTTP answer, while A::envelope(429) would put the code into the
    // JSON body. The flags are read from the body's code, so a refusal at the HTTP level must
    // leave them all clear.
    http_429.status = 429;
    A::Answer not_json;
    // Arrives with a good HTTP status but a body that does not parse, which must count as a plain
    // failure without flags.
    not_json.body = "<html>";
    not_json.content_type = "text/html";

    // is_cn_user is read from the member is_old_user of the answer, as the registered case shows:
    // it sends is_old_user true and expects "1".
    const Outs register_fail{{"ok", "0"}, {"token", ""}, {"user_id", ""}, {"invalid_code", "0"}, {"is_cn_user", "0"}};
    const Outs lock_fail{{"ok", "0"}, {"password_exists", "0"}, {"old_password_err", "0"}};

    // Neighbouring rows often differ in one detail that decides the result. Sending a code needs
    // data in the answer, while verifying one does not. Verifying fails when the message is
    // "Success" with a capital, although the code is 200, while checking an e-mail takes any
    // message. An error code may mean different things per call: 403 is a wrong code when
    // registering and a wrong password when signing in.
    const std::vector<Case> cases = {
        {"check_email exists, msg untested",
         "GET",
         "mail/register/a+b@x",
         A::envelope(200, "whatever"),
         [] { return check_email(QStringLiteral("a+b@x")); },
         {{"ok", "1"}, {"not_exists", "0"}},
         none,
         false},
        {"check_email not registered",
         "GET",
         "mail/register/a+b@x",
         A::envelope(402, "no"),
         [] { return check_email(QStringLiteral("a+b@x")); },
         {{"ok", "1"}, {"not_exists", "1"}},
         none,
         false},
        {"check_email other code",
         "GET",
         "mail/register/a+b@x",
         A::envelope(500, "no"),
         [] { return check_email(QStringLiteral("a+b@x")); },
         {{"ok", "0"}, {"not_exists", "0"}},
         none,
         false},
        {"code mailed",
         "POST",
         "mail",
         A::envelope(200, "success", json::object()),
         get_code,
         {{"ok", "1"}, {"freq", "0"}},
         {{"email", "a@x"}, {"is_bind", "0"}},
         false},
        {"code mailed without data",
         "POST",
         "mail",
         A::envelope(200),
         get_code,
         {{"ok", "0"}, {"freq", "0"}},
         {{"email", "a@x"}, {"is_bind", "0"}},
         false},
        {"codes asked too often",
         "POST",
         "mail",
         A::envelope(400, "freq"),
         get_code,
         {{"ok", "0"}, {"freq", "1"}},
         {{"email", "a@x"}, {"is_bind", "0"}},
         false},
        {"code verified",
         "POST",
         "mail/verification",
         A::envelope(200),
         verify_code,
         {{"ok", "1"}, {"invalid_code", "0"}},
         code_form,
         false},
        {"code wrong",
         "POST",
         "mail/verification",
         A::envelope(400, "bad"),
         verify_code,
         {{"ok", "0"}, {"invalid_code", "1"}},
         code_form,
         false},
        {"code verified only with msg success",
         "POST",
         "mail/verification",
         A::envelope(200, "Success"),
         verify_code,
         {{"ok", "0"}, {"invalid_code", "0"}},
         code_form,
         false},
        {"registered",
         "POST",
         "mail/register",
         A::envelope(200, "ok", {{"token", "T"}, {"user_id", "U"}, {"is_old_user", true}}),
         register_email,
         {{"ok", "1"}, {"token", "T"}, {"user_id", "U"}, {"invalid_code", "0"}, {"is_cn_user", "1"}},
         register_form,
         false},
        {"registered without token",
         "POST",
         "mail/register",
         A::envelope(200, "ok", {{"user_id", "U"}}),
         register_email,
         register_fail,
         register_form,
         false},
        {"register with a wrong code",
         "POST",
         "mail/register",
         A::envelope(403, "bad"),
         register_email,
         with(register_fail, "invalid_code", "1"),
         register_form,
         false},
        {"signed in",
         "POST",
         "mail/login",
         A::envelope(200, "ok", {{"token", "T"}, {"user_id", "U"}}),
         email_login,
         with(with(with(login_fail, "ok", "1"), "token", "T"), "user_id", "U"),
         login_form,
         false},
        {"signed in without token",
         "POST",
         "mail/login",
         A::envelope(200, "success", {{"user_id", "U"}}),
         email_login,
         login_fail,
         login_form,
         false},
        {"no such e-mail",
         "POST",
         "mail/login",
         A::envelope(401, "no"),
         email_login,
         login_flag("invalid_email"),
         login_form,
         false},
        {"wrong password",
         "POST",
         "mail/login",
         A::envelope(403, "no"),
         email_login,
         login_flag("invalid_password"),
         login_form,
         false},
        {"too many devices",
         "POST",
         "mail/login",
         A::envelope(409, "no"),
         email_login,
         login_flag("device_over"),
         login_form,
         false},
        {"HTTP 429 sets no flag", "POST", "mail/login", http_429, email_login, login_fail, login_form, false},
        {"an answer that is not JSON", "POST", "mail/login", not_json, email_login, login_fail, login_form, false},
        {"reset without signing in needs no token",
         "POST",
         "mail/forget",
         A::envelope(200, "ok", {{"user_id", "U"}}),
         [] { return forgot_password(false); },
         forget_outs("1", "", "U"),
         forget_form("0"),
         false},
        {"reset and sign in without token",
         "POST",
         "mail/forget",
         A::envelope(200, "ok", {{"user_id", "U"}}),
         [] { return forgot_password(true); },
         forget_outs("0", "", "U"),
         forget_form("1"),
         false},
        {"reset and sign in",
         "POST",
         "mail/forget",
         A::envelope(200, "ok", {{"token", "T"}, {"user_id", "U"}}),
         [] { return forgot_password(true); },
         forget_outs("1", "T", "U"),
         forget_form("1"),
         false},
        {"reset with a wrong code",
         "POST",
         "mail/forget",
         A::envelope(400, "bad"),
         [] { return forgot_password(false); },
         with(forget_fail, "invalid_code", "1"),
         forget_form("0"),
         false},
        {"reset over the device limit",
         "POST",
         "mail/forget",
         A::envelope(409, "bad"),
         [] { return forgot_password(true); },
         with(forget_fail, "device_over", "1"),
         forget_form("1"),
         false},
        {"password changed",
         "POST",
         "mail/reset",
         A::envelope(200),
         change_password,
         {{"ok", "1"}, {"invalid_old_password", "0"}},
         reset_form,
         true},
        {"old password wrong",
         "POST",
         "mail/reset",
         A::envelope(400, "bad"),
         change_password,
         {{"ok", "0"}, {"invalid_old_password", "1"}},
         reset_form,
         true},
        {"token life",
         "GET",
         "jwt/validity",
         A::envelope(200, "success", {{"validity_period", 1000}}),
         seconds_left,
         {{"ok", "1"}, {"seconds", "1000"}},
         none,
         true},
        {"token life missing",
         "GET",
         "jwt/validity",
         A::envelope(200, "success", json::object()),
         seconds_left,
         {{"ok", "1"}, {"seconds", "0"}},
         none,
         true},
        {"token life without data",
         "GET",
         "jwt/validity",
         A::envelope(200),
         seconds_left,
         {{"ok", "0"}, {"seconds", "0"}},
         none,
         true},
        {"token refreshed",
         "GET",
         "jwt/refresh",
         A::envelope(200, "success", {{"token", "N"}}),
         refresh,
         {{"ok", "1"}, {"token", "N"}},
         none,
         true},
        {"token refresh refused",
         "GET",
         "jwt/refresh",
         A::envelope(500, "no", {{"token", "N"}}),
         refresh,
         {{"ok", "0"}, {"token", ""}},
         none,
         true},
        {"lock password set",
         "POST",
         "user/set",
         A::envelope(200, "success", json::object()),
         lock_password,
         with(lock_fail, "ok", "1"),
         lock_form,
         true},
        {"lock password set without data",
         "POST",
         "user/set",
         A::envelope(200),
         lock_password,
         lock_fail,
         lock_form,
         true},
        {"lock password exists",
         "POST",
         "user/set",
         A::envelope(400, "x"),
         lock_password,
         with(lock_fail, "password_exists", "1"),
         lock_form,
         true},
        {"old lock password wrong",
         "POST",
         "user/set",
         A::envelope(405, "x"),
         lock_password,
         with(lock_fail, "old_password_err", "1"),
         lock_form,
         true},
        {"AI notice shown",
         "POST",
         "user/set",
         A::envelope(200),
         [] { return plain(api_caller().update_ai_privacy_shown()); },
         {{"ok", "1"}},
         {{"is_ai_tip", "1"}},
         true},
        {"account deleted",
         "GET",
         "user/cancellation",
         A::envelope(200),
         [] { return plain(api_caller().delete_account()); },
         {{"ok", "1"}},
         none,
         true},
        {"account deletion refused",
         "GET",
         "user/cancellation",
         A::envelope(403, "no"),
         [] { return plain(api_caller().delete_account()); },
         {{"ok", "0"}},
         none,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the row before, so that the count of one below belongs to this
        // row alone.
        cloud.clear_requests();
        // The answer serves one request, so it cannot leak into a later row with the same path.
        cloud.script_once(c.method, "/api/v1/" + c.path, c.answer);
        EXPECT_EQ(c.call(), c.expected);
        const auto requests = cloud.requests();
        // Has to be an ASSERT, since requests[0] does not exist if nothing was sent. It ends the
        // test, so the rows after it are not run; a wrong result above merely marks the failure
        // and goes on. The count also catches a call that tries twice.
        ASSERT_EQ(requests.size(), 1u);
        const FakeCloud::Request &request = requests[0];
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, "/api/v1/" + c.path);
        EXPECT_EQ(request.form, c.form);
        if (c.with_token)
            EXPECT_EQ(request.header("Authorization"), bearer());
        else
            EXPECT_FALSE(request.has_header("Authorization"));
    }
    // None of the refusals above, not even the envelope codes 401 and 403, may count as a refused
    // session token.
    EXPECT_EQ(rejected_count(), 0);
}

// The table compares decoded paths and so cannot see how the address was encoded. This test looks
// at the raw path: "+" must go out as %2B, because many servers read a bare plus as a space, while
// "@" may stay as it is.
TEST_F(AccountApiTest, CheckEmailEncodesThePlusAndKeepsTheAt)
{
    bool not_exists = true;
    // The script is matched by the decoded path, so the same text serves whichever way the request
    // was encoded.
    cloud.script("GET", "/api/v1/mail/register/a+b@x", FakeCloud::envelope(402, "no"));
    EXPECT_TRUE(api_caller().check_email(QStringLiteral("a+b@x"), not_exists));
    EXPECT_TRUE(not_exists);
    ASSERT_EQ(cloud.requests().size(), 1u);
    EXPECT_EQ(cloud.requests()[0].raw_path, "/api/v1/mail/register/a%2Bb@x");
}

// Once the user has a lock password hash, a change must prove knowledge of the old password by
// sending that hash beside the new one.
TEST_F(AccountApiTest, LockPasswordCarriesTheStoredHash)
{
    user.m_lock_md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    cloud.script("POST", "/api/v1/user/set", FakeCloud::envelope(200, "success", json::object()));
    bool exists = true, wrong = true;
    EXPECT_TRUE(api_caller().update_lock_password(QStringLiteral("new"), exists, wrong));
    ASSERT_EQ(cloud.requests().size(), 1u);
    // The parentheses around the map are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split it into more macro arguments.
    EXPECT_EQ(cloud.requests()[0].form,
              (std::map<std::string, std::string>{{"dir_password", "new"},
                                                  {"old_dir_password_md5", "0123456789abcdef0123456789abcdef"}}));
}

TEST_F(AccountApiTest, LogoutSendsTheTokenHandedIn)
{
    // An empty token fails before anything is sent, as the empty request list shows.
    EXPECT_FALSE(api_caller().logout(QString()));
    EXPECT_TRUE(cloud.requests().empty());

    cloud.script("GET", "/api/v1/user/logout", FakeCloud::envelope(200));
    EXPECT_TRUE(api_caller().logout(QStringLiteral("old-session")));
    ASSERT_EQ(cloud.requests().size(), 1u);
    // The token handed in differs from the one the user holds, so the check proves that the
    // argument is used. The user may already be signed in again, or signed out, when the old
    // session is ended.
    EXPECT_EQ(cloud.requests()[0].header("Authorization"), "Bearer old-session");
}

// Two kinds of 401 are told apart: the HTTP status refuses the session's token and posts the
// message, the code inside the envelope is an answer to the call itself.
TEST_F(AccountApiTest, HttpUnauthorizedFailsAndSignsOutOnce)
{
    FakeCloud::Answer unauthorized;
    unauthorized.status = 401;
    cloud.script("GET", "/api/v1/user/info", unauthorized);
    TkqUserInfo info;
    // Junk again: after the failure the name must be empty, so the record is reset even when no
    // answer could be read.
    info.name = QStringLiteral("junk");
    EXPECT_FALSE(api_caller().get_user_info(info));
    EXPECT_EQ(info.name, QString());
    EXPECT_EQ(rejected_count(), 1);

    // The envelope's 401 is a refusal of the e-mail, not of the session.
    cloud.script("POST", "/api/v1/mail/login", FakeCloud::envelope(401, "no"));
    QString token, user_id;
    bool invalid_email = false, invalid_password = false, device_over = false;
    EXPECT_FALSE(api_caller().email_login(
        QStringLiteral("a@x"), QStringLiteral("pw"), token, user_id, invalid_email, invalid_password, device_over));
    EXPECT_TRUE(invalid_email);
    // Still 1, the one from get_user_info; the failed sign-in has added none.
    EXPECT_EQ(rejected_count(), 1);
}

// Each row scripts one record and compares the members read from it. Several go by other names in
// the answer, such as sex for gender, size for space and dir_password for lock_password.
TEST_F(AccountApiTest, UserInfoReadsTheAccountRecord)
{
    // Kept as JSON and used twice, in the scripted answer and as the expected text, so that the
    // two cannot drift apart.
    const json presets = json::array({{{"for_empty", 1}, {"ai_type", "t"}, {"text", "x"}, {"command", "c"}}});
    struct Row {
        const char *name;
        json data;
        TkqUserInfo expected;
    };
    TkqUserInfo full;
    full.name = QStringLiteral("Ann");
    full.avatar = QStringLiteral("https://a/p.jpg");
    full.gender = 2;
    full.unionid = QStringLiteral("un");
    full.apple_id = QStringLiteral("ap");
    full.user_id = QStringLiteral("U1");
    full.email = QStringLiteral("a@x");
    full.login_type = 3;
    // 10 GiB, and 5 GiB in the line below. Both are above 4294967295, so a size that passes
    // through a 32-bit integer comes out wrong.
    full.space = 10737418240LL;
    full.used_space = 5368709120LL;
    full.lock_password = QStringLiteral("secret");
    full.ai_privacy_shown = true;
    full.mobile = QStringLiteral("555");
    // The array is handed on as compact JSON text. nlohmann::json keeps object keys sorted, so the
    // text is the same whatever order they were written in: ai_type, command, for_empty, text.
    full.ai_preset = QString::fromStdString(presets.dump());
    // For the row whose presets are the string "[1]": it looks like an array but is not one, so
    // the presets stay empty. Its is_ai_tip of 5 shows that the flag is not limited to 1.
    TkqUserInfo shown_only;
    shown_only.ai_privacy_shown = true;
    const std::vector<Row> rows = {
        {"every member",
         {{"name", "Ann"},
          {"avatar", "https://a/p.jpg"},
          {"sex", 2},
          {"unionid_id", "un"},
          {"apple_id", "ap"},
          {"_id", "U1"},
          {"email", "a@x"},
          {"login_type", 3},
          {"size", 10737418240LL},
          {"use_size", 5368709120LL},
          {"dir_password", "secret"},
          {"is_ai_tip", 1},
          {"mobile", "555"},
          {"ai_preset", presets}},
         full},
        {"null and missing members are empty",
         {{"name", nullptr}, {"sex", nullptr}, {"size", nullptr}, {"ai_preset", json::array()}, {"is_ai_tip", 0}},
         TkqUserInfo()},
        {"presets that are not an array", {{"ai_preset", "[1]"}, {"is_ai_tip", 5}}, shown_only},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        cloud.script_once("GET", "/api/v1/user/info", FakeCloud::envelope(200, "success", row.data));
        TkqUserInfo info;
        // The record is filled with leftovers before the call, so the row of null members passes
        // only if they are reset to their defaults rather than skipped.
        info.name = info.ai_preset = info.lock_password = QStringLiteral("junk");
        info.space = 7;
        info.ai_privacy_shown = true;
        // Null, missing or oddly typed members must not make the call fail; they just read as
        // empty.
        ASSERT_TRUE(api_caller().get_user_info(info));
        // Compared one by one, so that a failure names the member that differs.
        EXPECT_EQ(info.name, row.expected.name);
        EXPECT_EQ(info.avatar, row.expected.avatar);
        EXPECT_EQ(info.gender, row.expected.gender);
        EXPECT_EQ(info.unionid, row.expected.unionid);
        EXPECT_EQ(info.apple_id, row.expected.apple_id);
        EXPECT_EQ(info.user_id, row.expected.user_id);
        EXPECT_EQ(info.email, row.expected.email);
        EXPECT_EQ(info.login_type, row.expected.login_type);
        EXPECT_EQ(info.space, row.expected.space);
        EXPECT_EQ(info.used_space, row.expected.used_space);
        EXPECT_EQ(info.lock_password, row.expected.lock_password);
        EXPECT_EQ(info.ai_privacy_shown, row.expected.ai_privacy_shown);
        EXPECT_EQ(info.mobile, row.expected.mobile);
        EXPECT_EQ(info.ai_preset, row.expected.ai_preset);
    }
}

// A name or picture that is absent must be left out of the upload, not sent empty, as the server
// could take an empty part for a new value.
TEST_F(AccountApiTest, ProfileUpdateSendsOnlyThePartsPresent)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("me.jpg"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // FF D8 are the bytes a JPEG starts with. They are not valid UTF-8, so a picture that passes
    // through a text conversion on its way arrives changed. The escape \xD8 ends at the "p", which
    // is not a hex digit.
    file.write("\xFF\xD8picture");
    // Closed before the first upload, because buffered bytes may not be in the file until then.
    file.close();

    struct Row {
        const char *name;
        QString username;
        QString avatar;
        // A vector, so the order counts as well: the picture comes before the name.
        std::vector<std::string> parts;
    };
    // In the last row the file does not exist. The call still succeeds and sends the name alone.
    const std::vector<Row> rows = {
        {"name only", QStringLiteral("Ann"), QString(), {"name"}},
        {"picture only", QString(), picture, {"avatar"}},
        {"both", QStringLiteral("Ann"), picture, {"avatar", "name"}},
        {"a picture that is not there", QStringLiteral("Ann"), dir.filePath(QStringLiteral("gone.jpg")), {"name"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        cloud.clear_requests();
        cloud.script_once("POST",
                          "/api/v1/user/update",
                          FakeCloud::envelope(200, "success", {{"name", "Stored"}, {"avatar", "https://a/b.jpg"}}));
        QString name = QStringLiteral("junk"), url = QStringLiteral("junk");
        ASSERT_TRUE(api_caller().update_username_and_avatar(row.username, row.avatar, name, url));
        // The results come from the server's answer and not from what was sent: "Ann" goes up and
        // "Stored" comes back, even in the row that sends no name.
        EXPECT_EQ(name, QStringLiteral("Stored"));
        EXPECT_EQ(url, QStringLiteral("https://a/b.jpg"));
        const auto requests = cloud.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Authorization"), bearer());
        std::vector<std::string> names;
        for (const FakeCloud::Part &part : requests[0].parts) {
            names.push_back(part.name);
            // These checks run just for parts that are there; whether the right ones are is
            // settled by comparing the names after the loop.
            if (part.name == "name") {
                EXPECT_EQ(part.content, "Ann");
            }
            if (part.name == "avatar") {
                EXPECT_EQ(part.content_type, "image/jpeg");
                EXPECT_EQ(part.content, "\xFF\xD8picture");
            }
        }
        EXPECT_EQ(names, row.parts);
    }

    // A success code without data is a failure here, since there is no stored name or address to
    // return, and the junk must still be cleared.
    cloud.script_once("POST", "/api/v1/user/update", FakeCloud::envelope(200));
    QString name = QStringLiteral("junk"), url = QStringLiteral("junk");
    EXPECT_FALSE(api_caller().update_username_and_avatar(QStringLiteral("Ann"), QString(), name, url));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(url.isEmpty());
}

// The connection is dropped before an answer comes. The call must report failure without a reason,
// as a flag such as invalid_code would blame the user for a network fault.
TEST_F(AccountApiTest, NetworkFailureSetsNoFlag)
{
    FakeCloud::Answer dropped;
    dropped.drop = true;
    cloud.script("POST", "/api/v1/mail/forget", dropped);
    EXPECT_EQ(forgot_password(true),
              (Outs{{"ok", "0"}, {"token", ""}, {"user_id", ""}, {"device_over", "0"}, {"invalid_code", "0"}}));
}

// The fake's own answers, unscripted: one account through its whole life.
TEST_F(AccountApiTest, FakeCloudServesTheAccountLife)
{
    // The steps build on one another, so those that later ones depend on are ASSERTs and end the
    // test at the first break.
    TkqAPICaller &api = api_caller();
    const QString email = QStringLiteral("new+one@x");
    // The flags are reused from call to call, each time in the place that call gives them, so
    // flag1 is a wrong code at one step and an unknown e-mail at another.
    bool not_exists = false, flag1 = true, flag2 = true, flag3 = true;
    ASSERT_TRUE(api.check_email(email, not_exists));
    EXPECT_TRUE(not_exists);

    ASSERT_TRUE(api.get_email_verification_code(email, false, flag1));
    const QString code = QString::fromStdString(cloud.mail_code(email.toStdString()));
    ASSERT_EQ(code.size(), 6);
    // One character too many makes the code wrong whatever digits were drawn. The failed try does
    // not use the code up: it is accepted next, and once more when registering.
    EXPECT_FALSE(api.email_verify_code(email, QStringLiteral("x") + code, flag1));
    EXPECT_TRUE(flag1);
    EXPECT_TRUE(api.email_verify_code(email, code, flag1));

    QString token, user_id;
    ASSERT_TRUE(api.register_email(email, code, QStringLiteral("pw 1"), token, user_id, flag1, flag2));
    EXPECT_FALSE(token.isEmpty());
    ASSERT_TRUE(api.check_email(email, not_exists));
    EXPECT_FALSE(not_exists);

    // A wrong password sets the second flag and an unknown e-mail, tried next, the first, so the
    // fake tells the two apart as the scripted cases do.
    EXPECT_FALSE(api.email_login(email, QStringLiteral("wrong"), token, user_id, flag1, flag2, flag3));
    EXPECT_TRUE(flag2);
    EXPECT_FALSE(
        api.email_login(QStringLiteral("nobody@x"), QStringLiteral("pw 1"), token, user_id, flag1, flag2, flag3));
    EXPECT_TRUE(flag1);
    ASSERT_TRUE(api.email_login(email, QStringLiteral("pw 1"), token, user_id, flag1, flag2, flag3));
    // From here on the calls must speak for the new account, and they take their token from the
    // user and not from the variables of this test.
    user.m_token = token;
    user.m_user_id = user_id;

    int64_t seconds = 0;
    ASSERT_TRUE(api.token_seconds_left(seconds));
    // 31104000 s are 360 days of 86400 s.
    EXPECT_GE(seconds, 31104000);

    TkqUserInfo info;
    ASSERT_TRUE(api.get_user_info(info));
    EXPECT_EQ(info.user_id, user_id);
    EXPECT_EQ(info.email, email);
    EXPECT_GT(info.space, 0);

    QString name, avatar_url;
    // No picture is given, so just the name changes; it is read back from the record further down.
    ASSERT_TRUE(api.update_username_and_avatar(QStringLiteral("Ann"), QString(), name, avatar_url));
    EXPECT_EQ(name, QStringLiteral("Ann"));

    // A first lock password goes alone; a second needs the hash of the first.
    ASSERT_TRUE(api.update_lock_password(QStringLiteral("lock 1"), flag1, flag2));
    // The user still has no hash stored, so the server sees a second password without proof of the
    // first and answers that one exists.
    EXPECT_FALSE(api.update_lock_password(QStringLiteral("lock 2"), flag1, flag2));
    EXPECT_TRUE(flag1);
    // A well-formed hash of some other text: now the old password is given but wrong, which sets
    // the second flag instead of the first.
    user.m_lock_md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(api.update_lock_password(QStringLiteral("lock 2"), flag1, flag2));
    EXPECT_TRUE(flag2);
    // The hash goes as lower-case hex, which is what toHex() yields, and is taken of the password
    // that is set at this moment.
    user.m_lock_md5 = QString::fromLatin1(QCryptographicHash::hash("lock 1", QCryptographicHash::Md5).toHex());
    ASSERT_TRUE(api.update_lock_password(QStringLiteral("lock 2"), flag1, flag2));
    ASSERT_TRUE(api.update_ai_privacy_shown());
    ASSERT_TRUE(api.get_user_info(info));
    EXPECT_EQ(info.name, QStringLiteral("Ann"));
    // Shows that the two refused tries changed nothing and the accepted one did.
    EXPECT_EQ(info.lock_password, QStringLiteral("lock 2"));
    EXPECT_TRUE(info.ai_privacy_shown);

    EXPECT_FALSE(api.change_password(QStringLiteral("wrong"), QStringLiteral("pw 2"), flag1));
    EXPECT_TRUE(flag1);
    ASSERT_TRUE(api.change_password(QStringLiteral("pw 1"), QStringLiteral("pw 2"), flag1));

    QString fresh;
    ASSERT_TRUE(api.refresh_token(fresh));
    // A refresh must hand out a different token; the check of its lifetime that follows proves
    // that the new one is accepted.
    EXPECT_NE(fresh, token);
    user.m_token = fresh;
    ASSERT_TRUE(api.token_seconds_left(seconds));

    // Forgotten password: a new code, then sign in with the new password.
    ASSERT_TRUE(api.get_email_verification_code(email, false, flag1));
    // Fetched again, because asking for another code may replace the one used for registering.
    const QString code2 = QString::fromStdString(cloud.mail_code(email.toStdString()));
    EXPECT_FALSE(
        api.forgot_password(email, QStringLiteral("bad"), QStringLiteral("pw 3"), false, token, user_id, flag1, flag2));
    EXPECT_TRUE(flag2);
    // With is_login true the reset also signs in, so a token has to come back; the refused try
    // before it used false.
    ASSERT_TRUE(api.forgot_password(email, code2, QStringLiteral("pw 3"), true, token, user_id, flag1, flag2));
    EXPECT_FALSE(token.isEmpty());
    // Overwrites token with that of another sign-in. The user still holds fresh, so there are now
    // two sessions to tell apart.
    ASSERT_TRUE(api.email_login(email, QStringLiteral("pw 3"), token, user_id, flag1, flag2, flag3));

    // Signing out one session leaves the other.
    ASSERT_TRUE(api.logout(token));
    EXPECT_TRUE(api.token_seconds_left(seconds));
    // The token just signed out is put in on purpose: the call must fail and post the message that
    // the token was refused.
    user.m_token = token;
    EXPECT_FALSE(api.token_seconds_left(seconds));
    // Exactly one for the whole life of the account, so the wrong passwords, codes and hashes
    // along the way were not taken for refused sessions.
    EXPECT_EQ(rejected_count(), 1);

    // Deleting needs a live session, so the user gets back the token that is still signed in.
    user.m_token = fresh;
    ASSERT_TRUE(api.delete_account());
    // The record is gone and the address counts as unregistered again, the state in which the test
    // began.
    EXPECT_TRUE(cloud.user_record(user_id).is_null());
    ASSERT_TRUE(api.check_email(email, not_exists));
    EXPECT_TRUE(not_exists);
}

} // namespace

} // namespace account_api_test
