// The ring-tone player over a fake output: chunking, playing once, stopping, reopening, errors and
// teardown while a write is held back.
#include <QtTest>

#include <memory>

#include "desktop/FakeAudioOutput.h"
#include "desktop/WavBytes.h"
#include "desktop/WaveOut.h"

namespace {

CWave MakeSound(int bytes, quint16 channels = 1, quint16 bits = 16)
{
    WavSpec spec;
    spec.channels = channels;
    spec.bits = bits;
    spec.blockAlign = quint16(channels * bits / 8);
    spec.samples = Ramp(bytes);
    QBuffer buffer;
    buffer.setData(MakeWav(spec));
    buffer.open(QIODevice::ReadOnly);
    CWave wave;
    if (!wave.Read(buffer, QStringLiteral("test.wav")))
        qFatal("test sound not readable");
    return wave;
}

QByteArray Samples(const CWave &wave)
{
    return QByteArray(reinterpret_cast<const char *>(wave.m_samples.GetBuffer()), int(wave.m_samples.GetByteCount()));
}

struct Rig
{
    std::shared_ptr<FakeOutputLog> log = std::make_shared<FakeOutputLog>();
    std::unique_ptr<CWaveOut> player;
    Rig()
    {
        auto l = log;
        player = std::make_unique<CWaveOut>([l] { return std::make_unique<FakeAudioOutput>(l); });
    }
};

}  // namespace

class WaveOutTest : public QObject
{
    Q_OBJECT
private slots:
    void playsOnceInChunksOfAtMost4096_data();
    void playsOnceInChunksOfAtMost4096();
    void stopBeforePlayAndAfterTheEndDoNothing();
    void stopWhilePlayingEndsTheSound();
    void secondPlayRestartsFromTheBeginning();
    void secondOpenClosesTheFirstDevice();
    void destroyingWhileAWriteIsHeldBackJoinsTheFeeder();
    void openFailuresGiveAnErrorText();
    void defaultOutputOpensOrExplainsWhyNot();
};

void WaveOutTest::playsOnceInChunksOfAtMost4096_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("playResult");
    QTest::newRow("3.5 chunks") << 14336 << true;
    QTest::newRow("exactly 3 chunks") << 3 * 4096 << true;
    QTest::newRow("10 chunks and a bit") << 10 * 4096 + 2 << true;
    QTest::newRow("fewer than 3 chunks") << 5000 << false;
    QTest::newRow("one short chunk") << 100 << false;
}

void WaveOutTest::playsOnceInChunksOfAtMost4096()
{
    QFETCH(int, bytes);
    QFETCH(bool, playResult);
    Rig rig;
    const CWave sound = MakeSound(bytes);
    rig.player->SetWave(sound);
    QVERIFY(rig.player->Open());
    QCOMPARE(rig.log->format.sampleRate, 8000);
    QCOMPARE(rig.log->format.bitsPerSample, 16);
    QCOMPARE(rig.player->Play(), playResult);
    QTRY_VERIFY(!rig.player->IsPlaying());

    QCOMPARE(rig.log->Played(), Samples(sound));  // once, whole, in order
    const int expectedChunks = (bytes + 4095) / 4096;
    QCOMPARE(rig.log->ChunkCount(), expectedChunks);
    for (const QByteArray &chunk : rig.log->chunks)
        QVERIFY(chunk.size() <= 4096);
    QCOMPARE(rig.log->chunks.first().size(), qMin(bytes, 4096));
    QTest::qWait(30);
    QCOMPARE(rig.log->ChunkCount(), expectedChunks);  // it does not loop
    QVERIFY(rig.player->GetErrorText().isEmpty());
}

void WaveOutTest::stopBeforePlayAndAfterTheEndDoNothing()
{
    Rig rig;
    rig.player->Stop();  // no device yet
    rig.player->SetWave(MakeSound(9000));
    QVERIFY(rig.player->Open());
    rig.player->Stop();  // nothing queued yet
    QCOMPARE(rig.log->Resets(), 0u);

    rig.player->Play();
    QTRY_VERIFY(!rig.player->IsPlaying());
    const unsigned resetsAfterPlay = rig.log->Resets();
    rig.player->Stop();  // finished: nothing to stop
    QCOMPARE(rig.log->Resets(), resetsAfterPlay);
    QCOMPARE(rig.log->Played().size(), 9000);
}

void WaveOutTest::stopWhilePlayingEndsTheSound()
{
    Rig rig;
    rig.log->credits = 1;  // the first chunk completes, the second is held back
    rig.player->SetWave(MakeSound(6 * 4096));
    QVERIFY(rig.player->Open());
    QVERIFY(rig.player->Play());
    QTRY_COMPARE(rig.log->ChunkCount(), 1);
    QVERIFY(rig.player->IsPlaying());
    const unsigned resetsBefore = rig.log->Resets();

    rig.player->Stop();
    QCOMPARE(rig.log->Resets(), resetsBefore + 1);
    QVERIFY(!rig.player->IsPlaying());
    rig.log->Grant(-1);
    QTest::qWait(30);
    QCOMPARE(rig.log->ChunkCount(), 1);  // nothing more was written or refilled
    QVERIFY(rig.log->opens == 1 && rig.log->closes == 0);  // the device stays open
}

