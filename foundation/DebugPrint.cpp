#include "DebugPrint.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

constexpr size_t kQueueBytes = 1 << 20;  // bounds the memory of a long stall too

struct DebugQueue {
    std::mutex lock;
    std::condition_variable wake;     // the writer: something to do
    std::condition_variable drained;  // Stop: the writer has written everything and ended
    std::deque<std::string> texts;
    size_t bytes = 0;
    size_t capacity = 0;
    size_t dropped = 0;      // texts lost since the last note
    bool stopping = false;   // the writer ends once the queue is empty
    bool done = false;       // the writer has ended
    bool abandoned = false;  // Stop gave up on a writer that does not get its texts out
    DebugSink writer;
    std::thread thread;
};

// The running queue; queues given up on stay reachable for their blocked writer threads.
DebugQueue* g_queue = nullptr;  // guarded by SinkMutex
std::vector<DebugQueue*>& Abandoned() {
    static auto* list = new std::vector<DebugQueue*>;
    return *list;
}

std::string DroppedNote(size_t n) {
    return "[log]: " + std::to_string(n) + (n == 1 ? " line" : " lines") +
           " dropped: the output was not being read\n";
}

// q->lock held.
void Push(DebugQueue* q, std::string_view text) {
    if (q->abandoned) return;
    if (q->texts.size() >= q->capacity || q->bytes + text.size() > kQueueBytes) {
        ++q->dropped;
        return;
    }
    // The note goes where the lines went missing.
    if (q->dropped) {
        std::string note = DroppedNote(q->dropped);
        q->dropped = 0;
        q->bytes += note.size();
        q->texts.push_back(std::move(note));
    }
    q->bytes += text.size();
    q->texts.emplace_back(text);
    q->wake.notify_one();
}

void WriterLoop(DebugQueue* q) {
    std::unique_lock<std::mutex> l(q->lock);
    for (;;) {
        q->wake.wait(l, [q] { return !q->texts.empty() || q->dropped || q->stopping; });
        std::string text;
        if (!q->texts.empty()) {
            text = std::move(q->texts.front());
            q->texts.pop_front();
            q->bytes -= text.size();
        } else if (q->dropped) {
            text = DroppedNote(q->dropped);
            q->dropped = 0;
        } else {
            q->done = true;
            q->drained.notify_all();
            return;
        }
        l.unlock();
        q->writer(text);
        l.lock();
    }
}

void Emit(std::string_view text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (DebugQueue* q = g_queue) {
        std::lock_guard<std::mutex> l(q->lock);
        Push(q, text);
        return;
    }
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

void StartDebugQueue(DebugSink writer, size_t capacity) {
    StopDebugQueue(std::chrono::milliseconds(0));
    auto* q = new DebugQueue;
    q->capacity = capacity > 0 ? capacity : 1;
    q->writer = std::move(writer);
    q->thread = std::thread(WriterLoop, q);
    std::lock_guard<std::mutex> lock(SinkMutex());
    g_queue = q;
}

bool StopDebugQueue(std::chrono::milliseconds bound) {
    DebugQueue* q;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        q = g_queue;
        if (!q || q->abandoned) return q == nullptr;
    }
    bool done;
    {
        std::unique_lock<std::mutex> l(q->lock);
        q->stopping = true;
        q->wake.notify_one();
        done = q->drained.wait_for(l, bound, [q] { return q->done; });
        // A writer stuck on its output must not hold the process: it is left behind, and what
        // is printed from now on is dropped.
        if (!done) {
            q->abandoned = true;
            q->texts.clear();
            q->dropped = 0;
        }
    }
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (done) {
        g_queue = nullptr;
        q->thread.join();
        delete q;
    } else {
        q->thread.detach();
        Abandoned().push_back(q);
    }
    return done;
}
