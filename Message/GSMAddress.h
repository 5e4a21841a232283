// A telephone number or alphanumeric sender with its type of number and numbering plan.
#pragma once

#include <istream>
#include <ostream>
#include <string>

struct GSMAddress {
    // Type of number (3 bits): 0 unknown, 1 international, 5 alphanumeric; others stay as decoded.
    int AddrType = 0;
    // Numbering plan identification (4 bits); 1 is the telephone numbering plan.
    int AddrPlane = 1;
    // Digits and dialling characters, or the alphanumeric text (7-bit part text: Latin-1 with
    // the alphabet's Greek capitals and euro sign in the C1 positions). An international
    // number always begins with "+".
    std::string num_str;

    GSMAddress() = default;
    GSMAddress(int type, int plane, std::string number)
        : AddrType(type), AddrPlane(plane), num_str(std::move(number)) {}

    std::string GetNumber() const { return num_str; }
    // Stores the text without its spaces and classifies it: anything but a dialling character
    // makes the address alphanumeric, a leading "+" makes it international.
    void SetNumber(const std::string& text, int type);

    // Byte-wise order on the common prefix: a number that begins the other is neither less
    // nor greater.
    bool operator<(const GSMAddress& other) const;
    bool operator==(const GSMAddress& other) const = default;

    static bool IsDiallingChar(char c);
};

// Stored form inside item records: int32 type, int32 plane, int32 n, then the number and a 0
// octet (n octets in all), little-endian.
std::ostream& operator<<(std::ostream& os, const GSMAddress& addr);
std::istream& operator>>(std::istream& is, GSMAddress& addr);
