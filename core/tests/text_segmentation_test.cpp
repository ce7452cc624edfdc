/*
 * Checks the text helpers that work on UTF-16 strings: reading code points, finding grapheme
 * boundaries, collapsing and cutting text, classifying characters, and cleaning or decoding typed
 * text. Mostly a table of inputs and expected results is run through one function. The boundary
 * search is checked twice, against hand-written positions and against Qt's own boundary finder.
 * Text is written as UTF-8 bytes and converted by u8, so positions count UTF-16 units and not the
 * bytes seen in the source.
 */
#include "core/text_segmentation.h"

#include <QtCore/QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace text_segmentation_test {

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Three emoji held together by two joiners: 2 + 1 + 2 + 1 + 2 = 8 UTF-16 units, with no boundary
// inside.
const char *const FAMILY = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// Four regional indicators of two units each. They pair up from the start, so the boundaries are
// at 0, 4 and 8.
const char *const TWO_FLAGS = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";

} // namespace

TEST(CodePointAt, CombinesOnlyValidSurrogatePairs)
{
    // Four units: the letter, a surrogate pair and a lone high surrogate. Positions count from 1,
    // so 2 is the start of the pair and 3 its second half, while 0 and 5 lie outside and give code
    // point 0 with length 0.
    const QString text = QStringLiteral("a") + u8("\xF0\x9F\x98\x80") + QChar(0xD800);
    const struct {
        int position;
        char32_t code_point;
        int length;
    } cases[] = {
        {1, 'a', 1},
        {2, 0x1F600, 2},
        {3, 0xDE00, 1}, // a low surrogate on its own
        {4, 0xD800, 1}, // a high surrogate at the end
        {0, 0, 0},
        {5, 0, 0},
    };
    for (const auto &c : cases) {
        // 99 is no expected result, so the zeros wanted for positions outside the text must have
        // been written by the call.
        char32_t cp = 99;
        int len = 99;
        code_point_at(text, c.position, cp, len);
        EXPECT_EQ(cp, c.code_point) << c.position;
        EXPECT_EQ(len, c.length) << c.position;
    }
}

