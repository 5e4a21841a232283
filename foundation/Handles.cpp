#include "Handles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "DebugPrint.h"

namespace {

using Clock = std::chrono::steady_clock;

// One waiting thread. Objects wake it when their state changes; it then looks at them again.
struct Waiter {
    // The notify comes after the unlock, so that the woken thread does not wake only to block
    // on the mutex that its waker still holds. The waiter cannot go away meanwhile: it leaves
    // the object's list under the object's lock, which the waker holds.
    void Wake() {
        {
            std::lock_guard<std::mutex> lock(m);
            woken = true;
        }
        cv.notify_one();
    }

    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

}  // namespace

struct HANDLEOBJ {
    explicit HANDLEOBJ(BYTE k) : kind(k) {}

    // Whether a wait by thread `self` would succeed now. Called under m.
    bool Ready(std::thread::id self) const {
        switch (kind) {
            case HANDLE_KIND_EVENT:
            case HANDLE_KIND_THREAD:
                return signaled;
            case HANDLE_KIND_MUTEX:
                return depth == 0 || owner == self;
        }
        return false;
    }

    // Takes what a successful wait takes. Called under m, after Ready.
    void Take(std::thread::id self) {
        if (kind == HANDLE_KIND_EVENT && !manualReset) {
            signaled = false;
        } else if (kind == HANDLE_KIND_MUTEX) {
            owner = self;
            ++depth;
        }
    }

    void WakeAllLocked() {
        for (Waiter* w : waiters) w->Wake();
    }

    void RemoveWaiterLocked(Waiter* w) {
        waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end());
    }

    const BYTE kind;
    std::mutex m;  // guards every field below
    std::vector<Waiter*> waiters;
    bool signaled = false;     // event set; thread function returned
    bool manualReset = false;  // events
    std::thread::id owner;     // mutexes
    unsigned depth = 0;        // mutexes: recursion count
    // Threads: the handle and the running thread share the record.
    std::atomic<int> refs{1};
    bool closed = false;
    DWORD exitCode = 0;
    std::thread thread;
};

namespace {

void Unref(HANDLEOBJ* h) {
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete h;
}

void ThreadEntry(HANDLEOBJ* h, THREADPROC start, void* arg) {
    const unsigned rc = start(arg);
    {
        std::lock_guard<std::mutex> lock(h->m);
        h->signaled = true;
        h->exitCode = rc;
        h->WakeAllLocked();
        // Nobody is left to join: the thread is ending, so letting it go loses nothing.
        if (h->closed) h->thread.detach();
    }
    Unref(h);
}

// Locks several distinct objects in address order, so that two wait-all calls never deadlock.
class MultiLock {
public:
    explicit MultiLock(std::vector<HANDLEOBJ*>& objs) : objs_(objs) {
        for (HANDLEOBJ* h : objs_) h->m.lock();
    }
    ~MultiLock() {
        for (auto it = objs_.rbegin(); it != objs_.rend(); ++it) (*it)->m.unlock();
    }

private:
    std::vector<HANDLEOBJ*>& objs_;
};

// One look at the handles without waiting: WAIT_TIMEOUT when none (wait-any) or not all
// (wait-all) would succeed now.
DWORD PollOnce(DWORD count, const HANDLE* handles, bool waitAll) {
    const std::thread::id self = std::this_thread::get_id();
    if (!waitAll) {
        for (DWORD i = 0; i < count; ++i) {
            HANDLEOBJ* h = handles[i];
            if (!h) return WAIT_OBJECT_0 + i;
            std::lock_guard<std::mutex> lock(h->m);
            if (h->Ready(self)) {
                h->Take(self);
                return WAIT_OBJECT_0 + i;
            }
        }
        return WAIT_TIMEOUT;
    }
    std::vector<HANDLEOBJ*> distinct;
    for (DWORD i = 0; i < count; ++i)
        if (handles[i]) distinct.push_back(handles[i]);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    MultiLock lock(distinct);
    if (!std::all_of(distinct.begin(), distinct.end(),
                     [&](HANDLEOBJ* h) { return h->Ready(self); }))
        return WAIT_TIMEOUT;
    for (HANDLEOBJ* h : distinct) h->Take(self);
    return WAIT_OBJECT_0;
}

DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms) {
    // A zero-length wait only looks: no clock, no registration, and no timed sleep that the
    // kernel's timer slack would stretch.
    if (ms == 0) return PollOnce(count, handles, waitAll);
    const std::thread::id self = std::this_thread::get_id();
    std::optional<Clock::time_point> deadline;
    if (ms != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(ms);

    std::vector<HANDLEOBJ*> distinct;
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            if (handles[i]) distinct.push_back(handles[i]);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    }

    Waiter waiter;
    std::vector<HANDLEOBJ*> registered;
    auto registerOn = [&](HANDLEOBJ* h) {  // under h->m
        if (std::find(registered.begin(), registered.end(), h) != registered.end()) return;
        h->waiters.push_back(&waiter);
        registered.push_back(h);
    };

    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        bool done = false;
        if (!waitAll) {
            for (DWORD i = 0; i < count && !done; ++i) {
                HANDLEOBJ* h = handles[i];
                if (!h) {
                    result = WAIT_OBJECT_0 + i;
                    done = true;
                    break;
                }
                std::lock_guard<std::mutex> lock(h->m);
                if (h->Ready(self)) {
                    h->Take(self);
                    result = WAIT_OBJECT_0 + i;
                    done = true;
                } else {
                    registerOn(h);
                }
            }
        } else {
            MultiLock lock(distinct);
            const bool all = std::all_of(distinct.begin(), distinct.end(),
                                         [&](HANDLEOBJ* h) { return h->Ready(self); });
            if (all) {
                for (HANDLEOBJ* h : distinct) h->Take(self);
                result = WAIT_OBJECT_0;
                done = true;
            } else {
                for (HANDLEOBJ* h : distinct) registerOn(h);
            }
        }
        if (done) break;

        std::unique_lock<std::mutex> lock(waiter.m);
        if (deadline) {
            if (!waiter.cv.wait_until(lock, *deadline, [&] { return waiter.woken; })) {
                result = WAIT_TIMEOUT;
                break;
            }
        } else {
            waiter.cv.wait(lock, [&] { return waiter.woken; });
        }
        waiter.woken = false;
    }

    for (HANDLEOBJ* h : registered) {
        std::lock_guard<std::mutex> lock(h->m);
        h->RemoveWaiterLocked(&waiter);
    }
    return result;
}

}  // namespace

