// Sleep and wake from systemd-logind over D-Bus: the PrepareForSleep signal, and a delay
// inhibitor that holds the sleep back until the modem has been powered off. Without logind or
// without a system bus this is said once in the log and the application runs without it.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class PowerEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    // On the given bus (the system bus in the application, a private one in tests).
    explicit PowerEvents(QDBusConnection bus, QObject* parent = nullptr);
    ~PowerEvents() override;

    // Follows PrepareForSleep and takes the inhibitor. False when logind cannot be reached.
    bool Start();
    // Takes the delay inhibitor, unless it is held already; false when logind refused it.
    bool TakeInhibitor();
    // Lets a pending sleep go ahead.
    void ReleaseInhibitor();
    bool HoldsInhibitor() const { return m_inhibitor.isValid(); }
    bool Available() const { return m_available; }

signals:
    void willSleep();
    void didWake();

private slots:
    void onPrepareForSleep(bool start);

private:
    void ReportUnavailable(const QString& why);

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_available = false;
    bool m_reported = false;
};
