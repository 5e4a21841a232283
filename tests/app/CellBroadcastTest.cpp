// Cell-broadcast pages as the status bar shows them: every alphabet group of the coding scheme,
// the language prefixes, headers, full pages and pages cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CellBroadcast.h"
#include "CodePages.h"

namespace {

// Builds cell-broadcast pages as hexadecimal text, hands them to the decoder and compares the
// result with the expected UTF-8. Content is first made as octets, by Pack7 for 7-bit text or Ucs2
// for 16-bit text, with Cat joining a prefix in front; Page then sets the fixed fields before it
// in hexadecimal. The scheme octet is also tested alone through CbsSchemeOf, so a wrong
// classification shows apart from a wrong decoding. The helpers keep no state, so each case stands
// by itself.
std::string Hex(const std::vector<uint8_t>& octets) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t o : octets) {
        s += digits[o >> 4];
        s += digits[o & 15];
    }
    return s;
}

// Septets packed after `prefix` octets, starting at the next septet boundary (written here
// bit by bit, independently of the decoder).
std::vector<uint8_t> Pack7(const std::string& septets, std::vector<uint8_t> prefix = {}) {
    // Rounds the prefix's bits up to a multiple of 7: six octets are 48 bits, (48 + 6) / 7 * 7 =
    // 49, so one fill bit stays 0. Without a prefix the start is 0.
    const size_t startBit = (prefix.size() * 8 + 6) / 7 * 7;
    const size_t bits = startBit + septets.size() * 7;
    std::vector<uint8_t> out = prefix;
    // Rounds up to whole octets: 93 septets are 651 bits and take 82 octets. The zero fill matters
    // because the loop only ORs set bits in. Seven septets in seven octets leave seven spare bits,
    // room for an extra septet of value 0.
    out.resize((bits + 7) / 8, 0);
    for (size_t s = 0; s < septets.size(); ++s)
        for (int b = 0; b < 7; ++b)
            if (septets[s] >> b & 1) {
                // Lowest bit first: bit 1 of the second septet goes to 7 + 1 = 8, which is bit 0
                // of octet 1. "AB" (0x41, 0x42) thus becomes 41 21.
                const size_t bit = startBit + s * 7 + static_cast<size_t>(b);
                out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
            }
    return out;
}

