/*
 * Plays the modem's side of a serial line over a pseudo-terminal and lets tests wait for what
 * happens there. A PtyPair is driven by hand with Send and ReadUntil, or given to a ScriptModem,
 * whose thread reads commands, asks the script and sends the answers. Arriving bytes raise an
 * event count that WaitFor sleeps on. The PtyPair must outlive the ScriptModem, which holds only a
 * reference to it.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PtyPair::PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath = ptsname(master);
    struct termios tio;
    tcgetattr(master, &tio);
    // Raw mode keeps the terminal from echoing bytes back and from turning the CR that ends a
    // command into LF.
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    CloseMaster();
}

void PtyPair::CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
}

void PtyPair::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            struct pollfd p = {master, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        done += (size_t)n;
    }
}

std::string PtyPair::ReadUntil(const std::string& until, int boundMs) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (got.find(until) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        // A time-out also returns what was read so far, so the caller has to look for the text
        // itself.
        if (left <= 0) break;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) break;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

ScriptModem::ScriptModem(PtyPair& pty, Script script) : m_pty(pty), m_script(std::move(script)) {
    // The pipe must exist before the thread starts, because Run polls it from its first round.
    if (pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    m_thread = std::thread(&ScriptModem::Run, this);
}

ScriptModem::~ScriptModem() {
    char c = 0;
    ssize_t r = write(m_wake[1], &c, 1);
    (void)r;
    // The byte wakes a poll that has no time limit; the pipe is closed only after the join, when
    // Run no longer uses it.
    m_thread.join();
    close(m_wake[0]);
    close(m_wake[1]);
}

std::string ScriptModem::Received() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_received;
}

void ScriptModem::Run() {
    std::string pending;
    for (;;) {
        struct pollfd p[2] = {{m_pty.master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        char buf[4096];
        ssize_t n = read(m_pty.master, buf, sizeof buf);
        if (n <= 0) return;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_received.append(buf, (size_t)n);
        }
        NotifyTestEvent();
        pending.append(buf, (size_t)n);
        size_t cut;
        // A command ends with CR; the PDU after the prompt ends with Ctrl-Z.
        while ((cut = pending.find_first_of("\r\x1a")) != std::string::npos) {
            // From "AT\rAT+X" the script gets "AT\r", while "AT+X" stays pending until its own end
            // arrives.
            std::string command = pending.substr(0, cut + 1);
            pending.erase(0, cut + 1);
            std::string answer = m_script(command);
            if (!answer.empty()) m_pty.Send(answer);
        }
    }
}

namespace {
std::mutex g_eventLock;
std::condition_variable g_eventCv;
uint64_t g_events = 0;  // guarded by g_eventLock
}  // namespace

void NotifyTestEvent() {
    {
        std::lock_guard<std::mutex> lk(g_eventLock);
        ++g_events;
    }
    g_eventCv.notify_all();
}

bool WaitFor(const std::function<bool()>& pred, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::unique_lock<std::mutex> lk(g_eventLock);
    for (;;) {
        // The count is taken before pred runs, so an event that arrives during the check ends the
        // next wait at once instead of being missed. The lock is released meanwhile, so pred may
        // block or take other locks.
        const uint64_t seen = g_events;
        lk.unlock();
        if (pred()) return true;
        lk.lock();
        if (!g_eventCv.wait_until(lk, end, [&] { return g_events != seen; })) return false;
    }
}
