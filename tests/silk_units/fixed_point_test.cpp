// Fixed-point notation, random generator, square root, reciprocal/division and the integer filter
// primitives of the SILK codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"

namespace {

TEST(FixedPoint, NotationMatchesExactArithmetic)
{
    // A fixed seed makes any failing triple reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> c16(-32768, 32767);
    for (int i = 0; i < 20000; ++i) {
        const int32_t a = any(rng), b = any(rng), c = c16(rng);
        // wmul: the split form given for 16-bit coefficients.
        const int32_t split =
            static_cast<int32_t>(static_cast<int64_t>(a >> 16) * c + ((static_cast<int64_t>(a & 0xFFFF) * c) >> 16));
        ASSERT_EQ(wmul(a, c), split);
        // The full 64-bit product shifted by 16, wrapped through uint32 to two's complement.
        ASSERT_EQ(wmul32(a, b), static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(a) * b) >> 16)));
        ASSERT_EQ(mul_high(a, b), static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32));
        // n cycles through 1..31, covering every shift rounding allows.
        const int n = 1 + (i % 31);
        // Round half up: shift by n - 1, add 1, shift once more, done in 64 bits so the +1 cannot
        // overflow.
        ASSERT_EQ(rshift_round(a, n), static_cast<int32_t>(((static_cast<int64_t>(a) >> (n - 1)) + 1) >> 1));
        ASSERT_EQ(add32_wrap(a, b), static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    }
    // wmul takes the coefficient as its low 16 bits.
    EXPECT_EQ(wmul(65536, 0x18000), -32768);
    // (INT32_MAX >> 0) + 1 = 2^31 in 64 bits, then >> 1 gives 2^30 with no overflow.
    EXPECT_EQ(rshift_round(INT32_MAX, 1), 1073741824);
    EXPECT_EQ(sat16(40000), 32767);
    EXPECT_EQ(sat16(-40000), -32768);
    EXPECT_EQ(sat16(-5), -5);
}

TEST(FixedPoint, RandomGeneratorAndBitCounts)
{
    // A linear congruential step, seed * 196314165 + 907633515 mod 2^32, so seed 0 yields the
    // increment itself.
    EXPECT_EQ(random_next(0), 907633515);
    EXPECT_EQ(random_next(907633515), static_cast<int32_t>(907633515u * 196314165u + 907633515u));
    // The 0x10000 and 0x12345 cases show the 16-bit count looks only at the low 16 bits. For
    // 0x2345 the top set bit is bit 13, so the count is 2.
    const struct {
        int32_t x;
        int32_t clz16;
        int32_t clz;
    } cases[] = {
        {0, 16, 32}, {1, 15, 31}, {0x8000, 0, 16}, {0x10000, 16, 15}, {0x7FFFFFFF, 0, 1}, {-1, 0, 0}, {0x12345, 2, 15},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(count_leading_zeros16(c.x), c.clz16) << c.x;
        EXPECT_EQ(clz32(c.x), c.clz) << c.x;
    }
}

TEST(FixedPoint, SquareRootApproximation)
{
    // Zero and negative inputs give 0.
    EXPECT_EQ(sqrt_approx(0), 0);
    EXPECT_EQ(sqrt_approx(-1), 0);
    EXPECT_EQ(sqrt_approx(INT32_MIN), 0);
    // Exact on even powers of two: lz even gives 46214 >> (lz / 2) scaled, lz odd 32768 >> ...
    EXPECT_EQ(sqrt_approx(1 << 30), 32768);
    for (int32_t x : {1, 2, 3, 100, 4096, 65535, 1000000, 123456789, INT32_MAX}) {
        const double exact = std::sqrt(static_cast<double>(x));
        // The tolerance is 2 % plus one, e.g. ±201 for 10000 at x = 100000000.
        EXPECT_NEAR(sqrt_approx(x), exact, exact * 0.02 + 1.0) << x;
    }
}

