// Integer filter primitives of the SILK codec: bandwidth expansion, LPC residual filter, predictor
// stability test, Q13 second-order section, self-scaling energy and float/int16 sample conversions.
#pragma once

#include <cstdint>

// Bandwidth expansion in place: a[i] *= c^(i+1) (c in Q16), each step rounded.
void chirp_coefficients(int16_t *a, int32_t d, int32_t chirp_q16);

// LPC residual (analysis) filter with Q12 coefficients and a caller-owned int32 state[order].
void lpc_residual_filter(const int16_t *in, const int16_t *b_q12, int32_t *state, int16_t *out, int32_t length,
                         int32_t order);

// Stability test of a predictor in Q16 (order <= 16). Returns 1 when unstable, else 0 and the inverse
// prediction gain in Q30 in *inv_gain_q30 (left untouched when unstable).
int32_t lpc_stability_gain(int32_t order, int32_t *inv_gain_q30, const int32_t *coefs_q16);

// Second-order section with Q13 coefficients: B[3], A[2] (A without the leading 1); state S[2].
// Output is sat16(rshift_round(y, 13) + 1). In place (out == in) is allowed.
void biquad_q13(const int16_t *in, const int16_t *b_q13, const int16_t *a_q13, int32_t *state, int16_t *out,
                int32_t length);

// Energy of count samples, scaled down by 2^shift so that its two top bits are clear; shift is even.
void sum_squares_shift(int32_t *energy, int32_t *shift, const int16_t *samples, int32_t count);

// Float to int16: round to nearest (halves to even), then saturate. Converted last to first, so
// out may alias the bytes of in only if the caller knows what it is doing; normally separate.
void float_to_int16_array(int32_t count, const float *in, int16_t *out);

// int16 to float, exact.
void int16_to_float_array(int32_t count, float *out, const int16_t *in);
