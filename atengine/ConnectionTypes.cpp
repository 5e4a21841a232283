// Records of the modem operations and the pure helpers behind them.
#include "ConnectionTypes.h"

#include <cstring>

namespace {

// An empty mask gives -1, which callers must test before they shift or index with the result. A
// mask of 6 gives 1.
int LowestBit(uint8_t mask) {
    for (int i = 0; i < 8; ++i)
        if (mask & (1u << i)) return i;
    return -1;
}

// The eight entries of strNumbers (missing ones empty).
std::vector<CString> SplitNumbers(const CString& numbers) {
    // The size is fixed at eight, so an index of 0 to 7 is valid even for a short list. "4512;;99"
    // gives "4512", an empty entry and "99"; text after the eighth ';' is dropped.
    std::vector<CString> out(8);
    int entry = 0;
    for (int i = 0; i < numbers.GetLength() && entry < 8; ++i) {
        wchar_t c = numbers.GetAt(i);
        if (c == L';')
            ++entry;
        else
            out[entry] += c;
    }
    return out;
}

// True for an empty string as well, so BuildBarringCommand tests for that separately.
bool AllDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte at hex position pos (two digits); -1 past the end or for a non-hex digit.
int HexByteAt(const char* hex, size_t len, size_t pos) {
    if (pos + 2 > len) return -1;
    int hi = HexNibble(hex[pos]), lo = HexNibble(hex[pos + 1]);
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
}

// Indexed by CFSTRUCT::nReason, while kForwardOps is indexed by op; BuildForwardingCommand checks
// both ranges before it reads the tables.
const char* const kForwardCodes[6] = {"21", "67", "61", "62", "002", "004"};
const char* const kForwardOps[5] = {"#", "*", "*#", "**", "##"};
const char* const kBarringOps[3] = {"#", "*", "*#"};

struct BarringEntry {
    const char* facility;
    const char* code;
};
const BarringEntry kBarring[8] = {{"AO", "33"},  {"OI", "331"}, {"OX", "332"}, {"AI", "35"},
                                  {"IR", "351"}, {"AB", "330"}, {"AG", "333"}, {"AC", "353"}};

}  // namespace

// ---- CFSTRUCT ----

uint8_t CFSTRUCT::GetClassMask() const {
    // An active entry without a class counts as voice, data and fax, which are 1 + 2 + 4 = 7.
    if (nClass == 0 && bStatus) return 7;
    return nClass;
}

int CFSTRUCT::SetNoReplyTime(int seconds, uint8_t mask) {
    // Times are kept in steps of 5 seconds, rounded down and capped at 6, with 4 bits of nTime for
    // each class bit. 12 seconds become 2 and read back as 10; 45 become 6 and read back as 30.
    uint32_t v = seconds < 0 ? 0 : seconds > 30 ? 6 : static_cast<uint32_t>(seconds / 5);
    for (int i = 0; i < 8; ++i) {
        if (!(mask & (1u << i))) continue;
        // The slot is replaced: OR-ing a new time into an old one would give a third time.
        nTime &= ~(0xFu << (4 * i));
        nTime |= v << (4 * i);
    }
    return 1;
}

int CFSTRUCT::GetNoReplyTime(uint8_t mask) const {
    // When the mask has several bits, the slot of the lowest one answers for all of them.
    int i = LowestBit(mask);
    if (i < 0) return 0;
    return static_cast<int>((nTime >> (4 * i)) & 0xF) * 5;
}

CString CFSTRUCT::GetNumber(uint8_t mask) const {
    int i = LowestBit(mask);
    if (i < 0 || strNumbers.IsEmpty()) return CString();
    return SplitNumbers(strNumbers)[i];
}