TEST(FixedPoint, ReciprocalAndDivisionApproximations)
{
    // Expected value 2^q / b clamped to int32. For example, {7, 16} gives 65536 / 7 ≈ 9362.3, and
    // {1, 32} clamps 2^32 to 2147483647.
    const struct {
        int32_t b;
        int q;
    } inv_cases[] = {
        {1, 32}, {3, 32}, {65536, 32}, {12345, 32}, {-12345, 32}, {1 << 30, 46}, {999999, 46}, {7, 16},
    };
    for (const auto &c : inv_cases) {
        const double exact = std::ldexp(1.0, c.q) / c.b;
        const double clamped = std::fmin(std::fmax(exact, -2147483648.0), 2147483647.0);
        EXPECT_NEAR(inverse32_varq(c.b, c.q), clamped, std::fabs(clamped) * 1e-4 + 2) << c.b << " Q" << c.q;
    }
    // 2^32 / 1 saturates instead of wrapping; a zero divisor gives the largest value.
    EXPECT_GT(inverse32_varq(1, 32), 2147400000);
    EXPECT_EQ(inverse32_varq(0, 32), INT32_MAX);

    const struct {
        int32_t a, b;
        int q;
    } div_cases[] = {
        {65536, 65536, 16}, {1000, 3, 16},    {-1000, 3, 16},    {123456789, 987654, 16},
        {32767, 65536, 16}, {1, 1000000, 30}, {INT32_MAX, 2, 0},
    };
    for (const auto &c : div_cases) {
        // Expected a * 2^q / b clamped. For example, 1000 * 65536 / 3 ≈ 21845333.3, and
        // {INT32_MAX, 2, 0} ≈ 1073741823.5.
        const double exact = std::ldexp(static_cast<double>(c.a), c.q) / c.b;
        const double clamped = std::fmin(std::fmax(exact, -2147483648.0), 2147483647.0);
        EXPECT_NEAR(div32_varq(c.a, c.b, c.q), clamped, std::fabs(clamped) * 1e-4 + 2)
            << c.a << "/" << c.b << " Q" << c.q;
    }
    EXPECT_EQ(div32_varq(0, 5, 16), 0);
}

TEST(FixedPoint, ChirpRaisesTheFactorPerCoefficient)
{
    // The factor is Q16, and coefficient k is scaled by factor^(k + 1).
    int16_t a[4] = {4096, 4096, 4096, -4096};
    chirp_coefficients(a, 4, 32768);  // 0.5: halves, quarters, eighths, sixteenths
    EXPECT_EQ(a[0], 2048);
    EXPECT_EQ(a[1], 1024);
    EXPECT_EQ(a[2], 512);
    EXPECT_EQ(a[3], -256);
    int16_t b[3] = {1000, -2000, 3000};
    chirp_coefficients(b, 3, 65536);  // 1.0 changes nothing
    EXPECT_EQ(b[0], 1000);
    EXPECT_EQ(b[1], -2000);
    EXPECT_EQ(b[2], 3000);
}

TEST(FixedPoint, ResidualFilterSubtractsThePrediction)
{
    // out[n] = x[n] - sum_j B[j] x[n-1-j] / 4096 (rounded), carried across calls by the state.
    const int16_t b[2] = {2048, -1024};  // 0.5, -0.25
    // Includes both int16 extremes to reach saturation. The two 4-sample calls must give the same
    // result as one 8-sample pass, which checks that state carries the history across calls.
    std::vector<int16_t> x = {1000, 2000, -3000, 4000, 32767, -32768, 0, 17};
    std::vector<int16_t> out(x.size());
    int32_t state[2] = {0, 0};
    lpc_residual_filter(x.data(), b, state, out.data(), 4, 2);
    lpc_residual_filter(x.data() + 4, b, state, out.data() + 4, 4, 2);
    for (size_t n = 0; n < x.size(); ++n) {
        const int64_t x1 = n >= 1 ? x[n - 1] : 0, x2 = n >= 2 ? x[n - 2] : 0;
        const int64_t pred = x1 * b[0] + x2 * b[1];
        // B is Q12, so the difference is rounded down by 12 bits. For n = 1: 2000 * 4096 - 1000 *
        // 2048 = 6144000, then >> 11 = 3000, +1 >> 1 = 1500, which is 2000 - 0.5 * 1000.
        const int64_t o = (((static_cast<int64_t>(x[n]) * 4096 - pred) >> 11) + 1) >> 1;
        EXPECT_EQ(out[n], std::clamp<int64_t>(o, -32768, 32767)) << n;
    }
}

