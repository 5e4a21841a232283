// The dial-up view over the real manager and the fake pppd: what registration enables, the
// software version, connect and disconnect as separate operations, the state kept apart from
// the registration, the exit reason shown, and the profile choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "AgentDefs.h"
#include "DialupText.h"
#include "DialupUiDefs.h"
#include "DialupUiFixture.h"
#include "DialupViewCtrl.h"
#include "Requests.h"
#include "Screenshot.h"

namespace {

// Feeds the view from two independent sources: registration through the fake agent, which decides
// whether a connection may be started, and link status from the real manager, which decides what
// can be taken down. Agent events and status reports arrive through the message loop, so a test
// waits with WaitFor for something that must happen and calls Settle before checking that
// something did not. Each view is a local of its test and is gone before the fixture's TearDown
// ends the manager.
const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};
const ENTRYINFO kWork{"Work APN", "*99***1#", "", "", "work.example"};

class DialupViewTest : public DialupUiTest {
protected:
    // At home with the SIM answering: what a user sees before connecting.
    void Register(DialupViewCtrl& view) {
        // The order matters: the state change makes the view ask for the SIM owner, and the answer
        // can be given only once that request is there. A failed ASSERT ends this helper but not
        // the calling test.
        agent.SetState(SYS_NETHOME);
        ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqGetSimOwner>() != nullptr; }));
        agent.AnswerFirst<CReqGetSimOwner>(0);
        ASSERT_TRUE(WaitFor([&] { return view.isDialupAvailable(); }));
    }
    // Waits on the status the view holds, not the manager's, so the report has also reached the
    // view when this returns true.
    bool WaitStatus(DialupViewCtrl& view, int status) {
        return WaitFor([&] { return view.dialupStatus() == status; });
    }
};

TEST_F(DialupViewTest, RegistrationEnablesAndTheVersionIsAskedUntilAnswered) {
    StartMgr({kHome});
    DialupViewCtrl view(app);
    EXPECT_FALSE(view.connectButton()->isEnabled());
    EXPECT_FALSE(view.disconnectButton()->isEnabled());

    agent.SetState(SYS_PINREADY);
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqGetVERNO>() != nullptr; }));
    // The first argument is the result, 0 for success; the lambda fills in the response before the
    // view gets it.
    agent.AnswerFirst<CReqGetVERNO>(
        0, [](CResponse* r) { static_cast<RespText*>(r)->m_Value = CString(L"11.608.12.02.00"); });
    ASSERT_TRUE(WaitFor([&] { return !app.version.isEmpty(); }));
    EXPECT_EQ(app.version, "11.608.12.02.00");
    // Another change of state is the occasion on which a view without a version would ask again.
    agent.SetState(SYS_NETSEARCH);
    Settle();
    EXPECT_EQ(agent.Find<CReqGetVERNO>(), nullptr) << "asked again after its answer";

    // A SIM-owner request that failed leaves the controls off; the next one that works enables.
    agent.SetState(SYS_NETHOME);
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqGetSimOwner>() != nullptr; }));
    agent.AnswerFirst<CReqGetSimOwner>(1);
    // There is no event to wait for when nothing should change, so the posted work is run before
    // the check.
    Settle();
    EXPECT_FALSE(view.isDialupAvailable());
    agent.SetState(SYS_NETROAMING);
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqGetSimOwner>() != nullptr; }));
    agent.AnswerFirst<CReqGetSimOwner>(0);
    ASSERT_TRUE(WaitFor([&] { return view.isDialupAvailable(); }));
    EXPECT_TRUE(view.connectButton()->isEnabled());
    EXPECT_TRUE(view.servicesBox()->isEnabled());

    // Losing the network turns the controls off without any request being answered.
    agent.SetState(SYS_NONETWORK);
    ASSERT_TRUE(WaitFor([&] { return !view.isDialupAvailable(); }));
    EXPECT_FALSE(view.connectButton()->isEnabled());
}

