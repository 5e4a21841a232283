// Every builder: the exact bytes it hands to the channel, the expected prefix, the time-out and
// the line handler. A hook stands in for the channel and records what it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ATCommands.h"
#include "ATLineHandlers.h"
#include "DebugPrint.h"
#include "CommModule.h"
#include "Timing.h"
#include "TimingScale.h"

namespace {

// One submission as the hook saw it. Text fields are std::string copies, so a test can check them
// after the builder has returned, whatever storage the submission pointed at. The handler and
// record stay raw pointers because they are compared by identity and not called or read through.
struct Captured {
    std::string text;
    // The marker keeps a null prefix apart from an empty one: null becomes "-", while a non-null
    // empty string would stay "" and fail a row that expects "-".
    std::string prefix;  // "-" for none
    int ms = 0;
    MEDRV_LINE_HANDLER handler = nullptr;
    void* record = nullptr;
    // Null and empty are folded together here, so an expectation of "" means no PDU text was
    // handed over in either form.
    std::string pdu;
    // A second time limit carried beside ms. The SMS send test expects 3000 in ms and 180000 here;
    // the table test does not check this field.
    int finalMs = 0;
};
// Submissions in the order they were made, so index 0 is the first command of a test. The hook
// appends and does not clear, so a test that loops over commands has to empty it between rounds.
std::vector<Captured> g_sent;
// The result code the hook gives for the next submissions. It stays 0 unless a test sets it before
// calling the builder.
int g_answer = 0;

// Stands in for the channel: it records the submission, answers at once with g_answer and ignores
// the channel argument. The line handler is not run, so these tests cover what is submitted and
// not how a reply is parsed.
int Capture(ATCHANNEL*, ATRESULT* out, const ATSUBMISSION& s) {
    Captured c;
    c.text = s.command;
    c.prefix = s.prefix ? s.prefix : "-";
    c.ms = s.timeoutMs;
    c.handler = s.handler;
    c.record = s.record;
    c.pdu = s.pduHex ? s.pduHex : "";
    c.finalMs = s.finalMs;
    g_sent.push_back(c);
    // The code goes out both ways, through the result structure and the return value, so a test
    // can compare the two. The guard allows a submission made without a result structure.
    if (out) out->nResult = g_answer;
    return g_answer;
}

// A channel the hook never touches; builders only need it to be there.
ATCHANNEL* FakeChannel() {
    // Static storage keeps the returned pointer valid after the function ends and gives the same
    // address on every call.
    static ATCHANNEL fake;
    return &fake;
}

// Installs the capture hook around each test. The hook, the debug sink and the two globals are
// shared by the whole process, so they are set afresh before a test and the hook and sink are put
// back afterwards.
class Builders : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink discards its text, which keeps debug output from the builders out of the test
        // report.
        SetDebugSink([](std::string_view) {});
        // Entries and the answer code survive from an earlier test in the same process. Without
        // these resets a size check could count old commands, and a leftover code such as 321
        // would make the success checks fail.
        g_sent.clear();
        g_answer = 0;
        // The call returns the hook that was in place, which has to be kept because TearDown hands
        // it back.
        m_prev = medrv_set_submit_hook(Capture);
    }
    // Runs even when an ASSERT ended the test early, so a failing test does not leave Capture
    // installed for the tests that follow.
    void TearDown() override {
        medrv_set_submit_hook(m_prev);
        SetDebugSink(nullptr);
    }
    MEDRV_SUBMIT_HOOK m_prev = nullptr;
};

using Call = int (*)(ATCHANNEL*, ATRESULT*);
// Wraps a builder call in a lambda so that it runs later, inside the test loop, when the hook is
// in place. The expression must use the names ch and out. The lambda captures nothing, which is
// what lets it convert to the plain function pointer Call; the records it mentions are reachable
// because they sit at namespace scope.
#define B(expr) [](ATCHANNEL* ch, ATRESULT* out) -> int { return expr; }

// One expected submission. A builder with optional arguments gets several rows, one for each
// length or special case its command can take. A new row must use a builder that submits exactly
// once and without a PDU, since the test checks both.
struct Row {
    // Label printed with a failed check. The rows share one loop, so this is what tells which of
    // them failed.
    const char* what;
    Call call;
    // The whole command with its line end, which is "\r" except for the CHLD rows, which end in
    // "\r\n". CHLD arguments are read bytewise from the low end: 0x0201 with 0x03000000 gives the
    // pairs 1,0 then 2,0 then 0,0. A zero second byte is left out and a zero first byte stops the
    // walk, so the text is "1;+CHLD=2" and the 3 in the top byte is not reached.
    const char* text;
    // The prefix can depend on the arguments. CLCK in mode 2 is a query and expects "+CLCK", while
    // modes 0 and 1 expect none. It also need not match the command: the CLIR read is sent as
    // AT+ECUSD with "*#31#" but expects "+CLIR".
    const char* prefix;  // "-" for none
    // Milliseconds at the normal timing scale. For COPS the value depends on whether an operator
    // pointer was given, not on its content: null gives 180000, while "" gives 300000 although no
    // operator appears in the command.
    int ms;
    // Compared by address. It is independent of text and prefix: "eind" and "eind alt" send the
    // same bytes with different handlers, and "cscs" expects the prefix "+CSCS" yet uses
    // medrv_on_final.
    MEDRV_LINE_HANDLER handler;
};

