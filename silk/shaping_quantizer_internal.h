// Steps shared by the two variants of the noise-shaping quantiser (not part of the encoder's interface).
#pragma once

#include <cstdint>

struct ShapingQuantizerState;

// Inverse of a Q16 gain in Q16 (a gain of 0 counts as 1), at most 32767.
int32_t quantizer_inverse_gain(int32_t gain_q16);

// LPC residual of the output history with the subframe's predictor, into rewhitened[start..frame_length)
// with start = frame_length - lag - order - 2 (may be slightly negative: rewhitened needs a front margin).
void quantizer_rewhiten(const ShapingQuantizerState *q, int16_t *rewhitened, const int16_t *a_q12, int32_t frame_length,
                        int32_t subframe, int32_t subframe_length, int32_t lag, int32_t order);

// LTP buffer[ltp_index - lag - 2 .. ltp_index) from the re-whitened history, scaled by the inverse
// gain (and the LTP scale in subframe 0).
void quantizer_scale_ltp(int32_t *ltp, const int16_t *rewhitened, int32_t inv_q16, int32_t subframe,
                         int32_t ltp_scale_q14, int32_t ltp_index, int32_t lag);

// Remembers the last lag and moves the current frame of the output and shaping histories to their first halves.
void quantizer_frame_end(ShapingQuantizerState *q, int32_t frame_length, int32_t last_lag);
