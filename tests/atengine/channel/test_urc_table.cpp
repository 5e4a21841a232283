// The unsolicited-result table: which lines it claims and the rows it hands over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ChannelProbe.h"
#include "TestData.h"
#include "UrcTable.h"

using namespace probe;

namespace {

// Offers one completed line to the table, as the framing does, with the given expected prefix.
bool Offer(ATCHANNEL* ch, const std::string& line, const char* prefix = "") {
    medrv_strlcpy(ch->szPrefix, prefix, sizeof ch->szPrefix);
    medrv_strlcpy(ch->szLine, line.c_str(), sizeof ch->szLine);
    ch->nLineLen = (int)line.size();
    return medrv_dispatch_urc(ch);
}

struct UrcCase {
    const char* line;
    bool claimed;
    const char* row;  // what the callback receives; null: no callback
};

TEST(UrcTable, ClaimsAndRows) {
    const UrcCase cases[] = {
        // registration: unsolicited forms are claimed, read replies go to the command
        {"+CREG: 2", true, "+CREG|2"},
        {"+CREG: 2,1", false, nullptr},
        {"+CREG: 1,\"1A2B\",\"00C3\"", true, "+CREG|1|'1A2B'|'00C3'"},
        {"+CREG: 1, \"1A2B\", \"00C3\", 2", true, "+CREG|1|'1A2B'|'00C3'|2"},
        {"+CREG: 2,1,\"1A2B\",\"00C3\"", false, nullptr},
        {"+CREG: 2,1,\"1A2B\",\"00C3\",2", false, nullptr},
        {"+CGREG: 5", true, "+CGREG|5"},
        {"+CGREG: 0,5", false, nullptr},
        // lac and ci bare, as some USB sticks send them
        {"+CREG: 1,1A2B,3C4D", true, "+CREG|1|'1A2B'|'3C4D'"},
        {"+CREG: 5,1a2b,3c4d,2", true, "+CREG|5|'1a2b'|'3c4d'|2"},
        {"+CREG: 2,1,1A2B,3C4D", false, nullptr},
        {"+CGREG: 1,00C3,0001ABCD,7", true, "+CGREG|1|'00C3'|'0001ABCD'|7"},
        {"+CGREG: 1,\"1422\",\"00000142\",3,\"00\"", true, "+CGREG|1|'1422'|'00000142'|3"},
        // signal
        {"+ECSQ: 10,99,-70,-5,3", true, "+ECSQ|-5"},
        {"+ECSQ: 10,99", false, nullptr},
        {"+ECSQ: 10", false, nullptr},
        {"+PSBEARER: 3,1", true, "+PSBEARER|3|1"},
        {"+CGEV: NW DETACH", true, "<no rows>"},
        {"+CMTI: \"SM\",4", true, "+CMTI|'SM'|4"},
        {"+CMTI: \"ME\", 12", true, "+CMTI|'ME'|12"},
        {"RING", true, "RING"},
        {"NO CARRIER", true, "NO CARRIER"},
        {"+CSSI: 1", true, "+CSSI|1"},
        {"+CSSI: 4,2", true, "+CSSI|4|2"},
        {"+CSSU: 2", true, "+CSSU|2"},
        {"+CSSU: 2,1,\"12345\",129", true, "+CSSU|2|1|'12345'|129"},
        {"+CUSD: 0,\"Balance: 5,00\",15", true, "+CUSD|0|'Balance: 5,00'|15"},
        {"+CUSD: 2", true, "+CUSD|2"},
        {"+CUSD: 1,\"menu\"", true, "+CUSD|1|'menu'|0"},
        {"+CCCM: \"00001F\"", true, "+CCCM|'00001F'"},
        {"+CCCM: 000010", true, "+CCCM|'000010'"},
        {"+CCWV", true, "+CCWV"},
        {"+CCWA: \"+4912345\",145,1", true, "+CCWA"},
        {"+CCWA: \"+4912345\",145,1,\"Ann\",0", true, "+CCWA"},
        {"+CCWA: 1,1", false, nullptr},  // the answer to a call-waiting query
        {"+CIEV: 2,\"x\",5", true, "+CIEV|2|'\"x\"'|'5'"},
        {"+ETWS: 1,2,3,\"ab\",\"cd\"", true, "+ETWS|1|2|3|'ab'|'cd'"},
        {"+ETWS: 1,2", false, nullptr},
        {"+ESIMS: 0,10", true, "<no rows>"},
        {"+ESIMS: 1", false, nullptr},
        {"+STKPCI: 0,\"D01A8103\"", true, "+STKPCI|0|'D01A8103'"},
        {"+STKPCI: 2", true, nullptr},  // claimed, no callback without a comma
        {"+EIND: 128", true, "+EIND|128"},
        {"+CSQ: 20,99", false, nullptr},
        {"OK", false, nullptr},
        {"+CDSI: \"SM\",3", false, nullptr},  // stored status report, not a two-line header
    };
    for (const UrcCase& c : cases) {
        Bench b;
        EXPECT_EQ(Offer(b.ch, c.line), c.claimed) << c.line;
        if (c.row) {
            EXPECT_EQ(g_urcs, std::vector<std::string>{c.row}) << c.line;
        } else {
            EXPECT_TRUE(g_urcs.empty()) << c.line;
        }
    }
}

TEST(UrcTable, SignalReportNeedsFourCommasOnlyWithACallback) {
    Bench b(false);
    EXPECT_TRUE(Offer(b.ch, "+ECSQ: 10,99"));  // nobody listens: any comma claims
}

TEST(UrcTable, EindAnswerReachesTheCommandThatAskedForIt) {
    Bench b;
    EXPECT_FALSE(Offer(b.ch, "+EIND: 1", "+EIND"));
    EXPECT_TRUE(Offer(b.ch, "+EIND: 1", "+CSQ"));
}

// Read replies that share a shape with an unsolicited result: while their command runs they
// are its answer; the unsolicited forms are still claimed.
TEST(UrcTable, RunningReadCommandKeepsItsReply) {
    struct Case {
        const char* line;
        const char* running;  // the running command's expected prefix; null: no command runs
        bool claimed;
    };
    const Case cases[] = {
        {"+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"05\"", "+CGREG", false},  // with routing area
        {"+CGREG: 2, 1, \"1A2B\", \"00C3\", 2, \"05\"", "+CGREG", false},
        {"+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"05\"", nullptr, true},
        {"+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"05\"", "+CSQ", true},
        {"+CGREG: 1,\"1A2B\",\"00C3\",2,\"05\"", "+CGREG", true},  // unsolicited, routing area
        {"+CGREG: 1,\"1A2B\",\"00C3\",2", "+CGREG", true},
        {"+CGREG: 1", "+CGREG", true},
        {"+CGREG: 0,1", "+CGREG", false},
        {"+CREG: 2,1,\"1A2B\",\"00C3\",2", "+CREG", false},
        {"+CREG: 2,1,\"1A2B\",\"00C3\"", "+CREG", false},
        {"+CREG: 1,\"1A2B\",\"00C3\"", "+CREG", true},
        {"+CREG: 2,1,1A2B,3C4D", "+CREG", false},  // bare hex: the read reply
        {"+CREG: 2,1,1A2B,3C4D,2", "+CREG", false},
        {"+CREG: 1,1A2B,3C4D,2", "+CREG", true},
        {"+CREG: 1,1A2B,3C4D", "+CREG", true},
        {"+CGREG: 2,5,00C3,0001ABCD,7,05", "+CGREG", false},
        {"+CGREG: 5,00C3,0001ABCD,7,05", "+CGREG", true},
        {"+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"05\"", "+CREG", true},  // another command's name
        {"+ESIMS: 0,1", "+ESIMS", false},
        {"+ESIMS: 0,1", nullptr, true},
        {"+ESIMS: 0,1", "+CSQ", true},
    };
    for (const Case& c : cases) {
        Bench b;
        if (c.running) b.Start(c.running);
        EXPECT_EQ(Offer(b.ch, c.line, c.running ? c.running : ""), c.claimed)
            << c.line << " with " << (c.running ? c.running : "no command");
    }
    // The same reply after its command has ended is unsolicited again.
    Bench b;
    b.Start("+ESIMS");
    b.Feed("\r\nOK\r\n");
    ASSERT_TRUE(b.Done());
    EXPECT_TRUE(Offer(b.ch, "+ESIMS: 0,1", "+ESIMS"));
}

TEST(UrcTable, TwoLineResultsTakeTheNextLineAsPdu) {
    Bench b;
    EXPECT_TRUE(Offer(b.ch, "+CMT: ,3"));
    EXPECT_TRUE(g_urcs.empty());       // the header alone gives nothing
    EXPECT_TRUE(Offer(b.ch, "RING"));  // other entries still see lines first
    EXPECT_TRUE(Offer(b.ch, "00040000"));
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"RING", "+CMT|3|'00040000'"}));
    EXPECT_FALSE(Offer(b.ch, "+CSQ: 1,2"));  // two-line mode has ended

    // Service-centre field of none, then the announced octets.
    const std::string cmt = "00" + std::string(60, '1'), cds = "00" + std::string(40, '2');
    std::string cbm;
    for (int i = 0; i < 44; ++i) cbm += "C0DE";
    g_urcs.clear();
    EXPECT_TRUE(Offer(b.ch, "+CMT: \"alpha, with comma\",30"));
    EXPECT_TRUE(Offer(b.ch, cmt));
    EXPECT_TRUE(Offer(b.ch, "+CDS: 20"));
    EXPECT_TRUE(Offer(b.ch, cds));
    EXPECT_TRUE(Offer(b.ch, "+CBM: 88"));
    EXPECT_TRUE(Offer(b.ch, cbm));
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"+CMT|30|'" + cmt + "'", "+CDS|20|'" + cds + "'",
                                                "+CBM|88|'" + cbm + "'"}));
}

