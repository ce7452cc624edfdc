// The small editor's clipboard: the text of pasted HTML, the choice among
// the formats of a paste, copies of text and objects, cut and drops.

#include "tiny_editor_fixture.h"

#include "core/clipboard.h"
#include "library/database.h"
#include "library/sheet_text.h"
#include "library/sheet_text_styles.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <functional>

namespace tiny_editor_clipboard_test {

// An owner that stores pasted pictures under a fixed key.
class PastingOwner : public TinyOwner
{
public:
    // The out-parameters come as width, key, height, so the key sits between the two sizes. An
    // empty store_key plays an owner that refuses to store: the key goes back empty and both sizes
    // are 0, though the picture is still noted in saved.
    void save_pasted_image(const QImage &picture, int &w, QString &key, int &h) override
    {
        saved << picture;
        key = store_key;
        w = key.isEmpty() ? 0 : picture.width();
        h = key.isEmpty() ? 0 : picture.height();
    }
    QList<QImage> saved;
    // Tests clear this to play the refusing owner. The letter k matters, since the markup check in
    // the flattening test looks for 32 of them.
    QString store_key = tiny_key(QLatin1Char('k'));
};

// Tests that need an editor or the clipboard use this fixture. The HTML conversion tests above its
// first use call free functions and do without it.
class TinyClipboardTest : public TinyEditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the editor used on the next line belongs to
        // it. From then on the owner calls go to paster.
        TinyEditorTest::SetUp();
        editor->set_delegate(&paster);
    }
    void TearDown() override
    {
        TinyEditorTest::TearDown();
        // The copy writers read settings from the library database; it must
        // not outlive the test that opened it.
        free_db();
    }
    QString clip_own() const { return clipboard_own_text(QGuiApplication::clipboard()->mimeData()); }
    QString clip_text() const { return QGuiApplication::clipboard()->mimeData()->text(); }
    QString clip_html() const { return QGuiApplication::clipboard()->mimeData()->html(); }
    // Finds the nth object of type T, counting from 0 in document order, or gives nullptr when
    // there are too few. nth drops only when the cast succeeds, because && stops before it
    // otherwise. With link, image, link and nth = 1 for links, the first link lowers nth to 0, the
    // image leaves it alone and the second link is returned.
    template <class T>
    T *object(int nth = 0) const
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (auto *c = qobject_cast<T *>(doc.item_control(i)); c && nth-- == 0)
                return c;
        return nullptr;
    }

    PastingOwner paster;
};

// The own format as the program writes it: UTF-16 and one zero unit.
void set_own(QMimeData &mime, const QString &text)
{
    // The size is doubled because a UTF-16 unit takes two bytes: "ab" gives 4 bytes, and the zero
    // unit below makes 6. An empty text still gives 2 bytes, so the format is present but holds
    // nothing, which one of the paste cases relies on.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    mime.setData(kOwnClipboardFormat, bytes);
}

// One opaque red pixel at the top left, the other eleven fully transparent. The format must carry
// alpha, or flattening would have nothing to do. The result is an image; png_bytes does the
// encoding.
QImage half_transparent_png()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    return image;
}

// The buffer writes straight into bytes, which must therefore outlive it. PNG is lossless and
// keeps alpha, so tests can compare exact pixel colours after the round trip.
QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pins the breaks between blocks: headings, paragraphs, quotes and sections are set apart by one
// empty line, while div and li elements get a single line break. No break is left at the start or
// the end, and several empty blocks in a row still give one empty line.
TEST(TinyHtmlToText, BlocksListsAndSkippedParts)
{
    struct Case {
        const char *name;
        QString html;
        QString want;
    };
    // A string without tags counts as no HTML and gives an empty result, not its own words. Inline
    // marks such as bold or code vanish without leaving ** or backticks behind.
    const Case cases[] = {
        {"heading then paragraph", QStringLiteral("<h1>Title</h1><p>Body</p>"), QStringLiteral("Title\n\nBody")},
        {"heading levels and quote",
         QStringLiteral("<h3>A</h3><blockquote><p>q</p></blockquote>after"),
         QStringLiteral("A\n\nq\n\nafter")},
        {"paragraphs", QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("a\n\nb")},
        {"divs", QStringLiteral("<div>a</div><div>b</div>"), QStringLiteral("a\nb")},
        {"sections", QStringLiteral("<section>a</section><section>b</section>"), QStringLiteral("a\n\nb")},
        {"at most one empty line", QStringLiteral("<p>a</p><br><br><br/><p></p><p>b</p>"), QStringLiteral("a\n\nb")},
        {"lists without prefixes",
         QStringLiteral("<ul><li>one</li><li><b>two</b></li></ul><ol><li>x</li><li>y</li></ol>"),
         QStringLiteral("one\ntwo\nx\ny")},
        {"no marks",
         QStringLiteral("<p>a <b>bold</b> and <i>it</i> <code>c</code></p>"),
         QStringLiteral("a bold and it c")},
        {"head, script and style skipped",
         QStringLiteral("<html><head><title>T</title><style>p{color:red}</style></head><body><p>x</p>"
                        "<script>alert(1)</script></body></html>"),
         QStringLiteral("x")},
        {"word list numbers skipped",
         QStringLiteral("<p class=MsoListParagraph><span style='mso-list:Ignore'>1.&nbsp;&nbsp;</span>First</p>"),
         QStringLiteral("First")},
        {"entities",
         QStringLiteral("<p>a &amp; b &lt;c&gt; &quot;d&quot; &#20013;</p>"),
         QStringLiteral("a & b <c> \"d\" \u4e2d")},
        {"unclosed tags", QStringLiteral("<p>unclosed <b>bold"), QStringLiteral("unclosed bold")},
        {"link text", QStringLiteral("<a href=\"http://x.com\" title=\"t\">site</a>"), QStringLiteral("site")},
        {"control characters",
         QStringLiteral("<p>a\x01"
                        "b</p>"),
         QStringLiteral("ab")},
        {"no tags at all", QStringLiteral("plain words"), QString()},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tiny_editor_html_to_text(c.html), c.want);
    }
}

