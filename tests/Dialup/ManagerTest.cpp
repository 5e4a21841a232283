// The manager over a fake pppd: how pppd is started, the states and messages of a link, the
// reasons of its end, and a link left up by an earlier run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "DialupFixture.h"
#include "DialupText.h"

namespace {

// Dials through a DialupMgr with a fake pppd in place of the real one and checks what a user would
// notice: the statuses, the questions and alerts, and the reason a link ended. A test calls
// Start(), acts on the manager and runs the loop until the awaited state shows. In the lists of
// statuses 1 is connecting, 2 connected, 3 disconnecting and 0 disconnected. Starting again in the
// same folder plays a later run of the program, which finds the settings, passwords and links the
// earlier one left.
const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};

class DialupMgrTest : public DialupTestBase {
protected:
    void TearDown() override {
        // The manager goes first, while the loop, the store and the recorder it works with still
        // exist.
        m.reset();
        // Fakes left running by a failed test, and the zombies of those a test left behind.
        pid_t pid;
        std::string ifname;
        // The pid file is the one trace of a fake whose manager is gone, so it has to be read
        // before the base class removes the folder.
        if (ReadPppPidFile(Path("run/ppp-quorvel-dialer.pid"), &pid, &ifname)) kill(pid, SIGKILL);
        // Collects children that have already ended and never blocks: waitpid gives 0 while the
        // rest still run and -1 when there are none.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        DialupTestBase::TearDown();
    }

    void Start(const std::vector<ENTRYINFO>& profiles, const std::vector<std::string>& env = {},
               std::function<void(DialupMgrConfig&)> adjust = {}) {
        std::vector<std::pair<int, ENTRYINFO>> ops;
        // Operator numbers in the file start at 1, the manager's indices at 0.
        for (size_t i = 0; i < profiles.size(); ++i) ops.emplace_back(i + 1, profiles[i]);
        // Once a user's copy exists the profiles given here are ignored, so Start({}) carries on
        // with what an earlier run saved. A test that needs other profiles removes that copy
        // first.
        if (!Exists(UserPlistPath())) WriteFile(DefaultPlistPath(), Plist(ops));
        DialupMgrConfig c = Config(env);
        // Runs last, so it can override anything Config() has set.
        if (adjust) adjust(c);
        // An earlier manager still held in m is destroyed only after the new one is built, so
        // tests quit or reset it before starting again.
        m = std::make_unique<DialupMgr>(std::move(c));
        // Receivers and port are set before init(), so that reports on a link adopted at the start
        // are not missed.
        m->dialupReceiver = rec.GetTargetHandle();
        m->statisticReceiver = rec.GetTargetHandle();
        m->SetModemPath("/dev/ttyUSB0");
        m->init();
    }
    bool WaitStatus(int status) {
        // Looks at the latest status only, so one that arrived before the call satisfies it at
        // once.
        return WaitFor([&] { return !rec.statuses.empty() && rec.statuses.back() == status; });
    }
    // For use once the link is up, when the fake has written its pid file.
    pid_t FakePid() {
        pid_t pid = -1;
        std::string ifname;
        ReadPppPidFile(Path("run/ppp-quorvel-dialer.pid"), &pid, &ifname);
        return pid;
    }

    std::unique_ptr<DialupMgr> m;
};

