// The message bridge: carries posted and sent messages and timer ticks to the main thread.
//
// The core only knows this interface. Two implementations exist: the standalone main loop of
// MainLoop.h (core tests and tools) and the Qt one of the platform layer (the application). An
// implementation supplies a main thread with a FIFO of tasks, a way to run it, and repeating
// timers; message dispatch, target look-up and the timer table are shared here, so both behave
// alike.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Wnd.h"

// Work for the main thread. A task that is destroyed without having run has been dropped: it
// releases what it carries and wakes whoever waits for it.
class CBridgeTask {
public:
    virtual ~CBridgeTask() = default;
    virtual void Run() = 0;
};

// A task that runs a function: bridge->PostTask(std::make_unique<CFnTask>([] { ... })).
class CFnTask : public CBridgeTask {
public:
    explicit CFnTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void Run() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

class CMessageBridge {
public:
    CMessageBridge() = default;
    CMessageBridge(const CMessageBridge&) = delete;
    CMessageBridge& operator=(const CMessageBridge&) = delete;
    virtual ~CMessageBridge();

    virtual bool IsMainThread() const = 0;

    // Any thread: runs the task later on the main thread, after every task posted before it.
    virtual void PostTask(std::unique_ptr<CBridgeTask> task) = 0;

    // Main thread: handles messages and timers until done() holds (answers true) or bound has
    // passed (answers false). done is checked before waiting and after every message or tick.
    // It may be called from within a handler, as a modal loop does.
    virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) = 0;

    // Main thread: number of running timers.
    size_t TimerCount() const { return m_timers.size(); }

    // What a timer delivers: WM_TIMER to hWnd with wParam id and lParam proc.
    struct Timer {
        HWND hWnd;
        UINT_PTR id;
        TIMERPROC proc;
    };

protected:
    // Main thread only: a repeating timer that calls TimerFired(timer) every ms milliseconds.
    virtual void StartPlatformTimer(UINT_PTR timer, UINT ms) = 0;
    virtual void StopPlatformTimer(UINT_PTR timer) = 0;

    // Main thread: delivers the tick of a running timer.
    void TimerFired(UINT_PTR timer);

    // The most derived destructor calls this first: uninstalls the bridge and stops every timer.
    // Afterwards the implementation destroys its pending tasks, which drops them.
    void ShutdownBridge();

private:
    friend class CTargetRegistry;

    void KillTimerNow(UINT_PTR timer);

    std::map<UINT_PTR, Timer> m_timers;  // main thread only
    // Timers set on another thread and killed on the main thread before their start arrived.
    std::set<UINT_PTR> m_killedBeforeStart;  // main thread only
};

// Installs the bridge that messages go through (null: none; messages are then dropped) and
// answers the previous one. The bridge must outlive its installation.
CMessageBridge* SetMessageBridge(CMessageBridge* bridge);
CMessageBridge* GetMessageBridge();

// Used by CWnd: starts a timer for hWnd and answers its handle; stops one and waits for that.
UINT_PTR BridgeSetTimer(HWND hWnd, UINT_PTR id, UINT ms, TIMERPROC proc);
void BridgeKillTimer(UINT_PTR timer);
