// The USB modem search against a fake device tree: real libudev code over sysfs and uevents
// made by umockdev (the test runs with its preload library, see CMakeLists.txt).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UdevPortSource.h"
#include "devMgr.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 10s;

struct Report {
    std::string path;  // "(null)" for a removal
    int kind;
    friend bool operator==(const Report&, const Report&) = default;
};
std::ostream& operator<<(std::ostream& o, const Report& r) {
    return o << "{" << r.path << ", " << r.kind << "}";
}
using Reports = std::vector<Report>;

// Collects the reports of the discovery thread.
class Recorder {
public:
    PortCallback Callback() {
        return [this](const char* path, int kind) {
            std::lock_guard<std::mutex> g(m_lock);
            m_reports.push_back({path ? path : "(null)", kind});
            m_changed.notify_all();
        };
    }
    // Waits until there are n reports in all.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_changed.wait_for(lk, kBound, [&] { return m_reports.size() >= n; });
    }
    Reports All() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_reports;
    }
    // The reports from index from on.
    Reports Since(size_t from) {
        std::lock_guard<std::mutex> g(m_lock);
        return Reports(m_reports.begin() + std::min(from, m_reports.size()), m_reports.end());
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    Reports m_reports;
};

Reports Triple(const std::string& modem, const std::string& at, const std::string& voice) {
    return {{modem, PORT_MODEM}, {at, PORT_AT}, {voice, PORT_VOICE}};
}
Reports Gone() { return Triple("(null)", "(null)", "(null)"); }
Reports Join(std::initializer_list<Reports> parts) {
    Reports all;
    for (const Reports& r : parts) all.insert(all.end(), r.begin(), r.end());
    return all;
}
Reports Times(const Reports& r, int n) {
    Reports all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), r.begin(), r.end());
    return all;
}

constexpr int kVendor = 0x0f0f;  // no real device in the fake tree has it
constexpr int kProduct = 0x7a01;

_searchCritical Criteria() {
    _searchCritical c;
    c.vendorID = kVendor;
    c.productID = kProduct;
    c.modemInterfaceNumber = 0;
    c.rs232InterfaceNumber = 2;
    c.voiceInterfaceNumber = 1;
    return c;
}

// Records each eject try; answers as told.
class FakeEjector : public VolumeEjector {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> tries;
        bool hold = false;  // a try waits while set
    };
    explicit FakeEjector(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
    EjectResult Eject(const std::string& devnode) override {
        std::unique_lock<std::mutex> lk(m_s->lock);
        m_s->tries.push_back(devnode);
        m_s->changed.notify_all();
        m_s->changed.wait(lk, [&] { return !m_s->hold; });
        return EjectResult::Ejected;
    }

private:
    std::shared_ptr<Shared> m_s;
};

class UdevSource : public ::testing::Test {
protected:
    void SetUp() override {
        m_bed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper (ctest does)";
        m_ejects = std::make_shared<FakeEjector::Shared>();
    }
    void TearDown() override {
        if (m_source) m_source->Stop();
        if (m_bed) g_object_unref(m_bed);
    }

