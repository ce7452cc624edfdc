// The walk from pasted HTML to sheet text, and the checks that decide which
// picture sources are read.

#include "editor/html_import.h"

#include "core/paths.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "testing/local_http_server.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace html_import_test {

// Feeds pieces of HTML to html_import_to_sheet_text and compares the sheet text that comes back.
// Tests about text and marks call it through walk(); those about pictures use the HtmlImages
// fixture, which offers the same small PNG as files, from a local server and as data: URLs. The
// fixture's import_image callback records the bytes it is given, so a test sees both the markup
// written and what was actually imported. Server handlers run beside the test, and the slow one
// waits for a flag that is set when the test ends. This printer makes failed comparisons show
// strings as readable text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

QString walk(const QString &html, bool text_only = false, bool code_mode = false)
{
    TkqHtmlImportOptions o;
    o.text_only = text_only;
    o.code_mode = code_mode;
    o.show_image_size = "small";
    return html_import_to_sheet_text(html, o);
}

TEST(HtmlImport, BlocksMarksAndModes)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
        // Rows that leave out the two flags get the normal mode.
        bool text_only = false;
        bool code_mode = false;
    };
    // The line ends are part of each result: paragraphs are parted by an empty line, and a list at
    // the end adds no line break. A literal "++" gets a backslash because the sheet would read it
    // as a mark, while code mode leaves "**x**" as typed. In text-only mode a pre block has no
    // prefix on its first line, but the line after the break does.
    const Case cases[] = {
        {"two paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo\n"},
        {"no bold in a heading", "<h2>Title <b>x</b></h2>", "## Title x\n"},
        {"nested list items all get a marker",
         "<ul><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ul>",
         "- a\n\t- b\n\t- c\n- d"},
        {"ordered list", "<ol><li>a</li><li>b</li></ol>", "1. a\n2. b"},
        {"quote", "<blockquote><p>q</p></blockquote>", "> q\n\n"},
        {"code block", "<pre><code>a\nb\n</code></pre>", "`` a\n`` b\n\n"},
        {"inline marks", "<p><em>e</em> <s>s</s> <code>c</code></p>", "*e* ~~s~~ `c`\n"},
        {"own marks escaped", "<p>a ++b++</p>", "a \\++b\\++\n"},
        {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
        {"head, style and script skipped",
         "<head><title>t</title><style>p{}</style></head><p>x</p><script>y</script>",
         "x\n"},
        {"text only: no marks, links or images",
         "<h1>H</h1><p><b>b</b> <a href=\"https://x.org\">l</a> <code>c</code><img "
         "src=\"data:image/png;base64,AA==\"></p>",
         "H\n\nb l c\n",
         true},
        {"text only keeps the code prefix after a pre line break",
         "<pre><code>a\n<span>b</span></code></pre>",
         "a\n`` b\n",
         true},
        {"code mode: literal, no marks", "<p><b>**x**</b> <i>y</i></p>", "**x** y\n", false, true},
        {"an address that is its own text stays text", "<a href=\"https://x.org\">https://x.org</a>", "https://x.org"},
        {"broken markup gives nothing", "no tags", ""},
        // Source line breaks and runs of blanks are layout of the source.
        {"line breaks inside a paragraph are blanks",
         "<p>one\ntwo\r\n   three\t<b>four\nfive</b></p>\n<p>next</p>",
         "one two three **four five**\n\nnext\n"},
        {"a heading over two source lines", "<h2>A\nB</h2>", "## A B\n"},
        {"source layout at a line's start is no blank",
         "<p>\n  text\n</p>\n<ul>\n  <li>\n    a\n  </li>\n</ul>\n<h1>\n T</h1>",
         "text\n\n- a\n\n# T\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.html, c.text_only, c.code_mode), c.expected);
    }
    // The expected text is built with link_markup, so these checks don't depend on how a link is
    // spelled in the sheet.
    EXPECT_EQ(walk("<a href=\"https://x.org\" title=\"T\">l</a>"), link_markup("l", "https://x.org", "T"));
    // Code inside a link is the link's text; what follows keeps its blank
    // and is no code.
    EXPECT_EQ(walk("<p><a href=\"u\"><code>X</code></a> word and more</p>"),
              link_markup("X", "u", "") + " word and more\n");
}

TEST(HtmlImport, TablesWithHeaders)
{
    // The corner is an ordinary empty cell and loose text stands between the rows; neither may
    // change the table's shape or its header.
    const QString out = walk("<p>x</p><table><tr><td></td><th>h1</th><th>h2</th></tr>between"
                             "<tr><td>a</td><td>b</td><td>c</td></tr></table>");
    ASSERT_TRUE(out.startsWith("x\n\n" + TABLE_PREFIX)) << out.toStdString();
    ASSERT_TRUE(out.endsWith("]\n"));
    // Cuts out the table's inner text. Three characters ("x" and two line breaks) and the prefix
    // come before it, two ("]" and a line break) after it, hence the 5 taken off the length along
    // with the prefix. The two checks above make sure these are really there.
    const TkqTable t(out.mid(3 + TABLE_PREFIX.size(), out.size() - 5 - TABLE_PREFIX.size()));
    // A first row of header cells counts as a row header even though its first cell is a plain td.
    EXPECT_TRUE(t.has_row_header());
    EXPECT_FALSE(t.has_col_header());
    ASSERT_EQ(t.row_count(), 2);
    ASSERT_EQ(t.col_count(), 3);
    EXPECT_EQ(t.get_cell(0, 1), "h1");
    EXPECT_EQ(t.get_cell(1, 2), "c");
}

TEST(HtmlImport, FootnoteSectionsBecomeObjectsAtTheReferences)
{
    // The first note ends in a link back to its reference, which must not become part of the note.
    // Reference 9 has no note and stays as the plain text "9". The section itself leaves no rule
    // or list behind.
    const QString html =
        "<p>A<sup><a href=\"#fn1\" id=\"fnref1\">1</a></sup> B<sup><a href=\"#fn2\">2</a></sup>"
        " C<sup><a href=\"#fn9\">9</a></sup></p>"
        "<section class=\"footnotes\"><hr><ol><li id=\"fn1\"><p>First <a href=\"#fnref1\">\u21A9</a></p></li>"
        "<li id=\"fn2\"><p>Second</p></li></ol></section>";
    EXPECT_EQ(walk(html), "A" + footnote_markup("First") + " B" + footnote_markup("Second") + " C9\n\n");
}

// Picture sources: which are read, and which are refused.
class HtmlImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Encoded once and used for files, server answers and data: sources alike, so comparing
        // with these bytes shows that a picture arrived unchanged.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        write(dir.filePath("base/pic.png"), png);
        // Lies one level above the base folder and really exists, so a refusal of "../secret.png"
        // cannot be put down to a missing file.
        write(dir.filePath("secret.png"), png);
        write(dir.filePath("base/notes.txt"), "not a picture");
        server.server().Get("/p.png", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        // A real picture followed by 5000 more bytes, which puts it over the 4000 allowed below;
        // its size is the only thing against it.
        server.server().Get("/big.png", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(png.constData(), size_t(png.size())) + std::string(5000, 'x'), "image/png");
        });
        // Claims to be a PNG by both name and content type, so only its content can give it away.
        server.server().Get("/page.png", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>not a picture</html>", "image/png");
        });
        // Answers only when the test ends.
        server.server().Get("/slow.png", [this](const httplib::Request &, httplib::Response &res) {
            // Counted before the wait, so a request shows up even if the importer gives up on the
            // answer.
            ++slow_requests;
            // Ends after 3000 waits of 10 ms, about 30 seconds, even if the flag is never set.
            for (int i = 0; i < 3000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        server.start();
        options.show_image_size = "small";
        // Has to stay above the size of the little PNG and below the 5000 bytes added to the big
        // one.
        options.max_image_bytes = 4000;
        options.download_timeout_seconds = 10;
        // Reads the file within the call, so nothing later depends on its still being there. It
        // accepts whatever it is given, so a picture missing from a result was refused before this
        // point. The fixed key and name let the tests write down the expected markup in advance.
        options.import_image = [this](const QString &file, QString &key, QString &name, int &w, int &h) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            contents << f.readAll();
            key = "0123456789abcdef0123456789abcdef.png";
            name = "p.png";
            w = 3;
            h = 2;
            return true;
        };
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // ASSERT_TRUE may only be used in a function returning void; on failure it leaves this
        // function, not the test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString img(const QString &src) { return html_import_to_sheet_text("<p><img src=\"" + src + "\"></p>", options); }
    QString url(const char *path) { return QString::fromStdString(server.url(path)); }

    // Lets a waiting slow handler finish before the fixture's members are destroyed.
    void TearDown() override { released = true; }

    QTemporaryDir dir;
    QByteArray png;
    std::atomic<int> slow_requests{0};
    std::atomic<bool> released{false};
    // Declared after png, slow_requests and released, and so destroyed before them: its handlers
    // use all three.
    LocalHttpServer server;
    TkqHtmlImportOptions options;
    QList<QByteArray> contents;
};

TEST_F(HtmlImages, OnlyPictureSourcesThatPassTheChecksAreImported)
{
    const QString object = image_markup("0123456789abcdef0123456789abcdef.png", "p.png", 3, 2, "small") + "\n";
    struct Case {
        const char *name;
        QString src;
        bool base;
        bool taken;
    };
    // The flag base says whether a base folder is set, taken whether the picture must be imported.
    // The same secret.png is accepted as a file URL but refused as an absolute path or through
    // "..", because those count as relative sources and must stay inside the base folder.
    const Case cases[] = {
        {"data: PNG", "data:image/png;base64," + QString::fromLatin1(png.toBase64()), false, true},
        {"data: that is no picture",
         "data:image/png;base64," + QString::fromLatin1(QByteArray("hello").toBase64()),
         false,
         false},
        {"file URL of a picture", QUrl::fromLocalFile(dir.filePath("secret.png")).toString(), false, true},
        {"file URL of a text file", QUrl::fromLocalFile(dir.filePath("base/notes.txt")).toString(), false, false},
        {"file URL of a folder", QUrl::fromLocalFile(dir.filePath("base")).toString(), false, false},
        {"file URL that is not there", QUrl::fromLocalFile(dir.filePath("gone.png")).toString(), false, false},
        {"relative without a base folder", "pic.png", false, false},
        {"relative inside the base folder", "pic.png", true, true},
        {"relative leaving the base folder", "../secret.png", true, false},
        {"absolute path as a relative source", dir.filePath("secret.png"), true, false},
        {"http picture", url("/p.png"), false, true},
        {"http over the size cap", url("/big.png"), false, false},
        {"http page named like a picture", url("/page.png"), false, false},
        {"http that is not there", url("/missing.png"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        contents.clear();
        options.base_folder = c.base ? dir.filePath("base") : QString();
        const QString out = img(c.src);
        // A refused picture leaves only the line end of its paragraph.
        EXPECT_EQ(out, c.taken ? object : QStringLiteral("\n"));
        EXPECT_EQ(contents.size(), c.taken ? 1 : 0);
        if (c.taken && !contents.isEmpty()) {
            EXPECT_EQ(contents[0], png);
        }
    }
    // The file URL's showing size is kept when it is one of ours.
    options.base_folder = dir.filePath("base");
    const QString src = QUrl::fromLocalFile(dir.filePath("base/pic.png")).toString();
    EXPECT_TRUE(
        html_import_to_sheet_text("<img src=\"" + src + "\" showingsize=\"large\">", options).contains("?large]"));
    // A size holding "]" would close the picture's markup too early, so an unknown value gives way
    // to the size in the options.
    EXPECT_TRUE(
        html_import_to_sheet_text("<img src=\"" + src + "\" showingsize=\"x]y\">", options).contains("?small]"));
}

TEST_F(HtmlImages, APasteTakesABoundedNumberOfPicturesAndDownloadsShareOneTimeBudget)
{
    // The data: sources need no server, so the limit on their number is the only one at work here:
    // of 60 pictures, 50 are imported and the text holds 50 objects.
    const QString data = "<img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\">";
    const QString out = html_import_to_sheet_text("<p>" + data.repeated(60) + "</p>", options);
    EXPECT_EQ(contents.size(), 50);
    EXPECT_EQ(out.count("![img:"), 50);

    // The downloads of one paste share the time one download may take: the
    // first that takes it all leaves none for the rest.
    contents.clear();
    // The slow answer takes longer than these two seconds. If each download had two seconds of its
    // own, the server would count three requests instead of one.
    options.download_timeout_seconds = 2;
    const QString slow = "<img src=\"" + url("/slow.png") + "\">";
    html_import_to_sheet_text("<p>" + slow.repeated(3) + "</p>", options);
    EXPECT_EQ(slow_requests.load(), 1);
    EXPECT_TRUE(contents.isEmpty());
}

TEST_F(HtmlImages, DownloadsLeaveNoTemporaryFilesBehind)
{
    // A temporary folder of this test's own: other programs come and go in
    // the shared one.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    // Keeps the value of TMPDIR from before the change and puts it back on leaving the test, also
    // when an ASSERT ends it early. Being declared after the folder, it is destroyed first, so the
    // variable no longer names the folder when that is removed. An empty value is treated as
    // unset.
    struct SharedTemp {
        QByteArray value = qgetenv("TMPDIR");
        ~SharedTemp()
        {
            if (value.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", value);
        }
    } shared;
    qputenv("TMPDIR", own.path().toLocal8Bit());
    // Without this an empty folder would prove nothing, as the importer might be writing
    // elsewhere.
    ASSERT_EQ(temp_folder(), own.path() + u'/');
    // One download that is taken, one that is refused after it arrives, and one data: picture,
    // since each may need a file on its way.
    img(url("/p.png"));
    img(url("/page.png"));
    img("data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    const QStringList left = QDir(own.path()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

} // namespace html_import_test
