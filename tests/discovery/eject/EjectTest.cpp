// The CD-ROM eject through udisks2, against a fake udisks2 of our own on a private bus that the
// test starts itself, and the retry timer that drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DebugPrint.h"
#include "Udisks2Ejector.h"
#include "VolumeEjector.h"


namespace {

using namespace std::chrono_literals;

// Tries the PATH entries in order and returns the first executable match, or an empty string. With
// "/usr/bin:/bin" the first colon is at 8, so the second entry starts at 9.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    for (;;) {
        const size_t colon = dirs.find(':', pos);
        const std::string candidate =
            dirs.substr(pos, colon == std::string::npos ? colon : colon - pos) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return "";
        pos = colon + 1;
    }
}

// A dbus-daemon of the test's own, with a policy that lets anyone own any name.
class PrivateBus {
public:
    // Each early return or failed step leaves the address empty, which the fixture's SetUp checks
    // before anything uses the bus.
    PrivateBus() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qdial-bus-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        m_dir = tmpl;
        const std::string config = m_dir + "/bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the daemon reads it. The listen line names just a directory: the daemon picks the
        // socket name, so its address has to be read back.
        std::ofstream(config) << "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:dir=" << m_dir << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        // The daemon inherits the write end across exec and is told its number. The read end is
        // marked close-on-exec and stays with the test.
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string configArg = "--config-file=" + config;
        const std::string printArg = "--print-address=" + std::to_string(fds[1]);
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", printArg.c_str(),
                              nullptr};
        // Looked up before the fork because execv does not search PATH, and the child should do as
        // little as possible before exec.
        const std::string program = FindProgram("dbus-daemon");
        // Remembered before the fork: if the test dies before the child has asked for its death
        // signal, that signal will not come, and the changed parent id is the one sign of it.
        const pid_t parent = ::getpid();
        // A missing program and a failed fork both give -1, which skips the read loop below and
        // the kill in the destructor.
        m_pid = program.empty() ? -1 : ::fork();
        if (m_pid == 0) {
            // The daemon ends with the test, even when the test is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::execv(program.c_str(), const_cast<char**>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The daemon prints its address once it listens.
        std::string line;
        // The deadline covers the whole wait. Each poll lasts at most a second, so the time is
        // checked again even if the daemon stays silent.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (m_pid > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            // The parent has closed its copy of the write end, so a daemon that exits early shows
            // up here as end of file.
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        // A line without its newline may be cut short, so it is not taken as an address.
        if (line.find('\n') != std::string::npos) m_address = line.substr(0, line.find('\n'));
    }
    ~PrivateBus() {
        // The check matters beyond tidiness: kill with -1 would signal every process the user may
        // signal. Waiting for the daemon reaps it and lets it finish before its directory is
        // removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    const std::string& Address() const { return m_address; }

private:
    std::string m_dir, m_address;
    pid_t m_pid = -1;
};

const QString kRoot = "/org/freedesktop/UDisks2";
// All the fake's block devices report this one drive, so an eject is logged without a device name.
const QString kDrivePath = kRoot + "/drives/Modem_CD_0001";

// The part of udisks2 the eject uses: block devices with their mounts and drive, Unmount and
// Eject. Runs on a thread of its own.
class FakeUdisks : public QDBusVirtualObject {
public:
    // The tests fill this in by position, as in {{}, 3} or {{}, 0, false}, so the order of the
    // fields matters.
    struct Block {
        QList<QByteArray> mounts;
        // Counts down with each look. Zero means that no automounter will act.
        int mountedAfterLooks = 0;  // the automounter mounts it once looked at this often
        bool filesystem = true;
    };
    // Taken by handleMessage on the fake's thread and by AddBlock and Calls on the test's thread.
    std::mutex lock;
    std::map<QString, Block> blocks;  // by name: "sr1"
    std::vector<std::string> calls;   // "look sr1", "unmount sr1", "eject"
    int failEjects = 0;

    QString introspect(const QString&) const override { return {}; }

