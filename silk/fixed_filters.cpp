// Integer filter primitives of the SILK codec (see fixed_filters.h).
#include "silk/fixed_filters.h"

#include <bit>
#include <cstring>

#include "silk/fixed_point.h"

// Each step multiplies the factor by chirp again: with chirp_q16 = 63570, a[0] = 4096 becomes
// round(4096 * 63570 / 65536) = 3973, and the factor moves from 63570 to 63570 - 1907 = 61663.
void chirp_coefficients(int16_t *a, int32_t d, int32_t chirp_q16)
{
    if (d <= 0)
        return;
    // The factor for coefficient i is chirp^(i+1): each step multiplies by the original chirp,
    // c += c * (chirp - 1), rounded.
    const int64_t chirp_minus_one = static_cast<int64_t>(chirp_q16) - 65536;
    // Held in 64 bits so that c * a[i] and c * (chirp - 1) cannot overflow.
    int64_t c = chirp_q16;
    for (int32_t i = 0; i < d - 1; ++i) {
        a[i] = static_cast<int16_t>(rshift_round64(c * a[i], 16));
        c += rshift_round64(c * chirp_minus_one, 16);
    }
    a[d - 1] = static_cast<int16_t>(rshift_round64(c * a[d - 1], 16));
}

namespace {

// The transposed-form loop of lpc_residual_filter; Order is a template constant for the two orders
// in use so that the state update is unrolled, 0 takes the order at run time.
template <int Order>
void residual_filter(const int16_t *in, const int16_t *b_q12, int32_t *state, int16_t *out, int32_t length,
                     int32_t order = Order)
{
    const int32_t m = Order != 0 ? Order : order;
    for (int32_t n = 0; n < length; ++n) {
        const int32_t x = in[n];
        // state[0] holds the prediction of this sample and must be read before the state shifts.
        // With order 1, b = {4096} and input 100, 200, the outputs are 100 and then 200 - 100 =
        // 100.
        const int32_t o = rshift_round(sub32_wrap(x * 4096, state[0]), 12);
        // Each slot moves one place towards state[0] and picks up this sample's product, so the
        // caller's state carries the prediction into the next call.
        for (int32_t j = 0; j < m - 1; ++j)
            state[j] = add32_wrap(state[j + 1], x * b_q12[j]);
        state[m - 1] = x * b_q12[m - 1];
        out[n] = sat16(o);
    }
}

}  // namespace

void lpc_residual_filter(const int16_t *in, const int16_t *b_q12, int32_t *state, int16_t *out, int32_t length,
                         int32_t order)
{
    if (order <= 0) {
        for (int32_t n = 0; n < length; ++n)
            out[n] = in[n];
        return;
    }
    // Orders 16 and 10 get a loop with a compile-time bound; every other positive order uses the
    // run-time loop.
    if (order == 16)
        residual_filter<16>(in, b_q12, state, out, length);
    else if (order == 10)
        residual_filter<10>(in, b_q12, state, out, length);
    else
        residual_filter<0>(in, b_q12, state, out, length, order);
}

