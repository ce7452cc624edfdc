/*
 * Drives the WordPress client against a fake XML-RPC server and checks both sides: the results the
 * caller gets, and the requests the server logged. Blog ties a fake to a client pointed at it; a
 * test may script an answer per method, or for all with "*", and then call the client. Logged
 * bodies are read back through Python's XML-RPC reader, so the client's XML is judged by an
 * independent parser. Most calls return 0 for success, the blog's own fault code, or -1 when no
 * usable answer came, while the upload returns only true or false. The certificate file set for
 * tests is shared by all clients and has to be reset after use.
 */
#include "export/tests/xmlrpc_python.h"
#include "export/wordpress_api.h"
#include "testing/image_files.h"
#include "testing/test_certificates.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace wordpress_api_test {

using nlohmann::json;
using xmlrpc_python::python_loads;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The fake's blog with the client pointed at it; its credentials.
struct Blog {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // client and both credentials read from the fake. In reverse order, the client is destroyed
    // before its server.
    FakeXmlRpc fake;
    TkqWordPressAPI api;
    QString user = q(fake.username);
    QString pass = q(fake.password);

    explicit Blog(FakeXmlRpc::Transport transport = FakeXmlRpc::Transport::http) : fake(transport), api(q(fake.url()))
    {
    }
};

// Looks for the start of the fake's password, "s3cret-pa55", in the client's error text. Callers
// pass as extra any text the call gave back another way, such as the title, which carries the
// message when sign-in fails.
void expect_no_password(const TkqWordPressAPI &api, const QString &extra = QString())
{
    EXPECT_FALSE(api.error_text().contains("s3cret")) << api.error_text().toStdString();
    EXPECT_FALSE(extra.contains("s3cret")) << extra.toStdString();
}

