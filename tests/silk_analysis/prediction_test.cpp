// Prediction analysis: the LTP matrix, solver and residual energy against direct computation, the
// codebook search and its low-complexity stop, the LTP scale table, LTP estimation on periodic and
// noise residuals, and the whole stage on autoregressive and voiced signals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis_setup.h"
#include "silk/encoder_frame.h"
#include "silk/lpc_analysis.h"
#include "silk/nlsf_encode.h"
#include "silk/pitch_analysis.h"
#include "silk/prediction_analysis.h"

namespace {

using silk_test::gaussian;

TEST(Ltp, CorrelationMatrixMatchesDirectSums)
{
    for (int length : {40, 80, 120}) {
        const std::vector<float> x = gaussian(length + 4, 1000.0f, length);
        float w[25];
        ltp_correlation_matrix(x.data(), length, w);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                double s = 0;
                for (int n = 0; n < length; ++n)
                    s += double(x[4 - i + n]) * x[4 - j + n];
                EXPECT_NEAR(w[i * 5 + j], s, std::abs(s) * 1e-5 + 1.0) << i << " " << j;
            }
    }
}

TEST(Ltp, SolverAndResidualEnergy)
{
    // A well-conditioned system is solved; the residual energy equals e - 2 c'b + b'Wb.
    const std::vector<float> x = gaussian(84, 100.0f, 1);
    const std::vector<float> r = gaussian(80, 100.0f, 2);
    float w[25], c[5], b[5];
    ltp_correlation_matrix(x.data(), 80, w);
    for (int j = 0; j < 5; ++j) {
        double s = 0;
        for (int n = 0; n < 80; ++n)
            s += double(x[4 - j + n]) * r[n];
        c[j] = static_cast<float>(s);
    }
    float a[25];
    std::memcpy(a, w, sizeof a);
    solve_ldl(a, c, b);
    for (int i = 0; i < 5; ++i) {
        double s = 0;
        for (int j = 0; j < 5; ++j)
            s += double(w[i * 5 + j]) * b[j];
        EXPECT_NEAR(s, c[i], 1e-3 * (std::abs(c[i]) + w[0])) << i;
    }
    double e = 0;
    for (float v : r)
        e += double(v) * v;
    double direct = 0;  // energy of r - sum b_j x[4 - j + n]
    for (int n = 0; n < 80; ++n) {
        double p = r[n];
        for (int j = 0; j < 5; ++j)
            p -= b[j] * x[4 - j + n];
        direct += p * p;
    }
    std::memcpy(a, w, sizeof a);
    EXPECT_NEAR(ltp_residual_energy(b, a, c, static_cast<float>(e)), direct, direct * 1e-3);

    // A singular system: the diagonal is raised and the taps stay finite.
    float zero[25] = {}, zc[5] = {1, 1, 1, 1, 1};
    solve_ldl(zero, zc, b);
    for (float v : b)
        EXPECT_TRUE(std::isfinite(v));
    // An energy that cannot turn positive falls back to 1.
    float zw[25] = {};
    const float taps[5] = {0, 0, 0, 0, 0};
    const float zero_c[5] = {};
    EXPECT_EQ(ltp_residual_energy(taps, zw, zero_c, -5.0f), 1.0f);
}

TEST(Ltp, CodebookSearch)
{
    float identity[25] = {};
    for (int i = 0; i < 5; ++i)
        identity[i * 6] = 1.0f;
    // Without a rate term every exact vector is found; a large rate term picks the shortest code.
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < ltp_codebook_sizes[k]; v += 3) {
            float taps[5];
            for (int j = 0; j < 5; ++j)
                taps[j] = ltp_codebooks[k][v * 5 + j] * 6.1035e-5f;
            int32_t index = -1;
            float cost = -1;
            ltp_vq_weighted(&index, &cost, taps, identity, ltp_codebooks[k], ltp_code_lengths[k], 0.0f,
                            ltp_codebook_sizes[k]);
            EXPECT_EQ(index, v) << k;
            EXPECT_NEAR(cost, 0.0f, 1e-9f);
            ltp_vq_weighted(&index, &cost, taps, identity, ltp_codebooks[k], ltp_code_lengths[k], 1000.0f,
                            ltp_codebook_sizes[k]);
            EXPECT_EQ(index, 0) << k;
        }
    }

    // Taps of a codebook-1 vector: the full search finds codebook 1 exactly; with weights that make
    // codebook 0's total small but not zero, the low-complexity search stops at codebook 0.
    const int v = 7;
    float taps[20];
    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 5; ++j)
            taps[s * 5 + j] = ltp_codebook_1[v][j] * 6.1035e-5f;
    int32_t i0;
    float c0;
    ltp_vq_weighted(&i0, &c0, taps, identity, ltp_codebook_0[0], ltp_code_length_0, 0.0f, 10);
    ASSERT_GT(c0, 0.0f);
    const float scale = 0.3f / (4 * c0);  // codebook 0's total becomes 0.3 < 11010 / 16384
    float m[4][25];
    for (auto &row : m)
        for (int i = 0; i < 25; ++i)
            row[i] = identity[i] * scale;
    for (int low : {0, 1}) {
        float t[20];
        std::memcpy(t, taps, sizeof t);
        int32_t indices[4], periodicity = -1;
        quantize_ltp_gains(t, indices, &periodicity, m, 0.0f, low);
        EXPECT_EQ(periodicity, low ? 0 : 1);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(indices[s], low ? i0 : v);
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(t[s * 5 + j], ltp_codebooks[periodicity][indices[s] * 5 + j] * 6.1035e-5f);
        }
    }
}

