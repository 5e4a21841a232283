#include "Bridge.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace {

// Never destroyed, like the target table: statics may post while the program ends.
std::shared_mutex& BridgeLock() {
    static auto* lock = new std::shared_mutex;
    return *lock;
}
CMessageBridge* g_bridge = nullptr;
std::atomic<UINT_PTR> g_nextTimer{1};

// Wakes a thread that waits for a task to be run or dropped.
struct Completion {
    void Signal() {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

// A task bound to the bridge that runs it, optionally waited for.
class BoundTask : public CBridgeTask {
public:
    ~BoundTask() override {
        if (m_completion) m_completion->Signal();
    }
    void Run() override {
        RunOn(*m_bridge);
        if (m_completion) {
            m_completion->Signal();
            m_completion = nullptr;
        }
    }
    void Bind(CMessageBridge* bridge, Completion* completion) {
        m_bridge = bridge;
        m_completion = completion;
    }

protected:
    virtual void RunOn(CMessageBridge& bridge) = 0;

private:
    CMessageBridge* m_bridge = nullptr;
    Completion* m_completion = nullptr;
};

}  // namespace

// Everything that needs the targets' and the bridges' private parts.
class CTargetRegistry {
public:
    static HWND Register(CMsgTarget* target) {
        const UINT_PTR key = S().next.fetch_add(1);
        std::lock_guard<std::mutex> lock(S().lock);
        S().targets.emplace(key, Entry{target, {}, 0});
        return reinterpret_cast<HWND>(key);
    }

    static void Unregister(HWND h) {
        if (!h) return;
        std::unique_lock<std::mutex> lock(S().lock);
        // A handler of this target running on another thread must end before the target goes.
        const auto self = std::this_thread::get_id();
        S().idle.wait(lock, [&] {
            auto it = S().targets.find(Key(h));
            return it == S().targets.end() || it->second.busyDepth == 0 ||
                   it->second.busyThread == self;
        });
        S().targets.erase(Key(h));
    }

    static bool Alive(HWND h) {
        if (!h) return false;
        std::lock_guard<std::mutex> lock(S().lock);
        return S().targets.count(Key(h)) != 0;
    }

    // Main thread: delivers one message now; answers whether a target took it.
    static bool Dispatch(CMessageBridge& bridge, HWND hWnd, UINT message, WPARAM wParam,
                         LPARAM lParam) {
        if (message == WM_KILLTIMER) {
            // Handled by the bridge whatever the target: wParam is the timer.
            bridge.KillTimerNow(wParam);
            return true;
        }
        if (!hWnd) return false;
        CMsgTarget* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(S().lock);
            auto it = S().targets.find(Key(hWnd));
            if (it == S().targets.end()) return false;
            target = it->second.target;
            it->second.busyThread = std::this_thread::get_id();
            ++it->second.busyDepth;
        }
        const bool taken = target->DeliverMessage(message, wParam, lParam);
        {
            std::lock_guard<std::mutex> lock(S().lock);
            auto it = S().targets.find(Key(hWnd));  // the handler may have destroyed its target
            if (it != S().targets.end() && --it->second.busyDepth == 0) {
                it->second.busyThread = std::thread::id();
                S().idle.notify_all();
            }
        }
        return taken;
    }

    static void StartTimer(CMessageBridge& bridge, UINT_PTR timer, const CMessageBridge::Timer& t,
                           UINT ms) {
        if (bridge.m_killedBeforeStart.erase(timer)) return;
        bridge.m_timers[timer] = t;
        bridge.StartPlatformTimer(timer, ms == 0 ? 1 : ms);  // 0 would spin the main thread
    }

private:
    struct Entry {
        CMsgTarget* target;
        std::thread::id busyThread;  // the thread running one of its handlers
        int busyDepth = 0;
    };
    static UINT_PTR Key(HWND h) { return reinterpret_cast<UINT_PTR>(h); }

    struct State {
        std::mutex lock;
        std::condition_variable idle;
        std::unordered_map<UINT_PTR, Entry> targets;
        std::atomic<UINT_PTR> next{1};
    };
    // Never destroyed: targets of static storage may still go after every other static.
    static State& S() {
        static State* state = new State;
        return *state;
    }
};