TEST(WordPressAPI, AddressesAreNormalised)
{
    // Covers an address that already names the endpoint, which is not appended twice, and a scheme
    // in capitals, which is recognised and kept as typed. An explicit http stays http.
    const struct {
        const char *given;
        const char *endpoint;
    } cases[] = {
        // Without a scheme the credentials would travel in clear: https.
        {"host/blog", "https://host/blog/xmlrpc.php"},
        {"https://x/xmlrpc.php", "https://x/xmlrpc.php"},
        {"HTTPS://x/", "HTTPS://x/xmlrpc.php"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/xmlrpc.php"},
        {"  example.org/  ", "https://example.org/xmlrpc.php"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqWordPressAPI::normalize_url(c.given), c.endpoint) << c.given;
}

TEST(WordPressAPI, SignInReadsTheOptionsAndSendsTheExpectedRequest)
{
    Blog blog;
    // The quote, angle brackets and ampersand must survive escaping in the answer and come back
    // exactly as set.
    blog.fake.blog_title = "Ann's <Notes> & More";
    QString title;
    QString url;
    // Starts as the opposite of the expected value, so a true result can only come from the blog's
    // answer.
    bool comment_open = false;
    // A bare site address reaches the endpoint.
    TkqWordPressAPI api(q(blog.fake.site_url()).replace("/blog", ""));
    ASSERT_EQ(api.auth_user(blog.user, blog.pass, title, url, comment_open), 0) << api.error_text().toStdString();
    EXPECT_EQ(title, "Ann's <Notes> & More");
    EXPECT_EQ(url, q(blog.fake.site_url()));
    EXPECT_TRUE(comment_open);

    // The same client signs in again. The flag is true from the first call, so this shows that it
    // is overwritten and not just left alone.
    blog.fake.comment_status = "closed";
    ASSERT_EQ(api.auth_user(blog.user, blog.pass, title, url, comment_open), 0);
    EXPECT_FALSE(comment_open);

    const auto requests = blog.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/xmlrpc.php");
    // Header names are looked up in lower case, the form in which the fake's log holds them.
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Nivra/XMLRPC");
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/xml");
    EXPECT_EQ(requests[0].headers.at("pragma"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
    const json calls = python_loads(requests);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["method"], "wp.getOptions");
    EXPECT_EQ(calls[0]["params"],
              json::parse(R"([1, "ann", "s3cret-pa55", ["blog_title", "home_url", "default_comment_status"]])"));
}

TEST(WordPressAPI, FaultsGiveTheirCodeAndDecodedMessage)
{
    Blog blog;
    QString title;
    QString url;
    // Starts true so that the check below proves a failed sign-in resets it.
    bool comment_open = true;
    // The fault code is the return value and its message goes into title, the parameter that holds
    // the blog's name on success.
    EXPECT_EQ(blog.api.auth_user(blog.user, "wrong", title, url, comment_open), 403);
    EXPECT_EQ(title, "Incorrect username or password.");
    EXPECT_EQ(url, "");
    EXPECT_FALSE(comment_open);

    // A message the blog sent HTML-escaped is shown as typed.
    blog.fake.script(
        "*", FakeXmlRpc::reply(200, FakeXmlRpc::fault_body(-32700, "parse error &amp; &#039;not&#039; well formed")));
    EXPECT_EQ(blog.api.auth_user(blog.user, blog.pass, title, url, comment_open), -32700);
    EXPECT_EQ(title, "parse error & 'not' well formed");
    QStringList names;
    // The scripted fault stays in force for every method, so these calls show that each one passes
    // the blog's code on instead of turning it into -1.
    EXPECT_EQ(blog.api.get_categories(blog.user, blog.pass, names), -32700);
    int post_id = 0;
    EXPECT_EQ(blog.api.new_post(blog.user, blog.pass, "t", "c", "", false, false, "", "", post_id), -32700);
    QString media_id;
    int width = 0;
    int height = 0;
    // The upload returns a bool, so the fault code cannot be seen in its result.
    EXPECT_FALSE(blog.api.upload_image(blog.user, blog.pass, "/etc/hostname", "h.png", url, media_id, width, height));
}

TEST(WordPressAPI, UnreachableOrFailingSitesGiveMinusOne)
{
    // The fake lives only inside the inner block. Its address outlives it, which gives a
    // well-formed URL with no server behind it.
    std::string closed_url;
    {
        FakeXmlRpc gone;
        closed_url = gone.url();
    }
    TkqWordPressAPI api(q(closed_url));
    QString title = "old";
    QString url = "old";
    bool comment_open = true;
    EXPECT_EQ(api.auth_user("ann", "s3cret-pa55", title, url, comment_open), -1);
    EXPECT_FALSE(title.isEmpty());
    // On failure the title parameter and error_text() give the same message, so a caller may show
    // either.
    EXPECT_EQ(title, api.error_text());
    EXPECT_EQ(url, "");
    expect_no_password(api, title);
    QStringList names;
    EXPECT_EQ(api.get_tags("ann", "s3cret-pa55", names), -1);
    // An address that is none says so, in plain words, without a request.
    TkqWordPressAPI no_address(QStringLiteral("https://not a url"));
    EXPECT_EQ(no_address.auth_user("ann", "s3cret-pa55", title, url, comment_open), -1);
    // The message shows the address after normalisation, with the endpoint appended, and not just
    // what was typed.
    EXPECT_EQ(title, "The address is not an http or https address: https://not a url/xmlrpc.php");
    int post_id = 0;
    EXPECT_EQ(api.new_post("ann", "s3cret-pa55", "t", "c", "", false, false, "", "", post_id), -1);

    Blog blog;
    // Each row is a different way to fail after the server was reached: a bad HTTP status, a body
    // that is not XML, and valid XML whose value cannot be used as a post id.
    const struct {
        const char *what;
        FakeXmlRpc::Answer answer;
        const char *error;
    } cases[] = {
        {"HTTP error", FakeXmlRpc::reply(500, "<html>oops</html>"), "HTTP error 500"},
        {"not XML", FakeXmlRpc::reply(200, "<html><body>maintenance"), "no XML document"},
        {"post id not a number",
         FakeXmlRpc::reply(200,
                           "<methodResponse><params><param><value><string>abc</string></value></param>"
                           "</params></methodResponse>"),
         ""},
    };
    for (const auto &c : cases) {
        blog.fake.script("*", c.answer);
        EXPECT_EQ(blog.api.new_post(blog.user, blog.pass, "t", "c", "", false, false, "", "", post_id), -1) << c.what;
        // A failed post sets the id to -1, so a number left from an earlier call cannot pass for a
        // new post.
        EXPECT_EQ(post_id, -1) << c.what;
        EXPECT_TRUE(blog.api.error_text().contains(c.error)) << c.what << ": " << blog.api.error_text().toStdString();
        expect_no_password(blog.api);
    }
}

TEST(WordPressAPI, TermsAreReadByName)
{
    Blog blog;
    // The entry already present must survive: the client appends the names it reads, whereas the
    // account list's getters replace the content.
    QStringList categories{"kept"};
    QStringList tags;
    ASSERT_EQ(blog.api.get_categories(blog.user, blog.pass, categories), 0);
    EXPECT_EQ(categories, (QStringList{"kept", "News", "Diary & Notes"}));
    ASSERT_EQ(blog.api.get_tags(blog.user, blog.pass, tags), 0);
    EXPECT_EQ(tags, (QStringList{"qt", "c++"}));
    const json calls = python_loads(blog.fake.requests());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["method"], "wp.getTerms");
    EXPECT_EQ(calls[0]["params"], json::parse(R"([1, "ann", "s3cret-pa55", "category"])"));
    // Tags and categories use the same method, and only the taxonomy name in the last parameter
    // differs.
    EXPECT_EQ(calls[1]["params"][3], "post_tag");

    // An answer that is not a list of term structs.
    blog.fake.script("wp.getTerms",
                     FakeXmlRpc::reply(200,
                                       "<methodResponse><params><param><value><array><data><value><string>x"
                                       "</string></value></data></array></value></param></params></methodResponse>"));
    // The array is well formed but holds a plain string where a struct is expected. That counts as
    // an unusable answer, hence -1 and not an empty list.
    EXPECT_EQ(blog.api.get_categories(blog.user, blog.pass, categories), -1);
}

TEST(WordPressAPI, UploadSendsTheFileAndReadsTheMediaBack)
{
    Blog blog;
    QTemporaryDir dir;
    // The name on disk differs from the upload name on purpose. The server must see "Photo.PNG",
    // and the type image/png cannot have come from the ".bin" ending.
    const QString file = dir.filePath("source.bin");
    ASSERT_TRUE(test_images::write_png(file, test_images::half_transparent(3, 2)));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    QString url;
    QString media_id;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(blog.api.upload_image(blog.user, blog.pass, file, "Photo.PNG", url, media_id, width, height));
    EXPECT_EQ(url, q(blog.fake.site_url()) + "/wp-content/uploads/Photo.PNG");
    EXPECT_EQ(media_id, "101");
    // The picture is 3 by 2, with unequal sides so that swapped width and height would show.
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);

    const json calls = python_loads(blog.fake.requests());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], "wp.uploadFile");
    const json &st = calls[0]["params"][3];
    EXPECT_EQ(st["name"], "Photo.PNG");
    EXPECT_EQ(st["type"], "image/png");
    EXPECT_EQ(st["overwrite"], false);
    // Python decodes the value and the script encodes it again without line breaks, so this
    // compares the bytes but says nothing about how they were wrapped.
    EXPECT_EQ(st["bits"]["base64"], bytes.toBase64().toStdString());
    // Sent in lines of 76 characters.
    EXPECT_NE(blog.fake.requests()[0].body.find(bytes.toBase64().left(76).toStdString() + "\r\n"), std::string::npos)
        << blog.fake.requests()[0].body;

    // A fault or an unreadable file: false, nothing read.
    blog.fake.failing_uploads.insert("bad.png");
    // The outputs still hold the first upload's results, so a width of 0 afterwards shows that a
    // failed upload resets them.
    EXPECT_FALSE(blog.api.upload_image(blog.user, blog.pass, file, "bad.png", url, media_id, width, height));
    EXPECT_EQ(url, "");
    EXPECT_EQ(media_id, "");
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(blog.api.upload_image(
        blog.user, blog.pass, dir.filePath("missing.png"), "m.png", url, media_id, width, height));
}

