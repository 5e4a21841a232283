// The cost of the dial-up worker's one-second tick while a link is up: reading the interface's
// two counters from /sys, one step of the counters (speeds, samples, roll-over check, totals)
// and the statistics message. At one tick a second, a tick of t microseconds costs t / 10000 %
// of a core: BM_ConnectedTick's time is the figure.
#include <benchmark/benchmark.h>

#include <ctime>
#include <mutex>

#include "DialupDefs.h"
#include "MainLoop.h"
#include "PppLink.h"
#include "TrafficCounters.h"

namespace {

// The loopback interface's counters stand for the link's: the same sysfs files.
constexpr const char* kIf = "lo";

void BM_ReadInterfaceCounters(benchmark::State& state) {
    CTrafficCounters::Reading r;
    if (!ReadInterfaceCounters("/sys", kIf, &r)) {
        state.SkipWithError("no /sys/class/net/lo");
        return;
    }
    for (auto _ : state) {
        ReadInterfaceCounters("/sys", kIf, &r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadInterfaceCounters);

void BM_CountersTick(benchmark::State& state) {
    CTrafficCounters c;
    time_t t = time(nullptr);
    c.Load({}, t);
    c.BeginLink(false);
    c.Samples().SetCapacity(300);
    CTrafficCounters::Reading r{};
    for (auto _ : state) {
        r.tx += 1500;
        r.rx += 9000;
        c.Tick(++t, kConnConnected, &r);
    }
    benchmark::DoNotOptimize(c.Stats());
}
BENCHMARK(BM_CountersTick);

// What the worker does on each tick while connected, in order.
void BM_ConnectedTick(benchmark::State& state) {
    CMainLoop loop;
    class Sink : public CMsgTarget {
    public:
        ~Sink() override { DetachTarget(); }
        void OnMessage(UINT, WPARAM, LPARAM) override { ++handled; }
        long handled = 0;
    } sink;
    std::mutex lock;
    CTrafficCounters c;
    time_t t = time(nullptr);
    c.Load({}, t);
    c.BeginLink(false);
    c.Samples().SetCapacity(300);
    CTrafficCounters::Reading r;
    long n = 0;
    for (auto _ : state) {
        const bool ok = ReadInterfaceCounters("/sys", kIf, &r);
        {
            std::lock_guard<std::mutex> g(lock);
            c.Tick(time(nullptr), kConnConnected, ok ? &r : nullptr);
        }
        PostMessage(sink.GetTargetHandle(), WM_DIALUP_STATISTIC, 0, 0);
        if (++n % 1024 == 0) {
            state.PauseTiming();
            loop.RunUntil([&] { return sink.handled == n; }, std::chrono::seconds(10));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ConnectedTick);

}  // namespace

BENCHMARK_MAIN();
