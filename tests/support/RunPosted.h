// Handles everything posted to the main thread so far (posts arrive in order), for tests that
// drive targets through a message bridge (the standalone main loop or the Qt one).
#pragma once

#include <chrono>
#include <memory>

#include "Bridge.h"

inline void RunPosted(CMessageBridge& bridge) {
    bool done = false;
    struct Mark : CBridgeTask {
        bool* d;
        explicit Mark(bool* p) : d(p) {}
        void Run() override { *d = true; }
    };
    bridge.PostTask(std::make_unique<Mark>(&done));
    bridge.RunUntil([&] { return done; }, std::chrono::seconds(5));
}

// The same through the bridge made current.
inline void RunPosted() {
    RunPosted(*GetMessageBridge());
}
