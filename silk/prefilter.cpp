// The prefilter: warped analysis filtering with the frame's shaping filters, emphasis, and the
// harmonic, tilt and low-frequency shaping that produce the weighted signal (see
// noise_shaping_analysis.h).
#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/noise_shaping_analysis.h"
#include "silk/tables.h"

namespace {

// out[n] = x[n] - sum_i c[i] x[n - 1 - i], summed from i = 0 up.
template <int32_t Order> void fir(float *out, const float *c, const float *x, int32_t length)
{
    // For each n, past points at x[n - 1], so c[i] multiplies x[n - 1 - i]; x must hold Order
    // valid samples before index 0. The sum starts from the c[0] term and adds upward, the same
    // order as the warped loop, so float results match.
    for (int32_t n = 0; n < length; ++n) {
        const float *past = x + n - 1;
        float acc = c[0] * past[0];
        for (int32_t i = 1; i < Order; ++i)
            acc += c[i] * past[-i];
        out[n] = x[n] - acc;
    }
}

// The warped filter without warping: its states form a plain delay line (state[j] holds the input
// j + 1 samples back), and the sums run in the same order, so the output is bit for bit that of the
// warped form with lambda 0.
void plain_analysis_filter(float *state, float *out, const float *coefs, const float *input, int32_t length,
                           int32_t order)
{
    // The line buffer holds order + 1 history samples followed by at most 120 inputs.
    // warped_lpc_analysis_filter takes this path only when length fits that bound.
    constexpr int32_t kMaxLength = 5 * 24;
    float line[kShapingMaxOrder + 1 + kMaxLength];
    // The order + 1 state samples are placed just before the input, newest nearest, so the filter
    // can read x[n - 1 - i] with no wrap.
    float *x = line + order + 1;  // x[-1 - j] = state[j]
    for (int32_t j = 0; j <= order; ++j)
        x[-1 - j] = state[j];
    for (int32_t n = 0; n < length; ++n)
        x[n] = input[n];
    // Orders 8, 12 and 16 get fixed-size loops. Any other order runs the same loop with the order
    // known only at run time.
    switch (order) {
    case 8:
        fir<8>(out, coefs, x, length);
        break;
    case 12:
        fir<12>(out, coefs, x, length);
        break;
    case 16:
        fir<16>(out, coefs, x, length);
        break;
    default:
        for (int32_t n = 0; n < length; ++n) {
            const float *past = x + n - 1;
            float acc = coefs[0] * past[0];
            for (int32_t i = 1; i < order; ++i)
                acc += coefs[i] * past[-i];
            out[n] = x[n] - acc;
        }
        break;
    }
    // The last order + 1 inputs become the new state, newest first. For example, with length 40,
    // state[0] = x[39] and state[1] = x[38].
    for (int32_t j = 0; j <= order; ++j)
        state[j] = x[length - 1 - j];
}

}  // namespace

void warped_lpc_analysis_filter(float *state, float *out, const float *coefs, const float *input, float lambda,
                                int32_t length, int32_t order)
{
    // Only lambda 0 with a block of at most 120 samples takes the delay-line path. Longer blocks
    // run the warped loop even when lambda is 0.
    if (lambda == 0.0f && length <= 5 * 24) {
        plain_analysis_filter(state, out, coefs, input, length, order);
        return;
    }
    // Each state is a first-order allpass section fed by the previous section's output. t2 and t1
    // alternate between sections, two sections per pass. The last section's output t1 goes to
    // state[order] and is weighted by coefs[order - 1], so state holds order + 1 values.
    for (int32_t n = 0; n < length; ++n) {
        const float x = input[n];
        float t2 = state[0] + lambda * state[1];
        state[0] = x;
        float t1 = state[1] + lambda * (state[2] - t2);
        state[1] = t2;
        float acc = coefs[0] * t2;
        for (int32_t i = 2; i < order; i += 2) {
            t2 = state[i] + lambda * (state[i + 1] - t1);
            state[i] = t1;
            acc += coefs[i - 1] * t1;
            t1 = state[i + 1] + lambda * (state[i + 2] - t2);
            state[i + 1] = t2;
            acc += coefs[i] * t2;
        }
        state[order] = t1;
        acc += coefs[order - 1] * t1;
        out[n] = x - acc;
    }
}

