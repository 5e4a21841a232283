// What the tests of the dial-up views share: one QApplication for the program, Qt's message
// bridge, the test environment with its scripted boxes, a fake agent and delegate, and the real
// manager over the fake pppd.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <memory>

#include "DialupFixture.h"
#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "QtBridge.h"

// The program's QApplication, made before the first test and ended after the last
// (QtAppEnvironment.cpp).
QApplication& TestApp();

class DialupUiTest : public DialupFilesBase {
protected:
    void SetUp() override {
        DialupFilesBase::SetUp();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    }
    void TearDown() override {
        StopMgr();
        DialupFilesBase::TearDown();
    }

    // managerUi: what the manager shows (null: the recording FakeUi).
    void StartMgr(const std::vector<ENTRYINFO>& profiles,
                  const std::vector<std::string>& fakeEnv = {}, DialupUi* managerUi = nullptr) {
        std::vector<std::pair<int, ENTRYINFO>> ops;
        for (size_t i = 0; i < profiles.size(); ++i) ops.emplace_back(i + 1, profiles[i]);
        if (!Exists(UserPlistPath())) WriteFile(DefaultPlistPath(), Plist(ops));
        DialupMgrConfig config = Config(fakeEnv);
        if (managerUi) config.ui = managerUi;
        mgr = std::make_unique<DialupMgr>(std::move(config));
        mgr->SetModemPath("/dev/ttyUSB0");
        // Each tick then wakes the loop, so a wait on the counters sees them change.
        mgr->statisticReceiver = ticks.GetTargetHandle();
        mgr->init();
        app.dialup = mgr.get();
    }
    void StopMgr() {
        app.dialup = nullptr;
        mgr.reset();
        // A fake left running by a failed test, and the zombies of those a test left behind.
        pid_t pid;
        std::string ifname;
        if (ReadPppPidFile(Path("run/ppp-quorvel-dialer.pid"), &pid, &ifname)) kill(pid, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    bool WaitFor(const std::function<bool()>& done) {
        return bridge.RunUntil(done, std::chrono::seconds(20));
    }
    // Runs what has been posted so far.
    void Settle() {
        bool done = false;
        struct Mark : CBridgeTask {
            bool* d;
            explicit Mark(bool* p) : d(p) {}
            void Run() override { *d = true; }
        };
        bridge.PostTask(std::make_unique<Mark>(&done));
        bridge.RunUntil([&] { return done; }, std::chrono::seconds(5));
    }

    QApplication& qapp = TestApp();
    CQtBridge bridge;
    TestEnvironment env;
    FakeComAgent agent;
    FakeDelegate app{env, &agent};
    StatusRecorder ticks;
    std::unique_ptr<DialupMgr> mgr;
};
