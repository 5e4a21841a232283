// The channel against the simulated modem on its pseudo-terminal AT port: final results, the
// expected prefix, unsolicited results during answers, busy channel, time-out, cancel and the
// SMS prompt exchange, each followed by a command that must still work.
#if __has_include("ModemSim.h")
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ATCommands.h"
#include "ChannelProbe.h"
#include "CommModule.h"
#include "ModemSim.h"
#include "PtyPair.h"
#include "Timing.h"
#include "TimingScale.h"
#include "UrcTable.h"

using namespace probe;

namespace {

// An SMS-SUBMIT to +15550110233 in the default alphabet: "hello" (19 octets after the SMSC).
const char kSubmitPdu[] = "0011000B915155100132F30000AA05E8329BFD06";
// The PDU has 40 hex digits, so 20 octets; the leading 00 is the empty SMSC field and is not
// counted, which leaves 19. The literal 19 in the AT+CMGS and AT+CMGW commands below must change
// together with the PDU.
const int kSubmitLength = 19;

// Gives each test its own simulator, port and channel, joined in SetUp(). Tests steer the modem
// with Fault() and Raw(), run commands through Submit() or the medrv_at functions, and read the
// outcome from the return code, g_parsed, g_urcs or the simulator's transcript. Configure() and
// EchoOff() are called from SetUp(), not from a constructor, so the overrides in derived fixtures
// take effect.
class ChannelOnSim : public ::testing::Test {
protected:
    // Being declared first, it is destroyed last, after the port and the simulator.
    LogCapture quiet{false};
    modemsim::Simulator sim{"ready"};
    CommModule port;
    ATCHANNEL* ch = nullptr;
    // Counts up for the whole test, so that no two Resync() markers are equal.
    int m_marker = 0;

    virtual void Configure(modemsim::ModemState&) {}
    virtual bool EchoOff() const { return true; }

