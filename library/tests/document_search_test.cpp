/*
 * Checks text search from its pieces up to the whole: splitting a query into terms, finding a term
 * in text, merging the hits, taking markup off a line, spotting sentence ends, and last the
 * document search that yields counts, source ranges and snippets. Most tests run over a table of
 * UTF-8 literals, and results are flattened into short strings such as "4+4 57+4", so one
 * comparison covers a whole list and a failure prints it readably. Positions and lengths are
 * QString units, not bytes of the literals: a full-width letter counts as one and an emoji as two.
 * The tests share nothing but constants and small formatting helpers.
 */
#include "library/document_search.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace document_search_test {

namespace {

// Writes each range as "start+count" with a space between ranges, so ranges 0..1 and 3..4 read
// "0+2 3+2". An empty list gives an empty string, which is how the tables say that nothing was
// found.
QString ranges_text(const QList<TkqSearchRange> &ranges)
{
    QStringList parts;
    for (const TkqSearchRange &r : ranges)
        parts << QStringLiteral("%1+%2").arg(r.start).arg(r.count);
    return parts.join(QLatin1Char(' '));
}

// The flattened form keeps phrases apart from separate words: "a b,c" is one group of two terms,
// the first of which holds a space.
struct QueryCase {
    const char *query;
    const char *groups; // terms joined by ",", groups by "|"
};

class SearchQueryParse : public ::testing::TestWithParam<QueryCase>
{};

TEST_P(SearchQueryParse, Groups)
{
    const TkqSearchQuery query(QString::fromUtf8(GetParam().query));
    QStringList groups;
    for (const QStringList &g : query.groups())
        groups << g.join(QLatin1Char(','));
    EXPECT_EQ(groups.join(QLatin1Char('|')), QString::fromUtf8(GetParam().groups)) << GetParam().query;
}

// Terms side by side or joined by AND share a group, and OR starts a new one, so "a OR b c OR d"
// gives a, then b with c, then d. The operators count only in capitals, unquoted and between two
// terms; otherwise they are terms themselves, as in "a OR AND b". Exact repeats are dropped within
// a group, while "a" and "A" both stay, as does an "a" that another group already has. A backslash
// keeps a quote literal, an unclosed phrase runs to the end, and no-break and ideographic spaces
// separate terms too.
INSTANTIATE_TEST_SUITE_P(
    Queries, SearchQueryParse,
    ::testing::Values(QueryCase{"", ""}, QueryCase{"  \t ", ""}, QueryCase{"a b", "a,b"}, QueryCase{"a OR b", "a|b"},
                      QueryCase{"a AND b", "a,b"}, QueryCase{"a or b", "a,or,b"}, QueryCase{"OR a", "OR,a"},
                      QueryCase{"a OR", "a,OR"}, QueryCase{"a OR AND b", "a,OR,AND,b"},
                      QueryCase{"a OR b c OR d", "a|b,c|d"}, QueryCase{"\"a b\" c", "a b,c"},
                      QueryCase{"a \"OR\" b", "a,OR,b"}, QueryCase{"say \\\"hi", "say,\"hi"}, QueryCase{"a a A", "a,A"},
                      QueryCase{"a OR b a", "a|b,a"}, QueryCase{"\xE2\x80\x9Cx y\xE2\x80\x9D z", "x y,z"},
                      QueryCase{"ab\"c d\"e", "abc de"},
                      QueryCase{"a \xE2\x80\x9D"
                                "b",
                                "a,\xE2\x80\x9D"
                                "b"},
                      QueryCase{"\"open phrase", "open phrase"},
                      QueryCase{"\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87", "\xE4\xB8\xAD,\xE6\x96\x87"},
                      QueryCase{"x\xC2\xA0y", "x,y"}));

// Repeats are dropped across groups as well, by first appearance: the groups b,a and a,c,b give b,
// a, c.
TEST(SearchQuery, TermsAreDistinctInOrder)
{
    const TkqSearchQuery query(QStringLiteral("b a OR a c b"));
    EXPECT_EQ(query.terms(), (QStringList{"b", "a", "c"}));
}

// The expected range measures the text, not the term, and the two can differ in length when
// accents are written as separate marks.
struct FindCase {
    const char *text;
    const char *term;
    int start;
    bool ignore_width;
    bool ignore_accents;
    const char *range; // "start+count", or "" when not found
};

class FindTextNls : public ::testing::TestWithParam<FindCase>
{};

TEST_P(FindTextNls, Finds)
{
    const FindCase &c = GetParam();
    // Starts with a value no case expects, so the zero checks below prove that a failed search
    // resets the range rather than leaving it untouched.
    TkqSearchRange range = make_search_range(7, 7);
    const bool found = find_text_nls(
        QString::fromUtf8(c.text), QString::fromUtf8(c.term), c.start, c.ignore_width, c.ignore_accents, range);
    // A null QString equals an empty one, so a miss compares equal to the "" of the table.
    EXPECT_EQ(found ? ranges_text({range}) : QString(), QString::fromUtf8(c.range)) << c.text << " / " << c.term;
    if (!found) {
        EXPECT_EQ(range.start, 0);
        EXPECT_EQ(range.count, 0);
    }
}

// An empty term, a start at the end of the text and a negative start all find nothing. A found
// range takes in the combining marks of its last letter: "Cafe" plus a separate accent gives 0+5
// for a four-letter term. When accents count, that same mark makes plain "cafe" a miss. In the
// emoji cases x is at 0 and the surrogate pair fills 1 and 2, so y is found at 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindTextNls,
    ::testing::Values(FindCase{"Hello World", "world", 0, false, false, "6+5"},
                      FindCase{"Hello World", "WORLD", 7, false, false, ""}, FindCase{"abc", "", 0, false, false, ""},
                      FindCase{"abc", "a", 3, false, false, ""}, FindCase{"abc", "a", -1, false, false, ""},
                      FindCase{"", "a", 0, false, false, ""}, FindCase{"aaa", "aa", 1, false, false, "1+2"},
                      // Accents count unless ignored; precomposed and combined forms agree.
                      FindCase{"Caf\xC3\xA9", "cafe", 0, false, false, ""},
                      FindCase{"Caf\xC3\xA9", "cafe", 0, false, true, "0+4"},
                      FindCase{"Cafe\xCC\x81!", "CAF\xC3\x89", 0, false, false, "0+5"},
                      FindCase{"cafe\xCC\x81", "cafe", 0, false, false, ""},
                      FindCase{"cafe\xCC\x81 x", "cafe", 0, false, true, "0+5"},
                      FindCase{"na\xC3\xAFve", "NAIVE", 0, false, true, "0+5"},
                      // Width: full-width Latin and half-width katakana.
                      FindCase{"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc", 0, true, false, "0+3"},
                      FindCase{"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc", 0, false, false, ""},
                      FindCase{"x\xEF\xBD\xB6\xEF\xBE\x80", "\xE3\x82\xAB\xE3\x82\xBF", 0, true, false, "1+2"},
                      // Chinese, Greek and a character outside the basic plane.
                      FindCase{"\xE4\xB8\xAD\xE6\x96\x87\xE6\x90\x9C\xE7\xB4\xA2\xE6\xB5\x8B\xE8\xAF\x95",
                               "\xE6\x90\x9C\xE7\xB4\xA2",
                               0,
                               false,
                               false,
                               "2+2"},
                      FindCase{"\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3", 0, false, false, "0+3"},
                      FindCase{"x\xF0\x9F\x98\x80y", "Y", 0, false, false, "3+1"},
                      FindCase{"x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", 1, false, false, "1+2"}));

