// Registration, operators, network type and the packet-data context on the simulated modem.
#include "ConnectionFixture.h"
#include "TextConv.h"
#include "Timing.h"

using modemsim::FaultKind;

namespace {

std::string Operators(const std::vector<OPERINFOEX>& v) {
    std::string s;
    for (const OPERINFOEX& e : v)
        s += std::to_string(e.nStat) + ":" + N(e.strLongName) + ":" + N(e.strNumeric) + ":" +
             std::to_string(e.nAcT) + " ";
    return s;
}

int ReadOperator(Connection& c, std::string& got) {
    int mode = -1;
    CString oper;
    int rc = c.GetOperator(2, &mode, oper);
    got = std::to_string(mode) + " " + N(oper);
    return rc;
}

int ListOperators(Connection& c, std::string& got) {
    std::vector<OPERINFOEX> v;
    int rc = c.ListOperator(v);
    got = Operators(v);
    return rc;
}

class NetTest : public ConnTest {
protected:
    void SetUp() override {
        ConnTest::SetUp();
        sim.Core([](modemsim::ModemCore& m) { m.setRegistration(1); });
    }
};

TEST_F(NetTest, Registration) {
    RunRows(sim, c,
            {
                {"circuit",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     int s = -1;
                     int rc = c.GetRegStatus(&s);
                     got = std::to_string(s);
                     return rc;
                 },
                 {"AT+CREG?"},
                 0,
                 "1"},
                {"packet",
                 nullptr,
                 [](Connection& c, std::string& got) {
                     int s = -1;
                     int rc = c.GetGprsRegStatus(&s);
                     got = std::to_string(s);
                     return rc;
                 },
                 {"AT+CGREG?"},
                 0,
                 "1"},
                {"error",
                 [](Sim& s) { CmeError(s, "AT+CREG?", 30); },
                 [](Connection& c, std::string& got) {
                     int s = -1;
                     return c.GetRegStatus(&s);
                 },
                 {"AT+CREG?"},
                 30,
                 ""},
                {"time-out",
                 [](Sim& s) { Silent(s, "AT+CREG?"); },
                 [](Connection& c, std::string& got) {
                     int s = -1;
                     return c.GetRegStatus(&s);
                 },
                 {"AT+CREG?"},
                 AT_RC_TIMEOUT,
                 ""},
                {"a state no standard knows",
                 [](Sim& s) { Malformed(s, "AT+CREG?", "+CREG: 2,77"); },
                 [](Connection& c, std::string& got) {
                     int s = -1;
                     return c.GetRegStatus(&s);
                 },
                 {"AT+CMEE?", "AT+CREG?"},  // the probe after the time-out above
                 AT_RC_ERROR,
                 ""},
            });
}

TEST_F(NetTest, OperatorInBothStandardForms) {
    for (bool act : {true, false}) {
        sim.Edit([act](modemsim::ModemState& m) { m.sw.copsAct = act; });
        SCOPED_TRACE(act ? "with access technology" : "without");
        RunRows(sim, c,
                {
                    {"current", nullptr, ReadOperator, {"AT+COPS=3,2", "AT+COPS?"}, 0, "0 00101"},
                    {"then list",
                     nullptr,
                     ListOperators,
                     {"AT+COPS=?"},
                     0,
                     act ? "2:Simnet:00101:2 1:Othernet:00102:0 3:Barrednet:00103:2 "
                         : "2:Simnet:00101:-1 1:Othernet:00102:-1 3:Barrednet:00103:-1 "},
                });
    }
}

TEST_F(NetTest, OperatorSelectionAndNetworkType) {
    RunRows(
        sim, c,
        {
            {"manual",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetOperator(1, "00102", -1); },
             {"AT+COPS=1,2,\"00102\""},
             0,
             ""},
            {"manual with technology",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetOperator(1, "00101", 2); },
             {"AT+COPS=1,2,\"00101\",2"},
             0,
             ""},
            {"automatic",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetOperator(0, "", -1); },
             {"AT+COPS=0"},
             0,
             ""},
            {"operator text that would add a command",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetOperator(1, "001\";+CFUN=0", -1); },
             {},
             AT_RC_ERROR,
             ""},
            {"other modes send nothing",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetOperator(4, "00101", -1); },
             {},
             0,
             ""},
            {"list: no operator row",
             [](Sim& s) { s.Fault(FaultKind::Error, "AT+COPS=?"); },
             ListOperators,
             {"AT+COPS=?"},
             AT_RC_ERROR,
             ""},
            {"type 3",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetNetWorkType(3); },
             {"AT+ERAT=2,2"},
             0,
             ""},
            {"type 0",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetNetWorkType(0); },
             {"AT+ERAT=0,0"},
             0,
             ""},
            {"then no such type",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetNetWorkType(4); },
             {},
             AT_RC_ERROR,
             ""},
            {"then read type",
             nullptr,
             [](Connection& c, std::string& got) {
                 int a = -1, b = -1, m = -1, p = -1;
                 int rc = c.QueryRatPs(&a, &b, &m, &p);
                 got = std::to_string(m) + "," + std::to_string(p);
                 return rc;
             },
             {"AT+ERAT?"},
             0,
             "0,0"},
            {"read type: 255 is no mode",
             [](Sim& s) { Malformed(s, "AT+ERAT?", "+ERAT: 1,1,255,0"); },
             [](Connection& c, std::string& got) {
                 int a = -1, b = -1, m = -1, p = -1;
                 int rc = c.QueryRatPs(&a, &b, &m, &p);
                 got = std::to_string(m);
                 return rc;
             },
             {"AT+ERAT?"},
             AT_RC_ERROR,
             "255"},
            {"empty APN",
             nullptr,
             [](Connection& c, std::string& got) { return c.SetAPN(""); },
             {"AT+CGDCONT=1,\"IP\",\"\",\"\",0,0"},
             0,
             ""},
            {"long APN is cut to 63",
             nullptr,
             [](Connection& c, std::string& got) {
                 return c.SetAPN(CString(std::string(70, 'a').c_str()));
             },
             {"AT+CGDCONT=1,\"IP\",\"" + std::string(63, 'a') + "\",\"\",0,0"},
             0,
             ""},
        });
}

}  // namespace
