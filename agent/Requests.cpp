/*
 * Runs each request as one or more modem commands, puts what was read into the typed answer and
 * returns a result code for the owner. Start-up requests stop at their first failing command.
 * Failed PIN and password operations are followed by a query, so that the owner learns the state
 * and the tries left. Most call operations end by reading the call list again, and then the result
 * describes that reading rather than the command before it.
 */
#include "Requests.h"

#include <string>

#include "Timing.h"
#include "UrcValue.h"

namespace {
// Runs the operations in order; stops at the first result other than 0 and answers it.
template <class... F>
int Sequence(F&&... ops) {
    // The fold runs left to right and && cuts it short: with results 0, 100, 0 the third operation
    // never runs and 100 is answered. Without operations the answer is 0.
    int rc = AT_RC_OK;
    (((rc = ops()) == AT_RC_OK) && ...);
    return rc;
}
}  // namespace

// ---- start-up and power ----

int CReqPowerOn::Execute(Connection* c, CResponse*) {
    // The functionality level comes last, so a failure in the earlier settings leaves it as it
    // was.
    return Sequence([&] { return c->SetSleepMode(0); }, [&] { return c->EchoOff(); },
                    [&] { return c->SetErrorReport(1); }, [&] { return c->PowerOn(m_Data.n[0]); });
}

int CReqPowerOff::Execute(Connection* c, CResponse*) {
    int rc = AT_RC_OK;
    if (m_Data.n[0] >= 0) {
        rc = c->EndCall();
        // Only a timeout skips the power-off, since a silent modem would just cost another wait.
        // Any other EndCall error is dropped and replaced by the result of PowerOff.
        if (rc != AT_RC_TIMEOUT) rc = c->PowerOff();
    }
    c->Close();  // the port is closed whatever the modem did
    return rc;
}

int CReqInitBasic::Execute(Connection* c, CResponse*) {
    int rc = Sequence([&] { return c->SetInd(255); }, [&] { return c->SetRegReport(2, 2); },
                      [&] { return c->SetSignalReport(1); }, [&] { return c->SetBearerReport(1); },
                      [&] { return c->EndCall(); });
    // Any failure so far, even that of EndCall, leaves the character set unswitched.
    if (rc != AT_RC_OK) return rc;
    // The probe's result is not looked at, so it cannot stop the start-up.
    c->ProbeUcs2x81();
    rc = c->SetCharset("UCS2");
    // The program's USSD character set changes only after the modem has accepted the switch, which
    // keeps both sides in step.
    if (rc == AT_RC_OK) SetUssdTeCharset(TeCharset::Ucs2);
    return rc;
}

int CReqInitAdv::Execute(Connection* c, CResponse*) {
    return Sequence([&] { return c->SetCallWaitingReport(1); },
                    [&] { return c->SetSsNotification(1, 1); });
}

int CReqInitNet::Execute(Connection* c, CResponse*) {
    return Sequence([&] { return c->SetUssdMode(1); }, [&] { return c->SetAocMode(1); },
                    [&] { return c->SetAcmWarning(1); });
}

// ---- SIM, PIN and identity ----

int CReqQuerySim::Execute(Connection* c, CResponse* resp) {
    int& v = Answer(resp).m_Value;
    int present = 0;
    const int rc = c->QuerySim(&present);
    // Only the value is translated; the result stays the modem's. Error 10 thus answers SYS_NOSIM
    // together with result 10, whereas CReqQueryPin turns the same error into success.
    switch (rc) {
        case AT_RC_OK:
            v = present ? SYS_SIMOK : SYS_NOSIM;
            break;
        case 10:
            v = SYS_NOSIM;
            break;
        case 13:
        case 15:
        case 262:
            v = SYS_BADSIM;
            break;
        default:
            v = 0;
            break;
    }
    return rc;
}

