// Packet-loss concealment (pitch-periodic continuation plus fading noise), the fade-in of the first
// good frame after a loss, and comfort noise learnt from inactive frames.
#include "silk/plc.h"

#include <cstring>

#include "silk/decoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/nlsf.h"
#include "silk/tables.h"

namespace {

// Bandwidth-widening factor, just under 1.0 in Q16. It is applied to prev_lpc_q12 in place on
// every lost frame, so the widening accumulates over a run of losses.
constexpr int32_t kLpcWideningQ16 = 64880;
// Lowest noise scale allowed for a voiced first loss, about 0.2 in Q14.
constexpr int32_t kNoiseScaleFloorQ14 = 3277;
// Lag growth per concealed subframe, about 1% in Q16.
constexpr int32_t kPitchDriftQ16 = 655;
// The voiced tap gain is pushed into about 0.7 to 0.95 in Q14 by plc_update.
constexpr int32_t kPitchGainMinQ14 = 11469;
constexpr int32_t kPitchGainMaxQ14 = 15565;
// Noise indices run from 0 to 127, within a 128-sample window of the last excitation.
constexpr int32_t kNoiseMask = 127;
constexpr int32_t kNoiseWindow = 128;
// Clamp range, in Q30, for the inverse prediction gain that scales unvoiced noise on the first
// loss.
constexpr int32_t kInvGainMinQ30 = 1 << 22;
constexpr int32_t kInvGainMaxQ30 = 1 << 27;
// Q16 smoothing factors for comfort noise: about 0.25 for NLSFs and about 0.07 for gains.
constexpr int32_t kCngNlsfSmoothQ16 = 16348;
constexpr int32_t kCngGainSmoothQ16 = 4634;
constexpr int32_t kCngSeedReset = 3176576;

// Picks table row 0 for the first lost frame and row 1 for every later one.
inline int32_t min_loss_row(int32_t loss_count) { return loss_count > 0 ? 1 : 0; }

}  // namespace

// Stores the current rate so plc_handle_frame can detect a rate change on later frames.
void plc_reset(DecoderState *st)
{
    st->plc.pitch_lag_q8 = st->frame_length >> 1;
    st->plc.rate_khz = st->rate_khz;
}

// Runs on each good frame to record what a following concealment needs: the pitch lag, one LTP
// tap, the last LPC, the LTP scale and the gains.
void plc_update(DecoderState *st, const DecoderFrameParams *p)
{
    ConcealmentState *c = &st->plc;
    const int32_t sub = st->subframe_length;
    st->prev_signal_type = p->signal_type;

    if (p->signal_type == 0) {
        int32_t gain = 0;
        // Scans subframes from the last one backwards, but only while j * sub stays below the
        // final lag. The subframe whose taps sum highest supplies both the gain and the lag (in
        // Q8).
        for (int32_t j = 0; j < kSilkSubframes && j * sub < p->pitch_lags[kSilkSubframes - 1]; ++j) {
            const int16_t *taps = &p->ltp_taps[(kSilkSubframes - 1 - j) * kSilkLtpTaps];
            int32_t s = 0;
            for (int32_t i = 0; i < kSilkLtpTaps; ++i)
                s += taps[i];
            if (s > gain) {
                gain = s;
                c->pitch_lag_q8 = shl32(p->pitch_lags[kSilkSubframes - 1 - j], 8);
            }
        }
        std::memset(c->ltp_taps_q14, 0, sizeof(c->ltp_taps_q14));
        // Only the summed gain is kept, on the centre tap, so concealment predicts from a single
        // tap at the lag.
        c->ltp_taps_q14[2] = static_cast<int16_t>(gain);
        // A gain below about 0.7 is scaled up with a Q10 factor. For example, gain 8000 gives
        // scale (11469 << 10) / 8000 = 1468, and the tap becomes 8000 * 1468 >> 10 = 11468.
        if (gain < kPitchGainMinQ14) {
            const int32_t scale = static_cast<int16_t>((kPitchGainMinQ14 << 10) / (gain > 1 ? gain : 1));
            for (int32_t i = 0; i < kSilkLtpTaps; ++i)
                c->ltp_taps_q14[i] = static_cast<int16_t>((c->ltp_taps_q14[i] * scale) >> 10);
        } else if (gain > kPitchGainMaxQ14) {
            const int32_t scale = (kPitchGainMaxQ14 << 14) / gain;
            for (int32_t i = 0; i < kSilkLtpTaps; ++i)
                c->ltp_taps_q14[i] = static_cast<int16_t>((c->ltp_taps_q14[i] * scale) >> 14);
        }
    } else {
        // Unvoiced frames get a lag of 18 ms of samples in Q8 and no LTP taps.
        c->pitch_lag_q8 = shl32(18 * st->rate_khz, 8);
        std::memset(c->ltp_taps_q14, 0, sizeof(c->ltp_taps_q14));
    }

    // Keeps the second-half predictor.
    std::memcpy(c->prev_lpc_q12, p->lpc[1], sizeof(int16_t) * static_cast<size_t>(st->lpc_order));
    c->prev_ltp_scale_q14 = static_cast<int16_t>(p->ltp_scale);
    std::memcpy(c->prev_gains_q16, p->gains, sizeof(c->prev_gains_q16));
}

