/*
 * Checks the small text helpers: number and rectangle parsing, splitting, size formatting, reading
 * UTF-8 files and the bounded edit distance. Most tests run a table of cases, many of them
 * malformed, to pin down what the caller gets back then: a fallback, zeros, an untouched list or a
 * refusal. The edit distance is also compared with full_levenshtein, a plain version without
 * limits, on random texts. Tests that switch the default locale put it back, since it holds for
 * the whole process.
 */
#include "core/text_utils.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace text_utils_test {

TEST(StrToFloatDot, ReadsCommaOrDotAsDecimalSeparator)
{
    // 7 is the fallback passed in, so it marks the texts that were refused. Comma and dot are both
    // decimal separators and never group digits: "1,000" is 1.0, and a text with two separators
    // isn't a number. Outer blanks are allowed, trailing words aren't.
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"1.5", 1.5},
        {"1,5", 1.5},
        {"-0,25", -0.25},
        {"12", 12},
        {"-3e2", -300},
        {"1,000", 1.0},
        {" 2.5 ", 2.5},
        {"abc", 7},
        {"", 7},
        {"1.2.3", 7},
        {"1,2,3", 7},
        {"5 kg", 7},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(str_to_float_dot(QString::fromUtf8(c.text), 7), c.expected) << c.text;

    // The user's own decimal separator plays no part.
    const QLocale saved;
    // German swaps the roles of dot and comma, so a parser that followed the locale would read 1.5
    // differently and accept 1.000,5. Here the second text must give the fallback, 0.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(str_to_float_dot(QStringLiteral("1.5"), 0), 1.5);
    EXPECT_DOUBLE_EQ(str_to_float_dot(QStringLiteral("1.000,5"), 0), 0);
    QLocale::setDefault(saved);
}

TEST(SplitText, CutsAtEverySeparator)
{
    // Empty pieces at the start or in the middle are kept, those at the end are dropped: "a,,b,,"
    // gives a, an empty piece and b. Blanks around a piece belong to it.
    const struct {
        const char *text;
        int count;
        std::vector<const char *> pieces;
    } cases[] = {
        {"a,,b,,", 3, {"a", "", "b"}},
        {",a", 2, {"", "a"}},
        {"a", 1, {"a"}},
        {"a,b,c", 3, {"a", "b", "c"}},
        {" a , b ", 2, {" a ", " b "}},
    };
    for (const auto &c : cases) {
        // The old entry must be gone afterwards: a successful split replaces the list and doesn't
        // append to it.
        TkqStringArray list{QStringLiteral("old")};
        EXPECT_EQ(split_text(QString::fromUtf8(c.text), &list, QLatin1Char(',')), c.count) << c.text;
        TkqStringArray expected;
        for (const char *piece : c.pieces)
            expected.append(QString::fromUtf8(piece));
        EXPECT_EQ(list, expected) << c.text;
    }
}

// With only separators or no text there are no pieces, so the result is 0 and the list keeps its
// former content. A caller has to look at the count, not at the list, to tell this apart from a
// split.
TEST(SplitText, NothingToCutLeavesTheListAlone)
{
    for (const char *text : {",,", ",", ""}) {
        TkqStringArray list{QStringLiteral("kept")};
        EXPECT_EQ(split_text(QString::fromUtf8(text), &list, QLatin1Char(',')), 0) << text;
        EXPECT_EQ(list, TkqStringArray{QStringLiteral("kept")}) << text;
    }
    EXPECT_EQ(split_text(QStringLiteral("a,b"), nullptr, QLatin1Char(',')), 0);
}