TEST(GraphemeBoundaryBefore, NeverCutsInsideACluster)
{
    // The expected value is the last boundary at or before the position. For two flags, 6 falls
    // inside the second one and gives 4. A position of zero or less, or past the end, gives the
    // whole length, which is why 0, -3 and 20 all give 8 for the family.
    const struct {
        QString text;
        int position;
        int expected;
    } cases[] = {
        {u8(FAMILY), 5, 0},
        {u8(FAMILY), 8, 8},
        {u8(FAMILY), 20, 8},
        {u8(FAMILY), 0, 8},
        {u8(FAMILY), -3, 8},
        {u8(TWO_FLAGS), 6, 4},
        {u8(TWO_FLAGS), 4, 4},
        {u8(TWO_FLAGS), 3, 0},
        // Three regional indicators: a pair, then one alone.
        {u8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xBA") + "x", 5, 4},
        {u8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xBA") + "x", 6, 6},
        // Hangul written as L, V, T jamo is one cluster; so is LV + T.
        {u8("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x"), 2, 0},
        {u8("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x"), 3, 3},
        {u8("\xEA\xB0\x80\xE1\x86\xA8x"), 1, 0},
        {u8("\xED\x95\x9C\xEA\xB5\xAD"), 1, 1},
        // e + combining acute accent.
        {u8("e\xCC\x81x"), 1, 0},
        {u8("e\xCC\x81x"), 2, 2},
        {u8("a\xCC\x88\xCC\x81"
            "b"),
         2,
         0},
        {QStringLiteral("\r\nx"), 1, 0},
        {QStringLiteral("\r\nx"), 2, 2},
        {QStringLiteral("\rx"), 1, 1},
        {QStringLiteral("abc"), 2, 2},
        {u8("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"), 2, 2},
        // Thumbs up with a skin tone modifier.
        {u8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx"), 3, 0},
        // A prepended mark joins the next character.
        {u8("\xD8\x80"
            "ab"),
         1,
         0},
        // A ZWJ after a letter joins the letter, not the emoji after it.
        {u8("a\xE2\x80\x8D\xF0\x9F\x98\x80x"), 3, 2},
        // No conjunct rule: a consonant after a virama starts a cluster.
        {u8("\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"), 2, 2},
        // A control character always stands alone.
        {u8("a\x01\xCC\x81"), 2, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(grapheme_boundary_before(c.text, c.position), c.expected)
            << c.text.toStdString() << " @" << c.position;
}

// Where the program's rules and the platform's grapheme breaking agree, the
// answers must be the same at every position.
TEST(GraphemeBoundaryBefore, AgreesWithThePlatformOnCommonText)
{
    const QString texts[] = {
        u8("e\xCC\x81x\xCC\x88\xCC\x81y"),
        u8("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"),
        u8(FAMILY) + "a" + u8(FAMILY),
        u8(TWO_FLAGS) + u8("\xF0\x9F\x87\xA9"),
        u8("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 and text"),
        QStringLiteral("a\r\nb\rc\nd"),
        u8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\x8D"),
    };
    for (const QString &text : texts) {
        std::vector<int> boundaries;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The finder starts at 0 and returns -1 once past the end, so the loop gathers the
        // boundaries after the start, the text's length included.
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
            boundaries.push_back(int(b));
        // Position 0 is left out because the function takes it as the whole text, which the
        // finder's boundaries wouldn't predict.
        for (int pos = 1; pos < text.size(); ++pos) {
            // Boundaries come in rising order, so the last one not above pos wins; 0 stands when
            // pos is still inside the first cluster.
            int expected = 0;
            for (int b : boundaries)
                if (b <= pos)
                    expected = b;
            EXPECT_EQ(grapheme_boundary_before(text, pos), expected) << text.toStdString() << " @" << pos;
        }
    }
}

TEST(CollapseAndTruncate, CollapsesWhiteSpaceAndCutsAtClusters)
{
    // White space at the ends goes and inner runs become one space before the length is applied.
    // "a b" cut to 2 therefore keeps its trailing space. A limit of 0 or less means none. With the
    // family after "ab", a limit of 5 falls inside the cluster that spans 2 to 10, so the cut
    // moves back to 2.
    const struct {
        QString text;
        int max_length;
        QString expected;
    } cases[] = {
        {QStringLiteral("  a \t b  "), 0, QStringLiteral("a b")},
        {QStringLiteral("  a \t b  "), 2, QStringLiteral("a ")},
        {QStringLiteral("  a \t b  "), -1, QStringLiteral("a b")},
        {u8("x\xC2\xA0\xE3\x80\x80\n\x0By"), 0, QStringLiteral("x y")},
        {QStringLiteral("ab") + u8(FAMILY), 5, QStringLiteral("ab")},
        {QStringLiteral("ab") + u8(FAMILY), 10, QStringLiteral("ab") + u8(FAMILY)},
        {QStringLiteral(" \t\n "), 3, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(collapse_and_truncate(c.text, c.max_length), c.expected) << c.text.toStdString();
}

TEST(ScriptTests, CjkAndNonLetters)
{
    EXPECT_FALSE(has_cjk(QStringLiteral("abc \xE9")));
    EXPECT_TRUE(has_cjk(u8("a\xE4\xB8\xAD")));
    // Emoji count as CJK here too, although they are no ideographs.
    EXPECT_TRUE(has_cjk(u8("\xF0\x9F\x98\x80")));
    // A zero character ends the scan, so the ideograph behind it isn't seen. has_non_letter stops
    // in the same way.
    EXPECT_FALSE(has_cjk(QStringLiteral("a") + QChar(0) + u8("\xE4\xB8\xAD")));

    // Accented letters and both forms of apostrophe pass as letters, so words like these count as
    // plain words.
    EXPECT_FALSE(has_non_letter(u8("l'\xC3\xA9t\xC3\xA9")));
    EXPECT_FALSE(has_non_letter(u8("it\xE2\x80\x99s")));
    EXPECT_TRUE(has_non_letter(QStringLiteral("abc1")));
    EXPECT_TRUE(has_non_letter(QStringLiteral("a b")));
    // This sign sits among the accented letters of Latin-1, so a simple range check would let it
    // through.
    EXPECT_TRUE(has_non_letter(u8("a\xC3\x97"
                                  "b"))); // the multiplication sign
    EXPECT_FALSE(has_non_letter(QString()));
    EXPECT_FALSE(has_non_letter(QStringLiteral("a") + QChar(0) + QStringLiteral("1")));
}

TEST(Cleaning, ControlCharactersTrimsAndSets)
{
    // Tab and newline stay. Carriage return, other control characters and the zero-width space are
    // removed.
    EXPECT_EQ(strip_control_chars(u8("a\tb\nc\rd\x01"
                                     "e\xE2\x80\x8B"
                                     "f")),
              QStringLiteral("a\tb\ncdef"));

    // The last argument is the most characters to remove, with 0 for no limit.
    EXPECT_EQ(trim_left_char(QStringLiteral("###a"), QLatin1Char('#'), 2), QStringLiteral("#a"));
    EXPECT_EQ(trim_left_char(QStringLiteral("###a"), QLatin1Char('#'), 0), QStringLiteral("a"));
    EXPECT_EQ(trim_right_char(QStringLiteral("a###"), QLatin1Char('#'), 1), QStringLiteral("a##"));
    EXPECT_EQ(trim_right_char(QStringLiteral("###"), QLatin1Char('#'), 0), QString());

    TkqByteSet blanks;
    blanks.set(' ');
    blanks.set('\t');
    QString rest;
    int count = -1;
    // The count covers only the leading run, here two spaces and a tab; the blank after x stays in
    // the rest. The limit works as in the trim functions.
    skip_chars_in_set(QStringLiteral("  \tx "), blanks, 0, rest, count);
    EXPECT_EQ(rest, QStringLiteral("x "));
    EXPECT_EQ(count, 3);
    skip_chars_in_set(QStringLiteral("  \tx"), blanks, 2, rest, count);
    EXPECT_EQ(rest, QStringLiteral("\tx"));
    EXPECT_EQ(count, 2);
    TkqByteSet low_byte;
    low_byte.set(0x2D);
    // Matching on the low byte alone would wrongly skip this character, so the count has to be 0.
    skip_chars_in_set(u8("\xE4\xB8\xAD"), low_byte, 0, rest, count); // U+4E2D ends in 0x2D
    EXPECT_EQ(count, 0);

    // Blanks and controls go from both ends, but the blank between the letters stays.
    EXPECT_EQ(trim_blanks_and_controls(QStringLiteral("\x01 a b \t")), QStringLiteral("a b"));
}

TEST(HtmlUnescape, DecodesTheKnownReferencesOnly)
{
    // Decoding is a single pass, so "&amp;lt;" becomes "&lt;" and isn't decoded again. Numeric
    // references are decimal, with &#x27; the one hexadecimal form taken. A reference stays as
    // written when it lacks its semicolon, exceeds the Unicode range or names a surrogate, as
    // 55296 = 0xD800 does.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a&nbsp;b&NBSP;c", "a b c"},
        {"it&#x27;s &#X27;", "it's '"},
        {"&lt;p&gt; &amp; &quot;q&quot;", "<p> & \"q\""},
        {"&#65;&#20013;&#128512;", "A\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"&amp;lt;", "&lt;"},
        {"&#; &#x41; &unknown; &#99999999; &#65 &#55296;", "&#; &#x41; &unknown; &#99999999; &#65 &#55296;"},
        {"a & b", "a & b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(html_unescape(u8(c.text)), u8(c.expected)) << c.text;
}

TEST(TypedCodes, PasswordsAndAlphanumerics)
{
    // A strong password needs an upper-case letter, a lower-case letter and a digit, and nothing
    // outside ASCII. Blanks around it are ignored and one inside is accepted. "Ab1" has the three
    // kinds but is too short.
    const struct {
        const char *text;
        bool strong;
    } passwords[] = {
        {"Abcdefg1", true},
        {" Abcdefg1\t", true},
        {"Abcdefgh", false},
        {"abcdefg1", false},
        {"ABCDEFG1", false},
        {"Ab1", false},
        {"Abcdefg1\xC3\xA9", false},
        {"Abc defg1", true},
    };
    for (const auto &c : passwords)
        EXPECT_EQ(password_is_strong(u8(c.text)), c.strong) << c.text;

    // Outer blanks don't count against the text, but something must be left once they are gone.
    EXPECT_TRUE(is_alphanumeric(QStringLiteral(" abc123 ")));
    EXPECT_FALSE(is_alphanumeric(QStringLiteral("  ")));
    EXPECT_FALSE(is_alphanumeric(QStringLiteral("ab-c")));
    EXPECT_FALSE(is_alphanumeric(u8("ab\xC3\xA9")));

    // The tab is dropped as a control character, while the trailing space is printable and stays.
    EXPECT_EQ(keep_printable_ascii(u8("a\tb\xE4\xB8\xAD"
                                      "c~ ")),
              QStringLiteral("abc~ "));
}

} // namespace text_segmentation_test
