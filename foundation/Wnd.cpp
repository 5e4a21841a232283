/*
 * Dispatches messages by walking the rows that GetMessageMap returns, and keeps timers in a map
 * from the caller's id to the bridge's timer. OnMessage and DeliverMessage both end in OnWndMsg.
 * SetTimer, KillTimer and the destructor share the map under m_timerLock.
 */
#include "Wnd.h"

#include <mutex>
#include <vector>

#include "Bridge.h"

namespace {
const MSGMAP_ENTRY kEmptyMap[] = {MsgMapEnd()};
}

CWnd::CWnd() : m_MagicNumber(CWND_MAGIC), m_hWnd(nullptr) {
    InitializeCriticalSection(&m_timerLock);
}

CWnd::~CWnd() {
    std::vector<UINT_PTR> timers;
    {
        std::lock_guard<CRITICAL_SECTION> lock(m_timerLock);
        for (const auto& entry : m_TimerMap) timers.push_back(entry.second);
        m_TimerMap.clear();
    }
    // Killed after the lock is released, for the reason given in KillTimer; the lock itself is
    // deleted last.
    for (UINT_PTR timer : timers) BridgeKillTimer(timer);
    DeleteCriticalSection(&m_timerLock);
}

const MSGMAP_ENTRY* CWnd::GetMessageMap() const {
    return kEmptyMap;
}

BOOL CWnd::Create(const wchar_t*, const wchar_t*, DWORD, const RECT*, CWnd*, UINT, void*) {
    m_hWnd = GetTargetHandle();
    return TRUE;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam) {
    for (const MSGMAP_ENTRY* row = GetMessageMap(); row; ++row) {
        // Tested before the comparison, so message 0 cannot match a row.
        if (row->nMessage == 0 || (!row->pfn && !row->pfnW)) return false;
        if (row->nMessage != message) continue;
        if (row->pfnW) {
            (this->*(row->pfnW))(wParam);
        } else {
            (this->*(row->pfn))(wParam, lParam);
        }
        return true;
    }
    return false;
}

void CWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    OnWndMsg(message, wParam, lParam);
}

bool CWnd::DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return OnWndMsg(message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    std::lock_guard<CRITICAL_SECTION> lock(m_timerLock);
    // Lookup and creation share one lock, so two threads setting the same id cannot start two
    // timers.
    if (m_TimerMap.find(nIDEvent) == m_TimerMap.end())
        m_TimerMap[nIDEvent] = BridgeSetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    return nIDEvent;
}

bool CWnd::KillTimer(UINT_PTR nIDEvent) {
    UINT_PTR timer = 0;
    {
        std::lock_guard<CRITICAL_SECTION> lock(m_timerLock);
        auto it = m_TimerMap.find(nIDEvent);
        if (it == m_TimerMap.end()) return false;
        timer = it->second;
        // Erased before the kill, so a second caller with this id gets false and the bridge's
        // timer is killed once.
        m_TimerMap.erase(it);
    }
    // Outside the lock: this waits for the main thread, which may want the lock meanwhile.
    BridgeKillTimer(timer);
    return true;
}
