/*
 * Converts a stamp to and from the C calendar structure, display text, modem text and a fixed
 * ten-octet record. The two-digit century rule sits in ToTm and FromTm, which Format and SetNow go
 * through, while Parse and the record operators handle the fields directly. SetNow takes the zone
 * from a process-wide value that ReloadZone refreshes.
 */
#include "GSMTimeStamp.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <tuple>

#include "ByteStream.h"

// Year 24 becomes tm_year 124 (2024), 95 stays 95 (1995) and values from 100 pass unchanged.
// Weekday, day of the year and the daylight flag are not set, so the caller clears the structure
// first, as Format does.
void GSMTimeStamp::ToTm(struct tm* out) const {
    if (!out) return;
    out->tm_year = Year < 80 ? Year + 100 : Year;
    // Month 0 of a zero stamp would otherwise become -1, outside the range of tm_mon.
    out->tm_mon = Month == 0 ? 0 : Month - 1;
    out->tm_mday = Day;
    out->tm_hour = Hour;
    out->tm_min = Minute;
    out->tm_sec = Second;
}

void GSMTimeStamp::FromTm(const struct tm* in) {
    if (!in) return;
    Year = static_cast<uint16_t>(in->tm_year >= 100 ? in->tm_year - 100 : in->tm_year);
    Month = static_cast<uint8_t>(in->tm_mon + 1);
    Day = static_cast<uint8_t>(in->tm_mday);
    Hour = static_cast<uint8_t>(in->tm_hour);
    Minute = static_cast<uint8_t>(in->tm_min);
    Second = static_cast<uint8_t>(in->tm_sec);
}

namespace {

// Seconds west of UTC of standard time, read once per process (or again on ReloadZone): reading
// the zone looks at the zone file each time, and every new message takes the time.
std::atomic<long>& Zone() {
    // The static is initialised once even if several threads arrive together; the atomic lets
    // ReloadZone replace the value while SetNow reads it.
    static std::atomic<long> zone{[] {
        tzset();
        return timezone;
    }()};
    return zone;
}

}  // namespace

void GSMTimeStamp::ReloadZone() {
    tzset();
    Zone().store(timezone);
}

void GSMTimeStamp::SetNow() {
    // Daylight saving time is not taken into account.
    const long z = Zone().load(std::memory_order_relaxed);
    // UTC+1 gives z = -3600, so the flag is true and Timezone is 60; UTC-5 gives 18000, so false
    // and 300.
    negativeTimezone = z < 60;
    Timezone = static_cast<uint16_t>(std::labs(z) / 60);
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    FromTm(&local);
}

std::string GSMTimeStamp::Format() const {
    struct tm t {};
    ToTm(&t);
    char buf[128];
    size_t n = strftime(buf, sizeof buf, "%Y/%m/%d %X", &t);
    return std::string(buf, n);
}

namespace {

// One "%d"-style field: optional white space and sign, then at most maxDigits digits.
bool ScanInt(const std::string& s, size_t& pos, int maxDigits, long& out) {
    // Works on a copy of pos, so a failed scan leaves both pos and out untouched.
    size_t p = pos;
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        neg = s[p] == '-';
        ++p;
    }
    long v = 0;
    int digits = 0;
    while (p < s.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(s[p]))) {
        v = v * 10 + (s[p] - '0');
        ++p;
        ++digits;
    }
    if (digits == 0) return false;
    out = neg ? -v : v;
    pos = p;
    return true;
}

bool Expect(const std::string& s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

bool GSMTimeStamp::Parse(const std::string& text) {
    size_t pos = 0;
    long year = 0, v = 0;
    if (!ScanInt(text, pos, 5, year)) return false;
    // A year before 1900 written with three or more digits cannot be held.
    if (year < 0 || (year >= 100 && year < 1900) || year > 1900 + 0xFFFF) return false;
    // A date with a two-digit year and its separator fill positions 0 to 8, so the hour starts at
    // 9; a four-digit year moves it to 11. The separator is not checked, and month and day need
    // two digits each for the offset to match.
    size_t timeAt = 9;
    if (year >= 100) {
        // 2024 is stored as 124, not as 24.
        year -= 1900;
        timeAt += 2;
    }
    Year = static_cast<uint16_t>(year);
    if (!Expect(text, pos, '/') || !ScanInt(text, pos, 2, v)) return false;
    Month = static_cast<uint8_t>(v);
    if (!Expect(text, pos, '/') || !ScanInt(text, pos, 2, v)) return false;
    Day = static_cast<uint8_t>(v);

    // The time sits at a fixed place behind the date; modem text may end before it.
    if (timeAt >= text.size()) return false;
    pos = timeAt;
    if (!ScanInt(text, pos, 2, v)) return false;
    Hour = static_cast<uint8_t>(v);
    if (!Expect(text, pos, ':') || !ScanInt(text, pos, 2, v)) return false;
    Minute = static_cast<uint8_t>(v);
    if (!Expect(text, pos, ':') || !ScanInt(text, pos, 2, v)) return false;
    Second = static_cast<uint8_t>(v);
    return true;
}

// The zone fields take no part, so stamps that differ only there are neither less nor equal.
bool GSMTimeStamp::operator<(const GSMTimeStamp& o) const {
    return std::tie(Year, Month, Day, Hour, Minute, Second) <
           std::tie(o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second);
}

std::ostream& operator<<(std::ostream& os, const GSMTimeStamp& ts) {
    if (!os) return os;
    WriteInt16LE(os, static_cast<int16_t>(ts.Timezone));
    WriteInt16LE(os, static_cast<int16_t>(ts.Year));
    const char rest[6] = {static_cast<char>(ts.Month),  static_cast<char>(ts.Day),
                          static_cast<char>(ts.Hour),   static_cast<char>(ts.Minute),
                          static_cast<char>(ts.Second), static_cast<char>(ts.negativeTimezone)};
    os.write(rest, 6);
    return os;
}

std::istream& operator>>(std::istream& is, GSMTimeStamp& ts) {
    if (!is) return is;
    int16_t zone = 0, year = 0;
    unsigned char rest[6];
    // Everything is read into locals first, so a short record leaves ts as it was.
    if (!ReadInt16LE(is, zone) || !ReadInt16LE(is, year) || !ReadBytes(is, rest, 6)) return is;
    ts.Timezone = static_cast<uint16_t>(zone);
    ts.Year = static_cast<uint16_t>(year);
    ts.Month = rest[0];
    ts.Day = rest[1];
    ts.Hour = rest[2];
    ts.Minute = rest[3];
    ts.Second = rest[4];
    ts.negativeTimezone = rest[5] != 0;
    return is;
}