void prefilter_shaping_loop(PrefilterState *state, const float taps[3], int32_t lag, const float *in, float *out,
                            float tilt, float lf_ma, float lf_ar, int32_t length)
{
    // The & mask wrap requires kLtpShapingBufferLength to be a power of two. idx steps downward,
    // so buf[idx + d] holds the value written d + 1 samples ago.
    constexpr int32_t mask = kLtpShapingBufferLength - 1;
    float *buf = state->ltp_shaping_buffer;
    int32_t idx = state->ltp_shaping_index;
    float ar = state->lf_ar_state;
    float ma = state->lf_ma_state;
    for (int32_t n = 0; n < length; ++n) {
        float harmonic = 0.0f;
        // With idx still at the newest value, buf[p], buf[p - 1] and buf[p - 2] lie lag + 1, lag
        // and lag - 1 samples back, so taps[1] sits on the lag. A lag of 0 turns harmonic shaping
        // off.
        if (lag > 0) {
            const int32_t p = lag + idx;
            harmonic = taps[0] * buf[(p - 2) & mask] + taps[1] * buf[(p - 1) & mask] + taps[2] * buf[p & mask];
        }
        // A one-pole tilt on the input, followed by a low-frequency section that uses the previous
        // ma and ar values.
        const float ar_new = in[n] - tilt * ar;
        const float ma_new = ar_new - (lf_ma * ma + lf_ar * ar);
        // The stored value is the shaped sample before the harmonic term is subtracted, so later
        // harmonic terms are computed from shaped, not harmonically filtered, samples.
        idx = (idx - 1) & mask;
        buf[idx] = ma_new;
        out[n] = ma_new - harmonic;
        ar = ar_new;
        ma = ma_new;
    }
    // The ring position and both low-frequency states persist in PrefilterState, so consecutive
    // subframes and frames filter continuously.
    state->lf_ar_state = ar;
    state->lf_ma_state = ma;
    state->ltp_shaping_index = idx;
}

void apply_prefilter(EncoderState *state, const EncoderFrameParams *params, float *out, const float *input)
{
    PrefilterState &pf = state->prefilter;
    const int32_t sub = state->subframe_length;
    // Q16 to float. For example, a warping_q16 of 16384 gives lambda 0.25.
    const float lambda = static_cast<float>(state->warping_q16) / 65536.0f;
    for (int32_t k = 0; k < 4; ++k) {
        // With signal_type 0 the frame's own lags are used. Otherwise the lag kept from the last
        // subframe of the previous call is used.
        const int32_t lag = params->signal_type == 0 ? params->pitch_lags[k] : pf.prev_lag;
        // h scales the three fixed harmonic taps; a harmonic_boost of 1 removes the harmonic term
        // entirely.
        const float h = params->harmonic_shaping_gain[k] * (1.0f - params->harmonic_boost[k]);
        const float taps[3] = {harmonic_shaping_taps[0] * h, harmonic_shaping_taps[1] * h,
                               harmonic_shaping_taps[2] * h};

        // st holds at most 120 samples, so subframe_length must not exceed that. The warped state
        // carries over between subframes while the coefficients change per subframe.
        float st[5 * 24];
        warped_lpc_analysis_filter(pf.warped_state, st, params->prefilter_shaping_coefs[k], input + k * sub, lambda,
                                   sub, state->shaping_order);

        float *o = out + k * sub;
        const float b0 = params->prefilter_gains[k];
        // b1 sets a first-difference (high-pass) term. For example, with boost 0 and
        // coding_quality 0.5, b1 = -0.1 * b0.
        const float b1 = -b0 * (params->harmonic_boost[k] * h + 0.05f + 0.1f * params->coding_quality);
        // The first sample pairs with the last filtered sample of the previous subframe, kept in
        // harmonic_hp_state.
        o[0] = b0 * st[0] + b1 * pf.harmonic_hp_state;
        for (int32_t j = 1; j < sub; ++j)
            o[j] = b0 * st[j] + b1 * st[j - 1];
        pf.harmonic_hp_state = st[sub - 1];

        // Running in place works because the loop reads in[n] before it writes out[n].
        prefilter_shaping_loop(&pf, taps, lag, o, o, params->tilt[k], params->lf_ma_shaping[k],
                               params->lf_ar_shaping[k], sub);
    }
    // The last subframe's lag is what the next call uses when its signal_type is not 0.
    pf.prev_lag = params->pitch_lags[3];
}
