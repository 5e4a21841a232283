// The unsolicited-result parsers. They run on the serial reader thread without the channel
// mutex; the result they build lives on their stack for the duration of the callback.
//
// Notation in the comments: c1, c2 ... the first, second ... comma of the line, q1, q2 ... the
// double quotes, ':' the first colon, end the end of the line.
#include "UrcTable.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ATParsers.h"
#include "DebugPrint.h"

const ATURCENTRY g_atUrcTable[] = {
    {AT_URC_ECSQ, medrv_urc_ecsq},     {AT_URC_CREG, medrv_urc_creg},
    {AT_URC_CGREG, medrv_urc_cgreg},   {AT_URC_PSBEARER, medrv_urc_psbearer},
    {AT_URC_CGEV, medrv_urc_cgev},     {AT_URC_EIND, medrv_urc_eind},
    {AT_URC_CMTI, medrv_urc_cmti},  // before +CMT: "+CMT" also begins "+CMTI"
    {AT_URC_RING, medrv_urc_ring},     {AT_URC_NO_CARRIER, medrv_urc_no_carrier},
    {AT_URC_CSSI, medrv_urc_cssi},     {AT_URC_CSSU, medrv_urc_cssu},
    {AT_URC_CUSD, medrv_urc_cusd},     {AT_URC_CCCM, medrv_urc_cccm},
    {AT_URC_CCWV, medrv_urc_ccwv},     {AT_URC_CCWA, medrv_urc_ccwa},
    {AT_URC_CIEV, medrv_urc_ciev},     {AT_URC_CMT, medrv_urc_cmt},
    {AT_URC_CDS, medrv_urc_cds},       {AT_URC_ETWS, medrv_urc_etws},
    {AT_URC_CBM, medrv_urc_cbm},       {AT_URC_ESIMS, medrv_urc_esims},
    {AT_URC_STKPCI, medrv_urc_stkpci}, {AT_URC_COUNT, nullptr},
};

bool medrv_dispatch_urc(ATCHANNEL* ch) {
    for (const ATURCENTRY* e = g_atUrcTable; e->pfnParse; ++e) {
        if (e->pfnParse(ch)) return true;
    }
    return false;
}

namespace {

const char* Line(ATCHANNEL* ch) {
    return ch->szLine;
}

bool Starts(ATCHANNEL* ch, const char* prefix) {
    return medrv_strncmp(ch->szLine, prefix, medrv_strlen(prefix)) == 0;
}

MEDRV_URC_CALLBACK Slot(ATCHANNEL* ch, int id) {
    return ch->urcSlots[id].load();
}

int Pos(ATCHANNEL* ch, char c, int n) {
    return medrv_find_nth_char(ch->szLine, c, n);
}

void AddInt(ATROW& row, ATCHANNEL* ch, int from, int to) {
    row.push_back(ATPARAM::MakeInt(medrv_field_int(Line(ch), from, to)));
}

void AddText(ATROW& row, ATCHANNEL* ch, int from, int to) {
    row.push_back(ATPARAM::MakeText(medrv_field_string(Line(ch), from, to)));
}

// A result whose only row is the prefix column.
int ClaimBare(ATCHANNEL* ch, int id, const char* prefix) {
    if (!Starts(ch, prefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, id)) {
        ATRESULT r;
        r.AddRow(prefix);
        cb(&r);
    }
    return 1;
}

// A result without rows.
int ClaimEmpty(ATCHANNEL* ch, int id) {
    if (MEDRV_URC_CALLBACK cb = Slot(ch, id)) {
        ATRESULT r;
        cb(&r);
    }
    return 1;
}

}  // namespace

