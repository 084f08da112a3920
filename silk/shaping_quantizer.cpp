// Noise-shaping quantiser: parameter conversion, variant selection and the sample-by-sample
// decision. The synthesis arithmetic mirrors the decoder's step for step.
#include "silk/shaping_quantizer.h"

#include <cstring>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/shaping_quantizer_internal.h"
#include "silk/tables.h"

namespace {

int16_t to_q(float v, float scale) { return sat16(float_to_int_round(v * scale)); }

}  // namespace

void quantizer_params_from_frame(QuantizerParams *out, const EncoderState *st, const EncoderFrameParams *p)
{
    // Zeroing first leaves every prediction and shaping coefficient past the active order at zero,
    // so the filters can read all 16 slots.
    std::memset(out, 0, sizeof(*out));
    // Both orders are capped at 16, the width of the coefficient rows.
    const int32_t order = st->lpc_order < 16 ? st->lpc_order : 16;
    const int32_t shaping_order = st->shaping_order < 16 ? st->shaping_order : 16;
    for (int32_t h = 0; h < 2; ++h) {
        for (int32_t i = 0; i < order; ++i)
            out->pred_q12[h][i] = to_q(p->pred_coefs[h][i], 4096.0f);
    }
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t j = 0; j < 5; ++j)
            out->ltp_q14[k][j] = to_q(p->ltp_coefs[k][j], 16384.0f);
        for (int32_t j = 0; j < shaping_order; ++j)
            out->shaping_q13[k][j] = to_q(p->quantizer_shaping_coefs[k][j], 8192.0f);
        out->harmonic_shaping_gain_q14[k] = float_to_int_round(p->harmonic_shaping_gain[k] * 16384.0f);
        out->tilt_q14[k] = float_to_int_round(p->tilt[k] * 16384.0f);
        const int32_t ar = float_to_int_round(p->lf_ar_shaping[k] * 16384.0f);
        const int32_t ma = float_to_int_round(p->lf_ma_shaping[k] * 16384.0f);
        // Packs AR into the high half and MA into the low half. The MA mask stops a negative MA
        // from spilling into the high half. Example: ar 8192 and ma -4096 give 0x2000F000.
        out->lf_shaping[k] =
            static_cast<int32_t>((static_cast<uint32_t>(ar) << 16) | (static_cast<uint32_t>(ma) & 0xFFFFu));
        // The gain is clamped just below 2^31 in float before rounding, so that float_to_int_round
        // always receives a value that fits in int32.
        float g = p->gains[k] * 65536.0f;
        if (g > 2147483008.0f)
            g = 2147483008.0f;
        if (g < -2147483008.0f)
            g = -2147483008.0f;
        out->gains_q16[k] = float_to_int_round(g);
    }
    out->lambda_q10 = float_to_int_round(p->lambda * 1024.0f);
    // The LTP scale is used only when signal_type is 0, the case this file treats as voiced. An
    // index outside 0..2 falls back to table entry 0.
    out->ltp_scale_q14 = p->signal_type == 0
                             ? ltp_scale_q14[p->ltp_scale_index < 0 || p->ltp_scale_index > 2 ? 0 : p->ltp_scale_index]
                             : 0;
}

// Converts the parameters and the float frame to fixed point, then picks the main or the redundant
// state. Delayed decision runs when there is more than one decision state or warping is positive;
// otherwise the sample-by-sample path runs.
void quantize_excitation(EncoderState *st, EncoderFrameParams *p, const float *prefiltered, int8_t *pulses,
                         int32_t use_redundant)
{
    QuantizerParams qp;
    quantizer_params_from_frame(&qp, st, p);
    int16_t input[kQuantizerMaxFrame];
    float_to_int16_array(st->frame_length, prefiltered, input);
    ShapingQuantizerState *q = use_redundant ? &st->redundant_quantizer : &st->quantizer;
    if (st->decision_states > 1 || st->warping_q16 > 0)
        shaping_quantize_delayed(st, p, q, input, pulses, &qp);
    else
        shaping_quantize(st, p, q, input, pulses, &qp);
}

int32_t quantizer_inverse_gain(int32_t gain_q16)
{
    // The gain is floored at 1 before inverting. The cap at 32767 keeps input * inv within int32
    // in scale_quantizer_states, since 32768 * 32767 < 2^31.
    const int32_t inv = inverse32_varq(gain_q16 > 1 ? gain_q16 : 1, 32);
    return inv < 32767 ? inv : 32767;
}

