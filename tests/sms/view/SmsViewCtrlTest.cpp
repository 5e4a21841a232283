// The SMS view controller through the fake agent: the SMS-ready sequence (configuration, IMSI,
// the read marks, the counts answered in any order, the download), the used counts, dialog mode
// as a counter told to the call-history view once each way, the memory-full notice and the
// guards that keep a download from starting while something else is open.
#include <gtest/gtest.h>

#include <algorithm>

#include "ItemRequests.h"
#include "NotificationCenter.h"
#include "SMSViewCtrl.h"
#include "SmsDownload.h"
#include "SmsFolders.h"
#include "SmsViewKit.h"
#include "ViewSwitching.h"
#include "utility.h"

namespace {

// Stands for the call-history view: records what the SMS view tells it.
class CallHistoryProbe : public CMsgTarget {
public:
    ~CallHistoryProbe() override { DetachTarget(); }
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CH_ENABLE_OPERATION)
            told.push_back(static_cast<int>(wParam) * 10 + static_cast<int>(lParam));
    }
    std::vector<int> told;  // 0 entered, 1 left (wParam 0: the SMS view)
};

class SmsCtrl : public SmsViewBase {
protected:
    SmsCtrl() {
        app.callHistory = probe.GetTargetHandle();
        agent.SetState(SYS_NETHOME);
        ctrl = std::make_unique<SMSViewCtrl>(app);
        Drain();
    }
    ~SmsCtrl() override {
        ctrl.reset();
        Drain();
        utility::setModalCounter(false);
    }

    void Urc(const std::string& line) {
        ASSERT_TRUE(agent.Urc(line)) << line;
        Drain();
    }
    // The storage ready: configuration and IMSI answered; the counts are then pending.
    void Ready(const char* imsi = "262011234567890") {
        agent.SetState(SYS_PINREADY);
        Drain();
        Urc("+EIND: 1");
        ASSERT_TRUE(agent.AnswerFirst<CReqConfigSms>(0));
        Drain();
        ASSERT_TRUE(agent.AnswerFirst<CReqGetIMSI>(0, [&](CResponse* r) {
            static_cast<RespText*>(r)->m_Value = CString(QString(imsi).toStdWString().c_str());
        }));
        Drain();
    }
    // Pending counts by user value (0 "SM", 1 "ME", 2 the final one).
    CReqCountSms* Count(long user) {
        for (CBaseReq* r : agent.Pending())
            if (auto* c = dynamic_cast<CReqCountSms*>(r); c && c->m_lExtValue == user) return c;
        return nullptr;
    }
    void AnswerCount(long user, int result, std::vector<int> v) {
        CReqCountSms* c = Count(user);
        ASSERT_NE(c, nullptr) << "count " << user;
        agent.Answer(c, result, [&](CResponse* r) { static_cast<RespInts*>(r)->m_Value = v; });
        Drain();
    }
    // Answers every read of the download with "nothing there" until it ends.
    void AnswerReads() {
        for (int guard = 0; guard < 200 && agent.Find<CReqReadSms>(); ++guard) {
            agent.AnswerFirst<CReqReadSms>(
                0, [](CResponse* r) { static_cast<RespChar*>(r)->m_Value = 0; });
            Drain();
        }
    }
    int Logged(const std::string& name) {
        return static_cast<int>(std::count(agent.Log().begin(), agent.Log().end(), name));
    }

    CallHistoryProbe probe;
    std::unique_ptr<SMSViewCtrl> ctrl;
};