int CReqQueryPin::Execute(Connection* c, CResponse* resp) {
    DualWord& v = Answer(resp).m_Value;
    const int kind = m_Data.n[0];
    int rc = AT_RC_OK;
    int tries = 0;
    // A nonzero kind is itself a PIN state, so the modem is asked only for the tries: kind 9
    // answers {9, tries}.
    if (kind != 0) {
        tries = QueryPinRetries(c, kind);
        v = DualWord(kind, tries);
    } else {
        std::string text;
        rc = c->QueryPin(text);
        switch (rc) {
            case AT_RC_OK: {
                const int state = PinStateFromText(text.c_str());
                tries = QueryPinRetries(c, state);
                v = DualWord(state, tries);
                break;
            }
            // A missing or bad SIM is a valid finding here, so rc becomes 0 and the owner reads
            // the state from the answer.
            case 10:
                v = DualWord(SYS_NOSIM, 0);
                rc = AT_RC_OK;
                break;
            case 13:
            case 15:
            case 262:
                v = DualWord(SYS_BADSIM, 0);
                rc = AT_RC_OK;
                break;
            default:
                v = DualWord(-1, 0);
                break;
        }
    }
    // A failed count of the tries fails the whole request, although the answer already holds the
    // state with -1 tries.
    if (rc == AT_RC_OK && tries == -1) return AT_RC_ERROR;
    return rc;
}

int CReqPinValidate::Execute(Connection* c, CResponse* resp) {
    const int rc = c->PinValidate(m_Data.s[0], m_Data.s[1]);
    // After a timeout no more commands are sent to a modem that did not reply. After a refusal the
    // state is read again, giving for example {8, 2} for two PIN tries left, while the result
    // stays that of the refused entry.
    if (rc == AT_RC_OK || rc == AT_RC_TIMEOUT) return rc;
    std::string text;
    if (c->QueryPin(text) == AT_RC_OK) {
        const int state = PinStateFromText(text.c_str());
        Answer(resp).m_Value = DualWord(state, QueryPinRetries(c, state));
    }
    return rc;
}

int CReqQueryPin2::Execute(Connection* c, CResponse* resp) {
    std::string text;
    const int rc = c->QueryPin2(text);
    if (rc != AT_RC_OK) return rc;
    // A "READY" text stays 12 here and gets 0 tries without a command; QueryPinState would replace
    // it by the PIN2 state and its real count.
    const int state = PinStateFromText(text.c_str());
    const int tries = QueryPinRetries(c, state);
    Answer(resp).m_Value = DualWord(state, tries);
    return tries == -1 ? AT_RC_ERROR : AT_RC_OK;
}

namespace {
// After a failed password operation the answer reports the PIN state of kind.
int ReportPinAfter(Connection* c, CResponse* resp, int rc, int kind) {
    // The result of this query is dropped, so the owner still sees why the operation failed. The
    // response must be a RespDual, as the cast throws otherwise; a request that uses this helper
    // therefore needs RespDual as its answer type.
    if (rc != AT_RC_OK) QueryPinState(c, &dynamic_cast<RespDual&>(*resp).m_Value, kind);
    return rc;
}
}  // namespace

int CReqPin2Validate::Execute(Connection* c, CResponse* resp) {
    return ReportPinAfter(c, resp, c->Pin2Validate(m_Data.s[0], m_Data.s[1]), 1);
}

int CReqSetSimLock::Execute(Connection* c, CResponse* resp) {
    // Only the low byte counts: 1 enables the lock, while 0 and 0x100 both disable it.
    const bool enable = (m_Data.n[0] & 0xFF) != 0;
    return ReportPinAfter(c, resp, c->SetSimLock(enable, m_Data.s[0]), 0);
}

int CReqChangePwd::Execute(Connection* c, CResponse* resp) {
    const char* fac = FacilityName(m_Data.n[0]);
    const int rc = c->ChangePwd(CString(fac ? fac : ""), m_Data.s[0], m_Data.s[1]);
    // The facility index serves as the PIN kind: 0 reports the PIN and 1 the PIN2. For other
    // facilities the answer keeps its initial value.
    return ReportPinAfter(c, resp, rc, m_Data.n[0]);
}

int CReqUnblockPIN::Execute(Connection* c, CResponse* resp) {
    const int rc = c->UnblockPIN(m_Data.n[0] != 0 ? "P2" : "SC", m_Data.s[0], m_Data.s[1]);
    return ReportPinAfter(c, resp, rc, m_Data.n[0]);
}

int CReqGetSimLock::Execute(Connection* c, CResponse* resp) {
    return c->GetSimLock(&Answer(resp).m_Value);
}
int CReqGetIMSI::Execute(Connection* c, CResponse* resp) {
    return c->GetIMSI(Answer(resp).m_Value);
}
int CReqGetSimOwner::Execute(Connection* c, CResponse* resp) {
    return c->GetSimOwner(Answer(resp).m_Value);
}
int CReqGetIMEI::Execute(Connection* c, CResponse* resp) {
    return c->GetIMEI(Answer(resp).m_Value);
}
int CReqGetVersion::Execute(Connection* c, CResponse* resp) {
    return c->GetVersion(Answer(resp).m_Value);
}
int CReqGetVERNO::Execute(Connection* c, CResponse* resp) {
    return c->GetVERNO(Answer(resp).m_Value);
}

