// The request classes that no other test runs, one row each against the simulated modem: the
// commands the modem received, the result code and the typed answer printed as text.
#include <memory>
#include <sstream>

#include "ConnectionFixture.h"
#include "Requests.h"

using modemsim::FaultKind;

namespace {

// Runs single request objects directly on a connection to the simulated modem, with no agent,
// queue or window in between. Each row gives a name, an optional change to the simulator, a
// runner, the commands expected in order, the result code and the answer as text. Exec makes the
// runner: it builds the request, lets the row fill m_Data, calls Execute and passes the answer
// through Print. The values in m_Data decide which command is sent, so a row's parameters and its
// command list have to be changed together.
std::string Print(const CResponse* resp) {
    std::ostringstream o;
    if (auto* v = dynamic_cast<const RespInt*>(resp)) {
        o << v->m_Value;
    } else if (auto* d = dynamic_cast<const RespDual*>(resp)) {
        o << d->m_Value.wFirst << "," << d->m_Value.wSecond;
    } else if (auto* t = dynamic_cast<const RespText*>(resp)) {
        o << N(t->m_Value);
    } else if (auto* l = dynamic_cast<const RespInts*>(resp)) {
        for (int x : l->m_Value) o << x << " ";
    } else if (auto* cf = dynamic_cast<const RespCF*>(resp)) {
        o << cf->m_Value.nReason << "," << int(cf->m_Value.bStatus) << "," << int(cf->m_Value.nClass)
          << "," << N(cf->m_Value.strNumbers) << "," << cf->m_Value.nTime;
    } else if (auto* calls = dynamic_cast<const RespCalls*>(resp)) {
        o << calls->m_Value.size() << " calls";
    }
    return o.str();
}

// Runs req on the connection as the job thread does and prints its answer.
template <class R>
std::function<int(Connection&, std::string&)> Exec(std::function<void(R&)> fill = {}) {
    // fill is captured by copy because the returned function runs after Exec has ended. Every run
    // builds a fresh request, so no parameters carry over between rows.
    return [fill](Connection& c, std::string& got) {
        R req;
        // Calling an empty std::function throws, and rows without parameters pass none.
        if (fill) fill(req);
        // Answers are reference counted, so the deleter calls Release instead of delete. When
        // NewResponse gives null, Execute receives null and the text stays empty.
        std::unique_ptr<CResponse, void (*)(CResponse*)> resp(req.NewResponse(),
                                                               [](CResponse* r) {
                                                                   if (r) r->Release();
                                                               });
        const int rc = req.Execute(&c, resp.get());
        // The answer is printed whatever the result code, so failure rows expect a text too: a
        // missing SIM gives code 10 together with "5". It has to happen here, before resp releases
        // the object.
        got = resp ? Print(resp.get()) : "";
        return rc;
    };
}

class RequestTable : public ConnTest {
protected:
    void SetUp() override {
        ConnTest::SetUp();
        // Registration 1 means home, so the rows start on a modem that is in service.
        sim.Core([](modemsim::ModemCore& m) { m.setRegistration(1); });
    }
};

// For CReqQueryPin, 0 in n[0] asks for the current state with AT+CPIN?, while a PIN or PUK state
// asks for the tries of that code with AT+EPINC?. The answer is state and tries: "8,3" is
// SYS_PINREQ with three left, and a ready SIM gives "12,0" without a second command. The PIN2
// query needs both of its commands, one for the state and one for the tries.
TEST_F(RequestTable, SimAndPin) {
    RunRows(sim, c,
            {
                {"SIM present", nullptr, Exec<CReqQuerySim>(), {"AT+ESIMS?"}, 0, "7"},
                {"no SIM", [](Sim& s) { CmeError(s, "AT+ESIMS?", 10); }, Exec<CReqQuerySim>(), {"AT+ESIMS?"}, 10, "5"},
                {"SIM failure", [](Sim& s) { CmeError(s, "AT+ESIMS?", 13); }, Exec<CReqQuerySim>(), {"AT+ESIMS?"}, 13, "6"},
                {"PIN state ready", nullptr, Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = 0; }), {"AT+CPIN?"}, 0, "12,0"},
                {"PIN tries", nullptr, Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = SYS_PINREQ; }), {"AT+EPINC?"}, 0, "8,3"},
                {"PUK tries", nullptr, Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = SYS_PUKREQ; }), {"AT+EPINC?"}, 0, "9,10"},
                {"PIN2 tries", nullptr, Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = SYS_PIN2REQ; }), {"AT+EPINC?"}, 0, "10,3"},
                {"PUK2 tries", nullptr, Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = SYS_PUK2REQ; }), {"AT+EPINC?"}, 0, "11,10"},
                // The state is unknown (-1 in its 16 bits) and the failure is the answer's code.
                {"PIN state error", [](Sim& s) { CmeError(s, "AT+CPIN?", 100); },
                 Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = 0; }), {"AT+CPIN?"}, 100, "65535,0"},
                {"PIN2 state: not entered since power-on", nullptr, Exec<CReqQueryPin2>(), {"AT+EPIN2?", "AT+EPINC?"}, 0, "10,3"},
            });
}

