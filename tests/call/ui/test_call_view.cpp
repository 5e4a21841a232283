// The call view over the test kit's agent and the test clock: its controls through the call
// states, dialling with tones, the pop-up with one and two ringing calls, the call log, the
// message bar, the call audio and the keypad; each window writes its screenshot.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "../CallViewKit.h"
#include "../engine/CallTestKit.h"
#include "CallListCtrl.h"
#include "CallPopup.h"
#include "RowModel.h"
#include "RowTable.h"
#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "KeypadCtrl.h"
#include "Requests.h"
#include "Screenshot.h"
#include "TextConv.h"
#include "ViewSwitching.h"
#include "VoiceMgr.h"

namespace {

// The command buttons in the order they are laid out, by a short name.
const std::pair<int, const char*> kButtons[] = {
    {CMD_ANSWER, "answer"},   {CMD_REJECT, "reject"},       {CMD_SWITCH, "switch"},
    {CMD_REPLACE, "replace"}, {CMD_JOIN, "join"},           {CMD_EXTRACT, "extract"},
    {CMD_TERMINATE, "end"},   {CMD_CUT_ACTIVE, "endactive"}, {CMD_CUT_HELD, "endheld"},
};

// Drives callControl from both ends: the agent plays the modem, and clicks, key events and the
// manual clock play the user and time. The application object is declared first, so it outlives
// the widgets.
class CallViewTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> qapp = MakeTestApp();
    CMainLoop loop;
    TestEnvironment env;
    FakeComAgent agent;
    FakeDelegate app{env, &agent};
    RecordingCallLog log;
    std::unique_ptr<callControl> ctrl;

