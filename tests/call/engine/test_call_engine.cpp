// The call engine over the test kit's agent: the requests it posts, how it merges the lists that
// come back, what it tells its client, and what each availability test allows.
#include <gtest/gtest.h>

#include <sstream>

#include "CallEngine.h"
#include "CallTestKit.h"
#include "FakeComAgent.h"
#include "MainLoop.h"
#include "Requests.h"

namespace {

// Writes every report as a line.
class Recorder : public CallClient {
public:
    // Reports in the order they came. The tests compare whole lists, so a missing, extra or
    // reordered report fails them.
    std::vector<std::string> got;
    void onSystemState(const DualWord& s) override { Add("state " + std::to_string(s.wFirst)); }
    // Changing the name on the reference and returning true is how a client names a call;
    // NewIncomingCallTakesTheNameTheClientGives finds "Ann" in the engine's list afterwards.
    bool onIncomingCall(CCall& c) override {
        Add("incoming " + std::to_string(c.nIdx));
        c.strAlpha = L"Ann";
        return true;
    }
    void onOutgoingCall(const CCall& c) override { Add("outgoing " + std::to_string(c.nIdx)); }
    // Returns false and leaves the name alone, unlike the incoming case.
    bool onWaitingCall(CCall& c) override {
        Add("waiting " + std::to_string(c.nIdx));
        return false;
    }
    void onIncomingEnd() override { Add("incoming end"); }
    void onWaitingEnd() override { Add("waiting end"); }
    void onOutgoingEnd() override { Add("outgoing end"); }
    void onCallUpdated(const CCallList& l) override { Add("updated " + Calls(l)); }
    void onCallDialed(const CCall& c, int e) override {
        Add("dialed " + std::to_string(c.nIdx) + " " + std::to_string(e));
    }
    void onCallLost(const CCallList& l, int cause) override {
        Add("lost " + Calls(l) + " " + std::to_string(cause));
    }
    void onCallSwitched(int r) override { Add("switched " + std::to_string(r)); }
    void onCallJoined(int r) override { Add("joined " + std::to_string(r)); }
    void onCallAnswered(const CCall& c, int e) override {
        Add("answered " + std::to_string(c.nIdx) + " " + std::to_string(e));
    }
    void onCallTerminated(const CCallList& l, int e) override {
        Add("terminated " + Calls(l) + " " + std::to_string(e));
    }
    void onDTMFSent(int r) override { Add("dtmf " + std::to_string(r)); }
    void onUpdateCtrl() override { Add("ctrl"); }

private:
    void Add(const std::string& s) { got.push_back(s); }
};

using Lines = std::vector<std::string>;

class CallEngineTest : public ::testing::Test {
protected:
    CMainLoop loop;
    // Members are initialised in declaration order, so this count is taken before the agent and
    // the engine exist. Moved below them, it would count their objects in and the comparison in
    // TearDown would no longer balance.
    long before = CHeapObject::LiveCount();
    std::unique_ptr<FakeComAgent> agent = std::make_unique<FakeComAgent>();
    Recorder client;
    std::unique_ptr<CallEngine> engine;

    // The state is set before the engine is built, and what the start posts is handled and its
    // reports dropped, so a test begins with an empty record.
    void SetUp() override {
        agent->SetState(SYS_NETHOME);
        engine = std::make_unique<CallEngine>(&client, agent.get());
        Run();
        client.got.clear();
    }
    void TearDown() override {
        // The engine lives until its answers are in, as the application's does.
        agent->CancelAll();
        Run();
        engine.reset();
        agent.reset();
        // A second pass handles whatever the two destructors posted, so that objects still waiting
        // in the queue are not counted as live.
        Run();
        EXPECT_EQ(CHeapObject::LiveCount(), before);
    }
    // Handles what has been posted to the main thread so far.
    void Run() { RunPosted(loop); }
    // Plays a call list that the agent reports by itself, not as the answer to a request.
    void Notice(const CCallList& l) {
        agent->SetCallList(l);
        Run();
    }
    // Answers the oldest request of class R with a call list.
    template <class R>
    void AnswerList(int rc, const CCallList& l) {
        // The request must be one whose response is a RespCalls, as the cast is used unchecked. A
        // failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(agent->AnswerFirst<R>(
            rc, [&](CResponse* p) { dynamic_cast<RespCalls*>(p)->m_Value = l; }));
        Run();
    }
    // Empties the record as it returns it, so an expectation covers just what was reported since
    // the previous Take.
    Lines Take() {
        Lines g;
        g.swap(client.got);
        return g;
    }
};

