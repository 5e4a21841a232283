// Sleep and wake as a plain state class. Before sleep the modem is powered off, its ports are
// closed and only then the sleep is let go (the delay inhibitor released); after wake the
// inhibitor is taken again and the device search looks for the modem anew.
//
// Each sleep has its own number, carried by the power-off request and its answer. A wake while
// that answer is still pending closes the ports itself, so the modem found after the wake starts
// afresh; the late answer then touches nothing.
#pragma once

#include <cstdint>

class SleepWakeHost {
public:
    virtual ~SleepWakeHost() = default;
    // Queues the power-off with the sleep's number as the request's value; 0 when queued.
    virtual int PostPowerOff(long sleepNumber) = 0;
    // Stops the agent and forgets the three port paths (the voice port released).
    virtual void CloseAllPorts() = 0;
    // The sleep may go ahead: the delay inhibitor is released.
    virtual void AllowSleep() = 0;
    // After wake: the delay inhibitor for the next sleep.
    virtual void TakeInhibitor() = 0;
    // After wake: the device search reports the ports present again.
    virtual void RestartDeviceSearch() = 0;
    // The coming loss of the modem is the sleep's, not an unplug: it must not end the run.
    virtual void NoteWillSleep() = 0;
};

class SleepWake {
public:
    explicit SleepWake(SleepWakeHost& host) : m_host(host) {}

    // PrepareForSleep(true).
    void OnWillSleep();
    // PrepareForSleep(false).
    void OnDidWake();
    // WM_POWEROFF_RSP: the answer of the power-off with its request value.
    void OnPowerOffAnswer(long sleepNumber);

    bool Sleeping() const { return m_sleeping; }
    bool AnswerPending() const { return m_pending; }

private:
    SleepWakeHost& m_host;
    long m_number = 0;
    bool m_sleeping = false;
    bool m_pending = false;
};
