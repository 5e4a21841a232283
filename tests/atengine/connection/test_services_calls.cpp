// Supplementary services and USSD, calls, DTMF, extended error and advice of charge on the
// simulated modem.
#include "ConnectionFixture.h"
#include "TextConv.h"
#include "Timing.h"

using modemsim::FaultKind;

namespace {

// Flattens a call list into one string, so a row can compare a whole list at once. Each call gives
// index, direction, state, mode, multiparty flag, number and type, joined by commas and closed by
// a space, for example "1,0,2,0,0,5551234,129 ". The space after the last call stays, so expected
// texts must end with it. An empty list gives an empty string.
std::string Calls(const std::vector<CALL>& v) {
    std::string s;
    for (const CALL& c : v)
        s += std::to_string(c.nIdx) + "," + std::to_string(c.nDir) + "," + std::to_string(c.nStat) +
             "," + std::to_string(c.nMode) + "," + std::to_string(c.nMpty) + "," + N(c.strNumber) +
             "," + std::to_string(c.nType) + " ";
    return s;
}

class ServiceTest : public ConnTest {
protected:
    // Runs before each test of this class, so each one starts with registration value 1 whatever
    // the test before it did. The base set-up comes first because the next line already works on
    // the fixture's simulator.
    void SetUp() override {
        ConnTest::SetUp();
        sim.Core([](modemsim::ModemCore& m) { m.setRegistration(1); });
    }
};

// Barring, call waiting and caller identity are driven by control strings inside AT+ECUSD. A
// leading * switches a service on, # switches it off and *# asks for its state. The service code
// follows, here 33 for "AO", 35 for "AI", 331 for "OI", 43 for waiting and 31 for caller identity,
// then the optional password and class, each after its own *.
TEST_F(ServiceTest, BarringAndWaiting) {
    // Each row holds a name, an optional step on the simulator, the call under test, the commands
    // expected on the line, the expected return code and the text expected in got. Rows run
    // against one connection and one modem, so a row named "then ..." relies on the state left by
    // rows before it and must not be moved. An empty command list means the call has to fail
    // before anything is sent.
    RunRows(
        sim, c,
        {
            {"barring query with the default password",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Starts at -1, which is no valid class mask, so the expected "0" shows that the
                 // query wrote its result. With class 1 given, the string carries both the stored
                 // barring password and the class.
                 int cls = -1;
                 int rc = c.GetFacLock(&cls, "AO", 1);
                 got = std::to_string(cls);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#33*4827*1#\""},
             0,
             "0"},
            {"bar incoming calls",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetFacLock("AI", true, "0000", 1); },
             {"AT+ECUSD=1,1,\"*35*0000*1#\""},
             0,
             ""},
            {"then now barred",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Class 0 leaves both the password and the class out of the string, giving *#35#.
                 // The answer 1 is the class barred by the row before.
                 int cls = -1;
                 int rc = c.GetFacLock(&cls, "AI", 0);
                 got = std::to_string(cls);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#35#\""},
             0,
             "1"},
            {"then classes of every status row are joined",
             [](Sim& s) { Malformed(s, "AT+ECUSD", "+CLCK: 1,4"); },
             [](Connection& c, std::string& got) {
                 // The injected status line reports class 4, while class 1 is still barred from
                 // the earlier row. The two are combined into one mask, 1 + 4 = 5, so a reader
                 // that kept just one line would return 1 or 4.
                 int cls = -1;
                 int rc = c.GetFacLock(&cls, "AI", 0);
                 got = std::to_string(cls);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#35#\""},
             0,
             "5"},
            {"a lock facility has no control string",
             nullptr,
             [](Connection& c, std::string& got) {
                 // "SC" is a lock on the SIM and not a network service, so no service code exists
                 // for it and the call ends with AT_RC_ERROR. The password "1*33" in the next row
                 // is refused as well: its asterisk would split into an extra field of the control
                 // string.
                 int cls = -1;
                 return c.GetFacLock(&cls, "SC", 0);
             },
             {},
             AT_RC_ERROR,
             ""},
            {"a password that would add a field",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetFacLock("AO", true, "1*33", 0); },
             {},
             AT_RC_ERROR,
             ""},
            {"waiting query, class 1",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Waiting takes no password, so class 1 follows the service code directly.
                 int cls = -1;
                 int rc = c.ReadCW(&cls, 1);
                 got = std::to_string(cls);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#43*1#\""},
             0,
             "1"},
            {"waiting off",
             nullptr,
             [](Connection& c, std::string& got) { return c.WriteCW(false, 0); },
             {"AT+ECUSD=1,1,\"#43#\""},
             0,
             ""},
            {"then waiting query, no class",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Class 0 again drops the class field. The 0 read here comes from the row before,
                 // which switched waiting off for all classes with #43#; the query for class 1
                 // further up still gave 1.
                 int cls = -1;
                 int rc = c.ReadCW(&cls, 0);
                 got = std::to_string(cls);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#43#\""},
             0,
             "0"},
            {"waiting report",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetCallWaitingReport(1); },
             {"AT+CCWA=1"},
             0,
             ""},
            {"caller identity",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Both values start at -1, so "0,4" shows that the setting and the network's
                 // status were each taken from the answer. In the last row the modem's error 30
                 // comes back unchanged as the return code, so callers can tell it from
                 // AT_RC_ERROR.
                 int n = -1, m = -1;
                 int rc = c.GetClir(&n, &m);
                 got = std::to_string(n) + "," + std::to_string(m);
                 return rc;
             },
             {"AT+ECUSD=1,1,\"*#31#\""},
             0,
             "0,4"},
            {"network error",
             [](Sim& s) { CmeError(s, "AT+ECUSD", 30); },
             [](Connection& c, std::string& got) { return c.WriteCW(true, 1); },
             {"AT+ECUSD=1,1,\"*43*1#\""},
             30,
             ""},
        });
    // ASSERT and not EXPECT, because the checks below make no sense if this password was not
    // stored.
    ASSERT_TRUE(c.SetBarringPassword("1111"));
    // A password with a letter is refused, and the next check shows that the one stored before
    // survives the failed attempt.
    EXPECT_FALSE(c.SetBarringPassword("11a1"));
    EXPECT_EQ(N(c.GetBarringPassword()), "1111");
    // Sets the point from which Sent() counts. Without it the commands of all the rows above would
    // be in the list too.
    sim.Mark();
    int cls = -1;
    // The return code is not looked at, since this step is about the text sent: the new password
    // has to replace the default one, in front of class 4.
    c.GetFacLock(&cls, "OI", 4);
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT+ECUSD=1,1,\"*#331*1111*4#\""});
}

