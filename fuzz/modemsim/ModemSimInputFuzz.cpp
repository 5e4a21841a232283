// What the simulated modem reads from the system: SMS PDUs after the prompt, command
// parameters, SIM Toolkit responses and envelopes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SimPdu.h"
#include "SimStk.h"
#include "SimText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    std::string why;
    auto info = modemsim::parseSmsPdu(s, -1, &why);
    if (info) (void)modemsim::toUtf8(info->text);
    (void)modemsim::parseSmsPdu(modemsim::toHex(s), int(size) - 1, &why);
    (void)modemsim::splitParams(s);
    int n, t, q;
    (void)modemsim::stkCommandDetails(s, &n, &t, &q);
    (void)modemsim::stkGeneralResult(modemsim::toHex(s));
    (void)modemsim::stkMenuItem(modemsim::toHex(s));
    (void)modemsim::fromUcs2Hex(s);
    (void)modemsim::fromUtf8(s);
    return 0;
}
