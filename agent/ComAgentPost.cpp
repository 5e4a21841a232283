// The posting methods: a state gate, the request built and queued for the job thread. The answer
// comes later as the owner's message; a refusal builds and posts nothing.
#include "CCall.h"
#include "ComAgent.h"

// The common shape: gate, build with the data set by FILL, queue.
#define AGENT_POST(GATE, QUEUE, REQ, FILL)                  \
    do {                                                    \
        if (Below(GATE)) return ERR_SYS_STATE;              \
        REQ* r = NewReq<REQ>(hWnd, uMsg, wStep, lExtValue); \
        FILL;                                               \
        return QUEUE(r);                                    \
    } while (0)

// Fills the FILL slot for requests that carry no data. A FILL with several assignments goes in
// parentheses and uses the comma operator, because a bare comma would split the macro's arguments.
#define NOTHING (void)r

// The state must be exactly SYS_ATREADY, not merely at or above it, so a power-on is refused once
// the start-up has moved on to a SIM or network state. EnterState posts it at step 0, and
// OnRequestResult repeats a failed one at steps 1 and 2 before it falls back to SYS_DISC.
int CComAgent::PostPowerOn(HWND hWnd, UINT uMsg, WORD wStep, bool bFull, long lExtValue) {
    if (GetSysState() != SYS_ATREADY) return ERR_SYS_STATE;
    auto* r = NewReq<CReqPowerOn>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = bFull ? 1 : 4;
    return PushHigh(r);
}

int CComAgent::PostSetDbgPort(HWND hWnd, UINT uMsg, WORD wStep, bool bOn, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqSetDbgPort, r->m_Data.n[0] = bOn);
}

int CComAgent::PostSetLogMode(HWND hWnd, UINT uMsg, WORD wStep, bool bOn, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqSetLogMode, r->m_Data.n[0] = bOn);
}

// No gate, so a power-off is queued in any state. Below SYS_ATREADY the request carries -1 instead
// of 4; the choice is made from the state at posting time, not from the state when the job thread
// runs it.
int CComAgent::PostPowerOff(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    auto* r = NewReq<CReqPowerOff>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = Below(SYS_ATREADY) ? -1 : 4;
    return PushNormal(r);
}

// Second link of the start-up chain: OnRequestResult posts it at step 10 once power-on succeeds,
// and repeats it at 11 and 12 on failure.
int CComAgent::PostInitBasic(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushHigh, CReqInitBasic, NOTHING);
}

// EnterState posts this on reaching SYS_PINREADY, which is exactly the gate, so the state has to
// be stored before the post or the request is refused.
int CComAgent::PostInitAdv(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushHigh, CReqInitAdv, NOTHING);
}

int CComAgent::PostInitNet(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushHigh, CReqInitNet, NOTHING);
}

int CComAgent::PostQuerySim(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqQuerySim, NOTHING);
}

int CComAgent::PostQueryPin(HWND hWnd, UINT uMsg, WORD wStep, int nKind, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqQueryPin, r->m_Data.n[0] = nKind);
}

// QueueRegistrationQuery takes a nonzero return as a refusal and clears its pending mark, so a
// successful post has to return 0; otherwise a second query could be queued beside the first.
int CComAgent::PostQueryInd(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqQueryInd, NOTHING);
}

int CComAgent::PostQueryCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    if (Below(SYS_PINREADY)) return ERR_SYS_STATE;
    // Polling starts after the gate and before the push, so a refused query leaves polling as it
    // was.
    StartPolling(1, 0);
    return PushHigh(NewReq<CReqQueryCall>(hWnd, uMsg, wStep, lExtValue));
}

// An empty strNewPin means a plain PIN entry and needs SYS_PINREQ; a filled one needs SYS_PUKREQ.
// The match is exact: a new PIN given while the SIM wants just its PIN is refused, and so is a
// lone code while it wants the PUK.
int CComAgent::PostPinValidate(HWND hWnd, UINT uMsg, WORD wStep, const CString& strPin,
                               const CString& strNewPin, long lExtValue) {
    if (GetSysState() != (strNewPin.IsEmpty() ? SYS_PINREQ : SYS_PUKREQ)) return ERR_SYS_STATE;
    auto* r = NewReq<CReqPinValidate>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.s[0] = strPin;
    r->m_Data.s[1] = strNewPin;
    PushNormal(r);
    // The agent's own query follows the code. Its answer comes back at step 40 to OnPinAnswer,
    // which moves the system state on; this method never changes the state itself. The 0 returned
    // below says that the gate was passed, not that the code was accepted.
    PostQueryPin(m_hWnd, WM_RSP_CALLBACK, 40, 0, 0);
    return 0;
}

