// Losing the modem and getting it back: time-outs, unplug and plug, the exit.
#include <algorithm>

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

// The end of the port counts like the time-outs that mark it as dead: the first request on it
// drops the agent to SYS_DISC, where the recovery of those time-outs begins.
TEST_F(Recovery, EndOfThePortDropsToDiscAtTheNextRequest) {
    Plug();
    ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    sim().unplug();
    ASSERT_TRUE(Pump([] { return g_Connection.PortEnded(); }));
    ASSERT_EQ(agent().PostGetIMEI(probe.hwnd(), WM_RSP_CALLBACK, 1, 0), 0);
    ASSERT_TRUE(Pump([&] { return probe.Answer(WM_RSP_CALLBACK, 1) != nullptr; }));
    EXPECT_NE(RSP_RESULT(probe.Answer(WM_RSP_CALLBACK, 1)->w), AT_RC_OK);
    ASSERT_TRUE(WaitState(SYS_DISC)) << Join(probe.States());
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

namespace {

// A modem that restarts in place while the agent is at home: the ports stay, the start-up is
// forgotten. The keep-alive notices it by its echo, or by the SIM asking for its PIN again.
struct RestartCase {
    const char* name;
    const char* profile;
    bool echoAtStart;
    const char* sign;             // in the log line
    std::vector<int> afterwards;  // published after the first home
};

class Restart : public AgentE2E, public ::testing::WithParamInterface<RestartCase> {
protected:
    std::string profile() const override { return GetParam().profile; }
    void configure(modemsim::Simulator& s) override {
        const bool echo = GetParam().echoAtStart;
        s.modify([echo](modemsim::ModemState& m) { m.sw.echoAtStart = echo; });
    }
};

const RestartCase kRestarts[] = {
    {"EchoBack", "ready", true, "its echo is back", {SYS_DISC, SYS_CONN, SYS_ATREADY,
                                                     SYS_PINREADY, SYS_NETHOME}},
    {"PinAgain", "pin", false, "its SIM asks for the PIN again", {SYS_DISC, SYS_CONN, SYS_ATREADY,
                                                                  SYS_PINREQ}},
};

}  // namespace

TEST_P(Restart, IsNoticedWithinOneKeepAliveAndTheStartUpRunsAgain) {
    DebugCapture log;
    Plug();
    if (std::string(GetParam().profile) == "pin") {
        ASSERT_TRUE(WaitState(SYS_PINREQ)) << Join(probe.States());
        ASSERT_EQ(agent().PostPinValidate(probe.hwnd(), WM_RSP_CALLBACK, 7, CString(L"1234"),
                                          CString(), 0),
                  0);
    }
    ASSERT_TRUE(WaitStates({SYS_NETHOME})) << Join(probe.States());
    ASSERT_TRUE(Pump([&] { return log.Text().find("init stage 3, ok") != std::string::npos; }));
    const std::vector<int> home = probe.States();
    const size_t mark = Commands().size();
    ASSERT_EQ(sim().control("reset"), "OK");
    std::vector<int> all = home;
    all.insert(all.end(), GetParam().afterwards.begin(), GetParam().afterwards.end());
    ASSERT_TRUE(WaitStates(all)) << Join(probe.States());
    EXPECT_EQ(probe.States(), all);
    EXPECT_NE(log.Text().find(std::string("the modem has restarted (") + GetParam().sign),
              std::string::npos)
        << log.Text();
    // Noticed by the first keep-alive after the restart: up to the power-on of the start-up
    // come only its ping (perhaps after one already under way), the open's ping and the first
    // ping on the opened port.
    const auto cmds = Commands();
    const auto powerOn = std::find(cmds.begin() + static_cast<long>(mark), cmds.end(), "AT+ESLP=0");
    ASSERT_NE(powerOn, cmds.end());
    std::vector<std::string> before(cmds.begin() + static_cast<long>(mark), powerOn);
    EXPECT_LE(std::count(before.begin(), before.end(), "AT"), 4) << before.size();
    for (const std::string& c : before) EXPECT_TRUE(c == "AT" || c == "AT+CPIN?") << c;
}

INSTANTIATE_TEST_SUITE_P(Agent, Restart, ::testing::ValuesIn(kRestarts),
                         [](const auto& info) { return std::string(info.param.name); });
