// The agent over every answer form the simulated modem can give where the standards allow more
// than one: each form once from plug-in to home registration, then one request of each group.
// Every form must give the same answers as the standard one.
#include <map>
#include <sstream>

#include "../e2e/AgentFixture.h"
#include "Requests.h"
#include "TextConv.h"

namespace {

// Repeats one start-up and one set of eleven requests for each row of kForms, with at most one
// switch of the simulated modem changed, and holds the results against a single table. configure
// applies the row's switch, the test plugs the modem in and posts the requests, and the probe's
// handler turns each answer into text through Print and files it under its step. A new row needs
// no expected values of its own, but its switch may alter only how the modem words an answer, not
// what the answer says.
struct Form {
    const char* name;
    const char* switchName;  // empty: the standard forms
    const char* value;
};

const Form kForms[] = {
    {"standard", "", ""},
    {"no_echo_at_start", "echo", "0"},
    {"cops_without_act", "copsact", "0"},
    {"creg_without_act", "regact", "0"},
    {"space_after_comma", "spacecomma", "1"},
    {"no_space_after_colon", "spacecolon", "0"},
    {"lower_case_hex", "lowerhex", "1"},
    {"optional_quotes", "quote", "1"},
    {"bare_hex", "barehex", "1"},
    {"unsolicited_inside_answers", "interleave", "1"},
    {"each_line_framed", "separatelines", "1"},
    {"prefixed_identity", "prefixedid", "1"},
    {"epinc_without_blanks", "epincblanks", "0"},
    {"separate_sms_numbering", "combined", "0"},
    {"no_ucs2_0x81", "ucs2_0x81", "0"},
    {"ucs2_names_kept_wide", "pbucs2wide", "1"},
    {"names_shortened", "pbshorten", "1"},
    {"verbose_errors", "cmee", "2"},
    {"slow_answers", "delay", "15"},
    {"answers_in_pieces", "chunk", "3"},
    {"connect_with_rate", "connect", "CONNECT 7200000"},
};

// GoogleTest finds this function by argument lookup, so it has to stay in the namespace of Form.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Form& f, std::ostream* os) {
    *os << f.name;
}

std::string Text(const CString& s) {
    return CStringToStdString(s);
}

// Each answer as text, by step.
std::string Print(CHeapObject* h) {
    // A null pointer fails every cast and yields an empty text, and so does a type not listed
    // here. Such an answer then shows only its result code and a blank.
    std::ostringstream o;
    if (auto* t = dynamic_cast<RespText*>(h)) o << Text(t->m_Value);
    if (auto* d = dynamic_cast<RespDual*>(h)) o << d->m_Value.wFirst << "," << d->m_Value.wSecond;
    if (auto* i = dynamic_cast<RespInt*>(h)) o << i->m_Value;
    // A blank follows every number, including the last, which is why the expected texts of lists
    // end in one.
    if (auto* l = dynamic_cast<RespInts*>(h))
        for (int x : l->m_Value) o << x << " ";
    if (auto* op = dynamic_cast<RespOper*>(h)) o << op->m_Value.nMode << "," << Text(op->m_Value.strOper);
    if (auto* ops = dynamic_cast<RespOpers*>(h))
        for (const auto& e : ops->m_Value) o << e.nStat << ":" << Text(e.strNumeric) << " ";
    if (auto* c = dynamic_cast<RespCalls*>(h)) o << c->m_Value.size() << " calls";
    return o.str();
}

class AnswerForms : public AgentE2E, public ::testing::WithParamInterface<Form> {
protected:
    void configure(modemsim::Simulator& sim) override {
        const Form& f = GetParam();
        // The standard row has an empty switch name and leaves the modem as it is.
        if (!*f.switchName) return;
        bool ok = false;
        // The result is carried out of the callback and checked afterwards. A misspelt switch
        // would otherwise leave the standard form in place and the row would pass without testing
        // anything.
        sim.modify([&](modemsim::ModemState& s) { ok = modemsim::setSwitch(s.sw, f.switchName, f.value); });
        ASSERT_TRUE(ok) << f.switchName;
    }
};

TEST_P(AnswerForms, ReachHomeAndAnswerOneRequestOfEachGroup) {
    Plug();
    ASSERT_TRUE(WaitState(SYS_NETHOME)) << Join(probe.States());

    AgentProbe owner;
    std::map<unsigned, std::string> answers;
    owner.inspect = [&](UINT, WPARAM w, LPARAM l) {
        // The object is turned into text during the message and only the text is kept. A PIN query
        // with result 0, state 8 and 3 tries becomes "0 8,3".
        answers[RSP_STEP(w)] = std::to_string(RSP_RESULT(w)) + " " + Print(reinterpret_cast<CHeapObject*>(l));
    };
    const HWND me = owner.hwnd();
    const UINT m = WM_RSP_CALLBACK;
    struct Post {
        // Used only to name a failed post. The key of an answer is the step passed inside the
        // lambda, so the two numbers in a row must agree.
        unsigned step;
        std::function<int()> post;
    };
    const std::vector<Post> posts = {
        {1, [&] { return agent().PostGetIMEI(me, m, 1, 0); }},
        {2, [&] { return agent().PostGetVersion(me, m, 2, 0); }},
        {3, [&] { return agent().PostGetIMSI(me, m, 3, 0); }},
        {4, [&] { return agent().PostQueryPin(me, m, 4, SYS_PINREQ, 0); }},
        {5, [&] { return agent().PostGetOperator(me, m, 5, 0, 0); }},
        {6, [&] { return agent().PostListOperator(me, m, 6, 0); }},
        {7, [&] { return agent().PostQueryRatPs(me, m, 7, 0); }},
        {8, [&] { return agent().PostCountSms(me, m, 8, L"SM", 0); }},
        {9, [&] { return agent().PostCountPbk(me, m, 9, L"SM", 0); }},
        {10, [&] { return agent().PostQueryCall(me, m, 10, 0); }},
        {11, [&] { return agent().PostGetClir(me, m, 11, 0); }},
    };
    // All requests are queued before any answer is awaited. The map then reaches full size once
    // every distinct step has been answered.
    for (const Post& p : posts) ASSERT_EQ(p.post(), 0) << p.step;
    ASSERT_TRUE(Pump([&] { return answers.size() == posts.size(); }));

    const modemsim::ModemState s = sim().state();
    // The identities come from the simulator's state, so they follow its profile, while the rest
    // is fixed text. Step 11 packs two numbers into one: 4 << 16 | 0 is 262144.
    const std::map<unsigned, std::string> expected = {
        {1, "0 " + s.imei},
        {2, "0 QSIM_V1.0_MAIN_BUILD01"},
        {3, "0 " + s.sim.imsi},
        {4, "0 8,3"},
        {5, "0 0,Simnet"},
        {6, "0 2:00101 1:00102 3:00103 "},
        {7, "0 2 3 2 0 "},
        {8, "0 1 25 0 "},
        {9, "0 250 40 14 0 "},
        {10, "0 0 calls"},
        {11, "0 262144"},
    };
    EXPECT_EQ(answers, expected);
}

// The row names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryForm, AnswerForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
