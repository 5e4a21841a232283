// Text conversions of the core: narrow and wide text byte for byte, UCS-2 hex for the modem,
// UTF-8 and UTF-16, the Windows-style conversion and formatting functions, and the wide format
// fix-up that gives %s and %c their wide meaning.
//
// Narrow text is never decoded as UTF-8 here: each byte 0x01-0xFF is the character with the
// same code, and back. A character above 0xFF has no narrow form.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "CString.h"

// --- Text for the modem ---

// The low 8 bits of each character, embedded 0 characters included.
std::string CStringToStdString(const CString& text);
// Four upper-case hex digits per UTF-16 unit: a character above 0xFFFF goes as its surrogate
// pair, so the modem always sees complete groups of four digits.
std::string CStringToUcs2Hex(const CString& text);
// Four hex digits (either case) per character; 1 to 3 trailing digits are ignored; a text of
// fewer than four characters gives the empty string. A pair of surrogates becomes one character.
// When any group holds a character that is not a hex digit, the whole input is taken as plain
// narrow text instead.
CString Ucs2HexToCString(const std::string& hex);
// '0'-'9', 'A'-'F' and 'a'-'f' give 0-15; any other character gives -1.
int HexDigitValue(char c);

// UTF-8 up to the terminating NUL (or up to length bytes). A malformed sequence, or one cut short
// by the end, ends the decoding. Four-byte sequences give characters above 0xFFFF.
CString Utf8ToCString(const unsigned char* utf8);
CString Utf8ToCString(const unsigned char* utf8, std::size_t length);
// UTF-16 units to UTF-8; a valid surrogate pair becomes one four-byte sequence, a lone
// surrogate is encoded on its own.
std::string Utf16ToUtf8(const uint16_t* units, int count);
// CString (UTF-32) to UTF-8 and back, for the platform layer and files that are UTF-8.
std::string CStringToUtf8(const CString& text);
// Characters taken as bytes (each must be 0x01-0xFF) and those bytes read as UTF-8: the way back
// for text whose UTF-8 bytes were stored one per character. False when a character is above 0xFF
// or the bytes are not valid UTF-8.
bool WideBytesToUtf8(const wchar_t* text, std::string& utf8);

// --- Windows-style functions ---

// Converts srcLen bytes of src (up to its NUL when srcLen is negative) byte for byte. Writes at
// most dstSize characters and a 0 after them (the caller provides dstSize + 1); answers the number
// of characters written, or the number needed when dst is null. codePage and flags are ignored.
int MultiByteToWideChar(unsigned int codePage, unsigned int flags, const char* src, int srcLen,
                        wchar_t* dst, int dstSize);
// The reverse, srcLen characters (up to the 0 when negative). A character above 0xFF cannot be
// converted: the answer is then 0 and dst holds the empty text. usedDefault, when given, tells
// whether that happened.
int WideCharToMultiByte(unsigned int codePage, unsigned int flags, const wchar_t* src, int srcLen,
                        char* dst, int dstSize, const char* defaultChar, bool* usedDefault);
// Converted copies in new[] arrays the caller frees with delete[]; null for null input or,
// narrow, for a character above 0xFF.
char* WideToMultiByteAlloc(const wchar_t* text);
wchar_t* MultiByteToWideAlloc(const char* text);

// A copy of the wide format in which the conversion letter s becomes S and c becomes C, so that
// they take wide texts and characters. Flags, width and precision may stand between the '%' and
// the letter; a directive with a length modifier is left as written. A doubled '%' is copied.
// The copy is a new[] array the caller frees.
wchar_t* FixWideFormat(const wchar_t* format);
std::wstring FixWideFormatString(const wchar_t* format);

// FixWideFormat, then swprintf into buffer, which holds 512 characters; answers swprintf's result.
int WideSprintf(wchar_t* buffer, const wchar_t* format, ...);

// Formats in the "C" locale, in full, into out (FixWideFormat applied first when fixFormat).
// False when the arguments cannot be formatted (out is then empty).
bool FormatWideV(std::wstring& out, const wchar_t* format, va_list args, bool fixFormat = true);
bool FormatNarrowV(std::string& out, const char* format, va_list args);
std::string FormatNarrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Case-insensitive comparison with 'A'-'Z' folded to lower case.
int _stricmp(const char* a, const char* b);
wchar_t* _wcsupr(wchar_t* text);
wchar_t* _wcslwr(wchar_t* text);

// Puts number formatting and parsing of the whole process back into the "C" locale; the user
// interface calls it once its toolkit has set the user's locale, so that the core formats and
// reads numbers as the headless tests do. The formatting functions above do not depend on it.
void KeepCNumericLocale();

// While alive, the calling thread formats numbers in the "C" locale.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    void* m_previous;
};
