/*
 * Checks how sheet text is cut into lines, how a line gets its kind, styles and paragraph style,
 * and how the payloads of embedded objects are written and read back. The line tests are mostly
 * tables: a row goes through classify_line or style_line, and describe_ranges and kind_name turn
 * the result into text, so a failure prints readable values. Offsets in the tables count QString
 * units from the start of the line. The object tests go from payload to fields and from fields to
 * markup. The last test ties is_plain_line to scan_line, since a line called plain must have
 * nothing for the scan to style.
 */
#include "library/tests/sheet_text_fixtures.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_text_test {

namespace {

// Writes a range as start+length:style, joined by blanks, so "6+2:16" is two units from offset 6
// in style 16. No ranges give an empty string, which the plain-line test relies on.
QString describe_ranges(const QList<TkqStyleRange> &ranges)
{
    QStringList parts;
    for (const TkqStyleRange &r : ranges)
        parts << QStringLiteral("%1+%2:%3").arg(r.start).arg(r.length).arg(r.style);
    return parts.join(QLatin1Char(' '));
}

// Gives the words used in the kind column of KindsInOrder. The switch has no default, so a value
// outside the listed kinds falls through to "?", which matches no row.
const char *kind_name(TkqLineKind kind)
{
    switch (kind) {
    case TkqLineKind::empty:
        return "empty";
    case TkqLineKind::divider:
        return "divider";
    case TkqLineKind::heading:
        return "heading";
    case TkqLineKind::quote:
        return "quote";
    case TkqLineKind::comment_block:
        return "comment";
    case TkqLineKind::code:
        return "code";
    case TkqLineKind::bullet:
        return "bullet";
    case TkqLineKind::numbered:
        return "numbered";
    case TkqLineKind::plain:
        return "plain";
    }
    return "?";
}

} // namespace

// The two splitters differ on purpose. split_sheet_lines cuts at LF alone, keeps a CR in the line
// and returns the empty line after a final LF. split_text_lines also ends lines at CR and CRLF,
// and drops that last empty piece but keeps blank lines in between.
TEST(SheetLines, SplitAtLineFeedOnly)
{
    EXPECT_TRUE(split_sheet_lines(QString()).isEmpty());
    EXPECT_EQ(split_sheet_lines(QStringLiteral("a\n")), (QStringList{"a", ""}));
    EXPECT_EQ(split_sheet_lines(QStringLiteral("a\r\nb")), (QStringList{"a\r", "b"}));
    EXPECT_EQ(split_sheet_lines(QStringLiteral("\n")), (QStringList{"", ""}));

    EXPECT_TRUE(split_text_lines(QString()).isEmpty());
    EXPECT_EQ(split_text_lines(QStringLiteral("a\r\nb\rc\n\nd\n")), (QStringList{"a", "b", "c", "", "d"}));
}

// Level is the count of # for a heading and of leading blanks or tabs for a list line. In "\t\t-
// x" that makes level 2, with the content at 4, after the blank. A numbered line's content starts
// right after the dot instead: in "  12. x" at 5, not 6. Lines without a number report -1. The
// order of the checks shows in "* * *", a bullet although "***" is a divider, and in "- 1. x", a
// bullet rather than a numbered line.
TEST(SheetLines, KindsInOrder)
{
    const struct {
        const char *line;
        const char *kind;
        int level;
        int number;
        int content_start;
    } cases[] = {
        {"", "empty", 0, -1, 0},           {"***", "divider", 0, -1, 3},
        {"--- \t-", "divider", 0, -1, 6},  {"* * *", "bullet", 0, -1, 2},
        {"# ", "heading", 1, -1, 2},       {"### x", "heading", 3, -1, 4},
        {"#x", "plain", 0, -1, 0},         {"####### x", "plain", 0, -1, 0},
        {"> q", "quote", 0, -1, 2},        {">q", "plain", 0, -1, 0},
        {"%% c", "comment", 0, -1, 3},     {"`` c", "code", 0, -1, 3},
        {"``c", "plain", 0, -1, 0},        {"\t\t- x", "bullet", 2, -1, 4},
        {" \t+ x", "bullet", 2, -1, 4},    {"\xE2\x80\xA2 x", "bullet", 0, -1, 2},
        {"  12. x", "numbered", 2, 12, 5}, {"- 1. x", "bullet", 0, -1, 2},
        {"a. b", "plain", 0, -1, 0},       {"> # x", "quote", 0, -1, 2},
    };
    for (const auto &c : cases) {
        const TkqLineInfo info = classify_line(u8(c.line));
        EXPECT_STREQ(kind_name(info.kind), c.kind) << c.line;
        EXPECT_EQ(info.level, c.level) << c.line;
        EXPECT_EQ(info.number, c.number) << c.line;
        EXPECT_EQ(info.content_start, c.content_start) << c.line;
    }
}

