// Noise-shaping analysis and prefilter: the warped filter against the plain one, the shaping
// loop's harmonic delay, the coefficient limit, the SNR control, sparseness, the shaping filters of
// a known spectrum, gains that follow the level, de-essing, smoothing and the prefilter's lag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis_setup.h"
#include "silk/encoder_frame.h"
#include "silk/lpc_analysis.h"
#include "silk/lpc_filters.h"
#include "silk/noise_shaping_analysis.h"

namespace {

using silk_test::gaussian;

// x[n] = e[n] + a1 x[n-1] + a2 x[n-2].
std::vector<float> ar2(int n, float a1, float a2, float sigma, unsigned seed)
{
    std::vector<float> x = gaussian(n, sigma, seed);
    for (int i = 2; i < n; ++i)
        x[i] += a1 * x[i - 1] + a2 * x[i - 2];
    return x;
}

TEST(Prefilter, WarpedFilterWithoutWarpingIsThePlainResidual)
{
    const std::vector<float> x = gaussian(320, 1000.0f, 1);
    const float c[16] = {0.9f,  -0.4f, 0.2f,  0.1f,   -0.05f, 0.03f, 0.02f, -0.01f,
                         0.01f, 0.0f,  0.01f, -0.02f, 0.0f,   0.01f, 0.0f,  0.005f};
    for (int order : {8, 12, 16}) {
        float state[17] = {};
        std::vector<float> warped(320), plain(320);
        warped_lpc_analysis_filter(state, warped.data(), c, x.data(), 0.0f, 320, order);
        lpc_analysis_filter_float(plain.data(), c, x.data(), 320, order);
        for (int n = order; n < 320; ++n)
            EXPECT_NEAR(warped[n], plain[n], 1e-2f) << order << " " << n;
    }
    // Without warping the filter takes a plain form: bit for bit the warped recursion with lambda 0.
    {
        float state[17] = {}, ref_state[17] = {};
        std::vector<float> out(320);
        warped_lpc_analysis_filter(state, out.data(), c, x.data(), 0.0f, 320, 16);
        const float lambda = 0.0f;
        for (int n = 0; n < 320; ++n) {
            float *S = ref_state;
            float t2 = S[0] + lambda * S[1];
            S[0] = x[n];
            float t1 = S[1] + lambda * (S[2] - t2);
            S[1] = t2;
            float acc = c[0] * t2;
            for (int i = 2; i < 16; i += 2) {
                t2 = S[i] + lambda * (S[i + 1] - t1);
                S[i] = t1;
                acc += c[i - 1] * t1;
                t1 = S[i + 1] + lambda * (S[i + 2] - t2);
                S[i + 1] = t2;
                acc += c[i] * t2;
            }
            S[16] = t1;
            acc += c[15] * t1;
            ASSERT_EQ(out[n], x[n] - acc) << n;
        }
        EXPECT_EQ(std::memcmp(state, ref_state, sizeof state), 0);
    }
    // The state carries: two halves give the same output as one run, with warping too.
    for (float lambda : {0.0f, 0.24f, 0.36f}) {
        float s1[17] = {}, s2[17] = {};
        std::vector<float> whole(320), parts(320);
        warped_lpc_analysis_filter(s1, whole.data(), c, x.data(), lambda, 320, 16);
        warped_lpc_analysis_filter(s2, parts.data(), c, x.data(), lambda, 100, 16);
        warped_lpc_analysis_filter(s2, parts.data() + 100, c, x.data() + 100, lambda, 220, 16);
        EXPECT_EQ(std::memcmp(whole.data(), parts.data(), 320 * sizeof(float)), 0) << lambda;
    }
}

TEST(Prefilter, ShapingLoop)
{
    PrefilterState st{};
    // No shaping: the output is the input.
    const std::vector<float> x = gaussian(200, 100.0f, 2);
    std::vector<float> y(200);
    const float none[3] = {0, 0, 0};
    prefilter_shaping_loop(&st, none, 0, x.data(), y.data(), 0.0f, 0.0f, 0.0f, 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(y[i], x[i]);

    // The harmonic term subtracts the taps' weighted signal around lag samples back, across the
    // circular buffer's wrap.
    for (int lag : {20, 100, 441}) {
        PrefilterState s{};
        s.ltp_shaping_index = 3;  // the write position wraps during the run
        std::vector<float> impulse(600, 0.0f), out(600);
        impulse[10] = 1.0f;
        const float taps[3] = {0.25f, 0.5f, 0.125f};
        prefilter_shaping_loop(&s, taps, lag, impulse.data(), out.data(), 0.0f, 0.0f, 0.0f, 600);
        for (int n = 0; n < 600; ++n) {
            float expected = impulse[n];
            if (n == 10 + lag - 1)
                expected -= 0.25f;
            if (n == 10 + lag)
                expected -= 0.5f;
            if (n == 10 + lag + 1)
                expected -= 0.125f;
            EXPECT_EQ(out[n], expected) << lag << " " << n;
        }
    }

    // Tilt alone is a one-pole filter: y[n] = x[n] - tilt y[n-1] (impulse response (-tilt)^n).
    PrefilterState t{};
    std::vector<float> impulse(8, 0.0f), out(8);
    impulse[0] = 1.0f;
    prefilter_shaping_loop(&t, none, 0, impulse.data(), out.data(), -0.5f, 0.0f, 0.0f, 8);
    for (int n = 0; n < 8; ++n)
        EXPECT_FLOAT_EQ(out[n], std::pow(0.5f, static_cast<float>(n)));
}

TEST(NoiseShaping, CoefficientLimit)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float lambda : {0.0f, 0.1f, 0.4f}) {
        for (int trial = 0; trial < 50; ++trial) {
            float q[16], a[16];
            for (int i = 0; i < 16; ++i) {
                q[i] = u(rng) * (trial % 2 ? 6.0f : 0.5f);  // half of them far above the limit
                a[i] = q[i] * 0.9f;
            }
            float q0[16];
            std::memcpy(q0, q, sizeof q);
            limit_warped_coefs(q, a, lambda, 16);
            float largest = 0;
            for (int i = 0; i < 16; ++i)
                largest = std::fmax(largest, std::fmax(std::fabs(q[i]), std::fabs(a[i])));
            EXPECT_LE(largest, 3.999f) << lambda << " " << trial;
            if (lambda == 0.0f && trial % 2 == 0) {
                // Small filters pass unchanged when there is no warping (the monic form is the filter).
                for (int i = 0; i < 16; ++i)
                    EXPECT_EQ(q[i], q0[i]);
            }
        }
    }
    EXPECT_FLOAT_EQ(warped_gain(std::vector<float>(16, 0.3f).data(), 0.0f, 16), 1.0f);
}

