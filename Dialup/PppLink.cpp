/*
 * Starts a pppd process or follows one already running, and learns how it fares from its log, its
 * pid file, /proc and the interface's counters. BuildPppdArgs makes the arguments for Spawn, and
 * OurPppdProfile recognises the same pattern in a running process, so the two must change
 * together. Output goes to a log file, which ReadNewLines cuts into lines for ParsePppdLine to
 * interpret. Spawn and Adopt begin with Release, so one PppLink follows one process at a time.
 */
#include "PppLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads to the end instead of asking for the size, which files under /proc do not report. True
// means that the file could be opened; callers must still cope with empty text. The limit is
// tested after each block, so the text can exceed it by up to one block.
bool ReadSmallFile(const std::string& path, std::string* out, size_t maxBytes = 65536) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out->append(buf, static_cast<size_t>(r));
        if (out->size() > maxBytes) break;
    }
    close(fd);
    return true;
}

// Gives -1 where the headers or the kernel lack pidfds; Ended then relies on waitpid and kill
// alone.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

std::string LogPath(const PppConfig& c) {
    std::string dir = c.logDir;
    if (dir.empty()) {
        const char* rt = getenv("XDG_RUNTIME_DIR");
        if (rt && *rt) {
            dir = rt;
        } else {
            // A folder of our own: a shared /tmp name could be someone else's file.
            dir = "/tmp/quorvel-dialer-" + std::to_string(getuid());
            // The result is ignored because the folder may exist from an earlier run; the check
            // below decides.
            mkdir(dir.c_str(), 0700);
            struct stat st {};
            // lstat does not follow a symbolic link, so a link of this name fails S_ISDIR, and a
            // folder of another user fails the owner test. Spawn takes the empty path as a
            // failure.
            if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
                return "";
            }
        }
    }
    return dir + "/pppd-" + c.linkName + ".log";
}

}  // namespace

std::vector<std::string> BuildPppdArgs(const PppConfig& c, const ENTRYINFO& p,
                                       const std::string& port) {
    // OurPppdProfile expects "call" and the peers name at places 1 and 2. With nodetach pppd stays
    // in the foreground, so the pid that Spawn gets remains the right one.
    std::vector<std::string> a = {c.pppdPath, "call", c.peersName, port, "115200", "nodetach"};
    // Also when empty: without it pppd would send the host's name as the account.
    a.insert(a.end(), {"user", p.username});
    // Names the descriptor onto which Spawn duplicates the pipe's read end.
    a.insert(a.end(), {"passwordfd", std::to_string(kPasswordFd)});
    // The installed chat script reads these from its environment.
    a.insert(a.end(), {"set", "QDIAL_APN=" + p.apn, "set", "QDIAL_NUMBER=" + p.number});
    // Lets OurPppdProfile find out later which profile a running pppd serves.
    a.insert(a.end(), {"ipparam", p.servname});
    return a;
}

PppLogEvent ParsePppdLine(const std::string& line) {
    static const char kIf[] = "Using interface ";
    if (line.rfind(kIf, 0) == 0) {
        // sizeof counts the literal's closing zero, hence the minus one.
        std::string name = line.substr(sizeof kIf - 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
        // The name becomes part of a path in ReadInterfaceCounters, where a slash or dots would
        // lead out of the interface's folder.
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
            return {PppLogEvent::Interface, name};
        }
        return {};
    }
    // pppd pads "local" to line up with "remote".
    if (line.rfind("local", 0) == 0) {
        size_t i = 5;
        while (i < line.size() && line[i] == ' ') ++i;
        static const char kAddr[] = "IP address ";
        if (i > 5 && line.compare(i, sizeof kAddr - 1, kAddr) == 0) {
            return {PppLogEvent::LocalAddress, line.substr(i + sizeof kAddr - 1)};
        }
    }
    return {};
}

std::string PppPidFilePath(const PppConfig& c) {
    return c.pidDir + "/ppp-" + c.linkName + ".pid";
}

bool ReadPppPidFile(const std::string& path, pid_t* pid, std::string* ifname) {
    std::string text;
    if (!ReadSmallFile(path, &text, 256)) return false;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // kill takes 0 and negative numbers as process groups and 1 is init, so none of these may
    // become a pid. The upper limit keeps the value within pid_t, and also refuses what strtol
    // returns on overflow.
    if (end == text.c_str() || v <= 1 || v > 0x3FFFFFFF) return false;
    *pid = static_cast<pid_t>(v);
    ifname->clear();
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) {
        std::string rest = text.substr(nl + 1);
        const size_t e = rest.find_first_of("\r\n");
        rest = rest.substr(0, e);
        // A missing or refused name leaves ifname empty and the result true: "2345\nppp0\n" gives
        // both values, "2345" the pid alone.
        if (rest.find('/') == std::string::npos && rest != "." && rest != "..") *ifname = rest;
    }
    return true;
}