// In "## Hi **b**" the marker takes 0+3, then the stars at 6 and 9 and the letter at 8 get ranges
// of their own. A code line stops after its marker: the stars in "`` **x**" get no range.
TEST(SheetLines, EditorStylesPerKind)
{
    const struct {
        const char *line;
        int text_style;
        const char *ranges;
    } cases[] = {
        {"---", STYLE_NORMAL, "0+3:19"},
        {"## Hi **b**", 2, "0+3:8 6+2:16 8+1:15 9+2:16"},
        {"> q", STYLE_QUOTE, "0+2:24"},
        {"%% *c*", STYLE_COMMENT_BLOCK, "0+3:30 3+1:18 4+1:17 5+1:18"},
        {"`` **x**", STYLE_CODE_LINE, "0+3:26"},
        {"\t- a", STYLE_NORMAL, "0+3:38"},
        {"\t\t10. a", STYLE_NORMAL, "0+2:53 2+3:37"},
        {"3. _a_", STYLE_NORMAL, "0+2:37 3+1:18 4+1:17 5+1:18"},
        {"plain http://x.y", STYLE_NORMAL, "6+10:20"},
        {"", STYLE_NORMAL, ""},
    };
    // Styled one after another into the same record, as a load does: nothing
    // of the line before stays.
    TkqStyledLine reused;
    for (const auto &c : cases) {
        const TkqStyledLine styled = style_line(u8(c.line));
        EXPECT_EQ(styled.text_style, c.text_style) << c.line;
        EXPECT_EQ(describe_ranges(styled.ranges), u8(c.ranges)) << c.line;
        style_line(u8(c.line), TkqScanOptions(), reused);
        EXPECT_EQ(reused.text_style, c.text_style) << c.line;
        EXPECT_EQ(describe_ranges(reused.ranges), u8(c.ranges)) << c.line;
    }

    // Objects are still found in a code line: the two ranges are the marker and the image, while
    // the stars before the image stay unstyled.
    const QString code_with_image = QStringLiteral("`` **x** ") + image(KEY1);
    const TkqStyledLine code = style_line(code_with_image);
    ASSERT_EQ(code.ranges.size(), 2);
    EXPECT_EQ(code.ranges[1].style, OBJECT_IMAGE);
    EXPECT_EQ(code.ranges[1].att->key, KEY1);
}

// A heading's style is its level plus one. Code and list lines get a different style when the next
// line does not continue them, so the last "``" line is PARA_CODE_LAST and "- deep", with a
// numbered line after it, leaves the 38-and-up range of the bullets before it.
TEST(SheetLines, ParagraphStylesDependOnTheNextLine)
{
    const QStringList lines = {
        "",
        "---",
        "# a",
        "###### f",
        "> q",
        "%% c",
        "`` a",
        "`` b",
        "x",
        "- a",
        "\t- b",
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t- deep",
        "9. a",
        "10. b",
        "12. c",
        "y",
    };
    const int expected[] = {
        PARA_PLAIN,
        PARA_DIVIDER,
        2,
        7,
        PARA_QUOTE,
        PARA_COMMENT_BLOCK,
        PARA_CODE,
        PARA_CODE_LAST,
        PARA_PLAIN,
        38,
        39,
        34,
        36,
        37,
        14,
        PARA_PLAIN,
    };
    // Both arrays are read by the same index below, so a row added to one alone must stop the test
    // here.
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected)));
    QList<TkqLineInfo> infos;
    for (const QString &line : lines)
        infos.append(classify_line(line));
    for (qsizetype i = 0; i < infos.size(); ++i) {
        // Points into infos, which is complete by now; appending during this loop could move the
        // elements. The last line has no next one and passes null.
        const TkqLineInfo *next = i + 1 < infos.size() ? &infos[i + 1] : nullptr;
        EXPECT_EQ(paragraph_style(infos[i], next), expected[i]) << lines[i].toStdString();
    }
    // A bullet with another after it gets 38 plus its level, capped at 57: level 19 gives 38 + 19
    // = 57, and level 25 gives 57 too.
    EXPECT_EQ(bullet_para_style(19, true), 57);
    EXPECT_EQ(bullet_para_style(25, true), 57);
    EXPECT_EQ(numbered_para_style(9, false), PARA_NUMBERED_LAST);
}

