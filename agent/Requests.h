// The request catalogue: one class per modem operation, each running its Connection operations
// on the job thread and filling its typed answer.
#pragma once

#include <vector>

#include "ConnectionTypes.h"
#include "Request.h"

using RespChar = CRespType<signed char>;
using RespInt = CRespType<int>;
using RespDual = CRespType<DualWord>;
using RespText = CRespType<CString>;
using RespCalls = CRespType<CCallList>;
using RespOper = CRespType<OPERINFO>;
using RespCF = CRespType<CFSTRUCT>;
using RespErr = CRespType<ERROREX>;
using RespInts = CRespType<std::vector<int>>;
using RespOpers = CRespType<std::vector<OPERINFOEX>>;

// Declares a request that adds only Execute to its base, so the base's template arguments fix both
// the parameters it carries and the type of its answer. The base comes in through __VA_ARGS__
// because those arguments contain commas.
#define AGENT_REQ(NAME, ...)                                     \
    class NAME : public __VA_ARGS__ {                            \
    public:                                                      \
        int Execute(Connection* conn, CResponse* resp) override; \
    }

// Start-up and power.
AGENT_REQ(CReqPowerOn, CRequestD<_N_Struct<1>>);   // n[0] functionality level
AGENT_REQ(CReqPowerOff, CRequestD<_N_Struct<1>>);  // n[0] mode; negative: only close the port
// No data and no typed value: the owner learns only the result code, in a plain CResponse.
AGENT_REQ(CReqInitBasic, CBaseReq);
AGENT_REQ(CReqInitAdv, CBaseReq);
AGENT_REQ(CReqInitNet, CBaseReq);

// SIM, PIN and identity.
AGENT_REQ(CReqQuerySim, CRequestT<RespInt>);
// Kind 0 asks the modem for the PIN state; a state from 8 to 11 skips that and reads only its
// tries.
AGENT_REQ(CReqQueryPin, CRequestDT<_N_Struct<1>, RespDual>);  // n[0] kind
// The answer is filled only after a refused entry; after success or a timeout it keeps its initial
// value.
AGENT_REQ(CReqPinValidate, CRequestDT<_S_Struct<2>, RespDual>);
AGENT_REQ(CReqQueryPin2, CRequestT<RespDual>);
AGENT_REQ(CReqPin2Validate, CRequestDT<_S_Struct<2>, RespDual>);
AGENT_REQ(CReqGetSimLock, CRequestT<RespChar>);
AGENT_REQ(CReqSetSimLock, CRequestDT<_NS_Struct<1, 1>, RespDual>);
AGENT_REQ(CReqChangePwd, CRequestDT<_NS_Struct<1, 2>, RespDual>);
// n[0] is 0 for SC and 1 for P2, and also picks the PIN whose state is reported after a failure.
AGENT_REQ(CReqUnblockPIN, CRequestDT<_NS_Struct<1, 2>, RespDual>);
AGENT_REQ(CReqGetIMSI, CRequestT<RespText>);
AGENT_REQ(CReqGetSimOwner, CRequestT<RespText>);
AGENT_REQ(CReqGetIMEI, CRequestT<RespText>);
AGENT_REQ(CReqGetVersion, CRequestT<RespText>);
AGENT_REQ(CReqGetVERNO, CRequestT<RespText>);

// Network.
AGENT_REQ(CReqQueryInd, CRequestT<RespDual>);
AGENT_REQ(CReqQueryGprsState, CRequestT<RespInt>);
AGENT_REQ(CReqGetOperator, CRequestDT<_N_Struct<1>, RespOper>);
AGENT_REQ(CReqListOperator, CRequestT<RespOpers>);
// m_lExtValue is an input here as well, so it must be set before the request is queued.
AGENT_REQ(CReqSetOperator, CRequestD<_NS_Struct<1, 1>>);
AGENT_REQ(CReqQueryRatPs, CRequestT<RespInts>);
AGENT_REQ(CReqSetNetWorkType, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqSetAPN, CRequestD<_S_Struct<1>>);

// Calls.
AGENT_REQ(CReqQueryCall, CRequestT<RespCalls>);
// n[0] tells whether there is network; with 0 the number is dialled without reading call lists and
// the answer stays empty.
AGENT_REQ(CReqMakeCall, CRequestDT<_NS_Struct<1, 1>, RespCalls>);
// A nonzero n[0] asks for the call list, whose result then replaces that of ending the call.
AGENT_REQ(CReqEndCall, CRequestDT<_N_Struct<1>, RespCalls>);
AGENT_REQ(CReqHoldCall, CRequestDT<_N_Struct<2>, RespCalls>);
AGENT_REQ(CReqAnswerCall, CRequestT<RespCalls>);
AGENT_REQ(CReqDeflectCall, CRequestDT<_S_Struct<1>, RespCalls>);
// n[0] is a single tone and wins over s[0]. The call list in the answer is not filled.
AGENT_REQ(CReqSendDtmf, CRequestDT<_NS_Struct<1, 1>, RespCalls>);
AGENT_REQ(CReqExtErr, CRequestT<RespErr>);

// Supplementary services and USSD.
AGENT_REQ(CReqGetClir, CRequestT<RespInt>);
AGENT_REQ(CReqSetClir, CRequestDT<_N_Struct<1>, RespInt>);
AGENT_REQ(CReqGetFacLock, CRequestDT<_N_Struct<2>, RespInt>);
AGENT_REQ(CReqSetFacLock, CRequestD<_NS_Struct<3, 1>>);  // facility, lock, class; password
AGENT_REQ(CReqReadCF, CRequestDT<_N_Struct<2>, RespCF>);
// n[0] reason; n[1] status in bits 0..7 and class in bits 16..23; n[2] no-reply time; s[0] number.
AGENT_REQ(CReqWriteCF, CRequestD<_NS_Struct<3, 1>>);
AGENT_REQ(CReqReadCW, CRequestDT<_N_Struct<1>, RespInt>);
AGENT_REQ(CReqWriteCW, CRequestD<_N_Struct<2>>);
// With text in s[0] it is sent; an empty s[0] makes n[0] the USSD mode to set.
AGENT_REQ(CReqUssdCtrl, CRequestD<_NS_Struct<1, 1>>);

// SMS.
AGENT_REQ(CReqConfigSms, CBaseReq);
AGENT_REQ(CReqSetSmsMem3, CRequestD<_S_Struct<1>>);
AGENT_REQ(CReqGetSmsMem3, CRequestT<RespText>);
AGENT_REQ(CReqCountSms, CRequestDT<_S_Struct<1>, RespInts>);
AGENT_REQ(CReqSetSmsStat, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqSetSmsc, CRequestD<_S_Struct<1>>);

// Phonebook.
AGENT_REQ(CReqCountPbk, CRequestDT<_S_Struct<1>, RespInts>);

// SIM Toolkit and device.
AGENT_REQ(CReqStkRespond, CRequestD<_S_Struct<1>>);
AGENT_REQ(CReqStkEnvelope, CRequestD<_S_Struct<1>>);
// n[0] high word: what to do with present calls first; low word: the argument of StkCall.
AGENT_REQ(CReqStkCall, CRequestDT<_N_Struct<1>, RespCalls>);
AGENT_REQ(CReqStkSS, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqStkUSSD, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqStkSMS, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqStkDTMF, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqStkATCmd, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqSetLogMode, CRequestD<_N_Struct<1>>);
AGENT_REQ(CReqSetDbgPort, CRequestD<_N_Struct<1>>);

#undef AGENT_REQ
