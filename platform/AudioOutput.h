// AudioOutput: a PCM output stream behind a small interface, so that the ring-tone player can be
// tested with a fake. CreateDefaultAudioOutput gives the system's default output (ALSA "default").
#pragma once

#include <QString>

#include <cstddef>
#include <memory>

struct AudioFormat {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;  // 8 (unsigned), 16, 24 (packed) or 32 (signed little-endian)
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the device for format. 0 on success, otherwise an error code for ErrorText.
    virtual int Open(const AudioFormat &format) = 0;
    // Hands bytes (whole frames) to the device; blocks until the device has taken them all. Returns at
    // once, writing nothing more, when the output has been reset since ResetCount() gave resetsSeen
    // (also when that reset came before this call). 0 on success or when a reset cut it short.
    virtual int Write(const void *data, std::size_t bytes, unsigned resetsSeen) = 0;
    // Drops whatever is queued and makes a blocked Write return. Safe while another thread is in Write.
    virtual int Reset() = 0;
    // How often Reset has been called.
    virtual unsigned ResetCount() const = 0;
    // Closes the device; no Write may be running.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    // Text for an error code returned by this output (empty for 0).
    virtual QString ErrorText(int code) const = 0;
};

// The system's default output device (ALSA "default").
std::unique_ptr<AudioOutput> CreateDefaultAudioOutput();
// An ALSA output on the named PCM device (for example "null").
std::unique_ptr<AudioOutput> CreateAlsaAudioOutput(const QString &device);
