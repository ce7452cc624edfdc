#pragma once
// The time zone a service request answers in: document times as ISO 8601
// texts with the zone's offset, and the date arguments of the search tool
// read into Unix milliseconds. Captured once per request, so every time of
// one answer uses the same zone and a change of the computer's zone shows
// with the next request. One record per thread.

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// Times are Unix milliseconds (UTC); 0 or below means unknown.
inline constexpr int64_t kServiceTimeMax = 253402300799999; // 9999-12-31T23:59:59.999Z

class TkqServiceZone
{
public:
    // The computer's current zone.
    void capture();
    // A given zone (an invalid one is taken as UTC).
    void capture(const QTimeZone &zone);

    // The zone's IANA id, else its abbreviation now; never empty.
    const QString &name() const { return m_name; }

    // "2025-03-01T08:00:00.000+08:00", "…Z" at offset zero; empty for an
    // unknown time or one whose local time falls outside 1970..9999.
    QString iso(int64_t time) const;
    // iso of the service clock's current time.
    QString now_iso() const;

    // Reads a date argument: whole milliseconds (a zero fraction allowed), an
    // ISO 8601 date-time with an explicit offset, or a plain date meaning the
    // start of that local day. On false, time is 0.
    bool parse(const nlohmann::ordered_json &value, int64_t &time) const;

    // Local minus UTC in milliseconds at the instant; false outside the range.
    bool utc_offset_at(int64_t time, int64_t &offset) const;
    // The instant the local date begins: its midnight, or the first local
    // time that exists when midnight falls into a daylight-saving gap.
    bool local_date_start(int year, int month, int day, int64_t &time) const;

private:
    QTimeZone m_info;
    QString m_name;
};
