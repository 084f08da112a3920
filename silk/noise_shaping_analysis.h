// Noise-shaping analysis and prefilter: per frame, the SNR target, input and coding quality,
// sparseness, the warped shaping filters of the prefilter and the quantiser, subframe gains,
// low-frequency, tilt and harmonic shaping; then the prefilter that produces the weighted signal.
// Single-precision float throughout.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

inline constexpr int32_t kShapingMaxOrder = 16;
inline constexpr int32_t kLtpShapingBufferLength = 512;  // a power of two: indices wrap with a mask

// The smoothed harmonic and tilt controls, and the gain processing's running gain index.
struct ShapingSmootherState {
    int32_t last_gain_index;
    float harmonic_boost_smooth;
    float harmonic_shaping_gain_smooth;
    float tilt_smooth;
};

struct PrefilterState {
    float ltp_shaping_buffer[kLtpShapingBufferLength];  // circular: the low-frequency-shaped signal
    float warped_state[kShapingMaxOrder + 1];
    int32_t ltp_shaping_index;  // write position, 0..511
    float lf_ar_state;
    float lf_ma_state;
    float harmonic_hp_state;  // last short-term residual sample of the previous subframe
    int32_t prev_lag;  // the harmonic lag used in unvoiced frames
};

// Fills the frame record's shaping fields (SNR, qualities, sparseness and offset type, gains, both
// shaping filters, prefilter gains, low-frequency, tilt and harmonic shaping) and updates avg_gain
// and the smoothers. pitch_residual and input point at the frame start; input has the shaping
// look-ahead available on both sides.
void analyze_noise_shaping(EncoderState *state, EncoderFrameParams *params, const float *pitch_residual,
                           const float *input);

// Gain correction of a warped predictor.
float warped_gain(const float *coefs, float lambda, int32_t order);

// Turns the quantiser's (synthesis) and the prefilter's (analysis) predictors into monic warped
// form, widening both until every magnitude is at most 3.999 (at most 10 rounds).
void limit_warped_coefs(float *synthesis, float *analysis, float lambda, int32_t order);

// Weighted signal of one frame (frame_length samples) from the input at the frame start.
void apply_prefilter(EncoderState *state, const EncoderFrameParams *params, float *out, const float *input);

// Warped short-term residual; state holds order + 1 floats, order is even.
void warped_lpc_analysis_filter(float *state, float *out, const float *coefs, const float *input, float lambda,
                                int32_t length, int32_t order);

// Harmonic, tilt and low-frequency shaping of length samples (out may be in).
void prefilter_shaping_loop(PrefilterState *state, const float taps[3], int32_t lag, const float *in, float *out,
                            float tilt, float lf_ma, float lf_ar, int32_t length);
