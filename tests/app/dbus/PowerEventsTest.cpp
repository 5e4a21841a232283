// Sleep and wake over D-Bus against a fake logind on a private bus that the test starts: the
// delay inhibitor taken at start, held through the power-off and released on its answer, taken
// again after wake; no logind and no bus said once, and the application runs on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "PowerEvents.h"
#include "QtTestApp.h"
#include "SleepWake.h"

// Plays logind on a private bus and checks how PowerEvents takes, holds and releases the delay
// inhibitor. Inhibit() gives the client the write end of a pipe and keeps the read end, which
// shows later whether the client has let go. The fixture starts the daemon, serves the fake from
// its own thread and sends PrepareForSleep; the test's Qt loop must run for those signals to reach
// PowerEvents, and from there SleepWake and the host. The lock guards the fake's records, written
// on the bus side and read by the test.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        for (int fd : m_readEnds) ::close(fd);
    }
    int Calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(m_readEnds.size());
    }
    QString Last() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_last;
    }
    // Whether the client still holds the write end of inhibitor i.
    bool Held(int i) {
        std::lock_guard<std::mutex> hold(m_lock);
        pollfd p{m_readEnds.at(static_cast<size_t>(i)), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int fds[2];
        // A failed pipe returns an invalid descriptor and is not counted as a call.
        if (::pipe(fds) != 0) return {};
        QDBusUnixFileDescriptor sent(fds[1]);  // a copy
        ::close(fds[1]);
        std::lock_guard<std::mutex> hold(m_lock);
        m_readEnds.push_back(fds[0]);
        m_last = what + "/" + mode + "/" + who;
        return sent;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_readEnds;
    QString m_last;
};

namespace {

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        // A skip ends SetUp() here, but TearDown() still runs; it finds no service and no running
        // process and does nothing to them.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        // The daemon ends with this program, even when a time-out kills it.
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // With --nofork the daemon stays the child that QProcess started, so terminate() reaches
        // it. It prints its address as one line, which is waited for below.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(RunUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty());
    }
    void TearDown() override {
        if (m_service) {
            QDBusConnection::disconnectFromBus("fake-logind");
            // The thread must have stopped before the fake is deleted from here; otherwise a slot
            // could still be running in it.
            m_thread.quit();
            m_thread.wait();
            delete m_fake;
        }
        QDBusConnection::disconnectFromBus("client");
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    // The fake logind on its own thread, so that the client's blocking calls reach it.
    void StartFakeLogind() {
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread. TearDown() deletes it.
        m_fake = new FakeLogind;
        m_fake->moveToThread(&m_thread);
        m_thread.start();
        QDBusConnection svc = QDBusConnection::connectToBus(m_address, "fake-logind");
        ASSERT_TRUE(svc.isConnected());
        ASSERT_TRUE(
            svc.registerObject(PowerEvents::kPath, m_fake, QDBusConnection::ExportAllSlots));
        // The name comes after the object, so that a client that finds the service also finds
        // something to call.
        ASSERT_TRUE(svc.registerService(PowerEvents::kService));
        m_service = true;
    }
    // True announces the sleep, false the wake.
    void EmitPrepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            PowerEvents::kPath, PowerEvents::kInterface, "PrepareForSleep");
        signal << start;
        // Looks up the connection already opened under this name; it opens no new one.
        ASSERT_TRUE(QDBusConnection(QStringLiteral("fake-logind")).send(signal));
    }
    QDBusConnection Client() { return QDBusConnection::connectToBus(m_address, "client"); }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    FakeLogind* m_fake = nullptr;
    bool m_service = false;
};

