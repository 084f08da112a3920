// Noise-shaping quantiser with delayed decision: up to four candidate paths, each sample's two best
// levels per path, the worst path replaced by a better candidate, and each decision taken D samples
// late from the path with the lowest rate-distortion. Noise shaping runs through warped all-pass
// sections (plain shift register when the warping is 0).
#include <cstring>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_point.h"
#include "silk/shaping_quantizer.h"
#include "silk/shaping_quantizer_internal.h"
#include "silk/tables.h"

namespace {

// The ring slots are wrapped with `& kRingMask`, so kRing must be a power of two. A ring position
// plus the delay, for any delay up to kDecisionDelayMax, lands on a valid slot.
constexpr int32_t kRing = kDecisionDelayMax;
constexpr int32_t kRingMask = kRing - 1;
constexpr int32_t kPenalty = 134217727;  // INT32_MAX >> 4: rules a path out of the decision

// One survivor path. The *_history rings hold the path's last kRing undecided samples at ring_pos
// (newest), ring_pos + 1 and so on. lpc_state holds kQuantizerLpcHistory past outputs, followed by
// the current subframe's outputs at kQuantizerLpcHistory + i.
struct DecisionPath {
    int32_t seed_history[kRing];
    int32_t pulse_history[kRing];  // level, Q10
    int32_t output_history[kRing];  // Q10
    int32_t prediction_history[kRing];  // excitation for the LTP buffer, Q16
    int32_t shaping_history[kRing];  // Q10
    int32_t gain_history[kRing];  // Q16
    int32_t shaping_state[kQuantizerMaxShapingOrder];  // Q14
    int32_t lpc_state[kQuantizerLpcHistory + kQuantizerMaxSubframe];  // Q14
    int32_t lf_state;  // Q12
    int32_t seed;
    int32_t initial_seed;
    int32_t rd;  // Q10
};

// One of the two levels tried for a path at the current sample, with the state values the path
// takes if that level survives.
struct PathCandidate {
    int32_t level;  // Q10
    int32_t rd;  // Q10
    int32_t output_q10;  // kept unshifted: the Q14 copy wraps for outputs far beyond the int16 range
    int32_t output_q14;
    int32_t lf_q12;
    int32_t shaping_q10;
    int32_t excitation_q16;
};

// Product of the low 16 bits of two values.
inline int32_t mul16(int32_t a, int32_t b) { return static_cast<int16_t>(a) * static_cast<int16_t>(b); }

// ring_pos moves back one slot per sample, so slot (ring_pos + delay) & kRingMask holds the sample
// `delay` steps back.
struct FrameContext {
    ShapingQuantizerState *q;
    int32_t *ltp;  // LTP buffer of the frame, Q16
    int32_t paths;
    int32_t delay;
    int32_t ring_pos;
};

// Copies everything except gain_history. Every path writes the same gain at the same slot each
// sample, so all gain histories are already equal. For lpc_state only the window [i, i +
// kQuantizerLpcHistory) is copied. That window is what the predictor reads at sample i, and with
// the write at kQuantizerLpcHistory + i it also covers what the end-of-subframe memmove keeps.
void copy_decision_path(DecisionPath *to, const DecisionPath *from, int32_t i)
{
    std::memcpy(to->seed_history, from->seed_history, sizeof(to->seed_history));
    std::memcpy(to->pulse_history, from->pulse_history, sizeof(to->pulse_history));
    std::memcpy(to->output_history, from->output_history, sizeof(to->output_history));
    std::memcpy(to->prediction_history, from->prediction_history, sizeof(to->prediction_history));
    std::memcpy(to->shaping_history, from->shaping_history, sizeof(to->shaping_history));
    std::memcpy(to->shaping_state, from->shaping_state, sizeof(to->shaping_state));
    std::memcpy(to->lpc_state + i, from->lpc_state + i, sizeof(int32_t) * kQuantizerLpcHistory);
    to->lf_state = from->lf_state;
    to->seed = from->seed;
    to->initial_seed = from->initial_seed;
    to->rd = from->rd;
}

// Ties go to the lower index. A count of 1 or less returns 0.
int32_t lowest_rd_path(const DecisionPath *paths, int32_t count)
{
    int32_t best = 0;
    for (int32_t k = 1; k < count; ++k) {
        if (paths[k].rd < paths[best].rd)
            best = k;
    }
    return best;
}

// Writes the winner's pending `delay` samples (oldest first) ending just before pulses / out.
void flush_pending(FrameContext *c, const DecisionPath *w, int8_t *pulses, int16_t *out, int32_t write_ltp)
{
    ShapingQuantizerState *q = c->q;
    // last starts one past the oldest pending slot and is decremented before each read. The first
    // read is therefore slot ring_pos + delay - 1, the oldest pending sample, which goes to offset
    // -delay.
    int32_t last = c->ring_pos + c->delay;
    for (int32_t i = 0; i < c->delay; ++i) {
        last = (last - 1) & kRingMask;
        pulses[i - c->delay] = static_cast<int8_t>(w->pulse_history[last] >> 10);
        out[i - c->delay] = sat16(rshift_round(wmul32(w->output_history[last], w->gain_history[last]), 10));
        q->shaping_history[q->shaping_index - c->delay + i] = w->shaping_history[last];
        // The end-of-frame flush passes 0 because the frame's ltp buffer is local and is not read
        // again.
        if (write_ltp)
            c->ltp[q->ltp_index - c->delay + i] = w->prediction_history[last];
    }
}

void scale_delayed_states(FrameContext *c, DecisionPath *paths, const int16_t *rewhitened, const int16_t *input,
                          int32_t *x_sc, const QuantizerParams *qp, int32_t k, int32_t lag, int32_t sub, int32_t voiced)
{
    ShapingQuantizerState *q = c->q;
    // Works in the inverse-gain domain of subframe k. The input and every stored state must be
    // expressed in that domain before quantising.
    const int32_t inv = quantizer_inverse_gain(qp->gains_q16[k]);
    if (q->rewhitened)
        quantizer_scale_ltp(c->ltp, rewhitened, inv, k, qp->ltp_scale_q14, q->ltp_index, lag);
    // When the gain changes, states stored under the previous inverse gain are rescaled by adj.
    // These are the shared shaping history of the last 4 * sub samples, the LTP buffer for voiced
    // frames that were not re-whitened this subframe, and every path's filter states and pending
    // rings. Without this they would be mixed with a differently scaled input.
    if (inv != q->prev_inv_gain_q16) {
        const int32_t adj = div32_varq(inv, q->prev_inv_gain_q16, 16);
        for (int32_t i = q->shaping_index - 4 * sub; i < q->shaping_index; ++i)
            q->shaping_history[i] = wmul32(adj, q->shaping_history[i]);
        if (!q->rewhitened && voiced) {
            for (int32_t i = q->ltp_index - lag - 2; i < q->ltp_index; ++i) {
                // Skips positions before the start of the buffer when lag + 2 exceeds ltp_index.
                if (i >= 0)
                    c->ltp[i] = wmul32(adj, c->ltp[i]);
            }
        }
        for (int32_t p = 0; p < c->paths; ++p) {
            DecisionPath *d = &paths[p];
            d->lf_state = wmul32(adj, d->lf_state);
            for (int32_t i = 0; i < kQuantizerLpcHistory; ++i)
                d->lpc_state[i] = wmul32(adj, d->lpc_state[i]);
            for (int32_t i = 0; i < kQuantizerMaxShapingOrder; ++i)
                d->shaping_state[i] = wmul32(adj, d->shaping_state[i]);
            for (int32_t i = 0; i < kRing; ++i) {
                d->prediction_history[i] = wmul32(adj, d->prediction_history[i]);
                d->shaping_history[i] = wmul32(adj, d->shaping_history[i]);
            }
        }
    }
    for (int32_t i = 0; i < sub; ++i)
        x_sc[i] = (input[i] * inv) >> 6;
    q->prev_inv_gain_q16 = inv;
}

struct SubframeSetup {
    const int16_t *a_q12;
    int32_t k;
    int32_t lag;
    int32_t voiced;
    int32_t offset;
    int32_t sub;
    int32_t order;
    int32_t shaping_order;
    int32_t warping;
    int32_t counter;  // subframes since the last settling of the paths
};

void quantize_subframe_delayed(FrameContext *c, DecisionPath *paths, const int32_t *x_sc, int8_t *pulses, int16_t *out,
                               const QuantizerParams *qp, const SubframeSetup *s)
{
    ShapingQuantizerState *q = c->q;
    const int32_t k = s->k;
    const int16_t *b = qp->ltp_q14[k];
    const int16_t *ar = qp->shaping_q13[k];
    // Together these form a three-tap harmonic filter weighting 1/4, 1/2, 1/4 around the lag.
    const int32_t harm_low = qp->harmonic_shaping_gain_q14[k] >> 2;
    const int32_t harm_high = qp->harmonic_shaping_gain_q14[k] >> 1;
    const int32_t tilt = qp->tilt_q14[k];
    const int32_t lf = qp->lf_shaping[k];
    // Takes the upper 16 bits of the packed lf value. It is applied to the lf state in n_lf.
    const int32_t lf_high = lf >> 16;
    const int32_t lambda = qp->lambda_q10;
    const int32_t gain = qp->gains_q16[k];
    const int32_t offset = s->offset;
    const int32_t w = s->warping;
    const int32_t D = c->delay;
    PathCandidate cand[kMaxDecisionStates][2];

    for (int32_t i = 0; i < s->sub; ++i) {
        int32_t ltp_pred = 0;
        if (s->voiced) {
            // Five taps read ltp[ltp_index - lag + 2] down to ltp[ltp_index - lag - 2]. Decisions
            // are written D samples back, and since D <= lag - 3 these reads only touch decided
            // samples.
            const int32_t p = q->ltp_index - s->lag + 2;
            for (int32_t j = 0; j < 5; ++j)
                ltp_pred = add32_wrap(ltp_pred, wmul(c->ltp[p - j], b[j]));
        }
        int32_t n_ltp = 0;
        // The harmonic term is also used for unvoiced frames, with the previous frame's lag.
        if (s->lag > 0) {
            const int32_t qi = q->shaping_index - s->lag + 1;
            const int32_t *h = q->shaping_history;
            n_ltp = shl32(add32_wrap(wmul(add32_wrap(h[qi], h[qi - 2]), harm_low), wmul(h[qi - 1], harm_high)), 6);
        }

        for (int32_t p = 0; p < c->paths; ++p) {
            DecisionPath *d = &paths[p];
            d->seed = random_next(d->seed);
            const int32_t dither = d->seed < 0 ? -1 : 0;
            const int32_t *ls = d->lpc_state + kQuantizerLpcHistory + i;
            int32_t lpc_pred = 0;
            for (int32_t j = 0; j < s->order; ++j)
                lpc_pred = add32_wrap(lpc_pred, wmul(ls[-1 - j], s->a_q12[j]));

            // Warped shaping feedback.
            int32_t *m = d->shaping_state;
            // When shaping_order is even, the pairwise loop and the final write at shaping_order -
            // 1 cover every state. With w = 0 the states shift one place per sample, and ar[j]
            // weights the value delayed by j samples.
            int32_t a = add32_wrap(ls[-1], wmul(m[0], w));
            int32_t bb = add32_wrap(m[0], wmul(sub32_wrap(m[1], a), w));
            m[0] = a;
            int32_t n_ar = wmul(a, ar[0]);
            for (int32_t j = 2; j < s->shaping_order; j += 2) {
                a = add32_wrap(m[j - 1], wmul(sub32_wrap(m[j], bb), w));
                m[j - 1] = bb;
                n_ar = add32_wrap(n_ar, wmul(bb, ar[j - 1]));
                const int32_t b2 = add32_wrap(m[j], wmul(sub32_wrap(m[j + 1], a), w));
                m[j] = a;
                n_ar = add32_wrap(n_ar, wmul(a, ar[j]));
                bb = b2;
            }
            m[s->shaping_order - 1] = bb;
            n_ar = add32_wrap(n_ar, wmul(bb, ar[s->shaping_order - 1]));
            n_ar = add32_wrap(n_ar >> 1, wmul(d->lf_state, tilt));

            const int32_t n_lf =
                add32_wrap(shl32(wmul(d->shaping_history[c->ring_pos], lf), 2), wmul(d->lf_state, lf_high));

            // Q10 residual: the scaled input minus the LTP prediction net of harmonic shaping (Q14
            // shifted to Q10), the LPC prediction, and the AR and low-frequency shaping terms.
            int32_t r = sub32_wrap(
                x_sc[i], sub32_wrap(sub32_wrap(add32_wrap(sub32_wrap(ltp_pred, n_ltp) >> 4, lpc_pred), n_ar), n_lf));
            // Conditional negation. For r = 5 and dither = -1: 5 ^ -1 = -6, and -6 - (-1) = -5.
            r = sub32_wrap(r ^ dither, dither);
            r = sub32_wrap(r, offset);
            // Limits the residual to ±64 levels (1024 per level in Q10).
            r = r < -65536 ? -65536 : (r > 65536 ? 65536 : r);

            int32_t q1, q2, rd1, rd2;
            // q1 is the nearest level and q2 the neighbour one step toward zero. The rate term is
            // lambda times the magnitude of level + offset. Example with offset 0, lambda 1024, r
            // = 2300: q1 = 2048, e = 252, rd1 = (2097152 + 63504) >> 10 = 2110, rd2 = 2110 + 1024
            // - (1024 - 504) = 2614, q2 = 1024.
            if (r < -1536) {
                q1 = shl32(rshift_round(r, 10), 10);
                const int32_t e = r - q1;
                rd1 = (mul16(-(q1 + offset), lambda) + mul16(e, e)) >> 10;
                rd2 = rd1 + 1024 - (lambda + 2 * e);
                q2 = q1 + 1024;
            } else if (r > 512) {
                q1 = shl32(rshift_round(r, 10), 10);
                const int32_t e = r - q1;
                rd1 = (mul16(q1 + offset, lambda) + mul16(e, e)) >> 10;
                rd2 = rd1 + 1024 - (lambda - 2 * e);
                q2 = q1 - 1024;
            } else {
                const int32_t cc = mul16(offset, lambda);
                rd2 = (cc + mul16(r, r)) >> 10;
                rd1 = rd2 + 1024 + lambda + 2 * r - (cc >> 9);
                q1 = -1024;
                q2 = 0;
            }
            PathCandidate *c0 = &cand[p][0];
            PathCandidate *c1 = &cand[p][1];
            // c0 always takes the lower cost, so a path's first candidate never costs more than
            // its second.
            if (rd1 < rd2) {
                c0->level = q1;
                c0->rd = add32_sat(d->rd, rd1);
                c1->level = q2;
                c1->rd = add32_sat(d->rd, rd2);
            } else {
                c0->level = q2;
                c0->rd = add32_sat(d->rd, rd2);
                c1->level = q1;
                c1->rd = add32_sat(d->rd, rd1);
            }
            for (int32_t n = 0; n < 2; ++n) {
                PathCandidate *x = &cand[p][n];
                // y is the path's output in Q10. Its distance from the two shaping terms gives the
                // new shaping and low-frequency states.
                const int32_t exc = sub32_wrap(add32_wrap(offset, x->level) ^ dither, dither);
                const int32_t lpc_exc = add32_wrap(exc, rshift_round(ltp_pred, 4));
                const int32_t y = add32_wrap(lpc_exc, lpc_pred);
                const int32_t f = sub32_wrap(y, n_ar);
                x->shaping_q10 = sub32_wrap(f, n_lf);
                x->lf_q12 = shl32(f, 2);
                x->output_q10 = y;
                x->output_q14 = shl32(y, 4);
                x->excitation_q16 = shl32(lpc_exc, 6);
            }
        }

        c->ring_pos = (c->ring_pos - 1) & kRingMask;
        const int32_t last = (c->ring_pos + D) & kRingMask;
        // The winner is chosen from unpenalised first candidates. Its slot `last` is what gets
        // emitted this sample.
        int32_t winner = 0;
        for (int32_t p = 1; p < c->paths; ++p) {
            if (cand[p][0].rd < cand[winner][0].rd)
                winner = p;
        }
        const int32_t winner_seed = paths[winner].seed_history[last];
        // A path whose seed at the decided slot differs from the winner's gets kPenalty on both
        // candidates. It then ranks worst and is the first to be replaced.
        for (int32_t p = 0; p < c->paths; ++p) {
            if (paths[p].seed_history[last] != winner_seed) {
                cand[p][0].rd = add32_sat(cand[p][0].rd, kPenalty);
                cand[p][1].rd = add32_sat(cand[p][1].rd, kPenalty);
            }
        }
        int32_t worst = 0;
        int32_t best = 0;
        for (int32_t p = 1; p < c->paths; ++p) {
            if (cand[p][0].rd > cand[worst][0].rd)
                worst = p;
            if (cand[p][1].rd < cand[best][1].rd)
                best = p;
        }
        // Replaces the worst path with the best second choice. It copies the best path's state
        // from before this sample and then gives it that candidate. Because c0.rd <= c1.rd on
        // every path, worst and best differ whenever this runs.
        if (cand[best][1].rd < cand[worst][0].rd) {
            copy_decision_path(&paths[worst], &paths[best], i);
            cand[worst][0] = cand[best][1];
        }

        // Nothing is pending for the first D samples after a frame start or a flush (counter 0).
        // Otherwise sample i - D is emitted, at negative offsets into the previous subframe when i
        // < D.
        if (s->counter > 0 || i >= D) {
            const DecisionPath *wp = &paths[winner];
            pulses[i - D] = static_cast<int8_t>(wp->pulse_history[last] >> 10);
            out[i - D] = sat16(rshift_round(wmul32(wp->output_history[last], wp->gain_history[last]), 10));
            q->shaping_history[q->shaping_index - D] = wp->shaping_history[last];
            c->ltp[q->ltp_index - D] = wp->prediction_history[last];
        }
        ++q->shaping_index;
        ++q->ltp_index;

        // Every path advances with its first candidate, which may be the copied one.
        for (int32_t p = 0; p < c->paths; ++p) {
            DecisionPath *d = &paths[p];
            const PathCandidate *x = &cand[p][0];
            const int32_t pos = c->ring_pos;
            d->lf_state = x->lf_q12;
            d->lpc_state[kQuantizerLpcHistory + i] = x->output_q14;
            d->output_history[pos] = x->output_q10;
            d->pulse_history[pos] = x->level;
            d->prediction_history[pos] = x->excitation_q16;
            d->shaping_history[pos] = x->shaping_q10;
            d->gain_history[pos] = gain;
            // The seed advances by the chosen level, so paths with different level histories carry
            // different seeds.
            d->seed = add32_wrap(d->seed, x->level >> 10);
            d->seed_history[pos] = d->seed;
            d->rd = x->rd;
        }
    }
    // Keeps the last kQuantizerLpcHistory outputs as the next subframe's history. The source and
    // destination overlap, so memmove is used.
    for (int32_t p = 0; p < c->paths; ++p)
        std::memmove(paths[p].lpc_state, paths[p].lpc_state + s->sub, sizeof(int32_t) * kQuantizerLpcHistory);
}

}  // namespace

