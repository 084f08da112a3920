// The encoder's voice-activity detector: a four-band split of each frame, a noise tracker per band
// and, from them, the speech-activity level, a per-band input quality and the spectral tilt. All
// integer arithmetic; run_activity_detector hands the results to the float analysis.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

inline constexpr int32_t kVadBands = 4;
inline constexpr int32_t kVadMaxFrameLength = 480;

struct ActivityDetectorState {
    int32_t split_memory_1[2];  // all-pass memories of the three band splits
    int32_t split_memory_2[2];
    int32_t split_memory_3[2];
    int32_t last_subframe_energy[kVadBands];  // energy of the previous frame's last quarter
    int32_t smoothed_ratio_q8[kVadBands];  // smoothed energy-to-noise ratio
    int16_t differentiator_memory;  // last (halved) sample of the lowest band
    int32_t noise_level[kVadBands];
    int32_t inverse_noise_level[kVadBands];  // INT32_MAX / noise level
    int32_t noise_bias[kVadBands];  // added to each band energy
    int32_t frame_counter;  // frames seen; the noise tracking adapts fast while below 1000
};

// Reset values: ratios 20 dB, the initial noise levels with their inverses, frame counter 15. Returns 0.
int32_t activity_detector_reset(ActivityDetectorState *state);

// Analyses one frame of frame_length samples (160, 240, 320 or 480; longer frames are cut at 480):
// activity in Q8 (0..255), SNR in Q7, quality per band in Q15 and the tilt in Q15. Returns 0.
int32_t estimate_speech_activity(ActivityDetectorState *state, int32_t *activity_q8, int32_t *snr_q7,
                                 int32_t quality_q15[kVadBands], int32_t *tilt_q15, const int16_t *frame,
                                 int32_t frame_length);

// Tracks each band's noise level from its frame energy.
void update_noise_levels(const int32_t energies[kVadBands], ActivityDetectorState *state);

// Halves the rate of count input samples into count / 2 low-band and count / 2 high-band samples.
void split_bands_allpass(int32_t memory[2], const int16_t *in, int16_t *low, int16_t *high, int32_t count);

// Piecewise-linear logistic function: x in Q5 to Q15 (0..32767).
int32_t sigmoid_q15(int32_t x_q5);

// Runs the detector on the encoder's frame and stores speech_activity (0..1) in the state and the
// band qualities and tilt (as fractions) in the frame record.
void run_activity_detector(EncoderState *state, EncoderFrameParams *params, const int16_t *frame);