bool ReadProcessArgs(pid_t pid, std::vector<std::string>* args) {
    std::string text;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", &text)) return false;
    args->clear();
    size_t start = 0;
    // Arguments end in a zero byte. Empty ones are kept, such as the user name BuildPppdArgs
    // passes when there is none, so the following words keep their places.
    while (start < text.size()) {
        size_t z = text.find('\0', start);
        if (z == std::string::npos) z = text.size();
        args->push_back(text.substr(start, z - start));
        start = z + 1;
    }
    // The kernel gives an empty command line for zombies and its own threads.
    return !args->empty();
}

std::string OurPppdProfile(const PppConfig& c, const std::vector<std::string>& a) {
    // Just the last path part is compared, so "pppd" matches "/usr/sbin/pppd".
    if (a.size() < 3 || BaseName(a[0]) != BaseName(c.pppdPath)) return "";
    if (a[1] != "call" || a[2] != c.peersName) return "";
    // The bound i + 1 keeps a final "ipparam" without a value from reading past the end.
    for (size_t i = 3; i + 1 < a.size(); ++i) {
        if (a[i] == "ipparam") return a[i + 1];
    }
    return "";
}

uint64_t ProcessAgeMs(pid_t pid) {
    std::string stat, uptime;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", &stat, 4096) ||
        !ReadSmallFile("/proc/uptime", &uptime, 256)) {
        return 0;
    }
    // The name in parentheses may hold blanks; the start time is the 20th field after it.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    const char* p = stat.c_str() + paren + 1;
    // Passes over 19 fields, which leaves p in front of the start time. Text that ends early stops
    // the loop, and the number check below then fails.
    for (int field = 0; field < 19 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    char* end = nullptr;
    const unsigned long long startTicks = strtoull(p, &end, 10);
    if (end == p) return 0;
    const double up = strtod(uptime.c_str(), nullptr);
    const long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) return 0;
    // Both times count from boot, the start in clock ticks: with an uptime of 1000.5 s, 90050
    // ticks at 100 per second are 900.5 s, so the age is 100 s.
    const double age = up - static_cast<double>(startTicks) / static_cast<double>(hz);
    return age > 0 ? static_cast<uint64_t>(age * 1000) : 0;
}

bool ReadInterfaceCounters(const std::string& sysRoot, const std::string& ifname,
                           CTrafficCounters::Reading* r) {
    if (ifname.empty()) return false;
    const std::string dir = sysRoot + "/class/net/" + ifname + "/statistics/";
    auto one = [&](const char* name, uint64_t* v) {
        std::string text;
        if (!ReadSmallFile(dir + name, &text, 64)) return false;
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // look like a failure.
        errno = 0;
        unsigned long long n = strtoull(text.c_str(), &end, 10);
        if (end == text.c_str() || errno == ERANGE) return false;
        *v = n;
        return true;
    };
    // When the second counter fails, tx has already been changed, so the reading counts only if
    // the result is true.
    return one("tx_bytes", &r->tx) && one("rx_bytes", &r->rx);
}