// The limit is part of each case because it cuts the result short: four hits of "a" with a limit
// of 2 give only the first two.
struct RangesCase {
    const char *text;
    std::vector<const char *> terms;
    int max_ranges;
    const char *ranges;
};

class SearchTermRanges : public ::testing::TestWithParam<RangesCase>
{};

TEST_P(SearchTermRanges, Merges)
{
    const RangesCase &c = GetParam();
    QStringList terms;
    for (const char *t : c.terms)
        terms << QString::fromUtf8(t);
    EXPECT_EQ(ranges_text(search_term_ranges(QString::fromUtf8(c.text), terms, c.max_ranges)),
              QString::fromUtf8(c.ranges))
        << c.text;
}

// Overlapping hits of different terms become one range: "ab" at 0+2 and "bc" at 1+2 make 0+3. Hits
// that merely touch stay apart, as "abab" shows with 0+2 2+2. After a hit the search for the same
// term goes on behind it, so "aaa" holds "aa" once. The result follows text order whatever the
// order of the terms. Width is ignored here, accents are not.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTermRanges,
    ::testing::Values(RangesCase{"aaa", {"aa"}, 2000, "0+2"}, RangesCase{"abc", {"ab", "bc"}, 2000, "0+3"},
                      RangesCase{"abab", {"ab"}, 2000, "0+2 2+2"}, RangesCase{"x AB ab", {"ab"}, 2000, "2+2 5+2"},
                      RangesCase{"aaaa", {"a"}, 2, "0+1 1+1"}, RangesCase{"ab cd", {"cd", "ab"}, 2000, "0+2 3+2"},
                      RangesCase{"\xEF\xBC\xA1\xEF\xBC\xA2", {"ab"}, 2000, "0+2"},
                      RangesCase{"caf\xC3\xA9", {"cafe"}, 2000, ""}, RangesCase{"abc", {}, 2000, ""}));

