// The whole channel over a real pseudo-terminal: port, reader thread, framing, dispatch, timer.
// The other side is a scripted modem that answers each command line.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "ATCommands.h"
#include "ChannelProbe.h"
#include "CommModule.h"
#include "PtyPair.h"
#include "UrcTable.h"

using namespace probe;

namespace {

// 52 hex digits make 26 octets. The length given with it is 25, because the leading service centre
// octet is not counted.
const char kPdu[] = "0011000B911326880736F40000A90CC8F71D14969741F977FD07";

class ChannelOnPty : public ::testing::Test {
protected:
    LogCapture quiet{false};
    PtyPair pty;
    CommModule port;
    ATCHANNEL* ch = nullptr;
    std::mutex lock;
    // The modem's thread reads this map while the test changes it, so both sides take the lock.
    std::map<std::string, std::string> answers;  // command (without CR) -> bytes sent back
    std::unique_ptr<ScriptModem> modem;

    void SetUp() override {
        g_parsed.clear();
        g_urcs.clear();
        ASSERT_GE(port.Open(pty.slavePath.c_str()), 0);
        ch = medrv_create(&port);
        medrv_set_urc_callback(ch, UrcRecord);
        // Set once the channel exists, because the callback is handed the channel as its context.
        port.SetReceiveCallback(medrv_on_receive, ch);
        answers["AT"] = "\r\nOK\r\n";
        modem = std::make_unique<ScriptModem>(pty, [this](const std::string& cmd) {
            std::string key = cmd;
            while (!key.empty() && (key.back() == '\r' || key.back() == '\x1a')) key.pop_back();
            // Both endings are stripped, so "AT+CSQ\r" finds "AT+CSQ" and a PDU is found without
            // its Ctrl-Z. A leading ESC stays in the key.
            std::lock_guard<std::mutex> lk(lock);
            auto it = answers.find(key);
            return it == answers.end() ? std::string() : it->second;  // unknown: silence
        });
    }
    void TearDown() override {
        port.Close();  // no more callbacks into the channel
        modem.reset();
        // A test that stopped half way may leave a command running, and the channel cannot be
        // freed until that is cancelled.
        if (ch && !medrv_free(ch)) {
            medrv_cancel(ch);
            medrv_free(ch);
        }
    }
    void Answer(const std::string& cmd, const std::string& bytes) {
        std::lock_guard<std::mutex> lk(lock);
        answers[cmd] = bytes;
    }
    // The result object is dropped on return, so tests check the code and the lines in g_parsed,
    // which is emptied first and holds this command's lines only.
    int Submit(const char* cmd, const char* prefix = nullptr, int ms = 5000,
               MEDRV_LINE_HANDLER handler = LineHandler) {
        ATRESULT res;
        g_parsed.clear();
        return medrv_submit(ch, &res, handler, cmd, prefix, ms);
    }
    void ExpectStillWorks() { EXPECT_EQ(Submit("AT\r"), AT_RC_OK); }
    bool ModemGot(const std::string& text) {
        // Received holds everything since the start of the test, so a text that was already sent
        // once matches immediately.
        return WaitFor([&] { return modem->Received().find(text) != std::string::npos; });
    }
};

TEST_F(ChannelOnPty, FinalResultTable) {
    struct {
        const char* answer;
        int code;
    } cases[] = {
        {"\r\nOK\r\n", AT_RC_OK},
        {"\r\nERROR\r\n", AT_RC_ERROR},
        {"\r\n+CME ERROR: 10\r\n", 10},
        {"\r\n+CMS ERROR: 321\r\n", 321},
        {"\r\nCONNECT 3600000\r\n", AT_RC_OK},
        {"\r\n+CME ERROR: 0\r\n", AT_RC_ERROR},
        {"\r\n+CME ERROR: incorrect password\r\n", AT_RC_ERROR},
    };
    for (const auto& c : cases) {
        // Numeric reasons come through unchanged, such as 10 and 321. A reason of 0 or one in
        // words has no usable number and becomes AT_RC_ERROR, and CONNECT ends the command like
        // OK.
        Answer("AT+X", c.answer);
        EXPECT_EQ(Submit("AT+X\r"), c.code) << c.answer;
    }
    ExpectStillWorks();
}

TEST_F(ChannelOnPty, PrefixFilterAndUnsolicitedLinesInterleaved) {
    Answer("AT+CREG?",
           "\r\n+CREG: 5\r\n\r\nnoise\r\n\r\n+CREG: 2,1\r\n\r\nRING\r\n\r\n+CMT: ,3\r\n00040000\r\n"
           "\r\nOK\r\n");
    // Although both +CREG lines match the prefix, the one with a single field goes to the URC
    // callback and the one with two is the answer. The noise line reaches neither list, and +CMT
    // takes the line after it as its PDU.
    EXPECT_EQ(Submit("AT+CREG?\r", "+CREG"), AT_RC_OK);
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CREG: 2,1");
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"+CREG|5", "RING", "+CMT|3|'00040000'"}));
}