// The sleep/wake rules wired to the inhibitor, the rest recorded.
class Host : public SleepWakeHost {
public:
    explicit Host(PowerEvents& power) : m_power(power) {}
    int powerOffs = 0, closes = 0, searches = 0;
    // Counts the request and returns 0, which means it was accepted and the answer is still to
    // come. The sleep is let go only on that answer.
    int PostPowerOff(long) override { return ++powerOffs, 0; }
    void CloseAllPorts() override { ++closes; }
    void AllowSleep() override { m_power.ReleaseInhibitor(); }
    void TakeInhibitor() override { m_power.TakeInhibitor(); }
    void RestartDeviceSearch() override { ++searches; }
    void NoteWillSleep() override {}

private:
    PowerEvents& m_power;
};

TEST_F(PrivateBus, InhibitorHeldUntilThePowerOffAnswerAndTakenAgainAfterWake) {
    StartFakeLogind();
    PowerEvents power(Client());
    ASSERT_TRUE(power.Start());
    EXPECT_TRUE(power.Available());
    // Start() has already taken the first inhibitor, which is index 0 in the fake.
    ASSERT_EQ(m_fake->Calls(), 1);
    EXPECT_EQ(m_fake->Last(), "sleep/delay/Quorvel Dialer");
    EXPECT_TRUE(power.HoldsInhibitor());

    Host host(power);
    SleepWake sleepWake(host);
    QObject::connect(&power, &PowerEvents::willSleep, [&] { sleepWake.OnWillSleep(); });
    QObject::connect(&power, &PowerEvents::didWake, [&] { sleepWake.OnDidWake(); });

    EmitPrepareForSleep(true);
    ASSERT_TRUE(RunUntil([&] { return host.powerOffs == 1; }));
    EXPECT_TRUE(m_fake->Held(0));  // the sleep waits for the modem
    sleepWake.OnPowerOffAnswer(1);
    EXPECT_EQ(host.closes, 1);
    // The fake sees the release as a hang-up on its pipe, which may arrive a little later, so this
    // waits instead of checking once.
    ASSERT_TRUE(RunUntil([&] { return !m_fake->Held(0); }));

    EmitPrepareForSleep(false);
    ASSERT_TRUE(RunUntil([&] { return host.searches == 1; }));
    // The wake took a new inhibitor, index 1, because the first had been released.
    ASSERT_EQ(m_fake->Calls(), 2);
    EXPECT_TRUE(m_fake->Held(1));

    // A sleep whose answer comes only after the wake: the one inhibitor stays for the next.
    EmitPrepareForSleep(true);
    ASSERT_TRUE(RunUntil([&] { return host.powerOffs == 2; }));
    EmitPrepareForSleep(false);
    ASSERT_TRUE(RunUntil([&] { return host.searches == 2; }));
    EXPECT_EQ(host.closes, 2);  // closed by the wake
    sleepWake.OnPowerOffAnswer(2);
    EXPECT_EQ(host.closes, 2);
    // The wake came before the answer, so inhibitor 1 was never released. Taking it again made no
    // further call: the count stays at 2, and the late answer neither closes ports nor releases
    // it.
    EXPECT_EQ(m_fake->Calls(), 2);
    EXPECT_TRUE(m_fake->Held(1));
}

TEST_F(PrivateBus, NoLogindIsReportedOnceAndNothingElseHappens) {
    PowerEvents power(Client());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(power.Start());
    // A second failing attempt, to show that the message is not repeated: the search below starts
    // just past the first match and must find nothing.
    EXPECT_FALSE(power.TakeInhibitor());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(power.Available());
    EXPECT_FALSE(power.HoldsInhibitor());
    const size_t first = log.find("no sleep handling");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("no sleep handling", first + 1), std::string::npos) << log;
}

TEST(PowerEvents, NoBusIsReported) {
    EnsureQtApp();
    // Nothing listens at this path, so the connection is never made. The test needs no daemon and
    // therefore does not use the fixture.
    PowerEvents power(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/quorvel-test-bus"), "nobus"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(power.Start());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no system bus"), std::string::npos) << log;
    EXPECT_FALSE(power.Available());
    QDBusConnection::disconnectFromBus("nobus");
}

}  // namespace

#include "PowerEventsTest.moc"
