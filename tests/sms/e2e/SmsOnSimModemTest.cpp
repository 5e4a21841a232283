// The download, the storage jobs and the rules end to end: the real agent on the simulated
// modem, whose SIM and device hold stored messages (single, concatenated with 8-bit and 16-bit
// references, UCS-2, a status report, an unsent one). A stand-in for the SMS view keeps the
// counts and hands them to the download, as the view controller does.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../agent/e2e/AgentFixture.h"
#include "../SmsTestTree.h"
#include "ItemRequests.h"
#include "SimPdu.h"
#include "SmsDialogMode.h"
#include "SmsDownload.h"
#include "SmsRules.h"
#include "SmsStorageJob.h"

namespace {

using modemsim::SmsDeliver;
using modemsim::SmsRecord;

const std::vector<int> kHome = {SYS_DISC, SYS_CONN, SYS_ATREADY, SYS_PINREADY, SYS_NETHOME};

// The view's part: the counts of both storages, handed on to a running download.
struct ViewStandIn : CMsgTarget {
    static constexpr long kSentinel = 9;
    SmsHandsetCounts counts;
    int sentinels = 0;
    SmsDownload* download = nullptr;
    int answers = 0;
    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        auto* r = reinterpret_cast<CResponse*>(l);
        if (msg == WM_RSP_CALLBACK && RSP_STEP(w) == kStepCount && r) {
            const bool ok = RSP_RESULT(w) == 0;
            const auto* ints = dynamic_cast<RespInts*>(r);
            const std::vector<int> v = ok && ints ? ints->m_Value : std::vector<int>{};
            if (r->m_lExtValue == kCountSim) counts.sim = SmsStorageCount::fromAnswer(v);
            if (r->m_lExtValue == kCountDevice) counts.device = SmsStorageCount::fromAnswer(v);
            if (download) {
                download->setTotalNumber(ok, r->m_lExtValue, v);
                // The final count opens the window, which starts the reading.
                if (r->m_lExtValue == kCountFinal) download->startReading();
            }
            ++answers;
            if (r->m_lExtValue == kSentinel) ++sentinels;
        }
        ReleaseParam(l);
    }
    ~ViewStandIn() override { DetachTarget(); }
};

SmsRecord Deliver(int stat, const std::u16string& text, std::vector<uint8_t> udh = {},
                  int dcs = modemsim::kDcs7bit, const char* sender = "+15550101") {
    SmsDeliver d;
    d.sca = "+15550000000";
    d.sender = sender;
    d.dcs = dcs;
    d.text = text;
    d.udh = std::move(udh);
    auto e = modemsim::encodeDeliver(d);
    EXPECT_TRUE(e.has_value());
    return SmsRecord{stat, e ? e->hex : "", e ? e->tpduLength : 0};
}

SmsRecord Submit(const char* to, const char* text) {
    SMSMessage m;
    m.SetAsSubmit();
    m.SetAddress(CString(to));
    m.SetText(text, false);
    std::string hex;
    EXPECT_TRUE(m.EncodeSubmitPdu(hex));
    return SmsRecord{2, hex, static_cast<int>(hex.size() / 2) - m.GetSCAddressLength()};
}

SmsRecord Report() {
    modemsim::StatusReport r;
    r.sca = "+15550000000";
    r.messageReference = 7;
    r.recipient = "+15550123";
    const auto e = modemsim::encodeStatusReport(r);
    return SmsRecord{1, e.hex, e.tpduLength};
}

class SmsOnSimModem : public AgentE2E {
protected:
    SmsOnSimModem() : t(env) {
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    }
    void configure(modemsim::Simulator& s) override {
        s.modify([](modemsim::ModemState& st) {
            auto& sm = st.sms.sm;
            auto& me = st.sms.me;
            sm[0] = Deliver(0, u"Hello from the SIM");
            sm[1] = Deliver(1, u"Concatenated with an eight-bit ", {0x00, 0x03, 0x42, 0x02, 0x01});
            sm[3] = Deliver(1, u"reference, in two parts.", {0x00, 0x03, 0x42, 0x02, 0x02});
            sm[4] = Deliver(0, u"Привет, 世界", {}, modemsim::kDcsUcs2);
            sm[5] = Report();
            // A 16-bit reference, the second part stored first.
            sm[6] = Deliver(0, u"sixteen-bit reference.", {0x08, 0x04, 0x12, 0x34, 0x02, 0x02});
            sm[7] = Deliver(0, u"Joined by a ", {0x08, 0x04, 0x12, 0x34, 0x02, 0x01});
            me[0] = Submit("+15550199", "Draft on the device");
            me[2] = Deliver(1, u"Stored in the device");
        });
    }
    void SetUp() override {
        AgentE2E::SetUp();
        Plug();
        ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
        ctx.agent = &agent();
        ctx.countOwner = view.GetTargetHandle();
        ctx.env = &env;
        ctx.dialogMode = &mode;
        ctx.handsetInbox = t.at(kSmsHandsetInbox);
        ctx.handsetOutbox = t.at(kSmsHandsetOutbox);
        env.notes.addObserver(this, "", [this](const Notification& n) {
            if (n.name == kNoteOnDestroyDlg) ++downloadsEnded;
            if (n.name == kNoteSmsDestroyDialog) ++jobsEnded;
        });
    }
    void TearDown() override {
        env.notes.removeObserver(this);
        AgentE2E::TearDown();
    }

