// The delegate's messages: the network-type poll started by the first message, its answers and
// the one setting, the units it follows, the power-off answer, and every reference released.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AgentDefs.h"
#include "DelegateMessages.h"
#include "Requests.h"
#include "Response.h"
#include "TextConv.h"
#include "UrcValue.h"

namespace {

// Feeds messages to DelegateMessages and checks which host calls come out, and in what order. The
// recorder turns each call into a short piece of text in one log, and a test compares that log
// after one or more messages. Payloads travel as heap objects cast to LPARAM; the tests never
// delete them, so the fixture's count of live objects shows whether the message path released
// them. The setting's answer can be changed between messages to play a refusal.
class Recorder : public DelegateMessageHost {
public:
    int setAnswer = 0;
    std::ostringstream log;
    void StartNetworkTypeTimer() override { log << "timer; "; }
    int QueryNetworkType(unsigned step) override {
        log << "query" << step << "; ";
        return 0;
    }
    int SetNetworkType(int type) override {
        log << "set" << type << "; ";
        return setAnswer;
    }
    void ShowSignal(int level) override { log << "signal" << level << "; "; }
    void ShowConnected(bool c) override { log << (c ? "connected; " : "disconnected; "); }
    void ShowNetworkType(int index) override { log << "type" << index << "; "; }
    void StkCommand(const CString& hex) override { log << "stk " << CStringToUtf8(hex) << "; "; }
    void ShowCellBroadcast(const std::string& text) override { log << "cb '" << text << "'; "; }
    void PowerOffAnswer(long n) override { log << "poweroff" << n << "; "; }
    // Empties the log as it returns it, so each comparison covers only the calls made since the
    // last one.
    std::string Take() {
        std::string s = log.str();
        log.str("");
        return s;
    }
};

// The cast to CHeapObject* comes before the cast to an integer because the base may lie at another
// address than the whole object, and only the typed cast adjusts for that. The object belongs to
// the receiver from here on.
LPARAM Ints(std::vector<int> values) {
    auto* r = new RespInts;
    r->m_Value = std::move(values);
    return reinterpret_cast<LPARAM>(static_cast<CHeapObject*>(r));
}

// T decides the concrete CUrcType, so passing another type than a unit expects makes a payload of
// the wrong kind, which still has to be released.
template <class T>
LPARAM Urc(const T& value) {
    auto* v = new CUrcType<T>(value);
    return reinterpret_cast<LPARAM>(static_cast<CHeapObject*>(v));
}

class DelegateMessagesTest : public ::testing::Test {
protected:
    // Taken before the test body makes any payload. The comparison in TearDown runs while messages
    // still exists, so an object it kept would be counted as well.
    long before = CHeapObject::LiveCount();
    Recorder host;
    // Declared after host because it is built from it; members are destroyed in reverse order, so
    // host outlives it.
    DelegateMessages messages{host};
    void TearDown() override { EXPECT_EQ(CHeapObject::LiveCount(), before); }
};

TEST_F(DelegateMessagesTest, FirstMessageStartsOnePoll) {
    // Even a message number with no meaning here starts the timer; the ring that follows must not
    // start a second one.
    messages.OnMessage(9999, 0, 0);
    messages.OnMessage(WM_URC_MSG, URC_UNIT_RING, 0);
    EXPECT_EQ(host.Take(), "timer; ");
    messages.OnNetworkTypeTimer();
    EXPECT_EQ(host.Take(), "query35; ");
}

// The poll's answers show the type and try the setting until it could be queued; the answer
// to a signal report's query only shows; failures and other steps change nothing.
TEST_F(DelegateMessagesTest, NetworkTypeAnswersAndTheOneSetting) {
    // The first argument is the answer's code, the second the step. Step 33 shows the type without
    // trying the setting; step 35 does both.
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 33), Ints({2}));
    EXPECT_EQ(host.Take(), "timer; type2; ");
    // A refused setting leaves NetworkTypeSet false, so the next answer to step 35 tries again.
    // Once 0 has come back, the later answer of -1 shows type0 with no further set1.
    host.setAnswer = ERR_SYS_STATE;
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 35), Ints({4}));
    EXPECT_EQ(host.Take(), "type4; set1; ");
    EXPECT_FALSE(messages.NetworkTypeSet());
    host.setAnswer = 0;
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 35), Ints({9}));
    EXPECT_EQ(host.Take(), "type7; set1; ");  // beyond the table: none
    EXPECT_TRUE(messages.NetworkTypeSet());
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 35), Ints({-1}));
    EXPECT_EQ(host.Take(), "type0; ");
    // None of these five may reach the host, yet the four that carry an object must still release
    // it, or TearDown fails.
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(AT_RC_TIMEOUT, 35), Ints({2}));
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 34), Ints({}));
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 33), Ints({}));  // an empty list
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 33), Urc(5));    // not an answer
    messages.OnMessage(WM_RSP_CALLBACK, MAKE_RSP_WPARAM(0, 33), 0);
    EXPECT_EQ(host.Take(), "");
}

TEST_F(DelegateMessagesTest, Units) {
    // Level 4 shows as 4 and 31 as 5, and each report asks for the network type with step 33.
    messages.OnMessage(WM_URC_MSG, URC_UNIT_SIGNAL, Urc(4));
    messages.OnMessage(WM_URC_MSG, URC_UNIT_SIGNAL, Urc(31));
    messages.OnMessage(WM_URC_MSG, URC_UNIT_SYSSTATE, Urc(DualWord(SYS_CMUX, 0)));
    messages.OnMessage(WM_URC_MSG, URC_UNIT_SYSSTATE, Urc(DualWord(SYS_ATREADY, 0)));
    messages.OnMessage(WM_URC_MSG, URC_UNIT_STKPCI, Urc(CMsgInd(0, CString(L"D0078103012500"))));
    // After the six octets of page fields, C8 is 'H' (0x48) with the lowest bit of 'e' (0x65) on
    // top; the five octets unpack to "Hello".
    messages.OnMessage(WM_URC_MSG, URC_UNIT_CBM, Urc(CCbMsgInd(88, "401111120F11C8329BFD06")));
    // A new short message reaches no host call, so the expected log has nothing for it.
    messages.OnMessage(WM_URC_MSG, URC_UNIT_NEWSMS, Urc(CMsgInd(3, CString(L"SM"))));
    messages.OnMessage(WM_URC_MSG, URC_UNIT_SIGNAL, Urc(DualWord(1, 2)));  // not its value
    EXPECT_EQ(host.Take(),
              "timer; signal4; query33; signal5; query33; disconnected; connected; "
              "stk D0078103012500; cb 'Hello'; ");
}

TEST_F(DelegateMessagesTest, PowerOffAnswerCarriesItsSleep) {
    auto* r = new CResponse;
    r->m_lExtValue = 3;
    messages.OnMessage(WM_POWEROFF_RSP, MAKE_RSP_WPARAM(0, 60),
                       reinterpret_cast<LPARAM>(static_cast<CHeapObject*>(r)));
    // With no object there is no value to carry, and the host still gets an answer, with 0.
    messages.OnMessage(WM_POWEROFF_RSP, MAKE_RSP_WPARAM(AT_RC_CANCELLED, 60), 0);
    EXPECT_EQ(host.Take(), "timer; poweroff3; poweroff0; ");
}

}  // namespace
