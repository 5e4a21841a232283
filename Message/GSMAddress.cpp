#include "GSMAddress.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ByteStream.h"

namespace {
// Longest number a stored record may hold; a larger count means the file is damaged.
constexpr int32_t kMaxStoredNumber = 64 * 1024;
}  // namespace

bool GSMAddress::IsDiallingChar(char c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == 'p' || c == 'w';
}

void GSMAddress::SetNumber(const std::string& text, int type) {
    num_str.clear();
    AddrType = type;
    for (char c : text) {
        if (!IsDiallingChar(c)) AddrType = 5;
        if (c != ' ') num_str.push_back(c);
    }
    if (!num_str.empty() && num_str[0] == '+' && AddrType != 5) AddrType = 1;
    if (AddrType == 1 && (num_str.empty() || num_str[0] != '+')) num_str.insert(0, 1, '+');
}

bool GSMAddress::operator<(const GSMAddress& other) const {
    const std::string& a = num_str;
    const std::string& b = other.num_str;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    return std::memcmp(a.data(), b.data(), n) < 0;
}

std::ostream& operator<<(std::ostream& os, const GSMAddress& addr) {
    if (!os) return os;
    WriteInt32LE(os, addr.AddrType);
    WriteInt32LE(os, addr.AddrPlane);
    WriteInt32LE(os, static_cast<int32_t>(addr.num_str.size() + 1));
    os.write(addr.num_str.data(), static_cast<std::streamsize>(addr.num_str.size()));
    os.put('\0');
    return os;
}

std::istream& operator>>(std::istream& is, GSMAddress& addr) {
    if (!is) return is;
    int32_t type = 0, plane = 0, n = 0;
    if (!ReadInt32LE(is, type) || !ReadInt32LE(is, plane) || !ReadInt32LE(is, n)) return is;
    // A count no writer produces means the record is damaged: fail the stream so that reading
    // stops instead of allocating or swallowing the rest.
    if (n < 1 || n > kMaxStoredNumber) {
        is.setstate(std::ios::failbit);
        return is;
    }
    std::vector<char> buf(static_cast<size_t>(n));
    if (!ReadBytes(is, buf.data(), buf.size())) return is;
    addr.AddrType = type;
    addr.AddrPlane = plane;
    addr.num_str.assign(buf.data(), strnlen(buf.data(), buf.size()));
    return is;
}
