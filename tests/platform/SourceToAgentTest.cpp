// The simulated modem's port reports driving the agent, as the application wires them: the AT
// port starts the agent, its removal stops it, a new one brings the modem up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AgentDefs.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "MainLoop.h"
#include "ModemSim.h"
#include "Response.h"
#include "SimulatedPortSource.h"
#include "Timing.h"
#include "UrcValue.h"

namespace {

constexpr UINT kExitMsg = 1031;
constexpr std::chrono::seconds kBound(30);

// Records the published states and the exit answer; releases every reference it receives.
class Receiver : public CMsgTarget {
public:
    ~Receiver() override { DetachTarget(); }
    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        auto* h = reinterpret_cast<CHeapObject*>(l);
        if (msg == WM_URC_MSG && w == URC_UNIT_SYSSTATE)
            if (auto* v = dynamic_cast<CUrcType<DualWord>*>(h)) states.push_back(v->m_Value.wFirst);
        if (msg == kExitMsg) exitAnswers.push_back(w);
        if (h) h->Release();
    }
    int Last() const { return states.empty() ? -1 : states.back(); }

    std::vector<int> states;
    std::vector<WPARAM> exitAnswers;
};

class ScaledTiming {
public:
    explicit ScaledTiming(double scale) { SetTimingScale(scale); }
    ~ScaledTiming() { SetTimingScale(1); }
};

TEST(SimulatedSourceWithAgent, UnplugStopsTheAgentAndPlugBringsTheModemBackUp) {
    ScaledTiming timing(0.05);  // the start-up pause and the polls, shortened alike
    DebugCapture log;           // the agent's log, shown when a step fails
    CMainLoop loop;
    CComAgent agent;
    Receiver receiver;
    agent.Start(CString());
    ASSERT_TRUE(agent.Subscribe(URC_UNIT_SYSSTATE, receiver.GetTargetHandle(), WM_URC_MSG));

    std::vector<std::string> atPorts;  // main thread
    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(
        [&](const char* path, int kind) {
            if (kind != PORT_AT) return;
            const bool gone = path == nullptr;
            std::string p = gone ? "" : path;
            loop.PostTask(std::make_unique<CFnTask>([&, gone, p] {
                atPorts.push_back(gone ? "(gone)" : p);
                if (gone)
                    agent.Stop();
                else
                    agent.Start(CString(p.c_str()));
            }));
        },
        &error))
        << error;

    auto reach = [&](int state) {
        return loop.RunUntil([&] { return receiver.Last() == state; }, kBound);
    };
    ASSERT_TRUE(reach(SYS_NETHOME)) << "last state " << receiver.Last() << "\n" << log.Text();
    source.Unplug();
    ASSERT_TRUE(reach(SYS_NODEV)) << "last state " << receiver.Last() << "\n" << log.Text();
    const size_t unplugged = receiver.states.size();
    ASSERT_TRUE(source.Plug(&error)) << error;
    ASSERT_TRUE(reach(SYS_NETHOME)) << "last state " << receiver.Last() << "\n" << log.Text();

    ASSERT_EQ(atPorts.size(), 3u);
    EXPECT_EQ(atPorts[1], "(gone)");
    EXPECT_EQ(atPorts[2], source.Modem()->atPath());
    // After the plug the modem comes up from the start again.
    const std::vector<int> again(receiver.states.begin() + unplugged, receiver.states.end());
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), SYS_DISC);
    EXPECT_NE(std::find(again.begin(), again.end(), SYS_PINREADY), again.end());

    // The exit, as the application makes it.
    ASSERT_EQ(agent.PostPowerOffAndShutdown(receiver.GetTargetHandle(), kExitMsg, 0, nullptr, 0),
              0);
    ASSERT_TRUE(loop.RunUntil([&] { return !receiver.exitAnswers.empty(); }, kBound));
    EXPECT_EQ(receiver.exitAnswers.front(), MAKE_RSP_WPARAM(0, 0));
    source.Stop();
}

}  // namespace