// Forwarding uses the same kind of control string. Reason 0 becomes code 21 and reason 2 becomes
// code 61. The order of the first two rows matters, because the second reads what the first
// registered.
TEST_F(ServiceTest, Forwarding) {
    RunRows(sim, c,
            {
                {"register on no reply",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CFSTRUCT cf;
                     cf.nReason = 2;
                     // Status 3 asks for registration and is sent as the prefix **. It is a
                     // request and not a state: the row below reads the same forwarding back with
                     // status 1, active.
                     cf.bStatus = 3;
                     cf.nClass = 1;
                     // Number and no-reply time are both stored under a class, here 1, which has
                     // to agree with nClass above. Together they give **61*+123*1*20#: code,
                     // number, class, seconds.
                     cf.SetNumber("+123", 1);
                     cf.SetNoReplyTime(20, 1);
                     return c.WriteCF(&cf);
                 },
                 {"AT+ECUSD=1,1,\"**61*+123*1*20#\""},
                 0,
                 ""},
                {"then read it back",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Only the reason is filled in before the call. Status, class, number and
                     // time all come from the modem's answer.
                     CFSTRUCT cf;
                     cf.nReason = 2;
                     int rc = c.ReadCF(&cf);
                     got = std::to_string(cf.bStatus) + " " + std::to_string(cf.nClass) + " " +
                           N(cf.GetNumber(1)) + " " + std::to_string(cf.GetNoReplyTime(1));
                     return rc;
                 },
                 {"AT+ECUSD=1,1,\"*#61#\""},
                 0,
                 "1 1 +123 20"},
                {"nothing forwarded unconditionally",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // With nothing registered the call still succeeds and reports status 0 and
                     // class 0, so the return code alone does not tell whether a forwarding
                     // exists.
                     CFSTRUCT cf;
                     cf.nReason = 0;
                     int rc = c.ReadCF(&cf);
                     got = std::to_string(cf.bStatus) + " " + std::to_string(cf.nClass);
                     return rc;
                 },
                 {"AT+ECUSD=1,1,\"*#21#\""},
                 0,
                 "0 0"},
                {"no such reason",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Reason 9 has no service code, so the call fails before a command is sent.
                     CFSTRUCT cf;
                     cf.nReason = 9;
                     return c.ReadCF(&cf);
                 },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"malformed answer",
                 [](Sim& s) { Malformed(s, "AT+ECUSD", "+CCFC: 1"); },
                 [](Connection& c, std::string& got) {
                     // The injected line ends after the status and has no class. The command has
                     // gone out by then, and the call returns AT_RC_ERROR instead of filling in a
                     // default.
                     CFSTRUCT cf;
                     cf.nReason = 0;
                     return c.ReadCF(&cf);
                 },
                 {"AT+ECUSD=1,1,\"*#21#\""},
                 AT_RC_ERROR,
                 ""},
            });
}