TEST(UrcTable, TwoLineHeaderAndPduThroughTheFraming) {
    LogCapture quiet(false);
    Bench b;
    b.Feed("\r\n+CMT: ,3\r\n00040000\r\n");  // the PDU follows the header's CR LF at once
    EXPECT_EQ(g_urcs, std::vector<std::string>{"+CMT|3|'00040000'"});
    b.Feed("\r\n+CMTI: \"SM\",1\r\n");  // never a +CMT header
    EXPECT_EQ(g_urcs.back(), "+CMTI|'SM'|1");
}

// A header whose PDU line does not come: the next line is read as itself, never as the PDU.
TEST(UrcTable, TwoLineHeaderWithoutItsPdu) {
    const std::string pdu3 = "07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37";
    const std::string cbm(176, '1');
    struct Case {
        std::string bytes;
        std::vector<std::string> urcs;
        size_t parsed;  // lines the running +CSQ command took
    } cases[] = {
        {"\r\n+CMT: ,28\r\n" + pdu3 + "\r\n", {"+CMT|28|'" + pdu3 + "'"}, 0},
        {"\r\n+CMT: \"Ann\",28\r\n" + pdu3 + "\r\n", {"+CMT|28|'" + pdu3 + "'"}, 0},
        {"\r\n+CMT: ,28\r\n+CSQ: 20,99\r\n", {}, 1},
        {"\r\n+CMT: ,28\r\nRING\r\n", {"RING"}, 0},
        {"\r\n+CMT: ,28\r\n0791AB\r\n", {}, 0},             // hex, but short
        {"\r\n+CMT: ,28\r\n" + pdu3 + "0\r\n", {}, 0},      // odd digits
        {"\r\n+CDS: 24\r\n+CMTI: \"SM\",2\r\n", {"+CMTI|'SM'|2"}, 0},
        {"\r\n+CBM: 88\r\n" + cbm + "\r\n", {"+CBM|88|'" + cbm + "'"}, 0},
        {"\r\n+CBM: 88\r\n11\r\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bench b;
        b.Start("+CSQ");
        b.Feed(c.bytes);
        EXPECT_EQ(g_urcs, c.urcs);
        EXPECT_EQ(g_parsed.size(), c.parsed);
    }
}

}  // namespace

