// The settings controller and its window over the fake agent: what each state does, the pages
// as their fields say, the operator search that the user can leave, registering, the network
// type, the stored options, and a screenshot of every page.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "AppPaths.h"
#include "AutoDialFile.h"
#include "DialupMgr.h"
#include "DialupSettingsController.h"
#include "PropertyList.h"
#include "Screenshot.h"
#include "SettingsHook.h"
#include "SettingsPages.h"
#include "SettingsTestKit.h"
#include "settingsController.h"
#include "verifyPwdDialog.h"

namespace {

class SettingsWindow : public SettingsUiTest {
protected:
    SettingsWindow() {
        AppPaths::SetConfigDir(config.path());
        app.operators["26201"] = {{"servname", "Example"}, {"apn", "internet"}};
        app.operators["Example Net"] = {{"servname", "Example"}, {"apn", "internet"}};
        app.dialup = &dialup;
    }
    ~SettingsWindow() override {
        ctrl.reset();
        AppPaths::SetConfigDir(QString());
    }
    void Make() {
        ctrl = std::make_unique<settingsController>(app);
        Run();
    }
    void State(int s) {
        agent.SetState(s);
        Run();
    }
    // The SIM is ready and its lock state known.
    void Ready(bool locked) {
        State(SYS_PINREADY);
        ASSERT_TRUE(agent.AnswerFirst<CReqGetSimLock>(
            0, [&](CResponse* p) { dynamic_cast<RespChar*>(p)->m_Value = locked; }));
        Run();
    }
    void Operators(std::vector<std::tuple<int, const wchar_t*, int>> entries) {
        ASSERT_TRUE(agent.AnswerFirst<CReqListOperator>(0, [&](CResponse* p) {
            auto& list = dynamic_cast<RespOpers*>(p)->m_Value;
            for (auto& [stat, code, act] : entries) {
                OPERINFOEX e;
                e.nStat = static_cast<int16_t>(stat);
                e.strNumeric = code;
                e.nAcT = static_cast<int16_t>(act);
                list.push_back(e);
            }
        }));
        Run();
    }
    int Count(const std::string& cls) const {
        int n = 0;
        for (const std::string& c : agent.Log()) n += c == cls;
        return n;
    }
    // Every label and button of the widget shows its whole text.
    static void ExpectNothingCut(QWidget* w) {
        for (QLabel* l : w->findChildren<QLabel*>()) {
            if (l->isVisibleTo(w) && !l->wordWrap() && !l->text().isEmpty()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            }
        }
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(w) && !b->text().isEmpty()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            }
        }
    }

    QTemporaryDir config;
    DialupMgr dialup{DialupMgrConfig{}};
    std::unique_ptr<settingsController> ctrl;
};

TEST_F(SettingsWindow, StatesForwardedAndTheSimStatesOpenTheirDialog) {
    std::vector<int> jobs;
    auto expectDialog = [&] {
        env.modalRuns.expect(
            [&](QDialog* d) {
                jobs.push_back(dynamic_cast<verifyPwdDialog&>(*d).job());
                // The state's text is up before the dialog opens.
                ASSERT_FALSE(app.statusStates.empty());
                EXPECT_EQ(app.statusStates.back(), agent.GetSysState());
            },
            kModalAborted);
    };
    for (int i = 0; i < 4; ++i) expectDialog();
    agent.SetState(SYS_PINREQ);  // known before the controller exists: told at once
    Make();
    ASSERT_EQ(app.statusStates, std::vector<int>{SYS_PINREQ});
    for (int s : {SYS_PUKREQ, SYS_PIN2REQ, SYS_PUK2REQ}) State(s);
    EXPECT_EQ(jobs, (std::vector<int>{PWD_PIN, PWD_PUK, PWD_PIN2, PWD_PUK2}));
    State(SYS_NOSIM);
    State(SYS_NETHOME);
    EXPECT_EQ(app.statusStates, (std::vector<int>{SYS_PINREQ, SYS_PUKREQ, SYS_PIN2REQ, SYS_PUK2REQ,
                                                  SYS_NOSIM, SYS_NETHOME}));
    EXPECT_EQ(ctrl->secDialog(), nullptr);
}

