// One instance per user: the second start raises the first; a lock or socket left behind by a
// run that has gone does not keep the next start from running.
#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "QtTestApp.h"
#include "SingleInstance.h"

namespace {

// A running first instance that counts the raise requests it gets.
class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        first = std::make_unique<SingleInstance>(dir.path());
        QObject::connect(first.get(), &SingleInstance::raiseRequested, [this] { ++raised; });
        ASSERT_EQ(first->Claim(), SingleInstance::Role::Primary);
    }
    QTemporaryDir dir;
    std::unique_ptr<SingleInstance> first;
    int raised = 0;
};

TEST_F(RunningInstance, SecondStartRaisesTheFirst) {
    // The second start's blocking connect is answered by the first's listen backlog, and its
    // request arrives once the loop runs.
    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(dir.path());
        bool reached = false;
        EXPECT_EQ(second.Claim(&reached), SingleInstance::Role::Secondary);
        EXPECT_TRUE(reached);
        ASSERT_TRUE(RunUntil([&] { return raised == start; }));
    }
}

TEST(SingleInstance, NextStartRunsAfterTheFirstEnds) {
    EnsureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        SingleInstance first(dir.path());
        ASSERT_EQ(first.Claim(), SingleInstance::Role::Primary);
    }
    // A socket file and a lock left behind by a process that has died.
    QFile stray(dir.path() + "/quorvel-dialer.sock");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    QFile lock(dir.path() + "/quorvel-dialer.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("4194303\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    SingleInstance next(dir.path());
    ASSERT_EQ(next.Claim(), SingleInstance::Role::Primary);
    int raised = 0;
    QObject::connect(&next, &SingleInstance::raiseRequested, [&] { ++raised; });
    SingleInstance later(dir.path());
    EXPECT_EQ(later.Claim(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(RunUntil([&] { return raised == 1; }));
}

// Lines other than the request, and an endless line, raise nothing and are cut off.
TEST_F(RunningInstance, OtherInputRaisesNothing) {
    const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first->SocketPath());
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(connect(peer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    const QByteArray junk = "quit\n" + QByteArray(1000, 'x');
    ASSERT_EQ(send(peer, junk.constData(), static_cast<size_t>(junk.size()), MSG_NOSIGNAL),
              junk.size());
    // Cut off: the peer reads the end (or a reset) once the first instance's loop has run.
    EXPECT_TRUE(RunUntil([&] {
        char c;
        const ssize_t n = recv(peer, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }));
    close(peer);
    EXPECT_EQ(raised, 0);
}

// Only the user who runs the first instance may reach its socket.
TEST_F(RunningInstance, TheSocketIsTheUsersAlone) {
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(first->SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