    // Answers every message itself, with an error where it has nothing to offer, so a caller does
    // not wait for a timeout. Returning true tells Qt that the message was handled. The lock is
    // held throughout, so the log and the block states change together.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        std::lock_guard<std::mutex> g(lock);
        const QString path = m.path();
        const QString member = m.member();
        auto reply = [&](const QVariantList& args) {
            QDBusMessage r = m.createReply(args);
            bus.send(r);
            return true;
        };
        auto error = [&](const char* name, const char* text) {
            bus.send(m.createErrorReply(name, text));
            return true;
        };
        if (path == kDrivePath && member == "Eject") {
            // Logged before the outcome is decided, so failed attempts appear in the log too.
            calls.push_back("eject");
            if (failEjects > 0) {
                --failEjects;
                return error("org.freedesktop.UDisks2.Error.Failed", "the drive is busy");
            }
            return reply({});
        }
        const QString prefix = kRoot + "/block_devices/";
        // A path such as .../block_devices/sr1 is looked up as "sr1". A path outside that prefix
        // and a name not in the map both end as an unknown object.
        const auto it = path.startsWith(prefix) ? blocks.find(path.mid(prefix.size())) : blocks.end();
        if (it == blocks.end())
            return error("org.freedesktop.DBus.Error.UnknownObject", "no such object");
        const std::string name = it->first.toStdString();
        Block& b = it->second;
        if (member == "Get") {
            const QString iface = m.arguments().value(0).toString();
            const QString prop = m.arguments().value(1).toString();
            if (iface.endsWith(".Filesystem") && prop == "MountPoints") {
                // Refused before the look is logged, so a device without a filesystem leaves no
                // trace in the calls.
                if (!b.filesystem)
                    return error("org.freedesktop.DBus.Error.InvalidArgs", "No such interface");
                calls.push_back("look " + name);
                // The countdown runs before the reply is built. Starting from 3, the first two
                // looks leave 2 and 1 and find nothing. The third reaches 0, and its own reply
                // already shows the mount.
                if (b.mountedAfterLooks > 0 && --b.mountedAfterLooks == 0)
                    b.mounts = {QByteArray("/media/user/MODEM_CD", 21)};
                // A property Get answers with a D-Bus variant, hence the QDBusVariant around the
                // list. Sending the bare list would give the reply another signature.
                return reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(b.mounts)))});
            }
            if (iface.endsWith(".Block") && prop == "Drive")
                return reply({QVariant::fromValue(QDBusVariant(
                    QVariant::fromValue(QDBusObjectPath(kDrivePath))))});
            return error("org.freedesktop.DBus.Error.InvalidArgs", "No such property");
        }
        if (member == "Unmount") {
            calls.push_back("unmount " + name);
            // A later look finds no mount, as after a real unmount.
            b.mounts.clear();
            return reply({});
        }
        return error("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
};

