#include "DebugPrint.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "TextConv.h"

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

DebugSink& Sink() {
    static DebugSink sink;
    return sink;
}

void Emit(std::string_view text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

constexpr std::size_t kWideLimit = 511;
constexpr std::size_t kWideKept = 508;

}  // namespace

void DebugPrintA(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    FormatNarrowV(text, format, args);
    va_end(args);
    Emit(text);
}

void DebugPrintW(const wchar_t* format, ...) {
    std::wstring text;
    va_list args;
    va_start(args, format);
    FormatWideV(text, format, args);
    va_end(args);
    if (text.size() > kWideLimit) {
        text.resize(kWideKept);
        text += L"...";
    }
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t ch : text)
        narrow += static_cast<uint32_t>(ch) > 0xFF ? '?' : static_cast<char>(ch);
    Emit(narrow);
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    DebugSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

struct DebugCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

DebugCapture::DebugCapture() : m_state(new State) {
    State* state = m_state;
    m_previous = SetDebugSink([state](std::string_view text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->text.append(text);
    });
}

DebugCapture::~DebugCapture() {
    SetDebugSink(std::move(m_previous));
    delete m_state;
}

std::string DebugCapture::Text() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->text;
}

void DebugCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->text.clear();
}