TEST_F(SmsCtrl, StorageReadyConfiguresChecksTheSimAndDownloadsWithCountsInAnyOrder) {
    // The three count answers in each order they can come in.
    const std::vector<std::vector<long>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        probe.told.clear();
        agent.SetState(SYS_NETHOME - 10);  // down, so the next notice subscribes again
        Drain();
        Ready();
        ASSERT_NE(ctrl->smsReadController(), nullptr);
        EXPECT_EQ(ctrl->m_nEnterDlg(), 1) << "the download holds dialog mode";
        EXPECT_EQ(probe.told, std::vector<int>{0});
        for (long user : order) {
            const std::vector<int> v =
                user == 1 ? std::vector<int>{1, 100, 4} : std::vector<int>{1, 50, 3};
            AnswerCount(user, 0, v);
        }
        ASSERT_TRUE(agent.Find<CReqReadSms>()) << "the reading starts once all counts are in: "
                                               << ::testing::PrintToString(agent.Log());
        AnswerReads();
        EXPECT_EQ(ctrl->smsReadController(), nullptr) << "released when it ends";
        EXPECT_EQ(ctrl->m_nEnterDlg(), 0);
        EXPECT_EQ(probe.told, (std::vector<int>{0, 1})) << "entered and left once";
        // Used counts are the modem's, not the used count less the first index.
        EXPECT_EQ(ctrl->m_numSIM, 3);
        EXPECT_EQ(ctrl->m_numME, 4);
    }
    ctrl->smsTree().setSelectedItemWithIndex(kSmsHandsetInbox);
    ctrl->smsList().updateStatusBar();
    EXPECT_EQ(app.statusMessages.last().toStdString(), "7 used");
}

TEST_F(SmsCtrl, AnotherSimEmptiesTheReadMarksAndTheSameSimKeepsThem) {
    marks.AdoptImsi("262011234567890");
    marks.SetRead(3, true);
    Ready("262011234567890");
    EXPECT_EQ(marks.IsRead(3), std::optional<bool>(true));

    // The SIM goes while the storages are counted: the download ends with its notice.
    agent.SetState(SYS_NOSIM);
    Drain();
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_READMESSAGE", MB_TYPE_OK, 1);
    agent.CancelAll();
    Drain();
    EXPECT_EQ(ctrl->m_nEnterDlg(), 0);
    Ready("262029999999999");
    EXPECT_EQ(marks.IsRead(3), std::nullopt);
    EXPECT_EQ(marks.Imsi(), "262029999999999");
}

TEST_F(SmsCtrl, AFailedImsiKeepsTheMarksAndStillDownloads) {
    marks.AdoptImsi("262011234567890");
    marks.SetRead(3, true);
    agent.SetState(SYS_PINREADY);
    Drain();
    Urc("+EIND: 1");
    ASSERT_TRUE(agent.AnswerFirst<CReqConfigSms>(10)) << "a failed configuration asks all the same";
    Drain();
    ASSERT_TRUE(agent.AnswerFirst<CReqGetIMSI>(10));
    Drain();
    EXPECT_EQ(marks.IsRead(3), std::optional<bool>(true));
    EXPECT_NE(Count(0), nullptr);
}

TEST_F(SmsCtrl, NoDownloadWhileAJobOrAMessageBoxIsOpen) {
    // A storage job's window is open: nothing is refreshed or started.
    ctrl->smsList().setsmsJobThreadDlg(reinterpret_cast<smsJobThreadDlg*>(&probe));
    Ready();
    EXPECT_EQ(Count(0), nullptr);
    EXPECT_EQ(ctrl->smsReadController(), nullptr);
    ctrl->smsList().setsmsJobThreadDlg(nullptr);

    // A message box is up: the folders are refreshed, but no download starts.
    Folder(kSmsPcInbox)->SetFolderName(L"stale");
    agent.SetState(SYS_NOSIM);
    Drain();
    utility::setModalCounter(true);
    Ready();
    EXPECT_EQ(Count(0), nullptr);
    CString name;
    Folder(kSmsPcInbox)->GetFolderName(name);
    EXPECT_EQ(WCharToString::CStringToNSString(name), env.tr("IDS_SMS_FOLDER4"));
}

TEST_F(SmsCtrl, TheStateFollowsTheModemAndTheReadyUnitIsSubscribedOnce) {
    agent.SetState(SYS_PINREADY);
    Drain();
    Urc("+EIND: 1");
    EXPECT_TRUE(ctrl->getSimStatus());
    EXPECT_TRUE(ctrl->getConnStatus());
    // A second notice at or above the ready state does not subscribe again (which would bring
    // the known ready value, and a second configuration).
    agent.SetState(SYS_NETHOME);
    Drain();
    EXPECT_EQ(Logged("CReqConfigSms"), 1);
    EXPECT_TRUE(ctrl->commandState().download);

    agent.SetState(SYS_NOSIM);
    Drain();
    EXPECT_FALSE(ctrl->getSimStatus());
    EXPECT_FALSE(ctrl->getConnStatus());
    EXPECT_FALSE(ctrl->commandState().download);
    EXPECT_EQ(ctrl->m_nNewMsg, 0);
}

