// Calls: dialling, ringing, answering, the transitions of each +CHLD code, remote events,
// the voice port's frames and the modem port's data call.
#include "SimModemFixture.h"

using modemsim::PortKind;

class Calls : public SimModemFixture {
protected:
    void SetUp() override {
        SimModemFixture::SetUp();
        sim().modify([](modemsim::ModemState& s) {
            s.call.alertMs = 20;
            s.call.answerMs = 20;
        });
        ASSERT_TRUE(at().command("AT+CMEE=1;+CLIP=1;+CCWA=1").ok());
    }
    // The call list as "id:dir:stat[m]" items, e.g. "1:0:0 2:1:5".
    std::string calls() {
        std::string out;
        for (auto& l : at().command("AT+CLCC").lines) {
            if (l.rfind("+CLCC: ", 0) != 0) continue;
            int id, dir, stat, mode, mpty;
            std::sscanf(l.c_str(), "+CLCC: %d,%d,%d,%d,%d", &id, &dir, &stat, &mode, &mpty);
            if (!out.empty()) out += ' ';
            out += std::to_string(id) + ":" + std::to_string(dir) + ":" + std::to_string(stat);
            if (mpty) out += 'm';
        }
        return out;
    }
    // Polls the call list (no sleeping) until it reads `want`.
    bool waitCalls(const std::string& want) {
        return simWaitUntil([&] { return calls() == want; });
    }
    void activeAndWaiting() {
        ASSERT_TRUE(at().command("ATD15550001;").ok());
        ASSERT_TRUE(waitCalls("1:0:0"));
        ASSERT_EQ(sim().ring("+15550002"), 2);
        ASSERT_EQ(at().waitLine("+CCWA:"), "+CCWA: \"15550002\",145,1");
        ASSERT_EQ(calls(), "1:0:0 2:1:5");
    }
};

TEST_F(Calls, OutgoingCallProgressesAndEnds) {
    sim().control("outcome manual");
    ASSERT_TRUE(at().command("ATD+15550001;").ok());
    EXPECT_TRUE(waitCalls("1:0:3"));  // dialling, then alerting
    EXPECT_EQ(at().command("AT+CLCC").first("+CLCC"), "+CLCC: 1,0,3,0,0,\"15550001\",145");
    ASSERT_EQ(sim().control("answer"), "OK");
    EXPECT_EQ(calls(), "1:0:0");
    ASSERT_TRUE(at().command("AT+VTS=5;+VTS=#").ok());
    EXPECT_EQ(sim().state().call.dtmf, "5#");
    ASSERT_EQ(sim().control("hangup 1"), "OK");
    EXPECT_TRUE(at().waitLine("NO CARRIER"));
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(at().command("AT+VTS=1").final, "+CME ERROR: 3");
    // Busy and unanswered far ends.
    sim().control("outcome busy");
    ASSERT_TRUE(at().command("ATD15550001;").ok());
    EXPECT_TRUE(at().waitLine("BUSY"));
    EXPECT_EQ(at().command("AT+CEER").first("+CEER"), "+CEER: 17,User busy");
    // Dial strings the modem refuses.
    EXPECT_EQ(at().command("ATD12x4;").final, "+CME ERROR: 27");
    EXPECT_EQ(at().command("ATD123").final, "NO CARRIER");  // no data calls on this port
}

TEST_F(Calls, IncomingCallRingsUntilAnswered) {
    ASSERT_EQ(sim().ring("+15550009"), 1);
    EXPECT_EQ(at().waitLine("RING"), "RING");
    EXPECT_EQ(at().waitLine("+CLIP:"), "+CLIP: \"15550009\",145");
    EXPECT_EQ(calls(), "1:1:4");
    ASSERT_TRUE(at().command("ATA").ok());
    EXPECT_EQ(calls(), "1:1:0");
    EXPECT_EQ(at().command("ATA").final, "NO CARRIER");  // nothing rings now
    ASSERT_TRUE(at().command("AT+CHUP").ok());
    EXPECT_EQ(calls(), "");
    // +CRC gives the extended ring.
    ASSERT_TRUE(at().command("AT+CRC=1").ok());
    sim().ring("15550009");
    EXPECT_EQ(at().waitLine("+CRING:"), "+CRING: VOICE");
}

TEST_F(Calls, HoldCodesOnAnActiveAndAWaitingCall) {
    struct Row {
        const char* chld;
        const char* before;  // "" = active call 1 and waiting call 2
        const char* after;
    } rows[] = {
        {"AT+CHLD=0", "", "1:0:0"},        // waiting call rejected
        {"AT+CHLD=1", "", "2:1:0"},        // active released, waiting accepted
        {"AT+CHLD=2", "", "1:0:1 2:1:0"},  // active held, waiting accepted
        {"AT+CHLD=11", "", "2:1:5"},       // call 1 released
        {"AT+CHLD=12", "", "1:0:0"},       // call 2 released
        {"AT+CHLD=3", "", ""},             // nothing held: refused
        {"AT+CHLD=4", "", ""},             // no held call to transfer: refused
    };
    for (auto& r : rows) {
        ASSERT_TRUE(at().command("ATH").ok());
        activeAndWaiting();
        auto a = at().command(r.chld);
        if (*r.after == '\0') {
            EXPECT_EQ(a.final, "+CME ERROR: 3") << r.chld;
        } else {
            EXPECT_TRUE(a.ok()) << r.chld;
            EXPECT_EQ(calls(), r.after) << r.chld;
        }
    }
}

