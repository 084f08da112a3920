// Float analysis primitives: predictor recursions on known processes, stability measure, windows,
// analysis filters, the Q28 second-order section and the partial sorts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "silk/lpc_analysis.h"
#include "silk/lpc_filters.h"
#include "silk/sort_with_index.h"

namespace {

// A second-order autoregressive signal x[n] = 1.3 x[n-1] - 0.6 x[n-2] + noise.
std::vector<float> ar2_signal(int length, unsigned seed)
{
    // The fixed seed makes every call with the same seed return the same samples, so each
    // tolerance in these tests is checked against one known input rather than a fresh random one.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> x(length);
    // x1 and x2 hold the two previous outputs; starting them at zero makes the first sample pure
    // noise. The poles of 1 - 1.3 z^-1 + 0.6 z^-2 have magnitude sqrt(0.6), about 0.77, so the
    // process stays bounded.
    float x1 = 0, x2 = 0;
    for (int n = 0; n < length; ++n) {
        const float v = 1.3f * x1 - 0.6f * x2 + noise(rng);
        x[n] = v;
        x2 = x1;
        x1 = v;
    }
    return x;
}

TEST(LpcAnalysis, AllZeroSignalGivesZeroPredictors)
{
    // Seventeen zero lags, 0 through 16, feed an order-16 analysis of a silent input.
    const float r[17] = {};
    float rc[16], a[16];
    // Prefilling with 9 means that a zero read back afterwards proves the call wrote that entry.
    for (float &v : rc)
        v = 9.0f;
    schur_float(rc, r, 16);
    for (float v : rc)
        EXPECT_EQ(v, 0.0f);
    for (float &v : a)
        v = 9.0f;
    const float e = levinson_durbin_float(a, r, 16);
    // A silent input must return exactly 1e-9f as its residual energy, not 0.
    EXPECT_FLOAT_EQ(e, 1e-9f);
    for (float v : a)
        EXPECT_EQ(v, 0.0f);
    std::vector<float> zeros(4 * 80, 0.0f);
    for (float &v : a)
        v = 9.0f;
    // Four subframes of 80 samples read all 320 zeros in the buffer.
    burg_modified_float(a, zeros.data(), 80, 4, 16);
    for (float v : a)
        EXPECT_EQ(v, 0.0f);
}

TEST(LpcAnalysis, RecursionsRecoverAnAutoregressiveProcess)
{
    // 20000 samples make the lag estimates close enough for a tolerance of 0.03 on each
    // coefficient.
    const std::vector<float> x = ar2_signal(20000, 1);
    float r[3];
    autocorrelation_float(r, x.data(), static_cast<int32_t>(x.size()), 3);
    float a[2];
    // The returned residual energy must be positive and below r[0], because prediction can only
    // remove part of the signal power.
    const float e = levinson_durbin_float(a, r, 2);
    EXPECT_NEAR(a[0], 1.3f, 0.03f);
    EXPECT_NEAR(a[1], -0.6f, 0.03f);
    EXPECT_GT(e, 0.0f);
    EXPECT_LT(e, r[0]);

    float rc[2], a2[2] = {};
    // Schur gives reflection coefficients. Stepping them up to a predictor must reproduce the
    // Levinson result, and both recursions must agree on the residual energy to a relative 1e-4.
    const float e2 = schur_float(rc, r, 2);
    reflection_to_prediction_float(a2, rc, 2);
    EXPECT_NEAR(a2[0], a[0], 1e-4f);
    EXPECT_NEAR(a2[1], a[1], 1e-4f);
    EXPECT_NEAR(e2, e, e * 1e-4f);

    float inv_gain = 0.0f;
    // A return of 0 marks a stable predictor. The inverse gain it reports equals the normalised
    // residual e / r[0].
    EXPECT_EQ(inverse_prediction_gain_float(&inv_gain, a, 2), 0);
    EXPECT_NEAR(inv_gain, e / r[0], 1e-3f);

    // Burg over 4 subframes of 2000 samples, each with its own 2 samples of history.
    float ab[2];
    // With 4 subframes of 2000 samples, the call covers 8000 of the 20000 samples.
    const float eb = burg_modified_float(ab, x.data(), 2000, 4, 2);
    EXPECT_NEAR(ab[0], 1.3f, 0.05f);
    EXPECT_NEAR(ab[1], -0.6f, 0.05f);
    EXPECT_GT(eb, 0.0f);
}

TEST(LpcAnalysis, WarpedCorrelationWithoutWarpingIsTheOrdinaryOne)
{
    const std::vector<float> x = ar2_signal(500, 2);
    float plain[17], warped[17];
    autocorrelation_float(plain, x.data(), 500, 17);
    // A warping factor of 0 must give the plain lags. Order 16 yields 17 values, compared with a
    // tolerance scaled by r[0].
    warped_autocorrelation_float(warped, x.data(), 0.0f, 500, 16);
    for (int i = 0; i <= 16; ++i)
        EXPECT_NEAR(warped[i], plain[i], std::fabs(plain[0]) * 1e-5f) << i;
}

TEST(LpcAnalysis, AutocorrelationStopsAtTheInputLength)
{
    const float x[3] = {1.0f, 2.0f, 3.0f};
    float out[6] = {-1, -1, -1, -1, -1, -1};
    // Worked values: lag 0 = 1+4+9 = 14, lag 1 = 1*2 + 2*3 = 8, lag 2 = 1*3 = 3. Lags 3 to 5 would
    // need samples past the input, so out[3] must keep its -1.
    autocorrelation_float(out, x, 3, 6);
    EXPECT_EQ(out[0], 14.0f);
    EXPECT_EQ(out[1], 8.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], -1.0f);
}