void shaping_quantize_delayed(const EncoderState *st, EncoderFrameParams *p, ShapingQuantizerState *q,
                              const int16_t *input, int8_t *pulses, const QuantizerParams *qp)
{
    const int32_t L = st->frame_length;
    const int32_t sub = st->subframe_length;
    // Signal type 0 is voiced, as in the row order of the tables.
    const int32_t voiced = p->signal_type == 0;
    // An interpolation factor of 4 (Q2) means no interpolation: interp is 0.
    const int32_t interp = p->nlsf_interp_q2 == 4 ? 0 : 1;

    int32_t ltp[2 * kQuantizerMaxFrame] = {};
    int16_t rewhitened_buf[kQuantizerHistoryMargin + 2 * kQuantizerMaxFrame] = {};
    int16_t *rewhitened = rewhitened_buf + kQuantizerHistoryMargin;
    int32_t x_sc[kQuantizerMaxSubframe];
    DecisionPath paths[kMaxDecisionStates];

    FrameContext c;
    c.q = q;
    c.ltp = ltp;
    // Path count clamped to 1..kMaxDecisionStates.
    c.paths = st->decision_states < 1
                  ? 1
                  : (st->decision_states > kMaxDecisionStates ? kMaxDecisionStates : st->decision_states);
    for (int32_t k = 0; k < c.paths; ++k) {
        DecisionPath *d = &paths[k];
        std::memset(d, 0, sizeof(*d));
        // Each path starts from a different seed in 0..3. The winner's starting seed is returned
        // in p->seed.
        d->seed = (k + p->seed) & 3;
        d->initial_seed = d->seed;
        d->lf_state = q->lf_shaping_state;
        // At ring_pos 0 the first sample's n_lf reads slot 0, so it holds the previous frame's
        // last shaping value.
        d->shaping_history[0] = q->shaping_history[L - 1];
        std::memcpy(d->lpc_state, q->lpc_state, sizeof(int32_t) * kQuantizerLpcHistory);
        std::memcpy(d->shaping_state, q->shaping_filter_state, sizeof(d->shaping_state));
    }

    // D must stay below lag - 2: the LTP taps reach ltp_index - lag + 2 and decisions land at
    // ltp_index - D. For example, lag 20 caps the delay at 17. Unvoiced frames use prev_lag
    // because their harmonic term does.
    int32_t delay = sub < kDecisionDelayMax ? sub : kDecisionDelayMax;
    if (voiced) {
        for (int32_t k = 0; k < 4; ++k) {
            if (p->pitch_lags[k] - 3 < delay)
                delay = p->pitch_lags[k] - 3;
        }
    } else if (q->prev_lag > 0 && q->prev_lag - 3 < delay) {
        delay = q->prev_lag - 3;
    }
    if (delay < 0)
        delay = 0;
    c.delay = delay;
    c.ring_pos = 0;

    SubframeSetup s;
    s.voiced = voiced;
    s.offset = quant_offset_q10[p->signal_type & 1][p->quant_offset_type & 1];
    s.sub = sub;
    s.order = st->lpc_order;
    s.shaping_order = st->shaping_order;
    s.warping = static_cast<int16_t>(st->warping_q16);
    s.counter = 0;
    s.lag = q->prev_lag;

    // The first halves of the histories hold the previous frame, so the current frame starts at
    // index L.
    q->ltp_index = L;
    q->shaping_index = L;
    int16_t *out = quantizer_output_history(q) + L;

    for (int32_t k = 0; k < 4; ++k) {
        s.k = k;
        // With interp 1, subframes 0 and 1 use predictor set 0 and subframes 2 and 3 use set 1.
        // With interp 0 all four use set 1.
        s.a_q12 = qp->pred_q12[(k >> 1) | (1 - interp)];
        q->rewhitened = 0;
        if (voiced) {
            s.lag = p->pitch_lags[k];
            // The mask is 1 with interpolation (subframes 0 and 2) and 3 without (subframe 0
            // only). These are the subframes where the predictor set starts.
            if ((k & (3 - 2 * interp)) == 0) {
                if (k == 2) {
                    // Settle the first half before the re-whitening reads the output history.
                    const int32_t w = lowest_rd_path(paths, c.paths);
                    for (int32_t n = 0; n < c.paths; ++n) {
                        // Once the winner's pending samples are flushed, the other paths no longer
                        // agree with the output, so they are pushed to last place.
                        if (n != w)
                            paths[n].rd = add32_sat(paths[n].rd, kPenalty);
                    }
                    flush_pending(&c, &paths[w], pulses + k * sub, out + k * sub, 1);
                    s.counter = 0;
                }
                quantizer_rewhiten(q, rewhitened, s.a_q12, L, k, sub, s.lag, s.order);
                q->rewhitened = 1;
                // After re-whitening, LTP positions line up with the re-whitened history, which
                // ends at L.
                q->ltp_index = L;
            }
        }
        scale_delayed_states(&c, paths, rewhitened, input + k * sub, x_sc, qp, k, s.lag, sub, voiced);
        quantize_subframe_delayed(&c, paths, x_sc, pulses + k * sub, out + k * sub, qp, &s);
        ++s.counter;
    }

    const int32_t w = lowest_rd_path(paths, c.paths);
    // The seed coded for the frame is the starting seed of the winning path.
    p->seed = paths[w].initial_seed;
    // Writes the last D decisions and then makes the winner's filter states the persistent state
    // for the next frame.
    flush_pending(&c, &paths[w], pulses + L, out + L, 0);
    std::memcpy(q->lpc_state, paths[w].lpc_state, sizeof(int32_t) * kQuantizerLpcHistory);
    std::memcpy(q->shaping_filter_state, paths[w].shaping_state, sizeof(q->shaping_filter_state));
    q->lf_shaping_state = paths[w].lf_state;
    quantizer_frame_end(q, L, p->pitch_lags[3]);
}