TEST(Ltp, ScaleControl)
{
    // Fresh state: the high-passed gain equals the gain, so the limit is sigmoid(0.5 (gain - 6)).
    const struct {
        int packet_ms;
        int loss;
        int frames_in_payload;
        float gain;
        int index;
    } cases[] = {
        {20, 0, 0, 12.0f, 2},  // limit 0.953 > 0.95
        {20, 0, 0, 9.0f, 1},  // 0.818: between 0.8 and 0.95
        {20, 0, 0, 6.0f, 0},  // 0.5
        {100, 0, 0, 6.0f, 2},  // n = 4: thresholds 0.3 and 0.2
        {100, 0, 0, 4.0f, 1},  // 0.269
        {100, 0, 0, 2.0f, 0},  // 0.119
        {20, 10, 0, 0.5f, 2},  // n = 10: both thresholds 0
        {20, 90, 0, 0.5f, 2},   {20, 0, 1, 12.0f, 0},  // not the first frame of the packet
        {20, -7, 0, 9.0f, 1},  // stored out-of-range settings stay inside the table
        {20, 5000, 0, 0.5f, 2}, {0, 0, 0, 9.0f, 1},
    };
    for (const auto &c : cases) {
        EncoderState st{};
        st.packet_ms = c.packet_ms;
        st.loss_percent = c.loss;
        st.frames_in_payload = c.frames_in_payload;
        EncoderFrameParams p{};
        p.ltp_prediction_gain = c.gain;
        ltp_scale_control(&st, &p);
        EXPECT_EQ(p.ltp_scale_index, c.index) << c.packet_ms << " " << c.loss << " " << c.gain;
        EXPECT_EQ(p.ltp_scale, ltp_scale_q14[c.index] / 16384.0f);
        EXPECT_EQ(st.ltp_gain_prev, c.gain);
        EXPECT_EQ(st.ltp_gain_hp, c.gain);
    }
    // The high-pass keeps half of its value and adds only rises.
    EncoderState st{};
    st.packet_ms = 20;
    EncoderFrameParams p{};
    p.ltp_prediction_gain = 8.0f;
    ltp_scale_control(&st, &p);
    p.ltp_prediction_gain = 6.0f;
    ltp_scale_control(&st, &p);
    EXPECT_FLOAT_EQ(st.ltp_gain_hp, 4.0f);
    p.ltp_prediction_gain = 9.0f;
    ltp_scale_control(&st, &p);
    EXPECT_FLOAT_EQ(st.ltp_gain_hp, 5.0f);
}

TEST(Ltp, EstimationOnPeriodicAndNoiseResiduals)
{
    const int sub = 80, frame = 320;
    const int32_t lags[4] = {100, 100, 100, 100};
    const float weights[4] = {1e-4f, 1e-4f, 1e-4f, 1e-4f};
    // A random pattern repeated every 100 samples: one tap near 1, high coding gain.
    const std::vector<float> pattern = gaussian(100, 1000.0f, 4);
    const std::vector<float> noise = gaussian(2 * frame, 10.0f, 5);
    std::vector<float> periodic(2 * frame);
    for (int i = 0; i < 2 * frame; ++i)
        periodic[i] = pattern[i % 100] + noise[i];
    float taps[20], m[4][25], gain = 0;
    find_ltp_coefficients(taps, m, &gain, periodic.data(), periodic.data() + frame / 2, lags, weights, sub, frame);
    EXPECT_GT(gain, 12.0f);  // 3 log2 of the energy ratio, bounded by the 1 % regularisation
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(taps[k * 5 + 2], 1.0f, 0.05f) << k;
        float sum = 0;
        for (int j = 0; j < 5; ++j)
            sum += taps[k * 5 + j];
        EXPECT_NEAR(sum, 1.0f, 0.05f) << k;
    }
    // White noise: no gain, small taps. The coding gain output may be omitted.
    const std::vector<float> white = gaussian(2 * frame, 1000.0f, 6);
    find_ltp_coefficients(taps, m, &gain, white.data(), white.data() + frame / 2, lags, weights, sub, frame);
    EXPECT_LT(std::abs(gain), 1.5f);
    for (float t : taps)
        EXPECT_LT(std::abs(t), 0.3f);
    find_ltp_coefficients(taps, m, nullptr, white.data(), white.data() + frame / 2, lags, weights, sub, frame);
}