    // A full download as the view runs it; answers whether it ended.
    bool Download() {
        SmsDownload d(ctx);
        view.download = &d;
        const int before = downloadsEnded;
        EXPECT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
        const bool ended = Pump([&] { return downloadsEnded > before; });
        view.download = nullptr;
        EXPECT_EQ(mode.count(), 0);
        return ended;
    }
    // Counts both storages for the rules. The agent answers in order, so once a last count
    // of its own is back, every count posted before (a job's recounts too) has arrived.
    void Recount() {
        const int before = view.sentinels;
        for (long user : {long(kCountSim), long(kCountDevice), ViewStandIn::kSentinel})
            agent().PostCountSms(view.GetTargetHandle(), WM_RSP_CALLBACK, kStepCount,
                                 CString(user == kCountDevice ? L"ME" : L"SM"), user);
        ASSERT_TRUE(Pump([&] { return view.sentinels > before; }));
    }
    // Runs a job the rules asked for to its end.
    void RunJob(const SmsRuleResult& r) {
        ASSERT_EQ(r.kind, SmsRuleResult::kJob);
        SmsStorageJob job(ctx);
        job.initWithParameter(r.job);
        const int before = jobsEnded;
        ASSERT_TRUE(job.doJob());
        ASSERT_TRUE(Pump([&] { return jobsEnded > before; }));
        Drain(loop());
    }
    std::vector<std::string> Texts(int n) {
        std::vector<std::string> out;
        for (SMSMessage* m : t.at(n)->item_list)
            out.push_back(QString::fromStdWString(m->GetWText()).toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    int StoredOn(const char* storage) {
        const auto st = sim().state();
        const auto& v = std::string(storage) == "SM" ? st.sms.sm : st.sms.me;
        return static_cast<int>(
            std::count_if(v.begin(), v.end(), [](auto& r) { return r.has_value(); }));
    }
    void EmptyHandset() {
        t.at(kSmsHandsetInbox)->DeleteAllItems();
        t.at(kSmsHandsetOutbox)->DeleteAllItems();
    }

    TestEnvironment env;
    SmsTestTree t;
    SmsDialogMode mode;
    ViewStandIn view;
    SmsJobContext ctx;
    int downloadsEnded = 0;
    int jobsEnded = 0;
};

const std::vector<std::string> kInbox = {
    "Concatenated with an eight-bit reference, in two parts.",
    "Hello from the SIM",
    "Joined by a sixteen-bit reference.",
    "Stored in the device",
    "Привет, 世界",
};

TEST_F(SmsOnSimModem, TheStoredMessagesDownloadIntoTheRightFoldersWithTheirTexts) {
    ASSERT_TRUE(Download());
    EXPECT_EQ(Texts(kSmsHandsetInbox), kInbox);
    EXPECT_EQ(Texts(kSmsHandsetOutbox), (std::vector<std::string>{"Draft on the device"}));
    // The device is numbered after the SIM's 25 records: its count is not "used minus first".
    EXPECT_TRUE(view.counts.device.known);
    EXPECT_EQ(view.counts.device.first, 26);
    EXPECT_EQ(view.counts.device.used, 2);
    EXPECT_EQ(view.counts.sim.used, 7);
    for (SMSMessage* m : t.at(kSmsHandsetInbox)->item_list) {
        CString storage;
        m->GetMemType(storage);
        EXPECT_TRUE(storage == CString(L"SM") || storage == CString(L"ME"));
    }
}

TEST_F(SmsOnSimModem, ACopyToTheComputerAndAMoveBackAndADeleteKeepEveryMessage) {
    ASSERT_TRUE(Download());
    Recount();
    SmsRules rules(t.ctrl, &env);
    SMSMessage* hello = nullptr;
    for (SMSMessage* m : t.at(kSmsHandsetInbox)->item_list)
        if (m->GetText() == "Hello from the SIM") hello = m;
    ASSERT_NE(hello, nullptr);

    // Copy to the personal folder: at once, on the computer.
    auto r =
        rules.copyMessage(t.node(kSmsHandsetInbox), t.node(kSmsPersonal), {hello}, view.counts);
    ASSERT_EQ(r.kind, SmsRuleResult::kDone);
    ASSERT_EQ(t.at(kSmsPersonal)->GetItemCount(), 1);
    SMSMessage* copy = t.at(kSmsPersonal)->item_list.front();
    EXPECT_EQ(SmsTestTree::storageOf(copy), "PC");

    // Move it back into the handset inbox: written to the SIM, gone from the computer.
    const int onSim = StoredOn("SM");
    const std::vector<SMSMessage*> back{copy};
    RunJob(rules.moveMessage(t.node(kSmsPersonal), t.node(kSmsHandsetInbox), back, false,
                             view.counts));
    EXPECT_EQ(StoredOn("SM"), onSim + 1);
    EXPECT_EQ(t.at(kSmsPersonal)->GetItemCount(), 0);
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 6);

    // Delete the original: erased from the SIM, into the trash on the computer.
    Recount();
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MESSAGE_DELETE", MB_TYPE_YESNO, 1);
    const std::vector<SMSMessage*> gone{hello};
    RunJob(rules.deleteCommand(t.node(kSmsHandsetInbox), gone, view.counts));
    EXPECT_EQ(StoredOn("SM"), onSim);
    ASSERT_EQ(t.at(kSmsTrashCan)->GetItemCount(), 1);
    EXPECT_EQ(t.at(kSmsTrashCan)->item_list.front(), hello);
    EXPECT_EQ(hello->GetDeleteOrigin(), kOriginHandsetInbox);
    EXPECT_EQ(SmsTestTree::storageOf(hello), "PC");

    // What the modem holds now downloads as the folders show it.
    const std::vector<std::string> shown = Texts(kSmsHandsetInbox);
    EmptyHandset();
    ASSERT_TRUE(Download());
    EXPECT_EQ(Texts(kSmsHandsetInbox), shown);
}

TEST_F(SmsOnSimModem, AFullSimSendsCopiesToTheDeviceAndAFullHandsetRefusesThem) {
    sim().modify([](modemsim::ModemState& st) {
        for (auto& r : st.sms.sm)
            if (!r) r = Deliver(1, u"filler");
    });
    Recount();
    EXPECT_FALSE(view.counts.sim.hasRoom());
    EXPECT_EQ(SmsRules::chooseStorage(view.counts), CString(L"ME"));
    SmsRules rules(t.ctrl, &env);
    SMSMessage* m = t.add(kSmsPcInbox, SMSMessage::kStatusRead, "+15550177", "to the device");
    const std::vector<SMSMessage*> msgs{m};
    const int onDevice = StoredOn("ME");
    RunJob(rules.copyMessage(t.node(kSmsPcInbox), t.node(kSmsHandsetInbox), msgs, view.counts));
    EXPECT_EQ(StoredOn("ME"), onDevice + 1);
    ASSERT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 1);
    EXPECT_EQ(SmsTestTree::storageOf(t.at(kSmsHandsetInbox)->item_list.front()), "ME");

