/*
 * Builds the port source that the options ask for and hands its ownership to the caller. The
 * simulated and fixed sources are made straight from the options; the device source first needs
 * search criteria loaded.
 */
#include "DebugPrint.h"
#include "PortSource.h"
#include "SearchCriteria.h"
#include "SimulatedPortSource.h"
#include "UdevPortSource.h"

std::unique_ptr<PortSource> CreatePortSource(const PortOptions& options, std::string* error) {
    switch (options.source) {
        case PortOptions::Source::Simulated: {
            auto source = std::make_unique<SimulatedPortSource>(options.profile);
            source->SetControlPath(options.simControl);
            return source;
        }
        case PortOptions::Source::Fixed:
            return std::make_unique<FixedPortSource>(options.ports);
        case PortOptions::Source::Devices: {
            _searchCritical criteria;
            std::string log;
            // On failure the reason in error comes from LoadSearchCriteria; on success its log is
            // printed if it holds text.
            if (!LoadSearchCriteria(options.usb, &criteria, &log, error)) return nullptr;
            if (!log.empty()) DebugPrintA("[devMgr]: %s", log.c_str());
            return std::make_unique<UdevPortSource>(criteria);
        }
    }
    // Reached only when source holds none of the three values above.
    if (error) *error = "no such port source";
    return nullptr;
}