// State and frame record for one analysis run at rate_khz and complexity.
struct ShapingRun {
    EncoderState st;
    EncoderFrameParams p{};
    std::vector<float> x;
    ShapingRun(int rate, int complexity, std::vector<float> signal) : x(std::move(signal))
    {
        silk_test::configure_analysis(&st, rate, complexity);
        st.speech_activity = 0.6f;
        st.snr_target_db = 25.0f;
        p.signal_type = 1;
        for (float &q : p.input_quality_bands)
            q = 0.7f;
        for (int32_t &l : p.pitch_lags)
            l = 0;
    }
    // Analyses the frame that starts at sample offset (needs the shaping look-ahead on both sides).
    void analyze(int offset = -1, const float *residual = nullptr)
    {
        if (offset < 0)
            offset = st.frame_length;
        const float *r = residual ? residual : x.data() + offset;
        analyze_noise_shaping(&st, &p, r, x.data() + offset);
    }
};

TEST(NoiseShaping, SnrControl)
{
    const struct {
        float buffered_ms;
        float activity;
        float compensation;
        float snr;
    } cases[] = {{0, 0.6f, 0, 25}, {100, 0.6f, 0, 20}, {0, 0.5f, 4.5f, 25}, {0, 0.51f, 4.5f, 20.5f}, {40, 0.9f, 3, 20}};
    for (const auto &c : cases) {
        ShapingRun s(16, 1, gaussian(960, 100.0f, 5));
        s.st.buffered_ms = c.buffered_ms;
        s.st.speech_activity = c.activity;
        s.st.fec_snr_compensation = c.compensation;
        s.analyze();
        EXPECT_FLOAT_EQ(s.p.current_snr_db, c.snr);
        EXPECT_FLOAT_EQ(s.p.coding_quality, 1.0f / (1.0f + std::exp(-0.25f * (c.snr - 18.0f))));
        EXPECT_FLOAT_EQ(s.p.input_quality, 0.7f);
    }
}

