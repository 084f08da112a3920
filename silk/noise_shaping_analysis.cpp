// Noise-shaping analysis: shaping filters, gains and shaping controls per frame (see
// noise_shaping_analysis.h).
#include "silk/noise_shaping_analysis.h"

#include <cmath>
#include <cstring>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/lpc_analysis.h"
#include "silk/lpc_filters.h"

namespace {

constexpr float kCoefLimit = 3.999f;
// Sized for 15 ms at 24 kHz (360 samples); shaping_window must not exceed it.
constexpr int32_t kMaxWindow = 5 * 24 + 2 * 5 * 24;

float sigmoid(float x) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x)))); }

float pow2(double x) { return static_cast<float>(std::exp2(x)); }

// Computes log2 through log10; 3.32192809488736 is 1 / log10(2).
float log2_float(double x) { return static_cast<float>(3.32192809488736 * std::log10(x)); }

// Monic warped form in place; returns the gain that was applied.
float to_monic(float *c, float lambda, int32_t order)
{
    // The backward pass reduces each c[i-1] by lambda times the already-updated c[i]. All
    // coefficients are then scaled by (1 - lambda^2) / (1 + lambda c[0]), and that factor is
    // returned so from_monic can undo it. With lambda 0 the coefficients come out unchanged and
    // the gain is 1.
    for (int32_t i = order - 1; i > 0; --i)
        c[i - 1] -= lambda * c[i];
    const float gain = (1.0f - lambda * lambda) / (1.0f + lambda * c[0]);
    for (int32_t i = 0; i < order; ++i)
        c[i] *= gain;
    return gain;
}

void from_monic(float *c, float lambda, float gain, int32_t order)
{
    // Undoes to_monic given the same lambda and gain. The forward pass reads c[i] before restoring
    // it, matching the backward pass that used the updated value, and the linear scaling commutes
    // with this pass.
    for (int32_t i = 1; i < order; ++i)
        c[i - 1] += lambda * c[i];
    const float inv = 1.0f / gain;
    for (int32_t i = 0; i < order; ++i)
        c[i] *= inv;
}

// Sparseness of the pitch residual: how much the energy of 2 ms blocks jumps from block to block.
float residual_sparseness(const float *residual, int32_t rate_khz)
{
    // Ten blocks of 2 ms (32 samples at 16 kHz) make 20 ms. Adding n to each energy makes a silent
    // block give log2(n) rather than minus infinity.
    const int32_t n = 2 * rate_khz;
    float prev = 0.0f;
    float variation = 0.0f;
    for (int32_t i = 0; i < 10; ++i) {
        const float e = log2_float(static_cast<double>(n) + sum_squares_float(residual + i * n, n));
        if (i > 0)
            variation += std::fabs(e - prev);
        prev = e;
    }
    // A total variation of 5 in log2 energy maps to 0.5. Steady energy (variation 0) gives about
    // 0.12, and larger jumps approach 1.
    return sigmoid(0.4f * (variation - 5.0f));
}

}  // namespace

float warped_gain(const float *coefs, float lambda, int32_t order)
{
    // Horner-style backward recursion g = coefs[i] - lambda g. The gain is 1 / (1 + lambda g),
    // which is exactly 1 when lambda is 0.
    float g = coefs[order - 1];
    for (int32_t i = order - 2; i >= 0; --i)
        g = -lambda * g + coefs[i];
    return 1.0f / (1.0f + lambda * g);
}

void limit_warped_coefs(float *synthesis, float *analysis, float lambda, int32_t order)
{
    float gain_s = to_monic(synthesis, lambda, order);
    float gain_a = to_monic(analysis, lambda, order);
    // Both predictors share one largest magnitude and one chirp factor per round. After ten rounds
    // the coefficients are left in monic form whatever their size.
    for (int32_t it = 0; it < 10; ++it) {
        float largest = -1.0f;
        int32_t index = 0;
        for (int32_t i = 0; i < order; ++i) {
            const float v = std::fmax(std::fabs(synthesis[i]), std::fabs(analysis[i]));
            if (v > largest) {
                largest = v;
                index = i;
            }
        }
        if (largest <= kCoefLimit)
            return;
        // Chirping acts on the plain predictors, so both leave monic form here and return to it
        // below with fresh gains.
        from_monic(synthesis, lambda, gain_s, order);
        from_monic(analysis, lambda, gain_a, order);
        // The widening grows with the excess over the limit and with the round, and shrinks for a
        // peak at a higher index. For example, round 0 with a peak of 5 at index 0 gives 0.99 -
        // 0.8 * 1.001 / 5 ≈ 0.830.
        const float chirp = 0.99f - (0.8f + 0.1f * static_cast<float>(it)) * (largest - kCoefLimit) /
                                        (largest * static_cast<float>(index + 1));
        chirp_coefficients_float(synthesis, order, chirp);
        chirp_coefficients_float(analysis, order, chirp);
        gain_s = to_monic(synthesis, lambda, order);
        gain_a = to_monic(analysis, lambda, order);
    }
}

