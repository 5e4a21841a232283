// Encoding and decoding of SMS PDUs: single messages and ten-part concatenated sets in each
// coding, reported as messages per second (a ten-part set counts as one message).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CString.h"
#include "SMSMessage.h"

namespace {

// Encodes and decodes PDUs for combinations of coding, part count and direction, and adds two
// single-message cases of 160 characters. The enum values are the data coding scheme octets
// themselves, so they go straight into the message. FillPart prepares the parts for Encode and
// Decode, which read their arguments in the order Args sets: coding, parts, deliver. Decode and
// DecodeDeliver160 make their PDUs before the clock starts.
enum Coding { k7Bit = 0, k8Bit = 4, kUcs2 = 8 };

// Characters of one full part: alone, and with a concatenation element in the header.
size_t PartChars(int dcs, bool concat) {
    // A message carries 140 octets, or 160 septets. The concatenation header takes 6 octets with
    // its length octet, leaving 134 octets or 67 UCS-2 characters. In 7-bit text those 48 bits are
    // padded to 49, which is 7 septets, so 153 remain.
    if (dcs == k7Bit) return concat ? 153 : 160;
    if (dcs == kUcs2) return concat ? 67 : 70;
    return concat ? 134 : 140;
}

void FillPart(SMSMessage& m, int dcs, int parts, int seq) {
    m.m_DestAddr.SetNumber("+4915212345678", 0);
    m.m_DataCodingScheme = dcs;
    const bool concat = parts > 1;
    const size_t n = PartChars(dcs, concat);
    // UCS-2 text belongs in message_wtext, the other codings use message_text. The character
    // depends on seq, so the parts of a set differ: part 0 is all 'a', part 1 all 'b'.
    if (dcs == kUcs2)
        m.message_wtext.assign(n, static_cast<wchar_t>(0x4E00 + seq));
    else
        m.message_text.assign(n, static_cast<char>('a' + seq));
    if (concat) {
        // Identifier, length, reference, total and number. Parts are numbered from 1 on the air
        // while seq starts at 0. The header's own length octet is not included here.
        const uint8_t elem[5] = {0x00, 0x03, 0x5A, static_cast<uint8_t>(parts),
                                 static_cast<uint8_t>(seq + 1)};
        m.SetConcatHeader(elem, sizeof elem);
    }
}

void Encode(benchmark::State& state) {
    const int dcs = static_cast<int>(state.range(0));
    const int parts = static_cast<int>(state.range(1));
    const bool deliver = state.range(2) != 0;
    std::vector<SMSMessage*> msgs;
    for (int s = 0; s < parts; ++s) {
        msgs.push_back(new SMSMessage);
        FillPart(*msgs.back(), dcs, parts, s);
    }
    std::string out;
    for (auto _ : state) {
        for (SMSMessage* m : msgs) {
            if (!(deliver ? m->EncodeDeliverPdu(out) : m->EncodeSubmitPdu(out)))
                state.SkipWithError("encoding failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    for (SMSMessage* m : msgs) delete m;
    // An iteration covers the whole set, so this rate is of complete messages and not of parts.
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state) {
    const int dcs = static_cast<int>(state.range(0));
    const int parts = static_cast<int>(state.range(1));
    const bool deliver = state.range(2) != 0;
    std::vector<std::string> pdus;
    for (int s = 0; s < parts; ++s) {
        SMSMessage m;
        FillPart(m, dcs, parts, s);
        // Gives the PDU a service centre address for the decoder to read; Encode leaves it unset.
        m.m_SCAddress.SetNumber("+491710760000", 0);
        std::string hex;
        if (deliver)
            m.EncodeDeliverPdu(hex);
        else
            m.EncodeSubmitPdu(hex);
        pdus.push_back(hex);
    }
    // One object takes the PDUs in turn, so construction is not in the figure.
    SMSMessage m;
    for (auto _ : state) {
        for (const std::string& hex : pdus) {
            if (!m.DecodePdu(hex)) state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(m.m_TPUD_list.size());
        }
    }
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dcs", "parts", "deliver"});
    // Three codings, two part counts and two directions give twelve cases for each benchmark this
    // is applied to.
    for (int dcs : {k7Bit, k8Bit, kUcs2})
        for (int parts : {1, 10})
            for (int deliver : {0, 1}) b->Args({dcs, parts, deliver});
}

// A new 160-character 7-bit SUBMIT as the editor sends one: construct the message, set its
// text and address, encode.
void NewSubmit160(benchmark::State& state) {
    std::wstring text;
    // The literal has 29 characters, so the remainder repeats it without ever picking its
    // terminating zero.
    for (int i = 0; i < 160; ++i)
        text += static_cast<wchar_t>("See you at the station at ten"[i % 29]);
    const CString number("+4915212345678");
    std::string out;
    for (auto _ : state) {
        // Constructed inside the loop on purpose: its cost is part of this figure, unlike in
        // Encode.
        SMSMessage m;
        m.SetWText(text, false);
        m.SetAddress(number);
        if (!m.EncodeSubmitPdu(out)) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A received 160-character 7-bit DELIVER: from the hex text the modem sends, and from the
// same PDU's octets.
std::string Deliver160Hex() {
    SMSMessage m;
    // One part, so there is no header and all 160 characters are text; seq 3 makes them 'd'.
    FillPart(m, k7Bit, 1, 3);
    m.m_SCAddress.SetNumber("+491710760000", 0);
    std::string hex;
    m.EncodeDeliverPdu(hex);
    return hex;
}

void DecodeDeliver160(benchmark::State& state) {
    const bool fromHex = state.range(0) != 0;
    const std::string hex = Deliver160Hex();
    std::vector<uint8_t> octets;
    // Two hex digits make one octet. This is done before timing, so the octet case shows decoding
    // without the hex step.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        octets.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    SMSMessage m;
    for (auto _ : state) {
        const bool ok = fromHex
                            ? m.DecodePdu(hex)
                            : m.DecodeDeliverPdu(octets.data(), static_cast<int>(octets.size()));
        if (!ok) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(m.message_text.data());
    }
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(NewSubmit160);
// 1 decodes the hex text, 0 the octets.
BENCHMARK(DecodeDeliver160)->ArgName("hex")->Arg(1)->Arg(0);
BENCHMARK(Encode)->Apply(Args);
BENCHMARK(Decode)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
