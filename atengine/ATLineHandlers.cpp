/*
 * Binds the channel's line callbacks to the pure parsers of ATParsers.h. A handler passes one
 * parser, or none, to the channel's common line handling; the parser views the current line and
 * either appends a row to the running result or fills the caller's record. A failed parse goes
 * into a mutex-guarded table keyed by the result's address, which is shared by all channels.
 * Because the key is a bare address, an old mark has to be cleared before a command starts and
 * taken once when it ends.
 */
#include "ATLineHandlers.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "ATParsers.h"
#include "DebugPrint.h"

using atparse::Status;

// ---- unreadable answers ----

namespace {

// Results whose command met a line it could not read. One command runs per channel, so this
// holds at most one entry per open channel; the bound only guards against marks nobody takes.
struct Mark {
    // Used as a key and never dereferenced here, so a mark can outlive its result and would then
    // match a new result at the same address.
    const ATRESULT* out;
    // One of the MEDRV_UNREADABLE_ values; the larger number is the graver one, which the merge in
    // medrv_mark_unreadable relies on.
    int kind;
};
std::mutex g_unreadableLock;
std::vector<Mark> g_unreadable;
constexpr std::size_t kMaxMarks = 32;

}  // namespace

// Keeps one entry per result: a second mark for the same address updates the first. Without a
// result the line is still logged, but nothing is recorded.
void medrv_mark_unreadable(const ATRESULT* out, const char* line, const char* field, bool rowOnly) {
    DebugPrintA("\r\n[medrv] unreadable answer (%s): %.200s\r\n", field ? field : "?",
                line ? line : "");
    if (!out) return;
    const int kind = rowOnly ? MEDRV_UNREADABLE_ROW : MEDRV_UNREADABLE_ANSWER;
    std::lock_guard<std::mutex> g(g_unreadableLock);
    for (Mark& m : g_unreadable) {
        if (m.out == out) {
            // The kind can only rise. A bad list row (1) followed by a bad answer (2) ends as 2,
            // and the reverse order stays at 2.
            if (kind > m.kind) m.kind = kind;
            return;
        }
    }
    // New marks go to the end, so the front is the oldest. With 32 entries held, a 33rd drops the
    // first, and taking that one later answers 0.
    if (g_unreadable.size() >= kMaxMarks) g_unreadable.erase(g_unreadable.begin());
    g_unreadable.push_back({out, kind});
}

void medrv_clear_unreadable(const ATRESULT* out) {
    (void)medrv_take_unreadable(out);
}

// Search and removal happen under one lock, so a mark is handed out once; a second call for the
// same result answers 0.
int medrv_take_unreadable(const ATRESULT* out) {
    std::lock_guard<std::mutex> g(g_unreadableLock);
    for (auto it = g_unreadable.begin(); it != g_unreadable.end(); ++it) {
        if (it->out == out) {
            // Copied before the erase, which invalidates the iterator.
            const int kind = it->kind;
            g_unreadable.erase(it);
            return kind;
        }
    }
    return 0;
}

// ---- parsers ----

