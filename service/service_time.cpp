/*
 * Converts between Unix milliseconds and ISO 8601 text in one captured time zone. capture has to
 * run first: until then the zone is invalid, so iso returns an empty string and plain dates are
 * refused. Both directions get the zone's offset from utc_offset_at, which also enforces the
 * supported range. parse reads numbers and zoned date-times directly and hands plain dates to
 * local_date_start, which searches for the start of the local day.
 */
#include "service/service_time.h"

#include "library/service_tables.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kUnixEpochJulianDay = 2440588;

// Days since 1970-01-01 of a real date, times a day, with no zone arithmetic.
int64_t date_ms(const QDate &date)
{
    return (date.toJulianDay() - kUnixEpochJulianDay) * kDayMs;
}

} // namespace

void TkqServiceZone::capture()
{
    capture(QTimeZone::systemTimeZone());
}

void TkqServiceZone::capture(const QTimeZone &zone)
{
    // After this m_info is valid, and the two fallbacks below keep the name from being empty.
    m_info = zone.isValid() ? zone : QTimeZone::utc();
    m_name = QString::fromUtf8(m_info.id());
    if (m_name.isEmpty())
        m_name = m_info.abbreviation(QDateTime::currentDateTimeUtc());
    if (m_name.isEmpty())
        m_name = QStringLiteral("UTC");
}

bool TkqServiceZone::utc_offset_at(int64_t time, int64_t &offset) const
{
    offset = 0;
    if (time < 0 || time > kServiceTimeMax || !m_info.isValid())
        return false;
    // Qt gives the offset in seconds; the rest of the class counts in milliseconds.
    offset = int64_t(m_info.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(time, Qt::UTC))) * 1000;
    return true;
}

QString TkqServiceZone::iso(int64_t time) const
{
    int64_t offset = 0;
    // utc_offset_at accepts 0 as an instant, but a document time of 0 means unknown, so it is
    // refused here.
    if (time <= 0 || time > kServiceTimeMax || !utc_offset_at(time, offset))
        return {};
    const int64_t local = time + offset;
    if (local < 0 || local > kServiceTimeMax)
        return {};
    // The date and the time of day are split from the shifted value. 1740787200000 at +08:00
    // becomes 1740816000000, which is day 20148 with 28800000 left over: 2025-03-01, 08:00.
    const QDate date = QDate::fromJulianDay(kUnixEpochJulianDay + local / kDayMs);
    const int64_t in_day = local % kDayMs;
    QString text = QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d",
                                     date.year(),
                                     date.month(),
                                     date.day(),
                                     int(in_day / 3600000),
                                     int(in_day / 60000 % 60),
                                     int(in_day / 1000 % 60),
                                     int(in_day % 1000));
    const int64_t minutes = offset / 60000;
    if (minutes == 0)
        return text + QLatin1Char('Z');
    // The sign is printed separately because division and remainder would both carry it. -330
    // minutes gives 5 and 30, so "-05:30".
    const int64_t magnitude = minutes < 0 ? -minutes : minutes;
    return text + QString::asprintf("%s%.2d:%.2d", minutes < 0 ? "-" : "+", int(magnitude / 60), int(magnitude % 60));
}

QString TkqServiceZone::now_iso() const
{
    return iso(service_now_ms());
}

bool TkqServiceZone::local_date_start(int year, int month, int day, int64_t &time) const
{
    time = 0;
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || !m_info.isValid())
        return false;
    const int64_t local_midnight = date_ms(date);
    // Midnight less the offset that holds near it; the search below corrects
    // for a change of offset between the two.
    int64_t offset = 0;
    utc_offset_at(std::clamp<int64_t>(local_midnight, 0, kServiceTimeMax), offset);
    const int64_t guess = local_midnight - offset;
    // Tries three hours either side of the guess in 15-minute steps, earliest first, and takes the
    // first instant whose local time has reached midnight. If clocks jump from 00:00 to 01:00, no
    // candidate lands on midnight and the one at 01:00 is returned.
    for (int i = -12; i <= 12; ++i) {
        int64_t candidate = guess + int64_t(i) * 900000;
        int64_t candidate_offset = 0;
        if (!utc_offset_at(candidate, candidate_offset))
            continue;
        const int64_t overshoot = candidate + candidate_offset - local_midnight;
        if (overshoot < 0)
            continue;
        // An overshoot shorter than one step comes from the step size, so it is taken back to land
        // on midnight itself. A longer one is a gap in local time and stays.
        if (overshoot < 900000 && candidate - overshoot >= 0)
            candidate -= overshoot;
        time = candidate;
        return true;
    }
    return false;
}

bool TkqServiceZone::parse(const nlohmann::ordered_json &value, int64_t &time) const
{
    time = 0;
    int64_t result = 0;
    if (value.is_number_unsigned()) {
        // Compared while still unsigned, since a value above the int64_t range could turn negative
        // in the cast.
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(kServiceTimeMax))
            return false;
        result = int64_t(number);
    } else if (value.is_number_integer()) {
        result = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || number < 0 || number > double(kServiceTimeMax) || std::floor(number) != number)
            return false;
        result = int64_t(number);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        // The longest accepted form, 2025-03-01T08:00:00.000+08:00, has 29 characters.
        if (text.size() > 29)
            return false;
        // The zone belongs to the optional time part, so a time without a zone does not match. A
        // fraction likewise needs seconds before it.
        static const QRegularExpression pattern(QStringLiteral(
            "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,3}))?)?"
            "(Z|[+-][0-9]{2}:[0-9]{2}))?\\z"));
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            return false;
        const int year = match.captured(1).toInt();
        const int month = match.captured(2).toInt();
        const int day = match.captured(3).toInt();
        const QDate date(year, month, day);
        if (year <= 0 || !date.isValid())
            return false;
        if (match.hasCaptured(4)) {
            const int hour = match.captured(4).toInt();
            const int minute = match.captured(5).toInt();
            const int second = match.hasCaptured(6) ? match.captured(6).toInt() : 0;
            if (hour > 23 || minute > 59 || second > 59)
                return false;
            int64_t offset = 0;
            const QString zone = match.captured(8);
            if (zone != QLatin1String("Z")) {
                const int zone_hours = zone.mid(1, 2).toInt();
                const int zone_minutes = zone.mid(4, 2).toInt();
                if (zone_hours > 23 || zone_minutes > 59)
                    return false;
                offset = (int64_t(zone_hours) * 60 + zone_minutes) * 60000;
                if (zone.startsWith(QLatin1Char('-')))
                    offset = -offset;
            }
            // Padded on the right because the digits are a decimal fraction: ".5" becomes "500",
            // not 5 milliseconds.
            const int milliseconds =
                match.hasCaptured(7) ? match.captured(7).leftJustified(3, QLatin1Char('0')).toInt() : 0;
            // The offset is local minus UTC, so it is subtracted: 08:00+08:00 is 00:00 UTC.
            result = date_ms(date) + int64_t(hour) * 3600000 + int64_t(minute) * 60000 + int64_t(second) * 1000 +
                     milliseconds - offset;
        } else if (!local_date_start(year, month, day, result)) {
            return false;
        }
    } else {
        return false;
    }
    // Catches negative integers, dates before 1970 and offsets that push a valid date out of
    // range. time is still 0 here, as the header promises for a refusal.
    if (result < 0 || result > kServiceTimeMax)
        return false;
    time = result;
    return true;
}
