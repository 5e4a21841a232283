// One QApplication for the whole program: widgets need it before the first test, and it is
// ended after the last, so that what it holds is freed before the leak check.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

std::unique_ptr<QApplication> g_app;

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_dialupui";
        static char* argv[] = {name, nullptr};
        g_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { g_app.reset(); }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace

QApplication& TestApp() {
    return *g_app;
}
