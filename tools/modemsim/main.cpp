// modemsim: the simulated modem as a process. Prints its three ports, keeps symlinks to them,
// and takes control commands as lines on a Unix socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ModemSim.h"

namespace {
int g_wake[2] = {-1, -1};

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

int listenOn(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        close(fd);
        return -1;
    }
    std::strcpy(a.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

int main(int argc, char** argv) {
    std::string profile = "ready", control, linkDir;
    std::map<std::string, std::string> switches;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
            switches[s.substr(0, eq)] = s.substr(eq + 1);
            continue;
        }
        usage();
        return a == "--help" || a == "-h" ? 0 : 2;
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
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    signal(SIGPIPE, SIG_IGN);
    int lfd = -1;
    if (!control.empty()) {
        const size_t most = sizeof(sockaddr_un::sun_path) - 1;
        if (control.size() > most) {
            std::fprintf(stderr,
                         "modemsim: --control %s: the path is %zu bytes long; a socket path "
                         "holds at most %zu\n",
                         control.c_str(), control.size(), most);
            return 2;
        }
        lfd = listenOn(control);
        if (lfd < 0) {
            std::fprintf(stderr, "modemsim: cannot listen on %s: %s\n", control.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    // The links and the control socket exist once the ports are printed.
    std::printf("at %s\nmodem %s\nvoice %s\n", sim.atPath().c_str(), sim.modemPath().c_str(),
                sim.voicePath().c_str());
    std::fflush(stdout);

    std::map<int, std::string> clients;  // descriptor -> unfinished line
    bool running = true;
    while (running) {
        std::vector<pollfd> fds{{g_wake[0], POLLIN, 0}};
        if (lfd >= 0) fds.push_back({lfd, POLLIN, 0});
        for (auto& [fd, buf] : clients) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            if (p.fd == g_wake[0]) {
                running = false;
            } else if (p.fd == lfd) {
                int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) clients[c];
            } else {
                char buf[4096];
                ssize_t n = read(p.fd, buf, sizeof buf);
                if (n <= 0) {
                    close(p.fd);
                    clients.erase(p.fd);
                    continue;
                }
                std::string& pending = clients[p.fd];
                pending.append(buf, size_t(n));
                size_t nl;
                while ((nl = pending.find('\n')) != std::string::npos) {
                    std::string line = pending.substr(0, nl);
                    pending.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.empty()) continue;
                    if (line == "quit") {
                        running = false;
                        break;
                    }
                    std::string reply = sim.control(line) + "\n";
                    if (write(p.fd, reply.data(), reply.size()) < 0) break;
                }
            }
        }
    }
    for (auto& [fd, buf] : clients) close(fd);
    if (lfd >= 0) {
        close(lfd);
        unlink(control.c_str());
    }
    sim.stop();
    if (!linkDir.empty())
        for (const char* n : {"at", "modem", "voice"}) unlink((linkDir + "/" + n).c_str());
    return 0;
}
