/*
 * Drives one pppd at a time from a single worker thread, while calls from other threads only check
 * state, change it under m_lock and queue commands. A connect travels as a Connect command through
 * StartConnect, which finds the password, to SpawnPppd; from then on the output and exit of the
 * process move the status. Profiles are tied together by name, and an index is worked out afresh
 * whenever one is asked for. Commands are taken only between init() and quit(), and the settings
 * file is written from a snapshot with m_lock released.
 */
#include "DialupMgr.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Bridge.h"
#include "DebugPrint.h"
#include "DialupText.h"

namespace {

constexpr const char* kServiceFailTitle = "Error: Failed to create a new Dialup Service!";

}  // namespace

DialupMgr::DialupMgr(DialupMgrConfig config) : m_config(std::move(config)) {
    // Both ends are non-blocking, so draining stops at an empty pipe and Wake never stalls its
    // caller. Without a pipe both stay -1, which poll ignores; queued commands then wait for the
    // next tick or link event.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

// The worker polls and reads the pipe, so quit() has to join it before the ends are closed.
DialupMgr::~DialupMgr() {
    quit();
    for (int fd : m_wake) {
        if (fd >= 0) close(fd);
    }
}

time_t DialupMgr::Now() const {
    return m_config.clock ? m_config.clock() : time(nullptr);
}

// A call while running changes nothing. The counters and m_lastSave are set before the thread
// starts because the worker uses both from its first pass.
void DialupMgr::init() {
    DialupSettingsData data;
    LoadDialupSettings(&data);
    std::vector<std::pair<std::string, std::string>> legacy;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_running) return;
        m_EntryInfoList = data.profiles;
        m_legacyPasswords = data.legacyPasswords;
        for (const ENTRYINFO& e : m_EntryInfoList) {
            if (m_legacyPasswords.count(e.servname)) legacy.emplace_back(e.servname, e.passwd);
        }
        m_counters.Load(data.totals, Now());
        m_stop = false;
        m_running = true;
    }
    m_lastSave = std::chrono::steady_clock::now();
    m_worker = std::thread([this] { WorkerMain(); });
    // An older file's passwords move into the store; the file keeps them until it took them.
    for (auto& [name, pw] : legacy) {
        // These can be queued only now that m_running is true, since Queue drops commands
        // otherwise. The legacy flag makes the worker take the name out of m_legacyPasswords once
        // the store has accepted the password.
        Command c = Command::Make(Command::StorePassword, {}, pw);
        c.profile.servname = name;
        c.legacy = true;
        Queue(std::move(c));
    }
}

// Stops in a fixed order: flag, wake, join, release, save. The join happens without m_lock because
// the worker needs that lock to see m_stop. Commands not yet run are discarded; a legacy password
// among them is still marked, so the final save keeps it in the file.
void DialupMgr::quit() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_running) return;
        m_stop = true;
    }
    Wake();
    if (m_worker.joinable()) m_worker.join();
    // The link stays up; the next run adopts it.
    m_link.Release();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_running = false;
        curConnStatus = kConnInvalid;
        m_commands.clear();
    }
    SaveSettings();
}

void DialupMgr::SetModemPath(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    m_modemPath = path;
}

// The status is read here without the lock, so it may change before the call; Connect and
// Disconnect check it again under m_lock and return false if it no longer fits.
bool DialupMgr::DoJob() {
    switch (curConnStatus.load()) {
        case kConnConnecting:
        case kConnConnected:
            return Disconnect();
        case kConnDisconnecting:
            return false;
        default:
            return Connect();
    }
}

