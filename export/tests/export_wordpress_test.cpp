/*
 * Runs whole WordPress exports against a fake XML-RPC server and checks the posts and uploads that
 * reach it. publish() makes an exporter with the fake's address and login, lets it send the text,
 * and hands it back so that its result and post address can be read. posts() then returns the
 * posts among the fake's recorded requests, in the order they were sent. The fake counts ids and
 * keeps requests for as long as one test lasts, so failures, replies and address overrides have to
 * be set before the publish() they are meant for.
 */
#include "export/export_wordpress.h"
#include "export/tests/export_fixtures.h"
#include "export/tests/xmlrpc_python.h"

namespace export_wordpress_test {

using nlohmann::json;
using xmlrpc_python::python_loads;

class WordPressExport : public ExportTest
{
protected:
    // Publishes the text; the writer afterwards.
    std::unique_ptr<TkqExportWordPress> publish(const QString &text, const QString &title, bool draft = false,
                                                const QString &featured = QString(),
                                                const QString &categories = QString())
    {
        auto writer = std::make_unique<TkqExportWordPress>(site(),
                                                           QString::fromStdString(m_fake.username),
                                                           QString::fromStdString(m_fake.password),
                                                           title,
                                                           categories,
                                                           featured,
                                                           true,
                                                           draft);
        writer->export_content(text, QString());
        return writer;
    }

    QString site() const { return QString::fromStdString(m_fake.site_url()).replace("/blog", ""); }

    // The wp.newPost calls as python reads them.
    json posts()
    {
        json found = json::array();
        for (const json &call : python_loads(m_fake.requests())) {
            // wp.newPost takes blog id, user name, password and then the post, so index 3 is the
            // struct with post_title, post_content and the rest.
            if (call["method"] == "wp.newPost")
                found.push_back(call["params"][3]);
        }
        return found;
    }

    FakeXmlRpc m_fake;
};

// A first line equal to the title is dropped, since the title is sent on its own in post_title.
// Marks such as # and ** do not count in the comparison. In the last row another heading comes
// first, so the later line My Title stays in the content.
TEST_F(WordPressExport, TitleLineIsLeftOutOnlyWhenItMatches)
{
    const struct {
        const char *text;
        const char *title;
        const char *content; // post_content
        const char *sent_title;
    } cases[] = {
        {"# My Title\nBody", "My Title", "<p>Body</p>", "My Title"},
        // Separators, empty lines and lone list marks come before the check.
        {"---\n\n*\n# My Title\nBody", "My Title", "<hr/><p>Body</p>", "My Title"},
        {"**My** Title\nBody", "My Title", "<p>Body</p>", "My Title"},
        // Compared as typed; sent HTML-escaped.
        {"## Tom & Jerry <3>\nBody", "Tom & Jerry <3>", "<p>Body</p>", "Tom &amp; Jerry &lt;3&gt;"},
        {"# Other words\nMy Title", "My Title", "<h1>Other words</h1><p>My Title</p>", "My Title"},
    };
    for (const auto &c : cases) {
        const auto writer = publish(c.text, c.title);
        EXPECT_TRUE(writer->post_succ()) << c.text;
    }
    const json sent = posts();
    // All cases go through one fake, so sent[i] belongs to cases[i]; the size is asserted first
    // because the loop indexes by it.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sent[i]["post_content"], cases[i].content) << cases[i].text;
        EXPECT_EQ(sent[i]["post_title"], cases[i].sent_title) << cases[i].text;
        EXPECT_EQ(sent[i]["comment_status"], "open");
    }
}

