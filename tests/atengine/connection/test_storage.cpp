// SMS storage, SMS records, phonebook storage and the character set on the simulated modem.
#include "ConnectionFixture.h"
#include "TextConv.h"

using modemsim::FaultKind;

namespace {

// Joins the numbers with commas so that a row can compare a whole vector as one text: {1, 25, 1}
// becomes "1,25,1". The comma is written before a number once the text holds something, so there
// is none at either end and an empty vector gives an empty text.
std::string Ints(const std::vector<int>& v) {
    std::string s;
    for (int i : v) {
        if (!s.empty()) s += ',';
        s += std::to_string(i);
    }
    return s;
}

// A stored SMS-DELIVER: no service centre, from +1555, text "hi" in 7-bit.
const char kPdu[] = "00040481555500004220101210000002E834";
// Counts the octets after the service centre field. kPdu has 36 hexadecimal digits, or 18 octets,
// and the leading 00 is only the length octet of an absent service centre, so 17 remain. Change
// the two constants together.
const int kTpduLength = 17;

// The rows share one connection and one simulated modem and build on each other: the selected
// memory, the stored message and the time-out of one row decide which commands a later row
// expects, so moving a row can break others. An empty command list means nothing is sent, either
// because the selection is cached or because the argument is refused first, as with the quote in
// the last row.
TEST_F(ConnTest, SmsStorage) {
    RunRows(sim, c,
            {
                {"select",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SelectSmsStorage("SM", ""); },
                 {"AT+CPMS=\"SM\",\"SM\""},
                 0,
                 ""},
                {"select again: cached",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SelectSmsStorage("SM", ""); },
                 {},
                 0,
                 ""},
                {"receive memory keeps the read memory",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SelectSmsStorage("", "ME"); },
                 {"AT+CPMS=\"SM\",\"SM\",\"ME\""},
                 0,
                 ""},
                {"then refused selection empties the cache",
                 [](Sim& s) { CmeError(s, "AT+CPMS", 302); },
                 [](Connection& c, std::string& got) {
                     // "SM" was selected before this row. The refusal makes the connection forget
                     // that, which is why the next row, asking for "SM" again, has to send the
                     // command instead of finding it cached.
                     int rc = c.SelectSmsStorage("ME", "");
                     got = N(c.m_cur_memtype);
                     return rc;
                 },
                 {"AT+CPMS=\"ME\",\"ME\""},
                 302,
                 ""},
                {"then so the next one is sent",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SelectSmsStorage("SM", ""); },
                 {"AT+CPMS=\"SM\",\"SM\""},
                 0,
                 ""},
                {"then group 3",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Group 3 is the receive memory. The third row set it to "ME", and the
                     // selections sent since then name only the first two memories.
                     CString m;
                     int rc = c.GetSmsStorage(3, m);
                     got = N(m);
                     return rc;
                 },
                 {"AT+CPMS?"},
                 0,
                 "ME"},
                {"usage",
                 [](Sim& s) {
                     // Puts the message straight into the modem's state, so no write command
                     // appears among those expected. The record stays there for the counting rows
                     // below.
                     s.Edit([](modemsim::ModemState& m) {
                         m.sms.sm[0] = modemsim::SmsRecord{1, kPdu, kTpduLength};
                     });
                 },
                 [](Connection& c, std::string& got) {
                     // "SM" is already selected, yet the command is expected again: the counts
                     // come from its answer, so the cached selection is not enough. Starting at -1
                     // makes a value that was not filled in show up in the result.
                     int total = -1, used = -1;
                     int rc = c.GetSmsStorageUsage("SM", &total, &used);
                     got = std::to_string(total) + "/" + std::to_string(used);
                     return rc;
                 },
                 {"AT+CPMS=\"SM\",\"SM\""},
                 0,
                 "25/1"},
                {"then count",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::vector<int> v;
                     int rc = c.CountSms("SM", v);
                     got = Ints(v);
                     return rc;
                 },
                 {"AT+EQSI=\"SM\""},
                 0,
                 "1,25,1"},
                {"then count without the vendor query",
                 [](Sim& s) { s.Fault(FaultKind::Error, "AT+EQSI"); },
                 [](Connection& c, std::string& got) {
                     // With the vendor query refused, CountSms falls back to AT+CPMS. The result
                     // has to keep the same three values in the same order as in the row above, so
                     // a caller need not know which command answered.
                     std::vector<int> v;
                     int rc = c.CountSms("SM", v);
                     got = Ints(v);
                     return rc;
                 },
                 {"AT+EQSI=\"SM\"", "AT+CPMS=\"SM\",\"SM\""},
                 0,
                 "1,25,1"},
                {"count: malformed answer",
                 [](Sim& s) { Malformed(s, "AT+EQSI", "+EQSI: \"SM\",1,x,3"); },
                 [](Connection& c, std::string& got) {
                     // An x where a number belongs leads to the same fallback as an ERROR, and the
                     // call still succeeds. The values are not copied to got, so this row checks
                     // only the commands and the return code.
                     std::vector<int> v;
                     return c.CountSms("SM", v);
                 },
                 {"AT+EQSI=\"SM\"", "AT+CPMS=\"SM\",\"SM\""},
                 0,
                 ""},
                {"service centre",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CString a;
                     int rc = c.GetSmsc(a);
                     got = N(a);
                     return rc;
                 },
                 {"AT+CSCA?"},
                 0,
                 "+15550000000"},
                {"service centre: time-out",
                 [](Sim& s) { Silent(s, "AT+CSCA?"); },
                 [](Connection& c, std::string& got) {
                     // The next row depends on this time-out: without it, no AT+CMEE? would come
                     // before its AT+CNMI.
                     CString a;
                     return c.GetSmsc(a);
                 },
                 {"AT+CSCA?"},
                 AT_RC_TIMEOUT,
                 ""},
                {"indication",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetSmsIndication(2, 1, 2, 1, 0); },
                 {"AT+CMEE?", "AT+CNMI=2,1,2,1,0"},  // the probe after the time-out above
                 0,
                 ""},
                {"storage name with a quote is refused",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SelectSmsStorage("S\"M", ""); },
                 {},
                 AT_RC_ERROR,
                 ""},
            });
}

