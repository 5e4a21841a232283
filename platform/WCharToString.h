// Text between the core's CString (32-bit characters) and QString.
//
// Two pairs, because the core holds text in two ways:
// - getStringFromWchar / getCStringFromNSString: the text's UTF-8 bytes stored one per
//   character, the form in which text travels byte for byte to the modem and into files;
// - CStringToNSString / NSStringToCString: one character per Unicode character, so every
//   character, those beyond the 16-bit range included, survives the trip.
// A null pointer gives a null QString; both directions stop at the first NUL character, as the
// core's texts are terminated. A lone surrogate in a QString becomes U+FFFD.
#pragma once

#include <QString>

#include "CString.h"

class WCharToString {
public:
    // The characters as bytes, read as UTF-8. A null QString when a character is above 0xFF or
    // the bytes are not valid UTF-8 (the text was not of that form).
    static QString getStringFromWchar(const wchar_t* text);
    // The string's UTF-8 bytes, one character each.
    static CString getCStringFromNSString(const QString& text);
    // The characters as Unicode code points. One that is no Unicode character (above 0x10FFFF,
    // or a surrogate value) becomes U+FFFD.
    static QString CStringToNSString(const wchar_t* text);
    static QString CStringToNSString(const CString& text) { return CStringToNSString(text.GetString()); }
    // The string's code points as characters.
    static CString NSStringToCString(const QString& text);
};
