// The SIM Toolkit and USSD views on the simulated modem: the real agent on the Qt bridge, the
// views in-process, the user's actions as clicks and the dialogs answered from a script. The
// simulated card checks every terminal response and envelope it is sent.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "../ui/NetServicesUiKit.h"
#include "ModemSim.h"
#include "SimStk.h"
#include "StkEncoder.h"
#include "StkViewController.h"
#include "Timing.h"
#include "UssdViewController.h"

namespace {

using modemsim::StkStep;

// The parts are built from the bottom up: event loop, modem, dialog script, agent, delegate. A
// test then adds the view it needs. Nothing moves unless the loop runs, so each test alternates a
// user action with a Wait() for its effect.
class ViewsOnSimModem : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale is global to the process, so TearDown() puts it back to 1 for the tests that
        // follow.
        SetTimingScale(0.1);
        bridge = std::make_unique<CQtBridge>();
        sim = std::make_unique<modemsim::Simulator>("ready");
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        env = std::make_unique<TestEnvironment>();
        // A box or dialog that no test has queued is a failure here, not something to be silently
        // answered.
        env->onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        agent = std::make_unique<CComAgent>();
        // The first Start names no port; the second gives the simulator's AT port. The delegate is
        // built between them, so it is already in place when the modem's first state changes
        // arrive.
        agent->Start(CString());
        app = std::make_unique<FakeDelegate>(*env, agent.get());
        agent->Start(CString(sim->atPath().c_str()));
        ASSERT_TRUE(Wait([&] { return agent->GetSysState() == SYS_NETHOME; }));
    }
    void TearDown() override {
        // The views go first because they were built on the delegate. The checks for null matter
        // because TearDown() also runs when an assertion has ended SetUp() early.
        stk.reset();
        ussd.reset();
        if (agent) agent->Stop();
        // A single turn with no waiting time lets events already queued be delivered while the
        // agent and the delegate still exist.
        Wait([] { return false; }, std::chrono::milliseconds(0));
        agent.reset();
        app.reset();
        if (sim) sim->stop();
        env.reset();
        bridge.reset();
        SetTimingScale(1);
    }
    bool Wait(const std::function<bool()>& done,
              std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        // The bound is only a limit: the call returns once the condition holds, and a false result
        // means the time ran out.
        return bridge->RunUntil(done, bound);
    }
    // Returns a copy, so a test can check one fixed state while the modem goes on.
    modemsim::StkState Card() { return sim->state().stk; }
    size_t CountCommands(const std::string& text) {
        size_t n = 0;
        // Counts only whole lines on the AT port that equal the text; message bodies are left out.
        // The comparison adds 0 or 1.
        for (const auto& e : sim->transcript())
            n += e.port == modemsim::PortKind::At && !e.pdu && e.text == text;
        return n;
    }

    // The last field is the result or menu item that the card expects, and -1 in steps that expect
    // neither.
    static StkStep Proactive(const std::string& hex) { return {StkStep::Proactive, hex, 0, -1}; }
    static StkStep Response(int result) { return {StkStep::ExpectResponse, "", 0, result}; }
    static StkStep Menu(int item) { return {StkStep::ExpectMenuSelection, "", 0, item}; }
    static StkStep End() { return {StkStep::EndSession, "", 2, -1}; }

    std::unique_ptr<CQtBridge> bridge;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<CComAgent> agent;
    std::unique_ptr<FakeDelegate> app;
    std::unique_ptr<StkViewController> stk;
    std::unique_ptr<UssdViewController> ussd;
};

