// Pitch analysis: the decimators, silence and noise, synthetic voiced signals of known period at
// every rate and complexity, the lag limits, and speech at two rates agreeing on the pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis_setup.h"
#include "silk/encoder_frame.h"
#include "silk/frame_params.h"
#include "silk/pitch_analysis.h"
#include "speech_fixture.h"

namespace {

std::vector<float> sine(int n, double cycles_per_sample, double amplitude)
{
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * cycles_per_sample * i));
    return x;
}

double rms(const float *x, int from, int to)
{
    double e = 0;
    for (int i = from; i < to; ++i)
        e += double(x[i]) * x[i];
    return std::sqrt(e / (to - from));
}

TEST(Pitch, DecimatorsPassLowAndStopHigh)
{
    // Float halving filters: a tone at 1/10 of the output rate keeps its level, one at 0.9 of the
    // input Nyquist frequency is strongly attenuated.
    for (int coarse = 0; coarse < 2; ++coarse) {
        for (double f : {0.05, 0.45}) {
            const std::vector<float> in = sine(640, f, 10000.0);
            float out[320], state[4] = {};
            if (coarse)
                decimate2_coarse_float(in.data(), out, state, 320);
            else
                decimate2_coarsest_float(in.data(), out, state, 320);
            const double level = rms(out, 40, 320) / (10000.0 / std::sqrt(2.0));
            if (f < 0.1) {
                EXPECT_NEAR(level, 1.0, 0.05) << coarse;
            } else {
                EXPECT_LT(level, coarse ? 0.02 : 0.1) << coarse;
            }
        }
    }
    // Fixed-point 12 -> 8 and 24 -> 8 kHz: a 500 Hz tone keeps its level, a 3.8 kHz (12 kHz input)
    // or 6 kHz (24 kHz input) tone is removed.
    const struct {
        int in_khz;
        double hz;
        bool pass;
    } cases[] = {{12, 500, true}, {12, 5000, false}, {24, 500, true}, {24, 6000, false}};
    for (const auto &c : cases) {
        const int n = 40 * c.in_khz;
        const std::vector<float> x = sine(n, c.hz / (1000.0 * c.in_khz), 10000.0);
        std::vector<int16_t> in(n), out(320);
        for (int i = 0; i < n; ++i)
            in[i] = static_cast<int16_t>(std::lround(x[i]));
        if (c.in_khz == 12) {
            int32_t state[kPitchDown23StateSize] = {};
            resample_down2_3(state, out.data(), in.data(), n);
        } else {
            int32_t state[kPitchDown3StateSize] = {};
            resample_down3(state, out.data(), in.data(), n);
        }
        double e = 0;
        for (int i = 40; i < 320; ++i)
            e += double(out[i]) * out[i];
        const double level = std::sqrt(e / 280) / (10000.0 / std::sqrt(2.0));
        if (c.pass) {
            EXPECT_NEAR(level, 1.0, 0.1) << c.in_khz << " " << c.hz;
        } else {
            EXPECT_LT(level, 0.05) << c.in_khz << " " << c.hz;
        }
    }
}

// A voiced-like signal: the harmonics of the given period (samples) below 3.5 kHz, falling 6 dB per
// octave, over faint noise.
std::vector<float> harmonic_signal(int n, double period, int rate_khz, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<float> x(n);
    const int harmonics = static_cast<int>(3500.0 * period / (1000.0 * rate_khz));
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin(2 * M_PI * h * i / period + 0.7 * h * h) / h;
        x[i] = static_cast<float>(2000.0 * v) + noise(rng);
    }
    return x;
}

struct FrameResult {
    int32_t type;
    int32_t lags[4];
    int32_t lag_index;
    int32_t contour_index;
};

// Runs estimate_pitch over consecutive frames of x, feeding back the previous lag and type as the
// frame encoder does.
std::vector<FrameResult> run_frames(const std::vector<float> &x, int rate_khz, int complexity, float activity = 0.8f)
{
    EncoderState st;
    silk_test::configure_analysis(&st, rate_khz, complexity);
    st.speech_activity = activity;
    st.prev_pitch_lag = 0;
    const int frame = st.frame_length;
    std::vector<float> residual(2 * frame + st.pitch_lookahead);
    std::vector<FrameResult> out;
    for (int f = 0; (f + 2) * frame + st.pitch_lookahead <= static_cast<int>(x.size()); ++f) {
        EncoderFrameParams p{};
        const int32_t type = estimate_pitch(&st, &p, residual.data(), x.data() + (f + 1) * frame);
        EXPECT_EQ(type, p.signal_type);
        FrameResult r{
            type, {p.pitch_lags[0], p.pitch_lags[1], p.pitch_lags[2], p.pitch_lags[3]}, p.lag_index, p.contour_index};
        out.push_back(r);
        st.prev_signal_type = type;
        st.prev_pitch_lag = p.pitch_lags[3];
    }
    return out;
}

