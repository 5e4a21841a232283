// One QApplication for the widget tests of this program (made at the first use, kept to the
// end), and a wait that runs the event loop until a condition holds.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

inline QApplication* EnsureWidgetsApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char name[] = "test_uikit";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

template <class Pred>
bool RunUntil(Pred pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
