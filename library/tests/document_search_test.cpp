#include "library/document_search.h"

#include <gtest/gtest.h>

namespace {

QString ranges_text(const QList<TkqSearchRange> &ranges)
{
    QStringList parts;
    for (const TkqSearchRange &r : ranges)
        parts << QStringLiteral("%1+%2").arg(r.start).arg(r.count);
    return parts.join(QLatin1Char(' '));
}

struct QueryCase {
    const char *query;
    const char *groups;  // terms joined by ",", groups by "|"
};

class SearchQueryParse : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SearchQueryParse, Groups)
{
    const TkqSearchQuery query(QString::fromUtf8(GetParam().query));
    QStringList groups;
    for (const QStringList &g : query.groups())
        groups << g.join(QLatin1Char(','));
    EXPECT_EQ(groups.join(QLatin1Char('|')), QString::fromUtf8(GetParam().groups)) << GetParam().query;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SearchQueryParse,
    ::testing::Values(QueryCase{"", ""}, QueryCase{"  \t ", ""}, QueryCase{"a b", "a,b"},
                      QueryCase{"a OR b", "a|b"}, QueryCase{"a AND b", "a,b"}, QueryCase{"a or b", "a,or,b"},
                      QueryCase{"OR a", "OR,a"}, QueryCase{"a OR", "a,OR"}, QueryCase{"a OR AND b", "a,OR,AND,b"},
                      QueryCase{"a OR b c OR d", "a|b,c|d"}, QueryCase{"\"a b\" c", "a b,c"},
                      QueryCase{"a \"OR\" b", "a,OR,b"}, QueryCase{"say \\\"hi", "say,\"hi"},
                      QueryCase{"a a A", "a,A"}, QueryCase{"a OR b a", "a|b,a"},
                      QueryCase{"\xE2\x80\x9Cx y\xE2\x80\x9D z", "x y,z"},
                      QueryCase{"ab\"c d\"e", "abc de"}, QueryCase{"a \xE2\x80\x9D" "b", "a,\xE2\x80\x9D" "b"},
                      QueryCase{"\"open phrase", "open phrase"}, QueryCase{"\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87", "\xE4\xB8\xAD,\xE6\x96\x87"},
                      QueryCase{"x\xC2\xA0y", "x,y"}));

TEST(SearchQuery, TermsAreDistinctInOrder)
{
    const TkqSearchQuery query(QStringLiteral("b a OR a c b"));
    EXPECT_EQ(query.terms(), (QStringList{"b", "a", "c"}));
}

struct FindCase {
    const char *text;
    const char *term;
    int start;
    bool ignore_width;
    bool ignore_accents;
    const char *range;  // "start+count", or "" when not found
};

