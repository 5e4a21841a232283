// Requests per second through the agent against a simulated modem that answers at once, next to
// the same AT command sent straight through Connection: the difference is the agent's own cost
// (queueing, the job thread's wake-up, the answer's trip through the main loop).
#include <benchmark/benchmark.h>

#include <memory>

#include "AgentProbe.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "ModemSim.h"
#include "Timing.h"

namespace {

// The start-up runs with shortened pauses; the requests measured do not wait on any of them.
struct Rig {
    Rig() {
        SetDebugSink([](std::string_view) {});
        SetTimingScale(0.1);
        loop = std::make_unique<CMainLoop>();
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
    std::unique_ptr<CMainLoop> loop;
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

}  // namespace

BENCHMARK_MAIN();
