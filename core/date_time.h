#pragma once
// Local date-times as days since 1899-12-30 00:00 local time, the fraction
// being the time of day. This is the form date-times take in memory and in
// the settings store; the database keeps Unix seconds.

#include <QtCore/QDateTime>
#include <QtCore/QHash>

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

// Converts many Unix seconds to local date-times exactly as unix_to_datetime
// does, asking the time zone twice per UTC day met rather than once per
// time: each ask re-reads the zone, and a listing converts two times per
// sheet. A day whose offset from UTC differs at its two ends (a change of
// the clocks) is converted time by time. One object serves one batch, so a
// zone changed meanwhile applies from the next.
class TkqLocalTimes
{
public:
    TDateTime from_unix(int64_t seconds);

private:
    // Offset in seconds per UTC day; kMixedDay where it changes.
    QHash<int64_t, int64_t> m_offsets;
};