int32_t lpc_stability_gain(int32_t order, int32_t *inv_gain_q30, const int32_t *coefs_q16)
{
    if (order <= 0 || order > 16) {
        if (order <= 0)
            *inv_gain_q30 = 1 << 30;
        return order <= 0 ? 0 : 1;
    }
    // Two buffers alternate so that next[n] can be written while a[k - n - 1] is still being read.
    int32_t work[2][16];
    for (int32_t i = 0; i < order; ++i)
        work[0][i] = coefs_q16[i];
    int cur = 0;
    int32_t gain = 1 << 30;
    for (int32_t k = order - 1; k > 0; --k) {
        const int32_t *a = work[cur];
        int32_t *next = work[cur ^ 1];
        // 65520 in Q16 is just below 1.0; any larger magnitude is reported as unstable, and
        // *inv_gain_q30 is left as it was.
        if (a[k] > 65520 || a[k] < -65520)
            return 1;
        const int32_t rc = shl32(-a[k], 15);  // Q31
        // rc is Q31, so mul_high gives rc^2 in Q30; m1 is 1 - rc^2 in Q30, and m2 = 2^46 / m1 is 1
        // / m1 in Q16.
        const int32_t m1 = 0x3FFFFFFF - mul_high(rc, rc);
        const int32_t m2 = inverse32_varq(m1, 46);
        gain = shl32(mul_high(gain, m1), 2);
        const int32_t h = clz32(m2) - 1;
        const int32_t m2n = shl32(m2, h);
        for (int32_t n = 0; n < k; ++n) {
            // t is Q16. m2n is m2 shifted left by h bits, so mul_high(t, m2n) is in Q(h), and the
            // shift by 16 - h brings it back to Q16, to the right when h > 16.
            const int32_t t = sub32_wrap(a[n], shl32(mul_high(a[k - n - 1], rc), 1));
            const int32_t p = mul_high(t, m2n);
            const int32_t sh = 16 - h;
            next[n] = sh >= 0 ? shl32(p, sh > 31 ? 31 : sh) : (p >> (-sh > 31 ? 31 : -sh));
        }
        cur ^= 1;
    }
    const int32_t a0 = work[cur][0];
    if (a0 > 65520 || a0 < -65520)
        return 1;
    const int32_t rc = shl32(-a0, 15);
    const int32_t m1 = 0x3FFFFFFF - mul_high(rc, rc);
    gain = shl32(mul_high(gain, m1), 2);
    *inv_gain_q30 = gain;
    return 0;
}

void biquad_q13(const int16_t *in, const int16_t *b_q13, const int16_t *a_q13, int32_t *state, int16_t *out,
                int32_t length)
{
    int32_t s0 = state[0];
    int32_t s1 = state[1];
    const int32_t na0 = -a_q13[0];
    const int32_t na1 = -a_q13[1];
    for (int32_t n = 0; n < length; ++n) {
        const int32_t x = in[n];
        const int32_t y = add32_wrap(s0, x * b_q13[0]);
        s0 = add32_wrap(add32_wrap(s1, x * b_q13[1]), shl32(wmul(y, na0), 3));
        s1 = add32_wrap(shl32(wmul(y, na1), 3), x * b_q13[2]);
        // y is Q13; the output rounds it to an integer, adds one and saturates.
        out[n] = sat16(add32_wrap(rshift_round(y, 13), 1));
    }
    state[0] = s0;
    state[1] = s1;
}

void sum_squares_shift(int32_t *energy, int32_t *shift, const int16_t *samples, int32_t count)
{
    uint32_t nrg = 0;
    int32_t sh = 0;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const uint32_t x0 = static_cast<uint32_t>(samples[i] * samples[i]);
        const uint32_t x1 = static_cast<uint32_t>(samples[i + 1] * samples[i + 1]);
        nrg += (x0 + x1) >> sh;
        // A square of an int16 is at most 2^30, so a pair adds at most 2^31 and nrg stays below
        // 2^32; two bits are dropped as soon as bit 31 is set, which keeps the shift even.
        if (nrg >= 0x80000000u) {
            nrg >>= 2;
            sh += 2;
        }
    }
    if (i < count) {
        const uint32_t x0 = static_cast<uint32_t>(samples[i] * samples[i]);
        nrg += x0 >> sh;
    }
    // nrg is below 2^31 after the loop and the odd sample adds at most 2^30, so this one step
    // leaves it below 2^30.
    if (nrg >= 0x40000000u) {
        nrg >>= 2;
        sh += 2;
    }
    *energy = static_cast<int32_t>(nrg);
    *shift = sh;
}

void float_to_int16_array(int32_t count, const float *in, int16_t *out)
{
    for (int32_t k = count - 1; k >= 0; --k) {
        // Adding 2^52 + 2^51 pushes the fraction out of the mantissa, so the double's own rounding
        // leaves the integer in the low 32 bits of its pattern; -3.0 gives 0xFFFFFFFD, which reads
        // as -3.
        const double d = static_cast<double>(in[k]) + 6755399441055744.0;
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        out[k] = sat16(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    }
}

void int16_to_float_array(int32_t count, float *out, const int16_t *in)
{
    for (int32_t k = 0; k < count; ++k)
        out[k] = static_cast<float>(in[k]);
}
