// The ALSA implementation of AudioOutput on the "default" PCM device.
#include "platform/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace {

// ALSA prints its own diagnostics to stderr; the caller gets them as error texts instead.
void QuietAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

// Maps a sample size in bits to ALSA's little-endian formats: 8 bits is unsigned, the others
// signed, and 24 bits is packed into 3 bytes. Any other size gives SND_PCM_FORMAT_UNKNOWN, which
// Open refuses with -EINVAL.
snd_pcm_format_t PcmFormat(int bits)
{
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    case 32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Holds one non-blocking PCM handle guarded by m_mutex. A count of resets lets Reset cut short a
// Write that is in progress.
class AlsaAudioOutput final : public AudioOutput {
public:
    explicit AlsaAudioOutput(const QString &device) : m_device(device.toLocal8Bit())
    {
        static std::once_flag once;
        // ALSA's error handler is process-wide, so it is set once for all instances.
        std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
    }
    ~AlsaAudioOutput() override { Close(); }

    int Open(const AudioFormat &format) override
    {
        // Close takes m_mutex itself, so it must run before the lock is taken here; std::mutex is
        // not recursive.
        Close();
        std::lock_guard<std::mutex> lock(m_mutex);
        const snd_pcm_format_t pcmFormat = PcmFormat(format.bitsPerSample);
        if (pcmFormat == SND_PCM_FORMAT_UNKNOWN || format.channels <= 0 || format.sampleRate <= 0)
            return Fail(-EINVAL, QStringLiteral("The sound's format (%1 channels, %2 Hz, %3 bits) cannot be played.")
                                     .arg(format.channels)
                                     .arg(format.sampleRate)
                                     .arg(format.bitsPerSample));
        snd_pcm_t *pcm = nullptr;
        // The device is opened non-blocking, so a full device makes snd_pcm_writei return -EAGAIN
        // instead of blocking while m_mutex is held.
        int r = snd_pcm_open(&pcm, m_device.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (r < 0)
            return Fail(r, QStringLiteral("No sound output device can be opened (\"%1\": %2).")
                               .arg(QString::fromLocal8Bit(m_device), QString::fromLocal8Bit(snd_strerror(r))));
        // Asks for interleaved frames, allows ALSA to resample (the 1), and sets a latency of
        // 200000 microseconds, that is 0.2 s.
        r = snd_pcm_set_params(pcm, pcmFormat, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                               unsigned(format.sampleRate), 1, 200000);
        if (r < 0) {
            snd_pcm_close(pcm);
            return Fail(r, QStringLiteral("The sound output device does not accept the sound's format (%1).")
                               .arg(QString::fromLocal8Bit(snd_strerror(r))));
        }
        // Start as soon as anything is written, so that a sound shorter than the device's buffer
        // plays too (the default start waits for a full buffer).
        snd_pcm_sw_params_t *sw = nullptr;
        if (snd_pcm_sw_params_malloc(&sw) == 0) {
            if (snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) == 0)
                snd_pcm_sw_params(pcm, sw);
            snd_pcm_sw_params_free(sw);
        }
        m_pcm = pcm;
        // For example, 2 channels of 16 bits give 4 bytes a frame; 24 bits give 3 bytes, which
        // matches the packed format.
        m_frameBytes = std::size_t(format.channels) * std::size_t(format.bitsPerSample / 8);
        return 0;
    }

    // Stops early and returns 0, writing nothing more, once the reset count differs from
    // resetsSeen, the caller's earlier reading of ResetCount.
    int Write(const void *data, std::size_t bytes, unsigned resetsSeen) override
    {
        const char *p = static_cast<const char *>(data);
        snd_pcm_uframes_t left = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_pcm)
                return Fail(-EBADFD, QStringLiteral("The sound output device is not open."));
            // Bytes past the last whole frame are not written: 10 bytes at 4 bytes a frame give 2
            // frames.
            left = bytes / m_frameBytes;
        }
        while (left > 0) {
            // Tested under the lock: a reset that has dropped the queue must not be followed by
            // more of the old sound in the freshly prepared device.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_resets.load() != resetsSeen || !m_pcm)
                return 0;
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, left);
            if (n == -EAGAIN) {
                // Wait briefly, holding the lock no longer than that, so that Reset gets in.
                snd_pcm_wait(m_pcm, 20);
                continue;
            }
            if (n < 0) {
                // Recovers from an underrun or a suspend and goes on writing; the 1 keeps recover
                // from printing messages.
                const int r = snd_pcm_recover(m_pcm, int(n), 1);
                if (r < 0)
                    return Fail(r, QStringLiteral("Writing to the sound output device failed (%1).")
                                       .arg(QString::fromLocal8Bit(snd_strerror(r))));
                continue;
            }
            p += std::size_t(n) * m_frameBytes;
            left -= snd_pcm_uframes_t(n);
        }
        return 0;
    }

    int Reset() override
    {
        // The count goes up before the lock is taken, so a Write that gets the lock next already
        // sees the new count and stops.
        ++m_resets;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pcm)
            return 0;
        // Drop discards the queued sound, and prepare makes the device ready for the next Write.
        snd_pcm_drop(m_pcm);
        const int r = snd_pcm_prepare(m_pcm);
        return r < 0 ? Fail(r, QString::fromLocal8Bit(snd_strerror(r))) : 0;
    }

    unsigned ResetCount() const override { return m_resets.load(); }

    int Close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pcm)
            return 0;
        // Sound not yet played is discarded, not played out, before the handle is closed.
        snd_pcm_drop(m_pcm);
        const int r = snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        return r < 0 ? Fail(r, QString::fromLocal8Bit(snd_strerror(r))) : 0;
    }

    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pcm != nullptr;
    }

    // Returns the text Fail stored when code matches the last failure, otherwise ALSA's own text
    // for the code; 0 gives an empty text.
    QString ErrorText(int code) const override
    {
        if (code == 0)
            return {};
        std::lock_guard<std::mutex> lock(m_errorMutex);
        if (code == m_lastError)
            return m_lastErrorText;
        return QString::fromLocal8Bit(snd_strerror(code));
    }

private:
    // Records the code and its text and returns the code, so a caller can write return Fail(...).
    int Fail(int code, const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = code;
        m_lastErrorText = text;
        return code;
    }

    const QByteArray m_device;
    mutable std::mutex m_mutex;  // guards m_pcm and every call on it
    snd_pcm_t *m_pcm = nullptr;
    std::size_t m_frameBytes = 1;
    std::atomic<unsigned> m_resets{0};
    // This mutex is kept apart from m_mutex because Write calls Fail while it holds m_mutex.
    mutable std::mutex m_errorMutex;
    int m_lastError = 0;
    QString m_lastErrorText;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateDefaultAudioOutput() { return CreateAlsaAudioOutput(QStringLiteral("default")); }

std::unique_ptr<AudioOutput> CreateAlsaAudioOutput(const QString &device)
{
    return std::make_unique<AlsaAudioOutput>(device);
}
