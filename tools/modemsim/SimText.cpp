/*
 * Stateless conversions between the forms in which a simulated modem meets text and data, driven
 * by constant tables. UTF-16 is the middle form: UTF-8 is decoded into it, and from there text
 * goes out either as four hex digits per code unit or as 7-bit septets, which are then packed into
 * octets; each path has its reverse. Strict decoders answer nullopt for the whole input at the
 * first bad element, while the UTF-8 and septet readers substitute a character and carry on.
 * Separately, a command's argument text is cut into parameters that remember whether they were
 * quoted, since that decides if they may be read as numbers.
 */
#include "SimText.h"

#include <cctype>
#include <cstdlib>

namespace modemsim {

namespace {
const char* kUpperHex = "0123456789ABCDEF";
const char* kLowerHex = "0123456789abcdef";

// Answers -1 for anything but a hex digit, so callers test the sign before combining two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// TS 23.038 default alphabet, septet -> UCS-2.
const char16_t kGsm[128] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',      u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\u00A0', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

struct Ext {
    uint8_t septet;
    char16_t ch;
};
// Characters reached by the escape septet 0x1B followed by the septet given here; each therefore
// costs two septets.
const Ext kGsmExt[] = {{0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
                       {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'\u20AC'}};
}  // namespace

std::string toHex(const std::vector<uint8_t>& bytes, bool lower) {
    const char* d = lower ? kLowerHex : kUpperHex;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

// The copy into uint8_t matters: a plain char may be signed, and a byte such as 0xE9 would then
// give a negative index into the digit table.
std::string toHex(std::string_view bytes, bool lower) {
    return toHex(std::vector<uint8_t>(bytes.begin(), bytes.end()), lower);
}

// Two digits make one byte, so "4a" gives 4 * 16 + 10 = 74. An empty string is valid and gives an
// empty vector, not nullopt.
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int a = hexValue(hex[i]), b = hexValue(hex[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out.push_back(uint8_t(a * 16 + b));
    }
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs only; CR and LF stay. A blank string ends with a equal to b and gives an
// empty result.
std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string(s.substr(a, b - a));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // Guards the indexing of s below. An empty prefix matches everything.
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp;
        int n;
        // The top bits of the lead byte give the sequence length n and the first bits of the code
        // point; each further byte adds six.
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            n = 4;
        } else {
            // A byte that can't start a sequence, such as a stray continuation byte, costs one '?'
            // and decoding resumes at the next byte.
            out += u'?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input becomes a single '?' and ends the text, which
        // also keeps the loop below from reading past the end.
        if (i + n > s.size()) {
            out += u'?';
            break;
        }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate is joined only with a low one directly after it; the size test comes
        // first so that s[i + 1] exists.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Three-byte form, for example U+20AC becomes E2 82 AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Works on code units, not characters: a surrogate pair comes out as eight digits, U+1F600 as
// D83DDE00.
std::string ucs2Hex(std::u16string_view s, bool lower) {
    const char* d = lower ? kLowerHex : kUpperHex;
    std::string out;
    for (char16_t c : s) {
        out += d[(c >> 12) & 15];
        out += d[(c >> 8) & 15];
        out += d[(c >> 4) & 15];
        out += d[c & 15];
    }
    return out;
}

std::optional<std::u16string> fromUcs2Hex(std::string_view hex) {
    // Four digits per unit guarantee an even number of bytes, which the pairwise, high byte first,
    // read below relies on.
    if (hex.size() % 4) return std::nullopt;
    auto bytes = fromHex(hex);
    if (!bytes) return std::nullopt;
    std::u16string out;
    for (size_t i = 0; i < bytes->size(); i += 2)
        out += char16_t(((*bytes)[i] << 8) | (*bytes)[i + 1]);
    return out;
}

// Looks at one septet alone, so escape pairs are not resolved here; fromGsmSeptets does that. The
// mask keeps the index inside the 128 entries.
char16_t gsmToUnicode(uint8_t septet) {
    return kGsm[septet & 0x7F];
}

// Searches the main table first, then the extension table. The result can be longer than the
// input: the euro sign becomes 1B 65. One character found in neither table fails the whole text.
std::optional<std::vector<uint8_t>> toGsmSeptets(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        bool found = false;
        // Slot 0x1B is the escape code; its table entry is a no-break space, which must not be
        // sent as a lone escape, so that character has no septet form.
        for (int i = 0; i < 128; ++i)
            if (kGsm[i] == c && i != 0x1B) {
                out.push_back(uint8_t(i));
                found = true;
                break;
            }
        if (found) continue;
        for (const Ext& e : kGsmExt)
            if (e.ch == c) {
                out.push_back(0x1B);
                out.push_back(e.septet);
                found = true;
                break;
            }
        if (!found) return std::nullopt;
    }
    return out;
}

std::u16string fromGsmSeptets(const std::vector<uint8_t>& septets) {
    std::u16string out;
    for (size_t i = 0; i < septets.size(); ++i) {
        uint8_t s = septets[i] & 0x7F;
        // An escape consumes the following septet too, and an unknown pair reads as a space. An
        // escape in last place has no partner and falls through to its own table entry.
        if (s == 0x1B && i + 1 < septets.size()) {
            uint8_t n = septets[++i] & 0x7F;
            char16_t c = u' ';
            for (const Ext& e : kGsmExt)
                if (e.septet == n) c = e.ch;
            out += c;
            continue;
        }
        out += kGsm[s];
    }
    return out;
}

// Low bits first: septets 68 69 become 0x34E8 in acc, giving octets E8 34. Fewer than eight bits
// are left between rounds, and a last partial octet is padded with zero bits.
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets, int fillBits) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = fillBits;
    for (uint8_t s : septets) {
        acc |= uint32_t(s & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            out.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(uint8_t(acc & 0xFF));
    return out;
}

// The count has to come from the caller: seven septets fill 49 bits of seven octets, and the seven
// spare bits would otherwise read as an extra '@'. Short input gives fewer septets than asked for.
std::vector<uint8_t> unpackSeptets(const std::vector<uint8_t>& octets, size_t count, int fillBits) {
    std::vector<uint8_t> out;
    size_t bit = size_t(fillBits);
    for (size_t i = 0; i < count; ++i, bit += 7) {
        size_t byte = bit / 8, off = bit % 8;
        if (byte >= octets.size()) break;
        uint32_t v = octets[byte];
        // A septet may straddle two octets, so a 16-bit window is loaded before shifting by off,
        // which is at most 7.
        if (byte + 1 < octets.size()) v |= uint32_t(octets[byte + 1]) << 8;
        out.push_back(uint8_t((v >> off) & 0x7F));
    }
    return out;
}

int Param::toInt(int def) const {
    if (!isInt()) return def;
    return std::atoi(text.c_str());
}

// Quoted digits don't count as a number, nor does a sign standing alone.
bool Param::isInt() const {
    if (!present || quoted || text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// For 1,"a,b",,c this gives four parameters: the comma in quotes is kept and the third is not
// present. Blank text gives no parameters, while a trailing comma adds an empty last one.
std::optional<std::vector<Param>> splitParams(std::string_view text) {
    std::vector<Param> out;
    if (trim(text).empty()) return out;
    size_t i = 0;
    while (true) {
        Param p;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '"') {
            // Quoted parameters are present even when empty, which tells "" apart from nothing
            // between two commas.
            p.present = p.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Decoding happens before the quote test can see the result, so \22 puts a quote
                // into the text without closing it. A backslash without two hex digits after it is
                // kept as it stands.
                if (c == '\\' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                    hexValue(text[i + 2]) >= 0) {
                    p.text += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                    i += 3;
                    continue;
                }
                p.text += c;
                ++i;
            }
            if (!closed) return std::nullopt;
            while (i < text.size() && text[i] == ' ') ++i;
        } else {
            size_t start = i;
            while (i < text.size() && text[i] != ',') ++i;
            p.text = trim(text.substr(start, i - start));
            p.present = !p.text.empty();
        }
        out.push_back(p);
        if (i >= text.size()) break;
        // Only a comma may follow a parameter; other text after a closing quote rejects the whole
        // list.
        if (text[i] != ',') return std::nullopt;
        ++i;
    }
    return out;
}

}  // namespace modemsim