    void SetUp() override {
        g_parsed.clear();
        g_urcs.clear();
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        sim.modify([this](modemsim::ModemState& s) { Configure(s); });
        sim.call([](modemsim::ModemCore&) {});
        ASSERT_GE(port.Open(sim.atPath().c_str()), 0);
        ch = medrv_create(&port);
        medrv_set_urc_callback(ch, UrcRecord);
        // This comes after the channel exists and has its callback for unsolicited results: from
        // here on received bytes reach ch, and a line that came earlier would go unrecorded.
        port.SetReceiveCallback(medrv_on_receive, ch);
        if (EchoOff()) {
            ASSERT_EQ(Submit("ATE0\r"), AT_RC_OK);
        }
        ASSERT_EQ(Submit("AT+CMEE=1\r"), AT_RC_OK);  // numeric errors
        Resync();
        // Tests compare g_urcs as a whole, so whatever the modem announced during set-up has to go
        // first.
        g_urcs.clear();
    }
    void TearDown() override {
        // The port's receive callback holds ch as its user pointer, so the port is closed before
        // the channel is freed.
        port.Close();
        // medrv_free() refuses while a command is running; cancelling that command lets the second
        // call succeed. ch is still null when SetUp() stopped before creating it.
        if (ch && !medrv_free(ch)) {
            medrv_cancel(ch);
            medrv_free(ch);
        }
        sim.stop();
    }
    // Runs one command to its end and returns its code. The ATRESULT is thrown away: callers look
    // at g_parsed, which the default handler fills. It is cleared on every call, so two calls must
    // not overlap.
    int Submit(const char* cmd, const char* prefix = nullptr, int ms = 5000,
               MEDRV_LINE_HANDLER handler = LineHandler) {
        ATRESULT res;
        g_parsed.clear();
        return medrv_submit(ch, &res, handler, cmd, prefix, ms);
    }
    // After a time-out the modem may still answer: read until a marker's answer, its last
    // output, comes back.
    void Resync() {
        // Each try stores a fresh number as the SMS centre address and reads it back, the first
        // being 4930100001. A late answer to an older command cannot hold that number, and a stray
        // extra line makes the count differ from one, so either leads to another try. The
        // simulator's centre address is left changed.
        for (int tries = 0; tries < 50; ++tries) {
            std::string number = "4930" + std::to_string(100000 + ++m_marker);
            std::string cmd = "AT+CSCA=\"" + number + "\",129;+CSCA?\r";
            if (Submit(cmd.c_str(), "+CSCA") == AT_RC_OK && g_parsed.size() == 1 &&
                g_parsed[0].line.find(number) != std::string::npos) {
                return;
            }
        }
        // FAIL() returns from this helper only; the test that called it runs on with the failure
        // recorded.
        FAIL() << "channel never came back in step";
    }
    void ExpectStillWorks() {
        ATRESULT res;
        EXPECT_EQ(medrv_at_creg_read(ch, &res), AT_RC_OK);
        EXPECT_TRUE(res.HasPrefix("+CREG"));
    }
    // The meaning of value depends on kind: the error number for CmeError and CmsError, the delay
    // in milliseconds for Late. The tests count on a fault being used up by one matching command,
    // as when Error and then CmeError are set for AT+CSQ in turn.
    void Fault(modemsim::FaultKind kind, const std::string& command, int value = 0) {
        modemsim::Fault f;
        f.kind = kind;
        f.command = command;
        f.value = value;
        sim.addFault(f);
    }
    // The bytes go out as they stand, so callers write the CR LF around each line themselves.
    void Raw(const std::string& bytes) {
        sim.call([bytes](modemsim::ModemCore& c) { c.injectRaw(modemsim::PortKind::At, bytes); });
    }
};

TEST_F(ChannelOnSim, FinalResultTable) {
    using modemsim::FaultKind;
    EXPECT_EQ(Submit("AT\r"), AT_RC_OK);
    Fault(FaultKind::Error, "AT+CSQ");
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ"), AT_RC_ERROR);
    Fault(FaultKind::CmeError, "AT+CSQ", 10);
    // A numeric error comes back as its own number, while a plain ERROR gives AT_RC_ERROR.
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ"), 10);
    Fault(FaultKind::CmsError, "AT+CMGR", 321);
    EXPECT_EQ(Submit("AT+CMGR=1\r", "+CMGR", 5000, PduHandler), 321);
    // Verbose errors are failures too, never success.
    ASSERT_EQ(Submit("AT+CMEE=2\r"), AT_RC_OK);
    Fault(FaultKind::CmeError, "AT+CSQ", 10);
    // With AT+CMEE=2 the modem sends text in place of the number 10, and text that yields no
    // number is reported as AT_RC_ERROR.
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ"), AT_RC_ERROR);
    ASSERT_EQ(Submit("AT+CMEE=1\r"), AT_RC_OK);
    Fault(FaultKind::NoAnswer, "AT+CGATT?");
    std::atomic<int> rc{-1};
    std::thread job([&] { rc = Submit("AT+CGATT?\r", "+CGATT"); });
    // The CONNECT line must not go out before the command has reached the modem, or it would find
    // no command to end.
    ASSERT_TRUE(sim.waitForCommand("AT+CGATT?"));
    Raw("\r\nCONNECT 7200000\r\n");
    job.join();
    EXPECT_EQ(rc.load(), AT_RC_OK);
    ExpectStillWorks();
}

TEST_F(ChannelOnSim, AnswerWithoutACallAndAFailedDialEndAtOnce) {
    ATRESULT res;
    EXPECT_EQ(medrv_at_a(ch, &res), AT_RC_ERROR);    // "NO CARRIER": no call to answer
    EXPECT_EQ(Submit("ATD5550100\r"), AT_RC_ERROR);  // no data calls: "NO CARRIER"
    // NO CARRIER plays two parts: it ends the dial or answer command and is also passed on as a
    // call notice, hence one entry for each of the two commands.
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"NO CARRIER", "NO CARRIER"}));
    ExpectStillWorks();
}

