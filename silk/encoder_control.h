// Encoder control: validates and applies the caller's settings, chooses and switches the internal
// rate (with the band fade of the low-pass transition filter), keeps the input resampler and the
// buffered look-ahead in step with the rate, sets the complexity presets, the SNR target and FEC, and
// watches 24 kHz input for content above 8 kHz.
#pragma once

#include <cstdint>

struct EncoderState;

// Fade of the audio band around a switch of the internal rate.
struct LowpassTransitionState {
    int32_t filter_state[2];
    int32_t counter;  // 0 = none; counts frames from 1, held at 128 (down) or 256 (up)
    int32_t mode;  // 0 going down, 1 going up
};

inline constexpr int32_t kTransitionDownFrames = 128;
inline constexpr int32_t kTransitionUpFrames = 256;

struct BandwidthDetectorState {
    int32_t section_state[3][2];
    int32_t consecutive_above;  // samples above the threshold in a row
    int32_t active_speech_ms;  // raised by the frame encoder
    int32_t super_wideband_found;
    int32_t wideband_only_found;
};

// Applies the settings (bitrate already clamped to 5000..100000; FEC from state->inband_fec).
// Returns 0 or the sum of the failing settings' codes (loss and DTX replace the sum).
int32_t encoder_apply_control(EncoderState *state, int32_t packet_ms, int32_t bitrate_bps, int32_t loss_percent,
                              int32_t dtx, int32_t complexity);

// Zeroes the state and sets the reset values; 0.
int32_t encoder_reset(EncoderState *state);

// Internal rate (kHz) for the next frame; moves the rate-switch bookkeeping on.
int32_t choose_internal_rate(EncoderState *state, int32_t bitrate_bps);

// Input resampler for the new internal rate, with the buffered look-ahead carried over. Sum of the
// resampler results.
int32_t encoder_setup_resampler(EncoderState *state, int32_t new_khz);

// Rate-dependent set-up; resets the analysis and quantiser states and the packet in progress. 0.
int32_t encoder_set_internal_rate(EncoderState *state, int32_t new_khz);

// Complexity presets; -6 (presets unchanged) for anything but 0, 1, 2.
int32_t encoder_set_complexity(EncoderState *state, int32_t complexity);

// Target SNR from the bitrate. 0.
int32_t encoder_set_bitrate(EncoderState *state, int32_t bitrate_bps);

// In-band FEC set-up from the stored FEC flag, loss and bitrate; -7 for a flag other than 0, 1.
int32_t encoder_setup_fec(EncoderState *state);

// Looks for content above 8 kHz in 24 kHz input (at most 480 samples are filtered per call).
void detect_input_bandwidth(BandwidthDetectorState *detector, const int16_t *in, int32_t count);

// Per frame: fades the band out (down transition) or in (up transition); a copy when idle.
void lowpass_transition_filter(LowpassTransitionState *state, int16_t *out, const int16_t *in, int32_t length);

// Filter coefficients between row and row + 1 of the transition table; factor in Q16.
void interpolate_transition_coefs(int32_t row, int32_t factor_q16, int32_t b_q28[3], int32_t a_q28[2]);
