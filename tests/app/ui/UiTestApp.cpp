/*
 * A global gtest environment creates the QApplication before the tests run and destroys it after
 * them; outside that span the accessor returns null.
 */
#include "UiTestApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<QApplication> g_app;

class UiTestAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication refers to argc and argv for its whole life, so they must outlive SetUp.
        static int argc = 1;
        static char name[] = "test_uikit";
        static char* argv[] = {name, nullptr};
        g_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { g_app.reset(); }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new UiTestAppEnvironment);

}  // namespace

QApplication* EnsureWidgetsApp() {
    return g_app.get();
}