TEST_F(SettingsWindow, OneDialogAtATimeAndAnUnplugClosesIt) {
    Make();
    int runs = 0;
    env.modalRuns.expect(
        [&](QDialog*) {
            ++runs;
            EXPECT_FALSE(ctrl->showPwdDialog(PWD_CHANGE_PIN)) << "one is open already";
            // The modem goes while the dialog waits: it ends.
            State(SYS_NODEV);
            EXPECT_FALSE(ctrl->secDialog()->isVisible());
        },
        kModalAborted);
    State(SYS_PINREQ);
    EXPECT_EQ(runs, 1);
}

TEST_F(SettingsWindow, OperatorFoundGoesToTheStatusAndTheDialupPage) {
    Make();
    QString servList;
    auto* page = new QLabel("dial-up page");
    ctrl->setDialupSettingsController(page, {.updateServList =
                                                 [&](const QString& n) {
                                                     servList = n;
                                                     return 0;
                                                 },
                                             .saveChanges = {}});
    Ready(false);
    State(SYS_NETHOME);
    ASSERT_TRUE(agent.AnswerFirst<CReqGetOperator>(
        0, [](CResponse* p) { dynamic_cast<RespOper*>(p)->m_Value.strOper = L"Example Net"; }));
    Run();
    EXPECT_EQ(servList, "Example");
    ASSERT_FALSE(app.statusTexts.isEmpty());
    EXPECT_EQ(app.statusTexts.back(), "Example");
    Operators({{2, L"26201", 2}, {1, L"99999", 0}});
    ASSERT_EQ(dialup.GetOpList().size(), 1u);
    EXPECT_EQ(dialup.GetOpList()[0].apn, "internet");
    ctrl->selectPage(settingsController::PAGE_DIALUP);
    EXPECT_TRUE(page->isVisibleTo(ctrl->window())) << "the handed page is the Dial-up page";
    ctrl->selectPage(settingsController::PAGE_SMS);
    EXPECT_FALSE(page->isVisibleTo(ctrl->window()));
}

TEST_F(SettingsWindow, SearchShowsItsProgressAndALeftSearchChangesNothing) {
    Make();
    Ready(false);
    ctrl->window();
    NetworkSettingsController* net = ctrl->networkPage();
    ctrl->selectPage(settingsController::PAGE_NETWORK);
    net->manualSelect->click();
    ASSERT_TRUE(net->refreshBtn->isEnabled());
    net->refreshBtn->click();
    EXPECT_TRUE(net->promptShown());
    EXPECT_EQ(net->promptText->text(), env.tr("IDS_PROMPT_SEARCHING"));
    EXPECT_EQ(net->promptBusy->maximum(), 0) << "a busy bar: no end is known";
    EXPECT_FALSE(net->refreshBtn->isEnabled()) << "one search at a time";
    EXPECT_TRUE(net->promptCancel->isEnabled());
    EXPECT_TRUE(ctrl->buttons()->isEnabled()) << "the window can be closed meanwhile";

    // The window closes while the modem searches; its late answer changes nothing.
    env.modalRuns.expect({}, kModalAborted);
    ctrl->showSettingsWindow();
    EXPECT_FALSE(net->promptShown());
    Operators({{2, L"26201", 2}, {1, L"26202", 0}});
    EXPECT_EQ(net->plmnList->topLevelItemCount(), 0);
    EXPECT_TRUE(dialup.GetOpList().empty());

    // A search that is waited for fills the list.
    net->refreshBtn->click();
    Operators({{2, L"26201", 2}, {1, L"26202", 0}});
    EXPECT_FALSE(net->promptShown());
    ASSERT_EQ(net->plmnList->topLevelItemCount(), 2);
    EXPECT_EQ(net->plmnList->topLevelItem(0)->text(0), "Example");
    EXPECT_EQ(net->plmnList->topLevelItem(0)->text(1), "UMTS/HSPA");
    EXPECT_EQ(net->plmnList->topLevelItem(1)->text(0), env.tr("IDS_CC_UNKNOWN_OPERATOR"));
    EXPECT_EQ(dialup.GetOpList().size(), 1u);
}