TEST_F(ChannelOnSim, ExpectedPrefixPicksTheAnswerLine) {
    ATRESULT res;
    ASSERT_EQ(medrv_at_creg_read(ch, &res), AT_RC_OK);
    ASSERT_EQ(res.rows.size(), 1u);
    EXPECT_TRUE(res.HasPrefix("+CREG"));
    EXPECT_EQ(Submit("AT+CGSN\r", nullptr), AT_RC_OK);  // no prefix: every line
    ASSERT_EQ(g_parsed.size(), 1u);
    // The prefix filters data lines only. The final result still ends the command, so the code is
    // OK although nothing was parsed.
    EXPECT_EQ(Submit("AT+CGSN\r", "+CGMI"), AT_RC_OK);  // a prefix nothing begins with
    EXPECT_TRUE(g_parsed.empty());
}

// The standard answer of the identity commands is bare text; some modems put the name first.
TEST_F(ChannelOnSim, IdentityAnswersInBothForms) {
    const modemsim::ModemState st = sim.state();
    using Builder = int (*)(ATCHANNEL*, ATRESULT*);
    const std::pair<Builder, std::string> reads[] = {
        {medrv_at_cgmi, st.manufacturer}, {medrv_at_cgmm, st.model}, {medrv_at_cgmr, st.revision}};
    for (bool prefixed : {false, true}) {
        sim.modify([prefixed](modemsim::ModemState& s) { s.sw.prefixedIdentity = prefixed; });
        for (const auto& [read, want] : reads) {
            SCOPED_TRACE(want + (prefixed ? " after its name" : " bare"));
            ATRESULT res;
            ASSERT_EQ(read(ch, &res), AT_RC_OK);
            ASSERT_EQ(res.rows.size(), 1u);
            std::string got;
            // The value is in column 1 of row 0 in both forms, so callers need not know whether
            // the modem sent the name.
            EXPECT_TRUE(res.GetStdString(got, 0, 1));
            EXPECT_EQ(got, want);
        }
    }
}

class ChannelOnSimInterleaved : public ChannelOnSim {
protected:
    void Configure(modemsim::ModemState& s) override { s.sw.interleaveUrc = true; }
};

TEST_F(ChannelOnSimInterleaved, UnsolicitedLinesDuringAnAnswerReachTheTable) {
    using modemsim::FaultKind;
    // The answer is held back while unsolicited results go out, then follows.
    Fault(FaultKind::Late, "AT+CREG?", 300);
    std::atomic<int> rc{-1};
    ATRESULT res;
    std::thread job([&] { rc = medrv_at_creg_read(ch, &res); });
    // From here the answer is held back for 300 ms, and the injected lines must fall into that gap
    // to arrive while the command is still open.
    ASSERT_TRUE(sim.waitForCommand("AT+CREG?"));
    sim.injectUrc("+CREG: 1");
    sim.injectUrc("+CMTI: \"SM\",3");
    sim.injectUrc("RING");
    job.join();
    EXPECT_EQ(rc.load(), AT_RC_OK);
    ASSERT_EQ(res.rows.size(), 1u);  // the read reply only
    // "+CREG: 1" has one value and is taken as unsolicited, whereas the read reply carries the
    // reporting mode as well and becomes the single row of res.
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"+CREG|1", "+CMTI|'SM'|3", "RING"}));
    ExpectStillWorks();
}

