// The PIN, PUK and SIM-lock dialog's logic over the test kit's agent, with a window of the
// test's own that records what it is told and runs the pauses when the test says.
#include <gtest/gtest.h>

#include <sstream>

#include "FakeComAgent.h"
#include "MainLoop.h"
#include "PwdDialogLogic.h"
#include "Requests.h"
#include "RunPosted.h"
#include "TextConv.h"

namespace {

using Lines = std::vector<std::string>;

// Messages, field labels and pauses go into one list in the order they arrive, so a test can check
// what came last with got.back(). Button states and the end code are kept apart as plain values.
class View : public PwdDialogView {
public:
    CString text[3];
    Lines got;
    std::function<void()> paused;
    // -1 means that the dialog is still open; endModal replaces it with 1 after a success and 0
    // after giving up in these tests.
    int ended = -1;
    bool ok = false, cancel = false;

    void showField(int f, const char* key) override {
        // A call without a key leaves no line, so the list holds just the fields that get a label.
        if (!key) return;
        std::ostringstream o;
        o << "field " << f << " " << key;
        got.push_back(o.str());
    }
    CString fieldText(int f) const override { return text[f]; }
    void clearField(int f) override { text[f].Empty(); }
    void focusField(int) override {}
    void setMessage(const char* key, int tries) override {
        std::ostringstream o;
        o << key;
        // A negative count means that there is none to show. With 2 the line reads
        // "IDS_PROMPT_REMAIN 2", without a count just the key.
        if (tries >= 0) o << " " << tries;
        got.push_back(o.str());
    }
    void enableOK(bool on) override { ok = on; }
    void enableCancel(bool on) override { cancel = on; }
    void pauseThen(unsigned ms, std::function<void()> then) override {
        std::ostringstream o;
        o << "pause " << ms;
        got.push_back(o.str());
        // Nothing waits here. The continuation is kept until the test calls Resume, which lets it
        // look at the dialog in the middle of a pause. A second pause before that replaces the
        // first.
        paused = std::move(then);
    }
    void endModal(int code) override { ended = code; }
    void Resume() {
        // Taken out and cleared before the call, because the continuation may itself ask for a new
        // pause. Clearing afterwards would throw that one away.
        auto f = std::move(paused);
        paused = nullptr;
        if (f) f();
    }
};

class PwdDialogTest : public ::testing::Test {
protected:
    CMainLoop loop;
    FakeComAgent agent;
    // The order of the members matters. The count is taken once loop and agent exist, and view
    // comes before dlg, which is given its address. Destruction runs backwards, so dlg goes before
    // the view and the agent it points to.
    long before = CHeapObject::LiveCount();
    View view;
    PwdDialogLogic dlg{&agent, &view};

