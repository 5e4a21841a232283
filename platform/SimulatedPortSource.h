// The simulated modem as a port source: the modem runs inside the process on three
// pseudo-terminals, and pulling it out or plugging it back is reported like a real modem's.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "PortSource.h"

namespace modemsim {
class ControlSocket;
class Simulator;
}

class SimulatedPortSource : public PortSource {
public:
    explicit SimulatedPortSource(std::string profile = "ready");
    ~SimulatedPortSource() override;

    // With a path, Start also opens the modem's control socket there (the line protocol of the
    // modemsim executable), so the modem can be driven while the application runs.
    void SetControlPath(std::string path) { m_controlPath = std::move(path); }

    // Starts the modem with its profile and reports its modem, AT and voice ports.
    bool Start(PortCallback callback, std::string* error) override;
    // Stops the modem; its ports vanish without a report.
    void Stop() override;
    std::string Describe() const override;

    // Pulls the modem out: the ports vanish and each kind is reported with a null path before
    // it returns.
    void Unplug();
    // Plugs it back in: new ports, each reported with its path before it returns. False when it
    // is not running or the ports cannot be made.
    bool Plug(std::string* error = nullptr);

    // The running modem, for its controls (null before Start and after Stop). Whatever makes
    // its ports vanish or appear (its plug and unplug, its control commands, the unplug fault)
    // is reported as Unplug and Plug report it, from the modem's own thread.
    modemsim::Simulator* Modem() const { return m_sim.get(); }

    // Whether the simulated modem knows the profile.
    static bool KnownProfile(const std::string& profile);

private:
    // Reports the modem's ports when they differ from the last report; m_reportLock held.
    void Follow(modemsim::Simulator* sim);

    const std::string m_profile;
    std::string m_controlPath;
    std::unique_ptr<modemsim::ControlSocket> m_control;
    mutable std::mutex m_lock;  // orders Start, Stop, Unplug and Plug
    // Guards the receiver and what it was last told. Reports run under it, on the modem's thread
    // or in Start, never while waiting for the modem.
    std::mutex m_reportLock;
    std::unique_ptr<modemsim::Simulator> m_sim;
    PortCallback m_callback;
    bool m_plugged = false;
};
