/*
 * Decodes USSD text into m_strText. SetText asks UssdAlphabet for the alphabet of the coding
 * scheme, consults the given character set only for the default alphabet, and finally normalises
 * line ends. The character set is a process-wide setting, Ira until SetUssdTeCharset changes it.
 */
#include "UrcValue.h"

#include <atomic>

#include "CodePages.h"
#include "TextConv.h"

namespace {
std::atomic<int> g_teCharset{static_cast<int>(TeCharset::Ira)};

// Two hex digits per byte; false when the text is not such hex.
bool HexOctetsToCString(const std::string& hex, CString& out) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    // Collected apart from out, so a bad digit halfway leaves the caller's string untouched.
    CString text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        const int byte = hi * 16 + lo;
        if (byte == 0) continue;  // a terminator or padding, never a character
        text += static_cast<wchar_t>(byte);
    }
    out = text;
    return true;
}
}  // namespace

void SetUssdTeCharset(TeCharset cs) {
    g_teCharset.store(static_cast<int>(cs), std::memory_order_release);
}

TeCharset GetUssdTeCharset() {
    return static_cast<TeCharset>(g_teCharset.load(std::memory_order_acquire));
}

int UssdAlphabet(int dcs) {
    if (dcs < 0 || dcs > 0xFF) return 0;  // no scheme given: the default alphabet
    const int group = dcs >> 4;
    switch (group) {
        case 0x1:
            return (dcs & 0x0F) == 1 ? 2 : 0;  // 0x11: UCS-2 preceded by a language
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:
        case 0x9: {
            // Bits 2 and 3 name the alphabet: 0x48 gives 2, UCS-2. The value 3 falls back to the
            // default.
            const int a = (dcs >> 2) & 3;
            return a == 3 ? 0 : a;
        }
        case 0xF:
            return (dcs & 0x04) ? 1 : 0;
        default:
            return 0;  // language groups and reserved values: the default alphabet
    }
}

void CUssdCode::SetText(const std::string& text, int dcs, TeCharset charset) {
    CString out;
    switch (UssdAlphabet(dcs)) {
        case 2:
            out = Ucs2HexToCString(text);
            break;
        case 1:
            // Text that is not pairs of hex digits is taken as plain characters.
            if (!HexOctetsToCString(text, out)) out = CString(text.c_str());
            break;
        default:
            switch (charset) {
                case TeCharset::Ucs2:
                    out = Ucs2HexToCString(text);
                    break;
                case TeCharset::Gsm:
                    out = GsmToCString(text);
                    break;
                case TeCharset::Ira:
                    out = CString(text.c_str());
                    break;
            }
            break;
    }
    for (int i = 1; i < out.GetLength(); ++i) {
        if (out.GetAt(i) == L'\n' && out.GetAt(i - 1) != L'\r') {
            out.Insert(i, L'\r');
            // Steps past the line feed that the insertion moved up: "a\n\nb" becomes "a\r\n\r\nb".
            ++i;
        }
    }
    m_strText = out;
}
