// Answer lines in, typed columns out: one table row per real reply or hostile variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ATParsers.h"

using namespace atparse;

namespace {

using RowParser = Status (*)(std::string_view, ATROW&);

// One table row: a parser, the line it is given and the dump expected from it. The parsers in the
// tables share one signature, which lets a single test body run them all; those that fill a record
// struct are tested separately further down.
struct Case {
    RowParser parse;
    const char* prefix;  // column 0 as the command expects it; null for the bare answers
    const char* line;
    const char* want;  // DumpRow of the result, or null when the line must be refused
};

// An error must be an error: never a row that looks like an answer.
constexpr const char* kError = nullptr;

// The parsers add their columns behind what the row already holds, so column 0 is put in first. A
// null prefix leaves the row empty, for answers that are a bare number. The dump is returned even
// after a refusal, with ok telling the two apart, so that a failure message can show what a
// wrongly accepted line became. Columns are separated by |, text stands in single quotes, numbers
// are bare and groups are in braces, so 1 and '1' are different results.
std::string RunCase(const Case& c, bool& ok) {
    ATROW row = c.prefix ? RowWithPrefix(c.prefix) : ATROW{};
    Status st = c.parse(c.line, row);
    ok = st.ok;
    return DumpRow(row);
}

class AnswerParser : public ::testing::TestWithParam<Case> {};

TEST_P(AnswerParser, GivesColumnsOrRefuses) {
    const Case& c = GetParam();
    bool ok = false;
    std::string got = RunCase(c, ok);
    // kError is a null pointer, so this compares pointers and not text. It has to come first,
    // because comparing got with a null want below would not be valid.
    if (c.want == kError) {
        EXPECT_FALSE(ok) << "line accepted: " << c.line << " -> " << got;
    } else {
        // ASSERT ends the case here, so a refused line is reported once and not a second time as a
        // column mismatch.
        ASSERT_TRUE(ok) << "line refused: " << c.line;
        EXPECT_EQ(got, c.want) << "line: " << c.line;
    }
}

// ParseText splits at the first colon only, so "V1.2:build 7" stays whole, and it strips quotes
// only when one pair encloses the entire value. ParseInt drops what follows a comma, but the
// number must fill its field and fit an int: 12x and 99999999999 are refused. ParseQuoted also
// takes a value without quotes, but an opened quote must close with nothing behind it. ParseSerial
// accepts digits with or without a leading name, and ParseImsi takes 15 digits but not 16.
const Case kGeneric[] = {
    {ParseText, "+CPIN", "+CPIN: READY", "'+CPIN'|'READY'"},
    {ParseText, "+CPIN", "+CPIN: SIM PIN", "'+CPIN'|'SIM PIN'"},
    {ParseText, "+CPIN", "+CPIN:READY  ", "'+CPIN'|'READY'"},
    {ParseText, "+ICCID", "+ICCID: \"89860012345678901234\"", "'+ICCID'|'89860012345678901234'"},
    {ParseText, "+CGMR", "+CGMR: V1.2:build 7", "'+CGMR'|'V1.2:build 7'"},
    {ParseText, "+VERNO", "+VERNO: \"a\",\"b\"", "'+VERNO'|'\"a\",\"b\"'"},
    {ParseText, "", "no colon here", "''|'no colon here'"},
    {ParseInt, "+CFUN", "+CFUN: 1,0", "'+CFUN'|1"},
    {ParseInt, "+CFUN", "+CFUN:4", "'+CFUN'|4"},
    {ParseInt, "+CMGS", "+CMGS: 17,\"26/12/18,22:00:00+04\"", "'+CMGS'|17"},
    {ParseInt, "+ETWS", "+ETWS: \"5\"", "'+ETWS'|5"},
    {ParseInt, "+CFUN", "+CFUN: ", kError},
    {ParseInt, "+CFUN", "+CFUN: x", kError},
    {ParseInt, "+CFUN", "+CFUN: 12x", kError},
    {ParseInt, "+CFUN", "+CFUN: 99999999999", kError},
    {ParseInt, "+CFUN", "+CFUN 1", kError},
    {ParseQuoted, "+EPIN2", "+EPIN2: \"SIM PIN2\"", "'+EPIN2'|'SIM PIN2'"},
    {ParseQuoted, "+CAOC", "+CAOC: \"00001e\"", "'+CAOC'|'00001e'"},
    {ParseQuoted, "+CACM", "+CACM: 0000A0", "'+CACM'|'0000A0'"},
    {ParseQuoted, "+CAOC", "+CAOC: 000000", "'+CAOC'|'000000'"},  // all digits, still text
    {ParseQuoted, "+CAMM", "+CAMM: 00FFFF", "'+CAMM'|'00FFFF'"},
    {ParseQuoted, "+CAMM", "+CAMM: \"0001F4", kError},
    {ParseQuoted, "+CAMM", "+CAMM: \"01\"x", kError},
    {ParseSerial, nullptr, "356938035643809", "'356938035643809'"},
    {ParseSerial, nullptr, "+CGSN: \"356938035643809\"", "'356938035643809'"},
    {ParseSerial, nullptr, "IMEI: 356938035643809", "'356938035643809'"},
    {ParseSerial, nullptr, "35693 8035643809", kError},
    {ParseSerial, nullptr, "", kError},
    {ParseImsi, nullptr, "460001234567890", "'460001234567890'"},
    {ParseImsi, nullptr, "4600012345678901", kError},
    {ParseImsi, nullptr, "46000A", kError},
};
// gtest numbers these cases by their position in the table, starting at 0, so a row inserted in
// the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Generic, AnswerParser, ::testing::ValuesIn(kGeneric));

// In the registration rows the two codes are text with or without quotes, even when they look like
// numbers, while the last value must be a number. Empty fields add no column: 2,5,"","00C3" puts
// '00C3' in column 3, where the first code would otherwise be. Column positions after the state
// therefore depend on what the modem filled in. A sixth value is dropped, and a line without the
// state is refused.
const Case kNetwork[] = {
    {ParseCregRead, "+CREG", "+CREG: 2,1,\"1A2B\",\"00C3\",2", "'+CREG'|2|1|'1A2B'|'00C3'|2"},
    {ParseCregRead, "+CREG", "+CREG:2,1,\"1a2b\",\"00c3\"", "'+CREG'|2|1|'1a2b'|'00c3'"},
    {ParseCregRead, "+CREG", "+CREG: 2, 1, 1A2B, 00C3, 7", "'+CREG'|2|1|'1A2B'|'00C3'|7"},
    {ParseCregRead, "+CREG", "+CREG: 0,1", "'+CREG'|0|1"},
    {ParseCregRead, "+CREG", "+CREG: 2,1,1A2B,3C4D", "'+CREG'|2|1|'1A2B'|'3C4D'"},
    {ParseCregRead, "+CGREG", "+CGREG: 2,5,\"\",\"00C3\"", "'+CGREG'|2|5|'00C3'"},
    {ParseCregRead, "+CGREG", "+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"01\"",
     "'+CGREG'|2|1|'1A2B'|'00C3'|2"},
    {ParseCregRead, "+CREG", "+CREG: 2,1,,,", "'+CREG'|2|1"},
    {ParseCregRead, "+CREG", "+CREG: 2", kError},
    {ParseCregRead, "+CREG", "+CREG: 2,x", kError},
    {ParseCregRead, "+CREG", "+CREG: 2,1,\"1A2B", kError},
    {ParseCregRead, "+CREG", "+CREG: 2,1,\"1A2B\",\"00C3\",G", kError},
    {ParseEpincRead, "+EPINC", "+EPINC: 3, 2, 10, 9", "'+EPINC'|3|2|10|9"},
    {ParseEpincRead, "+EPINC", "+EPINC: 3,2,10,9", "'+EPINC'|3|2|10|9"},
    {ParseEpincRead, "+EPINC", "+EPINC: 3,2,10", kError},
    {ParseClck, "+CLCK", "+CLCK: 1", "'+CLCK'|1"},
    {ParseClck, "+CLCK", "+CLCK: 1,4", "'+CLCK'|1|4"},
    {ParseClck, "+CLCK", "+CLCK: on", kError},
    {ParseClir, "+CLIR", "+CLIR: 0,4", "'+CLIR'|0|4"},
    {ParseClir, "+CLIR", "+CLIR: 0", kError},
    {ParseCopsRead, "+COPS", "+COPS: 0", "'+COPS'|0"},
    {ParseCopsRead, "+COPS", "+COPS: 0,2,\"46000\"", "'+COPS'|0|2|'46000'"},
    {ParseCopsRead, "+COPS", "+COPS: 0,0,\"Quorvel Net\",2", "'+COPS'|0|0|'Quorvel Net'|2"},
    {ParseCopsRead, "+COPS", "+COPS: 1, 2, 46000, 7", "'+COPS'|1|2|'46000'|7"},
    {ParseCopsRead, "+COPS", "+COPS: 0,0,\"A, B (C)\"", "'+COPS'|0|0|'A, B (C)'"},
    {ParseCopsRead, "+COPS", "+COPS: 0,2", "'+COPS'|0|2"},
    {ParseCopsRead, "+COPS", "+COPS: 0,2,\"46000", kError},
    {ParseCopsRead, "+COPS", "+COPS: 0,2,\"46000\",x", kError},
    {ParseCopsTest, "+COPS",
     "+COPS: (2,\"Long One\",\"L1\",\"46000\",2),(1,\"Two\",\"T\",\"46001\"),,(0-4),(0-2)",
     "'+COPS'|{2,'Long One','L1','46000',2}|{1,'Two','T','46001'}|0-4|0-2"},
    {ParseCopsTest, "+COPS", "+COPS: (3,\"Par)en\",\"P\",\"46002\",0), ,(0,1,2,3,4),(0-2)",
     "'+COPS'|{3,'Par)en','P','46002',0}|0-2"},
    {ParseCopsTest, "+COPS", "+COPS: (1,\"\",\"\",46003,2)", "'+COPS'|{1,'','','46003',2}"},
    {ParseCopsTest, "+COPS", "+COPS: ,,(0-4),(0-2)", "'+COPS'|0-4|0-2"},
    {ParseCopsTest, "+COPS", "+COPS: (2,\"Open\",\"O\",\"46000\",2", kError},
    {ParseCopsTest, "+COPS", "+COPS: (x,\"A\",\"B\",\"46000\")", kError},
    {ParseCopsTest, "+COPS", "+COPS: (1,\"A\")", kError},
    {ParseCopsTest, "+COPS", "+COPS: junk", kError},
    // One stray or unbalanced group costs only itself.
    {ParseCopsTest, "+COPS", "+COPS: (x,\"A\",\"B\",\"1\"),(2,\"Open\",\"O\",\"46000\",2),junk",
     "'+COPS'|{2,'Open','O','46000',2}"},
    {ParseCopsTest, "+COPS", "+COPS: (1,\"A\",\"A\",\"1\",0),(2,\"Open\",\"O\",\"46000\",2",
     "'+COPS'|{1,'A','A','1',0}"},
    {ParseCopsTest, "+COPS", "+COPS: (1,\"A\"),(3,\"B\",\"b\",\"2\"),,(0-4),(0-2)",
     "'+COPS'|{3,'B','b','2'}|0-4|0-2"},
    {ParseEratRead, "+ERAT", "+ERAT: 1,0,2,2", "'+ERAT'|1|0|2|2"},
    {ParseEratRead, "+ERAT", "+ERAT: 1,0,2", "'+ERAT'|1|0|2"},
    {ParseEratRead, "+ERAT", "+ERAT: 1", kError},
    {ParseCrsm, "+CRSM", "+CRSM: 144", "'+CRSM'|144|0"},
    {ParseCrsm, "+CRSM", "+CRSM: 144,0,\"\"", "'+CRSM'|144|0|''"},
    {ParseCrsm, "+CRSM", "+CRSM: 144,0", "'+CRSM'|144|0|''"},
    {ParseCrsm, "+CRSM", "+CRSM: 144,0,\"62178202412183\"", "'+CRSM'|144|0|'62178202412183'"},
    {ParseCrsm, "+CRSM", "+CRSM: 144,0,0000001e6f07", "'+CRSM'|144|0|'0000001e6f07'"},
    {ParseCrsm, "+CRSM", "+CRSM: 144,0,\"00ZZ\"", kError},
};
// In the +COPS=? rows above, an operator group needs a numeric state and three names; the fifth
// value is optional. A bracket inside quotes does not end a group. Ranges such as (0-4) are kept
// as text, while a plain list such as (0,1,2,3,4) adds no column. The line is refused only when
// nothing usable is left, so ,,(0-4),(0-2) passes without any operator.
INSTANTIATE_TEST_SUITE_P(Network, AnswerParser, ::testing::ValuesIn(kNetwork));

// The answer to setting +CPMS has only numbers, and just the first pair, used and total, is kept.
// The answer to reading it has groups of name, used and total, so group 3 starts at column 7, and
// an incomplete group refuses the line. A +CMGR header always yields status, name and length: a
// missing name becomes an empty column, so 1, 40 still has its length in column 3. A text-mode
// header is refused because its status is a word.
const Case kMessages[] = {
    {ParseCscaRead, "+CSCA", "+CSCA: \"+8613800100500\",145", "'+CSCA'|'+8613800100500'|145"},
    {ParseCscaRead, "+CSCA", "+CSCA: \"+8613800100500\"", "'+CSCA'|'+8613800100500'"},
    {ParseCscaRead, "+CSCA", "+CSCA: \"\",", "'+CSCA'|''"},
    {ParseCscaRead, "+CSCA", "+CSCA: \"+86\",x", kError},
    {ParseCpmsSet, "+CPMS", "+CPMS: 3,50,3,50,0,100", "'+CPMS'|3|50"},
    {ParseCpmsSet, "+CPMS", "+CPMS: 3", kError},
    {ParseCpmsRead, "+CPMS", "+CPMS: \"SM\",3,50,\"SM\",3,50,\"ME\",0,100",
     "'+CPMS'|'SM'|3|50|'SM'|3|50|'ME'|0|100"},
    {ParseCpmsRead, "+CPMS", "+CPMS: SM, 3, 50, ME, 1, 100", "'+CPMS'|'SM'|3|50|'ME'|1|100"},
    {ParseCpmsRead, "+CPMS", "+CPMS: \"SM\",3", kError},
    {ParseCpmsRead, "+CPMS", "+CPMS: \"SM\",3,50,\"ME\"", kError},
    {ParseEqsi, "+EQSI", "+EQSI: \"SM\",1,50,3", "'+EQSI'|'SM'|1|50|3"},
    {ParseEqsi, "+EQSI", "+EQSI: ME,1,100,0", "'+EQSI'|'ME'|1|100|0"},
    {ParseEqsi, "+EQSI", "+EQSI: ME,1,100", kError},
    {ParseCmgrHeader, "+CMGR", "+CMGR: 0,,25", "'+CMGR'|0|''|25"},
    {ParseCmgrHeader, "+CMGR", "+CMGR: 1,\"Mum, home\",40", "'+CMGR'|1|'Mum, home'|40"},
    {ParseCmgrHeader, "+CMGR", "+CMGR: 1, 40", "'+CMGR'|1|''|40"},
    {ParseCmgrHeader, "+CMGR", "+CMGR: \"REC UNREAD\",\"+123\",,\"26/12/18\"", kError},
    {ParseCmgrHeader, "+CMGR", "+CMGR: 0,,-3", kError},
    {ParseCscbRead, "+CSCB", "+CSCB: 0,\"0-5,50\",\"\"", "'+CSCB'|0|'0-5,50'|''"},
    {ParseCscbRead, "+CSCB", "+CSCB: 0,\"4370\",\"0-3\",1", "'+CSCB'|0|'4370'|'0-3'|1"},
    {ParseCscbRead, "+CSCB", "+CSCB: 0,\"4370\"", kError},
};
INSTANTIATE_TEST_SUITE_P(Messages, AnswerParser, ::testing::ValuesIn(kMessages));

// Brackets around a list or range are optional, but one that is opened must be closed. A single
// number in the +CPBR=? range is read as the upper end, so (250) becomes 0-250, and values after
// the two lengths are dropped. In an entry, a quoted field after the name is kept as column 5, the
// time of a call list row; the unquoted 0 in the "Ann" row adds nothing.
const Case kPhonebook[] = {
    {ParseCpbsTest, "+CPBS", "+CPBS: (\"SM\",\"ME\",\"MC\",\"RC\",\"LD\")",
     "'+CPBS'|{'SM','ME','MC','RC','LD'}"},
    {ParseCpbsTest, "+CPBS", "+CPBS: (\"SM\", \"ME\")", "'+CPBS'|{'SM','ME'}"},
    {ParseCpbsTest, "+CPBS", "+CPBS: \"SM\",\"ME\"", "'+CPBS'|{'SM','ME'}"},
    {ParseCpbsTest, "+CPBS", "+CPBS: (\"SM\",\"ME\"", kError},
    {ParseCpbsRead, "+CPBS", "+CPBS: \"SM\",17,250", "'+CPBS'|'SM'|17|250"},
    {ParseCpbsRead, "+CPBS", "+CPBS: SM,17,250", "'+CPBS'|'SM'|17|250"},
    {ParseCpbsRead, "+CPBS", "+CPBS: \"ME\"", "'+CPBS'|'ME'"},
    {ParseCpbsRead, "+CPBS", "+CPBS: \"SM\",x,250", kError},
    {ParseCpbrTest, "+CPBR", "+CPBR: (1-250),40,14", "'+CPBR'|1-250|40|14"},
    {ParseCpbrTest, "+CPBR", "+CPBR: (250),40,14", "'+CPBR'|0-250|40|14"},
    {ParseCpbrTest, "+CPBR", "+CPBR: (1-500), 40, 18, 0, 0", "'+CPBR'|1-500|40|18"},
    {ParseCpbrTest, "+CPBR", "+CPBR: 1-250,40,14", "'+CPBR'|1-250|40|14"},
    {ParseCpbrTest, "+CPBR", "+CPBR: (1-250)", "'+CPBR'|1-250"},
    {ParseCpbrTest, "+CPBR", "+CPBR: (1-250,40,14", kError},
    {ParseCpbrTest, "+CPBR", "+CPBR: (a-b),40,14", kError},
    {ParseCpbr, "+CPBR", "+CPBR: 5,\"13800000000\",129,\"004D0075006D\"",
     "'+CPBR'|5|'13800000000'|129|'004D0075006D'"},
    {ParseCpbr, "+CPBR", "+CPBR: 1,\"491\",145,\"Doe, J\",\"09/12/31,10:20:30\"",
     "'+CPBR'|1|'491'|145|'Doe, J'|'09/12/31,10:20:30'"},
    {ParseCpbr, "+CPBR", "+CPBR: 2, \"123\", 129, \"Ann\", 0", "'+CPBR'|2|'123'|129|'Ann'"},
    {ParseCpbr, "+CPBR", "+CPBR: 2,\"123\",129", kError},
    {ParseCpbr, "+CPBR", "+CPBR: 2,\"123\",abc,\"Ann\"", kError},
    {ParseCpbr, "+CPBR", "+CPBR: 2,\"123\",129,\"Ann", kError},
};
INSTANTIATE_TEST_SUITE_P(Phonebook, AnswerParser, ::testing::ValuesIn(kPhonebook));

// Here empty fields in the middle keep their place, unlike in the registration rows. In +CLCC the
// name stays in column 8 even when the type before it is empty, and in +CCFC the 20 stays in
// column 7 behind two empty columns. +CLCC needs its first five numbers, while number, type and
// name may be absent. +CEER without a leading number gets an empty column 1 and the whole text,
// comma included, in column 2.
const Case kCalls[] = {
    {ParseClcc, "+CLCC", "+CLCC: 1,0,0,0,0,\"+8613800000000\",145,\"Bob\"",
     "'+CLCC'|1|0|0|0|0|'+8613800000000'|145|'Bob'"},
    {ParseClcc, "+CLCC", "+CLCC: 1,1,4,0,0,\"10086\",129", "'+CLCC'|1|1|4|0|0|'10086'|129"},
    {ParseClcc, "+CLCC", "+CLCC: 2, 0, 2, 0, 0", "'+CLCC'|2|0|2|0|0"},
    {ParseClcc, "+CLCC", "+CLCC: 1,0,0,0,0,\"123\",129,\"A, \"\"B\",1",
     kError},  // a quote inside a name is not V.250: refuse rather than guess
    {ParseClcc, "+CLCC", "+CLCC: 1,0,0,0,0,\"123\",129,\"Bo,b\",0,1",
     "'+CLCC'|1|0|0|0|0|'123'|129|'Bo,b'"},
    {ParseClcc, "+CLCC", "+CLCC: 1,0,0,0,0,\"\",,\"\"", "'+CLCC'|1|0|0|0|0|''|''|''"},
    {ParseClcc, "+CLCC", "+CLCC: 1,0,0", kError},
    {ParseCcfc, "+CCFC", "+CCFC: 0,7", "'+CCFC'|0|7"},
    {ParseCcfc, "+CCFC", "+CCFC: 1,1,\"+123\",145", "'+CCFC'|1|1|'+123'|145"},
    {ParseCcfc, "+CCFC", "+CCFC: 1,1,\"+123\",145,,,20", "'+CCFC'|1|1|'+123'|145|''|''|20"},
    {ParseCcfc, "+CCFC", "+CCFC: 1,1,\"+123\",145,\"\",128,30", "'+CCFC'|1|1|'+123'|145|''|128|30"},
    {ParseCcfc, "+CCFC", "+CCFC: 1", kError},
    {ParseCcfc, "+CCFC", "+CCFC: 1,1,\"+123\",x", kError},
    {ParseCcwa, "+CCWA", "+CCWA: 1,1", "'+CCWA'|1|1"},
    {ParseCcwa, "+CCWA", "+CCWA: 1", kError},
    {ParseCeer, "+CEER", "+CEER: 16,Normal call clearing", "'+CEER'|16|'Normal call clearing'"},
    {ParseCeer, "+CEER", "+CEER: 17,\"User busy\"", "'+CEER'|17|'User busy'"},
    {ParseCeer, "+CEER", "+CEER: 16", "'+CEER'|16"},
    {ParseCeer, "+CEER", "+CEER: No cause, none", "'+CEER'|''|'No cause, none'"},
    {ParseCpucRead, "+CPUC", "+CPUC: \"0045005500520020\",\"0.25\"",
     "'+CPUC'|'0045005500520020'|'0.25'"},
    {ParseCpucRead, "+CPUC", "+CPUC: \"EUR\"", kError},
};
INSTANTIATE_TEST_SUITE_P(Calls, AnswerParser, ::testing::ValuesIn(kCalls));

// The PDU line of a read message joins the header's row; a PDU that is cut short or is not
// hexadecimal is refused and the header row stays as it was.
TEST(CmgrPdu, JoinsHeaderRowAndChecksLength) {
    // SCA of 7 octets ("07" + 7 octets), then a TPDU of 4 octets.
    const std::string pdu =
        "0791683108200505F0"
        "04000000";
    // The header has to be parsed first, because ParseCmgrPdu checks the PDU against the length
    // that the header left in the row.
    ATROW row = RowWithPrefix("+CMGR");
    ASSERT_TRUE(ParseCmgrHeader("+CMGR: 0,,4", row));
    ASSERT_TRUE(ParseCmgrPdu(pdu, row));
    EXPECT_EQ(DumpRow(row), "'+CMGR'|0|''|4|'" + pdu + "'");

    // The second line is 10 octets long. Take away the length octet and the 7 octets it announces,
    // and 2 remain where the header promised 4. The last three fail for characters that are not
    // hexadecimal, for being empty and for the blank inside.
    const char* bad[] = {"0791683108200505F00400000",  // odd number of digits
                         "0791683108200505F004",       // TPDU shorter than announced
                         "0791683108200505F0040000GG", "", "07 91"};
    for (const char* line : bad) {
        ATROW r = RowWithPrefix("+CMGR");
        ASSERT_TRUE(ParseCmgrHeader("+CMGR: 0,,4", r));
        EXPECT_FALSE(ParseCmgrPdu(line, r)) << line;
        // Four columns are the prefix, status, name and length, so the refused PDU added nothing.
        EXPECT_EQ(RowSize(r), 4u) << line;
    }
    // Lower-case hexadecimal is as good as upper case.
    ATROW lc = RowWithPrefix("+CMGR");
    ASSERT_TRUE(ParseCmgrHeader("+CMGR: 1,,4", lc));
    EXPECT_TRUE(ParseCmgrPdu("0791683108200505f004000000", lc));
    // Without a header there is no row to join.
    ATROW none = RowWithPrefix("+CMGR");
    EXPECT_FALSE(ParseCmgrPdu(pdu, none));
}

TEST(CmglHeader, FillsHeaderAndBoundsAlpha) {
    ATCMGLHEADER h{};
    ASSERT_TRUE(ParseCmglHeader("+CMGL: 3,1,\"Ann\",23", h));
    EXPECT_EQ(h.nIndex, 3);
    EXPECT_EQ(h.nStat, 1);
    EXPECT_STREQ(h.szAlpha, "Ann");
    EXPECT_EQ(h.nLength, 23);
    // Uses the same header again on purpose: the empty name has to replace "Ann" from the line
    // before.
    ASSERT_TRUE(ParseCmglHeader("+CMGL: 4, 0, , 19", h));
    EXPECT_EQ(h.nIndex, 4);
    EXPECT_STREQ(h.szAlpha, "");
    EXPECT_EQ(h.nLength, 19);

    // A name of 52 characters is refused as a whole rather than cut to fit szAlpha.
    const std::string longAlpha = "+CMGL: 5,1,\"" + std::string(52, 'x') + "\",23";
    EXPECT_FALSE(ParseCmglHeader(longAlpha, h));
    EXPECT_EQ(h.nIndex, 4) << "a refused line leaves the header untouched";
    EXPECT_FALSE(ParseCmglHeader("+CMGL: 5,1", h));
}

// Serial number and IMSI answers may come without a prefix, so a missing prefix does not show that
// a line is an echo. AT counts in either case when it stands alone or is followed by +, but ATX12
// shows that starting with those two letters is not enough.
TEST(EchoLine, IsToldApartFromAnAnswer) {
    EXPECT_TRUE(IsEchoLine("AT+CGSN"));
    EXPECT_TRUE(IsEchoLine("at+cimi"));
    EXPECT_TRUE(IsEchoLine("AT"));
    EXPECT_FALSE(IsEchoLine("356938035643809"));
    EXPECT_FALSE(IsEchoLine("ATX12"));
}

// ---- Record parsers ----

TEST(RecordParsers, TwoNumberRecords) {
    // The start value -7 is in neither line, so the checks below can pass only if the parser
    // really wrote both fields.
    ATCSQRECORD q{-7, -7};
    EXPECT_TRUE(ParseCsq("+CSQ: 23,99", q));
    EXPECT_EQ(q.nRssi, 23);
    EXPECT_EQ(q.nBer, 99);
    EXPECT_FALSE(ParseCsq("+CSQ: 23", q));
    EXPECT_FALSE(ParseCsq("+CSQ: 2x,1", q));
    EXPECT_EQ(q.nRssi, 23) << "a refused line leaves the record as it was";

    ATEPBSERECORD e{};
    EXPECT_TRUE(ParseEpbseTest("+EPBSE: 1, 2", e));
    EXPECT_EQ(e.nA, 1);
    EXPECT_EQ(e.nB, 2);
}

TEST(RecordParsers, CgpaddrBoundsTheAddress) {
    ATCGPADDRRECORD r{};
    EXPECT_TRUE(ParseCgpaddr("+CGPADDR: 1,\"10.0.0.7\"", r));
    EXPECT_EQ(r.nCid, 1);
    EXPECT_STREQ(r.szAddress, "10.0.0.7");
    EXPECT_TRUE(ParseCgpaddr("+CGPADDR: 2", r));
    EXPECT_EQ(r.nCid, 2);
    EXPECT_STREQ(r.szAddress, "");
    const std::string big = "+CGPADDR: 3,\"" + std::string(64, '1') + "\"";
    EXPECT_FALSE(ParseCgpaddr(big, r));
    // The refused line carried a 3. That the field still holds 2 shows that nothing is stored
    // until the address is known to fit.
    EXPECT_EQ(r.nCid, 2);
}

// Each accepted line appends one entry, and the list has room for eight. The ninth line is still
// reported as parsed but is not stored, so a caller can't tell from the return value that the list
// was full.
TEST(RecordParsers, CgactKeepsEightEntries) {
    ATCGACTLIST l{};
    for (int i = 1; i <= 9; ++i) {
        std::string line = "+CGACT: " + std::to_string(i) + "," + std::to_string(i % 2);
        EXPECT_TRUE(ParseCgactRead(line, l));
    }
    EXPECT_EQ(l.nCount, 8);
    // Entry 8 has state 8 % 2 = 0, while the ninth line carried 9 and 1. Both checks together show
    // that the last entry was not overwritten.
    EXPECT_EQ(l.entries[7].nCid, 8);
    EXPECT_EQ(l.entries[7].nState, 0);
    // A line with one number is refused even though the list is full, so having no room does not
    // hide a malformed line.
    EXPECT_FALSE(ParseCgactRead("+CGACT: 1", l));
}

TEST(RecordParsers, CgprcoAndMbpc) {
    ATCGPRCOLIST p{};
    EXPECT_TRUE(ParseCgprcoRead("+CGPRCO: 1,\"user\",\"secret\"", p));
    // Appends to the same list; the two texts are also accepted without quotes.
    EXPECT_TRUE(ParseCgprcoRead("+CGPRCO: 2,bare,text", p));
    ASSERT_EQ(p.nCount, 2);
    EXPECT_STREQ(p.entries[0].szText3, "user");
    EXPECT_STREQ(p.entries[1].szText4, "text");
    EXPECT_FALSE(ParseCgprcoRead("+CGPRCO: 3,\"" + std::string(64, 'u') + "\",\"x\"", p));
    // The refused line does not raise the count, so no partly filled entry becomes visible.
    EXPECT_EQ(p.nCount, 2);

    ATMBPCLIST m{};
    // All ten fields are required and are taken by position: the first four are numbers, then come
    // three texts, two numbers and a last text. That puts 4 in nValue3, 6 in nValue5 and "x" in
    // szText4. The line further down lacks only the tenth field and is refused.
    EXPECT_TRUE(ParseMbpc("+MBPC: 1,2,3,4,\"apn\",\"u\",\"p\",5,6,\"x\"", m));
    ASSERT_EQ(m.nCount, 1);
    EXPECT_EQ(m.entries[0].nMode, 1);
    EXPECT_EQ(m.entries[0].nValue3, 4);
    EXPECT_STREQ(m.entries[0].szText1, "apn");
    EXPECT_EQ(m.entries[0].nValue5, 6);
    EXPECT_STREQ(m.entries[0].szText4, "x");
    EXPECT_FALSE(ParseMbpc("+MBPC: 1,2,3,4,\"apn\",\"u\",\"p\",5,6", m));
    EXPECT_EQ(m.nCount, 1);
}

TEST(RecordParsers, CnumForms) {
    ATCNUMLIST l{};
    // Three shapes of the same answer: name, number and type; an empty name with three further
    // values, the first of them empty; and just number and type. In the last one the first field
    // is the number and not the name.
    EXPECT_TRUE(ParseCnum("+CNUM: \"Me\",\"+8613800000000\",145", l));
    EXPECT_TRUE(ParseCnum("+CNUM: ,\"10086\",129,,4,1", l));
    EXPECT_TRUE(ParseCnum("+CNUM: \"555\",129", l));
    ASSERT_EQ(l.nCount, 3);
    EXPECT_STREQ(l.entries[0].szAlpha, "Me");
    EXPECT_STREQ(l.entries[0].szNumber, "+8613800000000");
    EXPECT_EQ(l.entries[0].nType, 145);
    // -1 stands for a speed that was not given, whether the line ended before it, as here, or left
    // the field empty, as in the second entry. A real 0 can thus be told from a missing value.
    EXPECT_EQ(l.entries[0].nSpeed, -1);
    EXPECT_STREQ(l.entries[1].szAlpha, "");
    EXPECT_EQ(l.entries[1].nSpeed, -1);
    EXPECT_EQ(l.entries[1].nService, 4);
    EXPECT_EQ(l.entries[1].nItc, 1);
    EXPECT_STREQ(l.entries[2].szNumber, "555");
    EXPECT_EQ(l.entries[2].nType, 129);
    EXPECT_FALSE(ParseCnum("+CNUM: \"Me\",\"" + std::string(32, '1') + "\",129", l));
    EXPECT_FALSE(ParseCnum("+CNUM: \"Me\"", l));
    EXPECT_EQ(l.nCount, 3);
}

TEST(RecordParsers, CrsmReadBinary) {
    ATCRSMBINARY b{};
    EXPECT_TRUE(ParseCrsmReadBinary("+CRSM: 144,0,\"98684306\"", b));
    EXPECT_EQ(b.nSw1, 144);
    EXPECT_STREQ(b.szData, "98684306");
    EXPECT_TRUE(ParseCrsmReadBinary("+CRSM: 106,130", b));
    EXPECT_EQ(b.nSw2, 130);
    // The second answer has no data, so the text from the first one has to be cleared.
    EXPECT_STREQ(b.szData, "");
    // 520 times A is valid hexadecimal with an even number of digits, so only the length can be
    // the reason for refusing it.
    EXPECT_FALSE(ParseCrsmReadBinary("+CRSM: 144,0,\"" + std::string(520, 'A') + "\"", b));
    EXPECT_FALSE(ParseCrsmReadBinary("+CRSM: 144,0,\"xyz\"", b));
    // Both refused lines began with 144. The 106 from the last accepted line shows that the status
    // is not written before the data has passed its checks.
    EXPECT_EQ(b.nSw1, 106);
}

}  // namespace