// Both trailing numbers are set, so all six parameters are sent and the empty address still
// appears as "" to hold its place.
const ATPDPCONTEXT kPdp = {1, "IP", "internet", "", 0, 0};
// The fifth value is -1 but the sixth is not. The fifth is then sent literally as -1, because
// leaving it out would move the sixth into its position.
const ATPDPCONTEXT kPdpNoDComp = {1, "IP", "internet", "", -1, 0};
// With both trailing numbers at -1 the list ends after the APN, and the empty address is dropped
// with them. Compare kPdp, where the same empty address is sent.
const ATPDPCONTEXT kPdpApnOnly = {1, "IP", "internet", "", -1, -1};
// Empty strings count as absent when nothing follows them, which leaves AT+CGDCONT=2.
const ATPDPCONTEXT kPdpCidOnly = {2, "", "", "", -1, -1};
// -1 marks a value as not given. The last three are absent, so the command stops at 1,2,3. The
// same record serves both the CGQREQ and the CGQMIN row.
const ATQOSPROFILE kQos3 = {1, 2, 3, -1, -1, -1};
const ATQOSPROFILE kQosAll = {1, 2, 3, 4, 5, 6};
const ATCNMIPARAM kCnmi5 = {2, 1, 2, 1, 0};
// Trailing -1 values are cut, giving AT+CNMI=2,1.
const ATCNMIPARAM kCnmi2 = {2, 1, -1, -1, -1};
// A -1 with a real value after it is kept: the result is 2,-1,2, with the two trailing ones cut.
// CMER treats a gap differently, where the first -1 ends the list, so 1,-1,0,1 becomes AT+CMER=1.
const ATCNMIPARAM kCnmiGap = {2, -1, 2, -1, -1};
// The first value is sent even when it is -1, giving AT+CNMI=-1. An all -1 record is therefore not
// refused here, unlike the all -1 PDP, QoS and PLMN records in RefuseWithoutSending.
const ATCNMIPARAM kCnmiMode = {-1, -1, -1, -1, -1};
// The fourth value is not -1, so it and the two after it are sent as a group, zeros included:
// 3,2,"46000",1,0,1.
const ATPLMNENTRY kPlmnFull = {3, 2, "46000", 1, 0, 1};
// A fourth value of -1 drops the last three together. The zeros behind it do not count as given.
const ATPLMNENTRY kPlmnOper = {3, 2, "46000", -1, 0, 0};
// An empty operator ends the list after the format, giving AT+CPOL=3,2.
const ATPLMNENTRY kPlmnFormat = {3, 2, "", -1, 0, 0};
const ATPLMNENTRY kPlmnIndex = {3, -1, "", -1, 0, 0};
// A missing index leaves its place empty instead of printing -1: AT+CPOL=,2,"46000". The leading
// comma keeps the format in second position.
const ATPLMNENTRY kPlmnNoIndex = {-1, 2, "46000", -1, 0, 0};
// The expected text has a space before "dns2" and nowhere else between the parameters. The
// comparison is exact, so a change in that spacing fails the row.
const ATPCOPARAM kPco = {1, "user", "pw", "dns1", "dns2", 7};
// A non-zero first value sends all ten parameters, with the text ones in quotes.
const ATMBPCPROFILE kMbpc1 = {1, 2, 3, 4, "apn", "u", "p", 5, 6, "t4"};
// Differs from kMbpc1 in the first two values. A first value of 0 cuts the command to AT+MBPC=0,9,
// although the rest of the record is filled in.
const ATMBPCPROFILE kMbpc0 = {0, 9, 3, 4, "apn", "u", "p", 5, 6, "t4"};
const ATSCADDRESS kSca = {"+8613800100500", 145};
// An address type of -1 is left out together with its comma, so the command is the same as the one
// from the builder that takes a plain string.
const ATSCADDRESS kScaUntyped = {"+8613800100500", -1};