void WaveOutTest::secondPlayRestartsFromTheBeginning()
{
    Rig rig;
    rig.log->credits = 2;
    const CWave sound = MakeSound(5 * 4096 + 10);
    rig.player->SetWave(sound);
    QVERIFY(rig.player->Open());
    QVERIFY(rig.player->Play());
    QTRY_COMPARE(rig.log->ChunkCount(), 2);
    rig.log->Grant(-1);
    QVERIFY(rig.player->Play());  // resets the device and starts over
    QTRY_VERIFY(!rig.player->IsPlaying());
    const QByteArray played = rig.log->Played();
    const QByteArray samples = Samples(sound);
    // Whatever of the first run got through, the second run is the whole sound, from the start.
    QVERIFY(played.endsWith(samples));
    QVERIFY(played.size() < 2 * samples.size());
}

void WaveOutTest::secondOpenClosesTheFirstDevice()
{
    Rig rig;
    rig.log->credits = 1;
    rig.player->SetWave(MakeSound(4 * 4096));
    QVERIFY(rig.player->Open());
    QVERIFY(rig.player->Play());
    QTRY_COMPARE(rig.log->ChunkCount(), 1);

    QVERIFY(rig.player->Open());  // a second ring
    QCOMPARE(rig.log->opens, 2);
    QCOMPARE(rig.log->closes, 1);
    QCOMPARE(rig.log->maxOpenNow, 1);
    QVERIFY(!rig.player->IsPlaying());

    rig.log->Grant(-1);
    QVERIFY(rig.player->Play());
    QTRY_VERIFY(!rig.player->IsPlaying());
    QCOMPARE(rig.log->Played().size(), 4096 + 4 * 4096);
    rig.player.reset();
    QCOMPARE(rig.log->closes, 2);
    QCOMPARE(rig.log->openNow, 0);
}

void WaveOutTest::destroyingWhileAWriteIsHeldBackJoinsTheFeeder()
{
    Rig rig;
    rig.log->credits = 0;  // the feeder blocks in its first write
    rig.player->SetWave(MakeSound(8 * 4096));
    QVERIFY(rig.player->Open());
    QVERIFY(rig.player->Play());
    QVERIFY(rig.player->IsPlaying());
    rig.player.reset();  // must interrupt the write and join the thread before the samples go
    QCOMPARE(rig.log->closes, 1);
    QCOMPARE(rig.log->ChunkCount(), 0);

    // Replacing the sound while it plays is just as safe.
    Rig again;
    again.log->credits = 0;
    again.player->SetWave(MakeSound(8 * 4096));
    QVERIFY(again.player->Open());
    QVERIFY(again.player->Play());
    again.player->SetWave(MakeSound(100));
    QVERIFY(!again.player->IsPlaying());
    again.log->Grant(-1);
    QVERIFY(!again.player->Play());  // a single chunk
    QTRY_COMPARE(again.log->Played().size(), 100);
}

void WaveOutTest::openFailuresGiveAnErrorText()
{
    Rig rig;
    QVERIFY(!rig.player->Open());  // the empty sound: no channels, no rate
    QVERIFY2(rig.player->GetErrorText().contains(QStringLiteral("cannot be played")),
             qPrintable(rig.player->GetErrorText()));
    QCOMPARE(rig.log->opens, 0);
    QVERIFY(!rig.player->Play());
    QVERIFY(!rig.player->GetErrorText().isEmpty());

    rig.player->SetWave(MakeSound(1000));
    rig.log->openError = -19;
    QVERIFY(!rig.player->Open());
    QCOMPARE(rig.player->GetErrorText(), QStringLiteral("fake output error -19"));
    rig.log->openError = 0;
    QVERIFY(rig.player->Open());
    QVERIFY(rig.player->GetErrorText().isEmpty());

    CWaveOut noOutput([] { return std::unique_ptr<AudioOutput>(); });
    noOutput.SetWave(MakeSound(1000));
    QVERIFY(!noOutput.Open());
    QVERIFY(!noOutput.GetErrorText().isEmpty());
}

void WaveOutTest::defaultOutputOpensOrExplainsWhyNot()
{
    CWaveOut player;  // the system's default output: a machine without sound gives a text, not a crash
    player.SetWave(MakeSound(8000));
    if (player.Open()) {
        player.Play();
        player.Stop();
    } else {
        const QString text = player.GetErrorText();
        qInfo("%s", qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("sound output")), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(WaveOutTest)
#include "test_waveout.moc"
