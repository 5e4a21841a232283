/*
 * Asks logind over D-Bus to hold back idle sleep and keeps the file descriptor it returns, since
 * the lock lasts as long as that descriptor is open. Take() does not block; settled() gives the
 * outcome, directly when there is no bus, otherwise when the reply or the timeout of 3000 ms
 * arrives.
 */
#include "IdleSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "DebugPrint.h"
#include "PowerEvents.h"

IdleSleepInhibitor::IdleSleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

void IdleSleepInhibitor::Take() {
    if (!m_bus.isConnected()) {
        DebugPrintA("[Power]: idle sleep is not held back: no system bus\n");
        emit settled(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(PowerEvents::kService, PowerEvents::kPath,
                                                       PowerEvents::kInterface, "Inhibit");
    call << QStringLiteral("idle") << QStringLiteral("Quorvel Dialer")
         << QStringLiteral("The modem is in use") << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Deleted later, because the watcher is the sender of the signal being handled.
        watcher->deleteLater();
        if (reply.isError() || !reply.value().isValid()) {
            DebugPrintA("[Power]: idle sleep is not held back: %s\n",
                        reply.error().message().toLocal8Bit().constData());
            emit settled(false);
            return;
        }
        // The copy shares the open descriptor, so the lock outlives the reply.
        m_fd = reply.value();
        emit settled(true);
    });
}
