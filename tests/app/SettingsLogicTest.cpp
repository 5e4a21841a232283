// The settings controller's logic over the test kit's agent: what each system state asks for,
// the operator look-up, and the automatic dial-up that connects once and never toggles.
#include <gtest/gtest.h>

#include <sstream>

#include "FakeComAgent.h"
#include "MainLoop.h"
#include "Requests.h"
#include "RunPosted.h"
#include "SettingsLogic.h"
#include "TextConv.h"

namespace {

using Lines = std::vector<std::string>;

// Runs a SettingsLogic between a scripted agent and a recording host. State() sets the agent's
// system state and then runs the posted work, so the requests and host calls that follow from it
// have been made when it returns. The tests answer pending requests by hand, run the loop again
// and compare the agent's log of requests with the host's list of calls. The host also feeds the
// logic: its operator look-up and its connection status decide what is named, added and dialled.
class Host : public SettingsHost {
public:
    Lines got;
    bool autoDial = true;
    int status = 0;
    void setStatusInd(int state) override { Add("state", std::to_string(state)); }
    void setStatusText(const CString& t) override { Add("text", CStringToStdString(t)); }
    bool showPwdDialog(int job) override {
        Add("dialog", std::to_string(job));
        return true;
    }
    // Two spellings, the code 26201 and the name "Example Net", lead to the same entry "Example";
    // 26202 gives "Second". For anything else the answer is false and p is left untouched.
    bool findOperInfor(const CString& oper, ENTRYINFO* p) override {
        const std::string o = CStringToStdString(oper);
        if (o != "26201" && o != "Example Net" && o != "26202") return false;
        p->servname = o == "26202" ? "Second" : "Example";
        p->apn = "internet";
        return true;
    }
    int addOpList(const ENTRYINFO& e) override {
        Add("add", e.servname);
        return 0;
    }
    bool autoDialAfterStartup() override { return autoDial; }
    int connectionStatus() override { return status; }
    void connectDialup() override {
        got.push_back("connect");
        // Moves the link out of 0, so that a later connectionStatus() within the same operator
        // answer no longer reports it as down. Tests put status back to 0 to stand for a dropped
        // link.
        status = 1;
    }

private:
    void Add(const char* what, const std::string& v) {
        std::ostringstream o;
        o << what << " " << v;
        got.push_back(o.str());
    }
};

class SettingsLogicTest : public ::testing::Test {
protected:
    CMainLoop loop;
    FakeComAgent agent;
    Host host;
    // Declared last, so it is destroyed first, while the agent and host it was given pointers to
    // still exist.
    std::unique_ptr<SettingsLogic> logic;

