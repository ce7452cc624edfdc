/*
 * Checks the form encoding of request values and the rules for which addresses the client may
 * contact. Each test walks a table of inputs and expected results, printing the input or expected
 * text on a failure. The functions are called directly, with no server or shared state.
 */
#include "sync/api_caller_engine.h"
#include "sync/cloud_urls.h"

#include <gtest/gtest.h>
#include <cstring>

// Its own namespace: the tests of a folder share translation units.
namespace cloud_urls_test {

// Letters, digits and a few marks stay as they are, a space becomes a plus, and the rest is
// escaped byte by byte from UTF-8.
TEST(FormEncode, KeepsEscapesAndPlusesAsTheServerReadsThem)
{
    const struct {
        const char16_t *in;
        const char *out;
    } cases[] = {
        {u"[", "%5B"},
        {u",", "%2C"},
        {u"a b", "a+b"},
        {u"me@host", "me@host"},
        {u"!$'()*-._", "!$'()*-._"},
        {u"+", "%2B"},
        {u"~", "%7E"},
        {u"/", "%2F"},
        {u"=&%", "%3D%26%25"},
        {u"é", "%C3%A9"},
        {u"中", "%E4%B8%AD"},
        {u"😀", "%F0%9F%98%80"},
        {u"Az09", "Az09"},
        {u"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(form_encode(QString::fromUtf16(c.in)), QString::fromLatin1(c.out)) << c.out;
        // The size function must agree with the real encoding: "中" is three UTF-8 bytes, so it
        // counts as nine characters.
        EXPECT_EQ(form_encoded_size(QString::fromUtf16(c.in)), qsizetype(std::strlen(c.out))) << c.out;
    }
}

TEST(CloudUrls, PlainHttpOnlyOnLoopbackAndRedirectsOnlyToSafePlaces)
{
    // 127.0.0.1.example.com merely begins like a loopback address, and a user name in the address
    // is refused even over https.
    const struct {
        const char *url;
        bool allowed;
    } starts[] = {
        {"https://api.example.com/api/v1/x", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://127.5.6.7/api", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:80/x", true},
        {"http://api.example.com/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@api.example.com/", false},
        {"not a url", false},
    };
    for (const auto &c : starts)
        EXPECT_EQ(cloud_url_allowed(QString::fromLatin1(c.url)), c.allowed) << c.url;

    // Plain http is accepted as a target when both ends are on loopback; a remote https start may
    // not lead to loopback http.
    const struct {
        const char *from;
        const char *to;
        bool allowed;
    } redirects[] = {
        {"https://a.example.com/x", "https://b.example.com/y", true},
        {"https://a.example.com/x", "http://a.example.com/y", false},
        {"https://a.example.com/x", "http://127.0.0.1/y", false},
        {"http://127.0.0.1:1/x", "http://127.0.0.1:2/y", true},
        {"http://127.0.0.1:1/x", "https://b.example.com/y", true},
        {"http://127.0.0.1:1/x", "http://b.example.com/y", false},
        {"https://127.0.0.1:1/x", "http://localhost:2/y", true},
        {"http://127.0.0.1:1/x", "file:///etc/passwd", false},
    };
    for (const auto &c : redirects)
        EXPECT_EQ(cloud_redirect_allowed(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.allowed)
            << c.from << " -> " << c.to;

    // Host names ignore case, and 443 is the port https implies; a different port or scheme makes
    // another origin.
    EXPECT_TRUE(same_origin("https://a.example.com/x", "https://A.example.com:443/y"));
    EXPECT_FALSE(same_origin("http://127.0.0.1:1/x", "http://127.0.0.1:2/x"));
    EXPECT_FALSE(same_origin("http://127.0.0.1/x", "https://127.0.0.1/x"));
}

} // namespace cloud_urls_test
