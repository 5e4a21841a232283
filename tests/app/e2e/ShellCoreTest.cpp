// The delegate without its window on the simulated modem: the ports reported by the modem's
// source start the agent, home registration shows as connected with signal and network type,
// a sleep powers the modem off and closes its ports without ending the run, and an unplug
// ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AgentDefs.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "MainLoop.h"
#include "ShellCore.h"
#include "SimulatedPortSource.h"
#include "StateForwarder.h"
#include "Timing.h"

namespace {

constexpr std::chrono::seconds kBound(30);

class ScaledTiming {
public:
    explicit ScaledTiming(double scale) { SetTimingScale(scale); }
    ~ScaledTiming() { SetTimingScale(1); }
};

class RecordingView : public ShellCoreView {
public:
    int signal = -1, networkType = -1, terminations = 0, allowSleeps = 0, searches = 0;
    bool connected = false;
    std::vector<int> states;
    std::string voice;
    void ShowSignal(int level) override { signal = level; }
    void ShowConnected(bool c) override { connected = c; }
    void ShowNetworkType(int index) override { networkType = index; }
    void ShowCellBroadcast(const std::string&) override {}
    void StkCommand(const CString&) override {}
    void ApplyStatus(int state, const StatusStateEffect& effect) override {
        states.push_back(state);
        if (effect.terminate) ++terminations;
    }
    void ToolbarEnable() override {}
    void AttachVoicePort(const std::string& path) override { voice = path; }
    void ReleaseVoicePort() override { voice.clear(); }
    void AllowSleep() override { ++allowSleeps; }
    void TakeInhibitor() override {}
    void RestartDeviceSearch() override { ++searches; }
    int Last() const { return states.empty() ? -1 : states.back(); }
};

TEST(ShellCoreOnSimulatedModem, HomeSleepWakeAndUnplug) {
    ScaledTiming timing(0.05);
    DebugCapture log;
    CMainLoop loop;
    CComAgent agent;
    RecordingView view;
    ShellCore core(
        agent, view,
        [&](std::function<void()> task) {
            loop.PostTask(std::make_unique<CFnTask>(std::move(task)));
        },
        [] { return false; });
    ASSERT_TRUE(core.Start());
    StateForwarder settings(agent, core);

    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(core.PortReportCallback(), &error)) << error;
    auto until = [&](const std::function<bool()>& done) { return loop.RunUntil(done, kBound); };

    ASSERT_TRUE(until([&] { return view.Last() == SYS_NETHOME; })) << log.Text();
    EXPECT_TRUE(view.connected);
    EXPECT_FALSE(view.voice.empty());
    EXPECT_FALSE(core.Ports().GetModemPath().empty());
    // A signal report queries the network type; the 5-second poll does so too.
    ASSERT_TRUE(until([&] { return view.signal >= 0 && view.networkType >= 0; })) << log.Text();

    // Sleep: the power-off answer closes the ports and lets the sleep go; no end of the run.
    core.OnWillSleep();
    ASSERT_TRUE(until([&] { return view.allowSleeps == 1; })) << log.Text();
    ASSERT_TRUE(until([&] { return view.Last() == SYS_NODEV; })) << log.Text();
    EXPECT_EQ(view.terminations, 0);
    EXPECT_TRUE(core.Ports().GetComPort().empty());
    EXPECT_TRUE(view.voice.empty());

    // Wake: the search reports the ports again (as the source's plug does) and the modem comes
    // back up.
    core.OnDidWake();
    EXPECT_EQ(view.searches, 1);
    source.Unplug();
    ASSERT_TRUE(source.Plug(&error)) << error;
    ASSERT_TRUE(until([&] { return view.Last() == SYS_NETHOME; })) << log.Text();

    // Unplug: the agent stops, and no device ends the run.
    source.Unplug();
    ASSERT_TRUE(until([&] { return view.terminations == 1; })) << log.Text();
    EXPECT_FALSE(view.connected);
    source.Stop();
}

}  // namespace
