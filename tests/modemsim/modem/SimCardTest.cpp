// SIM states: PIN and PUK with their tries, the PIN lock, PIN2, a missing or blocked SIM,
// and registration once the SIM is ready.
#include "SimModemFixture.h"

// Starts the simulator with a PIN-locked SIM. Both query helpers ask the modem anew on each call,
// so they show the state left by the command just before them.
class PinSim : public SimModemFixture {
protected:
    std::string profile() const override { return "pin"; }
    std::string cpin() { return at().command("AT+CPIN?").first("+CPIN"); }
    // Wrong entries lower the first number for the PIN, the second for PIN2 and the third for the
    // PUK.
    std::string tries() { return at().command("AT+EPINC?").first("+EPINC"); }
};

TEST_F(PinSim, WrongPinsLeadToPukAndPukUnblocks) {
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    EXPECT_EQ(cpin(), "+CPIN: SIM PIN");
    EXPECT_EQ(tries(), "+EPINC: 3, 3, 10, 10");
    EXPECT_EQ(at().command("AT+CIMI").final, "+CME ERROR: 11");
    EXPECT_EQ(at().command("AT+CREG?").first("+CREG"), "+CREG: 0,0");
    EXPECT_EQ(at().command("AT+CPIN=\"0000\"").final, "+CME ERROR: 16");
    EXPECT_EQ(tries(), "+EPINC: 2, 3, 10, 10");
    EXPECT_EQ(at().command("AT+CPIN=\"0000\"").final, "+CME ERROR: 16");
    // The third wrong PIN still answers 16, like the first two. The block shows only in the
    // queries that follow.
    EXPECT_EQ(at().command("AT+CPIN=\"0000\"").final, "+CME ERROR: 16");
    EXPECT_EQ(cpin(), "+CPIN: SIM PUK");
    EXPECT_EQ(tries(), "+EPINC: 0, 3, 10, 10");
    EXPECT_EQ(at().command("AT+CPIN=\"1234\"").final, "+CME ERROR: 3");  // PUK needs a new PIN
    EXPECT_EQ(at().command("AT+CPIN=\"11111111\",\"4321\"").final, "+CME ERROR: 16");
    // A wrong PUK costs a PUK try, 10 to 9, and leaves the PIN at 0.
    EXPECT_EQ(tries(), "+EPINC: 0, 3, 9, 10");
    // Reporting must be on before the PUK is accepted, because unblocking is what starts
    // registration and its unsolicited +CREG line.
    ASSERT_TRUE(at().command("AT+CREG=1").ok());
    EXPECT_TRUE(at().command("AT+CPIN=\"12345678\",\"4321\"").ok());
    EXPECT_EQ(at().waitLine("+CREG:"), "+CREG: 1");
    EXPECT_EQ(cpin(), "+CPIN: READY");
    // The right PUK restores both counts: PIN 0 to 3 and PUK 9 to 10.
    EXPECT_EQ(tries(), "+EPINC: 3, 3, 10, 10");
    EXPECT_EQ(at().command("AT+CPIN=\"4321\"").final, "+CME ERROR: 3");  // nothing to enter
    // The new PIN is the PIN now.
    EXPECT_EQ(at().command("AT+CPWD=\"SC\",\"1234\",\"9999\"").final, "+CME ERROR: 16");
    EXPECT_TRUE(at().command("AT+CPWD=\"SC\",\"4321\",\"9999\"").ok());
}

