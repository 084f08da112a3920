// The encoder's per-frame analysis record and the float bridges into the fixed-point NLSF routines.
#pragma once

#include <cstdint>

struct EncoderFrameParams {
    int32_t lag_index;
    int32_t contour_index;
    int32_t periodicity_index;
    int32_t ltp_indices[4];
    int32_t nlsf_indices[10];
    int32_t nlsf_interp_q2;
    int32_t gain_indices[4];
    int32_t seed;
    int32_t ltp_scale_index;
    int32_t quant_offset_type;
    int32_t signal_type;
    int32_t pitch_lags[4];
    int32_t redundancy_usage;
    float gains[4];
    float pred_coefs[2][16];
    float ltp_coefs[4][5];
    float ltp_scale;
    float prefilter_shaping_coefs[4][16];
    float quantizer_shaping_coefs[4][16];
    float lf_ma_shaping[4];
    float lf_ar_shaping[4];
    float prefilter_gains[4];
    float harmonic_boost[4];
    float tilt[4];
    float harmonic_shaping_gain[4];
    float lambda;
    float input_quality;
    float coding_quality;
    float current_snr_db;
    float sparseness;
    float pitch_prediction_gain;
    float ltp_prediction_gain;
    float input_quality_bands[4];
    float input_tilt;
    float residual_energies[4];
};

// Float value to the nearest integer, halves away from zero (saturated to int32).
int32_t float_to_int_round(float x);

// Predictor (float) to NLSF (0..1) through the Q16/Q15 fixed-point conversion.
void lpc_to_nlsf_float(float *nlsf, const float *a, int32_t order);

// NLSF (0..1) to a stable predictor through the Q15/Q12 fixed-point conversion.
void nlsf_to_stable_lpc_float(float *a, const float *nlsf, int32_t order);

// Minimum-spacing stabilisation through the Q15 fixed-point routine; min_spacing has order + 1 values.
void nlsf_stabilize_float(float *nlsf, const float *min_spacing, int32_t order);

// out = x0 + factor (x1 - x0) in Q15 with a Q2 factor (factor * 4 truncated towards zero).
void interpolate_float(float *out, const float *x0, const float *x1, float factor, int32_t count);
