// One running application per user: the first start holds a lock file and listens on a local
// socket in the user's runtime folder; a second start finds the lock held, asks the first to
// raise its window and ends. A lock left by a process that has died is taken over, and a socket
// left behind is replaced.
//
// The socket is a plain Unix-domain socket watched by the event loop: the start-up of every run
// then needs no network library, which would be loaded (with its security and proxy libraries)
// for this alone.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary };

    // folder: where the lock and the socket live (private to the user); empty: the runtime folder.
    explicit SingleInstance(QString folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Primary: this start runs (raiseRequested follows each later start). Secondary: another
    // instance runs and has been asked to raise its window (reached says whether it answered).
    Role Claim(bool* reached = nullptr);

    QString SocketPath() const { return m_folder + "/quorvel-dialer.sock"; }
    QString LockPath() const { return m_folder + "/quorvel-dialer.lock"; }

signals:
    void raiseRequested();

private:
    struct Peer {
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray line;
    };

    bool Listen(QString* error);
    void OnConnection();
    void OnPeerInput(int fd);
    void Drop(int fd);

    QString m_folder;
    QLockFile m_lock;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listener;
    std::map<int, Peer> m_peers;
};
