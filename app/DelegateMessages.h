// The application delegate's messages as a plain class: the answers of its network-type queries
// and the one network-type setting, the power-off answer before sleep, and the unsolicited
// results it subscribes to (signal, system state, SIM Toolkit command, cell broadcast). The
// delegate, a message target, hands every message here; what is to be shown goes to the host.
#pragma once

#include <string>

#include "BaseTypes.h"
#include "CString.h"

constexpr UINT WM_POWEROFF_RSP = 1175;
// Steps of the delegate's requests.
constexpr unsigned kStepSignalNetworkType = 33;  // the query after each signal report
constexpr unsigned kStepSetNetworkType = 34;
constexpr unsigned kStepPollNetworkType = 35;  // the 5-second query
constexpr unsigned kStepSleepPowerOff = 60;
constexpr int kNetworkTypePollMs = 5000;

class DelegateMessageHost {
public:
    virtual ~DelegateMessageHost() = default;
    // A repeating timer of kNetworkTypePollMs whose ticks call OnNetworkTypeTimer.
    virtual void StartNetworkTypeTimer() = 0;
    // PostQueryRatPs with the delegate, WM_RSP_CALLBACK and the step; the agent's answer code.
    virtual int QueryNetworkType(unsigned step) = 0;
    // PostSetNetWorkType with the delegate, WM_RSP_CALLBACK, step 34 and the type.
    virtual int SetNetworkType(int type) = 0;
    virtual void ShowSignal(int level) = 0;                       // 0..5
    virtual void ShowConnected(bool connected) = 0;               // the cells and the main buttons
    virtual void ShowNetworkType(int index) = 0;                  // 0..7
    virtual void StkCommand(const CString& hex) = 0;              // to the SIM Toolkit view
    virtual void ShowCellBroadcast(const std::string& text) = 0;  // UTF-8, one line
    virtual void PowerOffAnswer(long sleepNumber) = 0;
};

class DelegateMessages {
public:
    explicit DelegateMessages(DelegateMessageHost& host) : m_host(host) {}

    // Takes over the one reference lParam carries, and releases it.
    void OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnNetworkTypeTimer();

    bool NetworkTypeSet() const { return m_isChangeNetworkMode; }

private:
    void OnAnswer(WPARAM wParam, LPARAM lParam);
    void OnUrc(WPARAM unit, LPARAM lParam);

    DelegateMessageHost& m_host;
    bool m_timerStarted = false;
    bool m_isChangeNetworkMode = false;
};
