#include "ATParsers.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "ATCursor.h"

namespace atparse {

namespace {

Status Fail(const char* field, const Cursor& c) {
    return Status::Fail(field, c.Pos());
}

// Skips the information name "+NAME:" that starts every answer line.
bool Header(Cursor& c) {
    std::string_view l = c.Line();
    if (l.empty() || l[0] != '+') return false;
    return c.SkipToColon();
}

// An optional number in the middle of a line: an empty field keeps its place as an empty text
// (it reads as missing), a number becomes an int, anything else is an error.
bool OptInt(Cursor& c, ATROW& row) {
    if (c.EmptyField()) {
        AddText(row, "");
        return true;
    }
    int v = 0;
    if (!c.IntMaybeQuoted(v)) return false;
    AddInt(row, v);
    return true;
}

// <name>: <int>,<int>,...   a fixed number of numbers, each required; a longer line is read no
// further.
Status Ints(std::string_view line, ATROW& row, std::initializer_list<const char*> names) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    bool first = true;
    for (const char* name : names) {
        int v = 0;
        if ((!first && !c.Comma()) || !c.Int(v)) return Fail(name, c);
        AddInt(row, v);
        first = false;
    }
    return Status::Ok();
}

bool IsHex(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
int HexVal(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return ch - 'A' + 10;
}

// A value that is one quoted string loses its quotes; any other text stays as sent.
std::string Unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"' && s.find('"', 1) == s.size() - 1) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

bool AllOf(std::string_view s, bool (*pred)(char)) {
    for (char ch : s)
        if (!pred(ch)) return false;
    return true;
}
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
bool IsAlnum(char ch) {
    return IsDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// One element of a parenthesised list: a quoted text, a number, a range a-b, a bare text, or
// nothing.
struct Element {
    enum Kind { Empty, Text, Number, Range, Bare } kind = Empty;
    std::string text;
    int lo = 0, hi = 0;
};

// "(" element *("," element) ")"
bool ReadList(Cursor& c, std::vector<Element>& out) {
    if (!c.Char('(')) return false;
    if (c.Char(')')) return true;
    for (;;) {
        Element e;
        char n = c.Peek();
        if (n == '"') {
            if (!c.Quoted(e.text)) return false;
            e.kind = Element::Text;
        } else if (n == ',' || n == ')') {
            e.kind = Element::Empty;
        } else {
            int a = 0;
            Cursor probe = c;
            if (probe.Int(a)) {
                c = probe;
                if (c.Char('-')) {
                    int b = 0;
                    if (!c.Int(b)) return false;
                    e.kind = Element::Range;
                    e.lo = a;
                    e.hi = b;
                } else {
                    e.kind = Element::Number;
                    e.lo = a;
                }
            } else {
                if (!c.Bare(e.text, true) || e.text.empty()) return false;
                e.kind = Element::Bare;
            }
        }
        out.push_back(std::move(e));
        if (c.Char(')')) return true;
        if (!c.Comma()) return false;
    }
}

bool ElementText(const Element& e, std::string& out) {
    switch (e.kind) {
        case Element::Text:
        case Element::Bare:
            out = e.text;
            return true;
        case Element::Number:
            out = std::to_string(e.lo);
            return true;
        case Element::Empty:
            out.clear();
            return true;
        case Element::Range:
            return false;
    }
    return false;
}

}  // namespace

bool CopyField(char* dst, std::size_t n, std::string_view text) {
    if (n == 0 || text.size() + 1 > n) return false;
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return true;
}

// ---- Generic forms ----

// [<name>:] <text>
// Column 1: the text after the first colon, blanks trimmed (the whole line when it has no
// colon); a value that is one quoted string is given without its quotes.
Status ParseText(std::string_view line, ATROW& row) {
    Cursor c(line);
    c.SkipToColon();
    AddText(row, Unquote(c.RestText()));
    return Status::Ok();
}

// <text>
// Column 1: the whole line, blanks trimmed; a value that is one quoted string loses its quotes.
Status ParseBareText(std::string_view line, ATROW& row) {
    Cursor c(line);
    AddText(row, Unquote(c.RestText()));
    return Status::Ok();
}

// <name>: <number>[,<anything>]
// Column 1: the first number; the rest of the line is not read.
Status ParseInt(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int v = 0;
    if (!c.IntMaybeQuoted(v)) return Fail("value", c);
    AddInt(row, v);
    return Status::Ok();
}

// <name>: "<text>"   (some modems leave the quotes out)
// Column 1: the text inside the quotes.
Status ParseQuoted(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::string t;
    if (!c.Text(t)) return Fail("value", c);
    AddText(row, t);
    return Status::Ok();
}

bool IsEchoLine(std::string_view line) {
    if (line.size() < 2) return false;
    if ((line[0] != 'A' && line[0] != 'a') || (line[1] != 'T' && line[1] != 't')) return false;
    return line.size() == 2 || line[2] == '+' || line[2] == '\r';
}

namespace {
// [+NAME:] <value>   the value quoted or bare.
Status ParseBareValue(std::string_view line, ATROW& row, bool (*pred)(char), std::size_t minLen,
                      std::size_t maxLen) {
    Cursor c(line);
    if (!line.empty() && line[0] == '+' && !c.SkipToColon()) return Fail("name", c);
    // Some modems name the value without a "+": "IMEI: 356938035643809".
    const std::size_t colon = line.find(':');
    if (!line.empty() && line[0] != '+' && colon != std::string_view::npos && colon > 0 &&
        AllOf(line.substr(0, colon), [](char ch) { return IsAlnum(ch) || ch == ' '; }))
        c.SkipToColon();
    std::string v;
    if (!c.Text(v) || !c.AtEnd()) return Fail("value", c);
    if (v.size() < minLen || v.size() > maxLen || !AllOf(v, pred)) return Fail("value", c);
    AddText(row, v);
    return Status::Ok();
}
}  // namespace

// <sn>    the serial number (IMEI) of AT+CGSN: letters and digits.
// Column 0: the serial number.
Status ParseSerial(std::string_view line, ATROW& row) {
    return ParseBareValue(line, row, IsAlnum, 1, 64);
}

// <IMSI>  of AT+CIMI: up to 15 digits.
// Column 0: the IMSI.
Status ParseImsi(std::string_view line, ATROW& row) {
    return ParseBareValue(line, row, IsDigit, 5, 15);
}

// ---- Registration, identity, locks and network ----

// +CREG: <n>,<stat>[,<lac>,<ci>[,<AcT>[,...]]]     also +CGREG
// lac and ci are hexadecimal texts, quoted or bare, possibly empty.
// Columns: 1 n, 2 stat, then lac and ci each only when not empty, then AcT when given.
Status ParseCregRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int n = 0, stat = 0;
    if (!c.Int(n)) return Fail("n", c);
    if (!c.Comma() || !c.Int(stat)) return Fail("stat", c);
    AddInt(row, n);
    AddInt(row, stat);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("stat", c);
    std::string lac, ci;
    if (!c.Text(lac)) return Fail("lac", c);
    if (!lac.empty()) AddText(row, lac);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("lac", c);
    if (!c.Text(ci)) return Fail("ci", c);
    if (!ci.empty()) AddText(row, ci);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("ci", c);
    if (c.EmptyField()) return Status::Ok();
    int act = 0;
    if (!c.IntMaybeQuoted(act)) return Fail("AcT", c);
    AddInt(row, act);
    return Status::Ok();
}

// +EPINC: <pin1>,<pin2>,<puk1>,<puk2>     tries left; blanks after the commas or not
// Columns: 1 pin1, 2 pin2, 3 puk1, 4 puk2.
Status ParseEpincRead(std::string_view line, ATROW& row) {
    return Ints(line, row, {"pin1", "pin2", "puk1", "puk2"});
}

// +CLCK: <status>[,<class>]
// Columns: 1 status, 2 class when given.
Status ParseClck(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int st = 0;
    if (!c.Int(st)) return Fail("status", c);
    AddInt(row, st);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("status", c);
    int cls = 0;
    if (!c.Int(cls)) return Fail("class", c);
    AddInt(row, cls);
    return Status::Ok();
}

// +CLIR: <n>,<m>
// Columns: 1 n, 2 m.
Status ParseClir(std::string_view line, ATROW& row) {
    return Ints(line, row, {"n", "m"});
}

// +COPS: <mode>[,<format>[,<oper>[,<AcT>]]]     oper quoted (some modems send it bare)
// Columns: 1 mode, 2 format, 3 oper, 4 AcT, each when given.
Status ParseCopsRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int mode = 0;
    if (!c.Int(mode)) return Fail("mode", c);
    AddInt(row, mode);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("mode", c);
    int format = 0;
    if (!c.Int(format)) return Fail("format", c);
    AddInt(row, format);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("format", c);
    std::string oper;
    if (!c.Text(oper)) return Fail("oper", c);
    AddText(row, oper);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("oper", c);
    if (c.EmptyField()) return Status::Ok();
    int act = 0;
    if (!c.Int(act)) return Fail("AcT", c);
    AddInt(row, act);
    return Status::Ok();
}