// +ECSQ: <a>,<b>,<c>,<d>[,...]: only the long form is the report; the short form answers a query.
int medrv_urc_ecsq(ATCHANNEL* ch) {
    static const char kPrefix[] = "+ECSQ";
    if (!Starts(ch, kPrefix) || Pos(ch, ',', 1) < 0) return 0;
    MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_ECSQ);
    if (!cb) return 1;
    if (Pos(ch, ',', 4) < 0) return 0;
    ATRESULT r;
    AddInt(r.AddRow(kPrefix), ch, Pos(ch, ',', 3), Pos(ch, ',', 4));
    cb(&r);
    return 1;
}

namespace {

// The values after the colon, split at the commas outside quotes, blanks trimmed; quoted says
// which were sent between quotes (their quotes are taken off).
struct Fields {
    std::vector<std::string> values;
    std::vector<bool> quoted;
};

Fields SplitFields(const char* line) {
    Fields f;
    const char* p = std::strchr(line, ':');
    if (!p) return f;
    ++p;
    std::string cur;
    bool inQuote = false, wasQuoted = false;
    auto push = [&] {
        size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
        f.values.push_back(b == std::string::npos ? std::string() : cur.substr(b, e - b + 1));
        f.quoted.push_back(wasQuoted);
        cur.clear();
        wasQuoted = false;
    };
    for (; *p; ++p) {
        if (*p == '"') {
            inQuote = !inQuote;
            wasQuoted = true;
        } else if (*p == ',' && !inQuote) {
            push();
        } else {
            cur += *p;
        }
    }
    push();
    return f;
}

bool IsShortNumber(const std::string& v) {
    return !v.empty() && v.size() <= 2 && std::isdigit(static_cast<unsigned char>(v[0])) &&
           (v.size() == 1 || std::isdigit(static_cast<unsigned char>(v[1])));
}

// Without quotes the read reply <n>,<stat>,<lac>,<ci>... and the unsolicited
// <stat>,<lac>,<ci>,<act>... can have the same comma count; the second value tells them apart:
// a status is one or two digits, an area code is sent as four or more hex digits.
bool UnquotedReadReply(const Fields& f) {
    return f.values.size() >= 4 && IsShortNumber(f.values[0]) && IsShortNumber(f.values[1]);
}

bool AnyQuote(const Fields& f) {
    for (bool q : f.quoted)
        if (q) return true;
    return false;
}

}  // namespace

// The read reply <n>,<stat>[,<lac>,<ci>[,<act>[,<rac>...]]] starts with two numbers, so its
// first quote comes after the second comma; in the unsolicited <stat>[,<lac>,...] the area code
// is the second field.
static bool IsRegReadReply(ATCHANNEL* ch, const Fields& f) {
    int commas = medrv_count_char(Line(ch), ',');
    if (commas == 0) return false;
    int q1 = Pos(ch, '"', 1);
    if (q1 < 0) return commas == 1 || UnquotedReadReply(f);
    return commas >= 3 && q1 > Pos(ch, ',', 2);
}

// +CREG: <stat>[,<lac>,<ci>[,<act>]] unsolicited, lac and ci quoted or bare. While the read
// command runs its reply goes to it by its form; otherwise one or four commas, three with a
// quoted cell identity after the third, or bare values after two short numbers, are read
// replies (+CREG: <n>,<stat>[,<lac>,<ci>[,<act>]]), the late answer of an earlier read.
int medrv_urc_reg(ATCHANNEL* ch, int id, const char* prefix) {
    if (!Starts(ch, prefix)) return 0;
    const char* line = Line(ch);
    const Fields f = SplitFields(line);
    if (medrv_awaits_answer(ch, prefix)) {
        if (IsRegReadReply(ch, f)) return 0;
    } else if (f.quoted.size() < 2 || !f.quoted[1]) {
        // A quoted second value is the area code of a report, whatever follows it.
        int commas = medrv_count_char(line, ',');
        if (commas == 1 || commas == 4) return 0;
        if (commas == 3 && medrv_count_char(line + Pos(ch, ',', 3), '"') > 1) return 0;
        if (!AnyQuote(f) && UnquotedReadReply(f)) return 0;
    }
    if (MEDRV_URC_CALLBACK cb = Slot(ch, id)) {
        ATRESULT r;
        ATROW& row = r.AddRow(prefix);
        AddInt(row, ch, Pos(ch, ':', 1), Pos(ch, ',', 1));
        for (size_t i = 1; i < 3 && i < f.values.size(); ++i)
            if (f.quoted[i] || !f.values[i].empty()) row.push_back(ATPARAM::MakeText(f.values[i]));
        if (Pos(ch, ',', 3) >= 0) AddInt(row, ch, Pos(ch, ',', 3), Pos(ch, ',', 4));
        cb(&r);
    }
    return 1;
}

