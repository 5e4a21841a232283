// Diagnostic output of the core (serial port, AT channel, agent, ...). Every line goes through
// one sink: the standard error stream by default, or a callback that tests and tools install.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

// printf-style narrow text.
void DebugPrintA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style wide text (%s and %c take wide texts and characters). At most 511 characters are
// written: a longer text is cut to its first 508 followed by "...". Characters above 0xFF are
// written as '?'.
void DebugPrintW(const wchar_t* format, ...);

// Receives each printed text, exactly as it would reach the error stream.
using DebugSink = std::function<void(std::string_view text)>;
// Installs a sink (an empty one restores the error stream) and answers the previous one.
// Calls into the sink are serialised; a sink must not print itself.
DebugSink SetDebugSink(DebugSink sink);

// The log through a bounded queue to one writer thread, so that a reader of the output that
// stalls (a full pipe, a pager nobody scrolls) never holds up the threads that print. While the
// queue runs, every printed text goes to writer, called on the writer thread one text at a time
// and in order. A text that does not fit is dropped; a line telling how many were takes their
// place once there is room again.
void StartDebugQueue(DebugSink writer, size_t capacity = 4096);
// Ends the queue: lets the writer write what is queued, waiting at most bound, and answers
// whether it all got out. A writer still stuck in its output is left behind (it never keeps the
// process from exiting) and what is printed afterwards is dropped; otherwise printing goes to the
// sink again. Answers true when no queue runs.
bool StopDebugQueue(std::chrono::milliseconds bound);

// Captures everything printed while alive (for tests); restores the previous sink afterwards.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string Text() const;
    void Clear();

private:
    struct State;
    State* m_state;
    DebugSink m_previous;
};
