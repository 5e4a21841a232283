/*
 * Runs bridge tasks and timers on one thread: each pass handles at most one due timer and one
 * queued task, and sleeps only when it found neither. Other threads reach it through the queue,
 * the quit flag and the wake counter, all under m_lock. Tasks and timer handlers run with that
 * lock released, so they may themselves post, wake or quit.
 */
#include "MainLoop.h"

CMainLoop::CMainLoop(bool install) : m_main(std::this_thread::get_id()) {
    if (install) SetMessageBridge(this);
}

CMainLoop::~CMainLoop() {
    // Comes first, so that no post can add a task after the queue is emptied below.
    ShutdownBridge();
    std::deque<std::unique_ptr<CBridgeTask>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_tasks);
    }
    dropped.clear();  // outside the lock: dropping releases references and wakes senders
}

bool CMainLoop::IsMainThread() const {
    return std::this_thread::get_id() == m_main;
}

void CMainLoop::PostTask(std::unique_ptr<CBridgeTask> task) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // After the unlock, so that the main thread does not wake only to wait for the lock. The
    // loop outlives this call: posts run under the bridge's shared lock, which its shutdown
    // takes whole.
    m_cv.notify_one();
}

void CMainLoop::Quit() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
    m_cv.notify_one();
}

void CMainLoop::Wake() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_wakes;
    m_cv.notify_one();
}

void CMainLoop::Run() {
    RunUntil(nullptr, std::chrono::milliseconds::max());
}

bool CMainLoop::FireDueTimer(Clock::time_point now, Clock::time_point* next) {
    auto earliest = m_tickers.end();
    for (auto it = m_tickers.begin(); it != m_tickers.end(); ++it)
        if (earliest == m_tickers.end() || it->second.due < earliest->second.due) earliest = it;
    if (earliest == m_tickers.end()) return false;
    Ticker& t = earliest->second;
    if (t.due > now) {
        if (t.due < *next) *next = t.due;
        return false;
    }
    // Ticks missed while the main thread was busy are not made up.
    t.due += t.interval;
    // With due 100, interval 50 and now 260, adding one interval gives 150, still past, so the
    // next tick is at 310.
    if (t.due <= now) t.due = now + t.interval;
    TimerFired(earliest->first);  // may start or stop timers
    return true;
}

bool CMainLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto start = Clock::now();
    // Adding milliseconds::max() to the clock would overflow, so a bound of a year or more means
    // no deadline.
    const bool forever = bound >= std::chrono::hours(24 * 365);
    const auto end = forever ? Clock::time_point::max() : start + bound;
    for (;;) {
        if (done && done()) return true;
        const auto now = Clock::now();
        auto next = end;
        const bool fired = FireDueTimer(now, &next);

        std::unique_ptr<CBridgeTask> task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Quit goes ahead of queued tasks, which stay queued for the next run.
            if (m_quit) {
                m_quit = false;
                return done ? done() : true;
            }
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else if (!fired) {
                // The bound is tested only when nothing is pending, so even a zero bound lets
                // queued tasks run first.
                if (now >= end) return false;
                const unsigned wakes = m_wakes;
                auto woken = [&] { return !m_tasks.empty() || m_quit || m_wakes != wakes; };
                if (next == Clock::time_point::max()) {
                    m_cv.wait(lock, woken);
                } else {
                    m_cv.wait_until(lock, next, woken);
                }
                continue;
            }
        }
        if (task) task->Run();
    }
}

void CMainLoop::StartPlatformTimer(UINT_PTR timer, UINT ms) {
    const auto interval = std::chrono::milliseconds(ms);
    // Starting a timer that already runs replaces its due time and interval.
    m_tickers[timer] = Ticker{Clock::now() + interval, interval};
}

void CMainLoop::StopPlatformTimer(UINT_PTR timer) {
    m_tickers.erase(timer);
}