TEST_F(DialupMgrTest, ConnectAndDisconnectThroughPppd) {
    // kHome carries no password, so the one pppd gets must come from the store, under the
    // profile's name.
    store.Store("Home Net", "s3cret pw");
    // A descriptor of ours without close-on-exec, as a modem port could be.
    const int ours = open("/dev/null", O_RDONLY);
    Start({kHome});
    ASSERT_TRUE(m->Connect());
    // The loop has not run yet, so this status was set within Connect() itself.
    EXPECT_EQ(m->curConnStatus, kConnConnecting);  // at once, without waiting for pppd
    ASSERT_TRUE(WaitStatus(kConnConnected));
    EXPECT_EQ(m->InterfaceName(), "ppp0");
    EXPECT_TRUE(m->isWorking(0));
    // A profile whose link is up can be neither changed nor deleted.
    EXPECT_EQ(m->UpdateProfile(0, kHome), ProfileEdit::Working);
    EXPECT_EQ(m->DeleteProfile(0), ProfileEdit::Working);
    EXPECT_FALSE(m->Connect());

    // The whole command line in order. The password is not in it, just the number of the
    // descriptor it is read from, since other users can see a process's arguments.
    const std::vector<std::string> expected = {FAKE_PPPD_PATH,
                                               "call",
                                               "quorvel-dialer",
                                               "/dev/ttyUSB0",
                                               "115200",
                                               "nodetach",
                                               "user",
                                               "web",
                                               "passwordfd",
                                               "3",
                                               "set",
                                               "QDIAL_APN=apn.example",
                                               "set",
                                               "QDIAL_NUMBER=*99#",
                                               "ipparam",
                                               "Home Net"};
    EXPECT_EQ(Record("arg:"), expected);
    EXPECT_EQ(Record("password:"), std::vector<std::string>{"s3cret pw"});
    std::vector<std::string> fds = Record("fd:");
    // Sorted because the order in which the fake lists its descriptors does not matter.
    std::sort(fds.begin(), fds.end());
    // The descriptor opened above must not show up here, or pppd would hold our files open for as
    // long as the link lasts.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));  // 3: the password pipe
    close(ours);
    for (const std::string& e : Record("env:")) EXPECT_EQ(e.find("s3cret"), std::string::npos);
    EXPECT_EQ(ReadFile(Path("run/pppd-quorvel-dialer.log")).find("s3cret"), std::string::npos);

    ASSERT_TRUE(m->Disconnect());
    EXPECT_EQ(m->curConnStatus, kConnDisconnecting);
    EXPECT_FALSE(m->DoJob());  // disconnecting: nothing to toggle
    ASSERT_TRUE(WaitStatus(kConnDisconnected));
    EXPECT_EQ(rec.Changes(), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(rec.indices.back(), 0);
    // 5 is pppd's status for being ended by a signal, so a disconnect the user asked for ends with
    // 5 and not with 0.
    EXPECT_EQ(m->LastExitCode(), 5);
    // The notice to the user may come after the status message, so it is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return !ui.ended.empty(); }));
    EXPECT_EQ(ui.ended.back(), std::make_pair(5, PppExitReason(5)));
    EXPECT_FALSE(m->isWorking(0));
    EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(DialupMgrTest, ExitStatusIsTheReasonShown) {
    struct Case {
        const char* mode;
        int code;
        int signal;  // sent once connected; 0 for none
        std::vector<int> changes;
    } cases[] = {
        {"fail", 8, 0, {1, 0}},          // the dial script failed
        {"fail", 19, 0, {1, 0}},         // authentication failed
        {"up", 16, SIGUSR1, {1, 2, 0}},  // the modem hung up
        {"up", 0, SIGUSR2, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        // The recorder and the user interface outlive each case's manager, so what the last case
        // left is cleared.
        rec.statuses.clear();
        ui.ended.clear();
        Start({kHome}, {std::string("FAKE_PPPD_MODE=") + c.mode,
                        "FAKE_PPPD_EXIT=" + std::to_string(c.code)});
        ASSERT_TRUE(m->DoJob());
        if (c.signal) {
            ASSERT_TRUE(WaitStatus(kConnConnected));
            // The signal goes to the fake directly, not through the manager, which learns of the
            // end from the exit alone; hence no 3 in the expected changes.
            kill(FakePid(), c.signal);
        }
        ASSERT_TRUE(WaitFor([&] { return !ui.ended.empty(); }));
        EXPECT_EQ(rec.Changes(), c.changes);
        EXPECT_EQ(m->curConnStatus, kConnDisconnected);
        EXPECT_EQ(ui.ended.back(), std::make_pair(c.code, PppExitReason(c.code)));
        EXPECT_EQ(m->LastReason(), PppExitReason(c.code));
        m.reset();
    }
}

TEST_F(DialupMgrTest, WithoutTheStoreThePasswordIsAskedForThisConnection) {
    store.SetAvailable(false);
    // The first connection is cancelled, the second gets a password.
    ui.answers = {std::nullopt, std::string("typed")};
    Start({kHome});
    // Cancelled: nothing runs.
    ASSERT_TRUE(m->Connect());
    ASSERT_TRUE(WaitStatus(kConnDisconnected));
    // Connecting is reported even though the question is then cancelled, so the display has to be
    // taken back to disconnected.
    EXPECT_EQ(rec.Changes(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(Exists(Path("record")));

    ASSERT_TRUE(m->Connect());
    ASSERT_TRUE(WaitStatus(kConnConnected));
    // Asked once per connection.
    EXPECT_EQ(ui.asked, (std::vector<std::string>{"Home Net", "Home Net"}));
    EXPECT_EQ(Record("password:"), std::vector<std::string>{"typed"});
    // The store is back before the check, so a password put aside to be stored later would be
    // caught as well.
    store.SetAvailable(true);
    EXPECT_TRUE(store.Items().empty());
    // Quit comes first so that the file is checked as the run leaves it.
    m->quit();
    EXPECT_EQ(ReadFile(UserPlistPath()).find("typed"), std::string::npos);
}

TEST_F(DialupMgrTest, TypedPasswordServesThisRunAndTheNext) {
    Start({});
    ENTRYINFO p = kHome;
    p.passwd = "typed-pw";
    // The password arrives with the profile but is kept apart from it: the loop below finds it
    // handed to pppd and absent from the saved file.
    ASSERT_EQ(m->AddProfile(p), ProfileEdit::Ok);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The user's copy saved by the first run supplies the profile here.
        if (run == 1) Start({});  // the password now comes from the store
        // Removed so that the lines read below can only be from this run.
        std::filesystem::remove(Path("record"));
        ASSERT_TRUE(m->Connect());
        ASSERT_TRUE(WaitStatus(kConnConnected));
        EXPECT_EQ(Record("password:"), std::vector<std::string>{"typed-pw"});
        ASSERT_TRUE(m->Disconnect());
        ASSERT_TRUE(WaitStatus(kConnDisconnected));
        m->quit();
        EXPECT_EQ(ReadFile(UserPlistPath()).find("typed-pw"), std::string::npos);
    }
    EXPECT_EQ(store.Items().at("Home Net"), "typed-pw");
    // Neither run had to ask: the first used what was typed, the second what was stored.
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(DialupMgrTest, WrongFieldsAreRefusedBeforeAnythingRuns) {
    struct Case {
        ENTRYINFO profile;
        const char* field;
    } cases[] = {
        {{"Home", "*99#", "", "", "bad apn"}, "APN"},
        {{"Home", "*99#;x", "", "", "apn.example"}, "Phone Number"},
        {{"Home", "*99#", "we\"b", "", "apn.example"}, "User Name"},
    };
    for (const Case& c : cases) {
        ui.alerts.clear();
        // The user's copy would win over the default file that Start() writes for this case.
        std::filesystem::remove(UserPlistPath());
        Start({c.profile});
        EXPECT_FALSE(m->DoJob());
        EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kInvalidFieldTitle) + " | " +
                                                      InvalidFieldMessage(c.field)});
        m.reset();
    }
    // Refused before even connecting is reported, unlike a cancelled password question.
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_FALSE(Exists(Path("record")));
}

TEST_F(DialupMgrTest, NothingToConnectOrNoPort) {
    Start({});
    // With no profile DoJob() just returns false; the single alert expected below belongs to the
    // missing port.
    EXPECT_FALSE(m->DoJob());
    EXPECT_FALSE(m->Disconnect());
    m.reset();
    std::filesystem::remove(UserPlistPath());
    Start({kHome});
    // Replaces the port that Start() has set.
    m->SetModemPath("");
    EXPECT_FALSE(m->DoJob());
    EXPECT_EQ(ui.alerts,
              std::vector<std::string>{
                  "Error: Failed to create a new Dialup Service! | Home Net isn't created!"});
    EXPECT_TRUE(rec.statuses.empty());
}

TEST_F(DialupMgrTest, RefusedStartIsReportedAndCanBeRetried) {
    Start({kHome}, {}, [&](DialupMgrConfig& c) { c.ppp.pppdPath = Path("no-such-pppd"); });
    // Still true, as the failure to start pppd is reported later, through the loop.
    ASSERT_TRUE(m->DoJob());
    ASSERT_TRUE(WaitFor([&] { return !ui.ended.empty(); }));
    EXPECT_EQ(rec.Changes(), (std::vector<int>{1, 0}));
    // Not a status pppd could return, as those run from 0 to 255: a negative code marks a process
    // that never ran.
    EXPECT_EQ(ui.ended.back().first, -2);
    EXPECT_NE(ui.ended.back().second.find("could not be started"), std::string::npos);
    EXPECT_TRUE(m->DoJob());  // not stuck in connecting
}

TEST_F(DialupMgrTest, DisconnectWhileConnectingCancels) {
    Start({kHome});
    ASSERT_TRUE(m->DoJob());
    // No loop runs between the two calls, so the second finds the manager connecting and turns
    // into a disconnect.
    ASSERT_TRUE(m->DoJob());  // at once, while connecting
    ASSERT_TRUE(WaitStatus(kConnDisconnected));
    const std::vector<int> changes = rec.Changes();
    EXPECT_EQ(changes.front(), 1);
    // The last entry is the 0 just waited for, so the one before it must be 3, as in 1, 3, 0.
    EXPECT_EQ(changes[changes.size() - 2], 3);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), 2), 0);
}

