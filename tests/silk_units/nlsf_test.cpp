// NLSF stabilisation, reconstruction, conversions to and from LPC, the encoder's search, and the
// float bridges of the encoder's frame record.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "silk/encoder_frame.h"
#include "silk/fixed_filters.h"
#include "silk/lpc_analysis.h"
#include "silk/nlsf.h"
#include "silk/nlsf_encode.h"
#include "silk/tables.h"

namespace {

// A random stable predictor (float) of the given order from reflection coefficients in (-0.9, 0.9).
std::vector<float> random_predictor(std::mt19937 &rng, int order, float spread = 0.9f)
{
    // Reflection coefficients of magnitude below 1 always step up to a stable predictor, so each
    // call gives a valid target for the round-trip tests.
    std::uniform_real_distribution<float> k(-spread, spread);
    std::vector<float> rc(order), a(order, 0.0f);
    for (float &v : rc)
        v = k(rng);
    reflection_to_prediction_float(a.data(), rc.data(), order);
    return a;
}

// d holds order+1 minimum gaps: d[0] above 0, d[i] between neighbours, and d[order] below 32768. A
// negative gap fails the check, so it also requires ascending order.
bool respects_spacing(const int32_t *nlsf, const int32_t *d, int order)
{
    if (nlsf[0] < d[0])
        return false;
    for (int i = 1; i < order; ++i)
        if (nlsf[i] - nlsf[i - 1] < d[i])
            return false;
    return 32768 - nlsf[order - 1] >= d[order];
}

TEST(NlsfStabilize, SpacedVectorIsUnchanged)
{
    // This vector already meets every gap, for example 2210 >= 563 and 32768 - 29142 = 3626 >=
    // 964, so it must pass through untouched.
    const int32_t given[10] = {2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142};
    const int32_t spacing[11] = {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964};
    int32_t v[10];
    std::copy(given, given + 10, v);
    nlsf_stabilize(v, spacing, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(v[i], given[i]);
}

TEST(NlsfStabilize, EqualPairMovesApartSymmetrically)
{
    int32_t d[11];
    for (int32_t &x : d)
        x = 100;
    // Entries 4 and 5 are equal, so their gap of 0 is below 100. They are spread by 50 each way
    // around their mean, and their neighbours stay put.
    int32_t v[10] = {2000, 5000, 8000, 11000, 15001, 15001, 19000, 22000, 25000, 28000};
    nlsf_stabilize(v, d, 10);
    EXPECT_EQ(v[4], 15001 - 50);  // rounded mean 15001, half the gap below
    EXPECT_EQ(v[5], 15001 + 50);
    EXPECT_EQ(v[3], 11000);
    EXPECT_EQ(v[6], 19000);
    // Ends: below the lowest allowed first value, and too close to 32768.
    int32_t e[10] = {50, 5000, 8000, 11000, 14000, 17000, 19000, 22000, 25000, 32700};
    // The first value 50 is raised to d[0] = 100, and the last value 32700 is lowered to 32768 -
    // 100 = 32668.
    nlsf_stabilize(e, d, 10);
    EXPECT_EQ(e[0], 100);
    EXPECT_EQ(e[9], 32668);
}

TEST(NlsfStabilize, HopelessVectorsStillComeOutOrderedAndSpaced)
{
    std::mt19937 rng(8);
    for (int trial = 0; trial < 500; ++trial) {
        const int order = trial % 2 ? 16 : 10;
        const NlsfCodebook &cb = order == 16 ? nlsf_codebook_16_voiced : nlsf_codebook_10_unvoiced;
        int32_t v[16];
        for (int i = 0; i < order; ++i)
            v[i] = static_cast<int32_t>(rng() % 40000) - 4000;  // unsorted, out of range
        nlsf_stabilize(v, cb.min_spacing_q15, order);
        ASSERT_TRUE(respects_spacing(v, cb.min_spacing_q15, order)) << trial;
    }
}

TEST(NlsfToLpc, EquallySpacedGivesAFlatStablePredictor)
{
    for (int order : {10, 16}) {
        int32_t nlsf[16];
        // The step is 32768/11 = 2978 for order 10 and 32768/17 = 1927 for order 16, using integer
        // division.
        for (int k = 0; k < order; ++k)
            nlsf[k] = (k + 1) * (32768 / (order + 1));
        int16_t a[16];
        nlsf_to_lpc(a, nlsf, order);
        int32_t a16[16];
        for (int k = 0; k < order; ++k) {
            // The outputs are Q12, so 64 is 64/4096, about 1.6 %. Multiplying by 16 gives Q16
            // (4096*16 = 65536) for the stability check.
            EXPECT_LE(std::abs(a[k]), 64) << order << " " << k;  // within 1.6 % of zero
            a16[k] = a[k] * 16;
        }
        int32_t inv = 0;
        // A return of 0 means the predictor passed as stable.
        EXPECT_EQ(lpc_stability_gain(order, &inv, a16), 0);
        int16_t stable[16];
        nlsf_to_stable_lpc(stable, nlsf, order);
        for (int k = 0; k < order; ++k)
            EXPECT_EQ(stable[k], a[k]);  // passes at the first test: nothing widened
    }
}

TEST(NlsfToLpc, RoundTripThroughLpcToNlsf)
{
    std::mt19937 rng(77);
    for (int trial = 0; trial < 300; ++trial) {
        const int order = trial % 2 ? 16 : 10;
        const std::vector<float> a = random_predictor(rng, order, 0.7f);
        int32_t a_q16[16];
        for (int i = 0; i < order; ++i)
            a_q16[i] = static_cast<int32_t>(std::lround(a[i] * 65536.0f));
        int32_t nlsf[16];
        lpc_to_nlsf(nlsf, a_q16, order);
        for (int i = 0; i < order; ++i) {
            ASSERT_GE(nlsf[i], 0);
            ASSERT_LE(nlsf[i], 32767);
            if (i > 0) {
                ASSERT_GE(nlsf[i], nlsf[i - 1]) << trial;
            }
        }
        int16_t back[16];
        nlsf_to_lpc(back, nlsf, order);
        for (int i = 0; i < order; ++i)
            ASSERT_NEAR(back[i], a[i] * 4096.0f, 4096.0f * 0.015f) << trial << " " << i;
    }
}

TEST(NlsfToLpc, UnsolvablePredictorFallsBackToEqualSpacing)
{
    // A predictor with a zero far outside the unit circle (1 + 4 z^-1): the widenings never bring all
    // roots onto the circle, so after 30 attempts the equally spaced vector is returned.
    for (int order : {10, 16}) {
        int32_t a[16] = {};
        // -4 in Q16. The expected fallback below is (k+1)*2978 for order 10 and (k+1)*1927 for
        // order 16.
        a[0] = -4 * 65536;
        int32_t nlsf[16];
        lpc_to_nlsf(nlsf, a, order);
        for (int k = 0; k < order; ++k)
            EXPECT_EQ(nlsf[k], (k + 1) * (32768 / (order + 1))) << order << " " << k;
    }
    // Arbitrary 32-bit coefficients never leave the table or the Q15 range.
    std::mt19937 rng(13);
    for (int trial = 0; trial < 300; ++trial) {
        int32_t a[16];
        // Full 32-bit values include huge and negative coefficients.
        for (int32_t &v : a)
            v = static_cast<int32_t>(rng());
        int32_t nlsf[16];
        lpc_to_nlsf(nlsf, a, 16);
        for (int k = 0; k < 16; ++k) {
            ASSERT_GE(nlsf[k], 0);
            ASSERT_LE(nlsf[k], 32767);
        }
    }
}

TEST(NlsfDecode, CodebookPathsDecodeStableAndMatchTheFloatTwin)
{
    const struct {
        const NlsfCodebook *fixed;
        const NlsfCodebookFloat *flt;
        int order;
    } books[] = {
        {&nlsf_codebook_10_voiced, &nlsf_codebook_10_voiced_float, 10},
        {&nlsf_codebook_10_unvoiced, &nlsf_codebook_10_unvoiced_float, 10},
        {&nlsf_codebook_16_voiced, &nlsf_codebook_16_voiced_float, 16},
        {&nlsf_codebook_16_unvoiced, &nlsf_codebook_16_unvoiced_float, 16},
    };
    std::mt19937 rng(5);
    for (const auto &b : books) {
        for (int trial = 0; trial < 200; ++trial) {
            int32_t idx[10];
            for (int s = 0; s < b.fixed->stage_count; ++s)
                idx[s] = static_cast<int32_t>(rng() % static_cast<unsigned>(b.fixed->stages[s].vector_count));
            int32_t q15[16];
            nlsf_decode(q15, b.fixed, idx, b.order);
            ASSERT_TRUE(respects_spacing(q15, b.fixed->min_spacing_q15, b.order));
            float f[16];
            nlsf_decode_float(f, b.flt, idx, b.order);
            for (int i = 0; i < b.order; ++i)
                ASSERT_EQ(static_cast<int32_t>(std::lround(f[i] * 32768.0f)), q15[i]) << i;
        }
    }
}

TEST(NlsfEncode, SearchThenDecodeReproducesTheQuantisedVector)
{
    const struct {
        const NlsfCodebook *fixed;
        const NlsfCodebookFloat *flt;
        int order;
    } books[] = {
        {&nlsf_codebook_10_voiced, &nlsf_codebook_10_voiced_float, 10},
        {&nlsf_codebook_16_unvoiced, &nlsf_codebook_16_unvoiced_float, 16},
        {&nlsf_codebook_16_voiced, &nlsf_codebook_16_voiced_float, 16},
    };
    std::mt19937 rng(21);
    for (const auto &b : books) {
        float prev[16];
        for (int i = 0; i < b.order; ++i)
            prev[i] = static_cast<float>(i + 1) / static_cast<float>(b.order + 1);
        double err_sum[2] = {0, 0};
        double trivial_sum = 0;
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<float> a = random_predictor(rng, b.order, 0.7f);
            float target[16];
            lpc_to_nlsf_float(target, a.data(), b.order);
            float w[16];
            nlsf_weights(w, target, b.order);
            for (int i = 0; i < b.order; ++i)
                trivial_sum += std::fabs(prev[i] - target[i]) / b.order;
            for (int variant = 0; variant < 2; ++variant) {
                const int survivors = variant ? 16 : 2;
                float q[16];
                // q is passed in as the target and comes back as the quantised vector. That is why
                // q, not target, is compared with the decode below.
                std::copy(target, target + b.order, q);
                int32_t idx[10];
                nlsf_vq_encode(idx, q, b.flt, prev, w, 0.002f, 0.1f, survivors, b.order, trial % 2);
                int32_t q15[16];
                for (int s = 0; s < b.fixed->stage_count; ++s) {
                    ASSERT_GE(idx[s], 0);
                    ASSERT_LT(idx[s], b.fixed->stages[s].vector_count);
                }
                nlsf_decode(q15, b.fixed, idx, b.order);
                double err = 0;
                for (int i = 0; i < b.order; ++i) {
                    // The encoder's float result must land exactly on the decoder's Q15 grid.
                    ASSERT_EQ(static_cast<int32_t>(std::lround(q[i] * 32768.0f)), q15[i]);
                    err += std::fabs(q[i] - target[i]);
                }
                err_sum[variant] += err / b.order;
            }
        }
        // A wider search does not do worse on average.
        EXPECT_LE(err_sum[1], err_sum[0] * 1.05) << b.order;
        EXPECT_LT(err_sum[1], trivial_sum) << b.order;
    }
}

TEST(NlsfEncode, SingleSurvivorTakesTheCheapestVectorAtEveryStage)
{
    std::mt19937 rng(4);
    const NlsfCodebookFloat *cb = &nlsf_codebook_16_voiced_float;
    const int order = 16;
    float prev[16] = {};
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<float> a = random_predictor(rng, order, 0.7f);
        float target[16], w[16];
        lpc_to_nlsf_float(target, a.data(), order);
        nlsf_weights(w, target, order);
        float q[16];
        std::copy(target, target + order, q);
        int32_t idx[10];
        const float mu = 0.003f;
        // One survivor with rate weight 0.003 must reproduce the greedy reference search below.
        nlsf_vq_encode(idx, q, cb, prev, w, mu, 0.0f, 1, order, 1);
        float res[16];
        std::copy(target, target + order, res);
        float acc_rate = 0.0f;
        for (int s = 0; s < cb->stage_count; ++s) {
            const NlsfCodebookStageFloat &st = cb->stages[s];
            int best = 0;
            float best_cost = 0.0f;
            for (int v = 0; v < st.vector_count; ++v) {
                float e = 0.0f;
                for (int i = 0; i < order; ++i) {
                    const float d = res[i] - st.vectors[v * order + i];
                    e += w[i] * d * d;
                }
                // The cost is weighted squared error plus mu times the rate accumulated so far
                // plus this vector's rate. The strict < keeps the lowest index on ties.
                const float cost = e + mu * (acc_rate + st.rates[v]);
                if (v == 0 || cost < best_cost) {
                    best_cost = cost;
                    best = v;
                }
            }
            ASSERT_EQ(idx[s], best) << "trial " << trial << " stage " << s;
            for (int i = 0; i < order; ++i)
                res[i] -= st.vectors[best * order + i];
            acc_rate += st.rates[best];
        }
    }
}

