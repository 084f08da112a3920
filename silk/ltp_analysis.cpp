// Long-term prediction analysis: the weighted five-tap predictor per subframe, its codebook
// quantisation, the LTP scale and the long-term residual (see prediction_analysis.h).
#include <cfloat>
#include <cmath>

#include "silk/encoder_frame.h"
#include "silk/encoder_state.h"
#include "silk/lpc_analysis.h"
#include "silk/prediction_analysis.h"
#include "silk/tables.h"

namespace {

// Equal to 2^-14 to the shown precision, so a codebook tap of 16384 becomes 1.0.
constexpr float kTapScale = 6.1035e-5f;  // Q14 codebook taps to float, as the search uses it

// Row-major 5 x 5 indexing.
inline float &at(float *m, int32_t i, int32_t j) { return m[i * kLtpOrder + j]; }
inline float at(const float *m, int32_t i, int32_t j) { return m[i * kLtpOrder + j]; }

void add_to_diagonal(float *m, float v)
{
    for (int32_t i = 0; i < kLtpOrder; ++i)
        at(m, i, i) += v;
}

// L D L' factorisation with up to five attempts, each raising the diagonal further.
void ldl_factorize(float *a, float l[kLtpOrder][kLtpOrder], float d_inv[kLtpOrder])
{
    // The floor is relative to the corner diagonal entries. A failed pivot raises the whole
    // diagonal of a in place, so the caller's matrix carries the added regularisation afterwards.
    const float floor = 5e-6f * (at(a, 0, 0) + at(a, 4, 4));
    for (int32_t attempt = 0; attempt < 5; ++attempt) {
        bool ok = true;
        float d[kLtpOrder] = {};
        for (int32_t i = 0; i < kLtpOrder; ++i) {
            d_inv[i] = 0.0f;
            for (int32_t j = 0; j < kLtpOrder; ++j)
                l[i][j] = 0.0f;
        }
        for (int32_t j = 0; j < kLtpOrder && ok; ++j) {
            float v[kLtpOrder];
            float t = at(a, j, j);
            for (int32_t k = 0; k < j; ++k) {
                v[k] = l[j][k] * d[k];
                t -= l[j][k] * v[k];
            }
            if (t < floor) {
                add_to_diagonal(a, static_cast<float>(attempt + 1) * floor - t);
                ok = false;
                break;
            }
            d[j] = t;
            // Keeps the reciprocal finite when the pivot is exactly zero.
            d_inv[j] = t > 0.0f ? 1.0f / t : 0.0f;  // t == 0 only for an all-zero matrix (floor 0)
            l[j][j] = 1.0f;
            for (int32_t i = j + 1; i < kLtpOrder; ++i) {
                float s = at(a, j, i);
                for (int32_t k = 0; k < j; ++k)
                    s -= l[i][k] * v[k];
                l[i][j] = s * d_inv[j];
            }
        }
        if (ok)
            return;
    }
}

}  // namespace

void ltp_correlation_matrix(const float *x, int32_t length, float matrix[kLtpMatrixSize])
{
    // p is lag 0, four samples into x. Each following diagonal entry slides the window one sample
    // earlier: it adds the sample entering at the front and drops the one leaving at the end. This
    // avoids a full dot product per entry.
    const float *p = x + kLtpOrder - 1;
    double e = sum_squares_float(p, length);
    at(matrix, 0, 0) = static_cast<float>(e);
    for (int32_t j = 1; j < kLtpOrder; ++j) {
        e += static_cast<double>(x[4 - j]) * x[4 - j] - static_cast<double>(x[4 - j + length]) * x[4 - j + length];
        at(matrix, j, j) = static_cast<float>(e);
    }
    for (int32_t lag = 1; lag < kLtpOrder; ++lag) {
        double s = dot_product_float(p, p - lag, length);
        // The matrix is filled symmetrically; each lag's first entry is a full dot product and the
        // rest slide along the diagonal.
        at(matrix, lag, 0) = at(matrix, 0, lag) = static_cast<float>(s);
        for (int32_t j = 1; j < kLtpOrder - lag; ++j) {
            s += static_cast<double>(x[4 - j]) * x[4 - j - lag] -
                 static_cast<double>(x[4 - j + length]) * x[4 - j - lag + length];
            at(matrix, lag + j, j) = at(matrix, j, lag + j) = static_cast<float>(s);
        }
    }
}

