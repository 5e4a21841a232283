// SIM image instances from the card: the decoders never read past the text nor write past
// the output and its closing zero byte, whatever the header claims.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConnectionTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the output size in pixels; the rest: the image text.
    const int pixels = data[0];
    std::string hex(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> out(static_cast<size_t>(pixels) * 4 + 1);
    DecodeBasicImage(hex.c_str(), out.data(), pixels * 4);
    DecodeColourImage(hex.c_str(), out.data(), pixels * 4);
    return 0;
}
