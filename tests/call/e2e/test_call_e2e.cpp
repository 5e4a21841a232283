// The call view on the simulated modem: the real agent on the modem's AT port, the view
// in-process with the application's message bridge, and the call audio on the modem's voice
// port with a sound device of the test's own. Dial, hold, a waiting call taken from its pop-up,
// an incoming call answered from its pop-up, and the end of every call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "../CallViewKit.h"
#include "CallListCtrl.h"
#include "CallPopup.h"
#include "RowModel.h"
#include "RowTable.h"
#include "ComAgent.h"
#include "FakeDelegate.h"
#include "ModemSim.h"
#include "QtBridge.h"
#include "SimModemFixture.h"
#include "TimingScale.h"
#include "VoiceMgr.h"

namespace {

class CallOnSimulatedModem : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> qapp = MakeTestApp();
    ScopedTimingScale timing{0.1};  // the start-up's pauses and polls at a tenth
    std::unique_ptr<CQtBridge> bridge;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CComAgent> agent;
    TestEnvironment env;
    std::unique_ptr<FakeDelegate> app;
    TickedBackend* dev = nullptr;
    std::unique_ptr<VoiceMgr> voice;
    std::unique_ptr<VoiceMgr> spare;  // a test's own call audio in place of the fixture's
    RecordingCallLog log;
    std::unique_ptr<callControl> ctrl;
    std::mutex lock;
    std::condition_variable pushed;

    void SetUp() override {
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        bridge = std::make_unique<CQtBridge>();
        sim = std::make_unique<modemsim::Simulator>("ready");
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        agent = std::make_unique<CComAgent>();
        agent->Start(CString());  // as the delegate does: started before anyone subscribes
        app = std::make_unique<FakeDelegate>(env, agent.get());
        auto backend = std::make_unique<TickedBackend>();
        dev = backend.get();
        voice = std::make_unique<VoiceMgr>(VoiceOptions{}, std::move(backend));
        ASSERT_TRUE(voice->Prepare());
        voice->SetPushHook([this] {
            std::lock_guard<std::mutex> l(lock);
            pushed.notify_all();
        });
        ASSERT_TRUE(voice->AttachPort(sim->voicePath().c_str()));
        app->voiceMgr = voice.get();
        ctrl = std::make_unique<callControl>(*app);
        ctrl->setCallLog(&log);
        agent->Start(CString(sim->atPath().c_str()));
        ASSERT_TRUE(Until([&] { return agent->GetSysState() == SYS_NETHOME; }));
        ASSERT_TRUE(Until([&] { return ctrl->keyPadCtrl()->btnSend()->isEnabled(); }));
    }

    void TearDown() override {
        if (agent) agent->Stop();
        Until([] { return false; }, 50);  // what the stop posted
        ctrl.reset();
        DeleteDeferred();
        if (voice) voice->ReleasePort();
        voice.reset();
        spare.reset();
        agent.reset();
        if (sim) sim->stop();
        bridge.reset();
    }

    // Runs the application's loop until pred holds, waiting for events between the checks.
    bool Until(const std::function<bool()>& pred, int ms = 20000) {
        return bridge->RunUntil(pred, std::chrono::milliseconds(ms));
    }
    const CCallList& Calls() { return *ctrl->engine().callList(); }
    bool Settled() { return !ctrl->engine().isPending(); }
    CallPopup* Popup() {
        CallPopup* p = ctrl->popupWin();
        return p && p->isVisible() ? p : nullptr;
    }
    // Waits until the modem's sound has filled a block for playback.
    bool WaitSound() {
        std::unique_lock<std::mutex> l(lock);
        return pushed.wait_for(l, std::chrono::seconds(10),
                               [&] { return voice->QueuedBlocks() >= 1; });
    }
};

