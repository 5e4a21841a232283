// Losing the modem and getting it back: time-outs, unplug and plug, the exit.
#include "AgentFixture.h"

namespace {

using modemsim::Fault;
using modemsim::FaultKind;

const std::vector<int> kHome = {SYS_DISC, SYS_CONN, SYS_ATREADY, SYS_PINREADY, SYS_NETHOME};

class Recovery : public AgentE2E {};

}  // namespace

TEST_F(Recovery, FiveTimeOutsInARowDropToDiscAndTheAgentComesBackUp) {
    Plug();
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    Fault f;
    f.kind = FaultKind::NoAnswer;
    f.command = "AT+CGSN";
    f.count = 5;
    sim().addFault(f);
    for (WORD step = 1; step <= 5; ++step)
        ASSERT_EQ(agent().PostGetIMEI(probe.hwnd(), WM_RSP_CALLBACK, step, 0), 0);
    std::vector<int> again = kHome;
    again.insert(again.end(), kHome.begin(), kHome.end());
    ASSERT_TRUE(WaitStates(again)) << Join(probe.States());
    for (WORD step = 1; step <= 5; ++step) {
        const auto* g = probe.Answer(WM_RSP_CALLBACK, step);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->w, MAKE_RSP_WPARAM(AT_RC_TIMEOUT, step));
    }
    EXPECT_EQ(probe.Count(WM_RSP_CALLBACK), 5u);
}

TEST_F(Recovery, FourTimeOutsAndASuccessChangeNothing) {
    Plug();
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    Fault f;
    f.kind = FaultKind::NoAnswer;
    f.command = "AT+CGSN";
    f.count = 4;
    sim().addFault(f);
    for (WORD step = 1; step <= 6; ++step)
        ASSERT_EQ(agent().PostGetIMEI(probe.hwnd(), WM_RSP_CALLBACK, step, 0), 0);
    ASSERT_TRUE(Pump([&] { return probe.Count(WM_RSP_CALLBACK) == 6; }));
    EXPECT_EQ(probe.Answer(WM_RSP_CALLBACK, 5)->w, MAKE_RSP_WPARAM(0, 5));
    EXPECT_EQ(probe.States(), kHome);
}

TEST_F(Recovery, UnplugIsNoticedStopGivesNoDevAndPlugBringsItUp) {
    Plug();
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    sim().unplug();
    // The silent port fails the keep-alive.
    ASSERT_TRUE(WaitState(SYS_DISC)) << Join(probe.States());
    // The device search reports the removal.
    agent().Stop();
    ASSERT_TRUE(WaitStates({SYS_NODEV})) << Join(probe.States());
    std::string error;
    ASSERT_TRUE(sim().plug(&error)) << error;
    sim().call([](modemsim::ModemCore&) {});
    const size_t before = probe.States().size();
    Plug();
    ASSERT_TRUE(Pump([&] { return probe.States().size() >= before + kHome.size(); }));
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
}

TEST_F(Recovery, ExitPowersOffAnswersTheCallerAndEndsTheJobThread) {
    Plug();
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    AgentProbe exitDlg;
    // Three reads waiting behind a slow one: each is dropped with 0x7f02 before the power-off.
    Fault slow;
    slow.kind = FaultKind::Late;
    slow.command = "AT+CGSN";
    slow.value = 200;
    sim().addFault(slow);
    agent().PostGetIMEI(probe.hwnd(), WM_RSP_CALLBACK, 1, 0);
    for (WORD step = 2; step <= 4; ++step)
        agent().PostGetIMSI(probe.hwnd(), WM_RSP_CALLBACK, step, 0);
    static std::atomic<int> called{0};
    called = 0;
    ASSERT_EQ(agent().PostPowerOffAndShutdown(
                  exitDlg.hwnd(), 1031, 0, [] { ++called; }, 99),
              0);
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ(agent().PostGetIMEI(probe.hwnd(), WM_RSP_CALLBACK, 9, 0), ERR_SYS_STATE);
    ASSERT_TRUE(Pump([&] { return exitDlg.Count(1031) == 1; }));
    EXPECT_EQ(RSP_STEP(exitDlg.got[0].w), 0u);
    EXPECT_EQ(exitDlg.got[0].ext, 99);
    ASSERT_TRUE(Pump([&] { return !agent().HasJobThread(); }));
    for (WORD step = 1; step <= 4; ++step) {
        const auto* g = probe.Answer(WM_RSP_CALLBACK, step);
        ASSERT_NE(g, nullptr) << step;
        EXPECT_EQ(RSP_RESULT(g->w), AT_RC_CANCELLED) << step;
    }
    // No window hears from any unit any more, and no thread comes back.
    const size_t got = probe.got.size();
    sim().setSignal(5);
    Drain(loop());
    EXPECT_EQ(probe.got.size(), got);
    EXPECT_FALSE(agent().HasJobThread());
}