// Modems that add the routing area to the +CGREG read reply, or the reporting mode to the +ESIMS
// one, give lines shaped like unsolicited results; they still answer the command that asked.
TEST_F(ChannelOnSim, ReadRepliesShapedLikeUnsolicitedResultsReachTheirCommand) {
    // Runs a read whose only answer is the given bytes: NoAnswer silences the simulator, and the
    // bytes follow once the command has arrived. The thread is joined before returning, so res is
    // complete when the caller looks at it.
    auto held = [&](const char* command, const std::function<int(ATRESULT&)>& read,
                    const std::string& bytes, ATRESULT& res) {
        Fault(modemsim::FaultKind::NoAnswer, command);
        std::atomic<int> rc{-1};
        std::thread job([&] { rc = read(res); });
        EXPECT_TRUE(sim.waitForCommand(command));
        Raw(bytes);
        job.join();
        return rc.load();
    };
    ATRESULT res;
    EXPECT_EQ(held(
                  "AT+CGREG?", [&](ATRESULT& r) { return medrv_at_cgreg_read(ch, &r); },
                  "\r\n+CGREG: 1,\"1A2B\",\"00C3\",2,\"05\"\r\n"
                  "\r\n+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"05\"\r\n\r\nOK\r\n",
                  res),
              AT_RC_OK);
    // The two +CGREG lines differ in their second value: a quoted area code in the first marks it
    // as unsolicited, the number 1 in the second makes it the read reply. The trailing "05"
    // appears in neither record.
    EXPECT_EQ(Dump(res), "+CGREG|2|1|'1A2B'|'00C3'|2");
    EXPECT_EQ(g_urcs, std::vector<std::string>{"+CGREG|1|'1A2B'|'00C3'|2"});

    res.Clear();
    g_urcs.clear();
    EXPECT_EQ(held(
                  "AT+ESIMS?", [&](ATRESULT& r) { return medrv_at_esims_read(ch, &r); },
                  "\r\n+ESIMS: 0,1\r\n\r\nOK\r\n", res),
              AT_RC_OK);
    // Of the two values in "0,1" only the first is kept in the row.
    EXPECT_EQ(Dump(res), "+ESIMS|0");
    EXPECT_TRUE(g_urcs.empty());

    // The same shape during another command is unsolicited.
    EXPECT_EQ(held(
                  "AT+CSQ", [&](ATRESULT& r) { return medrv_at_csq(ch, &r); },
                  "\r\n+ESIMS: 0,1\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n", res),
              AT_RC_OK);
    // The +ESIMS line is taken out of the +CSQ answer and reaches the callback with an empty
    // result, which is recorded as this text.
    EXPECT_EQ(g_urcs, std::vector<std::string>{"<no rows>"});
    ExpectStillWorks();
}

TEST_F(ChannelOnSim, BusyChannelAndCancelFromAnotherThread) {
    Fault(modemsim::FaultKind::NoAnswer, "AT+COPS?");
    std::atomic<int> rc{-1};
    // The 60 s limit is far beyond the test's needs, so the cancel and not a time-out ends the
    // command.
    std::thread job([&] { rc = Submit("AT+COPS?\r", "+COPS", 60000); });
    ASSERT_TRUE(sim.waitForCommand("AT+COPS?"));
    ATRESULT other;
    EXPECT_EQ(medrv_at(ch, &other), AT_RC_ERROR);  // busy: nothing written
    EXPECT_TRUE(medrv_cancel(ch));
    job.join();
    EXPECT_EQ(rc.load(), AT_RC_CANCELLED);
    Resync();
    ExpectStillWorks();
}

TEST_F(ChannelOnSim, TimeOutThenACorrectNextCommand) {
    // The answer comes about 200 ms after the channel has given up. Resync is off in this fixture,
    // so the test has to see the late OK go by before it submits again; otherwise that OK could
    // end the second command.
    Fault(modemsim::FaultKind::Late, "AT+CSQ", 300);
    LogCapture log;
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ", 100), AT_RC_TIMEOUT);
    // The late answer arrives and is dropped: nothing is taken until the next command.
    ASSERT_TRUE(WaitFor([] {
        std::string text = LogCapture::Text();
        size_t t = text.find("[error] time out");
        // Searching from the time-out message onwards keeps an OK logged earlier from counting as
        // the late one.
        return t != std::string::npos && text.find("OK", t) != std::string::npos;
    }));
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ"), AT_RC_OK);
    ASSERT_EQ(g_parsed.size(), 1u);
    // rfind() with position 0 tries the start of the string only, so this is a starts-with test.
    EXPECT_EQ(g_parsed[0].line.rfind("+CSQ:", 0), 0u);
    EXPECT_EQ(LogCapture::Text().find("todo"), std::string::npos) << "no placeholder in the log";
}