// An empty query matches any text, even an empty one, yet has no ranges to highlight. Otherwise
// one group must have all its terms in the text, in any order: "zz yy" fails on "zz", while "a OR
// zz" is content with the "A" of "xA".
TEST(SearchQuery, Matches)
{
    EXPECT_TRUE(TkqSearchQuery(QString()).matches(QStringLiteral("x"), false));
    EXPECT_TRUE(TkqSearchQuery(QString()).matches(QString(), false));
    EXPECT_TRUE(TkqSearchQuery(QString()).ranges(QStringLiteral("x"), 10).isEmpty());
    EXPECT_TRUE(TkqSearchQuery(QStringLiteral("a OR zz")).matches(QStringLiteral("xA"), false));
    EXPECT_FALSE(TkqSearchQuery(QStringLiteral("zz yy")).matches(QStringLiteral("zz"), false));
    EXPECT_TRUE(TkqSearchQuery(QStringLiteral("yy zz")).matches(QStringLiteral("ZZ then Yy"), false));
    EXPECT_FALSE(TkqSearchQuery(QStringLiteral("cafe")).matches(QStringLiteral("caf\u00e9"), false));
    EXPECT_TRUE(TkqSearchQuery(QStringLiteral("cafe")).matches(QStringLiteral("caf\u00e9"), true));
    // Width is never ignored when matching.
    EXPECT_FALSE(TkqSearchQuery(QStringLiteral("\uff21")).matches(QStringLiteral("a"), false));
    // The query names b first, but the ranges come back by position, and the two neighbours are
    // not merged.
    EXPECT_EQ(ranges_text(TkqSearchQuery(QStringLiteral("b OR a")).ranges(QStringLiteral("ab"), 10)), "0+1 1+1");
}

} // namespace

namespace {

// The index shows how much was cut from the front: "### Title" loses four units, so its first
// plain character comes from index 4 of the line.
struct StripCase {
    const char *line;
    const char *plain;
    int first_index; // map[0], or -1 when plain is empty
};

class StripLineMarkup : public ::testing::TestWithParam<StripCase>
{};

TEST_P(StripLineMarkup, PlainAndMap)
{
    const QString line = QString::fromUtf8(GetParam().line);
    QString plain;
    QList<qint32> map;
    strip_line_markup(line, plain, map);
    EXPECT_EQ(plain, QString::fromUtf8(GetParam().plain)) << GetParam().line;
    // The map needs one entry for each plain character, and the loop below indexes both by the
    // same position, so a mismatch must end the test here.
    ASSERT_EQ(map.size(), plain.size());
    EXPECT_EQ(map.isEmpty() ? -1 : map.first(), GetParam().first_index) << GetParam().line;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Spaces are left out because a plain space may stand for a tab: "a\tb" becomes "a b", and
        // its map entry points at the tab.
        if (plain[i] != QLatin1Char(' ')) {
            EXPECT_EQ(line[map[i]], plain[i]) << GetParam().line;
        }
    }
}

