// modemsim: the simulated modem as a process. Prints its three ports, keeps symlinks to them,
// and takes control commands as lines on a Unix socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ControlSocket.h"
#include "ModemSim.h"

namespace {
// Read end first, write end second. A byte in this pipe is the request to shut down.
int g_wake[2] = {-1, -1};

// Runs as a signal handler, so it does no more than write, which is async-signal-safe. The result
// can be ignored: if the pipe is full, a wake-up is already waiting.
void onSignal(int) {
    char c = 1;
    ssize_t n = write(g_wake[1], &c, 1);
    (void)n;
}

void usage() {
    std::fprintf(stderr,
                 "usage: modemsim [--profile NAME] [--control SOCKET] [--link-dir DIR]\n"
                 "                [--switch NAME=VALUE]...\n"
                 "profiles: ready pin puk nosim roaming nonetwork searching slow denied blocked\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string profile = "ready", control, linkDir;
    std::map<std::string, std::string> switches;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it. With none left it answers false, so a
        // trailing "--profile" falls through to the usage text and exit code 2.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if ((a == "--profile" && value(profile)) || (a == "--control" && value(control)) ||
            (a == "--link-dir" && value(linkDir)))
            continue;
        if (a == "--switch" && i + 1 < argc) {
            std::string s = argv[++i];
            auto eq = s.find('=');
            if (eq == std::string::npos) {
                usage();
                return 2;
            }
            // Splits at the first '=', so a value may contain more of them. When a name is
            // repeated, the last value wins.
            switches[s.substr(0, eq)] = s.substr(eq + 1);
            continue;
        }
        usage();
        return a == "--help" || a == "-h" ? 0 : 2;
    }
    // Checked before the simulator starts, so this exit has nothing to undo.
    if (control.size() > modemsim::ControlSocket::maxPathLength()) {
        std::fprintf(stderr,
                     "modemsim: --control %s: the path is %zu bytes long; a socket path holds at "
                     "most %zu\n",
                     control.c_str(), control.size(), modemsim::ControlSocket::maxPathLength());
        return 2;
    }
    modemsim::Simulator sim(profile);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.c_str());
        return 1;
    }
    // A person trying the modem gets the SIM's menu.
    sim.control("stk menu");
    for (const auto& entry : switches) {
        const auto& name = entry.first;
        const auto& v = entry.second;  // named copies: lambdas may not capture bindings
        bool ok = true;
        // The lambda carries setSwitch's verdict out through ok, which is read right after modify
        // returns.
        sim.modify([&](modemsim::ModemState& s) { ok = modemsim::setSwitch(s.sw, name, v); });
        if (!ok) {
            std::fprintf(stderr, "modemsim: unknown switch %s\n", name.c_str());
            return 2;
        }
    }
    std::string why;
    if (!linkDir.empty() && !sim.setLinkDir(linkDir, &why)) {
        std::fprintf(stderr, "modemsim: --link-dir %s: %s\n", linkDir.c_str(), why.c_str());
        for (const char* n : {"at", "modem", "voice"}) unlink((linkDir + "/" + n).c_str());
        return 1;
    }
    // Must come before the handlers and the quit callback, which write to it. Non-blocking, so a
    // handler can't hang on a full pipe.
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // Writing to a peer that has closed then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Runs until a signal or a client's "quit".
    modemsim::ControlSocket controlSocket(sim);
    // Set before start, so a client's first "quit" already finds it.
    controlSocket.onQuit([] { onSignal(0); });
    if (!control.empty() && !controlSocket.start(control, &why)) {
        std::fprintf(stderr, "modemsim: --control %s: %s\n", control.c_str(), why.c_str());
        if (!linkDir.empty())
            for (const char* n : {"at", "modem", "voice"}) unlink((linkDir + "/" + n).c_str());
        return 1;
    }
    // The links and the control socket exist once the ports are printed.
    std::printf("at %s\nmodem %s\nvoice %s\n", sim.atPath().c_str(), sim.modemPath().c_str(),
                sim.voicePath().c_str());
    // Stdout is usually fully buffered when it is a pipe; without the flush, a parent process
    // could wait for the port names while this one sleeps in poll.
    std::fflush(stdout);
    for (;;) {
        pollfd p{g_wake[0], POLLIN, 0};
        // An interrupted poll is retried and then finds the handler's byte. A signal that came
        // before poll isn't lost either, as its byte stays in the pipe.
        if (poll(&p, 1, -1) > 0 || errno != EINTR) break;
    }
    // The control socket was built on sim, so it stops first, and the links go last.
    controlSocket.stop();
    sim.stop();
    if (!linkDir.empty())
        for (const char* n : {"at", "modem", "voice"}) unlink((linkDir + "/" + n).c_str());
    return 0;
}
