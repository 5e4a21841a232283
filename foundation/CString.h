// CString: the wide text type of the core. One owned heap buffer of 32-bit characters, always
// terminated by a 0 unit, deep copies, no sharing. Indices and lengths count characters.
#pragma once

#include <cstdint>
#include <iosfwd>

class CString {
public:
    CString();
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const wchar_t* text);  // NOLINT: implicit, as the core builds strings from literals
    CString(const char* text);     // NOLINT: narrow text, converted byte for byte
    ~CString();

    // Frees the buffer and installs a new empty one.
    void Empty();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    // Works for any pointer, a pointer into this string's own buffer included.
    CString& operator=(const wchar_t* text);
    CString& operator=(const char* text);

    // Sets the text to len1 units of text1 followed by len2 units of text2, in a new buffer.
    void ConcatCopy(int len1, const wchar_t* text1, int len2, const wchar_t* text2);
    // Appends len units.
    void ConcatInPlace(int len, const wchar_t* text);

    CString& operator+=(const wchar_t* text);
    CString& operator+=(const CString& text);
    // Always appends, the character 0 included (the length grows by one).
    CString& operator+=(wchar_t ch);

    // When the text is at least n characters long, answers the buffer unchanged; otherwise the
    // text is dropped and a zero-filled buffer of n + 1 units with length n is answered.
    wchar_t* GetBuffer(int n);
    void ReleaseBuffer() {}

    // Negative start positions count as 0.
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* sub, int start = 0) const;
    int FindOneOf(const wchar_t* set) const;
    int ReverseFind(wchar_t ch) const;
    // count characters from start; the empty string when start + count exceeds the length.
    CString Mid(int start, int count) const;

    void TrimRight();
    void TrimLeft();

    // Inserts before index (beyond the end appends, negative inserts at the front); answers the
    // new length. The character 0 and a null or empty text insert nothing.
    int Insert(int index, wchar_t ch);
    int Insert(int index, const wchar_t* text);

    // printf-style formatting; %s and %c take wide texts and characters. The text is formatted
    // in full into a new buffer, so an argument may be this string's own text. Numbers are
    // formatted in the "C" locale whatever the process locale is.
    void Format(const wchar_t* format, ...);

    int GetLength() const { return static_cast<int>(m_nDataLength); }
    bool IsEmpty() const { return m_nDataLength == 0; }
    const wchar_t* GetString() const { return m_ptstr; }
    wchar_t GetAt(int index) const { return m_ptstr[index]; }

    // Compare the terminated texts.
    friend bool operator==(const CString& a, const CString& b);
    friend bool operator==(const CString& a, const wchar_t* b);
    friend bool operator<(const CString& a, const CString& b);

    wchar_t* m_ptstr;
    uint32_t m_nDataLength;

private:
    void Adopt(wchar_t* buffer, uint32_t length);
    void AssignUnits(const wchar_t* text, uint32_t length);
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const wchar_t* b);
CString operator+(const wchar_t* a, const CString& b);

inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, const wchar_t* b) {
    return !(a == b);
}

// Stream form: int32 n = length + 1 (little-endian), then n 32-bit units, the last one 0.
void WriteCString(std::ostream& out, const CString& text);
// Reads one stream form. A count below 1 or beyond what the stream still holds, or a short read,
// leaves the stream failed and the string unchanged; nothing is allocated from an unchecked count.
// The text is taken up to the first 0 unit. Answers whether the read succeeded.
bool ReadCString(std::istream& in, CString& text);
