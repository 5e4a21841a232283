/*
 * Turns calls from windows into modem work and modem output into state changes. Requests wait in
 * two queues and recurring work in polling flags; KickJobThread wakes the job thread, which runs
 * one job at a time over g_Connection. Results, like lines read from the port, return as posted
 * messages to handlers that update units, enter states and rearm timers. The window has to exist
 * first, which Start sees to, because those messages are posted to it.
 */
#include "ComAgent.h"

#include <string>

#include "Bridge.h"
#include "DebugPrint.h"
#include "TextConv.h"
#include "Timing.h"

std::atomic<CComAgent*> g_pComAgent{nullptr};

namespace {

const MSGMAP_ENTRY kAgentMap[] = {
    MsgMapRow(WM_COMAGENT_JOB, &CComAgent::OnJobResult),
    MsgMapRow(WM_COMAGENT_URC, &CComAgent::OnUrcNotify),
    MsgMapRow(WM_RSP_CALLBACK, &CComAgent::OnRequestResult),
    MsgMapRow(WM_COMAGENT_SHUTDOWN, &CComAgent::OnShutdown),
    MsgMapRow(WM_TIMER, &CComAgent::OnTimer),
    MsgMapRow(WM_COMAGENT_TIMER, &CComAgent::OnTimerChange),
    MsgMapEnd(),
};

DWORD DefaultPollingMs(unsigned id) {
    switch (id) {
        case 0:
            return TimingMs(TimingId::PollReopen);
        case 1:
            return TimingMs(TimingId::PollCallList);
        default:
            return TimingMs(TimingId::PollKeepAlive);
    }
}

bool OnMainThread() {
    CMessageBridge* b = GetMessageBridge();
    return !b || b->IsMainThread();
}

// Only silence or cancellation counts: an error answer still proves that the modem is alive, so
// RunRequest and BuildCallListResponse post a sign of life for it.
bool IsFailure(int rc) {
    return rc == AT_RC_TIMEOUT || rc == AT_RC_CANCELLED;
}

}  // namespace

CComAgent::CComAgent()
    : m_nSysState(SYS_NODEV),
      m_PollingQ{0, 0, 0},
      m_hEvtStart(nullptr),
      m_hEvtStop(nullptr),
      m_hThread(nullptr),
      m_bShutdown(false),
      m_bRegPending(false),
      m_bRegFailed(false),
      m_bAlivePosted(false),
      m_nTimeouts(0) {
    for (unsigned i = 0; i < URC_UNIT_COUNT; ++i) m_UrcList[i] = std::make_unique<CUrcUnit>(i);
    InitializeCriticalSection(&m_threadLock);
    InitializeCriticalSection(&m_theLock);
    g_pComAgent.store(this);
}

CComAgent::~CComAgent() {
    // No handler may run while the members go away.
    DetachTarget();
    DestroyWindow();
    CComAgent* self = this;
    g_pComAgent.compare_exchange_strong(self, nullptr);
    // The job thread ends before the queues and units it uses: its command is cancelled, the
    // queues dropped, then it is told to stop and waited for; nothing here can block it.
    m_bShutdown = true;
    HANDLE thread = nullptr;
    {
        // The handle is copied and the wait happens outside the lock, since KickJobThread takes
        // the same lock and a job that queues a request would otherwise block the wait forever.
        std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
        thread = m_hThread;
    }
    if (thread) {
        m_HighQ.Clear();
        m_NormalQ.Clear();
        CancelJobs();
        g_Connection.AbortCommand();
        SetEvent(m_hEvtStop);
        WaitForSingleObject(thread, INFINITE);
    }
    // The reader thread of the port calls into the units: close the port first.
    if (thread || !m_port.IsEmpty()) g_Connection.Close();
    {
        std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
        if (m_hThread) CloseHandle(m_hThread);
        if (m_hEvtStart) CloseHandle(m_hEvtStart);
        if (m_hEvtStop) CloseHandle(m_hEvtStop);
        m_hThread = m_hEvtStart = m_hEvtStop = nullptr;
    }
    m_port.Empty();
    m_NormalQ.Clear();
    m_HighQ.Clear();
    // The job thread has ended: nothing fills what abandoned requests pointed into any more.
    std::vector<std::function<void()>> afterJobs;
    {
        std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
        afterJobs.swap(m_afterJobs);
    }
    for (auto& release : afterJobs) release();
    for (int i = URC_UNIT_COUNT - 1; i >= 0; --i) m_UrcList[i].reset();
    DeleteCriticalSection(&m_theLock);
    DeleteCriticalSection(&m_threadLock);
}

