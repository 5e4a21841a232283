// The settings controller's part in these tests: every system state forwarded to the shell's
// status display.
#pragma once

#include "AgentDefs.h"
#include "ComAgent.h"
#include "Response.h"
#include "ShellCore.h"
#include "UrcValue.h"

class StateForwarder : public CMsgTarget {
public:
    StateForwarder(CComAgent& agent, ShellCore& core) : m_core(core) {
        agent.Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_CALLBACK);
    }
    ~StateForwarder() override { DetachTarget(); }
    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_URC_CALLBACK && w == URC_UNIT_SYSSTATE)
            if (const auto* v =
                    dynamic_cast<const CUrcType<DualWord>*>(reinterpret_cast<CHeapObject*>(l)))
                m_core.setStatusInd(v->m_Value.wFirst);
        ReleaseParam(l);
    }

private:
    ShellCore& m_core;
};