// +COPS: [(<stat>,"<long>","<short>","<numeric>"[,<AcT>]),...][,,(<modes>),(<formats>)]
// One column per parenthesised group, in line order: an operator entry (a group whose second
// member is a text) becomes a group column {stat, long, short, numeric[, AcT]}; a number group
// whose first member is a range a-b becomes that range; other number groups add nothing.
// A group ends at a closing parenthesis outside quotes. A group that cannot be read, one still
// open at the end and text between groups are passed over, so one bad entry costs only itself;
// a line that gives no column at all is an error.
Status ParseCopsTest(std::string_view line, ATROW& row) {
    Cursor head(line);
    if (!Header(head)) return Fail("name", head);
    const std::size_t before = row.size();
    std::string_view rest = line.substr(head.Pos());
    std::size_t at = head.Pos();
    for (;;) {
        const std::size_t open = rest.find('(');
        if (open == std::string_view::npos) break;
        std::size_t close = std::string_view::npos;
        bool quoted = false;
        for (std::size_t i = open + 1; i < rest.size(); ++i) {
            if (rest[i] == '"') quoted = !quoted;
            if (rest[i] == ')' && !quoted) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos) break;  // still open at the end: adds nothing
        const std::string_view group = rest.substr(open, close - open + 1);
        at += close + 1;
        rest = rest.substr(close + 1);

        Cursor c(group);
        std::vector<Element> el;
        if (!ReadList(c, el) || !c.AtEnd()) continue;
        if (el.size() >= 2 && el[1].kind == Element::Text) {
            if (el.size() < 4 || el[0].kind != Element::Number) continue;
            std::vector<ATPARAM> m;
            m.push_back(MakeInt(el[0].lo));
            bool ok = true;
            for (int k = 1; k <= 3 && ok; ++k) {
                std::string t;
                ok = ElementText(el[k], t);
                m.push_back(MakeText(t));
            }
            if (ok && el.size() >= 5 && el[4].kind != Element::Empty) {
                ok = el[4].kind == Element::Number;
                if (ok) m.push_back(MakeInt(el[4].lo));
            }
            if (ok) AddParam(row, MakeGroup(std::move(m)));
            continue;
        }
        bool numbers = true;
        for (const Element& e : el)
            if (e.kind == Element::Text || e.kind == Element::Bare) numbers = false;
        if (numbers && !el.empty() && el[0].kind == Element::Range)
            AddRange(row, el[0].lo, el[0].hi);
    }
    if (row.size() == before) return Status::Fail("list", at);
    return Status::Ok();
}