TEST_F(SettingsWindow, RegisterSendsOnlyRowsWithAnOperatorCode) {
    ENTRYINFO stored;
    stored.servname = "Stored profile";
    dialup.AddOpList(&stored);
    Make();
    Ready(false);
    ctrl->window();
    NetworkSettingsController* net = ctrl->networkPage();
    ctrl->selectPage(settingsController::PAGE_NETWORK);
    net->manualSelect->click();
    // The list shown first comes from the stored profiles: no code to register with.
    ASSERT_EQ(net->plmnList->topLevelItemCount(), 1);
    net->plmnList->setCurrentItem(net->plmnList->topLevelItem(0));
    ASSERT_TRUE(net->registerBtn->isEnabled());
    env.boxes.expect("MSGBOX_CAPTION", "IDS_CC_INVALID_REG_NETWORK", MB_TYPE_OK, 1);
    net->registerBtn->click();
    EXPECT_EQ(Count("CReqSetOperator"), 0);

    net->refreshBtn->click();
    Operators({{1, L"26201", 2}, {1, L"26202", 0}});
    // An unknown operator cannot be chosen either.
    net->plmnList->setCurrentItem(net->plmnList->topLevelItem(1));
    env.boxes.expect("MSGBOX_CAPTION", "IDS_CC_INVALID_REG_NETWORK", MB_TYPE_OK, 1);
    net->registerBtn->click();
    EXPECT_EQ(Count("CReqSetOperator"), 0);

    net->plmnList->setCurrentItem(net->plmnList->topLevelItem(0));
    net->registerBtn->click();
    auto* r = agent.Find<CReqSetOperator>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_Data.n[0], 1);
    EXPECT_EQ(r->m_Data.s[0], CString(L"26201"));
    EXPECT_EQ(r->m_lExtValue, 2);
    EXPECT_FALSE(net->registerBtn->isEnabled());
    ASSERT_TRUE(agent.AnswerFirst<CReqSetOperator>(0));
    Run();
    EXPECT_FALSE(ctrl->logic().m_bNetworkAuto);
    EXPECT_EQ(net->curOperator->text(), "Example(UMTS/HSPA)");
}

TEST_F(SettingsWindow, AutomaticSelectionWaitsForTheModemThenEmptiesTheList) {
    Make();
    Ready(false);
    ctrl->window();
    NetworkSettingsController* net = ctrl->networkPage();
    ctrl->selectPage(settingsController::PAGE_NETWORK);
    net->autoSelect->click();  // already automatic: nothing to ask
    EXPECT_EQ(Count("CReqSetOperator"), 0);
    net->manualSelect->click();
    EXPECT_FALSE(ctrl->logic().m_bNetworkAuto);
    net->refreshBtn->click();
    Operators({{1, L"26201", 2}});
    ASSERT_EQ(net->plmnList->topLevelItemCount(), 1);
    EXPECT_TRUE(net->plmnList->isEnabled());

    net->autoSelect->click();
    auto* r = agent.Find<CReqSetOperator>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_Data.n[0], 0);
    EXPECT_TRUE(r->m_Data.s[0].IsEmpty());
    EXPECT_TRUE(net->promptShown());
    EXPECT_EQ(net->promptText->text(), env.tr("IDS_PROMPT_REGISTERING"));
    ASSERT_TRUE(agent.AnswerFirst<CReqSetOperator>(0));
    Run();
    EXPECT_FALSE(net->promptShown());
    EXPECT_TRUE(ctrl->logic().m_bNetworkAuto);
    EXPECT_TRUE(net->autoSelect->isChecked());
    EXPECT_EQ(net->plmnList->topLevelItemCount(), 0);
    EXPECT_FALSE(net->plmnList->isEnabled());
    EXPECT_FALSE(net->registerBtn->isEnabled());

    // Refused, the waiting panel stays until the user cancels it.
    net->manualSelect->click();
    agent.RefuseWith(1024);
    net->autoSelect->click();
    EXPECT_TRUE(net->promptShown());
    EXPECT_FALSE(net->prompting());
    net->promptCancel->click();
    EXPECT_FALSE(net->promptShown());
    agent.RefuseWith(0);
}

