// Message targets and window messages of the core.
//
// A message (number, wParam, lParam) goes to a target named by its HWND and is handled on the
// application's main thread, through the installed message bridge (Bridge.h). An HWND names a
// target while it lives and is never reused, so a message that arrives after its target is gone
// is dropped rather than delivered to freed memory. A message whose lParam holds a reference
// (an answer, a shared value) is posted with a release procedure: the bridge calls it whenever it
// drops the message, and the handler releases the reference when it takes the message.
#pragma once

#include <map>
#include <type_traits>

#include "BaseTypes.h"
#include "Handles.h"

struct HWND__;
using HWND = HWND__*;

constexpr UINT WM_COMAGENT_SHUTDOWN = 272;  // 0x110: handler takes wParam only
constexpr UINT WM_TIMER = 275;              // 0x113: wParam timer id; handler takes wParam only
constexpr UINT WM_KILLTIMER = 1916;         // 0x77C: handled by the bridge itself

constexpr DWORD CWND_MAGIC = 0x60702891;

// Releases the reference that a dropped message's lParam holds.
using MSGRELEASEPROC = void (*)(LPARAM lParam);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Posts the message to the main thread and answers TRUE at once; messages are handled in the
// order of posting. From within a handler, the message runs after that handler has returned.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                 MSGRELEASEPROC release = nullptr);

// Handles the message on the main thread and answers TRUE when it has been handled or dropped.
// On the main thread it runs at once. From another thread it waits, so the caller must not hold
// a lock that the main thread may wait for.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                    MSGRELEASEPROC release = nullptr);

// The base of everything that receives messages. A target is reachable through GetTargetHandle
// from its construction until DetachTarget or its destruction.
class CMsgTarget {
public:
    CMsgTarget();
    CMsgTarget(const CMsgTarget&) = delete;
    CMsgTarget& operator=(const CMsgTarget&) = delete;
    virtual ~CMsgTarget();

    HWND GetTargetHandle() const { return m_hTarget; }

    // Runs on the main thread for every message delivered to this target.
    virtual void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    // Ends delivery. A derived class whose handlers use its own members calls this first in its
    // destructor; when a handler of this target is running on another thread, it waits for it.
    void DetachTarget();

    // Answers whether the message was taken; the bridge releases what was not taken.
    virtual bool DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class CTargetRegistry;
    HWND m_hTarget;
};

class CWnd;
using MSGHANDLER = void (CWnd::*)(WPARAM wParam, LPARAM lParam);
using MSGHANDLER_W = void (CWnd::*)(WPARAM wParam);

// One row of a message map: the message and its handler, which takes (wParam, lParam) or wParam
// alone. A map is an array ended by a row with message 0 or no handler.
struct MSGMAP_ENTRY {
    UINT nMessage;
    MSGHANDLER pfn;
    MSGHANDLER_W pfnW;
};

template <class T>
constexpr MSGMAP_ENTRY MsgMapRow(UINT message, void (T::*handler)(WPARAM, LPARAM)) {
    static_assert(std::is_base_of_v<CWnd, T>);
    return {message, static_cast<MSGHANDLER>(handler), nullptr};
}
template <class T>
constexpr MSGMAP_ENTRY MsgMapRow(UINT message, void (T::*handler)(WPARAM)) {
    static_assert(std::is_base_of_v<CWnd, T>);
    return {message, nullptr, static_cast<MSGHANDLER_W>(handler)};
}
constexpr MSGMAP_ENTRY MsgMapEnd() {
    return {0, nullptr, nullptr};
}

// A message target of the core, dispatched through its class's message map, with timers.
class CWnd : public CMsgTarget {
public:
    CWnd();
    // Stops every timer of this window (synchronously) before it returns.
    ~CWnd() override;

    // The first row of the class's map; a class with handlers overrides it. CWnd's map is empty.
    virtual const MSGMAP_ENTRY* GetMessageMap() const;

    // Makes the window reachable: m_hWnd becomes its handle. The arguments are ignored.
    BOOL Create(const wchar_t* className = nullptr, const wchar_t* windowName = nullptr,
                DWORD style = 0, const RECT* rect = nullptr, CWnd* parent = nullptr, UINT id = 0,
                void* context = nullptr);
    // Whether hWnd names a live target.
    static BOOL IsWindow(HWND hWnd);
    BOOL ShowWindow(int nCmdShow) { return TRUE; }
    BOOL DestroyWindow() { return TRUE; }

    // Empty base handlers that a derived class's handlers call last.
    void OnTimer(WPARAM nIDEvent) {}
    void OnShutdown(WPARAM wParam) {}

    // Calls the first row of the map that matches; answers whether there was one.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam);
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Starts a repeating timer that delivers WM_TIMER (wParam nIDEvent, lParam lpfnTimer) every
    // nElapse ms on the main thread. An id that is already set keeps its timer and interval.
    // Answers nIDEvent.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
    // Stops the timer on the main thread and waits for that; answers whether the id was set.
    // An id that is not set sends nothing.
    bool KillTimer(UINT_PTR nIDEvent);

    DWORD m_MagicNumber;
    HWND m_hWnd;

protected:
    bool DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::map<UINT_PTR, UINT_PTR> m_TimerMap;  // id -> the bridge's timer
    CRITICAL_SECTION m_timerLock;             // guards m_TimerMap
};
