// The ring-tone player over a fake output: chunking, playing once, stopping, reopening, errors and
// teardown while a write is held back. (GoogleTest: it also runs under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <QBuffer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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
    EXPECT_TRUE(wave.Read(buffer, QStringLiteral("test.wav")));
    return wave;
}

// Polls until done() holds or 10 s have passed.
bool WaitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

QByteArray Samples(const CWave &wave)
{
    return QByteArray(reinterpret_cast<const char *>(wave.m_samples.GetBuffer()), int(wave.m_samples.GetByteCount()));
}

struct Rig {
    std::shared_ptr<FakeOutputLog> log = std::make_shared<FakeOutputLog>();
    std::unique_ptr<CWaveOut> player;
    Rig()
    {
        auto l = log;
        player = std::make_unique<CWaveOut>([l] { return std::make_unique<FakeAudioOutput>(l); });
    }
};

}  // namespace

// Prints QStrings in failure messages.
std::string S(const QString &text) { return text.toStdString(); }

class PlaysOnce : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(PlaysOnce, InChunksOfAtMost4096)
{
    const auto [bytes, playResult] = GetParam();
    Rig rig;
    const CWave sound = MakeSound(bytes);
    rig.player->SetWave(sound);
    ASSERT_TRUE(rig.player->Open());
    EXPECT_EQ(rig.log->format.sampleRate, 8000);
    EXPECT_EQ(rig.log->format.channels, 1);
    EXPECT_EQ(rig.log->format.bitsPerSample, 16);
    EXPECT_EQ(rig.player->Play(), playResult);
    ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));

    EXPECT_EQ(rig.log->Played(), Samples(sound));  // once, whole, in order
    const int expectedChunks = (bytes + 4095) / 4096;
    EXPECT_EQ(rig.log->ChunkCount(), expectedChunks);
    std::lock_guard<std::mutex> lock(rig.log->mutex);
    for (const QByteArray &chunk : rig.log->chunks)
        EXPECT_LE(chunk.size(), 4096);
    EXPECT_EQ(rig.log->chunks.first().size(), qMin(bytes, 4096));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaysOnce,
                         ::testing::Values(std::make_pair(14336, true),  // 3.5 chunks
                                           std::make_pair(3 * 4096, true),  // exactly 3
                                           std::make_pair(10 * 4096 + 2, true),
                                           std::make_pair(5000, false),  // fewer than 3 chunks
                                           std::make_pair(100, false)));

// The output takes whole sample frames only: a chunk must never split a frame, or every frame after
// it would be played shifted by the bytes left over (24-bit sound: 4096 is no multiple of 3 or 6).
TEST(WaveOut, ChunksHoldWholeFrames)
{
    for (const quint16 channels : {quint16(1), quint16(2)}) {
        Rig rig;
        const CWave sound = MakeSound(channels * 3 * 5000, channels, 24);
        const int frame = channels * 3;
        rig.player->SetWave(sound);
        ASSERT_TRUE(rig.player->Open());
        rig.player->Play();
        ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));
        EXPECT_EQ(rig.log->Played(), Samples(sound));
        std::lock_guard<std::mutex> lock(rig.log->mutex);
        ASSERT_GT(rig.log->chunks.size(), 3);
        for (const QByteArray &chunk : rig.log->chunks) {
            EXPECT_LE(chunk.size(), 4096);
            EXPECT_EQ(chunk.size() % frame, 0) << "chunk of " << chunk.size() << " bytes, frames of " << frame;
        }
    }
}

TEST(WaveOut, DoesNotLoop)
{
    Rig rig;
    rig.player->SetWave(MakeSound(5 * 4096));
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));
    Pause(30);
    EXPECT_EQ(rig.log->ChunkCount(), 5);
    EXPECT_TRUE(rig.player->GetErrorText().isEmpty());
}

TEST(WaveOut, StopBeforePlayAndAfterTheEndDoNothing)
{
    Rig rig;
    rig.player->Stop();  // no device yet
    rig.player->SetWave(MakeSound(9000));
    ASSERT_TRUE(rig.player->Open());
    rig.player->Stop();  // nothing queued yet
    EXPECT_EQ(rig.log->Resets(), 0u);

    rig.player->Play();
    ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));
    const unsigned resetsAfterPlay = rig.log->Resets();
    rig.player->Stop();  // finished: nothing to stop
    EXPECT_EQ(rig.log->Resets(), resetsAfterPlay);
    EXPECT_EQ(rig.log->Played().size(), 9000);
}

TEST(WaveOut, StopWhilePlayingEndsTheSound)
{
    Rig rig;
    rig.log->credits = 1;  // the first chunk completes, the second is held back
    rig.player->SetWave(MakeSound(6 * 4096));
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    ASSERT_TRUE(WaitUntil([&] { return rig.log->ChunkCount() == 1; }));
    EXPECT_TRUE(rig.player->IsPlaying());
    const unsigned resetsBefore = rig.log->Resets();

    rig.player->Stop();
    EXPECT_EQ(rig.log->Resets(), resetsBefore + 1);
    EXPECT_FALSE(rig.player->IsPlaying());
    rig.log->Grant(-1);
    Pause(30);
    EXPECT_EQ(rig.log->ChunkCount(), 1);  // nothing more was written or refilled
    std::lock_guard<std::mutex> lock(rig.log->mutex);
    EXPECT_EQ(rig.log->opens, 1);
    EXPECT_EQ(rig.log->closes, 0);  // the device stays open
}

