// The PIN, PUK and SIM-lock dialog without its window: one dialog serves eight jobs, shows the
// tries left, sends the job's request, and on the answer ends, asks again or turns into another
// job (the PUK job when the PIN is blocked). The window shows what this asks for and forwards
// the buttons; secrets pass from its fields to the request and nowhere else.
#pragma once

#include <functional>

#include "ComAgent.h"
#include "Wnd.h"

constexpr UINT WM_PINSTATE_RSP = 1160;  // answers of the tries queries

// The jobs of the dialog.
enum PwdJob : int {
    PWD_LOCK_ON = 0,
    PWD_LOCK_OFF = 1,
    PWD_PIN = 2,
    PWD_PIN2 = 3,
    PWD_CHANGE_PIN = 4,
    PWD_PUK = 5,
    PWD_CHANGE_PIN2 = 6,
    PWD_PUK2 = 7,
};

class PwdDialogView {
public:
    virtual ~PwdDialogView() = default;
    // Field 0, 1 or 2: shown with its title key, or hidden (title null).
    virtual void showField(int field, const char* titleKey) = 0;
    virtual CString fieldText(int field) const = 0;
    virtual void clearField(int field) = 0;
    virtual void focusField(int field) = 0;
    // The message line: a key, and the tries for the keys that format them (else -1).
    virtual void setMessage(const char* key, int tries) = 0;
    virtual void enableOK(bool on) = 0;
    virtual void enableCancel(bool on) = 0;
    // Shows what is set now, then runs then after ms without holding up the window.
    virtual void pauseThen(unsigned ms, std::function<void()> then) = 0;
    // Ends the modal run: 1 after a success, 0 otherwise.
    virtual void endModal(int code) = 0;
};

class PwdDialogLogic : public CMsgTarget {
public:
    static constexpr unsigned kPauseMs = 1000;

    PwdDialogLogic(CComAgent* agent, PwdDialogView* view) : m_agent(agent), m_view(view) {}
    ~PwdDialogLogic() override { DetachTarget(); }

    void setJob(int job) { m_nJob = job; }
    int job() const { return m_nJob; }
    bool ended() const { return m_bEnded; }
    // Told after a successful lock change (the settings flip their lock flag).
    std::function<void()> onSimLockChanged;

    void showJobCtrls();
    bool CheckPassword();
    void OnOKClick();
    void OnCancelClick();
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnTries(WPARAM wParam, int tries);
    void OnAnswer(WPARAM wParam, int state, int tries);
    void End(int code);
    void Refused();
    // The job after a wrong password, by the request's step and the SIM's state.
    int JobAfterWrong(unsigned step, int state) const;

    CComAgent* m_agent;
    PwdDialogView* m_view;
    int m_nJob = PWD_PIN;
    bool m_bEnded = false;
    bool m_bPausing = false;
    // A tries answer that came during a pause, shown after it.
    bool m_bTriesWaiting = false;
    WPARAM m_waitingW = 0;
    int m_waitingTries = 0;
};
