/*
 * Drives a simulated modem over its port, as a program on a serial line would. The descriptor is
 * non-blocking: fill waits with poll and appends bytes to m_buf, readLine cuts lines from it, and
 * the command, PDU and wait helpers loop over readLine against one deadline for the whole
 * exchange. The fixture starts and configures the simulator before the client connects, and closes
 * the client before stopping it.
 */
#include "SimModemFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting without end. Fractions are cut, so
// less than a millisecond left counts as expired.
int remainingMs(Clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return d < 0 ? 0 : int(d);
}
}  // namespace

SimModemClient::~SimModemClient() {
    close();
}

bool SimModemClient::open(const std::string& path) {
    close();
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    // Raw mode keeps the terminal layer from echoing bytes or translating CR and LF, which would
    // change what both sides read.
    termios t{};
    if (tcgetattr(m_fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    m_buf.clear();
    m_chunks = 0;
    return true;
}

void SimModemClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    // With -1 a second close does nothing, and later reads and non-empty writes fail at once.
    m_fd = -1;
}

// Handles partial writes: a full buffer (EAGAIN) waits for room, and the three seconds cover all
// the bytes together, not each attempt.
bool SimModemClient::write(const std::string& bytes) {
    size_t done = 0;
    auto end = Clock::now() + std::chrono::seconds(3);
    while (done < bytes.size() && m_fd >= 0) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(end)) <= 0) return false;
    }
    return done == bytes.size();
}

// Does one read of at most 4096 bytes. False can mean a timeout, a hang-up or an error, so callers
// look at the clock and poll again to tell them apart.
bool SimModemClient::fill(int timeoutMs) {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    if (!(p.revents & POLLIN)) return false;
    char buf[4096];
    ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) return false;
    m_buf.append(buf, size_t(n));
    ++m_chunks;
    return true;
}

// An empty until collects for the whole timeout unless the port hangs up. The result is everything
// buffered, including bytes that follow until.
std::string SimModemClient::readRaw(int timeoutMs, const std::string& until) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (!until.empty() && m_buf.find(until) != std::string::npos) break;
        int left = remainingMs(end);
        if (left == 0 || !fill(left)) {
            if (remainingMs(end) == 0 || m_fd < 0) break;
            // A hang-up ends the wait at once.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
                break;
        }
    }
    std::string out;
    out.swap(m_buf);
    return out;
}

// Blank lines are skipped: "\r\nOK\r\n" yields "OK" and leaves nothing behind. An unfinished line
// stays in m_buf for the next call, even when this one times out.
std::optional<std::string> SimModemClient::readLine(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        size_t start = m_buf.find_first_not_of("\r\n");
        if (start != std::string::npos) {
            // The prompt has no line end, so waiting for a terminator would never return it.
            if (m_buf.compare(start, 2, "> ") == 0) {
                m_buf.erase(0, start + 2);
                return std::string("> ");
            }
            size_t stop = m_buf.find_first_of("\r\n", start);
            if (stop != std::string::npos) {
                std::string line = m_buf.substr(start, stop - start);
                // The line's own terminator goes with it.
                if (m_buf.compare(stop, 2, "\r\n") == 0)
                    stop += 2;
                else
                    stop += 1;
                // If the "\r" came without its "\n" yet, just the "\r" is removed; the late "\n"
                // is then skipped as a leading terminator.
                m_buf.erase(0, stop);
                return line;
            }
        } else {
            m_buf.clear();
        }
        int left = remainingMs(end);
        if (left == 0 || !fill(left)) {
            if (remainingMs(end) == 0) return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (m_fd < 0 || (::poll(&p, 1, 0) > 0 && !(p.revents & POLLIN))) return std::nullopt;
        }
    }
}

// Lines that come before the prompt are read and dropped.
bool SimModemClient::readPrompt(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto l = readLine(remainingMs(end)))
        if (*l == "> ") return true;
    return false;
}

// Prefixes are used where a value may follow, as in "CONNECT 9600"; the other results must match
// whole, so "OK" inside a longer line ends nothing.
bool SimModemClient::isFinal(const std::string& l) {
    return l == "OK" || l == "ERROR" || l.rfind("+CME ERROR:", 0) == 0 ||
           l.rfind("+CMS ERROR:", 0) == 0 || l == "NO CARRIER" || l.rfind("CONNECT", 0) == 0 ||
           l == "BUSY" || l == "NO ANSWER" || l == "NO DIALTONE";
}

// An empty final with prompt false means the write failed or no final result came in time; lines
// read until then are kept.
SimModemClient::Answer SimModemClient::command(const std::string& cmd, int timeoutMs,
                                               bool expectPrompt) {
    Answer a;
    if (!write(cmd + "\r")) return a;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool echoSeen = false;
    while (auto l = readLine(remainingMs(end))) {
        // Skips the echo once; a later line with the same text is part of the answer.
        if (!echoSeen && *l == cmd) {
            echoSeen = true;
            continue;
        }
        if (*l == "> " && expectPrompt) {
            a.prompt = true;
            return a;
        }
        if (isFinal(*l)) {
            a.final = *l;
            return a;
        }
        a.lines.push_back(*l);
    }
    return a;
}

SimModemClient::Answer SimModemClient::sendPdu(const std::string& pdu, bool abort, int timeoutMs) {
    Answer a;
    // Ctrl-Z (0x1a) submits the PDU and ESC (0x1b) abandons it.
    if (!write(pdu + (abort ? "\x1b" : "\x1a"))) return a;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto l = readLine(remainingMs(end))) {
        if (*l == pdu) continue;  // echo
        if (isFinal(*l)) {
            a.final = *l;
            return a;
        }
        a.lines.push_back(*l);
    }
    return a;
}

// Lines without the prefix are consumed, so waiting for a later line first loses the earlier ones.
std::optional<std::string> SimModemClient::waitLine(const std::string& prefix, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto l = readLine(remainingMs(end)))
        if (l->rfind(prefix, 0) == 0) return l;
    return std::nullopt;
}

void SimModemFixture::SetUp() {
    m_sim = std::make_unique<modemsim::Simulator>(profile());
    std::string error;
    ASSERT_TRUE(m_sim->start(&error)) << error;
    configure(*m_sim);
    // Two round trips through the loop: whatever the start-up scheduled at once has run (and,
    // with no port open yet, gone nowhere) before the client opens the port.
    m_sim->call([](modemsim::ModemCore&) {});
    m_sim->call([](modemsim::ModemCore&) {});
    ASSERT_TRUE(m_at.open(m_sim->atPath())) << m_sim->atPath();
    auto a = m_at.command("ATE0");
    ASSERT_EQ(a.final, "OK");
    // Drop what the start-up left behind (readiness indications).
    m_at.readRaw(0);
}

void SimModemFixture::TearDown() {
    m_at.close();
    // TearDown also runs after a failed SetUp, when m_sim may not be there.
    if (m_sim) m_sim->stop();
}

// A failed open still gives a client, not null; its reads then come back empty.
std::unique_ptr<SimModemClient> SimModemFixture::openPort(modemsim::PortKind kind) {
    auto c = std::make_unique<SimModemClient>();
    c->open(m_sim->path(kind));
    return c;
}