// +ERAT: <a>,<b>[,<c>[,<d>]]
// Columns: 1 a, 2 b, 3 c, 4 d, each when given.
Status ParseEratRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    static const char* const kNames[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !c.Comma()) {
            if (i >= 2 && c.AtEnd()) return Status::Ok();
            return Fail(kNames[i], c);
        }
        int v = 0;
        if (!c.Int(v)) return Fail(kNames[i], c);
        AddInt(row, v);
    }
    return Status::Ok();
}

// +CRSM: <sw1>[,<sw2>[,<response>]]     response: hexadecimal text, quoted or bare
// Columns: 1 sw1, 2 sw2 (0 when the line has only sw1), 3 response (empty when not given;
// not there when the line has only sw1).
Status ParseCrsm(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int sw1 = 0, sw2 = 0;
    if (!c.Int(sw1)) return Fail("sw1", c);
    AddInt(row, sw1);
    if (!c.Comma()) {
        if (!c.AtEnd()) return Fail("sw1", c);
        AddInt(row, 0);
        return Status::Ok();
    }
    if (!c.Int(sw2)) return Fail("sw2", c);
    AddInt(row, sw2);
    std::string resp;
    if (c.Comma() && !c.Text(resp)) return Fail("response", c);
    if (!AllOf(resp, IsHex)) return Fail("response", c);
    AddText(row, resp);
    return Status::Ok();
}

