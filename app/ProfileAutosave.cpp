/*
 * Gathers changes into one delayed save: Changed asks for a timer only when none is due, and both
 * OnTimer and Flush write through SaveNow. A failed save stays pending but schedules nothing
 * itself.
 */
#include "ProfileAutosave.h"

#include "DebugPrint.h"

void ProfileAutosave::Changed() {
    m_pending = true;
    if (m_scheduled) return;
    m_scheduled = true;
    m_schedule(kDelayMs);
}

void ProfileAutosave::OnTimer() {
    m_scheduled = false;
    if (m_pending) SaveNow();
}

bool ProfileAutosave::Flush() {
    return SaveNow();
}

bool ProfileAutosave::SaveNow() {
    // Cleared before the write, so that a change reported while it runs stays pending.
    m_pending = false;
    std::string error;
    if (m_save(&error)) {
        m_failing = false;
        return true;
    }
    DebugPrintA("[App]: the profile was not saved: %s\n", error.c_str());
    if (!m_failing) m_notice = error;
    m_failing = true;
    // Kept as pending, so the next change or the quit tries again.
    m_pending = true;
    return false;
}

std::optional<std::string> ProfileAutosave::TakeFailureNotice() {
    std::optional<std::string> notice;
    notice.swap(m_notice);
    return notice;
}
