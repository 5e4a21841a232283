// The SMS view on the simulated modem: the real agent on the Qt bridge and the view in-process.
// When the modem reports its SMS storage ready, the view configures SMS, checks the SIM and
// downloads what the SIM and the device store; the handset folders then show the messages, the
// concatenated ones joined, with the modem's used counts in the status bar. An unplug in the
// middle of the download ends it: the view leaves dialog mode and nothing is listed twice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "AppPaths.h"
#include "ComAgent.h"
#include "FakeDelegate.h"
#include "ModemSim.h"
#include "ProfileTrees.h"
#include "QtBridge.h"
#include "SMSViewCtrl.h"
#include "SimPdu.h"
#include "SmsFolders.h"
#include "SmsIndexMap.h"
#include "Timing.h"

namespace {

using namespace modemsim;

std::unique_ptr<QApplication> MakeApp() {
    static int argc = 1;
    static char name[] = "test_sms_view_e2e";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Stands for the call-history view: what the SMS view tells it of dialog mode.
class CallHistoryProbe : public CMsgTarget {
public:
    ~CallHistoryProbe() override { DetachTarget(); }
    void OnMessage(UINT message, WPARAM, LPARAM lParam) override {
        if (message == WM_CH_ENABLE_OPERATION) told.push_back(static_cast<int>(lParam));
    }
    std::vector<int> told;
};

SmsRecord Stored(const SmsDeliver& m, int stat) {
    const std::optional<EncodedPdu> pdu = encodeDeliver(m);
    EXPECT_TRUE(pdu.has_value());
    SmsRecord r;
    r.stat = stat;
    if (pdu) {
        r.pdu = pdu->hex;
        r.tpduLength = pdu->tpduLength;
    }
    return r;
}

SmsDeliver Deliver(const std::string& sender, const std::u16string& text, int dcs = kDcs7bit,
                   std::vector<uint8_t> udh = {}) {
    SmsDeliver m;
    m.sca = "+15550000000";
    m.sender = sender;
    m.dcs = dcs;
    m.text = text;
    m.udh = std::move(udh);
    m.time = {26, 12, 18, 9, 30, 0, 4};
    return m;
}

class SmsViewOnSimModem : public ::testing::Test {
protected:
    void SetUp() override {
        qapp = MakeApp();
        SetTimingScale(0.1);
        EnsureEmsPool();
        bridge = std::make_unique<CQtBridge>();
        AppPaths::SetConfigDir(dir.path() + "/config");
        marks.Read();
        sim = std::make_unique<Simulator>("ready");
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        // SIM: a single message (read), a message in two parts with an 8-bit reference
        // (unread), a gap, and one in UCS-2. Device: two parts with a 16-bit reference, stored
        // in reverse order.
        sim->modify([](ModemState& s) {
            s.sms.sm[0] = Stored(Deliver("+4915112345678", u"Hello from the SIM"), 1);
            s.sms.sm[1] = Stored(
                Deliver("+4930111222", u"First half, ", kDcs7bit, {0x00, 0x03, 0x21, 0x02, 0x01}),
                0);
            s.sms.sm[2] = Stored(
                Deliver("+4930111222", u"second half.", kDcs7bit, {0x00, 0x03, 0x21, 0x02, 0x02}),
                0);
            s.sms.sm[4] = Stored(Deliver("+8613800138000", u"\u4f60\u597d\u3002", kDcsUcs2), 1);
            s.sms.me[3] = Stored(Deliver("+4917099988877", u"long reference.", kDcs7bit,
                                         {0x08, 0x04, 0x12, 0x34, 0x02, 0x02}),
                                 1);
            s.sms.me[1] = Stored(Deliver("+4917099988877", u"A sixteen-bit ", kDcs7bit,
                                         {0x08, 0x04, 0x12, 0x34, 0x02, 0x01}),
                                 1);
        });
        env = std::make_unique<TestEnvironment>();
        env->onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        agent = std::make_unique<CComAgent>();
        agent->Start(CString());
        app = std::make_unique<FakeDelegate>(*env, agent.get());
        app->smsIndexMap = &marks;
        app->callHistory = probe.GetTargetHandle();
        view = std::make_unique<SMSViewCtrl>(*app);
        agent->Start(CString(sim->atPath().c_str()));
    }
    void TearDown() override {
        if (agent) agent->Stop();
        Wait([] { return false; }, std::chrono::milliseconds(0));
        view.reset();
        Wait([] { return false; }, std::chrono::milliseconds(0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        agent.reset();
        if (app) app->smsFolder.DeleteAllItems();
        app.reset();
        if (sim) sim->stop();
        env.reset();
        bridge.reset();
        qapp.reset();
        AppPaths::SetConfigDir(QString());
        SetTimingScale(1);
    }
    bool Wait(const std::function<bool()>& done,
              std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        return bridge->RunUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return done();
            },
            bound);
    }
    MFolder<SMSMessage>* Folder(int n) { return SmsFolderTree::folderAt(&app->smsFolder, n); }
    // The texts the list shows for a folder, in order.
    std::vector<std::string> Shown(int folder) {
        view->smsTree().setSelectedItemWithIndex(folder);
        std::vector<std::string> out;
        smsListCtrl& list = view->smsList();
        for (int r = 0; r < list.getItemCount(); ++r)
            out.push_back(list.model()->row(r).cell(kSmsColContent).text.toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool DownloadDone() {
        return probe.told.size() >= 2 && !view->smsReadController() && view->m_nEnterDlg() == 0;
    }

    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<CQtBridge> bridge;
    QTemporaryDir dir;
    SmsIndexMap marks;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<CComAgent> agent;
    std::unique_ptr<FakeDelegate> app;
    CallHistoryProbe probe;
    std::unique_ptr<SMSViewCtrl> view;
};

TEST_F(SmsViewOnSimModem, TheStoredMessagesShowInTheHandsetInboxWithTheUsedCounts) {
    ASSERT_TRUE(Wait([&] { return DownloadDone(); })) << "dialog mode told: " << probe.told.size();
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1})) << "entered and left once";
    EXPECT_EQ(Shown(kSmsHandsetInbox),
              (std::vector<std::string>{"A sixteen-bit long reference.", "First half, second half.",
                                        "Hello from the SIM", "\u4f60\u597d\u3002"}));
    EXPECT_TRUE(Shown(kSmsHandsetOutbox).empty());
    EXPECT_EQ(view->m_numSIM, 4) << "the SIM's used count";
    EXPECT_EQ(view->m_numME, 2);
    view->smsTree().setSelectedItemWithIndex(kSmsHandsetInbox);
    view->smsList().updateStatusBar();
    EXPECT_EQ(app->statusMessages.last().toStdString(), "6 used");
    // The SIM's identity is kept with the read marks.
    EXPECT_FALSE(marks.Imsi().isEmpty());
    // Storage kinds stay raw on the messages.
    for (SMSMessage* m : Folder(kSmsHandsetInbox)->item_list) {
        CString mem;
        m->GetMemType(mem);
        EXPECT_TRUE(mem == L"SM" || mem == L"ME");
    }
}

TEST_F(SmsViewOnSimModem, AnUnplugDuringTheDownloadEndsItWithNothingListedTwice) {
    // Unplugged once the first message has been read.
    ASSERT_TRUE(Wait([&] {
        for (const TranscriptEntry& e : sim->transcript())
            if (e.text.rfind("AT+CMGR", 0) == 0) return true;
        return false;
    }));
    sim->unplug();
    ASSERT_TRUE(Wait([&] { return DownloadDone(); })) << "dialog mode told: " << probe.told.size();
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1}));
    const std::vector<std::string> shown = Shown(kSmsHandsetInbox);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    EXPECT_LE(shown.size(), 4u);
}