// Builds one frame from pitch continuation plus noise drawn from the last excitation, each faded
// per subframe, then runs it through the widened LPC filter. Lag, taps, seed and scale carry over
// to the next lost frame.
void plc_conceal(DecoderState *st, DecoderFrameParams *p, int16_t *out)
{
    ConcealmentState *c = &st->plc;
    const int32_t L = st->frame_length;
    const int32_t sub = st->subframe_length;
    const int32_t order = st->lpc_order;
    // The LTP buffer holds two frames. The newer half moves down, and this frame is written into
    // the upper half starting at index L.
    int32_t *ltp = decoder_ltp_state(st);

    // 1. Continue the pitch history from the last frame.
    std::memmove(ltp, ltp + L, sizeof(int32_t) * static_cast<size_t>(L));

    // 2. Widen the filter a little more with every lost frame.
    chirp_coefficients(c->prev_lpc_q12, order, kLpcWideningQ16);

    // 3. Noise source: one of two 128-sample windows of the last excitation, chosen by the energies
    //    of the last two subframes.
    int16_t e[2 * kSilkMaxFrameLength / kSilkSubframes];
    // Gain-scales subframes 2 and 3 of the last excitation so their energies can be compared.
    for (int32_t k = 2; k < kSilkSubframes; ++k) {
        for (int32_t i = 0; i < sub; ++i)
            e[(k - 2) * sub + i] =
                static_cast<int16_t>(wmul32(st->excitation[i + k * sub], c->prev_gains_q16[k]) >> 10);
    }
    int32_t e1 = 0, s1 = 0, e2 = 0, s2 = 0;
    sum_squares_shift(&e1, &s1, e, sub);
    sum_squares_shift(&e2, &s2, e + sub, sub);
    // Cross-applying the shifts compares the two energies on a common scale. A quieter subframe 2
    // selects the window that ends with it, otherwise the one that ends the frame. With sub 80 the
    // window starts at 112 or 192; with sub 40 it would start at -8 and is clamped to 0.
    int32_t noise_start = (e1 >> s2) < (e2 >> s1) ? 3 * sub - kNoiseWindow : L - kNoiseWindow;
    if (noise_start < 0)
        noise_start = 0;
    const int32_t *noise = st->excitation + noise_start;

    // 4. Attenuation of this frame.
    const int32_t row = min_loss_row(st->loss_count);
    const int32_t harm = plc_harmonic_gain_q15[row];
    int32_t rand = st->prev_signal_type == 0 ? plc_noise_gain_voiced_q15[row] : plc_noise_gain_unvoiced_q15[row];

    // 5. Noise scale of the first lost frame.
    if (st->loss_count == 0) {
        int32_t scale = 16384;
        if (st->prev_signal_type == 0) {
            for (int32_t i = 0; i < kSilkLtpTaps; ++i)
                scale -= c->ltp_taps_q14[i];
            if (scale < kNoiseScaleFloorQ14)
                scale = kNoiseScaleFloorQ14;
            scale = (scale * c->prev_ltp_scale_q14) >> 14;
        } else {
            int32_t coefs_q16[kSilkMaxLpcOrder];
            for (int32_t i = 0; i < order; ++i)
                coefs_q16[i] = c->prev_lpc_q12[i] * 16;
            int32_t inv_gain = 0;
            lpc_stability_gain(order, &inv_gain, coefs_q16);
            inv_gain =
                inv_gain < kInvGainMinQ30 ? kInvGainMinQ30 : (inv_gain > kInvGainMaxQ30 ? kInvGainMaxQ30 : inv_gain);
            inv_gain = shl32(inv_gain, 3);
            rand = wmul(inv_gain, rand) >> 14;
        }
        c->rand_scale_q14 = static_cast<int16_t>(scale);
    }

    // 6. Excitation: pitch continuation plus noise, both fading per subframe.
    int32_t seed = c->rand_seed;
    int32_t scale = c->rand_scale_q14;
    int32_t lag = rshift_round(c->pitch_lag_q8, 8);
    int32_t ltp_index = L;
    int32_t signal[kSilkMaxFrameLength];
    const int32_t max_lag_q8 = 4608 * st->rate_khz;
    for (int32_t k = 0; k < kSilkSubframes; ++k) {
        for (int32_t i = 0; i < sub; ++i) {
            seed = random_next(seed);
            const int32_t idx = (seed >> 25) & kNoiseMask;
            // Offsetting by +2 centres the 5 taps on the lag: tap j reads the sample lag - 2 + j
            // back from the current one.
            const int32_t *pp = ltp + ltp_index - lag + 2;
            int32_t pred = 0;
            for (int32_t j = 0; j < kSilkLtpTaps; ++j)
                pred = add32_wrap(pred, wmul(pp[-j], c->ltp_taps_q14[j]));
            const int32_t x = add32_wrap(shl32(wmul(noise[idx], scale), 2), rshift_round(pred, 4));
            // The new sample goes back into the LTP buffer, so lags shorter than a frame predict
            // from samples concealed earlier in this frame.
            ltp[ltp_index] = shl32(x, 6);
            ++ltp_index;
            signal[k * sub + i] = x;
        }
        // After each subframe, the taps decay by the harmonic gain and the noise by rand (both
        // Q15). The lag grows by about 1%, capped at 18 ms (4608 = 18 * 256, in Q8).
        for (int32_t j = 0; j < kSilkLtpTaps; ++j)
            c->ltp_taps_q14[j] = static_cast<int16_t>((harm * c->ltp_taps_q14[j]) >> 15);
        scale = (scale * rand) >> 15;
        int32_t lag_q8 = add32_wrap(c->pitch_lag_q8, wmul(c->pitch_lag_q8, kPitchDriftQ16));
        if (lag_q8 > max_lag_q8)
            lag_q8 = max_lag_q8;
        c->pitch_lag_q8 = lag_q8;
        lag = rshift_round(lag_q8, 8);
    }

    // 7. LPC synthesis with the widened filter, on the decoder's LPC state.
    int32_t *ls = st->lpc_state;
    // lpc_state holds kSilkMaxLpcOrder history values followed by a subframe of new ones. After
    // each subframe its last kSilkMaxLpcOrder values become the history.
    for (int32_t k = 0; k < kSilkSubframes; ++k) {
        int32_t *x = signal + k * sub;
        for (int32_t i = 0; i < sub; ++i) {
            int32_t pred = 0;
            for (int32_t j = 0; j < order; ++j)
                pred = add32_wrap(pred, wmul(ls[kSilkMaxLpcOrder + i - 1 - j], c->prev_lpc_q12[j]));
            x[i] = add32_wrap(x[i], pred);
            ls[kSilkMaxLpcOrder + i] = shl32(x[i], 4);
        }
        std::memmove(ls, ls + sub, sizeof(int32_t) * kSilkMaxLpcOrder);
    }

    // 8. Scale to the output.
    for (int32_t n = 0; n < L; ++n)
        out[n] = sat16(rshift_round(wmul32(signal[n], c->prev_gains_q16[kSilkSubframes - 1]), 10));

    // 9. Keep the generator and the scale for the next lost frame.
    c->rand_seed = seed;
    c->rand_scale_q14 = static_cast<int16_t>(scale);
    // Reports the final drifted lag for every subframe.
    for (int32_t k = 0; k < kSilkSubframes; ++k)
        p->pitch_lags[k] = lag;
}

