// Opening, pinging, aborting and closing the AT port on the simulated modem; the voice port.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ConnectionFixture.h"
#include "TextConv.h"
#include "Timing.h"
#include "TimingScale.h"

using modemsim::FaultKind;

namespace {

std::atomic<int> g_nullCalls{0};
void CountNull(ATRESULT* r) {
    if (!r) ++g_nullCalls;
}

TEST(ConnectionLife, OpenPingCloseAndReopen) {
    ScopedTimingScale scale(0.1);
    Sim sim;
    Connection c;
    g_nullCalls = 0;
    sim.Mark();
    ASSERT_TRUE(c.Open(sim.At().c_str(), CountNull));
    EXPECT_EQ(g_nullCalls.load(), 1);  // the news that the port is open, once
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT"});
    ASSERT_NE(c.m_comm, nullptr);
    ASSERT_NE(c.m_medrv, nullptr);

    EXPECT_EQ(c.SelectSmsStorage("SM", ""), 0);
    EXPECT_EQ(c.SetCharset("UCS2"), 0);
    sim.Mark();
    EXPECT_EQ(c.Ping(), 0);
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT"});

    // Opening again closes the old port first; the selection caches start empty again.
    ASSERT_TRUE(c.OpenLocked(sim.At().c_str(), CountNull));
    EXPECT_EQ(g_nullCalls.load(), 2);
    EXPECT_TRUE(c.m_cur_memtype.IsEmpty());
    EXPECT_TRUE(c.m_cur_charset.empty());
    sim.Mark();
    EXPECT_EQ(c.SelectSmsStorage("SM", ""), 0);
    EXPECT_EQ(sim.Sent(), std::vector<std::string>{"AT+CPMS=\"SM\",\"SM\""});

    EXPECT_TRUE(c.Close());
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(c.m_comm, nullptr);
    EXPECT_EQ(c.m_medrv, nullptr);
    EXPECT_TRUE(c.Close());
    sim.Mark();
    EXPECT_EQ(c.Ping(), AT_RC_ERROR);  // no channel: nothing is written
    EXPECT_TRUE(sim.Sent().empty());
}

TEST(ConnectionLife, SilentModemFailsTheOpen) {
    ScopedTimingScale scale(0.1);
    Sim sim;
    Connection c;
    g_nullCalls = 0;
    sim.Fault(FaultKind::NoAnswer, "AT", 0, -1);
    EXPECT_FALSE(c.Open(sim.At().c_str(), CountNull));
    EXPECT_EQ(g_nullCalls.load(), 0);
    EXPECT_EQ(c.m_comm, nullptr);
    EXPECT_EQ(c.m_medrv, nullptr);
    sim.ClearFaults();
    EXPECT_TRUE(c.Open(sim.At().c_str(), CountNull));
    EXPECT_EQ(g_nullCalls.load(), 1);
}

// A command that the modem never answers, run on another thread as the job thread does.
std::future<int> Stuck(Connection& c, std::function<int(Connection&)> op) {
    return std::async(std::launch::async, [&c, op] { return op(c); });
}

TEST(ConnectionLife, CloseAndAbortEndARunningCommand) {
    Sim sim;  // full time-outs: only the cancel can end these commands in time
    Connection c;
    ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));

    sim.Fault(FaultKind::NoAnswer, "AT+CGSN", 0, 1);
    sim.Mark();
    CString imei;
    auto f = Stuck(c, [&imei](Connection& cc) { return cc.GetIMEI(imei); });
    ASSERT_TRUE(sim.WaitSent("AT+CGSN", 5000));
    EXPECT_TRUE(c.AbortCommand());
    ASSERT_EQ(f.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(f.get(), AT_RC_CANCELLED);
    EXPECT_EQ(c.Ping(), 0);  // the channel works on

    // A cancelled dial is hung up, so that no half call stays.
    sim.Fault(FaultKind::NoAnswer, "ATD", 0, 1);
    sim.Mark();
    auto d = Stuck(c, [](Connection& cc) { return cc.MakeCall("5551234"); });
    ASSERT_TRUE(sim.WaitSent("ATD", 5000));
    EXPECT_TRUE(c.AbortCommand());
    ASSERT_EQ(d.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(d.get(), AT_RC_CANCELLED);
    // The hang-up follows the probe: the dial may answer yet.
    EXPECT_EQ(sim.Sent(), (std::vector<std::string>{"ATD5551234;", "AT+CMEE?", "ATH"}));

    // Close from another thread during a command: the command ends, the channel goes.
    sim.Fault(FaultKind::NoAnswer, "AT+CIMI", 0, 1);
    sim.Mark();
    CString imsi;
    auto g = Stuck(c, [&imsi](Connection& cc) { return cc.GetIMSI(imsi); });
    ASSERT_TRUE(sim.WaitSent("AT+CIMI", 5000));
    EXPECT_TRUE(c.Close());
    ASSERT_EQ(g.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(g.get(), AT_RC_CANCELLED);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_FALSE(c.AbortCommand());
}

// A dial that times out may have reached the network: it is hung up whether or not the channel
// can be brought in step first.
TEST(ConnectionLife, TimedOutDialIsAlwaysHungUp) {
    ScopedTimingScale fast(0.1);
    struct Case {
        const char* what;
        bool probeSilent;
    } cases[] = {{"probe answered", false}, {"probe silent", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Sim sim;
        Connection c;
        ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));
        sim.Fault(FaultKind::NoAnswer, "ATD", 0, 1);
        if (k.probeSilent) sim.Fault(FaultKind::NoAnswer, "AT+CMEE?", 0, -1);
        sim.Mark();
        EXPECT_EQ(c.MakeCall("5551234"), AT_RC_TIMEOUT);
        ASSERT_TRUE(sim.WaitSent("ATH", 5000));
        EXPECT_EQ(sim.Sent(), (std::vector<std::string>{"ATD5551234;", "AT+CMEE?", "ATH"}));
        sim.ClearFaults();
        c.Close();
    }
}

TEST(ConnectionLife, SurvivesUnplugMidCommandAndPlugAgain) {
    ScopedTimingScale scale(0.1);
    Sim sim;
    Connection c;
    ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));
    for (int round = 0; round < 2; ++round) {
        sim.Fault(FaultKind::UnplugMidAnswer, "AT+CGSN", 0, 1);
        CString imei;
        int rc = c.GetIMEI(imei);
        EXPECT_NE(rc, 0) << "round " << round;  // half an answer is no answer
        EXPECT_NE(c.Ping(), 0);                 // the modem is gone
        EXPECT_TRUE(c.Close());
        sim.Plug();
        ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr)) << "round " << round;
        EXPECT_EQ(c.Ping(), 0);
        EXPECT_EQ(c.GetIMEI(imei), 0);
        EXPECT_EQ(CStringToStdString(imei), "490154203237518");
    }
    c.Close();
}

