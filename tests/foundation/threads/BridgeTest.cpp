// One suite over both bridges: the standalone main loop and the Qt main thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bridge.h"
#include "MainLoop.h"
#include "QtBridge.h"

// Counter and CountRelease send addresses through LPARAM and cast them back; a narrower type would
// cut them.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*),
              "message parameters carry pointers");

namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 30s;  // generous: reached only when something is broken

// Qt allows one application object per process, so the first caller creates it and later calls
// return at once. Tests can therefore call this in whatever order they run.
void EnsureQtApplication() {
    if (QCoreApplication::instance()) return;
    // Must be set before the QApplication is constructed, which is when the platform plugin is
    // loaded. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and the argv pointer, so both must live as long as it
    // does.
    static int argc = 1;
    static char name[] = "test_foundation_threads";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole program, as in the application
}

// A kind other than "Qt" gives the standalone loop. The application object has to exist before the
// Qt bridge is built.
std::unique_ptr<CMessageBridge> MakeBridge(const std::string& kind) {
    if (kind == "Qt") {
        EnsureQtApplication();
        return std::make_unique<CQtBridge>();
    }
    return std::make_unique<CMainLoop>();
}

// lParam of a counted message points at the counter that its release bumps.
void CountRelease(LPARAM l) {
    reinterpret_cast<std::atomic<int>*>(l)->fetch_add(1);
}
// The counter must outlive the message, because the release writes through this address.
LPARAM Counter(std::atomic<int>& c) {
    return reinterpret_cast<LPARAM>(&c);
}

struct Got {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// Records every message; handlers run on the main thread only, where the test reads.
class Recorder : public CMsgTarget {
public:
    explicit Recorder(CMessageBridge& bridge) : m_bridge(bridge) {}
    // Detaching here, not in a base destructor, keeps messages from reaching OnMessage once got
    // and onMessage are destroyed.
    ~Recorder() override { DetachTarget(); }
    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        if (!m_bridge.IsMainThread()) offMain.fetch_add(1);
        // Recorded before the callback runs, so a callback already finds its own message in got.
        // The nested loop test counts on this.
        got.push_back({msg, w, l});
        if (onMessage) onMessage(msg, w, l);
    }
    std::vector<Got> got;
    std::atomic<int> offMain{0};
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;

private:
    CMessageBridge& m_bridge;
};

void DummyTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

// A window that creates its handle in the constructor and records what its message map routes to
// it. Unlike Recorder, it takes only the messages that have a row.
class TestWnd : public CWnd {
public:
    TestWnd() { Create(); }
    ~TestWnd() override { DetachTarget(); }
    const MSGMAP_ENTRY* GetMessageMap() const override {
        // Static, because the caller gets a pointer to the rows and reads them after this function
        // has returned.
        static const MSGMAP_ENTRY map[] = {
            MsgMapRow(WM_COMAGENT_SHUTDOWN, &TestWnd::OnShutdownMsg),
            MsgMapRow(WM_TIMER, &TestWnd::OnTimerMsg),
            MsgMapRow(1126, &TestWnd::OnAnswer),
            MsgMapEnd(),
            MsgMapRow(500, &TestWnd::OnAnswer),  // after the end: never reached
        };
        return map;
    }
    void OnShutdownMsg(WPARAM w) {
        shutdowns.push_back(w);
        OnShutdown(w);
    }
    void OnTimerMsg(WPARAM id) {
        // The tick is stored before onTick runs, so a callback that checks the count includes the
        // current one.
        ticks.push_back(id);
        if (onTick) onTick();
        OnTimer(id);
    }
    // The row passes no message number. 1126 can be written in because the other row with this
    // handler lies behind the end mark.
    void OnAnswer(WPARAM w, LPARAM l) { answers.push_back({1126, w, l}); }

    std::vector<WPARAM> shutdowns;
    std::vector<WPARAM> ticks;
    std::vector<Got> answers;
    std::function<void()> onTick;
};

