// Cell-broadcast pages (the PDU text of +CBM) turned into one line of text for the status bar.
//
// A page is hexadecimal, two characters per octet: serial number (2 octets), message identifier
// (2), data coding scheme (1), page parameter (1), then up to 82 octets of content. Everything
// is sized from the input: a full page gives 93 septets, and UTF-8 may take three bytes for one.
#pragma once

#include <string>
#include <string_view>

// The alphabet of a cell-broadcast data coding scheme, as the values of the display code.
enum CbsAlphabet : int {
    CBS_GSM7 = 0,
    CBS_8BIT = 4,
    CBS_UCS2 = 8,
    CBS_RESERVED = 12,
};

// What a data coding scheme says about the content.
struct CbsScheme {
    CbsAlphabet alphabet = CBS_GSM7;
    bool languagePrefix = false;  // 0x10, 0x11: the text starts with a two-character language
    bool userDataHeader = false;  // group 1001: the content starts with a header
    bool compressed = false;      // general data coding with compression: cannot be shown
};
CbsScheme CbsSchemeOf(int dcs);

// The content octets (hexadecimal, as in the page) decoded with the scheme's alphabet, in UTF-8.
// An odd last character is dropped; decoding stops at the first pair that is not hexadecimal.
// Trailing padding (CR, and NUL in 8-bit and UCS-2 content) is not shown.
std::string DecodeCellBroadcastText(int dcs, std::string_view contentHex);

// A whole page: the scheme from characters 8 and 9, the content from character 12 on. A page
// too short to hold its header gives an empty text.
std::string DecodeCellBroadcastPage(std::string_view pduHex);
