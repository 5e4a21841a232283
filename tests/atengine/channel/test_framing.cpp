// Framing and dispatch fed with bytes alone: lines, final results, the expected prefix,
// unsolicited lines interleaved with answers, the PDU line after a +CMGR header.
#include <gtest/gtest.h>

#include "ChannelProbe.h"
#include "UrcTable.h"

using namespace probe;

namespace {

struct SplitCase {
    const char* name;
    const char* prefix;
    MEDRV_LINE_HANDLER handler;
    std::string bytes;
    std::vector<std::string> lines;  // what the parser must receive, once each, in order
    int code;
};

std::vector<SplitCase> SplitCases() {
    const std::string pdu =
        "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
    std::string longLine(9000, 'A');
    return {
        {"short answer", "+CSQ", LineHandler, "\r\n+CSQ: 20,99\r\n\r\nOK\r\n", {"+CSQ: 20,99"}, 0},
        {"cmgr header and pdu",
         "+CMGR",
         PduHandler,
         "\r\n+CMGR: 0,,25\r\n" + pdu + "\r\n\r\nOK\r\n",
         {"+CMGR: 0,,25", pdu},
         0},
        {"one-character line",
         "",
         LineHandler,
         "\r\n+CSQ: 1,2\r\n\r\nX\r\n\r\nOK\r\n",
         {"+CSQ: 1,2"},
         0},
        {"line longer than the buffer",
         "",
         LineHandler,
         "\r\n" + longLine + "\r\n\r\nOK\r\n",
         {std::string(MEDRV_LINE_SIZE - 1, 'A')},
         0},
        {"error number",
         "+CPBR",
         LineHandler,
         "\r\n+CPBR: 1,\"123\",129,\"A\"\r\n+CPBR: 2,\"456\",129,\"B\"\r\n\r\n+CME ERROR: 22\r\n",
         {"+CPBR: 1,\"123\",129,\"A\"", "+CPBR: 2,\"456\",129,\"B\""},
         22},
    };
}

TEST(Framing, EveryLineReachesItsParserOnceAtEverySplitPoint) {
    LogCapture quiet(false);
    for (const SplitCase& c : SplitCases()) {
        // One channel per case: every command must also leave it ready for the next one.
        Bench b;
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            g_parsed.clear();
            b.Start(c.prefix, c.handler);
            FeedCut(b, c.bytes, cut);
            std::vector<std::string> got;
            for (const Seen& s : g_parsed) got.push_back(s.line);
            ASSERT_EQ(got, c.lines) << c.name << ", cut at " << cut;
            ASSERT_TRUE(b.Done()) << c.name << ", cut at " << cut;
            ASSERT_EQ(b.Code(), c.code) << c.name << ", cut at " << cut;
            ASSERT_EQ(b.res.nResult, c.code);
        }
    }
}

TEST(Framing, ByteByByteMatchesOneChunk) {
    LogCapture quiet(false);
    for (const SplitCase& c : SplitCases()) {
        Bench b;
        b.Start(c.prefix, c.handler);
        for (char byte : c.bytes) b.Feed(std::string(1, byte));
        EXPECT_EQ(g_parsed.size(), c.lines.size()) << c.name;
        EXPECT_TRUE(b.Done()) << c.name;
        EXPECT_EQ(b.Code(), c.code) << c.name;
    }
}

TEST(Framing, PduArrivesInPhaseOneAfterItsHeader) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CMGR", PduHandler, "AT+CMGR=3\r");
    b.Feed("\r\n+CMGR: 1,\"\",22\r\n0791AB\r\n\r\nOK\r\n");
    ASSERT_EQ(g_parsed.size(), 2u);
    EXPECT_EQ(g_parsed[0].phase, 0);
    EXPECT_EQ(g_parsed[1].phase, 1);
    EXPECT_EQ(g_parsed[1].line, "0791AB");
}

