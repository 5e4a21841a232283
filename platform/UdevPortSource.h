// The USB modem found in the system's device registry (udev): its serial ports by vendor and
// USB interface number, its CD-ROM medium by vendor and product.
//
// A discovery thread of its own lists what is present at Start, then follows the kernel's add
// and remove events (tty and block disks) through a netlink monitor, blocked in poll until an
// event or a wake-up for stop or re-scan comes (where the system refuses the monitor, it says so
// and finds the modem at the start and at re-scans only). Every arrival of a port of the modem reports the
// modem, AT and voice ports (a port that is not there as ""); the removal of a port of the modem
// reports null for all three. Other devices come and go unreported.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PortSource.h"
#include "SearchCriteria.h"
#include "VolumeEjector.h"

struct udev;
struct udev_device;
struct udev_monitor;

class UdevPortSource : public PortSource {
public:
    struct Options {
        // The medium is given this long to be mounted before each eject try.
        std::chrono::milliseconds ejectDelay{5000};
        int ejectTries = 12;
        // Null: udisks2 on the system bus.
        std::unique_ptr<VolumeEjector> ejector;
    };

    explicit UdevPortSource(const _searchCritical& criteria);
    UdevPortSource(const _searchCritical& criteria, Options options);
    ~UdevPortSource() override;

    bool Start(PortCallback callback, std::string* error) override;
    void Stop() override;
    std::string Describe() const override;
    // Lists the devices anew on the discovery thread: ports that went unseen are reported
    // removed, the present ones reported, present media queued for the eject.
    void Rescan() override;

    // New criteria and receiver, then a re-scan; for a second registration.
    void Replace(const _searchCritical& criteria, PortCallback callback);

private:
    struct Port {
        std::string devnode;
        int interfaceNumber;
    };
    void Run(udev_monitor* monitor);
    void Scan();
    void OnEvent(udev_device* dev);
    // Whether the device is a serial port of the modem, with its USB interface number (-1
    // when it has none).
    bool MatchPort(udev_device* dev, int* interfaceNumber) const;
    bool IsModemMedium(udev_device* dev) const;
    void OnMedium(udev_device* dev, bool added);
    void ReportPorts();
    void ReportRemoved();
    void Report(const char* path, int kind);
    void Wake();

    mutable std::mutex m_lock;  // m_criteria, m_callback, the flags
    _searchCritical m_criteria;
    PortCallback m_callback;
    bool m_rescan = false;
    bool m_stop = false;
    bool m_running = false;

    Options m_options;
    std::unique_ptr<EjectQueue> m_ejects;
    udev* m_udev = nullptr;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::mutex m_startLock;
    std::condition_variable m_started;
    bool m_scanned = false;

    // Discovery thread only: the modem's ports present (by sysfs path) and its media.
    std::map<std::string, Port> m_ports;
    std::map<std::string, std::string> m_media;  // sysfs path -> device node
};
