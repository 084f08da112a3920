// CWave and CWaveBuffer: a PCM sound in memory with its format, read from and written to canonical
// WAV files ("RIFF", a 16-byte "WAVEfmt " chunk, then "data").
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;

// The wave format record: the fields of the format chunk.
struct WaveFormat {
    quint16 wFormatTag = 1;  // 1 = PCM
    quint16 nChannels = 0;
    quint32 nSamplesPerSec = 0;
    quint32 nAvgBytesPerSec = 0;
    quint16 nBlockAlign = 0;  // bytes per sample frame
    quint16 wBitsPerSample = 0;
    quint16 cbSize = 0;  // extra-format size, always 0

    bool operator==(const WaveFormat &) const = default;
};

inline constexpr quint16 kWaveFormatPcm = 1;
inline constexpr int kWaveHeaderBytes = 44;
// The most sample bytes a ring tone may hold (six minutes of 44.1 kHz 16-bit stereo).
inline constexpr quint32 kMaxWaveDataBytes = 64u * 1024 * 1024;

// Why format cannot be played (tag 1, 1 or more channels, a sample rate, 8/16/24/32 bits and a block
// align of channels x bits / 8); empty when it can.
QString WaveFormatProblem(const WaveFormat &format);

class CWaveBuffer {
public:
    CWaveBuffer() = default;
    CWaveBuffer(CWaveBuffer &&) = default;
    CWaveBuffer &operator=(CWaveBuffer &&) = default;
    virtual ~CWaveBuffer() = default;

    // Takes count samples of sampleSize bytes from source (see the .cpp for the details).
    void CopyBuffer(quint32 count, const quint8 *source, quint32 sampleSize);
    // Replaces the data with a block of count x sampleSize bytes (zeroed).
    void Allocate(quint32 count, quint32 sampleSize);
    void Free();

    quint8 *GetBuffer() { return m_pData.get(); }
    const quint8 *GetBuffer() const { return m_pData.get(); }
    quint32 GetNumSamples() const { return m_nSampleCount; }
    quint32 GetSampleSize() const { return m_nSampleSize; }
    quint32 GetByteCount() const { return m_nSampleSize * m_nSampleCount; }

private:
    quint32 m_nSampleSize = 0;
    std::unique_ptr<quint8[]> m_pData;
    quint32 m_nSampleCount = 0;
};

class CWave {
public:
    CWave() = default;
    CWave(const CWave &other) { *this = other; }
    CWave &operator=(const CWave &other);
    virtual ~CWave() = default;

    // Reads the file at path. False with a message in *error (when given) for a file that cannot be
    // opened or is not a playable canonical WAV file; the sound is then unchanged.
    bool Load(const QString &path, QString *error = nullptr);
    // Reads a canonical WAV file from an open device; path names it in the error text.
    bool Read(QIODevice &file, const QString &path, QString *error = nullptr);
    // Writes the canonical layout. False when the device refuses the bytes.
    bool Write(QIODevice &file) const;

    CWaveBuffer m_samples;
    WaveFormat m_format;
};
