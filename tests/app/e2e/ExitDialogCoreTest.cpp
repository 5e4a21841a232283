// The Exit dialog's core against the real agent: on the simulated modem at home, dial-up taken
// down first, then the final power-off and the end; without a modem, the power-off's answer
// still ends it, and never before the dialog's own run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ComAgent.h"
#include "DebugPrint.h"
#include "ExitDialogCore.h"
#include "MainLoop.h"
#include "ShellCore.h"
#include "SimulatedPortSource.h"
#include "StateForwarder.h"
#include "Timing.h"

namespace {

constexpr std::chrono::seconds kBound(30);

class StateView : public ShellCoreView {
public:
    int last = -1;
    void ShowSignal(int) override {}
    void ShowConnected(bool) override {}
    void ShowNetworkType(int) override {}
    void ShowCellBroadcast(const std::string&) override {}
    void StkCommand(const CString&) override {}
    void ApplyStatus(int state, const StatusStateEffect&) override { last = state; }
    void ToolbarEnable() override {}
    void AttachVoicePort(const std::string&) override {}
    void ReleaseVoicePort() override {}
    void AllowSleep() override {}
    void TakeInhibitor() override {}
    void RestartDeviceSearch() override {}
};

int g_callSessionsEnded = 0;
void EndVoiceSession() {
    ++g_callSessionsEnded;
}

class ScaledTiming {
public:
    explicit ScaledTiming(double scale) { SetTimingScale(scale); }
    ~ScaledTiming() { SetTimingScale(1); }
};

TEST(ExitDialogCore, DisconnectThenPowerOffOnTheSimulatedModem) {
    ScaledTiming timing(0.05);
    DebugCapture log;
    CMainLoop loop;
    CComAgent agent;
    StateView view;
    ShellCore core(
        agent, view,
        [&](std::function<void()> t) { loop.PostTask(std::make_unique<CFnTask>(std::move(t))); },
        [] { return true; });
    ASSERT_TRUE(core.Start());
    StateForwarder settings(agent, core);
    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(core.PortReportCallback(), &error)) << error;
    ASSERT_TRUE(loop.RunUntil([&] { return view.last == SYS_NETHOME; }, kBound)) << log.Text();

    // A connected dial-up link that reports disconnecting, then disconnected.
    int status = 2;
    HWND receiver = nullptr;
    ExitDialup dialup{[&] { return status; }, [&](HWND h) { receiver = h; },
                      [&] {
                          PostMessage(receiver, WM_DIALUP_STATUS_MSG, 3, 0);
                          PostMessage(receiver, WM_DIALUP_STATUS_MSG, 0, 0);
                          return true;
                      }};
    std::vector<std::string> prompts;
    bool ended = false;
    g_callSessionsEnded = 0;
    ExitDialogCore exit(
        agent, dialup, &EndVoiceSession, [&](const char* key) { prompts.push_back(key); },
        [&] { ended = true; });
    exit.Start(true);
    ASSERT_TRUE(loop.RunUntil([&] { return ended; }, kBound)) << log.Text();
    EXPECT_EQ(prompts, (std::vector<std::string>{"IDS_PROMPT_DISCONN", "IDS_PROMPT_TOOLEXIT"}));
    EXPECT_EQ(exit.GetPhase(), ExitSequence::Phase::Done);
    EXPECT_EQ(g_callSessionsEnded, 0);  // after a disconnect the power-off goes without it
    source.Stop();
}

TEST(ExitDialogCore, WithoutAModemThePowerOffStillEnds) {
    g_callSessionsEnded = 0;
    CMainLoop loop;
    CComAgent agent;
    agent.Start(CString());
    std::vector<std::string> prompts;
    bool ended = false;
    ExitDialogCore exit(
        agent, ExitDialup{}, &EndVoiceSession, [&](const char* key) { prompts.push_back(key); },
        [&] { ended = true; });
    exit.Start(false);
    EXPECT_FALSE(ended);  // not before the dialog's run
    ASSERT_TRUE(loop.RunUntil([&] { return ended; }, kBound));
    EXPECT_EQ(prompts, std::vector<std::string>{"IDS_PROMPT_TOOLEXIT"});
    EXPECT_EQ(g_callSessionsEnded, 1);
}

}  // namespace
