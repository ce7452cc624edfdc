#include "core/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

// Its own namespace: the tests of a folder share translation units.
namespace date_time_test {

TEST(DateTime, DaysCountFromTheEpochInLocalTime)
{
    const struct {
        QDate date;
        QTime time;
        double value;
    } cases[] = {
        {QDate(1899, 12, 30), QTime(0, 0), 0.0},
        {QDate(1900, 1, 1), QTime(12, 0), 2.5},
        {QDate(2024, 3, 5), QTime(6, 0), 45356.25},
        // Before the epoch the day is negative and the time still counts up.
        {QDate(1899, 12, 29), QTime(6, 0), -1.25},
    };
    for (const auto &c : cases) {
        const QDateTime local(c.date, c.time, Qt::LocalTime);
        EXPECT_DOUBLE_EQ(qdatetime_to_tdatetime(local), c.value) << c.date.toString().toStdString();
        EXPECT_EQ(tdatetime_to_qdatetime(c.value), local) << c.value;
    }
    EXPECT_EQ(qdatetime_to_tdatetime(QDateTime()), kqZeroDateTime);
}

TEST(DateTime, UnixSecondsRoundTripThroughLocalTime)
{
    for (int64_t seconds : {int64_t(0), int64_t(1709640000), int64_t(1719792000), int64_t(4102444800)}) {
        EXPECT_EQ(datetime_to_unix(unix_to_datetime(seconds)), seconds);
        EXPECT_EQ(tdatetime_to_qdatetime(unix_to_datetime(seconds)).toSecsSinceEpoch(), seconds);
    }
}

namespace {

// The process's zone for one scope; Qt reads it again on every conversion.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace

TEST(DateTime, ManyTimesConvertAsOneAtATimeAcrossChangesOfTheClocks)
{
    {
        ZoneScope zone("Europe/Berlin");
        TkqLocalTimes times;
        // The spring change at 01:00 UTC skips 02:00-03:00 local; the autumn
        // one repeats 02:00-03:00.
        const struct {
            int64_t seconds;
            double value;
        } pinned[] = {
            {1711846799, 45382 + (1 * 3600 + 59 * 60 + 59) / 86400.0},
            {1711846800, 45382 + 3 * 3600 / 86400.0},
            {1729990799, 45592 + (2 * 3600 + 59 * 60 + 59) / 86400.0},
            {1729990800, 45592 + 2 * 3600 / 86400.0},
        };
        for (const auto &p : pinned) {
            EXPECT_DOUBLE_EQ(unix_to_datetime(p.seconds), p.value) << p.seconds;
            EXPECT_EQ(times.from_unix(p.seconds), unix_to_datetime(p.seconds)) << p.seconds;
        }
    }
    // Every ten minutes around changes of the clocks, north and south, in
    // zones a half hour off the hour, before 1970 and far ahead.
    const int64_t around[] = {1711846800, 1729990800, 1712419200, 1728144000, 1710048600, 0, -2208988800, 4102444800};
    for (const char *name : {"Europe/Berlin", "Australia/Sydney", "America/St_Johns", "Asia/Kolkata", "UTC"}) {
        ZoneScope zone(name);
        TkqLocalTimes times;
        for (int64_t middle : around) {
            for (int64_t s = middle - 2 * 86400; s <= middle + 2 * 86400; s += 599)
                ASSERT_EQ(times.from_unix(s), unix_to_datetime(s)) << name << " " << s;
        }
    }
}

} // namespace date_time_test
