/*
 * Reads and checks the port options of the command line, and reports fixed paths as a port source.
 * ParsePortOptions walks the arguments and hands the --ports text to ParseFixedPorts; both build a
 * local result and write the caller's only on success. Whether the paths fit what is on disk is a
 * separate step, done by CheckPortPaths and CheckSimControlPath, which the parsers do not call.
 * FixedPortSource then replays its list to the callback.
 */
#include "PortSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SearchCriteria.h"
#include "ControlSocket.h"
#include "SimulatedPortSource.h"

namespace {

struct KindName {
    std::string_view key;
    int kind;
};
// Searched both ways: key to kind when parsing, kind to key for messages and Describe. A kind
// without a row cannot be given in --ports and shows as "?" in messages.
constexpr KindName kKinds[] = {{"modem", PORT_MODEM}, {"at", PORT_AT}, {"voice", PORT_VOICE}};

std::string_view KeyOf(int kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.key;
    return "?";
}

std::string Quoted(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    q.append(1, '"').append(s).append(1, '"');
    return q;
}

}  // namespace

bool ParseFixedPorts(std::string_view text, std::vector<FixedPort>* ports, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::vector<FixedPort> found;
    if (text.empty()) return fail("--ports needs at=PATH (and optionally modem=PATH, voice=PATH)");
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        // The last item has no comma and runs to the end of the text. A trailing comma, as in
        // "at=/a,", leaves pos at 6, the size of the text, which substr accepts; the empty item
        // then fails as not KEY=PATH.
        const std::string_view item = text.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // Only the first = splits, so a path may hold more: "at=/dev/a=b" gives key "at" and path
        // "/dev/a=b". A path with a comma cannot be given, as the comma ends the item.
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return fail("--ports: " + Quoted(item) + " is not KEY=PATH");
        const std::string_view key = item.substr(0, eq);
        const std::string_view path = item.substr(eq + 1);
        const KindName* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const KindName& n) { return n.key == key; });
        if (k == std::end(kKinds))
            return fail("--ports: unknown port " + Quoted(key) + " (use at, modem or voice)");
        if (std::any_of(found.begin(), found.end(),
                        [&](const FixedPort& p) { return p.kind == k->kind; }))
            return fail("--ports: " + std::string(key) + " given twice");
        if (path.empty()) return fail("--ports: " + std::string(key) + "= has no path");
        if (path.size() > kMaxPortPath)
            return fail("--ports: the " + std::string(key) + " path is longer than " +
                        std::to_string(kMaxPortPath) + " characters");
        // The path goes to open(2) as a C string: a NUL would cut it short silently.
        if (path.find('\0') != std::string_view::npos)
            return fail("--ports: the " + std::string(key) + " path holds a NUL character");
        // Compares the spelling only; two names of one device, such as a link and its target, are
        // found by CheckPortPaths.
        const auto same = std::find_if(found.begin(), found.end(),
                                       [&](const FixedPort& p) { return p.path == path; });
        if (same != found.end())
            return fail("--ports: " + std::string(KeyOf(same->kind)) + " and " +
                        std::string(key) + " name the same path; each port has its own");
        found.push_back({k->kind, std::string(path)});
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (std::none_of(found.begin(), found.end(),
                     [](const FixedPort& p) { return p.kind == PORT_AT; }))
        return fail("--ports: the AT port (at=PATH) is required");
    // The numbers of the kinds give the order: "at=/a,modem=/b" becomes modem /b (1), then at /a
    // (2).
    std::sort(found.begin(), found.end(),
              [](const FixedPort& a, const FixedPort& b) { return a.kind < b.kind; });
    if (ports) *ports = std::move(found);
    return true;
}

