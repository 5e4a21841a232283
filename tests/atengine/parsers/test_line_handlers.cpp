// Builders, line handlers and parsers through the channel's own framing and dispatch: the reply
// bytes a modem sends go in, the result code and the rows the caller reads come out. No port is
// needed: the command is started as a submit would, and the reply is fed as the reader would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ATCommands.h"
#include "ATLineHandlers.h"
#include "ATParsers.h"
#include "DebugPrint.h"
#include "TestData.h"

namespace {

// Replaces the channel's submit step with Replay, so a command a test builds has run to its end by
// the time the builder returns. Send stores the reply in g_reply and clears m_out, the builder's
// submission reaches Replay, and the test then compares the returned code, the stored result and
// the rows. One channel serves the whole suite, so state left by one command would show in the
// next. Literal exchanges come first, then records the caller owns, then replies loaded from a
// JSON file.
ATCHANNEL* g_ch = nullptr;
std::string g_reply;

// Stands in for the submit. The order matters: begin the command, report it written, feed the
// reply, end whatever is still running, and only then read the result.
int Replay(ATCHANNEL* ch, ATRESULT* out, const ATSUBMISSION& s) {
    if (!medrv_begin(ch, out, s.handler, s.command, s.prefix, -1, s.record)) return AT_RC_ERROR;
    medrv_on_written(1, static_cast<int>(std::strlen(s.command)), ch);
    // Feeds at most 511 bytes at a time, so a long reply is cut wherever the limit falls, even
    // inside a line: 1200 bytes arrive as 511, 511 and 178.
    for (std::size_t at = 0; at < g_reply.size(); at += 511) {
        const std::string part = g_reply.substr(at, 511);
        medrv_on_receive(1, part.data(), static_cast<unsigned>(part.size()), ch);
    }
    bool running;
    {
        // The state is read under the channel's lock, and the inner scope releases it before the
        // cancel and the wait below.
        std::lock_guard<std::recursive_mutex> lk(ch->lock);
        running = ch->nCmdState != AT_STATE_IDLE;
    }
    if (running) medrv_cancel(ch);  // a reply without a final result
    medrv_wait_done(ch);
    // Without a result object there is no code to read, so AT_RC_ERROR comes back even if the
    // reply ended in OK.
    return out ? out->nResult : AT_RC_ERROR;
}

// Joins the dumped rows with " / ". A result without rows gives an empty text, which is what the
// table writes where no row is expected.
std::string Rows(const ATRESULT& r) {
    std::string s;
    for (const ATROW& row : r.rows) {
        if (!s.empty()) s += " / ";
        s += atparse::DumpRow(row);
    }
    return s;
}

// The channel lives as long as the suite, while the hook is set and put back around each test.
// m_out belongs to the single test, and Send reuses it for each command.
class Handlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The channel's log lines would drown the test output.
        SetDebugSink([](std::string_view) {});
        g_ch = medrv_create(nullptr);
    }
    static void TearDownTestSuite() {
        // Freed before the sink is restored, so anything logged while the channel closes is
        // swallowed too.
        medrv_free(g_ch);
        g_ch = nullptr;
        SetDebugSink(nullptr);
    }
    // The previous hook is kept so that TearDown can put it back and code run after this test does
    // not end up in Replay.
    void SetUp() override { m_prev = medrv_set_submit_hook(Replay); }
    void TearDown() override { medrv_set_submit_hook(m_prev); }

    // The reply must be in place before the call, because Replay reads g_reply while the call
    // runs. Clearing m_out keeps the rows of an earlier command from passing for this one's.
    int Send(int (*call)(ATCHANNEL*, ATRESULT*), const std::string& reply) {
        g_reply = reply;
        m_out.Clear();
        return call(g_ch, &m_out);
    }
    ATRESULT m_out;
    MEDRV_SUBMIT_HOOK m_prev = nullptr;
};

using Call = int (*)(ATCHANNEL*, ATRESULT*);
// Wraps a builder call in a lambda without captures, which is what lets it convert to the plain
// function pointer Call. The expression can use ch and out, but other local variables only if they
// are static.
#define B(expr) [](ATCHANNEL* ch, ATRESULT* out) -> int { return expr; }