TEST_F(DialupViewTest, PacketRegistrationAtHomeOrRoamingEnables) {
    StartMgr({kHome});
    DialupViewCtrl view(app);
    // Registration is the first number after the colon: 1 and 5 enable, the others do not. The
    // third row makes sure that the fields following it do not disturb the reading.
    const struct {
        const char* line;
        bool enables;
    } cases[] = {
        {"+CGREG: 5", true},  // roaming
        {"+CGREG: 1", true},  // home
        {"+CGREG: 1,\"1A2B\",\"01C3D4E5\",2", true},
        {"+CGREG: 2", false},  // searching
        {"+CGREG: 0", false},
        {"+CGREG: 3", false},  // denied
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Off first: a state below the network's (two of them, as only changes are told).
        agent.SetState(++n % 2 ? SYS_NONETWORK : SYS_NETSEARCH);
        // Without this wait a row that expects false could not be told from one that never
        // changed, and a row that expects true could pass on the state left by the row before.
        ASSERT_TRUE(WaitFor([&] { return !view.isDialupAvailable(); }));
        ASSERT_TRUE(agent.Urc(c.line));
        Settle();
        // No SIM-owner request is answered in this test, so the packet registration alone must
        // enable the view.
        EXPECT_EQ(view.isDialupAvailable(), c.enables);
        EXPECT_EQ(view.connectButton()->isEnabled(), c.enables);
    }
}

TEST_F(DialupViewTest, ConnectAndDisconnectAreSeparateAndOutliveTheNetwork) {
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    DialupViewCtrl view(app);
    view.view()->resize(520, 340);
    Register(view);
    // No link has been started yet, which is a state of its own and not the same as disconnected.
    EXPECT_EQ(view.stateText()->text(), env.tr("IDS_DIALUP_STATE_INVALID"));

    view.connectButton()->click();
    ASSERT_TRUE(WaitStatus(view, kConnConnected));
    EXPECT_EQ(view.curConnText()->text(), "Home Net");
    EXPECT_EQ(view.stateText()->text(), env.tr("IDS_DIALUP_STATE_CONNECTED"));
    EXPECT_FALSE(view.connectButton()->isEnabled());
    EXPECT_TRUE(view.disconnectButton()->isEnabled());
    EXPECT_FALSE(view.servicesBox()->isEnabled()) << "the profile of a link that is up stays";

    // Connect again is no toggle: it never takes the link down.
    view.OnConnectClick();
    Settle();
    EXPECT_EQ(mgr->curConnStatus, kConnConnected);

    // The network goes: the link is the manager's to report, and Disconnect stays.
    agent.SetState(SYS_NONETWORK);
    ASSERT_TRUE(WaitFor([&] { return !view.isDialupAvailable(); }));
    // Availability and link status are separate: the first has just gone while the second is
    // unchanged.
    EXPECT_EQ(view.dialupStatus(), kConnConnected);
    EXPECT_TRUE(view.disconnectButton()->isEnabled());
    EXPECT_EQ(view.stateText()->text(), env.tr("IDS_DIALUP_STATE_CONNECTED"));

    // Units are steps of 1000 with two decimals: 45000 becomes 45.00KB and 1234567 becomes 1.23MB.
    // RefreshCounters is called on each pass because the manager picks up new counters on a later
    // tick.
    SetCounters("ppp0", 45000, 1234567);
    ASSERT_TRUE(WaitFor([&] {
        view.RefreshCounters();
        return view.countersText()->text().contains("1.23MB");
    })) << view.countersText()->text().toStdString();
    EXPECT_TRUE(view.countersText()->text().contains("45.00KB"));
    const QString shot = WriteScreenshot(view.view(), "dialup-view-connected");
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_GE(
        view.disconnectButton()->width(),
        view.disconnectButton()->fontMetrics().horizontalAdvance(view.disconnectButton()->text()));

    view.disconnectButton()->click();
    ASSERT_TRUE(WaitStatus(view, kConnDisconnected));
    EXPECT_FALSE(view.disconnectButton()->isEnabled());
    EXPECT_EQ(view.curConnText()->text(), "Home Net") << "the last link's name stays";
    EXPECT_TRUE(view.reasonText()->isHidden()) << "a link the user stopped needs no reason";
    // Disconnect again does nothing.
    view.OnDisconnectClick();
    Settle();
    EXPECT_EQ(mgr->curConnStatus, kConnDisconnected);

    // After the loss of the network, a new SIM-owner answer is needed before Connect is enabled
    // again.
    agent.SetState(SYS_NETHOME);
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqGetSimOwner>() != nullptr; }));
    agent.AnswerFirst<CReqGetSimOwner>(0);
    ASSERT_TRUE(WaitFor([&] { return view.connectButton()->isEnabled(); }));
    EXPECT_FALSE(WriteScreenshot(view.view(), "dialup-view-disconnected").isEmpty());
}