void quantizer_rewhiten(const ShapingQuantizerState *q, int16_t *rewhitened, const int16_t *a_q12, int32_t frame_length,
                        int32_t subframe, int32_t subframe_length, int32_t lag, int32_t order)
{
    // Re-whitening must cover the lag + 2 samples the five LTP taps reach back, plus order samples
    // to warm up the filter. Example: L 320, lag 100, order 16 gives start 202. A long lag makes
    // start negative, which reads into the zeroed margin.
    const int32_t start = frame_length - lag - order - 2;
    // A fresh zero filter state makes each re-whitening independent of earlier calls.
    int32_t filter_state[16] = {};
    lpc_residual_filter(quantizer_output_history(q) + start + subframe * subframe_length, a_q12, filter_state,
                        rewhitened + start, frame_length - start, order);
}

void quantizer_scale_ltp(int32_t *ltp, const int16_t *rewhitened, int32_t inv_q16, int32_t subframe,
                         int32_t ltp_scale_q14, int32_t ltp_index, int32_t lag)
{
    int32_t g = shl32(inv_q16, 16);
    // Only the first subframe is additionally scaled by ltp_scale_q14.
    if (subframe == 0)
        g = shl32(wmul(g, ltp_scale_q14), 2);
    // Rewrites just the lag + 2 entries behind ltp_index that the taps can reach; negative indices
    // are skipped.
    for (int32_t i = ltp_index - lag - 2; i < ltp_index; ++i) {
        if (i >= 0)
            ltp[i] = wmul(g, rewhitened[i]);
    }
}

// The frame being coded becomes the previous frame: the second half of both histories moves to the
// front. This must run after each frame, because shaping_quantize restarts both indices at
// frame_length.
void quantizer_frame_end(ShapingQuantizerState *q, int32_t frame_length, int32_t last_lag)
{
    q->prev_lag = last_lag;
    int16_t *out = quantizer_output_history(q);
    std::memmove(out, out + frame_length, sizeof(int16_t) * static_cast<size_t>(frame_length));
    std::memmove(q->shaping_history, q->shaping_history + frame_length,
                 sizeof(int32_t) * static_cast<size_t>(frame_length));
}

