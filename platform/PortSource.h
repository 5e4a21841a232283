// Where the modem's ports come from: a source reports each port as (path, kind) and its removal
// as a null path. The application turns the reports into agent start and stop, the voice port
// and the stored dial-up path; it does not care which source reports.
//
// Sources: fixed paths given on the command line, the simulated modem, and (with device
// discovery) the USB modem found in the system's device registry. No Qt here: core tests use it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The kinds a report carries.
enum PortKind : int {
    PORT_MODEM = 1,  // the PPP data port
    PORT_AT = 2,     // the AT-command port the agent runs on
    PORT_VOICE = 3,  // the call-audio port
};

// Called with a port's path and its kind; a null path means the port has gone. The path is only
// valid during the call. It runs on whichever thread noticed the change; the receiver moves the
// report to its own thread and must not call back into the source from within.
using PortCallback = std::function<void(const char* path, int kind)>;

// Longest port path a report carries (the receiver keeps paths in 256-byte buffers).
constexpr size_t kMaxPortPath = 255;

class PortSource {
public:
    virtual ~PortSource() = default;

    // Starts reporting. The ports present now are reported before it returns; later arrivals
    // and removals follow as they happen. Answers false, with the reason, when the source cannot
    // run at all.
    virtual bool Start(PortCallback callback, std::string* error) = 0;

    // Stops reporting and releases what the source holds. Reports nothing: the caller closes
    // its ports itself. When it returns, no report is running and none follows.
    virtual void Stop() = 0;

    // A short description for the start-up log ("simulated modem (ready)", ...).
    virtual std::string Describe() const = 0;

    // Asks the source to report the ports present again (after a wake-up, say), on its own
    // thread; returns at once. Sources that never change report nothing more.
    virtual void Rescan() {}
};

// One port given by path.
struct FixedPort {
    int kind = 0;
    std::string path;
    friend bool operator==(const FixedPort&, const FixedPort&) = default;
};

// Reads "at=PATH[,modem=PATH][,voice=PATH]" in any order: the AT port is required, every key
// at most once, no empty or over-long path, no path for two kinds. Answers the ports in the
// order modem, AT, voice (the order a device search reports them), or false with the reason.
bool ParseFixedPorts(std::string_view text, std::vector<FixedPort>* ports, std::string* error);

// The command line of the application, as far as the port source goes.
struct PortOptions {
    enum class Source { Devices, Fixed, Simulated };
    Source source = Source::Devices;
    std::vector<FixedPort> ports;  // Fixed
    std::string profile;           // Simulated: the modem's profile ("ready" unless given)
    std::string simControl;        // Simulated: where to open its control socket, if anywhere
    std::string usb;               // Devices: the "--usb" search settings, checked, as given
    bool help = false;
};

// Reads the arguments after the program name: "--simulate[=PROFILE]", "--ports SPEC" or
// "--ports=SPEC", "--usb SPEC" or "--usb=SPEC" (the USB search, so not with the other two),
// "--sim-control PATH" or "--sim-control=PATH" (the simulated modem's control socket, with
// --simulate), "--help" or "-h". At most one source option; a profile the simulated modem knows. Answers
// false with the reason.
bool ParsePortOptions(const std::vector<std::string>& args, PortOptions* options,
                      std::string* error);

// Refuses, with one line of reason, a port path that can never be a modem's: a directory, a
// regular file, a FIFO, a socket, a device that is not a terminal, or one device given for two
// kinds. A path that does not exist yet passes: the modem may be plugged in later.
bool CheckPortPaths(const std::vector<FixedPort>& ports, std::string* error);

// Refuses, with one line of reason, a --sim-control path where no socket can be made: something
// other than a socket is there, or its folder is missing.
bool CheckSimControlPath(const std::string& path, std::string* error);

// The usage text of these options, for --help and errors.
std::string PortOptionsUsage(std::string_view program);

// The source the options ask for; null, with the reason, when there is none (no option given and
// no device discovery yet).
std::unique_ptr<PortSource> CreatePortSource(const PortOptions& options, std::string* error);

// Reports fixed paths: each once at Start, nothing afterwards.
class FixedPortSource : public PortSource {
public:
    explicit FixedPortSource(std::vector<FixedPort> ports);
    bool Start(PortCallback callback, std::string* error) override;
    void Stop() override;
    std::string Describe() const override;

private:
    std::vector<FixedPort> m_ports;
};
