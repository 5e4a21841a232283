/*
 * Feeds the exit sequence its events (the dial-up status, the power-off answer and a timer tick)
 * and carries out what the sequence asks for through the host overrides. Start sets it going with
 * the current link status. After each event the timer is set again from the sequence's deadline,
 * so a step whose answer never comes still gets its tick. The end passes through the message queue
 * before the owner's callback runs.
 */
#include "ExitDialogCore.h"

#include <algorithm>

#include "AgentDefs.h"
#include "DialupMgr.h"
#include "Response.h"

namespace {
constexpr UINT_PTR kBoundTimer = 1;
// The end goes through the queue, so that it never comes before the dialog's modal run.
constexpr UINT kEndMsg = WM_EXIT_POWEROFF + 1;
}  // namespace

ExitDialogCore::ExitDialogCore(CComAgent& agent, ExitDialup dialup,
                               CComAgent::PCALLBACK endVoiceSession,
                               std::function<void(const char*)> showPrompt,
                               std::function<void()> ended)
    : m_agent(agent),
      m_dialup(std::move(dialup)),
      m_endVoiceSession(endVoiceSession),
      m_showPrompt(std::move(showPrompt)),
      m_ended(std::move(ended)),
      m_sequence(*this) {
    // The timer, the requests and the posted end all address m_hWnd, so the target is created
    // before any of them can be used.
    Create();
}

ExitDialogCore::~ExitDialogCore() {
    KillTimer(kBoundTimer);
    DetachTarget();
}

const MSGMAP_ENTRY* ExitDialogCore::GetMessageMap() const {
    static const MSGMAP_ENTRY map[] = {
        MsgMapRow(WM_EXIT_POWEROFF, &ExitDialogCore::OnExitPowerOff),
        MsgMapRow(WM_DIALUP_STATUS_MSG, &ExitDialogCore::OnDialupStatus),
        MsgMapRow(WM_TIMER, &ExitDialogCore::OnTimer),
        MsgMapRow(kEndMsg, &ExitDialogCore::OnEnd),
        MsgMapEnd(),
    };
    return map;
}

void ExitDialogCore::Start(bool disconnectFirst) {
    const int status = m_dialup.status ? m_dialup.status() : DIALUP_INVALID;
    m_sequence.Start(disconnectFirst, status, NowMs());
    ArmTimer();
}

void ExitDialogCore::OnExitPowerOff(WPARAM, LPARAM lParam) {
    ReleaseParam(lParam);
    m_sequence.OnPowerOffAnswer();
    ArmTimer();
}

void ExitDialogCore::OnDialupStatus(WPARAM wParam, LPARAM) {
    // lParam is the profile's index, nothing to release.
    m_sequence.OnDialupStatus(static_cast<int>(static_cast<intptr_t>(wParam)), NowMs());
    ArmTimer();
}

void ExitDialogCore::OnTimer(WPARAM id) {
    if (id != kBoundTimer) return;
    // A timer set by SetTimer repeats, so it is stopped here to act once; ArmTimer starts it again
    // if the sequence still has a deadline.
    KillTimer(kBoundTimer);
    m_sequence.OnTick(NowMs());
    ArmTimer();
}

void ExitDialogCore::ArmTimer() {
    KillTimer(kBoundTimer);
    const std::optional<int64_t> deadline = m_sequence.Deadline();
    if (!deadline) return;
    // A deadline already past must not become a negative wait, which the cast would turn into a
    // huge one: deadline 5000 at time 5200 gives -200, raised to 1 ms.
    const int64_t wait = std::max<int64_t>(*deadline - NowMs(), 1);
    SetTimer(kBoundTimer, static_cast<UINT>(wait), nullptr);
}

// The steady clock keeps the deadlines right when the system time is changed.
int64_t ExitDialogCore::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ExitDialogCore::Disconnect() {
    if (!m_dialup.disconnect) return false;
    // The receiver is set before the disconnect, so that a status reported while it runs already
    // comes to this target.
    if (m_dialup.setReceiver) m_dialup.setReceiver(m_hWnd);
    return m_dialup.disconnect();
}

int ExitDialogCore::PowerOffAndShutdown(bool endVoiceSession) {
    return m_agent.PostPowerOffAndShutdown(m_hWnd, WM_EXIT_POWEROFF, 0,
                                           endVoiceSession ? m_endVoiceSession : nullptr, 0);
}

void ExitDialogCore::End() {
    PostMessage(m_hWnd, kEndMsg, 0, 0);
}

void ExitDialogCore::OnEnd(WPARAM) {
    if (m_ended) m_ended();
}

// The three functions hold the manager by reference, so it must outlive the dialog that uses them.
ExitDialup ExitDialupFor(DialupMgr& mgr) {
    return ExitDialup{[&mgr] { return mgr.curConnStatus.load(); },
                      [&mgr](HWND h) { mgr.dialupReceiver = h; },
                      [&mgr] { return mgr.Disconnect(); }};
}
