// The built application's console run as a child process: options, the run on the simulated
// modem up to home registration, and the orderly end on SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppChild.h"

namespace {

using Clock = std::chrono::steady_clock;

// The console run: the agent's log without the window.
class Child : public AppChild {
public:
    // The pipe size is passed on unchanged; only the test with the stalled reader sets one.
    explicit Child(std::vector<std::string> args, int pipeSize = 0)
        : AppChild(WithConsole(std::move(args)), pipeSize) {}

private:
    // Static because it runs while the base class is still being constructed. The list is taken by
    // value, so the caller's copy stays as it was: {"--help"} becomes {"--console", "--help"}.
    static std::vector<std::string> WithConsole(std::vector<std::string> args) {
        args.insert(args.begin(), "--console");
        return args;
    }
};

// A limit for each single wait, not a delay: waits end as soon as the text or the exit comes.
constexpr std::chrono::seconds kBound(60);

// Checks first that the application exists, so that a missing build fails with a plain message
// instead of as a child that would not start.
class AppRun : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        ASSERT_EQ(::stat(AppPath().c_str(), &st), 0) << "not built: " << AppPath();
    }
};

TEST_F(AppRun, ExplainsItsOptions) {
    {
        Child c({"--help"});
        ASSERT_TRUE(c.Started());
        // This is a raw wait status. WEXITSTATUS means something only after WIFEXITED has shown a
        // normal exit, so that check is fatal wherever the code is read.
        const int status = c.WaitExit(kBound);
        ASSERT_TRUE(WIFEXITED(status)) << c.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(c.Output().find("--simulate"), std::string::npos) << c.Output();
    }
    // A bad option says how to run on the simulated modem.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--ports", "voice=/dev/null"},
          std::vector<std::string>{"--bogus"}}) {
        Child c(args);
        ASSERT_TRUE(c.Started());
        const int status = c.WaitExit(kBound);
        ASSERT_TRUE(WIFEXITED(status)) << c.Output();
        // Status 2 marks a refused command line, as opposed to 0 for help that was asked for.
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.Output();
        EXPECT_NE(c.Output().find("--simulate"), std::string::npos) << c.Output();
    }
}

TEST_F(AppRun, RefusesPortsThatCanNeverBeAModemAndUnknownProfilesWithStatus2) {
    // The text is a fragment that the output must contain. Where oneLine is set, the message must
    // also be the whole output; the other cases leave its length open.
    struct Case {
        std::vector<std::string> args;
        const char* says;
        bool oneLine;
    };
    // Values are given both as a separate argument and after an equals sign, so both forms are
    // covered. The last path has 5 + 120 = 125 characters; a socket address holds 108 bytes
    // including the closing zero, which leaves 107.
    const Case cases[] = {
        {{"--ports", "at=/dev/null"}, "at=/dev/null is not a terminal", true},
        {{"--ports", "at=/proc/self/status"}, "is a regular file, not a serial port", true},
        {{"--ports=at=/tmp"}, "is a directory, not a serial port", true},
        {{"--ports", "at=/dev/ptmx,modem=/dev/ptmx"}, "name the same path", false},
        {{"--simulate=bogus"}, "no profile \"bogus\"", false},
        {{"--sim-control", "/tmp/ctl"}, "give --simulate too", false},
        {{"--simulate", "--sim-control", "/tmp"}, "/tmp: exists and is not a socket", true},
        {{"--simulate", "--sim-control=/nonexistent-dir/ctl"},
         "folder /nonexistent-dir does not",
         true},
        {{"--simulate", "--sim-control=/tmp/" + std::string(120, 'c')}, "at most 107", false},
    };
    for (const Case& t : cases) {
        // Names the case in each failure message, since all of them run through the same checks.
        SCOPED_TRACE(t.says);
        Child c(t.args);
        ASSERT_TRUE(c.Started());
        const int status = c.WaitExit(kBound);
        ASSERT_TRUE(WIFEXITED(status)) << c.Output();
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.Output();
        EXPECT_NE(c.Output().find(t.says), std::string::npos) << c.Output();
        if (t.oneLine) {
            // Exactly one newline means one finished line and nothing after it.
            EXPECT_EQ(std::count(c.Output().begin(), c.Output().end(), '\n'), 1) << c.Output();
        }
    }
}