// Collects what the voice port receives.
struct VoiceSink {
    std::mutex lock;
    std::condition_variable cond;
    size_t bytes = 0;
};
int OnVoice(int event, const char* data, unsigned length, void* user) {
    auto* s = static_cast<VoiceSink*>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->bytes += length;
    s->cond.notify_all();
    return 0;
}

TEST(ConnectionLife, VoicePortBesideTheAtPort) {
    ScopedTimingScale scale(0.1);
    Sim sim;
    Connection c;
    ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));
    VoiceSink sink;
    ASSERT_TRUE(c.AttachVoicePort(sim.Voice().c_str(), OnVoice, &sink));
    ASSERT_NE(c.m_voice, nullptr);

    // A call makes the modem send audio frames; what the system writes reaches the modem.
    ASSERT_EQ(c.MakeCall("5551234"), 0);
    {
        std::unique_lock<std::mutex> l(sink.lock);
        EXPECT_TRUE(
            sink.cond.wait_for(l, std::chrono::seconds(5), [&] { return sink.bytes >= 2560; }));
    }
    std::string pcm(2560, '\x11');
    c.WriteVoice(pcm.data(), static_cast<unsigned>(pcm.size()));
    EXPECT_TRUE(sim.WaitFor(
        [&](const modemsim::ModemState& m) { return m.voiceBytesIn >= pcm.size(); }, 5000));
    EXPECT_EQ(c.Ping(), 0);  // the AT side is untouched by the voice traffic
    EXPECT_EQ(c.EndCall(), 0);

    EXPECT_TRUE(c.ReleaseVoicePort());
    EXPECT_EQ(c.m_voice, nullptr);
    c.WriteVoice(pcm.data(), 4);  // no voice port any more: nothing happens
    EXPECT_TRUE(c.IsOpen());
    c.Close();
}

// A receive callback that answers every frame on the same port, as an echo would.
struct Echo {
    Connection* c = nullptr;
    std::atomic<size_t> bytes{0};
};
int OnEcho(int event, const char* data, unsigned length, void* user) {
    auto* e = static_cast<Echo*>(user);
    e->c->WriteVoice(data, length);
    e->bytes += length;
    return 0;
}

TEST(ConnectionLife, VoicePortReleasedWhileItsCallbackWrites) {
    ScopedTimingScale scale(0.1);
    Sim sim;
    Connection c;
    ASSERT_TRUE(c.Open(sim.At().c_str(), nullptr));
    Echo echo;
    echo.c = &c;
    ASSERT_TRUE(c.AttachVoicePort(sim.Voice().c_str(), OnEcho, &echo));
    ASSERT_EQ(c.MakeCall("5551234"), 0);
    EXPECT_TRUE(
        sim.WaitFor([](const modemsim::ModemState& m) { return m.voiceBytesIn >= 2560; }, 5000));
    EXPECT_TRUE(c.ReleaseVoicePort());  // returns although the reader thread is writing
    EXPECT_EQ(c.m_voice, nullptr);
    EXPECT_GT(echo.bytes.load(), 0u);
    c.EndCall();
    c.Close();
}

}  // namespace
