/*
 * Tests how the service turns millisecond timestamps into local ISO 8601 text and reads date
 * arguments back, in zones with awkward offsets and clock changes. Each case captures a named zone
 * into a TkqServiceZone and then calls it, so the results do not depend on the machine's own zone.
 * Two tables drive the parameterised tests, one for writing and one for parsing. The last tests
 * cover the zone's name and the replaceable clock, which is global and has to be put back after
 * use.
 */
#include "service/service_time.h"

#include "library/service_tables.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace service_time_test {

namespace {

// An unknown id is reported but does not stop the test, so a machine without time zone data shows
// this message ahead of the failed comparisons.
TkqServiceZone zone_of(const char *id)
{
    const QTimeZone zone{QByteArray(id)};
    EXPECT_TRUE(zone.isValid()) << id;
    TkqServiceZone result;
    result.capture(zone);
    return result;
}

struct IsoCase {
    const char *zone;
    int64_t time;
    const char *text;
};

class ServiceTimeIso : public testing::TestWithParam<IsoCase>
{};

TEST_P(ServiceTimeIso, WritesLocalTimeWithOffset)
{
    const IsoCase &c = GetParam();
    EXPECT_EQ(zone_of(c.zone).iso(c.time), QString::fromLatin1(c.text)) << c.zone << " " << c.time;
}

// A time is written only if it is above zero and its local form stays within the years 1970 to
// 9999; otherwise the text is empty. The latest UTC time is therefore empty in Shanghai, where it
// is already the year 10000. In New York 18000000 ms, five hours, is the first time whose local
// date is in 1970. The Santiago pair lies one millisecond apart across a clock change, from
// 23:59:59.999 straight to 01:00.
INSTANTIATE_TEST_SUITE_P(
    Zones, ServiceTimeIso,
    testing::Values(IsoCase{"UTC", 0, ""}, IsoCase{"UTC", -5, ""}, IsoCase{"UTC", 1, "1970-01-01T00:00:00.001Z"},
                    IsoCase{"UTC", 1751373005120, "2025-07-01T12:30:05.120Z"},
                    IsoCase{"UTC", kServiceTimeMax, "9999-12-31T23:59:59.999Z"},
                    IsoCase{"UTC", kServiceTimeMax + 1, ""},
                    IsoCase{"Asia/Shanghai", 1740787200000, "2025-03-01T08:00:00.000+08:00"},
                    IsoCase{"Asia/Shanghai", kServiceTimeMax, ""},
                    // West of UTC a time whose local time lies before 1970 is unknown.
                    IsoCase{"America/New_York", 1, ""},
                    IsoCase{"America/New_York", 18000000, "1970-01-01T00:00:00.000-05:00"},
                    IsoCase{"America/New_York", 1751373005120, "2025-07-01T08:30:05.120-04:00"},
                    IsoCase{"Asia/Kathmandu", 1740766500000, "2025-03-01T00:00:00.000+05:45"},
                    IsoCase{"America/Santiago", 1725768000000, "2024-09-08T01:00:00.000-03:00"},
                    IsoCase{"America/Santiago", 1725768000000 - 1, "2024-09-07T23:59:59.999-04:00"},
                    IsoCase{"Australia/Lord_Howe", 1736859600000, "2025-01-15T00:00:00.000+11:00"},
                    IsoCase{"Australia/Lord_Howe", 1752499800000, "2025-07-15T00:00:00.000+10:30"}));

struct ParseCase {
    const char *zone;
    const char *json; // the argument as JSON text
    int64_t time;     // -1: refused
};

class ServiceTimeParse : public testing::TestWithParam<ParseCase>
{};

TEST_P(ServiceTimeParse, ReadsDateArgument)
{
    const ParseCase &c = GetParam();
    // A value that no row expects, so that the check below proves a refused argument resets the
    // output to 0 and does not merely leave it alone.
    int64_t time = 12345;
    const bool ok = zone_of(c.zone).parse(nlohmann::ordered_json::parse(c.json), time);
    if (c.time < 0) {
        EXPECT_FALSE(ok) << c.zone << " " << c.json;
        EXPECT_EQ(time, 0);
    } else {
        EXPECT_TRUE(ok) << c.zone << " " << c.json;
        EXPECT_EQ(time, c.time) << c.zone << " " << c.json;
    }
}

// The result must lie between 0 and the end of 9999 after the offset is applied:
// 1970-01-01T00:00+00:01 is a minute before zero and is refused. The fraction is read as a
// decimal, so ".5" is 500 ms and ".05" is 50 ms. A plain date uses the captured zone: 2025-03-01
// in New York starts at 05:00 UTC, 18000000 ms after the UTC row. Santiago's 8 September starts at
// 01:00, as midnight does not exist there.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ServiceTimeParse,
    testing::Values(
        // numbers
        ParseCase{"UTC", "5", 5}, ParseCase{"UTC", "5.0", 5}, ParseCase{"UTC", "5.5", -1}, ParseCase{"UTC", "-1", -1},
        ParseCase{"UTC", "253402300799999", kServiceTimeMax}, ParseCase{"UTC", "253402300800000", -1},
        ParseCase{"UTC", "1e30", -1}, ParseCase{"UTC", "true", -1}, ParseCase{"UTC", "null", -1},
        ParseCase{"UTC", "[1]", -1},
        // date-times with an offset mean the same instant in every zone
        ParseCase{"Asia/Shanghai", "\"2025-03-01T00:00+08:00\"", 1740758400000},
        ParseCase{"America/New_York", "\"2025-02-28T16:00Z\"", 1740758400000},
        ParseCase{"UTC", "\"2025-02-28T16:00:00.000Z\"", 1740758400000},
        ParseCase{"UTC", "\"2025-02-28T16:00:00.5Z\"", 1740758400500},
        ParseCase{"UTC", "\"2025-02-28T16:00:00.05Z\"", 1740758400050},
        ParseCase{"UTC", "\"2025-03-01T05:45+05:45\"", 1740787200000},
        ParseCase{"UTC", "\"2025-03-01T00:00:00.000+08:00\"", 1740758400000}, // 29 characters
        ParseCase{"UTC", "\"2025-03-01T00:00:00.000+08:00 \"", -1},           // 30 characters
        ParseCase{"UTC", "\"2025-03-01T00:00\"", -1},                         // no offset
        ParseCase{"UTC", "\"2025-03-01T00:00:00\"", -1}, ParseCase{"UTC", "\"2025-02-30\"", -1},
        ParseCase{"UTC", "\"0000-01-01\"", -1}, ParseCase{"UTC", "\"2025-03-01T24:00Z\"", -1},
        ParseCase{"UTC", "\"2025-03-01T23:60Z\"", -1}, ParseCase{"UTC", "\"2025-03-01T23:59:60Z\"", -1},
        ParseCase{"UTC", "\"2025-03-01T10:00+24:00\"", -1}, ParseCase{"UTC", "\"2025-03-01T10:00+05:60\"", -1},
        ParseCase{"UTC", "\"2025-03-01t10:00Z\"", -1}, ParseCase{"UTC", "\"1970-01-01T00:00+00:01\"", -1},
        ParseCase{"UTC", "\"9999-12-31T23:59:59.999Z\"", kServiceTimeMax},
        ParseCase{"UTC", "\"9999-12-31T23:59:59.999-00:01\"", -1},
        // plain dates start at the local day's first instant
        ParseCase{"UTC", "\"2025-03-01\"", 1740787200000}, ParseCase{"Asia/Shanghai", "\"2025-03-01\"", 1740758400000},
        ParseCase{"America/New_York", "\"2025-03-01\"", 1740805200000},
        ParseCase{"America/New_York", "\"1969-12-31\"", -1},
        ParseCase{"Asia/Kathmandu", "\"2025-03-01\"", 1740766500000},
        // no local midnight at the start of daylight saving time
        ParseCase{"America/Santiago", "\"2024-09-08\"", 1725768000000},
        ParseCase{"Australia/Lord_Howe", "\"2025-01-15\"", 1736859600000},
        ParseCase{"Australia/Lord_Howe", "\"2025-07-15\"", 1752499800000}));

TEST(ServiceTime, NameIsTheZoneId)
{
    EXPECT_EQ(zone_of("Asia/Kathmandu").name(), QStringLiteral("Asia/Kathmandu"));
    TkqServiceZone system;
    // Without an argument the system's zone is taken. Its id differs between machines, so only its
    // presence can be checked.
    system.capture();
    EXPECT_FALSE(system.name().isEmpty());
}

TEST(ServiceTime, NowReadsTheServiceClock)
{
    // The replaced clock gives milliseconds, while service_now() returns whole seconds.
    set_service_clock([] { return int64_t(1740787200000); });
    EXPECT_EQ(zone_of("Asia/Shanghai").now_iso(), QStringLiteral("2025-03-01T08:00:00.000+08:00"));
    EXPECT_EQ(service_now(), 1740787200);
    // An empty function brings back the real clock. Left in place, the fixed one would also apply
    // to later tests in the same program.
    set_service_clock({});
    EXPECT_GT(service_now(), 1740787200);
}

} // namespace

} // namespace service_time_test