    // Cancelled requests may still have answers queued, so the loop runs before the count.
    // Requests or responses left over after that make the live count differ and fail the test.
    void TearDown() override {
        agent.CancelAll();
        Run();
        EXPECT_EQ(CHeapObject::LiveCount(), before);
    }
    void Run() { RunPosted(loop); }
    // The dialog's oldest pending request of class R (the agent posts requests of its own).
    template <class R>
    R* Mine() {
        // The class alone is not enough, since the agent's own requests can be of the same class;
        // the owner handle picks those of this dialog.
        for (CBaseReq* r : agent.Pending())
            if (auto* t = dynamic_cast<R*>(r); t && r->m_hOwner == dlg.GetTargetHandle()) return t;
        return nullptr;
    }
    // Answers the dialog's oldest request of class R with (state, tries).
    template <class R>
    bool Reply(int rc, int state, int tries) {
        for (CBaseReq* r : agent.Pending())
            if (dynamic_cast<R*>(r) && r->m_hOwner == dlg.GetTargetHandle()) {
                // The callback fills the response before the dialog sees it. State and tries
                // travel together in one value, so the response has to be a RespDual.
                agent.Answer(r, rc, [&](CResponse* p) {
                    dynamic_cast<RespDual*>(p)->m_Value = DualWord(state, tries);
                });
                // Delivers the answer now, so the caller can check the dialog's reaction on the
                // next line. Returning right after it also matters: the pending requests may have
                // changed, and the walk must not go on.
                Run();
                return true;
            }
        return false;
    }
    void Open(int job, int state) {
        // The state is set before the job is shown, because showing the controls already depends
        // on it: with SYS_PINREQ it sends a PIN query, with SYS_NODEV it shows an error.
        agent.SetState(state);
        dlg.setJob(job);
        dlg.showJobCtrls();
    }
    // Fields left out are set to empty, so nothing typed earlier in the test stays behind in them.
    void Type(const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"") {
        view.text[0] = a;
        view.text[1] = b;
        view.text[2] = c;
    }
};

TEST_F(PwdDialogTest, RightPinEndsAfterThePause) {
    Open(PWD_PIN, SYS_PINREQ);
    // The query names the state whose tries are wanted, here those of the PIN. Later tests use the
    // same field to see that the dialog asks about the PUK or PUK2.
    EXPECT_EQ(Mine<CReqQueryPin>()->m_Data.n[0], SYS_PINREQ);
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PINREQ, 3));
    EXPECT_TRUE(view.ok);
    Type(L"123");  // the PIN job sends what is typed: the SIM judges it
    dlg.OnOKClick();
    auto* r = agent.Find<CReqPinValidate>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_Data.s[0], CString(L"123"));
    ASSERT_TRUE(Reply<CReqPinValidate>(0, SYS_PINREADY, 3));
    EXPECT_EQ(view.got.back(), "pause 1000");
    EXPECT_EQ(view.ended, -1);  // the success is shown before the end
    view.Resume();
    EXPECT_EQ(view.ended, 1);
}

TEST_F(PwdDialogTest, FieldChecks) {
    Open(PWD_LOCK_ON, SYS_PINREADY);
    // Three digits again, but here the dialog refuses them itself: the field is cleared and no
    // request goes out, unlike in the PIN job above.
    Type(L"123");
    dlg.OnOKClick();
    EXPECT_EQ(view.got.back(), "IDS_TIPS_PWDWRONG");
    EXPECT_TRUE(view.text[0].IsEmpty());
    EXPECT_EQ(agent.Find<CReqSetSimLock>(), nullptr);

    dlg.setJob(PWD_CHANGE_PIN);
    // The new PIN and its repetition differ, so just these two fields are cleared and the current
    // PIN need not be typed again.
    Type(L"1234", L"5678", L"5679");
    dlg.OnOKClick();
    EXPECT_EQ(view.got.back(), "IDS_PSWMATCH_ERR");
    EXPECT_EQ(view.text[0], CString(L"1234"));
    EXPECT_TRUE(view.text[1].IsEmpty() && view.text[2].IsEmpty());
    // Repeated correctly this time, so the letter is what gets it refused.
    Type(L"1234", L"56a8", L"56a8");
    dlg.OnOKClick();
    EXPECT_EQ(view.got.back(), "IDS_TIPS_PWDWRONG");
    EXPECT_EQ(agent.Find<CReqChangePwd>(), nullptr);
}

TEST_F(PwdDialogTest, WrongPinCountsDownThenThePukJob) {
    Open(PWD_PIN, SYS_PINREQ);
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PINREQ, 3));
    Type(L"0000");
    dlg.OnOKClick();
    // The state is still SYS_PINREQ with 2 tries left, so the job stays the same and a new query
    // for the count follows.
    ASSERT_TRUE(Reply<CReqPinValidate>(16, SYS_PINREQ, 2));
    EXPECT_EQ(dlg.job(), PWD_PIN);
    EXPECT_EQ(view.got.back(), "pause 1000");
    // The fresh count arrives during the pause: shown after it, not before.
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PINREQ, 2));
    EXPECT_NE(view.got.back(), "IDS_PROMPT_REMAIN 2");
    view.Resume();
    EXPECT_EQ(view.got.back(), "IDS_PROMPT_REMAIN 2");
    EXPECT_TRUE(view.ok && view.cancel);

    Type(L"0000");
    dlg.OnOKClick();
    // The same error code as before, but the state now asks for the PUK. The job changes at once,
    // without waiting for the pause to end.
    ASSERT_TRUE(Reply<CReqPinValidate>(16, SYS_PUKREQ, 10));
    EXPECT_EQ(dlg.job(), PWD_PUK);
    EXPECT_EQ(Mine<CReqQueryPin>()->m_Data.n[0], SYS_PUKREQ);
    view.Resume();
}

