// One QApplication for the widget tests of this program, made before the first test and ended
// after the last (UiTestApp.cpp), so the leak check sees what it held freed; and a wait that
// runs the event loop until a condition holds.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <ostream>

QApplication* EnsureWidgetsApp();

template <class Pred>
bool RunUntil(Pred pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Failed comparisons of texts (model dumps) print as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
