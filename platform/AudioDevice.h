// Audio streams of the computer's sound device, one direction each, paced by the device: a
// playback stream asks its fill callback for one block per device period, a capture stream hands
// each recorded block to its callback. Callbacks run on the stream's own thread.
//
// The ALSA backend opens the "default" device, so the desktop's sound server converts rates and
// picks the output; with no sound device, opening fails with the reason and nothing runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct AudioFormat {
    unsigned rate = 16000;  // frames per second
    unsigned channels = 1;
    unsigned bytesPerFrame = 2;  // signed 16-bit, little endian
};

class AudioStream {
public:
    using Block = std::function<void(char* data, size_t bytes)>;
    virtual ~AudioStream() = default;
    // Starts calling back; true when it runs.
    virtual bool Start() = 0;
    // Stops; when it returns no callback runs any more. With drain, a playback stream plays what
    // the device holds first.
    virtual void Stop(bool drain) = 0;
    virtual bool IsRunning() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Null with the reason when the device cannot be opened in that format.
    virtual std::unique_ptr<AudioStream> OpenPlayback(const AudioFormat& format, size_t blockBytes,
                                                      AudioStream::Block fill,
                                                      std::string* error) = 0;
    virtual std::unique_ptr<AudioStream> OpenCapture(const AudioFormat& format, size_t blockBytes,
                                                     AudioStream::Block captured,
                                                     std::string* error) = 0;
};

// device: an ALSA device name ("default", "null", "hw:0", ...).
std::unique_ptr<AudioBackend> CreateAlsaBackend(const std::string& device = "default");
