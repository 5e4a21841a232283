// Small text helpers of the simulated modem: hexadecimal, UCS-2, the GSM 7-bit default alphabet,
// V.250 command parameters. Written for the simulator alone; nothing here is shared with the
// application's own parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

std::string toHex(const std::vector<uint8_t>& bytes, bool lower = false);
std::string toHex(std::string_view bytes, bool lower = false);
// Accepts upper and lower case; nullopt for an odd length or a non-hex character.
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex);

std::string upper(std::string_view s);
std::string trim(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);

// UTF-8 <-> UTF-16 (names and texts are kept as UTF-16 code units, as a SIM keeps them).
std::u16string fromUtf8(std::string_view s);
std::string toUtf8(std::u16string_view s);

// UCS-2 as four hex digits per code unit.
std::string ucs2Hex(std::u16string_view s, bool lower = false);
std::optional<std::u16string> fromUcs2Hex(std::string_view hex);

// GSM 7-bit default alphabet (TS 23.038), with the escape table for the usual extras.
// Answers nullopt when a character has no septet form.
std::optional<std::vector<uint8_t>> toGsmSeptets(std::u16string_view s);
std::u16string fromGsmSeptets(const std::vector<uint8_t>& septets);
char16_t gsmToUnicode(uint8_t septet);
// Packs septets into octets, starting after fillBits padding bits (for a user data header).
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets, int fillBits = 0);
std::vector<uint8_t> unpackSeptets(const std::vector<uint8_t>& octets, size_t count,
                                   int fillBits = 0);

// One parameter of an extended command: present or empty, quoted or bare.
struct Param {
    bool present = false;
    bool quoted = false;
    std::string text;
    // The integer value, or def when empty or not a number.
    int toInt(int def = -1) const;
    bool isInt() const;
};

// Splits "a,\"b\",,c" into parameters; V.250 \HH escapes inside quotes are decoded.
// Answers nullopt for an unbalanced quote.
std::optional<std::vector<Param>> splitParams(std::string_view text);

}  // namespace modemsim