TEST(LpcAnalysis, InversePredictionGainThreshold)
{
    float g = -1.0f;
    // A last coefficient of 1.0 is rejected (return 1), and on that path the gain must be written
    // as exactly 1.0.
    const float last_one[3] = {0.1f, 0.2f, 1.0f};
    EXPECT_EQ(inverse_prediction_gain_float(&g, last_one, 3), 1);
    EXPECT_EQ(g, 1.0f);
    // A single coefficient k has inverse gain 1 - k^2, about 0.0002 for 0.9999. Since 0.9999
    // passes and 0.99995 fails, the cut-off lies between them.
    const float edge_pos[1] = {0.9999f};
    EXPECT_EQ(inverse_prediction_gain_float(&g, edge_pos, 1), 0);
    const float edge_neg[1] = {-0.9999f};
    EXPECT_EQ(inverse_prediction_gain_float(&g, edge_neg, 1), 0);
    EXPECT_NEAR(g, 1.0f - 0.9999f * 0.9999f, 1e-6f);
    const float above[1] = {0.99995f};
    EXPECT_EQ(inverse_prediction_gain_float(&g, above, 1), 1);
}

TEST(LpcAnalysis, ChirpRaisesPowers)
{
    float a[3] = {1.0f, 1.0f, -2.0f};
    // Coefficient i is scaled by 0.5^(i+1): 1*0.5, 1*0.25 and -2*0.125 = -0.25.
    chirp_coefficients_float(a, 3, 0.5f);
    EXPECT_FLOAT_EQ(a[0], 0.5f);
    EXPECT_FLOAT_EQ(a[1], 0.25f);
    EXPECT_FLOAT_EQ(a[2], -0.25f);
}

TEST(LpcFilters, SineWindowsRiseAndFall)
{
    const int L = 64;
    std::vector<float> ones(L, 1.0f), rise(L), fall(L);
    // Type 1 must rise and type 2 must fall. With L = 64, the step f is pi/65, about 0.048.
    apply_sine_window(rise.data(), ones.data(), 1, L);
    apply_sine_window(fall.data(), ones.data(), 2, L);
    const double f = 3.14159265358979 / (L + 1);
    for (int m = 0; m < L / 2; ++m) {
        // Odd outputs sample a quarter sine (rising) or cosine (falling) at steps of f.
        EXPECT_NEAR(rise[2 * m + 1], std::sin((m + 1) * f), 2e-3) << m;
        EXPECT_NEAR(fall[2 * m + 1], std::cos((m + 1) * f), 2e-3) << m;
    }
    // Even outputs are not matched to a formula. Only their end values and the monotonic order
    // below constrain them.
    EXPECT_LT(rise[0], 0.05f);
    EXPECT_GT(fall[0], 0.95f);
    for (int k = 1; k < L; ++k) {
        EXPECT_GE(rise[k], rise[k - 1]);
        EXPECT_LE(fall[k], fall[k - 1]);
    }
}

TEST(LpcFilters, AnalysisFilterOrdersAndLeadingZeros)
{
    std::vector<float> x = ar2_signal(200, 3);
    // Each order in this list is checked against a direct double-precision prediction. The
    // coefficients alternate in sign (0.1, -0.2, 0.3, ...) so that the two signs cannot cancel
    // unseen.
    for (int order : {6, 8, 10, 12, 16}) {
        std::vector<float> a(order), out(200, 7.0f);
        for (int j = 0; j < order; ++j)
            a[j] = 0.1f * static_cast<float>(j + 1) * (j % 2 ? -1.0f : 1.0f);
        lpc_analysis_filter_float(out.data(), a.data(), x.data(), 200, order);
        // The first order outputs lack a full history and must be zero, which overwrites the
        // prefilled 7.
        for (int n = 0; n < order; ++n)
            EXPECT_EQ(out[n], 0.0f);
        for (int n = order; n < 200; ++n) {
            double pred = 0;
            for (int j = 0; j < order; ++j)
                pred += static_cast<double>(a[j]) * x[n - 1 - j];
            ASSERT_NEAR(out[n], x[n] - pred, 0.05 + std::fabs(x[n]) * 1e-5) << order << " " << n;
        }
    }
    // Any other order only clears the first order outputs.
    std::vector<float> out(20, 7.0f);
    // Order 7 is not in the list above. The call must clear only outputs 0 to 6, and out[7] keeps
    // its 7.
    const float a[7] = {};
    lpc_analysis_filter_float(out.data(), a, x.data(), 20, 7);
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(out[n], 0.0f);
    EXPECT_EQ(out[7], 7.0f);
}

