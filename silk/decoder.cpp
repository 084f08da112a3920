// SILK frame decoding: rate set-up, excitation, long-term prediction with re-whitening of the past
// output, LPC synthesis, and the per-frame sequence of decode or conceal, comfort noise and high-pass.
#include "silk/decoder.h"

#include <cstring>

#include "silk/codec_api.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/frame_params.h"
#include "silk/plc.h"
#include "silk/range_coder.h"
#include "silk/tables.h"

// Sets frame geometry, LPC order and codebooks for one rate: 16 kHz gives a 320-sample frame of
// four 80-sample subframes with order 16, and 8 kHz gives 160 and 40 with order 10.
// codec_decoder_init zeroes the state first, so its call with 24 always gets past the early
// return.
void set_internal_rate(DecoderState *st, int32_t rate_khz)
{
    // A repeated call with the current rate keeps every history, so decode_frame's restore after a
    // failed read costs nothing unless the read moved the rate.
    if (st->rate_khz == rate_khz)
        return;
    st->rate_khz = rate_khz;
    st->frame_length = 20 * rate_khz;
    st->subframe_length = 5 * rate_khz;
    if (rate_khz == 8) {
        st->lpc_order = 10;
        st->nlsf_codebooks[0] = &nlsf_codebook_10_voiced;
        st->nlsf_codebooks[1] = &nlsf_codebook_10_unvoiced;
    } else {
        st->lpc_order = 16;
        st->nlsf_codebooks[0] = &nlsf_codebook_16_voiced;
        st->nlsf_codebooks[1] = &nlsf_codebook_16_unvoiced;
    }
    // Histories built at the old frame length would be misread, so synthesis restarts from silence
    // with a fixed lag and gain index.
    std::memset(st->lpc_state, 0, sizeof(int32_t) * kSilkMaxLpcOrder);
    std::memset(decoder_out_history(st), 0, sizeof(int16_t) * kSilkMaxFrameLength);
    std::memset(st->prev_nlsf_q15, 0, sizeof(st->prev_nlsf_q15));
    st->prev_lag = 100;
    st->last_gain_index = 1;
    st->prev_signal_type = 0;
    st->first_frame_after_reset = 1;
    // Only the feedback coefficients are looked up per rate; the feed-forward ones are shared.
    const int32_t r = silk_rate_index(rate_khz);
    st->highpass_a_q13[0] = decoder_highpass_a_q13[r][0];
    st->highpass_a_q13[1] = decoder_highpass_a_q13[r][1];
    for (int32_t i = 0; i < 3; ++i)
        st->highpass_b_q13[i] = decoder_highpass_b_q13[i];
}

// LPC synthesis of one subframe: state ls holds the last kSilkMaxLpcOrder outputs (Q14) before
// sub new ones. Order is a template constant for the two orders in use so that the filter loop is
// unrolled (the hot loop of the decoder); 0 takes the order at run time. Sums wrap as 32 bits.
template <int Order>
void lpc_synthesis(int32_t *ls, const int16_t *a, const int32_t *res, int32_t gain, int16_t *o, int32_t sub,
                   int32_t order = Order)
{
    const int32_t n = Order != 0 ? Order : order;
    for (int32_t i = 0; i < sub; ++i) {
        // h sits on the newest sample before i, so h[-j] is j + 1 samples back; the first samples
        // reach into the previous subframe's tail kept at the front of ls.
        const int32_t *h = ls + kSilkMaxLpcOrder + i - 1;
        int32_t pred = 0;
        for (int32_t j = 0; j < n; ++j)
            pred = add32_wrap(pred, wmul(h[-j], a[j]));
        const int32_t v = add32_wrap(res[i], pred);
        // The Q14 history keeps v shifted left 4, while the output is v times the gain, rounded by
        // 10 bits and saturated.
        ls[kSilkMaxLpcOrder + i] = shl32(v, 4);
        o[i] = sat16(rshift_round(wmul32(v, gain), 10));
    }
}

