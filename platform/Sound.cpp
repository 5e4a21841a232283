/*
 * Turns WAV files into raw PCM samples and plays them through ALSA one after another on a worker
 * thread. play() reads and checks the file on the caller's thread, opens the device and starts the
 * worker when first needed, and queues the sound for run(). m_lock guards the queue and the flags;
 * m_wake signals new work or the stop, and m_idle signals that the worker is between sounds. The
 * worker uses the device without the lock, so the destructor joins it before closing the device.
 */
#include "Sound.h"

#include <QFile>
#include <alsa/asoundlib.h>
#include <cstring>

#include "AtomicFile.h"
#include "Bundle.h"
#include "DebugPrint.h"

namespace {

// Each byte passes through quint8 because char may be signed, and 0xAC would otherwise extend its
// sign over the upper bytes. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
quint32 U32(const char* p) {
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}
quint16 U16(const char* p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }

}  // namespace

bool ParseWav(const QByteArray& bytes, WavSound* sound, QString* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail("not a WAVE file");
    const char* d = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype pos = 12;
    bool haveFormat = false;
    WavSound s;
    // Each chunk starts with a four-letter id and a 32-bit size; fewer than 8 bytes left over end
    // the walk.
    while (pos + 8 <= n) {
        const QByteArray id(d + pos, 4);
        const quint32 size = U32(d + pos + 4);
        const qsizetype body = pos + 8;
        // body is at most n here, so the difference cannot wrap, and every later read within size
        // stays inside the file.
        if (size > quint32(n - body)) return fail("a chunk runs past the end of the file");
        if (id == "fmt ") {
            if (size < 16) return fail("format chunk too short");
            quint16 tag = U16(d + body);
            s.channels = U16(d + body + 2);
            s.rate = static_cast<int>(U32(d + body + 4));
            s.bits = U16(d + body + 14);
            // The first two bytes of the sub-format hold the actual format tag.
            if (tag == 0xFFFE && size >= 40) tag = U16(d + body + 24);  // extensible: sub-format
            if (tag != 1) return fail("not PCM samples");
            if (s.channels < 1 || s.channels > 2) return fail("only mono and stereo are played");
            if (s.bits != 8 && s.bits != 16) return fail("only 8- and 16-bit samples are played");
            if (s.rate < 1000 || s.rate > 192000) return fail("sample rate out of range");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return fail("samples before the format chunk");
            const int frame = s.channels * s.bits / 8;
            // An incomplete last frame is cut off: 10 bytes of 16-bit stereo, at 4 bytes a frame,
            // keep 8.
            s.frames = QByteArray(d + body, static_cast<qsizetype>(size - size % frame));
            *sound = s;
            return true;
        }
        // Chunks of other kinds are passed over here; a size of 5 advances by 6.
        pos = body + size + (size & 1);  // chunks are padded to an even length
    }
    return fail(haveFormat ? "no sample data" : "no format chunk");
}

AlsaSoundPlayer::AlsaSoundPlayer(const Bundle* bundle, const char* device)
    : m_bundle(bundle), m_device(device) {}

AlsaSoundPlayer::~AlsaSoundPlayer() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    // Not joinable when no sound ever got as far as opening the device.
    if (m_thread.joinable()) m_thread.join();
    if (m_pcm) snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
}

bool AlsaSoundPlayer::available() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_unavailable;
}

bool AlsaSoundPlayer::waitUntilIdle(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    // The worker takes a sound off the queue before playing it, so an empty queue alone does not
    // mean silence.
    return m_idle.wait_for(hold, std::chrono::milliseconds(ms),
                           [this] { return m_queue.empty() && !m_busy; });
}

bool AlsaSoundPlayer::play(const QString& name) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_unavailable) return false;
    }
    const QString path = m_bundle ? m_bundle->soundPath(name) : QString();
    QByteArray bytes;
    QString error;
    WavSound sound;
    if (path.isEmpty() || !ReadWholeFile(path, &bytes, &error, nullptr, 16 * 1024 * 1024) ||
        !ParseWav(bytes, &sound, &error)) {
        DebugPrintA("[Sound] cannot play \"%s\": %s\n", name.toUtf8().constData(),
                    path.isEmpty() ? "no such sound" : error.toLocal8Bit().constData());
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_pcm) {
        snd_pcm_t* pcm = nullptr;
        // With SND_PCM_NONBLOCK a busy device fails at once instead of making the caller wait. Any
        // failure turns this player off for good.
        const int rc = snd_pcm_open(&pcm, m_device.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0) {
            m_unavailable = true;
            DebugPrintA("[Sound] no sound device (%s); sounds are off\n", snd_strerror(rc));
            return false;
        }
        snd_pcm_nonblock(pcm, 0);  // opened without waiting; the worker writes blocking
        // Set before the thread starts, since run() reads it without the lock.
        m_pcm = pcm;
        m_thread = std::thread([this] { run(); });
    }
    m_queue.push_back(std::move(sound));
    m_wake.notify_one();
    return true;
}

void AlsaSoundPlayer::run() {
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    for (;;) {
        WavSound s;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Every way a sound can end, a refused format and a write error included, comes back
            // here, so waiters are woken in each case.
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            // Tested before the queue is touched: sounds still waiting at shutdown are dropped.
            if (m_stop) return;
            s = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        const snd_pcm_format_t fmt = s.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // Set anew for each sound, as formats differ. The 1 lets ALSA resample, and the latency is
        // 200000 microseconds. A refused format skips only this sound.
        if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, s.channels, s.rate, 1,
                               200000) < 0)
            continue;
        const int frameBytes = s.channels * s.bits / 8;
        const char* p = s.frames.constData();
        snd_pcm_uframes_t left = s.frames.size() / frameBytes;
        while (left > 0) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Looked at between blocks of at most 1024 frames, about 23 ms at 44100 Hz, so
                // shutdown need not wait for a long sound to end.
                if (m_stop) return;
            }
            const snd_pcm_uframes_t chunk = left < 1024 ? left : 1024;
            snd_pcm_sframes_t w = snd_pcm_writei(pcm, p, chunk);
            // Recovery from an underrun or a suspend gives 0, so nothing is counted as written and
            // the same block is tried again.
            if (w < 0) w = snd_pcm_recover(pcm, static_cast<int>(w), 1);
            if (w < 0) break;
            // A write may take fewer frames than offered; the count is in frames, the pointer in
            // bytes.
            p += w * frameBytes;
            left -= static_cast<snd_pcm_uframes_t>(w);
        }
        // Waits until the buffered samples have played, so idle means heard and not merely
        // written.
        snd_pcm_drain(pcm);
    }
}