// clang-format off
const Row kRows[] = {
    // basic control, identity, power and reporting
    {"at", B(medrv_at(ch, out)), "AT\r", "-", 3000, medrv_on_final},
    {"e0", B(medrv_at_e0(ch, out)), "ATE0\r", "-", 3000, medrv_on_final},
    {"cmee", B(medrv_at_cmee_set(ch, 1, out)), "AT+CMEE=1\r", "-", 3000, medrv_on_final},
    {"cgsn", B(medrv_at_cgsn(ch, out)), "AT+CGSN\r", "-", 3000, medrv_on_cgsn},
    {"cgmi", B(medrv_at_cgmi(ch, out)), "AT+CGMI\r", "+CGMI", 3000, medrv_on_cgmi},
    {"cgmm", B(medrv_at_cgmm(ch, out)), "AT+CGMM\r", "+CGMM", 3000, medrv_on_cgmm},
    {"cgmr", B(medrv_at_cgmr(ch, out)), "AT+CGMR\r", "+CGMR", 3000, medrv_on_cgmr},
    {"verno", B(medrv_at_verno_read(ch, out)), "AT+VERNO?\r", "+VERNO", 3000, medrv_on_verno_read},
    {"cfun 1", B(medrv_at_cfun_set(ch, 1, -1, out)), "AT+CFUN=1\r", "-", 9000, medrv_on_final},
    {"cfun 1,1", B(medrv_at_cfun_set(ch, 1, 1, out)), "AT+CFUN=1,1\r", "-", 9000, medrv_on_final},
    {"cfun?", B(medrv_at_cfun_read(ch, out)), "AT+CFUN?\r", "+CFUN", 3000, medrv_on_cfun_read},
    {"eslp", B(medrv_at_eslp_set(ch, 0, out)), "AT+ESLP=0\r", "-", 3000, medrv_on_final},
    {"eslp low byte", B(medrv_at_eslp_set(ch, 257, out)), "AT+ESLP=1\r", "-", 3000, medrv_on_final},
    {"esln", B(medrv_at_esln(ch, out)), "AT+ESLN\r", "-", 9000, medrv_on_final},
    {"cmer 4", B(medrv_at_cmer_set(ch, 1, 0, 0, 1, -1, -1, out)), "AT+CMER=1,0,0,1\r", "+CMER", 3000, medrv_on_final_2},
    {"cmer run ends", B(medrv_at_cmer_set(ch, 1, -1, 0, 1, 2, 3, out)), "AT+CMER=1\r", "+CMER", 3000, medrv_on_final_2},
    {"cmer 6", B(medrv_at_cmer_set(ch, 3, 0, 0, 1, 0, 1, out)), "AT+CMER=3,0,0,1,0,1\r", "+CMER", 3000, medrv_on_final_2},
    {"cmer none", B(medrv_at_cmer_set(ch, -1, 0, 0, 1, -1, -1, out)), "AT+CMER=\r", "+CMER", 3000, medrv_on_final_2},
    {"eind", B(medrv_at_eind(ch, out)), "AT+EIND\r", "+EIND", 3000, medrv_on_eind},
    {"eind alt", B(medrv_at_eind_alt(ch, out)), "AT+EIND\r", "+EIND", 3000, medrv_on_eind_alt},
    {"eind=", B(medrv_at_eind_set(ch, 255, out)), "AT+EIND=255\r", "-", 3000, medrv_on_final},
    {"creg=", B(medrv_at_creg_set(ch, 2, out)), "AT+CREG=2\r", "-", 3000, medrv_on_final},
    {"creg?", B(medrv_at_creg_read(ch, out)), "AT+CREG?\r", "+CREG", 3000, medrv_on_creg_read},
    {"cgreg=", B(medrv_at_cgreg_set(ch, 2, out)), "AT+CGREG=2\r", "-", 3000, medrv_on_final},
    {"cgreg?", B(medrv_at_cgreg_read(ch, out)), "AT+CGREG?\r", "+CGREG", 3000, medrv_on_cgreg_read},
    {"ecsq=", B(medrv_at_ecsq_set(ch, 1, out)), "AT+ECSQ=1\r", "-", 3000, medrv_on_final},
    {"ecsq?", B(medrv_at_ecsq_read(ch, out)), "AT+ECSQ?\r", "+ECSQ", 3000, medrv_on_ecsq_read},
    {"psbearer", B(medrv_at_psbearer_set(ch, 1, out)), "AT+PSBEARER=1\r", "-", 3000, medrv_on_final},
    {"csq", B(medrv_at_csq(ch, out)), "AT+CSQ\r", "+CSQ", 3000, medrv_on_csq},
    {"epsb?", B(medrv_at_epsb_read(ch, out)), "AT+EPSB?\r", "+EPSB", 3000, medrv_on_epsb_read},
    {"eswm 1", B(medrv_at_eswm_set(ch, 2, -1, out)), "AT+ESWM=2\r", "-", 3000, medrv_on_final},
    {"eswm 2", B(medrv_at_eswm_set(ch, 1, 0, out)), "AT+ESWM=1,0\r", "-", 3000, medrv_on_final},
    {"egtype 1", B(medrv_at_egtype_set(ch, 0, -1, out)), "AT+EGTYPE=0\r", "-", 3000, medrv_on_final},
    {"egtype 2", B(medrv_at_egtype_set(ch, 1, 2, out)), "AT+EGTYPE=1,2\r", "-", 3000, medrv_on_final},
    {"cclk", B(medrv_at_cclk_set(ch, "26/12/18,22:00:00+04", out)), "AT+CCLK=\"26/12/18,22:00:00+04\"\r", "-", 3000, medrv_on_final},
    {"capl", B(medrv_at_capl(ch, out)), "AT+CAPL\r", "-", 3000, medrv_on_final},
    // SIM, PIN and locks
    {"cpin?", B(medrv_at_cpin_read(ch, out)), "AT+CPIN?\r", "+CPIN", 3000, medrv_on_cpin_read},
    {"cpin", B(medrv_at_cpin_set(ch, "1234", nullptr, out)), "AT+CPIN=\"1234\"\r", "-", 3000, medrv_on_final},
    {"cpin new", B(medrv_at_cpin_set(ch, "12345678", "4321", out)), "AT+CPIN=\"12345678\",\"4321\"\r", "-", 3000, medrv_on_final},
    {"epinc?", B(medrv_at_epinc_read(ch, out)), "AT+EPINC?\r", "+EPINC", 3000, medrv_on_epinc_read},
    {"epin2?", B(medrv_at_epin2_read(ch, out)), "AT+EPIN2?\r", "+EPIN2", 3000, medrv_on_epin2_read},
    {"epin2", B(medrv_at_epin2_set(ch, "5678", nullptr, out)), "AT+EPIN2=\"5678\"\r", "-", 3000, medrv_on_final},
    {"epin2 new", B(medrv_at_epin2_set(ch, "5678", "8765", out)), "AT+EPIN2=\"5678\",\"8765\"\r", "-", 3000, medrv_on_final},
    {"epin SC", B(medrv_at_epin_set(ch, "11112222", "1234", "SC", out)), "AT+EPIN1=\"11112222\",\"1234\"\r", "-", 3000, medrv_on_final},
    {"epin P2", B(medrv_at_epin_set(ch, "11112222", "1234", "P2", out)), "AT+EPIN2=\"11112222\",\"1234\"\r", "-", 3000, medrv_on_final},
    {"epin empty", B(medrv_at_epin_set(ch, "11112222", "1234", "", out)), "AT+EPIN2=\"11112222\",\"1234\"\r", "-", 3000, medrv_on_final},
    {"esims?", B(medrv_at_esims_read(ch, out)), "AT+ESIMS?\r", "+ESIMS", 3000, medrv_on_epsb_read},
    {"esims=", B(medrv_at_esims_set(ch, 1, out)), "AT+ESIMS=1\r", "-", 3000, medrv_on_final},
    {"cimi", B(medrv_at_cimi(ch, out)), "AT+CIMI\r", "-", 3000, medrv_on_cimi},
    {"iccid", B(medrv_at_iccid_read(ch, out)), "AT+ICCID?\r", "+ICCID", 3000, medrv_on_iccid_read},
    {"espn", B(medrv_at_espn_read(ch, out)), "AT+ESPN?\r", "+ESPN", 3000, medrv_on_espn_read},
    {"cnum", B(medrv_at_cnum(ch, out)), "AT+CNUM\r", "+CNUM", 3000, medrv_on_cnum},
    {"clck query", B(medrv_at_clck_set(ch, "SC", 2, nullptr, -1, out)), "AT+CLCK=\"SC\",2\r", "+CLCK", 3000, medrv_on_clck_set},
    {"clck pwd", B(medrv_at_clck_set(ch, "SC", 1, "1234", -1, out)), "AT+CLCK=\"SC\",1,\"1234\"\r", "-", 3000, medrv_on_clck_set},
    {"clck pwd class", B(medrv_at_clck_set(ch, "AO", 1, "0000", 7, out)), "AT+CLCK=\"AO\",1,\"0000\",7\r", "-", 3000, medrv_on_clck_set},
    {"clck class no pwd", B(medrv_at_clck_set(ch, "AO", 0, nullptr, 7, out)), "AT+CLCK=\"AO\",0\r", "-", 3000, medrv_on_clck_set},
    {"cpwd", B(medrv_at_cpwd_set(ch, "SC", "1234", "4321", out)), "AT+CPWD=\"SC\",\"1234\",\"4321\"\r", "-", 180000, medrv_on_final},
    {"crsm 2", B(medrv_at_crsm_set(ch, 192, 28486, -1, 0, 0, out)), "AT+CRSM=192,28486\r", "+CRSM", 3000, medrv_on_crsm_set},
    {"crsm 5", B(medrv_at_crsm_set(ch, 178, 28474, 1, 4, 28, out)), "AT+CRSM=178,28474,1,4,28\r", "+CRSM", 3000, medrv_on_crsm_set},
    {"crsm binary", B(medrv_at_crsm_read_binary(ch, 12258, 10, out)), "AT+CRSM=176,12258,0,0,10\r", "+CRSM", 3000, medrv_on_crsm_read_binary},
    // network selection and radio
    {"cops?", B(medrv_at_cops_read(ch, out)), "AT+COPS?\r", "+COPS", 180000, medrv_on_cops_read},
    {"cops=?", B(medrv_at_cops_test(ch, out)), "AT+COPS=?\r", "+COPS", 180000, medrv_on_cops_test},
    {"cops auto", B(medrv_at_cops_set(ch, 0, -1, nullptr, -1, out)), "AT+COPS=0\r", "-", 180000, medrv_on_final},
    {"cops manual", B(medrv_at_cops_set(ch, 1, 2, "46000", -1, out)), "AT+COPS=1,2,\"46000\"\r", "-", 300000, medrv_on_final},
    {"cops manual act", B(medrv_at_cops_set(ch, 1, 2, "46000", 2, out)), "AT+COPS=1,2,\"46000\",2\r", "-", 300000, medrv_on_final},
    {"cops format", B(medrv_at_cops_set(ch, 3, 2, nullptr, -1, out)), "AT+COPS=3,2\r", "-", 180000, medrv_on_final},
    {"cops empty oper", B(medrv_at_cops_set(ch, 3, 0, "", -1, out)), "AT+COPS=3,0\r", "-", 300000, medrv_on_final},
    {"cpol full", B(medrv_at_cpol_set(ch, &kPlmnFull, out)), "AT+CPOL=3,2,\"46000\",1,0,1\r", "-", 3000, medrv_on_final},
    {"cpol oper", B(medrv_at_cpol_set(ch, &kPlmnOper, out)), "AT+CPOL=3,2,\"46000\"\r", "-", 3000, medrv_on_final},
    {"cpol format", B(medrv_at_cpol_set(ch, &kPlmnFormat, out)), "AT+CPOL=3,2\r", "-", 3000, medrv_on_final},
    {"cpol index", B(medrv_at_cpol_set(ch, &kPlmnIndex, out)), "AT+CPOL=3\r", "-", 3000, medrv_on_final},
    {"cpol no index", B(medrv_at_cpol_set(ch, &kPlmnNoIndex, out)), "AT+CPOL=,2,\"46000\"\r", "-", 3000, medrv_on_final},
    {"erat?", B(medrv_at_erat_read(ch, out)), "AT+ERAT?\r", "+ERAT", 180000, medrv_on_erat_read},
    {"erat 0", B(medrv_at_erat_set(ch, 0, out)), "AT+ERAT=0,0\r", "-", 180000, medrv_on_final},
    {"erat 1", B(medrv_at_erat_set(ch, 1, out)), "AT+ERAT=1,0\r", "-", 180000, medrv_on_final},
    {"erat 2", B(medrv_at_erat_set(ch, 2, out)), "AT+ERAT=2,0\r", "-", 180000, medrv_on_final},
    {"erat 3", B(medrv_at_erat_set(ch, 3, out)), "AT+ERAT=2,2\r", "-", 180000, medrv_on_final},
    // packet data
    {"cgdcont 6", B(medrv_at_cgdcont_set(ch, &kPdp, out)), "AT+CGDCONT=1,\"IP\",\"internet\",\"\",0,0\r", "-", 3000, medrv_on_final},
    {"cgdcont -1 kept", B(medrv_at_cgdcont_set(ch, &kPdpNoDComp, out)), "AT+CGDCONT=1,\"IP\",\"internet\",\"\",-1,0\r", "-", 3000, medrv_on_final},
    {"cgdcont apn", B(medrv_at_cgdcont_set(ch, &kPdpApnOnly, out)), "AT+CGDCONT=1,\"IP\",\"internet\"\r", "-", 3000, medrv_on_final},
    {"cgdcont cid", B(medrv_at_cgdcont_set(ch, &kPdpCidOnly, out)), "AT+CGDCONT=2\r", "-", 3000, medrv_on_final},
    {"cgqreq 3", B(medrv_at_cgqreq_set(ch, &kQos3, out)), "AT+CGQREQ=1,2,3\r", "-", 3000, medrv_on_final},
    {"cgqreq 6", B(medrv_at_cgqreq_set(ch, &kQosAll, out)), "AT+CGQREQ=1,2,3,4,5,6\r", "-", 3000, medrv_on_final},
    {"cgqmin 3", B(medrv_at_cgqmin_set(ch, &kQos3, out)), "AT+CGQMIN=1,2,3\r", "-", 3000, medrv_on_final},
    {"cgerep", B(medrv_at_cgerep_set(ch, 2, 1, out)), "AT+CGEREP=2,1\r", "-", 3000, medrv_on_final},
    {"cgprco=", B(medrv_at_cgprco_set(ch, &kPco, out)), "AT+CGPRCO=1,\"user\",\"pw\",\"dns1\", \"dns2\",7\r", "-", 3000, medrv_on_final},
    {"cgprco?", B(medrv_at_cgprco_read(ch, out)), "AT+CGPRCO?\r", "+CGPRCO", 3000, medrv_on_cgprco_read},
    {"cgact 1", B(medrv_at_cgact_set(ch, 1, -1, out)), "AT+CGACT=1\r", "-", 180000, medrv_on_final},
    {"cgact 2", B(medrv_at_cgact_set(ch, 0, 1, out)), "AT+CGACT=0,1\r", "-", 180000, medrv_on_final},
    {"cgact?", B(medrv_at_cgact_read(ch, out)), "AT+CGACT?\r", "+CGACT", 3000, medrv_on_cgact_read},
    {"cgpaddr", B(medrv_at_cgpaddr_set(ch, 1, out)), "AT+CGPADDR=1\r", "+CGPADDR", 3000, medrv_on_cgpaddr_set},
    {"cgdata 1", B(medrv_at_cgdata_set(ch, "PPP", -1, out)), "AT+CGDATA=\"PPP\"\r", "-", 180000, medrv_on_final},
    {"cgdata 2", B(medrv_at_cgdata_set(ch, "PPP", 1, out)), "AT+CGDATA=\"PPP\",1\r", "-", 180000, medrv_on_final},
    {"cgatt=", B(medrv_at_cgatt_set(ch, 1, out)), "AT+CGATT=1\r", "-", 180000, medrv_on_final},
    {"cgatt?", B(medrv_at_cgatt_read(ch, out)), "AT+CGATT?\r", "+CGATT", 3000, medrv_on_cgatt_read},
    {"mbpc=?", B(medrv_at_mbpc_test(ch, out)), "AT+MBPC=?\r", "+MBPC", 3000, medrv_on_mbpc_test},
    {"mbpc?", B(medrv_at_mbpc_read(ch, out)), "AT+MBPC?\r", "+MBPC", 3000, medrv_on_mbpc_read},
    {"mbpc 1", B(medrv_at_mbpc_set(ch, &kMbpc1, out)), "AT+MBPC=1,2,3,4,\"apn\",\"u\",\"p\",5,6,\"t4\"\r", "-", 3000, medrv_on_final},
    {"mbpc 0", B(medrv_at_mbpc_set(ch, &kMbpc0, out)), "AT+MBPC=0,9\r", "-", 3000, medrv_on_final},
    {"epbse", B(medrv_at_epbse_test(ch, out)), "AT+EPBSE=?\r", "+EPBSE", 3000, medrv_on_epbse_test},
    // messages
    {"cmgf", B(medrv_at_cmgf_set(ch, 0, out)), "AT+CMGF=0\r", "-", 3000, medrv_on_final},
    {"esmss", B(medrv_at_esmss_set(ch, 1, out)), "AT+ESMSS=1\r", "-", 3000, medrv_on_final},
    {"csca", B(medrv_at_csca_set(ch, "+8613800100500", out)), "AT+CSCA=\"+8613800100500\"\r", "-", 3000, medrv_on_final},
    {"csca typed", B(medrv_at_csca_set_typed(ch, &kSca, out)), "AT+CSCA=\"+8613800100500\",145\r", "-", 3000, medrv_on_final},
    {"csca untyped", B(medrv_at_csca_set_typed(ch, &kScaUntyped, out)), "AT+CSCA=\"+8613800100500\"\r", "-", 3000, medrv_on_final},
    {"csca?", B(medrv_at_csca_read(ch, out)), "AT+CSCA?\r", "+CSCA", 3000, medrv_on_csca_read},
    {"cnmi 5", B(medrv_at_cnmi_set(ch, &kCnmi5, out)), "AT+CNMI=2,1,2,1,0\r", "-", 3000, medrv_on_final},
    {"cnmi 2", B(medrv_at_cnmi_set(ch, &kCnmi2, out)), "AT+CNMI=2,1\r", "-", 3000, medrv_on_final},
    {"cnmi gap", B(medrv_at_cnmi_set(ch, &kCnmiGap, out)), "AT+CNMI=2,-1,2\r", "-", 3000, medrv_on_final},
    {"cnmi mode", B(medrv_at_cnmi_set(ch, &kCnmiMode, out)), "AT+CNMI=-1\r", "-", 3000, medrv_on_final},
    {"cpms 2", B(medrv_at_cpms_set(ch, "SM", nullptr, out)), "AT+CPMS=\"SM\",\"SM\"\r", "+CPMS", 3000, medrv_on_cpms_set},
    {"cpms 3", B(medrv_at_cpms_set(ch, "SM", "ME", out)), "AT+CPMS=\"SM\",\"SM\",\"ME\"\r", "+CPMS", 3000, medrv_on_cpms_set},
    {"cpms?", B(medrv_at_cpms_read(ch, out)), "AT+CPMS?\r", "+CPMS", 3000, medrv_on_cpms_read},
    {"eqsi", B(medrv_at_eqsi_set(ch, "SM", out)), "AT+EQSI=\"SM\"\r", "+EQSI", 3000, medrv_on_eqsi_set},
    {"cmgr", B(medrv_at_cmgr_set(ch, 7, out)), "AT+CMGR=7\r", "+CMGR", 3000, medrv_on_cmgr_set},
    {"cmgl", B(medrv_at_cmgl_set(ch, 4, out)), "AT+CMGL=4\r", "+CMGL", 180000, medrv_on_cmgl_set},
    {"cmgd 1", B(medrv_at_cmgd_set(ch, 3, -1, out)), "AT+CMGD=3\r", "-", 180000, medrv_on_final},
    {"cmgd 2", B(medrv_at_cmgd_set(ch, 1, 4, out)), "AT+CMGD=1,4\r", "-", 180000, medrv_on_final},
    // phonebook and character set
    {"cpbs=?", B(medrv_at_cpbs_test(ch, out)), "AT+CPBS=?\r", "+CPBS", 3000, medrv_on_cpbs_test},
    {"cpbs=", B(medrv_at_cpbs_set(ch, "SM", out)), "AT+CPBS=\"SM\"\r", "-", 3000, medrv_on_final},
    {"cpbs?", B(medrv_at_cpbs_read(ch, out)), "AT+CPBS?\r", "+CPBS", 3000, medrv_on_cpbs_read},
    {"cpbr=?", B(medrv_at_cpbr_test(ch, out)), "AT+CPBR=?\r", "+CPBR", 3000, medrv_on_cpbr_test},
    {"cpbr=", B(medrv_at_cpbr_set(ch, 5, out)), "AT+CPBR=5\r", "+CPBR", 3000, medrv_on_cpbr_set},
    {"cpbw write", B(medrv_at_cpbw_set(ch, -1, ",\"123\",129,\"0041\"", out)), "AT+CPBW=,\"123\",129,\"0041\"\r", "-", 3000, medrv_on_final},
    {"cpbw erase", B(medrv_at_cpbw_set(ch, 5, nullptr, out)), "AT+CPBW=5\r", "-", 3000, medrv_on_final},
    {"cscs", B(medrv_at_cscs_set(ch, "UCS2", out)), "AT+CSCS=\"UCS2\"\r", "+CSCS", 3000, medrv_on_final},
    // calls
    {"d", B(medrv_at_d(ch, "+8613800000000", out)), "ATD+8613800000000;\r", "-", 3000, medrv_on_final},
    {"a", B(medrv_at_a(ch, out)), "ATA\r", "-", 3000, medrv_on_final},
    {"h", B(medrv_at_h(ch, out)), "ATH\r", "-", 3000, medrv_on_final},
    {"chld 0", B(medrv_at_chld_set(ch, 0, 0, out)), "AT+CHLD=0\r\n", "-", 3000, medrv_on_final},
    {"chld 12", B(medrv_at_chld_set(ch, 1, 2, out)), "AT+CHLD=12\r\n", "-", 3000, medrv_on_final},
    {"chld two", B(medrv_at_chld_set(ch, 0x0201, 0x03000000, out)), "AT+CHLD=1;+CHLD=2\r\n", "-", 3000, medrv_on_final},
    {"chld 2;3", B(medrv_at_chld_set(ch, 0x0302, 0, out)), "AT+CHLD=2;+CHLD=3\r\n", "-", 3000, medrv_on_final},
    {"chld stops at 0", B(medrv_at_chld_set(ch, 0x020001, 0, out)), "AT+CHLD=1\r\n", "-", 3000, medrv_on_final},
    {"chld four", B(medrv_at_chld_set(ch, 0x04030201, 0x04030201, out)), "AT+CHLD=11;+CHLD=22;+CHLD=33;+CHLD=44\r\n", "-", 3000, medrv_on_final},
    {"ctfr 1", B(medrv_at_ctfr_set(ch, "10086", -1, out)), "AT+CTFR=\"10086\"\r", "-", 3000, medrv_on_final},
    {"ctfr 2", B(medrv_at_ctfr_set(ch, "10086", 129, out)), "AT+CTFR=\"10086\",129\r", "-", 3000, medrv_on_final},
    {"clcc", B(medrv_at_clcc(ch, out)), "AT+CLCC\r", "+CLCC", 3000, medrv_on_clcc},
    {"ceer", B(medrv_at_ceer(ch, out)), "AT+CEER\r", "+CEER", 3000, medrv_on_ceer},
    {"vts", B(medrv_at_vts_set(ch, '#', out)), "AT+VTS=#\r", "-", 3000, medrv_on_final},
    {"clip", B(medrv_at_clip_set(ch, 1, out)), "AT+CLIP=1\r", "-", 3000, medrv_on_final},
    {"clir=", B(medrv_at_clir_set(ch, 2, out)), "AT+CLIR=2\r", "-", 3000, medrv_on_final},
    {"clir?", B(medrv_at_clir_read(ch, out)), "AT+ECUSD=1,1,\"*#31#\"\r", "+CLIR", 3000, medrv_on_clir_read},
    {"cssn", B(medrv_at_cssn_set(ch, 1, 1, out)), "AT+CSSN=1,1\r", "-", 3000, medrv_on_final},
    {"ccwe", B(medrv_at_ccwe_set(ch, 1, out)), "AT+CCWE=1\r", "-", 3000, medrv_on_final},
    // supplementary services, USSD, cell broadcast and warnings
    {"ss clck", B(medrv_send_ss_clck(ch, "AT+ECUSD=1,1,\"*33*4827*1#\"\r", out)), "AT+ECUSD=1,1,\"*33*4827*1#\"\r", "-", 180000, medrv_on_clck_set},
    {"ss clck?", B(medrv_query_ss_clck(ch, "AT+ECUSD=1,1,\"*#33#\"\r", out)), "AT+ECUSD=1,1,\"*#33#\"\r", "+CLCK", 180000, medrv_on_clck_set},
    {"ss ccfc", B(medrv_send_ss_ccfc(ch, "AT+ECUSD=1,1,\"**61*+123*1*20#\"\r", out)), "AT+ECUSD=1,1,\"**61*+123*1*20#\"\r", "-", 180000, medrv_on_ss_ccfc},
    {"ss ccfc?", B(medrv_query_ss_ccfc(ch, "AT+ECUSD=1,1,\"*#21#\"\r", out)), "AT+ECUSD=1,1,\"*#21#\"\r", "+CCFC", 180000, medrv_on_ss_ccfc},
    {"ss ccwa", B(medrv_send_ss_ccwa(ch, "AT+CCWA=1\r", out)), "AT+CCWA=1\r", "-", 180000, medrv_on_ss_ccwa},
    {"ss ccwa?", B(medrv_query_ss_ccwa(ch, "AT+ECUSD=1,1,\"*#43#\"\r", out)), "AT+ECUSD=1,1,\"*#43#\"\r", "+CCWA", 180000, medrv_on_ss_ccwa},
    {"cusd 1", B(medrv_at_cusd_set(ch, 1, nullptr, 15, out)), "AT+CUSD=1\r", "-", 3000, medrv_on_final},
    {"cusd 3", B(medrv_at_cusd_set(ch, 1, "*100#", 15, out)), "AT+CUSD=1,\"*100#\",15\r", "-", 3000, medrv_on_final},
    {"cscb send", B(medrv_send_cscb(ch, "AT+CSCB=0,\"50\",\"\"\r", out)), "AT+CSCB=0,\"50\",\"\"\r", "-", 3000, medrv_on_final},
    {"cscb?", B(medrv_at_cscb_read(ch, out)), "AT+CSCB?\r", "+CSCB", 3000, medrv_on_cscb_read},
    {"etws?", B(medrv_at_etws_read(ch, out)), "AT+ETWS?\r", "+ETWS", 3000, medrv_on_etws_read},
    {"etws=", B(medrv_at_etws_set(ch, 5, out)), "AT+ETWS=5\r", "-", 3000, medrv_on_final},
    // audio settings
    {"cmut?", B(medrv_at_cmut_read(ch, out)), "AT+CMUT?\r", "+CMUT", 3000, medrv_on_cmut_read},
    {"cmut=", B(medrv_at_cmut_set(ch, 1, out)), "AT+CMUT=1\r", "-", 3000, medrv_on_final},
    {"cvib?", B(medrv_at_cvib_read(ch, out)), "AT+CVIB?\r", "+CVIB", 3000, medrv_on_cvib_read},
    {"cvib=", B(medrv_at_cvib_set(ch, 0, out)), "AT+CVIB=0\r", "-", 3000, medrv_on_final},
    {"crsl?", B(medrv_at_crsl_read(ch, out)), "AT+CRSL?\r", "+CRSL", 3000, medrv_on_crsl_read},
    {"crsl=", B(medrv_at_crsl_set(ch, 3, out)), "AT+CRSL=3\r", "-", 3000, medrv_on_final},
    {"clvl?", B(medrv_at_clvl_read(ch, out)), "AT+CLVL?\r", "+CLVL", 3000, medrv_on_clvl_read},
    {"clvl=", B(medrv_at_clvl_set(ch, 4, out)), "AT+CLVL=4\r", "-", 3000, medrv_on_final},
    // advice of charge
    {"caoc 0", B(medrv_at_caoc_set(ch, 0, out)), "AT+CAOC=0\r", "+CAOC", 3000, medrv_on_caoc_set},
    {"caoc 2", B(medrv_at_caoc_set(ch, 2, out)), "AT+CAOC=2\r", "-", 3000, medrv_on_final},
    {"cacm?", B(medrv_at_cacm_read(ch, out)), "AT+CACM?\r", "+CACM", 3000, medrv_on_cacm_read},
    {"cacm=", B(medrv_at_cacm_set(ch, "1234", out)), "AT+CACM=\"1234\"\r", "-", 3000, medrv_on_final},
    {"camm?", B(medrv_at_camm_read(ch, out)), "AT+CAMM?\r", "+CAMM", 3000, medrv_on_camm_read},
    {"camm", B(medrv_at_camm_set(ch, 500, nullptr, out)), "AT+CAMM=\"0001f4\"\r", "-", 3000, medrv_on_final},
    {"camm pwd", B(medrv_at_camm_set(ch, 291, "1234", out)), "AT+CAMM=\"000123\",\"1234\"\r", "-", 3000, medrv_on_final},
    {"cpuc?", B(medrv_at_cpuc_read(ch, out)), "AT+CPUC?\r", "+CPUC", 3000, medrv_on_cpuc_read},
    {"cpuc", B(medrv_at_cpuc_set(ch, "004500550052", "0.25", nullptr, out)), "AT+CPUC=\"004500550052\",\"0.25\"\r", "-", 3000, medrv_on_final},
    {"cpuc pwd", B(medrv_at_cpuc_set(ch, "0045", "1", "1234", out)), "AT+CPUC=\"0045\",\"1\",\"1234\"\r", "-", 3000, medrv_on_final},
    // SIM Toolkit
    {"stktr", B(medrv_at_stktr_set(ch, "810301250082028281830100", out)), "AT+STKTR=\"810301250082028281830100\"\r", "-", 3000, medrv_on_final},
    {"stkenv", B(medrv_at_stkenv_set(ch, "D30782020181900101", out)), "AT+STKENV=\"D30782020181900101\"\r", "-", 3000, medrv_on_final},
    {"stkcall", B(medrv_at_stkcall_set(ch, 1, out)), "AT+STKCALL=1\r", "-", 3000, medrv_on_final},
    {"stkss", B(medrv_at_stkss_set(ch, 0, out)), "AT+STKSS=0\r", "-", 3000, medrv_on_final},
    {"stkussd", B(medrv_at_stkussd_set(ch, 1, out)), "AT+STKUSSD=1\r", "-", 3000, medrv_on_final},
    {"stksms", B(medrv_at_stksms_set(ch, 1, out)), "AT+STKSMS=1\r", "-", 3000, medrv_on_final},
    {"stkdtmf", B(medrv_at_stkdtmf_set(ch, 1, out)), "AT+STKDTMF=1\r", "-", 3000, medrv_on_final},
    {"stkatcmd", B(medrv_at_stkatcmd_set(ch, 1, out)), "AT+STKATCMD=1\r", "-", 3000, medrv_on_final},
};
// clang-format on

