// VoiceMgr: the call's audio. The modem sends and takes raw 16 kHz, 16-bit mono PCM on its voice
// port; received audio is cut into 80 ms blocks (2560 bytes) and played, and what the computer's
// microphone records goes to the modem unchanged. Both directions may also be written to files.
//
// Threads: the voice port's reader pushes received bytes; the playback stream's thread takes
// blocks; the capture stream's thread writes to the port. One lock covers the play queue, the
// block being filled and the play file.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "Connection.h"

struct sf_private_tag;
class Bundle;

struct VoiceOptions {
    bool saveAudioFile = false;  // "SaveAudioFile": also write both directions to files
    bool record = true;          // "kVoiceRecord": set up the microphone
    bool play = true;            // "kVoicePlay": set up the playback
    bool stopAtOnce = true;      // "kVoiceStopImmediately": stop without playing what is queued

    // From the Info.plist keys: "SaveAudioFile" is on only as "YES" exactly; the other three are
    // on as "yes" in any case, or when the key is missing.
    static VoiceOptions FromBundle(const Bundle& bundle);
};

class VoiceMgr {
public:
    static constexpr size_t kMaxQueued = 60;  // blocks (4.8 s) waiting for playback

    // backend: the sound device (ALSA's "default" unless a test gives its own).
    explicit VoiceMgr(const VoiceOptions& options = {},
                      std::unique_ptr<AudioBackend> backend = nullptr);
    // The voice port is released before the audio goes, so no push runs into freed buffers.
    ~VoiceMgr();
    VoiceMgr(const VoiceMgr&) = delete;
    VoiceMgr& operator=(const VoiceMgr&) = delete;

    // Format, block size and the streams. False only when playback was asked for and could not
    // be set up; a missing sound device is logged once and calls go on without audio.
    bool Prepare();
    bool AttachPort(const char* path);
    bool ReleasePort();

    // Per call: playback first, then capture, when the call list gains a call; capture first
    // when it loses its last. Capture starts only for a connected call (the caller's rule).
    bool StartPlay();
    bool StartCapture();
    bool StopCapture();
    bool StopPlay();

    // The voice port's receive callback: queues received audio. Dropped while playback is
    // stopped, so a call never starts with seconds of old sound.
    bool PushSoundData(const char* data, unsigned length);
    // The playback stream's request for one block: the oldest queued block, or silence.
    void outputQueue(char* data, size_t bytes);
    // The capture stream's block: to the modem (and the record file).
    void inputQueue(const char* data, size_t bytes);

    size_t BufferSize() const { return m_BufferSize; }
    bool IsPlaybackAvailable() const { return m_PlayQueue != nullptr; }
    bool IsCaptureAvailable() const { return m_CaptureQueue != nullptr; }
    // Tests: blocks waiting for playback, and a hook run after every push.
    size_t QueuedBlocks() const;
    void SetPushHook(std::function<void()> hook) { m_pushHook = std::move(hook); }
    // The files of the running call, empty when none.
    std::string PlayFilePath() const;
    std::string RecordFilePath() const;

    static size_t Interval2Bytes(const AudioFormat& format, double seconds);

private:
    static int VoicePortCallback(int event, const char* data, unsigned length, void* user);
    void OpenFiles();
    void CloseRecordFile();
    void ClosePlayFile();  // caller holds m_playLock

    VoiceOptions m_opt;
    std::unique_ptr<AudioBackend> m_backend;
    AudioFormat m_Format;
    size_t m_BufferSize = 0;
    std::unique_ptr<AudioStream> m_CaptureQueue;
    std::unique_ptr<AudioStream> m_PlayQueue;
    bool m_bPlaying = false;  // guarded by m_playLock
    bool m_bReportedNoDevice = false;

    mutable std::mutex m_playLock;  // m_RecvQueue, m_pRecvBuff, m_RecvBuffCursor, m_PlayFile
    std::deque<std::vector<char>> m_RecvQueue;
    std::vector<char> m_pRecvBuff;
    size_t m_RecvBuffCursor = 0;
    sf_private_tag* m_PlayFile = nullptr;
    std::string m_playPath;

    mutable std::mutex m_recordLock;  // m_RecordFile against the stop
    sf_private_tag* m_RecordFile = nullptr;
    std::string m_recordPath;

    std::function<void()> m_pushHook;
    Connection m_Conn;
};
