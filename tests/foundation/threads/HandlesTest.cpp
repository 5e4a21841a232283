/*
 * Drives the Win32-style events, mutexes, threads, waits and critical sections of Handles.h with
 * real threads and checks what each wait answers and what it consumes. A wait with time-out 0 is
 * used to look at a handle's state; on an auto-reset event that look also clears it, so the order
 * of the expectations is part of the tests. Workers are held on an event or a flag, so that the
 * test decides when they may go on. State shared with a worker lives on the test's stack, so the
 * worker must be done with it before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "DebugPrint.h"
#include "Handles.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for "this should happen": never reached unless the code is broken.
constexpr DWORD kLong = 60000;

// Runs until its release event is set; counts how often it ran to the end.
struct Parked {
    // Manual-reset, so it stays set: a thread that reaches its wait only after the SetEvent still
    // passes.
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> finished{0};
    ~Parked() { CloseHandle(release); }
};

unsigned ParkedProc(void* arg) {
    auto* p = static_cast<Parked*>(arg);
    WaitForSingleObject(p->release, INFINITE);
    // This is the last access to *p. Once a test has seen the count change it may destroy the
    // Parked, even if the thread has not fully returned yet.
    p->finished.fetch_add(1);
    // A value other than 0, so that reading it back through GetExitCodeThread proves it came from
    // here.
    return 42;
}

HANDLE StartThread(THREADPROC fn, void* arg) {
    // Starts at 99 so that the check for 0 also fails when the call leaves err untouched.
    unsigned err = 99;
    HANDLE h = _beginthreadex(nullptr, 0, fn, arg, 0, &err);
    EXPECT_EQ(err, 0u);
    return h;
}

// A wait on a null handle counts as satisfied at once, even with INFINITE, so callers may wait for
// something that was never created. The other calls have nothing to act on and answer FALSE, or
// kind 0.
TEST(Handles, NullHandleIsNeverAnError) {
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_OBJECT_0);
    EXPECT_EQ(SetEvent(nullptr), FALSE);
    EXPECT_EQ(ResetEvent(nullptr), FALSE);
    EXPECT_EQ(ReleaseMutex(nullptr), FALSE);
    EXPECT_EQ(TerminateThread(nullptr, 0), FALSE);
    EXPECT_EQ(CloseHandle(nullptr), FALSE);
    EXPECT_EQ(GetHandleKind(nullptr), 0);
}

TEST(Handles, OperationsOnTheWrongKindAnswerZero) {
    Parked parked;
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE thread = StartThread(ParkedProc, &parked);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetHandleKind(event), HANDLE_KIND_EVENT);
    EXPECT_EQ(GetHandleKind(mutex), HANDLE_KIND_MUTEX);
    EXPECT_EQ(GetHandleKind(thread), HANDLE_KIND_THREAD);

    for (HANDLE h : {mutex, thread}) {
        EXPECT_EQ(SetEvent(h), FALSE);
        EXPECT_EQ(ResetEvent(h), FALSE);
    }
    for (HANDLE h : {event, thread}) EXPECT_EQ(ReleaseMutex(h), FALSE);
    for (HANDLE h : {event, mutex}) EXPECT_EQ(TerminateThread(h, 0), FALSE);

    // The thread still uses parked, which is on this stack frame, so it is let go and waited for
    // before the test ends.
    SetEvent(parked.release);
    EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
    for (HANDLE h : {event, mutex, thread}) EXPECT_EQ(CloseHandle(h), TRUE);
}

struct EventCase {
    BOOL manual;
    BOOL initial;
    // The two differ only for an auto-reset event that starts set: the first wait takes the signal
    // and the second finds none.
    DWORD first, second;  // two 0-ms waits from the initial state
    DWORD afterSet;       // the second of two waits after a SetEvent
};

class EventWaits : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventWaits, ResetKindDecidesWhetherAWaitConsumes) {
    const EventCase c = GetParam();
    HANDLE e = CreateEvent(nullptr, c.manual, c.initial, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    // Asked once more because the state has settled by now: a manual event stays set however often
    // it is waited for, and a clear one stays clear.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    // The first wait after a set succeeds for both kinds, so only the second one needs a column in
    // the table.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.afterSet);
    CloseHandle(e);
}

// The second row, auto-reset and initially set, runs like this: the first wait takes the signal,
// the next two time out, the wait after the reset times out, the one after the set succeeds and
// the last times out again. With manual reset the last wait succeeds in both rows, as nothing was
// consumed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventWaits,
    ::testing::Values(EventCase{TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0},
                      EventCase{FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventCase{TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0},
                      EventCase{FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT}));

TEST(Handles, AutoResetEventSetWithoutWaiterStaysSetForTheNextWait) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SetEvent(e);
    SetEvent(e);  // no count: two sets before a wait release one wait
    EXPECT_EQ(WaitForSingleObject(e, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Handles, TimedEventWaitEndsWithTheSetOrAfterItsTimeOut) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> waiting{false};
    std::thread setter([&] {
        while (!waiting.load()) std::this_thread::yield();
        SetEvent(e);
    });
    // The flag goes up just before the wait, so the set may come before or during it. Both orders
    // pass, because the event keeps a set that nobody was waiting for.
    waiting.store(true);
    EXPECT_EQ(WaitForSingleObject(e, kLong), WAIT_OBJECT_0);
    setter.join();

    const auto start = std::chrono::steady_clock::now();
    // The wait above consumed the set, so this one has to run its full 30 ms. Only the lower bound
    // is checked, since a busy machine may wake the thread late.
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    CloseHandle(e);
}

// One set of an auto-reset event releases exactly one of several waiters.
TEST(Handles, EachAutoResetSetReleasesExactlyOneWaiter) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset, because one set has to end all four waiters; an auto-reset event would release
    // just one of them.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE ack = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            HANDLE both[] = {e, stop};
            // Answer 0 is the index of e. Once stop is set the answer is 1 and the loop ends.
            while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == 0) {
                released.fetch_add(1);
                // Set after the count, so that the main thread has every finished round counted
                // when it sees the ack.
                SetEvent(ack);
            }
        });
    }
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        SetEvent(e);
        // Waiting for the ack keeps the rounds apart. Events hold no count, so two sets in a row
        // could merge into one and the total would fall short of 50.
        ASSERT_EQ(WaitForSingleObject(ack, kLong), WAIT_OBJECT_0);
    }
    SetEvent(stop);
    for (auto& t : waiters) t.join();
    // Read after the joins, when no waiter can add to it any more. A set that released two waiters
    // would push it above 50.
    EXPECT_EQ(released.load(), kRounds);
    for (HANDLE h : {e, stop, ack}) CloseHandle(h);
}

struct MultiCase {
    const char* name;
    std::vector<int> initial;  // per handle: 1 set, 0 clear (auto-reset events)
    BOOL waitAll;
    DWORD ms;
    // For a wait on any handle this is the index of the one taken; for a wait on all it is
    // WAIT_OBJECT_0.
    DWORD expected;
    std::vector<int> after;  // state of each event afterwards
};

class MultipleWaits : public ::testing::TestWithParam<MultiCase> {};

TEST_P(MultipleWaits, AnswerAndWhatIsConsumed) {
    const MultiCase& c = GetParam();
    std::vector<HANDLE> events;
    for (int set : c.initial) events.push_back(CreateEvent(nullptr, FALSE, set, nullptr));
    EXPECT_EQ(
        WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), c.waitAll, c.ms),
        c.expected);
    for (size_t i = 0; i < events.size(); ++i) {
        // This look consumes the signal too, so each event is asked exactly once.
        EXPECT_EQ(WaitForSingleObject(events[i], 0), c.after[i] ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << "event " << i;
        CloseHandle(events[i]);
    }
}

// With {0, 0, 1, 1} a wait for any answers 2, the lowest set index, and clears only that event;
// event 3 stays set. The flag 0x100 has a low byte of 0 and so means "any": {0, 1} answers 1,
// where a wait for all would have timed out. When one of three is missing, a wait for all runs out
// and leaves the two set events as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, MultipleWaits,
    ::testing::Values(
        MultiCase{"AnyFirstOfTwoSet", {1, 1}, FALSE, 0, 0, {0, 1}},
        MultiCase{"AnyFirstSignalledInOrder", {0, 0, 1, 1}, FALSE, 20, 2, {0, 0, 0, 1}},
        MultiCase{"AnyZeroTimeOutStillLooks", {1, 1}, FALSE, 5, 0, {0, 1}},
        MultiCase{"AnyNoneSet", {0, 0}, FALSE, 15, WAIT_TIMEOUT, {0, 0}},
        MultiCase{"OnlyLowByteOfWaitAllCounts", {0, 1}, 0x100, 0, 1, {0, 0}},
        MultiCase{"AllSetConsumesAll", {1, 1, 1}, TRUE, 0, WAIT_OBJECT_0, {0, 0, 0}},
        MultiCase{"AllButOneConsumesNothing", {1, 1, 0}, TRUE, 15, WAIT_TIMEOUT, {1, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Handles, MultipleWaitEdgeArrays) {
    HANDLE one = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 100), WAIT_FAILED);
    // With a count of 0 there is nothing to wait for, so the answer is success although the event
    // is clear.
    EXPECT_EQ(WaitForMultipleObjects(0, &one, FALSE, 100), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, &one, TRUE, 0), WAIT_OBJECT_0);
    HANDLE withNull[] = {one, nullptr};
    // A null entry counts as signalled, just as in a single wait, so its index 1 is the answer.
    EXPECT_EQ(WaitForMultipleObjects(2, withNull, FALSE, 0), 1u);
    CloseHandle(one);
}

TEST(Handles, WaitAnyWakesForTheHandleThatIsSet) {
    HANDLE start = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] { SetEvent(stop); });
    HANDLE both[] = {start, stop};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), 1u);
    setter.join();
    CloseHandle(start);
    CloseHandle(stop);
}

TEST(Handles, WaitAllEndsOnlyWhenEveryHandleIsSet) {
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {a, b};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kLong), WAIT_OBJECT_0);
        returned.store(true);
    });
    SetEvent(a);
    // a alone never satisfies the wait; the waiter must not take it.
    EXPECT_FALSE(returned.load());
    // Set only after the check above, which therefore holds however far the waiter has got: it may
    // not even have started its wait.
    SetEvent(b);
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);   // auto-reset: consumed
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // manual: stays set
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Handles, MutexIsRecursiveAndOwnedByOneThread) {
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);  // never owned at creation
    EXPECT_EQ(ReleaseMutex(m), FALSE);
    // Each successful wait by the owner adds a level. Three waits here need three releases: two
    // follow further down, and the third is what lets the waiter in.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);

    // This needs a second thread, as the owner itself would merely go one level deeper.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(m, 20), WAIT_TIMEOUT);
        EXPECT_EQ(ReleaseMutex(m), FALSE);  // not the owner
    });
    other.join();

    EXPECT_EQ(ReleaseMutex(m), TRUE);
    EXPECT_EQ(ReleaseMutex(m), TRUE);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        // A finite time-out really waits for the owner's release.
        EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_OBJECT_0);
        acquired.store(true);
        ReleaseMutex(m);
    });
    // Two of the three levels are given back, so this thread still owns the mutex and the waiter
    // cannot have got it.
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(ReleaseMutex(m), TRUE);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    // The last level is gone and the waiter has released its own, so this thread owns nothing to
    // release.
    EXPECT_EQ(ReleaseMutex(m), FALSE);
    CloseHandle(m);
}

TEST(Handles, MutexGuardsSharedCounter) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                WaitForSingleObject(m, INFINITE);
                // A plain long, so only the mutex keeps increments from being lost: 4 threads of
                // 2000 rounds must give exactly 8000.
                ++counter;
                ReleaseMutex(m);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    CloseHandle(m);
}

TEST(Handles, ThreadHandleIsSignalledWhenItsFunctionReturns) {
    Parked parked;
    HANDLE t = StartThread(ParkedProc, &parked);
    ASSERT_NE(t, nullptr);
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(t, 5), WAIT_TIMEOUT);
    // There is no exit code while the thread runs; the call answers FALSE instead of a placeholder
    // code.
    EXPECT_EQ(GetExitCodeThread(t, &code), FALSE);

    // Several waiters on one thread are all released by its end.
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(t, INFINITE) == WAIT_OBJECT_0) woken.fetch_add(1);
        });
    }
    // The waiters may begin before or after the thread ends. Its handle stays signalled, so both
    // orders count, and later waits succeed as well.
    SetEvent(parked.release);
    EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeThread(t, &code), TRUE);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(parked.finished.load(), 1);
    CloseHandle(t);
}

TEST(Handles, ClosingOrTerminatingARunningThreadLetsItRunToItsEnd) {
    Parked parked;
    HANDLE t = StartThread(ParkedProc, &parked);
    ASSERT_NE(t, nullptr);
    {
        DebugCapture log;
        EXPECT_EQ(TerminateThread(t, 1), FALSE);
        EXPECT_NE(log.Text().find("runs on until it returns"), std::string::npos);
    }
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    // The handle must not be used after this although the thread still runs, so the end is watched
    // through parked.finished instead of a wait.
    EXPECT_EQ(CloseHandle(t), TRUE);
    SetEvent(parked.release);
    while (parked.finished.load() == 0) std::this_thread::yield();
    // The closed record is released by the thread itself; sanitizers see no leak or race.
}

unsigned QuickProc(void* arg) {
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
    return 0;
}

TEST(Handles, UnsupportedStartArgumentsPrintALineAndStillStart) {
    std::atomic<int> ran{0};
    testing::internal::CaptureStdout();
    // The stack size of 65536 is the unsupported argument. It is reported on standard output, so
    // the capture has to begin before this call. The last argument shows that the error pointer
    // may be null.
    HANDLE t = _beginthreadex(nullptr, 65536, QuickProc, &ran, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "some args unsupported in _beginthreadex wrapper~~~\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    CloseHandle(t);
}

TEST(Handles, ThreadThatCannotStartYieldsNoHandle) {
    // Starts at 0, so the nonzero value checked below must have been written by the failed call.
    unsigned err = 0;
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, &err), nullptr);
    EXPECT_NE(err, 0u);
}

TEST(Handles, CriticalSectionIsRecursive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            EnterCriticalSection(&cs);
            {
                // Enters the section a second time on the same thread, which would hang if it were
                // not recursive. When this guard ends, the outer entry still holds the section.
                std::lock_guard<CRITICAL_SECTION> again(cs);
                ++counter;
            }
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&cs);
}

// Two threads hand a token back and forth through auto-reset events: no set is lost.
TEST(Handles, PingPongLosesNoSet) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    constexpr int kRounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Each side waits for the other before its next set, so at most one set is pending per
            // event and none can merge. A lost one shows up as a time-out after kLong.
            ASSERT_EQ(WaitForSingleObject(ping, kLong), WAIT_OBJECT_0);
            SetEvent(pong);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        ASSERT_EQ(WaitForSingleObject(pong, kLong), WAIT_OBJECT_0);
    }
    other.join();
    CloseHandle(ping);
    CloseHandle(pong);
}

}  // namespace
