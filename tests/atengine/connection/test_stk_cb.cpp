// SIM Toolkit answers, cell broadcast, ETWS and SIM file reads on the simulated modem.
#include "ConnectionFixture.h"
#include "TextConv.h"

using modemsim::FaultKind;

namespace {

// A terminal response is accepted only while a proactive command waits for it, so the first two
// rows send the same text and differ just in the modem's state. The row with a quote and a
// carriage return shows that text which is not hexadecimal is refused before it reaches the line.
TEST_F(ConnTest, SimToolkit) {
    RunRows(
        sim, c,
        {
            {"terminal response with no command waiting",
             [](Sim& s) { s.Core([](modemsim::ModemCore& m) { m.setStkScript({}); }); },
             [](Connection& c, std::string& got) {
                 // The set-up step has emptied the toolkit script, so no command is waiting and
                 // the modem answers with error 3.
                 return c.StkRespond(CString("810301250082028281830100"));
             },
             {"AT+STKTR=\"810301250082028281830100\""},
             3,
             ""},
            {"terminal response",
             [](Sim& s) {
                 s.Core([](modemsim::ModemCore& m) {
                     m.stkProactive("D00D81030125008202818285024142", 0);
                 });
             },
             [](Connection& c, std::string& got) {
                 // Now a command waits. The response begins with the same five bytes, 81 03 01 25
                 // 00, that follow D00D in that command, and thereby names the command it answers.
                 return c.StkRespond(CString("810301250082028281830100"));
             },
             {"AT+STKTR=\"810301250082028281830100\""},
             0,
             ""},
            {"envelope",
             nullptr,
             [](Connection& c, std::string& got) { return c.StkEnvelope("D30782020181900101"); },
             {"AT+STKENV=\"D30782020181900101\""},
             0,
             ""},
            {"response that is no hexadecimal text",
             nullptr,
             [](Connection& c, std::string& got) { return c.StkRespond(std::string("81\"\rAT")); },
             {},
             AT_RC_ERROR,
             ""},
            {"decisions",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Three separate decisions in one row. The argument is sent as it is, and the
                 // first failure ends the row.
                 if (int rc = c.StkCall(1)) return rc;
                 if (int rc = c.StkSMS(0)) return rc;
                 return c.StkDTMF(1);
             },
             {"AT+STKCALL=1", "AT+STKSMS=0", "AT+STKDTMF=1"},
             0,
             ""},
        });
}

// SetCbConfig takes the coding schemes before the message ids, but AT+CSCB carries the ids first.
// Mode 0 accepts what is listed and mode 1 shuts it out. The rows build on each other, as each
// changes the lists that a later one reads or replaces.
TEST_F(ConnTest, CellBroadcastAndEtws) {
    RunRows(sim, c,
            {
                {"enable all",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetCbConfig(true, false, "", ""); },
                 {"AT+CSCB?", "AT+CSCB=1"},
                 0,
                 ""},
                {"accept a range",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // With the second argument true no query comes first. The same list is sent
                     // twice, the second time with a closing 1.
                     return c.SetCbConfig(false, true, "", "4352-4356");
                 },
                 {"AT+CSCB=0,\"4352-4356\",\"\"", "AT+CSCB=0,\"4352-4356\",\"\",1"},
                 0,
                 ""},
                {"then read",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // A range stays one entry, "4352-4356", and is not spread into five ids. The
                     // closing 0 is the number of schemes, of which none is set so far.
                     CBCONFIG cb;
                     int rc = c.GetCbConfig(cb);
                     got = std::string(cb.bEnabled ? "on " : "off ");
                     for (auto& m : cb.vecMids) got += N(m) + " ";
                     got += std::to_string(cb.vecDcss.size());
                     return rc;
                 },
                 {"AT+CSCB?"},
                 0,
                 "on 4352-4356 0"},
                {"accept ids and schemes, keeping the current schemes out first",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // With both flags false the current setting is read first. The ids then go
                     // out with mode 1 and without schemes, and after that with mode 0 and the
                     // schemes 0-3.
                     return c.SetCbConfig(false, false, "0-3", "4352");
                 },
                 {"AT+CSCB?", "AT+CSCB=1,\"4352\",\"\"", "AT+CSCB=0,\"4352\",\"0-3\""},
                 0,
                 ""},
                {"then schemes alone, the current ones accepted first",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The schemes 0-3 from the row before are sent with mode 1 and 4-7 with mode
                     // 0, so 4-7 is what remains to be read. These two commands have a blank after
                     // each comma, and the comparison is exact.
                     int rc = c.SetCbConfig(false, false, "4-7", "");
                     std::string dcs;
                     c.GetCbDcs(dcs);
                     got = dcs;
                     return rc;
                 },
                 {"AT+CSCB?", "AT+CSCB=1, \"\", \"0-3\"", "AT+CSCB=0, \"\", \"4-7\"", "AT+CSCB?"},
                 0,
                 "4-7"},
                {"message ids with a quote are refused",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The quote would close the id string early and turn the rest into a further
                     // field, so nothing is sent.
                     return c.SetCbConfig(false, true, "", "1\",\"2");
                 },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"ETWS",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetEtwsMode(true, false, true); },
                 {"AT+ETWS=5"},
                 0,
                 ""},
                {"then ETWS read",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Filled with 9, so a flag that was not written would show up in the text.
                     // The row before sent the flags as bits, 1 + 4 = 5, and they come back as 1,
                     // 0, 1.
                     char f[3] = {9, 9, 9};
                     int rc = c.GetEtwsMode(f);
                     got = std::to_string(f[0]) + std::to_string(f[1]) + std::to_string(f[2]);
                     return rc;
                 },
                 {"AT+ETWS?"},
                 0,
                 "101"},
                {"read: time-out",
                 [](Sim& s) { Silent(s, "AT+CSCB?"); },
                 [](Connection& c, std::string& got) {
                     CBCONFIG cb;
                     return c.GetCbConfig(cb);
                 },
                 {"AT+CSCB?"},
                 AT_RC_TIMEOUT,
                 ""},
            });
}