// ---- Messages and storage ----

// +CSCA: <sca>[,<tosca>]     sca quoted
// Columns: 1 sca, 2 tosca when given.
Status ParseCscaRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::string sca;
    if (!c.Text(sca)) return Fail("sca", c);
    AddText(row, sca);
    if (!c.Comma() || c.EmptyField()) return Status::Ok();
    int tosca = 0;
    if (!c.Int(tosca)) return Fail("tosca", c);
    AddInt(row, tosca);
    return Status::Ok();
}

// +CPMS: <used1>,<total1>[,<used2>,<total2>[,<used3>,<total3>]]     answer to AT+CPMS=
// Columns: 1 used1, 2 total1; the other memories are not read.
Status ParseCpmsSet(std::string_view line, ATROW& row) {
    return Ints(line, row, {"used1", "total1"});
}

// +CPMS: <mem1>,<used1>,<total1>[,<mem2>,<used2>,<total2>[,<mem3>,<used3>,<total3>]]
// memories quoted. Columns: mem, used and total of each memory in turn (1-3, 4-6, 7-9).
Status ParseCpmsRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    for (int g = 0; g < 3; ++g) {
        if (g > 0 && !c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("mem", c);
        std::string mem;
        int used = 0, total = 0;
        if (!c.Text(mem) || mem.empty()) return Fail("mem", c);
        if (!c.Comma() || !c.Int(used)) return Fail("used", c);
        if (!c.Comma() || !c.Int(total)) return Fail("total", c);
        AddText(row, mem);
        AddInt(row, used);
        AddInt(row, total);
    }
    return Status::Ok();
}

// +EQSI: <mem>,<a>,<b>,<c>     mem quoted or bare
// Columns: 1 mem, 2 a, 3 b, 4 c.
Status ParseEqsi(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::string mem;
    if (!c.Text(mem)) return Fail("mem", c);
    AddText(row, mem);
    static const char* const kNames[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (!c.Comma() || !c.Int(v)) return Fail(kNames[i], c);
        AddInt(row, v);
    }
    return Status::Ok();
}

// +CMGR: <stat>,[<alpha>],<length>     alpha quoted; a modem may leave its field out
// Columns: 1 stat, 2 alpha (empty when not given), 3 length.
Status ParseCmgrHeader(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int stat = 0, length = 0;
    if (!c.Int(stat)) return Fail("stat", c);
    if (!c.Comma()) return Fail("stat", c);
    std::string alpha;
    Cursor probe = c;
    if (probe.Int(length) && probe.AtEnd()) {
        c = probe;  // +CMGR: <stat>,<length>
    } else {
        if (!c.Text(alpha)) return Fail("alpha", c);
        if (!c.Comma() || !c.Int(length)) return Fail("length", c);
    }
    if (length < 0) return Fail("length", c);
    AddInt(row, stat);
    AddText(row, alpha);
    AddInt(row, length);
    return Status::Ok();
}

Status CheckPduLine(std::string_view line, int tpduLength) {
    if (line.empty() || line.size() % 2 != 0) return Status::Fail("pdu", line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!IsHex(line[i])) return Status::Fail("pdu", i);
    if (tpduLength >= 0) {
        const std::size_t sca = static_cast<std::size_t>(HexVal(line[0]) * 16 + HexVal(line[1]));
        if (line.size() / 2 < 1 + sca + static_cast<std::size_t>(tpduLength))
            return Status::Fail("pdu length", line.size());
    }
    return Status::Ok();
}

// <pdu>   the line after a +CMGR header, hexadecimal.
// Appends column 4, the PDU text, to the header's row.
Status ParseCmgrPdu(std::string_view line, ATROW& headerRow) {
    if (RowSize(headerRow) != 4 || RowAt(headerRow, 3).nKind != AT_PARAM_INT)
        return Status::Fail("header", 0);
    Status st = CheckPduLine(line, RowAt(headerRow, 3).nValue);
    if (!st) return st;
    AddText(headerRow, line);
    return Status::Ok();
}