// With resync on: a command after a time-out reads its own answer, never the late one.
class ChannelOnSimResync : public ChannelOnSim {
protected:
    void SetUp() override {
        ChannelOnSim::SetUp();
        // Switched on after the base set-up, whose own commands therefore run without it.
        medrv_set_resync(ch, true);
    }
    void TearDown() override {
        // The timing scale is global, so a test that changed it must not pass the change on to the
        // next one.
        SetTimingScale(1);
        ChannelOnSim::TearDown();
    }
    // Lists the command lines the modem received on its AT port since mark, an earlier
    // transcriptSize(). PDU input is left out, which makes the probes the channel inserts by
    // itself visible.
    std::vector<std::string> SentSince(size_t mark) {
        std::vector<std::string> out;
        const auto all = sim.transcript();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].port == modemsim::PortKind::At && !all[i].pdu) out.push_back(all[i].text);
        return out;
    }
    void ExpectOwnAnswer() {
        // Were the late OK of an older command taken for this one's, the code would still be OK
        // but g_parsed would be empty; the line count catches that.
        EXPECT_EQ(Submit("AT+CREG?\r", "+CREG"), AT_RC_OK);
        ASSERT_EQ(g_parsed.size(), 1u);
        EXPECT_EQ(g_parsed[0].line.rfind("+CREG:", 0), 0u) << g_parsed[0].line;
    }
};

TEST_F(ChannelOnSimResync, LateAnswerAfterTheNextSubmitIsDropped) {
    Fault(modemsim::FaultKind::Late, "AT+CSQ", 400);
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ", 100), AT_RC_TIMEOUT);
    size_t mark = sim.transcriptSize();
    ExpectOwnAnswer();  // the late +CSQ answer and its OK come first
    // The channel sends AT+CMEE? as a probe ahead of the command, because about 300 ms of the 400
    // ms delay were still to run when the command was submitted.
    EXPECT_EQ(SentSince(mark), (std::vector<std::string>{"AT+CMEE?", "AT+CREG?"}));
    mark = sim.transcriptSize();
    ExpectOwnAnswer();
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"AT+CREG?"});  // in step again
}

TEST_F(ChannelOnSimResync, LateAnswerSeenBeforeTheNextCommandNeedsNoProbe) {
    Fault(modemsim::FaultKind::Late, "AT+CSQ", 200);
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ", 100), AT_RC_TIMEOUT);
    // bStale is set while an ended command still owes its final result. Once that result has been
    // seen with no command running, the channel is in step and the next command goes out directly.
    ASSERT_TRUE(PollFor([this] { return !ch->bStale.load(); }));
    const size_t mark = sim.transcriptSize();
    ExpectOwnAnswer();
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"AT+CREG?"});
}

TEST_F(ChannelOnSimResync, ProbeThatTimesOutIsCountedByTheNextOne) {
    SetTimingScale(0.5);  // the probe allows 1.5 s
    Fault(modemsim::FaultKind::Late, "AT+CSQ", 100);
    EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ", 50), AT_RC_TIMEOUT);
    // The first probe gives up after 1.5 s and its answer comes 2.5 s after it was sent. The
    // second probe waits from about 1.5 s to 3 s, so the old answer falls inside its wait.
    Fault(modemsim::FaultKind::Late, "AT+CMEE?", 2500);
    const size_t mark = sim.transcriptSize();
    EXPECT_EQ(Submit("AT+CREG?\r", "+CREG"), AT_RC_TIMEOUT);  // not sent: not in step
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"AT+CMEE?"});
    // The first probe's answer comes during the second probe and is passed over.
    ExpectOwnAnswer();
    // mark was not moved, so the list also holds the probe of the failed submit before.
    EXPECT_EQ(SentSince(mark), (std::vector<std::string>{"AT+CMEE?", "AT+CMEE?", "AT+CREG?"}));
}

