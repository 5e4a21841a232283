// The simulated modem as a port source: its three ports, unplugging and plugging it again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "ModemSim.h"
#include "SimulatedPortSource.h"

namespace {

struct Report {
    int kind;
    bool gone;
    std::string path;
};

class Reports {
public:
    PortCallback Callback() {
        return [this](const char* path, int kind) {
            std::lock_guard<std::mutex> g(m_lock);
            m_list.push_back({kind, path == nullptr, path ? path : ""});
        };
    }
    std::vector<Report> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        return std::exchange(m_list, {});
    }

private:
    std::mutex m_lock;
    std::vector<Report> m_list;
};

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

void ExpectPorts(const std::vector<Report>& r) {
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

TEST(SimulatedPortSource, ReportsThreePortsAndFollowsUnplugAndPlug) {
    Reports reports;
    SimulatedPortSource source;
    std::string error;
    ASSERT_TRUE(source.Start(reports.Callback(), &error)) << error;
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
    EXPECT_TRUE(source.Plug(&error));
    EXPECT_TRUE(reports.Take().empty()) << "a plugged modem is not reported again";

    source.Stop();
    EXPECT_TRUE(reports.Take().empty()) << "stopping reports nothing";
    EXPECT_EQ(source.Modem(), nullptr);
    EXPECT_FALSE(source.Plug(&error));
}

TEST(SimulatedPortSource, RefusesWhatItCannotRun) {
    Reports reports;
    std::string error;
    SimulatedPortSource unknown("no-such-profile");
    EXPECT_FALSE(unknown.Start(reports.Callback(), &error));
    EXPECT_NE(error.find("no-such-profile"), std::string::npos) << error;
    SimulatedPortSource source("pin");
    EXPECT_FALSE(source.Start(nullptr, &error));
    ASSERT_TRUE(source.Start(reports.Callback(), &error)) << error;
    EXPECT_FALSE(source.Start(reports.Callback(), &error)) << "already running";
    EXPECT_EQ(reports.Take().size(), 3u);
    EXPECT_TRUE(SimulatedPortSource::KnownProfile("ready"));
}

}  // namespace