// Forwarding, waiting and the CLIR query travel as dialled codes inside AT+ECUSD, whereas setting
// CLIR has a command of its own. The tone requests answer with the call list even when the modem
// refuses, hence code 3 beside "0 calls". An accepted SIM Toolkit call reads the list once
// beforehand to have something to compare with, then ten times, which makes eleven AT+CLCC. A
// refused one does not look at the list.
TEST_F(RequestTable, ServicesAndCalls) {
    RunRows(sim, c,
            {
                {"CLIR set", nullptr, Exec<CReqSetClir>([](CReqSetClir& r) { r.m_Data.n[0] = 1; }), {"AT+CLIR=1"}, 0, "1"},
                // m << 16 | n: presentation temporarily allowed (4), the setting suppresses (1).
                {"CLIR read", [](Sim& s) { s.Edit([](modemsim::ModemState& m) { m.call.clir = 1; }); },
                 Exec<CReqGetClir>(), {"AT+ECUSD=1,1,\"*#31#\""}, 0, "262145"},
                {"forwarding read", nullptr,
                 Exec<CReqReadCF>([](CReqReadCF& r) { r.m_Data.n[0] = 0; r.m_Data.n[1] = 1; }),
                 {"AT+ECUSD=1,1,\"*#21**1#\""}, 0, "0,0,0,,0"},
                {"forwarding write", nullptr,
                 Exec<CReqWriteCF>([](CReqWriteCF& r) {
                     // The reason picks the service code: 2 becomes 61 here, while 0 in the read
                     // row above becomes 21.
                     r.m_Data.n[0] = 2;
                     // Two values share this number, 3 in the lower 16 bits and 1 above them: 3 |
                     // 65536 is 65539. The shift binds tighter than the or, so no parentheses are
                     // needed. The upper 1 appears as the field after the phone number.
                     r.m_Data.n[1] = 3 | 1 << 16;
                     // Becomes the last field of the code, the 20 before the closing #.
                     r.m_Data.n[2] = 20;
                     r.m_Data.s[0] = L"+15550123";
                 }), {"AT+ECUSD=1,1,\"**61*+15550123*1*20#\""}, 0, ""},
                {"waiting read", nullptr, Exec<CReqReadCW>([](CReqReadCW& r) { r.m_Data.n[0] = 1; }), {"AT+ECUSD=1,1,\"*#43*1#\""}, 0, "1"},
                {"waiting write", nullptr,
                 Exec<CReqWriteCW>([](CReqWriteCW& r) { r.m_Data.n[0] = 0; r.m_Data.n[1] = 1; }), {"AT+ECUSD=1,1,\"#43*1#\""}, 0, ""},
                // Without a call the modem refuses the first tone and the rest are not sent.
                {"DTMF tones", nullptr,
                 Exec<CReqSendDtmf>([](CReqSendDtmf& r) { r.m_Data.s[0] = L"12#"; }), {"AT+VTS=1"}, 3, "0 calls"},
                {"DTMF one tone", nullptr,
                 Exec<CReqSendDtmf>([](CReqSendDtmf& r) { r.m_Data.n[0] = '5'; }), {"AT+VTS=5"}, 3, "0 calls"},
                {"phonebook count", nullptr,
                 Exec<CReqCountPbk>([](CReqCountPbk& r) { r.m_Data.s[0] = L"SM"; }),
                 {"AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBS?"}, 0, "250 40 14 0 "},
                // No call appears: the list is looked at ten times, then the answer goes.
                {"SIM Toolkit call accepted, waits for the call list to change", nullptr,
                 Exec<CReqStkCall>([](CReqStkCall& r) { r.m_Data.n[0] = 0; }),
                 {"AT+CLCC", "AT+STKCALL=0", "AT+CLCC", "AT+CLCC", "AT+CLCC", "AT+CLCC", "AT+CLCC",
                  "AT+CLCC", "AT+CLCC", "AT+CLCC", "AT+CLCC", "AT+CLCC"},
                 0, "0 calls"},
                {"SIM Toolkit call refused", nullptr,
                 Exec<CReqStkCall>([](CReqStkCall& r) { r.m_Data.n[0] = 1; }), {"AT+STKCALL=1"}, 0, "0 calls"},
            });
}

TEST_F(RequestTable, PinStateOfALockedSim) {
    RunRows(sim, c,
            {
                {"PIN state asks for the PIN",
                 [](Sim& s) {
                     // Both fields are needed: the lock makes the SIM ask for a PIN, and
                     // pinVerified has to be false for the question to be still open. The state
                     // answer holds no tries, so the request goes on to AT+EPINC?, which the ready
                     // SIM in SimAndPin does not need.
                     s.Edit([](modemsim::ModemState& m) {
                         m.sim.pinLock = true;
                         m.sim.pinVerified = false;
                     });
                 },
                 Exec<CReqQueryPin>([](CReqQueryPin& r) { r.m_Data.n[0] = 0; }),
                 {"AT+CPIN?", "AT+EPINC?"}, 0, "8,3"},
            });
}

TEST_F(RequestTable, PowerOffWithANegativeModeOnlyClosesThePort) {
    RunRows(sim, c,
            {
                {"power-off -1", nullptr,
                 Exec<CReqPowerOff>([](CReqPowerOff& r) { r.m_Data.n[0] = -1; }), {}, 0, ""},
            });
    // The row expects no command and an empty answer, so the closed connection is the one visible
    // effect left to check.
    EXPECT_FALSE(c.IsOpen());
}

}  // namespace
