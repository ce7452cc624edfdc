/*
 * Checks the CF_HTML text builder on its own and then the clipboard functions through Qt's real
 * clipboard. The builder tests compare the offsets written in the header with the bytes that
 * really stand there. The clipboard tests write through the setters and read back through
 * content(), which asks the clipboard again after each change.
 */
#include "core/clipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace clipboard_test {

namespace {

// The number after "<key>:" in a CF_HTML header.
qsizetype header_number(const QByteArray &text, const QByteArray &key)
{
    // The text between the colon and the carriage return is the number; toLongLong reads it in
    // base 10, so "000081" gives 81 despite its leading zeros.
    const qsizetype at = text.indexOf(key + ':');
    return text.mid(at + key.size() + 1, text.indexOf('\r', at) - at - key.size() - 1).toLongLong();
}

// The header takes 81 bytes. The end offset counts the closing line end as well, so an empty
// fragment ends at 83.
TEST(MakeCfHtml, EmptyFragmentHasOnlyTheHeaderAndClosingLineEnd)
{
    EXPECT_EQ(make_cf_html({}),
              QByteArray("Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\n"
                         "EndFragment:000083\r\n\r\n"));
}

TEST(MakeCfHtml, OffsetsCountUtf8BytesAndStayTrueForLongFragments)
{
    // The end is start plus fragment bytes plus 2 for the line end: 81 + 9 + 2 = 92. With 999917
    // bytes the end would be 1000000, whose seventh digit lengthens the header by one byte, which
    // moves the start to 82 and the end to 1000001.
    const struct {
        QByteArray fragment;
        qsizetype start, end;
    } cases[] = {
        {QStringLiteral("<b>caf\u00e9</b>").toUtf8().left(9), 81, 92}, // 8 characters, 9 bytes
        {QStringLiteral("\u4e2d\u6587").toUtf8(), 81, 89},
        {QByteArray(999916, 'x'), 81, 999999},
        // Seven digits no longer fit the 81-byte header.
        {QByteArray(999917, 'x'), 82, 1000001},
    };
    for (const auto &c : cases) {
        const QByteArray text = make_cf_html(c.fragment);
        EXPECT_EQ(header_number(text, "StartFragment"), c.start) << c.fragment.size();
        EXPECT_EQ(header_number(text, "EndFragment"), c.end) << c.fragment.size();
        EXPECT_EQ(text.size(), c.end);
        EXPECT_EQ(text.mid(c.start), c.fragment + "\r\n");
    }
}

class Clipboard : public ::testing::Test
{
protected:
    // The clipboard is shared by the whole process, so it is emptied before and after each test to
    // keep one test's content out of the next.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    static const QMimeData *content() { return QGuiApplication::clipboard()->mimeData(); }
};

TEST_F(Clipboard, AllThreeFormsReadBack)
{
    const QString sheet_text = QStringLiteral("# T\u00eete\n**bold** \u4e2d\u6587 ![lnk:https://a.example?A]");
    set_clipboard("T\u00eete\nbold", "<h1>T&ecirc;te</h1><b>bold</b>", sheet_text);
    const QMimeData *mime = content();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), "T\u00eete\nbold");
    EXPECT_EQ(mime->html(), "<h1>T&ecirc;te</h1><b>bold</b>");
    EXPECT_EQ(clipboard_own_text(mime), sheet_text);
    // UTF-16 with its zero terminator, as every reader of the format expects.
    EXPECT_EQ(mime->data(kOwnClipboardFormat).size(), (sheet_text.size() + 1) * 2);
}

TEST_F(Clipboard, EmptyFormsAreLeftOutAndAllEmptyChangesNothing)
{
    set_clipboard("plain", "<i>x</i>", "own");
    // The second call has to replace the whole content: the HTML and own forms of the first call
    // must not linger beside the new plain text.
    set_clipboard("only plain", "", "");
    EXPECT_EQ(content()->formats(), QStringList({"text/plain"}));
    EXPECT_EQ(clipboard_own_text(content()), "");

    set_clipboard("", "", "only own");
    EXPECT_EQ(content()->formats(), QStringList({kOwnClipboardFormat}));

    // With nothing to set, both setters must leave the clipboard alone instead of clearing it, so
    // the text from the previous step is still there.
    set_clipboard("", "", "");
    set_clipboard_picture(QImage(), "");
    EXPECT_EQ(clipboard_own_text(content()), "only own");
}

TEST_F(Clipboard, PictureWithItsMarkup)
{
    QImage picture(7, 5, QImage::Format_ARGB32);
    picture.fill(QColor(10, 120, 200));
    set_clipboard_picture(picture, "![img:0123456789abcdef0123456789abcdef.png]");
    const QMimeData *mime = content();
    ASSERT_TRUE(mime->hasImage());
    const QImage back = qvariant_cast<QImage>(mime->imageData());
    EXPECT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(back.pixelColor(3, 2), QColor(10, 120, 200));
    EXPECT_EQ(clipboard_own_text(mime), "![img:0123456789abcdef0123456789abcdef.png]");

    // Setting the same picture without markup must drop the own format left by the call before,
    // while the image stays.
    set_clipboard_picture(picture, "");
    EXPECT_FALSE(content()->hasFormat(kOwnClipboardFormat));
    EXPECT_TRUE(content()->hasImage());
}

} // namespace

} // namespace clipboard_test
