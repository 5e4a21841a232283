/*
 * Checks how CString handles null, empty, oversized and self-referring input, when it keeps or
 * replaces its buffer, and the binary record that WriteCString and ReadCString exchange. The tests
 * look at m_ptstr and m_nDataLength as well as at results, because equality stops at the first 0
 * unit and says nothing of a stored length or a reallocation. Two helpers serve them: one captures
 * the stream bytes, the other checks the terminator. Each test builds its own strings, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "CString.h"
#include "TextPrint.h"

namespace {

std::string StreamBytes(const CString& s) {
    std::ostringstream out;
    WriteCString(out, s);
    return out.str();
}

// The invariant every operation keeps: a 0 unit at index m_nDataLength.
void ExpectTerminated(const CString& s) {
    // The length leaves out the terminator: "abc" has length 3 and its 0 at index 3, so a buffer
    // needs room for length + 1 units.
    EXPECT_EQ(s.m_ptstr[s.m_nDataLength], L'\0');
}

}  // namespace

TEST(CString, ConstructionAndAssignmentFromNullAndEmpty) {
    // Typed null pointers select the wide or the narrow overload; a bare nullptr would fit both.
    const wchar_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // The loop variable is a copy of the list element, so copying an empty string must keep the
    // terminator too.
    for (CString s :
         {CString(), CString(nullWide), CString(L""), CString(nullNarrow), CString("")}) {
        EXPECT_EQ(s.m_nDataLength, 0u);
        ExpectTerminated(s);
    }
    CString s(L"abc");
    s = nullWide;
    EXPECT_TRUE(s.IsEmpty());
    s = L"abc";
    s = nullNarrow;
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, NarrowTextConvertsByteForByte) {
    // The literal is split because a hex escape takes every hex digit that follows, and 'a' is
    // one. The three bytes are one character in UTF-8, yet each becomes its own unit, hence length
    // 4. They must widen as unsigned: a sign-extended 0xE4 would not compare equal.
    CString s(
        "\xE4\xB8\xAD"
        "a");
    ASSERT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.m_ptstr[0], 0xE4);
    EXPECT_EQ(s.m_ptstr[1], 0xB8);
    EXPECT_EQ(s.m_ptstr[2], 0xAD);
    EXPECT_EQ(s.m_ptstr[3], L'a');
}

TEST(CString, AssignmentReusesTheBufferOnlyWhileNotLonger) {
    CString s;
    s = L"abcdef";
    const wchar_t* buffer = s.m_ptstr;
    s = L"ab";
    EXPECT_EQ(s.m_ptstr, buffer);
    EXPECT_EQ(s.GetLength(), 2);
    ExpectTerminated(s);
    // Reuse is decided by the current length, not by the room once allocated: after "ab" the
    // length is 2, so four units get a new buffer although the old one held six.
    s = L"abcd";
    EXPECT_NE(s.m_ptstr, buffer);
    EXPECT_EQ(s, L"abcd");

    CString t(L"xyz");
    s = t;
    EXPECT_EQ(s, L"xyz");
    s = s;  // self-assignment
    EXPECT_EQ(s, L"xyz");
}

TEST(CString, AssignmentFromAPointerIntoItsOwnBuffer) {
    CString s(L"abcdef");
    // The source overlaps the destination, so the text must be moved or copied before the buffer
    // is overwritten or released.
    s = s.m_ptstr + 2;
    EXPECT_EQ(s, L"cdef");
    EXPECT_EQ(s.GetLength(), 4);
    s = s.m_ptstr;
    EXPECT_EQ(s, L"cdef");
    s += s.m_ptstr + 1;
    EXPECT_EQ(s, L"cdefdef");
    // Offset 5 of "cdefdef" is "ef"; put in after the first unit it gives "c" + "ef" + "defdef".
    s.Insert(1, s.m_ptstr + 5);
    EXPECT_EQ(s, L"cefdefdef");
}

TEST(CString, Concatenation) {
    const wchar_t* nullWide = nullptr;
    CString ab(L"ab");
    EXPECT_EQ(ab + CString(L"cd"), L"abcd");
    EXPECT_EQ(ab + L"cd", L"abcd");
    EXPECT_EQ(L"cd" + ab, L"cdab");
    EXPECT_EQ(ab + nullWide, L"ab");
    EXPECT_EQ(nullWide + ab, L"ab");
    EXPECT_EQ(CString() + CString(), L"");

    CString s(L"ab");
    s += nullWide;
    s += L"";
    EXPECT_EQ(s.GetLength(), 2);
    s += CString(L"c");
    s += L'd';
    EXPECT_EQ(s, L"abcd");
    ExpectTerminated(s);
}

TEST(CString, AppendingTheCharacterZeroGrowsTheLengthOnly) {
    CString s(L"ab");
    s += L'\0';
    EXPECT_EQ(s.m_nDataLength, 3u);
    ExpectTerminated(s);
    EXPECT_EQ(std::wcslen(s.m_ptstr), 2u);
    // Equality compares up to the first 0 unit, so a string of length 3 still equals a literal of
    // length 2.
    EXPECT_EQ(s, L"ab");
    EXPECT_EQ(s.Find(L'b'), 1);
}

TEST(CString, ConcatCopyOfNothingKeepsTheBuffer) {
    CString s(L"abc");
    const wchar_t* buffer = s.m_ptstr;
    s.ConcatCopy(0, nullptr, 0, nullptr);
    EXPECT_EQ(s.m_ptstr, buffer);
    EXPECT_EQ(s.m_nDataLength, 0u);
    ExpectTerminated(s);
    // The count governs, not the text: zero units of "x" are appended.
    s.ConcatInPlace(0, L"x");
    EXPECT_EQ(s.m_nDataLength, 0u);
}

TEST(CString, GetBuffer) {
    CString s(L"abc");
    const wchar_t* buffer = s.m_ptstr;
    EXPECT_EQ(s.GetBuffer(2), buffer);
    EXPECT_EQ(s, L"abc");
    EXPECT_EQ(s.GetBuffer(3), buffer);

    // Asking for more than the current length replaces the buffer and makes the requested size the
    // new length, so callers must not expect the old text to survive.
    wchar_t* grown = s.GetBuffer(5);
    EXPECT_EQ(s.m_nDataLength, 5u);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(grown[i], 0) << i;  // the old text is gone, all zero
    grown[0] = L'x';
    grown[1] = L'y';
    s.ReleaseBuffer();
    // ReleaseBuffer does not measure the text again: the length stays 5 with only "xy" written, so
    // GetLength overstates it here.
    EXPECT_EQ(s.m_nDataLength, 5u);
    EXPECT_EQ(std::wcscmp(s.m_ptstr, L"xy"), 0);
}

TEST(CString, Find) {
    const CString s(L"abcabc");
    // A negative start counts as 0, and a start at or past the end finds nothing.
    struct Case {
        wchar_t ch;
        int start;
        int expected;
    } cases[] = {{L'a', 0, 0},  {L'a', 1, 3},  {L'c', 5, 5}, {L'a', 6, -1},
                 {L'a', 7, -1}, {L'x', 0, -1}, {L'b', -5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(s.Find(c.ch, c.start), c.expected) << int(c.ch) << "," << c.start;

    // An empty search text is not found, unlike with wcsstr, which matches it at the start.
    struct SubCase {
        const wchar_t* sub;
        int start;
        int expected;
    } subs[] = {{L"bc", 0, 1},    {L"bc", 2, 4},       {L"c", 6, -1},  {L"c", 7, -1}, {L"", 0, -1},
                {nullptr, 0, -1}, {L"abcabcx", 0, -1}, {L"ca", -1, 2}, {L"c", 5, 5}};
    for (const SubCase& c : subs) EXPECT_EQ(s.Find(c.sub, c.start), c.expected) << c.start;
}

TEST(CString, FindOneOfAndReverseFind) {
    const CString s(L"a,b;c");
    // The earliest position in the text wins, not the order of the set: ',' at 1 comes before ';'
    // at 3.
    EXPECT_EQ(s.FindOneOf(L";,"), 1);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
    EXPECT_EQ(s.FindOneOf(L""), -1);
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    EXPECT_EQ(CString(L"abcabc").ReverseFind(L'b'), 4);
    EXPECT_EQ(CString(L"abc").ReverseFind(L'x'), -1);
    EXPECT_EQ(CString().ReverseFind(L'x'), -1);
}

TEST(CString, Mid) {
    const CString s(L"abcdef");
    // A range past the end yields nothing rather than the shorter tail: 4 + 3 exceeds 6, so the
    // result is empty. A negative start becomes 0 with the count unchanged. In the last case start
    // + count would overflow an int, so the bounds check cannot rest on that sum.
    struct Case {
        int start, count;
        const wchar_t* expected;
    } cases[] = {{2, 3, L"cde"}, {4, 3, L""},    {0, 6, L"abcdef"}, {6, 0, L""},
                 {0, 0, L""},    {-2, 2, L"ab"}, {1, -1, L""},      {3, 0x7fffffff, L""}};
    for (const Case& c : cases) {
        const CString m = s.Mid(c.start, c.count);
        EXPECT_EQ(m, c.expected) << c.start << "," << c.count;
        EXPECT_EQ(m.GetLength(), static_cast<int>(std::wcslen(c.expected)));
        ExpectTerminated(m);
    }
}

TEST(CString, Trim) {
    CString s(L" \t\r\nab c \r\n\t ");
    s.TrimRight();
    EXPECT_EQ(s, L" \t\r\nab c");
    // Four leading blanks plus the four units of "ab c"; the inner space stays.
    EXPECT_EQ(s.GetLength(), 8);
    s.TrimLeft();
    EXPECT_EQ(s, L"ab c");
    EXPECT_EQ(s.GetLength(), 4);
    CString blank(L" \t ");
    blank.TrimLeft();
    EXPECT_TRUE(blank.IsEmpty());
    ExpectTerminated(blank);
}

TEST(CString, Insert) {
    // The index is clamped to the text, so 9 appends and -4 prepends; the return value is the new
    // length, also when nothing is inserted.
    struct Case {
        int index;
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {{0, L"x", L"xabc"},  {1, L"xy", L"axybc"}, {3, L"x", L"abcx"},  {9, L"x", L"abcx"},
                 {-4, L"x", L"xabc"}, {1, L"", L"abc"},     {1, nullptr, L"abc"}};
    for (const Case& c : cases) {
        CString s(L"abc");
        EXPECT_EQ(s.Insert(c.index, c.text), static_cast<int>(std::wcslen(c.expected)));
        EXPECT_EQ(s, c.expected) << c.index;
    }
    CString s(L"abc");
    // Inserting the character 0 is ignored, whereas += with it grows the length.
    EXPECT_EQ(s.Insert(1, L'\0'), 3);
    EXPECT_EQ(s.Insert(1, L'z'), 4);
    EXPECT_EQ(s, L"azbc");
}

TEST(CString, FormatIsExact) {
    CString s;
    s.Format(L"%d:%02d:%02d", 0, 0, 0);
    EXPECT_EQ(s, L"0:00:00");
    EXPECT_EQ(s.GetLength(), 7);

    // %s and %c take wide arguments, with flags and widths too.
    s.Format(L"[%s|%c|%5s|%-3s]", L"ab", L'x', L"cd", L"e");
    EXPECT_EQ(s, L"[ab|x|   cd|e  ]");
    s.Format(L"100%% %s", L"sure");
    EXPECT_EQ(s, L"100% sure");

    // A long text is formatted in full, beyond any estimate.
    const std::wstring longText(5000, L'q');
    s.Format(L"<%s>%d", longText.c_str(), 42);
    // One '<', 5000 letters, one '>' and two digits make 5004, which puts the '4' at index 5002.
    EXPECT_EQ(s.GetLength(), 5004);
    EXPECT_EQ(s.m_ptstr[5002], L'4');
    ExpectTerminated(s);

    s.Format(L"%5.2f|%x|%X|%u", 3.14159, 255u, 255u, 7u);
    EXPECT_EQ(s, L" 3.14|ff|FF|7");
}

TEST(CString, FormatMayUseTheStringItself) {
    CString s(L"abc");
    // The arguments point into the buffer being replaced, so the result must be complete before
    // the old text is overwritten or freed.
    s.Format(L"%s-%s", s.m_ptstr, s.m_ptstr);
    EXPECT_EQ(s, L"abc-abc");
}

TEST(CString, StreamFormOfAText) {
    // The record is a four-byte little-endian count that includes the terminator, then four bytes
    // per unit. An empty text thus takes 4 + 4 = 8 bytes and "ab" 4 + 3 * 4 = 16. The explicit
    // sizes keep the literals from ending at their first 0.
    EXPECT_EQ(StreamBytes(CString()), std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(StreamBytes(CString(L"ab")), std::string("\x03\0\0\0"
                                                       "a\0\0\0"
                                                       "b\0\0\0"
                                                       "\0\0\0\0",
                                                       16));

    for (const wchar_t* text : {L"", L"Inbox", L"\x4e2d\x6587", L"\U0001F600x"}) {
        std::istringstream in(StreamBytes(CString(text)));
        CString back(L"old");
        ASSERT_TRUE(ReadCString(in, back));
        EXPECT_EQ(back, text);
        EXPECT_EQ(in.peek(), EOF);
    }
}

TEST(CString, ReadCStringTakesTheTextUpToTheFirstZero) {
    std::istringstream in(
        std::string("\x03\0\0\0"
                    "a\0\0\0"
                    "\0\0\0\0"
                    "b\0\0\0"
                    "z",
                    17));
    CString s;
    ASSERT_TRUE(ReadCString(in, s));
    // The count of 3 still decides how much is consumed: the "b" after the 0 is read and dropped.
    EXPECT_EQ(s, L"a");
    EXPECT_EQ(in.get(), 'z');  // exactly the record was consumed
}

TEST(CString, ReadCStringRefusesBadCounts) {
    // Zero is refused because even an empty text counts its terminator. A count of 0x7fffffff
    // would mean about 8 GiB of units, so it must not be believed before the data is there.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zero count", std::string("\0\0\0\0", 4)},
        {"negative count", std::string("\xff\xff\xff\xff"
                                       "a\0\0\0",
                                       8)},
        {"count beyond the data", std::string("\x03\0\0\0"
                                              "a\0\0\0",
                                              8)},
        {"huge count", std::string("\xff\xff\xff\x7f"
                                   "a\0\0\0\0\0\0\0",
                                   12)},
        {"short count", std::string("\x01\0", 2)},
        {"cut unit", std::string("\x01\0\0\0\0\0", 6)},
        {"nothing", std::string()},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        CString s(L"kept");
        EXPECT_FALSE(ReadCString(in, s)) << c.name;
        EXPECT_TRUE(in.fail()) << c.name;
        // A refused record leaves the target as it was, so a partial read must not reach it.
        EXPECT_EQ(s, L"kept") << c.name;
    }
    // A stream that has already failed is not read.
    std::istringstream in(StreamBytes(CString(L"ab")));
    // The record itself is valid, so only the stream's state can cause the refusal.
    in.setstate(std::ios::failbit);
    CString s(L"kept");
    EXPECT_FALSE(ReadCString(in, s));
    EXPECT_EQ(s, L"kept");
}

TEST(CString, CopiesAreDeepAndMovesLeaveAnEmptyString) {
    CString a(L"abc");
    CString b(a);
    // Writing through one buffer would show up in the other string if the copy shared it.
    b.m_ptstr[0] = L'x';
    EXPECT_EQ(a, L"abc");
    CString c(std::move(b));
    EXPECT_EQ(c, L"xbc");
    EXPECT_TRUE(b.IsEmpty());  // NOLINT: the moved-from string stays usable
    ExpectTerminated(b);
    EXPECT_TRUE(CString(L"a") < CString(L"b"));
    EXPECT_NE(CString(L"a"), CString(L"b"));
}
