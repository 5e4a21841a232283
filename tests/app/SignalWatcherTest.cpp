// SIGINT and SIGTERM as one quit decision: the rule by time, and the watcher on real signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "SignalWatcher.h"

namespace {

using D = QuitRule::Decision;
using namespace std::chrono_literals;

TEST(QuitRule, SignalsSoonAfterTheFirstJoinItAndOnlyALateOneEndsAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> at;  // since the first signal
        std::vector<D> decided;
    };
    const Case cases[] = {
        {"one", {0ms}, {D::BeginOrderlyEnd}},
        {"two together", {0ms, 0ms}, {D::BeginOrderlyEnd, D::None}},
        {"direct then group", {0ms, 3ms}, {D::BeginOrderlyEnd, D::None}},
        {"impatient user", {0ms, 2s, 9999ms}, {D::BeginOrderlyEnd, D::None, D::None}},
        {"exactly the patience", {0ms, 10s}, {D::BeginOrderlyEnd, D::EndNow}},
        {"later still", {0ms, 1s, 25s}, {D::BeginOrderlyEnd, D::None, D::EndNow}},
    };
    const auto t0 = QuitRule::Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRule rule;
        EXPECT_FALSE(rule.Ending());
        for (size_t i = 0; i < c.at.size(); ++i) EXPECT_EQ(rule.OnSignal(t0 + c.at[i]), c.decided[i]) << i;
        EXPECT_TRUE(rule.Ending());
    }
    // An end the application began itself counts from its own start.
    QuitRule rule;
    rule.BeginEnd(t0);
    EXPECT_EQ(rule.OnSignal(t0 + 1s), D::None);
    EXPECT_EQ(rule.OnSignal(t0 + 10s), D::EndNow);
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(SignalWatcher, RealSignalsMakeTheDescriptorReadableAndAreDecidedTogether) {
    SignalWatcher w;
    std::string error;
    ASSERT_TRUE(w.Install(&error)) << error;
    SignalWatcher second;
    EXPECT_FALSE(second.Install(&error)) << "one per process";
    ASSERT_GE(w.Descriptor(), 0);
    EXPECT_FALSE(Readable(w.Descriptor()));
    EXPECT_EQ(w.Take(), D::None) << "nothing came";
    // raise() runs the handler before it returns, so both are waiting now.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(Readable(w.Descriptor()));
    const auto now = QuitRule::Clock::now();
    EXPECT_EQ(w.Take(now), D::BeginOrderlyEnd);
    EXPECT_FALSE(Readable(w.Descriptor()));
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(w.Take(now + 1s), D::None);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(w.Take(now + QuitRule::kPatience), D::EndNow);
    // A closed output must not end the run: SIGPIPE is ignored.
    ASSERT_EQ(::raise(SIGPIPE), 0);
    w.Uninstall();
    EXPECT_EQ(w.Descriptor(), -1);
    struct sigaction sa {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
    EXPECT_TRUE(second.Install(&error)) << error;  // free again
}

}  // namespace