void synthesize_frame(DecoderState *st, const DecoderFrameParams *p, const int32_t *pulses, int16_t *out)
{
    const int32_t L = st->frame_length;
    const int32_t sub = st->subframe_length;
    const int32_t order = st->lpc_order;
    int32_t *ltp = decoder_ltp_state(st);
    int16_t *hist = decoder_out_history(st);

    // 1.-2. Excitation from the pulses, the quantisation offset and the sign generator.
    const int32_t offset = quant_offset_q10[p->signal_type & 1][p->offset_type & 1];
    // With interpolation the mask below is 1, so re-whitening runs at subframes 0 and 2 where a
    // new coefficient set starts; otherwise the mask is 3 and only subframe 0 re-whitens.
    const int32_t interpolated = p->nlsf_interp_q2 < 4 ? 1 : 0;
    int32_t seed = p->seed;
    // Each pulse becomes Q10 plus the offset, negated on a negative seed; adding the pulse back
    // into the seed ties the sign sequence to the pulses.
    for (int32_t n = 0; n < L; ++n) {
        seed = random_next(seed);
        int32_t e = add32_wrap(shl32(pulses[n], 10), offset);
        if (seed < 0)
            e = neg32_wrap(e);
        st->excitation[n] = e;
        seed = add32_wrap(seed, pulses[n]);
    }

    // 3. Subframes.
    int16_t *o = hist + L;
    // The pitch history is written from index L: below lie the re-whitened past samples, and type
    // 0 samples append here, so short lags read this frame's own residual.
    int32_t ltp_index = L;
    int16_t rewhitened_buf[kDecoderHistoryMargin + kSilkMaxFrameLength];
    int16_t *rewhitened = rewhitened_buf + kDecoderHistoryMargin;
    for (int32_t k = 0; k < kSilkSubframes; ++k) {
        int16_t a[kSilkMaxLpcOrder];
        std::memcpy(a, p->lpc[k >> 1], sizeof(a));
        int16_t b[kSilkLtpTaps];
        std::memcpy(b, &p->ltp_taps[k * kSilkLtpTaps], sizeof(b));
        const int32_t gain = p->gains[k];
        int32_t type = p->signal_type;
        int32_t lag = p->pitch_lags[k];

        // The gain is floored at 1 before inversion; adj is the new inverse over the previous one
        // in Q16, and 65536 (equal) skips the rescaling.
        int32_t inv = inverse32_varq(gain > 1 ? gain : 1, 32);
        if (inv > 32767)
            inv = 32767;
        const int32_t adj = inv == st->prev_inv_gain_q16 ? 65536 : div32_varq(inv, st->prev_inv_gain_q16, 16);

        // Softened voiced-to-unvoiced transition after a loss.
        if (st->loss_count != 0 && st->prev_signal_type == 0 && p->signal_type == 1 && k < 2) {
            b[0] = 0;
            b[1] = 0;
            b[2] = 4096;
            b[3] = 0;
            b[4] = 0;
            type = 0;
            lag = st->prev_lag;
        }

        if (type == 0) {
            if ((k & (3 - 2 * interpolated)) == 0) {
                // Re-whiten the past output with this subframe's predictor and gain.
                const int32_t start = L - lag - order - 2;
                int32_t filter_state[kSilkMaxLpcOrder] = {};
                lpc_residual_filter(hist + start + k * (L >> 2), a, filter_state, rewhitened + start, L - start, order);
                int32_t s = shl32(inv, 16);
                if (k == 0)
                    s = shl32(wmul(s, p->ltp_scale), 2);
                // Fills the lag + 2 entries below ltp_index; the lowest, ltp_index - lag - 2, is
                // exactly pp[-4] for the first sample.
                for (int32_t i = 0; i <= lag + 1; ++i)
                    ltp[ltp_index - 1 - i] = wmul(s, rewhitened[L - 1 - i]);
            } else if (adj != 65536) {
                for (int32_t i = 0; i <= lag + 1; ++i)
                    ltp[ltp_index - 1 - i] = wmul32(adj, ltp[ltp_index - 1 - i]);
            }
        }

        for (int32_t i = 0; i < kSilkMaxLpcOrder; ++i)
            st->lpc_state[i] = wmul32(adj, st->lpc_state[i]);
        st->prev_inv_gain_q16 = inv;

        const int32_t *exc = st->excitation + k * sub;
        int32_t *res = st->residual + k * sub;
        if (type == 0) {
            for (int32_t i = 0; i < sub; ++i) {
                // pp[-2] lies lag samples back, so the taps span lag - 2 to lag + 2; the result
                // goes back shifted left 6 (Q10 to Q16) for later lags.
                const int32_t *pp = ltp + ltp_index - lag + 2;
                int32_t pred = wmul(pp[0], b[0]);
                pred = add32_wrap(pred, wmul(pp[-1], b[1]));
                pred = add32_wrap(pred, wmul(pp[-2], b[2]));
                pred = add32_wrap(pred, wmul(pp[-3], b[3]));
                pred = add32_wrap(pred, wmul(pp[-4], b[4]));
                res[i] = add32_wrap(exc[i], rshift_round(pred, 4));
                ltp[ltp_index] = shl32(res[i], 6);
                ++ltp_index;
            }
        } else {
            std::memcpy(res, exc, sizeof(int32_t) * static_cast<size_t>(sub));
        }

        // LPC synthesis.
        int32_t *ls = st->lpc_state;
        if (order == 16)
            lpc_synthesis<16>(ls, a, res, gain, o, sub);
        else if (order == 10)
            lpc_synthesis<10>(ls, a, res, gain, o, sub);
        else
            lpc_synthesis<0>(ls, a, res, gain, o, sub, order);
        // Moves this subframe's last outputs to the front as the next subframe's history; the
        // regions overlap, hence memmove.
        std::memmove(ls, ls + sub, sizeof(int32_t) * kSilkMaxLpcOrder);
        o += sub;
    }

    // 4. Output.
    std::memcpy(out, hist + L, sizeof(int16_t) * static_cast<size_t>(L));
}

