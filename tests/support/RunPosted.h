// Handles everything posted to the main thread so far (posts arrive in order), for tests that
// drive targets through the standalone main loop.
#pragma once

#include <chrono>
#include <memory>

#include "MainLoop.h"

inline void RunPosted(CMainLoop& loop) {
    bool done = false;
    struct Mark : CBridgeTask {
        bool* d;
        explicit Mark(bool* p) : d(p) {}
        void Run() override { *d = true; }
    };
    GetMessageBridge()->PostTask(std::make_unique<Mark>(&done));
    loop.RunUntil([&] { return done; }, std::chrono::seconds(5));
}
