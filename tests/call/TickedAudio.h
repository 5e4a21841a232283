// A sound device of the test's own: each stream runs its callback when the test ticks it, one
// tick one device period.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "AudioDevice.h"

// Lets a test play the part of the sound hardware: the backend wraps each callback in a stream,
// and Tick runs it on the test's thread. Start must come first, or Tick returns false without
// calling it. The callback runs with the stream's lock held, so Stop from another thread waits for
// it, and the callback must not call its own stream.
class TickedStream : public AudioStream {
public:
    explicit TickedStream(Block cb) : m_cb(std::move(cb)) {}
    bool Start() override {
        std::lock_guard<std::mutex> l(m_lock);
        return m_running = true;
    }
    void Stop(bool) override {
        std::lock_guard<std::mutex> l(m_lock);
        m_running = false;
    }
    bool IsRunning() const override {
        std::lock_guard<std::mutex> l(m_lock);
        return m_running;
    }
    // One device period; false when the stream is stopped.
    bool Tick(char* data, size_t bytes) {
        std::lock_guard<std::mutex> l(m_lock);
        if (!m_running) return false;
        m_cb(data, bytes);
        return true;
    }

private:
    Block m_cb;
    mutable std::mutex m_lock;
    bool m_running = false;
};

struct TickedBackend : AudioBackend {
    // Not owned: the opener holds the stream, so this pointer is good only while that stream
    // lives.
    TickedStream* play = nullptr;
    TickedStream* capture = nullptr;
    // Set before opening to make both directions fail with an error text and no stream.
    bool fail = false;
    std::unique_ptr<AudioStream> OpenPlayback(const AudioFormat&, size_t, AudioStream::Block fill,
                                              std::string* error) override {
        return Open(std::move(fill), &play, error);
    }
    std::unique_ptr<AudioStream> OpenCapture(const AudioFormat&, size_t, AudioStream::Block cb,
                                             std::string* error) override {
        return Open(std::move(cb), &capture, error);
    }
    std::unique_ptr<AudioStream> Open(AudioStream::Block cb, TickedStream** out,
                                      std::string* error) {
        if (fail) {
            *error = "no sound device";
            return nullptr;
        }
        auto s = std::make_unique<TickedStream>(std::move(cb));
        *out = s.get();
        return s;
    }
};
