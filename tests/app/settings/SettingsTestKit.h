// What the settings window tests share: one QApplication, the Qt bridge, the test environment
// that fails the test on an unexpected box or modal run, the fake agent and the fake delegate.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>

#include "RunPosted.h"
#include "AppEnvironment.h"
#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "QtBridge.h"
#include "Requests.h"

inline QApplication* SettingsTestApp() {
    static int argc = 1;
    static char name[] = "test_settingsui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class SettingsUiTest : public ::testing::Test {
protected:
    SettingsUiTest() {
        SettingsTestApp();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    }
    ~SettingsUiTest() override {
        agent.CancelAll();
        Run();
    }

    // Delivers everything posted so far (answers, notices) and the window's own events.
    void Run() {
        RunPosted(bridge);
        QApplication::processEvents();
    }
    // The oldest pending request of class R that owner posted (the agent posts its own too).
    template <class R>
    R* FindFor(HWND owner) {
        for (CBaseReq* r : agent.Pending())
            if (auto* t = dynamic_cast<R*>(r); t && r->m_hOwner == owner) return t;
        return nullptr;
    }
    // Answers owner's oldest pending request of class R with a {state, tries} answer.
    template <class R>
    bool ReplyDual(HWND owner, int rc, int state, int tries) {
        R* r = FindFor<R>(owner);
        if (!r) return false;
        agent.Answer(r, rc, [&](CResponse* p) {
            if (auto* d = dynamic_cast<RespDual*>(p)) d->m_Value = DualWord(state, tries);
        });
        Run();
        return true;
    }

    QApplication* qapp = SettingsTestApp();  // before the bridge
    CQtBridge bridge;
    TestEnvironment env;
    FakeComAgent agent;
    FakeDelegate app{env, &agent};
};
