// The system states and the start-up sequence: from an opened port through power-on,
// initialisation and the PIN to network registration.
#include <string>

#include "ComAgent.h"
#include "Connection.h"
#include "DebugPrint.h"
#include "Timing.h"

namespace {

// The registration query's rhythm outside searching (no network, or after failed queries):
// slower than the search rhythm, but never given up.
DWORD SlowRegistrationMs() {
    return TimingMs(TimingId::NetSearchRetry) * 10;
}

constexpr int kSimBusy = 14;  // +CME ERROR: 14, SIM busy

bool IsPinState(int state) {
    switch (state) {
        case SYS_NOSIM:
        case SYS_BADSIM:
        case SYS_PINREQ:
        case SYS_PUKREQ:
        case SYS_PIN2REQ:
        case SYS_PUK2REQ:
        case SYS_PINREADY:
            return true;
        default:
            return false;
    }
}

}  // namespace

const wchar_t* SysStateName(int state) {
    static const wchar_t* const kNames[] = {
        L"SYS_NODEV",    L"SYS_DISC",    L"SYS_CONN",      L"SYS_CMUX",      L"SYS_ATREADY",
        L"SYS_NOSIM",    L"SYS_BADSIM",  L"SYS_SIMOK",     L"SYS_PINREQ",    L"SYS_PUKREQ",
        L"SYS_PIN2REQ",  L"SYS_PUK2REQ", L"SYS_PINREADY",  L"SYS_NONETWORK", L"SYS_NETSEARCH",
        L"SYS_NETREADY", L"SYS_NETHOME", L"SYS_NETROAMING"};
    if (state < 0 || state > SYS_NETROAMING) return L"SYS_STATE_@@";
    return kNames[state];
}

int RegStatusToSysState(int status, int current) {
    static const int kStates[6] = {SYS_NONETWORK, SYS_NETHOME,   SYS_NETSEARCH,
                                   SYS_NONETWORK, SYS_NONETWORK, SYS_NETROAMING};
    if (current < SYS_PINREADY || status < 0 || status > 5) return current;
    return kStates[status];
}

void CComAgent::SetSysState(unsigned short state, unsigned short value) {
    const int cur = GetSysState();
    if (cur <= SYS_CMUX && state > SYS_ATREADY) return;
    if (cur <= SYS_PUK2REQ && state > SYS_PINREADY) return;
    if (state > SYS_NETROAMING) return;  // no such state: nothing may pass a gate with it
    if (cur >= SYS_PINREADY && state < SYS_PINREADY) {
        for (unsigned unit : {URC_UNIT_PBREADY, URC_UNIT_SMSREADY, URC_UNIT_CALLLIST})
            m_UrcList[unit]->Reset();
    }
    m_UrcList[URC_UNIT_SYSSTATE]->SetValue(DualWord(state, value));
}

void CComAgent::EnterState(int state) {
    switch (state) {
        case SYS_NODEV:
            ResetSession();
            break;
        case SYS_DISC:
            ResetSession();
            // Open at once rather than a keep-alive period later; the timer retries a failure.
            if (!GetPort().IsEmpty()) {
                RaisePollingFlag(0);
                KickJobThread();
            }
            break;
        case SYS_CONN:
            m_nSysState.store(SYS_CMUX, std::memory_order_release);
            RaisePollingFlag(2);
            KickJobThread();
            break;
        case SYS_ATREADY:
            PostPowerOn(m_hWnd, WM_RSP_CALLBACK, 0, true, 0);
            break;
        case SYS_PINREADY:
            PostInitAdv(m_hWnd, WM_RSP_CALLBACK, 20, 0);
            QueueRegistrationQuery(50);
            break;
        case SYS_NONETWORK:
        case SYS_NETSEARCH:
            KillTimer(22);
            ArmRegistrationTimer();
            break;
        case SYS_NETHOME:
            PostInitNet(m_hWnd, WM_RSP_CALLBACK, 26, 0);
            KillTimer(22);
            break;
        case SYS_NETROAMING:
            KillTimer(22);
            break;
        default:
            break;
    }
}

