// Pitch analysis: whitening and the three-stage lag search (see pitch_analysis.h).
#include "silk/pitch_analysis.h"

#include <cmath>
#include <cstring>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/fixed_filters.h"
#include "silk/fixed_point.h"
#include "silk/lpc_analysis.h"
#include "silk/lpc_filters.h"
#include "silk/sort_with_index.h"
#include "silk/tables.h"

namespace {

constexpr int32_t kMinLag4 = 8;  // stage 1 at 4 kHz: lags 8..72 (2..18 ms)
constexpr int32_t kMaxLag4 = 72;
constexpr int32_t kMinLag8 = 16;
constexpr int32_t kMaxLag8 = 144;
constexpr int32_t kStage2Lags = kMaxLag8 + 4;  // correlation lags reach a contour step past the search
constexpr int32_t kTarget = 40;  // samples of one 5 ms target at 8 kHz, two at 4 kHz
constexpr int32_t kMaxStage3Offsets = 22;  // -9..12
constexpr int32_t kStage3Lags = 5;  // the search lags start..start + 4
constexpr float kDenominatorFloor = 1.1920928955078125e-07f;  // 2^-23

// The unvoiced result: zero lags, indices and correlation, with 1 returned as the signal type.
int32_t unvoiced(int32_t lags[4], int32_t *lag_index, int32_t *contour_index, float *ltp_correlation)
{
    for (int32_t k = 0; k < 4; ++k)
        lags[k] = 0;
    *lag_index = 0;
    *contour_index = 0;
    *ltp_correlation = 0.0f;
    return 1;
}

// The 40 ms block brought to 8 kHz (320 samples).
void to_8khz(float *s8, const float *x, int32_t rate_khz, int32_t complexity)
{
    // The input is 40 ms at rate_khz. At 12 and 24 kHz it goes through the int16 resamplers (2/3
    // and 1/3). At 16 kHz it goes through a float halving chosen by complexity. Any other rate is
    // copied as if it were already 8 kHz. Filter states start at zero for every block.
    switch (rate_khz) {
    case 12: {
        int16_t in[480], out[320];
        int32_t state[kPitchDown23StateSize] = {};
        float_to_int16_array(480, x, in);
        resample_down2_3(state, out, in, 480);
        int16_to_float_array(320, s8, out);
        break;
    }
    case 16: {
        float state[4] = {};
        if (complexity == 2)
            decimate2_coarse_float(x, s8, state, 320);
        else
            decimate2_coarsest_float(x, s8, state, 320);
        break;
    }
    case 24: {
        int16_t in[960], out[320];
        int32_t state[kPitchDown3StateSize] = {};
        float_to_int16_array(960, x, in);
        resample_down3(state, out, in, 960);
        int16_to_float_array(320, s8, out);
        break;
    }
    default:
        std::memcpy(s8, x, 320 * sizeof(float));
        break;
    }
}

// Stage 1 at 4 kHz: normalised correlations of two 10 ms targets against lags 8..72, with the
// short-lag bias. c has kSortDecreasingLength (65) entries, c[i] for lag i + 8.
void stage1_correlations(float *c, const float *s4)
{
    for (int32_t i = 0; i < kSortDecreasingLength; ++i)
        c[i] = 0.0f;
    for (int32_t t = 0; t < 2; ++t) {
        // The two targets are the 10 ms halves of the block's last 20 ms at 4 kHz (samples
        // 80..159), and the lags reach back into the first half.
        const float *target = s4 + 80 + kTarget * t;
        const float *basis = target - kMinLag4;
        // The 160000 floors the basis energy, so near-silent bases cannot inflate the normalised
        // correlation.
        double norm = sum_squares_float(basis, kTarget) + 160000.0;
        c[0] += static_cast<float>(dot_product_float(target, basis, kTarget) / std::sqrt(norm));
        for (int32_t d = kMinLag4 + 1; d <= kMaxLag4; ++d) {
            --basis;
            // One lag longer moves the basis back one sample. Its new first sample enters the
            // energy, and basis[kTarget], just past its new end, leaves it.
            norm += static_cast<double>(basis[0]) * basis[0] - static_cast<double>(basis[kTarget]) * basis[kTarget];
            c[d - kMinLag4] += static_cast<float>(dot_product_float(target, basis, kTarget) / std::sqrt(norm));
        }
    }
    for (int32_t d = kMaxLag4; d >= kMinLag4; --d) {
        float &v = c[d - kMinLag4];
        // This biases towards short lags: each value shrinks by d/4096, about 0.2% at lag 8 and
        // 1.8% at lag 72.
        v -= v * static_cast<float>(d) / 4096.0f;
    }
}

// Stage 3 at the full rate: correlation and energy of every subframe, contour and lag of the search.
struct Stage3Tables {
    float corr[4][34][kStage3Lags];
    float energy[4][34][kStage3Lags];
};

void stage3_tables(Stage3Tables *t, const float *x, int32_t rate_khz, int32_t start, int32_t complexity)
{
    // Subframes are 5 ms at the full rate, and the targets start 20 ms into the block, as in stage
    // 2.
    const int32_t sub = 5 * rate_khz;
    const int32_t first = pitch_stage3_first_contour[complexity];
    const int32_t count = pitch_stage3_contour_count[complexity];
    for (int32_t k = 0; k < 4; ++k) {
        const float *target = x + 20 * rate_khz + k * sub;
        const int32_t lo = pitch_stage3_lag_range[complexity][k][0];
        const int32_t hi = pitch_stage3_lag_range[complexity][k][1];
        float scratch_c[kMaxStage3Offsets];
        float scratch_e[kMaxStage3Offsets];
        // Correlations cover the subframe's own offset range lo..hi around start, at most 22
        // offsets.
        for (int32_t o = lo; o <= hi; ++o)
            scratch_c[o - lo] = static_cast<float>(dot_product_float(target, target - (start + o), sub));
        const float *basis = target - (start + lo);
        double e = sum_squares_float(basis, sub) + 0.001;
        scratch_e[0] = static_cast<float>(e);
        for (int32_t i = 1; i <= hi - lo; ++i) {
            // Energies slide as in stage 1: one lag longer adds basis[-i] and drops basis[sub -
            // i]. The 0.001 keeps them positive.
            e += static_cast<double>(basis[-i]) * basis[-i] - static_cast<double>(basis[sub - i]) * basis[sub - i];
            scratch_e[i] = static_cast<float>(e);
        }
        // Each contour j takes five consecutive offsets from its subframe shift, so entry m is lag
        // start + pitch_contour[k][j] + m. The contour tables must keep those offsets inside
        // lo..hi.
        for (int32_t j = first; j < first + count; ++j) {
            const int32_t base = pitch_contour[k][j] - lo;
            for (int32_t m = 0; m < kStage3Lags; ++m) {
                t->corr[k][j][m] = scratch_c[base + m];
                t->energy[k][j][m] = scratch_e[base + m];
            }
        }
    }
}

}  // namespace