TEST(Framing, CmgrEmptyIndexAndFinalInsteadOfPdu) {
    LogCapture quiet(false);
    {
        Bench b;
        b.Start("+CMGR", PduHandler);
        b.Feed("\r\n+CMS ERROR: 321\r\n");
        EXPECT_TRUE(b.Done());
        EXPECT_EQ(b.Code(), 321);
        EXPECT_TRUE(g_parsed.empty());
    }
    {
        // A header with no PDU line: the final result still ends the command.
        Bench b;
        b.Start("+CMGR", PduHandler);
        b.Feed("\r\n+CMGR: 0,,0\r\n\r\nOK\r\n");
        EXPECT_TRUE(b.Done());
        EXPECT_EQ(b.Code(), 0);
        EXPECT_EQ(g_parsed.size(), 1u);
    }
}

TEST(Dispatch, FinalResultTable) {
    LogCapture quiet(false);
    struct {
        const char* line;
        int code;
    } cases[] = {
        {"OK", 0},
        {"OKAY", 0},  // a plain prefix test
        {"ERROR", 100},
        {"+CME ERROR: 10", 10},
        {"+CMS ERROR: 321", 321},
        {"+CME ERROR:  3", 3},
        {"CONNECT", 0},
        {"CONNECT 115200", 0},
        {"+CME ERROR: 0", 100},  // zero and text are failures, never success
        {"+CMS ERROR: 0", 100},
        {"+CME ERROR: SIM not inserted", 100},
        {"+CME ERROR:", 100},
        {"+CME ERROR: -4", 100},
    };
    for (const auto& c : cases) {
        Bench b;
        b.Start("+CSQ");
        b.Feed(std::string("\r\n") + c.line + "\r\n");
        EXPECT_TRUE(b.Done()) << c.line;
        EXPECT_EQ(b.Code(), c.code) << c.line;
        EXPECT_TRUE(g_parsed.empty()) << c.line;
    }
}

TEST(Dispatch, CallResultsEndADialOrAnswerAndAreUnsolicitedElsewhere) {
    LogCapture quiet(false);
    const char* const codes[] = {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
    const char* const dials[] = {"ATD+15550100;\r", "atd5550100\r", "ATA\r", "ATD>3;\r"};
    for (const char* command : dials) {
        for (const char* code : codes) {
            Bench b;
            b.Start(nullptr, LineHandler, command);
            b.Feed(std::string("\r\n") + code + "\r\n");
            EXPECT_TRUE(b.Done()) << command << code;
            EXPECT_EQ(b.Code(), AT_RC_ERROR) << command << code;
            EXPECT_TRUE(g_parsed.empty()) << command << code;
            // The call-end notice still reaches the table.
            bool noCarrier = std::string(code) == "NO CARRIER";
            EXPECT_EQ(g_urcs, noCarrier ? std::vector<std::string>{"NO CARRIER"}
                                        : std::vector<std::string>{})
                << command << code;
        }
    }
    for (const char* command : {"AT+CSQ\r", "ATH\r", "ATA0\r", "AT+CHUP\r"}) {
        for (const char* code : codes) {
            Bench b;
            b.Start("+CSQ", LineHandler, command);
            b.Feed(std::string("\r\n") + code + "\r\n");
            EXPECT_FALSE(b.Done()) << command << code;
            b.Feed("\r\nOK\r\n");
            EXPECT_TRUE(b.Done()) << command << code;
            EXPECT_EQ(b.Code(), AT_RC_OK) << command << code;
        }
    }
}

TEST(Dispatch, ExpectedPrefixFiltersDataLines) {
    LogCapture quiet(false);
    {
        Bench b;
        b.Start("+CSQ");
        b.Feed("\r\n+CSQX: 1\r\n\r\nnoise\r\n\r\n+CSQ: 5,5\r\n\r\nOK\r\n");
        ASSERT_EQ(g_parsed.size(), 2u);  // "+CSQX" begins with "+CSQ": a prefix test
        EXPECT_EQ(g_parsed[1].line, "+CSQ: 5,5");
    }
    {
        Bench b;
        b.Start(nullptr);  // no prefix: every line that is not final goes to the parser
        b.Feed("\r\n358511020024166\r\n\r\nOK\r\n");
        ASSERT_EQ(g_parsed.size(), 1u);
        EXPECT_EQ(g_parsed[0].line, "358511020024166");
    }
    {
        // An echoing modem repeats the command first; the echo is no answer.
        Bench b;
        b.Start(nullptr, LineHandler, "AT+CGSN\r");
        b.Feed("AT+CGSN\r\r\n358511020024166\r\n\r\nOK\r\n");
        ASSERT_EQ(g_parsed.size(), 1u);
        EXPECT_EQ(g_parsed[0].line, "358511020024166");
        EXPECT_EQ(b.Code(), 0);
    }
}

TEST(Dispatch, UnsolicitedLinesGoToTheTableNotTheParser) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CREG");
    b.Feed("\r\n+CREG: 1\r\n\r\nRING\r\n\r\n+CREG: 2,1\r\n\r\n+CMTI: \"SM\",4\r\n\r\nOK\r\n");
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CREG: 2,1");  // the read reply reaches the command
    EXPECT_EQ(g_urcs, (std::vector<std::string>{"+CREG|1", "RING", "+CMTI|'SM'|4"}));
    EXPECT_EQ(b.Code(), 0);
}

