#include "core/date_time.h"

#include <gtest/gtest.h>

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

} // namespace date_time_test
