/*
 * Sorts window messages by number, reads the object carried in lParam as the type that message or
 * unit should bring, and passes plain values to the host. Each route takes over lParam's
 * reference, through a HeldParam or ReleaseParam, so an ignored message releases it too. A signal
 * report also sends a network-type query, whose answer comes back through OnAnswer like those of
 * the timer's queries.
 */
#include "DelegateMessages.h"

#include <vector>

#include "AgentDefs.h"
#include "CellBroadcast.h"
#include "Requests.h"
#include "Response.h"
#include "StatusTexts.h"
#include "UrcValue.h"

void DelegateMessages::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The first message of any kind starts the repeating timer; the flag is set before the call,
    // so a message handled inside it cannot start a second one.
    if (!m_timerStarted) {
        m_timerStarted = true;
        m_host.StartNetworkTypeTimer();
    }
    switch (msg) {
        case WM_RSP_CALLBACK:
            OnAnswer(wParam, lParam);
            return;
        case WM_POWEROFF_RSP: {
            HeldParam held(lParam);
            const auto* answer = held.As<CResponse>();
            // Without a usable answer the host still hears of the power-off, with 0 as the number.
            m_host.PowerOffAnswer(answer ? answer->m_lExtValue : 0);
            return;
        }
        case WM_URC_MSG:
            OnUrc(wParam, lParam);
            return;
        default:
            ReleaseParam(lParam);
            return;
    }
}

void DelegateMessages::OnNetworkTypeTimer() {
    // Refused until the modem answers AT: the next tick asks again.
    m_host.QueryNetworkType(kStepPollNetworkType);
}

void DelegateMessages::OnAnswer(WPARAM wParam, LPARAM lParam) {
    HeldParam held(lParam);
    // Exactly the step: a failed answer carries its result in the high word.
    if (wParam != kStepSignalNetworkType && wParam != kStepPollNetworkType) return;
    const auto* answer = held.As<RespInts>();
    if (!answer || answer->m_Value.empty()) return;
    m_host.ShowNetworkType(NetworkTypeIndex(answer->m_Value.front()));
    // Only a poll's answer leads to the setting, and only until the host returns 0 for it; after a
    // refusal the next poll's answer tries again.
    if (wParam == kStepPollNetworkType && !m_isChangeNetworkMode)
        m_isChangeNetworkMode = m_host.SetNetworkType(1) == 0;
}

void DelegateMessages::OnUrc(WPARAM unit, LPARAM lParam) {
    HeldParam held(lParam);
    switch (unit) {
        case URC_UNIT_SIGNAL:
            if (const auto* v = held.As<CUrcType<int>>()) {
                m_host.ShowSignal(ClampSignalLevel(v->m_Value));
                m_host.QueryNetworkType(kStepSignalNetworkType);
            }
            return;
        case URC_UNIT_SYSSTATE:
            if (const auto* v = held.As<CUrcType<DualWord>>())
                m_host.ShowConnected(v->m_Value.wFirst > SYS_CMUX);
            return;
        case URC_UNIT_STKPCI:
            if (const auto* v = held.As<CUrcType<CMsgInd>>())
                m_host.StkCommand(v->m_Value.m_strMem);
            return;
        case URC_UNIT_CBM:
            if (const auto* v = held.As<CUrcType<CCbMsgInd>>())
                m_host.ShowCellBroadcast(DecodeCellBroadcastPage(v->m_Value.m_strPdu));
            return;
        default:
            return;
    }
}