TEST(WordPressAPI, NewPostMembersFollowTheArguments)
{
    // Each row pairs arguments with the exact struct the server must receive. The comparison is on
    // parsed JSON, so member order does not matter, but a missing or additional member fails. For
    // instance, the featured ids "abc" and "-1" yield no post_thumbnail, while "7" yields the
    // number 7. The category text ending in a line break yields two names and no empty third, and
    // "x\ny" shows that a bare line feed separates names too.
    const struct {
        const char *what;
        const char *title;
        bool draft;
        bool comment_open;
        const char *categories;
        const char *tags;
        const char *featured;
        const char *expected; // the struct as python reads it
    } cases[] = {
        {"plain",
         "A <b> & c",
         false,
         false,
         "",
         "",
         "",
         R"({"post_type": "post", "post_status": "publish", "post_title": "A &lt;b&gt; & c",
             "post_content": "<p>Body</p>"})"},
        {"draft, comments, categories only",
         "T",
         true,
         true,
         "News\r\nDiary & Notes\r\n",
         "",
         "abc",
         R"({"post_type": "post", "post_status": "draft", "post_title": "T", "post_content": "<p>Body</p>",
             "comment_status": "open", "terms_names": {"category": ["News", "Diary & Notes"]}})"},
        {"tags only, negative featured id",
         "T",
         false,
         false,
         "",
         "x\ny",
         "-1",
         R"({"post_type": "post", "post_status": "publish", "post_title": "T", "post_content": "<p>Body</p>",
             "terms_names": {"post_tag": ["x", "y"]}})"},
        {"both lists, featured image",
         "T",
         false,
         false,
         "News",
         "x",
         "7",
         R"({"post_type": "post", "post_status": "publish", "post_title": "T", "post_content": "<p>Body</p>",
             "terms_names": {"category": ["News"], "post_tag": ["x"]}, "post_thumbnail": 7})"},
    };
    // One client sends every row, so a member carried over from an earlier post would show up in
    // the comparison.
    Blog blog;
    // Read before the first post; the fake numbers posts upwards, so each row expects the next id.
    int expected_id = blog.fake.next_post_id;
    for (const auto &c : cases) {
        int post_id = -1;
        ASSERT_EQ(blog.api.new_post(blog.user,
                                    blog.pass,
                                    c.title,
                                    "<p>Body</p>",
                                    c.featured,
                                    c.draft,
                                    c.comment_open,
                                    c.categories,
                                    c.tags,
                                    post_id),
                  0)
            << c.what;
        EXPECT_EQ(post_id, expected_id++) << c.what;
    }
    const auto requests = blog.fake.requests();
    const json calls = python_loads(requests);
    ASSERT_EQ(calls.size(), std::size(cases));
    // Requests are logged in the order sent, so call i belongs to row i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(calls[i]["method"], "wp.newPost");
        EXPECT_EQ(calls[i]["params"][3], json::parse(cases[i].expected)) << cases[i].what;
    }
    // The title's "<" went out as "&lt;", itself escaped by the document.
    EXPECT_NE(requests[0].body.find("<string>A &amp;lt;b&amp;gt; &amp; c</string>"), std::string::npos)
        << requests[0].body;
}