TEST_F(SettingsWindow, NetworkTypeInForceSendsNothingAndAFailureGoesBack) {
    Make();
    Ready(false);
    State(SYS_NETHOME);
    ASSERT_TRUE(agent.AnswerFirst<CReqQueryRatPs>(0, [](CResponse* p) {
        dynamic_cast<RespInts*>(p)->m_Value = {0, 0, 2, 0};
    }));
    Run();
    NetworkSettingsController* net = (ctrl->window(), ctrl->networkPage());
    EXPECT_EQ(net->networkTypeBox->currentIndex(), 2);
    net->OnNetworkTypeSelChange(2);
    EXPECT_EQ(Count("CReqSetNetWorkType"), 0);
    net->networkTypeBox->setCurrentIndex(3);
    net->OnNetworkTypeSelChange(3);
    ASSERT_EQ(Count("CReqSetNetWorkType"), 1);
    EXPECT_FALSE(net->networkTypeBox->isEnabled());
    ASSERT_TRUE(agent.AnswerFirst<CReqSetNetWorkType>(0x7f00));
    Run();
    EXPECT_EQ(net->networkTypeBox->currentIndex(), 2);
    EXPECT_TRUE(net->networkTypeBox->isEnabled());
    net->networkTypeBox->setCurrentIndex(3);
    net->OnNetworkTypeSelChange(3);
    ASSERT_TRUE(agent.AnswerFirst<CReqSetNetWorkType>(0));
    Run();
    EXPECT_EQ(ctrl->logic().m_nRatMode, 2);
    EXPECT_EQ(ctrl->logic().m_nPreferRat, 2);

    // A refused change gets no answer: the type in force is back and the box usable at once.
    agent.RefuseWith(1024);
    net->networkTypeBox->setCurrentIndex(1);
    net->OnNetworkTypeSelChange(1);
    EXPECT_EQ(net->networkTypeBox->currentIndex(), 3);
    EXPECT_TRUE(net->networkTypeBox->isEnabled());
    agent.RefuseWith(0);
    net->networkTypeBox->setCurrentIndex(0);
    net->OnNetworkTypeSelChange(0);
    EXPECT_EQ(Count("CReqSetNetWorkType"), 3);
}

TEST_F(SettingsWindow, ClosingStoresTheSmsDefaultsAndTheStartOptions) {
    Make();
    ctrl->window();
    smsSettingControl* sms = ctrl->smsPage();
    // Missing keys show checked; a 0 shows unchecked.
    env.memoryDefaults.setInteger(0, kDefaultsPlaySoundMsgArriving);
    env.modalRuns.expect(
        [&](QDialog*) {
            EXPECT_TRUE(sms->m_NotifiBtn->isChecked());
            EXPECT_FALSE(sms->m_PlaySoundBtn->isChecked());
            EXPECT_TRUE(sms->m_SaveMode->isChecked());
            ctrl->generalPage()->m_bAutoDialup->setChecked(true);
        },
        kModalAborted);  // Cancel stores too
    ctrl->showSettingsWindow();
    EXPECT_EQ(env.memoryDefaults.integerForKey(kDefaultsNewSMSSaveMode, -1), 1);
    EXPECT_EQ(env.memoryDefaults.integerForKey(kDefaultsShowNotificationMsgArriving, -1), 1);
    EXPECT_EQ(env.memoryDefaults.integerForKey(kDefaultsPlaySoundMsgArriving, -1), 0);
    // The per-user copy holds the boxes; the shipped default is left as it was.
    QVariant written;
    QString error;
    ASSERT_EQ(ReadPlistFile(UserPlist::UserPath(kAutoDialFile), &written, &error), PlistStatus::Ok)
        << error.toStdString();
    EXPECT_EQ(written.toMap().value(kAutoDialAfterToolStartup).toString(), "1");
    EXPECT_EQ(written.toMap().value(kDisconnectDialupconnectionWhenExitTool).toString(), "1");
    EXPECT_EQ(AutoDialOptions::Read().autoDial, 1);
}

TEST_F(SettingsWindow, NoAutoDialFileLeavesTheBoxesAndWritesNothing) {
    QTemporaryDir resources;
    const QString before = AppPaths::ResourcesDir();
    AppPaths::SetResourcesDir(resources.path());
    Make();
    ctrl->window();
    ctrl->generalPage()->m_bAutoDialup->setChecked(true);
    ctrl->quit();
    EXPECT_FALSE(QFile::exists(UserPlist::UserPath(kAutoDialFile)));
    AppPaths::SetResourcesDir(before);
}