TEST(NlsfWeights, EqualGapsGiveEqualWeights)
{
    float x[10], w[10];
    // All gaps, including those to 0 and 1, are 1/11, so each weight is 11 + 11 = 22.
    for (int i = 0; i < 10; ++i)
        x[i] = static_cast<float>(i + 1) / 11.0f;
    nlsf_weights(w, x, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(w[i], 22.0f, 1e-3f) << i;
    // Touching values are floored at a gap of 0.0001.
    float y[2] = {0.5f, 0.5f}, wy[2];
    nlsf_weights(wy, y, 2);
    EXPECT_NEAR(wy[0], 2.0f + 10000.0f, 1e-1f);
    EXPECT_NEAR(wy[1], 2.0f + 10000.0f, 1e-1f);
}

TEST(FloatBridges, RoundingAndInterpolation)
{
    // Halves round away from zero, and out-of-range values saturate at the int32 limits.
    EXPECT_EQ(float_to_int_round(2.5f), 3);
    EXPECT_EQ(float_to_int_round(-2.5f), -3);
    EXPECT_EQ(float_to_int_round(0.49f), 0);
    EXPECT_EQ(float_to_int_round(1e20f), INT32_MAX);
    EXPECT_EQ(float_to_int_round(-1e20f), INT32_MIN);

    const float x0[3] = {0.1f, 0.25f, 0.7000123f};
    const float x1[3] = {0.2f, 0.5f, 0.9f};
    float out[3];
    // Factor 1.0 must give x1 and factor 0.2 must give x0, each rounded to the Q15 grid. Factor
    // 0.5 gives the midpoint, (0.25 + 0.5)/2 = 0.375.
    interpolate_float(out, x0, x1, 1.0f, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], static_cast<float>(std::lround(x1[i] * 32768.0f)) / 32768.0f);
    interpolate_float(out, x0, x1, 0.2f, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], static_cast<float>(std::lround(x0[i] * 32768.0f)) / 32768.0f);
    interpolate_float(out, x0, x1, 0.5f, 3);
    EXPECT_NEAR(out[1], 0.375f, 1.0f / 32768.0f);
}

