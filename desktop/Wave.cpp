// CWave and CWaveBuffer: the ring tone in memory and its canonical WAV file.
#include "desktop/Wave.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

#include "desktop/res/Strings.h"

namespace {

// Read header fields as little-endian whatever the host's byte order.
quint16 U16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 U32(const uchar *p) { return qFromLittleEndian<quint32>(p); }

// Fills *error only when it is given, and always returns false so a reader can return its result
// directly.
bool Fail(QString *error, const QString &path, const QString &reason)
{
    if (error)
        *error = Strings::BadRingTone().arg(path, reason);
    return false;
}

// Append v in little-endian order, as the WAV header stores it.
void PutU16(QByteArray &out, quint16 v)
{
    uchar b[2];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char *>(b), 2);
}

void PutU32(QByteArray &out, quint32 v)
{
    uchar b[4];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char *>(b), 4);
}

}  // namespace

// The checks run in this order and the first failure is reported; e.g. 2 channels of 16 bits need
// a block align of 4, so a block align of 3 yields "a block align of 3 for 2 channels of 16 bits".
QString WaveFormatProblem(const WaveFormat &f)
{
    if (f.wFormatTag != kWaveFormatPcm)
        return QStringLiteral("format tag %1 is not PCM").arg(f.wFormatTag);
    if (f.nChannels == 0)
        return QStringLiteral("no channels");
    if (f.nSamplesPerSec == 0)
        return QStringLiteral("a sample rate of 0");
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32)
        return QStringLiteral("%1 bits per sample").arg(f.wBitsPerSample);
    // Reached only with 8, 16, 24 or 32 bits, so dividing by 8 is exact.
    if (f.nBlockAlign != quint32(f.nChannels) * (f.wBitsPerSample / 8u))
        return QStringLiteral("a block align of %1 for %2 channels of %3 bits")
            .arg(f.nBlockAlign)
            .arg(f.nChannels)
            .arg(f.wBitsPerSample);
    return {};
}

// --- CWaveBuffer -------------------------------------------------------------------------------

void CWaveBuffer::Allocate(quint32 count, quint32 sampleSize)
{
    // The count is widened to size_t before the multiply; a zero product leaves no block, so
    // GetBuffer returns null.
    const std::size_t bytes = std::size_t(count) * sampleSize;
    m_pData = bytes ? std::make_unique<quint8[]>(bytes) : nullptr;  // value-initialised: zeroed
    m_nSampleCount = count;
    m_nSampleSize = sampleSize;
}

// Releases the block and zeroes both counts, so GetByteCount is 0 afterwards.
void CWaveBuffer::Free()
{
    m_pData.reset();
    m_nSampleCount = 0;
    m_nSampleSize = 0;
}

// When the buffer has no data yet it is made to hold count samples of sampleSize bytes. Then the
// whole buffer is zeroed and the smaller of its count and the given count of samples is copied.
void CWaveBuffer::CopyBuffer(quint32 count, const quint8 *source, quint32 sampleSize)
{
    if (!m_pData)
        Allocate(count, sampleSize);
    // Example: a buffer of 10 samples, a count of 4 and a size of 2 copy 8 bytes, and the other 12
    // stay zero.
    const std::size_t copyBytes = std::size_t(qMin(m_nSampleCount, count)) * sampleSize;
    // Nothing is copied or zeroed when the sample sizes differ, the source is null or either count
    // is zero.
    if (copyBytes == 0 || !m_pData || !source || sampleSize != m_nSampleSize)
        return;
    std::memset(m_pData.get(), 0, GetByteCount());
    std::memcpy(m_pData.get(), source, copyBytes);
}

// --- CWave -------------------------------------------------------------------------------------

CWave &CWave::operator=(const CWave &other)
{
    // Without this return, Allocate would free the samples before CopyBuffer reads them.
    if (this == &other)
        return *this;
    m_format = other.m_format;
    // Allocating first gives a block of exactly the other's size, so CopyBuffer copies all of it.
    m_samples.Allocate(other.m_samples.GetNumSamples(), other.m_samples.GetSampleSize());
    m_samples.CopyBuffer(other.m_samples.GetNumSamples(), other.m_samples.GetBuffer(), other.m_samples.GetSampleSize());
    return *this;
}

bool CWave::Load(const QString &path, QString *error)
{
    QFile file(path);
    // An open failure has its own message instead of Fail's ring-tone text.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be opened: %2").arg(path, file.errorString());
        return false;
    }
    return Read(file, path, error);
}

