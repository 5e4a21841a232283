// Idle sleep is refused while the application runs: a logind "idle" inhibitor in block mode,
// asked for without waiting (the window is not held up by a slow bus) and held until the end.
// Without logind or without a system bus this is logged once and the run goes on.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class IdleSleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit IdleSleepInhibitor(QDBusConnection bus, QObject* parent = nullptr);

    void Take();
    bool Held() const { return m_fd.isValid(); }

signals:
    void settled(bool held);

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_fd;
};