    std::string Add(const char* subsystem, const std::string& name, const std::string& parent,
                    std::vector<std::pair<const char*, std::string>> attributes,
                    std::vector<std::pair<const char*, std::string>> properties) {
        std::vector<gchar*> a, p;
        for (auto& [k, v] : attributes) a.push_back(const_cast<gchar*>(k)), a.push_back(v.data());
        for (auto& [k, v] : properties) p.push_back(const_cast<gchar*>(k)), p.push_back(v.data());
        a.push_back(nullptr);
        p.push_back(nullptr);
        gchar* path = umockdev_testbed_add_devicev(m_bed, subsystem, name.c_str(),
                                                   parent.empty() ? nullptr : parent.c_str(),
                                                   a.data(), p.data());
        std::string s = path ? path : "";
        g_free(path);
        return s;
    }
    std::string UsbDevice(const std::string& name, int vendor, int product) {
        char v[8], p[8];
        std::snprintf(v, sizeof v, "%04x", vendor);
        std::snprintf(p, sizeof p, "%04x", product);
        return Add("usb", name, "", {{"idVendor", v}, {"idProduct", p}},
                   {{"DEVTYPE", "usb_device"}});
    }
    std::string Interface(const std::string& usb, const std::string& name, int number) {
        char n[4];
        std::snprintf(n, sizeof n, "%02x", number);
        return Add("usb", name, usb, {{"bInterfaceNumber", n}}, {{"DEVTYPE", "usb_interface"}});
    }
    // A ttyUSB port (interface, usb-serial device, tty) or a ttyACM one (interface, tty).
    std::string Tty(const std::string& intf, const std::string& name, bool usbSerial = true,
                    const std::string& devnode = {}) {
        std::string parent = intf;
        if (usbSerial) parent = Add("usb-serial", name, intf, {}, {});
        return Add("tty", name, parent, {}, {{"DEVNAME", devnode.empty() ? "/dev/" + name : devnode}});
    }
    std::string Disk(const std::string& intf, const std::string& name, bool cdrom) {
        std::vector<std::pair<const char*, std::string>> props{{"DEVNAME", "/dev/" + name},
                                                               {"DEVTYPE", "disk"}};
        if (cdrom) props.push_back({"ID_CDROM", "1"});
        return Add("block", name, intf, {}, props);
    }
    // A modem with ttyUSB ports on the interfaces 0, 1 and 2 (AT on 2, voice on 1).
    std::vector<std::string> UsbModem(const std::string& usbName = "1-1") {
        const std::string usb = UsbDevice(usbName, kVendor, kProduct);
        std::vector<std::string> ttys;
        for (int i = 0; i < 3; ++i)
            ttys.push_back(Tty(Interface(usb, usbName + ":1." + std::to_string(i), i),
                               "ttyUSB" + std::to_string(i)));
        return ttys;
    }
    // Adding a device sends its "add" event; removing one is the event and then the files.
    void Unplug(const std::string& syspath) {
        umockdev_testbed_uevent(m_bed, syspath.c_str(), "remove");
        umockdev_testbed_remove_device(m_bed, syspath.c_str());
    }

    bool Start(std::chrono::milliseconds ejectDelay = 1ms) {
        UdevPortSource::Options o;
        o.ejectDelay = ejectDelay;
        o.ejectTries = 3;
        o.ejector = std::make_unique<FakeEjector>(m_ejects);
        m_source = std::make_unique<UdevPortSource>(Criteria(), std::move(o));
        std::string error;
        const bool ok = m_source->Start(m_reports.Callback(), &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    bool WaitEjectTries(size_t n) {
        std::unique_lock<std::mutex> lk(m_ejects->lock);
        return m_ejects->changed.wait_for(lk, kBound, [&] { return m_ejects->tries.size() >= n; });
    }
    std::vector<std::string> EjectTries() {
        std::lock_guard<std::mutex> g(m_ejects->lock);
        return m_ejects->tries;
    }

    UMockdevTestbed* m_bed = nullptr;
    Recorder m_reports;
    std::shared_ptr<FakeEjector::Shared> m_ejects;
    std::unique_ptr<UdevPortSource> m_source;
};

TEST_F(UdevSource, AModemPresentAtStartIsReportedBeforeStartReturns) {
    UsbModem();
    ASSERT_TRUE(Start());
    // Each of its three ports reports the three kinds, as if they had appeared one by one.
    EXPECT_EQ(m_reports.All(), Times(Triple("/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB1"), 3));
}

TEST_F(UdevSource, PortsAppearingOneByOneReportWhatIsThereAndARemovalReportsNullForAll) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_reports.All().empty());
    // The ttyACM layout: the tty sits right below the interface. No voice interface at all.
    const std::string usb = UsbDevice("2-3", kVendor, kProduct);
    Tty(Interface(usb, "2-3:1.0", 0), "ttyACM0", false);
    ASSERT_TRUE(m_reports.WaitFor(3));
    const std::string acm2 = Tty(Interface(usb, "2-3:1.2", 2), "ttyACM2", false);
    ASSERT_TRUE(m_reports.WaitFor(6));
    Unplug(acm2);
    ASSERT_TRUE(m_reports.WaitFor(9));
    EXPECT_EQ(m_reports.All(),
              Join({Triple("/dev/ttyACM0", "", ""), Triple("/dev/ttyACM0", "/dev/ttyACM2", ""),
                    Gone()}));
}

