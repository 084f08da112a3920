// Pitch analysis: once per frame, whiten the last 40 ms of input with a short LPC filter and search
// the residual in three stages (normalised correlation at 4 kHz, refinement with the 8 kHz contour
// codebook, a final search at the full rate with the 34-contour codebook) for a voiced/unvoiced
// decision, the four subframe lags and their lag and contour indices. Float, except the fixed-point
// resamplers that bring 12 and 24 kHz down to 8 kHz.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

inline constexpr int32_t kPitchMaxBlockLength = 40 * 24;  // 40 ms at 24 kHz
inline constexpr int32_t kPitchDown23StateSize = 6;  // AR2 state, 4 carried values
inline constexpr int32_t kPitchDown3StateSize = 7;  // AR2 state, 5 carried values

// Whitens [previous frame | frame | pitch look-ahead] (input points at the frame) into residual
// (2 frame lengths + pitch look-ahead samples) and runs the search; fills signal_type, pitch_lags,
// lag_index, contour_index and pitch_prediction_gain of the record, updates the state's
// ltp_correlation. Returns the signal type (0 voiced, 1 unvoiced).
int32_t estimate_pitch(EncoderState *state, EncoderFrameParams *params, float *residual, const float *input);

// Three-stage search over 40 ms of residual at rate_khz (8, 12, 16, 24). Returns 0 voiced (lags,
// indices and *ltp_correlation set) or 1 unvoiced (lags and indices 0, *ltp_correlation 0).
int32_t pitch_search(const float *residual, int32_t lags[4], int32_t *lag_index, int32_t *contour_index,
                     float *ltp_correlation, int32_t prev_lag, float first_stage_threshold, float voicing_threshold,
                     int32_t rate_khz, int32_t complexity);

// First-order all-pass section: t = c (x - s); out = s + t; s = x + t.
void allpass1_float(const float *in, float *out, int32_t count, float *state, float c);

// Halving filters: 2 n inputs to n outputs; states of 2 and 4 floats.
void decimate2_coarsest_float(const float *in, float *out, float state[2], int32_t out_count);
void decimate2_coarse_float(const float *in, float *out, float state[4], int32_t out_count);

// Fixed-point decimators of the pitch analysis: 12 to 8 kHz (count a multiple of 3, 2 count / 3
// outputs) and 24 to 8 kHz (count / 3 outputs).
void resample_down2_3(int32_t state[kPitchDown23StateSize], int16_t *out, const int16_t *in, int32_t count);
void resample_down3(int32_t state[kPitchDown3StateSize], int16_t *out, const int16_t *in, int32_t count);
