/*
 * Checks how GSMAddress and GSMTimeStamp take in text, compare, and pass through a stream as
 * bytes, and how a stamp converts to and from struct tm and picks up the local zone. Stored bytes
 * are compared as hex through the helpers of coding_hex.h. Most tests loop over a table and print
 * the input text when a case fails. The zone test changes the TZ variable of the whole process and
 * a zone that GSMTimeStamp keeps between calls, so it has to clean up after itself.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "GSMAddress.h"
#include "GSMTimeStamp.h"
#include "coding_hex.h"

namespace {

// wantType stands apart from type because SetNumber may overrule the type asked for: "+491" with
// type 0 becomes 1, and "12 3" with type 0 becomes 5 even though its space is dropped from the
// number.
struct SetNumberCase {
    const char* text;
    int type;
    int wantType;
    const char* wantNumber;
};

TEST(GSMAddress, SetNumberClassifies) {
    const SetNumberCase cases[] = {
        {"+491", 0, 1, "+491"},
        {"491", 1, 1, "+491"},
        {"12p34#", 0, 0, "12p34#"},
        {"My Bank", 5, 5, "MyBank"},
        {"12 3", 0, 5, "123"},
        {"", 0, 0, ""},
        {"", 1, 1, "+"},
        {"+49ab", 0, 5, "+49ab"},
        {"*#06#", 0, 0, "*#06#"},
        {"12w34p5", 2, 2, "12w34p5"},
        {"12W34", 0, 5, "12W34"},
        {"+44", 5, 5, "+44"},
    };
    for (const auto& c : cases) {
        GSMAddress a;
        // Preset to a value that occurs in no case, so that a write to the plan by SetNumber would
        // show.
        a.AddrPlane = 9;
        a.SetNumber(c.text, c.type);
        EXPECT_EQ(a.AddrType, c.wantType) << c.text;
        EXPECT_EQ(a.num_str, c.wantNumber) << c.text;
        EXPECT_EQ(a.AddrPlane, 9) << "the plan is not touched";
    }
}

TEST(GSMAddress, OrderComparesTheCommonPrefix) {
    // b differs from the other two at the third digit, and 4 against 3 decides there whatever the
    // lengths are.
    GSMAddress a{0, 1, "123"}, b{0, 1, "124"}, c{0, 1, "1234"};
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < c);  // a begins c: neither is less
    EXPECT_FALSE(c < a);
    EXPECT_TRUE(c < b);
}

TEST(GSMAddress, StoredFormRoundTrips) {
    std::ostringstream os;
    os << GSMAddress{1, 1, "+12"};
    // Type, plan and count take four bytes each, lowest byte first. The count of 4 covers "+12"
    // and its closing zero.
    EXPECT_EQ(Hex(os.str()), NoSpaces("01000000 01000000 04000000 2B3132 00"));

    // The second record follows without a gap, so b comes out right only if reading a consumed
    // exactly its own bytes, the closing zero included.
    std::istringstream is(os.str() + Bytes("05000000 03000000 03000000 414200"));
    GSMAddress a, b;
    is >> a >> b;
    ASSERT_TRUE(is);
    EXPECT_EQ(a, (GSMAddress{1, 1, "+12"}));
    EXPECT_EQ(b, (GSMAddress{5, 3, "AB"}));
}

TEST(GSMAddress, DamagedStoredFormFailsTheStream) {
    const char* damaged[] = {
        "01000000 01000000 00000000",           // count 0
        "01000000 01000000 FFFFFFFF",           // negative count
        "01000000 01000000 0A000000 31323300",  // count beyond the data
        "01000000 0100",                        // cut inside the plan
    };
    for (const char* d : damaged) {
        std::istringstream is(Bytes(d));
        // The number is preset because a failed read must leave the old one in place.
        GSMAddress a{2, 3, "keep"};
        is >> a;
        EXPECT_FALSE(is) << d;
        EXPECT_EQ(a.num_str, "keep") << d;
    }
}

TEST(GSMTimeStamp, CenturyOfTheTwoDigitYear) {
    GSMTimeStamp ts;
    // Months count from 1 in the stamp and from 0 in struct tm. Month 0 would give -1 by plain
    // subtraction; ToTm is expected to stop at 0.
    ts.Month = 0;
    struct tm t {};
    t.tm_wday = 5;
    // 79 and 80 lie on either side of the century change: 79 is read as 2079, 80 as 1980.
    ts.Year = 79;
    ts.ToTm(&t);
    EXPECT_EQ(t.tm_year + 1900, 2079);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_wday, 5) << "fields outside the stamp are kept";
    ts.Year = 80;
    ts.ToTm(&t);
    EXPECT_EQ(t.tm_year + 1900, 1980);

    struct tm in {};
    // tm_year counts from 1900, so 100 is the year 2000 and is stored as the two-digit year 0.
    in.tm_year = 100;
    in.tm_mon = 0;
    in.tm_mday = 1;
    ts.Timezone = 60;
    ts.FromTm(&in);
    EXPECT_EQ(ts.Year, 0);
    EXPECT_EQ(ts.Month, 1);
    EXPECT_EQ(ts.Timezone, 60) << "the zone is left";
    in.tm_year = 99;
    ts.FromTm(&in);
    EXPECT_EQ(ts.Year, 99);
}

TEST(GSMTimeStamp, ParseTwoAndFourDigitYears) {
    GSMTimeStamp a, b;
    EXPECT_TRUE(a.Parse("09/12/31,23:59:58"));
    EXPECT_TRUE(b.Parse("2009/12/31,23:59:58"));
    EXPECT_EQ(a.Year, 9);
    // A four-digit year is held as years since 1900, 2009 - 1900 = 109, while a two-digit year
    // stays as written. The same date therefore has two possible Year values.
    EXPECT_EQ(b.Year, 109);
    for (const auto& ts : {a, b}) {
        EXPECT_EQ(ts.Month, 12);
        EXPECT_EQ(ts.Day, 31);
        EXPECT_EQ(ts.Hour, 23);
        EXPECT_EQ(ts.Minute, 59);
        EXPECT_EQ(ts.Second, 58);
    }
}

TEST(GSMTimeStamp, ParseOfShortOrBrokenTextReadsOnlyWhatIsThere) {
    // The numbers are the fields expected after Parse. Fields read before the text breaks off are
    // stored even though Parse returns false; the others keep their presets, 1 for the date and 7
    // for the hour.
    struct Case {
        const char* text;
        bool ok;
        int year, month, day, hour;
    };
    const Case cases[] = {
        {"09/12/31", false, 9, 12, 31, 7},  // the time would lie past the end
        {"2009/12/31,", false, 109, 12, 31, 7},
        {"09/12", false, 9, 12, 1, 7},
        {"", false, 1, 1, 1, 7},
        {"x9/12/31,23:59:58", false, 1, 1, 1, 7},
        {"0150/12/31,23:59:58", false, 1, 1, 1, 7},  // no century to hold it
        {"09/12/31,23:5", false, 9, 12, 31, 23},
    };
    for (const auto& c : cases) {
        GSMTimeStamp ts;
        ts.Year = ts.Month = ts.Day = 1;
        ts.Hour = 7;
        EXPECT_EQ(ts.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(ts.Year, c.year) << c.text;
        EXPECT_EQ(ts.Month, c.month) << c.text;
        EXPECT_EQ(ts.Day, c.day) << c.text;
        EXPECT_EQ(ts.Hour, c.hour) << c.text;
    }
}

TEST(GSMTimeStamp, ChronologicalOrderIgnoresTheZone) {
    GSMTimeStamp a, b;
    a.Parse("09/12/31,10:30:00");
    b = a;
    // The same clock time with zones two hours apart: neither stamp may be less.
    b.Timezone = 120;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // The minutes, 10 against 30, point the other way, so this holds only if the hour is compared
    // first.
    b.Parse("09/12/31,11:10:00");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(GSMTimeStamp, StoredFormRoundTrips) {
    GSMTimeStamp ts;
    ts.Parse("2009/12/31,23:59:58");
    ts.Timezone = 330;
    ts.negativeTimezone = true;
    std::ostringstream os;
    os << ts;
    // Zone 330 is 0x014A and year 109 is 0x006D, both two bytes with the lowest first. Month, day,
    // hour, minute, second and the sign flag follow with one byte each, ten bytes in all.
    EXPECT_EQ(Hex(os.str()), "4A016D000C1F173B3A01");
    std::istringstream is(os.str());
    GSMTimeStamp back;
    is >> back;
    ASSERT_TRUE(is);
    EXPECT_EQ(back, ts);

    // Nine of the ten bytes: only the sign flag is missing, and still no field may reach the
    // target.
    std::istringstream cut(os.str().substr(0, 9));
    GSMTimeStamp untouched;
    cut >> untouched;
    EXPECT_FALSE(cut);
    EXPECT_EQ(untouched, GSMTimeStamp());
}

TEST(GSMTimeStamp, SetNowTakesTheStandardZone) {
    setenv("TZ", "UTC-8", 1);  // eight hours east
    GSMTimeStamp::ReloadZone();
    GSMTimeStamp ts;
    ts.SetNow();
    EXPECT_EQ(ts.Timezone, 480);
    // Timezone holds the minutes without a sign; negativeTimezone is true for zones east of
    // Greenwich and false for those west of it.
    EXPECT_TRUE(ts.negativeTimezone);
    // Read once: a new zone counts from the next reload on.
    setenv("TZ", "EST5", 1);
    ts.SetNow();
    EXPECT_EQ(ts.Timezone, 480);
    GSMTimeStamp::ReloadZone();
    ts.SetNow();
    EXPECT_EQ(ts.Timezone, 300);
    EXPECT_FALSE(ts.negativeTimezone);
    setenv("TZ", "UTC0", 1);
    GSMTimeStamp::ReloadZone();
    ts.SetNow();
    EXPECT_EQ(ts.Timezone, 0);
    // A zero offset counts with the eastern zones.
    EXPECT_TRUE(ts.negativeTimezone);
    EXPECT_GE(ts.Month, 1);
    // Without the second step later tests in this process would go on with the UTC0 zone read
    // above.
    unsetenv("TZ");
    GSMTimeStamp::ReloadZone();
}

}  // namespace