TEST_F(ConnTest, SmsRecords) {
    ASSERT_EQ(c.SetSmsFormat(0), 0);
    ASSERT_EQ(c.SelectSmsStorage("SM", ""), 0);
    ATRESULT w;
    ASSERT_EQ(c.WriteSmsPdu(kTpduLength, 1, kPdu, &w), 0);
    // Column 0 of an answer row is the prefix, so the index the modem chose is in column 1. The
    // read and the delete below use this index rather than a fixed one.
    int index = w.GetInt(0, 1);
    ASSERT_GE(index, 1);

    ATRESULT r;
    sim.Mark();
    ASSERT_EQ(c.ReadSms(index, &r), 0);
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT+CMGR=" + std::to_string(index)});
    ASSERT_TRUE(r.HasPrefix("+CMGR"));
    std::string pdu;
    // The columns are prefix, status, name and length, followed by the PDU line that came after
    // the header, hence column 4.
    ASSERT_TRUE(r.GetStdString(pdu, 0, 4));
    EXPECT_EQ(pdu, kPdu);

    ATRESULT d;
    ASSERT_EQ(c.DeleteSms(index, &d), 0);
    ATRESULT gone;
    EXPECT_NE(c.ReadSms(index, &gone), 0);

    // A failed send keeps its +CMS ERROR number for the caller.
    sim.Edit([](modemsim::ModemState& m) { m.sms.failSendWith = 304; });
    ATRESULT s;
    sim.Mark();
    // The length again leaves out the service centre octet: 32 digits are 16 octets, less the
    // leading 00.
    EXPECT_EQ(c.SendSmsPdu(15, "0001000B915155550000F0000002E834", &s), 304);
    sim.Edit([](modemsim::ModemState& m) { m.sms.failSendWith = 0; });
    ATRESULT ok;
    EXPECT_EQ(c.SendSmsPdu(15, "0001000B915155550000F0000002E834", &ok), 0);
    EXPECT_TRUE(ok.HasPrefix("+CMGS"));

    // Only hexadecimal text goes after the prompt.
    sim.Mark();
    ATRESULT bad;
    // At the prompt, 0x1A ends the message, and the modem would take what follows as a new command
    // line. The literal is split because a hexadecimal escape takes in all the hexadecimal digits
    // after it: in one piece, the A of AT would become part of the escape.
    EXPECT_EQ(c.SendSmsPdu(15,
                           "0001\x1a"
                           "AT+CFUN=0",
                           &bad),
              AT_RC_ERROR);
    // The text is checked before anything goes out. Not even AT+CMGS is sent, so the modem is not
    // left waiting at its prompt.
    EXPECT_TRUE(sim.Sent().empty());
}