    void SetUp() override { logic = std::make_unique<SettingsLogic>(&agent, &host); }
    void TearDown() override {
        agent.CancelAll();
        // The loop runs after the cancelling, so that whatever the cancelled requests post is
        // handled before the members go.
        Run();
    }
    void Run() { RunPosted(loop); }
    void State(int s) {
        agent.SetState(s);
        Run();
    }
    // Exact matches only: the agent's log holds one class name for each request, and each
    // comparison adds 0 or 1.
    int Count(const std::string& cls) const {
        int n = 0;
        for (const std::string& c : agent.Log()) n += c == cls;
        return n;
    }
    // Answers the pending operator list with these (status, numeric code) entries.
    void Operators(std::vector<std::pair<int, const wchar_t*>> entries) {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(agent.AnswerFirst<CReqListOperator>(0, [&](CResponse* p) {
            auto& list = dynamic_cast<RespOpers*>(p)->m_Value;
            for (auto& [stat, code] : entries) {
                OPERINFOEX e;
                e.nStat = static_cast<int16_t>(stat);
                e.strNumeric = code;
                list.push_back(e);
            }
        }));
        Run();
    }
};

TEST_F(SettingsLogicTest, SimStatesOpenTheDialogAndAskForTheLockOnce) {
    State(SYS_PINREQ);
    EXPECT_EQ(host.got, (Lines{"state 8", "dialog 2"}));  // the state text first
    for (int s : {SYS_PINREADY, SYS_NONETWORK, SYS_NETSEARCH}) State(s);
    EXPECT_EQ(Count("CReqGetSimLock"), 1);
    // Losing the SIM arms the lock query again. The three states above asked once between them;
    // this loss and the next SYS_PINREADY bring the count from 1 to 2.
    State(SYS_NOSIM);
    State(SYS_PINREADY);
    EXPECT_EQ(Count("CReqGetSimLock"), 2);
    ASSERT_TRUE(agent.AnswerFirst<CReqGetSimLock>(
        0, [](CResponse* p) { dynamic_cast<RespChar*>(p)->m_Value = 1; }));
    Run();
    EXPECT_TRUE(logic->m_bSimLock);
    State(SYS_PUKREQ);
    EXPECT_EQ(host.got.back(), "dialog 5");
}

TEST_F(SettingsLogicTest, RegistrationAsksForOperatorListAndRadioInOrder) {
    State(SYS_PINREADY);
    State(SYS_NETHOME);
    const auto& log = agent.Log();
    // Keeps end() - 3 below inside the log: three requests for the registration and at least one
    // from before it.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"CReqGetOperator", "CReqListOperator", "CReqQueryRatPs"}));
    ASSERT_TRUE(agent.AnswerFirst<CReqGetOperator>(
        0, [](CResponse* p) { dynamic_cast<RespOper*>(p)->m_Value.strOper = L"Example Net"; }));
    ASSERT_TRUE(agent.AnswerFirst<CReqQueryRatPs>(0, [](CResponse* p) {
        dynamic_cast<RespInts*>(p)->m_Value = {0, 0, 2, 2};
    }));
    Run();
    // The reported "Example Net" has gone through findOperInfor, so the stored name is the entry's
    // servname and not the network's own text.
    EXPECT_EQ(logic->m_strOperName, CString(L"Example"));
    EXPECT_EQ(SettingsLogic::NetworkType(logic->m_nRatMode, logic->m_nPreferRat), 3);
}

TEST_F(SettingsLogicTest, AutoDialConnectsOncePerRegistrationAndNeverToggles) {
    State(SYS_PINREADY);
    State(SYS_NETHOME);
    // Status 1 marks an entry that is passed over, so 26203 leaves no trace. The first status 2
    // entry finds the link at 0 and dials; that sets it to 1, and the second is only shown and
    // added.
    Operators({{1, L"26203"}, {2, L"26201"}, {2, L"26202"}});  // both current ones, in order
    EXPECT_EQ(Lines(host.got.end() - 5, host.got.end()),
              (Lines{"text Example", "add Example", "connect", "text Second", "add Second"}));
    // A second answer of this registration, after a change to roaming, dials nothing even with
    // the link down.
    host.status = 0;
    State(SYS_NETROAMING);
    Operators({{2, L"26201"}});
    int connects = 0;
    for (const std::string& g : host.got) connects += g == "connect";
    EXPECT_EQ(connects, 1);
    // A recovery with the link still up leaves it alone; a new registration with the link down
    // dials again.
    State(SYS_DISC);
    State(SYS_PINREADY);
    State(SYS_NETHOME);
    host.status = 2;
    // Status 2 is not 0, so this answer dials nothing and the count stays at 1. After the loss of
    // the network and a new registration, the answer with status 0 brings it to 2.
    Operators({{2, L"26201"}});
    State(SYS_NONETWORK);
    State(SYS_NETHOME);
    host.status = 0;
    Operators({{2, L"26201"}});
    connects = 0;
    for (const std::string& g : host.got) connects += g == "connect";
    EXPECT_EQ(connects, 2);
}

TEST(SettingsRules, RegisterOnlyRowsWithAnOperatorCode) {
    const QString unknown = "Unknown operator";
    struct Row {
        OperatorRow row;
        bool ok;
    } rows[] = {
        {{"Example", "UMTS/HSPA", "26201", "2"}, true},
        {{"Example", "UMTS/HSPA", "310260", "2"}, true},
        {{"Example", "UMTS/HSPA", "", ""}, false},  // a row made from a stored profile
        {{"Example", "UMTS/HSPA", "2620A", "2"}, false},
        {{"UNKNOWN OPERATOR", "GPRS/EDGE", "26201", "0"}, false},
    };
    // Codes of five and six digits pass; an empty code and one with a letter do not. The last row
    // has the placeholder name in capitals and is refused, though its code 26201 passes in the
    // first row.
    for (const Row& r : rows)
        EXPECT_EQ(SettingsLogic::CanRegister(r.row, unknown), r.ok) << r.row.operID.toStdString();
    EXPECT_EQ(SettingsLogic::ParseAct(2), "UMTS/HSPA");
    EXPECT_EQ(SettingsLogic::ParseAct(8), "");
    EXPECT_EQ(SettingsLogic::NetworkType(1, 0), 1);
    EXPECT_EQ(SettingsLogic::NetworkType(2, 0), 2);
    EXPECT_EQ(SettingsLogic::NetworkType(3, 0), -1);
}

}  // namespace