int CFSTRUCT::SetNumber(const CString& number, uint8_t mask) {
    std::vector<CString> entries = SplitNumbers(strNumbers);
    CString clean;  // ';' separates the entries, so it cannot be part of one
    for (int i = 0; i < number.GetLength(); ++i)
        if (number.GetAt(i) != L';') clean += number.GetAt(i);
    CString rebuilt;
    for (int i = 0; i < 8; ++i) {
        if (mask & (1u << i)) entries[i] = clean;
        // Each entry ends with ';', even an empty one, because its position tells which class bit
        // it belongs to. Setting "4512" with mask 2 in an empty list gives ";4512;;;;;;;".
        rebuilt += entries[i];
        rebuilt += L';';
    }
    strNumbers = rebuilt;
    // 145 is the type of an international number, 129 that of a number of unknown kind.
    nType = (!clean.IsEmpty() && clean.GetAt(0) == L'+') ? 145 : 129;
    return 1;
}

// ---- control strings ----

const char* BarringServiceCode(const char* facility) {
    if (!facility) return nullptr;
    for (const BarringEntry& e : kBarring)
        if (std::strcmp(e.facility, facility) == 0) return e.code;
    return nullptr;
}

bool BuildBarringCommand(std::string& out, const char* facility, int op, int serviceClass,
                         const std::string& password, const std::string& defaultPassword) {
    out.clear();
    const char* code = BarringServiceCode(facility);
    if (!code || op < 0 || op > 2) return false;
    // A '*' or '#' inside a field would start another field or end the string early.
    const std::string& pwd = !password.empty() ? password : defaultPassword;
    // The class is the field after the password, so a class cannot be sent without one, and the
    // default fills in when the caller gave none. "AO" with op 1, password "1234" and class 11
    // gives *33*1234*11#; with neither password nor class it is *33#.
    bool withPwd = !password.empty() || serviceClass > 0;
    if (withPwd && (pwd.empty() || !AllDigits(pwd))) return false;
    std::string s = "AT+ECUSD=1,1,\"";
    s += kBarringOps[op];
    s += code;
    if (withPwd) {
        s += '*';
        s += pwd;
    }
    if (serviceClass > 0) {
        s += '*';
        s += std::to_string(serviceClass);
    }
    s += "#\"\r";
    out = s;
    return true;
}

bool BuildForwardingCommand(std::string& out, int op, const CFSTRUCT& cf) {
    out.clear();
    if (cf.nReason < 0 || cf.nReason > 5 || op < 0 || op > 4) return false;
    std::string s = "AT+ECUSD=1,1,\"";
    s += kForwardOps[op];
    s += kForwardCodes[cf.nReason];
    // The string has room for one number and one time, so both are taken from the slot of class
    // bit 0.
    CString number = cf.GetNumber(1);
    int seconds = cf.GetNoReplyTime(1);
    if (!number.IsEmpty()) {
        std::string n;
        for (int i = 0; i < number.GetLength(); ++i) {
            wchar_t c = number.GetAt(i);
            bool ok = (c >= L'0' && c <= L'9') || (c == L'+' && i == 0);
            if (!ok) return false;
            n += static_cast<char>(c);
        }
        s += '*';
        s += n;
        if (cf.nClass != 0) {
            s += '*';
            s += std::to_string(cf.nClass);
        } else if (seconds > 0) {
            // The empty class field keeps the time in its own place: op 3, reason 2, number 4512
            // and 20 seconds without a class give **61*4512**20#.
            s += '*';
        }
        if (seconds > 0) {
            s += '*';
            s += std::to_string(seconds);
        }
    } else if (cf.nClass != 0) {
        // The two stars enclose an empty number field, so op 2, reason 0 and class 1 give
        // *#21**1#. Without a number the time is left out.
        s += "**";
        s += std::to_string(cf.nClass);
    }
    s += "#\"\r";
    out = s;
    return true;
}

// ---- cell broadcast lists ----

void SplitCommaList(std::vector<CString>& out, const CString& list) {
    // Entries are added to out, which is not cleared. A trailing comma adds no empty entry: "1,2,"
    // gives "1" and "2".
    CString rest = list;
    while (!rest.IsEmpty()) {
        int comma = rest.Find(L',');
        if (comma <= 0) {
            out.push_back(rest);
            return;
        }
        out.push_back(rest.Mid(0, comma));
        rest = rest.Mid(comma + 1, rest.GetLength() - comma - 1);
    }
}

