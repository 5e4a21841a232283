/*
 * Builds the controller for each toolbar view tag on a fake delegate and agent, then checks its
 * title, its page and one tag that has no view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "FeatureViews.h"
#include "Screenshot.h"
#include "ViewSwitching.h"
#include "WindowTestKit.h"

namespace {

TEST(FeatureViews, EveryToolbarViewHasAPageWithItsTitle) {
    WindowTestApp();
    TestEnvironment env;
    env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    FakeComAgent agent;
    // Declared after env and agent, which it is given, so it is destroyed before them.
    FakeDelegate app(env, &agent);
    for (int tag : {VIEW_CALL, VIEW_CALLHISTORY, VIEW_PHONEBOOK, VIEW_SMS, VIEW_DIALUP,
                    VIEW_STATISTICS, VIEW_USSD, VIEW_STK}) {
        auto ctrl = CreateFeatureView(tag, app);
        ASSERT_TRUE(ctrl) << tag;
        EXPECT_FALSE(ctrl->title().isEmpty()) << tag;
        QWidget* page = ctrl->view();
        ASSERT_NE(page, nullptr) << tag;
        EXPECT_EQ(page, ctrl->view()) << "the page is made once";
    }
    // Tag 6 is not in the list above: the factory answers null, so callers must check.
    EXPECT_EQ(CreateFeatureView(6, app), nullptr);
    auto usd = CreateFeatureView(VIEW_USSD, app);
    EXPECT_FALSE(WriteScreenshot(usd->view(), "placeholder-view").isEmpty());
}

}  // namespace
