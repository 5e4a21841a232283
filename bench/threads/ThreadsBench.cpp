// Reaction times of the handles and the standalone main loop: how long a wake-up, a posted
// message and a sent message take from one thread to another.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "Handles.h"
#include "MainLoop.h"

namespace {

// One round trip: set an auto-reset event for a partner thread, wait for its answer.
void BM_EventPingPong(benchmark::State& state) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread partner([&] {
        HANDLE both[] = {ping, stop};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == 0) SetEvent(pong);
    });
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    SetEvent(stop);
    partner.join();
    for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_UncontendedMutexHandle(benchmark::State& state) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    for (auto _ : state) {
        WaitForSingleObject(m, INFINITE);
        ReleaseMutex(m);
    }
    CloseHandle(m);
}
BENCHMARK(BM_UncontendedMutexHandle);

class Counter : public CMsgTarget {
public:
    ~Counter() override { DetachTarget(); }
    void OnMessage(UINT, WPARAM, LPARAM) override { ++count; }
    long count = 0;
};

// Posting on the main thread and handling the batch: the cost of one message.
void BM_PostAndHandle(benchmark::State& state) {
    CMainLoop loop;
    Counter target;
    const long batch = state.range(0);
    for (auto _ : state) {
        const long goal = target.count + batch;
        for (long i = 0; i < batch; ++i) PostMessage(target.GetTargetHandle(), 1, 0, 0);
        loop.RunUntil([&] { return target.count == goal; }, std::chrono::seconds(60));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndHandle)->Arg(1000);

// A send from a worker thread: the time until the main thread has handled it and the sender
// runs again.
void BM_SendFromWorker(benchmark::State& state) {
    CMainLoop loop;
    Counter target;
    std::atomic<bool> done{false};
    std::thread driver;
    long sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        done = false;
        const long batch = 200;
        driver = std::thread([&] {
            for (long i = 0; i < batch; ++i) SendMessage(target.GetTargetHandle(), 1, 0, 0);
            done = true;
            loop.Wake();
        });
        state.ResumeTiming();
        loop.RunUntil([&] { return done.load(); }, std::chrono::seconds(60));
        driver.join();
        sent += batch;
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendFromWorker)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