int medrv_urc_creg(ATCHANNEL* ch) {
    return medrv_urc_reg(ch, AT_URC_CREG, "+CREG");
}
int medrv_urc_cgreg(ATCHANNEL* ch) {
    return medrv_urc_reg(ch, AT_URC_CGREG, "+CGREG");
}

// +PSBEARER: <a>,<b>
int medrv_urc_psbearer(ATCHANNEL* ch) {
    static const char kPrefix[] = "+PSBEARER";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_PSBEARER)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        int c1 = Pos(ch, ',', 1);
        AddInt(row, ch, Pos(ch, ':', 1), c1);
        if (c1 >= 0) {
            AddInt(row, ch, c1, -1);
        } else {
            row.push_back(ATPARAM::MakeInt(0));
        }
        cb(&r);
    }
    return 1;
}

int medrv_urc_cgev(ATCHANNEL* ch) {
    if (!Starts(ch, "+CGEV")) return 0;
    return ClaimEmpty(ch, AT_URC_CGEV);
}

// +EIND: <n>[,...]; the answer to an +EIND query (the last command's prefix) is not claimed.
int medrv_urc_eind(ATCHANNEL* ch) {
    static const char kPrefix[] = "+EIND";
    if (!Starts(ch, kPrefix)) return 0;
    char expected[MEDRV_PREFIX_SIZE];
    medrv_copy_expected_prefix(ch, expected, sizeof expected);
    int plen = medrv_strlen(expected);
    if (plen > 0 && medrv_strncmp(Line(ch), expected, plen) == 0) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_EIND)) {
        ATRESULT r;
        AddInt(r.AddRow(kPrefix), ch, Pos(ch, ':', 1), Pos(ch, ',', 1));
        cb(&r);
    }
    return 1;
}

// +CMTI: "<mem>",<index>
int medrv_urc_cmti(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CMTI";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CMTI)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        AddText(row, ch, Pos(ch, '"', 1), Pos(ch, '"', 2));
        int c1 = Pos(ch, ',', 1);
        if (c1 >= 0) {
            AddInt(row, ch, c1, -1);
        } else {
            row.push_back(ATPARAM::MakeInt(0));
        }
        cb(&r);
    }
    return 1;
}

int medrv_urc_ring(ATCHANNEL* ch) {
    return ClaimBare(ch, AT_URC_RING, "RING");
}
int medrv_urc_no_carrier(ATCHANNEL* ch) {
    return ClaimBare(ch, AT_URC_NO_CARRIER, "NO CARRIER");
}
int medrv_urc_ccwv(ATCHANNEL* ch) {
    return ClaimBare(ch, AT_URC_CCWV, "+CCWV");
}

// +CSSI: <code1>[,<index>]
int medrv_urc_cssi(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CSSI";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CSSI)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        int c1 = Pos(ch, ',', 1);
        AddInt(row, ch, Pos(ch, ':', 1), c1);
        if (c1 >= 0) AddInt(row, ch, c1, -1);
        cb(&r);
    }
    return 1;
}

