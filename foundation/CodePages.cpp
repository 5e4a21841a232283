/*
 * Converts text between the GSM 7-bit alphabet, Latin-1, GB2312, wide strings and a one-byte "part
 * text", which is Latin-1 with the euro sign and the Greek capitals placed among the C1 codes. The
 * GSM lookup tables are derived from two source tables, the default alphabet and the extension
 * table, so a change there reaches both directions. Decoding runs through DecodeGsm, which hands
 * Unicode characters to a callback that picks the output form; encoding looks each character up
 * and puts an escape before extension codes. The GB2312 functions find the row by one byte, then
 * search that row for the other.
 */
#include "CodePages.h"

namespace {

// The default alphabet, septet value to Unicode.
constexpr std::array<uint16_t, 128> kGsmUnicode = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 0x00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // 0x08
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 0x10
    0x03A3, 0x0398, 0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // 0x58
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // 0x78
};

// The extension table as received: code after the escape, Unicode.
struct ExtEntry {
    unsigned char code;
    uint16_t unicode;
};
constexpr ExtEntry kGsmExtReceived[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// As a septet this is the section sign, 0xA7; the underscore itself is septet 0x11. The decoding
// direction uses the character '_' for what it cannot show.
constexpr unsigned char kGsmFallback = 0x5F;

// The Greek capitals lie above 0xFF and have no Latin-1 form, so they become '_', as does the
// escape, which is no character by itself.
constexpr std::array<unsigned char, 128> MakeGsmToLatin1() {
    std::array<unsigned char, 128> t{};
    for (int i = 0; i < 128; ++i)
        t[i] = (kGsmUnicode[i] > 0xFF || i == kGsmEscape) ? '_' : kGsmUnicode[i];
    return t;
}

// The order of the steps matters: the fall-back fills every slot first, and the later steps
// overwrite the slots that have something better.
constexpr std::array<unsigned char, 256> MakeLatin1ToGsm() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = kGsmFallback;
    for (int i = 0; i < 128; ++i)
        if (kGsmUnicode[i] <= 0xFF && i != kGsmEscape)
            t[kGsmUnicode[i]] = static_cast<unsigned char>(i);
    // Accented letters the alphabet lacks go as their base letter.
    struct Base {
        const char* letters;
        // A septet value, not a Latin-1 code. The plain letters can be written as characters
        // because they have the same value in both alphabets; the small c with cedilla goes to
        // 0x09, the capital one.
        unsigned char base;
    } const bases[] = {
        {"\xC0\xC1\xC2\xC3", 'A'},
        {"\xC8\xCA\xCB", 'E'},
        {"\xCC\xCD\xCE\xCF", 'I'},
        {"\xD2\xD3\xD4\xD5", 'O'},
        {"\xD9\xDA\xDB", 'U'},
        {"\xDD", 'Y'},
        {"\xE1\xE2\xE3", 'a'},
        {"\xEA\xEB", 'e'},
        {"\xED\xEE\xEF", 'i'},
        {"\xF3\xF4\xF5", 'o'},
        {"\xFA\xFB", 'u'},
        {"\xFD\xFF", 'y'},
        {"\xE7", 0x09},
    };
    for (const Base& b : bases)
        for (const char* p = b.letters; *p; ++p) t[static_cast<unsigned char>(*p)] = b.base;
    // Part text holds the Greek capitals at their septet value plus 0x80.
    for (int i = 0x10; i <= 0x1A; ++i)
        if (kGsmUnicode[i] > 0xFF) t[0x80 | i] = static_cast<unsigned char>(i);
    return t;
}

constexpr bool IsLatin1Ext(unsigned char code) {
    // The euro sign is the one extension character Latin-1 lacks.
    return code != 0x65;
}

// The size 9 is the ten received entries less the euro sign. Another Latin-1 entry needs a larger
// size here and in GsmExtTable.
constexpr std::array<GsmExtPair, 9> MakeExtTable() {
    std::array<GsmExtPair, 9> t{};
    int n = 0;
    for (const ExtEntry& e : kGsmExtReceived)
        if (IsLatin1Ext(e.code)) t[n++] = {static_cast<unsigned char>(e.unicode), e.code};
    return t;
}

constexpr std::array<unsigned char, 256> MakeLatin1Ext() {
    std::array<unsigned char, 256> t{};
    // 0 marks a character without an extension code, which works because no extension code is 0.
    for (auto& v : t) v = 0;
    for (const GsmExtPair& p : MakeExtTable()) t[p.latin1] = p.code;
    // The euro has no Latin-1 code, so it is entered under its part text byte. This lets
    // EncodeLatin1Char handle part text as well.
    t[kPartEuro] = 0x65;
    return t;
}

