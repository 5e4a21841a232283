/*
 * Converts text between wide strings, single-byte strings, UTF-8, UTF-16 and four-digit hex units,
 * and formats printf-style text independently of the user's locale. The UTF-8 conversions share
 * one encoder and one strict decoder, while the single-byte ones pair each character with the byte
 * of equal value and so can represent only 0 to 0xFF. Formatting switches the calling thread to
 * the C locale while it works, and wide formats are first rewritten so that %s and %c take wide
 * arguments. Functions that return a raw new buffer leave it to the caller to release with
 * delete[].
 */
#include "TextConv.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

locale_t CLocale() {
    // Created once, on first use, and kept for the life of the process, since any thread may have
    // it installed at any time.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

const char kUpperHex[] = "0123456789ABCDEF";

void AppendHex4(std::string& out, unsigned unit) {
    out += kUpperHex[(unit >> 12) & 0xF];
    out += kUpperHex[(unit >> 8) & 0xF];
    out += kUpperHex[(unit >> 4) & 0xF];
    out += kUpperHex[unit & 0xF];
}

// Encodes without checking: callers must keep cp within 0x10FFFF. For example, 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at p (n bytes available). Answers its length, 0 when malformed.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t n, uint32_t& cp) {
    // Reads the first byte before looking at n, so the caller must have at least one byte left.
    const unsigned char lead = p[0];
    std::size_t length;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as malformed; this test also keeps the
    // loop below within the buffer.
    if (n < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 has the shape of a two-byte sequence but decodes
    // to 0, below 0x80. Surrogates and values past the Unicode range are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

void KeepCNumericLocale() {
    setlocale(LC_NUMERIC, "C");
}

// uselocale changes the calling thread only and returns what was set before. A scope must
// therefore end on the thread that began it, and nested scopes must end in reverse order.
CLocaleScope::CLocaleScope() : m_previous(uselocale(CLocale())) {}
CLocaleScope::~CLocaleScope() {
    uselocale(static_cast<locale_t>(m_previous));
}

std::string CStringToStdString(const CString& text) {
    std::string out;
    // Sized from the stored length, so zeros inside the text are kept. Characters above 0xFF lose
    // their high bits: 0x141 becomes 0x41.
    out.resize(text.m_nDataLength);
    for (uint32_t i = 0; i < text.m_nDataLength; ++i)
        out[i] = static_cast<char>(text.m_ptstr[i] & 0xFF);
    return out;
}

std::string CStringToUcs2Hex(const CString& text) {
    std::string out;
    out.reserve(text.m_nDataLength * 4);
    for (uint32_t i = 0; i < text.m_nDataLength; ++i) {
        const uint32_t ch = static_cast<uint32_t>(text.m_ptstr[i]);
        if (ch > 0xFFFF && ch <= 0x10FFFF) {
            // Splits a character above 0xFFFF into a surrogate pair. For 0x1F600, v is 0xF600; its
            // top ten bits give D83D and its low ten DE00, so eight digits are written.
            const uint32_t v = ch - 0x10000;
            AppendHex4(out, 0xD800 | (v >> 10));
            AppendHex4(out, 0xDC00 | (v & 0x3FF));
        } else {
            // Out-of-range values keep their low 16 bits rather than breaking the grouping.
            AppendHex4(out, ch & 0xFFFF);
        }
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

CString Ucs2HexToCString(const std::string& hex) {
    CString result;
    // Only whole groups of four count: one to three leftover characters are neither checked nor
    // converted, and input shorter than four gives an empty string.
    const std::size_t groups = hex.size() / 4;
    if (groups == 0) return result;
    std::wstring units;
    units.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(hex[g * 4 + i]);
            if (digit < 0) {
                // Not hex after all: the modem sent plain text.
                result = hex.c_str();
                return result;
            }
            value = value << 4 | static_cast<unsigned>(digit);
        }
        // A low surrogate right after a high one is merged into that unit instead of being
        // appended: D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate
        // is kept as its own unit.
        if (value >= 0xDC00 && value <= 0xDFFF && !units.empty() &&
            static_cast<unsigned>(units.back()) >= 0xD800 &&
            static_cast<unsigned>(units.back()) <= 0xDBFF) {
            const unsigned high = static_cast<unsigned>(units.back());
            units.back() =
                static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00));
        } else {
            units.push_back(static_cast<wchar_t>(value));
        }
    }
    // Units may hold 0: keep every one of them, as the modem sent them.
    result.ConcatCopy(static_cast<int>(units.size()), units.data(), 0, nullptr);
    return result;
}

CString Utf8ToCString(const unsigned char* utf8) {
    if (!utf8) return CString();
    return Utf8ToCString(utf8, std::strlen(reinterpret_cast<const char*>(utf8)));
}

