// Requests: one object per modem operation a window asks for, queued for the job thread, run
// there against the connection, answered to its owner with a reference-counted response.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <typeinfo>

#include "AgentDefs.h"
#include "CCallList.h"
#include "CString.h"
#include "Connection.h"
#include "Handles.h"
#include "Response.h"
#include "Wnd.h"

class CBaseReq {
public:
    CBaseReq() = default;
    CBaseReq(const CBaseReq&) = delete;
    CBaseReq& operator=(const CBaseReq&) = delete;
    virtual ~CBaseReq() = default;

    // A fresh answer with one reference and the request's user value.
    virtual CResponse* NewResponse() const;
    // Runs on the job thread; answers the result code (0, 100, a +CME/+CMS number, 0x7f00,
    // 0x7f02).
    virtual int Execute(Connection* conn, CResponse* resp) = 0;

    HWND m_hOwner = nullptr;
    UINT m_uMsg = 0;
    long m_lExtValue = 0;
    WORD m_wStep = 0;
    WORD m_wCallUpdate = 0;

protected:
    template <class R>
    CResponse* Make() const {
        R* r = new R;
        r->m_lExtValue = m_lExtValue;
        return r;
    }
};

template <class Resp>
class CRequestT : public CBaseReq {
public:
    CResponse* NewResponse() const override { return Make<Resp>(); }

protected:
    // The answer always comes from this request's NewResponse.
    static Resp& Answer(CResponse* r) { return dynamic_cast<Resp&>(*r); }
};

template <class Data>
class CRequestD : public CBaseReq {
public:
    Data m_Data{};
};

template <class Data, class Resp>
class CRequestDT : public CRequestT<Resp> {
public:
    Data m_Data{};
};

// Data shapes: ints, then pointers, then strings, in the order the request keeps them.
template <size_t N>
struct _N_Struct {
    int n[N] = {};
};
template <size_t S>
struct _S_Struct {
    CString s[S];
};
template <size_t P>
struct _P_Struct {
    void* p[P] = {};
};
template <size_t N, size_t S>
struct _NS_Struct {
    int n[N] = {};
    CString s[S];
};
template <size_t N, size_t P, size_t S>
struct _NSP_Struct {
    int n[N] = {};
    void* p[P] = {};
    CString s[S];
};
template <size_t P, size_t S>
struct _SP_Struct {
    void* p[P] = {};
    CString s[S];
};

// Posts the answer to the request's owner: wParam = result << 16 | step, lParam = the response
// with one more reference, which the bridge releases when the owner is gone. False when the post
// failed (the reference is taken back).
bool NotifyOwner(const CBaseReq* req, int result, CResponse* resp);

class CRequestQue {
public:
    CRequestQue() = default;
    CRequestQue(const CRequestQue&) = delete;
    CRequestQue& operator=(const CRequestQue&) = delete;
    // Answers every request still queued with 0x7f02.
    ~CRequestQue();

    int Push(CBaseReq* req);
    CBaseReq* Pop();
    // Answers every queued request with 0x7f02, front first, and deletes it.
    int Clear();
    size_t Size() const;
    static void CancelRequest(CBaseReq* req);

private:
    mutable CRITICAL_SECTION m_theLock;
    std::list<CBaseReq*> m_list;
};

// Facility codes of the lock and password requests; null outside 0..13.
const char* FacilityName(int index);
// "READY" 12, "SIM PIN" 8, "SIM PUK" 9, "SIM PIN2" 10, "SIM PUK2" 11; anything else -1.
int PinStateFromText(const char* text);
// Tries left for a PIN state (8..11); 0 for any other state, without a command; -1 on failure.
int QueryPinRetries(Connection* conn, int state);
// kind 0 PIN, 1 PIN2: {state, tries}; a "READY" SIM gives the tries of the PIN (PIN2) itself.
int QueryPinState(Connection* conn, DualWord* out, int kind);
// Appends the current calls to list.
int QueryCallList(Connection* conn, CCallList* list);
// Re-reads the calls until they differ from before (ten tries, rising pauses).
int WaitCallListChange(Connection* conn, const CCallList& before, CCallList& out);

// Pauses inside requests end early when the agent drops its jobs: the job thread starts every
// job with BeginJob, and CancelJobs makes the pauses of the running job answer false at once.
void BeginJob();
void CancelJobs();
// Waits ms milliseconds; false when the running job was cancelled before or during the wait.
bool JobPause(DWORD ms);
