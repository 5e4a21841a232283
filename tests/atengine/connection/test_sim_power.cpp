// SIM, PIN, identity, power and initialisation on the simulated modem.
#include "ConnectionFixture.h"
#include "TextConv.h"

using modemsim::FaultKind;

namespace {

// Walks one SIM from locked to ready, then through its lock, password change and PIN2. Try
// counters and passwords carry over from row to row, so the order is part of the test. Numeric
// modem errors such as 10 and 16 come back as they are, while input refused beforehand gives
// AT_RC_ERROR and an empty command list.
TEST_F(ConnTest, SimAndPin) {
    // Puts the modem into the state the first row expects. Both fields are needed: the lock makes
    // the SIM ask for a PIN, and the cleared flag says that none has been entered yet.
    sim.Edit([](modemsim::ModemState& m) {
        m.sim.pinLock = true;
        m.sim.pinVerified = false;
    });
    RunRows(
        sim, c,
        {
            {"state",
             nullptr,
             [](Connection& c, std::string& got) { return c.QueryPin(got); },
             {"AT+CPIN?"},
             0,
             "SIM PIN"},
            {"tries of PIN1",
             nullptr,
             [](Connection& c, std::string& got) {
                 // The second argument picks one counter out of the AT+EPINC? answer, counted from
                 // 1. Column 1 is PIN1 with its 3 tries.
                 int n = -1;
                 int rc = c.QueryPinCount(&n, 1);
                 got = std::to_string(n);
                 return rc;
             },
             {"AT+EPINC?"},
             0,
             "3"},
            {"tries of PUK2",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Column 4 is the last one and holds the tries of PUK2, 10 in a fresh SIM.
                 int n = -1;
                 int rc = c.QueryPinCount(&n, 4);
                 got = std::to_string(n);
                 return rc;
             },
             {"AT+EPINC?"},
             0,
             "10"},
            {"column 0 is no column",
             nullptr,
             [](Connection& c, std::string& got) {
                 // Columns run from 1 to 4. 0 lies just below that range and is refused without
                 // asking the modem.
                 int n = -1;
                 return c.QueryPinCount(&n, 0);
             },
             {},
             AT_RC_ERROR,
             ""},
            {"column 5 neither",
             nullptr,
             [](Connection& c, std::string& got) {
                 // 5 lies just above the range, so together with the row before both edges are
                 // covered.
                 int n = -1;
                 return c.QueryPinCount(&n, 5);
             },
             {},
             AT_RC_ERROR,
             ""},
            {"wrong PIN",
             nullptr,
             [](Connection& c, std::string& got) { return c.PinValidate("0000", ""); },
             {"AT+CPIN=\"0000\""},
             16,
             ""},
            {"then one try less",
             nullptr,
             [](Connection& c, std::string& got) {
                 // The wrong PIN in the row before has used up one try, 3 - 1 = 2. The PINs
                 // refused in the following rows never reach the modem and so cost no try.
                 int n = -1;
                 int rc = c.QueryPinCount(&n, 1);
                 got = std::to_string(n);
                 return rc;
             },
             {"AT+EPINC?"},
             0,
             "2"},
            {"a PIN that would end the command line is refused",
             nullptr,
             [](Connection& c, std::string& got) { return c.PinValidate("12\"\rAT+CFUN=0", ""); },
             {},
             AT_RC_ERROR,
             ""},
            {"a PIN character beyond 8 bits is refused",
             nullptr,
             [](Connection& c, std::string& got) {
                 // U+2234 has the low byte 34, the digit 4. Cut to 8 bits, this text would turn
                 // into the harmless looking "124" and be sent as a PIN, at the cost of a try.
                 return c.PinValidate(CString(L"12\u2234"), "");
             },
             {},
             AT_RC_ERROR,
             ""},
            {"right PIN",
             nullptr,
             [](Connection& c, std::string& got) { return c.PinValidate("1234", ""); },
             {"AT+CPIN=\"1234\""},
             0,
             ""},
            {"then ready",
             nullptr,
             [](Connection& c, std::string& got) { return c.QueryPin(got); },
             {"AT+CPIN?"},
             0,
             "READY"},
            {"then lock state",
             nullptr,
             [](Connection& c, std::string& got) {
                 // A signed char, so that -1 can stand for "not written". std::to_string takes it
                 // as an int and gives the digit "1", not a character with that code.
                 signed char l = -1;
                 // Reads 1 because the lock was set at the top of the test. Entering the right PIN
                 // opened the SIM for use but did not remove the lock; the next row does that. The
                 // PIN2 rows after it depend on the password change in the same way.
                 int rc = c.GetSimLock(&l);
                 got = std::to_string(l);
                 return rc;
             },
             {"AT+CLCK=\"SC\",2"},
             0,
             "1"},
            {"then unlock",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetSimLock(false, "1234"); },
             {"AT+CLCK=\"SC\",0,\"1234\""},
             0,
             ""},
            {"then change",
             nullptr,
             [](Connection& c, std::string& got) { return c.ChangePwd("P2", "5678", "8765"); },
             {"AT+CPWD=\"P2\",\"5678\",\"8765\""},
             0,
             ""},
            {"then PIN2 state",
             nullptr,
             [](Connection& c, std::string& got) { return c.QueryPin2(got); },
             {"AT+EPIN2?"},
             0,
             "SIM PIN2"},
            {"then wrong PIN2 with a new one",
             nullptr,
             [](Connection& c, std::string& got) { return c.Pin2Validate("0000", "1111"); },
             {"AT+EPIN2=\"0000\",\"1111\""},
             16,
             ""},
            {"then right PIN2 alone (changed above)",
             nullptr,
             [](Connection& c, std::string& got) { return c.Pin2Validate("8765", ""); },
             {"AT+EPIN2=\"8765\""},
             0,
             ""},
            {"unblock PIN1 through its own command",
             [](Sim& s) { CmeError(s, "AT+EPIN1", 16); },
             [](Connection& c, std::string& got) { return c.UnblockPIN("SC", "11111111", "1234"); },
             {"AT+EPIN1=\"11111111\",\"1234\""},
             16,
             ""},
            {"any other facility unblocks PIN2",
             [](Sim& s) { CmeError(s, "AT+EPIN2", 16); },
             [](Connection& c, std::string& got) { return c.UnblockPIN("P2", "11111111", "5678"); },
             {"AT+EPIN2=\"11111111\",\"5678\""},
             16,
             ""},
            {"no SIM",
             [](Sim& s) { CmeError(s, "AT+CPIN?", 10); },
             [](Connection& c, std::string& got) { return c.QueryPin(got); },
             {"AT+CPIN?"},
             10,
             ""},
            {"time-out",
             [](Sim& s) { Silent(s, "AT+CPIN?"); },
             [](Connection& c, std::string& got) { return c.QueryPin(got); },
             {"AT+CPIN?"},
             AT_RC_TIMEOUT,
             ""},
            {"malformed tries",
             [](Sim& s) { Malformed(s, "AT+EPINC?", "+EPINC: x"); },
             [](Connection& c, std::string& got) {
                 // The row before ended in a time-out, so the connection sends AT+CMEE? ahead of
                 // the next command to see whether the modem answers again. That is why two
                 // commands are expected here. The injected x is not a number, and the call
                 // returns AT_RC_ERROR.
                 int n = -1;
                 return c.QueryPinCount(&n, 1);
             },
             {"AT+CMEE?", "AT+EPINC?"},  // the probe after the time-out above
             AT_RC_ERROR,
             ""},
        });
}