// ---- SIM images ----

int PackRgbEntry(uint8_t* out, uint8_t red, uint8_t green, uint8_t blue) {
    out[0] = red;
    out[1] = green;
    out[2] = blue;
    out[3] = 0;
    return 4;
}

// Each bit becomes a pixel of four bytes, top bit first, so A0 starts with white, black, white,
// black. out needs room for size + 1 bytes, because a zero follows the last pixel. The result is
// false when hex ends or breaks off early, or when size is not a multiple of 4.
bool DecodeBasicImage(const char* hex, void* out, int size) {
    if (!hex || !out || size < 0) return false;
    uint8_t* dst = static_cast<uint8_t*>(out);
    const size_t len = std::strlen(hex);
    int written = 0;
    for (size_t pos = 0; written + 4 <= size; pos += 2) {
        int byte = HexByteAt(hex, len, pos);
        if (byte < 0) break;
        for (int bit = 7; bit >= 0 && written + 4 <= size; --bit) {
            uint32_t pixel = (byte >> bit) & 1 ? 0xFFFFFFu : 0u;
            std::memcpy(dst + written, &pixel, 4);
            written += 4;
        }
    }
    dst[written] = 0;
    return written == size;
}

bool DecodeColourImage(const char* hex, void* out, int size) {
    if (!hex || !out || size < 0) return false;
    uint8_t* dst = static_cast<uint8_t*>(out);
    const size_t len = std::strlen(hex);
    int bits = HexByteAt(hex, len, 0);
    int entries = HexByteAt(hex, len, 2);
    int locHi = HexByteAt(hex, len, 4), locLo = HexByteAt(hex, len, 6);
    dst[0] = 0;
    // Bits per point are 1 to 8; 0 would never consume a bit.
    if (bits < 1 || bits > 8 || entries < 0 || locHi < 0 || locLo < 0) return false;
    // One byte cannot hold 256, so 0 stands for it.
    if (entries == 0) entries = 256;
    int location = locHi * 256 + locLo;
    if (location < 7) return false;
    // location counts from two bytes ahead of this text, hence the 4 digits taken off. The
    // smallest value, 7, gives digit 10, which leaves one byte of point data at digit 8.
    const size_t table = 2 * static_cast<size_t>(location) - 4;
    if (table + 6 * static_cast<size_t>(entries) > len) return false;
    // The whole table is checked beforehand, because the casts below would turn a -1 from
    // HexByteAt into 255.
    for (size_t i = 0; i < 6 * static_cast<size_t>(entries); ++i)
        if (HexNibble(hex[table + i]) < 0) return false;

    uint32_t acc = 0;  // bits are taken from the top of the accumulator
    int have = 0;
    size_t pos = 8;
    int written = 0;
    bool ok = true;
    while (written + 4 <= size) {
        while (32 - have >= 8) {
            int byte = HexByteAt(hex, len, pos);
            if (byte < 0) break;
            // A new byte goes directly below the bits still held, so a point may cross a byte
            // border: with 3 bits per point, the third point takes 2 bits from the first byte and
            // 1 from the second.
            acc |= static_cast<uint32_t>(byte) << (24 - have);
            have += 8;
            pos += 2;
        }
        if (have < bits) break;  // the text has ended
        int index = static_cast<int>(acc >> (32 - bits));
        acc <<= bits;
        have -= bits;
        if (index >= entries) {  // no colour for it
            ok = false;
            break;
        }
        size_t at = table + 6 * static_cast<size_t>(index);
        PackRgbEntry(dst + written, static_cast<uint8_t>(HexByteAt(hex, len, at)),
                     static_cast<uint8_t>(HexByteAt(hex, len, at + 2)),
                     static_cast<uint8_t>(HexByteAt(hex, len, at + 4)));
        written += 4;
    }
    dst[written] = 0;
    return ok && written == size;
}
