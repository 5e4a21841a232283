// Answer parsers: pure functions from one answer line to typed columns.
//
// Each parser reads one line of the modem's answer (without CR LF) and appends the columns of
// that line to a row whose column 0 the caller has already set to the command's expected prefix.
// It answers a Status: on failure the row is to be dropped whole (the parser may have appended
// part of it), so a reader never sees a half-read line as if it were the modem's answer.
//
// The parsers accept every form the standards allow for the same answer: blanks after ':' and
// ',', values quoted or bare where either is seen, optional trailing fields, upper or lower case
// hexadecimal text (kept as sent). Quotes are matched, so a comma or parenthesis inside a quoted
// text is text. Numbers must be whole: "12x" or an overflowing number is an error, never 12 or
// a wrapped value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ATRecords.h"
#include "ATRowBuild.h"

namespace atparse {

struct Status {
    bool ok = true;
    const char* field = nullptr;  // the field that could not be read
    std::size_t pos = 0;          // where in the line

    explicit operator bool() const { return ok; }
    static Status Ok() { return {}; }
    static Status Fail(const char* f, std::size_t p) { return {false, f, p}; }
};

// Generic forms.
Status ParseText(std::string_view line, ATROW& row);
// <text>   a bare answer line, taken whole.
Status ParseBareText(std::string_view line, ATROW& row);
Status ParseInt(std::string_view line, ATROW& row);
Status ParseQuoted(std::string_view line, ATROW& row);
// The bare answers of AT+CGSN and AT+CIMI; these put the value in column 0 of an empty row.
// An echoed command line is not an answer: IsEchoLine tells it apart so it can be passed over.
Status ParseSerial(std::string_view line, ATROW& row);
Status ParseImsi(std::string_view line, ATROW& row);
bool IsEchoLine(std::string_view line);

// Registration, identity, locks and network.
Status ParseCregRead(std::string_view line, ATROW& row);
Status ParseEpincRead(std::string_view line, ATROW& row);
Status ParseClck(std::string_view line, ATROW& row);
Status ParseClir(std::string_view line, ATROW& row);
Status ParseCopsRead(std::string_view line, ATROW& row);
Status ParseCopsTest(std::string_view line, ATROW& row);
Status ParseEratRead(std::string_view line, ATROW& row);
Status ParseCrsm(std::string_view line, ATROW& row);

// Messages and storage.
Status ParseCscaRead(std::string_view line, ATROW& row);
Status ParseCpmsSet(std::string_view line, ATROW& row);
Status ParseCpmsRead(std::string_view line, ATROW& row);
Status ParseEqsi(std::string_view line, ATROW& row);
Status ParseCmgrHeader(std::string_view line, ATROW& row);
// The PDU line after a +CMGR header: appended to the header's row as column 4.
Status ParseCmgrPdu(std::string_view line, ATROW& headerRow);
Status ParseCmglHeader(std::string_view line, ATCMGLHEADER& out);
// A PDU line: hexadecimal digits in pairs, in either case, holding at least the service-centre
// part announced by its first octet plus tpduLength octets (tpduLength < 0: not checked).
Status CheckPduLine(std::string_view line, int tpduLength);
Status ParseCscbRead(std::string_view line, ATROW& row);

// Phonebook.
Status ParseCpbsTest(std::string_view line, ATROW& row);
Status ParseCpbsRead(std::string_view line, ATROW& row);
Status ParseCpbrTest(std::string_view line, ATROW& row);
Status ParseCpbr(std::string_view line, ATROW& row);

// Calls and supplementary services.
Status ParseClcc(std::string_view line, ATROW& row);
Status ParseCcfc(std::string_view line, ATROW& row);
Status ParseCcwa(std::string_view line, ATROW& row);
Status ParseCeer(std::string_view line, ATROW& row);
Status ParseCpucRead(std::string_view line, ATROW& row);

// Record parsers: on failure the record is left as it was.
Status ParseEpbseTest(std::string_view line, ATEPBSERECORD& out);
Status ParseCsq(std::string_view line, ATCSQRECORD& out);
Status ParseCgpaddr(std::string_view line, ATCGPADDRRECORD& out);
Status ParseCgactRead(std::string_view line, ATCGACTLIST& out);
Status ParseCgprcoRead(std::string_view line, ATCGPRCOLIST& out);
Status ParseMbpc(std::string_view line, ATMBPCLIST& out);
Status ParseCnum(std::string_view line, ATCNUMLIST& out);
Status ParseCrsmReadBinary(std::string_view line, ATCRSMBINARY& out);

// Copies text into a fixed field of n bytes; false (and the field untouched) when it does not
// fit with its terminator.
bool CopyField(char* dst, std::size_t n, std::string_view text);
template <std::size_t N>
bool CopyField(char (&dst)[N], std::string_view text) {
    return CopyField(dst, N, text);
}

// A row as one line of text, for logs and tests: ints as numbers, texts in single quotes,
// ranges as a-b, groups in braces, columns separated by '|'.
std::string DumpRow(const ATROW& row);

}  // namespace atparse