TEST_F(CallEngineTest, DialThenConnect) {
    ASSERT_EQ(engine->MoCall(L"5551234", L"", L"Bob"), 0);
    // The flag is set as soon as the command is accepted, before the modem has answered. It keeps
    // a second dial out while no call is listed yet.
    EXPECT_TRUE(engine->callList()->m_uStatus & CS_DIALING);
    EXPECT_EQ(engine->MoCallTest(), ERR_SYS_STATE);  // while dialing
    AnswerList<CReqMakeCall>(0, L({{1, 0, 2}}));
    // The client hears of the new call first, then of the list that holds it, and of the command's
    // result last.
    EXPECT_EQ(Take(), (Lines{"outgoing 1", "updated [1:2]", "ctrl", "dialed 1 0"}));
    // The answer's list carries no name; the one given to MoCall is put on the call it created.
    EXPECT_EQ(engine->callList()->front().strAlpha, CString(L"Bob"));
    Notice(L({{1, 0, 0}}));
    // Going from state 2 to state 0 ends the outgoing phase, which is reported after the list.
    EXPECT_EQ(Take(), (Lines{"updated [1:0]", "ctrl", "outgoing end"}));
    Notice(L({{1, 0, 0}}));  // the same list again: nothing at all
    EXPECT_TRUE(Take().empty());
}

TEST_F(CallEngineTest, PendingRisesOnceAndFallsOnceForEveryCountedCommand) {
    Notice(L({{1, 0, 0}, {2, 0, 1}}));
    Take();
    // Pending is a count: Switch takes it from 0 to 1 and Join below to 2. The client gets one
    // "ctrl" for the rise from 0.
    ASSERT_EQ(engine->Switch(), 0);
    EXPECT_EQ(engine->SwitchTest(), ERR_CALL_BUSY);
    EXPECT_EQ(engine->JoinTest(), ERR_CALL_BUSY);
    ASSERT_EQ(engine->Join(), 0);  // the test is advice; a second command still counts
    EXPECT_EQ(Take(), (Lines{"ctrl"}));
    AnswerList<CReqHoldCall>(0, L({{1, 0, 1}, {2, 0, 0}}));
    // The first answer brings the count from 2 to 1, so commands stay blocked.
    EXPECT_TRUE(engine->isPending());
    AnswerList<CReqHoldCall>(AT_RC_CANCELLED, CCallList());
    EXPECT_FALSE(engine->isPending());
    // The first "ctrl" belongs to the changed list, the second to the count reaching 0. The
    // cancelled answer's empty list is not merged, otherwise "updated []" would stand here and
    // both calls would be gone.
    EXPECT_EQ(Take(), (Lines{"updated [1:1 2:0]", "ctrl", "switched 0", "ctrl", "joined 32514"}));
    // The calls are still one active and one held, so a join is possible again once nothing is
    // pending.
    EXPECT_EQ(engine->JoinTest(), 0);
}

