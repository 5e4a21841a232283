// What the view tests share: the test kit's application object with the Qt bridge, a test
// environment that fails the test on an unexpected box or run, the fake agent and the fake
// delegate.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "RunPosted.h"
#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "QtBridge.h"
#include "QtTestApplication.h"
#include "TextConv.h"
#include "UrcValue.h"

// The delegate's part for proactive commands: unit 14's text to the receiver the SIM Toolkit
// view registered with the fake delegate.
class StkForwarder : public CMsgTarget {
public:
    StkForwarder(CComAgent& agent, FakeDelegate& app) : m_agent(agent), m_app(app) {
        m_agent.Subscribe(URC_UNIT_STKPCI, GetTargetHandle(), WM_URC_MSG);
    }
    ~StkForwarder() override {
        DetachTarget();
        m_agent.Unsubscribe(URC_UNIT_STKPCI, GetTargetHandle());
    }
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        auto* ind = dynamic_cast<CUrcType<CMsgInd>*>(reinterpret_cast<CHeapObject*>(lParam));
        CString hex;
        if (message == WM_URC_MSG && wParam == URC_UNIT_STKPCI && ind) hex = ind->m_Value.m_strMem;
        ReleaseParam(lParam);
        if (!hex.IsEmpty() && m_app.stkHandler) m_app.stkHandler(hex);
    }

private:
    CComAgent& m_agent;
    FakeDelegate& m_app;
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge = std::make_unique<CQtBridge>();
        env = std::make_unique<TestEnvironment>();
        env->onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        agent = std::make_unique<FakeComAgent>();
        app = std::make_unique<FakeDelegate>(*env, agent.get());
    }
    void TearDown() override {
        agent->CancelAll();
        Drain();
        app.reset();
        agent.reset();
        Drain();
        env.reset();
        bridge.reset();
    }
    // Handles what has been posted to the main thread so far.
    void Drain() {
        RunPosted();
    }
    // An unsolicited line through the agent's table, then delivered.
    void Urc(const std::string& line) {
        ASSERT_TRUE(agent->Urc(line)) << line;
        Drain();
    }
    // The text of the newest pending request of class R (its first string argument).
    template <class R>
    std::string LastText() {
        for (auto it = agent->Pending().rbegin(); it != agent->Pending().rend(); ++it)
            if (auto* r = dynamic_cast<R*>(*it)) return CStringToStdString(r->m_Data.s[0]);
        return "(none)";
    }
    template <class R>
    int CountPending() {
        int n = 0;
        for (CBaseReq* r : agent->Pending()) n += dynamic_cast<R*>(r) != nullptr;
        return n;
    }

    std::unique_ptr<CQtBridge> bridge;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeComAgent> agent;
    std::unique_ptr<FakeDelegate> app;
};