namespace {

using RowParser = Status (*)(std::string_view, ATROW&);

// Returns a view into the channel's own buffer, not a copy, so it holds only as long as the
// channel keeps this line. The length stops at MEDRV_LINE_SIZE if no terminator comes earlier.
std::string_view CurrentLine(ATCHANNEL* ch) {
    const char* l = medrv_line(ch);
    return std::string_view(l, strnlen(l, MEDRV_LINE_SIZE));
}

// Whether the line is an information line of the given name ("+CLCK: ...").
bool HasName(std::string_view line, const char* name) {
    const std::size_t n = std::strlen(name);
    if (line.substr(0, n) != name) return false;
    // The name must end here, so "+CLCKX: 1" does not pass for "+CLCK". The size test comes first
    // and keeps line[n] within the view.
    return line.size() == n || line[n] == ':' || line[n] == ' ';
}

// One row from the current line. ownName: the answer's own name, for commands that may run
// without an expected prefix; then every line reaches the parser, and one of another name (an
// echo, an unsolicited line that no table entry knows) is not part of this answer.
void ParseRow(ATCHANNEL* ch, RowParser parse, const char* ownName, bool listRow = false) {
    ATRESULT* out = medrv_result(ch);
    if (!out) return;
    const std::string_view line = CurrentLine(ch);
    const char* prefix = medrv_expected_prefix(ch);
    // Without this, an echo such as "AT+CLCK=..." would fail in the parser and spoil a good
    // answer. A null ownName turns the filter off.
    if (prefix[0] == '\0' && ownName && !HasName(line, ownName)) return;
    // The row is built locally because a parser may add columns before it fails: "+CLCK: 1,x" adds
    // the 1 and then stops at the class. Such a partial row is dropped and never reaches the
    // result.
    ATROW row = atparse::RowWithPrefix(prefix);
    Status st = parse(line, row);
    if (st)
        out->rows.push_back(std::move(row));
    else
        medrv_mark_unreadable(out, line.data(), st.field, listRow);
}

// The bare answers of AT+CGSN and AT+CIMI: column 0 is the value itself.
void ParseBare(ATCHANNEL* ch, RowParser parse, const char* ownName) {
    ATRESULT* out = medrv_result(ch);
    if (!out) return;
    const std::string_view line = CurrentLine(ch);
    // Must come before parsing: a lone "AT" is two letters and would pass as a serial number.
    if (atparse::IsEchoLine(line)) return;
    // A named line is accepted only under its own name, so "+CREG: 1" is skipped while "+CGSN:
    // 123" and a bare "123" both go on to the parser.
    if (!line.empty() && line[0] == '+' && !HasName(line, ownName)) return;
    // Starts empty, unlike in ParseRow, so that the value lands in column 0.
    ATROW row;
    Status st = parse(line, row);
    if (st)
        out->rows.push_back(std::move(row));
    else
        medrv_mark_unreadable(out, line.data(), st.field);
}

// Record is deduced from the parser, and the cast from void* is unchecked: the caller must have
// supplied exactly that type. The parsers bound below write to the record only after their checks
// pass, so an unreadable line leaves it as it was.
template <typename Record>
void ParseRecord(ATCHANNEL* ch, void* record, Status (*parse)(std::string_view, Record&)) {
    if (!record) return;
    const std::string_view line = CurrentLine(ch);
    Status st = parse(line, *static_cast<Record*>(record));
    if (!st) medrv_mark_unreadable(medrv_result(ch), line.data(), st.field);
}

}  // namespace

// ParseText cuts at the first colon. With "+CGMR" expected, "+CGMR: Build: 7" gives "Build: 7",
// and a bare "Build: 7" must take the other branch or it would shrink to "7". With no expected
// prefix, the cut at the colon applies to any line.
void medrv_parse_text(ATCHANNEL* ch, void*) {
    const char* prefix = medrv_expected_prefix(ch);
    // A bare answer line (one without the expected name) is the text whole, colons and all.
    if (prefix[0] != '\0' && !HasName(CurrentLine(ch), prefix)) {
        ParseRow(ch, atparse::ParseBareText, nullptr);
        return;
    }
    ParseRow(ch, atparse::ParseText, nullptr);
}
// Keeps the first number and ignores what follows: "+CFUN: 1,0" puts 1 in column 1.
void medrv_parse_int(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseInt, nullptr);
}
void medrv_parse_quoted(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseQuoted, nullptr);
}
void medrv_parse_cgsn(ATCHANNEL* ch, void*) {
    ParseBare(ch, atparse::ParseSerial, "+CGSN");
}
// Accepts 5 to 15 digits; a 16-digit line marks the answer unreadable.
void medrv_parse_cimi(ATCHANNEL* ch, void*) {
    ParseBare(ch, atparse::ParseImsi, "+CIMI");
}
// Empty lac and ci add no column, so later ones move up: +CREG: 2,1,"","",7 gives 2, 1 and 7 in
// columns 1 to 3. Readers cannot count on AcT being in column 5.
void medrv_parse_creg_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCregRead, nullptr);
}
void medrv_parse_epinc_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseEpincRead, nullptr);
}
void medrv_parse_clck(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseClck, "+CLCK");
}
void medrv_parse_clir(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseClir, "+CLIR");
}
void medrv_parse_cops_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCopsRead, nullptr);
}
// Unreadable groups are skipped one by one, so the line is marked only when it yields no column at
// all.
void medrv_parse_cops_test(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCopsTest, nullptr);
}
// The first two numbers are required: "+ERAT: 1" is unreadable, "+ERAT: 1,2" is not.
void medrv_parse_erat_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseEratRead, nullptr);
}
void medrv_parse_crsm(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCrsm, nullptr);
}
void medrv_parse_csca_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCscaRead, nullptr);
}
void medrv_parse_cpms_set(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpmsSet, nullptr);
}
void medrv_parse_cpms_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpmsRead, nullptr);
}
void medrv_parse_eqsi(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseEqsi, nullptr);
}

