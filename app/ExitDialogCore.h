// The Exit dialog without its window: a message target that runs the exit sequence against the
// agent and the dial-up manager, keeps a timer on the sequence's bounds, and tells its owner the
// prompt to show and, through its own queue, when the dialog ends.
#pragma once

#include <chrono>
#include <functional>

#include "ComAgent.h"
#include "QuitLogic.h"
#include "Wnd.h"

constexpr UINT WM_EXIT_POWEROFF = 1031;
constexpr UINT WM_DIALUP_STATUS_MSG = 6070;

// What the dialog needs of the dial-up manager, bound by the owner.
struct ExitDialup {
    std::function<int()> status;            // curConnStatus
    std::function<void(HWND)> setReceiver;  // dialupReceiver
    std::function<bool()> disconnect;       // the manager's Disconnect
};

class DialupMgr;
// The binding to the manager. It disconnects through Disconnect, never through the button's
// toggle: a link that went down just before the exit must not be started again by it.
ExitDialup ExitDialupFor(DialupMgr& mgr);

class ExitDialogCore : public CWnd, private ExitSequenceHost {
public:
    // endVoiceSession: run by the agent before the final power-off (may be null).
    ExitDialogCore(CComAgent& agent, ExitDialup dialup, CComAgent::PCALLBACK endVoiceSession,
                   std::function<void(const char*)> showPrompt, std::function<void()> ended);
    ~ExitDialogCore() override;

    const MSGMAP_ENTRY* GetMessageMap() const override;

    // The dialog's window has loaded; disconnectFirst from the quit decision.
    void Start(bool disconnectFirst);
    ExitSequence::Phase GetPhase() const { return m_sequence.GetPhase(); }

private:
    void OnExitPowerOff(WPARAM wParam, LPARAM lParam);
    void OnDialupStatus(WPARAM wParam, LPARAM lParam);
    void OnTimer(WPARAM id);
    void OnEnd(WPARAM);
    void ArmTimer();
    static int64_t NowMs();

    void ShowPrompt(const char* key) override { m_showPrompt(key); }
    bool Disconnect() override;
    int PowerOffAndShutdown(bool endVoiceSession) override;
    void End() override;

    CComAgent& m_agent;
    ExitDialup m_dialup;
    CComAgent::PCALLBACK m_endVoiceSession;
    std::function<void(const char*)> m_showPrompt;
    std::function<void()> m_ended;
    ExitSequence m_sequence;
};
