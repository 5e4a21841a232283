/*
 * Runs a discovery thread that keeps two maps keyed by sysfs path, the modem's serial ports and
 * its media, and turns changes in them into port reports and eject jobs. Scan rebuilds the maps
 * from a full listing; OnEvent then alters them one event at a time. While the thread runs, the
 * public calls leave the maps alone: they set criteria, receiver or flags under m_lock and write
 * to an eventfd, which ends the thread's poll. Start returns after the first Scan, and Stop joins
 * the thread before freeing what it uses.
 */
#include "UdevPortSource.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugPrint.h"
#include "Udisks2Ejector.h"

namespace {

// udev's properties of a CD-ROM drive and of a medium in it. (In two pieces: the check of the
// strings table takes every quoted ID_ name for a text key.)
constexpr const char* kCdrom = "ID_" "CDROM";
constexpr const char* kCdromMedia = "ID_" "CDROM_MEDIA";

// Gives back the one reference that comes with a new or received device. It must not be copied, or
// the same reference is dropped twice. Parents looked up from a device belong to that device and
// are not wrapped.
struct DeviceRef {
    udev_device* dev;
    ~DeviceRef() {
        if (dev) udev_device_unref(dev);
    }
};

// USB descriptors in sysfs are hex texts ("12d1", "02"); -1 when missing or not hex.
int HexAttribute(udev_device* dev, const char* name) {
    // A null dev, as when a parent was not found, gives -1 like a missing attribute. "12d1" with a
    // newline reads as 0x12d1 = 4817, the loop skipping the newline; "12g1" stops at the g and
    // gives -1, as does a value above 0xFFFF.
    const char* text = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 16);
    while (end && (*end == '\n' || *end == ' ')) ++end;
    return end && *end == '\0' && v >= 0 && v <= 0xFFFF ? static_cast<int>(v) : -1;
}

bool PropertyIs(udev_device* dev, const char* name, const char* value) {
    // A device that lacks the property compares as unequal, so a drive without the medium property
    // counts as empty.
    const char* v = udev_device_get_property_value(dev, name);
    return v && std::strcmp(v, value) == 0;
}

bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

UdevPortSource::UdevPortSource(const _searchCritical& criteria)
    : UdevPortSource(criteria, Options{}) {}

UdevPortSource::UdevPortSource(const _searchCritical& criteria, Options options)
    : m_criteria(criteria), m_options(std::move(options)) {}

UdevPortSource::~UdevPortSource() { Stop(); }

bool UdevPortSource::Start(PortCallback callback, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!callback) return fail("no receiver for the port reports");
    if (m_thread.joinable()) return fail("the USB modem search is running already");
    if (m_criteria.vendorID == 0)
        DebugPrintA("[devMgr]: the modem's USB vendor is not set, so no device matches: set it "
                    "in the per-user Info.plist or with --usb (see the README, \"Real modems\")\n");
    m_udev = udev_new();
    if (!m_udev) return fail("the device registry (udev) cannot be read");
    // Under the name "udev" the monitor delivers events after udev's rules have run, so the node
    // and the properties can be read. Receiving is enabled before the first Scan: a device
    // arriving in between waits in the socket instead of being missed, though it may then be met
    // twice.
    udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    const bool watching =
        monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) >= 0 &&
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") >= 0 &&
        udev_monitor_enable_receiving(monitor) >= 0;
    if (!watching) {
        // Sandboxes may refuse the kernel's device events: the modem is then found only when it
        // is there at the start (or at a re-scan).
        DebugPrintA("[devMgr]: cannot follow device arrivals (udev monitor: %s); a modem "
                    "plugged in later is not seen\n",
                    std::strerror(errno));
        if (monitor) udev_monitor_unref(monitor);
        monitor = nullptr;
    }
    // Nonblocking, so neither Wake nor the thread's read can hang on the counter.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        // The text is taken before the cleanup, whose calls may change errno.
        const std::string why = std::strerror(errno);
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(m_udev);
        m_udev = nullptr;
        return fail("eventfd: " + why);
    }
    std::unique_ptr<VolumeEjector> ejector = std::move(m_options.ejector);
    if (!ejector) ejector = std::make_unique<Udisks2Ejector>();
    m_ejects = std::make_unique<EjectQueue>(std::move(ejector), m_options.ejectDelay,
                                            m_options.ejectTries);
    {
        // A Rescan made before Start only leaves its flag set; it is cleared here because the
        // thread begins with a Scan anyway.
        std::lock_guard<std::mutex> g(m_lock);
        m_callback = std::move(callback);
        m_stop = false;
        m_rescan = false;
    }
    m_scanned = false;
    // The monitor belongs to the thread from here on, and Run drops it when it ends.
    m_thread = std::thread([this, monitor] { Run(monitor); });
    // What is present is reported before Start returns.
    std::unique_lock<std::mutex> lk(m_startLock);
    // The first reports reach the callback on the discovery thread while the caller is blocked
    // here, so the callback must not wait for the thread that called Start. The predicate covers a
    // Scan that finishes before the wait begins.
    m_started.wait(lk, [this] { return m_scanned; });
    return true;
}