TEST_F(AppRun, WithoutOptionsWaitsForTheUsbModemAndEndsInOrderOnSigint) {
    // The placeholders of the shipped Info.plist match no device, whatever this machine has.
    ::setenv("QDIAL_CONFIG_DIR", "/nonexistent/qdial-test-config", 1);
    // The child takes its environment when it is started, so the variable can be removed straight
    // afterwards and does not reach the children of other tests.
    Child c({});
    ::unsetenv("QDIAL_CONFIG_DIR");
    ASSERT_TRUE(c.Started());
    ASSERT_TRUE(c.WaitFor("--simulate", kBound)) << c.Output();
    // These lines are looked for without waiting, so they must already be in the output by the
    // time the hint about --simulate has come.
    for (const char* line : {"USB modem search (vendor 0x0000", "vendor is not set",
                             "waiting for the modem to be plugged in"})
        EXPECT_NE(c.Output().find(line), std::string::npos) << line << "\n" << c.Output();
    c.Signal(SIGINT);
    const int status = c.WaitExit(kBound);
    // An unhandled SIGINT would end the process by signal, and this check would fail; a normal
    // exit shows that the application handled it.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << c.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.Output();
}

TEST_F(AppRun, ReachesHomeRegistrationOnTheSimulatedModemAndEndsInOrderOnSigint) {
    // Taken before the child is started, so the reported time includes the start of the process.
    const auto start = Clock::now();
    Child c({"--simulate"});
    ASSERT_TRUE(c.Started());
    ASSERT_TRUE(c.WaitFor("system state: SYS_NETHOME", kBound)) << c.Output();
    // Reported, not asserted: the run includes the agent's five-second pause before the PIN query.
    RecordProperty(
        "ms_to_home",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    // Where the home state is first reported; the ordered search below has to end at this very
    // place.
    const size_t home = c.Output().find("system state: SYS_NETHOME");
    // The start-up sequence as the agent logs it, in order.
    size_t at = 0;
    for (const char* step :
         {"system state: SYS_DISC", "system state: SYS_ATREADY", "power on, ok", "init stage 1, ok",
          "delay 5 sec", "system state: SYS_PINREADY", "system state: SYS_NETHOME"}) {
        // Each search starts where the previous step was found, so a step that occurs only earlier
        // in the log is not accepted.
        const size_t found = c.Output().find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << c.Output();
        at = found;
    }
    // If home had been reported before the other steps, the ordered search would have found a
    // later line and the two positions would differ.
    EXPECT_EQ(at, home);

    c.Signal(SIGINT);
    const int status = c.WaitExit(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << c.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.Output();
    const std::string& out = c.Output();
    // Both searches start at the home state, so only lines written after it count as part of the
    // ending.
    const size_t ending = out.find("ending: powering the modem off", home);
    const size_t off = out.find("modem powered off; agent shut down", home);
    EXPECT_NE(ending, std::string::npos) << out;
    EXPECT_NE(off, std::string::npos) << out;
    EXPECT_LT(ending, off) << out;
    EXPECT_EQ(out.find("job thread terminated"), std::string::npos) << out;
}

TEST_F(AppRun, EndsInOrderOnSigtermInTheMiddleOfStartUp) {
    Child c({"--simulate=pin"});
    ASSERT_TRUE(c.Started());
    // Inside the pause before the PIN query: the agent's own timer is armed.
    ASSERT_TRUE(c.WaitFor("delay 5 sec", kBound)) << c.Output();
    // The searches after the exit start from here, so they judge only what was logged once the
    // pause had begun.
    const size_t pause = c.Output().find("delay 5 sec");
    c.Signal(SIGTERM);
    const int status = c.WaitExit(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << c.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.Output();
    const std::string& out = c.Output();
    EXPECT_NE(out.find("modem powered off; agent shut down", pause), std::string::npos) << out;
    // On a SIM that asks for its PIN this state would follow the pause, so its absence shows that
    // the armed timer no longer carried the start-up on.
    EXPECT_EQ(out.find("system state: SYS_PINREQ", pause), std::string::npos)
        << "nothing goes on after the exit began\n"
        << out;
}

TEST_F(AppRun, SignalsArrivingTogetherStillEndInOrder) {
    // A second SIGTERM, or a group signal after a direct one, soon after the first.
    for (const std::pair<int, int>& pair :
         {std::pair<int, int>{SIGTERM, SIGTERM}, std::pair<int, int>{SIGINT, SIGTERM},
          std::pair<int, int>{SIGTERM, SIGINT}}) {
        SCOPED_TRACE(std::to_string(pair.first) + " then " + std::to_string(pair.second));
        Child c({"--simulate"});
        ASSERT_TRUE(c.Started());
        ASSERT_TRUE(c.WaitFor("system state: SYS_NETHOME", kBound)) << c.Output();
        c.Signal(pair.first);
        // Sent with no wait in between, so the second can arrive while the first is being handled.
        // Two equal signals may also merge into one; the result must be the same either way.
        c.Signal(pair.second);
        const int status = c.WaitExit(kBound);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << c.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.Output();
        EXPECT_NE(c.Output().find("modem powered off; agent shut down"), std::string::npos)
            << c.Output();
        // The second signal must not cut the orderly end short.
        EXPECT_EQ(c.Output().find("ending at once"), std::string::npos) << c.Output();
    }
}

TEST_F(AppRun, AStalledReaderOfTheOutputHoldsUpNeitherTheModemNorTheEnd) {
    // A small pipe, so that it is quickly full and any blocking write of the child would show.
    Child c({"--simulate"}, 4096);
    ASSERT_TRUE(c.Started());
    ASSERT_TRUE(c.WaitFor("system state: SYS_NETHOME", kBound)) << c.Output();
    // From here on nobody reads, and the pipe is full: every write of the child would wait.
    c.FillPipe();
    c.Signal(SIGINT);
    // Waits without reading, since reading would make room in the pipe and undo the test. For the
    // same reason the output is neither checked nor printed here.
    const int status = c.WaitExitUnread(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AppRun, TheSimulatedModemIsDrivenThroughItsControlSocket) {
    // A writable array, because mkdtemp replaces the X characters in place; the socket path can be
    // put together only after that. It comes to 22 characters, well within the limit for a socket
    // address.
    char tmpl[] = "/tmp/simctl-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string socketPath = std::string(tmpl) + "/ctl";
    Child c({"--simulate", "--sim-control", socketPath});
    ASSERT_TRUE(c.Started());
    ASSERT_TRUE(c.WaitFor("system state: SYS_NETHOME", kBound)) << c.Output();
    EXPECT_NE(c.Output().find("control socket " + socketPath), std::string::npos) << c.Output();
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.c_str(), &st), 0);
    // The mask 077 picks the permission bits of group and others, which must all be clear.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only this user drives the modem";

    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Three commands in one write, each ended by a newline, so the other side has to split them
    // itself.
    const std::string req = "sms +15550100 Hello from the socket\nring +15550123\nquit\n";
    ASSERT_EQ(::write(s, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    std::string reply;
    char buf[256];
    // Reads until the other side closes the connection, which quit brings about; without it this
    // loop would go on waiting.
    for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    ::close(s);
    // One line answers the message and one the call, while quit has no reply of its own.
    EXPECT_EQ(reply, "OK\nOK 1\n") << "quit ends the connection, not the application";
    // The call rings, and the agent reads the call list.
    ASSERT_TRUE(c.WaitFor("[txd] AT+CLCC", kBound)) << c.Output();

    c.Signal(SIGINT);
    const int status = c.WaitExit(kBound);
    ASSERT_TRUE(WIFEXITED(status)) << c.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.Output();
    // Here stat has to fail. The folder must be empty as well, or the rmdir that follows could not
    // remove it.
    EXPECT_NE(::stat(socketPath.c_str(), &st), 0) << "the socket is removed at the end";
    ::rmdir(tmpl);
}

}  // namespace
