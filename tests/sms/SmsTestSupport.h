// Shared pieces of the job and download tests: a count owner that only takes its answers, the
// one application object of the program, and small look-ups into the fake agent.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "FakeComAgent.h"
#include "ItemRequests.h"
#include "MainLoop.h"
#include "QtTestApplication.h"
#include "Response.h"
#include "RunPosted.h"
#include "SmsDialogMode.h"
#include "SmsIndexMap.h"
#include "SmsJobContext.h"
#include "SmsTestTree.h"
#include "Wnd.h"

// Stands for the SMS view controller: the recounts and the download's counts come to it.
struct CountOwner : CMsgTarget {
    std::vector<long> users;
    void OnMessage(UINT, WPARAM, LPARAM lParam) override {
        if (auto* r = reinterpret_cast<CResponse*>(lParam)) users.push_back(r->m_lExtValue);
        ReleaseParam(lParam);
    }
    ~CountOwner() override { DetachTarget(); }
};

// A read-mark map of the test's own, empty, never the user's file.
struct TestIndexMap {
    TestIndexMap() {
        AppPaths::SetConfigDir(dir.path() + "/config");
        AppPaths::SetResourcesDir(dir.path() + "/resources");
        map.Read();
        AppPaths::SetConfigDir(QString());
        AppPaths::SetResourcesDir(QString());
    }
    QTemporaryDir dir;
    SmsIndexMap map;
};

// The program's one application object, made before the first test.
inline QApplication& SmsTestApp() {
    return TestQApplication();
}

// Storages of the pending count requests, oldest first ("SM", "ME", ...).
inline std::vector<std::wstring> PendingCounts(const FakeComAgent& agent) {
    std::vector<std::wstring> out;
    for (CBaseReq* r : agent.Pending())
        if (auto* c = dynamic_cast<CReqCountSms*>(r)) out.push_back(c->m_Data.s[0].GetString());
    return out;
}

// The chains' common ground: the standalone loop, the environment (unexpected boxes fail the
// test), the folder tree, the fake agent at home, the count owner, dialog mode and a context
// over them.
class SmsChainTest : public ::testing::Test {
protected:
    SmsChainTest() : t(env) {
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        agent.SetState(SYS_NETHOME);
        ctx.agent = &agent;
        ctx.countOwner = owner.GetTargetHandle();
        ctx.env = &env;
        ctx.dialogMode = &mode;
        ctx.handsetInbox = t.at(kSmsHandsetInbox);
        ctx.handsetOutbox = t.at(kSmsHandsetOutbox);
    }
    ~SmsChainTest() override {
        env.notes.removeObserver(this);
        agent.CancelAll();
        RunPosted(loop);
    }

    CMainLoop loop;
    TestEnvironment env;
    SmsTestTree t;
    FakeComAgent agent;
    CountOwner owner;
    SmsDialogMode mode;
    SmsJobContext ctx;
};