// Reads of fixed values, each copied from one answer. In the last two rows the switches map
// differently: SetDbgPort(true) sends 1 as its second number, but SetLogMode(true) sends 0.
TEST_F(ConnTest, Identity) {
    RunRows(sim, c,
            {
                {"IMSI",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CString s;
                     int rc = c.GetIMSI(s);
                     got = N(s);
                     return rc;
                 },
                 {"AT+CIMI"},
                 0,
                 "001010123456789"},
                {"home network",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // There is no command of its own for the home network. The call asks for the
                     // IMSI again and keeps its first five digits, so 001010123456789 gives 00101.
                     CString s;
                     int rc = c.GetSimOwner(s);
                     got = N(s);
                     return rc;
                 },
                 {"AT+CIMI"},
                 0,
                 "00101"},
                {"IMEI",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CString s;
                     int rc = c.GetIMEI(s);
                     got = N(s);
                     return rc;
                 },
                 {"AT+CGSN"},
                 0,
                 "490154203237518"},
                {"version",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     CString s;
                     int rc = c.GetVERNO(s);
                     got = N(s);
                     return rc;
                 },
                 {"AT+VERNO?"},
                 0,
                 "QSIM_V1.0_MAIN_BUILD01"},
                {"SIM state",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Starts at -1, so the expected 1 can come from the modem's answer alone.
                     int n = -1;
                     int rc = c.QuerySim(&n);
                     got = std::to_string(n);
                     return rc;
                 },
                 {"AT+ESIMS?"},
                 0,
                 "1"},
                {"debug port",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetDbgPort(true); },
                 {"AT+ESWM=1,1"},
                 0,
                 ""},
                {"log mode",
                 nullptr,
                 [](Connection& c, std::string& got) { return c.SetLogMode(true); },
                 {"AT+ESWM=2,0"},
                 0,
                 ""},
            });
}

