// The dial-up manager: the data connection over pppd, its status, the profiles and the traffic
// counters.
//
// A worker thread waits on pppd's end, its output and a one-second tick; each tick follows the
// link (adopting one that an earlier run left up), counts its bytes and tells the statistics
// receiver. Connect and disconnect hand their work to the worker and return at once, so the main
// thread never waits for pppd or the credential store. Status changes are posted to
// dialupReceiver as WM_DIALUP_STATUS.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CredentialStore.h"
#include "DialupDefs.h"
#include "DialupSettings.h"
#include "PppLink.h"
#include "TrafficCounters.h"
#include "Wnd.h"

// What the manager needs of the user interface; called on the main thread only.
class DialupUi {
public:
    virtual ~DialupUi() = default;
    // A critical alert with one button "OK".
    virtual void ShowErrorDialog(const std::string& title, const std::string& message) = 0;
    // No credential store: the password for this one connection, not kept; nullopt cancels.
    virtual std::optional<std::string> AskPassword(const std::string& servname) = 0;
    // The link has ended or could not start: pppd's exit status (-1 not known, -2 not started)
    // and the reason for the user.
    virtual void ShowLinkEnded(int exitCode, const std::string& reason) = 0;
};

struct DialupMgrConfig {
    PppConfig ppp;
    std::chrono::milliseconds tick{1000};
    // How long pppd may take to stop before it is killed.
    std::chrono::milliseconds stopGrace{10000};
    // How often counted bytes are saved while a link is up.
    std::chrono::seconds saveEvery{300};
    // Wall clock of the counters' calendar; default time(nullptr).
    std::function<time_t()> clock;
    CredentialStore* credentials = nullptr;  // not owned; null: none
    DialupUi* ui = nullptr;                  // not owned
};

// Result of a profile edit.
enum class ProfileEdit { Ok, NameEmpty, NameExists, Working, NoSuchProfile };

class DialupMgr {
public:
    explicit DialupMgr(DialupMgrConfig config);
    ~DialupMgr();
    DialupMgr(const DialupMgr&) = delete;
    DialupMgr& operator=(const DialupMgr&) = delete;

    // Loads the profiles and totals, rolls the totals over, starts the worker.
    void init();
    // Stops the worker, leaves any link up, saves. curConnStatus becomes -1.
    void quit();

    // The button: disconnects while connecting or connected, connects while idle. Status 3: NO.
    bool DoJob();
    // Starts the default profile (profile 0 when none is chosen). False when a link is already
    // followed, there is no profile, a field is wrong (after the alert) or no modem port is known.
    bool Connect();
    // Stops the link while connecting or connected; false otherwise.
    bool Disconnect();

    // The modem (PPP) port from device discovery; empty when none.
    void SetModemPath(const std::string& path);

    std::atomic<int> curConnStatus{kConnInvalid};
    std::atomic<HWND> dialupReceiver{nullptr};
    std::atomic<HWND> statisticReceiver{nullptr};

    int curConnIndex() const;
    int defaultConnIndex() const;
    void SetDefaultConn(int index);
    // Whether the profile is the one connecting, connected or disconnecting.
    bool isWorking(int index) const;
    // Last end of a link: pppd's exit status and its reason ("" before any).
    int LastExitCode() const;
    std::string LastReason() const;
    // The interface of the link, "" when none.
    std::string InterfaceName() const;

    // Profiles. Each change is saved at once.
    std::vector<ENTRYINFO> GetProfiles() const;
    int AddEntryWithName(const std::string& name);
    int AddEntryWithNameList(const ENTRYINFO* entry);
    ProfileEdit AddProfile(const ENTRYINFO& entry, int* index = nullptr);
    ProfileEdit UpdateProfile(int index, const ENTRYINFO& entry);
    ProfileEdit DeleteProfile(int index);
    // Operator profiles of the settings window; not saved.
    int AddOpList(const ENTRYINFO* entry);
    std::vector<ENTRYINFO> GetOpList() const;

    // Counters, as of the last tick.
    DialupStatistics GetStatistics() const;
    std::vector<SESSIONRECORD> GetSessionRecords() const;
    // The diagram's samples; the view sets their capacity.
    SpeedSamples& Samples();

    // Writes the settings file now.
    bool SaveSettings();

private:
    struct Command {
        enum Kind { Connect, Spawn, Disconnect, StorePassword, RemovePassword, MovePassword };
        Kind kind = Connect;
        ENTRYINFO profile;
        std::string port;
        std::optional<std::string> password;
        unsigned seq = 0;
        std::string other;  // MovePassword: the old name
        bool legacy = false;

        static Command Make(Kind kind, ENTRYINFO profile = {},
                            std::optional<std::string> password = std::nullopt) {
            Command c;
            c.kind = kind;
            c.profile = std::move(profile);
            c.password = std::move(password);
            return c;
        }
    };

    void WorkerMain();
    void RunCommand(Command& c);
    void StartConnect(const Command& c);
    void SpawnPppd(const ENTRYINFO& profile, const std::string& port, const std::string& password,
                   unsigned seq);
    void ReadOutput();
    void CheckEnded();
    void LinkEnded(int exitCode, const std::string& reason);
    void Tick();
    void Monitor();
    void Queue(Command c);
    void Wake();

    // With m_lock held.
    void SetStatusLocked(int status);
    int IndexOfLocked(const std::string& name) const;
    void PostToUi(std::function<void(DialupUi&)> fn);
    time_t Now() const;

    DialupMgrConfig m_config;

    // Guards every field below but the worker-only ones.
    mutable std::mutex m_lock;
    std::vector<ENTRYINFO> m_EntryInfoList;
    std::vector<ENTRYINFO> m_OpList;
    std::set<std::string> m_legacyPasswords;  // still to be written while the store lacks them
    std::string m_defaultName;                // keyed by name, so deletes move no pointer
    std::string m_curName;
    bool m_bMonitor = true;
    bool m_adopted = false;
    std::string m_ifname;
    std::string m_modemPath;
    int m_lastExit = 0;
    std::string m_lastReason;
    unsigned m_connectSeq = 0;
    CTrafficCounters m_counters;
    std::deque<Command> m_commands;
    bool m_stop = false;
    bool m_running = false;

    std::mutex m_saveLock;  // one writer of the file at a time

    // Worker only.
    PppLink m_link;
    bool m_stopRequested = false;
    std::chrono::steady_clock::time_point m_killAt{};
    std::chrono::steady_clock::time_point m_lastSave{};
    bool m_unsaved = false;

    int m_wake[2] = {-1, -1};
    std::thread m_worker;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