void plc_handle_frame(DecoderState *st, DecoderFrameParams *params, int16_t *samples, int32_t lost)
{
    if (st->rate_khz != st->plc.rate_khz)
        plc_reset(st);
    if (lost == 0) {
        plc_update(st, params);
    } else {
        plc_conceal(st, params, samples);
        // Stops counting at INT32_MAX so the counter never wraps.
        if (st->loss_count < INT32_MAX)
            ++st->loss_count;
    }
}

// During a loss this records the concealed output's energy. On the first good frame afterwards, if
// that frame is louder, it fades in from sqrt(concealed/decoded) up to 1.0 (Q12) across the frame.
void plc_glue_frames(DecoderState *st, int16_t *samples, int32_t length)
{
    ConcealmentState *c = &st->plc;
    if (st->loss_count != 0) {
        sum_squares_shift(&c->conc_energy, &c->conc_energy_shift, samples, length);
        c->last_frame_lost = 1;
        return;
    }
    if (c->last_frame_lost) {
        int32_t energy = 0, shift = 0;
        sum_squares_shift(&energy, &shift, samples, length);
        int32_t conc = c->conc_energy;
        if (shift > c->conc_energy_shift)
            conc >>= shift - c->conc_energy_shift;
        else if (shift < c->conc_energy_shift)
            energy >>= c->conc_energy_shift - shift;
        if (energy > conc) {
            // Normalising conc up by lz and energy down by 24 - lz makes the quotient Q24, so its
            // square root is Q12. For example, a ratio of 1/4 gives 2^22, whose root is 2048
            // (0.5), and the slope is (4096 - 2048) / length.
            const int32_t lz = clz32(conc) - 1;
            conc = shl32(conc, lz);
            const int32_t down = 24 - lz;
            energy >>= down > 0 ? down : 0;
            int32_t g = sqrt_approx(conc / (energy > 1 ? energy : 1));
            const int32_t slope = (4096 - g) / length;
            for (int32_t n = 0; n < length; ++n) {
                samples[n] = sat16((g * samples[n]) >> 12);
                g += slope;
                if (g > 4096)
                    g = 4096;
            }
        }
        c->last_frame_lost = 0;
    }
}