TEST_F(ChannelOnPty, MessageReadTakesThePduLine) {
    Answer("AT+CMGR=1", std::string("\r\n+CMGR: 1,,25\r\n") + kPdu + "\r\n\r\nOK\r\n");
    EXPECT_EQ(Submit("AT+CMGR=1\r", "+CMGR", 5000, PduHandler), AT_RC_OK);
    // The header and the PDU arrive as two records, although the PDU line does not begin with the
    // prefix.
    ASSERT_EQ(g_parsed.size(), 2u);
    EXPECT_EQ(g_parsed[1].line, kPdu);
    Answer("AT+CMGR=9", "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(Submit("AT+CMGR=9\r", "+CMGR", 5000, PduHandler), 321);
    ExpectStillWorks();
}

TEST_F(ChannelOnPty, BusyChannelThenCancelFromAnotherThread) {
    std::atomic<int> first{-1};
    std::thread job([&] { first = Submit("AT+SLOW\r", nullptr, 60000); });
    // Without this wait the second submit could get in before the first command has the channel.
    ASSERT_TRUE(ModemGot("AT+SLOW\r"));
    ATRESULT other;
    // A second command is refused while one runs; it is not queued.
    EXPECT_EQ(medrv_submit(ch, &other, LineHandler, "AT\r", nullptr, 1000), AT_RC_ERROR);
    EXPECT_FALSE(medrv_free(ch));
    EXPECT_TRUE(medrv_cancel(ch));
    job.join();
    EXPECT_EQ(first.load(), AT_RC_CANCELLED);
    ExpectStillWorks();
}

TEST_F(ChannelOnPty, TimeOutThenACorrectNextCommand) {
    // No answer is registered for AT+SLOW, so the modem stays silent and the time-out must end the
    // command.
    EXPECT_EQ(Submit("AT+SLOW\r", nullptr, 50), AT_RC_TIMEOUT);
    Answer("AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ"), AT_RC_OK);
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CSQ: 20,99");
}

TEST_F(ChannelOnPty, FinalResultRacingTheTimeOutCompletesOnceAndKeepsTheNextTimeOut) {
    // Answers arrive right at the time-out: each command ends once, with one of the two codes,
    // and a silent command afterwards still times out.
    for (int i = 0; i < 200; ++i) {
        // Time-outs of 0, 1 and 2 ms take turns, so the answer can come before, at or after the
        // limit.
        int rc = Submit("AT\r", nullptr, i % 3);
        ASSERT_TRUE(rc == AT_RC_OK || rc == AT_RC_TIMEOUT) << rc;
    }
    // Late answers of timed-out commands may still be on their way: read until the answer of a
    // marker command comes back, the modem's last output.
    bool synced = false;
    // A late OK may end a marker command before its own row arrives, and the following one may
    // then see that older row. Numbering the markers tells them apart: only a row with the current
    // k, and no other, shows that commands and answers are in step again.
    for (int k = 0; k < 200 && !synced; ++k) {
        std::string cmd = "AT+SYNC=" + std::to_string(k);
        std::string row = "+SYNC: " + std::to_string(k);
        Answer(cmd, "\r\n" + row + "\r\n\r\nOK\r\n");
        Submit((cmd + "\r").c_str(), "+SYNC");
        synced = g_parsed.size() == 1 && g_parsed[0].line == row;
    }
    ASSERT_TRUE(synced);
    // A leftover answer would end this command with OK instead of the time-out.
    EXPECT_EQ(Submit("AT+SLOW\r", nullptr, 100), AT_RC_TIMEOUT);
    ExpectStillWorks();
}

struct SmsCase {
    const char* name;
    std::vector<std::string> promptAnswer;  // sent in this many pieces after AT+CMGS
    int code;
    bool pduWritten;
};