class BridgeSuite : public ::testing::TestWithParam<std::string> {
protected:
    // The bridge is built before the test body and goes after it, so the windows and recorders
    // local to a test are destroyed while it still exists, unless the test resets it itself.
    void SetUp() override { bridge = MakeBridge(GetParam()); }
    void TearDown() override { bridge.reset(); }
    // The bound turns a lost message into a failed expectation where the test would otherwise
    // hang.
    bool PumpUntil(const std::function<bool()>& done) { return bridge->RunUntil(done, kBound); }
    // Lets everything already queued run: a post made now is handled after it.
    void Drain() {
        // Covers only what was queued before this call; posts that other threads make later may
        // still be pending. A failed assertion leaves Drain, not the calling test.
        Recorder marker(*bridge);
        PostMessage(marker.GetTargetHandle(), 1, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !marker.got.empty(); }));
    }

    std::unique_ptr<CMessageBridge> bridge;
};

// Order is promised per posting thread, not across threads. The message number names the thread
// and wParam counts its posts.
TEST_P(BridgeSuite, PostsFromManyThreadsArriveOnTheMainThreadInPostingOrder) {
    Recorder r(*bridge);
    constexpr int kThreads = 3, kEach = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                PostMessage(r.GetTargetHandle(), 1000 + t, static_cast<WPARAM>(i), 0);
        });
    }
    EXPECT_TRUE(PumpUntil([&] { return r.got.size() == kThreads * kEach; }));
    for (auto& p : posters) p.join();
    std::vector<WPARAM> next(kThreads, 0);
    // Each thread has its own expected number: 1001 with 0 may be followed by 1002 with 0, but the
    // next 1001 must carry 1.
    for (const Got& g : r.got) EXPECT_EQ(g.w, next[g.msg - 1000]++);
    EXPECT_EQ(r.offMain.load(), 0);
}

TEST_P(BridgeSuite, SendOnTheMainThreadRunsAtOncePostAfterTheCurrentHandler) {
    Recorder r(*bridge);
    std::vector<std::string> order;
    r.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        order.push_back(std::to_string(msg));
        if (msg == 1) {
            // The post only queues 2, while the send runs the handler again inside this call. The
            // order is therefore "1", "3", "1 done", and "2" comes once the loop is pumped.
            PostMessage(r.GetTargetHandle(), 2, 0, 0);
            EXPECT_EQ(SendMessage(r.GetTargetHandle(), 3, 0, 0), TRUE);
            order.push_back("1 done");
        }
    };
    SendMessage(r.GetTargetHandle(), 1, 0, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "1 done"}));
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order.back(), "2");
}

TEST_P(BridgeSuite, SendFromAnotherThreadReturnsAfterTheMainThreadHandledIt) {
    Recorder r(*bridge);
    int written = 0;  // written by the handler, read by the sender: no lock, the send orders it
    r.onMessage = [&](UINT msg, WPARAM w, LPARAM) {
        if (msg == 5) written = static_cast<int>(w);
    };
    std::atomic<bool> finished{false};
    int seen = 0;
    std::thread sender([&] {
        EXPECT_EQ(SendMessage(r.GetTargetHandle(), 5, 77, 0), TRUE);
        seen = written;
        finished.store(true);
        PostMessage(r.GetTargetHandle(), 6, 0, 0);  // wakes the pump
    });
    // The main thread must pump before it joins: the sender is blocked until its message is
    // handled here, so joining first would deadlock.
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    sender.join();
    EXPECT_EQ(seen, 77);
    EXPECT_EQ(r.offMain.load(), 0);
}

TEST_P(BridgeSuite, MessagesForTargetsThatAreGoneAreDroppedAndReleased) {
    std::atomic<int> released{0};
    HWND gone;
    {
        Recorder r(*bridge);
        gone = r.GetTargetHandle();
    }
    TestWnd neverCreated;
    neverCreated.m_hWnd = nullptr;
    // A handle whose target is destroyed, a null handle and an all-ones value.
    const HWND targets[] = {gone, nullptr, reinterpret_cast<HWND>(~UINT_PTR(0))};
    for (HWND h : targets) {
        PostMessage(h, 1126, 0, Counter(released), CountRelease);
        SendMessage(h, 1126, 0, Counter(released), CountRelease);
    }
    std::thread other([&] { SendMessage(gone, 1126, 0, Counter(released), CountRelease); });
    // Three handles with a post and a send each make 6 releases, and the send from the other
    // thread makes 7.
    EXPECT_TRUE(PumpUntil([&] { return released.load() == 7; }));
    other.join();
    Drain();
    // Checked again after the drain because the pump stops at 7 and would not notice an eighth,
    // duplicate release.
    EXPECT_EQ(released.load(), 7);
    EXPECT_FALSE(CWnd::IsWindow(gone));
}

