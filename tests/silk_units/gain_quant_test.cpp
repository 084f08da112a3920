// Gain quantisation: the log helpers, the given levels, hysteresis, and quantiser/dequantiser
// agreement over long random runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "silk/gain_quant.h"

namespace {

TEST(GainQuant, LogHelpers)
{
    EXPECT_EQ(log2lin(2176), 131072);  // 2.0 in Q16
    EXPECT_EQ(lin2log(131072), 2176);
    EXPECT_EQ(log2lin(-1), 0);
    EXPECT_EQ(log2lin(3968), 0x7FFFFFFF);
    EXPECT_EQ(log2lin(0), 1);
    EXPECT_EQ(lin2log(1), 0);
    for (int32_t x : {3, 100, 1000, 65536, 100000, 1 << 20, 123456789, INT32_MAX}) {
        const double exact = 128.0 * std::log2(static_cast<double>(x));
        EXPECT_NEAR(lin2log(x), exact, 1.0) << x;
        const int32_t back = log2lin(lin2log(x));
        EXPECT_NEAR(back, x, x * 0.01 + 1) << x;
    }
}

TEST(GainQuant, GivenLevels)
{
    const struct {
        int32_t index;
        int32_t conditional;
        int32_t last_before;
        int32_t log_q7;
    } cases[] = {
        {0, 0, 1, 2176},  // absolute 0: 2.0
        {63, 0, 1, 3881},  // absolute 63
        {4 + 4, 1, 63, 3967},  // running index 67: the cap
        {4 + 3, 1, 63, 3963},  // running index 66
    };
    for (const auto &c : cases) {
        int32_t idx[4] = {c.index, 4, 4, 4};
        int32_t gains[4];
        int32_t last = c.last_before;
        dequantize_gains(gains, idx, &last, c.conditional);
        EXPECT_EQ(gains[0], log2lin(c.log_q7)) << c.index;
        EXPECT_EQ(gains[3], gains[0]);  // steps of 0 keep the level
    }
}

TEST(GainQuant, HysteresisRoundsTowardsThePreviousLevel)
{
    // A gain whose raw index is 30, coded conditionally after running index 40.
    const int32_t g = log2lin(2176 + 820);
    ASSERT_EQ((2420 * (lin2log(g) - 2176)) >> 16, 30);
    int32_t gains[4] = {g, g, g, g};
    int32_t idx[4];
    int32_t last = 40;
    quantize_gains(idx, gains, &last, 1);
    EXPECT_EQ(idx[0], 0);  // step limited to -4
    EXPECT_EQ(idx[1], 0);  // 36 -> 32
    EXPECT_EQ(idx[2], 3);  // 32 -> 31: raw 30 rounded up to 31
    EXPECT_EQ(idx[3], 4);  // stays at 31
    EXPECT_EQ(last, 31);
    // An absolute first index may not lie more than 4 below the previous frame's last index.
    int32_t quiet[4] = {1, 1, 1, 1};
    last = 50;
    quantize_gains(idx, quiet, &last, 0);
    EXPECT_EQ(idx[0], 46);
}

TEST(GainQuant, QuantiserAgreesWithDequantiser)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> level(-1.0, 16.0);
    int32_t enc_last = 1, dec_last = 1;
    for (int frame = 0; frame < 5000; ++frame) {
        int32_t gains[4];
        for (int32_t &g : gains)
            g = static_cast<int32_t>(std::min(std::exp2(level(rng)) * 65536.0, 2147483647.0));
        const int32_t conditional = frame % 3;  // three frames per payload
        int32_t idx[4];
        quantize_gains(idx, gains, &enc_last, conditional);
        ASSERT_GE(idx[0], 0);
        ASSERT_LE(idx[0], conditional ? 44 : 63);
        for (int k = 1; k < 4; ++k) {
            ASSERT_GE(idx[k], 0);
            ASSERT_LE(idx[k], 44);
        }
        int32_t decoded[4];
        dequantize_gains(decoded, idx, &dec_last, conditional);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(decoded[k], gains[k]) << "frame " << frame << " subframe " << k;
        ASSERT_EQ(dec_last, enc_last);
    }
}

TEST(GainQuant, HostileIndicesNeverOverflow)
{
    // The decoder does not clamp its running index: a stream of maximal steps runs it far up, and
    // the arithmetic must stay defined (it wraps as 32 bits) while the gains stay at the cap or 0.
    int32_t last = INT32_MAX - 100;
    const int32_t idx[4] = {44, 44, 44, 44};
    int32_t gains[4];
    for (int i = 0; i < 10; ++i) {
        dequantize_gains(gains, idx, &last, 1);
        for (int32_t g : gains)
            EXPECT_GE(g, 0);
    }
    int32_t low = INT32_MIN + 3;
    const int32_t down[4] = {0, 0, 0, 0};
    dequantize_gains(gains, down, &low, 1);
    for (int32_t g : gains)
        EXPECT_GE(g, 0);
}

}  // namespace