TEST_F(SettingsWindow, SimLockButtonFollowsTheLockAndItsDialog) {
    Make();
    Ready(true);
    ctrl->window();
    GeneralSettingsController* gen = ctrl->generalPage();
    EXPECT_EQ(gen->simlockBtn->text(), env.tr("IDS_TITLE_UNLOCK"));
    EXPECT_TRUE(gen->changepinBtn->isEnabled());
    env.modalRuns.expect(
        [&](QDialog* d) {
            auto& dlg = dynamic_cast<verifyPwdDialog&>(*d);
            EXPECT_EQ(dlg.job(), PWD_LOCK_OFF);
            ASSERT_TRUE(ReplyDual<CReqQueryPin>(dlg.target(), 0, SYS_PINREQ, 3));
            dlg.field(0)->setText("1234");
            dlg.okButton()->click();
            ASSERT_TRUE(ReplyDual<CReqSetSimLock>(dlg.target(), 0, SYS_PINREADY, 3));
            env.manualClock.advance(PwdDialogLogic::kPauseMs);
        },
        kModalStopped);
    gen->simlockBtn->click();
    EXPECT_FALSE(ctrl->logic().m_bSimLock);
    EXPECT_EQ(gen->simlockBtn->text(), env.tr("IDS_TITLE_LOCK"));
    EXPECT_FALSE(gen->changepinBtn->isEnabled()) << "the PIN changes only while the lock is on";
    EXPECT_TRUE(gen->changepin2Btn->isEnabled());
}

TEST_F(SettingsWindow, TheDelegatesHookBringsTheDialupPage) {
    auto hook = CreateSettingsController(app);
    ASSERT_TRUE(hook);
    env.modalRuns.expect(
        [&](QDialog* w) {
            auto* list = w->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            list->setCurrentRow(settingsController::PAGE_DIALUP);
            auto* page = w->findChild<DialupSettingsController*>();
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisibleTo(w));
        },
        kModalStopped);
    hook->showWindow();
    hook->quit();
}

TEST_F(SettingsWindow, EveryPageScreenshot) {
    ENTRYINFO profile;
    profile.servname = "Example";
    profile.number = "*99#";
    profile.apn = "internet";
    ASSERT_EQ(dialup.AddProfile(profile), ProfileEdit::Ok);
    Make();
    auto* dialupPage = new DialupSettingsController(app);
    ctrl->setDialupSettingsController(
        dialupPage,
        {.updateServList = [&](const QString& n) { return dialupPage->UpdateServList(n); },
         .saveChanges = [&] { dialupPage->SaveChanges(); }});
    Ready(true);
    State(SYS_NETHOME);
    ASSERT_TRUE(agent.AnswerFirst<CReqGetOperator>(
        0, [](CResponse* p) { dynamic_cast<RespOper*>(p)->m_Value.strOper = L"Example Net"; }));
    ASSERT_TRUE(agent.AnswerFirst<CReqQueryRatPs>(0, [](CResponse* p) {
        dynamic_cast<RespInts*>(p)->m_Value = {0, 0, 2, 2};
    }));
    Run();
    ASSERT_TRUE(agent.Urc("+CGREG: 1,\"1A2B\",\"00C3D4E5\",2"));
    Run();
    QDialog* w = ctrl->window();
    w->show();
    const char* names[] = {"settings-general", "settings-dialup", "settings-network",
                           "settings-sms"};
    for (int p = 0; p < 4; ++p) {
        ctrl->itemTable()->setCurrentRow(p);
        EXPECT_EQ(ctrl->currentPage(), p);
        QApplication::processEvents();
        ExpectNothingCut(w);
        EXPECT_FALSE(WriteScreenshot(w, names[p]).isEmpty());
    }
    NetworkSettingsController* net = ctrl->networkPage();
    EXPECT_EQ(net->curOperator->text(), "Example (UMTS/HSPA)");
    EXPECT_EQ(net->curCellID->text(), "00C3D4E5");
    EXPECT_EQ(net->networkTypeBox->currentIndex(), 3);
    EXPECT_TRUE(net->networkTypeBox->isEnabled());
    // The registration tab while a search runs.
    auto* tabs = net->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ctrl->itemTable()->setCurrentRow(settingsController::PAGE_NETWORK);
    tabs->setCurrentIndex(1);
    net->manualSelect->click();
    net->refreshBtn->click();
    QApplication::processEvents();
    EXPECT_FALSE(WriteScreenshot(w, "settings-network-searching").isEmpty());
    net->CancelRefresh();
    w->hide();
}

}  // namespace