// Works over two lines of one answer, told apart by the channel's phase: the header creates the
// row and the PDU line completes it.
void medrv_parse_cmgr(ATCHANNEL* ch, void*) {
    if (medrv_phase(ch) == 0) {
        ParseRow(ch, atparse::ParseCmgrHeader, nullptr);
        return;
    }
    ATRESULT* out = medrv_result(ch);
    if (!out) return;
    const std::string_view line = CurrentLine(ch);
    // No row means no header was stored, so there is nothing to attach the PDU to and no length to
    // check it against.
    if (out->rows.empty()) {
        medrv_mark_unreadable(out, line.data(), "pdu without header");
        return;
    }
    // The row must still have its four header columns, so a second PDU line fails. The PDU's first
    // byte gives the length of the service centre part: with 07 there and a header length of 24,
    // at least 1 + 7 + 24 = 32 bytes, or 64 hex digits, are needed.
    Status st = atparse::ParseCmgrPdu(line, out->rows.back());
    if (!st) medrv_mark_unreadable(out, line.data(), st.field);
}

void medrv_parse_cmgl(ATCHANNEL* ch, void* record) {
    if (!record) return;
    const std::string_view line = CurrentLine(ch);
    // Parsed into a local header first, so a bad line leaves the channel's entry untouched.
    ATCMGLHEADER h{};
    Status st = atparse::ParseCmglHeader(line, h);
    if (!st) {
        medrv_mark_unreadable(medrv_result(ch), line.data(), st.field);
        return;
    }
    ATCMGLENTRY* e = static_cast<ATCMGLENTRY*>(record);
    e->nIndex = h.nIndex;
    e->nStat = h.nStat;
    static_assert(sizeof e->szAlpha == sizeof h.szAlpha, "alpha fields differ");
    // Copies the whole array, terminator included; the equal sizes asserted above keep it within
    // both fields.
    std::memcpy(e->szAlpha, h.szAlpha, sizeof e->szAlpha);
    e->nLength = h.nLength;
}

void medrv_parse_cscb_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCscbRead, nullptr);
}
void medrv_parse_cpbs_test(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpbsTest, nullptr);
}
void medrv_parse_cpbs_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpbsRead, nullptr);
}
void medrv_parse_cpbr_test(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpbrTest, nullptr);
}
// The final true marks a bad entry as a row failure, so one unreadable phonebook entry does not
// discard the others.
void medrv_parse_cpbr(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpbr, nullptr, true);
}
void medrv_parse_clcc(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseClcc, nullptr, true);
}
void medrv_parse_ccfc(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCcfc, "+CCFC");
}
void medrv_parse_ccwa(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCcwa, "+CCWA");
}
void medrv_parse_ceer(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCeer, nullptr);
}
void medrv_parse_cpuc_read(ATCHANNEL* ch, void*) {
    ParseRow(ch, atparse::ParseCpucRead, nullptr);
}

void medrv_parse_epbse_test(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseEpbseTest);
}
void medrv_parse_csq(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCsq);
}
// The record holds a single context, so a later line overwrites an earlier one.
void medrv_parse_cgpaddr(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCgpaddr);
}
// Lines add up in the list, one entry each; once it holds AT_RECORD_MAX_ENTRIES, further readable
// lines are dropped without a mark.
void medrv_parse_cgact_read(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCgactRead);
}
void medrv_parse_cgprco_read(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCgprcoRead);
}
void medrv_parse_mbpc(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseMbpc);
}
// Speed, service and itc stay at -1 when the line does not give them.
void medrv_parse_cnum(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCnum);
}
// Stricter than medrv_parse_crsm: sw2 is required, and data too long for the record fails instead
// of being cut short.
void medrv_parse_crsm_read_binary(ATCHANNEL* ch, void* r) {
    ParseRecord(ch, r, atparse::ParseCrsmReadBinary);
}

// ---- line handlers ----

int medrv_on_final(ATCHANNEL* ch) {
    return medrv_on_line(ch, nullptr);
}
int medrv_on_final_2(ATCHANNEL* ch) {
    return medrv_on_line(ch, nullptr);
}

// Defines a handler that differs from its siblings only in the parser. One that needs other line
// handling than medrv_on_line is written out by hand, as medrv_on_cgmi is.
#define MEDRV_HANDLER(handler, parser)    \
    int handler(ATCHANNEL* ch) {          \
        return medrv_on_line(ch, parser); \
    }

