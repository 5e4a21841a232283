// One serial device of the modem: opens and configures the tty, runs one reader thread that
// hands every received chunk to a callback, and writes byte strings.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

typedef int (*COMM_RECEIVE_CALLBACK)(int event, const char* data, unsigned length, void* user);

class CommModule {
public:
    CommModule();
    ~CommModule();  // does not close: the owner closes first
    CommModule(const CommModule&) = delete;
    CommModule& operator=(const CommModule&) = delete;

    // Bytes read while no callback is set are discarded.
    void SetReceiveCallback(COMM_RECEIVE_CALLBACK callback, void* userData);
    // The descriptor, or -1 (everything released).
    int Open(const char* path);
    bool StartReader();
    // Must not be called on the reader thread.
    void StopReader();
    void Close();
    // Writes every byte; quiet 0 logs the text as "[txd]" (secrets left out), 1 logs nothing.
    // waitMs bounds the wait for room in the port (-1: s_nWriteWaitMs).
    bool Write(const void* data, unsigned length, int quiet, int waitMs = -1);

    int GetFd() const { return m_fd; }
    // Whether the reader thread has ended on its own (read error or hang-up).
    bool ReaderEnded() const;
    // Whether the port has ended since the reader started: the reader saw the other side close
    // or a read error, or a write failed. The modem behind it is gone or dead.
    bool PortEnded() const;

    // How long one Write may wait in all for the port to take more bytes.
    static int s_nWriteWaitMs;

private:
    static int ReaderThreadProc(void* arg);
    int ReadLoop();

    int m_fd;
    std::thread m_hReadThread;
    int m_hStopEvent;  // eventfd that wakes the reader to stop; -1 when no reader runs
    void* m_pUserData;
    COMM_RECEIVE_CALLBACK m_pfnReceive;
    mutable std::mutex m_cbLock;  // guards the callback pair, m_bReaderEnded and m_bPortEnded
    bool m_bReaderEnded;
    bool m_bPortEnded = false;
};

// The "[txd]" text of a command: commands that carry a PIN, PUK or password are cut after "=".
// Exposed for tests.
int CommModuleLoggedLength(const char* text, unsigned length);

// The "[rxd]" form of received text. An echoing modem repeats each command, so the arguments of
// the commands whose "[txd]" line is cut are cut here too, also when the echo comes split over
// several chunks. One filter per port, fed on its reader thread.
class RxdLogFilter {
public:
    // The start of a raw line kept for onLine; longer lines are reported cut to it.
    static constexpr unsigned kHeadSize = 32;

    // The chunk as the log shows it. onLine, when given, hears every non-empty raw line that a
    // CR or LF ends (its first kHeadSize characters, and whether that is all of it).
    std::string Filter(const char* data, unsigned length,
                       const std::function<void(std::string_view head, bool whole)>& onLine = {});

private:
    char m_head[kHeadSize] = {};
    unsigned m_len = 0;      // characters of the current line (the head keeps kHeadSize)
    bool m_masking = false;  // the rest of this line is a secret argument
};