// The lags are those the decoder rebuilds from the indices, the indices are within their
// alphabets, and subframe 0 lies within 2..18 ms.
void expect_decodable(const FrameResult &r, int rate_khz, const std::string &what)
{
    int32_t decoded[4];
    decode_pitch_lags(decoded, r.lag_index, r.contour_index, rate_khz);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.lags[k], decoded[k]) << what;
        EXPECT_GT(r.lags[k], 0) << what;
    }
    EXPECT_GE(r.lags[0], 2 * rate_khz - 9) << what;
    EXPECT_LE(r.lags[0], 18 * rate_khz) << what;
    EXPECT_GE(r.lag_index, 0) << what;
    EXPECT_LE(r.lag_index, 16 * rate_khz) << what;
    EXPECT_GE(r.contour_index, 0) << what;
    EXPECT_LT(r.contour_index, rate_khz == 8 ? 11 : 34) << what;
}

TEST(Pitch, FindsTheLagOfPeriodicSignals)
{
    for (int rate : {8, 12, 16, 24}) {
        for (int complexity = 0; complexity <= 2; ++complexity) {
            // Whole samples at 8 kHz, where stage 2 decides: a period 0.4 samples off an integer there
            // correlates better at twice its length than the short-lag bias makes up for.
            for (double ms : {2.5, 4.125, 6.25, 9.0, 12.5, 16.0}) {
                const double period = ms * rate;
                const std::vector<float> x = harmonic_signal(20 * rate * 12, period, rate, 7);
                const auto frames = run_frames(x, rate, complexity);
                const std::string what = std::to_string(rate) + " kHz, complexity " + std::to_string(complexity) +
                                         ", period " + std::to_string(period);
                int good = 0, total = 0;
                for (size_t f = 2; f < frames.size(); ++f) {
                    ++total;
                    if (frames[f].type != 0)
                        continue;
                    expect_decodable(frames[f], rate, what);
                    if (rate == 8 && complexity == 0) {
                        EXPECT_LT(frames[f].contour_index, 3) << what;  // the first three contours only
                    }
                    bool ok = true;
                    for (int k = 0; k < 4; ++k)
                        ok = ok && std::abs(frames[f].lags[k] - period) <= (rate == 8 ? 1.5 : 0.75 + rate / 12.0);
                    good += ok;
                }
                EXPECT_EQ(good, total) << what;
            }
        }
    }
}

TEST(Pitch, SilenceAndNoiseAreUnvoiced)
{
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 2000.0f);
    for (int rate : {8, 12, 16, 24}) {
        for (int complexity = 0; complexity <= 2; ++complexity) {
            std::vector<float> silence(20 * rate * 6, 0.0f);
            for (const auto &r : run_frames(silence, rate, complexity)) {
                EXPECT_EQ(r.type, 1);
                EXPECT_EQ(r.lags[0], 0);
                EXPECT_EQ(r.lag_index, 0);
                EXPECT_EQ(r.contour_index, 0);
            }
            std::vector<float> white(20 * rate * 30);
            for (auto &v : white)
                v = noise(rng);
            int voiced = 0;
            const auto frames = run_frames(white, rate, complexity, 0.2f);
            for (const auto &r : frames)
                voiced += r.type == 0;
            EXPECT_LE(voiced, 1) << rate << " kHz, complexity " << complexity;
        }
    }
    // The early decision: silence never reaches stage 2 and resets the correlation.
    float residual[320] = {};
    int32_t lags[4] = {9, 9, 9, 9}, lag_index = 9, contour = 9;
    float corr = 0.7f;
    EXPECT_EQ(pitch_search(residual, lags, &lag_index, &contour, &corr, 80, 0.7f, 0.3f, 8, 2), 1);
    EXPECT_EQ(corr, 0.0f);
    EXPECT_EQ(lags[3], 0);
}

TEST(Pitch, VoicingThresholdBoundsTheContourSum)
{
    // A clearly periodic block is voiced at the usual threshold; with a voicing threshold of 1 the
    // contour sum would have to exceed 4 (four normalised correlations of at most 1): never accepted.
    for (int rate : {8, 16}) {
        const std::vector<float> x = harmonic_signal(40 * rate, 5.0 * rate, rate, 1);
        for (float threshold : {0.3f, 1.0f}) {
            int32_t lags[4], lag_index, contour;
            float corr = 0.0f;
            const int32_t type = pitch_search(x.data(), lags, &lag_index, &contour, &corr, 0, 0.7f, threshold, rate, 2);
            EXPECT_EQ(type, threshold < 1.0f ? 0 : 1) << rate;
            if (type == 0) {
                EXPECT_GT(corr, 0.9f);
                EXPECT_NEAR(lags[0], 5.0 * rate, 1.0);
            } else {
                EXPECT_EQ(corr, 0.0f);
            }
        }
    }
}