// Covers the start and stop sequences, where one call may send several commands and it matters
// which failures break the chain. PowerOn gives up when its state query fails, and SetRegReport
// sends no AT+CGREG once AT+CREG has failed. A plain ERROR gives AT_RC_ERROR, while a numbered
// error keeps its number.
TEST_F(ConnTest, PowerAndInitialisation) {
    // The last two rows pin down PowerOff. If AT+ESLP times out, the modem is not answering and
    // AT+ESLN is not sent. If AT+ESLP is merely refused, the shutdown goes out anyway and the
    // result is 0.
    RunRows(sim, c,
            {
                {"power-on request",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // Every step returns its own error at once, so a failing row shows the code
                     // of the first step that went wrong and the commands after it are missing
                     // from the list.
                     if (int rc = c.SetSleepMode(0)) return rc;
                     if (int rc = c.EchoOff()) return rc;
                     if (int rc = c.SetErrorReport(1)) return rc;
                     // This one call accounts for the last three commands: the state query,
                     // AT+CMER=1,0,0,1 for event reports and then AT+CFUN=1.
                     return c.PowerOn(1);
                 },
                 {"AT+ESLP=0", "ATE0", "AT+CMEE=1", "AT+CFUN?", "AT+CMER=1,0,0,1", "AT+CFUN=1"},
                 0,
                 ""},
                {"power-on stops when the state query fails",
                 [](Sim& s) { CmeError(s, "AT+CFUN?", 13); },
                 [](Connection& c, std::string& got) { return c.PowerOn(1); },
                 {"AT+CFUN?"},
                 13,
                 ""},
                {"basic initialisation",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     if (int rc = c.SetInd(255)) return rc;
                     // Sends two commands, one for each argument: AT+CREG=2 and then AT+CGREG=2.
                     if (int rc = c.SetRegReport(2, 2)) return rc;
                     if (int rc = c.SetSignalReport(1)) return rc;
                     if (int rc = c.SetBearerReport(1)) return rc;
                     // Hanging up with no call present still succeeds, so it can close the
                     // sequence without a check beforehand.
                     return c.EndCall();
                 },
                 {"AT+EIND=255", "AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1", "AT+PSBEARER=1", "ATH"},
                 0,
                 ""},
                {"registration report stops at the first failure",
                 [](Sim& s) { s.Fault(FaultKind::Error, "AT+CREG="); },
                 [](Connection& c, std::string& got) { return c.SetRegReport(2, 2); },
                 {"AT+CREG=2"},
                 AT_RC_ERROR,
                 ""},
                {"indication query",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     // The exact value is left open on purpose of the text "set": what counts is
                     // that it has changed from -1 to something not negative.
                     int v = -1;
                     int rc = c.QueryInd(&v);
                     got = v >= 0 ? "set" : "unset";
                     return rc;
                 },
                 {"AT+EIND"},
                 0,
                 "set"},
                {"indication query refused: value kept, answer 0",
                 [](Sim& s) { s.Fault(FaultKind::Error, "AT+EIND"); },
                 [](Connection& c, std::string& got) {
                     // A refused query returns 0 and leaves the variable alone. A caller therefore
                     // has to preset the value and test it afterwards, since the return code does
                     // not reveal the refusal.
                     int v = -1;
                     int rc = c.QueryInd(&v);
                     got = std::to_string(v);
                     return rc;
                 },
                 {"AT+EIND"},
                 0,
                 "-1"},
                {"power-off stops after a time-out of the sleep mode",
                 [](Sim& s) { Silent(s, "AT+ESLP"); },
                 [](Connection& c, std::string& got) { return c.PowerOff(); },
                 {"AT+ESLP=1"},
                 AT_RC_TIMEOUT,
                 ""},
                {"but sends the shutdown after a refused one",
                 [](Sim& s) { s.Fault(FaultKind::Error, "AT+ESLP"); },
                 [](Connection& c, std::string& got) { return c.PowerOff(); },
                 {"AT+CMEE?", "AT+ESLP=1", "AT+ESLN"},  // the probe after the time-out above
                 0,
                 ""},
            });
}

}  // namespace