// Fixture with a private bus and the fake on its own thread, so the fake can answer while the
// test's thread is blocked inside Eject. The name is not on the bus until a test calls Serve,
// which lets other tests run without the service.
class Eject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_bus.Address().empty()) << "dbus-daemon did not start";
        // Created without a parent, since an object with a parent cannot be moved to another
        // thread.
        m_fake = new FakeUdisks;
        m_fake->moveToThread(&m_thread);
        m_thread.start();
    }
    // Runs even when SetUp failed. The fake is then null and the thread not started, and the steps
    // below accept both.
    void TearDown() override {
        // The disconnect needs the thread's event loop, so it comes before quit: a blocking call
        // to a stopped loop would not return. The fake is deleted once the thread has ended and
        // can no longer call it.
        if (m_served)
            QMetaObject::invokeMethod(
                m_fake,
                [] {
                    QDBusConnection::disconnectFromBus("fake-udisks");
                },
                Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_fake;
    }
    // Puts the fake on the bus under udisks2's name.
    void Serve() {
        const QString address = QString::fromStdString(m_bus.Address());
        bool ok = false;
        // Connects on the fake's own thread. The blocking call makes the references to locals
        // valid, and the service is ready when Serve returns. Calling this from the fake's thread
        // would deadlock.
        QMetaObject::invokeMethod(
            m_fake,
            [&] {
                QDBusConnection c = QDBusConnection::connectToBus(address, "fake-udisks");
                // SubPath passes calls for everything below the root to the one fake, so drives
                // and block devices need no objects of their own.
                ok = c.isConnected() && c.registerService("org.freedesktop.UDisks2") &&
                     c.registerVirtualObject(kRoot, m_fake, QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(ok);
        m_served = true;
    }
    void AddBlock(const char* name, FakeUdisks::Block b) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->blocks[name] = std::move(b);
    }
    // Returns a copy, so the test can compare it while the fake goes on logging.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return m_fake->calls;
    }

    // Declared first and so destroyed last: the daemon is still running while the other members
    // go.
    PrivateBus m_bus;
    QThread m_thread;
    FakeUdisks* m_fake = nullptr;
    bool m_served = false;
};

// The length of 21 counts the 20 characters and the closing zero, because udisks2 sends mount
// points as zero-terminated byte strings.
const QList<QByteArray> kMounted{QByteArray("/media/user/MODEM_CD", 21)};

TEST(Udisks2Ejector, ObjectPathsOfBlockDevices) {
    // Characters other than letters and digits become an underscore and their hex code: "-" is 2d
    // and "." is 2e, so a-b.c turns into a_2db_2ec. A name without /dev/ gives the same kind of
    // path.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/sr1", "/org/freedesktop/UDisks2/block_devices/sr1"},
        {"/dev/sdb", "/org/freedesktop/UDisks2/block_devices/sdb"},
        {"/dev/a-b.c", "/org/freedesktop/UDisks2/block_devices/a_2db_2ec"},
        {"sr0", "/org/freedesktop/UDisks2/block_devices/sr0"},
    };
    for (const auto& [devnode, path] : cases) EXPECT_EQ(Udisks2Ejector::BlockObjectPath(devnode), path);
}

TEST_F(Eject, AMountedCdIsUnmountedThenEjected) {
    Serve();
    AddBlock("sr1", {kMounted});
    Udisks2Ejector ejector(m_bus.Address());
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::Ejected);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"look sr1", "unmount sr1", "eject"}));
}

TEST_F(Eject, WhatIsNotMountedYetOrUnknownIsLeftForTheNextTry) {
    Serve();
    AddBlock("sr1", {});
    AddBlock("sr2", {{}, 0, false});  // no filesystem probed yet
    Udisks2Ejector ejector(m_bus.Address());
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::NotMounted);
    EXPECT_EQ(ejector.Eject("/dev/sr2"), EjectResult::NotMounted);
    EXPECT_EQ(ejector.Eject("/dev/sr9"), EjectResult::NotMounted);
    // The single look belongs to sr1. The fake refuses sr2 before logging and does not know sr9,
    // yet all three give the same result, so the caller can simply try again.
    EXPECT_EQ(Calls(), std::vector<std::string>{"look sr1"}) << "nothing unmounted or ejected";
}

TEST_F(Eject, AFailedEjectIsTriedAgainWithoutASecondUnmount) {
    Serve();
    AddBlock("sr1", {kMounted});
    m_fake->failEjects = 1;
    Udisks2Ejector ejector(m_bus.Address());
    DebugCapture log;
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::Failed);
    EXPECT_NE(log.Text().find("the drive is busy"), std::string::npos) << log.Text();
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::Ejected);
    // The second try goes straight to the eject. Another look would find the mounts already
    // cleared and would take the medium for one not mounted yet.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"look sr1", "unmount sr1", "eject", "eject"}));
}