// Solves by forward substitution with L, scaling by 1/D, then back substitution with L transposed.
// matrix may come back with a raised diagonal.
void solve_ldl(float matrix[kLtpMatrixSize], const float rhs[kLtpOrder], float solution[kLtpOrder])
{
    float l[kLtpOrder][kLtpOrder];
    float d_inv[kLtpOrder];
    ldl_factorize(matrix, l, d_inv);
    float t[kLtpOrder];
    for (int32_t i = 0; i < kLtpOrder; ++i) {
        float s = rhs[i];
        for (int32_t k = 0; k < i; ++k)
            s -= l[i][k] * t[k];
        t[i] = s;
    }
    for (int32_t i = 0; i < kLtpOrder; ++i)
        t[i] *= d_inv[i];
    for (int32_t i = kLtpOrder - 1; i >= 0; --i) {
        float s = t[i];
        for (int32_t k = i + 1; k < kLtpOrder; ++k)
            s -= l[k][i] * solution[k];
        solution[i] = s;
    }
}

float ltp_residual_energy(const float taps[kLtpOrder], float matrix[kLtpMatrixSize], const float corr[kLtpOrder],
                          float energy)
{
    // The energy is expanded as energy - 2 c'b + b'Wb, using the upper triangle twice. If the
    // result is not positive, the diagonal of matrix is raised in place by a step that doubles
    // each time, over up to ten tries. After that 1.0 is returned.
    float reg = 1e-8f * (at(matrix, 0, 0) + at(matrix, 4, 4));
    for (int32_t attempt = 0; attempt < 10; ++attempt) {
        float e = energy;
        for (int32_t i = 0; i < kLtpOrder; ++i)
            e -= 2.0f * corr[i] * taps[i];
        for (int32_t i = 0; i < kLtpOrder; ++i) {
            float s = 0.0f;
            for (int32_t j = i + 1; j < kLtpOrder; ++j)
                s += at(matrix, i, j) * taps[j];
            e += taps[i] * (2.0f * s + at(matrix, i, i) * taps[i]);
        }
        if (e > 0.0f)
            return e;
        add_to_diagonal(matrix, reg);
        reg *= 2.0f;
    }
    return 1.0f;
}

void scale_vector_float(float matrix[kLtpMatrixSize], float factor)
{
    for (int32_t i = 0; i < kLtpMatrixSize; ++i)
        matrix[i] *= factor;
}