// One command with its canned reply. rc is expected both as the return value and in the result
// object, and rows is the text Rows gives; what only labels a failure.
struct Exchange {
    const char* what;
    Call call;
    const char* reply;
    int rc;
    const char* rows;
};

// clang-format off
const Exchange kExchanges[] = {
    {"registration", B(medrv_at_creg_read(ch, out)),
     "\r\n+CREG: 2,1,\"1A2B\",\"00C3\",2\r\n\r\nOK\r\n", 0, "'+CREG'|2|1|'1A2B'|'00C3'|2"},
    {"unsolicited line inside the answer", B(medrv_at_creg_read(ch, out)),
     "\r\n+CREG: 5\r\n\r\n+CREG: 2,1\r\n\r\nOK\r\n", 0, "'+CREG'|2|1"},
    {"unreadable reply is an error, not OK", B(medrv_at_creg_read(ch, out)),
     "\r\n+CREG: 2,x\r\n\r\nOK\r\n", 100, ""},
    {"ERROR stays ERROR", B(medrv_at_creg_read(ch, out)),
     "\r\n+CREG: 2,x\r\n\r\nERROR\r\n", 100, ""},
    {"error number", B(medrv_at_cpin_read(ch, out)), "\r\n+CME ERROR: 10\r\n", 10, ""},
    {"error number 0 is a failure", B(medrv_at_cpin_read(ch, out)), "\r\n+CME ERROR: 0\r\n", 100, ""},
    {"error text is a failure", B(medrv_at_cpin_read(ch, out)), "\r\n+CME ERROR: SIM busy\r\n", 100, ""},
    {"pin state", B(medrv_at_cpin_read(ch, out)), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", 0, "'+CPIN'|'SIM PIN'"},
    {"tries, no blanks", B(medrv_at_epinc_read(ch, out)), "\r\n+EPINC: 3,2,10,9\r\n\r\nOK\r\n", 0,
     "'+EPINC'|3|2|10|9"},
    {"imei", B(medrv_at_cgsn(ch, out)), "\r\n356938035643809\r\n\r\nOK\r\n", 0, "'356938035643809'"},
    {"imei after a line of another name", B(medrv_at_cgsn(ch, out)),
     "\r\n+EUSIM: 1\r\n\r\n356938035643809\r\n\r\nOK\r\n", 0, "'356938035643809'"},
    {"identity as bare text", B(medrv_at_cgmi(ch, out)),
     "\r\nQuorvel Devices: Labs\r\n\r\nOK\r\n", 0, "'+CGMI'|'Quorvel Devices: Labs'"},
    {"identity after its name", B(medrv_at_cgmm(ch, out)), "\r\n+CGMM: QD-300\r\n\r\nOK\r\n", 0,
     "'+CGMM'|'QD-300'"},
    {"identity beside its echo, other lines and result codes", B(medrv_at_cgmr(ch, out)),
     "\r\nAT+CGMR\r\n\r\n+EUSIM: 1\r\n\r\nBUSY\r\n\r\nR1.0 build 7\r\n\r\nOK\r\n", 0,
     "'+CGMR'|'R1.0 build 7'"},
    {"imsi that is not one", B(medrv_at_cimi(ch, out)), "\r\nNO SIM HERE\r\n\r\nOK\r\n", 100, ""},
    {"operator with access technology", B(medrv_at_cops_read(ch, out)),
     "\r\n+COPS: 0,0,\"Quorvel Net\",7\r\n\r\nOK\r\n", 0, "'+COPS'|0|0|'Quorvel Net'|7"},
    {"operator list", B(medrv_at_cops_test(ch, out)),
     "\r\n+COPS: (2,\"A (1)\",\"A\",\"46000\",2),(3,\"B\",\"B\",\"46001\",0),,(0-4),(0-2)\r\n\r\nOK\r\n", 0,
     "'+COPS'|{2,'A (1)','A','46000',2}|{3,'B','B','46001',0}|0-4|0-2"},
    {"two calls", B(medrv_at_clcc(ch, out)),
     "\r\n+CLCC: 1,0,0,0,0,\"10086\",129,\"\"\r\n+CLCC: 2,1,5,0,0,\"+491\",145\r\n\r\nOK\r\n", 0,
     "'+CLCC'|1|0|0|0|0|'10086'|129|'' / '+CLCC'|2|1|5|0|0|'+491'|145"},
    {"one unreadable call beside a readable one", B(medrv_at_clcc(ch, out)),
     "\r\n+CLCC: 1,0,0,0,0,\"10086\",129,\"A \"B\"\"\r\n+CLCC: 2,1,5,0,0,\"+491\",145\r\n\r\nOK\r\n", 0,
     "'+CLCC'|2|1|5|0|0|'+491'|145"},
    {"the only call unreadable", B(medrv_at_clcc(ch, out)),
     "\r\n+CLCC: 1,0,0,0,0,\"10086\",129,\"A \"B\"\"\r\n\r\nOK\r\n", 100, ""},
    {"imei after its name without a plus", B(medrv_at_cgsn(ch, out)),
     "\r\nIMEI: 356938035643809\r\n\r\nOK\r\n", 0, "'356938035643809'"},
    {"registration with bare hexadecimal area and cell", B(medrv_at_creg_read(ch, out)),
     "\r\n+CREG: 2,1,1A2B,3C4D\r\n\r\nOK\r\n", 0, "'+CREG'|2|1|'1A2B'|'3C4D'"},
    {"phonebook entry", B(medrv_at_cpbr_set(ch, 5, out)),
     "\r\n+CPBR: 5,\"123\",129,\"0041, 0042\"\r\n\r\nOK\r\n", 0, "'+CPBR'|5|'123'|129|'0041, 0042'"},
    {"sender without prefix keeps its own lines only", B(medrv_send_ss_clck(ch, "AT+ECUSD=1,1,\"*#33#\"\r", out)),
     "\r\n+XYZ: 5\r\n+CLCK: 1,1\r\n\r\nOK\r\n", 0, "''|1|1"},
    {"read message", B(medrv_at_cmgr_set(ch, 1, out)),
     "\r\n+CMGR: 0,,4\r\n0791683108200505F004000000\r\n\r\nOK\r\n", 0,
     "'+CMGR'|0|''|4|'0791683108200505F004000000'"},
    {"read message, PDU right after the header", B(medrv_at_cmgr_set(ch, 1, out)),
     "\r\n+CMGR: 1,\"Ann\",4\r\n0791683108200505f004000000\r\nOK\r\n", 0,
     "'+CMGR'|1|'Ann'|4|'0791683108200505f004000000'"},
    {"read message, PDU cut short", B(medrv_at_cmgr_set(ch, 1, out)),
     "\r\n+CMGR: 0,,25\r\n0791683108200505F004\r\n\r\nOK\r\n", 100, "'+CMGR'|0|''|25"},
    {"empty index", B(medrv_at_cmgr_set(ch, 9, out)), "\r\n+CMS ERROR: 321\r\n", 321, ""},
    {"message list", B(medrv_at_cmgl_set(ch, 4, out)),
     "\r\n+CMGL: 1,1,,4\r\n0791683108200505F004000000\r\n+CMGL: 2,0,\"A\",4\r\n0791683108200505F004000000\r\n\r\nOK\r\n",
     0, ""},
    {"message list with an unreadable header", B(medrv_at_cmgl_set(ch, 4, out)),
     "\r\n+CMGL: 1,x,,4\r\n0791683108200505F004000000\r\n\r\nOK\r\n", 100, ""},
};
// clang-format on

TEST_F(Handlers, ReplyBytesGiveCodeAndRows) {
    // The checks do not stop the loop, so one failing exchange still lets the rest run. The
    // exchanges share the channel, so each also runs on whatever state the one before it left.
    for (const Exchange& e : kExchanges) {
        EXPECT_EQ(Send(e.call, e.reply), e.rc) << e.what;
        EXPECT_EQ(m_out.nResult, e.rc) << e.what;
        // Rows are compared for failed commands too: a message with its PDU cut short gives 100
        // and keeps its header row, while an unreadable +CREG line gives 100 and no row.
        EXPECT_EQ(Rows(m_out), e.rows) << e.what;
    }
}

// A command after an unreadable answer is judged on its own answer.
TEST_F(Handlers, UnreadableMarkEndsWithItsCommand) {
    EXPECT_EQ(Send(B(medrv_at_creg_read(ch, out)), "\r\n+CREG: 2,x\r\n\r\nERROR\r\n"), 100);
    // The same builder as before, now with a readable line: a mark left by the failed command
    // would turn this 0 into 100.
    EXPECT_EQ(Send(B(medrv_at_creg_read(ch, out)), "\r\n+CREG: 2,1\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(Send(B(medrv_at_cpin_read(ch, out)), "\r\n+CME ERROR: 0\r\n"), 100);
    // This reply has no line to parse, so a failure here could only be carried over from the
    // command before.
    EXPECT_EQ(Send(B(medrv_at(ch, out)), "\r\nOK\r\n"), 0);
}

TEST_F(Handlers, RecordParsersFillTheCallersRecord) {
    // Static because the lambdas made by B cannot capture locals. Statics outlive the test, so
    // both are reset below in case it runs more than once in a process.
    static ATCNUMLIST nums;
    static ATCSQRECORD csq;
    nums = {};
    // Starts at -1 so that the 23 expected later has to come from the parser.
    csq = {-1, -1};
    EXPECT_EQ(
        Send(B(medrv_at_cnum(ch, out, &nums)),
             "\r\n+CNUM: \"Me\",\"+8613800000000\",145\r\n+CNUM: ,\"10086\",129\r\n\r\nOK\r\n"),
        0);
    // Stops the test here if the count is wrong, since the next line reads the second entry.
    ASSERT_EQ(nums.nCount, 2);
    // The second line has no name before its comma; the number must still land in its own field.
    EXPECT_STREQ(nums.entries[1].szNumber, "10086");
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out, &csq)), "\r\n+CSQ: 23,99\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(csq.nRssi, 23);
    // Without a record the answer is read by nobody, and the command still succeeds.
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out)), "\r\n+CSQ: 23,99\r\n\r\nOK\r\n"), 0);
    EXPECT_TRUE(m_out.rows.empty());
    // An unreadable record line makes the command fail and leaves the record as it was.
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out, &csq)), "\r\n+CSQ: 99999999999,1\r\n\r\nOK\r\n"), 100);
    // 99999999999 is beyond the 2147483647 a 32-bit int can hold. The 23 still there is from the
    // first +CSQ answer.
    EXPECT_EQ(csq.nRssi, 23);
}

}  // namespace