bool CWave::Read(QIODevice &file, const QString &path, QString *error)
{
    uchar h[kWaveHeaderBytes];
    // The fixed 44-byte header is read in one go; a short read means the file cannot be canonical.
    if (file.read(reinterpret_cast<char *>(h), kWaveHeaderBytes) != kWaveHeaderBytes)
        return Fail(error, path, QStringLiteral("the file is shorter than a WAV header"));
    // Layout: "RIFF" at 0, "WAVEfmt " at 8, the format fields from 20 to 35, "data" at 36 and its
    // length at 40; the sizes at 4 and 16 are not read.
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0)
        return Fail(error, path, QStringLiteral("it is not a RIFF WAVE file"));
    if (std::memcmp(h + 36, "data", 4) != 0)
        return Fail(error, path, QStringLiteral("the data chunk does not follow a 16-byte format chunk"));

    WaveFormat format;
    format.wFormatTag = U16(h + 20);
    format.nChannels = U16(h + 22);
    format.nSamplesPerSec = U32(h + 24);
    format.nAvgBytesPerSec = U32(h + 28);
    format.nBlockAlign = U16(h + 32);
    format.wBitsPerSample = U16(h + 34);
    // A zero block align is rejected before the format checks, because the frame count below
    // divides by it.
    if (format.nBlockAlign == 0)
        return Fail(error, path, QStringLiteral("a block align of 0"));
    const QString problem = WaveFormatProblem(format);
    if (!problem.isEmpty())
        return Fail(error, path, problem);

    // The samples are read only when the file really holds them: the data length bounds the
    // allocation only after it has been checked against the bytes left in the file.
    const quint32 dataLength = U32(h + 40);
    // For a sequential device only the bytes already available count as left.
    const qint64 left = file.isSequential() ? file.bytesAvailable() : file.size() - file.pos();
    if (qint64(dataLength) > left)
        return Fail(error, path,
                    QStringLiteral("the data length %1 exceeds the %2 bytes in the file").arg(dataLength).arg(left));
    if (dataLength > kMaxWaveDataBytes)
        return Fail(error, path,
                    QStringLiteral("the data length %1 is more than a ring tone may hold (%2 bytes)")
                        .arg(dataLength)
                        .arg(kMaxWaveDataBytes));
    // Trailing bytes short of a whole frame are dropped: 10 bytes at a block align of 4 give 2
    // frames, and 8 bytes are read.
    const quint32 count = dataLength / format.nBlockAlign;
    CWaveBuffer samples;
    samples.Allocate(count, format.nBlockAlign);
    const qint64 bytes = qint64(samples.GetByteCount());
    // An empty data chunk allocates and reads nothing, and still loads.
    if (bytes > 0 && file.read(reinterpret_cast<char *>(samples.GetBuffer()), bytes) != bytes)
        return Fail(error, path, QStringLiteral("the samples cannot be read"));

    // cbSize is set to 0 because the 16-byte format chunk carries no extra bytes.
    m_format = format;
    m_format.cbSize = 0;
    m_samples = std::move(samples);
    return true;
}

bool CWave::Write(QIODevice &file) const
{
    // GetByteCount is the count times the sample size, so a partial frame dropped on reading is
    // not written back.
    const quint32 dataBytes = m_samples.GetByteCount();
    QByteArray out;
    out.reserve(kWaveHeaderBytes);
    out.append("RIFF", 4);
    // The RIFF size counts everything after its own field: 36 header bytes plus the samples, e.g.
    // 44 for 8 sample bytes.
    PutU32(out, dataBytes + 36);
    out.append("WAVEfmt ", 8);
    // The format chunk is always written as 16 bytes, without cbSize.
    PutU32(out, 16);
    PutU16(out, m_format.wFormatTag);
    PutU16(out, m_format.nChannels);
    PutU32(out, m_format.nSamplesPerSec);
    PutU32(out, m_format.nAvgBytesPerSec);
    PutU16(out, m_format.nBlockAlign);
    PutU16(out, m_format.wBitsPerSample);
    out.append("data", 4);
    PutU32(out, dataBytes);
    // The 44 header bytes go out in one write before the samples.
    if (file.write(out) != out.size())
        return false;
    // With no samples, only the header is written.
    return dataBytes == 0 ||
           file.write(reinterpret_cast<const char *>(m_samples.GetBuffer()), dataBytes) == qint64(dataBytes);
}
