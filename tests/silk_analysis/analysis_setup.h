// Test set-up of the encoder state fields that the analysis stages read: the rate-dependent sizes
// and the complexity presets, as encoder control sets them; and seeded Gaussian noise as input.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "silk/encoder_state.h"
#include "silk/frame_params.h"
#include "silk/tables.h"

namespace silk_test {

// n samples of zero-mean Gaussian noise with deviation sigma, the same for the same seed.
inline std::vector<float> gaussian(int n, float sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, sigma);
    std::vector<float> x(n);
    for (auto &v : x)
        v = d(rng);
    return x;
}

inline void configure_analysis(EncoderState *s, int32_t rate_khz, int32_t complexity)
{
    std::memset(s, 0, sizeof *s);
    const int32_t r = silk_rate_index(rate_khz);
    s->internal_rate_khz = rate_khz;
    s->frame_length = 20 * rate_khz;
    s->subframe_length = 5 * rate_khz;
    s->pitch_lookahead = 2 * rate_khz;
    s->pitch_window_length = 24 * rate_khz;
    s->lpc_order = rate_constants[r].lpc_order;
    s->ltp_rate_weight = rate_constants[r].ltp_rate_weight;
    s->nlsf_codebooks[0] = s->lpc_order == 10 ? &nlsf_codebook_10_voiced : &nlsf_codebook_16_voiced;
    s->nlsf_codebooks[1] = s->lpc_order == 10 ? &nlsf_codebook_10_unvoiced : &nlsf_codebook_16_unvoiced;
    s->nlsf_codebooks_float[0] = s->lpc_order == 10 ? &nlsf_codebook_10_voiced_float : &nlsf_codebook_16_voiced_float;
    s->nlsf_codebooks_float[1] =
        s->lpc_order == 10 ? &nlsf_codebook_10_unvoiced_float : &nlsf_codebook_16_unvoiced_float;
    const ComplexityPreset &p = complexity_presets[complexity];
    s->complexity = p.complexity;
    s->pitch_complexity = p.pitch_complexity;
    s->pitch_threshold_q16 = p.pitch_threshold_q16;
    s->pitch_lpc_order = p.pitch_lpc_order < s->lpc_order ? p.pitch_lpc_order : s->lpc_order;
    s->shaping_order = p.shaping_order;
    s->shaping_lookahead = p.shaping_lookahead_per_khz * rate_khz;
    s->shaping_window = 5 * rate_khz + 2 * s->shaping_lookahead;
    s->decision_states = p.decision_states;
    s->ltp_low_complexity = p.ltp_low_complexity;
    s->nlsf_survivors = p.nlsf_survivors;
    s->warping_q16 = p.warping_q16_per_khz * rate_khz;
    s->interpolate_nlsfs = p.interpolate_nlsfs;
    s->packet_ms = 20;
    s->prev_signal_type = 1;
    s->prev_pitch_lag = 100;
    s->first_frame_after_reset = 1;
    s->prefilter.prev_lag = 100;
    s->shaping_smoother.last_gain_index = 1;
    s->snr_target_db = 25.0f;
}

}  // namespace silk_test
