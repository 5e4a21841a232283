// Registration timeline with its unsolicited forms, operator selection, signal and bearer
// reports, the SIM taken out, radio off, and a data call carried to a PPP peer.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SimModemFixture.h"

// Changes the modem's surroundings, such as registration, signal, operators and the SIM, through
// sim() or AT commands, and reads what the port then reports by itself and what queries answer.
// Reports are switched on by their commands before the change is made. waitLine takes the
// beginning of a line and returns the whole line, so the full text is still compared. The data
// call test adds a second route, on which bytes pass between the modem port and a local socket.
class Network : public SimModemFixture {
protected:
    void SetUp() override {
        // The base comes first, because at() is used right after it.
        SimModemFixture::SetUp();
        ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    }
};

TEST_F(Network, RegistrationLostAndRegainedInEachReportMode) {
    ASSERT_TRUE(at().command("AT+CREG=1;+CGREG=2").ok());
    sim().setRegistration(0);
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 0");
    EXPECT_EQ(at().waitLine("+CGREG:"), "+CGREG: 0");
    sim().setRegistration(5);
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 5");
    // Mode 2 adds area, cell and access technology to the status. While unregistered there is
    // nothing to add, so the line above ends after the 0 in the same mode.
    EXPECT_EQ(at().waitLine("+CGREG:"), "+CGREG: 5,\"1A2B\",\"0000C3F1\",2");
    EXPECT_EQ(at().command("AT+COPS?").first("+COPS"), "+COPS: 0,0,\"Othernet\",2");
    // Radio off: not registered, no signal; on again: home.
    ASSERT_TRUE(at().command("AT+CFUN=4").ok());
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 0");
    // 99 means not known or not detectable, for the level and the error rate alike.
    EXPECT_EQ(at().command("AT+CSQ").first("+CSQ"), "+CSQ: 99,99");
    EXPECT_EQ(at().command("AT+COPS?").first("+COPS"), "+COPS: 0");
    ASSERT_TRUE(at().command("AT+CFUN=1").ok());
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 1");
}

TEST_F(Network, ManualAndAutomaticSelection) {
    ASSERT_TRUE(at().command("AT+CREG=1").ok());
    EXPECT_TRUE(at().command("AT+COPS=1,2,\"00102\"").ok());
    EXPECT_EQ(at().waitLine("+CREG: 5"), "+CREG: 5");
    // The numeric format given with the selection also applies to the query, so the code appears
    // instead of a name.
    EXPECT_EQ(at().command("AT+COPS?").first("+COPS"), "+COPS: 1,2,\"00102\",2");
    EXPECT_EQ(at().command("AT+COPS=1,2,\"00103\"").final, "+CME ERROR: 32");  // forbidden
    EXPECT_EQ(at().command("AT+COPS=1,0,\"Nowhere\"").final, "+CME ERROR: 30");
    EXPECT_TRUE(at().command("AT+COPS=4,0,\"Nowhere\"").ok());  // falls back to automatic
    EXPECT_EQ(at().waitLine("+CREG: 1"), "+CREG: 1");
    // The query shows mode 0, not the 4 that was asked for, and the long name again, since the
    // command chose format 0.
    EXPECT_EQ(at().command("AT+COPS?").first("+COPS"), "+COPS: 0,0,\"Simnet\",2");
    EXPECT_TRUE(at().command("AT+COPS=2").ok());
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 0");
    // Renamed while deregistered; the next registration has to show the new name.
    EXPECT_EQ(sim().control("operator 00101 Renamed RNM"), "OK");
    EXPECT_TRUE(at().command("AT+COPS=0").ok());
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 1");
    EXPECT_EQ(at().command("AT+COPS?").first("+COPS"), "+COPS: 0,0,\"Renamed\",2");
}

TEST_F(Network, SignalAndBearerReports) {
    ASSERT_TRUE(at().command("AT+ECSQ=1;+PSBEARER=1").ok());
    // Takes the bearer line that follows the switching on, so that the wait after "act 6" gets the
    // new one.
    at().waitLine("+PSBEARER:");
    sim().setSignal(5, 2);
    // Level 5 stands for -113 + 2 * 5 = -103 dBm, and -412 is four times that.
    EXPECT_EQ(at().waitLine("+ECSQ:"), "+ECSQ: 5,2,-412,-452,-24");
    EXPECT_EQ(at().command("AT+CSQ").first("+CSQ"), "+CSQ: 5,2");
    ASSERT_EQ(sim().control("act 6"), "OK");
    EXPECT_EQ(at().waitLine("+PSBEARER:"), "+PSBEARER: 6,6");
    ASSERT_TRUE(at().command("AT+ERAT=0,0").ok());
    EXPECT_EQ(at().waitLine("+PSBEARER:"), "+PSBEARER: 1,1");
    EXPECT_EQ(at().command("AT+ERAT=5,0").final, "+CME ERROR: 3");
}