bool ParsePortOptions(const std::vector<std::string>& args, PortOptions* options,
                      std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    PortOptions o;
    bool sourceGiven = false;
    // Fails on any second source option, so --simulate twice is refused as well as --simulate with
    // --ports.
    auto takeSource = [&](PortOptions::Source s) {
        if (sourceGiven) return false;
        sourceGiven = true;
        o.source = s;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Help does not end the reading: a later bad option still makes the whole call fail.
            o.help = true;
        } else if (a == "--simulate" || a.rfind("--simulate=", 0) == 0) {
            if (!takeSource(PortOptions::Source::Simulated))
                return fail("give only one of --simulate and --ports");
            // The bare option is 10 characters long and the form with = has 11 before the name:
            // "--simulate=pin" gives "pin". "--simulate=" gives an empty name, which is refused
            // rather than read as ready.
            o.profile = a.size() > 10 ? a.substr(11) : "ready";
            if (o.profile.empty()) return fail("--simulate= needs a profile name");
            if (!SimulatedPortSource::KnownProfile(o.profile))
                return fail("--simulate: no profile " + Quoted(o.profile) +
                            " (ready, pin, puk, blocked, nosim, roaming, nonetwork, denied, "
                            "searching or slow)");
        } else if (a == "--ports" || a.rfind("--ports=", 0) == 0) {
            if (!takeSource(PortOptions::Source::Fixed))
                return fail("give only one of --simulate and --ports");
            std::string spec;
            if (a == "--ports") {
                if (i + 1 >= args.size())
                    return fail("--ports needs at=PATH[,modem=PATH][,voice=PATH]");
                // Takes the next argument whatever it looks like and steps past it, so the loop
                // does not read it as an option.
                spec = args[++i];
            } else {
                spec = a.substr(8);
            }
            if (!ParseFixedPorts(spec, &o.ports, error)) return false;
        } else if (a == "--usb" || a.rfind("--usb=", 0) == 0) {
            if (!o.usb.empty()) return fail("--usb given twice");
            if (a == "--usb") {
                if (i + 1 >= args.size()) return fail("--usb needs KEY=NUMBER[,KEY=NUMBER...]");
                o.usb = args[++i];
            } else {
                o.usb = a.substr(6);
            }
            // Only the verdict counts here: the parsed numbers are dropped and o.usb keeps the
            // text.
            _searchCritical check;
            if (!ParseUsbCriteria(o.usb, &check, error)) return false;
        } else if (a == "--sim-control" || a.rfind("--sim-control=", 0) == 0) {
            if (a == "--sim-control") {
                if (i + 1 >= args.size()) return fail("--sim-control needs a socket path");
                o.simControl = args[++i];
            } else {
                o.simControl = a.substr(14);
            }
            if (o.simControl.empty()) return fail("--sim-control needs a socket path");
            if (o.simControl.size() > modemsim::ControlSocket::maxPathLength())
                return fail("--sim-control: the path is " + std::to_string(o.simControl.size()) +
                            " bytes long; a socket path holds at most " +
                            std::to_string(modemsim::ControlSocket::maxPathLength()));
        } else {
            return fail("unknown option " + Quoted(a));
        }
    }
    // Tested after the loop because the options may come in any order: "--sim-control s
    // --simulate" is valid.
    if (!o.simControl.empty() && o.source != PortOptions::Source::Simulated)
        return fail("--sim-control drives the simulated modem: give --simulate too");
    // Devices is also the source when no option names one, so --usb alone passes.
    if (!o.usb.empty() && o.source != PortOptions::Source::Devices)
        return fail("--usb sets the USB modem search: not with --simulate or --ports");
    if (options) *options = std::move(o);
    return true;
}

