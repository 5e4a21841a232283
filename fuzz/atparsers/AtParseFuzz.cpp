// Answer parsers on arbitrary lines: the first byte picks the parser, the rest is the line.
// A parser must either refuse the line or give a row; a record must stay within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ATParsers.h"

using namespace atparse;

namespace {

using RowParser = Status (*)(std::string_view, ATROW&);

// The position in this table decides which first byte reaches a parser. With 28 parsers here and
// 10 record cases, bytes 0 to 27 select a row, 28 to 37 a record case, and 38 starts again at
// ParseText. Inserting an entry therefore changes what stored inputs exercise.
const RowParser kRowParsers[] = {
    ParseText,      ParseInt,      ParseQuoted,   ParseSerial,   ParseImsi,     ParseCregRead,
    ParseEpincRead, ParseClck,     ParseClir,     ParseCopsRead, ParseCopsTest, ParseEratRead,
    ParseCrsm,      ParseCscaRead, ParseCpmsSet,  ParseCpmsRead, ParseEqsi,     ParseCmgrHeader,
    ParseCscbRead,  ParseCpbsTest, ParseCpbsRead, ParseCpbrTest, ParseCpbr,     ParseClcc,
    ParseCcfc,      ParseCcwa,     ParseCeer,     ParseCpucRead,
};
constexpr std::size_t kRowCount = sizeof kRowParsers / sizeof kRowParsers[0];
// Must match the number of cases in the switch below: a smaller value leaves the last ones
// unreached, a larger one sends picks to the default.
constexpr std::size_t kRecordCount = 10;

// Aborts directly instead of using assert, so the checks also work in builds that define NDEBUG.
void Check(bool ok) {
    if (!ok) std::abort();
}

// N is deduced from the array, so the search stops at its end even when the terminator is absent.
template <std::size_t N>
void CheckTerminated(const char (&s)[N]) {
    Check(std::memchr(s, '\0', N) != nullptr);
}

// Runs before the loops that use nCount as their limit, so those stay inside the entries array.
template <typename List>
void CheckList(const List& l) {
    Check(l.nCount >= 0 && l.nCount <= AT_RECORD_MAX_ENTRIES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t pick = data[0] % (kRowCount + kRecordCount);
    // The view points straight into the input and has no terminating NUL; a parser has to go by
    // its length. An input of one byte gives an empty line.
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

    if (pick < kRowCount) {
        ATROW row = RowWithPrefix("+X");
        Status st = kRowParsers[pick](line, row);
        if (st) {
            (void)DumpRow(row);
        } else {
            Check(st.field != nullptr);
            // The position may equal the line's length, which covers a line that ends too early.
            Check(st.pos <= line.size());
        }
        return 0;
    }
    switch (pick - kRowCount) {
        case 0: {
            ATROW row = RowWithPrefix("+CMGR");
            // A fixed, well-formed header prepares the row, so the fuzzed line plays the part of
            // the PDU line after it. A refused PDU must leave the row at its former size.
            if (ParseCmgrHeader("+CMGR: 0,,4", row)) {
                const std::size_t before = RowSize(row);
                if (!ParseCmgrPdu(line, row)) Check(RowSize(row) == before);
            }
            break;
        }
        case 1: {
            // Zeroed first, so szAlpha is terminated even if the parser refuses the line before
            // writing to it.
            ATCMGLHEADER h{};
            (void)ParseCmglHeader(line, h);
            CheckTerminated(h.szAlpha);
            break;
        }
        case 2: {
            ATCSQRECORD r{};
            (void)ParseCsq(line, r);
            ATEPBSERECORD e{};
            (void)ParseEpbseTest(line, e);
            break;
        }
        case 3: {
            ATCGPADDRRECORD r{};
            (void)ParseCgpaddr(line, r);
            CheckTerminated(r.szAddress);
            break;
        }
        case 4: {
            // Static, so that entries can add up over many inputs and bring the list to its limit.
            // It is emptied once full, before the next parse, so an outcome can depend on the
            // inputs that came before.
            static ATCGACTLIST l;
            if (l.nCount >= AT_RECORD_MAX_ENTRIES) l = {};
            (void)ParseCgactRead(line, l);
            CheckList(l);
            break;
        }
        case 5: {
            static ATCGPRCOLIST l;
            if (l.nCount >= AT_RECORD_MAX_ENTRIES) l = {};
            (void)ParseCgprcoRead(line, l);
            CheckList(l);
            for (int i = 0; i < l.nCount; ++i) {
                CheckTerminated(l.entries[i].szText3);
                CheckTerminated(l.entries[i].szText4);
            }
            break;
        }
        case 6: {
            static ATMBPCLIST l;
            if (l.nCount >= AT_RECORD_MAX_ENTRIES) l = {};
            (void)ParseMbpc(line, l);
            CheckList(l);
            for (int i = 0; i < l.nCount; ++i) {
                CheckTerminated(l.entries[i].szText1);
                CheckTerminated(l.entries[i].szText4);
            }
            break;
        }
        case 7: {
            static ATCNUMLIST l;
            if (l.nCount >= AT_RECORD_MAX_ENTRIES) l = {};
            (void)ParseCnum(line, l);
            CheckList(l);
            for (int i = 0; i < l.nCount; ++i) {
                CheckTerminated(l.entries[i].szAlpha);
                CheckTerminated(l.entries[i].szNumber);
            }
            break;
        }
        case 8: {
            ATCRSMBINARY b{};
            (void)ParseCrsmReadBinary(line, b);
            CheckTerminated(b.szData);
            break;
        }
        // The second argument runs from -1 to 198. For inputs under 200 bytes it equals the line's
        // length: 9 bytes give a line of 8 characters and the value 8. At 200 bytes it is -1.
        case 9: {
            (void)CheckPduLine(line, static_cast<int>(size % 200) - 1);
            break;
        }
        default:
            break;
    }
    return 0;
}