// +CMGL: <index>,<stat>,[<alpha>],<length>     alpha quoted, at most 51 characters
Status ParseCmglHeader(std::string_view line, ATCMGLHEADER& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    ATCMGLHEADER h{};
    if (!c.Int(h.nIndex)) return Fail("index", c);
    if (!c.Comma() || !c.Int(h.nStat)) return Fail("stat", c);
    if (!c.Comma()) return Fail("stat", c);
    std::string alpha;
    Cursor probe = c;
    if (probe.Int(h.nLength) && probe.AtEnd()) {
        c = probe;
    } else {
        if (!c.Text(alpha)) return Fail("alpha", c);
        if (!c.Comma() || !c.Int(h.nLength)) return Fail("length", c);
    }
    if (h.nLength < 0) return Fail("length", c);
    if (!CopyField(h.szAlpha, alpha)) return Fail("alpha", c);
    out = h;
    return Status::Ok();
}

// +CSCB: <mode>,<mids>,<dcss>[,<flag>]     mids and dcss quoted lists such as "0-5,50"
// Columns: 1 mode, 2 mids, 3 dcss, 4 flag when given.
Status ParseCscbRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int mode = 0;
    std::string mids, dcss;
    if (!c.Int(mode)) return Fail("mode", c);
    if (!c.Comma() || !c.Text(mids)) return Fail("mids", c);
    if (!c.Comma() || !c.Text(dcss)) return Fail("dcss", c);
    AddInt(row, mode);
    AddText(row, mids);
    AddText(row, dcss);
    if (!c.Comma() || c.EmptyField()) return Status::Ok();
    int flag = 0;
    if (!c.Int(flag)) return Fail("flag", c);
    AddInt(row, flag);
    return Status::Ok();
}

// ---- Phonebook ----

// +CPBS: (<storage>[,<storage>...])     storages quoted; some modems leave out the parentheses
// Column 1: a group of texts, one per storage.
Status ParseCpbsTest(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::vector<ATPARAM> members;
    if (c.Peek() == '(') {
        std::vector<Element> el;
        if (!ReadList(c, el) || !c.AtEnd()) return Fail("list", c);
        for (const Element& e : el) {
            if (e.kind != Element::Text && e.kind != Element::Bare) return Fail("storage", c);
            members.push_back(MakeText(e.text));
        }
    } else {
        while (!c.AtEnd()) {
            std::string s;
            if (!c.Text(s) || s.empty()) return Fail("storage", c);
            members.push_back(MakeText(s));
            if (!c.Comma() && !c.AtEnd()) return Fail("storage", c);
        }
    }
    AddParam(row, MakeGroup(std::move(members)));
    return Status::Ok();
}

// +CPBS: <storage>[,<used>,<total>]     storage quoted
// Columns: 1 storage, 2 used, 3 total, each when given.
Status ParseCpbsRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::string mem;
    if (!c.Text(mem) || mem.empty()) return Fail("storage", c);
    AddText(row, mem);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("storage", c);
    int used = 0, total = 0;
    if (!c.Int(used)) return Fail("used", c);
    AddInt(row, used);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("used", c);
    if (!c.Int(total)) return Fail("total", c);
    AddInt(row, total);
    return Status::Ok();
}

// +CPBR: (<first>-<last>)[,<nlength>[,<tlength>[,...]]]     the parentheses may be missing;
// "(<last>)" alone stands for 0 to last.
// Columns: 1 range, 2 nlength, 3 tlength, each length only when given.
Status ParseCpbrTest(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    const bool paren = c.Char('(');
    int lo = 0, hi = 0;
    if (!c.Int(lo)) return Fail("first", c);
    if (c.Char('-')) {
        if (!c.Int(hi)) return Fail("last", c);
    } else {
        hi = lo;
        lo = 0;
    }
    if (paren && !c.Char(')')) return Fail("range", c);
    AddRange(row, lo, hi);
    static const char* const kNames[2] = {"nlength", "tlength"};
    for (int i = 0; i < 2; ++i) {
        if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail(kNames[i], c);
        if (c.EmptyField()) return Status::Ok();
        int v = 0;
        if (!c.Int(v)) return Fail(kNames[i], c);
        AddInt(row, v);
    }
    return Status::Ok();
}

