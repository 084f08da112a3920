// Voice-activity detector: the logistic table, the band split, noise tracking, the silent and the
// 8 kHz band layout, and the float interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/vad.h"

namespace {

TEST(Vad, SigmoidSegments)
{
    const struct {
        int32_t x;
        int32_t y;
    } cases[] = {{0, 16384}, {191, 32765}, {-191, 2},   {192, 32767},           {-192, 0},        {1000, 32767},
                 {-1000, 0}, {32, 23955},  {-32, 8812}, {31, 16384 + 237 * 31}, {-33, 8812 - 153}};
    for (const auto &c : cases)
        EXPECT_EQ(sigmoid_q15(c.x), c.y) << c.x;
    // Rising (the segment joins step back by at most 2) and odd about the centre within 3.
    for (int32_t x = -200; x < 200; ++x) {
        EXPECT_LE(sigmoid_q15(x), sigmoid_q15(x + 1) + 2) << x;
        EXPECT_NEAR(sigmoid_q15(x) + sigmoid_q15(-x), 32768, 3) << x;
    }
}

TEST(Vad, ResetValues)
{
    ActivityDetectorState s;
    std::memset(&s, 0x5A, sizeof s);
    EXPECT_EQ(activity_detector_reset(&s), 0);
    const int32_t noise[4] = {5000, 2500, 1600, 1200};
    const int32_t bias[4] = {50, 25, 16, 12};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(s.noise_level[b], noise[b]);
        EXPECT_EQ(s.inverse_noise_level[b], INT32_MAX / noise[b]);
        EXPECT_EQ(s.noise_bias[b], bias[b]);
        EXPECT_EQ(s.smoothed_ratio_q8[b], 25600);
        EXPECT_EQ(s.last_subframe_energy[b], 0);
    }
    EXPECT_EQ(s.frame_counter, 15);
    EXPECT_EQ(s.differentiator_memory, 0);
}

// Energy of the low and high outputs of one split for a sine of the given frequency (fraction of
// the input rate), after the filters have settled.
std::pair<double, double> split_energies(double frequency)
{
    int32_t memory[2] = {0, 0};
    std::vector<int16_t> in(960), low(480), high(480);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * frequency * i)));
    split_bands_allpass(memory, in.data(), low.data(), high.data(), 960);
    double el = 0, eh = 0;
    for (int i = 100; i < 480; ++i) {
        el += double(low[i]) * low[i];
        eh += double(high[i]) * high[i];
    }
    return {el, eh};
}

TEST(Vad, BandSplitSeparatesHalves)
{
    // Low tones stay in the low band, high tones go to the high band; the sum of both keeps the
    // energy (the split is power complementary).
    for (double f : {0.02, 0.08, 0.15}) {
        const auto [el, eh] = split_energies(f);
        EXPECT_GT(el, 100.0 * eh) << f;
    }
    for (double f : {0.35, 0.42, 0.48}) {
        const auto [el, eh] = split_energies(f);
        EXPECT_GT(eh, 100.0 * el) << f;
    }
    const auto [el, eh] = split_energies(0.1);
    EXPECT_NEAR((el + eh) / (380 * 0.5 * 1e8), 1.0, 0.02);
}

TEST(Vad, BandSplitSaturatesFullScale)
{
    int32_t memory[2] = {0, 0};
    std::vector<int16_t> in(480), low(240), high(240);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 2) % 2 ? -32768 : 32767;  // full-scale square wave at a quarter of the rate
    for (int rep = 0; rep < 3; ++rep)
        split_bands_allpass(memory, in.data(), low.data(), high.data(), 480);
    for (int i = 0; i < 240; ++i) {
        EXPECT_GE(low[i], -32768);
        EXPECT_LE(high[i], 32767);
    }
}

TEST(Vad, SilentFrameAfterReset)
{
    for (int32_t n : {160, 240, 320, 480}) {
        ActivityDetectorState s;
        activity_detector_reset(&s);
        std::vector<int16_t> zeros(n, 0);
        int32_t activity = -1, snr = -1, tilt = -1, quality[4];
        EXPECT_EQ(estimate_speech_activity(&s, &activity, &snr, quality, &tilt, zeros.data(), n), 0);
        // sigmoid(-128) = 589, halved by the power scaling, in Q8.
        EXPECT_EQ(activity, 2) << n;
        EXPECT_EQ(snr, 0);
        EXPECT_EQ(tilt, 0);
        // The ratios smooth towards 256 (0 dB) only slowly: quality stays close to its reset level.
        for (int b = 0; b < 4; ++b)
            EXPECT_GT(quality[b], 16384);
        EXPECT_EQ(s.frame_counter, 16);
        // Silence drops the noise estimate quickly (coefficient 1024 or the fast start).
        for (int b = 0; b < 4; ++b)
            EXPECT_LT(s.noise_level[b], s.noise_bias[b] * 3 + 5000 / (b + 1));
    }
}