// Only the absence of tag text is checked, so the exact words that come back from broken markup
// are left open. The run of 5000 opening brackets makes a conversion that rescans or recurses for
// each of them show up as slow or failing.
TEST(TinyHtmlToText, BrokenMarkupGivesTextOrNothing)
{
    // Whatever the markup, the conversion ends and gives no tag text back.
    const QString broken[] = {QStringLiteral("<p>a</p><"),
                              QStringLiteral("<<<>>>"),
                              QStringLiteral("<p x='>y</p>"),
                              QStringLiteral("<!-- open comment <p>z"),
                              QStringLiteral("<script>never closed"),
                              QString(5000, QLatin1Char('<')) + QStringLiteral("<b>ok</b>")};
    for (const QString &html : broken) {
        SCOPED_TRACE(html.left(40).toStdString());
        const QString text = tiny_editor_html_to_text(html);
        EXPECT_FALSE(text.contains(QLatin1String("<p")));
        EXPECT_FALSE(text.contains(QLatin1String("<b>")));
    }
}

// A lone picture means exactly one img tag and no visible text beside it. Line breaks, tabs and
// no-break spaces, written as a name or as a number, do not count as text, and the tag may be in
// capitals with an unquoted source. Two pictures or a caption make the answer false.
TEST(TinyHtmlToText, LonePicture)
{
    struct Case {
        QString html;
        bool lone;
    };
    const Case cases[] = {
        {QStringLiteral("<img src=\"a.png\">"), true},
        {QStringLiteral("<html><body>\r\n<p><IMG src=a>&nbsp;&#160;\t</p></body></html>"), true},
        {QStringLiteral("<img src=a><img src=b>"), false},
        {QStringLiteral("<p>caption<img src=a></p>"), false},
        {QStringLiteral("<p>no picture</p>"), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(tiny_editor_lone_picture(c.html), c.lone);
    }
}

// Each row offers one or more formats at once and checks which of them wins. The rows show file
// lists ahead of text, the own format ahead of text and HTML, HTML with words ahead of a picture,
// and a picture taken when RTF or the own format yields nothing.
TEST_F(TinyClipboardTest, PasteChoosesAmongTheFormats)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file must really be on disk, because the paste is expected to hand over existing files
    // alone. The inner block closes it before any row runs.
    const QString existing = dir.filePath(QStringLiteral("note.txt"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QImage picture = tiny_picture(6, 5);
    // The markup goes on with a file name that is new for each paste, so the picture rows can
    // compare no further than the question mark. That is what the prefix flag is for.
    const QString stored_image = QStringLiteral("![img:") + paster.store_key + QLatin1Char('?');
    const QString link = link_markup(QStringLiteral("t"), QStringLiteral("http://x.com"), QString());

    struct Case {
        const char *name;
        // The function is run later, inside the loop, and the rows capture by reference. The
        // directory, the picture and the link therefore have to be declared before the table and
        // live as long as it.
        std::function<void(QMimeData &)> fill;
        QString want; // the content after the paste
        bool prefix;  // want is only the content's start
        int stored;   // pictures handed to the owner
        QStringList dropped;
    };
    const Case cases[] = {
        {"file list: existing files only",
         [&](QMimeData &m) {
             // One file that exists, one local path that does not and one web address: the owner
             // gets just the first. The text set beside them must not reach the document, hence
             // the empty content.
             m.setUrls({QUrl::fromLocalFile(existing),
                        QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))),
                        QUrl(QStringLiteral("https://x.com/a.txt"))});
             m.setText(QStringLiteral("text too"));
         },
         QString(),
         false,
         0,
         {existing}},
        {"own format unescaped, before the other formats",
         [&](QMimeData &m) {
             // The own format already holds the program's markup, so ++ stays as it is. Compare
             // the plain text row below, where the same signs get a backslash.
             set_own(m, QStringLiteral("a++b++ ") + link);
             m.setText(QStringLiteral("plain"));
             m.setHtml(QStringLiteral("<p>html</p>"));
         },
         QStringLiteral("a++b++ ") + link,
         false,
         0,
         {}},
        {"empty own format: the picture",
         [&](QMimeData &m) {
             // The format is there but holds just its zero unit. That must not end the choice with
             // an empty paste; it goes on to the picture.
             set_own(m, QString());
             m.setImageData(picture);
         },
         stored_image,
         true,
         1,
         {}},
        {"lone picture HTML with a PNG: stored",
         [&](QMimeData &m) {
             m.setHtml(QStringLiteral("<meta charset='utf-8'><html><body><img src=\"x.png\"></body></html>"));
             m.setData(QStringLiteral("image/png"), png_bytes(half_transparent_png()));
         },
         stored_image,
         true,
         1,
         {}},
        {"HTML with text and a picture: its text",
         [&](QMimeData &m) {
             // The words make this HTML more than a lone picture, so the text is pasted and the
             // picture is left alone: the owner is handed nothing.
             m.setHtml(QStringLiteral("<p>Hello <b>there</b><img src=x></p><ul><li>item</li></ul>"));
             m.setImageData(picture);
         },
         QStringLiteral("Hello there\n\nitem"),
         false,
         0,
         {}},
        {"plain text: ++ escaped, ** kept",
         [&](QMimeData &m) { m.setText(QStringLiteral("a ++b++ **c**")); },
         QStringLiteral("a \\++b\\++ **c**"),
         false,
         0,
         {}},
        {"markdown link becomes a link object",
         [&](QMimeData &m) { m.setText(QStringLiteral("[t](http://x.com)")); },
         link,
         false,
         0,
         {}},
        {"line breaks and control characters",
         [&](QMimeData &m) {
             // Both \r\n and a lone \r turn into \n, and the control character disappears. The
             // literal is split in two because d is a hex digit, and \x01d would be read as a
             // single escape.
             m.setText(QStringLiteral("a\r\nb\rc\x01"
                                      "d\r\n"));
         },
         QStringLiteral("a\nb\ncd\n"),
         false,
         0,
         {}},
        {"RTF: its text",
         [&](QMimeData &m) {
             // The bold group loses its formatting and \par becomes the line break. The space
             // after a control word is its delimiter, so it does not show up in the text.
             m.setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\ansi {\\b Bold} text\\par next line}"));
         },
         QStringLiteral("Bold text\nnext line"),
         false,
         0,
         {}},
        {"not RTF: the picture",
         [&](QMimeData &m) {
             // Bytes that are not RTF give no text, so the choice has to move on to the picture
             // instead of pasting the raw word.
             m.setData(QStringLiteral("text/rtf"), QByteArray("garbage"));
             m.setImageData(picture);
         },
         stored_image,
         true,
         1,
         {}},
        {"a picture alone", [&](QMimeData &m) { m.setImageData(picture); }, stored_image, true, 1, {}},
        {"unreadable picture: nothing",
         [&](QMimeData &m) { m.setData(QStringLiteral("image/png"), QByteArray("not a png")); },
         QString(),
         false,
         0,
         {}},
        {"empty text: nothing", [&](QMimeData &m) { m.setText(QString()); }, QString(), false, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The editor and the owner are shared by the rows, so content and both records are emptied
        // first. Without this a row would see the pictures or files of the one before.
        editor->load_content(QString());
        paster.saved.clear();
        paster.dropped.clear();
        QMimeData mime;
        c.fill(mime);
        editor->paste_mime(&mime);
        if (c.prefix)
            EXPECT_TRUE(editor->get_content().startsWith(c.want)) << editor->get_content().toStdString();
        else
            EXPECT_EQ(editor->get_content(), c.want);
        // Checked on each row, also where no picture is expected, so that a paste which inserts
        // the right text but stores a picture on the side fails too.
        EXPECT_EQ(paster.saved.size(), c.stored);
        EXPECT_EQ(paster.dropped, c.dropped);
    }
}

