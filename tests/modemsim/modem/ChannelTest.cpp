// Ports, framing, echo, result forms, unsolicited results and the transcript, seen from a
// client on the slave side.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "SimModemFixture.h"

using modemsim::PortKind;

// Drives a simulated modem through its terminals and checks the bytes, lines and records that come
// out. The Channel tests go through the fixture: at() is the client on the AT port and sim()
// changes or inspects the modem directly, so a test can cause an event on one side and read its
// effect on the other. The ModemSimProcess tests use no fixture: they start the executable with
// popen, read what it prints and, where it keeps running, end it through its control socket. What
// a client reads is consumed, so the order of the expectations is part of the check.
class Channel : public SimModemFixture {};

TEST_F(Channel, ThreePortsAreDistinctTerminals) {
    std::string a = sim().atPath(), m = sim().modemPath(), v = sim().voicePath();
    EXPECT_NE(a, m);
    EXPECT_NE(a, v);
    EXPECT_NE(m, v);
    for (auto& p : {a, m, v}) EXPECT_TRUE(isatty(SimModemClient(p).fd())) << p;
}

TEST_F(Channel, EchoAndFramingOnTheWire) {
    // With echo on the command comes back as typed, then CR LF framed results.
    at().write("ATE1\r");
    // ATE1 itself is not echoed, because echo was still off while it arrived; the switch first
    // shows on the next command.
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "\r\nOK\r\n");
    at().write("AT\r");
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "AT\r\r\nOK\r\n");
    at().write("ATE0\r");
    // Echo works while a line arrives, so ATE0 still comes back and only the next command is
    // silent. The first CR is the echoed one, the CR LF after it opens the result.
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "ATE0\r\r\nOK\r\n");
    at().write("AT+CSQ\r");
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    // Two commands on one line give one final result; lower case and noise before AT pass.
    at().write("xxat+cgmi;+CGMM\r");
    // The information lines of both commands share one opening CR LF, so an empty line stands only
    // before the final OK.
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "\r\nSIMULATED\r\nQSIM-3G\r\n\r\nOK\r\n");
    // Numeric results, then verbose again.
    at().write("ATV0\r");
    // Unlike ATE, ATV already governs its own answer: ATV0 is answered with a digit and ATV1 below
    // with the verbose OK. The numeric form has no leading CR LF.
    EXPECT_EQ(at().readRaw(2000, "0\r"), "0\r");
    at().write("AT+FOO\r");
    EXPECT_EQ(at().readRaw(2000, "4\r"), "4\r");
    at().write("ATV1\r");
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "\r\nOK\r\n");
    // A terminal program's LF ends a typed line as well.
    at().write("AT\n");
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"), "\r\nOK\r\n");
    // The hold command's CR LF ending leaves no stray line behind.
    at().write("AT\r\nAT\r\n");
    // The stop text spans both answers, so reading does not end at the first OK.
    EXPECT_EQ(at().readRaw(2000, "OK\r\n\r\nOK\r\n"), "\r\nOK\r\n\r\nOK\r\n");
}

TEST_F(Channel, ErrorModes) {
    struct Row {
        const char* mode;
        const char* expect;
    } rows[] = {{"AT+CMEE=0", "ERROR"},
                {"AT+CMEE=1", "+CME ERROR: 21"},
                {"AT+CMEE=2", "+CME ERROR: invalid index"}};
    for (auto& r : rows) {
        ASSERT_TRUE(at().command(r.mode).ok());
        // Index 999 lies outside the storage in each round, so only the form of the same error
        // changes with the mode.
        EXPECT_EQ(at().command("AT+CPBR=999").final, r.expect) << r.mode;
    }
    EXPECT_EQ(at().command("AT+CMEE?").lines, std::vector<std::string>{"+CMEE: 2"});
    EXPECT_EQ(at().command("AT+NOSUCH").final, "ERROR");  // unknown commands: plain ERROR
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    // Message commands report their failures as +CMS ERROR with their own numbers, though +CMEE
    // selects the form here too.
    EXPECT_EQ(at().command("AT+CMGR=99").final, "+CMS ERROR: 321");
}

