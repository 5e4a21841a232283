// The quit decision and the Exit dialog's sequence: each start, each dial-up status, refusals,
// late answers and the bounds of both waits, driven by a stepped clock.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "QuitLogic.h"

namespace {

TEST(QuitDecision, RefusedOnlyWhenTheUserQuitsWithDialupUp) {
    // The inputs of DecideQuit come first, then the two expected results. source tells who asks to
    // quit, and key is the user's own setting that allows it with the link up.
    struct Case {
        QuitSource source;
        bool key;
        int status;
        bool refuse, disconnectFirst;
    };
    // The key makes disconnectFirst true even without a link; whether there is something to
    // disconnect is settled later by ExitSequence. Without the key a signal or the end of the
    // session disconnects a connected link but leaves a connecting one alone, and neither is
    // refused.
    const Case cases[] = {
        {QuitSource::User, false, DIALUP_CONNECTED, true, false},
        {QuitSource::User, true, DIALUP_CONNECTED, false, true},
        {QuitSource::User, false, DIALUP_CONNECTING, false, false},
        {QuitSource::User, false, DIALUP_DISCONNECTED, false, false},
        {QuitSource::User, false, DIALUP_INVALID, false, false},
        {QuitSource::User, true, DIALUP_DISCONNECTED, false, true},
        {QuitSource::Signal, false, DIALUP_CONNECTED, false, true},
        {QuitSource::SessionEnd, false, DIALUP_CONNECTED, false, true},
        {QuitSource::SessionEnd, false, DIALUP_CONNECTING, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.source) << " key=" << c.key << " status=" << c.status);
        const QuitDecision d = DecideQuit(c.source, c.key, c.status);
        EXPECT_EQ(d.refuse, c.refuse);
        EXPECT_EQ(d.disconnectFirst, c.disconnectFirst);
    }
}

// Either flag alone lets the window close with the link up. With neither set only DIALUP_CONNECTED
// holds it back; a link still connecting does not.
TEST(QuitDecision, MainWindowClose) {
    EXPECT_FALSE(MainWindowMayClose(false, false, DIALUP_CONNECTED));
    EXPECT_TRUE(MainWindowMayClose(true, false, DIALUP_CONNECTED));
    EXPECT_TRUE(MainWindowMayClose(false, true, DIALUP_CONNECTED));
    EXPECT_TRUE(MainWindowMayClose(false, false, DIALUP_CONNECTING));
    EXPECT_TRUE(MainWindowMayClose(false, false, DIALUP_INVALID));
}

// Writes every call of the sequence into one string, so that a comparison catches a missing, extra
// or misplaced step. The two answers are set by the test before Start.
class RecordingHost : public ExitSequenceHost {
public:
    bool disconnectAccepted = true;
    // 0 means accepted, with the real answer to come later. Another value, such as the 1024 in the
    // scenarios, is a refusal, and the sequence ends without waiting.
    int powerOffAnswer = 0;
    std::ostringstream log;

    void ShowPrompt(const char* key) override { log << "prompt " << key << "; "; }
    bool Disconnect() override {
        log << "disconnect; ";
        return disconnectAccepted;
    }
    int PowerOffAndShutdown(bool endVoiceSession) override {
        log << "poweroff" << (endVoiceSession ? "+endcall" : "") << "; ";
        return powerOffAnswer;
    }
    void End() override { log << "end; "; }
};

// Events: "s<n>" a dial-up status, "a" the power-off answer, "t<ms>" the clock reaching ms.
void Play(ExitSequence& seq, const std::string& events) {
    std::istringstream in(events);
    std::string e;
    // Starts at 0 like the time given to Start. Only a "t" event moves it, so a status is stamped
    // with the last time named: in "t20000 s0" the status arrives at 20000.
    int64_t now = 0;
    while (in >> e) {
        if (e[0] == 's') seq.OnDialupStatus(std::stoi(e.substr(1)), now);
        if (e[0] == 'a') seq.OnPowerOffAnswer();
        // The assignment inside the call keeps the new time for the events that follow.
        if (e[0] == 't') seq.OnTick(now = std::stoll(e.substr(1)));
    }
}

