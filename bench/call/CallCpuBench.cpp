// What one call costs the application: a call held on the simulated modem for some seconds,
// with the view, the engine and the agent's call-list polls on the application's Qt loop, the
// modem's sound read from the voice port into the play queue and a sound device of our own
// that takes and gives one 80 ms block per period. The processor time of the whole process,
// less the simulator's own thread, over the call's wall time is the figure.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "CallListCtrl.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "FakeDelegate.h"
#include "ModemSim.h"
#include "QtBridge.h"
#include "Timing.h"
#include "VoiceMgr.h"
#include "callControl.h"

namespace {

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A device that runs its callback once per period on a thread of its own, as a sound card's
// interrupt paces the real one.
class PacedStream : public AudioStream {
public:
    PacedStream(Block cb, size_t bytes) : m_cb(std::move(cb)), m_buf(bytes) {}
    ~PacedStream() override { Stop(false); }
    bool Start() override {
        if (m_thread.joinable()) return true;
        m_run = true;
        m_thread = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (m_run) {
                next += std::chrono::milliseconds(80);
                std::this_thread::sleep_until(next);
                if (m_run) m_cb(m_buf.data(), m_buf.size());
            }
        });
        return true;
    }
    void Stop(bool) override {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }
    bool IsRunning() const override { return m_run; }

private:
    Block m_cb;
    std::vector<char> m_buf;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

struct PacedBackend : AudioBackend {
    std::unique_ptr<AudioStream> OpenPlayback(const AudioFormat&, size_t bytes,
                                              AudioStream::Block fill, std::string*) override {
        return std::make_unique<PacedStream>(std::move(fill), bytes);
    }
    std::unique_ptr<AudioStream> OpenCapture(const AudioFormat&, size_t bytes,
                                             AudioStream::Block cb, std::string*) override {
        return std::make_unique<PacedStream>(std::move(cb), bytes);
    }
};

// range(0): seconds the call is held; range(1): 1 for a computer without a sound device.
void BM_CallCpu(benchmark::State& state) {
    const auto hold = std::chrono::seconds(state.range(0));
    const bool noSound = state.range(1) != 0;
    SetDebugSink([](std::string_view) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_call";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    SetTimingScale(0.1);  // a quick start-up; the call itself runs at the real values
    CQtBridge bridge;
    modemsim::Simulator sim("ready");
    std::string error;
    if (!sim.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CComAgent agent;
    agent.Start(CString());
    TestEnvironment env;
    QtClock clock;
    env.clock = &clock;  // the view's one-second tick runs for real
    FakeDelegate app(env, &agent);
    VoiceMgr voice(VoiceOptions{}, noSound ? CreateAlsaBackend("hw:CARD=QuorvelNoSuchCard")
                                           : std::make_unique<PacedBackend>());
    voice.Prepare();
    voice.AttachPort(sim.voicePath().c_str());
    app.voiceMgr = &voice;
    auto ctrl = std::make_unique<callControl>(app);
    agent.Start(CString(sim.atPath().c_str()));
    auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds bound) {
        return bridge.RunUntil(done, bound);
    };
    if (!until([&] { return agent.GetSysState() == SYS_NETHOME; }, std::chrono::seconds(30))) {
        state.SkipWithError("the modem did not come up");
        return;
    }
    SetTimingScale(1);
    double appCpu = 0, simCpu = 0, wall = 0;
    for (auto _ : state) {
        ctrl->makeCall("+15550100");
        if (!until([&] { return ctrl->engine().callList()->IsActive(0); },
                   std::chrono::seconds(10))) {
            state.SkipWithError("the call did not connect");
            break;
        }
        double simStart = 0;
        sim.call([&](modemsim::ModemCore&) { simStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID); });
        const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto wallStart = std::chrono::steady_clock::now();
        until([] { return false; }, hold);
        const double cpuEnd = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        double simEnd = 0;
        sim.call([&](modemsim::ModemCore&) { simEnd = CpuSeconds(CLOCK_THREAD_CPUTIME_ID); });
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        simCpu += simEnd - simStart;
        appCpu += (cpuEnd - cpuStart) - (simEnd - simStart);
        ctrl->keyPadCtrl()->btnEnd()->click();
        until([&] { return ctrl->engine().callList()->empty(); }, std::chrono::seconds(10));
    }
    state.counters["app_cpu_percent"] = wall > 0 ? 100.0 * appCpu / wall : 0;
    state.counters["modem_cpu_percent"] = wall > 0 ? 100.0 * simCpu / wall : 0;
    state.counters["queued_blocks"] = static_cast<double>(voice.QueuedBlocks());
    ctrl.reset();
    agent.Stop();
    until([] { return false; }, std::chrono::milliseconds(50));
    voice.ReleasePort();
    sim.stop();
}
BENCHMARK(BM_CallCpu)
    ->ArgsProduct({{5}, {0, 1}})
    ->ArgNames({"seconds", "nosound"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