// Writes the high octet first, so U+041F becomes 04 1F. Surrogates pass through as single units,
// which lets a case hold half a pair.
std::vector<uint8_t> Ucs2(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Serial number, message identifier, the scheme, page 1 of 1.
std::string Page(int dcs, const std::vector<uint8_t>& content) {
    // Two digits per octet: counted from 0, the scheme stands at characters 8 and 9 and the
    // content starts at character 12. The strings written out by hand in the cases follow this
    // layout, some of them cut short.
    return "4011"
           "1112" +
           Hex({static_cast<uint8_t>(dcs)}) + "11" + Hex(content);
}

TEST(CellBroadcast, SchemeGroups) {
    struct Case {
        int dcs;
        CbsAlphabet alphabet;
        bool language, header, compressed;
    };
    // Bits 2 and 3 pick the alphabet in several groups: 0x44 has 01 (8-bit), 0x48 has 10 (UCS-2),
    // 0x4C has 11 (reserved). 0x64 is 0x44 with bit 5 added, which changes only the compressed
    // flag.
    const Case cases[] = {
        {0x0F, CBS_GSM7, false, false, false},     {0x00, CBS_GSM7, false, false, false},
        {0x10, CBS_GSM7, true, false, false},      {0x11, CBS_UCS2, true, false, false},
        {0x1F, CBS_GSM7, false, false, false},     {0x21, CBS_GSM7, false, false, false},
        {0x48, CBS_UCS2, false, false, false},     {0x44, CBS_8BIT, false, false, false},
        {0x4C, CBS_RESERVED, false, false, false}, {0x64, CBS_8BIT, false, false, true},
        {0xF4, CBS_8BIT, false, false, false},     {0xF0, CBS_GSM7, false, false, false},
        {0x96, CBS_8BIT, false, true, false},      {0x98, CBS_UCS2, false, true, false},
        {0xA0, CBS_GSM7, false, false, false},     {0xE4, CBS_GSM7, false, false, false},
    };
    for (const Case& c : cases) {
        // The trace prints the scheme in decimal, so a failure at 0x4C is reported as 76.
        SCOPED_TRACE(c.dcs);
        const CbsScheme s = CbsSchemeOf(c.dcs);
        EXPECT_EQ(s.alphabet, c.alphabet);
        EXPECT_EQ(s.languagePrefix, c.language);
        EXPECT_EQ(s.userDataHeader, c.header);
        EXPECT_EQ(s.compressed, c.compressed);
    }
}

TEST(CellBroadcast, Pages) {
    const std::string full93 = Latin1ToGsm(std::string(
        "Flood warning for the river valley until 18:00. Avoid low roads and follow local advice. "
        "p1/1"));
    // The full-page case relies on this count, so a text edited to another length stops the test
    // here instead of weakening that case.
    ASSERT_EQ(full93.size(), 93u);
    std::string padded = Latin1ToGsm("Hello world");
    // CR is 0x0D in the GSM alphabet too, so it can be added after the conversion. The 11
    // characters get 82 of them, all of which the decoder must drop.
    padded.resize(93, '\r');

    struct Case {
        const char* what;
        std::string page;
        std::string shown;
    };
    // For scheme 0x96 the header's length octet 3 skips 00 01 02 and the text starts at 'h'. For
    // 0x90 a length of 5 makes six octets with the length itself, so the text starts at bit 49,
    // where Pack7 put it. A length of 9 with one octet left must give an empty text.
    const Case cases[] = {
        {"seven octets give eight characters", Page(0x0F, Pack7("ABCDEFGH")), "ABCDEFGH"},
        {"full page of 88 octets, 93 septets", Page(0x0F, Pack7(full93)),
         "Flood warning for the river valley until 18:00. Avoid low roads and follow local "
         "advice. p1/1"},
        {"padding with CR", Page(0x01, Pack7(padded)), "Hello world"},
        {"extension characters and Greek",
         Page(0x0F, Pack7(std::string("\x1B\x3C"
                                      "a\x1B\x3E \x13!",
                                      8))),
         "[a] \xCE\x93!"},
        {"0x10: language and CR before the text", Page(0x10, Pack7(Latin1ToGsm("EN\rStorm"))),
         "Storm"},
        {"0x11: language, then UCS-2", Page(0x11, Cat(Pack7("ru"), Ucs2(u"\u041f\u0440\u0438"))),
         "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"UCS-2 with CR padding", Page(0x48, Ucs2(u"Gr\u00fc\u00dfe \u20ac\r\r\r")),
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"UCS-2 surrogate pair and a lone one", Page(0x48, Ucs2(u"\xD83D\xDE00 \xD800")),
         "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"8-bit UTF-8", Page(0x44, {'c', 'a', 'f', 0xC3, 0xA9}), "caf\xC3\xA9"},
        {"8-bit that is not UTF-8 shows as Latin-1", Page(0xF4, {'c', 'a', 'f', 0xE9, 0, 'x'}),
         "caf\xC3\xA9"},
        {"reserved alphabet shows nothing", Page(0x4C, {0x41, 0x42}), ""},
        {"compressed shows nothing", Page(0x60, Pack7("ABC")), ""},
        {"8-bit after a header", Page(0x96, {0x03, 0x00, 0x01, 0x02, 'h', 'i'}), "hi"},
        {"7-bit after a header, from the septet boundary",
         Page(0x90, Pack7("Alert", {0x05, 0x00, 0x03, 0x07, 0x02, 0x01})), "Alert"},
        {"UCS-2 after a header", Page(0x98, Cat({0x01, 0x00}, Ucs2(u"ok"))), "ok"},
        {"header longer than the page", Page(0x96, {0x09, 0x00}), ""},
        {"reserved group read as 7-bit", Page(0xA0, Pack7("Hi")), "Hi"},
        {"lower-case hexadecimal",
         "40111112"
         "48"
         "11"
         "00e9",
         "\xC3\xA9"},
        {"odd last character dropped", Page(0x44, {'o', 'k'}) + "4", "ok"},
        {"stops at a pair that is not hexadecimal", Page(0x44, {'o', 'k'}) + "ZZ4142", "ok"},
        {"empty text", "", ""},
        {"no data coding scheme", "40111112", ""},
        {"scheme that is not hexadecimal",
         "40111112XY11"
         "4142",
         ""},
        {"header only", "401111120F11", ""},
        {"one content character", "401111120F114", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeCellBroadcastPage(c.page), c.shown);
    }
}

// Longer than any page: the decoder takes what it is given, sized from the input.
TEST(CellBroadcast, LongContentIsDecodedWhole) {
    // 400 septets are 2800 bits and fill 350 octets exactly, so no spare bits are left that could
    // read as another character.
    const std::string text(400, 'x');
    EXPECT_EQ(DecodeCellBroadcastPage(Page(0x0F, Pack7(text))), text);
    // Each U+0416 takes two octets on the page and becomes the two bytes D0 96 in UTF-8.
    std::u16string wide(300, u'\u0416');
    std::string expect;
    for (int i = 0; i < 300; ++i) expect += "\xD0\x96";
    EXPECT_EQ(DecodeCellBroadcastPage(Page(0x48, Ucs2(wide))), expect);
}

}  // namespace