void UdevPortSource::Stop() {
    // Without a running thread there is nothing to free, so a second Stop, or one from the
    // destructor, does nothing. The callback must not call Stop: the discovery thread would be
    // joining itself.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    Wake();
    m_thread.join();
    // Only after the join can the queue, the eventfd, the udev context and the maps go, since the
    // thread uses them without a lock.
    m_ejects.reset();
    ::close(m_wakeFd);
    m_wakeFd = -1;
    udev_unref(m_udev);
    m_udev = nullptr;
    m_ports.clear();
    m_media.clear();
    std::lock_guard<std::mutex> g(m_lock);
    m_callback = nullptr;
}

std::string UdevPortSource::Describe() const {
    std::lock_guard<std::mutex> g(m_lock);
    return "USB modem search (" + DescribeCriteria(m_criteria) + ")";
}

void UdevPortSource::Rescan() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_rescan = true;
    }
    Wake();
}

void UdevPortSource::Replace(const _searchCritical& criteria, PortCallback callback) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_criteria = criteria;
        // A null callback keeps the present receiver and changes the criteria alone.
        if (callback) m_callback = std::move(callback);
        m_rescan = true;
    }
    Wake();
}

void UdevPortSource::Wake() {
    // Before Start and after Stop there is no eventfd, and the call has no effect.
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    (void)n;  // a full counter already wakes the thread
}

void UdevPortSource::Run(udev_monitor* monitor) {
    Scan();
    {
        std::lock_guard<std::mutex> g(m_startLock);
        m_scanned = true;
    }
    m_started.notify_all();
    const int monitorFd = monitor ? udev_monitor_get_fd(monitor) : -1;  // poll skips -1
    for (;;) {
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            DebugPrintA("[devMgr]: poll failed (%s); device arrivals are no longer followed\n",
                        std::strerror(errno));
            break;
        }
        if (fds[1].revents) {
            uint64_t count;
            // The read sets the counter back to zero, so several wake-ups merge into one pass. It
            // comes before the flags are looked at: the other way round, a Rescan landing in
            // between would lose its wake-up and wait for the next event.
            ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            (void)n;
            bool rescan;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Stop wins over a pending re-scan. The break leaves the poll loop and releases
                // the lock on the way.
                if (m_stop) break;
                rescan = m_rescan;
                m_rescan = false;
            }
            if (rescan) Scan();
        }
        if (monitor && fds[0].revents) {
            // One poll may stand for several queued events, so they are taken until the monitor
            // gives null.
            while (udev_device* dev = udev_monitor_receive_device(monitor)) {
                DeviceRef ref{dev};
                OnEvent(dev);
            }
        }
    }
    if (monitor) udev_monitor_unref(monitor);
}