// The sender may free what the reference points at as soon as its send returns.
TEST_P(BridgeSuite, ASendThatIsDroppedReturnsOnlyAfterTheRelease) {
    HWND gone;
    {
        Recorder r(*bridge);
        gone = r.GetTargetHandle();
    }
    TestWnd w;  // takes 1126 but not 999
    struct Value {
        int releases = 0;  // plain: the send must order the release before its return
    };
    auto release = [](LPARAM l) { ++reinterpret_cast<Value*>(l)->releases; };
    std::atomic<bool> finished{false};
    // -1 differs from both outcomes, 0 for a release that came too late and 1 for one in time.
    int seen[2] = {-1, -1};
    std::thread sender([&] {
        auto value = std::make_unique<Value>();
        SendMessage(gone, 1126, 0, reinterpret_cast<LPARAM>(value.get()), release);
        seen[0] = value->releases;
        value = std::make_unique<Value>();
        // This target exists but has no row for 999, so the message is dropped only after the map
        // was searched. That is a different path from the dead handle above, with the same
        // promise.
        SendMessage(w.m_hWnd, 999, 0, reinterpret_cast<LPARAM>(value.get()), release);
        seen[1] = value->releases;
        // The value is freed right after the send, as a real sender may do, so a later release
        // would write to freed memory.
        value.reset();
        finished.store(true);
        PostMessage(w.m_hWnd, 777, 0, 0);  // wakes the pump
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    sender.join();
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 1);
}

// A bound without a practical end waits for the condition, on either bridge.
TEST_P(BridgeSuite, RunUntilWithoutAPracticalBoundWaitsForItsCondition) {
    Recorder r(*bridge);
    std::thread poster([&] { PostMessage(r.GetTargetHandle(), 1, 0, 0); });
    // Adding this bound to the current time in a finer clock unit overflows. A deadline computed
    // that way could lie in the past and end the wait at once.
    EXPECT_TRUE(bridge->RunUntil([&] { return !r.got.empty(); }, std::chrono::milliseconds::max()));
    poster.join();
}

// The release runs only for a message nobody took. Once a handler has taken it, the reference is
// the handler's to free.
TEST_P(BridgeSuite, TakenMessagesLeaveTheReferenceToTheHandlerUntakenOnesAreReleased) {
    std::atomic<int> released{0};
    Recorder r(*bridge);
    TestWnd w;
    PostMessage(r.GetTargetHandle(), 1126, 1, Counter(released), CountRelease);
    PostMessage(w.m_hWnd, 1126, 2, Counter(released), CountRelease);
    PostMessage(w.m_hWnd, 999, 3, Counter(released), CountRelease);  // no row
    PostMessage(w.m_hWnd, 500, 4, Counter(released), CountRelease);  // row after the end
    Drain();
    ASSERT_EQ(r.got.size(), 1u);
    ASSERT_EQ(w.answers.size(), 1u);
    EXPECT_EQ(w.answers[0].w, 2u);
    // Of the four messages the two 1126 ones are taken; 999 and 500 are not, which leaves 2
    // releases.
    EXPECT_EQ(released.load(), 2);
}

TEST_P(BridgeSuite, PendingMessagesAreReleasedWhenTheBridgeGoes) {
    std::atomic<int> released{0};
    Recorder r(*bridge);
    for (int i = 0; i < 3; ++i)
        PostMessage(r.GetTargetHandle(), 1126, 0, Counter(released), CountRelease);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        SendMessage(r.GetTargetHandle(), 1126, 0, Counter(released), CountRelease);
        sent.store(true);
    });
    // The loop is never pumped, so all messages are still pending. Three posts and one send make
    // the 4 releases below, and the send must return even though no handler will run.
    bridge.reset();  // the sender is released too, whether its message was queued or not
    sender.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(r.got.empty());
    // Without a bridge everything is dropped at once.
    PostMessage(r.GetTargetHandle(), 1126, 0, Counter(released), CountRelease);
    SendMessage(r.GetTargetHandle(), 1126, 0, Counter(released), CountRelease);
    // The 4 from before plus one for the post and one for the send.
    EXPECT_EQ(released.load(), 6);
}