constexpr std::array<uint16_t, 128> MakeExtUnicode() {
    std::array<uint16_t, 128> t{};
    for (const ExtEntry& e : kGsmExtReceived) t[e.code] = e.unicode;
    return t;
}

constexpr std::array<unsigned char, 256> kLatin1Ext = MakeLatin1Ext();
constexpr std::array<uint16_t, 128> kExtUnicode = MakeExtUnicode();

// Decodes septets into Unicode characters, each passed to emit.
template <typename Emit>
void DecodeGsm(const std::string& septets, Emit emit) {
    const std::size_t n = septets.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed; they are
        // no septets and come out as '_'.
        const unsigned char v = static_cast<unsigned char>(septets[i]);
        if (v >= 0x80) {
            emit(uint32_t('_'));
        } else if (v != kGsmEscape) {
            emit(uint32_t(kGsmUnicode[v]));
        } else if (i + 1 >= n) {
            emit(uint32_t(' '));
        } else {
            // The test above ensures that this second septet exists. After the escape, 0x65 gives
            // the euro sign, while 0x41 has no entry in the extension table and falls back to the
            // default alphabet's 'A'.
            const unsigned char code = static_cast<unsigned char>(septets[++i]);
            if (code >= 0x80)
                emit(uint32_t('_'));
            else if (code == kGsmEscape)
                emit(uint32_t(' '));  // reserved for a further table: shown as a space
            else if (kExtUnicode[code])
                emit(uint32_t(kExtUnicode[code]));
            else
                emit(uint32_t(kGsmUnicode[code]));
        }
    }
}

// Part text reuses codes in this range, so a real C1 control character must be kept away from
// tables that also serve part text.
constexpr bool IsC1(uint32_t cp) {
    return cp >= 0x80 && cp <= 0x9F;
}

// The septet of a Greek capital, 0 for any other character.
unsigned char GreekSeptet(uint32_t cp) {
    // The range also contains the underscore at 0x11, which the test against 0xFF leaves out. The
    // result 0 is free to mean "none", since the search starts at 0x10.
    for (int i = 0x10; i <= 0x1A; ++i)
        if (kGsmUnicode[i] == cp && cp > 0xFF) return static_cast<unsigned char>(i);
    return 0;
}

// The extension table is asked first, because Latin1ToGsmTable holds only the fall-back for such
// characters. '[' becomes the escape and 0x3C, 'A' the single septet 0x41.
void EncodeLatin1Char(std::string& out, unsigned char ch) {
    if (kLatin1Ext[ch]) {
        out += static_cast<char>(kGsmEscape);
        out += static_cast<char>(kLatin1Ext[ch]);
    } else {
        out += static_cast<char>(Latin1ToGsmTable[ch]);
    }
}

}  // namespace

const std::array<unsigned char, 128> GsmToLatin1Table = MakeGsmToLatin1();
const std::array<unsigned char, 256> Latin1ToGsmTable = MakeLatin1ToGsm();
const std::array<uint16_t, 128> GsmToUnicodeTable = kGsmUnicode;
const std::array<GsmExtPair, 9> GsmExtTable = MakeExtTable();

std::string GsmToLatin1(const std::string& septets) {
    std::string out;
    out.reserve(septets.size());
    // The euro sign and the Greek capitals are lost here; GsmToPartText keeps them.
    DecodeGsm(septets, [&out](uint32_t cp) { out += static_cast<char>(cp <= 0xFF ? cp : '_'); });
    return out;
}

std::string Latin1ToGsm(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
    // Part text may be passed too: byte 0x90 gives septet 0x10, the Greek delta, and the euro byte
    // gives its two septets.
    for (char ch : latin1) EncodeLatin1Char(out, static_cast<unsigned char>(ch));
    return out;
}

CString GsmToCString(const std::string& septets) {
    std::wstring out;
    out.reserve(septets.size());
    DecodeGsm(septets, [&out](uint32_t cp) { out += static_cast<wchar_t>(cp); });
    // No septet decodes to the character 0 (septet 0 is '@'), so building from a terminated text
    // cuts nothing off.
    return CString(out.c_str());
}

std::string CStringToGsm(const CString& text) {
    std::string out;
    out.reserve(text.m_nDataLength);
    for (const wchar_t* p = text.m_ptstr; *p; ++p) {
        const uint32_t cp = static_cast<uint32_t>(*p);
        // Without the C1 test, U+0090 would be looked up as part text and sent as a Greek delta.
        if (cp <= 0xFF && !IsC1(cp)) {
            EncodeLatin1Char(out, static_cast<unsigned char>(cp));
            continue;
        }
        unsigned char septet = kGsmFallback;
        if (cp == 0x20AC) {
            out += static_cast<char>(kGsmEscape);
            septet = 0x65;
        } else if (const unsigned char g = GreekSeptet(cp)) {
            septet = g;
        }
        // One septet for a Greek capital or the fall-back; for the euro sign it is the second one,
        // its escape having been added above.
        out += static_cast<char>(septet);
    }
    return out;
}

