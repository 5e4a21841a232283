// Device discovery as the application shell sees it: one registration at a time for the whole
// process, made at start-up and asked again after a wake-up, and released at quit. A second
// registration does not stack a second search: it hands the new criteria and receiver to the
// running one, which lists the devices anew on its own thread.
#pragma once

#include <string>
#include <vector>

#include "PortSource.h"
#include "SearchCriteria.h"

class devMgr {
public:
    // Starts the USB modem search with these criteria, reporting to callback (on the search's
    // thread); the ports present are reported before it returns. When a search runs already,
    // it takes the criteria and callback and re-scans, and this returns at once. False when
    // the search cannot run (the reason is logged).
    static bool registerCDROMChangeNotificationWithCritical(const _searchCritical& critical,
                                                            PortCallback andCallback);
    // Ends the search; no report runs or follows when it returns.
    static void unRegister();
    // Reports the ports again (on the search's thread). Always true.
    static bool ScanAllDevice(void* sender);
    // Queues the eject of the modem's CD-ROM medium again; answers an empty list.
    static std::vector<std::string> getDeviceAttributes();
};
