// The PIN, PUK and SIM-lock dialog as a window over the fake agent: the fields each job shows,
// password echo, the buttons as the answers enable them, the pauses that leave the window
// painting, and a screenshot of every job.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Screenshot.h"
#include "SettingsTestKit.h"
#include "verifyPwdDialog.h"

namespace {

class PwdDialogWindow : public SettingsUiTest {
protected:
    int Shown(verifyPwdDialog& d) {
        int n = 0;
        for (int i = 0; i < 3; ++i) n += d.field(i)->isVisibleTo(&d);
        return n;
    }
    void Type(verifyPwdDialog& d, const QString& a, const QString& b = {}, const QString& c = {}) {
        d.field(0)->setText(a);
        d.field(1)->setText(b);
        d.field(2)->setText(c);
    }
};

TEST_F(PwdDialogWindow, EveryJobShowsItsFieldsAndTries) {
    struct Case {
        int job, state, fields, triesKind;
        const char* firstTitle;
        const char* name;
    } cases[] = {
        {PWD_LOCK_ON, SYS_PINREADY, 1, SYS_PINREQ, "IDS_INPUT_OLDPIN", "lock-on"},
        {PWD_LOCK_OFF, SYS_PINREADY, 1, SYS_PINREQ, "IDS_INPUT_OLDPIN", "lock-off"},
        {PWD_PIN, SYS_PINREQ, 1, SYS_PINREQ, "IDS_INPUT_OLDPIN", "pin"},
        {PWD_PIN2, SYS_PIN2REQ, 1, SYS_PIN2REQ, "IDS_INPUT_OLDPIN2", "pin2"},
        {PWD_CHANGE_PIN, SYS_PINREADY, 3, SYS_PINREQ, "IDS_INPUT_OLDPIN", "change-pin"},
        {PWD_PUK, SYS_PUKREQ, 3, SYS_PUKREQ, "IDS_INPUT_PUK", "puk"},
        {PWD_CHANGE_PIN2, SYS_PINREADY, 3, SYS_PIN2REQ, "IDS_INPUT_OLDPIN2", "change-pin2"},
        {PWD_PUK2, SYS_PUK2REQ, 3, SYS_PUK2REQ, "IDS_INPUT_PUK2", "puk2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.SetState(c.state);
        verifyPwdDialog d(app);
        d.setJob(c.job);
        d.showJobCtrls();
        d.show();
        Run();
        EXPECT_EQ(d.windowTitle(), env.tr("IDS_VERIFYPWD_WND_CAPTION"));
        EXPECT_EQ(Shown(d), c.fields);
        EXPECT_EQ(d.title(0)->text(), env.tr(c.firstTitle));
        EXPECT_EQ(d.heading()->text(), env.tr(QString("IDS_PWDJOB_%1").arg(c.job)));
        EXPECT_NE(d.heading()->text(), QString("IDS_PWDJOB_%1").arg(c.job)) << "a text of its own";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.field(i)->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(d.okButton()->isEnabled()) << "OK waits for the tries";
        auto* q = FindFor<CReqQueryPin>(d.target());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->m_Data.n[0], c.triesKind);
        ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, c.state, 3));
        EXPECT_TRUE(d.okButton()->isEnabled());
        EXPECT_TRUE(d.cancelButton()->isEnabled());
        EXPECT_EQ(d.message()->text(), "3 attempts left");
        // Nothing is cut off: every label gets the width its text asks for.
        for (int i = 0; i < c.fields; ++i)
            EXPECT_GE(d.title(i)->width(), d.title(i)->sizeHint().width()) << i;
        Type(d, "1234", c.fields > 1 ? "5678" : "", c.fields > 1 ? "5678" : "");
        EXPECT_FALSE(WriteScreenshot(&d, QString("pwd-dialog-%1").arg(c.name)).isEmpty());
        agent.CancelAll();
        Run();
    }
}

TEST_F(PwdDialogWindow, WrongPinPausesWithTheWindowPaintingThenCountsDown) {
    agent.SetState(SYS_PINREQ);
    verifyPwdDialog d(app);
    d.setJob(PWD_PIN);
    d.showJobCtrls();
    d.show();
    ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, SYS_PINREQ, 3));
    Type(d, "0000");
    d.okButton()->click();
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_FALSE(d.cancelButton()->isEnabled());
    auto* v = FindFor<CReqPinValidate>(d.target());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_Data.s[0], CString(L"0000"));
    ASSERT_TRUE(ReplyDual<CReqPinValidate>(d.target(), 16, SYS_PINREQ, 2));

    // The pause: the message is up, every control waits, and the window still handles events.
    ASSERT_TRUE(d.pausing());
    EXPECT_EQ(d.message()->text(), env.tr("IDS_TIPS_PWDWRONG"));
    EXPECT_FALSE(d.field(0)->isEnabled());
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_FALSE(d.cancelButton()->isEnabled());
    EXPECT_TRUE(d.field(0)->text().isEmpty());
    bool ran = false;
    QTimer::singleShot(0, &d, [&] { ran = true; });
    QApplication::processEvents();
    EXPECT_TRUE(ran) << "the pause must not hold up the event loop";
    EXPECT_FALSE(d.grab().isNull());
    d.reject();  // Escape waits with the buttons
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(WriteScreenshot(&d, "pwd-dialog-pin-wrong").isEmpty());

    env.manualClock.advance(PwdDialogLogic::kPauseMs);
    EXPECT_FALSE(d.pausing());
    EXPECT_EQ(d.message()->text(), "2 attempts left");
    EXPECT_FALSE(d.okButton()->isEnabled()) << "until the fresh count arrives";
    EXPECT_TRUE(d.cancelButton()->isEnabled());
    EXPECT_TRUE(d.field(0)->isEnabled());
    ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, SYS_PINREQ, 2));
    EXPECT_TRUE(d.okButton()->isEnabled());
    EXPECT_EQ(d.message()->text(), "2 attempts left");
}