TEST(NoiseShaping, SparsenessAndOffsetType)
{
    // Steady noise: little energy change between 2 ms blocks, offset type 1.
    ShapingRun steady(16, 1, gaussian(960, 300.0f, 6));
    steady.analyze();
    EXPECT_LT(steady.p.sparseness, 0.5f);
    EXPECT_EQ(steady.p.quant_offset_type, 1);
    // A residual of isolated clicks: large jumps, sparse, offset type 0.
    std::vector<float> clicks(320, 0.0f);
    for (int i = 0; i < 320; i += 64)
        clicks[i] = 20000.0f;
    ShapingRun sparse(16, 1, gaussian(960, 300.0f, 6));
    sparse.analyze(320, clicks.data());
    EXPECT_GT(sparse.p.sparseness, 0.75f);
    EXPECT_EQ(sparse.p.quant_offset_type, 0);
    // Voiced frames: offset type 0 and no sparseness, whatever the residual.
    ShapingRun voiced(16, 1, gaussian(960, 300.0f, 6));
    voiced.p.signal_type = 0;
    for (int32_t &l : voiced.p.pitch_lags)
        l = 100;
    voiced.st.ltp_correlation = 0.8f;
    voiced.analyze();
    EXPECT_EQ(voiced.p.sparseness, 0.0f);
    EXPECT_EQ(voiced.p.quant_offset_type, 0);
}

TEST(NoiseShaping, ShapingFiltersFollowTheSpectrum)
{
    // Complexity 0 (no warping): the quantiser's filter is the signal's predictor widened by E2, the
    // prefilter's by E2 E1; every filter is stable and within the limit.
    const float a1 = 1.2f, a2 = -0.72f;
    ShapingRun s(16, 0, ar2(960, a1, a2, 300.0f, 7));
    s.analyze();
    const float cq = s.p.coding_quality;
    const float base = 0.95f, delta = 0.01f * (1.0f - 0.75f * cq);  // pitch_prediction_gain 0
    const float e2 = base + delta, e1 = (base - delta) / e2;
    // Each subframe sees only a short window: compare the mean over the four with the process.
    float m0 = 0, m1 = 0, p0 = 0;
    for (int k = 0; k < 4; ++k) {
        m0 += s.p.quantizer_shaping_coefs[k][0] / 4;
        m1 += s.p.quantizer_shaping_coefs[k][1] / 4;
        p0 += s.p.prefilter_shaping_coefs[k][0] / 4;
        for (int i = 2; i < 8; ++i)
            EXPECT_LT(std::fabs(s.p.quantizer_shaping_coefs[k][i]), 0.25f) << k << " " << i;
        float g;
        EXPECT_EQ(inverse_prediction_gain_float(&g, s.p.quantizer_shaping_coefs[k], 8), 0);
        EXPECT_GT(s.p.prefilter_gains[k], 0.0f);
    }
    EXPECT_NEAR(m0, a1 * e2, 0.1f);
    EXPECT_NEAR(m1, a2 * e2 * e2, 0.1f);
    EXPECT_NEAR(p0, a1 * e2 * e1, 0.1f);
    // Warped (complexity 2) on full-scale input of several spectra: every coefficient within 3.999.
    for (unsigned seed = 0; seed < 6; ++seed) {
        ShapingRun w(24, 2, ar2(1440, 1.9f - 0.1f * seed, -0.95f, 30000.0f, seed));
        for (float &v : w.x)
            v = std::fmax(-32768.0f, std::fmin(32767.0f, v));
        w.analyze();
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i) {
                EXPECT_LE(std::fabs(w.p.quantizer_shaping_coefs[k][i]), 3.999f);
                EXPECT_LE(std::fabs(w.p.prefilter_shaping_coefs[k][i]), 3.999f);
            }
    }
}

TEST(NoiseShaping, GainsFollowTheLevel)
{
    // The subframe gains scale with the input (apart from the small noise floor), and avg_gain moves
    // towards them in proportion to the activity.
    for (int complexity : {0, 2}) {
        ShapingRun quiet(16, complexity, ar2(960, 1.0f, -0.5f, 200.0f, 8));
        ShapingRun loud(16, complexity, quiet.x);
        for (float &v : loud.x)
            v *= 8.0f;
        quiet.analyze();
        loud.analyze();
        for (int k = 0; k < 4; ++k) {
            const float floor = std::exp2(0.64f);
            EXPECT_NEAR((loud.p.gains[k] - floor) / (quiet.p.gains[k] - floor), 8.0f, 0.05f) << complexity;
        }
        EXPECT_GT(loud.st.avg_gain, 0.0f);
        EXPECT_LT(loud.st.avg_gain, loud.p.gains[0] * 0.6f * 0.001f * 4.1f);
        ShapingRun idle(16, complexity, quiet.x);
        idle.st.speech_activity = 0.0f;
        idle.analyze();
        EXPECT_EQ(idle.st.avg_gain, 0.0f);
    }
}

