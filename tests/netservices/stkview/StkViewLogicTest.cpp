// The SIM Toolkit view's logic on the simulated modem through the real agent: the simulated
// card runs a script and checks every terminal response and envelope it is sent.
#include <deque>

#include "../../agent/e2e/AgentFixture.h"
#include "StkEncoder.h"
#include "StkViewLogic.h"
#include "TextConv.h"

namespace {

using modemsim::StkStep;

// The widgets, answering the dialogs from a script.
class ScriptedHost : public StkViewHost {
public:
    void SetTitle(const CString& text) override { title = CStringToUtf8(text); }
    void SetRows(const std::vector<Row>& r) override { rows = r; }
    void SetDisplay(const CString& text) override { display = CStringToUtf8(text); }
    void SetInputLabel(const CString& text) override { inputLabel = CStringToUtf8(text); }
    void EnableSelect(bool on) override { select = on; }
    void EnableBack(bool on) override { back = on; }
    void EnableList(bool on) override { list = on; }
    // The default answer accepts the text, so the card gets result 00 for a DISPLAY TEXT; the user
    // declining would be a different answer.
    bool Confirm(const CString& text) override {
        confirmed.push_back(CStringToUtf8(text));
        return confirmAnswer;
    }
    void Inform(const char* key) override { informed.push_back(key); }
    // Plays the input dialog from the queue: 1 ends it with the entered text, 2 as cancelled. With
    // the queue empty it returns 2 and leaves *text untouched, so an input no test planned for
    // comes out as a cancel instead of blocking.
    int RunInput(const CString& prompt, CString* text) override {
        prompts.push_back(CStringToUtf8(prompt));
        if (inputs.empty()) return 2;
        // A copy, not a reference: pop_front destroys the queued pair, and the text is read after
        // that.
        auto [ended, entered] = inputs.front();
        inputs.pop_front();
        *text = Utf8ToCString(reinterpret_cast<const unsigned char*>(entered.c_str()));
        return ended;
    }
    // Only notes the length and starts no timer, so nothing comes back by itself; a test calls
    // OnPause when the time is meant to be over.
    void StartPause(int ms) override { pauses.push_back(ms); }

    std::string title, display, inputLabel;
    std::vector<Row> rows;
    bool select = false, back = false, list = false;
    bool confirmAnswer = true;
    std::deque<std::pair<int, std::string>> inputs;
    std::vector<std::string> confirmed, informed, prompts;
    std::vector<int> pauses;
};

// Joins the view's logic to the agent and the simulated modem, with the scripted host in place of
// widgets. A test queues the user's answers, hands the card its script with Run, acts through the
// logic, and waits on the script position before it checks what the card recorded.
class StkViewE2E : public AgentE2E {
protected:
    void SetUp() override {
        AgentE2E::SetUp();
        Plug();
        ASSERT_TRUE(WaitState(SYS_NETHOME));
        logic = std::make_unique<StkViewLogic>(&agent(), &host);
        logic->Attach();
    }
    void TearDown() override {
        // The logic was given a bare pointer to the agent, so it goes before the base class takes
        // its part down.
        logic.reset();
        AgentE2E::TearDown();
    }

    // The steps are captured by value, so the lambda owns its copy and does not depend on the
    // parameter.
    void Run(std::vector<StkStep> steps) {
        sim().call([steps](modemsim::ModemCore& c) { c.setStkScript(steps); });
    }
    size_t ScriptPos() { return sim().state().stk.pos; }
    // Compares with >= because the card may move on by several steps between two looks at the
    // position.
    bool WaitScriptAt(size_t pos) {
        return Pump([&] { return ScriptPos() >= pos; });
    }
    modemsim::StkState Card() { return sim().state().stk; }

    static StkStep Proactive(const std::string& hex) { return {StkStep::Proactive, hex, 0, -1}; }
    static StkStep Response(int result) { return {StkStep::ExpectResponse, "", 0, result}; }
    static StkStep Menu(int item) { return {StkStep::ExpectMenuSelection, "", 0, item}; }
    static StkStep End() { return {StkStep::EndSession, "", 2, -1}; }

