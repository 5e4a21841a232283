// Numbers of the modem agent: system states, URC unit ids, message numbers, refusal codes.
#pragma once

#include <cstdint>

#include "BaseTypes.h"

// System states (CComAgent::m_nSysState), lowest to highest.
enum : int {
    SYS_NODEV = 0,
    SYS_DISC = 1,
    SYS_CONN = 2,
    SYS_CMUX = 3,  // never published
    SYS_ATREADY = 4,
    SYS_NOSIM = 5,
    SYS_BADSIM = 6,
    SYS_SIMOK = 7,  // never entered; answer of the SIM-presence request
    SYS_PINREQ = 8,
    SYS_PUKREQ = 9,
    SYS_PIN2REQ = 10,
    SYS_PUK2REQ = 11,
    SYS_PINREADY = 12,
    SYS_NONETWORK = 13,
    SYS_NETSEARCH = 14,
    SYS_NETREADY = 15,  // never entered: the gate of everything that needs the network
    SYS_NETHOME = 16,
    SYS_NETROAMING = 17,
};

// The wide name logged for a state; "SYS_STATE_@@" above SYS_NETROAMING.
const wchar_t* SysStateName(int state);

// URC unit ids (index into CComAgent::m_UrcList, wParam of every notice).
enum : unsigned {
    URC_UNIT_SIGNAL = 0,
    URC_UNIT_SYSSTATE = 1,
    URC_UNIT_RING = 2,
    URC_UNIT_NOCARRIER = 3,
    URC_UNIT_NEWSMS = 4,
    URC_UNIT_CALLWAITING = 5,
    URC_UNIT_SSI = 6,
    URC_UNIT_SSU = 7,
    URC_UNIT_SMSREADY = 8,
    URC_UNIT_PBREADY = 9,
    URC_UNIT_GPRSREG = 10,
    URC_UNIT_PSBEARER = 11,
    URC_UNIT_USSD = 12,
    URC_UNIT_CMEERROR = 13,
    URC_UNIT_STKPCI = 14,
    URC_UNIT_CCCM = 15,
    URC_UNIT_CCWV = 16,
    URC_UNIT_CALLLIST = 17,
    URC_UNIT_CBM = 18,
    URC_UNIT_ETWS = 19,
    URC_UNIT_CIEV = 20,
    URC_UNIT_COUNT = 21,
};

// Messages.
constexpr UINT WM_URC_CALLBACK = 1125;  // what most windows subscribe with
constexpr UINT WM_COMAGENT_JOB = 1125;  // inside the agent: job-thread results
constexpr UINT WM_RSP_CALLBACK = 1126;  // answers of requests
constexpr UINT WM_COMAGENT_URC = 1127;  // the agent's own URC subscriptions
constexpr UINT WM_COMAGENT_TIMER =
    1128;  // inside the agent: a timer change asked off the main thread
constexpr UINT WM_URC_MSG = 1173;

// Low words of WM_COMAGENT_JOB.
constexpr WORD JOB_CALLLIST = 1;
constexpr WORD JOB_ALIVE = 2;
constexpr WORD JOB_REGCHANGE = 3;  // the modem reported a registration change
constexpr WORD JOB_RESTARTED = 4;  // the keep-alive found the modem restarted (high word: sign)

// Refusals of the posting methods and of RequestPolling.
constexpr int ERR_SYS_STATE = 1024;
constexpr int ERR_POLLING_ID = 1026;
constexpr int ERR_NO_NETWORK = 1030;

// Answer wParam: result in the high 16 bits, the owner's step in the low 16.
constexpr WPARAM MAKE_RSP_WPARAM(int result, unsigned step) {
    return (static_cast<WPARAM>(static_cast<uint32_t>(result) & 0xFFFFu) << 16) | (step & 0xFFFFu);
}
constexpr int RSP_RESULT(WPARAM wParam) {
    return static_cast<int>((wParam >> 16) & 0xFFFFu);
}
constexpr unsigned RSP_STEP(WPARAM wParam) {
    return static_cast<unsigned>(wParam & 0xFFFFu);
}

// Two 16-bit words: a system state and its detail, a PIN state and its tries, ...
struct DualWord {
    uint16_t wFirst = 0;
    uint16_t wSecond = 0;
    DualWord() = default;
    DualWord(int first, int second)
        : wFirst(static_cast<uint16_t>(first)), wSecond(static_cast<uint16_t>(second)) {}
    friend bool operator==(const DualWord& a, const DualWord& b) {
        return a.wFirst == b.wFirst && a.wSecond == b.wSecond;
    }
};