// +CPBR: <index>,<number>,<type>,<text>[,<time>][,...]     number, text and time quoted; the
// time of a call-list record, "yy/mm/dd,hh:mm:ss", holds a comma of its own.
// Columns: 1 index, 2 number, 3 type, 4 text, 5 time when the fifth field is a quoted text.
Status ParseCpbr(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int index = 0, type = 0;
    std::string number, text;
    if (!c.Int(index)) return Fail("index", c);
    if (!c.Comma() || !c.Text(number)) return Fail("number", c);
    if (!c.Comma() || !c.Int(type)) return Fail("type", c);
    if (!c.Comma() || !c.Text(text)) return Fail("text", c);
    AddInt(row, index);
    AddText(row, number);
    AddInt(row, type);
    AddText(row, text);
    if (c.Comma() && c.Peek() == '"') {
        std::string time;
        if (!c.Quoted(time)) return Fail("time", c);
        AddText(row, time);
    }
    return Status::Ok();
}

// ---- Calls and supplementary services ----

// +CLCC: <id>,<dir>,<stat>,<mode>,<mpty>[,<number>,<type>[,<alpha>[,<priority>...]]]
// number and alpha quoted.
// Columns: 1 id, 2 dir, 3 stat, 4 mode, 5 mpty, 6 number, 7 type, 8 alpha, as far as given.
Status ParseClcc(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    static const char* const kNames[5] = {"id", "dir", "stat", "mode", "mpty"};
    for (int i = 0; i < 5; ++i) {
        int v = 0;
        if ((i > 0 && !c.Comma()) || !c.Int(v)) return Fail(kNames[i], c);
        AddInt(row, v);
    }
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("mpty", c);
    std::string number;
    if (!c.Text(number)) return Fail("number", c);
    AddText(row, number);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("number", c);
    if (!OptInt(c, row)) return Fail("type", c);
    if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail("type", c);
    std::string alpha;
    if (!c.Text(alpha)) return Fail("alpha", c);
    AddText(row, alpha);
    return Status::Ok();
}

// +CCFC: <status>,<class>[,<number>,<type>[,<subaddr>,<satype>[,<time>]]]
// number and subaddr quoted; empty fields keep their place.
// Columns: 1 status, 2 class, 3 number, 4 type, 5 subaddr, 6 satype, 7 time, as far as given.
Status ParseCcfc(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int st = 0, cls = 0;
    if (!c.Int(st)) return Fail("status", c);
    if (!c.Comma() || !c.Int(cls)) return Fail("class", c);
    AddInt(row, st);
    AddInt(row, cls);
    // number, type, subaddr, satype, time: text, int, text, int, int
    static const bool kIsText[5] = {true, false, true, false, false};
    static const char* const kNames[5] = {"number", "type", "subaddr", "satype", "time"};
    for (int i = 0; i < 5; ++i) {
        if (!c.Comma()) return c.AtEnd() ? Status::Ok() : Fail(kNames[i], c);
        if (kIsText[i]) {
            std::string t;
            if (!c.Text(t)) return Fail(kNames[i], c);
            AddText(row, t);
        } else if (!OptInt(c, row)) {
            return Fail(kNames[i], c);
        }
    }
    return Status::Ok();
}

// +CCWA: <status>,<class>
// Columns: 1 status, 2 class.
Status ParseCcwa(std::string_view line, ATROW& row) {
    return Ints(line, row, {"status", "class"});
}

// +CEER: <cause>[,<report>]   or the plain   +CEER: <report>
// report quoted, or bare up to the end of the line (commas included).
// Columns: 1 cause (an empty text when the line gives none), 2 report when given.
Status ParseCeer(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int cause = 0;
    Cursor probe = c;
    if (probe.Int(cause) && (probe.AtEnd() || probe.Comma())) {
        c = probe;
        AddInt(row, cause);
        if (c.AtEnd()) return Status::Ok();
    } else {
        AddText(row, "");
    }
    std::string report;
    Cursor q = c;
    if (q.Quoted(report) && q.AtEnd()) {
        AddText(row, report);
    } else {
        AddText(row, c.RestText());
    }
    return Status::Ok();
}

