// The delegate with its window, headless, on the fake agent: the start-up view and the marks of
// the toolbar and the menu, the eight switches, the status texts of the system states, the
// cells and the cell-broadcast field from unsolicited results, the SIM Toolkit hook, the port
// reports, and the end when the modem goes (with the saves), which a sleep spares once.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QToolBar>
#include <QToolButton>

#include "AboutDialog.h"
#include "AgentDefs.h"
#include "FakeComAgent.h"
#include "MainWindow.h"
#include "PropertyList.h"
#include "QLXAppDelegate.h"
#include "Requests.h"
#include "ViewSwitching.h"
#include "WCharToString.h"
#include "WindowTestKit.h"

namespace {

class DelegateTest : public WindowTest {
protected:
    // The delegate on a fake agent; the profile in the test's folder when asked.
    QLXAppDelegate& Make(bool withProfile = false) {
        QLXAppDelegate::Parts parts;
        auto fake = std::make_unique<FakeComAgent>();
        agent = fake.get();
        parts.agent = std::move(fake);
        parts.indexMapFile = false;
        if (withProfile) {
            std::string error;
            parts.profile = QLXProfile::ForUser(&error);
            EXPECT_TRUE(parts.profile) << error;
        }
        app = std::make_unique<QLXAppDelegate>(env, std::move(parts));
        app->onTerminate = [this] { ++terminations; };
        app->start();
        app->didFinishLaunching();
        return *app;
    }
    QString Title() { return app->mainWindow()->status().statusButton()->text(); }
    // The Exit dialog runs modally: its power-off is answered from a timer inside that run,
    // as the job thread would.
    void AnswerPowerOffWhenAsked() {
        powerOffAnswerer = std::make_unique<QTimer>();
        QObject::connect(powerOffAnswerer.get(), &QTimer::timeout, [this] {
            if (agent->AnswerFirst<CReqPowerOff>(0)) ++powerOffs;
        });
        powerOffAnswerer->start(5);
    }

