// One QApplication for a whole test program: widgets need it before the first test, and it is
// ended after the last, so that what it holds is freed before the leak check. Including this
// header registers it; TestQApplication() answers it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace qtestapp {

inline std::unique_ptr<QApplication>& Instance() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "qdial-test";
        static char* argv[] = {name, nullptr};
        if (!Instance()) Instance() = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { Instance().reset(); }
};

inline const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace qtestapp

inline QApplication& TestQApplication() {
    return *qtestapp::Instance();
}
