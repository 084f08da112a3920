// The ring tone's WAV reader and writer: which files are accepted, what is read, what is left alone.
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

#include "desktop/Wave.h"
#include "desktop/WavBytes.h"

namespace {

// Copies the wave's sample buffer, so that it can be compared byte for byte with parts of the
// source file.
QByteArray SampleBytes(const CWave &wave)
{
    return QByteArray(reinterpret_cast<const char *>(wave.m_samples.GetBuffer()), int(wave.m_samples.GetByteCount()));
}

// Reads from memory; the name passed in is the one every error text must contain (see readTable).
bool ReadBytes(CWave &wave, const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return wave.Read(buffer, QStringLiteral("ringtone.wav"), error);
}

}  // namespace

class WaveTest : public QObject {
    Q_OBJECT
private slots:
    void readTable_data();
    void readTable();
    void rejectedFileLeavesWaveUnchanged();
    void writeGivesCanonicalFileThatReadsBack();
    void loadNamesTheFile();
    void assignmentCopiesFormatAndSamples();
    void shippedRingToneRingsForAWholeRing();
    void oversizedSoundIsRefusedUnread();
};

// Each row gives a file, whether Read accepts it, the frame count expected, and text that a
// refusal's error must contain.
void WaveTest::readTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("sampleCount");
    QTest::addColumn<QString>("reason");  // part of the error text

    WavSpec canonical;
    canonical.samples = Ramp(10000);
    // 10000 data bytes at a block align of 2 give 5000 frames.
    QTest::newRow("canonical 16-bit mono") << MakeWav(canonical) << true << 5000 << QString();

    WavSpec stereo8 = canonical;
    stereo8.channels = 2, stereo8.bits = 8, stereo8.blockAlign = 2, stereo8.samples = Ramp(999);
    // 999 bytes at a block align of 2 give 499 whole frames; the odd last byte is not read.
    QTest::newRow("8-bit stereo, odd byte not read") << MakeWav(stereo8) << true << 499 << QString();

    WavSpec align4 = canonical;
    align4.channels = 2, align4.bits = 16, align4.blockAlign = 4, align4.samples = Ramp(10);
    // 10 bytes at a block align of 4 give 2 frames; the 2 bytes left over are dropped.
    QTest::newRow("block align 4, data length 10") << MakeWav(align4) << true << 2 << QString();

    WavSpec b24 = canonical;
    b24.bits = 24, b24.blockAlign = 3, b24.samples = Ramp(30);
    // 30 bytes in 3-byte frames give 10 frames.
    QTest::newRow("24-bit") << MakeWav(b24) << true << 10 << QString();

    WavSpec empty = canonical;
    empty.samples.clear();
    QTest::newRow("no samples") << MakeWav(empty) << true << 0 << QString();

    WavSpec trailing = canonical;
    QByteArray withTrailer = MakeWav(trailing) + QByteArray("LIST\4\0\0\0abcd");
    // The chunk after the data does not change the count: only the data chunk's length is read.
    QTest::newRow("chunk after the data is not read") << withTrailer << true << 5000 << QString();

    WavSpec fmt18 = canonical;
    fmt18.fmtLength = 18;
    // Only the canonical layout is accepted: with a longer format chunk or a chunk before the
    // data, the refusal names the data chunk.
    QTest::newRow("format chunk of 18") << MakeWav(fmt18) << false << 0 << QStringLiteral("data chunk");

    WavSpec extra = canonical;
    // The length is given explicitly because the bytes hold zeros, and the constructor without a
    // length would stop at the first of them.
    extra.chunkBeforeData = QByteArray("fact\4\0\0\0\x10\x27\0\0", 12);
    QTest::newRow("extra chunk before data") << MakeWav(extra) << false << 0 << QStringLiteral("data chunk");

    WavSpec align0 = canonical;
    align0.blockAlign = 0;
    QTest::newRow("block align 0") << MakeWav(align0) << false << 0 << QStringLiteral("block align of 0");

    WavSpec beyond = canonical;
    // Two bytes more than the 10000 the file holds.
    beyond.dataLengthField = 10002;
    QTest::newRow("data length beyond the file") << MakeWav(beyond) << false << 0 << QStringLiteral("exceeds");

    WavSpec huge = canonical;
    // Even the largest 32-bit length in a tiny file is refused by the same size check.
    huge.dataLengthField = 0xFFFFFFFFll;
    QTest::newRow("data length 4 GiB, tiny file") << MakeWav(huge) << false << 0 << QStringLiteral("exceeds");

    WavSpec float32 = canonical;
    float32.tag = 3, float32.bits = 32, float32.blockAlign = 4, float32.samples = Ramp(40);
    QTest::newRow("format tag 3") << MakeWav(float32) << false << 0 << QStringLiteral("not PCM");

    WavSpec bits12 = canonical;
    bits12.bits = 12;
    QTest::newRow("12 bits") << MakeWav(bits12) << false << 0 << QStringLiteral("12 bits");

    WavSpec misaligned = canonical;
    misaligned.channels = 2;  // 2 x 16 bits needs a block align of 4
    QTest::newRow("block align not channels x bits / 8")
        << MakeWav(misaligned) << false << 0 << QStringLiteral("block align of 2");

    WavSpec noRate = canonical;
    noRate.rate = 0;
    QTest::newRow("sample rate 0") << MakeWav(noRate) << false << 0 << QStringLiteral("sample rate");

    QByteArray notRiff = MakeWav(canonical);
    // One changed byte is enough to break the RIFF tag.
    notRiff[0] = 'X';
    QTest::newRow("not RIFF") << notRiff << false << 0 << QStringLiteral("RIFF");

    // 40 bytes fall short of the 44-byte header.
    QTest::newRow("shorter than the header") << MakeWav(canonical).left(40) << false << 0 << QStringLiteral("shorter");
    QTest::newRow("empty file") << QByteArray() << false << 0 << QStringLiteral("shorter");
}

