/*
 * Decides whether a quit may go ahead, then takes the exit through an optional dial-up disconnect
 * and the agent's power-off. The phase only moves forward, and each wait ends by its answer or by
 * OnTick at m_deadline. Answers that do not fit the phase are dropped.
 */
#include "QuitLogic.h"

// With the key off and the link up, a user is refused, while the other sources get
// disconnectFirst. With the key on, disconnectFirst is set even when the link is down; Start then
// goes straight to the power-off.
QuitDecision DecideQuit(QuitSource source, bool disconnectOnExit, int dialupStatus) {
    QuitDecision d;
    const bool up = dialupStatus == DIALUP_CONNECTED;
    switch (source) {
        case QuitSource::User:
            d.refuse = up && !disconnectOnExit;
            break;
        case QuitSource::Signal:
        case QuitSource::SessionEnd:
            d.disconnectFirst = up && !disconnectOnExit;
            break;
    }
    if (disconnectOnExit) d.disconnectFirst = true;
    return d;
}

bool MainWindowMayClose(bool minimiseOnClose, bool disconnectOnExit, int dialupStatus) {
    return minimiseOnClose || disconnectOnExit || dialupStatus != DIALUP_CONNECTED;
}

void ExitSequence::Start(bool disconnectFirst, int dialupStatus, int64_t nowMs) {
    if (m_phase != Phase::Idle) return;
    if (disconnectFirst &&
        (dialupStatus == DIALUP_CONNECTING || dialupStatus == DIALUP_CONNECTED)) {
        m_host.ShowPrompt("IDS_PROMPT_DISCONN");
        // Set before Disconnect, so that a status arriving during the call is not dropped.
        m_phase = Phase::Disconnecting;
        m_deadline = nowMs + kDisconnectBoundMs;
        // A refused disconnect sends no status: nothing would end the wait.
        if (!m_host.Disconnect()) PowerOff(false, nowMs);
        return;
    }
    PowerOff(true, nowMs);
}

void ExitSequence::OnDialupStatus(int status, int64_t nowMs) {
    if (m_phase != Phase::Disconnecting) return;
    if (status == DIALUP_DISCONNECTED || status == DIALUP_INVALID) PowerOff(false, nowMs);
}

void ExitSequence::OnPowerOffAnswer() {
    if (m_phase == Phase::PoweringOff) Finish();
}

void ExitSequence::OnTick(int64_t nowMs) {
    if (nowMs < m_deadline) return;
    switch (m_phase) {
        case Phase::Disconnecting:
            PowerOff(false, nowMs);
            break;
        case Phase::PoweringOff:
            Finish();
            break;
        case Phase::Idle:
        case Phase::Done:
            break;
    }
}

std::optional<int64_t> ExitSequence::Deadline() const {
    switch (m_phase) {
        case Phase::Disconnecting:
        case Phase::PoweringOff:
            return m_deadline;
        case Phase::Idle:
        case Phase::Done:
            return std::nullopt;
    }
    return std::nullopt;
}

void ExitSequence::PowerOff(bool endVoiceSession, int64_t nowMs) {
    m_host.ShowPrompt("IDS_PROMPT_TOOLEXIT");
    m_phase = Phase::PoweringOff;
    m_deadline = nowMs + kPowerOffBoundMs;
    // A refusal brings no answer, so the sequence finishes at once.
    if (m_host.PowerOffAndShutdown(endVoiceSession) != 0) Finish();
}

void ExitSequence::Finish() {
    if (m_phase == Phase::Done) return;
    // Done is set before End, so a call that comes back in from there returns above.
    m_phase = Phase::Done;
    m_host.End();
}