TEST_F(Builders, HandTheChannelTheExactCommand) {
    for (const Row& r : kRows) {
        // Each row starts from an empty list, so the size check below counts the submissions of
        // this row alone.
        g_sent.clear();
        ATRESULT out;
        EXPECT_EQ(r.call(FakeChannel(), &out), 0) << r.what;
        // Must be an ASSERT: with an empty list the next line would read an element that does not
        // exist. A failure here ends the test, so later rows are not tried.
        ASSERT_EQ(g_sent.size(), 1u) << r.what;
        const Captured& c = g_sent[0];
        EXPECT_EQ(c.text, r.text) << r.what;
        EXPECT_EQ(c.prefix, r.prefix) << r.what;
        EXPECT_EQ(c.ms, r.ms) << r.what;
        EXPECT_EQ(c.handler, r.handler) << r.what;
        // The table holds plain commands, so none of them may hand over a PDU. The two commands
        // that do have their own test below.
        EXPECT_EQ(c.pdu, "") << r.what;
    }
}

TEST_F(Builders, SmsSendAndWriteGoThroughThePromptExchange) {
    ATRESULT out;
    // The hex text is 24 octets, and the length passed is 23 because AT+CMGS does not count the
    // leading service centre part, here the single octet 00. The caller supplies the length, and
    // the expected command repeats it.
    ASSERT_EQ(medrv_at_cmgs_set(FakeChannel(), "0011000B916407281553F80000AA0AE8329BFD4697D9EC37",
                                23, &out),
              0);
    // Four octets less the service centre octet give 3. The 2 is the message status, which is sent
    // after the length.
    ASSERT_EQ(medrv_at_cmgw_set(FakeChannel(), "00110000", 3, 2, &out), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].text, "AT+CMGS=23\r");
    // The modem answers this command with a "> " prompt and not with a named line. The PDU travels
    // in its own field, so the command text ends at the CR after the length.
    EXPECT_EQ(g_sent[0].prefix, "> ");
    // Two separate limits are expected: a short one of 3000 and a final one of 180000, the same
    // long value the table uses for slow operations such as CPWD.
    EXPECT_EQ(g_sent[0].ms, 3000);
    EXPECT_EQ(g_sent[0].finalMs, 180000);
    EXPECT_EQ(g_sent[0].pdu, "0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
    EXPECT_EQ(g_sent[0].handler, medrv_on_cmgs_set);
    EXPECT_EQ(g_sent[1].text, "AT+CMGW=3,2\r");
    EXPECT_EQ(g_sent[1].pdu, "00110000");
    EXPECT_EQ(g_sent[1].handler, medrv_on_cmgw_set);
}