TEST_F(PinSim, CorrectPinThenLockChanges) {
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    ASSERT_TRUE(at().command("AT+CPIN=\"1234\"").ok());
    EXPECT_EQ(at().command("AT+CLCK=\"SC\",2").first("+CLCK"), "+CLCK: 1");
    EXPECT_EQ(at().command("AT+CLCK=\"SC\",0,\"1111\"").final, "+CME ERROR: 16");
    // A wrong password for the lock uses up the same tries as a wrong AT+CPIN.
    EXPECT_EQ(tries(), "+EPINC: 2, 3, 10, 10");
    EXPECT_TRUE(at().command("AT+CLCK=\"SC\",0,\"1234\"").ok());
    EXPECT_EQ(at().command("AT+CLCK=\"SC\",2").first("+CLCK"), "+CLCK: 0");
    // Unlocked: a fresh power-on needs no PIN.
    ASSERT_TRUE(at().command("AT+CFUN=1,1").ok());
    ASSERT_TRUE(at().command("ATE0").ok());
    EXPECT_EQ(cpin(), "+CPIN: READY");
}

TEST_F(PinSim, PinTwoAndItsUnblocking) {
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    ASSERT_TRUE(at().command("AT+CPIN=\"1234\"").ok());
    EXPECT_EQ(at().command("AT+EPIN2?").first("+EPIN2"), "+EPIN2: \"SIM PIN2\"");
    // PIN2 has its own tries: three failures take the second count to 0 while the first stays at
    // 3, so the SIM remains usable.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at().command("AT+EPIN2=\"0000\"").final, "+CME ERROR: 16");
    EXPECT_EQ(at().command("AT+EPIN2?").first("+EPIN2"), "+EPIN2: \"SIM PUK2\"");
    EXPECT_EQ(tries(), "+EPINC: 3, 0, 10, 10");
    EXPECT_TRUE(at().command("AT+EPIN2=\"87654321\",\"2222\"").ok());
    // Unblocking also counts as verification. The state goes straight to READY, not back to SIM
    // PIN2.
    EXPECT_EQ(at().command("AT+EPIN2?").first("+EPIN2"), "+EPIN2: \"READY\"");
    // A PIN2-protected action with PIN2 verified.
    EXPECT_TRUE(at().command("AT+CACM=\"2222\"").ok());
    // The PUK through the vendor command.
    for (int i = 0; i < 3; ++i) at().command("AT+CLCK=\"SC\",1,\"0000\"");
    // Three wrong lock passwords block a SIM that was already READY, so a PIN entered earlier
    // gives no protection from the PUK state.
    EXPECT_EQ(cpin(), "+CPIN: SIM PUK");
    EXPECT_TRUE(at().command("AT+EPIN1=\"12345678\",\"1234\"").ok());
    EXPECT_EQ(cpin(), "+CPIN: READY");
}

class NoSim : public SimModemFixture {
protected:
    std::string profile() const override { return "nosim"; }
};

TEST_F(NoSim, ReportsSimNotInserted) {
    ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    EXPECT_EQ(at().command("AT+CPIN?").final, "+CME ERROR: 10");
    EXPECT_EQ(at().command("AT+ESIMS?").first("+ESIMS"), "+ESIMS: 0");
    // Message storage commands answer with +CMS codes, so a missing SIM is 310 here and 10 for
    // AT+CPIN.
    EXPECT_EQ(at().command("AT+CPMS?").final, "+CMS ERROR: 310");
    // An emergency call still goes out; an ordinary one does not.
    EXPECT_EQ(at().command("ATD0301234;").final, "+CME ERROR: 32");
}

TEST(SimProfiles, EachProfileStartsInItsState) {
    struct Row {
        const char* profile;
        const char* cpin;
        const char* creg;
    } rows[] = {
        {"ready", "+CPIN: READY", "+CREG: 0,1"},      {"puk", "+CPIN: SIM PUK", "+CREG: 0,0"},
        {"blocked", "+CME ERROR: 262", "+CREG: 0,0"}, {"roaming", "+CPIN: READY", "+CREG: 0,5"},
        {"nonetwork", "+CPIN: READY", "+CREG: 0,0"},  {"denied", "+CPIN: READY", "+CREG: 0,3"},
        {"searching", "+CPIN: READY", "+CREG: 0,2"}};
    for (auto& r : rows) {
        // A new simulator for each row keeps one profile's state out of the next. It must be
        // started before the client opens its path.
        modemsim::Simulator sim(r.profile);
        ASSERT_TRUE(sim.start()) << r.profile;
        SimModemClient c(sim.atPath());
        ASSERT_TRUE(c.command("ATE0;+CMEE=1").ok());
        // The blocked row expects an error although +CPIN is asked for, so it relies on first()
        // giving the final result when no line matches.
        EXPECT_EQ(c.command("AT+CPIN?").first("+CPIN"), r.cpin) << r.profile;
        EXPECT_EQ(c.command("AT+CREG?").first("+CREG"), r.creg) << r.profile;
    }
}

