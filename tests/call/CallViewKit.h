// What the call view's tests share: one application object, a sound device of the test's own
// (ticked by the test, one tick one 80 ms period) and a call log that keeps what it is given.
#pragma once

#include <QApplication>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioDevice.h"
#include "CCall.h"
#include "callControl.h"

// One application object per test, gone with it (its font caches too).
inline std::unique_ptr<QApplication> MakeTestApp() {
    static int argc = 1;
    static char name[] = "test_call";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Deletes the windows whose deletion was deferred, as the application's loop would.
inline void DeleteDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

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
    TickedStream* play = nullptr;
    TickedStream* capture = nullptr;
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

class RecordingCallLog : public CallLogSink {
public:
    std::vector<CCall> calls;
    void insertItem(const CCall& call) override { calls.push_back(call); }
};
