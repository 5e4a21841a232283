/*
 * Runs the modem simulator inside the process and turns the coming and going of its ports into
 * calls of the receiver. Start brings the simulator up with a listener attached, then sets the
 * receiver and makes the first report; later changes reach Follow through that listener. m_lock is
 * held for whole operations, while m_reportLock covers only the receiver and the state it was last
 * told.
 */
#include "SimulatedPortSource.h"

#include "ControlSocket.h"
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

// The listener captures this, so the modem must be stopped while the locks and the receiver still
// exist.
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
    // Kept local until everything has succeeded: a failed start leaves m_sim null, and Start can
    // be called again.
    auto sim = std::make_unique<modemsim::Simulator>(m_profile);
    modemsim::Simulator* modem = sim.get();
    // Listening from the start, so a change just after it is not missed; until the receiver is
    // set below, changes are only noted.
    sim->addPortsListener([this, modem] {
        // Takes m_reportLock alone. Unplug waits for this thread while holding m_lock, so taking
        // m_lock here would deadlock.
        std::lock_guard<std::mutex> report(m_reportLock);
        Follow(modem);
    });
    std::string why;
    if (!sim->start(&why)) return fail("the simulated modem did not start: " + why);
    std::unique_ptr<modemsim::ControlSocket> control;
    if (!m_controlPath.empty()) {
        control = std::make_unique<modemsim::ControlSocket>(*sim);
        if (!control->start(m_controlPath, &why)) {
            sim->stop();
            return fail("the simulated modem's control socket: " + why);
        }
    }
    {
        std::lock_guard<std::mutex> report(m_reportLock);
        m_callback = std::move(callback);
        // Follow then sees a difference if the ports exist and reports them once, even when the
        // listener ran earlier without a receiver.
        m_plugged = false;
        Follow(modem);
    }
    m_sim = std::move(sim);
    m_control = std::move(control);
    return true;
}

void SimulatedPortSource::Stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    {
        // Taking the lock waits for a report in progress, and later ones find no receiver. It is
        // released before the modem is stopped, because the modem's thread may need it to finish.
        std::lock_guard<std::mutex> report(m_reportLock);
        m_callback = nullptr;
        m_plugged = false;
    }
    if (!m_sim) return;
    if (m_control) m_control->stop();  // no command reaches the modem while it stops
    // The control socket was built on a reference to the simulator, so it goes first.
    m_control.reset();
    m_sim->stop();  // its ports vanish unreported: the receiver is gone
    m_sim.reset();
}

std::string SimulatedPortSource::Describe() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::string s = "simulated modem (" + m_profile + ")";
    if (m_sim && !m_sim->atPath().empty())
        s += ": at " + m_sim->atPath() + ", modem " + m_sim->modemPath() + ", voice " +
             m_sim->voicePath();
    if (m_control) s += "; control socket " + m_control->path();
    return s;
}

void SimulatedPortSource::Unplug() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The modem's listener reports on its thread while this one waits.
    if (m_sim) m_sim->unplug();
}

bool SimulatedPortSource::Plug(std::string* error) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sim) {
        if (error) *error = "the simulated modem is not running";
        return false;
    }
    return m_sim->plug(error);
}

// The receiver is called with m_reportLock held, so it must not call Stop or anything else here
// that waits for that lock.
void SimulatedPortSource::Follow(modemsim::Simulator* sim) {
    if (!m_callback) return;
    const bool plugged = !sim->atPath().empty();
    // A repeated notification with the same state reports nothing.
    if (plugged == m_plugged) return;
    m_plugged = plugged;
    for (modemsim::PortKind k : kOrder) {
        if (!plugged) {
            // As a real modem leaving: every kind is reported gone, whichever port went first.
            m_callback(nullptr, KindOf(k));
            continue;
        }
        const std::string path = sim->path(k);
        m_callback(path.c_str(), KindOf(k));
    }
}
