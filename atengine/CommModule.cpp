/*
 * Drives one serial device. Open configures the tty and starts a thread that polls the port
 * together with an eventfd and passes each chunk to the callback while holding m_cbLock. Close
 * signals the eventfd, waits for the thread and then closes the port, since the loop uses m_fd
 * without a lock. Write runs on its caller's thread and waits within a deadline while the port is
 * full. Both log helpers use one table of commands, so a sent command and its echo are cut at the
 * same place.
 */
#include "CommModule.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "DebugPrint.h"

int CommModule::s_nWriteWaitMs = 2000;

CommModule::CommModule()
    : m_fd(-1),
      m_hStopEvent(-1),
      m_pUserData(nullptr),
      m_pfnReceive(nullptr),
      m_bReaderEnded(false) {}

// Destroying a std::thread that is still joinable would terminate the program.
CommModule::~CommModule() {
    // The owner closes first; a reader still running here would outlive its object.
    if (m_hReadThread.joinable()) StopReader();
}

// The reader calls back under the same lock, so once this returns no call with the old pair is
// running. For the same reason it must not be called from inside the callback.
void CommModule::SetReceiveCallback(COMM_RECEIVE_CALLBACK callback, void* userData) {
    std::lock_guard<std::mutex> lk(m_cbLock);
    m_pfnReceive = callback;
    m_pUserData = userData;
}

// speed_t values are codes, not rates, on Linux; one that is not listed is returned as its raw
// code.
static int SpeedToBaud(speed_t s) {
    switch (s) {
        case B0:
            return 0;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return (int)s;
    }
}

int CommModule::Open(const char* path) {
    // Non-blocking mode keeps open from waiting for a carrier and makes read and write answer
    // EAGAIN, on which ReadLoop and Write depend. O_NOCTTY stops the port from becoming the
    // controlling terminal.
    m_fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        int e = errno;
        DebugPrintA("\r\n[error] opening serial port %s - %s(%d).\n", path, strerror(e), e);
        return -1;
    }
    DebugPrintA("\r\ndescriptor is %d, bsd path-> %s\r\n", m_fd, path);

    auto fail = [this, path](const char* fmt) {
        // Saved first, because logging and close may change errno.
        int e = errno;
        DebugPrintA(fmt, path, strerror(e), e);
        close(m_fd);
        m_fd = -1;
        return -1;
    };
    if (ioctl(m_fd, TIOCEXCL) == -1)
        return fail("\r\n[error] setting TIOCEXCL on %s - %s(%d).\r\n");

    struct termios tio;
    if (tcgetattr(m_fd, &tio) == -1)
        return fail("\r\n[error] getting tty attributes %s - %s(%d).\r\n");
    DebugPrintA("\r\nCurrent input baud rate is %d\r\n", SpeedToBaud(cfgetispeed(&tio)));
    DebugPrintA("\r\nCurrent output baud rate is %d\r\n", SpeedToBaud(cfgetospeed(&tio)));

    // Raw 8 data bits, even parity, RTS/CTS flow control both ways, 115200 baud. The receiver is
    // enabled and the carrier line ignored: a dropped DCD must not hang up the AT port.
    cfmakeraw(&tio);
    // With at least one byte demanded, an idle port answers EAGAIN instead of 0, so ReadLoop can
    // take 0 as the end of the port.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    // Must follow cfmakeraw, which clears PARENB.
    tio.c_cflag |= CS8 | PARENB | CRTSCTS | CREAD | CLOCAL;
    DebugPrintA("Input baud rate changed to %d\n", SpeedToBaud(cfgetispeed(&tio)));
    DebugPrintA("Output baud rate changed to %d\n", SpeedToBaud(cfgetospeed(&tio)));
    int set = tcsetattr(m_fd, TCSANOW, &tio);
    if (set == -1 && errno == EINVAL && (tio.c_cflag & PARENB)) {
        // A pseudo-terminal has no parity bit and refuses one once it has dropped it.
        DebugPrintA("[error] setting parity on %s - %s(%d), using none.\r\n", path,
                    strerror(EINVAL), EINVAL);
        tio.c_cflag &= ~PARENB;
        set = tcsetattr(m_fd, TCSANOW, &tio);
    }
    if (set == -1) return fail("[error] setting tty attributes %s - %s(%d).\r\n");

    // Modem lines: a pseudo-terminal refuses these, so failures are only logged.
    auto line = [this, path](unsigned long req, int* arg, const char* fmt) {
        if (ioctl(m_fd, req, arg) == -1) {
            int e = errno;
            DebugPrintA(fmt, path, strerror(e), e);
            return false;
        }
        return true;
    };
    int dtr = TIOCM_DTR;
    // DTR is raised, dropped, and raised again together with RTS by the TIOCMSET below.
    line(TIOCMBIS, &dtr, "[error] asserting DTR %s - %s(%d).\r\n");
    line(TIOCMBIC, &dtr, "[error] clearing DTR %s - %s(%d).\r\n");
    int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
    line(TIOCMSET, &lines, "\r[error] setting handshake lines %s - %s(%d).\r\n");
    int readBack = lines;
    if (!line(TIOCMGET, &readBack, "\r\n[error] getting handshake lines %s - %s(%d).\r\n"))
        readBack = lines;
    DebugPrintA("\r\nHandshake lines currently set to %d\r\n", readBack);

    // Started last, so the thread finds a configured port. On failure the exclusive mode is undone
    // before the close.
    if (!StartReader()) {
        ioctl(m_fd, TIOCNXCL);
        close(m_fd);
        m_fd = -1;
        return -1;
    }
    return m_fd;
}