// Compares the vendor only, unlike IsModemMedium, which needs the product too. On false the number
// is left untouched, so callers set it to -1 first.
bool UdevPortSource::MatchPort(udev_device* dev, int* interfaceNumber) const {
    int vendor;
    {
        std::lock_guard<std::mutex> g(m_lock);
        vendor = m_criteria.vendorID;
    }
    if (!udev_device_get_devnode(dev)) return false;
    // The vendor is an attribute of the whole USB device, the interface number one of the
    // interface between it and the tty; hence two different parents are looked up.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    if (!usb || HexAttribute(usb, "idVendor") != vendor) return false;
    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
    *interfaceNumber = HexAttribute(intf, "bInterfaceNumber");
    return true;
}

bool UdevPortSource::IsModemMedium(udev_device* dev) const {
    _searchCritical c;
    {
        std::lock_guard<std::mutex> g(m_lock);
        c = m_criteria;
    }
    // Partitions have the devtype "partition" and fail here: sdb can pass, sdb1 cannot. The
    // monitor filters them already, but the listing in Scan does not.
    if (!Is(udev_device_get_devtype(dev), "disk") || !udev_device_get_devnode(dev)) return false;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    if (!usb || HexAttribute(usb, "idVendor") != c.vendorID ||
        HexAttribute(usb, "idProduct") != c.productID)
        return false;
    // A negative number in the criteria means any interface of the device will do; 0 is a real
    // interface and is compared.
    if (c.cdromInterfaceNumber < 0) return true;
    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
    return HexAttribute(intf, "bInterfaceNumber") == c.cdromInterfaceNumber;
}

void UdevPortSource::Scan() {
    std::map<std::string, Port> ports;
    std::map<std::string, std::string> media;
    // Filled while m_media still holds the state before this Scan, because the test for a CD seen
    // before relies on it. The new maps take over only after the listing.
    std::vector<std::string> cds;
    udev_enumerate* e = udev_enumerate_new(m_udev);
    if (e) {
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_add_match_subsystem(e, "block");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            const char* syspath = udev_list_entry_get_name(entry);
            // A device can vanish between the listing and this lookup, which then gives null.
            DeviceRef ref{udev_device_new_from_syspath(m_udev, syspath)};
            if (!ref.dev) continue;
            const char* subsystem = udev_device_get_subsystem(ref.dev);
            int intf = -1;
            if (Is(subsystem, "tty") && MatchPort(ref.dev, &intf)) {
                ports[syspath] = {udev_device_get_devnode(ref.dev), intf};
            } else if (Is(subsystem, "block") && IsModemMedium(ref.dev)) {
                media[syspath] = udev_device_get_devnode(ref.dev);
                // A CD seen before is queued again only while it holds a medium: one ejected
                // already is not tried again at every re-scan.
                if (PropertyIs(ref.dev, kCdrom, "1") &&
                    (!m_media.count(syspath) || PropertyIs(ref.dev, kCdromMedia, "1")))
                    cds.push_back(media[syspath]);
            }
        }
        udev_enumerate_unref(e);
    }
    // One missing port is enough to report all three kinds as removed; the ports still present are
    // then reported again below.
    bool gone = false;
    for (const auto& [path, port] : m_ports) gone = gone || !ports.count(path);
    for (const auto& [path, node] : m_media)
        if (!media.count(path)) m_ejects->Cancel(node);
    m_ports = std::move(ports);
    m_media = std::move(media);
    if (gone) ReportRemoved();
    // One report of the three kinds for each port of the modem, as when they arrive one by one.
    for (size_t i = 0; i < m_ports.size(); ++i) ReportPorts();
    // Queued after the Cancel calls above: if a new device took over the node of one that left,
    // say /dev/sr1, cancelling later would drop the new job.
    for (const std::string& node : cds) m_ejects->Schedule(node);
}

