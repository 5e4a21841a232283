// Feeds PDUs to SMSMessage::DecodePdu. The first input byte picks the form: even, the rest is
// the hexadecimal text as the modem sends it; odd, the rest are PDU octets, turned into hex
// first so that every octet value is reached.
// A PDU that decodes is encoded again in its own direction; what the encoder accepts must fit
// one PDU and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SMSMessage.h"

namespace {

std::string ToHex(const uint8_t* data, size_t size) {
    static const char k[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += k[data[i] >> 4];
        out += k[data[i] & 0xF];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 2048) return 0;
    const std::string hex = (data[0] & 1)
                                ? ToHex(data + 1, size - 1)
                                : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    SMSMessage m;
    if (!m.DecodePdu(hex)) return 0;

    std::string again;
    const bool encoded =
        m.m_Msg_Type_Indicator == 0 ? m.EncodeDeliverPdu(again) : m.EncodeSubmitPdu(again);
    if (!encoded) return 0;
    // Service-centre address (12 octets at most) and a TPDU of at most 164 octets.
    if (again.size() > 2 * (12 + 164)) std::abort();
    SMSMessage back;
    if (!back.DecodePdu(again)) std::abort();
    if (back.m_Msg_Type_Indicator != m.m_Msg_Type_Indicator) std::abort();
    if (back.userdataheader != m.userdataheader) std::abort();
    return 0;
}