void analyze_noise_shaping(EncoderState *state, EncoderFrameParams *params, const float *pitch_residual,
                           const float *input)
{
    const int32_t fs = state->internal_rate_khz;
    const int32_t sub = state->subframe_length;
    const int32_t order = state->shaping_order;
    const float activity = state->speech_activity;
    // pitch_search returns 0 for a voiced frame, so signal type 0 means voiced here.
    const bool voiced = params->signal_type == 0;

    // SNR target and qualities.
    float snr = state->snr_target_db - 0.05f * state->buffered_ms;
    // The FEC compensation is taken off only in active speech, meaning activity above 0.5.
    if (activity > 0.5f)
        snr -= state->fec_snr_compensation;
    params->current_snr_db = snr;
    params->input_quality = 0.5f * (params->input_quality_bands[0] + params->input_quality_bands[1]);
    // Coding quality is 0.5 at an 18 dB target and rises towards 1 for higher targets.
    params->coding_quality = sigmoid(0.25f * (snr - 18.0f));
    const float iq = params->input_quality;
    const float cq = params->coding_quality;

    const float b = 1.0f - activity;
    // Low activity lowers the adjusted SNR by up to 4 dB. The cut scales with (1 - activity)^2, so
    // at activity 0.5 it is a quarter of the full amount.
    float snr_adj = snr - 4.0f * cq * (0.5f + 0.5f * iq) * b * b;
    if (voiced) {
        snr_adj += 2.0f * state->ltp_correlation;
        params->quant_offset_type = 0;
        params->sparseness = 0.0f;
    } else {
        snr_adj += (6.0f - 0.4f * snr) * (1.0f - iq);
        params->sparseness = residual_sparseness(pitch_residual, fs);
        // Sparse residuals (above 0.75) take offset type 0, like voiced frames; all others take
        // type 1.
        params->quant_offset_type = params->sparseness > 0.75f ? 0 : 1;
        snr_adj += 2.0f * (params->sparseness - 0.5f);
    }

    // Bandwidth expansion of the two filters and the warping.
    const float s = 0.001f * params->pitch_prediction_gain;
    // Strong short-term prediction widens both filters more. A prediction gain of 1000 gives s = 1
    // and base 0.475, against 0.95 at gain 0.
    const float base = 0.95f / (1.0f + s * s);
    const float delta = 0.01f * (1.0f - 0.75f * cq);
    const float expand_q = base + delta;
    // This factor is relative, because a is copied from q after q has already been widened by
    // expand_q.
    const float expand_a = (base - delta) / expand_q;
    const float lambda = state->warping_q16 > 0 ? static_cast<float>(state->warping_q16) / 65536.0f + 0.01f * cq : 0.0f;

    // Short-term envelope per subframe from a sine-sloped window around it.
    const int32_t window = state->shaping_window;
    // The window is a sine rise of slope samples, one 5 ms subframe left as it is, and a sine
    // fall. It starts shaping_lookahead samples before each subframe.
    const int32_t slope = (window - 5 * fs) / 2;
    for (int32_t k = 0; k < 4; ++k) {
        const float *x = input - state->shaping_lookahead + k * sub;
        float w[kMaxWindow];
        apply_sine_window(w, x, 1, slope);
        std::memcpy(w + slope, x + slope, static_cast<size_t>(5 * fs) * sizeof(float));
        apply_sine_window(w + slope + 5 * fs, x + slope + 5 * fs, 2, slope);

        float r[kShapingMaxOrder + 1];
        if (state->warping_q16 > 0)
            warped_autocorrelation_float(r, w, lambda, window, order);
        else
            autocorrelation_float(r, w, window, order + 1);
        // A tiny white-noise floor on the zero lag keeps the recursion well conditioned for
        // near-silent or tonal input.
        r[0] *= 1.00001f;

        float q[kShapingMaxOrder];
        const float residual = levinson_durbin_float(q, r, order);
        // The square root of the residual energy is the subframe's raw gain; with warping,
        // warped_gain's correction is applied as well.
        params->gains[k] = std::sqrt(residual);
        if (state->warping_q16 > 0)
            params->gains[k] *= warped_gain(q, lambda, order);

        chirp_coefficients_float(q, order, expand_q);
        float a[kShapingMaxOrder];
        std::memcpy(a, q, static_cast<size_t>(order) * sizeof(float));
        chirp_coefficients_float(a, order, expand_a);

        float gain_q, gain_a;
        inverse_prediction_gain_float(&gain_q, q, order);
        inverse_prediction_gain_float(&gain_a, a, order);
        // Compares the filters' inverse prediction gains: a ratio of 1 gives a prefilter gain of
        // 1, and a ratio of 0 gives 0.3.
        params->prefilter_gains[k] = 1.0f - 0.7f * (1.0f - gain_q / gain_a);

        limit_warped_coefs(q, a, lambda, order);
        std::memcpy(params->quantizer_shaping_coefs[k], q, static_cast<size_t>(order) * sizeof(float));
        std::memcpy(params->prefilter_shaping_coefs[k], a, static_cast<size_t>(order) * sizeof(float));
    }

    // Gains: the SNR adjustment, a noise floor and a floor relative to the average gain.
    const float mult = pow2(-0.16 * static_cast<double>(snr_adj));
    // add is computed once from avg_gain as it stands at the frame start: a floor of 2^0.64 plus
    // avg_gain / 256.
    const float add = pow2(0.64) + pow2(-8.0) * state->avg_gain;
    for (int32_t k = 0; k < 4; ++k) {
        // Each 1 dB of adjusted SNR scales the gains by 2^-0.16, about 0.895, before the floor is
        // added.
        params->gains[k] = params->gains[k] * mult + add;
        // avg_gain follows the gains slowly, at a rate of 0.001 per subframe scaled by speech
        // activity.
        state->avg_gain += activity * 0.001f * (params->gains[k] - state->avg_gain);
    }

    // De-essing of unvoiced frames with a falling spectrum at the wide rates.
    float gain_mult = 1.05f + 0.1f * cq;
    // Only unvoiced frames with non-positive input tilt are de-essed. The strength grows with the
    // fall, the activity and the lack of sparseness, and 24 kHz cuts twice as hard per unit as 16
    // kHz.
    if (params->input_tilt <= 0.0f && !voiced) {
        const float strength = -params->input_tilt * activity * (1.0f - params->sparseness);
        if (fs == 24)
            gain_mult *= pow2(-0.32 * static_cast<double>(strength));
        else if (fs == 16)
            gain_mult *= pow2(-0.16 * static_cast<double>(strength));
    }
    for (int32_t k = 0; k < 4; ++k)
        params->prefilter_gains[k] *= gain_mult;

    // Low-frequency and tilt shaping.
    const float lf_strength = 3.0f * (1.0f + 0.5f * (params->input_quality_bands[0] - 1.0f));
    float tilt;
    if (voiced) {
        for (int32_t k = 0; k < 4; ++k) {
            // Voiced shaping follows the pitch lag. With fs 16 and lag 160, bk = 0.0125 + 0.01875
            // = 0.03125 and lf_ma = -0.96875; with lf_strength 3 (band-0 quality 1), lf_ar =
            // 0.875.
            const float bk = 0.2f / static_cast<float>(fs) + 3.0f / static_cast<float>(params->pitch_lags[k]);
            params->lf_ma_shaping[k] = bk - 1.0f;
            params->lf_ar_shaping[k] = 1.0f - bk - bk * lf_strength;
        }
        tilt = -0.3f - (0.7f * 0.35f) * activity;
    } else {
        const float bk = 1.3f / static_cast<float>(fs);
        for (int32_t k = 0; k < 4; ++k) {
            params->lf_ma_shaping[k] = bk - 1.0f;
            params->lf_ar_shaping[k] = 1.0f - bk - 0.6f * bk * lf_strength;
        }
        tilt = -0.3f;
    }

    // Harmonic shaping, smoothed across subframes with the tilt.
    const float boost = 0.1f * (1.0f - cq) * state->ltp_correlation + 0.1f * (1.0f - iq);
    const float harmonic_gain =
        voiced ? (0.3f + 0.2f * (1.0f - (1.0f - cq) * iq)) * std::sqrt(state->ltp_correlation) : 0.0f;
    ShapingSmootherState &sm = state->shaping_smoother;
    for (int32_t k = 0; k < 4; ++k) {
        // One-pole smoothers kept in state across frames. Each subframe moves 40% of the way
        // towards the frame's target, so early subframes still lean on the previous frame.
        sm.harmonic_boost_smooth += 0.4f * (boost - sm.harmonic_boost_smooth);
        params->harmonic_boost[k] = sm.harmonic_boost_smooth;
        sm.harmonic_shaping_gain_smooth += 0.4f * (harmonic_gain - sm.harmonic_shaping_gain_smooth);
        params->harmonic_shaping_gain[k] = sm.harmonic_shaping_gain_smooth;
        sm.tilt_smooth += 0.4f * (tilt - sm.tilt_smooth);
        params->tilt[k] = sm.tilt_smooth;
    }
}