TEST_F(PwdDialogTest, JobChanges) {
    // +CME ERROR: 12 from any request: the PUK job.
    Open(PWD_CHANGE_PIN, SYS_PINREADY);
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PINREQ, 3));
    Type(L"1234", L"4321", L"4321");
    dlg.OnOKClick();
    // State and tries are 0 here, so the change to the PUK job can come only from the code 12.
    ASSERT_TRUE(Reply<CReqChangePwd>(12, 0, 0));
    EXPECT_EQ(dlg.job(), PWD_PUK);
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PUKREQ, 10));
    // No PIN2 tries left: the PUK2 job asks for its own tries at once.
    dlg.setJob(PWD_CHANGE_PIN2);
    dlg.showJobCtrls();
    // The request itself succeeds; it is the count of 0 that moves the dialog on to the PUK2.
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PIN2REQ, 0));
    EXPECT_EQ(dlg.job(), PWD_PUK2);
    EXPECT_EQ(Mine<CReqQueryPin>()->m_Data.n[0], SYS_PUK2REQ);
    // No PUK2 tries either: the dialog says so and ends.
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PUK2REQ, 0));
    view.Resume();
    EXPECT_EQ(view.ended, 0);
}

TEST_F(PwdDialogTest, LockChangeFlipsTheFlagAndRefusalsLeaveCancel) {
    bool flipped = false;
    dlg.onSimLockChanged = [&] { flipped = true; };
    Open(PWD_LOCK_OFF, SYS_PINREADY);
    Type(L"1234");
    dlg.OnOKClick();
    // 0 asks for the lock to be switched off. The job decides this value, not what was typed.
    EXPECT_EQ(agent.Find<CReqSetSimLock>()->m_Data.n[0], 0);
    ASSERT_TRUE(Reply<CReqSetSimLock>(0, SYS_PINREADY, 3));
    EXPECT_TRUE(flipped);
    view.Resume();
    EXPECT_EQ(view.ended, 1);

    PwdDialogLogic second(&agent, &view);
    agent.SetState(SYS_NODEV);
    // A second dialog shares the view of the first, which has ended. Cancel is reset by hand so
    // that the true checked below must come from the new dialog.
    view.cancel = false;
    second.setJob(PWD_PIN);
    second.showJobCtrls();
    EXPECT_EQ(view.got.back(), "IDS_ERROR_CHANGEPASSWORD");
    EXPECT_TRUE(view.cancel);
}

TEST_F(PwdDialogTest, TimeOutWithoutTriesEnds_LateAnswersChangeNothing) {
    Open(PWD_PUK, SYS_PUKREQ);
    // The PUK job uses all three fields: the PUK, then the new PIN twice.
    Type(L"12345678", L"1111", L"1111");
    dlg.OnOKClick();
    ASSERT_TRUE(Reply<CReqPinValidate>(AT_RC_TIMEOUT, SYS_PUKREQ, 0));
    EXPECT_EQ(view.got.back(), "pause 1000");
    view.Resume();
    EXPECT_EQ(view.ended, 0);
    const size_t seen = view.got.size();
    // This answers the query sent by Open, which has been pending all along. It brings 9 tries,
    // which an open dialog would have shown, so an unchanged list means that the end holds.
    ASSERT_TRUE(Reply<CReqQueryPin>(0, SYS_PUKREQ, 9));  // after the end: nothing changes
    EXPECT_EQ(view.got.size(), seen);
}

}  // namespace
