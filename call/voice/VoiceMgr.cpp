/*
 * Carries call audio between the modem's voice port and the sound device, optionally copying it to
 * files. Received bytes enter through VoicePortCallback, are gathered into fixed-size blocks by
 * PushSoundData and wait in m_RecvQueue until outputQueue hands them to the playback stream.
 * Captured audio takes no queue: inputQueue writes it straight to the port. Prepare must come
 * first, since it sizes the blocks and opens the streams that the start and stop methods refuse to
 * work without. m_playLock and m_recordLock guard the two directions separately.
 */
#include "VoiceMgr.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AppPaths.h"
#include "DebugPrint.h"

namespace {

// A new file in the profile folder named after the time, never one that exists: "-2", "-3" ...
// are added until the name is free. Null with nothing created when the folder cannot be used.
SNDFILE* CreateAudioFile(const char* stem, const char* ext, int format, std::string* path) {
    QString error;
    if (!AppPaths::EnsureProfileDir(&error)) {
        DebugPrintA("[VoiceMgr]: no folder for the call recording: %s\n",
                    error.toUtf8().constData());
        return nullptr;
    }
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string dir = AppPaths::ProfileDir().toStdString();
    // The first try has no number, later ones end in "-2" up to "-99"; if all 99 names are taken
    // the result is null.
    for (int n = 1; n < 100; ++n) {
        char leaf[96];
        if (n > 1)
            std::snprintf(leaf, sizeof leaf, "/%s-%s-%d%s", stem, stamp, n, ext);
        else
            std::snprintf(leaf, sizeof leaf, "/%s-%s%s", stem, stamp, ext);
        const std::string name = dir + leaf;
        // O_EXCL makes the existence check and the creation one step, so another process cannot
        // slip in a file of the same name between them.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try; other errors would most likely recur for
            // each number.
            if (errno == EEXIST) continue;
            DebugPrintA("[VoiceMgr]: cannot create %s: %s\n", name.c_str(), std::strerror(errno));
            return nullptr;
        }
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        // The caller picks just the container; the samples are 16-bit PCM like the call audio, so
        // blocks can be written raw without conversion.
        info.format = format | SF_FORMAT_PCM_16;
        // The last argument gives the descriptor to libsndfile, so the later sf_close closes it
        // too.
        SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, 1);
        if (!f) {
            DebugPrintA("[VoiceMgr]: cannot write %s: %s\n", name.c_str(), sf_strerror(nullptr));
            ::close(fd);
            ::unlink(name.c_str());
            return nullptr;
        }
        *path = name;
        return f;
    }
    return nullptr;
}

}  // namespace

VoiceMgr::VoiceMgr(const VoiceOptions& options, std::unique_ptr<AudioBackend> backend)
    : m_opt(options), m_backend(std::move(backend)) {}

VoiceMgr::~VoiceMgr() {
    ReleasePort();
    StopCapture();
    StopPlay();
    // The streams hold lambdas that call back into this object. They are declared before the
    // locks, the queue and m_Conn, so implicit destruction would remove those members first while
    // the streams still existed.
    m_CaptureQueue.reset();
    m_PlayQueue.reset();
}

size_t VoiceMgr::Interval2Bytes(const AudioFormat& f, double seconds) {
    // Rounds up to whole frames before multiplying, so a block never ends inside a sample: 16000 *
    // 0.08 gives 1280 frames, and at 2 bytes each 2560 bytes.
    return static_cast<size_t>(std::ceil(f.rate * seconds)) * f.bytesPerFrame;
}

