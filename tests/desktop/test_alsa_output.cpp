// The ALSA output layer on devices every ALSA installation has: a missing device gives a clear
// error text, and the "null" device takes a whole sound from the player.
#include <gtest/gtest.h>

#include <QBuffer>

#include <chrono>
#include <thread>

#include "desktop/WavBytes.h"
#include "desktop/WaveOut.h"
#include "platform/AudioOutput.h"

TEST(AlsaOutput, MissingDeviceGivesAClearError)
{
    // No installation has a device with this name, so Open fails with a non-zero code, and the
    // text for that code begins with the fixed sentence followed by the quoted name.
    auto output = CreateAlsaAudioOutput(QStringLiteral("tarvo_no_such_device"));
    const int r = output->Open(AudioFormat{1, 8000, 16});
    EXPECT_NE(r, 0);
    EXPECT_FALSE(output->IsOpen());
    const std::string text = output->ErrorText(r).toStdString();
    EXPECT_EQ(text.rfind("No sound output device can be opened (\"tarvo_no_such_device\": ", 0), 0u) << text;
    EXPECT_NE(output->Write("\0\0", 2, output->ResetCount()), 0);  // nothing open: an error, no crash
    // Reset and Close both return 0 on an output that never opened.
    EXPECT_EQ(output->Reset(), 0);
    EXPECT_EQ(output->Close(), 0);
}

TEST(AlsaOutput, UnplayableFormatIsRefusedBeforeTheDevice)
{
    // The null device can open, so a refusal of 12 bits, zero channels or a zero rate comes from
    // the format check, and its message says the format cannot be played.
    auto output = CreateAlsaAudioOutput(QStringLiteral("null"));
    for (const AudioFormat &format : {AudioFormat{1, 8000, 12}, AudioFormat{0, 8000, 16}, AudioFormat{1, 0, 16}}) {
        const int r = output->Open(format);
        EXPECT_NE(r, 0);
        EXPECT_TRUE(output->ErrorText(r).contains(QStringLiteral("cannot be played")))
            << output->ErrorText(r).toStdString();
        EXPECT_FALSE(output->IsOpen());
    }
}

// ResetCount works as a generation number: a write passes the count it saw, and Reset adds one, so
// a write carrying an older count returns 0 at once while a write with the current count goes to
// the device.
TEST(AlsaOutput, NullDeviceOpensWritesResetsAndCloses)
{
    auto output = CreateAlsaAudioOutput(QStringLiteral("null"));
    const int r = output->Open(AudioFormat{2, 44100, 16});
    ASSERT_EQ(r, 0) << output->ErrorText(r).toStdString();
    EXPECT_TRUE(output->IsOpen());
    // 4096 bytes are 1024 frames of two 16-bit channels.
    const QByteArray chunk = Ramp(4096);
    EXPECT_EQ(output->Write(chunk.constData(), std::size_t(chunk.size()), output->ResetCount()), 0);
    const unsigned seen = output->ResetCount();
    EXPECT_EQ(output->Reset(), 0);
    EXPECT_EQ(output->ResetCount(), seen + 1);
    // A write that began before the reset returns at once.
    EXPECT_EQ(output->Write(chunk.constData(), std::size_t(chunk.size()), seen), 0);
    EXPECT_EQ(output->Write(chunk.constData(), std::size_t(chunk.size()), output->ResetCount()), 0);
    EXPECT_EQ(output->Close(), 0);
    EXPECT_FALSE(output->IsOpen());
    // Opening again, in another format, works after a close.
    EXPECT_EQ(output->Open(AudioFormat{1, 8000, 8}), 0);
    EXPECT_EQ(output->Open(AudioFormat{1, 8000, 24}), 0);  // an open output is closed first
    EXPECT_EQ(output->Close(), 0);
}

TEST(AlsaOutput, PlayerPlaysThroughTheNullDevice)
{
    WavSpec spec;
    spec.rate = 44100;
    spec.channels = 2;
    spec.blockAlign = 4;
    // 5 * 4096 + 100 = 20580 bytes, which is 5145 frames of 4 bytes each.
    spec.samples = Ramp(5 * 4096 + 100);
    QBuffer file;
    file.setData(MakeWav(spec));
    file.open(QIODevice::ReadOnly);
    CWave wave;
    ASSERT_TRUE(wave.Read(file, QStringLiteral("null.wav")));

    CWaveOut player([] { return CreateAlsaAudioOutput(QStringLiteral("null")); });
    player.SetWave(wave);
    ASSERT_TRUE(player.Open()) << player.GetErrorText().toStdString();
    ASSERT_TRUE(player.Play());
    // The wait is bounded at 10 seconds, polling every 2 ms, so a player that never finishes fails
    // the expectation below instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.IsPlaying() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.GetErrorText().isEmpty()) << player.GetErrorText().toStdString();
    // After the sound has ended, Play starts it again and Stop ends it at once.
    EXPECT_TRUE(player.Play());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.Open());  // a second ring
}