namespace {

// Inverse gain of subframe k, re-whitened LTP history, state rescaling after a gain change and the
// scaled input of the subframe.
void scale_quantizer_states(ShapingQuantizerState *q, int32_t *ltp, const int16_t *rewhitened, const int16_t *input,
                            int32_t *x_sc, const QuantizerParams *qp, int32_t k, int32_t lag, int32_t sub,
                            int32_t voiced)
{
    const int32_t inv = quantizer_inverse_gain(qp->gains_q16[k]);
    // A freshly re-whitened history is already at the new gain, so it is excluded from the
    // rescaling below.
    if (q->rewhitened)
        quantizer_scale_ltp(ltp, rewhitened, inv, k, qp->ltp_scale_q14, q->ltp_index, lag);
    if (inv != q->prev_inv_gain_q16) {
        // adj is new / old inverse gain in Q16. Every state still in the old scale is multiplied
        // by it, so the prediction stays continuous across the gain change.
        const int32_t adj = div32_varq(inv, q->prev_inv_gain_q16, 16);
        for (int32_t i = q->shaping_index - 4 * sub; i < q->shaping_index; ++i)
            q->shaping_history[i] = wmul32(adj, q->shaping_history[i]);
        if (!q->rewhitened && voiced) {
            for (int32_t i = q->ltp_index - lag - 2; i < q->ltp_index; ++i) {
                if (i >= 0)
                    ltp[i] = wmul32(adj, ltp[i]);
            }
        }
        q->lf_shaping_state = wmul32(adj, q->lf_shaping_state);
        for (int32_t i = 0; i < kQuantizerLpcHistory; ++i)
            q->lpc_state[i] = wmul32(adj, q->lpc_state[i]);
        for (int32_t i = 0; i < kQuantizerMaxShapingOrder; ++i)
            q->shaping_filter_state[i] = wmul32(adj, q->shaping_filter_state[i]);
    }
    for (int32_t i = 0; i < sub; ++i)
        x_sc[i] = (input[i] * inv) >> 6;
    q->prev_inv_gain_q16 = inv;
}

void quantize_subframe(ShapingQuantizerState *q, int32_t *ltp, const int32_t *x_sc, int8_t *pulses, int16_t *out,
                       const QuantizerParams *qp, const int16_t *a_q12, int32_t k, int32_t lag, int32_t voiced,
                       int32_t offset, int32_t sub, int32_t order, int32_t shaping_order)
{
    const int16_t *b = qp->ltp_q14[k];
    const int16_t *ar = qp->shaping_q13[k];
    // The harmonic gain is split: a quarter on each outer tap and a half on the centre tap.
    const int32_t harm_low = qp->harmonic_shaping_gain_q14[k] >> 2;
    const int32_t harm_high = qp->harmonic_shaping_gain_q14[k] >> 1;
    const int32_t tilt = qp->tilt_q14[k];
    const int32_t lf = qp->lf_shaping[k];
    const int32_t lf_high = lf >> 16;
    const int32_t lambda = qp->lambda_q10;
    const int32_t gain = qp->gains_q16[k];
    const int32_t half_lambda = lambda >> 1;
    // These are decision thresholds around the rate penalty lambda. Example: lambda 1024 and
    // offset 0 give t1 -2048, t2 -1024, t3 1024. Then r = 3000 yields pulse 2, r = -1500 yields
    // -1, and r = 500 yields 0.
    const int32_t t1 = -1536 - half_lambda;
    const int32_t t2 = -512 - half_lambda + ((offset * lambda) >> 10);
    const int32_t t3 = 512 + half_lambda;
    const int32_t ltp_start = q->ltp_index;
    const int32_t shp_start = q->shaping_index;
    // s points past the retained history, so s[i - 1 - j] reaches back into the previous
    // subframes' samples.
    int32_t *s = q->lpc_state + kQuantizerLpcHistory;

    for (int32_t i = 0; i < sub; ++i) {
        q->random_seed = random_next(q->random_seed);
        // dither is -1 or 0. Later lines use (x ^ dither) - dither to flip the sign when it is -1;
        // the excitation undoes the same flip.
        const int32_t dither = q->random_seed < 0 ? -1 : 0;

        int32_t lpc_pred = 0;
        for (int32_t j = 0; j < order; ++j)
            lpc_pred = add32_wrap(lpc_pred, wmul(s[i - 1 - j], a_q12[j]));

        int32_t ltp_pred = 0;
        if (voiced) {
            // The five taps p .. p-4 are centred on the sample lag positions back from the current
            // one.
            const int32_t p = ltp_start - lag + 2 + i;
            for (int32_t j = 0; j < 5; ++j)
                ltp_pred = add32_wrap(ltp_pred, wmul(ltp[p - j], b[j]));
        }

        int32_t *m = q->shaping_filter_state;
        // Shifts the shaping filter memory and inserts the previous output sample as the newest
        // entry.
        for (int32_t j = shaping_order - 1; j > 0; --j)
            m[j] = m[j - 1];
        m[0] = s[i - 1];
        int32_t n_ar = 0;
        for (int32_t j = 0; j < shaping_order; ++j)
            n_ar = add32_wrap(n_ar, wmul(m[j], ar[j]));
        n_ar = add32_wrap(n_ar >> 1, wmul(q->lf_shaping_state, tilt));

        const int32_t n_lf = add32_wrap(shl32(wmul(q->shaping_history[q->shaping_index - 1], lf), 2),
                                        wmul(q->lf_shaping_state, lf_high));

        int32_t n_ltp = 0;
        if (lag > 0) {
            const int32_t qi = shp_start - lag + 1 + i;
            const int32_t *h = q->shaping_history;
            // Three-tap harmonic shaping centred on the history sample one pitch period back.
            n_ltp = shl32(add32_wrap(wmul(add32_wrap(h[qi], h[qi - 2]), harm_low), wmul(h[qi - 1], harm_high)), 6);
        }

        int32_t r = sub32_wrap(
            x_sc[i], sub32_wrap(sub32_wrap(add32_wrap(sub32_wrap(ltp_pred, n_ltp) >> 4, lpc_pred), n_ar), n_lf));
        r = sub32_wrap(r ^ dither, dither);
        r = sub32_wrap(r, offset);
        // Clamping r to ±65536 bounds the pulse magnitude to 64, which fits the int8 pulses.
        r = r < -65536 ? -65536 : (r > 65536 ? 65536 : r);

        int32_t pulse = 0;
        if (r < t1)
            pulse = rshift_round(r + half_lambda, 10);
        else if (r < t2)
            pulse = -1;
        else if (r > t3)
            pulse = rshift_round(r - half_lambda, 10);
        pulses[i] = static_cast<int8_t>(pulse);

        const int32_t exc = sub32_wrap(add32_wrap(shl32(pulse, 10), offset) ^ dither, dither);
        const int32_t lpc_exc = add32_wrap(exc, rshift_round(ltp_pred, 4));
        const int32_t y = add32_wrap(lpc_exc, lpc_pred);
        // Reconstructs the output by applying the gain back to y, the same synthesis the decoder
        // performs.
        out[i] = sat16(rshift_round(wmul32(y, gain), 10));

        s[i] = shl32(y, 4);
        const int32_t f = sub32_wrap(y, n_ar);
        q->lf_shaping_state = shl32(f, 2);
        q->shaping_history[q->shaping_index] = sub32_wrap(f, n_lf);
        ltp[q->ltp_index] = shl32(lpc_exc, 6);
        ++q->shaping_index;
        ++q->ltp_index;
        // The seed advances by each chosen pulse, so the dither sequence depends on the decisions
        // already made.
        q->random_seed = add32_wrap(q->random_seed, pulse);
    }
    // Keeps the newest kQuantizerLpcHistory samples at the front for the next subframe.
    std::memmove(q->lpc_state, q->lpc_state + sub, sizeof(int32_t) * kQuantizerLpcHistory);
}

}  // namespace