TEST_F(Builders, RecordBuildersHandTheirRecordOver) {
    ATRESULT out;
    ATCSQRECORD csq{};
    ATCGACTLIST act{};
    act.nCount = 5;  // a list starts empty for each command
    // The same builder as in the table, with the optional third argument. The record must arrive
    // as the very pointer the caller passed, which is why addresses are compared below.
    medrv_at_csq(FakeChannel(), &out, &csq);
    medrv_at_cgact_read(FakeChannel(), &out, &act);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].record, &csq);
    EXPECT_EQ(g_sent[1].record, &act);
    // The hook does not touch the record, so the change from 5 to 0 can only come from the
    // builder. Without that reset, entries from an earlier read would still be counted when a
    // caller reuses the list.
    EXPECT_EQ(act.nCount, 0);
}

// The result code comes back unchanged, in the answer and in out, and nothing is retried.
TEST_F(Builders, AnswerTheChannelCodeUnchangedWithoutRetry) {
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // list mixes success, plain numeric codes and the two named ones, so that no kind of code gets
    // special treatment.
    for (int code : {0, 100, 10, 321, int(AT_RC_TIMEOUT), int(AT_RC_CANCELLED)}) {
        g_sent.clear();
        // Has to be set before the builder is called, since the hook reads it during the
        // submission.
        g_answer = code;
        ATRESULT out;
        EXPECT_EQ(medrv_at_cops_set(FakeChannel(), 1, 2, "46000", -1, &out), code);
        // The hook stored this value before the builder regained control, so the check shows that
        // the builder did not overwrite it on the way back.
        EXPECT_EQ(out.nResult, code);
        // One submission even for the time-out and the cancelled codes. Repeating a command is
        // left to the caller.
        EXPECT_EQ(g_sent.size(), 1u);
    }
}