// Calls are possible from SYS_NOSIM up, so an emergency number can be dialled without a usable SIM
// or a network. Any other number needs a state above SYS_NETSEARCH: while searching, it gets
// ERR_NO_NETWORK.
int CComAgent::PostMakeCall(HWND hWnd, UINT uMsg, WORD wStep, const CString& strNumber,
                            long lExtValue) {
    // Read once, so that the gate, the emergency check and the request's data all rest on the same
    // state even if it changes meanwhile.
    const int s = GetSysState();
    if (s < SYS_NOSIM) return ERR_SYS_STATE;
    const bool network = s > SYS_NETSEARCH;
    if (!network && !CCall::IsEmergencyNumber(strNumber)) return ERR_NO_NETWORK;
    auto* r = NewReq<CReqMakeCall>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = network ? 1 : 0;
    r->m_Data.s[0] = strNumber;
    // Without a network a leading plus is dropped: +112, if accepted as an emergency number, is
    // queued as 112. The length is tested first because GetAt(0) is not valid on an empty string.
    if (!network && strNumber.GetLength() > 0 && strNumber.GetAt(0) == L'+')
        r->m_Data.s[0] = strNumber.Mid(1, strNumber.GetLength() - 1);
    r->m_wCallUpdate = network ? 1 : 0;
    return PushHigh(r);
}

// Has no state gate: an answer is queued whatever the state, and m_wCallUpdate is set regardless
// of the network.
int CComAgent::PostAnswerCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    auto* r = NewReq<CReqAnswerCall>(hWnd, uMsg, wStep, lExtValue);
    r->m_wCallUpdate = 1;
    return PushHigh(r);
}

int CComAgent::PostHoldCall(HWND hWnd, UINT uMsg, WORD wStep, int nOp, int nIndex, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushHigh, CReqHoldCall,
               (r->m_Data.n[0] = nOp, r->m_Data.n[1] = nIndex, r->m_wCallUpdate = 1));
}

int CComAgent::PostEndCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    // True from SYS_NETREADY up. An emergency call made while searching can still be ended, since
    // the gate is SYS_ATREADY, but its request then carries 0 in both n[0] and m_wCallUpdate,
    // matching what PostMakeCall sets for such a call.
    const bool network = GetSysState() > SYS_NETSEARCH;
    AGENT_POST(SYS_ATREADY, PushHigh, CReqEndCall,
               (r->m_Data.n[0] = network, r->m_wCallUpdate = network));
}

// Ungated like PostAnswerCall; the number is passed on unchecked, even when empty.
int CComAgent::PostDeflectCall(HWND hWnd, UINT uMsg, WORD wStep, const CString& strNumber,
                               long lExtValue) {
    auto* r = NewReq<CReqDeflectCall>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.s[0] = strNumber;
    r->m_wCallUpdate = 1;
    return PushHigh(r);
}

int CComAgent::PostSendDtmfChar(HWND hWnd, UINT uMsg, WORD wStep, char cTone, long lExtValue) {
    // The cast keeps a tone with its high bit set positive: where char is signed, 0xB0 would
    // otherwise be stored as -80 instead of 176.
    AGENT_POST(SYS_ATREADY, PushHigh, CReqSendDtmf,
               r->m_Data.n[0] = static_cast<unsigned char>(cTone));
}

// Shares CReqSendDtmf with PostSendDtmfChar, but puts the tones in s[0] and leaves n[0] as NewReq
// built it. A change to that request has to serve both forms.
int CComAgent::PostSendDtmf(HWND hWnd, UINT uMsg, WORD wStep, const CString& strTones,
                            long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushHigh, CReqSendDtmf, r->m_Data.s[0] = strTones);
}

int CComAgent::PostExtErr(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushHigh, CReqExtErr, NOTHING);
}

int CComAgent::PostSetClir(HWND hWnd, UINT uMsg, WORD wStep, int nMode, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqSetClir, r->m_Data.n[0] = nMode);
}