const MSGMAP_ENTRY* CComAgent::GetMessageMap() const {
    return kAgentMap;
}

// ---- public entries ----

BOOL CComAgent::Create() {
    return CWnd::Create();
}

int CComAgent::Start(const CString& port) {
    if (!CWnd::IsWindow(m_hWnd)) {
        Create();
        ShowWindow(0);
        for (unsigned unit :
             {URC_UNIT_SYSSTATE, URC_UNIT_CALLWAITING, URC_UNIT_RING, URC_UNIT_NOCARRIER})
            m_UrcList[unit]->Subscribe(m_hWnd, WM_COMAGENT_URC);
    }
    if (port.IsEmpty()) return 1;
    {
        std::lock_guard<CRITICAL_SECTION> l(m_theLock);
        m_port = port;
    }
    // Cleared before the wake-up, because KickJobThread creates no thread while it is set, as it
    // is after an earlier exit.
    m_bShutdown = false;
    if (GetSysState() <= SYS_DISC) {
        RaisePollingFlag(0);
        KickJobThread();
    }
    SetSysState(SYS_DISC, 0);
    return 1;
}

void CComAgent::Stop() {
    SetSysState(SYS_NODEV, 0);
    if (CWnd::IsWindow(m_hWnd)) ResetJobs();
    g_Connection.Close();
    CString port = GetPort();
    DebugPrintW(L"\n<><><> device(%s) stopped <><><>\n", port.GetString());
    {
        std::lock_guard<CRITICAL_SECTION> l(m_theLock);
        m_port.Empty();
    }
    // Repeated after the close, because an open still running on the job thread can have reported
    // SYS_CONN since the first call.
    SetSysState(SYS_NODEV, 0);
}

bool CComAgent::Subscribe(unsigned unit, HWND hWnd, unsigned msg) {
    if (!CWnd::IsWindow(m_hWnd) || unit >= URC_UNIT_COUNT) return false;
    m_UrcList[unit]->Subscribe(hWnd, msg);
    return true;
}

void CComAgent::Unsubscribe(unsigned unit, HWND hWnd) {
    if (unit < URC_UNIT_COUNT) m_UrcList[unit]->Unsubscribe(hWnd);
}

void CComAgent::ReleaseAfterJobs(std::function<void()> release) {
    if (!release) return;
    std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
    m_afterJobs.push_back(std::move(release));
}

CString CComAgent::GetPort() const {
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    return m_port;
}

// ---- small members ----

void CComAgent::ClearPollingFlag(unsigned id) {
    if (id > 2) return;
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    m_PollingQ[id] = 0;
}

void CComAgent::RaisePollingFlag(unsigned id) {
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    m_PollingQ[id] = 1;
}

bool CComAgent::IsPollingFlagRaised(unsigned id) const {
    if (id > 2) return false;
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    return m_PollingQ[id] != 0;
}

void CComAgent::SetCallList(const CCallList& list) {
    m_UrcList[URC_UNIT_CALLLIST]->SetValue(list);
}

void CComAgent::ResetUnit(unsigned unit) {
    if (unit < URC_UNIT_COUNT) m_UrcList[unit]->Reset();
}

int CComAgent::PingModem() {
    for (int i = 0; i < 3; ++i)
        if (g_Connection.Ping() == AT_RC_OK) return AT_RC_OK;
    return AT_RC_TIMEOUT;
}

int CComAgent::PushHigh(CBaseReq* req) {
    if (m_queueHook) return m_queueHook(req, true);
    // Queued before the wake-up: the start event stays set until the job thread waits again, so a
    // request pushed just as JobLoop finds the queues empty is still picked up.
    m_HighQ.Push(req);
    KickJobThread();
    return 0;
}

int CComAgent::PushNormal(CBaseReq* req) {
    if (m_queueHook) return m_queueHook(req, false);
    m_NormalQ.Push(req);
    KickJobThread();
    return 0;
}