TEST(FixedPoint, StabilityTest)
{
    // Preset to -1 so a value that was never written cannot pass.
    int32_t gain = -1;
    // One reflection of 0.5: inverse gain 1 - 0.25 in Q30.
    const int32_t one[1] = {32768};
    // Coefficients are Q16, with 0 returned for stable and 1 for unstable; gain is the inverse
    // prediction gain in Q30.
    EXPECT_EQ(lpc_stability_gain(1, &gain, one), 0);
    EXPECT_NEAR(gain, 0.75 * (1 << 30), 1 << 12);
    // Two coefficients of a stable resonance: 1.6 x[n-1] - 0.81 x[n-2] (poles at radius 0.9).
    const int32_t res[2] = {static_cast<int32_t>(1.6 * 65536), static_cast<int32_t>(-0.81 * 65536)};
    EXPECT_EQ(lpc_stability_gain(2, &gain, res), 0);
    // Reflections: k2 = -0.81 ... inverse gain (1 - k1^2)(1 - k2^2) with k1 = 1.6 / 1.81.
    const double k2 = -0.81, k1 = 1.6 / 1.81;
    EXPECT_NEAR(gain / 1073741824.0, (1 - k1 * k1) * (1 - k2 * k2), 1e-3);
    // Magnitude above 65520 in the last coefficient: unstable at once.
    const int32_t bad[2] = {0, 65521};
    EXPECT_EQ(lpc_stability_gain(2, &gain, bad), 1);
    // Poles outside the unit circle: 2.2 x[n-1] - 1.21 x[n-2] (double pole at 1.1).
    const int32_t outside[2] = {static_cast<int32_t>(2.2 * 65536), static_cast<int32_t>(-1.21 * 65536)};
    EXPECT_EQ(lpc_stability_gain(2, &gain, outside), 1);
}

TEST(FixedPoint, BiquadQ13AddsOneToEveryOutput)
{
    // The numerator sums to zero, so zero input leaves only the rounding one. y starts at 7 to
    // prove every output is written.
    const int16_t b[3] = {8000, -16000, 8000};
    const int16_t a[2] = {-15885, 7710};
    std::vector<int16_t> x(40, 0), y(40, 7);
    int32_t s[2] = {0, 0};
    biquad_q13(x.data(), b, a, s, y.data(), 40);
    for (int16_t v : y)
        EXPECT_EQ(v, 1);
    // A step input is removed by the high-pass (DC gain 0), in place, and the output saturates.
    std::vector<int16_t> step(2000, 10000);
    // 10000 * 8000 / 8192 ≈ 9765.6, plus the rounding one gives about 9766; by sample 1999 the DC
    // is gone.
    biquad_q13(step.data(), b, a, s, step.data(), 2000);
    EXPECT_NEAR(step[0], 9766, 2);  // 8000/8192 of the step plus the rounding one
    EXPECT_LE(std::abs(step[1999]), 2);
    std::vector<int16_t> big = {32767, -32768, 32767, -32768, 32767, -32768};
    int32_t s2[2] = {0, 0};
    // The taps sum to 48000 / 8192 ≈ 5.9, so the first output, about 32767 * 16000 / 8192 ≈ 64000,
    // must clamp to 32767.
    const int16_t bb[3] = {16000, 16000, 16000};
    const int16_t aa[2] = {0, 0};
    biquad_q13(big.data(), bb, aa, s2, big.data(), 6);
    EXPECT_EQ(big[0], 32767);
}

