// The agent without a modem: start, subscriptions, gates, state guards, job dropping, shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "../AgentProbe.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "Timing.h"

namespace {

// Runs until the agent drops its jobs; tells the test when it has started.
class BlockingReq : public CBaseReq {
public:
    // The promise stays with the test and has to live until Execute has fulfilled it. It can be
    // fulfilled only once, so every blocking request needs its own.
    explicit BlockingReq(std::promise<void>* started) : m_started(started) {}
    int Execute(Connection*, CResponse*) override {
        // Signalled before the pause, so a test that has seen it knows that the job thread is
        // occupied and that whatever it pushes next stays queued.
        m_started->set_value();
        // The pause is meant to be cut short. False from JobPause becomes AT_RC_CANCELLED, the
        // code that the dropped requests in the queue are answered with as well.
        return JobPause(600000) ? 0 : AT_RC_CANCELLED;
    }

private:
    std::promise<void>* m_started;
};

class PlainReq : public CBaseReq {
public:
    // Succeeds at once when it is run, so AT_RC_CANCELLED in its answer shows that it was dropped
    // from the queue instead.
    int Execute(Connection*, CResponse*) override { return 0; }
};

// Builds a request addressed to a window: owner, message and step are what the answer needs to
// find its probe. The raw pointer passes to the agent's queue with the push, and the test must not
// delete it afterwards.
template <class R, class... A>
R* Owned(HWND owner, WORD step, A&&... a) {
    R* r = new R(std::forward<A>(a)...);
    r->m_hOwner = owner;
    r->m_uMsg = WM_RSP_CALLBACK;
    r->m_wStep = step;
    return r;
}

class AgentCore : public ::testing::Test {
protected:
    CMainLoop loop;
    // Members are initialised in the order they are declared, so this count is taken before the
    // agent exists. Moving it below the agent would hide objects that the agent creates and leaves
    // behind.
    long before = CHeapObject::LiveCount();
    std::unique_ptr<CComAgent> agent = std::make_unique<CComAgent>();
    AgentProbe probe;

    void TearDown() override {
        // The order matters. The agent goes first, then the loop delivers messages that still
        // carry answers, and only then can the number of live objects be back at its start. loop
        // and probe are members and outlast this function.
        agent.reset();
        Drain(loop);
        EXPECT_EQ(CHeapObject::LiveCount(), before);
    }
    // The window part without the agent's own state handling, so a test sets states alone.
    void StartDetached() {
        agent->Start(CString());
        // With its own window subscribed, the agent would react to every state a test sets. The
        // probe takes its place as listener, so the published states can be compared without such
        // reactions.
        agent->Unit(URC_UNIT_SYSSTATE).Unsubscribe(agent->m_hWnd);
        agent->Subscribe(URC_UNIT_SYSSTATE, probe.hwnd(), AgentProbe::kStateMsg);
    }
    // Puts the agent into a state as its own unit-1 notice would.
    void Enter(int state) {
        // The field is what the gates and guards read, and the unit holds the value against which
        // the next change is judged. Both must agree, or a later SetSysState could be taken for a
        // change, or for none, by mistake. The notice this causes is drained and cleared, so a
        // test sees only what follows.
        agent->m_nSysState = state;
        agent->Unit(URC_UNIT_SYSSTATE).SetValue(DualWord(state, 0));
        Drain(loop);
        probe.got.clear();
    }
};

}  // namespace