TEST(SimProfiles, SearchingBecomesHome) {
    modemsim::Simulator sim("searching");
    ASSERT_TRUE(sim.start());
    // The shorter search time is set before the radio is cycled with AT+CFUN=4 and 1, so that the
    // new search runs with it and ends after 300 ms.
    sim.modify([](modemsim::ModemState& s) { s.net.searchMs = 300; });
    SimModemClient c(sim.atPath());
    ASSERT_TRUE(c.command("ATE0;+CREG=2").ok());
    ASSERT_TRUE(c.command("AT+CFUN=4").ok());
    ASSERT_TRUE(c.command("AT+CFUN=1").ok());
    EXPECT_EQ(c.waitLine("+CREG:"), "+CREG: 2");
    // Mode 2 adds area, cell and access technology once registered. While searching, the line
    // holds the state alone.
    EXPECT_EQ(c.waitLine("+CREG:"), "+CREG: 1,\"1A2B\",\"0000C3F1\",2");
}

TEST(SimProfiles, SlowProfileDelaysEveryAnswer) {
    modemsim::Simulator sim("slow");
    ASSERT_TRUE(sim.start());
    SimModemClient c(sim.atPath());
    // The raw write lets two waits watch one answer: nothing within 300 ms, then OK. A command()
    // call would itself wait for the result.
    c.write("AT\r");
    EXPECT_EQ(c.waitLine("OK", 300), std::nullopt);
    EXPECT_EQ(c.waitLine("OK", 3000), "OK");
}

TEST(SimPower, BusyWindowAfterPowerOnAndPowerDown) {
    modemsim::Simulator sim("ready");
    ASSERT_TRUE(sim.start());
    SimModemClient c(sim.atPath());
    ASSERT_TRUE(c.command("ATE0;+CMEE=1").ok());
    // The busy window counts from power-on, so it is set first and takes effect with the restart
    // below.
    sim.modify([](modemsim::ModemState& s) { s.sim.busyMsAfterPowerOn = 400; });
    ASSERT_TRUE(c.command("AT+CFUN=1,1").ok());
    // Numeric errors are asked for again after the restart, since the next check needs code 14
    // rather than a plain ERROR.
    ASSERT_TRUE(c.command("ATE0;+CMEE=1").ok());
    EXPECT_EQ(c.command("AT+CPIN?").final, "+CME ERROR: 14");
    EXPECT_TRUE(
        simWaitUntil([&] { return c.command("AT+CPIN?").first("+CPIN") == "+CPIN: READY"; }));
    // The final power-down switches the radio off; the modem still answers and powers on.
    ASSERT_TRUE(c.command("AT+ESLP=1").ok());
    ASSERT_TRUE(c.command("AT+ESLN").ok());
    EXPECT_EQ(c.command("AT+CFUN?").first("+CFUN"), "+CFUN: 0");
    EXPECT_EQ(c.command("AT+CREG?").first("+CREG"), "+CREG: 0,0");
    EXPECT_TRUE(c.command("AT+ESLP=0").ok());
    EXPECT_TRUE(c.command("AT+CFUN=1").ok());
    // Registration takes time after the radio is switched on, so the state is polled instead of
    // read once.
    EXPECT_TRUE(simWaitUntil([&] { return c.command("AT+CREG?").first("+CREG") == "+CREG: 0,1"; }));
}

