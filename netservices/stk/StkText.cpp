// Hexadecimal text, the coding schemes and the text forms of SIM Toolkit data objects.
#include <cstring>

#include "CodePages.h"
#include "StkDecoder.h"
#include "TextConv.h"

// Returns the number of bytes, 0 for an empty text, or -1 for a null buffer, an odd number of
// digits, a character that is no hex digit or a result larger than outSize.
int StkHexToBytes(const std::string& hex, unsigned char* out, int outSize) {
    if (!out || hex.size() % 2 != 0) return -1;
    const int n = static_cast<int>(hex.size() / 2);
    if (n > outSize) return -1;
    // All digits are checked before the first byte is written, so a failure leaves the caller's
    // buffer as it was.
    for (int i = 0; i < n; ++i) {
        const int hi = HexDigitValue(hex[2 * i]);
        const int lo = HexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
    }
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(HexDigitValue(hex[2 * i]) << 4 |
                                            HexDigitValue(hex[2 * i + 1]));
    return n;
}

int StkHexToBytes(const CString& hex, unsigned char* out, int outSize) {
    std::string narrow;
    narrow.reserve(static_cast<size_t>(hex.GetLength()));
    for (int i = 0; i < hex.GetLength(); ++i) {
        const wchar_t c = hex.m_ptstr[i];
        // This check has to come before the cast, which keeps only the low byte: U+0141 would
        // otherwise pass as the hex digit 'A'.
        if (c > 0x7F) return -1;
        narrow += static_cast<char>(c);
    }
    return StkHexToBytes(narrow, out, outSize);
}

bool StkHexToBuffer(const CString& hex, StkCmdBuffer* buffer) {
    if (!buffer) return false;
    const int n = StkHexToBytes(hex, buffer->bytes.data(), kStkMaxCommandBytes);
    if (n < 0) {
        // The conversion writes nothing when it fails, so older bytes may still be in the buffer;
        // a length of 0 keeps them from being read as this command.
        buffer->length = 0;
        return false;
    }
    buffer->length = n;
    // The zero goes behind the last byte and is not counted in length. As n may equal
    // kStkMaxCommandBytes, the array needs room for one byte more than that.
    buffer->bytes[static_cast<size_t>(n)] = 0;
    return true;
}

// Returns the number of hex characters, twice the number of bytes. Null data gives an empty text
// and 0.
int StkBytesToHex(const unsigned char* data, CString* out, int n) {
    if (!out) return 0;
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; data && i < n; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    *out = CString(text.c_str());
    return static_cast<int>(text.size());
}

std::string StkBytesToHex(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : data) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

namespace {

// 3GPP TS 23.038 section 4, the coding groups of an SMS data coding scheme.
int SmsAlphabet(unsigned char dcs) {
    // The high half of the dcs selects the group. In groups 0 to 7 bits 2 and 3 name the alphabet,
    // so 0x08 is UCS2, and the unassigned value 3 is read as 7-bit.
    const int group = dcs >> 4;
    if (group <= 0x7) {
        switch ((dcs >> 2) & 3) {
            case 1:
                return STK_ALPHABET_8BIT;
            case 2:
                return STK_ALPHABET_UCS2;
            default:
                return STK_ALPHABET_7BIT;
        }
    }
    if (group == 0xE) return STK_ALPHABET_UCS2;
    // In this group a single bit decides: 0xF0 is 7-bit and 0xF4 is 8-bit.
    if (group == 0xF) return (dcs & 0x04) ? STK_ALPHABET_8BIT : STK_ALPHABET_7BIT;
    return STK_ALPHABET_7BIT;
}

// Section 5, the coding groups of a cell-broadcast (and USSD) data coding scheme.
int CbsAlphabet(unsigned char dcs) {
    const int group = dcs >> 4;
    // Tested before the groups, because group 1 otherwise ends in the 7-bit default below.
    if (dcs == 0x11) return STK_ALPHABET_UCS2_LANG;
    if ((group >= 0x4 && group <= 0x7) || group == 0x9) {
        switch ((dcs >> 2) & 3) {
            case 1:
                return STK_ALPHABET_8BIT;
            case 2:
                return STK_ALPHABET_UCS2;
            default:
                return STK_ALPHABET_7BIT;
        }
    }
    // The same byte can differ from its SMS meaning: 0xE0 is 8-bit here and UCS2 there, and 0x08
    // is 7-bit here and UCS2 there. Callers of StkDcsAlphabet must therefore pass the right
    // cellBroadcast flag.
    if (group == 0xE) return STK_ALPHABET_8BIT;
    if (group == 0xF) return (dcs & 0x04) ? STK_ALPHABET_8BIT : STK_ALPHABET_7BIT;
    return STK_ALPHABET_7BIT;
}

// Reads big-endian units; an odd byte at the end is ignored.
void AppendUcs2(CString& out, const unsigned char* p, int bytes) {
    for (int i = 0; i + 1 < bytes; i += 2) {
        unsigned unit = static_cast<unsigned>(p[i]) << 8 | p[i + 1];
        // A high surrogate is joined with the unit behind it only if that one is a low surrogate:
        // D83D DE00 becomes 0x1F600. One without a partner is passed on as it stands, and the next
        // unit is then read on its own.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes) {
            const unsigned low = static_cast<unsigned>(p[i + 2]) << 8 | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out += static_cast<wchar_t>(unit);
    }
}

// Unpacked default-alphabet text; a SIM that puts bytes of 0x80 and above in it gets them as
// Latin-1 rather than lost.
CString GsmBytesToCString(const std::string& bytes) {
    // A single byte of 0x80 or more switches the whole text to Latin-1, not just that byte.
    for (unsigned char c : bytes) {
        if (c < 0x80) continue;
        CString out;
        for (unsigned char b : bytes) out += static_cast<wchar_t>(b);
        return out;
    }
    return GsmToCString(bytes);
}

}  // namespace