// A modem that answers the probe with an error, or not at all, still gets the next command after
// at most two probes.
TEST_F(ChannelOnSimResync, ProbeWithoutItsLineHoldsNoCommandForEver) {
    ScopedTimingScale fast(0.2);  // the probe allows 0.6 s
    struct Case {
        const char* what;
        modemsim::FaultKind probe;
    } cases[] = {{"ERROR", modemsim::FaultKind::Error},
                 {"+CME ERROR", modemsim::FaultKind::CmeError},
                 {"nothing", modemsim::FaultKind::NoAnswer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fault(modemsim::FaultKind::NoAnswer, "AT+CSQ");
        EXPECT_EQ(Submit("AT+CSQ\r", "+CSQ", 50), AT_RC_TIMEOUT);
        modemsim::Fault f;
        f.kind = c.probe;
        f.command = "AT+CMEE?";
        f.value = 100;
        // A count of -1 keeps the fault in force until clearFaults(), as both probes of a case
        // have to fail.
        f.count = -1;
        sim.addFault(f);
        const size_t mark = sim.transcriptSize();
        // The caller gets a time-out even where the probe was answered with an error, and AT+CREG?
        // is not sent.
        EXPECT_EQ(Submit("AT+CREG?\r", "+CREG"), AT_RC_TIMEOUT);  // the first probe fails
        ExpectOwnAnswer();                                         // the second lets it through
        EXPECT_EQ(SentSince(mark), (std::vector<std::string>{"AT+CMEE?", "AT+CMEE?", "AT+CREG?"}));
        // Without this the probe fault would carry over into the next case.
        sim.clearFaults();
        const size_t again = sim.transcriptSize();
        ExpectOwnAnswer();
        EXPECT_EQ(SentSince(again), std::vector<std::string>{"AT+CREG?"});  // in step again
    }
}

TEST_F(ChannelOnSim, SmsPromptExchangeAndItsFailures) {
    using modemsim::FaultKind;
    // promptMs limits the wait for the prompt, and the 10000 ms after it the wait for the answer
    // once the PDU has been sent.
    auto send = [&](int promptMs) {
        ATRESULT res;
        int rc = medrv_submit_prompt(ch, &res, medrv_on_cmgs_set, "AT+CMGS=19\r", kSubmitPdu,
                                     promptMs, 10000);
        return std::make_pair(rc, res);
    };
    {
        auto [rc, res] = send(3000);
        EXPECT_EQ(rc, AT_RC_OK);
        EXPECT_TRUE(res.HasPrefix("+CMGS"));
        EXPECT_GE(res.GetInt(0, 1), 0);  // the message reference
    }
    ExpectStillWorks();
    {
        Fault(FaultKind::NoAnswer, "AT+CMGS");
        size_t before = sim.transcriptSize();
        auto [rc, res] = send(200);
        EXPECT_EQ(rc, AT_RC_TIMEOUT);
        for (size_t i = before; i < sim.transcript().size(); ++i) {
            EXPECT_FALSE(sim.transcript()[i].pdu) << "no PDU after a missing prompt";
        }
        // The channel gave up on a command the modem did receive, so it is brought back in step
        // before the next check.
        Resync();
        ExpectStillWorks();
    }
    {
        Fault(FaultKind::Error, "AT+CMGS");
        // A final result in place of the prompt ends the exchange with its own code, and no PDU is
        // due.
        EXPECT_EQ(send(3000).first, AT_RC_ERROR);
        ExpectStillWorks();
        Fault(FaultKind::CmsError, "AT+CMGS", 304);
        EXPECT_EQ(send(3000).first, 304);
        ExpectStillWorks();
    }
    {
        // The prompt cut into single bytes.
        modemsim::Fault f;
        f.kind = FaultKind::Split;
        f.command = "AT+CMGS";
        f.value = 1;
        f.value2 = 5;
        sim.addFault(f);
        EXPECT_EQ(send(3000).first, AT_RC_OK);
        ExpectStillWorks();
    }
    {
        ATRESULT res;
        // The same exchange through the command's own function, which is given the octet count
        // instead of a finished command line.
        ASSERT_EQ(medrv_at_cmgs_set(ch, kSubmitPdu, kSubmitLength, &res), AT_RC_OK);
        EXPECT_TRUE(res.HasPrefix("+CMGS"));
    }
}

// A prompt that comes after the channel gave up leaves the modem taking PDU text: the next
// command must not be swallowed as part of it.
TEST_F(ChannelOnSim, GivingUpAtThePromptAbortsThePduInput) {
    auto send = [&](int promptMs) {
        ATRESULT res;
        return medrv_submit_prompt(ch, &res, medrv_on_cmgs_set, "AT+CMGS=19\r", kSubmitPdu,
                                   promptMs, 10000);
    };
    // The simulator records an ESC received during PDU input as a PDU entry with the text "<ESC>",
    // which shows that the input was aborted.
    auto aborted = [&](size_t from) {
        const auto all = sim.transcript();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].pdu && all[i].text == "<ESC>") return true;
        return false;
    };
    {
        Fault(modemsim::FaultKind::Late, "AT+CMGS", 400);
        size_t mark = sim.transcriptSize();
        EXPECT_EQ(send(100), AT_RC_TIMEOUT);
        // This command starts about 300 ms before the late prompt appears. The abort is looked for
        // only after it has been answered, when the prompt has been dealt with.
        ExpectStillWorks();
        EXPECT_TRUE(aborted(mark));
    }
    {
        Fault(modemsim::FaultKind::Late, "AT+CMGS", 400);
        size_t mark = sim.transcriptSize();
        std::atomic<int> rc{-1};
        std::thread job([&] { rc = send(60000); });
        // Passing mark keeps the AT+CMGS of the block above from satisfying the wait.
        ASSERT_TRUE(sim.waitForCommand("AT+CMGS", 5000, mark));
        EXPECT_TRUE(medrv_cancel(ch));
        job.join();
        EXPECT_EQ(rc.load(), AT_RC_CANCELLED);
        ExpectStillWorks();
        EXPECT_TRUE(aborted(mark));
    }
    // In step again: no abort before an ordinary command.
    size_t mark = sim.transcriptSize();
    ExpectStillWorks();
    // Exactly one new entry, the command itself: neither an ESC nor a probe went before it.
    EXPECT_EQ(sim.transcriptSize(), mark + 1);
}

