// Every standard form of an answer gives the same typed result: the same operations run
// against the modem with each of its answer switches and must read what they read with the
// default forms.
#include "ConnectionFixture.h"
#include "TextConv.h"
#include "Timing.h"
#include "TimingScale.h"

namespace {

// One operation with its result printed as text. Since every probe yields a plain string, a whole
// run becomes a list of strings that can be compared with another run's list by a single equality
// check.
struct Probe {
    const char* name;
    std::function<std::string(Connection&)> run;
};

// Puts the result code in front of the value, so code 0 with value 1 reads "0:1". A variant that
// gives the right value with another code, or the reverse, therefore still differs from the
// baseline.
std::string Rc(int rc, const std::string& value) {
    return std::to_string(rc) + ":" + value;
}

const std::vector<Probe>& Probes() {
    // Built once and shared by all runs. The order is fixed, so entry i of one run's output always
    // belongs to the same probe as entry i of another's.
    static const std::vector<Probe> probes = {
        {"registration",
         [](Connection& c) {
             // Starting from -1 makes an output the call never wrote show up in the text, where a
             // 0 could pass for a real answer.
             int s = -1;
             int rc = c.GetRegStatus(&s);
             return Rc(rc, std::to_string(s));
         }},
        {"registration with area and cell",
         [](Connection& c) {
             int s = -1, p = -1;
             int rc = c.SetRegReport(2, 2);
             std::string out = Rc(rc, "") + " " + Rc(c.GetRegStatus(&s), std::to_string(s));
             out += ' ';
             out += Rc(c.GetGprsRegStatus(&p), std::to_string(p));
             // The later probes use the same connection, so the reporting switched on above is set
             // back to 0 before leaving.
             c.SetRegReport(0, 0);
             return out;
         }},
        {"operator",
         [](Connection& c) {
             int m = -1;
             CString o;
             int rc = c.GetOperator(2, &m, o);
             return Rc(rc, std::to_string(m) + " " + N(o));
         }},
        {"operator list",
         [](Connection& c) {
             std::vector<OPERINFOEX> v;
             int rc = c.ListOperator(v);
             std::string s;
             // Entries are joined in the order received, so a list with the same operators in
             // another order counts as different.
             for (auto& e : v)
                 s += std::to_string(e.nStat) + N(e.strNumeric) + N(e.strLongName) + " ";
             return Rc(rc, s);
         }},
        {"phonebook count",
         [](Connection& c) {
             int info[4] = {};
             int rc = c.CountPbk("SM", info, 255);
             return Rc(rc, std::to_string(info[0]) + "," + std::to_string(info[1]) + "," +
                               std::to_string(info[2]) + "," + std::to_string(info[3]));
         }},
        {"service centre",
         [](Connection& c) {
             CString a;
             int rc = c.GetSmsc(a);
             return Rc(rc, N(a));
         }},
        {"tries",
         [](Connection& c) {
             std::string s;
             // Each of the four queries adds its own code and count; if all succeed with 3, the
             // text is "0:3 0:3 0:3 0:3 ".
             for (unsigned col = 1; col <= 4; ++col) {
                 int n = -1;
                 int rc = c.QueryPinCount(&n, col);
                 s += Rc(rc, std::to_string(n)) + " ";
             }
             return s;
         }},
        {"SMS count",
         [](Connection& c) {
             std::vector<int> v;
             int rc = c.CountSms("SM", v);
             std::string s;
             // The comma after every element keeps neighbours apart: {1, 12} gives "1,12," while
             // {11, 2} gives "11,2,". An empty vector adds nothing.
             for (int i : v) s += std::to_string(i) + ",";
             return Rc(rc, s);
         }},
        {"release cause",
         [](Connection& c) {
             unsigned cause = 0;
             CString t;
             int rc = c.ExtErr(&cause, t);
             return Rc(rc, std::to_string(cause) + " " + N(t));
         }},
        {"IMSI",
         [](Connection& c) {
             CString s;
             int rc = c.GetIMSI(s);
             return Rc(rc, N(s));
         }},
        {"network type",
         [](Connection& c) {
             int a = -1, b = -1, m = -1, p = -1;
             int rc = c.QueryRatPs(&a, &b, &m, &p);
             // Only m and p enter the text; a and b are passed because the call takes them, and
             // they are not compared.
             return Rc(rc, std::to_string(m) + "," + std::to_string(p));
         }},
        {"cell broadcast",
         [](Connection& c) {
             CBCONFIG cb;
             int rc = c.GetCbConfig(cb);
             // The flag and the number of entries stand side by side, so a flag of 1 with 3
             // entries reads "13". The entries themselves are not compared.
             return Rc(rc, std::to_string(cb.bEnabled) + std::to_string(cb.vecMids.size()));
         }},
        {"caller identity",
         [](Connection& c) {
             int n = -1, m = -1;
             int rc = c.GetClir(&n, &m);
             return Rc(rc, std::to_string(n) + "," + std::to_string(m));
         }},
        {"waiting",
         [](Connection& c) {
             int cls = -1;
             int rc = c.ReadCW(&cls, 0);
             return Rc(rc, std::to_string(cls));
         }},
        {"advice of charge",
         [](Connection& c) {
             int ccm = -1, acm = -1, max = -1;
             std::string s = Rc(c.GetAoc(&ccm), std::to_string(ccm));
             s += ' ';
             s += Rc(c.GetAcm(&acm), std::to_string(acm));
             return s + " " + Rc(c.GetAcmMax(&max), std::to_string(max));
         }},
        {"price",
         [](Connection& c) {
             CString cur, ppu;
             int rc = c.GetPuc(cur, ppu);
             return Rc(rc, N(cur) + " " + N(ppu));
         }},
    };
    return probes;
}

// Runs all probes on a modem of its own, so nothing a probe or an earlier variant changed carries
// over. The switches are set before the connection opens, which means the opening exchange already
// meets the altered answer forms.
std::vector<std::string> RunProbes(const std::function<void(modemsim::Switches&)>& sw,
                                   bool echoOn) {
    Sim sim;
    sim.Edit([&](modemsim::ModemState& m) { sw(m.sw); });
    sim.Core([](modemsim::ModemCore& m) { m.setRegistration(1); });
    Connection c;
    std::vector<std::string> out;
    if (!c.Open(sim.At().c_str(), nullptr)) {
        ADD_FAILURE() << "open";
        return out;
    }
    // The echo variant works by leaving this command out, so it relies on the modem starting with
    // echo on.
    if (!echoOn) c.EchoOff();
    c.SetErrorReport(1);
    for (const Probe& p : Probes()) out.push_back(std::string(p.name) + "|" + p.run(c));
    c.Close();
    return out;
}

TEST(AnswerVariants, EveryStandardFormReadsTheSame) {
    // This test does not use ConnTest, whose SetUp shortens the time-outs, so it sets the same
    // tenth itself, ahead of the first run.
    ScopedTimingScale scale(0.1);
    const std::vector<std::string> base = RunProbes([](modemsim::Switches&) {}, false);
    // A failed open returns an empty list; stopping here keeps the loop below from passing with
    // nothing to look at.
    ASSERT_EQ(base.size(), Probes().size());
    // Without this, an operation failing the same way in every run would count as equal. The bar
    // comes right before a probe's first code, as in "registration|0:1", so that first code is the
    // one checked for 0.
    for (const std::string& b : base) EXPECT_NE(b.find("|0:"), std::string::npos) << b;

    struct Variant {
        const char* name;
        std::function<void(modemsim::Switches&)> set;
        // Kept apart from the switches because echo is governed by a command sent after opening,
        // not by a field of Switches.
        bool echo;
    };
    const Variant variants[] = {
        {"echo on", [](modemsim::Switches&) {}, true},
        {"blank after comma", [](modemsim::Switches& s) { s.spaceAfterComma = true; }, false},
        {"no blank after colon", [](modemsim::Switches& s) { s.spaceAfterColon = false; }, false},
        {"lower-case hex", [](modemsim::Switches& s) { s.lowerHex = true; }, false},
        {"optional quotes", [](modemsim::Switches& s) { s.quoteOptional = true; }, false},
        {"hex texts without quotes", [](modemsim::Switches& s) { s.bareHex = true; }, false},
        {"hex texts without quotes, no access technology",
         [](modemsim::Switches& s) {
             // Together these give the shortest unquoted form, like "+CREG: 2,1,1A2B,3C4D", where
             // the bare cell value ends the line instead of being followed by another field.
             s.bareHex = true;
             s.regAct = false;
         },
         false},
        {"lines framed one by one", [](modemsim::Switches& s) { s.separateLines = true; }, false},
        {"tries without blanks", [](modemsim::Switches& s) { s.epincBlanks = false; }, false},
        {"small chunks",
         [](modemsim::Switches& s) {
             // Chunks of 5 are shorter than a prefix such as "+CREG:", so even that can arrive
             // split.
             s.chunkSize = 5;
             s.chunkDelayMs = 0;
         },
         false},
        {"unsolicited results inside answers",
         [](modemsim::Switches& s) { s.interleaveUrc = true; }, false},
    };
    for (const Variant& v : variants) {
        // The compared strings name the probe but not the variant, so a failure needs this trace
        // to tell which form caused it.
        SCOPED_TRACE(v.name);
        EXPECT_EQ(RunProbes(v.set, v.echo), base);
    }
}

}  // namespace