void shaping_quantize(const EncoderState *st, const EncoderFrameParams *p, ShapingQuantizerState *q,
                      const int16_t *input, int8_t *pulses, const QuantizerParams *qp)
{
    const int32_t L = st->frame_length;
    const int32_t sub = st->subframe_length;
    const int32_t order = st->lpc_order;
    const int32_t voiced = p->signal_type == 0;
    // interp is 0 when nlsf_interp_q2 is 4, and 1 otherwise.
    const int32_t interp = p->nlsf_interp_q2 == 4 ? 0 : 1;
    const int32_t offset = quant_offset_q10[p->signal_type & 1][p->quant_offset_type & 1];

    int32_t ltp[2 * kQuantizerMaxFrame] = {};
    int16_t rewhitened_buf[kQuantizerHistoryMargin + 2 * kQuantizerMaxFrame] = {};
    int16_t *rewhitened = rewhitened_buf + kQuantizerHistoryMargin;
    int32_t x_sc[kQuantizerMaxSubframe];

    // Indices restart at L each frame, after the previous frame moved by quantizer_frame_end.
    q->ltp_index = L;
    q->shaping_index = L;
    q->random_seed = p->seed;
    int32_t lag = q->prev_lag;
    int16_t *out = quantizer_output_history(q) + L;

    for (int32_t k = 0; k < 4; ++k) {
        // With interp 1, subframes 0–1 use predictor set 0 and subframes 2–3 use set 1. With
        // interp 0, the index is always 1.
        const int16_t *a = qp->pred_q12[(k >> 1) | (1 - interp)];
        q->rewhitened = 0;
        if (voiced) {
            lag = p->pitch_lags[k];
            // Re-whitens at subframes 0 and 2 when interp is 1, and only at subframe 0 otherwise.
            // The LTP index then restarts at L to match the new history.
            if ((k & (3 - 2 * interp)) == 0) {
                quantizer_rewhiten(q, rewhitened, a, L, k, sub, lag, order);
                q->rewhitened = 1;
                q->ltp_index = L;
            }
        }
        scale_quantizer_states(q, ltp, rewhitened, input + k * sub, x_sc, qp, k, lag, sub, voiced);
        quantize_subframe(q, ltp, x_sc, pulses + k * sub, out + k * sub, qp, a, k, lag, voiced, offset, sub, order,
                          st->shaping_order);
    }
    quantizer_frame_end(q, L, p->pitch_lags[3]);
}
