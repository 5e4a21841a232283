// The standalone main loop: a message bridge without any toolkit, for core tests and tools.
//
// The thread that constructs the loop is its main thread. Run or RunUntil handle posted tasks
// in order and timer ticks, and block on a condition variable while there is nothing to do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Bridge.h"

class CMainLoop : public CMessageBridge {
public:
    // With install, the loop becomes the bridge of every message until it is destroyed.
    explicit CMainLoop(bool install = true);
    // Uninstalls the loop, stops its timers and drops what was not handled.
    ~CMainLoop() override;

    bool IsMainThread() const override;
    void PostTask(std::unique_ptr<CBridgeTask> task) override;
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) override;

    // Runs until Quit.
    void Run();
    // Any thread: ends Run, or the innermost RunUntil at its next check. A Quit made while no
    // loop runs ends the next one at once.
    void Quit();
    // Any thread: makes a waiting RunUntil check its condition again.
    void Wake();

protected:
    void StartPlatformTimer(UINT_PTR timer, UINT ms) override;
    void StopPlatformTimer(UINT_PTR timer) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Ticker {
        Clock::time_point due;
        Clock::duration interval;
    };
    // Fires one due timer, if any; else answers when the next one is due.
    bool FireDueTimer(Clock::time_point now, Clock::time_point* next);

    const std::thread::id m_main;
    std::mutex m_lock;  // guards m_tasks, m_quit, m_wakes
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<CBridgeTask>> m_tasks;
    bool m_quit = false;
    unsigned m_wakes = 0;
    std::map<UINT_PTR, Ticker> m_tickers;  // main thread only
};