// Thirty-two characters long. An image object with a key like this is removed from the text, while
// the "![img:short]" of the table stays as it is.
const char *const KEY32 = "0123456789abcdef0123456789abcdef";

// A prefix goes only when a space follows it, so "#tag" and a lone "-" stay whole, as do seven
// hashes. An indent is dropped along with a bullet or in front of a list number, but the number
// itself stays, and an ordinary indented line keeps its spaces. An object without its closing
// bracket remains text. The bullet sign takes three bytes but one unit, hence index 2 and not 4.
INSTANTIATE_TEST_SUITE_P(
    Lines, StripLineMarkup,
    ::testing::Values(StripCase{"### Title", "Title", 4}, StripCase{"####### x", "####### x", 0},
                      StripCase{"#tag", "#tag", 0}, StripCase{"> quote", "quote", 2}, StripCase{"`` code", "code", 3},
                      StripCase{"%% note", "note", 3}, StripCase{"  - item", "item", 4},
                      StripCase{"\xE2\x80\xA2 dot", "dot", 2}, StripCase{"  12. twelve", "12. twelve", 2},
                      StripCase{"  plain", "  plain", 0}, StripCase{"-", "-", 0}, StripCase{"a\tb\r", "a b", 0},
                      StripCase{"a![img:short]b", "a![img:short]b", 0},
                      StripCase{"a![tbl:x]b![lnk:unclosed", "ab![lnk:unclosed", 0}, StripCase{"", "", -1}));

TEST(StripLineMarkup, LongImageKeyIsSkipped)
{
    QString plain;
    QList<qint32> map;
    strip_line_markup(QStringLiteral("x![img:%1?w=3]y").arg(KEY32), plain, map);
    EXPECT_EQ(plain, QStringLiteral("xy"));
    // The x is at 0, "![img:" fills 1 to 6, the key 7 to 38, "?w=3" 39 to 42 and the bracket 43,
    // which leaves y at 44.
    EXPECT_EQ(map, (QList<qint32>{0, 44}));
}

// A full stop inside "a.b" or after the list number "1" ends nothing, and two ellipses in a row
// give a single end. The ideographic full stop counts even with a letter right behind it.
TEST(SentenceEnd, Marks)
{
    const QString text = QStringLiteral("1. Go. Now\u2026\u2026 a.b end\u3002x! y? z; w\u2026");
    QList<qsizetype> ends;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (is_sentence_end(text, i))
            ends << i;
    const QString ends_text = [&] {
        QStringList parts;
        for (qsizetype i : ends)
            parts << QString(text[i]);
        return parts.join(QLatin1Char(','));
    }();
    EXPECT_EQ(ends_text, QStringLiteral(".,\u2026,\u3002,!,?,;,\u2026"));
    // Index 5 is the stop of "Go."; the one after the list number, at index 1, has been passed
    // over.
    EXPECT_EQ(ends.first(), 5);
    EXPECT_TRUE(is_closing_mark(QChar(0x201D)));
    EXPECT_FALSE(is_closing_mark(QLatin1Char('a')));
    EXPECT_TRUE(is_snippet_space(QChar(0x3000)));
}

} // namespace