TEST_P(BridgeSuite, MessageMapCallsTheMatchingRowWithItsArguments) {
    TestWnd w;
    // This row's handler takes wParam alone, so 1234 goes nowhere. The 1126 row has a handler with
    // both arguments.
    PostMessage(w.m_hWnd, WM_COMAGENT_SHUTDOWN, 9, 1234);
    // The wParam is 196618, which needs more than 16 bits and must arrive whole.
    PostMessage(w.m_hWnd, 1126, (3u << 16) | 10, 5678);
    PostMessage(w.m_hWnd, 777, 0, 0);
    Drain();
    EXPECT_EQ(w.shutdowns, std::vector<WPARAM>{9});
    ASSERT_EQ(w.answers.size(), 1u);
    EXPECT_EQ(w.answers[0].w, (3u << 16) | 10);
    EXPECT_EQ(w.answers[0].l, 5678);
}

TEST_P(BridgeSuite, WindowHandlesNameLiveTargetsAndAreNeverReused) {
    std::vector<HWND> seen;
    // Each window dies at the end of its round, so its memory is free for the next one. The new
    // handle must differ all the same, or an old handle would name the wrong window.
    for (int i = 0; i < 3; ++i) {
        TestWnd w;
        EXPECT_TRUE(CWnd::IsWindow(w.m_hWnd));
        seen.push_back(w.m_hWnd);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    for (HWND h : seen) EXPECT_FALSE(CWnd::IsWindow(h));
    // Unlike TestWnd it does not call Create itself, so the time before Create can be checked.
    struct Plain : CWnd {};
    Plain p;
    EXPECT_FALSE(CWnd::IsWindow(p.m_hWnd));  // before Create
    p.Create();
    EXPECT_TRUE(CWnd::IsWindow(p.m_hWnd));
}

TEST_P(BridgeSuite, TimerDeliversItsIdAndFunctionUntilKilled) {
    TestWnd w;
    EXPECT_EQ(w.SetTimer(7, 2, DummyTimerProc), 7u);
    EXPECT_EQ(bridge->TimerCount(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return w.ticks.size() >= 3; }));
    for (WPARAM id : w.ticks) EXPECT_EQ(id, 7u);
    EXPECT_TRUE(w.KillTimer(7));
    EXPECT_EQ(bridge->TimerCount(), 0u);
    const size_t ticks = w.ticks.size();
    // Without a condition the loop runs for the full 20 ms, ten intervals of this timer, so one
    // left running would show.
    bridge->RunUntil(nullptr, 20ms);  // nothing may come any more
    EXPECT_EQ(w.ticks.size(), ticks);
    // The id was removed by the first kill, so a second one finds nothing.
    EXPECT_FALSE(w.KillTimer(7));
}

TEST_P(BridgeSuite, TimerSetTwiceKeepsItsFirstInterval) {
    TestWnd w;
    EXPECT_EQ(w.SetTimer(3, 5, nullptr), 3u);
    // Setting a known id again succeeds and returns the id, but neither changes the interval nor
    // adds a timer.
    EXPECT_EQ(w.SetTimer(3, 600000, nullptr), 3u);
    EXPECT_EQ(bridge->TimerCount(), 1u);
    // With the second interval this would take half an hour.
    EXPECT_TRUE(PumpUntil([&] { return w.ticks.size() >= 3; }));
    w.KillTimer(3);
}

TEST_P(BridgeSuite, KillTimerOfAnUnknownIdSendsNothing) {
    TestWnd w;
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Starts as true so that the false checked below can only come from the call.
    bool answer = true;
    std::thread other([&] {
        answer = w.KillTimer(99);
        SetEvent(done);
    });
    // The main thread does not pump: a send would never come back.
    EXPECT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
    other.join();
    EXPECT_FALSE(answer);
    CloseHandle(done);
}

TEST_P(BridgeSuite, TimersSetAndKilledFromAnotherThreadRunOnTheMainThread) {
    TestWnd w;
    // 0 while the timer runs, 1 once the main thread has seen two ticks, 2 when the kill has
    // returned. It keeps the worker from killing the timer before it has ticked.
    std::atomic<int> phase{0};
    std::thread worker([&] {
        w.SetTimer(1, 2, nullptr);
        // 777 has no row in the map; the post only makes the loop look at its condition again.
        PostMessage(w.m_hWnd, 777, 0, 0);
        while (phase.load() == 0) std::this_thread::yield();
        EXPECT_TRUE(w.KillTimer(1));  // returns once the main thread has stopped it
        phase.store(2);
        PostMessage(w.m_hWnd, 777, 0, 0);
    });
    EXPECT_TRUE(PumpUntil([&] { return w.ticks.size() >= 2; }));
    phase.store(1);
    // The worker's kill waits for the main thread, so it must pump here before the join.
    EXPECT_TRUE(PumpUntil([&] { return phase.load() == 2; }));
    worker.join();
    EXPECT_EQ(bridge->TimerCount(), 0u);
    const size_t ticks = w.ticks.size();
    bridge->RunUntil(nullptr, 20ms);
    EXPECT_EQ(w.ticks.size(), ticks);
}