namespace {
// How the keep-alive told that the modem restarted.
enum RestartSign { kEchoBack = 1, kPinAgain = 2 };
}  // namespace

// Runs on the job thread. A modem that restarts keeps its ports but forgets the start-up: its
// echo is back (the start-up switched it off) or its SIM wants the PIN again.
int CComAgent::KeepAlive() {
    const bool settled = GetSysState() >= SYS_NONETWORK;
    g_Connection.TakeEcho();  // what earlier commands echoed says nothing about now
    const int rc = PingModem();
    if (rc != AT_RC_OK || !settled) return rc;
    int sign = g_Connection.TakeEcho() ? kEchoBack : 0;
    std::string pin;
    if (!sign && g_Connection.QueryPin(pin) == AT_RC_OK && (pin == "SIM PIN" || pin == "SIM PUK"))
        sign = kPinAgain;
    if (sign) PostMessage(m_hWnd, WM_COMAGENT_JOB, MAKE_RSP_WPARAM(sign, JOB_RESTARTED), 0);
    return rc;
}

void CComAgent::OnModemRestarted(int sign) {
    if (Below(SYS_NONETWORK)) return;  // already starting up again
    DebugPrintW(L"[ComAgent]: the modem has restarted (%s); starting it up again\n",
                sign == kEchoBack ? L"its echo is back" : L"its SIM asks for the PIN again");
    SetSysState(SYS_DISC, 0);
}

void CComAgent::QueueRegistrationQuery(WORD step) {
    if (Below(SYS_PINREADY)) return;
    // One query at a time: the answer of the waiting one clears the mark.
    if (m_bRegPending.exchange(true)) return;
    if (PostQueryInd(m_hWnd, WM_RSP_CALLBACK, step, 0) != 0) m_bRegPending = false;
}

void CComAgent::ArmRegistrationTimer() {
    const int s = GetSysState();
    if (s == SYS_NETSEARCH && !m_bRegFailed) {
        SetTimer(22, TimingMs(TimingId::NetSearchRetry), nullptr);
    } else if (s >= SYS_PINREADY && s <= SYS_NETSEARCH) {
        SetTimer(22, SlowRegistrationMs(), nullptr);
    }
}

void CComAgent::OnIndications(int flags, int status) {
    const int cur = GetSysState();
    const int next = RegStatusToSysState(status, cur & 0xFFFF);
    // Up from SYS_PINREADY, and along the network's own changes once an answer came (home to
    // searching when coverage goes, and back); never below SYS_NONETWORK.
    if (next != cur && (cur < next || cur >= SYS_NONETWORK)) SetSysState(next, 0);
    // -1: the modem gave no indication flags, which says nothing about its storage.
    if (flags < 0) return;
    if (flags & 1) m_UrcList[URC_UNIT_SMSREADY]->SetValue(static_cast<signed char>(1));
    if (flags & 2) m_UrcList[URC_UNIT_PBREADY]->SetValue(static_cast<signed char>(1));
}

void CComAgent::OnPinAnswer(unsigned step, bool ok, int rc, const CResponse* resp) {
    const auto* dw = dynamic_cast<const RespDual*>(resp);
    int state = -1;
    int tries = 0;
    if (ok && dw) {
        state = dw->m_Value.wFirst;
        tries = dw->m_Value.wSecond;
    }
    if (IsPinState(state)) {
        if (state == SYS_PINREADY && GetSysState() > SYS_PUK2REQ) return;
        if (state == SYS_PUKREQ && tries == 0) {
            SetSysState(SYS_BADSIM, 0);
        } else {
            SetSysState(static_cast<unsigned short>(state), static_cast<unsigned short>(tries));
        }
        return;
    }
    if (Below(SYS_ATREADY)) return;
    if (!ok && rc == kSimBusy) {
        // The SIM is still starting: ask again after the pause, at the same step, so busy
        // answers never use up the tries that end in "cannot be used".
        SetTimer(step - 27, TimingMs(TimingId::PinQueryRetry), nullptr);
        return;
    }
    if (step < 42) {
        SetTimer(step - 26, TimingMs(TimingId::PinQueryRetry), nullptr);
    } else if (ok && dw) {
        // A state text nobody knows passes no gate: the previous state stays.
        DebugPrintW(L"[ComAgent]: unknown PIN state, state kept\n");
    } else {
        DebugPrintW(L"[ComAgent]: query PIN failed :(\n");
        SetSysState(SYS_BADSIM, 0);
    }
}