// A call the user ends is reported as ended by the command, whichever comes first: the command's
// answer or the agent's notice without it. Only calls that end on their own fetch a cause.
TEST_F(CallEngineTest, UserEndedCallsAreNeverLost) {
    // Both orders of a hang-up expect the same lines. The first "ctrl" is the command going out,
    // "updated []" and "ctrl" the list losing the call, the next "ctrl" the answer, and then the
    // end is reported with the state the call had before.
    struct Case {
        const char* what;
        int (CallEngine::*op)();
        CCallList before;
        bool noticeFirst;
        Lines expect;
    } cases[] = {
        {"hang up, answer first", &CallEngine::HangUp, L({{1, 0, 0}}), false,
         {"ctrl", "updated []", "ctrl", "ctrl", "terminated [1:0] 0"}},
        {"hang up, notice first", &CallEngine::HangUp, L({{1, 0, 0}}), true,
         {"ctrl", "updated []", "ctrl", "ctrl", "terminated [1:0] 0"}},
        {"reject, notice first", &CallEngine::Reject, L({{1, 1, 4}}), true,
         {"ctrl", "updated []", "ctrl", "incoming end", "ctrl", "terminated [1:4] 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Notice(c.before);
        Take();
        // unique_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
        ASSERT_EQ((engine.get()->*c.op)(), 0);
        if (c.noticeFirst) Notice(CCallList());
        // Takes whichever request the command sent, so the table does not fix how a call in a
        // given state is ended.
        if (agent->Find<CReqEndCall>())
            AnswerList<CReqEndCall>(0, CCallList());
        else
            AnswerList<CReqHoldCall>(0, CCallList());
        // This notice repeats what the answer already said and must add no line.
        if (!c.noticeFirst) Notice(CCallList());
        EXPECT_EQ(Take(), c.expect);
        EXPECT_EQ(agent->Find<CReqExtErr>(), nullptr);
        EXPECT_FALSE(engine->isPending());
    }
}

TEST_F(CallEngineTest, ACallEndingOnItsOwnFetchesItsCause) {
    Notice(L({{1, 0, 0}, {2, 1, 1}}));
    Take();
    // Call 2 is missing from the new list although no command was sent for it. The list is updated
    // at once, but the loss is reported when the cause has been fetched, with the state the call
    // had: [2:1].
    Notice(L({{1, 0, 0}}));
    ASSERT_TRUE(agent->AnswerFirst<CReqExtErr>(
        0, [](CResponse* p) { dynamic_cast<RespErr*>(p)->m_Value.nCause = 16; }));
    Run();
    EXPECT_EQ(Take(), (Lines{"updated [1:0]", "ctrl", "lost [2:1] 16"}));
}

TEST_F(CallEngineTest, FallingToDisconnectedEndsEveryCall) {
    Notice(L({{1, 0, 0}, {2, 1, 5}}));
    Take();
    agent->SetState(SYS_DISC);
    Run();
    // Here the loss comes at once with -1, without waiting for a cause. The new system state is
    // reported last, after the calls are cleared away.
    EXPECT_EQ(Take(), (Lines{"lost [1:0 2:5] -1", "updated []", "ctrl", "waiting end", "state 1"}));
}

TEST_F(CallEngineTest, NewIncomingCallTakesTheNameTheClientGives) {
    Notice(L({{1, 1, 4}}));
    // The client is asked for the name before the list is reported, so the name is in place when
    // "updated" arrives.
    EXPECT_EQ(Take(), (Lines{"incoming 1", "updated [1:4]", "ctrl"}));
    EXPECT_EQ(engine->callList()->front().strAlpha, CString(L"Ann"));
    ASSERT_EQ(engine->Answer(), 0);
    AnswerList<CReqAnswerCall>(0, L({{1, 1, 0}}));
    EXPECT_EQ(Take(), (Lines{"ctrl", "updated [1:0]", "ctrl", "incoming end", "ctrl",
                             "answered 1 0"}));
}

TEST_F(CallEngineTest, CommandsSentForJoinAndTerminate) {
    // Calls 1 and 2 form a group on hold and call 3 is active.
    Notice(L({{1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 0}}));
    ASSERT_EQ(engine->Join(), 0);
    auto* join = agent->Find<CReqHoldCall>();
    ASSERT_NE(join, nullptr);
    // Two operations are packed in one number, the first in the low byte: 2 + 3 * 256 = 770.
    EXPECT_EQ(join->m_Data.n[0], 2 | (3 << 8));  // AT+CHLD=2;+CHLD=3
    AnswerList<CReqHoldCall>(0, L({{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}}));
    Notice(L({{1, 0, 2}}));
    // No listed call has index 0, so there is nothing to end; index 1 below is the dialing call.
    EXPECT_EQ(engine->TerminateTest(0), ERR_CALL_BUSY);
    ASSERT_EQ(engine->Terminate(1), 0);
    EXPECT_NE(agent->Find<CReqEndCall>(), nullptr);  // a dialing call is ended with ATH
    AnswerList<CReqEndCall>(0, CCallList());
}

TEST_F(CallEngineTest, AvailabilityTests) {
    struct Row {
        const char* what;
        CCallList calls;
        // Expected results in the order the loop asks for them; 0 means the command is allowed,
        // another value is the reason it is not.
        int mo, answer, reject, sw, join, release, replace, transfer;
    } rows[] = {
        {"idle", CCallList(), 0, ERR_CALL_BUSY, ERR_CALL_BUSY, ERR_SYS_STATE, ERR_SYS_STATE,
         ERR_CALL_BUSY, ERR_SYS_STATE, ERR_SYS_STATE},
        {"incoming", L({{1, 1, 4}}), ERR_SYS_STATE, 0, 0, ERR_SYS_STATE, ERR_SYS_STATE,
         ERR_CALL_BUSY, ERR_SYS_STATE, ERR_SYS_STATE},
        {"active and waiting", L({{1, 0, 0}, {2, 1, 5}}), 0, 0, 0, ERR_SYS_STATE, ERR_SYS_STATE,
         ERR_CALL_BUSY, 0, ERR_SYS_STATE},
        {"active and held", L({{1, 0, 0}, {2, 0, 1}}), ERR_CALL_FULL, ERR_CALL_FULL,
         ERR_CALL_BUSY, 0, 0, 0, ERR_SYS_STATE, 0},
        {"dialing", L({{1, 0, 2}}), ERR_SYS_STATE, ERR_SYS_STATE, ERR_SYS_STATE, ERR_SYS_STATE,
         ERR_SYS_STATE, ERR_SYS_STATE, ERR_SYS_STATE, ERR_SYS_STATE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one engine, so each list is merged over the one before it; the idle row
        // has to stand first to see an engine without earlier calls.
        Notice(r.calls);
        EXPECT_EQ(engine->MoCallTest(), r.mo);
        EXPECT_EQ(engine->AnswerTest(), r.answer);
        EXPECT_EQ(engine->RejectTest(), r.reject);
        EXPECT_EQ(engine->SwitchTest(), r.sw);
        EXPECT_EQ(engine->JoinTest(), r.join);
        EXPECT_EQ(engine->ReleaseHeldTest(), r.release);
        EXPECT_EQ(engine->ReplaceTest(), r.replace);
        EXPECT_EQ(engine->TransferTest(), r.transfer);
    }
    Take();
}

TEST_F(CallEngineTest, EmergencyCallWithoutNetwork) {
    agent->SetState(SYS_NONETWORK);
    Run();
    Take();
    // Without a network an ordinary number is refused before a request goes out, while 112 below
    // is let through.
    EXPECT_EQ(engine->MoCall(L"5551234", L"", L""), ERR_NO_NETWORK);
    ASSERT_EQ(engine->MoCall(L"112", L"", L""), 0);
    ASSERT_TRUE(agent->AnswerFirst<CReqMakeCall>(0));
    Run();
    // The answer brings no list, so the engine enters the call itself, as index 1 in state 3.
    EXPECT_EQ(Take(), (Lines{"updated [1:3]", "ctrl", "dialed 1 0"}));
    EXPECT_TRUE(engine->DtmfTest(0));
    // A modem that lists no call says nothing about this one: the call stays.
    for (int i = 0; i < 5; ++i) engine->updateDuration();
    // Five ticks are enough to send a list query; AnswerList would fail if none were pending.
    AnswerList<CReqQueryCall>(0, CCallList());
    EXPECT_EQ(engine->callList()->size(), 1u);
    // One that listed it and then lists nothing has ended it, even without NO CARRIER.
    for (int i = 0; i < 5; ++i) engine->updateDuration();
    // From here on the modem is known to list this call, which gives a later empty list its
    // meaning.
    AnswerList<CReqQueryCall>(0, L({{1, 0, 0, 0, L"112"}}));
    for (int i = 0; i < 5; ++i) engine->updateDuration();
    AnswerList<CReqQueryCall>(0, CCallList());
    EXPECT_TRUE(engine->callList()->empty());
}

TEST_F(CallEngineTest, EmergencyDialAnsweredAfterNoCarrierFails) {
    agent->SetState(SYS_NONETWORK);
    ASSERT_EQ(engine->MoCall(L"112", L"", L""), 0);
    agent->Urc("NO CARRIER");
    // NO CARRIER has to be handled before the dial is answered; that order is the case under test.
    Run();
    ASSERT_TRUE(agent->AnswerFirst<CReqMakeCall>(0));
    Run();
    // The answer's code is 0, yet the dial is reported as failed, with index 0 and -1, because the
    // call ended before it could be listed.
    EXPECT_EQ(Take().back(), "dialed 0 -1");
    // The dialing flag must be cleared as well, or later dials would be refused.
    EXPECT_EQ(engine->callList()->m_uStatus, 0u);
}

}  // namespace
