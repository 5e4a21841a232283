// The agent against the simulated modem, on the standalone main loop, with the timing table
// shortened: time-outs, pauses and polls run at a tenth of their production values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../AgentProbe.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "ModemSim.h"
#include "Timing.h"

// Sets up the main loop, the simulator and the agent, in that order, and subscribes the probe to
// the system state. The agent starts with an empty port name; a test calls Plug to give it the
// simulator's AT port. Messages reach the probe while the main loop runs, so the waits pump the
// loop until their condition holds. TearDown stops the agent first and then checks that no heap
// object is left over.
class AgentE2E : public ::testing::Test {
protected:
    virtual std::string profile() const { return "ready"; }
    // Runs before the agent opens the port.
    virtual void configure(modemsim::Simulator&) {}

    void SetUp() override {
        SetTimingScale(0.1);
        m_loop = std::make_unique<CMainLoop>();
        m_sim = std::make_unique<modemsim::Simulator>(profile());
        std::string error;
        ASSERT_TRUE(m_sim->start(&error)) << error;
        configure(*m_sim);
        m_sim->call([](modemsim::ModemCore&) {});
        // Taken before the agent exists, so whatever it creates later must be released by the end.
        m_live = CHeapObject::LiveCount();
        m_agent = std::make_unique<CComAgent>();
        m_agent->Start(CString());
        m_agent->Subscribe(URC_UNIT_SYSSTATE, probe.hwnd(), AgentProbe::kStateMsg);
    }

    void TearDown() override {
        if (m_agent) {
            m_agent->Stop();
            m_agent.reset();
        }
        // Messages still queued hold objects that the probe releases on receipt; undelivered, they
        // would count as left over.
        Drain(*m_loop);
        m_sim->stop();
        EXPECT_EQ(CHeapObject::LiveCount(), m_live) << "an answer or value was not released";
        m_loop.reset();
        SetTimingScale(1);
    }

    void Plug() { m_agent->Start(CString(m_sim->atPath().c_str())); }
    bool Pump(const std::function<bool()>& done,
              std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        return PumpUntil(*m_loop, done, bound);
    }
    // Looks at the present state, so a brief one can be missed; WaitStates searches the published
    // history instead.
    bool WaitState(int state) {
        return Pump([&] { return agent().GetSysState() == state; });
    }
    // Waits until the published states end with these, in order, from index from on.
    bool WaitStates(const std::vector<int>& tail) {
        return Pump([&] {
            auto s = probe.States();
            // The size is tested first, since a shorter history would put the start of the
            // comparison before its beginning.
            return s.size() >= tail.size() &&
                   std::equal(tail.begin(), tail.end(), s.end() - tail.size());
        });
    }
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const auto& e : m_sim->transcript())
            if (e.port == modemsim::PortKind::At && !e.pdu) out.push_back(e.text);
        return out;
    }
    // Matches the whole command: "AT" does not count "AT+CPIN?".
    size_t CountCommands(const std::string& text) const {
        size_t n = 0;
        for (const auto& c : Commands()) n += c == text;
        return n;
    }

    CComAgent& agent() { return *m_agent; }
    modemsim::Simulator& sim() { return *m_sim; }
    CMainLoop& loop() { return *m_loop; }

public:
    AgentProbe probe;

private:
    std::unique_ptr<CMainLoop> m_loop;
    std::unique_ptr<modemsim::Simulator> m_sim;
    std::unique_ptr<CComAgent> m_agent;
    long m_live = 0;
};

inline std::string Join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}