bool CComAgent::HasJobThread() const {
    std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
    return m_hThread != nullptr;
}

// Creates the job thread on first need and wakes it. Both events exist before the thread, because
// JobLoop copies their handles once at its beginning. They reset themselves, so several wake-ups
// can merge into one; JobLoop therefore takes jobs until none is left.
bool CComAgent::KickJobThread() {
    if (m_queueHook) return false;
    std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
    if (!m_hThread) {
        // After the exit nothing starts a new thread; the queued work is answered at destruction.
        if (m_bShutdown) return false;
        if (!m_hEvtStart) m_hEvtStart = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        if (!m_hEvtStop) m_hEvtStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        m_hThread = _beginthreadex(nullptr, 0, &CComAgent::JobThreadProc, this, 0, nullptr);
    }
    SetEvent(m_hEvtStart);
    return m_hThread != nullptr;
}

// ---- polling ----

void CComAgent::SetTimerAnyThread(UINT_PTR id, UINT ms) {
    if (OnMainThread()) {
        SetTimer(id, ms, nullptr);
    } else {
        // An lParam of 0 means kill in OnTimerChange, so an interval of 0 travels as 1 ms.
        PostMessage(m_hWnd, WM_COMAGENT_TIMER, id, static_cast<LPARAM>(ms ? ms : 1));
    }
}

void CComAgent::KillTimerAnyThread(UINT_PTR id) {
    if (OnMainThread()) {
        KillTimer(id);
    } else {
        PostMessage(m_hWnd, WM_COMAGENT_TIMER, id, 0);
    }
}

void CComAgent::OnTimerChange(WPARAM wParam, LPARAM lParam) {
    if (lParam == 0) {
        KillTimer(wParam);
    } else if (!m_bShutdown) {
        SetTimer(wParam, static_cast<UINT>(lParam), nullptr);
    }
}

// Restarts the timer from a full interval and takes back a flag already raised. Without a port
// path or after the exit the old timer is still stopped, but no new one is set.
bool CComAgent::StartPolling(unsigned id, unsigned ms) {
    if (ms == 0) ms = DefaultPollingMs(id);
    if (!StopPolling(id)) return false;
    if (GetPort().IsEmpty() || m_bShutdown) return false;
    SetTimerAnyThread(id, ms);
    return true;
}

bool CComAgent::StopPolling(unsigned id) {
    if (id > 2) return false;
    KillTimerAnyThread(id);
    ClearPollingFlag(id);
    return true;
}

int CComAgent::RequestPolling(unsigned id) {
    if (id > 2) return ERR_POLLING_ID;
    if (id == 1 && Below(SYS_PINREADY)) return ERR_SYS_STATE;
    RaisePollingFlag(id);
    KickJobThread();
    return 0;
}

// Waiting work goes first and the running job last, so that the job thread, once its command is
// aborted, finds neither an old request nor a raised flag to continue with.
void CComAgent::ResetJobs() {
    {
        std::lock_guard<CRITICAL_SECTION> l(m_theLock);
        m_HighQ.Clear();
        m_NormalQ.Clear();
    }
    for (unsigned id = 0; id < 3; ++id) {
        ClearPollingFlag(id);
        KillTimerAnyThread(id);
    }
    // The running job ends too: its command with 0x7f02, its pauses at once.
    CancelJobs();
    g_Connection.AbortCommand();
}

int CComAgent::ResetSession() {
    ResetJobs();
    StartPolling(2, 0);
    for (unsigned unit : {URC_UNIT_SMSREADY, URC_UNIT_PBREADY, URC_UNIT_SIGNAL, URC_UNIT_CALLLIST})
        m_UrcList[unit]->Reset();
    return 1;
}

void CComAgent::UnsubscribeAll() {
    for (auto& u : m_UrcList) u->RemoveAllClients();
}

bool CComAgent::OpenPort() {
    m_bPoweredOff = false;
    g_Connection.Close();
    const std::string path = CStringToStdString(GetPort());
    // A zero character inside the path would cut it short in c_str(), so such a path is refused.
    // The port is already closed by then and stays closed.
    if (path.empty() || path.size() > 63 || path.find('\0') != std::string::npos) return false;
    g_Connection.SetCharsetListener(&CComAgent::OnCharset);
    return g_Connection.OpenLocked(path.c_str(), &CComAgent::UrcCallback);
}

