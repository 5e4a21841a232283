// The SIM Toolkit menu and a USSD query of the simulated modem used from the application's own
// window: the real delegate with its real agent, the modem's AT port reported as the device
// search reports it, and the user's clicks in the views of the main window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "AppPaths.h"
#include "MainWindow.h"
#include "ModemSim.h"
#include "QLXAppDelegate.h"
#include "QtBridge.h"
#include "QtTestApplication.h"
#include "Screenshot.h"
#include "SimStk.h"
#include "StkViewController.h"
#include "Timing.h"
#include "UssdViewController.h"
#include "ViewSwitching.h"

namespace {

using modemsim::StkStep;

TEST(WindowOnSimModem, TheCardsMenuAndABalanceQueryFromTheWindow) {
    TestQApplication();
    SetTimingScale(0.1);
    QTemporaryDir dir;
    // Both folders are set before the delegate is built, so the run neither reads nor changes the
    // user's own settings and profiles.
    AppPaths::SetConfigDir(dir.path() + "/config");
    AppPaths::SetProfileDir(dir.path() + "/profile");
    {
        // The inner block makes the loop, the simulator and the test environment end before the
        // global folders and the timing scale are put back.
        CQtBridge bridge;
        modemsim::Simulator sim("ready");
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        TestEnvironment env;
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        QLXAppDelegate::Parts parts;
        parts.indexMapFile = false;
        auto app = std::make_unique<QLXAppDelegate>(env, std::move(parts));
        app->start();
        // The view is opened before the port is reported, so its controller is already there when
        // the card's menu arrives.
        app->switchToView(VIEW_STK);
        auto* stk = dynamic_cast<StkViewController*>(app->viewController(VIEW_STK));
        ASSERT_NE(stk, nullptr);
        // This stands for the device search: it passes the simulator's path with the port's kind,
        // and the application starts talking to the modem from there.
        app->PortReportCallback()(sim.atPath().c_str(), PORT_AT);
        auto wait = [&](const std::function<bool()>& done) {
            return bridge.RunUntil(done, std::chrono::seconds(30));
        };
        ASSERT_TRUE(wait([&] { return app->getComAgent()->GetSysState() == SYS_NETHOME; }));

        // The box is queued before the script starts, as the text is shown while a later wait runs
        // the loop.
        env.boxes.expect("MSGBOX_CAPTION", "Hello from the SIM", MB_TYPE_OKCANCEL, 1);
        const std::vector<StkStep> script = {
            {StkStep::Proactive, modemsim::stkSetUpMenu("Simnet", {"Balance", "News"}), 0, -1},
            {StkStep::ExpectResponse, "", 0, 0},
            {StkStep::ExpectMenuSelection, "", 0, 1},
            {StkStep::Proactive, modemsim::stkDisplayText("Hello from the SIM"), 0, -1},
            {StkStep::ExpectResponse, "", 0, 0},
            {StkStep::EndSession, "", 2, -1}};
        sim.call([&](modemsim::ModemCore& c) { c.setStkScript(script); });
        QListWidget* list = stk->tableViewList();
        ASSERT_TRUE(wait([&] { return list->count() == 2; }));
        EXPECT_EQ(app->currentView(), VIEW_STK);
        EXPECT_FALSE(WriteScreenshot(app->mainWindow(), "main-window-stk-menu").isEmpty());

        // Row 0 is the card's item 1, which the script expects and with which the envelope below
        // ends.
        list->setCurrentRow(0);
        ASSERT_TRUE(stk->btnSelect()->isEnabled());
        stk->btnSelect()->click();
        ASSERT_TRUE(wait([&] { return sim.state().stk.pos >= script.size(); }));
        const modemsim::StkState card = sim.state().stk;
        EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
        EXPECT_EQ(card.envelopes, std::vector<std::string>{"D30782020181900101"});
        // Two responses, one to the menu and one to the text; the selection itself travels as the
        // envelope.
        EXPECT_EQ(card.responses.size(), 2u);

        // The balance query from the window's USSD view: the network's text is the answer.
        app->switchToView(VIEW_USSD);
        // The controller is fetched after the switch, and the cast also proves that the window
        // built the expected kind of view.
        auto* ussd = dynamic_cast<UssdViewController*>(app->viewController(VIEW_USSD));
        ASSERT_NE(ussd, nullptr);
        ussd->textCommand()->setText("*100#");
        ussd->btnSend()->click();
        // No answer is scripted in this test, so the balance comes from the simulator's "ready"
        // profile.
        ASSERT_TRUE(wait([&] { return ussd->log().contains("12.34"); }));
        EXPECT_EQ(ussd->log(), "*100#\r\nYour balance is 12.34\n");
        // This answer closes the session, so there is nothing to cancel.
        EXPECT_FALSE(ussd->btnCancel()->isEnabled()) << "no further action required";
        EXPECT_FALSE(WriteScreenshot(app->mainWindow(), "main-window-ussd-answer").isEmpty());

        // The application goes first, while the loop and the modem still work. One turn without
        // waiting then delivers what its end has queued, and only after that does the modem stop.
        app.reset();
        bridge.RunUntil([] { return false; }, std::chrono::milliseconds(0));
        sim.stop();
    }
    // These settings belong to the whole process and would otherwise point later tests at a folder
    // that is about to be deleted.
    AppPaths::SetConfigDir(QString());
    AppPaths::SetProfileDir(QString());
    SetTimingScale(1);
}

}  // namespace
