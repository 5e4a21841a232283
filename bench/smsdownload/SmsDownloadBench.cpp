// What a download of the handset messages costs us, next to what it costs the modem. Ours: the
// download answered by a fake agent at once (posting, the answer's trip through the main loop,
// the copy into its folder, the read mark, the merge at the end). The modem's: the same
// download through the real agent and a simulated modem that answers without any delay, so
// the figure is the least a modem can take; a real one takes far longer per AT+CMGR.
#include <benchmark/benchmark.h>

#include <memory>

#include "AgentProbe.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "FakeComAgent.h"
#include "ItemRequests.h"
#include "MainLoop.h"
#include "ModemSim.h"
#include "SimPdu.h"
#include "SmsDownload.h"
#include "SmsStorageJob.h"
#include "Timing.h"

namespace {

// Runs whole SMS downloads on a main loop, first against a fake agent answered by hand, then
// against the real agent and a simulated modem. In both, CountOwner receives the storage counts as
// messages, passes them to the current SmsDownload and starts the reading after the final count.
// The download fills the two folders, which are emptied with the clock stopped before the next
// pass. Both benchmarks change the process-wide debug sink and put it back at the end.
constexpr int kMessages = 25;  // a full SIM of the simulated modem

// Takes the counts as the SMS view does and hands them to the download.
struct CountOwner : CMsgTarget {
    // Not owned. While it is null, OnMessage ignores counts but still releases the message's
    // parameter.
    SmsDownload* download = nullptr;
    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        auto* r = reinterpret_cast<CResponse*>(l);
        if (download && msg == WM_RSP_CALLBACK && RSP_STEP(w) == kStepCount && r) {
            const auto* ints = dynamic_cast<RespInts*>(r);
            const bool ok = RSP_RESULT(w) == 0 && ints;
            // A failed count or an answer of another type is passed on as not ok with an empty
            // list, so the download still hears of it.
            download->setTotalNumber(ok, r->m_lExtValue, ok ? ints->m_Value : std::vector<int>{});
            // Reading starts after the final count even if that count failed; the download has
            // been told the result just before.
            if (r->m_lExtValue == kCountFinal) download->startReading();
        }
        // Runs for every message, including ignored ones, and comes last because r points into
        // what it releases.
        ReleaseParam(l);
    }
    ~CountOwner() override { DetachTarget(); }
};

struct Folders {
    MFolder<SMSMessage> inbox, outbox;
    void clear() {
        inbox.DeleteAllItems();
        outbox.DeleteAllItems();
    }
    ~Folders() { clear(); }
};

modemsim::EncodedPdu DeliverPdu(int i) {
    modemsim::SmsDeliver d;
    d.sca = "+15550000000";
    d.sender = "+15550101";
    std::string text = "Message number " + std::to_string(i) + " of the benchmark";
    d.text.assign(text.begin(), text.end());
    return *modemsim::encodeDeliver(d);
}