    void SetUp() override {
        // Whatever the environment was not prepared for fails the test instead of passing
        // silently.
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        agent.SetState(SYS_NETHOME);
        ctrl = std::make_unique<callControl>(app);
        ctrl->setCallLog(&log);
        Run();
    }
    void TearDown() override {
        // The open requests are cancelled and their answers handled while the control still
        // exists. Only then is it destroyed, and the deletions Qt put off are carried out before
        // the application object goes.
        agent.CancelAll();
        Run();
        ctrl.reset();
        DeleteDeferred();
    }
    void Run() {
        // The engine's posted work comes first, as it may queue Qt events that the next line then
        // handles.
        RunPosted(loop);
        QApplication::processEvents();
    }
    void List(const CCallList& l) {
        agent.SetCallList(l);
        Run();
    }
    template <class R>
    void AnswerWith(const CCallList& l, int rc = 0) {
        // The cast is checked, so requests whose response holds no call list, such as a tone, can
        // be answered with this helper too; the list is then ignored.
        ASSERT_TRUE(agent.AnswerFirst<R>(rc, [&](CResponse* p) {
            if (auto* r = dynamic_cast<RespCalls*>(p)) r->m_Value = l;
        })) << "nothing pending";
        Run();
    }
    QString Tips() const {
        // isHidden looks at the button's own flag. isVisible would be false for as long as the
        // window around it is not shown, whatever the message bar holds.
        return !ctrl->tipsBtn()->isHidden() ? ctrl->tipsBtn()->text() : QString();
    }
    // Names follow the order of kButtons, so one string compares the state of the whole row of
    // buttons.
    std::string Enabled() const {
        std::string out;
        for (auto [command, name] : kButtons)
            if (ctrl->callListCtrl()->button(command)->isEnabled()) {
                if (!out.empty()) out += ' ';
                out += name;
            }
        return out;
    }
    // Lists the tone requests still waiting for an answer, oldest first as the agent keeps them;
    // an answered one drops out.
    std::vector<std::string> Tones() const {
        std::vector<std::string> out;
        for (CBaseReq* r : agent.Pending())
            if (auto* d = dynamic_cast<CReqSendDtmf*>(r))
                out.push_back(CStringToStdString(d->m_Data.s[0]));
        return out;
    }
    std::vector<CallPopup*> Popups() const {
        std::vector<CallPopup*> out;
        // Only visible ones count: a closed pop-up may still exist until its deletion is carried
        // out.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<CallPopup*>(w); p && p->isVisible()) out.push_back(p);
        return out;
    }
    void Type(QWidget* w, const QString& chars) {
        for (QChar c : chars) {
            // The event carries the character as text and 0 as key code, and it is sent straight
            // to the widget, so no focus is needed.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    int Played(const QString& tone) const {
        return static_cast<int>(env.sounds.played().count(tone));
    }
};

TEST_F(CallViewTest, ControlsFollowTheCallsThroughTheirStates) {
    struct Row {
        const char* what;
        CCallList calls;
        // The row selected before the buttons are read, -1 for none. With a held and an active
        // call, "end" is offered for the active row and not for the held one.
        int selectRow;
        const char* enabled;
        // State of the keypad's End button, which depends on there being a call and not on the
        // selection: with a held call alone it is on while the list's "end" is off.
        bool end;
    } rows[] = {
        {"no call", L({}), -1, "", false},
        {"dialling", L({{1, 0, 2}}), 0, "end", true},
        {"alerting", L({{1, 0, 3}}), 0, "end", true},
        {"incoming", L({{1, 1, 4}}), 0, "answer reject", true},
        {"active", L({{1, 0, 0}}), 0, "switch end endactive", true},
        {"active and waiting", L({{1, 0, 0}, {2, 1, 5}}), 0, "answer reject replace end", true},
        {"held and active", L({{1, 0, 1}, {2, 0, 0}}), 1, "switch join end endactive endheld",
         true},
        {"held and active, the held one selected", L({{1, 0, 1}, {2, 0, 0}}), 0,
         "switch join endactive endheld", true},
        {"multiparty", L({{1, 0, 0, 1}, {2, 0, 0, 1}}), 0, "switch extract end endactive", true},
        {"held only", L({{1, 0, 1}}), 0, "switch endheld", true},
        {"held, active and waiting: no room", L({{1, 0, 1}, {2, 0, 0}, {3, 1, 5}}), 1,
         "reject replace join end", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        List(r.calls);
        // Selected after the list is in, since the row has to exist by then.
        ctrl->callListCtrl()->selectRow(r.selectRow);
        EXPECT_EQ(Enabled(), r.enabled);
        EXPECT_EQ(ctrl->keyPadCtrl()->btnEnd()->isEnabled(), r.end);
        EXPECT_EQ(ctrl->callListCtrl()->tableView()->model()->rowCount(),
                  static_cast<int>(r.calls.size()));
    }
}

TEST_F(CallViewTest, ACommandBlocksTheControlsUntilItsAnswer) {
    List(L({{1, 0, 0}}));
    ctrl->callListCtrl()->selectRow(0);
    ctrl->callListCtrl()->button(CMD_SWITCH)->click();
    Run();
    ASSERT_NE(agent.Find<CReqHoldCall>(), nullptr);
    // 2 asks the modem to swap: active calls go on hold and a held or waiting one is taken.
    EXPECT_EQ(agent.Find<CReqHoldCall>()->m_Data.n[0], 2);
    EXPECT_EQ(Enabled(), "") << "a command is on its way";
    // The answer's list replaces the old one, and its call 1 is now held, so the buttons come back
    // for a held call.
    AnswerWith<CReqHoldCall>(L({{1, 0, 1}}));
    EXPECT_EQ(Enabled(), "switch endheld");
    // A refused answer unblocks them as well.
    ctrl->callListCtrl()->button(CMD_SWITCH)->click();
    // The empty list that comes with a refusal must not be used: merged, it would remove the call
    // and leave no button enabled.
    AnswerWith<CReqHoldCall>(L({}), 100);
    EXPECT_EQ(Enabled(), "switch endheld");
    EXPECT_EQ(Tips(), "Switch calls: failed");
}

TEST_F(CallViewTest, DialsTheNumberAndSendsItsTonesOnceConnected) {
    ctrl->makeCall("0123p456");
    Run();
    // Dialling brings the call view to the front by itself.
    EXPECT_EQ(app.switches, std::vector<int>{VIEW_CALL});
    auto* dial = agent.Find<CReqMakeCall>();
    ASSERT_NE(dial, nullptr);
    // The number ends at the first pause; p456 stays behind for the tone queue while the message
    // shows the whole string.
    EXPECT_EQ(CStringToStdString(dial->m_Data.s[0]), "0123");
    EXPECT_EQ(Tips(), "Calling 0123p456...");
    AnswerWith<CReqMakeCall>(L({{1, 0, 2, 0, L"0123"}}));
    EXPECT_EQ(Tips(), "");
    EXPECT_FALSE(ctrl->ticking()) << "no time runs while it rings";
    List(L({{1, 0, 0, 0, L"0123"}}));
    EXPECT_TRUE(ctrl->ticking());
    EXPECT_EQ(Tips(), "Sending tones 456...");
    // The pause is 3000 ms from the moment the call becomes active: nothing at 2999, the tones one
    // millisecond later.
    env.manualClock.advance(2999);
    EXPECT_TRUE(Tones().empty());
    env.manualClock.advance(1);
    EXPECT_EQ(Tones(), std::vector<std::string>{"456"});
    env.manualClock.advance(2000);
    auto* model = ctrl->callListCtrl()->model();
    // The clock has moved 2999 + 1 + 2000 = 5000 ms since the call became active, so the duration
    // and the pause share the same start.
    EXPECT_EQ(model->text(0, kCallDurationColumn), "00:00:05");
    EXPECT_EQ(model->text(0, kCallStateColumn), "Active");
}

TEST_F(CallViewTest, TonesThatWaitForTheUserAskInTheMessageBar) {
    ctrl->makeCall("0123w456p78");
    AnswerWith<CReqMakeCall>(L({{1, 0, 2, 0, L"0123"}}));
    List(L({{1, 0, 0, 0, L"0123"}}));
    EXPECT_EQ(Tips(), "Send the tones 456p78? Click here to send.");
    env.manualClock.advance(60000);
    EXPECT_TRUE(Tones().empty()) << "nothing goes before the click";
    // The click sends the tones directly, without posted work in between, so no Run is needed
    // before the check.
    ctrl->tipsBtn()->click();
    EXPECT_EQ(Tones(), std::vector<std::string>{"456"});
    // The answer to 456 takes the queue to the p, which starts the pause announced here for 78.
    AnswerWith<CReqSendDtmf>(L({}));
    EXPECT_EQ(Tips(), "Sending tones 78...");
    // The call goes on hold during the pause: the rest is dropped with its notice.
    List(L({{1, 0, 1, 0, L"0123"}}));
    EXPECT_EQ(Tips(), "");
    // Longer than the 3000 ms pause, so a timer left running would have fired by now.
    env.manualClock.advance(5000);
    EXPECT_TRUE(Tones().empty());
}

TEST_F(CallViewTest, TheContextMenuActsOnTheRowItWasOpenedOn) {
    List(L({{1, 0, 1}, {2, 0, 0}}));
    // The selection is on the active call, so the menu for row 0 has to differ from what the
    // buttons show.
    ctrl->callListCtrl()->selectRow(1);
    ctrl->callListCtrl()->prepareMenu(0);  // opened on the held call
    QAction* end = nullptr;
    QAction* endHeld = nullptr;
    // Actions are found by the command in their data, not by their text or place.
    for (QAction* a : ctrl->callListCtrl()->menu()->actions()) {
        if (a->data().toInt() == CMD_TERMINATE) end = a;
        if (a->data().toInt() == CMD_CUT_HELD) endHeld = a;
    }
    ASSERT_TRUE(end && endHeld);
    EXPECT_FALSE(end->isEnabled()) << "a held call is not ended by itself";
    EXPECT_TRUE(endHeld->isEnabled());
    // Preparing the menu again sets the same actions anew, so the pointers found above now tell
    // about row 1.
    ctrl->callListCtrl()->prepareMenu(1);
    EXPECT_TRUE(end->isEnabled());
    end->trigger();
    Run();
    ASSERT_NE(agent.Find<CReqHoldCall>(), nullptr);
    // 1 releases a single call and the second number names it. Row 1 holds the call with index 2:
    // the row number itself would have ended the wrong call.
    EXPECT_EQ(agent.Find<CReqHoldCall>()->m_Data.n[0], 1);
    EXPECT_EQ(agent.Find<CReqHoldCall>()->m_Data.n[1], 2) << "AT+CHLD=12: the row's call";
}

TEST_F(CallViewTest, NumbersThatCannotBeDialledAreRefusedBeforeDialling) {
    // The limit is 40 characters. Separators are refused here and not stripped, unlike in the
    // keypad's field, where a paste of 555-1234 becomes 5551234.
    struct Row {
        QString number;
        bool dialled;
    } rows[] = {
        {QString(40, '1'), true},
        {QString(41, '1'), false},
        {"555-1234", false},
        {"p123", false},
        {"12+3", false},
        {"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number.toStdString());
        ctrl->makeCall(r.number);
        Run();
        EXPECT_EQ(agent.Find<CReqMakeCall>() != nullptr, r.dialled);
        if (!r.dialled) {
            EXPECT_EQ(Tips(), "This is not a number that can be dialled.");
        }
        // Clears the dial of this row. Left pending, it would be found again in the next row and
        // would also keep the engine dialling.
        agent.CancelAll();
        Run();
    }
}

TEST_F(CallViewTest, RefusedAndFailedDialsSayWhy) {
    struct Row {
        int refusal;
        const char* tips;
    } rows[] = {
        {ERR_SYS_STATE, "Not possible in the present call state."},
        {ERR_NO_NETWORK, "Calls are not possible now."},
        {ERR_CALL_FULL, "No room for another call."},
    };
    for (const Row& r : rows) {
        // The agent turns the request away when it is handed over, so there is no answer to wait
        // for.
        agent.RefuseWith(r.refusal);
        ctrl->makeCall("5551234");
        Run();
        EXPECT_EQ(Tips(), r.tips);
    }
    EXPECT_TRUE(log.calls.empty()) << "a refused dial never went out";
    // 0 lets requests through again for the dial below.
    agent.RefuseWith(0);

    // A dial the modem refused is in the log as a dialled call.
    ctrl->makeCall("5551234");
    // This time the request went out and came back with error 3. No call was ever listed, so the
    // log entry is made from the dial itself: direction 0 and the dialled number.
    AnswerWith<CReqMakeCall>(L({}), 3);
    EXPECT_EQ(Tips(), "Call: failed");
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].nDir, 0);
    EXPECT_EQ(CStringToStdString(log.calls[0].strNumber), "5551234");
}

TEST_F(CallViewTest, IncomingCallRingsAndThePopupAnswersIt) {
    // The phone book's answer for this number, from which the pop-up and the list both take the
    // name.
    app.names["+15550123"] = "Alice";
    List(L({{1, 1, 4, 0, L"+15550123"}}));
    auto popups = Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->alpha()->text(), "Alice");
    EXPECT_EQ(popups[0]->number()->text(), "+15550123");
    EXPECT_EQ(popups[0]->label()->text(), "Incoming call:");
    EXPECT_TRUE(popups[0]->btnAnswer()->isEnabled());
    EXPECT_TRUE(popups[0]->btnReject()->isEnabled());
    EXPECT_EQ(ctrl->ringing(), "incoming");
    EXPECT_EQ(Played("incoming"), 1);
    // Ten seconds without an answer: the tone has to repeat, not just play once at the start.
    env.manualClock.advance(10000);
    EXPECT_GT(Played("incoming"), 3) << "the tone rings on until the call is taken";
    // The list shows the phonebook's name too.
    EXPECT_EQ(ctrl->callListCtrl()->model()->text(0, kCallNameColumn), "Alice");

