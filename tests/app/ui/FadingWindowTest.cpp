/*
 * Checks a fading pop-up on a manual clock, so time passes only when a test advances it and the
 * opacity can be read in the middle of a fade. A window is faded in, faded out, and faded out
 * before its fade in has ended. After each of these the clock must have no timer pending.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include "AppEnvironment.h"
#include "FadingWindow.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

TEST(FadingWindow, FadesInOnTheClockWithoutTakingTheFocus) {
    EnsureWidgetsApp();
    TestEnvironment env;
    QLXFadingWindow pop(&env.manualClock);
    auto* text = new QLabel("New message from +15550100");
    text->setMargin(12);
    pop.setContent(text);
    EXPECT_TRUE(pop.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(pop.testAttribute(Qt::WA_ShowWithoutActivating));
    pop.fadeIn();
    EXPECT_TRUE(pop.isVisible());
    EXPECT_EQ(pop.opacity(), 0.0);
    env.manualClock.advance(QLXFadingWindow::kFadeInMs / 2);
    EXPECT_GT(pop.opacity(), 0.0);
    EXPECT_LT(pop.opacity(), 1.0);
    env.manualClock.advance(QLXFadingWindow::kFadeInMs);
    EXPECT_EQ(pop.opacity(), 1.0);
    EXPECT_FALSE(pop.fading());
    EXPECT_EQ(env.manualClock.pending(), 0) << "the fade's timer ends with it";
    EXPECT_FALSE(WriteScreenshot(&pop, "fading-window").isEmpty());
}

TEST(FadingWindow, FadesOutStepByStepAndClosesOnce) {
    EnsureWidgetsApp();
    TestEnvironment env;
    // The window deletes itself on close, so the test holds it by a QPointer, which turns null
    // when that happens.
    QPointer<QLXFadingWindow> pop = new QLXFadingWindow(&env.manualClock);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setContent(new QLabel("notice"));
    pop->fadeIn();
    env.manualClock.advance(1000);
    QSignalSpy gone(pop.data(), &QLXFadingWindow::fadedOut);
    // Each 1000 ms takes 0.25 away: 2000 ms leave 1.0 - 2 * 0.25 = 0.5, and the fourth step, at
    // 4000 ms, ends the fade.
    pop->fadeOut(1000, 0.25);
    env.manualClock.advance(2000);
    ASSERT_TRUE(pop);
    EXPECT_DOUBLE_EQ(pop->opacity(), 0.5);
    env.manualClock.advance(2000);
    EXPECT_EQ(gone.count(), 1);
    // Delete on close only posts the delete; no event loop runs here, so it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pop) << "closed and deleted";
    EXPECT_EQ(env.manualClock.pending(), 0);
}

TEST(FadingWindow, AFadeOutDuringTheFadeInTakesOver) {
    EnsureWidgetsApp();
    TestEnvironment env;
    QLXFadingWindow pop(&env.manualClock);
    pop.fadeIn();
    env.manualClock.advance(QLXFadingWindow::kFadeInMs / QLXFadingWindow::kFadeInSteps * 2);
    // Even from full opacity, steps of 0.2 need five times 100 ms, so the 1000 ms below are ample.
    pop.fadeOut(100, 0.2);
    env.manualClock.advance(1000);
    EXPECT_FALSE(pop.isVisible());
    EXPECT_EQ(pop.opacity(), 0.0);
    EXPECT_EQ(env.manualClock.pending(), 0);
}

}  // namespace