TEST_F(Calls, HoldSwapJoinSplitAndTransfer) {
    activeAndWaiting();
    ASSERT_TRUE(at().command("AT+CHLD=2").ok());
    EXPECT_EQ(calls(), "1:0:1 2:1:0");
    ASSERT_TRUE(at().command("AT+CHLD=2").ok());  // swap
    EXPECT_EQ(calls(), "1:0:0 2:1:1");
    ASSERT_TRUE(at().command("AT+CHLD=3").ok());  // conference
    EXPECT_EQ(calls(), "1:0:0m 2:1:0m");
    ASSERT_TRUE(at().command("AT+CHLD=22").ok());  // private talk with 2
    EXPECT_EQ(calls(), "1:0:1 2:1:0");
    ASSERT_TRUE(at().command("AT+CHLD=0").ok());  // held released
    EXPECT_EQ(calls(), "2:1:0");
    EXPECT_EQ(at().command("AT+CHLD=0").final, "+CME ERROR: 3");
    // Two commands on one line, ended with CR LF as the system sends them.
    ASSERT_GT(sim().ring("15550003"), 0);
    ASSERT_TRUE(at().waitLine("+CCWA:"));
    at().write("AT+CHLD=2;+CHLD=3\r\n");
    EXPECT_EQ(at().waitLine("OK"), "OK");
    EXPECT_EQ(calls(), "1:1:0m 2:1:0m");
    ASSERT_TRUE(at().command("AT+CHLD=21").ok());
    EXPECT_EQ(calls(), "1:1:0 2:1:1");
    ASSERT_TRUE(at().command("AT+CHLD=4").ok());  // explicit transfer leaves no call here
    EXPECT_EQ(calls(), "");
    ASSERT_TRUE(at().command("AT+CHLD=1").final == "+CME ERROR: 3");
}

// When the far end of the active call hangs up, the waiting call rings as an incoming one.
TEST_F(Calls, WaitingCallRingsWhenTheActiveOneEnds) {
    activeAndWaiting();
    ASSERT_EQ(sim().control("hangup 1"), "OK");
    EXPECT_TRUE(at().waitLine("NO CARRIER"));
    EXPECT_TRUE(at().waitLine("RING"));
    EXPECT_EQ(calls(), "2:1:4");
    ASSERT_TRUE(at().command("ATA").ok());
    EXPECT_EQ(calls(), "2:1:0");
}

TEST_F(Calls, DeflectionAndNotifications) {
    ASSERT_TRUE(at().command("AT+CSSN=1,1").ok());
    activeAndWaiting();
    ASSERT_TRUE(at().command("AT+CTFR=\"+15559999\"").ok());
    EXPECT_EQ(calls(), "1:0:0");
    EXPECT_EQ(at().command("AT+CTFR=\"1\"").final, "+CME ERROR: 3");
    ASSERT_EQ(sim().control("hold 1"), "OK");
    EXPECT_EQ(at().waitLine("+CSSU:"), "+CSSU: 2");
    ASSERT_EQ(sim().control("cssi 4 1"), "OK");
    EXPECT_EQ(at().waitLine("+CSSI:"), "+CSSI: 4,1");
}

TEST_F(Calls, VoiceFramesWhileACallIsActive) {
    auto voice = openPort(PortKind::Voice);
    ASSERT_TRUE(voice->isOpen());
    EXPECT_EQ(voice->readRaw(100), "");  // silent without a call
    ASSERT_TRUE(at().command("ATD15550001;").ok());
    ASSERT_TRUE(waitCalls("1:0:0"));
    std::string pcm;
    for (int i = 0; i < 50 && pcm.size() < 3200; ++i) pcm += voice->readRaw(200, std::string());
    ASSERT_GE(pcm.size(), 3200u);  // at least five 20 ms frames of 16-bit samples
    // A 1 kHz tone: 16 samples per period, so sample k and k+16 agree.
    auto sample = [&](size_t k) {
        return int16_t(uint8_t(pcm[2 * k]) | uint8_t(pcm[2 * k + 1]) << 8);
    };
    EXPECT_EQ(sample(3), sample(19));
    EXPECT_NE(sample(0), sample(4));
    voice->write(std::string(640, '\x01'));
    simWaitUntil([&] { return sim().state().voiceBytesIn >= 640; });
    EXPECT_EQ(sim().state().voiceBytesIn, 640u);
    ASSERT_TRUE(at().command("ATH").ok());
}

TEST_F(Calls, DataCallOnTheModemPort) {
    auto modem = openPort(PortKind::Modem);
    ASSERT_TRUE(modem->command("ATE0").ok());
    ASSERT_TRUE(modem->command("AT+CGDCONT=1,\"IP\",\"internet\"").ok());
    EXPECT_EQ(modem->command("ATD*99#").final, "CONNECT");
    ASSERT_TRUE(modem->write(std::string("\x7e\xff\x03\xc0\x21", 5)));
    simWaitUntil([&] { return sim().state().dataBytesIn >= 5; });
    EXPECT_EQ(sim().state().dataBytesIn, 5u);
    EXPECT_TRUE(sim().state().dataMode);
    // Closing the port ends the data call.
    modem->close();
    simWaitUntil([&] { return !sim().state().dataMode; });
    EXPECT_FALSE(sim().state().dataMode);
    // Without packet registration there is no connection.
    modem = openPort(PortKind::Modem);
    sim().control("greg 0");
    EXPECT_EQ(modem->command("ATD*99***1#").final, "NO CARRIER");
}