// Each read first asks for the file's description with command 192 and takes the length from it,
// then reads with 176 for binary files or 178 for records. File ids appear in decimal on the line:
// 0x6F46 is 28486 and 0x6F40 is 28480.
TEST_F(ConnTest, SimFiles) {
    RunRows(sim, c,
            {
                {"service provider name",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::string hex;
                     int rc = c.SimReadBinary(0x6F46, hex);
                     got = hex.empty() ? "" : "data";
                     return rc;
                 },
                 {"AT+CRSM=192,28486", "AT+CRSM=176,28486,0,0,17"},
                 0,
                 "data"},
                {"a 300-byte file is read in two pieces, the first of 256 bytes",
                 [](Sim& s) {
                     // The modem's own file is shorter: its answers are stood in for.
                     Malformed(s, "AT+CRSM=192", "+CRSM: 144,0,\"0000012C6F46040011F44401020000\"");
                     // Both reads are answered with the two bytes 00FF. The row thus checks the
                     // offsets and lengths asked for, and that an answer shorter than its piece is
                     // no error.
                     s.Fault(modemsim::FaultKind::Garbage, "AT+CRSM=176", 0, 2,
                             "\r\n+CRSM: 144,0,\"00FF\"\r\n");
                 },
                 [](Connection& c, std::string& got) {
                     std::string hex;
                     // The size 012C is 300. A length of 256 does not fit in one byte and is
                     // written as 0. The second piece starts at offset 256, sent as high byte 1
                     // and low byte 0, and has 300 - 256 = 44 bytes.
                     return c.SimReadBinary(0x6F46, hex);
                 },
                 {"AT+CRSM=192,28486", "AT+CRSM=176,28486,0,0,0", "AT+CRSM=176,28486,1,0,44"},
                 0,
                 ""},
                {"subscriber number record",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::string hex;
                     // Record 1 is read in mode 4, by its number, with the record length 28 from
                     // the description. Two hex digits per byte make 56 characters.
                     int rc = c.SimReadRecord(0x6F40, 1, hex);
                     got = std::to_string(hex.size());
                     return rc;
                 },
                 {"AT+CRSM=192,28480", "AT+CRSM=178,28480,1,4,28"},
                 0,
                 "56"},
                {"record beyond the file",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::string hex;
                     // The description already shows that there is no record 2, so the call fails
                     // and no read command follows.
                     return c.SimReadRecord(0x6F40, 2, hex);
                 },
                 {"AT+CRSM=192,28480"},
                 AT_RC_ERROR,
                 ""},
                {"a record file is not read as binary",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::string hex;
                     // The file type is checked after the description arrives, hence one command
                     // and then AT_RC_ERROR.
                     return c.SimReadBinary(0x6F40, hex);
                 },
                 {"AT+CRSM=192,28480"},
                 AT_RC_ERROR,
                 ""},
                {"a file the SIM does not have",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     int size = -1, len = -1;
                     return c.SimFileInfo(0x6F99, &size, &len);
                 },
                 {"AT+CRSM=192,28569"},
                 AT_RC_ERROR,
                 ""},
                {"file information that is too short",
                 [](Sim& s) { Malformed(s, "AT+CRSM", "+CRSM: 144,0,\"0000\""); },
                 [](Connection& c, std::string& got) {
                     // The two injected bytes are too few to hold a size. Both results change from
                     // -1 to 0 even though the call fails, so callers must not expect their own
                     // values to be kept.
                     int size = -1, len = -1;
                     int rc = c.SimFileInfo(0x6F46, &size, &len);
                     got = std::to_string(size) + "," + std::to_string(len);
                     return rc;
                 },
                 {"AT+CRSM=192,28486"},
                 AT_RC_ERROR,
                 "0,0"},
            });
}

}  // namespace