// ---- network ----

int CReqQueryInd::Execute(Connection* c, CResponse* resp) {
    int flags = -1;
    int status = 0;
    int rc = c->GetRegStatus(&status);
    // The circuit-switched state wins for home and roaming: SMS and calls work without packets.
    if (status != 1 && status != 5) rc = c->GetGprsRegStatus(&status);
    // rc comes from the last registration query made: circuit-switched status 2 followed by packet
    // status 1 answers 1, and an error of the first query is forgotten. If registration could not
    // be read, the flags stay -1.
    if (rc == AT_RC_OK) rc = c->QueryInd(&flags);
    Answer(resp).m_Value = DualWord(flags, status);
    return rc;
}

int CReqQueryGprsState::Execute(Connection* c, CResponse* resp) {
    return c->GetGprsRegStatus(&Answer(resp).m_Value);
}

int CReqGetOperator::Execute(Connection* c, CResponse* resp) {
    OPERINFO& v = Answer(resp).m_Value;
    return c->GetOperator(m_Data.n[0], &v.nMode, v.strOper);
}

int CReqListOperator::Execute(Connection* c, CResponse* resp) {
    return c->ListOperator(Answer(resp).m_Value);
}

int CReqSetOperator::Execute(Connection* c, CResponse*) {
    // The request's user value doubles as the last argument and still returns to the owner in the
    // answer.
    return c->SetOperator(m_Data.n[0], m_Data.s[0], static_cast<int>(m_lExtValue));
}

int CReqQueryRatPs::Execute(Connection* c, CResponse* resp) {
    int c1 = -1, c2 = -1, c3 = -1, c4 = -1;
    const int rc = c->QueryRatPs(&c1, &c2, &c3, &c4);
    // Filled even on failure, so the owner can count on four entries; those not read are -1.
    Answer(resp).m_Value = {c1, c2, c3, c4};
    return rc;
}

int CReqSetNetWorkType::Execute(Connection* c, CResponse*) {
    return c->SetNetWorkType(m_Data.n[0]);
}

int CReqSetAPN::Execute(Connection* c, CResponse*) {
    return c->SetAPN(m_Data.s[0]);
}

// ---- calls ----

int CReqQueryCall::Execute(Connection* c, CResponse* resp) {
    return QueryCallList(c, &Answer(resp).m_Value);
}

int CReqMakeCall::Execute(Connection* c, CResponse* resp) {
    CCallList& out = Answer(resp).m_Value;
    const bool network = m_Data.n[0] != 0;
    CCallList before;
    if (network) {
        // The calls are recorded before dialling, because WaitCallListChange recognises the new
        // call only by comparison. If they cannot be read, nothing is dialled.
        const int rc = QueryCallList(c, &before);
        if (rc != AT_RC_OK) return rc;
    }
    const int rc = c->MakeCall(m_Data.s[0]);
    if (!network) {
        // An emergency call without network: give the modem time before anything else runs.
        if (!JobPause(TimingMs(TimingId::EmergencyCallPause))) return AT_RC_CANCELLED;
        return rc;
    }
    // After a refused dial the result is that of the list reading, so it can be 0; the owner sees
    // from the list that no call was added.
    if (rc != AT_RC_OK) return QueryCallList(c, &out);
    return WaitCallListChange(c, before, out);
}

int CReqEndCall::Execute(Connection* c, CResponse* resp) {
    const int rc = c->EndCall();
    if (m_Data.n[0] != 0) return QueryCallList(c, &Answer(resp).m_Value);
    return rc;
}

int CReqHoldCall::Execute(Connection* c, CResponse* resp) {
    const int rc = c->HoldCall(m_Data.n[0], m_Data.n[1]);
    // A timeout leaves open whether the modem acted, so the list is read then too. After any other
    // error the answer stays empty.
    if (rc == AT_RC_OK || rc == AT_RC_TIMEOUT) return QueryCallList(c, &Answer(resp).m_Value);
    return rc;
}

