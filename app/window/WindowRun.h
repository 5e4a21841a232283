// The application with its window: one running instance per user (a second start raises the
// first one's window), the delegate on the Qt bridge, the port source feeding it, and the one
// quit decision for the window's close, the Quit action, SIGINT and SIGTERM and the session's
// end. Answers the process's exit status.
#pragma once

#include <memory>

#include "PortSource.h"

class SignalWatcher;

int RunWindowApplication(int& argc, char** argv, const PortOptions& options,
                         std::unique_ptr<PortSource> source, SignalWatcher& quitSignals);
