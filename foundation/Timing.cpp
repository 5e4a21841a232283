/*
 * Looks a time-out up by using its TimingId as an index into a constant table, then multiplies it
 * by one process-wide atomic factor. The compile-time checks keep that indexing valid. TimingMs
 * reads the factor at each call, so a new scale affects later lookups and not values already
 * handed out.
 */
#include "Timing.h"

#include <atomic>
#include <cmath>

namespace {

constexpr TimingEntry kTable[] = {
    {TimingId::AtDefault, "AtDefault", 3000},
    {TimingId::AtRadio, "AtRadio", 9000},
    {TimingId::AtNetwork, "AtNetwork", 180000},
    {TimingId::AtOperatorSelect, "AtOperatorSelect", 300000},
    {TimingId::AtSmsPrompt, "AtSmsPrompt", 3000},
    {TimingId::AtSmsPdu, "AtSmsPdu", 180000},
    {TimingId::AtTimerStartup, "AtTimerStartup", 1000},
    {TimingId::PollReopen, "PollReopen", 4000},
    {TimingId::PollCallList, "PollCallList", 1000},
    {TimingId::PollCallListIdle, "PollCallListIdle", 5000},
    {TimingId::PollKeepAlive, "PollKeepAlive", 5000},
    {TimingId::StartupPinPause, "StartupPinPause", 5000},
    {TimingId::PinQueryRetry, "PinQueryRetry", 2000},
    {TimingId::NetSearchRetry, "NetSearchRetry", 1000},
    {TimingId::JobThreadStop, "JobThreadStop", 5000},
    {TimingId::CallListChangeFirst, "CallListChangeFirst", 700},
    {TimingId::CallListChangeStep, "CallListChangeStep", 50},
    {TimingId::EmergencyCallPause, "EmergencyCallPause", 2500},
    {TimingId::NetworkTypePoll, "NetworkTypePoll", 5000},
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == static_cast<size_t>(TimingId::Count),
              "one entry per TimingId");

constexpr bool InOrder() {
    for (size_t i = 0; i < sizeof(kTable) / sizeof(kTable[0]); ++i)
        if (static_cast<size_t>(kTable[i].id) != i) return false;
    return true;
}
// The length check alone would accept two swapped rows, and TimingMs would then return another
// id's value.
static_assert(InOrder(), "entries in TimingId order");

std::atomic<double> g_scale{1.0};

}  // namespace

const TimingEntry* TimingTable() {
    return kTable;
}

DWORD TimingMs(TimingId id) {
    const DWORD ms = kTable[static_cast<size_t>(id)].ms;
    const double scale = g_scale.load(std::memory_order_relaxed);
    // Zero leaves here too, because the lower limit below would turn it into 1.
    if (scale == 1.0 || ms == 0) return ms;
    const double scaled = std::round(ms * scale);
    // At scale 0.0001, 3000 becomes 0.3, rounds to 0 and is raised to 1.
    if (scaled < 1.0) return 1;
    if (scaled > 4294967294.0) return 4294967294u;  // never the value that means "no limit"
    return static_cast<DWORD>(scaled);
}

void SetTimingScale(double scale) {
    // Written as a negation so that NaN, which fails the comparison, is refused like zero and
    // negative values.
    if (!(scale > 0.0)) return;
    g_scale.store(scale, std::memory_order_relaxed);
}

double GetTimingScale() {
    return g_scale.load(std::memory_order_relaxed);
}
