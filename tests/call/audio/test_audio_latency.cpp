// How late the call's sound comes out, in the test clock: the modem's bytes arrive at the rate
// of the sound (16 kHz, 16-bit) in reads of 511 bytes, the sound device takes one 80 ms block
// per period at a phase of its own. A block can go only once its 80 ms are in (the voice
// port's framing); what the path adds of its own is the wait from there to the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "../TickedAudio.h"
#include "VoiceMgr.h"

namespace {

struct Latency {
    double meanMs = 0;   // a full block's wait for the device
    double maxMs = 0;
    double delayMs = 0;  // the sound's whole delay: framing and wait, the worst block
    size_t maxQueued = 0;
    size_t silentBlocks = 0;  // after the first sound
};

// seconds of sound; phaseMs: where in the modem's block the device's period falls.
Latency Measure(double seconds, double phaseMs) {
    constexpr double kBytesPerMs = 32.0;  // 16000 frames of 2 bytes a second
    constexpr size_t kRead = 511;
    auto backend = std::make_unique<TickedBackend>();
    TickedBackend* dev = backend.get();
    VoiceMgr mgr(VoiceOptions{}, std::move(backend));
    EXPECT_TRUE(mgr.Prepare());
    EXPECT_TRUE(mgr.StartPlay());
    const size_t total = static_cast<size_t>(seconds * 1000 * kBytesPerMs) & ~size_t(1);
    // Byte k of the sound carries the low bits of its sample number, so each played sample
    // says which one it is.
    auto sample = [](size_t n) { return static_cast<int16_t>((n % 30000) + 1); };
    std::vector<char> sound(total);
    for (size_t n = 0; n < total / 2; ++n) {
        const int16_t v = sample(n);
        sound[2 * n] = static_cast<char>(v & 0xFF);
        sound[2 * n + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    Latency out;
    std::vector<double> arrival(total / 2, 0);
    std::vector<double> waits;
    size_t pushed = 0, played = 0;
    std::vector<char> block(mgr.BufferSize());
    double tick = phaseMs;
    bool heard = false;
    while (played < total / 2) {
        // The modem's reads that have ended by the device's next period.
        while (pushed < total && (pushed + std::min(kRead, total - pushed)) / kBytesPerMs <= tick) {
            const size_t n = std::min(kRead, total - pushed);
            const double at = (pushed + n) / kBytesPerMs;  // a read ends when its bytes are in
            for (size_t b = pushed / 2; b < (pushed + n) / 2; ++b) arrival[b] = at;
            mgr.PushSoundData(sound.data() + pushed, static_cast<unsigned>(n));
            pushed += n;
        }
        out.maxQueued = std::max(out.maxQueued, mgr.QueuedBlocks());
        if (!dev->play->Tick(block.data(), block.size())) break;
        bool silent = true;
        const size_t first = played;
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(block[i]) |
                                                   (static_cast<uint8_t>(block[i + 1]) << 8));
            if (v == 0) continue;
            silent = false;
            // Which sample of the sound this is: the next one not yet played.
            EXPECT_EQ(v, sample(played)) << "in order, none lost";
            ++played;
        }
        if (played > first) {
            waits.push_back(tick - arrival[played - 1]);
            out.delayMs = std::max(out.delayMs, tick - (first / 16.0));
        }
        if (silent && heard) ++out.silentBlocks;
        heard = heard || !silent;
        tick += 80;
        if (tick > seconds * 1000 + 1000) break;
    }
    EXPECT_EQ(played, total / 2);
    if (!waits.empty()) {
        out.meanMs = std::accumulate(waits.begin(), waits.end(), 0.0) / waits.size();
        out.maxMs = *std::max_element(waits.begin(), waits.end());
    }
    mgr.StopPlay();
    return out;
}

TEST(AudioLatency, AFullBlockWaitsAtMostOneDevicePeriod) {
    double worstMax = 0, worstDelay = 0, meanOfMeans = 0;
    for (double phase : {0.0, 10.0, 40.0, 79.0}) {
        SCOPED_TRACE(phase);
        const Latency l = Measure(10, phase);
        // Steady: the queue never grows, and no gap once the sound began.
        EXPECT_LE(l.maxQueued, 2u);
        EXPECT_EQ(l.silentBlocks, 0u);
        // A full block waits for the device's next period and no longer: under 100 ms
        // whatever the phase (the period, plus one read of the port at most).
        EXPECT_LT(l.maxMs, 100.0);
        EXPECT_LE(l.delayMs, 80 + l.maxMs + 1);
        worstMax = std::max(worstMax, l.maxMs);
        worstDelay = std::max(worstDelay, l.delayMs);
        meanOfMeans += l.meanMs / 4;
        std::printf("phase %4.0f ms: block wait mean %.1f ms, worst %.1f ms; sound delay %.1f ms;"
                    " at most %zu blocks queued\n",
                    phase, l.meanMs, l.maxMs, l.delayMs, l.maxQueued);
    }
    RecordProperty("block_wait_mean_ms", static_cast<int>(meanOfMeans + 0.5));
    RecordProperty("block_wait_worst_ms", static_cast<int>(worstMax + 0.5));
    RecordProperty("sound_delay_worst_ms", static_cast<int>(worstDelay + 0.5));
}

}  // namespace
