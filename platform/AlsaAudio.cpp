/*
 * Plays and records 16-bit PCM through alsa-lib, with one thread for each running stream. The
 * backend opens and configures a device, then hands it to a stream that owns it and closes it.
 * While the stream runs, its thread passes blocks between the device and the callback, so the
 * callback runs on that thread and not on the caller's.
 */
#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "DebugPrint.h"

namespace {

// alsa-lib prints its own errors to stderr; ours say what failed once, in our log.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaStream : public AudioStream {
public:
    AlsaStream(snd_pcm_t* pcm, bool capture, size_t block, Block cb)
        : m_pcm(pcm), m_capture(capture), m_block(block), m_cb(std::move(cb)) {}
    ~AlsaStream() override {
        // Joins the thread first; closing the device while Loop still used it would leave the
        // thread with a freed handle.
        Stop(false);
        snd_pcm_close(m_pcm);
    }

    bool Start() override {
        if (m_thread.joinable()) return true;
        // Drain and drop leave the device in a state that needs preparing before it can run again.
        if (snd_pcm_prepare(m_pcm) < 0) return false;
        // Set before the thread exists, or Loop could see false and end at once.
        m_run = true;
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    // Must not be called from the callback: the thread would be joining itself.
    void Stop(bool drain) override {
        if (!m_thread.joinable()) return;
        // The blocking read or write returns within one period, so the join is bounded.
        m_run = false;
        m_thread.join();
        if (drain && !m_capture)
            snd_pcm_drain(m_pcm);
        else
            snd_pcm_drop(m_pcm);
    }

    // After a fatal error the thread has ended but stays joinable, so m_run is what tells. Start
    // does nothing until Stop has joined that thread.
    bool IsRunning() const override { return m_thread.joinable() && m_run; }

private:
    void Loop() {
        std::vector<char> buf(m_block);
        // Counts 2 bytes to a frame, one mono sample: a block of 320 bytes is 160 frames.
        const snd_pcm_uframes_t frames = m_block / 2;
        while (m_run) {
            snd_pcm_sframes_t n;
            if (m_capture) {
                n = snd_pcm_readi(m_pcm, buf.data(), frames);
                if (n > 0) m_cb(buf.data(), static_cast<size_t>(n) * 2);
            } else {
                // The callback has to fill the whole block, since buf still holds the previous
                // one.
                m_cb(buf.data(), m_block);
                n = snd_pcm_writei(m_pcm, buf.data(), frames);
            }
            // An underrun, overrun or suspend is recovered and the loop goes on with a new block;
            // other errors end it.
            if (n < 0 && snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) {
                DebugPrintA("[VoiceMgr]: audio %s stopped: %s\n", m_capture ? "capture" : "playback",
                            snd_strerror(static_cast<int>(n)));
                m_run = false;
            }
        }
    }

    snd_pcm_t* m_pcm;
    const bool m_capture;
    const size_t m_block;
    Block m_cb;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

class AlsaBackend : public AudioBackend {
public:
    explicit AlsaBackend(std::string device) : m_device(std::move(device)) {
        snd_lib_error_set_handler(&QuietAlsa);
    }

    std::unique_ptr<AudioStream> OpenPlayback(const AudioFormat& f, size_t block,
                                              AudioStream::Block fill,
                                              std::string* error) override {
        return Open(f, block, false, std::move(fill), error);
    }
    std::unique_ptr<AudioStream> OpenCapture(const AudioFormat& f, size_t block,
                                             AudioStream::Block captured,
                                             std::string* error) override {
        return Open(f, block, true, std::move(captured), error);
    }

private:
    std::unique_ptr<AudioStream> Open(const AudioFormat& f, size_t block, bool capture,
                                      AudioStream::Block cb, std::string* error) {
        snd_pcm_t* pcm = nullptr;
        // Opened without blocking, so a device held by another program fails at once.
        int rc = snd_pcm_open(&pcm, m_device.c_str(),
                              capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                              SND_PCM_NONBLOCK);
        // Back to blocking mode, because Loop relies on reads and writes to wait for the device
        // and set its pace.
        if (rc >= 0) rc = snd_pcm_nonblock(pcm, 0);
        // With 320 bytes at 8000 Hz and 2 bytes a frame this is 20000 µs, so the latency asked for
        // below is 80000 µs. Rate and frame size must not be zero.
        const unsigned periodUs =
            static_cast<unsigned>(block * 1000000ull / (f.rate * f.bytesPerFrame));
        if (rc >= 0)
            rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                    f.channels, f.rate, 1, periodUs * 4);
        if (rc < 0) {
            if (error)
                *error = std::string("cannot open the sound device \"") + m_device +
                         "\": " + snd_strerror(rc);
            // Set only when the open worked and a later step failed; no stream has taken the
            // handle over yet.
            if (pcm) snd_pcm_close(pcm);
            return nullptr;
        }
        return std::make_unique<AlsaStream>(pcm, capture, block, std::move(cb));
    }

    std::string m_device;
};

}  // namespace

std::unique_ptr<AudioBackend> CreateAlsaBackend(const std::string& device) {
    return std::make_unique<AlsaBackend>(device);
}
