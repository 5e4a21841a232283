// One QApplication for the widget tests of this program, made before the first test and ended
// after the last (UiTestApp.cpp), so the leak check sees what it held freed; and a wait that
// runs the event loop until a condition holds (QtTestApp.h).
#pragma once

#include <QApplication>
#include <ostream>

#include "QtTestApp.h"  // RunUntil

QApplication* EnsureWidgetsApp();

// Failed comparisons of texts (model dumps) print as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
