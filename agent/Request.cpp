/*
 * Queues requests for the job thread, posts their answers to the owner windows, and holds the
 * modem queries that several requests share. A request enters through Push and leaves either
 * through Pop, to be executed, or through Clear, which answers it as cancelled and deletes it.
 * Long waits go through JobPause, which compares the epoch saved by BeginJob with the shared one
 * that CancelJobs raises.
 */
#include "Request.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <vector>

#include "Timing.h"

CResponse* CBaseReq::NewResponse() const {
    return Make<CResponse>();
}

bool NotifyOwner(const CBaseReq* req, int result, CResponse* resp) {
    // Taken before posting, because the owner's thread may handle the message and release the
    // response before PostMessage returns.
    resp->AddRef();
    if (!PostMessage(req->m_hOwner, req->m_uMsg, MAKE_RSP_WPARAM(result, req->m_wStep),
                     reinterpret_cast<LPARAM>(resp), ReleaseHeapObjectParam)) {
        resp->Release();
        return false;
    }
    return true;
}

// ---- CRequestQue ----

CRequestQue::~CRequestQue() {
    Clear();
}

int CRequestQue::Push(CBaseReq* req) {
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    m_list.push_back(req);
    return 1;
}

// Never waits: an empty queue gives null. The queue no longer deletes a request taken here, so the
// taker must.
CBaseReq* CRequestQue::Pop() {
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    if (m_list.empty()) return nullptr;
    CBaseReq* r = m_list.front();
    m_list.pop_front();
    return r;
}

int CRequestQue::Clear() {
    std::list<CBaseReq*> dropped;
    {
        std::lock_guard<CRITICAL_SECTION> l(m_theLock);
        dropped.swap(m_list);
    }
    // Answered outside the lock, in queue order: posting never waits, but an owner's handler
    // must not find the queue locked.
    for (CBaseReq* r : dropped) CancelRequest(r);
    return 1;
}

size_t CRequestQue::Size() const {
    std::lock_guard<CRITICAL_SECTION> l(m_theLock);
    return m_list.size();
}

void CRequestQue::CancelRequest(CBaseReq* req) {
    CResponse* resp = req->NewResponse();
    NotifyOwner(req, AT_RC_CANCELLED, resp);
    // Drops the reference from NewResponse; the posted message's own keeps the response alive, or
    // nothing does if the post failed.
    resp->Release();
    delete req;
}

// ---- shared request functions ----

const char* FacilityName(int index) {
    // Positions 0 and 1 match the PIN kinds of QueryPinState, so CReqChangePwd can pass one index
    // to both.
    static const char* const kNames[] = {"SC", "P2", "AO", "OI", "OX", "AI", "IR",
                                         "AB", "AG", "AC", "PN", "PU", "PP", "PC"};
    if (index < 0 || index > 13) return nullptr;
    return kNames[index];
}

int PinStateFromText(const char* text) {
    if (!text) return -1;
    struct Row {
        const char* text;
        int state;
    };
    static const Row kRows[] = {{"READY", SYS_PINREADY},
                                {"SIM PIN", SYS_PINREQ},
                                {"SIM PUK", SYS_PUKREQ},
                                {"SIM PIN2", SYS_PIN2REQ},
                                {"SIM PUK2", SYS_PUK2REQ}};
    for (const Row& r : kRows)
        if (std::strcmp(text, r.text) == 0) return r.state;
    return -1;
}

int QueryPinRetries(Connection* conn, int state) {
    unsigned column;
    switch (state) {
        case SYS_PINREQ:
            // Columns run PIN, PIN2, PUK, PUK2, while the states run PIN, PUK, PIN2, PUK2: state 9
            // reads column 3.
            column = 1;
            break;
        case SYS_PUKREQ:
            column = 3;
            break;
        case SYS_PIN2REQ:
            column = 2;
            break;
        case SYS_PUK2REQ:
            column = 4;
            break;
        default:
            return 0;
    }
    int count = 0;
    if (conn->QueryPinCount(&count, column) != AT_RC_OK) return -1;
    return count;
}

int QueryPinState(Connection* conn, DualWord* out, int kind) {
    // A facility index may arrive as kind; for 2..13 no command is sent and out keeps its value.
    if (kind != 0 && kind != 1) return AT_RC_OK;
    std::string text;
    const int rc = kind == 0 ? conn->QueryPin(text) : conn->QueryPin2(text);
    if (rc != AT_RC_OK) {
        *out = DualWord(0, 0);
        return rc;
    }
    int state = PinStateFromText(text.c_str());
    if (state == SYS_PINREADY) state = kind == 0 ? SYS_PINREQ : SYS_PIN2REQ;
    *out = DualWord(state, QueryPinRetries(conn, state));
    return AT_RC_OK;
}

int QueryCallList(Connection* conn, CCallList* list) {
    std::vector<CALL> calls;
    const int rc = conn->QueryCall(calls);
    // Runs even when QueryCall failed, so calls it did deliver are kept.
    for (const CALL& c : calls) {
        CCall call;
        call.SetCall(c);
        list->AddCall(call);
    }
    return rc;
}

int WaitCallListChange(Connection* conn, const CCallList& before, CCallList& out) {
    int rc = AT_RC_OK;
    const DWORD first = TimingMs(TimingId::CallListChangeFirst);
    const DWORD step = TimingMs(TimingId::CallListChangeStep);
    for (int i = 0; i < 10; ++i) {
        // Pausing comes before reading: with first 200 and step 100 the waits are 200, 300, up to
        // 1100 ms. If no change shows up, the last list is still answered with 0.
        if (!JobPause(first + step * static_cast<DWORD>(i))) return AT_RC_CANCELLED;
        CCallList scratch;
        out.clear();
        out.UpdateStatus();
        rc = QueryCallList(conn, &out);
        if (rc != AT_RC_OK) break;
        if (before.GetNewCalls(out, scratch)) break;
    }
    return rc;
}

// ---- cancellable pauses ----

namespace {
std::mutex g_pauseLock;
std::condition_variable g_pauseCv;
unsigned g_epoch = 0;               // guarded by g_pauseLock
thread_local unsigned t_epoch = 0;  // the epoch the running job started in
}  // namespace

void BeginJob() {
    std::lock_guard<std::mutex> l(g_pauseLock);
    t_epoch = g_epoch;
}

void CancelJobs() {
    {
        std::lock_guard<std::mutex> l(g_pauseLock);
        // Changed under the lock so that a pause between its check and its sleep cannot miss it.
        ++g_epoch;
    }
    g_pauseCv.notify_all();
}

bool JobPause(DWORD ms) {
    std::unique_lock<std::mutex> l(g_pauseLock);
    const unsigned mine = t_epoch;
    // The predicate is also tested before sleeping, so a cancel that came between two pauses ends
    // the next one at once.
    return !g_pauseCv.wait_for(l, std::chrono::milliseconds(ms),
                               [mine] { return g_epoch != mine; });
}