// The checks, the new status and the queued command share one hold of m_lock, so two callers
// cannot both start a connection. The lock is released before an alert, since a dialog may lead
// back into this class and the mutex is not recursive.
bool DialupMgr::Connect() {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_running) return false;
    const int st = curConnStatus;
    if (st == kConnConnecting || st == kConnConnected || st == kConnDisconnecting) return false;
    if (m_EntryInfoList.empty()) return false;
    // An unset default name, or one no longer in the list, gives -1 and so falls back to the first
    // profile.
    int index = IndexOfLocked(m_defaultName);
    if (index < 0) index = 0;
    const ENTRYINFO e = m_EntryInfoList[index];
    const std::string port = m_modemPath;
    DialupUi* ui = m_config.ui;
    const std::string field = InvalidProfileField(e);
    if (!field.empty()) {
        g.unlock();
        if (ui) ui->ShowErrorDialog(kInvalidFieldTitle, InvalidFieldMessage(field));
        return false;
    }
    if (port.empty()) {
        g.unlock();
        DebugPrintA("invalid modem interface.\n");
        if (ui) ui->ShowErrorDialog(kServiceFailTitle, e.servname + " isn't created!");
        return false;
    }
    m_curName = e.servname;
    // Keeps Monitor from looking for a running pppd during this attempt; it is switched on again
    // wherever the attempt or its link ends.
    m_bMonitor = false;
    m_adopted = false;
    // Numbers this attempt. Later steps carry the number and give up when it is no longer the
    // current one, as after a cancelled password question.
    const unsigned seq = ++m_connectSeq;
    SetStatusLocked(kConnConnecting);
    Command c = Command::Make(Command::Connect, e);
    c.port = port;
    c.seq = seq;
    m_commands.push_back(std::move(c));
    g.unlock();
    Wake();
    return true;
}

// Only the status changes here, which already makes a Connect or Spawn command still in the queue
// drop out; stopping the process, or ending an attempt that has none, is left to the worker.
bool DialupMgr::Disconnect() {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_running) return false;
    const int st = curConnStatus;
    if (st != kConnConnecting && st != kConnConnected) return false;
    SetStatusLocked(kConnDisconnecting);
    m_commands.push_back(Command::Make(Command::Disconnect));
    g.unlock();
    Wake();
    return true;
}

// Logs only a real change but posts on every call, which Tick relies on to repeat the status of an
// adopted link. The index comes from m_curName, so callers set that name first.
void DialupMgr::SetStatusLocked(int status) {
    if (status != curConnStatus) {
        char when[32] = "";
        const time_t now = time(nullptr);
        struct tm tm {};
        localtime_r(&now, &tm);
        strftime(when, sizeof when, "%X", &tm);
        DebugPrintA("%s\t%s\t(%d)\n", when, DialupStatusName(status), status);
    }
    curConnStatus = status;
    const HWND to = dialupReceiver.load();
    if (to) {
        // Widened as a signed value first, so that -1 keeps its sign in the wider WPARAM.
        PostMessage(to, WM_DIALUP_STATUS, static_cast<WPARAM>(static_cast<intptr_t>(status)),
                    static_cast<LPARAM>(IndexOfLocked(m_curName)));
    }
}

// An empty name stands for none chosen and gives -1 without a search. Names compare exactly, and
// the first match wins.
int DialupMgr::IndexOfLocked(const std::string& name) const {
    if (name.empty()) return -1;
    for (size_t i = 0; i < m_EntryInfoList.size(); ++i) {
        if (m_EntryInfoList[i].servname == name) return static_cast<int>(i);
    }
    return -1;
}

// The task holds only a weak reference to m_alive, so one that runs after the manager is destroyed
// does nothing. With no UI or no bridge the call is dropped silently, so a caller that needs an
// answer must check for that itself.
void DialupMgr::PostToUi(std::function<void(DialupUi&)> fn) {
    DialupUi* ui = m_config.ui;
    CMessageBridge* bridge = GetMessageBridge();
    if (!ui || !bridge) return;
    std::weak_ptr<int> alive = m_alive;
    bridge->PostTask(std::make_unique<CFnTask>([alive, ui, fn = std::move(fn)] {
        if (alive.lock()) fn(*ui);
    }));
}

// Takes m_lock, so callers must have released it. Commands are dropped while the manager is not
// running.
void DialupMgr::Queue(Command c) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_running) return;
        m_commands.push_back(std::move(c));
    }
    Wake();
}

// The result of the write can be ignored: if the pipe is full, unread bytes already make poll
// return. Several wakes may merge into one pass, which takes the whole queue.
void DialupMgr::Wake() {
    if (m_wake[1] >= 0) {
        char b = 1;
        (void)!write(m_wake[1], &b, 1);
    }
}

