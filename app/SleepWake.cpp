#include "SleepWake.h"

#include "DebugPrint.h"

void SleepWake::OnWillSleep() {
    if (m_sleeping) return;  // a repeated signal
    m_sleeping = true;
    ++m_number;
    m_host.NoteWillSleep();
    if (m_host.PostPowerOff(m_number) == 0) {
        m_pending = true;
        return;
    }
    // Refused (no modem, or not far enough up): nothing to wait for.
    m_host.CloseAllPorts();
    m_host.AllowSleep();
}

void SleepWake::OnDidWake() {
    if (!m_sleeping) return;
    m_sleeping = false;
    DebugPrintA("power on done\n");
    if (m_pending) {
        // The system slept without the answer (the inhibitor's delay ran out): the ports are
        // closed now, before the search finds the modem again.
        m_pending = false;
        m_host.CloseAllPorts();
    }
    m_host.TakeInhibitor();
    m_host.RestartDeviceSearch();
}

void SleepWake::OnPowerOffAnswer(long sleepNumber) {
    if (!m_pending || sleepNumber != m_number) {
        DebugPrintA("OnMessage: late power off answer of sleep %ld ignored.\n", sleepNumber);
        return;
    }
    DebugPrintA("OnMessage: power off message comes.\n");
    m_pending = false;
    m_host.CloseAllPorts();
    m_host.AllowSleep();
}
