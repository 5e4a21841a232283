// The test kit's agent: real gates, requests kept for the test, answers and unsolicited lines
// delivered through the bridge as the real agent delivers them.
#include <gtest/gtest.h>

#include "../AgentProbe.h"
#include "FakeComAgent.h"

namespace {

class FakeAgentTest : public ::testing::Test {
protected:
    CMainLoop loop;
    long before = CHeapObject::LiveCount();
    std::unique_ptr<FakeComAgent> agent = std::make_unique<FakeComAgent>();
    AgentProbe probe;

    void TearDown() override {
        agent.reset();
        Drain(loop);
        EXPECT_EQ(CHeapObject::LiveCount(), before);
    }
};

TEST_F(FakeAgentTest, GatesQueueAndAnswers) {
    const HWND me = probe.hwnd();
    EXPECT_EQ(agent->PostGetIMEI(me, WM_RSP_CALLBACK, 7, 42), ERR_SYS_STATE);
    agent->SetState(SYS_NETHOME);
    EXPECT_EQ(agent->PostGetIMEI(me, WM_RSP_CALLBACK, 7, 42), 0);
    EXPECT_EQ(agent->PostCountSms(me, WM_RSP_CALLBACK, 17, CString(L"SM"), 0), 0);
    ASSERT_EQ(agent->Pending().size(), 2u);
    EXPECT_EQ(agent->Log(), (std::vector<std::string>{"CReqGetIMEI", "CReqCountSms"}));
    EXPECT_EQ(agent->Find<CReqCountSms>()->m_Data.s[0], CString(L"SM"));
    EXPECT_FALSE(agent->HasJobThread());

    ASSERT_TRUE(agent->AnswerFirst<CReqGetIMEI>(0));
    ASSERT_TRUE(PumpUntil(loop, [&] { return !probe.got.empty(); }));
    EXPECT_EQ(probe.got[0].w, MAKE_RSP_WPARAM(0, 7));
    EXPECT_EQ(probe.got[0].ext, 42);
    EXPECT_EQ(agent->Pending().size(), 1u);

    agent->RefuseWith(ERR_NO_NETWORK);
    EXPECT_EQ(agent->PostGetIMEI(me, WM_RSP_CALLBACK, 7, 0), ERR_NO_NETWORK);
    EXPECT_EQ(agent->Pending().size(), 1u);
    // The count still pending is answered as cancelled when the agent goes.
    agent.reset();
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.got.size() == 2; }));
    EXPECT_EQ(probe.got[1].w, MAKE_RSP_WPARAM(AT_RC_CANCELLED, 17));
}

TEST_F(FakeAgentTest, StatesAndUnsolicitedLinesReachSubscribers) {
    agent->SetState(SYS_PINREADY);
    ASSERT_TRUE(agent->Subscribe(URC_UNIT_SYSSTATE, probe.hwnd(), WM_URC_CALLBACK));
    ASSERT_TRUE(agent->Subscribe(URC_UNIT_NEWSMS, probe.hwnd(), WM_URC_CALLBACK));
    agent->SetState(SYS_NETHOME);
    EXPECT_TRUE(agent->Urc("+CMTI: \"SM\",3"));
    EXPECT_FALSE(agent->Urc("+XYZ: nobody's"));
    ASSERT_TRUE(PumpUntil(loop, [&] { return probe.got.size() == 3; }));
    EXPECT_EQ(probe.States(), (std::vector<int>{SYS_PINREADY, SYS_NETHOME}));
    EXPECT_EQ(probe.got[2].w, WPARAM(URC_UNIT_NEWSMS));
}

}  // namespace

namespace {

// The exit power-off keeps its caller aside until the answer; an agent that goes before it
// frees the caller too (the leak check of the address-sanitized build sees it otherwise).
TEST_F(FakeAgentTest, ExitPowerOffStillPendingWhenTheAgentGoesLeavesNothing) {
    agent->SetState(SYS_NETHOME);
    ASSERT_EQ(agent->PostPowerOffAndShutdown(probe.hwnd(), 1031, 0, nullptr, 0), 0);
    ASSERT_NE(agent->Find<CReqPowerOff>(), nullptr);
}

}  // namespace