// One pass waits, takes the queued commands, reads pppd's output, checks for its end and ticks
// when due. The link is handled on this thread, so its calls need no lock against each other.
void DialupMgr::WorkerMain() {
    using Clock = std::chrono::steady_clock;
    auto nextTick = Clock::now();
    for (;;) {
        // Rebuilt on every pass because the link's descriptors come and go as it is spawned,
        // adopted and released.
        pollfd fds[3];
        int n = 0;
        fds[n++] = {m_wake[0], POLLIN, 0};
        if (m_link.ExitFd() >= 0) fds[n++] = {m_link.ExitFd(), POLLIN, 0};
        if (m_link.OutputFd() >= 0) fds[n++] = {m_link.OutputFd(), POLLIN, 0};
        const auto now = Clock::now();
        int timeout = 0;
        if (nextTick > now) {
            // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and spin until
            // the tick is due.
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count());
        }
        // The result is not needed, as each step below finds out for itself whether it has work.
        poll(fds, n, timeout);

        char drain[64];
        // Drained before the queue is taken. A command queued after the drain leaves its byte for
        // the next poll; draining after the swap could swallow that byte and delay the command.
        while (m_wake[0] >= 0 && read(m_wake[0], drain, sizeof drain) > 0) {
        }
        std::deque<Command> commands;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop) break;
            commands.swap(m_commands);
        }
        // Run without m_lock, because commands take it themselves and the credential store may be
        // slow to answer.
        for (Command& c : commands) RunCommand(c);
        ReadOutput();
        CheckEnded();
        if (Clock::now() >= nextTick) {
            Tick();
            nextTick += m_config.tick;
            // Missed ticks are skipped, not made up. With a 1 s tick due at 5.0 and handled at
            // 8.5, the next would be 6.0, already past, so it becomes 9.5.
            if (nextTick < Clock::now()) nextTick = Clock::now() + m_config.tick;
        }
    }
}

void DialupMgr::RunCommand(Command& c) {
    CredentialStore* store = m_config.credentials;
    switch (c.kind) {
        case Command::Connect:
            StartConnect(c);
            break;
        case Command::Spawn:
            // No value means the question was cancelled or could not be asked; an empty string is
            // a valid password and goes on to pppd.
            if (!c.password) {
                std::lock_guard<std::mutex> g(m_lock);
                // An attempt already cancelled or replaced has its own status by now, which this
                // late answer must not overwrite.
                if (c.seq != m_connectSeq || curConnStatus != kConnConnecting) break;
                ++m_connectSeq;
                m_lastExit = -2;
                m_lastReason = "No password was given.";
                m_bMonitor = true;
                SetStatusLocked(kConnDisconnected);
                break;
            }
            SpawnPppd(c.profile, c.port, *c.password, c.seq);
            break;
        case Command::Disconnect:
            if (m_link.Active()) {
                // The status stays at disconnecting until CheckEnded sees the process gone; past
                // m_killAt it is killed.
                m_stopRequested = true;
                m_link.Terminate();
                m_killAt = std::chrono::steady_clock::now() + m_config.stopGrace;
            } else {
                // Still waiting for a password: nothing runs, so the connect is dropped.
                std::lock_guard<std::mutex> g(m_lock);
                // Makes a late password answer stale: if the question was asked for attempt 7, the
                // number is now 8, and the Spawn carrying 7 is dropped.
                ++m_connectSeq;
                m_bMonitor = true;
                m_lastExit = 5;
                m_lastReason = PppExitReason(5);
                SetStatusLocked(kConnDisconnected);
            }
            break;
        case Command::StorePassword:
            // The mark goes only after the store has taken the password, and the save that follows
            // then leaves it out of the file. A failed store changes nothing, so the next start
            // tries again.
            if (store && c.password && store->Store(c.profile.servname, *c.password) && c.legacy) {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_legacyPasswords.erase(c.profile.servname);
                }
                SaveSettings();
            }
            break;
        case Command::RemovePassword:
            if (store) store->Remove(c.profile.servname);
            break;
        case Command::MovePassword:
            if (store) {
                std::string pw;
                // The old entry is removed only once the new one is stored, so a failure in
                // between does not lose the password.
                if (store->Lookup(c.other, &pw) == CredentialStore::Result::Found &&
                    store->Store(c.profile.servname, pw)) {
                    store->Remove(c.other);
                }
            }
            break;
    }
}

