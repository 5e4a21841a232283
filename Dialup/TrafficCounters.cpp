/*
 * Turns successive readings of an interface's byte counters into speeds, session figures and
 * totals per day, week and year, and keeps lists of past sessions and speed samples. Load sets the
 * saved totals before counting starts, and BeginLink prepares for a new link. Tick then takes the
 * growth since the last reading, clears the totals whose period has ended and adds the growth.
 * SpeedSamples guards its lists with a mutex; CTrafficCounters takes no lock for its own figures.
 */
#include "TrafficCounters.h"

#include <algorithm>

namespace {

struct Date {
    int year, month, day;
    bool operator==(const Date&) const = default;
};

Date LocalDate(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return {tm.tm_year, tm.tm_mon, tm.tm_mday};
}

// The Sunday that begins the week of t.
Date WeekStart(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    // The day may drop to zero or below, and mktime carries it into the month before: Wednesday 2
    // April gives day -1, which becomes 30 March.
    tm.tm_mday -= tm.tm_wday;
    tm.tm_hour = 12;  // noon: no daylight-saving change moves it to another date
    tm.tm_min = tm.tm_sec = 0;
    // Lets mktime find out whether daylight saving applies on the new date.
    tm.tm_isdst = -1;
    mktime(&tm);
    return {tm.tm_year, tm.tm_mon, tm.tm_mday};
}

}  // namespace

// A longer period's end also ends the shorter ones. A new month ends the week even in its middle:
// from Monday 31 to Tuesday 1, day and week are set. Any difference counts, also when to is
// earlier than from.
RollOver ComputeRollOver(time_t from, time_t to) {
    const Date a = LocalDate(from), b = LocalDate(to);
    RollOver r;
    if (a.year != b.year) {
        r.day = r.week = r.year = true;
    } else if (a.month != b.month) {
        r.day = r.week = true;
    } else if (a.day != b.day) {
        r.day = true;
        r.week = !(WeekStart(from) == WeekStart(to));
    }
    return r;
}

void SpeedSamples::Add(int64_t tx, int64_t rx) {
    std::lock_guard<std::mutex> g(m_lock);
    m_spdTxList.push_front(tx);
    m_spdRxList.push_front(rx);
    // Trim takes no lock itself; its callers hold m_lock, which is not recursive.
    Trim();
}

void SpeedSamples::SetCapacity(size_t capacity) {
    std::lock_guard<std::mutex> g(m_lock);
    m_capacity = capacity;
    // A smaller capacity drops the oldest samples at once, since new ones enter at the front.
    Trim();
}

size_t SpeedSamples::Capacity() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_capacity;
}

void SpeedSamples::Trim() {
    while (m_spdTxList.size() > m_capacity) m_spdTxList.pop_back();
    while (m_spdRxList.size() > m_capacity) m_spdRxList.pop_back();
}

void SpeedSamples::Snapshot(std::vector<int64_t>* tx, std::vector<int64_t>* rx) const {
    // One lock for both copies keeps tx and rx at the same index from the same Add.
    std::lock_guard<std::mutex> g(m_lock);
    if (tx) tx->assign(m_spdTxList.begin(), m_spdTxList.end());
    if (rx) rx->assign(m_spdRxList.begin(), m_spdRxList.end());
}

size_t SpeedSamples::Size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_spdTxList.size();
}

int64_t DiagramBytesPerScale(int64_t peak, int64_t current) {
    // Picks a multiple of 5000 of which ten exceed the peak: for 120000 with current 5000, 2 *
    // 5000 + 5000 is 15000, and ten of those are 150000. Otherwise the scale stays, so it does not
    // shrink.
    if (peak > 10 * current) return peak / 50000 * 5000 + 5000;
    return current;
}

uint64_t CTrafficCounters::CounterDelta(uint64_t previous, uint64_t current) {
    if (current >= previous) return current - previous;
    // A 32-bit counter wraps by less than 2 GiB between two ticks; anything else is a reset.
    const uint64_t wrapped = current + (1ull << 32) - previous;
    // From 4294967290 to 10 the growth is 16. A previous value beyond 32 bits cannot have wrapped
    // there.
    if (previous <= 0xFFFFFFFFull && wrapped < (1ull << 31)) return wrapped;
    // After a reset the counter began at zero, so its value is the whole growth.
    return current;
}

