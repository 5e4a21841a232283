// Requests per second through the agent against a simulated modem that answers at once, next to
// the same AT command sent straight through Connection: the difference is the agent's own cost
// (queueing, the job thread's wake-up, the answer's trip through the main loop).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AgentProbe.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "Handles.h"
#include "MainLoop.h"
#include "QtBridge.h"
#include "ModemSim.h"
#include "Timing.h"

namespace {

// The start-up runs with shortened pauses; the requests measured do not wait on any of them.
// With qt, the answers come back through the application's bridge, over Qt's event loop.
struct Rig {
    explicit Rig(bool qt = false) {
        SetDebugSink([](std::string_view) {});
        SetTimingScale(0.1);
        if (qt) {
            static int argc = 1;
            static char name[] = "bench_agent";
            static char* argv[] = {name, nullptr};
            if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
            loop = std::make_unique<CQtBridge>();
        } else {
            loop = std::make_unique<CMainLoop>();
        }
        sim = std::make_unique<modemsim::Simulator>("ready");
        sim->start();
        sim->call([](modemsim::ModemCore&) {});
    }
    ~Rig() {
        if (agent) {
            agent->Stop();
            agent.reset();
        }
        Drain(*loop);
        g_Connection.Close();
        sim->stop();
        loop.reset();
        SetTimingScale(1);
        SetDebugSink({});
    }
    bool StartAgent() {
        agent = std::make_unique<CComAgent>();
        agent->Start(CString());
        agent->Start(CString(sim->atPath().c_str()));
        return loop->RunUntil([&] { return agent->GetSysState() == SYS_NETHOME; },
                              std::chrono::seconds(30));
    }
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<CMessageBridge> loop;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CComAgent> agent;
};

void BM_DirectConnection(benchmark::State& state) {
    Rig rig;
    if (!g_Connection.Open(rig.sim->atPath().c_str(), nullptr)) {
        state.SkipWithError("cannot open the simulated port");
        return;
    }
    // The modem as the agent leaves it after its start-up.
    for (CBaseReq* r :
         {static_cast<CBaseReq*>(new CReqPowerOn), static_cast<CBaseReq*>(new CReqInitBasic)}) {
        if (auto* p = dynamic_cast<CReqPowerOn*>(r)) p->m_Data.n[0] = 1;
        CResponse* resp = r->NewResponse();
        r->Execute(&g_Connection, resp);
        resp->Release();
        delete r;
    }
    CString imei;
    for (auto _ : state) {
        if (g_Connection.GetIMEI(imei) != 0) {
            state.SkipWithError("AT+CGSN failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectConnection)->UseRealTime();

// One request at a time: post, then run the main loop until its answer arrived.
void BM_AgentRoundTrip(benchmark::State& state) {
    Rig rig;
    if (!rig.StartAgent()) {
        state.SkipWithError("the agent did not reach home registration");
        return;
    }
    AgentProbe owner;
    for (auto _ : state) {
        owner.got.clear();
        rig.agent->PostGetIMEI(owner.hwnd(), WM_RSP_CALLBACK, 1, 0);
        if (!rig.loop->RunUntil([&] { return !owner.got.empty(); }, std::chrono::seconds(10))) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgentRoundTrip)->UseRealTime();

// A batch of requests queued at once, as a storage job's window does not: the job thread runs
// them back to back while the main loop takes the answers.
void BM_AgentBatch(benchmark::State& state) {
    Rig rig;
    if (!rig.StartAgent()) {
        state.SkipWithError("the agent did not reach home registration");
        return;
    }
    const size_t batch = static_cast<size_t>(state.range(0));
    AgentProbe owner;
    for (auto _ : state) {
        owner.got.clear();
        for (size_t i = 0; i < batch; ++i)
            rig.agent->PostGetIMEI(owner.hwnd(), WM_RSP_CALLBACK, static_cast<WORD>(i), 0);
        if (!rig.loop->RunUntil([&] { return owner.got.size() == batch; },
                                std::chrono::seconds(30))) {
            state.SkipWithError("answers missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}
BENCHMARK(BM_AgentBatch)->Arg(32)->UseRealTime();

// Context switches of the whole process so far, voluntary and not.
long Switches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The agent's own cost per request beside the floor any hand-off to another thread and back
// has: each iteration times one AT+CGSN straight through Connection, the same command as a
// request through the agent, and a bare ping-pong between the main thread and a partner
// thread on two events, interleaved so that the machine's load falls on all three alike.
// Counters are medians in microseconds, and context switches per operation.
void AgentOverhead(benchmark::State& state, bool qt) {
    Rig rig(qt);
    if (!rig.StartAgent()) {
        state.SkipWithError("the agent did not reach home registration");
        return;
    }
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread partner([&] {
        HANDLE both[] = {ping, stop};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == 0) SetEvent(pong);
    });
    AgentProbe owner;
    // The agent's own start-up commands, queued before this one, are done when it is answered;
    // from then on the channel is free for the direct commands.
    rig.agent->PostGetIMEI(owner.hwnd(), WM_RSP_CALLBACK, 1, 0);
    if (!rig.loop->RunUntil([&] { return !owner.got.empty(); }, std::chrono::seconds(30))) {
        state.SkipWithError("no answer");
        return;
    }
    QEventLoop events;
    QTimer watchdog;  // ends a wait that no answer ends
    if (qt) {
        owner.inspect = [&](UINT, WPARAM, LPARAM) { events.quit(); };
        watchdog.setInterval(10000);
        QObject::connect(&watchdog, &QTimer::timeout, &events, &QEventLoop::quit);
        watchdog.start();
    }
    CString imei;
    std::vector<double> direct, agent, pingpong;
    long directSw = 0, agentSw = 0, pingSw = 0;
    using Clock = std::chrono::steady_clock;
    auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (auto _ : state) {
        // The channel refuses a command while the agent's job thread runs one of its polls:
        // only a command that went through is counted.
        long sw = 0;
        Clock::time_point t0, t1;
        int rc = -1;
        for (int tries = 0; rc != 0 && tries < 100; ++tries) {
            sw = Switches();
            t0 = Clock::now();
            rc = g_Connection.GetIMEI(imei);
            t1 = Clock::now();
        }
        if (rc != 0) {
            state.SkipWithError("AT+CGSN failed");
            break;
        }
        directSw += Switches() - sw;
        direct.push_back(us(t1 - t0));

        owner.got.clear();
        sw = Switches();
        t0 = Clock::now();
        rig.agent->PostGetIMEI(owner.hwnd(), WM_RSP_CALLBACK, 1, 0);
        if (qt) {
            // As in the application: the answer arrives in Qt's own event loop, which the
            // owner ends (a bounded wait would start a timer per request and measure that).
            events.exec();
        } else if (!rig.loop->RunUntil([&] { return !owner.got.empty(); },
                                       std::chrono::seconds(10))) {
            state.SkipWithError("no answer");
            break;
        }
        t1 = Clock::now();
        if (owner.got.empty()) {
            state.SkipWithError("no answer");
            break;
        }
        agentSw += Switches() - sw;
        agent.push_back(us(t1 - t0));

        sw = Switches();
        t0 = Clock::now();
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
        t1 = Clock::now();
        pingSw += Switches() - sw;
        pingpong.push_back(us(t1 - t0));
    }
    SetEvent(stop);
    partner.join();
    for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
    const double n = static_cast<double>(std::max<size_t>(direct.size(), 1));
    const double d = Median(direct), a = Median(agent), p = Median(pingpong);
    state.counters["direct_us"] = d;
    state.counters["agent_us"] = a;
    state.counters["overhead_us"] = a - d;
    state.counters["pingpong_us"] = p;
    state.counters["overhead/pingpong"] = p > 0 ? (a - d) / p : 0;
    state.counters["direct_sw"] = static_cast<double>(directSw) / n;
    state.counters["agent_sw"] = static_cast<double>(agentSw) / n;
    state.counters["pingpong_sw"] = static_cast<double>(pingSw) / n;
}
void BM_AgentOverhead(benchmark::State& state) { AgentOverhead(state, false); }
BENCHMARK(BM_AgentOverhead)->Iterations(3000)->UseRealTime();
// The same with the answer's return leg through the Qt bridge, as in the application.
void BM_AgentOverheadQtBridge(benchmark::State& state) { AgentOverhead(state, true); }
BENCHMARK(BM_AgentOverheadQtBridge)->Iterations(3000)->UseRealTime();

// A zero-length wait on an event that is not set: a test of the state, never a sleep.
void BM_ZeroWait(benchmark::State& state) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(WaitForSingleObject(e, 0));
    CloseHandle(e);
}
BENCHMARK(BM_ZeroWait);

}  // namespace

BENCHMARK_MAIN();