int32_t pitch_search(const float *residual, int32_t lags[4], int32_t *lag_index, int32_t *contour_index,
                     float *ltp_correlation, int32_t prev_lag, float first_stage_threshold, float voicing_threshold,
                     int32_t rate_khz, int32_t complexity)
{
    const int32_t fs = rate_khz;
    // Complexity is clamped to 0..2 because it indexes the stage-3 tables.
    complexity = complexity < 0 ? 0 : (complexity > 2 ? 2 : complexity);

    // Bring the block to 8 and 4 kHz; the 4 kHz signal is smoothed with a first-order sum.
    float s8[320];
    float s4[160];
    to_8khz(s8, residual, fs, complexity);
    {
        float state[4] = {};
        if (complexity == 2)
            decimate2_coarse_float(s8, s4, state, 160);
        else
            decimate2_coarsest_float(s8, s4, state, 160);
    }
    // Runs backwards, so each sample adds the original previous sample; the result is a two-tap
    // sum, not a running total.
    for (int32_t i = 159; i > 0; --i)
        s4[i] += s4[i - 1];

    // Stage 1.
    float c1[kSortDecreasingLength];
    int32_t order1[kSortDecreasingLength];
    stage1_correlations(c1, s4);
    // Stage 1 keeps 4, 6 or 8 candidates for complexity 0, 1 or 2.
    const int32_t keep = 4 + 2 * complexity;
    sort_decreasing_with_index(c1, order1, keep);
    const float cmax = c1[0];
    const double energy4 = 1000.0 + sum_squares_float(s4 + 80, 80);
    // The block is unvoiced when the best stage-1 value squared is below a sixteenth of the energy
    // of the last 20 ms at 4 kHz plus 1000.
    if (energy4 / 16.0 > static_cast<double>(cmax) * cmax)
        return unvoiced(lags, lag_index, contour_index, ltp_correlation);

    // Candidates at 8 kHz, spread to their neighbours for the search and the correlations.
    int16_t flags[kMaxLag8 + 5] = {};
    const float threshold = cmax * first_stage_threshold;
    // The loop stops at the first candidate below cmax * first_stage_threshold, relying on c1
    // being in decreasing order. Each accepted candidate marks lag 2 * (index + 8) at 8 kHz.
    for (int32_t i = 0; i < keep && c1[i] > threshold; ++i)
        flags[2 * (order1[i] + kMinLag4)] = 1;
    // Spreads in place from the top, so each sum uses lower entries not yet spread. Trace: 4 kHz
    // lag 20 marks 40. After this pass 40..42 are set, so the search takes 39..41. After the
    // four-tap pass 40..45 are set, and correlations are taken at 38..43.
    for (int32_t i = kMaxLag8 + 3; i >= kMinLag8; --i)
        flags[i] = static_cast<int16_t>(flags[i] + flags[i - 1] + flags[i - 2]);
    int32_t search[kMaxLag8 + 1];
    int32_t n_search = 0;
    for (int32_t i = kMinLag8; i <= kMaxLag8; ++i)
        if (flags[i + 1] > 0)
            search[n_search++] = i;
    for (int32_t i = kMaxLag8 + 3; i >= kMinLag8; --i)
        flags[i] = static_cast<int16_t>(flags[i] + flags[i - 1] + flags[i - 2] + flags[i - 3]);
    int32_t corr_lags[kMaxLag8 + 4];
    int32_t n_corr = 0;
    for (int32_t i = kMinLag8; i <= kMaxLag8 + 3; ++i)
        if (flags[i] > 0)
            corr_lags[n_corr++] = i - 2;

    // Stage 2: normalised squared correlation per 5 ms subframe.
    float c2[4][kStage2Lags + 1];
    std::memset(c2, 0, sizeof c2);
    for (int32_t k = 0; k < 4; ++k) {
        const float *target = s8 + 160 + kTarget * k;
        const double e_t = sum_squares_float(target, kTarget);
        // The lags come in runs of neighbours: the basis energy moves along a run by one sample.
        double e_b = 0.0;
        int32_t e_lag = -1;
        for (int32_t n = 0; n < n_corr; ++n) {
            const int32_t d = corr_lags[n];
            const float *basis = target - d;
            const double cross = dot_product_float(target, basis, kTarget);
            // A non-positive correlation leaves c2 at 0, so that lag adds nothing to any contour
            // sum.
            if (cross <= 0.0)
                continue;
            // Neighbouring lags reuse the basis energy: a step of at most four advances it sample
            // by sample, and anything further recomputes it.
            if (e_lag >= 0 && d - e_lag <= 4) {
                for (; e_lag < d; ++e_lag) {
                    const float *b = target - e_lag - 1;
                    e_b += static_cast<double>(b[0]) * b[0] - static_cast<double>(b[kTarget]) * b[kTarget];
                }
            } else {
                e_b = sum_squares_float(basis, kTarget);
                e_lag = d;
            }
            // Squared normalised correlation per subframe. kDenominatorFloor avoids division by
            // zero on silent spans.
            c2[k][d] = static_cast<float>(cross * cross / (e_b * e_t + kDenominatorFloor));
        }
    }

    // Other rates are refined in stage 3, so only 3 contours are tried here; 8 kHz with complexity
    // above 0 tries 11.
    const int32_t codebook_size = (fs == 8 && complexity > 0) ? 11 : 3;
    int32_t prev8 = 0;
    if (prev_lag > 0) {
        switch (fs) {
        case 12:
            // The previous lag is converted to 8 kHz; for example, 150 at 12 kHz becomes 100.
            prev8 = (2 * prev_lag) / 3;
            break;
        case 16:
            prev8 = prev_lag >> 1;
            break;
        case 24:
            prev8 = prev_lag / 3;
            break;
        default:
            prev8 = prev_lag;
            break;
        }
    }
    const float prev_log = prev8 > 0 ? std::log2(static_cast<float>(prev8)) : 0.0f;
    // The four subframe values are summed into cc, so cc above 4 * threshold^2 means a mean above
    // threshold^2.
    const float min_ccmax = 4.0f * voicing_threshold * voicing_threshold;

    float best = -1000.0f;
    float ccmax = 0.0f;
    int32_t lag = -1;
    int32_t contour = 0;
    for (int32_t n = 0; n < n_search; ++n) {
        const int32_t d = search[n];
        float cc_d = 0.0f;
        int32_t j_d = 0;
        for (int32_t j = 0; j < codebook_size; ++j) {
            float cc = 0.0f;
            for (int32_t k = 0; k < 4; ++k)
                cc += c2[k][d + pitch_contour_8khz[k][j]];
            if (cc > cc_d) {
                cc_d = cc;
                j_d = j;
            }
        }
        const float log_d = std::log2(static_cast<float>(d));
        // Longer lags pay 0.8 per octave. A move away from the previous lag pays up to 0.8 times
        // the correlation *ltp_correlation holds on entry; an octave jump (delta 1) pays 2/3 of
        // that.
        float biased = cc_d - 0.8f * log_d;
        if (prev8 > 0) {
            const float delta = log_d - prev_log;
            const float d2 = delta * delta;
            biased -= 0.8f * *ltp_correlation * d2 / (d2 + 0.5f);
        }
        if (biased > best && cc_d > min_ccmax) {
            best = biased;
            ccmax = cc_d;
            lag = d;
            contour = j_d;
        }
    }
    // If no lag passed, the frame is unvoiced. Otherwise ltp_correlation becomes the root mean of
    // the four squared correlations of the chosen lag and contour.
    if (lag < 0)
        return unvoiced(lags, lag_index, contour_index, ltp_correlation);
    *ltp_correlation = std::sqrt(ccmax / 4.0f);

    // At 8 kHz stage 2 is final, and lag_index counts from the shortest 8 kHz lag, 16.
    if (fs == 8) {
        for (int32_t k = 0; k < 4; ++k)
            lags[k] = lag + pitch_contour_8khz[k][contour];
        *lag_index = lag - kMinLag8;
        *contour_index = contour;
        return 0;
    }

    // Stage 3 at the full rate around the converted lag.
    int32_t centre;
    // Converts the stage-2 lag back to the full rate by 1.5, 2 or 3 and clamps it to 2..18 ms.
    // Stage 3 then tries the lags within 2 of it.
    if (fs == 12)
        centre = rshift_round(3 * lag, 1);
    else if (fs == 16)
        centre = 2 * lag;
    else
        centre = 3 * lag;
    const int32_t min_lag = 2 * fs;
    const int32_t max_lag = 18 * fs;
    centre = centre < min_lag ? min_lag : (centre > max_lag ? max_lag : centre);
    const int32_t start = centre - 2 > min_lag ? centre - 2 : min_lag;
    const int32_t end = centre + 2 < max_lag ? centre + 2 : max_lag;

    Stage3Tables t;
    stage3_tables(&t, residual, fs, start, complexity);
    const int32_t first = pitch_stage3_first_contour[complexity];
    const int32_t count = pitch_stage3_contour_count[complexity];
    // Contours away from 17 are penalised by (j - 17)^2 * 0.05 / centre, more heavily at short
    // lags.
    const float flatness = 0.05f / static_cast<float>(centre);
    float best3 = -1000.0f;
    int32_t best_d = start;
    int32_t best_j = first;
    for (int32_t d = start; d <= end; ++d) {
        const int32_t m = d - start;
        for (int32_t j = first; j < first + count; ++j) {
            // Correlation and energy are summed over the four subframes. The score is x^2 / e
            // scaled by the contour penalty, or 0 for non-positive correlation.
            float e = t.energy[0][j][m] + kDenominatorFloor;
            float x = t.corr[0][j][m];
            for (int32_t k = 1; k < 4; ++k) {
                e += t.energy[k][j][m];
                x += t.corr[k][j][m];
            }
            const float dj = static_cast<float>(j - 17);
            const float value = x > 0.0f ? (x / e) * x * (1.0f - dj * dj * flatness) : 0.0f;
            // A pair whose first-subframe lag would exceed 18 ms is never taken.
            if (value > best3 && d + pitch_contour[0][j] <= max_lag) {
                best3 = value;
                best_d = d;
                best_j = j;
            }
        }
    }
    // lag_index counts from the shortest full-rate lag, 2 ms.
    for (int32_t k = 0; k < 4; ++k)
        lags[k] = best_d + pitch_contour[k][best_j];
    *lag_index = best_d - min_lag;
    *contour_index = best_j;
    return 0;
}