    // Cleared so that the check below sees just the switch made by the answer button.
    app.switches.clear();
    popups[0]->btnAnswer()->click();
    Run();
    EXPECT_NE(agent.Find<CReqAnswerCall>(), nullptr);
    EXPECT_EQ(app.switches, std::vector<int>{VIEW_CALL});
    AnswerWith<CReqAnswerCall>(L({{1, 1, 0, 0, L"+15550123"}}));
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(ctrl->ringing(), "");
    // The count is kept before another ten seconds pass; a repeat timer left running would raise
    // it.
    const int rings = Played("incoming");
    env.manualClock.advance(10000);
    EXPECT_EQ(Played("incoming"), rings);
}

TEST_F(CallViewTest, ASecondRingingCallReplacesThePopupAndItsButtonsActOnIt) {
    // The first call is active before the second arrives, which makes the second a waiting call
    // (5) and not an incoming one (4).
    List(L({{1, 0, 0, 0, L"5550001"}}));
    List(L({{1, 0, 0, 0, L"5550001"}, {2, 1, 5, 0, L"5550002"}}));
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0]->label()->text(), "Waiting call:");
    EXPECT_EQ(ctrl->ringing(), "waiting");
    // Call 3 rings in state 4 while call 2 still waits in state 5, so two calls ring and one
    // pop-up has to choose.
    List(L({{1, 0, 0, 0, L"5550001"}, {2, 1, 5, 0, L"5550002"}, {3, 1, 4, 0, L"5550003"}}));
    auto popups = Popups();
    ASSERT_EQ(popups.size(), 1u) << "the first pop-up is closed before the second shows";
    EXPECT_EQ(popups[0]->number()->text(), "5550003");

    // Answer takes the incoming call the pop-up shows (ATA), not the waiting one.
    popups[0]->btnAnswer()->click();
    Run();
    EXPECT_NE(agent.Find<CReqAnswerCall>(), nullptr);
    // A hold request would have taken the waiting call 2 in place of the one shown.
    EXPECT_EQ(agent.Find<CReqHoldCall>(), nullptr);
    // After the answer call 1 is on hold, call 3 is active and call 2 still waits.
    AnswerWith<CReqAnswerCall>(L({{1, 0, 1, 0, L"5550001"}, {2, 1, 5, 0, L"5550002"},
                                  {3, 1, 0, 0, L"5550003"}}));
    // The waiting call still rings: its pop-up comes back, and Answer there swaps to it.
    popups = Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->number()->text(), "5550002");
    EXPECT_FALSE(popups[0]->btnAnswer()->isEnabled()) << "an active and a held call: no room";
    // Rejecting needs no free place, so it stays possible when answering is not.
    EXPECT_TRUE(popups[0]->btnReject()->isEnabled());
    popups[0]->btnReject()->click();
    Run();
    ASSERT_NE(agent.Find<CReqHoldCall>(), nullptr);
    // With a waiting call, 0 rejects that call and leaves the held and the active one alone.
    EXPECT_EQ(agent.Find<CReqHoldCall>()->m_Data.n[0], 0);
    AnswerWith<CReqHoldCall>(L({{1, 0, 1, 0, L"5550001"}, {3, 1, 0, 0, L"5550003"}}));
    EXPECT_TRUE(Popups().empty());
    // Calls 1 and 3 are still listed, so just the rejected call has been written to the log.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].nIdx, 2);
    EXPECT_EQ(log.calls[0].nStat, 6) << "rejected by the user: received, not missed";
}