// The payload is key?name?WxH?size. A size part that does not parse as two numbers gives 0 and 0
// without losing what follows, and everything after the third "?" belongs to the last field, as in
// "large?extra".
TEST(ObjectPayloads, ImageFields)
{
    const struct {
        QString payload;
        const char *name;
        int w, h;
        const char *size;
    } cases[] = {
        {KEY1 + "?photo.png?100x80?medium", "photo.png", 100, 80, "medium"},
        {KEY1 + "?photo.png?100x80", "photo.png", 100, 80, ""},
        {KEY1 + "?n?axb?tag", "n", 0, 0, "tag"},
        {KEY1 + "?n?640", "n", 0, 0, ""},
        {KEY1 + "?n?x?large?extra", "n", 0, 0, "large?extra"},
        {KEY1, "", 0, 0, ""},
    };
    for (const auto &c : cases) {
        QString key, name, size;
        // Starting at -1 shows that the split writes the zeros itself when the payload has no
        // dimensions.
        int w = -1, h = -1;
        split_image_payload(c.payload, key, name, w, h, size);
        EXPECT_EQ(key, KEY1);
        EXPECT_EQ(name, u8(c.name)) << c.payload.toStdString();
        EXPECT_EQ(w, c.w) << c.payload.toStdString();
        EXPECT_EQ(h, c.h) << c.payload.toStdString();
        EXPECT_EQ(size, u8(c.size)) << c.payload.toStdString();
    }

    // What the editor writes: tail parts only after the parts before them.
    EXPECT_EQ(image_markup(KEY1, "a.png", 10, 20, "small"), image(KEY1, "?a.png?10x20?small"));
    // A zero width drops the dimensions and, with them, the "small" that would follow; an empty
    // name in the next check drops the whole tail.
    EXPECT_EQ(image_markup(KEY1, "a.png", 0, 20, "small"), image(KEY1, "?a.png"));
    EXPECT_EQ(image_markup(KEY1, "", 10, 20, "small"), image(KEY1));
    EXPECT_EQ(image_markup(KEY1, "a.png", 10, 20, ""), image(KEY1, "?a.png?10x20"));

    const QList<TkqStyleRange> ranges = scan_line(image(KEY1, "?a.png?10x20?small"), 0, false);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].att->original_name, QStringLiteral("a.png"));
    EXPECT_EQ(ranges[0].att->w, 10);
    EXPECT_EQ(ranges[0].att->h, 20);
    EXPECT_EQ(ranges[0].att->show_size, QStringLiteral("small"));
}