TEST_F(UdevSource, OtherSerialDevicesComeAndGoUnreported) {
    ASSERT_TRUE(Start());
    // A USB-serial adapter of another maker, a built-in serial port, a device of the modem's
    // vendor that is no tty.
    const std::string other = UsbDevice("3-1", 0x0a0b, 0x0001);
    const std::string adapter = Tty(Interface(other, "3-1:1.0", 0), "ttyUSB7");
    const std::string builtin = Add("tty", "ttyS0", "", {}, {{"DEVNAME", "/dev/ttyS0"}});
    Unplug(adapter);
    Unplug(builtin);
    // Events are handled in order: by the modem's reports the others have been seen.
    const std::vector<std::string> modem = UsbModem();
    ASSERT_TRUE(m_reports.WaitFor(9));
    EXPECT_EQ(m_reports.All(), Join({Triple("/dev/ttyUSB0", "", ""),
                                     Triple("/dev/ttyUSB0", "", "/dev/ttyUSB1"),
                                     Triple("/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB1")}));
    // Unplugging an adapter while the modem stays reports nothing either.
    Unplug(Tty(Interface(UsbDevice("3-2", 0x0a0b, 1), "3-2:1.0", 0), "ttyUSB8"));
    Unplug(modem[0]);
    ASSERT_TRUE(m_reports.WaitFor(12));
    EXPECT_EQ(m_reports.Since(9), Gone());
}

TEST_F(UdevSource, ARescanReportsThePresentPortsAndTheRemovalOfThoseThatWentUnseen) {
    const std::vector<std::string> modem = UsbModem();
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_reports.All().size(), 9u);
    // Gone while nobody listened (no event): the re-scan finds it missing.
    umockdev_testbed_remove_device(m_bed, modem[1].c_str());
    m_source->Rescan();
    ASSERT_TRUE(m_reports.WaitFor(9 + 3 + 6));
    Reports want = Gone();
    const Reports two = Times(Triple("/dev/ttyUSB0", "/dev/ttyUSB2", ""), 2);
    want.insert(want.end(), two.begin(), two.end());
    EXPECT_EQ(m_reports.Since(9), want);
}

TEST_F(UdevSource, TheModemsCdIsEjectedAfterTheDelayItsFlashStorageAndOtherDisksAreNot) {
    const std::string usb = UsbDevice("1-1", kVendor, kProduct);
    const std::string storage = Interface(usb, "1-1:1.3", 3);
    const std::string cd = Disk(storage, "sr1", true);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitEjectTries(1));
    EXPECT_EQ(EjectTries(), std::vector<std::string>{"/dev/sr1"});

    // The modem's flash storage, a CD of another product of the vendor, a CD of another maker,
    // a CD on no USB device; then the modem's CD again (a new medium). Only the last is ejected.
    Disk(storage, "sdb", false);
    Disk("", "sr0", true);
    Disk(Interface(UsbDevice("4-1", kVendor, 0x7a02), "4-1:1.0", 0), "sr2", true);
    Disk(Interface(UsbDevice("4-2", 0x0a0b, kProduct), "4-2:1.0", 0), "sr3", true);
    Unplug(cd);
    Disk(storage, "sr4", true);
    ASSERT_TRUE(WaitEjectTries(2));
    EXPECT_EQ(EjectTries(), (std::vector<std::string>{"/dev/sr1", "/dev/sr4"}));
}

