/*
 * Feeds small RTF texts to rtf_to_html and compares the HTML that comes back, first for character
 * runs and escapes, then for pictures, tables and oversized input. The second argument decides
 * whether pictures and tables come out as objects; without it pictures vanish and tables turn into
 * text with breaks. The picture tests build their own data: picture_bytes encodes a tiny image,
 * wrapped_hex folds it into lines as a writer would, and img spells the data URL expected for the
 * same bytes.
 */
#include "core/rtf_reader.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rtf_reader_test {

TEST(RtfReaderTest, RunsBreaksAndEscapesBecomeHtml)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"{\\rtf1\\ansi plain}", "plain"},
        {"{\\rtf1 a {\\b bold} {\\i it\\i0 } \\strike s\\strike0 c}", "a <b>bold</b> <i>it</i> <s>s</s>c"},
        {"{\\rtf1 \\b x\\b0\\i y\\i0}", "<b>x</b><i>y</i>"},
        {"{\\rtf1 one\\par two\\line three}", "one<br>two<br>three"},
        {"{\\rtf1 {\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}text}", "text"},
        {"{\\rtf1 {\\*\\generator Writer;}{\\*\\unknown skipped}kept}", "kept"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47}after}", "after"},
        {"{\\rtf1 \\u20013?\\u25991? \\uc2\\u-10179??x}", QString::fromUtf16(u"中文 \xD83Dx")},
        {"{\\rtf1 caf\\'e9 \\{braces\\} back\\\\slash}", QString::fromUtf16(u"café {braces} back\\slash")},
        {"{\\rtf1 <b>&amp;</b>}", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"{\\rtf1 {\\b unclosed", "<b>unclosed</b>"},
        {"not rtf", ""},
    };
    for (const auto &[rtf, html] : cases)
        EXPECT_EQ(rtf_to_html(rtf), html) << rtf.toStdString();
}

// Picture bytes of a kind, as hex the way writers wrap them.
QByteArray picture_bytes(const char *format)
{
    // RGB32 has no alpha channel, so the same image can be written as JPEG as well as PNG.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray wrapped_hex(const QByteArray &bytes)
{
    QByteArray hex = bytes.toHex();
    // Each newline put in shifts the rest by one, so the step is 64 digits plus 1: newlines land
    // at 64, 129, 194 and so on.
    for (qsizetype at = 64; at < hex.size(); at += 65)
        hex.insert(at, '\n');
    return hex;
}

QString img(const char *type, const QByteArray &bytes)
{
    return QStringLiteral("<img src=\"data:image/%1;base64,%2\">").arg(type, QString::fromLatin1(bytes.toBase64()));
}

TEST(RtfReaderTest, PngAndJpegPicturesBecomeDataImages)
{
    const QByteArray png = picture_bytes("PNG"), jpeg = picture_bytes("JPG");
    // An image format that can't be written leaves the bytes empty. Stopping here keeps that from
    // showing up as a reader failure further down.
    ASSERT_FALSE(png.isEmpty());
    ASSERT_FALSE(jpeg.isEmpty());
    // The type word and the data must agree for a picture to be kept. Eight matching bytes are
    // enough, so the picture needn't be complete, but its group must be closed: the last case has
    // 20 good bytes and no closing brace, and yields nothing.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"{\\rtf1 a{\\pict\\pngblip\\picw3\\pich2 " + wrapped_hex(png) + "}b}", "a" + img("png", png) + "b"},
        {"{\\rtf1 {\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\jpegblip " + wrapped_hex(jpeg) + "}}",
         img("jpeg", jpeg)},
        // Binary data in place of hex.
        {"{\\rtf1 {\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}}", img("png", png)},
        // The form for readers that know pictures is read, its fallback not.
        {"{\\rtf1 {\\*\\shppict{\\pict\\pngblip " + png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0100}}x}",
         img("png", png) + "x"},
        // Only what the bytes show: a PNG named JPEG, metafiles, broken
        // data and a picture cut off by the end are left out.
        {"{\\rtf1 {\\pict\\jpegblip " + png.toHex() + "}x}", "x"},
        {"{\\rtf1 {\\pict\\wmetafile8 " + png.toHex() + "}x}", "x"},
        {"{\\rtf1 {\\pict\\pngblip 89504e470d0a1a0a}x}", img("png", QByteArray::fromHex("89504e470d0a1a0a")) + "x"},
        {"{\\rtf1 {\\pict\\pngblip 0badf00d}x}", "x"},
        {"{\\rtf1 x{\\pict\\pngblip " + png.toHex().left(40), "x"},
    };
    for (const auto &[rtf, html] : cases)
        EXPECT_EQ(rtf_to_html(rtf, true), html) << rtf.left(120).toStdString();
    // Without objects asked for, pictures are left out.
    EXPECT_EQ(rtf_to_html("{\\rtf1 a{\\pict\\pngblip " + png.toHex() + "}b}"), "ab");
}

TEST(RtfReaderTest, SimpleTablesBecomeHtmlTables)
{
    // One input has two expected results: objects with real table markup, and text, where a cell
    // end becomes a space and a row end a <br>. A row still open at the end of the input is closed
    // in both forms.
    struct Case {
        const char *name;
        QByteArray rtf;
        QString objects;
        QString text;
    };
    const Case cases[] = {
        {"two rows",
         "{\\rtf1 before\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl {\\b A}\\cell B\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl C\\cell D\\par E\\cell\\row\\pard after\\par}",
         "before<br><table><tr><td><b>A</b></td><td>B</td></tr><tr><td>C</td><td>D<br>E</td></tr></table>after<br>",
         "before<br><b>A</b> B <br>C D<br>E <br>after<br>"},
        {"empty cells",
         "{\\rtf1\\trowd\\intbl\\cell x\\cell\\row}",
         "<table><tr><td></td><td>x</td></tr></table>",
         " x <br>"},
        {"a row never ended", "{\\rtf1\\intbl a\\cell b}", "<table><tr><td>a</td><td>b</td></tr></table>", "a b <br>"},
        {"a cell outside any table", "{\\rtf1 a\\cell\\row b}", "a<table><tr><td></td></tr></table>b", "a <br>b"},
        {"nested tables are text of their cell",
         "{\\rtf1\\intbl x\\itap2 y\\nestcell\\nestrow\\itap1\\cell\\row}",
         "<table><tr><td>xy <br></td></tr></table>",
         "xy <br> <br>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rtf_to_html(c.rtf, true), c.objects) << c.name;
        EXPECT_EQ(rtf_to_html(c.rtf), c.text) << c.name;
    }
}

// The 100000 open groups must neither exhaust the stack nor repeat the tag, since bold inside bold
// changes nothing. In the \bin4 case the four skipped bytes are "}{\p", which leaves "b}" to be
// read as text and the group's end.
TEST(RtfReaderTest, DeepNestingAndBinaryDataStayBounded)
{
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += "{\\b ";
    deep += "x";
    EXPECT_EQ(rtf_to_html(deep), QStringLiteral("<b>x</b>"));
    // \bin's bytes are data, not text, whatever they hold.
    EXPECT_EQ(rtf_to_html(QByteArray("{\\rtf1 a\\bin4 }{\\pb}", 20)), QStringLiteral("ab"));
    // The announced length runs far past the end of the input, so the reader has to stop at the
    // end and keep what came before.
    EXPECT_EQ(rtf_to_html("{\\rtf1 a\\bin999999"), QStringLiteral("a"));
}

} // namespace rtf_reader_test