TEST_F(Eject, NoUdisks2IsSaidOnceAndGivesUp) {
    // The bus is there, nobody owns the name.
    DebugCapture log;
    Udisks2Ejector ejector(m_bus.Address());
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::NoService);
    EXPECT_EQ(ejector.Eject("/dev/sr1"), EjectResult::NoService);
    const std::string text = log.Text();
    // The second search starts one character after the first hit, so a repeated message would be
    // found.
    const size_t first = text.find("no udisks2 on the bus");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("no udisks2 on the bus", first + 1), std::string::npos) << text;
    // No bus at all.
    Udisks2Ejector nowhere("unix:path=/nonexistent/qdial-bus");
    // With no bus to connect to, the result is the same as with a bus that lacks the service.
    EXPECT_EQ(nowhere.Eject("/dev/sr1"), EjectResult::NoService);
}

// The queue's outcomes, waited for through its listener.
class Outcomes {
public:
    // The returned function keeps a pointer to this object, so an Outcomes must outlive the queue
    // it listens to. The tests declare it first for that reason.
    EjectQueue::Listener Listener() {
        return [this](const std::string& devnode, EjectQueue::Outcome o, int tries) {
            std::lock_guard<std::mutex> g(m_lock);
            m_seen.push_back({devnode, o, tries});
            m_changed.notify_all();
        };
    }
    struct Seen {
        std::string devnode;
        EjectQueue::Outcome outcome;
        int tries;
    };
    // The count is the total since the start, not the number of further outcomes. Returns false
    // after 20 seconds.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_changed.wait_for(lk, 20s, [&] { return m_seen.size() >= n; });
    }
    std::vector<Seen> All() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

TEST_F(Eject, TheQueueWaitsForALateMountAndGivesUpOnAMediumNeverMounted) {
    Serve();
    AddBlock("sr1", {{}, 3});  // mounted at the third look
    AddBlock("sr2", {});       // never mounted: no automounter
    Outcomes outcomes;
    constexpr int kCap = 5;
    {
        // The one-millisecond interval keeps the retries quick. The inner scope destroys the queue
        // before the results and the fake's log are examined.
        EjectQueue queue(std::make_unique<Udisks2Ejector>(m_bus.Address()), 1ms, kCap);
        queue.SetListener(outcomes.Listener());
        queue.Schedule("/dev/sr1");
        queue.Schedule("/dev/sr2");
        queue.Schedule("/dev/sr1");  // already queued: keeps its count
        ASSERT_TRUE(outcomes.WaitFor(2));
    }
    // Keyed by device because the two outcomes may arrive in either order.
    std::map<std::string, std::pair<EjectQueue::Outcome, int>> by;
    for (const auto& s : outcomes.All()) by[s.devnode] = {s.outcome, s.tries};
    // Two tries find no mount. The third sees it and unmounts and ejects within the same try, so
    // the count is 3.
    EXPECT_EQ(by["/dev/sr1"], std::make_pair(EjectQueue::Outcome::Ejected, 3));
    EXPECT_EQ(by["/dev/sr2"], std::make_pair(EjectQueue::Outcome::GaveUp, kCap));
    const auto calls = Calls();
    // Each try makes one look, so five tries on sr2 leave five entries.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "look sr2"), kCap);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "eject"), 1);
}

// Serve is not called, so the bus runs without the service.
TEST_F(Eject, TheQueueStopsAtOnceWithoutUdisks2) {
    Outcomes outcomes;
    EjectQueue queue(std::make_unique<Udisks2Ejector>(m_bus.Address()), 1ms, 12);
    queue.SetListener(outcomes.Listener());
    queue.Schedule("/dev/sr1");
    ASSERT_TRUE(outcomes.WaitFor(1));
    EXPECT_EQ(outcomes.All()[0].outcome, EjectQueue::Outcome::NoService);
    // A missing service is final at the first try, although the limit of 12 would allow more.
    EXPECT_EQ(outcomes.All()[0].tries, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Fake services need event loops on their threads, which need the application object.
    QCoreApplication app(argc, argv);
    // Qt must know how to marshal a list of byte arrays before the fake can send its mount points,
    // so this comes before the tests run.
    qDBusRegisterMetaType<QList<QByteArray>>();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