TEST_F(CallOnSimulatedModem, DialHoldTakeAWaitingCallAndEndAll) {
    ctrl->makeCall("+15550100");
    ASSERT_TRUE(Until([&] { return Calls().IsActive(0) && Settled(); }));
    EXPECT_TRUE(ctrl->ticking());
    env.manualClock.advance(3000);
    auto* model = ctrl->callListCtrl()->model();
    EXPECT_EQ(model->text(0, kCallDurationColumn), "00:00:03");
    EXPECT_EQ(model->text(0, kCallNameColumn), "+15550100");

    // The modem's sound comes out as whole blocks of its tone; the microphone's goes in.
    ASSERT_TRUE(dev->play->IsRunning());
    ASSERT_TRUE(dev->capture->IsRunning());
    ASSERT_TRUE(WaitSound());
    std::vector<char> block(voice->BufferSize());
    ASSERT_TRUE(dev->play->Tick(block.data(), block.size()));
    int peak = 0;
    for (size_t i = 0; i + 1 < block.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(
                                  static_cast<uint8_t>(block[i]) | (block[i + 1] << 8)))));
    EXPECT_GT(peak, 4000) << "the simulator's tone";
    std::vector<char> mic(voice->BufferSize(), 0x11);
    ASSERT_TRUE(dev->capture->Tick(mic.data(), mic.size()));
    EXPECT_TRUE(simWaitUntil([&] { return sim->state().voiceBytesIn >= mic.size(); }, 5000));

    // Hold, then back.
    ctrl->callListCtrl()->selectRow(0);
    ctrl->callListCtrl()->button(CMD_SWITCH)->click();
    ASSERT_TRUE(Until([&] { return Calls().IsHeld(0) && Settled(); }));
    EXPECT_FALSE(ctrl->ticking());
    ctrl->callListCtrl()->button(CMD_SWITCH)->click();
    ASSERT_TRUE(Until([&] { return Calls().IsActive(0) && Settled(); }));

    // A second caller: a waiting call, taken from its pop-up, puts the first on hold.
    sim->ring("+15550123");
    ASSERT_TRUE(Until([&] { return Popup() != nullptr; }));
    EXPECT_EQ(Popup()->label()->text(), "Waiting call:");
    EXPECT_EQ(Popup()->number()->text(), "+15550123");
    EXPECT_EQ(ctrl->ringing(), "waiting");
    ASSERT_TRUE(Until([&] { return Popup() && Popup()->btnAnswer()->isEnabled(); }));
    Popup()->btnAnswer()->click();
    ASSERT_TRUE(Until([&] {
        return Calls().size() == 2 && Calls().IsHeld(0) && Calls().IsActive(0) && Settled();
    }));
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_EQ(ctrl->ringing(), "");

    // End the held call, then the active one from the keypad.
    ctrl->callListCtrl()->button(CMD_CUT_HELD)->click();
    ASSERT_TRUE(Until([&] { return Calls().size() == 1 && Settled(); }));
    ctrl->keyPadCtrl()->btnEnd()->click();
    ASSERT_TRUE(Until([&] { return Calls().empty() && Settled(); }));
    EXPECT_FALSE(ctrl->ticking());
    EXPECT_FALSE(ctrl->voicePlaying());
    EXPECT_FALSE(dev->play->IsRunning());
    EXPECT_FALSE(dev->capture->IsRunning());
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].nDir, 0) << "the dialled call";
    EXPECT_EQ(log.calls[1].nDir, 1) << "the call taken from the pop-up";
    EXPECT_EQ(log.calls[1].nStat, 0);
}

TEST_F(CallOnSimulatedModem, AnIncomingCallRingsAndThePopupAnswersIt) {
    sim->ring("+15550177");
    ASSERT_TRUE(Until([&] { return Popup() != nullptr; }));
    EXPECT_EQ(Popup()->label()->text(), "Incoming call:");
    EXPECT_EQ(ctrl->ringing(), "incoming");
    EXPECT_TRUE(dev->play->IsRunning()) << "the call's sound plays from its first ring";
    EXPECT_FALSE(dev->capture->IsRunning()) << "the microphone waits for the answer";
    ASSERT_TRUE(Until([&] { return Popup() && Popup()->btnAnswer()->isEnabled(); }));
    Popup()->btnAnswer()->click();
    ASSERT_TRUE(Until([&] { return Calls().IsActive(0) && Settled(); }));
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_TRUE(dev->capture->IsRunning());
    EXPECT_TRUE(ctrl->ticking());

    // The caller hangs up.
    ASSERT_TRUE(sim->remoteHangup());
    ASSERT_TRUE(Until([&] { return Calls().empty() && log.calls.size() == 1; }));
    EXPECT_EQ(log.calls[0].nDir, 1);
    EXPECT_FALSE(dev->capture->IsRunning());
    EXPECT_FALSE(dev->play->IsRunning());
}

TEST_F(CallOnSimulatedModem, ARejectedCallIsReceivedAndTheModemIsFreeAgain) {
    sim->ring("+15550188");
    ASSERT_TRUE(Until([&] { return Popup() && Popup()->btnReject()->isEnabled(); }));
    Popup()->btnReject()->click();
    ASSERT_TRUE(Until([&] { return Calls().empty() && Settled() && log.calls.size() == 1; }));
    EXPECT_EQ(log.calls[0].nStat, 6) << "turned away by the user: received, not missed";
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_EQ(ctrl->ringing(), "");
    EXPECT_TRUE(ctrl->callListCtrl()->isEnabled());
    // The next dial goes through: nothing stayed blocked.
    ctrl->makeCall("5550100");
    ASSERT_TRUE(Until([&] { return Calls().IsActive(0) && Settled(); }));
    ctrl->keyPadCtrl()->btnEnd()->click();
    ASSERT_TRUE(Until([&] { return Calls().empty() && Settled(); }));
}

TEST_F(CallOnSimulatedModem, WithoutASoundDeviceACallStillWorksAndThatIsSaidOnce) {
    // A card that no machine has: the computer without sound, as on a build server.
    ASSERT_TRUE(voice->ReleasePort());
    spare = std::make_unique<VoiceMgr>(VoiceOptions{},
                                       CreateAlsaBackend("hw:CARD=QuorvelNoSuchCard"));
    EXPECT_FALSE(spare->Prepare());
    ASSERT_TRUE(spare->AttachPort(sim->voicePath().c_str()));
    app->voiceMgr = spare.get();
    for (int call = 0; call < 2; ++call) {
        ctrl->makeCall("+15550100");
        ASSERT_TRUE(Until([&] { return Calls().IsActive(0) && Settled(); }));
        EXPECT_TRUE(ctrl->ticking());
        ASSERT_TRUE(simWaitUntil([&] { return sim->state().voiceBytesOut > 2560; }, 5000));
        EXPECT_EQ(spare->QueuedBlocks(), 0u) << "nothing plays it: nothing piles up";
        ctrl->keyPadCtrl()->btnEnd()->click();
        ASSERT_TRUE(Until([&] { return Calls().empty() && Settled(); }));
    }
    EXPECT_EQ(app->statusMessages.size(), 1) << app->statusMessages.join('|').toStdString();
    EXPECT_EQ(log.calls.size(), 2u);
}

}  // namespace