TEST_F(Channel, ClosedPortIsWaitedForAndLosesWhatWasSentMeanwhile) {
    ASSERT_TRUE(at().command("AT").ok());
    at().close();
    // The simulator notices the close in its own time. Without this wait the result below could be
    // injected while the port still counts as open.
    ASSERT_TRUE(simWaitUntil([&] { return !sim().portOpen(PortKind::At); }));
    sim().injectUrc("+CREG: 1");  // nobody listens: lost, as on a real port
    ASSERT_TRUE(at().open(sim().atPath()));
    auto a = at().command("AT");
    EXPECT_TRUE(a.ok());
    // Had the result been queued instead of lost, it would turn up here ahead of the OK.
    EXPECT_TRUE(a.lines.empty());
    // A second client after a close and reopen still gets answers.
    at().close();
    SimModemClient again(sim().atPath());
    EXPECT_TRUE(again.command("AT").ok());
}

TEST_F(Channel, UnplugAndPlugMakeNewPorts) {
    std::string old = sim().atPath();
    sim().unplug();
    // An empty path is how the API says that there is no port.
    EXPECT_EQ(sim().atPath(), "");
    // The open client sees the port go.
    EXPECT_FALSE(at().command("AT", 500).ok());
    ASSERT_TRUE(sim().plug());
    ASSERT_NE(sim().atPath(), "");
    // The fixture's client still holds the terminal that went away, so a new client is opened on
    // the new path.
    SimModemClient c(sim().atPath());
    auto a = c.command("AT");
    EXPECT_TRUE(a.ok());
    (void)old;
}

TEST_F(Channel, LinkDirectoryFollowsThePorts) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/modemsim-links-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    sim().setLinkDir(dir);
    char buf[256];
    // readlink adds no terminating zero; the string is built from the returned length instead.
    ssize_t n = readlink((dir + "/at").c_str(), buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), sim().atPath());
    sim().unplug();
    sim().plug();
    // After replugging, the links have to lead to the new terminals. Looking at another name than
    // before shows that the AT link is not the only one kept.
    n = readlink((dir + "/modem").c_str(), buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), sim().modemPath());
    sim().setLinkDir(dir);
    for (const char* k : {"at", "modem", "voice"}) unlink((dir + "/" + k).c_str());
    rmdir(dir.c_str());
}

TEST_F(Channel, UnsolicitedResultsWaitForTheFinalResultUnlessInterleaved) {
    modemsim::Fault late;
    late.kind = modemsim::FaultKind::Late;
    late.command = "+CSQ";
    late.value = 300;
    // One use for each half of the test: the first AT+CSQ with interleaving off, the second with
    // it on.
    late.count = 2;
    sim().addFault(late);
    at().write("AT+CSQ\r");
    // The injection must fall between the arrival of the command and its answer 300 ms later, so
    // the test first waits until the modem has the command.
    ASSERT_TRUE(sim().waitForCommand("AT+CSQ"));
    sim().injectUrc("+CREG: 1");
    EXPECT_EQ(at().readLine(), "+CSQ: 20,99");
    EXPECT_EQ(at().readLine(), "OK");
    EXPECT_EQ(at().readLine(), "+CREG: 1");

    sim().control("switch interleave 1");
    // The transcript already holds the first AT+CSQ. Starting the search at this mark keeps that
    // entry from satisfying the wait below.
    size_t mark = sim().transcriptSize();
    at().write("AT+CSQ\r");
    ASSERT_TRUE(sim().waitForCommand("AT+CSQ", 3000, mark));
    sim().injectUrc("+CREG: 5");
    EXPECT_EQ(at().readLine(), "+CREG: 5");
    EXPECT_EQ(at().readLine(), "+CSQ: 20,99");
    EXPECT_EQ(at().readLine(), "OK");
}

TEST_F(Channel, TranscriptKeepsEveryCommandWithTimes) {
    sim().clearTranscript();
    at().command("AT+CSQ");
    at().command("at+cpin?");
    at().command("AT+CMGS=5", 3000, true);
    at().sendPdu("0011", true);
    auto t = sim().transcript();
    // Three command lines and the PDU, which gets an entry of its own after the command that asked
    // for it.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "AT+CSQ");
    // Text is kept as typed; it is not turned into upper case.
    EXPECT_EQ(t[1].text, "at+cpin?");
    EXPECT_EQ(t[2].text, "AT+CMGS=5");
    EXPECT_TRUE(t[3].pdu);
    EXPECT_EQ(t[3].text, "0011<ESC>");
    // Equal times are allowed, since two commands may fall into one clock step.
    EXPECT_LE(t[0].seconds, t[1].seconds);
    EXPECT_EQ(t[0].port, PortKind::At);
    EXPECT_NE(sim().control("transcript").find("at+cpin?"), std::string::npos);
}