MEDRV_HANDLER(medrv_on_cgsn, medrv_parse_cgsn)
// Identity answers: bare text in the standard form, after the name on some modems.
int medrv_on_cgmi(ATCHANNEL* ch) {
    return medrv_on_text_line(ch, medrv_parse_text);
}
int medrv_on_cgmm(ATCHANNEL* ch) {
    return medrv_on_text_line(ch, medrv_parse_text);
}
int medrv_on_cgmr(ATCHANNEL* ch) {
    return medrv_on_text_line(ch, medrv_parse_text);
}
MEDRV_HANDLER(medrv_on_verno_read, medrv_parse_text)
MEDRV_HANDLER(medrv_on_cfun_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_eind, medrv_parse_int)
MEDRV_HANDLER(medrv_on_eind_alt, medrv_parse_int)
MEDRV_HANDLER(medrv_on_creg_read, medrv_parse_creg_read)
MEDRV_HANDLER(medrv_on_cgreg_read, medrv_parse_creg_read)
MEDRV_HANDLER(medrv_on_ecsq_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_csq, medrv_parse_csq)
MEDRV_HANDLER(medrv_on_epsb_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_cpin_read, medrv_parse_text)
MEDRV_HANDLER(medrv_on_epinc_read, medrv_parse_epinc_read)
MEDRV_HANDLER(medrv_on_epin2_read, medrv_parse_quoted)
MEDRV_HANDLER(medrv_on_cimi, medrv_parse_cimi)
MEDRV_HANDLER(medrv_on_iccid_read, medrv_parse_text)
MEDRV_HANDLER(medrv_on_espn_read, medrv_parse_text)
MEDRV_HANDLER(medrv_on_cnum, medrv_parse_cnum)
MEDRV_HANDLER(medrv_on_clck_set, medrv_parse_clck)
MEDRV_HANDLER(medrv_on_crsm_set, medrv_parse_crsm)
MEDRV_HANDLER(medrv_on_crsm_read_binary, medrv_parse_crsm_read_binary)
MEDRV_HANDLER(medrv_on_cops_read, medrv_parse_cops_read)
MEDRV_HANDLER(medrv_on_cops_test, medrv_parse_cops_test)
MEDRV_HANDLER(medrv_on_erat_read, medrv_parse_erat_read)
MEDRV_HANDLER(medrv_on_cgprco_read, medrv_parse_cgprco_read)
MEDRV_HANDLER(medrv_on_cgact_read, medrv_parse_cgact_read)
MEDRV_HANDLER(medrv_on_cgpaddr_set, medrv_parse_cgpaddr)
MEDRV_HANDLER(medrv_on_cgatt_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_mbpc_test, medrv_parse_mbpc)
MEDRV_HANDLER(medrv_on_mbpc_read, medrv_parse_mbpc)
MEDRV_HANDLER(medrv_on_epbse_test, medrv_parse_epbse_test)
MEDRV_HANDLER(medrv_on_csca_read, medrv_parse_csca_read)
MEDRV_HANDLER(medrv_on_cpms_set, medrv_parse_cpms_set)
MEDRV_HANDLER(medrv_on_cpms_read, medrv_parse_cpms_read)
MEDRV_HANDLER(medrv_on_eqsi_set, medrv_parse_eqsi)
MEDRV_HANDLER(medrv_on_cpbs_test, medrv_parse_cpbs_test)
MEDRV_HANDLER(medrv_on_cpbs_read, medrv_parse_cpbs_read)
MEDRV_HANDLER(medrv_on_cpbr_test, medrv_parse_cpbr_test)
MEDRV_HANDLER(medrv_on_cpbr_set, medrv_parse_cpbr)
MEDRV_HANDLER(medrv_on_clcc, medrv_parse_clcc)
MEDRV_HANDLER(medrv_on_ceer, medrv_parse_ceer)
MEDRV_HANDLER(medrv_on_clir_read, medrv_parse_clir)
MEDRV_HANDLER(medrv_on_ss_ccfc, medrv_parse_ccfc)
MEDRV_HANDLER(medrv_on_ss_ccwa, medrv_parse_ccwa)
MEDRV_HANDLER(medrv_on_cscb_read, medrv_parse_cscb_read)
MEDRV_HANDLER(medrv_on_etws_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_cmut_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_cvib_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_crsl_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_clvl_read, medrv_parse_int)
MEDRV_HANDLER(medrv_on_caoc_set, medrv_parse_quoted)
MEDRV_HANDLER(medrv_on_cacm_read, medrv_parse_quoted)
MEDRV_HANDLER(medrv_on_camm_read, medrv_parse_quoted)
MEDRV_HANDLER(medrv_on_cpuc_read, medrv_parse_cpuc_read)

#undef MEDRV_HANDLER

int medrv_on_cmgs_set(ATCHANNEL* ch) {
    // The name is passed along because medrv_parse_int does not check it: it would read the number
    // from any "+NAME: number" line.
    return medrv_on_prompt_line(ch, medrv_parse_int, "+CMGS");
}
int medrv_on_cmgw_set(ATCHANNEL* ch) {
    return medrv_on_prompt_line(ch, medrv_parse_int, "+CMGW");
}
int medrv_on_cmgr_set(ATCHANNEL* ch) {
    // The parser depends on medrv_phase to tell header from PDU, so it belongs with this PDU line
    // handling.
    return medrv_on_pdu_line(ch, medrv_parse_cmgr);
}
int medrv_on_cmgl_set(ATCHANNEL* ch) {
    // The parser needs a record for each header and does nothing when given none.
    return medrv_on_list_line(ch, medrv_parse_cmgl);
}
