// Unmount and eject through udisks2 on the system bus (or a bus given by address, for tests):
// Filesystem.Unmount on the block device, then Drive.Eject on its drive.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "VolumeEjector.h"

class QDBusConnection;

class Udisks2Ejector : public VolumeEjector {
public:
    // An empty address means the system bus. The connection is made on the first Eject, on the
    // thread that calls it.
    explicit Udisks2Ejector(std::string busAddress = {});
    ~Udisks2Ejector() override;

    EjectResult Eject(const std::string& devnode) override;

    // udisks2's object path of a block device ("/dev/sr1" -> ".../block_devices/sr1"); bytes
    // other than letters, digits and '_' are written as "_" and two hex digits, as udisks2 does.
    static std::string BlockObjectPath(const std::string& devnode);

private:
    QDBusConnection* Bus();
    void NoteNoService(const std::string& why);

    const std::string m_address;
    std::string m_name;  // of our connection
    std::unique_ptr<QDBusConnection> m_bus;
    std::set<std::string> m_unmounted;  // unmounted by us, not ejected yet
    bool m_saidNoService = false;
};