TEST_F(ChannelOnSim, StoredMessageReadsBackWithItsPdu) {
    ATRESULT res;
    int rc =
        medrv_submit_prompt(ch, &res, medrv_on_cmgw_set, "AT+CMGW=19,2\r", kSubmitPdu, 3000, 10000);
    ASSERT_EQ(rc, AT_RC_OK);
    int index = res.GetInt(0, 1);
    ASSERT_GE(index, 0);
    res.Clear();
    ASSERT_EQ(medrv_at_cmgr_set(ch, index, &res), AT_RC_OK);
    std::string pdu;
    // Columns 1 to 3 come from the +CMGR header, so the PDU line that follows it is column 4.
    ASSERT_TRUE(res.GetStdString(pdu, 0, 4));
    // Only the packed text "hello" is compared, so an SMSC field that differs in front of the
    // message does not matter.
    EXPECT_NE(pdu.find("E8329BFD06"), std::string::npos) << pdu;
}

class ChannelOnSimEcho : public ChannelOnSim {
protected:
    bool EchoOff() const override { return false; }
};

TEST_F(ChannelOnSimEcho, EchoedCommandsAreNoAnswers) {
    EXPECT_EQ(Submit("AT+CGSN\r"), AT_RC_OK);
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_NE(g_parsed[0].line.rfind("AT", 0), 0u) << g_parsed[0].line;
    ATRESULT res;
    ASSERT_EQ(medrv_at_cgmi(ch, &res), AT_RC_OK);
    // Identity answers may be bare text, so nothing but the comparison with the sent command tells
    // an echo from the answer.
    ASSERT_EQ(res.rows.size(), 1u);  // the manufacturer, not the echoed command
    std::string maker;
    EXPECT_TRUE(res.GetStdString(maker, 0, 1));
    EXPECT_EQ(maker, sim.state().manufacturer);
    res.Clear();
    EXPECT_EQ(medrv_at_cmgs_set(ch, kSubmitPdu, kSubmitLength, &res), AT_RC_OK);
}

