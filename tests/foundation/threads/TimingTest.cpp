/*
 * Pins the millisecond values behind the timing ids at scale 1, and how the shared scale changes
 * them, down to a floor of 1 ms.
 */
#include <gtest/gtest.h>

#include "Timing.h"

namespace {

// Puts the scale back even when an assertion leaves the test early; otherwise later tests in the
// same process would run with it.
struct ScaleGuard {
    ~ScaleGuard() { SetTimingScale(1.0); }
};

TEST(Timing, ProductionValuesAtScaleOne) {
    const struct {
        TimingId id;
        DWORD ms;
    } expected[] = {
        {TimingId::AtDefault, 3000},          {TimingId::AtRadio, 9000},
        {TimingId::AtNetwork, 180000},        {TimingId::AtOperatorSelect, 300000},
        {TimingId::AtSmsPrompt, 3000},        {TimingId::AtSmsPdu, 180000},
        {TimingId::PollReopen, 4000},         {TimingId::PollCallList, 1000},
        {TimingId::PollKeepAlive, 5000},      {TimingId::StartupPinPause, 5000},
        {TimingId::PinQueryRetry, 2000},      {TimingId::NetSearchRetry, 1000},
        {TimingId::JobThreadStop, 5000},      {TimingId::CallListChangeFirst, 700},
        {TimingId::EmergencyCallPause, 2500},
    };
    EXPECT_EQ(GetTimingScale(), 1.0);
    for (const auto& e : expected) {
        // The id doubles as the index into the table, which supplies the name for the failure
        // text.
        EXPECT_EQ(TimingMs(e.id), e.ms) << TimingTable()[static_cast<unsigned>(e.id)].name;
    }
}

TEST(Timing, ScaleAppliesToEveryValueAndKeepsAtLeastOneMillisecond) {
    ScaleGuard guard;
    SetTimingScale(0.01);
    EXPECT_EQ(TimingMs(TimingId::AtDefault), 30u);
    EXPECT_EQ(TimingMs(TimingId::AtOperatorSelect), 3000u);
    EXPECT_EQ(TimingMs(TimingId::CallListChangeStep), 1u);  // 0.5 ms rounds to 1
    SetTimingScale(0.0001);
    // The 50 ms step would come to 0.005 ms here and round to 0; the floor keeps it at 1.
    EXPECT_EQ(TimingMs(TimingId::CallListChangeStep), 1u);
    SetTimingScale(0);  // refused: the scale stays
    SetTimingScale(-1);
    EXPECT_EQ(GetTimingScale(), 0.0001);
    SetTimingScale(1.0);
    EXPECT_EQ(TimingMs(TimingId::AtNetwork), 180000u);
}

}  // namespace