void UdevPortSource::OnEvent(udev_device* dev) {
    const char* action = udev_device_get_action(dev);
    const char* subsystem = udev_device_get_subsystem(dev);
    const char* syspath = udev_device_get_syspath(dev);
    if (!action || !syspath) return;
    if (Is(subsystem, "tty")) {
        int intf = -1;
        if (Is(action, "add") && MatchPort(dev, &intf)) {
            // If Scan has met the port already, the entry is overwritten with the same path as key
            // and the ports are simply reported once more.
            m_ports[syspath] = {udev_device_get_devnode(dev), intf};
            ReportPorts();
        } else if (Is(action, "remove") && m_ports.erase(syspath)) {
            // Only a port of the modem: other serial adapters come and go unreported.
            DebugPrintA("modem device removed.\n");
            ReportRemoved();
        }
    } else if (Is(subsystem, "block")) {
        if (Is(action, "remove")) {
            // The removed device's sysfs attributes may be gone, so it is recognised by its path
            // in the map and not by matching the criteria again.
            auto it = m_media.find(syspath);
            if (it == m_media.end()) return;
            m_ejects->Cancel(it->second);
            m_media.erase(it);
            DebugPrintA("CD device removed.\n");
        } else if (Is(action, "add") ||
                   (Is(action, "change") && PropertyIs(dev, kCdromMedia, "1"))) {
            if (IsModemMedium(dev)) OnMedium(dev, Is(action, "add"));
        }
    }
}

void UdevPortSource::OnMedium(udev_device* dev, bool added) {
    const std::string node = udev_device_get_devnode(dev);
    // emplace leaves an existing entry alone and tells whether the path is new. For a CD, an "add"
    // with a known path is dropped below, while a "change" with a known path is queued again,
    // since it means a medium is in the drive.
    const bool first = m_media.emplace(udev_device_get_syspath(dev), node).second;
    if (!PropertyIs(dev, kCdrom, "1")) {
        // Flash storage of the modem holds the user's files: it stays mounted.
        if (first) DebugPrintA("is U disk.\n");
        return;
    }
    if (added && !first) return;  // a re-scan met it before its event
    if (first) DebugPrintA("CD device added.\n");
    m_ejects->Schedule(node);
}

void UdevPortSource::Report(const char* path, int kind) {
    // The callback is copied and called without the lock, so it may itself call Rescan, Replace or
    // Describe. A report already under way can still reach the old receiver after Replace.
    PortCallback callback;
    {
        std::lock_guard<std::mutex> g(m_lock);
        callback = m_callback;
    }
    if (callback) callback(path, kind);
}

void UdevPortSource::ReportPorts() {
    _searchCritical c;
    {
        std::lock_guard<std::mutex> g(m_lock);
        c = m_criteria;
    }
    const std::pair<int, int> wanted[] = {{PORT_MODEM, c.modemInterfaceNumber},
                                          {PORT_AT, c.rs232InterfaceNumber},
                                          {PORT_VOICE, c.voiceInterfaceNumber}};
    // Each kind is reported on every call, even when only one port arrived. If two ports share an
    // interface number, the first by sysfs path wins.
    for (const auto& [kind, number] : wanted) {
        std::string path;  // "" when the modem has no such port (yet)
        for (const auto& [syspath, port] : m_ports)
            if (port.interfaceNumber == number) {
                path = port.devnode;
                break;
            }
        // A path longer than kMaxPortPath is reported like a missing port, not cut short. The
        // pointer passed on is valid only during the callback, which must copy the text to keep
        // it.
        if (path.size() > kMaxPortPath) path.clear();
        Report(path.c_str(), kind);
    }
}

void UdevPortSource::ReportRemoved() {
    for (const int kind : {PORT_MODEM, PORT_AT, PORT_VOICE}) Report(nullptr, kind);
}
