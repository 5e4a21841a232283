// What the window tests share: the program's QApplication, the Qt bridge, a test
// environment that fails the test on an unexpected box, private folders for the profile and
// the per-user files, and a wait on the event loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <memory>

#include "AppEnvironment.h"
#include "AppPaths.h"
#include "QtBridge.h"
#include "QtTestApplication.h"

inline QApplication& WindowTestApp() {
    return TestQApplication();
}

// Runs the event loop until pred holds or the bound passes.
template <class Pred>
bool WaitFor(Pred pred, int boundMs = 10000) {
    QDeadlineTimer deadline(boundMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        WindowTestApp();
        bridge = std::make_unique<CQtBridge>();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        AppPaths::SetConfigDir(dir.path() + "/config");
        AppPaths::SetProfileDir(dir.path() + "/profile");
    }
    ~WindowTest() override {
        AppPaths::SetConfigDir(QString());
        AppPaths::SetProfileDir(QString());
    }

    QTemporaryDir dir;
    std::unique_ptr<CQtBridge> bridge;
    TestEnvironment env;
};