TEST(RectText, WritesAndReadsLeftTopWidthHeight)
{
    const QRect rect(10, 20, 30, 40);
    EXPECT_EQ(rect_to_text(rect), QStringLiteral("10,20,30,40"));
    const QRect read = text_to_rect(QStringLiteral("10,20,30,40"));
    EXPECT_EQ(read, rect);
    // The last two numbers are a size, not a corner: 10 + 30 = 40 is the first column past the
    // rectangle, whereas QRect::right() would say 39.
    EXPECT_EQ(read.x() + read.width(), 40);
    EXPECT_EQ(read.y() + read.height(), 60);
    // A negative position and a zero height survive the round trip.
    EXPECT_EQ(text_to_rect(rect_to_text(QRect(-5, 0, 7, 0))), QRect(-5, 0, 7, 0));

    // Fewer than four fields give an all-zero rectangle. With enough fields, one that can't be
    // read becomes 0 and the others keep their values, be it a letter, an empty field or a number
    // too big for an int. A fifth field spoils the height, since "4,5" isn't a number.
    const struct {
        const char *text;
        QRect expected;
    } cases[] = {
        {"10,20,30", QRect(0, 0, 0, 0)},
        {"", QRect(0, 0, 0, 0)},
        {" 1 , 2 ,3, 4 ", QRect(1, 2, 3, 4)},
        {"x,2,3,4", QRect(0, 2, 3, 4)},
        {"1,2,3,", QRect(1, 2, 3, 0)},
        {"1,2,3,4,5", QRect(1, 2, 3, 0)},
        {"1,2,99999999999,4", QRect(1, 2, 0, 4)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_to_rect(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(FormatSize, PicksTheLargestUnitReached)
{
    // The unit is chosen from the exact byte count, before rounding. 1048575 is one byte short of
    // a megabyte, so it stays in KB although it prints as 1024.0. Byte counts, negative ones too,
    // ignore the decimals, and GB is the largest unit, so 5000 GB doesn't move up.
    const struct {
        qint64 bytes;
        int decimals;
        const char *expected;
    } cases[] = {
        {0, 2, "0 B"},
        {-5, 1, "-5 B"},
        {1023, 2, "1023 B"},
        {1024, 0, "1 KB"},
        {1536, 1, "1.5 KB"},
        {1048575, 1, "1024.0 KB"},
        {1048576, 0, "1 MB"},
        {5 * 1048576 + 524288, 2, "5.50 MB"},
        {qint64(1) << 30, 1, "1.0 GB"},
        {qint64(5000) << 30, 0, "5000 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_size(c.bytes, c.decimals), QString::fromUtf8(c.expected)) << c.bytes;

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The number is meant for display, so it follows the user's locale, unlike the parsing in
    // str_to_float_dot.
    EXPECT_EQ(format_size(1536, 1), QStringLiteral("1,5 KB"));
    QLocale::setDefault(saved);
}

TEST(StringArrayContains, ExactMatchOnly)
{
    const TkqStringArray list{QStringLiteral("Alpha"), QStringLiteral("beta")};
    EXPECT_TRUE(string_array_contains(QStringLiteral("beta"), list));
    EXPECT_FALSE(string_array_contains(QStringLiteral("alpha"), list));
    EXPECT_FALSE(string_array_contains(QStringLiteral("bet"), list));
    EXPECT_FALSE(string_array_contains(QStringLiteral("beta"), TkqStringArray()));
}

namespace {
// A type of the test's own, so drop_first_sheet can rely on nothing but a member named sheets. It
// takes the item by reference or by pointer.
struct QueueItem {
    TkqStringArray sheets;
};
} // namespace

TEST(DropFirstSheet, RemovesOnlyTheFirst)
{
    QueueItem item{{QStringLiteral("s1"), QStringLiteral("s2")}};
    drop_first_sheet(item);
    EXPECT_EQ(item.sheets, TkqStringArray{QStringLiteral("s2")});
    drop_first_sheet(&item);
    EXPECT_TRUE(item.sheets.isEmpty());
    // An empty list is left as it is.
    drop_first_sheet(item);
    EXPECT_TRUE(item.sheets.isEmpty());
    // There is nothing to compare here; the call only has to return without touching the null
    // pointer.
    drop_first_sheet(static_cast<QueueItem *>(nullptr));
}

TEST(LoadUtf8TextFile, AcceptsOnlyPlainUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The length is given because the text holds zero bytes, at which the plain constructor would
    // stop.
    QByteArray utf16_no_bom = QByteArray("h\0e\0l\0l\0o\0", 10);
    QByteArray late_zero = QByteArray(600, 'a');
    // Index 550 lies past the first 502 bytes, the part in which a zero marks a file as not plain
    // text. The zero must therefore be read as an ordinary character.
    late_zero[550] = '\0';
    const struct {
        const char *what;
        QByteArray bytes;
        bool accepted;
        // A null here means the file's own bytes are expected, decoded. The late-zero case needs
        // that, as a C string would end at its zero.
        const char *text;
    } cases[] = {
        {"empty", QByteArray(), true, ""},
        {"plain", QByteArray("line one\r\nline two \xC3\xA9"), true, "line one\r\nline two \u00e9"},
        {"UTF-8 byte-order mark", QByteArray("\xEF\xBB\xBFhello"), false, ""},
        {"UTF-16 LE mark", QByteArray("\xFF\xFEh\0i\0", 6), false, ""},
        {"UTF-16 BE mark", QByteArray("\xFE\xFF\0h\0i", 6), false, ""},
        {"UTF-16 without mark", utf16_no_bom, false, ""},
        {"zero past the first 502 bytes", late_zero, true, nullptr},
        {"invalid UTF-8", QByteArray("caf\xE9!"), false, ""},
        {"cut sequence", QByteArray("ab\xC3"), false, ""},
        {"encoded surrogate", QByteArray("\xED\xA0\x80"), false, ""},
    };
    for (const auto &c : cases) {
        const QString name = dir.filePath(QStringLiteral("file.txt"));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        // Refused files must leave an empty text, so the old content has to be visible if the
        // function forgets to clear it.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(load_utf8_text_file(name, text), c.accepted) << c.what;
        if (c.text)
            EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.what;
        else
            EXPECT_EQ(text, QString::fromUtf8(c.bytes)) << c.what;
    }
}

TEST(LoadUtf8TextFile, MissingFileThrows)
{
    QTemporaryDir dir;
    QString text;
    EXPECT_THROW(load_utf8_text_file(dir.filePath(QStringLiteral("missing.txt")), text), EkqFileOpenError);
    // A directory exists but can't be opened as a file, so it has to raise the same error as a
    // missing one.
    EXPECT_THROW(load_utf8_text_file(dir.path(), text), EkqFileOpenError);
}

namespace {

// Classic edit distance kept in one row: after step i, row[j] is the distance between the first i
// characters of a and the first j of b. For "ab" and "ba" the row goes from 0 1 2 to 1 1 1 to 2 1
// 2, and the last entry, 2, is the answer. It has no limit and no shortcuts, which makes it a fair
// yardstick for edit_distance.
int full_levenshtein(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the loop is about to
        // overwrite.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            // The three choices are dropping a character of a, inserting one of b, or pairing the
            // two, which is free when they are equal.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

TEST(EditDistance, KnownPairs)
{
    // A distance up to the maximum must be exact; above it, any larger number will do, so such
    // cases usually carry -1. An empty text is the exception: the answer is simply the other's
    // length, 6 here even with a maximum of 2.
    const struct {
        const char *a;
        const char *b;
        int maximum;
        int expected; // -1: any number above the maximum
    } cases[] = {
        {"flaw", "lawn", 5, 2},
        {"", "abcdef", 2, 6},
        {"abcdef", "", 2, 6},
        {"abc", "abcdefgh", 2, -1},
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 2, -1},
        {"same", "same", 0, 0},
        {"prefix-x", "prefix-yz", 5, 2},
        {"abcd", "axbcyd", 2, 2},
        {"abcdefghij", "jihgfedcba", 3, -1},
        {"ab", "ba", 0, -1},
    };
    for (const auto &c : cases) {
        const int result = edit_distance(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.maximum);
        if (c.expected < 0)
            EXPECT_GT(result, c.maximum) << c.a << " / " << c.b;
        else
            EXPECT_EQ(result, c.expected) << c.a << " / " << c.b;
    }
}

TEST(EditDistance, AgreesWithTheFullTableWithinTheMaximum)
{
    // The fixed seed gives the same sequence of random numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20240611);
    auto random_text = [&](int max_length) {
        QString text;
        const int length = std::uniform_int_distribution<int>(0, max_length)(random);
        // Four letters only, so that texts share many characters and the cheapest way to edit them
        // is seldom obvious.
        for (int i = 0; i < length; ++i)
            text.append(QChar(u'a' + std::uniform_int_distribution<int>(0, 3)(random)));
        return text;
    };
    // The texts reach at most 30 and 36 characters, so 40 is above any distance possible here.
    // INT_MAX catches arithmetic on the maximum that would overflow, such as adding one to it.
    const int maximums[] = {0, 1, 2, 3, 5, 10, 40, INT_MAX};
    for (int round = 0; round < 3000; ++round) {
        const QString a = random_text(30);
        QString b = a;
        // Mostly small edits of a, sometimes an unrelated text.
        if (round % 4 == 0) {
            b = random_text(30);
        } else {
            const int edits = std::uniform_int_distribution<int>(0, 6)(random);
            for (int e = 0; e < edits; ++e) {
                // The position may equal the length, which is right for an insertion at the end.
                // Removing and replacing have nothing to act on there and are skipped.
                const qsizetype at = std::uniform_int_distribution<qsizetype>(0, b.size())(random);
                switch (std::uniform_int_distribution<int>(0, 2)(random)) {
                case 0:
                    b.insert(at, QChar(u'a' + std::uniform_int_distribution<int>(0, 3)(random)));
                    break;
                case 1:
                    if (at < b.size())
                        b.remove(at, 1);
                    break;
                default:
                    if (at < b.size())
                        b[at] = QLatin1Char('z');
                    break;
                }
            }
        }
        // Edits can cancel out or overlap, so the number made is only an upper bound and the true
        // distance has to be computed.
        const int exact = full_levenshtein(a, b);
        for (const int maximum : maximums) {
            const int result = edit_distance(a, b, maximum);
            if (exact <= maximum)
                ASSERT_EQ(result, exact) << a.toStdString() << " / " << b.toStdString() << " max " << maximum;
            else
                ASSERT_GT(result, maximum) << a.toStdString() << " / " << b.toStdString() << " max " << maximum;
        }
    }
}

TEST(EditDistance, BudgetIsChargedAndCanRunOut)
{
    // "ab" / "ba": two comparisons (prefix, suffix), then two rows of a band
    // of half-width 2 holding two cells each: 2 + 2 * (5 + 2) units.
    qint64 budget = 100;
    EXPECT_EQ(edit_distance_budget(QStringLiteral("ab"), QStringLiteral("ba"), 5, budget), 2);
    // The cost is 2 + 2 * 7 = 16, and 100 - 16 = 84.
    EXPECT_EQ(budget, 84);

    // After the comparisons and one row, 15 - 2 - 7 = 6 units are left, one short of the second
    // row. The call gives up with -1 and sets the budget to 0.
    budget = 15; // enough for the comparisons and the first row only
    EXPECT_EQ(edit_distance_budget(QStringLiteral("ab"), QStringLiteral("ba"), 5, budget), -1);
    EXPECT_EQ(budget, 0);

    budget = 0;
    EXPECT_EQ(edit_distance_budget(QStringLiteral("abc"), QStringLiteral("abd"), 5, budget), -1);
    // Equal texts, or an empty one, are answered without spending anything, so even an empty
    // budget gives a real result.
    budget = 0;
    EXPECT_EQ(edit_distance_budget(QStringLiteral("same"), QStringLiteral("same"), 5, budget), 0);
    budget = 0;
    EXPECT_EQ(edit_distance_budget(QString(), QStringLiteral("abc"), 5, budget), 3);

    const QString long_a = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(50);
    QString long_b = long_a;
    // One replaced character and two inserted ones make the distance 3.
    long_b[100] = QLatin1Char('#');
    long_b.insert(900, QStringLiteral("xy"));
    budget = 1'000'000;
    EXPECT_EQ(edit_distance_budget(long_a, long_b, 10, budget), 3);
    EXPECT_GT(budget, 0);
}

} // namespace text_utils_test
