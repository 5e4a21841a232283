// Command -> answer shapes of the standard forms, and of each variant the switches offer.
#include <regex>

#include "SimModemFixture.h"

namespace {
// One command and the shape its answer must have. The fields are applied in the order switches,
// setup, command, so a setup command already runs under the row's switches.
struct Shape {
    const char* name;
    const char* switches;  // control lines "switch ..." separated by ';', applied first
    // The separator cannot be escaped, so a command that itself contains ';' does not fit here.
    const char* setup;     // commands sent first, separated by ';' ("" none)
    const char* command;
    // Has to match the whole joined text, not a part of it. A '|' between two lines must be
    // written \| here, since a bare one means "or".
    const char* expect;  // regular expression over the information lines joined by '|'
};

// Rows without switches rely on the default ones. Some numbers hang together across rows: "SM" has
// 25 places and "ME" 50, so with combined numbering "ME" runs from 26 to 75, and with its own
// numbering from 1 to 50. The "crsm iccid" row gives the number of the "iccid" row with the two
// digits of each byte swapped: 89 00 10 12 becomes 98 00 01 21. Rows whose command is a bare AT
// expect the report that their setup turned on to arrive within that answer.
const Shape kShapes[] = {
    {"pin ready", "", "", "AT+CPIN?", R"(\+CPIN: READY)"},
    {"creg n0", "", "", "AT+CREG?", R"(\+CREG: 0,1)"},
    {"creg n2 standard", "", "AT+CREG=2", "AT+CREG?", R"(\+CREG: 2,1,"1A2B","0000C3F1",2)"},
    {"creg n2 no act", "switch regact 0", "AT+CREG=2", "AT+CREG?",
     R"(\+CREG: 2,1,"1A2B","0000C3F1")"},
    {"creg lower hex", "switch lowerhex 1", "AT+CREG=2", "AT+CREG?",
     R"(\+CREG: 2,1,"1a2b","0000c3f1",2)"},
    {"creg spaced", "switch spacecomma 1", "AT+CREG=2", "AT+CREG?",
     R"(\+CREG: 2, 1, "1A2B", "0000C3F1", 2)"},
    {"cgreg n2", "", "AT+CGREG=2", "AT+CGREG?", R"(\+CGREG: 2,1,"1A2B","0000C3F1",2)"},
    {"cops act", "", "", "AT+COPS?", R"(\+COPS: 0,0,"Simnet",2)"},
    {"cops no act", "switch copsact 0", "", "AT+COPS?", R"(\+COPS: 0,0,"Simnet")"},
    {"cops numeric", "", "AT+COPS=3,2", "AT+COPS?", R"(\+COPS: 0,2,"00101",2)"},
    {"cops list", "", "", "AT+COPS=?",
     R"(\+COPS: \(2,"Simnet","SIMNET","00101",2\),\(1,"Othernet","OTHER","00102",0\),\(3,"Barrednet","BARRED","00103",2\),,\(0-4\),\(0-2\))"},
    {"cops list no act", "switch copsact 0", "", "AT+COPS=?",
     R"(\+COPS: \(2,"Simnet","SIMNET","00101"\),.*,,\(0-4\),\(0-2\))"},
    {"csq", "", "", "AT+CSQ", R"(\+CSQ: 20,99)"},
    {"csq no blank", "switch spacecolon 0", "", "AT+CSQ", R"(\+CSQ:20,99)"},
    {"csq test", "", "", "AT+CSQ=?", R"(\+CSQ: \(0-31,99\),\(0-7,99\))"},
    {"cfun", "", "", "AT+CFUN?", R"(\+CFUN: 1)"},
    {"cfun test", "", "", "AT+CFUN=?", R"(\+CFUN: \(0,1,4\),\(0,1\))"},
    {"cgmi bare", "", "", "AT+CGMI", R"(SIMULATED)"},
    {"cgmi prefixed", "switch prefixedid 1", "", "AT+CGMI", R"(\+CGMI: SIMULATED)"},
    {"cgsn", "", "", "AT+CGSN", R"(490154203237518)"},
    {"cimi", "", "", "AT+CIMI", R"(001010123456789)"},
    {"verno", "", "", "AT+VERNO?", R"(\+VERNO: QSIM_V1\.0_MAIN_BUILD01)"},
    {"iccid", "", "", "AT+ICCID?", R"(\+ICCID: 89001012345678901234)"},
    {"epinc vendor", "", "", "AT+EPINC?", R"(\+EPINC: 3, 3, 10, 10)"},
    {"epinc compact", "switch epincblanks 0", "", "AT+EPINC?", R"(\+EPINC: 3,3,10,10)"},
    {"epin2", "", "", "AT+EPIN2?", R"(\+EPIN2: "SIM PIN2")"},
    {"esims", "", "", "AT+ESIMS?", R"(\+ESIMS: 1)"},
    {"eind flags", "", "", "AT+EIND", R"(\+EIND: 3)"},
    {"eind mask", "", "AT+EIND=255", "AT+EIND?", R"(\+EIND: 255)"},
    {"ecsq read", "", "", "AT+ECSQ?", R"(\+ECSQ: 0)"},
    {"ecsq on", "", "AT+ECSQ=1", "AT", R"(\+ECSQ: 20,99,-292,-332,-24)"},
    {"psbearer on", "", "AT+PSBEARER=1", "AT", R"(\+PSBEARER: 3,3)"},
    {"epsb", "", "", "AT+EPSB?", R"(\+EPSB: 3)"},
    {"erat", "", "", "AT+ERAT?", R"(\+ERAT: 2,3,2,0)"},
    {"erat gsm", "", "AT+ERAT=0,0", "AT+ERAT?", R"(\+ERAT: 0,1,0,0)"},
    {"cgatt", "", "", "AT+CGATT?", R"(\+CGATT: 1)"},
    {"cgdcont", "", "AT+CGDCONT=1,\"IP\",\"web\",\"\",0,0", "AT+CGDCONT?",
     R"(\+CGDCONT: 1,"IP","web","0\.0\.0\.0",0,0)"},
    {"cscs", "", "", "AT+CSCS?", R"(\+CSCS: "IRA")"},
    {"cscs list", "", "", "AT+CSCS=?", R"(\+CSCS: \("IRA","GSM","UCS2","8859-1","UCS2_0x81"\))"},
    {"cscs without 0x81", "switch ucs2_0x81 0", "", "AT+CSCS=?",
     R"(\+CSCS: \("IRA","GSM","UCS2","8859-1"\))"},
    {"cpms read", "", "", "AT+CPMS?", R"(\+CPMS: "SM",0,25,"SM",0,25,"SM",0,25)"},
    {"cpms set", "", "", "AT+CPMS=\"ME\",\"ME\",\"MT\"", R"(\+CPMS: 0,50,0,50,0,75)"},
    {"cpms test", "", "", "AT+CPMS=?",
     R"(\+CPMS: \("SM","ME","MT"\),\("SM","ME","MT"\),\("SM","ME","MT"\))"},
    {"eqsi bare", "", "", "AT+EQSI=\"ME\"", R"(\+EQSI: ME,26,75,0)"},
    {"eqsi quoted", "switch quote 1", "", "AT+EQSI=\"SM\"", R"(\+EQSI: "SM",1,25,0)"},
    {"eqsi own numbering", "switch combined 0", "", "AT+EQSI=\"ME\"", R"(\+EQSI: ME,1,50,0)"},
    {"csca", "", "", "AT+CSCA?", R"(\+CSCA: "15550000000",145)"},
    {"cnmi", "", "AT+CNMI=2,1,2,1,0", "AT+CNMI?", R"(\+CNMI: 2,1,2,1,0)"},
    {"cmgf", "", "", "AT+CMGF?", R"(\+CMGF: 0)"},
    {"cpbs", "", "", "AT+CPBS?", R"(\+CPBS: "SM",0,250)"},
    {"cpbs list", "", "", "AT+CPBS=?", R"(\+CPBS: \("SM","ME","FD","ON","EN","MC","RC","LD"\))"},
    {"cpbr test", "", "", "AT+CPBR=?", R"(\+CPBR: \(1-250\),40,14)"},
    {"clcc empty", "", "", "AT+CLCC", R"()"},
    {"chld test", "", "", "AT+CHLD=?", R"(\+CHLD: \(0,1,1x,2,2x,3,4\))"},
    {"ceer", "", "", "AT+CEER", R"(\+CEER: 16,Normal call clearing)"},
    {"ceer quoted", "switch quote 1", "", "AT+CEER", R"(\+CEER: 16,"Normal call clearing")"},
    {"clip", "", "AT+CLIP=1", "AT+CLIP?", R"(\+CLIP: 1,1)"},
    {"clir", "", "", "AT+CLIR?", R"(\+CLIR: 0,4)"},
    {"cusd", "", "AT+CUSD=1", "AT+CUSD?", R"(\+CUSD: 1)"},
    {"cscb", "", "AT+CSCB=0,\"50,4352-4356\",\"\"", "AT+CSCB?", R"(\+CSCB: 0,"50,4352-4356","")"},
    {"etws", "", "AT+ETWS=5", "AT+ETWS?", R"(\+ETWS: 5)"},
    {"caoc", "", "", "AT+CAOC=0", R"(\+CAOC: "000000")"},
    {"cpuc", "", "", "AT+CPUC?", R"(\+CPUC: "EUR","0\.10")"},
    {"cmut", "", "", "AT+CMUT?", R"(\+CMUT: 0)"},
    {"clck sc", "", "", "AT+CLCK=\"SC\",2", R"(\+CLCK: 0)"},
    {"crsm iccid", "", "", "AT+CRSM=176,12258,0,0,10", R"(\+CRSM: 144,0,"98000121436587092143")"},
    {"crsm info", "", "", "AT+CRSM=192,28486", R"(\+CRSM: 144,0,"000000116F460400.*")"},
    {"crsm missing", "", "", "AT+CRSM=192,28672", R"(\+CRSM: 148,4)"},
    {"cnum", "", "", "AT+CNUM", R"(\+CNUM: ,"15550100001",145)"},
    {"cclk", "", "", "AT+CCLK?", R"(\+CCLK: "24/01/01,12:00:00\+00")"},
};

// Cuts at each ';' and drops the separators: "a;b" gives "a" and "b". An empty text gives no
// items, so a row with "" sends nothing, and a ';' at the very end adds no empty item.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t e = s.find(';', i);
        out.push_back(s.substr(i, e == std::string::npos ? std::string::npos : e - i));
        // Needed to end the loop: npos + 1 wraps round to 0, and the scan would start again from
        // the front for ever.
        if (e == std::string::npos) break;
        i = e + 1;
    }
    return out;
}
}  // namespace

