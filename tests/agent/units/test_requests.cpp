// Answers, queues and the shared request functions, without a modem.
#include <gtest/gtest.h>

#include "../AgentProbe.h"
#include "ComAgent.h"
#include "Request.h"

namespace {

// A request whose command does nothing, so the tests see only how requests are queued, cancelled
// and answered.
class PlainReq : public CBaseReq {
public:
    int Execute(Connection*, CResponse*) override { return 0; }
};

// The same idle request with a response type of its own: its answers must be CRespType<DualWord>
// objects, not plain responses.
class TypedReq : public CRequestT<CRespType<DualWord>> {
public:
    int Execute(Connection*, CResponse*) override { return 0; }
};

// Creates a request on the heap with the four fields its answer is built from. Whoever holds it
// last must dispose of it: a queue that is cleared or destroyed does so itself, while a popped
// request is the caller's to delete.
template <class R>
R* Made(HWND owner, UINT msg, WORD step, long ext) {
    R* r = new R;
    r->m_hOwner = owner;
    r->m_uMsg = msg;
    r->m_wStep = step;
    r->m_lExtValue = ext;
    return r;
}

}  // namespace

// The result sits in the upper 16 bits and the step in the lower 16. Result 0x7f02 with step 7
// packs to 0x7f020007, and each half must come back unchanged.
TEST(AgentResponse, WParamCarriesResultHighAndStepLow) {
    EXPECT_EQ(MAKE_RSP_WPARAM(100, 29), (100u << 16) | 29u);
    EXPECT_EQ(RSP_RESULT(MAKE_RSP_WPARAM(0x7f02, 7)), 0x7f02);
    EXPECT_EQ(RSP_STEP(MAKE_RSP_WPARAM(0x7f02, 7)), 7u);
    EXPECT_LE(MAKE_RSP_WPARAM(0, 0xFFFF), 0xFFFFu);  // success never looks like a failure
}

// A new response starts with one reference, AddRef makes it two, and Release returns what is left.
// The object must survive the first Release and be deleted by the second. Live objects are counted
// against a starting value because others may exist already.
TEST(AgentResponse, LastReleaseDeletesAndTheCountIsShared) {
    const long before = CHeapObject::LiveCount();
    auto* r = new CRespType<CString>;
    r->AddRef();
    EXPECT_EQ(r->RefCount(), 2u);
    EXPECT_EQ(r->Release(), 1u);
    EXPECT_EQ(CHeapObject::LiveCount(), before + 1);
    EXPECT_EQ(r->Release(), 0u);
    EXPECT_EQ(CHeapObject::LiveCount(), before);
}

// The one reference belongs to the caller of NewResponse, which is why the test ends with a
// Release.
TEST(AgentResponse, NewResponseHasOneReferenceTheUserValueAndTheClassType) {
    TypedReq t;
    t.m_lExtValue = 77;
    CResponse* r = t.NewResponse();
    EXPECT_EQ(r->RefCount(), 1u);
    EXPECT_EQ(r->m_lExtValue, 77);
    EXPECT_NE(dynamic_cast<CRespType<DualWord>*>(r), nullptr);
    r->Release();
}

TEST(AgentQueue, FirstInFirstOutAndEmptyPopIsNull) {
    CMainLoop loop;
    CRequestQue q;
    EXPECT_EQ(q.Pop(), nullptr);
    CBaseReq* a = Made<PlainReq>(nullptr, 1, 1, 0);
    CBaseReq* b = Made<PlainReq>(nullptr, 1, 2, 0);
    q.Push(a);
    q.Push(b);
    EXPECT_EQ(q.Pop(), a);
    EXPECT_EQ(q.Pop(), b);
    EXPECT_EQ(q.Pop(), nullptr);
    // Popping handed both requests over, so the queue no longer frees them.
    delete a;
    delete b;
}

