/*
 * Takes text lines from local clients over a Unix socket, hands each one to Simulator::control and
 * sends back the answers. start() sets up the listening socket and a wake pipe on the caller's
 * thread, then starts the thread that runs serve(). That thread alone owns the client table, so
 * the table needs no lock. stop() wakes the thread through the pipe, joins it, and closes the
 * shared descriptors only after that.
 */
#include "ControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "ModemSim.h"

namespace modemsim {

namespace {

constexpr size_t kMaxLine = 64 * 1024;      // a client that sends more without a newline is dropped
constexpr size_t kMaxPending = 1024 * 1024;  // answers a client does not read

// in holds received bytes that do not yet form a full line; out holds answers the socket has not
// taken yet.
struct Client {
    std::string in, out;
};

// The kernel supplies the peer's user id, so the client cannot state its own. If the query fails,
// the client is refused.
bool PeerAllowed(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid() || cred.uid == 0;
}

}  // namespace

ControlSocket::ControlSocket(Simulator& sim) : m_sim(sim) {}

ControlSocket::~ControlSocket() {
    stop();
}

size_t ControlSocket::maxPathLength() {
    return sizeof(sockaddr_un::sun_path) - 1;
}

bool ControlSocket::start(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
        return false;
    };
    if (m_thread.joinable()) return fail("the control socket is already open");
    if (path.empty()) return fail("no path for the control socket");
    if (path.size() > maxPathLength())
        return fail("the path is " + std::to_string(path.size()) +
                    " bytes long; a socket path holds at most " + std::to_string(maxPathLength()));
    struct stat st {};
    // lstat does not follow links, so a symbolic link at path counts as "not a socket" and is left
    // in place.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path + " exists and is not a socket");
        ::unlink(path.c_str());  // left by an earlier run
    }
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address was zeroed and path is at least one byte shorter than sun_path, so the copied
    // name stays zero-terminated.
    std::memcpy(a.sun_path, path.c_str(), path.size());
    // Only this user may drive the modem: the socket is made private before anyone can connect.
    const mode_t old = ::umask(0077);
    const int bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Saved at once, because the calls that follow may change errno before the message is built.
    const int bindErrno = errno;
    ::umask(old);
    if (bound != 0) return fail("cannot listen on " + path + ": " + std::strerror(bindErrno));
    if (::listen(m_listen, 8) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        return fail("cannot listen on " + path + ": " + std::strerror(e));
    }
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        return fail(std::string("pipe: ") + std::strerror(e));
    }
    m_path = path;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ControlSocket::stop() {
    if (!m_thread.joinable()) return;
    // One byte makes the pipe's read end ready, which ends a poll that otherwise waits without
    // limit.
    const char c = 1;
    ssize_t n = ::write(m_wake[1], &c, 1);
    (void)n;
    m_thread.join();
    for (int& fd : m_wake) {
        ::close(fd);
        fd = -1;
    }
    ::close(m_listen);
    m_listen = -1;
    ::unlink(m_path.c_str());
}

void ControlSocket::serve() {
    std::map<int, Client> clients;
    auto drop = [&](int fd) {
        ::close(fd);
        clients.erase(fd);
    };
    for (;;) {
        // Slots 0 and 1 are the pipe and the listener, so clients start at index 2. The list is
        // rebuilt on each round, and a client accepted in this round is first polled in the next.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        // POLLOUT is requested only while answers are queued; an idle socket is nearly always
        // writable and would keep poll from sleeping.
        for (auto& [fd, c] : clients)
            fds.push_back({fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0 && PeerAllowed(c)) {
                clients[c];
            } else if (c >= 0) {
                ::close(c);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = clients.find(fd);
            if (it == clients.end() || !fds[i].revents) continue;
            Client& cl = it->second;
            if (fds[i].revents & POLLOUT) {
                const ssize_t n = ::send(fd, cl.out.data(), cl.out.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    drop(fd);
                    continue;
                }
                if (n > 0) cl.out.erase(0, static_cast<size_t>(n));
            }
            // A hang-up or error also goes on to read, whose result of zero or less leads to the
            // one place that drops the client.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                drop(fd);
                continue;
            }
            cl.in.append(buf, static_cast<size_t>(n));
            bool quit = false;
            size_t nl;
            // One read may bring several commands or half of one; whatever follows the last
            // newline stays in cl.in for the next read.
            while (!quit && (nl = cl.in.find('\n')) != std::string::npos) {
                std::string line = cl.in.substr(0, nl);
                cl.in.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                if (line == "quit") {
                    quit = true;
                    break;
                }
                cl.out += m_sim.control(line) + "\n";
            }
            if (quit) {
                // What was answered before goes out first, as far as the socket takes it.
                if (!cl.out.empty()) {
                    ssize_t w = ::send(fd, cl.out.data(), cl.out.size(), MSG_NOSIGNAL);
                    (void)w;
                }
                drop(fd);
                // This runs on the serving thread, so the callback must not call stop(), which
                // would join the thread it is running on.
                if (m_onQuit) m_onQuit();
                continue;
            }
            // Complete lines are already gone from cl.in here, so the first limit applies to a
            // single unfinished line.
            if (cl.in.size() > kMaxLine || cl.out.size() > kMaxPending) drop(fd);
        }
    }
    for (auto& [fd, c] : clients) ::close(fd);
}

}  // namespace modemsim
