// Filters and windows of the encoder's analysis: sine window, float LPC residual filter and the
// Q28 direct-form-II-transposed second-order section on int16 samples.
#pragma once

#include <cstdint>

// Windowed copy; type 1 rises from 0, type 2 (or more) falls from 1. length a multiple of 4.
void apply_sine_window(float *out, const float *in, int32_t type, int32_t length);

// out[n] = x[n] - sum_j a[j] x[n-1-j] for n >= order; out[0..order-1] = 0. Orders 6, 8, 10, 12 and
// 16 filter; any other order only zeroes the first order outputs (at most length).
void lpc_analysis_filter_float(float *out, const float *a, const float *x, int32_t length, int32_t order);

// Second-order section, B[3] and A[2] in Q28, state S[2] carried by the caller; out may equal in.
void biquad_q28_transposed(const int16_t *in, const int32_t *b_q28, const int32_t *a_q28, int32_t *state, int16_t *out,
                           int32_t length);