TEST_F(ConnTest, Phonebook) {
    sim.Edit([](modemsim::ModemState& m) {
        // The list needs its places before entries[0] can be assigned. That element is phonebook
        // index 1, which the call list row reads back with AT+CPBR=1.
        auto& ld = m.pb.books["LD"];
        ld.entries.resize(10);
        ld.entries[0] = modemsim::PbEntry{"5551234", 129, u"Alice", "24/01/01,12:00:00"};
    });
    RunRows(sim, c,
            {
                {"then count",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The result holds total places, used places, longest number and longest
                     // name. AT+CPBR=? supplies the two lengths and AT+CPBS? the used count, which
                     // is still 0 because the write comes in a later row.
                     int info[4] = {-1, -1, -1, -1};
                     int rc = c.CountPbk("SM", info, 255);
                     got = Ints({info[0], info[1], info[2], info[3]});
                     return rc;
                 },
                 {"AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBS?"},
                 0,
                 "250,0,40,14"},
                {"storages",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::vector<CString> v;
                     int rc = c.ListPbStorages(v);
                     for (auto& m : v) got += N(m) + " ";
                     return rc;
                 },
                 {"AT+CPBS=?"},
                 0,
                 "SM ME FD ON EN MC RC LD "},
                {"write",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // With index -1 the text already starts with the index and goes out unchanged
                     // after AT+CPBW=.
                     ATRESULT r;
                     return c.WritePbEntry(-1, std::string("1,\"5550001\",129,\"Bob\""), &r);
                 },
                 {"AT+CPBW=1,\"5550001\",129,\"Bob\""},
                 0,
                 ""},
                {"then read",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     ATRESULT r;
                     int rc = c.ReadPbEntry(1, &r);
                     std::string num, name;
                     r.GetStdString(num, 0, 2);
                     r.GetStdString(name, 0, 4);
                     got = num + " " + name;
                     return rc;
                 },
                 {"AT+CPBR=1"},
                 0,
                 "5550001 Bob"},
                {"erase",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // An index without any text gives AT+CPBW=1, the form that clears the place
                     // written above.
                     ATRESULT r;
                     return c.WritePbEntry(1, std::string(), &r);
                 },
                 {"AT+CPBW=1"},
                 0,
                 ""},
                {"a line break in the parameter text is refused",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     ATRESULT r;
                     return c.WritePbEntry(-1, CString("1,\"1\",129,\"A\"\r\nAT+CFUN=0"), &r);
                 },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"call list rows keep their names",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // ReadPbEntry takes no storage name and reads from the selected storage, so
                     // "LD" has to be selected first. If that fails, its code is returned and no
                     // entry is read.
                     if (int rc = c.SelectPbStorage("LD")) return rc;
                     ATRESULT r;
                     int rc = c.ReadPbEntry(1, &r);
                     std::string num, name, time;
                     r.GetStdString(num, 0, 2);
                     r.GetStdString(name, 0, 4);
                     r.GetStdString(time, 0, 5);
                     got = num + " " + name + " " + time;
                     return rc;
                 },
                 {"AT+CPBS=\"LD\"", "AT+CPBR=1"},
                 0,
                 "5551234 Alice 24/01/01,12:00:00"},
                {"count: refused storage",
                 [](Sim& s) { CmeError(s, "AT+CPBS=", 3); },
                 [](Connection& c, std::string& got) {
                     // A refused selection ends the count, so neither AT+CPBR=? nor AT+CPBS?
                     // follows. The "LD" selected by the row above is forgotten too.
                     int info[4] = {};
                     int rc = c.CountPbk("ME", info, 255);
                     got = N(c.m_cur_pbmemtype);
                     return rc;
                 },
                 {"AT+CPBS=\"ME\""},
                 3,
                 ""},
            });
}