void CComAgent::OnRequestResult(WPARAM wParam, LPARAM lParam) {
    const unsigned step = RSP_STEP(wParam);
    const bool ok = wParam <= 0xFFFF;
    auto* resp = reinterpret_cast<CResponse*>(lParam);
    switch (step) {
        case 0:
        case 1:
        case 2:
            if (ok) {
                DebugPrintW(L"[ComAgent]: power on, ok ^^\n");
                PostInitBasic(m_hWnd, WM_RSP_CALLBACK, 10, 0);
            } else if (step < 2) {
                PostPowerOn(m_hWnd, WM_RSP_CALLBACK, static_cast<WORD>(step + 1), true, 0);
            } else {
                DebugPrintW(L"[ComAgent]: power on failed :(\n");
                SetSysState(SYS_DISC, 0);
            }
            break;
        case 10:
        case 11:
        case 12:
            if (ok) {
                DebugPrintW(L"[ComAgent]: init stage 1, ok ^^\n");
                SetTimer(13, TimingMs(TimingId::StartupPinPause), nullptr);
                DebugPrintW(L"[ComAgent]: delay 5 sec for next step ...\n");
            } else if (step < 12) {
                PostInitBasic(m_hWnd, WM_RSP_CALLBACK, static_cast<WORD>(step + 1), 0);
            } else {
                DebugPrintW(L"[ComAgent]: init stage 1 failed :(\n");
                SetSysState(SYS_DISC, 0);
            }
            break;
        case 20:
        case 21:
        case 22:
            if (ok) {
                DebugPrintW(L"[ComAgent]: init stage 2, ok ^^\n");
            } else if (step < 22) {
                PostInitAdv(m_hWnd, WM_RSP_CALLBACK, static_cast<WORD>(step + 1), 0);
            } else {
                DebugPrintW(L"[ComAgent]: init stage 2 failed :(\n");
            }
            break;
        case 26:
            DebugPrintW(ok ? L"[ComAgent]: init stage 3, ok ^^\n"
                           : L"[ComAgent]: init stage 3, failed :(\n");
            break;
        case 40:
        case 41:
        case 42:
            OnPinAnswer(step, ok, RSP_RESULT(wParam), resp);
            break;
        case 50:
        case 51:
        case 52: {
            m_bRegPending = false;
            const auto* dw = dynamic_cast<const RespDual*>(resp);
            if (ok && dw) {
                m_bRegFailed = false;
                OnIndications(static_cast<int16_t>(dw->m_Value.wFirst), dw->m_Value.wSecond);
            } else if (RSP_RESULT(wParam) == AT_RC_CANCELLED) {
                // Dropped by a reset: whoever reset decides what comes next.
            } else if (step < 52) {
                QueueRegistrationQuery(static_cast<WORD>(step + 1));
            } else {
                // Keep asking, at the slow rhythm, until the modem answers.
                m_bRegFailed = true;
                KillTimer(22);
                ArmRegistrationTimer();
            }
            break;
        }
        case 60: {
            auto* carrier = resp ? reinterpret_cast<CBaseReq*>(resp->m_lExtValue) : nullptr;
            PostMessage(m_hWnd, WM_COMAGENT_SHUTDOWN, 0, 0);
            // Only the latest exit's caller is answered; an earlier one was freed when the
            // next exit replaced it.
            if (carrier && carrier == m_pExitCarrier.get()) {
                DeliverResult(carrier, RSP_RESULT(wParam), carrier->NewResponse());
                m_pExitCarrier.reset();
            }
            break;
        }
        default:
            break;
    }
    ReleaseParam(lParam);
}