namespace {

class MessageTask : public BoundTask {
public:
    MessageTask(HWND h, UINT msg, WPARAM w, LPARAM l, MSGRELEASEPROC release)
        : m_hWnd(h), m_msg(msg), m_w(w), m_l(l), m_release(release) {}
    ~MessageTask() override {
        if (!m_taken && m_release) m_release(m_l);
    }

protected:
    void RunOn(CMessageBridge& bridge) override {
        m_taken = CTargetRegistry::Dispatch(bridge, m_hWnd, m_msg, m_w, m_l);
        // Before a waiting sender is let go: it may free the value once its send returns.
        if (!m_taken && m_release) m_release(m_l);
        m_release = nullptr;
    }

private:
    HWND m_hWnd;
    UINT m_msg;
    WPARAM m_w;
    LPARAM m_l;
    MSGRELEASEPROC m_release;
    bool m_taken = false;
};

class StartTimerTask : public BoundTask {
public:
    StartTimerTask(UINT_PTR timer, HWND h, UINT_PTR id, UINT ms, TIMERPROC proc)
        : m_timer(timer), m_t{h, id, proc}, m_ms(ms) {}

protected:
    void RunOn(CMessageBridge& bridge) override {
        CTargetRegistry::StartTimer(bridge, m_timer, m_t, m_ms);
    }

private:
    UINT_PTR m_timer;
    CMessageBridge::Timer m_t;
    UINT m_ms;
};

// Runs the task on the main thread of the installed bridge: at once when called there, else
// queued; with wait, returns only when it has run or been dropped. Without a bridge the task is
// dropped.
void RunOnMain(std::unique_ptr<BoundTask> task, bool wait) {
    Completion completion;
    CMessageBridge* inline_ = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(BridgeLock());
        if (!g_bridge) {
            lock.unlock();
            task.reset();
            return;
        }
        if (g_bridge->IsMainThread()) {
            inline_ = g_bridge;
        } else {
            task->Bind(g_bridge, wait ? &completion : nullptr);
            g_bridge->PostTask(std::move(task));
        }
    }
    if (inline_) {
        // Bridges are installed and destroyed on the main thread, so this one stays meanwhile.
        task->Bind(inline_, nullptr);
        task->Run();
        task.reset();
        return;
    }
    if (wait) completion.Wait();
}

}  // namespace

// ---- messages --------------------------------------------------------------------------------

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, MSGRELEASEPROC release) {
    auto task = std::make_unique<MessageTask>(hWnd, message, wParam, lParam, release);
    std::shared_lock<std::shared_mutex> lock(BridgeLock());
    if (g_bridge) {
        task->Bind(g_bridge, nullptr);
        g_bridge->PostTask(std::move(task));
    }
    lock.unlock();
    return TRUE;  // a task still held here is dropped by its destructor
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, MSGRELEASEPROC release) {
    RunOnMain(std::make_unique<MessageTask>(hWnd, message, wParam, lParam, release), true);
    return TRUE;
}

// ---- targets ---------------------------------------------------------------------------------

CMsgTarget::CMsgTarget() : m_hTarget(CTargetRegistry::Register(this)) {}

CMsgTarget::~CMsgTarget() {
    DetachTarget();
}

void CMsgTarget::DetachTarget() {
    CTargetRegistry::Unregister(m_hTarget);
}

bool CMsgTarget::DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    OnMessage(message, wParam, lParam);
    return true;
}

BOOL CWnd::IsWindow(HWND hWnd) {
    return CTargetRegistry::Alive(hWnd) ? TRUE : FALSE;
}

// ---- the bridge ------------------------------------------------------------------------------

CMessageBridge::~CMessageBridge() = default;

CMessageBridge* SetMessageBridge(CMessageBridge* bridge) {
    std::unique_lock<std::shared_mutex> lock(BridgeLock());
    CMessageBridge* previous = g_bridge;
    g_bridge = bridge;
    return previous;
}

CMessageBridge* GetMessageBridge() {
    std::shared_lock<std::shared_mutex> lock(BridgeLock());
    return g_bridge;
}

void CMessageBridge::ShutdownBridge() {
    {
        std::unique_lock<std::shared_mutex> lock(BridgeLock());
        if (g_bridge == this) g_bridge = nullptr;
    }
    for (auto& entry : m_timers) StopPlatformTimer(entry.first);
    m_timers.clear();
}

void CMessageBridge::KillTimerNow(UINT_PTR timer) {
    if (m_timers.erase(timer)) {
        StopPlatformTimer(timer);
    } else {
        // A kill made on the main thread runs at once, ahead of a start still queued by another
        // thread: that start must not run the timer.
        m_killedBeforeStart.insert(timer);
    }
}

void CMessageBridge::TimerFired(UINT_PTR timer) {
    auto it = m_timers.find(timer);
    if (it == m_timers.end()) return;
    const Timer t = it->second;  // the handler may kill it
    CTargetRegistry::Dispatch(*this, t.hWnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
}

UINT_PTR BridgeSetTimer(HWND hWnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    const UINT_PTR timer = g_nextTimer.fetch_add(1);
    RunOnMain(std::make_unique<StartTimerTask>(timer, hWnd, id, ms, proc), false);
    return timer;
}

void BridgeKillTimer(UINT_PTR timer) {
    RunOnMain(std::make_unique<MessageTask>(nullptr, WM_KILLTIMER, timer, 0, nullptr), true);
}