// ---- the URC entry (serial reader thread; once without a line from the open) ----

void CComAgent::UrcCallback(ATRESULT* line) {
    CComAgent* a = g_pComAgent.load();
    if (!a) return;
    if (!line) {
        a->SetSysState(SYS_CONN, 0);
        return;
    }
    if (a->GetSysState() < SYS_CONN) return;
    // The network registration changed: the agent asks for the state again (no unit takes it).
    if (line->HasPrefix("+CREG"))
        PostMessage(a->m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(0, JOB_REGCHANGE), 0);
    // Units are asked in id order until one accepts the line. Even a line that none accepts counts
    // as a sign of life.
    for (auto& u : a->m_UrcList)
        if (u->Feed(line)) break;
    a->PostAlive();
}

void CComAgent::OnCharset(const char* name) {
    const std::string n = name ? name : "";
    // A prefix test, so a longer name that begins with UCS2 counts too. Null or an unknown name
    // leaves the current set as it is.
    if (n.rfind("UCS2", 0) == 0)
        SetUssdTeCharset(TeCharset::Ucs2);
    else if (n == "GSM")
        SetUssdTeCharset(TeCharset::Gsm);
    else if (n == "IRA")
        SetUssdTeCharset(TeCharset::Ira);
}

// ---- the job thread ----

unsigned CComAgent::JobThreadProc(void* arg) {
    return static_cast<CComAgent*>(arg)->JobLoop();
}

unsigned CComAgent::JobLoop() {
    m_nTimeouts = 0;
    HANDLE events[2] = {m_hEvtStart, m_hEvtStop};
    for (;;) {
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0 + 1) {
            DebugPrintA("[ComAgent]: request thread, idle stop ...\n");
            return 0;
        }
        if (w != WAIT_OBJECT_0) continue;
        for (;;) {
            Job job = NextJob();
            if (!job.req && !job.poll) break;
            BeginJob();
            int rc;
            if (job.req) {
                rc = RunRequest(job.req);
                delete job.req;
            } else {
                rc = RunPollingJob(job.poll - 1);
            }
            // Five timeouts in a row mean a dead modem; any other result starts the count again.
            // Four timeouts, an error answer and one more timeout leave the count at 1, not 5.
            bool dead = false;
            if ((rc & 0xFFFF) == AT_RC_TIMEOUT)
                dead = ++m_nTimeouts >= 5;
            else
                m_nTimeouts = 0;
            // A port whose other side closed, or that fails writes, is dead at once.
            if (dead || g_Connection.PortEnded()) {
                m_nTimeouts = 0;
                // A stopped agent has no device to lose: it stays in SYS_NODEV.
                if (GetSysState() > SYS_DISC && !GetPort().IsEmpty()) SetSysState(SYS_DISC, 0);
            }
            // Looked at after each job, so a stop does not wait for all queued work. This check
            // resets the event, so the thread has to return here.
            if (WaitForSingleObject(m_hEvtStop, 0) == WAIT_OBJECT_0) {
                DebugPrintA("[ComAgent]: request thread, busy stop\n");
                return 0;
            }
        }
    }
}

// Picks by rank: high requests, the call-list poll, normal requests, then the flags from 0 to 2.
// With a normal request and flags 0 and 1 waiting, the order is flag 1, the request, flag 0. A
// flag is lowered before its job runs, so raising it meanwhile leads to another run.
CComAgent::Job CComAgent::NextJob() {
    Job job;
    if ((job.req = m_HighQ.Pop())) return job;
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    if (m_PollingQ[1]) {
        m_PollingQ[1] = 0;
        job.poll = 2;
        return job;
    }
    if ((job.req = m_NormalQ.Pop())) return job;
    for (unsigned id = 0; id < 3; ++id) {
        if (m_PollingQ[id]) {
            m_PollingQ[id] = 0;
            job.poll = id + 1;
            return job;
        }
    }
    return job;
}

