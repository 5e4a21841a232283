// Hex helpers of the coding tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Blanks are taken out before the digits are paired, so "0381 21F3" gives 03 81 21 F3. An odd last
// digit is dropped.
inline std::vector<uint8_t> Octets(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string Bytes(const std::string& hex) {
    auto o = Octets(hex);
    return std::string(o.begin(), o.end());
}

inline std::string Hex(const std::string& bytes) {
    static const char k[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte from 0x80 up held in a signed char would make c >> 4 a negative
    // index.
    for (unsigned char c : bytes) {
        out += k[c >> 4];
        out += k[c & 0xF];
    }
    return out;
}

inline std::string NoSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}