class AnswerShapes : public SimModemFixture {};

// All rows share one fixture and one simulated modem, so each row first loads its starting profile
// and clears its switches at the end.
TEST_F(AnswerShapes, EveryRowOfTheTable) {
    for (const Shape& s : kShapes) {
        sim().control("profile ready");
        // Turns the echo off, so that the command text does not turn up among the answer lines
        // compared below.
        ASSERT_TRUE(at().command("ATE0").ok());
        at().readRaw(0);
        // A refused switch or setup command stops the whole table, because the shape would then be
        // checked under the wrong conditions. A wrong shape only marks its own row, and the
        // remaining rows still run.
        for (auto& sw : split(s.switches)) ASSERT_EQ(sim().control(sw), "OK") << s.name;
        for (auto& c : split(s.setup)) ASSERT_TRUE(at().command(c).ok()) << s.name << ": " << c;
        auto a = at().command(s.command);
        std::string joined;
        // Lines "A" and "B" become "A|B". With no lines the text stays empty, which is what the
        // "clcc empty" row matches.
        for (size_t i = 0; i < a.lines.size(); ++i) joined += (i ? "|" : "") + a.lines[i];
        EXPECT_EQ(a.final, "OK") << s.name;
        // The regular expression must cover all of the text, so an additional information line
        // fails the row as well.
        EXPECT_TRUE(std::regex_match(joined, std::regex(s.expect)))
            << s.name << ": " << s.command << " gave " << joined;
        // Back to the default switches. Otherwise "switch lowerhex 1" of one row could still shape
        // the answers of the rows after it, which expect upper case.
        sim().modify([](modemsim::ModemState& st) { st.sw = modemsim::Switches{}; });
    }
}