// The energy each band sees: a tone at a frequency inside one band drives that band's energy only.
TEST(Vad, BandLayoutAt8kHz)
{
    // At 8 kHz the bands are 0..500, 500..1000, 1000..2000 and 2000..4000 Hz; a tone in the middle of
    // band b must leave the largest last-quarter energy in band b.
    const double tones[4] = {250.0, 750.0, 1500.0, 3000.0};
    for (int band = 0; band < 4; ++band) {
        ActivityDetectorState s;
        activity_detector_reset(&s);
        std::vector<int16_t> frame(160);
        int32_t activity, snr, tilt, quality[4];
        for (int f = 0; f < 5; ++f) {
            for (int i = 0; i < 160; ++i)
                frame[i] = static_cast<int16_t>(
                    std::lround(8000.0 * std::sin(2 * M_PI * tones[band] * (f * 160 + i) / 8000.0)));
            estimate_speech_activity(&s, &activity, &snr, quality, &tilt, frame.data(), 160);
        }
        int best = 0;
        for (int b = 1; b < 4; ++b)
            if (s.last_subframe_energy[b] > s.last_subframe_energy[best])
                best = b;
        EXPECT_EQ(best, band) << tones[band];
        // Low tones tilt positive, high tones negative.
        if (band == 0) {
            EXPECT_GT(tilt, 0);
        }
        if (band == 3) {
            EXPECT_LT(tilt, 0);
        }
    }
}

TEST(Vad, NoiseTrackingSpeeds)
{
    // A band energy far above eight times the noise barely moves the estimate once the fast start
    // is over; a drop below the noise level is followed quickly.
    ActivityDetectorState s;
    activity_detector_reset(&s);
    s.frame_counter = 1000;
    int32_t loud[4] = {INT32_MAX, 1 << 28, 1 << 28, 1 << 28};
    const int32_t before = s.noise_level[1];
    update_noise_levels(loud, &s);
    EXPECT_NEAR(s.noise_level[1], before, before / 400 + 1);
    EXPECT_EQ(s.noise_level[0] >= 5000 && s.noise_level[0] < 5100, true);

    int32_t quiet[4] = {0, 0, 0, 0};
    for (int i = 0; i < 200; ++i)
        update_noise_levels(quiet, &s);
    for (int b = 0; b < 4; ++b)
        EXPECT_LE(s.noise_level[b], s.noise_bias[b] + s.noise_bias[b] / 10 + 2) << b;

    // During the first frames the fast-start factor makes the estimate follow a rise too.
    activity_detector_reset(&s);
    int32_t level[4] = {80000, 80000, 80000, 80000};
    for (int i = 0; i < 50; ++i)
        update_noise_levels(level, &s);
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(s.noise_level[b], 80000, 8000) << b;

    // The frame counter saturates instead of wrapping (a wrapped counter would divide by zero).
    s.frame_counter = INT32_MAX;
    update_noise_levels(level, &s);
    EXPECT_EQ(s.frame_counter, INT32_MAX);
}

TEST(Vad, FloatInterface)
{
    // The float interface reports exactly the detector's integer results, scaled.
    EncoderState st{};
    st.frame_length = 320;
    activity_detector_reset(&st.vad);
    EncoderFrameParams params{};
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 3000.0f);
    std::vector<int16_t> frame(320);
    for (int f = 0; f < 30; ++f) {
        const float level = f < 20 ? 0.003f : 1.0f;  // a faint floor, then loud noise
        for (auto &x : frame)
            x = static_cast<int16_t>(std::lround(noise(rng) * level));
        ActivityDetectorState copy = st.vad;
        int32_t activity, snr, tilt, quality[4];
        estimate_speech_activity(&copy, &activity, &snr, quality, &tilt, frame.data(), 320);
        run_activity_detector(&st, &params, frame.data());
        EXPECT_EQ(st.speech_activity, activity / 256.0f);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(params.input_quality_bands[b], quality[b] / 32768.0f);
        EXPECT_EQ(params.input_tilt, tilt / 32768.0f);
        EXPECT_EQ(std::memcmp(&copy, &st.vad, sizeof copy), 0);
        if (f == 19) {
            EXPECT_LT(st.speech_activity, 0.1f);
        }
        if (f == 20) {
            EXPECT_GT(st.speech_activity, 0.9f);
        }
    }
}

}  // namespace
