#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "DebugPrint.h"

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kLongestLine = 64;
const QByteArray kRaise = "raise\n";

QString RuntimeFolder(const QString& folder) {
    if (!folder.isEmpty()) return folder;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

// The socket's address; false when the path does not fit one.
bool AddressOf(const QString& path, sockaddr_un* addr) {
    const QByteArray name = QFile::encodeName(path);
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

// Waits until fd is ready for events or the time is up.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & events);
    }
}

// Asks the instance listening at path to raise its window; true when the request was sent.
bool SendRaise(const QString& path) {
    sockaddr_un addr;
    if (!AddressOf(path, &addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool sent = false;
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc < 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        // The first instance's backlog is full: it answers when its loop runs.
        int err = 0;
        socklen_t len = sizeof err;
        if (WaitFor(fd, POLLOUT, kConnectTimeoutMs) &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
    }
    if (rc == 0) {
        size_t done = 0;
        while (done < static_cast<size_t>(kRaise.size())) {
            const ssize_t n = send(fd, kRaise.constData() + done, kRaise.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, kConnectTimeoutMs)) {
                continue;
            } else {
                break;
            }
        }
        sent = done == static_cast<size_t>(kRaise.size());
    }
    close(fd);
    return sent;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(RuntimeFolder(folder)), m_lock(m_folder + "/quorvel-dialer.lock") {
    // Only a lock whose process has gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    for (auto& [fd, peer] : m_peers) {
        peer.notifier.reset();
        close(fd);
    }
    m_peers.clear();
    if (m_listenFd >= 0) {
        m_listener.reset();
        close(m_listenFd);
        unlink(QFile::encodeName(SocketPath()).constData());
    }
}

bool SingleInstance::Listen(QString* error) {
    sockaddr_un addr;
    if (!AddressOf(SocketPath(), &addr)) {
        *error = "the path is too long for a socket";
        return false;
    }
    unlink(addr.sun_path);  // left by a run that ended without cleaning up
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Only this user may ask: the socket is made without rights for others.
    const mode_t old = umask(0077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (bound < 0 || chmod(addr.sun_path, 0600) < 0 || listen(fd, 8) < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listener = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listener.get(), &QSocketNotifier::activated, this, &SingleInstance::OnConnection);
    return true;
}

SingleInstance::Role SingleInstance::Claim(bool* reached) {
    if (reached) *reached = false;
    if (m_lock.tryLock(0)) {
        QString error;
        if (!Listen(&error)) {
            // The run goes on; a later start then cannot raise this window.
            DebugPrintA("[App]: cannot listen on %s: %s\n", qPrintable(SocketPath()),
                        qPrintable(error));
        }
        return Role::Primary;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // No lock can be taken at all (folder not writable): run rather than refuse to start.
        DebugPrintA("[App]: cannot take the instance lock %s\n", qPrintable(LockPath()));
        return Role::Primary;
    }
    const bool sent = SendRaise(SocketPath());
    if (reached) *reached = sent;
    if (!sent)
        DebugPrintA("[App]: another instance runs but does not answer on %s\n",
                    qPrintable(SocketPath()));
    return Role::Secondary;
}

void SingleInstance::OnConnection() {
    for (;;) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none waiting (or the peer has gone already)
        }
        Peer& peer = m_peers[fd];
        peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer.notifier.get(), &QSocketNotifier::activated, this,
                [this, fd] { OnPeerInput(fd); });
    }
}

void SingleInstance::OnPeerInput(int fd) {
    auto it = m_peers.find(fd);
    if (it == m_peers.end()) return;
    char buf[256];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return Drop(fd);  // the peer is done
        QByteArray& line = it->second.line;
        for (ssize_t i = 0; i < n; ++i) {
            line += buf[i];
            if (buf[i] == '\n') {
                if (line == kRaise) emit raiseRequested();
                line.clear();
            } else if (line.size() > kLongestLine) {
                // Anything else, or an endless line, is no request of ours.
                return Drop(fd);
            }
        }
    }
}

void SingleInstance::Drop(int fd) {
    auto it = m_peers.find(fd);
    if (it == m_peers.end()) return;
    it->second.notifier->setEnabled(false);
    // Deleted after the notifier's signal has returned: it may be the one being handled.
    it->second.notifier.release()->deleteLater();
    m_peers.erase(it);
    close(fd);
}
