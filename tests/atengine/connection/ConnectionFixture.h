// A Connection opened on the simulated modem, and the table runner of the operation tests:
// each row sets the modem up, runs one operation, and compares the command lines the modem
// received, the result code and the typed result printed as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Connection.h"
#include "SimCore.h"
#include "TextConv.h"

// A wide text as the bytes the modem exchanges.
inline std::string N(const CString& s) {
    return CStringToStdString(s);
}

// The simulated modem of one test, on its own thread.
class Sim {
public:
    Sim();
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    std::string At() const;
    std::string Voice() const;
    // Lines received on the AT port since the last Mark, without their CR.
    void Mark();
    std::vector<std::string> Sent() const;
    bool WaitSent(const std::string& prefix, int timeoutMs) const;
    void Fault(modemsim::FaultKind kind, const std::string& command, int value = 0, int count = 1,
               const std::string& bytes = std::string());
    void ClearFaults();
    // Runs f on the simulator's thread and waits for it.
    void Edit(const std::function<void(modemsim::ModemState&)>& f);
    void Core(const std::function<void(modemsim::ModemCore&)>& f);
    modemsim::ModemState Snapshot();
    // Whether the modem's state meets pred within timeoutMs (looked at after each of its events).
    bool WaitFor(const std::function<bool(const modemsim::ModemState&)>& pred, int timeoutMs);
    void Unplug();
    void Plug();

private:
    struct Impl;
    Impl* m;
};

class ConnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Sim sim;
    Connection c;
};

// A row runs on the modem as the table found it; one whose name begins "then " continues from
// the row above instead (a step of a procedure such as a wrong PIN, then the PUK).
struct OpRow {
    const char* name;
    std::function<void(Sim&)> setup;  // may be empty
    std::function<int(Connection&, std::string& got)> op;
    std::vector<std::string> sent;  // exact command lines, in order
    int rc;
    std::string got;  // the typed result as the op printed it
};

void RunRows(Sim& sim, Connection& c, const std::vector<OpRow>& rows);

// A command that is swallowed (time-out), one answered with +CME ERROR, one answered with
// a malformed line carrying the expected prefix ahead of the real answer.
void Silent(Sim& sim, const std::string& command);
void CmeError(Sim& sim, const std::string& command, int code);
void Malformed(Sim& sim, const std::string& command, const std::string& line);