TEST_F(SmsCtrl, TheMemoryFullNoticeShowsOnceUntilTheMemoryHasRoomAgain) {
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MEMORYFULL", MB_TYPE_OK, 1);
    Urc("+CIEV: 7,3");
    Urc("+CIEV: 7,3");
    EXPECT_EQ(env.boxes.shown().size(), 1u);
    Urc("+CIEV: 7,0");
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MEMORYFULL", MB_TYPE_OK, 1);
    Urc("+CIEV: 7,3");
    EXPECT_EQ(env.boxes.shown().size(), 2u);
}

TEST_F(SmsCtrl, AFailedFinalCountEndsTheDownloadWithANotice) {
    Ready();
    AnswerCount(0, 0, {1, 50, 3});
    AnswerCount(1, 0, {1, 100, 4});
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_READMESSAGE", MB_TYPE_OK, 1);
    AnswerCount(2, 12, {});
    Drain();
    EXPECT_EQ(ctrl->smsReadController(), nullptr);
    EXPECT_EQ(ctrl->m_nEnterDlg(), 0);
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1}));
    EXPECT_EQ(agent.Find<CReqReadSms>(), nullptr);
}

TEST_F(SmsCtrl, DialogModeIsACounterAndTheMemoryFullDownloadWaitsForIt) {
    agent.SetState(SYS_PINREADY);
    Drain();
    Urc("+EIND: 1");
    agent.CancelAll();
    Drain();
    // Two windows open, one closes: still in dialog mode, told once each way.
    ctrl->enterDlg();
    ctrl->enterDlg();
    ctrl->leaveDlg();
    EXPECT_EQ(ctrl->m_nEnterDlg(), 1);
    EXPECT_FALSE(ctrl->commandState().enabled);
    EXPECT_FALSE(ctrl->commandState().download);
    const int counts = Logged("CReqCountSms");
    ctrl->updateFullSms();
    ctrl->smsDownload();
    EXPECT_EQ(Logged("CReqCountSms"), counts) << "no download while a window is open";
    ctrl->leaveDlg();
    ctrl->leaveDlg();  // one time too many: the count stays at 0
    EXPECT_EQ(ctrl->m_nEnterDlg(), 0);
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1}));
    EXPECT_TRUE(ctrl->commandState().enabled);

    ctrl->updateFullSms();
    EXPECT_NE(Count(0), nullptr) << "with nothing open the download starts";
    EXPECT_EQ(ctrl->m_nEnterDlg(), 1);
}

TEST_F(SmsCtrl, RecountsOutsideADownloadUpdateTheUsedCounts) {
    agent.PostCountSms(ctrl->GetTargetHandle(), WM_RSP_CALLBACK, kStepCountSms, CString(L"ME"),
                       kCountDevice);
    AnswerCount(1, 0, {1, 100, 42});
    EXPECT_EQ(ctrl->m_numME, 42);
    agent.PostCountSms(ctrl->GetTargetHandle(), WM_RSP_CALLBACK, kStepCountSms, CString(L"SM"),
                       kCountSim);
    AnswerCount(0, 302, {});
    EXPECT_EQ(ctrl->m_numSIM, 0) << "a failed count changes nothing";
}

TEST_F(SmsCtrl, ThePreviewFollowsTheSelectionAndAMessageShownCountsAsRead) {
    app.names = {{"+4915112345678", "Anna"}};
    SMSMessage* unread = Add(kSmsPcInbox, {"+4915112345678", L"see you at seven", 1});
    Add(kSmsPcInbox, {"+4930111", L"second", 2});
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPcInbox);
    EXPECT_EQ(ctrl->preview().number, "Anna");
    EXPECT_EQ(ctrl->preview().content, "see you at seven");
    EXPECT_EQ(unread->GetStatus(), 2);
    EXPECT_EQ(app.folderChanges, 1) << "the computer folder is saved";
    ctrl->smsList().selectItem(1);
    EXPECT_EQ(ctrl->preview().number, "+4930111");
    ctrl->smsTree().setSelectedItemWithIndex(kSmsDraft);
    EXPECT_TRUE(ctrl->preview().content.isEmpty());
    EXPECT_EQ(ctrl->getLastSelectItem(), kSmsDraft);
}

