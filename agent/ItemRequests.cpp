/*
 * Carries SMS and phone-book operations to the job thread and runs them there. A posting method
 * checks the state, puts the item's pointer in p[0] with any storage name and index, and queues
 * the request; Execute later calls the matching method on that same item. The items stay the
 * caller's and must live until the request has run or been dropped, since results of a read land
 * in them. The one exception is the replacement entry of CReqReplacePbk, which the request copies
 * and frees itself.
 */
#include "ItemRequests.h"

#include "ComAgent.h"

namespace {
// The slots are untyped and the cast checks nothing, so each request class relies on its posting
// method having stored the right kind of item.
SMSMessage* Msg(void* p) {
    return static_cast<SMSMessage*>(p);
}
PhoneBookItem* Entry(void* p) {
    return static_cast<PhoneBookItem*>(p);
}
// The answer's value is the operation's success; the result is its error value.
int Answered(CResponse* resp, bool ok, int err) {
    // The cast is to a reference, so a response of another type throws std::bad_cast instead of
    // being written to wrongly. Requests that use this helper therefore need a RespChar as their
    // response.
    dynamic_cast<RespChar&>(*resp).m_Value = ok ? 1 : 0;
    return err;
}
}  // namespace

// The pattern of the Execute methods here: err starts at 0, so an operation that fails without
// setting it still shows the failure through the response's value.
int CReqSendSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Send(c, &err);
    return Answered(resp, ok, err);
}

// s[0] is the storage and n[0] the index in it, as PostReadSms filled them.
int CReqReadSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Read(c, m_Data.s[0], m_Data.n[0], &err);
    return Answered(resp, ok, err);
}

int CReqWriteSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Write(c, m_Data.s[0], &err);
    return Answered(resp, ok, err);
}

int CReqEraseSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Erase(c, &err);
    return Answered(resp, ok, err);
}

int CReqReplaceSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Replace(c, &err);
    return Answered(resp, ok, err);
}

int CReqReadPbk::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Entry(m_Data.p[0])->Read(c, m_Data.s[0], m_Data.n[0], &err);
    return Answered(resp, ok, err);
}

// Takes a storage name but, unlike the read, no index.
int CReqWritePbk::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Entry(m_Data.p[0])->Write(c, m_Data.s[0], &err);
    return Answered(resp, ok, err);
}

int CReqErasePbk::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Entry(m_Data.p[0])->Erase(c, &err);
    return Answered(resp, ok, err);
}

CReqReplacePbk::~CReqReplacePbk() {
    delete Entry(m_Data.p[1]);  // the copy, also when the request is dropped unrun
}

int CReqReplacePbk::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Entry(m_Data.p[0])->Replace(c, &err, Entry(m_Data.p[1]));
    // Frees the copy as soon as it has been used, rather than when the request is destroyed.
    delete Entry(m_Data.p[1]);
    // The destructor deletes p[1] too; the null makes that second delete do nothing instead of
    // freeing the copy twice.
    m_Data.p[1] = nullptr;
    return Answered(resp, ok, err);
}

// ---- posting methods ----

int CComAgent::PostSendSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    // Sending alone needs the network, and its refusal is ERR_NO_NETWORK where the other item
    // methods return ERR_SYS_STATE.
    if (Below(SYS_NETREADY)) return ERR_NO_NETWORK;
    auto* r = NewReq<CReqSendSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pMsg;
    return PushNormal(r);
}

// The other eight need the modem to answer, not the network.
#define AGENT_POST_ITEM(REQ, FILL)                           \
    do {                                                     \
        if (Below(SYS_ATREADY)) return ERR_SYS_STATE;        \
        auto* r = NewReq<REQ>(hWnd, uMsg, wStep, lExtValue); \
        FILL;                                                \
        return PushNormal(r);                                \
    } while (0)

int CComAgent::PostReadSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg,
                           const CString& strMem, int nIndex, long lExtValue) {
    AGENT_POST_ITEM(CReqReadSms,
                    (r->m_Data.n[0] = nIndex, r->m_Data.p[0] = pMsg, r->m_Data.s[0] = strMem));
}

int CComAgent::PostWriteSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg,
                            const CString& strMem, long lExtValue) {
    AGENT_POST_ITEM(CReqWriteSms, (r->m_Data.p[0] = pMsg, r->m_Data.s[0] = strMem));
}

int CComAgent::PostEraseSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    AGENT_POST_ITEM(CReqEraseSms, r->m_Data.p[0] = pMsg);
}

// Passes just the one message, with no copy: changes the caller makes to it before the job thread
// runs are seen by Replace.
int CComAgent::PostReplaceSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    AGENT_POST_ITEM(CReqReplaceSms, r->m_Data.p[0] = pMsg);
}

int CComAgent::PostReadPbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                           const CString& strMem, int nIndex, long lExtValue) {
    AGENT_POST_ITEM(CReqReadPbk,
                    (r->m_Data.n[0] = nIndex, r->m_Data.p[0] = pItem, r->m_Data.s[0] = strMem));
}

int CComAgent::PostWritePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                            const CString& strMem, long lExtValue) {
    AGENT_POST_ITEM(CReqWritePbk, (r->m_Data.p[0] = pItem, r->m_Data.s[0] = strMem));
}

int CComAgent::PostErasePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                            long lExtValue) {
    AGENT_POST_ITEM(CReqErasePbk, r->m_Data.p[0] = pItem);
}

// pOld is borrowed and must outlive the request. The copy is made in the macro's FILL, after the
// gate, so a refused call allocates nothing that would need freeing.
int CComAgent::PostReplacePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pOld,
                              const PhoneBookItem& newItem, long lExtValue) {
    // The request owns a copy: the caller may change or drop newItem at once.
    AGENT_POST_ITEM(CReqReplacePbk,
                    (r->m_Data.p[0] = pOld, r->m_Data.p[1] = new PhoneBookItem(newItem)));
}