// Nothing is sent when there is no channel, an argument is missing, the text would not fit the
// command buffer, or no command exists for the arguments.
TEST_F(Builders, RefuseWithoutSending) {
    ATRESULT out;
    const std::string longText(251, '1');  // 255 characters before the CR
    // No context number, so there is no first parameter to send. Compare kPdpCidOnly, where the
    // number alone is enough for a command.
    const ATPDPCONTEXT none = {-1, "", "", "", -1, -1};
    const ATQOSPROFILE noQos = {-1, -1, -1, -1, -1, -1};
    // Neither index nor format is given. With a format and no index a command does exist, as
    // kPlmnNoIndex shows.
    const ATPLMNENTRY noPlmn = {-1, -1, "", -1, 0, 0};
    // The builders run while this array is being initialised, in the order written, and their
    // return codes are kept for the loop below. The type is unnamed because nothing else uses it.
    struct {
        const char* what;
        int rc;
    } cases[] = {
        {"no channel", medrv_at(nullptr, &out)},
        {"no pin", medrv_at_cpin_set(FakeChannel(), nullptr, nullptr, &out)},
        {"no dial", medrv_at_d(FakeChannel(), nullptr, &out)},
        {"no sender text", medrv_send_ss_clck(FakeChannel(), nullptr, &out)},
        {"no pdu", medrv_at_cmgs_set(FakeChannel(), nullptr, 3, &out)},
        {"too long", medrv_at_d(FakeChannel(), longText.c_str(), &out)},
        {"erat 4", medrv_at_erat_set(FakeChannel(), 4, &out)},
        {"erat -1", medrv_at_erat_set(FakeChannel(), -1, &out)},
        {"cgdcont none", medrv_at_cgdcont_set(FakeChannel(), &none, &out)},
        {"cgqreq none", medrv_at_cgqreq_set(FakeChannel(), &noQos, &out)},
        {"cpol none", medrv_at_cpol_set(FakeChannel(), &noPlmn, &out)},
        {"cops act without oper", medrv_at_cops_set(FakeChannel(), 1, 2, nullptr, 2, &out)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, AT_RC_ERROR) << c.what;
    // The result structure is shared by the cases, so this shows what the last one left there. The
    // hook did not run and g_answer is 0, so the error was written by the builder itself.
    EXPECT_EQ(out.nResult, AT_RC_ERROR);
    EXPECT_TRUE(g_sent.empty());

    // 254 characters before the CR still fit.
    const std::string fits(254 - 4, '1');  // "ATD" + digits + ";"
    // 3 characters for "ATD", 250 digits and 1 for ";" make 254, and the CR brings the text to
    // 255. The refused text above is one digit longer, so the two cases pin the limit from both
    // sides.
    EXPECT_EQ(medrv_at_d(FakeChannel(), fits.c_str(), &out), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].text.size(), 255u);
}