TEST_F(AgentCore, StartWithoutPortMakesTheWindowAndTheAgentsSubscriptionsOnly) {
    // Before Start there is no subscribing; the same call succeeds further down.
    EXPECT_FALSE(agent->Subscribe(URC_UNIT_SIGNAL, probe.hwnd(), 1));
    EXPECT_EQ(agent->Start(CString()), 1);
    EXPECT_TRUE(CWnd::IsWindow(agent->m_hWnd));
    EXPECT_FALSE(agent->HasJobThread());
    // These are the units the agent listens to itself, so each has one client before anybody else
    // subscribes.
    for (unsigned u : {1u, 2u, 3u, 5u}) EXPECT_EQ(agent->Unit(u).ClientCount(), 1u) << u;
    EXPECT_EQ(agent->Unit(URC_UNIT_SIGNAL).ClientCount(), 0u);
    EXPECT_TRUE(agent->Subscribe(URC_UNIT_SIGNAL, probe.hwnd(), 1));
    EXPECT_FALSE(agent->Subscribe(URC_UNIT_COUNT, probe.hwnd(), 1));
    // The number is checked before the state: 3 is refused as unknown although the state would not
    // allow polling either, while 1 is known and fails on the state. A refused request also leaves
    // the flag down.
    EXPECT_EQ(agent->RequestPolling(3), ERR_POLLING_ID);
    EXPECT_EQ(agent->RequestPolling(1), ERR_SYS_STATE);
    EXPECT_FALSE(agent->IsPollingFlagRaised(1));
}

TEST_F(AgentCore, RefusedRequestsBuildAndPostNothing) {
    agent->Start(CString());
    const HWND w = probe.hwnd();
    const long live = CHeapObject::LiveCount();
    EXPECT_EQ(agent->PostGetIMEI(w, 1126, 1, 0), ERR_SYS_STATE);
    // The null message shows that the gate is applied before the message is used.
    EXPECT_EQ(agent->PostReadSms(w, 1126, 1, nullptr, CString(L"SM"), 3, 0), ERR_SYS_STATE);
    EXPECT_EQ(agent->PostSendSms(w, 1126, 1, nullptr, 0), ERR_NO_NETWORK);
    EXPECT_EQ(agent->PostMakeCall(w, 1126, 1, CString(L"5550100"), 0), ERR_SYS_STATE);
    agent->m_nSysState = SYS_ATREADY;
    EXPECT_EQ(agent->PostPowerOn(w, 1126, 1, true, 0), 0);  // an exact gate
    agent->m_nSysState = SYS_PINREADY;
    EXPECT_EQ(agent->PostPowerOn(w, 1126, 1, true, 0), ERR_SYS_STATE);
    // The error depends on how far the system has come. A call is refused with ERR_SYS_STATE
    // without a device and with ERR_NO_NETWORK while searching, whereas sending a message gives
    // ERR_NO_NETWORK in both.
    agent->m_nSysState = SYS_NETSEARCH;
    EXPECT_EQ(agent->PostSendSms(w, 1126, 1, nullptr, 0), ERR_NO_NETWORK);
    EXPECT_EQ(agent->PostMakeCall(w, 1126, 1, CString(L"5550100"), 0), ERR_NO_NETWORK);
    EXPECT_EQ(agent->PostHoldCall(w, 1126, 1, 2, 0, 0), ERR_SYS_STATE);
    agent->m_nSysState = SYS_PUKREQ;
    EXPECT_EQ(agent->PostPinValidate(w, 1126, 1, CString(L"1234"), CString(), 0), ERR_SYS_STATE);
    agent->m_nSysState = SYS_NODEV;
    Drain(loop);
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.got.size() == 1; }));
    Drain(loop);
    EXPECT_EQ(probe.got.size(), 1u);  // the one power-on that was queued
    // The job thread lets go of its reference after posting, then tells the agent it is alive.
    EXPECT_TRUE(PumpUntil(loop, [&] { return CHeapObject::LiveCount() == live; }));
}

// A refused state returns no error, so the published list is the only evidence. From SYS_ATREADY
// the jump to SYS_NETHOME leaves no entry and the step to SYS_PINREADY leaves one.
TEST_F(AgentCore, StateGuardsRefuseJumpsAndUnknownStates) {
    StartDetached();
    Enter(SYS_ATREADY);
    agent->SetSysState(SYS_NETHOME, 0);  // no registration before the PIN
    agent->SetSysState(SYS_PINREADY, 0);
    Drain(loop);
    EXPECT_EQ(probe.States(), std::vector<int>{SYS_PINREADY});
    Enter(SYS_PINREADY);
    agent->SetSysState(0xFFFF, 0);        // no such state
    agent->SetSysState(SYS_PINREADY, 0);  // same value: nobody told
    Drain(loop);
    EXPECT_TRUE(probe.States().empty());
}

