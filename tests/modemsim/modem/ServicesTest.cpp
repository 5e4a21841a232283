// USSD sessions, supplementary services by command and by control string, and the SIM
// Toolkit exchange checked against its script.
#include "SimModemFixture.h"
#include "SimStk.h"

class Services : public SimModemFixture {
protected:
    void SetUp() override {
        SimModemFixture::SetUp();
        ASSERT_TRUE(at().command("AT+CMEE=1").ok());
    }
    std::string ss(const std::string& s) {
        auto a = at().command("AT+ECUSD=1,1,\"" + s + "\"");
        std::string out;
        for (auto& l : a.lines) out += l + "|";
        return out + a.final;
    }
};

TEST_F(Services, UssdSessions) {
    ASSERT_TRUE(at().command("AT+CUSD=1,\"*100#\",15").ok());
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 0,\"Your balance is 12.34\",15");
    // A session that asks for more.
    ASSERT_TRUE(at().command("AT+CUSD=1,\"*101#\",15").ok());
    // The text keeps its line feed (this client reads it as two lines).
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 1,\"1 Balance");
    EXPECT_EQ(at().readLine(), "2 Offers\",15");
    ASSERT_TRUE(at().command("AT+CUSD=1,\"2\",15").ok());
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 0,\"No offers today\",15");
    // A service the network does not know.
    ASSERT_TRUE(at().command("AT+CUSD=1,\"*999#\",15").ok());
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 4");
    // In UCS2 the text comes as hexadecimal; a UCS-2 request is read as such.
    ASSERT_TRUE(at().command("AT+CSCS=\"UCS2\"").ok());
    ASSERT_TRUE(at().command("AT+CUSD=1,\"002A0031003000300023\",72").ok());
    auto l = at().waitLine("+CUSD:");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->substr(0, 22), "+CUSD: 0,\"0059006F0075");
    EXPECT_EQ(sim().state().ss.ussdSent.back(), "*100#");
    // Cancel, and the vendor command for a USSD string.
    EXPECT_TRUE(at().command("AT+CUSD=2").ok());
    ASSERT_TRUE(at().command("AT+CSCS=\"IRA\"").ok());
    EXPECT_EQ(ss("*100#"), "OK");
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 0,\"Your balance is 12.34\",15");
    // Network-initiated.
    ASSERT_EQ(sim().control("ussd 1 Reply please"), "OK");
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 1,\"Reply please\",15");
    sim().setRegistration(0);
    EXPECT_EQ(at().command("AT+CUSD=1,\"*100#\",15").final, "+CME ERROR: 30");
}

TEST_F(Services, ControlStringsForWaitingBarringForwardingAndClir) {
    EXPECT_EQ(ss("*#43#"), "+CCWA: 1,1|OK");
    EXPECT_EQ(ss("#43#"), "OK");
    EXPECT_EQ(ss("*#43*1#"), "+CCWA: 0,1|OK");
    EXPECT_EQ(ss("*43*11#"), "OK");  // basic service code 11: telephony
    EXPECT_EQ(ss("*#43#"), "+CCWA: 1,1|OK");
    // Barring with the network password.
    EXPECT_EQ(ss("*#33#"), "+CLCK: 0|OK");
    EXPECT_EQ(ss("*33*1111*1#"), "+CME ERROR: 16");
    EXPECT_EQ(ss("*33*0000*1#"), "OK");
    EXPECT_EQ(ss("*#33*0000*1#"), "+CLCK: 1,1|OK");
    EXPECT_EQ(at().command("AT+CLCK=\"AO\",2").first("+CLCK"), "+CLCK: 1,1");
    EXPECT_EQ(ss("#330*0000#"), "OK");  // all barring off
    EXPECT_EQ(ss("*#33#"), "+CLCK: 0|OK");
    // Forwarding: register, query, erase; the no-reply time is kept.
    EXPECT_EQ(ss("**61*+15551234*11*20#"), "OK");
    EXPECT_EQ(ss("*#61#"), "+CCFC: 1,1,\"15551234\",145,\"\",128,20|OK");
    EXPECT_EQ(at().command("AT+CCFC=2,2").first("+CCFC"),
              "+CCFC: 1,1,\"15551234\",145,\"\",128,20");
    EXPECT_EQ(ss("##61#"), "OK");
    EXPECT_EQ(ss("*#61#"), "+CCFC: 0,7|OK");
    EXPECT_TRUE(at().command("AT+CCFC=0,3,\"5550000\",129").ok());
    EXPECT_EQ(at().command("AT+CCFC=0,2").first("+CCFC"), "+CCFC: 1,1,\"5550000\",129");
    EXPECT_EQ(at().command("AT+CCFC=9,2").final, "+CME ERROR: 3");
    // Caller identity and the password change.
    EXPECT_EQ(ss("*#31#"), "+CLIR: 0,4|OK");
    EXPECT_EQ(ss("**03*330*0000*4827*4827#"), "OK");
    EXPECT_EQ(at().command("AT+CLCK=\"AI\",1,\"4827\"").final, "OK");
    EXPECT_EQ(at().command("AT+CCWA=1,2,1").first("+CCWA"), "+CCWA: 1,1");
}

