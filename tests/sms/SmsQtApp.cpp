// One QApplication for the whole program: the windows need it, and it is ended after the last
// test so that what it holds is freed before the leak check.
#include <gtest/gtest.h>

#include <memory>

#include "SmsTestSupport.h"

namespace {

std::unique_ptr<QApplication> g_app;

class SmsQtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_sms";
        static char* argv[] = {name, nullptr};
        g_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { g_app.reset(); }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new SmsQtAppEnvironment);

}  // namespace

QApplication& SmsTestApp() {
    return *g_app;
}
