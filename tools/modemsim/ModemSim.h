// The simulated modem as tests and the executable use it: three pseudo-terminal ports
// (AT, modem, voice) served by one event-loop thread, a control interface, a transcript.
//
//   modemsim::Simulator sim("pin");
//   sim.start();
//   open(sim.atPath()) ... write "AT+CPIN?\r" ... read "+CPIN: SIM PIN"
//   sim.control("ring +15550123");         // the same commands as the control socket
//   sim.modify([](modemsim::ModemState& s) { s.sw.lowerHex = true; });
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimCore.h"
#include "SimPdu.h"
#include "SimState.h"
#include "SimStk.h"

namespace modemsim {

class Simulator {
public:
    explicit Simulator(std::string profile = "ready");
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the ports and starts the loop thread.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return m_thread.joinable(); }

    // Slave paths; empty while unplugged.
    std::string path(PortKind kind) const;
    std::string atPath() const { return path(PortKind::At); }
    std::string modemPath() const { return path(PortKind::Modem); }
    std::string voicePath() const { return path(PortKind::Voice); }
    // Whether the modem has seen the port opened by the application (closes are noticed a
    // moment after they happen).
    bool portOpen(PortKind kind);
    // Told each time the ports vanish or appear after start(): unplug() and plug(), the control
    // commands "unplug" and "plug", the mid-answer unplug fault, and stop(). A listener runs on
    // the loop thread once path() and the links show the change; it may read path() and use
    // the controls (they run directly there), and must not wait for a thread that may itself
    // be waiting on the simulator. Listeners may be added before start().
    using PortsListener = std::function<void()>;
    int addPortsListener(PortsListener fn);
    // When it returns the listener is not running and is not called again.
    void removePortsListener(int id);

    // Keeps the symlinks "at", "modem" and "voice" in dir pointing at the current ports,
    // creating dir and its parents when missing. False, with the reason, when the directory or
    // the links cannot be made.
    bool setLinkDir(const std::string& dir, std::string* error = nullptr);

    // Runs fn on the loop thread and waits for it (directly when called from there).
    void call(const std::function<void(ModemCore&)>& fn);
    ModemState state();
    void modify(const std::function<void(ModemState&)>& fn);
    // Waits until pred holds for the modem's state, looked at on the loop thread after every
    // turn of its loop (a command, a timer, a control): no polling. Answers whether it held
    // within the bound.
    bool waitState(const std::function<bool(const ModemState&)>& pred, int timeoutMs);

    // The control commands, also offered on the control socket; answers "OK[ data]" or
    // "ERROR reason", with data lines before a final "OK" for listings.
    std::string control(const std::string& line);

    // Typed forms of the common controls.
    void setProfile(const std::string& name);
    void injectUrc(const std::string& line);
    bool deliverSms(const std::string& sender, const std::string& textUtf8, int dcs = kDcs7bit,
                    const std::string& mem = "", std::string* error = nullptr);
    int ring(const std::string& number, int type = -1);
    bool remoteHangup(int id = 0);
    bool remoteAnswer(int id = 0);
    void setSignal(int rssi, int ber = 99);
    void setRegistration(int stat);
    void addFault(const Fault& f);
    void clearFaults();
    void unplug();
    bool plug(std::string* error = nullptr);
    void setReading(bool on);

    std::vector<TranscriptEntry> transcript() const { return m_transcript.entries(); }
    size_t transcriptSize() const { return m_transcript.size(); }
    void clearTranscript() { m_transcript.clear(); }
    // Waits until a command starting with prefix arrived (index from on).
    bool waitForCommand(const std::string& prefix, int timeoutMs = 5000, size_t from = 0) const {
        return m_transcript.waitFor(prefix, timeoutMs, from);
    }

private:
    void refreshPaths();
    void publishPaths();
    std::string controlLocked(ModemCore& core, const std::string& line);
    void notifyPorts();
    void checkWaiters();

    struct StateWaiter {
        const std::function<bool(const ModemState&)>* pred;
        bool met = false;
    };
    std::mutex m_waitLock;
    std::condition_variable m_waitCv;
    std::vector<StateWaiter*> m_waiters;  // guarded by m_waitLock

    std::string m_profile;
    std::unique_ptr<EventLoop> m_loop;
    std::unique_ptr<ModemCore> m_core;
    Transcript m_transcript;
    std::thread m_thread;
    mutable std::mutex m_pathLock;
    std::string m_paths[3];
    std::string m_linkDir;
    std::string m_linkError;  // why the last links could not be made
    bool m_linkQuiet = false;
    std::mutex m_listenLock;
    std::vector<std::pair<int, PortsListener>> m_listeners;
    int m_nextListener = 0;
};

// The switch names of the control command "switch <name> <value>".
bool setSwitch(Switches& sw, const std::string& name, const std::string& value);

}  // namespace modemsim
