// Float building blocks of the encoder's analysis: correlations, predictor recursions (Schur,
// Levinson-Durbin, modified Burg), reflection/prediction conversion, stability and bandwidth
// expansion. Prediction of x[n] is sum_j A[j] x[n-1-j]; orders are at most 16.
#pragma once

#include <cstdint>

inline constexpr int32_t kMaxLpcOrder = 16;

double dot_product_float(const float *a, const float *b, int32_t length);
double sum_squares_float(const float *x, int32_t length);

// out[i] = dot_product_float(x, x + i, length - i) for i < min(count, length).
void autocorrelation_float(float *out, const float *x, int32_t length, int32_t count);

// Warped correlations out[0..order] (order even, at most 16).
void warped_autocorrelation_float(float *out, const float *x, float warping, int32_t length, int32_t order);

// Reflection coefficients from a correlation r[0..order]; returns the residual energy.
float schur_float(float *reflection, const float *r, int32_t order);

// Step-up recursion from reflection to prediction coefficients.
void reflection_to_prediction_float(float *a, const float *reflection, int32_t order);

// Predictor from the correlation r[0..order]; returns the residual energy.
float levinson_durbin_float(float *a, const float *r, int32_t order);

// Modified Burg over nb_subfr subframes of subfr_length samples (the first d of each are
// history); returns the residual energy.
float burg_modified_float(float *a, const float *x, int32_t subfr_length, int32_t nb_subfr, int32_t d);

// 1 when the predictor is judged unstable (|rc| > 0.9999), else 0; *inv_gain always written.
int32_t inverse_prediction_gain_float(float *inv_gain, const float *a, int32_t order);

// a[i] *= chirp^(i+1).
void chirp_coefficients_float(float *a, int32_t order, float chirp);
