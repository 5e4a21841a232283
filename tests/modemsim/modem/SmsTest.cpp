// SMS storages and the prompt exchanges, listing, the combined numbering of SIM and device
// records, and delivery of new messages as the network sends them.
#include "SimModemFixture.h"
#include "SimPdu.h"

namespace {
// SMS-SUBMIT of "hellohello" to +46708251358 (23 octets after the empty centre address).
const char* kSubmit = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
// SMS-DELIVER of "hellohello" as written back to storage.
const char* kDeliver = "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37";
}  // namespace

class Sms : public SimModemFixture {
protected:
    void SetUp() override {
        SimModemFixture::SetUp();
        ASSERT_TRUE(at().command("AT+CMEE=1;+CMGF=0").ok());
    }
    // AT+CMGW with its prompt; answers the new index or -1.
    int write(const std::string& pdu, int length, int stat) {
        auto a = at().command("AT+CMGW=" + std::to_string(length) + "," + std::to_string(stat),
                              3000, true);
        if (!a.prompt) return -1;
        auto b = at().sendPdu(pdu);
        if (!b.ok() || b.lines.empty()) return -1;
        return std::atoi(b.first("+CMGW: ").c_str() + 7);
    }
};

TEST_F(Sms, WriteWithThePromptAndReadBack) {
    at().write("AT+CMGW=28,1\r");
    // The prompt exactly as a modem sends it: CR LF, '>', blank, nothing after.
    EXPECT_EQ(at().readRaw(2000, "> "), "\r\n> ");
    auto a = at().sendPdu(kDeliver);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.lines, std::vector<std::string>{"+CMGW: 1"});
    auto r = at().command("AT+CMGR=1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.lines, (std::vector<std::string>{"+CMGR: 1,,28", kDeliver}));
    // On the wire the PDU follows its header directly.
    at().write("AT+CMGR=1\r");
    EXPECT_EQ(at().readRaw(2000, "OK\r\n"),
              std::string("\r\n+CMGR: 1,,28\r\n") + kDeliver + "\r\n\r\nOK\r\n");
    // Lower-case input is stored as octets; the answer's case is a switch.
    sim().control("switch lowerhex 1");
    r = at().command("AT+CMGR=1");
    EXPECT_EQ(
        r.lines[1],
        std::string("07917283010010f5040bc87238880900f10000993092516195800ae8329bfd4697d9ec37"));
}

TEST_F(Sms, PromptExchangeErrors) {
    // ESC aborts: OK, nothing stored.
    ASSERT_TRUE(at().command("AT+CMGW=23", 3000, true).prompt);
    EXPECT_TRUE(at().sendPdu(kSubmit, true).ok());
    EXPECT_EQ(at().command("AT+CPMS?").first("+CPMS"),
              "+CPMS: \"SM\",0,25,\"SM\",0,25,\"SM\",0,25");
    // A length that does not match the PDU, a PDU that is no hex, a length out of range.
    ASSERT_TRUE(at().command("AT+CMGW=22", 3000, true).prompt);
    EXPECT_EQ(at().sendPdu(kSubmit).final, "+CMS ERROR: 304");
    ASSERT_TRUE(at().command("AT+CMGS=3", 3000, true).prompt);
    EXPECT_EQ(at().sendPdu("00XYZ1").final, "+CMS ERROR: 304");
    EXPECT_EQ(at().command("AT+CMGS=0").final, "+CMS ERROR: 304");
    // Commands typed after the failures are answered normally.
    EXPECT_TRUE(at().command("AT").ok());
}

TEST_F(Sms, SendGivesMessageReferencesAndNeedsTheNetwork) {
    for (int mr = 0; mr < 2; ++mr) {
        ASSERT_TRUE(at().command("AT+CMGS=23", 3000, true).prompt);
        auto a = at().sendPdu(kSubmit);
        EXPECT_TRUE(a.ok());
        EXPECT_EQ(a.lines, std::vector<std::string>{"+CMGS: " + std::to_string(mr)});
    }
    auto st = sim().state();
    ASSERT_EQ(st.sms.sent.size(), 2u);
    EXPECT_EQ(st.sms.sent[0].destination, "+46708251358");
    EXPECT_EQ(st.sms.sent[0].textUtf8, "hellohello");
    // A deliver PDU cannot be sent; nor can anything without registration.
    ASSERT_TRUE(at().command("AT+CMGS=28", 3000, true).prompt);
    EXPECT_EQ(at().sendPdu(kDeliver).final, "+CMS ERROR: 304");
    sim().setRegistration(0);
    ASSERT_TRUE(at().command("AT+CMGS=23", 3000, true).prompt);
    EXPECT_EQ(at().sendPdu(kSubmit).final, "+CMS ERROR: 331");
}

