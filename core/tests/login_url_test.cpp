/*
 * Checks how parse_login_url takes a sign-in link apart into a token, a user id and a device-over
 * flag. One table runs links through it and compares the return value and the outputs. The outputs
 * follow two rules: the two strings are overwritten on each call, while the flag can be raised but
 * is not lowered. The second test covers that flag rule by starting with it raised.
 */
#include "core/login_url.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace login_url_test {

namespace {

TEST(ParseLoginUrl, Cases)
{
    // On a false result the expected strings are empty even if one key was present, so a caller
    // never gets half a sign-in.
    const struct {
        const char *url;
        bool result;
        const char *token, *user_id;
        bool device_over;
    } cases[] = {
        {"nivra://login/?token=abc&userId=42", true, "abc", "42", false},
        {"nivraalpha://login/?userId=42&token=abc", true, "abc", "42", false},
        {"nivra://login?token=abc&userId=42#frag", true, "abc", "42", false},
        // "+" reads as a space; nothing is percent-decoded.
        {"nivra://login/?token=a+b%2Bc&userId=x%20y", true, "a b%2Bc", "x%20y", false},
        // A later item replaces an earlier one, also by an empty value.
        {"nivra://login/?token=one&userId=42&token=two", true, "two", "42", false},
        {"nivra://login/?token=one&userId=42&token=", false, "", "", false},
        // Missing keys.
        {"nivra://login/?token=abc", false, "", "", false},
        {"nivra://login/?userId=42", false, "", "", false},
        {"nivra://login/", false, "", "", false},
        // Keys and host compare with case; "&" is the only separator.
        {"nivra://login/?Token=abc&userid=42", false, "", "", false},
        {"nivra://Login/?token=abc&userId=42", false, "", "", false},
        {"nivra://login/?token=abc;userId=42", false, "", "", false},
        {"nivra://document/?token=abc&userId=42", false, "", "", false},
        {"login?token=abc&userId=42", false, "", "", false},
        {"nivra://login.example/?token=abc&userId=42", false, "", "", false},
        {"nivra://login/?&&token=abc&&userId=42&", true, "abc", "42", false},
        // The device-limit flag, also without a sign-in.
        {"nivra://login/?deviceOver=true", false, "", "", true},
        {"nivra://login/?deviceOver=1&token=abc&userId=42", true, "abc", "42", true},
        {"nivra://login/?deviceOver=TRUE", false, "", "", false},
        {"nivra://login/?deviceOver=yes", false, "", "", false},
        {"nivra://other/?deviceOver=1", false, "", "", false},
    };
    for (const auto &c : cases) {
        // Starting from "stale" proves that a failed parse empties both strings; empty starting
        // values would hide a parser that left them alone.
        QString token = "stale", user_id = "stale";
        bool device_over = false;
        EXPECT_EQ(parse_login_url(QString::fromUtf8(c.url), token, user_id, device_over), c.result) << c.url;
        EXPECT_EQ(token, QString::fromUtf8(c.token)) << c.url;
        EXPECT_EQ(user_id, QString::fromUtf8(c.user_id)) << c.url;
        EXPECT_EQ(device_over, c.device_over) << c.url;
    }
}

TEST(ParseLoginUrl, NeverClearsTheDeviceOverFlag)
{
    QString token, user_id;
    bool device_over = true;
    // deviceOver=0 reads as not set, and the flag raised beforehand survives a successful sign-in.
    EXPECT_TRUE(parse_login_url("nivra://login/?token=a&userId=b&deviceOver=0", token, user_id, device_over));
    EXPECT_TRUE(device_over);
    // A link with another host fails and leaves the flag as it was, too.
    EXPECT_FALSE(parse_login_url("nivra://elsewhere/", token, user_id, device_over));
    EXPECT_TRUE(device_over);
}

} // namespace

} // namespace login_url_test
