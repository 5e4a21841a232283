// What the call view's tests share: one application object per test, a sound device of the
// test's own and a call log that keeps what it is given.
#pragma once

#include <QApplication>
#include <memory>
#include <mutex>
#include <vector>

#include "TickedAudio.h"
#include "CCall.h"
#include "callControl.h"

// One application object per test, gone with it (its font caches too).
inline std::unique_ptr<QApplication> MakeTestApp() {
    static int argc = 1;
    static char name[] = "test_call";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Deletes the windows whose deletion was deferred, as the application's loop would.
inline void DeleteDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class RecordingCallLog : public CallLogSink {
public:
    std::vector<CCall> calls;
    void insertItem(const CCall& call) override { calls.push_back(call); }
};