TEST_F(CallViewTest, AWaitingCallThatRingsAsIncomingKeepsItsPopup) {
    List(L({{1, 0, 0, 0, L"5550001"}, {2, 1, 5, 0, L"5550002"}}));
    // The call keeps index 2 and goes from state 5 to 4, so it is no new call. The pop-up stays,
    // but its label, the tone and the meaning of Answer must follow the new state.
    List(L({{2, 1, 4, 0, L"5550002"}}));  // the other party of the active call hung up
    auto popups = Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->number()->text(), "5550002");
    EXPECT_EQ(popups[0]->label()->text(), "Incoming call:");
    EXPECT_EQ(ctrl->ringing(), "incoming");
    popups[0]->btnAnswer()->click();
    Run();
    // As an incoming call it is answered with the plain answer request, although it first rang as
    // a waiting one.
    EXPECT_NE(agent.Find<CReqAnswerCall>(), nullptr);
}

TEST_F(CallViewTest, CallsEndedByTheUserAreLoggedSoWhicheverNewsComesFirst) {
    // The modem's new call list may come before the answer of the command or after it.
    struct Row {
        const char* what;
        int state;  // of the one call
        int command;
        bool listFirst;
        // A call rejected while it rings goes from 4 to 6 in the log; one ended while active keeps
        // its 0.
        int logged;  // state of the call in the log
    } rows[] = {
        {"reject, list first", 4, CMD_REJECT, true, 6},
        {"reject, answer first", 4, CMD_REJECT, false, 6},
        {"end, list first", 0, CMD_TERMINATE, true, 0},
        {"end, answer first", 0, CMD_TERMINATE, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The log and the control are shared by the rows, so the count below would otherwise
        // include earlier calls.
        log.calls.clear();
        List(L({{1, 1, r.state}}));
        // Called as a button would, with the command and the call's index.
        ctrl->onCallCtrl(r.command, 1);
        Run();
        ASSERT_NE(agent.Find<CReqHoldCall>(), nullptr);
        // The list arrives without the call while the command is still open. The control must not
        // take it for a lost call and ask for a cause.
        if (r.listFirst) List(L({}));
        AnswerWith<CReqHoldCall>(L({}));
        if (!r.listFirst) List(L({}));
        EXPECT_EQ(agent.Find<CReqExtErr>(), nullptr) << "no release cause asked for";
        // Two pieces of news tell of the same end, and together they must make one entry.
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].nStat, r.logged);
        // 5551234 is the kit's default number, shown because the call has no name.
        EXPECT_EQ(Tips(), "Call ended: 5551234");
        EXPECT_EQ(Enabled(), "") << "nothing left blocked or listed";
    }
}

