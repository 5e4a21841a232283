// What the dial-up tests share: a private folder for the settings and the fake pppd's files, a
// fake /sys tree, a credential store in memory, and a user interface that records what it was
// asked to show; DialupTestBase adds the standalone main loop (the views' tests use Qt's).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "CredentialStore.h"
#include "DialupMgr.h"
#include "MainLoop.h"
#include "Wnd.h"

// Stands in for the surroundings of the dial-up manager, so that a test can drive it and look at
// the outcome. Each test gets a fresh folder, and Config() builds a manager configuration that
// points into it and at the fixture's own store and user interface. What the manager sends reaches
// the recorders while the main loop runs, so a test waits through WaitFor rather than by sleeping.
// The configuration holds plain pointers to fixture members, so a manager has to be gone before
// the fixture is.
class StatusRecorder : public CMsgTarget {
public:
    // Detaches here because the vectors are destroyed right after this body, before the base
    // destructor runs.
    ~StatusRecorder() override { DetachTarget(); }
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DIALUP_STATUS) {
            // Going through the signed pointer-sized type first lets a negative status survive the
            // narrowing to int.
            statuses.push_back(static_cast<int>(static_cast<intptr_t>(wParam)));
            indices.push_back(static_cast<int>(lParam));
        } else if (message == WM_DIALUP_STATISTIC) {
            ++statistics;
        }
    }
    // The statuses with repeats folded, as a person sees them change.
    std::vector<int> Changes() const {
        // Folds neighbours only: 1, 2, 2, 2, 3, 0 becomes 1, 2, 3, 0, while 1, 0, 1, 0 stays as it
        // is.
        std::vector<int> out;
        for (int s : statuses) {
            if (out.empty() || out.back() != s) out.push_back(s);
        }
        return out;
    }
    // Both grow by one for each status message, so equal positions belong to the same message.
    std::vector<int> statuses, indices;
    int statistics = 0;
};

class FakeUi : public DialupUi {
public:
    void ShowErrorDialog(const std::string& title, const std::string& message) override {
        alerts.push_back(title + " | " + message);
    }
    std::optional<std::string> AskPassword(const std::string& servname) override {
        // Noted before the answer is looked up, so a cancelled question counts as asked too.
        asked.push_back(servname);
        // With no answer queued the question is cancelled; a queued nullopt does the same, but
        // lets a later answer follow it.
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowLinkEnded(int exitCode, const std::string& reason) override {
        ended.emplace_back(exitCode, reason);
    }
    std::vector<std::string> alerts, asked;
    std::deque<std::optional<std::string>> answers;
    std::vector<std::pair<int, std::string>> ended;
};

class DialupFilesBase : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dialup-test-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array, and its
        // text is copied afterwards.
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        for (const char* sub : {"config", "res", "run", "sys"}) {
            std::filesystem::create_directories(m_dir + "/" + sub);
        }
        AppPaths::SetConfigDir(QString::fromStdString(m_dir + "/config"));
        AppPaths::SetResourcesDir(QString::fromStdString(m_dir + "/res"));
    }
    void TearDown() override {
        AppPaths::SetConfigDir({});
        AppPaths::SetResourcesDir({});
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string Path(const std::string& rel) const { return m_dir + "/" + rel; }
    std::string UserPlistPath() const { return Path("config/DialUpSetting.plist"); }
    std::string DefaultPlistPath() const { return Path("res/DialUpSetting.plist"); }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is there for
        // another process on return.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so Record() then finds no lines.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // A property list of profiles (servname, number, username, apn) and extra raw entries.
    static std::string Plist(const std::vector<std::pair<int, ENTRYINFO>>& ops,
                             const std::string& extra = "") {
        std::string x =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        // The caller picks the operator numbers, so a list with a gap (1, 2, 4) can be written.
        // Values go in unescaped and must hold no "&" or "<".
        for (const auto& [n, e] : ops) {
            x += "<key>operator" + std::to_string(n) + "</key><dict>";
            x += "<key>servname</key><string>" + e.servname + "</string>";
            x += "<key>number</key><string>" + e.number + "</string>";
            x += "<key>username</key><string>" + e.username + "</string>";
            x += "<key>apn</key><string>" + e.apn + "</string>";
            if (!e.passwd.empty()) x += "<key>passwd</key><string>" + e.passwd + "</string>";
            x += "</dict>\n";
        }
        return x + extra + "</dict>\n</plist>\n";
    }

    // Each file replaced whole, as sysfs reads never see half a number.
    void SetCounters(const std::string& ifname, uint64_t tx, uint64_t rx) {
        const std::string dir = Path("sys/class/net/" + ifname + "/statistics/");
        // Two separate renames: a tick may fall between them and see the new tx_bytes with the old
        // rx_bytes.
        for (auto [name, v] : {std::pair{"tx_bytes", tx}, std::pair{"rx_bytes", rx}}) {
            WriteFile(dir + name + ".new", std::to_string(v) + "\n");
            std::filesystem::rename(dir + name + ".new", dir + name);
        }
    }

    DialupMgrConfig Config(const std::vector<std::string>& fakeEnv = {}) {
        DialupMgrConfig c;
        c.ppp.pppdPath = FAKE_PPPD_PATH;
        c.ppp.pidDir = Path("run");
        c.ppp.logDir = Path("run");
        c.ppp.sysRoot = Path("sys");
        // The fake learns its folders from these variables; its pid folder must be the one in
        // pidDir, where the manager looks.
        c.ppp.environment = {"PATH=/usr/bin:/bin", "FAKE_PPPD_RECORD=" + Path("record"),
                             "FAKE_PPPD_PIDDIR=" + Path("run")};
        c.ppp.environment.insert(c.ppp.environment.end(), fakeEnv.begin(), fakeEnv.end());
        // A short tick keeps the tests that wait for several ticks quick.
        c.tick = std::chrono::milliseconds(20);
        c.stopGrace = std::chrono::milliseconds(5000);
        c.credentials = &store;
        c.ui = &ui;
        return c;
    }

    // The record the fake pppd wrote: its "arg:", "env:" and "password:" lines by prefix.
    std::vector<std::string> Record(const std::string& prefix) const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(Path("record")));
        std::string line;
        while (std::getline(in, line)) {
            // Searching back from position 0 matches at the line's start only: "arg:call" with
            // prefix "arg:" gives "call".
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // Members of the base outlive those of derived fixtures, so the store and the user interface
    // are still there when a manager held by one is destroyed.
    MemoryCredentialStore store;
    FakeUi ui;
    std::string m_dir;
};

class DialupTestBase : public DialupFilesBase {
protected:
    // Returns as soon as the condition holds; the 20 seconds are spent only when it fails to.
    bool WaitFor(const std::function<bool()>& done) {
        return loop.RunUntil(done, std::chrono::seconds(20));
    }

    CMainLoop loop;
    StatusRecorder rec;
};
