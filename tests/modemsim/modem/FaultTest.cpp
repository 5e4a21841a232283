// The faults a test can inject: silence, late answers, errors, garbage, split chunks, a port
// that vanishes in the middle of an answer, a modem that stops reading.
#include <fcntl.h>
#include <unistd.h>

#include "SimModemFixture.h"

using modemsim::Fault;
using modemsim::FaultKind;

class Faults : public SimModemFixture {
protected:
    void add(FaultKind k, const std::string& cmd, int value = 0, int count = 1) {
        Fault f;
        f.kind = k;
        f.command = cmd;
        f.value = value;
        f.count = count;
        sim().addFault(f);
    }
};

TEST_F(Faults, NoAnswerSwallowsOneCommandOnly) {
    add(FaultKind::NoAnswer, "+CSQ");
    auto a = at().command("AT+CSQ", 400);
    EXPECT_EQ(a.final, "");
    EXPECT_TRUE(a.lines.empty());
    EXPECT_TRUE(at().command("AT+CSQ").ok());
}

TEST_F(Faults, LateAnswerComesAfterTheWait) {
    add(FaultKind::Late, "AT+CPIN?", 600);
    at().write("AT+CPIN?\r");
    EXPECT_EQ(at().readLine(200), std::nullopt);
    EXPECT_EQ(at().readLine(3000), "+CPIN: READY");
    EXPECT_EQ(at().readLine(), "OK");
}

TEST_F(Faults, ChosenErrors) {
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    struct Row {
        FaultKind kind;
        int value;
        const char* expect;
    } rows[] = {{FaultKind::Error, 0, "ERROR"},
                {FaultKind::CmeError, 14, "+CME ERROR: 14"},
                {FaultKind::CmsError, 500, "+CMS ERROR: 500"}};
    for (auto& r : rows) {
        add(r.kind, "+CFUN", r.value);
        EXPECT_EQ(at().command("AT+CFUN?").final, r.expect);
    }
    EXPECT_TRUE(at().command("AT+CFUN?").ok());
    // A fault for every command, until cleared.
    add(FaultKind::Error, "", 0, -1);
    EXPECT_EQ(at().command("AT").final, "ERROR");
    EXPECT_EQ(at().command("AT+CSQ").final, "ERROR");
    sim().clearFaults();
    EXPECT_TRUE(at().command("AT").ok());
}

TEST_F(Faults, GarbageBeforeTheAnswer) {
    EXPECT_EQ(sim().control("fault garbage +CSQ \\x00\\xFFjunk\\r\\n"), "OK");
    at().write("AT+CSQ\r");
    std::string raw = at().readRaw(2000, "OK\r\n");
    EXPECT_EQ(raw, std::string("\x00\xFFjunk\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n", 29));
}

TEST_F(Faults, AnswerSplitIntoSmallChunks) {
    EXPECT_EQ(sim().control("fault split +CGMR 3 20"), "OK");
    int before = at().chunksSeen();
    at().write("AT+CGMR\r");
    std::string raw = at().readRaw(3000, "OK\r\n");
    EXPECT_EQ(raw, "\r\nQSIM_1.0.0\r\n\r\nOK\r\n");
    EXPECT_GE(at().chunksSeen() - before, 4);
    // The split switch applies to everything.
    sim().modify([](modemsim::ModemState& s) {
        s.sw.chunkSize = 1;
        s.sw.chunkDelayMs = 30;
    });
    before = at().chunksSeen();
    EXPECT_TRUE(at().command("AT").ok());
    EXPECT_GE(at().chunksSeen() - before, 3);
}

TEST_F(Faults, UnplugInTheMiddleOfAnAnswer) {
    add(FaultKind::UnplugMidAnswer, "+COPS=?");
    at().write("AT+COPS=?\r");
    std::string raw = at().readRaw(3000);
    EXPECT_FALSE(raw.empty());
    EXPECT_EQ(raw.find("OK"), std::string::npos);
    // The unplug follows the half answer a moment later.
    EXPECT_TRUE(simWaitUntil([&] { return sim().atPath().empty(); }));
    ASSERT_TRUE(sim().plug());
    SimModemClient c(sim().atPath());
    EXPECT_TRUE(c.command("AT").ok());
}

TEST_F(Faults, StoppedReadingBlocksTheWriter) {
    // Without echo: an echo of the flood would fill our own input while we still write.
    ASSERT_TRUE(at().command("ATE0").ok());
    add(FaultKind::StopReading, "AT+CSQ");
    ASSERT_TRUE(at().command("AT+CSQ").ok());
    ASSERT_TRUE(sim().waitForCommand("AT+CSQ"));
    // The terminal buffer fills up and a non-blocking write is refused.
    std::string block(1024, 'x');
    bool refused = false;
    for (int i = 0; i < 1024 && !refused; ++i)
        refused = ::write(at().fd(), block.data(), block.size()) < 0 && errno == EAGAIN;
    EXPECT_TRUE(refused);
    sim().setReading(true);
    // What was queued is read as one very long line (dropped), then commands work again.
    at().write("\rAT\r");
    EXPECT_EQ(at().waitLine("OK", 5000), "OK");
}
