// The application started with no source option, over the fake device tree: it waits for the
// modem, takes its ports as they come and leaves alone the ones it lacks and other devices.
// The child inherits the fake tree (UMOCKDEV_DIR) and the preload library from this process.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppChild.h"

namespace {

constexpr auto kBound = std::chrono::seconds(20);

// The console run: the agent's log without the window.
std::vector<std::string> Console(std::vector<std::string> args) {
    args.insert(args.begin(), "--console");
    return args;
}

class App : public AppChild {
public:
    explicit App(const std::vector<std::string>& args) : AppChild(Console(args)) {}
    // Reads until text appears after offset from.
    bool WaitFor(const std::string& text, size_t from = 0) {
        return AppChild::WaitFor(text, kBound, from);
    }
};

class AppDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        m_bed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper (ctest does)";
        ::setenv("QDIAL_CONFIG_DIR", "/nonexistent/qdial-test-config", 1);
    }
    void TearDown() override {
        ::unsetenv("QDIAL_CONFIG_DIR");
        if (m_bed) g_object_unref(m_bed);
    }
    std::string Add(const char* subsystem, const char* name, const std::string& parent,
                    const char* attr, const char* value, const char* prop, const char* pvalue) {
        gchar* p = umockdev_testbed_add_device(m_bed, subsystem, name,
                                               parent.empty() ? nullptr : parent.c_str(), attr,
                                               value, nullptr, prop, pvalue, nullptr);
        std::string s = p ? p : "";
        g_free(p);
        return s;
    }
    std::string Usb(const char* name, const char* vendor) {
        return Add("usb", name, "", "idVendor", vendor, "DEVTYPE", "usb_device");
    }
    std::string Port(const std::string& usb, const char* intf, const char* number,
                     const char* tty) {
        const std::string i = Add("usb", intf, usb, "bInterfaceNumber", number, "DEVTYPE",
                                  "usb_interface");
        const std::string node = std::string("/dev/") + tty;
        gchar* p = umockdev_testbed_add_device(m_bed, "tty", tty, i.c_str(), nullptr, "DEVNAME",
                                               node.c_str(), nullptr);
        std::string s = p ? p : "";
        g_free(p);
        return s;
    }
    UMockdevTestbed* m_bed = nullptr;
};

TEST_F(AppDiscovery, WaitsForAModemItDoesNotFind) {
    Port(Usb("2-1", "0a0b"), "2-1:1.0", "00", "ttyUSB5");  // another maker's adapter
    App app({"--usb", "vendor=0x0f0f,modem=0,at=2,voice=1"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.WaitFor("waiting for the modem to be plugged in")) << app.Output();
    EXPECT_TRUE(app.WaitFor("--simulate")) << app.Output();
    EXPECT_EQ(app.Output().find("ttyUSB5"), std::string::npos) << app.Output();
}

TEST_F(AppDiscovery, TakesTheModemsPortsAndLeavesTheOnesItLacksAlone) {
    // The modem's dial-up and voice ports, but no AT port: the "" reports of the AT port
    // neither start the agent nor count as a port.
    const std::string usb = Usb("1-1", "0f0f");
    Port(usb, "1-1:1.0", "00", "ttyUSB0");
    Port(usb, "1-1:1.1", "01", "ttyUSB1");
    App app({"--usb", "vendor=0x0f0f,modem=0,at=2,voice=1"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.WaitFor("waiting for the modem to be plugged in")) << app.Output();
    // The voice port comes last in each round of reports.
    ASSERT_TRUE(app.WaitFor("[App]: voice port /dev/ttyUSB1\n")) << app.Output();
    const std::string& out = app.Output();
    EXPECT_NE(out.find("[App]: modem (dial-up) port /dev/ttyUSB0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[App]: AT port"), std::string::npos) << out;
    EXPECT_EQ(out.find("SYS_DISC"), std::string::npos) << "the agent was started\n" << out;
}

TEST_F(AppDiscovery, TakesAModemPluggedWhileItWaitsAndLetsItGo) {
    App app({"--usb", "vendor=0x0f0f,modem=0,at=2,voice=1"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.WaitFor("waiting for the modem to be plugged in")) << app.Output();
    const std::string usb = Usb("1-1", "0f0f");
    Port(usb, "1-1:1.0", "00", "ttyUSB0");
    ASSERT_TRUE(app.WaitFor("[App]: modem (dial-up) port /dev/ttyUSB0\n")) << app.Output();
    const size_t modemSeen = app.Output().size();
    // Another maker's adapter comes and goes before the AT port: nothing is removed.
    const std::string other = Port(Usb("2-1", "0a0b"), "2-1:1.0", "00", "ttyUSB5");
    umockdev_testbed_uevent(m_bed, other.c_str(), "remove");
    const std::string at = Port(usb, "1-1:1.2", "02", "ttyUSB2");
    const std::string atLine = "[App]: AT port /dev/ttyUSB2\n";
    ASSERT_TRUE(app.WaitFor(atLine, modemSeen)) << app.Output();
    const std::string& out = app.Output();
    EXPECT_EQ(out.substr(modemSeen, out.find(atLine) - modemSeen).find("removed"),
              std::string::npos)
        << out;
    EXPECT_TRUE(app.WaitFor("SYS_DISC")) << "the agent opens the port\n" << app.Output();
    umockdev_testbed_uevent(m_bed, at.c_str(), "remove");
    EXPECT_TRUE(app.WaitFor("[App]: AT port /dev/ttyUSB2 removed")) << app.Output();
}

TEST_F(AppDiscovery, StartsOnTheAtPortOfAModemPresentAtStartAndCarriesOnWithoutUdisks2) {
    const std::string usb = Usb("1-1", "0f0f");
    Port(usb, "1-1:1.2", "02", "ttyUSB2");
    // Its CD-ROM, which nobody can eject: the system bus is nowhere.
    umockdev_testbed_set_attribute(m_bed, usb.c_str(), "idProduct", "7a01");
    gchar* cd = umockdev_testbed_add_device(m_bed, "block", "sr1", usb.c_str(), nullptr,
                                            "DEVNAME", "/dev/sr1", "DEVTYPE", "disk",
                                            "ID_CDROM", "1", nullptr);
    g_free(cd);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qdial-system-bus", 1);
    App app({"--usb", "vendor=0x0f0f,product=0x7a01,modem=0,at=2,voice=1"});
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.WaitFor("[App]: AT port /dev/ttyUSB2\n")) << app.Output();
    EXPECT_TRUE(app.WaitFor("SYS_DISC")) << "the agent opens the port\n" << app.Output();
    EXPECT_EQ(app.Output().find("waiting for the modem"), std::string::npos) << app.Output();
    // After the eject's delay: said once, and the run goes on.
    EXPECT_TRUE(app.WaitFor("no udisks2 on the bus")) << app.Output();
}

}  // namespace