int StkDcsAlphabet(bool cellBroadcast, unsigned char dcs) {
    return cellBroadcast ? CbsAlphabet(dcs) : SmsAlphabet(dcs);
}

std::string StkUnpack7Bit(const unsigned char* packed, int octets, bool ussdPadding) {
    std::string out;
    if (!packed || octets <= 0) return out;
    // Whole septets only: 3 octets hold 3, 7 octets hold 8.
    const int septets = octets * 8 / 7;
    out.reserve(static_cast<size_t>(septets));
    for (int i = 0; i < septets; ++i) {
        const int bit = i * 7, byte = bit / 8, shift = bit % 8;
        int v = packed[byte] >> shift;
        // A septet starting at bit 0 or 1 lies within its octet; from bit 2 on, its upper part is
        // in the next one. The second septet starts at bit 7, so it takes one bit from octet 0 and
        // six from octet 1: E8 34 unpacks to 0x68 and 0x69.
        if (shift > 1 && byte + 1 < octets) v |= packed[byte + 1] << (8 - shift);
        out += static_cast<char>(v & 0x7F);
    }
    // Octets that end on a septet boundary carry one septet of padding when the text is one
    // character short of filling them.
    if (octets % 7 == 0 && !out.empty() && (out.back() == 0 || (ussdPadding && out.back() == '\r')))
        out.pop_back();
    return out;
}

std::vector<uint8_t> StkPack7Bit(const std::string& septets) {
    // Rounded up to whole octets, with the spare bits left zero. Seven characters fill 49 bits and
    // take 7 octets, whose last seven bits look like an eighth septet of zero; StkUnpack7Bit drops
    // that one again.
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = i * 7, byte = bit / 8, shift = bit % 8;
        const unsigned v = static_cast<unsigned char>(septets[i]) & 0x7F;
        out[byte] |= static_cast<uint8_t>(v << shift);
        // The overflow into the next octet exists under the same condition as in StkUnpack7Bit,
        // and the rounded size has room for it.
        if (shift > 1) out[byte + 1] |= static_cast<uint8_t>(v >> (8 - shift));
    }
    return out;
}

void StkDecodeText(int tag, unsigned char dcs, const unsigned char* data, int octets,
                   StkText* out) {
    if (!out) return;
    // The tags 0x0D and 0x17, with or without the top bit, use the SMS coding groups; all others
    // are read with the cell-broadcast ones.
    const bool cb = (tag & 0x7F) != 0x0D && (tag & 0x7F) != 0x17;
    out->dcs = dcs;
    // A negative length or missing data is treated as an empty text, which still counts as
    // present.
    if (octets < 0 || (!data && octets > 0)) octets = 0;
    if (StkDcsAlphabet(cb, dcs) == STK_ALPHABET_7BIT) {
        out->data = StkUnpack7Bit(data, octets);
        // The text is stored unpacked, so the stored dcs must no longer say 7-bit. Setting this
        // bit turns 0x00 into 0x04 for SMS coding; where it does not change the alphabet, as for
        // 0x0F in cell-broadcast coding, 0xF4 is used instead.
        out->dcs = dcs | 0x04;
        if (StkDcsAlphabet(cb, out->dcs) == STK_ALPHABET_7BIT) out->dcs = 0xF4;
        // The length is one more than the number of bytes, so 0 can mean that the object was
        // absent and 1 that it was there but empty.
        out->len = static_cast<int>(out->data.size()) + 1;
        return;
    }
    out->data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(octets));
    out->len = octets + 1;
}

