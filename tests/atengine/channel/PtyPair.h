// A pseudo-terminal pair: the port under test opens the slave path, the test drives the master.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct PtyPair {
    int master = -1;
    std::string slavePath;

    PtyPair();
    ~PtyPair();
    void CloseMaster();
    void Send(const std::string& bytes);  // to the port under test
    // Reads what the port wrote until `until` appears (or the bound passes); answers all of it.
    std::string ReadUntil(const std::string& until, int boundMs = 5000);
};

// A tiny modem on the master side: every command line (ending in CR) goes to the script, whose
// answer is sent back. Used for transport tests; the full modem lives in the simulator.
class ScriptModem {
public:
    typedef std::function<std::string(const std::string& command)> Script;
    ScriptModem(PtyPair& pty, Script script);
    ~ScriptModem();
    std::string Received();  // everything the port wrote so far

private:
    void Run();
    PtyPair& m_pty;
    Script m_script;
    std::thread m_thread;
    int m_wake[2];
    std::mutex m_lock;
    std::string m_received;
};

// What the test side sees happen: bytes the script modem received, a line of the log. Waits
// look again at each of them.
void NotifyTestEvent();

// Waits for pred, looked at after each test-side event, with a generous bound; answers whether
// it became true.
bool WaitFor(const std::function<bool()>& pred, int boundMs = 10000);

// For state of the code under test that tells nobody when it changes (the reader thread ending
// on its own, a late answer seen): looked at every millisecond.
template <class Pred>
bool PollFor(Pred pred, int boundMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
