// The lockstep oracle over the whole encoder: every internal rate, complexity 0/1/2, packets of 20
// to 100 ms, FEC on and off (redundant copies decoded too) and DTX, over speech, silence, white
// noise, a sine sweep and clipped full-scale input. Each combination gets a short excerpt.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "silk_encoder/lockstep.h"
#include "silk_encoder/test_signals.h"

namespace {

using silk_test::Combo;

// Speech and test signals at one API rate, cut into excerpts of about a second.
struct Corpus {
    std::vector<std::vector<int16_t>> speech;
    std::vector<std::vector<int16_t>> other;  // silence, noise, sweep, clipped

    explicit Corpus(int32_t api)
    {
        const struct {
            const char *voice;
            int pitch;
            int speed;
            const char *text;
        } voices[] = {
            {"en-us", 40, 170, "Good morning, thank you for calling. Could you confirm your account number?"},
            {"en-gb+f3", 70, 130, "Would you like me to call you back later this week?"},
            {"de+m3", 25, 220, "Ihre Bestellung wurde heute verschickt und kommt morgen an."},
            {"fr-fr+f2", 55, 150, "Pouvez-vous me confirmer votre adresse et votre numero, madame?"},
        };
        const int32_t excerpt = api * 6 / 5;  // 1.2 s
        for (const auto &v : voices) {
            std::vector<int16_t> s = silk_test::espeak_speech(v.voice, v.pitch, v.speed, v.text, api);
            if (static_cast<int32_t>(s.size()) > excerpt)
                s.resize(static_cast<size_t>(excerpt));
            if (!s.empty())
                speech.push_back(s);
        }
        for (const char *file : {"hello8000.wav", "hello16000.wav"}) {
            std::vector<int16_t> s = silk_test::recorded_speech(file, api);
            if (static_cast<int32_t>(s.size()) > api + excerpt) {
                s.erase(s.begin(), s.begin() + api);  // skip the leading pause
                s.resize(static_cast<size_t>(excerpt));
                speech.push_back(s);
            }
        }
        const int32_t n = api * 2 / 5;  // 0.4 s
        other.push_back(std::vector<int16_t>(static_cast<size_t>(n), 0));
        other.push_back(silk_test::white_noise(n, 6000.0, static_cast<uint32_t>(api)));
        other.push_back(silk_test::sine_sweep(n, api, 12000.0));
        other.push_back(silk_test::clipped_full_scale(n, api));
    }
};

const std::map<int32_t, int32_t> kStackBitrate = {{8, 22000}, {12, 28000}, {16, 36000}, {24, 46000}};

void run_rate(int32_t khz, int32_t api)
{
    const Corpus corpus(api);
    ASSERT_GE(corpus.speech.size(), 5u) << "espeak-ng, sox and linphone-common are needed";
    int compared = 0, redundant = 0, suppressed = 0, combos = 0;
    for (int32_t complexity = 0; complexity <= 2; ++complexity) {
        for (int32_t packet_ms = 20; packet_ms <= 100; packet_ms += 20) {
            for (int32_t mode = 0; mode < 4; ++mode) {
                Combo c;
                c.api_hz = api;
                c.max_khz = khz;
                c.bitrate = kStackBitrate.at(khz);
                c.complexity = complexity;
                c.packet_ms = packet_ms;
                c.fec = mode & 1;
                c.dtx = mode >> 1;
                c.call_ms = (combos % 3 == 0) ? 10 : 20;
                // Speech, then one of the other signals (silence last, so DTX can end the run).
                std::vector<int16_t> input = corpus.speech[static_cast<size_t>(combos) % corpus.speech.size()];
                const auto &tail = corpus.other[static_cast<size_t>(combos + khz) % corpus.other.size()];
                if (c.dtx) {
                    input.insert(input.end(), corpus.other[0].begin(), corpus.other[0].end());
                    input.insert(input.begin(), tail.begin(), tail.end());
                } else {
                    input.insert(input.end(), tail.begin(), tail.end());
                }
                const silk_test::LockstepResult r = silk_test::run_lockstep(c, input);
                ASSERT_TRUE(r.failure.empty()) << r.failure;
                ASSERT_GT(r.frames_compared, 0) << c.name();
                compared += r.frames_compared;
                redundant += r.redundant_frames_compared;
                suppressed += r.suppressed;
                ++combos;
            }
        }
    }
    std::printf("%d kHz from %d Hz: %d combinations, %d frames and %d redundant frames identical, %d packets "
                "suppressed by DTX\n",
                khz, api, combos, compared, redundant, suppressed);
    // The run compared real work: many frames, redundant copies (FEC) and DTX suppression.
    EXPECT_GT(compared, 60 * combos);
    EXPECT_GT(redundant, 200);
    EXPECT_GT(suppressed, 0);
}

TEST(SilkLockstep, Internal8kHz) { run_rate(8, 8000); }
TEST(SilkLockstep, Internal12kHzFrom48kHzInput) { run_rate(12, 48000); }
TEST(SilkLockstep, Internal16kHz) { run_rate(16, 16000); }
TEST(SilkLockstep, Internal24kHzFrom44100HzInput) { run_rate(24, 44100); }

}  // namespace

namespace {

// The internal rate switches during the run (up with the bitrate, down after the bitrate deficit
// and the fade-out); the decoder follows the new rate and the lockstep holds on both sides.
TEST(SilkLockstep, AcrossInternalRateSwitches)
{
    const Corpus corpus(16000);
    ASSERT_GE(corpus.speech.size(), 5u);
    std::vector<int16_t> input = corpus.speech[0];
    input.insert(input.end(), 16000 / 2, 0);
    input.insert(input.end(), corpus.speech[1].begin(), corpus.speech[1].end());

    Combo up;
    up.bitrate = 12000;  // 12 kHz first
    up.later_bitrate = 24000;  // then 16 kHz, in the first frame without voice
    up.later_at_ms = 300;
    up.fec = 1;
    silk_test::LockstepResult r = silk_test::run_lockstep(up, input);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.rates, (std::vector<int32_t>{12, 16}));
    EXPECT_GT(r.frames_compared, 80);

    std::vector<int16_t> long_input = corpus.speech[2];
    long_input.insert(long_input.end(), 16000 * 9 / 2, 0);  // 4.5 s: the deficit builds, the band fades
    long_input.insert(long_input.end(), corpus.speech[3].begin(), corpus.speech[3].end());
    Combo down;
    down.complexity = 1;
    down.packet_ms = 100;
    down.bitrate = 20000;  // 16 kHz first, then a deficit below its 14000 bit/s floor
    down.later_bitrate = 10000;
    down.later_at_ms = 100;
    r = silk_test::run_lockstep(down, long_input);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.rates, (std::vector<int32_t>{16, 12}));
    EXPECT_GT(r.frames_compared, 200);
}

}  // namespace
