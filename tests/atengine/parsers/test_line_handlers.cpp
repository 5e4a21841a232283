// Builders, line handlers and parsers through the channel's own framing and dispatch: the reply
// bytes a modem sends go in, the result code and the rows the caller reads come out. No port is
// needed: the command is started as a submit would, and the reply is fed as the reader would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ATCommands.h"
#include "ATLineHandlers.h"
#include "ATParsers.h"
#include "DebugPrint.h"

namespace {

ATCHANNEL* g_ch = nullptr;
std::string g_reply;

int Replay(ATCHANNEL* ch, ATRESULT* out, const ATSUBMISSION& s) {
    if (!medrv_begin(ch, out, s.handler, s.command, s.prefix, -1, s.record)) return AT_RC_ERROR;
    medrv_on_written(1, static_cast<int>(std::strlen(s.command)), ch);
    for (std::size_t at = 0; at < g_reply.size(); at += 511) {
        const std::string part = g_reply.substr(at, 511);
        medrv_on_receive(1, part.data(), static_cast<unsigned>(part.size()), ch);
    }
    bool running;
    {
        std::lock_guard<std::recursive_mutex> lk(ch->lock);
        running = ch->nCmdState != AT_STATE_IDLE;
    }
    if (running) medrv_cancel(ch);  // a reply without a final result
    medrv_wait_done(ch);
    return out ? out->nResult : AT_RC_ERROR;
}

std::string Rows(const ATRESULT& r) {
    std::string s;
    for (const ATROW& row : r.rows) {
        if (!s.empty()) s += " / ";
        s += atparse::DumpRow(row);
    }
    return s;
}

class Handlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The channel's log lines would drown the test output.
        SetDebugSink([](std::string_view) {});
        g_ch = medrv_create(nullptr);
    }
    static void TearDownTestSuite() {
        medrv_free(g_ch);
        g_ch = nullptr;
        SetDebugSink(nullptr);
    }
    void SetUp() override { m_prev = medrv_set_submit_hook(Replay); }
    void TearDown() override { medrv_set_submit_hook(m_prev); }

    int Send(int (*call)(ATCHANNEL*, ATRESULT*), const std::string& reply) {
        g_reply = reply;
        m_out.Clear();
        return call(g_ch, &m_out);
    }
    ATRESULT m_out;
    MEDRV_SUBMIT_HOOK m_prev = nullptr;
};

using Call = int (*)(ATCHANNEL*, ATRESULT*);
#define B(expr) [](ATCHANNEL* ch, ATRESULT* out) -> int { return expr; }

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
    for (const Exchange& e : kExchanges) {
        EXPECT_EQ(Send(e.call, e.reply), e.rc) << e.what;
        EXPECT_EQ(m_out.nResult, e.rc) << e.what;
        EXPECT_EQ(Rows(m_out), e.rows) << e.what;
    }
}

// A command after an unreadable answer is judged on its own answer.
TEST_F(Handlers, UnreadableMarkEndsWithItsCommand) {
    EXPECT_EQ(Send(B(medrv_at_creg_read(ch, out)), "\r\n+CREG: 2,x\r\n\r\nERROR\r\n"), 100);
    EXPECT_EQ(Send(B(medrv_at_creg_read(ch, out)), "\r\n+CREG: 2,1\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(Send(B(medrv_at_cpin_read(ch, out)), "\r\n+CME ERROR: 0\r\n"), 100);
    EXPECT_EQ(Send(B(medrv_at(ch, out)), "\r\nOK\r\n"), 0);
}

TEST_F(Handlers, RecordParsersFillTheCallersRecord) {
    static ATCNUMLIST nums;
    static ATCSQRECORD csq;
    nums = {};
    csq = {-1, -1};
    EXPECT_EQ(
        Send(B(medrv_at_cnum(ch, out, &nums)),
             "\r\n+CNUM: \"Me\",\"+8613800000000\",145\r\n+CNUM: ,\"10086\",129\r\n\r\nOK\r\n"),
        0);
    ASSERT_EQ(nums.nCount, 2);
    EXPECT_STREQ(nums.entries[1].szNumber, "10086");
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out, &csq)), "\r\n+CSQ: 23,99\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(csq.nRssi, 23);
    // Without a record the answer is read by nobody, and the command still succeeds.
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out)), "\r\n+CSQ: 23,99\r\n\r\nOK\r\n"), 0);
    EXPECT_TRUE(m_out.rows.empty());
    // An unreadable record line makes the command fail and leaves the record as it was.
    EXPECT_EQ(Send(B(medrv_at_csq(ch, out, &csq)), "\r\n+CSQ: 99999999999,1\r\n\r\nOK\r\n"), 100);
    EXPECT_EQ(csq.nRssi, 23);
}

}  // namespace
