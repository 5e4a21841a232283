// Diagnostic lines of the serial port and the AT channel (error stream).
#pragma once

void AtLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture the log lines (and keep bulk runs quiet); null restores the error stream.
typedef void (*AT_LOG_SINK)(const char* text);
void AtLogSetSink(AT_LOG_SINK sink);