int32_t decode_frame(DecoderState *st, int16_t *out, int32_t *sample_count, const uint8_t *payload,
                     int32_t payload_length, int32_t lost, int32_t *bytes_used)
{
    // A concealed frame keeps the current length; a good frame rereads it after the read may have
    // changed the rate.
    int32_t L = st->frame_length;
    int32_t result = 0;
    *bytes_used = 0;
    DecoderFrameParams params;
    std::memset(&params, 0, sizeof(params));

    if (lost == 0) {
        const int32_t old_rate = st->rate_khz;
        // Later frames of a payload continue the same range decoder.
        if (st->frames_decoded == 0)
            range_decoder_load(&st->range, payload, payload_length);
        int32_t pulses[kSilkMaxFrameLength];
        if (read_frame_params(st, &params, pulses, 1) != 0) {
            // The rate is restored (resetting histories if the read moved it), bytes_left 0 ends
            // the payload in codec_decode, and the frame falls through to concealment with zeroed
            // parameters.
            const int32_t error = st->range.error;
            st->bytes_left = 0;
            set_internal_rate(st, old_rate);
            *bytes_used = st->range.buffer_length;
            result = error == kRangeErrorPayloadTooLong ? CODEC_ERROR_PAYLOAD_TOO_LONG : CODEC_ERROR_PAYLOAD_CORRUPT;
            std::memset(&params, 0, sizeof(params));
            lost = 1;
        } else {
            *bytes_used = st->range.buffer_length - st->bytes_left;
            ++st->frames_decoded;
            L = st->frame_length;
            synthesize_frame(st, &params, pulses, out);
            plc_handle_frame(st, &params, out, 0);
            st->loss_count = 0;
            st->prev_signal_type = params.signal_type;
            st->first_frame_after_reset = 0;
        }
    }
    if (lost != 0) {
        if (st->rate_khz != st->plc.rate_khz)
            plc_reset(st);
        plc_conceal(st, &params, out);
        if (st->loss_count < INT32_MAX)
            ++st->loss_count;
    }

    // Taken before glue, comfort noise and high-pass, so the next call's re-whitening and
    // concealment see only synthesis output.
    std::memcpy(decoder_out_history(st), out, sizeof(int16_t) * static_cast<size_t>(L));
    plc_glue_frames(st, out, L);
    cng_add_noise(st, &params, out, L);
    biquad_q13(out, st->highpass_b_q13, st->highpass_a_q13, st->highpass_state, out, L);
    *sample_count = L;
    st->prev_lag = params.pitch_lags[kSilkSubframes - 1];
    return result;
}