TEST_F(Network, SimTakenOutAndPutBack) {
    ASSERT_TRUE(at().command("AT+ESIMS=1;+CREG=1").ok());
    ASSERT_EQ(sim().control("sim out"), "OK");
    EXPECT_EQ(at().waitLine("+ESIMS:"), "+ESIMS: 0,10");
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 0");
    EXPECT_EQ(at().command("AT+CPIN?").final, "+CME ERROR: 10");
    ASSERT_EQ(sim().control("sim in"), "OK");
    EXPECT_EQ(at().waitLine("+ESIMS:"), "+ESIMS: 1,0");
    // Registration returns by itself once the SIM is back; no command asks for it.
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 1");
}

TEST_F(Network, DataCarriedToAPppPeer) {
    char tmpl[] = "/tmp/modemsim-ppp-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string path = std::string(tmpl) + "/peer";
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Must be listening before the control command makes the modem connect. The connection can
    // then complete in the backlog although accept is called afterwards on the same thread.
    ASSERT_EQ(listen(l, 1), 0);
    ASSERT_EQ(sim().control("ppp " + path), "OK");
    int peer = accept(l, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    auto modem = openPort(modemsim::PortKind::Modem);
    ASSERT_TRUE(modem->command("ATE0").ok());
    ASSERT_EQ(modem->command("ATD*99#").final, "CONNECT");
    ASSERT_TRUE(modem->write("~frame~"));
    char buf[64];
    pollfd p{peer, POLLIN, 0};
    // A frame that gets lost fails the test after three seconds instead of blocking it in read.
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    ssize_t n = read(peer, buf, sizeof buf);
    // A failed read gives -1, which must not become a huge string length.
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "~frame~");
    ASSERT_EQ(write(peer, "~reply~", 7), 7);
    EXPECT_EQ(modem->readRaw(3000, "~reply~"), "~reply~");
    // The peer leaves: the call ends.
    close(peer);
    EXPECT_EQ(modem->waitLine("NO CARRIER"), "NO CARRIER");
    close(l);
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST_F(Network, IndicatorEventsAfterCmer) {
    EXPECT_EQ(at().command("AT+CIND?").first("+CIND"), "+CIND: 5,3,1,0,0,0,0");
    EXPECT_EQ(at().command("AT+CIND=?").first("+CIND").substr(0, 34),
              "+CIND: (\"battchg\",(0-5)),(\"signal\"");
    ASSERT_TRUE(at().command("AT+CMER=1,0,0,1").ok());
    sim().setSignal(31);
    // +CIEV names an indicator by its place in the +CIND list, counted from 1: 2 is the signal,
    // which stood at 3 in the query above and rises to 5.
    EXPECT_EQ(at().waitLine("+CIEV:"), "+CIEV: 2,5");
    sim().setRegistration(5);
    EXPECT_EQ(at().waitLine("+CIEV:"), "+CIEV: 6,1");
    ASSERT_TRUE(at().command("AT+CNMI=2,1").ok());
    sim().control("sms +15550111 news");
    EXPECT_EQ(at().waitLine("+CIEV:"), "+CIEV: 4,1");
}

TEST_F(Network, ChargeMeterDuringACall) {
    // Short times let the call connect and its meter run within milliseconds, and a maximum of
    // four units brings the warning soon.
    sim().modify([](modemsim::ModemState& s) {
        s.call.aocIntervalMs = 30;
        s.call.alertMs = 10;
        s.call.answerMs = 10;
        s.call.acmMax = 4;
    });
    ASSERT_TRUE(at().command("AT+CAOC=2;+CCWE=1").ok());
    ASSERT_TRUE(at().command("ATD15550001;").ok());
    EXPECT_EQ(at().waitLine("+CCCM:"), "+CCCM: \"000001\"");
    EXPECT_EQ(at().waitLine("+CCWV"), "+CCWV");
    ASSERT_TRUE(at().command("ATH").ok());
    EXPECT_EQ(at().command("AT+CAOC=0").first("+CAOC"), "+CAOC: \"000000\"");
    // Hanging up leaves the current call meter at zero, while the accumulated one keeps the units
    // of the call.
    EXPECT_NE(at().command("AT+CACM?").first("+CACM"), "+CACM: \"000000\"");
}