// ---- replies of real devices, one case per vector ----

namespace {

// Frames each line with CR LF on both sides and adds an OK when no line is exactly OK or starts
// with +CME ERROR. Without a final result Replay would cancel the command, so a vector holding
// only "+CPIN: READY" could not be checked for success.
std::string ReplyOf(const nlohmann::json& lines) {
    std::string bytes;
    bool final = false;
    for (const auto& l : lines) {
        const std::string s = l.get<std::string>();
        bytes += "\r\n" + s + "\r\n";
        if (s == "OK" || s.rfind("+CME ERROR", 0) == 0) final = true;
    }
    return final ? bytes : bytes + "\r\nOK\r\n";
}

// Reads the parameter's text as base 16, so '1A2B' gives 6699 and an empty text gives 0.
// Conversion stops at the first character that is not a hexadecimal digit.
long Hex(const ATPARAM& p) {
    return p.strText.empty() ? 0 : std::strtol(p.strText.c_str(), nullptr, 16);
}

// Returns null when there are no rows, so callers assert before using it. The pointer refers into
// the result and is good only until the next command clears it.
const ATROW* FirstRow(const ATRESULT& r) {
    return r.rows.empty() ? nullptr : &r.rows.front();
}

// Vectors ours reads differently, and why.
const std::map<std::string, std::string> kReadDifferently = {
    {"cops test Novatel XU870",
     "each +COPS line is one row; the operators after the first line are there, in rows 2 and 3"},
    {"cops test Nokia 2720",
     "a list split over two lines: the operators of the second, name-less line are not read"},
    {"cops test u-blox LARA", "UCS2 names stay hexadecimal text here; the agent decodes them"},
    {"cops test ZTE MF627 (A)", "names stay in the modem's character set here; '@' is not mapped"},
    {"cops test Ericsson F3607gw",
     "an access technology after the group's closing parenthesis is not part of the entry"},
    {"creg creg2_gobi_weird_solicited",
     "an area code with blanks inside is not a number: kept as text"},
};

}  // namespace