TEST_F(ConnTest, PhonebookCountsAreBounded) {
    // An answer that would size the items' reads beyond any storage is refused.
    Malformed(sim, "AT+CPBR=?", "+CPBR: (1-99999999),40,14");
    int info[4] = {};
    EXPECT_EQ(c.CountPbk("SM", info, 255), AT_RC_ERROR);

    // Lengths below 10 are raised to 10.
    Malformed(sim, "AT+CPBR=?", "+CPBR: (1-250),6,8");
    ASSERT_EQ(c.CountPbk("SM", info, 255), 0);
    EXPECT_EQ(info[0], 250);
    EXPECT_EQ(info[2], 10);
    EXPECT_EQ(info[3], 10);
}

TEST_F(ConnTest, CharacterSet) {
    RunRows(
        sim, c,
        {
            {"set",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetCharset("IRA"); },
             {"AT+CSCS=\"IRA\""},
             0,
             ""},
            {"cached",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetCharset("IRA"); },
             {},
             0,
             ""},
            {"empty name",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetCharset(""); },
             {},
             AT_RC_ERROR,
             ""},
            {"probe",
             nullptr,
             [](Connection& c, std::string& got) {
                 // The probe selects the 0x81 form, notes in m_b0x81CharSet that it was accepted
                 // and then selects the earlier set again, so the current set is still IRA
                 // afterwards.
                 int rc = c.ProbeUcs2x81();
                 got = std::string(c.m_b0x81CharSet ? "0x81 " : "") + c.m_cur_charset;
                 return rc;
             },
             {"AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"IRA\""},
             0,
             "0x81 IRA"},
            {"every set the modem takes is told, the probe's included",
             nullptr,
             [](Connection& c, std::string& got) {
                 // The listener captures nothing and can reach this text only because it is
                 // static. It keeps its content between calls, hence the clear.
                 static std::string seen;
                 seen.clear();
                 c.SetCharsetListener([](const char* name) { seen += std::string(name) + " "; });
                 int rc = c.SetCharset("UCS2");
                 if (rc == 0) rc = c.ProbeUcs2x81();
                 // Removes the listener before the row ends, so later changes on this connection
                 // no longer add to the text. By now it holds three names: UCS2 from SetCharset,
                 // then the probe's own set and the UCS2 it restores.
                 c.SetCharsetListener(nullptr);
                 got = seen;
                 return rc;
             },
             {"AT+CSCS=\"UCS2\"", "AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\""},
             0,
             "UCS2 UCS2_0x81 UCS2 "},
        });
}

TEST_F(ConnTest, ProbeOnAModemWithoutThe0x81Form) {
    sim.Edit([](modemsim::ModemState& m) { m.sw.accept0x81 = false; });
    sim.Mark();
    EXPECT_EQ(c.ProbeUcs2x81(), AT_RC_ERROR);  // nothing selected before: nothing to restore
    EXPECT_FALSE(c.m_b0x81CharSet);
    // gtest builds a new fixture for each test, so no set is left over from CharacterSet, and a
    // refused set is not recorded as the current one.
    EXPECT_TRUE(c.m_cur_charset.empty());
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT+CSCS=\"UCS2_0x81\""});
}

}  // namespace