BYTE GetHandleKind(HANDLE h) {
    return h ? h->kind : 0;
}

HANDLE CreateEvent(void*, BOOL bManualReset, BOOL bInitialState, const wchar_t*) {
    auto* h = new HANDLEOBJ(HANDLE_KIND_EVENT);
    h->manualReset = bManualReset != FALSE;
    h->signaled = bInitialState != FALSE;
    return h;
}

BOOL SetEvent(HANDLE h) {
    if (!h || h->kind != HANDLE_KIND_EVENT) return FALSE;
    std::lock_guard<std::mutex> lock(h->m);
    h->signaled = true;
    // Every waiter looks again; an auto-reset event is taken by exactly one of them.
    h->WakeAllLocked();
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    if (!h || h->kind != HANDLE_KIND_EVENT) return FALSE;
    std::lock_guard<std::mutex> lock(h->m);
    h->signaled = false;
    return TRUE;
}

HANDLE CreateMutex(void*, BOOL, const wchar_t*) {
    return new HANDLEOBJ(HANDLE_KIND_MUTEX);
}

BOOL ReleaseMutex(HANDLE h) {
    if (!h || h->kind != HANDLE_KIND_MUTEX) return FALSE;
    std::lock_guard<std::mutex> lock(h->m);
    if (h->depth == 0 || h->owner != std::this_thread::get_id()) return FALSE;
    if (--h->depth == 0) {
        h->owner = std::thread::id();
        h->WakeAllLocked();
    }
    return TRUE;
}

HANDLE _beginthreadex(void* security, unsigned stackSize, THREADPROC start, void* arg,
                      unsigned initFlag, unsigned* outError) {
    if (security || stackSize || initFlag) {
        std::fputs("some args unsupported in _beginthreadex wrapper~~~\n", stdout);
        std::fflush(stdout);
    }
    if (!start) {
        if (outError) *outError = EINVAL;
        return nullptr;
    }
    auto* h = new HANDLEOBJ(HANDLE_KIND_THREAD);
    h->refs.store(2);  // the handle and the thread
    try {
        // Held while the thread object is stored, so the thread's end never sees it half made.
        std::lock_guard<std::mutex> lock(h->m);
        h->thread = std::thread(ThreadEntry, h, start, arg);
    } catch (const std::system_error& e) {
        if (outError) *outError = static_cast<unsigned>(e.code().value());
        delete h;
        return nullptr;
    }
    if (outError) *outError = 0;
    return h;
}

BOOL TerminateThread(HANDLE h, DWORD) {
    if (!h || h->kind != HANDLE_KIND_THREAD) return FALSE;
    DebugPrintA("[thread] a thread cannot be stopped from outside; it runs on until it returns\n");
    return FALSE;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
    if (!h || h->kind != HANDLE_KIND_THREAD || !exitCode) return FALSE;
    std::lock_guard<std::mutex> lock(h->m);
    if (!h->signaled) return FALSE;
    *exitCode = h->exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE h) {
    if (!h) return FALSE;
    if (h->kind != HANDLE_KIND_THREAD) {
        delete h;
        return TRUE;
    }
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(h->m);
        h->closed = true;
        if (h->signaled) ended = std::move(h->thread);
    }
    // The function has returned; the join only waits for the thread's last few instructions.
    if (ended.joinable()) ended.join();
    Unref(h);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    if (!h) return WAIT_OBJECT_0;
    return WaitCore(1, &h, false, ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD ms) {
    if (!handles) return WAIT_FAILED;
    if (count == 0) return WAIT_OBJECT_0;
    return WaitCore(count, handles, (bWaitAll & 0xFF) != 0, ms);
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) {
    cs->lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    cs->unlock();
}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
