// The encoder's noise-shaping quantiser: turns one prefiltered frame into excitation pulses while
// running the decoder's long-term and short-term synthesis in parallel, so that its own output
// history is exactly what the decoder will reconstruct. Sample-by-sample decision, or delayed
// decision over up to four paths with warped noise shaping. Fixed point throughout.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

inline constexpr int32_t kQuantizerMaxFrame = 480;
inline constexpr int32_t kQuantizerLpcHistory = 32;
inline constexpr int32_t kQuantizerMaxSubframe = 120;
inline constexpr int32_t kQuantizerMaxShapingOrder = 16;
// Zeroed samples in front of the output history: the re-whitening of the longest 12 kHz lags starts
// a few samples before the previous frame (the decoder keeps the same margin).
inline constexpr int32_t kQuantizerHistoryMargin = 16;
inline constexpr int32_t kMaxDecisionStates = 4;
inline constexpr int32_t kDecisionDelayMax = 32;

struct ShapingQuantizerState {
    // Quantised output: previous frame, then the frame being coded, behind a zeroed margin.
    int16_t output_history_buf[kQuantizerHistoryMargin + 2 * kQuantizerMaxFrame];
    int32_t shaping_history[2 * kQuantizerMaxFrame];  // long-term shaping signal, Q10
    int32_t lpc_state[kQuantizerLpcHistory + kQuantizerMaxSubframe];  // Q14
    int32_t shaping_filter_state[kQuantizerMaxShapingOrder];  // Q14
    int32_t lf_shaping_state;  // Q12
    int32_t prev_lag;
    int32_t ltp_index;
    int32_t shaping_index;
    int32_t random_seed;
    int32_t prev_inv_gain_q16;
    int32_t rewhitened;
};

inline int16_t *quantizer_output_history(ShapingQuantizerState *q)
{
    return q->output_history_buf + kQuantizerHistoryMargin;
}
inline const int16_t *quantizer_output_history(const ShapingQuantizerState *q)
{
    return q->output_history_buf + kQuantizerHistoryMargin;
}

// A frame's parameters in the quantiser's fixed-point formats.
struct QuantizerParams {
    int16_t pred_q12[2][16];
    int16_t ltp_q14[4][5];
    int16_t shaping_q13[4][16];
    int32_t harmonic_shaping_gain_q14[4];
    int32_t tilt_q14[4];
    int32_t lf_shaping[4];  // AR in the high 16 bits, MA in the low 16 bits, both Q14
    int32_t gains_q16[4];
    int32_t lambda_q10;
    int32_t ltp_scale_q14;
};

// Converts the frame record's float parameters (rounding halves away from zero).
void quantizer_params_from_frame(QuantizerParams *out, const EncoderState *state, const EncoderFrameParams *params);

// Quantises the prefiltered frame (float, frame_length samples) into pulses with the main
// (use_redundant 0) or the redundant quantiser state; may replace params->seed (delayed decision).
void quantize_excitation(EncoderState *state, EncoderFrameParams *params, const float *prefiltered, int8_t *pulses,
                         int32_t use_redundant);

// Sample-by-sample decision. Reads frame_length, subframe_length, lpc_order and shaping_order.
void shaping_quantize(const EncoderState *state, const EncoderFrameParams *params, ShapingQuantizerState *q,
                      const int16_t *input, int8_t *pulses, const QuantizerParams *qp);

// Delayed decision over decision_states paths with warping_q16; writes the winning path's initial
// seed into params->seed.
void shaping_quantize_delayed(const EncoderState *state, EncoderFrameParams *params, ShapingQuantizerState *q,
                              const int16_t *input, int8_t *pulses, const QuantizerParams *qp);