class FindTextNls : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextNls, Finds)
{
    const FindCase &c = GetParam();
    TkqSearchRange range = make_search_range(7, 7);
    const bool found = find_text_nls(QString::fromUtf8(c.text), QString::fromUtf8(c.term), c.start, c.ignore_width,
                                     c.ignore_accents, range);
    EXPECT_EQ(found ? ranges_text({range}) : QString(), QString::fromUtf8(c.range)) << c.text << " / " << c.term;
    if (!found) {
        EXPECT_EQ(range.start, 0);
        EXPECT_EQ(range.count, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindTextNls,
    ::testing::Values(
        FindCase{"Hello World", "world", 0, false, false, "6+5"},
        FindCase{"Hello World", "WORLD", 7, false, false, ""},
        FindCase{"abc", "", 0, false, false, ""}, FindCase{"abc", "a", 3, false, false, ""},
        FindCase{"abc", "a", -1, false, false, ""}, FindCase{"", "a", 0, false, false, ""},
        FindCase{"aaa", "aa", 1, false, false, "1+2"},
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
                 "\xE6\x90\x9C\xE7\xB4\xA2", 0, false, false, "2+2"},
        FindCase{"\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3", 0, false, false, "0+3"},
        FindCase{"x\xF0\x9F\x98\x80y", "Y", 0, false, false, "3+1"},
        FindCase{"x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", 1, false, false, "1+2"}));

struct RangesCase {
    const char *text;
    std::vector<const char *> terms;
    int max_ranges;
    const char *ranges;
};

class SearchTermRanges : public ::testing::TestWithParam<RangesCase> {};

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

INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTermRanges,
    ::testing::Values(RangesCase{"aaa", {"aa"}, 2000, "0+2"}, RangesCase{"abc", {"ab", "bc"}, 2000, "0+3"},
                      RangesCase{"abab", {"ab"}, 2000, "0+2 2+2"}, RangesCase{"x AB ab", {"ab"}, 2000, "2+2 5+2"},
                      RangesCase{"aaaa", {"a"}, 2, "0+1 1+1"}, RangesCase{"ab cd", {"cd", "ab"}, 2000, "0+2 3+2"},
                      RangesCase{"\xEF\xBC\xA1\xEF\xBC\xA2", {"ab"}, 2000, "0+2"},
                      RangesCase{"caf\xC3\xA9", {"cafe"}, 2000, ""}, RangesCase{"abc", {}, 2000, ""}));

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
    EXPECT_EQ(ranges_text(TkqSearchQuery(QStringLiteral("b OR a")).ranges(QStringLiteral("ab"), 10)), "0+1 1+1");
}

}  // namespace

namespace {

struct StripCase {
    const char *line;
    const char *plain;
    int first_index;  // map[0], or -1 when plain is empty
};

class StripLineMarkup : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripLineMarkup, PlainAndMap)
{
    const QString line = QString::fromUtf8(GetParam().line);
    QString plain;
    QList<qint32> map;
    strip_line_markup(line, plain, map);
    EXPECT_EQ(plain, QString::fromUtf8(GetParam().plain)) << GetParam().line;
    ASSERT_EQ(map.size(), plain.size());
    EXPECT_EQ(map.isEmpty() ? -1 : map.first(), GetParam().first_index) << GetParam().line;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i] != QLatin1Char(' ')) {
            EXPECT_EQ(line[map[i]], plain[i]) << GetParam().line;
        }
    }
}

const char *const KEY32 = "0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    Lines, StripLineMarkup,
    ::testing::Values(StripCase{"### Title", "Title", 4}, StripCase{"####### x", "####### x", 0},
                      StripCase{"#tag", "#tag", 0}, StripCase{"> quote", "quote", 2},
                      StripCase{"`` code", "code", 3}, StripCase{"%% note", "note", 3},
                      StripCase{"  - item", "item", 4}, StripCase{"\xE2\x80\xA2 dot", "dot", 2},
                      StripCase{"  12. twelve", "12. twelve", 2}, StripCase{"  plain", "  plain", 0},
                      StripCase{"-", "-", 0}, StripCase{"a\tb\r", "a b", 0},
                      StripCase{"a![img:short]b", "a![img:short]b", 0},
                      StripCase{"a![tbl:x]b![lnk:unclosed", "ab![lnk:unclosed", 0}, StripCase{"", "", -1}));

TEST(StripLineMarkup, LongImageKeyIsSkipped)
{
    QString plain;
    QList<qint32> map;
    strip_line_markup(QStringLiteral("x![img:%1?w=3]y").arg(KEY32), plain, map);
    EXPECT_EQ(plain, QStringLiteral("xy"));
    EXPECT_EQ(map, (QList<qint32>{0, 44}));
}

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
    EXPECT_EQ(ends.first(), 5);
    EXPECT_TRUE(is_closing_mark(QChar(0x201D)));
    EXPECT_FALSE(is_closing_mark(QLatin1Char('a')));
    EXPECT_TRUE(is_snippet_space(QChar(0x3000)));
}

}  // namespace