bool CommModule::StartReader() {
    // Created before the thread, because ReadLoop copies the descriptor when it starts.
    m_hStopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_hStopEvent < 0) return false;
    {
        std::lock_guard<std::mutex> lk(m_cbLock);
        // Reset before the thread exists; doing it later could wipe out the flags of a reader that
        // ended at once.
        m_bReaderEnded = false;
        m_bPortEnded = false;
    }
    try {
        // The constructor throws when no thread can be created; that becomes false, with the
        // eventfd released and m_fd left to the caller.
        m_hReadThread = std::thread(ReaderThreadProc, this);
    } catch (...) {
        close(m_hStopEvent);
        m_hStopEvent = -1;
        return false;
    }
    return true;
}

void CommModule::StopReader() {
    if (m_hStopEvent >= 0) {
        uint64_t one = 1;
        // Nothing reads the counter back, so the event stays signalled and a stop sent before the
        // thread reaches poll is not lost.
        ssize_t r = write(m_hStopEvent, &one, sizeof one);
        (void)r;
    }
    if (m_hReadThread.joinable()) {
        if (m_hReadThread.get_id() == std::this_thread::get_id()) {
            DebugPrintA("\r\n[error] reader stopped from its own thread\r\n");
            m_hReadThread.detach();
        } else {
            // The caller must not hold m_cbLock here: the reader takes it for callbacks and once
            // more before it ends.
            m_hReadThread.join();
        }
    }
    if (m_hStopEvent >= 0) {
        close(m_hStopEvent);
        m_hStopEvent = -1;
    }
}

// A repeated call does nothing, as the thread is gone and m_fd is -1.
void CommModule::Close() {
    StopReader();
    if (m_fd >= 0) {
        ioctl(m_fd, TIOCNXCL);  // let the next owner open the port again
        close(m_fd);
        m_fd = -1;
    }
}

bool CommModule::ReaderEnded() const {
    std::lock_guard<std::mutex> lk(m_cbLock);
    return m_bReaderEnded;
}

int CommModule::ReaderThreadProc(void* arg) {
    if (!arg) return 0;
    CommModule* self = (CommModule*)arg;
    int r = self->ReadLoop();
    std::lock_guard<std::mutex> lk(self->m_cbLock);
    // Set after a requested stop as well; ReadLoop's result, 1 for a stop and 0 for an ended port,
    // decides whether m_bPortEnded follows.
    self->m_bReaderEnded = true;
    if (r == 0) self->m_bPortEnded = true;  // not stopped: the port ended
    return r;
}

bool CommModule::PortEnded() const {
    std::lock_guard<std::mutex> lk(m_cbLock);
    return m_bPortEnded;
}

int CommModule::ReadLoop() {
    char buf[512];
    struct pollfd fds[2];
    fds[0].fd = m_fd;
    fds[0].events = POLLIN;
    fds[1].fd = m_hStopEvent;
    fds[1].events = POLLIN;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        // There is no time-out, so only the port, the stop event or a signal wakes the thread.
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            DebugPrintA("\r\n[error]reading com port - %s(%d).\n", strerror(e), e);
            return 0;
        }
        // Tested before the port, so a stop wins over data still waiting.
        if (fds[1].revents) return 1;
        // Hang-up and error bits count too, although only POLLIN was requested; the read below
        // then reports the end.
        if (!fds[0].revents) continue;
        // One byte of buf is kept free for the terminator. A chunk may begin or end in the middle
        // of a line.
        ssize_t n = read(m_fd, buf, 511);
        if (n > 0) {
            buf[n] = 0;
            // The mutex is not recursive, so the callback must not call ReaderEnded or PortEnded;
            // Write takes it as well when it fails.
            std::lock_guard<std::mutex> lk(m_cbLock);
            if (m_pfnReceive) m_pfnReceive(1, buf, (unsigned)n, m_pUserData);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n == 0) {
            // A hung-up tty or a closed pseudo-terminal: nothing more will come.
            DebugPrintA("\r\n[error]reading com port - %s(%d).\n", "end of file", 0);
        } else {
            int e = errno;
            DebugPrintA("\r\n[error]reading com port - %s(%d).\n", strerror(e), e);
        }
        return 0;
    }
}