// Takes the password from the profile in memory, else from the store, else from the user. NotFound
// connects with an empty password; only a missing or unavailable store leads to the question.
void DialupMgr::StartConnect(const Command& c) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (c.seq != m_connectSeq || curConnStatus != kConnConnecting) return;
    }
    std::string password = c.profile.passwd;
    CredentialStore* store = m_config.credentials;
    if (password.empty() && store) {
        switch (store->Lookup(c.profile.servname, &password)) {
            case CredentialStore::Result::Found:
                break;
            case CredentialStore::Result::NotFound:
                password.clear();  // an account without a password
                break;
            case CredentialStore::Result::Unavailable:
                // Treated from here on as having no store, which leads to the question below.
                store = nullptr;
                break;
        }
    }
    if (c.profile.passwd.empty() && !store) {
        // Asked for this connection only; the answer comes back as a Spawn command.
        Command next = c;
        // The copy keeps the port and attempt number of the original command, so the answer
        // continues this attempt even if the settings change while the dialog is open.
        next.kind = Command::Spawn;
        PostToUi([this, next](DialupUi& ui) mutable {
            next.password = ui.AskPassword(next.profile.servname);
            Queue(std::move(next));
        });
        // In this case PostToUi has dropped the question and no answer would come, leaving the
        // status at connecting; a Spawn without a password ends the attempt at once.
        if (!m_config.ui || !GetMessageBridge()) {
            Command none = c;
            none.kind = Command::Spawn;
            RunCommand(none);
        }
        return;
    }
    SpawnPppd(c.profile, c.port, password, c.seq);
}

void DialupMgr::SpawnPppd(const ENTRYINFO& profile, const std::string& port,
                          const std::string& password, unsigned seq) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Checked again because the store lookup or the user's answer may have taken long enough
        // for a disconnect or a newer attempt.
        if (seq != m_connectSeq || curConnStatus != kConnConnecting) return;
    }
    const std::vector<std::string> args = BuildPppdArgs(m_config.ppp, profile, port);
    std::string error;
    // Started without m_lock, so other threads are not held up. A Disconnect arriving meanwhile
    // waits in the queue and then finds the link active.
    const bool ok = m_link.Spawn(m_config.ppp, args, password, &error);
    std::lock_guard<std::mutex> g(m_lock);
    if (!ok) {
        DebugPrintA("[Dialup] %s\n", error.c_str());
        m_lastExit = -2;
        m_lastReason = "pppd could not be started (" + error + ").";
        // Debian's pppd may be run by the members of the group dip only.
        if (error.find(strerror(EACCES)) != std::string::npos) {
            m_lastReason += " Is the user in the group dip?";
        }
        m_bMonitor = true;
        SetStatusLocked(kConnDisconnected);
        const std::string reason = m_lastReason;
        PostToUi([reason](DialupUi& ui) { ui.ShowLinkEnded(-2, reason); });
        return;
    }
    DebugPrintA("[Dialup] pppd started for %s, pid %d\n", profile.servname.c_str(),
                static_cast<int>(m_link.Pid()));
    // Clears what the previous link left behind, so that an old stop request cannot get the new
    // process killed.
    m_stopRequested = false;
    m_ifname.clear();
    m_counters.BeginLink(false);
}

void DialupMgr::ReadOutput() {
    if (!m_link.Active()) return;
    for (const std::string& line : m_link.ReadNewLines()) {
        DebugPrintA("[pppd] %s\n", line.c_str());
        const PppLogEvent ev = ParsePppdLine(line);
        std::lock_guard<std::mutex> g(m_lock);
        switch (ev.kind) {
            case PppLogEvent::Interface:
                m_ifname = ev.value;
                break;
            case PppLogEvent::LocalAddress:
                // Only a connecting link becomes connected; an address line read after Disconnect
                // does not undo the disconnecting status.
                if (curConnStatus == kConnConnecting) SetStatusLocked(kConnConnected);
                break;
            case PppLogEvent::None:
                break;
        }
    }
}

void DialupMgr::CheckEnded() {
    if (!m_link.Active()) return;
    int code = -1;
    if (!m_link.Ended(&code)) {
        // Repeated on each pass until the end is seen. With the default grace, a stop at 0 s leads
        // to the first kill on a pass at or after 10 s.
        if (m_stopRequested && std::chrono::steady_clock::now() >= m_killAt) m_link.Kill();
        return;
    }
    // Reads the last lines before LinkEnded releases the link, so that pppd's closing messages
    // still reach the log.
    ReadOutput();
    // A pppd that is not our child leaves no status; one we stopped ended as asked.
    LinkEnded(code, PppExitReason(code == -1 && m_stopRequested ? 5 : code));
}