class SimFiles : public SimModemFixture {
protected:
    // The data of a +CRSM answer that ends in 90 00, else the status words.
    std::string crsm(const std::string& args) {
        std::string line = at().command("AT+CRSM=" + args).first("+CRSM");
        const std::string ok = "+CRSM: 144,0,\"";
        // An empty line fails the prefix test first, so back() is never called on it. For +CRSM:
        // 144,0,"6F60" the prefix is 14 of 19 characters, which leaves 19 - 14 - 1 = 4 digits.
        if (line.rfind(ok, 0) != 0 || line.back() != '"') return line;
        return line.substr(ok.size(), line.size() - ok.size() - 1);
    }
};

TEST_F(SimFiles, TransparentFilesBeyondOneChunkAreReadByOffset) {
    // The preferred networks with access technology: 60 entries of 5 octets.
    std::string info = crsm("192,28512");
    // Stops here on a short answer, because the substr calls below would throw or compare too
    // little.
    ASSERT_GE(info.size(), 30u) << info;
    // 012C is 300, the file size in octets: 60 entries of 5.
    EXPECT_EQ(info.substr(4, 4), "012C");
    EXPECT_EQ(info.substr(8, 4), "6F60");
    EXPECT_EQ(info.substr(26, 4), "0000") << "transparent";
    // The offset is the third argument times 256 plus the fourth, and a length of 0 means 256. The
    // two reads thus cover octets 0 to 255 and 256 to 299, giving 600 hexadecimal digits.
    std::string whole = crsm("176,28512,0,0,0") + crsm("176,28512,1,0,44");
    ASSERT_EQ(whole.size(), 600u) << whole;
    EXPECT_EQ(whole.substr(0, 24), "00F120808000F1108080FFFF");
    EXPECT_EQ(whole.substr(590), "FFFFFF0000");
    // Octet 250 begins at digit 500, as each octet takes two digits.
    EXPECT_EQ(crsm("176,28512,0,250,10"), whole.substr(500, 20));
    // 1 * 256 + 43 = 299 is the last octet, the highest offset that can be read.
    EXPECT_EQ(crsm("176,28512,1,43,1"), whole.substr(598, 2));
    struct Row {
        const char* args;
        const char* answer;
    } wrong[] = {
        {"176,28512,1,44,1", "+CRSM: 107,0"},  // the offset is the end of the file
        {"176,28512,2,0,1", "+CRSM: 107,0"},
        {"176,28512,1,0,45", "+CRSM: 103,0"},  // one octet past the end
        {"176,28512,0,0,0", nullptr},          // 256 octets fit
        {"176,28512,1,40,0", "+CRSM: 103,0"},  // 256 do not
        {"176,28512,0,0,256", "+CRSM: 103,0"},
        {"178,28512,1,0,5", "+CRSM: 148,8"},  // not a record file
    };
    for (const Row& r : wrong) {
        // A null answer marks the row that must succeed: 256 octets come back as 512 digits.
        if (r.answer)
            EXPECT_EQ(crsm(r.args), r.answer) << r.args;
        else
            EXPECT_EQ(crsm(r.args).size(), 512u) << r.args;
    }
    // The icon: its image record names the instance file and its length.
    EXPECT_EQ(crsm("178,20256,1,4,10"),
              "0118182"
              "14F0100000156");
    // The record's last four digits, 0156, give 342 octets, read as 256 + 86. Its 4F01 is file
    // 20225.
    std::string icon = crsm("176,20225,0,0,0") + crsm("176,20225,1,0,86");
    ASSERT_EQ(icon.size(), 2u * 342);
    // 0126 is 294: 6 octets of header plus 24 * 24 / 2 = 288 of pixels. The 48 octets left hold 16
    // colours of 3 octets.
    EXPECT_EQ(icon.substr(0, 12), "181804100126");  // 24 x 24, 4 bits, 16 colours at 294
    EXPECT_EQ(icon.substr(2 * 294, 6), "00FF00");   // the first colour of the table
}