TEST(LpcFilters, BiquadQ28PassesAndSaturatesInPlace)
{
    // Unity pass-through: B = {1, 0, 0}, A = {0, 0}.
    const int32_t unit_b[3] = {1 << 28, 0, 0};
    const int32_t zero_a[2] = {0, 0};
    std::vector<int16_t> x = {0, 1, -1, 1000, -32768, 32767, 12345};
    std::vector<int16_t> y(x.size());
    int32_t s[2] = {0, 0};
    // In Q28, 1 << 28 is 1.0. The extremes -32768 and 32767 must come back unchanged, so
    // pass-through loses nothing to rounding.
    biquad_q28_transposed(x.data(), unit_b, zero_a, s, y.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(y, x);

    // Gain of about 3.9 saturates, in place.
    const int32_t loud_b[3] = {static_cast<int32_t>(3.9 * (1 << 28)), 0, 0};
    std::vector<int16_t> z = {20000, -20000, 100};
    int32_t s2[2] = {0, 0};
    // Input and output share one buffer. 3.9*20000 = 78000 clips to 32767 and -78000 to -32768,
    // while 3.9*100 gives about 390 unclipped.
    biquad_q28_transposed(z.data(), loud_b, zero_a, s2, z.data(), 3);
    EXPECT_EQ(z[0], 32767);
    EXPECT_EQ(z[1], -32768);
    EXPECT_NEAR(z[2], 390, 1);

    // A high-pass of the kind the encoder uses removes a constant input.
    const double r = 1.0 - 0.92 * 0.05, w = 0.05;
    const int32_t hb[3] = {static_cast<int32_t>(std::lround(r * (1 << 28))),
                           static_cast<int32_t>(std::lround(-2 * r * (1 << 28))),
                           static_cast<int32_t>(std::lround(r * (1 << 28)))};
    const int32_t ha[2] = {static_cast<int32_t>(std::lround(-2 * r * (1 - 0.5 * w * w) * (1 << 28))),
                           static_cast<int32_t>(std::lround(r * r * (1 << 28)))};
    std::vector<int16_t> dc(3000, 8000);
    int32_t s3[2] = {0, 0};
    biquad_q28_transposed(dc.data(), hb, ha, s3, dc.data(), 3000);
    EXPECT_NEAR(dc[0], 8000 * r, 2);
    EXPECT_LE(std::abs(dc[2999]), 2);
}

TEST(SortWithIndex, KeepsTheBestStably)
{
    // K = 3 keeps the three smallest values: 0 from index 6, then the two 1s from indices 1 and 3,
    // in input order.
    float v[8] = {5, 1, 4, 1, 3, 9, 0, 1};
    int32_t idx[8];
    sort_increasing_with_index(v, idx, 8, 3);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(idx[0], 6);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(v[2], 1.0f);
    EXPECT_EQ(idx[2], 3);  // the later equal value (index 7) does not displace it

    // K = L is a plain stable insertion sort.
    float w[6] = {2, 2, 1, 3, 1, 2};
    int32_t wi[6];
    sort_increasing_with_index(w, wi, 6, 6);
    const int32_t expect_idx[6] = {2, 4, 0, 1, 5, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wi[i], expect_idx[i]) << i;

    // Decreasing over the 65 candidate lags.
    std::mt19937 rng(5);
    float lag[65];
    for (int i = 0; i < 65; ++i)
        lag[i] = static_cast<float>(rng() % 20);
    const std::vector<float> orig(lag, lag + 65);
    int32_t li[8];
    // Only the count 8 is passed. The final comparison with a full descending std::sort of all 65
    // values passes only if every lag is scanned.
    sort_decreasing_with_index(lag, li, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(lag[i], orig[li[i]]);
        if (i > 0) {
            EXPECT_GE(lag[i - 1], lag[i]);
            if (lag[i - 1] == lag[i]) {
                EXPECT_LT(li[i - 1], li[i]);
            }
        }
    }
    std::vector<float> sorted = orig;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lag[i], sorted[i]);
}

}  // namespace
