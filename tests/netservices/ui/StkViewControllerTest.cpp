// The SIM Toolkit view with the test kit's agent: proactive commands arrive as the modem's
// unsolicited lines, the user's actions are clicks on the view's buttons, and the answers are
// the requests the view leaves with the agent.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "NetServicesUiKit.h"
#include "Requests.h"
#include "Screenshot.h"
#include "SimStk.h"
#include "StkEncoder.h"
#include "StkViewController.h"

namespace {

std::string Pci(const std::string& hex) {
    return "+STKPCI: 0,\"" + hex + "\"";
}

std::vector<std::string> Rows(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

class StkView : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        agent->SetState(SYS_NETHOME);
        forwarder = std::make_unique<StkForwarder>(*agent, *app);
        ctrl = std::make_unique<StkViewController>(*app);
        ctrl->view()->resize(420, 360);
    }
    void TearDown() override {
        ctrl.reset();
        forwarder.reset();
        ViewTest::TearDown();
    }
    void Choose(int row) {
        ctrl->tableViewList()->setCurrentRow(row);
        ASSERT_TRUE(ctrl->btnSelect()->isEnabled());
        ctrl->btnSelect()->click();
        Drain();
    }
    std::string Response() { return LastText<CReqStkRespond>(); }

    std::unique_ptr<StkForwarder> forwarder;
    std::unique_ptr<StkViewController> ctrl;
};

TEST_F(StkView, MenuSelectionInputAndText) {
    EXPECT_FALSE(ctrl->btnSelect()->isEnabled());
    EXPECT_FALSE(ctrl->btnBack()->isEnabled());

    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance", "News", "Help"})));
    EXPECT_EQ(Response(), "810301250082028281830100");
    EXPECT_EQ(ctrl->lableTitle()->text(), "Simnet");
    EXPECT_EQ(Rows(ctrl->tableViewList()), (std::vector<std::string>{"Balance", "News", "Help"}));
    EXPECT_FALSE(ctrl->btnSelect()->isEnabled()) << "nothing selected yet";
    EXPECT_FALSE(WriteScreenshot(ctrl->view(), "stk-view-menu").isEmpty());

    Choose(1);
    EXPECT_EQ(LastText<CReqStkEnvelope>(), "D30782020181900102");
    EXPECT_TRUE(ctrl->btnBack()->isEnabled());

    // The card asks for an amount; the dialog shows its prompt and limits, OK only with a text.
    env->modalRuns.expect(
        [&](QDialog* d) {
            auto* dialog = dynamic_cast<StkInputDialogWindowController*>(d);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->textLabel()->text(), "Amount (1~5)");
            EXPECT_FALSE(dialog->btnOk()->isEnabled());
            dialog->textInput()->setText("   ");
            EXPECT_FALSE(dialog->btnOk()->isEnabled()) << "blank is no answer";
            dialog->textInput()->setText("1234567");
            EXPECT_EQ(dialog->textInput()->text().toStdString(), "12345") << "the card's maximum";
            dialog->textInput()->setText("123");
            EXPECT_TRUE(dialog->btnOk()->isEnabled());
            EXPECT_FALSE(WriteScreenshot(dialog, "stk-input-dialog").isEmpty());
        },
        kModalStopped);
    Urc(Pci(modemsim::stkGetInput("Amount", 1, 5)));
    EXPECT_EQ(Response(), "8103012300820282818301008D0404313233");
    EXPECT_EQ(env->modalRuns.remaining(), 0);

    // A text that waits for the user, cancelled: the session ends and the menu returns.
    env->boxes.expect("MSGBOX_CAPTION", "Done", MB_TYPE_OKCANCEL, 0);
    Urc(Pci(modemsim::stkDisplayText("Done")));
    EXPECT_EQ(Response(), "810301218082028281830110");
    EXPECT_EQ(ctrl->lableTitle()->text(), "Simnet");
    EXPECT_EQ(ctrl->tableViewList()->count(), 3);
    EXPECT_TRUE(ctrl->tableViewList()->isEnabled());
    EXPECT_FALSE(ctrl->btnSelect()->isEnabled());
    EXPECT_FALSE(ctrl->btnBack()->isEnabled());
    EXPECT_EQ(g_stkCmdList.Size(), 1);
}

