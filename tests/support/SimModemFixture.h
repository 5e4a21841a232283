// Test support for everything that talks to the simulated modem: a small client on the slave
// side of a port, and a GoogleTest fixture that starts an in-process simulator.
//
//   class MyTest : public SimModemFixture {
//   protected:
//       std::string profile() const override { return "pin"; }
//   };
//   TEST_F(MyTest, AsksForPin) {
//       auto a = at().command("AT+CPIN?");
//       EXPECT_EQ(a.final, "OK");
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModemSim.h"

// Polls pred until it holds or timeoutMs have passed; for state that changes on the
// simulator's thread (each poll is a round trip, never a sleep).
template <class Pred>
bool simWaitUntil(Pred pred, int timeoutMs = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred())
        if (std::chrono::steady_clock::now() > end) return false;
    return true;
}

// One open slave port, in raw mode, read with bounded waits (never a sleep).
class SimModemClient {
public:
    SimModemClient() = default;
    explicit SimModemClient(const std::string& path) { open(path); }
    ~SimModemClient();
    SimModemClient(const SimModemClient&) = delete;
    SimModemClient& operator=(const SimModemClient&) = delete;

    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool write(const std::string& bytes);
    // Every byte that arrives within timeoutMs (stops early once `until` is seen, if given).
    std::string readRaw(int timeoutMs, const std::string& until = {});
    // Count of separate reads that delivered data (to see split answers).
    int chunksSeen() const { return m_chunks; }
    // The next non-empty line (CR and LF both end a line); nullopt on time-out.
    std::optional<std::string> readLine(int timeoutMs = 3000);
    // Waits for the "> " prompt of the SMS exchange.
    bool readPrompt(int timeoutMs = 3000);

    struct Answer {
        std::vector<std::string> lines;  // information lines, unsolicited ones included
        std::string final;               // OK, ERROR, +CME ERROR: n, ..., or empty on time-out
        bool prompt = false;             // the exchange stopped at "> "
        bool ok() const { return final == "OK"; }
        // The first line starting with prefix (unsolicited lines may come between), else the
        // final result.
        std::string first(const std::string& prefix) const {
            for (auto& l : lines)
                if (l.rfind(prefix, 0) == 0) return l;
            return final;
        }
    };
    // Sends "AT..." with CR and reads up to the final result (an echo of the command is
    // dropped). With expectPrompt the answer may also end at "> ".
    Answer command(const std::string& cmd, int timeoutMs = 3000, bool expectPrompt = false);
    // Sends the PDU and Ctrl-Z (or ESC when abort) after a prompt, then reads the answer.
    Answer sendPdu(const std::string& pdu, bool abort = false, int timeoutMs = 3000);
    // Reads lines until one starts with prefix; unsolicited results arrive this way.
    std::optional<std::string> waitLine(const std::string& prefix, int timeoutMs = 3000);

    static bool isFinal(const std::string& line);

private:
    bool fill(int timeoutMs);
    int m_fd = -1;
    std::string m_buf;
    int m_chunks = 0;
};

// A simulator started for each test with profile(); at() is a client on its AT port with
// echo switched off.
class SimModemFixture : public ::testing::Test {
protected:
    virtual std::string profile() const { return "ready"; }
    // Runs before the ports are opened, e.g. to choose switches.
    virtual void configure(modemsim::Simulator&) {}
    void SetUp() override;
    void TearDown() override;

    modemsim::Simulator& sim() { return *m_sim; }
    SimModemClient& at() { return m_at; }
    // Opens a second client, e.g. on the modem or voice port.
    std::unique_ptr<SimModemClient> openPort(modemsim::PortKind kind);

private:
    std::unique_ptr<modemsim::Simulator> m_sim;
    SimModemClient m_at;
};
