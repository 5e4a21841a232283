// Opt-in: the real pppd with the installed peers file and chat script, over a pty pair to a
// second pppd that plays the network (realppp/run.sh sets it up; it needs root and /dev/ppp).
// Skipped unless QDIAL_REAL_PPP_PORT names our end of the pair.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "DialupFixture.h"

extern char** environ;

namespace {

class RealPppdTest : public DialupTestBase {};

int RunCommand(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(RealPppdTest, LinkComesUpAndCarriesAPing) {
    const char* port = getenv("QDIAL_REAL_PPP_PORT");
    const char* remote = getenv("QDIAL_REAL_PPP_REMOTE");
    if (!port || !remote) GTEST_SKIP() << "set up by tests/Dialup/realppp/run.sh";
    WriteFile(DefaultPlistPath(),
              Plist({{1, ENTRYINFO{"Real Test", "*99#", "", "", "apn.example"}}}));
    DialupMgrConfig c = Config();
    c.ppp.pppdPath = "/usr/sbin/pppd";
    c.ppp.pidDir = "/run";
    c.ppp.sysRoot = "/sys";
    c.ppp.environment.clear();
    c.tick = std::chrono::milliseconds(1000);
    DialupMgr m(c);
    m.dialupReceiver = rec.GetTargetHandle();
    m.SetModemPath(port);
    m.init();
    ASSERT_TRUE(m.Connect());
    ASSERT_TRUE(loop.RunUntil(
        [&] { return m.curConnStatus == kConnConnected || m.curConnStatus == kConnDisconnected; },
        std::chrono::seconds(60)));
    ASSERT_EQ(m.curConnStatus, kConnConnected) << m.LastReason();
    EXPECT_EQ(RunCommand({"ping", "-c", "3", "-W", "5", remote}), 0);
    ASSERT_TRUE(
        loop.RunUntil([&] { return m.GetStatistics().m_Rx > 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(m.Disconnect());
    ASSERT_TRUE(loop.RunUntil([&] { return m.curConnStatus == kConnDisconnected; },
                              std::chrono::seconds(30)));
    EXPECT_EQ(m.LastExitCode(), 5);
    m.quit();
}

}  // namespace
