/*
 * Routes messages between the agent, the port reports, the sleep handling and the view. Answers
 * and reports from the agent reach this window through the message map and go on to m_messages,
 * which calls back through the private host overrides. Requests leave through m_agent with this
 * window's handle and the message their answer comes back as. A system state takes a path of its
 * own: through the status rules straight to the view.
 */
#include "ShellCore.h"

#include "AgentDefs.h"
#include "Response.h"
#include "UrcValue.h"

namespace {
constexpr UINT_PTR kNetworkTypeTimer = 1;
}  // namespace

ShellCore::ShellCore(CComAgent& agent, ShellCoreView& view, PortReports::PostToMain post,
                     std::function<bool()> roamingAllowed)
    : m_agent(agent),
      m_view(view),
      m_roamingAllowed(std::move(roamingAllowed)),
      m_ports(*this, std::move(post)),
      m_messages(*this),
      m_sleep(*this) {
    Create();
}

ShellCore::~ShellCore() {
    // The body runs before any member is destroyed, so the target is detached while its handlers'
    // members still exist.
    DetachTarget();
}

const MSGMAP_ENTRY* ShellCore::GetMessageMap() const {
    static const MSGMAP_ENTRY map[] = {
        MsgMapRow(WM_RSP_CALLBACK, &ShellCore::OnRsp),
        MsgMapRow(WM_POWEROFF_RSP, &ShellCore::OnPowerOffRsp),
        MsgMapRow(WM_URC_MSG, &ShellCore::OnUrcMsg),
        MsgMapRow(WM_TIMER, &ShellCore::OnTimer),
        MsgMapEnd(),
    };
    return map;
}

bool ShellCore::Start() {
    m_agent.Start(CString());
    bool ok = true;
    for (unsigned unit : {URC_UNIT_SIGNAL, URC_UNIT_SYSSTATE, URC_UNIT_STKPCI, URC_UNIT_CBM})
        ok = m_agent.Subscribe(unit, m_hWnd, WM_URC_MSG) && ok;
    return ok;
}

void ShellCore::OnRsp(WPARAM wParam, LPARAM lParam) {
    m_messages.OnMessage(WM_RSP_CALLBACK, wParam, lParam);
}

void ShellCore::OnPowerOffRsp(WPARAM wParam, LPARAM lParam) {
    m_messages.OnMessage(WM_POWEROFF_RSP, wParam, lParam);
}

void ShellCore::OnUrcMsg(WPARAM wParam, LPARAM lParam) {
    m_messages.OnMessage(WM_URC_MSG, wParam, lParam);
}

void ShellCore::setStatusInd(int state) {
    // The roaming setting is asked anew for each state, so a change counts from the next report
    // on.
    m_view.ApplyStatus(state, m_status.OnSystemState(state, m_roamingAllowed()));
}

void ShellCore::OnTimer(WPARAM id) {
    if (id == kNetworkTypeTimer) m_messages.OnNetworkTypeTimer();
}

void ShellCore::StartNetworkTypeTimer() {
    SetTimer(kNetworkTypeTimer, kNetworkTypePollMs, nullptr);
}

int ShellCore::QueryNetworkType(unsigned step) {
    return m_agent.PostQueryRatPs(m_hWnd, WM_RSP_CALLBACK, static_cast<WORD>(step), 0);
}

int ShellCore::SetNetworkType(int type) {
    return m_agent.PostSetNetWorkType(m_hWnd, WM_RSP_CALLBACK, kStepSetNetworkType, type, 0);
}

void ShellCore::StartAgent(const std::string& atPort) {
    m_agent.Start(CString(atPort.c_str()));
}

int ShellCore::PostPowerOff(long sleepNumber) {
    // The answer has a message of its own and returns through m_messages and PowerOffAnswer to
    // m_sleep.
    return m_agent.PostPowerOff(m_hWnd, WM_POWEROFF_RSP, kStepSleepPowerOff, sleepNumber);
}