TEST_F(DialupViewTest, TheExitReasonOfAFailedLinkIsShown) {
    store.Store("Home Net", "pw");
    // In this mode the fake ends with status 8 before it writes a pid file or reports an address.
    StartMgr({kHome}, {"FAKE_PPPD_MODE=fail", "FAKE_PPPD_EXIT=8"});
    DialupViewCtrl view(app);
    Register(view);
    view.OnConnectClick();
    // The view starts out as kConnInvalid, so kConnDisconnected can only come from the link that
    // failed.
    ASSERT_TRUE(WaitFor([&] { return view.dialupStatus() == kConnDisconnected; }));
    // The view is never shown here, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the label would appear along with it.
    EXPECT_TRUE(view.reasonText()->isVisibleTo(view.view()));
    EXPECT_NE(view.reasonText()->text().indexOf(QString::fromStdString(PppExitReason(8))), -1)
        << view.reasonText()->text().toStdString();
    EXPECT_TRUE(view.connectButton()->isEnabled()) << "it can be tried again";
    view.view()->resize(520, 340);
    EXPECT_FALSE(WriteScreenshot(view.view(), "dialup-view-failed").isEmpty());
}

TEST_F(DialupViewTest, TheChosenProfileIsTheOneConnected) {
    // An empty password is stored as well, and the link has to come up with it.
    store.Store("Work APN", "");
    StartMgr({kHome, kWork});
    DialupViewCtrl view(app);
    Register(view);
    ASSERT_EQ(view.servicesBox()->count(), 2);
    EXPECT_EQ(view.servicesBox()->currentText(), "Home Net");
    view.servicesBox()->setCurrentIndex(1);
    view.OnSelServChange();
    // Choosing in the box sets the manager's default, and Connect then uses that profile.
    EXPECT_EQ(mgr->defaultConnIndex(), 1);
    view.OnConnectClick();
    ASSERT_TRUE(WaitStatus(view, kConnConnected));
    EXPECT_EQ(view.curConnText()->text(), "Work APN");
    // The profile's name is the last argument pppd is given, which shows what was really started
    // and not just what the view displays.
    EXPECT_EQ(Record("arg:").back(), "Work APN");
    view.OnDisconnectClick();
    ASSERT_TRUE(WaitStatus(view, kConnDisconnected));

    // The first profile goes: the choice stays with its name, not its place.
    ASSERT_EQ(mgr->DeleteProfile(0), ProfileEdit::Ok);
    // Refreshed by hand, as viewWillAppear, which starts the timer, has not been called yet.
    view.UpdateServiceBox();
    ASSERT_EQ(view.servicesBox()->count(), 1);
    EXPECT_EQ(view.servicesBox()->currentText(), "Work APN");
    EXPECT_EQ(mgr->defaultConnIndex(), 0);

    // A profile made on the settings page while the view is shown appears within a second.
    view.viewWillAppear();
    ASSERT_EQ(mgr->AddProfile(kHome), ProfileEdit::Ok);
    // The manual clock moves only when told to: 1000 ms is one period of the view's timer, and
    // that tick brings the new profile into the box.
    env.manualClock.advance(1000);
    ASSERT_EQ(view.servicesBox()->count(), 2);
    EXPECT_EQ(view.servicesBox()->itemText(1), "Home Net");
    // The added profile goes to the end and leaves the selection alone.
    EXPECT_EQ(view.servicesBox()->currentText(), "Work APN");

    // Hidden, the view holds no timer; shown again, it catches up at once and follows again.
    const int others = env.manualClock.pending() - 1;
    view.viewDidHide();
    // others is the count without the view's own timer, so equality means that exactly that one
    // was given up.
    EXPECT_EQ(env.manualClock.pending(), others);
    ASSERT_EQ(mgr->DeleteProfile(1), ProfileEdit::Ok);
    env.manualClock.advance(5000);
    // The manager has one profile by now, but five periods without a timer leave the box at two.
    EXPECT_EQ(view.servicesBox()->count(), 2);
    view.viewWillAppear();
    view.viewWillAppear();  // shown twice in a row: still one timer
    // The clock has not moved since, so the box was refreshed by viewWillAppear itself.
    EXPECT_EQ(view.servicesBox()->count(), 1);
    EXPECT_EQ(env.manualClock.pending(), others + 1);
    ASSERT_EQ(mgr->AddProfile(kHome), ProfileEdit::Ok);
    env.manualClock.advance(1000);
    EXPECT_EQ(view.servicesBox()->count(), 2);
}