// Common end of spawned and adopted links. m_curName is kept, so the posted status still points to
// the profile that ended, and the monitor may look for a running pppd again.
void DialupMgr::LinkEnded(int code, const std::string& reason) {
    m_link.Release();
    m_stopRequested = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        DebugPrintA("[Dialup] pppd ended with status %d: %s\n", code, reason.c_str());
        m_lastExit = code;
        m_lastReason = reason;
        m_bMonitor = true;
        m_adopted = false;
        m_ifname.clear();
        SetStatusLocked(kConnDisconnected);
    }
    PostToUi([code, reason](DialupUi& ui) { ui.ShowLinkEnded(code, reason); });
}

// Finds a pppd that is already running: the pid file gives the process, its arguments give the
// profile, and the profile must still be in the list. A failed step just returns, and the next
// tick tries again.
void DialupMgr::Monitor() {
    bool scan;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(m_lock);
        scan = m_bMonitor && !m_link.Active();
        // A snapshot: the main thread may edit the list meanwhile.
        if (scan) {
            for (const ENTRYINFO& e : m_EntryInfoList) names.push_back(e.servname);
        }
    }
    if (!scan || names.empty()) return;
    pid_t pid = -1;
    std::string ifname;
    if (!ReadPppPidFile(PppPidFilePath(m_config.ppp), &pid, &ifname)) return;
    std::vector<std::string> args;
    if (!ReadProcessArgs(pid, &args)) return;
    const std::string profile = OurPppdProfile(m_config.ppp, args);
    if (profile.empty() || std::find(names.begin(), names.end(), profile) == names.end()) return;
    if (!m_link.Adopt(pid, ifname)) return;
    std::lock_guard<std::mutex> g(m_lock);
    DebugPrintA("[Dialup] following pppd %d of %s on %s\n", static_cast<int>(pid), profile.c_str(),
                ifname.c_str());
    m_curName = profile;
    m_adopted = true;
    m_ifname = ifname;
    // The process was running before it was found, so the counters are told that the link is
    // adopted and how old its process is.
    m_counters.BeginLink(true, ProcessAgeMs(pid));
    // Set directly, without a post: Tick calls this first and then reports the status itself
    // because m_adopted is set.
    curConnStatus = kConnConnected;
}

void DialupMgr::Tick() {
    Monitor();
    int status;
    std::string ifname;
    {
        std::lock_guard<std::mutex> g(m_lock);
        status = curConnStatus;
        ifname = m_ifname;
        // A link found by the monitor is reported every tick, repeated values included.
        if (m_adopted && m_link.Active()) SetStatusLocked(status);
    }
    CTrafficCounters::Reading reading;
    // The counters are read without m_lock. If the link is not connected or its interface cannot
    // be read, the tick goes on with a null reading.
    const bool haveReading =
        status == kConnConnected && ReadInterfaceCounters(m_config.ppp.sysRoot, ifname, &reading);
    bool save = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Has to be a copy, since the tick changes the statistics it is compared with; a duration
        // going from non-zero to 0 marks the end of a connection.
        const DialupStatistics before = m_counters.Stats();
        m_counters.Tick(Now(), status, haveReading ? &reading : nullptr,
                        static_cast<uint64_t>(m_config.tick.count()));
        const DialupStatistics& after = m_counters.Stats();
        if (after.m_spdTx || after.m_spdRx) m_unsaved = true;
        // A connection that just ended is saved at once; bytes while up now and then.
        if (before.m_connDur != 0 && after.m_connDur == 0) save = true;
        // With the default of 300 s, traffic is written at the first tick at least five minutes
        // after the last save made here; an idle link causes no periodic writes.
        if (m_unsaved && std::chrono::steady_clock::now() - m_lastSave >= m_config.saveEvery) {
            save = true;
        }
    }
    if (save) {
        m_unsaved = false;
        m_lastSave = std::chrono::steady_clock::now();
        SaveSettings();
    }
    const HWND to = statisticReceiver.load();
    if (to) PostMessage(to, WM_DIALUP_STATISTIC, 0, 0);
}