// +CPUC: <currency>,<ppu>     both quoted
// Columns: 1 currency, 2 price per unit.
Status ParseCpucRead(std::string_view line, ATROW& row) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    std::string cur, ppu;
    if (!c.Text(cur)) return Fail("currency", c);
    if (!c.Comma() || !c.Text(ppu)) return Fail("ppu", c);
    AddText(row, cur);
    AddText(row, ppu);
    return Status::Ok();
}

// ---- Record parsers ----

namespace {
// <name>: <a>,<b>
Status TwoInts(std::string_view line, int& a, int& b, const char* na, const char* nb) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int x = 0, y = 0;
    if (!c.Int(x)) return Fail(na, c);
    if (!c.Comma() || !c.Int(y)) return Fail(nb, c);
    a = x;
    b = y;
    return Status::Ok();
}
}  // namespace

// +EPBSE: <a>,<b>
Status ParseEpbseTest(std::string_view line, ATEPBSERECORD& out) {
    return TwoInts(line, out.nA, out.nB, "a", "b");
}

// +CSQ: <rssi>,<ber>
Status ParseCsq(std::string_view line, ATCSQRECORD& out) {
    return TwoInts(line, out.nRssi, out.nBer, "rssi", "ber");
}

// +CGPADDR: <cid>[,<address>]     address quoted, missing while the context is not active
Status ParseCgpaddr(std::string_view line, ATCGPADDRRECORD& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int cid = 0;
    std::string addr;
    if (!c.Int(cid)) return Fail("cid", c);
    if (c.Comma() && !c.Text(addr)) return Fail("address", c);
    if (!c.AtEnd() && c.Peek() != ',') return Fail("address", c);
    char buf[sizeof out.szAddress];
    if (!CopyField(buf, addr)) return Fail("address", c);
    out.nCid = cid;
    std::memcpy(out.szAddress, buf, sizeof buf);
    return Status::Ok();
}

// +CGACT: <cid>,<state>     one line per context; a full list drops later lines
Status ParseCgactRead(std::string_view line, ATCGACTLIST& out) {
    int cid = 0, state = 0;
    Status st = TwoInts(line, cid, state, "cid", "state");
    if (!st) return st;
    if (out.nCount < 0 || out.nCount >= AT_RECORD_MAX_ENTRIES) return Status::Ok();
    out.entries[out.nCount].nCid = cid;
    out.entries[out.nCount].nState = state;
    ++out.nCount;
    return Status::Ok();
}

// +CGPRCO: <cid>,<text3>,<text4>     texts quoted or bare; one line per context
Status ParseCgprcoRead(std::string_view line, ATCGPRCOLIST& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int cid = 0;
    std::string t3, t4;
    if (!c.Int(cid)) return Fail("cid", c);
    if (!c.Comma() || !c.Text(t3)) return Fail("text3", c);
    if (!c.Comma() || !c.Text(t4)) return Fail("text4", c);
    if (out.nCount < 0 || out.nCount >= AT_RECORD_MAX_ENTRIES) return Status::Ok();
    ATPCOPARAM& e = out.entries[out.nCount];
    char b3[sizeof e.szText3], b4[sizeof e.szText4];
    if (!CopyField(b3, t3)) return Fail("text3", c);
    if (!CopyField(b4, t4)) return Fail("text4", c);
    e.nCid = cid;
    std::memcpy(e.szText3, b3, sizeof b3);
    std::memcpy(e.szText4, b4, sizeof b4);
    ++out.nCount;
    return Status::Ok();
}