namespace {
// PIN, PUK and password commands; AT+CGPRCO and AT+MBPC carry a user name and password.
const char* const kSecret[] = {"AT+CPIN=", "AT+EPIN1=", "AT+EPIN2=",  "AT+CPWD=",
                               "AT+CLCK=", "AT+CACM=",  "AT+CAMM=",   "AT+CPUC=",
                               "AT+ECUSD=", "AT+CGPRCO=", "AT+MBPC="};
}  // namespace

// The table entries end in '=', so "AT+CPIN=1234" gives 8 while the query "AT+CPIN?" is logged
// whole. Case is ignored, and the command must open the text.
int CommModuleLoggedLength(const char* text, unsigned length) {
    for (const char* s : kSecret) {
        size_t n = strlen(s);
        if (length >= n && strncasecmp(text, s, n) == 0) return (int)n;
    }
    return (int)length;
}

bool CommModule::Write(const void* data, unsigned length, int quiet, int waitMs) {
    const char* p = (const char*)data;
    unsigned left = length;
    int failures = 0;
    // Fixed once for the whole call, so a port that takes the data in small pieces does not extend
    // the wait.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(waitMs >= 0 ? waitMs : s_nWriteWaitMs);
    bool ok = m_fd >= 0;
    while (ok && left > 0) {
        ssize_t n = write(m_fd, p, left);
        // The port may take only a part: of 1000 bytes with 600 taken, the next round offers the
        // remaining 400.
        if (n > 0) {
            p += n;
            left -= (unsigned)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The kernel's buffer is full: wait until the port takes more, within the bound.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
            struct pollfd pfd = {m_fd, POLLOUT, 0};
            // The sign is tested first, because a negative time-out would make poll wait forever.
            // Only a poll result of 0 is a time-out; an interrupted poll goes round again.
            if (ms <= 0 || poll(&pfd, 1, (int)ms) == 0) {
                DebugPrintA("\r\nError writting to device - %s(%d).\r\n", "port does not take data",
                            EAGAIN);
                ok = false;
            }
            continue;
        }
        // A result of 0 sets no errno, so EIO is reported in its place.
        int e = n < 0 ? errno : EIO;
        DebugPrintA("\r\nError writting to device - %s(%d).\r\n", strerror(e), e);
        // Other errors are retried. The count covers the whole call and is not reset by progress;
        // the ninth one gives up.
        if (++failures >= 9) ok = false;
    }
    if (!ok) {
        if (m_fd >= 0) {
            std::lock_guard<std::mutex> lk(m_cbLock);
            // A passed deadline counts as an ended port just like a write error, and the flag
            // stays until StartReader clears it.
            m_bPortEnded = true;
        }
        DebugPrintA("\r\n[Error] write failed\r\n");
        if (quiet == 1) DebugPrintA("\r\n[Error] data lost\r\n");
        return false;
    }
    if (quiet == 0) {
        // p has advanced by length, so p - length is the start of the data again.
        DebugPrintA("\r\n[txd] %.*s\r\n", CommModuleLoggedLength(p - length, length), p - length);
    }
    return true;
}

std::string RxdLogFilter::Filter(const char* data, unsigned length,
                                 const std::function<void(std::string_view, bool)>& onLine) {
    std::string out;
    out.reserve(length);
    for (unsigned i = 0; i < length; ++i) {
        const char c = data[i];
        // Either character ends a line, so CR LF produces an empty second line, which the length
        // test keeps from onLine.
        if (c == '\r' || c == '\n') {
            if (m_len > 0 && onLine)
                onLine(std::string_view(m_head, m_len < kHeadSize ? m_len : kHeadSize),
                       m_len <= kHeadSize);
            m_len = 0;
            m_masking = false;
            out += c;
            continue;
        }
        // Masked characters are neither kept nor counted: for "AT+CPIN=1234" onLine hears
        // "AT+CPIN=", with m_len 8, reported as whole.
        if (m_masking) continue;
        if (m_len < kHeadSize) m_head[m_len] = c;
        ++m_len;
        out += c;
        // Only '=' can complete a table entry, so the table is searched just then. The length test
        // also keeps the comparison inside m_head.
        if (c != '=' || m_len > kHeadSize) continue;
        for (const char* s : kSecret)
            if (strlen(s) == m_len && strncasecmp(m_head, s, m_len) == 0) m_masking = true;
    }
    return out;
}
