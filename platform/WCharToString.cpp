/*
 * Converts text between wide strings and QString in two forms that must not be mixed, because they
 * agree only for ASCII. The letter U+00E9 is the two characters 0xC3 0xA9 in the byte form, but
 * the single character 0xE9 in the code point form.
 */
#include "WCharToString.h"

#include <string>
#include <vector>

#include <QList>

#include "TextConv.h"

QString WCharToString::getStringFromWchar(const wchar_t* text) {
    if (!text) return {};
    std::string utf8;
    if (!WideBytesToUtf8(text, utf8)) return {};
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (s.isNull()) s = QString("");  // an empty text is still a text
    return s;
}

CString WCharToString::getCStringFromNSString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::wstring wide;
    wide.reserve(static_cast<size_t>(utf8.size()));
    for (char c : utf8) {
        if (c == 0) break;
        // The step through unsigned char keeps bytes from 0x80 up in the range 0x80 to 0xFF; a
        // signed char would be widened as a negative number.
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return CString(wide.c_str());
}

QString WCharToString::CStringToNSString(const wchar_t* text) {
    if (!text) return {};
    std::u32string points;
    for (const wchar_t* p = text; *p; ++p) {
        char32_t c = static_cast<char32_t>(static_cast<uint32_t>(*p));
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        points += c;
    }
    QString s = QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
    if (s.isNull()) s = QString("");
    return s;
}

CString WCharToString::NSStringToCString(const QString& text) {
    const QList<uint> points = text.toUcs4();
    std::wstring wide;
    wide.reserve(static_cast<size_t>(points.size()));
    for (uint c : points) {
        if (c == 0) break;
        // Needs a wchar_t of 32 bits: 16 bits would cut U+1F600 down to 0xF600.
        wide += static_cast<wchar_t>(c);
    }
    return CString(wide.c_str());
}