int CComAgent::PostGetClir(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqGetClir, NOTHING);
}

int CComAgent::PostChangePwd(HWND hWnd, UINT uMsg, WORD wStep, unsigned nWhich,
                             const CString& strOld, const CString& strNew, long lExtValue) {
    if (Below(SYS_PINREADY)) return ERR_SYS_STATE;
    auto* r = NewReq<CReqChangePwd>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = static_cast<int>(nWhich);
    r->m_Data.s[0] = strOld;
    r->m_Data.s[1] = strNew;
    PushNormal(r);
    // For nWhich 0 the PIN state is asked for again, so that OnPinAnswer can bring the system
    // state into line; for other values no query follows.
    if (nWhich == 0) PostQueryPin(m_hWnd, WM_RSP_CALLBACK, 40, 0, 0);
    return 0;
}

// The gate lies above SYS_PINREADY, so a SIM stopped at SYS_PUKREQ is refused here and goes
// through PostPinValidate with a new PIN instead.
int CComAgent::PostUnblockPIN(HWND hWnd, UINT uMsg, WORD wStep, int nWhich, const wchar_t* szPuk,
                              const wchar_t* szNewPin, long lExtValue) {
    if (Below(SYS_NONETWORK)) return ERR_SYS_STATE;
    auto* r = NewReq<CReqUnblockPIN>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = nWhich;
    // Null pointers become empty strings, so the request always holds valid text.
    r->m_Data.s[0] = szPuk ? szPuk : L"";
    r->m_Data.s[1] = szNewPin ? szNewPin : L"";
    PushNormal(r);
    if (nWhich == 0) PostQueryPin(m_hWnd, WM_RSP_CALLBACK, 40, 0, 0);
    return 0;
}

int CComAgent::PostGetSimLock(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqGetSimLock, NOTHING);
}

int CComAgent::PostSetSimLock(HWND hWnd, UINT uMsg, WORD wStep, bool bEnable, const CString& strPin,
                              long lExtValue) {
    if (Below(SYS_PINREADY)) return ERR_SYS_STATE;
    auto* r = NewReq<CReqSetSimLock>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = bEnable ? 1 : 0;
    r->m_Data.s[0] = strPin;
    PushNormal(r);
    // Asks for the PIN state after the lock change, with the answer going to the agent's own
    // window; the caller's message still comes from the request queued above.
    PostQueryPin(m_hWnd, WM_RSP_CALLBACK, 40, 0, 0);
    return 0;
}

int CComAgent::PostGetFacLock(HWND hWnd, UINT uMsg, WORD wStep, int nFacility, int nClass,
                              long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqGetFacLock,
               (r->m_Data.n[0] = nFacility, r->m_Data.n[1] = nClass));
}

int CComAgent::PostSetFacLock(HWND hWnd, UINT uMsg, WORD wStep, int nFacility, bool bLock,
                              const CString& strPwd, int nClass, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqSetFacLock,
               (r->m_Data.n[0] = nFacility, r->m_Data.n[1] = bLock, r->m_Data.n[2] = nClass,
                r->m_Data.s[0] = strPwd));
}

int CComAgent::PostQueryPin2(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqQueryPin2, NOTHING);
}

int CComAgent::PostPin2Validate(HWND hWnd, UINT uMsg, WORD wStep, const CString& strPin2,
                                const CString& strNewPin2, long lExtValue) {
    AGENT_POST(SYS_PINREADY, PushNormal, CReqPin2Validate,
               (r->m_Data.s[0] = strPin2, r->m_Data.s[1] = strNewPin2));
}

int CComAgent::PostReadCF(HWND hWnd, UINT uMsg, WORD wStep, int nReason, int nClass,
                          long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqReadCF,
               (r->m_Data.n[0] = nReason, r->m_Data.n[1] = nClass));
}

// Two values share n[1]: bStatus in the low 16 bits and nClass above them, so status 3 with class
// 1 gives 0x10003. A status wider than 16 bits would spill into the class. The fields are taken
// out of cf here, so the request does not refer to the caller's struct later.
int CComAgent::PostWriteCF(HWND hWnd, UINT uMsg, WORD wStep, const CFSTRUCT& cf, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqWriteCF,
               (r->m_Data.n[0] = cf.nReason, r->m_Data.n[1] = cf.bStatus | (cf.nClass << 16),
                r->m_Data.n[2] = cf.GetNoReplyTime(1), r->m_Data.s[0] = cf.GetNumber(1)));
}