TEST_F(Channel, ControlLinesMirrorTheApi) {
    EXPECT_EQ(sim().control("nonsense"), "ERROR unknown command (try help)");
    EXPECT_EQ(sim().control("profile nowhere"), "ERROR unknown profile");
    EXPECT_EQ(sim().control("switch nowhere 1"), "ERROR unknown switch");
    EXPECT_EQ(sim().control("urc +CSSI: 1"), "OK");
    EXPECT_EQ(at().readLine(), "+CSSI: 1");
    std::string ports = sim().control("ports");
    // Position 0 means that the reply begins with the AT port, not just that it is mentioned
    // somewhere.
    EXPECT_EQ(ports.find("at " + sim().atPath()), 0u);
    EXPECT_NE(sim().control("state").find("pin READY"), std::string::npos);
}

TEST_F(Channel, PortsListenersHearEveryChangeOnTheLoopThread) {
    std::mutex lock;
    std::vector<std::string> heard;  // the AT path each notice saw
    bool onCallerThread = false;
    const auto caller = std::this_thread::get_id();
    int id = sim().addPortsListener([&] {
        // The notice runs on another thread than the test, so both sides take this mutex before
        // touching the shared variables.
        std::lock_guard<std::mutex> g(lock);
        heard.push_back(sim().atPath());
        onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
    });
    sim().unplug();
    sim().unplug();  // no change, no notice
    EXPECT_EQ(sim().control("plug"), "OK");
    EXPECT_EQ(sim().control("unplug"), "OK");
    ASSERT_TRUE(sim().plug());
    {
        std::lock_guard<std::mutex> g(lock);
        // Unplug, plug, unplug, plug make four notices. They are counted without waiting, so each
        // call must have told its listeners before it returned.
        ASSERT_EQ(heard.size(), 4u);
        EXPECT_TRUE(heard[0].empty());
        EXPECT_FALSE(heard[1].empty());
        EXPECT_TRUE(heard[2].empty());
        // Only the last path can be compared, because the port seen in heard[1] has been replaced
        // since.
        EXPECT_EQ(heard[3], sim().atPath());
        EXPECT_FALSE(onCallerThread);
    }
    sim().removePortsListener(id);
    sim().unplug();
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(heard.size(), 4u) << "a removed listener is not told";
}

TEST(ModemSimProcess, ReadyProfileAnswersATerminal) {
    // The executable prints its ports and answers like a modem on them.
    std::string exe = MODEMSIM_EXE;
    char tmpl[] = "/tmp/modemsim-proc-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    std::string cmd = exe + " --profile ready --link-dir " + dir + " --control " + dir + "/ctl";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char line[256];
    std::map<std::string, std::string> ports;
    // Stops after three lines, because the process keeps running and a further fgets would wait
    // for output.
    for (int i = 0; i < 3 && fgets(line, sizeof line, p); ++i) {
        std::string l(line);
        auto sp = l.find(' ');
        // The length leaves out the name, the space and the newline: for "at /dev/pts/5\n" it is
        // 14 - 2 - 2 = 10, which is "/dev/pts/5".
        ports[l.substr(0, sp)] = l.substr(sp + 1, l.size() - sp - 2);
    }
    ASSERT_EQ(ports.size(), 3u);
    {
        SimModemClient c(dir + "/at");
        ASSERT_TRUE(c.isOpen());
        // Echo goes off first, so that the answers compared below hold no echoed command text.
        ASSERT_TRUE(c.command("ATE0").ok());
        EXPECT_TRUE(c.command("AT").ok());
        EXPECT_EQ(c.command("AT+CPIN?").lines, std::vector<std::string>{"+CPIN: READY"});
        auto reg = c.command("AT+CREG?");
        ASSERT_EQ(reg.lines.size(), 1u);
        EXPECT_EQ(reg.lines[0], "+CREG: 0,1");
    }
    // The control socket takes the same commands as the in-process API, then "quit".
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/ctl", dir.c_str());
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string req = "signal 17\nquit\n";
    ASSERT_EQ(write(s, req.data(), req.size()), ssize_t(req.size()));
    char reply[64] = {};
    ASSERT_GT(read(s, reply, sizeof reply - 1), 0);
    EXPECT_EQ(std::string(reply), "OK\n");
    close(s);
    // pclose waits for the process to end, so "quit" must have been sent before; the status also
    // shows that it ended normally.
    EXPECT_EQ(pclose(p), 0);
    rmdir(dir.c_str());
}