// The last number of AT+CUSD tells the coding: 15 for plain text, 72 for UCS-2. A semicolon or a
// carriage return would end the command early, so such strings are sent as four hex digits per
// character. "*1;#" becomes 002a 0031 003b 0023, and the line break in the third row becomes 000d.
TEST_F(ServiceTest, Ussd) {
    RunRows(sim, c,
            {
                {"plain",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SendUssd(1, "*100#"); },
                 {"AT+CUSD=1,\"*100#\",15"},
                 0,
                 ""},
                {"a semicolon goes as UCS-2",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SendUssd(1, "*1;#"); },
                 {"AT+CUSD=1,\"002a0031003b0023\",72"},
                 0,
                 ""},
                {"so does a line break",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SendUssd(1, "*1#\rAT"); },
                 {"AT+CUSD=1,\"002a00310023000d00410054\",72"},
                 0,
                 ""},
                {"200 plain characters",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The longest plain string that is accepted; it goes out whole and still with
                     // coding 15.
                     return c.SendUssd(1, CString(std::string(200, '1').c_str()));
                 },
                 {"AT+CUSD=1,\"" + std::string(200, '1') + "\",15"},
                 0,
                 ""},
                {"201 are refused",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // One character more is refused as a whole. It is not cut to 200, and nothing
                     // reaches the modem.
                     return c.SendUssd(1, CString(std::string(201, '1').c_str()));
                 },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"mode",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetUssdMode(1); },
                 {"AT+CUSD=1"},
                 0,
                 ""},
                {"notifications",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetSsNotification(1, 1); },
                 {"AT+CSSN=1,1"},
                 0,
                 ""},
            });
}