// +CSSU: <code2>[,<index>[,"<number>",<type>[,...]]]
int medrv_urc_cssu(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CSSU";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CSSU)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        int c1 = Pos(ch, ',', 1);
        AddInt(row, ch, Pos(ch, ':', 1), c1);
        if (c1 >= 0) AddInt(row, ch, c1, Pos(ch, ',', 2));
        if (Pos(ch, '"', 1) >= 0) AddText(row, ch, Pos(ch, '"', 1), Pos(ch, '"', 2));
        if (Pos(ch, ',', 3) >= 0) AddInt(row, ch, Pos(ch, ',', 3), Pos(ch, ',', 4));
        cb(&r);
    }
    return 1;
}

// +CUSD: <m>[,"<str>"[,<dcs>]]; the text may hold commas.
int medrv_urc_cusd(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CUSD";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CUSD)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        const char* line = Line(ch);
        AddInt(row, ch, Pos(ch, ':', 1), Pos(ch, ',', 1));
        int q1 = Pos(ch, '"', 1);
        if (q1 >= 0) {
            int q2 = Pos(ch, '"', 2);
            AddText(row, ch, q1, q2);
            const char* comma = q2 >= 0 ? strchr(line + q2, ',') : nullptr;
            if (comma) {
                AddInt(row, ch, (int)(comma - line), -1);
            } else {
                row.push_back(ATPARAM::MakeInt(0));
            }
        }
        cb(&r);
    }
    return 1;
}

// +CCCM: "<ccm>"     the hex text quoted or bare
int medrv_urc_cccm(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CCCM";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CCCM)) {
        ATRESULT r;
        const Fields f = SplitFields(Line(ch));
        r.AddRow(kPrefix).push_back(ATPARAM::MakeText(f.values.empty() ? "" : f.values[0]));
        cb(&r);
    }
    return 1;
}

// +CCWA: "<number>",<type>,<class>[,<alpha>[,<CLI validity>...]]. The answer to a call-waiting
// query (+CCWA: <status>,<class>) has one comma; the report has two or more.
int medrv_urc_ccwa(ATCHANNEL* ch) {
    if (!Starts(ch, "+CCWA") || medrv_count_char(Line(ch), ',') < 2) return 0;
    return ClaimBare(ch, AT_URC_CCWA, "+CCWA");
}

// +CIEV: <ind>,<value>[,<value>...]
int medrv_urc_ciev(ATCHANNEL* ch) {
    static const char kPrefix[] = "+CIEV";
    if (!Starts(ch, kPrefix)) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_CIEV)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        AddInt(row, ch, Pos(ch, ':', 1), Pos(ch, ',', 1));
        for (int k = 1; k <= 19; ++k) {
            int ck = Pos(ch, ',', k);
            if (ck < 0) break;
            AddText(row, ch, ck, Pos(ch, ',', k + 1));
        }
        cb(&r);
    }
    return 1;
}

// +CMT: [<alpha>],<length> / +CDS: <length> / +CBM: <length>, then the PDU line, which the modem
// sends right after the header's CR LF.
int medrv_urc_pdu(ATCHANNEL* ch, int id, const char* prefix) {
    if (ch->nTwoLine.load()) {
        if (ch->nTwoLineId.load() != id) return 0;
        // The PDU is hex of the announced length (behind the service-centre field for +CMT and
        // +CDS). Anything else means it never came: the header is dropped and the line is read
        // as the line it is, so a command's answer is never taken for a PDU.
        const std::string_view line(ch->szLine, (size_t)ch->nLineLen);
        const bool pdu = id == AT_URC_CBM
                             ? atparse::CheckPduLine(line, -1) &&
                                   (int)line.size() / 2 >= ch->nTwoLineNumber
                             : (bool)atparse::CheckPduLine(line, ch->nTwoLineNumber);
        if (!pdu) {
            DebugPrintA("\r\n[medrv] %s header without its PDU dropped\r\n", prefix);
            ch->nTwoLine.store(0);
            ch->nTwoLineId.store(-1);
            ch->bTwoLineWanted = false;
            ch->nTwoLineNumber = 0;
            return medrv_dispatch_urc(ch) ? 1 : 0;
        }
        MEDRV_URC_CALLBACK cb = Slot(ch, id);
        if (cb && ch->bTwoLineWanted) {
            ATRESULT r;
            ATROW& row = r.AddRow(prefix);
            row.push_back(ATPARAM::MakeInt(ch->nTwoLineNumber));
            row.push_back(ATPARAM::MakeText(std::string(ch->szLine, (size_t)ch->nLineLen)));
            cb(&r);
        }
        ch->nTwoLine.store(0);
        ch->nTwoLineId.store(-1);
        ch->bTwoLineWanted = false;
        ch->nTwoLineNumber = 0;
        return 1;
    }
    if (!Starts(ch, prefix)) return 0;
    // "+CDS" must not take "+CDSI": the name ends at ':' or the end of the line.
    char next = Line(ch)[medrv_strlen(prefix)];
    if (next != ':' && next != 0) return 0;
    ch->bTwoLineWanted = Slot(ch, id) != nullptr;
    // The length is the last field (+CMT carries an alpha before it).
    int c = medrv_count_char(Line(ch), ',');
    int from = c > 0 ? Pos(ch, ',', c) : Pos(ch, ':', 1);
    ch->nTwoLineNumber = medrv_field_int(Line(ch), from, -1);
    ch->nTwoLineId.store(id);
    ch->nTwoLine.store(1);
    return 1;
}

