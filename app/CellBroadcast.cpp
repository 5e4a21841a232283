/*
 * Decodes cell-broadcast pages from hex to UTF-8. DecodeCellBroadcastPage takes the coding scheme
 * from the fifth octet and hands the content to DecodeCellBroadcastText, which asks CbsSchemeOf
 * for the alphabet and reads the octets as packed septets, bytes or 16-bit units. Compressed text,
 * reserved alphabets and impossible headers give an empty string.
 */
#include "CellBroadcast.h"

#include <cstdint>
#include <string>
#include <vector>

#include "CString.h"
#include "CodePages.h"
#include "TextConv.h"

namespace {

std::vector<uint8_t> HexOctets(std::string_view hex) {
    std::vector<uint8_t> octets;
    octets.reserve(hex.size() / 2);
    // A single digit left at the end is ignored, and a bad digit ends the content, keeping the
    // octets before it.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        octets.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return octets;
}

// Packed septets from the given septet on: each septet starts at the lowest free bit.
std::string UnpackSeptets(const std::vector<uint8_t>& octets, size_t firstSeptet) {
    // Only whole septets count: 82 octets hold 656 bits, which makes 93. A firstSeptet at or past
    // the count gives an empty string.
    const size_t count = octets.size() * 8 / 7;
    std::string septets;
    septets.reserve(count);
    for (size_t s = firstSeptet; s < count; ++s) {
        const size_t bit = s * 7;
        const size_t at = bit / 8;
        const unsigned shift = bit % 8;
        unsigned v = octets[at] >> shift;
        // With a shift of 0 or 1 the septet lies within one octet. Septet 1 starts at bit 7, so it
        // takes one bit from octet 0 and six from octet 1, moved up by 1.
        if (shift > 1 && at + 1 < octets.size()) v |= unsigned(octets[at + 1]) << (8 - shift);
        septets.push_back(static_cast<char>(v & 0x7F));
    }
    return septets;
}

void TrimPadding(std::wstring& text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == 0))
        text.pop_back();
}

std::string ToUtf8(std::wstring text) {
    TrimPadding(text);
    std::wstring shown;
    shown.reserve(text.size());
    // Zeros inside the text are dropped, because the CString is built from a C string and would
    // end at the first one.
    for (wchar_t c : text)
        if (c != 0) shown += c;
    return CStringToUtf8(CString(shown.c_str()));
}

std::wstring FromUtf16(const std::vector<uint8_t>& octets, size_t from) {
    std::wstring text;
    for (size_t i = from; i + 1 < octets.size(); i += 2) {
        uint32_t u = uint32_t(octets[i]) << 8 | octets[i + 1];
        // Joins a surrogate pair, high octet first: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A surrogate without its partner is passed on as it is.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < octets.size()) {
            const uint32_t lo = uint32_t(octets[i + 2]) << 8 | octets[i + 3];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        text += static_cast<wchar_t>(u);
    }
    return text;
}

bool IsUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t more = 0;
        // 0xC0, 0xC1 and bytes above 0xF4 match no lead range and are refused below, as are stray
        // continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
        } else if (c >= 0x80) {
            return false;
        }
        // Ensures the continuation bytes exist before the loop reads them.
        if (more > bytes.size() - i - 1) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

CbsScheme CbsSchemeOf(int dcs) {
    CbsScheme s;
    const int d = dcs & 0xFF;
    const int group = d >> 4;
    if (group == 1) {
        // 0x10: 7-bit text after its language; 0x11: UCS-2 after a 7-bit language.
        if (d == 0x11) s.alphabet = CBS_UCS2;
        s.languagePrefix = d == 0x10 || d == 0x11;
    } else if (group >= 4 && group <= 7) {
        // The bits are cast in place, unshifted, so the enumerators have to equal the masked
        // patterns: 0x48 gives 0x08.
        s.alphabet = static_cast<CbsAlphabet>(d & 0x0C);
        s.compressed = (d & 0x20) != 0;
    } else if (group == 9) {
        s.alphabet = static_cast<CbsAlphabet>(d & 0x0C);
        s.userDataHeader = true;
    } else if (group == 15) {
        s.alphabet = static_cast<CbsAlphabet>(d & 0x04);
    }
    return s;
}

std::string DecodeCellBroadcastText(int dcs, std::string_view contentHex) {
    const CbsScheme scheme = CbsSchemeOf(dcs);
    if (scheme.compressed) return {};
    const std::vector<uint8_t> octets = HexOctets(contentHex);

    // A header's octets (its length octet included) are skipped; 7-bit text starts at the next
    // septet boundary after them.
    size_t headerOctets = 0;
    if (scheme.userDataHeader && !octets.empty()) {
        headerOctets = size_t(octets[0]) + 1;
        // A header said to be longer than the content leaves no text to find.
        if (headerOctets > octets.size()) return {};
    }

    switch (scheme.alphabet) {
        case CBS_GSM7: {
            // Rounds up to a whole septet: 6 header octets are 48 bits, (48 + 6) / 7 = 7, so text
            // starts at bit 49. Without a header the result is 0.
            size_t first = (headerOctets * 8 + 6) / 7;
            if (scheme.languagePrefix) first += 2;
            std::string septets = UnpackSeptets(octets, first);
            // The language is followed by a CR before the text.
            if (scheme.languagePrefix && !septets.empty() && septets[0] == '\r')
                septets.erase(0, 1);
            const CString text = GsmToCString(septets);
            return ToUtf8(std::wstring(text.GetString()));
        }
        case CBS_8BIT: {
            std::string bytes(octets.begin() + static_cast<long>(headerOctets), octets.end());
            // A zero byte ends the text; what follows counts as padding.
            const size_t nul = bytes.find('\0');
            if (nul != std::string::npos) bytes.resize(nul);
            while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n'))
                bytes.pop_back();
            // Tested first, as plain ASCII passes too; other bytes are read as Latin-1, one
            // character each.
            if (IsUtf8(bytes)) return bytes;
            std::wstring latin1;
            for (unsigned char c : bytes) latin1 += static_cast<wchar_t>(c);
            return ToUtf8(latin1);
        }
        case CBS_UCS2: {
            // The language's two septets fill two octets (padded with two zero bits).
            const size_t from = scheme.languagePrefix ? headerOctets + 2 : headerOctets;
            return ToUtf8(FromUtf16(octets, from));
        }
        case CBS_RESERVED:
            return {};
    }
    return {};
}

std::string DecodeCellBroadcastPage(std::string_view pduHex) {
    // Twelve digits are the six octets before the content. The check also keeps the two index
    // reads and substr(12) in range; exactly twelve digits mean empty content.
    if (pduHex.size() < 12) return {};
    const int hi = HexDigitValue(pduHex[8]);
    const int lo = HexDigitValue(pduHex[9]);
    if (hi < 0 || lo < 0) return {};
    return DecodeCellBroadcastText(hi << 4 | lo, pduHex.substr(12));
}