TEST_F(StkView, BackFromASelectionWaitsTwoSecondsOnTheClock) {
    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance", "News"})));
    Choose(0);
    Urc(Pci(modemsim::stkSelectItem("Pick", {"One", "Two", "Three"})));
    EXPECT_EQ(ctrl->lableTitle()->text(), "Pick");
    EXPECT_EQ(ctrl->tableViewList()->count(), 3);
    EXPECT_TRUE(ctrl->btnBack()->isEnabled());

    ctrl->btnBack()->click();
    Drain();
    EXPECT_EQ(Response(), "810301240082028281830111");
    EXPECT_FALSE(ctrl->btnSelect()->isEnabled());
    // The menu comes back when the pause has passed on the clock, not before.
    env->manualClock.advance(kStkPauseMs - 1);
    EXPECT_EQ(ctrl->tableViewList()->count(), 3);
    env->manualClock.advance(1);
    EXPECT_EQ(ctrl->lableTitle()->text(), "Simnet");
    EXPECT_EQ(Rows(ctrl->tableViewList()), (std::vector<std::string>{"Balance", "News"}));
    EXPECT_FALSE(ctrl->btnBack()->isEnabled());
}

TEST_F(StkView, CancelledInputGoesBackAndAPendingPauseDiesWithTheView) {
    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance"})));
    Choose(0);
    env->modalRuns.expect({}, kModalAborted);
    Urc(Pci(modemsim::stkGetInput("PIN", 4, 8)));
    EXPECT_EQ(Response(), "810301230082028281830111");
    EXPECT_EQ(env->manualClock.pending(), 1);
    ctrl.reset();
    EXPECT_EQ(env->manualClock.pending(), 0) << "the pause must not call a view that is gone";
    EXPECT_FALSE(app->stkHandler) << "the receiver goes with the view";
}

TEST_F(StkView, BackWithoutAMenuBelowStillAnswersTheCard) {
    // A GET INPUT cancelled, and a SELECT ITEM left with Back, with no menu set up: the card
    // waits for an answer either way.
    env->modalRuns.expect({}, kModalAborted);
    Urc(Pci(modemsim::stkGetInput("PIN", 4, 8)));
    EXPECT_EQ(Response(), "810301230082028281830111");
    EXPECT_EQ(g_stkCmdList.Size(), 0);

    Urc(Pci(modemsim::stkSelectItem("Pick", {"One", "Two"})));
    EXPECT_EQ(ctrl->tableViewList()->count(), 2);
    ASSERT_TRUE(ctrl->btnBack()->isEnabled());
    ctrl->btnBack()->click();
    EXPECT_EQ(Response(), "810301240082028281830111");
    EXPECT_EQ(g_stkCmdList.Size(), 0);
    EXPECT_EQ(env->manualClock.pending(), 0) << "no menu to come back to";
}

TEST_F(StkView, TheMenuGoesWithTheModem) {
    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance", "News"})));
    Choose(0);
    Urc(Pci(modemsim::stkSelectItem("Pick", {"One"})));
    ctrl->btnBack()->click();  // the pause is running
    agent->SetState(SYS_NODEV);
    Drain();
    EXPECT_EQ(ctrl->tableViewList()->count(), 0);
    EXPECT_EQ(ctrl->lableTitle()->text(), "");
    EXPECT_FALSE(ctrl->btnBack()->isEnabled());
    EXPECT_FALSE(ctrl->btnSelect()->isEnabled());
    EXPECT_EQ(g_stkCmdList.Size(), 0);
    env->manualClock.advance(kStkPauseMs);
    EXPECT_EQ(ctrl->tableViewList()->count(), 0) << "the pause brings back no menu";

    // The modem is back and its card sets up its menu again.
    agent->SetState(SYS_NETHOME);
    Drain();
    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance"})));
    EXPECT_EQ(ctrl->tableViewList()->count(), 1);
}

TEST_F(StkView, TheInputDialogRunsForRealAndOkEndsIt) {
    QtModalRunner runner;
    env->modal = &runner;
    StkInputDialogWindowController* dialog = ctrl->inputDialog();
    // Typed and confirmed once the dialog shows, from within its own loop.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, dialog, [&] {
        if (!dialog->isVisible()) return;
        user.stop();
        dialog->textInput()->setText("42");
        dialog->btnOk()->click();
    });
    user.start(0);
    Urc(Pci(modemsim::stkGetInput("Amount", 1, 5)));
    EXPECT_EQ(Response(), "8103012300820282818301008D03043432");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->textInput()->text().isEmpty()) << "no text left for the next input";
    env->modal = &env->modalRuns;
}

