// The Exit dialog's binding to the real manager over the fake pppd: a link that is up is taken
// down before the power-off, and a link that is already down is never started by the exit.
#include <gtest/gtest.h>

#include "DialupUiFixture.h"
#include "ExitDialogCore.h"
#include "Requests.h"

namespace {

const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};

class ExitDisconnectTest : public DialupUiTest {};

TEST_F(ExitDisconnectTest, TheLinkGoesDownBeforeThePowerOff) {
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    agent.SetState(SYS_NETHOME);
    ASSERT_TRUE(mgr->Connect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnConnected; }));

    std::vector<std::string> prompts;
    bool ended = false;
    ExitDialogCore exit(
        agent, ExitDialupFor(*mgr), nullptr, [&](const char* key) { prompts.push_back(key); },
        [&] { ended = true; });
    exit.Start(true);
    EXPECT_EQ(mgr->curConnStatus, kConnDisconnecting);
    EXPECT_EQ(mgr->dialupReceiver.load(), exit.GetTargetHandle());
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqPowerOff>() != nullptr; }));
    EXPECT_EQ(mgr->curConnStatus, kConnDisconnected);
    EXPECT_EQ(mgr->LastExitCode(), 5) << "pppd was stopped, not left to die";
    EXPECT_EQ(prompts, (std::vector<std::string>{"IDS_PROMPT_DISCONN", "IDS_PROMPT_TOOLEXIT"}));
    agent.AnswerFirst<CReqPowerOff>(0);
    ASSERT_TRUE(WaitFor([&] { return ended; }));
}

TEST_F(ExitDisconnectTest, ALinkThatIsDownIsNeverStarted) {
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    // What the button's toggle would have done here: start the default profile.
    const ExitDialup dialup = ExitDialupFor(*mgr);
    EXPECT_EQ(dialup.status(), kConnInvalid);
    EXPECT_FALSE(dialup.disconnect());
    EXPECT_EQ(mgr->curConnStatus, kConnInvalid);

    // Down between the quit decision and the dialog: the exit goes on to the power-off.
    bool ended = false;
    ExitDialogCore exit(agent, ExitDialupFor(*mgr), nullptr, [](const char*) {},
                        [&] { ended = true; });
    exit.Start(true);
    ASSERT_TRUE(WaitFor([&] { return agent.Find<CReqPowerOff>() != nullptr; }));
    EXPECT_EQ(mgr->curConnStatus, kConnInvalid);
    agent.AnswerFirst<CReqPowerOff>(0);
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_FALSE(Exists(Path("record"))) << "pppd was started";
}

}  // namespace