TEST(ObjectPayloads, LinksFootnotesAndAiObjects)
{
    const QString link = link_markup(u8("Nivra \xE7\xAC\x94\xE8\xAE\xB0"), "https://n.io/?q=1", "");
    EXPECT_TRUE(link.endsWith(QStringLiteral("?]")));
    const TkqAttachmentItemStyle att = parse_object_payload(OBJECT_LINK, link);
    EXPECT_EQ(att.original_name, u8("Nivra \xE7\xAC\x94\xE8\xAE\xB0"));
    EXPECT_EQ(att.show_size, QString());
    EXPECT_EQ(att.text, link);
    // Each field is decoded by itself: the middle one is not valid base64 and comes back empty,
    // while the text and title around it survive.
    QString text, url, title;
    decode_link_payload(base64_encode_utf8("t") + "?%%%?" + base64_encode_utf8("T"), text, url, title);
    EXPECT_EQ(text, QStringLiteral("t"));
    EXPECT_EQ(url, QString());
    EXPECT_EQ(title, QStringLiteral("T"));
    // The same variables are passed again, so the title "T" from the call before must be cleared
    // when the payload has one field.
    decode_link_payload(base64_encode_utf8("only text"), text, url, title);
    EXPECT_EQ(text, QStringLiteral("only text"));
    EXPECT_TRUE(url.isEmpty() && title.isEmpty());

    // FOOTNOTE_TAG is what marks a decoded text as a note. It is accepted bare or under one or two
    // layers of base64, and removed from the result; text without it decodes to an empty string.
    const QString tagged = FOOTNOTE_TAG + QStringLiteral("line 1\nline 2");
    EXPECT_EQ(decode_footnote_payload(base64_encode_utf8(tagged)), QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(decode_footnote_payload(base64_encode_utf8(base64_encode_utf8(tagged))),
              QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(decode_footnote_payload(tagged), QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(decode_footnote_payload(base64_encode_utf8("no tag here")), QString());
    EXPECT_EQ(decode_footnote_payload(QStringLiteral("not base64!")), QString());
    EXPECT_EQ(decode_footnote_payload(QString()), QString());
    EXPECT_EQ(parse_object_payload(OBJECT_FOOTNOTE, footnote_markup("n")).key, QStringLiteral("n"));

    // Only the first "?" separates here, so the key is "k" and the name keeps the second one:
    // "c?d".
    const TkqAttachmentItemStyle ai = parse_object_payload(OBJECT_AI_THINKING, "![ait:k?c?d]");
    EXPECT_EQ(ai.key, QStringLiteral("k"));
    EXPECT_EQ(ai.original_name, QStringLiteral("c?d"));
    EXPECT_EQ(parse_object_payload(OBJECT_TABLE, "![tbl:PAY]").key, QStringLiteral("PAY"));
}

// The quick plain-line test must never pass a line the scan reads something
// in: every pair of ASCII characters, and triples over the characters the
// scan treats specially, placed inside ordinary words.
TEST(PlainLines, PlainMeansTheScanFindsNothing)
{
    const QString special = QStringLiteral("!\\*_`@+~:/[]?.a -");
    QStringList lines;
    // Starts at 1, leaving out the null character: 127 × 127 pairs.
    for (char16_t a = 1; a < 128; ++a)
        for (char16_t b = 1; b < 128; ++b)
            lines << QString(QChar(a)) + QChar(b);
    for (QChar a : special)
        for (QChar b : special)
            for (QChar c : special)
                lines << QStringLiteral("word") + a + b + c + QStringLiteral("word");
    lines << QStringLiteral("![img:0123456789abcdef0123456789abcdef.png]")
          << QStringLiteral("mail me at someone@example.org") << QStringLiteral("see www.example.org")
          << QStringLiteral("http//example.org/a_b") << QStringLiteral("Caf\u00e9 \u4e2d plain");
    // Lines that are not plain are skipped, so a check that refused everything would pass the
    // loop; the count rules that out. The reverse is not required: a refused line may still have
    // no ranges.
    int plain_count = 0;
    for (const QString &line : std::as_const(lines)) {
        if (!is_plain_line(line))
            continue;
        ++plain_count;
        EXPECT_EQ(describe_ranges(scan_line(line, 0, false)), QString()) << line.toStdString();
    }
    // The table holds plain lines at all, and the marked ones are refused.
    EXPECT_GT(plain_count, 1000);
    for (const char *marked : {"a **b**", "a\\b", "x@y.z", "a::b::", "`c`", "![fnt:x]", "http://h"})
        EXPECT_FALSE(is_plain_line(QString::fromLatin1(marked))) << marked;
}

} // namespace sheet_text_test