bool VoiceMgr::Prepare() {
    m_Format = AudioFormat{};
    m_BufferSize = Interval2Bytes(m_Format, 0.08);
    {
        std::lock_guard<std::mutex> l(m_playLock);
        m_pRecvBuff.assign(m_BufferSize, 0);
        m_RecvBuffCursor = 0;
    }
    if (!m_backend) m_backend = CreateAlsaBackend();
    std::string error;
    // A stream that is already open is kept, so calling Prepare again only retries the ones that
    // failed.
    if (m_opt.record && !m_CaptureQueue) {
        m_CaptureQueue = m_backend->OpenCapture(
            m_Format, m_BufferSize, [this](char* d, size_t n) { inputQueue(d, n); }, &error);
        if (!m_CaptureQueue) DebugPrintW(L"[VoiceMgr]: init capture device fail.\n");
    }
    // Without playback a missing microphone is no failure, so the answer is true even if capture
    // could not be opened.
    if (!m_opt.play) return true;
    if (!m_PlayQueue)
        m_PlayQueue = m_backend->OpenPlayback(
            m_Format, m_BufferSize, [this](char* d, size_t n) { outputQueue(d, n); }, &error);
    if ((!m_CaptureQueue || !m_PlayQueue) && !m_bReportedNoDevice) {
        // Said once: calls go on without sound through the computer.
        m_bReportedNoDevice = true;
        DebugPrintA("[VoiceMgr]: call audio is not available: %s\n", error.c_str());
    }
    return m_PlayQueue != nullptr;
}

bool VoiceMgr::AttachPort(const char* path) {
    DebugPrintW(L"[VoiceMgr]: AttachPort: %s.\n", path ? CString(path).GetString() : L"");
    // The port keeps a plain pointer to this object as its user value, which VoicePortCallback
    // casts back; the port must be released before the object goes.
    return m_Conn.AttachVoicePort(path, &VoiceMgr::VoicePortCallback, this);
}

bool VoiceMgr::ReleasePort() {
    DebugPrintW(L"[VoiceMgr]: ReleasePort.\n");
    return m_Conn.ReleaseVoicePort();
}

int VoiceMgr::VoicePortCallback(int, const char* data, unsigned length, void* user) {
    static_cast<VoiceMgr*>(user)->PushSoundData(data, length);
    return 0;
}

bool VoiceMgr::StartPlay() {
    DebugPrintA("\nStartPlay() called\n");
    if (!m_PlayQueue) {
        DebugPrintA("\nStartPlay(): m_PlayQueue==NULL\n");
        return false;
    }
    {
        // Only what arrives from now on is played.
        std::lock_guard<std::mutex> l(m_playLock);
        m_RecvQueue.clear();
        m_RecvBuffCursor = 0;
        // A file still open from an earlier start is kept and continued. If creation fails the
        // pointer stays null and the call plays without a file.
        if (m_opt.saveAudioFile && !m_PlayFile)
            m_PlayFile = CreateAudioFile("play", ".wav", SF_FORMAT_WAV, &m_playPath);
        // Set before the stream starts, so audio that arrives during the start is queued and not
        // dropped.
        m_bPlaying = true;
    }
    if (!m_PlayQueue->Start()) return false;
    DebugPrintA("\nStartPlay() success\n");
    return true;
}

bool VoiceMgr::StartCapture() {
    DebugPrintA("\nStartCapture() called\n");
    if (!m_CaptureQueue) return false;
    {
        std::lock_guard<std::mutex> l(m_recordLock);
        if (m_opt.saveAudioFile && !m_RecordFile)
            m_RecordFile = CreateAudioFile("record", ".caf", SF_FORMAT_CAF, &m_recordPath);
    }
    if (!m_CaptureQueue->Start()) return false;
    DebugPrintA("\nStartCapture() success\n");
    return true;
}

bool VoiceMgr::StopCapture() {
    if (!m_CaptureQueue) return false;
    // The stream is stopped before its file is closed. A block that still arrives afterwards finds
    // m_RecordFile null and goes to the port alone.
    m_CaptureQueue->Stop(false);
    DebugPrintA("stop queue sucessful.\n");
    CloseRecordFile();
    DebugPrintA("finish stop capture.\n");
    return true;
}

bool VoiceMgr::StopPlay() {
    if (!m_PlayQueue) return false;
    DebugPrintA("begin stop queue.\n");
    // Called without m_playLock, because outputQueue takes that lock on the stream's thread and a
    // stop that waits for it could deadlock. m_bPlaying is still set here, so blocks completed
    // meanwhile are queued too.
    m_PlayQueue->Stop(!m_opt.stopAtOnce);
    DebugPrintA("Audioqueuestop sucessful.\n");
    {
        std::lock_guard<std::mutex> l(m_playLock);
        m_bPlaying = false;
        m_RecvQueue.clear();
        m_RecvBuffCursor = 0;
        // The lock is already held and std::mutex is not recursive, which is why ClosePlayFile
        // takes none, unlike CloseRecordFile. A partly filled block is discarded and never reaches
        // the file.
        ClosePlayFile();
    }
    DebugPrintA("finish empty queue buffer.\n");
    DebugPrintA("finish stop play.\n");
    return true;
}