// ---- the transfer's safety ----

TEST(WordPressAPI, HttpsNeedsATrustedCertificate)
{
    // No certificate file is set yet, so the fake's certificate cannot be verified.
    Blog blog(FakeXmlRpc::Transport::https);
    QString title;
    QString url;
    bool comment_open = false;
    EXPECT_EQ(blog.api.auth_user(blog.user, blog.pass, title, url, comment_open), -1);
    expect_no_password(blog.api, title);
    // An empty log means the connection ended before a request was sent, so the credentials never
    // left the client.
    EXPECT_TRUE(blog.fake.requests().empty());

    TkqWordPressAPI::set_test_ca_file(test_certificates().ca_file);
    // A failed EXPECT lets the test go on, so the reset below still runs. An ASSERT would return
    // early and leave the setting in place for the tests that follow.
    EXPECT_EQ(blog.api.auth_user(blog.user, blog.pass, title, url, comment_open), 0) << title.toStdString();
    TkqWordPressAPI::set_test_ca_file(QString());
}

TEST(WordPressAPI, RedirectsStayOnTheSameHostAndKeepThePost)
{
    // Many HTTP clients turn a POST into a GET after 301, 302 or 303, which would lose the call.
    // Equal bodies in both requests show that the POST is repeated under each status.
    for (int status : {301, 302, 303, 307, 308}) {
        // A new fake for every status keeps its log to the two requests of this one call.
        Blog blog;
        blog.fake.script("*", FakeXmlRpc::redirect(status, "/moved/xmlrpc.php", "/xmlrpc.php"));
        QStringList names;
        EXPECT_EQ(blog.api.get_tags(blog.user, blog.pass, names), 0) << status << blog.api.error_text().toStdString();
        const auto requests = blog.fake.requests();
        ASSERT_EQ(requests.size(), 2u) << status;
        EXPECT_EQ(requests[1].path, "/moved/xmlrpc.php");
        EXPECT_EQ(requests[1].body, requests[0].body);
    }

    // Another host name (that happens to reach the same server) is refused.
    Blog blog;
    // The host is compared by name, not by the machine it leads to: the same port under
    // "localhost" still counts as elsewhere.
    blog.fake.script("*",
                     FakeXmlRpc::redirect(
                         307, "http://localhost:" + std::to_string(blog.fake.port()) + "/xmlrpc.php", "/xmlrpc.php"));
    QStringList names;
    EXPECT_EQ(blog.api.get_tags(blog.user, blog.pass, names), -1);
    // One logged request shows that the redirect was refused before the credentials were sent a
    // second time.
    EXPECT_EQ(blog.fake.requests().size(), 1u);
    expect_no_password(blog.api);

    // A redirect loop ends.
    blog.fake.script("*", FakeXmlRpc::redirect(307, "/xmlrpc.php"));
    // Every answer points to the same path again, so the call can only return because the number
    // of redirects is bounded.
    EXPECT_EQ(blog.api.get_tags(blog.user, blog.pass, names), -1);
}