namespace {

QString snippet_text(const TkqSearchSnippet &s)
{
    return s.text + QStringLiteral(" [") + ranges_text(s.highlights) + QLatin1Char(']');
}

// Builds the expected text of a shortened snippet. A leading ellipsis is one unit of the snippet
// itself, so it moves each highlight one place to the right.
QString ellipsis(const QString &text, bool lead, bool trail)
{
    return (lead ? QStringLiteral("\u2026") : QString()) + text + (trail ? QStringLiteral("\u2026") : QString());
}

// The name becomes part of the test's name, so names must stay distinct even after spaces turn
// into underscores.
struct SnippetCase {
    const char *name;
    QString content;
    QString query;
    QStringList snippets; // text followed by " [highlights]"
};

class SearchDocumentSnippets : public ::testing::TestWithParam<SnippetCase>
{};

TEST_P(SearchDocumentSnippets, CutsSentences)
{
    const SnippetCase &c = GetParam();
    // The limit of 200 snippets is far above what any case yields, so it plays no part here.
    const TkqSearchDocument doc(c.content, TkqSearchQuery(c.query), 200);
    QStringList got;
    for (const TkqSearchSnippet &s : doc.snippets) {
        got << snippet_text(s);
        // Highlights and source ranges are parallel lists, and the loop walks both with one index,
        // so unequal lengths must stop the test first.
        ASSERT_EQ(s.source_ranges.size(), s.highlights.size());
        // Every highlight leads back to the same occurrence in the content.
        for (qsizetype i = 0; i < s.highlights.size(); ++i) {
            const TkqSearchRange h = s.highlights[i];
            const TkqSearchRange r = s.source_ranges[i];
            EXPECT_EQ(s.source_texts[i], c.content.mid(r.start, r.count));
            EXPECT_TRUE(c.content.mid(r.start, r.count).contains(s.text.mid(h.start, h.count))) << c.name;
        }
    }
    EXPECT_EQ(got, c.snippets) << c.name;
    // This holds for the case without a match as well: expanded does not depend on hits.
    EXPECT_TRUE(doc.expanded);
}

// A sentence of 300 units with its occurrence at 150, of 200 units with one
// at 190, and one whose cut points fall inside surrogate pairs and on spaces.
const QString kLong300 = QString(150, 'x') + "hit" + QString(147, 'y');
// The occurrence is close to the end, so the cut takes the last 72 units, from 128 to 200, instead
// of starting 18 units before it. The highlight is then at 190 - 128 + 1 = 63, the one being the
// ellipsis.
const QString kLong200 = QString(190, 'x') + "hit" + QString(7, 'y');
// The fifty pairs fill 0 to 99 and the x is at 100, so the occurrence starts at 101. Eighteen
// units earlier is 83, the second half of a pair, so the cut moves back to 82; the end moves from
// 155 to 156 for the same reason. That makes 74 units instead of 72.
const QString kPairs = QString("\U0001F600").repeated(50) + "xhit" + QString("\U0001F600").repeated(50);
// The occurrence is at 100 and the cut would start at 82, which is the space. It is dropped, so
// the snippet starts at 83 and is 71 units long.
const QString kSpaced = QString(82, 'x') + " " + QString(17, 'y') + "hit" + QString(100, 'z');

// A long sentence is cut to 72 units, 18 of them before the occurrence: for one at 150 that is 132
// to 204, with the highlight at 150 - 132 + 1 = 19. Short sentences are kept whole, and those
// without a hit give no snippet. A closing quote or bracket after the end mark stays with its
// sentence, but a full stop directly before a quote does not end one. Each line is cut on its own,
// after its markup is gone.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchDocumentSnippets,
    ::testing::Values(
        SnippetCase{"middle", kLong300, "HIT", {ellipsis(kLong300.mid(132, 72), true, true) + " [19+3]"}},
        SnippetCase{"near the end", kLong200, "hit", {ellipsis(kLong200.mid(128), true, false) + " [63+3]"}},
        SnippetCase{"surrogates", kPairs, "hit", {ellipsis(kPairs.mid(82, 74), true, true) + " [20+3]"}},
        SnippetCase{"spaces at the cut", kSpaced, "hit", {ellipsis(kSpaced.mid(83, 71), true, true) + " [18+3]"}},
        SnippetCase{"sentences",
                    "No match here. A word, then more! Words again? Last word",
                    "word",
                    {"A word, then more! [2+4]", "Words again? [0+4]", "Last word [5+4]"}},
        SnippetCase{"closing marks",
                    "She said \"find me!\" Then left.",
                    "find OR left",
                    {"She said \"find me!\" [10+4]", "Then left. [5+4]"}},
        SnippetCase{"no end before a quote", "Say \"me.\" then left", "left", {"Say \"me.\" then left [15+4]"}},
        SnippetCase{"list number", "1. The word. Next", "word", {"1. The word. [7+4]"}},
        SnippetCase{"lines and markup",
                    "# Title word\n- item\n> quoted word!",
                    "word",
                    {"Title word [6+4]", "quoted word! [7+4]"}},
        SnippetCase{"merged occurrences", "abc abcd", "ab OR bc", {"abc abcd [0+3 4+3]"}},
        SnippetCase{"chinese",
                    QString::fromUtf8("\xE4\xBB\x96\xE8\xAF\xB4\xE3\x80\x8C\xE6\x90\x9C\xE7\xB4\xA2\xE3\x80\x82"
                                      "\xE3\x80\x8D\xE7\x84\xB6\xE5\x90\x8E\xE8\xB5\xB0\xE4\xBA\x86\xE3\x80\x82"),
                    QString::fromUtf8("\xE6\x90\x9C\xE7\xB4\xA2"),
                    {QString::fromUtf8("\xE4\xBB\x96\xE8\xAF\xB4\xE3\x80\x8C\xE6\x90\x9C\xE7\xB4\xA2\xE3\x80\x82"
                                       "\xE3\x80\x8D") +
                     " [3+2]"}},
        SnippetCase{"no match", "nothing here", "word", {}}),
    [](const ::testing::TestParamInfo<SnippetCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so the
        // spaces have to go.
        return QString::fromLatin1(info.param.name).replace(' ', '_').toStdString();
    });

