// Frame encoding and payload building: runs the analysis chain over one 20 ms frame at the internal
// rate, quantises it, writes its symbols into the payload, finishes the payload when the packet is
// complete (appending the previous packet's redundant frame), and keeps the DTX and rate bookkeeping.
#pragma once

#include <cstdint>

struct EncoderState;
struct EncoderFrameParams;

// Encodes frame[frame_length]. *n_bytes: capacity of out on entry; the payload length on return
// (0 while the packet is incomplete). Returns 0, -4 (payload larger than the capacity: dropped) or
// -9 (range coder error).
int32_t encode_frame(EncoderState *state, uint8_t *out, int16_t *n_bytes, const int16_t *frame);

// The frame's redundant (in-band FEC) copy into out (capacity *length on entry, 1024 at most);
// *length = bytes of a finished redundant payload, else 0.
void encode_redundant_frame(EncoderState *state, EncoderFrameParams *params, uint8_t *out, int32_t *length,
                            const float *prefiltered);

// Gain adjustment for the LTP gain and the SNR target, gain quantisation, offset type and lambda.
void process_gains(EncoderFrameParams *params, EncoderState *state);

// Variable-cut-off high-pass at the head of the chain (the cut-off follows the pitch).
void highpass_variable(const EncoderFrameParams *params, EncoderState *state, int16_t *out, const int16_t *in);
