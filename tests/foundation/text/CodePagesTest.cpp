/*
 * Pins down the byte-level behaviour of two text codecs: the seven-bit GSM alphabet with its
 * escape codes, and GB2312 with its lookup tables. Tables of cases pair an input with its exact
 * output, and sweeps then run whole tables forwards and backwards to show that the two directions
 * agree. Bytes and Units put test data into comparable form with explicit lengths, because zero is
 * a valid septet and a common half of a UCS-2 unit. The GB2312 sweep takes iconv as an independent
 * reference, so the checked-in table is not tested only against itself.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "CString.h"
#include "CodePages.h"
#include "TextPrint.h"

namespace {

// A list of integers allows zero bytes inside the string: septet 0x00 is the code of @, and a
// plain literal would end there when converted.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// UCS-2 little-endian units of a byte buffer, up to the count given.
std::vector<unsigned> Units(const unsigned char* p, int bytes) {
    std::vector<unsigned> units;
    // The low byte comes first, so 0x4A 0x55 gives 0x554A; an odd byte left at the end is ignored.
    for (int i = 0; i + 1 < bytes; i += 2) units.push_back(p[i] | unsigned(p[i + 1]) << 8);
    return units;
}

}  // namespace

TEST(GsmAlphabet, LatinExamples) {
    // Septet 0x5F is both the code of the section sign and the substitute for bytes that the
    // alphabet lacks, so those inputs cannot be recovered. Accented letters without a code fall
    // back to their base letter: 0xEA becomes 0x65, a plain e.
    struct Case {
        std::string latin1;
        std::string septets;
    } cases[] = {
        {"a_b", Bytes({0x61, 0x11, 0x62})},
        {"@$\xA1\xA7\xE0\n\r", Bytes({0x00, 0x02, 0x40, 0x5F, 0x7F, 0x0A, 0x0D})},
        {"\xE9\xEA\xE7", Bytes({0x05, 0x65, 0x09})},  // é, ê as e, ç as Ç
        {"\xC0\xC8\xCC\xD2\xD9\xDD\xE1\xED\xF3\xFA\xFD\xFF", "AEIOUYaiouyy"},
        {"`\x01\x7F\x85\xAE\xD7\x1B", Bytes({0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F})},
        // Part text: the euro sign and the Greek capitals in the C1 positions.
        {"\x80\x90\x92\x9A", Bytes({0x1B, 0x65, 0x10, 0x12, 0x1A})},
        // The eight extension characters go as two septets, as the editor counts them.
        {"a[b", Bytes({0x61, 0x1B, 0x3C, 0x62})},
        {"[]{}|^~\\", Bytes({0x1B, 0x3C, 0x1B, 0x3E, 0x1B, 0x28, 0x1B, 0x29, 0x1B, 0x40, 0x1B, 0x14,
                             0x1B, 0x3D, 0x1B, 0x2F})},
        {"\f", Bytes({0x1B, 0x0A})},  // the form feed goes as the escape it is read from
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Latin1ToGsm(c.latin1), c.septets) << c.latin1;
}

TEST(GsmAlphabet, DecodingUnderstandsTheEscape) {
    // Latin-1 cannot show the Greek capitals or the euro sign and yields an underscore, while the
    // wide form keeps them. Two escapes in a row give one space, and the septet after them is read
    // from the default alphabet.
    struct Case {
        std::string septets;
        std::string latin1;
        const wchar_t* wide;
    } cases[] = {
        {Bytes({0x61, 0x11, 0x62, 0x5F}), "a_b\xA7", L"a_b\xA7"},
        {Bytes({0x10, 0x12, 0x1A}), "___", L"\x394\x3A6\x39E"},
        {Bytes({0x1B, 0x65}), "_", L"\x20AC"},
        {Bytes({0x1B, 0x3C, 0x61, 0x1B, 0x3E}), "[a]", L"[a]"},
        {Bytes({0x1B, 0x0A}), "\f", L"\f"},
        {Bytes({0x1B, 0x41}), "A", L"A"},  // no extension character: the default one
        {Bytes({0x1B, 0x1B, 0x41}), " A", L" A"},
        {Bytes({0x41, 0x1B}), "A ", L"A "},  // an escape at the very end
        {Bytes({0x80, 0x1B, 0xFF}), "__", L"__"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GsmToLatin1(c.septets), c.latin1);
        EXPECT_EQ(GsmToCString(c.septets), c.wide);
    }
}

TEST(GsmAlphabet, RoundTripOverTheWholeTable) {
    for (int v = 0; v < 128; ++v) {
        // A lone escape decodes to a space, which would encode as a space and not as the escape.
        if (v == kGsmEscape) continue;
        const std::string septet(1, static_cast<char>(v));
        EXPECT_EQ(CStringToGsm(GsmToCString(septet)), septet) << v;
        if (GsmToUnicodeTable[v] <= 0xFF) {
            EXPECT_EQ(Latin1ToGsm(GsmToLatin1(septet)), septet) << v;
            EXPECT_EQ(GsmCharToLatin1(v), GsmToUnicodeTable[v]);
            EXPECT_EQ(Latin1CharToGsm(GsmToUnicodeTable[v]), v);
        } else {
            EXPECT_EQ(GsmToLatin1(septet), "_") << v;
        }
    }
    // Every extension code but the form feed comes back as itself.
    int extensions = 0;
    for (int code = 0; code < 128; ++code) {
        if (code == kGsmEscape) continue;
        const std::string escaped = Bytes({kGsmEscape, code});
        const CString shown = GsmToCString(escaped);
        // An escape code without an extension falls back to the default character, so equality
        // with the plain table means that there is nothing to count.
        if (shown.GetLength() != 1 || shown.m_ptstr[0] == GsmToUnicodeTable[code]) continue;
        // Counted before the form feed is skipped: the eight two-septet characters, the euro sign
        // and the form feed make the ten.
        ++extensions;
        if (code == 0x0A) continue;
        EXPECT_EQ(CStringToGsm(shown), escaped) << code;
    }
    EXPECT_EQ(extensions, 10);
    for (const GsmExtPair& p : GsmExtTable) {
        EXPECT_EQ(Latin1ToGsmExt(p.latin1), p.code);
        EXPECT_EQ(GsmExtToLatin1(p.code), p.latin1);
        EXPECT_EQ(Latin1ToGsm(GsmToLatin1(Bytes({kGsmEscape, p.code}))),
                  Bytes({kGsmEscape, p.code}));
    }
}

TEST(GsmAlphabet, PartTextKeepsEveryCharacter) {
    // Part text is one byte per character: a Greek capital sits at 0x80 plus its septet, so 0x10
    // becomes 0x90 and 0x1A becomes 0x9A, and the euro sign takes 0x80. Unlike Latin-1 it keeps
    // these characters apart, which the four conversions below check in both directions.
    struct Case {
        std::string septets;
        std::string part;
        const wchar_t* wide;
    } cases[] = {
        {Bytes({0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A}),
         "\x90\x92\x93\x94\x95\x96\x97\x98\x99\x9A",
         L"\x394\x3A6\x393\x39B\x3A9\x3A0\x3A8\x3A3\x398\x39E"},
        {Bytes({0x1B, 0x65, 0x31}), "\x80" "1", L"\x20AC" L"1"},
        {Bytes({0x1B, 0x0A, 0x11, 0x5F}), "\f_\xA7", L"\f_\xA7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GsmToPartText(c.septets), c.part);
        EXPECT_EQ(PartTextToCString(c.part), c.wide);
        EXPECT_EQ(Latin1ToGsm(c.part), c.septets);
        std::string back;
        EXPECT_TRUE(CStringToPartText(CString(c.wide), back));
        EXPECT_EQ(back, c.part);
    }
    // What the alphabet cannot hold, not even as a base letter: a C1 control, CJK, a tab.
    struct Held {
        uint32_t cp;
        // Zero means not representable; two means an escape and a code. 0xE2 counts as one because
        // it goes as its base letter.
        int septets;
    } held[] = {{'a', 1}, {0xE2, 1}, {0xA7, 1}, {'[', 2}, {'\f', 2}, {0x20AC, 2}, {0x3A3, 1},
                {0x85, 0}, {0x4E2D, 0}, {'\t', 0}, {0xAB, 0}};
    for (const Held& h : held) EXPECT_EQ(GsmSeptetCount(h.cp), h.septets) << h.cp;
    std::string part;
    // One character without a code makes the whole conversion fail, even though the a before it
    // has one.
    EXPECT_FALSE(CStringToPartText(CString(L"a\x4E2D"), part));
}

TEST(GsmAlphabet, SingleCharacterLookups) {
    EXPECT_EQ(Latin1ToGsmExt('a'), kGsmNoCharacter);
    EXPECT_EQ(Latin1ToGsmExt('\f'), 0x0A);
    EXPECT_EQ(Latin1ToGsmExt(kPartEuro), 0x65);
    EXPECT_EQ(GsmExtToLatin1(0x0A), '\f');
    EXPECT_EQ(GsmExtToLatin1(0x65), kGsmNoCharacter);  // the euro sign is not Latin-1
    EXPECT_EQ(GsmExtToLatin1(0x41), kGsmNoCharacter);
    EXPECT_EQ(GsmExtToLatin1(200), kGsmNoCharacter);
    // Values outside the tables are answered with kGsmNoCharacter, so callers need no range check
    // before the lookup.
    EXPECT_EQ(Latin1CharToGsm(256), kGsmNoCharacter);
    EXPECT_EQ(Latin1CharToGsm(-1), kGsmNoCharacter);
    EXPECT_EQ(GsmCharToLatin1(128), kGsmNoCharacter);
    // Looked up alone the escape is an underscore; in a string, GsmToLatin1 turns a trailing
    // escape into a space.
    EXPECT_EQ(GsmCharToLatin1(0x1B), '_');
    EXPECT_EQ(CStringToGsm(CString(L"\x394\x20AC\x4E2D")), Bytes({0x10, 0x1B, 0x65, 0x5F}));
}

TEST(Gb2312, Examples) {
    struct Case {
        std::string gb2312;
        std::vector<unsigned> units;
    } cases[] = {
        {"\xB0\xA1", {0x554A}},
        {"\xA1\xA0", {0xFFFF}},  // trail byte outside the table
        {"A\xB0\xA1", {0x41, 0x554A}},
        {"\xF8\xA1z", {0xFFFF, 'z'}},  // lead byte without characters
        {"ab\xB0", {'a', 'b'}},        // a mapped lead byte at the very end
        {"ab\xFF", {'a', 'b'}},        // an unmapped one
        {"\xB0", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        unsigned char dst[64];
        int out = -1;
        // The answer includes the two-byte terminator and out does not: for A, 0xB0, 0xA1, out is
        // 4 and the answer 6. A lead byte with nothing after it adds no unit, whereas a complete
        // but unmapped pair adds one 0xFFFF.
        const int answer = Gb2312ToUcs2(dst, sizeof dst, c.gb2312.c_str(), &out);
        EXPECT_EQ(out, static_cast<int>(c.units.size() * 2));
        EXPECT_EQ(answer, out + 2);
        EXPECT_EQ(Units(dst, out), c.units);
        EXPECT_EQ(dst[out], 0);
        EXPECT_EQ(dst[out + 1], 0);
    }
}

TEST(Gb2312, LastByteLeadNeverReadsPastTheEnd) {
    // Exactly sized heap copies, so that the sanitiser sees any read beyond the NUL.
    for (const char* text : {"\xB0", "a\xB0", "\xB0\xA1\xB0", "a\xA0", "a\xF8"}) {
        std::vector<char> exact(text, text + std::strlen(text) + 1);
        unsigned char dst[16];
        int out = -1;
        Gb2312ToUcs2(dst, sizeof dst, exact.data(), &out);
        EXPECT_EQ(out % 2, 0);
        EXPECT_LE(out, 4);
    }
}

TEST(Gb2312, DestinationLimits) {
    unsigned char dst[8];
    int out = -1;
    // Room for two units and the terminator only.
    EXPECT_EQ(Gb2312ToUcs2(dst, 6, "abcd", &out), 6);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(Units(dst, 6), (std::vector<unsigned>{'a', 'b', 0}));
    EXPECT_EQ(Gb2312ToUcs2(dst, 2, "abcd", &out), 2);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Gb2312ToUcs2(dst, 1, "abcd", &out), 0);
    // Seven bytes hold three whole units; the odd byte stays unused, and a null count pointer is
    // accepted.
    EXPECT_EQ(Gb2312ToUcs2(dst, 7, "abcd", nullptr), 6);

    const unsigned char units[] = {0x41, 0, 0x4A, 0x55, 0x42, 0, 0, 0};  // A, U+554A, B
    char gb[8];
    EXPECT_EQ(Ucs2ToGb2312(gb, 8, units, &out), 5);
    // The literal is split because the hex escape would otherwise take the B as another digit.
    EXPECT_EQ(std::string(gb, out),
              "A\xB0\xA1"
              "B");
    // With A stored, the two code bytes and the NUL would need four bytes in total. Conversion
    // stops there and does not skip ahead to the B, which would fit.
    EXPECT_EQ(Ucs2ToGb2312(gb, 3, units, &out), 2);  // the two-byte character does not fit
    EXPECT_EQ(std::string(gb), "A");
    EXPECT_EQ(Ucs2ToGb2312(gb, 4, units, &out), 4);
    EXPECT_EQ(std::string(gb), "A\xB0\xA1");
    EXPECT_EQ(Ucs2ToGb2312(gb, 0, units, &out), 0);
}

TEST(Gb2312, Ucs2Examples) {
    struct Case {
        std::vector<unsigned char> units;
        std::string gb2312;
    } cases[] = {
        {{0x4A, 0x55}, "\xB0\xA1"}, {{0x41, 0x00}, "A"},
        {{0xAC, 0x20}, "\xFF\xFF"},  // the euro sign has no GB2312 code
        {{0x00, 0xD8}, "\xFF\xFF"}, {{}, ""},
    };
    for (Case& c : cases) {
        // Ucs2ToGb2312 takes no source length and stops at a zero unit, so each case gets two zero
        // bytes.
        c.units.push_back(0);
        c.units.push_back(0);
        char gb[16];
        int out = -1;
        const int answer = Ucs2ToGb2312(gb, sizeof gb, c.units.data(), &out);
        EXPECT_EQ(answer, out + 1);
        EXPECT_EQ(std::string(gb, out), c.gb2312);
    }
    EXPECT_EQ(CStringToGb2312(CString(L"A\x554A\U0001F600")), "A\xB0\xA1\xFF\xFF");
    EXPECT_EQ(Gb2312ToCString("A\xB0\xA1"), L"A\x554A");
}

// The checked-in table agrees with the C library's converter over every two-byte code, and every
// character comes back through the reverse table.
TEST(Gb2312, WholeTableAgreesWithTheSystemConverterAndRoundTrips) {
    iconv_t cd = iconv_open("UCS-2LE", "GB2312");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int characters = 0;
    std::string all;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            char src[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            char out[8];
            char* in = src;
            char* o = out;
            size_t inLeft = 2, outLeft = sizeof out;
            // Resets the converter, so that a failed code cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A code counts as known only if both bytes were consumed and exactly one two-byte
            // unit came out.
            const bool known = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) &&
                               inLeft == 0 && outLeft == sizeof out - 2;
            const unsigned expected =
                known
                    ? (static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8)
                    : 0xFFFF;
            unsigned char dst[8];
            int bytes = 0;
            Gb2312ToUcs2(dst, sizeof dst, src, &bytes);
            ASSERT_EQ(bytes, 2);
            ASSERT_EQ(dst[0] | unsigned(dst[1]) << 8, expected) << std::hex << lead << trail;
            if (!known) continue;
            ++characters;
            all.append(src, 2);
            const unsigned char units[4] = {dst[0], dst[1], 0, 0};
            char back[4];
            ASSERT_EQ(Ucs2ToGb2312(back, sizeof back, units, &bytes), 3);
            ASSERT_EQ(std::string(back, 2), std::string(src, 2)) << std::hex << expected;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(characters, kGb2312CharCount);
    // The whole table as one text, there and back.
    EXPECT_EQ(CStringToGb2312(Gb2312ToCString(all)), all);
}

TEST(Gb2312, FindByteInRange) {
    const unsigned char sorted[] = {1, 3, 5, 7, 9};
    EXPECT_EQ(FindByteInRange(sorted, 1, 0, 4), 0);
    EXPECT_EQ(FindByteInRange(sorted, 9, 0, 4), 4);
    // Both bounds are inclusive and the result is an index into the whole array: 5, sought from 1
    // to 3, is found at 2.
    EXPECT_EQ(FindByteInRange(sorted, 5, 1, 3), 2);
    EXPECT_EQ(FindByteInRange(sorted, 4, 0, 4), -1);
    EXPECT_EQ(FindByteInRange(sorted, 1, 1, 4), -1);
    // Bounds of -1 stand for a range with no bytes in it, which must give -1 without reading the
    // array.
    EXPECT_EQ(FindByteInRange(sorted, 1, -1, -1), -1);
}