TEST(Dispatch, AnswerBeforeTheWriteIsReportedCompletesOnceAfterIt) {
    LogCapture quiet(false);
    Bench b;
    ATRESULT res;
    medrv_begin(b.ch, &res, LineHandler, "AT\r", nullptr, -1, nullptr);
    b.Feed("\r\nOK\r\n");
    EXPECT_FALSE(b.Done());  // ended, but the write has not been reported
    EXPECT_EQ(b.ch->nCmdState, AT_STATE_IDLE);
    medrv_on_written(1, 3, b.ch);
    EXPECT_TRUE(b.Done());
    b.Feed("\r\nOK\r\n");  // a stray final after the end changes nothing
    EXPECT_EQ(b.Code(), 0);
}

TEST(Framing, ByteFFIsIgnoredWithoutStallingTheChunk) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CSQ");
    b.Feed("\r\n+CSQ: 1\xff,2\r\n\xff\r\nO\xffK\r\n");
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CSQ: 1,2");
    EXPECT_TRUE(b.Done());
}

TEST(Framing, NewCommandAfterCancelStartsTheLineClean) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CSQ");
    b.Feed("\r\n+CSQ: 1,");  // a half line, then the command is cancelled
    medrv_cancel(b.ch);
    EXPECT_TRUE(b.Done());
    EXPECT_EQ(b.Code(), AT_RC_CANCELLED);
    b.Feed("2\r\n\r\nOK\r\n");    // dropped until the next submit
    b.Feed("\r\n+CMT: ,25\r\n");  // so is an unsolicited result
    EXPECT_TRUE(g_urcs.empty());

    b.Start("+CSQ");
    b.Feed("9\r\n\r\n+CSQ: 7,7\r\n\r\nOK\r\n");  // the stale tail never joins the answer
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CSQ: 7,7");
    EXPECT_EQ(b.Code(), 0);
}

TEST(Framing, NewCommandAfterTimeOutIsNeverThePduOfAnOldHeader) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CSQ");
    b.Feed("\r\n+CMT: ,25\r\n");  // a header whose PDU never arrives
    medrv_on_timeout(b.ch, b.ch->nCmdSeq);
    EXPECT_EQ(b.Code(), AT_RC_TIMEOUT);
    b.Start("+CSQ");
    b.Feed("\r\n+CSQ: 3,3\r\n\r\nOK\r\n");
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(b.Code(), 0);
    EXPECT_TRUE(g_urcs.empty());
}