TEST_F(SmsViewOnSimModem, ACopyToTheComputerAndAMoveBackShowInTheirFolders) {
    ASSERT_TRUE(Wait([&] { return DownloadDone(); }));
    smsListCtrl& list = view->smsList();
    auto rowOf = [&](const char* text) {
        for (int r = 0; r < list.getItemCount(); ++r)
            if (list.model()->row(r).cell(kSmsColContent).text == text) return r;
        return -1;
    };
    view->smsTree().setSelectedItemWithIndex(kSmsHandsetInbox);
    ASSERT_GE(rowOf("Hello from the SIM"), 0);
    list.selectItem(rowOf("Hello from the SIM"));
    view->smsCopy();
    view->smsTree().setSelectedItemWithIndex(kSmsPersonal);
    view->smsPaste();
    EXPECT_EQ(Shown(kSmsPersonal), std::vector<std::string>{"Hello from the SIM"});

    // Back onto the handset: a storage job writes it, and the SIM counts one more.
    list.selectItem(0);
    view->smsCut();
    view->smsTree().setSelectedItemWithIndex(kSmsHandsetInbox);
    view->smsPaste();
    ASSERT_NE(view->jobWindow(), nullptr);
    ASSERT_TRUE(Wait([&] { return !view->jobWindow() && view->m_nEnterDlg() == 0; }));
    // The job's recounts come back after it ended.
    EXPECT_TRUE(Wait([&] { return view->m_numSIM == 5; })) << view->m_numSIM;
    EXPECT_TRUE(Shown(kSmsPersonal).empty()) << "moved, not copied";
    const std::vector<std::string> inbox = Shown(kSmsHandsetInbox);
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), "Hello from the SIM"), 2)
        << "beside the first";
    EXPECT_EQ(probe.told, (std::vector<int>{0, 1, 0, 1}));
}

}  // namespace
