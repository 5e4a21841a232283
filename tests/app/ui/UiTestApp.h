// The widget tests' QApplication (one for the program, ended after the last test so the leak
// check sees what it held freed) and a wait that runs the event loop until a condition holds.
#pragma once

#include <QApplication>
#include <ostream>

#include "QtTestApp.h"  // RunUntil
#include "QtTestApplication.h"

inline QApplication* EnsureWidgetsApp() {
    return &TestQApplication();
}

// Failed comparisons of texts (model dumps) print as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
