// Short-term prediction analysis and the frame's prediction stage (see prediction_analysis.h).
#include "silk/prediction_analysis.h"

#include <cfloat>
#include <cstring>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/lpc_analysis.h"
#include "silk/lpc_filters.h"
#include "silk/nlsf_encode.h"

namespace {

// Longest subframe (5 ms at 24 kHz) plus order history samples; each LPC input block has this
// layout.
constexpr int32_t kMaxOrder = 16;
constexpr int32_t kMaxSubframe = 5 * 24;
constexpr int32_t kMaxBlock = kMaxSubframe + kMaxOrder;
// Slight bandwidth expansion applied to every Burg predictor.
constexpr float kLpcChirp = 0.99995f;

}  // namespace

void scale_copy_float(float *out, const float *in, float factor, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        out[i] = factor * in[i];
}

// Burg runs over all 4 blocks. When interpolation is allowed, it also runs over the last 2 blocks,
// and subtracting that energy leaves the first half's residual energy. The first half then tries
// interpolation factors 0.75 down to 0, keeping the lowest energy; interp_q2 4 means no
// interpolation.
void find_lpc_interpolated(float *nlsf, int32_t *interp_q2, const float *prev_nlsf_q, int32_t interpolation_allowed,
                           int32_t order, const float *lpc_input, int32_t block_length)
{
    const int32_t n = block_length;
    *interp_q2 = 4;
    float a[kMaxOrder];
    float energy = burg_modified_float(a, lpc_input, n, 4, order);
    chirp_coefficients_float(a, order, kLpcChirp);

    if (interpolation_allowed == 1) {
        // Predictor of the second half; the first half may use an interpolation towards it.
        float a2[kMaxOrder];
        energy -= burg_modified_float(a2, lpc_input + 2 * n, n, 2, order);
        chirp_coefficients_float(a2, order, kLpcChirp);
        lpc_to_nlsf_float(nlsf, a2, order);
        // With FLT_MAX, the first factor tried can never cause the early stop.
        float prev_energy = FLT_MAX;
        for (int32_t k = 3; k >= 0; --k) {
            float nlsf0[kMaxOrder];
            float a0[kMaxOrder];
            float residual[2 * kMaxBlock];
            interpolate_float(nlsf0, prev_nlsf_q, nlsf, 0.25f * static_cast<float>(k), order);
            nlsf_to_stable_lpc_float(a0, nlsf0, order);
            lpc_analysis_filter_float(residual, a0, lpc_input, 2 * n, order);
            // Skips the first order samples of each block, which only warm up the filter.
            const float e = static_cast<float>(sum_squares_float(residual + order, n - order) +
                                               sum_squares_float(residual + n + order, n - order));
            if (e < energy) {
                energy = e;
                *interp_q2 = k;
            } else if (e > prev_energy) {
                // Stops once the energy rises against the previous factor.
                break;
            }
            prev_energy = e;
        }
    }
    if (*interp_q2 == 4)
        lpc_to_nlsf_float(nlsf, a, order);
}

void process_nlsfs(EncoderState *state, EncoderFrameParams *params, float *nlsf)
{
    const int32_t order = state->lpc_order;
    const float activity = state->speech_activity;
    float mu, fluctuation_weight;
    // Example: fully active voiced speech gives mu 0.001 and fluctuation weight 0.05.
    if (params->signal_type == 0) {
        mu = 0.002f - 0.001f * activity;
        fluctuation_weight = 0.1f - 0.05f * activity;
    } else {
        mu = 0.005f - 0.004f * activity;
        fluctuation_weight = 0.2f - 0.1f * (activity + params->sparseness);
    }

    const float *prev = state->lpc_analysis.prev_nlsf_q;
    const bool interpolate = state->interpolate_nlsfs == 1 && params->nlsf_interp_q2 < 4;
    const float f = 0.25f * static_cast<float>(params->nlsf_interp_q2);
    float w[kMaxOrder];
    nlsf_weights(w, nlsf, order);
    if (interpolate) {
        float nlsf0[kMaxOrder];
        float w0[kMaxOrder];
        interpolate_float(nlsf0, prev, nlsf, f, order);
        nlsf_weights(w0, nlsf0, order);
        // Blends in the first-half weights scaled by f squared; for f 0.5 this gives 0.5 * (w +
        // 0.25 * w0).
        for (int32_t i = 0; i < order; ++i)
            w[i] = 0.5f * (w[i] + f * f * w0[i]);
    }

    nlsf_vq_encode(params->nlsf_indices, nlsf, state->nlsf_codebooks_float[params->signal_type == 0 ? 0 : 1], prev, w,
                   mu, fluctuation_weight, state->nlsf_survivors, order, state->first_frame_after_reset);

    // pred_coefs are built from nlsf as it stands after nlsf_vq_encode: index 1 is the second
    // half, index 0 the first half.
    nlsf_to_stable_lpc_float(params->pred_coefs[1], nlsf, order);
    if (interpolate) {
        float nlsf0[kMaxOrder];
        interpolate_float(nlsf0, prev, nlsf, f, order);
        nlsf_to_stable_lpc_float(params->pred_coefs[0], nlsf0, order);
    } else {
        std::memcpy(params->pred_coefs[0], params->pred_coefs[1], sizeof params->pred_coefs[1]);
    }
}

