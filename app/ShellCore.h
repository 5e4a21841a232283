// The application delegate without its window: the agent, the port reports, the delegate's
// messages, the status rules and sleep and wake, wired together on the main thread. The window
// (or a test) is the view: it shows what it is told and owns the inhibitor and the device search.
#pragma once

#include <functional>
#include <string>

#include "ComAgent.h"
#include "DelegateMessages.h"
#include "PortReports.h"
#include "SleepWake.h"
#include "StatusTexts.h"
#include "Wnd.h"

class ShellCoreView {
public:
    virtual ~ShellCoreView() = default;
    virtual void ShowSignal(int level) = 0;
    virtual void ShowConnected(bool connected) = 0;  // the cells and the main buttons
    virtual void ShowNetworkType(int index) = 0;
    virtual void ShowCellBroadcast(const std::string& text) = 0;
    virtual void StkCommand(const CString& hex) = 0;
    // The state text, the dial-up view, the roaming warning and the end of the run.
    virtual void ApplyStatus(int state, const StatusStateEffect& effect) = 0;
    virtual void ToolbarEnable() = 0;
    virtual void AttachVoicePort(const std::string& path) = 0;
    virtual void ReleaseVoicePort() = 0;
    virtual void AllowSleep() = 0;
    virtual void TakeInhibitor() = 0;
    virtual void RestartDeviceSearch() = 0;
};

class ShellCore : public CWnd,
                  private DelegateMessageHost,
                  private PortTargets,
                  private SleepWakeHost {
public:
    ShellCore(CComAgent& agent, ShellCoreView& view, PortReports::PostToMain post,
              std::function<bool()> roamingAllowed);
    ~ShellCore() override;

    const MSGMAP_ENTRY* GetMessageMap() const override;

    // The agent's window part and the delegate's subscriptions (units 0, 1, 14, 18).
    bool Start();
    // For the port source.
    PortCallback PortReportCallback() { return m_ports.Callback(); }
    // The state text and what a state does beyond it; the settings controller, which follows
    // the system state for the whole run, forwards every state here.
    void setStatusInd(int state);
    void OnWillSleep() { m_sleep.OnWillSleep(); }
    void OnDidWake() { m_sleep.OnDidWake(); }

    PortReports& Ports() { return m_ports; }
    const StatusStateRules& Status() const { return m_status; }

private:
    void OnRsp(WPARAM wParam, LPARAM lParam);
    void OnPowerOffRsp(WPARAM wParam, LPARAM lParam);
    void OnUrcMsg(WPARAM wParam, LPARAM lParam);
    void OnTimer(WPARAM id);

    // DelegateMessageHost
    void StartNetworkTypeTimer() override;
    int QueryNetworkType(unsigned step) override;
    int SetNetworkType(int type) override;
    void ShowSignal(int level) override { m_view.ShowSignal(level); }
    void ShowConnected(bool connected) override { m_view.ShowConnected(connected); }
    void ShowNetworkType(int index) override { m_view.ShowNetworkType(index); }
    void StkCommand(const CString& hex) override { m_view.StkCommand(hex); }
    void ShowCellBroadcast(const std::string& text) override { m_view.ShowCellBroadcast(text); }
    void PowerOffAnswer(long sleepNumber) override { m_sleep.OnPowerOffAnswer(sleepNumber); }
    // PortTargets
    void StartAgent(const std::string& atPort) override;
    void StopAgent() override { m_agent.Stop(); }
    void AttachVoicePort(const std::string& path) override { m_view.AttachVoicePort(path); }
    void ReleaseVoicePort() override { m_view.ReleaseVoicePort(); }
    void ToolbarEnable() override { m_view.ToolbarEnable(); }
    // SleepWakeHost
    int PostPowerOff(long sleepNumber) override;
    void CloseAllPorts() override { m_ports.CloseAllPort(); }
    void AllowSleep() override { m_view.AllowSleep(); }
    void TakeInhibitor() override { m_view.TakeInhibitor(); }
    void RestartDeviceSearch() override { m_view.RestartDeviceSearch(); }
    void NoteWillSleep() override { m_status.OnWillSleep(); }

    CComAgent& m_agent;
    ShellCoreView& m_view;
    std::function<bool()> m_roamingAllowed;
    PortReports m_ports;
    DelegateMessages m_messages;
    StatusStateRules m_status;
    SleepWake m_sleep;
};
