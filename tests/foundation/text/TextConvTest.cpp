/*
 * Feeds small fixed inputs to the text converters, the wide printf helpers and the debug output,
 * and compares the results exactly. Most converter tests walk a table, one call or round trip per
 * row, so a new case is usually just a new row. Wide literals above 0xFF tell conversions that
 * encode a character from those that copy or cut it to one byte. The DebugPrint tests install a
 * DebugCapture first, print, then read its text back, clearing it between checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CString.h"
#include "DebugPrint.h"
#include "TextConv.h"
#include "TextPrint.h"

TEST(TextConv, CStringToStdStringKeepsTheLowByte) {
    CString s;
    // The three bytes are the UTF-8 form of U+4E2D, one per character. They come out unchanged,
    // because this conversion encodes nothing.
    s += wchar_t(0xE4);
    s += wchar_t(0xB8);
    s += wchar_t(0xAD);
    EXPECT_EQ(CStringToStdString(s), "\xE4\xB8\xAD");
    // 0x20AC does not fit a byte: only 0xAC is left of it, and no error is reported.
    CString wide(L"A\x20AC");
    EXPECT_EQ(CStringToStdString(wide), std::string("A\xAC"));
    // The round trip through CString(const char*) keeps every byte 0x01-0xFF.
    std::string all;
    // Starts at 1 because c_str() text ends at the first zero byte.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(CStringToStdString(CString(all.c_str())), all);
}

// Each row is checked both ways. For U+1F600, subtracting 0x10000 leaves 0xF600: the upper ten
// bits 0x3D give D83D, the lower ten 0x200 give DE00.
TEST(TextConv, Ucs2HexEncodesUpperCase) {
    struct Case {
        const wchar_t* text;
        const char* hex;
    } cases[] = {{L"A\x20AC", "004120AC"},
                 {L"", ""},
                 {L"\x4E2D\x6587", "4E2D6587"},
                 {L"\U0001F600", "D83DDE00"}};  // above 0xFFFF: a surrogate pair
    for (const Case& c : cases) {
        EXPECT_EQ(CStringToUcs2Hex(CString(c.text)), c.hex);
        EXPECT_EQ(Ucs2HexToCString(c.hex), c.text) << c.hex;
    }
}

// Digits are read in groups of four, so "0041004" is the group 0041 and three leftovers. A single
// bad digit returns the whole input as text, even after good groups, which lets plain replies such
// as "+CME" pass through.
TEST(TextConv, Ucs2HexDecoding) {
    struct Case {
        const char* hex;
        const wchar_t* text;
    } cases[] = {
        {"004100420043", L"ABC"},
        {"0041004", L"A"},  // 1 to 3 trailing digits are ignored
        {"004", L""},       // fewer than four characters
        {"", L""},
        {"20ac", L"\x20AC"},  // lower case is hex too
        {"20Ac004a",
         L"\x20AC"
         L"J"},
        {"00410042004g", L"00410042004g"},  // not hex: the text itself
        {"+CME", L"+CME"},
        {"D83D", L"\xD83D"},  // a lone surrogate stays as it came
    };
    for (const Case& c : cases) EXPECT_EQ(Ucs2HexToCString(c.hex), c.text) << c.hex;
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('f'), 15);
    // -1 marks a non-digit, since 0 is the value of '0'.
    EXPECT_EQ(HexDigitValue('g'), -1);
}

// Malformed input ends the text but keeps what came before it. The overlong row spells '/' (0x2F)
// in two bytes where one is enough. Some literals are split because a hex escape swallows every
// hex digit after it: "\x80cd" would be one escape.
TEST(TextConv, Utf8Decoding) {
    struct Case {
        const char* utf8;
        const wchar_t* text;
    } cases[] = {
        {"abc", L"abc"},
        {"\xC3\xA9t\xC3\xA9", L"\xE9t\xE9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},
        {"a\xF0\x9F\x98\x80"
         "b",
         L"a\U0001F600b"},
        {"ab\x80"
         "cd",
         L"ab"},                // a continuation byte as lead ends the text
        {"ab\xE4\xB8", L"ab"},  // cut short
        {"ab\xC3(", L"ab"},     // a bad continuation
        {"ab\xC0\xAF", L"ab"},  // overlong
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCString(reinterpret_cast<const unsigned char*>(c.utf8)), c.text) << c.utf8;
    EXPECT_EQ(Utf8ToCString(nullptr), L"");
    // The array has no terminating zero, so the length alone must stop the read.
    const unsigned char bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(Utf8ToCString(bytes, 2), L"ab");
}

TEST(TextConv, Utf16AndUtf32ToUtf8) {
    // The units become 1, 2, 3, 4 (the pair) and 3 bytes. The lone 0xD800 at the end is encoded
    // like any other three-byte value and not dropped.
    const uint16_t units[] = {0x41, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xD800};
    EXPECT_EQ(Utf16ToUtf8(units, 6), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80");
    EXPECT_EQ(Utf16ToUtf8(units, 0), "");
    EXPECT_EQ(CStringToUtf8(CString(L"A\xE9\x4E2D\U0001F600")),
              "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");

    std::string utf8;
    CString asBytes("\xC3\xA9t\xC3\xA9");  // UTF-8 bytes held one per character
    ASSERT_TRUE(WideBytesToUtf8(asBytes.m_ptstr, utf8));
    EXPECT_EQ(Utf8ToCString(reinterpret_cast<const unsigned char*>(utf8.c_str())), L"\xE9t\xE9");
    // 0xE9 leads a three-byte sequence, and 't' is no continuation byte.
    EXPECT_FALSE(WideBytesToUtf8(L"\xE9t", utf8));   // Latin-1 byte, not UTF-8
    EXPECT_FALSE(WideBytesToUtf8(L"\x4E2D", utf8));  // above 0xFF
    // The output string is reused, so the comparison also shows that a success replaces the old
    // content and does not append.
    EXPECT_TRUE(WideBytesToUtf8(L"plain", utf8));
    EXPECT_EQ(utf8, "plain");
}

TEST(TextConv, MultiByteToWideCharHonoursTheSourceLength) {
    wchar_t dst[16];
    // The count returned leaves out the terminator, which is still written: the wstring built from
    // dst relies on it.
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcdef", 3, dst, 15), 3);
    EXPECT_EQ(std::wstring(dst), L"abc");
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcdef", -1, dst, 15), 6);
    EXPECT_EQ(std::wstring(dst), L"abcdef");
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcdef", -1, dst, 4), 4);  // dst size + 1 provided
    EXPECT_EQ(std::wstring(dst), L"abcd");
    // With no destination and size 0 the call only reports the length needed.
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcdef", -1, nullptr, 0), 6);
    EXPECT_EQ(MultiByteToWideChar(0, 0, "ab", 2, nullptr, 0), 2);
    // Bytes from 0x80 up must widen without their sign: 0xFF stays 0xFF and does not turn
    // negative.
    EXPECT_EQ(MultiByteToWideChar(0, 0, "\xFF\x80", -1, dst, 15), 2);
    EXPECT_EQ(dst[0], 0xFF);
    EXPECT_EQ(dst[1], 0x80);
}

TEST(TextConv, WideCharToMultiByte) {
    char dst[16];
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"abc\xE9", -1, dst, 15, nullptr, nullptr), 4);
    EXPECT_STREQ(dst, "abc\xE9");
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"abcdef", 2, dst, 15, nullptr, nullptr), 2);
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"abcdef", -1, nullptr, 0, nullptr, nullptr), 6);
    bool usedDefault = false;
    // One character above 0xFF fails the whole conversion: the result is 0 and dst is empty,
    // although 'a' alone would fit.
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"a\x4E2D", -1, dst, 15, nullptr, &usedDefault), 0);
    EXPECT_TRUE(usedDefault);
    EXPECT_STREQ(dst, "");

    // The caller owns the returned array and frees it with delete[]. Text that does not fit bytes
    // gives null, not a partial copy.
    char* narrow = WideToMultiByteAlloc(L"h\xE9");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "h\xE9");
    delete[] narrow;
    EXPECT_EQ(WideToMultiByteAlloc(L"\x4E2D"), nullptr);
    wchar_t* wide = MultiByteToWideAlloc("h\xE9");
    EXPECT_EQ(std::wstring(wide), L"h\xE9");
    delete[] wide;
}

// In a standard wide printf %s takes narrow text and %S wide text, while these formats mean wide
// text by %s. Flags, width and precision are kept. In "%%%s" the first two signs are a literal
// percent, so only the third starts a conversion.
TEST(TextConv, FixWideFormat) {
    struct Case {
        const wchar_t* format;
        const wchar_t* fixed;
    } cases[] = {
        {L"%s", L"%S"},
        {L"%c", L"%C"},
        {L"%d/%02d/%02d", L"%d/%02d/%02d"},
        {L"%%s", L"%%s"},
        {L"abc%", L"abc%"},
        {L"%-10s|%5.3s|%*c", L"%-10S|%5.3S|%*C"},
        {L"%ls %hs %lc", L"%ls %hs %lc"},  // explicit lengths stay as written
        {L"%%%s", L"%%%S"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        wchar_t* fixed = FixWideFormat(c.format);
        EXPECT_EQ(std::wstring(fixed), c.fixed) << c.format;
        delete[] fixed;
    }
    wchar_t buffer[512];
    EXPECT_EQ(WideSprintf(buffer, L"%s=%d", L"n", 5), 3);
    EXPECT_EQ(std::wstring(buffer), L"n=5");
}

TEST(TextConv, CaseHelpers) {
    EXPECT_EQ(_stricmp("AO", "ao"), 0);
    // The sign follows the folded letters, 'b' before 'c'. Raw codes would order 'a' (0x61) after
    // 'A' (0x41) and turn the result round.
    EXPECT_LT(_stricmp("ab", "AC"), 0);
    EXPECT_GT(_stricmp("abc", "AB"), 0);
    EXPECT_EQ(_stricmp("", ""), 0);
    // An array, not a pointer to a literal, because both helpers change the text in place. 0xE9
    // stays: only ASCII letters change case.
    wchar_t text[] = L"Ab\xE9z";
    EXPECT_EQ(std::wstring(_wcsupr(text)), L"AB\xE9Z");
    EXPECT_EQ(std::wstring(_wcslwr(text)), L"ab\xE9z");
}

TEST(DebugPrint, GoesToTheInstalledSink) {
    DebugCapture capture;
    DebugPrintA("[medrv] %s %d\n", "open", 3);
    DebugPrintW(L"system state: %s\n", L"SYS_CONN");
    EXPECT_EQ(capture.Text(), "[medrv] open 3\nsystem state: SYS_CONN\n");
    capture.Clear();
    DebugPrintW(L"%s", L"a\x4E2D\xE9");
    // Each wide character becomes one byte: 0x4E2D has none and prints as '?', while 0xE9 is kept.
    EXPECT_EQ(capture.Text(), "a?\xE9");
}

TEST(DebugPrint, WideTextIsCutAt511Characters) {
    DebugCapture capture;
    const std::wstring fits(511, L'x');
    DebugPrintW(L"%s", fits.c_str());
    EXPECT_EQ(capture.Text(), std::string(511, 'x'));
    capture.Clear();
    const std::wstring tooLong(600, L'y');
    DebugPrintW(L"%s", tooLong.c_str());
    // The dots count towards the limit: 508 + 3 = 511.
    EXPECT_EQ(capture.Text(), std::string(508, 'y') + "...");
    capture.Clear();
    const std::string longNarrow(3000, 'z');
    DebugPrintA("%s", longNarrow.c_str());
    EXPECT_EQ(capture.Text(), longNarrow);  // narrow text is never cut
}

TEST(DebugPrint, LinesFromManyThreadsStayWhole) {
    DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // One digit for the thread and three for the counter give each line the same 13
            // characters, so a torn or merged line shows as a wrong length.
            for (int i = 0; i < 200; ++i) DebugPrintA("[t%d] line %03d\n", t, i);
        });
    for (auto& th : threads) th.join();
    const std::string text = capture.Text();
    int lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Has to stop the test: npos + 1 wraps to 0 and the loop would start over without end.
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - at, std::strlen("[t0] line 000"));
        at = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 800);
}