TEST_F(AgentCore, PinAnswersSetTheStateAndUnknownTextsKeepIt) {
    StartDetached();
    struct Row {
        // from is the state the agent is in when the answer arrives, since the same answer can
        // count in one state and be ignored in another. Tries matter as well: SYS_PUKREQ with 10
        // left is published as it is, with 0 left it becomes SYS_BADSIM.
        int state, tries, from;
        std::vector<int> published;  // with their tries for PIN states
    };
    const Row rows[] = {
        {SYS_PINREQ, 3, SYS_ATREADY, {SYS_PINREQ}},
        {SYS_PUKREQ, 0, SYS_ATREADY, {SYS_BADSIM}},
        {SYS_PUKREQ, 10, SYS_ATREADY, {SYS_PUKREQ}},
        {SYS_NOSIM, 0, SYS_ATREADY, {SYS_NOSIM}},
        {SYS_PINREADY, 0, SYS_NETHOME, {}},  // a ready SIM in a registered system: ignored
        {0xFFFF, 0, SYS_ATREADY, {}},        // unknown text: the state stays
        {0xFFFF, 0, SYS_NETHOME, {}},
    };
    for (const Row& r : rows) {
        Enter(r.from);
        // Ownership passes to OnRequestResult, and the count in TearDown would reveal an answer
        // that was not released.
        auto* resp = new CRespType<DualWord>;
        resp->m_Value = DualWord(r.state, r.tries);
        agent->OnRequestResult(MAKE_RSP_WPARAM(0, 42), reinterpret_cast<LPARAM>(resp));
        Drain(loop);
        EXPECT_EQ(probe.States(), r.published) << r.state << " from " << r.from;
        if (!r.published.empty() && r.published[0] == SYS_PINREQ) {
            EXPECT_EQ(probe.got[0].second, 3);
        }
    }
}

// A sign of life that was on its way when the power-off came must not bring the modem back up.
TEST_F(AgentCore, PowerOffIsNotUndoneByAnEarlierSignOfLife) {
    StartDetached();
    Enter(SYS_NETHOME);
    agent->PostPowerOffAfterReset(probe.hwnd(), WM_RSP_CALLBACK, 1, nullptr, 0);
    // Called directly to play the late message: the power-off is already posted when the sign of
    // life is handled. Accepting it would lift the state from SYS_CMUX to SYS_ATREADY.
    agent->OnJobResult(MAKE_RSP_WPARAM(0, JOB_ALIVE), 0);
    Drain(loop);
    EXPECT_EQ(agent->GetSysState(), SYS_CMUX);
    for (int s : probe.States()) EXPECT_NE(s, SYS_ATREADY);
}

// The second argument of OnIndications is the registration status: 1 leads to home, 5 to roaming,
// 2 to searching and 0 to no network, in both directions. A repeated status, an unknown one such
// as 7, or a status that comes while the PIN is still open publishes nothing.
TEST_F(AgentCore, RegistrationAnswersFollowTheNetworkUpAndDown) {
    StartDetached();
    struct Row {
        int from, status;
        int to;  // -1: no change published
    };
    const Row rows[] = {
        {SYS_PINREADY, 1, SYS_NETHOME},
        {SYS_PINREADY, 2, SYS_NETSEARCH},
        {SYS_NETSEARCH, 5, SYS_NETROAMING},
        {SYS_NETHOME, 2, SYS_NETSEARCH},
        {SYS_NETHOME, 0, SYS_NONETWORK},
        {SYS_NONETWORK, 1, SYS_NETHOME},
        {SYS_NETHOME, 1, -1},
        {SYS_PINREQ, 1, -1},
        {SYS_NETHOME, 7, -1},
    };
    for (const Row& r : rows) {
        Enter(r.from);
        agent->OnIndications(0, r.status);
        Drain(loop);
        const std::vector<int> want = r.to < 0 ? std::vector<int>{} : std::vector<int>{r.to};
        EXPECT_EQ(probe.States(), want) << r.from << " status " << r.status;
    }
}