std::string GsmToPartText(const std::string& septets) {
    std::string out;
    out.reserve(septets.size());
    DecodeGsm(septets, [&out](uint32_t cp) {
        const int c = UnicodeToPartChar(cp);
        out += static_cast<char>(c < 0 ? '_' : c);
    });
    return out;
}

uint32_t PartCharToUnicode(unsigned char c) {
    if (c == kPartEuro) return 0x20AC;
    // 0x90 gives septet 0x10 and so U+0394. 0x91 would give the underscore at 0x11, which is not
    // above 0xFF, so that byte is returned as it is.
    if (c >= 0x90 && c <= 0x9A && kGsmUnicode[c & 0x7F] > 0xFF) return kGsmUnicode[c & 0x7F];
    return c;
}

int UnicodeToPartChar(uint32_t cp) {
    // C1 controls are refused because their codes carry other characters in part text.
    if (cp <= 0xFF) return IsC1(cp) ? -1 : static_cast<int>(cp);
    if (cp == 0x20AC) return kPartEuro;
    if (const unsigned char g = GreekSeptet(cp)) return 0x80 | g;
    return -1;
}

CString PartTextToCString(const std::string& part) {
    std::wstring out;
    out.reserve(part.size());
    for (char c : part) out += static_cast<wchar_t>(PartCharToUnicode(static_cast<unsigned char>(c)));
    return CString(out.c_str());
}

bool CStringToPartText(const CString& text, std::string& part) {
    part.clear();
    for (const wchar_t* p = text.m_ptstr; p && *p; ++p) {
        const int c = UnicodeToPartChar(static_cast<uint32_t>(*p));
        if (c < 0 || GsmSeptetCount(static_cast<uint32_t>(*p)) == 0) return false;
        part += static_cast<char>(c);
    }
    return true;
}

// Answers how many septets the character takes when sent, 0 when it cannot be: 2 for '{', 1 for
// 'A', 0 for the grave accent 0x60. The euro and Greek tests come before the limit of 0xFF, which
// would reject them.
int GsmSeptetCount(uint32_t cp) {
    if (cp == 0x20AC) return 2;
    if (GreekSeptet(cp)) return 1;
    if (cp > 0xFF || IsC1(cp)) return 0;
    if (kLatin1Ext[cp]) return 2;
    // 0x5F is also the fall-back; only the section sign itself goes as that septet.
    return Latin1ToGsmTable[cp] != kGsmFallback || cp == 0xA7 ? 1 : 0;
}

int Latin1ToGsmExt(int latin1) {
    // The range is tested first because latin1 is the index. The part text byte of the euro sign
    // is accepted and gives 0x65.
    if (latin1 < 0 || latin1 > 0xFF || !kLatin1Ext[latin1]) return kGsmNoCharacter;
    return kLatin1Ext[latin1];
}

int GsmExtToLatin1(int code) {
    // The last test turns away the euro sign, so 0x65 has no answer in this direction.
    if (code < 0 || code > 0x7F || !kExtUnicode[code] || kExtUnicode[code] > 0xFF)
        return kGsmNoCharacter;
    return kExtUnicode[code];
}

int Latin1CharToGsm(int latin1) {
    if (latin1 < 0 || latin1 > 0xFF) return kGsmNoCharacter;
    // An extension character such as '[' gives the fall-back 0x5F here; Latin1ToGsmExt has to be
    // asked to tell it apart.
    return Latin1ToGsmTable[latin1];
}

int GsmCharToLatin1(int septet) {
    if (septet < 0 || septet > 0x7F) return kGsmNoCharacter;
    return GsmToLatin1Table[septet];
}

// Binary search with both bounds inclusive, as the row tables store them. The bytes must ascend
// between first and last, though not across rows; a range with last below first answers -1.
int FindByteInRange(const unsigned char* sorted, unsigned char value, int first, int last) {
    if (!sorted || first < 0) return -1;
    while (first <= last) {
        const int mid = first + (last - first) / 2;
        if (sorted[mid] == value) return mid;
        if (sorted[mid] < value)
            first = mid + 1;
        else
            last = mid - 1;
    }
    return -1;
}

