/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake, and holds a file descriptor
 * from Inhibit that delays the sleep. Start subscribes first and then takes the descriptor.
 * Nothing here gives it up on willSleep or takes it again on didWake, so the receivers of those
 * signals have to call ReleaseInhibitor and TakeInhibitor themselves.
 */
#include "PowerEvents.h"

#include <QDBusInterface>
#include <QDBusReply>

#include "DebugPrint.h"

namespace {
// A start that waits longer than this for logind goes on without it.
constexpr int kCallTimeoutMs = 3000;
}  // namespace

PowerEvents::PowerEvents(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

PowerEvents::~PowerEvents() {
    if (m_bus.isConnected())
        m_bus.disconnect(kService, kPath, kInterface, "PrepareForSleep", this,
                         SLOT(onPrepareForSleep(bool)));
}

bool PowerEvents::Start() {
    if (!m_bus.isConnected()) {
        ReportUnavailable("no system bus (" + m_bus.lastError().message() + ")");
        return false;
    }
    // Subscribing comes before the inhibitor, so that no sleep can be announced unheard while the
    // delay is already held.
    if (!m_bus.connect(kService, kPath, kInterface, "PrepareForSleep", this,
                       SLOT(onPrepareForSleep(bool)))) {
        ReportUnavailable("cannot follow PrepareForSleep");
        return false;
    }
    m_available = true;
    return TakeInhibitor();
}

bool PowerEvents::TakeInhibitor() {
    if (!m_bus.isConnected()) return false;
    // A descriptor still held is kept, which makes repeated calls harmless and spares a blocking
    // D-Bus call.
    if (m_inhibitor.isValid()) return true;
    QDBusInterface manager(kService, kPath, kInterface, m_bus);
    manager.setTimeout(kCallTimeoutMs);
    const QDBusReply<QDBusUnixFileDescriptor> reply = manager.call(
        "Inhibit", QStringLiteral("sleep"), QStringLiteral("Quorvel Dialer"),
        QStringLiteral("The modem is powered off before sleep"), QStringLiteral("delay"));
    if (!reply.isValid() || !reply.value().isValid()) {
        m_available = false;
        ReportUnavailable(reply.error().message());
        return false;
    }
    m_available = true;
    m_inhibitor = reply.value();
    return true;
}

void PowerEvents::ReleaseInhibitor() {
    // logind ends the delay when the descriptor is closed, and replacing the last copy with an
    // empty one closes it.
    m_inhibitor = QDBusUnixFileDescriptor();
}

void PowerEvents::onPrepareForSleep(bool start) {
    if (start) {
        DebugPrintA("[Power]: the system is going to sleep\n");
        emit willSleep();
    } else {
        DebugPrintA("[Power]: the system has woken up\n");
        emit didWake();
    }
}

void PowerEvents::ReportUnavailable(const QString& why) {
    // One report per object: a later failure is dropped even when its reason differs.
    if (m_reported) return;
    m_reported = true;
    DebugPrintA("[Power]: no sleep handling, logind is not reachable: %s\n",
                why.toLocal8Bit().constData());
}