void find_ltp_coefficients(float taps[4 * kLtpOrder], float weights_matrices[4][kLtpMatrixSize], float *coding_gain,
                           const float *residual, const float *residual_half, const int32_t lags[4],
                           const float weights[4], int32_t subframe_length, int32_t offset)
{
    float w22[4];
    float gain_num = 0.0f, gain_den = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        // Subframes 0 and 1 come from residual, and 2 and 3 from residual_half; k & 1 picks the
        // second subframe of each half.
        const float *r = (k < 2 ? residual : residual_half) + offset + (k & 1) * subframe_length;
        // Starting lags + 2 samples back centres the five taps on the lag, covering lag - 2 to lag
        // + 2.
        const float *x = r - (lags[k] + 2);
        float *w = weights_matrices[k];
        float *b = taps + k * kLtpOrder;
        ltp_correlation_matrix(x, subframe_length, w);
        float c[kLtpOrder];
        for (int32_t j = 0; j < kLtpOrder; ++j)
            c[j] = static_cast<float>(dot_product_float(x + 4 - j, r, subframe_length));
        float e = static_cast<float>(sum_squares_float(r, subframe_length));

        // Regularisation is 1/300 of the target and corner energies plus one. It is added both to
        // the matrix diagonal and to e, so the residual energy stays comparable to e.
        const float reg = (e + at(w, 0, 0) + at(w, 4, 4) + 1.0f) * 0.0033333333f;
        add_to_diagonal(w, reg);
        e += reg;

        solve_ldl(w, c, b);
        const float res_energy = ltp_residual_energy(b, w, c, e);
        // Each subframe's matrix is normalised by its weighted residual energy, plus a term
        // proportional to length so that silent subframes do not blow up.
        scale_vector_float(w, weights[k] / (res_energy * weights[k] + 0.01f * static_cast<float>(subframe_length)));
        w22[k] = at(w, 2, 2);
        gain_num += e * weights[k];
        gain_den += res_energy * weights[k];
    }
    // 3.32 * log10 is log2, so the gain is 3 * log2 of the energy ratio, close to decibels.
    if (coding_gain)
        *coding_gain = 3.0f * 3.32192809488736f * std::log10(gain_num / (1e-6f + gain_den));

    // Pull each subframe's tap sum towards the weighted mean, the more the less reliable it is.
    float s[4];
    // A starting denominator of 0.001 keeps the mean finite when every centre weight is zero.
    float mean_num = 0.0f, mean_den = 0.001f;
    for (int32_t k = 0; k < 4; ++k) {
        s[k] = 0.0f;
        for (int32_t j = 0; j < kLtpOrder; ++j)
            s[k] += taps[k * kLtpOrder + j];
        mean_num += s[k] * w22[k];
        mean_den += w22[k];
    }
    const float mean = mean_num / mean_den;
    for (int32_t k = 0; k < 4; ++k) {
        float *b = taps + k * kLtpOrder;
        // The pull is the gap to the mean times 0.1 / (0.1 + w22). A centre weight of 0.1 moves
        // the sum halfway; a weight of 0.9 moves it a tenth.
        const float g = 0.1f / (0.1f + w22[k]) * (mean - s[k]);
        float d[kLtpOrder];
        float sum_d = 0.0f;
        for (int32_t j = 0; j < kLtpOrder; ++j) {
            // Each tap's share is floored at 0.1, so sum_d is at least 0.5. The shares add to g,
            // so the tap sum changes by exactly g.
            d[j] = b[j] > 0.1f ? b[j] : 0.1f;
            sum_d += d[j];
        }
        for (int32_t j = 0; j < kLtpOrder; ++j)
            b[j] += d[j] * g / sum_d;
    }
}

// The cost is the rate (Q6 code length / 64, times rate_weight) plus the weighted error d'Wd,
// formed from the upper triangle. Ties keep the lower index. With size 0, index stays 0 and cost
// stays FLT_MAX.
void ltp_vq_weighted(int32_t *index, float *cost, const float taps[kLtpOrder], const float matrix[kLtpMatrixSize],
                     const int16_t *codebook, const int16_t *code_lengths_q6, float rate_weight, int32_t size)
{
    *index = 0;
    float best = FLT_MAX;
    for (int32_t v = 0; v < size; ++v) {
        const int16_t *cv = codebook + v * kLtpOrder;
        float d[kLtpOrder];
        for (int32_t j = 0; j < kLtpOrder; ++j)
            d[j] = taps[j] - static_cast<float>(cv[j]) * kTapScale;
        float c = rate_weight * static_cast<float>(code_lengths_q6[v]) / 64.0f;
        for (int32_t i = 0; i < kLtpOrder; ++i) {
            float s = at(matrix, i, i) * d[i];
            for (int32_t j = i + 1; j < kLtpOrder; ++j)
                s += 2.0f * at(matrix, i, j) * d[j];
            c += d[i] * s;
        }
        if (c < best) {
            best = c;
            *index = v;
        }
    }
    *cost = best;
}