// Writes low byte first and ends with a two-byte 0. The return value counts that terminator,
// outBytes does not: "A" gives 4 and 2. A buffer too small for even the terminator gets nothing
// and answers 0.
int Gb2312ToUcs2(unsigned char* dst, int dstSize, const char* gb2312, int* outBytes) {
    if (outBytes) *outBytes = 0;
    if (!dst || dstSize < 2) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(gb2312 ? gb2312 : "");
    int written = 0;
    // Each round needs 2 bytes for the unit and 2 for the terminator, so a full buffer cuts the
    // text between characters.
    while (*p && written + 4 <= dstSize) {
        unsigned unit;
        if (*p < 0x80) {
            unit = *p++;
        } else {
            const unsigned char lead = p[0];
            const unsigned char trail = p[1];
            if (trail == 0) break;  // a lead byte without its trail byte ends the text
            p += 2;
            // Stays in place when the lead byte has no row or the row lacks the trail byte, so an
            // unmapped pair still yields one unit.
            unit = 0xFFFF;
            const int first = Gb2312RowTable[lead][0];
            if (first >= 0) {
                const int at =
                    FindByteInRange(Gb2312TrailBytes, trail, first, Gb2312RowTable[lead][1]);
                if (at >= 0) unit = Gb2312ToUcs2Table[at];
            }
        }
        dst[written++] = static_cast<unsigned char>(unit & 0xFF);
        dst[written++] = static_cast<unsigned char>(unit >> 8);
    }
    dst[written] = 0;
    dst[written + 1] = 0;
    if (outBytes) *outBytes = written;
    return written + 2;
}

int Ucs2ToGb2312(char* dst, int dstSize, const unsigned char* ucs2le, int* outBytes) {
    if (outBytes) *outBytes = 0;
    if (!dst || dstSize < 1) return 0;
    int written = 0;
    // There is no length argument: the input must end with a two-byte 0. A null input skips the
    // loop and yields the empty text.
    for (const unsigned char* p = ucs2le; p; p += 2) {
        const unsigned unit = p[0] | unsigned(p[1]) << 8;
        if (unit == 0) break;
        if (unit < 0x80) {
            if (written + 2 > dstSize) break;
            dst[written++] = static_cast<char>(unit);
            continue;
        }
        // Two bytes and the terminator must fit, so a two-byte character is not split at the end
        // of the buffer.
        if (written + 3 > dstSize) break;
        unsigned code = 0xFFFF;
        const int first = Ucs2RowTable[unit >> 8][0];
        if (first >= 0) {
            const int at = FindByteInRange(Ucs2LowBytes, static_cast<unsigned char>(unit & 0xFF),
                                           first, Ucs2RowTable[unit >> 8][1]);
            if (at >= 0) code = Ucs2ToGb2312Table[at];
        }
        // The lead byte goes first here, the reverse of the low-byte-first input. An unmapped unit
        // comes out as two 0xFF bytes.
        dst[written++] = static_cast<char>(code >> 8);
        dst[written++] = static_cast<char>(code & 0xFF);
    }
    dst[written] = 0;
    if (outBytes) *outBytes = written;
    return written + 1;
}

CString Gb2312ToCString(const std::string& gb2312) {
    // Each input byte makes at most one unit of 2 bytes, and the terminator takes 2 more, so
    // nothing is cut for lack of room.
    std::string units(gb2312.size() * 2 + 2, '\0');
    int bytes = 0;
    Gb2312ToUcs2(reinterpret_cast<unsigned char*>(units.data()), static_cast<int>(units.size()),
                 gb2312.c_str(), &bytes);
    std::wstring out;
    out.reserve(bytes / 2);
    for (int i = 0; i < bytes; i += 2)
        out += static_cast<wchar_t>(static_cast<unsigned char>(units[i]) |
                                    static_cast<unsigned char>(units[i + 1]) << 8);
    return CString(out.c_str());
}

std::string CStringToGb2312(const CString& text) {
    std::string units;
    units.reserve(text.m_nDataLength * 2 + 2);
    for (const wchar_t* p = text.m_ptstr; *p; ++p) {
        // Beyond UCS-2 there is no GB2312 code: keep the unit non-zero so it shows as unmapped.
        const uint32_t cp = static_cast<uint32_t>(*p) > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(*p);
        units += static_cast<char>(cp & 0xFF);
        units += static_cast<char>(cp >> 8);
    }
    // Two zero bytes form the 16-bit terminator that Ucs2ToGb2312 stops at.
    units += '\0';
    units += '\0';
    // Room for two bytes per character and the terminator: three characters need 7, and the last
    // one still fits at offset 4, as 4 + 3 is 7.
    std::string out(text.m_nDataLength * 2 + 1, '\0');
    int bytes = 0;
    Ucs2ToGb2312(out.data(), static_cast<int>(out.size()),
                 reinterpret_cast<const unsigned char*>(units.data()), &bytes);
    // Drops the terminator and the unused room, since ASCII characters took only one byte each.
    out.resize(bytes);
    return out;
}