int CReqAnswerCall::Execute(Connection* c, CResponse* resp) {
    // The result is dropped on purpose of the list: whether the call was answered shows in the
    // calls read next.
    c->AnswerCall();
    return QueryCallList(c, &Answer(resp).m_Value);
}

int CReqDeflectCall::Execute(Connection* c, CResponse* resp) {
    c->DeflectCall(m_Data.s[0], -1);
    return QueryCallList(c, &Answer(resp).m_Value);
}

int CReqSendDtmf::Execute(Connection* c, CResponse*) {
    // A nonzero n[0] is one character code, 0x35 sending '5', and the string is then ignored.
    // Otherwise "12#" takes three commands, stopping at the first failure, and an empty string
    // succeeds without any.
    if (m_Data.n[0] != 0) return c->SendDtmf(static_cast<char>(m_Data.n[0] & 0xFF));
    int rc = AT_RC_OK;
    const CString& tones = m_Data.s[0];
    for (int i = 0; i < tones.GetLength() && rc == AT_RC_OK; ++i)
        rc = c->SendDtmf(static_cast<char>(tones.GetAt(i) & 0xFF));
    return rc;
}

int CReqExtErr::Execute(Connection* c, CResponse* resp) {
    ERROREX& v = Answer(resp).m_Value;
    // All bits set reads as -1 once stored in nCause, which marks a cause that was not delivered.
    unsigned cause = 0xFFFFFFFFu;
    const int rc = c->ExtErr(&cause, v.strReport);
    v.nCause = static_cast<int>(cause);
    return rc;
}

// ---- supplementary services and USSD ----

int CReqGetClir::Execute(Connection* c, CResponse* resp) {
    int n = -1, m = -1;
    const int rc = c->GetClir(&n, &m);
    // Packs m into the high word and n into the low one: n = 1 and m = 4 give 0x00040001. The mask
    // keeps a negative n from overwriting m.
    if (rc == AT_RC_OK)
        Answer(resp).m_Value = static_cast<int>((static_cast<unsigned>(m) << 16) |
                                                (static_cast<unsigned>(n) & 0xFFFF));
    return rc;
}

int CReqSetClir::Execute(Connection* c, CResponse* resp) {
    const int rc = c->SetClir(m_Data.n[0]);
    if (rc == AT_RC_OK) Answer(resp).m_Value = m_Data.n[0];
    return rc;
}

int CReqGetFacLock::Execute(Connection* c, CResponse* resp) {
    const char* fac = FacilityName(m_Data.n[0]);
    // An index outside 0..13 is refused before anything reaches the modem.
    if (!fac) return AT_RC_ERROR;
    return c->GetFacLock(&Answer(resp).m_Value, fac, m_Data.n[1]);
}

int CReqSetFacLock::Execute(Connection* c, CResponse*) {
    const char* fac = FacilityName(m_Data.n[0]);
    if (!fac) return AT_RC_ERROR;
    return c->SetFacLock(fac, (m_Data.n[1] & 0xFF) != 0, m_Data.s[0], m_Data.n[2]);
}

int CReqReadCF::Execute(Connection* c, CResponse* resp) {
    CFSTRUCT& v = Answer(resp).m_Value;
    // Reason and class go in first, because ReadCF receives its question in the same structure
    // that carries the answer.
    v.nReason = m_Data.n[0];
    v.nClass = static_cast<uint8_t>(m_Data.n[1] & 0xFF);
    return c->ReadCF(&v);
}

int CReqWriteCF::Execute(Connection* c, CResponse*) {
    CFSTRUCT cf;
    cf.nReason = m_Data.n[0];
    // n[1] packs two bytes: 0x00010003 means status 3 and class 1.
    cf.bStatus = static_cast<uint8_t>(m_Data.n[1] & 0xFF);
    cf.nClass = static_cast<uint8_t>((m_Data.n[1] >> 16) & 0xFF);
    cf.SetNoReplyTime(m_Data.n[2], 255);
    cf.SetNumber(m_Data.s[0], 255);
    return c->WriteCF(&cf);
}

int CReqReadCW::Execute(Connection* c, CResponse* resp) {
    return c->ReadCW(&Answer(resp).m_Value, m_Data.n[0]);
}

int CReqWriteCW::Execute(Connection* c, CResponse*) {
    return c->WriteCW(m_Data.n[0] != 0, m_Data.n[1]);
}