bool PppLink::Spawn(const PppConfig& config, const std::vector<std::string>& args,
                    const std::string& password, std::string* error) {
    Release();
    auto fail = [&](const std::string& what, int err) {
        if (error) *error = what + ": " + strerror(err);
        return false;
    };
    const std::string logPath = LogPath(config);
    if (logPath.empty()) {
        if (error) *error = "no private folder for pppd's output";
        return false;
    }
    // O_TRUNC removes the lines of an earlier run, which would otherwise be read as news of this
    // one. O_NOFOLLOW refuses a symbolic link in the file's place.
    int logWrite =
        open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (logWrite < 0) return fail("cannot create " + logPath, errno);
    // A second open has its own file offset, so reading starts at the top and does not disturb
    // pppd's writing.
    m_logRead = open(logPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify OutputFd is -1, but ReadNewLines can still read the log when called.
    if (m_inotify >= 0) inotify_add_watch(m_inotify, logPath.c_str(), IN_MODIFY);

    int pw[2];
    if (pipe2(pw, O_CLOEXEC) != 0) {
        // Saved first, because close and Release may change errno.
        int e = errno;
        close(logWrite);
        Release();
        return fail("cannot create the password pipe", e);
    }
    // Above the descriptors dup2 fills, so that dup2 always clears close-on-exec.
    int pwRead = fcntl(pw[0], F_DUPFD_CLOEXEC, 10);
    close(pw[0]);
    // A password fits the pipe's buffer; writing it all first means pppd never blocks us.
    fcntl(pw[1], F_SETFL, O_NONBLOCK);
    size_t done = 0;
    // Without a read end the write would raise SIGPIPE, so pwRead is tested before it. A full pipe
    // gives EAGAIN, which ends the loop and leaves done short.
    while (pwRead >= 0 && done < password.size()) {
        ssize_t w = write(pw[1], password.data() + done, password.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    // With the last write end closed, pppd meets end of file after the password instead of waiting
    // for more.
    close(pw[1]);
    if (pwRead < 0 || done < password.size()) {
        close(logWrite);
        if (pwRead >= 0) close(pwRead);
        Release();
        if (error) *error = "the password does not fit the pipe";
        return false;
    }
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (devnull >= 0) posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    posix_spawn_file_actions_adddup2(&fa, logWrite, 1);
    // Both outputs are duplicates of one open file and share its offset, so they do not overwrite
    // each other.
    posix_spawn_file_actions_adddup2(&fa, logWrite, 2);
    posix_spawn_file_actions_adddup2(&fa, pwRead, kPasswordFd);
    // Nothing else of ours reaches pppd, which may outlive us: an inherited modem port would
    // stay open for the life of the link.
    posix_spawn_file_actions_addclosefrom_np(&fa, kPasswordFd + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited across exec. An empty mask and default actions let
    // pppd receive SIGTERM from Terminate whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    // The actions of SIGKILL and SIGSTOP cannot be set, so they stay out of the set.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group: a Ctrl-C meant for us does not end the link.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until posix_spawn
    // returns.
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** env = environ;
    if (!config.environment.empty()) {
        for (const std::string& s : config.environment)
            envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }
    pid_t pid = -1;
    // posix_spawn does not search PATH, and it returns the error number instead of setting errno,
    // so rc goes to fail.
    int rc = posix_spawn(&pid, config.pppdPath.c_str(), &fa, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(logWrite);
    close(pwRead);
    if (devnull >= 0) close(devnull);
    if (rc != 0) {
        Release();
        return fail("cannot start " + config.pppdPath, rc);
    }
    m_pid = pid;
    m_child = true;
    // The child has not been waited for, so its pid cannot have passed to another process yet.
    m_pidfd = PidfdOpen(pid);
    if (m_pidfd >= 0) fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
    return true;
}

bool PppLink::Adopt(pid_t pid, const std::string& ifname) {
    Release();
    // Signal 0 only tests for existence. EPERM means that the process exists under another user,
    // so just ESRCH refuses it.
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    m_pid = pid;
    // No log is opened here, so ReadNewLines returns nothing for an adopted process.
    m_child = false;
    m_pidfd = PidfdOpen(pid);
    if (m_pidfd >= 0) fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
    return true;
}

std::vector<std::string> PppLink::ReadNewLines() {
    std::vector<std::string> lines;
    if (m_inotify >= 0) {
        char ev[4096];
        // The events' content does not matter; emptying the queue makes OutputFd quiet again. This
        // must precede reading the log, so that a later write raises a new event.
        while (read(m_inotify, ev, sizeof ev) > 0) {
        }
    }
    if (m_logRead < 0) return lines;
    char buf[4096];
    for (;;) {
        ssize_t r = read(m_logRead, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        m_partial.append(buf, static_cast<size_t>(r));
    }
    size_t start = 0, nl;
    // Of "abc\nde" the line "abc" is returned, and "de" waits in m_partial for its end.
    while ((nl = m_partial.find('\n', start)) != std::string::npos) {
        lines.push_back(m_partial.substr(start, nl - start));
        start = nl + 1;
    }
    m_partial.erase(0, start);
    if (m_partial.size() > 65536) m_partial.clear();  // a line that never ends
    return lines;
}

bool PppLink::Ended(int* exitCode) {
    *exitCode = -1;
    if (m_pid <= 0) return true;
    if (m_pidfd >= 0) {
        pollfd p{m_pidfd, POLLIN, 0};
        // A zero timeout makes this a plain question; a pidfd becomes readable once the process
        // has ended.
        if (poll(&p, 1, 0) <= 0) return false;
    }
    int st = 0;
    // This also reaps the child, so its exit status can be had once; a later call finds no child
    // and leaves -1.
    pid_t r = waitpid(m_pid, &st, WNOHANG);
    if (r == m_pid) {
        if (WIFEXITED(st))
            *exitCode = WEXITSTATUS(st);
        else if (WIFSIGNALED(st))
            *exitCode = 128 + WTERMSIG(st);
        return true;
    }
    if (r == 0) return false;  // our child, still running
    // Not our child: its end shows through the pidfd, or without one by its absence.
    if (m_pidfd >= 0) return true;
    return kill(m_pid, 0) != 0 && errno == ESRCH;
}

void PppLink::Terminate() {
    // The guard matters: kill with pid -1 would signal every process we have permission for.
    if (m_pid > 0) kill(m_pid, SIGTERM);
}

void PppLink::Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
}

// May be called repeatedly, since CloseFd leaves -1 behind. Clearing m_partial keeps half a line
// from joining the next process's output.
void PppLink::Release() {
    m_pid = -1;
    m_child = false;
    CloseFd(&m_pidfd);
    CloseFd(&m_inotify);
    CloseFd(&m_logRead);
    m_partial.clear();
}