void cng_reset(DecoderState *st)
{
    ComfortNoiseState *n = &st->cng;
    const int32_t order = st->lpc_order;
    // Spreads the NLSFs evenly. For order 16 the step is 1927, giving 1927 up to 30832.
    const int32_t step = 32767 / (order + 1);
    for (int32_t i = 0; i < order; ++i)
        n->smth_nlsf_q15[i] = (i + 1) * step;
    n->smth_gain_q16 = 0;
    n->rand_seed = kCngSeedReset;
}

// Learns noise shape and level from good inactive frames. Noise is only added while frames are
// lost; any good frame instead clears the synthesis state and returns.
void cng_add_noise(DecoderState *st, const DecoderFrameParams *p, int16_t *samples, int32_t length)
{
    ComfortNoiseState *n = &st->cng;
    const int32_t order = st->lpc_order;
    const int32_t sub = st->subframe_length;
    if (st->rate_khz != n->rate_khz) {
        cng_reset(st);
        n->rate_khz = st->rate_khz;
    }

    if (st->loss_count == 0 && st->vad_flag == 0) {
        for (int32_t i = 0; i < order; ++i)
            n->smth_nlsf_q15[i] += wmul(st->prev_nlsf_q15[i] - n->smth_nlsf_q15[i], kCngNlsfSmoothQ16);
        int32_t loudest = 0;
        int32_t max_gain = 0;
        for (int32_t k = 0; k < kSilkSubframes; ++k) {
            if (p->gains[k] > max_gain) {
                max_gain = p->gains[k];
                loudest = k;
            }
        }
        // Shifts three subframes of history back one slot and puts the loudest subframe's
        // excitation in front; this needs exc_buf_q10 to hold 4 * sub values.
        std::memmove(n->exc_buf_q10 + sub, n->exc_buf_q10, sizeof(int32_t) * static_cast<size_t>(3 * sub));
        std::memcpy(n->exc_buf_q10, st->excitation + loudest * sub, sizeof(int32_t) * static_cast<size_t>(sub));
        // Smooths the gain once per subframe gain, so each frame takes four smoothing steps.
        for (int32_t k = 0; k < kSilkSubframes; ++k)
            n->smth_gain_q16 =
                add32_wrap(n->smth_gain_q16, wmul(sub32_wrap(p->gains[k], n->smth_gain_q16), kCngGainSmoothQ16));
    }

    if (st->loss_count == 0) {
        std::memset(n->synth_state, 0, sizeof(int32_t) * static_cast<size_t>(order));
        return;
    }

    // The mask is the largest of 255, 127, 63, and so on that does not exceed length; for length
    // 160 it is 127.
    int32_t mask = 255;
    while (mask > length)
        mask >>= 1;
    int16_t noise[kSilkMaxFrameLength];
    int32_t seed = n->rand_seed;
    for (int32_t i = 0; i < length; ++i) {
        seed = random_next(seed);
        const int32_t idx = (seed >> 24) & mask;
        noise[i] = sat16(rshift_round(wmul32(n->exc_buf_q10[idx], n->smth_gain_q16), 10));
    }
    n->rand_seed = seed;
    int16_t a[kSilkMaxLpcOrder];
    nlsf_to_stable_lpc(a, n->smth_nlsf_q15, order);
    // Filters the noise in place through the smoothed LPC, continuing synth_state from the
    // previous lost frame.
    lpc_synthesis_q12(noise, a, n->synth_state, noise, length, order);
    for (int32_t i = 0; i < length; ++i)
        samples[i] = sat16(samples[i] + noise[i]);
}

// The prediction reads state newest-last and the input enters scaled by 1024. State values are
// clamped to 28 bits before << 4, so storing them cannot overflow int32.
void lpc_synthesis_q12(const int16_t *in, const int16_t *a_q12, int32_t *state, int16_t *out, int32_t length,
                       int32_t order)
{
    for (int32_t n = 0; n < length; ++n) {
        int32_t pred = 0;
        for (int32_t j = 0; j < order; ++j)
            pred = add32_wrap(pred, wmul(state[order - 1 - j], a_q12[j]));
        const int32_t v = add32_sat(pred, in[n] * 1024);
        out[n] = sat16(rshift_round(v, 10));
        std::memmove(state, state + 1, sizeof(int32_t) * static_cast<size_t>(order - 1));
        const int32_t clamped = v < -(1 << 27) ? -(1 << 27) : (v > (1 << 27) - 1 ? (1 << 27) - 1 : v);
        state[order - 1] = shl32(clamped, 4);
    }
}
