/*
 * Pins how a word count and a reading speed become seconds and a clock text, how counts are
 * grouped by locale, and which caption key a count takes.
 */
#include "library/reading_time.h"

#include <gtest/gtest.h>

namespace reading_time_test {

struct TimeCase {
    // Unsigned, so that the table can hold 4294967295, which a 32-bit int can't.
    quint32 words;
    int speed;
    const char *text;
};

TEST(ReadingTime, WordsAtASpeedGiveTheirText)
{
    // 90 words at 284 a minute take 90 * 60 / 284 = 19.01 s. 20000 take 4225.35 s, shown as
    // 1:10:25; hours appear only when there are some. The last case gives 25769803770 s, which no
    // longer fits in 32 bits.
    const TimeCase cases[] = {
        {90, 284, "00:19"},
        {284, 284, "01:00"},
        {0, 284, "00:00"},
        {20000, 284, "1:10:25"},
        {1000000, 284, "58:41:08"},
        // 0.5 s and 1.5 s: halves go to the even second.
        {1, 120, "00:00"},
        {3, 120, "00:02"},
        {5, 120, "00:02"},
        // 10 words a minute over the largest count.
        {4294967295u, 10, "7158278:49:30"},
    };
    for (const TimeCase &c : cases)
        EXPECT_EQ(reading_time_text_for(c.words, c.speed), QString::fromLatin1(c.text))
            << c.words << " words at " << c.speed;
}

TEST(ReadingTime, ASpeedBelowOneReadsAsTheDefault)
{
    // 60 s for 284 words shows that 284 a minute stepped in, for zero as for a negative speed.
    EXPECT_EQ(reading_time_seconds(284, 0), 60);
    EXPECT_EQ(reading_time_seconds(284, -5), 60);
}

TEST(ReadingTime, CountsCarryTheLocalesSeparatorsAndNoDecimals)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(statistics_count_text(1000, us), "1,000");
    EXPECT_EQ(statistics_count_text(999, us), "999");
    EXPECT_EQ(statistics_count_text(1234567, us), "1,234,567");
    // The separator follows the locale passed in, not the one of the machine.
    EXPECT_EQ(statistics_count_text(1234567, QLocale(QLocale::German, QLocale::Germany)), "1.234.567");
}

TEST(ReadingTime, OnlyExactlyOneTakesTheSingularCaption)
{
    EXPECT_EQ(statistics_words_key(1), "statistics_1_word");
    EXPECT_EQ(statistics_words_key(0), "statistics_words");
    EXPECT_EQ(statistics_words_key(2), "statistics_words");
    EXPECT_EQ(statistics_chars_key(1), "statistics_1_char");
    EXPECT_EQ(statistics_chars_key(0), "statistics_chars");
}

} // namespace reading_time_test