TEST(FloatBridges, LpcNlsfRoundTripAndStabilizer)
{
    std::mt19937 rng(9);
    for (int trial = 0; trial < 50; ++trial) {
        const int order = trial % 2 ? 16 : 10;
        const std::vector<float> a = random_predictor(rng, order, 0.7f);
        float nlsf[16], back[16];
        lpc_to_nlsf_float(nlsf, a.data(), order);
        // Float LPC to NLSF and back must stay within 0.03 of the original and pass the stability
        // test.
        nlsf_to_stable_lpc_float(back, nlsf, order);
        for (int i = 0; i < order; ++i)
            ASSERT_NEAR(back[i], a[i], 0.03f) << trial << " " << i;
        float inv = 0;
        EXPECT_EQ(inverse_prediction_gain_float(&inv, back, order), 0);
    }
    float v[4] = {0.3f, 0.3f, 0.6f, 0.99f};
    const float d[5] = {0.01f, 0.02f, 0.02f, 0.02f, 0.02f};
    // The pair at 0.3 has gap 0 and is pushed to exactly 0.02 apart. 0.99 sits 0.01 from 1, below
    // d[4] = 0.02, so it moves down to 0.98.
    nlsf_stabilize_float(v, d, 4);
    EXPECT_NEAR(v[1] - v[0], 0.02f, 1.0f / 32768.0f);
    EXPECT_NEAR(1.0f - v[3], 0.02f, 1.0f / 32768.0f);
}

}  // namespace