// +MBPC: <mode>,<v1>,<v2>,<v3>,<t1>,<t2>,<t3>,<v4>,<v5>,<t4>     texts quoted; one per profile
Status ParseMbpc(std::string_view line, ATMBPCLIST& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    ATMBPCPROFILE p{};
    int* ints[6] = {&p.nMode, &p.nValue1, &p.nValue2, &p.nValue3, &p.nValue4, &p.nValue5};
    char* texts[4] = {p.szText1, p.szText2, p.szText3, p.szText4};
    const std::size_t sizes[4] = {sizeof p.szText1, sizeof p.szText2, sizeof p.szText3,
                                  sizeof p.szText4};
    // field order: i i i i t t t i i t
    static const char kOrder[10] = {'i', 'i', 'i', 'i', 't', 't', 't', 'i', 'i', 't'};
    int ni = 0, nt = 0;
    for (int f = 0; f < 10; ++f) {
        if (f > 0 && !c.Comma()) return Fail("field", c);
        if (kOrder[f] == 'i') {
            if (!c.Int(*ints[ni++])) return Fail("number", c);
        } else {
            std::string t;
            if (!c.Text(t) || !CopyField(texts[nt], sizes[nt], t)) return Fail("text", c);
            ++nt;
        }
    }
    if (out.nCount < 0 || out.nCount >= AT_RECORD_MAX_ENTRIES) return Status::Ok();
    out.entries[out.nCount++] = p;
    return Status::Ok();
}

// +CNUM: [<alpha>],<number>,<type>[,<speed>,<service>[,<itc>]]     alpha and number quoted;
// some modems leave out the alpha field: +CNUM: <number>,<type>. One line per number.
Status ParseCnum(std::string_view line, ATCNUMLIST& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    ATCNUMENTRY e{};
    e.nType = e.nSpeed = e.nService = e.nItc = -1;
    std::string first, number;
    if (!c.Text(first)) return Fail("alpha", c);
    if (!c.Comma()) return Fail("number", c);
    Cursor probe = c;
    int type = 0;
    if (probe.Int(type) && (probe.AtEnd() || probe.Peek() == ',')) {
        number = first;  // no alpha field
        c = probe;
    } else {
        if (!c.Text(number)) return Fail("number", c);
        if (!c.Comma() || !c.Int(type)) return Fail("type", c);
        if (!CopyField(e.szAlpha, first)) return Fail("alpha", c);
    }
    if (!CopyField(e.szNumber, number)) return Fail("number", c);
    e.nType = type;
    int* opt[3] = {&e.nSpeed, &e.nService, &e.nItc};
    for (int i = 0; i < 3 && c.Comma(); ++i) {
        if (c.EmptyField()) continue;
        if (!c.Int(*opt[i])) return Fail("speed/service/itc", c);
    }
    if (!c.AtEnd()) return Fail("end", c);
    if (out.nCount < 0 || out.nCount >= AT_RECORD_MAX_ENTRIES) return Status::Ok();
    out.entries[out.nCount++] = e;
    return Status::Ok();
}

// +CRSM: <sw1>,<sw2>[,<data>]     data hexadecimal, quoted or bare
Status ParseCrsmReadBinary(std::string_view line, ATCRSMBINARY& out) {
    Cursor c(line);
    if (!Header(c)) return Fail("name", c);
    int sw1 = 0, sw2 = 0;
    std::string data;
    if (!c.Int(sw1)) return Fail("sw1", c);
    if (!c.Comma() || !c.Int(sw2)) return Fail("sw2", c);
    if (c.Comma() && !c.Text(data)) return Fail("data", c);
    if (!AllOf(data, IsHex)) return Fail("data", c);
    char buf[sizeof out.szData];
    if (!CopyField(buf, data)) return Fail("data", c);
    out.nSw1 = sw1;
    out.nSw2 = sw2;
    std::memcpy(out.szData, buf, sizeof buf);
    return Status::Ok();
}

// ---- Dump ----

namespace {
void DumpParam(const ATPARAM& p, std::string& s) {
    if (p.nKind == AT_PARAM_STRING) {
        s += '\'';
        s += p.strText;
        s += '\'';
    } else if (p.nKind == AT_PARAM_INT) {
        if (p.nLow != 0 || p.nHigh != 0)
            s += std::to_string(p.nLow) + "-" + std::to_string(p.nHigh);
        else
            s += std::to_string(p.nValue);
    } else {
        s += '{';
        for (std::size_t i = 0; i < p.children.size(); ++i) {
            if (i) s += ',';
            DumpParam(p.children[i], s);
        }
        s += '}';
    }
}
}  // namespace

std::string DumpRow(const ATROW& row) {
    std::string s;
    for (std::size_t i = 0; i < RowSize(row); ++i) {
        if (i) s += '|';
        DumpParam(RowAt(row, i), s);
    }
    return s;
}

}  // namespace atparse