TEST_F(DialupViewTest, StatusReportsSetTheTexts) {
    StartMgr({kHome});
    DialupViewCtrl view(app);
    // The rows build on each other. The row with index 5 clears the name because the list has one
    // profile; the next puts "Home Net" back, so that the last row has something to clear.
    const struct {
        int status;
        int index;
        const char* button;
        const char* text;
    } steps[] = {
        {kConnConnecting, 0, "IDS_BTNTITLE_CONNECTING", "Home Net"},
        {kConnConnected, 0, "IDS_BTNTITLE_CONNECT", "Home Net"},
        {kConnDisconnected, 0, "IDS_BTNTITLE_CONNECT", "Home Net"},  // the text stays
        {kConnConnected, 5, "IDS_BTNTITLE_CONNECT", ""},             // an index past the list
        {kConnConnected, 0, "IDS_BTNTITLE_CONNECT", "Home Net"},
        {kConnInvalid, 0, "IDS_BTNTITLE_CONNECT", ""},  // invalid clears it
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.status);
        // The message is handed straight to the view, with no link behind it. Going through
        // intptr_t widens the status with its sign before it becomes the unsigned WPARAM, so a
        // negative value survives the trip.
        view.OnMessage(WM_DIALUP_STATUS, static_cast<WPARAM>(static_cast<intptr_t>(s.status)),
                       s.index);
        EXPECT_EQ(view.connectButton()->text(), env.tr(s.button));
        EXPECT_EQ(view.curConnText()->text(), s.text);
        EXPECT_EQ(view.stateText()->text(), env.tr(dialupui::StateKey(s.status)));
    }
    // Kept out of the table because here it is the Disconnect button whose text changes.
    view.OnMessage(WM_DIALUP_STATUS, static_cast<WPARAM>(static_cast<intptr_t>(kConnDisconnecting)),
                   0);
    EXPECT_EQ(view.disconnectButton()->text(), env.tr("IDS_BTNTITLE_DISCONNECTING"));
    EXPECT_FALSE(view.disconnectButton()->isEnabled());
}

TEST_F(DialupViewTest, WithoutProfilesOrManagerNothingCanStart) {
    StartMgr({});
    {
        DialupViewCtrl view(app);
        // Registration succeeds, so the missing profile is the one thing that keeps Connect
        // disabled.
        Register(view);
        EXPECT_EQ(view.servicesBox()->count(), 0);
        EXPECT_FALSE(view.connectButton()->isEnabled());
        view.OnConnectClick();
        Settle();
        // Still the status of a manager that has never started a link.
        EXPECT_EQ(mgr->curConnStatus, kConnInvalid);
    }
    StopMgr();
    // The first view went out of scope before StopMgr; this one is built with app.dialup null, so
    // the constructor, the state change and both handlers have to cope without a manager.
    DialupViewCtrl bare(app);
    agent.SetState(SYS_NETHOME);
    Settle();
    EXPECT_FALSE(bare.connectButton()->isEnabled());
    EXPECT_FALSE(bare.disconnectButton()->isEnabled());
    bare.OnConnectClick();
    bare.OnDisconnectClick();
}

}  // namespace