TEST(SearchDocument, SourceRangesPointIntoTheSheetText)
{
    // Objects and line prefixes are gone from the plain text, but the ranges
    // are those of the sheet text, with its own case and width.
    const QString content = QStringLiteral("### WORD one\n  - x![img:%1]Word\n\uff37\uff2f\uff32\uff24")
                                .arg(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // A limit of 0 suppresses the snippets only; occurrences are still counted and their source
    // ranges collected.
    const TkqSearchDocument doc(content, TkqSearchQuery(QStringLiteral("word")), 0);
    EXPECT_EQ(doc.match_count, 3);
    EXPECT_TRUE(doc.snippets.isEmpty());
    // The first line takes 13 units with its line break. The second has "  - x" at 13 to 17 and
    // the image object at 18 to 56, so "Word" starts at 57, and the third line at 62.
    EXPECT_EQ(ranges_text(doc.source_ranges), QStringLiteral("4+4 57+4 62+4"));
    EXPECT_EQ(doc.source_texts, (QStringList{"WORD", "Word", "\uff37\uff2f\uff32\uff24"}));

    // An occurrence across a skipped object covers the object in the text.
    const QString across = QStringLiteral("ab![tbl:x]cd");
    const TkqSearchDocument spanning(across, TkqSearchQuery(QStringLiteral("bc")), 1);
    // The plain text is "abcd", where "bc" is 1+2. In the content b is at 1 and c at 10, so the
    // source text spans both and the eight units of the object between them.
    EXPECT_EQ(spanning.source_texts, QStringList{"b![tbl:x]c"});
    ASSERT_EQ(spanning.snippets.size(), 1);
    EXPECT_EQ(snippet_text(spanning.snippets[0]), QStringLiteral("abcd [1+2]"));
}

TEST(SearchDocument, Limits)
{
    // 2500 occurrences on each of two lines: 2000 counted per line, 2000
    // source ranges in all; snippets stop at the limit over all lines.
    const QString line = QStringLiteral("a. ").repeated(2500);
    const TkqSearchDocument doc(line + '\n' + line, TkqSearchQuery(QStringLiteral("A")), 3);
    EXPECT_EQ(doc.match_count, 4000);
    EXPECT_EQ(doc.source_ranges.size(), 2000);
    EXPECT_EQ(doc.source_texts.size(), 2000);
    EXPECT_EQ(doc.snippets.size(), 3);

    const TkqSearchDocument three_lines(QStringLiteral("a\nb a\na"), TkqSearchQuery(QStringLiteral("a")), 2);
    // The count goes on past the snippet limit: the third line is counted and has its source range
    // although only two snippets are kept.
    EXPECT_EQ(three_lines.match_count, 3);
    EXPECT_EQ(ranges_text(three_lines.source_ranges), QStringLiteral("0+1 4+1 6+1"));
    ASSERT_EQ(three_lines.snippets.size(), 2);
    // Source ranges count from the start of the whole content, not of the line: the second line
    // starts at 2, and its "a" is at 4.
    EXPECT_EQ(ranges_text(three_lines.snippets[1].source_ranges), QStringLiteral("4+1"));

    // Unlike matches(), which accepts every text for an empty query, the document search reports
    // nothing for one.
    const TkqSearchDocument empty_query(QStringLiteral("text"), TkqSearchQuery(QString()), 10);
    EXPECT_EQ(empty_query.match_count, 0);
    EXPECT_TRUE(empty_query.snippets.isEmpty());
}

} // namespace