// A timer set on another thread starts when the main thread gets to it; a kill on the main thread
// may come first and must still stop it for good.
TEST_P(BridgeSuite, TimerKilledOnTheMainThreadBeforeItsStartArrivedNeverRuns) {
    TestWnd w;
    // Joined before anything is pumped, so the start is still queued when the kill below runs. The
    // kill must nevertheless know the timer and answer true.
    std::thread([&] { w.SetTimer(1, 1, nullptr); }).join();
    EXPECT_TRUE(w.KillTimer(1));
    auto gone = std::make_unique<TestWnd>();
    std::thread([&] { gone->SetTimer(2, 1, nullptr); }).join();
    // The same race with the window destroyed in place of a kill.
    gone.reset();
    // Handles the late starts, which must find their timers cancelled and start nothing.
    Drain();
    EXPECT_EQ(bridge->TimerCount(), 0u);
    bridge->RunUntil(nullptr, 20ms);
    EXPECT_TRUE(w.ticks.empty());
}

TEST_P(BridgeSuite, DestroyingAWindowStopsAllItsTimersFirst) {
    auto w = std::make_unique<TestWnd>();
    for (UINT_PTR id : {1u, 2u, 3u}) w->SetTimer(id, 1000, nullptr);
    EXPECT_EQ(bridge->TimerCount(), 3u);
    w.reset();
    EXPECT_EQ(bridge->TimerCount(), 0u);

    // From another thread the destructor waits for the main thread to stop them.
    w = std::make_unique<TestWnd>();
    for (UINT_PTR id : {4u, 5u, 6u}) w->SetTimer(id, 1000, nullptr);
    Drain();
    EXPECT_EQ(bridge->TimerCount(), 3u);
    std::atomic<bool> gone{false};
    // The last post needs a target of its own, because w no longer exists by then.
    Recorder waker(*bridge);
    std::thread killer([&] {
        w.reset();
        gone.store(true);
        PostMessage(waker.GetTargetHandle(), 1, 0, 0);
    });
    // Pumping lets the destructor on the other thread finish. The main thread leaves w alone until
    // the join.
    EXPECT_TRUE(PumpUntil([&] { return gone.load(); }));
    killer.join();
    EXPECT_EQ(bridge->TimerCount(), 0u);

    // A window that was never created still has its timers stopped.
    struct Plain : CWnd {};
    auto plain = std::make_unique<Plain>();
    // No handle exists yet, so timers must belong to the window object and be stopped through it.
    plain->SetTimer(1, 1000, nullptr);
    EXPECT_EQ(bridge->TimerCount(), 1u);
    plain.reset();
    EXPECT_EQ(bridge->TimerCount(), 0u);
}

TEST_P(BridgeSuite, TimersAndPostsKeepFlowingInsideANestedLoop) {
    TestWnd w;
    Recorder r(*bridge);
    bool nestedDone = false;
    // Message 2 returns early here, but Recorder has already stored it, which is all the nested
    // condition needs.
    r.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg != 1) return;
        w.SetTimer(8, 2, nullptr);
        std::thread poster([&] { PostMessage(r.GetTargetHandle(), 2, 0, 0); });
        // A modal run inside a handler.
        nestedDone =
            bridge->RunUntil([&] { return w.ticks.size() >= 3 && r.got.size() >= 2; }, kBound);
        // Joined before the handler returns, since a joinable thread must not be destroyed.
        poster.join();
        w.KillTimer(8);
    };
    PostMessage(r.GetTargetHandle(), 1, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return nestedDone; }));
    // Entry 0 is the message whose handler is still running, so message 2 has to be the second.
    EXPECT_EQ(r.got[1].msg, 2u);
}