TEST_F(Sms, StatusReportAfterASendThatAsksForOne) {
    ASSERT_TRUE(at().command("AT+CNMI=2,1,0,1,0").ok());
    // The same submit with the status-report request bit (first octet 31).
    std::string pdu = "0031000B916407281553F80000AA0AE8329BFD4697D9EC37";
    ASSERT_TRUE(at().command("AT+CMGS=23", 3000, true).prompt);
    ASSERT_TRUE(at().sendPdu(pdu).ok());
    auto cds = at().waitLine("+CDS:");
    ASSERT_TRUE(cds);
    auto body = at().readLine();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->substr(body->find("06"), 4), "0600");  // report for reference 0
    EXPECT_EQ(*cds, "+CDS: " + std::to_string(body->size() / 2 - 1 -
                                              (std::stoi(body->substr(0, 2), nullptr, 16))));
}

TEST_F(Sms, ListOfAFilledStorage) {
    ASSERT_EQ(write(kSubmit, 23, 2), 1);
    ASSERT_EQ(write(kSubmit, 23, 3), 2);
    ASSERT_TRUE(at().command("AT+CNMI=2,1,0,0,0").ok());
    ASSERT_EQ(sim().control("sms +15550111 first"), "OK");
    EXPECT_EQ(at().waitLine("+CMTI:"), "+CMTI: \"SM\",3");
    ASSERT_EQ(sim().control("sms -ucs2 +15550112 \xD0\x9F\xD1\x80\xD0\xB8"), "OK");
    EXPECT_EQ(at().waitLine("+CMTI:"), "+CMTI: \"SM\",4");
    ASSERT_TRUE(at().command("AT+CMGD=2").ok());

    auto all = at().command("AT+CMGL=4");
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all.lines.size(), 6u);
    EXPECT_EQ(all.lines[0], "+CMGL: 1,2,,23");
    EXPECT_EQ(all.lines[1], kSubmit);
    EXPECT_EQ(all.lines[2].substr(0, 12), "+CMGL: 3,0,,");
    EXPECT_EQ(all.lines[4].substr(0, 12), "+CMGL: 4,0,,");
    auto info = modemsim::parseSmsPdu(all.lines[5], std::atoi(all.lines[4].c_str() + 12), nullptr);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, u"\u041F\u0440\u0438");
    EXPECT_EQ(info->address, "+15550112");
    // Listed unread messages are read afterwards.
    EXPECT_TRUE(at().command("AT+CMGL=0").lines.empty());
    EXPECT_EQ(at().command("AT+CMGL=1").lines.size(), 4u);
    // Deleting everything read and sent leaves the unsent one.
    ASSERT_TRUE(at().command("AT+CMGD=0,2").ok());
    EXPECT_EQ(at().command("AT+CMGL=4").lines.size(), 2u);
    EXPECT_EQ(at().command("AT+CMGR=3").final, "+CMS ERROR: 321");
}

