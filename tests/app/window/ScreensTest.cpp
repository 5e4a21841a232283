// Screenshots of the main window in each system state, of the About box and of the Exit dialog,
// with what a person would check: the controls are there, enabled as the state says, and no
// text is cut off. The Exit dialog also runs its sequence on the fake agent.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include "AboutDialog.h"
#include "AgentDefs.h"
#include "ExitDialog.h"
#include "FakeComAgent.h"
#include "MainWindow.h"
#include "QLXAppDelegate.h"
#include "Requests.h"
#include "Screenshot.h"
#include "ViewSwitching.h"
#include "WindowTestKit.h"

namespace {

// The whole text fits in the widget as laid out.
template <class W>
bool Fits(const W* w) {
    const QString text = w->text();
    return w->isVisible() && w->fontMetrics().horizontalAdvance(text) <= w->width();
}

class ScreensTest : public WindowTest {
protected:
    QLXAppDelegate& Make() {
        QLXAppDelegate::Parts parts;
        auto fake = std::make_unique<FakeComAgent>();
        agent = fake.get();
        parts.agent = std::move(fake);
        parts.indexMapFile = false;
        app = std::make_unique<QLXAppDelegate>(env, std::move(parts));
        app->start();
        return *app;
    }
    FakeComAgent* agent = nullptr;
    std::unique_ptr<QLXAppDelegate> app;
};

TEST_F(ScreensTest, MainWindowInEachSystemState) {
    struct Case {
        const char* name;
        int state;
        int signal;  // -1: no signal report
        int rat;     // -1: no network-type answer
        const char* titleKey;
    };
    const Case cases[] = {
        {"no-device", SYS_NODEV, -1, -1, nullptr},
        {"searching", SYS_NETSEARCH, 2, -1, "IDS_STATUS_SEARCHING"},
        {"pin", SYS_PINREQ, -1, -1, "IDS_STATUS_PIN_REQ"},
        {"home", SYS_NETHOME, 4, 2, nullptr},
        {"roaming", SYS_NETROAMING, 3, 4, nullptr},
        {"no-network", SYS_NONETWORK, 0, -1, "IDS_STATUS_NO_NET"},
    };
    env.memoryDefaults.setInteger(1, "RoamingAllow");  // the warning has its own test
    for (const Case& c : cases) {
        QLXAppDelegate& d = Make();
        MainWindow* w = d.mainWindow();
        w->show();
        d.setStatusMessage(env.tr("IDS_STATUS_READY"));
        // The settings controller asks for the PIN in its dialog; cancelled.
        if (c.state == SYS_PINREQ) env.modalRuns.expect({}, -1001);
        if (c.state != SYS_NODEV) agent->SetState(c.state);
        if (c.signal >= 0) {
            // The modem's signal value for each level (0..5).
            const int values[] = {-450, -435, -410, -380, -350, -340};
            ASSERT_TRUE(agent->Urc("+ECSQ: 0,0,0," + std::to_string(values[c.signal]) + ",0"));
            ASSERT_TRUE(WaitFor([&] { return agent->Find<CReqQueryRatPs>() != nullptr; }));
            if (c.rat >= 0)
                while (agent->AnswerFirst<CReqQueryRatPs>(
                    0, [&](CResponse* r) { static_cast<RespInts*>(r)->m_Value = {c.rat}; })) {
                }
        }
        if (c.titleKey) {
            ASSERT_TRUE(WaitFor([&] {
                return w->status().statusButton()->text() == env.tr(c.titleKey);
            })) << c.name;
        }
        if (c.state == SYS_NETHOME || c.state == SYS_NETROAMING) {
            d.setStatusText("Quorvel Mobile");  // the operator, as the settings window sets it
            ASSERT_TRUE(WaitFor([&] { return d.networkTypeIndex() == c.rat; })) << c.name;
            EXPECT_EQ(w->status().networkCell()->toolTip(), "3G");
        }
        QCoreApplication::processEvents();

        const bool connected = c.state > SYS_CMUX;
        EXPECT_EQ(d.connected(), connected) << c.name;
        QToolBar* bar = w->findChild<QToolBar*>("MainToolbar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->actions().size(), 8) << c.name;
        for (QAction* a : bar->actions()) EXPECT_EQ(a->isEnabled(), connected) << c.name;
        EXPECT_TRUE(w->toolbar().isPressed(VIEW_SMS)) << c.name;
        if (c.signal >= 0) {
            EXPECT_EQ(w->status().signalCell()->accessibleName(),
                      QString("signal %1").arg(c.signal))
                << c.name;
        }
        if (c.titleKey) {
            EXPECT_TRUE(Fits(w->status().statusButton())) << c.name;
        }
        EXPECT_TRUE(Fits(w->status().messageField())) << c.name;
        EXPECT_FALSE(w->status().missCallButton()->isVisible()) << c.name;
        EXPECT_FALSE(WriteScreenshot(w, QString("main-window-") + c.name).isEmpty());
        app.reset();
    }
}

TEST_F(ScreensTest, MissedCallsShowTheirCountAndBlinkUntilLookedAt) {
    QLXAppDelegate& d = Make();
    MainWindow* w = d.mainWindow();
    w->show();
    agent->SetState(SYS_NETHOME);
    d.showNewMessageIcon(true, 3);
    QToolButton* miss = w->status().missCallButton();
    EXPECT_TRUE(miss->isVisible());
    EXPECT_TRUE(miss->isEnabled());
    EXPECT_EQ(miss->text(), "3");
    EXPECT_TRUE(w->status().blinking());
    EXPECT_FALSE(WriteScreenshot(w, "main-window-missed-calls").isEmpty());
    miss->click();
    EXPECT_EQ(d.currentView(), VIEW_SMS);
    EXPECT_FALSE(w->status().blinking());
    EXPECT_TRUE(miss->isVisible());
    d.showNewMessageIcon(true, 0);
    EXPECT_FALSE(miss->isVisible());
}

TEST_F(ScreensTest, AboutShowsTheApplicationAndTheModemVersions) {
    QLXAppDelegate& d = Make();
    // Before the modem answers: the stored text (empty), and no query is taken.
    QDialog* about = d.about().window();
    about->show();
    QLabel* software = about->findChild<QLabel*>("textInfoSoftware");
    QLabel* version = about->findChild<QLabel*>("applicationVersion");
    ASSERT_NE(software, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(software->text(), "");
    EXPECT_EQ(agent->Find<CReqGetVERNO>(), nullptr);
    EXPECT_TRUE(version->text().contains(QRegularExpression("\\d+\\.\\d+")));
    // The dial-up view stored the version meanwhile: the next closing shows it.
    d.setSoftwareVersion("11.608.13.02.00");
    d.about().setSoftwareVersion();
    EXPECT_EQ(software->text(), "S/W.:11.608.13.02.00");
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fits(software));
    EXPECT_TRUE(Fits(version));
    EXPECT_EQ(about->windowTitle(), "About Quorvel Dialer");
    EXPECT_FALSE(WriteScreenshot(about, "about").isEmpty());
    about->close();
}

TEST_F(ScreensTest, AboutAsksTheReadyModemOnce) {
    QLXAppDelegate& d = Make();
    agent->SetState(SYS_NETHOME);
    QDialog* about = d.about().window();
    ASSERT_NE(agent->Find<CReqGetVERNO>(), nullptr);
    agent->AnswerFirst<CReqGetVERNO>(
        0, [](CResponse* r) { static_cast<CRespType<CString>*>(r)->m_Value = CString(L"V1.2.3"); });
    QLabel* software = about->findChild<QLabel*>("textInfoSoftware");
    ASSERT_TRUE(WaitFor([&] { return software->text() == "S/W.:V1.2.3"; }));
    d.about().window();  // loaded once: no second query
    EXPECT_EQ(agent->Find<CReqGetVERNO>(), nullptr);
    // A failed answer would show the prefix alone; none comes again this run.
}

TEST_F(ScreensTest, ExitDialogPowersOffAndEnds) {
    FakeComAgent fake;
    fake.SetState(SYS_NETHOME);
    ExitDialog dialog(env, fake, ExitDialup{}, nullptr);
    dialog.start(false);
    dialog.show();
    EXPECT_EQ(dialog.prompt(), env.tr("IDS_PROMPT_TOOLEXIT"));
    EXPECT_EQ(dialog.windowTitle(), env.tr("IDS_PROMPT_CAPTION_TOOL"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fits(dialog.findChild<QLabel*>("promptMsg")));
    EXPECT_FALSE(WriteScreenshot(&dialog, "exit-dialog").isEmpty());
    dialog.reject();  // Escape does not cancel the end
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.ended());
    ASSERT_TRUE(fake.AnswerFirst<CReqPowerOff>(0));
    EXPECT_TRUE(WaitFor([&] { return dialog.ended(); }));
}

TEST_F(ScreensTest, ExitDialogTakesDialupDownFirstAndGoesOnOnlyWhenItIsDown) {
    FakeComAgent fake;
    fake.SetState(SYS_NETHOME);
    HWND receiver = nullptr;
    int disconnects = 0;
    ExitDialup dialup;
    dialup.status = [] { return int(DIALUP_CONNECTED); };
    dialup.setReceiver = [&](HWND h) { receiver = h; };
    dialup.disconnect = [&] { return ++disconnects, true; };
    ExitDialog dialog(env, fake, dialup, nullptr);
    dialog.start(true);
    EXPECT_EQ(dialog.prompt(), env.tr("IDS_PROMPT_DISCONN"));
    EXPECT_EQ(disconnects, 1);
    ASSERT_NE(receiver, nullptr);
    // Still going down: the dialog waits; down (0), or gone (-1), goes on to the power-off.
    PostMessage(receiver, WM_DIALUP_STATUS_MSG, DIALUP_DISCONNECTING, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.phase(), ExitSequence::Phase::Disconnecting);
    PostMessage(receiver, WM_DIALUP_STATUS_MSG, DIALUP_DISCONNECTED, 0);
    ASSERT_TRUE(WaitFor([&] { return dialog.phase() == ExitSequence::Phase::PoweringOff; }));
    EXPECT_EQ(dialog.prompt(), env.tr("IDS_PROMPT_TOOLEXIT"));
    ASSERT_TRUE(fake.AnswerFirst<CReqPowerOff>(0));
    EXPECT_TRUE(WaitFor([&] { return dialog.ended(); }));
}

}  // namespace
