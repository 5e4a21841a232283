// Requests that move messages and contacts between the computer and the modem. The item given by
// pointer belongs to the caller, who keeps it alive and untouched until the answer; the answer's
// value is the item operation's success and the result its error value.
#pragma once

#include "PhoneBookItem.h"
#include "Requests.h"
#include "SMSMessage.h"

#define AGENT_ITEM_REQ(NAME, ...)                                \
    class NAME : public CRequestDT<__VA_ARGS__, RespChar> {      \
    public:                                                      \
        int Execute(Connection* conn, CResponse* resp) override; \
    }

AGENT_ITEM_REQ(CReqSendSms, _P_Struct<1>);
AGENT_ITEM_REQ(CReqReadSms, _NSP_Struct<1, 1, 1>);  // index, message, storage
AGENT_ITEM_REQ(CReqWriteSms, _SP_Struct<1, 1>);     // message, storage
AGENT_ITEM_REQ(CReqEraseSms, _P_Struct<1>);
AGENT_ITEM_REQ(CReqReplaceSms, _P_Struct<1>);
AGENT_ITEM_REQ(CReqReadPbk, _NSP_Struct<1, 1, 1>);  // index, entry, storage
AGENT_ITEM_REQ(CReqWritePbk, _SP_Struct<1, 1>);     // entry, storage
AGENT_ITEM_REQ(CReqErasePbk, _P_Struct<1>);

#undef AGENT_ITEM_REQ

// Works on the caller's stored entry and on a copy of the new entry that the request owns.
class CReqReplacePbk : public CRequestDT<_P_Struct<2>, RespChar> {
public:
    ~CReqReplacePbk() override;
    int Execute(Connection* conn, CResponse* resp) override;
};