TEST(WordPressAPI, RedirectFromHttpsToHttpIsRefused)
{
    // Without this the first request would already fail on the certificate, and the redirect would
    // never be reached.
    TkqWordPressAPI::set_test_ca_file(test_certificates().ca_file);
    // The redirect's target. It really listens, so its empty log shows that the client did not go
    // there, and not that it could not.
    FakeXmlRpc plain;
    Blog blog(FakeXmlRpc::Transport::https);
    blog.fake.script("*", FakeXmlRpc::redirect(308, plain.url()));
    QStringList names;
    EXPECT_EQ(blog.api.get_categories(blog.user, blog.pass, names), -1);
    // The single request proves that the https part worked and that the failure came from the
    // redirect.
    EXPECT_EQ(blog.fake.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().empty());
    TkqWordPressAPI::set_test_ca_file(QString());
}

TEST(WordPressAPI, HostileAnswersAreRefused)
{
    Blog blog;
    QString title;
    QString url;
    bool comment_open = false;

    // Nested entities that would grow to gigabytes once expanded.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity is ten copies of the one before: lol1 holds 10 times "lol", lol2 holds 100, and
    // lol9 holds 10^9, about 3 GB of text from a document of well under a kilobyte.
    for (int i = 1; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><methodResponse><params><param><value><string>&lol9;</string></value></param></params>"
            "</methodResponse>";
    blog.fake.script("*", FakeXmlRpc::reply(200, bomb));
    EXPECT_EQ(blog.api.auth_user(blog.user, blog.pass, title, url, comment_open), -1);
    // The message names the declaration itself: the answer is rejected for having one, whatever
    // its entities would expand to.
    EXPECT_TRUE(title.contains("document type declaration")) << title.toStdString();

    // An endless answer stops at the size bound.
    FakeXmlRpc::Answer endless;
    endless.endless = true;
    blog.fake.script("*", endless);
    // The last argument is the size bound, 1024 * 1024 = 1048576. It lets the endless answer be
    // cut off quickly, and the message then says that the answer was larger than allowed.
    blog.api.set_limits(30, 60, 1024 * 1024);
    EXPECT_EQ(blog.api.auth_user(blog.user, blog.pass, title, url, comment_open), -1);
    EXPECT_TRUE(title.contains("larger than")) << title.toStdString();
    expect_no_password(blog.api, title);
}

TEST(WordPressAPI, SlowAnswersAreAwaitedUntilTheStallLimit)
{
    Blog blog;
    QStringList names;
    // A site that accepts the request and never answers.
    FakeXmlRpc::Answer stalled;
    stalled.delay_ms = 60000; // cut short when the fake stops
    blog.fake.script("wp.getTerms", stalled);
    // The second argument is the stall limit in seconds, as the message checked below shows. At 1
    // the test need not wait out the fake's delay.
    blog.api.set_limits(30, 1, 1024 * 1024);
    EXPECT_EQ(blog.api.get_categories(blog.user, blog.pass, names), -1);
    EXPECT_TRUE(blog.api.error_text().contains("sent nothing for 1 seconds")) << blog.api.error_text().toStdString();

    // A slow but living site is awaited under the default limits.
    FakeXmlRpc::Answer slow;
    // Longer than the one second allowed above, so this answer would have failed under that limit.
    slow.delay_ms = 1500;
    // After the delay the fake sends its regular answer, which is why the usual category names
    // arrive.
    slow.blog_answer = true;
    blog.fake.script("wp.getTerms", slow);
    // A new client is needed because limits belong to the instance, and blog.api still has the
    // short one.
    TkqWordPressAPI patient(q(blog.fake.url()));
    ASSERT_EQ(patient.get_categories(blog.user, blog.pass, names), 0) << patient.error_text().toStdString();
    // Names are appended, so exactly two entries also show that the stalled call added nothing.
    EXPECT_EQ(names, (QStringList{"News", "Diary & Notes"}));
}

} // namespace wordpress_api_test