TEST_F(DialupMgrTest, LinkLeftUpIsAdoptedWithoutCountingTwice) {
    // Set before dialing, so the first link already shows traffic when it comes up.
    SetCounters("ppp3", 1000, 2000);
    const std::vector<std::string> env = {"FAKE_PPPD_IF=ppp3"};
    Start({kHome, ENTRYINFO{"Other", "*99#", "", "", "o.example"}}, env);
    m->SetDefaultConn(0);
    ASSERT_TRUE(m->Connect());
    // Statistics show the link is up and its counters have been read.
    ASSERT_TRUE(WaitFor([&] { return m->GetStatistics().m_Tx == 1000; }));
    const pid_t pid = FakePid();
    m->quit();
    EXPECT_EQ(m->curConnStatus, kConnInvalid);
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);  // quit leaves the link up
    m.reset();

    Start({}, env);
    // The first tick of the adopted link takes its counters as the baseline.
    ASSERT_TRUE(WaitFor([&] { return m->GetStatistics().m_Tx == 1000; }));
    EXPECT_EQ(m->curConnStatus, kConnConnected);
    EXPECT_EQ(m->curConnIndex(), 0);
    // Still 1000: counting the adopted link's 1000 bytes again would give 2000.
    EXPECT_EQ(m->GetStatistics().m_DayTx, 1000u);
    SetCounters("ppp3", 1500, 2600);
    // Only the growth is added: 2600 - 2000 = 600 on top of 2000 received, and 1500 - 1000 = 500
    // on top of 1000 sent.
    ASSERT_TRUE(WaitFor([&] { return m->GetStatistics().m_DayRx == 2600; }));
    EXPECT_EQ(m->GetStatistics().m_DayTx, 1500u);
    // A followed link is reported every tick.
    const size_t seen = rec.statuses.size();
    ASSERT_TRUE(WaitFor([&] { return rec.statuses.size() >= seen + 3; }));
    EXPECT_EQ(rec.statuses.back(), kConnConnected);
    EXPECT_EQ(rec.indices.back(), 0);

    // An adopted link can be ended like one this manager started.
    ASSERT_TRUE(m->DoJob());
    ASSERT_TRUE(WaitStatus(kConnDisconnected));
    const size_t after = rec.statuses.size();
    const int ticks = rec.statistics;
    // Ticks are counted by the statistics messages, which go on after the link has ended.
    ASSERT_TRUE(WaitFor([&] { return rec.statistics >= ticks + 3; }));
    EXPECT_EQ(rec.statuses.size(), after);  // once, then nothing
    EXPECT_EQ(m->GetStatistics().m_DayTx, 1500u);
}

TEST_F(DialupMgrTest, AnotherPppdIsNeverAdopted) {
    // A pid file of our link name whose process is not our pppd (this test program).
    WriteFile(Path("run/ppp-quorvel-dialer.pid"), std::to_string(getpid()) + "\nppp0\n");
    Start({kHome});
    const int ticks = rec.statistics;
    // Three ticks give the manager time to look at the pid file before its silence is taken as the
    // answer.
    ASSERT_TRUE(WaitFor([&] { return rec.statistics >= ticks + 3; }));
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_EQ(m->curConnStatus, kConnInvalid);
    // Must go before TearDown, which kills the process named there: this test program.
    std::filesystem::remove(Path("run/ppp-quorvel-dialer.pid"));
}

}  // namespace