// Registration reports of real devices, one case per vector, offered while no read runs.
TEST(UrcTable, RegistrationReportsOfRealDevices) {
    nlohmann::json cases;
    QDIAL_LOAD_TESTDATA(cases, "modem/replies.json");
    // Read-reply forms (with the reporting mode first) that arrive while no read runs are taken
    // for the late answer of an earlier read, which the channel drops, not for a report.
    const std::map<std::string, const char*> notReports = {
        {"creg creg2_md400_unsolicited", "read-reply form"},
        {"cgreg cgreg2_x220_unsolicited", "read-reply form"},
        {"creg creg2_s8500_wave_unsolicited", "read-reply form"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        if (!c["command"].is_null() || c["lines"].empty()) continue;
        const std::string line = c["lines"][0].get<std::string>();
        if (line.rfind("+CREG:", 0) != 0 && line.rfind("+CGREG:", 0) != 0) continue;
        SCOPED_TRACE(c["name"].get<std::string>());
        const auto& want = c["expect"];
        Bench b;
        const bool claimed = Offer(b.ch, line);
        if (notReports.count(c["name"].get<std::string>())) {
            EXPECT_FALSE(claimed);
            continue;
        }
        ASSERT_TRUE(claimed);
        ASSERT_EQ(g_urcs.size(), 1u);
        // The row as "+CREG|stat|'lac'|'ci'|act".
        std::vector<std::string> cols;
        std::string row = g_urcs[0];
        for (size_t p; (p = row.find('|')) != std::string::npos; row.erase(0, p + 1))
            cols.push_back(row.substr(0, p));
        cols.push_back(row);
        ASSERT_GE(cols.size(), 2u);
        EXPECT_EQ(cols[0], want["prefix"].get<std::string>());
        EXPECT_EQ(std::atoi(cols[1].c_str()), want["stat"].get<int>());
        auto hex = [](const std::string& q) { return std::strtol(q.substr(1, q.size() - 2).c_str(), nullptr, 16); };
        if (want.contains("lac")) {
            ASSERT_GE(cols.size(), 4u);
            EXPECT_EQ(hex(cols[2]), want["lac"].get<long>());
            EXPECT_EQ(hex(cols[3]), want["ci"].get<long>());
        }
        if (want.contains("act")) {
            ASSERT_GE(cols.size(), 5u);
            EXPECT_EQ(std::atoi(cols[4].c_str()), want["act"].get<int>());
        }
        ++checked;
    }
    EXPECT_GT(checked, 8);
}