// While the late answer of an ended command is dropped, unsolicited results still arrive.
TEST(Framing, UnsolicitedResultsAfterATimeOutOrCancelAreDelivered) {
    LogCapture quiet(false);
    for (bool cancel : {false, true}) {
        for (bool resync : {false, true}) {
            SCOPED_TRACE(std::string(cancel ? "cancel" : "time-out") + (resync ? ", resync" : ""));
            Bench b;
            medrv_set_resync(b.ch, resync);
            b.Start("+CSQ");
            if (cancel)
                medrv_cancel(b.ch);
            else
                medrv_on_timeout(b.ch, b.ch->nCmdSeq);
            b.Feed("\r\n+CSQ: 9,9\r\n\r\nRING\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n");
            EXPECT_EQ(g_urcs, (std::vector<std::string>{"RING", "+CMTI|'SM'|3"}));
            EXPECT_TRUE(g_parsed.empty()) << "the late answer reaches no command";
            EXPECT_FALSE(b.ch->bStale.load()) << "its final result was seen";
        }
    }
}

TEST(Framing, IncomingMessageSurvivesACommandStartedBetweenHeaderAndPdu) {
    Bench b;
    b.Start("+CSQ");
    b.Feed("\r\nOK\r\n\r\n+CMT: ,3\r\n");  // the header ends one chunk
    b.Start("+CSQ");                       // the next command starts meanwhile
    b.Feed("00040000\r\n\r\n+CSQ: 1,2\r\n\r\nOK\r\n");
    EXPECT_EQ(g_urcs, std::vector<std::string>{"+CMT|3|'00040000'"});
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].line, "+CSQ: 1,2");
}

TEST(Dispatch, LateTimeOutOfAnEndedCommandIsIgnored) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CSQ");
    unsigned first = b.ch->nCmdSeq;
    b.Feed("\r\nOK\r\n");
    b.Start("+CSQ");
    medrv_on_timeout(b.ch, first);  // fired for the first command, too late
    EXPECT_FALSE(b.Done());
    b.Feed("\r\nERROR\r\n");
    EXPECT_EQ(b.Code(), 100);
}

TEST(Dispatch, BusyChannelRefusesASecondCommand) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CSQ");
    ATRESULT other;
    EXPECT_EQ(medrv_submit(b.ch, &other, LineHandler, "AT\r", nullptr, 1000), AT_RC_ERROR);
    EXPECT_EQ(medrv_submit(nullptr, &other, LineHandler, "AT\r", nullptr, 1000), AT_RC_ERROR);
    EXPECT_FALSE(medrv_free(b.ch));  // nor can it be freed while the command runs
    b.Feed("\r\nOK\r\n");
    EXPECT_TRUE(b.Done());
}

}  // namespace

namespace {

void ListParse(ATCHANNEL* ch, void* record) {
    ATCMGLENTRY* e = (ATCMGLENTRY*)record;
    const char* line = medrv_line(ch);
    e->nIndex =
        medrv_field_int(line, medrv_find_nth_char(line, ':', 1), medrv_find_nth_char(line, ',', 1));
}
int ListHandler(ATCHANNEL* ch) {
    return medrv_on_list_line(ch, ListParse);
}

TEST(Framing, MessageListAlternatesHeadersAndPduLines) {
    LogCapture quiet(false);
    Bench b;
    b.Start("+CMGL", ListHandler, "AT+CMGL=4\r");
    std::string longPdu(700, 'B');
    // Consecutive lines with a single CR LF between them, as the standard list answer has it.
    b.Feed("\r\n+CMGL: 1,0,,25\r\n0791AB\r\n+CMGL: 7,1,,300\r\n" + longPdu + "\r\n");
    ATCMGLLIST* list = b.ch->pCmglList;
    ASSERT_NE(list, nullptr);
    ATCMGLENTRY* e = list->pFirst;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nIndex, 1);
    EXPECT_STREQ(e->szPdu, "0791AB");
    ASSERT_NE(e->pNext, nullptr);
    EXPECT_EQ(e->pLast, e->pNext);
    EXPECT_EQ(e->pNext->nIndex, 7);
    EXPECT_EQ(std::string(e->pNext->szPdu), std::string(511, 'B'));  // bounded to its field
    b.Feed("\r\nOK\r\n");
    EXPECT_TRUE(b.Done());
    EXPECT_EQ(b.ch->pCmglList, nullptr);  // released with the command
    EXPECT_EQ(b.Code(), 0);
}

}  // namespace
