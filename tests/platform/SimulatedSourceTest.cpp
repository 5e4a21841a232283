// The simulated modem as a port source: its three ports, unplugging and plugging it again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ModemSim.h"
#include "SimulatedPortSource.h"

namespace {

// One call of the port callback, kept for later checks. A null path marks a removal: gone is then
// true and the path empty.
struct Report {
    int kind;
    bool gone;
    std::string path;
};

// Collects port reports from whichever thread delivers them. The callback holds a pointer to this
// object, so the tests declare it before the source and it is destroyed after it.
class Reports {
public:
    PortCallback Callback() {
        return [this](const char* path, int kind) {
            std::lock_guard<std::mutex> g(m_lock);
            // The path is copied because the pointer is not known to stay valid after the call,
            // and a string must not be built from null.
            m_list.push_back({kind, path == nullptr, path ? path : ""});
            m_cv.notify_all();
        };
    }
    // Waits until n reports have arrived (those from the modem's own thread).
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cv.wait_for(g, std::chrono::seconds(10), [&] { return m_list.size() >= n; });
    }
    std::vector<Report> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        // Takes the list and empties it under one lock, so no report is lost or seen twice and
        // each call returns just what came since the last one.
        return std::exchange(m_list, {});
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Report> m_list;
};

// False also when the path does not exist, so a port that has vanished fails this check.
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

void ExpectPorts(const std::vector<Report>& r) {
    // The size is asserted because the code below indexes the list. The assertion leaves only this
    // helper: the test is marked failed, but its caller carries on.
    ASSERT_EQ(r.size(), 3u);
    const int kinds[] = {PORT_MODEM, PORT_AT, PORT_VOICE};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].kind, kinds[i]);
        EXPECT_FALSE(r[i].gone);
        EXPECT_TRUE(IsCharDevice(r[i].path)) << r[i].path;
    }
    EXPECT_NE(r[0].path, r[1].path);
    EXPECT_NE(r[1].path, r[2].path);
}

// Removals come in the same order as arrivals: modem, AT, voice.
void ExpectGone(const std::vector<Report>& r) {
    ASSERT_EQ(r.size(), 3u);
    const int kinds[] = {PORT_MODEM, PORT_AT, PORT_VOICE};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].kind, kinds[i]);
        EXPECT_TRUE(r[i].gone);
    }
}

TEST(SimulatedPortSource, ReportsThreePortsAndFollowsUnplugAndPlug) {
    Reports reports;
    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(reports.Callback(), &error)) << error;
    // Taken without waiting: the three reports must have arrived by the time Start returns. The
    // same holds for Unplug and Plug below.
    const std::vector<Report> first = reports.Take();
    ExpectPorts(first);
    ASSERT_NE(source.Modem(), nullptr);
    EXPECT_EQ(first[1].path, source.Modem()->atPath());
    EXPECT_NE(source.Describe().find(first[1].path), std::string::npos);

    source.Unplug();
    const std::vector<Report> gone = reports.Take();
    ASSERT_EQ(gone.size(), 3u);
    for (const Report& r : gone) EXPECT_TRUE(r.gone);
    EXPECT_EQ(gone[0].kind, PORT_MODEM);
    EXPECT_EQ(gone[1].kind, PORT_AT);
    EXPECT_EQ(gone[2].kind, PORT_VOICE);
    // The old path itself cannot be checked: another process may already have been given the
    // same pseudo-terminal number.
    EXPECT_TRUE(source.Modem()->atPath().empty()) << "the AT port vanished";
    source.Unplug();
    EXPECT_TRUE(reports.Take().empty()) << "an unplugged modem is not reported again";

    ASSERT_TRUE(source.Plug(&error)) << error;
    ExpectPorts(reports.Take());
    // Plugging in a modem that is already there counts as success, just without reports.
    EXPECT_TRUE(source.Plug(&error));
    EXPECT_TRUE(reports.Take().empty()) << "a plugged modem is not reported again";

    source.Stop();
    EXPECT_TRUE(reports.Take().empty()) << "stopping reports nothing";
    // Stop gives up the modem, so pointers obtained from Modem() must not be used after it, and
    // there is nothing left for Plug to bring back.
    EXPECT_EQ(source.Modem(), nullptr);
    EXPECT_FALSE(source.Plug(&error));
}

TEST(SimulatedPortSource, ReportsWhateverUnplugsOrPlugsTheModem) {
    Reports reports;
    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(reports.Callback(), &error)) << error;
    ExpectPorts(reports.Take());
    // One reference serves the whole test, across several unplugs and plugs, up to the Stop at the
    // end.
    modemsim::Simulator& modem = *source.Modem();

    // Through the modem's control interface, as a test or the control socket does it.
    EXPECT_EQ(modem.control("unplug"), "OK");
    ExpectGone(reports.Take());
    EXPECT_EQ(modem.control("plug"), "OK");
    ExpectPorts(reports.Take());

    // The modem vanishes in the middle of an answer, on its own thread.
    {
        int fd = ::open(modem.atPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // The fault is tied to one command and has to be in place before that command is written,
        // or the modem would answer it in full.
        modemsim::Fault unplug;
        unplug.kind = modemsim::FaultKind::UnplugMidAnswer;
        unplug.command = "AT+CSQ";
        modem.addFault(unplug);
        // Six letters and the carriage return that ends the command line make 7 bytes.
        ASSERT_EQ(::write(fd, "AT+CSQ\r", 7), 7);
        // These removals come from the modem's own thread some time after the write, so here the
        // test has to wait before taking them.
        ASSERT_TRUE(reports.WaitFor(3));
        ::close(fd);
    }
    ExpectGone(reports.Take());

    // The source's own Unplug and Plug still report once each.
    source.Unplug();
    EXPECT_TRUE(reports.Take().empty()) << "already gone";
    ASSERT_TRUE(source.Plug(&error)) << error;
    ExpectPorts(reports.Take());
    source.Unplug();
    ExpectGone(reports.Take());
    ASSERT_TRUE(source.Plug(&error)) << error;
    ExpectPorts(reports.Take());
    source.Stop();
    EXPECT_TRUE(reports.Take().empty()) << "stopping reports nothing";
}

TEST(SimulatedPortSource, RefusesWhatItCannotRun) {
    Reports reports;
    std::string error;
    // The constructor takes any name; an unknown profile is refused only at Start, with the name
    // in the error.
    SimulatedPortSource unknown("no-such-profile");
    EXPECT_FALSE(unknown.Start(reports.Callback(), &error));
    EXPECT_NE(error.find("no-such-profile"), std::string::npos) << error;
    SimulatedPortSource source("pin");
    // A start refused for lack of a callback leaves the source usable, as the next line starts the
    // same object.
    EXPECT_FALSE(source.Start(nullptr, &error));
    ASSERT_TRUE(source.Start(reports.Callback(), &error)) << error;
    EXPECT_FALSE(source.Start(reports.Callback(), &error)) << "already running";
    // Three reports from two calls: the refused second Start added none.
    EXPECT_EQ(reports.Take().size(), 3u);
    EXPECT_TRUE(SimulatedPortSource::KnownProfile("ready"));
}

}  // namespace