// One call history told in order: dial, wait for the answer, join a second call, release it, hang
// up. The states in the lists are those of AT+CLCC, where 0 is active and 2 is dialling, and
// direction 1 marks an incoming call.
TEST_F(ServiceTest, Calls) {
    // Two dial strings further down must never reach the line. In "123;+CFUN=0" the semicolon
    // would start a second command. The character U+013B in the other one has the low byte 3B,
    // which is a semicolon too, so cutting it to 8 bits would let the same thing through.
    RunRows(sim, c,
            {
                {"dial",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.MakeCall("5551234"); },
                 {"ATD5551234;"},
                 0,
                 ""},
                {"then list",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     std::vector<CALL> v;
                     int rc = c.QueryCall(v);
                     got = Calls(v);
                     return rc;
                 },
                 {"AT+CLCC"},
                 0,
                 "1,0,2,0,0,5551234,129 "},  // the call the row before dialled
                {"then tone once the call is up",
                 [](Sim& s) {
                     // The dialled call becomes active some time after ATD has returned, so the
                     // row waits for exactly one call in state 0 before it sends a tone. The
                     // assertion leaves just this lambda when it fails, which works because the
                     // lambda returns nothing.
                     ASSERT_TRUE(s.WaitFor(
                         [](const modemsim::ModemState& m) {
                             return m.call.calls.size() == 1 && m.call.calls[0].stat == 0;
                         },
                         5000));
                 },
                 [](Connection& c, std::string& got) { return c.SendDtmf('5'); },
                 {"AT+VTS=5"},
                 0,
                 ""},
                {"then hold and join a waiting call in one line",
                 [](Sim& s) { s.Core([](modemsim::ModemCore& m) { m.ring("5550002", 129); }); },
                 [](Connection& c, std::string& got) {
                     // The two bytes of the first argument are two operations, the low one first:
                     // 0x0302 gives 2 and then 3. The 2 holds the active call and takes the
                     // waiting one, the 3 joins both. Swapped, there would be no held call yet to
                     // join.
                     int rc = c.HoldCall(0x0302, 0);
                     std::vector<CALL> v;
                     // The result of this query is dropped on purpose of the row's return code,
                     // which stays that of HoldCall. The list shows both calls active with the
                     // multiparty flag set.
                     c.QueryCall(v);
                     got = Calls(v);
                     return rc;
                 },
                 {"AT+CHLD=2;+CHLD=3", "AT+CLCC"},
                 0,
                 "1,0,0,0,1,5551234,129 2,1,0,0,1,5550002,129 "},
                {"then no tone for other characters",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SendDtmf('"'); },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"then release one call by its index",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Operation 1 with index 2 is written as the single number 12 and releases
                     // call 2 alone. The call that remains loses its multiparty flag.
                     int rc = c.HoldCall(1, 2);
                     std::vector<CALL> v;
                     c.QueryCall(v);
                     got = Calls(v);
                     return rc;
                 },
                 {"AT+CHLD=12", "AT+CLCC"},
                 0,
                 "1,0,0,0,0,5551234,129 "},
                {"hang up",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.EndCall(); },
                 {"ATH"},
                 0,
                 ""},
                {"no calls",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Having no calls is a success with an empty list, not an error.
                     std::vector<CALL> v;
                     int rc = c.QueryCall(v);
                     got = Calls(v);
                     return rc;
                 },
                 {"AT+CLCC"},
                 0,
                 ""},
                {"a dial string cannot carry a second command",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.MakeCall("123;+CFUN=0"); },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"nor a character beyond 8 bits",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.MakeCall(CString(L"12\u013b")); },
                 {},
                 AT_RC_ERROR,
                 ""},
                {"call list: malformed row",
                 [](Sim& s) { Malformed(s, "AT+CLCC", "+CLCC: 1,0,99999,0,0"); },
                 [](Connection& c, std::string& got) {
                     // The injected row gives 99999 as the call state. The query returns
                     // AT_RC_ERROR rather than reporting a call in such a state.
                     std::vector<CALL> v;
                     return c.QueryCall(v);
                 },
                 {"AT+CLCC"},
                 AT_RC_ERROR,
                 ""},
                {"release cause",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The answer is split into the number and the text that follows it, and both
                     // parts are checked.
                     unsigned cause = 0;
                     CString text;
                     int rc = c.ExtErr(&cause, text);
                     got = std::to_string(cause) + " " + N(text);
                     return rc;
                 },
                 {"AT+CEER"},
                 0,
                 "16 Normal call clearing"},
                {"answer an incoming call",
                 [](Sim& s) { s.Core([](modemsim::ModemCore& m) { m.ring("5550003", 129); }); },
                 [](Connection& c, std::string& got) {
                     // The call rung in the set-up step gets index 1 again, as the earlier calls
                     // are gone, and direction 1.
                     int rc = c.AnswerCall();
                     std::vector<CALL> v;
                     c.QueryCall(v);
                     got = Calls(v);
                     // Ends the call within the row, so that the deflect row below starts with
                     // none and gets error 3. The ATH is part of this row's expected commands. In
                     // the deflect row the type -1 leaves the type field out.
                     c.EndCall();
                     return rc;
                 },
                 {"ATA", "AT+CLCC", "ATH"},
                 0,
                 "1,1,0,0,0,5550003,129 "},
                {"deflect without type",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.DeflectCall("5550000", -1); },
                 {"AT+CTFR=\"5550000\""},
                 3,
                 ""},
            });
}

