/*
 * Implements a wide string that owns one heap buffer, where m_nDataLength is both the length of
 * the text and the only record of how much room the buffer has. Longer results are built in a
 * fresh buffer and then handed to Adopt, which frees the old one; that order lets a source point
 * into the string being changed. Copying, concatenation and insertion go by the stored length,
 * while comparison, trimming and the searches stop at the first 0 unit, so the two views differ
 * once a 0 sits inside the text. The stream functions store the units with their terminator and
 * read them back through assignment from a pointer.
 */
#include "CString.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "ByteStream.h"
#include "TextConv.h"

namespace {

// Even the empty text gets its own allocation, because the destructor and Adopt call delete[] on
// whatever m_ptstr holds.
wchar_t* NewEmptyBuffer() {
    wchar_t* buffer = new wchar_t[1];
    buffer[0] = 0;
    return buffer;
}

uint32_t TerminatedLength(const wchar_t* text) {
    return text ? static_cast<uint32_t>(std::wcslen(text)) : 0;
}

// Tab, line feed, carriage return and space. Other blanks, such as the no-break space 0xA0, stay
// in the text.
bool IsTrimmed(wchar_t ch) {
    return ch == 9 || ch == 10 || ch == 13 || ch == 32;
}

}  // namespace

CString::CString() : m_ptstr(NewEmptyBuffer()), m_nDataLength(0) {}

CString::CString(const CString& other) : m_ptstr(nullptr), m_nDataLength(0) {
    m_ptstr = new wchar_t[other.m_nDataLength + 1];
    std::wmemcpy(m_ptstr, other.m_ptstr, other.m_nDataLength);
    m_ptstr[other.m_nDataLength] = 0;
    m_nDataLength = other.m_nDataLength;
}

CString::CString(CString&& other) noexcept
    : m_ptstr(other.m_ptstr), m_nDataLength(other.m_nDataLength) {
    // The source needs a buffer of its own, not a null pointer: methods such as ConcatCopy and
    // TrimRight write through m_ptstr without checking it.
    other.m_ptstr = NewEmptyBuffer();
    other.m_nDataLength = 0;
}

CString::CString(const wchar_t* text) : m_ptstr(nullptr), m_nDataLength(0) {
    const uint32_t length = TerminatedLength(text);
    m_ptstr = new wchar_t[length + 1];
    if (length) std::wmemcpy(m_ptstr, text, length);
    m_ptstr[length] = 0;
    m_nDataLength = length;
}

CString::CString(const char* text) : m_ptstr(NewEmptyBuffer()), m_nDataLength(0) {
    *this = text;
}

CString::~CString() {
    delete[] m_ptstr;
}

// Takes ownership of buffer, which must come from new[] and have room for length + 1 units. The
// old buffer dies here, so callers finish reading from it first.
void CString::Adopt(wchar_t* buffer, uint32_t length) {
    delete[] m_ptstr;
    m_ptstr = buffer;
    m_nDataLength = length;
}

void CString::Empty() {
    Adopt(NewEmptyBuffer(), 0);
}

// Copies length units of text, which may lie inside this string's own buffer.
void CString::AssignUnits(const wchar_t* text, uint32_t length) {
    if (length == 0) {
        Empty();
        return;
    }
    // The stored length stands in for the capacity, so a text that is no longer than the present
    // one reuses the buffer. A terminated text inside this buffer takes this path: assigning the
    // tail at offset 2 of "abcdef" moves 4 units down over themselves, which is why it is wmemmove
    // and not wmemcpy.
    if (m_nDataLength >= length) {
        std::wmemmove(m_ptstr, text, length);
        m_ptstr[length] = 0;
        m_nDataLength = length;
        return;
    }
    wchar_t* buffer = new wchar_t[length + 1]();
    std::wmemcpy(buffer, text, length);
    Adopt(buffer, length);
}

CString& CString::operator=(const CString& other) {
    if (this != &other) AssignUnits(other.m_ptstr, other.m_nDataLength);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        delete[] m_ptstr;
        m_ptstr = other.m_ptstr;
        m_nDataLength = other.m_nDataLength;
        other.m_ptstr = NewEmptyBuffer();
        other.m_nDataLength = 0;
    }
    return *this;
}

CString& CString::operator=(const wchar_t* text) {
    // Assigning the string's own start changes nothing, and the stored length survives even when a
    // 0 unit lies inside the text.
    if (text == m_ptstr) return *this;
    AssignUnits(text, TerminatedLength(text));
    return *this;
}

CString& CString::operator=(const char* text) {
    const int length = text ? MultiByteToWideChar(0, 0, text, -1, nullptr, 0) : 0;
    if (length <= 0) {
        Empty();
        return *this;
    }
    wchar_t* buffer = new wchar_t[length + 1];
    MultiByteToWideChar(0, 0, text, -1, buffer, length);
    Adopt(buffer, static_cast<uint32_t>(length));
    return *this;
}

