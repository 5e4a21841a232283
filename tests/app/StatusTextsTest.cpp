// The status texts per system state, the rule that the modem's loss ends the application unless
// a sleep notice came first, and the images of the status cells.
#include <gtest/gtest.h>

#include <string>

#include "AgentDefs.h"
#include "StatusTexts.h"

namespace {

// Checks what each system state does to the status display and which images and tips the cells
// get. StatusStateRules carries memory from call to call: a sleep notice given before a report
// changes what a lost device means, so the order of calls matters there. The image and tip
// functions depend on their argument alone, and the tests feed them values outside the expected
// range as well.
TEST(StatusTexts, StateTextsAndEffects) {
    struct Case {
        int state;
        const char* key;  // null: title unchanged
        bool clearType, dialup;
    };
    // The last two rows, 18 and -1, are no named state: they must leave the title alone and set no
    // flag.
    const Case cases[] = {
        {SYS_NODEV, "IDS_STATUS_NO_DEVICE", true, true},
        {SYS_DISC, "IDS_STATUS_NOT_CONNECTED", false, false},
        {SYS_CONN, "IDS_STATUS_NOT_CONNECTED", false, false},
        {SYS_CMUX, "IDS_STATUS_CONNECTING", false, false},
        {SYS_ATREADY, "IDS_STATUS_CONNECTING", false, false},
        {SYS_NOSIM, "IDS_STATUS_NO_SIM", true, false},
        {SYS_BADSIM, "IDS_STATUS_BAD_SIM", false, false},
        {SYS_SIMOK, nullptr, false, false},
        {SYS_PINREQ, "IDS_STATUS_PIN_REQ", false, false},
        {SYS_PUKREQ, "IDS_STATUS_PIN_REQ", false, false},
        {SYS_PIN2REQ, nullptr, false, false},
        {SYS_PUK2REQ, nullptr, false, false},
        {SYS_PINREADY, nullptr, false, false},
        {SYS_NONETWORK, "IDS_STATUS_NO_NET", true, false},
        {SYS_NETSEARCH, "IDS_STATUS_SEARCHING", false, false},
        {SYS_NETREADY, nullptr, false, false},
        {SYS_NETHOME, nullptr, false, false},
        {SYS_NETROAMING, nullptr, false, false},
        {18, nullptr, false, false},
        {-1, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // A new object for each row, so that no sleep notice or earlier state carries over into
        // the next.
        StatusStateRules rules;
        rules.OnWillSleep();  // so that state 0 does not end the run here
        const StatusStateEffect e = rules.OnSystemState(c.state, true);
        // A null key is replaced before the comparison, because a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(e.titleKey ? std::string(e.titleKey) : "(unchanged)",
                  c.key ? std::string(c.key) : "(unchanged)");
        EXPECT_EQ(e.clearNetworkType, c.clearType);
        EXPECT_EQ(e.showDialupView, c.dialup);
        EXPECT_FALSE(e.terminate);
        // The second argument, true, allows roaming, so even the SYS_NETROAMING row raises no
        // alert.
        EXPECT_FALSE(e.roamingAlert);
    }
}

// No device ends the application; after a sleep notice only the next loss does.
TEST(StatusTexts, NoDeviceEndsTheRunUnlessASleepCameFirst) {
    StatusStateRules rules;
    EXPECT_TRUE(rules.OnSystemState(SYS_NODEV, true).terminate);

    StatusStateRules sleeper;
    sleeper.OnSystemState(SYS_NETHOME, true);
    sleeper.OnWillSleep();
    // The notice alone already changes this answer, before any loss is reported.
    EXPECT_FALSE(sleeper.QuitsOnNoDevice());
    const StatusStateEffect first = sleeper.OnSystemState(SYS_NODEV, true);
    EXPECT_FALSE(first.terminate);
    // Only the ending is held back; the title still changes to "no device".
    EXPECT_STREQ(first.titleKey, "IDS_STATUS_NO_DEVICE");
    EXPECT_FALSE(sleeper.OnSystemState(SYS_NETHOME, true).terminate);
    // The notice covered the first loss only. The device came back with SYS_NETHOME, so this loss
    // ends the run.
    EXPECT_TRUE(sleeper.OnSystemState(SYS_NODEV, true).terminate);
}

TEST(StatusTexts, RoamingWarnsOnEveryReportUnlessAllowed) {
    StatusStateRules rules;
    // The alert is not remembered as given: the same report twice, without a change of state
    // between, warns twice.
    EXPECT_TRUE(rules.OnSystemState(SYS_NETROAMING, false).roamingAlert);
    EXPECT_TRUE(rules.OnSystemState(SYS_NETROAMING, false).roamingAlert);
    EXPECT_FALSE(rules.OnSystemState(SYS_NETROAMING, true).roamingAlert);
}

TEST(StatusTexts, CellImagesWithOutOfRangeValues) {
    // Of the values listed, 2, 4 and 6 show 3G and the rest show the empty image. The last row is
    // the smallest int, written as a subtraction because 2147483648 does not fit an int.
    const struct {
        int act;
        const char* image;
        const char* tip;
    } types[] = {
        {0, "sigEmpty.png", "Disconn"},
        {1, "sigEmpty.png", "Disconn"},
        {2, "sigW.png", "3G"},
        {3, "sigEmpty.png", "Disconn"},
        {4, "sigW.png", "3G"},
        {6, "sigW.png", "3G"},
        {7, "sigEmpty.png", "Disconn"},
        {8, "sigEmpty.png", "Disconn"},
        {99, "sigEmpty.png", "Disconn"},
        {-1, "sigEmpty.png", "Disconn"},
        {-2147483647 - 1, "sigEmpty.png", "Disconn"},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.act);
        EXPECT_STREQ(NetworkTypeImage(t.act), t.image);
        EXPECT_STREQ(NetworkTypeTip(t.act), t.tip);
    }
    EXPECT_EQ(NetworkTypeIndex(12), kNetworkTypeNone);
    // Levels are clamped to 0 to 5: -3 becomes 0, 9 becomes 5, and 3 passes unchanged.
    EXPECT_EQ(SignalImage(-3), "Sig0");
    EXPECT_EQ(SignalImage(9), "Sig5");
    EXPECT_EQ(SignalImage(3), "Sig3");
    EXPECT_STREQ(ConnectionImage(true), "icoConnected.png");
    EXPECT_STREQ(ConnectionTipKey(false), "IDS_BTNTITLE_DISCONNECT");
}

}  // namespace