// JobLoop deletes the request after this call, so DeliverResult can still read it. DeliverResult
// also drops the response's reference, so resp must not be used after it.
int CComAgent::RunRequest(CBaseReq* req) {
    CResponse* resp = req->NewResponse();
    const int rc = req->Execute(&g_Connection, resp);
    DeliverResult(req, rc, resp);
    if (!IsFailure(rc)) PostAlive();
    return rc;
}

void CComAgent::PostAlive() {
    // One notice of life waiting on the main thread stands for every later one.
    if (!m_bAlivePosted.exchange(true))
        PostMessage(m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(0, JOB_ALIVE), 0);
}

void CComAgent::DeliverResult(CBaseReq* req, int rc, CResponse* resp) {
    NotifyOwner(req, rc, resp);
    // With this flag the request also refreshes the call list. On success the owner's response
    // doubles as the list: OnJobResult reads it as a RespCalls, so the request has to answer with
    // that type. The message holds its own reference, taken back if posting fails. Otherwise a
    // separate query fetches the list.
    if (req->m_wCallUpdate) {
        if (rc == AT_RC_OK) {
            resp->AddRef();
            if (!PostMessage(m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(0, JOB_CALLLIST),
                             reinterpret_cast<LPARAM>(resp), ReleaseHeapObjectParam))
                resp->Release();
        } else {
            PostQueryCall(m_hWnd, WM_COMAGENT_JOB, JOB_CALLLIST, 0);
        }
    }
    resp->Release();
}

int CComAgent::BuildCallListResponse() {
    CCallList list;
    const int rc = QueryCallList(&g_Connection, &list);
    if (rc == AT_RC_OK) {
        auto* resp = new RespCalls;
        resp->m_Value = list;
        if (!PostMessage(m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(rc, JOB_CALLLIST),
                         reinterpret_cast<LPARAM>(resp), ReleaseHeapObjectParam))
            resp->Release();
    }
    if (!IsFailure(rc)) PostAlive();
    return rc;
}

int CComAgent::RunPollingJob(unsigned id) {
    switch (id) {
        case 0:
            // The keep-alive is held back while the port opens and started afterwards even if the
            // open failed: if the state is still SYS_DISC, OnTimer then raises flag 0 for the next
            // attempt. The second StopPolling(0) drops a reopen asked for during this one.
            StopPolling(0);
            StopPolling(2);
            OpenPort();
            StopPolling(0);
            StartPolling(2, 0);
            return 0;
        case 1:
            return BuildCallListResponse();
        default: {
            const int rc = KeepAlive();
            if (rc == AT_RC_OK) {
                PostAlive();
            } else {
                PostMessage(m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(rc, JOB_ALIVE), 0);
            }
            return rc;
        }
    }
}

// ---- answers of the job thread ----

void CComAgent::OnJobResult(WPARAM wParam, LPARAM lParam) {
    const unsigned what = RSP_STEP(wParam);
    const int rc = RSP_RESULT(wParam);
    switch (what) {
        case JOB_CALLLIST:
            if (rc != 0) {
                StartPolling(1, TimingMs(TimingId::PollCallListIdle));
            } else if (auto* resp = reinterpret_cast<RespCalls*>(lParam)) {
                const CCallList& list = resp->m_Value;
                m_UrcList[URC_UNIT_CALLLIST]->SetValue(list);
                if (!list.empty()) {
                    // An interval of 0 selects the default of StartPolling, so a list with an
                    // outgoing call is polled at PollCallList and any other at PollCallListIdle.
                    StartPolling(1, list.IsOutgoing() ? 0 : TimingMs(TimingId::PollCallListIdle));
                } else {
                    StopPolling(1);  // no call: no poll, also none armed before
                }
            }
            break;
        case JOB_ALIVE:
            if (rc == 0) {
                m_bAlivePosted = false;
                // A sign of life from before a power-off brings nothing back up.
                if (GetSysState() == SYS_CMUX && !m_bPoweredOff) SetSysState(SYS_ATREADY, 0);
            } else if (GetSysState() >= SYS_ATREADY) {
                SetSysState(SYS_DISC, 0);
            }
            // A sign of life restarts the keep-alive interval, so a modem that keeps talking is
            // not pinged in between. After a fall to SYS_DISC the same timer leads to the reopen.
            StartPolling(2, 0);
            break;
        case JOB_REGCHANGE:
            QueueRegistrationQuery(50);
            break;
        case JOB_RESTARTED:
            OnModemRestarted(rc);
            break;
        default:
            break;
    }
    ReleaseParam(lParam);
}