namespace {

TEST(NlsfStabilize, AnyInputIsDefined)
{
    std::mt19937 rng(17);
    for (int trial = 0; trial < 2000; ++trial) {
        const int order = trial % 2 ? 16 : 10;
        int32_t v[16];
        for (int32_t &x : v)
            x = trial % 3 ? static_cast<int32_t>(rng()) : (rng() % 2 ? INT32_MAX : INT32_MIN);
        // For order 10, respects_spacing reads only the first 11 entries of this order-16 spacing
        // table.
        nlsf_stabilize(v, nlsf_codebook_16_unvoiced.min_spacing_q15, order);
        ASSERT_TRUE(respects_spacing(v, nlsf_codebook_16_unvoiced.min_spacing_q15, order));
        int16_t a[16];
        nlsf_to_stable_lpc(a, v, order);
        // These fresh values skip stabilisation, so nlsf_to_lpc receives unordered, out-of-range
        // input.
        for (int32_t &x : v)
            x = static_cast<int32_t>(rng());
        nlsf_to_lpc(a, v, order);  // out-of-range values read inside the cosine table
    }
}

}  // namespace

namespace {

TEST(NlsfEncode, SurvivorsArePrunedToNoFewerThanHalf)
{
    // Order 2. Stage 0: vector j moves the first value by 0.01 j, so only vector 0 matches the target
    // exactly and every other candidate lies above the pruning threshold: of the 16 candidates kept,
    // 8 (half the survivor limit) remain, vectors 0..7. Stage 1 can repair an offset of 0.08 only:
    // the exact path through vector 8 is gone, and the best remaining one runs through vector 7.
    float stage0[20 * 2], rates0[20], stage1[2 * 2] = {-0.08f, 0.0f, -0.5f, -0.5f}, rates1[2] = {1, 1};
    for (int j = 0; j < 20; ++j) {
        stage0[2 * j] = 0.5f + 0.01f * static_cast<float>(j);
        stage0[2 * j + 1] = 0.5f;
        rates0[j] = 1;
    }
    // Stage 0 vector j is (0.5 + 0.01 j, 0.5). Stage 1 offers (-0.08, 0) and (-0.5, -0.5).
    const NlsfCodebookStageFloat stages[2] = {{20, stage0, rates0}, {2, stage1, rates1}};
    const float spacing[3] = {0.001f, 0.001f, 0.001f};
    const NlsfCodebookFloat cb = {2, stages, spacing, nullptr, nullptr, nullptr};
    const float w[2] = {1.0f, 1.0f};
    const float prev[2] = {0.3f, 0.6f};
    const struct {
        int32_t survivors;
        int32_t first;
        int32_t second;
    } cases[] = {
        {16, 7, 0},  // pruned to 8 survivors: vector 8 is not among them
        {1, 0, 0},  // greedy
        {2, 0, 0},  // two candidates, pruned to one: vector 0
    };
    for (const auto &c : cases) {
        float q[2] = {0.5f, 0.5f};
        int32_t idx[2] = {-1, -1};
        // Rate weights of 0 make the choice depend on weighted squared error alone. With 16
        // survivors, the path 7 then 0 ends at 0.57 - 0.08 = 0.49, an error of 0.0001. The path 0
        // then 0 ends at 0.42, an error of 0.0064.
        nlsf_vq_encode(idx, q, &cb, prev, w, 0.0f, 0.0f, c.survivors, 2, 1);
        EXPECT_EQ(idx[0], c.first) << c.survivors;
        EXPECT_EQ(idx[1], c.second) << c.survivors;
    }
}

}  // namespace