TEST_F(StkView, EnteredTextIsCodedAsTheCardAsked) {
    // Qualifier bit 0: any character (else digits), bit 1: UCS2, bit 3: packed.
    struct Case {
        uint8_t qualifier;
        const char* entered;
        const char* textString;
    } cases[] = {
        {0x00, "123", "8D0404313233"},     // digits, 8-bit
        {0x01, "Hi", "8D03044869"},        // default alphabet, 8-bit
        {0x09, "Hi", "8D0300C834"},        // default alphabet, packed
        {0x03, "Hi", "8D050800480069"},    // UCS2 asked for
        {0x01, "\xD0\x96", "8D03080416"},  // a letter the default alphabet lacks
        {0x01, "\xC3\xA9", "8D020405"},    // e acute is in the default alphabet
    };
    for (const Case& c : cases) {
        std::string hex = modemsim::stkGetInput("Text", 1, 10);
        const size_t at = hex.find("810301") + 8;
        char q[3];
        snprintf(q, sizeof q, "%02X", c.qualifier);
        hex.replace(at, 2, q);
        const QString entered = QString::fromUtf8(c.entered);
        env->modalRuns.expect(
            [&](QDialog* d) {
                static_cast<StkInputDialogWindowController*>(d)->textInput()->setText(entered);
            },
            kModalStopped);
        Urc(Pci(hex));
        const std::string response = Response();
        EXPECT_EQ(response.substr(response.find("8D")), c.textString) << int(c.qualifier);
    }
}

TEST_F(StkView, AnInputOvertakenWhileTheDialogIsOpenIsNotAnswered) {
    Urc(Pci(modemsim::stkSetUpMenu("Simnet", {"Balance"})));
    env->modalRuns.expect(
        [&](QDialog* d) {
            static_cast<StkInputDialogWindowController*>(d)->textInput()->setText("123");
            // While the user types, the modem goes, comes back, and its card sets up its menu.
            agent->SetState(SYS_NODEV);
            Drain();
            agent->SetState(SYS_NETHOME);
            Drain();
            Urc(Pci(modemsim::stkSetUpMenu("Again", {"One", "Two"})));
        },
        kModalStopped);
    Urc(Pci(modemsim::stkGetInput("Amount", 1, 5)));
    // The text is not sent as an answer to the new menu, which stays.
    EXPECT_EQ(Response(), "810301250082028281830100");
    EXPECT_EQ(g_stkCmdList.Size(), 1);
    EXPECT_EQ(ctrl->lableTitle()->text(), "Again");
    EXPECT_EQ(ctrl->tableViewList()->count(), 2);
}

TEST_F(StkView, InputDialogFollowsTheCardsQualifier) {
    // Bit 0 clear: digits only; bit 2 set: the entry is not shown.
    struct Case {
        uint8_t qualifier;
        bool digits, password;
    } cases[] = {{0x00, true, false}, {0x04, true, true}, {0x01, false, false}};
    for (const Case& c : cases) {
        std::string hex = modemsim::stkGetInput("Code", 4, 8);
        // The qualifier is the fifth byte of the command details (after D0 len 81 03 01 23).
        const size_t at = hex.find("810301") + 8;
        char q[3];
        snprintf(q, sizeof q, "%02X", c.qualifier);
        hex.replace(at, 2, q);
        env->modalRuns.expect(
            [&](QDialog* d) {
                auto* dialog = static_cast<StkInputDialogWindowController*>(d);
                // Typed key by key, through the field's validator.
                for (QChar key : QString("12ab")) dialog->textInput()->insert(key);
                EXPECT_EQ(dialog->textInput()->text().toStdString(), c.digits ? "12" : "12ab")
                    << int(c.qualifier);
                EXPECT_EQ(dialog->textInput()->echoMode() == QLineEdit::Password, c.password)
                    << int(c.qualifier);
            },
            kModalAborted);
        Urc(Pci(hex));
    }
}

}  // namespace
