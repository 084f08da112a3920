// Packet-loss concealment and comfort noise of the SILK decoder: what is played for a missing or
// corrupt frame, the fade back into decoded speech, and noise shaped like the recent inactive frames.
#ifndef TARVO_SILK_PLC_H
#define TARVO_SILK_PLC_H

#include <cstdint>

struct DecoderState;
struct DecoderFrameParams;

struct ConcealmentState {
    int32_t pitch_lag_q8;
    int16_t ltp_taps_q14[5];
    int16_t prev_lpc_q12[16];
    int32_t last_frame_lost;
    int32_t rand_seed;
    int16_t rand_scale_q14;
    int32_t conc_energy;
    int32_t conc_energy_shift;
    int16_t prev_ltp_scale_q14;
    int32_t prev_gains_q16[4];
    int32_t rate_khz;
};

struct ComfortNoiseState {
    int32_t exc_buf_q10[480];
    int32_t smth_nlsf_q15[16];
    int32_t synth_state[16];
    int32_t smth_gain_q16;
    int32_t rand_seed;
    int32_t rate_khz;
};

// Records a good frame (lost 0) or conceals one (lost 1, adds 1 to the loss count); a change of
// internal rate first resets the concealment pitch lag.
void plc_handle_frame(DecoderState *state, DecoderFrameParams *params, int16_t *samples, int32_t lost);
// Resets the concealment pitch lag for the current internal rate.
void plc_reset(DecoderState *state);
void plc_update(DecoderState *state, const DecoderFrameParams *params);
void plc_conceal(DecoderState *state, DecoderFrameParams *params, int16_t *out);
void plc_glue_frames(DecoderState *state, int16_t *samples, int32_t length);

void cng_reset(DecoderState *state);
void cng_add_noise(DecoderState *state, const DecoderFrameParams *params, int16_t *samples, int32_t length);

// Comfort-noise synthesis filter: A in Q12, state (newest last) in Q14; order even, at most 16.
void lpc_synthesis_q12(const int16_t *in, const int16_t *a_q12, int32_t *state, int16_t *out, int32_t length,
                       int32_t order);

#endif