// Takes m_saveLock first and m_lock inside it, so callers must hold neither. The file is written
// after m_lock is released, which keeps slow disk access from blocking status queries.
bool DialupMgr::SaveSettings() {
    // The snapshot is taken under the save lock, so an older one is never written last.
    std::lock_guard<std::mutex> s(m_saveLock);
    DialupSettingsData data;
    std::set<std::string> keep;
    {
        std::lock_guard<std::mutex> g(m_lock);
        data.profiles = m_EntryInfoList;
        data.totals = m_counters.Totals();
        keep = m_legacyPasswords;
    }
    std::string error;
    if (!SaveDialupSettings(data, keep, &error)) {
        DebugPrintA("[Dialup] cannot save %s: %s\n", dialupkey::kFileName, error.c_str());
        return false;
    }
    return true;
}

int DialupMgr::curConnIndex() const {
    std::lock_guard<std::mutex> g(m_lock);
    return IndexOfLocked(m_curName);
}

int DialupMgr::defaultConnIndex() const {
    std::lock_guard<std::mutex> g(m_lock);
    return IndexOfLocked(m_defaultName);
}

// Keeps the name, not the index, so the choice survives deletions. An index out of range clears
// it, and Connect then uses the first profile.
void DialupMgr::SetDefaultConn(int index) {
    std::lock_guard<std::mutex> g(m_lock);
    if (index >= 0 && index < static_cast<int>(m_EntryInfoList.size())) {
        m_defaultName = m_EntryInfoList[index].servname;
    } else {
        m_defaultName.clear();
    }
}

bool DialupMgr::isWorking(int index) const {
    std::lock_guard<std::mutex> g(m_lock);
    const int st = curConnStatus;
    // m_curName outlives its link, so the status must match too; the test for a negative index
    // keeps -1 from matching a missing current profile.
    return index >= 0 && index == IndexOfLocked(m_curName) &&
           (st == kConnConnecting || st == kConnConnected || st == kConnDisconnecting);
}

int DialupMgr::LastExitCode() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastExit;
}

std::string DialupMgr::LastReason() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastReason;
}

std::string DialupMgr::InterfaceName() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ifname;
}

std::vector<ENTRYINFO> DialupMgr::GetProfiles() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_EntryInfoList;
}

// A name already in the list is not added again, but it still becomes the default; a new entry has
// only its name filled in.
int DialupMgr::AddEntryWithName(const std::string& name) {
    if (name.empty()) return -1;
    int index;
    {
        std::lock_guard<std::mutex> g(m_lock);
        index = IndexOfLocked(name);
        if (index < 0) {
            ENTRYINFO e;
            e.servname = name;
            m_EntryInfoList.push_back(e);
            index = static_cast<int>(m_EntryInfoList.size()) - 1;
            DebugPrintA("addEntryWithName: %s\n", name.c_str());
        }
        m_defaultName = name;
    }
    SaveSettings();
    return index;
}

int DialupMgr::AddEntryWithNameList(const ENTRYINFO* entry) {
    if (!entry) return -1;
    int index;
    {
        std::lock_guard<std::mutex> g(m_lock);
        index = IndexOfLocked(entry->servname);
        // Unlike AddEntryWithName, an existing entry is returned as it is, with neither its fields
        // nor the default changed.
        if (index >= 0) return index;
        m_EntryInfoList.push_back(*entry);
        index = static_cast<int>(m_EntryInfoList.size()) - 1;
        m_defaultName = entry->servname;
        DebugPrintA("addEntryWithName: %s\n", entry->servname.c_str());
    }
    if (!entry->passwd.empty()) Queue(Command::Make(Command::StorePassword, *entry, entry->passwd));
    SaveSettings();
    return index;
}

// Leaves the default alone, and writes the index only when the profile was added.
ProfileEdit DialupMgr::AddProfile(const ENTRYINFO& entry, int* index) {
    if (entry.servname.empty()) return ProfileEdit::NameEmpty;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (IndexOfLocked(entry.servname) >= 0) return ProfileEdit::NameExists;
        m_EntryInfoList.push_back(entry);
        if (index) *index = static_cast<int>(m_EntryInfoList.size()) - 1;
    }
    if (!entry.passwd.empty()) Queue(Command::Make(Command::StorePassword, entry, entry.passwd));
    SaveSettings();
    return ProfileEdit::Ok;
}

