/*
 * Turns word and character counts into the texts of the statistics, with the reading time first
 * computed in whole seconds and then split into hours, minutes and seconds.
 */
#include "library/reading_time.h"

#include <cfenv>
#include <cmath>

namespace {
constexpr int kDefaultReadingSpeed = 284;
}

int64_t reading_time_seconds(quint32 words, int reading_speed)
{
    if (reading_speed < 1)
        reading_speed = kDefaultReadingSpeed;
    // Words divided by words per second: at 120 a minute, 5 words take 2.5 seconds and become 2,
    // while 7 take 3.5 and become 4.
    const long double seconds = static_cast<long double>(words) / (static_cast<long double>(reading_speed) / 60.0L);
    // nearbyint follows the rounding mode; to-nearest rounds halves to even.
    const int saved = std::fegetround();
    // The mode holds for the whole thread, so it is put back right after the rounding.
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(seconds);
    std::fesetround(saved);
    return static_cast<int64_t>(rounded);
}

QString reading_time_text(int64_t seconds)
{
    // Negative times show as "00:00".
    if (seconds < 0)
        seconds = 0;
    const int64_t hours = seconds / 3600;
    seconds -= hours * 3600;
    const int64_t minutes = seconds / 60;
    seconds -= minutes * 60;
    QString text;
    if (hours != 0)
        text = QString::number(hours) + QLatin1Char(':');
    // Minutes and seconds are padded to two digits, the hours are not: 3725 gives "1:02:05".
    text += QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return text;
}

QString reading_time_text_for(quint32 words, int reading_speed)
{
    return reading_time_text(reading_time_seconds(words, reading_speed));
}

QString statistics_count_text(quint32 count, const QLocale &locale)
{
    return locale.toString(static_cast<qulonglong>(count));
}

QString statistics_words_key(quint32 words)
{
    return words == 1 ? QStringLiteral("statistics_1_word") : QStringLiteral("statistics_words");
}

QString statistics_chars_key(quint32 chars)
{
    return chars == 1 ? QStringLiteral("statistics_1_char") : QStringLiteral("statistics_chars");
}
