// The built application as a child process for tests: its standard output and error joined
// on one pipe, read with bounds, its exit waited for with bounds.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

extern char** environ;

// <build>/tests/<folder>/<program> -> <build>/app/quorvel-dialer
inline std::string AppPath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, static_cast<size_t>(n));
    for (int up = 0; up < 3; ++up) dir = dir.substr(0, dir.rfind('/'));
    return dir + "/app/quorvel-dialer";
}

// One run of the application, its standard output and error joined on one pipe.
class AppChild {
public:
    // With pipeSize, the output pipe holds that many bytes and the test keeps a way to fill it.
    explicit AppChild(const std::vector<std::string>& args, int pipeSize = 0) {
        const std::string app = AppPath();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        if (pipeSize > 0) {
            ::fcntl(fds[0], F_SETPIPE_SZ, pipeSize);
            m_fill = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(app.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, app.c_str(), &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~AppChild() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
        if (m_fill >= 0) ::close(m_fill);
    }

    // Fills what room the output pipe has left, so that every write of the child waits.
    void FillPipe() {
        // A description of its own: non-blocking here must not make the child's writes so.
        const int fd = ::open(("/proc/self/fd/" + std::to_string(m_fill)).c_str(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        ::close(m_fill);
        m_fill = fd;
        const std::string filler(512, '.');
        while (::write(m_fill, filler.data(), filler.size()) > 0) {
        }
        while (::write(m_fill, filler.data(), 1) > 0) {  // the last bytes one by one
        }
    }

    // Waits for the child's exit without reading its output; answers its wait status or -1.
    int WaitExitUnread(std::chrono::milliseconds bound) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd < 0) return -1;
        pollfd pfd{pidfd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(bound.count()));
        ::close(pidfd);
        if (r <= 0) return -1;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        return status;
    }

    bool Started() const { return m_pid > 0; }
    const std::string& Output() const { return m_text; }
    void Signal(int sig) { ::kill(m_pid, sig); }

    // Reads until the output holds text (from offset from on) or the bound passes.
    bool WaitFor(const std::string& text, std::chrono::milliseconds bound, size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (m_text.find(text, from) == std::string::npos) {
            if (!ReadSome(end)) return m_text.find(text, from) != std::string::npos;
        }
        return true;
    }

    // Reads to the end of the output, then reaps the child; answers its wait status or -1.
    int WaitExit(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (ReadSome(end)) {
        }
        if (!m_eof) return -1;
        // The output has ended, so the process is ending: wait for its exit, bounded too.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            pollfd pfd{pidfd, POLLIN, 0};
            const int r = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0)));
            ::close(pidfd);
            if (r <= 0) return -1;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        return status;
    }

private:
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        if (m_eof) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd pfd{m_out, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r <= 0) return r < 0 && errno == EINTR;
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_text.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_fill = -1;
    bool m_eof = false;
    bool m_reaped = false;
    std::string m_text;
};