TEST_F(Sms, CombinedNumberingOfSimAndDevice) {
    ASSERT_TRUE(at().command("AT+CPMS=\"MT\",\"MT\",\"MT\"").ok());
    for (int i = 1; i <= 25; ++i) ASSERT_EQ(write(kSubmit, 23, 2), i);
    // The SIM is full: the next record is the device's first, numbered after the SIM's.
    EXPECT_EQ(write(kSubmit, 23, 3), 26);
    EXPECT_EQ(at().command("AT+CPMS?").first("+CPMS"),
              "+CPMS: \"MT\",26,75,\"MT\",26,75,\"MT\",26,75");
    EXPECT_TRUE(at().command("AT+CMGR=26").ok());
    ASSERT_TRUE(at().command("AT+CPMS=\"ME\",\"ME\",\"ME\"").ok());
    EXPECT_EQ(at().command("AT+CMGR=26").first("+CMGR"), "+CMGR: 3,,23");
    EXPECT_EQ(at().command("AT+CMGR=1").final, "+CMS ERROR: 321");
    EXPECT_EQ(at().command("AT+EQSI=\"ME\"").first("+EQSI"), "+EQSI: ME,26,75,1");
    EXPECT_EQ(at().command("AT+EQSI=\"MT\"").first("+EQSI"), "+EQSI: MT,1,75,26");
    // New messages to the device are announced with that numbering.
    ASSERT_TRUE(at().command("AT+CNMI=2,1").ok());
    ASSERT_EQ(sim().control("sms +15550111 to the device"), "OK");
    EXPECT_EQ(at().waitLine("+CMTI:"), "+CMTI: \"ME\",27");
    // Writing to the full SIM alone is refused.
    ASSERT_TRUE(at().command("AT+CPMS=\"SM\",\"SM\"").ok());
    EXPECT_EQ(write(kSubmit, 23, 2), -1);
}

TEST_F(Sms, DeviceRecordsByTheirOwnNumbersWhenSwitched) {
    sim().control("switch combined 0");
    ASSERT_TRUE(at().command("AT+CPMS=\"ME\",\"ME\",\"ME\"").ok());
    EXPECT_EQ(write(kSubmit, 23, 2), 1);
    EXPECT_EQ(at().command("AT+EQSI=\"ME\"").first("+EQSI"), "+EQSI: ME,1,50,1");
}

TEST_F(Sms, NewMessagesRoutedDirectlyAndInParts) {
    ASSERT_TRUE(at().command("AT+CNMI=2,2,0,0,0").ok());
    ASSERT_EQ(sim().control("sms +15550111 direct"), "OK");
    auto head = at().waitLine("+CMT:");
    ASSERT_TRUE(head);
    auto pdu = at().readLine();
    ASSERT_TRUE(pdu);
    auto info = modemsim::parseSmsPdu(*pdu, std::atoi(head->c_str() + 7), nullptr);
    ASSERT_TRUE(info) << *head;
    EXPECT_EQ(info->text, u"direct");
    EXPECT_EQ(*head,
              "+CMT: ," + std::to_string(pdu->size() / 2 - 8));  // centre address of 8 octets
    EXPECT_EQ(sim().state().sms.sm[0], std::nullopt);            // not stored

    ASSERT_TRUE(at().command("AT+CNMI=2,1,0,0,0").ok());
    std::string text(200, 'z');
    ASSERT_EQ(sim().control("sms +15550111 " + text), "OK");
    EXPECT_EQ(at().waitLine("+CMTI:"), "+CMTI: \"SM\",1");
    EXPECT_EQ(at().waitLine("+CMTI:"), "+CMTI: \"SM\",2");
    auto p2 = at().command("AT+CMGR=2");
    ASSERT_TRUE(p2.ok());
    auto part = modemsim::parseSmsPdu(p2.lines[1], std::atoi(p2.lines[0].c_str() + 10), nullptr);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->concatTotal, 2);
    EXPECT_EQ(part->concatSeq, 2);
    EXPECT_EQ(part->text.size(), 47u);
    // Nothing is delivered without registration.
    sim().setRegistration(0);
    EXPECT_EQ(sim().control("sms +15550111 lost"), "ERROR not registered");
}

TEST_F(Sms, CellBroadcastPagesAndEtws) {
    ASSERT_TRUE(at().command("AT+CSCB=0,\"50,4370-4380\",\"\"").ok());
    ASSERT_TRUE(at().command("AT+CNMI=2,1,2,0,0").ok());
    ASSERT_EQ(sim().control("cbm -id 50 Area 51 news"), "OK");
    EXPECT_EQ(at().waitLine("+CBM:"), "+CBM: 88");
    auto page = at().readLine();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 176u);
    EXPECT_EQ(page->substr(4, 4), "0032");
    EXPECT_EQ(sim().control("cbm -id 51 filtered"), "ERROR message identifier not accepted");
    ASSERT_TRUE(at().command("AT+ETWS=1").ok());
    ASSERT_EQ(sim().control("etws 0 4352 1 00101 abcd"), "OK");
    EXPECT_EQ(at().waitLine("+ETWS:"), "+ETWS: 0,4352,1,\"00101\",\"abcd\"");
}
