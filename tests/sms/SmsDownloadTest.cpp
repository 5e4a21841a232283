// The download on the fake agent: counts answered in any order and kept with their storage,
// the reading from the first index up to the used count, the folders by status, read marks,
// cancel, a refused read, the messages missed while it runs, and the window in progress.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "AppPaths.h"
#include "MainLoop.h"
#include "ProgressPanel.h"
#include "RunPosted.h"
#include "Screenshot.h"
#include "SmsDialogMode.h"
#include "SmsDownload.h"
#include "SmsIndexMap.h"
#include "SmsStorageJob.h"
#include "SmsTestSupport.h"
#include "SmsTestTree.h"

namespace {

constexpr int kUnread = SMSMessage::kStatusUnread;
constexpr int kRead = SMSMessage::kStatusRead;
constexpr int kUnsent = SMSMessage::kStatusUnsent;

// What the modem holds at one index: a status and a text (no entry: an empty record).
struct Stored {
    int index;
    int status;
    const char* text;
};

class SmsDownloadTest : public SmsChainTest {
protected:
    SmsDownloadTest() {
        env.notes.addObserver(this, kNoteOnDestroyDlg, [this](const Notification& n) {
            ++ended;
            endId = n.userInfo.value(kItemMessageID).toInt();
        });
    }
    // The count requests of init, handed to the download as the view does, in the given
    // order of user values, with these answers.
    void Counts(SmsDownload& d, std::vector<long> order, std::vector<int> sim,
                std::vector<int> me) {
        for (long user : order) {
            const std::vector<int>& v = user == kCountDevice ? me : sim;
            d.setTotalNumber(!v.empty(), user, v);
        }
        while (agent.AnswerFirst<CReqCountSms>(0)) {
        }
        RunPosted(loop);
    }
    // Answers reads until none is outstanding, from what each storage holds; answers the
    // indices asked in order.
    std::vector<std::pair<std::wstring, int>> ReadAll(const std::vector<Stored>& sm,
                                                      const std::vector<Stored>& me,
                                                      int limit = 1000) {
        std::vector<std::pair<std::wstring, int>> asked;
        while (limit-- > 0) {
            auto* r = agent.Find<CReqReadSms>();
            if (!r) break;
            const std::wstring storage = r->m_Data.s[0].GetString();
            const int index = r->m_Data.n[0];
            asked.emplace_back(storage, index);
            const Stored* found = nullptr;
            for (const Stored& s : storage == L"SM" ? sm : me)
                if (s.index == index) found = &s;
            auto* msg = static_cast<SMSMessage*>(r->m_Data.p[0]);
            agent.Answer(r, found ? 0 : 300, [&](CResponse* p) {
                dynamic_cast<RespChar*>(p)->m_Value = found ? 1 : 0;
                if (!found) return;
                msg->SetStatus(found->status);
                msg->SetText(found->text, false);
                msg->SetAddress(CString("+15550001"));
                msg->SetMemType(CString(storage.c_str()));
            });
            RunPosted(loop);
        }
        return asked;
    }
    // Drops what a finished case left pending, so the next case answers its own requests.
    void Drop() {
        agent.CancelAll();
        RunPosted(loop);
    }
    std::vector<std::string> Texts(int n) {
        std::vector<std::string> out;
        for (SMSMessage* m : t.at(n)->item_list) out.push_back(m->GetText());
        return out;
    }