int CComAgent::PostReadCW(HWND hWnd, UINT uMsg, WORD wStep, int nClass, long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqReadCW, r->m_Data.n[0] = nClass);
}

int CComAgent::PostWriteCW(HWND hWnd, UINT uMsg, WORD wStep, bool bEnable, int nClass,
                           long lExtValue) {
    AGENT_POST(SYS_NETREADY, PushNormal, CReqWriteCW,
               (r->m_Data.n[0] = bEnable, r->m_Data.n[1] = nClass));
}

// The states are compared by order, so SYS_SIMOK also lets through the PIN and PUK request states
// that follow it.
int CComAgent::PostGetOperator(HWND hWnd, UINT uMsg, WORD wStep, int nFormat, long lExtValue) {
    AGENT_POST(SYS_SIMOK, PushHigh, CReqGetOperator, r->m_Data.n[0] = nFormat);
}

int CComAgent::PostListOperator(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqListOperator, NOTHING);
}

// Gated at SYS_ATREADY rather than SYS_NETREADY, so an operator can be chosen while no network is
// registered.
int CComAgent::PostSetOperator(HWND hWnd, UINT uMsg, WORD wStep, int nMode, const CString& strOper,
                               long lExtValue) {
    AGENT_POST(SYS_ATREADY, PushNormal, CReqSetOperator,
               (r->m_Data.n[0] = nMode, r->m_Data.s[0] = strOper));
}

// Defines a whole method that has no data of its own. AGENT_POST returns on both of its paths, so
// nothing follows it in the body.
#define AGENT_POST_PLAIN(NAME, GATE, REQ)                                   \
    int CComAgent::NAME(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) { \
        AGENT_POST(GATE, PushNormal, REQ, NOTHING);                         \
    }

// The expansions are function definitions and take no semicolon. PostGetSimOwner alone in this
// group waits for SYS_PINREADY.
AGENT_POST_PLAIN(PostQueryGprsState, SYS_ATREADY, CReqQueryGprsState)
AGENT_POST_PLAIN(PostGetIMEI, SYS_ATREADY, CReqGetIMEI)
AGENT_POST_PLAIN(PostGetIMSI, SYS_ATREADY, CReqGetIMSI)
AGENT_POST_PLAIN(PostGetVersion, SYS_ATREADY, CReqGetVersion)
AGENT_POST_PLAIN(PostGetVERNO, SYS_ATREADY, CReqGetVERNO)
AGENT_POST_PLAIN(PostGetSimOwner, SYS_PINREADY, CReqGetSimOwner)
AGENT_POST_PLAIN(PostQueryRatPs, SYS_ATREADY, CReqQueryRatPs)
AGENT_POST_PLAIN(PostGetSmsMem3, SYS_ATREADY, CReqGetSmsMem3)
AGENT_POST_PLAIN(PostConfigSms, SYS_ATREADY, CReqConfigSms)

#define AGENT_POST_TEXT(NAME, GATE, REQ)                                                         \
    int CComAgent::NAME(HWND hWnd, UINT uMsg, WORD wStep, const CString& text, long lExtValue) { \
        AGENT_POST(GATE, PushNormal, REQ, r->m_Data.s[0] = text);                                \
    }

AGENT_POST_TEXT(PostSetAPN, SYS_NETREADY, CReqSetAPN)
AGENT_POST_TEXT(PostSetSmsMem3, SYS_ATREADY, CReqSetSmsMem3)
AGENT_POST_TEXT(PostCountSms, SYS_ATREADY, CReqCountSms)
AGENT_POST_TEXT(PostSetSmsc, SYS_ATREADY, CReqSetSmsc)
AGENT_POST_TEXT(PostCountPbk, SYS_ATREADY, CReqCountPbk)
AGENT_POST_TEXT(PostStkRespond, SYS_ATREADY, CReqStkRespond)
AGENT_POST_TEXT(PostStkEnvelope, SYS_ATREADY, CReqStkEnvelope)

#define AGENT_POST_INT(NAME, GATE, REQ)                                            \
    int CComAgent::NAME(HWND hWnd, UINT uMsg, WORD wStep, int n, long lExtValue) { \
        AGENT_POST(GATE, PushNormal, REQ, r->m_Data.n[0] = n);                     \
    }

