#include "PortSource.h"
#include "SimulatedPortSource.h"

std::unique_ptr<PortSource> CreatePortSource(const PortOptions& options, std::string* error) {
    switch (options.source) {
        case PortOptions::Source::Simulated:
            return std::make_unique<SimulatedPortSource>(options.profile);
        case PortOptions::Source::Fixed:
            return std::make_unique<FixedPortSource>(options.ports);
        case PortOptions::Source::Devices:
            // The USB modem found in the device registry: comes with device discovery.
            if (error) *error = "no modem port given";
            return nullptr;
    }
    if (error) *error = "no such port source";
    return nullptr;
}
