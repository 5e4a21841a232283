// Seconds-resolution time of day and time spans, as the call model keeps them.
#pragma once

#include <compare>
#include <cstdint>

class CTimeSpan {
public:
    int32_t m_timeSpan = 0;  // seconds

    constexpr CTimeSpan() = default;
    constexpr CTimeSpan(int32_t seconds) : m_timeSpan(seconds) {}
    constexpr CTimeSpan(int32_t days, int hours, int minutes, int seconds)
        : m_timeSpan(Wrap(((int64_t{days} * 24 + hours) * 60 + minutes) * 60 + seconds)) {}

    constexpr int32_t GetTotalSeconds() const { return m_timeSpan; }
    constexpr int32_t GetTotalMinutes() const { return m_timeSpan / 60; }
    constexpr int32_t GetTotalHours() const { return m_timeSpan / 3600; }
    constexpr int32_t GetDays() const { return m_timeSpan / 86400; }
    // Hours within the day, minutes within the hour, seconds within the minute.
    constexpr int GetHours() const { return static_cast<int>(GetTotalHours() % 24); }
    constexpr int GetMinutes() const { return static_cast<int>(GetTotalMinutes() % 60); }
    constexpr int GetSeconds() const { return static_cast<int>(m_timeSpan % 60); }

    constexpr CTimeSpan& operator+=(CTimeSpan o) {
        m_timeSpan = Wrap(int64_t{m_timeSpan} + o.m_timeSpan);
        return *this;
    }
    constexpr CTimeSpan& operator-=(CTimeSpan o) {
        m_timeSpan = Wrap(int64_t{m_timeSpan} - o.m_timeSpan);
        return *this;
    }
    friend constexpr CTimeSpan operator+(CTimeSpan a, CTimeSpan b) { return a += b; }
    friend constexpr CTimeSpan operator-(CTimeSpan a, CTimeSpan b) { return a -= b; }
    friend constexpr auto operator<=>(CTimeSpan, CTimeSpan) = default;

    // Arithmetic wraps like the 32-bit counter it is, never undefined.
    static constexpr int32_t Wrap(int64_t v) { return static_cast<int32_t>(v); }
};

class CTime {
public:
    int64_t m_time = 0;  // seconds since 1970; 64 bits, so dates after 2038 hold

    constexpr CTime() = default;
    constexpr explicit CTime(int64_t t) : m_time(t) {}

    static CTime GetCurrentTime();
    constexpr int64_t GetTime() const { return m_time; }

    friend constexpr CTime operator+(CTime t, CTimeSpan s) { return CTime(t.m_time + s.m_timeSpan); }
    friend constexpr CTime operator-(CTime t, CTimeSpan s) { return CTime(t.m_time - s.m_timeSpan); }
    // A span between two times wraps like the 32-bit span it is.
    friend constexpr CTimeSpan operator-(CTime a, CTime b) {
        return CTimeSpan(CTimeSpan::Wrap(a.m_time - b.m_time));
    }
    friend constexpr auto operator<=>(CTime, CTime) = default;
};