// Fills the analysis buffer with [previous frame | frame | 5 ms] of x around frame f.
void load_frame(EncoderState *st, const std::vector<float> &x, int f)
{
    const int n = 2 * st->frame_length + 5 * st->internal_rate_khz;
    std::memcpy(encoder_analysis_buffer(st), x.data() + f * st->frame_length, n * sizeof(float));
}

// Order-4 autoregressive signal with resonances at the two given frequencies (fractions of the rate).
std::vector<float> ar_signal(int n, double f1, double f2, double sigma, unsigned seed, std::vector<float> *innovation)
{
    const double r = 0.95;
    const double a1 = 2 * r * std::cos(2 * M_PI * f1), a2 = -r * r;
    const double b1 = 2 * r * std::cos(2 * M_PI * f2), b2 = -r * r;
    const std::vector<float> e = gaussian(n, static_cast<float>(sigma), seed);
    std::vector<float> x(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (int i = 0; i < n; ++i) {
        const double y = e[i] + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        const double z = y + b1 * z1 + b2 * z2;
        z2 = z1;
        z1 = z;
        x[i] = static_cast<float>(z);
    }
    if (innovation)
        *innovation = e;
    return x;
}

TEST(Prediction, UnvoicedFrameOnAnAutoregressiveSignal)
{
    for (int rate : {8, 16}) {
        for (int complexity : {0, 2}) {
            EncoderState st;
            silk_test::configure_analysis(&st, rate, complexity);
            st.speech_activity = 0.5f;
            const int frame = st.frame_length, sub = st.subframe_length;
            std::vector<float> e;
            const std::vector<float> x = ar_signal(frame * 8, 0.06, 0.2, 100.0, rate + complexity, &e);
            for (int f = 1; f < 6; ++f) {
                load_frame(&st, x, f);
                EncoderFrameParams p{};
                p.signal_type = 1;
                p.periodicity_index = p.ltp_scale_index = -7;
                for (int k = 0; k < 4; ++k) {
                    p.gains[k] = 2.0f;
                    p.ltp_indices[k] = -7;
                }
                p.ltp_scale = -7.0f;
                p.ltp_prediction_gain = 5.0f;
                p.ltp_coefs[1][2] = 3.0f;
                analyze_prediction(&st, &p, nullptr);
                const std::string what = std::to_string(rate) + " kHz, complexity " + std::to_string(complexity);

                // No LTP on unvoiced frames, and its indices stay as they were.
                for (int k = 0; k < 4; ++k) {
                    for (int j = 0; j < 5; ++j)
                        EXPECT_EQ(p.ltp_coefs[k][j], 0.0f);
                    EXPECT_EQ(p.ltp_indices[k], -7);
                }
                EXPECT_EQ(p.ltp_prediction_gain, 0.0f);
                EXPECT_EQ(p.periodicity_index, -7);
                EXPECT_EQ(p.ltp_scale_index, -7);

                // Stable predictors; no interpolation on the first frame or without the preset.
                float inv_gain;
                for (int h = 0; h < 2; ++h)
                    EXPECT_EQ(inverse_prediction_gain_float(&inv_gain, p.pred_coefs[h], st.lpc_order), 0) << what;
                if (f == 1 || complexity < 2) {
                    EXPECT_EQ(p.nlsf_interp_q2, 4) << what;
                    EXPECT_EQ(std::memcmp(p.pred_coefs[0], p.pred_coefs[1], sizeof p.pred_coefs[0]), 0) << what;
                }

                // The residual energy (scaled back by the gain) is close to the innovation's: the
                // quantised predictor captures the spectrum; the signal itself is far stronger.
                for (int k = 0; k < 4; ++k) {
                    double ei = 0, ex = 0;
                    for (int i = 0; i < sub; ++i) {
                        ei += double(e[(f + 1) * frame + k * sub + i]) * e[(f + 1) * frame + k * sub + i];
                        ex += double(x[(f + 1) * frame + k * sub + i]) * x[(f + 1) * frame + k * sub + i];
                    }
                    EXPECT_GT(p.residual_energies[k], 0.7 * ei) << what << " subframe " << k;
                    EXPECT_LT(p.residual_energies[k], 1.6 * ei) << what << " subframe " << k;
                    EXPECT_LT(ei * 5, ex) << what;
                }

                // The kept NLSFs are the quantised ones the indices decode to.
                float decoded[16];
                nlsf_decode_float(decoded, st.nlsf_codebooks_float[1], p.nlsf_indices, st.lpc_order);
                for (int i = 0; i < st.lpc_order; ++i)
                    EXPECT_NEAR(st.lpc_analysis.prev_nlsf_q[i], decoded[i], 1e-6f) << what;
                st.first_frame_after_reset = 0;
            }
        }
    }
}

TEST(Prediction, InterpolatesWhenTheSpectrumChangesMidFrame)
{
    // Complexity 2 at 16 kHz: frames of one spectrum, then a frame whose first half still has it and
    // whose second half has another: the first half is best served by an interpolation.
    EncoderState st;
    silk_test::configure_analysis(&st, 16, 2);
    st.speech_activity = 0.5f;
    const int frame = st.frame_length;
    const std::vector<float> a = ar_signal(frame * 6, 0.05, 0.15, 100.0, 1, nullptr);
    const std::vector<float> b = ar_signal(frame * 6, 0.25, 0.35, 100.0, 2, nullptr);
    std::vector<float> x(a.begin(), a.begin() + 4 * frame + frame / 2);
    x.insert(x.end(), b.begin() + 4 * frame + frame / 2, b.end());
    for (int f = 0; f < 4; ++f) {
        load_frame(&st, x, f);
        EncoderFrameParams p{};
        p.signal_type = 1;
        for (float &g : p.gains)
            g = 1.0f;
        analyze_prediction(&st, &p, nullptr);
        st.first_frame_after_reset = 0;
        if (f < 2) {
            continue;  // steady
        }
        if (f == 3) {
            EXPECT_LT(p.nlsf_interp_q2, 4);
            // The first half's predictor is the interpolation of the previous and the new NLSFs.
            EXPECT_NE(std::memcmp(p.pred_coefs[0], p.pred_coefs[1], sizeof p.pred_coefs[0]), 0);
        }
    }
}

TEST(Prediction, VoicedFrameUsesTheLongTermPredictor)
{
    // A harmonic signal at 16 kHz with a 5 ms period: the pitch analysis finds it, the LTP has a high
    // coding gain, the quantised taps are codebook vectors, and the short-term residual energies are
    // far below those of the same frame analysed as unvoiced.
    EncoderState st;
    silk_test::configure_analysis(&st, 16, 2);
    st.speech_activity = 0.9f;
    const int frame = st.frame_length;
    std::vector<float> x(frame * 8);
    const std::vector<float> noise = gaussian(frame * 8, 5.0f, 3);
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0;
        for (int h = 1; h <= 20; ++h)
            v += std::sin(2 * M_PI * h * i / 80.0 + h * h) / h;
        x[i] = static_cast<float>(3000 * v) + noise[i];
    }
    std::vector<float> residual(2 * frame + st.pitch_lookahead);
    for (int f = 0; f < 5; ++f) {
        load_frame(&st, x, f);
        EncoderFrameParams p{};
        estimate_pitch(&st, &p, residual.data(), encoder_analysis_buffer(&st) + frame);
        ASSERT_EQ(p.signal_type, 0) << f;
        for (float &g : p.gains)
            g = 100.0f;
        EncoderState unvoiced_state = st;
        EncoderFrameParams unvoiced = p;
        unvoiced.signal_type = 1;
        analyze_prediction(&unvoiced_state, &unvoiced, residual.data());
        analyze_prediction(&st, &p, residual.data());
        EXPECT_GT(p.ltp_prediction_gain, 10.0f) << f;
        ASSERT_GE(p.periodicity_index, 0);
        ASSERT_LE(p.periodicity_index, 2);
        EXPECT_GE(p.ltp_scale_index, 0);
        EXPECT_LE(p.ltp_scale_index, 2);
        for (int k = 0; k < 4; ++k) {
            ASSERT_GE(p.ltp_indices[k], 0);
            ASSERT_LT(p.ltp_indices[k], ltp_codebook_sizes[p.periodicity_index]);
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(p.ltp_coefs[k][j], ltp_codebooks[p.periodicity_index][p.ltp_indices[k] * 5 + j] * 6.1035e-5f);
            EXPECT_LT(p.residual_energies[k] * 5, unvoiced.residual_energies[k]) << f << " " << k;
        }
        st.prev_signal_type = 0;
        st.prev_pitch_lag = p.pitch_lags[3];
        st.first_frame_after_reset = 0;
    }
}

}  // namespace
