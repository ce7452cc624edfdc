#include "core/date_time.h"

#include <cmath>

namespace {

const QDate kEpochDate(1899, 12, 30);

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

int64_t datetime_to_unix(TDateTime value)
{
    return tdatetime_to_qdatetime(value).toSecsSinceEpoch();
}