TEST_F(Services, AdviceOfChargeNeedsPinTwo) {
    EXPECT_EQ(at().command("AT+CACM?").first("+CACM"), "+CACM: \"000000\"");
    EXPECT_EQ(at().command("AT+CAMM=\"0001F4\"").final, "+CME ERROR: 17");
    EXPECT_EQ(at().command("AT+CAMM=\"0001F4\",\"0000\"").final, "+CME ERROR: 16");
    EXPECT_TRUE(at().command("AT+CAMM=\"0001F4\",\"5678\"").ok());
    EXPECT_EQ(at().command("AT+CAMM?").first("+CAMM"), "+CAMM: \"0001F4\"");
    EXPECT_TRUE(at().command("AT+CPUC=\"GBP\",\"0.20\",\"5678\"").ok());
    EXPECT_EQ(at().command("AT+CPUC?").first("+CPUC"), "+CPUC: \"GBP\",\"0.20\"");
}

TEST_F(Services, SimToolkitScript) {
    // The default script opens with the SIM's menu.
    ASSERT_EQ(sim().control("stk menu"), "OK");
    auto pci = at().waitLine("+STKPCI:");
    ASSERT_TRUE(pci);
    std::string menu = modemsim::stkSetUpMenu("Simnet", {"Balance", "News"});
    EXPECT_EQ(*pci, "+STKPCI: 0,\"" + menu + "\"");
    // A response for another command is refused and noted.
    EXPECT_EQ(at().command("AT+STKTR=\"810301210082028281830100\"").final, "+CME ERROR: 3");
    EXPECT_TRUE(at().command("AT+STKTR=\"810301250082028281830100\"").ok());
    // Menu selection of item 2: the next proactive command follows.
    EXPECT_TRUE(at().command("AT+STKENV=\"D30782020181900102\"").ok());
    pci = at().waitLine("+STKPCI:");
    ASSERT_TRUE(pci);
    EXPECT_EQ(*pci, "+STKPCI: 0,\"" + modemsim::stkDisplayText("Hello from the SIM") + "\"");
    EXPECT_TRUE(at().command("AT+STKTR=\"810301218082028281830100\"").ok());
    EXPECT_EQ(at().waitLine("+STKPCI:"), "+STKPCI: 2");
    auto st = sim().state().stk;
    EXPECT_EQ(st.mismatches.size(), 1u);
    EXPECT_EQ(st.envelopes.size(), 1u);
    EXPECT_EQ(st.responses.size(), 3u);
    // Decisions on commands the modem runs itself are recorded.
    EXPECT_TRUE(at().command("AT+STKCALL=1").ok());
    EXPECT_EQ(sim().state().stk.decisions["+STKCALL"], 1);
}

TEST_F(Services, ScriptsBuiltOverTheControlLines) {
    EXPECT_EQ(sim().control("ussdscript *123# 0 Done"), "OK");
    ASSERT_TRUE(at().command("AT+CUSD=1,\"*123#\",15").ok());
    EXPECT_EQ(at().waitLine("+CUSD:"), "+CUSD: 0,\"Done\",15");

    std::string text = modemsim::stkDisplayText("Hi");
    ASSERT_EQ(sim().control("stk clear"), "OK");
    ASSERT_EQ(sim().control("stk add proactive " + text), "OK");
    ASSERT_EQ(sim().control("stk add response 0"), "OK");
    ASSERT_EQ(sim().control("stk add end"), "OK");
    EXPECT_EQ(sim().control("stk add nonsense"), "ERROR unknown step");
    ASSERT_EQ(sim().control("stk run"), "OK");
    EXPECT_EQ(at().waitLine("+STKPCI:"), "+STKPCI: 0,\"" + text + "\"");
    // A terminal response with another general result is taken but noted.
    EXPECT_TRUE(at().command("AT+STKTR=\"810301218082028281830110\"").ok());
    EXPECT_EQ(at().waitLine("+STKPCI:"), "+STKPCI: 2");
    EXPECT_EQ(sim().control("stk mismatches"), "general result 16 instead of 0\nOK");

    EXPECT_EQ(sim().control("smsfail 38"), "OK");
    ASSERT_TRUE(at().command("AT+CMGS=23", 3000, true).prompt);
    EXPECT_EQ(at().sendPdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37").final,
              "+CMS ERROR: 38");
}