void CString::ConcatCopy(int len1, const wchar_t* text1, int len2, const wchar_t* text2) {
    if (len1 < 0) len1 = 0;
    if (len2 < 0) len2 = 0;
    if (len1 == 0 && len2 == 0) {
        // Nothing to join: the present buffer is kept and only cut to the empty text.
        m_ptstr[0] = 0;
        m_nDataLength = 0;
        return;
    }
    const uint32_t length = static_cast<uint32_t>(len1) + static_cast<uint32_t>(len2);
    wchar_t* buffer = new wchar_t[length + 1];
    if (len1) std::wmemcpy(buffer, text1, len1);
    if (len2) std::wmemcpy(buffer + len1, text2, len2);
    buffer[length] = 0;
    // The sources may be this string's own buffer: free it only after copying.
    Adopt(buffer, length);
}

void CString::ConcatInPlace(int len, const wchar_t* text) {
    if (len <= 0) return;
    // The string's own buffer is the first source, so every append copies the whole text into a
    // new allocation. Appending a string to itself works too, since both sources are read before
    // the old buffer is freed.
    ConcatCopy(static_cast<int>(m_nDataLength), m_ptstr, len, text);
}

CString& CString::operator+=(const wchar_t* text) {
    const uint32_t length = TerminatedLength(text);
    if (length) ConcatInPlace(static_cast<int>(length), text);
    return *this;
}

CString& CString::operator+=(const CString& text) {
    ConcatInPlace(static_cast<int>(text.m_nDataLength), text.m_ptstr);
    return *this;
}

CString& CString::operator+=(wchar_t ch) {
    // The address of a single unit is enough, as ConcatCopy goes by the count and needs no
    // terminator.
    ConcatInPlace(1, &ch);
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString result;
    result.ConcatCopy(a.GetLength(), a.m_ptstr, b.GetLength(), b.m_ptstr);
    return result;
}

CString operator+(const CString& a, const wchar_t* b) {
    CString result;
    result.ConcatCopy(a.GetLength(), a.m_ptstr, static_cast<int>(TerminatedLength(b)), b);
    return result;
}

CString operator+(const wchar_t* a, const CString& b) {
    CString result;
    result.ConcatCopy(static_cast<int>(TerminatedLength(a)), a, b.GetLength(), b.m_ptstr);
    return result;
}

wchar_t* CString::GetBuffer(int n) {
    if (n < 0) n = 0;
    // From here on the length is n, however little the caller writes, because ReleaseBuffer does
    // nothing. TrimRight is one way to bring the length back to the terminator.
    if (m_nDataLength >= static_cast<uint32_t>(n)) return m_ptstr;
    // Zero-filled, so that whatever the caller leaves unwritten reads as the end of the text.
    Adopt(new wchar_t[static_cast<uint32_t>(n) + 1](), static_cast<uint32_t>(n));
    return m_ptstr;
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0) start = 0;
    for (uint32_t i = static_cast<uint32_t>(start); i < m_nDataLength; ++i) {
        // Testing for the end before the match means that a search for the character 0 answers -1.
        if (m_ptstr[i] == 0) break;
        if (m_ptstr[i] == ch) return static_cast<int>(i);
    }
    return -1;
}

int CString::Find(const wchar_t* sub, int start) const {
    if (!sub || !*sub) return -1;
    if (start < 0) start = 0;
    // A start equal to the length is allowed: it points at the terminator, where a non-empty sub
    // cannot match. Anything further would read outside the buffer.
    if (static_cast<uint32_t>(start) > m_nDataLength) return -1;
    const wchar_t* found = std::wcsstr(m_ptstr + start, sub);
    return found ? static_cast<int>(found - m_ptstr) : -1;
}

int CString::FindOneOf(const wchar_t* set) const {
    if (!set || !*set) return -1;
    // wcscspn answers the index of the terminator when no character of the set occurs, so a 0 unit
    // at that index means not found. For "ab,c" and the set ",;" the index is 2.
    const std::size_t index = std::wcscspn(m_ptstr, set);
    return m_ptstr[index] ? static_cast<int>(index) : -1;
}

int CString::ReverseFind(wchar_t ch) const {
    const wchar_t* found = std::wcsrchr(m_ptstr, ch);
    // wcsrchr finds the terminator when asked for 0, hence the separate test of ch.
    return (found && ch != 0) ? static_cast<int>(found - m_ptstr) : -1;
}

CString CString::Mid(int start, int count) const {
    CString result;
    if (start < 0) start = 0;
    if (count <= 0) return result;
    // The sum is taken in 64 bits so that two large ints cannot wrap. With "abcdef", start 2 and
    // count 3 give "cde", while start 4 and count 3 reach 7 and give the empty string, not a
    // shortened one.
    if (static_cast<uint64_t>(start) + static_cast<uint64_t>(count) > m_nDataLength) return result;
    result.ConcatCopy(count, m_ptstr + start, 0, nullptr);
    return result;
}

