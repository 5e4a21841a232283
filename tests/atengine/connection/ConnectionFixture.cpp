// The simulated modem of the operation tests and the table runner.
#include "ConnectionFixture.h"

#include <chrono>
#include <thread>

#include "ModemSim.h"
#include "Timing.h"

namespace {

// Time-outs of the tests: a tenth of the real ones, so a swallowed default command costs
// 300 ms while a normal answer still has ample time under the sanitizers.
constexpr double kScale = 0.1;

}  // namespace

struct Sim::Impl {
    modemsim::Simulator sim;
    size_t mark = 0;
};

Sim::Sim() : m(new Impl) {
    std::string error;
    if (!m->sim.start(&error)) ADD_FAILURE() << "simulated modem: " << error;
}

Sim::~Sim() {
    m->sim.stop();
    delete m;
}

std::string Sim::At() const {
    return m->sim.atPath();
}

std::string Sim::Voice() const {
    return m->sim.voicePath();
}

void Sim::Mark() {
    m->mark = m->sim.transcriptSize();
}

std::vector<std::string> Sim::Sent() const {
    std::vector<std::string> out;
    std::vector<modemsim::TranscriptEntry> all = m->sim.transcript();
    for (size_t i = m->mark; i < all.size(); ++i)
        if (all[i].port == modemsim::PortKind::At && !all[i].pdu) out.push_back(all[i].text);
    return out;
}

bool Sim::WaitSent(const std::string& prefix, int timeoutMs) const {
    return m->sim.waitForCommand(prefix, timeoutMs, m->mark);
}

void Sim::Fault(modemsim::FaultKind kind, const std::string& command, int value, int count,
                const std::string& bytes) {
    modemsim::Fault f;
    f.kind = kind;
    f.command = command;
    f.value = value;
    f.count = count;
    f.bytes = bytes;
    m->sim.addFault(f);
}

void Sim::ClearFaults() {
    m->sim.clearFaults();
}

void Sim::Edit(const std::function<void(modemsim::ModemState&)>& f) {
    m->sim.modify(f);
}

void Sim::Core(const std::function<void(modemsim::ModemCore&)>& f) {
    m->sim.call(f);
}

modemsim::ModemState Sim::Snapshot() {
    return m->sim.state();
}

bool Sim::WaitFor(const std::function<bool(const modemsim::ModemState&)>& pred, int timeoutMs) {
    return m->sim.waitState(pred, timeoutMs);
}

void Sim::Unplug() {
    m->sim.unplug();
}

void Sim::Plug() {
    std::string error;
    if (!m->sim.plug(&error)) ADD_FAILURE() << "plug: " << error;
}

void ConnTest::SetUp() {
    SetTimingScale(kScale);
    ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));
    // As the power-on request leaves the modem: no echo, errors as numbers.
    ASSERT_EQ(c.EchoOff(), 0);
    ASSERT_EQ(c.SetErrorReport(1), 0);
}

void ConnTest::TearDown() {
    c.Close();
    SetTimingScale(1);
}

void RunRows(Sim& sim, Connection& c, const std::vector<OpRow>& rows) {
    // Every row starts from the modem as the table found it, so no row leans on the one before
    // unless it says so: a row named "then ..." is the next step of the row above.
    const modemsim::ModemState start = sim.Snapshot();
    for (const OpRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string_view(row.name).rfind("then ", 0) != 0)
            sim.Edit([&](modemsim::ModemState& m) { m = start; });
        sim.ClearFaults();
        if (row.setup) row.setup(sim);
        sim.Mark();
        std::string got;
        int rc = row.op(c, got);
        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(sim.Sent(), row.sent);
        EXPECT_EQ(got, row.got);  // an empty expected value means the op gives nothing
        sim.ClearFaults();
        SetTimingScale(kScale);
    }
}

void Silent(Sim& sim, const std::string& command) {
    sim.Fault(modemsim::FaultKind::NoAnswer, command);
}

void CmeError(Sim& sim, const std::string& command, int code) {
    sim.Fault(modemsim::FaultKind::CmeError, command, code);
}

void Malformed(Sim& sim, const std::string& command, const std::string& line) {
    sim.Fault(modemsim::FaultKind::Garbage, command, 0, 1, "\r\n" + line + "\r\n");
}