TEST_F(AgentCore, ResetJobsAnswersEveryQueuedRequestOnceAndCancelsTheRunningOne) {
    agent->Start(CString());
    std::promise<void> started;
    agent->PushNormal(Owned<BlockingReq>(probe.hwnd(), 1, &started));
    // Without this wait the first request might still be queued, and the cancelling of a running
    // one would go untested. The twenty seconds only keep a failure from hanging the run.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    agent->PushNormal(Owned<PlainReq>(probe.hwnd(), 2));
    // One request waits in the high queue and two in the normal one, so the reset has to empty
    // both besides stopping the running request.
    agent->PushHigh(Owned<PlainReq>(probe.hwnd(), 3));
    agent->PushNormal(Owned<PlainReq>(probe.hwnd(), 4));
    agent->ResetJobs();
    // Waits for at least four answers, then drains and demands exactly four, so that a second
    // answer to the same request would be noticed.
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.Count(WM_RSP_CALLBACK) >= 4; }));
    Drain(loop);
    ASSERT_EQ(probe.Count(WM_RSP_CALLBACK), 4u);
    for (unsigned step = 1; step <= 4; ++step) {
        const auto* g = probe.Answer(WM_RSP_CALLBACK, step);
        ASSERT_NE(g, nullptr) << step;
        EXPECT_EQ(g->w, MAKE_RSP_WPARAM(AT_RC_CANCELLED, step));
    }
}

TEST_F(AgentCore, ShutdownStopsABusyJobThreadCooperatively) {
    agent->Start(CString());
    std::promise<void> started;
    agent->PushNormal(Owned<BlockingReq>(probe.hwnd(), 1, &started));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    agent->PushNormal(Owned<PlainReq>(probe.hwnd(), 2));
    // Capturing starts after the job thread is busy, so the text covers the shutdown alone.
    DebugCapture log;
    agent->OnShutdown(0);
    EXPECT_FALSE(agent->HasJobThread());
    EXPECT_EQ(log.Text().find("Warning"), std::string::npos);
    EXPECT_FALSE(agent->KickJobThread());  // nothing starts a thread after the exit
    // The answers were posted to the window, so they can still be collected after the thread has
    // ended: one for the request that was running and one for the request that never ran.
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.Count(WM_RSP_CALLBACK) == 2; }));
}

TEST_F(AgentCore, RegistrationQueryIsNotQueuedAgainWhileOneWaits) {
    StartDetached();
    std::promise<void> started;
    agent->PushHigh(Owned<BlockingReq>(probe.hwnd(), 1, &started));  // holds the job thread
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    agent->m_nSysState = SYS_NETSEARCH;
    // Three ticks leave a single query in the queue. The thread is held by the blocking request,
    // so nothing takes the query out while it is counted.
    for (int i = 0; i < 3; ++i) agent->OnTimer(22);
    EXPECT_EQ(agent->m_NormalQ.Size(), 1u);
    agent->m_nSysState = SYS_NONETWORK;  // the slow rhythm asks too, but not twice either
    agent->OnTimer(22);
    EXPECT_EQ(agent->m_NormalQ.Size(), 1u);
    agent->ResetJobs();
    // Only the blocking request answers to the probe. The dropped query belongs to the agent, so
    // its answer does not add to this count.
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.Count(WM_RSP_CALLBACK) == 1; }));
    Drain(loop);  // the dropped query's answer clears the mark: the next one may go
    std::promise<void> again;
    // A new blocker is needed before the next tick, or the job thread could take the query before
    // its presence in the queue is checked.
    agent->PushHigh(Owned<BlockingReq>(probe.hwnd(), 2, &again));
    ASSERT_EQ(again.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    agent->OnTimer(22);
    EXPECT_EQ(agent->m_NormalQ.Size(), 1u);
    agent->m_nSysState = SYS_NODEV;
    agent->ResetJobs();
}

