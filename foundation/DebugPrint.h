// Diagnostic output of the core (serial port, AT channel, agent, ...). Every line goes through
// one sink: the standard error stream by default, or a callback that tests and tools install.
#pragma once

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