TEST_F(ChannelOnPty, SmsPromptExchangeAndItsFailures) {
    const SmsCase cases[] = {
        {"prompt in one chunk", {"\r\n> "}, AT_RC_OK, true},
        {"prompt split after '>'", {"\r\n>", " "}, AT_RC_OK, true},
        {"prompt split before '>'", {"\r\n", "> "}, AT_RC_OK, true},
        {"no prompt", {}, AT_RC_TIMEOUT, false},
        {"ERROR instead of prompt", {"\r\nERROR\r\n"}, AT_RC_ERROR, false},
        {"+CMS ERROR instead of prompt", {"\r\n+CMS ERROR: 304\r\n"}, 304, false},
        {"unsolicited result before the prompt", {"\r\nRING\r\n\r\n> "}, AT_RC_OK, true},
    };
    // After a missing prompt the next command is preceded by ESC and the probe.
    Answer(
        "\x1b"
        "AT+CMEE?",
        "\r\n+CMEE: 1\r\n\r\nOK\r\n");
    for (const SmsCase& c : cases) {
        // The split pieces go out one by one; the channel must never wait on a later chunk.
        Answer(kPdu, "\r\n+CMGS: 7\r\n\r\nOK\r\n");
        // The script says nothing here because the test sends the prompt itself, in the pieces of
        // the case.
        Answer("AT+CMGS=25", "");
        std::atomic<int> rc{-1};
        g_parsed.clear();
        std::string before = modem->Received();
        std::thread job([&] {
            ATRESULT res;
            rc = medrv_submit_prompt(
                ch, &res,
                [](ATCHANNEL* c) { return medrv_on_prompt_line(c, ParseRecord, "+CMGS"); },
                "AT+CMGS=25\r", kPdu, 300, 5000);
        });
        // "AT+CMGS=25\r" is 11 bytes. Waiting for all of them keeps the prompt from being sent
        // before the command has arrived.
        ASSERT_TRUE(WaitFor([&] { return modem->Received().size() >= before.size() + 11; }))
            << c.name;
        for (const std::string& piece : c.promptAnswer) pty.Send(piece);
        job.join();
        EXPECT_EQ(rc.load(), c.code) << c.name;
        std::string sent = modem->Received().substr(before.size());
        // The PDU may go out only after a prompt, so in the failing cases it must not appear in
        // what the modem received.
        EXPECT_EQ(sent.find(kPdu) != std::string::npos, c.pduWritten) << c.name;
        if (c.pduWritten) {
            EXPECT_NE(sent.find(std::string(kPdu) + "\x1a"), std::string::npos) << c.name;
            ASSERT_EQ(g_parsed.size(), 1u) << c.name;
            EXPECT_EQ(g_parsed[0].line, "+CMGS: 7");
            EXPECT_EQ(g_parsed[0].phase, 1);
        }
        ExpectStillWorks();
        sent = modem->Received().substr(before.size());
        // Only a missing prompt leads to ESC and the probe; after an error result the next command
        // goes out plainly. The literal is split because a hex escape would take the following A
        // as another digit.
        EXPECT_EQ(sent.find("\x1b"
                            "AT+CMEE?\r") != std::string::npos,
                  c.code == AT_RC_TIMEOUT)
            << c.name;
    }
}

TEST_F(ChannelOnPty, MessageReadAndSendThroughTheirBuilders) {
    ATRESULT res;
    EXPECT_EQ(medrv_at(ch, &res), AT_RC_OK);

    Answer("AT+CMGR=1", std::string("\r\n+CMGR: 0,,25\r\n") + kPdu + "\r\n\r\nOK\r\n");
    res.Clear();
    ASSERT_EQ(medrv_at_cmgr_set(ch, 1, &res), AT_RC_OK);
    // The empty second field is kept as an empty text, and the PDU line becomes the last cell of
    // the same row.
    EXPECT_EQ(Dump(res), std::string("+CMGR|0|''|25|'") + kPdu + "'");

    // Here the script supplies the prompt as the answer to the command, so the whole exchange runs
    // without help from the test.
    Answer("AT+CMGS=25", "\r\n> ");
    Answer(kPdu, "\r\n+CMGS: 7\r\n\r\nOK\r\n");
    res.Clear();
    ASSERT_EQ(medrv_at_cmgs_set(ch, kPdu, 25, &res), AT_RC_OK);
    EXPECT_EQ(Dump(res), "+CMGS|7");
    EXPECT_NE(modem->Received().find(std::string(kPdu) + "\x1a"), std::string::npos);
}

TEST_F(ChannelOnPty, WriteFailureAnswers100) {
    // The modem's thread polls the master, so it has to end before the master is closed.
    modem.reset();
    pty.CloseMaster();
    // Closing the master hangs up the slave side, which ends the reader; no test event reports
    // that, so it is polled for.
    ASSERT_TRUE(PollFor([&] { return port.ReaderEnded(); }));
    // The wait is a static shared by all ports, so it is shortened for this one write and put back
    // for later tests.
    int saved = CommModule::s_nWriteWaitMs;
    CommModule::s_nWriteWaitMs = 100;
    EXPECT_EQ(Submit("AT\r"), AT_RC_ERROR);
    CommModule::s_nWriteWaitMs = saved;
}

}  // namespace