// Two requests are answered by Clear and a third by the queue's destructor. Each user value is ten
// times its step, so a mixed-up or repeated answer shows in the comparison.
TEST(AgentQueue, ClearAnswersEveryRequestOnceWithCancelledStepAndUserValue) {
    CMainLoop loop;
    const long before = CHeapObject::LiveCount();
    AgentProbe probe;
    {
        CRequestQue q;
        q.Push(Made<PlainReq>(probe.hwnd(), WM_RSP_CALLBACK, 3, 30));
        q.Push(Made<TypedReq>(probe.hwnd(), WM_RSP_CALLBACK, 4, 40));
        q.Clear();
        EXPECT_EQ(q.Size(), 0u);
        q.Push(Made<PlainReq>(probe.hwnd(), WM_RSP_CALLBACK, 5, 50));
    }  // the destructor answers what is still queued
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.got.size() == 3; }));
    const unsigned steps[] = {3, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(probe.got[i].w, MAKE_RSP_WPARAM(AT_RC_CANCELLED, steps[i]));
        EXPECT_EQ(probe.got[i].ext, long(steps[i] * 10));
    }
    EXPECT_EQ(probe.got[1].first, 0);  // a cancelled answer keeps its creation value
    EXPECT_EQ(CHeapObject::LiveCount(), before);
}

// The handle outlives its window because the probe is destroyed in the inner scope. An answer that
// can no longer be delivered has no receiver to release it, so the live count shows whether the
// posting side did.
TEST(AgentQueue, AnswerToAWindowThatIsGoneIsReleased) {
    CMainLoop loop;
    const long before = CHeapObject::LiveCount();
    HWND gone;
    {
        AgentProbe p;
        gone = p.hwnd();
    }
    CRequestQue q;
    q.Push(Made<PlainReq>(gone, WM_RSP_CALLBACK, 1, 0));
    q.Clear();
    Drain(loop);
    EXPECT_EQ(CHeapObject::LiveCount(), before);
}

// The text must match exactly: lower case, a trailing space, an unknown text, an empty one and
// null all give -1.
TEST(AgentShared, PinStateTexts) {
    struct Row {
        const char* text;
        int state;
    };
    const Row rows[] = {{"READY", 12},      {"SIM PIN", 8},   {"SIM PUK", 9},
                        {"SIM PIN2", 10},   {"SIM PUK2", 11}, {"sim pin2", -1},
                        {"PH-NET PIN", -1}, {"", -1},         {"SIM PIN ", -1}};
    for (const Row& r : rows) EXPECT_EQ(PinStateFromText(r.text), r.state) << r.text;
    EXPECT_EQ(PinStateFromText(nullptr), -1);
    // A state without tries needs no command, so no port is needed either.
    EXPECT_EQ(QueryPinRetries(&g_Connection, SYS_PINREADY), 0);
}

// Valid indexes run from 0 to 13; one step outside at either end gives null.
TEST(AgentShared, FacilityNames) {
    EXPECT_STREQ(FacilityName(0), "SC");
    EXPECT_STREQ(FacilityName(1), "P2");
    EXPECT_STREQ(FacilityName(9), "AC");
    EXPECT_STREQ(FacilityName(13), "PC");
    EXPECT_EQ(FacilityName(14), nullptr);
    EXPECT_EQ(FacilityName(-1), nullptr);
}

// The index into expected is the registration status, so status 1 gives 16 and status 5 gives 17.
// Statuses outside 0 to 5 leave the current state as it was.
TEST(AgentShared, RegistrationStatusToState) {
    const int expected[6] = {13, 16, 14, 13, 13, 17};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(RegStatusToSysState(s, SYS_PINREADY), expected[s]);
    EXPECT_EQ(RegStatusToSysState(1, SYS_PINREQ), SYS_PINREQ);  // no registration before the PIN
    EXPECT_EQ(RegStatusToSysState(6, SYS_NETSEARCH), SYS_NETSEARCH);
    EXPECT_EQ(RegStatusToSysState(-1, SYS_NETHOME), SYS_NETHOME);
}

// The first number past the last state, 18, already gets the fallback text, so a name is returned
// even for a number that is no state.
TEST(AgentShared, StateNames) {
    EXPECT_STREQ(SysStateName(0), L"SYS_NODEV");
    EXPECT_STREQ(SysStateName(16), L"SYS_NETHOME");
    EXPECT_STREQ(SysStateName(17), L"SYS_NETROAMING");
    EXPECT_STREQ(SysStateName(18), L"SYS_STATE_@@");
    EXPECT_STREQ(SysStateName(0xFFFF), L"SYS_STATE_@@");
}