void BM_DownloadOurSide(benchmark::State& state) {
    SetDebugSink([](std::string_view) {});
    CMainLoop loop;
    FakeComAgent agent;
    agent.SetState(SYS_NETHOME);
    CountOwner owner;
    SMSMessage stored;
    // Decoded once before the loop. Each simulated read copies this message, so PDU decoding is
    // not part of our side's figure.
    stored.DecodePdu(DeliverPdu(1).hex);
    stored.SetStatusFromStat(1);
    Folders folders;
    for (auto _ : state) {
        SmsJobContext ctx;
        ctx.agent = &agent;
        ctx.countOwner = owner.GetTargetHandle();
        SmsDownload d(ctx);
        owner.download = &d;
        d.init(&folders.inbox, &folders.outbox);
        // Each turn answers at most one pending request, a count before a read, and then lets the
        // main loop deliver the answer.
        while (!d.finished()) {
            if (auto* c = agent.Find<CReqCountSms>()) {
                // The last number of each list is the messages held: none in the phone's memory
                // and kMessages on the SIM.
                const bool device = c->m_Data.s[0] == CString(L"ME");
                agent.Answer(c, 0, [&](CResponse* p) {
                    dynamic_cast<RespInts*>(p)->m_Value =
                        device ? std::vector<int>{26, 75, 0} : std::vector<int>{1, 25, kMessages};
                });
            } else if (auto* r = agent.Find<CReqReadSms>()) {
                // The request carries a pointer to the download's own message. It is filled before
                // the response is marked true; a read of another storage than SM leaves it
                // untouched and is answered false.
                auto* buffer = static_cast<SMSMessage*>(r->m_Data.p[0]);
                const bool sim = r->m_Data.s[0] == CString(L"SM");
                agent.Answer(r, 0, [&](CResponse* p) {
                    if (sim) *buffer = stored;
                    dynamic_cast<RespChar*>(p)->m_Value = sim;
                });
            }
            loop.RunUntil([] { return true; }, std::chrono::milliseconds(0));
            // With nothing left to answer, waits for the next request or the end of the download.
            // The second is only an upper limit, after which the outer loop looks again.
            if (agent.Pending().empty())
                loop.RunUntil([&] { return !agent.Pending().empty() || d.finished(); },
                              std::chrono::seconds(1));
        }
        // d ends with this pass, so the owner must let go of it before then.
        owner.download = nullptr;
        state.PauseTiming();
        folders.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    SetDebugSink({});
}
// Wall time is used because time spent waiting in the main loop would not show as CPU time.
BENCHMARK(BM_DownloadOurSide)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DownloadFromSimModem(benchmark::State& state) {
    SetDebugSink([](std::string_view) {});
    // Set before the agent exists and put back to 1 after the block below has ended, when agent,
    // loop and simulator are gone.
    SetTimingScale(0.1);
    {
        CMainLoop loop;
        modemsim::Simulator sim("ready");
        sim.start();
        sim.modify([](modemsim::ModemState& st) {
            for (int i = 0; i < kMessages; ++i) {
                const modemsim::EncodedPdu pdu = DeliverPdu(i);
                // Slots are filled from index 0. The TPDU length is stored beside the hex because
                // AT+CMGR reports it separately, without the service centre address octets.
                st.sms.sm[size_t(i)] = modemsim::SmsRecord{1, pdu.hex, pdu.tpduLength};
            }
        });
        auto agent = std::make_unique<CComAgent>();
        agent->Start(CString());
        agent->Start(CString(sim.atPath().c_str()));
        // Registration is part of the setup and is not timed. On a timeout the benchmark is
        // skipped, but the shutdown below still runs.
        if (!loop.RunUntil([&] { return agent->GetSysState() == SYS_NETHOME; },
                           std::chrono::seconds(30))) {
            state.SkipWithError("the agent did not reach home registration");
        } else {
            CountOwner owner;
            Folders folders;
            for (auto _ : state) {
                SmsJobContext ctx;
                ctx.agent = agent.get();
                ctx.countOwner = owner.GetTargetHandle();
                SmsDownload d(ctx);
                owner.download = &d;
                d.init(&folders.inbox, &folders.outbox);
                if (!loop.RunUntil([&] { return d.finished(); }, std::chrono::seconds(60))) {
                    state.SkipWithError("the download did not end");
                    break;
                }
                owner.download = nullptr;
                // The item count below assumes kMessages per pass, so a download that read fewer
                // would give a false rate.
                if (d.readCount() != kMessages) {
                    state.SkipWithError("not every message was read");
                    break;
                }
                state.PauseTiming();
                folders.clear();
                state.ResumeTiming();
            }
            state.SetItemsProcessed(state.iterations() * kMessages);
        }
        // Order matters: the agent stops and is destroyed, then messages still queued are drained,
        // then the connection closes. The simulator stops last, so the far end of the port is
        // there until nothing uses it.
        agent->Stop();
        agent.reset();
        Drain(loop);
        g_Connection.Close();
        sim.stop();
    }
    SetTimingScale(1);
    SetDebugSink({});
}
BENCHMARK(BM_DownloadFromSimModem)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