void WaveTest::readTable()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    QFETCH(int, sampleCount);
    QFETCH(QString, reason);

    CWave wave;
    QString error;
    QCOMPARE(ReadBytes(wave, file, &error), accepted);
    if (!accepted) {
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("ringtone.wav")));
        return;
    }
    QVERIFY(error.isEmpty());
    // The block align sits at offset 32 of the canonical header, in little-endian order.
    const quint16 align = qFromLittleEndian<quint16>(file.constData() + 32);
    QCOMPARE(wave.m_format.nBlockAlign, align);
    QCOMPARE(wave.m_samples.GetSampleSize(), quint32(align));
    QCOMPARE(int(wave.m_samples.GetNumSamples()), sampleCount);
    // The samples are the first sampleCount × align bytes after the 44-byte header; a part frame
    // at the end is not kept.
    QCOMPARE(SampleBytes(wave), file.mid(44, sampleCount * align));
    QCOMPARE(wave.m_format.cbSize, quint16(0));
}

void WaveTest::rejectedFileLeavesWaveUnchanged()
{
    // A good stereo file of 4000 bytes at a block align of 4 is read first, giving 1000 frames.
    WavSpec good;
    good.channels = 2, good.blockAlign = 4, good.rate = 22050, good.samples = Ramp(4000);
    CWave wave;
    QVERIFY(ReadBytes(wave, MakeWav(good), nullptr));
    const WaveFormat before = wave.m_format;
    const QByteArray samplesBefore = SampleBytes(wave);

    WavSpec bad;
    bad.samples = Ramp(100);
    // The length field claims 5000 bytes, but only 100 follow, so the second read must fail.
    bad.dataLengthField = 5000;
    QString error;
    QVERIFY(!ReadBytes(wave, MakeWav(bad), &error));
    QVERIFY(wave.m_format == before);
    QCOMPARE(SampleBytes(wave), samplesBefore);
    // Still the 1000 frames of the first file, not anything from the refused one.
    QCOMPARE(wave.m_samples.GetNumSamples(), 1000u);
}

void WaveTest::writeGivesCanonicalFileThatReadsBack()
{
    WavSpec spec;
    // 4 × 321 bytes make 321 frames of 4 bytes.
    spec.channels = 2, spec.bits = 16, spec.blockAlign = 4, spec.rate = 44100, spec.samples = Ramp(4 * 321);
    const QByteArray original = MakeWav(spec);
    CWave wave;
    QVERIFY(ReadBytes(wave, original, nullptr));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(wave.Write(out));
    QCOMPARE(out.data(), original);  // the canonical 44-byte layout, byte for byte
    // The RIFF size is the data length plus the 36 header bytes after the size field: 1284 + 36 =
    // 1320.
    QCOMPARE(qFromLittleEndian<quint32>(out.data().constData() + 4), quint32(4 * 321 + 36));
}