void quantize_ltp_gains(float taps[4 * kLtpOrder], int32_t indices[4], int32_t *periodicity_index,
                        const float weights_matrices[4][kLtpMatrixSize], float rate_weight, int32_t low_complexity)
{
    float best = FLT_MAX;
    int32_t chosen[4] = {0, 0, 0, 0};
    int32_t periodicity = 0;
    // Each of the three codebooks is searched for all four subframes, and the codebook with the
    // smallest summed cost is kept.
    for (int32_t k = 0; k < 3; ++k) {
        int32_t idx[4];
        float total = 0.0f;
        for (int32_t s = 0; s < 4; ++s) {
            float c;
            ltp_vq_weighted(&idx[s], &c, taps + s * kLtpOrder, weights_matrices[s], ltp_codebooks[k],
                            ltp_code_lengths[k], rate_weight, ltp_codebook_sizes[k]);
            total += c;
        }
        if (total < best) {
            best = total;
            periodicity = k;
            for (int32_t s = 0; s < 4; ++s)
                chosen[s] = idx[s];
        }
        // In low-complexity mode, a total below 11010 / 16384 (about 0.672) ends the search before
        // larger codebooks are tried.
        if (low_complexity && total * 16384.0f < 11010.0f)
            break;
    }
    *periodicity_index = periodicity;
    // The taps are overwritten with the chosen codebook vectors, as the decoder will see them.
    const int16_t *cb = ltp_codebooks[periodicity];
    for (int32_t s = 0; s < 4; ++s) {
        indices[s] = chosen[s];
        for (int32_t j = 0; j < kLtpOrder; ++j)
            taps[s * kLtpOrder + j] = static_cast<float>(cb[chosen[s] * kLtpOrder + j]) * kTapScale;
    }
}

void ltp_scale_control(EncoderState *state, EncoderFrameParams *params)
{
    const float gain = params->ltp_prediction_gain;
    const float rise = gain - state->ltp_gain_prev;
    // Only rises in the prediction gain feed this term, and it halves each frame. The logistic
    // limit is 0.5 at g = 6 and grows with g.
    state->ltp_gain_hp = (rise > 0.0f ? rise : 0.0f) + 0.5f * state->ltp_gain_hp;
    state->ltp_gain_prev = gain;
    const float g = 0.5f * (gain + state->ltp_gain_hp);
    const float limit = static_cast<float>(1.0 / (1.0 + std::exp(-0.5 * (static_cast<double>(g) - 6.0))));

    int32_t index = 0;
    // Frames after the first in a payload always get scale index 0.
    if (state->frames_in_payload == 0) {
        // Expected losses in the packet; bounded so that stored out-of-range settings stay in the table.
        const int32_t loss = state->loss_percent < 0 ? 0 : (state->loss_percent > 100 ? 100 : state->loss_percent);
        // For example, 5 % loss with 20 ms packets gives n = 5, so t1 = thresholds[5] and t2 =
        // thresholds[6]. Both lookups cap the index at 10.
        int32_t n = loss + state->packet_ms / 20 - 1;
        n = n < 0 ? 0 : n;
        const float t1 = ltp_scale_thresholds[n < 10 ? n : 10];
        const float t2 = ltp_scale_thresholds[n + 1 < 10 ? n + 1 : 10];
        if (limit > t1)
            index = 2;
        else if (limit > t2)
            index = 1;
    }
    params->ltp_scale_index = index;
    params->ltp_scale = static_cast<float>(ltp_scale_q14[index]) / 16384.0f;
}

void ltp_analysis_filter(float *out, const float *x, const float taps[4 * kLtpOrder], const int32_t lags[4],
                         const float inverse_gains[4], int32_t subframe_length, int32_t order)
{
    // Each subframe writes subframe_length + order outputs back to back. Because x advances only
    // subframe_length, consecutive blocks overlap by order input samples.
    const int32_t n = subframe_length + order;
    for (int32_t k = 0; k < 4; ++k) {
        const float *b = taps + k * kLtpOrder;
        // p[0] is x[i - lag + 2], so the five taps read lag - 2 to lag + 2 samples back.
        const float *lagged = x - lags[k] + 2;
        const float g = inverse_gains[k];
        for (int32_t i = 0; i < n; ++i) {
            const float *p = lagged + i;
            const float pred = b[0] * p[0] + b[1] * p[-1] + b[2] * p[-2] + b[3] * p[-3] + b[4] * p[-4];
            out[i] = (x[i] - pred) * g;
        }
        x += subframe_length;
        out += n;
    }
}