TEST_F(WordPressExport, PostAddressForDraftsAndPublishedPosts)
{
    const struct {
        const char *site;
        bool draft;
        const char *address;
    } cases[] = {
        {"https://x.example/blog", true, "https://x.example/blog/wp-admin/post.php?post=42&action=edit"},
        {"https://x.example/blog/", true, "https://x.example/blog/wp-admin/post.php?post=42&action=edit"},
        {"https://x.example/blog", false, "https://x.example/blog/?p=42"},
        {"https://x.example/blog/", false, "https://x.example/blog/?p=42"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqExportWordPress::post_address(c.site, 42, c.draft), c.address) << c.site;

    const auto draft = publish("Body", "T", true);
    ASSERT_TRUE(draft->post_succ());
    EXPECT_EQ(draft->post_url(), site() + "/wp-admin/post.php?post=42&action=edit");
    const auto published = publish("Body", "T", false);
    // The second export in this test makes a new post, and the fake counts on from 42 to 43.
    EXPECT_EQ(published->post_url(), site() + "/?p=43");
    EXPECT_EQ(posts()[0]["post_status"], "draft");
    EXPECT_EQ(posts()[1]["post_status"], "publish");
}

// The tags match in either case, even when the two of a pair differ, while a paragraph with an
// attribute is kept although it is empty.
TEST_F(WordPressExport, EmptyParagraphsAreNotSent)
{
    const struct {
        const char *html;
        const char *sent;
    } cases[] = {
        {"<p></p><p>a</p><P></P>", "<p>a</p>"},
        {"<p></P><h1>x</h1><P></p>", "<h1>x</h1>"},
        {"<p class=\"c\"></p>", "<p class=\"c\"></p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqExportWordPress::remove_empty_paragraphs(c.html), c.sent) << c.html;
}

TEST_F(WordPressExport, PicturesAreUploadedDuringTheWalk)
{
    const QString a = import_picture("a.png", test_images::half_transparent(3, 2));
    const QString b = import_picture("b.png", test_images::half_transparent(4, 5));
    const QString c = import_picture("c.png", test_images::half_transparent(2, 2));
    const QString cover = m_sources.filePath("cover.png");
    ASSERT_TRUE(test_images::write_png(cover, test_images::half_transparent(6, 4)));
    // The fake refuses by upload name. The picture c is placed in the text as broken.png, so the
    // middle one of the three fails and its neighbours do not.
    m_fake.failing_uploads.insert("broken.png");

    const auto writer = publish("# T\n" + image_named(a, "a.png") + "\nText\n" + image_named(c, "broken.png") + "\n" +
                                    image_named(b, "b.png"),
                                "T",
                                false,
                                cover,
                                "News\nDiary");
    ASSERT_TRUE(writer->post_succ());

    // Each picture names its own media id; the one that failed is left out
    // and leaves no empty paragraph behind.
    const QString base = QString::fromStdString(m_fake.site_url()) + "/wp-content/uploads/";
    const json sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // The refused upload takes no id: a.png gets 101, b.png 102 and the cover, sent last, 103.
    EXPECT_EQ(sent[0]["post_content"],
              ("<p><img class=\"alignnone size-full wp-image-101\" src=\"" + base +
               "a.png\"/></p><p>Text</p>"
               "<p><img class=\"alignnone size-full wp-image-102\" src=\"" +
               base + "b.png\"/></p>")
                  .toStdString());
    EXPECT_EQ(sent[0]["post_thumbnail"], 103);
    EXPECT_EQ(sent[0]["terms_names"], json::parse(R"({"category": ["News", "Diary"]})"));

    // Uploads first, in document order, then the featured image, then the post.
    std::vector<std::string> methods;
    for (const auto &request : m_fake.requests())
        methods.push_back(request.method_name);
    // Four upload calls for three stored files: requests() includes the refused one, uploads()
    // does not.
    EXPECT_EQ(
        methods,
        (std::vector<std::string>{"wp.uploadFile", "wp.uploadFile", "wp.uploadFile", "wp.uploadFile", "wp.newPost"}));
    const auto uploads = m_fake.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2].name, "cover.png");
    EXPECT_EQ(QByteArray::fromStdString(uploads[0].bytes), stored_bytes(a));
}

// Losing the featured image must not stop the post, which is then sent without the post_thumbnail
// key.
TEST_F(WordPressExport, FailedFeaturedImageGivesNoThumbnail)
{
    const QString cover = m_sources.filePath("cover.png");
    ASSERT_TRUE(test_images::write_png(cover, test_images::half_transparent(6, 4)));
    m_fake.failing_uploads.insert("cover.png");
    ASSERT_TRUE(publish("Body", "T", false, cover)->post_succ());
    // A featured image that does not exist is not even tried.
    ASSERT_TRUE(publish("Body", "T", false, m_sources.filePath("none.png"))->post_succ());
    const json sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].contains("post_thumbnail"));
    EXPECT_FALSE(sent[1].contains("post_thumbnail"));
    // The first export makes two requests, a refused upload and the post; the second makes just
    // the post.
    EXPECT_EQ(m_fake.requests().size(), 3u);
}

// The address in the upload reply goes into an img tag. A javascript: address drops the picture
// along with its paragraph; a quote in an https address is written as an entity, so it cannot end
// the src attribute.
TEST_F(WordPressExport, ServerAddressesAreCheckedBeforeTheyEnterThePost)
{
    const QString a = import_picture("a.png", test_images::half_transparent(3, 2));
    m_fake.upload_url_override = "javascript:alert(1)";
    publish("Body\n" + image_named(a, "a.png"), "T");
    m_fake.upload_url_override = "https://cdn.example/a\".png";
    publish("Body\n" + image_named(a, "a.png"), "T");
    const json sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["post_content"], "<p>Body</p>");
    // The first upload succeeded and used up id 101 although its address was turned down, so the
    // second post names 102.
    EXPECT_EQ(
        sent[1]["post_content"],
        "<p>Body</p><p><img class=\"alignnone size-full wp-image-102\" src=\"https://cdn.example/a&quot;.png\"/></p>");
}

TEST_F(WordPressExport, FailedPostLeavesNoAddress)
{
    // The fault comes with HTTP status 200, so the exporter has to read the reply's body to see
    // that the post failed.
    m_fake.script("wp.newPost", FakeXmlRpc::reply(200, FakeXmlRpc::fault_body(403, "Sorry, you are not allowed.")));
    const auto writer = publish("Body", "T");
    EXPECT_FALSE(writer->post_succ());
    EXPECT_EQ(writer->post_url(), "");
}

} // namespace export_wordpress_test