void CString::TrimRight() {
    // Counting from the terminator instead of using the stored length also drops a 0 unit inside
    // the text and everything after it.
    uint32_t length = TerminatedLength(m_ptstr);
    while (length > 0 && IsTrimmed(m_ptstr[length - 1])) --length;
    m_ptstr[length] = 0;
    m_nDataLength = length;
}

void CString::TrimLeft() {
    const uint32_t length = TerminatedLength(m_ptstr);
    uint32_t skip = 0;
    while (skip < length && IsTrimmed(m_ptstr[skip])) ++skip;
    if (skip == 0) return;
    // The ranges overlap, and the extra unit carries the terminator along. For two spaces and
    // "ab", skip is 2, 3 units move and the length becomes 2.
    std::wmemmove(m_ptstr, m_ptstr + skip, length - skip + 1);
    m_nDataLength = length - skip;
}

int CString::Insert(int index, wchar_t ch) {
    if (ch == 0) return GetLength();
    const wchar_t text[2] = {ch, 0};
    return Insert(index, text);
}

int CString::Insert(int index, const wchar_t* text) {
    const uint32_t count = TerminatedLength(text);
    if (count == 0) return GetLength();
    if (index < 0) index = 0;
    if (static_cast<uint32_t>(index) > m_nDataLength) index = static_cast<int>(m_nDataLength);
    const uint32_t length = m_nDataLength + count;
    wchar_t* buffer = new wchar_t[length + 1];
    std::wmemcpy(buffer, m_ptstr, index);
    std::wmemcpy(buffer + index, text, count);
    // The tail comes from the old buffer, which Adopt frees only afterwards, so text may be part
    // of this string. Inserting "XY" at 2 in "abcd" copies 2, 2 and 2 units.
    std::wmemcpy(buffer + index + count, m_ptstr + index, m_nDataLength - index);
    buffer[length] = 0;
    Adopt(buffer, length);
    return GetLength();
}

void CString::Format(const wchar_t* format, ...) {
    std::wstring text;
    if (format) {
        va_list args;
        va_start(args, format);
        FormatWideV(text, format, args);
        va_end(args);
    }
    wchar_t* buffer = new wchar_t[text.size() + 1];
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    Adopt(buffer, static_cast<uint32_t>(text.size()));
}

bool operator==(const CString& a, const CString& b) {
    // Stored lengths play no part: "ab" with a 0 appended has length 3 and still equals "ab".
    return std::wcscmp(a.m_ptstr, b.m_ptstr) == 0;
}

bool operator==(const CString& a, const wchar_t* b) {
    return std::wcscmp(a.m_ptstr, b ? b : L"") == 0;
}

bool operator<(const CString& a, const CString& b) {
    return std::wcscmp(a.m_ptstr, b.m_ptstr) < 0;
}

void WriteCString(std::ostream& out, const CString& text) {
    WriteInt32LE(out, static_cast<int32_t>(text.m_nDataLength + 1));
    // The bound is inclusive so that the terminator is written as well. "ab" becomes the count 3
    // and three units, 16 bytes in all.
    for (uint32_t i = 0; i <= text.m_nDataLength; ++i)
        WriteInt32LE(out, static_cast<int32_t>(text.m_ptstr[i]));
}

bool ReadCString(std::istream& in, CString& text) {
    int32_t count = 0;
    if (!ReadInt32LE(in, count)) return false;
    // Even an empty text has its terminator and so a count of 1. The count itself was read without
    // error, so the stream has to be failed by hand.
    if (count < 1) {
        in.setstate(std::ios::failbit);
        return false;
    }
    // Grow with the data actually read, so that a forged count cannot make a large allocation.
    constexpr uint32_t kChunkUnits = 4096;
    std::vector<wchar_t> units;
    units.reserve(count < static_cast<int32_t>(kChunkUnits) ? count : kChunkUnits);
    unsigned char bytes[kChunkUnits * 4];
    uint32_t left = static_cast<uint32_t>(count);
    while (left > 0) {
        // A count of 5000 is read as 4096 and then 904 units. A short read returns before text is
        // touched.
        const uint32_t now = left < kChunkUnits ? left : kChunkUnits;
        if (!ReadBytes(in, bytes, now * 4)) return false;
        for (uint32_t i = 0; i < now; ++i) {
            const unsigned char* b = bytes + 4 * i;
            units.push_back(static_cast<wchar_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                                 uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24));
        }
        left -= now;
    }
    // Guards the assignment below against stored data whose last unit is not 0.
    units.push_back(0);
    text = units.data();
    return true;
}
