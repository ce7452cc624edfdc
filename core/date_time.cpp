/*
 * Converts between QDateTime, Unix seconds and TDateTime, a double whose whole part counts days
 * from 1899-12-30 and whose fraction is the local time of day. TkqLocalTimes gives the same values
 * as unix_to_datetime, but remembers each day's offset from UTC and does the rest in integers,
 * without asking Qt for each time.
 */
#include "core/date_time.h"

#include <cmath>
#include <cstdint>

namespace {

const QDate kEpochDate(1899, 12, 30);
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;
// No real offset has this value, so it marks a day that has no single offset.
constexpr int64_t kMixedDay = INT64_MIN;

int64_t floor_div(int64_t a, int64_t b)
{
    // Division truncates toward zero, so a negative quotient with a remainder is lowered by one:
    // second -1 falls on day -1, not day 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The value qdatetime_to_tdatetime gives a local wall-clock time, counted in
// seconds from 1970-01-01 00:00.
TDateTime wall_seconds_to_datetime(int64_t wall)
{
    const int64_t day = floor_div(wall, kSecondsPerDay);
    const double days = static_cast<double>(day + kUnixEpochDays);
    const double frac = static_cast<double>((wall - day * kSecondsPerDay) * 1000) / 86400000.0;
    return days >= 0 ? days + frac : days - frac;
}

// Local wall clock minus UTC at the instant, as Qt's local time has it.
int64_t local_offset(int64_t seconds)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    if (!local.isValid())
        return kMixedDay;
    const int64_t wall =
        QDate(1970, 1, 1).daysTo(local.date()) * kSecondsPerDay + local.time().msecsSinceStartOfDay() / 1000;
    return wall - seconds;
}

} // namespace

TDateTime qdatetime_to_tdatetime(const QDateTime &dt)
{
    if (!dt.isValid())
        return kqZeroDateTime;
    const QDateTime local = dt.toLocalTime();
    const double days = static_cast<double>(kEpochDate.daysTo(local.date()));
    const double ms = static_cast<double>(local.time().msecsSinceStartOfDay());
    const double frac = ms / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight, but
    // the value's sign is that of the day number.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime tdatetime_to_qdatetime(TDateTime value)
{
    // Truncation and the absolute value undo the sign rule: -1.25 is day -1, 1899-12-29, at 06:00.
    const double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    qint64 ms = static_cast<qint64>(std::llround(frac * 86400000.0));
    qint64 day = static_cast<qint64>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        day += value >= 0 ? 1 : -1;
    }
    const QDate date = kEpochDate.addDays(day);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

TDateTime now_datetime()
{
    return qdatetime_to_tdatetime(QDateTime::currentDateTime());
}

TDateTime unix_to_datetime(int64_t seconds)
{
    return qdatetime_to_tdatetime(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime());
}

TDateTime TkqLocalTimes::from_unix(int64_t seconds)
{
    const int64_t day = floor_div(seconds, kSecondsPerDay);
    auto at = m_offsets.constFind(day);
    if (at == m_offsets.cend()) {
        const int64_t start = local_offset(day * kSecondsPerDay);
        // A day whose first and last second have the same offset is worked out in integers; one
        // where they differ is marked and goes through Qt. With an offset of 3600, second 90000
        // becomes 93600, day 1 at 02:00, which is 25570 plus 7200/86400.
        at =
            m_offsets.insert(day, start == local_offset(day * kSecondsPerDay + kSecondsPerDay - 1) ? start : kMixedDay);
    }
    if (*at == kMixedDay)
        return unix_to_datetime(seconds);
    return wall_seconds_to_datetime(seconds + *at);
}

int64_t datetime_to_unix(TDateTime value)
{
    // Two instants in an hour that the clocks repeat share one value, so they cannot both come
    // back unchanged.
    return tdatetime_to_qdatetime(value).toSecsSinceEpoch();
}
