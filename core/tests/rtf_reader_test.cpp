#include "core/rtf_reader.h"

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

TEST(RtfReaderTest, DeepNestingAndBinaryDataStayBounded)
{
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += "{\\b ";
    deep += "x";
    EXPECT_EQ(rtf_to_html(deep), QStringLiteral("<b>x</b>"));
    // \bin's bytes are data, not text, whatever they hold.
    EXPECT_EQ(rtf_to_html(QByteArray("{\\rtf1 a\\bin4 }{\\pb}", 20)), QStringLiteral("ab"));
    EXPECT_EQ(rtf_to_html("{\\rtf1 a\\bin999999"), QStringLiteral("a"));
}

} // namespace rtf_reader_test