TEST(FixedPoint, SumSquaresChoosesItsScale)
{
    std::vector<int16_t> loud(480, 32767);
    int32_t e = -1, sh = -1;
    sum_squares_shift(&e, &sh, loud.data(), 480);
    // 32767^2 >> 10 = 1048512, and 480 of those make 503285760. A shift of 9 would already fit
    // below 2^30 (1006571520), so the 10 here is consistent with even shifts only.
    EXPECT_EQ(e, 503285760);
    EXPECT_EQ(sh, 10);
    // An empty input gives zero energy and zero shift.
    sum_squares_shift(&e, &sh, loud.data(), 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(sh, 0);
    const int16_t odd[3] = {3, -4, 12};
    sum_squares_shift(&e, &sh, odd, 3);
    // 9 + 16 + 144 = 169 needs no shift.
    EXPECT_EQ(e, 169);
    EXPECT_EQ(sh, 0);
    std::vector<int16_t> neg(481, -32768);
    sum_squares_shift(&e, &sh, neg.data(), 481);
    EXPECT_EQ(sh % 2, 0);
    EXPECT_LT(e, 1 << 30);
    // 481 * 2^30 ≈ 5.16e11 must be rebuilt as e * 2^sh within 1 %, with an even shift and e below
    // 2^30.
    EXPECT_NEAR(std::ldexp(static_cast<double>(e), sh), 481.0 * 1073741824.0, 481.0 * 1073741824.0 * 0.01);
}

TEST(FixedPoint, SampleConversions)
{
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {40000.0f, 32767},   {-40000.0f, -32768}, {0.5f, 0},      {1.5f, 2},   {2.5f, 2},
        {3.5f, 4},           {-2.5f, -2},         {-0.5f, 0},     {-1.5f, -2}, {0.49f, 0},
        {-32768.4f, -32768}, {32766.6f, 32767},   {1e10f, 32767},
    };
    for (const auto &c : cases) {
        int16_t out = 0;
        // Rounding is half to even (0.5 → 0, 2.5 → 2, -2.5 → -2), and out-of-range inputs
        // saturate.
        float_to_int16_array(1, &c.in, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    const int16_t ints[4] = {-32768, -1, 0, 32767};
    float f[4];
    int16_to_float_array(4, f, ints);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i], static_cast<float>(ints[i]));
}

}  // namespace

namespace {

// Every integer routine is defined for any input (the sanitizer run turns signed overflow, bad
// shifts and out-of-bounds reads into failures); the checks below guard the documented ranges.
TEST(FixedPoint, AnyInputIsDefined)
{
    std::mt19937 rng(31);
    // Draws one of four kinds of value: full-range random, within 3 of either int32 extreme,
    // -100..99, or the int16 range.
    auto any = [&rng]() {
        switch (rng() % 4) {
        case 0:
            return static_cast<int32_t>(rng());
        case 1:
            return static_cast<int32_t>(rng() % 2 ? INT32_MAX - rng() % 4 : INT32_MIN + rng() % 4);
        case 2:
            return static_cast<int32_t>(rng() % 200) - 100;
        default:
            return static_cast<int32_t>(static_cast<int16_t>(rng()));
        }
    };
    for (int i = 0; i < 20000; ++i) {
        const int32_t a = any(), b = any();
        EXPECT_GE(sqrt_approx(a), 0);
        (void)inverse32_varq(b, 16 + static_cast<int>(rng() % 31));
        (void)div32_varq(a, b, static_cast<int>(rng() % 31));
        EXPECT_GE(clz32(a), 0);
        int32_t coefs[16];
        for (int32_t &c : coefs)
            c = rng() % 3 ? static_cast<int32_t>(static_cast<int16_t>(rng())) * 2 : any();
        int32_t gain = 0;
        const int32_t order = 1 + static_cast<int32_t>(rng() % 16);
        // Gain is bounded only when the filter is reported stable: it must lie in (0, 2^30].
        if (lpc_stability_gain(order, &gain, coefs) == 0) {
            EXPECT_GT(gain, 0);
            EXPECT_LE(gain, 1 << 30);
        }
        int16_t lpc[16], x[40], y[40];
        for (int16_t &v : lpc)
            v = static_cast<int16_t>(rng());
        for (int16_t &v : x)
            v = static_cast<int16_t>(rng());
        int32_t state[16] = {};
        // order is 1..16, within the 16-entry lpc and state arrays.
        lpc_residual_filter(x, lpc, state, y, 40, order);
        // The factor runs over 0..65536, up to 1.0 in Q16.
        chirp_coefficients(lpc, order, static_cast<int32_t>(rng() % 65537));
        int32_t s2[2] = {any(), any()};
        // The first three lpc values serve as numerator taps and the next two as feedback taps,
        // with extreme start states.
        biquad_q13(x, lpc, lpc + 3, s2, y, 40);
        int32_t e = 0, sh = 0;
        sum_squares_shift(&e, &sh, x, 40);
        EXPECT_GE(e, 0);
        // Energy must stay in [0, 2^30) whatever the samples.
        EXPECT_LT(e, 1 << 30);
    }
}

}  // namespace
