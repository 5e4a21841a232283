/*
 * Carries signals out of handler context: each one becomes a byte in a pipe, and Take later drains
 * the bytes in the main loop and puts each to the quit rule. The pipe belongs to the process,
 * while m_installed marks the watcher that opened it. Until Install has succeeded, Descriptor
 * answers -1 and Take answers None.
 */
#include "SignalWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DebugPrint.h"

namespace {

// Written by the handlers, read by Take. Process-wide, as signal dispositions are.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    // The handler can interrupt code between a failed call and its look at errno, so write must
    // not leave its own value there.
    const int saved = errno;
    const char byte = 1;
    ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe already says "a signal came"
    (void)n;
    errno = saved;
}

bool SetAction(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

QuitRule::Decision QuitRule::OnSignal(Clock::time_point now) {
    if (!m_ending) {
        BeginEnd(now);
        return Decision::BeginOrderlyEnd;
    }
    // Measured from the start of the end, not from the previous signal: with the start at 0 s,
    // signals at 4 s and 9 s give None and one at 10 s gives EndNow.
    return now - m_began >= kPatience ? Decision::EndNow : Decision::None;
}

void QuitRule::BeginEnd(Clock::time_point now) {
    if (m_ending) return;
    m_ending = true;
    m_began = now;
}

SignalWatcher::~SignalWatcher() {
    Uninstall();
}

bool SignalWatcher::Install(std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        Uninstall();
        return false;
    };
    if (m_installed || g_pipe[0] >= 0) {
        // Set by hand because fail builds its text from errno.
        errno = EBUSY;
        return fail("signal watcher");
    }
    // Non-blocking at both ends: the handler never waits on a full pipe, and Take stops at an
    // empty one.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("signal pipe");
    // Set before the handlers, so that a failure there lets Uninstall undo the half-done work.
    m_installed = true;
    if (!SetAction(SIGINT, OnSignal) || !SetAction(SIGTERM, OnSignal) ||
        !SetAction(SIGPIPE, SIG_IGN))
        return fail("signal handlers");
    return true;
}

void SignalWatcher::Uninstall() {
    if (!m_installed) return;
    m_installed = false;
    // The handlers go before the pipe is closed, or a signal in between would write to a closed
    // descriptor.
    SetAction(SIGINT, SIG_DFL);
    SetAction(SIGTERM, SIG_DFL);
    for (int& fd : g_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int SignalWatcher::Descriptor() const {
    return m_installed ? g_pipe[0] : -1;
}

QuitRule::Decision SignalWatcher::Take(QuitRule::Clock::time_point now) {
    QuitRule::Decision strongest = QuitRule::Decision::None;
    if (!m_installed) return strongest;
    char buf[64];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // All waiting bytes share one now: of three first signals, one gives BeginOrderlyEnd
            // and two give None, and the strongest is kept.
            const QuitRule::Decision d = m_rule.OnSignal(now);
            if (static_cast<int>(d) > static_cast<int>(strongest)) strongest = d;
        }
    }
    return strongest;
}

void EndAtOnceAfterSignal() {
    static const char msg[] = "[App]: another signal long after the end began: ending at once\n";
    ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
    ssize_t w = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)w;
    // Skips exit handlers and static destructors, which could hang as well.
    std::_Exit(130);
}

void NoteSignalWhileEnding() {
    DebugPrintA("[App]: already ending; a signal %d s after the end began ends at once\n",
                static_cast<int>(QuitRule::kPatience.count()));
}
