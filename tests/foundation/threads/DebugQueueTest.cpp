// The log through its bounded queue: a writer that does not get its texts out never blocks the
// printing threads; what does not fit is dropped and counted, and the final flush is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DebugPrint.h"

namespace {

// A writer whose output stalls until the test opens it, as a pipe nobody reads.
struct StalledOutput {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    int permits = 0;       // writes let through while not open
    bool writing = false;  // the writer is inside a write, waiting for the gate
    std::vector<std::string> written;

    void Allow(int n) {
        std::lock_guard<std::mutex> l(lock);
        permits += n;
        cv.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> l(lock);
        open = true;
        cv.notify_all();
    }
    bool WaitFor(const std::function<bool()>& cond) {
        std::unique_lock<std::mutex> l(lock);
        return cv.wait_for(l, std::chrono::seconds(10), cond);
    }
};

DebugSink WriterOf(const std::shared_ptr<StalledOutput>& out) {
    return [out](std::string_view text) {
        std::unique_lock<std::mutex> l(out->lock);
        out->writing = true;
        out->cv.notify_all();
        out->cv.wait(l, [&] { return out->open || out->permits > 0; });
        if (!out->open) --out->permits;
        out->written.emplace_back(text);
        out->writing = false;
        out->cv.notify_all();
    };
}

// Prints on another thread and answers whether every print returned (a blocked print would not).
bool PrintsReturn(int from, int to) {
    auto done = std::async(std::launch::async, [=] {
        for (int i = from; i < to; ++i) DebugPrintA("line %d\n", i);
    });
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(DebugQueue, AStalledOutputDropsWhatDoesNotFitAndSaysSoWhereTheGapIs) {
    auto out = std::make_shared<StalledOutput>();
    StartDebugQueue(WriterOf(out), 4);
    ASSERT_TRUE(PrintsReturn(0, 1));
    ASSERT_TRUE(out->WaitFor([&] { return out->writing; }));  // line 0 is stuck in the output
    ASSERT_TRUE(PrintsReturn(1, 10)) << "printing never waits for the output";
    out->Open();
    ASSERT_TRUE(out->WaitFor([&] { return out->written.size() == 6; }));
    ASSERT_TRUE(PrintsReturn(10, 11));
    ASSERT_TRUE(StopDebugQueue(std::chrono::seconds(10)));
    const std::vector<std::string> expected = {
        "line 0\n", "line 1\n", "line 2\n", "line 3\n", "line 4\n",
        "[log]: 5 lines dropped: the output was not being read\n"};
    std::vector<std::string> got(out->written.begin(), out->written.begin() + 6);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(out->written.size(), 7u);
    EXPECT_EQ(out->written[6], "line 10\n");
}

TEST(DebugQueue, TheGapIsNotedAheadOfTheNextLineThatFits) {
    auto out = std::make_shared<StalledOutput>();
    StartDebugQueue(WriterOf(out), 2);
    ASSERT_TRUE(PrintsReturn(0, 1));
    ASSERT_TRUE(out->WaitFor([&] { return out->writing; }));
    ASSERT_TRUE(PrintsReturn(1, 4));  // 1 and 2 queued, 3 dropped
    out->Allow(2);  // lines 0 and 1 get out; line 2 is stuck next
    ASSERT_TRUE(out->WaitFor([&] { return out->writing && out->written.size() == 2; }));
    ASSERT_TRUE(PrintsReturn(4, 5));
    out->Open();
    ASSERT_TRUE(StopDebugQueue(std::chrono::seconds(10)));
    const std::vector<std::string> expected = {
        "line 0\n", "line 1\n", "line 2\n",
        "[log]: 1 line dropped: the output was not being read\n", "line 4\n"};
    EXPECT_EQ(out->written, expected);
}

TEST(DebugQueue, TheFinalFlushIsBoundedAndLeavesAStuckWriterBehind) {
    auto out = std::make_shared<StalledOutput>();
    StartDebugQueue(WriterOf(out), 8);
    ASSERT_TRUE(PrintsReturn(0, 3));
    ASSERT_TRUE(out->WaitFor([&] { return out->writing; }));
    EXPECT_FALSE(StopDebugQueue(std::chrono::milliseconds(50)));
    ASSERT_TRUE(PrintsReturn(3, 5)) << "after the flush gave up, prints are dropped";
    // A new queue works; the old writer, set free, writes only what it held.
    auto next = std::make_shared<StalledOutput>();
    next->Open();
    StartDebugQueue(WriterOf(next), 8);
    ASSERT_TRUE(PrintsReturn(5, 6));
    ASSERT_TRUE(StopDebugQueue(std::chrono::seconds(10)));
    EXPECT_EQ(next->written, std::vector<std::string>{"line 5\n"});
    out->Open();
    ASSERT_TRUE(out->WaitFor([&] { return !out->written.empty() && !out->writing; }));
    EXPECT_EQ(out->written, std::vector<std::string>{"line 0\n"});
}

TEST(DebugQueue, WithoutAQueueTextsGoStraightToTheSink) {
    EXPECT_TRUE(StopDebugQueue(std::chrono::milliseconds(0))) << "nothing to stop";
    DebugCapture capture;
    DebugPrintA("direct %d\n", 1);
    EXPECT_EQ(capture.Text(), "direct 1\n");
}

}  // namespace