    FakeComAgent* agent = nullptr;
    std::unique_ptr<QLXAppDelegate> app;
    int terminations = 0;
    int powerOffs = 0;
    std::unique_ptr<QTimer> powerOffAnswerer;
};

TEST_F(DelegateTest, StartupViewFollowsViewTag) {
    struct Case {
        QVariant tag;  // invalid: no default
        int current;
        bool pageShown;
    };
    const Case cases[] = {
        {QVariant(), VIEW_SMS, true},       {QVariant("9"), VIEW_STK, true},
        {QVariant("4"), VIEW_DIALUP, true}, {QVariant("6"), 6, false},
        {QVariant("abc"), VIEW_SMS, true},
    };
    for (const Case& c : cases) {
        env.memoryDefaults.removeObjectForKey("ViewTag");
        if (c.tag.isValid()) env.memoryDefaults.setObject(c.tag, "ViewTag");
        QLXAppDelegate& d = Make();
        MainWindow* w = d.mainWindow();
        const std::string what = c.tag.toString().toStdString();
        EXPECT_EQ(d.currentView(), c.current) << what;
        EXPECT_EQ(w->page(c.current) != nullptr && w->centralWidget()->findChild<QWidget*>() &&
                      static_cast<QStackedWidget*>(w->centralWidget())->currentWidget() ==
                          w->page(c.current),
                  c.pageShown)
            << what;
        for (int tag : {VIEW_CALL, VIEW_CALLHISTORY, VIEW_PHONEBOOK, VIEW_SMS, VIEW_DIALUP,
                        VIEW_STATISTICS, VIEW_USSD, VIEW_STK}) {
            EXPECT_EQ(w->toolbar().isPressed(tag), tag == c.current) << what << " item " << tag;
            EXPECT_EQ(w->viewAction(tag)->isChecked(), tag == c.current) << what << " " << tag;
        }
        app.reset();
    }
}

TEST_F(DelegateTest, EveryToolbarItemSwitchesAndMarksOnlyItself) {
    QLXAppDelegate& d = Make();
    MainWindow* w = d.mainWindow();
    agent->SetState(SYS_NETHOME);
    ASSERT_TRUE(WaitFor([&] { return d.connected(); }));
    for (int tag : {VIEW_PHONEBOOK, VIEW_CALL, VIEW_CALLHISTORY, VIEW_SMS, VIEW_DIALUP,
                    VIEW_STATISTICS, VIEW_USSD, VIEW_STK}) {
        QAction* item = w->toolbar().action(tag);
        ASSERT_TRUE(item->isEnabled()) << tag;
        item->trigger();
        EXPECT_EQ(d.currentView(), tag);
        EXPECT_EQ(w->shownView(), tag);
        EXPECT_TRUE(w->toolbar().isPressed(tag));
        EXPECT_TRUE(w->viewAction(tag)->isChecked());
    }
    // The views whose lists do not fill the message field say "Ready".
    d.setStatusMessage("3 messages");
    w->toolbar().action(VIEW_DIALUP)->trigger();
    EXPECT_EQ(w->status().messageField()->text(), env.tr("IDS_STATUS_READY"));
    // The view already shown: nothing changes, not even the message.
    d.setStatusMessage("kept");
    w->toolbar().action(VIEW_DIALUP)->trigger();
    EXPECT_EQ(w->status().messageField()->text(), "kept");
}

TEST_F(DelegateTest, StatusTextsFollowTheSystemState) {
    QLXAppDelegate& d = Make();
    struct Case {
        int state;
        const char* key;  // null: the title stays as it was
    };
    const Case cases[] = {
        {SYS_DISC, "IDS_STATUS_NOT_CONNECTED"},
        {SYS_ATREADY, "IDS_STATUS_CONNECTING"},
        {SYS_SIMOK, nullptr},
        {SYS_NOSIM, "IDS_STATUS_NO_SIM"},
        {SYS_BADSIM, "IDS_STATUS_BAD_SIM"},
        {SYS_PINREQ, "IDS_STATUS_PIN_REQ"},
        {SYS_PUKREQ, "IDS_STATUS_PIN_REQ"},
        {SYS_PIN2REQ, nullptr},
        {SYS_NONETWORK, "IDS_STATUS_NO_NET"},
        {SYS_NETSEARCH, "IDS_STATUS_SEARCHING"},
        {SYS_NETREADY, nullptr},
        {SYS_NETHOME, nullptr},
    };
    // The settings controller asks for the PIN, the PUK and the PIN2 in its dialog; cancelled.
    for (int i = 0; i < 3; ++i) env.modalRuns.expect({}, -1001);
    QString before = Title();
    for (const Case& c : cases) {
        agent->SetState(c.state);
        const QString want = c.key ? env.tr(c.key) : before;
        EXPECT_TRUE(WaitFor([&] { return Title() == want; }))
            << c.state << " shows " << Title().toStdString();
        before = Title();
    }
    // Home without roaming asks nothing; the main buttons follow the connection.
    EXPECT_TRUE(d.mainWindow()->toolbar().action(VIEW_SMS)->isEnabled());
    EXPECT_EQ(terminations, 0);
}

TEST_F(DelegateTest, RoamingWarnsUnlessAllowed) {
    QLXAppDelegate& d = Make();
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ALERT_ROAMING", 0, 1);
    agent->SetState(SYS_NETROAMING);
    EXPECT_TRUE(WaitFor([&] { return env.boxes.remaining() == 0; }));
    agent->SetState(SYS_NETSEARCH);
    env.memoryDefaults.setInteger(1, "RoamingAllow");
    agent->SetState(SYS_NETROAMING);
    EXPECT_TRUE(WaitFor([&] { return d.sysState() == SYS_NETROAMING; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(env.boxes.shown().size(), 1u);
}

TEST_F(DelegateTest, UnsolicitedResultsReachTheCellsTheVendorFieldAndTheStkView) {
    QLXAppDelegate& d = Make();
    std::vector<std::string> stk;
    d.setStkCommandHandler([&](const CString& hex) {
        stk.push_back(WCharToString::CStringToNSString(hex).toStdString());
    });
    agent->SetState(SYS_NETHOME);
    StatusBarView& status = d.mainWindow()->status();
    ASSERT_TRUE(WaitFor([&] { return d.connected(); }));
    EXPECT_EQ(status.connectionCell()->accessibleName(), "connected");

    ASSERT_TRUE(agent->Urc("+ECSQ: 0,0,0,-350,0"));
    ASSERT_TRUE(WaitFor([&] { return d.signalLevel() == 4; }));
    EXPECT_EQ(status.signalCell()->accessibleName(), "signal 4");
    // A signal report asks for the network type (step 33); its answer sets the cell, and an
    // index past the table shows "none".
    ASSERT_TRUE(WaitFor([&] { return agent->Find<CReqQueryRatPs>() != nullptr; }));
    // Others (the settings controller) ask too: every query gets the same answer.
    while (agent->AnswerFirst<CReqQueryRatPs>(
        0, [](CResponse* r) { static_cast<RespInts*>(r)->m_Value = {2}; })) {
    }
    ASSERT_TRUE(WaitFor([&] { return d.networkTypeIndex() == 2; }));
    EXPECT_EQ(status.networkCell()->toolTip(), "3G");

    // "Hello" in the default alphabet, DCS 0x0F.
    ASSERT_TRUE(agent->Urc("+CBM: 11\n000000320F11C8329BFD06"));
    ASSERT_TRUE(WaitFor([&] { return status.vendorField()->text() == "Hello"; }))
        << status.vendorField()->text().toStdString();

    ASSERT_TRUE(agent->Urc("+STKPCI: 0,\"D00C810301250082028182\""));
    ASSERT_TRUE(WaitFor([&] { return !stk.empty(); }));
    EXPECT_EQ(stk[0], "D00C810301250082028182");
    // Taken back: later commands are dropped, not delivered to a view that has gone.
    d.setStkCommandHandler({});
    ASSERT_TRUE(agent->Urc("+STKPCI: 0,\"D00C810301250082028183\""));
    QCoreApplication::processEvents();
    EXPECT_EQ(stk.size(), 1u);
}

TEST_F(DelegateTest, PortReportsKeepTheDialupPathAndIgnoreEmptyOnes) {
    QLXAppDelegate& d = Make();
    PortCallback report = d.PortReportCallback();
    int toolbarEnables = 0;
    env.notes.addObserver(this, kNoteOnToolbarEnable,
                          [&](const Notification&) { ++toolbarEnables; });
    report("/dev/ttyUSB0", PORT_MODEM);
    report("", PORT_MODEM);  // carries nothing
    ASSERT_TRUE(WaitFor([&] { return d.getModemPath() == "/dev/ttyUSB0"; }));
    report(nullptr, PORT_AT);  // no AT port stored: nothing to stop, the toolbar still told
    ASSERT_TRUE(WaitFor([&] { return toolbarEnables == 1; }));
    report(nullptr, PORT_MODEM);
    EXPECT_TRUE(WaitFor([&] { return d.getModemPath().empty(); }));
    env.notes.removeObserver(this);
}

// What the dial-up manager tells the user, recorded.
class RecordingDialupUi : public DialupUi {
public:
    void ShowErrorDialog(const std::string& title, const std::string& message) override {
        errors.push_back(message);
    }
    std::optional<std::string> AskPassword(const std::string&) override { return ""; }
    void ShowLinkEnded(int, const std::string&) override {}
    std::vector<std::string> errors;
};

TEST_F(DelegateTest, TheDialupManagerDialsOnTheModemPortTheReportsName) {
    RecordingDialupUi ui;
    DialupMgrConfig config;
    config.ui = &ui;
    config.ppp.pppdPath = (dir.path() + "/no-pppd").toStdString();  // the start fails at once
    config.ppp.pidDir = dir.path().toStdString();
    config.ppp.logDir = dir.path().toStdString();
    config.ppp.sysRoot = dir.path().toStdString();
    QLXAppDelegate::Parts parts;
    auto fake = std::make_unique<FakeComAgent>();
    agent = fake.get();
    parts.agent = std::move(fake);
    parts.indexMapFile = false;
    parts.dialup = std::make_unique<DialupMgr>(config);
    app = std::make_unique<QLXAppDelegate>(env, std::move(parts));
    app->start();
    DialupMgr* dialup = app->dialupMgr();
    // No modem port yet: nothing to dial on (the shipped settings have one profile).
    EXPECT_FALSE(dialup->Connect());
    ASSERT_EQ(ui.errors.size(), 1u);
    PortCallback report = app->PortReportCallback();
    report("/dev/ttyUSB0", PORT_MODEM);
    ASSERT_TRUE(WaitFor([&] { return app->getModemPath() == "/dev/ttyUSB0"; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialup->Connect()) << "the manager knows the port";
    EXPECT_EQ(ui.errors.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return dialup->curConnStatus != DIALUP_CONNECTING; }));
    // Gone again: dialing fails as at the start.
    report(nullptr, PORT_MODEM);
    ASSERT_TRUE(WaitFor([&] { return app->getModemPath().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialup->Connect());
}

TEST_F(DelegateTest, TheModemsLossEndsTheRunWithTheSavesUnlessASleepCameFirst) {
    QLXAppDelegate& d = Make(true);
    agent->SetState(SYS_NETHOME);
    ASSERT_TRUE(WaitFor([&] { return d.connected(); }));
    d.switchToView(VIEW_PHONEBOOK);

    // Sleep: the loss it causes only shows "No modem" and the dial-up view.
    d.core().OnWillSleep();
    ASSERT_TRUE(agent->AnswerFirst<CReqPowerOff>(0));  // the modem is off: the ports close
    agent->SetState(SYS_NODEV);
    ASSERT_TRUE(WaitFor([&] { return d.currentView() == VIEW_DIALUP; }));
    EXPECT_EQ(Title(), env.tr("IDS_STATUS_NO_DEVICE"));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);

    // Back, then unplugged: the end, with the power-off refused (no modem), ViewTag "4" and the
    // profile written.
    AnswerPowerOffWhenAsked();
    agent->SetState(SYS_NETHOME);
    agent->SetState(SYS_NODEV);
    ASSERT_TRUE(WaitFor([&] { return terminations == 1; }));
    EXPECT_EQ(powerOffs, 1);
    EXPECT_TRUE(d.terminated());
    EXPECT_EQ(env.memoryDefaults.objectForKey("ViewTag").toString(), "4");
    EXPECT_TRUE(QFile::exists(dir.path() + "/profile/QLX.bin"));
}

TEST_F(DelegateTest, AStoredProfileIsReadAtStartAndWrittenAtTheEnd) {
    // A file of real bytes: messages and contacts in the computer's folders.
    QDir().mkpath(dir.path() + "/profile");
    const QString path = dir.path() + "/profile/QLX.bin";
    ASSERT_TRUE(QFile::copy(QDIAL_APP_TESTDATA "/profile_small.bin", path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QLXAppDelegate& d = Make(true);
    auto count = [](auto& self, auto* folder) -> int {
        int n = static_cast<int>(folder->item_list.size());
        for (auto* sub : folder->subfolder_list) n += self(self, sub);
        return n;
    };
    const int messages = count(count, d.getSmsFolder());
    const int contacts = count(count, d.getPbFolder());
    EXPECT_GT(messages + contacts, 0);
    AnswerPowerOffWhenAsked();
    d.requestQuit(QuitSource::User);
    ASSERT_TRUE(WaitFor([&] { return terminations == 1; }));
    // Written again, and a new start reads the same folders.
    EXPECT_TRUE(QFileInfo::exists(path));
    app.reset();
    QLXAppDelegate& again = Make(true);
    EXPECT_EQ(count(count, again.getSmsFolder()), messages);
    EXPECT_EQ(count(count, again.getPbFolder()), contacts);
}

TEST_F(DelegateTest, ClosingTheWindowQuitsUnlessItIsToBeMinimised) {
    struct Case {
        const char* minimise;  // "MinizeToDockWhenCloseTool" in AutoDial.plist
        bool ends;
    };
    for (const Case& c : {Case{"0", true}, Case{"1", false}}) {
        QVariantMap autoDial{{"MinizeToDockWhenCloseTool", c.minimise},
                             {"DisconnectDialupconnectionWhenExitTool", "1"}};
        QString error;
        ASSERT_TRUE(UserPlist::Write("AutoDial.plist", autoDial, &error)) << error.toStdString();
        terminations = 0;
        QLXAppDelegate& d = Make();
        AnswerPowerOffWhenAsked();
        MainWindow* w = d.mainWindow();
        w->show();
        EXPECT_FALSE(w->close()) << "the end, or the taskbar, takes the window; never the close";
        if (c.ends) {
            EXPECT_TRUE(WaitFor([&] { return terminations == 1; })) << c.minimise;
        } else {
            EXPECT_TRUE(WaitFor([&] { return w->isMinimized(); })) << c.minimise;
            QCoreApplication::processEvents();
            EXPECT_EQ(terminations, 0);
            EXPECT_TRUE(w->isVisible());
        }
        app.reset();
    }
}

// A text field with the keyboard focus blinks its cursor, waking the application twice a
// second: the window opened on any view, and every view switched to, puts the focus in no
// text field of its own accord, except the call view's number, which is there to be typed.
TEST_F(DelegateTest, NoViewPutsTheFocusInATextFieldOnItsOwn) {
    auto focusText = [] {
        QWidget* f = QApplication::focusWidget();
        const bool text = f && (qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) ||
                                qobject_cast<QPlainTextEdit*>(f) ||
                                qobject_cast<QAbstractSpinBox*>(f));
        return text ? f->metaObject()->className() + std::string(" ") +
                          f->objectName().toStdString()
                    : std::string();
    };
    for (int start : {VIEW_SMS, VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_DIALUP, VIEW_STATISTICS,
                      VIEW_USSD, VIEW_STK}) {
        env.memoryDefaults.setObject(QString::number(start), "ViewTag");
        QLXAppDelegate& d = Make();
        MainWindow* w = d.mainWindow();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == w; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(focusText(), "") << "opened on view " << start;
        for (int tag : {VIEW_SMS, VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_DIALUP,
                        VIEW_STATISTICS, VIEW_USSD, VIEW_STK}) {
            d.switchToView(tag);
            QCoreApplication::processEvents();
            EXPECT_EQ(focusText(), "") << "switched to view " << tag << " from " << start;
        }
        app.reset();
    }
}

TEST_F(DelegateTest, TheStatusButtonOpensThePinEntryWhileTheSimAsksForIt) {
    QLXAppDelegate& d = Make();
    // Once by the settings controller when the state comes, once by the button.
    env.modalRuns.expect({}, -1001);
    agent->SetState(SYS_PINREQ);
    ASSERT_TRUE(WaitFor([&] { return env.modalRuns.remaining() == 0; }));
    env.modalRuns.expect([](QDialog* dialog) { EXPECT_TRUE(dialog != nullptr); }, -1001);
    d.mainWindow()->status().statusButton()->click();
    EXPECT_EQ(env.modalRuns.remaining(), 0);
    // At home the button does nothing.
    agent->SetState(SYS_NETHOME);
    ASSERT_TRUE(WaitFor([&] { return d.connected() && d.sysState() == SYS_NETHOME; }));
    d.mainWindow()->status().statusButton()->click();
}

TEST_F(DelegateTest, ADamagedProfileIsKeptAsideTheUserIsToldOnceAndItIsNeverWrittenOver) {
    QDir().mkpath(dir.path() + "/profile");
    const QString path = dir.path() + "/profile/QLX.bin";
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    const QByteArray garbage("QLX PROFILE\0\x02\0\0\0\0\0\0\0MFOL\xff\xff", 26);
    bad.write(garbage);
    bad.close();
    QStringList told;
    env.onUnexpected = [&](const QString& what) { told << what; };
    QLXAppDelegate& d = Make(true);
    ASSERT_TRUE(WaitFor([&] { return !env.boxes.shown().empty(); }));
    EXPECT_EQ(env.boxes.shown()[0].caption, "MSGBOX_CAPTION");
    EXPECT_TRUE(env.boxes.shown()[0].text.contains("damaged"))
        << env.boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(d.getSmsFolder()->item_list.empty());
    AnswerPowerOffWhenAsked();
    d.requestQuit(QuitSource::User);
    ASSERT_TRUE(WaitFor([&] { return terminations == 1; }));
    EXPECT_EQ(env.boxes.shown().size(), 1u) << "told once";
    QFile kept(path + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    EXPECT_TRUE(QFileInfo::exists(path)) << "a fresh profile is written beside it";
}

TEST_F(DelegateTest, TheQuitActionEndsOnceAndLaterRequestsChangeNothing) {
    QLXAppDelegate& d = Make();
    AnswerPowerOffWhenAsked();
    d.mainWindow()->quitAction()->trigger();
    d.requestQuit(QuitSource::Signal);  // joins the same end
    ASSERT_TRUE(WaitFor([&] { return terminations == 1; }));
    // Once ended, further requests change nothing.
    d.requestQuit(QuitSource::Signal);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
}

}  // namespace

namespace {

// The support page is a setting; only a web address is opened, and a missing FAQ opens nothing.
TEST(HelpMenu, TheSupportPageIsAWebAddressFromTheSettingsOrTheInfoPlist) {
    QTemporaryDir dir;
    const QString overlay = dir.path() + "/Info.plist";
    struct Case {
        const char* setting;  // nullptr: not set
        const char* info;     // the Info.plist value
        const char* opens;    // "" for nothing
    };
    const Case cases[] = {
        {nullptr, "", ""},
        {"https://support.example.com/dialer", "", "https://support.example.com/dialer"},
        {" http://support.example.com/a?b=c ", "", "http://support.example.com/a?b=c"},
        {nullptr, "https://info.example.com/help", "https://info.example.com/help"},
        {"", "https://info.example.com/help", "https://info.example.com/help"},
        {"https://mine.example.com/", "https://info.example.com/help", "https://mine.example.com/"},
        // Not a web page: nothing is handed to the desktop to run or open.
        {"file:///etc/passwd", "", ""},
        {"javascript:alert(1)", "", ""},
        {"ftp://files.example.com/faq", "", ""},
        {"/usr/bin/xterm", "", ""},
        {"https://", "", ""},
        {"not an address", "", ""},
    };
    for (const Case& c : cases) {
        QString error;
        ASSERT_TRUE(WritePlistFile(overlay, QVariantMap{{"SupportPage", QString(c.info)}}, &error))
            << error.toStdString();
        Bundle bundle(dir.path() + "/no-resources", overlay);
        MemoryDefaults defaults;
        if (c.setting) defaults.setObject(QString(c.setting), "SupportPage");
        EXPECT_EQ(SupportPage(&defaults, &bundle).toString().toStdString(), c.opens)
            << (c.setting ? c.setting : "(unset)") << " / " << c.info;
    }
}

TEST(HelpMenu, TheFaqIsTheResourcesDocumentWhenThereIsOne) {
    QTemporaryDir dir;
    Bundle bundle(dir.path(), "");
    EXPECT_EQ(FaqDocument(&bundle), "");
    EXPECT_EQ(FaqDocument(nullptr), "");
    QFile faq(dir.path() + "/Quorvel_FAQ_1.0.pdf");
    ASSERT_TRUE(faq.open(QIODevice::WriteOnly));
    faq.write("%PDF-1.4\n");
    faq.close();
    EXPECT_EQ(FaqDocument(&bundle), dir.path() + "/Quorvel_FAQ_1.0.pdf");
}

TEST_F(DelegateTest, TheHelpItemsOpenOnlyWhatThereIs) {
    env.memoryDefaults.setObject(QString("https://support.example.com/dialer"), "SupportPage");
    QLXAppDelegate& d = Make();
    QList<QUrl> opened;
    d.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    auto* help = d.mainWindow()->findChild<QAction*>("helpAction");
    auto* faq = d.mainWindow()->findChild<QAction*>("faqAction");
    ASSERT_TRUE(help && faq);
    EXPECT_TRUE(help->isEnabled());
    // The shipped resources have no FAQ document.
    EXPECT_EQ(faq->isEnabled(), !FaqDocument(env.bundle).isEmpty());
    help->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("https://support.example.com/dialer"));
    d.ShowFAQ();
    EXPECT_EQ(opened.size(), FaqDocument(env.bundle).isEmpty() ? 1 : 2);
    // A setting changed to something that is not a web page opens nothing.
    env.memoryDefaults.setObject(QString("file:///etc/passwd"), "SupportPage");
    d.showHelp();
    EXPECT_EQ(opened.size(), FaqDocument(env.bundle).isEmpty() ? 1 : 2);
}

}  // namespace