bool CheckPortPaths(const std::vector<FixedPort>& ports, std::string* error) {
    auto fail = [&](const FixedPort& p, const std::string& why) {
        if (error) *error = "--ports: " + std::string(KeyOf(p.kind)) + "=" + p.path + " " + why;
        return false;
    };
    struct Seen {
        const FixedPort* port;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Seen> seen;
    for (const FixedPort& p : ports) {
        struct stat st {};
        // stat follows links, so a link to a serial port is judged by its target. A dangling link
        // gives ENOENT and passes like a path that is not there yet.
        if (::stat(p.path.c_str(), &st) != 0) {
            // Not there yet: a modem plugged in later brings it, and the agent waits for it.
            if (errno == ENOENT) continue;
            return fail(p, std::string("cannot be a serial port: ") + std::strerror(errno));
        }
        if (S_ISDIR(st.st_mode)) return fail(p, "is a directory, not a serial port");
        if (S_ISREG(st.st_mode)) return fail(p, "is a regular file, not a serial port");
        if (S_ISFIFO(st.st_mode)) return fail(p, "is a FIFO, not a serial port");
        if (S_ISSOCK(st.st_mode)) return fail(p, "is a socket, not a serial port");
        if (!S_ISCHR(st.st_mode)) return fail(p, "is not a serial port");
        // A character device may still be no terminal (/dev/null, /dev/zero). One that cannot be
        // opened now (busy, no permission) is left to the agent, which reports and retries.
        const int fd = ::open(p.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool tty = ::isatty(fd) == 1;
            ::close(fd);
            if (!tty) return fail(p, "is not a terminal, so not a serial port");
        }
        // Device and inode number together identify the file whatever its path: with
        // at=/dev/ttyUSB0 listed first and voice a link to it, the pairs are equal and voice is
        // refused.
        for (const Seen& s : seen)
            if (s.dev == st.st_dev && s.ino == st.st_ino)
                return fail(p, "is the same device as " + std::string(KeyOf(s.port->kind)) + "=" +
                                   s.port->path + "; each port has its own");
        // Paths that do not exist yet never get here, so two of them are not compared.
        seen.push_back({&p, st.st_dev, st.st_ino});
    }
    return true;
}

bool CheckSimControlPath(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "--sim-control " + path + ": " + why;
        return false;
    };
    struct stat st {};
    // lstat does not follow links: a link at this path counts as not a socket, even when it leads
    // to one.
    if (::lstat(path.c_str(), &st) == 0) {
        // A stale socket is replaced; anything else is the user's and stays.
        return S_ISSOCK(st.st_mode) ? true : fail("exists and is not a socket");
    }
    const size_t slash = path.rfind('/');
    // Gives "/tmp" for "/tmp/s", "." for "s" and "/" for "/s", where the slash at 0 would
    // otherwise leave an empty folder name.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("its folder " + dir + " does not exist");
    return true;
}

// The profile names stand here and in the ParsePortOptions message as plain text; a change to the
// profiles KnownProfile accepts has to be made in both.
std::string PortOptionsUsage(std::string_view program) {
    const std::string p(program);
    return "Usage: " + p +
           " [--simulate[=PROFILE] | --ports at=PATH[,modem=PATH][,voice=PATH] |\n"
           "        --usb vendor=N,product=N,modem=N,at=N,voice=N]\n"
           "\n"
           "  (none)                find the USB modem by the vendor and interface numbers of\n"
           "                        Info.plist, waiting for it when it is not plugged in\n"
           "  --simulate[=PROFILE]  run on the built-in simulated modem; PROFILE is ready (the\n"
           "                        default), pin, puk, blocked, nosim, roaming, nonetwork,\n"
           "                        denied, searching or slow\n"
           "  --ports SPEC          use the modem's serial ports at these paths; the AT port is\n"
           "                        required, e.g. --ports at=/dev/ttyUSB2,modem=/dev/ttyUSB0\n"
           "  --sim-control PATH    with --simulate: drive the simulated modem while it runs\n"
           "                        through a socket at PATH (send it \"help\")\n"
           "  --usb SPEC            the USB modem's numbers for this run, over those of\n"
           "                        Info.plist: vendor, product, and the USB interface numbers\n"
           "                        of the modem, at and voice ports (decimal or 0x hex)\n"
           "  -h, --help            show this text\n"
           "\n"
           "Ctrl-C powers the modem off and ends the program.\n";
}

FixedPortSource::FixedPortSource(std::vector<FixedPort> ports) : m_ports(std::move(ports)) {}

// Calls back on the caller's own thread, in the order of the list, and is done when it returns. An
// empty list reports nothing and still answers true.
bool FixedPortSource::Start(PortCallback callback, std::string* error) {
    if (!callback) {
        if (error) *error = "no receiver for the port reports";
        return false;
    }
    for (const FixedPort& p : m_ports) callback(p.path.c_str(), p.kind);
    return true;
}

// Start leaves no thread or open descriptor behind, so there is nothing to release.
void FixedPortSource::Stop() {}

// For modem=/b and at=/a, in that order, the text is "fixed ports modem=/b at=/a".
std::string FixedPortSource::Describe() const {
    std::string s = "fixed ports";
    for (const FixedPort& p : m_ports)
        for (const KindName& k : kKinds)
            if (k.kind == p.kind) s.append(1, ' ').append(k.key).append(1, '=').append(p.path);
    return s;
}
