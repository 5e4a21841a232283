// The simulated modem as a port source: the modem runs inside the process on three
// pseudo-terminals, and pulling it out or plugging it back is reported like a real modem's.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "PortSource.h"

namespace modemsim {
class Simulator;
}

class SimulatedPortSource : public PortSource {
public:
    explicit SimulatedPortSource(std::string profile = "ready");
    ~SimulatedPortSource() override;

    // Starts the modem with its profile and reports its modem, AT and voice ports.
    bool Start(PortCallback callback, std::string* error) override;
    // Stops the modem; its ports vanish without a report.
    void Stop() override;
    std::string Describe() const override;

    // Pulls the modem out: the ports vanish and each kind is reported with a null path.
    void Unplug();
    // Plugs it back in: new ports, each reported with its path. False when it is not running or
    // the ports cannot be made.
    bool Plug(std::string* error = nullptr);

    // The running modem, for its controls (null before Start and after Stop). Plugging through
    // it directly goes unreported: use Unplug and Plug.
    modemsim::Simulator* Modem() const { return m_sim.get(); }

    // Whether the simulated modem knows the profile.
    static bool KnownProfile(const std::string& profile);

private:
    void ReportPorts();    // m_lock held
    void ReportRemoval();  // m_lock held

    const std::string m_profile;
    mutable std::mutex m_lock;  // orders Start, Stop, Unplug, Plug and their reports
    std::unique_ptr<modemsim::Simulator> m_sim;
    PortCallback m_callback;
    bool m_plugged = false;
};