void CComAgent::OnUrcNotify(WPARAM wParam, LPARAM lParam) {
    const unsigned unit = static_cast<unsigned>(wParam);
    if (unit <= 12) {
        // The mask has bits 2, 3, 5, 11 and 12 set; news of these units makes the agent ask for
        // the call list again. Unit 5 gives 0x182C >> 5 = 0xC1, low bit 1; unit 1 gives 0xC16, low
        // bit 0, and goes on to the state branch.
        if ((0x182Cu >> unit) & 1u) {
            PostQueryCall(m_hWnd, WM_COMAGENT_JOB, JOB_CALLLIST, 0);
        } else if (unit == URC_UNIT_SYSSTATE && lParam) {
            const auto* v = reinterpret_cast<const CUrcType<DualWord>*>(lParam);
            const int state = v->m_Value.wFirst;
            // Stored before EnterState runs, so whatever reads GetSysState from there already gets
            // the new state.
            m_nSysState.store(state, std::memory_order_release);
            CString name(SysStateName(state));
            DebugPrintW(L"\n>>>>>>>>>>>>>> system state: %s\n", name.GetString());
            EnterState(state);
        }
    }
    ReleaseParam(lParam);
}

// ResetJobs comes first because it aborts the running command, which lets the thread see the stop
// event soon.
void CComAgent::OnShutdown(WPARAM) {
    ResetJobs();
    m_bShutdown = true;
    HANDLE thread;
    {
        std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
        thread = m_hThread;
    }
    bool ended = true;
    if (thread) {
        SetEvent(m_hEvtStop);
        if (WaitForSingleObject(thread, TimingMs(TimingId::JobThreadStop)) == WAIT_TIMEOUT) {
            // Threads are never killed: the destructor waits for this one.
            ended = false;
            DebugPrintA("\n#===============================#\n");
            DebugPrintA(" Warning: job thread did not stop in time!");
            DebugPrintA("\n#===============================#\n");
        }
    }
    // A JobLoop that is still running waits on both events, so they are closed only without one.
    // The null handles let the destructor skip its wait.
    if (ended) {
        std::lock_guard<CRITICAL_SECTION> l(m_threadLock);
        if (m_hThread) CloseHandle(m_hThread);
        if (m_hEvtStart) CloseHandle(m_hEvtStart);
        if (m_hEvtStop) CloseHandle(m_hEvtStop);
        m_hThread = m_hEvtStart = m_hEvtStop = nullptr;
    }
    g_Connection.Shutdown();
    CWnd::OnShutdown(0);
}

void CComAgent::OnTimer(WPARAM nIDEvent) {
    // Each timer works once: it is stopped at its tick, and whoever wants another has to arm it
    // again.
    KillTimer(nIDEvent);
    switch (nIDEvent) {
        case 1:
            RequestPolling(1);
            break;
        case 2: {
            // In SYS_DISC the tick reopens the port, from SYS_CONN on it pings the modem, and in
            // SYS_NODEV it does nothing, so a stopped agent stays down.
            const int s = GetSysState();
            if (s == SYS_DISC) {
                RaisePollingFlag(0);
                KickJobThread();
            } else if (s >= SYS_CONN) {
                RaisePollingFlag(2);
                KickJobThread();
            }
            break;
        }
        case 13:
            PostQueryPin(m_hWnd, WM_RSP_CALLBACK, 40, 0, 0);
            break;
        case 14:
        case 15:
            // Timer 14 becomes step 41 and timer 15 step 42, following step 40 of timer 13; the
            // step comes back with the answer and tells the queries apart.
            PostQueryPin(m_hWnd, WM_RSP_CALLBACK, static_cast<WORD>(nIDEvent + 27), 0, 0);
            break;
        case 22: {
            const int s = GetSysState();
            if (s >= SYS_PINREADY && s <= SYS_NETSEARCH) {
                QueueRegistrationQuery(50);
                ArmRegistrationTimer();
            }
            break;
        }
        default:
            break;
    }
    CWnd::OnTimer(nIDEvent);
}