TEST(WaveOut, SecondPlayRestartsFromTheBeginning)
{
    Rig rig;
    rig.log->credits = 2;  // two chunks get through, the third is held back
    const CWave sound = MakeSound(5 * 4096 + 10);
    rig.player->SetWave(sound);
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    ASSERT_TRUE(WaitUntil([&] { return rig.log->ChunkCount() == 2; }));
    ASSERT_TRUE(rig.player->Play());  // resets the device and starts over
    rig.log->Grant(-1);
    ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));
    const QByteArray samples = Samples(sound);
    EXPECT_EQ(rig.log->Played(), samples.left(2 * 4096) + samples);
}

TEST(WaveOut, SecondOpenClosesTheFirstDevice)
{
    Rig rig;
    rig.log->credits = 1;
    rig.player->SetWave(MakeSound(4 * 4096));
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    ASSERT_TRUE(WaitUntil([&] { return rig.log->ChunkCount() == 1; }));

    ASSERT_TRUE(rig.player->Open());  // a second ring
    {
        std::lock_guard<std::mutex> lock(rig.log->mutex);
        EXPECT_EQ(rig.log->opens, 2);
        EXPECT_EQ(rig.log->closes, 1);
        EXPECT_EQ(rig.log->maxOpenNow, 1);
    }
    EXPECT_FALSE(rig.player->IsPlaying());

    rig.log->Grant(-1);
    ASSERT_TRUE(rig.player->Play());
    ASSERT_TRUE(WaitUntil([&] { return !rig.player->IsPlaying(); }));
    EXPECT_EQ(rig.log->Played().size(), 4096 + 4 * 4096);
    rig.player.reset();
    EXPECT_EQ(rig.log->closes, 2);
    EXPECT_EQ(rig.log->openNow, 0);
}

TEST(WaveOut, DestroyingWhileAWriteIsHeldBackJoinsTheFeeder)
{
    Rig rig;
    rig.log->credits = 0;  // the feeder blocks in its first write
    rig.player->SetWave(MakeSound(8 * 4096));
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    EXPECT_TRUE(rig.player->IsPlaying());
    rig.player.reset();  // must interrupt the write and join the thread before the samples go
    EXPECT_EQ(rig.log->closes, 1);
    EXPECT_EQ(rig.log->ChunkCount(), 0);
}

TEST(WaveOut, ReplacingTheSoundWhilePlayingIsSafe)
{
    Rig rig;
    rig.log->credits = 0;
    rig.player->SetWave(MakeSound(8 * 4096));
    ASSERT_TRUE(rig.player->Open());
    ASSERT_TRUE(rig.player->Play());
    rig.player->SetWave(MakeSound(100, 2, 8));
    EXPECT_FALSE(rig.player->IsPlaying());
    EXPECT_EQ(rig.log->closes, 1);  // the device was opened for the old format
    EXPECT_FALSE(rig.player->Play());
    ASSERT_TRUE(rig.player->Open());
    EXPECT_EQ(rig.log->format.channels, 2);
    EXPECT_EQ(rig.log->format.bitsPerSample, 8);
    rig.log->Grant(-1);
    EXPECT_FALSE(rig.player->Play());  // a single chunk: false, and it plays all the same
    ASSERT_TRUE(WaitUntil([&] { return rig.log->Played().size() == 100; }));
}

TEST(WaveOut, OpenFailuresGiveAnErrorText)
{
    Rig rig;
    EXPECT_FALSE(rig.player->Open());  // the empty sound: no channels, no rate
    EXPECT_TRUE(rig.player->GetErrorText().contains(QStringLiteral("cannot be played")))
        << S(rig.player->GetErrorText());
    EXPECT_EQ(rig.log->opens, 0);
    EXPECT_FALSE(rig.player->Play());
    EXPECT_FALSE(rig.player->GetErrorText().isEmpty());

    rig.player->SetWave(MakeSound(1000));
    rig.log->openError = -19;
    EXPECT_FALSE(rig.player->Open());
    EXPECT_EQ(S(rig.player->GetErrorText()), "fake output error -19");
    rig.log->openError = 0;
    EXPECT_TRUE(rig.player->Open());
    EXPECT_TRUE(rig.player->GetErrorText().isEmpty());

    CWaveOut noOutput([] { return std::unique_ptr<AudioOutput>(); });
    noOutput.SetWave(MakeSound(1000));
    EXPECT_FALSE(noOutput.Open());
    EXPECT_FALSE(noOutput.GetErrorText().isEmpty());
}

TEST(WaveOut, DefaultOutputOpensOrExplainsWhyNot)
{
    CWaveOut player;  // the system's default output: a machine without sound gives a text, not a crash
    player.SetWave(MakeSound(8000));
    if (player.Open()) {
        player.Play();
        player.Stop();
    } else {
        EXPECT_TRUE(player.GetErrorText().startsWith(QStringLiteral("No sound output device can be opened")))
            << S(player.GetErrorText());
    }
}
