/*
 * Ejects a medium through a chain of blocking D-Bus calls: read the mount points, unmount, look up
 * the drive, eject it. Each step runs only after a reply to the one before, and a failed one is
 * sorted into an EjectResult. The object keeps its connection and the set of nodes it has
 * unmounted between calls, so a later try can resume after the unmount. That state has no lock, so
 * calls on one object must not overlap.
 */
#include "Udisks2Ejector.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <atomic>
#include <cstdio>

#include "DebugPrint.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
constexpr int kCallTimeoutMs = 30000;  // an eject spins the drive down; it can take a while

// Covers a name without an owner, a lost connection and any failure to launch the service on
// demand, which share the Spawn prefix.
bool IsNoService(const QString& error) {
    return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           error == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           error.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

// The object or its filesystem is not known (yet): the medium has not been probed or mounted.
bool IsNotThere(const QString& error) {
    // InvalidArgs belongs here because a property read on an interface the object lacks can be
    // answered with it.
    return error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           error == QLatin1String("org.freedesktop.DBus.Error.UnknownProperty") ||
           error == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs");
}

}  // namespace

Udisks2Ejector::Udisks2Ejector(std::string busAddress) : m_address(std::move(busAddress)) {}

Udisks2Ejector::~Udisks2Ejector() {
    if (m_bus) {
        // Our handle goes first: disconnectFromBus drops Qt's own named entry, and the connection
        // closes only when no handle is left.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QString::fromStdString(m_name));
    }
}

std::string Udisks2Ejector::BlockObjectPath(const std::string& devnode) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    std::string name = devnode.substr(devnode.rfind('/') + 1);
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    for (const unsigned char ch : name) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
            ch == '_') {
            path.push_back(static_cast<char>(ch));
        } else {
            // Room for '_', two hex digits and the terminating zero. '-' is 0x2d, so "dm-0"
            // becomes "dm_2d0".
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", ch);
            path.append(hex);
        }
    }
    return path;
}

QDBusConnection* Udisks2Ejector::Bus() {
    if (m_bus && m_bus->isConnected()) return m_bus.get();
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QString::fromStdString(m_name));
    }
    static std::atomic<int> serial{0};
    // Each connection gets a new name, such as qdial-eject-4242-0 and then -1, because
    // connectToBus with a name in use returns the existing connection. The counter is shared by
    // all ejectors, hence atomic.
    m_name = "qdial-eject-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const QString name = QString::fromStdString(m_name);
    m_bus = std::make_unique<QDBusConnection>(
        m_address.empty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                          : QDBusConnection::connectToBus(QString::fromStdString(m_address), name));
    // A failed connection stays in m_bus so that Eject can read its error; the next call drops it
    // and connects anew.
    return m_bus->isConnected() ? m_bus.get() : nullptr;
}

void Udisks2Ejector::NoteNoService(const std::string& why) {
    // Said once per object, as repeated tries would fill the log with the same line.
    if (m_saidNoService) return;
    m_saidNoService = true;
    DebugPrintA("[devMgr]: no udisks2 on the bus (%s): the modem's CD-ROM is left mounted\n",
                why.c_str());
}

EjectResult Udisks2Ejector::Eject(const std::string& devnode) {
    QDBusConnection* bus = Bus();
    if (!bus) {
        NoteNoService(m_bus ? m_bus->lastError().message().toStdString() : "no connection");
        return EjectResult::NoService;
    }
    const QString block = QString::fromStdString(BlockObjectPath(devnode));
    auto call = [&](const QString& path, const QString& iface, const QString& method,
                    const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
        m.setArguments(args);
        // Blocks the calling thread until the reply or the timeout. One Eject makes up to four
        // such calls, so they can take 4 x 30 s = 2 minutes together.
        return bus->call(m, QDBus::Block, kCallTimeoutMs);
    };
    auto getProperty = [&](const QString& path, const QString& iface, const QString& name) {
        return call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"), {iface, name});
    };
    // Sorts a failed reply; the caller goes on only after a reply.
    auto failure = [&](const QDBusMessage& r, const char* what) {
        // The order matters: a missing service is noted once, an object not there yet gives
        // NotMounted without a log line, and only other errors are logged as Failed.
        const QString name = r.errorName();
        if (IsNoService(name)) {
            NoteNoService(name.toStdString());
            return EjectResult::NoService;
        }
        if (IsNotThere(name)) return EjectResult::NotMounted;
        DebugPrintA("[devMgr]: %s of %s failed: %s\n", what, devnode.c_str(),
                    r.errorMessage().toStdString().c_str());
        return EjectResult::Failed;
    };

    // If an earlier try unmounted the medium but the eject failed, its mount list is now empty and
    // would give NotMounted on every further try. Such a node goes straight to the drive.
    if (!m_unmounted.count(devnode)) {
        const QDBusMessage mounts = getProperty(block, kFilesystem, QStringLiteral("MountPoints"));
        if (mounts.type() != QDBusMessage::ReplyMessage) return failure(mounts, "reading the mounts");
        int count = 0;
        const QVariant v = mounts.arguments().value(0).value<QDBusVariant>().variant();
        // The list may come still packed as a QDBusArgument or already as a list of byte arrays;
        // only its length matters. Each element must be read, or atEnd never becomes true.
        if (v.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QByteArray point;
                arg >> point;
                ++count;
            }
            arg.endArray();
        } else {
            count = static_cast<int>(v.value<QList<QByteArray>>().size());
        }
        if (count == 0) return EjectResult::NotMounted;
        const QDBusMessage u = call(block, kFilesystem, QStringLiteral("Unmount"), {QVariantMap()});
        if (u.type() != QDBusMessage::ReplyMessage) return failure(u, "the unmount");
        // Noted only after a successful unmount, so a refused one is tried again from the mount
        // points.
        m_unmounted.insert(devnode);
    }
    const QDBusMessage d = getProperty(block, kBlock, QStringLiteral("Drive"));
    if (d.type() != QDBusMessage::ReplyMessage) return failure(d, "finding the drive");
    const QString drive =
        d.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    // udisks2 gives "/" for a block device without a drive; an empty path means the reply held no
    // object path.
    if (drive.isEmpty() || drive == QLatin1String("/")) {
        DebugPrintA("[devMgr]: %s has no drive to eject\n", devnode.c_str());
        return EjectResult::Failed;
    }
    const QDBusMessage e = call(drive, kDrive, QStringLiteral("Eject"), {QVariantMap()});
    if (e.type() != QDBusMessage::ReplyMessage) return failure(e, "the eject");
    // Forgotten after the eject, so the next medium under the same node has its mounts checked
    // afresh.
    m_unmounted.erase(devnode);
    return EjectResult::Ejected;
}
