// From a plugged modem to home registration: the command order and every branch of the way.
#include "AgentFixture.h"

namespace {

using modemsim::Fault;
using modemsim::FaultKind;

// Every command of the start-up, in order, with the keep-alive pings left out.
std::vector<std::string> WithoutPings(const std::vector<std::string>& cmds) {
    std::vector<std::string> out;
    for (const auto& c : cmds)
        if (c != "AT") out.push_back(c);
    return out;
}

class Startup : public AgentE2E {};

}  // namespace

TEST_F(Startup, CommandOrderUpToHomeRegistration) {
    DebugCapture log;
    Plug();
    ASSERT_TRUE(WaitState(SYS_NETHOME)) << Join(probe.States());
    ASSERT_TRUE(Pump([&] { return log.Text().find("init stage 3, ok") != std::string::npos; }));
    const auto cmds = Commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds[0], "AT");  // the open
    const std::vector<std::string> expected = {
        // power-on
        "AT+ESLP=0", "ATE0", "AT+CMEE=1", "AT+CFUN?", "AT+CMER=1,0,0,1", "AT+CFUN=1",
        // init stage 1
        "AT+EIND=255", "AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1", "AT+PSBEARER=1", "ATH",
        "AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\"",
        // after the pause: the PIN state, a ready SIM needs no tries
        "AT+CPIN?",
        // init stage 2, registration
        "AT+CCWA=1", "AT+CSSN=1,1", "AT+CREG?", "AT+EIND",
        // init stage 3 on home registration
        "AT+CUSD=1", "AT+CAOC=2", "AT+CCWE=1"};
    auto got = WithoutPings(cmds);
    if (got.size() > expected.size()) got.resize(expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(probe.States(),
              (std::vector<int>{SYS_DISC, SYS_CONN, SYS_ATREADY, SYS_PINREADY, SYS_NETHOME}));
    // The log names every state but the unpublished one, and the pause before the PIN query.
    const std::string text = log.Text();
    EXPECT_EQ(text.find("system state: SYS_CMUX"), std::string::npos);
    const size_t pause = text.find("delay 5 sec for next step");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_LT(text.find("system state: SYS_ATREADY"), pause);
    EXPECT_LT(pause, text.find("system state: SYS_PINREADY"));
}