TEST(ExitSequence, Scenarios) {
    constexpr const char* kDisconn = "prompt IDS_PROMPT_DISCONN; disconnect; ";
    constexpr const char* kExit = "prompt IDS_PROMPT_TOOLEXIT; ";
    struct Case {
        const char* what;
        bool disconnectFirst;
        int status;
        bool disconnectAccepted;
        int powerOffAnswer;
        const char* events;
        std::string log;
    };
    // Power-off ends the voice session only when no disconnect was tried before it. Once one was
    // tried, even if refused, the plain form is expected.
    const std::string exitWithCall = std::string(kExit) + "poweroff+endcall; ";
    const std::string afterDisconnect = std::string(kDisconn) + kExit + "poweroff; ";
    // The waits add up. In "both never answered" the disconnect is given up at 20000 and power-off
    // starts then with its own 30000, so the end is due at 50000. While disconnecting, the
    // statuses 3 and 2 keep the wait going, and 0 or -1 finishes it.
    const Case cases[] = {
        {"no dial-up: power-off, its answer ends", false, DIALUP_DISCONNECTED, true, 0, "a",
         exitWithCall + "end; "},
        {"refused power-off ends at once", false, DIALUP_DISCONNECTED, true, 1024, "",
         exitWithCall + "end; "},
        {"key at 0, connecting: power-off at once", false, DIALUP_CONNECTING, true, 0, "a",
         exitWithCall + "end; "},
        {"disconnect, then 0", true, DIALUP_CONNECTED, true, 0, "s3 s2 s0 a",
         afterDisconnect + "end; "},
        {"disconnect of a connecting link, then -1", true, DIALUP_CONNECTING, true, 0, "s-1 a",
         afterDisconnect + "end; "},
        {"key at 1 without a link", true, DIALUP_DISCONNECTED, true, 0, "a",
         exitWithCall + "end; "},
        {"refused disconnect goes on", true, DIALUP_CONNECTED, false, 0, "a",
         afterDisconnect + "end; "},
        {"an answer nobody asked for is not the end", true, DIALUP_CONNECTED, true, 0, "a s0 a",
         afterDisconnect + "end; "},
        {"late statuses and answers after the end", false, DIALUP_DISCONNECTED, true, 0,
         "a a s0 t99999", exitWithCall + "end; "},
        {"disconnect never reported: gives up at its bound", true, DIALUP_CONNECTED, true, 0,
         "t19999 t20000 a", afterDisconnect + "end; "},
        {"power-off never answered: gives up at its bound", false, DIALUP_DISCONNECTED, true, 0,
         "t29999 t30000 t40000", exitWithCall + "end; "},
        {"both never answered", true, DIALUP_CONNECTED, true, 0, "t20000 t49999 t50000",
         afterDisconnect + "end; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Host and sequence are new for each case, since a sequence that has reached Done does not
        // start over.
        RecordingHost host;
        host.disconnectAccepted = c.disconnectAccepted;
        host.powerOffAnswer = c.powerOffAnswer;
        ExitSequence seq(host);
        seq.Start(c.disconnectFirst, c.status, 0);
        seq.Start(c.disconnectFirst, c.status, 0);  // a second quit request changes nothing
        Play(seq, c.events);
        // The whole log is compared, so the second Start or a late event that called the host
        // again would show as extra text.
        EXPECT_EQ(host.log.str(), c.log);
        EXPECT_EQ(seq.GetPhase(), ExitSequence::Phase::Done);
        // Without a deadline there is nothing left to wait for, and a caller need not keep a
        // timer.
        EXPECT_FALSE(seq.Deadline());
    }
}

TEST(ExitSequence, DeadlineFollowsThePhase) {
    RecordingHost host;
    ExitSequence seq(host);
    // Before Start there is no wait and so no deadline either.
    EXPECT_FALSE(seq.Deadline());
    seq.Start(true, DIALUP_CONNECTED, 1000);
    EXPECT_EQ(seq.GetPhase(), ExitSequence::Phase::Disconnecting);
    // The bound counts from the time given to Start, 1000, and not from 0.
    EXPECT_EQ(seq.Deadline(), 1000 + ExitSequence::kDisconnectBoundMs);
    seq.OnDialupStatus(DIALUP_DISCONNECTED, 5000);
    EXPECT_EQ(seq.GetPhase(), ExitSequence::Phase::PoweringOff);
    // The second wait counts from the status that began it, at 5000. Time spent on a quick
    // disconnect takes nothing from the time for power-off, and what was left of the first bound
    // is dropped.
    EXPECT_EQ(seq.Deadline(), 5000 + ExitSequence::kPowerOffBoundMs);
}

}  // namespace