TEST_F(TinyClipboardTest, PastedPictureIsFlattenedOnWhiteAndInserted)
{
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), png_bytes(half_transparent_png()));
    editor->load_content(QStringLiteral("ab"));
    // Caret positions count from 1, so 2 lies between a and b, and the markup must end up between
    // them.
    caret_to(2);
    ASSERT_TRUE(editor->paste_picture(&mime));
    ASSERT_EQ(paster.saved.size(), 1);
    const QImage &saved = paster.saved.first();
    EXPECT_EQ(saved.size(), QSize(4, 3));
    // The stored name ends with .jpg and JPEG has no alpha, so transparency has to be gone before
    // the owner sees the picture. Opaque pixels keep their colour and transparent ones turn white.
    EXPECT_FALSE(saved.hasAlphaChannel());
    EXPECT_EQ(saved.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(saved.pixelColor(3, 2), QColor(Qt::white));
    // The original name is a new 32-digit GUID with ".jpg".
    const QString content = editor->get_content();
    // The pattern is anchored at both ends: it takes the fixed key, 32 lower-case hex digits
    // without dashes, and the size 4x3 as the owner reported it. Stray text around the markup
    // would fail it.
    static const QRegularExpression shape(QStringLiteral("^a!\\[img:k{32}\\?[0-9a-f]{32}\\.jpg\\?4x3\\]b$"));
    EXPECT_TRUE(shape.match(content).hasMatch()) << content.toStdString();
    // The right text alone is not enough; the markup must also have become an image object that
    // carries the owner's key.
    ASSERT_TRUE(object<TkqImageItem>());
    EXPECT_EQ(object<TkqImageItem>()->key(), paster.store_key);

    // The owner storing nothing, or no owner: nothing is inserted.
    paster.store_key.clear();
    EXPECT_FALSE(editor->paste_picture(&mime));
    editor->set_delegate(nullptr);
    EXPECT_FALSE(editor->paste_picture(&mime));
    QMimeData html;
    // A lone picture with no owner to store it must leave the document empty, without the tag or
    // any substitute text.
    html.setHtml(QStringLiteral("<img src=x.png>"));
    html.setData(QStringLiteral("image/png"), png_bytes(half_transparent_png()));
    editor->load_content(QString());
    editor->paste_mime(&html);
    EXPECT_EQ(editor->get_content(), QString());
}