namespace {

// One branch of the start-up: a profile, what to do on the way, the states published in order.
struct Branch {
    const char* name;
    const char* profile;
    std::function<void(modemsim::Simulator&)> configure;
    // Runs once the states so far are reached; answers the states still to come.
    std::vector<std::pair<std::vector<int>, std::function<void(AgentE2E&)>>> steps;
    std::vector<int> published;
    int firstValue = -1;  // detail published with the first PIN state, when checked
};

class Branches : public AgentE2E, public ::testing::WithParamInterface<Branch> {
protected:
    std::string profile() const override { return GetParam().profile; }
    void configure(modemsim::Simulator& s) override {
        if (GetParam().configure) GetParam().configure(s);
    }

public:
    CComAgent& Agent() { return agent(); }
    modemsim::Simulator& Sim() { return sim(); }
};

const std::vector<int> kUp = {SYS_DISC, SYS_CONN, SYS_ATREADY};

std::vector<int> Up(std::vector<int> more) {
    std::vector<int> s = kUp;
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

const Branch kBranches[] = {
    {"PinWithTries",
     "pin",
     nullptr,
     {{Up({SYS_PINREQ}),
       [](AgentE2E& t) {
           auto& b = static_cast<Branches&>(t);
           EXPECT_EQ(b.Agent().PostPinValidate(b.probe.hwnd(), WM_RSP_CALLBACK, 7, CString(L"1234"),
                                               CString(), 0),
                     0);
       }}},
     Up({SYS_PINREQ, SYS_PINREADY, SYS_NETHOME}),
     3},
    {"Puk", "puk", nullptr, {}, Up({SYS_PUKREQ}), 10},
    {"NoSim", "nosim", nullptr, {}, Up({SYS_NOSIM})},
    {"BadSim", "blocked", nullptr, {}, Up({SYS_BADSIM})},
    {"SimBusyThenReady",
     "ready",
     [](modemsim::Simulator& s) {
         Fault f;
         f.kind = FaultKind::CmeError;
         f.command = "AT+CPIN?";
         f.value = 14;  // SIM busy
         f.count = 2;
         s.addFault(f);
     },
     {},
     Up({SYS_PINREADY, SYS_NETHOME})},
    // Busy answers use up none of the three tries that end in SYS_BADSIM.
    {"SimBusyLongerThanTheTries",
     "ready",
     [](modemsim::Simulator& s) {
         Fault f;
         f.kind = FaultKind::CmeError;
         f.command = "AT+CPIN?";
         f.value = 14;
         f.count = 4;
         s.addFault(f);
     },
     {},
     Up({SYS_PINREADY, SYS_NETHOME})},
    {"SearchingThenHome",
     "searching",
     [](modemsim::Simulator& s) {
         s.modify([](modemsim::ModemState& m) { m.net.searchMs = 600; });
     },
     {},
     Up({SYS_PINREADY, SYS_NETSEARCH, SYS_NETHOME})},
    {"Roaming", "roaming", nullptr, {}, Up({SYS_PINREADY, SYS_NETROAMING})},
    {"RoamingWithoutPacketRegistrationUnreported",  // the re-query reads +CREG 5, +CGREG 0
     "nonetwork",
     nullptr,
     {{Up({SYS_PINREADY, SYS_NONETWORK}),
       [](AgentE2E& t) {
           static_cast<Branches&>(t).Sim().modify([](modemsim::ModemState& m) {
               m.net.stat = 5;
               m.net.psStat = 0;
           });
       }}},
     Up({SYS_PINREADY, SYS_NONETWORK, SYS_NETROAMING})},
    {"NoNetworkThenHome",
     "nonetwork",
     nullptr,
     {{Up({SYS_PINREADY, SYS_NONETWORK}),
       [](AgentE2E& t) { static_cast<Branches&>(t).Sim().setRegistration(1); }}},
     Up({SYS_PINREADY, SYS_NONETWORK, SYS_NETHOME})},
    {"NoNetworkThenHomeUnreported",  // no +CREG comes: the agent's own slower re-query finds it
     "nonetwork",
     nullptr,
     {{Up({SYS_PINREADY, SYS_NONETWORK}),
       [](AgentE2E& t) {
           static_cast<Branches&>(t).Sim().modify([](modemsim::ModemState& m) {
               m.net.stat = 1;
               m.net.psStat = 1;
           });
       }}},
     Up({SYS_PINREADY, SYS_NONETWORK, SYS_NETHOME})},
    {"RegistrationLostAndRegained",
     "ready",
     nullptr,
     {{Up({SYS_PINREADY, SYS_NETHOME}),
       [](AgentE2E& t) { static_cast<Branches&>(t).Sim().setRegistration(0); }},
      {Up({SYS_PINREADY, SYS_NETHOME, SYS_NONETWORK}),
       [](AgentE2E& t) { static_cast<Branches&>(t).Sim().setRegistration(1); }}},
     Up({SYS_PINREADY, SYS_NETHOME, SYS_NONETWORK, SYS_NETHOME})},
};

}  // namespace

TEST_P(Branches, PublishesTheStatesInOrder) {
    const Branch& b = GetParam();
    Plug();
    for (const auto& [reached, action] : b.steps) {
        ASSERT_TRUE(WaitStates(reached)) << Join(probe.States());
        action(*this);
    }
    ASSERT_TRUE(WaitStates(b.published)) << Join(probe.States());
    const size_t pinQueries = CountCommands("AT+CPIN?");  // before the keep-alive asks too
    // Nothing more follows on its own: a further keep-alive round changes no state.
    const size_t pings = CountCommands("AT");
    ASSERT_TRUE(Pump([&] { return CountCommands("AT") > pings; }));
    Drain(loop());
    EXPECT_EQ(probe.States(), b.published) << Join(probe.States());
    if (b.firstValue >= 0) {
        for (const auto& g : probe.got)
            if (g.w == URC_UNIT_SYSSTATE && g.first >= SYS_PINREQ && g.first <= SYS_PUK2REQ) {
                EXPECT_EQ(g.second, b.firstValue);
                break;
            }
    }
    if (std::string(b.name) == "SimBusyThenReady") {
        EXPECT_EQ(pinQueries, 3u);
    }
    if (std::string(b.name) == "SimBusyLongerThanTheTries") {
        EXPECT_EQ(pinQueries, 5u);
    }
    if (std::string(b.name) == "SearchingThenHome") {
        EXPECT_GE(CountCommands("AT+CREG?"), 2u);  // asked again every second while searching
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, Branches, ::testing::ValuesIn(kBranches),
                         [](const auto& info) { return std::string(info.param.name); });
