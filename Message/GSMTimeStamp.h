// A date and time with a zone offset, shaped like the service-centre time stamp of an SMS.
#pragma once

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>

struct GSMTimeStamp {
    // Distance of the local zone from UTC in minutes, without sign.
    uint16_t Timezone = 0;
    // Year within its century (0-79 = 2000-2079, 80-99 = 1980-1999); 100 or more counts the
    // years since 1900.
    uint16_t Year = 0;
    uint8_t Month = 0;  // 1-12; 0 only in a zero stamp
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    // True for UTC and the zones east of it; false west of UTC, where the octet form carries
    // its sign bit.
    bool negativeTimezone = false;

    void ToTm(struct tm* out) const;
    // Takes the calendar fields; the zone is left as it is.
    void FromTm(const struct tm* in);
    // The local time and the standard zone, which is read once per process.
    void SetNow();
    // Reads the zone again, for a process told that it changed.
    static void ReloadZone();
    std::string Format() const;
    // Reads "yy/mm/dd,hh:mm:ss" (a four-digit year is accepted). Fields are taken as far as the
    // text holds them; the answer says whether the date and the time were both complete.
    bool Parse(const std::string& text);

    bool operator<(const GSMTimeStamp& other) const;
    bool operator==(const GSMTimeStamp& other) const = default;
};

// Stored form inside item records: Timezone and Year (2 octets each, little-endian), then
// Month, Day, Hour, Minute, Second and negativeTimezone (1 octet each).
std::ostream& operator<<(std::ostream& os, const GSMTimeStamp& ts);
std::istream& operator>>(std::istream& is, GSMTimeStamp& ts);