int32_t estimate_pitch(EncoderState *state, EncoderFrameParams *params, float *residual, const float *input)
{
    const int32_t frame = state->frame_length;
    // The residual covers the previous frame, this frame and the look-ahead, since buf starts one
    // frame before input.
    const int32_t n = 2 * frame + state->pitch_lookahead;
    const int32_t order = state->pitch_lpc_order;
    const int32_t win_len = state->pitch_window_length;
    const int32_t la = state->pitch_lookahead;
    const float *buf = input - frame;

    // Window the last pitch_window_length samples: sine slopes of look-ahead length at both ends.
    float win[24 * 24];
    // Only the last pitch_window_length samples feed the LPC fit; win holds at most 576.
    const float *src = buf + n - win_len;
    apply_sine_window(win, src, 1, la);
    std::memcpy(win + la, src + la, static_cast<size_t>(win_len - 2 * la) * sizeof(float));
    apply_sine_window(win + win_len - la, src + win_len - la, 2, la);

    float r[kMaxLpcOrder + 1];
    autocorrelation_float(r, win, win_len, order + 1);
    // A 0.1% white-noise floor on the zero lag steadies the Schur recursion and bounds the
    // prediction gain.
    r[0] *= 1.001f;
    float reflection[kMaxLpcOrder];
    const float residual_energy = schur_float(reflection, r, order);
    // Input energy over residual energy, with the residual floored at 1. The noise-shaping
    // analysis widens its filters more when this value is large.
    params->pitch_prediction_gain = r[0] / (residual_energy > 1.0f ? residual_energy : 1.0f);
    float a[kMaxLpcOrder];
    reflection_to_prediction_float(a, reflection, order);
    chirp_coefficients_float(a, order, 0.99f);
    lpc_analysis_filter_float(residual, a, buf, n, order);

    // For example, order 16, activity 1, a voiced previous frame (type 0) and tilt 0 give 0.45 -
    // 0.064 - 0.1 = 0.286; an unvoiced previous frame adds 0.15.
    const float voicing_threshold = 0.45f - 0.004f * static_cast<float>(order) - 0.1f * state->speech_activity +
                                    0.15f * static_cast<float>(state->prev_signal_type) - 0.1f * params->input_tilt;
    // The threshold is in Q16, where 65536 is 1.0.
    const float first_stage_threshold = static_cast<float>(state->pitch_threshold_q16) / 65536.0f;
    // pitch_search reads the previous frame's ltp_correlation from state for the lag-jump penalty
    // and then overwrites it.
    params->signal_type = pitch_search(residual, params->pitch_lags, &params->lag_index, &params->contour_index,
                                       &state->ltp_correlation, state->prev_pitch_lag, first_stage_threshold,
                                       voicing_threshold, state->internal_rate_khz, state->pitch_complexity);
    return params->signal_type;
}