// Picks a branch by the vector's command text and compares only the fields the vector lists. An
// ASSERT that fails leaves the whole test, so the vectors after it are not run.
TEST_F(Handlers, RepliesOfRealDevices) {
    nlohmann::json cases;
    QDIAL_LOAD_TESTDATA(cases, "modem/replies.json");
    int checked = 0;
    for (const auto& c : cases) {
        if (c["command"].is_null()) continue;  // unsolicited: the table's own test
        const std::string name = c["name"].get<std::string>(),
                          cmd = c["command"].get<std::string>();
        const auto& want = c["expect"];
        SCOPED_TRACE(name);
        const std::string reply = ReplyOf(c["lines"]);
        // A listed vector is still sent; the flag only drops the comparisons of operators and of
        // area and cell.
        const bool different = kReadDifferently.count(name) != 0;
        if (cmd == "AT+COPS=?") {
            const int rc = Send(B(medrv_at_cops_test(ch, out)), reply);
            // Operators are gathered across all rows, because a reply may spread them over several
            // +COPS lines. Index 0 is the line's name and is skipped.
            std::vector<ATPARAM> ops;
            for (const ATROW& row : m_out.rows)
                for (size_t i = 1; i < row.size(); ++i)
                    if (row[i].nKind == AT_PARAM_GROUP) ops.push_back(row[i]);
            if (want["operators"].empty()) {
                EXPECT_TRUE(ops.empty());
            } else if (!different || name == "cops test Ericsson F3607gw") {
                // Of the vectors listed as different, only the Ericsson one gets here: its
                // operators match and just the access technology is left out below.
                EXPECT_EQ(rc, 0);
                ASSERT_EQ(ops.size(), want["operators"].size());
                for (size_t i = 0; i < ops.size(); ++i) {
                    const auto& w = want["operators"][i];
                    const auto& m = ops[i].children;
                    EXPECT_EQ(m[0].nValue, w["stat"].get<int>());
                    // A null name in the vector corresponds to an empty text in the row.
                    EXPECT_EQ(m[1].strText,
                              w["long"].is_null() ? "" : w["long"].get<std::string>());
                    EXPECT_EQ(m[2].strText,
                              w["short"].is_null() ? "" : w["short"].get<std::string>());
                    EXPECT_EQ(m[3].strText, w["numeric"].get<std::string>());
                    if (w.contains("act") && name != "cops test Ericsson F3607gw") {
                        // The access technology is the fifth member, after status, long name,
                        // short name and number, so the size is checked before index 4 is read.
                        ASSERT_EQ(m.size(), 5u);
                        EXPECT_EQ(m[4].nValue, w["act"].get<int>());
                    }
                }
            }
        } else if (cmd == "AT+COPS?") {
            EXPECT_EQ(Send(B(medrv_at_cops_read(ch, out)), reply), 0);
            const ATROW* r = FirstRow(m_out);
            ASSERT_NE(r, nullptr);
            // Index 0 holds the line's name, so the first value of the answer is at index 1.
            EXPECT_EQ((*r)[1].nValue, want["mode"].get<int>());
            EXPECT_EQ((*r)[2].nValue, want["format"].get<int>());
            EXPECT_EQ((*r)[3].strText, want["oper"].get<std::string>());
            if (want.contains("act")) {
                EXPECT_EQ((*r)[4].nValue, want["act"].get<int>());
            }
        } else if (cmd == "AT+CREG?" || cmd == "AT+CGREG?") {
            const int rc = cmd == "AT+CREG?" ? Send(B(medrv_at_creg_read(ch, out)), reply)
                                             : Send(B(medrv_at_cgreg_read(ch, out)), reply);
            EXPECT_EQ(rc, 0);
            const ATROW* r = FirstRow(m_out);
            ASSERT_NE(r, nullptr);
            // The status is the second value: in '+CREG'|2|1|'1A2B'|'00C3'|2 it is the 1 at index
            // 2, followed by area, cell and access technology.
            EXPECT_EQ((*r)[2].nValue, want["stat"].get<int>());
            if (want.contains("lac") && !different) {
                ASSERT_GE(r->size(), 5u);
                EXPECT_EQ(Hex((*r)[3]), want["lac"].get<long>());
                EXPECT_EQ(Hex((*r)[4]), want["ci"].get<long>());
            }
            if (want.contains("act")) {
                EXPECT_EQ((*r)[5].nValue, want["act"].get<int>());
            }
        } else if (cmd == "AT+CLCC") {
            EXPECT_EQ(Send(B(medrv_at_clcc(ch, out)), reply), 0);
            // The source lists the calls in voice mode only (mode 0, 3, 4, 5); ours lists every
            // call with its mode.
            const auto& calls = want.contains("calls") ? want["calls"] : want["voice_calls"];
            // Points into m_out.rows, so no command may be sent while it is in use. With
            // voice_calls in the vector a row of mode 1 is left out; with calls every row is kept.
            std::vector<const ATROW*> voice;
            for (const ATROW& row : m_out.rows)
                if (!want.contains("voice_calls") || row[4].nValue == 0 ||
                    (row[4].nValue >= 3 && row[4].nValue <= 5))
                    voice.push_back(&row);
            ASSERT_EQ(voice.size(), calls.size());
            for (size_t i = 0; i < voice.size(); ++i) {
                EXPECT_EQ((*voice[i])[1].nValue, calls[i]["idx"].get<int>());
                EXPECT_EQ((*voice[i])[2].nValue, calls[i]["dir"].get<int>());
                EXPECT_EQ((*voice[i])[3].nValue, calls[i]["stat"].get<int>());
                EXPECT_EQ((*voice[i])[6].strText, calls[i]["number"].get<std::string>());
            }
        } else if (cmd == "AT+CPIN?") {
            const int rc = Send(B(medrv_at_cpin_read(ch, out)), reply);
            if (want["code"].is_null()) {
                // The vector gives no particular code, so any failure will do.
                EXPECT_NE(rc, 0);
            } else {
                EXPECT_EQ(rc, 0);
                ASSERT_NE(FirstRow(m_out), nullptr);
                EXPECT_EQ((*FirstRow(m_out))[1].strText, want["code"].get<std::string>());
            }
        } else if (cmd == "AT+CNUM") {
            // Called directly instead of through Send, because a lambda from B could not capture
            // this local list. Storing the reply and clearing m_out are therefore done by hand.
            ATCNUMLIST list{};
            g_reply = reply;
            m_out.Clear();
            EXPECT_EQ(medrv_at_cnum(g_ch, &m_out, &list), 0);
            ASSERT_EQ(list.nCount, static_cast<int>(want["numbers"].size()));
            for (int i = 0; i < list.nCount; ++i)
                EXPECT_EQ(std::string(list.entries[i].szNumber),
                          want["numbers"][i].get<std::string>());
        } else if (cmd == "AT+CGACT?") {
            // A fresh list for each vector, so entries of an earlier one cannot be counted.
            ATCGACTLIST list{};
            g_reply = reply;
            m_out.Clear();
            EXPECT_EQ(medrv_at_cgact_read(g_ch, &m_out, &list), 0);
            ASSERT_EQ(list.nCount, static_cast<int>(want["contexts"].size()));
            for (int i = 0; i < list.nCount; ++i) {
                EXPECT_EQ(list.entries[i].nCid, want["contexts"][i]["cid"].get<int>());
                EXPECT_EQ(list.entries[i].nState, want["contexts"][i]["state"].get<int>());
            }
        } else if (cmd == "AT+CMGR=<index>") {
            EXPECT_EQ(Send(B(medrv_at_cmgr_set(ch, 1, out)), reply), 0);
            const ATROW* r = FirstRow(m_out);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ((*r)[1].nValue, want["stat"].get<int>());
            // The PDU is the last parameter, whatever number of header values comes before it.
            EXPECT_EQ(r->back().strText, want["pdu"].get<std::string>());
        } else if (cmd == "AT+CRSM=176,...") {
            // The arguments only shape the command; the replayed reply does not depend on them.
            EXPECT_EQ(Send(B(medrv_at_crsm_set(ch, 176, 0x6F46, 0, 0, 17, out)), reply), 0);
            const ATROW* r = FirstRow(m_out);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ((*r)[1].nValue, want["sw1"].get<int>());
            EXPECT_EQ((*r)[2].nValue, want["sw2"].get<int>());
            EXPECT_EQ((*r)[3].strText, want["response"].get<std::string>());
        } else {
            continue;  // a command this system does not send
        }
        // Reached only by vectors that went through a branch, as the skipped ones continue past
        // it.
        ++checked;
    }
    // Keeps the test from passing on a file with few or no usable vectors; at least 41 must have
    // been compared.
    EXPECT_GT(checked, 40);
}