TEST_F(CallViewTest, ACallThatRangOutIsMissedAndTheCauseShown) {
    List(L({{1, 1, 4, 0, L"5550002"}}));
    // The call is gone and no command was sent, so the engine asks for the cause. The pop-up and
    // the tone stop without waiting for it.
    List(L({}));
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(ctrl->ringing(), "");
    ASSERT_TRUE(agent.AnswerFirst<CReqExtErr>(0, [](CResponse* p) {
        // 19 is the standard release cause for a party that was alerted but did not answer.
        dynamic_cast<RespErr*>(p)->m_Value.nCause = 19;
    }));
    Run();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].nStat, 4) << "logged as it was: a missed call";
    EXPECT_EQ(Tips(), "No answer: 5550002");
}

TEST_F(CallViewTest, ReleaseSummariesAndNotices) {
    CCallList three = L({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    const wchar_t* names[] = {L"Alexandra Konstantinopoulou-Smith",
                              L"Bartholomew Featherstonehaugh III", L"Christopher Montgomery"};
    int i = 0;
    for (CCall& c : three) c.strAlpha = names[i++];
    // The first two names are written out and the third gives way to "...", which keeps the
    // message short. The cause -1 gets the general text "Call lost".
    ctrl->onCallLost(three, -1);
    EXPECT_EQ(Tips(),
              "Call lost: Alexandra Konstantinopoulou-Smith, Bartholomew Featherstonehaugh "
              "III...");
    // A known cause replaces the general text: 17 is the standard code for a busy line. This call
    // has no name, so its number is shown.
    ctrl->onCallLost(L({{1, 0, 0}}), 17);
    EXPECT_EQ(Tips(), "The line is busy: 5551234");

    struct Row {
        // Chooses between two sets of codes that overlap: 5 has a text in the first set and none
        // in the second.
        bool ssi;
        int code;
        const char* text;  // empty: nothing shown
    } notices[] = {
        {true, 3, "The call is waiting."},
        {true, 5, "Outgoing calls are barred."},
        {true, 9, ""},
        {false, 2, "The other party put the call on hold."},
        {false, 1, "Call within the user group."},
        {false, 5, ""},
    };
    for (const Row& r : notices) {
        SCOPED_TRACE(r.code);
        // Empties the bar before each row. Otherwise a code that shows nothing would leave the
        // previous row's text there and seem to have set it.
        ctrl->dismissTips();
        const CSsnCode code(r.code, 0, 0, CString());
        if (r.ssi)
            ctrl->onSSINotify(code);
        else
            ctrl->onSSUNotify(code);
        EXPECT_EQ(Tips(), r.text);
    }
}

TEST_F(CallViewTest, MessageBarTimesAndConfirmations) {
    ctrl->showNotify("first", TIPS_CALL);
    // Timeline: the first notice starts at 0 and would end at 5000; the second replaces it at 3000
    // and ends at 8000. The check at 6000 fails if the first timer still clears the bar.
    env.manualClock.advance(3000);
    ctrl->showNotify("second", TIPS_CALL);
    env.manualClock.advance(3000);
    EXPECT_EQ(Tips(), "second") << "the second notice starts its own five seconds";
    env.manualClock.advance(2000);
    EXPECT_EQ(Tips(), "");

    bool confirmed = false;
    // Takes a function that is called with the user's answer; the return value tells whether the
    // bar could be had.
    ASSERT_TRUE(ctrl->showConfirm("send?", TIPS_DTMF, [&](bool yes) { confirmed = yes; }));
    EXPECT_FALSE(ctrl->showNotify("other", TIPS_SS)) << "a confirmation keeps the bar";
    // A second question is turned away as well, so the first one's function cannot be replaced
    // while it waits.
    EXPECT_FALSE(ctrl->showConfirm("again?", TIPS_CALL, nullptr));
    env.manualClock.advance(60000);
    EXPECT_EQ(Tips(), "send?") << "a confirmation waits for the user";
    // The click counts as a yes and frees the bar.
    ctrl->tipsBtn()->click();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Tips(), "");
}

TEST_F(CallViewTest, DurationsRunOnlyWhileACallIsConnected) {
    List(L({{1, 0, 0}}));
    EXPECT_TRUE(ctrl->ticking());
    env.manualClock.advance(2000);
    List(L({{1, 0, 1}}));
    EXPECT_FALSE(ctrl->ticking()) << "a held call's time stands";
    // If the five held seconds counted, the duration would read 00:00:07 here and 00:00:08 at the
    // end instead of 2 and 3.
    env.manualClock.advance(5000);
    auto* model = ctrl->callListCtrl()->model();
    EXPECT_EQ(model->text(0, kCallDurationColumn), "00:00:02");
    // Back in state 0 the time goes on from where it stood and does not start again.
    List(L({{1, 0, 0}}));
    EXPECT_TRUE(ctrl->ticking());
    env.manualClock.advance(1000);
    EXPECT_EQ(model->text(0, kCallDurationColumn), "00:00:03");
}

TEST_F(CallViewTest, TheSelectionMovesToTheFirstCallWhenItsCallEnds) {
    List(L({{1, 0, 1}, {2, 0, 0}, {3, 1, 5}}));
    // Row 1 holds the call with index 2; the checks below use call indexes, not rows.
    ctrl->callListCtrl()->selectRow(1);
    EXPECT_EQ(ctrl->callListCtrl()->hotCallIdx(), 2);
    // The selected call is gone, and the first one listed takes its place.
    List(L({{1, 0, 1}, {3, 1, 5}}));
    EXPECT_EQ(ctrl->callListCtrl()->selectedIndex(), 1);
    // Call 3 becomes active, which is no reason to take the selection away from call 1.
    List(L({{1, 0, 1}, {3, 1, 0}}));
    EXPECT_EQ(ctrl->callListCtrl()->selectedIndex(), 1) << "a call still listed keeps it";
}

TEST_F(CallViewTest, CallAudioPlaysFromTheFirstCallAndTheMicrophoneOnlyOnceConnected) {
    auto backend = std::make_unique<TickedBackend>();
    // The manager takes over the backend, so this plain pointer is kept to look at the devices. It
    // may be used for as long as voice exists.
    TickedBackend* dev = backend.get();
    VoiceMgr voice(VoiceOptions{}, std::move(backend));
    ASSERT_TRUE(voice.Prepare());
    app.voiceMgr = &voice;

    List(L({{1, 1, 4}}));
    // Playback starts with the ringing call, so the network's own sounds can be heard before the
    // call is taken.
    EXPECT_TRUE(dev->play->IsRunning());
    EXPECT_FALSE(dev->capture->IsRunning()) << "no microphone while the call only rings";
    List(L({{1, 1, 0}}));
    EXPECT_TRUE(dev->capture->IsRunning());
    // A second call that waits must not stop the microphone of the connected one.
    List(L({{1, 1, 0}, {2, 1, 5}}));
    EXPECT_TRUE(dev->capture->IsRunning());
    List(L({}));
    EXPECT_FALSE(dev->play->IsRunning());
    EXPECT_FALSE(dev->capture->IsRunning());
    EXPECT_TRUE(app.statusMessages.isEmpty()) << "the audio works: nothing to say";
    // voice ends with this function, but the control lives until TearDown, so the pointer is
    // withdrawn first.
    app.voiceMgr = nullptr;
}

TEST_F(CallViewTest, WithoutASoundDeviceCallsGoOnAndThatIsSaidOnce) {
    auto backend = std::make_unique<TickedBackend>();
    // Set before the backend is handed over, so that Prepare already fails.
    backend->fail = true;
    VoiceMgr voice(VoiceOptions{}, std::move(backend));
    EXPECT_FALSE(voice.Prepare());
    app.voiceMgr = &voice;
    // Two full calls, because the message could come again with the second one.
    for (int call = 0; call < 2; ++call) {
        List(L({{1, 1, 4}}));
        List(L({{1, 1, 0}}));
        // The call itself must go on: its time runs without audio.
        EXPECT_TRUE(ctrl->ticking());
        List(L({}));
    }
    // On failure the messages are joined into the output, to show what was said more than once.
    EXPECT_EQ(app.statusMessages.size(), 1) << app.statusMessages.join('|').toStdString();
    app.voiceMgr = nullptr;
}

TEST_F(CallViewTest, KeypadSendsOnlyToneDigitsDuringACall) {
    QLineEdit* field = ctrl->keyPadCtrl()->numEdit();
    Type(field, "12");
    EXPECT_TRUE(Tones().empty()) << "no call: typing only edits the number";
    List(L({{1, 0, 0}}));
    field->clear();
    // Of these five characters p and + stay in the number but are no tones. The a is turned into A
    // and sent, since A to D are tone letters during a call.
    Type(field, "1p+#a");
    EXPECT_EQ(Tones(), (std::vector<std::string>{"1", "#", "A"}));
    EXPECT_EQ(field->text(), "1p+#A");
    ctrl->keyPadCtrl()->digitButton('9')->click();
    // None of the requests has been answered, so the earlier tones are still in the list and the
    // new one is its last.
    EXPECT_EQ(Tones().back(), "9");
    // A tone sent from the keypad does not start the dial string's queue.
    AnswerWith<CReqSendDtmf>(L({}));
    EXPECT_EQ(Tips(), "");
}

TEST_F(CallViewTest, SendAndEndFromTheKeypad) {
    QLineEdit* field = ctrl->keyPadCtrl()->numEdit();
    ASSERT_TRUE(ctrl->keyPadCtrl()->btnSend()->isEnabled());
    Type(field, "5551234");
    ctrl->keyPadCtrl()->btnSend()->click();
    Run();
    ASSERT_NE(agent.Find<CReqMakeCall>(), nullptr);
    AnswerWith<CReqMakeCall>(L({{1, 0, 2, 0, L"5551234"}}));
    // The call is still in state 2, so End sends the end request and not a hold command.
    ctrl->keyPadCtrl()->btnEnd()->click();
    Run();
    ASSERT_NE(agent.Find<CReqEndCall>(), nullptr);
    AnswerWith<CReqEndCall>(L({}));
    // A call ended before it was connected is logged too, as a dialled one.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].nDir, 0);
    EXPECT_EQ(Tips(), "Call ended: 5551234");
    ctrl->keyPadCtrl()->btnFriend()->click();
    EXPECT_EQ(app.switches.back(), VIEW_PHONEBOOK);

    // Below a usable SIM the keypad is off.
    agent.SetState(SYS_DISC);
    // The change of state is posted, so the keypad is switched off only after this pass.
    Run();
    EXPECT_FALSE(ctrl->keyPadCtrl()->btnSend()->isEnabled());
    EXPECT_FALSE(field->isEnabled());
}

TEST_F(CallViewTest, EndSessionLogsTheCallsStillListed) {
    List(L({{1, 1, 4}, {2, 0, 0}}));
    // No Run follows, so the two entries have to be written before the call returns.
    ctrl->endSession();
    ASSERT_EQ(log.calls.size(), 2u);
    // The ringing call goes from 4 to 6, as if the user had rejected it, while the active one
    // keeps 0.
    EXPECT_EQ(log.calls[0].nStat, 6) << "ended by the user while ringing: received";
    EXPECT_EQ(log.calls[1].nStat, 0);
    EXPECT_TRUE(agent.Pending().empty()) << "no hang-up is sent from here";
}

TEST_F(CallViewTest, Screenshots) {
    QWidget* view = ctrl->view();
    // A fixed size keeps the pictures comparable and gives the width check below a known layout.
    view->resize(760, 440);
    EXPECT_FALSE(WriteScreenshot(view, "call-view-idle").isEmpty());
    for (auto [command, name] : kButtons) {
        // A button narrower than its text would cut the label off in the picture.
        QPushButton* b = ctrl->callListCtrl()->button(command);
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name;
    }

    ctrl->makeCall("+15550100");
    AnswerWith<CReqMakeCall>(L({{1, 0, 2, 0, L"+15550100"}}));
    // The answer to the dial cleared the calling message, so it is put back for the picture.
    ctrl->showNotify("Calling +15550100...", TIPS_CALL);
    EXPECT_FALSE(WriteScreenshot(view, "call-view-dialling").isEmpty());

    app.names["+15550100"] = "Alice Example";
    CCallList two = L({{1, 0, 1, 0, L"+15550100"}, {2, 1, 0, 0, L"+15550123"}});
    // Only the first call gets a name, so the picture shows one row with a name and one without.
    two.front().strAlpha = L"Alice Example";
    List(two);
    // 65 seconds bring the active call's duration past a minute.
    env.manualClock.advance(65000);
    ctrl->callListCtrl()->selectRow(1);
    EXPECT_EQ(Enabled(), "switch join end endactive endheld");
    EXPECT_FALSE(WriteScreenshot(view, "call-view-two-calls").isEmpty());

    // A keypad of its own, without the view around it. It uses the control as its client and is
    // destroyed at the end of the test, before TearDown resets the control.
    KeypadCtrl keypad(env, ctrl.get());
    keypad.enable(KeypadCtrl::kSend | KeypadCtrl::kFriend | KeypadCtrl::kNumber);
    keypad.setText("+15550100");
    EXPECT_FALSE(WriteScreenshot(&keypad, "call-keypad").isEmpty());

    List(L({}));
    // What the earlier calls left open is cancelled, so the pop-up below comes from the new call
    // alone.
    agent.CancelAll();
    Run();
    app.names["+15550177"] = "Bob Incoming";
    List(L({{1, 1, 4, 0, L"+15550177"}}));
    ASSERT_EQ(Popups().size(), 1u);
    CallPopup* popup = Popups()[0];
    // The pop-up has to grow with the name rather than cut it off.
    EXPECT_GE(popup->width(), popup->alpha()->sizeHint().width());
    EXPECT_FALSE(WriteScreenshot(popup, "call-popup-incoming").isEmpty());
}

// ---- the keypad's field on its own ----

TEST(KeypadFilter, WholeTextIsCheckedAfterEveryChange) {
    // The filter compares the text before and after a change. For "0123" to "01(555) 4423" the
    // ends 01 and 23 are unchanged, and "(555) 44" was put between them. Cleaned it is "55544",
    // which gives "015554423" with the caret at 2 + 5 = 7.
    const QString dial = KeypadCtrl::kDialChars;
    struct Row {
        const char* before;
        const char* after;
        const char* text;
        int caret;
        // The accepted part of what was added, for the client to send as tones. A delete or a
        // refused character leaves it empty.
        const char* typed;
    } rows[] = {
        {"", "1", "1", 1, "1"},
        {"12", "12a", "12", 2, ""},
        {"12", "12a3", "123", 3, "3"},                 // a refused letter inside what was added
        {"", "555-1234", "5551234", 7, "5551234"},     // a paste
        {"0123", "01(555) 4423", "015554423", 7, "55544"},  // a paste after "01"
        {"123", "12", "12", 2, ""},                    // a delete sends nothing
        {"123", "", "", 0, ""},
        {"+49", "+49 30 1234", "+49301234", 9, "301234"},
        {"5", "5pW*#", "5pW*#", 5, "pW*#"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.after);
        const KeypadEdit e = FilterKeypadEdit(r.before, r.after, dial);
        EXPECT_EQ(e.text, r.text);
        EXPECT_EQ(e.caret, r.caret);
        EXPECT_EQ(e.typed, r.typed);
    }
    // The small b is accepted as B because the allowed set now holds the capital. With the dial
    // characters alone, a letter such as the a above is refused.
    EXPECT_EQ(FilterKeypadEdit("1", "1b", dial + "ABCD").text, "1B") << "tone letters in a call";
}

// Keeps the key and the text of each report as a pair, so their number and order can be checked as
// well.
struct KeyLog : KeyPadClient {
    std::vector<std::pair<char, QString>> keys;
    void onKeyPressed(char key, const QString& text) override { keys.emplace_back(key, text); }
};

TEST(KeypadField, TypingAndPastingTellTheClientWhatStayed) {
    auto qapp = MakeTestApp();
    TestEnvironment env;
    KeyLog client;
    KeypadCtrl keypad(env, &client);
    keypad.enable(KeypadCtrl::kSend | KeypadCtrl::kFriend | KeypadCtrl::kNumber);
    for (QChar c : QString("12a3")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(keypad.numEdit(), &press);
    }
    EXPECT_EQ(keypad.text(), "123");
    EXPECT_EQ(keypad.numEdit()->cursorPosition(), 3);
    // Four keys were pressed and three reported: the refused a tells the client nothing.
    ASSERT_EQ(client.keys.size(), 3u);
    // Text entered in the field comes with '\0' as its key and just the added characters, not the
    // whole number.
    EXPECT_EQ(client.keys[2], std::make_pair('\0', QString("3")));

    client.keys.clear();
    // Selects the 2 of "123". The insert makes it "1(555)-03", which is cleaned to "155503".
    keypad.numEdit()->setSelection(1, 1);
    keypad.numEdit()->insert("(555)-0");  // what a paste over the selection does
    EXPECT_EQ(keypad.text(), "155503");
    // A paste is one report with its accepted characters together, not one for each.
    ASSERT_EQ(client.keys.size(), 1u);
    EXPECT_EQ(client.keys[0].second, "5550");

    client.keys.clear();
    keypad.btnDelete()->click();
    ASSERT_EQ(client.keys.size(), 1u);
    // The caret stands at 5, after "15550", so the 0 is deleted; at the end of the field it would
    // have been the 3. The delete key reports '<' with the whole text that is left.
    EXPECT_EQ(client.keys[0], std::make_pair('<', QString("15553"))) << "the caret stayed after the paste";
}

}  // namespace
