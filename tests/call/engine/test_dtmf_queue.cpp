// Tones after the dialled number: pauses, waits for the user, and the call's state deciding
// when they go.
#include <gtest/gtest.h>

#include "CallTestKit.h"
#include "DtmfQueue.h"
#include "FakeComAgent.h"
#include "Requests.h"
#include "TextConv.h"

namespace {

using Lines = std::vector<std::string>;

// The call view's part: forwards the engine's reports to the queue, records what it shows.
class View : public CallClient, public DtmfQueueHost {
public:
    // Set after construction, because the engine needs the view and the queue needs both. The
    // reports below use it unchecked.
    DtmfQueue* queue = nullptr;
    Lines got;
    void onCallDialed(const CCall& c, int e) override { queue->onCallDialed(c, e); }
    void onCallUpdated(const CCallList&) override { queue->onCallUpdated(); }
    void onDTMFSent(int r) override { queue->onDTMFSent(r); }
    // Records the kind and the text still to go, so a pause before p456 reads "p p456".
    void showDtmfWin(char kind, const CString& t) override {
        got.push_back(std::string(1, kind) + " " + CStringToStdString(t));
    }
    // Left out of the record: a test cannot tell from got that the window was closed.
    void dismissDtmfWin() override {}
    void startDtmfTimer(unsigned ms) override { got.push_back("timer " + std::to_string(ms)); }
    void stopDtmfTimer() override { got.push_back("timer off"); }
};

class DtmfTest : public ::testing::Test {
protected:
    // Destruction runs from the bottom up: the queue goes before the engine it uses, and the
    // engine before the view and the agent.
    CMainLoop loop;
    FakeComAgent agent;
    View view;
    std::unique_ptr<CallEngine> engine;
    std::unique_ptr<DtmfQueue> queue;

    void SetUp() override {
        agent.SetState(SYS_NETHOME);
        engine = std::make_unique<CallEngine>(&view, &agent);
        queue = std::make_unique<DtmfQueue>(engine.get(), &view);
        // Must come before the posted work is run, since the engine's reports go through this
        // pointer.
        view.queue = queue.get();
        RunPosted(loop);
    }
    void TearDown() override {
        // Cancelled requests are answered while the engine and the queue still exist to receive
        // them.
        agent.CancelAll();
        RunPosted(loop);
    }
    // Dials the string and brings the call to the given state.
    void Dial(const wchar_t* text, int state) {
        CString dial, tones;
        ASSERT_TRUE(queue->crackDialString(CString(text), dial, tones));
        // The tones go along as the second argument, but the request must hold the number alone.
        ASSERT_EQ(engine->MoCall(dial, tones, CString()), 0);
        EXPECT_EQ(agent.Find<CReqMakeCall>()->m_Data.s[0], dial);
        ASSERT_TRUE(agent.AnswerFirst<CReqMakeCall>(0, [](CResponse* p) {
            dynamic_cast<RespCalls*>(p)->m_Value = L({{1, 0, 2}});
        }));
        RunPosted(loop);
        agent.SetCallList(L({{1, 0, state}}));
        RunPosted(loop);
    }
    // The tones of the pending DTMF request, answered; empty when none is pending.
    std::string SentTones() {
        // Answering is part of the check: the answer is what moves the queue to its next step. The
        // text is read first, as the request is finished by the answer.
        auto* r = agent.Find<CReqSendDtmf>();
        if (!r) return "";
        std::string t = CStringToStdString(r->m_Data.s[0]);
        agent.Answer(r, 0);
        RunPosted(loop);
        return t;
    }
};

TEST_F(DtmfTest, DialStringsSplit) {
    struct Row {
        const wchar_t* text;
        bool ok;
        const char* dial;
        const char* tones;
    } rows[] = {
        {L"0123p456", true, "0123", "p456"}, {L"+4930w1#", true, "+4930", "w1#"},
        {L"0123", true, "0123", ""},         {L"p123", false, "", ""},
        {L"01+23", false, "", ""},           {L"", false, "", ""},
        {L"0123x4", false, "", ""},
        {L"01234567890123456789012345678901234567890", false, "", ""},  // 41 characters
    };
    for (const Row& r : rows) {
        CString dial, tones;
        EXPECT_EQ(queue->crackDialString(CString(r.text), dial, tones), r.ok) << r.dial;
        // For a refused string the two outputs are not looked at, so nothing is promised about
        // them.
        if (!r.ok) continue;
        EXPECT_EQ(CStringToStdString(dial), r.dial);
        EXPECT_EQ(CStringToStdString(tones), r.tones);
    }
}

TEST_F(DtmfTest, PauseThenTonesOnceTheCallIsActive) {
    Dial(L"0123pp456", 2);
    EXPECT_TRUE(view.got.empty());  // still dialing: nothing yet
    agent.SetCallList(L({{1, 0, 0}}));
    RunPosted(loop);
    // The string's tones are pp456. The first p is taken off and starts the 3000 ms pause; the
    // second is still in the text shown.
    EXPECT_EQ(view.got, (Lines{"p p456", "timer 3000"}));
    queue->onDtmfTimer();  // the first pause sends nothing, the second one follows
    EXPECT_EQ(SentTones(), "");
    EXPECT_EQ(view.got.back(), "timer 3000");
    queue->onDtmfTimer();
    EXPECT_EQ(SentTones(), "456");
    // -1 means that no call has tones waiting.
    EXPECT_EQ(queue->idxForDtmf, -1);
}

TEST_F(DtmfTest, WaitAsksThenPauses) {
    Dial(L"0123w456p78", 0);
    // A wait asks the user with the rest of the string and starts no timer.
    EXPECT_EQ(view.got, (Lines{"w 456p78"}));
    // A keypad tone answered meanwhile does not move the queue.
    ASSERT_EQ(engine->SendDTMF(CString(L"5")), 0);
    EXPECT_EQ(SentTones(), "5");
    EXPECT_EQ(view.got.size(), 1u);
    // After the yes the tones go at once, up to the next pause. Answering 456 then starts the
    // timer for 78.
    queue->onDtmfConfirm(true);
    EXPECT_EQ(SentTones(), "456");
    EXPECT_EQ(view.got.back(), "timer 3000");
    queue->onDtmfTimer();
    EXPECT_EQ(SentTones(), "78");
}

TEST_F(DtmfTest, HoldDropsTheQueueAndATrailingPauseSendsNothing) {
    Dial(L"0123p456", 0);
    agent.SetCallList(L({{1, 0, 1}}));
    RunPosted(loop);
    EXPECT_EQ(view.got.back(), "timer off");
    EXPECT_TRUE(queue->strForDtmf.IsEmpty());
    // A timer that fires late finds an empty queue and must send nothing to the held call.
    queue->onDtmfTimer();
    EXPECT_EQ(agent.Find<CReqSendDtmf>(), nullptr);

    view.got.clear();
    // Ends the first call, so that the second dial starts from an empty list.
    agent.SetCallList(CCallList());
    RunPosted(loop);
    // A pause with no tones after it is dropped: no window, no timer and no call kept for tones.
    Dial(L"0123p", 0);
    EXPECT_TRUE(view.got.empty());
    EXPECT_EQ(queue->idxForDtmf, -1);
}

}  // namespace
