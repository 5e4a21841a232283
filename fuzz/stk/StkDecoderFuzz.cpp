// SIM Toolkit proactive commands from the card: the frame and every command decoder on any
// bytes, the text forms of what they decode, and the answer built from the command's header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StkDecoder.h"
#include "StkEncoder.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// What a record holds never exceeds what the command could carry.
void CheckNewest(size_t size) {
    const StkCmdNode* node = g_stkCmdList.Newest();
    if (!node) return;
    const StkCmdRecord& r = node->record;
    Check(r.items.size() <= static_cast<size_t>(kStkMaxItems));
    Check(r.itemCount == static_cast<int>(r.items.size()) || r.kind != STK_KIND_SET_UP_MENU ||
          r.itemCount <= kStkMaxItems);
    Check(r.files.size() <= static_cast<size_t>(kStkMaxFileRefs));
    Check(r.text.data.size() <= size * 8 / 7 + 1);
    Check(r.address.digits.size() <= 2u * kStkMaxAddressOctets);
    (void)StkTextToCString(r.text);
    (void)StkTextToCString(r.gateway);
    (void)StkAlphaToCString(r.alpha.data);
    for (const StkItem& item : r.items) (void)StkAlphaToCString(item.text);
    (void)StkUssdToCString(r.ussd);
    (void)StkDigitsToString(r.ssString.digits);
}

using Decoder = int (*)(StkCmdBuffer*);
const Decoder kDecoders[] = {
    StkDecodeDisplayText,    StkDecodeGetInkey,     StkDecodeGetInput,     StkDecodeLaunchBrowser,
    StkDecodePlayTone,       StkDecodePollInterval, StkDecodeSelectItem,   StkDecodeSendSms,
    StkDecodeSendSs,         StkDecodeSendUssd,     StkDecodeSendDtmf,     StkDecodeSetUpCall,
    StkDecodeSetUpEventList, StkDecodeSetUpMenu,    StkDecodeIdleModeText,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(kStkMaxCommandBytes)) return 0;
    StkCmdBuffer buffer;
    std::memcpy(buffer.bytes.data(), data, size);
    buffer.length = static_cast<int>(size);

    g_stkCmdList.Reset();
    StkFreeAllSlots();
    StkDecodeOutcome outcome;
    const int result = StkDecodeProactive(&buffer, &outcome);
    Check(result == outcome.result);
    if (outcome.appended) CheckNewest(size);
    if (outcome.headerValid) {
        const StkBytes answer = StkTerminalResponse(outcome.header, outcome.answer);
        Check(answer.size() == 12);
    }

    // Each decoder on the same bytes, whatever type they name.
    for (Decoder decode : kDecoders) {
        g_stkCmdList.Reset();
        StkFreeAllSlots();
        decode(&buffer);
        CheckNewest(size);
    }

    // The same bytes as the modem's hexadecimal text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned char out[kStkMaxCommandBytes];
    const int n = StkHexToBytes(text, out, kStkMaxCommandBytes);
    Check(n == -1 || (n >= 0 && static_cast<size_t>(n) * 2 == size));
    g_stkCmdList.Reset();
    return 0;
}
