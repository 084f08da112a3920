// SILK frame decoding: one 20 ms frame of a payload to 16-bit samples at the internal rate
// (excitation, long-term and LPC synthesis), or a concealed frame, then comfort noise and high-pass.
#ifndef TARVO_SILK_DECODER_H
#define TARVO_SILK_DECODER_H

#include <cstdint>

#include "silk/decoder_state.h"

// Decodes (lost 0) or conceals (lost 1) one frame into out[frame length]; *sample_count = samples
// written, *bytes_used = payload bytes taken (the whole payload on a corrupt frame). Returns 0,
// -11 (payload too long) or -12 (payload corrupt; the frame was concealed).
int32_t decode_frame(DecoderState *state, int16_t *out, int32_t *sample_count, const uint8_t *payload,
                     int32_t payload_length, int32_t lost, int32_t *bytes_used);

// Rate set-up; nothing happens when the rate is unchanged.
void set_internal_rate(DecoderState *state, int32_t rate_khz);

// Excitation, long-term and LPC synthesis of a good frame into out[frame length].
void synthesize_frame(DecoderState *state, const DecoderFrameParams *params, const int32_t *pulses, int16_t *out);

#endif
