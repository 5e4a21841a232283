// Code-page conversions of long texts: GSM 7-bit septets both ways, GB2312 both ways, and UCS-2
// hex as the modem uses it.
#include <benchmark/benchmark.h>

#include <string>

#include "CString.h"
#include "CodePages.h"
#include "TextConv.h"

namespace {

// Times the text conversions on generated input whose length is the benchmark argument. LatinText
// and Gb2312Text build the input before the timed loop, and the decoding and CString benchmarks
// first convert it once to the form they start from. Throughput is given in bytes where the input
// is a byte string and in characters where it is a CString.
std::string LatinText(std::size_t length) {
    // Brackets and braces take two septets each in the GSM alphabet, an escape and a code, so the
    // encoded text is longer than the input.
    const std::string sample = "Meet at 10:30 [room 4], bring {notes} & 5\xA3 for caf\xE9! ";
    std::string text;
    while (text.size() < length) text += sample;
    text.resize(length);
    return text;
}

std::string Gb2312Text(std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) {
        // Characters 9, 19, 29 and so on are one-byte spaces, so the decoder meets a mix of
        // widths: 70 characters are 7 spaces and 63 pairs, 133 bytes.
        if (i % 10 == 9) {
            text += ' ';
            continue;
        }
        // The remainder keeps the lead byte within 0xB0 to 0xD6, and the next line keeps the trail
        // byte within 0xA1 to 0xFE. For i = 6 the pair is 0xB3 0xEF.
        text += static_cast<char>(0xB0 + (i * 7) % 0x27);  // lead bytes of the hanzi rows
        text += static_cast<char>(0xA1 + (i * 13) % 0x5E);
    }
    return text;
}

void GsmEncode(benchmark::State& state) {
    const std::string text = LatinText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Latin1ToGsm(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(GsmEncode)->Arg(160)->Arg(1530)->Arg(64 * 1024);

void GsmDecode(benchmark::State& state) {
    const std::string septets = Latin1ToGsm(LatinText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(GsmToLatin1(septets));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(septets.size()));
}
BENCHMARK(GsmDecode)->Arg(160)->Arg(1530)->Arg(64 * 1024);

void Gb2312Decode(benchmark::State& state) {
    const std::string text = Gb2312Text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Gb2312ToCString(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(Gb2312Decode)->Arg(70)->Arg(64 * 1024);

void Gb2312Encode(benchmark::State& state) {
    const CString text = Gb2312ToCString(Gb2312Text(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(CStringToGb2312(text));
    state.SetItemsProcessed(state.iterations() * text.GetLength());
}
BENCHMARK(Gb2312Encode)->Arg(70)->Arg(64 * 1024);

void Ucs2Hex(benchmark::State& state) {
    const CString text = Gb2312ToCString(Gb2312Text(static_cast<std::size_t>(state.range(0))));
    // Both directions are timed together, so an item is one character written as four hex digits
    // and read back.
    for (auto _ : state) benchmark::DoNotOptimize(Ucs2HexToCString(CStringToUcs2Hex(text)));
    state.SetItemsProcessed(state.iterations() * text.GetLength());
}
BENCHMARK(Ucs2Hex)->Arg(70)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
