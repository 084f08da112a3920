// Analysis filters and windows: sine window, float LPC residual filter, Q28 second-order section.
#include "silk/lpc_filters.h"

#include "silk/fixed_point.h"

void apply_sine_window(float *out, const float *in, int32_t type, int32_t length)
{
    // The recursion s_next = c * s - s_prev with c = 2 - f^2 (close to 2cos f) steps through sine
    // samples at spacing f = pi / (length + 1). Odd outputs use s directly, and even outputs use
    // the mean of two neighbours.
    const float f = 3.1415927f / static_cast<float>(length + 1);
    const float c = 2.0f - f * f;
    float s0, s1;
    // Type 0 or 1 starts the sine at 0 and rises. Larger types start at 1 with s1 = c / 2, close
    // to cos f, and fall.
    if (type < 2) {
        s0 = 0.0f;
        s1 = f;
    } else {
        s0 = 1.0f;
        s1 = 0.5f * c;
    }
    // Only whole blocks of four are written; a remainder of length modulo 4 is left untouched.
    for (int32_t k = 0; k + 3 < length; k += 4) {
        out[k] = in[k] * 0.5f * (s0 + s1);
        out[k + 1] = in[k + 1] * s1;
        s0 = c * s1 - s0;
        out[k + 2] = in[k + 2] * 0.5f * (s1 + s0);
        out[k + 3] = in[k + 3] * s0;
        s1 = c * s0 - s1;
    }
}

namespace {

// Outputs below Order are not written here; the caller zeroes them.
template <int Order> void analysis_filter(float *out, const float *a, const float *x, int32_t length)
{
    for (int32_t n = Order; n < length; ++n) {
        const float *h = x + n - 1;
        float pred = 0.0f;
        for (int j = 0; j < Order; ++j)
            pred += a[j] * h[-j];
        out[n] = x[n] - pred;
    }
}

}  // namespace

void lpc_analysis_filter_float(float *out, const float *a, const float *x, int32_t length, int32_t order)
{
    switch (order) {
    case 6:
        analysis_filter<6>(out, a, x, length);
        break;
    case 8:
        analysis_filter<8>(out, a, x, length);
        break;
    case 10:
        analysis_filter<10>(out, a, x, length);
        break;
    case 12:
        analysis_filter<12>(out, a, x, length);
        break;
    case 16:
        analysis_filter<16>(out, a, x, length);
        break;
    default:
        break;
    }
    // Clamped to length so that a short buffer is never written past its end.
    const int32_t zeros = order < length ? order : length;
    for (int32_t n = 0; n < zeros; ++n)
        out[n] = 0.0f;
}

namespace {

// floor(a * b / 2^16), exact.
inline int32_t mulw(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16); }

// A rounded right shift by 14: for v = 24576, (3 + 1) >> 1 gives 2.
inline int32_t rnd14(int32_t v) { return ((v >> 13) + 1) >> 1; }

}  // namespace

void biquad_q28_transposed(const int16_t *in, const int32_t *b_q28, const int32_t *a_q28, int32_t *state, int16_t *out,
                           int32_t length)
{
    // The negated feedback coefficients are split into a low 14-bit part and a high part, so y
    // times a is formed as two products that each fit the >> 16 multiply. rnd14 then rescales the
    // low part.
    const int32_t na0 = neg32_wrap(a_q28[0]);
    const int32_t na1 = neg32_wrap(a_q28[1]);
    const int32_t a0l = na0 & 0x3FFF, a0u = na0 >> 14;
    const int32_t a1l = na1 & 0x3FFF, a1u = na1 >> 14;
    int32_t s0 = state[0];
    int32_t s1 = state[1];
    for (int32_t n = 0; n < length; ++n) {
        const int32_t x = in[n];
        // The output is formed before the state update, so s0 and s1 still hold the previous
        // sample's contributions. in[n] is read before out[n] is written, which lets out alias in.
        const int32_t y = shl32(add32_wrap(s0, mulw(b_q28[0], x)), 2);
        s0 = add32_wrap(add32_wrap(s1, rnd14(mulw(y, a0l))), add32_wrap(mulw(y, a0u), mulw(b_q28[1], x)));
        s1 = add32_wrap(add32_wrap(rnd14(mulw(y, a1l)), mulw(y, a1u)), mulw(b_q28[2], x));
        // Rounds y down by 14 bits and saturates to int16.
        const int64_t o = (static_cast<int64_t>(y) + 0x3FFF) >> 14;
        out[n] = static_cast<int16_t>(o > 32767 ? 32767 : (o < -32768 ? -32768 : o));
    }
    state[0] = s0;
    state[1] = s1;
}