TEST_F(TinyClipboardTest, PasteEndingWithLineBreakUndoesInOneStep)
{
    editor->load_content(QStringLiteral("xy"));
    caret_to(2);
    QMimeData mime;
    mime.setText(QStringLiteral("**a**\n"));
    editor->paste_mime(&mime);
    EXPECT_EQ(editor->get_content(), QStringLiteral("x**a**\ny"));
    // The pasted marks are styled.
    const RtDocument &doc = editor->document();
    // Looks for the letter a as an item of its own with a style other than normal. Right content
    // would not show this, since the asterisks read the same whether or not the paragraph was
    // scanned.
    bool bold = false;
    for (int i = 0; i < doc.item_count(); ++i)
        bold |= doc.item_text(i) == QLatin1String("a") && doc.item_style(i) != STYLE_NORMAL;
    EXPECT_TRUE(bold);
    // The final line break split the paragraph, so this single step has to remove the text and
    // join x and y again.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("xy"));
    // Read-only: nothing.
    editor->set_read_only(true);
    editor->paste_mime(&mime);
    EXPECT_EQ(editor->get_content(), QStringLiteral("xy"));
}

// The backtick is added when a selection starts inside code. From 5 to 7 the letters are "od", and
// the copy reads "`od", so that a paste keeps the code style at its start. A selection that starts
// on the closing backtick, from 8 to 11, gets nothing added.
TEST_F(TinyClipboardTest, CopyInsideCodeKeepsTheBacktick)
{
    struct Case {
        int from, to;
        QString own;
    };
    // "a `code` b": positions 1-based, the code's letters at 4 to 7.
    const Case cases[] = {
        {5, 7, QStringLiteral("`od")},
        {4, 9, QStringLiteral("`code`")},
        {1, 3, QStringLiteral("a ")},
        {8, 11, QStringLiteral("` b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.own.toStdString());
        editor->load_content(QStringLiteral("a `code` b"));
        editor->set_sel_bounds(c.from, c.to);
        editor->copy_sel();
        EXPECT_EQ(clip_own(), c.own);
    }
    // Objects are copied as their markup.
    const QString image = tiny_image_markup(tiny_key());
    editor->load_content(QStringLiteral("x") + image + QStringLiteral("\ny"));
    editor->sel_all();
    editor->copy_sel();
    EXPECT_EQ(clip_own(), QStringLiteral("x") + image + QStringLiteral("\ny"));
}

TEST_F(TinyClipboardTest, LinkCopyGivesThreeFormsAndPastesBack)
{
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // Quotes, an ampersand and an angle bracket are spread over text, address and title, so that a
    // missing escape in any of them changes the expected HTML.
    const QString markup =
        link_markup(QStringLiteral("a<b & c"), QStringLiteral("http://x.com/?q=\"1\"&r='2'"), QStringLiteral("T's"));
    editor->load_content(QStringLiteral("x") + markup);
    auto *ctrl = object<TkqLinkItem>();
    ASSERT_TRUE(ctrl);
    // The x takes position 1 and the link, however long its markup, takes one position. From 2 to
    // 3 therefore selects exactly the object.
    editor->set_sel_bounds(2, 3);
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->selected_control(), ctrl);
    editor->copy_sel();
    // The plain form is the text with the address in brackets. Nothing in it is escaped and the
    // title is left out.
    EXPECT_EQ(clip_text(), QStringLiteral("a<b & c(http://x.com/?q=\"1\"&r='2')"));
    EXPECT_EQ(clip_html(),
              QStringLiteral("<a href=\"http://x.com/?q=&quot;1&quot;&amp;r=&#x27;2&#x27;\" "
                             "title=\"T&#x27;s\">a&lt;b &amp; c</a>"));
    EXPECT_EQ(clip_own(), markup);

    // A second editor without an owner shows that the link is rebuilt from the clipboard alone,
    // with nothing shared with the first editor.
    TkqRVTinyEditor other(nullptr, nullptr);
    other.resize(300, 100);
    other.load_content(QString());
    other.paste_and_scan();
    EXPECT_EQ(other.get_content(), markup);
    auto *pasted = qobject_cast<TkqLinkItem *>(other.document().item_control(0));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->url(), ctrl->url());

    // Cut takes the object away; one Undo brings it back.
    editor->cut_control(ctrl);
    EXPECT_EQ(editor->get_content(), QStringLiteral("x"));
    EXPECT_EQ(clip_own(), markup);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("x") + markup);
}

