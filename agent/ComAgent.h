// CComAgent: the one controller of the modem.
//
// It owns the 21 URC units, the high and normal request queues, three polling flags and the job
// thread, the only thread that sends AT commands (through g_Connection). Its state machine runs
// on the main thread from messages it posts to itself; its URC entry runs on the serial reader
// thread. Windows reach it through Start, Stop, Subscribe, Unsubscribe and the posting methods.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "AgentDefs.h"
#include "Request.h"
#include "Requests.h"
#include "UrcUnit.h"
#include "Wnd.h"

class SMSMessage;
class PhoneBookItem;

class CComAgent : public CWnd {
public:
    CComAgent();
    ~CComAgent() override;
    const MSGMAP_ENTRY* GetMessageMap() const override;

    // ---- public entries ----
    // First call: the window part and the agent's own subscriptions (units 1, 5, 2, 3). With a
    // path: remembers it and brings the modem up from SYS_DISC. Answers 1.
    int Start(const CString& port);
    // SYS_NODEV: jobs dropped, port closed, path forgotten; the job thread stays, idle.
    void Stop();
    // False before the first Start. unit 0..20.
    bool Subscribe(unsigned unit, HWND hWnd, unsigned msg);
    // Removes every subscription of the window to the unit.
    void Unsubscribe(unsigned unit, HWND hWnd);
    // For a caller that goes away while a request of its is out: what the request points into
    // (a message the job thread may still be filling) is released once the job thread has
    // ended, at the agent's end, instead of being freed under it or never.
    void ReleaseAfterJobs(std::function<void()> release);

    int GetSysState() const { return m_nSysState.load(std::memory_order_acquire); }
    CString GetPort() const;

