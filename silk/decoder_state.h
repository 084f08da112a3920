// The SILK decoder's state record (opaque to callers of the codec interface): range decoder,
// synthesis histories, rate set-up, packet bookkeeping, output resampler, concealment and comfort noise.
#ifndef TARVO_SILK_DECODER_STATE_H
#define TARVO_SILK_DECODER_STATE_H

#include <cstdint>

#include "silk/frame_params.h"
#include "silk/plc.h"
#include "silk/range_coder.h"
#include "silk/resampler.h"
#include "silk/tables.h"

// Zeroed samples kept in front of the histories that long pitch lags reach back into (at 12 kHz
// the longest lags start a few samples before the previous frame), and behind the pitch history
// for the shortest concealment lags.
constexpr int32_t kDecoderHistoryMargin = 16;

struct DecoderState {
    RangeCoder range;

    // Synthesis.
    int32_t prev_inv_gain_q16;
    int32_t ltp_state_buf[kDecoderHistoryMargin + 2 * kSilkMaxFrameLength + kDecoderHistoryMargin];  // Q16
    int32_t lpc_state[kSilkMaxLpcOrder + kSilkMaxFrameLength / kSilkSubframes];  // Q14
    int32_t excitation[kSilkMaxFrameLength];  // Q10
    int32_t residual[kSilkMaxFrameLength];  // Q10
    int16_t out_history_buf[kDecoderHistoryMargin + 2 * kSilkMaxFrameLength];
    int32_t prev_lag;
    int32_t last_gain_index;
    int32_t prev_type_offset;
    int32_t highpass_state[2];
    int16_t highpass_a_q13[2];
    int16_t highpass_b_q13[3];
    int32_t rate_khz;
    int32_t frame_length;
    int32_t subframe_length;
    int32_t lpc_order;
    int32_t prev_nlsf_q15[kSilkMaxLpcOrder];
    const NlsfCodebook *nlsf_codebooks[2];  // voiced, unvoiced
    int32_t first_frame_after_reset;
    int32_t loss_count;
    int32_t prev_signal_type;

    // Bitstream reading.
    int32_t vad_flag;
    int32_t termination;
    int32_t bytes_left;

    // Packet bookkeeping.
    int32_t frames_decoded;
    int32_t frames_in_last_packet;
    int32_t more_frames;
    int32_t last_termination;
    int32_t last_vad_flag;
    int32_t no_fec_counter;
    int32_t fec_offset;
    int32_t prev_api_rate_hz;

    // Output resampler and the rate pair it was configured for.
    ResamplerState resampler;
    int32_t resampler_in_khz;
    int32_t resampler_out_hz;

    ConcealmentState plc;
    ComfortNoiseState cng;
};

// Views of the histories past their zeroed front margins.
inline int32_t *decoder_ltp_state(DecoderState *s) { return s->ltp_state_buf + kDecoderHistoryMargin; }
inline int16_t *decoder_out_history(DecoderState *s) { return s->out_history_buf + kDecoderHistoryMargin; }

#endif
