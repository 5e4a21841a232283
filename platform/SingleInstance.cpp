#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include "DebugPrint.h"

namespace {

constexpr int kConnectTimeoutMs = 2000;
const QByteArray kRaise = "raise\n";

QString RuntimeFolder(const QString& folder) {
    if (!folder.isEmpty()) return folder;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(RuntimeFolder(folder)), m_lock(m_folder + "/quorvel-dialer.lock") {
    // Only a lock whose process has gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

SingleInstance::Role SingleInstance::Claim(bool* reached) {
    if (reached) *reached = false;
    if (m_lock.tryLock(0)) {
        QLocalServer::removeServer(SocketPath());  // left by a run that ended without cleaning up
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
        if (!m_server->listen(SocketPath())) {
            // The run goes on; a later start then cannot raise this window.
            DebugPrintA("[App]: cannot listen on %s: %s\n", qPrintable(SocketPath()),
                        qPrintable(m_server->errorString()));
            m_server.reset();
        }
        return Role::Primary;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // No lock can be taken at all (folder not writable): run rather than refuse to start.
        DebugPrintA("[App]: cannot take the instance lock %s\n", qPrintable(LockPath()));
        return Role::Primary;
    }
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(kRaise);
        const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        if (reached) *reached = written;
    } else {
        DebugPrintA("[App]: another instance runs but does not answer on %s\n",
                    qPrintable(SocketPath()));
    }
    return Role::Secondary;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            while (peer->canReadLine()) {
                const QByteArray line = peer->readLine(64);
                if (line == kRaise) emit raiseRequested();
            }
            // Anything else, or an endless line, is no request of ours.
            if (peer->bytesAvailable() > 64) peer->abort();
        });
    }
}
