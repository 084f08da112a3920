// Builds WAV files byte by byte for the tests.
#pragma once

#include <QByteArray>
#include <QtEndian>

struct WavSpec {
    quint16 tag = 1;
    quint16 channels = 1;
    quint32 rate = 8000;
    quint16 blockAlign = 2;
    quint16 bits = 16;
    quint32 fmtLength = 16;  // format chunk length written (and bytes of format written)
    QByteArray chunkBeforeData;  // a whole extra chunk between "fmt " and "data"
    qint64 dataLengthField = -1;  // -1: the real number of sample bytes
    QByteArray samples;
};

inline void AppendU16(QByteArray &b, quint16 v)
{
    uchar x[2];
    qToLittleEndian(v, x);
    b.append(reinterpret_cast<char *>(x), 2);
}
inline void AppendU32(QByteArray &b, quint32 v)
{
    uchar x[4];
    qToLittleEndian(v, x);
    b.append(reinterpret_cast<char *>(x), 4);
}

inline QByteArray MakeWav(const WavSpec &s)
{
    QByteArray b("RIFF");
    AppendU32(b, 0);  // patched below
    b.append("WAVEfmt ");
    AppendU32(b, s.fmtLength);
    AppendU16(b, s.tag);
    AppendU16(b, s.channels);
    AppendU32(b, s.rate);
    AppendU32(b, s.rate * s.blockAlign);
    AppendU16(b, s.blockAlign);
    AppendU16(b, s.bits);
    for (quint32 i = 16; i < s.fmtLength; ++i)
        b.append('\0');
    b.append(s.chunkBeforeData);
    b.append("data");
    AppendU32(b, s.dataLengthField >= 0 ? quint32(s.dataLengthField) : quint32(s.samples.size()));
    b.append(s.samples);
    qToLittleEndian(quint32(b.size() - 8), reinterpret_cast<uchar *>(b.data() + 4));
    return b;
}

inline QByteArray Ramp(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}