TEST_F(TinyClipboardTest, ImageCopyPutsThePictureOnTheClipboard)
{
    const QString key = tiny_key(QLatin1Char('p'));
    paster.pictures.insert(key, tiny_picture(8, 6));
    const QString markup = tiny_image_markup(key);
    editor->load_content(markup);
    editor->copy_control(object<TkqImageItem>());
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(8, 6));
    EXPECT_EQ(clip_own(), markup);
    // The copy must ask the owner for the picture marked as original. The size check above could
    // also pass with a copy of what the editor displays.
    EXPECT_TRUE(paster.loads.contains(key + QStringLiteral(":original")));
}

TEST_F(TinyClipboardTest, CutAndDeleteTheSelection)
{
    editor->load_content(QStringLiteral("ab**cd**ef"));
    // The marks count as characters, so 3 to 7 is "**cd" and the closing marks stay behind. The
    // cut takes exactly that and adds nothing to balance them.
    editor->set_sel_bounds(3, 7);
    editor->cut_sel();
    EXPECT_EQ(clip_own(), QStringLiteral("**cd"));
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab**ef"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab**cd**ef"));
    editor->set_sel_bounds(1, 3);
    editor->del_sel();
    EXPECT_EQ(editor->get_content(), QStringLiteral("**cd**ef"));
    // Nothing selected: cut leaves the clipboard alone.
    set_clipboard(QStringLiteral("kept"), QString(), QString());
    // Placing the caret leaves no selection. An editor that wrote an empty text to the clipboard
    // here would wipe out "kept".
    caret_to(2);
    editor->cut_sel();
    EXPECT_EQ(clip_text(), QStringLiteral("kept"));
}

// The signal is emitted directly, without a simulated drag. It is also emitted while the editor is
// disabled, so the check for that has to lie in what handles the signal, not in the drop event.
TEST_F(TinyClipboardTest, DropsReachTheOwnerOnlyWhenEnabled)
{
    const QStringList files = {QStringLiteral("/tmp/a.png")};
    emit editor->files_dropped(files);
    EXPECT_EQ(paster.dropped, files);
    paster.dropped.clear();
    editor->setEnabled(false);
    emit editor->files_dropped(files);
    EXPECT_TRUE(paster.dropped.isEmpty());
}

} // namespace tiny_editor_clipboard_test
