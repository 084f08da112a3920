// Float bridges from the encoder's analysis into the fixed-point NLSF routines. Every conversion
// to an integer rounds to the nearest value with halves away from zero.
#include "silk/encoder_frame.h"

#include <cmath>

#include "silk/nlsf.h"

namespace {

// Orders above 16 are cut to 16, so only the first 16 entries are read or written.
constexpr int32_t kMaxOrder = 16;

}  // namespace

int32_t float_to_int_round(float x)
{
    // Only NaN fails x == x, and it becomes 0. 2147483647.0f rounds to 2^31 as a float, so
    // anything from 2^31 up saturates. lround sends 2.5 to 3 and -2.5 to -3.
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(std::lround(x));
}

void lpc_to_nlsf_float(float *nlsf, const float *a, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    int32_t a_q16[kMaxOrder] = {};
    int32_t nlsf_q15[kMaxOrder] = {};
    for (int32_t i = 0; i < order; ++i)
        a_q16[i] = float_to_int_round(a[i] * 65536.0f);
    lpc_to_nlsf(nlsf_q15, a_q16, order);
    for (int32_t i = 0; i < order; ++i)
        nlsf[i] = static_cast<float>(nlsf_q15[i]) / 32768.0f;
}

void nlsf_to_stable_lpc_float(float *a, const float *nlsf, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    int32_t nlsf_q15[kMaxOrder] = {};
    int16_t a_q12[kMaxOrder] = {};
    for (int32_t i = 0; i < order; ++i)
        nlsf_q15[i] = float_to_int_round(nlsf[i] * 32768.0f);
    nlsf_to_stable_lpc(a_q12, nlsf_q15, order);
    // The coefficients are Q12 values in int16, so they lie between -8 and just under 8.
    for (int32_t i = 0; i < order; ++i)
        a[i] = static_cast<float>(a_q12[i]) / 4096.0f;
}

void nlsf_stabilize_float(float *nlsf, const float *min_spacing, int32_t order)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    int32_t nlsf_q15[kMaxOrder] = {};
    int32_t spacing_q15[kMaxOrder + 1] = {};
    for (int32_t i = 0; i < order; ++i)
        nlsf_q15[i] = float_to_int_round(nlsf[i] * 32768.0f);
    for (int32_t i = 0; i <= order; ++i)
        spacing_q15[i] = float_to_int_round(min_spacing[i] * 32768.0f);
    nlsf_stabilize(nlsf_q15, spacing_q15, order);
    for (int32_t i = 0; i < order; ++i)
        nlsf[i] = static_cast<float>(nlsf_q15[i]) / 32768.0f;
}

void interpolate_float(float *out, const float *x0, const float *x1, float factor, int32_t count)
{
    float f = factor * 4.0f;
    f = f > 4.0f ? 4.0f : (f < 0.0f ? 0.0f : f);  // the factor is a fraction 0..1
    // The factor is quantised down to quarters: 0.6 gives 2.4, truncated to 2, so a = 1000 and b =
    // 2000 yield 1500. The shift floors, so a difference of -3 with f_q2 of 1 gives -1.
    const int32_t f_q2 = static_cast<int32_t>(std::trunc(f));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = float_to_int_round(x0[i] * 32768.0f);
        const int32_t b = float_to_int_round(x1[i] * 32768.0f);
        // Wide arithmetic: out-of-range inputs must not overflow on the way.
        const int64_t xi = a + (((static_cast<int64_t>(b) - a) * f_q2) >> 2);
        out[i] = static_cast<float>(xi) / 32768.0f;
    }
}