TEST_F(PwdDialogWindow, BlockedPinTurnsIntoThePukJobAndTheRightPukEnds) {
    agent.SetState(SYS_PINREQ);
    verifyPwdDialog d(app);
    d.setJob(PWD_PIN);
    d.showJobCtrls();
    d.show();
    ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, SYS_PINREQ, 1));
    Type(d, "0000");
    d.okButton()->click();
    agent.SetState(SYS_PUKREQ);
    ASSERT_TRUE(ReplyDual<CReqPinValidate>(d.target(), 16, SYS_PUKREQ, 10));
    EXPECT_EQ(d.job(), PWD_PUK);
    EXPECT_EQ(Shown(d), 3);
    EXPECT_EQ(d.title(0)->text(), env.tr("IDS_INPUT_PUK"));
    EXPECT_EQ(d.heading()->text(), env.tr("IDS_PWDJOB_5"));
    env.manualClock.advance(PwdDialogLogic::kPauseMs);
    ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, SYS_PUKREQ, 10));
    EXPECT_EQ(agent.Log().back(), "CReqQueryPin");

    // A mismatched confirmation empties the two new fields only and sends nothing.
    Type(d, "12345678", "4321", "4322");
    d.okButton()->click();
    EXPECT_EQ(d.message()->text(), env.tr("IDS_PSWMATCH_ERR"));
    EXPECT_EQ(d.field(0)->text(), "12345678");
    EXPECT_TRUE(d.field(1)->text().isEmpty() && d.field(2)->text().isEmpty());
    EXPECT_EQ(FindFor<CReqPinValidate>(d.target()), nullptr);

    Type(d, "12345678", "4321", "4321");
    d.okButton()->click();
    auto* v = FindFor<CReqPinValidate>(d.target());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_Data.s[0], CString(L"12345678"));
    EXPECT_EQ(v->m_Data.s[1], CString(L"4321"));
    ASSERT_TRUE(ReplyDual<CReqPinValidate>(d.target(), 0, SYS_PINREADY, 3));
    EXPECT_EQ(d.message()->text(), env.tr("IDS_PROMPT_SUCCESS"));
    EXPECT_TRUE(d.isVisible()) << "the success is shown for the pause";
    env.manualClock.advance(PwdDialogLogic::kPauseMs);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(PwdDialogWindow, CancelAndEscapeEndTheRunAndLateAnswersChangeNothing) {
    agent.SetState(SYS_PINREQ);
    {
        verifyPwdDialog d(app);
        d.setJob(PWD_PIN);
        d.showJobCtrls();
        d.show();
        EXPECT_TRUE(d.cancelButton()->isEnabled()) << "the user can leave before sending";
        d.reject();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        ASSERT_TRUE(ReplyDual<CReqQueryPin>(d.target(), 0, SYS_PINREQ, 3));  // after the end
        EXPECT_FALSE(d.okButton()->isEnabled());
    }
    // The dialog is gone when its tries answer comes: the answer is dropped and released.
    const long live = CHeapObject::LiveCount();
    HWND gone = nullptr;
    {
        verifyPwdDialog d(app);
        d.setJob(PWD_PIN);
        d.showJobCtrls();
        gone = d.target();
    }
    ASSERT_TRUE(ReplyDual<CReqQueryPin>(gone, 0, SYS_PINREQ, 3));
    EXPECT_EQ(CHeapObject::LiveCount(), live);
}

TEST_F(PwdDialogWindow, RefusedTriesQueryLeavesOnlyCancel) {
    agent.SetState(SYS_PINREQ);
    agent.RefuseWith(1024);
    verifyPwdDialog d(app);
    d.setJob(PWD_CHANGE_PIN);
    d.showJobCtrls();
    EXPECT_EQ(d.message()->text(), env.tr("IDS_ERROR_CHANGEPASSWORD"));
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_TRUE(d.cancelButton()->isEnabled());
}

}  // namespace
