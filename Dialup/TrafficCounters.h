// Byte counters of the data connection: per-second speeds, the current connection's data and
// duration, day, week and year totals with their calendar roll-over, and the records of finished
// connections. Plain and single-threaded: the manager's worker drives it and hands copies out.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

struct SESSIONRECORD {
    time_t startTime;  // end time less the duration
    time_t endTime;
    uint64_t txBytes;
    uint64_t rxBytes;
};

// What the views read once a second.
struct DialupStatistics {
    uint64_t m_Tx = 0, m_Rx = 0;       // bytes of the current connection
    int64_t m_spdTx = 0, m_spdRx = 0;  // bytes during the last tick
    uint64_t m_DayTx = 0, m_DayRx = 0;
    uint64_t m_WeekTx = 0, m_WeekRx = 0;
    uint64_t m_YearTx = 0, m_YearRx = 0;
    uint64_t m_connDur = 0;      // milliseconds
    time_t m_LastResetTime = 0;  // the last tick
    int64_t m_peak = 0;          // highest speed of either direction since start
};

// Totals kept across runs.
struct DialupTotals {
    uint64_t dayTx = 0, dayRx = 0, weekTx = 0, weekRx = 0, yearTx = 0, yearRx = 0;
    time_t lastResetTime = 0;
};

// Which totals a move from one time to another clears (local calendar).
struct RollOver {
    bool day = false, week = false, year = false;
    bool operator==(const RollOver&) const = default;
};
// The year differs: all; the month differs: day and week; the date differs: day, and week when
// the two dates lie in different weeks (a week begins on Sunday), however many days apart.
RollOver ComputeRollOver(time_t from, time_t to);

// The per-second speeds for the diagram, newest first, and the peak. Shared by the worker (adds)
// and the view (reads, sets the capacity), so it locks itself.
class SpeedSamples {
public:
    // Samples kept until a view sets its own capacity: an hour.
    static constexpr size_t kDefaultCapacity = 3600;

    void Add(int64_t tx, int64_t rx);
    // The view keeps as many samples as its plot shows; older ones go at once.
    void SetCapacity(size_t capacity);
    size_t Capacity() const;
    void Snapshot(std::vector<int64_t>* tx, std::vector<int64_t>* rx) const;
    size_t Size() const;

private:
    void Trim();
    mutable std::mutex m_lock;
    size_t m_capacity = kDefaultCapacity;
    std::deque<int64_t> m_spdTxList, m_spdRxList;
};

// The diagram's grid step in bytes per second: ten steps span more than the peak; it starts at
// 5000 and never shrinks.
int64_t DiagramBytesPerScale(int64_t peak, int64_t current = 5000);

class CTrafficCounters {
public:
    // A reading of the interface's byte counters.
    struct Reading {
        uint64_t tx = 0, rx = 0;
    };

    static constexpr time_t kRecordLifetime = 5184000;  // 60 days

    // Loads the saved totals and rolls them over from their reference to now.
    void Load(const DialupTotals& totals, time_t now);
    DialupTotals Totals() const;

    // A new link begins. An adopted one (left up by an earlier run) takes its current counters as
    // the baseline, so bytes already counted into the totals are not counted again, and its
    // duration goes on from how long it has been up.
    void BeginLink(bool adopted, uint64_t upForMs = 0);

    // One tick. status is the connection status; reading is null when the counters could not be
    // read. tickMs is what one tick adds to the duration.
    void Tick(time_t now, int status, const Reading* reading, uint64_t tickMs = 1000);

    const DialupStatistics& Stats() const { return m_stats; }
    const std::deque<SESSIONRECORD>& Records() const { return m_SessionRecordList; }
    SpeedSamples& Samples() { return m_samples; }

    // Bytes between two readings of a counter: a 32-bit counter that wrapped at 4 GiB counts
    // across the wrap; any other decrease is a reset and counts from zero.
    static uint64_t CounterDelta(uint64_t previous, uint64_t current);

private:
    void Apply(const RollOver& r);

    DialupStatistics m_stats;
    std::deque<SESSIONRECORD> m_SessionRecordList;  // newest first
    SpeedSamples m_samples;
    bool m_haveBase = false;
    bool m_adopted = false;
    Reading m_base;  // the previous reading of this link
    time_t m_prevTick = 0;
    bool m_havePrevTick = false;
};