CString Utf8ToCString(const unsigned char* utf8, std::size_t length) {
    std::wstring out;
    if (utf8) {
        std::size_t i = 0;
        // Stops at the first zero byte, at length or at a malformed sequence, whichever comes
        // first. What was decoded up to there is returned, so bad input shortens the text without
        // any error.
        while (i < length && utf8[i] != 0) {
            uint32_t cp = 0;
            const std::size_t n = DecodeUtf8(utf8 + i, length - i, cp);
            if (n == 0) break;
            out += static_cast<wchar_t>(cp);
            i += n;
        }
    }
    return CString(out.c_str());
}

std::string Utf16ToUtf8(const uint16_t* units, int count) {
    std::string out;
    if (!units) return out;
    for (int i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        // Both halves must lie within count before they are joined; the extra step of i then skips
        // the low half. Zero units do not end the input, as count alone sets its length.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string CStringToUtf8(const CString& text) {
    std::string out;
    out.reserve(text.m_nDataLength);
    // Walks to the first zero rather than to the stored length, so text after an embedded zero is
    // left out. Values that UTF-8 cannot carry become U+FFFD.
    for (const wchar_t* p = text.m_ptstr; *p; ++p) {
        const uint32_t cp = static_cast<uint32_t>(*p);
        AppendUtf8(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : cp);
    }
    return out;
}

// Treats each wide character as one raw byte and succeeds only if the bytes together form valid
// UTF-8. The characters 0xC3 0xA9 pass and yield those two bytes, whereas 0xE9 alone fails. Plain
// ASCII and empty text pass as well; on failure utf8 is left empty.
bool WideBytesToUtf8(const wchar_t* text, std::string& utf8) {
    utf8.clear();
    if (!text) return false;
    std::string bytes;
    for (const wchar_t* p = text; *p; ++p) {
        if (static_cast<uint32_t>(*p) > 0xFF) return false;
        bytes += static_cast<char>(*p);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const std::size_t n = DecodeUtf8(b + i, bytes.size() - i, cp);
        if (n == 0) return false;
        i += n;
    }
    utf8 = std::move(bytes);
    return true;
}

// Ignores the code page and flags and widens each byte to the character of equal value. The result
// counts characters without the terminator, also when dst is null and only the size is asked for.
// The terminator is written after the dstSize characters, so dst needs room for dstSize + 1.
int MultiByteToWideChar(unsigned int, unsigned int, const char* src, int srcLen, wchar_t* dst,
                        int dstSize) {
    if (!src) {
        if (dst && dstSize >= 0) dst[0] = 0;
        return 0;
    }
    const std::size_t length = srcLen < 0 ? std::strlen(src) : static_cast<std::size_t>(srcLen);
    if (!dst) return static_cast<int>(length);
    if (dstSize < 0) dstSize = 0;
    const std::size_t count = length < static_cast<std::size_t>(dstSize) ? length : dstSize;
    for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    dst[count] = 0;
    return static_cast<int>(count);
}

int WideCharToMultiByte(unsigned int, unsigned int, const wchar_t* src, int srcLen, char* dst,
                        int dstSize, const char*, bool* usedDefault) {
    if (usedDefault) *usedDefault = false;
    if (!src) {
        if (dst && dstSize >= 0) dst[0] = 0;
        return 0;
    }
    const std::size_t length = srcLen < 0 ? std::wcslen(src) : static_cast<std::size_t>(srcLen);
    // The whole source is checked before anything is converted, so one character above 0xFF fails
    // the call even if it lies beyond what dst could take. Failure returns 0, as empty text does;
    // usedDefault tells them apart.
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<uint32_t>(src[i]) > 0xFF) {
            if (usedDefault) *usedDefault = true;
            if (dst && dstSize >= 0) dst[0] = 0;
            return 0;
        }
    }
    if (!dst) return static_cast<int>(length);
    if (dstSize < 0) dstSize = 0;
    const std::size_t count = length < static_cast<std::size_t>(dstSize) ? length : dstSize;
    for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<char>(src[i]);
    dst[count] = 0;
    return static_cast<int>(count);
}