TEST_F(SmsCtrl, CopyCutPasteAndDeleteBetweenComputerFoldersAndTheTrash) {
    SMSMessage* a = Add(kSmsPcInbox, {"+491", L"first", 2});
    SMSMessage* b = Add(kSmsPcInbox, {"+492", L"second", 2});
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPcInbox);
    ctrl->smsCopy();
    EXPECT_EQ(ctrl->getMsgVector(), std::vector<SMSMessage*>{a});
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPersonal);
    ASSERT_TRUE(ctrl->commandState().paste);
    ctrl->smsPaste();
    ASSERT_EQ(Folder(kSmsPersonal)->GetItemCount(), 1);
    EXPECT_NE(Folder(kSmsPersonal)->item_list.front(), a) << "a copy";
    EXPECT_EQ(ctrl->smsList().getItemCount(), 1) << "the folder shown is refreshed";

    // Cut the second one and paste it: it moves, and the clipboard is spent.
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPcInbox);
    ctrl->smsList().selectItem(1);
    ctrl->smsCut();
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPersonal);
    ctrl->smsPaste();
    EXPECT_EQ(Folder(kSmsPcInbox)->item_list, std::list<SMSMessage*>{a});
    EXPECT_EQ(Folder(kSmsPersonal)->GetItemCount(), 2);
    EXPECT_TRUE(ctrl->getMsgVector().empty());
    EXPECT_FALSE(ctrl->commandState().paste);

    // Delete asks, then moves into the trash with the origin noted.
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MESSAGE_DELETE", MB_TYPE_YESNO, 1);
    ctrl->smsList().selectItem(1);
    ctrl->smsDelete();
    ASSERT_EQ(Folder(kSmsTrashCan)->item_list, std::list<SMSMessage*>{b});
    EXPECT_EQ(b->GetDeleteOrigin(), kOriginPersonal);
    // In the trash, delete is for good (the message is freed).
    ctrl->smsTree().setSelectedItemWithIndex(kSmsTrashCan);
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_FOLDER_TRASHDELETE", MB_TYPE_YESNO, 1);
    ctrl->smsDelete();
    EXPECT_EQ(Folder(kSmsTrashCan)->GetItemCount(), 0);
    EXPECT_EQ(ctrl->smsList().getItemCount(), 0);
    EXPECT_GE(app.folderChanges, 3);
}

TEST_F(SmsCtrl, PastingIntoTheSimRunsAStorageJobInDialogMode) {
    Urc("+EIND: 1");  // storage ready; the configuration is left unanswered
    Add(kSmsPcInbox, {"+491", L"keep on the SIM", 2});
    ctrl->smsTree().setSelectedItemWithIndex(kSmsPcInbox);
    ctrl->smsCopy();
    ctrl->smsTree().setSelectedItemWithIndex(kSmsHandsetInbox);
    ASSERT_TRUE(ctrl->commandState().paste);
    ctrl->smsPaste();
    ASSERT_NE(ctrl->jobWindow(), nullptr);
    EXPECT_EQ(ctrl->smsList().getsmsJobThreadDlg(), ctrl->jobWindow());
    EXPECT_EQ(ctrl->m_nEnterDlg(), 1);
    EXPECT_FALSE(ctrl->commandState().enabled);
    EXPECT_EQ(probe.told, std::vector<int>{0});
    ASSERT_TRUE(agent.AnswerFirst<CReqWriteSms>(
        0, [](CResponse* r) { static_cast<RespChar*>(r)->m_Value = 1; }));
    Drain();
    // The storages are counted again before the job ends.
    AnswerCount(0, 0, {1, 25, 1});
    AnswerCount(1, 0, {26, 75, 0});
    Drain();
    EXPECT_EQ(ctrl->jobWindow(), nullptr);
    EXPECT_EQ(ctrl->smsList().getsmsJobThreadDlg(), nullptr);
    EXPECT_EQ(ctrl->m_nEnterDlg(), 0);
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1}));
    EXPECT_EQ(ctrl->m_numSIM, 1);
    EXPECT_EQ(ctrl->smsList().getItemCount(), 1) << "the handset inbox shows the copy";
}

}  // namespace
