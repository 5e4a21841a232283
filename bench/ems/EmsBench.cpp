// EMS library figures: typing (every keystroke runs the trial pack), packing and
// unpacking a ten-segment message, and taking and giving back a pool slot.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ems_api.h"

namespace {

// Runs the EMS library's editing, packing and unpacking calls on messages built here and reports
// their rates. The static g_pool initialises the record pool before main starts, and the
// benchmarks rely on that: EMSInitMessageData takes a slot for a record and ReleaseEMSData gives
// it back. TypeMessage serves the three typing figures, while Fill builds the text that the pack
// and unpack benchmarks share.
struct Pool {
    Pool() { EMSInitPool(); }
} g_pool;

void TypeMessage(benchmark::State& state, uint8_t dcs, bool formatted) {
    // One character as two octets, high octet first. AddString counts characters, not octets, so
    // its length argument is 1.
    const char ch[2] = {0, 'x'};
    std::vector<uint8_t> bits(32, 0x55);
    EMSObjData pic{bits.data(), 32, 0, 1, 16, 16, 0, 0, 0};
    EMSTextFormat bold;
    EMSInitTextFormat(&bold);
    bold.bold = 1;
    int64_t keys = 0;
    for (auto _ : state) {
        EMSMessageData m{};
        EMSInitMessageData(&m, dcs);
        if (formatted) {
            for (int i = 0; i < 4; ++i) AddObject(&m, EMS_TYPE_PIC, &pic, 0);
        }
        // Types until AddString refuses a character, so the message's own capacity ends the loop.
        // The refused call is timed but not added to keys. In the formatted case keys 0 to 9 are
        // bold, 10 to 39 plain and 40 bold again, so the format keeps changing along the text.
        for (int i = 0; AddString(&m, ch, 1, formatted && i % 40 < 10 ? &bold : nullptr) == EMS_OK;
             ++i)
            ++keys;
        benchmark::DoNotOptimize(m.Reminder.totalRemainingOctet);
        ReleaseEMSData(&m);
    }
    state.counters["keys/s"] =
        benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}

void BM_TypeFullMessage7Bit(benchmark::State& state) {
    TypeMessage(state, EMS_DCS_DEFAULT, false);
}
void BM_TypeFullMessageUcs2(benchmark::State& state) {
    TypeMessage(state, EMS_DCS_UCS2, false);
}
void BM_TypeFormattedMessage(benchmark::State& state) {
    TypeMessage(state, EMS_DCS_DEFAULT, true);
}

void Fill(EMSMessageData* m) {
    std::vector<char> text(2 * 1500, 0);
    for (int i = 0; i < 1500; ++i) text[2 * i + 1] = static_cast<char>('a' + i % 26);
    EMSTextFormat italic;
    EMSInitTextFormat(&italic);
    italic.italic = 1;
    // 700 + 100 + 600 makes 1400 characters. A concatenated 7-bit part holds 153, so nine parts
    // take 1377 and a tenth is needed.
    AddString(m, text.data(), 700, nullptr);
    AddString(m, text.data(), 100, &italic);
    AddString(m, text.data(), 600, nullptr);
}

void BM_Pack10Segments(benchmark::State& state) {
    EMSMessageData m{};
    EMSInitMessageData(&m, EMS_DCS_DEFAULT);
    Fill(&m);
    char store[EMS_MAX_SEG_NUM][160];
    char* bufs[EMS_MAX_SEG_NUM];
    uint8_t lens[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) bufs[i] = store[i];
    uint8_t count = 0;
    for (auto _ : state) {
        EMSPack(&m, 0, &count, bufs, lens);
        benchmark::DoNotOptimize(store[0][0]);
    }
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["segments"] = count;
    ReleaseEMSData(&m);
}

void BM_Unpack10Segments(benchmark::State& state) {
    EMSMessageData m{};
    EMSInitMessageData(&m, EMS_DCS_DEFAULT);
    Fill(&m);
    char store[EMS_MAX_SEG_NUM][160];
    char* bufs[EMS_MAX_SEG_NUM];
    uint8_t lens[EMS_MAX_SEG_NUM];
    uint8_t* in[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) {
        bufs[i] = store[i];
        // EMSPack writes through char pointers and EMSUnPack reads through uint8_t pointers. Both
        // tables point at the same rows, so nothing is copied in between.
        in[i] = reinterpret_cast<uint8_t*>(store[i]);
    }
    uint8_t count = 0;
    EMSPack(&m, 1, &count, bufs, lens);
    for (auto _ : state) {
        EMSMessageData r{};
        EMSInitMessageData(&r, EMS_DCS_DEFAULT);
        EMSUnPack(&r, 1, count, in, lens);
        benchmark::DoNotOptimize(r.textLength);
        // The slot goes back within each pass; otherwise the iterations would use up the pool.
        ReleaseEMSData(&r);
    }
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ReleaseEMSData(&m);
}

// Taking a slot scans the used flags from the first; with many records held the
// scan is longest.
void BM_TakeSlot(benchmark::State& state) {
    std::vector<EMSMessageData> held(static_cast<size_t>(state.range(0)));
    // These slots are taken before timing starts and released after it ends, so a pass times one
    // take and one give-back only.
    for (auto& h : held) EMSInitMessageData(&h, EMS_DCS_DEFAULT);
    for (auto _ : state) {
        EMSMessageData m{};
        EMSInitMessageData(&m, EMS_DCS_DEFAULT);
        ReleaseEMSData(&m);
    }
    for (auto& h : held) ReleaseEMSData(&h);
}

}  // namespace

BENCHMARK(BM_TypeFullMessage7Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeFullMessageUcs2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeFormattedMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack10Segments);
BENCHMARK(BM_Unpack10Segments);
BENCHMARK(BM_TakeSlot)->Arg(0)->Arg(1000)->Arg(19000);
BENCHMARK_MAIN();
