#pragma once
// What the statistics window and the sheet information panel show beside
// the word and character counts: the reading time at the user's reading
// speed, the counts as numbers with thousands separators, and the caption
// keys, singular for exactly one.

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <cstdint>

// Whole seconds to read words at reading_speed words per minute, rounded to
// the nearest second, halves to even. A speed below 1 reads as the default.
int64_t reading_time_seconds(quint32 words, int reading_speed);
// "[h:]mm:ss": the hours only when there are any.
QString reading_time_text(int64_t seconds);
QString reading_time_text_for(quint32 words, int reading_speed);
// The count in the locale's digits and thousands separators, no decimals;
// the default locale is the system's unless the program set another.
QString statistics_count_text(quint32 count, const QLocale &locale = QLocale());
// "statistics_1_word" for exactly one word, else "statistics_words"; the
// characters likewise.
QString statistics_words_key(quint32 words);
QString statistics_chars_key(quint32 chars);
