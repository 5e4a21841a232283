// The real application with its window (offscreen) on the simulated modem: it paints, reaches
// home registration with the status bar showing signal and network type, refuses a second
// instance by raising the first, and ends cleanly, with its saves, when the simulator's control
// unplugs the modem or when it is sent SIGTERM.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "AppChild.h"

namespace {

constexpr std::chrono::seconds kBound(60);

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        ASSERT_EQ(::stat(AppPath().c_str(), &st), 0) << "not built: " << AppPath();
        char tmpl[] = "/tmp/qdial-window-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The run's own folders: nothing of the user's is read or written, and the one-instance
        // lock is this test's.
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("QDIAL_PROFILE_DIR", (dir + "/profile").c_str(), 1);
        ::setenv("QDIAL_CONFIG_DIR", (dir + "/config").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        socketPath = dir + "/ctl";
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (dir.rfind("/tmp/qdial-window-", 0) == 0) (void)std::system(cmd.c_str());
    }

    // Sends one control command and answers the reply line.
    std::string Control(const std::string& command) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return "no socket";
        }
        const std::string req = command + "\nquit\n";
        if (::write(s, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return "";
        std::string reply;
        char buf[256];
        for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;)
            reply.append(buf, static_cast<size_t>(n));
        ::close(s);
        return reply;
    }

    // Home registration with the window up: the status bar shows a signal and 3G, connected.
    void ReachHome(AppChild& app) {
        ASSERT_TRUE(app.WaitFor("[App]: window painted", kBound)) << app.Output();
        ASSERT_TRUE(app.WaitFor("system state: SYS_NETHOME", kBound)) << app.Output();
        const std::regex shown(R"(\[App\]: status bar: signal [1-5], 3G, connected)");
        std::smatch m;
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!std::regex_search(app.Output(), m, shown)) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << app.Output();
            app.WaitFor("status bar:", std::chrono::seconds(1), app.Output().size());
        }
    }

    std::string dir;
    std::string socketPath;
};

TEST_F(WindowRun, ReachesHomeAndEndsCleanlyWhenTheModemIsUnplugged) {
    AppChild app({"--simulate", "--sim-control", socketPath});
    ASSERT_TRUE(app.Started());
    ReachHome(app);

    // A second start raises this one's window and ends at once.
    {
        AppChild second({"--simulate"});
        const int status = second.WaitExit(kBound);
        ASSERT_TRUE(WIFEXITED(status)) << second.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(second.Output().find("already running; its window has been raised"),
                  std::string::npos)
            << second.Output();
    }

    EXPECT_EQ(Control("unplug"), "OK\n");
    const int status = app.WaitExit(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << app.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.Output();
    size_t at = 0;
    for (const char* step :
         {"the modem has gone: ending", "ending: powering the modem off", "modem off; saving"}) {
        at = app.Output().find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << app.Output();
    }
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/profile/QLX.bin").c_str(), &st), 0) << "the profile is saved";
}

TEST_F(WindowRun, EndsInOrderOnSigterm) {
    AppChild app({"--simulate"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.WaitFor("[App]: window painted", kBound)) << app.Output();
    ASSERT_TRUE(app.WaitFor("system state: SYS_ATREADY", kBound)) << app.Output();
    app.Signal(SIGTERM);
    const int status = app.WaitExit(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << app.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.Output();
    EXPECT_NE(app.Output().find("modem off; saving"), std::string::npos) << app.Output();
}

}  // namespace
