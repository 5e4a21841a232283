// Character tables: the GSM 7-bit default alphabet (3GPP TS 23.038) and GB2312.
//
// GSM: the system's narrow text is Latin-1, one byte per character; septet text is one septet
// value (0x00-0x7F) per byte, before packing. The extension table's characters (form feed,
// [ ] { } | ^ ~ \ and the euro sign) are sent as two septets (the escape 0x1B and their code),
// which is how the SMS editor counts them; every other character is one septet.
//
// Part text is the narrow form in which the parts and the alphanumeric addresses of 7-bit
// messages are held and stored: Latin-1, except that the C1 positions, which no message text
// uses, stand for the characters of the alphabet that Latin-1 lacks, so that nothing is lost:
// 0x80 the euro sign, 0x80 plus its septet value each Greek capital (0x90 is delta).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "CString.h"

// --- GSM 7-bit default alphabet ---

constexpr int kGsmEscape = 0x1B;
constexpr int kGsmNoCharacter = 128;  // answer of the single-character lookups for "none"
constexpr unsigned char kPartEuro = 0x80;

// Septet value to Latin-1; the values without a Latin-1 character (the Greek capitals 0x10 and
// 0x12-0x1A, and the escape 0x1B) give '_'.
extern const std::array<unsigned char, 128> GsmToLatin1Table;
// Latin-1 to septet value: the alphabet's own characters, accented letters it lacks as their
// base letter, the Greek capitals of part text, everything else 0x5F.
extern const std::array<unsigned char, 256> Latin1ToGsmTable;
// Septet value to Unicode, the Greek capitals included (the escape gives U+001B).
extern const std::array<uint16_t, 128> GsmToUnicodeTable;

struct GsmExtPair {
    unsigned char latin1;
    unsigned char code;  // the septet after the escape
};
// The extension characters Latin-1 has: form feed, [ ] { } | ^ ~ and backslash.
extern const std::array<GsmExtPair, 9> GsmExtTable;

// Septets to Latin-1. An escape followed by an extension code gives that character (a form feed
// or a Latin-1 bracket, brace, ...; the euro sign has no Latin-1 form and gives '_'); an escape
// followed by a code without an extension character gives that code's default character; a
// doubled escape, or one at the end, gives a space. Values 0x80 and above give '_'.
std::string GsmToLatin1(const std::string& septets);
// Latin-1 (or part text) to septets; the extension characters become two septets each, so the
// result may be longer than the text.
std::string Latin1ToGsm(const std::string& latin1);
// Septets to wide text, as GsmToLatin1 but every character shown as itself: the Greek capitals
// and the euro sign included.
CString GsmToCString(const std::string& septets);
// Wide text to septets: the alphabet's characters (Greek capitals and the euro sign included),
// the Latin-1 fall-backs of Latin1ToGsm, anything else 0x5F.
std::string CStringToGsm(const CString& text);

// Septets to part text: every character kept (see above).
std::string GsmToPartText(const std::string& septets);
// One character of part text as Unicode, and back (-1 when part text has no such character).
uint32_t PartCharToUnicode(unsigned char c);
int UnicodeToPartChar(uint32_t cp);
CString PartTextToCString(const std::string& part);
// Wide text to part text; false when a character cannot be sent in the 7-bit alphabet.
bool CStringToPartText(const CString& text, std::string& part);
// Septets a character takes in the 7-bit alphabet: 1, 2 when escaped, 0 when the alphabet can
// hold it neither as itself nor as a base letter.
int GsmSeptetCount(uint32_t cp);

// The extension code of a Latin-1 (or part text) character, kGsmNoCharacter when it is not sent
// escaped.
int Latin1ToGsmExt(int latin1);
// The Latin-1 character of an extension code (the form feed included), kGsmNoCharacter for none.
int GsmExtToLatin1(int code);
// One character through Latin1ToGsmTable; kGsmNoCharacter above 255 or below 0.
int Latin1CharToGsm(int latin1);
// One value through GsmToLatin1Table; kGsmNoCharacter above 127 or below 0.
int GsmCharToLatin1(int septet);

// --- GB2312 ---

constexpr int kGb2312CharCount = 7445;

// Forward: per lead byte the (first, last) index into the next two tables, first -1 for none.
extern const int16_t Gb2312RowTable[256][2];
extern const unsigned char Gb2312TrailBytes[kGb2312CharCount];  // sorted within each lead byte
extern const uint16_t Gb2312ToUcs2Table[kGb2312CharCount];
// Reverse: per high byte of the UCS-2 value.
extern const int16_t Ucs2RowTable[256][2];
extern const unsigned char Ucs2LowBytes[kGb2312CharCount];  // sorted within each high byte
extern const uint16_t Ucs2ToGb2312Table[kGb2312CharCount];  // lead byte in the high half

// Binary search of a sorted byte array between first and last inclusive; the index or -1.
int FindByteInRange(const unsigned char* sorted, unsigned char value, int first, int last);

// GB2312 text (NUL-terminated) to UCS-2 little-endian units in dst (dstSize bytes). A byte below
// 0x80 is one unit; a lead byte and its trail byte give their character, or 0xFFFF when there is
// none. A lead byte that is the last byte of the text ends the conversion. Stops when dst has
// room only for the 0 unit, which always follows. *outBytes (when given) = the bytes before the
// 0 unit; answers that number plus 2 (0 when dst cannot hold even the 0 unit).
int Gb2312ToUcs2(unsigned char* dst, int dstSize, const char* gb2312, int* outBytes);
// UCS-2 little-endian units up to a 0 unit to GB2312 in dst (dstSize bytes). A unit below 0x80 is
// one byte; any other gives its two bytes, lead first, or 0xFF 0xFF when it has none. Stops before
// a character that would leave no room for the NUL, which always follows. *outBytes = the bytes
// before the NUL; answers that number plus 1 (0 when dst cannot hold even the NUL).
int Ucs2ToGb2312(char* dst, int dstSize, const unsigned char* ucs2le, int* outBytes);

// Whole texts, for files written in GB2312 (the phonebook's CSV files).
CString Gb2312ToCString(const std::string& gb2312);
std::string CStringToGb2312(const CString& text);
