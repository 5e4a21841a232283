#include "ItemRequests.h"

#include "ComAgent.h"

namespace {
SMSMessage* Msg(void* p) {
    return static_cast<SMSMessage*>(p);
}
PhoneBookItem* Entry(void* p) {
    return static_cast<PhoneBookItem*>(p);
}
// The answer's value is the operation's success; the result is its error value.
int Answered(CResponse* resp, bool ok, int err) {
    dynamic_cast<RespChar&>(*resp).m_Value = ok ? 1 : 0;
    return err;
}
}  // namespace

int CReqSendSms::Execute(Connection* c, CResponse* resp) {
    int err = 0;
    const bool ok = Msg(m_Data.p[0])->Send(c, &err);
    return Answered(resp, ok, err);
}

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
    delete Entry(m_Data.p[1]);
    m_Data.p[1] = nullptr;
    return Answered(resp, ok, err);
}

// ---- posting methods ----

namespace {
template <class R>
R* NewItemReq(HWND hWnd, UINT uMsg, WORD wStep, long lExtValue) {
    R* r = new R;
    r->m_hOwner = hWnd;
    r->m_uMsg = uMsg;
    r->m_wStep = wStep;
    r->m_lExtValue = lExtValue;
    return r;
}
}  // namespace

int CComAgent::PostSendSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    if (Below(SYS_NETREADY)) return ERR_NO_NETWORK;
    auto* r = NewItemReq<CReqSendSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pMsg;
    return PushNormal(r);
}

int CComAgent::PostReadSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg,
                           const CString& strMem, int nIndex, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqReadSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = nIndex;
    r->m_Data.p[0] = pMsg;
    r->m_Data.s[0] = strMem;
    return PushNormal(r);
}

int CComAgent::PostWriteSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg,
                            const CString& strMem, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqWriteSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pMsg;
    r->m_Data.s[0] = strMem;
    return PushNormal(r);
}

int CComAgent::PostEraseSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqEraseSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pMsg;
    return PushNormal(r);
}

int CComAgent::PostReplaceSms(HWND hWnd, UINT uMsg, WORD wStep, SMSMessage* pMsg, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqReplaceSms>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pMsg;
    return PushNormal(r);
}

int CComAgent::PostReadPbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                           const CString& strMem, int nIndex, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqReadPbk>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.n[0] = nIndex;
    r->m_Data.p[0] = pItem;
    r->m_Data.s[0] = strMem;
    return PushNormal(r);
}

int CComAgent::PostWritePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                            const CString& strMem, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqWritePbk>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pItem;
    r->m_Data.s[0] = strMem;
    return PushNormal(r);
}

int CComAgent::PostErasePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pItem,
                            long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqErasePbk>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pItem;
    return PushNormal(r);
}

int CComAgent::PostReplacePbk(HWND hWnd, UINT uMsg, WORD wStep, PhoneBookItem* pOld,
                              const PhoneBookItem& newItem, long lExtValue) {
    if (Below(SYS_ATREADY)) return ERR_SYS_STATE;
    auto* r = NewItemReq<CReqReplacePbk>(hWnd, uMsg, wStep, lExtValue);
    r->m_Data.p[0] = pOld;
    r->m_Data.p[1] = new PhoneBookItem(newItem);
    return PushNormal(r);
}