    // Declared before the logic, which points to it: members are destroyed in reverse order, so
    // the host outlives the logic.
    ScriptedHost host;
    std::unique_ptr<StkViewLogic> logic;
};

TEST_F(StkViewE2E, MenuSelectionInputAndText) {
    // Queued before the script starts, since the dialog is run while the test is pumping and can't
    // be answered afterwards.
    host.inputs.push_back({1, "123"});
    Run({Proactive(modemsim::stkSetUpMenu("Simnet", {"Balance", "News"})), Response(0), Menu(1),
         Proactive(modemsim::stkGetInput("Amount", 1, 5)), Response(0),
         Proactive(modemsim::stkDisplayText("Done")), Response(0), End()});

    // The menu is answered and shown.
    ASSERT_TRUE(Pump([&] { return host.rows.size() == 2; }));
    ASSERT_TRUE(WaitScriptAt(2));
    EXPECT_EQ(host.title, "Simnet");
    EXPECT_EQ(CStringToUtf8(host.rows[1].text), "News");
    EXPECT_EQ(host.rows[0].id, 1);

    // Takes a row index, not an item id: row 0 carries id 1, which is the item the script expects
    // and the last byte of the envelope below.
    logic->actionSelect(0);
    EXPECT_TRUE(host.back);
    ASSERT_TRUE(WaitScriptAt(8));
    EXPECT_EQ(host.prompts, std::vector<std::string>{"Amount (1~5)"});
    EXPECT_EQ(host.confirmed, std::vector<std::string>{"Done"});

    const modemsim::StkState card = Card();
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    ASSERT_EQ(card.responses.size(), 3u);
    EXPECT_EQ(card.responses[0], "810301250082028281830100");
    // The text object 8D holds 04 bytes: the coding 04 (8-bit), then 31 32 33 for "123".
    EXPECT_EQ(card.responses[1], "8103012300820282818301008D0404313233");
    EXPECT_EQ(card.responses[2], "810301218082028281830100");
    EXPECT_EQ(card.envelopes, std::vector<std::string>{"D30782020181900101"});
    // Back on the menu after the text; the list holds the menu alone.
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    EXPECT_EQ(host.title, "Simnet");
    EXPECT_FALSE(host.back);
}

TEST_F(StkViewE2E, CancelledInputGoesBackToTheMenuAfterThePause) {
    host.inputs.push_back({2, ""});
    Run({Proactive(modemsim::stkSetUpMenu("Simnet", {"Balance"})), Response(0), Menu(1),
         Proactive(modemsim::stkGetInput("Amount", 1, 5)), Response(STK_GR_BACKWARD_MOVE), End()});
    ASSERT_TRUE(Pump([&] { return host.rows.size() == 1; }));
    logic->actionSelect(0);
    ASSERT_TRUE(WaitScriptAt(6));
    EXPECT_TRUE(Card().mismatches.empty());

    // The menu returns only when the pause has passed; the owner times it, not a sleep.
    EXPECT_EQ(host.pauses, std::vector<int>{kStkPauseMs});
    // The title already read "Simnet" before the pause, so both are cleared to prove that OnPause
    // fills them again.
    host.title.clear();
    host.rows.clear();
    logic->OnPause();
    EXPECT_EQ(host.title, "Simnet");
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_FALSE(host.back);
    EXPECT_FALSE(host.select);
}

// With limits 3 to 5, "1" is too short: the user is informed and asked again. "1234567" is too
// long and is cut to "12345" without a further prompt, which makes two prompts but one response.
TEST_F(StkViewE2E, InputOutsideTheCardsLengthsIsAskedAgainOrCut) {
    host.inputs = {{1, "1"}, {1, "1234567"}};
    Run({Proactive(modemsim::stkGetInput("PIN", 3, 5)), Response(0), End()});
    ASSERT_TRUE(WaitScriptAt(3));
    EXPECT_EQ(host.informed, std::vector<std::string>{"IDS_STK_INPUT"});
    EXPECT_EQ(host.prompts.size(), 2u);
    const modemsim::StkState card = Card();
    EXPECT_TRUE(card.mismatches.empty());
    ASSERT_EQ(card.responses.size(), 1u);
    EXPECT_EQ(card.responses[0], "8103012300820282818301008D06043132333435");
}

TEST_F(StkViewE2E, SelectItemAndCommandsNotCarriedOut) {
    // PROVIDE LOCAL INFORMATION has no decoder; a SET UP MENU without items lacks a value. Each
    // is answered with its own details, which the card checks against what it sent.
    const std::string local = "D009810301260082028182";
    const std::string noItems = modemsim::stkSetUpMenu("Empty", {});
    Run({Proactive(local), Response(STK_GR_TYPE_NOT_UNDERSTOOD), Proactive(noItems),
         Response(STK_GR_VALUES_MISSING),
         Proactive(modemsim::stkSelectItem("Pick", {"One", "Two", "Three"})), Response(0), End()});
    ASSERT_TRUE(Pump([&] { return host.rows.size() == 3; }));
    ASSERT_TRUE(WaitScriptAt(5));
    // The two refused commands left nothing in the list; the one entry is the SELECT ITEM.
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    // The choice from a SELECT ITEM travels in the terminal response, not in an envelope: row 2 is
    // item 3, hence the closing 900103.
    logic->actionSelect(2);
    ASSERT_TRUE(WaitScriptAt(7));
    const modemsim::StkState card = Card();
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    ASSERT_EQ(card.responses.size(), 3u);
    EXPECT_EQ(card.responses[2], "810301240082028281830100900103");
    // The SELECT ITEM stays until the session returns to a menu.
    EXPECT_EQ(g_stkCmdList.Size(), 1);
}

TEST_F(StkViewE2E, ANewMenuReplacesTheOldAndANullItemRemovesIt) {
    // The last command's only item object is 8F00, of length zero. Unlike the menu without items,
    // it is answered with success and empties both the rows and the list.
    Run({Proactive(modemsim::stkSetUpMenu("First", {"A"})), Response(0),
         Proactive(modemsim::stkSetUpMenu("Second", {"B", "C"})), Response(0),
         Proactive("D00F810301250082028182850258588F00"), Response(0), End()});
    ASSERT_TRUE(Pump([&] { return host.rows.size() == 2; }));
    EXPECT_EQ(host.title, "Second");
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    ASSERT_TRUE(WaitScriptAt(7));
    EXPECT_TRUE(Card().mismatches.empty());
    EXPECT_TRUE(host.rows.empty());
    EXPECT_EQ(g_stkCmdList.Size(), 0);
}

TEST_F(StkViewE2E, TheThirdShortMessageOnASelectionReturnsToTheMenu) {
    // The counter is a global that outlives a test; a leftover value could make an earlier message
    // count as the third.
    g_stkSmsCount = 0;
    const std::string sms = "D00F810301130082028183850453656E64";  // alpha "Send"
    Run({Proactive(modemsim::stkSetUpMenu("Simnet", {"Balance"})), Response(0), Menu(1),
         Proactive(modemsim::stkSelectItem("Pick", {"One"})), Response(0), Proactive(sms),
         Proactive(sms), Proactive(sms), End()});
    ASSERT_TRUE(Pump([&] { return host.rows.size() == 1; }));
    logic->actionSelect(0);
    // Both selections use row 0, so wait for the new title: the first picks from the menu, the
    // second answers the SELECT ITEM.
    ASSERT_TRUE(Pump([&] { return host.title == "Pick"; }));
    logic->actionSelect(0);
    // Each message is confirmed to the modem, which sends it.
    ASSERT_TRUE(Pump([&] { return CountCommands("AT+STKSMS=0") == 3; }));
    EXPECT_EQ(host.title, "Simnet");
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    EXPECT_TRUE(host.list);
    const modemsim::StkState card = Card();
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    // The menu and the SELECT ITEM account for both; the three messages add no terminal response
    // from the view.
    EXPECT_EQ(card.responses.size(), 2u);
}

// The euro sign sits in the default alphabet's extension table and still counts as fitting. The
// alphabet has é but not ê, so an accent alone does not decide it.
TEST(StkViewText, EnteredTextTakesUcs2OnlyWhenTheAlphabetLacksACharacter) {
    struct Case {
        const char* utf8;
        bool ucs2;
    } cases[] = {{"123", false}, {"@$_", false},         {"Ä", false}, {"`", true},
                 {"€", false},   {"\xE4\xBD\xA0", true}, {"é", false}, {"ê", true}};
    for (const Case& c : cases)
        EXPECT_EQ(StkViewLogic::StkNeedsUcs2(
                      Utf8ToCString(reinterpret_cast<const unsigned char*>(c.utf8))),
                  c.ucs2)
            << c.utf8;
}

}  // namespace