void WaveTest::loadNamesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Loading a file that does not exist fails, and the error gives its full path.
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    CWave wave;
    QString error;
    QVERIFY(!wave.Load(missing, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));

    WavSpec spec;
    spec.samples = Ramp(64);
    const QString path = dir.filePath(QStringLiteral("ringtone.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(MakeWav(spec));
    file.close();
    QVERIFY(wave.Load(path, &error));
    // 64 bytes of 16-bit mono make 32 frames.
    QCOMPARE(wave.m_samples.GetNumSamples(), 32u);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(MakeWav(spec).left(60));  // cut short: the data length exceeds the file
    file.close();
    QVERIFY(!wave.Load(path, &error));
    QVERIFY2(error.contains(path) && error.contains(QStringLiteral("exceeds")), qPrintable(error));
    // The failed load leaves the 32 frames of the earlier good load in place.
    QCOMPARE(wave.m_samples.GetNumSamples(), 32u);
}

void WaveTest::assignmentCopiesFormatAndSamples()
{
    WavSpec spec;
    spec.samples = Ramp(200);
    CWave source;
    QVERIFY(ReadBytes(source, MakeWav(spec), nullptr));
    CWave copy;
    copy = source;
    QVERIFY(copy.m_format == source.m_format);
    QCOMPARE(SampleBytes(copy), SampleBytes(source));
    // The copy has its own buffer and does not share the source's.
    QVERIFY(copy.m_samples.GetBuffer() != source.m_samples.GetBuffer());
    const CWave &self = copy;
    copy = self;  // to itself: nothing changes
    QCOMPARE(SampleBytes(copy), SampleBytes(source));

    CWave empty;
    // Assigning a default wave empties the copy; its format is then tag 1 with a block align of 0.
    copy = empty;
    QCOMPARE(copy.m_samples.GetNumSamples(), 0u);
    QCOMPARE(copy.m_format.nBlockAlign, quint16(0));
    QCOMPARE(copy.m_format.wFormatTag, quint16(1));
}

// The shipped ring tone rings through a whole ring (it is played once and stopped when the call is
// answered or ends): a ring in every 6 s from the start to 30 s and beyond, each ring a burst of
// tone rather than one endless tone.
void WaveTest::shippedRingToneRingsForAWholeRing()
{
    // The ring tone is found under the source tree, so without that variable the test is skipped.
    const QByteArray source = qgetenv("TARVO_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("TARVO_SOURCE_DIR is not set");
    CWave wave;
    QString error;
    QVERIFY2(wave.Load(QFile::decodeName(source) + QStringLiteral("/desktop/res/ringtone.wav"), &error),
             qPrintable(error));
    QVERIFY(WaveFormatProblem(wave.m_format).isEmpty());
    QCOMPARE(wave.m_format.nSamplesPerSec, 8000u);
    QCOMPARE(wave.m_format.nChannels, quint16(1));
    QCOMPARE(wave.m_format.wBitsPerSample, quint16(16));

    // Tone or silence per 10 ms.
    const auto *samples = reinterpret_cast<const qint16 *>(wave.m_samples.GetBuffer());
    const int count = int(wave.m_samples.GetNumSamples());
    // 80 samples at 8000 Hz make 10 ms.
    constexpr int kStep = 80;
    QList<bool> tone;
    for (int at = 0; at + kStep <= count; at += kStep) {
        int peak = 0;
        for (int i = at; i < at + kStep; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        // A step counts as tone when its largest magnitude is above 1000.
        tone << (peak > 1000);
    }
    // 3000 steps of 10 ms make 30 s.
    QVERIFY2(tone.size() >= 3000, qPrintable(QStringLiteral("%1 s").arg(tone.size() / 100.0)));

    // Rings: stretches of tone with pauses under 0.5 s inside them.
    QList<QPair<int, int>> rings;  // first and last 10 ms of tone
    for (int i = 0; i < tone.size(); ++i) {
        if (!tone[i])
            continue;
        // A gap of at most 50 steps (0.5 s) joins the same ring: tone ending at step 150 and
        // starting again at 190 is 40 apart, so one ring.
        if (!rings.isEmpty() && i - rings.last().second <= 50)
            rings.last().second = i;
        else
            rings.append({i, i});
    }
    QVERIFY(!rings.isEmpty());
    // The first ring must start within the first 100 ms.
    QVERIFY(rings.first().first <= 10);
    // Each 6 s window starting on a whole second, up to the one from 24 s to 30 s, must overlap at
    // least one ring.
    for (int t = 0; t + 600 <= 3000; t += 100) {
        bool rang = false;
        for (const auto &ring : rings)
            rang = rang || (ring.first < t + 600 && ring.second >= t);
        QVERIFY2(rang, qPrintable(QStringLiteral("silent from %1 s to %2 s").arg(t / 100).arg(t / 100 + 6)));
    }
    for (const auto &ring : rings) {
        const int length = ring.second - ring.first + 1;
        // Each ring lasts from 0.3 s to 3 s: shorter would be a click, longer would be near one
        // endless tone.
        QVERIFY2(length >= 30 && length <= 300, qPrintable(QStringLiteral("a ring of %1 s").arg(length / 100.0)));
    }
}

void WaveTest::oversizedSoundIsRefusedUnread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.wav"));
    WavSpec spec;
    // Two bytes past the largest data length a ring tone may have.
    spec.dataLengthField = qint64(kMaxWaveDataBytes) + 2;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(MakeWav(spec));
    QVERIFY(file.resize(kWaveHeaderBytes + qint64(kMaxWaveDataBytes) + 2));  // sparse: the file holds it all
    file.close();
    CWave wave;
    QString error;
    QVERIFY(!wave.Load(path, &error));
    // The size is refused from the header alone, and no samples are kept.
    QVERIFY2(error.contains(QStringLiteral("more than a ring tone may hold")), qPrintable(error));
    QCOMPARE(wave.m_samples.GetNumSamples(), 0u);
}

QTEST_GUILESS_MAIN(WaveTest)
#include "test_wave.moc"