// Each half is filtered with its own predictor over two blocks. The first order samples of each
// block are skipped, and gain squared undoes the inverse-gain scaling of lpc_input.
void compute_residual_energies(float energies[4], const float *lpc_input, const float predictors[2][16],
                               const float gains[4], int32_t subframe_length, int32_t order)
{
    const int32_t n = subframe_length + order;
    float residual[2 * kMaxBlock];
    for (int32_t half = 0; half < 2; ++half) {
        lpc_analysis_filter_float(residual, predictors[half], lpc_input + 2 * half * n, 2 * n, order);
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t k = 2 * half + i;
            energies[k] =
                gains[k] * gains[k] * static_cast<float>(sum_squares_float(residual + i * n + order, subframe_length));
        }
    }
}

void analyze_prediction(EncoderState *state, EncoderFrameParams *params, const float *pitch_residual)
{
    const int32_t frame = state->frame_length;
    const int32_t sub = state->subframe_length;
    const int32_t order = state->lpc_order;
    const int32_t block = sub + order;
    // Skips the frame-length history at the start of the analysis buffer, so x points at the
    // current frame.
    const float *x = encoder_analysis_buffer(state) + frame;

    float inverse_gains[4];
    float weights[4];
    for (int32_t k = 0; k < 4; ++k) {
        inverse_gains[k] = 1.0f / params->gains[k];
        weights[k] = inverse_gains[k] * inverse_gains[k];
    }

    float lpc_input[4 * kMaxBlock];
    if (params->signal_type == 0) {
        float matrices[4][kLtpMatrixSize];
        find_ltp_coefficients(&params->ltp_coefs[0][0], matrices, &params->ltp_prediction_gain, pitch_residual,
                              pitch_residual + frame / 2, params->pitch_lags, weights, sub, frame);
        quantize_ltp_gains(&params->ltp_coefs[0][0], params->ltp_indices, &params->periodicity_index, matrices,
                           state->ltp_rate_weight, state->ltp_low_complexity);
        ltp_scale_control(state, params);
        // Writes 4 blocks, each starting order samples before its subframe and scaled by the
        // inverse gain; the unvoiced branch builds the same layout without LTP.
        ltp_analysis_filter(lpc_input, x - order, &params->ltp_coefs[0][0], params->pitch_lags, inverse_gains, sub,
                            order);
    } else {
        for (int32_t k = 0; k < 4; ++k)
            scale_copy_float(lpc_input + k * block, x + k * sub - order, inverse_gains[k], block);
        std::memset(params->ltp_coefs, 0, sizeof params->ltp_coefs);
        params->ltp_prediction_gain = 0.0f;
    }

    float nlsf[kMaxOrder];
    find_lpc_interpolated(nlsf, &params->nlsf_interp_q2, state->lpc_analysis.prev_nlsf_q,
                          state->interpolate_nlsfs * (1 - state->first_frame_after_reset), order, lpc_input, block);
    process_nlsfs(state, params, nlsf);
    compute_residual_energies(params->residual_energies, lpc_input, params->pred_coefs, params->gains, sub, order);
    // Updated last, so process_nlsfs still interpolates from the previous frame's NLSFs.
    std::memcpy(state->lpc_analysis.prev_nlsf_q, nlsf, static_cast<size_t>(order) * sizeof(float));
}