void CTrafficCounters::Apply(const RollOver& r) {
    DialupStatistics& s = m_stats;
    if (r.day) s.m_DayTx = s.m_DayRx = 0;
    if (r.week) s.m_WeekTx = s.m_WeekRx = 0;
    if (r.year) s.m_YearTx = s.m_YearRx = 0;
}

void CTrafficCounters::Load(const DialupTotals& t, time_t now) {
    DialupStatistics& s = m_stats;
    s.m_DayTx = t.dayTx;
    s.m_DayRx = t.dayRx;
    s.m_WeekTx = t.weekTx;
    s.m_WeekRx = t.weekRx;
    s.m_YearTx = t.yearTx;
    s.m_YearRx = t.yearRx;
    s.m_LastResetTime = t.lastResetTime;
    // A saved time of 0 falls in another year than now, so all totals start at zero.
    Apply(ComputeRollOver(t.lastResetTime, now));
    m_prevTick = now;
    m_havePrevTick = true;
}

DialupTotals CTrafficCounters::Totals() const {
    const DialupStatistics& s = m_stats;
    return {s.m_DayTx,  s.m_DayRx,  s.m_WeekTx,       s.m_WeekRx,
            s.m_YearTx, s.m_YearRx, s.m_LastResetTime};
}

void CTrafficCounters::BeginLink(bool adopted, uint64_t upForMs) {
    // Makes the next connected tick with a reading choose a new base.
    m_haveBase = false;
    m_adopted = adopted;
    if (adopted) m_stats.m_connDur = upForMs;
}

void CTrafficCounters::Tick(time_t now, int status, const Reading* reading, uint64_t tickMs) {
    DialupStatistics& s = m_stats;
    uint64_t dTx = 0, dRx = 0;
    switch (status) {
        case 2:
            if (reading) {
                if (!m_haveBase) {
                    // With a first reading of 5000, a new link counts 5000 into the totals. An
                    // adopted link shows 5000 for the session but adds nothing, as its base is the
                    // reading itself.
                    m_base = m_adopted ? *reading : Reading{};
                    s.m_Tx = m_base.tx;
                    s.m_Rx = m_base.rx;
                    m_haveBase = true;
                }
                dTx = CounterDelta(m_base.tx, reading->tx);
                dRx = CounterDelta(m_base.rx, reading->rx);
                m_base = *reading;
                s.m_Tx += dTx;
                s.m_Rx += dRx;
            }
            // Time counts even when no reading could be had.
            s.m_connDur += tickMs;
            break;
        // These states leave the session figures alone, and the tick is sampled with speed zero.
        case 1:
        case 3:
            break;
        default:
            // A duration of zero means that no session is open, so further idle ticks add no
            // record.
            if (s.m_connDur != 0) {
                m_SessionRecordList.push_front(
                    {now - static_cast<time_t>(s.m_connDur / 1000), now, s.m_Tx, s.m_Rx});
            }
            s.m_connDur = 0;
            s.m_Tx = s.m_Rx = 0;
            m_haveBase = false;
            break;
    }
    s.m_spdTx = static_cast<int64_t>(dTx);
    s.m_spdRx = static_cast<int64_t>(dRx);
    m_samples.Add(s.m_spdTx, s.m_spdRx);

    // Must precede the additions below, so that the first tick of a new day counts into that day.
    if (m_havePrevTick) Apply(ComputeRollOver(m_prevTick, now));
    m_prevTick = now;
    m_havePrevTick = true;

    // New records enter at the front, so the oldest is at the back and the loop can stop at the
    // first one young enough.
    while (!m_SessionRecordList.empty() &&
           now - m_SessionRecordList.back().endTime >= kRecordLifetime) {
        m_SessionRecordList.pop_back();
    }

    s.m_DayTx += dTx;
    s.m_WeekTx += dTx;
    s.m_YearTx += dTx;
    s.m_DayRx += dRx;
    s.m_WeekRx += dRx;
    s.m_YearRx += dRx;
    // One peak serves both directions.
    s.m_peak = std::max({s.m_peak, s.m_spdTx, s.m_spdRx});
    // The reference of the next start's roll-over: a start after a long run rolls over from
    // when this run last counted, not from when its last connection ended.
    s.m_LastResetTime = now;
}
