// CWaveOut: the ring-tone player. Streams its own copy of a CWave once from the start to the
// system's default output in chunks of at most 4096 bytes through three rotating buffers, which a
// feeder thread hands to the output and refills as each one is done.
#pragma once

#include <QFlags>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/Wave.h"

class AudioOutput;

// The output device's id: always the system's default output (-1).
class CWaveDevice {
public:
    virtual ~CWaveDevice() = default;
    int m_nDevice = -1;
};

// One of the player's three buffers: a slice of the player's sample block, never a copy.
struct WaveHeader {
    enum class Flag : quint32 { Done = 0x01, Prepared = 0x02, InQueue = 0x10 };
    Q_DECLARE_FLAGS(Flags, Flag)

    // Queued, or written and not yet refilled.
    bool InUse() const { return flags.toInt() != 0; }

    const quint8 *data = nullptr;
    quint32 length = 0;  // bytes
    class CWaveOut *owner = nullptr;  // the player the buffer belongs to
    Flags flags;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(WaveHeader::Flags)

class CWaveOut {
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    // The factory makes the output; the default is the system's default output.
    explicit CWaveOut(OutputFactory factory = {});
    virtual ~CWaveOut();
    CWaveOut(const CWaveOut &) = delete;
    CWaveOut &operator=(const CWaveOut &) = delete;

    // Replaces the player's copy of the sound; an open device is stopped and closed first.
    void SetWave(const CWave &wave);
    const CWave &GetWave() const { return m_wave; }

    // Opens the output for the sound's format (closing an open one first). False on failure;
    // GetErrorText says why.
    bool Open();
    // Plays the sound once from the start. True when three chunks were queued; a sound of fewer
    // chunks plays all the same.
    bool Play();
    // Stops the sound while its last queued buffer is still playing; otherwise nothing.
    void Stop();
    // The text for the last failure; empty when the last operation succeeded.
    QString GetErrorText() const;
    // True while a buffer is queued or being written.
    bool IsPlaying() const;

    // Player-side error codes (the output's own codes are negative).
    static constexpr int kErrorNoOutput = 1;
    static constexpr int kErrorNotOpen = 2;
    static constexpr int kErrorBadFormat = 3;

    static constexpr quint32 kChunkSize = 4096;

private:
    using Lock = std::unique_lock<std::mutex>;

    bool QueueNextChunk(Lock &lock);
    void OnBufferDone(Lock &lock, int index);
    bool ResetDevice(Lock &lock);
    void CloseDevice(Lock &lock);
    void FeederLoop();

    quint32 m_nTotalBytes = 0;
    quint32 m_nPosition = 0;
    quint32 m_nChunkSize = kChunkSize;
    bool m_bDeviceOpen = false;
    int m_nLastResult = 0;
    int m_nCurrentHeader = -1;
    WaveHeader m_headers[3];
    CWave m_wave;
    CWaveDevice m_device;

    OutputFactory m_factory;
    std::unique_ptr<AudioOutput> m_pOutput;
    QString m_strFormatProblem;

    // One lock guards everything above against the feeder thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;  // the feeder has a buffer to write, or must quit
    std::condition_variable m_cvIdle;  // the feeder is not writing
    std::deque<int> m_pending;  // queued buffers, oldest first
    bool m_bWriting = false;
    bool m_bQuit = false;
    unsigned m_nGeneration = 0;  // bumped by each reset: a write begun before it is void
    std::thread m_feeder;
};