    int ended = 0;
    int endId = -1;
};

TEST_F(SmsDownloadTest, ReadsTheDeviceThenTheSimUpToTheUsedCountIntoInboxAndOutbox) {
    SmsDownload d(ctx);
    ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(PendingCounts(agent), (std::vector<std::wstring>{L"SM", L"ME", L"SM"}));
    // The device is numbered after a SIM of 50; it holds nothing. The SIM holds three of 50.
    Counts(d, {kCountFinal, kCountDevice, kCountSim}, {1, 50, 3}, {51, 100, 0});
    EXPECT_EQ(agent.Find<CReqReadSms>(), nullptr) << "nothing is read before the window is up";
    d.startReading();
    const auto asked = ReadAll({{1, kUnread, "one"}, {5, kUnsent, "five"}, {9, kRead, "nine"}}, {});
    std::vector<std::pair<std::wstring, int>> expected{{L"ME", 51}};
    for (int i = 1; i <= 9; ++i) expected.emplace_back(L"SM", i);
    EXPECT_EQ(asked, expected) << "an empty device is tried once; the SIM stops at its third";
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(Texts(kSmsHandsetInbox), (std::vector<std::string>{"one", "nine"}));
    EXPECT_EQ(Texts(kSmsHandsetOutbox), (std::vector<std::string>{"five"}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(endId, 2);
    EXPECT_EQ(mode.count(), 0);
}

TEST_F(SmsDownloadTest, CountsInAnyOrderStayWithTheirStorageAndAFailedOneIsEmpty) {
    struct Case {
        const char* name;
        std::vector<long> order;
        std::vector<int> sim, me;
        std::vector<std::pair<std::wstring, int>> asked;
    };
    const Case cases[] = {
        {"device first",
         {kCountDevice, kCountSim, kCountFinal},
         {1, 3, 1},
         {4, 6, 1},
         {{L"ME", 4}, {L"SM", 1}}},
        {"sim first",
         {kCountSim, kCountFinal, kCountDevice},
         {1, 3, 1},
         {4, 6, 1},
         {{L"ME", 4}, {L"SM", 1}}},
        {"failed sim count",
         {kCountSim, kCountDevice, kCountFinal},
         {},
         {4, 6, 2},
         {{L"ME", 4}, {L"ME", 5}}},
        {"failed device count",
         {kCountFinal, kCountDevice, kCountSim},
         {1, 3, 1},
         {},
         {{L"SM", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drop();
        SmsDownload d(ctx);
        ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
        d.startReading();
        Counts(d, c.order, c.sim, c.me);
        EXPECT_EQ(ReadAll({{1, kRead, "s"}}, {{4, kRead, "m4"}, {5, kRead, "m5"}}), c.asked);
        EXPECT_TRUE(d.finished());
        t.at(kSmsHandsetInbox)->DeleteAllItems();
    }
    EXPECT_EQ(mode.count(), 0);
}

TEST_F(SmsDownloadTest, ARefusedReadOrCancelStopsKeepingWhatWasReadAndLeavesDialogMode) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "refused");
        Drop();
        ended = 0;
        SmsDownload d(ctx);
        ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
        Counts(d, {kCountSim, kCountDevice, kCountFinal}, {1, 10, 5}, {11, 20, 5});
        d.startReading();
        // The modem goes away before the next read is posted; a cancel comes while it runs.
        if (!cancel) agent.RefuseWith(ERR_SYS_STATE);
        ReadAll({}, {{11, kRead, "a"}, {12, kRead, "b"}}, 1);
        if (cancel) d.onCancel();
        ReadAll({}, {{11, kRead, "a"}, {12, kRead, "b"}});
        agent.RefuseWith(0);
        EXPECT_TRUE(d.finished());
        EXPECT_EQ(agent.Find<CReqReadSms>(), nullptr);
        // Cancel lets the read in progress complete; a refusal had none in progress.
        EXPECT_EQ(Texts(kSmsHandsetInbox),
                  cancel ? (std::vector<std::string>{"a", "b"}) : (std::vector<std::string>{"a"}));
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(mode.count(), 0);
        t.at(kSmsHandsetInbox)->DeleteAllItems();
    }
}

// Joining parts needs their received user data: the end-to-end test reads real PDUs for it.
TEST_F(SmsDownloadTest, TheInboxKeepsTheProgramsReadMarksAndRecordsNewOnes) {
    TestIndexMap marks;
    ASSERT_TRUE(marks.dir.isValid());
    SmsIndexMap& map = marks.map;
    ASSERT_TRUE(map.HasMap());
    map.SetRead(2, true);  // the program had marked index 2 read
    map.SetRead(4, false);
    ctx.indexMap = &map;
    SmsDownload d(ctx);
    ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    Counts(d, {kCountSim, kCountDevice, kCountFinal}, {1, 10, 4}, {11, 20, 0});
    d.startReading();
    ReadAll({{1, kUnread, "new"},
             {2, kUnread, "marked read"},
             {3, kRead, "read on the modem"},
             {4, kRead, "marked unread"}},
            {});
    std::vector<int> statuses;
    for (SMSMessage* m : t.at(kSmsHandsetInbox)->item_list) statuses.push_back(m->GetStatus());
    EXPECT_EQ(statuses, (std::vector<int>{kUnread, kRead, kRead, kUnread}));
    EXPECT_EQ(map.IsRead(1), std::optional<bool>(false));
    EXPECT_EQ(map.IsRead(3), std::optional<bool>(true));
}

TEST_F(SmsDownloadTest, AMessageArrivingBehindTheReadingIsMissed) {
    struct Case {
        const char* name;
        int index;
        const wchar_t* storage;
        bool missed;
    };
    // While the device is read at its index 12.
    const Case cases[] = {
        {"ahead on the device", 15, L"ME", false},
        {"on the SIM, still to come", 7, L"SM", false},
        {"behind on the device", 12, L"ME", true},
        {"another storage", 1, L"MT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drop();
        SmsDownload d(ctx);
        ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
        Counts(d, {kCountSim, kCountDevice, kCountFinal}, {1, 10, 1}, {11, 20, 5});
        d.startReading();
        ReadAll({}, {}, 1);  // 11 answered empty, 12 asked
        d.setRcvMsgFlag(c.index, CString(c.storage));
        EXPECT_EQ(d.getRcvMsgFlag(), c.missed);
        d.onCancel();
        Drop();
        EXPECT_TRUE(d.finished());
    }
    // While the SIM is read, a device message is behind.
    Drop();
    SmsDownload d(ctx);
    ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    Counts(d, {kCountSim, kCountDevice, kCountFinal}, {1, 10, 5}, {11, 20, 0});
    d.startReading();
    ReadAll({}, {}, 1);
    EXPECT_EQ(d.currentStorage(), CString(L"SM"));
    d.setRcvMsgFlag(19, CString(L"ME"));
    EXPECT_TRUE(d.getRcvMsgFlag());
    d.onCancel();
    Drop();
    EXPECT_TRUE(d.finished());
}

// At the end of the program a download can go while its read is out: the message the job
// thread fills stays alive until that thread has ended (the agent's end), and is freed then (the
// sanitizer build's leak check would see it otherwise).
TEST_F(SmsDownloadTest, ADownloadDroppedWithAReadOutLeavesItsMessageToTheAgentsEnd) {
    auto d = std::make_unique<SmsDownload>(ctx);
    ASSERT_TRUE(d->init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    Counts(*d, {kCountFinal, kCountDevice, kCountSim}, {1, 50, 3}, {51, 100, 0});
    d->startReading();
    auto* r = agent.Find<CReqReadSms>();
    ASSERT_NE(r, nullptr);
    auto* msg = static_cast<SMSMessage*>(r->m_Data.p[0]);
    d.reset();
    msg->SetText("written by the job thread after the download went", false);
    EXPECT_EQ(msg->GetText(), "written by the job thread after the download went");
}

TEST_F(SmsDownloadTest, ACountThatCannotBeQueuedEndsTheDownloadAtOnce) {
    agent.RefuseWith(ERR_SYS_STATE);
    SmsDownload d(ctx);
    EXPECT_FALSE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(mode.count(), 0);
    EXPECT_EQ(ended, 0);
}

TEST_F(SmsDownloadTest, TheWindowShowsTheStorageProgressAndCancel) {
    SmsTestApp();
    QPointer<smsReadDlg> dlg = new smsReadDlg(ctx);
    ASSERT_TRUE(dlg->init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    Counts(dlg->download(), {kCountSim, kCountDevice, kCountFinal}, {1, 10, 2}, {11, 20, 4});
    dlg->loadWindow(true);
    ReadAll({}, {{11, kRead, "a"}}, 1);
    QWidget* w = dlg->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(dlg->progressBar()->maximum(), 4);
    EXPECT_EQ(dlg->progressBar()->value(), 1);
    EXPECT_TRUE(dlg->cancelButton()->isEnabled());
    EXPECT_EQ(dlg->progress()->text(), env.tr("IDS_SMS_DOWNLOAD_ME"));
    EXPECT_FALSE(WriteScreenshot(w, "sms-download").isEmpty());
    dlg->cancelButton()->click();
    EXPECT_FALSE(dlg->cancelButton()->isEnabled());
    ReadAll({}, {{11, kRead, "a"}, {12, kRead, "b"}});
    EXPECT_TRUE(dlg->download().finished());
    EXPECT_EQ(ended, 1);
    dlg->closeAndRelease();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
    EXPECT_EQ(mode.count(), 0);
}

}  // namespace