namespace {
// Runs the executable with args (standard error folded into the output) and reads the first
// lines it prints, at most `lines` of them.
struct SimProcess {
    FILE* pipe = nullptr;
    std::vector<std::string> out;
    SimProcess(const std::string& args, int lines) {
        pipe = popen((std::string(MODEMSIM_EXE) + " " + args + " 2>&1").c_str(), "r");
        char line[512];
        // The count is tested before fgets, so that no read blocks on a running process once
        // enough lines are in. A process that ends early stops the loop by end of file.
        while (pipe && int(out.size()) < lines && fgets(line, sizeof line, pipe)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            out.push_back(l);
        }
    }
    // The exit status once it ended.
    int wait() {
        // Blocks until the process is gone: one that does not end by itself has to be told to quit
        // first.
        int st = pclose(pipe);
        // Keeps the destructor from closing the same pipe again.
        pipe = nullptr;
        // -1 stands for an end without an exit status, such as by a signal.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ~SimProcess() {
        if (pipe) pclose(pipe);
    }
};

// ASSERT needs a function returning void, and a failure leaves only this function; the caller goes
// on.
void sendQuit(const std::string& socketPath) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(s, "quit\n", 5), 5);
    close(s);
}
}  // namespace

TEST(ModemSimProcess, LinkDirIsCreatedOrRefusedAloud) {
    char tmpl[] = "/tmp/modemsim-links-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string base = tmpl;
    {
        // Missing directories are made, parents included, and the links lead to the ports.
        const std::string dir = base + "/a/b";
        SimProcess p("--link-dir " + dir + " --control " + base + "/ctl", 3);
        ASSERT_EQ(p.out.size(), 3u);
        for (const std::string& l : p.out) {
            auto sp = l.find(' ');
            ASSERT_NE(sp, std::string::npos) << l;
            char target[256] = {};
            // The zeroed buffer and the byte held back keep the target terminated.
            ASSERT_GT(readlink((dir + "/" + l.substr(0, sp)).c_str(), target, sizeof target - 1), 0)
                << l;
            EXPECT_EQ(std::string(target), l.substr(sp + 1));
        }
        SimModemClient c(dir + "/at");
        ASSERT_TRUE(c.isOpen());
        EXPECT_TRUE(c.command("AT").ok());
        c.close();
        sendQuit(base + "/ctl");
        EXPECT_EQ(p.wait(), 0);
        rmdir(dir.c_str());
        rmdir((base + "/a").c_str());
    }
    {
        // A directory that cannot be made stops the modem with the reason.
        const std::string file = base + "/plain";
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
        // The parent of "sub" is a plain file, so making the directory fails even for a privileged
        // user. Five lines are only an upper limit, as the output ends with the process.
        SimProcess p("--link-dir " + file + "/sub", 5);
        EXPECT_EQ(p.wait(), 1);
        ASSERT_FALSE(p.out.empty());
        // rfind with position 0 tests only the beginning of the line.
        EXPECT_EQ(p.out[0].rfind("modemsim: --link-dir " + file + "/sub: ", 0), 0u) << p.out[0];
        EXPECT_NE(p.out[0].find("Not a directory"), std::string::npos) << p.out[0];
        unlink(file.c_str());
    }
    rmdir(base.c_str());
}

TEST(ModemSimProcess, OverLongControlPathIsRefusedWithTheReason) {
    // Five characters for "/tmp/" plus as many as sun_path has bytes: with 108 bytes, 113
    // characters against a limit of 107 and the terminating zero.
    const std::string path = "/tmp/" + std::string(sizeof(sockaddr_un::sun_path), 'c');
    SimProcess p("--control " + path, 5);
    EXPECT_EQ(p.wait(), 2);
    ASSERT_FALSE(p.out.empty());
    EXPECT_NE(p.out[0].find("at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1)),
              std::string::npos)
        << p.out[0];
    struct stat st {};
    // The path is refused before a file appears under it, not cut to a shorter name; stat has to
    // fail.
    EXPECT_NE(::stat(path.c_str(), &st), 0) << "nothing is made";
}
