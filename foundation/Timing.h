// The core's time-outs, pauses and polling intervals, in one table.
//
// Code reads a value through TimingMs, which applies the scale factor. Production runs at scale 1;
// tests may shrink every value at once so that the same logic runs in a fraction of the time.
#pragma once

#include "BaseTypes.h"

enum class TimingId : unsigned {
    // AT command time-out classes: from handing a command to the channel to its final result.
    AtDefault,         // 3000: most commands, also dialling, answering and hanging up
    AtRadio,           // 9000: switching the radio function, the final power-down
    AtNetwork,         // 180000: network and supplementary services, deletes, list reads
    AtOperatorSelect,  // 300000: manual operator selection with an operator given
    AtSmsPrompt,       // 3000: waiting for the "> " prompt of an SMS send or write
    AtSmsPdu,          // 180000: from the PDU write to the final result
    AtTimerStartup,    // 1000: pause after starting the channel's timer thread
    // The agent's polling timers (ids 0, 1, 2) and their alternatives.
    PollReopen,        // 4000: reopen the port (id 0)
    PollCallList,      // 1000: call list while a call is set up (id 1)
    PollCallListIdle,  // 5000: call list while calls exist, or after a failed read
    PollKeepAlive,     // 5000: keep-alive ping after silence (id 2)
    // The agent's start-up sequence.
    StartupPinPause,  // 5000: after init stage 1, before the PIN query (timer 13)
    PinQueryRetry,    // 2000: between failed PIN queries (timers 14, 15)
    NetSearchRetry,   // 1000: registration re-query while searching (timer 22)
    JobThreadStop,    // 5000: how long shutdown waits for the job thread to end
    // Requests that wait on the job thread.
    CallListChangeFirst,  // 700: first pause before re-reading the call list after a dial
    CallListChangeStep,   // 50: added to the pause at every further try
    EmergencyCallPause,   // 2500: pause after dialling without network
    // The application's periodic network-type query.
    NetworkTypePoll,  // 5000
    Count
};

struct TimingEntry {
    TimingId id;
    const char* name;
    DWORD ms;  // the value at scale 1
};

// Every entry, in TimingId order.
const TimingEntry* TimingTable();

// The value of id in milliseconds, scaled; a scaled non-zero value never drops below 1 ms.
DWORD TimingMs(TimingId id);

// For tests only: multiply every value by scale (> 0). 1 restores the production values.
void SetTimingScale(double scale);
double GetTimingScale();