TEST_F(ChannelOnSimEcho, TheEchoIsNoticedAndKeepsNoSecretInTheLog) {
    EXPECT_EQ(Submit("AT\r"), AT_RC_OK);
    EXPECT_TRUE(medrv_take_echo(ch));
    EXPECT_FALSE(medrv_take_echo(ch)) << "taking the mark clears it";
    LogCapture log;
    // The return code is ignored, since only what was logged matters here.
    Submit("AT+CLCK=\"SC\",2,\"4321\"\r", "+CLCK");
    const std::string text = LogCapture::Text();
    EXPECT_NE(text.find("[rxd] AT+CLCK=\r"), std::string::npos) << text;
    // This covers the sent line as well as the received echo, as both go to the same log.
    EXPECT_EQ(text.find("4321"), std::string::npos) << text;
}

TEST_F(ChannelOnSim, NoEchoIsNoticedWhileTheModemEchoesNothing) {
    // Echo is still on while the modem receives ATE0, so that one command is echoed. Taking the
    // mark here clears it, and the check after AT then starts fresh.
    EXPECT_TRUE(medrv_take_echo(ch)) << "the ATE0 of the set-up came back";
    EXPECT_EQ(Submit("AT\r"), AT_RC_OK);
    EXPECT_FALSE(medrv_take_echo(ch));
}

class ChannelOnSimChunks : public ChannelOnSim {
protected:
    // Pieces of three bytes without a pause make lines, final results and the SMS prompt straddle
    // chunk borders.
    void Configure(modemsim::ModemState& s) override {
        s.sw.chunkSize = 3;
        s.sw.chunkDelayMs = 0;
    }
};

// Takes the small chunks from its base and leaves the echo on.
class ChannelOnSimEchoChunks : public ChannelOnSimChunks {
protected:
    bool EchoOff() const override { return false; }
};

TEST_F(ChannelOnSimEchoChunks, AnEchoSplitOverChunksKeepsNoSecretInTheLog) {
    LogCapture log;
    Submit("AT+CPIN=\"4321\"\r", "+CPIN");
    const std::string text = LogCapture::Text();
    // The echo is sent as AT+, CPI, N=", 432 and 1" with its CR, so the filter must remember the
    // start of the line to know that the fourth piece is to be hidden.
    EXPECT_NE(text.find("[rxd] AT+"), std::string::npos) << text;
    EXPECT_EQ(text.find("4321"), std::string::npos) << text;
    // A PIN of which only the first digits were cut would pass the check above; its tail is looked
    // for separately.
    EXPECT_EQ(text.find("21\""), std::string::npos) << text;
}

TEST_F(ChannelOnSimChunks, AnswersInSmallChunks) {
    ATRESULT res;
    EXPECT_EQ(medrv_at_creg_read(ch, &res), AT_RC_OK);
    EXPECT_EQ(res.rows.size(), 1u);
    res.Clear();
    EXPECT_EQ(medrv_at_cmgs_set(ch, kSubmitPdu, kSubmitLength, &res), AT_RC_OK);
    EXPECT_TRUE(res.HasPrefix("+CMGS"));
}

}  // namespace
#endif