int CReqUssdCtrl::Execute(Connection* c, CResponse*) {
    if (!m_Data.s[0].IsEmpty()) return c->SendUssd(m_Data.n[0], m_Data.s[0]);
    return c->SetUssdMode(m_Data.n[0]);
}

// ---- SMS and phonebook storage ----

int CReqConfigSms::Execute(Connection* c, CResponse*) {
    return Sequence([&] { return c->SetSmsIndication(2, 1, 2, 1, 0); },
                    [&] { return c->SetSmsFormat(0); });
}

int CReqSetSmsMem3::Execute(Connection* c, CResponse*) {
    return c->SelectSmsStorage(CString(), m_Data.s[0]);
}

int CReqGetSmsMem3::Execute(Connection* c, CResponse* resp) {
    return c->GetSmsStorage(3, Answer(resp).m_Value);
}

int CReqCountSms::Execute(Connection* c, CResponse* resp) {
    return c->CountSms(m_Data.s[0], Answer(resp).m_Value);
}

int CReqSetSmsStat::Execute(Connection* c, CResponse*) {
    return c->SetSmsStat(m_Data.n[0]);
}

int CReqSetSmsc::Execute(Connection* c, CResponse*) {
    return c->SetSmsc(m_Data.s[0]);
}

int CReqCountPbk::Execute(Connection* c, CResponse* resp) {
    int info[4] = {0, 0, 0, 0};  // capacity, used, number length, text length
    const int rc = c->CountPbk(m_Data.s[0], info, 255);
    // The answer moves the used count to the end: info {250, 12, 40, 18} becomes {250, 40, 18,
    // 12}.
    Answer(resp).m_Value = {info[0], info[2], info[3], info[1]};
    return rc;
}

// ---- SIM Toolkit and device ----

int CReqStkRespond::Execute(Connection* c, CResponse*) {
    return c->StkRespond(m_Data.s[0]);
}
int CReqStkEnvelope::Execute(Connection* c, CResponse*) {
    return c->StkEnvelope(m_Data.s[0]);
}

int CReqStkCall::Execute(Connection* c, CResponse* resp) {
    // n[0] holds two numbers: 0x00010004 gives h = 1 and v = 4, so HoldCall(1, 0) runs before
    // StkCall(4). A high word of 0 leaves present calls alone, and one above 2 ends them.
    const int h = (m_Data.n[0] >> 16) & 0xFFFF;
    const int v = m_Data.n[0] & 0xFFFF;
    if (h != 0) {
        const int rc = (h == 1 || h == 2) ? c->HoldCall(h, 0) : c->EndCall();
        if (rc != AT_RC_OK) {
            c->StkCall(32);  // tells the SIM the set-up failed
            return rc;
        }
    }
    const bool waits = v == 0 || v == 4;
    CCallList before;
    if (waits) {
        // As in CReqMakeCall, the calls are recorded before the set-up so that the new one can be
        // told apart. A failure must still be reported to the SIM before leaving.
        const int rc = QueryCallList(c, &before);
        if (rc != AT_RC_OK) {
            c->StkCall(32);
            return rc;
        }
    }
    const int rc = c->StkCall(v);
    // For other values of v no call list is read and the answer stays empty.
    if (!waits) return rc;
    CCallList& out = Answer(resp).m_Value;
    if (rc != AT_RC_OK) return QueryCallList(c, &out);
    return WaitCallListChange(c, before, out);
}

int CReqStkSS::Execute(Connection* c, CResponse*) {
    return c->StkSS(m_Data.n[0]);
}
int CReqStkUSSD::Execute(Connection* c, CResponse*) {
    return c->StkUSSD(m_Data.n[0]);
}
int CReqStkSMS::Execute(Connection* c, CResponse*) {
    return c->StkSMS(m_Data.n[0]);
}
int CReqStkDTMF::Execute(Connection* c, CResponse*) {
    return c->StkDTMF(m_Data.n[0]);
}
int CReqStkATCmd::Execute(Connection* c, CResponse*) {
    return c->StkATCmd(m_Data.n[0]);
}
int CReqSetLogMode::Execute(Connection* c, CResponse*) {
    return c->SetLogMode(m_Data.n[0] != 0);
}
int CReqSetDbgPort::Execute(Connection* c, CResponse*) {
    return c->SetDbgPort(m_Data.n[0] != 0);
}