TEST_F(UdevSource, PortsAreReportedWhileAnEjectIsStillRunning) {
    {
        std::lock_guard<std::mutex> g(m_ejects->lock);
        m_ejects->hold = true;
    }
    const std::string usb = UsbDevice("1-1", kVendor, kProduct);
    Disk(Interface(usb, "1-1:1.3", 3), "sr1", true);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitEjectTries(1));  // and it hangs there
    Tty(Interface(usb, "1-1:1.2", 2), "ttyUSB2");
    ASSERT_TRUE(m_reports.WaitFor(3));
    EXPECT_EQ(m_reports.All(), Triple("", "/dev/ttyUSB2", ""));
    {
        std::lock_guard<std::mutex> g(m_ejects->lock);
        m_ejects->hold = false;
    }
    m_ejects->changed.notify_all();
}

TEST_F(UdevSource, ACdRemovedBeforeItsDelayIsNotTried) {
    const std::string usb = UsbDevice("1-1", kVendor, kProduct);
    const std::string storage = Interface(usb, "1-1:1.3", 3);
    ASSERT_TRUE(Start(std::chrono::milliseconds(1000)));  // ample time for the removal
    Unplug(Disk(storage, "sr1", true));
    // Queued after sr1 with the same delay: once it is tried, sr1 would have been too.
    Disk(storage, "sr5", true);
    ASSERT_TRUE(WaitEjectTries(1));
    EXPECT_EQ(EjectTries(), std::vector<std::string>{"/dev/sr5"});
}

TEST_F(UdevSource, ARescanQueuesAKnownCdAgainOnlyWhileItHoldsAMedium) {
    const std::string usb = UsbDevice("1-1", kVendor, kProduct);
    const std::string storage = Interface(usb, "1-1:1.3", 3);
    const std::string cd = Disk(storage, "sr1", true);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitEjectTries(1));
    m_source->Rescan();  // ejected, no medium left: not queued
    // Queued after the re-scan: once it is tried, a queued sr1 would have been too.
    Disk(storage, "sr2", true);
    ASSERT_TRUE(WaitEjectTries(2));
    umockdev_testbed_set_property(m_bed, cd.c_str(), "ID_CDROM_MEDIA", "1");
    m_source->Rescan();
    ASSERT_TRUE(WaitEjectTries(3));
    EXPECT_EQ(EjectTries(), (std::vector<std::string>{"/dev/sr1", "/dev/sr2", "/dev/sr1"}));
}

TEST_F(UdevSource, ASecondRegistrationReScansOnTheRunningSearchInsteadOfStackingOne) {
    UsbModem();
    Recorder first, second;
    ASSERT_TRUE(devMgr::registerCDROMChangeNotificationWithCritical(Criteria(), first.Callback()));
    EXPECT_EQ(first.All().size(), 9u);
    // Other numbers (AT on 0, no such voice interface) and another receiver.
    _searchCritical c = Criteria();
    c.rs232InterfaceNumber = 0;
    c.voiceInterfaceNumber = 5;
    ASSERT_TRUE(devMgr::registerCDROMChangeNotificationWithCritical(c, second.Callback()));
    ASSERT_TRUE(second.WaitFor(9));
    EXPECT_EQ(second.All(), Times(Triple("/dev/ttyUSB0", "/dev/ttyUSB0", ""), 3));
    EXPECT_TRUE(devMgr::ScanAllDevice(nullptr));
    ASSERT_TRUE(second.WaitFor(18));
    EXPECT_TRUE(devMgr::getDeviceAttributes().empty());
    devMgr::unRegister();
    const size_t seen = second.All().size();
    const size_t seenFirst = first.All().size();
    devMgr::unRegister();  // twice is harmless
    EXPECT_EQ(second.All().size(), seen) << "nothing after unRegister";
    EXPECT_EQ(first.All().size(), seenFirst);
    EXPECT_EQ(seenFirst, 9u) << "the first receiver was replaced";
}

}  // namespace