    sim().modify([](modemsim::ModemState& st) {
        for (auto& r : st.sms.me)
            if (!r) r = Deliver(1, u"filler");
    });
    Recount();
    EXPECT_TRUE(SmsRules::isHandsetFull(view.counts));
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MEMORYFULL", MB_TYPE_OK, 1);
    EXPECT_EQ(
        rules.copyMessage(t.node(kSmsPcInbox), t.node(kSmsHandsetInbox), msgs, view.counts).kind,
        SmsRuleResult::kRefused);
}

TEST_F(SmsOnSimModem, AnUnplugDuringTheDownloadLosesAndDoublesNothing) {
    SmsDownload d(ctx);
    view.download = &d;
    ASSERT_TRUE(d.init(t.at(kSmsHandsetInbox), t.at(kSmsHandsetOutbox)));
    ASSERT_TRUE(Pump([&] { return d.readCount() >= 2; }));
    sim().unplug();
    ASSERT_TRUE(Pump([&] { return d.finished(); }));
    view.download = nullptr;
    EXPECT_EQ(mode.count(), 0) << "the download left dialog mode";
    EXPECT_EQ(downloadsEnded, 1);
    // What was read is there once.
    std::vector<std::string> partial = Texts(kSmsHandsetInbox);
    EXPECT_EQ(std::adjacent_find(partial.begin(), partial.end()), partial.end());
    EXPECT_GE(partial.size() + Texts(kSmsHandsetOutbox).size(), 1u);

    // Plugged in again, a new download (the handset folders emptied first, as the view does)
    // brings every message once.
    std::string error;
    ASSERT_TRUE(sim().plug(&error)) << error;
    Plug();
    ASSERT_TRUE(WaitState(SYS_NETHOME));
    EmptyHandset();
    ASSERT_TRUE(Download());
    EXPECT_EQ(Texts(kSmsHandsetInbox), kInbox);
    EXPECT_EQ(Texts(kSmsHandsetOutbox), (std::vector<std::string>{"Draft on the device"}));
}

}  // namespace