TEST(NoiseShaping, DeEssing)
{
    // Unvoiced frames with a falling spectrum get smaller prefilter gains at 16 and 24 kHz only; a
    // tilt of exactly 0 leaves the factor 1.05 + 0.1 coding quality.
    for (int rate : {8, 12, 16, 24}) {
        float gain[3], sparseness = 0;
        const float tilts[3] = {0.0f, 0.3f, -0.8f};
        for (int t = 0; t < 3; ++t) {
            ShapingRun s(rate, 1, gaussian(60 * rate, 300.0f, 9));
            s.p.input_tilt = tilts[t];
            s.analyze();
            gain[t] = s.p.prefilter_gains[0];
            sparseness = s.p.sparseness;
        }
        EXPECT_EQ(gain[0], gain[1]) << rate;
        if (rate >= 16) {
            const float strength = 0.8f * 0.6f * (1.0f - sparseness);
            const float expected = std::exp2((rate == 24 ? -0.32f : -0.16f) * strength);
            EXPECT_NEAR(gain[2] / gain[0], expected, 1e-5f) << rate;
        } else {
            EXPECT_EQ(gain[2], gain[0]) << rate;
        }
    }
}

TEST(NoiseShaping, SmoothingAndPrefilterLag)
{
    // A voiced frame sets harmonic shaping and lf shaping from the lags; the following unvoiced frame
    // decays the harmonic gain and still applies the harmonic term with the last lag; a second
    // unvoiced frame applies none (its lag is 0).
    ShapingRun s(16, 2, ar2(16 * 20 * 6, 1.0f, -0.5f, 300.0f, 10));
    s.p.signal_type = 0;
    for (int32_t &l : s.p.pitch_lags)
        l = 120;
    s.st.ltp_correlation = 0.9f;
    s.analyze();
    const int frame = 320;
    std::vector<float> out(frame);
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(s.p.harmonic_shaping_gain[k], 0.0f);
        EXPECT_FLOAT_EQ(s.p.lf_ma_shaping[k], 0.2f / 16 + 3.0f / 120 - 1.0f);
    }
    EXPECT_LT(s.p.tilt[3], s.p.tilt[0]);  // moving from 0 towards -0.3 - 0.245 activity
    apply_prefilter(&s.st, &s.p, out.data(), s.x.data() + frame);
    EXPECT_EQ(s.st.prefilter.prev_lag, 120);

    // Unvoiced after voiced: two runs that differ only in the previous lag differ in the output.
    EncoderState with_lag = s.st;
    s.p.signal_type = 1;
    for (int32_t &l : s.p.pitch_lags)
        l = 0;
    const float g_before = s.st.shaping_smoother.harmonic_shaping_gain_smooth;
    s.analyze(2 * frame);
    EXPECT_NEAR(s.p.harmonic_shaping_gain[0], 0.6f * g_before, 1e-6f);
    EXPECT_NEAR(s.p.harmonic_shaping_gain[3], std::pow(0.6f, 4.0f) * g_before, 1e-6f);
    with_lag = s.st;
    EncoderState without_lag = s.st;
    without_lag.prefilter.prev_lag = 0;
    std::vector<float> a(frame), b(frame);
    apply_prefilter(&with_lag, &s.p, a.data(), s.x.data() + 2 * frame);
    apply_prefilter(&without_lag, &s.p, b.data(), s.x.data() + 2 * frame);
    EXPECT_NE(std::memcmp(a.data(), b.data(), frame * sizeof(float)), 0);
    EXPECT_EQ(with_lag.prefilter.prev_lag, 0);
}

TEST(NoiseShaping, PrefilterWhitens)
{
    // The weighted signal of a strongly coloured input is much flatter: its prediction gain drops.
    for (int complexity : {0, 2}) {
        ShapingRun s(16, complexity, ar2(16 * 20 * 10, 1.6f, -0.8f, 300.0f, 11));
        const int frame = 320;
        std::vector<float> weighted;
        for (int f = 1; f < 8; ++f) {
            s.analyze(f * frame);
            std::vector<float> out(frame);
            apply_prefilter(&s.st, &s.p, out.data(), s.x.data() + f * frame);
            weighted.insert(weighted.end(), out.begin(), out.end());
        }
        auto prediction_gain = [](const float *x, int n) {
            float r[9], a[8];
            autocorrelation_float(r, x, n, 9);
            return r[0] / levinson_durbin_float(a, r, 8);
        };
        const float in_gain = prediction_gain(s.x.data() + frame, 7 * frame);
        const float out_gain = prediction_gain(weighted.data() + frame, 6 * frame);
        EXPECT_GT(in_gain, 10.0f) << complexity;
        EXPECT_LT(out_gain * 4.0f, in_gain) << complexity;
    }
}

}  // namespace
