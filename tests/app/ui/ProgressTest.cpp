/*
 * Checks a progress panel with a Cancel button through its public calls: how often a cancel is
 * signalled, which values are kept, and how the panel comes out when drawn. Every test calls
 * EnsureWidgetsApp before building its own panel, because Qt widgets need an application object
 * first.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include "AppEnvironment.h"
#include "ProgressPanel.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

TEST(Progress, CancelIsAskedForOncePerJob) {
    EnsureWidgetsApp();
    TestEnvironment env;
    QLXProgress p;
    QSignalSpy cancelled(&p, &QLXProgress::cancelled);
    EXPECT_EQ(p.cancelButton()->text(), "Cancel");
    p.cancelButton()->click();
    p.cancelButton()->click();
    // The button is disabled by now, so only a direct call can show that the panel itself drops a
    // repeated request.
    p.requestCancel();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(p.isCancelRequested());
    EXPECT_FALSE(p.cancelButton()->isEnabled()) << "the step in flight still has to answer";

    // A job that may not be stopped (the last write) keeps Cancel off, also after a reset.
    p.reset();
    EXPECT_FALSE(p.isCancelRequested());
    EXPECT_TRUE(p.cancelButton()->isEnabled());
    p.setCancelEnabled(false);
    p.requestCancel();
    EXPECT_EQ(cancelled.count(), 1);
    p.reset();
    EXPECT_FALSE(p.cancelButton()->isEnabled());
    p.setCancelEnabled(true);
    p.requestCancel();
    EXPECT_EQ(cancelled.count(), 2);
}

TEST(Progress, ValuesStayInTheRange) {
    EnsureWidgetsApp();
    QLXProgress p;
    EXPECT_EQ(p.maximum(), 0) << "busy until the size is known";
    p.setValue(5);
    EXPECT_EQ(p.value(), 0);
    // Each case: range, value set, value shown.
    const int cases[][3] = {{20, 7, 7}, {20, 25, 20}, {20, -3, 0}, {-5, 3, 0}, {1, 1, 1}};
    // One panel serves all cases, so each range replaces the last: in 20, 25 stops at 20 and -3
    // rises to 0, while a range of -5 leaves only 0.
    for (const auto& c : cases) {
        p.setRange(c[0]);
        p.setValue(c[1]);
        EXPECT_EQ(p.value(), c[2]) << c[0] << " " << c[1];
    }
    p.setRange(10);
    p.setValue(4);
    p.reset();
    EXPECT_EQ(p.value(), 0);
}

TEST(Progress, Screenshot) {
    EnsureWidgetsApp();
    TestEnvironment env;
    QLXProgress p;
    p.setText("Reading message 120 of 250 from the handset");
    p.setRange(250);
    p.setValue(120);
    const QString path = WriteScreenshot(&p, "progress");
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(p.cancelButton()->isVisible());
    EXPECT_GE(p.bar()->width(), 240);
}

}  // namespace