int medrv_urc_cmt(ATCHANNEL* ch) {
    return medrv_urc_pdu(ch, AT_URC_CMT, "+CMT");
}
int medrv_urc_cds(ATCHANNEL* ch) {
    return medrv_urc_pdu(ch, AT_URC_CDS, "+CDS");
}
int medrv_urc_cbm(ATCHANNEL* ch) {
    return medrv_urc_pdu(ch, AT_URC_CBM, "+CBM");
}

// +ETWS: <a>,<b>,<c>,"<text>"[,"<text>"]; fewer commas answer a query.
int medrv_urc_etws(ATCHANNEL* ch) {
    static const char kPrefix[] = "+ETWS";
    if (!Starts(ch, kPrefix) || medrv_count_char(Line(ch), ',') <= 2) return 0;
    if (MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_ETWS)) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        AddInt(row, ch, Pos(ch, ':', 1), Pos(ch, ',', 1));
        AddInt(row, ch, Pos(ch, ',', 1), Pos(ch, ',', 2));
        AddInt(row, ch, Pos(ch, ',', 2), Pos(ch, ',', 3));
        AddText(row, ch, Pos(ch, '"', 1), Pos(ch, '"', 2));
        if (Pos(ch, '"', 3) >= 0) AddText(row, ch, Pos(ch, '"', 3), Pos(ch, '"', 4));
        cb(&r);
    }
    return 1;
}

// +ESIMS: <state>,<detail>; the answer to a query has no comma, or the same shape on some
// modems: while the query runs, its lines are its answer.
int medrv_urc_esims(ATCHANNEL* ch) {
    if (!Starts(ch, "+ESIMS") || medrv_count_char(Line(ch), ',') != 1) return 0;
    if (medrv_awaits_answer(ch, "+ESIMS")) return 0;
    return ClaimEmpty(ch, AT_URC_ESIMS);
}

// +STKPCI: <type>,"<data>"
int medrv_urc_stkpci(ATCHANNEL* ch) {
    static const char kPrefix[] = "+STKPCI";
    if (!Starts(ch, kPrefix)) return 0;
    int c1 = Pos(ch, ',', 1);
    MEDRV_URC_CALLBACK cb = Slot(ch, AT_URC_STKPCI);
    if (cb && c1 >= 0) {
        ATRESULT r;
        ATROW& row = r.AddRow(kPrefix);
        AddInt(row, ch, Pos(ch, ':', 1), c1);
        int q1 = Pos(ch, '"', 1), q2 = Pos(ch, '"', 2);
        if (q1 >= 0 && q2 > q1) AddText(row, ch, q1, q2);
        cb(&r);
    }
    return 1;
}
