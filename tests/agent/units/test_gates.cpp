// The posting methods' state gates as one table: every method in every system state is either
// queued (on the high or the normal queue) or refused with its code, and a refusal queues
// nothing. The gates are the agent's contract with every view, so they are written out here
// rather than read back from the code.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../AgentProbe.h"
#include "DebugPrint.h"
#include "FakeComAgent.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"

namespace {

// How a row compares the agent's system state with its own number: AtLeast admits that state and
// all above it, Exactly admits that one state alone, and None ignores the state. Admits() turns
// the choice into the expected outcome.
enum class Gate { AtLeast, Exactly, None };
// The queue a method's own request must land on. The test compares it with the flag that the queue
// hook receives, where true means the high queue.
enum class Queue { High, Normal };

// One posting method called with one set of arguments, and what is expected of it. A method whose
// arguments change the outcome has a row for each variant. The last two members have defaults, and
// because the rows are filled by position, a row that sets follows must also spell out refusal.
struct Row {
    const char* method;
    Gate gate;
    // Read only for AtLeast and Exactly; the None rows carry 0 as a filler. With AtLeast and 15,
    // the states 15, 16 and 17 are admitted and 14 is refused.
    int state;  // the gate's state number
    Queue queue;
    // The agent and the window come in as arguments, so the same row can be run against a new
    // agent for each state.
    std::function<int(CComAgent&, HWND)> post;
    // The code the method must return in a state its gate does not admit. PostSendSms is the one
    // row that differs: it answers ERR_NO_NETWORK instead.
    int refusal = ERR_SYS_STATE;
    // An admitted call must queue 1 + follows requests in all. The rows that validate, change or
    // unblock the first PIN, or set the SIM lock, expect 1 here, and their PIN2 counterparts
    // expect none.
    int follows = 0;  // requests the method queues for the agent itself after its own
};

constexpr UINT M = WM_RSP_CALLBACK;

// The rows pass pointers to these two objects and are called after Rows() has returned, so the
// objects need static storage; locals of Rows() would be gone by then. It also lets the lambdas
// use them without a capture.
SMSMessage g_sms;
PhoneBookItem g_item;

// Builds the whole table. A new posting method needs only a row here, since the test runs every
// row through every state. Numbers are given as plain state values and names are used where the
// gate is a single state, so renumbering the states means going through this table as well.
std::vector<Row> Rows() {
    const Gate GE = Gate::AtLeast;
    const Queue H = Queue::High, N = Queue::Normal;
    return {
        {"PostPowerOn", Gate::Exactly, SYS_ATREADY, H,
         [](CComAgent& a, HWND w) { return a.PostPowerOn(w, M, 1, true, 0); }},
        {"PostSetDbgPort", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostSetDbgPort(w, M, 1, true, 0); }},
        {"PostSetLogMode", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostSetLogMode(w, M, 1, true, 0); }},
        {"PostPowerOff", Gate::None, 0, N, [](CComAgent& a, HWND w) { return a.PostPowerOff(w, M, 60, 0); }},
        {"PostInitBasic", GE, 4, H, [](CComAgent& a, HWND w) { return a.PostInitBasic(w, M, 1, 0); }},
        {"PostInitAdv", GE, 12, H, [](CComAgent& a, HWND w) { return a.PostInitAdv(w, M, 1, 0); }},
        {"PostInitNet", GE, 15, H, [](CComAgent& a, HWND w) { return a.PostInitNet(w, M, 1, 0); }},
        {"PostQuerySim", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostQuerySim(w, M, 1, 0); }},
        {"PostQueryPin", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostQueryPin(w, M, 1, 0, 0); }},
        {"PostQueryInd", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostQueryInd(w, M, 1, 0); }},
        {"PostQueryCall", GE, 12, H, [](CComAgent& a, HWND w) { return a.PostQueryCall(w, M, 1, 0); }},
        {"PostPinValidate (PIN)", Gate::Exactly, SYS_PINREQ, N,
         [](CComAgent& a, HWND w) { return a.PostPinValidate(w, M, 1, L"1234", L"", 0); },
         ERR_SYS_STATE, 1},
        {"PostPinValidate (PUK)", Gate::Exactly, SYS_PUKREQ, N,
         [](CComAgent& a, HWND w) { return a.PostPinValidate(w, M, 1, L"12345678", L"1234", 0); },
         ERR_SYS_STATE, 1},
        {"PostAnswerCall", Gate::None, 0, H, [](CComAgent& a, HWND w) { return a.PostAnswerCall(w, M, 1, 0); }},
        {"PostHoldCall", GE, 15, H, [](CComAgent& a, HWND w) { return a.PostHoldCall(w, M, 1, 2, 0, 0); }},
        {"PostEndCall", GE, 4, H, [](CComAgent& a, HWND w) { return a.PostEndCall(w, M, 1, 0); }},
        {"PostDeflectCall", Gate::None, 0, H,
         [](CComAgent& a, HWND w) { return a.PostDeflectCall(w, M, 1, L"5550100", 0); }},
        {"PostSendDtmfChar", GE, 4, H, [](CComAgent& a, HWND w) { return a.PostSendDtmfChar(w, M, 1, '5', 0); }},
        {"PostSendDtmf", GE, 4, H, [](CComAgent& a, HWND w) { return a.PostSendDtmf(w, M, 1, L"12#", 0); }},
        {"PostExtErr", GE, 4, H, [](CComAgent& a, HWND w) { return a.PostExtErr(w, M, 1, 0); }},
        {"PostSetClir", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostSetClir(w, M, 1, 1, 0); }},
        {"PostGetClir", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostGetClir(w, M, 1, 0); }},
        {"PostChangePwd (PIN)", GE, 12, N,
         [](CComAgent& a, HWND w) { return a.PostChangePwd(w, M, 1, 0, L"1234", L"4321", 0); },
         ERR_SYS_STATE, 1},
        {"PostChangePwd (PIN2)", GE, 12, N,
         [](CComAgent& a, HWND w) { return a.PostChangePwd(w, M, 1, 1, L"1234", L"4321", 0); }},
        {"PostUnblockPIN (PIN)", GE, 13, N,
         [](CComAgent& a, HWND w) { return a.PostUnblockPIN(w, M, 1, 0, L"12345678", L"1234", 0); },
         ERR_SYS_STATE, 1},
        {"PostUnblockPIN (PIN2)", GE, 13, N,
         [](CComAgent& a, HWND w) { return a.PostUnblockPIN(w, M, 1, 1, L"12345678", L"1234", 0); }},
        {"PostGetSimLock", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostGetSimLock(w, M, 1, 0); }},
        {"PostSetSimLock", GE, 12, N,
         [](CComAgent& a, HWND w) { return a.PostSetSimLock(w, M, 1, true, L"1234", 0); },
         ERR_SYS_STATE, 1},
        {"PostGetFacLock", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostGetFacLock(w, M, 1, 2, 7, 0); }},
        {"PostSetFacLock", GE, 12, N,
         [](CComAgent& a, HWND w) { return a.PostSetFacLock(w, M, 1, 2, true, L"0000", 7, 0); }},
        {"PostQueryPin2", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostQueryPin2(w, M, 1, 0); }},
        {"PostPin2Validate", GE, 12, N,
         [](CComAgent& a, HWND w) { return a.PostPin2Validate(w, M, 1, L"1234", L"", 0); }},
        {"PostReadCF", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostReadCF(w, M, 1, 0, 7, 0); }},
        {"PostWriteCF", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostWriteCF(w, M, 1, CFSTRUCT(), 0); }},
        {"PostReadCW", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostReadCW(w, M, 1, 7, 0); }},
        {"PostWriteCW", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostWriteCW(w, M, 1, true, 7, 0); }},
        {"PostGetOperator", GE, 7, H, [](CComAgent& a, HWND w) { return a.PostGetOperator(w, M, 1, 0, 0); }},
        {"PostListOperator", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostListOperator(w, M, 1, 0); }},
        {"PostSetOperator", GE, 4, N,
         [](CComAgent& a, HWND w) { return a.PostSetOperator(w, M, 1, 1, L"26201", 0); }},
        {"PostQueryGprsState", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostQueryGprsState(w, M, 1, 0); }},
        {"PostGetIMEI", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostGetIMEI(w, M, 1, 0); }},
        {"PostGetIMSI", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostGetIMSI(w, M, 1, 0); }},
        {"PostGetVersion", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostGetVersion(w, M, 1, 0); }},
        {"PostGetVERNO", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostGetVERNO(w, M, 1, 0); }},
        {"PostGetSimOwner", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostGetSimOwner(w, M, 1, 0); }},
        {"PostSetAPN", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostSetAPN(w, M, 1, L"internet", 0); }},
        {"PostQueryRatPs", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostQueryRatPs(w, M, 1, 0); }},
        {"PostSetNetWorkType", GE, 12, N, [](CComAgent& a, HWND w) { return a.PostSetNetWorkType(w, M, 1, 1, 0); }},
        {"PostUssdCtrl", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostUssdCtrl(w, M, 1, 1, L"*100#", 0); }},
        {"PostSetSmsMem3", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostSetSmsMem3(w, M, 1, L"SM", 0); }},
        {"PostGetSmsMem3", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostGetSmsMem3(w, M, 1, 0); }},
        {"PostConfigSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostConfigSms(w, M, 1, 0); }},
        {"PostCountSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostCountSms(w, M, 1, L"SM", 0); }},
        {"PostSetSmsc", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostSetSmsc(w, M, 1, L"+15550000", 0); }},
        {"PostCountPbk", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostCountPbk(w, M, 1, L"SM", 0); }},
        {"PostStkRespond", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkRespond(w, M, 1, L"810301250082028281830100", 0); }},
        {"PostStkEnvelope", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkEnvelope(w, M, 1, L"D30782020181900101", 0); }},
        {"PostStkCall", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkCall(w, M, 1, 0, 0); }},
        {"PostStkSS", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkSS(w, M, 1, 0, 0); }},
        {"PostStkUSSD", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkUSSD(w, M, 1, 0, 0); }},
        {"PostStkSMS", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkSMS(w, M, 1, 0, 0); }},
        {"PostStkDTMF", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkDTMF(w, M, 1, 0, 0); }},
        {"PostStkATCmd", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostStkATCmd(w, M, 1, 0, 0); }},
        {"PostSendSms", GE, 15, N, [](CComAgent& a, HWND w) { return a.PostSendSms(w, M, 1, &g_sms, 0); },
         ERR_NO_NETWORK},
        {"PostReadSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostReadSms(w, M, 1, &g_sms, L"SM", 3, 0); }},
        {"PostWriteSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostWriteSms(w, M, 1, &g_sms, L"SM", 0); }},
        {"PostEraseSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostEraseSms(w, M, 1, &g_sms, 0); }},
        {"PostReplaceSms", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostReplaceSms(w, M, 1, &g_sms, 0); }},
        {"PostReadPbk", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostReadPbk(w, M, 1, &g_item, L"SM", 3, 0); }},
        {"PostWritePbk", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostWritePbk(w, M, 1, &g_item, L"SM", 0); }},
        {"PostErasePbk", GE, 4, N, [](CComAgent& a, HWND w) { return a.PostErasePbk(w, M, 1, &g_item, 0); }},
        {"PostReplacePbk", GE, 4, N,
         [](CComAgent& a, HWND w) { return a.PostReplacePbk(w, M, 1, &g_item, g_item, 0); }},
    };
}

