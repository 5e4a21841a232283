#include "SimulatedPortSource.h"

#include "ModemSim.h"

namespace {

constexpr modemsim::PortKind kOrder[] = {modemsim::PortKind::Modem, modemsim::PortKind::At,
                                         modemsim::PortKind::Voice};

int KindOf(modemsim::PortKind k) {
    switch (k) {
        case modemsim::PortKind::Modem:
            return PORT_MODEM;
        case modemsim::PortKind::At:
            return PORT_AT;
        case modemsim::PortKind::Voice:
            return PORT_VOICE;
    }
    return 0;
}

}  // namespace

SimulatedPortSource::SimulatedPortSource(std::string profile) : m_profile(std::move(profile)) {}

SimulatedPortSource::~SimulatedPortSource() {
    Stop();
}

bool SimulatedPortSource::KnownProfile(const std::string& profile) {
    return modemsim::ModemCore::knownProfile(profile);
}

bool SimulatedPortSource::Start(PortCallback callback, std::string* error) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (m_sim) return fail("the simulated modem is already running");
    if (!callback) return fail("no receiver for the port reports");
    if (!KnownProfile(m_profile))
        return fail("the simulated modem has no profile \"" + m_profile + "\" (see --help)");
    auto sim = std::make_unique<modemsim::Simulator>(m_profile);
    std::string why;
    if (!sim->start(&why)) return fail("the simulated modem did not start: " + why);
    m_sim = std::move(sim);
    m_callback = std::move(callback);
    m_plugged = true;
    ReportPorts();
    return true;
}

void SimulatedPortSource::Stop() {
    std::unique_ptr<modemsim::Simulator> sim;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sim = std::move(m_sim);
        m_callback = nullptr;
        m_plugged = false;
    }
    if (sim) sim->stop();
}

std::string SimulatedPortSource::Describe() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::string s = "simulated modem (" + m_profile + ")";
    if (m_sim && m_plugged)
        s += ": at " + m_sim->atPath() + ", modem " + m_sim->modemPath() + ", voice " +
             m_sim->voicePath();
    return s;
}

void SimulatedPortSource::Unplug() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sim || !m_plugged) return;
    m_sim->unplug();
    m_plugged = false;
    ReportRemoval();
}

bool SimulatedPortSource::Plug(std::string* error) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sim) {
        if (error) *error = "the simulated modem is not running";
        return false;
    }
    if (m_plugged) return true;
    if (!m_sim->plug(error)) return false;
    m_plugged = true;
    ReportPorts();
    return true;
}

void SimulatedPortSource::ReportPorts() {
    for (modemsim::PortKind k : kOrder) {
        const std::string path = m_sim->path(k);
        m_callback(path.c_str(), KindOf(k));
    }
}

void SimulatedPortSource::ReportRemoval() {
    // As a real modem leaving: every kind is reported gone, whichever port went first.
    for (modemsim::PortKind k : kOrder) m_callback(nullptr, KindOf(k));
}