bool VoiceMgr::PushSoundData(const char* data, unsigned length) {
    if (!data || length == 0) return false;
    {
        std::lock_guard<std::mutex> l(m_playLock);
        // The empty check also protects the loop: before Prepare m_BufferSize is 0, so each pass
        // would copy nothing and length would never shrink.
        if (!m_bPlaying || m_pRecvBuff.empty()) return true;  // nobody listens: dropped
        bool dropped = false;
        while (length > 0) {
            // Fills the current block up to its end at most. With 2000 of 2560 bytes held and 1000
            // arriving, the first pass copies 560 and queues the block, the second copies 440 and
            // leaves the cursor there for the next push.
            const size_t n = std::min<size_t>(length, m_BufferSize - m_RecvBuffCursor);
            std::memcpy(m_pRecvBuff.data() + m_RecvBuffCursor, data, n);
            m_RecvBuffCursor += n;
            data += n;
            length -= static_cast<unsigned>(n);
            if (m_RecvBuffCursor < m_BufferSize) break;
            // Whole blocks only, so the file holds whole samples.
            if (m_PlayFile) sf_write_raw(m_PlayFile, m_pRecvBuff.data(), m_BufferSize);
            // Queues a copy, so m_pRecvBuff keeps its size and can be refilled from the start.
            m_RecvQueue.push_back(m_pRecvBuff);
            m_RecvBuffCursor = 0;
            // Playback that falls behind loses the oldest sound, never all of it.
            while (m_RecvQueue.size() > kMaxQueued) {
                m_RecvQueue.pop_front();
                dropped = true;
            }
        }
        if (dropped) DebugPrintA("the queue is full, remove the data.\n");
    }
    if (m_pushHook) m_pushHook();
    return true;
}

void VoiceMgr::outputQueue(char* data, size_t bytes) {
    std::vector<char> block;
    {
        std::lock_guard<std::mutex> l(m_playLock);
        if (!m_RecvQueue.empty()) {
            // Swapping takes the block without copying it, so the lock is held briefly and the
            // copy to the device happens outside it.
            block.swap(m_RecvQueue.front());
            m_RecvQueue.pop_front();
        }
    }
    const size_t n = std::min(bytes, block.size());
    if (n) std::memcpy(data, block.data(), n);
    if (n < bytes) std::memset(data + n, 0, bytes - n);  // starved: silence
}

void VoiceMgr::inputQueue(const char* data, size_t bytes) {
    {
        std::lock_guard<std::mutex> l(m_recordLock);
        // Clearing the lowest bit keeps the count to whole 2-byte samples, as sf_write_raw needs:
        // 2561 becomes 2560. The port below still gets the full count.
        if (m_RecordFile) sf_write_raw(m_RecordFile, data, static_cast<sf_count_t>(bytes & ~1u));
    }
    // Outside the lock, so a slow port write does not hold up CloseRecordFile or RecordFilePath.
    m_Conn.WriteVoice(data, static_cast<unsigned>(bytes));
}

size_t VoiceMgr::QueuedBlocks() const {
    std::lock_guard<std::mutex> l(m_playLock);
    return m_RecvQueue.size();
}

std::string VoiceMgr::PlayFilePath() const {
    std::lock_guard<std::mutex> l(m_playLock);
    return m_playPath;
}

std::string VoiceMgr::RecordFilePath() const {
    std::lock_guard<std::mutex> l(m_recordLock);
    return m_recordPath;
}

void VoiceMgr::CloseRecordFile() {
    std::lock_guard<std::mutex> l(m_recordLock);
    if (m_RecordFile) sf_close(m_RecordFile);
    m_RecordFile = nullptr;
    m_recordPath.clear();
}

void VoiceMgr::ClosePlayFile() {
    if (m_PlayFile) sf_close(m_PlayFile);
    m_PlayFile = nullptr;
    m_playPath.clear();
}