ProfileEdit DialupMgr::UpdateProfile(int index, const ENTRYINFO& entry) {
    if (entry.servname.empty()) return ProfileEdit::NameEmpty;
    std::string oldName;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (index < 0 || index >= static_cast<int>(m_EntryInfoList.size())) {
            return ProfileEdit::NoSuchProfile;
        }
        const int other = IndexOfLocked(entry.servname);
        // A profile may keep its own name: the search then finds the same index, which is no
        // conflict.
        if (other >= 0 && other != index) return ProfileEdit::NameExists;
        const int st = curConnStatus;
        if (index == IndexOfLocked(m_curName) &&
            (st == kConnConnecting || st == kConnConnected || st == kConnDisconnecting)) {
            return ProfileEdit::Working;
        }
        oldName = m_EntryInfoList[index].servname;
        m_EntryInfoList[index] = entry;
        // Names are the keys, so a rename has to carry the default, the current profile and the
        // legacy mark along; otherwise their lookups would give -1 or the file would drop a
        // password still needed.
        if (m_defaultName == oldName) m_defaultName = entry.servname;
        if (m_curName == oldName) m_curName = entry.servname;
        if (oldName != entry.servname && m_legacyPasswords.erase(oldName)) {
            m_legacyPasswords.insert(entry.servname);
        }
    }
    // An empty password leaves the stored one as it is, and on a rename it is moved to the new
    // name. A new password is stored first and the old name's entry removed afterwards, in queue
    // order.
    if (!entry.passwd.empty()) {
        Queue(Command::Make(Command::StorePassword, entry, entry.passwd));
        if (oldName != entry.servname) {
            Command r = Command::Make(Command::RemovePassword);
            r.profile.servname = oldName;
            Queue(std::move(r));
        }
    } else if (oldName != entry.servname) {
        Command m = Command::Make(Command::MovePassword, entry);
        m.other = oldName;
        Queue(std::move(m));
    }
    SaveSettings();
    return ProfileEdit::Ok;
}

ProfileEdit DialupMgr::DeleteProfile(int index) {
    std::string name;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (index < 0 || index >= static_cast<int>(m_EntryInfoList.size())) {
            return ProfileEdit::NoSuchProfile;
        }
        const int st = curConnStatus;
        if (index == IndexOfLocked(m_curName) &&
            (st == kConnConnecting || st == kConnConnected || st == kConnDisconnecting)) {
            return ProfileEdit::Working;
        }
        name = m_EntryInfoList[index].servname;
        // Later profiles move down by one: after deleting the first of A, B and C, a default of C
        // is found at index 1 instead of 2.
        m_EntryInfoList.erase(m_EntryInfoList.begin() + index);
        m_legacyPasswords.erase(name);
        // Default and current stay with their profiles; a deleted default falls back to the
        // first profile.
        if (m_defaultName == name) m_defaultName.clear();
    }
    Command r = Command::Make(Command::RemovePassword);
    r.profile.servname = name;
    Queue(std::move(r));
    SaveSettings();
    return ProfileEdit::Ok;
}

int DialupMgr::AddOpList(const ENTRYINFO* entry) {
    if (!entry) return -1;
    std::lock_guard<std::mutex> g(m_lock);
    // This list is separate from the saved profiles, so it needs its own search; a name already
    // present returns its index and keeps its old fields.
    for (size_t i = 0; i < m_OpList.size(); ++i) {
        if (m_OpList[i].servname == entry->servname) return static_cast<int>(i);
    }
    m_OpList.push_back(*entry);
    return static_cast<int>(m_OpList.size()) - 1;
}

std::vector<ENTRYINFO> DialupMgr::GetOpList() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_OpList;
}

DialupStatistics DialupMgr::GetStatistics() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_counters.Stats();
}

// Copied under the lock, because the worker may change the records at its next tick.
std::vector<SESSIONRECORD> DialupMgr::GetSessionRecords() const {
    std::lock_guard<std::mutex> g(m_lock);
    return {m_counters.Records().begin(), m_counters.Records().end()};
}

SpeedSamples& DialupMgr::Samples() {
    return m_counters.Samples();
}
