// Records that the modem operations of Connection fill and read, and the small pure helpers
// behind them: the supplementary-service control strings, the comma-list split of the
// cell-broadcast settings and the decoders of SIM image instances.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CString.h"
#include "CallRecord.h"

// The current operator (+COPS?).
struct OPERINFO {
    int nMode = -1;   // 0 automatic, 1 manual, ...
    CString strOper;  // in the requested format
};

// One entry of the operator list (+COPS=?).
struct OPERINFOEX {
    int16_t nStat = -1;  // 0 unknown, 1 available, 2 current, 3 forbidden; -1 not given
    CString strNumeric;  // country and network code
    CString strLongName;
    int16_t nAcT = -1;  // access technology; -1 not given
};

// Cell-broadcast settings (+CSCB?).
struct CBCONFIG {
    bool bEnabled = false;  // mode 0: the listed message types are accepted
    bool bParam4 = false;   // a fourth value was given and is not 0
    std::vector<CString> vecMids;
    std::vector<CString> vecDcss;
};

// Call forwarding of one reason.
//   nReason  0 unconditional, 1 busy, 2 no reply, 3 not reachable, 4 all, 5 all conditional
//   bStatus  after a read: 1 when forwarding is active for some class;
//            for a write: the operation 0 disable, 1 enable, 2 interrogate, 3 register, 4 erase
//   nClass   bit i set: forwarding active for class value 1 << i
//   nTime    no-reply time per class, 4 bits per class (bits 4i..4i+3), seconds / 5
//   strNumbers  the forwarded-to number of each of the 8 classes, each followed by ';'
struct CFSTRUCT {
    int nReason = 0;
    uint8_t bStatus = 0;
    uint8_t nClass = 0;
    uint8_t nType = 0;
    uint32_t nTime = 0;
    CString strNumbers;

    CFSTRUCT() = default;

    uint8_t GetClassMask() const;
    // Sets the slot of every class in mask to seconds / 5 (below 0 gives 0, above 30 gives 6).
    int SetNoReplyTime(int seconds, uint8_t mask);
    // Seconds of the lowest class in mask; 0 for an empty mask.
    int GetNoReplyTime(uint8_t mask) const;
    // The number of the lowest class in mask; empty when none is stored.
    CString GetNumber(uint8_t mask) const;
    // The classes in mask get number, the others keep theirs; nType follows the leading '+'.
    int SetNumber(const CString& number, uint8_t mask);
};

// The eight barring facilities with a service code; null for any other facility.
const char* BarringServiceCode(const char* facility);

// The full AT+ECUSD command (closing CR included) carrying the barring control string:
//   <op prefix><code>[*<password>][*<class>]#   op 0 "#", 1 "*", 2 "*#"
// With no password and a class above 0 the default password fills in. False, out empty, for a
// facility without a code, an op outside 0 to 2, or a password that is not all digits.
bool BuildBarringCommand(std::string& out, const char* facility, int op, int serviceClass,
                         const std::string& password, const std::string& defaultPassword);

// The full AT+ECUSD command carrying the forwarding control string of cf with operation op
// (0 "#", 1 "*", 2 "*#", 3 "**", 4 "##"). False, out empty, for a reason outside 0 to 5, an op
// outside 0 to 4, or a forwarded-to number that is not an optional '+' and digits.
bool BuildForwardingCommand(std::string& out, int op, const CFSTRUCT& cf);

// Appends the comma-separated pieces of list to out (out is not emptied). A comma in first
// place does not split: the rest of the list is then one piece.
void SplitCommaList(std::vector<CString>& out, const CString& list);

// Basic (black and white) image body as hexadecimal text into 32-bit pixels, one data bit per
// pixel, most significant first: 0xFFFFFF set, 0 clear. Writes at most size bytes of pixels and
// then one zero byte (out needs size + 1 bytes). True when exactly size bytes were filled.
bool DecodeBasicImage(const char* hex, void* out, int size);
// Colour image instance from its bits-per-point byte on: bits per point, colour-table entries
// (0 means 256), colour-table location (offset from the start of the instance), then the body.
// Pixels as red, green, blue, 0. Writes at most size bytes and one zero byte after them. False
// for an unusable header, a colour table outside the text or a colour index outside the table.
bool DecodeColourImage(const char* hex, void* out, int size);
// Writes red, green, blue and 0; answers 4.
int PackRgbEntry(uint8_t* out, uint8_t red, uint8_t green, uint8_t blue);
