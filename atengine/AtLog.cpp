/*
 * Formats diagnostic lines into a fixed buffer, cut at 1023 characters, and hands them to a
 * replaceable sink or else to stderr.
 */
#include "AtLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

static std::atomic<AT_LOG_SINK> s_sink{nullptr};

void AtLogSetSink(AT_LOG_SINK sink) {
    s_sink.store(sink);
}

void AtLogA(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // sink.
    if (AT_LOG_SINK sink = s_sink.load()) {
        sink(buf);
    } else {
        fputs(buf, stderr);
    }
}