// Charge meters travel as hexadecimal text but are plain integers for the caller. The first row
// also shows a shift in the mode: switching reports on with 1 sends AT+CAOC=2, since 0 is the
// query for the current meter.
TEST_F(ServiceTest, AdviceOfCharge) {
    RunRows(sim, c,
            {
                {"reports on",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetAocMode(1); },
                 {"AT+CAOC=2"},
                 0,
                 ""},
                {"warning",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetAcmWarning(1); },
                 {"AT+CCWE=1"},
                 0,
                 ""},
                {"current meter",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Starts at -1 because 0 is the expected meter value and could not be told
                     // from an untouched variable.
                     int v = -1;
                     int rc = c.GetAoc(&v);
                     got = std::to_string(v);
                     return rc;
                 },
                 {"AT+CAOC=0"},
                 0,
                 "0"},
                {"maximum",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetAcmMax(291, "5678"); },
                 {"AT+CAMM=\"000123\",\"5678\""},
                 0,
                 ""},
                {"then read maximum",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Reads back what the row before stored. 291 is 0x123 and was sent padded to
                     // six digits as "000123"; reading it as decimal would give 123.
                     int v = -1;
                     int rc = c.GetAcmMax(&v);
                     got = std::to_string(v);
                     return rc;
                 },
                 {"AT+CAMM?"},
                 0,
                 "291"},
                {"meter that is no hex",
                 [](Sim& s) { Malformed(s, "AT+CACM?", "+CACM: \"12G\""); },
                 [](Connection& c, std::string& got) {
                     // G is no hexadecimal digit. The whole value is refused, where a lenient
                     // conversion would stop at it and return 0x12, which is 18.
                     int v = -1;
                     return c.GetAcm(&v);
                 },
                 {"AT+CACM?"},
                 AT_RC_ERROR,
                 ""},
                {"price",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CString cur, ppu;
                     int rc = c.GetPuc(cur, ppu);
                     got = N(cur) + " " + N(ppu);
                     return rc;
                 },
                 {"AT+CPUC?"},
                 0,
                 "EUR 0.10"},
                {"price set in UCS-2 goes as hexadecimal text",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The character set has to be switched first, because SetPuc encodes the
                     // currency by the set in use: "GBP" becomes 0047 0042 0050. The price and the
                     // password stay plain text.
                     int rc = c.SetCharset("UCS2");
                     // Skipped if the switch failed, so that the row reports the first error.
                     if (rc == 0) rc = c.SetPuc("GBP", "0.25", "5678");
                     CString cur, ppu;
                     // Reads the currency back while UCS2 is still set. Getting "GBP" and not the
                     // hex digits shows that the answer is decoded as well.
                     c.GetPuc(cur, ppu);
                     got = N(cur) + " " + N(ppu);
                     return rc;
                 },
                 {"AT+CSCS=\"UCS2\"", "AT+CPUC=\"004700420050\",\"0.25\",\"5678\"", "AT+CPUC?"},
                 0,
                 "GBP 0.25"},
                {"then price set in IRA goes as it is",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Returns to IRA, after which the currency is sent unencoded. The two rows
                     // below also run with this set.
                     int rc = c.SetCharset("IRA");
                     // An empty password drops the third field altogether instead of sending an
                     // empty pair of quotes.
                     if (rc == 0) rc = c.SetPuc("USD", "0.30", "");
                     CString cur, ppu;
                     c.GetPuc(cur, ppu);
                     got = N(cur) + " " + N(ppu);
                     return rc;
                 },
                 {"AT+CSCS=\"IRA\"", "AT+CPUC=\"USD\",\"0.30\"", "AT+CPUC?"},
                 0,
                 "USD 0.30"},
                {"mute",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Preset to -1 so that the expected 0, not muted, must come from the answer.
                     int v = -1;
                     int rc = c.GetMute(&v);
                     got = std::to_string(v);
                     return rc;
                 },
                 {"AT+CMUT?"},
                 0,
                 "0"},
                {"speaker",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetSpeakerLevel(4); },
                 {"AT+CLVL=4"},
                 0,
                 ""},
            });
}

}  // namespace
