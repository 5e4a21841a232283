// The conversions between the core's wide text and QString.
#include <gtest/gtest.h>

#include <string>

#include "TestApp.h"
#include "WCharToString.h"

namespace {

// Checks the two ways in which the core's wide text holds a string. In the first, each wide
// character carries one byte of UTF-8, which Bytes imitates; getStringFromWchar and
// getCStringFromNSString convert it. In the second, each wide character is a whole code point,
// converted by CStringToNSString and NSStringToCString. "été" takes five elements in the first
// form and three in the second, so the pairs must not be mixed.
std::wstring Bytes(const char* utf8) {
    std::wstring w;
    // Where char is signed, widening the byte 0xC3 without the cast would give a negative value
    // instead of 0xC3.
    for (const char* p = utf8; *p; ++p) w += wchar_t(static_cast<unsigned char>(*p));
    return w;
}

TEST(WCharToString, BytesOfUtf8BothWays) {
    // Wide text that does not spell valid UTF-8, or holds a value above 0xFF, must give a null
    // string and not a partly decoded one.
    struct Case {
        const char* what;
        std::wstring wide;  // the stored form
        QString text;       // null: no string
    } cases[] = {
        {"ASCII", L"AT+CMGF=0", "AT+CMGF=0"},
        {"empty", L"", QString("")},
        {"two-byte", Bytes("Gr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße")},
        {"three-byte", Bytes("\xE4\xB8\xAD"), QString::fromUtf8("中")},
        {"outside 16 bits", Bytes("\xF0\x9F\x98\x80"), QString::fromUtf8("😀")},
        {"bytes that are no UTF-8", std::wstring(L"\x00E4\x00FF"), QString()},
        {"cut short", std::wstring(L"\x00E4\x00B8"), QString()},
        {"a character above 0xFF", L"\x4E2D", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString got = WCharToString::getStringFromWchar(c.wide.c_str());
        // QString compares a null and an empty string as equal, so being null has to be checked
        // separately.
        EXPECT_EQ(got.isNull(), c.text.isNull());
        EXPECT_EQ(got, c.text);
        // A null result has no stored form to return to, so the way back is tried just for
        // readable text.
        if (!c.text.isNull()) {
            EXPECT_EQ(std::wstring(WCharToString::getCStringFromNSString(c.text).GetString()), c.wide);
        }
    }
    EXPECT_TRUE(WCharToString::getStringFromWchar(nullptr).isNull());
    EXPECT_TRUE(WCharToString::getCStringFromNSString(QString()).IsEmpty());
    // An embedded NUL ends the text.
    EXPECT_EQ(std::wstring(WCharToString::getCStringFromNSString(QString("ab") + QChar(0) + "cd").GetString()),
              L"ab");
}

TEST(WCharToString, CodePointsBothWays) {
    struct Case {
        const char* what;
        std::wstring wide;
        QString text;
    } cases[] = {
        {"ASCII", L"Hello", "Hello"},
        {"empty", L"", QString("")},
        {"euro and CJK", L"\x20AC\x4E2D", QString::fromUtf8("€中")},
        {"a surrogate pair's character", std::wstring(1, wchar_t(0x1F600)), QString::fromUtf8("😀")},
        {"Latin-1 range", L"\x00E9t\x00E9", QString::fromUtf8("été")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WCharToString::CStringToNSString(c.wide.c_str()), c.text);
        EXPECT_EQ(std::wstring(WCharToString::NSStringToCString(c.text).GetString()), c.wide);
    }
    EXPECT_TRUE(WCharToString::CStringToNSString(static_cast<const wchar_t*>(nullptr)).isNull());
    EXPECT_FALSE(WCharToString::CStringToNSString(L"").isNull());
    // Values that are no Unicode characters, and a lone surrogate in a QString.
    const wchar_t bad[] = {wchar_t(0x110000), wchar_t(0xD800), L'x', 0};
    // 0x110000 lies past the last code point, 0x10FFFF, and 0xD800 is a surrogate; each is
    // replaced by one U+FFFD, and the x after them survives.
    EXPECT_EQ(WCharToString::CStringToNSString(bad), QString::fromUtf8("\uFFFD\uFFFDx"));
    const QString lone = QString("a") + QChar(0xDC00) + "b";
    // The literal is split because the b would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(std::wstring(WCharToString::NSStringToCString(lone).GetString()), L"a\xFFFD" L"b");
    EXPECT_EQ(std::wstring(WCharToString::NSStringToCString(QString("x") + QChar(0) + "y").GetString()), L"x");
    // A CString with characters beyond 16 bits keeps them all.
    const CString round = WCharToString::NSStringToCString(QString::fromUtf8("a😀b"));
    // The emoji is one wide character here, though the QString needs two units for it and has a
    // length of 4.
    EXPECT_EQ(round.GetLength(), 3);
    EXPECT_EQ(WCharToString::CStringToNSString(round), QString::fromUtf8("a😀b"));
}

}  // namespace
