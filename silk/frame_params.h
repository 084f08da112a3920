// SILK frame parameters and the payload bitstream: the symbols of one 20 ms frame, written into the
// range encoder and read back by the decoder and the table-of-contents query, and the decoding of
// pitch lags from the lag and contour indices.
#ifndef TARVO_SILK_FRAME_PARAMS_H
#define TARVO_SILK_FRAME_PARAMS_H

#include <cstdint>

struct RangeCoder;
struct DecoderState;
struct EncoderFrameParams;

// Largest frame: 20 ms at 24 kHz.
constexpr int32_t kSilkMaxFrameLength = 480;
constexpr int32_t kSilkSubframes = 4;
constexpr int32_t kSilkMaxLpcOrder = 16;
constexpr int32_t kSilkLtpTaps = 5;
constexpr int32_t kSilkMaxFramesPerPayload = 5;
constexpr int32_t kSilkMaxPayloadBytes = 1024;

// Row of the per-rate tables for an internal rate: 0..3 for 8, 12, 16 and 24 kHz (any other: 3).
constexpr int32_t silk_rate_index(int32_t rate_khz)
{
    return rate_khz == 8 ? 0 : (rate_khz == 12 ? 1 : (rate_khz == 16 ? 2 : 3));
}

// Parameters of one frame as the decoder reads them.
struct DecoderFrameParams {
    int32_t pitch_lags[kSilkSubframes];  // samples
    int32_t gains[kSilkSubframes];  // Q16
    int32_t seed;  // 0..3
    int16_t lpc[2][kSilkMaxLpcOrder];  // Q12; set 0 first half, set 1 second half
    int16_t ltp_taps[kSilkSubframes * kSilkLtpTaps];  // Q14, five per subframe
    int32_t ltp_scale;  // Q14
    int32_t periodicity_index;  // 0..2
    int32_t pulse_rate_level;  // 0..8
    int32_t offset_type;  // 0 low, 1 high
    int32_t signal_type;  // 0 voiced, 1 unvoiced
    int32_t nlsf_interp_q2;  // 0..4
};

// What the bitstream writer keeps between the frames of a payload (part of the encoder's state).
struct FrameWriterState {
    int32_t internal_rate_khz;  // 8, 12, 16, 24
    int32_t frames_in_payload;  // frames already written into the current payload
    int32_t prev_type_offset;  // type/offset symbol of the previous frame
    int32_t vad_flag;  // voice activity of the frame being written
};

// Reads symbols 1..15 of the next frame from the decoder's range coder, updating the decoder's
// rate, previous type/offset symbol, last gain index, previous NLSFs, VAD flag, termination and
// bytes left. full_decoding 0 skips the NLSF-to-LPC conversion. Returns the range coder's error
// field afterwards (0 when the frame parsed).
int32_t read_frame_params(DecoderState *state, DecoderFrameParams *params, int32_t *pulses, int32_t full_decoding);

// Writes symbols 1..14 of a frame (the termination is written by the caller).
void write_frame_params(FrameWriterState *writer, RangeCoder *coder, const EncoderFrameParams *params,
                        const int8_t *pulses);

// Four subframe lags from the lag index, contour index and internal rate.
void decode_pitch_lags(int32_t lags[kSilkSubframes], int32_t lag_index, int32_t contour_index, int32_t rate_khz);

#endif