    // ---- posting methods: 0 when queued, ERR_SYS_STATE or ERR_NO_NETWORK when refused ----
    using PCALLBACK = void (*)();
    int PostPowerOn(HWND hWnd, UINT uMsg, WORD wStep, bool bFull, long lExtValue);
    int PostSetDbgPort(HWND hWnd, UINT uMsg, WORD wStep, bool bOn, long lExtValue);
    int PostSetLogMode(HWND hWnd, UINT uMsg, WORD wStep, bool bOn, long lExtValue);
    int PostPowerOff(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostInitBasic(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostInitAdv(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostInitNet(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostQuerySim(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostQueryPin(HWND hWnd, UINT uMsg, WORD wStep, int nKind, long lExtValue);
    int PostQueryInd(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostQueryCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostPinValidate(HWND hWnd, UINT uMsg, WORD wStep, const CString& strPin,
                        const CString& strNewPin, long lExtValue);
    int PostMakeCall(HWND hWnd, UINT uMsg, WORD wStep, const CString& strNumber, long lExtValue);
    int PostAnswerCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostHoldCall(HWND hWnd, UINT uMsg, WORD wStep, int nOp, int nIndex, long lExtValue);
    int PostEndCall(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostDeflectCall(HWND hWnd, UINT uMsg, WORD wStep, const CString& strNumber, long lExtValue);
    int PostSendDtmfChar(HWND hWnd, UINT uMsg, WORD wStep, char cTone, long lExtValue);
    int PostSendDtmf(HWND hWnd, UINT uMsg, WORD wStep, const CString& strTones, long lExtValue);
    int PostExtErr(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostSetClir(HWND hWnd, UINT uMsg, WORD wStep, int nMode, long lExtValue);
    int PostGetClir(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostChangePwd(HWND hWnd, UINT uMsg, WORD wStep, unsigned nWhich, const CString& strOld,
                      const CString& strNew, long lExtValue);
    int PostUnblockPIN(HWND hWnd, UINT uMsg, WORD wStep, int nWhich, const wchar_t* szPuk,
                       const wchar_t* szNewPin, long lExtValue);
    int PostGetSimLock(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostSetSimLock(HWND hWnd, UINT uMsg, WORD wStep, bool bEnable, const CString& strPin,
                       long lExtValue);
    int PostGetFacLock(HWND hWnd, UINT uMsg, WORD wStep, int nFacility, int nClass, long lExtValue);
    int PostSetFacLock(HWND hWnd, UINT uMsg, WORD wStep, int nFacility, bool bLock,
                       const CString& strPwd, int nClass, long lExtValue);
    int PostQueryPin2(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostPin2Validate(HWND hWnd, UINT uMsg, WORD wStep, const CString& strPin2,
                         const CString& strNewPin2, long lExtValue);
    int PostReadCF(HWND hWnd, UINT uMsg, WORD wStep, int nReason, int nClass, long lExtValue);
    int PostWriteCF(HWND hWnd, UINT uMsg, WORD wStep, const CFSTRUCT& cf, long lExtValue);
    int PostReadCW(HWND hWnd, UINT uMsg, WORD wStep, int nClass, long lExtValue);
    int PostWriteCW(HWND hWnd, UINT uMsg, WORD wStep, bool bEnable, int nClass, long lExtValue);
    int PostGetOperator(HWND hWnd, UINT uMsg, WORD wStep, int nFormat, long lExtValue);
    int PostListOperator(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostSetOperator(HWND hWnd, UINT uMsg, WORD wStep, int nMode, const CString& strOper,
                        long lExtValue);
    int PostQueryGprsState(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostGetIMEI(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostGetIMSI(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostGetVersion(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostGetVERNO(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostGetSimOwner(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostSetAPN(HWND hWnd, UINT uMsg, WORD wStep, const CString& strApn, long lExtValue);
    int PostQueryRatPs(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostSetNetWorkType(HWND hWnd, UINT uMsg, WORD wStep, int nType, long lExtValue);
    int PostUssdCtrl(HWND hWnd, UINT uMsg, WORD wStep, int n, const CString& strUssd,
                     long lExtValue);
    int PostSetSmsMem3(HWND hWnd, UINT uMsg, WORD wStep, const CString& strMem, long lExtValue);
    int PostGetSmsMem3(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostConfigSms(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue);
    int PostCountSms(HWND hWnd, UINT uMsg, WORD wStep, const CString& strMem, long lExtValue);
    int PostSetSmsc(HWND hWnd, UINT uMsg, WORD wStep, const CString& strSmsc, long lExtValue);
    int PostCountPbk(HWND hWnd, UINT uMsg, WORD wStep, const CString& strMem, long lExtValue);
    int PostStkRespond(HWND hWnd, UINT uMsg, WORD wStep, const CString& strTr, long lExtValue);
    int PostStkEnvelope(HWND hWnd, UINT uMsg, WORD wStep, const CString& strEnv, long lExtValue);
    int PostStkCall(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    int PostStkSS(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    int PostStkUSSD(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    int PostStkSMS(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    int PostStkDTMF(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    int PostStkATCmd(HWND hWnd, UINT uMsg, WORD wStep, int nAction, long lExtValue);
    // The exit: drops every job and subscription, powers the modem off, answers the caller with
    // its own message and then ends the job thread.
    int PostPowerOffAndShutdown(HWND hWnd, UINT uMsg, WORD wStep, PCALLBACK callback,
                                long lExtValue);
    int PostPowerOffAfterReset(HWND hWnd, UINT uMsg, WORD wStep, PCALLBACK callback,
                               long lExtValue);

    // SMS and phonebook items: the caller keeps the item alive and untouched until the answer.
    int PostSendSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue);
    int PostReadSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, const CString& strMem,
                    int nIndex, long lExtValue);
    int PostWriteSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, const CString& strMem,
                     long lExtValue);
    int PostEraseSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue);
    int PostReplaceSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue);
    int PostReadPbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem, const CString& strMem,
                    int nIndex, long lExtValue);
    int PostWritePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem, const CString& strMem,
                     long lExtValue);
    int PostErasePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem, long lExtValue);
    int PostReplacePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pOld,
                       const PhoneBookItem& newItem, long lExtValue);

    // ---- members no other subsystem calls (tests do) ----
    // Tests of windows: every request a posting method queues goes to the hook instead of the
    // job thread, and no job thread starts. The hook takes the request over; its answer is the
    // posting method's (0 queued, or a refusal code after which the hook has deleted it).
    using QueueHook = std::function<int(CBaseReq* req, bool high)>;
    void SetQueueHook(QueueHook hook) { m_queueHook = std::move(hook); }
    BOOL Create();
    void ClearPollingFlag(unsigned id);
    void SetCallList(const CCallList& list);
    void ResetUnit(unsigned unit);
    int PingModem();
    int PushHigh(CBaseReq* req);
    int PushNormal(CBaseReq* req);
    bool KickJobThread();
    bool StartPolling(unsigned id, unsigned ms);
    bool StopPolling(unsigned id);
    int RequestPolling(unsigned id);
    void ResetJobs();
    int ResetSession();
    void UnsubscribeAll();
    static void UrcCallback(ATRESULT* line);
    // Every character set the modem takes, the phonebook's switches included: USSD text that
    // arrives meanwhile is read in it.
    static void OnCharset(const char* name);
    bool OpenPort();
    void SetSysState(unsigned short state, unsigned short value);
    void OnIndications(int flags, int status);
    bool HasJobThread() const;
    bool IsPollingFlagRaised(unsigned id) const;
    CUrcUnit& Unit(unsigned id) { return *m_UrcList[id]; }

    // Message handlers (main thread).
    void OnJobResult(WPARAM wParam, LPARAM lParam);
    void OnUrcNotify(WPARAM wParam, LPARAM lParam);
    void OnRequestResult(WPARAM wParam, LPARAM lParam);
    void OnShutdown(WPARAM wParam);
    void OnTimer(WPARAM nIDEvent);
    void OnTimerChange(WPARAM wParam, LPARAM lParam);

private:
    struct Job {
        CBaseReq* req = nullptr;
        unsigned poll = 0;  // polling id + 1; 0 with no request: nothing to do
    };
    static unsigned JobThreadProc(void* arg);
    unsigned JobLoop();
    Job NextJob();
    int RunRequest(CBaseReq* req);
    int RunPollingJob(unsigned id);
    void DeliverResult(CBaseReq* req, int rc, CResponse* resp);
    int BuildCallListResponse();
    void RaisePollingFlag(unsigned id);
    void PostAlive();
    // The keep-alive ping; once the agent is past the SIM it also looks for a modem that has
    // restarted underneath it.
    int KeepAlive();
    void OnModemRestarted(int sign);

    // Start-up sequence (main thread).
    void EnterState(int state);
    void OnPinAnswer(unsigned step, bool ok, int rc, const CResponse* resp);
    void QueueRegistrationQuery(WORD step);
    void ArmRegistrationTimer();

    // Timer operations from any thread: off the main thread they are posted to it, so the job
    // thread never waits for the main thread.
    void SetTimerAnyThread(UINT_PTR id, UINT ms);
    void KillTimerAnyThread(UINT_PTR id);

    template <class R>
    R* NewReq(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) const {
        R* r = new R;
        r->m_hOwner = hWnd;
        r->m_uMsg = uMsg;
        r->m_wStep = wStep;
        r->m_lExtValue = lExtValue;
        return r;
    }
    bool Below(int state) const { return GetSysState() < state; }

public:
    std::atomic<int> m_nSysState;
    std::unique_ptr<CUrcUnit> m_UrcList[URC_UNIT_COUNT];
    CRequestQue m_HighQ;
    CRequestQue m_NormalQ;

private:
    char m_PollingQ[3];  // guarded by m_theLock
    HANDLE m_hEvtStart;  // guarded by m_threadLock while being created or closed
    HANDLE m_hEvtStop;
    HANDLE m_hThread;
    mutable CRITICAL_SECTION m_threadLock;
    mutable CRITICAL_SECTION m_theLock;  // polling flags and m_port
    CString m_port;
    std::vector<std::function<void()>> m_afterJobs;  // under m_threadLock
    std::atomic<bool> m_bShutdown;     // after the exit: no timer or wake-up starts a new thread
    std::atomic<bool> m_bRegPending;   // a registration query waits for its answer
    std::atomic<bool> m_bRegFailed;    // the last registration query failed three times
    std::atomic<bool> m_bAlivePosted;  // a sign of life waits for the main thread
    std::atomic<bool> m_bPoweredOff{false};  // powered off until the port is opened again
    // Who asked for the exit power-off, answered when it ends; held here so that it is freed
    // however the power-off ends, the agent going first included. Main thread.
    std::unique_ptr<CBaseReq> m_pExitCarrier;
    int m_nTimeouts;                   // job thread only
    QueueHook m_queueHook;             // set before the first request, never changed after
};

extern std::atomic<CComAgent*> g_pComAgent;

// The registration status (3GPP TS 27.007 +CREG) as a system state, from SYS_PINREADY on; the
// current state otherwise.
int RegStatusToSysState(int status, int current);