// The expectation for one row in one state, worked out from the table alone and without asking the
// agent. For AtLeast with 12, state 11 gives false and 12 gives true. For Exactly with SYS_PINREQ,
// which is 8, state 9 gives false although it is higher.
bool Admits(const Row& row, int state) {
    switch (row.gate) {
        case Gate::AtLeast:
            return state >= row.state;
        case Gate::Exactly:
            return state == row.state;
        case Gate::None:
            return true;
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return false;
}

// What the test keeps of a queued request. The hook deletes the request itself, so the values are
// copied out and no pointer is held.
struct Queued {
    std::string name;
    bool high;
};

// Each agent's channel says goodbye in the log; 1 400 of them say nothing useful.
struct QuietLog {
    // Replaces the debug output with a sink that drops each line for as long as the object lives;
    // the destructor takes that sink out again, even when an assertion ends the test early.
    QuietLog() { SetDebugSink([](std::string_view) {}); }
    ~QuietLog() { SetDebugSink({}); }
};

// Crosses every row with every state. For each pair a new agent is put into the state, the method
// is called once, and its return code and the requests caught by the hook are compared with what
// Admits() and the row say.
TEST(PostingGates, EveryMethodInEveryState) {
    // Declared first so that it is destroyed last, after the probe and the loop.
    QuietLog quiet;
    CMainLoop loop;
    AgentProbe probe;
    // The vector returned by Rows() is bound to the loop itself and lives until the loop ends, so
    // the row references stay valid.
    for (const Row& row : Rows()) {
        // Both ends are included: SYS_NODEV is 0 and SYS_NETROAMING is 17, which makes 18 states
        // for each row.
        for (int state = SYS_NODEV; state <= SYS_NETROAMING; ++state) {
            // All pairs fail at the same few lines, so the trace is what tells which method and
            // state a failure belongs to.
            SCOPED_TRACE(std::string(row.method) + " in state " + std::to_string(state));
            // A new agent for each pair keeps requests and state changes of one case out of the
            // next.
            FakeComAgent agent;
            agent.SetState(state);
            std::vector<Queued> queued;
            // Set after the state, so the list holds only what comes once the agent is already in
            // that state. The hook owns the request it is given: it must read the type and then
            // delete it, in that order. Its 0 reports success to the posting method.
            agent.SetQueueHook([&](CBaseReq* req, bool high) {
                queued.push_back({typeid(*req).name(), high});
                delete req;
                return 0;
            });
            const int rc = row.post(agent, probe.hwnd());
            if (Admits(row, state)) {
                EXPECT_EQ(rc, 0);
                // Fatal on a mismatch because queued[0] is read next. PostPinValidate with a PIN,
                // for example, must give two entries in state 8; in the other states it takes the
                // refusal branch and gives none.
                ASSERT_EQ(queued.size(), static_cast<size_t>(1 + row.follows));
                // Position matters: the method's own request has to be queued before any
                // follow-up, and only this first one is held to the row's queue.
                EXPECT_EQ(queued[0].high, row.queue == Queue::High);
                // The follow-up PIN query is the agent's own, on the normal queue.
                for (size_t i = 1; i < queued.size(); ++i) EXPECT_FALSE(queued[i].high);
            } else {
                EXPECT_EQ(rc, row.refusal);
                EXPECT_TRUE(queued.empty()) << "a refusal queues nothing";
            }
        }
    }
    // Handles what is still waiting in the loop while the probe's window exists; both go at the
    // end of the test.
    Drain(loop);
}

// The call gate has two codes: below SYS_NOSIM nothing is dialled, without network only an
// emergency number is.
TEST(PostingGates, MakeCallRefusesOrdinaryNumbersWithoutNetwork) {
    QuietLog quiet;
    CMainLoop loop;
    AgentProbe probe;
    for (int state = SYS_NODEV; state <= SYS_NETROAMING; ++state) {
        // One ordinary number and two emergency ones; the third shows that a leading plus does not
        // hide an emergency number.
        for (const wchar_t* number : {L"5550100", L"112", L"+112"}) {
            SCOPED_TRACE(std::to_string(state));
            FakeComAgent agent;
            agent.SetState(state);
            // One entry for each queued request, holding its queue flag, so a single comparison
            // checks both how many there were and where they went.
            std::vector<bool> high;
            agent.SetQueueHook([&](CBaseReq* req, bool h) {
                high.push_back(h);
                delete req;
                return 0;
            });
            const int rc = agent.PostMakeCall(probe.hwnd(), M, 1, number, 0);
            // Made into a std::wstring so that the characters are compared and not the pointers.
            const bool emergency = std::wstring(number) != L"5550100";
            int expected = 0;
            // The order of the two tests counts. Below SYS_NOSIM even 112 must get ERR_SYS_STATE;
            // from there up to SYS_NETSEARCH only 5550100 is refused, with ERR_NO_NETWORK; above
            // that all three numbers pass.
            if (state < SYS_NOSIM)
                expected = ERR_SYS_STATE;
            else if (state <= SYS_NETSEARCH && !emergency)
                expected = ERR_NO_NETWORK;
            EXPECT_EQ(rc, expected);
            // An accepted call is exactly one request on the high queue, and a refused one leaves
            // the list empty. The types are written out because bare braces cannot be operands of
            // the conditional operator.
            EXPECT_EQ(high, expected == 0 ? std::vector<bool>{true} : std::vector<bool>{});
        }
    }
    Drain(loop);
}

}  // namespace