namespace {

// The expected answer is for a search in which accents count; the answer with accents ignored is
// worked out in the test.
struct MatchCase {
    const char *text;
    const char *term;
    bool found;
};

class SearchQueryMatches : public ::testing::TestWithParam<MatchCase>
{};

// matches() settles most texts without folding them; it must agree with the
// folding search everywhere, above all near characters that fold to ASCII
// and marks after an occurrence.
TEST_P(SearchQueryMatches, AgreesWithTheFoldingSearch)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QString term = QString::fromUtf8(GetParam().term);
    // The quotes make the term a single phrase, so it reaches the search whole and would not be
    // split or read as an operator.
    const TkqSearchQuery query(QLatin1Char('"') + term + QLatin1Char('"'));
    TkqSearchRange range;
    EXPECT_EQ(find_text_nls(text, term, 0, false, false, range), GetParam().found) << GetParam().text;
    EXPECT_EQ(query.matches(text, false), GetParam().found) << GetParam().text;
    EXPECT_EQ(query.matches(text, true), find_text_nls(text, term, 0, false, true, range)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SearchQueryMatches,
    ::testing::Values(MatchCase{"Plain TEXT here", "text", true}, MatchCase{"Plain TEXT here", "texts", false},
                      MatchCase{"\xE2\x84\xAA"
                                "elvin",
                                "kelvin",
                                true}, // Kelvin sign
                      MatchCase{"ma\xC5\xBF"
                                "s",
                                "mass",
                                true},                          // long s
                      MatchCase{"cafe\xCC\x81", "cafe", false}, // a mark after the match
                      MatchCase{"cafe\xCC\x81 and cafe", "cafe", true}, MatchCase{"caf\xC3\xA9", "cafe", false},
                      MatchCase{"caf\xC3\xA9", "caf", true},
                      MatchCase{"ab\xF0\x91\x82\xBA"
                                "c",
                                "ab",
                                false}, // a mark outside the basic plane
                      MatchCase{"x\xF0\x9F\x98\x80y", "y", true},
                      MatchCase{"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc", false},
                      MatchCase{"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3 abc", "abc", true},
                      MatchCase{"Stra\xC3\x9F"
                                "e",
                                "strasse",
                                false},
                      MatchCase{"\xC4\xB0stanbul", "istanbul", false}, MatchCase{"\xC4\xB0stanbul", "stanbul", true},
                      MatchCase{"\xE4\xB8\xAD\xE6\x96\x87"
                                "ABC",
                                "abc",
                                true},
                      MatchCase{"e\xCC\x81", "e", false}, MatchCase{"ab", "abc", false}, MatchCase{"a@b", "`b", false},
                      MatchCase{"caf\xCC\x81"
                                "e",
                                "cafe",
                                false}, // a mark inside the run
                      MatchCase{"\xC3\xA9t\xC3\xA9", "ete", false}));

TEST(SearchQuery, NoCharacterOutsideTheBasicPlaneFoldsToAscii)
{
    // The quick search of matches() relies on this.
    for (char32_t cp = 0x10000; cp <= 0x10FFFF; ++cp) {
        // A character that neither decomposes nor changes when folded stays itself, far above
        // ASCII, so the costly string work is spared for it.
        if (QChar::decompositionTag(cp) == QChar::NoDecomposition && QChar::toCaseFolded(cp) == cp)
            continue;
        // Decomposes first and folds afterwards, then looks at each resulting unit, since one
        // character may become several. Surrogates lie far above 0x80, so only a true ASCII result
        // fails.
        const QString folded = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_D).toCaseFolded();
        for (QChar c : folded)
            ASSERT_GE(c.unicode(), 0x80) << std::hex << quint32(cp);
    }
}

} // namespace

} // namespace document_search_test
