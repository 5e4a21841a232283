// Port reports from a fake port source on its own thread: agent start and stop, the voice port,
// the dial-up path, repeated and empty reports, and the unplug that ends the application unless
// the loss came from a sleep.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "AgentDefs.h"
#include "PortReports.h"
#include "StatusTexts.h"

namespace {

// The main thread's queue: tasks posted from any thread, run when the test drains it.
class TaskQueue {
public:
    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    // Runs tasks until count have run in all or the bound has passed.
    bool RunUntil(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        while (m_ran < count) {
            if (!m_ready.wait_for(hold, std::chrono::seconds(5), [&] { return !m_tasks.empty(); }))
                return false;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            hold.unlock();
            task();
            hold.lock();
            ++m_ran;
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    int m_ran = 0;
};

// A port source that reports from its own thread, as the device search does.
class FakePortSource : public PortSource {
public:
    struct Report {
        const char* path;
        int kind;
    };
    explicit FakePortSource(std::vector<Report> reports) : m_reports(std::move(reports)) {}
    ~FakePortSource() override { Stop(); }
    bool Start(PortCallback callback, std::string*) override {
        m_thread = std::thread([this, callback] {
            for (const Report& r : m_reports) callback(r.path, r.kind);
        });
        return true;
    }
    void Stop() override {
        if (m_thread.joinable()) m_thread.join();
    }
    std::string Describe() const override { return "fake"; }

private:
    std::vector<Report> m_reports;
    std::thread m_thread;
};

class Recorder : public PortTargets {
public:
    std::ostringstream log;
    std::function<void()> onStop;
    void StartAgent(const std::string& p) override { log << "start " << p << "; "; }
    void StopAgent() override {
        log << "stop; ";
        if (onStop) onStop();
    }
    void AttachVoicePort(const std::string& p) override { log << "voice " << p << "; "; }
    void ReleaseVoicePort() override { log << "release; "; }
    void ToolbarEnable() override { log << "toolbar; "; }
};

TEST(PortReports, Sequences) {
    const std::string longPath = "/dev/" + std::string(300, 'x');
    struct Case {
        const char* what;
        std::vector<FakePortSource::Report> reports;
        const char* log;
        const char* modem;
    };
    const Case cases[] = {
        {"a modem's three ports, as the search reports them",
         {{"/dev/ttyUSB0", PORT_MODEM}, {"/dev/ttyUSB2", PORT_AT}, {"/dev/ttyUSB1", PORT_VOICE}},
         "start /dev/ttyUSB2; toolbar; voice /dev/ttyUSB1; ",
         "/dev/ttyUSB0"},
        {"repeated reports change nothing but the toolbar",
         {{"/dev/ttyUSB2", PORT_AT},
          {"/dev/ttyUSB2", PORT_AT},
          {"/dev/ttyUSB1", PORT_VOICE},
          {"/dev/ttyUSB1", PORT_VOICE}},
         "start /dev/ttyUSB2; toolbar; toolbar; voice /dev/ttyUSB1; ",
         ""},
        {"removals with nothing stored stop nothing",
         {{nullptr, PORT_AT}, {nullptr, PORT_VOICE}, {nullptr, PORT_MODEM}},
         "toolbar; ",
         ""},
        {"unplug and plug",
         {{"/dev/ttyUSB2", PORT_AT},
          {"/dev/ttyUSB1", PORT_VOICE},
          {"/dev/ttyUSB0", PORT_MODEM},
          {nullptr, PORT_AT},
          {nullptr, PORT_VOICE},
          {nullptr, PORT_MODEM},
          {"/dev/ttyUSB5", PORT_AT}},
         "start /dev/ttyUSB2; toolbar; voice /dev/ttyUSB1; stop; toolbar; release; "
         "start /dev/ttyUSB5; toolbar; ",
         ""},
        {"another AT port starts the agent on it",
         {{"/dev/ttyUSB2", PORT_AT}, {"/dev/ttyACM0", PORT_AT}},
         "start /dev/ttyUSB2; toolbar; start /dev/ttyACM0; toolbar; ",
         ""},
        {"empty paths carry no information",
         {{"/dev/ttyUSB2", PORT_AT},
          {"", PORT_AT},
          {"", PORT_VOICE},
          {"/dev/ttyUSB0", PORT_MODEM},
          {"", PORT_MODEM}},
         "start /dev/ttyUSB2; toolbar; ",
         "/dev/ttyUSB0"},
        {"other kinds and over-long paths are ignored",
         {{"/dev/ttyUSB3", 0}, {"/dev/ttyUSB3", 4}, {nullptr, 7}, {longPath.c_str(), PORT_AT}},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder targets;
        TaskQueue main;
        PortReports reports(targets, [&](std::function<void()> t) { main.Post(std::move(t)); });
        FakePortSource source(c.reports);
        ASSERT_TRUE(source.Start(reports.Callback(), nullptr));
        ASSERT_TRUE(main.RunUntil(static_cast<int>(c.reports.size())));
        source.Stop();
        EXPECT_EQ(targets.log.str(), c.log);
        EXPECT_EQ(reports.GetModemPath(), c.modem);
    }
}

TEST(PortReports, CloseAllPortForgetsEveryPath) {
    Recorder targets;
    PortReports reports(targets, [](std::function<void()> t) { t(); });
    reports.OnPort("/dev/ttyUSB0", PORT_MODEM);
    reports.OnPort("/dev/ttyUSB2", PORT_AT);
    reports.OnPort("/dev/ttyUSB1", PORT_VOICE);
    reports.CloseAllPort();
    EXPECT_EQ(reports.GetModemPath(), "");
    EXPECT_EQ(reports.GetComPort(), "");
    EXPECT_EQ(reports.GetVoicePath(), "");
    // The search after wake reports the same ports: the agent starts again.
    reports.OnPort("/dev/ttyUSB2", PORT_AT);
    EXPECT_EQ(targets.log.str(),
              "start /dev/ttyUSB2; toolbar; voice /dev/ttyUSB1; stop; release; "
              "start /dev/ttyUSB2; toolbar; ");
}

// The agent's stop publishes no device; the status rules end the run on it, unless a sleep
// notice came first.
TEST(PortReports, UnplugEndsTheApplicationButSleepDoesNot) {
    Recorder targets;
    StatusStateRules rules;
    int terminations = 0;
    targets.onStop = [&] {
        if (rules.OnSystemState(SYS_NODEV, true).terminate) ++terminations;
    };
    PortReports reports(targets, [](std::function<void()> t) { t(); });

    reports.OnPort("/dev/ttyUSB2", PORT_AT);
    rules.OnWillSleep();
    reports.CloseAllPort();  // before sleep
    EXPECT_EQ(terminations, 0);
    reports.OnPort("/dev/ttyUSB2", PORT_AT);  // found again after wake
    reports.OnPort(std::nullopt, PORT_AT);    // unplugged
    EXPECT_EQ(terminations, 1);
}

}  // namespace
