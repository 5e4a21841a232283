// Short notification sounds (a new message, an incoming or waiting call), WAV files of the
// resources played through ALSA on a thread of their own. With no sound device the player says
// so once in the log and from then on plays nothing; the application carries on silently.
// RecordingSoundPlayer is the test double.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class Bundle;

// A PCM WAV file: 8- or 16-bit samples, 1 or 2 channels.
struct WavSound {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    QByteArray frames;  // the sample data as stored, little-endian
};
// Reads the RIFF WAVE form (format chunk PCM or extensible PCM, data chunk). False with the
// reason for anything else, a truncated file included.
bool ParseWav(const QByteArray& bytes, WavSound* sound, QString* error);

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the named sound of the resources ("message", "incoming", "waiting"); false when it
    // cannot (no such sound, no device). Returns at once.
    virtual bool play(const QString& name) = 0;
};

class AlsaSoundPlayer : public SoundPlayer {
public:
    // device: the ALSA device name.
    explicit AlsaSoundPlayer(const Bundle* bundle, const char* device = "default");
    ~AlsaSoundPlayer() override;
    bool play(const QString& name) override;
    // False once the device was found missing.
    bool available() const;
    // Waits up to ms for every queued sound to have played; answers whether they have.
    bool waitUntilIdle(int ms);

private:
    void run();
    const Bundle* m_bundle;
    QByteArray m_device;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<WavSound> m_queue;
    bool m_busy = false;  // a sound is being written to the device
    bool m_stop = false;
    bool m_unavailable = false;
    void* m_pcm = nullptr;  // snd_pcm_t, opened on the first play
    std::thread m_thread;
};

class RecordingSoundPlayer : public SoundPlayer {
public:
    bool play(const QString& name) override {
        m_played << name;
        return m_answer;
    }
    QStringList played() const { return m_played; }
    void setAnswer(bool answer) { m_answer = answer; }

private:
    QStringList m_played;
    bool m_answer = true;
};