TEST_P(BridgeSuite, TargetDestroyedOnAnotherThreadWaitsForItsRunningHandler) {
    struct Slow : CMsgTarget {
        HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE leave = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::vector<int> data = std::vector<int>(64, 1);
        ~Slow() override {
            // Must come first: it waits for a running handler, which still uses leave and data.
            DetachTarget();
            CloseHandle(entered);
            CloseHandle(leave);
        }
        void OnMessage(UINT, WPARAM, LPARAM) override {
            SetEvent(entered);
            WaitForSingleObject(leave, INFINITE);
            for (int& v : data) v += 1;  // freed memory if the destructor did not wait
        }
    };
    auto* slow = new Slow;
    // Waits until the handler is inside, lets it go on and deletes at once, so the destructor can
    // start while the handler still works on data.
    std::thread destroyer([&] {
        WaitForSingleObject(slow->entered, INFINITE);
        SetEvent(slow->leave);
        delete slow;
    });
    PostMessage(slow->GetTargetHandle(), 1, 0, 0);
    // Reading slow is still possible here: it is deleted only after its handler has started, and
    // that takes the pump in Drain.
    HWND h = slow->GetTargetHandle();
    Drain();
    destroyer.join();
    EXPECT_FALSE(CWnd::IsWindow(h));
}

TEST_P(BridgeSuite, ManyThreadsSendAndPostAtOnce) {
    Recorder r(*bridge);
    std::atomic<int> released{0};
    std::atomic<int> finished{0};
    constexpr int kThreads = 4, kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 2)
                    SendMessage(r.GetTargetHandle(), 10, 0, 0);
                else
                    PostMessage(r.GetTargetHandle(), 11, 0, Counter(released), CountRelease);
            }
            finished.fetch_add(1);
            // Comes after the counter is raised, so the loop wakes up and sees the final value.
            PostMessage(r.GetTargetHandle(), 12, 0, 0);
        });
    }
    EXPECT_TRUE(PumpUntil([&] { return finished.load() == kThreads; }));
    for (auto& t : threads) t.join();
    // The pump may stop as soon as the last counter is raised, with final posts still queued.
    Drain();
    // Each thread makes 300 calls in the loop and one final post: 4 * 301 = 1204.
    EXPECT_EQ(r.got.size(), static_cast<size_t>(kThreads * (kEach + 1)));
    EXPECT_EQ(released.load(), 0);  // every message was taken
}

// The values reach MakeBridge through GetParam and also become the test name suffixes, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bridges, BridgeSuite, ::testing::Values("MainLoop", "Qt"),
                         [](const auto& info) { return info.param; });

TEST(MainLoop, RunUntilAnswersFalseAtItsBoundAndQuitEndsRun) {
    CMainLoop loop;
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 5ms));
    // Quit may arrive before Run has started or while it is waiting. It has to be remembered in
    // the first case, or Run would never return.
    std::thread quitter([&] { loop.Quit(); });
    loop.Run();
    quitter.join();
}

TEST(QtBridge, TimersAndPostsFlowInsideAModalDialog) {
    EnsureQtApplication();
    CQtBridge bridge;
    TestWnd w;
    Recorder r(bridge);
    QDialog dialog;
    // Called from both the timer and the message, because either may be the last to arrive.
    auto closeWhenBothCame = [&] {
        if (w.ticks.size() >= 3 && !r.got.empty()) dialog.done(QDialog::Accepted);
    };
    w.onTick = closeWhenBothCame;
    r.onMessage = [&](UINT, WPARAM, LPARAM) { closeWhenBothCame(); };
    w.SetTimer(2, 2, nullptr);
    std::thread poster;
    // Fires once the dialog's own loop runs, so the post is made during exec() and must be
    // delivered by that loop, not by RunUntil.
    QTimer::singleShot(0, &dialog, [&] {
        poster = std::thread([&] { PostMessage(r.GetTargetHandle(), 1, 0, 0); });
    });
    QTimer::singleShot(30000, &dialog, &QDialog::reject);  // only if the loop starves
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    poster.join();
    w.KillTimer(2);
}

TEST(QtBridge, NumbersFormatInTheCLocaleAfterTheApplicationStarts) {
    EnsureQtApplication();
    std::setlocale(LC_NUMERIC, "C.utf8");  // stands for a user's locale
    CQtBridge bridge;
    // Building the bridge must have put the numeric locale back to "C". With a user's decimal
    // comma the number below would print as "2,5".
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
}

}  // namespace
