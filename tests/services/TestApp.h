// The one application object of the test program (offscreen), made at the first use.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <functional>
#include <ostream>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "test_services";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until done() holds, for at most bound ms; answers done().
inline bool PumpUntil(const std::function<bool()>& done, int bound = 10000) {
    QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Where screenshots go: the build folder of the test program.
inline QString ScreenshotPath(const QString& name) {
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots");
    return QCoreApplication::applicationDirPath() + "/screenshots/" + name + ".png";
}

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