// The first byte selects the form: 0x80 for plain UCS2, 0x81 and 0x82 for single bytes relative to
// a base, and otherwise the default alphabet.
CString StkAlphaToCString(const std::string& bytes) {
    CString out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    int n = static_cast<int>(bytes.size());
    if (n == 0) return out;
    if (p[0] == 0x80) {
        // Unused units at the end of a record are 0xFFFF.
        while (n >= 3 && p[n - 1] == 0xFF && p[n - 2] == 0xFF) n -= 2;
        AppendUcs2(out, p + 1, n - 1);
        return out;
    }
    if (p[0] == 0x81 || p[0] == 0x82) {
        const int head = p[0] == 0x81 ? 3 : 4;
        if (n < head) return out;
        const int count = p[1];
        // Form 0x81 gives the base in one byte as bits 7 to 14, form 0x82 as a full 16-bit value.
        // With 0x81 and 0x08 the base is 0x400, and a character byte 0x90 then means 0x410.
        const unsigned base = p[0] == 0x81 ? static_cast<unsigned>(p[2]) << 7
                                           : static_cast<unsigned>(p[2]) << 8 | p[3];
        std::string septets;
        // Default-alphabet bytes are collected and converted as a run, so that codes which belong
        // together reach GsmToCString together. The run must be emptied before a character from
        // the base is added, or the order would be lost.
        auto flush = [&] {
            if (!septets.empty()) out += GsmToCString(septets);
            septets.clear();
        };
        // Both limits are needed: the announced count may exceed the bytes at hand, and the record
        // may be padded beyond the count.
        for (int i = 0; i < count && head + i < n; ++i) {
            const unsigned char c = p[head + i];
            if (c & 0x80) {
                flush();
                out += static_cast<wchar_t>(base + (c & 0x7F));
            } else {
                septets += static_cast<char>(c);
            }
        }
        flush();
        return out;
    }
    while (n > 0 && p[n - 1] == 0xFF) --n;
    // The 0xFF padding at the end has been taken off, so a record of nothing but 0xFF gives an
    // empty text.
    return GsmBytesToCString(bytes.substr(0, static_cast<size_t>(n)));
}

CString StkTextToCString(const StkText& text) {
    if (text.len == 0) return CString();
    if (StkDcsAlphabet(false, text.dcs) == STK_ALPHABET_UCS2) {
        CString out;
        AppendUcs2(out, reinterpret_cast<const unsigned char*>(text.data.data()),
                   static_cast<int>(text.data.size()));
        return out;
    }
    // StkDecodeText has already unpacked 7-bit text, so one byte is one code here.
    return GsmBytesToCString(text.data);
}

// USSD uses the cell-broadcast coding groups, hence the true below. The 7-bit case relies on the
// data being unpacked already and can share the path of the 8-bit one.
CString StkUssdToCString(const StkUssdText& ussd) {
    if (ussd.len == 0) return CString();
    const auto* p = reinterpret_cast<const unsigned char*>(ussd.data.data());
    const int n = static_cast<int>(ussd.data.size());
    CString out;
    switch (StkDcsAlphabet(true, ussd.dcs)) {
        case STK_ALPHABET_UCS2:
            AppendUcs2(out, p, n);
            return out;
        case STK_ALPHABET_UCS2_LANG:
            // Two packed septets of language, padded to two octets, come first.
            if (n > 2) AppendUcs2(out, p + 2, n - 2);
            return out;
        case STK_ALPHABET_8BIT:
        case STK_ALPHABET_7BIT:
            return GsmBytesToCString(ussd.data);
    }
    return out;
}

// Takes one digit per element. The order of the characters mirrors DigitValue, so the result can
// be encoded again without change; the filler 15 is left out.
std::string StkDigitsToString(const std::vector<uint8_t>& digits) {
    static const char chars[] = "0123456789*#cde";
    std::string out;
    for (uint8_t d : digits)
        if (d < 15) out += chars[d];
    return out;
}