char* WideToMultiByteAlloc(const wchar_t* text) {
    if (!text) return nullptr;
    const int length = WideCharToMultiByte(0, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // Zero means either empty text or a character above 0xFF; only the second returns null. Empty
    // text still yields an allocated empty string.
    if (length == 0 && *text) return nullptr;
    char* out = new char[length + 1];
    WideCharToMultiByte(0, 0, text, -1, out, length, nullptr, nullptr);
    return out;
}

wchar_t* MultiByteToWideAlloc(const char* text) {
    if (!text) return nullptr;
    const int length = MultiByteToWideChar(0, 0, text, -1, nullptr, 0);
    wchar_t* out = new wchar_t[length + 1];
    // Passing length, not length + 1, is right here: the terminator goes to out[length], the extra
    // element allocated above.
    MultiByteToWideChar(0, 0, text, -1, out, length);
    return out;
}

// In a standard wide format %s and %c take narrow arguments, while callers pass wide ones, so they
// become %S and %C. Flags, width and precision are skipped first: "%-10s" turns into "%-10S". A
// size prefix stops the scan, so "%ls" and "%hs" stay as they are.
std::wstring FixWideFormatString(const wchar_t* format) {
    std::wstring out;
    if (!format) return out;
    out = format;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != L'%') continue;
        std::size_t j = i + 1;
        if (j < out.size() && out[j] == L'%') {
            i = j;  // a literal percent sign
            continue;
        }
        while (j < out.size() && std::wcschr(L"-+ #0123456789.*'", out[j]) && out[j] != 0) ++j;
        if (j < out.size()) {
            if (out[j] == L's')
                out[j] = L'S';
            else if (out[j] == L'c')
                out[j] = L'C';
        }
        i = j;
    }
    return out;
}

wchar_t* FixWideFormat(const wchar_t* format) {
    // A null format gives an allocated empty string, not null.
    const std::wstring fixed = FixWideFormatString(format);
    wchar_t* out = new wchar_t[fixed.size() + 1];
    std::wmemcpy(out, fixed.c_str(), fixed.size() + 1);
    return out;
}

bool FormatWideV(std::wstring& out, const wchar_t* format, va_list args, bool fixFormat) {
    out.clear();
    if (!format) return true;
    const std::wstring fixed = fixFormat ? FixWideFormatString(format) : std::wstring(format);
    CLocaleScope locale;
    // Short texts, the common case, fit at once.
    wchar_t small[256];
    // A va_list can be walked only once, so each formatting attempt works on its own copy and args
    // stays fresh for the second.
    va_list copy;
    va_copy(copy, args);
    // Unlike vsnprintf, vswprintf does not report the length needed; it just returns a negative
    // value when the text does not fit.
    const int n = std::vswprintf(small, 256, fixed.c_str(), copy);
    va_end(copy);
    if (n >= 0) {
        out.assign(small, n);
        return true;
    }
    // Too long for the small buffer (or not formattable): format in full through a memory stream.
    wchar_t* buffer = nullptr;
    std::size_t size = 0;
    FILE* stream = open_wmemstream(&buffer, &size);
    if (!stream) return false;
    va_copy(copy, args);
    const int written = std::vfwprintf(stream, fixed.c_str(), copy);
    va_end(copy);
    // buffer and size are final only once the stream is closed, so this must precede the assign.
    // The buffer comes from malloc, hence free.
    std::fclose(stream);
    if (written >= 0 && buffer) out.assign(buffer, size);
    std::free(buffer);
    return written >= 0;
}

bool FormatNarrowV(std::string& out, const char* format, va_list args) {
    out.clear();
    if (!format) return true;
    CLocaleScope locale;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return false;
    // n leaves out the terminator, so 511 characters still fit and 512 need the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, n);
        return true;
    }
    // One extra element takes the terminator that vsnprintf writes; the last resize drops it
    // again.
    out.resize(static_cast<std::size_t>(n) + 1);
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    out.resize(n);
    return true;
}

std::string FormatNarrow(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    // The result is not checked: if formatting fails, out is empty.
    FormatNarrowV(out, format, args);
    va_end(args);
    return out;
}

int WideSprintf(wchar_t* buffer, const wchar_t* format, ...) {
    const std::wstring fixed = FixWideFormatString(format);
    CLocaleScope locale;
    va_list args;
    va_start(args, format);
    // The caller's buffer must hold 512 wide characters, terminator included. Longer text makes
    // the result negative.
    const int n = std::vswprintf(buffer, 512, fixed.c_str(), args);
    va_end(args);
    return n;
}

int _stricmp(const char* a, const char* b) {
    // Folds ASCII letters only, whatever the locale; other bytes compare as unsigned values. "ABC"
    // against "abd" gives 99 - 100 = -1.
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (;; ++a, ++b) {
        const int ca = fold(static_cast<unsigned char>(*a));
        const int cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Changes the text in place and returns the same pointer, null included. Only a to z are touched,
// so accented letters keep their case.
wchar_t* _wcsupr(wchar_t* text) {
    if (text)
        for (wchar_t* p = text; *p; ++p)
            if (*p >= L'a' && *p <= L'z') *p -= 32;
    return text;
}

wchar_t* _wcslwr(wchar_t* text) {
    if (text)
        for (wchar_t* p = text; *p; ++p)
            if (*p >= L'A' && *p <= L'Z') *p += 32;
    // Returned so that calls can be chained; no new string is made.
    return text;
}