// A record text without its terminator is read no further than its field.
TEST_F(Builders, RecordTextsAreBoundedByTheirFields) {
    ATSCADDRESS sca;
    // Every byte of the field is a digit, so there is no zero byte inside it to stop a plain
    // string read. The builder has to stop at the field size, which the expected 32 nines confirm.
    std::memset(sca.szAddress, '9', sizeof sca.szAddress);
    sca.nAddrType = 129;
    ATRESULT out;
    medrv_at_csca_set_typed(FakeChannel(), &sca, &out);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].text, "AT+CSCA=\"" + std::string(32, '9') + "\",129\r");
}

// Commands that carry a PIN, PUK or password reach the "[txd]" log only up to their '='.
TEST_F(Builders, SecretArgumentsStayOutOfTheLog) {
    // The hook takes the place of the channel, so the log line itself is not produced here. The
    // test collects the command texts and then asks CommModuleLoggedLength how much of each one
    // may be logged.
    ATRESULT out;
    medrv_at_cpin_set(FakeChannel(), "1234", "4321", &out);
    medrv_at_epin2_set(FakeChannel(), "5678", nullptr, &out);
    medrv_at_epin_set(FakeChannel(), "11112222", "1234", "SC", &out);
    medrv_at_clck_set(FakeChannel(), "SC", 1, "1234", -1, &out);
    medrv_at_cpwd_set(FakeChannel(), "P2", "1234", "4321", &out);
    medrv_at_cacm_set(FakeChannel(), "1234", &out);
    medrv_at_camm_set(FakeChannel(), 500, "1234", &out);
    medrv_at_cpuc_set(FakeChannel(), "0045", "1", "1234", &out);
    // This text is built by the caller and carries the password inside a service string. The check
    // covers it because the cut depends on the command text and not on which builder sent it.
    medrv_send_ss_clck(FakeChannel(), "AT+ECUSD=1,1,\"*33*1234*1#\"\r", &out);
    // Without this check a builder that refused its arguments would leave fewer entries, and the
    // loop would pass without having looked at that command.
    ASSERT_EQ(g_sent.size(), 9u);
    for (const Captured& c : g_sent) {
        const int logged = CommModuleLoggedLength(c.text.c_str(), c.text.size());
        // The length runs up to and including the first '='. For AT+CPIN= the sign is at index 7,
        // so 8 characters are logged; for AT+ECUSD= it is at index 8, so 9 are. The cast matches
        // the signed type of the logged length.
        EXPECT_EQ(logged, static_cast<int>(c.text.find('=') + 1)) << c.text;
    }
}

// Time-outs come from the timing table, so a scaled table shortens them all.
TEST_F(Builders, TimeOutsFollowTheTimingTable) {
    // Must be in force before the builders run, because the time-out is fixed when the command is
    // submitted.
    ScopedTimingScale scale(0.01);
    ATRESULT out;
    medrv_at_cops_set(FakeChannel(), 1, 2, "46000", -1, &out);
    medrv_at(FakeChannel(), &out);
    // Puts the scale back before the checks. The captured values are plain numbers by now, so this
    // does not alter them.
    SetTimingScale(1);
    ASSERT_EQ(g_sent.size(), 2u);
    // 300000 for a COPS command with an operator, times 0.01, is 3000. The plain AT below goes
    // from 3000 to 30 in the same way.
    EXPECT_EQ(g_sent[0].ms, 3000);
    EXPECT_EQ(g_sent[1].ms, 30);
}

}  // namespace
