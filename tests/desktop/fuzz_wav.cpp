// Fuzz target: the ring tone's WAV reader. Whatever the bytes, reading never runs past them; what it
// accepts is playable and writes back as the canonical file of the same format and samples.
#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "desktop/Wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer in;
    in.setData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    in.open(QIODevice::ReadOnly);
    CWave wave;
    if (!wave.Read(in, QStringLiteral("fuzz.wav")))
        return 0;
    const quint32 bytes = wave.m_samples.GetByteCount();
    if (!WaveFormatProblem(wave.m_format).isEmpty() || bytes + quint64(kWaveHeaderBytes) > size ||
        wave.m_samples.GetSampleSize() != wave.m_format.nBlockAlign)
        std::abort();

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!wave.Write(out))
        std::abort();
    out.close();
    out.open(QIODevice::ReadOnly);
    CWave again;
    if (!again.Read(out, QStringLiteral("again.wav")) || !(again.m_format == wave.m_format) ||
        again.m_samples.GetByteCount() != bytes ||
        (bytes && std::memcmp(again.m_samples.GetBuffer(), wave.m_samples.GetBuffer(), bytes) != 0))
        std::abort();
    return 0;
}