TEST_F(AgentCore, CallRequestsCarryTheNetworkAndTheCallUpdate) {
    StartDetached();
    std::promise<void> started;
    // Keeps the job thread away from the high queue, so that the test can pop each call request
    // itself and look inside.
    agent->PushHigh(Owned<BlockingReq>(probe.hwnd(), 1, &started));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    struct Row {
        int state;
        const wchar_t* number;
        int result;
        const wchar_t* stored;
        int network;
    };
    // The emergency number loses its plus and is accepted without a network, but not in
    // SYS_ATREADY. An ordinary number needs registration and keeps its plus.
    const Row rows[] = {
        {SYS_NONETWORK, L"+112", 0, L"112", 0},  // an emergency call without network
        {SYS_NONETWORK, L"5550100", ERR_NO_NETWORK, nullptr, 0},
        {SYS_NETROAMING, L"+15550100", 0, L"+15550100", 1},
        {SYS_ATREADY, L"112", ERR_SYS_STATE, nullptr, 0},
    };
    for (const Row& r : rows) {
        agent->m_nSysState = r.state;
        EXPECT_EQ(agent->PostMakeCall(probe.hwnd(), WM_RSP_CALLBACK, 5, CString(r.number), 0),
                  r.result);
        // Popping hands the request to the test, which has to delete it. A refused call must have
        // queued nothing, so null is the right result for rows without a stored number.
        CBaseReq* q = agent->m_HighQ.Pop();
        ASSERT_EQ(q != nullptr, r.stored != nullptr);
        if (!q) continue;
        auto* call = dynamic_cast<CReqMakeCall*>(q);
        ASSERT_NE(call, nullptr);
        EXPECT_TRUE(call->m_Data.s[0] == r.stored);
        EXPECT_EQ(call->m_Data.n[0], r.network);
        // The call update follows the network flag, so an emergency call made without registration
        // carries 0 in both.
        EXPECT_EQ(call->m_wCallUpdate, r.network);
        delete q;
    }
    agent->m_nSysState = SYS_NODEV;
    agent->ResetJobs();
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.Count(WM_RSP_CALLBACK) == 1; }));
}

TEST_F(AgentCore, IndicationFlagsSetStorageReadyOnlyWhenTheModemGaveThem) {
    StartDetached();
    agent->Subscribe(URC_UNIT_SMSREADY, probe.hwnd(), 8);
    agent->Subscribe(URC_UNIT_PBREADY, probe.hwnd(), 9);
    Enter(SYS_NETHOME);
    // All bits of -1 are set, so testing them directly would report both storages as ready. It has
    // to be recognised as unknown first.
    agent->OnIndications(-1, 1);  // AT+EIND refused: nothing known
    Drain(loop);
    EXPECT_EQ(probe.Count(8) + probe.Count(9), 0u);
    // Bit 0 stands for the messages and bit 1 for the phonebook: 1 makes only the first ready, and
    // the later 3 adds the second. Status 1 matches the home state, so the registration does not
    // change along the way.
    agent->OnIndications(1, 1);
    Drain(loop);
    EXPECT_EQ(probe.Count(8), 1u);
    EXPECT_EQ(probe.Count(9), 0u);
    agent->OnIndications(3, 1);
    Drain(loop);
    EXPECT_EQ(probe.Count(8), 1u);  // already ready: no change
    EXPECT_EQ(probe.Count(9), 1u);
    agent->m_nSysState = SYS_NODEV;
}