AGENT_POST_INT(PostSetNetWorkType, SYS_PINREADY, CReqSetNetWorkType)
AGENT_POST_INT(PostStkSS, SYS_ATREADY, CReqStkSS)
AGENT_POST_INT(PostStkUSSD, SYS_ATREADY, CReqStkUSSD)
AGENT_POST_INT(PostStkSMS, SYS_ATREADY, CReqStkSMS)
AGENT_POST_INT(PostStkDTMF, SYS_ATREADY, CReqStkDTMF)
AGENT_POST_INT(PostStkATCmd, SYS_ATREADY, CReqStkATCmd)

int CComAgent::PostUssdCtrl(HWND hWnd, UINT uMsg, WORD wStep, int n, const CString& strUssd,
                            long lExtValue) {
    // Number and text travel together in one request, which is why the one-value macros above do
    // not fit.
    AGENT_POST(SYS_NETREADY, PushNormal, CReqUssdCtrl,
               (r->m_Data.n[0] = n, r->m_Data.s[0] = strUssd));
}

int CComAgent::PostStkCall(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue) {
    // Only the low 16 bits decide m_wCallUpdate, while n[0] keeps the whole value: 0x10004 gives v
    // = 4 and sets the mark, 0x10001 gives 1 and clears it.
    const int v = nAction & 0xFFFF;
    AGENT_POST(SYS_ATREADY, PushNormal, CReqStkCall,
               (r->m_Data.n[0] = nAction, r->m_wCallUpdate = (v == 0 || v == 4)));
}

// Powers off and then ends the agent. The request answers to the agent's own window at step 60,
// where OnRequestResult posts WM_COMAGENT_SHUTDOWN and passes the result to the caller through the
// carrier. The power-off is pushed after ResetSession, so that reset cannot drop it.
int CComAgent::PostPowerOffAndShutdown(HWND hWnd, UINT uMsg, WORD wStep, PCALLBACK callback,
                                       long lExtValue) {
    m_bPoweredOff = true;
    ResetSession();
    UnsubscribeAll();
    // EnterState raises flag 2 on SYS_CONN and flag 0 on SYS_DISC to open the port; both are
    // stopped so that polling does not start the modem up again during the exit.
    StopPolling(2);
    StopPolling(0);
    if (callback) callback();
    // The carrier only keeps the caller's address for the answer; it is never queued.
    m_pExitCarrier.reset(NewReq<CReqInitBasic>(hWnd, uMsg, wStep, lExtValue));
    // The carrier's address travels as the extra value, and step 60 compares it with
    // m_pExitCarrier before using it, so the answer of a replaced exit is not delivered. The cast
    // needs a long as wide as a pointer, as on 32-bit Windows.
    auto* r = NewReq<CReqPowerOff>(m_hWnd, WM_RSP_CALLBACK, 60,
                                   reinterpret_cast<long>(m_pExitCarrier.get()));
    // Has to be worked out before SYS_CMUX is stored below: that state lies under SYS_ATREADY, so
    // the other order would always give -1.
    r->m_Data.n[0] = Below(SYS_ATREADY) ? -1 : 4;
    PushNormal(r);
    // Stored directly, not through SetSysState. From SYS_CMUX the posts gated at SYS_ATREADY or
    // higher are refused, and SetSysState rejects a late jump to a SIM or network state.
    m_nSysState.store(SYS_CMUX, std::memory_order_release);
    return 0;
}

// Unlike PostPowerOffAndShutdown, it keeps the subscriptions and needs no carrier: the answer goes
// straight to the caller's window and no shutdown message follows.
int CComAgent::PostPowerOffAfterReset(HWND hWnd, UINT uMsg, WORD wStep, PCALLBACK callback,
                                      long lExtValue) {
    m_bPoweredOff = true;
    ResetSession();
    StopPolling(2);
    StopPolling(0);
    if (callback) callback();
    auto* r = NewReq<CReqPowerOff>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = Below(SYS_ATREADY) ? -1 : 4;
    PushNormal(r);
    // Comes last for the same reason as in PostPowerOffAndShutdown: the choice between -1 and 4
    // needs the state from before.
    m_nSysState.store(SYS_CMUX, std::memory_order_release);
    return 0;
}
