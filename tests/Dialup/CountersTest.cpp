// Traffic counters with a manual clock, the texts of the statistics view, and pppd's lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include "DialupText.h"
#include "PppLink.h"
#include "TrafficCounters.h"

namespace {

// Gives local time, with noon as the default so that a bare date lies well away from midnight. A
// tm counts years from 1900 and months from 0, and a tm_isdst of -1 leaves it to mktime to find
// out whether summer time applies.
time_t At(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

using R = CTrafficCounters::Reading;

// The expected flags stand for date, week and year, in that order. Weeks begin on Sunday, and the
// first of a month sets the week flag too, even from Tuesday 30 June to Wednesday 1 July. A
// reference of 0 sets all three.
TEST(RollOverTest, ClearsByDateWeekAndYear) {
    struct Case {
        const char* what;
        time_t from, to;
        RollOver expected;
    } cases[] = {
        {"same day", At(2026, 8, 3, 10), At(2026, 8, 3, 23), {}},
        {"Saturday night to Sunday",
         At(2026, 12, 19, 23, 59, 59),
         At(2026, 12, 20, 0, 0, 0),
         {true, true, false}},
        {"Monday to Friday of one week", At(2026, 8, 3), At(2026, 8, 7), {true, false, false}},
        {"Sunday to Saturday of one week", At(2026, 8, 9), At(2026, 8, 15), {true, false, false}},
        // A gap of days that keeps the weekday rising still lands in another week.
        {"Monday 3rd to Friday 14th", At(2026, 8, 3), At(2026, 8, 14), {true, true, false}},
        {"Saturday to Monday", At(2026, 8, 8), At(2026, 8, 10), {true, true, false}},
        {"first of a month mid-week", At(2026, 6, 30), At(2026, 7, 1), {true, true, false}},
        {"new year", At(2026, 12, 31), At(2027, 1, 1), {true, true, true}},
        {"no reference", 0, At(2026, 8, 3), {true, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeRollOver(c.from, c.to), c.expected) << c.what;
    }
}

// Load takes the saved totals and the present time and clears what has run out since the saved
// reference. Six hours later on the same Monday nothing is cleared; on Wednesday the day total is
// 0 while the week total is still 3; in the next year nothing is left.
TEST(TrafficCountersTest, StartUpRollsOverFromTheSavedReference) {
    const DialupTotals saved{1, 2, 3, 4, 5, 6, At(2026, 8, 3)};
    CTrafficCounters c;
    c.Load(saved, At(2026, 8, 3, 18));
    EXPECT_EQ(c.Stats().m_DayTx, 1u);
    EXPECT_EQ(c.Stats().m_YearRx, 6u);

    CTrafficCounters later;
    later.Load(saved, At(2026, 8, 5));
    EXPECT_EQ(later.Stats().m_DayTx, 0u);
    EXPECT_EQ(later.Stats().m_WeekTx, 3u);

    CTrafficCounters newYear;
    newYear.Load(saved, At(2027, 1, 2));
    const DialupTotals t = newYear.Totals();
    // One sum stands for six checks: a saved total that survived would make it non-zero.
    EXPECT_EQ(t.dayTx + t.dayRx + t.weekTx + t.weekRx + t.yearTx + t.yearRx, 0u);
}

// Takes one link through its whole life: BeginLink, ticks in state 2 with a reading, then a tick
// in state 0 that closes the session and leaves a record.
TEST(TrafficCountersTest, SessionOfNinetySecondsBecomesARecord) {
    CTrafficCounters c;
    time_t t = At(2026, 8, 3, 10);
    c.Load({}, t);
    c.BeginLink(false);
    for (int i = 1; i <= 90; ++i) {
        // Readings are running totals, not amounts per tick. The integer division gives 3 and 7 at
        // i = 1 and exactly 300 and 700 at i = 90.
        R r{static_cast<uint64_t>(300 * i / 90), static_cast<uint64_t>(700 * i / 90)};
        c.Tick(++t, 2, &r);
    }
    // 90 ticks one second apart make 90 times 1000 ms.
    EXPECT_EQ(c.Stats().m_connDur, 90000u);
    c.Tick(++t, 0, nullptr);
    ASSERT_EQ(c.Records().size(), 1u);
    const SESSIONRECORD& s = c.Records().front();
    EXPECT_EQ(s.endTime - s.startTime, 90);
    EXPECT_EQ(s.txBytes, 300u);
    EXPECT_EQ(s.rxBytes, 700u);
    // The session's own figures return to zero when it ends, while the day total below keeps its
    // 700 bytes.
    EXPECT_EQ(c.Stats().m_connDur, 0u);
    EXPECT_EQ(c.Stats().m_Tx, 0u);
    EXPECT_EQ(c.Stats().m_spdTx, 0);
    EXPECT_EQ(c.Stats().m_spdRx, 0);
    EXPECT_EQ(c.Stats().m_DayRx, 700u);
    EXPECT_EQ(c.Stats().m_LastResetTime, t);  // the last tick, the reference of the next start
}

TEST(TrafficCountersTest, CountsAcrossA32BitWrapIn64Bits) {
    // From 0xFFFFFF00 it takes 0x100 to reach the 32-bit limit and 0x100 more to arrive at the new
    // value, 0x200 in all.
    EXPECT_EQ(CTrafficCounters::CounterDelta(0xFFFFFF00u, 0x100), 0x200u);
    EXPECT_EQ(CTrafficCounters::CounterDelta(5, 5), 0u);
    // A 64-bit counter that went down was reset: it counts from zero.
    EXPECT_EQ(CTrafficCounters::CounterDelta(0x100000000ull, 10), 10u);
    EXPECT_EQ(CTrafficCounters::CounterDelta(2000, 26), 26u);  // too far for a wrap in a tick

    CTrafficCounters c;
    time_t t = At(2026, 8, 3, 10);
    c.Load({}, t);
    c.BeginLink(false);
    R a{0xFFFFFF00u, 0}, b{0x100, 0};
    c.Tick(++t, 2, &a);
    c.Tick(++t, 2, &b);
    EXPECT_EQ(c.Stats().m_spdTx, 0x200);
    // The link is new, so its first reading counts in full: 0xFFFFFF00 + 0x200 = 0x100000100,
    // which no longer fits 32 bits. The speed above covers the last tick alone.
    EXPECT_EQ(c.Stats().m_Tx, 0x100000100ull);
    EXPECT_EQ(c.Stats().m_DayTx, 0x100000100ull);
}

TEST(TrafficCountersTest, AdoptedLinkTakesItsCountersAsBaseline) {
    CTrafficCounters c;
    time_t t = At(2026, 8, 3, 10);
    c.Load({1000, 2000, 1000, 2000, 1000, 2000, t}, t);
    // True marks a link that was already up. Its first reading adds nothing to the day total,
    // which was loaded with those 1000 bytes in it, and shows no speed, but the session figure
    // does start at 1000.
    c.BeginLink(true);
    R first{1000, 2000}, next{1500, 2600};
    c.Tick(++t, 2, &first);
    EXPECT_EQ(c.Stats().m_spdTx, 0);
    EXPECT_EQ(c.Stats().m_Tx, 1000u);
    EXPECT_EQ(c.Stats().m_DayTx, 1000u);
    c.Tick(++t, 2, &next);
    // Only the rise is added: 1500 - 1000 = 500 on top of the loaded 1000, and for the other
    // direction 2600 - 2000 = 600 on top of 2000.
    EXPECT_EQ(c.Stats().m_DayTx, 1500u);
    EXPECT_EQ(c.Stats().m_DayRx, 2600u);

    // Its duration goes on from how long pppd has run.
    CTrafficCounters up;
    up.Load({}, t);
    up.BeginLink(true, 3600000);
    up.Tick(++t, 2, &next);
    // One hour passed to BeginLink, 3600000 ms, plus one tick of 1000 ms.
    EXPECT_EQ(up.Stats().m_connDur, 3601000u);
    EXPECT_EQ(ProcessAgeMs(getpid()) < 24ull * 3600 * 1000, true);
    // This number lies above the process ids Linux gives out, so no such process exists and the
    // age has to be 0.
    EXPECT_EQ(ProcessAgeMs(0x3FFFFFFF), 0u);
}

// State 1 comes without a reading and without BeginLink; such ticks must leave no duration, no
// speed and no record.
TEST(TrafficCountersTest, ConnectingCountsNothing) {
    CTrafficCounters c;
    time_t t = At(2026, 8, 3, 10);
    c.Load({}, t);
    for (int i = 0; i < 3; ++i) c.Tick(++t, 1, nullptr);
    EXPECT_EQ(c.Stats().m_connDur, 0u);
    EXPECT_EQ(c.Stats().m_spdRx, 0);
    EXPECT_TRUE(c.Records().empty());
}

// Steps through the session second by second, so the roll-over happens inside Tick while the link
// is up, not in Load.
TEST(TrafficCountersTest, TwentyFiveHourSessionAndMidnightTotals) {
    CTrafficCounters c;
    time_t t = At(2026, 12, 19, 12);  // a Saturday noon: the session runs over Sunday midnight
    c.Load({}, t);
    c.BeginLink(false);
    const int ticks = 25 * 3600;
    for (int i = 1; i <= ticks; ++i) {
        // Every tick raises the counters by 10 and 20 bytes, so a sent total divided by 10 tells
        // how many ticks it covers.
        R r{static_cast<uint64_t>(i) * 10, static_cast<uint64_t>(i) * 20};
        c.Tick(++t, 2, &r);
    }
    EXPECT_EQ(c.Stats().m_connDur, 90000000u);
    EXPECT_EQ(FormatDuration(c.Stats().m_connDur), "1d 1:00:00");
    EXPECT_EQ(c.Stats().m_Tx, static_cast<uint64_t>(ticks) * 10);
    // Sunday from midnight to 13:00: the day and the new week hold only those seconds.
    const uint64_t sinceMidnight = 13 * 3600 + 1;  // 00:00:00 counts for the new day
    // The ticks from 00:00:00 to 13:00:00, both included, number 46801, which makes 468010 bytes.
    // The session and the year keep the full 900000.
    EXPECT_EQ(c.Stats().m_DayTx, sinceMidnight * 10);
    EXPECT_EQ(c.Stats().m_WeekTx, sinceMidnight * 10);
    EXPECT_EQ(c.Stats().m_YearTx, static_cast<uint64_t>(ticks) * 10);
    c.Tick(++t, 0, nullptr);
    ASSERT_EQ(c.Records().size(), 1u);
    // Midnight does not split the session: one record covers all 90000 seconds.
    EXPECT_EQ(c.Records().front().endTime - c.Records().front().startTime, ticks);
}

TEST(TrafficCountersTest, RecordsExpireAfterSixtyDays) {
    CTrafficCounters c;
    time_t t = At(2026, 8, 3, 10);
    c.Load({}, t);
    c.BeginLink(false);
    R r{1, 1};
    c.Tick(++t, 2, &r);
    c.Tick(++t, 0, nullptr);
    const time_t end = t;
    // Tests both sides of the limit, measured from the tick that closed the session: one second
    // short of the lifetime the record is still there, at the full lifetime it is gone. Ticks
    // without a link are enough to remove it.
    c.Tick(end + CTrafficCounters::kRecordLifetime - 1, 0, nullptr);
    EXPECT_EQ(c.Records().size(), 1u);
    c.Tick(end + CTrafficCounters::kRecordLifetime, 0, nullptr);
    EXPECT_TRUE(c.Records().empty());
}

TEST(SpeedSamplesTest, KeepsTheCapacityTheViewSets) {
    SpeedSamples s;
    // Each sample carries its own index, so the values show which samples were kept.
    for (int i = 0; i < 500; ++i) s.Add(i, 2 * i);
    EXPECT_EQ(s.Size(), 500u);
    s.SetCapacity(200);  // a plot 400 points wide, two points a sample
    std::vector<int64_t> tx, rx;
    // Going from 500 to 200 drops the oldest, leaving 499 down to 300, so the last value of the
    // second series is 600.
    s.Snapshot(&tx, &rx);
    ASSERT_EQ(tx.size(), 200u);
    EXPECT_EQ(tx.front(), 499);  // newest first
    EXPECT_EQ(rx.back(), 2 * 300);
    s.Add(1000, 0);
    // At capacity, a new sample pushes out an old one and the size stays the same.
    EXPECT_EQ(s.Size(), 200u);

    SpeedSamples unbounded;
    // No capacity is set here, so the default has to hold back the 10 samples too many.
    for (size_t i = 0; i < SpeedSamples::kDefaultCapacity + 10; ++i) unbounded.Add(1, 1);
    EXPECT_EQ(unbounded.Size(), SpeedSamples::kDefaultCapacity);
}

// Ten steps of 5000 just reach a peak of 50000, so the step stays there; 60000 moves it to 10000.
// The optional second argument is the step already in use.
TEST(SpeedSamplesTest, GridStepGrowsWithThePeakOnly) {
    EXPECT_EQ(DiagramBytesPerScale(0), 5000);
    EXPECT_EQ(DiagramBytesPerScale(50000), 5000);
    EXPECT_EQ(DiagramBytesPerScale(60000), 10000);
    EXPECT_EQ(DiagramBytesPerScale(20000, 10000), 10000);  // a lower peak keeps the step
    EXPECT_EQ(DiagramBytesPerScale(3000000), 305000);
}

TEST(DialupTextTest, DataSpeedsAndDurations) {
    struct {
        uint64_t n;
        bool speed;
        const char* text;
    } data[] = {
        {0, false, "0B"},           {999, false, "999B"},
        {1000, false, "1000B"},     {1001, false, "1.00KB"},
        {1234567, false, "1.23MB"}, {1500000000, false, "1.50GB"},
        {2048, true, "2.04KB/s"},   {5ull << 40, false, "5497.55GB"},
    };
    // Units go by thousands and change only above the limit: 1000 is still shown in bytes, 1001 in
    // KB. Decimals are cut, not rounded: 2048 gives 2.04, and 5ull << 40, which is 5497558138880,
    // gives 5497.55. GB is kept even for thousands of them.
    for (const auto& d : data) EXPECT_EQ(FormatData(d.n, d.speed), d.text) << d.n;
    struct {
        uint64_t ms;
        const char* text;
    } durations[] = {
        {0, "0:00:00"},           {3725000, "1:02:05"},
        {86399000, "23:59:59"},   {86400000, "1d 0:00:00"},
        {90000000, "1d 1:00:00"}, {10ull * 86400000 + 61000, "10d 0:01:01"},
    };
    // 3725000 ms is 3600 + 2 * 60 + 5 seconds, hence 1:02:05. The day part appears from exactly 24
    // hours on, and hours are not padded.
    for (const auto& d : durations) EXPECT_EQ(FormatDuration(d.ms), d.text) << d.ms;
}

// An empty answer means the profile is valid; otherwise the answer names the field at fault. Each
// case spoils a single field, so the name expected is unambiguous.
TEST(DialupTextTest, ProfileFieldChecks) {
    const ENTRYINFO good{"Home", "*99#", "web", "", "apn.example-1"};
    EXPECT_EQ(InvalidProfileField(good), "");
    struct {
        void (*spoil)(ENTRYINFO&);
        const char* field;
    } cases[] = {
        {[](ENTRYINFO& e) { e.servname = ""; }, "Service Name"},
        {[](ENTRYINFO& e) { e.servname = "a\nb"; }, "Service Name"},
        {[](ENTRYINFO& e) { e.number = ""; }, "Phone Number"},
        {[](ENTRYINFO& e) { e.number = "*99#;rm"; }, "Phone Number"},
        {[](ENTRYINFO& e) { e.number = std::string(41, '1'); }, "Phone Number"},
        {[](ENTRYINFO& e) { e.username = "we\"b"; }, "User Name"},
        {[](ENTRYINFO& e) { e.username = "a\nb"; }, "User Name"},
        {[](ENTRYINFO& e) { e.apn = ""; }, "APN"},
        {[](ENTRYINFO& e) { e.apn = "apn\",\"x"; }, "APN"},
        {[](ENTRYINFO& e) { e.apn = "has space"; }, "APN"},
        {[](ENTRYINFO& e) { e.apn = std::string(101, 'a'); }, "APN"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one spoilt field does not carry over into the next.
        ENTRYINFO e = good;
        c.spoil(e);
        EXPECT_EQ(InvalidProfileField(e), c.field);
    }
    // The greatest lengths still pass: 100 characters of APN and 40 of number, where 101 and 41
    // were refused above. The user name, unlike the other fields tested, may be empty.
    ENTRYINFO longest = good;
    longest.apn = std::string(100, 'a');
    longest.number = std::string(40, '9');
    longest.username = "";
    EXPECT_EQ(InvalidProfileField(longest), "");
    EXPECT_EQ(InvalidFieldMessage("APN"), "Please give a valid value for APN.");
}

// The interface name is taken without a trailing carriage return and refused when it looks like a
// path. For the local address one or two spaces before "IP" are accepted, but not none. Other
// lines give None with an empty value.
TEST(PppdLineTest, InterfaceAndAddress) {
    struct {
        const char* line;
        PppLogEvent::Kind kind;
        const char* value;
    } cases[] = {
        {"Using interface ppp0", PppLogEvent::Interface, "ppp0"},
        {"Using interface ppp12\r", PppLogEvent::Interface, "ppp12"},
        {"Using interface ../etc", PppLogEvent::None, ""},
        {"local  IP address 10.64.64.64", PppLogEvent::LocalAddress, "10.64.64.64"},
        {"local IP address 10.0.0.1", PppLogEvent::LocalAddress, "10.0.0.1"},
        {"remote IP address 10.64.64.65", PppLogEvent::None, ""},
        {"localIP address 1.2.3.4", PppLogEvent::None, ""},
        {"Connect: ppp0 <--> /dev/ttyUSB0", PppLogEvent::None, ""},
        {"", PppLogEvent::None, ""},
    };
    for (const auto& c : cases) {
        const PppLogEvent e = ParsePppdLine(c.line);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.value, c.value) << c.line;
    }
}

// The password does not appear among the arguments, which other processes can list; passwordfd 3
// makes pppd read it from descriptor 3. The empty user name still takes its own place, since
// otherwise "user" would swallow the next word.
TEST(PppdArgsTest, OnlyThePartsOfTheProfileAsSeparateArguments) {
    PppConfig cfg;
    const ENTRYINFO p{"My Net", "*99***1#", "", "secret", "apn.example"};
    const std::vector<std::string> expected = {"/usr/sbin/pppd",
                                               "call",
                                               "quorvel-dialer",
                                               "/dev/ttyUSB0",
                                               "115200",
                                               "nodetach",
                                               "user",
                                               "",
                                               "passwordfd",
                                               "3",
                                               "set",
                                               "QDIAL_APN=apn.example",
                                               "set",
                                               "QDIAL_NUMBER=*99***1#",
                                               "ipparam",
                                               "My Net"};
    EXPECT_EQ(BuildPppdArgs(cfg, p, "/dev/ttyUSB0"), expected);
    // The way back: the profile name is recovered from a running process's arguments, where it
    // stands only after ipparam. A different name after "call" or a different program gives an
    // empty answer, so a foreign process is not taken for one of ours.
    EXPECT_EQ(OurPppdProfile(cfg, expected), "My Net");
    std::vector<std::string> other = expected;
    other[2] = "provider";
    EXPECT_EQ(OurPppdProfile(cfg, other), "");
    other = expected;
    other[0] = "/usr/bin/sleep";
    EXPECT_EQ(OurPppdProfile(cfg, other), "");
}

}  // namespace
