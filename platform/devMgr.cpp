/*
 * Holds the process's one device search in g_search, under g_lock: the first registration starts
 * it, later calls redirect it or make it scan again, and unRegister takes it out and stops it.
 */
#include "devMgr.h"

#include <memory>
#include <mutex>

#include "DebugPrint.h"
#include "UdevPortSource.h"

namespace {

std::mutex g_lock;
std::unique_ptr<UdevPortSource> g_search;

}  // namespace

bool devMgr::registerCDROMChangeNotificationWithCritical(const _searchCritical& critical,
                                                         PortCallback andCallback) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_search) {
        g_search->Replace(critical, std::move(andCallback));
        return true;
    }
    auto search = std::make_unique<UdevPortSource>(critical);
    std::string error;
    if (!search->Start(std::move(andCallback), &error)) {
        DebugPrintA("[devMgr]: %s\n", error.c_str());
        return false;
    }
    // Stored only after a successful start, so a failed one leaves the slot empty and the next
    // registration tries afresh.
    g_search = std::move(search);
    return true;
}

void devMgr::unRegister() {
    std::unique_ptr<UdevPortSource> search;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Taken out under the lock but stopped outside it, so a report still running can call into
        // this class without blocking the stop.
        search = std::move(g_search);
    }
    if (search) search->Stop();
}

bool devMgr::ScanAllDevice(void*) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_search) g_search->Rescan();
    return true;
}

std::vector<std::string> devMgr::getDeviceAttributes() {
    // A re-scan queues every medium of the modem that is present for the eject again.
    ScanAllDevice(nullptr);
    return {};
}
