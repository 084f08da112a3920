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