TEST(Pitch, LongestLagsStayInRange)
{
    // Periods at and beyond 18 ms: subframe 0 never exceeds 18 ms (432 samples at 24 kHz), and the
    // indices stay decodable.
    for (int rate : {12, 16, 24}) {
        for (double ms : {17.5, 17.9, 18.0, 18.4, 19.5}) {
            const std::vector<float> x = harmonic_signal(20 * rate * 10, ms * rate, rate, 3);
            const auto frames = run_frames(x, rate, 2);
            for (const auto &r : frames) {
                if (r.type == 0)
                    expect_decodable(r, rate, std::to_string(rate) + " kHz, " + std::to_string(ms) + " ms");
            }
        }
    }
}

TEST(Pitch, ContourFollowsAGlidingPitch)
{
    // A period gliding by 1 % per subframe: the four subframe lags follow it.
    const int rate = 16;
    const int n = 20 * rate * 12;
    std::vector<float> x(n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double period = 96.0 * (1.0 + 0.01 * i / (5.0 * rate));  // 6 ms, +1 % per 5 ms
        phase += 1.0 / period;
        const double frac = phase - std::floor(phase);
        x[i] = static_cast<float>(3000.0 * (frac - 0.5) + 2000.0 * std::sin(2 * M_PI * phase));
    }
    const auto frames = run_frames(x, rate, 2);
    int rising = 0;
    for (size_t f = 2; f < frames.size(); ++f) {
        ASSERT_EQ(frames[f].type, 0) << f;
        rising += frames[f].lags[3] > frames[f].lags[0];
        for (int k = 0; k < 4; ++k) {
            const double centre = 5.0 * rate * (4.0 * (f + 1) + k) + 2.5 * rate;  // sample in the middle of subframe k
            const double period = 96.0 * (1.0 + 0.01 * centre / (5.0 * rate));
            EXPECT_NEAR(frames[f].lags[k], period, 3.5) << f << " " << k;
        }
    }
    EXPECT_GE(rising, static_cast<int>(frames.size() - 2) - 1);
}

TEST(PitchSpeech, RatesAgreeOnVoicedSpeech)
{
    // The same utterance at 8 and 16 kHz: voiced frames carry the same pitch in milliseconds, and
    // the pauses are unvoiced.
    for (int v = 0; v < static_cast<int>(std::size(silk_test::kTestVoices)); ++v) {
        const auto &s8 = silk_test::labelled_speech(v, 0);
        const auto &s16 = silk_test::labelled_speech(v, 2);
        const std::vector<float> x8(s8.samples.begin(), s8.samples.end());
        const std::vector<float> x16(s16.samples.begin(), s16.samples.end());
        const auto f8 = run_frames(x8, 8, 2);
        const auto f16 = run_frames(x16, 16, 2);
        int both = 0, agree = 0, speech = 0, voiced = 0, silence_voiced = 0;
        for (size_t f = 0; f < f8.size() && f < f16.size(); ++f) {
            const int label = s8.labels[f + 1];  // estimate f analyses the frame f + 1
            speech += label == 1;
            voiced += label == 1 && f16[f].type == 0;
            silence_voiced += label == 0 && (f16[f].type == 0 || f8[f].type == 0);
            if (f16[f].type == 0)
                expect_decodable(f16[f], 16, s16.name);
            if (f8[f].type == 0)
                expect_decodable(f8[f], 8, s8.name);
            if (f8[f].type == 0 && f16[f].type == 0) {
                ++both;
                agree += std::abs(f16[f].lags[1] / 16.0 - f8[f].lags[1] / 8.0) < 0.3;
            }
        }
        EXPECT_GT(voiced, speech / 2) << s16.name;
        EXPECT_GT(both, speech / 3) << s16.name;
        EXPECT_LE(silence_voiced, 2) << s16.name;
        EXPECT_GE(agree, both * 0.9) << s16.name << ": " << agree << " of " << both;
    }
}

TEST(PitchSpeech, RatesAgreeOnRecordedSpeech)
{
    // The recorded prompt at 8 and 16 kHz: most frames voiced at both rates carry the same pitch.
    const auto &r8 = silk_test::recorded_speech(0);
    const auto &r16 = silk_test::recorded_speech(2);
    const auto f8 = run_frames(std::vector<float>(r8.begin(), r8.end()), 8, 2);
    const auto f16 = run_frames(std::vector<float>(r16.begin(), r16.end()), 16, 2);
    int both = 0, agree = 0;
    for (size_t f = 0; f < f8.size() && f < f16.size(); ++f) {
        if (f8[f].type == 0 && f16[f].type == 0) {
            ++both;
            agree += std::abs(f16[f].lags[1] / 16.0 - f8[f].lags[1] / 8.0) < 0.3;
        }
    }
    EXPECT_GT(both, static_cast<int>(f8.size()) / 3);
    EXPECT_GE(agree, both * 0.9) << agree << " of " << both;
}

}  // namespace
