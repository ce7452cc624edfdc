#pragma once
// Local date-times as days since 1899-12-30 00:00 local time, the fraction
// being the time of day. This is the form date-times take in memory and in
// the settings store; the database keeps Unix seconds.

#include <QtCore/QDateTime>

#include <cstdint>

using TDateTime = double;

// 1899-12-30 local time: what a date that fails to parse becomes.
constexpr TDateTime kqZeroDateTime = 0.0;

TDateTime qdatetime_to_tdatetime(const QDateTime &dt);
QDateTime tdatetime_to_qdatetime(TDateTime value);

TDateTime now_datetime();

// Unix seconds (UTC) <-> local date-time.
TDateTime unix_to_datetime(int64_t seconds);
int64_t datetime_to_unix(TDateTime value);