TEST_F(ViewsOnSimModem, SimToolkitMenuSelectionInputAndText) {
    // As a local it is gone before TearDown() destroys the agent and the delegate it refers to.
    StkForwarder delegatePart(*agent, *app);
    stk = std::make_unique<StkViewController>(*app);
    QListWidget* list = stk->tableViewList();
    // The dialog and the box are queued before the script starts, because the card's commands open
    // them while the loop runs inside Wait().
    env->modalRuns.expect(
        [](QDialog* d) {
            static_cast<StkInputDialogWindowController*>(d)->textInput()->setText("123");
        },
        kModalStopped);
    env->boxes.expect("MSGBOX_CAPTION", "Done", MB_TYPE_OKCANCEL, 1);
    const std::vector<StkStep> script = {
        Proactive(modemsim::stkSetUpMenu("Simnet", {"Balance", "News"})),
        Response(0),
        Menu(2),
        Proactive(modemsim::stkGetInput("Amount", 1, 5)),
        Response(0),
        Proactive(modemsim::stkDisplayText("Done")),
        Response(0),
        End()};
    sim->call([&](modemsim::ModemCore& c) { c.setStkScript(script); });

    // Two rows alone are not enough. Position 2 means the card has also taken the response to its
    // menu and now expects the selection; a click before that would meet the wrong step.
    ASSERT_TRUE(Wait([&] { return list->count() == 2 && Card().pos >= 2; }));
    EXPECT_EQ(list->item(1)->text(), "News");
    // Rows count from 0 and the card's items from 1, so row 1 is the item 2 that the script waits
    // for.
    list->setCurrentRow(1);
    ASSERT_TRUE(stk->btnSelect()->isEnabled());
    stk->btnSelect()->click();
    ASSERT_TRUE(Wait([&] { return Card().pos >= script.size(); }));

    const modemsim::StkState card = Card();
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    // The envelope ends in 02, the chosen item. There is one response for each of the three
    // commands, and the second ends in 313233, the "123" typed into the dialog.
    EXPECT_EQ(card.envelopes, std::vector<std::string>{"D30782020181900102"});
    EXPECT_EQ(card.responses, (std::vector<std::string>{
                                  "810301250082028281830100",
                                  "8103012300820282818301008D0404313233",
                                  "810301218082028281830100",
                              }));
    // Back on the card's menu.
    EXPECT_EQ(list->count(), 2);
    // Only the menu command is left on the list, so there is nothing to go back to.
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    EXPECT_FALSE(stk->btnBack()->isEnabled());
}

TEST_F(ViewsOnSimModem, UssdBalanceQueryWithASessionAnswerAndCancel) {
    // The two answers are used up in order, one for each text sent. Both carry result 1, which
    // keeps the session open and Cancel enabled.
    sim->modify([](modemsim::ModemState& s) {
        s.ss.ussdScript["*100#"] = {{1, "Balance 5.00\n1 Top up", 15}, {1, "Amount?", 15}};
    });
    QTemporaryDir dir;
    ussd = std::make_unique<UssdViewController>(*app, dir.filePath("ussdData.plist"));
    ussd->textCommand()->setText("*100#");
    ussd->btnSend()->click();
    ASSERT_TRUE(Wait([&] { return ussd->log().contains("Top up"); }));
    // The line break inside the answer is logged as \r\n, though the script has a plain \n; only
    // the end of the whole answer is a single \n.
    EXPECT_EQ(ussd->log(), "*100#\r\nBalance 5.00\r\n1 Top up\n");
    EXPECT_TRUE(ussd->btnCancel()->isEnabled());

    ussd->textCommand()->setText("1");
    ussd->btnSend()->click();
    ASSERT_TRUE(Wait([&] { return ussd->log().endsWith("1\r\nAmount?\n"); }));

    ussd->btnCancel()->click();
    // The click only hands the request to the agent, so the test waits until the command has
    // really reached the modem, and exactly once.
    ASSERT_TRUE(Wait([&] { return CountCommands("AT+CUSD=2") == 1; }));
    EXPECT_FALSE(ussd->btnCancel()->isEnabled());
    EXPECT_TRUE(Wait([&] { return sim->state().ss.ussdSession.empty(); }));
    // The cancel ends the session without sending a text, so only the two typed ones are listed.
    EXPECT_EQ(sim->state().ss.ussdSent, (std::vector<std::string>{"*100#", "1"}));
    EXPECT_TRUE(
        ussd->textLog()->toPlainText().startsWith("*100#\nBalance 5.00\n1 Top up\n1\nAmount?"));
}

}  // namespace
